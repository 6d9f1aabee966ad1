/*
 * Exercises 16-bit wide strings, the single-byte code page maps, UTF-8 and UTF-16 conversion, map
 * files read from disk, and the choice of host code page. The code under test reads its settings
 * through global hooks and variables, so small scope objects swap a hook in their constructor and
 * put the old one back in their destructor. The values those hooks return sit in static members.
 * Most tests build input with ws(), convert it, and compare the result through units(). A map
 * loaded from a file has to be requested by cpavailable() or codepagebyname() before getmap() is
 * expected to find it.
 */
#include "support/testsupport.h"
#include "core/widestr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cutils.h"
#include "core/globtype.h"

using namespace zrk;

namespace {

// Appends unit by unit through concatwidestringchar, so any 16-bit value can be given, including 0
// and unpaired surrogates that a text literal could not express.
tcompilerwidestring ws(std::initializer_list<tcompilerwidechar> units) {
  tcompilerwidestring r;
  for (auto u : units) concatwidestringchar(r, u);
  return r;
}

// Copies length() units and not maxlen(), so spare storage never takes part in a comparison.
std::vector<tcompilerwidechar> units(const tcompilerwidestring& r) {
  return std::vector<tcompilerwidechar>(r.data(), r.data() + r.length());
}

// Byte b lands at index b, which lets a test use the position as the expected value. Index 0 holds
// a NUL, so the result must be passed on as a std::string with its length.
std::string allbytes(int count) {
  std::string s;
  for (int b = 0; b < count; ++b) s += static_cast<char>(b);
  return s;
}

// Replaces the error hook with one that notes the number and returns. The code under test
// therefore carries on after an internal error, and tests can check the fallback result as well as
// the number. The list is static because the lambda captures nothing; a second recorder would
// clear the first one's numbers.
struct InternalErrorRecorder {
  static inline std::vector<int32_t> numbers;
  // Initialised before the constructor body runs, so it holds the hook that was active earlier and
  // not the recording lambda.
  tinternalerrorproc saved = internalerrorproc;
  InternalErrorRecorder() {
    numbers.clear();
    internalerrorproc = [](int32_t n) { numbers.push_back(n); };
  }
  ~InternalErrorRecorder() { internalerrorproc = saved; }
};

// Sets the source code page seen by the conversions while it lives.
struct SourceCodePage {
  // Shared by all instances and not restored by the destructor, so use these scopes one after
  // another rather than nested.
  static inline uint16_t cp = 0;
  decltype(currentsourcecodepage) saved = currentsourcecodepage;
  explicit SourceCodePage(uint16_t c) {
    cp = c;
    currentsourcecodepage = [] { return cp; };
  }
  ~SourceCodePage() { currentsourcecodepage = saved; }
};

// A unicode directory with a charset/ folder for mapping files.
struct UnicodeDir {
  static inline std::string dir;
  decltype(currentunicodepath) saved = currentunicodepath;
  // The trailing slash belongs to the value: write() joins dir and name by plain concatenation.
  UnicodeDir() {
    std::filesystem::path base = testsupport::make_temp_dir("widestr");
    std::filesystem::create_directories(base / "charset");
    dir = base.string() + "/";
    currentunicodepath = [] { return dir; };
  }
  // The hook is put back first, so the path is no longer handed out by the time its directory is
  // deleted.
  ~UnicodeDir() {
    currentunicodepath = saved;
    std::filesystem::remove_all(dir);
  }
  // The name includes the subfolder, as in "charset/cp20866.txt". Binary mode keeps the "\r\n"
  // line ends as written, and the temporary stream closes at the end of the statement, so the file
  // is complete before the next lookup.
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + name, std::ios::binary) << text;
  }
};

}  // namespace

