// div and mod of negatives, by constants (powers of two, 1, -1, others)
// and by zero, shifts, negation and not, run under qemu.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

// Compiles arithmetic on register parameters and constants, runs it and compares it with the same
// arithmetic done in C++ or with values written out. The tests for registers, constants and shifts
// queue many calls, each stored with its expected value, and compare after a single run. The tests
// for zero divisors and overflow instead expect a run-time error to end the program: the order of
// their calls matters, because only those before the failing one leave results.
class MathRun : public NodegenRunTest {};

// Pascal div truncates towards zero and mod takes the dividend's sign, as
// C++ does.
TEST_F(MathRun, DivAndModOfNegativesByRegisters) {
  const std::string sdiv64 = add_expression(moddiv(divn, load(reg_param(0, s64)), load(reg_param(1, s64))));
  const std::string smod64 = add_expression(moddiv(modn, load(reg_param(0, s64)), load(reg_param(1, s64))));
  const std::string sdiv32 = add_expression(moddiv(divn, load(reg_param(0, s32)), load(reg_param(1, s32))));
  const std::string smod32 = add_expression(moddiv(modn, load(reg_param(0, s32)), load(reg_param(1, s32))));
  const std::string udiv64 = add_expression(moddiv(divn, load(reg_param(0, u64)), load(reg_param(1, u64))));
  const std::string umod64 = add_expression(moddiv(modn, load(reg_param(0, u64)), load(reg_param(1, u64))));
  // INT64_MIN with -1 is left out because the expected values are computed with C++ division,
  // where that quotient is undefined. INT64_MAX with -1 is the nearest pair that is still defined.
  const std::vector<std::pair<int64_t, int64_t>> pairs = {
      {7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {0, 5}, {INT64_MIN, 3}, {INT64_MAX, -1}, {-1, INT64_MIN}, {100, 7}};
  struct texpect {
    size_t call;
    uint64_t value;
  };
  std::vector<texpect> expect;
  for (auto [a, b] : pairs) {
    expect.push_back({call(sdiv64, {uint64_t(a), uint64_t(b)}), uint64_t(a / b)});
    expect.push_back({call(smod64, {uint64_t(a), uint64_t(b)}), uint64_t(a % b)});
    // The 32-bit operands are the low halves of the pair: INT64_MAX becomes -1 and INT64_MIN as
    // dividend becomes 0. As a divisor INT64_MIN would also become 0, so INT32_MIN takes its
    // place.
    const auto a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b == INT64_MIN ? INT32_MIN : b);
    // Keeps the C++ division below defined for any pair added to the list: a divisor whose low
    // half is 0, or INT32_MIN with -1, gets no 32-bit case.
    if (b32 != 0 && !(a32 == INT32_MIN && b32 == -1)) {
      expect.push_back(
          {call(sdiv32, {uint64_t(int64_t(a32)), uint64_t(int64_t(b32))}), uint64_t(int64_t(a32 / b32))});
      expect.push_back(
          {call(smod32, {uint64_t(int64_t(a32)), uint64_t(int64_t(b32))}), uint64_t(int64_t(a32 % b32))});
    }
    // The same bits are read as unsigned here, so -7 stands for 2^64 - 7 and the quotients differ
    // from the signed ones.
    expect.push_back({call(udiv64, {uint64_t(a), uint64_t(b)}), uint64_t(a) / uint64_t(b)});
    expect.push_back({call(umod64, {uint64_t(a), uint64_t(b)}), uint64_t(a) % uint64_t(b)});
  }
  run("divmod");
  for (size_t i = 0; i < expect.size(); ++i)
    EXPECT_EQ(result(expect[i].call), expect[i].value) << "case " << i;
}

