#include "optimize/aoptloop.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
#include "core/globals.h"
#include "optimize/aoptobj.h"
#include "optimize/aoptutils.h"

namespace zrk {

namespace {

bool is_int(TRegister r) { return getregtype(r) == RT_INT; }
bool is_mm(TRegister r) { return getregtype(r) == RT_MM; }
// The registers whose values the hoister follows: integer and
// floating-point/vector ones.
bool tracked(TRegister r) { return is_int(r) || is_mm(r); }

uint32_t key(TRegister r) { return (static_cast<uint32_t>(getregtype(r)) << 24) | getsupreg(r); }

// The address of a symbol or of its GOT entry, in parts (adrp, add).
bool symbol_address(const treference& r) {
  return r.symbol && !r.relative_symbol && r.index == REG_NONE && r.index_mode == AM_OFFSET &&
         (r.address_kind == addr_page || r.address_kind == addr_pageoffset || r.address_kind == addr_gotpage);
}

// A load of a GOT entry: the same in every iteration, and it cannot fault.
bool got_load(const taicpu* i) {
  if (i->ops != 2 || i->oper[1]->typ != top_ref) return false;
  const treference& r = *i->oper[1]->ref;
  return r.address_kind == addr_gotpageoffset && r.symbol && !r.relative_symbol && r.index == REG_NONE &&
         r.index_mode == AM_OFFSET && r.base != REG_NONE && is_int(r.base);
}

// A floating-point or vector constant made without memory: fmov of an
// immediate, movi of an immediate.
bool mm_constant(const taicpu* i) {
  if (i->ops != 2) return false;
  if (i->opcode == A_FMOV) return i->oper[1]->typ == top_realconst;
  return i->opcode == A_MOVI && i->oper[1]->typ == top_const;
}

// An instruction that writes its first operand only, from registers,
// constants and symbol addresses, and can neither fault nor touch the
// flags or memory: it may run where the loop would not.  Integer
// arithmetic, and floating-point constants.
bool movable(const taicpu* i) {
  if (i->condition != C_None || i->oppostfix != PF_None) return false;
  if (i->ops < 2 || i->oper[0]->typ != top_reg) return false;
  if (is_mm(i->oper[0]->reg)) return mm_constant(i);
  if (!is_int(i->oper[0]->reg)) return false;
  switch (i->opcode) {
    case A_LDR: return got_load(i);
    case A_MOVK:
    case A_SMULL:
    case A_UMULL: break;
    default:
      if (!is_pure_integer_op(i->opcode)) return false;
  }
  for (int n = 1; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    switch (o.typ) {
      case top_reg:
        if (!is_int(o.reg)) return false;
        break;
      case top_const:
      case top_shifterop: break;
      case top_ref:
        if (!symbol_address(*o.ref)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// A jump or return (a call comes back).
bool is_branch(tai* p) {
  const taicpu* i = instr_of(p);
  return i && is_branch_op(i->opcode) && !is_call_op(i->opcode);
}

bool is_call(tai* p) {
  const taicpu* i = instr_of(p);
  return i && is_call_op(i->opcode);
}

TAsmLabel* label_of(tai* p) {
  return p->kind == ait_label ? cast<tai_label>(p)->labsym : nullptr;
}

// Items that are neither code nor a place: comments and markers.
bool quiet_item(const tai* p) {
  return p->kind == ait_comment || p->kind == ait_regalloc || p->kind == ait_tempalloc || is_quiet(p);
}

// What a product reads of the loop's counter: the counter itself (64-bit),
// or its low word zero- or sign-extended.
enum class textension { none, zero32, sign32 };

// A loop's counter: written in the loop only by step (add or subtract 1,
// into the counter or into a register the next instruction copies to it).
struct tcounter {
  TRegister reg = REG_NONE;
  taicpu* step = nullptr;
  taicpu* write = nullptr;  // step or the copy after it
  int64_t delta = 0;        // +1 or -1
  bool top = false;         // step on the straight way from the head
  bool at_test = false;     // entered at a label between the step and the test
  // The test of the back edge, as "counter rel bound" holding when the
  // loop goes on; bound a constant (has_bound) or a register.
  tasmcond rel = C_None;
  bool has_bound = false;
  int64_t bound = 0;
  // The range of the counter's value on entry (a 32-bit counter), when
  // known.
  bool has_start = false;
  int64_t start_lo = 0;
  int64_t start_hi = 0;
};

// Of the loop in hand: its items in order, and per integer register the
// writes in the loop.
struct tloopfacts {
  std::vector<tai*> items;
  std::unordered_map<tai*, size_t> pos;
  std::unordered_map<uint32_t, size_t> writes;
};

struct tloop {
  tai* head;  // the label the back edge jumps to
  tai* back;  // the back edge
  size_t length;
  size_t start;  // the head's place in the routine
};

struct thoisted {
  TRegister reg;
  std::vector<taicpu*> code;
};



class tloophoister {
 public:
  tloophoister(TAsmList& list, trgobj& rgint, trgobj* rgmm, bool calls_itself)
      : list_(list), rgint_(rgint), rgmm_(rgmm), calls_itself_(calls_itself) {}
  void run();

 private:
  bool scan_routine(std::vector<tloop>& loops);
  void do_loop(const tloop& l);
  tai* entry_point(const tloop& l, const std::unordered_set<tai*>& region);
  bool split_prefix(std::vector<taicpu*>& group, const std::unordered_set<tai*>& region,
                    const std::unordered_set<uint32_t>& written, std::vector<taicpu*>& prefix);
  bool hoist_group(const tloop& l, tai* pre, std::unordered_set<tai*>& region, std::vector<taicpu*>& group,
                   std::vector<thoisted>& done, bool fresh, std::unordered_set<uint32_t>& written,
                   std::unordered_set<tai*>& gone);
  bool can_move(const std::vector<taicpu*>& group, const std::unordered_set<tai*>& region,
                const std::unordered_set<uint32_t>& written, std::vector<TRegister>& sources);
  void widen_sources(const tloop& l, taicpu* i, const std::vector<TRegister>& sources);
  bool merge_group(const tloop& l, std::vector<taicpu*>& group, const thoisted& h,
                   const std::vector<TRegister>& sources, std::unordered_set<tai*>& region,
                   std::unordered_set<tai*>& gone);
  bool same_value(const std::vector<taicpu*>& a, TRegister ra, const std::vector<taicpu*>& b, TRegister rb) const;
  void find_invariant_loads(const tloop& l, tai* pre, const std::vector<tai*>& code);
  bool movable_here(const taicpu* i) const { return movable(i) || loads_.count(i) != 0; }
  void count(taicpu* i, int64_t delta) {
    for_each_reg(i, [&](TRegister r, bool) {
      if (tracked(r)) total_[key(r)] += delta;
    });
  }
  // The allocator of a followed register's type (nil: none).
  trgobj* rg(TRegister r) const { return is_int(r) ? &rgint_ : is_mm(r) ? rgmm_ : nullptr; }
  bool is_virtual(TRegister r) const {
    trgobj* a = rg(r);
    return a && a->is_virtual_reg(getsupreg(r));
  }
  tai* live_start_of(TRegister r) const { return rg(r)->live_start_of(getsupreg(r)); }
  tai* live_end_of(TRegister r) const { return rg(r)->live_end_of(getsupreg(r)); }
  void set_live_range(TRegister r, tai* start, tai* end) { rg(r)->set_live_range(getsupreg(r), start, end); }

  TAsmList& list_;
  trgobj& rgint_;
  trgobj* rgmm_;
  bool calls_itself_;
  // At -O3 loads of places the loop does not write move too: those of
  // the loop in hand.
  const bool level3_ = current_settings.optimizerswitches.contains(cs_opt_level3);
  std::unordered_set<const taicpu*> loads_;
  // Occurrences of each followed register (by key) in the routine's
  // instructions.
  std::unordered_map<uint32_t, int64_t> total_;
  // Registers a marker names: they stay.
  std::unordered_set<uint32_t> marked_;
  // The jumps to each label.
  std::unordered_map<TAsmLabel*, std::vector<tai*>> jumps_;
  // Of the loop in hand: the first instruction moved out, and the
  // registers whose ranges now end at the back edge.
  tai* first_moved_ = nullptr;
  std::vector<TRegister> widened_;
  // The loops, inner ones first.
  std::vector<tloop> loops_;
  void trim_ranges(const tloop& l, tai* pre, const std::vector<thoisted>& done);
  void reduce_products(const tloop& l, tai* pre);
  bool find_counter(const tloop& l, const tloopfacts& f, tcounter& c);
  void loop_facts(const tloop& l, tloopfacts& f);
  bool analyse_counter(const tloop& l, tai* pre, const tloopfacts& f, tcounter& c, bool outer);
  bool outer_counter_range(const tloop& l, TRegister r, int64_t& lo, int64_t& hi);
  bool product_source(const tloopfacts& f, const tcounter& c, taicpu* mul, TRegister e, textension& ext,
                      std::vector<taicpu*>& chain);
  bool stays_exact(const tcounter& c, textension ext, bool& stepped);
  void drop_unread(std::vector<taicpu*>& chain, std::unordered_set<taicpu*>& gone);
  bool read_as(const tloopfacts& f, const tcounter& c, taicpu* mul, TRegister s);
  TRegister make_product(const tloop& l, tai* pre, const tcounter& c, textension ext, TRegister factor,
                         bool stepped, taicpu*& step);
  int step_addresses(const tloop& l, const tloopfacts& f, const tcounter& c, tai* pre, TRegister s,
                     TRegister factor, taicpu* step, int room, std::unordered_set<taicpu*>& gone,
                     std::vector<TRegister>& stepped_regs);
  void drop_instruction(taicpu* i, std::unordered_set<taicpu*>& gone);
  // A virtual register the loop does not write, made in front of it and
  // living round it.
  bool invariant_input(const tloop& l, const tloopfacts& f, TRegister r) const {
    if (!is_virtual(r) || f.writes.count(key(r))) return false;
    tai* start = live_start_of(r);
    tai* end = live_end_of(r);
    return start && !f.pos.count(start) && end && (end == l.back || !f.pos.count(end));
  }
  // A new instruction from make, whose registers regs keep their ranges
  // (the code generator's hook notes each register of a new instruction as
  // used there); counted, inserted before before (nil: not inserted).
  template <class F>
  taicpu* fresh(std::initializer_list<TRegister> regs, F&& make, tai* before) {
    std::vector<std::pair<tai*, tai*>> ranges;
    for (TRegister r : regs) ranges.emplace_back(live_start_of(r), live_end_of(r));
    taicpu* i = make();
    size_t k = 0;
    for (TRegister r : regs) set_live_range(r, ranges[k].first, ranges[k].second), ++k;
    if (before) list_.insertbefore(i, before);
    count(i, 1);
    return i;
  }
};

bool tloophoister::scan_routine(std::vector<tloop>& loops) {
  std::unordered_map<TAsmLabel*, size_t> labels;
  std::unordered_map<TAsmLabel*, std::pair<tai*, size_t>> lastback;
  std::unordered_map<TAsmLabel*, tai*> label_items;
  size_t pos = 0;
  for (tai* p = first_tai(list_); p; p = p->next_tai(), ++pos) {
    if (p->kind == ait_const) return false;
    if (p->kind == ait_regalloc) {
      // A synchronisation marker is one more use; other markers tie the
      // register to its place.
      const auto* ra = cast<tai_regalloc>(p);
      if (!tracked(ra->reg)) continue;
      if (ra->ratype == ra_sync && !ra->is_set())
        ++total_[key(ra->reg)];
      else
        marked_.insert(key(ra->reg));
      continue;
    }
    if (TAsmLabel* l = label_of(p)) {
      labels[l] = pos;
      label_items[l] = p;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (insinfo_of(i->opcode).branch == bk_jump_register || i->opcode == A_ADR) return false;
    count(i, 1);
    if (TAOptObj::isjumptolabel(p)) {
      TAsmLabel* l = TAOptObj::jumptarget(p);
      jumps_[l].push_back(p);
      auto it = labels.find(l);
      if (it != labels.end()) lastback[l] = {p, pos - it->second};
      continue;
    }
    // A label named otherwise (an address taken): its jumps are unknown.
    for (int n = 0; n < i->ops; ++n) {
      const toper& o = *i->oper[static_cast<size_t>(n)];
      if (o.typ == top_ref && o.ref->symbol && o.ref->symbol->symtype == AT_LABEL) return false;
    }
  }
  for (auto& [l, b] : lastback) loops.push_back(tloop{label_items[l], b.first, b.second, labels[l]});
  // The inner loops first, so that what leaves them can leave the outer
  // ones too.
  std::sort(loops.begin(), loops.end(), [](const tloop& a, const tloop& b) {
    return a.length != b.length ? a.length < b.length : a.head < b.head;
  });
  return true;
}

// Where the code moved out of the loop goes: before the head, or before
// the jump in front of it that enters the loop at its test; nil when the
// loop can be entered elsewhere.
tai* tloophoister::entry_point(const tloop& l, const std::unordered_set<tai*>& region) {
  tai* before = l.head->previous_tai();
  while (before && quiet_item(before)) before = before->previous_tai();
  tai* entry = nullptr;
  if (taicpu* i = instr_of(before); i && i->opcode == A_B && i->condition == C_None && TAOptObj::isjumptolabel(before)) {
    TAsmLabel* t = TAOptObj::jumptarget(before);
    for (tai* p : region)
      if (label_of(p) == t) entry = before;
  }
  for (tai* p : region) {
    TAsmLabel* lab = label_of(p);
    if (!lab) continue;
    auto it = jumps_.find(lab);
    if (it == jumps_.end()) continue;
    for (tai* j : it->second) {
      if (region.count(j)) continue;
      if (j == entry && p != l.head) continue;
      return nullptr;
    }
  }
  return entry ? entry : l.head;
}

bool tloophoister::same_value(const std::vector<taicpu*>& a, TRegister ra, const std::vector<taicpu*>& b,
                              TRegister rb) const {
  if (a.size() != b.size()) return false;
  const auto map = [&](TRegister r) { return key(r) == key(ra) ? setsupreg(r, getsupreg(rb)) : r; };
  for (size_t k = 0; k < a.size(); ++k) {
    const taicpu* x = a[k];
    const taicpu* y = b[k];
    if (x->opcode != y->opcode || x->condition != y->condition || x->oppostfix != y->oppostfix || x->ops != y->ops)
      return false;
    for (int n = 0; n < x->ops; ++n) {
      const toper& o = *x->oper[static_cast<size_t>(n)];
      const toper& q = *y->oper[static_cast<size_t>(n)];
      if (o.typ != q.typ) return false;
      switch (o.typ) {
        case top_reg:
          if (map(o.reg) != q.reg) return false;
          break;
        case top_const:
          if (o.val != q.val) return false;
          break;
        case top_realconst:
          if (o.val_real != q.val_real) return false;
          break;
        case top_shifterop:
          if (!(*o.shifterop == *q.shifterop)) return false;
          break;
        case top_ref: {
          treference r = *o.ref;
          if (r.base != REG_NONE) r.base = map(r.base);
          if (!(r == *q.ref)) return false;
          break;
        }
        default: return false;
      }
    }
  }
  return true;
}

// Whether group (every instruction writing one register in the loop) can
// run in front of the loop: its operands are unchanged in the loop (or its
// own register after its first instruction) and get their values before
// it, and it is a straight run.  sources: the virtual registers it reads.
bool tloophoister::can_move(const std::vector<taicpu*>& group, const std::unordered_set<tai*>& region,
                            const std::unordered_set<uint32_t>& written, std::vector<TRegister>& sources) {
  const uint32_t d = key(group.front()->oper[0]->reg);
  bool ok = true;
  for (size_t k = 0; k < group.size() && ok; ++k) {
    taicpu* i = group[k];
    if (!movable_here(i)) return false;
    int n = 0;
    for_each_reg(i, [&](TRegister r, bool w) {
      if (n++ == 0) {
        if (key(r) != d || (k == 0 && i->spilling_get_operation_type(0) == operand_readwrite)) ok = false;
        return;
      }
      const TSuperRegister s = getsupreg(r);
      if (w || (key(r) == d && k == 0)) ok = false;
      if (key(r) == d) return;
      if (written.count(key(r))) ok = false;
      if (is_virtual(r))
        sources.push_back(r);
      else if (!is_int(r) || (s != RS_SP && s != RS_FP && s != RS_XZR))
        ok = false;
    });
  }
  if (!ok) return false;
  for (TRegister s : sources) {
    tai* start = live_start_of(s);
    if (!start || region.count(start)) return false;
  }
  // Nothing between its instructions jumps, is jumped to or names the
  // register.
  for (tai* p = group.front(); p != group.back(); p = p->next_tai()) {
    if (label_of(p) || is_branch(p)) return false;
    taicpu* i = instr_of(p);
    if (!i || std::find(group.begin(), group.end(), i) != group.end()) continue;
    bool names = false;
    for_each_reg(i, [&](TRegister r, bool) { names |= key(r) == d; });
    if (names) return false;
  }
  return true;
}

// The register read by a moved or dropped instruction that was its last
// reader lives to the back edge (trim_ranges shortens it again when the
// loop no longer names it).
void tloophoister::widen_sources(const tloop& l, taicpu* i, const std::vector<TRegister>& sources) {
  for (TRegister s : sources)
    if (live_end_of(s) == i) {
      set_live_range(s, live_start_of(s), l.back);
      widened_.push_back(s);
    }
}

// Drops group for h, an equal value moved before: every use of the
// group's register is in the loop, and becomes one of h's.
bool tloophoister::merge_group(const tloop& l, std::vector<taicpu*>& group, const thoisted& h,
                               const std::vector<TRegister>& sources, std::unordered_set<tai*>& region,
                               std::unordered_set<tai*>& gone) {
  // A copy stays: the allocator keeps moves for coalescing.
  for (taicpu* i : group)
    if (i->opcode == A_MOV) return false;
  const TRegister dreg = group.front()->oper[0]->reg;
  const uint32_t d = key(dreg);
  int64_t renamed = 0;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (p->kind == ait_regalloc) {
      auto* ra = cast<tai_regalloc>(p);
      if (ra->ratype == ra_sync && !ra->is_set() && key(ra->reg) == d) {
        ra->reg = setsupreg(ra->reg, getsupreg(h.reg));
        ++renamed;
      }
    }
    taicpu* i = instr_of(p);
    if (i && std::find(group.begin(), group.end(), i) == group.end())
      for_each_reg_slot(i, [&](TRegister& r) {
        if (key(r) == d) {
          r = setsupreg(r, getsupreg(h.reg));
          ++renamed;
        }
      });
    if (p == l.back) break;
  }
  for (taicpu* i : group) {
    widen_sources(l, i, sources);
    count(i, -1);
    gone.insert(i);
    region.erase(i);
    list_.remove(i);
    delete i;
  }
  total_[key(h.reg)] += renamed;
  total_[d] = 0;
  set_live_range(dreg, nullptr, nullptr);
  return true;
}

// Moves group in front of the loop, or drops it for an equal group moved
// before; fresh: a value equal to none moved before may move too.  False
// when it stays.
bool tloophoister::hoist_group(const tloop& l, tai* pre, std::unordered_set<tai*>& region,
                               std::vector<taicpu*>& group, std::vector<thoisted>& done, bool fresh,
                               std::unordered_set<uint32_t>& written, std::unordered_set<tai*>& gone) {
  const TRegister dreg = group.front()->oper[0]->reg;
  std::vector<TRegister> sources;
  if (!can_move(group, region, written, sources)) return false;
  for (const thoisted& h : done) {
    if (getregtype(h.reg) != getregtype(dreg) || !same_value(group, dreg, h.code, h.reg)) continue;
    if (!merge_group(l, group, h, sources, region, gone)) break;
    written.erase(key(dreg));
    return true;
  }
  if (!fresh) return false;
  if (!first_moved_) first_moved_ = group.front();
  for (taicpu* i : group) {
    widen_sources(l, i, sources);
    region.erase(i);
    list_.remove(i);
    list_.insertbefore(i, pre);
  }
  set_live_range(dreg, group.front(), l.back);
  written.erase(key(dreg));
  done.push_back(thoisted{dreg, group});
  return true;
}

// group builds its register from an invariant start (an address, a
// constant) and then from what the loop changes (adrp, add :lo12:, then
// add of an index): the start gets a register of its own, which the rest
// reads, so that it can leave the loop.  prefix: the start.
bool tloophoister::split_prefix(std::vector<taicpu*>& group, const std::unordered_set<tai*>& region,
                                const std::unordered_set<uint32_t>& written, std::vector<taicpu*>& prefix) {
  const TRegister dreg = group.front()->oper[0]->reg;
  const uint32_t d = key(dreg);
  for (size_t k = group.size() - 1; k >= 1; --k) {
    prefix.assign(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(k));
    std::vector<TRegister> sources;
    if (!can_move(prefix, region, written, sources)) continue;
    taicpu* rest = group[k];
    // The start's value is read only on the straight way to rest, which
    // writes the register without reading its old value through operand 0
    // or changing a base.
    if (rest->oper[0]->typ != top_reg || key(rest->oper[0]->reg) != d ||
        rest->spilling_get_operation_type(0) != operand_write)
      return false;
    bool ok = true;
    for (int n = 1; n < rest->ops; ++n) {
      const toper& o = *rest->oper[static_cast<size_t>(n)];
      if (o.typ == top_ref && o.ref->index_mode != AM_OFFSET) ok = false;
    }
    for (tai* p = prefix.back()->next_tai(); ok && p != rest; p = p->next_tai())
      ok = !label_of(p) && !is_branch(p) && !is_call(p);
    if (!ok) return false;
    const TRegister fresh = rg(dreg)->getregister(list_, getsubreg(dreg));
    int64_t renamed = 0;
    const auto rename = [&](TRegister& r) {
      if (key(r) == d) {
        r = setsupreg(r, getsupreg(fresh));
        ++renamed;
      }
    };
    for (tai* p = prefix.front();; p = p->next_tai()) {
      if (p->kind == ait_regalloc) {
        auto* ra = cast<tai_regalloc>(p);
        if (ra->ratype == ra_sync && !ra->is_set()) rename(ra->reg);
      } else if (taicpu* i = instr_of(p)) {
        if (i != rest) {
          for_each_reg_slot(i, rename);
        } else {
          for (int n = 1; n < i->ops; ++n) {
            toper& o = *i->oper[static_cast<size_t>(n)];
            if (o.typ == top_reg) rename(o.reg);
            if (o.typ == top_ref && o.ref->base != REG_NONE) rename(o.ref->base);
            if (o.typ == top_ref && o.ref->index != REG_NONE) rename(o.ref->index);
          }
        }
      }
      if (p == rest) break;
    }
    total_[key(fresh)] = renamed;
    total_[d] -= renamed;
    set_live_range(fresh, prefix.front(), rest);
    set_live_range(dreg, rest, live_end_of(dreg));
    group.erase(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(k));
    return true;
  }
  return false;
}

void tloophoister::do_loop(const tloop& l) {
  std::unordered_set<tai*> region;
  std::vector<tai*> code;
  std::unordered_map<uint32_t, int64_t> uses;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (!p) return;
    region.insert(p);
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (ra->ratype == ra_sync && !ra->is_set() && tracked(ra->reg)) ++uses[key(ra->reg)];
    }
    if (p->kind == ait_instruction) code.push_back(p);
    if (p == l.back) break;
  }
  tai* pre = entry_point(l, region);
  if (!pre) return;
  std::unordered_set<uint32_t> written;
  std::unordered_map<uint32_t, std::vector<taicpu*>> defs;
  bool calls = false;
  bool nests = false;
  std::unordered_set<TAsmLabel*> seen;
  for (tai* p = l.head; p != l.back; p = p->next_tai())
    if (TAsmLabel* lab = label_of(p)) {
      seen.insert(lab);
    } else if (p != l.head && TAOptObj::isjumptolabel(p)) {
      TAsmLabel* t = TAOptObj::jumptarget(p);
      nests |= seen.count(t) != 0 && t != label_of(l.head);
    }
  for (tai* p : code) {
    taicpu* i = instr_of(p);
    calls |= is_call(p);
    for_each_reg(i, [&](TRegister r, bool w) {
      if (w) written.insert(key(r));
      if (!tracked(r)) return;
      ++uses[key(r)];
      if (w && is_virtual(r)) {
        auto& v = defs[key(r)];
        if (v.empty() || v.back() != i) v.push_back(i);
      }
    });
  }
  // Values kept over a call take callee-saved registers, which an outer
  // loop with calls needs for its own values: it keeps what it has.
  if (calls && nests) return;
  loads_.clear();
  if (level3_ && !calls) find_invariant_loads(l, pre, code);
  // Values moved out, per register file: a loop with calls keeps them in
  // callee-saved registers, which each call of the routine saves.
  const size_t budget = calls ? 4 : 20;
  std::vector<thoisted> done;
  const auto room = [&](TRegister r) {
    size_t n = 0;
    for (const thoisted& h : done) n += getregtype(h.reg) == getregtype(r);
    return n < budget;
  };
  std::unordered_set<uint32_t> decided;
  std::unordered_set<tai*> gone;
  for (size_t k = 0; k < code.size(); ++k) {
    if (gone.count(code[k])) continue;
    taicpu* i = instr_of(code[k]);
    if (!movable_here(i)) continue;
    const TRegister dreg = i->oper[0]->reg;
    const uint32_t d = key(dreg);
    if (!is_virtual(dreg) || !decided.insert(d).second) continue;
    if (marked_.count(d) || total_[d] != uses[d]) continue;
    std::vector<taicpu*> group = defs[d];
    if (group.empty() || group.front() != i) continue;
    const bool fresh = room(dreg) && !(calls && calls_itself_ && group.size() < 2);
    if (hoist_group(l, pre, region, group, done, fresh, written, gone) || !fresh) continue;
    std::vector<taicpu*> prefix;
    if (split_prefix(group, region, written, prefix))
      hoist_group(l, pre, region, prefix, done, fresh, written, gone);
  }
  loads_.clear();
  trim_ranges(l, pre, done);
  reduce_products(l, pre);
}

// The loads of the loop (without calls) that may run in front of it: of a
// place no store of the loop may change, that cannot fault (the frame, a
// symbol's data) or that every entry reaches (on the straight way from the
// head of a loop entered there), and whose value no branch of the loop
// depends on: a loop waiting for another thread's store to a variable
// still reads it each time.
void tloophoister::find_invariant_loads(const tloop& l, tai* pre, const std::vector<tai*>& code) {
  // Larger loops keep their loads: the closure below is quadratic.
  constexpr size_t most = 400;
  if (code.size() > most) return;
  const auto id = [](TRegister r) { return static_cast<int64_t>(key(r)); };
  std::unordered_set<const taicpu*> reached;
  if (pre == l.head)
    for (tai* p = l.head->next_tai(); p && p != l.back && !label_of(p) && !is_branch(p); p = p->next_tai())
      if (taicpu* i = instr_of(p)) reached.insert(i);
  std::vector<tplace> stores;
  std::vector<std::pair<const taicpu*, tplace>> loads;
  std::unordered_set<uint32_t> deciding;
  for (tai* p : code) {
    taicpu* i = instr_of(p);
    if (orders_memory(i->opcode)) return;
    if (has_insfact(i->opcode, if_sets_flags) || i->oppostfix == PF_S || jump_target_operand(i->opcode) > 0)
      for_each_reg(i, [&](TRegister r, bool w) {
        if (!w && tracked(r)) deciding.insert(key(r));
      });
    tplace at;
    if (has_insfact(i->opcode, if_store)) {
      if (!access_place(i, id, at)) return;
      stores.push_back(at);
      continue;
    }
    if ((i->opcode != A_LDR && i->opcode != A_LDUR) || !access_place(i, id, at) ||
        !tracked(i->oper[0]->reg) || !is_virtual(i->oper[0]->reg))
      continue;
    if (at.kind == tplacekind::based && !reached.count(i)) continue;
    loads.emplace_back(i, at);
  }
  if (loads.empty()) return;
  // What the branches read, and what that is computed from in the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (tai* p : code) {
      taicpu* i = instr_of(p);
      bool feeds = false;
      for_each_reg(i, [&](TRegister r, bool w) { feeds |= w && tracked(r) && deciding.count(key(r)); });
      if (feeds)
        for_each_reg(i, [&](TRegister r, bool w) {
          if (!w && tracked(r)) grew |= deciding.insert(key(r)).second;
        });
    }
  }
  for (const auto& [i, at] : loads) {
    if (deciding.count(key(i->oper[0]->reg))) continue;
    bool changed = false;
    for (const tplace& s : stores) changed |= may_change(at, s);
    if (!changed) loads_.insert(i);
  }
}

// A register moved out, or read by what moved, that the loop no longer
// names ends at its last reader in front of the loop.
void tloophoister::trim_ranges(const tloop& l, tai* pre, const std::vector<thoisted>& done) {
  if (!first_moved_) return;
  std::unordered_set<uint32_t> named;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (taicpu* i = instr_of(p))
      for_each_reg(i, [&](TRegister r, bool) {
        if (tracked(r)) named.insert(key(r));
      });
    else if (p->kind == ait_regalloc && tracked(cast<tai_regalloc>(p)->reg))
      named.insert(key(cast<tai_regalloc>(p)->reg));
    if (p == l.back) break;
  }
  std::vector<TRegister> regs = widened_;
  for (const thoisted& h : done) regs.push_back(h.reg);
  for (TRegister v : regs) {
    if (named.count(key(v)) || live_end_of(v) != l.back) continue;
    tai* last = nullptr;
    for (tai* p = first_moved_; p && p != pre; p = p->next_tai())
      if (taicpu* i = instr_of(p))
        for_each_reg(i, [&](TRegister r, bool) {
          if (key(r) == key(v)) last = p;
        });
    if (last) set_live_range(v, live_start_of(v), last);
  }
  first_moved_ = nullptr;
  widened_.clear();
}

// ---------------------------------------------------------------------------
// Strength reduction of products of the counter: a product `mul p, e, k` of
// the counter (e its copy or extension) by a register the loop does not
// change becomes a register of its own, made in front of the loop and
// stepped by k next to the counter's step.

bool int_reg_op(const toper& o) { return o.typ == top_reg && is_int(o.reg); }

// The counter and the test of the back edge.
bool tloophoister::find_counter(const tloop& l, const tloopfacts& f, tcounter& c) {
  // The back edge: b.cond head after a compare, or b head after a compare
  // and b.cond out of the loop.
  taicpu* back = instr_of(l.back);
  if (!back || back->opcode != A_B) return false;
  size_t at = f.pos.at(l.back);
  const auto prev_instr = [&](size_t& k) -> taicpu* {
    while (k > 0) {
      tai* p = f.items[--k];
      if (p->kind == ait_label) return nullptr;
      if (taicpu* i = instr_of(p)) return i;
    }
    return nullptr;
  };
  tasmcond go = back->condition;
  taicpu* cmp = prev_instr(at);
  // The jump out before an unconditional back edge.
  taicpu* out = nullptr;
  if (go == C_None && cmp && cmp->opcode == A_B && cmp->condition != C_None && TAOptObj::isjumptolabel(cmp) &&
      TAOptObj::jumptarget(cmp) != label_of(l.head)) {
    go = inverse_cond(cmp->condition);
    out = cmp;
    cmp = prev_instr(at);
  }
  if (go == C_None || !cmp || cmp->opcode != A_CMP || cmp->ops != 2 || cmp->oppostfix != PF_None ||
      cmp->condition != C_None || !int_reg_op(*cmp->oper[0]))
    return false;
  const toper& a = *cmp->oper[0];
  const toper& b = *cmp->oper[1];
  TRegister creg = REG_NONE;
  c.rel = go;
  if (b.typ == top_const) {
    creg = a.reg;
    c.has_bound = true;
    c.bound = b.val;
  } else if (int_reg_op(b)) {
    // A bound in a register: the counter on either side.
    static const std::unordered_map<int, tasmcond> swapped = {
        {C_LT, C_GT}, {C_GT, C_LT}, {C_LE, C_GE}, {C_GE, C_LE}, {C_LO, C_HI}, {C_HI, C_LO}, {C_LS, C_HS}, {C_HS, C_LS}};
    const bool left = f.writes.count(key(a.reg)) != 0;
    creg = left ? a.reg : b.reg;
    if (!left) {
      auto it = swapped.find(go);
      if (it == swapped.end()) return false;
      c.rel = it->second;
    }
  } else {
    return false;
  }
  const uint32_t ck = key(creg);
  if (!is_virtual(creg) || marked_.count(ck)) return false;
  auto w = f.writes.find(ck);
  if (w == f.writes.end() || w->second != 1) return false;
  c.reg = creg;
  // The one write: add/sub of 1, into the counter or copied to it.
  for (size_t k = 0; k < f.items.size(); ++k) {
    taicpu* i = instr_of(f.items[k]);
    if (!i || i->ops < 1 || i->oper[0]->typ != top_reg || key(i->oper[0]->reg) != ck) continue;
    if (i->spilling_get_operation_type(0) == operand_read) continue;
    c.write = i;
    taicpu* s = i;
    if (i->opcode == A_MOV && i->ops == 2 && int_reg_op(*i->oper[1]) && i->oper[1]->reg != creg &&
        getsubreg(i->oper[0]->reg) == getsubreg(creg)) {
      size_t j = k;
      s = prev_instr(j);
      if (!s || s->ops != 3 || s->oper[0]->typ != top_reg || s->oper[0]->reg != i->oper[1]->reg) return false;
    }
    if ((s->opcode != A_ADD && s->opcode != A_SUB) || s->ops != 3 || s->condition != C_None ||
        s->oppostfix != PF_None || !int_reg_op(*s->oper[1]) || s->oper[1]->reg != creg ||
        s->oper[2]->typ != top_const || s->oper[2]->val != 1 || getsubreg(s->oper[0]->reg) != getsubreg(creg))
      return false;
    c.step = s;
    c.delta = s->opcode == A_ADD ? 1 : -1;
    break;
  }
  if (!c.step) return false;
  // The step first: on the straight way from the head with no product
  // before it.  The head is reached by the back edge only (or falling in
  // from above).
  c.top = true;
  for (size_t k = 1; f.items[k] != c.step; ++k) {
    const taicpu* i = instr_of(f.items[k]);
    if (f.items[k]->kind == ait_label || is_branch(f.items[k]) || (i && i->opcode == A_MUL)) c.top = false;
  }
  if (auto it = jumps_.find(label_of(l.head)); it != jumps_.end())
    for (tai* j : it->second)
      if (j != l.back) return false;
  // Else the step must lead straight to the back edge: it runs once in an
  // iteration at most.
  if (!c.top)
    for (size_t k = f.pos.at(c.write) + 1; f.items[k] != l.back; ++k)
      if (is_branch(f.items[k]) && f.items[k] != out) return false;
  return true;
}

// Whether stepping the product by k stays equal to the product of the
// stepped counter in every iteration the loop goes on: the test of the
// back edge, with a constant start, keeps the extension from wrapping.
// stepped: the product made in front of the loop is the start's stepped
// once, less the factor (the step comes first and the start may wrap).
bool tloophoister::stays_exact(const tcounter& c, textension ext, bool& stepped) {
  // A 64-bit product steps exactly modulo 2^64.
  stepped = false;
  if (getsubreg(c.reg) == R_SUBQ) return ext == textension::none;
  stepped = c.top && !c.at_test;
  if (ext == textension::none) return false;
  const bool at_test = c.at_test;
  const int64_t x = static_cast<int32_t>(c.bound);
  const uint64_t ux = static_cast<uint32_t>(c.bound);
  // Whether a value satisfying the test steps without wrapping.
  bool tested = false;
  // Whether the counter only moves away from the wrapping point once it
  // passed a start at or beyond zero (zero extension, signed test).
  bool signed_up = false;
  if (ext == textension::sign32) {
    tested = c.delta > 0 ? c.rel == C_LT || (c.has_bound && ((c.rel == C_LE && x != INT32_MAX) ||
                                                             (c.rel == C_LO && ux <= INT32_MAX) ||
                                                             (c.rel == C_LS && ux < INT32_MAX)))
                         : c.rel == C_GT || (c.has_bound && c.rel == C_GE && x != INT32_MIN);
  } else if (c.delta > 0) {
    tested = c.rel == C_LO || (c.has_bound && c.rel == C_LS && ux != UINT32_MAX);
    signed_up = c.rel == C_LT || (c.has_bound && c.rel == C_LE && x != INT32_MAX);
  } else {
    tested = c.rel == C_HI || (c.has_bound && ((c.rel == C_HS && ux >= 1) || (c.rel == C_GT && x >= 0) ||
                                               (c.rel == C_GE && x >= 1)));
  }
  if (!tested && !signed_up) return false;
  // The first step, from the preheader in a loop not entered at its test:
  // made exact by the product made in front of the loop when the step comes
  // first, else by a start that steps without wrapping.
  const int64_t lo = c.start_lo;
  const int64_t hi = c.start_hi;
  // Every start steps without wrapping.
  const auto exact_start = [&] {
    if (ext == textension::sign32) return c.delta > 0 ? hi < INT32_MAX : lo > INT32_MIN;
    const int64_t wraps = c.delta > 0 ? -1 : 0;
    return hi < wraps || lo > wraps;
  };
  // A start known to step exactly needs no stepping in front of the loop.
  if (stepped && c.has_start && exact_start() && (!signed_up || lo >= 0)) stepped = false;
  if (!at_test && !c.top && !(c.has_start && exact_start())) return false;
  if (signed_up) {
    // Every stepped value at or above the first one tested, which is the
    // start (or the start plus one when the step comes first and the loop
    // is entered from above); an untested first step must not wrap either.
    if (!c.has_start || (!at_test && hi >= INT32_MAX)) return false;
    if ((stepped ? lo + 1 : lo) < 0) return false;
  }
  return true;
}

// The product's operand as the counter's value: a straight run of copies
// and extensions back to the counter, read where the counter already holds
// the value of the mul.  chain: the instructions, the mul's first.
bool tloophoister::product_source(const tloopfacts& f, const tcounter& c, taicpu* mul, TRegister e,
                                  textension& ext, std::vector<taicpu*>& chain) {
  bool low = false;  // only the low word counts from here
  bool decided = false;
  if (getsubreg(e) != R_SUBQ) return false;
  size_t k = f.pos.at(mul);
  const size_t write = f.pos.at(c.write);
  // A bounded walk back.
  const size_t lowest = k > 256 ? k - 256 : 0;
  for (int steps = 0; steps < 16; ++steps) {
    if (key(e) == key(c.reg)) {
      if (k < write && write < f.pos.at(mul)) return false;
      if (getsubreg(c.reg) == R_SUBQ) {
        if (low) return false;
        ext = textension::none;
      } else if (!decided) {
        return false;
      }
      return true;
    }
    taicpu* d = nullptr;
    while (k > lowest && !d) {
      tai* p = f.items[--k];
      if (p->kind == ait_label || is_branch(p)) return false;
      taicpu* i = instr_of(p);
      if (i && i->ops >= 1 && i->oper[0]->typ == top_reg && key(i->oper[0]->reg) == key(e)) d = i;
    }
    if (!d || d->ops != 2 || d->condition != C_None || !int_reg_op(*d->oper[1]) || !is_virtual(d->oper[1]->reg))
      return false;
    const tsubregister to = getsubreg(d->oper[0]->reg);
    const tsubregister from = getsubreg(d->oper[1]->reg);
    if (d->opcode == A_MOV && to == R_SUBQ && from == R_SUBQ) {
      // a copy
    } else if (d->opcode == A_MOV && to == R_SUBD && from == R_SUBD) {
      if (!decided) ext = textension::zero32;
      decided = low = true;
    } else if (d->opcode == A_SXTW && to == R_SUBQ && from == R_SUBD) {
      if (!decided) ext = textension::sign32;
      decided = low = true;
    } else {
      return false;
    }
    chain.push_back(d);
    e = d->oper[1]->reg;
  }
  return false;
}

// The copies and extensions no longer read go.
void tloophoister::drop_unread(std::vector<taicpu*>& chain, std::unordered_set<taicpu*>& gone) {
  for (taicpu* i : chain) {
    const TRegister r = i->oper[0]->reg;
    if (marked_.count(key(r)) || total_[key(r)] != 1) return;
    count(i, -1);
    list_.remove(i);
    gone.insert(i);
    set_live_range(r, nullptr, nullptr);
  }
}

// The product's register: made in front of the loop from the start (stepped
// once and the factor taken back off when the step comes first in a loop
// entered from above), stepped by the factor next to the counter's step.
TRegister tloophoister::make_product(const tloop& l, tai* pre, const tcounter& c, textension ext,
                                     TRegister factor, bool stepped, taicpu*& step) {
  const TRegister s = rgint_.getregister(list_, R_SUBQ);
  // The value multiplied, and the temporary registers with their makers.
  TRegister v = c.reg;
  std::vector<std::pair<TRegister, taicpu*>> temps;
  if (stepped) {
    const TRegister w = rgint_.getregister(list_, getsubreg(c.reg));
    temps.emplace_back(
        w, fresh({c.reg}, [&] { return taicpu::op_reg_reg_const(c.step->opcode, w, c.reg, 1); }, pre));
    v = w;
  }
  if (ext == textension::zero32 && !stepped) {
    const TRegister w = rgint_.getregister(list_, R_SUBD);
    temps.emplace_back(w, fresh({v}, [&] { return taicpu::op_reg_reg(A_MOV, w, setsubreg(v, R_SUBD)); }, pre));
    v = w;
  } else if (ext == textension::sign32) {
    const TRegister w = rgint_.getregister(list_, R_SUBQ);
    temps.emplace_back(w, fresh({v}, [&] { return taicpu::op_reg_reg(A_SXTW, w, setsubreg(v, R_SUBD)); }, pre));
    v = w;
  }
  taicpu* m =
      fresh({v, factor}, [&] { return taicpu::op_reg_reg_reg(A_MUL, s, setsubreg(v, R_SUBQ), factor); }, pre);
  // Each temporary lives from its maker to the next instruction, its reader.
  for (size_t k = 0; k < temps.size(); ++k)
    set_live_range(temps[k].first, temps[k].second, k + 1 < temps.size() ? temps[k + 1].second : m);
  if (stepped)
    fresh({factor}, [&] { return taicpu::op_reg_reg_reg(c.delta > 0 ? A_SUB : A_ADD, s, s, factor); }, pre);
  taicpu* st =
      fresh({factor}, [&] { return taicpu::op_reg_reg_reg(c.delta > 0 ? A_ADD : A_SUB, s, s, factor); }, nullptr);
  list_.insertafter(st, c.write);
  set_live_range(s, m, l.back);
  step = st;
  return s;
}

// i out of the code (deleted with gone); the ranges that ended at it end
// at the item after it.
void tloophoister::drop_instruction(taicpu* i, std::unordered_set<taicpu*>& gone) {
  tai* anchor = i->next_tai();
  for_each_reg(i, [&](TRegister r, bool) {
    if (is_virtual(r) && live_end_of(r) == i) set_live_range(r, live_start_of(r), anchor);
  });
  count(i, -1);
  list_.remove(i);
  gone.insert(i);
}

// The addresses base + product, base unchanged in the loop: a register of
// their own each, made in front of the loop and stepped with the product,
// where the address's readers can read it.  The product's step goes when
// the loop reads it no more.  room: the registers that may still be made;
// the number made.
int tloophoister::step_addresses(const tloop& l, const tloopfacts& f, const tcounter& c, tai* pre, TRegister s,
                                 TRegister factor, taicpu* step, int room, std::unordered_set<taicpu*>& gone,
                                 std::vector<TRegister>& stepped_regs) {
  std::vector<std::pair<uint32_t, TRegister>> made;
  taicpu* last_init = nullptr;
  for (tai* p : f.items) {
    taicpu* i = instr_of(p);
    if (room <= 0) break;
    if (!i || i->opcode != A_ADD || i->ops != 3 || i->condition != C_None || i->oppostfix != PF_None ||
        gone.count(i) || !int_reg_op(*i->oper[1]) ||
        !int_reg_op(*i->oper[2]) || getsubreg(i->oper[0]->reg) != R_SUBQ)
      continue;
    const int side = key(i->oper[1]->reg) == key(s) ? 1 : key(i->oper[2]->reg) == key(s) ? 2 : 0;
    if (!side) continue;
    const TRegister base = i->oper[static_cast<size_t>(3 - side)]->reg;
    if (key(base) == key(s) || getsubreg(base) != R_SUBQ || !invariant_input(l, f, base)) continue;
    TRegister a = REG_NONE;
    for (const auto& m : made)
      if (m.first == key(base)) a = m.second;
    const bool fresh_reg = a == REG_NONE;
    if (fresh_reg) a = rgint_.getregister(list_, R_SUBQ);
    if (!read_as(f, c, i, a)) continue;
    if (fresh_reg) {
      last_init = fresh({s, base}, [&] { return taicpu::op_reg_reg_reg(A_ADD, a, s, base); }, pre);
      taicpu* st = fresh({factor}, [&] { return taicpu::op_reg_reg_reg(step->opcode, a, a, factor); }, nullptr);
      list_.insertafter(st, step);
      set_live_range(a, last_init, l.back);
      made.emplace_back(key(base), a);
      stepped_regs.push_back(a);
      --room;
    }
    drop_instruction(i, gone);
  }
  if (!last_init) return 0;
  // The product read in the loop by its own step only: the step goes.
  int64_t named = 0;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (taicpu* i = instr_of(p))
      for_each_reg(i, [&](TRegister r, bool) { named += key(r) == key(s); });
    else if (p->kind == ait_regalloc && key(cast<tai_regalloc>(p)->reg) == key(s))
      named += 2;
    if (p == l.back) break;
  }
  if (named == 2) {
    drop_instruction(step, gone);
    set_live_range(s, live_start_of(s), last_init);
  }
  return static_cast<int>(made.size());
}