// Tells length (units in use) from maxlen (units allocated). Sixteen appended units fit exactly in
// 16; the seventeenth takes the storage to 32.
TEST(WideString, GrowthOfTheStorage) {
  pcompilerwidestring r;
  initwidestring(r);
  ASSERT_TRUE(r);
  EXPECT_EQ(getlengthwidestring(*r), 0);
  EXPECT_EQ(r->maxlen(), 0);
  for (int i = 0; i < 16; ++i) concatwidestringchar(*r, static_cast<tcompilerwidechar>('a' + i));
  EXPECT_EQ(r->maxlen(), 16);
  concatwidestringchar(*r, 'q');
  EXPECT_EQ(r->maxlen(), 32);
  EXPECT_EQ(getlengthwidestring(*r), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(getcharwidestring(*r, i), 'a' + i);
  // An explicit length reserves exactly that many units: 100, not the next doubling of 32.
  setlengthwidestring(*r, 100);
  EXPECT_EQ(r->maxlen(), 100);
  // Shrinking only moves the length. The storage stays at 100 and the first three units survive.
  setlengthwidestring(*r, 3);
  EXPECT_EQ(r->maxlen(), 100);
  EXPECT_EQ(units(*r), (std::vector<tcompilerwidechar>{'a', 'b', 'c'}));
  // Appending many units stays cheap: the storage grows geometrically.
  for (int i = 0; i < 100000; ++i) concatwidestringchar(*r, 'x');
  EXPECT_EQ(getlengthwidestring(*r), 100003);
  // Doubling from 100 would stop at 102400, well under this limit of 200006.
  EXPECT_LT(r->maxlen(), 2 * 100003);
  // Takes the pointer itself and leaves it null.
  donewidestring(r);
  EXPECT_FALSE(r);
}

// An index one past the end and a negative one both report an error and yield 0. The valid index 0
// adds nothing to the list, hence two numbers for three calls.
TEST(WideString, IndexOutsideTheStringIsAnInternalError) {
  InternalErrorRecorder rec;
  const tcompilerwidestring w = ws({'a'});
  EXPECT_EQ(getcharwidestring(w, 0), 'a');
  EXPECT_EQ(getcharwidestring(w, 1), 0);
  EXPECT_EQ(getcharwidestring(w, -1), 0);
  EXPECT_EQ(InternalErrorRecorder::numbers, (std::vector<int32_t>{2026122102, 2026122102}));
}

TEST(WideString, ConcatCopyCompare) {
  tcompilerwidestring a = ws({'a', 'b'}), abc = ws({'a', 'b', 'c'});
  EXPECT_LT(comparewidestrings(a, abc), 0);
  EXPECT_GT(comparewidestrings(abc, a), 0);
  EXPECT_EQ(comparewidestrings(a, a), 0);
  EXPECT_EQ(comparewidestrings(a, ws({'a', 'b'})), 0);
  // Also shows that the first differing unit decides before the length does: one unit 0xFFFF beats
  // two units of 1. Read as signed 16-bit, 0xFFFF would be -1 and sort first.
  EXPECT_GT(comparewidestrings(ws({0xFFFF}), ws({1, 1})), 0);  // units compare unsigned

  tcompilerwidestring d;
  // The source comes first here, while concatwidestrings takes its destination first.
  copywidestring(abc, d);
  EXPECT_EQ(units(d), units(abc));
  concatwidestrings(d, a);
  EXPECT_EQ(units(d), (std::vector<tcompilerwidechar>{'a', 'b', 'c', 'a', 'b'}));
  // Source and destination are the same storage, which may move while growing from 5 to 10 units.
  // The append must neither read the old block nor chase its own growing length.
  concatwidestrings(d, d);  // with itself
  EXPECT_EQ(getlengthwidestring(d), 10);
  EXPECT_EQ(units(d), (std::vector<tcompilerwidechar>{'a', 'b', 'c', 'a', 'b', 'a', 'b', 'c', 'a', 'b'}));
  tcompilerwidestring e;
  concatwidestrings(e, a);
  // Appending a whole string to an empty one allocates just the two units needed.
  EXPECT_EQ(e.maxlen(), 2);

  EXPECT_FALSE(hasnonasciichars(abc));
  // 127 and 128 are the two sides of the ASCII limit.
  EXPECT_FALSE(hasnonasciichars(ws({127})));
  EXPECT_TRUE(hasnonasciichars(ws({'a', 128})));
}

TEST(CodePages, BuiltInMapsAreRegistered) {
  struct Entry {
    const char* name;
    uint16_t cp;
  } entries[] = {{"cp437", 437},   {"ISO646-US", 20127}, {"cp850", 850},    {"cp852", 852},    {"cp856", 856},
                 {"cp866", 866},   {"cp874", 874},       {"8859-1", 28591}, {"8859-2", 28592}, {"8859-5", 28595},
                 {"cp1250", 1250}, {"cp1251", 1251},     {"cp1252", 1252},  {"cp1253", 1253},  {"cp1254", 1254},
                 {"cp1255", 1255}, {"cp1256", 1256},     {"cp1257", 1257},  {"cp1258", 1258}};
  for (const auto& e : entries) {
    const tunicodemap* m = getmap(e.cp);
    ASSERT_NE(m, nullptr) << e.name;
    EXPECT_EQ(m->cpname(), e.name);
    // Compares pointers: lookup by name and by number must reach the same map object.
    EXPECT_EQ(getmap(e.name), m);
    EXPECT_TRUE(cpavailable(e.name)) << e.name;
    EXPECT_TRUE(cpavailable(e.cp)) << e.name;
    EXPECT_EQ(codepagebyname(e.name), e.cp);
    // Names are matched without regard to case.
    EXPECT_EQ(codepagebyname(upper(e.name)), e.cp);
    // Page 20127 defines 128 bytes only, so its map ends at 127; the others cover all 256.
    EXPECT_EQ(m->lastchar(), e.cp == 20127 ? 127 : 255) << e.name;
    for (int b = 0; b < 128; ++b) EXPECT_EQ(m->byte2unicode(static_cast<uint8_t>(b)), b) << e.name;
  }
  EXPECT_EQ(codepagebyname("CP1252"), 1252);
  // 0 is the answer for an unknown name.
  EXPECT_EQ(codepagebyname("cp9999"), 0);
  EXPECT_FALSE(cpavailable("nosuchpage"));
  EXPECT_FALSE(cpavailable(uint16_t{65001}));  // UTF-8 has no map
}

TEST(CodePages, EveryMapRoundTripsItsDefinedBytes) {
  for (uint16_t cp : {437, 20127, 850, 852, 856, 866, 874, 28591, 28592, 28595, 1250, 1251, 1252, 1253, 1254, 1255,
                      1256, 1257, 1258}) {
    const tunicodemap& m = *getmap(cp);
    // Stops at the map's last byte, giving 128 bytes for 20127 and 256 for the rest. Bytes beyond
    // it decode to 0 and could not come back as themselves.
    const std::string bytes = allbytes(m.lastchar() + 1);
    tcompilerwidestring w;
    ASSERT_TRUE(ascii2unicode(bytes, cp, w));
    ASSERT_EQ(getlengthwidestring(w), m.lastchar() + 1);
    const std::string back = unicode2ascii(w, cp);
    for (int b = 0; b <= m.lastchar(); ++b) {
      const tcompilerwidechar u = getcharwidestring(w, b);
      // A byte without a character decodes to undefinedunit, which no byte encodes, so the way
      // back gives '?'.
      if (u == undefinedunit) {
        EXPECT_EQ(back[b], '?') << cp << " byte " << b;
      } else {
        EXPECT_EQ(static_cast<uint8_t>(back[b]), b) << cp << " byte " << b << " unit " << u;
      }
    }
    // Characters that no single-byte page holds become '?'.
    EXPECT_EQ(unicode2ascii(ws({0x4E00, 0xD83D, 0xFFFD}), cp), "???") << cp;
  }
}

TEST(CodePages, KnownCharacters) {
  struct Case {
    uint16_t cp;
    uint8_t byte;
    tcompilerwidechar unit;
  } cases[] = {
      {437, 0x9B, 0x00A2},   {437, 0xE1, 0x00DF},   {437, 0xC9, 0x2554},   {437, 0xFB, 0x221A},
      {850, 0x9B, 0x00F8},   {850, 0xD5, 0x0131},   {852, 0x85, 0x016F},   {852, 0xFD, 0x0159},
      {856, 0x80, 0x05D0},   {856, 0x9A, 0x05EA},   {866, 0x80, 0x0410},   {866, 0xE0, 0x0440},
      {866, 0xF0, 0x0401},   {874, 0xA1, 0x0E01},   {874, 0xFB, 0x0E5B},   {28591, 0xE9, 0x00E9},
      {28592, 0xA1, 0x0104}, {28595, 0xF0, 0x2116}, {28595, 0xC0, 0x0420}, {1250, 0x8A, 0x0160},
      {1251, 0xC0, 0x0410},  {1251, 0xA8, 0x0401},  {1251, 0x88, 0x20AC},  {1252, 0x80, 0x20AC},
      {1252, 0x9F, 0x0178},  {1253, 0xC1, 0x0391},  {1253, 0xF9, 0x03C9},  {1254, 0xDD, 0x0130},
      {1254, 0xFD, 0x0131},  {1255, 0xE0, 0x05D0},  {1255, 0xA4, 0x20AA},  {1256, 0xC7, 0x0627},
      {1257, 0xD0, 0x0160},  {1258, 0xFE, 0x20AB},  {1252, 0x81, undefinedunit},
  };
  for (const auto& c : cases) {
    const tunicodemap& m = *getmap(c.cp);
    EXPECT_EQ(m.byte2unicode(c.byte), c.unit) << c.cp << " " << int{c.byte};
    // The undefined row is checked in the decoding direction only, as there is no byte to return
    // to.
    if (c.unit != undefinedunit) {
      EXPECT_EQ(m.unicode2byte(c.unit), c.byte) << c.cp;
    }
  }
  // A byte past the end of the map gives 0, whereas a gap inside it gives undefinedunit.
  EXPECT_EQ(getmap(20127)->byte2unicode(0x80), 0);  // beyond the last byte
  EXPECT_EQ(unicode2ascii(ws({0x20AC}), 1252), "\x80");
  EXPECT_EQ(unicode2ascii(ws({0x20AC}), 437), "?");
}

// The Latin pages must hold the whole repertoire of their ISO counterparts.
TEST(CodePages, RepertoiresOfRelatedPages) {
  // Looks up each character of the ISO page's bytes 0xA0 to 0xFF in the bigger page. '?' can serve
  // as the sign of a missing character because the real question mark is byte 0x3F, outside this
  // range.
  auto covers = [](uint16_t big, uint16_t iso) {
    const tunicodemap& b = *getmap(big);
    const tunicodemap& s = *getmap(iso);
    for (int byte = 0xA0; byte <= 0xFF; ++byte) {
      const tcompilerwidechar u = s.byte2unicode(static_cast<uint8_t>(byte));
      EXPECT_NE(b.unicode2byte(u), '?') << big << " lacks U+" << hexstr(u, 4) << " of " << iso;
    }
  };
  covers(850, 28591);
  covers(1252, 28591);
  covers(852, 28592);
  covers(1250, 28592);
  covers(1251, 28595);
  // Each map is one-to-one on its defined bytes.
  for (uint16_t cp : {437, 850, 852, 856, 866, 874, 28592, 28595, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
                      1258}) {
    // Page 20127 could not join this loop: its bytes from 0x80 up all decode to 0 and would
    // collide with byte 0.
    const tunicodemap& m = *getmap(cp);
    // One slot per possible UTF-16 unit, holding the byte that produced it, or -1 while none has.
    std::vector<int> seen(65536, -1);
    for (int b = 0; b < 256; ++b) {
      const tcompilerwidechar u = m.byte2unicode(static_cast<uint8_t>(b));
      // Several bytes of a page may be undefined and share this unit, which would look like a
      // duplicate.
      if (u == undefinedunit) continue;
      EXPECT_EQ(seen[u], -1) << cp << ": bytes " << seen[u] << " and " << b;
      seen[u] = b;
    }
  }
}

TEST(CodePages, ChangeCodePage) {
  // Byte 0x82 of page 437 is U+00E9, which is 0xE9 in 1252; 'A' is the same in both; 0xC9 is the
  // box character U+2554, which 1252 lacks, so it becomes '?'.
  EXPECT_EQ(changecodepage("\x82\x41\xC9", 437, 1252), "\xE9\x41?");
  EXPECT_EQ(changecodepage("\x80\xEF", 866, 1251), "\xC0\xFF");
  EXPECT_EQ(changecodepage("\xE9", 28591, 20127), "?");
  // Unlike the '?' above, the input byte is already outside the source page: it decodes to 0, and
  // 0 encodes as a NUL byte. The expected value needs an explicit length, since a "\0" literal
  // would convert to an empty string.
  EXPECT_EQ(changecodepage("\xE9", 20127, 28591), std::string(1, '\0'));  // beyond the last byte
}

TEST(CodePages, CurrentSourceCodePage) {
  EXPECT_EQ(asciichar2unicode('\xE9'), 0x00E9);  // default settings: 28591
  {
    SourceCodePage scp(1252);
    EXPECT_EQ(asciichar2unicode('\x80'), 0x20AC);
    EXPECT_EQ(unicode2asciichar(0x20AC), '\x80');
    EXPECT_EQ(unicode2asciichar(0x4E00), '?');
    // Page numbers 0 and 0xFFFF both stand for the current source code page. The literal is split
    // because 'a' is a hex digit and would otherwise become part of the \x80 escape.
    EXPECT_EQ(unicode2ascii(ws({0x20AC, 'a'}), 0), "\x80" "a");
    EXPECT_EQ(unicode2ascii(ws({0x20AC}), 0xFFFF), "\x80");
    tcompilerwidestring w;
    ascii2unicode("\x80", 0, w);
    EXPECT_EQ(units(w), std::vector<tcompilerwidechar>{0x20AC});
  }
  {
    SourceCodePage scp(cp_utf8);
    // A lead byte alone cannot be decoded as UTF-8, so it passes through with its own value.
    EXPECT_EQ(asciichar2unicode('\xC3'), 0xC3);
    InternalErrorRecorder rec;
    // Page 0 resolves to UTF-8 here, which unicode2ascii refuses with an empty result and an
    // internal error.
    EXPECT_EQ(unicode2ascii(ws({'a'}), 0), "");
    EXPECT_EQ(InternalErrorRecorder::numbers, std::vector<int32_t>{2015092701});
  }
  {
    SourceCodePage scp(20127);
    EXPECT_EQ(asciichar2unicode('\x80'), 0);
  }
}

// Without a map the conversions still return something of matching length: a 0 unit per byte when
// decoding, a '?' per unit when encoding. For UTF-8 as the target the result is empty. Three calls
// leave three numbers, in call order.
TEST(CodePages, ConversionsToUtf8OrMissingMapsAreInternalErrors) {
  InternalErrorRecorder rec;
  EXPECT_EQ(unicode2ascii(ws({'a'}), cp_utf8), "");
  tcompilerwidestring w;
  ascii2unicode("ab", 4242, w);
  EXPECT_EQ(units(w), (std::vector<tcompilerwidechar>{0, 0}));
  EXPECT_EQ(unicode2ascii(ws({'a'}), 4242), "?");
  EXPECT_EQ(InternalErrorRecorder::numbers, (std::vector<int32_t>{2015092701, 2026122101, 2026122101}));
}

TEST(Utf8, Ascii2UnicodeTranslates) {
  tcompilerwidestring w;
  EXPECT_TRUE(ascii2unicode("\xC3\xA9", cp_utf8, w, true));
  EXPECT_EQ(units(w), std::vector<tcompilerwidechar>{0xE9});
  // Without translation each byte is widened to one unit. The result also shows that ascii2unicode
  // replaces the old content of w, which still held 0xE9.
  EXPECT_TRUE(ascii2unicode("\xC3\xA9", cp_utf8, w, false));
  EXPECT_EQ(units(w), (std::vector<tcompilerwidechar>{0xC3, 0xA9}));
  EXPECT_TRUE(ascii2unicode("\xC3\xA9", 1252, w, false));
  EXPECT_EQ(units(w), (std::vector<tcompilerwidechar>{0xC3, 0xA9}));
  // Empty input counts as valid and clears the two units left from the previous call.
  EXPECT_TRUE(ascii2unicode("", cp_utf8, w));
  EXPECT_EQ(getlengthwidestring(w), 0);
}

// On bad input decoding stops but keeps the units already decoded, and the error position is the
// byte offset where the faulty sequence starts: 2 for "ab\xE2\x82", not the end where the missing
// byte shows. Beyond U+FFFF a character takes two units: F0 9F 98 80 is U+1F600; less 0x10000 that
// leaves 0xF600, whose top ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
TEST(Utf8, StrictDecoding) {
  struct Case {
    std::string bytes;
    std::vector<tcompilerwidechar> units;  // decoded before the error, or all
    size_t errorpos;                       // npos: valid
  } cases[] = {
      {"abc", {'a', 'b', 'c'}, std::string::npos},
      {"\xC2\x80", {0x80}, std::string::npos},
      {"\xDF\xBF", {0x7FF}, std::string::npos},
      {"\xE0\xA0\x80", {0x800}, std::string::npos},
      {"\xED\x9F\xBF", {0xD7FF}, std::string::npos},
      {"\xEE\x80\x80", {0xE000}, std::string::npos},
      {"\xEF\xBF\xBF", {0xFFFF}, std::string::npos},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}, std::string::npos},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, std::string::npos},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}, std::string::npos},
      {"a\x80", {'a'}, 1},                // stray continuation byte
      {"\xBF", {}, 0},
      {"\xC0\x80", {}, 0},                // overlong NUL
      {"\xC1\xBF", {}, 0},                // overlong
      {"\xE0\x9F\xBF", {}, 0},            // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", {}, 0},        // overlong four-byte form
      {"x\xED\xA0\x80", {'x'}, 1},        // surrogate D800
      {"\xED\xBF\xBF", {}, 0},            // surrogate DFFF
      {"\xF4\x90\x80\x80", {}, 0},        // above U+10FFFF
      {"\xF5\x80\x80\x80", {}, 0},
      {"\xFF", {}, 0},
      {"ab\xE2\x82", {'a', 'b'}, 2},      // truncated
      {"\xC3", {}, 0},
      {"\xF0\x9F\x98", {}, 0},
      {"\xC3(", {}, 0},                   // continuation byte missing
      {"\xE2\x28\xA1", {}, 0},
      {"\xE2\x82\x28", {}, 0},
      {"\xC3\xA9\xC3", {0xE9}, 2},
  };
  for (const auto& c : cases) {
    tcompilerwidestring w;
    // A value no case expects, so a failure that never sets the position is noticed.
    size_t pos = 12345;
    const bool ok = ascii2unicode(c.bytes, cp_utf8, w, true, &pos);
    EXPECT_EQ(ok, c.errorpos == std::string::npos) << testing::PrintToString(c.bytes);
    if (!ok) {
      EXPECT_EQ(pos, c.errorpos) << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(units(w), c.units) << testing::PrintToString(c.bytes);

    // utf8toutf16 appends, where ascii2unicode replaces: the '<' must still be in front, after a
    // failed decoding too.
    tcompilerwidestring appended = ws({'<'});
    EXPECT_EQ(utf8toutf16(c.bytes, appended), ok);
    std::vector<tcompilerwidechar> want{'<'};
    want.insert(want.end(), c.units.begin(), c.units.end());
    EXPECT_EQ(units(appended), want);
  }
}

