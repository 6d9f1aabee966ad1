// Instructions made from the item classes and printed with the GNU name
// tables must be what the GNU assembler accepts: the forms the code
// generator makes, every shift the shifter rules allow, every addressing
// form the reference rules call simple, every logical immediate, and
// quoted symbol names.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/asmfixture.h"
#include "asmlist/gasprinter.h"
#include "asmlist/itcpugas.h"
#include "support/toolrun.h"

namespace zrk {
namespace {

// Collects instruction texts in lines and has GNU as judge them in one run at the end of a test.
// add() turns an instruction into text and frees it; refused() maps the assembler's complaints
// back to that text. The tests that compare a rule with the assembler call asmtest::refused_lines
// themselves, because they need the line numbers to look up what the rule said.
class GasTest : public asmtest::AsmListTest {
 protected:
  void SetUp() override {
    if (!testsupport::have_tool("aarch64-linux-gnu-as"))
      GTEST_SKIP() << "aarch64-linux-gnu-as is not installed";
    asmtest::AsmListTest::SetUp();
  }

  // Adds the text of an instruction, which the test owns no longer.
  void add(taicpu* p) {
    // The owner lives until the text has been made and then deletes the instruction, so a caller
    // must not use p after add().
    std::unique_ptr<taicpu> keep(p);
    lines.push_back(asmtest::instruction_text(*p));
  }

  // The lines the assembler refused, with their text.
  std::vector<std::string> refused(const std::string& tag) {
    // Line numbers count from 1 and lines from 0, hence nr - 1. Number 0 means that the assembler
    // did not run; it must become an entry of its own, both to avoid the index -1 and so that the
    // comparison with an empty list fails instead of passing without a check.
    std::vector<std::string> texts;
    for (int nr : asmtest::refused_lines(lines, tag))
      texts.push_back(nr == 0 ? "(the assembler did not run)" : std::to_string(nr) + ":" + lines[nr - 1]);
    return texts;
  }

  // The mode picks between [x1, #n], the pre-indexed [x1, #n]! and the post-indexed [x1], #n; the
  // last two also write the new address back to the base.
  static treference base_ref(TRegister base, int64_t offset, taddressmode mode = AM_OFFSET) {
    treference r;
    reference_reset_base(r, base, 0, ctempposinvalid, 8, {});
    r.offset = offset;
    r.index_mode = mode;
    return r;
  }
  static treference index_ref(TRegister base, TRegister index, tshiftmode sm, uint8_t amount) {
    treference r = base_ref(base, 0);
    r.index = index;
    r.shift_kind = sm;
    r.shift_amount = amount;
    return r;
  }
  // Without a base the reference is the bare symbol, as adrp and add take it. With one it is an
  // address such as [x0, :lo12:symbol], the second half of a load after adrp.
  treference symbol_ref(TAsmSymbol* sym, trefaddr kind, TRegister base = REG_NONE) {
    treference r;
    reference_reset_symbol(r, sym, 0, 8, {});
    r.address_kind = kind;
    r.base = base;
    return r;
  }

  // One entry is one line of assembler input: entry i is line i + 1. An entry with a line break in
  // it would shift the numbers of all entries after it.
  std::vector<std::string> lines;
};

// The instruction forms of the code generator: moves and constants,
// arithmetic with registers, immediates and shifts, loads and stores in
// every width and addressing form, symbol addresses, compares, conditional
// selects and sets, bit fields, calls, branches and returns.
TEST_F(GasTest, TheCodeGeneratorsFormsAssemble) {
  TAsmLabel* l;
  asmdata->getjumplabel(l);
  TAsmSymbol* data = asmdata->refasmsymbol("U_$P$PROGRAM_$$_V", AT_DATA, false);
  TAsmSymbol* proc = asmdata->refasmsymbol("zrk_iocheck", AT_FUNCTION, false);
  const tshifterop lsl12{SM_LSL, 12}, lsl16{SM_LSL, 16}, lsl48{SM_LSL, 48}, lsl3{SM_LSL, 3};

  add(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1));
  add(taicpu::op_reg_reg(A_MOV, NR_W0, NR_WZR));
  add(taicpu::op_reg_reg(A_MOV, NR_SP, NR_X29));
  add(taicpu::op_reg_reg(A_MOV, NR_X29, NR_SP));
  add(taicpu::op_reg_const(A_MOVZ, NR_X0, 0xFFFF));
  add(taicpu::op_reg_const(A_MOVN, NR_W0, 0));
  // A wide move shifts its 16 bits by a multiple of 16, up to 48 in an x register and 16 in a w
  // register. The movn below gives ~(0xFFFE << 32) = 0xFFFF0001FFFFFFFF.
  add(taicpu::op_reg_const_shifterop(A_MOVZ, NR_X0, 0x1234, lsl48));
  add(taicpu::op_reg_const_shifterop(A_MOVK, NR_W0, 0x1234, lsl16));
  add(taicpu::op_reg_const_shifterop(A_MOVN, NR_X0, 0xFFFE, {SM_LSL, 32}));
  add(taicpu::op_reg_reg_const(A_ORR, NR_X0, NR_XZR, 0x5555555555555555));
  add(taicpu::op_reg_reg_const(A_ORR, NR_W0, NR_WZR, 0xFF00FF00));
  add(taicpu::op_reg_reg_const(A_AND, NR_X0, NR_X1, 0xFF));
  add(taicpu::op_reg_reg_const(A_EOR, NR_W0, NR_W1, 1));

