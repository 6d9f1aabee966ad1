// Type conversions run under qemu: integers widened and narrowed between
// every width (sign and zero extension, truncation), integers to booleans
// and back, Pascal and C-style booleans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

// Builds small routines that convert their parameters, then checks what they return. The ConvRun
// tests generate the routines with add_expression, queue calls with call, run everything once and
// only then read each result by the index that call gave back. RangeRun does the same with range
// checks switched on; there the first bad value ends the program, so the count of results shows
// where it stopped. ConvTest runs no program and looks only at the location and the internal
// errors that secondpass leaves behind.
class ConvRun : public NodegenRunTest {};

TEST_F(ConvRun, IntegersBetweenWidths) {
  struct tcase {
    tdef *from, *to;
    uint64_t in, out;
    const char* what;
  };
  // Inputs and outputs are 64-bit images, so the extension above the target width is compared too.
  // For s64 to s8, 0x1FF keeps its low byte 0xFF, which is -1 and comes back as 64 one bits; the
  // same input to u8 comes back as 0xFF.
  const std::vector<tcase> cases = {
      {s8, s64, uint64_t(-3), uint64_t(-3), "s8 -> s64"},
      {u8, s64, 0xFD, 0xFD, "u8 -> s64"},
      {s16, u32, uint64_t(-2), 0xFFFFFFFEu, "s16 -> u32"},
      {s32, s64, uint64_t(int64_t(INT32_MIN)), uint64_t(int64_t(INT32_MIN)), "s32 -> s64"},
      {u32, s64, 0xFFFFFFFFu, 0xFFFFFFFFu, "u32 -> s64"},
      {s64, s8, 0x1FF, uint64_t(-1), "s64 -> s8"},
      {s64, u8, 0x1FF, 0xFF, "s64 -> u8"},
      {s64, s16, 0x18000, uint64_t(int64_t(-32768)), "s64 -> s16"},
      {u64, s32, 0x180000000ull, uint64_t(int64_t(INT32_MIN)), "u64 -> s32"},
      {s32, u32, uint64_t(int64_t(-1)), 0xFFFFFFFFu, "s32 -> u32"},
      {u16, s16, 0xFFFF, uint64_t(-1), "u16 -> s16"},
  };
  std::vector<size_t> calls;
  for (const tcase& c : cases) {
    const std::string r = add_expression(conv(load(reg_param(0, c.from)), c.to, tc_int_2_int));
    calls.push_back(call(r, {c.in}));
  }
  run("intconv");
  for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(result(calls[k]), cases[k].out) << cases[k].what;
}

TEST_F(ConvRun, IntegersAndBooleans) {
  // True in this boolean is all ones, not 1: the call with -7 below expects uint64_t(-1), while
  // the same conversion to the Pascal boolean yields 1.
  torddef* cbool = corddef.create(bool32bit, -1, 0, true);
  const std::string tobool = add_expression(conv(load(reg_param(0, s64)), boolean, tc_int_2_bool));
  const std::string tocbool = add_expression(conv(load(reg_param(0, s16)), cbool, tc_int_2_bool));
  const std::string cmpbool = add_expression(
      conv(binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64))), boolean, tc_bool_2_bool));
  const std::string boolint = add_expression(conv(load(reg_param(0, boolean)), s64, tc_bool_2_int));
  const std::string cmpint =
      add_expression(conv(binop(gtn, load(reg_param(0, s64)), load(reg_param(1, s64))), s32, tc_bool_2_int));
  std::vector<std::pair<size_t, uint64_t>> expect;
  expect.push_back({call(tobool, {0}), 0});
  // Bit 40 is the only one set, so a test of just the low 32 bits would take this value for zero
  // and return false.
  expect.push_back({call(tobool, {uint64_t(1) << 40}), 1});
  expect.push_back({call(tocbool, {uint64_t(-7)}), uint64_t(-1)});
  expect.push_back({call(tocbool, {0}), 0});
  expect.push_back({call(cmpbool, {1, 2}), 1});
  expect.push_back({call(cmpbool, {2, 1}), 0});
  expect.push_back({call(boolint, {1}), 1});
  expect.push_back({call(cmpint, {3, 2}), 1});
  expect.push_back({call(cmpint, {2, 3}), 0});
  run("boolconv");
  for (size_t k = 0; k < expect.size(); ++k) EXPECT_EQ(result(expect[k].first), expect[k].second) << k;
}

}  // namespace
}  // namespace zrk::ngtest

