#include "optimize/aoptcopies.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/rgobj.h"
#include "optimize/aoptutils.h"

namespace zrk {

namespace {

// How far back from a copy its source's definition is looked for: in
// instructions, and in items of any kind.
constexpr int search_limit = 16;
constexpr int item_limit = 64;

bool is_int(TRegister r) { return getregtype(r) == RT_INT; }

bool names(taicpu* i, TSuperRegister s) {
  bool found = false;
  for_each_reg(i, [&](TRegister r, bool) { found |= is_int(r) && getsupreg(r) == s; });
  return found;
}

// An instruction that may stand between the definition and the copy: it
// computes on registers only (no memory, no jump or call, no fault).
bool plain(const taicpu* i) {
  if (i->condition != C_None || i->oppostfix != PF_None) return false;
  if (!is_pure_integer_op(i->opcode) && i->opcode != A_MOVK) return false;
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ != top_reg && o.typ != top_const && o.typ != top_shifterop) return false;
  }
  return true;
}

// An instruction that writes its first operand, a register, and nothing
// else.
bool writes_first_only(const taicpu* i) {
  if (i->ops < 1 || i->oper[0]->typ != top_reg || i->spilling_get_operation_type(0) != operand_write) return false;
  for (int n = 1; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ == top_reg && i->spilling_get_operation_type(n) != operand_read) return false;
    if (o.typ == top_ref && (o.ref->index_mode == AM_PREINDEXED || o.ref->index_mode == AM_POSTINDEXED)) return false;
  }
  return true;
}

class tcopyforwarder {
 public:
  tcopyforwarder(TAsmList& list, trgobj& rg) : list_(list), rg_(rg) {}
  void run();

 private:
  bool scan();
  bool candidate(const taicpu* c) const;
  bool forward(taicpu* c);
  bool free_register(TSuperRegister s) const { return rg_.is_virtual_reg(s) && !markers_.count(s); }

  TAsmList& list_;
  trgobj& rg_;
  // Definitions and uses of each register, by number.
  std::vector<int64_t> defs_, uses_;
  int64_t& defs(TSuperRegister s) { return at(defs_, s); }
  int64_t& uses(TSuperRegister s) { return at(uses_, s); }
  static int64_t& at(std::vector<int64_t>& v, TSuperRegister s) {
    if (s >= v.size()) v.resize(static_cast<size_t>(s) + 1);
    return v[s];
  }
  // The allocation markers of each register that has them: such a
  // register lives where they say, not by its first and last use.
  std::unordered_map<TSuperRegister, std::vector<tai*>> markers_;
  std::vector<tai*> gone_;
};

bool tcopyforwarder::scan() {
  for (tai* p = first_tai(list_); p; p = p->next_tai()) {
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg)) markers_[getsupreg(ra->reg)].push_back(p);
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (i->opcode == A_BR || i->opcode == A_ADR) return false;
    for_each_reg(i, [&](TRegister r, bool w) {
      if (!is_int(r)) return;
      ++uses(getsupreg(r));
      if (w) ++defs(getsupreg(r));
    });
  }
  return true;
}

// `mov v, t` of two virtual registers of one width, t defined once and
// read here only, v living by its uses (t may have markers: it goes with
// them).
bool tcopyforwarder::candidate(const taicpu* c) const {
  if (c->opcode != A_MOV || c->ops != 2 || c->condition != C_None || c->oppostfix != PF_None) return false;
  if (c->oper[0]->typ != top_reg || c->oper[1]->typ != top_reg) return false;
  const TRegister v = c->oper[0]->reg, t = c->oper[1]->reg;
  if (!is_int(v) || !is_int(t) || getsubreg(v) != getsubreg(t) || getsupreg(v) == getsupreg(t)) return false;
  if (!free_register(getsupreg(v)) || !rg_.is_virtual_reg(getsupreg(t))) return false;
  const TSuperRegister s = getsupreg(t);
  return s < defs_.size() && defs_[s] == 1 && uses_[s] == 2;
}

