/*
 * Matches short runs of ARM instructions and rewrites them into fewer ones that leave the same
 * values: register copies, byte and halfword extensions, and AND masks. The free functions at the
 * top compare instructions and operands; the rules use them to test p and then look for the next
 * instruction that names p's destination. A rewrite needs proof that a register dies or is
 * unchanged in between, which the rules take from the register-allocation markers and from
 * UsedRegs, so the rules that lengthen or move a register's life adjust those too. The rules take
 * p by reference because a rewrite may delete it, and true means that the list has changed and p
 * may be another item.
 */
#include "optimize/aoptarm.h"

#include <bit>

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"

namespace zrk {

// An empty list accepts any value, so {} for the postfixes matches instructions with or without
// one, while {PF_None} insists on none. Items that are not instructions fail before they are cast.
bool matchinstruction(const tai* p, std::initializer_list<tasmop> ops, std::initializer_list<tasmcond> conds,
                      std::initializer_list<toppostfix> postfixes) {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  const auto in = [](auto v, auto list) {
    if (list.size() == 0) return true;
    for (auto x : list)
      if (x == v) return true;
    return false;
  };
  return in(i->opcode, ops) && in(i->condition, conds) && in(i->oppostfix, postfixes);
}

// A reference with any volatility equals nothing, not even itself, so two volatile accesses are
// never taken for the same one.
bool refsequal(const treference& r1, const treference& r2) {
  return r1.offset == r2.offset && r1.symbol == r2.symbol && r1.relative_symbol == r2.relative_symbol &&
         r1.base == r2.base && r1.index == r2.index && r1.index_mode == r2.index_mode &&
         r1.address_kind == r2.address_kind && r1.selector == r2.selector && r1.shift_amount == r2.shift_amount &&
         r1.shift_kind == r2.shift_kind && r1.volatility.empty() && r2.volatility.empty();
}

bool matchoperand(const toper& o1, const toper& o2) {
  if (o1.typ != o2.typ) return false;
  switch (o1.typ) {
    case top_reg: return o1.reg == o2.reg;
    case top_ref: return refsequal(*o1.ref, *o2.ref);
    case top_const: return o1.val == o2.val;
    case top_conditioncode: return o1.cc == o2.cc;
    case top_realconst: return o1.val_real == o2.val_real;
    // Kinds not listed, shifter operands among them, count as different even when their contents
    // agree; a caller then misses a match but draws no wrong conclusion.
    default: return false;
  }
}

// The whole register is compared, width included, so the word and 64-bit views of one register
// differ here. Where either view matters the rules use registersinterfere instead. An operand
// number past the end gives false.
bool isreg(const taicpu* p, int n, TRegister reg) {
  return p->ops > n && p->oper[static_cast<size_t>(n)]->typ == top_reg && p->oper[static_cast<size_t>(n)]->reg == reg;
}

namespace {

bool isreg(const tai* p, int n, TRegister reg) { return zrk::isreg(as_instr(p), n, reg); }
int ops(const tai* p) { return as_instr(p)->ops; }
tasmcond cond(const tai* p) { return as_instr(p)->condition; }
toppostfix postfix(const tai* p) { return as_instr(p)->oppostfix; }
// Neither this nor refop checks the operand's kind, so callers test opis first. refop hands out
// the instruction's own reference: assigning to its fields edits the instruction in place.
int64_t constop(const tai* p, int n) { return as_instr(p)->oper[static_cast<size_t>(n)]->val; }
treference& refop(const tai* p, int n) { return *as_instr(p)->oper[static_cast<size_t>(n)]->ref; }

bool ends_flow(const tai* p) {
  return is_instruction(p) && is_branch_op(as_instr(p)->opcode);
}

bool is_frame_pointer(TRegister r) {
  if (TAoptBase::registersinterfere(r, NR_FP)) return true;
  return current_procinfo && TAoptBase::registersinterfere(r, current_procinfo->frame_register);
}

bool is_sp(TRegister r) { return TAoptBase::registersinterfere(r, NR_SP); }
bool is_zr(TRegister r) { return TAoptBase::registersinterfere(r, NR_XZR); }
bool is64(TRegister r) { return getsubreg(r) == R_SUBQ; }
// Constants are held in 64 bits, so a 32-bit operand may carry sign bits above its width: -1 under
// this mask becomes 0xFFFFFFFF and compares equal to a full word mask.
uint64_t width_mask(TRegister r) { return is64(r) ? ~uint64_t{0} : 0xFFFFFFFFu; }

// A plain extension or mask: no condition, no postfix, register source.
bool plain_two_regs(const tai* p) {
  return cond(p) == C_None && postfix(p) == PF_None && ops(p) == 2 && opis(p, 0, top_reg) && opis(p, 1, top_reg);
}

}  // namespace

tai* TARMAsmOptimizer::nextinstr(tai* p) {
  tai* n = nullptr;
  getnextinstruction(p, n);
  return n;
}

void TARMAsmOptimizer::replace(tai* old, taicpu* fresh) {
  // The new item goes in first, while old still marks the place in the list.
  insertllitem(old->previous_tai(), old, fresh);
  removeitem(old);
}

// Finds the next instruction that reads or writes reg. Without level 3 just the directly following
// instruction is tried; with it the search goes on to the first branch. The register test comes
// before the branch test, so a branch that names reg is still found. On false, next may rest on an
// unrelated instruction, so the result must be tested before next is relied on.
bool TARMAsmOptimizer::getnextinstructionusingreg(tai* p, tai*& next, TRegister reg) const {
  const bool level3 = current_settings.optimizerswitches.contains(cs_opt_level3);
  next = p;
  for (;;) {
    if (!getnextinstruction(next, next)) return false;
    if (regininstruction(reg, next)) return true;
    if (!level3 || !is_instruction(next) || ends_flow(next)) return false;
  }
}

// Lets p write straight into the target of the move after it: uxtb w0,w1 and mov w2,w0 become uxtb
// w2,w1 if w0 dies at the move. Both must run under the same condition, or the move's target would
// be written in cases where it was not before.
bool TARMAsmOptimizer::removesuperfluousmove(tai* p, tai* hp1, const char* /*name*/) {
  if (!is_instruction(p) || !opis(p, 0, top_reg)) return false;
  if (!matchinstruction(hp1, {A_MOV}, {cond(p)}, {PF_None}) || ops(hp1) != 2 || !opis(hp1, 0, top_reg) ||
      !isreg(hp1, 1, dest(p)))
    return false;
  const TRegister pd = dest(p);
  const TRegister d = dest(hp1);
  // The stack pointer is no destination of most operations.
  if (is_frame_pointer(d) || is_sp(d) || registersinterfere(d, pd)) return false;
  // p will write d earlier than the move did, so nothing in between may touch d. The second test
  // rejects instructions whose first operand is not a result, such as a store, where renaming it
  // would change what is stored.
  if (regusedbetween(d, p, hp1) || !regloadedwithnewvalue(pd, p)) return false;
  tai_regalloc* release = findregdealloc(pd, hp1->next_tai());
  if (!release) return false;
  moveresult(p, hp1, release);
  return true;
}

// Does the rewrite for removesuperfluousmove, which has checked that it is valid. Besides the
// operand, the markers must follow: pd's life shrinks or vanishes, and d's now begins at p. Both
// registers are read out first, since p's operand is overwritten and hp1 deleted at the end.
void TARMAsmOptimizer::moveresult(tai* p, tai* hp1, tai_regalloc* release) {
  const TRegister pd = dest(p);
  const TRegister d = dest(hp1);
  // The marker may stand for a set of registers; only pd's part may be taken out, or the others
  // would lose their release.
  release = single_marker(release, pd);
  CodeList.remove(release);
  tai_regalloc* alloc = p->previous_tai() ? findregallocbackward(pd, p->previous_tai()) : nullptr;
  if (alloc) {
    // p.dest is no longer used at all.
    removeitem(single_marker(alloc, pd));
    delete release;
  } else {
    // pd was live before p, for instance because p also reads it, as in add w0,w0,w1. With the
    // result going elsewhere, that life ends right at p.
    CodeList.insertafter(release, p);
  }
  tai* before = nullptr;
  if (getlastinstruction(hp1, before)) {
    // An allocation of d just ahead of the move would now come after d is written. It goes before
    // p, and UsedRegs is told directly because it describes the state at p.
    if (tai_regalloc* a = findregalloc(d, before->next_tai())) {
      a = single_marker(a, d);
      CodeList.remove(a);
      insertllitem(p->previous_tai(), p, a);
      includereginusedregs(d, UsedRegs);
    }
  }
  setreg(p, 0, d);
  removeitem(hp1);
}

// p is a register copy, mov pd,ps. True means p was removed or merged into hp1. False does not
// mean nothing happened: rule B may already have redirected operands or deleted a repeated copy
// while p stays. When the item hp1 points to is deleted, hp1 becomes null so that the caller holds
// no dangling pointer.
bool TARMAsmOptimizer::redundantmovprocess(tai*& p, tai*& hp1) {
  if (ops(p) != 2 || !opis(p, 0, top_reg) || !opis(p, 1, top_reg) || postfix(p) != PF_None) return false;
  const TRegister pd = dest(p);
  const TRegister ps = src(p);
  // Rule A: the copy goes into the operation that overwrites it (either
  // view of the register: a write of the word clears the top half).
  if (matchinstruction(hp1, {A_ADD, A_SUB, A_AND, A_EOR, A_ORR, A_ADC, A_SBC, A_BIC, A_MVN, A_MOV}, {cond(p)}, {}) &&
      ops(hp1) >= 2 && opis(hp1, 0, top_reg) && getregtype(dest(hp1)) == RT_INT && getregtype(pd) == RT_INT &&
      getsupreg(dest(hp1)) == getsupreg(pd) && opis(hp1, 1, top_reg) &&
      (ops(hp1) == 2 || opis(hp1, 2, top_reg) || opis(hp1, 2, top_const) || opis(hp1, 2, top_shifterop)) &&
      !is_sp(ps) && !regusedbetween(ps, p, hp1)) {
    // Every read of p.dest in hp1 must be one that is replaced, and the
    // zero register cannot stand everywhere a register can.
    bool replaceable = !is_zr(ps);
    bool any = false;
    // mov w0,w1 and add w0,w0,w2 become add w0,w1,w2. Operand 0 is skipped, being the write that
    // ends the copy. A read of pd in another view, inside a shifter or past operand 2 is not
    // replaced, so it rules the merge out.
    for (int n = 1; n < ops(hp1) && replaceable; ++n) {
      const toper& o = *as_instr(hp1)->oper[static_cast<size_t>(n)];
      if (n <= 2 && isreg(hp1, n, pd))
        any = true;
      else if (reginop(pd, o))
        replaceable = false;
    }
    if (replaceable && any) {
      for (int n = 1; n <= 2 && n < ops(hp1); ++n)
        if (isreg(hp1, n, pd)) setreg(hp1, n, ps);
      extendrange(ps, p, hp1);
      // The walk resumes at hp1, so the markers between p and hp1 are applied to UsedRegs here;
      // otherwise it would miss them.
      for (tai* q = p->next_tai(); q && q != hp1; q = q->next_tai())
        if (q->kind == ait_regalloc) {
          const auto& ra = *cast<tai_regalloc>(q);
          if (getregtype(ra.reg) < UsedRegs.size()) UsedRegs[getregtype(ra.reg)].apply(ra, false);
        }
      removeitem(p);
      p = hp1;
      return true;
    }
    return false;
  }
  // Rule B: the source stands in for the copy in what follows.
  if (cond(p) != C_None || is_sp(pd)) return false;
  const bool level3 = current_settings.optimizerswitches.contains(cs_opt_level3);
  // UsedRegs has to stay at p, since removing p is judged there. LookaheadRegs starts as its copy
  // and moves ahead with q, to tell whether pd is still needed after hp2.
  transferusedregs(LookaheadRegs);
  tai* q = p;
  for (;;) {
    tai* hp2 = nullptr;
    if (!getnextinstruction(q, hp2) || hp2 == BlockStop || !is_instruction(hp2)) return false;
    if (q->next_tai()) updateusedregs(LookaheadRegs, q->next_tai());
    taicpu* h = as_instr(hp2);
    if ((h->opcode == A_LDR || h->opcode == A_STR) && h->ops == 2 && opis(hp2, 1, top_ref)) {
      treference& r = refop(hp2, 1);
      bool changed = false;
      if (!is_zr(ps)) {
        // mov x0,x1 and ldr w2,[x0,#8] become a load from [x1,#8]. Modes that write the base back
        // are excluded, as they would update ps instead of pd.
        if (r.base == pd && r.index_mode == AM_OFFSET) {
          r.base = ps;
          changed = true;
        }
        if (r.index == pd && !is_sp(ps)) {
          r.index = ps;
          changed = true;
        }
      }
      if (r.index_mode == AM_PREINDEXED && (reginref(pd, r) || reginref(ps, r))) {
        // The index may already have been replaced, so ps has to stay allocated up to hp2 even
        // though the search gives up.
        if (changed) extendrange(ps, p, hp2);
        return false;
      }
      if (h->opcode == A_STR && !is_sp(ps) && isreg(hp2, 0, pd)) {
        setreg(hp2, 0, ps);
        changed = true;
      }
      if (changed && !is_sp(ps)) {
        extendrange(ps, p, hp2);
        // A load into pd ends the copied value by itself, so p can go even when pd is in use
        // afterwards, provided that the address no longer reads pd.
        const bool loads_pd = h->opcode == A_LDR && opis(hp2, 0, top_reg) && registersinterfere(dest(hp2), pd);
        if (reginusedregs(pd, UsedRegs) && (loads_pd || !regusedafterinstruction(pd, hp2, LookaheadRegs)) &&
            (h->opcode == A_LDR || !reginop(pd, *h->oper[0])) && !reginref(pd, r)) {
          removecurrentp(p);
          return true;
        }
      }
    } else if (h->opcode == A_MOV && h->oppostfix == PF_None && h->ops == 2 && opis(hp2, 0, top_reg) &&
               opis(hp2, 1, top_reg)) {
      if (dest(hp2) == pd) {
        if (!regusedbetween(pd, p, hp2) && !registersinterfere(src(hp2), pd)) {
          // p's value is never read.
          removecurrentp(p);
          return true;
        }
        if (src(hp2) != ps) return false;
        // hp2 repeats p.
        if (hp1 == hp2) hp1 = nullptr;
        removeitem(hp2);
        continue;
      }
      if (src(hp2) == pd) {
        // After mov x0,x1 a mov x1,x0 changes nothing. A 32-bit copy back is kept, because writing
        // the word view clears the top half of ps.
        if (dest(hp2) == ps && is64(ps)) {
          // hp2 copies the value back.
          if (hp1 == hp2) hp1 = nullptr;
          removeitem(hp2);
          continue;
        }
        if (dest(hp2) != ps) {
          setreg(hp2, 1, ps);
          extendrange(ps, p, hp2);
          if (!is_sp(ps) && reginusedregs(pd, UsedRegs) && !regusedafterinstruction(pd, hp2, LookaheadRegs)) {
            removecurrentp(p);
            return true;
          }
        }
      }
    } else if (has_insfact(h->opcode, if_sets_flags) && has_insfact(h->opcode, if_reads_only) &&
               !has_insfact(h->opcode, if_condition_operand) && h->condition == C_None && h->oppostfix == PF_None &&
               !is_zr(ps) && !is_sp(ps) && isreg(hp2, 0, pd) && !(ops(hp2) > 1 && reginop(pd, *h->oper[1])) &&
               reginusedregs(pd, UsedRegs) && !regusedafterinstruction(pd, hp2, LookaheadRegs)) {
      // The copy is compared and then dead: the source is compared.
      setreg(hp2, 0, ps);
      extendrange(ps, p, hp2);
      removecurrentp(p);
      return true;
    }
    // Keeps the loop's invariant: past hp2, pd still equals ps, because hp2 neither names pd nor
    // changes ps, and control cannot leave or branch at it. Without level 3 only the instruction
    // next to p is handled.
    if (!level3 || ends_flow(hp2) || regininstruction(pd, hp2) || regmodifiedbyinstruction(ps, hp2)) return false;
    q = hp2;
  }
}

// ---------------------------------------------------------------------------
// Extensions.

bool TARMAsmOptimizer::extension_store(tai*& p, toppostfix pf, bool need_dealloc) {
  if (!plain_two_regs(p)) return false;
  const TRegister pd = dest(p);
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, pd) || !matchinstruction(hp1, {A_STR}, {C_None}, {pf}) || ops(hp1) != 2 ||
      !opis(hp1, 0, top_reg) || !registersinterfere(dest(hp1), pd) || !opis(hp1, 1, top_ref))
    return false;
  // The extended value must die at the store. need_dealloc asks for an actual release marker after
  // it; otherwise regendoflife decides.
  if (need_dealloc ? !findregdealloc(pd, hp1->next_tai()) : !regendoflife(pd, hp1)) return false;
  // A byte or halfword store ignores the upper bits, so uxtb w0,w1 and strb w0,[x2] can store w1
  // directly. An address built on pd would still need the extended value, and the source must hold
  // the same value at the store as at p.
  if (reginref(pd, refop(hp1, 1)) || regmodifiedbetween(src(p), p, hp1)) return false;
  setreg(hp1, 0, src(p));
  extendrange(src(p), p, hp1);
  removecurrentp(p);
  return true;
}

