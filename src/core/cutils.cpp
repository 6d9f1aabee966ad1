#include "core/cutils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/constexp.h"
#include "core/globtype.h"

namespace zrk {

namespace {

constexpr std::array<char, 256> maketable(char from, char to) {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i);
  for (int i = 0; i < 26; ++i) t[static_cast<unsigned char>(from + i)] = static_cast<char>(to + i);
  return t;
}

constexpr std::array<char, 256> uppertable = maketable('a', 'A');
constexpr std::array<char, 256> lowertable = maketable('A', 'a');

inline char up(char c) { return uppertable[static_cast<unsigned char>(c)]; }

inline bool isblank(char c) { return c == ' ' || c == '\t'; }
inline bool isdigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void defaultinternalerror(int32_t number) {
  std::string text = "Internal error " + tostr(number);
  std::cout << text << std::endl;
  throw ERunError(255, text);
}

tinternalerrorproc internalerrorproc = defaultinternalerror;

// ---------------------------------------------------------------------------
// Text routines

char upper(char c) { return up(c); }
char lower(char c) { return lowertable[static_cast<unsigned char>(c)]; }

std::string upper(std::string_view s) {
  std::string r(s);
  uppervar(r);
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower(c);
  return r;
}

void uppervar(std::string& s) {
  for (char& c : s) c = up(c);
}

std::string trimspace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isblank(s[b])) ++b;
  while (e > b && isblank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string cut255(std::string_view s) { return std::string(s.substr(0, maxshortstringlength)); }

std::string space(int n) {
  return std::string(static_cast<size_t>(std::clamp(n, 0, static_cast<int>(maxshortstringlength))), ' ');
}

std::string padspace(std::string_view s, int n) {
  std::string r(s);
  if (n > 0 && r.size() < static_cast<size_t>(n)) r.append(static_cast<size_t>(n) - r.size(), ' ');
  return r;
}

std::string gettoken(std::string& s, char separator) {
  s = trimspace(s);
  if (s.empty() || (s[0] != '"' && s[0] != '\'')) {
    size_t p = s.find(separator);
    std::string token;
    if (p == std::string::npos) {
      token.swap(s);
    } else {
      token = s.substr(0, p);
      s.erase(0, p + 1);
    }
    return token;
  }
  const char q = s[0];
  std::string token;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != q) {
      token += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == q) {
      token += q;  // doubled quote: one is kept
      ++i;
    } else {
      s.erase(0, i + 1);
      return token;
    }
  }
  // No closing quote: the whole text is the token (doubled quotes made single).
  s.clear();
  return q + token;
}

namespace {

template <bool IgnoreCase>
bool doreplace(std::string& s, std::string_view find, std::string_view with) {
  const size_t m = find.size();
  if (m == 0 || s.size() < m) return false;
  std::string ufind(find), us;
  std::string_view hay = s;
  if constexpr (IgnoreCase) {
    uppervar(ufind);
    us = upper(s);
    hay = us;
  }
  size_t q = hay.find(ufind);
  if (q == std::string_view::npos) return false;

  const size_t n = s.size(), wl = with.size();
  std::string out;
  out.reserve(n);
  out.append(s, 0, q);
  size_t pos = q + m;  // first character of s not yet consumed
  // The current text is out + with + s[pos..]; the last replacement stands at
  // the start of `with`.  Does find occur at offset k of with + s[pos..]?
  auto matchat = [&](size_t k) {
    for (size_t i = 0; i < m; ++i) {
      size_t idx = k + i;
      char c;
      if (idx < wl) {
        c = IgnoreCase ? up(with[idx]) : with[idx];
      } else {
        idx = pos + (idx - wl);
        if (idx >= n) return false;
        c = hay[idx];
      }
      if (c != ufind[i]) return false;
    }
    return true;
  };
  for (;;) {
    if (matchat(0)) break;  // found again at the same position
    // Occurrences starting inside `with` that reach beyond it.
    size_t k = wl >= m ? wl - m + 1 : 1;
    while (k < wl && !matchat(k)) ++k;
    if (k < wl) {
      out.append(with.substr(0, k));
      pos += m - (wl - k);
      continue;
    }
    size_t j = hay.find(ufind, pos);
    if (j == std::string_view::npos) break;
    out.append(with);
    out.append(s, pos, j - pos);
    pos = j + m;
  }
  out.append(with);
  out.append(s, pos, std::string::npos);
  s = std::move(out);
  return true;
}

}  // namespace