  for (tasmop op : {A_ADD,  A_SUB, A_AND, A_ORR, A_EOR, A_MUL, A_SDIV, A_UDIV, A_LSLV,  A_LSRV, A_ASRV,
                    A_RORV, A_LSL, A_LSR, A_ASR, A_ROR, A_BIC, A_ORN,  A_EON,  A_UMULH, A_SMULH}) {
    add(taicpu::op_reg_reg_reg(op, NR_X0, NR_X1, NR_X2));
    if (op != A_UMULH && op != A_SMULH) add(taicpu::op_reg_reg_reg(op, NR_W0, NR_W1, NR_W2));
  }
  add(setoppostfix(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2), PF_S));
  add(setoppostfix(taicpu::op_reg_reg_reg(A_SUB, NR_W0, NR_W1, NR_W2), PF_S));
  add(setoppostfix(taicpu::op_reg_reg_reg(A_AND, NR_X0, NR_X1, NR_X2), PF_S));
  add(taicpu::op_reg_reg_reg_reg(A_MADD, NR_X0, NR_X1, NR_X2, NR_X3));
  add(taicpu::op_reg_reg_reg_reg(A_MSUB, NR_W0, NR_W1, NR_W2, NR_W3));
  add(taicpu::op_reg_reg_reg_reg(A_SMADDL, NR_X0, NR_W1, NR_W2, NR_X3));
  add(taicpu::op_reg_reg_reg_reg(A_UMADDL, NR_X0, NR_W1, NR_W2, NR_X3));
  add(taicpu::op_reg_reg_reg(A_SMULL, NR_X0, NR_W1, NR_W2));
  add(taicpu::op_reg_reg_reg(A_UMULL, NR_X0, NR_W1, NR_W2));
  // An add or sub immediate has 12 bits, optionally shifted left by 12. 4095 is the largest plain
  // value, and 0xFFF with the shift gives 16773120, the largest of all.
  add(taicpu::op_reg_reg_const(A_ADD, NR_SP, NR_SP, 4095));
  add(taicpu::op_reg_reg_const(A_SUB, NR_SP, NR_SP, 16));
  add(taicpu::op_reg_reg_const_shifterop(A_ADD, NR_X0, NR_X1, 1, lsl12));
  add(taicpu::op_reg_reg_const_shifterop(A_SUB, NR_SP, NR_SP, 0xFFF, lsl12));
  add(taicpu::op_reg_reg_const(A_LSL, NR_X0, NR_X1, 63));
  add(taicpu::op_reg_reg_const(A_LSR, NR_W0, NR_W1, 31));
  add(taicpu::op_reg_reg_const(A_ASR, NR_X0, NR_X1, 1));
  add(taicpu::op_reg_reg_const(A_ROR, NR_W0, NR_W1, 7));
  add(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_X2, lsl3));
  add(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_W2, {SM_UXTW, 3}));
  add(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_X0, NR_X1, NR_W2, {SM_SXTW, 0}));
  add(taicpu::op_reg_reg_reg_shifterop(A_ADD, NR_SP, NR_SP, NR_X2, {SM_LSL, 4}));
  add(taicpu::op_reg_reg_reg_shifterop(A_SUB, NR_W0, NR_W1, NR_W2, {SM_ASR, 31}));
  add(taicpu::op_reg_reg_shifterop(A_CMP, NR_X0, NR_X1, lsl3));
  add(taicpu::op_reg_reg_shifterop(A_MVN, NR_X0, NR_X1, {SM_ROR, 5}));
  add(taicpu::op_reg_reg_shifterop(A_NEG, NR_W0, NR_W1, {SM_LSR, 2}));
  add(taicpu::op_reg_reg(A_NEG, NR_X0, NR_X1));
  add(taicpu::op_reg_reg(A_MVN, NR_W0, NR_W1));
  add(setoppostfix(taicpu::op_reg_reg(A_NEG, NR_X0, NR_X1), PF_S));

  add(taicpu::op_reg_reg(A_CMP, NR_X0, NR_X1));
  add(taicpu::op_reg_const(A_CMP, NR_W0, 4095));
  add(taicpu::op_reg_const(A_CMN, NR_X0, 1));
  add(taicpu::op_reg_const(A_CMP, NR_X0, -1));  // printed in hexadecimal
  add(taicpu::op_reg_reg(A_TST, NR_X0, NR_X1));
  add(taicpu::op_reg_const(A_TST, NR_W0, 0x80000000));
  add(taicpu::op_reg_reg_reg_cond(A_CSEL, NR_X0, NR_X1, NR_X2, C_LT));
  add(taicpu::op_reg_reg_reg_cond(A_CSINC, NR_W0, NR_WZR, NR_WZR, C_NE));
  // cset and csetm are encoded with the inverted condition, so al and nv, which have no usable
  // inverse, are not allowed; the loop stops at C_LE.
  for (int c = C_EQ; c <= C_LE; ++c) add(taicpu::op_reg_cond(A_CSET, NR_W0, tasmcond(c)));
  add(taicpu::op_reg_cond(A_CSETM, NR_X0, C_HI));

  add(taicpu::op_reg_reg(A_SXTB, NR_W0, NR_W1));
  add(taicpu::op_reg_reg(A_SXTH, NR_X0, NR_W1));
  add(taicpu::op_reg_reg(A_SXTW, NR_X0, NR_W1));
  add(taicpu::op_reg_reg(A_UXTB, NR_W0, NR_W1));
  add(taicpu::op_reg_reg(A_UXTH, NR_W0, NR_W1));
  add(taicpu::op_reg_reg_const_const(A_UBFX, NR_X0, NR_X1, 3, 5));
  add(taicpu::op_reg_reg_const_const(A_SBFX, NR_W0, NR_W1, 0, 8));
  add(taicpu::op_reg_reg_const_const(A_BFI, NR_W0, NR_W1, 8, 8));
  add(taicpu::op_reg_reg_const_const(A_BFXIL, NR_X0, NR_X1, 10, 6));
  add(taicpu::op_reg_reg_const_const(A_UBFIZ, NR_X0, NR_X1, 2, 30));
  add(taicpu::op_reg_reg_const_const(A_SBFIZ, NR_W0, NR_W1, 2, 30));
  add(taicpu::op_reg_reg(A_CLZ, NR_X0, NR_X1));
  add(taicpu::op_reg_reg(A_CLS, NR_W0, NR_W1));
  add(taicpu::op_reg_reg(A_RBIT, NR_X0, NR_X1));
  add(taicpu::op_reg_reg(A_REV, NR_W0, NR_W1));

  // Loads and stores.
  struct width {
    tasmop op;
    toppostfix pf;
    TRegister reg;
    int64_t offset;  // a multiple of the access size
  };
  // Unsigned offsets have 12 bits and are scaled by the access size, so the largest are 4095 * 8 =
  // 32760 for x0, 4095 * 4 = 16380 for w0, 4095 * 2 = 8190 for a halfword and 4095 for a byte.
  const width widths[] = {
      {A_LDR, PF_None, NR_X0, 32760}, {A_LDR, PF_None, NR_W0, 16380}, {A_LDR, PF_B, NR_W0, 4095},
      {A_LDR, PF_SB, NR_W0, 1},       {A_LDR, PF_SB, NR_X0, 2},       {A_LDR, PF_H, NR_W0, 8190},
      {A_LDR, PF_SH, NR_X0, 2},       {A_LDR, PF_SW, NR_X0, 16380},   {A_STR, PF_None, NR_X0, 8},
      {A_STR, PF_None, NR_W0, 4},     {A_STR, PF_B, NR_W0, 1},        {A_STR, PF_H, NR_W0, 2},
      {A_LDR, PF_None, dreg(0), 8},   {A_LDR, PF_None, sreg(0), 4},   {A_STR, PF_None, qreg(0), 16}};
  for (const width& w : widths) {
    add(setoppostfix(taicpu::op_reg_ref(w.op, w.reg, base_ref(NR_X1, w.offset)), w.pf));
    add(setoppostfix(taicpu::op_reg_ref(w.op, w.reg, base_ref(NR_SP, 0)), w.pf));
    // Write-back forms take an unscaled signed 9-bit offset, so -256 and 255 are its ends whatever
    // the access size. The ldur and stur forms below have the same range and take -1 even for an
    // 8-byte access.
    add(setoppostfix(taicpu::op_reg_ref(w.op, w.reg, base_ref(NR_X1, -256, AM_PREINDEXED)), w.pf));
    add(setoppostfix(taicpu::op_reg_ref(w.op, w.reg, base_ref(NR_X1, 255, AM_POSTINDEXED)), w.pf));
    add(setoppostfix(taicpu::op_reg_ref(w.op, w.reg, index_ref(NR_X1, NR_X2, SM_None, 0)), w.pf));
    add(setoppostfix(taicpu::op_reg_ref(w.op == A_LDR ? A_LDUR : A_STUR, w.reg, base_ref(NR_X29, -1)), w.pf));
  }
  // An index is shifted by 0 or by the logarithm of the access size: 3 for 8 bytes, 2 for 4, 1 for
  // a halfword. A w index needs uxtw or sxtw to be widened to 64 bits.
  add(taicpu::op_reg_ref(A_LDR, NR_X0, index_ref(NR_X1, NR_X2, SM_LSL, 3)));
  add(taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X1, NR_W2, SM_UXTW, 2)));
  add(taicpu::op_reg_ref(A_STR, NR_X0, index_ref(NR_X1, NR_W2, SM_SXTW, 3)));
  add(setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X1, NR_X2, SM_LSL, 0)), PF_B));
  add(setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, index_ref(NR_X1, NR_W2, SM_UXTW, 1)), PF_H));
  add(taicpu::op_reg_reg_ref(A_STP, NR_X29, NR_X30, base_ref(NR_SP, -16, AM_PREINDEXED)));
  add(taicpu::op_reg_reg_ref(A_LDP, NR_X29, NR_X30, base_ref(NR_SP, 16, AM_POSTINDEXED)));
  add(taicpu::op_reg_reg_ref(A_STP, NR_X19, NR_X20, base_ref(NR_SP, -16, AM_PREINDEXED)));
  // Pair offsets are signed 7-bit numbers scaled by the size of one register. 252 = 63 * 4 is the
  // upper end for w registers and -512 = -64 * 8 the lower end for d registers.
  add(taicpu::op_reg_reg_ref(A_LDP, NR_W0, NR_W1, base_ref(NR_X2, 252)));
  add(taicpu::op_reg_reg_ref(A_STP, dreg(8), dreg(9), base_ref(NR_SP, -512)));
  add(setoppostfix(taicpu::op_reg_reg_ref(A_LDP, NR_X0, NR_X1, base_ref(NR_X2, 8)), PF_SW));

  // Symbols: page and page offset, the GOT forms, and a literal load.
  add(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(data, addr_page)));
  add(taicpu::op_reg_reg_ref(A_ADD, NR_X0, NR_X0, symbol_ref(data, addr_pageoffset)));
  add(taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(data, addr_pageoffset, NR_X0)));
  add(setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, symbol_ref(data, addr_pageoffset, NR_X0)), PF_B));
  add(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(data, addr_gotpage)));
  add(taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(data, addr_gotpageoffset, NR_X0)));
  add(taicpu::op_reg_ref(A_LDR, NR_X0, symbol_ref(data, addr_pic)));
  add(taicpu::op_reg_sym_ofs(A_ADR, NR_X0, l, 0));

  // Calls, branches and returns.
  add(taicpu::op_sym(A_BL, proc));
  add(taicpu::op_sym(A_B, l));
  for (int c = C_EQ; c <= C_LE; ++c) add(taicpu::op_cond_sym(A_B, tasmcond(c), l));
  add(taicpu::op_reg_sym_ofs(A_CBZ, NR_X0, l, 0));
  add(taicpu::op_reg_sym_ofs(A_CBNZ, NR_W3, l, 0));
  add(taicpu::op_reg(A_BLR, NR_X16));
  add(taicpu::op_reg(A_BR, NR_X17));
  add(taicpu::op_none(A_RET));
  add(taicpu::op_reg(A_RET, NR_X30));
  add(taicpu::op_none(A_NOP));

  // The special registers and a few floating-point and vector forms.
  add(taicpu::op_reg_reg(A_MRS, NR_X0, NR_NZCV));
  add(taicpu::op_reg_reg(A_MSR, NR_FPCR, NR_X0));
  add(taicpu::op_reg_reg(A_MRS, NR_X0, NR_FPSR));
  add(taicpu::op_reg_reg(A_MRS, NR_X0, NR_TPIDR_EL0));
  add(taicpu::op_reg_reg_reg(A_FADD, dreg(0), dreg(1), dreg(2)));
  add(taicpu::op_reg_reg_reg(A_FMUL, sreg(0), sreg(1), sreg(31)));
  add(taicpu::op_reg_reg(A_FMOV, NR_X0, dreg(1)));
  add(taicpu::op_reg_reg(A_SCVTF, dreg(0), NR_X1));
  add(taicpu::op_reg_reg(A_FCVTZS, NR_W0, sreg(1)));
  add(taicpu::op_reg_reg(A_FCMP, dreg(0), dreg(1)));
  add(taicpu::op_reg_realconst(A_FMOV, dreg(0), 1.5));
  add(taicpu::op_reg_realconst(A_FMOV, sreg(0), -0.5));
  add(taicpu::op_indexedreg_reg(A_INS, newreg(RT_MM, 0, R_SUBMMS1), 1, NR_W0));
  add(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, 1, R_SUBMMB1), 15));
  add(taicpu::op_reg_reg_reg(A_ADD, newreg(RT_MM, 0, R_SUBMM4S), newreg(RT_MM, 1, R_SUBMM4S),
                             newreg(RT_MM, 2, R_SUBMM4S)));
  // Built by hand: the operand count is set, then the register list and the address are loaded one
  // by one. The list starts at v31, after which AArch64 lists go on with v0. The pointer is owned
  // here, so the text is pushed directly instead of through add(), which would delete the
  // instruction a second time.
  std::unique_ptr<taicpu> ld1(taicpu::op_none(A_LD1));
  ld1->ops = 2;
  ld1->loadregset(0, newreg(RT_MM, 31, R_SUBMM16B), 3, 0);
  ld1->loadref(1, base_ref(NR_X0, 0));
  lines.push_back(asmtest::instruction_text(*ld1));

  lines.push_back(asmtest::symbol_text(l) + ":");
  EXPECT_EQ(refused("forms"), std::vector<std::string>{});
}