bool tcopyforwarder::forward(taicpu* c) {
  const TSuperRegister v = getsupreg(c->oper[0]->reg);
  const TRegister tr = c->oper[1]->reg;
  const TSuperRegister t = getsupreg(tr);
  taicpu* def = nullptr;
  int steps = 0, items = 0;
  for (tai* p = c->previous_tai(); p && steps < search_limit && items < item_limit; p = p->previous_tai(), ++items) {
    if (p->kind == ait_label) return false;
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg) && (getsupreg(ra->reg) == v || getsupreg(ra->reg) == t)) return false;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) continue;
    ++steps;
    if (i->ops >= 1 && i->oper[0]->typ == top_reg && is_int(i->oper[0]->reg) && getsupreg(i->oper[0]->reg) == t) {
      def = i;
      break;
    }
    if (!plain(i) || names(i, v)) return false;
  }
  if (!def || def->condition != C_None || !writes_first_only(def)) return false;
  if (getsubreg(def->oper[0]->reg) != getsubreg(tr)) return false;
  for (int n = 1; n < def->ops; ++n) {
    const toper& o = *def->oper[static_cast<size_t>(n)];
    if ((o.typ == top_reg && is_int(o.reg) && getsupreg(o.reg) == t) ||
        (o.typ == top_ref && ((o.ref->base != REG_NONE && getsupreg(o.ref->base) == t) ||
                              (o.ref->index != REG_NONE && getsupreg(o.ref->index) == t))))
      return false;
  }
  // The definition writes v; v's range now starts there at the latest.
  // When the copy was its last item, it ends at the instruction before
  // the copy: the range may reach round a loop, to the copy's place.
  def->oper[0]->reg = setsupreg(def->oper[0]->reg, v);
  tai* start = rg_.live_start_of(v);
  tai* end = rg_.live_end_of(v);
  // Nothing between names v: a range starting after def starts at the copy.
  if (!start || start == c) start = def;
  if (!end || end == c) {
    end = c->previous_tai();
    while (!instr_of(end)) end = end->previous_tai();
  }
  rg_.set_live_range(v, start, end);
  rg_.set_live_range(t, nullptr, nullptr);
  uses(t) = 0;
  defs(t) = 0;
  // The markers go once the walk is over: the next item may be one.
  if (auto m = markers_.find(t); m != markers_.end()) {
    gone_.insert(gone_.end(), m->second.begin(), m->second.end());
    markers_.erase(m);
  }
  list_.remove(c);
  delete c;
  return true;
}

void tcopyforwarder::run() {
  if (!scan()) return;
  for (tai* p = first_tai(list_); p;) {
    tai* next = p->next_tai();
    taicpu* i = instr_of(p);
    if (i && candidate(i)) forward(i);
    p = next;
  }
  for (tai* p : gone_) {
    list_.remove(p);
    delete p;
  }
}

// Definitions of virtual registers that nothing reads (left by the passes
// before: copies and extensions of a counter whose products are stepped
// now), and then what only they read.
class tunreaddropper {
 public:
  tunreaddropper(TAsmList& list, trgobj& rg) : list_(list), rg_(rg) {}
  void run();

 private:
  struct tregfacts {
    int32_t reads = 0;
    int32_t defs = 0;
    bool marked = false;    // named by markers that say where it lives
    bool syncs = false;     // named by synchronisation markers
    bool gone = false;      // no instruction names it any more
    taicpu* def = nullptr;  // its definition, while it has one
  };
  tregfacts& facts(TSuperRegister s) {
    if (s >= regs_.size()) regs_.resize(static_cast<size_t>(s) + 1);
    return regs_[s];
  }
  // An instruction that only computes its first operand from registers and
  // constants: it can go when nothing reads that.
  static bool droppable(const taicpu* i) {
    if (!plain(i) || i->opcode == A_MOVK || !writes_first_only(i)) return false;
    for (int n = 0; n < i->ops; ++n)
      if (i->oper[static_cast<size_t>(n)]->typ == top_reg && !is_int(i->oper[static_cast<size_t>(n)]->reg))
        return false;
    return true;
  }
  template <class F>
  static void for_each_read(taicpu* i, F&& f) {
    for (int n = 0; n < i->ops; ++n) {
      const toper& o = *i->oper[static_cast<size_t>(n)];
      if (o.typ == top_reg && i->spilling_get_operation_type(n) != operand_write) f(o.reg);
      if (o.typ == top_ref) {
        if (o.ref->base != REG_NONE) f(o.ref->base);
        if (o.ref->index != REG_NONE) f(o.ref->index);
      }
    }
  }
  void fix_range(TSuperRegister s);

  TAsmList& list_;
  trgobj& rg_;
  std::vector<tregfacts> regs_;
  std::unordered_set<tai*> dead_;
};

