// Wide strings (UTF-16 code units) for wide string and character constants,
// the registry of single-byte code-page maps, the conversions between 8-bit
// text in a code page and wide strings, and strict UTF-8 <-> UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrk {

using tcompilerwidechar = uint16_t;

constexpr uint16_t cp_utf8 = 65001;

// ---------------------------------------------------------------------------
// Wide strings

// Growable string of UTF-16 code units, without a terminating unit.
class tcompilerwidestring {
 public:
  tcompilerwidestring() = default;
  tcompilerwidestring(const tcompilerwidestring& other);
  tcompilerwidestring& operator=(const tcompilerwidestring& other);
  tcompilerwidestring(tcompilerwidestring&&) noexcept = default;
  tcompilerwidestring& operator=(tcompilerwidestring&&) noexcept = default;

  int64_t length() const { return len_; }
  int64_t maxlen() const { return maxlen_; }  // allocated units
  const tcompilerwidechar* data() const { return data_.get(); }
  tcompilerwidechar* data() { return data_.get(); }

  // length := n (n < 0 counts as 0); the storage grows to exactly n units
  // when n exceeds it; new units are not cleared.
  void setlength(int64_t n);
  // Append one unit or n units.  When the storage is full it grows by at
  // least 16 units and at least half its length, so appending stays linear.
  void append(tcompilerwidechar c);
  void append(const tcompilerwidechar* p, int64_t n);

 private:
  void grow(int64_t n);  // storage to exactly n units (n > maxlen_)
  std::unique_ptr<tcompilerwidechar[]> data_;
  int64_t maxlen_ = 0;
  int64_t len_ = 0;
};

using pcompilerwidestring = std::unique_ptr<tcompilerwidestring>;

void initwidestring(pcompilerwidestring& r);  // a new empty string
void donewidestring(pcompilerwidestring& r);  // frees it, r becomes nullptr
int64_t getlengthwidestring(const tcompilerwidestring& r);
// The unit at zero-based index i; an index outside 0 .. length - 1 is
// internal error 2026122102.
tcompilerwidechar getcharwidestring(const tcompilerwidestring& r, int64_t i);
void setlengthwidestring(tcompilerwidestring& r, int64_t n);
void concatwidestringchar(tcompilerwidestring& r, tcompilerwidechar c);
void concatwidestrings(tcompilerwidestring& r, const tcompilerwidestring& s);
void copywidestring(const tcompilerwidestring& s, tcompilerwidestring& d);
// 0 for the same string; otherwise the difference of the first differing
// units, else -1, 0 or 1 by the lengths.
int comparewidestrings(const tcompilerwidestring& a, const tcompilerwidestring& b);
bool hasnonasciichars(const tcompilerwidestring& r);  // a unit above 127

// ---------------------------------------------------------------------------
// Code-page maps

// Unit of a byte that the code page leaves undefined.
constexpr tcompilerwidechar undefinedunit = 0xFFFD;

// A single-byte code page: the UTF-16 unit of each byte 0 .. lastchar and
// the reverse look-up.
class tunicodemap {
 public:
  // map holds the units of the bytes 0 .. map.size() - 1 (at most 256).
  tunicodemap(std::string cpname, uint16_t cp, std::vector<tcompilerwidechar> map);

  const std::string& cpname() const { return cpname_; }
  uint16_t cp() const { return cp_; }
  int32_t lastchar() const { return static_cast<int32_t>(map_.size()) - 1; }
  // The unit of byte b; 0 beyond lastchar, undefinedunit for an undefined byte.
  tcompilerwidechar byte2unicode(uint8_t b) const { return b < map_.size() ? map_[b] : 0; }
  // The byte of unit w (the lowest when several map to it); '?' when the
  // code page does not contain it.
  uint8_t unicode2byte(tcompilerwidechar w) const;

 private:
  std::string cpname_;
  uint16_t cp_;
  std::vector<tcompilerwidechar> map_;
  std::vector<std::pair<tcompilerwidechar, uint8_t>> reverse_;  // sorted by unit
};

// Registers a map; a later map of the same number or name is found first.
void registermapping(std::unique_ptr<tunicodemap> map);
// The registered map of a code page, nullptr when there is none.  Names are
// compared without regard to ASCII case.
const tunicodemap* getmap(uint16_t cp);
const tunicodemap* getmap(std::string_view cpname);

