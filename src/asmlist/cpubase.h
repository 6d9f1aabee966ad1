// The AArch64 vocabulary shared by instructions, the code generator, the
// register allocator, the calling convention and the writers: opcodes, the
// table of named registers with their standard names and DWARF numbers,
// conditions and flag conditions, instruction postfixes, shifter operands,
// access sizes and the logical-immediate test.  The assembler (GNU) names of
// opcodes and registers are in asmlist/itcpugas.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "asmlist/rgbase.h"
#include "core/settings.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Opcodes, in the order of their mnemonic table GAS_OP2STR.  Some
// instructions have alias opcodes of their own (mov, asr, lsl, lsr, ror,
// neg, ins).

// clang-format off
enum tasmop : uint16_t {
  A_NONE = 0, A_B, A_CBZ, A_CBNZ, A_TBZ, A_TBNZ, A_BL, A_BLR, A_BR, A_RET, A_BRK, A_HLT, A_HVC, A_SMC,
  A_SVC, A_ERET, A_DCPS1, A_DCPS2, A_DCPS3, A_DRPS, A_DC, A_AT, A_TLBI, A_HINT, A_CLREX, A_DSB, A_DMB,
  A_ISB, A_LDR, A_STR, A_LDUR, A_STUR, A_LDP, A_STP, A_LDNP, A_STNP, A_LDTR, A_STTR, A_LDXR, A_LDXP,
  A_STXR, A_STXP, A_LDAR, A_STLR, A_LDAXR, A_STLXR, A_STLXP, A_PRFM, A_PRFUM, A_ADD, A_SUB, A_CMP, A_CMN,
  A_AND, A_EOR, A_ORR, A_ORN, A_TST, A_MOVZ, A_MOVN, A_MOVK, A_MRS, A_MSR, A_ADRP, A_ADR, A_BFM, A_SBFM,
  A_UBFM, A_EXTR, A_ADC, A_SBC, A_BIC, A_EON, A_ASRV, A_LSLV, A_LSRV, A_RORV, A_MADD, A_MSUB, A_SMADDL,
  A_SMSUBL, A_SMULH, A_UMADDL, A_UMSUBL, A_UMULH, A_SDIV, A_UDIV, A_CLS, A_CLZ, A_RBIT, A_REV, A_REV16,
  A_REV32, A_CSEL, A_CSINC, A_CSINV, A_CSNEG, A_CCMN, A_CCMP, A_NGC, A_MVN, A_MNEG, A_MUL, A_SMNEGL,
  A_UMNEGL, A_UMULL, A_CSET, A_CSETM, A_CINC, A_CINV, A_CNEG, A_SXTB, A_SXTH, A_SXTW, A_UXTB, A_UXTH,
  A_BFI, A_BFXIL, A_SBFIZ, A_SBFX, A_UBFIZ, A_UBFX, A_YIELD, A_WFE, A_WFI, A_SEV, A_SEVL, A_MOV, A_ADDHN,
  A_ADDHN2, A_ADDP, A_ADDV, A_AESD, A_AESE, A_AESIMC, A_AESMC, A_BIF, A_BIT, A_BSL, A_CMEQ, A_CMGE, A_CMGT,
  A_CMHI, A_CMHS, A_CMLE, A_CMLT, A_CMTST, A_CNT, A_DUP, A_EXT, A_FABD, A_FACGE, A_FABS, A_FACGT, A_FADD,
  A_FCCMP, A_FCCMPE, A_FCMEQ, A_FCMGE, A_FCMGT, A_FCMLE, A_FCMLT, A_FCMP, A_FCMPE, A_FCSEL, A_FCVT,
  A_FCVTAS, A_FCVTAU, A_FCVTL, A_FCVTL2, A_FCVTMS, A_FCVTMU, A_FCVTNS, A_FCVTNU, A_FCVTPS, A_FCVTPU,
  A_FCVTXN, A_FCVTXN2, A_FCVTZS, A_FCVTZU, A_FDIV, A_FMADD, A_FMAX, A_FMAXNM, A_FMAXNMP, A_FMAXNMV,
  A_FMAXP, A_FMAXV, A_FMIN, A_FMINNM, A_FMINNMP, A_FMINNMV, A_FMINP, A_FMINV, A_FMLA, A_FMLS, A_FMOV,
  A_FMSUB, A_FMUL, A_FMULX, A_FNEG, A_FNMADD, A_FNMSUB, A_FNMUL, A_FRECPE, A_FRECPS, A_FRECPX, A_FRINTA,
  A_FRINTI, A_FRINTM, A_FRINTN, A_FRINTP, A_FRINTX, A_FRINTZ, A_FRSQRTE, A_FRSQRTS, A_FSQRT, A_FSUB, A_LD1,
  A_LD1R, A_LD2, A_LD2R, A_LD3, A_LD3R, A_LD4, A_LD4R, A_MLA, A_MLS, A_MOVI, A_MVNI, A_PMUL, A_PMULL,
  A_PMULL2, A_RADDHN, A_RADDHN2, A_REV64, A_RSHRN, A_RSHRN2, A_RSUBHN, A_RSUBHN2, A_SABA, A_SABAL,
  A_SABAL2, A_SADALP, A_SADDL, A_SADDL2, A_SADDLP, A_SADDLV, A_SADDW, A_SADDW2, A_SCVTF, A_SHA1C, A_SHA1H,
  A_SHA1M, A_SHA1P, A_SHA1SU0, A_SHA1SU1, A_SHA256H2, A_SHA256H, A_SHA256SU0, A_SHA256SU1, A_SHADD, A_SHL,
  A_SHLL, A_SHLL2, A_SHRN, A_SHRN2, A_SHSUB, A_SLI, A_SMAX, A_SMAXP, A_SMAXV, A_SMIN, A_SMINP, A_SMINV,
  A_SMLAL, A_SMLAL2, A_SMLSL, A_SMLSL2, A_SMOV, A_SMULL, A_SMULL2, A_SQABS, A_SQADD, A_SQDMLAL, A_SQDMLAL2,
  A_SQDMLSL, A_SQDMLSL2, A_SQDMULH, A_SQDMULL, A_SQDMULL2, A_SQNEG, A_SQRDMULH, A_SQRSHL, A_SQRSHRN,
  A_SQRSHRN2, A_SQRSHRUN, A_SQRSHRUN2, A_SQSHL, A_SQSHLU, A_SQSHRN, A_SQSHRN2, A_SQSHRUN, A_SQSHRUN2,
  A_SQSUB, A_SQXTN, A_SQXTN2, A_SQXTUN, A_SQXTUN2, A_SRHADD, A_SRI, A_SRSHL, A_SRSHR, A_SRSRA, A_SSHL,
  A_SSHLL, A_SSHLL2, A_SSHR, A_SSRA, A_SSUBL, A_SSUBL2, A_SSUBW, A_SSUBW2, A_ST1, A_ST2, A_ST3, A_ST4,
  A_SUQADD, A_SXTL, A_TBL, A_TBX, A_TRN1, A_TRN2, A_UABA, A_UABAL, A_UABAL2, A_UABD, A_UABDL, A_UABDL2,
  A_UADALP, A_UADDL, A_UADDL2, A_UADDLP, A_UADDLV, A_UADDW, A_UADDW2, A_UCVTF, A_UHADD, A_UHSUB, A_UMAX,
  A_UMAXP, A_UMAXV, A_UMIN, A_UMINP, A_UMINV, A_UMLAL, A_UMLAL2, A_UMLSL, A_UMLSL2, A_UMOV, A_UQADD,
  A_UQRSHL, A_UQRSHRN, A_UQRSHRN2, A_UQSHL, A_UQSHRN, A_UQSUB, A_UQXTN, A_UQXTN2, A_URECPE, A_URHADD,
  A_URSHL, A_URSHR, A_URSQRTE, A_URSRA, A_USHL, A_USHLL2, A_USHR, A_USQADD, A_USRA, A_USUBL, A_USUBL2,
  A_USUBW, A_USUBW2, A_UXTL, A_UZP1, A_UZP2, A_XTN, A_XTN2, A_ZIP1, A_ZIP2, A_NOP, A_ASR, A_LSL, A_LSR,
  A_ROR, A_NEG, A_INS,
};
// clang-format on
constexpr int tasmop_count = A_INS + 1;
static_assert(tasmop_count == 398);