TEST_F(GasTest, EveryRegisterNameAssembles) {
  for (int n = 0; n <= 30; ++n) {
    add(taicpu::op_reg_reg(A_MOV, xreg(n), xreg(n)));
    add(taicpu::op_reg_reg(A_MOV, wreg(n), wreg(n)));
  }
  for (int n = 0; n < 32; ++n) {
    add(taicpu::op_reg_ref(A_LDR, breg(n), base_ref(NR_X0, 0)));
    add(taicpu::op_reg_ref(A_LDR, hreg(n), base_ref(NR_X0, 0)));
    add(taicpu::op_reg_ref(A_LDR, sreg(n), base_ref(NR_X0, 0)));
    add(taicpu::op_reg_ref(A_LDR, dreg(n), base_ref(NR_X0, 0)));
    add(taicpu::op_reg_ref(A_LDR, qreg(n), base_ref(NR_X0, 0)));
    for (tsubregister arr : {R_SUBMM8B, R_SUBMM16B, R_SUBMM4H, R_SUBMM8H, R_SUBMM2S, R_SUBMM4S, R_SUBMM2D})
      add(taicpu::op_reg_reg_reg(A_ADD, newreg(RT_MM, n, arr), newreg(RT_MM, n, arr), newreg(RT_MM, n, arr)));
    add(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMB1), 0));
    add(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMH1), 0));
    add(taicpu::op_reg_indexedreg(A_UMOV, NR_W0, newreg(RT_MM, n, R_SUBMMS1), 0));
    add(taicpu::op_reg_indexedreg(A_UMOV, NR_X0, newreg(RT_MM, n, R_SUBMMD1), 0));
  }
  add(taicpu::op_reg_reg(A_MOV, NR_XZR, NR_X0));
  add(taicpu::op_reg_reg(A_MOV, NR_W0, NR_WSP));
  add(taicpu::op_reg_reg(A_MOV, NR_SP, NR_X0));
  EXPECT_EQ(refused("registers"), std::vector<std::string>{});
}

