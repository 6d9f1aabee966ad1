// What the AArch64 low-level generator emits computes the right values:
// routines made of its operations run under qemu-aarch64 and their results
// are compared with the value model of the size classes (cgvalues.h).
// Every routine also goes through the generator's entry and exit code, and
// the program checks that the callee-saved registers and sp survive.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cgvalues.h"
#include "codegen/paramgr.h"
#include "typerules/defutil.h"
#include "runfixture.h"

namespace zrk {
namespace {

using namespace cgtest;

constexpr TCgSize int_sizes[] = {OS_8, OS_S8, OS_16, OS_S16, OS_32, OS_S32, OS_64, OS_S64};

// The tests pass both sides of a comparison through this, so that a mismatch is printed as bit
// patterns.
std::string hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// ---------------------------------------------------------------------------
// Constants

class RunConstants : public RunTest {};

TEST_F(RunConstants, EveryShapeOfConstantArrivesWhole) {
  std::vector<uint64_t> values = {0,
                                  1,
                                  0x1234,
                                  0xFFFF,
                                  0x10000,
                                  ~uint64_t{0},
                                  static_cast<uint64_t>(-0x10000),
                                  static_cast<uint64_t>(-0x10001),
                                  0xFFFFFFFF,
                                  0xFFFF0000,
                                  0x12345678,
                                  0x00FF00FF00FF00FF,
                                  0x1234FFFFFFFFFFFF,
                                  static_cast<uint64_t>(-0x12345),
                                  0x0000555555555555,
                                  0x8000000000000000,
                                  0x7FFFFFFFFFFFFFFF,
                                  0xFFFFFFFF00000000,
                                  0x123456789ABCDEF0,
                                  0xFFFF0000FFFF0000,
                                  0xFFFF0000FFFFFFFF,
                                  0xFFFF00000000FFFF,
                                  0xFFFFFFFFFFFE0000,
                                  0x0001000000000000,
                                  0x0000000100000000,
                                  0x00000000FFFF0001,
                                  0xAAAAAAAA55555555};
  // Every halfword pattern of zero, all ones and an odd value.
  const uint64_t halfwords[] = {0, 0xFFFF, 0x8001};
  // Gives 3^4 = 81 values, with a as the lowest halfword: a = 0x8001, b = 0xFFFF, c = d = 0 makes
  // 0xFFFF8001. Such patterns differ in how many halfwords a movz/movk or movn sequence has to
  // write.
  for (uint64_t a : halfwords)
    for (uint64_t b : halfwords)
      for (uint64_t c : halfwords)
        for (uint64_t d : halfwords) values.push_back(a | b << 16 | c << 32 | d << 48);
  // The seed is fixed and the C++ standard defines this engine's sequence, so each run tests the
  // same 64 values.
  std::mt19937_64 random(20260101);
  for (int i = 0; i < 64; ++i) values.push_back(random());
  // All tests of this kind have two phases: call() registers a routine with its arguments and
  // returns an index, and result(index) may be read only after run(). One run thus covers all
  // values.
  std::vector<size_t> calls;
  for (uint64_t v : values)
    calls.push_back(call(add_routine(0, [&] { cg->a_load_const_reg(list, OS_64, static_cast<int64_t>(v), NR_X0); })));
  run("const64");
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(hex(result(calls[i])), hex(values[i]));
}

TEST_F(RunConstants, NarrowConstantsTakeTheFormOfTheirSize) {
  struct Case {
    TCgSize size;
    int64_t value;
  };
  // Some values do not fit their size, such as 0x1FF for OS_8 or 0x123456789 for OS_32. The
  // expected result is what in_register makes of the value for that size.
  const Case cases[] = {{OS_32, 0x12345678},  {OS_32, 0xFFFFFFFF}, {OS_32, -1},         {OS_32, 0x80000000},
                        {OS_S32, INT32_MIN},  {OS_S32, -0x12345},  {OS_S32, 0x7FFF0000}, {OS_32, 0x123456789},
                        {OS_8, 255},          {OS_8, -1},          {OS_8, 0x1FF},        {OS_S8, -1},
                        {OS_S8, 200},         {OS_16, -2},         {OS_S16, -32768},     {OS_S16, 0xFFFF},
                        {OS_32, 0xFFFE0001},  {OS_S32, 0x00010001}};
  std::vector<size_t> calls;
  for (const Case& c : cases)
    calls.push_back(call(add_routine(0, [&] { cg->a_load_const_reg(list, c.size, c.value, intreg(0, c.size)); })));
  run("const32");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(hex(result(calls[i])), hex(in_register(cases[i].size, static_cast<uint64_t>(cases[i].value))))
        << tcgsize2str(cases[i].size) << " " << cases[i].value;
}

// ---------------------------------------------------------------------------
// Arithmetic and logic

// The value model of an operation of a size on values of that size.
uint64_t model_op(topcg op, TCgSize size, uint64_t a, uint64_t b) {
  const int n = size_bits(size);
  // Sizes up to 32 bits are computed in a 32-bit register, and only the 64-bit sizes use the whole
  // one.
  const int regbits = n > 32 ? 64 : 32;
  const int64_t sa = value_of(size, a), sb = value_of(size, b);
  // The arithmetic is done on unsigned copies, because unsigned overflow wraps in C++ while signed
  // overflow is undefined.
  const uint64_t ua = static_cast<uint64_t>(sa), ub = static_cast<uint64_t>(sb);
  const uint64_t regmask = regbits == 64 ? ~uint64_t{0} : 0xFFFFFFFF;
  // Taken modulo the register width, as the AArch64 shift instructions do. This also keeps the
  // shifts below within what C++ defines.
  const unsigned amount = static_cast<unsigned>(ub % static_cast<uint64_t>(regbits));
  uint64_t r = 0;
  switch (op) {
    case OPCG_ADD: r = ua + ub; break;
    case OPCG_SUB: r = ua - ub; break;
    case OPCG_SMUL:
    // The low 64 bits of a product are the same for signed and unsigned factors, so both share one
    // line.
    case OPCG_UMUL: r = ua * ub; break;
    case OPCG_AND: r = ua & ub; break;
    case OPCG_OR: r = ua | ub; break;
    case OPCG_XOR: r = ua ^ ub; break;
    case OPCG_NEG: r = uint64_t{0} - ua; break;
    case OPCG_NOT: r = ~ua; break;
    // Bits may pass the top of a narrow size here: 0x5A shifted left by 3 is 0x2D0. The
    // in_register call at the end brings the result back to the size.
    case OPCG_SHL: r = (ua & regmask) << amount; break;
    case OPCG_SHR: r = (ua & regmask) >> amount; break;
    case OPCG_SAR:
      // For sizes up to 32 bits, bit 31 of the register counts as the sign, even for an unsigned
      // size: OS_32 0x80000000 shifted by 1 gives 0xC0000000.
      r = regbits == 64 ? static_cast<uint64_t>(sa >> amount)
                        : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ua)) >> amount);
      break;
    case OPCG_UDIV: {
      // The 64-bit case is separate because shifting a 64-bit one by 64 is undefined. The divisor
      // must not be 0 after masking; op_cases leaves such pairs out.
      const uint64_t m = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
      r = (ua & m) / (ub & m);
      break;
    }
    case OPCG_SDIV:
      // Computed as a negation, because INT64_MIN / -1 in the host's own division is undefined.
      if (sb == -1)
        r = uint64_t{0} - ua;  // the lowest value divided by -1 wraps
      else
        r = static_cast<uint64_t>(sa / sb);
      break;
    case OPCG_ROR:
    case OPCG_ROL: {
      const unsigned k = static_cast<unsigned>(ub % static_cast<uint64_t>(n));
      // A left rotation by k is a right rotation by n - k: 3 to the left on 32 bits is 29 to the
      // right. The % n turns k = 0 into 0 instead of n, and the test for 0 below avoids a shift by
      // the full width.
      const unsigned right = op == OPCG_ROR ? k : (n - k) % n;
      // Masks to 32 bits at least, so this model holds for the 32- and 64-bit sizes, the only ones
      // for which op_cases makes rotations.
      const uint64_t x = n == 64 ? ua : ua & 0xFFFFFFFF;
      r = right == 0 ? x : (x >> right) | (x << (n - right));
      break;
    }
    default: break;
  }
  return in_register(size, r);
}

