#include "optimize/aoptvalues.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/rgobj.h"
#include "core/verbose.h"
#include "optimize/aoptobj.h"
#include "optimize/aoptutils.h"

namespace zrk {

namespace {

bool is_int(TRegister r) { return getregtype(r) == RT_INT; }

// The most operands of an instruction whose value is followed.
constexpr size_t max_key_operands = 4;

// An instruction whose result depends on its register and constant
// operands alone, written to its first operand, and which neither faults
// nor touches the flags or memory.
bool pure(const taicpu* i) {
  if (i->condition != C_None || i->oppostfix != PF_None) return false;
  if (i->ops < 2 || static_cast<size_t>(i->ops) > max_key_operands || i->oper[0]->typ != top_reg ||
      !is_int(i->oper[0]->reg))
    return false;
  // The widening multiplications too: they read words and write the
  // whole register.
  if (!is_pure_integer_op(i->opcode) && i->opcode != A_SMULL && i->opcode != A_UMULL) return false;
  for (int n = 1; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ == top_reg) {
      if (!is_int(o.reg)) return false;
    } else if (o.typ != top_const && o.typ != top_shifterop) {
      return false;
    }
  }
  return true;
}

// The page of a symbol's address (the base of the loads dropped here).
bool page_of(const taicpu* i) {
  return i->opcode == A_ADRP && i->ops == 2 && i->oper[0]->typ == top_reg && is_int(i->oper[0]->reg);
}

// The item before p that is neither a comment nor a marker.
tai* item_before(tai* p) {
  tai* before = p->previous_tai();
  while (before &&
         (before->kind == ait_comment || before->kind == ait_regalloc || before->kind == ait_tempalloc))
    before = before->previous_tai();
  return before;
}

// A copy of a whole integer register.
bool whole_copy(const taicpu* i) {
  return i->opcode == A_MOV && i->ops == 2 && i->oper[1]->typ == top_reg && getsubreg(i->oper[0]->reg) == R_SUBQ &&
         getsubreg(i->oper[1]->reg) == R_SUBQ;
}

// Worth a longer range: not a copy (the allocator joins those) nor a
// constant of one instruction.
bool worth_sharing(const taicpu* i) {
  switch (i->opcode) {
    case A_MOV:
    case A_MOVZ:
    case A_MOVN: return false;
    default: return true;
  }
}

// An operation on value numbers: opcode, operand count, then per operand
// its type and what it holds (subregister and value number, constant,
// shift); unused places are zero.
using tvaluekey = std::array<int64_t, 2 + 3 * max_key_operands>;

struct tvalue {
  int64_t number;
  TSuperRegister holder;  // a register defined once, in this run; 0: none
  uint32_t holder_epoch;  // the holder is valid while no call came since
  tai* reach;             // the last back edge of the loops entered since
};

// A label that a loop's back edges jump to: the registers the loop writes,
// its last back edge, whether it calls.
struct tloophead {
  tai* last_jump = nullptr;
  bool calls = false;
  std::vector<TSuperRegister> written;
};

// A place whose value a register holds: loaded from there, or stored
// there whole.  form: the load that reads that value (extension and
// view of the register).
struct tplacevalue {
  tplace place;
  int64_t form;
  TSuperRegister holder;
  size_t at;  // where the value was loaded or stored
  // The registers of a based place, 0 none.
  TSuperRegister base_reg = 0, index_reg = 0;
};

// What the pass keeps of each register.  The fields of the run in hand are
// valid while their stamp is the run's, so that a new run costs nothing.
struct tregvalues {
  int64_t defs = 0, uses = 0;
  bool marked = false;
  int64_t number = 0;
  uint32_t number_stamp = 0;
  int64_t run_defs = 0;
  uint32_t run_defs_stamp = 0;
  tvalue* held = nullptr;  // the value it holds, while held_stamp is the run's
  uint32_t held_stamp = 0;
};

class tvaluesharer {
 public:
  tvaluesharer(TAsmList& list, trgobj& rg) : list_(list), rg_(rg) {}
  void run();

