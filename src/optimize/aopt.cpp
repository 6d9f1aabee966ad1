#include "optimize/aopt.h"

#include <array>
#include <bit>
#include <set>

#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"

namespace zrk {

taoptclasses aoptclasses;

namespace {

// The items the label and marker walk passes over.
bool skipped(const tai* p) { return is_quiet(p); }

tai* next_item(tai* p) {
  do p = p->next_tai();
  while (p && skipped(p));
  return p;
}

// The next item that is neither skipped nor a register-allocation marker.
tai* next_instruction(tai* p) {
  do p = p->next_tai();
  while (p && (skipped(p) || p->kind == ait_regalloc || p->kind == ait_label || p->kind == ait_align));
  return p;
}

const TAsmLabel* used_jump_label(const tai* p) {
  if (p->kind != ait_label) return nullptr;
  const TAsmLabel* l = cast<tai_label>(p)->labsym;
  return l && l->kind == alt_jump && l->is_used() ? l : nullptr;
}

uint32_t regkey(TRegister r) { return (static_cast<uint32_t>(getregtype(r)) << 24) | getsupreg(r); }

// Whether p is a marker of action a whose first register is r (a marker of
// a set stands for a run of markers, reg naming the first).
bool is_regalloc(const tai* p, tregallocaction a, TRegister r) {
  if (!p || p->kind != ait_regalloc) return false;
  const auto* ra = cast<tai_regalloc>(p);
  return ra->ratype == a && regkey(ra->reg) == regkey(r);
}

// Whether p is a marker of action a for r or a marker of a set holding r.
bool is_regalloc_of(const tai* p, tregallocaction a, TRegister r) {
  if (!p || p->kind != ait_regalloc) return false;
  const auto* ra = cast<tai_regalloc>(p);
  return ra->ratype == a && ra->names(r);
}

// Keeps only the registers bits (not empty) of a marker of a set.
void keep_registers(tai_regalloc* ra, uint64_t bits) {
  ra->reg = setsupreg(ra->reg, static_cast<TSuperRegister>(std::countr_zero(bits)));
  ra->regset = (bits & (bits - 1)) != 0 ? bits : 0;
}

// The numbers below 64 of the registers of type t that instruction p names
// in its register operands and references; all of them for other items.
uint64_t named_registers(const tai* p, tregistertype t) {
  if (p->kind != ait_instruction) return ~uint64_t{0};
  const auto* i = cast<tai_cpu_abstract>(p);
  uint64_t bits = 0;
  const auto note = [&](TRegister r) {
    if (getregtype(r) == t && getsupreg(r) < 64) bits |= uint64_t{1} << getsupreg(r);
  };
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ == top_reg) {
      note(o.reg);
    } else if (o.typ == top_ref) {
      note(o.ref->base);
      note(o.ref->index);
    } else if (o.typ != top_const && o.typ != top_shifterop && o.typ != top_conditioncode &&
               o.typ != top_realconst) {
      return ~uint64_t{0};
    }
  }
  return bits;
}

// The keep flag of a release marker: the tidying moved it after the last
// reader of its register.
constexpr uint8_t regalloc_kept = 1;

// A set of registers by type and number: words of bits for the numbers of
// the register file, a tree for the numbers beyond (virtual registers left
// when registers are not allocated).
class tregisterkeys {
 public:
  bool insert(TRegister r) {
    const uint32_t t = getregtype(r) & 7u;
    const uint32_t n = getsupreg(r);
    if (n >= 64) [[unlikely]]
      return others_.insert(regkey(r)).second;
    const uint64_t bit = uint64_t{1} << n;
    const bool fresh = (bits_[t] & bit) == 0;
    bits_[t] |= bit;
    return fresh;
  }
  void erase(TRegister r) {
    const uint32_t n = getsupreg(r);
    if (n >= 64) [[unlikely]] {
      others_.erase(regkey(r));
      return;
    }
    bits_[getregtype(r) & 7u] &= ~(uint64_t{1} << n);
  }

 private:
  std::array<uint64_t, 8> bits_{};
  std::set<uint32_t> others_;
};

// The marker tidying of one block.
class regalloc_walk {
 public:
  explicit regalloc_walk(TAsmOptimizer& o) : opt_(o) {}

