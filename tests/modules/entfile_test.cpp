/*
 * Exercises reading and writing of entry files, streams of a file header followed by entries that
 * have a six-byte header (32-bit size, kind, number) and a body. Reading tests build the bytes by
 * hand and go through Reader, so they don't depend on the writer; writing tests put values, close
 * the body with writeentry, then call writeheader and closefile before the bytes are looked at. A
 * failed read returns zero or an empty value and sets the error flag instead of throwing. The last
 * group covers the header's version, its magic and the checksums, whose switches decide which
 * written bytes count.
 */
#include "modules/entfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/crc.h"
#include "modules/fqmu.h"
#include "support/memstream.h"
#include "support/testsupport.h"

namespace zrk {
namespace {

using testsupport::MemoryStream;
using Bytes = std::vector<uint8_t>;

// Appends an entry header (size in host order) and the body.
void add_entry(Bytes& b, uint8_t kind, uint8_t nr, const Bytes& body) {
  // The size counts the body only, not the six header bytes: number 3 with body {1, 2, 3} becomes
  // 3, 0, 0, 0, kind, 3, 1, 2, 3 on a little-endian host.
  const auto size = static_cast<int32_t>(body.size());
  uint8_t raw[4];
  std::memcpy(raw, &size, 4);
  b.insert(b.end(), raw, raw + 4);
  b.push_back(kind);
  b.push_back(nr);
  b.insert(b.end(), body.begin(), body.end());
}

// A compiled-unit header with the given flags and version text.
Bytes header_bytes(uint32_t flags = uflag_little_endian, const char* ver = "209") {
  // Fields not set below stay zero, the data checksum among them; openstream accepts such a header
  // all the same. Exactly three characters of ver are copied, without a terminator, so it must
  // hold at least three.
  tqmuheader h{};
  std::memcpy(h.id, "QMU", 3);
  std::memcpy(h.ver, ver, 3);
  h.flags = flags;
  Bytes b(sizeof(h));
  std::memcpy(b.data(), &h, sizeof(h));
  return b;
}

// A file made of a header and entries, open for reading.
struct Reader {
  // The file is given the address of stream, so stream is declared first: it is built before the
  // file and destroyed after it.
  explicit Reader(Bytes bytes) : stream(std::move(bytes)), file("test.qmu") { opened = file.openstream(&stream); }
  MemoryStream stream;
  tqmufile file;
  bool opened = false;
};

// A size of zero is valid. The error comes from reading a byte that isn't there, and it doesn't
// keep readentry from moving on to the end entry.
TEST(EntryFile, EmptyEntryIsAtItsEndAtOnce) {
  Bytes b = header_bytes();
  add_entry(b, mainentryid, 7, {});
  add_entry(b, mainentryid, ibend, {});
  Reader r(b);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.file.readentry(), 7);
  EXPECT_TRUE(r.file.atentryend());
  EXPECT_FALSE(r.file.error);
  EXPECT_EQ(r.file.getbyte(), 0);
  EXPECT_TRUE(r.file.error);
  EXPECT_EQ(r.file.readentry(), ibend);
}

// A value that doesn't fit is refused whole: four bytes are wanted, three are left, so the result
// is 0 and the position stays put, which is why getbyte still finds the 1.
TEST(EntryFile, ReadPastTheEntryConsumesNothing) {
  Bytes b = header_bytes();
  add_entry(b, mainentryid, 3, {1, 2, 3});
  add_entry(b, subentryid, 4, {9});
  Reader r(b);
  EXPECT_EQ(r.file.readentry(), 3);
  EXPECT_EQ(r.file.getlongint(), 0);
  EXPECT_TRUE(r.file.error);
  EXPECT_EQ(r.file.entryleft(), 3);
  EXPECT_EQ(r.file.getbyte(), 1);
  // The next entry is found although two bytes were left unread.
  EXPECT_EQ(r.file.readentry(), 4);
  EXPECT_EQ(r.file.entryheader.id, subentryid);
  EXPECT_EQ(r.file.getbyte(), 9);
}

// The length byte promises ten characters but two follow. Unlike a refused number, this read has
// already moved past its length byte.
TEST(EntryFile, ShortStringLongerThanTheEntry) {
  Bytes b = header_bytes();
  add_entry(b, mainentryid, 5, {10, 'a', 'b'});
  Reader r(b);
  r.file.readentry();
  EXPECT_EQ(r.file.getstring(), "");
  EXPECT_TRUE(r.file.error);
  // The length byte was consumed.
  EXPECT_EQ(r.file.entryleft(), 2);
}

TEST(EntryFile, LongStringLengthIsBoundedByTheEntry) {
  Bytes b = header_bytes();
  // The 32-bit length reads 0x7FFFFFFF with one byte behind it; in the next entry it is
  // 0xFFFFFFFF, which is -1 when taken as signed. Neither may lead to an allocation of that
  // length.
  add_entry(b, mainentryid, 5, {0xFF, 0xFF, 0xFF, 0x7F, 'x'});
  add_entry(b, mainentryid, 6, {0xFF, 0xFF, 0xFF, 0xFF});
  Reader r(b);
  r.file.readentry();
  EXPECT_EQ(r.file.getansistring(), "");
  EXPECT_TRUE(r.file.error);
  // Cleared by hand, since otherwise the flag left by the first string would satisfy the check of
  // the second.
  r.file.error = false;
  r.file.readentry();
  EXPECT_EQ(r.file.getansistring(), "");
  EXPECT_TRUE(r.file.error);
}

TEST(EntryFile, TypedValuesAndPshortstring) {
  Bytes b = header_bytes();
  // Twelve bytes: a word, low byte first (0x1234), a short string with a one-byte length, and a
  // long string with a four-byte length.
  Bytes body = {0x34, 0x12, 2, 'h', 'i', 3, 0, 0, 0, 'a', 'b', 'c'};
  add_entry(b, mainentryid, 1, body);
  Reader r(b);
  r.file.readentry();
  EXPECT_EQ(r.file.getword(), 0x1234);
  auto s = r.file.getpshortstring();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, "hi");
  EXPECT_EQ(r.file.getansistring(), "abc");
  EXPECT_TRUE(r.file.atentryend());
  // With nothing left there is no value at all, which callers can tell from an empty string.
  EXPECT_FALSE(r.file.getpshortstring().has_value());
}