// Reads a mapping file: the text form of the Unicode mapping tables, one
// byte per line as "0xBB<blanks>0xUUUU", '#' starting a comment, a byte
// without a unit being undefined.  Bytes above 0xFF, units above 0xFFFF, a
// byte listed twice or any other text make the file unusable (nullptr).
// Bytes up to the highest one listed that are missing are undefined.
// cp is the code-page number; when 0 the file must name it in a comment
// line "#codepage <number>" (1 .. 65535; another number refuses the file).
std::unique_ptr<tunicodemap> readmappingfile(const std::string& filename, std::string_view cpname, uint16_t cp);

// Hooks to the settings in force: the source code page of the current
// settings (default 28591) and the directory of the code-page tables
// (`unicodepath`, default empty).  Bound by the settings and global-state units.
extern uint16_t (*currentsourcecodepage)();
extern std::string (*currentunicodepath)();
// The host's default code page for texts (charlength).
extern uint16_t defaultsystemcodepage;
// The code page of the host's locale (LC_ALL, LC_CTYPE, LANG): the code set
// after the full stop, UTF-8 when none is named or it is not known.
uint16_t hostsystemcodepage();

// True when a map of the lower-cased name (or of the number) is registered;
// otherwise, when the unicode directory is set, tries to load and register
// the mapping file <unicodepath>charset/<name>.txt (for a number the name is
// "cp" + the number).  A name with a path separator or longer than 20
// characters is never loaded.
bool cpavailable(std::string_view cpname);
bool cpavailable(uint16_t cp);
// The number of the registered map of the lower-cased name, 0 when none.
uint16_t codepagebyname(std::string_view cpname);
// The code page that a source names (UTF8 or UTF-8 in any letter case, or
// the name of a known page); false for an unknown name.
bool sourcecodepagebyname(std::string_view cpname, uint16_t& cp);

// ---------------------------------------------------------------------------
// Conversions.  A code page of 0 or 0xFFFF stands for the current source
// code page.  A code page without a registered map (other than UTF-8 where
// handled) is internal error 2026122101: callers check cpavailable first.

// One byte in the current source code page: with UTF-8 the byte value
// itself, otherwise the map's unit (0 beyond its last byte).
tcompilerwidechar asciichar2unicode(char c);
// The byte of unit w in the current source code page ('?' when absent).
char unicode2asciichar(tcompilerwidechar w);

// r becomes the text s as UTF-16.  Without translate every byte becomes the
// unit of the same value.  With translate and UTF-8 the bytes are decoded
// strictly; an invalid sequence (overlong form, surrogate, value above
// U+10FFFF, truncated sequence, stray continuation byte) stops the
// conversion: the result is false, *errorpos (when given) its byte offset,
// and r holds the units decoded before it.  Otherwise each byte goes
// through cp's map.  True on success.
bool ascii2unicode(std::string_view s, uint16_t cp, tcompilerwidestring& r, bool translate = true,
                   size_t* errorpos = nullptr);
// One byte per unit through cp's map ('?' for units it lacks).  UTF-8 is
// internal error 2015092701 (use utf16toutf8).
std::string unicode2ascii(const tcompilerwidestring& r, uint16_t cp);
// Recodes the bytes of s from cp1 to cp2 (bytes through cp1's map, units
// through cp2's reverse look-up).
std::string changecodepage(std::string_view s, uint16_t cp1, uint16_t cp2);

// Number of characters of s in defaultsystemcodepage: the number of code
// points for UTF-8 (each byte of an invalid sequence counts as one, and
// *valid, when given, is set false); the byte count for a code page that is
// not available; otherwise the characters before the first zero byte of the
// text recoded to 28591.
int64_t charlength(std::string_view s, bool* valid = nullptr);

// Strict UTF-8 to UTF-16: appends the units of s to r.  On an invalid
// sequence returns false with *errorpos its byte offset; r then holds the
// units before it.
bool utf8toutf16(std::string_view s, tcompilerwidestring& r, size_t* errorpos = nullptr);
// UTF-16 to UTF-8: appends the encoding of the units of r to out.  An
// unpaired surrogate returns false with *errorpos its unit index; out then
// holds the encoding of the units before it.
bool utf16toutf8(const tcompilerwidestring& r, std::string& out, size_t* errorpos = nullptr);
// Appends the UTF-8 encoding of the code point c (below 0x110000) to out.
void appendutf8(std::string& out, uint32_t c);

}  // namespace zrk