 private:
  bool scan();
  void share_values();
  void find_loops();
  void enter_loop(const tloophead& h);
  void reset() {
    ++stamp_;
    ++run_stamp_;
    values_.clear();
    places_.clear();
  }
  tregvalues& reg(TSuperRegister s) {
    if (s >= regs_.size()) regs_.resize(static_cast<size_t>(s) + 1);
    return regs_[s];
  }
  // The place of an item in the list as scanned, kept in the item's
  // optimiser field for the pass (it is unused before allocation, and
  // emptied again after the pass).
  static size_t pos(const tai* p) {
    const auto at = reinterpret_cast<uintptr_t>(p->optinfo);
    return at == 0 ? SIZE_MAX : static_cast<size_t>(at - 1);
  }
  static void set_pos(tai* p, size_t at) { p->optinfo = reinterpret_cast<void*>(static_cast<uintptr_t>(at + 1)); }
  void set_number(TSuperRegister s, int64_t n) {
    tregvalues& r = reg(s);
    r.number = n;
    r.number_stamp = stamp_;
  }
  int64_t number_of(TSuperRegister s) {
    tregvalues& r = reg(s);
    if (r.number_stamp != stamp_) set_number(s, next_++);
    return r.number;
  }
  int64_t run_defs(TSuperRegister s) {
    tregvalues& r = reg(s);
    return r.run_defs_stamp == run_stamp_ ? r.run_defs : 0;
  }
  void add_run_defs(TSuperRegister s, int64_t delta) {
    tregvalues& r = reg(s);
    if (r.run_defs_stamp != run_stamp_) {
      r.run_defs = 0;
      r.run_defs_stamp = run_stamp_;
    }
    r.run_defs += delta;
  }
  bool holder_valid(const tvalue& v) const { return v.holder && v.holder_epoch == call_epoch_; }
  void set_holder(tvalue& v, TSuperRegister holder) {
    v.holder = holder;
    v.holder_epoch = call_epoch_;
    v.reach = nullptr;
    if (holder) {
      reg(holder).held = &v;
      reg(holder).held_stamp = stamp_;
    }
  }
  // A register of the routine's own code whose definitions have all been
  // seen, in this run.
  bool eligible(TSuperRegister s) {
    if (!rg_.is_virtual_reg(s) || reg(s).marked) return false;
    const int64_t all = reg(s).defs;
    return all > 0 && all == run_defs(s) && in_run(rg_.live_start_of(s));
  }
  // An item of the run in hand, which is the code from run_start_ to the
  // item in hand.
  bool in_run(tai* p) const {
    if (!p) return false;
    const size_t at = pos(p);
    return at != SIZE_MAX && at >= run_start_ && at <= current_;
  }
  tvaluekey key_of(taicpu* i);
  TSuperRegister defined_whole(TSuperRegister s, tsubregister view, tai* from);
  bool memory(taicpu* i);
  void copy_from(taicpu* i, TSuperRegister holder);
  void enter_jumped_label(TAsmLabel* l, tai* item);
  bool share(taicpu* i, TSuperRegister holder, tai* reach);
  bool can_drop(taicpu* i);
  void keep_live_to(TRegister r, tai* i);
  void drop(taicpu* i);
  void count(taicpu* i, int64_t delta) {
    const bool here = in_run(i);
    for_each_reg(i, [&](TRegister r, bool w) {
      if (!is_int(r)) return;
      reg(getsupreg(r)).uses += delta;
      if (w) {
        reg(getsupreg(r)).defs += delta;
        if (here) add_run_defs(getsupreg(r), delta);
      }
    });
  }