TEST(EntryFile, OtherByteOrderIsSwapped) {
  Bytes b = header_bytes(uflag_big_endian);
  // A 32-bit value, a set byte, a short string, an 8-byte real; the entry
  // size itself is stored big-endian.
  double d = 1.5;
  uint8_t draw[8];
  std::memcpy(draw, &d, 8);
  Bytes body = {0x01, 0x02, 0x03, 0x04, 0x01, 2, 'o', 'k'};
  // The host's bytes are appended last to first, so this layout assumes that the test runs on a
  // little-endian machine.
  for (int i = 7; i >= 0; --i) body.push_back(draw[i]);
  const auto size = static_cast<uint32_t>(body.size());
  // Highest byte first: the body has 4 + 1 + 3 + 8 = 16 bytes, giving 0, 0, 0, 16.
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
  b.push_back(mainentryid);
  b.push_back(8);
  b.insert(b.end(), body.begin(), body.end());
  Reader r(b);
  ASSERT_TRUE(r.opened);
  EXPECT_TRUE(r.file.swapbytes);
  EXPECT_EQ(r.file.readentry(), 8);
  EXPECT_EQ(r.file.getlongint(), 0x01020304);
  uint8_t set;
  r.file.getset(&set, 1);
  // Swapping a set reverses the bits within the byte, so 0x01 comes back as 0x80.
  EXPECT_EQ(set, 0x80);
  EXPECT_EQ(r.file.getstring(), "ok");
  EXPECT_EQ(r.file.getreal(), 1.5);
  EXPECT_FALSE(r.file.error);
}

TEST(EntryFile, LittleEndianFlagReadsWithoutSwapping) {
  Reader r(header_bytes(uflag_little_endian));
  ASSERT_TRUE(r.opened);
  EXPECT_FALSE(r.file.swapbytes);
}

TEST(EntryFile, RealSizes) {
  Bytes b = header_bytes();
  float f = 2.25f;
  Bytes body(4);
  std::memcpy(body.data(), &f, 4);
  add_entry(b, mainentryid, 1, body);
  Reader r(b);
  r.file.readentry();
  // Ten bytes are asked of a four-byte body. Nothing is consumed, so the four-byte read after it
  // still gets the value; 2.25 is exact in a float and can be compared with ==.
  EXPECT_EQ(r.file.getrealsize(10), 0);
  EXPECT_TRUE(r.file.error);
  EXPECT_EQ(r.file.getrealsize(4), 2.25);
}

