#include "core/lebytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zrk;

namespace {

TEST(LeBytes, ValuesGoLowByteFirstAndComeBack) {
  uint8_t b[8];
  put_le64(b, 0x0102030405060708ull);
  const uint8_t want[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(b, want, 8), 0);
  EXPECT_EQ(get_le64(b), 0x0102030405060708ull);
  EXPECT_EQ(get_le32(b), 0x05060708u);
  EXPECT_EQ(get_le16(b + 6), 0x0102u);
  // All bits of every byte, and the signed forms.
  put_le32(b, 0xFFFFFFFEu);
  EXPECT_EQ(get_le32(b), 0xFFFFFFFEu);
  EXPECT_EQ(get_le<int32_t>(b), -2);
  put_le<int16_t>(b, -32768);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(get_le<int16_t>(b), -32768);
}

TEST(LeBytes, AppendingGrowsStringsAndVectors) {
  std::string s = "x";
  append_le16(s, 0xBEEF);
  append_le32(s, 1);
  append_le64(s, 0x8000000000000000ull);
  ASSERT_EQ(s.size(), 1u + 2 + 4 + 8);
  EXPECT_EQ(static_cast<uint8_t>(s[1]), 0xEF);
  EXPECT_EQ(static_cast<uint8_t>(s[2]), 0xBE);
  EXPECT_EQ(get_le32(s.data() + 3), 1u);
  EXPECT_EQ(get_le64(s.data() + 7), 0x8000000000000000ull);
  std::vector<uint8_t> v;
  append_le32(v, 0x11223344);
  EXPECT_EQ(v, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

// A record of fields has the file's layout: no padding between an odd
// number of bytes and a wider field, zeroed by {}, each field its bytes.
struct trecord {
  uint8_t kind;
  tle16 half;
  tle64 wide;
  tle32 word;
};
static_assert(sizeof(trecord) == 15);

TEST(LeBytes, RecordFieldsAreTheirBytes) {
  trecord r{};
  const uint8_t zero[sizeof r] = {};
  EXPECT_EQ(std::memcmp(&r, zero, sizeof r), 0);
  r.kind = 7;
  r.half = 0x0102;
  r.wide = 0x1122334455667788ull;
  r.word = 0xA0B0C0D0u;
  const uint8_t want[sizeof r] = {7, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                  0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(&r, want, sizeof r), 0);
  trecord back;
  std::memcpy(&back, want, sizeof back);
  EXPECT_EQ(back.half, 0x0102u);
  EXPECT_EQ(back.wide, 0x1122334455667788ull);
  EXPECT_EQ(back.word, 0xA0B0C0D0u);
  // A field patched in place changes its bytes only.
  back.half = 0xFFFF;
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&back)[0], 7);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&back)[3], 0x88);
}

}  // namespace