// valid_shifter_operand answers exactly what the assembler accepts for the
// shift of the last register operand, the zero register standing in the
// first source operand and the stack pointer in the destination and first
// source.
TEST_F(GasTest, ShifterOperandRulesMatchTheAssembler) {
  enum role { plain, zero, stack };
  // Grows in step with lines: valid[i] is the rule's answer for lines[i]. Each pass of the
  // innermost loop must therefore add exactly one line and one answer.
  std::vector<bool> valid;
  // The amounts sit on and next to the limits: 4 for extends, 31 and 63 for register shifts, and
  // 0, 16, 32 and 48 for wide moves.
  const uint32_t amounts[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 15, 16, 17, 24, 31, 32, 33, 40, 47, 48, 62, 63, 64};
  const tasmop ops[] = {A_ADD, A_SUB, A_CMP, A_CMN, A_NEG, A_AND,  A_TST,  A_EOR,
                        A_ORR, A_ORN, A_BIC, A_EON, A_MVN, A_MOVZ, A_MOVN, A_MOVK};
  for (tasmop op : ops)
    for (bool wide : {false, true})
      for (role who : {plain, zero, stack}) {
        const bool mov = op == A_MOVZ || op == A_MOVN || op == A_MOVK;
        // A wide move shifts an immediate and has no source register to take the zero register or
        // the stack pointer, so it is tried with plain registers alone.
        if (mov && who != plain) continue;
        const TRegister rd = who == stack ? (wide ? NR_SP : NR_WSP) : (wide ? NR_X0 : NR_W0);
        // In the stack role source and destination are the same register; in the zero role just
        // the source changes. cmp, cmn and tst drop the destination, and neg and mvn have a single
        // source, so there the zero register takes the place of rm.
        const TRegister rn = who == stack  ? rd
                             : who == zero ? (wide ? NR_XZR : NR_WZR)
                                           : (wide ? NR_X1 : NR_W1);
        for (int m = SM_LSL; m <= SM_SXTX; ++m)
          for (uint32_t amount : amounts) {
            const tshiftmode sm = tshiftmode(m);
            const tshifterop so{sm, static_cast<uint8_t>(amount)};
            // The extended forms of 64-bit instructions take a w register
            // except for uxtx and sxtx.
            const bool wreg_rm = !wide || (is_extend_mode(sm) && sm != SM_UXTX && sm != SM_SXTX);
            const TRegister rm = wreg_rm ? NR_W2 : NR_X2;
            taicpu* p;
            switch (op) {
              case A_CMP:
              case A_CMN:
              case A_TST: p = taicpu::op_reg_reg_shifterop(op, rn, rm, so); break;
              case A_NEG:
              case A_MVN: p = taicpu::op_reg_reg_shifterop(op, rd, who == zero ? rn : rm, so); break;
              case A_MOVZ:
              case A_MOVN:
              case A_MOVK: p = taicpu::op_reg_const_shifterop(op, rd, 1, so); break;
              default: p = taicpu::op_reg_reg_reg_shifterop(op, rd, rn, rm, so); break;
            }
            add(p);
            valid.push_back(valid_shifter_operand(op, who == zero, who == stack, wide, sm, amount));
          }
      }
  const std::set<int> refused_nrs = asmtest::refused_lines(lines, "shifts");
  // Without a run the set holds 0 in place of real line numbers, and each line would count as
  // accepted. The test must stop here, so ASSERT is used.
  ASSERT_EQ(refused_nrs.count(0), 0u);
  // The two kinds of disagreement are kept apart because they mean different things: a form the
  // rule allows but the assembler refuses leads to output that cannot be assembled, while the
  // reverse just makes the rule stricter than necessary.
  std::vector<std::string> allowed_but_refused, refused_but_accepted;
  for (size_t i = 0; i < valid.size(); ++i) {
    const bool accepted = refused_nrs.count(static_cast<int>(i) + 1) == 0;
    if (valid[i] && !accepted) allowed_but_refused.push_back(lines[i]);
    if (!valid[i] && accepted) refused_but_accepted.push_back(lines[i]);
  }
  EXPECT_EQ(allowed_but_refused, std::vector<std::string>{});
  EXPECT_EQ(refused_but_accepted, std::vector<std::string>{});
}