  TAsmList& list_;
  trgobj& rg_;
  std::vector<tregvalues> regs_;
  std::unordered_map<tai*, tloophead> heads_;
  // Labels that one jump before them reaches, and nothing else names; the
  // places known at those jumps.
  std::unordered_set<TAsmLabel*> one_jump_;
  std::unordered_map<TAsmLabel*, std::vector<tplacevalue>> jump_places_;
  bool has_data_ = false;
  // The run in hand: its stamps, its first item and the item in hand, the
  // values computed in it (kept into loops entered at the top).
  uint32_t stamp_ = 0, run_stamp_ = 0, call_epoch_ = 1;
  size_t run_start_ = 0, current_ = 0;
  std::map<tvaluekey, tvalue> values_;
  // The places whose values registers of the run hold, oldest first.
  std::vector<tplacevalue> places_;
  int64_t next_ = 1;
};

bool tvaluesharer::scan() {
  size_t at = 0;
  for (tai* p = first_tai(list_); p; p = p->next_tai()) {
    set_pos(p, at++);
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg)) reg(getsupreg(ra->reg)).marked = true;
      continue;
    }
    if (p->kind == ait_const) has_data_ = true;
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (i->opcode == A_BR || i->opcode == A_ADR) return false;
    for_each_reg(i, [&](TRegister r, bool w) {
      if (!is_int(r)) return;
      ++reg(getsupreg(r)).uses;
      if (w) ++reg(getsupreg(r)).defs;
    });
  }
  return true;
}

tvaluekey tvaluesharer::key_of(taicpu* i) {
  tvaluekey k{};
  k[0] = static_cast<int64_t>(i->opcode);
  k[1] = i->ops;
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    int64_t* at = &k[2 + 3 * static_cast<size_t>(n)];
    at[0] = o.typ;
    switch (o.typ) {
      case top_reg:
        at[1] = getsubreg(o.reg);
        if (n > 0) at[2] = number_of(getsupreg(o.reg));
        break;
      case top_const: at[1] = o.val; break;
      case top_shifterop:
        at[1] = o.shifterop->shiftmode;
        at[2] = o.shifterop->shiftimm;
        break;
      default: break;
    }
  }
  return k;
}

// The loops entered at a label from the code above it only: every jump to
// the label comes after it, and into the labels between it and its last
// jump only that code or the item before the label jumps.  The values of
// the code above hold in such a loop for the registers it does not write.
void tvaluesharer::find_loops() {
  if (has_data_) return;
  std::unordered_map<TAsmLabel*, tai*> items;
  std::unordered_map<TAsmLabel*, std::vector<tai*>> jumps;
  std::unordered_set<TAsmLabel*> named;
  for (tai* p = first_tai(list_); p; p = p->next_tai()) {
    if (p->kind == ait_label) items[cast<tai_label>(p)->labsym] = p;
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (TAOptObj::isjumptolabel(p)) {
      jumps[TAOptObj::jumptarget(p)].push_back(p);
      continue;
    }
    for (int n = 0; n < i->ops; ++n) {
      const toper& o = *i->oper[static_cast<size_t>(n)];
      if (o.typ == top_ref && o.ref->symbol && o.ref->symbol->symtype == AT_LABEL)
        named.insert(static_cast<TAsmLabel*>(o.ref->symbol));
    }
  }
  for (auto& [label, item] : items) {
    auto js = jumps.find(label);
    if (js == jumps.end() || named.count(label)) continue;
    const size_t at = pos(item);
    if (js->second.size() == 1 && pos(js->second.front()) < at) one_jump_.insert(label);
    tai* last = nullptr;
    bool ok = true;
    for (tai* j : js->second) {
      if (pos(j) < at) ok = false;
      if (!last || pos(j) > pos(last)) last = j;
    }
    if (!ok) continue;
    tai* const before = item_before(item);
    tloophead h;
    h.last_jump = last;
    std::unordered_set<TSuperRegister> written;
    for (tai* p = item->next_tai(); ok; p = p->next_tai()) {
      if (p->kind == ait_label) {
        auto* m = cast<tai_label>(p)->labsym;
        if (named.count(m)) ok = false;
        auto mj = jumps.find(m);
        if (mj != jumps.end())
          for (tai* j : mj->second)
            if (j != before && (pos(j) < at || pos(j) > pos(last))) ok = false;
      } else if (p->kind == ait_regalloc) {
        const auto* ra = cast<tai_regalloc>(p);
        if (is_int(ra->reg)) written.insert(getsupreg(ra->reg));
      } else if (taicpu* i = instr_of(p)) {
        if (i->opcode == A_BL || i->opcode == A_BLR) h.calls = true;
        for_each_reg(i, [&](TRegister r, bool w) {
          if (w && is_int(r)) written.insert(getsupreg(r));
        });
      }
      if (p == last) break;
    }
    if (!ok) continue;
    h.written.assign(written.begin(), written.end());
    heads_[item] = std::move(h);
  }
}