// The operands are kept in the register form of their size, ready to be passed as arguments. For
// NEG and NOT, b is 0 and unused.
struct OpCase {
  topcg op;
  TCgSize size;
  uint64_t a, b;
};

// Values of each size: edges and a few in between, as the size's form.
std::vector<uint64_t> edge_values(TCgSize size) {
  const int n = size_bits(size);
  const uint64_t mask = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  // op_cases picks values by position, so the order matters: 4 is all ones, 6 the highest and 7
  // the lowest value of a signed size, 8 a mixed pattern. For 8 bits the list is 0, 1, 2, 7, 0xFF,
  // 0xFE, 0x7F, 0x80, 0x5A, 0x23.
  std::vector<uint64_t> raw = {0, 1, 2, 7, mask, mask - 1, mask >> 1, (mask >> 1) + 1, 0x5A5A5A5A5A5A5A5A & mask,
                               0x123 & mask};
  std::vector<uint64_t> v;
  for (uint64_t x : raw) v.push_back(in_register(size, x));
  return v;
}

std::vector<OpCase> op_cases() {
  std::vector<OpCase> cases;
  const topcg binary[] = {OPCG_ADD, OPCG_SUB, OPCG_SMUL, OPCG_AND, OPCG_OR, OPCG_XOR};
  for (TCgSize size : int_sizes) {
    const std::vector<uint64_t> v = edge_values(size);
    // The strides thin out the pairs: i takes 0, 3, 6, 9 and j takes 1, 3, 5, 7, 9, which is 20
    // pairs for an operation and size instead of 100.
    for (topcg op : binary)
      for (size_t i = 0; i < v.size(); i += 3)
        for (size_t j = 1; j < v.size(); j += 2) cases.push_back({op, size, v[i], v[j]});
    for (uint64_t a : v) {
      cases.push_back({OPCG_NEG, size, a, 0});
      cases.push_back({OPCG_NOT, size, a, 0});
    }
    const int n = size_bits(size);
    // The values are 1, all ones, the top bit alone and the mixed pattern; the counts end at n -
    // 1, the largest one below the width.
    for (uint64_t a : {v[1], v[4], v[7], v[8]})
      for (uint64_t k : {uint64_t{1}, uint64_t{3}, static_cast<uint64_t>(n - 1)}) {
        cases.push_back({OPCG_SHL, size, a, k});
        cases.push_back({OPCG_SAR, size, a, k});
        // A narrow signed value is sign-extended in its 32-bit register, so a logical right shift
        // there would bring copies of the sign into the value instead of zeros.
        if (!is_signed_size(size) || n >= 32) cases.push_back({OPCG_SHR, size, a, k});
        // AArch64 rotates whole 32- or 64-bit registers only.
        if (n >= 32) {
          cases.push_back({OPCG_ROR, size, a, k});
          cases.push_back({OPCG_ROL, size, a, k});
        }
      }
    // The divisors are 1, 2, 7, all ones (which is -1 for a signed size), the highest and the
    // lowest signed value.
    for (uint64_t a : v)
      for (uint64_t b : {v[1], v[2], v[3], v[4], v[6], v[7]}) {
        // The lowest value of a narrow signed size divided by -1 has no
        // result of that size (the register keeps the 32-bit quotient).
        const bool overflows = is_signed_size(size) && n < 32 && value_of(size, b) == -1 &&
                               value_of(size, a) == value_of(size, uint64_t{1} << (n - 1));
        // Only the narrow case is dropped. For OS_S32 and OS_S64 the lowest value divided by -1
        // stays in the list and must wrap to itself, as sdiv does.
        if (value_of(size, b) == 0 || overflows) continue;
        cases.push_back({is_signed_size(size) ? OPCG_SDIV : OPCG_UDIV, size, a, b});
      }
  }
  return cases;
}

bool is_unary(topcg op) { return op == OPCG_NEG || op == OPCG_NOT; }

class RunOperations : public RunTest {};

// Each case three times in one routine: a register operand (dst := dst
// op src) into x4, a constant operand into x5, and the three-operand form
// into x2; they come back in x0, x1 and x2.
TEST_F(RunOperations, RegisterConstantAndThreeOperandFormsAgreeWithTheModel) {
  const std::vector<OpCase> cases = op_cases();
  std::vector<size_t> calls;
  for (const OpCase& c : cases) {
    // The operands arrive as a in x0 and b in x1, and must survive until the third form has used
    // them, so the first two forms work on copies in x4 and x5.
    const TRegister x0 = intreg(0, c.size), x1 = intreg(1, c.size), x2 = intreg(2, c.size),
                    x4 = intreg(4, c.size), x5 = intreg(5, c.size);
    calls.push_back(call(add_routine(0,
                                     [&] {
                                       cg->a_load_reg_reg(list, c.size, c.size, x0, x4);
                                       // A unary operation has no second operand, so source and
                                       // destination are both x4.
                                       cg->a_op_reg_reg(list, c.op, c.size, is_unary(c.op) ? x4 : x1, x4);
                                       cg->a_load_reg_reg(list, c.size, c.size, x0, x5);
                                       if (is_unary(c.op))
                                         cg->a_op_reg_reg(list, c.op, c.size, x5, x5);
                                       else
                                         cg->a_op_const_reg(list, c.op, c.size, static_cast<int64_t>(c.b), x5);
                                       // The second register operand is the left one: x2 := x0 op
                                       // x1. For SUB that is a - b, the same as in the two forms
                                       // before.
                                       cg->a_op_reg_reg_reg(list, c.op, c.size, is_unary(c.op) ? x0 : x1, x0, x2);
                                       // Moved last, since this overwrites the operands, and with
                                       // the full 64 bits, so that wrong upper bits left by a
                                       // narrow operation show up in the comparison.
                                       cg->a_load_reg_reg(list, OS_64, OS_64, NR_X4, NR_X0);
                                       cg->a_load_reg_reg(list, OS_64, OS_64, NR_X5, NR_X1);
                                     }),
                         {c.a, c.b}));
  }
  run("ops");
  for (size_t i = 0; i < cases.size(); ++i) {
    const OpCase& c = cases[i];
    const uint64_t want = model_op(c.op, c.size, c.a, c.b);
    const std::string what =
        std::string(tcgsize2str(c.size)) + " op " + std::to_string(c.op) + " " + hex(c.a) + ", " + hex(c.b);
    EXPECT_EQ(hex(result(calls[i], 0)), hex(want)) << "register " << what;
    EXPECT_EQ(hex(result(calls[i], 1)), hex(want)) << "constant " << what;
    EXPECT_EQ(hex(result(calls[i], 2)), hex(want)) << "three operands " << what;
  }
}