// Constant divisors take shifts (with the rounding of negative dividends),
// moves, neg and the divide instruction without a zero test.
TEST_F(MathRun, DivAndModByConstants) {
  struct tform {
    tnodetype kind;
    int64_t divisor;
    bool sign;
  };
  // The last form reads INT64_MIN as unsigned, which makes the divisor 2^63, a power of two that
  // has no positive signed form.
  const std::vector<tform> forms = {{divn, 8, true},  {divn, 2, true},  {modn, 8, true},
                                    {divn, 7, true},  {modn, 7, true},  {divn, 1, true},
                                    {divn, -1, true}, {modn, -1, true}, {divn, 8, false},
                                    {modn, 8, false}, {divn, 7, false}, {divn, INT64_MIN, false}};
  // Values on both sides of 8 show the rounding: -7 div 8 is 0 and -9 div 8 is -1, where a plain
  // arithmetic shift would give -1 and -2. The list stops at INT64_MIN + 1 because INT64_MIN
  // divided by -1 is undefined in the C++ that computes the expected value.
  const std::vector<int64_t> dividends = {0,  1,       -1,       7,         -7,           8, -8, 9,
                                          -9, 1000001, -1000001, INT64_MAX, INT64_MIN + 1};
  std::vector<texpected> expect;
  for (const tform& f : forms) {
    tdef* t = f.sign ? static_cast<tdef*>(s64) : u64;
    tnodeptr c = f.sign ? ordconst(f.divisor, t) : uordconst(static_cast<uint64_t>(f.divisor), t);
    const std::string r = add_expression(moddiv(f.kind, load(reg_param(0, t)), std::move(c)));
    for (int64_t x : dividends) {
      uint64_t v;
      if (f.sign)
        v = uint64_t(f.kind == divn ? x / f.divisor : x % f.divisor);
      else
        v = f.kind == divn ? uint64_t(x) / uint64_t(f.divisor) : uint64_t(x) % uint64_t(f.divisor);
      // The label names operator, divisor and dividend, with a u after an unsigned divisor, so
      // that a failing case can be told from the others built by these loops.
      expect.push_back({call(r, {uint64_t(x)}), v,
                        std::string(nodetype2str[f.kind]) + " " + std::to_string(f.divisor) +
                            (f.sign ? "" : "u") + ", x=" + std::to_string(x)});
    }
  }
  run("divconst");
  expect_results(expect);
}

// A zero divisor ends the program through ZRK_DIVBYZERO, for div and mod,
// at 64 and 32 bits; the calls before it return.
TEST_F(MathRun, DivisionByZeroCallsTheRunTimeError) {
  struct tcase {
    tnodetype kind;
    tdef* type;
  };
  for (const tcase& c : {tcase{divn, s64}, tcase{modn, s64}, tcase{divn, u32}, tcase{modn, s32}}) {
    const std::string r =
        add_expression(moddiv(c.kind, load(reg_param(0, c.type)), load(reg_param(1, c.type))));
    // Each routine gets a good call, a zero divisor and another good call. The very first call, 10
    // div 3, gives the single result 3; the second one already ends the program.
    call(r, {10, 3});
    call(r, {10, 0});
    call(r, {10, 5});
  }
  // The program ends at the first zero divisor: only the call before it returns.
  run("divzero", 200);
  ASSERT_EQ(results_count(), 1u);
  EXPECT_EQ(result(0), 3u);
}

// With {$Q+} the lowest value divided by -1 and the negation of the
// lowest value call ZRK_OVERFLOW; neighbours do not.
TEST_F(MathRun, OverflowChecksOfDivisionAndNegation) {
  tnodeptr d = moddiv(divn, load(reg_param(0, s64)), load(reg_param(1, s64)));
  // The check is switched on for this one node and must be set before add_expression takes the
  // tree.
  d->localswitches.include(ls_check_overflow);
  const std::string div = add_expression(std::move(d));
  tnodeptr n = negate(load(reg_param(0, s32)));
  n->localswitches.include(ls_check_overflow);
  const std::string neg = add_expression(std::move(n));
  // The lowest value divided by 2 and its neighbour divided by -1 both have a quotient that fits,
  // so neither may trip the check.
  call(div, {uint64_t(INT64_MIN), 2});
  call(div, {uint64_t(INT64_MIN + 1), uint64_t(-1)});
  call(neg, {uint64_t(int64_t(INT32_MIN + 1))});
  // This call has to stay last: 2147483648 does not fit 32 bits, so it ends the program after
  // three results.
  call(neg, {uint64_t(int64_t(INT32_MIN))});
  run("overflow", 215);
  ASSERT_EQ(results_count(), 3u);
  EXPECT_EQ(result(0), uint64_t(INT64_MIN / 2));
  EXPECT_EQ(result(1), uint64_t(INT64_MAX));
  EXPECT_EQ(result(2), uint64_t(int64_t(INT32_MAX)));
}

