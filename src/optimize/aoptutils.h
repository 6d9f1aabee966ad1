// Small walks of the peephole optimiser shared by its parts.
#pragma once

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"

namespace zrk {

class trgobj;

// The first item after hp that is no skippable item, alignment or label
// (used or not): true with next on it; false with next on the last item
// passed when the list ends first.
bool skiplabels(tai* hp, tai*& next);

// The routine's register allocator of a register type, when the code
// generator has one (the passes before allocation work with it).
trgobj* allocator_of(tregistertype t);

// The instruction p is, or none.
inline taicpu* instr_of(tai* p) { return p && p->kind == ait_instruction ? cast<taicpu>(p) : nullptr; }

// Every register an instruction names, with whether it writes it (a
// reference's base is written back by the pre- and post-indexed forms).
template <class F>
void for_each_reg(taicpu* i, F&& f) {
  for (int n = 0; n < i->ops; ++n) {
    toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ == top_reg) {
      f(o.reg, i->spilling_get_operation_type(n) != operand_read);
    } else if (o.typ == top_ref) {
      const bool writeback = o.ref->index_mode == AM_PREINDEXED || o.ref->index_mode == AM_POSTINDEXED;
      if (o.ref->base != REG_NONE) f(o.ref->base, writeback);
      if (o.ref->index != REG_NONE) f(o.ref->index, false);
    }
  }
}

// Every register operand of an instruction, for renaming.
template <class F>
void for_each_reg_slot(taicpu* i, F&& f) {
  for (int n = 0; n < i->ops; ++n) {
    toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ == top_reg) {
      f(o.reg);
    } else if (o.typ == top_ref) {
      if (o.ref->base != REG_NONE) f(o.ref->base);
      if (o.ref->index != REG_NONE) f(o.ref->index);
    }
  }
}

}  // namespace zrk
