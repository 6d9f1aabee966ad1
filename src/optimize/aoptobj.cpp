/*
 * Walks one block of an instruction list, tracks which registers are allocated at the current
 * item, and rewrites jumps, labels and allocation markers on the way. The passes hand instructions
 * to a hook and step on when it reports no change; pass 1 tries the jump optimisations first and
 * repeats up to a limit. The methods share CodeList, UsedRegs, LabelInfo, BlockHead and
 * IterationStart, so items leave the list through removeitem, which keeps the pointers and label
 * slots in step. Reference counts are separate: code that drops or retargets a jump adjusts them
 * itself, before dead labels are stripped. Several helpers free the item they were given, so
 * callers must go on from the pointer handed back.
 */
#include "optimize/aoptobj.h"

#include <bit>
#include <string>

#include "asmlist/aasmdata.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "optimize/aoptutils.h"

namespace zrk {

namespace {

inline bool is_passed_marker(const tai* p) {
  if (p->kind != ait_marker) return false;
  const tasmmarker m = cast<tai_marker>(p)->markertype;
  return m == mark_AsmBlockEnd || m == mark_NoLineInfoStart || m == mark_NoLineInfoEnd;
}

bool is_unreferenced_label(const tai* p) {
  if (p->kind != ait_label) return false;
  const TAsmLabel* l = cast<tai_label>(p)->labsym;
  // A label item without a symbol counts as unreferenced too.
  return !l || !l->is_used();
}

tai_regalloc* as_regalloc(tai* p) { return cast<tai_regalloc>(p); }

// Does no checking: for an opcode that is no jump the operand number is negative and the cast
// would turn it into a huge index. Call it only after isjumptolabel has answered true.
treference& target_ref(const tai* p) {
  const taicpu* i = as_instr(p);
  return *i->oper[static_cast<size_t>(jump_target_operand(i->opcode))]->ref;
}

bool is_b(const tai* p) { return is_instruction(p) && as_instr(p)->opcode == A_B && TAOptObj::isjumptolabel(p); }
bool is_uncond(tasmcond c) { return c == C_None || c == C_AL; }
// A b with C_NV is neither conditional nor unconditional here, so dojumpoptimizations gives it
// only the label cluster and zero-distance steps.
bool is_cond_b(const tai* p) { return is_b(p) && !is_uncond(as_instr(p)->condition) && as_instr(p)->condition != C_NV; }
bool is_uncond_b(const tai* p) { return is_b(p) && is_uncond(as_instr(p)->condition); }

// The bytes of a register view, for comparing the sizes of markers.
int view_bytes(TRegister r) {
  switch (getsubreg(r)) {
    case R_SUBL: return 1;
    case R_SUBH:
    case R_SUBW: return 2;
    case R_SUBD:
    case R_SUBMMS: return 4;
    case R_SUBQ:
    case R_SUBMMD: return 8;
    default: return 16;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Used registers.

void TUsedRegs::update(tai* p, bool ignorealloc) {
  // Quiet items may stand between two runs of markers, so the scan starts again after them instead
  // of ending at the first run. Labels met before a run are passed even when live, whereas
  // updateusedregs stops at a live label.
  for (;;) {
    while (p && (is_quiet(p) || p->kind == ait_label || is_passed_marker(p))) p = p->next_tai();
    while (p && p->kind == ait_regalloc) {
      apply(*as_regalloc(p), ignorealloc);
      p = p->next_tai();
    }
    if (!p) return;
    if (is_quiet(p) || is_dead_label(p)) continue;
    return;
  }
}

TAllUsedRegs createusedregs() {
  TAllUsedRegs r;
  // The set at index t has type t. The lookups below index by getregtype and rely on this, because
  // a set ignores registers of another type.
  for (int t = 0; t < usedregs_types; ++t) r[static_cast<size_t>(t)] = TUsedRegs(static_cast<tregistertype>(t));
  return r;
}

void TAOptObj::clearusedregs(TAllUsedRegs& regs) {
  for (TUsedRegs& r : regs) r.clear();
}

void TAOptObj::updateusedregs(TAllUsedRegs& regs, tai* p) {
  for (;;) {
    while (p && (is_quiet(p) || is_dead_label(p) || is_passed_marker(p))) p = p->next_tai();
    while (p && p->kind == ait_regalloc) {
      const tai_regalloc& ra = *as_regalloc(p);
      const size_t t = getregtype(ra.reg);
      // Registers of a type beyond the array are not tracked, so their markers are passed without
      // effect.
      if (t < regs.size()) regs[t].apply(ra, false);
      p = p->next_tai();
    }
    if (!p) return;
    if (is_quiet(p) || is_dead_label(p)) continue;
    return;
  }
}

void TAOptObj::updateusedregs(tai* p) { updateusedregs(UsedRegs, p); }

bool TAOptObj::reginusedregs(TRegister reg, const TAllUsedRegs& regs) {
  const size_t t = getregtype(reg);
  return t < regs.size() && regs[t].isused(reg);
}

void TAOptObj::includereginusedregs(TRegister reg, TAllUsedRegs& regs) {
  const size_t t = getregtype(reg);
  if (t < regs.size()) regs[t].include(static_cast<TSuperRegister>(getsupreg(reg) & 0xFFu));
}

void TAOptObj::excluderegfromusedregs(TRegister reg, TAllUsedRegs& regs) {
  const size_t t = getregtype(reg);
  if (t < regs.size()) regs[t].exclude(static_cast<TSuperRegister>(getsupreg(reg) & 0xFFu));
}

// Changes regs: only releases after p are applied, since an allocation there would start a new
// value and must not make the old one look live. The value is dead if it was released, if p
// overwrites it, or if the next instruction overwrites it without reading it. In other cases the
// answer is true, which at worst costs an optimisation.
bool TAOptObj::regusedafterinstruction(TRegister reg, tai* p, TAllUsedRegs& regs) const {
  const size_t t = getregtype(reg);
  // An untracked register type is reported as used, the answer that keeps callers from dropping a
  // value.
  if (t >= regs.size()) return true;
  if (p->next_tai()) regs[t].update(p->next_tai(), true);
  if (!regs[t].isused(reg)) return false;
  if (regloadedwithnewvalue(reg, p)) return false;
  tai* n = nullptr;
  if (getnextinstruction(p, n) && is_instruction(n) && !instructionloadsfromreg(reg, n) &&
      regloadedwithnewvalue(reg, n))
    return false;
  return true;
}

bool TAOptObj::regendoflife(TRegister reg, tai* p) const {
  return findregdealloc(reg, p->next_tai()) != nullptr || regloadedwithnewvalue(reg, p);
}

namespace {

// The step function gives the direction. Markers for other registers or of the other action are
// passed over, but the first item that is neither a marker, quiet nor an unreferenced label ends
// the search, so it does not cross an instruction.
template <class Step>
tai_regalloc* find_marker(TRegister reg, tai* p, tregallocaction action, Step step) {
  for (; p; p = step(p)) {
    if (is_quiet(p) || is_unreferenced_label(p)) continue;
    if (p->kind != ait_regalloc) return nullptr;
    tai_regalloc* ra = as_regalloc(p);
    if (ra->ratype == action && ra->names(reg)) return ra;
  }
  return nullptr;
}

}  // namespace

tai_regalloc* TAOptObj::findregalloc(TRegister reg, tai* p) {
  return find_marker(reg, p, ra_alloc, [](tai* q) { return q->next_tai(); });
}

tai_regalloc* TAOptObj::findregdealloc(TRegister reg, tai* p) {
  return find_marker(reg, p, ra_dealloc, [](tai* q) { return q->next_tai(); });
}

tai_regalloc* TAOptObj::findregallocbackward(TRegister reg, tai* p) {
  return find_marker(reg, p, ra_alloc, [](tai* q) { return q->previous_tai(); });
}

// Splits a set marker. With regset 0b101010 (registers 1, 3 and 5) and register 3 asked for, rest
// is 0b100010: ra keeps registers 1 and 5, its reg now names 1, and a new marker for 3 follows it.
// ra must name reg and a set must have at least two members, since an empty rest has no lowest bit
// to name.
tai_regalloc* TAOptObj::single_marker(tai_regalloc* ra, TRegister reg) {
  if (!ra->is_set()) return ra;
  const auto nr = static_cast<TSuperRegister>(getsupreg(reg));
  const uint64_t rest = ra->regset & ~(uint64_t{1} << nr);
  const TRegister one_reg = setsupreg(ra->reg, nr);
  ra->reg = setsupreg(ra->reg, static_cast<TSuperRegister>(std::countr_zero(rest)));
  // Clearing the lowest bit of rest gives zero when one register is left. The marker then goes
  // back to the single form, with regset 0 and the register in reg.
  ra->regset = (rest & (rest - 1)) != 0 ? rest : 0;
  tai_regalloc* one =
      ra->ratype == ra_alloc ? tai_regalloc::alloc(one_reg, nullptr) : tai_regalloc::dealloc(one_reg, nullptr);
  one->flags = ra->flags;
  CodeList.insertafter(one, ra);
  return one;
}

// Removes the markers of reg between the two ends and puts back at most one allocation before p1
// and one release after p2. For example, p1, release x9, p2 becomes p1, p2, release x9, so that x9
// stays allocated across p2. The stack pointer and the frame register are left alone.
void TAOptObj::allocregbetween(TRegister reg, tai* p1, tai* p2, TAllUsedRegs& regs) {
  if (registersinterfere(reg, NR_SP) || !p1) return;
  if (current_procinfo && registersinterfere(reg, current_procinfo->frame_register)) return;
  // The range runs up to the instruction after p2. Without one, stop stays null and the loop goes
  // to the end of the list.
  tai* stop = nullptr;
  getnextinstruction(p2, stop);
  switch (getregtype(reg)) {
    case RT_INT:
    case RT_FPU:
    // The range is marked with the full-width view, and narrower markers found inside it are
    // widened to match.
    case RT_ADDRESS: reg = setsubreg(reg, R_SUBQ); break;
    case RT_MM: reg = setsubreg(reg, R_SUBMMWHOLE); break;
    default: internalerror(2018030701);
  }
  bool inserted = false;
  if (!reginusedregs(reg, regs)) {
    // This marker goes before p1, where the loop below, which starts at p1, does not meet and
    // remove it.
    insertllitem(p1->previous_tai(), p1, tai_regalloc::alloc(reg, nullptr));
    includereginusedregs(reg, regs);
    inserted = true;
  }
  bool first_was_alloc = false;
  bool any_removed = false;
  bool last_was_dealloc = false;
  tai* p = p1;
  for (; p && p != stop; p = p->next_tai()) {
    if (p->optinfo) internalerror(2014022301);
    if (p->kind != ait_regalloc) continue;
    tai_regalloc* ra = as_regalloc(p);
    if (!ra->names(reg)) continue;
    if (!ra->is_set() && getsubreg(ra->reg) != getsubreg(reg)) {
      if (view_bytes(ra->reg) > view_bytes(reg) || getsubreg(reg) == R_SUBH) internalerror(2026123090);
      ra->reg = reg;
    }
    tai_regalloc* one = single_marker(ra, reg);
    // Only the first marker removed tells whether the register was newly allocated inside the
    // range, and only the last one tells whether it was released at its end. Those between them
    // cancel out.
    if (!any_removed) first_was_alloc = one->ratype == ra_alloc;
    any_removed = true;
    last_was_dealloc = one->ratype == ra_dealloc;
    // Go on from the item before the one removed.
    p = one->previous_tai();
    removeitem(one);
  }
  if (!p && stop) return;
  // p1 is used again here, so it must not itself be a marker of reg, which the loop would have
  // freed.
  if (first_was_alloc && !inserted) insertllitem(p1->previous_tai(), p1, tai_regalloc::alloc(reg, nullptr));
  // If the last marker was an allocation, the register lives on past p2 and its release stands
  // further down, so none is added.
  if (last_was_dealloc) {
    tai_regalloc* d = tai_regalloc::dealloc(reg, nullptr);
    if (stop)
      insertllitem(stop->previous_tai(), stop, d);
    else
      CodeList.concat(d);
  }
}

// ---------------------------------------------------------------------------
// List editing.

bool TAOptObj::findlabel(const TAsmLabel* lbl, tai*& p) {
  // p is changed only on success, so a caller can go on using it after a false answer.
  for (tai* q = p; q;) {
    if (q->kind == ait_label && cast<tai_label>(q)->labsym == lbl) {
      p = q;
      return true;
    }
    if (!(is_skippable(q) || q->kind == ait_align || q->kind == ait_label)) return false;
    if (!getnextinstruction(q, q)) return false;
  }
  return false;
}

void TAOptObj::insertllitem(tai* prev, tai* next, tai* item) {
  // With no neighbour on either side the item is not linked at all.
  if (!prev && !next) return;
  if (!prev)
    CodeList.insert(item);
  else if (!next)
    CodeList.concat(item);
  else
    CodeList.insertafter(item, prev);
  if (is_instruction(item) && is_instruction(next))
    cast<tailineinfo>(item)->fileinfo = cast<tailineinfo>(next)->fileinfo;
}

// Does not touch reference counts: whoever removes a jump must call decrefs on its label first.
// BlockStop is not moved on, so that item must not be removed here.
void TAOptObj::removeitem(tai* p) {
  if (p == IterationStart) IterationStart = p->next_tai();
  if (p == BlockHead) BlockHead = p->next_tai();
  if (p->kind == ait_label && LabelInfo && LabelInfo->LabelSpan != 0) {
    const TAsmLabel* l = cast<tai_label>(p)->labsym;
    const int64_t index = static_cast<int64_t>(l->number) - LabelInfo->FirstLabelNr;
    // With FirstLabelNr 100, label 103 has slot 3. The slot is cleared only if it holds this very
    // item, so that getlabelwithsym cannot return a freed label.
    if (index >= 0 && index < static_cast<int64_t>(LabelInfo->LabelSpan) &&
        LabelInfo->LabelSlots[static_cast<size_t>(index)] == p)
      LabelInfo->LabelSlots[static_cast<size_t>(index)] = nullptr;
  }
  CodeList.remove(p);
  delete p;
}

bool TAOptObj::removecurrentp(tai*& p) {
  tai* next = nullptr;
  // The next instruction is looked up before p is freed. The markers between the two are applied
  // here because the caller goes on at that instruction and would not meet them.
  const bool found = getnextinstruction(p, next);
  if (p->next_tai()) updateusedregs(p->next_tai());
  removeitem(p);
  p = next;
  return found;
}

namespace {

bool removable_label(const tai* p) {
  const TAsmLabel* l = cast<tai_label>(p)->labsym;
  // Having no references is not enough to go: a label with another binding or kind stays, even
  // when no jump uses it.
  return l && !l->is_used() && l->binding == AB_LOCAL && l->kind == alt_jump;
}

// Whether the second of two alignments may be merged into the first.
bool mergeable(const tai_align_abstract& a, const tai_align_abstract& b) {
  return (a.maxbytes == 0 && b.maxbytes == 0) || a.aligntype == b.aligntype;
}

// Takes the larger value of each field, so aligntype 4 followed by 16 becomes 16. The later
// alignment's fill opcode wins if it has one.
void merge_align(tai_align_abstract& a, const tai_align_abstract& b) {
  a.aligntype = std::max(a.aligntype, b.aligntype);
  a.maxbytes = std::max(a.maxbytes, b.maxbytes);
  a.fillsize = std::max(a.fillsize, b.fillsize);
  if (b.use_op) a.fillop = b.fillop;
  a.use_op = a.use_op || b.use_op;
}

}  // namespace

// hp may be freed, so callers go on from next, which is set whether or not something was removed.
// In the run alignment, dead label, instruction, the label goes first and then the alignment,
// which no longer serves a label.
bool TAOptObj::stripdeadlabels(tai* hp, tai*& next) {
  bool removed = false;
  // The first of the alignments that stood right before labels removed.
  tai* align_run = nullptr;
  tai* cur = hp;
  while (cur && cur != BlockStop && (cur->kind == ait_align || cur->kind == ait_label)) {
    if (cur->kind == ait_label) {
      if (!removable_label(cur)) {
        // A label that stays ends the walk, and the alignment before it
        // is needed.
        next = cur;
        return removed;
      }
      tai* n = cur->next_tai();
      removeitem(cur);
      removed = true;
      cur = n;
      continue;
    }
    auto* a = cast<tai_align_abstract>(cur);
    while (cur->next_tai() && cur->next_tai() != BlockStop && cur->next_tai()->kind == ait_align &&
           mergeable(*a, *cast<tai_align_abstract>(cur->next_tai()))) {
      merge_align(*a, *cast<tai_align_abstract>(cur->next_tai()));
      removeitem(cur->next_tai());
      removed = true;
    }
    tai* n = cur->next_tai();
    // Only an alignment directly before a removable label starts the run. One that stood before
    // code from the outset is kept.
    if (n && n->kind == ait_label && removable_label(n) && !align_run) align_run = cur;
    cur = n;
  }
  next = cur;
  // Alignments that stood only for labels removed go before code.
  if (align_run && is_instruction(cur)) {
    for (tai* q = align_run; q && q != cur && q->kind == ait_align;) {
      tai* n = q->next_tai();
      removeitem(q);
      q = n;
    }
    removed = true;
  }
  return removed;
}

// cur is the item looked at and answer the one before it, after which the caller goes on. If p
// itself ends the walk, p is returned rather than its predecessor, or the caller would come back
// to p for ever. The result is null when the walk ends at the first item of the list, and callers
// then start from first_tai.
tai* TAOptObj::updateusedregsandoptimize_walk(tai* p) {
  tai* cur;
  tai* answer;
  // The walk starts behind an instruction or label, but at p itself otherwise, since p may be a
  // marker still to be applied.
  if (p->kind == ait_instruction || p->kind == ait_label) {
    cur = p->next_tai();
    answer = p;
  } else {
    cur = p;
    answer = p->previous_tai();
  }
  while (cur && cur != BlockStop) {
    switch (cur->kind) {
      case ait_regalloc: {
        const tai_regalloc& ra = *as_regalloc(cur);
        const size_t t = getregtype(ra.reg);
        if (t < UsedRegs.size()) UsedRegs[t].apply(ra, false);
        break;
      }
      case ait_align:
      case ait_label: {
        tai* nx = nullptr;
        if (stripdeadlabels(cur, nx)) {
          // Go on from what the removal left; the answer is the item
          // before it.
          cur = nx;
          answer = cur ? cur->previous_tai() : last_tai(CodeList);
          continue;
        }
        if (is_live_label(cur)) return cur == p ? p : answer;
        break;
      }
      case ait_marker:
        if (!is_passed_marker(cur)) return cur == p ? p : answer;
        break;
      default:
        if (!is_quiet(cur)) return cur == p ? p : answer;
        break;
    }
    answer = cur;
    cur = cur->next_tai();
  }
  return answer;
}

// ---------------------------------------------------------------------------
// Labels and jumps.

tai_label* TAOptObj::getlabelwithsym(const TAsmLabel* lbl) const {
  if (!LabelInfo || LabelInfo->LabelSpan == 0) return nullptr;
  const int64_t index = static_cast<int64_t>(lbl->number) - LabelInfo->FirstLabelNr;
  if (index < 0 || index >= static_cast<int64_t>(LabelInfo->LabelSpan)) return nullptr;
  tai_label* l = LabelInfo->LabelSlots[static_cast<size_t>(index)];
  // The slot may have been emptied by removeitem or hold another symbol. Null means that the label
  // has no known item in this block, and the jump optimisations then do not look behind it.
  return l && l->labsym == lbl ? l : nullptr;
}

bool TAOptObj::isbranch(const tai* p) {
  return p->kind == ait_instruction && jump_target_operand(as_instr(p)->opcode) >= 0;
}

bool TAOptObj::isjumptolabel(const tai* p) {
  if (!is_instruction(p)) return false;
  const taicpu* i = as_instr(p);
  const int n = jump_target_operand(i->opcode);
  if (n < 0 || n >= i->ops) return false;
  const toper& o = *i->oper[static_cast<size_t>(n)];
  if (o.typ != top_ref) return false;
  const treference& r = *o.ref;
  // Only a bare label counts: with an offset or a register the jump would land elsewhere than at
  // the label's item. The dynamic_cast is what makes the static_cast in jumptarget valid.
  return r.symbol && r.symbol->symtype == AT_LABEL && !r.relative_symbol && r.base == REG_NONE &&
         r.index == REG_NONE && r.offset == 0 && dynamic_cast<const TAsmLabel*>(r.symbol) != nullptr;
}

bool TAOptObj::isjumptolabeluncond(const tai* p) {
  // Stricter than is_uncond, as a b with C_AL is refused here.
  return is_instruction(p) && as_instr(p)->opcode == A_B && as_instr(p)->condition == C_None && isjumptolabel(p);
}

TAsmLabel* TAOptObj::jumptarget(const tai* p) { return static_cast<TAsmLabel*>(target_ref(p).symbol); }

void TAOptObj::setjumptarget(tai* p, TAsmLabel* l) {
  treference& r = target_ref(p);
  // A jump that already goes to l keeps its count. Otherwise the old label may reach zero here and
  // be removed by a later stripdeadlabels.
  if (r.symbol == l) return;
  l->increfs();
  r.symbol->decrefs();
  r.symbol = l;
}

void TAOptObj::makeunconditional(taicpu* p) {
  // Only condition and opcode change and the operands stay. The call in optimizeconditionaljump
  // comes after jumps with more than one operand have been ruled out.
  p->condition = C_None;
  p->opcode = A_B;
}

// ---------------------------------------------------------------------------
// Construction and passes.

TAOptObj::TAOptObj(TAsmList& list, tai* blockhead, tai* blockstop, TLabelInfo* labelinfo)
    : CodeList(list),
      LabelInfo(labelinfo),
      BlockHead(blockhead),
      BlockStop(blockstop),
      UsedRegs(createusedregs()) {}

template <class Hook, class Step>
void TAOptObj::walk(Hook hook, Step step) {
  clearusedregs();
  tai* p = BlockHead;
  // The hooks look at instructions only.
  while (p && p != BlockStop) {
    // After a hook answers true the same p is looked at again without a step, so a hook must make
    // progress each time it does so. It may leave p null, which ends the walk.
    if (p->kind == ait_instruction && hook(p)) continue;
    p = step(p);
  }
}

// The pre and post walks step item by item.  Applying each allocation
// marker as the walk reaches it leaves the same registers allocated at the
// next instruction as applying the run of markers from each item on.
tai* TAOptObj::stepusedregs(tai* p) {
  p = p->next_tai();
  if (p && p->kind == ait_regalloc) {
    const tai_regalloc& ra = *as_regalloc(p);
    const size_t t = getregtype(ra.reg);
    if (t < UsedRegs.size()) UsedRegs[t].apply(ra, false);
  }
  return p;
}

void TAOptObj::prepeepholeopts() {
  walk([this](tai*& p) { return prepeepholeoptscpu(p); }, [this](tai* p) { return stepusedregs(p); });
}

void TAOptObj::peepholeoptpass2() {
  walk([this](tai*& p) { return peepholeoptpass2cpu(p); },
       [this](tai* p) {
         // Unlike the pre and post walks, this step also strips dead labels. It may remove the
         // item at the start of the list, hence the null check.
         tai* last = updateusedregsandoptimize(p);
         return last ? last->next_tai() : first_tai(CodeList);
       });
}

void TAOptObj::postpeepholeopts() {
  walk([this](tai*& p) { return postpeepholeoptscpu(p); }, [this](tai* p) { return stepusedregs(p); });
}

void TAOptObj::peepholeoptpass1() {
  const toptimizerswitches& o = current_settings.optimizerswitches;
  // The limit is 8 iterations at level 3, 2 at level 2 and 1 otherwise. An iteration that leaves
  // stop set ends the pass earlier.
  const int limit = o.contains(cs_opt_level3) ? 8 : o.contains(cs_opt_level2) ? 2 : 1;
  IterationStart = BlockHead;
  for (int iteration = 0; iteration < limit; ++iteration) {
    bool stop = true;
    clearusedregs();
    tai* p = IterationStart;
    // While first holds, no item of this iteration has been passed unchanged, so a change moves
    // IterationStart along with p. Later changes leave it where it is, and the next iteration
    // looks again at everything from there.
    bool first = true;
    while (p && p != BlockStop) {
      if (isbranch(p) && candojumpopts() && dojumpoptimizations(p, stop)) {
        if (first) IterationStart = p;
        if (!p || p == BlockStop) break;
        // A jump that still stands after a change is tried again before the processor's patterns
        // see it.
        if (isjumptolabel(p)) continue;
      }
      if (p->kind == ait_instruction && peepholeoptpass1cpu(p)) {
        stop = false;
        if (p) updateusedregs(p);
        if (first) IterationStart = p;
        continue;
      }
      first = false;
      tai* last = updateusedregsandoptimize(p);
      p = last ? last->next_tai() : first_tai(CodeList);
    }
    // removeitem moves IterationStart on and can leave it null when the last item goes.
    if (!IterationStart) IterationStart = BlockHead;
    if (stop) break;
  }
}

void TAOptObj::debug_insertinstrregisterdependencyinfo() {
  for (tai* p = first_tai(CodeList); p; p = p->next_tai()) {
    if (!is_instruction(p)) continue;
    std::string reads;
    std::string writes;
    for (size_t i = 1; i < REGNUMBER_TABLE.size(); ++i) {
      const TRegister r = REGNUMBER_TABLE[i];
      // Each name brings its own leading space, which is why the fixed text before the lists ends
      // without one.
      if (instructionloadsfromreg(r, p)) reads.append(" ").append(std_regname_table[i]);
      if (regloadedwithnewvalue(r, p)) writes.append(" ").append(std_regname_table[i]);
    }
    auto* c = new tai_comment("Instruction reads" + (reads.empty() ? std::string(" no registers") : reads) +
                              " and writes new values in" +
                              (writes.empty() ? std::string(" no registers") : writes));
    CodeList.insertafter(c, p);
    p = c;
  }
}

// ---------------------------------------------------------------------------
// Jump optimisations.

bool TAOptObj::dojumpoptimizations(tai*& p, bool& stop) {
  bool result = false;
  bool changed = false;
  int rounds = 0;
  do {
    changed = false;
    if (!isjumptolabel(p)) break;
    tai* hp1 = nullptr;
    if (!getnextinstruction(p, hp1) || hp1 == BlockStop) break;
    if (!skipentryexitmarker(hp1, hp1) || hp1 == BlockStop) break;
    tai* hp = getlabelwithsym(jumptarget(p));
    if (!hp) break;
    TAsmLabel* lbl = collapselabelcluster(p, hp);
    if (collapsezerodistjump(p, lbl)) {
      stop = false;
      // p already names the item behind the removed jump, so the loop cannot go on with it as the
      // same jump.
      return true;
    }
    if (is_uncond_b(p)) {
      const bool dead = removedeadcodeafterjump(p);
      const bool chain = getfinaldestination(p, 0);
      if (dead || chain) {
        stop = false;
        changed = true;
      }
    } else if (is_cond_b(p)) {
      changed = optimizeconditionaljump(lbl, p, hp1, stop);
    }
    // The round limit ends the loop if retargeting keeps reporting changes, as jumps that form a
    // circle might.
    result = result || changed;
  } while (changed && p && ++rounds < 64);
  return result;
}

// Returns true only when a dead jump went, since that lowers a label's count and can open further
// changes; removing plain instructions alone gives false. Labels and constants end the dead
// stretch, because they may be reached or read from elsewhere.
bool TAOptObj::removedeadcodeafterjump(tai* p) {
  bool result = false;
  tai* hp1 = p;
  tai* hp2 = nullptr;
  while (getnextinstruction(hp1, hp2) && hp2 != BlockStop) {
    switch (hp2->kind) {
      case ait_label:
      case ait_const:
      case ait_realconst: return result;
      case ait_instruction:
        if (isjumptolabel(hp2)) {
          jumptarget(hp2)->decrefs();
          result = true;
        }
        // hp1 stays where it is, so the next search starts again behind the last item that was
        // kept.
        removeitem(hp2);
        continue;
      case ait_align: {
        tai* q = hp2;
        while (q && (q->kind == ait_align || is_skippable(q))) q = q->next_tai();
        // An alignment before a label stays, with the label.
        if (q && q->kind == ait_label) return result;
        removeitem(hp2);
        continue;
      }
      default:
        // Markers, data and the other items that are no code stay.
        hp1 = hp2;
        continue;
    }
  }
  return result;
}

// For b L1 with L1 and L2 both live before the same instruction, the jump is sent to L2 and L1
// loses a reference. Jumps to one place thus end up naming one label and can be compared by it. hp
// becomes the first item behind the cluster.
TAsmLabel* TAOptObj::collapselabelcluster(tai* p, tai*& hp) {
  TAsmLabel* target = jumptarget(p);
  tai* q = hp->next_tai();
  TAsmLabel* last_live = nullptr;
  for (; q && q != BlockStop && (is_skippable(q) || q->kind == ait_align || q->kind == ait_label);
       q = q->next_tai())
    if (is_live_label(q)) last_live = cast<tai_label>(q)->labsym;
  hp = q;
  if (last_live && last_live != target) {
    setjumptarget(p, last_live);
    target = last_live;
  }
  return target;
}

// lbl must be p's own target, as its count is lowered for the jump removed. On success p is freed
// and replaced by a later item, or by null at the end of the list.
bool TAOptObj::collapsezerodistjump(tai*& p, TAsmLabel* lbl) {
  tai* after = p->next_tai();
  if (!after || after == BlockStop || p == IterationStart) return false;
  // findlabel moves its argument to the label, so it gets a copy; after is still needed below.
  tai* at = after;
  if (!findlabel(lbl, at)) return false;
  // The reference goes first, so that stripdeadlabels can remove the label if this was its last
  // jump.
  lbl->decrefs();
  removeitem(p);
  tai* nx = nullptr;
  p = stripdeadlabels(after, nx) ? nx : after;
  if (p && p != BlockStop && !is_instruction(p)) {
    tai* last = updateusedregsandoptimize(p);
    p = last ? last->next_tai() : first_tai(CodeList);
  }
  return true;
}

// Looks at the jumps that directly follow the conditional jump p, as long as each round simplifies
// something. Returns true only if p was dropped and replaced by hp1; other changes clear stop and
// leave p in place.
bool TAOptObj::optimizeconditionaljump(TAsmLabel* lbl, tai*& p, tai* hp1, bool& stop) {
  // p goes: the jumps after it do what it did.
  const auto drop_p = [&](tai* replacement) {
    lbl->decrefs();
    if (p->next_tai()) updateusedregs(p->next_tai());
    removeitem(p);
    p = replacement;
  };
  taicpu* ip = as_instr(p);
  for (int guard = 0; guard < 1000; ++guard) {
    if (!hp1 || hp1 == BlockStop) break;
    tai* nx = nullptr;
    if (stripdeadlabels(hp1, nx)) hp1 = nx;
    if (!hp1 || hp1 == BlockStop || !is_instruction(hp1) || !isjumptolabel(hp1)) break;
    taicpu* ih = as_instr(hp1);
    if (is_cond_b(hp1)) {
      if (ip->ops > 1 || ih->ops > 1) break;
      // hp1 is reached only when p was not taken. In b.eq L1, b.eq L2 the second test must then
      // fail as well.
      if (condition_in(ih->condition, ip->condition)) {
        // hp1 is never taken.
        jumptarget(hp1)->decrefs();
        removeitem(hp1);
        hp1 = nullptr;
        getnextinstruction(p, hp1);
        stop = false;
        continue;
      }
      if (condition_in(inverse_cond(ih->condition), ip->condition)) {
        // hp1 is always taken when reached.
        tai* after = hp1->next_tai();
        if (after && findlabel(lbl, after)) {
          drop_p(hp1);
          return true;
        }
        // In b.eq L1, b.ne L2 the second jump is taken whenever it is reached, so it becomes b L2.
        // The next round treats it as an unconditional jump.
        makeunconditional(ih);
        continue;
      }
      break;
    }
    if (!is_uncond_b(hp1)) break;
    if (removedeadcodeafterjump(hp1)) stop = false;
    if (tai* hl = getlabelwithsym(jumptarget(hp1))) collapselabelcluster(hp1, hl);
    // With b.eq L and then b L, both ways lead to L, so the conditional jump is not needed.
    if (jumptarget(hp1) == jumptarget(p)) {
      drop_p(hp1);
      return true;
    }
    tai* after = hp1->next_tai();
    if (after && findlabel(lbl, after)) {
      // A conditional jump over an unconditional one: the inverted jump
      // goes where the unconditional one went.
      TAsmLabel* target = jumptarget(hp1);
      if (ip->condition == C_None || target->binding != AB_LOCAL) break;
      // b.eq L1, b L2, L1: becomes b.ne L2, L1:. setjumptarget adds a reference to L2 and takes
      // one from L1; the decrefs below is for the removed b, so L2's count ends unchanged.
      ip->condition = inverse_cond(ip->condition);
      setjumptarget(p, target);
      target->decrefs();
      removeitem(hp1);
      stop = false;
      // If other jumps still use the label, it stays and ends the sequence. Otherwise it is
      // stripped, and the code behind it now follows p directly.
      if (lbl->is_used()) break;
      lbl = target;
      if (p->next_tai()) stripdeadlabels(p->next_tai(), nx);
      hp1 = nullptr;
      getnextinstruction(p, hp1);
      continue;
    }
    tai* h = hp1;
    // h is a copy because a successful call frees hp1 and moves its argument on to the item to
    // look at next.
    if (!collapsezerodistjump(h, jumptarget(hp1))) break;
    hp1 = h;
  }
  if (getfinaldestination(p, 0)) stop = false;
  return false;
}

// At level 0 the result tells whether hp was retargeted. At deeper levels true also means that the
// chain ends here and hp's present target can be used. In b L1, L1: b L2, L2: b L3, with no jump
// at L3, level 2 finds the end, level 1 sends the second jump to L3 and level 0 then sends the
// first there too.
bool TAOptObj::getfinaldestination(tai* hp, int level) {
  // Bounds the recursion on jumps that lead round in a circle.
  if (level > 20) return false;
  TAsmLabel* lbl = jumptarget(hp);
  tai* p1 = getlabelwithsym(lbl);
  if (!p1) return level > 0;
  tai* next = nullptr;
  if (!skiplabels(p1, next) || !isjumptolabel(next)) return level > 0;
  p1 = next;
  while (p1 != IterationStart) {
    tai* q = p1;
    if (!collapsezerodistjump(q, jumptarget(p1))) break;
    while (q && q != BlockStop && (is_skippable(q) || q->kind == ait_align || q->kind == ait_label))
      q = q->next_tai();
    if (!q || q == BlockStop) return false;
    if (!isjumptolabel(q)) return level > 0;
    p1 = q;
  }
  const tasmcond hc = as_instr(hp)->condition;
  // Retargets hp to where the jump p followed goes, once that is resolved.
  const auto follow = [&](tai* p) -> bool {
    TAsmLabel* target = jumptarget(p);
    // The jump at the label goes back to that same label, so following it gains nothing.
    if (target == lbl) return false;
    // The rest of the chain is resolved first, which may retarget p itself; its target is
    // therefore read again.
    if (!getfinaldestination(p, level + 1)) return false;
    target = jumptarget(p);
    // A conditional hp is not sent to a label that is not local, the same rule as in
    // optimizeconditionaljump.
    if (hc != C_None && hc != C_AL && hc != C_NV && target->binding != AB_LOCAL) return false;
    setjumptarget(hp, target);
    return true;
  };
  if (!is_b(p1)) return level > 0;
  const tasmcond pc = as_instr(p1)->condition;
  // The second jump is certain to be taken if it has no condition or if hp's condition implies its
  // own, as with b.eq L1 and L1: b.eq L2.
  if (is_uncond(pc) || condition_in(hc, pc)) return follow(p1);
  // Whenever hp is taken, p1 is not: hp may go past it.
  if (!is_uncond(hc) && condition_in(hc, inverse_cond(pc))) {
    tai* p2 = nullptr;
    // With b.eq L1 and L1: b.ne L2, b L3, the b.ne fails for hp and the next jump is taken, so hp
    // can go to L3.
    if (skiplabels(p1, p2) && is_b(p2) &&
        (is_uncond(as_instr(p2)->condition) || condition_in(hc, as_instr(p2)->condition)))
      return follow(p2);
    tai* after = p1->next_tai();
    tai* q = after;
    // Otherwise a live label directly behind p1 serves as the new target, which saves making one.
    while (q && q != BlockStop && (is_skippable(q) || q->kind == ait_align || q->kind == ait_label) &&
           !is_live_label(q))
      q = q->next_tai();
    if (q && is_live_label(q)) {
      // The retarget stands whether or not the new target leads on.
      setjumptarget(hp, cast<tai_label>(q)->labsym);
      getfinaldestination(hp, level + 1);
      return true;
    }
    TAsmLabel* l = nullptr;
    // The new label gets no slot in LabelInfo, so getlabelwithsym finds nothing for it and a later
    // look at hp does not follow it further. Its first reference comes from setjumptarget, which
    // keeps it from being stripped as dead.
    current_asmdata->getjumplabel(l);
    insertllitem(p1, after, new (from_arena) tai_label(l));
    setjumptarget(hp, l);
    return true;
  }
  return level > 0;
}

}  // namespace zrk
