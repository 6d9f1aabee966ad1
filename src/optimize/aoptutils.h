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

// Where a load or store goes, as far as the optimisers tell places apart:
// a slot of the frame (sp or x29 and an offset), a symbol's data and an
// offset, a GOT entry, or a base register's value with an index's and an
// offset.
enum class tplacekind : uint8_t { frame, symbol, got, based };

struct tplace {
  tplacekind kind = tplacekind::based;
  int64_t base = 0;   // frame: the register; based: the base's identity
  int64_t index = 0;  // based: the index's identity, 0 none
  int64_t mode = 0;   // based: the index's view, shift and amount
  const TAsmSymbol* symbol = nullptr;
  int64_t offset = 0;
  int64_t size = 0;
  bool same_address(const tplace& o) const {
    return kind == o.kind && base == o.base && index == o.index && mode == o.mode && symbol == o.symbol &&
           offset == o.offset;
  }
};

// The bytes a load or store of the register r with the postfix moves.
int64_t access_bytes(TRegister r, toppostfix pf);

// The place of a plain access (no write-back, not volatile) of size bytes
// through r; a based place names its base and index by id(register), which
// must tell apart registers that may hold different values.
template <class F>
bool place_of(const treference& r, int64_t size, F&& id, tplace& at) {
  if (r.index_mode != AM_OFFSET || !r.volatility.empty() || r.relative_symbol) return false;
  if (r.base == REG_NONE || getregtype(r.base) != RT_INT) return false;
  at = tplace{};
  at.offset = r.offset;
  at.size = size;
  if (r.symbol) {
    if (r.index != REG_NONE) return false;
    if (r.address_kind == addr_gotpageoffset) {
      at.kind = tplacekind::got;
    } else if (r.address_kind == addr_pageoffset) {
      at.kind = tplacekind::symbol;
    } else {
      return false;
    }
    at.symbol = r.symbol;
    return true;
  }
  const TSuperRegister b = getsupreg(r.base);
  if (r.index == REG_NONE && (b == RS_SP || b == RS_FP)) {
    at.kind = tplacekind::frame;
    at.base = b;
    return true;
  }
  if (r.index != REG_NONE && getregtype(r.index) != RT_INT) return false;
  at.kind = tplacekind::based;
  at.base = id(r.base);
  if (r.index != REG_NONE) {
    at.index = id(r.index);
    at.mode = (static_cast<int64_t>(getsubreg(r.index)) << 16) | (static_cast<int64_t>(r.shift_kind) << 8) |
              r.shift_amount;
  }
  return true;
}

// The place a plain load or store moves: ldr, ldur, str or stur of its
// first operand, ldp or stp of its first two; false for other instructions
// and for addresses place_of cannot tell.
template <class F>
bool access_place(const taicpu* i, F&& id, tplace& at) {
  const bool pair = i->opcode == A_LDP || i->opcode == A_STP;
  if (!pair && i->opcode != A_LDR && i->opcode != A_LDUR && i->opcode != A_STR && i->opcode != A_STUR)
    return false;
  const size_t refop = pair ? 2 : 1;
  if (static_cast<size_t>(i->ops) != refop + 1 || i->oper[0]->typ != top_reg ||
      i->oper[refop]->typ != top_ref)
    return false;
  return place_of(*i->oper[refop]->ref, access_bytes(i->oper[0]->reg, i->oppostfix) * (pair ? 2 : 1), id, at);
}

// Whether a store to b may change what a load of a reads.  The frame, a
// symbol's data and the GOT lie apart; through a register an access may
// go anywhere but into the GOT.
bool may_change(const tplace& a, const tplace& b);

// An instruction that may write memory unseen, or orders this thread's
// accesses against another's: what was read before may not stand for a
// read after it.
inline bool orders_memory(tasmop op) {
  switch (op) {
    case A_SVC:
    case A_HVC:
    case A_SMC:
    case A_BRK:
    case A_HLT:
    case A_DC:
    case A_AT:
    case A_DMB:
    case A_DSB:
    case A_ISB:
    case A_MSR:
    case A_LDAR:
    case A_LDAXR:
    case A_LDXR:
    case A_LDXP: return true;
    default: return is_call_op(op);
  }
}

}  // namespace zrk