// Immediates in and out of the encodable ranges of add, sub and the
// logical instructions, negative ones included.
TEST_F(RunOperations, ImmediatesOfEveryRangeGiveTheRightSums) {
  // The add and sub instructions take 12 bits, optionally shifted left by 12: 4095, 4096 and
  // 0xFFF000 fit, 4097, 0xFFF001 and 0x1000000 do not. The logical ones take repeated runs of
  // ones, such as 0xFF00, 0x5555555555555555 and 0x0000FFFF0000FFFF, but not 0x1234.
  const int64_t immediates[] = {0,       1,        4095,     4096,      4097,        0xFFF000,
                                0xFFF001, 0x1000000, -1,      -4095,     -4096,       -4097,
                                INT64_MIN, INT64_MAX, 0xFF00,  0x1234,    0x5555555555555555,
                                -0x100000000, 0x0000FFFF0000FFFF};
  const topcg ops[] = {OPCG_ADD, OPCG_SUB, OPCG_AND, OPCG_OR, OPCG_XOR};
  const uint64_t base = 0x0123456789ABCDEF;
  struct Made {
    topcg op;
    TCgSize size;
    int64_t imm;
    size_t i;
  };
  std::vector<Made> made;
  // Immediates wider than the size are used with the narrow sizes too; the model first reduces
  // them to the value they have in that size.
  for (TCgSize size : {OS_64, OS_32, OS_S32, OS_16})
    for (topcg op : ops)
      for (int64_t imm : immediates) {
        const size_t i = call(add_routine(0,
                                          [&] {
                                            // The source is x1 and the destination x0, so the
                                            // first argument is only a filler. The two differ,
                                            // which leaves the generator no chance to work in
                                            // place.
                                            cg->a_op_const_reg_reg(list, op, size, imm, intreg(1, size),
                                                                   intreg(0, size));
                                          }),
                              {0, in_register(size, base)});
        made.push_back({op, size, imm, i});
      }
  run("imm");
  for (const Made& m : made)
    EXPECT_EQ(hex(result(m.i)), hex(model_op(m.op, m.size, in_register(m.size, base), static_cast<uint64_t>(m.imm))))
        << tcgsize2str(m.size) << " op " << m.op << " #" << m.imm;
}

// Multiplications with overflow detection: the flags location tells
// whether the 64-bit product overflowed.
TEST_F(RunOperations, OverflowFlagsOfSixtyFourBitOperations) {
  struct Case {
    topcg op;
    TCgSize size;
    uint64_t a, b;
    bool overflow;
  };
  // Values at the limits: 0xFFFFFFFF squared is 0xFFFFFFFE00000001 and still fits, 0x100000000
  // squared is 2^64 and does not. -1 times INT64_MIN is 2^63, one more than INT64_MAX.
  const Case cases[] = {
      {OPCG_SMUL, OS_S64, 3, 5, false},
      {OPCG_SMUL, OS_S64, 0x100000000, 0x100000000, true},
      {OPCG_SMUL, OS_S64, static_cast<uint64_t>(-1), static_cast<uint64_t>(INT64_MIN), true},
      {OPCG_SMUL, OS_S64, static_cast<uint64_t>(-3), 5, false},
      {OPCG_UMUL, OS_64, 0xFFFFFFFF, 0xFFFFFFFF, false},
      {OPCG_UMUL, OS_64, 0x100000000, 0x100000000, true},
      {OPCG_ADD, OS_64, ~uint64_t{0}, 1, true},
      {OPCG_ADD, OS_64, 5, 1, false},
      {OPCG_SUB, OS_64, 0, 1, true},
      {OPCG_SUB, OS_64, 5, 1, false},
      {OPCG_ADD, OS_S64, static_cast<uint64_t>(INT64_MAX), 1, true},
      {OPCG_SUB, OS_S64, static_cast<uint64_t>(INT64_MIN), 1, true},
      {OPCG_SUB, OS_S64, 5, 7, false},
  };
  std::vector<size_t> calls;
  for (const Case& c : cases) {
    calls.push_back(call(add_routine(0, [&] {
      tlocation ovloc;
      // The operand order is src1 = x1, src2 = x0, so a subtraction computes a - b: the case 0, 1
      // borrows and the case 5, 1 does not.
      cg->a_op_reg_reg_reg_checkoverflow(list, c.op, c.size, NR_X1, NR_X0, NR_X2, true, ovloc);
      // A failed ASSERT returns from the lambda only: that routine stays incomplete and the loop
      // goes on with the next case.
      ASSERT_EQ(ovloc.loc, LOC_FLAGS);
      // Has to follow the operation directly, because a later instruction that sets the flags
      // would replace the condition. The routine then returns 1 for overflow and 0 otherwise.
      cg->g_flags2reg(list, OS_32, static_cast<tresflags>(ovloc.flags_condition), NR_W0);
    }), {c.a, c.b}));
  }
  // Constant operands with the flags wanted: negative constants of an
  // unsigned operation keep their operation.
  struct ConstCase {
    topcg op;
    TCgSize size;
    uint64_t a;
    int64_t b;
    bool overflow;
  };
  // As an unsigned number -5 is 2^64 - 5. Adding it to 10 carries out of 64 bits, adding it to 3
  // gives 2^64 - 2 and does not. Turning the addition into a subtraction of 5 would give the same
  // sum but the opposite flag. INT64_MIN is its own negation, so 0 - INT64_MIN overflows.
  const ConstCase const_cases[] = {{OPCG_ADD, OS_64, 10, -5, true},  {OPCG_ADD, OS_64, 3, -5, false},
                                   {OPCG_SUB, OS_64, 3, -5, true},   {OPCG_ADD, OS_S64, 10, -5, false},
                                   {OPCG_ADD, OS_S64, static_cast<uint64_t>(INT64_MIN), -1, true},
                                   {OPCG_SUB, OS_S64, 0, INT64_MIN, true}};
  std::vector<size_t> const_calls;
  for (const ConstCase& c : const_cases) {
    const_calls.push_back(call(add_routine(0, [&] {
      tlocation ovloc;
      cg->a_op_const_reg_reg_checkoverflow(list, c.op, c.size, c.b, NR_X0, NR_X2, true, ovloc);
      ASSERT_EQ(ovloc.loc, LOC_FLAGS);
      cg->g_flags2reg(list, OS_32, static_cast<tresflags>(ovloc.flags_condition), NR_W0);
    }), {c.a}));
  }
  run("overflow");
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(result(calls[i]), cases[i].overflow ? 1u : 0u) << "case " << i;
  for (size_t i = 0; i < std::size(const_cases); ++i)
    EXPECT_EQ(result(const_calls[i]), const_cases[i].overflow ? 1u : 0u) << "constant case " << i;
}

TEST_F(RunOperations, BitScansFindTheHighestAndLowestBit) {
  struct Case {
    bool reverse;
    TCgSize size;
    uint64_t value;
    uint64_t want;
  };
  // A value of 0 has no bit to find and gives 255 in both directions, the all-ones value of the
  // OS_8 result. 0x50 has bits 4 and 6 set, so the forward scan gives 4 and the reverse scan 6.
  const Case cases[] = {{false, OS_64, 0, 255},       {true, OS_64, 0, 255},
                        {false, OS_64, 1, 0},         {true, OS_64, 1, 0},
                        {true, OS_64, 0x8000000000000000, 63}, {false, OS_64, 0x8000000000000000, 63},
                        {false, OS_64, 0x50, 4},      {true, OS_64, 0x50, 6},
                        {false, OS_32, 0x80000000, 31}, {true, OS_32, 0x80000000, 31},
                        {true, OS_32, 0, 255},        {false, OS_32, 0x30000, 16}};
  std::vector<size_t> calls;
  for (const Case& c : cases)
    calls.push_back(call(add_routine(0, [&] {
                           // The value comes in x1 and the index goes to w0, so source and
                           // destination are different registers.
                           cg->a_bit_scan_reg_reg(list, c.reverse, c.size, OS_8, intreg(1, c.size), NR_W0);
                         }),
                         {0, c.value}));
  run("bitscan");
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(result(calls[i]), cases[i].want) << "case " << i;
}

// ---------------------------------------------------------------------------
// Comparisons