// At the head of a loop: what the loop writes has a new value; a value
// kept into a loop with calls would take a callee-saved register.
void tvaluesharer::enter_loop(const tloophead& h) {
  for (TSuperRegister s : h.written) reg(s).number_stamp = 0;
  if (h.calls) ++call_epoch_;
  const size_t last = pos(h.last_jump);
  for (auto& v : values_)
    if (!v.second.reach || pos(v.second.reach) < last) v.second.reach = h.last_jump;
  ++run_stamp_;
  run_start_ = current_;
  // The loop may store anywhere.
  places_.clear();
}

// No fixed register is read last by i (its range says where its value
// must stay).
bool tvaluesharer::can_drop(taicpu* i) {
  bool ok = true;
  int n = 0;
  for_each_reg(i, [&](TRegister r, bool) {
    if (n++ > 0 && is_int(r) && !rg_.is_virtual_reg(getsupreg(r)) && rg_.live_end_of(getsupreg(r)) == i)
      ok = false;
  });
  return ok;
}

// r's range ends at a synchronisation marker put before i, which stays
// when i goes or no longer names r.
void tvaluesharer::keep_live_to(TRegister r, tai* i) {
  tai_regalloc* keep = tai_regalloc::sync(r);
  list_.insertbefore(keep, i);
  set_pos(keep, pos(i));
  rg_.set_live_range(getsupreg(r), rg_.live_start_of(getsupreg(r)), keep);
}

// An instruction out of the code.  A register it was the last reader of
// ends at its previous reader in the run, and a definition no longer read
// goes too; one that lives from before the run (its range may reach round
// a loop) is kept live to i's place by a synchronisation marker instead.
void tvaluesharer::drop(taicpu* i) {
  // The registers whose ranges end here.
  std::vector<TRegister> ending;
  for_each_reg(i, [&](TRegister r, bool) {
    const TSuperRegister s = getsupreg(r);
    if (is_int(r) && rg_.live_end_of(s) == i &&
        std::none_of(ending.begin(), ending.end(), [&](TRegister e) { return getsupreg(e) == s; }))
      ending.push_back(r);
  });
  count(i, -1);
  // The item after i stays: what goes below lies before i.
  tai* const after = i->next_tai();
  for (TRegister e : ending) {
    const TSuperRegister s = getsupreg(e);
    tai* const start = rg_.live_start_of(s);
    if (start && reg(s).uses != 0 && !in_run(start) && rg_.is_virtual_reg(s)) keep_live_to(e, i);
  }
  list_.remove(i);
  delete i;
  for (TRegister e : ending) {
    const TSuperRegister s = getsupreg(e);
    tregvalues& r = reg(s);
    if (r.held && r.held_stamp == stamp_ && r.held->holder == s) r.held->holder = 0;
    if (r.uses == 0) {
      rg_.set_live_range(s, nullptr, nullptr);
      continue;
    }
    tai* const start = rg_.live_start_of(s);
    if (!start || !in_run(start)) continue;
    // Its last reader before i, searched back from i.
    tai* last = nullptr;
    tai* const before = after ? after->previous_tai() : last_tai(list_);
    for (tai* p = before; p && !last; p = p == start ? nullptr : p->previous_tai())
      if (taicpu* j = instr_of(p)) {
        bool names = false;
        for_each_reg(j, [&](TRegister x, bool) { names |= is_int(x) && getsupreg(x) == s; });
        if (names) last = p;
      }
    if (!last) internalerror(2026123101);
    auto* def = instr_of(last);
    rg_.set_live_range(s, start, last);
    // Only its definition is left.
    if (def && last == start && r.uses == 1 && r.defs == 1 && eligible(s) && (pure(def) || page_of(def)) &&
        getsupreg(def->oper[0]->reg) == s && can_drop(def))
      drop(def);
  }
}

