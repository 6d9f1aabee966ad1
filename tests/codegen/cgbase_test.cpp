#include "codegen/cgbase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/comphook.h"
#include "core/globtype.h"
#include "support/internalerrors.h"

namespace zrk {
namespace {

using testsupport::capture_internalerror;
using testsupport::expect_internalerror;
using testsupport::internal_errors;

class CgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal_errors.clear();
    do_internalerror = capture_internalerror;
  }
  void TearDown() override { do_internalerror = def_internalerror; }
};

TEST_F(CgBaseTest, SizeClassesHaveTheirBytesAndCounterparts) {
  struct row {
    TCgSize size;
    int32_t bytes;
    TCgSize uns, sig;
  };
  const row rows[] = {
      {OS_NO, 0, OS_NO, OS_NO},        {OS_8, 1, OS_8, OS_S8},       {OS_16, 2, OS_16, OS_S16},
      {OS_32, 4, OS_32, OS_S32},       {OS_64, 8, OS_64, OS_S64},    {OS_128, 16, OS_128, OS_S128},
      {OS_S8, 1, OS_8, OS_S8},         {OS_S32, 4, OS_32, OS_S32},   {OS_S128, 16, OS_128, OS_S128},
      {OS_F32, 4, OS_F32, OS_F32},     {OS_F80, 10, OS_F80, OS_F80}, {OS_C64, 8, OS_C64, OS_C64},
      {OS_F128, 16, OS_F128, OS_F128}, {OS_M8, 1, OS_M8, OS_M8},     {OS_M128, 16, OS_M128, OS_M128},
      {OS_M512, 64, OS_M512, OS_M512}};
  for (const row& r : rows) {
    SCOPED_TRACE(tcgsize2str(r.size));
    EXPECT_EQ(tcgsize2size[r.size], r.bytes);
    EXPECT_EQ(tcgsize2unsigned[r.size], r.uns);
    EXPECT_EQ(tcgsize2signed[r.size], r.sig);
  }
  EXPECT_EQ(tcgsize2str(OS_S32), "OS_S32");
  EXPECT_EQ(tcgsize2str(OS_M512), "OS_M512");
  EXPECT_EQ(tcgloc2str[LOC_REGISTER], "LOC_REG");
  EXPECT_EQ(tcgloc2str[LOC_CSUBSETREF], "LOC_CSSETREF");
  EXPECT_EQ(tcgloc2str[LOC_REFERENCE], "LOC_REF");
  EXPECT_EQ(tfloat2tcgsize[sc80real], OS_F80);
  EXPECT_EQ(tfloat2tcgsize[s64currency], OS_C64);
  EXPECT_EQ(tvarregable2tcgloc[3], LOC_CMMREGISTER);
  EXPECT_EQ(tvarregable2tcgloc[4], LOC_CREGISTER);
}

TEST_F(CgBaseTest, IntegerAndFloatSizeClassesOfByteCounts) {
  const TCgSize ints[] = {OS_NO, OS_8, OS_16, OS_NO, OS_32, OS_NO, OS_NO, OS_NO, OS_64};
  for (int n = 0; n <= 8; ++n) EXPECT_EQ(int_cgsize(n), ints[n]) << n;
  EXPECT_EQ(int_cgsize(16), OS_128);
  EXPECT_EQ(int_cgsize(9), OS_NO);
  EXPECT_EQ(int_cgsize(32), OS_NO);
  EXPECT_EQ(int_float_cgsize(4), OS_F32);
  EXPECT_EQ(int_float_cgsize(8), OS_F64);
  EXPECT_EQ(int_float_cgsize(10), OS_F80);
  EXPECT_EQ(int_float_cgsize(16), OS_F128);
  expect_internalerror(200603211, [] { int_float_cgsize(2); });
}

TEST_F(CgBaseTest, SwappedComparisonsHoldWithTheOperandsExchanged) {
  EXPECT_EQ(swap_opcmp(CMPOP_GT), CMPOP_LT);
  EXPECT_EQ(swap_opcmp(CMPOP_LE), CMPOP_GE);
  EXPECT_EQ(swap_opcmp(CMPOP_ULT), CMPOP_UGT);
  EXPECT_EQ(swap_opcmp(CMPOP_UGE), CMPOP_ULE);
  EXPECT_EQ(swap_opcmp(CMPOP_EQ), CMPOP_EQ);
  EXPECT_EQ(swap_opcmp(CMPOP_NE), CMPOP_NE);
  for (int op = 0; op < topcmp_count; ++op) EXPECT_EQ(swap_opcmp(swap_opcmp(topcmp(op))), topcmp(op));
  EXPECT_TRUE(commutativeops.contains(OPCG_XOR));
  EXPECT_FALSE(commutativeops.contains(OPCG_SUB));
}