// Comparisons compare the register forms of the values: 32 bits for the
// sizes up to 32 bits, signed or unsigned as the comparison says.
bool model_cmp(topcmp cmp, TCgSize size, uint64_t x, uint64_t c) {
  const bool wide = size_bits(size) == 64;
  const uint64_t ux = in_register(size, x), uc = in_register(size, c);
  // Signedness belongs to the comparison and not to the size. For OS_32, 0x80000000 is negative as
  // an int32_t, so CMPOP_GT against 0 is false while CMPOP_UGT is true. An OS_8 value such as 200
  // stays positive either way.
  const int64_t sx = wide ? static_cast<int64_t>(ux) : static_cast<int32_t>(ux);
  const int64_t sc = wide ? static_cast<int64_t>(uc) : static_cast<int32_t>(uc);
  switch (cmp) {
    case CMPOP_EQ: return ux == uc;
    case CMPOP_NE: return ux != uc;
    case CMPOP_GT: return sx > sc;
    case CMPOP_LT: return sx < sc;
    case CMPOP_GE: return sx >= sc;
    case CMPOP_LE: return sx <= sc;
    case CMPOP_UGT: return ux > uc;
    case CMPOP_ULT: return ux < uc;
    case CMPOP_UGE: return ux >= uc;
    case CMPOP_ULE: return ux <= uc;
    default: return false;
  }
}

// The position in this list is the bit number in the result of compare_routine, from EQ in bit 0
// to ULE in bit 9.
constexpr topcmp all_cmps[] = {CMPOP_EQ, CMPOP_NE,  CMPOP_GT,  CMPOP_LT,  CMPOP_GE,
                               CMPOP_LE, CMPOP_UGT, CMPOP_ULT, CMPOP_UGE, CMPOP_ULE};

class RunComparisons : public RunTest {
 protected:
  // x0 := bit i set when comparison i of all_cmps jumps.
  std::string compare_routine(const std::function<void(topcmp, TAsmLabel*)>& compare) {
    return add_routine(0, [&] {
      // The bits are collected in x3, because x0 and x1 hold the operands and are needed again by
      // each of the ten comparisons.
      cg->a_load_const_reg(list, OS_64, 0, NR_X3);
      for (size_t i = 0; i < std::size(all_cmps); ++i) {
        TAsmLabel *yes = nullptr, *next = nullptr;
        current_asmdata->getjumplabel(yes);
        current_asmdata->getjumplabel(next);
        // If the comparison holds, control jumps to yes and sets bit i; if not, it falls through
        // to the jump over that code. For 1 against 0 the bits of NE, GT, GE, UGT and UGE are set:
        // 2 + 4 + 16 + 64 + 256 = 0x156.
        compare(all_cmps[i], yes);
        cg->a_jmp_always(list, next);
        cg->a_label(list, yes);
        cg->a_op_const_reg(list, OPCG_OR, OS_64, int64_t{1} << i, NR_X3);
        cg->a_label(list, next);
      }
      // Only now may x0 be overwritten.
      cg->a_load_reg_reg(list, OS_64, OS_64, NR_X3, NR_X0);
    });
  }
};

// Every comparison against constants and registers, the lowest constant
// of each width included (which has no negative counterpart to compare
// by addition).
TEST_F(RunComparisons, ConstantAndRegisterComparisonsJumpRight) {
  struct Group {
    TCgSize size;
    std::vector<int64_t> constants;
    std::vector<int64_t> values;
  };
  // Constants sit on the limits of the compare immediates: 4095, 4096 and 0xFFF000 fit, -4096 fits
  // once negated, and -4097 and -0x12345 do not fit either way. The values lie on and next to the
  // constants, so that equal, smaller and larger all occur.
  const std::vector<Group> groups = {
      {OS_S64, {INT64_MIN, -1, 0, 1, -4096, -4097, INT64_MAX, 0x1000},
       {INT64_MIN, INT64_MIN + 1, -4097, -1, 0, 1, INT64_MAX}},
      {OS_64, {0, 1, -1, INT64_MIN, 0xFFF000, 4095}, {0, 1, -1, INT64_MIN, INT64_MAX, 0xFFF000}},
      {OS_S32, {INT32_MIN, -1, 0, 1, -4096, -4097, INT32_MAX, -0x12345},
       {INT32_MIN, INT32_MIN + 1, -4097, -1, 0, 1, INT32_MAX}},
      {OS_32, {0, 1, 0xFFFFFFFF, 0x80000000, 4096}, {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF}},
      {OS_S8, {-128, -1, 0, 127}, {-128, -1, 0, 1, 127}},
      {OS_8, {0, 200, 255}, {0, 199, 200, 255}},
      {OS_S16, {-32768, 300}, {-32768, -1, 300, 32767}}};
  struct Made {
    TCgSize size;
    uint64_t x, c;
    size_t cst, reg;
  };
  std::vector<Made> made;
  for (const Group& g : groups)
    for (int64_t c : g.constants)
      for (int64_t x : g.values) {
        const uint64_t ux = in_register(g.size, static_cast<uint64_t>(x));
        const uint64_t uc = in_register(g.size, static_cast<uint64_t>(c));
        Made m{g.size, ux, uc, 0, 0};
        // The constant is passed as written, not in its register form, so the generator has to
        // bring it to the size itself.
        m.cst = call(compare_routine([&](topcmp cmp, TAsmLabel* l) {
                       cg->a_cmp_const_reg_label(list, g.size, cmp, c, intreg(0, g.size), l);
                     }),
                     {ux});
        // The right-hand side comes first in the argument list: x1 holds the constant and x0 the
        // value, and the question is "x0 cmp x1" as in the constant form.
        m.reg = call(compare_routine([&](topcmp cmp, TAsmLabel* l) {
                       cg->a_cmp_reg_reg_label(list, g.size, cmp, intreg(1, g.size), intreg(0, g.size), l);
                     }),
                     {ux, uc});
        made.push_back(m);
      }
  run("cmp");
  for (const Made& m : made)
    for (size_t i = 0; i < std::size(all_cmps); ++i) {
      const uint64_t want = model_cmp(all_cmps[i], m.size, m.x, m.c) ? 1 : 0;
      const std::string what = std::string(tcgsize2str(m.size)) + " " + hex(m.x) + " cmp" +
                               std::to_string(all_cmps[i]) + " " + hex(m.c);
      EXPECT_EQ((result(m.cst) >> i) & 1, want) << "constant " << what;
      EXPECT_EQ((result(m.reg) >> i) & 1, want) << "register " << what;
    }
}

// ---------------------------------------------------------------------------
// Loads and stores

// The little-endian value of n bytes of the source area at offset.
uint64_t source_value(int offset, int n) {
  uint64_t v = 0;
  // Runs from the last byte down, so the first byte ends up lowest: bytes 0x11, 0x22 give 0x2211.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | source_byte(offset + i);
  return v;
}

class RunMemory : public RunTest {};