TEST_F(MathRun, ShiftsNegationAndNot) {
  std::vector<texpected> expect;
  const std::string shl32 = add_expression(shift(shln, load(reg_param(0, s32)), load(reg_param(1, s32))));
  const std::string shr32 = add_expression(shift(shrn, load(reg_param(0, s32)), load(reg_param(1, s32))));
  const std::string shr64 = add_expression(shift(shrn, load(reg_param(0, s64)), load(reg_param(1, s64))));
  const std::string shl8 = add_expression(shift(shln, load(reg_param(0, u8)), ordconst(3, u8)));
  // A 32-bit shift uses the count modulo 32, so 40 shifts by 8 and 1 becomes 0x100. The 64-bit
  // routine below uses the full 40.
  const std::string shl32c = add_expression(shift(shln, load(reg_param(0, u32)), ordconst(40, u32)));
  const std::string shl64c = add_expression(shift(shln, load(reg_param(0, u64)), ordconst(40, u64)));
  const std::string neg16 = add_expression(negate(load(reg_param(0, s16))));
  const std::string neg64 = add_expression(negate(load(reg_param(0, s64))));
  const std::string not8 = add_expression(notop(load(reg_param(0, u8))));
  const std::string not64 = add_expression(notop(load(reg_param(0, s64))));
  // The operand is a comparison instead of a loaded value; the result must still be exactly 0 or
  // 1.
  const std::string notlt =
      add_expression(notop(binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64)))));
  const std::string notbool = add_expression(notop(load(reg_param(0, boolean))));
  expect.push_back({call(shl32, {1, 31}), uint64_t(int64_t(INT32_MIN)), "1 shl 31 (s32)"});
  // A signed shr shifts in zero bits.
  expect.push_back({call(shr32, {uint64_t(-16), 2}), 0x3FFFFFFCu, "-16 shr 2 (s32)"});
  // The top four bits of -16 are ones and land at the bottom as 0xF; a shift that copied the sign
  // would give -1.
  expect.push_back({call(shr64, {uint64_t(-16), 60}), 0xFu, "-16 shr 60 (s64)"});
  // 0x3F shl 3 is 0x1F8, and the result must be cut to the byte 0xF8.
  expect.push_back({call(shl8, {0x3F}), 0xF8u, "$3F shl 3 (u8)"});
  expect.push_back({call(shl32c, {1}), 0x100u, "1 shl 40 (u32): 40 and 31"});
  expect.push_back({call(shl64c, {1}), uint64_t{1} << 40, "1 shl 40 (u64)"});
  // 32768 does not fit 16 bits, so the negation wraps back to -32768 and returns with its sign
  // extended.
  expect.push_back({call(neg16, {uint64_t(int64_t(-32768))}), uint64_t(int64_t(-32768)), "-(-32768) (s16)"});
  expect.push_back({call(neg16, {5}), uint64_t(-5), "-5 (s16)"});
  expect.push_back({call(neg64, {uint64_t(INT64_MIN)}), uint64_t(INT64_MIN), "-low(int64)"});
  // The complement stays within the byte: the bits above it must be zero, not ones.
  expect.push_back({call(not8, {0x0F}), 0xF0u, "not $0F (u8)"});
  expect.push_back({call(not64, {0}), uint64_t(-1), "not 0 (s64)"});
  expect.push_back({call(notlt, {1, 2}), 0, "not (1 < 2)"});
  expect.push_back({call(notlt, {2, 1}), 1, "not (2 < 1)"});
  // Not on a boolean swaps 0 and 1; inverting all the bits, as for integers, would turn 1 into a
  // nonzero value.
  expect.push_back({call(notbool, {0}), 1, "not false"});
  expect.push_back({call(notbool, {1}), 0, "not true"});
  run("shifts");
  expect_results(expect);
}

}  // namespace
}  // namespace zrk::ngtest