TEST_F(CgBaseTest, RegisterCodesSplitIntoTypeSubregisterAndNumber) {
  const TRegister r = newreg(RT_MM, 17, R_SUBMMD);
  EXPECT_EQ(static_cast<uint32_t>(r), (4u << 24) | (10u << 16) | 17u);
  EXPECT_EQ(getregtype(r), RT_MM);
  EXPECT_EQ(getsubreg(r), R_SUBMMD);
  EXPECT_EQ(getsupreg(r), 17);
  EXPECT_EQ(setsubreg(r, R_SUBMMS), newreg(RT_MM, 17, R_SUBMMS));
  EXPECT_EQ(setsupreg(r, 65535), newreg(RT_MM, 65535, R_SUBMMD));
}

TEST_F(CgBaseTest, GenericRegisterNames) {
  EXPECT_EQ(generic_regname(newreg(RT_INT, 5, R_SUBD)), "ireg5d");
  EXPECT_EQ(generic_regname(newreg(RT_MM, 17, R_SUBMMD)), "mreg17md");
  EXPECT_EQ(generic_regname(newreg(RT_INT, 0, R_SUBQ)), "ireg0q");
  EXPECT_EQ(generic_regname(newreg(RT_SPECIAL, 2, R_SUBNONE)), "subset_reg2");
  EXPECT_EQ(generic_regname(newreg(RT_MM, 40, R_SUBMM2D)), "mreg40m2d");
  EXPECT_EQ(generic_regname(TRegister(7u << 24)), "INVALID");
  expect_internalerror(200308252, [] { generic_regname(newreg(RT_INT, 1, 8)); });
  expect_internalerror(200308252, [] { generic_regname(newreg(RT_MM, 1, 30)); });
  expect_internalerror(200308252, [] { generic_regname(newreg(RT_MM, 1, 36)); });
}

TEST_F(CgBaseTest, ReferencesBuiltAlikeCompareEqualAndAnyFieldTells) {
  treference a, b;
  reference_reset_base(a, newreg(RT_INT, 1, R_SUBQ), 16, ctempposinvalid, 8, {});
  reference_reset_base(b, newreg(RT_INT, 1, R_SUBQ), 16, ctempposinvalid, 8, {});
  EXPECT_TRUE(references_equal(a, b));
  b.selector = 1;
  EXPECT_FALSE(references_equal(a, b));
  EXPECT_FALSE(references_equal(a, setalignment(a, 4)));
  EXPECT_EQ(setalignment(a, 4).alignment, 4);
  treference c = a;
  c.temp_position = treftemppos{0};
  EXPECT_FALSE(references_equal(a, c));
}

TEST_F(CgBaseTest, ResetsClearTheWholeReference) {
  treference ref;
  ref.offset = 99;
  ref.index = newreg(RT_INT, 3, R_SUBQ);
  ref.shift_amount = 3;
  reference_reset(ref, 4, {vol_read});
  EXPECT_EQ(ref.offset, 0);
  EXPECT_EQ(ref.index, REG_NONE);
  EXPECT_EQ(ref.shift_amount, 0);
  EXPECT_EQ(ref.temp_position, ctempposinvalid);
  EXPECT_EQ(ref.temp_position.val, INT64_MIN);
  EXPECT_EQ(ref.alignment, 4);
  EXPECT_TRUE(ref.volatility.contains(vol_read));

  auto* sym = reinterpret_cast<TAsmSymbol*>(&ref);  // only compared
  reference_reset_symbol(ref, sym, -8, 1, {});
  EXPECT_EQ(ref.symbol, sym);
  EXPECT_EQ(ref.offset, -8);
  EXPECT_EQ(ref.base, REG_NONE);
  EXPECT_EQ(ref.temp_position, ctempposinvalid);

  reference_reset_base(ref, newreg(RT_INT, 29, R_SUBQ), 24, treftemppos{24}, 8, {});
  EXPECT_EQ(ref.symbol, nullptr);
  EXPECT_EQ(ref.temp_position.val, 24);
}

