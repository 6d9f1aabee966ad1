/*
 * Pins the helpers for strings, numbers, alignment, LEB128 and line reading, mostly with tables of
 * literal inputs whose loops name the failing row. Where a table cannot cover enough, a simple
 * reference stands beside the function: replacemodel for replacement, two decoders for LEB128, a
 * bit loop for byte reversal. Several helpers edit an argument in place and also return a result,
 * so both are checked. Variables for output often start with a value that shows whether the call
 * wrote to them.
 */
#include "core/cutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/constexp.h"
#include "core/globtype.h"

using namespace zrk;

TEST(CaseConversion, OnlyAsciiLettersChange) {
  // Runs through all 256 byte values, so those above 127 are shown to stay unchanged, whether char
  // is signed or not.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : ch;
    const char l = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : ch;
    EXPECT_EQ(upper(ch), u) << c;
    EXPECT_EQ(lower(ch), l) << c;
  }
  EXPECT_EQ(upper("Unit\xE4x_9"), "UNIT\xE4X_9");
  EXPECT_EQ(lower("Unit\xC4X_9"), "unit\xC4x_9");
  std::string s = "abc";
  uppervar(s);
  EXPECT_EQ(s, "ABC");
}

TEST(TextHelpers, TrimSpaceAndPadding) {
  EXPECT_EQ(trimspace(" \t a b\t "), "a b");
  EXPECT_EQ(trimspace(" \t \t"), "");
  EXPECT_EQ(trimspace("\na\n"), "\na\n");  // only blanks and tabs
  EXPECT_EQ(space(3), "   ");
  EXPECT_EQ(space(-1), "");
  // Widths above 255 are cut to 255, and a negative width gives an empty string.
  EXPECT_EQ(space(300).size(), 255u);
  EXPECT_EQ(padspace("ab", 4), "ab  ");
  EXPECT_EQ(padspace("abcdef", 4), "abcdef");
}

TEST(TextHelpers, Cut255KeepsAShortStringsWorth) {
  const std::string full(300, 'x');
  // The sizes 254, 255 and 256 straddle the cut; the others cover empty, tiny and clearly too long
  // texts.
  for (size_t n : {size_t{0}, size_t{1}, size_t{254}, size_t{255}, size_t{256}, size_t{300}})
    EXPECT_EQ(cut255(full.substr(0, n)), full.substr(0, std::min<size_t>(n, 255))) << n;
}

