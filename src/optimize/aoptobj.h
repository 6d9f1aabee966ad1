// The processor-independent half of the peephole optimiser: which
// registers are allocated at a point of the list (read from the register
// allocator's markers), the four passes over one block with their
// per-instruction hooks, the label, jump and register-range helpers the
// patterns use, and the jump optimisations of pass 1 (dead code after a
// jump, jumps to the next instruction, to label clusters and along chains
// of jumps, and pairs of a conditional and an unconditional jump).
//
// A block is the stretch of a routine's list between inline-assembler
// statements; its label table maps the numbers of its live labels to their
// items.  Patterns answer true when they changed the list and leave the
// current item on one from which the pass goes on; items they remove are
// freed at once.  Label reference counts stay exact: a label nothing jumps
// to any more is dead and goes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "optimize/aoptcpub.h"

namespace zrk {

// The allocated registers of one register type (super-register numbers 0
// to 32; the stack pointer is 32).
class TUsedRegs {
 public:
  explicit TUsedRegs(tregistertype t = RT_INVALID) : typ_(t) {}
  void create_regset(tregistertype t, uint64_t set) {
    typ_ = t;
    members_ = set;
  }
  void clear() { members_ = 0; }
  bool isused(TRegister reg) const {
    return getregtype(reg) == typ_ && getsupreg(reg) <= 32 && ((members_ >> getsupreg(reg)) & 1u) != 0;
  }
  void include(TSuperRegister s) {
    if (s <= 63) members_ |= uint64_t{1} << s;
  }
  void exclude(TSuperRegister s) {
    if (s <= 63) members_ &= ~(uint64_t{1} << s);
  }
  // Applies the allocation markers at and after p (over quiet items,
  // labels and the markers AsmBlockEnd and NoLineInfo) up to the next
  // instruction, other item or live label; with ignorealloc only the
  // releases.
  void update(tai* p, bool ignorealloc);
  // One marker of this set's type.
  void apply(const tai_regalloc& ra, bool ignorealloc) {
    if (getregtype(ra.reg) != typ_) return;
    // Numbers beyond the register file (virtual registers left unallocated)
    // are not tracked.
    if (!ra.is_set() && getsupreg(ra.reg) > 63) return;
    const uint64_t m = ra.is_set() ? ra.regset : uint64_t{1} << getsupreg(ra.reg);
    if (ra.ratype == ra_dealloc)
      members_ &= ~m;
    else if (ra.ratype == ra_alloc && !ignorealloc)
      members_ |= m;
  }

  tregistertype type() const { return typ_; }
  uint64_t members() const { return members_; }

 private:
  tregistertype typ_;
  uint64_t members_ = 0;
};

constexpr int usedregs_types = 10;
using TAllUsedRegs = std::array<TUsedRegs, usedregs_types>;

// The label table of one block: the slot of label number n is
// n - FirstLabelNr.
struct TLabelInfo {
  int32_t FirstLabelNr = INT32_MAX;
  int32_t LastLabelNr = 0;
  uint32_t LabelSpan = 0;
  std::vector<tai_label*> LabelSlots;
};

class TAOptObj : public TAoptBaseCpu {
 public:
  TAOptObj(TAsmList& list, tai* blockhead, tai* blockstop, TLabelInfo* labelinfo);

  // The passes over the current block.
  virtual void prepeepholeopts();
  virtual void peepholeoptpass1();
  virtual void peepholeoptpass2();
  virtual void postpeepholeopts();
  // The processor's pattern hooks: true when they changed the list; p is
  // then the item the pass looks at again.
  virtual bool prepeepholeoptscpu(tai*& /*p*/) { return false; }
  virtual bool peepholeoptpass1cpu(tai*& /*p*/) { return false; }
  virtual bool peepholeoptpass2cpu(tai*& /*p*/) { return false; }
  virtual bool postpeepholeoptscpu(tai*& /*p*/) { return false; }
  // A conditional jump becomes the unconditional b.
  virtual void makeunconditional(taicpu* p);
  virtual bool candojumpopts() const { return true; }
  // A comment after every instruction of the list naming the registers it
  // reads and those it loads with a new value (diagnostics only).
  virtual void debug_insertinstrregisterdependencyinfo();