// The next user hp1 of p.dest extends it again with op; both leave the
// value of the first extension.
namespace {
// The caller must pass an op that cannot alter p's result: uxth after uxtb leaves 0x80 as it is,
// while uxtb after uxth could cut bits off.
bool extends_again(const TARMAsmOptimizer& o, tai* p, tai* hp1, tasmop op) {
  return matchinstruction(hp1, {op}, {C_None}, {PF_None}) && plain_two_regs(hp1) && isreg(hp1, 1, dest(p)) &&
         o.regendoflife(dest(p), hp1) && !o.regmodifiedbetween(src(p), p, hp1);
}
}  // namespace

// Keeps p and drops the second extension: uxtb w0,w1 and uxth w2,w0 become uxtb w2,w1. Because the
// target is now written at p, it must be unused up to hp1.
bool TARMAsmOptimizer::extension_into_next(tai*& p, tasmop op) {
  if (!plain_two_regs(p)) return false;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, dest(p)) || !extends_again(*this, p, hp1, op)) return false;
  const TRegister d = dest(hp1);
  // Only the sign extensions have a 64-bit form.
  const tasmop self = as_instr(p)->opcode;
  // sxtb w0,w1 and sxth x2,w0 can become sxtb x2,w1, since the first extension then fills all 64
  // bits itself.
  if (getsubreg(d) != getsubreg(dest(p)) && self != A_SXTB && self != A_SXTH) return false;
  if (regusedbetween(d, p, hp1)) return false;
  extendrange(d, p, hp1);
  setreg(p, 0, d);
  removeitem(hp1);
  return true;
}

