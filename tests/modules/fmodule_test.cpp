/*
 * Checks that a link container returns its items in order with their masks, matches names by exact
 * case, and gives them up as they are fetched.
 */
#include "modules/fmodule.h"

#include <gtest/gtest.h>

namespace zrk {
namespace {

TEST(LinkContainer, KeepsOrderAndMasks) {
  tlinkcontainer l;
  l.add("a.o", lm_always);
  l.add("b.a", lm_static);
  EXPECT_TRUE(l.find("b.a"));
  EXPECT_FALSE(l.find("B.a"));
  uint32_t mask = 0;
  EXPECT_EQ(l.get(mask), "a.o");
  EXPECT_EQ(mask, lm_always);
  EXPECT_EQ(l.get(mask), "b.a");
  EXPECT_EQ(mask, lm_static);
  EXPECT_EQ(l.get(mask), "");
  EXPECT_EQ(mask, 0u);
}

TEST(LinkContainer, GetUseMaskDropsUnwantedItems) {
  tlinkcontainer l;
  l.add("shared", lm_shared);
  l.add("static", lm_static);
  l.add("smart", lm_smart);
  // Drops "shared", returns and removes "static", and stops there, leaving "smart" for the next
  // call.
  EXPECT_EQ(l.getusemask(lm_static | lm_smart), "static");
  EXPECT_EQ(l.count(), 1);
  EXPECT_EQ(l.getusemask(lm_lto), "");
  EXPECT_TRUE(l.empty());
}

}  // namespace
}  // namespace zrk