TEST(EntryFile, DatabufTakesWhatIsLeftWithoutError) {
  Bytes b = header_bytes();
  add_entry(b, mainentryid, 1, {1, 2, 3});
  Reader r(b);
  r.file.readentry();
  uint8_t buf[8]{};
  // Returns the count it could copy, 3 of the 8 asked for, where the typed reads would fail.
  EXPECT_EQ(r.file.getdatabuf(buf, 8), 3);
  EXPECT_EQ(buf[2], 3);
  EXPECT_FALSE(r.file.error);
}

TEST(EntryFile, ShortHeaderFailsToOpen) {
  Bytes b = header_bytes();
  // Too few bytes for a whole header, so openstream itself reports the failure.
  b.resize(39);
  Reader r(b);
  EXPECT_FALSE(r.opened);
}

// Damaged streams end reading with entry number 0 and the error flag; they
// never make the reader allocate what the file does not hold.
struct DamagedCase {
  const char* what;
  Bytes tail;  // what follows the file header
};

class DamagedStream : public ::testing::TestWithParam<DamagedCase> {};

// The file header is whole, so opening succeeds and the damage shows only at readentry. The entry
// size is left at 0, so later reads see an empty entry rather than a stale or damaged size.
TEST_P(DamagedStream, ReadEntryGivesZeroWithError) {
  Bytes b = header_bytes();
  const Bytes& tail = GetParam().tail;
  b.insert(b.end(), tail.begin(), tail.end());
  Reader r(b);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.file.readentry(), 0) << GetParam().what;
  EXPECT_TRUE(r.file.error);
  EXPECT_EQ(r.file.entryheader.size, 0);
  // Reading on stays orderly.
  EXPECT_EQ(r.file.getlongint(), 0);
  EXPECT_EQ(r.file.readentry(), 0);
}