// The product's readers read s instead: the product is written only by mul
// and read in a stretch of the loop after it that the step of s is not in.
bool tloophoister::read_as(const tloopfacts& f, const tcounter& c, taicpu* mul, TRegister s) {
  const TRegister p = mul->oper[0]->reg;
  const uint32_t d = key(p);
  if (!is_virtual(p) || marked_.count(d) || live_start_of(p) != mul || f.writes.at(d) != 1) return false;
  tai* end = live_end_of(p);
  auto e = f.pos.find(end);
  const size_t at = f.pos.at(mul);
  const size_t step = f.pos.at(c.write);
  if (e == f.pos.end() || e->second <= at || (step >= at && step < e->second)) return false;
  int64_t renamed = 0;
  for (tai* q = mul->next_tai();; q = q->next_tai()) {
    if (q->kind == ait_regalloc) {
      auto* ra = cast<tai_regalloc>(q);
      if (ra->ratype == ra_sync && !ra->is_set() && key(ra->reg) == d) {
        ra->reg = setsupreg(ra->reg, getsupreg(s));
        ++renamed;
      }
    } else if (taicpu* i = instr_of(q)) {
      for_each_reg_slot(i, [&](TRegister& r) {
        if (key(r) == d) {
          r = setsupreg(r, getsupreg(s));
          ++renamed;
        }
      });
    }
    if (q == end) break;
  }
  total_[key(s)] += renamed;
  total_[d] -= renamed;
  set_live_range(p, nullptr, nullptr);
  return true;
}

