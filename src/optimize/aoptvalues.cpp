#include "optimize/aoptvalues.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
#include "core/verbose.h"
#include "optimize/aoptobj.h"
#include "optimize/aoptutils.h"

namespace zrk {

namespace {

bool is_int(TRegister r) { return getregtype(r) == RT_INT; }

// An instruction whose result depends on its register and constant
// operands alone, written to its first operand, and which neither faults
// nor touches the flags or memory.
bool pure(const taicpu* i) {
  if (i->condition != C_None || i->oppostfix != PF_None) return false;
  if (i->ops < 2 || i->oper[0]->typ != top_reg || !is_int(i->oper[0]->reg)) return false;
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

using tvaluekey = std::vector<int64_t>;

struct tvalue {
  int64_t number;
  TSuperRegister holder;  // a register defined once, in this run; 0: none
  tai* reach;             // the last back edge of the loops entered since
};

// A label that a loop's back edges jump to: the registers the loop writes,
// its last back edge, whether it calls.
struct tloophead {
  tai* last_jump = nullptr;
  bool calls = false;
  std::vector<TSuperRegister> written;
};

class tvaluesharer {
 public:
  tvaluesharer(TAsmList& list, trgobj& rg) : list_(list), rg_(rg) {}
  void run();

 private:
  bool scan();
  void find_loops();
  void enter_loop(const tloophead& h);
  void reset() {
    numbers_.clear();
    run_defs_.clear();
    values_.clear();
    run_.clear();
  }
  int64_t number_of(TSuperRegister s) {
    auto it = numbers_.find(s);
    if (it != numbers_.end()) return it->second;
    return numbers_[s] = next_++;
  }
  // A register of the routine's own code whose definitions have all been
  // seen, in this run.
  bool eligible(TSuperRegister s) const {
    if (!rg_.is_virtual_reg(s) || marked_.count(s)) return false;
    auto all = defs_.find(s);
    auto seen = run_defs_.find(s);
    return all != defs_.end() && seen != run_defs_.end() && all->second == seen->second &&
           in_run(rg_.live_start_of(s));
  }
  bool in_run(tai* p) const { return p && run_.count(p); }
  tvaluekey key_of(taicpu* i);
  bool share(taicpu* i, TSuperRegister holder, tai* reach);
  bool can_drop(taicpu* i) const;
  void drop(taicpu* i);
  void count(taicpu* i, int64_t delta) {
    for_each_reg(i, [&](TRegister r, bool w) {
      if (!is_int(r)) return;
      uses_[getsupreg(r)] += delta;
      if (w) {
        defs_[getsupreg(r)] += delta;
        if (run_.count(i)) run_defs_[getsupreg(r)] += delta;
      }
    });
  }

  TAsmList& list_;
  trgobj& rg_;
  std::unordered_map<TSuperRegister, int64_t> defs_, uses_;
  std::unordered_set<TSuperRegister> marked_;
  std::unordered_map<tai*, size_t> pos_;
  std::unordered_map<tai*, tloophead> heads_;
  bool has_data_ = false;
  // Of the run in hand: the value number of each register, the values
  // computed, the items seen.
  std::unordered_map<TSuperRegister, int64_t> numbers_, run_defs_;
  std::map<tvaluekey, tvalue> values_;
  std::unordered_set<tai*> run_;
  int64_t next_ = 1;
};

bool tvaluesharer::scan() {
  size_t pos = 0;
  for (tai* p = first_tai(list_); p; p = p->next_tai()) {
    pos_[p] = pos++;
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg)) marked_.insert(getsupreg(ra->reg));
      continue;
    }
    if (p->kind == ait_const) has_data_ = true;
    taicpu* i = instr_of(p);
    if (!i) continue;
    if (i->opcode == A_BR || i->opcode == A_ADR) return false;
    for_each_reg(i, [&](TRegister r, bool w) {
      if (!is_int(r)) return;
      ++uses_[getsupreg(r)];
      if (w) ++defs_[getsupreg(r)];
    });
  }
  return true;
}