// Every pair of sizes, from aligned, unaligned (alignment 1 and 2) and
// unknown-alignment places.
TEST_F(RunMemory, LoadsOfEverySizeAndSignExtendOrTruncate) {
  struct Made {
    TCgSize from, to;
    int offset;
    size_t i;
  };
  std::vector<Made> made;
  const struct {
    int offset;
    int alignment;
  } places[] = {{16, 8}, {17, 1}, {18, 2}, {20, 4}, {23, 0}, {0, 16}};
  for (TCgSize from : int_sizes)
    for (TCgSize to : int_sizes)
      for (const auto& p : places) {
        const size_t i = call(add_routine(0, [&] {
          // The routines find the address of the source area in x6 and that of the written area in
          // x7. Both are there without being passed as arguments, so routine code must not
          // overwrite them before their last use.
          cg->a_load_ref_reg(list, from, to, ref(NR_X6, p.offset, p.alignment), intreg(0, to));
        }));
        made.push_back({from, to, p.offset, i});
      }
  run("loads");
  for (const Made& m : made) {
    // Only as many bytes as the narrower of the two sizes are read, and that size decides how they
    // are extended. A byte 0x80 loaded from OS_S8 to OS_32 becomes 0xFFFFFF80, from OS_8 it
    // becomes 0x80. With equal widths the destination decides.
    const int n = tcgsize2size[m.from] < tcgsize2size[m.to] ? tcgsize2size[m.from] : tcgsize2size[m.to];
    const TCgSize read = tcgsize2size[m.from] < tcgsize2size[m.to] ? m.from : m.to;
    const uint64_t v = static_cast<uint64_t>(value_of(read, source_value(m.offset, n)));
    EXPECT_EQ(hex(result(m.i)), hex(in_register(m.to, v)))
        << tcgsize2str(m.from) << " -> " << tcgsize2str(m.to) << " at " << m.offset;
  }
}

TEST_F(RunMemory, StoresOfEverySizeWriteTheirBytesOnly) {
  struct Made {
    TCgSize from, to;
    int offset;
    uint64_t value;
    size_t i;
  };
  std::vector<Made> made;
  const struct {
    int offset;
    // Each offset plus eight bytes must stay below data_area_size, because the expected bytes are
    // written without a bounds check.
    int alignment;
  } places[] = {{16, 8}, {33, 1}, {50, 2}, {68, 4}, {87, 0}};
  // The first value has a different byte in each place, so swapped or misplaced bytes show. The
  // other two have the top bit of their lowest byte or halfword set, which tells sign from zero
  // extension.
  const uint64_t raw[] = {0x8877665544332211, 0x00000000000000F1, 0xFFFFFFFFFFFF8001};
  for (TCgSize from : int_sizes)
    for (TCgSize to : int_sizes)
      for (const auto& p : places)
        for (uint64_t r : raw) {
          const uint64_t v = in_register(from, r);
          const size_t i = call(add_routine(0, [&] {
                                  cg->a_load_reg_ref(list, from, to, intreg(0, from), ref(NR_X7, p.offset, p.alignment));
                                }),
                                {v}, true);
          made.push_back({from, to, p.offset, v, i});
        }
  run("stores");
  for (const Made& m : made) {
    // The whole area is compared, with zeros outside the target, so a store that writes one byte
    // too many fails as well.
    std::vector<uint8_t> want(data_area_size, 0);
    // A store wider than its source writes the extended value: 0xF1 from OS_S8 to OS_32 gives the
    // bytes F1 FF FF FF, from OS_8 it gives F1 00 00 00.
    const uint64_t stored = static_cast<uint64_t>(value_of(m.from, m.value));
    for (int b = 0; b < tcgsize2size[m.to]; ++b) want[static_cast<size_t>(m.offset + b)] = static_cast<uint8_t>(stored >> (8 * b));
    EXPECT_EQ(dump(m.i), want) << tcgsize2str(m.from) << " -> " << tcgsize2str(m.to) << " at " << m.offset;
  }
}

// Offsets far from the base register, on both sides, for every access
// size: the base is moved away from the data by the same amount.
TEST_F(RunMemory, OffsetsOfEveryRangeReachTheirBytes) {
  // The offset in the reference is the distance plus 8. A 64-bit load encodes multiples of 8 up to
  // 32760, or -256 to 255 unscaled; so distance 1 (offset 9) and -257 (offset -249) can be
  // encoded, while 32760 (offset 32768) and -5000 (offset -4992) cannot.
  const int64_t distances[] = {1, 255, 256, 257, 4095, 4096, 4104, 32760, 32768, 65544, 0xFFF000, 0x1000003, -8, -256,
                               -257, -4096, -5000, -0xFFF000, -0x1000001};
  struct Made {
    TCgSize size;
    size_t load;
    size_t store;
  };
  std::vector<Made> made;
  for (TCgSize size : {OS_8, OS_16, OS_32, OS_64})
    for (int64_t d : distances) {
      // The indexes are filled in below, one for the load and one for the store of the same
      // distance.
      Made m{size, 0, 0};
      // x1 := the area - d; then the access at [x1 + d + 8].
      m.load = call(add_routine(0, [&] {
        // Subtracting the distance and adding it again in the reference cancels out, so each case
        // reaches byte 8 of the area. With -8, x1 is the area + 8 and the offset is 0.
        cg->a_op_const_reg_reg(list, OPCG_SUB, OS_64, d, NR_X6, NR_X1);
        cg->a_load_ref_reg(list, size, size, ref(NR_X1, d + 8, 0), intreg(0, size));
      }));
      m.store = call(add_routine(0, [&] {
                       // The value to store is in x0, so the moved base goes to x1.
                       cg->a_op_const_reg_reg(list, OPCG_SUB, OS_64, d, NR_X7, NR_X1);
                       cg->a_load_reg_ref(list, size, size, intreg(0, size), ref(NR_X1, d + 8, 0));
                     }),
                     {0x8877665544332211}, true);
      made.push_back(m);
    }
  run("offsets");
  for (const Made& m : made) {
    const int n = tcgsize2size[m.size];
    EXPECT_EQ(hex(result(m.load)), hex(in_register(m.size, source_value(8, n)))) << tcgsize2str(m.size);
    std::vector<uint8_t> want(data_area_size, 0);
    for (int b = 0; b < n; ++b) want[static_cast<size_t>(8 + b)] = static_cast<uint8_t>(0x8877665544332211 >> (8 * b));
    EXPECT_EQ(dump(m.store), want) << tcgsize2str(m.size);
  }
}

// Base and index registers with every shift the loads accept or not, and
// symbols addressed directly and through the GOT.
TEST_F(RunMemory, IndexedAndSymbolicReferencesReachTheirBytes) {
  struct Case {
    std::string name;
    TCgSize size;
    int offset;  // of the bytes reached in the source area
    // A function and not a finished reference, so that each reference is built while its routine
    // is generated.
    std::function<treference()> make;
  };
  TAsmSymbol* external = current_asmdata->refasmsymbol("cg_src", AT_DATA, false);
  // Defined as a local symbol, so the generator can address it directly, while the external one
  // goes through the GOT. The expected offsets count from the start of the source area for both.
  TAsmSymbol* local = current_asmdata->defineasmsymbol("cg_local", AB_LOCAL, AT_DATA, nullptr);
  // x2 holds 3 in each routine, so the offset is 3 shifted plus the constant: lsl 3 + 16 is 24 +
  // 16 = 40, uxtw 6 is 192. A load can shift its index only by 0 or by the log2 of its size, so
  // lsl 2 of 8 bytes, lsl 5 and uxtw 6 need the address computed first.
  const std::vector<Case> cases = {
      {"lsl 3", OS_64, 24, [] { return indexed(NR_X6, NR_X2, SM_LSL, 3); }},
      {"lsl 3 + 16", OS_64, 40, [] { return indexed(NR_X6, NR_X2, SM_LSL, 3, 16); }},
      {"lsl 2 of 8 bytes", OS_64, 12, [] { return indexed(NR_X6, NR_X2, SM_LSL, 2); }},
      {"lsl 5", OS_32, 96, [] { return indexed(NR_X6, NR_X2, SM_LSL, 5); }},
      {"uxtw 2", OS_32, 12, [] { return indexed(NR_X6, NR_W2, SM_UXTW, 2); }},
      {"uxtw 6", OS_16, 192, [] { return indexed(NR_X6, NR_W2, SM_UXTW, 6); }},
      {"sxtw 3 + 8", OS_64, 32, [] { return indexed(NR_X6, NR_W2, SM_SXTW, 3, 8); }},
      {"plain index + 5", OS_32, 8, [] { return indexed(NR_X6, NR_X2, SM_None, 0, 5); }},
      {"index only", OS_8, 3, [] {
         // There is no base register: x3 alone is the address.
         treference r;
         reference_reset(r, 1, {});
         r.index = NR_X3;
         return r;
       }},
      {"external symbol", OS_64, 16, [=] { return symbol(external, 16); }},
      {"external symbol far", OS_32, 200, [=] { return symbol(external, 200); }},
      {"local symbol", OS_64, 8, [=] { return symbol(local, 8); }},
      {"local symbol and index", OS_64, 48, [=] {
         // Symbol, base, shifted index and offset all occur at once, more than one AArch64 load
         // can take.
         treference r = symbol(local, 0);
         r.base = NR_X2;  // 3
         r.index = NR_X2;
         r.shift_kind = SM_LSL;
         r.shift_amount = 3;
         r.offset = 21;  // 3 + 24 + 21
         return r;
       }},
  };
  std::vector<size_t> calls;
  for (const Case& c : cases) {
    calls.push_back(call(add_routine(0, [&] {
                           // x3 := the area's address + 3 for the index-only form.
                           cg->a_op_const_reg_reg(list, OPCG_ADD, OS_64, 3, NR_X6, NR_X3);
                           cg->a_load_ref_reg(list, c.size, c.size, c.make(), intreg(0, c.size));
                         }),
                         {0, 0, 3}));
  }
  run("indexed");
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(hex(result(calls[i])), hex(in_register(cases[i].size, source_value(cases[i].offset, tcgsize2size[cases[i].size]))))
        << cases[i].name;
}

