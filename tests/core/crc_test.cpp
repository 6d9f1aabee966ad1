/*
 * Checks updatecrc32 against known CRC-32 values and against a slow bitwise form, with the data
 * given whole and in two pieces.
 */
#include "core/crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace zrk;

namespace {
// Bit-at-a-time form of the same CRC: inverted, reflected, polynomial EDB88320.
uint32_t bitwisecrc(uint32_t crc, const std::string& s) {
  // Inverting here and again on return lets a finished CRC serve as the next start value, since
  // the two inversions cancel between pieces.
  uint32_t c = ~crc;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
  }
  return ~c;
}
}  // namespace

TEST(Crc32, StandardCheckValues) {
  EXPECT_EQ(updatecrc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(updatecrc32(0, ""), 0u);
  EXPECT_EQ(updatecrc32(0x12345678, ""), 0x12345678u);
  EXPECT_EQ(updatecrc32(0, "a"), 0xE8B7BE43u);
  EXPECT_EQ(updatecrc32(0, "abc"), 0x352441C2u);
  EXPECT_EQ(updatecrc32(0, std::string(1, '\0')), 0xD202EF8Du);
  EXPECT_EQ(updatecrc32(0, "The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, PiecesChainAndMatchTheBitwiseForm) {
  // The fixed seed makes the bytes, and so a failure, repeatable.
  std::mt19937 rng(12345);
  for (int len : {1, 2, 7, 64, 1000}) {
    std::string s(static_cast<size_t>(len), '\0');
    for (char& c : s) c = static_cast<char>(rng());
    const uint32_t whole = updatecrc32(0, s);
    EXPECT_EQ(whole, bitwisecrc(0, s)) << len;
    EXPECT_EQ(updatecrc32(0x89ABCDEF, s), bitwisecrc(0x89ABCDEF, s)) << len;
    // For length 7 the step is 2 and the cuts are 0, 2, 4 and 6; cut 0 also chains an empty first
    // piece.
    for (size_t cut = 0; cut <= s.size(); cut += 1 + s.size() / 5)
      EXPECT_EQ(updatecrc32(updatecrc32(0, s.data(), cut), s.data() + cut, s.size() - cut), whole) << len;
  }
}