// The mirror of extension_into_next: the second extension stays and reads p's source, and p goes.
// The target is written where it was before, so it may be used in between; instead the source must
// be unchanged up to hp1, which extends_again checks.
bool TARMAsmOptimizer::extension_reread(tai*& p, tasmop op) {
  if (!plain_two_regs(p)) return false;
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, dest(p)) || !extends_again(*this, p, hp1, op)) return false;
  extendrange(src(p), p, hp1);
  setreg(hp1, 1, src(p));
  removecurrentp(p);
  return true;
}

bool TARMAsmOptimizer::extension_mask(tai*& p, tasmop self, unsigned bits) {
  if (!plain_two_regs(p)) return false;
  const TRegister pd = dest(p);
  tai* hp1 = nullptr;
  if (!getnextinstructionusingreg(p, hp1, pd) || !matchinstruction(hp1, {A_AND}, {C_None}, {PF_None}) ||
      ops(hp1) != 3 || !opis(hp1, 0, top_reg) || !isreg(hp1, 1, pd) || !opis(hp1, 2, top_const) ||
      !regendoflife(pd, hp1) || regmodifiedbetween(src(p), p, hp1))
    return false;
  const uint64_t low = (uint64_t{1} << bits) - 1;
  const uint64_t c = static_cast<uint64_t>(constop(hp1, 2)) & width_mask(dest(hp1));
  // The mask must keep every extended bit. For bits = 8, low is 0xFF: 0xFFF passes, while 0x7F
  // would clear bit 7 and is refused.
  if ((c & low) != low) return false;
  const TRegister d = dest(hp1);
  const bool zero_extends = self == A_UXTB || self == A_UXTH;
  taicpu* fresh = nullptr;
  if (zero_extends || c == low) {
    // Masking leaves the zero-extended value: the low bits only.
    const tasmop zext = bits == 8 ? A_UXTB : A_UXTH;
    // sxtb w0,w1 and and w2,w0,#0xFF become uxtb w2,w1, the mask having removed the sign copies.
    // The word view serves a 64-bit target too, because writing it clears the top half.
    fresh = taicpu::op_reg_reg(zext, newreg(RT_INT, getsupreg(d), R_SUBD), src(p));
  } else if (c == width_mask(d)) {
    fresh = taicpu::op_reg_reg(self, d, src(p));
  } else {
    return false;
  }
  replace(hp1, fresh);
  extendrange(src(p), p, fresh);
  removecurrentp(p);
  return true;
}