TEST_F(RunMemory, AddressesOfReferencesAreComputed) {
  TAsmSymbol* external = current_asmdata->refasmsymbol("cg_src", AT_DATA, false);
  // The second number is the expected distance from the start of the source area, with 3 in x2:
  // lsl 4 + 8 is 48 + 8 = 56 and uxtw 7 is 3 * 128 = 384.
  const std::vector<std::pair<treference, int64_t>> cases = {
      {ref(NR_X6, 0), 0},
      {ref(NR_X6, 12), 12},
      {ref(NR_X6, 40000), 40000},
      {ref(NR_X6, -5000), -5000},
      {indexed(NR_X6, NR_X2, SM_LSL, 3), 24},
      {indexed(NR_X6, NR_X2, SM_LSL, 4, 8), 56},
      {indexed(NR_X6, NR_W2, SM_UXTW, 7), 384},
      {symbol(external, 100), 100},
  };
  std::vector<size_t> calls;
  for (const auto& c : cases)
    calls.push_back(call(add_routine(0, [&] {
                           cg->a_loadaddr_ref_reg(list, c.first, NR_X0);
                           // Where the area lies is not known when the test is built, so the
                           // routine returns the distance from x6 instead of the address.
                           cg->a_op_reg_reg(list, OPCG_SUB, OS_64, NR_X6, NR_X0);
                         }),
                         {0, 0, 3}));
  run("loadaddr");
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(static_cast<int64_t>(result(calls[i])), cases[i].second) << i;
}

TEST_F(RunMemory, ReadModifyWriteOnMemoryAndZeroStores) {
  std::vector<size_t> calls;
  // Increment a 32-bit value in memory, of a symbol too.
  TAsmSymbol* dst = current_asmdata->refasmsymbol("cg_dst", AT_DATA, false);
  // The halfword at offset 8 is written through x7 and then shifted through the symbol cg_dst,
  // which works because both name the same area.
  calls.push_back(call(add_routine(0, [&] {
                         cg->a_load_const_ref(list, OS_32, 41, ref(NR_X7, 4, 4));
                         cg->a_op_const_ref(list, OPCG_ADD, OS_32, 1, ref(NR_X7, 4, 4));
                         cg->a_load_const_ref(list, OS_16, 0x0123, ref(NR_X7, 8, 2));
                         cg->a_op_const_ref(list, OPCG_SHL, OS_16, 4, symbol(dst, 8, 2));
                         cg->a_op_ref(list, OPCG_NOT, OS_8, ref(NR_X7, 12, 1));
                       }),
                       {}, true));
  // Zero stores: byte-wise to a 1-aligned place, whole to an aligned one.
  calls.push_back(call(add_routine(0, [&] {
                         // Fills bytes 16 to 31 with ones first. The area starts as zeros, so
                         // without this the zero stores could not be told from missing ones.
                         cg->a_load_const_reg(list, OS_64, -1, NR_X0);
                         cg->a_load_reg_ref(list, OS_64, OS_64, NR_X0, ref(NR_X7, 16, 8));
                         cg->a_load_reg_ref(list, OS_64, OS_64, NR_X0, ref(NR_X7, 24, 8));
                         cg->a_load_const_ref(list, OS_32, 0, ref(NR_X7, 17, 1));
                         cg->a_load_const_ref(list, OS_64, 0, ref(NR_X7, 24, 8));
                       }),
                       {}, true));
  run("rmw");
  std::vector<uint8_t> want(data_area_size, 0);
  // 41 + 1 = 42 in byte 4; 0x0123 shifted left by 4 is 0x1230, stored as 0x30, 0x12; and NOT of
  // the zero byte at 12 gives 0xFF.
  want[4] = 42;
  want[8] = 0x30;
  want[9] = 0x12;
  want[12] = 0xFF;
  EXPECT_EQ(dump(calls[0]), want);
  std::vector<uint8_t> zeros(data_area_size, 0);
  // Of the ones only bytes 16 and 21 to 23 remain: the unaligned store clears 17 to 20 and the
  // aligned one clears 24 to 31.
  for (int b = 16; b < 24; ++b) zeros[static_cast<size_t>(b)] = 0xFF;
  for (int b = 17; b < 21; ++b) zeros[static_cast<size_t>(b)] = 0;
  EXPECT_EQ(dump(calls[1]), zeros);
}

// ---------------------------------------------------------------------------
// Block copies

class RunCopies : public RunTest {};

TEST_F(RunCopies, EveryLengthAndAlignmentCopiesExactlyItsBytes) {
  struct Case {
    int64_t len;
    int salign, dalign, soff, doff;
    bool size_opt;
  };
  std::vector<Case> cases;
  // The lengths lie on and around the powers of two, where a copy changes the size or number of
  // its accesses, and include odd tails such as 7, 15 and 31.
  const int64_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40, 48, 63, 64, 65, 100, 127, 128, 200};
  const struct {
    // Source and destination alignments differ in some places, and 0 stands for an unknown one.
    // The largest case ends at 32 + 200 = 232, which must stay within the area.
    int salign, dalign, soff, doff;
  } places[] = {{8, 8, 0, 0}, {1, 1, 3, 5}, {2, 2, 2, 6}, {4, 4, 4, 12}, {8, 4, 8, 4}, {16, 16, 16, 32}, {0, 8, 1, 8}};
  for (int64_t len : lengths)
    for (const auto& p : places) cases.push_back({len, p.salign, p.dalign, p.soff, p.doff, false});
  for (int64_t len : {24, 48, 64, 96}) cases.push_back({len, 8, 8, 0, 0, true});
  std::vector<size_t> calls;
  for (const Case& c : cases)
    calls.push_back(call(add_routine(0, [&] {
                           // The switch is on only while the copy of this case is generated. It is
                           // global, so leaving it set would turn the later cases into
                           // size-optimized ones too.
                           if (c.size_opt) current_settings.optimizerswitches.include(cs_opt_size);
                           cg->g_concatcopy(list, ref(NR_X6, c.soff, c.salign), ref(NR_X7, c.doff, c.dalign), c.len);
                           current_settings.optimizerswitches.exclude(cs_opt_size);
                         }),
                         {}, true));
  run("copies");
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<uint8_t> want(data_area_size, 0);
    // The rest of the area stays zero in the expectation, so bytes written past the end are
    // noticed.
    for (int64_t b = 0; b < c.len; ++b) want[static_cast<size_t>(c.doff + b)] = source_byte(static_cast<int>(c.soff + b));
    EXPECT_EQ(dump(calls[i]), want) << "len " << c.len << " align " << c.salign << "/" << c.dalign << " offsets " << c.soff
                                    << "/" << c.doff << (c.size_opt ? " (size)" : "");
  }
}

