// How many copies of a loop body unrolling may make, by the body's
// weighted size.
#include "optimize/optloop.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace zrk;

namespace {

TEST(UnrollLimitTest, CopiesByWeightedBodySize) {
  // (weighted size, copies): below 15 the budget is 90, from 15 on 30;
  // halves round to even (22.5 -> 22, 7.5 -> 8, 1.5 -> 2).
  const std::vector<std::pair<uint32_t, uint32_t>> table = {
      {0, 90}, {1, 90}, {2, 45}, {3, 30}, {4, 22},  {5, 18},  {6, 15},  {7, 13},  {8, 11},  {9, 10},
      {10, 9}, {11, 8}, {12, 8}, {13, 7}, {14, 6},  {15, 2},  {20, 2},  {21, 1},  {40, 1},  {1000, 1}};
  for (const auto& [w, u] : table) EXPECT_EQ(unroll_limit(w), u) << "weighted size " << w;
}

}  // namespace