tvaluekey tvaluesharer::key_of(taicpu* i) {
  tvaluekey k{static_cast<int64_t>(i->opcode), i->ops};
  for (int n = 0; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    k.push_back(o.typ);
    switch (o.typ) {
      case top_reg:
        k.push_back(getsubreg(o.reg));
        if (n > 0) k.push_back(number_of(getsupreg(o.reg)));
        break;
      case top_const: k.push_back(o.val); break;
      case top_shifterop:
        k.push_back(o.shifterop->shiftmode);
        k.push_back(o.shifterop->shiftimm);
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
    const size_t at = pos_[item];
    tai* last = nullptr;
    bool ok = true;
    for (tai* j : js->second) {
      if (pos_[j] < at) ok = false;
      if (!last || pos_[j] > pos_[last]) last = j;
    }
    if (!ok) continue;
    tai* before = item->previous_tai();
    while (before && (before->kind == ait_comment || before->kind == ait_regalloc || before->kind == ait_tempalloc))
      before = before->previous_tai();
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
            if (j != before && (pos_[j] < at || pos_[j] > pos_[last])) ok = false;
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
  for (TSuperRegister s : h.written) numbers_.erase(s);
  for (auto& v : values_) {
    if (h.calls) v.second.holder = 0;
    if (!v.second.reach || pos_[v.second.reach] < pos_[h.last_jump]) v.second.reach = h.last_jump;
  }
  run_.clear();
  run_defs_.clear();
}

// An instruction out of the code; a register it was the last reader of
// ends at its previous reader in the run, and a definition no longer read
// goes too.
// No register that i reads last lives from before this run (a range ending
// here may reach round a loop).
bool tvaluesharer::can_drop(taicpu* i) const {
  for (int n = 1; n < i->ops; ++n) {
    const toper& o = *i->oper[static_cast<size_t>(n)];
    if (o.typ != top_reg) continue;
    const TSuperRegister s = getsupreg(o.reg);
    if (rg_.live_end_of(s) == i && (!rg_.is_virtual_reg(s) || !in_run(rg_.live_start_of(s)))) return false;
  }
  return true;
}

void tvaluesharer::drop(taicpu* i) {
  const size_t ipos = pos_[i];
  // The registers whose ranges end here.
  std::vector<TSuperRegister> ending;
  for_each_reg(i, [&](TRegister r, bool) {
    const TSuperRegister s = getsupreg(r);
    if (is_int(r) && rg_.live_end_of(s) == i && std::find(ending.begin(), ending.end(), s) == ending.end())
      ending.push_back(s);
  });
  count(i, -1);
  run_.erase(i);
  list_.remove(i);
  delete i;
  for (TSuperRegister s : ending) {
    for (auto& v : values_)
      if (v.second.holder == s) v.second.holder = 0;
    if (uses_[s] == 0) {
      rg_.set_live_range(s, nullptr, nullptr);
      continue;
    }
    tai* last = nullptr;
    for (tai* p = rg_.live_start_of(s); p && pos_[p] < ipos; p = p->next_tai())
      if (taicpu* j = instr_of(p)) {
        bool names = false;
        for_each_reg(j, [&](TRegister r, bool) { names |= is_int(r) && getsupreg(r) == s; });
        if (names) last = p;
      }
    if (!last) internalerror(2026123101);
    auto* def = instr_of(last);
    rg_.set_live_range(s, rg_.live_start_of(s), last);
    // Only its definition is left.
    if (def && last == rg_.live_start_of(s) && uses_[s] == 1 && defs_[s] == 1 && eligible(s) && pure(def) &&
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
          --uses_[d];
          ++uses_[holder];
        }
      });
    if (p == end) break;
  }
  // The holder lives on to the end of the loops it was made in front of.
  if (reach && pos_[reach] > pos_[end]) end = reach;
  tai* hend = rg_.live_end_of(holder);
  if (!hend || pos_[hend] < pos_[end]) rg_.set_live_range(holder, rg_.live_start_of(holder), end);
  rg_.set_live_range(d, rg_.live_start_of(d), i);
  drop(i);
  return true;
}

void tvaluesharer::run() {
  if (!scan()) return;
  find_loops();
  reset();
  for (tai* p = first_tai(list_); p;) {
    tai* next = p->next_tai();
    if (p->kind == ait_label) {
      auto h = heads_.find(p);
      if (h != heads_.end())
        enter_loop(h->second);
      else
        reset();
      p = next;
      continue;
    }
    run_.insert(p);
    if (p->kind == ait_regalloc) {
      const auto* ra = cast<tai_regalloc>(p);
      if (is_int(ra->reg)) numbers_[getsupreg(ra->reg)] = next_++;
      p = next;
      continue;
    }
    taicpu* i = instr_of(p);
    if (!i) {
      p = next;
      continue;
    }
    for_each_reg(i, [&](TRegister r, bool w) {
      if (w && is_int(r)) ++run_defs_[getsupreg(r)];
    });
    if (pure(i)) {
      bool virt = true;
      for_each_reg(i, [&](TRegister r, bool) { virt &= rg_.is_virtual_reg(getsupreg(r)); });
      if (virt && whole_copy(i)) {
        // The copy holds its source's value; it stays for the allocator
        // to join the two.
        const int64_t number = number_of(getsupreg(i->oper[1]->reg));
        numbers_[getsupreg(i->oper[0]->reg)] = number;
        p = next;
        continue;
      }
      if (virt) {
        const tvaluekey k = key_of(i);
        const TSuperRegister d = getsupreg(i->oper[0]->reg);
        auto it = values_.find(k);
        if (it != values_.end() && it->second.holder && share(i, it->second.holder, it->second.reach)) {
          p = next;
          continue;
        }
        const TSuperRegister holder = worth_sharing(i) && eligible(d) ? d : TSuperRegister{0};
        int64_t number;
        if (it != values_.end()) {
          number = it->second.number;
          if (!it->second.holder) {
            it->second.holder = holder;
            it->second.reach = nullptr;
          }
        } else {
          number = next_++;
          values_[k] = {number, holder, nullptr};
        }
        numbers_[d] = number;
        p = next;
        continue;
      }
    }
    for_each_reg(i, [&](TRegister r, bool w) {
      if (w && is_int(r)) numbers_[getsupreg(r)] = next_++;
    });
    // A value kept over a call would take a callee-saved register.
    if (i->opcode == A_BL || i->opcode == A_BLR)
      for (auto& v : values_) v.second.holder = 0;
    p = next;
  }
}

}  // namespace

void share_block_values(TAsmList& list) {
  if (!cg) return;
  trgobj* rg = static_cast<size_t>(RT_INT) < cg->allocators.size() ? cg->allocators[RT_INT].get() : nullptr;
  if (!rg) return;
  tvaluesharer(list, *rg).run();
}

}  // namespace zrk
