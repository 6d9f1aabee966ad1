#include "optimize/aoptloop.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
#include "optimize/aoptobj.h"

namespace zrk {

namespace {

taicpu* instr_of(tai* p) { return p && p->kind == ait_instruction ? cast<taicpu>(p) : nullptr; }

bool is_int(TRegister r) { return getregtype(r) == RT_INT; }

// Every register an instruction names, with whether it writes it.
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

// Every register operand, for renaming.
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

// An integer instruction that writes its first operand only, from
// registers, constants and symbol addresses, and can neither fault nor
// touch the flags or memory: it may run where the loop would not.
bool movable(const taicpu* i) {
  if (i->condition != C_None || i->oppostfix != PF_None) return false;
  if (i->ops < 2 || i->oper[0]->typ != top_reg || !is_int(i->oper[0]->reg)) return false;
  switch (i->opcode) {
    case A_LDR: return got_load(i);
    case A_ADRP:
    case A_ADD:
    case A_SUB:
    case A_MOVZ:
    case A_MOVN:
    case A_MOVK:
    case A_MOV:
    case A_SXTW:
    case A_SXTH:
    case A_SXTB:
    case A_UXTH:
    case A_UXTB:
    case A_LSL:
    case A_LSR:
    case A_ASR:
    case A_UBFIZ:
    case A_UBFX:
    case A_SBFIZ:
    case A_SBFX:
    case A_AND:
    case A_ORR:
    case A_EOR:
    case A_MUL:
    case A_SMULL:
    case A_UMULL:
    case A_NEG:
    case A_MVN: break;
    default: return false;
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

bool is_branch(tai* p) {
  const taicpu* i = instr_of(p);
  if (!i) return false;
  switch (i->opcode) {
    case A_B:
    case A_CBZ:
    case A_CBNZ:
    case A_TBZ:
    case A_TBNZ:
    case A_BR:
    case A_RET: return true;
    default: return false;
  }
}

bool is_call(tai* p) {
  const taicpu* i = instr_of(p);
  return i && (i->opcode == A_BL || i->opcode == A_BLR);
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
  TSuperRegister reg;
  std::vector<taicpu*> code;
};

class tloophoister {
 public:
  tloophoister(TAsmList& list, trgobj& rg, bool calls_itself) : list_(list), rg_(rg), calls_itself_(calls_itself) {}
  void run();

 private:
  bool scan_routine(std::vector<tloop>& loops);
  void do_loop(const tloop& l);
  tai* entry_point(const tloop& l, const std::unordered_set<tai*>& region);
  bool hoist_group(const tloop& l, tai* pre, std::unordered_set<tai*>& region, std::vector<taicpu*>& group,
                   std::vector<thoisted>& done, bool fresh, std::unordered_set<uint32_t>& written,
                   std::unordered_set<tai*>& gone);
  bool can_move(const std::vector<taicpu*>& group, const std::unordered_set<tai*>& region,
                const std::unordered_set<uint32_t>& written, std::vector<TSuperRegister>& sources);
  void widen_sources(const tloop& l, taicpu* i, const std::vector<TSuperRegister>& sources);
  bool merge_group(const tloop& l, std::vector<taicpu*>& group, const thoisted& h,
                   const std::vector<TSuperRegister>& sources, std::unordered_set<tai*>& region,
                   std::unordered_set<tai*>& gone);
  bool same_value(const std::vector<taicpu*>& a, TSuperRegister ra, const std::vector<taicpu*>& b,
                  TSuperRegister rb) const;
  void count(taicpu* i, int64_t delta) {
    for_each_reg(i, [&](TRegister r, bool) {
      if (is_int(r)) total_[getsupreg(r)] += delta;
    });
  }

  TAsmList& list_;
  trgobj& rg_;
  bool calls_itself_;
  // Occurrences of each integer register in the routine's instructions.
  std::unordered_map<TSuperRegister, int64_t> total_;
  // Registers a marker names: they stay.
  std::unordered_set<TSuperRegister> marked_;
  // The jumps to each label.
  std::unordered_map<TAsmLabel*, std::vector<tai*>> jumps_;
  // Of the loop in hand: the first instruction moved out, and the
  // registers whose ranges now end at the back edge.
  tai* first_moved_ = nullptr;
  std::vector<TSuperRegister> widened_;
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
      if (!is_int(ra->reg)) continue;
      if (ra->ratype == ra_sync && !ra->is_set())
        ++total_[getsupreg(ra->reg)];
      else
        marked_.insert(getsupreg(ra->reg));
      continue;
    }
    if (TAsmLabel* l = label_of(p)) {
      labels[l] = pos;
      label_items[l] = p;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (i->opcode == A_BR || i->opcode == A_ADR) return false;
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

bool tloophoister::same_value(const std::vector<taicpu*>& a, TSuperRegister ra, const std::vector<taicpu*>& b,
                              TSuperRegister rb) const {
  if (a.size() != b.size()) return false;
  const auto map = [&](TRegister r) { return is_int(r) && getsupreg(r) == ra ? setsupreg(r, rb) : r; };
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
                            const std::unordered_set<uint32_t>& written, std::vector<TSuperRegister>& sources) {
  const TSuperRegister d = getsupreg(group.front()->oper[0]->reg);
  bool ok = true;
  for (size_t k = 0; k < group.size() && ok; ++k) {
    taicpu* i = group[k];
    if (!movable(i)) return false;
    int n = 0;
    for_each_reg(i, [&](TRegister r, bool w) {
      if (n++ == 0) {
        if (getsupreg(r) != d || (k == 0 && i->spilling_get_operation_type(0) == operand_readwrite)) ok = false;
        return;
      }
      const TSuperRegister s = getsupreg(r);
      if (w || (s == d && k == 0)) ok = false;
      if (s == d) return;
      if (written.count(key(r))) ok = false;
      if (!rg_.is_virtual_reg(s) && s != RS_SP && s != RS_FP && s != RS_XZR) ok = false;
      if (rg_.is_virtual_reg(s)) sources.push_back(s);
    });
  }
  if (!ok) return false;
  for (TSuperRegister s : sources) {
    tai* start = rg_.live_start_of(s);
    if (!start || region.count(start)) return false;
  }
  // Nothing between its instructions jumps, is jumped to or names the
  // register.
  for (tai* p = group.front(); p != group.back(); p = p->next_tai()) {
    if (label_of(p) || is_branch(p)) return false;
    taicpu* i = instr_of(p);
    if (!i || std::find(group.begin(), group.end(), i) != group.end()) continue;
    bool names = false;
    for_each_reg(i, [&](TRegister r, bool) { names |= is_int(r) && getsupreg(r) == d; });
    if (names) return false;
  }
  return true;
}

// The register read by a moved or dropped instruction that was its last
// reader lives to the back edge (trim_ranges shortens it again when the
// loop no longer names it).
void tloophoister::widen_sources(const tloop& l, taicpu* i, const std::vector<TSuperRegister>& sources) {
  for (TSuperRegister s : sources)
    if (rg_.live_end_of(s) == i) {
      rg_.set_live_range(s, rg_.live_start_of(s), l.back);
      widened_.push_back(s);
    }
}

// Drops group for h, an equal value moved before: every use of the
// group's register is in the loop, and becomes one of h's.
bool tloophoister::merge_group(const tloop& l, std::vector<taicpu*>& group, const thoisted& h,
                               const std::vector<TSuperRegister>& sources, std::unordered_set<tai*>& region,
                               std::unordered_set<tai*>& gone) {
  // A copy stays: the allocator keeps moves for coalescing.
  for (taicpu* i : group)
    if (i->opcode == A_MOV) return false;
  const TSuperRegister d = getsupreg(group.front()->oper[0]->reg);
  int64_t renamed = 0;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (p->kind == ait_regalloc) {
      auto* ra = cast<tai_regalloc>(p);
      if (ra->ratype == ra_sync && !ra->is_set() && is_int(ra->reg) && getsupreg(ra->reg) == d) {
        ra->reg = setsupreg(ra->reg, h.reg);
        ++renamed;
      }
    }
    taicpu* i = instr_of(p);
    if (i && std::find(group.begin(), group.end(), i) == group.end())
      for_each_reg_slot(i, [&](TRegister& r) {
        if (is_int(r) && getsupreg(r) == d) {
          r = setsupreg(r, h.reg);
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
  total_[h.reg] += renamed;
  total_[d] = 0;
  rg_.set_live_range(d, nullptr, nullptr);
  return true;
}

// Moves group in front of the loop, or drops it for an equal group moved
// before; fresh: a value equal to none moved before may move too.  False
// when it stays.
bool tloophoister::hoist_group(const tloop& l, tai* pre, std::unordered_set<tai*>& region,
                               std::vector<taicpu*>& group, std::vector<thoisted>& done, bool fresh,
                               std::unordered_set<uint32_t>& written, std::unordered_set<tai*>& gone) {
  const TRegister dreg = group.front()->oper[0]->reg;
  const TSuperRegister d = getsupreg(dreg);
  std::vector<TSuperRegister> sources;
  if (!can_move(group, region, written, sources)) return false;
  for (const thoisted& h : done) {
    if (!same_value(group, d, h.code, h.reg)) continue;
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
  rg_.set_live_range(d, group.front(), l.back);
  written.erase(key(dreg));
  done.push_back(thoisted{d, group});
  return true;
}

void tloophoister::do_loop(const tloop& l) {
  std::unordered_set<tai*> region;
  std::vector<tai*> code;
  std::unordered_map<TSuperRegister, int64_t> uses;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (!p) return;
    region.insert(p);
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (ra->ratype == ra_sync && !ra->is_set() && is_int(ra->reg)) ++uses[getsupreg(ra->reg)];
    }
    if (p->kind == ait_instruction) code.push_back(p);
    if (p == l.back) break;
  }
  tai* pre = entry_point(l, region);
  if (!pre) return;
  std::unordered_set<uint32_t> written;
  std::unordered_map<TSuperRegister, std::vector<taicpu*>> defs;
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
      if (!is_int(r)) return;
      ++uses[getsupreg(r)];
      if (w && rg_.is_virtual_reg(getsupreg(r))) {
        auto& v = defs[getsupreg(r)];
        if (v.empty() || v.back() != i) v.push_back(i);
      }
    });
  }
  // Values kept over a call take callee-saved registers, which an outer
  // loop with calls needs for its own values: it keeps what it has.
  if (calls && nests) return;
  const size_t budget = calls ? 4 : 8;
  std::vector<thoisted> done;
  std::unordered_set<TSuperRegister> decided;
  std::unordered_set<tai*> gone;
  for (size_t k = 0; k < code.size(); ++k) {
    if (gone.count(code[k])) continue;
    taicpu* i = instr_of(code[k]);
    if (!movable(i)) continue;
    const TSuperRegister d = getsupreg(i->oper[0]->reg);
    if (!rg_.is_virtual_reg(d) || !decided.insert(d).second) continue;
    if (marked_.count(d) || total_[d] != uses[d]) continue;
    std::vector<taicpu*> group = defs[d];
    if (group.empty() || group.front() != i) continue;
    const bool fresh = done.size() < budget && !(calls && calls_itself_ && group.size() < 2);
    hoist_group(l, pre, region, group, done, fresh, written, gone);
  }
  trim_ranges(l, pre, done);
}

// A register moved out, or read by what moved, that the loop no longer
// names ends at its last reader in front of the loop.
void tloophoister::trim_ranges(const tloop& l, tai* pre, const std::vector<thoisted>& done) {
  if (!first_moved_) return;
  std::unordered_set<TSuperRegister> named;
  for (tai* p = l.head;; p = p->next_tai()) {
    if (taicpu* i = instr_of(p))
      for_each_reg(i, [&](TRegister r, bool) {
        if (is_int(r)) named.insert(getsupreg(r));
      });
    else if (p->kind == ait_regalloc && is_int(cast<tai_regalloc>(p)->reg))
      named.insert(getsupreg(cast<tai_regalloc>(p)->reg));
    if (p == l.back) break;
  }
  std::vector<TSuperRegister> regs = widened_;
  for (const thoisted& h : done) regs.push_back(h.reg);
  for (TSuperRegister v : regs) {
    if (named.count(v) || rg_.live_end_of(v) != l.back) continue;
    tai* last = nullptr;
    for (tai* p = first_moved_; p && p != pre; p = p->next_tai())
      if (taicpu* i = instr_of(p))
        for_each_reg(i, [&](TRegister r, bool) {
          if (is_int(r) && getsupreg(r) == v) last = p;
        });
    if (last) rg_.set_live_range(v, rg_.live_start_of(v), last);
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
  trgobj* rg = static_cast<size_t>(RT_INT) < cg->allocators.size() ? cg->allocators[RT_INT].get() : nullptr;
  if (!rg) return;
  tloophoister(list, *rg, calls_itself).run();
}

}  // namespace zrk
