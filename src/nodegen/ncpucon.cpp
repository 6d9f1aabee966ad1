/*
 * Decides whether a floating-point constant can be built by a single instruction, and leaves the
 * others to the generic constant node.
 */
#include "nodegen/ncpucon.h"

#include <bit>

#include "asmlist/aasmcpu.h"
#include "asmlist/cpubase.h"
#include "codegen/cgobj.h"
#include "nodegen/ncgutil.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

bool taarch64realconstnode::is_immediate() const {
  return isfloatimmediate(cast<tfloatdef>(resultdef)->floattype, value);
}

tnodeptr taarch64realconstnode::pass_1() {
  // Comparing the bits admits only positive zero: -0.0 equals 0.0 as a number but has its sign bit
  // set, so it takes the generic path. pass_generate_code must make the same choice, or the
  // location announced here would be wrong.
  if (is_immediate() || std::bit_cast<uint64_t>(value) == 0) {
    expectloc = LOC_MMREGISTER;
    return nullptr;
  }
  return tcgrealconstnode::pass_1();
}

void taarch64realconstnode::pass_generate_code() {
  const bool immediate = is_immediate();
  if (!immediate && std::bit_cast<uint64_t>(value) != 0) {
    tcgrealconstnode::pass_generate_code();
    return;
  }
  TAsmList& list = current_code_list();
  const TCgSize size = def_cgsize(resultdef);
  location_reset(location, LOC_MMREGISTER, size);
  location.reg = cg->getmmregister(list, size);
  // Zero gets its own branch because fmov has no immediate encoding for 0.0.
  if (immediate) {
    list.concat(taicpu::op_reg_realconst(A_FMOV, location.reg, value));
  } else {
    // Zero in one instruction that reads no register (a copy after it is
    // folded into it by the peephole optimiser).
    list.concat(taicpu::op_reg_const(A_MOVI, setsubreg(location.reg, R_SUBMMD), 0));
  }
}

void ncpucon_initialization() { crealconstnode = trealconstnodeclass::class_of<taarch64realconstnode>(); }

}  // namespace zrk