TEST(Utf8, EncodingAndRoundTrip) {
  // Holds characters of one, two, three and four bytes and ends with the highest code point,
  // U+10FFFF. The 15 bytes become 8 units.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xF4\x8F\xBF\xBF";
  tcompilerwidestring w;
  ASSERT_TRUE(utf8toutf16(text, w));
  EXPECT_EQ(units(w), (std::vector<tcompilerwidechar>{'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z', 0xDBFF, 0xDFFF}));
  std::string back;
  ASSERT_TRUE(utf16toutf8(w, back));
  EXPECT_EQ(back, text);

  // The position counts UTF-16 units, and the output keeps the text encoded before it. In the last
  // case the first high surrogate already fails, although a valid pair follows it.
  struct Bad {
    tcompilerwidestring w;
    std::string prefix;
    size_t pos;
  } bad[] = {
      {ws({'a', 0xD800}), "a", 1},          // high surrogate at the end
      {ws({0xD800, 'b'}), "", 0},           // high surrogate without low
      {ws({'a', 'b', 0xDC00}), "ab", 2},    // lone low surrogate
      {ws({0xD83D, 0xD83D, 0xDE00}), "", 0},
  };
  for (auto& b : bad) {
    std::string out;
    size_t pos = 99;
    EXPECT_FALSE(utf16toutf8(b.w, out, &pos));
    EXPECT_EQ(pos, b.pos);
    EXPECT_EQ(out, b.prefix);
  }
}

