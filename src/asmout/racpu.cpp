/*
 * Finishes a parsed AArch64 instruction: concatinstruction rewrites negative 32-bit immediates and
 * adds the postfix to the emitted record, while is64bit and cgsize derive widths from operand 1
 * for the checks on memory operands.
 */
#include "asmout/racpu.h"

#include "asmlist/aasmcpu.h"
#include "core/verbose.h"

namespace zrk {

tai_cpu_abstract* TAArch64Instruction::concatinstruction(TAsmList& list) {
  // The writer prints a negative immediate as its 64-bit pattern; with a
  // 32-bit register first, the 32-bit pattern is what the assembler reads.
  const toprrec& first = operands[0]->opr;
  if (ops > 0 && first.typ == opk_register && getregtype(first.reg) == RT_INT && getsubreg(first.reg) == R_SUBD)
    for (int i = 1; i < ops; ++i) {
      toprrec& o = operands[i]->opr;
      // Here -1 becomes 4294967295 (0xFFFFFFFF); a value below INT32_MIN has no 32-bit pattern and
      // stays as it is.
      if (o.typ == opk_constant && o.const_value < 0 && o.const_value >= INT32_MIN)
        o.const_value = static_cast<int64_t>(static_cast<uint32_t>(o.const_value));
    }
  auto* p = cast<taicpu>(TInstruction::concatinstruction(list));
  p->oppostfix = oppostfix;
  return p;
}

bool TAArch64Instruction::is64bit() const {
  const toprrec& o = operands[0]->opr;
  return o.typ == opk_register && getregtype(o.reg) == RT_INT && getsubreg(o.reg) == R_SUBQ;
}

TCgSize TAArch64Instruction::cgsize() const {
  if (ops == 0) internalerror(2014122001);
  const toprrec& o = operands[0]->opr;
  // A lone memory operand has no register to take a size from.
  if (ops == 1 && o.typ == opk_reference) return OS_NO;
  TCgSize size = OS_NO;
  switch (o.typ) {
    case opk_register:
    case opk_indexedreg:
      if (getregtype(o.reg) == RT_INT) {
        size = reg_cgsize(o.reg);
      } else {
        // Byte and halfword views have no size class of their own.
        switch (getsubreg(o.reg)) {
          case R_SUBL: return OS_8;
          case R_SUBW: return OS_16;
          case R_SUBMMS: return OS_F32;
          case R_SUBMMD: return OS_F64;
          case R_SUBMMWHOLE: return OS_M128;
          default: return OS_NO;
        }
      }
      break;
    case opk_regset: return OS_NO;
    default: internalerror(2014122002);
  }
  // Only a 32-bit size is narrowed by the postfix: OS_32 with PF_SB gives OS_S8, whereas a 64-bit
  // register returns here with its own size.
  if (size != OS_32) return size;
  switch (oppostfix) {
    case PF_None: return OS_32;
    case PF_B: return OS_8;
    case PF_SB: return OS_S8;
    case PF_H: return OS_16;
    case PF_SH: return OS_S16;
    default: message(asmr_e_invalidcombinationopcode); return OS_32;
  }
}

}  // namespace zrk
