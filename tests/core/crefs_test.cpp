/*
 * Checks that copying a TRefLinkedList gives new TrefItem objects with equal positions.
 */
#include "core/crefs.h"

#include <gtest/gtest.h>

using namespace zrk;

TEST(RefLinkedList, CopiesKeepPositionsAndClass) {
  TRefLinkedList src, dst;
  src.concat(new TrefItem({10, 3, 1, 2}));
  src.concat(new TrefItem({20, 7, 0, 0}));
  dst.concatlistcopy(src);
  ASSERT_EQ(dst.count(), 2);
  auto* a = dynamic_cast<TrefItem*>(dst.first());
  auto* b = dynamic_cast<TrefItem*>(dst.last());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A different address shows a real copy, not one item linked into two lists.
  EXPECT_NE(a, src.first());
  EXPECT_EQ(a->refinfo, (tfileposinfo{10, 3, 1, 2}));
  EXPECT_EQ(b->refinfo, (tfileposinfo{20, 7, 0, 0}));
  TrefItem* c = b->getcopy();
  EXPECT_EQ(c->refinfo, b->refinfo);
  // This copy was put in no list, so the test frees it.
  delete c;
}