// ---------------------------------------------------------------------------
// Instruction facts: what each opcode does beyond computing on registers
// (branches, memory, flags, which operands it writes).  The inline-assembler
// reader, the register allocator's operand questions, the peephole
// optimiser, the branch-range fixer and the writers all read this one table.

// How an instruction changes the flow of control.
enum tbranchkind : uint8_t {
  bk_none = 0,
  bk_jump,           // b, b.cond: to a label
  bk_compare_zero,   // cbz, cbnz: to a label, by a register against zero
  bk_test_bit,       // tbz, tbnz: to a label, by one bit of a register
  bk_call,           // bl: to a routine
  bk_call_register,  // blr: to the address in a register
  bk_jump_register,  // br: to the address in a register
  bk_return          // ret: to the address in a register (x30 when none)
};

// The form of the memory operand, the last operand of an access.
enum tmemoryform : uint8_t {
  mf_none = 0,
  mf_based,             // [base...]: a base register
  mf_base_only,         // [base]: a base register alone (exclusive and ordered accesses)
  mf_based_or_literal,  // a base register, or a label or symbol (ldr x0, label; ldr x0, =sym)
  mf_structure          // a vector structure access: [base], post-indexed by a register or constant
};

enum tinsfact : uint8_t {
  if_load,              // reads memory
  if_store,             // writes memory
  if_reads_flags,       // reads the condition flags (besides b.cond and condition operands)
  if_sets_flags,        // sets the condition flags (others only with the S postfix)
  if_condition_operand, // takes a condition as an operand (csel x0, x1, x2, ne)
  if_reads_only,        // writes none of its register operands
  if_keeps_bits,        // writes a part of its first operand and keeps the rest
  if_writes_pair,       // writes its first two operands
  if_status_result,     // writes the success of an exclusive store to its first operand
  if_system_write       // writes the system register its first operand names
};
using tinsfacts = tset<tinsfact, 2>;