bool replace(std::string& s, std::string_view find, std::string_view with) {
  return doreplace<true>(s, find, with);
}

bool replacecase(std::string& s, std::string_view find, std::string_view with) {
  return doreplace<false>(s, find, with);
}

bool matchpattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  // 1-based positions, as in the classic form of this matcher.
  const int lp = static_cast<int>(pattern.size()), ln = static_cast<int>(name.size());
  auto p = [&](int i) { return pattern[i - 1]; };
  auto nm = [&](int j) { return name[j - 1]; };
  int i = 0, j = 0;
  bool found = true;
  while (found) {
    if (++i > lp) break;
    if (++j > ln) break;
    switch (p(i)) {
      case '?':
        found = true;
        break;
      case '*':
        found = true;
        if (i == lp) {
          j = ln;
        } else if (p(i + 1) != nm(j)) {
          if (j < ln) --i;  // the star keeps consuming
        } else if (j > 1) {
          --j;  // the next pattern character matches here
        }
        break;
      default:
        found = p(i) == nm(j) || nm(j) == '?';
    }
  }
  return found && j >= ln && (i > lp || (i == lp && p(i) == '*'));
}

bool depascalquote(std::string& s) {
  if (s.empty() || s[0] != '\'') return false;
  std::string r;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] != '\'') {
      r += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\'') {
      r += '\'';
      ++i;
    } else {
      s = std::move(r);
      return true;
    }
  }
  return false;
}

std::string dstr(int32_t n) {
  const uint32_t mag = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const std::string digits = tostr(mag);
  std::string r = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) r += '.';
    r += digits[i];
  }
  return r;
}

int comparestr(std::string_view s1, std::string_view s2) {
  const size_t l = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < l; ++i) {
    const int d = static_cast<unsigned char>(s1[i]) - static_cast<unsigned char>(s2[i]);
    if (d != 0) return d;
  }
  return s1.size() < s2.size() ? -1 : (s1.size() > s2.size() ? 1 : 0);
}

int comparetext(std::string_view s1, std::string_view s2) { return comparestr(upper(s1), upper(s2)); }