void tloophoister::loop_facts(const tloop& l, tloopfacts& f) {
  for (tai* p = l.head;; p = p->next_tai()) {
    f.pos[p] = f.items.size();
    f.items.push_back(p);
    if (taicpu* i = instr_of(p))
      for_each_reg(i, [&](TRegister r, bool w) {
        if (w && is_int(r)) ++f.writes[key(r)];
      });
    if (p == l.back) break;
  }
}

// The counter with the way into the loop and its start: a constant written
// last in front of the loop, or (outer false) a copy of the counter of the
// loop around it.
bool tloophoister::analyse_counter(const tloop& l, tai* pre, const tloopfacts& f, tcounter& c, bool outer) {
  if (!find_counter(l, f, c)) return false;
  // Entered by a jump: at the test when its label follows the step.
  if (pre != l.head) {
    TAsmLabel* t = TAOptObj::jumptarget(pre);
    for (size_t k = f.pos.at(c.write) + 1; k < f.items.size(); ++k)
      if (label_of(f.items[k]) == t) c.at_test = true;
  }
  if (getsubreg(c.reg) != R_SUBD) return true;
  // The register whose value the counter has on entry (copies followed).
  TRegister wanted = c.reg;
  int copies = 0;
  for (tai* p = pre->previous_tai(); p && p->kind != ait_label && !is_branch(p); p = p->previous_tai()) {
    taicpu* i = instr_of(p);
    if (!i || i->ops < 1 || i->oper[0]->typ != top_reg || key(i->oper[0]->reg) != key(wanted)) continue;
    if ((i->opcode == A_MOVZ || i->opcode == A_MOVN) && i->ops == 2 && i->oper[1]->typ == top_const) {
      c.has_start = true;
      c.start_lo = c.start_hi = static_cast<int32_t>(i->opcode == A_MOVZ ? i->oper[1]->val : ~i->oper[1]->val);
      return true;
    }
    if (outer || i->opcode != A_MOV || i->ops != 2 || !int_reg_op(*i->oper[1]) ||
        getsubreg(i->oper[0]->reg) != R_SUBD || getsubreg(i->oper[1]->reg) != R_SUBD ||
        !is_virtual(i->oper[1]->reg) || ++copies > 4)
      return true;
    wanted = i->oper[1]->reg;
  }
  if (wanted != c.reg) c.has_start = outer_counter_range(l, wanted, c.start_lo, c.start_hi);
  return true;
}

