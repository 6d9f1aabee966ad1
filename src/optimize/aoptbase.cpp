/*
 * Steps through an assembler list and tests operands for a register. The two range questions walk
 * with getnextinstruction from p1 and put a virtual question to each item met, so a processor
 * class changes their answers by overriding that question. Nothing is cached: answers come from
 * the list as it stands.
 */
#include "optimize/aoptbase.h"

#include "core/verbose.h"

namespace zrk {

bool is_live_label(const tai* p) {
  if (p->kind != ait_label) return false;
  const TAsmLabel* l = cast<tai_label>(p)->labsym;
  return l && l->kind == alt_jump && l->is_used();
}

bool TAoptBase::reginop(TRegister reg, const toper& op) {
  switch (op.typ) {
    case top_reg: return registersinterfere(reg, op.reg);
    case top_ref: return reginref(reg, *op.ref);
    default: return false;
  }
}

bool TAoptBase::regininstruction(TRegister reg, const tai* p) const {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  for (int n = 0; n < i->ops; ++n)
    if (reginop(reg, *i->oper[static_cast<size_t>(n)])) return true;
  return false;
}

bool TAoptBase::regmodifiedbyinstruction(TRegister, const tai*) const { return true; }

bool TAoptBase::regloadedwithnewvalue(TRegister, const tai*) const { internalerror(2016012401); }

bool TAoptBase::instructionloadsfromreg(TRegister, const tai*) const { return true; }

bool TAoptBase::getnextinstruction(tai* current, tai*& next) {
  tai* p = current;
  for (;;) {
    p = p->next_tai();
    if (!p) break;
    if (is_skippable(p) || is_dead_label(p) || is_marker(p, mark_NoPropInfoEnd)) continue;
    // The inner loop stops on the end marker itself and the next turn steps past it; a stretch
    // without an end marker ends the walk with none.
    if (is_marker(p, mark_NoPropInfoStart)) {
      while (p && !is_marker(p, mark_NoPropInfoEnd)) p = p->next_tai();
      if (!p) break;
      continue;
    }
    next = p;
    return true;
  }
  next = nullptr;
  return false;
}

bool TAoptBase::getlastinstruction(tai* current, tai*& last) {
  for (tai* p = current->previous_tai(); p; p = p->previous_tai()) {
    if (is_marker(p, mark_AsmBlockEnd)) break;
    // Unlike the forward walk, this passes only the markers themselves, so an instruction inside a
    // NoPropInfo stretch can be returned.
    if (is_skippable(p) || is_dead_label(p) || p->kind == ait_marker) continue;
    last = p;
    return true;
  }
  last = nullptr;
  return false;
}

bool TAoptBase::skipentryexitmarker(tai* hp, tai*& next) {
  next = hp;
  if (hp->kind != ait_marker) return true;
  // The first step is taken whatever kind of marker hp is; only the items after it are tested.
  do {
    if (!getnextinstruction(next, next)) return false;
  } while (is_marker(next, mark_BlockStart) || is_marker(next, mark_Position));
  return true;
}

bool TAoptBase::regusedbetween(TRegister reg, tai* p1, tai* p2) const {
  if (!p1 || !p2) return false;
  // p2 must be an item the walk stops at: a skippable p2 is passed unseen and the search runs on
  // beyond it.
  for (tai* p = p1; getnextinstruction(p, p) && p != p2;)
    if (regininstruction(reg, p)) return true;
  return false;
}

bool TAoptBase::regmodifiedbetween(TRegister reg, tai* p1, tai* p2) const {
  if (!p1 || !p2) return false;
  for (tai* p = p1; getnextinstruction(p, p) && p != p2;)
    if (regmodifiedbyinstruction(reg, p)) return true;
  return false;
}

}  // namespace zrk
