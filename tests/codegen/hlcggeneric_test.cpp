// The generic forms of the type-aware generator: floating-point and vector
// moves, vector operations, integer operations on memory, bit fields and
// locations, and compare-and-jump, each built from the primitives.  They
// are called on the AArch64 generator through the base class (the bridge
// replaces most of them), so the instruction text shows how they are
// composed; a recorder of the vector primitives shows the shuffles passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/hlcg2ll.h"
#include "codegen/paramgr.h"
#include "hlcgfixture.h"
#include "typerules/defutil.h"

namespace zrk::cgtest {
namespace {

using lines = std::vector<std::string>;

tlocation reg_loc(TCGLoc kind, TRegister r, TCgSize size) {
  tlocation l;
  location_reset(l, kind, size);
  l.reg = r;
  return l;
}

tlocation ref_loc(const treference& r, TCgSize size) {
  tlocation l;
  location_reset_ref(l, LOC_REFERENCE, size, 8, {});
  l.reference = r;
  return l;
}

// Bits 8 to 15 of x3.
tlocation field_loc() {
  tlocation l;
  location_reset(l, LOC_SUBSETREG, OS_64);
  l.subset_reg.holder_reg = NR_X3;
  l.subset_reg.holder_size = OS_64;
  l.subset_reg.start_bit = 8;
  l.subset_reg.bit_length = 8;
  return l;
}

// A one-piece parameter description.
void one_piece(TCGPara& p, tdef* def, TCGLoc kind, TRegister reg, tdef* piecedef) {
  p.reset();
  p.def = def;
  p.size = def_cgsize(def);
  p.value_size = def->size();
  p.alignment = 8;
  TCGParaLocation* piece = p.add_location();
  piece->loc = kind;
  piece->reg = reg;
  piece->def = piecedef;
  piece->size = def_cgsize(piecedef);
  if (kind == LOC_REFERENCE) {
    piece->reference_index = NR_SP;
    piece->reference_offset = 16;
  }
}

using HlcgGenericTest = HlcgTest;

TEST_F(HlcgGenericTest, ThreeRegisterOperationsKeepTheSecondSourceOnTheLeft) {
  // r1 := r2 - r1 goes through a temporary; an addition into its own
  // source is done in place.
  hlcg->thlcgobj::a_op_reg_reg_reg(list, OPCG_SUB, s64, NR_X1, NR_X2, NR_X1);
  EXPECT_EQ(take(), (lines{"mov x9,x2", "sub x9,x9,x1", "mov x1,x9"}));
  hlcg->thlcgobj::a_op_reg_reg_reg(list, OPCG_ADD, s64, NR_X1, NR_X2, NR_X1);
  EXPECT_EQ(take(), (lines{"add x1,x1,x2"}));
  hlcg->thlcgobj::a_op_reg_reg_reg(list, OPCG_SUB, s64, NR_X1, NR_X2, NR_X3);
  EXPECT_EQ(take(), (lines{"mov x3,x2", "sub x3,x3,x1"}));
  hlcg->thlcgobj::a_op_const_reg_reg(list, OPCG_ADD, s32, 5, NR_W1, NR_W2);
  EXPECT_EQ(take(), (lines{"mov w2,w1", "add w2,w2,#5"}));
}

TEST_F(HlcgGenericTest, UnaryOperationsOnMemoryAndRegisters) {
  // not of memory into a register leaves memory alone; negation of memory
  // writes it back and ignores the register operand.
  hlcg->thlcgobj::a_op_ref_reg(list, OPCG_NOT, s64, ref(NR_X1, 8), NR_X4);
  EXPECT_EQ(take(), (lines{"ldr x4,[x1, #8]", "mvn x4,x4"}));
  hlcg->thlcgobj::a_op_reg_ref(list, OPCG_NEG, s64, NR_X7, ref(NR_X1, 8));
  EXPECT_EQ(take(), (lines{"ldr x9,[x1, #8]", "neg x9,x9", "str x9,[x1, #8]"}));
  hlcg->thlcgobj::a_op_reg_ref(list, OPCG_ADD, s32, NR_W7, ref(NR_X1, 4));
  EXPECT_EQ(take(), (lines{"ldr w10,[x1, #4]", "add w10,w10,w7", "str w10,[x1, #4]"}));
  hlcg->thlcgobj::a_op_ref(list, OPCG_NOT, s32, ref(NR_X1, 4));
  EXPECT_EQ(take(), (lines{"ldr w11,[x1, #4]", "mvn w11,w11", "str w11,[x1, #4]"}));
  hlcg->thlcgobj::a_op_const_ref(list, OPCG_SUB, s64, 3, ref(NR_X2, 0));
  EXPECT_EQ(take(), (lines{"ldr x12,[x2]", "sub x12,x12,#3", "str x12,[x2]"}));
  expect_internalerror(2020050711, [&] { hlcg->thlcgobj::a_op_reg(list, OPCG_ADD, s64, NR_X1); });
  expect_internalerror(2020050712, [&] { hlcg->thlcgobj::a_op_ref(list, OPCG_OR, s64, ref(NR_X1, 0)); });
}

TEST_F(HlcgGenericTest, OperationsOnLocationsByKind) {
  hlcg->thlcgobj::a_op_const_loc(list, OPCG_ADD, s64, 1, reg_loc(LOC_REGISTER, NR_X5, OS_64));
  EXPECT_EQ(take(), (lines{"add x5,x5,#1"}));
  hlcg->thlcgobj::a_op_reg_loc(list, OPCG_XOR, s64, NR_X6, ref_loc(ref(NR_X1, 16), OS_64));
  EXPECT_EQ(take(), (lines{"ldr x9,[x1, #16]", "eor x9,x9,x6", "str x9,[x1, #16]"}));
  // A bit field: taken out, changed, put back.
  hlcg->thlcgobj::a_op_const_loc(list, OPCG_ADD, u8, 1, field_loc());
  EXPECT_EQ(take(),
            (lines{"ubfx x11,x3,#8,#8", "mov w10,w11", "add w10,w10,#1", "uxtb w10,w10", "bfi x3,x10,#8,#8"}));
  hlcg->thlcgobj::a_op_loc(list, OPCG_NOT, u8, field_loc());
  EXPECT_EQ(take(), (lines{"ubfx x12,x3,#8,#8", "mvn x12,x12", "bfi x3,x12,#8,#8"}));
  // Memory into memory goes through a register.
  hlcg->thlcgobj::a_op_ref_loc(list, OPCG_ADD, s64, ref(NR_X1, 0), ref_loc(ref(NR_X2, 8), OS_64));
  EXPECT_EQ(take(), (lines{"ldr x13,[x1]", "ldr x14,[x2, #8]", "add x14,x14,x13", "str x14,[x2, #8]"}));
  tlocation constant;
  location_reset(constant, LOC_CONSTANT, OS_64);
  expect_internalerror(2020050703, [&] { hlcg->thlcgobj::a_op_loc(list, OPCG_NEG, s64, constant); });
  expect_internalerror(2010120428, [&] { hlcg->thlcgobj::a_op_const_loc(list, OPCG_ADD, s64, 1, constant); });
  expect_internalerror(2010120429, [&] { hlcg->thlcgobj::a_op_reg_loc(list, OPCG_ADD, s64, NR_X1, constant); });
  expect_internalerror(2010120418,
                       [&] { hlcg->thlcgobj::a_op_ref_loc(list, OPCG_ADD, s64, ref(NR_X1, 0), constant); });
}

TEST_F(HlcgGenericTest, OverflowCheckingFormsReportNoOverflowLocation) {
  tlocation ov = reg_loc(LOC_REGISTER, NR_X1, OS_64);
  hlcg->thlcgobj::a_op_const_reg_reg_checkoverflow(list, OPCG_ADD, s64, 2, NR_X1, NR_X2, false, ov);
  EXPECT_EQ(ov.loc, LOC_VOID);
  ov = reg_loc(LOC_REGISTER, NR_X1, OS_64);
  hlcg->thlcgobj::a_op_reg_reg_reg_checkoverflow(list, OPCG_ADD, s64, NR_X1, NR_X2, NR_X3, false, ov);
  EXPECT_EQ(ov.loc, LOC_VOID);
  EXPECT_EQ(take(), (lines{"add x2,x1,#2", "add x3,x2,x1"}));
  expect_internalerror(2010122910, [&] {
    hlcg->thlcgobj::a_op_const_reg_reg_checkoverflow(list, OPCG_ADD, s64, 2, NR_X1, NR_X2, true, ov);
  });
  expect_internalerror(2010122911, [&] {
    hlcg->thlcgobj::a_op_reg_reg_reg_checkoverflow(list, OPCG_ADD, s64, NR_X1, NR_X2, NR_X3, true, ov);
  });
}

TEST_F(HlcgGenericTest, ComparesJumpWhenTheOperandNamedLastStandsInTheRelation) {
  TAsmLabel* l = nullptr;
  current_asmdata->getjumplabel(l);
  const std::string lab = asmtest::symbol_text(l);
  // The constant 5 as location and "<": jumps when 5 < [ref], so the
  // memory value is compared with the exchanged relation, [ref] > 5.
  tlocation five;
  location_reset(five, LOC_CONSTANT, OS_64);
  five.value = 5;
  hlcg->thlcgobj::a_cmp_ref_loc_label(list, s64, CMPOP_LT, ref(NR_X1, 8), five, l);
  EXPECT_EQ(take(), (lines{"ldr x9,[x1, #8]", "cmp x9,#5", "b.gt " + lab}));
  // With a bit field: the memory operand goes into the register.
  hlcg->thlcgobj::a_cmp_ref_loc_label(list, u8, CMPOP_ULT, ref(NR_X1, 0), field_loc(), l);
  EXPECT_EQ(take(), (lines{"ldrb w10,[x1]", "ubfx x12,x3,#8,#8", "mov w11,w12", "cmp w10,w11", "b.hi " + lab}));
  hlcg->thlcgobj::a_cmp_loc_reg_label(list, s64, CMPOP_EQ, five, NR_X4, l);
  EXPECT_EQ(take(), (lines{"cmp x4,#5", "b.eq " + lab}));
  hlcg->thlcgobj::a_cmp_const_loc_label(list, s64, CMPOP_GT, 7, ref_loc(ref(NR_X2, 0), OS_64), l);
  EXPECT_EQ(take(), (lines{"ldr x13,[x2]", "cmp x13,#7", "b.gt " + lab}));
  hlcg->thlcgobj::a_cmp_reg_ref_label(list, s32, CMPOP_LT, NR_W5, ref(NR_X2, 4), l);
  EXPECT_EQ(take(), (lines{"ldr w14,[x2, #4]", "cmp w14,w5", "b.lt " + lab}));
  expect_internalerror(2010120430, [&] { hlcg->thlcgobj::a_cmp_const_loc_label(list, s64, CMPOP_EQ, 1, five, l); });
  tlocation flags;
  location_reset(flags, LOC_FLAGS, OS_NO);
  expect_internalerror(2010120431, [&] { hlcg->thlcgobj::a_cmp_loc_reg_label(list, s64, CMPOP_EQ, flags, NR_X1, l); });
  expect_internalerror(2010120432,
                       [&] { hlcg->thlcgobj::a_cmp_ref_loc_label(list, s64, CMPOP_EQ, ref(NR_X1, 0), flags, l); });
}

TEST_F(HlcgGenericTest, FloatMovesByLocationKind) {
  const TRegister d1 = newreg(RT_MM, 1, R_SUBMMD);
  const TRegister d2 = newreg(RT_MM, 2, R_SUBMMD);
  hlcg->thlcgobj::a_loadmm_loc_reg(list, dbl, dbl, ref_loc(ref(NR_X1, 8), OS_F64), d2, mms_movescalar);
  hlcg->thlcgobj::a_loadmm_reg_loc(list, dbl, dbl, d2, ref_loc(ref(NR_X1, 16), OS_F64), mms_movescalar);
  hlcg->thlcgobj::a_loadmm_ref_ref(list, dbl, single, ref(NR_X1, 0), ref(NR_X2, 0), mms_movescalar);
  EXPECT_EQ(take(), (lines{"ldr d2,[x1, #8]", "str d2,[x1, #16]", "ldr d17,[x1]", "fcvt s16,d17", "str s16,[x2]"}));
  hlcg->thlcgobj::a_loadmm_loc_ref(list, dbl, dbl, reg_loc(LOC_MMREGISTER, d1, OS_F64), ref(NR_X3, 0),
                                   mms_movescalar);
  hlcg->thlcgobj::a_loadmm_loc_ref(list, u64, dbl, reg_loc(LOC_REGISTER, NR_X4, OS_64), ref(NR_X3, 8),
                                   mms_movescalar);
  EXPECT_EQ(take(), (lines{"str d1,[x3]", "ins v18.d[0],x4", "str d18,[x3, #8]"}));
  tlocation constant;
  location_reset(constant, LOC_CONSTANT, OS_64);
  expect_internalerror(2010120412, [&] { hlcg->thlcgobj::a_loadfpu_loc_reg(list, dbl, dbl, constant, d1); });
  expect_internalerror(2014080802,
                       [&] { hlcg->thlcgobj::a_loadfpu_loc_ref(list, dbl, dbl, constant, ref(NR_X1, 0)); });
  expect_internalerror(2010120413, [&] { hlcg->thlcgobj::a_loadfpu_reg_loc(list, dbl, dbl, d1, constant); });
  expect_internalerror(2010120414,
                       [&] { hlcg->thlcgobj::a_loadmm_loc_reg(list, dbl, dbl, constant, d1, mms_movescalar); });
  expect_internalerror(2010120417,
                       [&] { hlcg->thlcgobj::a_loadmm_reg_loc(list, dbl, dbl, d1, constant, mms_movescalar); });
  expect_internalerror(2014080803, [&] {
    hlcg->thlcgobj::a_loadmm_loc_ref(list, dbl, dbl, constant, ref(NR_X1, 0), mms_movescalar);
  });
}

TEST_F(HlcgGenericTest, FloatParametersInIntegerRegistersGoThroughMemory) {
  // A Double for an integer register: stored to a temporary, loaded as an
  // integer of the same size.
  TCGPara p;
  one_piece(p, dbl, LOC_REGISTER, NR_X0, u64);
  hlcg->thlcgobj::a_loadmm_reg_cgpara(list, dbl, newreg(RT_MM, 3, R_SUBMMD), p, mms_movescalar);
  EXPECT_EQ(take(), (lines{"umov x0,v3.d[0]"}));
  hlcg->thlcgobj::a_loadfpu_ref_cgpara(list, dbl, ref(NR_X1, 8), p);
  EXPECT_EQ(take(), (lines{"ldr x0,[x1, #8]"}));
  // The floating-point family stores to the temporary first; this target
  // keeps floats in vector registers and has no such store.
  expect_internalerror(2014122109,
                       [&] { hlcg->thlcgobj::a_loadfpu_reg_cgpara(list, dbl, newreg(RT_MM, 3, R_SUBMMD), p); });
  list.clear();
  one_piece(p, dbl, LOC_REGISTER, NR_W0, u32);
  expect_internalerror(2014080603, [&] { hlcg->thlcgobj::a_loadfpu_ref_cgpara(list, dbl, ref(NR_X1, 8), p); });
  // Into a stack slot and into a vector register.
  one_piece(p, dbl, LOC_REFERENCE, REG_NONE, dbl);
  hlcg->thlcgobj::a_loadmm_reg_cgpara(list, dbl, newreg(RT_MM, 3, R_SUBMMD), p, mms_movescalar);
  one_piece(p, dbl, LOC_MMREGISTER, newreg(RT_MM, 0, R_SUBMMD), dbl);
  hlcg->thlcgobj::a_loadmm_ref_cgpara(list, dbl, ref(NR_X1, 0), p, mms_movescalar);
  EXPECT_EQ(take(), (lines{"str d3,[sp, #16]", "ldr d16,[x1]", "fmov d0,d16"}));
  // An integer register takes only a scalar move.
  tmmshuffle swap{2, {0x0102, 0x0201}};
  one_piece(p, dbl, LOC_REGISTER, NR_X0, u64);
  expect_internalerror(2012071205, [&] {
    hlcg->thlcgobj::a_loadmm_reg_cgpara(list, dbl, newreg(RT_MM, 3, R_SUBMMD), p, &swap);
  });
  tlocation constant;
  location_reset(constant, LOC_CONSTANT, OS_64);
  expect_internalerror(2012071202,
                       [&] { hlcg->thlcgobj::a_loadmm_loc_cgpara(list, dbl, constant, p, mms_movescalar); });
}

// Records the shuffles the generic vector forms hand to the primitives.
class ShuffleRecorder : public thlcgaarch64 {
 public:
  void a_loadmm_ref_reg(TAsmList&, tdef*, tdef*, const treference&, TRegister, pmmshuffle shuffle) override {
    seen.push_back("load " + describe(shuffle));
  }
  void a_loadmm_reg_ref(TAsmList&, tdef*, tdef*, TRegister, const treference&, pmmshuffle shuffle) override {
    seen.push_back("store " + describe(shuffle));
  }
  void a_opmm_reg_reg(TAsmList&, topcg, tdef*, TRegister, TRegister, pmmshuffle shuffle) override {
    seen.push_back("op " + describe(shuffle));
  }
  static std::string describe(pmmshuffle s) {
    if (!s) return "none";
    std::string t;
    for (int i = 0; i < s->len; ++i) t += (i ? " " : "") + std::to_string(s->shuffles[i]);
    return t;
  }
  std::vector<std::string> seen;
};

TEST_F(HlcgGenericTest, AReorderingShuffleIsAppliedOnTheLoadOnly) {
  ShuffleRecorder rec;
  tmmshuffle swap{2, {0x0102, 0x0201}};
  rec.thlcgobj::a_opmm_reg_ref(list, OPCG_ADD, dbl, newreg(RT_MM, 1, R_SUBMMD), ref(NR_X1, 0), &swap);
  rec.thlcgobj::a_opmm_ref_reg(list, OPCG_ADD, dbl, ref(NR_X1, 0), newreg(RT_MM, 1, R_SUBMMD), &swap);
  rec.thlcgobj::a_opmm_loc_reg(list, OPCG_UMUL, dbl, reg_loc(LOC_MMREGISTER, newreg(RT_MM, 2, R_SUBMMD), OS_F64),
                     newreg(RT_MM, 1, R_SUBMMD), &swap);
  // The load gets the shuffle, the operation and the store its entries
  // with the reordering folded away; an operand already in a register
  // passes the shuffle on to the operation.
  EXPECT_EQ(rec.seen, (std::vector<std::string>{"load 258 513", "op 2 1", "store 2 1", "load 258 513", "op 2 1",
                                                "op 258 513"}));
  tlocation constant;
  location_reset(constant, LOC_CONSTANT, OS_64);
  expect_internalerror(2012071201, [&] {
    rec.thlcgobj::a_opmm_loc_reg(list, OPCG_ADD, dbl, constant, newreg(RT_MM, 1, R_SUBMMD), mms_movescalar);
  });
}

}  // namespace
}  // namespace zrk::cgtest