  // Handles one marker; returns the item the walk goes on from.
  tai* handle(tai_regalloc* ra) {
    if (ra->is_set()) [[unlikely]] {
      if (ra->ratype == ra_alloc) return handle_alloc_set(ra);
      if (ra->ratype == ra_dealloc) return handle_dealloc_set(ra);
    }
    if (ra->ratype == ra_alloc) return handle_alloc(ra);
    if (ra->ratype == ra_dealloc) return handle_dealloc(ra);
    return ra;
  }

 private:
  tai* remove(tai_regalloc* ra) {
    tai* before = ra->previous_tai();
    opt_.CodeList.remove(ra);
    delete ra;
    return before;
  }
  tai* handle_alloc(tai_regalloc* ra) {
    if (!used_.insert(ra->reg)) return remove(ra);
    return ra;
  }
  tai* last_reader(tai_regalloc* ra) {
    tai* last = nullptr;
    for (tai* p = ra;;) {
      tai* n = next_instruction(p);
      if (!n || !opt_.instructionloadsfromreg(ra->reg, n)) break;
      // An allocation of the register between ends the search.
      for (tai* q = p->next_tai(); q != n; q = q->next_tai())
        if (is_regalloc_of(q, ra_alloc, ra->reg)) return last;
      last = p = n;
    }
    return last;
  }
  tai* handle_dealloc(tai_regalloc* ra) {
    if (tai* reader = last_reader(ra)) {
      tai* before = ra->previous_tai();
      opt_.CodeList.remove(ra);
      opt_.CodeList.insertafter(ra, reader);
      ra->flags |= regalloc_kept;
      return before;
    }
    if ((ra->flags & regalloc_kept) == 0) {
      if (next_allocates(ra, ra->reg)) return remove(ra);
      // The next instruction reads the register and writes its colour
      // again, and another release stands between this one and the
      // allocation (two registers last read there): the register lives on
      // into it, as when the two markers meet.
      if (tai* n = next_instruction(ra); n && opt_.instructionloadsfromreg(ra->reg, n)) return remove(ra);
    }
    used_.erase(ra->reg);
    return ra;
  }
  // Whether the marker after ra (its run's first one) allocates r again, with
  // an item after that.
  static bool next_allocates(const tai* ra, TRegister r) {
    tai* n = next_item(const_cast<tai*>(ra));
    return is_regalloc(n, ra_alloc, r) && (cast<tai_regalloc>(n)->is_set() || n->next_tai());
  }

  // A marker of a set does what the run of markers it stands for would do.
  tai* handle_alloc_set(tai_regalloc* ra) {
    uint64_t kept = 0;
    ra->for_each_reg([&](TRegister r) {
      if (used_.insert(r)) kept |= uint64_t{1} << getsupreg(r);
    });
    if (kept == 0) return remove(ra);
    keep_registers(ra, kept);
    return ra;
  }
  tai* handle_dealloc_set(tai_regalloc* ra) {
    // A register read after the marker moves its release: the run is
    // walked marker by marker then.
    if (tai* n = next_instruction(ra)) {
      // Only a register the instruction names can be read by it.
      const uint64_t named = ra->regset & named_registers(n, getregtype(ra->reg));
      bool read = false;
      if (named != 0)
        ra->for_each_reg([&](TRegister r) {
          read = read || (((named >> getsupreg(r)) & 1u) != 0 && opt_.instructionloadsfromreg(r, n));
        });
      if (read) return split(ra);
    }
    // Within the run the next marker is a release: only the last one can
    // meet an allocation of its register and go with it.
    const TRegister last = ra->last_reg();
    const bool drop_last = next_allocates(ra, last);
    ra->for_each_reg([&](TRegister r) {
      if (r != last || !drop_last) used_.erase(r);
    });
    if (drop_last) keep_registers(ra, ra->regset & ~(uint64_t{1} << getsupreg(last)));
    return ra;
  }
  // Replaces a marker of a set by its run of markers; returns the item
  // before the run.
  tai* split(tai_regalloc* ra) {
    tai* before = ra->previous_tai();
    ra->for_each_reg([&](TRegister r) {
      tai_regalloc* one = ra->ratype == ra_alloc ? tai_regalloc::alloc(r, nullptr) : tai_regalloc::dealloc(r, nullptr);
      one->flags = ra->flags;
      opt_.CodeList.insertbefore(one, ra);
    });
    opt_.CodeList.remove(ra);
    delete ra;
    return before;
  }

