// Records what the compiler shows through its output hook instead of
// printing it, for as long as the capture lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comphook.h"
#include "core/globals.h"
#include "core/globtype.h"

namespace zrk::testsupport {

// One line given to the output hook.
struct CapturedMessage {
  uint32_t level = 0;
  std::string text;
  int32_t nr = 0;     // with split numbers: the number shown in front, else 0
  tfileposinfo pos;   // current_filepos when it was shown
};

// A line compares with a text, and prints, as its text.
inline bool operator==(const CapturedMessage& m, std::string_view text) { return m.text == text; }
inline std::ostream& operator<<(std::ostream& os, const CapturedMessage& m) { return os << m.text; }

// Installs an output hook that records every line and puts the previous
// hook back on destruction.  Captures nest: the innermost one records.
// Read like a vector of the lines.
class MessageCapture {
 public:
  // split_numbers: a line that starts with its message number in
  // parentheses ("(11006) text", option -vq) is recorded as number and text.
  explicit MessageCapture(bool split_numbers = false)
      : outer_(active_), previous_(do_comment), split_numbers_(split_numbers) {
    active_ = this;
    do_comment = hook;
  }
  ~MessageCapture() {
    do_comment = previous_;
    active_ = outer_;
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<CapturedMessage>& lines() const { return lines_; }
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  const CapturedMessage& operator[](size_t i) const { return lines_[i]; }
  const CapturedMessage& front() const { return lines_.front(); }
  const CapturedMessage& back() const { return lines_.back(); }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }
  void clear() { lines_.clear(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> r;
    for (const CapturedMessage& m : lines_) r.push_back(m.text);
    return r;
  }
  // The texts of the lines whose level has any of the bits.
  std::vector<std::string> texts_at(uint32_t level) const {
    std::vector<std::string> r;
    for (const CapturedMessage& m : lines_)
      if (m.level & level) r.push_back(m.text);
    return r;
  }
  bool shown(const std::string& text) const {
    for (const CapturedMessage& m : lines_)
      if (m.text == text) return true;
    return false;
  }

 private:
  static bool hook(uint32_t level, const std::string& text) {
    active_->record(level, text);
    return false;
  }
  void record(uint32_t level, const std::string& text) {
    CapturedMessage m{level, text, 0, current_filepos};
    if (split_numbers_ && text.size() > 2 && text[0] == '(') {
      const size_t close = text.find(") ");
      if (close != std::string::npos) {
        m.nr = std::stoi(text.substr(1, close - 1));
        m.text = text.substr(close + 2);
      }
    }
    lines_.push_back(std::move(m));
  }

  static inline MessageCapture* active_ = nullptr;
  MessageCapture* outer_;
  tcommentproc previous_;
  bool split_numbers_;
  std::vector<CapturedMessage> lines_;
};

}  // namespace zrk::testsupport
