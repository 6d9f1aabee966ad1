// The lexer of GNU ld scripts that the internal linker meets where it
// expects a library (libc.so and the like hold "GROUP ( ... )" lines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrk {

class tobjectreader;

// Token codes.  Single characters are their own character code.
namespace ldtok {
constexpr uint8_t eof = 0;      // end of text (or a zero byte)
constexpr uint8_t invalid = 1;  // unknown character, broken string, open comment
constexpr uint8_t ident = 2;
constexpr uint8_t number = 3;
constexpr uint8_t string = 4;
// << <= >> >= && &= || |= /= *= -= += != == >>= <<=, from 5 to 20.
constexpr uint8_t first_operator = 5;
constexpr uint8_t last_operator = 20;
}  // namespace ldtok

class TScriptLexer {
 public:
  // Takes the whole contents of the reader's file; the reader may go after.
  explicit TScriptLexer(tobjectreader& reader);

  // Reads the next token into token and tokentext.
  void nexttoken();
  // Advances when the current token is the character; otherwise nothing.
  void expect(char c);
  // True, and advances, when the current token is the character.
  bool checkfor(char c);
  // True, and advances, when the current token is this identifier (letter
  // case counts).
  bool checkforident(std::string_view s);

  uint8_t token = ldtok::eof;
  std::string tokentext;
  // 1-based position of the next character to read.
  size_t pos = 1;
  // Where the current token began (1-based), and for an invalid token what
  // is wrong.
  size_t tokenpos = 1;
  std::string invalidreason;

 private:
  // The character at a 1-based position; a zero byte past the end.
  char at(size_t p) const { return p >= 1 && p <= text_.size() ? text_[p - 1] : '\0'; }
  // Skips blanks and comments; false for a comment that is not closed.
  bool skipspace();
  std::string text_;
};

}  // namespace zrk