// The rules are tried in order and stop at the first that succeeds. That matters, since p may then
// be another instruction and must not be handed to the next rule.
bool TARMAsmOptimizer::optpass1uxtb(tai*& p) {
  tai* hp1 = nullptr;
  return extension_store(p, PF_B, true) || extension_into_next(p, A_UXTH) || extension_into_next(p, A_UXTB) ||
         extension_mask(p, A_UXTB, 8) ||
         (getnextinstructionusingreg(p, hp1, dest(p)) && removesuperfluousmove(p, hp1, "UxtbMov2Data"));
}

// Only sign extensions may follow here: byte 0x80 becomes 0xFFFFFF80, which sxth preserves but
// uxth would turn into 0xFF80.
bool TARMAsmOptimizer::optpass1sxtb(tai*& p) {
  tai* hp1 = nullptr;
  return extension_store(p, PF_B, true) || extension_into_next(p, A_SXTH) || extension_into_next(p, A_SXTB) ||
         extension_mask(p, A_SXTB, 8) ||
         (getnextinstructionusingreg(p, hp1, dest(p)) && removesuperfluousmove(p, hp1, "SxtbMov2Data"));
}

// A following uxtb is not accepted, as it would drop bits 8 to 15 that p keeps.
bool TARMAsmOptimizer::optpass1uxth(tai*& p) {
  tai* hp1 = nullptr;
  return extension_store(p, PF_H, false) || extension_reread(p, A_UXTH) || extension_mask(p, A_UXTH, 16) ||
         (getnextinstructionusingreg(p, hp1, dest(p)) && removesuperfluousmove(p, hp1, "UxthMov2Data"));
}

