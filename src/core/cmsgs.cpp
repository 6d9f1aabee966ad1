#include "core/cmsgs.h"

#include "core/cutils.h"
#include "core/widestr.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

namespace zrk {

int builtin_msg_argcount(int32_t nr) {
  const tmsgargcount* end = msgargcounts + msgargcountsize;
  const tmsgargcount* it =
      std::lower_bound(msgargcounts, end, nr, [](const tmsgargcount& e, int32_t n) { return e.number < n; });
  return it != end && it->number == nr ? it->args : -1;
}

namespace {

constexpr size_t maxmsgline = 255;
constexpr uint8_t state_default_on = 0x11;
constexpr uint8_t state_default_off = 0x22;

// Converts a message text of code page `cp` to the default code page of the
// run.  It is needed only for code pages other than the default one (0),
// US-ASCII and UTF-8, and is where the code-page layer is connected; until
// then such texts are passed on byte for byte.
// Texts of a message file in another code page are shown in the code page
// of the run; a page the code-page layer does not know is passed through.
std::string convert_msgtext(std::string text, uint16_t cp) {
  if (!cpavailable(cp)) return text;
  if (defaultsystemcodepage == cp_utf8) {
    tcompilerwidestring wide;
    std::string out;
    if (!ascii2unicode(text, cp, wide) || !utf16toutf8(wide, out)) return text;
    return out;
  }
  if (!cpavailable(defaultsystemcodepage)) return text;
  return changecodepage(text, cp, defaultsystemcodepage);
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Reads the lines of a message file as a Pascal text file delivers them: a
// line ends at a line feed (a carriage return in front of it is dropped) or
// at the end of the file, and keeps at most 255 characters; the rest of a
// longer line is skipped.  A line beyond the readers' bound rejects the file.
bool read_message_lines(std::istream& in, const std::string& filename, std::vector<std::string>& lines) {
  std::string line;
  for (;;) {
    const tlineresult got = read_text_line(in, line);
    if (got == tlineresult::end) return true;
    if (got == tlineresult::too_long) {
      std::cout << "*** QMC, file " << filename << ", error in line " << lines.size() + 1 << ": line longer than "
                << max_text_line << " characters" << std::endl;
      return false;
    }
    if (line.size() > maxmsgline) line.resize(maxmsgline);
    lines.push_back(std::move(line));
  }
}

constexpr std::string_view codepage_prefix = "# CodePage ";

// Reads the code page of a "# CodePage " line: a decimal number that fits in
// 16 bits, trailing blanks allowed.
bool parse_codepage(std::string_view rest, uint16_t& cp) {
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (rest.empty() || rest.size() > 5) return false;
  uint32_t v = 0;
  for (char c : rest) {
    if (!isdigit(c)) return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 0xFFFF) return false;
  cp = static_cast<uint16_t>(v);
  return true;
}

bool is_comment(std::string_view line) {
  return line.empty() || line[0] == '#' || line[0] == '%' || line[0] == ';';
}

bool is_codepage_line(std::string_view line) {
  return line.size() > codepage_prefix.size() && line.substr(0, codepage_prefix.size()) == codepage_prefix;
}

// Reads the message file lines.  Without `out` it checks them (first pass):
// reports every bad line on standard output, sets `size` to the size of the
// text block and returns the number of errors.  With `out` it copies the
// entries of a checked file into it (second pass).
int scan_message_file(const std::vector<std::string>& lines, const std::string& filename,
                      size_t& size, uint16_t& codepage, char* out) {
  int errors = 0;
  auto error = [&](size_t lineno, const char* reason) {
    if (out) return;  // the second pass only sees checked files
    std::cout << "*** QMC, file " << filename << ", error in line " << lineno << ": " << reason << '\n';
    ++errors;
  };
  size = 0;
  bool multiline = false;
  bool multiline_empty = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (multiline) {
      if (line == "]") {
        multiline = false;
        if (multiline_empty) {
          // An entry without text lines still needs its terminating NUL.
          if (out) out[size] = '\0';
          ++size;
        } else if (out) {
          out[size - 1] = '\0';
        }
      } else {
        if (out) {
          std::memcpy(out + size, line.data(), line.size());
          out[size + line.size()] = '\n';
        }
        size += line.size() + 1;
        multiline_empty = false;
      }
      continue;
    }
    if (is_comment(line)) {
      if (is_codepage_line(line) && !parse_codepage(line.substr(codepage_prefix.size()), codepage))
        error(i + 1, "invalid code page");
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error(i + 1, "no = found");
      continue;
    }
    std::string_view body = line.substr(eq + 1);
    if (body.empty() || !isdigit(body[0])) {
      error(i + 1, "no number found");
      continue;
    }
    size_t digits = 0;
    while (digits < body.size() && isdigit(body[digits])) ++digits;
    if (digits != 5) {
      error(i + 1, "number length is not 5");
      continue;
    }
    if (body.size() > 6 && body[6] == '[') {
      if (out) std::memcpy(out + size, body.data(), 6);
      size += 6;
      multiline = true;
      multiline_empty = true;
    } else {
      if (out) {
        std::memcpy(out + size, body.data(), body.size());
        out[size + body.size()] = '\0';
      }
      size += body.size() + 1;
    }
  }
  if (multiline) error(lines.size(), "still in multiline mode");
  return errors;
}

}  // namespace

std::unique_ptr<TMessage> TMessage::init(int groupcount, const std::vector<int32_t>& maxima) {
  if (groupcount < 0 || maxima.size() != static_cast<size_t>(groupcount)) return nullptr;
  std::unique_ptr<TMessage> m(new TMessage());
  m->groupcount_ = groupcount;
  m->idxmax_ = maxima;
  m->idx_.resize(groupcount);
  m->states_.resize(groupcount);
  for (int g = 0; g < groupcount; ++g) {
    size_t n = maxima[g] > 0 ? static_cast<size_t>(maxima[g]) : 0;
    m->idx_[g].assign(n, nullptr);
    m->states_[g].assign(n, state_default_on);
  }
  return m;
}

TMessage::~TMessage() = default;

bool TMessage::loadintern(const char* text, size_t size, uint16_t codepage) {
  clearidx();
  std::vector<char>().swap(buffer_);
  text_ = text;
  textsize_ = size;
  codepage_ = codepage;
  internal_text_ = true;
  createidx();
  return true;
}

bool TMessage::loadextern(const std::string& filename) {
  std::vector<std::string> lines;
  {
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(filename, ec)) in.open(filename, std::ios::binary);
    if (!in.is_open()) {
      std::cout << "*** QMC, can not open message file " << filename << std::endl;
      return false;
    }
    if (!read_message_lines(in, filename, lines)) return false;
  }
  size_t size = 0;
  uint16_t cp = 0;
  if (scan_message_file(lines, filename, size, cp, nullptr) > 0) {
    std::cout.flush();
    return false;
  }
  std::vector<char> buffer(size);
  size_t filled = 0;
  scan_message_file(lines, filename, filled, cp, buffer.data());
  if (!internal_text_) clearidx();
  buffer_.swap(buffer);
  text_ = buffer_.data();
  textsize_ = buffer_.size();
  codepage_ = cp;
  createidx();
  internal_text_ = false;
  return true;
}

