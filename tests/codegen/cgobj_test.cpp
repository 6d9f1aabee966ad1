// The generic low-level generator: the simplification of constant
// operands, the operations it reduces to the target's primitives, the
// parameter pieces it composes, and the cases that must emit nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgfixture.h"
#include "cgvalues.h"

namespace zrk {
namespace {

using namespace cgtest;

class GenericCodegen : public CodegenTest {};

TEST_F(GenericCodegen, ConstantOperandsAreSimplified) {
  struct Case {
    TCgSize size;
    topcg op;
    int64_t a;
    bool overflow_checks;
    topcg want_op;
    int64_t want_a;
  };
  // A shift loses the overflow a multiplication would report, so UMUL by 8 becomes SHL by 3 only
  // without overflow checks. SDIV by 8 stays, as an arithmetic shift rounds down: -1 / 8 is 0 but
  // -1 shifted right by 3 is -1. Division by 0 is left alone, and a rotation count is taken modulo
  // the width: 33 on 32 bits is 1.
  const Case cases[] = {
      {OS_8, OPCG_AND, 255, false, OPCG_NONE, 255},  // all bits of 8 bits
      {OS_16, OPCG_AND, 255, false, OPCG_AND, 255},
      {OS_32, OPCG_AND, 0, false, OPCG_MOVE, 0},
      {OS_32, OPCG_OR, 0xFFFFFFFF, false, OPCG_MOVE, 0xFFFFFFFF},
      {OS_32, OPCG_OR, 0, false, OPCG_NONE, 0},
      {OS_64, OPCG_UMUL, 8, false, OPCG_SHL, 3},
      {OS_64, OPCG_UMUL, 8, true, OPCG_UMUL, 8},
      {OS_64, OPCG_SDIV, 8, false, OPCG_SDIV, 8},
      {OS_64, OPCG_UDIV, 16, false, OPCG_SHR, 4},
      {OS_64, OPCG_UDIV, 1, false, OPCG_NONE, 1},
      {OS_64, OPCG_UDIV, 0, false, OPCG_UDIV, 0},
      {OS_32, OPCG_ROL, 33, false, OPCG_ROL, 1},
      {OS_64, OPCG_ROR, 64, false, OPCG_NONE, 0},
      {OS_64, OPCG_SMUL, 0, false, OPCG_MOVE, 0},
      {OS_64, OPCG_SMUL, 1, false, OPCG_NONE, 1},
      {OS_64, OPCG_SUB, 0, false, OPCG_NONE, 0},
      {OS_64, OPCG_NEG, 0, false, OPCG_NEG, 0},
  };
  for (const Case& c : cases) {
    // Set in both directions for each row, so that a row does not inherit the switch from the row
    // before.
    if (c.overflow_checks)
      current_settings.localswitches.include(ls_check_overflow);
    else
      current_settings.localswitches.exclude(ls_check_overflow);
    topcg op = c.op;
    int64_t a = c.a;
    // Both op and a are changed in place, hence the copies of the row's values.
    cg->optimize_op_const(c.size, op, a);
    EXPECT_EQ(op, c.want_op) << tcgsize2str(c.size) << " op " << c.op << " " << c.a;
    EXPECT_EQ(a, c.want_a) << tcgsize2str(c.size) << " op " << c.op << " " << c.a;
  }
  topcg op = OPCG_ROL;
  int64_t a = 3;
  expect_internalerror(2019050521, [&] { cg->optimize_op_const(OS_128, op, a); });
}

TEST_F(GenericCodegen, ThreeOperandFormsOfTheGenericGenerator) {
  // dst := src2 - src1 with src1 = dst: the generic form goes through a
  // new register; an addition just adds.
  cg->tcg::a_op_reg_reg_reg(list, OPCG_SUB, OS_64, NR_X1, NR_X2, NR_X1);
  EXPECT_EQ(take(), (std::vector<std::string>{"mov x9,x2", "sub x9,x9,x1", "mov x1,x9"}));
  cg->tcg::a_op_reg_reg_reg(list, OPCG_ADD, OS_64, NR_X1, NR_X2, NR_X1);
  EXPECT_EQ(take(), (std::vector<std::string>{"add x1,x1,x2"}));
  // The destination is neither source here, so no extra register is needed.
  cg->tcg::a_op_reg_reg_reg(list, OPCG_SUB, OS_64, NR_X1, NR_X2, NR_X0);
  EXPECT_EQ(take(), (std::vector<std::string>{"mov x0,x2", "sub x0,x0,x1"}));
}

TEST_F(GenericCodegen, SymbolReadModifyWriteLoadsTheAddressOnce) {
  TAsmSymbol* sym = current_asmdata->refasmsymbol("cg_counter", AT_DATA, false);
  cg->a_op_const_ref(list, OPCG_ADD, OS_32, 1, symbol(sym, 0, 4));
  // The address loaded from the GOT stays in x9 and serves both the load and the store, while the
  // value gets its own register w10.
  EXPECT_EQ(take(), (std::vector<std::string>{"adrp x9,:got:cg_counter", "ldr x9,[x9, :got_lo12:cg_counter]",
                                              "ldr w10,[x9]", "add w10,w10,#1", "str w10,[x9]"}));
  // The one-operand forms take operations such as NOT or NEG; ADD and SUB lack their second
  // operand here and raise an internal error.
  expect_internalerror(2020050710, [&] { cg->a_op_ref(list, OPCG_ADD, OS_32, ref(NR_X1, 0)); });
  expect_internalerror(2020050701, [&] { cg->a_op_reg(list, OPCG_SUB, OS_32, NR_W1); });
}

TEST_F(GenericCodegen, WhatIsAlreadyInPlaceEmitsNothing) {
  cg->a_load_ref_ref(list, OS_32, OS_32, ref(NR_X1, 8), ref(NR_X1, 8));
  EXPECT_TRUE(take().empty()) << "equal references";
  TCGParaLocation stack;
  stack.loc = LOC_REFERENCE;
  stack.size = OS_NO;
  stack.reference_index = NR_FP;
  stack.reference_offset = 16;
  cg->a_load_cgparaloc_ref(list, stack, ref(NR_FP, 16), 24, 8);
  EXPECT_TRUE(take().empty()) << "a received stack piece already at its place";
  cg->a_load_cgparaloc_ref(list, stack, ref(NR_SP, 0), 8, 8);
  // That the copy uses x9 also shows that the two calls before it took no register from the pool.
  EXPECT_EQ(take(), (std::vector<std::string>{"ldr x9,[x29, #16]", "str x9,[sp]"}));
  cg->tcg::g_restore_registers(list);
  EXPECT_TRUE(take().empty()) << "nothing was saved";
}

TEST_F(GenericCodegen, ReceivedRegisterPiecesAreStoredInParts) {
  TCGParaLocation p;
  p.loc = LOC_REGISTER;
  p.size = OS_64;
  p.reg = NR_X0;
  // Seven bytes are split into 4 + 2 + 1. The shifts change x0 itself, so the piece's register no
  // longer holds the parameter afterwards; after 32 + 16 bits the last byte sits in bits 0-7 and
  // goes to offset 6.
  cg->a_load_cgparaloc_ref(list, p, ref(NR_X1, 0, 1), 7, 1);
  const std::vector<std::string> got = take();
  // 4, 2 and 1 bytes at offsets 0, 4 and 6, shifting right by 32 and 16
  // between them (each store of a 1-aligned place is bytewise).
  ASSERT_FALSE(got.empty());
  EXPECT_NE(std::find(got.begin(), got.end(), "lsr x0,x0,#32"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "lsr x0,x0,#16"), got.end());
  EXPECT_EQ(got.back(), "strb w0,[x1, #6]");
  cg->a_load_cgparaloc_ref(list, p, ref(NR_X1, 0, 8), 6, 8);
  EXPECT_EQ(take(), (std::vector<std::string>{"str w0,[x1]", "lsr x0,x0,#32", "strh w0,[x1, #4]"}));
}

TEST_F(GenericCodegen, ShiftedParameterPiecesAndRecordPieces) {
  TCGPara p;
  // A shift value of -32 means that the value travels in the upper half of x0, so the load is
  // followed by a left shift by 32.
  set_register_para(p, {.size = OS_32, .value_size = 4, .piece_size = OS_64, .reg = NR_X0, .shiftval = -32});
  cg->a_load_ref_cgpara(list, OS_32, ref(NR_X6, 0, 4), p);
  const std::vector<std::string> shifted = take();
  ASSERT_FALSE(shifted.empty());
  EXPECT_EQ(shifted.back(), "lsl x0,x0,#32");

  TCGPara six;
  // Bytes 0-3 go straight into w0, and bytes 4-5 pass through w9 into bits 32-47.
  set_register_para(six, {.size = OS_NO, .value_size = 6, .piece_size = OS_64, .reg = NR_X0});
  cg->a_load_ref_cgpara(list, OS_NO, ref(NR_X6, 0, 8), six);
  const std::vector<std::string> got = take();
  const std::vector<std::string> want = {"ldr w0,[x6]", "ldrh w9,[x6, #4]", "lsl x9,x9,#32", "orr x0,x0,x9"};
  EXPECT_EQ(got, want) << "a 32-bit load, a 16-bit load shifted by 32 and ORed in";
}

TEST_F(GenericCodegen, RegisterPairsProtectTheirAddress) {
  const tregister128 pair = joinreg128(NR_X1, NR_X2);
  // x1 is both the address and the low half of the pair. The first load would overwrite the
  // address before the second one needs it, so it is copied to x9 first.
  cg128->a_load128_ref_reg(list, ref(NR_X1, 0), pair);
  EXPECT_EQ(take(), (std::vector<std::string>{"mov x9,x1", "ldr x1,[x9]", "ldr x2,[x9, #8]"}));
  cg128->a_load128_reg_ref(list, pair, ref(NR_X3, 16));
  EXPECT_EQ(take(), (std::vector<std::string>{"str x1,[x3, #16]", "str x2,[x3, #24]"}));
}

TEST_F(GenericCodegen, CallsReserveNoVectorRegisters) {
  cg->allocallcpuregisters(list);
  bool vector = false, integer = false;
  // The reservations are markers, which list_text leaves out, so the list is walked directly and
  // each marker's register type is looked at.
  for (const tai* p = static_cast<const tai*>(list.first()); p; p = p->next_tai())
    if (p->kind == ait_regalloc) {
      const TRegister r = static_cast<const tai_regalloc*>(p)->reg;
      vector |= getregtype(r) == RT_MM;
      integer |= getregtype(r) == RT_INT;
    }
  EXPECT_TRUE(integer);
  EXPECT_FALSE(vector);
  list.clear();
}

}  // namespace
}  // namespace zrk