  TAsmOptimizer& opt_;
  tregisterkeys used_;
};

}  // namespace

TAsmOptimizer::TAsmOptimizer(TAsmList& list)
    : TAOptObj(list, nullptr, nullptr, nullptr), LookaheadRegs(createusedregs()) {
  LabelInfo = &labels_;
}

void TAsmOptimizer::findlohilabels() {
  clear();
  tai* p = BlockHead;
  for (; p && !is_marker(p, mark_AsmBlockStart); p = p->next_tai()) {
    if (const TAsmLabel* l = used_jump_label(p)) {
      LabelInfo->FirstLabelNr = std::min(LabelInfo->FirstLabelNr, l->number);
      LabelInfo->LastLabelNr = std::max(LabelInfo->LastLabelNr, l->number);
    }
  }
  BlockStop = p;
  if (LabelInfo->FirstLabelNr <= LabelInfo->LastLabelNr)
    LabelInfo->LabelSpan = static_cast<uint32_t>(LabelInfo->LastLabelNr - LabelInfo->FirstLabelNr + 1);
}

void TAsmOptimizer::buildlabeltableandfixregalloc() {
  if (LabelInfo->LabelSpan != 0) LabelInfo->LabelSlots.assign(LabelInfo->LabelSpan, nullptr);
  regalloc_walk walk(*this);
  for (tai* p = BlockHead; p && p != BlockStop;) {
    tai* at = p;
    if (const TAsmLabel* l = used_jump_label(p)) {
      const int64_t index = static_cast<int64_t>(l->number) - LabelInfo->FirstLabelNr;
      if (index < 0 || index >= static_cast<int64_t>(LabelInfo->LabelSpan)) internalerror(200604202);
      LabelInfo->LabelSlots[static_cast<size_t>(index)] = cast<tai_label>(p);
    } else if (p->kind == ait_regalloc) {
      at = walk.handle(cast<tai_regalloc>(p));
    }
    p = at ? at->next_tai() : first_tai(CodeList);
  }
}

void TAsmOptimizer::pass_1() {
  findlohilabels();
  buildlabeltableandfixregalloc();
}

void TAsmOptimizer::clear() { *LabelInfo = TLabelInfo{}; }

void TAsmOptimizer::optimize() {
  BlockHead = first_tai(CodeList);
  pass_1();
  while (BlockHead) {
    if (current_settings.optimizerswitches.contains(cs_opt_peephole)) {
      prepeepholeopts();
      peepholeoptpass1();
      peepholeoptpass2();
      postpeepholeopts();
    }
    clear();
    BlockHead = BlockStop;
    // Over inline-assembler blocks: the next block starts at the closing
    // marker of the last one in a row.
    while (is_marker(BlockHead, mark_AsmBlockStart)) {
      while (BlockHead && !is_marker(BlockHead, mark_AsmBlockEnd)) BlockHead = BlockHead->next_tai();
      tai* after = BlockHead ? BlockHead->next_tai() : nullptr;
      if (!after || is_marker(after, mark_AsmBlockStart)) {
        BlockHead = after;
        continue;
      }
      pass_1();
    }
  }
}

void optimize(TAsmList& list) {
  if (!CASMOPTIMIZER) return;
  // Registers are allocated: the instructions the patterns make are no
  // news for the register allocator.
  struct tquiethook {
    tregisterhook saved = add_reg_instruction_hook;
    tquiethook() { add_reg_instruction_hook = nullptr; }
    ~tquiethook() { add_reg_instruction_hook = saved; }
  } quiet;
  std::unique_ptr<TAsmOptimizer> o = CASMOPTIMIZER(list);
  o->optimize();
}

void preregallocschedule(TAsmList& list) {
  if (!CPREREGALLOCSCHEDULER) return;
  CPREREGALLOCSCHEDULER(list)->optimize();
}

void aopt_finalization() { aoptclasses = taoptclasses{}; }

}  // namespace zrk