TEST_F(RunCopies, SymbolReferencesAndLocalsAreCopied) {
  TAsmSymbol* src = current_asmdata->refasmsymbol("cg_src", AT_DATA, false);
  TAsmSymbol* dst = current_asmdata->refasmsymbol("cg_dst", AT_DATA, false);
  std::vector<size_t> calls;
  // The checks after the run repeat these lengths in the same order, so both lists have to be
  // changed together.
  for (int64_t len : {int64_t{7}, int64_t{24}, int64_t{40}, int64_t{100}})
    calls.push_back(call(add_routine(0, [&] { cg->g_concatcopy(list, symbol(src, 8, 8), symbol(dst, 16, 8), len); }),
                         {}, true));
  // Through a local area of the routine's frame.
  calls.push_back(call(add_routine(96, [&] {
                         cg->g_concatcopy(list, ref(NR_X6, 0, 8), ref(NR_SP, 8, 8), 80);
                         // Copied out again through the other area: the result is right only if
                         // both copies are, and if the first one kept x7 intact.
                         cg->g_concatcopy(list, ref(NR_SP, 8, 8), ref(NR_X7, 0, 8), 80);
                       }),
                       {}, true));
  run("symcopies");
  for (size_t i = 0; i < 4; ++i) {
    const int64_t len = std::array<int64_t, 4>{7, 24, 40, 100}[i];
    std::vector<uint8_t> want(data_area_size, 0);
    for (int64_t b = 0; b < len; ++b) want[static_cast<size_t>(16 + b)] = source_byte(static_cast<int>(8 + b));
    EXPECT_EQ(dump(calls[i]), want) << len;
  }
  std::vector<uint8_t> want(data_area_size, 0);
  for (int b = 0; b < 80; ++b) want[static_cast<size_t>(b)] = source_byte(b);
  EXPECT_EQ(dump(calls[4]), want);
}

// ---------------------------------------------------------------------------
// Parameter pieces

class RunParameters : public RunTest {
 protected:
  // A description of n bytes of an aggregate in one register piece.
  static void register_piece(TCGPara& p, int64_t n, TRegister reg, TCgSize size) {
    // The size is OS_NO because a record has no scalar size; only value_size tells how many bytes
    // count.
    set_register_para(p, {.size = OS_NO, .value_size = n, .piece_size = size, .reg = reg});
  }
};

// Records of 1 to 8 bytes are composed in x0 from smaller loads, and
// stored back from a register piece by the callee in parts.
TEST_F(RunParameters, OddSizedRecordsTravelInOneRegister) {
  std::vector<size_t> loads, stores;
  for (int64_t n = 1; n <= 8; ++n) {
    loads.push_back(call(add_routine(0, [&] {
      TCGPara p;
      // Up to 4 bytes travel in w0 as a 32-bit piece, larger records in x0 as a 64-bit one. The
      // alignment of 1 does not allow wider loads to be taken for granted.
      register_piece(p, n, n > 4 ? NR_X0 : NR_W0, n > 4 ? OS_64 : OS_32);
      cg->a_load_ref_cgpara(list, OS_NO, ref(NR_X6, 8, 1), p);
    })));
    stores.push_back(call(add_routine(0,
                                      [&] {
                                        TCGParaLocation l;
                                        l.loc = LOC_REGISTER;
                                        l.size = OS_64;
                                        l.reg = NR_X0;
                                        // The piece is described as a full 64-bit register, but
                                        // only n bytes may reach memory. Byte i of the value is i
                                        // + 1, so with n = 3 the area holds 1, 2, 3 at offsets 3
                                        // to 5.
                                        cg->a_load_cgparaloc_ref(list, l, ref(NR_X7, 3, 1), n, 1);
                                      }),
                          {0x0807060504030201}, true));
  }
  run("pieces");
  for (int64_t n = 1; n <= 8; ++n) {
    // Register bits above the record's n bytes are not compared. For n = 8 the mask is written
    // out, since a shift by 64 is undefined.
    const uint64_t mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    uint64_t want = 0;
    for (int64_t i = n - 1; i >= 0; --i) want = (want << 8) | source_byte(static_cast<int>(8 + i));
    EXPECT_EQ(hex(result(loads[static_cast<size_t>(n - 1)]) & mask), hex(want)) << n << " bytes loaded";
    std::vector<uint8_t> bytes(data_area_size, 0);
    for (int64_t i = 0; i < n; ++i) bytes[static_cast<size_t>(3 + i)] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(dump(stores[static_cast<size_t>(n - 1)]), bytes) << n << " bytes stored";
  }
}

// A value passed shifted in its register (negative shift value) and
// received through a shifted piece.
TEST_F(RunParameters, ShiftedPiecesAndConstantParameters) {
  std::vector<size_t> calls;
  calls.push_back(call(add_routine(0, [&] {
    TCGPara p;
    // The 4 bytes at offset 4 must arrive in bits 32-63 of x0, and the low half must be 0.
    set_register_para(p, {.size = OS_32, .value_size = 4, .piece_size = OS_64, .reg = NR_X0, .shiftval = -32});
    cg->a_load_ref_cgpara(list, OS_32, ref(NR_X6, 4, 4), p);
  })));
  calls.push_back(call(add_routine(0, [&] {
    TCGPara p;
    set_register_para(p, {.size = OS_64, .value_size = 8, .piece_size = OS_64, .reg = NR_X0});
    cg->a_load_const_cgpara(list, OS_64, 0x1122334455667788, p);
  })));
  run("shifted");
  EXPECT_EQ(hex(result(calls[0])), hex(source_value(4, 4) << 32));
  EXPECT_EQ(hex(result(calls[1])), hex(0x1122334455667788));
}

