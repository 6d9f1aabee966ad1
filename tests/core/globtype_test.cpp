/*
 * Tests the program argument list, the guard that turns runaway recursion into an exception, and
 * small sets stored as bits.
 */
#include "core/globtype.h"

#include <gtest/gtest.h>

using namespace zrk;

TEST(ProgramArguments, IndexesOutsideTheListGiveEmptyText) {
  char a0[] = "zrk", a1[] = "-iV";
  char* argv[] = {a0, a1};
  set_program_arguments(2, argv);
  EXPECT_EQ(paramcount(), 1);
  EXPECT_EQ(paramstr(0), "zrk");
  EXPECT_EQ(paramstr(1), "-iV");
  EXPECT_EQ(paramstr(2), "");
  EXPECT_EQ(paramstr(-1), "");
}

namespace {
// Recurses until the guard fires; the depth bound only silences the
// compiler's infinite-recursion warning.
int recurse(long depth) {
  check_stack();
  // The volatile buffer and the addition after the call keep a real frame on each level, so the
  // recursion cannot be turned into a loop that never reaches the guard.
  volatile char pad[256];
  pad[0] = static_cast<char>(depth);
  if (depth > (1L << 40)) return 0;
  return recurse(depth + 1) + pad[0];
}
}  // namespace

TEST(StackGuard, UnboundedRecursionRaisesStackOverflow) {
  init_stack_guard();
  EXPECT_THROW(recurse(0), EStackOverflow);
}

namespace {
enum class tcolour : uint8_t { red = 0, green = 9, blue = 47 };
}

TEST(SmallSet, ElementsMapToBitsAndBytes) {
  tset<tcolour, 6> s{tcolour::green, tcolour::blue};
  EXPECT_TRUE(s.contains(tcolour::green));
  EXPECT_FALSE(s.contains(tcolour::red));
  // Element 9 is bit 9 - 8 = 1 of byte 1, hence 0x02; element 47 is bit 47 - 40 = 7 of byte 5,
  // hence 0x80.
  EXPECT_EQ(s.byte(1), 0x02);
  EXPECT_EQ(s.byte(5), 0x80);
  s.exclude(tcolour::green);
  EXPECT_EQ(s, (tset<tcolour, 6>{tcolour::blue}));
  EXPECT_EQ((s + tset<tcolour, 6>{tcolour::red}).bits(), (uint64_t{1} << 47) | 1u);
  // Bits beyond the stored size are dropped.
  EXPECT_EQ((tset<tcolour, 1>::from_bits(0x1FF).bits()), 0xFFu);
}