// Every reference simple_ref_type calls simple assembles as it is.
TEST_F(GasTest, SimpleReferencesAssemble) {
  struct access {
    tasmop op;
    TCgSize size;
    toppostfix pf;
    TRegister r1, r2;  // r2 for the pair forms
  };
  const access accesses[] = {
      {A_LDR, OS_64, PF_None, NR_X0, REG_NONE},    {A_LDR, OS_32, PF_None, NR_W0, REG_NONE},
      {A_LDR, OS_16, PF_H, NR_W0, REG_NONE},       {A_LDR, OS_S16, PF_SH, NR_X0, REG_NONE},
      {A_LDR, OS_8, PF_B, NR_W0, REG_NONE},        {A_LDR, OS_S8, PF_SB, NR_W0, REG_NONE},
      {A_LDR, OS_S32, PF_SW, NR_X0, REG_NONE},     {A_STR, OS_64, PF_None, NR_X0, REG_NONE},
      {A_STR, OS_8, PF_B, NR_W0, REG_NONE},        {A_STR, OS_16, PF_H, NR_W0, REG_NONE},
      {A_LDR, OS_F64, PF_None, dreg(0), REG_NONE}, {A_STR, OS_F32, PF_None, sreg(0), REG_NONE},
      {A_LDR, OS_128, PF_None, qreg(0), REG_NONE}, {A_LDUR, OS_64, PF_None, NR_X0, REG_NONE},
      {A_STUR, OS_32, PF_None, NR_W0, REG_NONE},   {A_LDUR, OS_8, PF_SB, NR_X0, REG_NONE},
      {A_LDP, OS_64, PF_None, NR_X0, NR_X1},       {A_STP, OS_32, PF_None, NR_W0, NR_W1},
      {A_LDP, OS_32, PF_SW, NR_X0, NR_X1},         {A_STP, OS_F64, PF_None, dreg(0), dreg(1)},
      {A_LDNP, OS_64, PF_None, NR_X0, NR_X1},      {A_LDXR, OS_64, PF_None, NR_X0, REG_NONE},
      {A_LDAR, OS_32, PF_None, NR_W0, REG_NONE}};
  // The offsets lie around the ends of the encodings: -256 and 255 for unscaled offsets, 252 and
  // 504 for pairs of 4 and 8 bytes, 4095 times 1, 2, 4, 8 and 16 for scaled ones, 65520 being the
  // last. Values such as 1, 6 and 257 test the alignment.
  std::vector<int64_t> offsets = {-520, -512, -264, -257,  -256,  -255,  -16,   -9,    -8,
                                  -1,   0,    1,    2,     3,     4,     6,     8,     12,
                                  16,   248,  252,  255,   256,   257,   504,   508,   512,
                                  4095, 4096, 8190, 16380, 32752, 32760, 32768, 65520, 65536};
  // Counts the references that reach the assembler. The check runs one way: a reference the rules
  // call not simple is skipped, so rules that refused nearly all of them would pass if the count
  // had no lower bound, 200 at the end.
  int simple = 0;
  for (const access& a : accesses) {
    auto emit = [&](const treference& ref) {
      if (simple_ref_type(a.op, a.size, a.pf, ref) != sr_simple) return;
      ++simple;
      taicpu* p = a.r2 == REG_NONE ? taicpu::op_reg_ref(a.op, a.r1, ref)
                                   : taicpu::op_reg_reg_ref(a.op, a.r1, a.r2, ref);
      add(setoppostfix(p, a.pf));
    };
    // The base is no register of the access: a written-back base must not be
    // loaded (the register allocator keeps them apart).
    for (int64_t ofs : offsets)
      for (taddressmode mode : {AM_OFFSET, AM_PREINDEXED, AM_POSTINDEXED}) emit(base_ref(NR_X3, ofs, mode));
    // The amounts run from 0 to 4, the logarithm of the 16-byte access, so each access meets its
    // own scale as well as wrong ones. The extends take the w index, the others the x index.
    for (tshiftmode sm : {SM_None, SM_LSL, SM_UXTW, SM_SXTW})
      for (uint8_t amount = 0; amount <= 4; ++amount)
        emit(index_ref(NR_X3, sm == SM_UXTW || sm == SM_SXTW ? NR_W2 : NR_X2, sm, amount));
  }
  EXPECT_GT(simple, 200);
  EXPECT_EQ(refused("refs"), std::vector<std::string>{});
}