// A register still named whose range starts or ends at an instruction that
// went: it starts at the instruction before and ends at the one after (a
// range may only grow, so that one that reaches round a loop still does).
void tunreaddropper::fix_range(TSuperRegister s) {
  tai* start = rg_.live_start_of(s);
  tai* end = rg_.live_end_of(s);
  const auto gone = [&](tai* p) { return p && dead_.count(p) != 0; };
  if (!gone(start) && !gone(end)) return;
  if (gone(start)) {
    tai* p = start->previous_tai();
    while (p && (p->kind != ait_instruction || gone(p))) p = p->previous_tai();
    start = p ? p : first_tai(list_);
  }
  if (gone(end)) {
    tai* p = end->next_tai();
    while (p && (p->kind != ait_instruction || gone(p))) p = p->next_tai();
    end = p ? p : last_tai(list_);
  }
  rg_.set_live_range(s, start, end);
}

void tunreaddropper::run() {
  for (tai* p = first_tai(list_); p; p = p->next_tai()) {
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (!is_int(ra->reg)) continue;
      // A synchronisation marker keeps a register live there; others
      // say where it lives.
      if (ra->ratype == ra_sync && !ra->is_set())
        facts(getsupreg(ra->reg)).syncs = true;
      else
        facts(getsupreg(ra->reg)).marked = true;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (i->opcode == A_BR || i->opcode == A_ADR) return;
    for_each_read(i, [&](TRegister r) {
      if (is_int(r)) ++facts(getsupreg(r)).reads;
    });
    if (i->ops >= 1 && i->oper[0]->typ == top_reg && is_int(i->oper[0]->reg) &&
        i->spilling_get_operation_type(0) != operand_read) {
      tregfacts& f = facts(getsupreg(i->oper[0]->reg));
      ++f.defs;
      f.def = i;
    }
  }
  // Definitions of registers that nothing reads, then of those that only
  // the dropped ones read.  A register defined once is reached through its
  // definition; the others by a walk of the list (few have them).
  std::vector<TSuperRegister> work;
  std::vector<TSuperRegister> touched;
  bool syncs = false;
  bool walk = false;
  const auto unread = [&](TSuperRegister s) {
    const tregfacts& f = regs_[s];
    if (f.defs == 1 && f.def)
      work.push_back(s);
    else if (f.defs > 0)
      walk = true;
  };
  const auto kill = [&](taicpu* d) {
    const TSuperRegister s = getsupreg(d->oper[0]->reg);
    tregfacts& f = facts(s);
    dead_.insert(d);
    if (f.def == d) f.def = nullptr;
    if (--f.defs == 0) {
      f.gone = true;
      syncs |= f.syncs;
      rg_.set_live_range(s, nullptr, nullptr);
    } else {
      touched.push_back(s);
    }
    for_each_read(d, [&](TRegister r) {
      if (!is_int(r)) return;
      touched.push_back(getsupreg(r));
      if (--facts(getsupreg(r)).reads == 0) unread(getsupreg(r));
    });
  };
  const auto may_go = [&](TSuperRegister s) {
    const tregfacts& f = regs_[s];
    return f.reads == 0 && !f.marked && !f.gone && rg_.is_virtual_reg(s);
  };
  for (TSuperRegister s = 0; s < regs_.size(); ++s)
    if (regs_[s].reads == 0) unread(s);
  for (int rounds = 0; rounds < 8 && (!work.empty() || walk); ++rounds) {
    while (!work.empty()) {
      const TSuperRegister s = work.back();
      work.pop_back();
      tregfacts& f = facts(s);
      if (may_go(s) && f.defs == 1 && f.def && droppable(f.def)) kill(f.def);
    }
    if (!walk) break;
    walk = false;
    for (tai* p = first_tai(list_); p; p = p->next_tai()) {
      taicpu* i = instr_of(p);
      if (i && droppable(i) && !dead_.count(i) && may_go(getsupreg(i->oper[0]->reg))) kill(i);
    }
  }
  if (dead_.empty()) return;
  for (TSuperRegister s : touched)
    if (!facts(s).gone) fix_range(s);
  // The synchronisation markers of registers that went.
  if (syncs)
    for (tai* p = first_tai(list_); p; p = p->next_tai())
      if (p->kind == ait_regalloc) {
        const auto* ra = cast<tai_regalloc>(p);
        if (ra->ratype == ra_sync && !ra->is_set() && is_int(ra->reg) && facts(getsupreg(ra->reg)).gone)
          dead_.insert(p);
      }
  for (tai* d : dead_) {
    list_.remove(d);
    delete d;
  }
}

}  // namespace

void forward_copies(TAsmList& list) {
  if (trgobj* rg = allocator_of(RT_INT)) {
    tcopyforwarder(list, *rg).run();
    tunreaddropper(list, *rg).run();
  }
}

}  // namespace zrk
