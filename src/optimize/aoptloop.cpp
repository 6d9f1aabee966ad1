#include "optimize/aoptloop.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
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

struct tloop {
  tai* head;  // the label the back edge jumps to
  tai* back;  // the back edge
  size_t length;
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
  void trim_ranges(const tloop& l, tai* pre, const std::vector<thoisted>& done);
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
  for (auto& [l, b] : lastback) loops.push_back(tloop{label_items[l], b.first, b.second});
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
    if (!movable(i)) return false;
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
    if (!movable(i)) continue;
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
  trim_ranges(l, pre, done);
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

void tloophoister::run() {
  std::vector<tloop> loops;
  if (!scan_routine(loops)) return;
  // Few routines have more; a larger one keeps its code.
  if (loops.size() > 256) loops.resize(256);
  for (const tloop& l : loops) do_loop(l);
}

}  // namespace

void hoist_loop_invariants(TAsmList& list, bool calls_itself) {
  if (!cg) return;
  const auto slot = [](tregistertype t) {
    return static_cast<size_t>(t) < cg->allocators.size() ? cg->allocators[t].get() : nullptr;
  };
  trgobj* rg = slot(RT_INT);
  if (!rg) return;
  tloophoister(list, *rg, slot(RT_MM), calls_itself).run();
}

}  // namespace zrk