// is_shifter_const agrees with the assembler on logical immediates: every
// encodable pattern, and others next to them.
TEST_F(GasTest, LogicalImmediatesMatchTheAssembler) {
  std::set<uint64_t> values;
  // For elements of 32 and 64 bits the rotation advances by 3, which keeps the input to the
  // assembler smaller. Flipping bit 4 of each pattern adds values near it: 0xFF becomes 0xEF,
  // which has two runs and is not encodable.
  for (unsigned e = 2; e <= 64; e *= 2)
    for (unsigned ones = 1; ones < e; ++ones)
      for (unsigned rot = 0; rot < e; rot += (e > 16 ? 3 : 1)) {
        const uint64_t emask = e == 64 ? ~uint64_t{0} : (uint64_t{1} << e) - 1;
        uint64_t x = ones == 64 ? emask : (uint64_t{1} << ones) - 1;
        if (rot) x = ((x << rot) | (x >> (e - rot))) & emask;
        for (unsigned w = e; w < 64; w *= 2) x |= x << w;
        values.insert(x);
        values.insert(x ^ 0x10);
      }
  std::mt19937_64 rng(1);
  for (int i = 0; i < 500; ++i) values.insert(rng());
  values.insert(0);
  values.insert(~uint64_t{0});
  std::vector<bool> expected;
  for (uint64_t v : values) {
    add(taicpu::op_reg_reg_const(A_AND, NR_X0, NR_X1, static_cast<int64_t>(v)));
    expected.push_back(is_shifter_const(static_cast<int64_t>(v), OS_64));
    // Both the printed immediate and the rule get the low half alone for the w form. 0xFFFFFFFF
    // shows why the sizes are judged apart: it is encodable in the 64-bit line and not in the
    // 32-bit one. With two lines and two answers per value, the lists stay in step.
    const uint64_t low = v & 0xFFFFFFFFu;
    add(taicpu::op_reg_reg_const(A_AND, NR_W0, NR_W1, static_cast<int64_t>(low)));
    expected.push_back(is_shifter_const(static_cast<int64_t>(low), OS_32));
  }
  const std::set<int> refused_nrs = asmtest::refused_lines(lines, "imm");
  ASSERT_EQ(refused_nrs.count(0), 0u);
  std::vector<std::string> wrong;
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != (refused_nrs.count(static_cast<int>(i) + 1) == 0)) wrong.push_back(lines[i]);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// isfloatimmediate agrees with the assembler on fmov immediates of Single
// and Double: the 256 encodable values and values that are far from any
// (the assembler rounds a value next to an encodable one to it, so the
// neighbours are the unit test's).
TEST_F(GasTest, FloatImmediatesMatchTheAssembler) {
  std::vector<double> values;
  for (int sign = 0; sign < 2; ++sign)
    for (int e = -3; e <= 4; ++e)
      for (int f = 0; f < 16; ++f) {
        // The fraction has 4 bits and the exponent runs from -3 to 4: 2 signs, 8 exponents and 16
        // fractions make 256 values. f = 8 and e = -1 give 1.5 / 2 = 0.75; the largest is 1.9375 *
        // 16 = 31.0.
        const double v = (sign ? -1.0 : 1.0) * std::ldexp(1.0 + f / 16.0, e);
        values.push_back(v);
      }
  // 31.5 would need a fifth fraction bit, 32.0 and 0.0625 lie one step outside the exponents, and
  // 0.12109375 is 1.9375 / 16, the full fraction with an exponent too small.
  for (double v : {0.0, -0.0, 0.1, 1e10, 31.5, 32.0, 0.0625, 0.12109375, 3.0e-5}) values.push_back(v);
  std::vector<bool> expected;
  for (double v : values) {
    add(taicpu::op_reg_realconst(A_FMOV, dreg(0), v));
    expected.push_back(isfloatimmediate(s64real, v));
    const float f = static_cast<float>(v);
    add(taicpu::op_reg_realconst(A_FMOV, sreg(0), f));
    expected.push_back(isfloatimmediate(s32real, f));
  }
  const std::set<int> refused_nrs = asmtest::refused_lines(lines, "fmovimm");
  ASSERT_EQ(refused_nrs.count(0), 0u);
  std::vector<std::string> wrong;
  for (size_t i = 0; i < expected.size(); ++i)
    if (expected[i] != (refused_nrs.count(static_cast<int>(i) + 1) == 0)) wrong.push_back(lines[i]);
  EXPECT_EQ(wrong, std::vector<std::string>{});
}