// The range of r in the loop around l when r is that loop's counter, going
// up by 1 from a constant start at or above 0 under a signed test that
// keeps it from wrapping.
bool tloophoister::outer_counter_range(const tloop& l, TRegister r, int64_t& lo, int64_t& hi) {
  const tloop* around = nullptr;
  for (const tloop& o : loops_)
    if (o.start < l.start && l.start + l.length <= o.start + o.length && (!around || o.length < around->length))
      around = &o;
  if (!around) return false;
  tloopfacts f;
  loop_facts(*around, f);
  const std::unordered_set<tai*> region(f.items.begin(), f.items.end());
  tai* pre = entry_point(*around, region);
  tcounter c;
  if (!pre || !analyse_counter(*around, pre, f, c, true) || key(c.reg) != key(r) || c.delta != 1 ||
      !c.has_start || c.start_lo < 0 || c.start_hi >= INT32_MAX)
    return false;
  const int64_t x = static_cast<int32_t>(c.bound);
  if (c.rel == C_LT)
    hi = c.has_bound ? x : INT32_MAX;
  else if (c.rel == C_LE && c.has_bound && x != INT32_MAX)
    hi = x + 1;
  else
    return false;
  lo = c.start_lo;
  hi = std::max(hi, c.start_hi + 1);
  return true;
}

