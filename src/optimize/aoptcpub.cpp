/*
 * Judges from an instruction's explicit operands alone whether it changes a register, so scans
 * must stop at calls themselves.
 */
#include "optimize/aoptcpub.h"

namespace zrk {

bool TAoptBaseCpu::regmodifiedbyinstruction(TRegister reg, const tai* p) const {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    switch (o.typ) {
      case top_reg:
        if (registersinterfere(o.reg, reg) && i->spilling_get_operation_type(n) != operand_read) return true;
        break;
      case top_ref:
        // Write-back changes the base even when the instruction stores: `str x1,[x0],#8` advances
        // x0.
        if (o.ref->index_mode != AM_OFFSET && o.ref->base == reg) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace zrk