namespace zrk::ngtest {
namespace {

// With {$R+} a value outside the target's range calls zrk_rangeerror (a
// stand-in that ends the program with status 201); values inside pass.
class RangeRun : public NodegenRunTest {
 protected:
  void SetUp() override {
    NodegenRunTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this test the code
    // below would still run on a fixture that is not set up.
    if (IsSkipped()) return;
    add_exiting_system_routine("$zrk_rangeerror", "ng_rangeerror", 201);
  }
  tnodeptr checked(tnodeptr n) {
    n->localswitches.include(ls_check_range);
    return n;
  }
};

TEST_F(RangeRun, ConversionOutOfRange) {
  const std::string s8r = add_expression(checked(conv(load(reg_param(0, s64)), s8, tc_int_2_int)));
  const std::string u8r = add_expression(checked(conv(load(reg_param(0, s32)), u8, tc_int_2_int)));
  const std::string u64r = add_expression(checked(conv(load(reg_param(0, s64)), u64, tc_int_2_int)));
  // An explicit cast is not checked.
  const std::string cast = add_expression(checked(conv(load(reg_param(0, s64)), s8, tc_int_2_int, true)));
  call(s8r, {127});
  call(s8r, {uint64_t(-128)});
  call(u8r, {255});
  call(u8r, {0});
  call(u64r, {uint64_t(INT64_MAX)});
  call(cast, {300});
  // -1 does not fit u8 and ends the program here. The six calls before it have returned; the s8r
  // call after it must leave no result.
  call(u8r, {uint64_t(int64_t(-1))});
  call(s8r, {0});
  run("range", 201);
  ASSERT_EQ(results_count(), 6u);
  EXPECT_EQ(result(1), uint64_t(-128));
  // 300 is 0x12C; its low byte 0x2C gives 44, which the cast returns although the range-check
  // switch is set on its node.
  EXPECT_EQ(result(5), uint64_t(int64_t(int8_t(300 & 0xFF))));
}

TEST_F(RangeRun, IndexOutOfRange) {
  tlocalvarsym* a = stack_local(0, array(s32, 1, 4));
  auto v = cvecnode.create(load(a), load(reg_param(0, s64)));
  v->resultdef = s32;
  const std::string r = add_expression(checked(std::move(v)));
  call(r, {1});
  call(r, {4});
  // Index 5 is the first one past the bounds 1..4, so the two calls at the bounds return and the
  // last call is never reached.
  call(r, {5});
  call(r, {2});
  run("index", 201);
  EXPECT_EQ(results_count(), 2u);
}

}  // namespace
}  // namespace zrk::ngtest

namespace zrk::ngtest {
namespace {

class ConvTest : public NodegenTest {};

// A conversion kind that changes the value but has no code yet stops with
// an internal error; the kinds that keep the representation are
// reinterpreted.
TEST_F(ConvTest, KindWithoutCodeIsAnInternalErrorNotAReinterpretation) {
  for (tconverttype kind : {tc_cstring_2_int}) {
    SCOPED_TRACE(converttype2str[kind]);
    tnodeptr n = conv(load(reg_param(0, s64)), s64, kind);
    expect_internalerror(2026122954, [&] { secondpass(n.get()); });
  }
  // Empties the error list so that the final comparison sees only what the tc_equal conversion
  // reports.
  cgtest::internal_errors.clear();
  tnodeptr same = conv(load(reg_param(0, s64)), u64, tc_equal);
  secondpass(same.get());
  EXPECT_EQ(same->location.loc, LOC_CREGISTER);
  EXPECT_EQ(cgtest::internal_errors, std::vector<int64_t>{});
}

}  // namespace
}  // namespace zrk::ngtest