// The global is saved and restored by hand, so use EXPECT here: a failing ASSERT would return
// early and leave the changed page to later tests.
TEST(CharLength, ByDefaultSystemCodePage) {
  const uint16_t saved = defaultsystemcodepage;
  defaultsystemcodepage = cp_utf8;
  bool valid = false;
  EXPECT_EQ(charlength("", &valid), 0);
  EXPECT_TRUE(valid);
  // Counts characters, not bytes or UTF-16 units: the ten bytes hold four, and the last one counts
  // once although it needs a surrogate pair.
  EXPECT_EQ(charlength("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &valid), 4);
  EXPECT_TRUE(valid);
  // Each malformed byte counts as one character, so a, 0x80, b and 0xC3 make four, and the flag
  // turns false.
  EXPECT_EQ(charlength("a\x80" "b\xC3", &valid), 4);
  EXPECT_FALSE(valid);
  defaultsystemcodepage = 1252;
  // With a single-byte page the count ends at a NUL, even though the string goes on.
  EXPECT_EQ(charlength(std::string("ab\0cd", 5)), 2);
  // Byte 0x81 is undefined in 1252 but still counts.
  EXPECT_EQ(charlength("\x80\x81"), 2);
  defaultsystemcodepage = 20127;
  // 0xE9 decodes to 0 in this page, so it ends the count just as a NUL does.
  EXPECT_EQ(charlength("ab\xE9z"), 2);  // beyond the page's last byte
  defaultsystemcodepage = 4711;         // not available
  // With no map to consult, the byte count is returned, embedded NUL included.
  EXPECT_EQ(charlength(std::string("ab\0cd", 5)), 5);
  defaultsystemcodepage = saved;
}

TEST(MappingFiles, LoadedByNumberAndByName) {
  UnicodeDir ud;
  UnicodeDir::write("charset/cp20866.txt",
                    "# KOI8-R, a few bytes\r\n"
                    "0x41\t0x0041\t# LATIN CAPITAL LETTER A\r\n"
                    "0xC1\t0x0430\n"
                    "0xC2 0x0431\n"
                    "0xC0\t\t#UNDEFINED\n");
  // Shows that getmap() alone does not load a file. It must stay ahead of the cpavailable() call
  // that registers the map, and assumes nothing in the process has loaded this page before.
  ASSERT_EQ(getmap(20866), nullptr);
  EXPECT_TRUE(cpavailable(uint16_t{20866}));
  const tunicodemap* m = getmap(20866);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->cpname(), "cp20866");
  // The last byte is the highest one listed. Hence 0x42, an unlisted byte below it, is undefined,
  // while 0xC3 above it gives 0.
  EXPECT_EQ(m->lastchar(), 0xC2);
  EXPECT_EQ(m->byte2unicode(0xC1), 0x0430);
  EXPECT_EQ(m->byte2unicode(0xC0), undefinedunit);
  EXPECT_EQ(m->byte2unicode(0x42), undefinedunit);  // not listed
  EXPECT_EQ(m->byte2unicode(0xC3), 0);              // beyond the last byte
  EXPECT_EQ(m->unicode2byte(0x0431), 0xC2);
  EXPECT_EQ(codepagebyname("CP20866"), 20866);

  // The file name carries no number, so the "#codepage" line supplies it. The ordinary comment
  // before it, which also contains the word, must not be taken for that line.
  UnicodeDir::write("charset/koi8-u.txt",
                    "# Codepage tables follow\n#codepage 21866\n0x80 0x2500\n0xA4 0x0454\n");
  EXPECT_TRUE(cpavailable("KOI8-U"));
  EXPECT_EQ(codepagebyname("koi8-u"), 21866);
  EXPECT_EQ(getmap(21866)->byte2unicode(0xA4), 0x0454);
  EXPECT_EQ(changecodepage("\xA4", 21866, 1251), "\xBA");
}

TEST(MappingFiles, BadFilesAndNamesAreRefused) {
  UnicodeDir ud;
  // Every entry has one defect, and one is enough to refuse the whole file, valid lines included.
  const std::pair<const char*, const char*> files[] = {
      {"cp30001", "0x100 0x0041\n"},        // not a single byte
      {"cp30002", "0x41 0x10000\n"},        // not one UTF-16 unit
      {"cp30003", "0x41 0x41\n0x41 0x42\n"}, // byte listed twice
      {"cp30004", "41 0x0041\n"},           // no 0x prefix
      {"cp30005", "0x41 0x0041 extra\n"},
      {"cp30006", "# only comments\n"},
      {"cp30007", "0x4G 0x0041\n"},
  };
  for (const auto& [name, text] : files) {
    UnicodeDir::write(std::string("charset/") + name + ".txt", text);
    EXPECT_FALSE(cpavailable(name)) << name;
    EXPECT_EQ(codepagebyname(name), 0) << name;
  }
  // The mapping line is fine, but neither the file name nor a "#codepage" line gives a number.
  UnicodeDir::write("charset/nonumber.txt", "0x41 0x0041\n");
  EXPECT_FALSE(cpavailable("nonumber"));
  // 70000 does not fit the 16-bit page number, whose maximum is 65535.
  UnicodeDir::write("charset/badnumber.txt", "#codepage 70000\n0x41 0x0041\n");
  EXPECT_FALSE(cpavailable("badnumber"));
  // Well formed and placed one level above charset/, so the name with its "../" is the reason for
  // the refusal, not the content.
  UnicodeDir::write("outside.txt", "#codepage 30010\n0x41 0x0041\n");
  EXPECT_FALSE(cpavailable("../outside"));
  EXPECT_FALSE(cpavailable(std::string(21, 'a')));
  EXPECT_FALSE(cpavailable(uint16_t{30011}));  // no such file
}

TEST(MappingFiles, NothingIsLoadedWithoutUnicodeDirectory) {
  // Relies on each UnicodeDir of the earlier tests having put the hook back. Built-in maps need no
  // directory.
  EXPECT_TRUE(currentunicodepath().empty());
  EXPECT_TRUE(cpavailable("cp1252"));
  EXPECT_FALSE(cpavailable(uint16_t{30020}));
}

TEST(HostCodePage, TakenFromTheLocale) {
  using zrk::testsupport::ScopedEnv;
  // Both variables take precedence over LANG, so settings of the machine running the test would
  // otherwise hide the cases below.
  ScopedEnv all("LC_ALL", nullptr), ctype("LC_CTYPE", nullptr);
  // The part after the dot names the charset, and a modifier such as "@euro" is ignored. A missing
  // or unknown charset, an unset LANG and "C" all give UTF-8.
  struct Case {
    const char* lang;
    uint16_t cp;
  } cases[] = {{nullptr, cp_utf8},         {"C", cp_utf8},           {"en_US.UTF-8", cp_utf8},
               {"de_DE.utf8", cp_utf8},    {"de_DE.ISO-8859-1", 28591}, {"pl_PL.iso88592", cpavailable(28592) ? uint16_t{28592} : cp_utf8},
               {"ru_RU.CP1251", 1251},     {"fr_FR.ISO-8859-1@euro", 28591}, {"x.nonsense", cp_utf8}};
  for (const Case& c : cases) {
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(hostsystemcodepage(), c.cp) << (c.lang ? c.lang : "(unset)");
  }
  ScopedEnv lang("LANG", "en_US.UTF-8");
  // LC_ALL wins over a LANG that names another charset.
  ScopedEnv over("LC_ALL", "de_DE.ISO-8859-1");
  EXPECT_EQ(hostsystemcodepage(), 28591);
}