void tloophoister::reduce_products(const tloop& l, tai* pre) {
  tloopfacts f;
  loop_facts(l, f);
  // In a routine that calls itself, a loop with calls keeps its products
  // (as the hoisting keeps single instructions there).
  const bool calls = std::any_of(f.items.begin(), f.items.end(), is_call);
  if (calls && calls_itself_) return;
  // Registers kept over the whole loop; over calls they are callee-saved.
  const size_t budget = calls ? 2 : 6;
  tcounter c;
  if (!analyse_counter(l, pre, f, c, false)) return;
  struct treduced {
    TRegister factor;
    textension ext;
    TRegister reg;
    taicpu* step;
  };
  std::vector<treduced> made;
  // Removed instructions, deleted when the walks over the loop's items end.
  std::unordered_set<taicpu*> gone;
  for (tai* p : f.items) {
    taicpu* mul = instr_of(p);
    if (!mul || mul->opcode != A_MUL || mul->ops != 3 || mul->condition != C_None || mul->oppostfix != PF_None)
      continue;
    if (!int_reg_op(*mul->oper[1]) || !int_reg_op(*mul->oper[2]) || getsubreg(mul->oper[0]->reg) != R_SUBQ)
      continue;
    for (int side = 1; side <= 2; ++side) {
      const TRegister factor = mul->oper[static_cast<size_t>(3 - side)]->reg;
      const TRegister e = mul->oper[static_cast<size_t>(side)]->reg;
      if (getsubreg(factor) != R_SUBQ || !invariant_input(l, f, factor)) continue;
      textension ext = textension::none;
      std::vector<taicpu*> chain;
      bool stepped = false;
      if (!product_source(f, c, mul, e, ext, chain) || !stays_exact(c, ext, stepped)) continue;
      TRegister s = REG_NONE;
      for (const treduced& r : made)
        if (key(r.factor) == key(factor) && r.ext == ext) s = r.reg;
      if (s == REG_NONE) {
        if (made.size() + 2 > budget) continue;
        taicpu* step = nullptr;
        s = make_product(l, pre, c, ext, factor, stepped, step);
        made.push_back(treduced{factor, ext, s, step});
      }
      // The product's readers read the stepped register, or a copy of it.
      tai* anchor = mul->next_tai();
      if (!read_as(f, c, mul, s)) {
        const TRegister product = mul->oper[0]->reg;
        anchor = fresh({product, s}, [&] { return taicpu::op_reg_reg(A_MOV, product, s); }, mul);
        rgint_.add_move_instruction(cast<taicpu>(anchor));
      }
      // The ranges that began or ended at the mul begin or end there.
      for_each_reg(mul, [&](TRegister r, bool) {
        if (!is_virtual(r)) return;
        tai* a = live_start_of(r);
        tai* b = live_end_of(r);
        if (a) set_live_range(r, a == mul ? anchor : a, b == mul ? anchor : b);
      });
      count(mul, -1);
      list_.remove(mul);
      gone.insert(mul);
      drop_unread(chain, gone);
      break;
    }
  }
  int room = static_cast<int>(budget - made.size());
  std::vector<TRegister> stepped_regs;
  for (const treduced& r : made) {
    stepped_regs.push_back(r.reg);
    room -= step_addresses(l, f, c, pre, r.reg, r.factor, r.step, room, gone, stepped_regs);
  }
  // Copies of a stepped register whose readers can read it go.
  for (tai* p : f.items) {
    taicpu* i = instr_of(p);
    if (!i || i->opcode != A_MOV || i->ops != 2 || !int_reg_op(*i->oper[0]) || !int_reg_op(*i->oper[1]) ||
        getsubreg(i->oper[0]->reg) != R_SUBQ || getsubreg(i->oper[1]->reg) != R_SUBQ ||
        gone.count(i))
      continue;
    const TRegister src = i->oper[1]->reg;
    if (std::none_of(stepped_regs.begin(), stepped_regs.end(), [&](TRegister r) { return key(r) == key(src); }))
      continue;
    if (read_as(f, c, i, src)) drop_instruction(i, gone);
  }
  for (taicpu* i : gone) delete i;
}

void tloophoister::run() {
  std::vector<tloop> loops;
  if (!scan_routine(loops)) return;
  // Few routines have more; a larger one keeps its code.
  if (loops.size() > 256) loops.resize(256);
  loops_ = loops;
  for (const tloop& l : loops) do_loop(l);
}

}  // namespace

void hoist_loop_invariants(TAsmList& list, bool calls_itself) {
  if (trgobj* rg = allocator_of(RT_INT)) tloophoister(list, *rg, allocator_of(RT_MM), calls_itself).run();
}

}  // namespace zrk