// Names the source gives (public and external names) reach the text as
// quoted symbols and cannot inject a directive.
TEST_F(GasTest, QuotedSymbolNamesAssembleAsOneSymbol) {
  // Each name holds something the assembler would read differently without quotes: a quote, a line
  // break, a backslash, a leading digit, a space or a semicolon, which separates statements.
  const std::string names[] = {"a\"b", "x\n\t.globl evil", "p\\q", "1st", "with space", "semi;colon"};
  for (const std::string& name : names) {
    TAsmSymbol* s = asmdata->defineasmsymbol(name, AB_GLOBAL, AT_FUNCTION, nullptr);
    lines.push_back("\t.globl " + asmtest::symbol_text(s));
    lines.push_back(asmtest::symbol_text(s) + ":");
    add(taicpu::op_sym(A_BL, s));
    add(taicpu::op_reg_ref(A_ADRP, NR_X0, symbol_ref(s, addr_page)));
    add(taicpu::op_reg_reg_ref(A_ADD, NR_X0, NR_X0, symbol_ref(s, addr_pageoffset)));
  }
  EXPECT_EQ(refused("names"), std::vector<std::string>{});
  // The assembler's verdict is not enough: a directive that got onto a line of its own could be
  // valid and go unreported. A name's line break must therefore be escaped inside its entry, which
  // also keeps the line numbers right.
  for (const std::string& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace zrk