// A call with eleven parameters through the calling convention: the
// caller stores what does not fit in x0-x7 into its outgoing area, the
// callee reads every parameter from its own side's location.  The callee
// returns a weighted sum of what it received and the misalignment of sp
// at its entry (times 1000003), which must be 0.
TEST_F(RunParameters, ElevenParametersTravelFromCallerToCallee) {
  tprocdef* pd = procedure(s64);
  // The first eight parameters fill x0-x7. The last three go on the stack, and the expected area
  // of 24 bytes gives each of them 8 bytes, even the u8 and the s16.
  const std::vector<tdef*> types = {s64, s64, s64, s64, s64, s64, s64, s32, u8, s64, s16};
  const std::vector<int64_t> values = {1, -2, 0x123456789, 4, 5, 6, 7, -100000, 200, INT64_MIN + 9, -300};
  for (size_t i = 0; i < types.size(); ++i) para(pd, "p" + std::to_string(i), types[i]);
  // Has to come after the last para() and before the locations are created.
  pd->calcparas();
  const int32_t area = paramanager->create_paraloc_info(pd, callerside);
  ASSERT_EQ(paramanager->create_paraloc_info(pd, calleeside), area);
  ASSERT_EQ(area, 24);
  const std::string callee = add_routine(0, [&] {
    std::vector<TRegister> got;
    for (size_t i = 0; i < types.size(); ++i) {
      // Element 1 of paraloc is the callee's side and element 0 the caller's; here both sides must
      // agree on an area of the same size.
      const TCGPara& p = pd->params->at<tparavarsym>(static_cast<int32_t>(i))->paraloc[1];
      // All parameters are first moved to pool registers. The routine asks for 11 of them, 3 more
      // for the narrow values and 2 for sum and t: 16 of the 17 the pool has. This reaches into
      // x19-x28, so the entry code has callee-saved registers to keep.
      const TRegister r = cg->getintregister(list, OS_64);
      const TCgSize size = def_cgsize(types[i]);
      if (size == OS_64 || size == OS_S64)
        cg->a_load_cgparaloc_anyreg(list, OS_64, *p.location, r, 8);
      else {
        // A narrower value arrives in its own size, then is extended.
        const TRegister n = cg->getintregister(list, size);
        cg->a_load_cgparaloc_anyreg(list, size, *p.location, n, 8);
        cg->a_load_reg_reg(list, size, OS_64, n, r);
      }
      got.push_back(r);
    }
    const TRegister sum = cg->getintregister(list, OS_64), t = cg->getintregister(list, OS_64);
    cg->a_load_const_reg(list, OS_64, 0, sum);
    for (size_t i = 0; i < got.size(); ++i) {
      // The weights 1 to 11 make two swapped parameters change the sum.
      cg->a_load_const_reg(list, OS_64, static_cast<int64_t>(i + 1), t);
      cg->a_op_reg_reg(list, OPCG_SMUL, OS_64, got[i], t);
      cg->a_op_reg_reg(list, OPCG_ADD, OS_64, t, sum);
    }
    // The stack pointer must be a multiple of 16. If it were off by 8, the result would be larger
    // by 8 * 1000003 = 8000024.
    cg->a_load_reg_reg(list, OS_64, OS_64, NR_SP, t);
    cg->a_op_const_reg(list, OPCG_AND, OS_64, 15, t);
    // The first parameter is already in the sum, so its register can be reused for the factor.
    cg->a_load_const_reg(list, OS_64, 1000003, got[0]);
    cg->a_op_reg_reg(list, OPCG_SMUL, OS_64, got[0], t);
    cg->a_op_reg_reg_reg(list, OPCG_ADD, OS_64, t, sum, NR_X0);
  });
  const std::string caller = add_routine(area, [&] {
    // Goes from the last parameter to the first, so the stack parameters are stored before the
    // argument registers are filled.
    for (size_t i = types.size(); i-- > 0;) {
      const TCGPara& p = pd->params->at<tparavarsym>(static_cast<int32_t>(i))->paraloc[0];
      cg->a_load_const_cgpara(list, def_cgsize(types[i]), values[i], p);
    }
    cg->a_call_name(list, callee, false);
  });
  const size_t i = call(caller);
  run("elevenparas");
  uint64_t want = 0;
  // Computed in unsigned arithmetic, which wraps like the 64-bit registers do: 10 * (INT64_MIN +
  // 9) is 90 modulo 2^64.
  for (size_t k = 0; k < values.size(); ++k) want += (k + 1) * static_cast<uint64_t>(values[k]);
  EXPECT_EQ(hex(result(i)), hex(want)) << text();
}

// Records by value through the calling convention: a 12-byte record in
// x6 and w7, then a 16-byte one that no longer fits in registers and goes
// on the stack with every later parameter.  The callee stores both into
// cg_dst and returns the sum of the integers.
TEST_F(RunParameters, RecordsTravelInRegistersAndOnTheStack) {
  tprocdef* pd = procedure(s64);
  for (int i = 0; i < 6; ++i) para(pd, "p" + std::to_string(i), s64);
  para(pd, "r12", record("R12", 12, 4));
  para(pd, "r16", record("R16", 16, 8));
  para(pd, "last", s64);
  pd->calcparas();
  const int32_t area = paramanager->create_paraloc_info(pd, callerside);
  ASSERT_EQ(paramanager->create_paraloc_info(pd, calleeside), area);
  // The 16-byte record and the last integer: 16 + 8 bytes.
  ASSERT_EQ(area, 24);
  const auto paraloc = [&](int32_t i, int side) -> const TCGPara& {
    return pd->params->at<tparavarsym>(i)->paraloc[side];
  };
  // The 12 bytes are split into a piece of 8 and one of 4.
  ASSERT_EQ(paraloc(6, 0).location_count(), 2);
  ASSERT_EQ(paraloc(7, 0).location->loc, LOC_REFERENCE);
  // The areas are addressed by symbol here, because x6 and w7 carry the first record and no longer
  // hold the area addresses.
  TAsmSymbol* src = current_asmdata->refasmsymbol("cg_src", AT_DATA, false);
  TAsmSymbol* dst = current_asmdata->refasmsymbol("cg_dst", AT_DATA, false);
  // The positions of the integers in the parameter list; 6 and 7 are the records.
  const std::vector<int32_t> ints = {0, 1, 2, 3, 4, 5, 8};
  const std::string callee = add_routine(0, [&] {
    int64_t offset = 0;
    int64_t left = paraloc(6, 1).value_size;
    // Walks the chain of pieces and passes the bytes still missing. The first round stores 8 bytes
    // at offset 0 with 12 left, the second one 4 bytes at offset 8 with 4 left.
    for (const TCGParaLocation* l = paraloc(6, 1).location.get(); l; l = l->next.get()) {
      cg->a_load_cgparaloc_ref(list, *l, symbol(dst, offset, 4), left, 4);
      offset += tcgsize2size[l->size];
      left -= tcgsize2size[l->size];
    }
    cg->a_load_cgparaloc_ref(list, *paraloc(7, 1).location, symbol(dst, 32, 8), 16, 8);
    const TRegister sum = cg->getintregister(list, OS_64), t = cg->getintregister(list, OS_64);
    cg->a_load_const_reg(list, OS_64, 0, sum);
    for (int32_t i : ints) {
      // t is used again for each integer, as its value is added to the sum at once.
      cg->a_load_cgparaloc_anyreg(list, OS_64, *paraloc(i, 1).location, t, 8);
      cg->a_op_reg_reg(list, OPCG_ADD, OS_64, t, sum);
    }
    cg->a_load_reg_reg(list, OS_64, OS_64, sum, NR_X0);
  });
  const std::string caller = add_routine(area, [&] {
    cg->a_load_ref_cgpara(list, paraloc(7, 0).size, symbol(src, 32, 8), paraloc(7, 0));
    cg->a_load_ref_cgpara(list, paraloc(6, 0).size, symbol(src, 8, 4), paraloc(6, 0));
    // The integers are loaded after the records, so the copies to the stack and into x6 and w7 are
    // done before x0-x5 are filled.
    for (int32_t i : ints) cg->a_load_const_cgpara(list, OS_64, 1000 + i, paraloc(i, 0));
    cg->a_call_name(list, callee, false);
  });
  const size_t i = call(caller, {}, true);
  run("recordparas");
  // Seven integers of 1000 plus their position: 7000 + 23 = 7023.
  uint64_t want = 0;
  for (int32_t k : ints) want += 1000 + static_cast<uint64_t>(k);
  EXPECT_EQ(result(i), want) << text();
  std::vector<uint8_t> bytes(data_area_size, 0);
  // Bytes 8 to 19 of the source arrive at the start of the area and bytes 32 to 47 at the same
  // offset; the gap between them must stay zero.
  for (int b = 0; b < 12; ++b) bytes[static_cast<size_t>(b)] = source_byte(8 + b);
  for (int b = 0; b < 16; ++b) bytes[static_cast<size_t>(32 + b)] = source_byte(32 + b);
  EXPECT_EQ(dump(i), bytes);
}

}  // namespace
}  // namespace zrk