TEST_F(CgBaseTest, LocationResets) {
  tlocation l;
  l.reg = newreg(RT_INT, 1, R_SUBQ);
  l.value = 5;
  l.reference.offset = 12;
  location_reset(l, LOC_REGISTER, OS_32);
  EXPECT_EQ(l.loc, LOC_REGISTER);
  EXPECT_EQ(l.size, OS_32);
  EXPECT_EQ(l.reg, REG_NONE);
  EXPECT_EQ(l.reg_high, REG_NONE);
  EXPECT_EQ(l.value, 0);
  EXPECT_EQ(l.reference.offset, 0);

  location_reset_ref(l, LOC_REFERENCE, OS_64, 8, {});
  EXPECT_EQ(l.loc, LOC_REFERENCE);
  EXPECT_EQ(l.reference.temp_position, ctempposinvalid);
  EXPECT_EQ(l.reference.base, REG_NONE);
  EXPECT_EQ(l.reference.offset, 0);
  EXPECT_EQ(l.reference.alignment, 8);

  auto* t = reinterpret_cast<TAsmLabel*>(&l);
  location_reset_jump(l, t, nullptr);
  EXPECT_EQ(l.loc, LOC_JUMP);
  EXPECT_EQ(l.size, OS_NO);
  EXPECT_EQ(l.true_label, t);

  tlocation copy;
  location_copy(copy, l);
  EXPECT_EQ(copy, l);

  for (TCGLoc kind : {LOC_JUMP, LOC_REFERENCE, LOC_CREFERENCE})
    expect_internalerror(2009020705, [&] { location_reset(l, kind, OS_8); });
}

TEST_F(CgBaseTest, Shuffles) {
  EXPECT_FALSE(realshuffle(nullptr));
  EXPECT_FALSE(realshuffle(mms_movescalar));
  EXPECT_FALSE(realshuffle(mms_variable));
  EXPECT_TRUE(realshuffle(mms_2));
  EXPECT_TRUE(shufflescalar(mms_movescalar));
  EXPECT_FALSE(shufflescalar(mms_4));
  EXPECT_EQ(mms_variable->len, -1);
  ASSERT_EQ(mms_32->len, 32);
  EXPECT_EQ(mms_32->shuffles[31], 32);

  tmmshuffle same{2, {0x0101, 0x0202}};
  EXPECT_FALSE(realshuffle(&same));
  tmmshuffle s{2, {0x0013, 0x00F2}};
  removeshuffles(s);
  EXPECT_EQ(s.shuffles, (std::vector<uint16_t>{0x0001 | 0x0003, 0x000F | 0x0002}));
}

TEST_F(CgBaseTest, WorklistGrowsInStepsAndKeepsNoOrderOnRemoval) {
  TSuperRegisterWorklist w;
  EXPECT_EQ(w.capacity, 0);
  std::vector<uint16_t> capacities;
  for (TSuperRegister r = 0; r < 500; ++r) {
    w.add(r);
    if (capacities.empty() || capacities.back() != w.capacity) capacities.push_back(w.capacity);
    if (r == 16) {
      EXPECT_EQ(w.capacity, 48);  // after 17 registers
    }
  }
  EXPECT_EQ(capacities, (std::vector<uint16_t>{16, 48, 112, 240, 496, 752}));
  EXPECT_EQ(w.get(), 499);
  EXPECT_EQ(w.get(), 498);

  TSuperRegisterWorklist abc;
  for (TSuperRegister r : {10, 11, 12}) abc.add(r);
  TSuperRegisterWorklist copy = abc;
  abc.deleteidx(0);
  ASSERT_EQ(abc.length, 2);
  EXPECT_EQ(abc.readidx(0), 12);
  EXPECT_EQ(abc.readidx(1), 11);
  EXPECT_EQ(copy.length, 3);  // a copy has its own buffer
  EXPECT_EQ(copy.readidx(0), 10);

  EXPECT_FALSE(abc.addnodup(11));
  EXPECT_TRUE(abc.addnodup(13));
  EXPECT_TRUE(abc.Delete(12));
  EXPECT_FALSE(abc.Delete(12));
  EXPECT_EQ(abc.length, 2);
  abc.clear();
  EXPECT_EQ(abc.length, 0);
  expect_internalerror(200310142, [&] { abc.get(); });
  expect_internalerror(200310144, [&] { abc.deleteidx(0); });
  expect_internalerror(2005010601, [&] { abc.readidx(0); });
}

