/*
 * Splits a linker script into tokens for a parser that looks at one token at a time. The
 * constructor loads the text and reads the first token; the check methods move on only when the
 * current one matches. nexttoken skips blanks and comments, then tries strings, numbers,
 * operators, identifiers and single characters in that order. Positions count from 1, so substr
 * takes pos - 1 for the character at pos.
 */
#include "link/ldscript.h"

#include <array>
#include <vector>

#include "objfiles/owbase.h"

namespace zrk {

namespace {

bool isidentstart(char c) {
  return c == '$' || c == '.' || c == '\\' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Operator characters such as = and * count here, so a=b without blanks is one identifier, while a
// = b gives three tokens.
bool isidentchar(char c) {
  switch (c) {
    case '$': case '*': case '+': case ',': case '-': case '.': case '/': case '=':
    case '?': case '[': case '\\': case ']': case '_': case '~':
      return true;
    default:
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool ishexdigit(char c) { return isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The operators of more than one character by their codes from 5 on; the
// three-character ones are tried first.
constexpr std::array<std::string_view, 16> operators = {"<<", "<=", ">>", ">=", "&&", "&=", "||", "|=",
                                                         "/=", "*=", "-=", "+=", "!=", "==", ">>=", "<<="};

constexpr std::string_view singlechars = "!&()*+-/:;<=>?[]{}|,";

}  // namespace

TScriptLexer::TScriptLexer(tobjectreader& reader) {
  const int32_t size = reader.getsize();
  if (size > 0) {
    std::vector<char> buf(static_cast<size_t>(size));
    reader.seek(0);
    if (reader.read(buf.data(), size)) text_.assign(buf.data(), buf.size());
  }
  nexttoken();
}

bool TScriptLexer::skipspace() {
  for (;;) {
    const char c = at(pos);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos;
    } else if (c == '#') {
      while (at(pos) != '\n' && at(pos) != '\0') ++pos;
    } else if (c == '/' && at(pos + 1) == '*') {
      const size_t start = pos;
      pos += 2;
      while (!(at(pos) == '*' && at(pos + 1) == '/')) {
        if (pos > text_.size()) {
          tokenpos = start;
          return false;
        }
        ++pos;
      }
      pos += 2;
    } else {
      return true;
    }
  }
}

void TScriptLexer::nexttoken() {
  tokentext.clear();
  invalidreason.clear();
  if (!skipspace()) {
    token = ldtok::invalid;
    invalidreason = "comment not closed";
    return;
  }
  tokenpos = pos;
  const char c = at(pos);
  if (c == '\0') {
    token = ldtok::eof;
    return;
  }
  if (c == '"') {
    size_t p = pos + 1;
    while (at(p) != '"') {
      if (at(p) == '\n' || at(p) == '\r' || p > text_.size()) {
        token = ldtok::invalid;
        invalidreason = "string not closed";
        pos = p;
        return;
      }
      ++p;
    }
    // Counted from 1, pos is the opening quote, and as an index from 0 it is the character behind
    // it: for "ab" at the start of the text, pos 1 and p 4 give substr(1, 2), which is ab.
    tokentext = text_.substr(pos, p - pos - 1);
    pos = p + 1;
    token = ldtok::string;
    return;
  }
  if (isdigit(c)) {
    size_t p = pos + 1;
    if (c == '0' && (at(p) == 'x' || at(p) == 'X') && ishexdigit(at(p + 1))) {
      p += 2;
      while (ishexdigit(at(p))) ++p;
    } else {
      while (isdigit(at(p))) ++p;
    }
    tokentext = text_.substr(pos - 1, p - pos);
    pos = p;
    token = ldtok::number;
    return;
  }
  // Length goes first, so >>= isn't split into >> and =; its index 14 makes its code
  // first_operator + 14.
  for (size_t i = operators.size(); i-- > 0;) {
    const std::string_view op = operators[i];
    if (op.size() == 3 && at(pos) == op[0] && at(pos + 1) == op[1] && at(pos + 2) == op[2]) {
      pos += 3;
      token = static_cast<uint8_t>(ldtok::first_operator + i);
      return;
    }
  }
  for (size_t i = 0; i < operators.size(); ++i) {
    const std::string_view op = operators[i];
    if (op.size() == 2 && at(pos) == op[0] && at(pos + 1) == op[1]) {
      pos += 2;
      token = static_cast<uint8_t>(ldtok::first_operator + i);
      return;
    }
  }
  // Tried after the operators, so /= is an operator while /DISCARD/ is an identifier; a slash
  // before a blank is left to the single characters.
  if (isidentstart(c) || (c == '/' && isidentchar(at(pos + 1)))) {
    size_t p = pos + 1;
    while (isidentchar(at(p))) ++p;
    tokentext = text_.substr(pos - 1, p - pos);
    pos = p;
    token = ldtok::ident;
    return;
  }
  if (singlechars.find(c) != std::string_view::npos) {
    ++pos;
    token = static_cast<uint8_t>(c);
    return;
  }
  // pos stays on the character, so another call gives the same token again and a caller has to
  // stop at invalid.
  token = ldtok::invalid;
  invalidreason = "unexpected character";
}

void TScriptLexer::expect(char c) { checkfor(c); }

// A single character's token is its own character code; the second test keeps a low code from
// matching an operator.
bool TScriptLexer::checkfor(char c) {
  if (token != static_cast<uint8_t>(c) || token <= ldtok::last_operator) return false;
  nexttoken();
  return true;
}

bool TScriptLexer::checkforident(std::string_view s) {
  if (token != ldtok::ident || tokentext != s) return false;
  nexttoken();
  return true;
}

}  // namespace zrk