int compareversionstrings(std::string_view sa, std::string_view sb) {
  std::string a(sa), b(sb);
  size_t i = 0, j = 0;
  // Reads the run of digits at p, leading zeros dropped.
  auto digitrun = [](const std::string& s, size_t& p, std::string_view& num) {
    const size_t start = p;
    while (p < s.size() && isdigit(s[p])) ++p;
    if (p == start) return false;
    size_t z = start;
    while (z + 1 < p && s[z] == '0') ++z;
    num = std::string_view(s).substr(z, p - z);
    return true;
  };
  for (;;) {
    std::string_view na, nb;
    const bool ha = digitrun(a, i, na), hb = digitrun(b, j, nb);
    if (!ha && !hb) return 0;
    if (!ha) return -1;
    if (!hb) return 1;
    if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
    if (const int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
    // Equal numbers: a missing component counts as 0.
    if (i >= a.size() && j < b.size())
      a += ".0";
    else if (j >= b.size() && i < a.size())
      b += ".0";
    while (i < a.size() && !isdigit(a[i]) && j < b.size() && !isdigit(b[j])) {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
    if (i < a.size() && !isdigit(a[i])) return -1;
    if (j < b.size() && !isdigit(b[j])) return 1;
  }
}

std::unique_ptr<char[]> strpnew(std::string_view s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  s.copy(p.get(), s.size());
  p[s.size()] = '\0';
  return p;
}

int compareansistrings(std::string_view s1, std::string_view s2) {
  const int c = s1.compare(s2);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int extractstrings(std::string_view separators, std::string_view whitespace, std::string_view content,
                   std::vector<std::string>& strings, bool addempty) {
  std::bitset<256> sep, ws;
  for (char c : separators) sep.set(static_cast<unsigned char>(c));
  sep.set('\r');
  sep.set('\n');
  sep.reset('\'');
  sep.reset('"');
  for (char c : whitespace) ws.set(static_cast<unsigned char>(c));
  const size_t n = std::min(content.find('\0'), content.size());
  int count = 0;
  auto add = [&](size_t from, size_t to) {
    strings.emplace_back(content.substr(from, std::min(to - from, maxshortstringlength)));
    ++count;
  };
  size_t i = 0;
  auto skipws = [&] {
    while (i < n && ws.test(static_cast<unsigned char>(content[i]))) ++i;
  };
  skipws();
  size_t start = i;
  char quote = 0;
  while (i < n) {
    const char c = content[i];
    if (quote != 0) {
      if (c == quote) {
        if (i + 1 < n && content[i + 1] == quote) {
          i += 2;  // doubled quote stays inside
          continue;
        }
        quote = 0;
      }
      ++i;
    } else if (c == '\'' || c == '"') {
      quote = c;
      ++i;
    } else if (sep.test(static_cast<unsigned char>(c))) {
      if (i > start || addempty) add(start, i);
      ++i;
      skipws();
      start = i;
    } else {
      ++i;
    }
  }
  if (n > start) add(start, n);
  return count;
}

// ---------------------------------------------------------------------------
// Number routines

int32_t newalignment(int32_t oldalignment, int64_t offset) {
  if (oldalignment < 1) throw ERunError(200, "Division by zero");
  const auto off = static_cast<int32_t>(static_cast<uint32_t>(offset));
  while (off % oldalignment != 0) oldalignment /= 2;
  return oldalignment;
}

int32_t used_align(int32_t want, int32_t minalign, int32_t maxalign) {
  if (minalign > 0 && want < minalign) return minalign;
  if (maxalign > 0 && maxalign < want) return maxalign;
  return want;
}

bool isbetteralignedthan(int64_t a, int64_t b, uint32_t limit) {
  for (int64_t d = 2; d <= static_cast<int64_t>(limit); d *= 2) {
    if (a % d < b % d) return true;
    if (b % d < a % d) return false;
  }
  return false;
}

int packedbitsloadsize(int bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8:
      return 1;
    case 3: case 5: case 6: case 7: case 9: case 10: case 12: case 16:
      return 2;
    case 11: case 13: case 14: case 15:
      return 4;
    default:
      return bits >= 17 && bits <= 32 ? 4 : 8;
  }
}

uint8_t reverse_byte(uint8_t b) {
  static constexpr uint8_t reversednibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  return static_cast<uint8_t>(reversednibble[b & 15] * 16 + reversednibble[b >> 4]);
}

uint16_t reverse_word(uint16_t w) {
  return static_cast<uint16_t>(reverse_byte(static_cast<uint8_t>(w)) * 256 + reverse_byte(static_cast<uint8_t>(w >> 8)));
}

bool ispowerof2(int64_t v, int& power) {
  if (v <= 0 || (v & (v - 1)) != 0) return false;
  power = std::countr_zero(static_cast<uint64_t>(v));
  return true;
}

bool ispowerof2(const Tconstexprint& v, int& power) {
  if (v.is_signed || v.uvalue <= uint64_t(INT64_MAX)) return ispowerof2(v.svalue(), power);
  if (v.uvalue == uint64_t{1} << 63) {
    power = 63;
    return true;
  }
  return false;
}

bool isabspowerof2(const Tconstexprint& v, int& power) {
  if (ispowerof2(v, power)) return true;
  if (v.is_signed && v.svalue() < 0 && v.svalue() != INT64_MIN) return ispowerof2(-v.svalue(), power);
  return false;
}

int64_t nextpowerof2(int64_t v, int& power) {
  if (v <= 0 || v > 0x3FFFFFFFFFFFFFFF) {
    power = -1;
    return 0;
  }
  const uint64_t p = std::bit_ceil(static_cast<uint64_t>(v));
  power = std::countr_zero(p);
  return static_cast<int64_t>(p);
}

double nextafter(double x, double y) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  if (x == y) return x;
  if (x == 0) return std::copysign(std::numeric_limits<double>::denorm_min(), y);
  auto bits = std::bit_cast<uint64_t>(x);
  if ((y > x) == (x > 0))
    ++bits;
  else
    --bits;
  return std::bit_cast<double>(bits);
}

int lengthuleb128(uint64_t v) {
  int n = 0;
  do {
    v >>= 7;
    ++n;
  } while (v != 0);
  return n;
}

int lengthsleb128(int64_t v) {
  int n = 0;
  bool done;
  do {
    const bool signbit = (v & 0x40) != 0;
    v >>= 7;
    done = (v == 0 && !signbit) || (v == -1 && signbit);
    ++n;
  } while (!done);
  return n;
}

int encodeuleb128(uint64_t value, uint8_t* buf, int minlen) {
  int n = 0;
  bool more;
  do {
    auto b = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
    more = value != 0;
    if (more || n + 1 < minlen) b |= 0x80;
    buf[n++] = b;
  } while (more);
  for (; n < minlen; ++n) buf[n] = n + 1 < minlen ? 0x80 : 0x00;
  return n;
}

int encodesleb128(int64_t value, uint8_t* buf, int minlen) {
  int n = 0;
  bool done;
  do {
    auto b = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
    done = (value == 0 && !(b & 0x40)) || (value == -1 && (b & 0x40));
    if (!done || n + 1 < minlen) b |= 0x80;
    buf[n++] = b;
  } while (!done);
  const uint8_t fill = value < 0 ? 0x7f : 0x00;
  for (; n < minlen; ++n) buf[n] = n + 1 < minlen ? static_cast<uint8_t>(fill | 0x80) : fill;
  return n;
}

// ---------------------------------------------------------------------------
// Number/text conversions

std::string hexstr(uint64_t value, int digits) {
  static constexpr char hexdigits[] = "0123456789ABCDEF";
  digits = std::clamp(digits, 0, 64);
  std::string r(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i) {
    r[static_cast<size_t>(i)] = hexdigits[value & 15];
    value >>= 4;
  }
  return r;
}

bool text_to_currency(const std::string& text, int64_t& value) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // The digits of the number and the position of its decimal point.
  std::string digits;
  int64_t point = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '.' && point < 0) {
      point = static_cast<int64_t>(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  if (point < 0) point = static_cast<int64_t>(digits.size());
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool eneg = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    int64_t e = 0;
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (e < 100000) e = e * 10 + (text[i] - '0');
    if (i == start) return false;
    point += eneg ? -e : e;
  }
  if (i != text.size()) return false;
  // The integer part is the digits before point + 4; the rest rounds.
  const int64_t whole = point + 4;
  unsigned __int128 v = 0;
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 64;
  for (int64_t k = 0; k < whole; ++k) {
    const int d = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
    v = v * 10 + static_cast<unsigned>(d);
    if (v >= limit) return false;
  }
  // Round half to even on the dropped digits.
  const size_t first = whole < 0 ? 0 : static_cast<size_t>(whole);
  if (first < digits.size()) {
    const int d0 = whole < 0 ? 0 : digits[first] - '0';
    bool rest = false;
    for (size_t k = first + (whole < 0 ? 0 : 1); k < digits.size(); ++k) rest = rest || digits[k] != '0';
    if (whole < 0) {
      rest = rest || d0 != 0;
    } else if (d0 > 5 || (d0 == 5 && (rest || (v & 1) != 0))) {
      ++v;
    }
  }
  const unsigned __int128 max = negative ? (static_cast<unsigned __int128>(1) << 63)
                                         : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (v > max) return false;
  value = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
  return true;
}

std::string realtostr(double d) {
  if (std::isnan(d)) return "Nan";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16E", d);
  std::string s = buf;
  // Three exponent digits, as Pascal writes them.
  const size_t e = s.find('E');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    s = s.substr(0, e + 2) + digits;
  }
  return s;
}

tlineresult read_text_line(std::istream& in, std::string& line) {
  using traits = std::char_traits<char>;
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) return tlineresult::end;
  bool any = false;
  for (;;) {
    const traits::int_type c = buf->sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      in.setstate(std::ios::eofbit);
      if (!any) return tlineresult::end;
      break;
    }
    any = true;
    if (traits::to_char_type(c) == '\n') break;
    if (line.size() == max_text_line) return tlineresult::too_long;
    line.push_back(traits::to_char_type(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return tlineresult::line;
}

namespace detail {

bool parseinteger(std::string_view s, bool& negative, uint64_t& mag) {
  size_t i = 0;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < s.size() && s[i] == '&') {
    base = 8;
    ++i;
  } else if (i < s.size() && s[i] == '%') {
    base = 2;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (d >= base) return false;
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  mag = v;
  return true;
}

}  // namespace detail

}  // namespace zrk