// i's register is read as holder's from here to its end; i goes.
bool tvaluesharer::share(taicpu* i, TSuperRegister holder, tai* reach) {
  const TSuperRegister d = getsupreg(i->oper[0]->reg);
  if (!eligible(d) || d == holder) return false;
  tai* end = rg_.live_end_of(d);
  if (!end || end == i || !in_run(rg_.live_start_of(d))) return false;
  // The register lives in this run only, after i.
  for (tai* p = i->next_tai();; p = p->next_tai()) {
    if (!p || p->kind == ait_label) return false;
    if (p == end) break;
  }
  if (!can_drop(i)) return false;
  for (tai* p = i->next_tai();; p = p->next_tai()) {
    if (taicpu* j = instr_of(p))
      for_each_reg_slot(j, [&](TRegister& r) {
        if (is_int(r) && getsupreg(r) == d) {
          r = setsupreg(r, holder);
          --reg(d).uses;
          ++reg(holder).uses;
        }
      });
    if (p == end) break;
  }
  // The holder lives on to the end of the loops it was made in front of.
  if (reach && pos(reach) > pos(end)) end = reach;
  tai* hend = rg_.live_end_of(holder);
  if (!hend || pos(hend) < pos(end)) rg_.set_live_range(holder, rg_.live_start_of(holder), end);
  rg_.set_live_range(d, rg_.live_start_of(d), i);
  drop(i);
  return true;
}

// s when its last definition before from (all of them in this run and
// passed) writes it whole through view (a word written zero-extends), and
// lies at most a few instructions back; else 0.
TSuperRegister tvaluesharer::defined_whole(TSuperRegister s, tsubregister view, tai* from) {
  if (!eligible(s)) return 0;
  constexpr int lookback = 16;
  int steps = 0;
  for (tai* p = from->previous_tai(); p && steps < lookback && p->kind != ait_label; p = p->previous_tai()) {
    taicpu* def = instr_of(p);
    if (!def) continue;
    ++steps;
    bool writes = false;
    for_each_reg(def, [&](TRegister x, bool w) { writes |= w && is_int(x) && getsupreg(x) == s; });
    if (!writes) continue;
    const bool whole = def->ops >= 1 && def->oper[0]->typ == top_reg && getsupreg(def->oper[0]->reg) == s &&
                       getsubreg(def->oper[0]->reg) == view &&
                       def->spilling_get_operation_type(0) != operand_read && def->condition == C_None &&
                       !has_insfact(def->opcode, if_keeps_bits) && !has_insfact(def->opcode, if_writes_pair);
    return whole ? s : 0;
  }
  return 0;
}