bool TARMAsmOptimizer::optpass1sxth(tai*& p) {
  tai* hp1 = nullptr;
  return extension_store(p, PF_H, false) || extension_reread(p, A_SXTH) || extension_mask(p, A_SXTH, 16) ||
         (getnextinstructionusingreg(p, hp1, dest(p)) && removesuperfluousmove(p, hp1, "SxthMov2Data"));
}

// ---------------------------------------------------------------------------
// Masks.

bool TARMAsmOptimizer::optpass1and(tai*& p) {
  if (ops(p) == 3 && opis(p, 0, top_reg) && opis(p, 1, top_reg) && opis(p, 2, top_const)) {
    const TRegister pd = dest(p);
    const TRegister ps = src(p);
    const auto c = static_cast<uint64_t>(constop(p, 2));
    const bool plain = cond(p) == C_None && postfix(p) == PF_None;
    tai* hp1 = nullptr;
    const bool found = getnextinstructionusingreg(p, hp1, pd);
    // Two masks in a row.
    if (found && postfix(p) == PF_None && matchinstruction(hp1, {A_AND}, {cond(p)}, {PF_None}) && ops(hp1) == 3 &&
        opis(hp1, 0, top_reg) && isreg(hp1, 1, pd) && opis(hp1, 2, top_const) && regendoflife(pd, hp1)) {
      const uint64_t m = c & static_cast<uint64_t>(constop(hp1, 2));
      // Two encodable masks can meet in one that is not: 0xFF0000FF and 0x0FFFFFF0 give
      // 0x0F0000F0, which no AND immediate holds. Zero is no AND immediate either, but it becomes
      // a move of 0.
      const bool valid = m == 0 || is_shifter_const(static_cast<int64_t>(m), is64(pd) ? OS_64 : OS_32);
      const TRegister d = dest(hp1);
      const auto combined = [&]() {
        return m == 0 ? taicpu::op_reg_const(A_MOV, d, 0)
                      : taicpu::op_reg_reg_const(A_AND, d, ps, static_cast<int64_t>(m));
      };
      // The merged mask stands at p if its target is free up to hp1. Failing that, it stands at
      // hp1, which requires the source to be untouched in between.
      if (valid && !regusedbetween(d, p, hp1)) {
        extendrange(d, p, hp1);
        taicpu* fresh = combined();
        fresh->condition = cond(p);
        replace(p, fresh);
        p = fresh;
        removeitem(hp1);
        return true;
      }
      if (valid && !regusedbetween(ps, p, hp1)) {
        extendrange(ps, p, hp1);
        taicpu* fresh = combined();
        fresh->condition = cond(hp1);
        replace(hp1, fresh);
        removecurrentp(p);
        return true;
      }
    }
    // A mask that keeps the stored byte.
    if (found && plain && (c & 0xFF) == 0xFF && matchinstruction(hp1, {A_STR}, {C_None}, {PF_B}) && ops(hp1) == 2 &&
        opis(hp1, 0, top_reg) && registersinterfere(dest(hp1), pd) && opis(hp1, 1, top_ref) &&
        findregdealloc(pd, hp1->next_tai()) && !reginref(pd, refop(hp1, 1)) && !regmodifiedbetween(ps, p, hp1)) {
      setreg(hp1, 0, newreg(RT_INT, getsupreg(ps), R_SUBD));
      extendrange(ps, p, hp1);
      removecurrentp(p);
      return true;
    }
    // A small mask makes the extension after it needless.
    const bool zext = matchinstruction(hp1, {A_UXTB, A_UXTH}, {C_None}, {PF_None});
    const bool sext = matchinstruction(hp1, {A_SXTB, A_SXTH}, {C_None}, {PF_None});
    // A mask within 0xFF leaves nothing for a zero extension to clear. A sign extension also needs
    // bit 7 clear: 0x7F stays 0x7F, but 0x80 would become 0xFFFFFF80.
    if (found && plain && ((zext && (c & 0xFFFFFF00u) == 0) || (sext && (c & 0xFFFFFF80u) == 0)) &&
        plain_two_regs(hp1) && regendoflife(pd, hp1) && isreg(hp1, 1, pd) && !regmodifiedbetween(ps, p, hp1)) {
      const TRegister d = dest(hp1);
      // A 64-bit sign extension takes the mask of the 64-bit source.
      const TRegister s = newreg(RT_INT, getsupreg(ps), getsubreg(d));
      // The target's width may differ from that of p, so the constant is checked again for the
      // width it will be encoded in.
      if (is_shifter_const(static_cast<int64_t>(c), is64(d) ? OS_64 : OS_32)) {
        taicpu* fresh = taicpu::op_reg_reg_const(A_AND, d, s, static_cast<int64_t>(c));
        replace(hp1, fresh);
        extendrange(ps, p, fresh);
        removecurrentp(p);
        return true;
      }
    }
    // A mask of the low bits, shifted left and back by k.
    if (found && c < static_cast<uint64_t>(INT64_MAX) && std::has_single_bit(c + 1) &&
        matchinstruction(hp1, {A_MOV}, {cond(p)}, {PF_None}) && ops(hp1) == 3 && opis(hp1, 0, top_reg) &&
        isreg(hp1, 1, pd) && opis(hp1, 2, top_shifterop) && as_instr(hp1)->oper[2]->shifterop->shiftmode == SM_LSL &&
        regendoflife(pd, hp1)) {
      // n is the number of low bits kept: 0xFF plus 1 is 0x100, which has 8 trailing zeros.
      const int n = std::countr_zero(c + 1);
      const int k = as_instr(hp1)->oper[2]->shifterop->shiftimm;
      const int width = is64(pd) ? 64 : 32;
      const TRegister h1 = dest(hp1);
      tai* hp2 = nullptr;
      if (getnextinstructionusingreg(hp1, hp2, h1) && matchinstruction(hp2, {A_MOV}, {cond(p)}, {PF_None}) &&
          ops(hp2) == 3 && opis(hp2, 0, top_reg) && isreg(hp2, 1, h1) && opis(hp2, 2, top_shifterop)) {
        const tshifterop& so = *as_instr(hp2)->oper[2]->shifterop;
        const TRegister d = dest(hp2);
        // Shifting left and back by k restores the value if no masked bit is pushed out. With a
        // 32-bit 0xFF mask and k = 24, n equals width - k, which is 8: a logical shift back works,
        // but an arithmetic one would spread bit 7 over the top. With k = 23 both work.
        if ((so.shiftmode == SM_LSR || so.shiftmode == SM_ASR) && so.shiftimm == k && regendoflife(h1, hp2) &&
            (n < width - k || (n == width - k && so.shiftmode == SM_LSR)) && !regusedbetween(d, p, hp2)) {
          extendrange(d, p, hp2);
          setreg(p, 0, d);
          removeitem(hp1);
          removeitem(hp2);
          return true;
        }
      }
      // Here the shift discards more than the mask does: with k = 28 only the low 4 bits survive,
      // all inside a 0xFF mask, so the shift can read the unmasked source.
      if (width - k < n && !regmodifiedbetween(ps, p, hp1)) {
        extendrange(ps, p, hp1);
        setreg(hp1, 1, ps);
        removecurrentp(p);
        return true;
      }
    }
  }
  // Reached with p still unchanged, as each mask rule that rewrites something returns at once.
  if (ops(p) > 2) {
    tai* hp1 = nullptr;
    if (getnextinstructionusingreg(p, hp1, dest(p)) && removesuperfluousmove(p, hp1, "DataMov2Data")) return true;
  }
  return false;
}

}  // namespace zrk