void TMessage::clearidx() {
  for (auto& group : idx_) std::fill(group.begin(), group.end(), nullptr);
}

void TMessage::createidx() {
  if (!text_) return;
  const char* p = text_;
  const char* end = text_ + textsize_;
  while (p < end) {
    const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    if (!nul) break;  // an entry without its NUL is not used
    size_t len = static_cast<size_t>(nul - p);
    bool number = len >= 5;
    int32_t nr = 0;
    for (size_t i = 0; number && i < 5; ++i) {
      if (!isdigit(p[i])) number = false;
      else nr = nr * 10 + (p[i] - '0');
    }
    int group, index;
    if (number && locate(nr, group, index)) {
      const char* t = len > 5 ? p + 6 : nul;  // behind the digits and the underscore
      if (*t == '-') {
        states_[group][index] = state_default_off;
        ++t;
      }
      idx_[group][index] = t;
    }
    p = nul + 1;
  }
}

bool TMessage::locate(int32_t nr, int& group, int& index) const {
  if (nr < 0) return false;
  int32_t g = nr / 1000;
  int32_t i = nr % 1000;
  if (g < 1 || g > groupcount_ || i >= idxmax_[g - 1]) return false;
  group = static_cast<int>(g - 1);
  index = static_cast<int>(i);
  return true;
}

bool TMessage::setverbosity(int32_t nr, uint8_t state) {
  int group, index;
  if (!locate(nr, group, index)) return false;
  uint8_t& b = states_[group][index];
  uint8_t nb = state < 16 ? static_cast<uint8_t>((b & 0xF0) | state) : state;
  if (nb != b) {
    b = nb;
    states_changed_ = true;
  }
  return true;
}

std::string replace_placeholders(std::string_view text, const std::vector<std::string>& args,
                                 bool keep_missing) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto a = static_cast<size_t>(text[i + 1] - '1');
      if (a < args.size()) {
        s += args[a];
        ++i;
        continue;
      }
      if (!keep_missing) {
        ++i;
        continue;
      }
    }
    s += text[i];
  }
  return s;
}

std::string TMessage::get(int32_t nr, const std::vector<std::string>& args) const {
  int group, index;
  const char* t = nullptr;
  if (locate(nr, group, index)) t = idx_[group][index];
  if (!t) return "msg nr " + std::to_string(nr);
  std::string s = replace_placeholders(t, args, false);
  if (codepage_ != 0 && codepage_ != 20127 && codepage_ != 65001) return convert_msgtext(std::move(s), codepage_);
  return s;
}

uint8_t TMessage::getstate(int32_t nr) const { return getstatebyte(nr) & 0x0F; }

uint8_t TMessage::getstatebyte(int32_t nr) const {
  int group, index;
  if (!locate(nr, group, index)) return 0;
  return states_[group][index];
}

void TMessage::resetstates() {
  if (!states_changed_) return;
  for (auto& group : states_)
    for (uint8_t& b : group) b = static_cast<uint8_t>((b >> 4) * 17);
  states_changed_ = false;
}

std::string getmsgline(const char*& cursor) {
  if (!cursor) return std::string();
  const char* p = cursor;
  while (*p && *p != '\n' && static_cast<size_t>(p - cursor) < maxmsgline) ++p;
  std::string line(cursor, p);
  if (*p == '\n') ++p;
  cursor = *p ? p : nullptr;
  return line;
}

}  // namespace zrk