// Loads and stores: a load of a place whose value a register of the run
// holds goes and its readers read that register; a store forgets what it
// may overwrite.  True when i went.
bool tvaluesharer::memory(taicpu* i) {
  const bool load = i->opcode == A_LDR || i->opcode == A_LDUR;
  const bool store = i->opcode == A_STR || i->opcode == A_STUR;
  const bool pair = i->opcode == A_LDP || i->opcode == A_STP;
  if (places_.empty() && !load && !store) return false;
  if (orders_memory(i->opcode) || (!load && !store && !pair && has_insfact(i->opcode, if_store))) {
    places_.clear();
    return false;
  }
  // The frame's slots move with sp and x29.
  bool moves_frame = false;
  for_each_reg(i, [&](TRegister x, bool w) {
    moves_frame |= w && is_int(x) && (getsupreg(x) == RS_SP || getsupreg(x) == RS_FP);
  });
  if (moves_frame)
    std::erase_if(places_, [](const tplacevalue& v) { return v.place.kind == tplacekind::frame; });
  if (!load && !store && !pair) return false;
  tplace at;
  const auto number = [&](TRegister x) { return number_of(getsupreg(x)); };
  if (!access_place(i, number, at)) {
    if (!load && i->opcode != A_LDP) places_.clear();
    return false;
  }
  if (i->opcode == A_LDP) return false;
  const TRegister r = i->oper[0]->reg;
  const int64_t form = (static_cast<int64_t>(i->oppostfix) << 8) | getsubreg(r);
  const treference& ref = *i->oper[pair ? 2 : 1]->ref;
  const auto entry = [&](TSuperRegister holder) {
    tplacevalue v{at, form, holder, current_};
    if (at.kind == tplacekind::based) {
      v.base_reg = getsupreg(ref.base);
      if (ref.index != REG_NONE) v.index_reg = getsupreg(ref.index);
    }
    places_.push_back(v);
  };
  if (store || pair) {
    std::erase_if(places_, [&](const tplacevalue& v) { return may_change(v.place, at); });
    // A word or doubleword stored whole is what a load of it reads.
    if (store && is_int(r) && i->oppostfix == PF_None && rg_.is_virtual_reg(getsupreg(r)))
      if (TSuperRegister h = defined_whole(getsupreg(r), getsubreg(r), i)) entry(h);
  } else if (is_int(r) && rg_.is_virtual_reg(getsupreg(r))) {
    // Values kept longer than this would cost registers more than loads.
    constexpr size_t reach = 48;
    for (auto v = places_.rbegin(); v != places_.rend(); ++v)
      if (v->form == form && v->place.same_address(at)) {
        if (current_ - v->at > reach) return false;
        if (share(i, v->holder, nullptr)) return true;
        copy_from(i, v->holder);
        return false;
      }
    if (reg(getsupreg(r)).defs == 1 && eligible(getsupreg(r))) entry(getsupreg(r));
  }
  constexpr size_t kept = 16;
  if (places_.size() > kept) places_.erase(places_.begin());
  return false;
}

// At a label that only one jump reaches, with no way into it from the
// item before: every register holds what it held at the jump, and so do
// the places known there.  A based place is keyed anew by the value
// numbers its registers have from here.
void tvaluesharer::enter_jumped_label(TAsmLabel* l, tai* item) {
  auto saved = jump_places_.find(l);
  if (saved == jump_places_.end()) return;
  const taicpu* b = instr_of(item_before(item));
  if (b && (b->opcode == A_RET || b->opcode == A_BR || (b->opcode == A_B && b->condition == C_None)))
    for (tplacevalue v : saved->second) {
      if (v.place.kind == tplacekind::based) {
        v.place.base = number_of(v.base_reg);
        if (v.index_reg) v.place.index = number_of(v.index_reg);
      }
      places_.push_back(v);
    }
  jump_places_.erase(saved);
}