struct tinsinfo {
  tinsfacts facts;
  tbranchkind branch = bk_none;
  // The operand that names the label or routine of a branch, -1 for none.
  int8_t target = -1;
  // The bytes a conditional branch to a label reaches either way (b only
  // with a condition), 0 for none.
  int32_t reach = 0;
  // The branch on the opposite condition (b: itself, with the condition
  // turned round).
  tasmop inverse = A_NONE;
  tmemoryform memory = mf_none;
};

namespace insinfo_rows {

struct trow {
  tasmop op;
  tinsinfo info;
};

constexpr tinsfacts load = {if_load};
constexpr tinsfacts store = {if_store, if_reads_only};
constexpr tinsfacts exclusive_store = {if_store, if_status_result};
constexpr tinsfacts reads = {if_reads_only};
constexpr tinsfacts compare = {if_sets_flags, if_reads_only};
constexpr tinsfacts conditional = {if_condition_operand};
constexpr tinsfacts conditional_compare = {if_sets_flags, if_reads_only, if_condition_operand};

constexpr int32_t reach19 = int32_t{1} << 20;  // 19-bit word offset
constexpr int32_t reach14 = int32_t{1} << 15;  // 14-bit word offset

// clang-format off
constexpr trow rows[] = {
    {A_B,      {reads, bk_jump,          0, reach19, A_B}},
    {A_CBZ,    {reads, bk_compare_zero,  1, reach19, A_CBNZ}},
    {A_CBNZ,   {reads, bk_compare_zero,  1, reach19, A_CBZ}},
    {A_TBZ,    {reads, bk_test_bit,      2, reach14, A_TBNZ}},
    {A_TBNZ,   {reads, bk_test_bit,      2, reach14, A_TBZ}},
    {A_BL,     {reads, bk_call,          0}},
    {A_BLR,    {reads, bk_call_register}},
    {A_BR,     {reads, bk_jump_register}},
    {A_RET,    {reads, bk_return}},
    {A_LDR,    {load,  bk_none, -1, 0, A_NONE, mf_based_or_literal}},
    {A_STR,    {store, bk_none, -1, 0, A_NONE, mf_based}},
    {A_LDUR,   {load,  bk_none, -1, 0, A_NONE, mf_based}},
    {A_STUR,   {store, bk_none, -1, 0, A_NONE, mf_based}},
    {A_LDP,    {{if_load, if_writes_pair}, bk_none, -1, 0, A_NONE, mf_based}},
    {A_STP,    {store, bk_none, -1, 0, A_NONE, mf_based}},
    {A_LDNP,   {{if_load, if_writes_pair}, bk_none, -1, 0, A_NONE, mf_based}},
    {A_STNP,   {store, bk_none, -1, 0, A_NONE, mf_based}},
    {A_LDTR,   {load,  bk_none, -1, 0, A_NONE, mf_based}},
    {A_STTR,   {store, bk_none, -1, 0, A_NONE, mf_based}},
    {A_LDXR,   {load,  bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_LDXP,   {{if_load, if_writes_pair}, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_STXR,   {exclusive_store, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_STXP,   {exclusive_store, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_LDAR,   {load,  bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_STLR,   {store, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_LDAXR,  {load,  bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_STLXR,  {exclusive_store, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_STLXP,  {exclusive_store, bk_none, -1, 0, A_NONE, mf_base_only}},
    {A_PRFM,   {reads, bk_none, -1, 0, A_NONE, mf_based}},
    {A_PRFUM,  {reads, bk_none, -1, 0, A_NONE, mf_based}},
    {A_CMP,    {compare}},
    {A_CMN,    {compare}},
    {A_TST,    {compare}},
    {A_FCMP,   {compare}},
    {A_FCMPE,  {compare}},
    {A_CCMN,   {conditional_compare}},
    {A_CCMP,   {conditional_compare}},
    {A_FCCMP,  {conditional_compare}},
    {A_FCCMPE, {conditional_compare}},
    {A_ADC,    {{if_reads_flags}}},
    {A_SBC,    {{if_reads_flags}}},
    {A_NGC,    {{if_reads_flags}}},
    {A_MRS,    {{if_reads_flags}}},
    {A_MSR,    {{if_sets_flags, if_system_write}}},
    {A_MOVK,   {{if_keeps_bits}}},
    {A_BFM,    {{if_keeps_bits}}},
    {A_BFI,    {{if_keeps_bits}}},
    {A_BFXIL,  {{if_keeps_bits}}},
    {A_CSEL,   {conditional}},
    {A_CSINC,  {conditional}},
    {A_CSINV,  {conditional}},
    {A_CSNEG,  {conditional}},
    {A_CSET,   {conditional}},
    {A_CSETM,  {conditional}},
    {A_CINC,   {conditional}},
    {A_CINV,   {conditional}},
    {A_CNEG,   {conditional}},
    {A_FCSEL,  {conditional}},
    {A_LD1,    {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD1R,   {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD2,    {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD2R,   {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD3,    {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD3R,   {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD4,    {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_LD4R,   {load,  bk_none, -1, 0, A_NONE, mf_structure}},
    {A_ST1,    {store, bk_none, -1, 0, A_NONE, mf_structure}},
    {A_ST2,    {store, bk_none, -1, 0, A_NONE, mf_structure}},
    {A_ST3,    {store, bk_none, -1, 0, A_NONE, mf_structure}},
    {A_ST4,    {store, bk_none, -1, 0, A_NONE, mf_structure}},
};
// clang-format on

constexpr std::array<tinsinfo, tasmop_count> make_table() {
  std::array<tinsinfo, tasmop_count> t{};
  for (const trow& r : rows) t[r.op] = r.info;
  return t;
}

}  // namespace insinfo_rows

// The facts by opcode; an opcode without a row computes on registers only.
inline constexpr std::array<tinsinfo, tasmop_count> insinfo = insinfo_rows::make_table();

constexpr const tinsinfo& insinfo_of(tasmop op) { return insinfo[op]; }
constexpr bool has_insfact(tasmop op, tinsfact f) { return insinfo[op].facts.contains(f); }
constexpr bool is_branch_op(tasmop op) { return insinfo[op].branch != bk_none; }
// An integer operation whose result depends on its register, constant and
// symbol operands alone: no memory, no flags, no fault, the same result
// each time (what the optimisers may compute once or move).
constexpr bool is_pure_integer_op(tasmop op) {
  switch (op) {
    case A_ADRP: case A_ADD: case A_SUB: case A_MOV: case A_MOVZ: case A_MOVN:
    case A_LSL: case A_LSR: case A_ASR: case A_SXTB: case A_SXTH: case A_SXTW:
    case A_UXTB: case A_UXTH: case A_UBFIZ: case A_UBFX: case A_SBFIZ: case A_SBFX:
    case A_AND: case A_ORR: case A_EOR: case A_MUL: case A_NEG: case A_MVN: return true;
    default: return false;
  }
}
constexpr bool is_call_op(tasmop op) {
  return insinfo[op].branch == bk_call || insinfo[op].branch == bk_call_register;
}

// The label operand of a jump to a label (b, cbz, cbnz, tbz, tbnz), -1
// for other opcodes (calls included).
constexpr int jump_target_operand(tasmop op) {
  const tinsinfo& i = insinfo[op];
  return i.branch == bk_jump || i.branch == bk_compare_zero || i.branch == bk_test_bit ? i.target : -1;
}

// The vector structure loads and stores.
constexpr bool is_vector_structure_op(tasmop op) { return insinfo[op].memory == mf_structure; }

// ---------------------------------------------------------------------------
// Registers.  The register table has one entry per named register: its
// code, standard name and DWARF number; index 0 is "INVALID" with code 0.
//   1-66    w0, x0, w1, x1 ... w30, x30, wzr, xzr, wsp, sp
//   67-70   nzcv, fpcr, fpsr, tpidr_el0 (special registers 0-3)
//   71-646  per vector register n: bn hn sn dn qn vn, vn.b .h .s .d, then
//           vn.8b .16b .4h .8h .2s .4s .1d .2d

constexpr int regnumber_count = 647;

extern const std::array<TRegister, regnumber_count> REGNUMBER_TABLE;
extern const std::array<std::string_view, regnumber_count> std_regname_table;
extern const std::array<int8_t, regnumber_count> REGDWARF_TABLE;
// Register indexes ordered by code (signed), and by standard name.
extern const std::array<tregisterindex, regnumber_count> regnumber_index;
extern const std::array<tregisterindex, regnumber_count> std_regname_index;

// Superregister numbers of the integer registers: x0-x30 are 0-30.
constexpr TSuperRegister RS_X0 = 0;
constexpr TSuperRegister RS_IP0 = 16;  // intra-procedure-call scratch registers
constexpr TSuperRegister RS_IP1 = 17;
constexpr TSuperRegister RS_PLATFORM = 18;  // reserved by the platform
constexpr TSuperRegister RS_FP = 29;        // frame pointer
constexpr TSuperRegister RS_LR = 30;        // link register
constexpr TSuperRegister RS_XZR = 31;       // zero register
constexpr TSuperRegister RS_SP = 32;        // stack pointer
constexpr TSuperRegister RS_NZCV = 0;       // special registers
constexpr TSuperRegister RS_FPCR = 1;
constexpr TSuperRegister RS_FPSR = 2;
constexpr TSuperRegister RS_TPIDR_EL0 = 3;

// The 64-bit (x) and 32-bit (w) views of integer register n, and the
// views of vector register n.
constexpr TRegister xreg(TSuperRegister n) { return newreg(RT_INT, n, R_SUBQ); }
constexpr TRegister wreg(TSuperRegister n) { return newreg(RT_INT, n, R_SUBD); }
constexpr TRegister breg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBL); }
constexpr TRegister hreg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBW); }
constexpr TRegister sreg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBMMS); }
constexpr TRegister dreg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBMMD); }
constexpr TRegister qreg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBMMWHOLE); }
constexpr TRegister vreg(TSuperRegister n) { return newreg(RT_MM, n, R_SUBNONE); }

constexpr TRegister NR_X0 = xreg(0);
constexpr TRegister NR_X1 = xreg(1);
constexpr TRegister NR_X2 = xreg(2);
constexpr TRegister NR_X3 = xreg(3);
constexpr TRegister NR_X4 = xreg(4);
constexpr TRegister NR_X5 = xreg(5);
constexpr TRegister NR_X6 = xreg(6);
constexpr TRegister NR_X7 = xreg(7);
constexpr TRegister NR_X8 = xreg(8);
constexpr TRegister NR_X9 = xreg(9);
constexpr TRegister NR_X10 = xreg(10);
constexpr TRegister NR_X11 = xreg(11);
constexpr TRegister NR_X12 = xreg(12);
constexpr TRegister NR_X13 = xreg(13);
constexpr TRegister NR_X14 = xreg(14);
constexpr TRegister NR_X15 = xreg(15);
constexpr TRegister NR_X16 = xreg(16);
constexpr TRegister NR_X17 = xreg(17);
constexpr TRegister NR_X18 = xreg(18);
constexpr TRegister NR_X19 = xreg(19);
constexpr TRegister NR_X20 = xreg(20);
constexpr TRegister NR_X21 = xreg(21);
constexpr TRegister NR_X22 = xreg(22);
constexpr TRegister NR_X23 = xreg(23);
constexpr TRegister NR_X24 = xreg(24);
constexpr TRegister NR_X25 = xreg(25);
constexpr TRegister NR_X26 = xreg(26);
constexpr TRegister NR_X27 = xreg(27);
constexpr TRegister NR_X28 = xreg(28);
constexpr TRegister NR_X29 = xreg(29);
constexpr TRegister NR_X30 = xreg(30);
constexpr TRegister NR_W0 = wreg(0);
constexpr TRegister NR_W1 = wreg(1);
constexpr TRegister NR_W2 = wreg(2);
constexpr TRegister NR_W3 = wreg(3);
constexpr TRegister NR_W4 = wreg(4);
constexpr TRegister NR_W5 = wreg(5);
constexpr TRegister NR_W6 = wreg(6);
constexpr TRegister NR_W7 = wreg(7);
constexpr TRegister NR_W8 = wreg(8);
constexpr TRegister NR_W9 = wreg(9);
constexpr TRegister NR_W10 = wreg(10);
constexpr TRegister NR_W11 = wreg(11);
constexpr TRegister NR_W12 = wreg(12);
constexpr TRegister NR_W13 = wreg(13);
constexpr TRegister NR_W14 = wreg(14);
constexpr TRegister NR_W15 = wreg(15);
constexpr TRegister NR_W16 = wreg(16);
constexpr TRegister NR_W17 = wreg(17);
constexpr TRegister NR_W18 = wreg(18);
constexpr TRegister NR_W19 = wreg(19);
constexpr TRegister NR_W20 = wreg(20);
constexpr TRegister NR_W21 = wreg(21);
constexpr TRegister NR_W22 = wreg(22);
constexpr TRegister NR_W23 = wreg(23);
constexpr TRegister NR_W24 = wreg(24);
constexpr TRegister NR_W25 = wreg(25);
constexpr TRegister NR_W26 = wreg(26);
constexpr TRegister NR_W27 = wreg(27);
constexpr TRegister NR_W28 = wreg(28);
constexpr TRegister NR_W29 = wreg(29);
constexpr TRegister NR_W30 = wreg(30);
constexpr TRegister NR_XZR = xreg(RS_XZR);
constexpr TRegister NR_WZR = wreg(RS_XZR);
constexpr TRegister NR_SP = xreg(RS_SP);
constexpr TRegister NR_WSP = wreg(RS_SP);
constexpr TRegister NR_FP = NR_X29;
constexpr TRegister NR_LR = NR_X30;
constexpr TRegister NR_IP0 = NR_X16;
constexpr TRegister NR_IP1 = NR_X17;
constexpr TRegister NR_NZCV = newreg(RT_SPECIAL, RS_NZCV, R_SUBNONE);
constexpr TRegister NR_FPCR = newreg(RT_SPECIAL, RS_FPCR, R_SUBNONE);
constexpr TRegister NR_FPSR = newreg(RT_SPECIAL, RS_FPSR, R_SUBNONE);
constexpr TRegister NR_TPIDR_EL0 = newreg(RT_SPECIAL, RS_TPIDR_EL0, R_SUBNONE);

namespace detail {
// The table index of each register code whose type, subregister and
// superregister fit in 3, 6 and 6 bits, straight from the code; other codes
// are searched.
constexpr bool has_direct_key(uint32_t code) { return (code & 0xF8C0FFC0u) == 0; }
constexpr uint32_t direct_key(uint32_t code) {
  return (getregtype(TRegister(code)) << 12) | (getsubreg(TRegister(code)) << 6) | getsupreg(TRegister(code));
}
constexpr size_t direct_keys = size_t{1} << 15;
extern const std::array<tregisterindex, direct_keys> direct_index;
tregisterindex findreg_by_number_searched(TRegister reg);
}  // namespace detail

// The register table's index of a code, 0 when the code is not in it.
inline tregisterindex findreg_by_number(TRegister reg) {
  const auto code = static_cast<uint32_t>(reg);
  if (detail::has_direct_key(code)) {
    const tregisterindex i = detail::direct_index[detail::direct_key(code)];
    // A code missing from the table keeps index 0 here as in the search.
    if (i != 0 || code == static_cast<uint32_t>(REG_NONE)) return i;
  }
  return detail::findreg_by_number_searched(reg);
}
// The code of a standard name, 0 for an unknown name.
TRegister std_regnum_search(std::string_view name);
// The standard name; the generic name (generic_regname) for a code that
// is not in the table, such as a virtual register.
std::string std_regname(TRegister reg);
// The DWARF number; internal error 200603251 for a register without one.
int8_t dwarf_reg(TRegister reg);
// The DWARF number, -1 for a register without one.
int8_t dwarf_reg_no_error(TRegister reg);
// The registers that carry exception data to a landing pad: 0 and 1 for
// n = 0 and 1, else -1.
int32_t eh_return_data_regno(int32_t n);

// The subregister of a register type for a size: integer: x for 64-bit
// sizes, w for the others; vector: s for OS_32 and OS_F32, d for OS_64 and
// OS_F64 (internal error 2009112701 for any other size); any other type: 5.
// Inline: asked for every register made and every view taken; the other
// types and sizes go to the out-of-line part.
tsubregister cgsize2subreg_other(tregistertype regtype, TCgSize size);
inline tsubregister cgsize2subreg(tregistertype regtype, TCgSize size) {
  if (regtype == RT_INT) return size == OS_64 || size == OS_S64 ? R_SUBQ : R_SUBD;
  return cgsize2subreg_other(regtype, size);
}
// The size class of a register's view: internal errors 2009112903 (a
// vector view without one) and 200303181 (neither integer nor vector).
TCgSize reg_cgsize(TRegister reg);

// ---------------------------------------------------------------------------
// Conditions.

enum tasmcond : uint8_t {
  C_None = 0,
  C_EQ,
  C_NE,
  C_HS,
  C_LO,
  C_MI,
  C_PL,
  C_VS,
  C_VC,
  C_HI,
  C_LS,
  C_GE,
  C_LT,
  C_GT,
  C_LE,
  C_AL,
  C_NV
};
constexpr int tasmcond_count = C_NV + 1;

extern const std::array<std::string_view, tasmcond_count> COND2STR;       // "eq"
extern const std::array<std::string_view, tasmcond_count> UPPERCOND2STR;  // "EQ"

tasmcond inverse_cond(tasmcond c);
// Whether sub holding implies cond holding (none always holds).
bool condition_in(tasmcond sub, tasmcond cond);

// The condition of a flags location: eq through le, flag f standing for
// condition f + 1.
enum tresflags : uint8_t {
  F_EQ = 0,
  F_NE,
  F_HS,
  F_LO,
  F_MI,
  F_PL,
  F_VS,
  F_VC,
  F_HI,
  F_LS,
  F_GE,
  F_LT,
  F_GT,
  F_LE
};

// Internal error 200112301 beyond F_LE.
tasmcond flags_to_cond(tresflags f);
void inverse_flags(tresflags& f);

// ---------------------------------------------------------------------------
// Instruction postfixes: the flag-setting form (s) and the width and
// signedness of loads and stores.

enum toppostfix : uint8_t { PF_None = 0, PF_S, PF_B, PF_SB, PF_H, PF_SH, PF_W, PF_SW };
constexpr int toppostfix_count = PF_SW + 1;
extern const std::array<std::string_view, toppostfix_count> OPPOSTFIX2STR;

// ---------------------------------------------------------------------------
// Shifter operands: a shift or an extension (modes uxtb to sxtx) with an
// amount.  The names the writers print are in asmlist/itcpugas.h.

enum tshiftmode : uint8_t {
  SM_None = 0,
  SM_LSL,
  SM_LSR,
  SM_ASR,
  SM_ROR,
  SM_UXTB,
  SM_UXTH,
  SM_UXTW,
  SM_UXTX,
  SM_SXTB,
  SM_SXTH,
  SM_SXTW,
  SM_SXTX
};
constexpr int tshiftmode_count = SM_SXTX + 1;
constexpr bool is_extend_mode(tshiftmode m) { return m >= SM_UXTB && m <= SM_SXTX; }

struct tshifterop {
  tshiftmode shiftmode = SM_None;
  uint8_t shiftimm = 0;
  bool operator==(const tshifterop&) const = default;
};

inline void shifterop_reset(tshifterop& so) { so = tshifterop{}; }

// ---------------------------------------------------------------------------
// Access sizes and immediates.

// log2 of the access size in bytes of OS_NO to OS_F128 (0 for OS_F80).
extern const std::array<uint8_t, OS_F128 + 1> TCGSIZEP2SIZE;
// TCGSIZEP2SIZE for OS_NO to OS_F128, log2 of the byte size for the
// vector sizes beyond.  Inline: every reference checked asks for it.
uint8_t cgsize_p2size_vector(TCgSize size);
inline uint8_t cgsize_p2size(TCgSize size) {
  return size <= OS_F128 ? TCGSIZEP2SIZE[size] : cgsize_p2size_vector(size);
}

// Whether value is encodable as a logical (bit-pattern) immediate of an
// operation of that size (64-bit for OS_64 and OS_S64, else 32-bit).
bool is_shifter_const(int64_t value, TCgSize size);

// Whether value is an fmov immediate of the float kind (8 bits: sign, a
// 3-bit exponent and a 4-bit fraction); only Single and Double have one.
bool isfloatimmediate(tfloattype floattype, double value);

}  // namespace zrk