// The last case is the closest one: size 3 with two body bytes present. Tests are named by index
// because the descriptions contain spaces, which test names can't.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStream,
    ::testing::Values(DamagedCase{"header cut after 3 bytes", {5, 0, 0}},
                      DamagedCase{"unknown entry kind", {0, 0, 0, 0, 3, 1}},
                      DamagedCase{"negative size", {0xFF, 0xFF, 0xFF, 0xFF, 1, 1}},
                      DamagedCase{"size beyond the file", {0x00, 0x00, 0x00, 0x40, 1, 1, 0, 0}},
                      DamagedCase{"size one byte too long", {3, 0, 0, 0, 1, 1, 7, 7}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

// ---------------------------------------------------------------------------
// Writing

// Writes entries with the given numbers and bodies into a memory stream.
Bytes write_entries(const std::vector<std::pair<uint8_t, Bytes>>& entries, tqmufile* out = nullptr) {
  MemoryStream s;
  tqmufile f("w.qmu");
  f.createstream(&s);
  for (const auto& [nr, body] : entries) {
    f.putdata(body.data(), static_cast<int32_t>(body.size()));
    f.writeentry(nr);
  }
  // Must follow the last writeentry, because it also adds the empty end entry.
  f.writeheader();
  f.closefile();
  if (out) {
    out->crc = f.crc;
    out->interface_crc = f.interface_crc;
    out->indirect_crc = f.indirect_crc;
  }
  return s.data;
}

TEST(EntryFile, FileEndsWithAnEmptyEntry255) {
  Bytes data = write_entries({{1, {1, 2}}, {2, {}}, {3, {7}}});
  ASSERT_GE(data.size(), 6u);
  // Four size bytes of zero, the kind and the number 255.
  const Bytes tail(data.end() - 6, data.end());
  EXPECT_EQ(tail, (Bytes{0, 0, 0, 0, mainentryid, ibend}));
  Reader r(data);
  EXPECT_EQ(r.file.readentry(), 1);
  EXPECT_EQ(r.file.readentry(), 2);
  EXPECT_EQ(r.file.readentry(), 3);
  EXPECT_EQ(r.file.readentry(), ibend);
  EXPECT_FALSE(r.file.error);
}

TEST(EntryFile, EntryAcrossTheBufferIsPatchedBySeeking) {
  Bytes big(16000, 0xAB), second(1000, 0xCD);
  // Counting values make a read from a wrong position visible, which a constant fill would hide.
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(i);
  Bytes data = write_entries({{10, big}, {11, second}});
  // The same bytes laid out by hand.
  Bytes expected(data.begin(), data.begin() + sizeof(tqmuheader));
  // The file header was taken from the data itself, so the comparison is about the entries alone.
  add_entry(expected, mainentryid, 10, big);
  add_entry(expected, mainentryid, 11, second);
  add_entry(expected, mainentryid, ibend, {});
  EXPECT_EQ(data, expected);
  Reader r(data);
  EXPECT_EQ(r.file.readentry(), 10);
  // Entry 10 was not read, so this has to step over all its 16000 bytes.
  EXPECT_EQ(r.file.readentry(), 11);
  uint8_t buf[1000];
  r.file.getdata(buf, 1000);
  EXPECT_EQ(std::memcmp(buf, second.data(), 1000), 0);
  EXPECT_FALSE(r.file.error);
}

TEST(EntryFile, SubEntryKindIsWritten) {
  MemoryStream s;
  tqmufile f("w.qmu");
  f.createstream(&s);
  f.putbyte(1);
  f.writeentry(20);
  // Set before the entry's first byte and in force until changed; entry 20 shows that the default
  // is mainentryid.
  f.nextentrykind = subentryid;
  f.putbyte(2);
  f.writeentry(21);
  f.nextentrykind = mainentryid;
  f.writeheader();
  f.closefile();
  Reader r(s.data);
  EXPECT_EQ(r.file.readentry(), 20);
  EXPECT_EQ(r.file.entryheader.id, mainentryid);
  EXPECT_EQ(r.file.readentry(), 21);
  EXPECT_EQ(r.file.entryheader.id, subentryid);
}

TEST(EntryFile, FilesOnDiskRoundTrip) {
  auto dir = testsupport::make_temp_dir("entfile");
  const std::string name = (dir / "u.qmu").string();
  {
    // The writer has no closefile call: leaving this scope has to finish the file before it is
    // opened again below.
    tqmufile f(name);
    ASSERT_TRUE(f.createfile());
    f.putstring("unit");
    f.putint64(-5);
    f.writeentry(ibmodulename);
    f.writeheader();
  }
  tqmufile f(name);
  ASSERT_TRUE(f.openfile());
  EXPECT_TRUE(f.checkqmuid());
  EXPECT_EQ(f.getversion(), CurrentQMUversion);
  EXPECT_EQ(f.readentry(), ibmodulename);
  EXPECT_EQ(f.getstring(), "unit");
  EXPECT_EQ(f.getint64(), -5);
  f.closefile();
  tqmufile missing((dir / "none.qmu").string());
  EXPECT_FALSE(missing.openfile());
}

// ---------------------------------------------------------------------------
// Compiled-unit header and checksums

TEST(QmuFile, NoEntriesGivesSizeSixAndZeroChecksums) {
  MemoryStream s;
  tqmufile f("w.qmu");
  f.createstream(&s);
  f.writeheader();
  // The size excludes the file header: six bytes are just the end entry, which doesn't enter the
  // three checksums either.
  EXPECT_EQ(f.header.size, 6u);
  EXPECT_EQ(f.crc, 0u);
  EXPECT_EQ(f.interface_crc, 0u);
  EXPECT_EQ(f.indirect_crc, 0u);
  f.closefile();
  EXPECT_EQ(s.data.size(), sizeof(tqmuheader) + 6);
  tqmuheader h;
  std::memcpy(&h, s.data.data(), sizeof(h));
  EXPECT_EQ(std::string(h.id, 3), "QMU");
  EXPECT_EQ(std::string(h.ver, 3), "209");
  EXPECT_EQ(h.flags & uflag_little_endian, uflag_little_endian);
}

// The three checksums over a scripted sequence of switched writes.
struct Sums {
  uint32_t full, intf, ind;
};
// Expects a fresh file, with the full and interface switches on and the indirect one off. The full
// switch governs the other two, so byte 4 counts nowhere.
Sums write_switched(tqmufile& f) {
  f.putbyte(1);  // all but indirect
  f.indirect_crc_on = true;
  f.putbyte(2);  // all three
  f.indirect_crc_on = false;
  f.interface_crc_on = false;
  f.putbyte(3);  // full only
  f.interface_crc_on = true;
  f.full_crc_on = false;
  f.indirect_crc_on = true;
  f.putbyte(4);  // none, although the other two switches are on
  f.full_crc_on = true;
  f.indirect_crc_on = false;
  f.writeentry(1);
  return {f.crc, f.interface_crc, f.indirect_crc};
}

TEST(QmuFile, ChecksumSwitchesNest) {
  MemoryStream s;
  tqmufile f("w.qmu");
  f.createstream(&s);
  Sums got = write_switched(f);
  const uint8_t all[] = {1, 2, 3};
  const uint8_t intf[] = {1, 2};
  const uint8_t ind[] = {2};
  // The sums cover the body bytes alone; the entry's size, kind and number add nothing.
  EXPECT_EQ(got.full, updatecrc32(0, all, 3));
  EXPECT_EQ(got.intf, updatecrc32(0, intf, 2));
  EXPECT_EQ(got.ind, updatecrc32(0, ind, 1));
}

TEST(QmuFile, ChecksumOnlyGivesTheSameChecksumsAndWritesNothing) {
  MemoryStream s;
  tqmufile written("w.qmu");
  written.createstream(&s);
  Sums a = write_switched(written);
  tqmufile counted("c.qmu");
  // Set before createfile, which then succeeds without making a file.
  counted.checksum_only = true;
  ASSERT_TRUE(counted.createfile());
  Sums b = write_switched(counted);
  counted.writeheader();
  counted.closefile();
  EXPECT_EQ(a.full, b.full);
  EXPECT_EQ(a.intf, b.intf);
  EXPECT_EQ(a.ind, b.ind);
  EXPECT_FALSE(std::filesystem::exists("c.qmu"));
}

TEST(QmuFile, VersionDigits) {
  // One character that is no digit makes the whole version 0, and leading zeros don't mean octal:
  // "008" is 8.
  const std::pair<const char*, int32_t> cases[] = {{"207", 207}, {"209", 209}, {"2a8", 0}, {"008", 8}};
  for (const auto& [ver, expected] : cases) {
    Reader r(header_bytes(uflag_little_endian, ver));
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.file.getversion(), expected) << ver;
  }
}

// The data checksum: a file as written passes; every single byte changed
// after that, of the header (the checksum's own bytes included) or of the
// entries, is seen; the check leaves the stream where reading goes on.
TEST(QmuFile, DataChecksumSeesEveryChangedByte) {
  MemoryStream s;
  {
    tqmufile f("w.qmu");
    f.createstream(&s);
    f.putstring("unit");
    f.putlongint(12345);
    f.writeentry(ibmodulename);
    // The second entry now counts in none of the three switched checksums, so only the data
    // checksum can notice a change there.
    f.full_crc_on = false;
    f.putstring("outside every other checksum");
    f.writeentry(ibsourcefiles);
    f.writeheader();
    f.closefile();
  }
  const Bytes good = s.data;
  {
    Reader r(good);
    ASSERT_TRUE(r.opened);
    EXPECT_TRUE(r.file.data_checksum_ok());
    EXPECT_EQ(r.file.readentry(), ibmodulename);
    EXPECT_EQ(r.file.getstring(), "unit");
    EXPECT_FALSE(r.file.error);
  }
  for (size_t at = 0; at < good.size(); ++at) {
    Bytes bad = good;
    bad[at] ^= 0x01;
    Reader r(bad);
    // Opening succeeds even with a changed magic or version byte, because openstream leaves
    // judging the contents to separate calls.
    ASSERT_TRUE(r.opened) << at;
    EXPECT_FALSE(r.file.data_checksum_ok()) << "byte " << at;
  }
}

TEST(QmuFile, BadMagicIsSeen) {
  Bytes b = header_bytes();
  b[0] = 'X';
  Reader r(b);
  ASSERT_TRUE(r.opened);
  EXPECT_FALSE(r.file.checkqmuid());
}

}  // namespace
}  // namespace zrk