TEST(GetToken, CutsPlainAndQuotedTokens) {
  // The token is removed from the text. A plain token takes its separator along, so "a,b" leaves
  // "b", while a quoted one leaves everything after the closing quote, separator included. Without
  // a closing quote the whole text is the token: it keeps the opening quote, but doubled quotes
  // are already reduced, so 'a''b gives 'a'b.
  struct Case {
    std::string in;
    char sep;
    std::string token, rest;
  } cases[] = {
      {"a,b", ',', "a", "b"},
      {"  abc  ", ',', "abc", ""},
      {"", ',', "", ""},
      {"\"x\"\"y\" z", ' ', "x\"y", " z"},
      {"'it''s' , more", ',', "it's", " , more"},
      {"'open", ' ', "'open", ""},
      {"'a''b", ' ', "'a'b", ""},
      {"''", ' ', "", ""},
      {"a b c", ' ', "a", "b c"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(gettoken(s, c.sep), c.token) << c.in;
    EXPECT_EQ(s, c.rest) << c.in;
  }
}

namespace {

// Straightforward form of the replacement rules, on the whole text each
// time: search from the position of the previous replacement, stop when
// found at that same position, skip occurrences lying inside the inserted text.
std::string replacemodel(std::string s, const std::string& find, const std::string& with, bool ignorecase) {
  if (find.empty()) return s;
  auto norm = [&](std::string t) { return ignorecase ? upper(t) : t; };
  const std::string f = norm(find);
  // -1 means that nothing was replaced yet; later it is the start of the last replacement, where
  // the next search begins.
  long prev = -1;
  for (;;) {
    const std::string h = norm(s);
    size_t q = h.find(f, prev < 0 ? 0 : static_cast<size_t>(prev));
    // Skips an occurrence that starts after prev and ends within the inserted text. With $EXE
    // replaced by a$EXE at 0, the inserted $EXE starts at 1 and ends at 5, the length of the
    // insertion, so the search goes on to the next one.
    while (q != std::string::npos && prev >= 0 && static_cast<long>(q) > prev &&
           q + find.size() <= static_cast<size_t>(prev) + with.size())
      q = h.find(f, q + 1);
    // Stopping at the same position keeps $X replaced by $X1 from going on for ever. It also
    // leaves later occurrences alone, as in "$X1 and $X".
    if (q == std::string::npos || static_cast<long>(q) == prev) return s;
    s = s.substr(0, q) + with + s.substr(q + find.size());
    prev = static_cast<long>(q);
  }
}

std::vector<std::string> allstrings(const std::string& alphabet, size_t maxlen) {
  std::vector<std::string> r{""};
  // The list serves as its own queue and grows while it is walked, so the loop uses an index,
  // which stays valid when push_back reallocates. For "ab" and length 2 it gives "", a, b, aa, ab,
  // ba, bb.
  for (size_t from = 0; from < r.size(); ++from)
    if (r[from].size() < maxlen)
      for (char c : alphabet) r.push_back(r[from] + c);
  return r;
}

}  // namespace

TEST(Replace, DocumentedCases) {
  // The last row traced: replacing ab in "abb" by "bbaa" gives "bbaab". The ab now at 3 ends at 5,
  // beyond the 4 inserted characters, so it counts as new and is replaced too, which gives
  // "bbabbaa".
  struct Case {
    std::string s, find, with, result;
    bool changed;
  } cases[] = {
      {"$EXE -o $exe", "$EXE", "prog", "prog -o prog", true},
      {"abc", "x", "y", "abc", false},
      {"abc", "", "y", "abc", false},
      {"a.b.c", ".", "::", "a::b::c", true},
      // A replacement text starting with the searched text is put in once.
      {"$X and $X", "$x", "$X1", "$X1 and $X", true},
      // Deleting: an occurrence found again at the same position ends it.
      {"a..b", ".", "", "a.b", true},
      {"x.y.z", ".", "", "xyz", true},
      // A replacement text containing the searched text further in: it is
      // not replaced again, later occurrences are.
      {"$EXE x $EXE", "$EXE", "a$EXE", "a$EXE x a$EXE", true},
      {"aaa", "a", "ba", "bababa", true},
      // An occurrence formed by the inserted text and the following text.
      {"abb", "ab", "bbaa", "bbabbaa", true},
  };
  for (const auto& c : cases) {
    std::string s = c.s;
    EXPECT_EQ(replace(s, c.find, c.with), c.changed) << c.s;
    EXPECT_EQ(s, c.result) << c.s << " / " << c.find << " / " << c.with;
  }
  std::string s = "Path/$ZRKTARGET/x";
  EXPECT_TRUE(replace(s, "$zrktarget", "Darwin"));
  EXPECT_EQ(s, "Path/Darwin/x");  // replacement text inserted unchanged
  s = "Ab ab AB";
  EXPECT_TRUE(replacecase(s, "ab", "x"));
  EXPECT_EQ(s, "Ab x AB");
}

TEST(Replace, AgreesWithTheRuleOnAllSmallInputs) {
  // Only the texts contain a capital A, which is where replace and replacecase have to differ. The
  // lists hold 1093 texts, 14 usable search texts and 31 replacements, and each combination is
  // tried.
  const auto texts = allstrings("abA", 6);
  const auto finds = allstrings("ab", 3);
  const auto withs = allstrings("ab", 4);
  for (const auto& f : finds) {
    if (f.empty()) continue;
    for (const auto& w : withs)
      for (const auto& t : texts) {
        std::string a = t, b = t;
        replace(a, f, w);
        replacecase(b, f, w);
        ASSERT_EQ(a, replacemodel(t, f, w, true)) << t << " / " << f << " / " << w;
        ASSERT_EQ(b, replacemodel(t, f, w, false)) << t << " / " << f << " / " << w;
      }
  }
}

TEST(Replace, LongTextsWithManyOccurrences) {
  std::string s, expected, d;
  // With 200000 occurrences, copying the whole text for each one, as replacemodel does, would make
  // this test extremely slow.
  for (int i = 0; i < 200000; ++i) {
    s += "ab$X";
    expected += "ab$Y$X";
    d += "xab";
  }
  ASSERT_TRUE(replace(s, "$x", "$Y$X"));  // the replacement contains the search text
  EXPECT_EQ(s, expected);
  // The x between the occurrences matters: with an empty replacement, an ab directly behind the
  // deleted one would be found at the same position and end the work.
  ASSERT_TRUE(replacecase(d, "ab", ""));
  EXPECT_EQ(d, std::string(200000, 'x'));
}

TEST(MatchPattern, Wildcards) {
  // In the pattern, ? stands for one character and * for a run that may be empty, and the match
  // has to cover the whole name, so *.qm refuses x.qmu. A ? in the name also matches: pattern abc
  // accepts a?c.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.pas", "unit.pas", true}, {"*.pas", "unit.inc", false}, {"a?c", "abc", true},
      {"a?c", "abd", false},       {"", "", true},               {"", "a", false},
      {"*", "", true},             {"*", "anything", true},      {"a*", "abc", true},
      {"a*c", "abbbc", true},      {"a*c", "abbbd", false},      {"abc", "abc", true},
      {"abc", "ab", false},        {"ab", "abc", false},         {"a?c", "a?c", true},
      {"abc", "a?c", true},        {"u*.p*", "unit.pp", true},   {"*.qm", "x.qmu", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchpattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DePascalQuote, QuotedTextsOnly) {
  std::string s = "'it''s'";
  EXPECT_TRUE(depascalquote(s));
  EXPECT_EQ(s, "it's");
  // Only the leading quoted part is kept; the text behind its closing quote is dropped.
  s = "'a' tail";
  EXPECT_TRUE(depascalquote(s));
  EXPECT_EQ(s, "a");
  // Without a closing quote the call fails and leaves the text as it was.
  s = "'open";
  EXPECT_FALSE(depascalquote(s));
  EXPECT_EQ(s, "'open");
  s = "plain";
  EXPECT_FALSE(depascalquote(s));
  EXPECT_EQ(s, "plain");
  s = "''";
  EXPECT_TRUE(depascalquote(s));
  EXPECT_EQ(s, "");
}

TEST(DStr, GroupsOfThreeDigits) {
  EXPECT_EQ(dstr(0), "0");
  EXPECT_EQ(dstr(999), "999");
  EXPECT_EQ(dstr(1000), "1.000");
  EXPECT_EQ(dstr(1234567), "1.234.567");
  // The sign must not count as a digit, or three digits behind a minus would get a separator.
  EXPECT_EQ(dstr(-123), "-123");
  EXPECT_EQ(dstr(-123456), "-123.456");
  // The smallest int32_t has no positive counterpart in its type, so its digits cannot come from a
  // plain negation.
  EXPECT_EQ(dstr(std::numeric_limits<int32_t>::min()), "-2.147.483.648");
}

TEST(Compare, StringsTextsAndVersions) {
  EXPECT_EQ(comparestr("abc", "abc"), 0);
  EXPECT_LT(comparestr("ab", "abc"), 0);
  EXPECT_GT(comparestr("abd", "abc"), 0);
  EXPECT_GT(comparestr("\xE0", "a"), 0);  // bytes compare unsigned
  EXPECT_EQ(comparetext("Unit", "UNIT"), 0);
  // Case is folded before comparing: as bytes, a (97) would come after B (66).
  EXPECT_LT(comparetext("a", "B"), 0);

  // Parts compare as numbers, so 2 is below 10 and 007 equals 7, and a missing part counts as 0,
  // so 10 equals 10.0. The twenty-digit part is larger than 64 bits can hold and still has to rank
  // above 1.
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } versions[] = {
      {"10.4", "10.3.9", 1}, {"10", "10.0", 0},     {"10.0", "10", 0},   {"2", "10", -1},
      {"10.4", "10.4", 0},   {"10.4.1", "10.4", 1}, {"1.2a", "1.2b", -1}, {"", "", 0},
      {"", "1", -1},         {"1", "", 1},          {"007", "7", 0},     {"99999999999999999999", "1", 1},
  };
  for (const auto& v : versions) {
    const int r = compareversionstrings(v.a, v.b);
    // Reduces the result to -1, 0 or 1, since only its sign is laid down.
    EXPECT_EQ((r > 0) - (r < 0), v.sign) << v.a << " vs " << v.b;
  }
}

TEST(ZeroTerminated, CopiesAndComparison) {
  auto p = strpnew("abc");
  EXPECT_STREQ(p.get(), "abc");
  auto e = strpnew("");
  EXPECT_EQ(e[0], '\0');
  EXPECT_EQ(compareansistrings("ab", "abc"), -1);
  EXPECT_EQ(compareansistrings("abc", "abc"), 0);
  EXPECT_EQ(compareansistrings("\xFF", "a"), 1);
  // The explicit length takes the zero byte into the view, and the difference behind it still has
  // to decide.
  EXPECT_EQ(compareansistrings(std::string_view("a\0b", 3), std::string_view("a\0a", 3)), 1);
}

TEST(ExtractStrings, Pieces) {
  // Separators inside quotes do not split, and pieces keep their quotes, doubled ones included.
  // Line ends split as well, and a zero byte ends the content, so "a,b\0,c" gives only a and b.
  // With addempty an empty piece between separators counts, but a separator at the very end adds
  // none.
  struct Case {
    std::string content;
    bool addempty;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", false, {"a", "b"}},
      {"a,,b", true, {"a", "", "b"}},
      {"  a, b", false, {"a", "b"}},
      {"'x,y',z", false, {"'x,y'", "z"}},
      {"'it''s,ok',z", false, {"'it''s,ok'", "z"}},
      {"\"a'b\",c", false, {"\"a'b\"", "c"}},
      {"a\nb\r\nc", false, {"a", "b", "c"}},
      {"a,", true, {"a"}},
      {std::string("a,b\0,c", 6), false, {"a", "b"}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    // The entry already there shows that pieces are appended, while the returned count covers only
    // the new ones.
    std::vector<std::string> out{"old"};
    const int n = extractstrings(",'\"", " ", c.content, out, c.addempty);
    EXPECT_EQ(n, static_cast<int>(c.pieces.size())) << c.content;
    std::vector<std::string> expected{"old"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.content;
  }
  std::vector<std::string> out;
  extractstrings(",", "", std::string(300, 'x'), out, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 255u);
}

TEST(Alignment, NewAlignmentAndBounds) {
  // The result is the largest power of two that divides both arguments: 12 = 4 * 3, so an offset
  // of 12 from a 16-byte boundary leaves 4. An offset of 0 keeps the full alignment.
  EXPECT_EQ(newalignment(16, 12), 4);
  EXPECT_EQ(newalignment(8, 0), 8);
  EXPECT_EQ(newalignment(8, -4), 4);
  EXPECT_EQ(newalignment(16, 0x100000008), 8);  // low 32 bits only
  EXPECT_EQ(newalignment(4, 3), 1);
  EXPECT_THROW(newalignment(0, 4), ERunError);

  // The first argument is raised to the second and lowered to the third; a bound of 0 or -1 sets
  // no limit in these calls.
  EXPECT_EQ(used_align(4, 8, 16), 8);
  EXPECT_EQ(used_align(32, 0, 16), 16);
  EXPECT_EQ(used_align(32, 0, 0), 32);
  EXPECT_EQ(used_align(2, -1, -1), 2);

  // The offsets are compared modulo rising powers of two up to the limit. Modulo 8, offset 8
  // leaves 0 and offset 4 leaves 4, so 8 is better aligned; a limit of 4 ends before that
  // difference shows.
  EXPECT_TRUE(isbetteralignedthan(8, 4, 16));
  EXPECT_FALSE(isbetteralignedthan(4, 8, 16));
  EXPECT_FALSE(isbetteralignedthan(8, 4, 4));  // equal modulo 2 and 4
  EXPECT_FALSE(isbetteralignedthan(8, 8, 64));
  EXPECT_TRUE(isbetteralignedthan(2, 1, 2));
}

TEST(Alignment, PackedBitsLoadSize) {
  // The sizes are no plain rounding up: 11 bits load four bytes but 12 only two. A packed item of
  // 11 bits can begin at bit 7 of a byte and reach 18 bits, while one of 12 begins at bit 0 or 4
  // and needs at most 16.
  const int one[] = {1, 2, 4, 8};
  const int two[] = {3, 5, 6, 7, 9, 10, 12, 16};
  const int four[] = {11, 13, 14, 15, 17, 24, 31, 32};
  const int eight[] = {0, 33, 40, 63, 64};
  for (int b : one) EXPECT_EQ(packedbitsloadsize(b), 1) << b;
  for (int b : two) EXPECT_EQ(packedbitsloadsize(b), 2) << b;
  for (int b : four) EXPECT_EQ(packedbitsloadsize(b), 4) << b;
  for (int b : eight) EXPECT_EQ(packedbitsloadsize(b), 8) << b;
}

TEST(Bits, ReverseByteAndWord) {
  for (int b = 0; b < 256; ++b) {
    int r = 0;
    // Bit k has to end up at bit 7 - k, which is 0x80 >> k.
    for (int k = 0; k < 8; ++k)
      if (b & (1 << k)) r |= 0x80 >> k;
    EXPECT_EQ(reverse_byte(static_cast<uint8_t>(b)), r) << b;
  }
  EXPECT_EQ(reverse_word(0x0001), 0x8000);
  // 0001 0010 0011 0100 read backwards is 0010 1100 0100 1000, or 0x2C48.
  EXPECT_EQ(reverse_word(0x1234), 0x2C48);
}

TEST(PowersOfTwo, Int64AndConstexprint) {
  // Starts at a value that is no exponent, so the first check of p proves that the call wrote it.
  int p = -5;
  EXPECT_TRUE(ispowerof2(int64_t{1}, p));
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(ispowerof2(int64_t{1} << 62, p));
  EXPECT_EQ(p, 62);
  EXPECT_FALSE(ispowerof2(int64_t{0}, p));
  EXPECT_FALSE(ispowerof2(int64_t{6}, p));
  EXPECT_FALSE(ispowerof2(int64_t{-4}, p));
  // This value has a single bit set, yet it is negative and so no power of two.
  EXPECT_FALSE(ispowerof2(std::numeric_limits<int64_t>::min(), p));

  // The unsigned form reaches 2^63, one power more than int64_t can hold.
  EXPECT_TRUE(ispowerof2(Tconstexprint(uint64_t{1} << 63), p));
  EXPECT_EQ(p, 63);
  EXPECT_FALSE(ispowerof2(Tconstexprint(UINT64_MAX), p));
  EXPECT_TRUE(ispowerof2(Tconstexprint(uint64_t{16}), p));
  EXPECT_EQ(p, 4);
  EXPECT_FALSE(ispowerof2(Tconstexprint(int64_t{-16}), p));
  EXPECT_TRUE(isabspowerof2(Tconstexprint(int64_t{-16}), p));
  EXPECT_EQ(p, 4);
  // Refused, unlike -16, although its magnitude is 2^63.
  EXPECT_FALSE(isabspowerof2(Tconstexprint(std::numeric_limits<int64_t>::min()), p));
  EXPECT_FALSE(isabspowerof2(Tconstexprint(int64_t{-12}), p));

  // Rounds up to a power of two and stores the exponent in p; a power of two such as 8 stays as it
  // is.
  EXPECT_EQ(nextpowerof2(5, p), 8);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(nextpowerof2(8, p), 8);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(nextpowerof2(1, p), 1);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(nextpowerof2(0x3FFFFFFFFFFFFFFF, p), int64_t{1} << 62);
  EXPECT_EQ(p, 62);
  EXPECT_EQ(nextpowerof2(0, p), 0);
  EXPECT_EQ(p, -1);
  // 2^62 as input gives 0, just as zero and negative numbers do, so the largest input here that
  // has a result is 2^62 - 1.
  EXPECT_EQ(nextpowerof2(0x4000000000000000, p), 0);
  EXPECT_EQ(p, -1);
  EXPECT_EQ(nextpowerof2(-3, p), 0);
}

TEST(NextAfter, StepsOneUlpTowardTarget) {
  const double dmin = std::numeric_limits<double>::denorm_min();
  // The prefix keeps the call apart from the C library's nextafter, which <cmath> may also declare
  // globally.
  EXPECT_EQ(zrk::nextafter(1.0, 2.0), 1.0 + std::numeric_limits<double>::epsilon());
  // Doubles just below 1.0 lie half as far apart as those just above it, hence half an epsilon.
  EXPECT_EQ(zrk::nextafter(1.0, 0.0), 1.0 - std::numeric_limits<double>::epsilon() / 2);
  EXPECT_EQ(zrk::nextafter(-1.0, -2.0), -1.0 - std::numeric_limits<double>::epsilon());
  EXPECT_EQ(zrk::nextafter(0.0, 1.0), dmin);
  EXPECT_EQ(zrk::nextafter(0.0, -1.0), -dmin);
  EXPECT_EQ(zrk::nextafter(3.0, 3.0), 3.0);
  EXPECT_TRUE(std::isnan(zrk::nextafter(std::nan(""), 1.0)));
  EXPECT_EQ(zrk::nextafter(std::numeric_limits<double>::infinity(), 0.0), std::numeric_limits<double>::max());
  EXPECT_EQ(zrk::nextafter(std::numeric_limits<double>::max(), INFINITY), INFINITY);
}

namespace {
// Takes seven bits from each byte, lowest group first, until a byte has its top bit clear, and
// leaves the number of bytes read in n. The bytes 0x80 0x01 give 0 + (1 << 7) = 128.
uint64_t decodeuleb(const uint8_t* p, int& n) {
  uint64_t v = 0;
  int shift = 0;
  n = 0;
  uint8_t b;
  do {
    b = p[n++];
    if (shift < 64) v |= uint64_t(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  return v;
}
int64_t decodesleb(const uint8_t* p, int& n) {
  uint64_t v = 0;
  int shift = 0;
  n = 0;
  uint8_t b;
  do {
    b = p[n++];
    // An encoding padded to 12 bytes takes shift up to 77. Shifting a 64-bit value by 64 or more
    // is undefined, and those late bytes only repeat the sign.
    if (shift < 64) v |= uint64_t(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  // Bit 6 of the last byte is the sign. A lone 0x7F gives 127 with shift at 7; setting the bits
  // from 7 upwards turns that into -1.
  if (shift < 64 && (b & 0x40)) v |= ~uint64_t{0} << shift;
  return static_cast<int64_t>(v);
}
}  // namespace

TEST(Leb128, KnownEncodings) {
  uint8_t buf[16];
  ASSERT_EQ(encodesleb128(-1, buf), 1);
  EXPECT_EQ(buf[0], 0x7F);
  ASSERT_EQ(encodeuleb128(128, buf), 2);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x01);
  ASSERT_EQ(encodeuleb128(0, buf), 1);
  EXPECT_EQ(buf[0], 0x00);
  ASSERT_EQ(encodesleb128(64, buf), 2);  // 64 needs a sign-clear second byte
  EXPECT_EQ(buf[0], 0xC0);
  EXPECT_EQ(buf[1], 0x00);
  ASSERT_EQ(encodesleb128(-128, buf), 2);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x7F);
  // 64 bits in groups of seven take ten bytes.
  EXPECT_EQ(encodeuleb128(UINT64_MAX, buf), 10);
  EXPECT_EQ(encodesleb128(INT64_MIN, buf), 10);
  // Padding to a minimum length.
  ASSERT_EQ(encodeuleb128(2, buf, 3), 3);
  // Padding keeps the value: the 2 gets a continuation bit, a 0x80 adds nothing, and 0x00 ends the
  // number. A negative signed number is padded with 0xFF and ends in 0x7F below, so its sign bit
  // stays set.
  EXPECT_EQ(buf[0], 0x82);
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_EQ(buf[2], 0x00);
  ASSERT_EQ(encodesleb128(-1, buf, 3), 3);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0x7F);
}

TEST(Leb128, RoundTripAndLengths) {
  // 127 and 128, like 16383 and 16384, lie on both sides of an added byte in the unsigned code; 63
  // and 64 do so in the signed one, which spends a bit on the sign.
  std::vector<uint64_t> values = {0, 1, 63, 64, 127, 128, 255, 16383, 16384, UINT64_MAX, uint64_t{1} << 63};
  for (int s = 0; s < 64; ++s) {
    values.push_back(uint64_t{1} << s);
    values.push_back((uint64_t{1} << s) - 1);
  }
  uint8_t buf[16];
  for (uint64_t v : values) {
    int n = 0;
    const int wu = encodeuleb128(v, buf);
    EXPECT_EQ(wu, lengthuleb128(v)) << v;
    EXPECT_EQ(decodeuleb(buf, n), v);
    EXPECT_EQ(n, wu);
    // The negation is done on the unsigned value, where it wraps; negating the smallest int64_t
    // directly would overflow.
    for (int64_t sv : {static_cast<int64_t>(v), static_cast<int64_t>(0 - v)}) {
      const int ws = encodesleb128(sv, buf);
      EXPECT_EQ(ws, lengthsleb128(sv)) << sv;
      EXPECT_EQ(decodesleb(buf, n), sv);
      EXPECT_EQ(n, ws);
      EXPECT_EQ(encodesleb128(sv, buf, 12), 12);
      EXPECT_EQ(decodesleb(buf, n), sv);
      EXPECT_EQ(n, 12);
    }
  }
}

namespace {

// A text read into a T by val; the value is checked when the text is a
// number of T.
template <class T>
struct ValCase {
  const char* text;
  bool ok;
  T value;
};

template <class T>
void expect_val(std::initializer_list<ValCase<T>> cases) {
  for (const ValCase<T>& c : cases) {
    SCOPED_TRACE(c.text);
    // Other bits than the expected value, so that the check sees the write.
    T v = static_cast<T>(~c.value);
    EXPECT_EQ(val(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace

TEST(Conversions, RealsInPascalsScientificForm) {
  // Seventeen significant digits show the double actually stored, so 1e300 ends in a 1. The
  // exponent has its sign and at least three digits.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5000000000000000E+000"},
      {-0.25, "-2.5000000000000000E-001"},
      {0.0, "0.0000000000000000E+000"},
      {1e300, "1.0000000000000001E+300"},
      {1e-5, "1.0000000000000001E-005"},
      {std::numeric_limits<double>::quiet_NaN(), "Nan"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(realtostr(c.value), c.text) << c.text;
}

TEST(Conversions, ToStrHexStrAndVal) {
  EXPECT_EQ(tostr(0), "0");
  EXPECT_EQ(tostr(-42), "-42");
  EXPECT_EQ(tostr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(tostr(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(tostr(uint8_t{200}), "200");
  // digits is the exact width: a shorter number gets leading zeros, and a longer one loses its
  // high digits, so 0xABCDEF in 4 digits is CDEF.
  struct Hex {
    uint64_t value;
    int digits;
    const char* text;
  } hexes[] = {
      {0xABCDEF, 8, "00ABCDEF"},
      {0xABCDEF, 4, "CDEF"},
      {0, 0, ""},
      {UINT64_MAX, 16, "FFFFFFFFFFFFFFFF"},
  };
  for (const Hex& h : hexes) {
    SCOPED_TRACE(testing::Message() << "hexstr(0x" << std::hex << h.value << std::dec << ", " << h.digits
                                    << ")");
    EXPECT_EQ(hexstr(h.value, h.digits), h.text);
  }

  // $ and 0x introduce hexadecimal, & octal and % binary digits, and a sign goes before the
  // prefix: &17 is 8 + 7 = 15, -$10 is -16. Blanks, a lone sign or prefix and digits outside the
  // base make the whole text fail.
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"123", true, 123},
      {"-123", true, -123},
      {"+7", true, 7},
      {"$FF", true, 255},
      {"0x1f", true, 31},
      {"&17", true, 15},
      {"%101", true, 5},
      {"-$10", true, -16},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
      {"%102", false, 0},
      {"&8", false, 0},
  };
  for (const auto& c : cases) {
    // A failed conversion has to leave the variable alone, so 99 must still be there afterwards.
    int64_t v = 99;
    EXPECT_EQ(val(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 99) << c.text;
  }
  // The ranges of the other integer types.
  expect_val<uint8_t>({{"255", true, 255}, {"256", false, 0}, {"-1", false, 0}, {"-0", true, 0}});
  expect_val<int32_t>({{"-2147483648", true, std::numeric_limits<int32_t>::min()}, {"2147483648", false, 0}});
  expect_val<uint64_t>({{"18446744073709551615", true, UINT64_MAX}});
}

TEST(TextLines, LineEndsAndTheLastLine) {
  // An empty text has no lines, but a lone line end makes one empty line, and the last line needs
  // no end. A carriage return is dropped at the end of a line only and kept in the middle.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\n\nb\r", {"a", "", "", "b"}},
      {"mid\rcr\n", {"mid\rcr"}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<std::string> got;
    std::string line;
    while (read_text_line(in, line) == tlineresult::line) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
    // The loop has already met the end once; asking again has to give the same answer.
    EXPECT_EQ(read_text_line(in, line), tlineresult::end);
  }
}

TEST(TextLines, ALineBeyondTheBoundStopsTheReading) {
  // A line of exactly max_text_line characters is still accepted, and its line end is consumed, so
  // the next read begins at "next".
  std::istringstream atbound(std::string(max_text_line, 'x') + "\nnext");
  std::string line;
  ASSERT_EQ(read_text_line(atbound, line), tlineresult::line);
  EXPECT_EQ(line.size(), max_text_line);
  ASSERT_EQ(read_text_line(atbound, line), tlineresult::line);
  EXPECT_EQ(line, "next");

  // Only the bound and one character are read of the long line.
  std::istringstream over("ok\n" + std::string(max_text_line + 1, 'x') + std::string(1000, 'y'));
  ASSERT_EQ(read_text_line(over, line), tlineresult::line);
  EXPECT_EQ(read_text_line(over, line), tlineresult::too_long);
  // The 3 stands for "ok" and its line end.
  EXPECT_EQ(static_cast<size_t>(over.tellg()), 3 + max_text_line + 1);
}

TEST(InternalError, DefaultProcedurePrintsAndStops) {
  // Fails if an earlier test left its own procedure installed.
  ASSERT_EQ(internalerrorproc, &defaultinternalerror);
  testing::internal::CaptureStdout();
  try {
    internalerrorproc(200706091);
    ADD_FAILURE() << "no exception";
  } catch (const ERunError& e) {
    EXPECT_EQ(e.errorcode, 255);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Internal error 200706091\n");
}

TEST(TextToCurrency, ExactDecimalsRoundedHalfToEven) {
  // The value counts ten-thousandths, so 12.5 is 125000. Exact halves go to the even neighbour,
  // while 0.000251 is 2.51 units and becomes 3. 922337203685477.5808 is 2^63 units, one too many
  // as a positive number but valid as a negative one.
  struct row {
    const char* text;
    bool ok;
    int64_t value;
  };
  const row rows[] = {
      {"12.5", true, 125000},
      {"0.00015", true, 2},     // 1.5 units: to the even 2
      {"0.00025", true, 2},     // 2.5 units: to the even 2
      {"0.000251", true, 3},
      {"-1.23456", true, -12346},
      {"1e3", true, 10000000},
      {"2.5E-4", true, 2},
      {"922337203685477.5807", true, INT64_MAX},
      {"922337203685477.5808", false, 0},
      {"-922337203685477.5808", true, INT64_MIN},
      {"1e-20", true, 0},
      {"", false, 0},
      {"1.2.3", false, 0},
      {"1e", false, 0},
      {"x", false, 0},
  };
  for (const row& r : rows) {
    int64_t v = 0;
    EXPECT_EQ(text_to_currency(r.text, v), r.ok) << r.text;
    // After a failure the content of v is left open here, unlike in the checks of val.
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}
