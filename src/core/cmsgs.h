// The message table: texts and states of all numbered messages, the built-in
// catalogue and the reader of message files (option -Fr).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrk {

// State of one message: on, off, or turned into an error.  Values of 16 and
// more (0x11, 0x22, 0x33) also set the default state.
enum tmsgstate : uint8_t { ms_on = 1, ms_off = 2, ms_error = 3 };

// The built-in catalogue, generated at build time from the message file in
// src/core/msg/: NUL-separated entries "nnnnn_[-]KIND_text".  msgtxtsize
// counts every entry with its NUL.
extern const char msgtxt[];
extern const size_t msgtxtsize;
constexpr uint16_t msgtxtcodepage = 20127;
constexpr int msggroupcount = 20;
extern const int32_t msgidxmax[msggroupcount];

// How many arguments each built-in message takes (its highest placeholder),
// sorted by number; also generated.
struct tmsgargcount {
  int32_t number;
  uint8_t args;
};
extern const tmsgargcount msgargcounts[];
extern const size_t msgargcountsize;
// The argument count of a built-in message, or -1 for a number it lacks.
int builtin_msg_argcount(int32_t nr);

// The text with each placeholder $1..$9 replaced by its argument; one that
// args lacks is dropped, or with keep_missing left as it stands.
std::string replace_placeholders(std::string_view text, const std::vector<std::string>& args,
                                 bool keep_missing);

class TMessage {
 public:
  // Creates the table; returns nullptr unless maxima.size() == groupcount.
  static std::unique_ptr<TMessage> init(int groupcount, const std::vector<int32_t>& maxima);
  ~TMessage();
  TMessage(const TMessage&) = delete;
  TMessage& operator=(const TMessage&) = delete;

  // Makes `text` (not owned, it must outlive the table) the texts in force.
  bool loadintern(const char* text, size_t size, uint16_t codepage);
  // Reads a message file; on failure prints the reason on standard output and
  // returns false (the caller then reloads the built-in catalogue).
  bool loadextern(const std::string& filename);
  void clearidx();
  void createidx();
  bool setverbosity(int32_t nr, uint8_t state);
  // Text of message nr with $1..$9 replaced by args; "msg nr <nr>" when unknown.
  std::string get(int32_t nr, const std::vector<std::string>& args) const;
  // Current state of a message (low nibble of its state byte), and the whole
  // state byte (default state in the high nibble); 0 when out of range.
  uint8_t getstate(int32_t nr) const;
  uint8_t getstatebyte(int32_t nr) const;
  void resetstates();
  bool internal_text() const { return internal_text_; }
  uint16_t codepage() const { return codepage_; }

 private:
  TMessage() = default;
  // Group index (0-based) and index of nr, or false when nr is out of range.
  bool locate(int32_t nr, int& group, int& index) const;
  bool internal_text_ = false;
  std::vector<char> buffer_;           // text block read from a message file
  const char* text_ = nullptr;         // the text block in force
  size_t textsize_ = 0;
  int groupcount_ = 0;
  std::vector<std::vector<const char*>> idx_;  // per group: text pointer per index
  std::vector<int32_t> idxmax_;
  std::vector<std::vector<uint8_t>> states_;   // per group: state byte per index
  uint16_t codepage_ = 0;
  bool states_changed_ = false;
};

// Returns the characters from the cursor up to the next line feed or NUL (at
// most 255), moves the cursor past the line feed, and sets it to nullptr when
// it then stands on the terminating NUL.  A longer line is returned in pieces
// of 255 characters by successive calls.
std::string getmsgline(const char*& cursor);

}  // namespace zrk
