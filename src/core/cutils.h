// String and number utilities used by every part of the compiler: ASCII case
// conversion, trimming and token cutting, wildcard matching, replacement,
// version comparison, alignment arithmetic, powers of two, LEB128 and the
// number/text conversions.  The only state is the internal-error procedure.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/globtype.h"

namespace zrk {

struct Tconstexprint;

// ---------------------------------------------------------------------------
// Internal errors

// Procedure that handles an internal error (a compiler defect) with its
// number.  The default writes "Internal error <n>" to standard output and
// raises ERunError 255; the message front end installs its own routine.
// Callers must stay well defined when an installed procedure returns.
using tinternalerrorproc = void (*)(int32_t number);
extern tinternalerrorproc internalerrorproc;
void defaultinternalerror(int32_t number);

// ---------------------------------------------------------------------------
// Text routines (ASCII case only: 'a'..'z' <-> 'A'..'Z', other bytes unchanged)

char upper(char c);
char lower(char c);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
void uppervar(std::string& s);

// Removes leading and trailing blanks and tab characters.
std::string trimspace(std::string_view s);
// s cut to the maxshortstringlength characters of a short string.
std::string cut255(std::string_view s);
// n blanks, n cut to 0..maxshortstringlength.
std::string space(int n);
// s followed by blanks up to length n; s itself when already n or longer.
std::string padspace(std::string_view s, int n);

// Trims s and cuts its first token off: the text up to the separator, or a
// text quoted with ' or " in which a doubled quote stands for one.  s keeps
// the rest (after the separator, or after the closing quote).  Without a
// closing quote the token is all of s, quote included.
std::string gettoken(std::string& s, char separator);

// Replaces the occurrences of find in s by with, ignoring case (`replace`) or
// matching exactly (`replacecase`).  After a replacement the search goes on
// from its position; an occurrence found at that same position ends the
// replacing (so a replacement text that starts with find is put in once),
// occurrences lying wholly inside an inserted text are never replaced, and
// neither are ones formed by the text before a replacement point together
// with the inserted text.  Linear in the length of s; returns whether
// anything was replaced.  An empty find replaces nothing.
bool replace(std::string& s, std::string_view find, std::string_view with);
bool replacecase(std::string& s, std::string_view find, std::string_view with);

// Wildcard match: '*' any run of characters, '?' one character; a '?' in
// the name also matches any single pattern character.
bool matchpattern(std::string_view pattern, std::string_view name);

// When s starts with a single quote and has a matching closing quote: s
// becomes the quoted text with doubled quotes made single (text after the
// closing quote is dropped) and the result is true.  Otherwise false and s
// unchanged.
bool depascalquote(std::string& s);

// Decimal text with a full stop between groups of three digits: 1.234.567.
std::string dstr(int32_t n);

// Byte comparison (unsigned) over the common length, then the length
// difference: negative, zero or positive.
int comparestr(std::string_view s1, std::string_view s2);
// comparestr of the upper-cased texts.
int comparetext(std::string_view s1, std::string_view s2);
// Compares dotted version numbers: 10.4 > 10.3.9, 10 = 10.0, 2 < 10.
int compareversionstrings(std::string_view a, std::string_view b);

// Zero-terminated copy of s (s.size() + 1 bytes).
std::unique_ptr<char[]> strpnew(std::string_view s);
// Unsigned byte comparison over the shorter length, then the longer one is
// greater: -1, 0 or 1.
int compareansistrings(std::string_view s1, std::string_view s2);

// Splits content (up to its end or a zero byte) into pieces at the
// separator characters (plus CR and LF; quote characters never separate),
// skipping whitespace characters before each piece.  Separators inside a
// '...' or "..." stretch (a doubled quote stays inside) do not split.  Each
// piece (cut to 255 characters, quotes kept) is appended to strings; empty
// pieces only when addempty is set, an empty last piece never.  Returns the
// number of pieces appended.
int extractstrings(std::string_view separators, std::string_view whitespace, std::string_view content,
                   std::vector<std::string>& strings, bool addempty);

// ---------------------------------------------------------------------------
// Number routines

// oldalignment halved until it divides the low 32 bits of offset (read as
// signed).  An alignment below 1 raises ERunError 200 (division by zero).
int32_t newalignment(int32_t oldalignment, int64_t offset);
// minalign when positive and want is below it; else maxalign when positive
// and below want; else want.
int32_t used_align(int32_t want, int32_t minalign, int32_t maxalign);
// For d = 2, 4, 8 ... up to limit: true at the first d where a mod d < b mod d,
// false at the first where it is greater; false when none differs.
bool isbetteralignedthan(int64_t a, int64_t b, uint32_t limit);
// Bytes to load to reach a packed bit field of that many bits: 1, 2, 4 or 8.
int packedbitsloadsize(int bits);

uint8_t reverse_byte(uint8_t b);
uint16_t reverse_word(uint16_t w);

// True with the exponent when v > 0 has a single bit set.
bool ispowerof2(int64_t v, int& power);
// As above for a compile-time integer; unsigned 2^63 gives 63, other unsigned
// values above 2^63 - 1 and negative values are no powers.
bool ispowerof2(const Tconstexprint& v, int& power);
// ispowerof2, or a negative signed value other than -2^63 whose magnitude is
// a power of two.
bool isabspowerof2(const Tconstexprint& v, int& power);
// Smallest power of two >= v with its exponent; v <= 0 or v > 2^62 - 1 gives
// 0 and exponent -1.
int64_t nextpowerof2(int64_t v, int& power);
// Next representable double after x toward y.
double nextafter(double x, double y);

// LEB128 (DWARF).  The encoders write into buf and return the byte count; the
// encoding is padded with continuation bytes to at least minlen bytes.  buf
// must hold max(minlen, 10) bytes.
int lengthuleb128(uint64_t v);
int lengthsleb128(int64_t v);
int encodeuleb128(uint64_t value, uint8_t* buf, int minlen = 0);
int encodesleb128(int64_t value, uint8_t* buf, int minlen = 0);

// ---------------------------------------------------------------------------
// Number/text conversions

// Decimal text of an integer.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string tostr(T v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The low `digits` hexadecimal digits of value, upper case, zero-filled
// (digits cut to 0..64).
std::string hexstr(uint64_t value, int digits);

// Pascal's text of a real without a width: scientific notation with 17
// significant digits and a three-digit exponent ("-1.5000000000000000E+000"),
// "Nan", "+Inf" or "-Inf".
std::string realtostr(double d);

// The decimal text of a number ("12.5", "1e3", "-0.00015") as a currency
// value, the number times 10000 rounded to the nearest integer (ties to
// even); false for other text or a value outside the signed 64-bit range.
bool text_to_currency(const std::string& text, int64_t& value);

namespace detail {
// Parses an optional sign, an optional base prefix ($ or 0x hexadecimal,
// & octal, % binary) and at least one digit, the whole text; magnitude in
// mag.  False on any other text or a magnitude above 2^64 - 1.
bool parseinteger(std::string_view s, bool& negative, uint64_t& mag);
}  // namespace detail

// Converts the whole text s to an integer of type T: optional sign, optional
// base prefix ($ or 0x hexadecimal, & octal, % binary), digits; no blanks.
// Returns false and leaves v unchanged when the text is no such number or
// its value lies outside T's range.
template <std::integral T>
  requires(!std::same_as<T, bool>)
bool val(std::string_view s, T& v) {
  bool negative = false;
  uint64_t mag = 0;
  if (!detail::parseinteger(s, negative, mag)) return false;
  if (negative) {
    if constexpr (std::is_unsigned_v<T>) {
      if (mag != 0) return false;
      v = 0;
    } else {
      const uint64_t limit = uint64_t(std::numeric_limits<T>::max()) + 1;
      if (mag > limit) return false;
      v = mag == limit ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<int64_t>(mag));
    }
  } else {
    if (mag > uint64_t(std::numeric_limits<T>::max())) return false;
    v = static_cast<T>(mag);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Text files read line by line (configuration, response and message files).

// The longest line these readers take; a longer one is an error of the file.
constexpr size_t max_text_line = 65536;

enum class tlineresult { line, too_long, end };

// Reads the next line of in into line: up to a line feed or the end of the
// file, without the line feed and a carriage return in front of it.  end
// when nothing is left; too_long when the line runs beyond max_text_line
// characters, of which only the first are read.
tlineresult read_text_line(std::istream& in, std::string& line);

}  // namespace zrk