TEST_F(CgBaseTest, SignedMagicNumbersMatchTheReferenceValues) {
  struct row {
    int n;
    int64_t d, magic;
    int32_t shift;
  };
  const row rows[] = {{32, 3, 0x55555556, 0},         {32, 7, 2454267027, 2},
                      {32, -3, -2863311531, 1},       {32, -5, -1717986919, 1},
                      {64, 7, 0x4924924924924925, 1}, {64, 10, 0x6666666666666667, 2}};
  for (const row& r : rows) {
    int64_t magic;
    int32_t shift;
    calc_divconst_magic_signed(r.n, r.d, magic, shift);
    EXPECT_EQ(magic, r.magic) << r.n << "/" << r.d;
    EXPECT_EQ(shift, r.shift) << r.n << "/" << r.d;
  }
}

TEST_F(CgBaseTest, UnsignedMagicNumbersMatchTheReferenceValues) {
  struct row {
    int n;
    uint64_t d, magic;
    bool add;
    int32_t shift;
  };
  const row rows[] = {{32, 3, 0xAAAAAAAB, false, 1},
                      {32, 7, 0x24924925, true, 3},
                      {32, 2, 0x80000000, false, 0},
                      {64, 10, 0xCCCCCCCCCCCCCCCD, false, 3}};
  for (const row& r : rows) {
    uint64_t magic;
    bool add;
    int32_t shift;
    calc_divconst_magic_unsigned(r.n, r.d, magic, add, shift);
    EXPECT_EQ(magic, r.magic) << r.n << "/" << r.d;
    EXPECT_EQ(add, r.add) << r.n << "/" << r.d;
    EXPECT_EQ(shift, r.shift) << r.n << "/" << r.d;
  }
}

// The quotients the magic numbers give, as a division by multiplication
// computes them, against real division.
TEST_F(CgBaseTest, MagicNumbersDivide) {
  std::mt19937_64 rng(7);
  std::vector<int64_t> divisors = {2, 3, 5, 6, 7, 10, 12, 25, 125, 641, 1000, 65537, 1 << 30};
  for (int64_t d : std::vector<int64_t>(divisors)) divisors.push_back(-d);
  for (int n : {32, 64}) {
    for (int64_t d : divisors) {
      int64_t magic;
      int32_t shift;
      calc_divconst_magic_signed(n, d, magic, shift);
      for (int i = 0; i < 2000; ++i) {
        int64_t x = static_cast<int64_t>(rng());
        if (n == 32) x = static_cast<int32_t>(x);
        if (i < 4) x = n == 32 ? (i % 2 ? INT32_MIN : INT32_MAX) : (i % 2 ? INT64_MIN : INT64_MAX);
        // The N-bit signed multiplier, the high half of the product and its
        // correction, the shift, and one added to a negative quotient.
        const int64_t m = n == 32 ? static_cast<int32_t>(magic) : magic;
        int64_t t = static_cast<int64_t>((static_cast<__int128>(x) * m) >> n);
        if (d > 0 && m < 0) t += x;
        if (d < 0 && m > 0) t -= x;
        int64_t q = t >> shift;
        if (q < 0) ++q;
        ASSERT_EQ(q, x / d) << n << ": " << x << " / " << d;
      }
    }
    for (int64_t sd : divisors) {
      if (sd < 0) continue;
      const auto d = static_cast<uint64_t>(sd);
      uint64_t magic;
      bool add;
      int32_t shift;
      calc_divconst_magic_unsigned(n, d, magic, add, shift);
      for (int i = 0; i < 2000; ++i) {
        uint64_t x = rng();
        if (n == 32) x &= 0xFFFFFFFFu;
        if (i == 0) x = n == 32 ? 0xFFFFFFFFu : ~uint64_t{0};
        const auto hi = static_cast<uint64_t>((static_cast<unsigned __int128>(x) * magic) >> n);
        const uint64_t q = add ? (((x - hi) >> 1) + hi) >> (shift - 1) : hi >> shift;
        ASSERT_EQ(q, x / d) << n << ": " << x << " / " << d;
      }
    }
  }
}

TEST_F(CgBaseTest, MagicNumbersOfDivisorZeroAreADivisionByZero) {
  int64_t magic;
  uint64_t umagic;
  int32_t shift;
  bool add;
  EXPECT_THROW(calc_divconst_magic_signed(32, 0, magic, shift), ERunError);
  EXPECT_THROW(calc_divconst_magic_unsigned(32, 0, umagic, add, shift), ERunError);
}

}  // namespace
}  // namespace zrk