  // --- used registers
  static void clearusedregs(TAllUsedRegs& regs);
  void clearusedregs() { clearusedregs(UsedRegs); }
  void transferusedregs(TAllUsedRegs& regs) const { regs = UsedRegs; }
  // Applies the markers at and after p (up to the next instruction) to
  // UsedRegs; nothing when p is an instruction.
  void updateusedregs(tai* p);
  static void updateusedregs(TAllUsedRegs& regs, tai* p);
  static bool reginusedregs(TRegister reg, const TAllUsedRegs& regs);
  static void includereginusedregs(TRegister reg, TAllUsedRegs& regs);
  static void excluderegfromusedregs(TRegister reg, TAllUsedRegs& regs);
  // Whether the value of reg after p may still be read (regs: the
  // allocations at p; the releases after p are applied to it).
  bool regusedafterinstruction(TRegister reg, tai* p, TAllUsedRegs& regs) const;
  // A release of reg follows p, or p loads reg with a new value.
  bool regendoflife(TRegister reg, tai* p) const;
  // The allocation (release) marker of reg that follows p (at p or after
  // it over quiet items and unreferenced labels), or none; backward: the
  // allocation before p.
  static tai_regalloc* findregalloc(TRegister reg, tai* p);
  static tai_regalloc* findregdealloc(TRegister reg, tai* p);
  static tai_regalloc* findregallocbackward(TRegister reg, tai* p);
  // A single marker for reg out of ra, which names it: ra itself, or a
  // marker of reg alone taken out of ra's set and put after it.
  tai_regalloc* single_marker(tai_regalloc* ra, TRegister reg);
  // Makes reg allocated from p1 through p2 (one range, regs updated).
  void allocregbetween(TRegister reg, tai* p1, tai* p2, TAllUsedRegs& regs);

  // --- list editing
  // Whether lbl's item is p or follows it over skippable, alignment and
  // label items; p becomes that item.
  static bool findlabel(const TAsmLabel* lbl, tai*& p);
  // Links item between prev and next; the item takes next's source position
  // when both carry one.
  void insertllitem(tai* prev, tai* next, tai* item);
  // Frees p after applying the markers after it; p := the next instruction
  // (the result: whether there is one).
  bool removecurrentp(tai*& p);
  // Unlinks and frees an item, keeping the block's bounds and the label
  // table valid.
  void removeitem(tai* p);
  // Removes dead labels (and the alignment that stood only for them) from
  // hp on; next := the item the walk stopped at.  True when something went.
  bool stripdeadlabels(tai* hp, tai*& next);
  // Steps from p over the items up to the next instruction or live label,
  // keeping UsedRegs and dropping dead labels; the caller goes on after the
  // item returned.
  tai* updateusedregsandoptimize(tai* p) {
    // Most instructions are followed by the next one.
    if (p->kind == ait_instruction || p->kind == ait_label) {
      const tai* n = p->next_tai();
      if (!n || n == BlockStop || n->kind == ait_instruction) return p;
    }
    return updateusedregsandoptimize_walk(p);
  }

  // --- labels and jumps
  tai_label* getlabelwithsym(const TAsmLabel* lbl) const;
  // b, b.cond, cbz, cbnz, tbz or tbnz to a label.
  static bool isjumptolabel(const tai* p);
  // An instruction with one of those opcodes.
  static bool isbranch(const tai* p);
  // b without condition to a label.
  static bool isjumptolabeluncond(const tai* p);
  // The label a jump to a label goes to.
  static TAsmLabel* jumptarget(const tai* p);
  // Makes the jump go to l, counting the references of the old and the new
  // label.
  static void setjumptarget(tai* p, TAsmLabel* l);

  // --- jump optimisations (pass 1)
  bool dojumpoptimizations(tai*& p, bool& stop);
  bool removedeadcodeafterjump(tai* p);
  TAsmLabel* collapselabelcluster(tai* p, tai*& hp);
  bool collapsezerodistjump(tai*& p, TAsmLabel* lbl);
  bool optimizeconditionaljump(TAsmLabel* lbl, tai*& p, tai* hp1, bool& stop);
  bool getfinaldestination(tai* hp, int level);

  TAsmList& CodeList;
  TLabelInfo* LabelInfo;
  tai* BlockHead;
  tai* BlockStop;
  tai* IterationStart = nullptr;
  TAllUsedRegs UsedRegs;

 private:
  // The pre, pass 2 and post walks.
  template <class Hook, class Step>
  void walk(Hook hook, Step step);
  // The item after p, with its allocation marker applied.
  tai* stepusedregs(tai* p);
  tai* updateusedregsandoptimize_walk(tai* p);
};

// The allocated registers of every type, created empty.
TAllUsedRegs createusedregs();

}  // namespace zrk