// i loads what holder holds, but its register is written again later (an
// operation in place): i becomes a copy of holder, which the allocator
// joins with i's register where holder ends there.
void tvaluesharer::copy_from(taicpu* i, TSuperRegister holder) {
  const TRegister d = i->oper[0]->reg;
  const TSuperRegister s = getsupreg(d);
  tai* const start = rg_.live_start_of(holder);
  tai* const end = rg_.live_end_of(holder);
  if (s == holder || !rg_.is_virtual_reg(s) || !start || !end || pos(end) == SIZE_MAX) return;
  count(i, -1);
  // The address's registers that i read last stay live to its place.
  const treference ref = *i->oper[1]->ref;
  for (TRegister r : {ref.base, ref.index})
    if (r != REG_NONE && is_int(r) && rg_.is_virtual_reg(getsupreg(r)) && rg_.live_end_of(getsupreg(r)) == i)
      keep_live_to(r, i);
  i->clearop(1);
  i->opcode = A_MOV;
  i->oppostfix = PF_None;
  i->loadreg(1, setsupreg(d, holder));
  rg_.set_live_range(holder, start, pos(end) < pos(i) ? i : end);
  rg_.add_move_instruction(i);
  count(i, 1);
}

void tvaluesharer::run() {
  for (tai* p = first_tai(list_); p; p = p->next_tai())
    if (p->optinfo) return;
  if (scan()) share_values();
  for (tai* p = first_tai(list_); p; p = p->next_tai()) p->optinfo = nullptr;
}

void tvaluesharer::share_values() {
  find_loops();
  reset();
  for (tai* p = first_tai(list_); p;) {
    tai* next = p->next_tai();
    current_ = pos(p);
    if (p->kind == ait_label) {
      auto h = heads_.find(p);
      if (h != heads_.end()) {
        enter_loop(h->second);
      } else {
        reset();
        run_start_ = current_;
        enter_jumped_label(cast<tai_label>(p)->labsym, p);
      }
      p = next;
      continue;
    }
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg)) set_number(getsupreg(ra->reg), next_++);
      p = next;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) {
      p = next;
      continue;
    }
    for_each_reg(i, [&](TRegister r, bool w) {
      if (w && is_int(r)) add_run_defs(getsupreg(r), 1);
    });
    // The places known at a jump hold at a label only it reaches.
    if (TAOptObj::isjumptolabel(i)) {
      TAsmLabel* l = TAOptObj::jumptarget(i);
      if (one_jump_.count(l) && !places_.empty()) jump_places_[l] = places_;
    }
    if (memory(i)) {
      p = next;
      continue;
    }
    if (pure(i)) {
      bool virt = true;
      for_each_reg(i, [&](TRegister r, bool) { virt &= rg_.is_virtual_reg(getsupreg(r)); });
      if (virt && whole_copy(i)) {
        // The copy holds its source's value; it stays for the allocator
        // to join the two.
        set_number(getsupreg(i->oper[0]->reg), number_of(getsupreg(i->oper[1]->reg)));
        p = next;
        continue;
      }
      if (virt) {
        const tvaluekey k = key_of(i);
        const TSuperRegister d = getsupreg(i->oper[0]->reg);
        auto it = values_.find(k);
        if (it != values_.end() && holder_valid(it->second) && share(i, it->second.holder, it->second.reach)) {
          p = next;
          continue;
        }
        const TSuperRegister holder = worth_sharing(i) && eligible(d) ? d : TSuperRegister{0};
        if (it == values_.end()) {
          it = values_.emplace(k, tvalue{next_++, 0, 0, nullptr}).first;
          set_holder(it->second, holder);
        } else if (!holder_valid(it->second)) {
          set_holder(it->second, holder);
        }
        set_number(d, it->second.number);
        p = next;
        continue;
      }
    }
    for_each_reg(i, [&](TRegister r, bool w) {
      if (w && is_int(r)) set_number(getsupreg(r), next_++);
    });
    // A value kept over a call would take a callee-saved register.
    if (i->opcode == A_BL || i->opcode == A_BLR) ++call_epoch_;
    p = next;
  }
}

}  // namespace

void share_block_values(TAsmList& list) {
  if (trgobj* rg = allocator_of(RT_INT)) tvaluesharer(list, *rg).run();
}

}  // namespace zrk
