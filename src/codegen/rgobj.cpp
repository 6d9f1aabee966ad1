#include "codegen/rgobj.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>
#include <string>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/carena.h"
#include "core/globals.h"
#include "core/msgnames.h"
#include "core/verbose.h"
#include "symbols/symtype.h"

namespace zrk {

namespace {

constexpr TSuperRegister no_alias = 65535;
constexpr uint16_t physical_degree = 65535;
// reginfo never has more entries; the last number handed out is 65532.
constexpr uint16_t max_reginfo = 65534;
constexpr int32_t max_weight = 2147483647;
constexpr int max_spill_rounds = 20;

bool is_instruction(const tai* p) { return p && p->kind == ait_instruction; }

int32_t saturating_add(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::min<int64_t>(a + b, max_weight));
}

uint32_t adjlength(const tregisterinfo& info) { return trgobj::adjlength(info); }

// The allocation markers tied to instr stand in the run of markers right
// before it; they forget it when it is freed.
void forget_instruction(tai* instr) {
  for (tai* p = instr->previous_tai(); p && p->kind == ait_regalloc; p = p->previous_tai()) {
    auto* ra = cast<tai_regalloc>(p);
    if (ra->instr == instr) ra->instr = nullptr;
  }
}

// Shell sort with gaps halving from the largest power of two not above the
// length: an entry moves before earlier ones only while those rank lower.
template <class T, class Before>
void shell_sort(std::span<T> a, Before before) {
  const size_t n = a.size();
  if (n < 2) return;
  for (size_t gap = std::bit_floor(n); gap >= 1; gap /= 2)
    for (size_t h = gap; h < n; ++h) {
      // Entry h moves back over the earlier ones of its class it ranks
      // before; they move up one place each.
      const T x = a[h];
      if (!before(x, a[h - gap])) continue;
      size_t j = h;
      do {
        a[j] = a[j - gap];
        j -= gap;
      } while (j >= gap && before(x, a[j - gap]));
      a[j] = x;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Interference bitmap.

Tinterferencebitmap::Tinterferencebitmap() : rows_(2) {}

void Tinterferencebitmap::set_paged(TSuperRegister a, TSuperRegister b) {
  const size_t row = a >> 8, col = b >> 8;
  if (row >= rows_.size()) {
    rows_.resize(row + 1);
    high_row_page = static_cast<uint8_t>(row);
  }
  tpage* page = rows_[row][col];
  if (!page) {
    page = add_page(row, col);
    high_col_page = std::max(high_col_page, static_cast<uint8_t>(col));
    if (row == 0 && col == 0) first_ = page;
  }
  (*page)[(b & 255u) * 32 + (a & 255u) / 8] |= static_cast<uint8_t>(1u << (a & 7u));
}

Tinterferencebitmap::tpage* Tinterferencebitmap::add_page(size_t row, size_t col) {
  pages_.push_back(std::make_unique<tpage>());  // zeroed
  rows_[row][col] = pages_.back().get();
  return rows_[row][col];
}

Tinterferencebitmap::tpage* Tinterferencebitmap::make_first() {
  first_ = add_page(0, 0);
  return first_;
}

void Tinterferencebitmap::unset(TSuperRegister a, TSuperRegister b) {
  const size_t row = a >> 8, col = b >> 8;
  if (row >= rows_.size() || !rows_[row][col]) return;
  (*rows_[row][col])[(b & 255u) * 32 + (a & 255u) / 8] &= static_cast<uint8_t>(~(1u << (a & 7u)));
}

// ---------------------------------------------------------------------------
// Arrays of superregisters.

tsuperregpool::~tsuperregpool() {
  for (void* c : chunks_) TArena::release(c);
}

TSuperRegister* tsuperregpool::take_new(size_t bytes) {
  if (bytes > chunk_bytes / 4) {
    chunks_.push_back(TArena::allocate(bytes));
    return static_cast<TSuperRegister*>(chunks_.back());
  }
  chunks_.push_back(TArena::allocate(chunk_bytes));
  free_ = static_cast<char*>(chunks_.back());
  end_ = free_ + chunk_bytes;
  auto* p = reinterpret_cast<TSuperRegister*>(free_);
  free_ += bytes;
  return p;
}

void tsuperregpool::give(TSuperRegister* p, uint8_t log2) noexcept {
  // The array holds the link to the next spare one of its size.
  std::memcpy(p, &spare_[log2], sizeof(TSuperRegister*));
  spare_[log2] = p;
}

// ---------------------------------------------------------------------------
// Indexed work list.

void tindexedworklist::grow(TSuperRegister s) { pos_.resize(std::max<size_t>(s + 1, pos_.size() * 2), npos); }

TSuperRegister tindexedworklist::get() {
  if (buf.empty()) internalerror(2026122916);
  const TSuperRegister s = buf.back();
  buf.pop_back();
  pos_[s] = npos;
  return s;
}

void tindexedworklist::deleteidx(uint32_t i) {
  if (i >= length()) internalerror(2026122917);
  const TSuperRegister s = buf[i];
  const TSuperRegister last = buf.back();
  buf[i] = last;
  pos_[last] = i;
  buf.pop_back();
  pos_[s] = npos;
}

bool tindexedworklist::Delete(TSuperRegister s) {
  if (!contains(s)) return false;
  deleteidx(pos_[s]);
  return true;
}

void tindexedworklist::reserve(uint32_t n) {
  if (pos_.size() < n) pos_.resize(n, npos);
  buf.reserve(n);
}

void tindexedworklist::clear() {
  for (TSuperRegister s : buf) pos_[s] = npos;
  buf.clear();
}

void tindexedworklist::reindex() {
  for (uint32_t i = 0; i < length(); ++i) pos_[buf[i]] = i;
}

// ---------------------------------------------------------------------------
// Spill candidates.

uint32_t tspillworklist::pick(uint32_t a, uint32_t b) const {
  if (a == npos) return b;
  if (b == npos) return a;
  const tregisterinfo& x = info_[buf[a]];
  const tregisterinfo& y = info_[buf[b]];
  const uint32_t lx = adjlength(x), ly = adjlength(y);
  // a lies before b: b wins only when it is strictly better.
  return ly > lx || (ly == lx && y.weight < x.weight) ? b : a;
}

void tspillworklist::set_leaf(uint32_t i) {
  if (i >= leaves_) {
    leaves_ = std::max<uint32_t>(64, std::bit_ceil(i + 1));
    tree_.assign(2 * size_t{leaves_}, npos);
    for (uint32_t j = 0; j < length(); ++j) {
      const tregisterinfo& r = info_[buf[j]];
      tree_[leaves_ + j] = adjlength(r) != 0 && !(r.flags & ri_spill_helper) ? j : npos;
    }
    for (uint32_t n = leaves_ - 1; n >= 1; --n) tree_[n] = pick(tree_[2 * n], tree_[2 * n + 1]);
    return;
  }
  uint32_t n = leaves_ + i;
  tree_[n] = npos;
  if (i < length()) {
    const tregisterinfo& r = info_[buf[i]];
    if (adjlength(r) != 0 && !(r.flags & ri_spill_helper)) tree_[n] = i;
  }
  for (n /= 2; n >= 1; n /= 2) tree_[n] = pick(tree_[2 * n], tree_[2 * n + 1]);
}

void tspillworklist::add(TSuperRegister s) {
  if (contains(s)) return;
  tindexedworklist::add(s);
  set_leaf(length() - 1);
}

void tspillworklist::deleteidx(uint32_t i) {
  tindexedworklist::deleteidx(i);
  set_leaf(i);
  set_leaf(length());
}

bool tspillworklist::Delete(TSuperRegister s) {
  if (!contains(s)) return false;
  deleteidx(position(s));
  return true;
}

void tspillworklist::clear() {
  tindexedworklist::clear();
  std::fill(tree_.begin(), tree_.end(), npos);
}

// ---------------------------------------------------------------------------
// The allocator object and its registers.

trgobj::trgobj(tregistertype aregtype, tsubregister adefaultsub, std::span<const TSuperRegister> usable,
               TSuperRegister afirst_virtual, tcpuregisterset preserved)
    : regtype(aregtype),
      default_subreg(adefaultsub),
      first_virtual(afirst_virtual),
      preserved_by_proc(preserved) {
  if (usable.empty()) internalerror(200210181);
  usable_regs.assign(usable.begin(), usable.end());
  usable_count = static_cast<uint16_t>(usable_regs.size());
  for (TSuperRegister r : usable_regs) usable_set.include(r);
  reginfo_capacity = first_virtual;
  reg_count = first_virtual;
  reginfo.resize(first_virtual);
  for (tregisterinfo& info : reginfo) {
    info.degree = physical_degree;
    info.alias = no_alias;
  }
  worklist_moves = std::make_unique<TLinkedList>();
  all_moves = std::make_unique<TLinkedList>();
}

trgobj::~trgobj() = default;

void trgobj::grow_reginfo() {
  // reginfo_capacity never passes max_reginfo: the last number is always
  // found here.
  if (reg_count >= max_reginfo) message(parser_f_proceduretoocomplex);
  // Most routines stay below this many: the entries are not moved as the
  // table grows.  Made with the first virtual register: many routines make
  // none of some register types.
  if (reg_count == first_virtual + 1) reginfo.reserve(size_t{first_virtual} + 512);
  reginfo_capacity = static_cast<uint16_t>(std::min<int32_t>(reginfo_capacity + reginfo_growth, max_reginfo));
  reginfo.resize(reginfo_capacity);
  if (reginfo_growth < 256) reginfo_growth = static_cast<uint16_t>(reginfo_growth * 2);
}

TRegister trgobj::getregister(TAsmList&, tsubregister subreg) {
  if (default_subreg == 0) subreg = 0;
  return newreg(regtype, getnewreg(subreg), subreg);
}

void trgobj::getcpuregister(TAsmList& list, TRegister r) {
  const TSuperRegister s = getsupreg(r);
  if (is_virtual(s)) internalerror(2003121503);
  used_physical_regs.include(s);
  cpu_regs_taken = true;
  list.concat(tai_regalloc::alloc(r, nullptr));
}

void trgobj::ungetcpuregister(TAsmList& list, TRegister r) {
  if (is_virtual(getsupreg(r))) internalerror(2004020902);
  list.concat(tai_regalloc::dealloc(r, nullptr));
}

namespace {

// The registers of r below first_virtual and up to 32, as a word.
uint64_t cpu_registers_below(tcpuregisterset r, TSuperRegister first_virtual) {
  const uint32_t limit = std::min<uint32_t>(first_virtual, 33);
  return r.bits() & ((uint64_t{1} << limit) - 1);
}

}  // namespace

// One marker for the whole set (as getcpuregister for each register would
// note and mark them, lowest first).
void trgobj::alloccpuregisters(TAsmList& list, tcpuregisterset r) {
  const uint64_t bits = cpu_registers_below(r, first_virtual);
  if (bits == 0) return;
  used_physical_regs += tcpuregisterset::from_bits(bits);
  cpu_regs_taken = true;
  list.concat(tai_regalloc::alloc_set(regtype, default_subreg, bits));
}

void trgobj::dealloccpuregisters(TAsmList& list, tcpuregisterset r) {
  const uint64_t bits = cpu_registers_below(r, first_virtual);
  if (bits != 0) list.concat(tai_regalloc::dealloc_set(regtype, default_subreg, bits));
}

bool trgobj::uses_registers() const { return reg_count > first_virtual || marked_used || cpu_regs_taken; }

void trgobj::add_reg_instruction_backward(tai* instr, TSuperRegister s) {
  tregisterinfo& info = reginfo[s];
  if (!seen_in_phase->isset(s)) {
    seen_in_phase->include(s);
    info.live_start = instr;
    if (!info.live_end) {
      ends_in_phase->include(s);
      info.live_end = instr;
    }
  } else if (ends_in_phase->isset(s)) {
    info.live_end = instr;
  }
}

void trgobj::add_to_movelist(TSuperRegister u, Tmoveins* m) {
  std::unique_ptr<tmovelist>& ml = reginfo[u].movelist;
  if (!ml) {
    ml = std::make_unique<tmovelist>();
    ml->data.reserve(16);
  }
  ml->data.push_back(m);
}

void trgobj::add_move_instruction(tai_cpu_abstract* instr) {
  if (instr->ops < 2 || instr->oper[0]->typ != top_reg || instr->oper[1]->typ != top_reg) return;
  const TRegister dst = instr->oper[0]->reg, src = instr->oper[1]->reg;
  if (getregtype(dst) != getregtype(src) || getregtype(dst) != regtype) return;
  if (getsupreg(dst) >= reg_count || getsupreg(src) >= reg_count) internalerror(2026122942);
  auto* m = new Tmoveins;
  m->x = getsupreg(src);
  m->y = getsupreg(dst);
  worklist_moves->insert(m);
  add_to_movelist(m->x, m);
  if (m->x != m->y) add_to_movelist(m->y, m);
}

void trgobj::set_live_range_direction(tliverangedirection dir) {
  if (dir == rad_forward) {
    backward_ranges = false;
    return;
  }
  if (!seen_in_phase) {
    seen_in_phase = std::make_unique<tbitset>(reg_count + 1);
    ends_in_phase = std::make_unique<tbitset>(reg_count + 1);
  } else {
    if (dir == rad_backwards_reinit) seen_in_phase->clear();
    ends_in_phase->clear();
  }
  backward_ranges = true;
}

void trgobj::set_reg_initial_location(TRegister reg, const treference& ref) {
  const TSuperRegister s = getsupreg(reg);
  if (!is_virtual(s) || s >= reg_count) internalerror(2020090501);
  if (spillinfo.size() < size_t{s} + 1) spillinfo.resize(size_t{s} + 1);
  spillinfo[s].location = ref;
  reginfo[s].flags |= ri_has_initial_loc;
  some_initial_loc_ = true;
}

void trgobj::translate_register(TRegister& reg) const {
  if (getregtype(reg) != regtype) internalerror(200602021);
  const TSuperRegister s = getsupreg(reg);
  if (is_virtual(s) && s < reg_count) reg = setsupreg(reg, reginfo[s].colour);
}

TRegister trgobj::getregisterinline(TAsmList&, tsubregisterset subregconstraints) {
  tsubregister sub = default_subreg;
  for (int i = 35; i >= 0; --i)
    if (subregconstraints.contains(static_cast<tsubregister>(i))) {
      sub = static_cast<tsubregister>(i);
      break;
    }
  const TSuperRegister p = getnewreg(sub);
  live_regs.add(p);
  add_edges_used(p);
  const TRegister r = newreg(regtype, p, sub);
  add_constraints(r);
  for (int i = sub - 1; i >= 0; --i)
    if (subregconstraints.contains(static_cast<tsubregister>(i)))
      add_constraints(newreg(regtype, p, static_cast<tsubregister>(i)));
  return r;
}

void trgobj::ungetregisterinline(TAsmList& list, TRegister reg) {
  live_regs.Delete(getsupreg(reg));
  insert_regalloc_info(list, getsupreg(reg));
}

void trgobj::add_cpu_interferences(tai*) {}

void trgobj::add_flagged_edge_of_alias(TSuperRegister s) { add_flagged_edge(get_alias(s)); }

void trgobj::set_flagged_register(TSuperRegister r) {
  if (is_virtual(r) || usable_set.contains(r)) internalerror(2026122945);
  flagged_reg = r;
}

void trgobj::add_constraints(TRegister) {}

tsubregister trgobj::get_spill_subreg(TRegister) { return default_subreg; }

bool trgobj::do_spill_replace(TAsmList&, taicpu*, TSuperRegister, const treference&) { return false; }

void trgobj::insert_after(TAsmList& list, tai* item, tai* pos) {
  if (pos)
    list.insertafter(item, pos);
  else
    list.insert(item);
}

void trgobj::note_spill_uses(tai_cpu_abstract* instr) {
  for (int i = 0; i < instr->ops; ++i) {
    const toper& o = *instr->oper[i];
    if (o.typ == top_reg && getregtype(o.reg) == regtype) add_reg_instruction(instr, o.reg, 0);
    if (o.typ == top_ref && handles_references())
      for (TRegister r : {o.ref->base, o.ref->index})
        if (r != REG_NONE && getregtype(r) == regtype) add_reg_instruction(instr, r, 0);
  }
}

void trgobj::do_spill_read(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                           TSuperRegister) {
  taicpu* load = spilling_create_load(spilltemp, tempreg);
  note_spill_uses(load);
  add_cpu_interferences(load);
  insert_after(list, load, pos);
}

void trgobj::do_spill_written(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                              TSuperRegister) {
  taicpu* store = spilling_create_store(tempreg, spilltemp);
  note_spill_uses(store);
  add_cpu_interferences(store);
  insert_after(list, store, pos);
}

// ---------------------------------------------------------------------------
// The interference graph.

bool trgobj::interferes(TSuperRegister u, TSuperRegister v) const { return interferences && has_edge(u, v); }

TSuperRegister trgobj::get_alias_chain(TSuperRegister n) {
  TSuperRegister root = n;
  while (reginfo[root].flags & ri_coalesced) root = reginfo[root].alias;
  // Chains of coalesced moves would make later lookups walk them again.
  while (n != root) {
    const TSuperRegister next = reginfo[n].alias;
    reginfo[n].alias = root;
    n = next;
  }
  return root;
}

void trgobj::grow_adjlist(tadjlist& adj) {
  if (!adj.buf) {
    adj.log2 = 3;
    adj.buf = adjpool.take(adj.log2);
    return;
  }
  TSuperRegister* grown = adjpool.take(static_cast<uint8_t>(adj.log2 + 1));
  std::memcpy(grown, adj.buf, sizeof(TSuperRegister) * adj.length);
  adjpool.give(adj.buf, adj.log2);
  adj.buf = grown;
  ++adj.log2;
}

void trgobj::add_edges_used(TSuperRegister u) {
  for (uint16_t i = 0; i < live_regs.length; ++i) add_edge(u, get_alias(live_regs.buf[i]));
}

void trgobj::add_edges_entering(TSuperRegister u) {
  tlivestep& step = live_steps_[u];
  ++live_clock_;
  // Live already: it has met every live register.
  if (step.entries++ > 0) return;
  step.since = live_clock_;
  const uint32_t left = step.left;
  // The same walk as add_edges_used, without the edges that exist; the
  // graph is built before any coalescing, so every register is its own
  // alias.  Below 256 the bits (v, u) are read from u's row directly.
  if (!is_virtual(u)) {
    // Edges between physical registers change nothing: they get no list,
    // and where the colouring asks whether two physical registers
    // interfere either answer leads to the same.  Each edge to a virtual
    // register goes to that register's list: the order of the walk
    // changes nothing either.
    const uint8_t* const row = interferences->first_row(u);
    for (const TSuperRegister v : live_virtual_) {
      if (left != 0 && live_steps_[v].since < left) continue;
      if (v >= 256)
        add_edge(u, v);
      else if (!((row[v >> 3] >> (v & 7u)) & 1u))
        add_new_edge(u, v);
    }
    return;
  }
  step.slot = static_cast<uint32_t>(live_virtual_.size());
  live_virtual_.push_back(u);
  const uint8_t* const row = u < 256 ? interferences->first_row(u) : nullptr;
  // No spill candidates yet (the graph is built before the colouring's
  // work lists): no candidate's entry to update.
  const bool no_candidates = spill_worklist.length() == 0;
  for (uint16_t i = 0; i < live_regs.length; ++i) {
    const TSuperRegister v = live_regs.buf[i];
    // left is 0 on the first entry, the usual case.
    if (left != 0 && live_steps_[v].since < left) [[unlikely]]
      continue;
    if (!row || v >= 256) {
      add_edge(u, v);
    } else if (v != u && !((row[v >> 3] >> (v & 7u)) & 1u)) {
      // add_new_edge(u, v) for a virtual u, here without a call.
      if (v == flagged_reg) {
        meet_flagged(u);
        continue;
      }
      interferences->set_pair(u, v);
      if (no_candidates) {
        append_neighbour(u, v);
        if (is_virtual(v)) append_neighbour(v, u);
      } else {
        add_neighbour(u, v);
        if (is_virtual(v)) add_neighbour(v, u);
      }
    }
  }
}

void trgobj::clear_interferences(TSuperRegister u) {
  tregisterinfo& info = reginfo[u];
  info.flags &= static_cast<uint8_t>(~ri_meets_flagged);
  tadjlist& adj = info.adjlist;
  if (!adj) return;
  for (TSuperRegister v : adj) {
    interferences->unset(u, v);
    interferences->unset(v, u);
    tadjlist& vadj = reginfo[v].adjlist;
    if (!is_virtual(v) || !vadj) continue;
    TSuperRegister* const at = std::find(vadj.buf, vadj.buf + vadj.length, u);
    if (at == vadj.buf + vadj.length) continue;
    // The last entry moves into the gap.  When that is the flagged
    // register, it takes the gap and the entries after it keep their
    // order.
    tregisterinfo& vinfo = reginfo[v];
    if ((vinfo.flags & ri_meets_flagged) && vinfo.flagged_pos == vadj.length) {
      std::memmove(at, at + 1, sizeof(TSuperRegister) * static_cast<size_t>(vadj.buf + vadj.length - at - 1));
      --vadj.length;
      vinfo.flagged_pos = static_cast<uint16_t>(at - vadj.buf);
    } else {
      *at = vadj.buf[--vadj.length];
    }
    if (vadj.length == 0) {
      adjpool.give(vadj.buf, vadj.log2);
      vadj.buf = nullptr;
    }
  }
  adjpool.give(adj.buf, adj.log2);
  adj = tadjlist{};
}

void trgobj::insert_regalloc_info(TAsmList& list, TSuperRegister u) {
  const tregisterinfo& info = reginfo[u];
  if (!info.live_start) return;
  const TRegister r = newreg(regtype, u, info.subreg);
  tai_regalloc* palloc = tai_regalloc::alloc(r, is_instruction(info.live_start) ? info.live_start : nullptr);
  tai_regalloc* pdealloc = tai_regalloc::dealloc(r, is_instruction(info.live_end) ? info.live_end : nullptr);
  list.insertbefore(palloc, info.live_start);
  // The release goes before the allocations that precede the last use, so
  // that registers made there may share this one's colour; but after a
  // synchronisation marker.
  tai* p = info.live_end;
  while (p && p->previous_tai() && p->previous_tai()->kind == ait_regalloc) {
    const auto* prev = cast<tai_regalloc>(p->previous_tai());
    if (prev->ratype != ra_alloc || prev->reg == r) break;
    p = p->previous_tai();
  }
  if (p && p->kind == ait_regalloc && cast<tai_regalloc>(p)->ratype == ra_sync) p = p->next_tai();
  if (p)
    list.insertbefore(pdealloc, p);
  else
    list.concat(pdealloc);
}

void trgobj::insert_regalloc_info_all(TAsmList& list) {
  for (TSuperRegister u = first_virtual; u < reg_count; ++u) insert_regalloc_info(list, u);
}

void trgobj::generate_interference_graph(TAsmList& list, tai* headertai) {
  live_regs.clear();
  live_steps_on_ = true;
  for (TSuperRegister u = 0; u < reg_count; ++u)
    if (reginfo[u].flags & ri_coalesced) live_steps_on_ = false;
  live_steps_.assign(live_steps_on_ ? reg_count : 0, tlivestep{});
  live_virtual_.clear();
  live_virtual_.reserve(reg_count - first_virtual);
  live_clock_ = 0;
  // One marker of this type; a lambda, so that it is inlined into the walk.
  const auto note_marker = [this](TRegister reg, tregallocaction ratype) __attribute__((always_inline)) {
    const TSuperRegister s = getsupreg(reg);
    switch (ratype) {
      case ra_alloc:
        live_regs.add(s);
        if (live_steps_on_ && s < live_steps_.size())
          add_edges_entering(s);
        else
          add_edges_used(s);
        break;
      case ra_dealloc:
        if (!live_regs.Delete(s) || !live_steps_on_ || s >= live_steps_.size()) {
          add_edges_used(s);
          break;
        }
        // It met every live register when the later of the two came.
        ++live_clock_;
        live_steps_[s].left = live_clock_;
        if (--live_steps_[s].entries == 0 && is_virtual(s)) {
          // The last one moves into its slot.
          const TSuperRegister last = live_virtual_.back();
          live_virtual_[live_steps_[s].slot] = last;
          live_steps_[last].slot = live_steps_[s].slot;
          live_virtual_.pop_back();
        }
        break;
      case ra_markused:
        if (!is_virtual(s)) {
          used_physical_regs.include(s);
          marked_used = true;
        }
        break;
      default: break;
    }
    add_constraints(reg);
  };
  trgobj* const other = rider;
  for (tai* p = headertai ? headertai : first_tai(list); p; p = p->next_tai()) {
    // Only instructions have encodings that constrain registers.
    if (p->kind == ait_instruction) {
      current_filepos = cast<tai_cpu_abstract>(p)->fileinfo;
      add_cpu_interferences(p);
    } else if (p->kind == ait_regalloc) {
      const auto& ra = *cast<tai_regalloc>(p);
      if (getregtype(ra.reg) == regtype) {
        if (ra.is_set()) [[unlikely]] {
          if (!note_set_marker(ra)) ra.for_each_reg([&](TRegister r) { note_marker(r, ra.ratype); });
        } else
          note_marker(ra.reg, ra.ratype);
      } else if (other && getregtype(ra.reg) == other->regtype) {
        other->note_physical_marker(ra);
      }
    }
  }
  live_steps_on_ = false;
  live_steps_.clear();
  live_virtual_.clear();
}

bool trgobj::note_set_marker(const tai_regalloc& ra) {
  if (!live_steps_on_) return false;
  // Physical registers only: each enters meeting the live virtual ones.
  if (ra.ratype == ra_alloc) {
    for (uint64_t bits = ra.regset; bits != 0; bits &= bits - 1) {
      const auto s = static_cast<TSuperRegister>(std::countr_zero(bits));
      live_regs.add(s);
      add_edges_entering(s);
      add_constraints(setsupreg(ra.reg, s));
    }
    return true;
  }
  if (ra.ratype != ra_dealloc) return false;
  // The releases one by one take each register's first entry out of the
  // live list and put the last entry there.  With every register of the
  // set there once at most, one look for their places does the same.
  uint16_t place[64];
  uint64_t found = 0;
  for (uint16_t i = 0; i < live_regs.length; ++i) {
    const TSuperRegister v = live_regs.buf[i];
    if (v >= 64 || !((ra.regset >> v) & 1u)) continue;
    if ((found >> v) & 1u) return false;
    found |= uint64_t{1} << v;
    place[v] = i;
  }
  for (uint64_t bits = ra.regset; bits != 0; bits &= bits - 1) {
    const auto s = static_cast<TSuperRegister>(std::countr_zero(bits));
    if (!((found >> s) & 1u)) {
      add_edges_used(s);
    } else {
      const uint16_t i = place[s];
      const TSuperRegister last = live_regs.buf[--live_regs.length];
      live_regs.buf[i] = last;
      if (last < 64 && ((found >> last) & 1u)) place[last] = i;
      ++live_clock_;
      live_steps_[s].left = live_clock_;
      --live_steps_[s].entries;
    }
    add_constraints(setsupreg(ra.reg, s));
  }
  return true;
}

// ---------------------------------------------------------------------------
// The driver.

void trgobj::up_front_spills() {
  if (!some_fixed_full_ && !some_initial_loc_) return;
  for (TSuperRegister v = first_virtual; v < reg_count; ++v) {
    const tregisterinfo& info = reginfo[v];
    if (info.fixed_interferences >= usable_count || ((info.flags & ri_has_initial_loc) && info.weight <= 200))
      spilled_regs.add(v);
  }
}

void trgobj::note_physical_marker(const tai_regalloc& ra) {
  if (ra.ratype == ra_markused && !is_virtual(getsupreg(ra.reg))) {
    used_physical_regs.include(getsupreg(ra.reg));
    marked_used = true;
  }
  ra.for_each_reg([this](TRegister r) { add_constraints(r); });
}

void trgobj::allocate_physical_only(TAsmList& list, tai* headertai) {
  // The walk over the list notes what the graph's walk would note; edges
  // between physical registers change nothing.
  live_regs.clear();
  // The last instruction passed since the file position was set: it is set
  // before each marker and at the end, where the graph's walk would have
  // set it at the instruction.
  const tai_cpu_abstract* passed = nullptr;
  trgobj* const other = rider;
  for (tai* p = headertai ? headertai : first_tai(list); p; p = p->next_tai()) {
    if (p->kind == ait_instruction) {
      passed = cast<tai_cpu_abstract>(p);
    } else if (p->kind == ait_regalloc) {
      const auto& ra = *cast<tai_regalloc>(p);
      const bool own = getregtype(ra.reg) == regtype;
      if (!own && !(other && getregtype(ra.reg) == other->regtype)) continue;
      if (passed) {
        current_filepos = passed->fileinfo;
        passed = nullptr;
      }
      if (own)
        note_physical_marker(ra);
      else
        other->note_physical_marker(ra);
    }
  }
  if (passed) current_filepos = passed->fileinfo;
  // As a colouring round leaves them.
  for (TSuperRegister i = 0; i < reg_count; ++i) reginfo[i].colour = i;
}

bool trgobj::nothing_to_colour() const {
  return reg_count == first_virtual && worklist_moves->empty() &&
         !current_settings.global_switches.contains(gs_no_regalloc);
}

void trgobj::allocate_as_rider(TAsmList& list, tai* headertai) {
  backward_ranges = false;
  live_regs.clear();
  // Its own walk would leave the file position at the last instruction.
  tai* const first = headertai ? headertai : first_tai(list);
  for (tai* p = last_tai(list); p; p = p->previous_tai()) {
    if (p->kind == ait_instruction) {
      current_filepos = cast<tai_cpu_abstract>(p)->fileinfo;
      break;
    }
    if (p == first) break;
  }
  // As a colouring round leaves them.
  for (TSuperRegister i = 0; i < reg_count; ++i) reginfo[i].colour = i;
}

void trgobj::do_register_allocation(TAsmList& list, tai* headertai) {
  // The spill code records its uses in list order.
  backward_ranges = false;
  // Nothing to colour: no virtual register and no move to coalesce.
  if (nothing_to_colour()) {
    allocate_physical_only(list, headertai);
    return;
  }
  insert_regalloc_info_all(list);
  interferences = std::make_unique<Tinterferencebitmap>();
  generate_interference_graph(list, headertai);
  if (current_settings.global_switches.contains(gs_no_regalloc)) {
    interferences.reset();
    return;
  }
  up_front_spills();
  if (spilled_regs.length > 0) {
    spill_registers(list, headertai);
    spilled_regs.clear();
  }
  for (int rounds = 0;;) {
    determine_spill_registers(list, headertai);
    if (spilled_regs.length == 0) break;
    if (++rounds > max_spill_rounds) internalerror(200309041);
    if (!spill_registers(list, headertai)) break;
  }
  interferences.reset();
  translate_registers(list);
  spillinfo.clear();
}

// ---------------------------------------------------------------------------
// Rewriting the list with the colours.

std::string trgobj::register_description(TRegister r, bool with_prefix) const {
  const TSuperRegister s = getsupreg(r);
  if (s >= reg_count || (is_virtual(s) && !reginfo[s].live_start)) return "";
  if (s < spillinfo.size() && spillinfo[s].spilled) {
    const treference& loc = spillinfo[s].location;
    std::string text =
        "[" + std_regname(loc.base) + (loc.offset >= 0 ? "+" : "") + std::to_string(loc.offset) + "]";
    return with_prefix ? "stack " + text : text;
  }
  const std::string name = std_regname(setsupreg(r, reginfo[s].colour));
  return with_prefix ? "\tregister " + name : name;
}

void trgobj::translate_varloc(TAsmList& list, tai_varloc* vl) {
  if (current_settings.global_switches.contains(gs_asm_regalloc) && vl->varsym) {
    std::string where = register_description(vl->newlocation, true);
    if (vl->newlocationhi != REG_NONE)
      where =
          register_description(vl->newlocationhi, true) + ":" + register_description(vl->newlocation, false);
    if (!where.empty())
      list.insertafter(new tai_comment("Var " + vl->varsym->getrealname() + " located in " + where), vl);
  }
  list.remove(vl);
  delete vl;
}

void trgobj::translate_registers(TAsmList& list) {
  if (reg_count == first_virtual) return;
  // The first marker kept since the last instruction: those tied to an
  // instruction stand right before it.  Only the items from there on are
  // looked at when a move is removed, not the markers of moves removed
  // before.
  tai* run = nullptr;
  // A marker of this type; false when it was removed (all but allocations
  // and releases).  A lambda, so that it is inlined into the walk.
  const auto translate_marker = [this, &list](tai_regalloc* ra) {
    if (ra->ratype != ra_alloc && ra->ratype != ra_dealloc) {
      list.remove(ra);
      delete ra;
      return false;
    }
    // A set names physical registers only, which keep their colour.
    if (ra->is_set()) [[unlikely]] {
      used_physical_regs += tcpuregisterset::from_bits(ra->regset);
      return true;
    }
    const TSuperRegister s = getsupreg(ra->reg);
    if (s < reg_count) ra->reg = setsupreg(ra->reg, reginfo[s].colour);
    used_physical_regs.include(getsupreg(ra->reg));
    return true;
  };
  // The colouring leaves every physical register its own colour, so that
  // only the number needs a test (nor is REG_NONE of any allocator's type).
  const auto translate = [this](TRegister& r) {
    if (getregtype(r) != regtype) return;
    const TSuperRegister s = getsupreg(r);
    if (s < reg_count) r = setsupreg(r, reginfo[s].colour);
  };
  const bool refs = handles_references();
  // The last instruction passed since the file position was set: it is set
  // before a call that could raise a message and at the end, to the value
  // it would have had if it were set at every instruction.
  const tai_cpu_abstract* passed = nullptr;
  const auto set_filepos = [&passed] {
    if (passed) {
      current_filepos = passed->fileinfo;
      passed = nullptr;
    }
  };
  // Translates instr; a move of a register to itself is removed, and the
  // markers tied to it (among markers, those since the last instruction)
  // forget it.
  const auto translate_instruction = [&](tai_cpu_abstract* instr) {
    passed = instr;
    for (uint8_t i = 0, n = instr->ops; i < n; ++i) {
      toper& o = *instr->oper[i];
      if (o.typ == top_reg) {
        translate(o.reg);
      } else if (o.typ == top_ref && refs) {
        translate(o.ref->base);
        translate(o.ref->index);
      }
    }
    // Only an instruction with two equal register operands moves a
    // register to itself.
    if (instr->ops != 2 || instr->oper[0]->typ != top_reg || instr->oper[1]->typ != top_reg ||
        instr->oper[0]->reg != instr->oper[1]->reg)
      return;
    set_filepos();
    if (!instr->is_same_reg_move(regtype)) return;
    for (tai* q = run; q && q != instr; q = q->next_tai())
      if (q->kind == ait_regalloc && cast<tai_regalloc>(q)->instr == instr)
        cast<tai_regalloc>(q)->instr = nullptr;
    list.remove(instr);
    delete instr;
  };
  for (tai* p : removable_items<tai>(list)) {
    if (p->kind == ait_instruction) {
      translate_instruction(cast<tai_cpu_abstract>(p));
      run = nullptr;
    } else if (p->kind == ait_regalloc) {
      auto* ra = cast<tai_regalloc>(p);
      if ((getregtype(ra->reg) != regtype || translate_marker(ra)) && !run) run = ra;
    } else if (p->kind == ait_varloc && getregtype(cast<tai_varloc>(p)->newlocation) == regtype) {
      set_filepos();
      translate_varloc(list, cast<tai_varloc>(p));
    }
  }
  if (current_procinfo)
    current_filepos = current_procinfo->exit_position;
  else
    set_filepos();
}

// ---------------------------------------------------------------------------
// One colouring round.

void trgobj::determine_spill_registers(TAsmList&, tai*) {
  prepare_colouring();
  colour_registers();
  epilogue_colouring();
}

void trgobj::prepare_colouring() {
  make_work_list();
  active_moves = std::make_unique<TLinkedList>();
  frozen_moves = std::make_unique<TLinkedList>();
  coalesced_moves = std::make_unique<TLinkedList>();
  constrained_moves = std::make_unique<TLinkedList>();
  select_stack.clear();
}

void trgobj::sort_by_adjlength(std::span<TSuperRegister> regs) {
  // The moves depend on the keys only: sorting each register with its
  // list's length in the upper half moves them the same way, without
  // looking the lengths up at every step.
  // a ranks before b when its length is greater: a > (b | 0xFFFF).
  sort_keys_.resize(regs.size());
  for (size_t i = 0; i < regs.size(); ++i) sort_keys_[i] = (adjlength(reginfo[regs[i]]) << 16) | regs[i];
  shell_sort(std::span(sort_keys_), [](uint32_t a, uint32_t b) { return a > (b | 0xFFFFu); });
  for (size_t i = 0; i < regs.size(); ++i) regs[i] = static_cast<TSuperRegister>(sort_keys_[i]);
}

void trgobj::make_work_list() {
  simplify_worklist.clear();
  freeze_worklist.clear();
  spill_worklist.clear();
  simplify_worklist.reserve(reg_count);
  freeze_worklist.reserve(reg_count);
  for (TSuperRegister n = first_virtual; n < reg_count; ++n) {
    tregisterinfo& info = reginfo[n];
    info.degree = static_cast<uint16_t>(adjlength(info));
    // A coalesced register is represented by its alias.
    if (info.flags & ri_coalesced) continue;
    if (info.degree >= usable_count)
      spill_worklist.add(n);
    else if (move_related(n))
      freeze_worklist.add(n);
    else
      simplify_worklist.buf.push_back(n);  // indexed after sorting
  }
  sort_by_adjlength(simplify_worklist.buf);
  simplify_worklist.reindex();
}

bool trgobj::move_related(TSuperRegister n) const {
  const tmovelist* ml = reginfo[n].movelist.get();
  if (!ml) return false;
  return std::any_of(ml->data.begin(), ml->data.end(), [](const Tmoveins* m) {
    return m->state == ms_worklist_moves || m->state == ms_active_moves;
  });
}

void trgobj::colour_registers() {
  // The live values fit the registers: every register has fewer
  // neighbours than there are colours and no move is left to coalesce.
  // Then simplifying takes the work list from its end and nothing else:
  // the degrees it lowers never reach the number of colours, so no
  // register changes lists, and they are not read again (every register
  // finds a colour).
  if (worklist_moves->empty() && freeze_worklist.length() == 0 && spill_worklist.length() == 0) {
    while (simplify_worklist.length() > 0) {
      const TSuperRegister n = simplify_worklist.get();
      select_stack.add(n);
      reginfo[n].flags |= ri_selected;
    }
    assign_colours();
    return;
  }
  // Takes the last register of the simplify list to the select stack; a
  // lambda, so that it is inlined into the loop.
  const auto simplify = [this] {
    const TSuperRegister n = simplify_worklist.get();
    select_stack.add(n);
    reginfo[n].flags |= ri_selected;
    for (TSuperRegister t : reginfo[n].adjlist) {
      if (!is_virtual(t)) continue;
      tregisterinfo& info = reginfo[t];
      if (info.flags & (ri_coalesced | ri_selected)) continue;
      // Most degrees stay above 0 and away from the number of colours.
      if (info.degree > 1 && info.degree != usable_count)
        --info.degree;
      else
        decrement_degree(t);
    }
  };
  for (;;) {
    if (simplify_worklist.length() > 0)
      simplify();
    else if (!worklist_moves->empty())
      coalesce();
    else if (freeze_worklist.length() > 0)
      freeze();
    else if (spill_worklist.length() > 0)
      select_spill();
    else
      break;
  }
  assign_colours();
}

void trgobj::decrement_degree(TSuperRegister m) {
  // A physical register keeps its infinite degree.
  if (!is_virtual(m)) return;
  tregisterinfo& info = reginfo[m];
  if (info.degree == 0) internalerror(200312151);
  const uint16_t d = info.degree--;
  if (d != usable_count) return;
  enable_moves(m);
  for (TSuperRegister t : info.adjlist)
    if (reginfo[t].flags & (ri_coalesced | ri_selected)) enable_moves(t);
  if (!spill_worklist.Delete(m)) internalerror(200310145);
  if (move_related(m))
    freeze_worklist.add(m);
  else
    simplify_worklist.add(m);
}

void trgobj::enable_moves(TSuperRegister n) {
  const tmovelist* ml = reginfo[n].movelist.get();
  if (!ml) return;
  for (Tmoveins* m : ml->data)
    if (m->state == ms_active_moves) {
      active_moves->remove(m);
      m->state = ms_worklist_moves;
      worklist_moves->concat(m);
    }
}

void trgobj::add_worklist(TSuperRegister u) {
  if (!is_virtual(u) || move_related(u) || reginfo[u].degree >= usable_count) return;
  if (!freeze_worklist.Delete(u)) internalerror(200308161);
  simplify_worklist.add(u);
}

bool trgobj::adjacent_ok(TSuperRegister u, TSuperRegister v) const {
  for (TSuperRegister t : reginfo[v].adjlist)
    if (is_virtual(t) && reginfo[t].degree >= usable_count && !interferes(t, u)) return false;
  return true;
}

bool trgobj::conservative(TSuperRegister u, TSuperRegister v) {
  if (marks_.size() < reg_count) marks_.resize(reg_count);
  std::vector<TSuperRegister>& marked = marked_;
  marked.clear();
  int k = 0;
  bool result = true;
  for (TSuperRegister n : reginfo[u].adjlist) {
    if (reginfo[n].flags & (ri_coalesced | ri_selected)) continue;
    if (!marks_[n]) {
      marks_[n] = 1;
      marked.push_back(n);
    }
    if (reginfo[n].degree >= usable_count) ++k;
  }
  const tadjlist& vadj = reginfo[v].adjlist;
  for (uint16_t i = 0; i < vadj.length && result; ++i) {
    const TSuperRegister n = vadj.buf[i];
    const tregisterinfo& info = reginfo[n];
    if (!is_virtual(u) && is_virtual(n) && !interferes(n, u) &&
        int{usable_count} - int{info.fixed_interferences} <= 1)
      result = false;
    else if (!marks_[n] && info.degree >= usable_count && !(info.flags & (ri_coalesced | ri_selected)))
      ++k;
  }
  for (TSuperRegister n : marked) marks_[n] = 0;
  // The flagged register is physical: a neighbour of infinite degree.
  if ((reginfo[u].flags | reginfo[v].flags) & ri_meets_flagged) ++k;
  return result && k < usable_count;
}

void trgobj::coalesce() {
  auto* m = static_cast<Tmoveins*>(worklist_moves->getfirst());
  const TSuperRegister a = get_alias(m->x), b = get_alias(m->y);
  const TSuperRegister u = is_virtual(b) ? a : b;
  const TSuperRegister v = is_virtual(b) ? b : a;
  if (u == v) {
    m->state = ms_coalesced_moves;
    coalesced_moves->insert(m);
    add_worklist(u);
  } else if (!is_virtual(v) || interferes(u, v)) {
    m->state = ms_constrained_moves;
    constrained_moves->insert(m);
    add_worklist(u);
    add_worklist(v);
  } else if (((!is_virtual(u) && adjacent_ok(u, v)) || conservative(u, v)) &&
             (is_virtual(u) || usable_set.contains(u))) {
    m->state = ms_coalesced_moves;
    coalesced_moves->insert(m);
    combine(u, v);
    add_worklist(u);
  } else {
    m->state = ms_active_moves;
    active_moves->insert(m);
  }
}

// Appends v's moves that u's list does not hold.  The moves of u's list
// are marked first, so that each check takes constant time: merging a
// long chain of coalesced moves stays linear in the lists' lengths.
void trgobj::merge_movelists(TSuperRegister u, TSuperRegister v) {
  const tmovelist* vl = reginfo[v].movelist.get();
  if (!vl) return;
  std::unique_ptr<tmovelist>& ul = reginfo[u].movelist;
  if (!ul) ul = std::make_unique<tmovelist>();
  // Each merge coalesces another register: the count cannot wrap.
  const uint32_t mark = ++merge_count_;
  for (Tmoveins* m : ul->data) m->merge_mark = mark;
  for (Tmoveins* m : vl->data)
    if (m->merge_mark != mark) {
      m->merge_mark = mark;
      ul->data.push_back(m);
    }
}

void trgobj::combine(TSuperRegister u, TSuperRegister v) {
  if (!freeze_worklist.Delete(v)) spill_worklist.Delete(v);
  coalesced_regs.add(v);
  reginfo[v].flags |= ri_coalesced;
  reginfo[v].alias = u;
  merge_movelists(u, v);
  enable_moves(v);
  // add_edge(t, u) never grows v's list: neither t nor u is v.  The
  // flagged register is met at its place in the list.
  // The edge is tested once: add_edge(t, u) would test it again.
  const auto meet = [this, u](TSuperRegister t) {
    const uint8_t tflags = reginfo[t].flags;
    if (tflags & ri_coalesced) return;
    if (!interferes(t, u)) {
      if (t != u && interferences) add_new_edge(t, u);
      if (is_virtual(u) && !(tflags & ri_selected)) ++reginfo[u].degree;
    } else if (!(tflags & ri_selected)) {
      decrement_degree(t);
    }
  };
  const tadjlist& vadj = reginfo[v].adjlist;
  const bool flagged = reginfo[v].flags & ri_meets_flagged;
  const uint16_t flagged_pos = reginfo[v].flagged_pos;
  for (uint16_t i = 0; i < vadj.length; ++i) {
    if (flagged && i == flagged_pos) meet(flagged_reg);
    meet(vadj.buf[i]);
  }
  if (flagged && flagged_pos == vadj.length) meet(flagged_reg);
  if (reginfo[u].degree >= usable_count && freeze_worklist.Delete(u)) spill_worklist.add(u);
}

void trgobj::freeze() {
  const TSuperRegister u = freeze_worklist.get();
  simplify_worklist.add(u);
  freeze_moves(u);
}

void trgobj::freeze_moves(TSuperRegister u) {
  const tmovelist* ml = reginfo[u].movelist.get();
  if (!ml) return;
  const TSuperRegister au = get_alias(u);
  for (Tmoveins* m : ml->data) {
    if (m->state != ms_worklist_moves && m->state != ms_active_moves) continue;
    const TSuperRegister v = get_alias(m->y) == au ? get_alias(m->x) : get_alias(m->y);
    if (m->state == ms_active_moves)
      active_moves->remove(m);
    else
      worklist_moves->remove(m);
    m->state = ms_frozen_moves;
    frozen_moves->insert(m);
    if (is_virtual(v) && !move_related(v) && reginfo[v].degree < usable_count && freeze_worklist.Delete(v))
      simplify_worklist.add(v);
  }
}

void trgobj::select_spill() {
  // The most neighbours first, the lower weight on equal counts; the spill
  // code's own registers only when nothing else is left, then the fewest
  // neighbours first.
  int64_t best = spill_worklist.best();
  if (best < 0)
    for (uint32_t i = 0; i < spill_worklist.length(); ++i) {
      const tregisterinfo& info = reginfo[spill_worklist.buf[i]];
      if (adjlength(info) == 0) continue;
      const tregisterinfo* b = best < 0 ? nullptr : &reginfo[spill_worklist.buf[static_cast<size_t>(best)]];
      if (!b || adjlength(info) < adjlength(*b) ||
          (adjlength(info) == adjlength(*b) && info.weight < b->weight))
        best = i;
    }
  if (best < 0) best = 0;
  const TSuperRegister n = spill_worklist.buf[static_cast<size_t>(best)];
  spill_worklist.deleteidx(static_cast<uint32_t>(best));
  simplify_worklist.add(n);
  freeze_moves(n);
}

void trgobj::assign_colours() {
  spilled_regs.clear();
  for (TSuperRegister i = 0; i < reg_count; ++i) reginfo[i].colour = i;
  coloured_.assign(reg_count, 0);
  std::fill(coloured_.begin(), coloured_.begin() + first_virtual, 1);
  // A coloured register's colour is physical: with every physical and
  // usable register below 64 the colours taken fit one word.
  const bool small = first_virtual <= 64 && std::all_of(usable_regs.begin(), usable_regs.end(),
                                                        [](TSuperRegister r) { return r < 64; });
  // The usable registers as a word, when their preference order is the
  // order of their numbers.
  uint64_t usable_mask = 0;
  for (TSuperRegister r : usable_regs)
    if (r < 64) usable_mask |= uint64_t{1} << r;
  const bool usable_ascending = small && std::is_sorted(usable_regs.begin(), usable_regs.end());
  while (select_stack.length > 0) {
    const TSuperRegister n = select_stack.get();
    std::vector<TSuperRegister>::const_iterator free;
    if (small) {
      uint64_t taken = 0;
      for (TSuperRegister t : reginfo[n].adjlist) {
        const TSuperRegister a = get_alias(t);
        if (coloured_[a]) taken |= uint64_t{1} << reginfo[a].colour;
      }
      if (usable_ascending) {
        // The first usable register in preference order is the lowest.
        const uint64_t avail = usable_mask & ~taken;
        if (avail == 0) {
          spilled_regs.add(n);
          continue;
        }
        reginfo[n].colour = static_cast<TSuperRegister>(std::countr_zero(avail));
        coloured_[n] = 1;
        continue;
      }
      free = std::find_if(usable_regs.cbegin(), usable_regs.cend(),
                          [taken](TSuperRegister r) { return !((taken >> r) & 1u); });
    } else {
      std::bitset<256> taken;
      for (TSuperRegister t : reginfo[n].adjlist) {
        const TSuperRegister a = get_alias(t);
        if (coloured_[a] && reginfo[a].colour < 256) taken.set(reginfo[a].colour);
      }
      free = std::find_if(usable_regs.cbegin(), usable_regs.cend(),
                          [&taken](TSuperRegister r) { return !taken.test(r); });
    }
    if (free == usable_regs.cend()) {
      spilled_regs.add(n);
      continue;
    }
    reginfo[n].colour = *free;
    coloured_[n] = 1;
  }
  for (uint16_t i = 0; i < coalesced_regs.length; ++i) {
    const TSuperRegister v = coalesced_regs.buf[i];
    reginfo[v].colour = reginfo[get_alias(v)].colour;
  }
}

void trgobj::epilogue_colouring() {
  all_moves->concatlist(*worklist_moves);
  for (std::unique_ptr<TLinkedList>* l :
       {&active_moves, &frozen_moves, &coalesced_moves, &constrained_moves}) {
    all_moves->concatlist(**l);
    l->reset();
  }
}

// ---------------------------------------------------------------------------
// Spilling.

int32_t trgobj::spill_size(TSuperRegister supreg) const {
  int32_t size = tcgsize2size[reg_cgsize(newreg(regtype, supreg, reginfo[supreg].subreg))];
  if (handles_references()) size = std::max(size, tcgsize2size[reg_cgsize(newreg(regtype, supreg, R_SUBQ))]);
  return size;
}

void trgobj::get_spill_temp(TAsmList& list, std::vector<treference>& spilltemps, TSuperRegister supreg) {
  const int32_t size = spill_size(supreg);
  if (!tg) internalerror(2026122944);
  tg->gettemp(list, size, size, tt_noreuse, spilltemps[supreg]);
}

bool trgobj::share_spill_slot(TSuperRegister t, std::vector<treference>& spilltemps) {
  const tmovelist* ml = reginfo[t].movelist.get();
  if (!ml) return false;
  for (const Tmoveins* m : ml->data) {
    const TSuperRegister other = get_alias(m->x == t ? m->y : m->x);
    if (other == t || other >= spillinfo.size() || !spillinfo[other].spilled) continue;
    const std::vector<TSuperRegister>& row = spillinfo[other].ifrow;
    if (std::binary_search(row.begin(), row.end(), t)) continue;
    spilltemps[t] = spillinfo[other].location;
    return true;
  }
  return false;
}

int32_t trgobj::spill_weight(TSuperRegister s) const { return saturating_add(reginfo[s].weight, 1); }

bool trgobj::addreginfo(tspillregsinfo& regs, const tsuperregisterset& r, TRegister reg, topertype kind) {
  const TSuperRegister s = get_alias(getsupreg(reg));
  int i = 0;
  while (i < regs.count && regs.reginfo[static_cast<size_t>(i)].orig_supreg != s) ++i;
  if (i == regs.count) {
    if (regs.count == static_cast<int32_t>(regs.reginfo.size())) internalerror(2003120301);
    ++regs.count;
  }
  tspillreginfo& e = regs.reginfo[static_cast<size_t>(i)];
  e.orig_supreg = s;
  e.subreg_set.include(get_spill_subreg(reg));
  if (!r.contains(s)) return false;
  e.must_spill = true;
  e.read = e.read || kind != operand_write;
  e.written = e.written || kind != operand_read;
  return true;
}

bool trgobj::instr_get_oper_spilling_info(tspillregsinfo& regs, const tsuperregisterset& r,
                                          tai_cpu_abstract* instr, int opidx) {
  const toper& o = *instr->oper[opidx];
  if (o.typ == top_reg && getregtype(o.reg) == regtype)
    return addreginfo(regs, r, o.reg, instr->spilling_get_operation_type(opidx));
  if (o.typ != top_ref || !handles_references()) return false;
  bool result = false;
  for (TRegister reg : {o.ref->base, o.ref->index})
    if (reg != REG_NONE && getregtype(reg) == regtype)
      result = addreginfo(regs, r, reg, instr->spilling_get_operation_type_ref(opidx, reg)) || result;
  return result;
}

void trgobj::try_replace_reg(const tspillregsinfo& regs, TRegister& reg) {
  const TSuperRegister s = get_alias(getsupreg(reg));
  for (int i = 0; i < regs.count; ++i) {
    const tspillreginfo& e = regs.reginfo[static_cast<size_t>(i)];
    if (e.orig_supreg == s && e.must_spill) {
      reg = setsupreg(reg, getsupreg(e.load_reg));
      return;
    }
  }
}

void trgobj::substitute_spilled_registers(const tspillregsinfo& regs, tai_cpu_abstract* instr, int opidx) {
  toper& o = *instr->oper[opidx];
  if (o.typ == top_reg && getregtype(o.reg) == regtype) try_replace_reg(regs, o.reg);
  if (o.typ != top_ref || !handles_references()) return;
  for (TRegister* reg : {&o.ref->base, &o.ref->index})
    if (*reg != REG_NONE && getregtype(*reg) == regtype) try_replace_reg(regs, *reg);
}

tai* trgobj::live_at_instruction(tai_cpu_abstract* instr) {
  tai* pos = instr->previous_tai();
  for (; pos && pos->kind == ait_regalloc; pos = pos->previous_tai()) {
    const auto* ra = cast<tai_regalloc>(pos);
    if (ra->instr && ra->instr != instr) break;
    if (ra->ratype == ra_dealloc && ra->instr == instr && getregtype(ra->reg) == regtype)
      live_regs.add(getsupreg(ra->reg));
  }
  return pos;
}

void trgobj::load_spilled(TAsmList& list, tai_cpu_abstract* instr, tai* pos, std::span<tspillreginfo> entries,
                          const std::vector<treference>& spilltemps) {
  for (tspillreginfo& e : entries)
    if (e.must_spill && e.read) {
      e.load_reg = getregisterinline(list, e.subreg_set);
      do_spill_read(list, pos, spilltemps[e.orig_supreg], e.load_reg, e.orig_supreg);
      reginfo[getsupreg(e.load_reg)].flags |= ri_spill_helper;
    }
  // A register only read dies at the instruction.
  for (tspillreginfo& e : entries)
    if (e.must_spill && e.read && !e.written) {
      add_reg_instruction(instr, e.load_reg, spill_weight(e.orig_supreg));
      ungetregisterinline(list, e.load_reg);
    }
}

void trgobj::store_spilled(TAsmList& list, tai_cpu_abstract* instr, std::span<tspillreginfo> entries,
                           const std::vector<treference>& spilltemps) {
  for (tspillreginfo& e : entries)
    if (e.must_spill && e.written) {
      if (!e.read) {
        e.store_reg = getregisterinline(list, e.subreg_set);
        e.load_reg = e.store_reg;
        reginfo[getsupreg(e.store_reg)].flags |= ri_spill_helper;
      } else {
        e.store_reg = e.load_reg;
      }
      add_reg_instruction(instr, e.store_reg, spill_weight(e.orig_supreg));
    }
  // A store needs an item after the instruction to go before.
  if (!instr->next) list.concat(new tai_marker(mark_Position));
  for (tspillreginfo& e : entries)
    if (e.must_spill && e.written) {
      do_spill_written(list, instr, spilltemps[e.orig_supreg], e.store_reg, e.orig_supreg);
      ungetregisterinline(list, e.store_reg);
    }
}

bool trgobj::instr_spill_register(TAsmList& list, tai_cpu_abstract* instr, const tsuperregisterset& r,
                                  const std::vector<treference>& spilltemps) {
  tspillregsinfo regs;
  bool spill = false;
  for (int i = 0; i < instr->ops; ++i) spill = instr_get_oper_spilling_info(regs, r, instr, i) || spill;
  if (!spill) return false;
  const std::span<tspillreginfo> entries(regs.reginfo.data(), static_cast<size_t>(regs.count));
  // Registers whose life ends at this instruction are live while it runs;
  // loads go before the markers that precede it.
  const TSuperRegisterWorklist saved = live_regs;
  tai* const pos = live_at_instruction(instr);
  load_spilled(list, instr, pos, entries, spilltemps);
  store_spilled(list, instr, entries, spilltemps);
  live_regs = saved;
  for (int i = 0; i < instr->ops; ++i) substitute_spilled_registers(regs, instr, i);
  add_cpu_interferences(instr);
  return true;
}

bool trgobj::walk_spill_marker(TAsmList& list, tai_regalloc* ra, const tsuperregisterset& regs_to_spill) {
  // A set names physical registers only, which are never spilled.
  if (ra->is_set()) {
    ra->for_each_reg([this, ra](TRegister r) {
      if (ra->ratype == ra_alloc) live_regs.add(getsupreg(r));
      if (ra->ratype == ra_dealloc) live_regs.Delete(getsupreg(r));
    });
    return false;
  }
  const TSuperRegister s = getsupreg(ra->reg);
  if (!regs_to_spill.contains(get_alias(s))) {
    if (ra->ratype == ra_alloc) live_regs.add(s);
    if (ra->ratype == ra_dealloc) live_regs.Delete(s);
    return false;
  }
  // A register spilled to its initial location needs no initial load.
  if (ra->ratype == ra_alloc && get_alias(s) == s && (reginfo[s].flags & ri_has_initial_loc) &&
      is_instruction(ra->instr)) {
    tai* load = ra->instr;
    forget_instruction(load);
    list.remove(load);
    delete load;
    reginfo[s].weight -= 100;
  }
  return true;
}

void trgobj::assign_spill_slot(TAsmList& templist, TSuperRegister t, std::vector<treference>& spilltemps) {
  // The interference row as it was, for slot sharing in later spills; only
  // slot sharing reads it, and a long-lived register's row is long.
  const bool share = current_settings.optimizerswitches.contains(cs_opt_level3);
  std::vector<TSuperRegister>& row = spillinfo[t].ifrow;
  row.clear();
  if (const tadjlist& adj = reginfo[t].adjlist; adj && share) {
    row.assign(adj.begin(), adj.end());
    std::sort(row.begin(), row.end());
  }
  clear_interferences(t);
  bool needs_slot = true;
  if (reginfo[t].flags & ri_has_initial_loc) {
    spilltemps[t] = spillinfo[t].location;
    needs_slot = false;
  }
  if (needs_slot && share) needs_slot = !share_spill_slot(t, spilltemps);
  if (needs_slot) get_spill_temp(templist, spilltemps, t);
  spillinfo[t].spilled = true;
  spillinfo[t].location = spilltemps[t];
}

bool trgobj::rewrite_for_spills(TAsmList& list, tai* headertai, const tsuperregisterset& regs_to_spill,
                                const std::vector<treference>& spilltemps) {
  bool rewritten = false;
  for (tai* p = headertai ? headertai : first_tai(list); p;) {
    if (p->kind == ait_instruction) {
      auto* instr = cast<tai_cpu_abstract>(p);
      current_filepos = instr->fileinfo;
      rewritten = instr_spill_register(list, instr, regs_to_spill, spilltemps) || rewritten;
    } else if (p->kind == ait_regalloc && getregtype(cast<tai_regalloc>(p)->reg) == regtype) {
      auto* ra = cast<tai_regalloc>(p);
      if (walk_spill_marker(list, ra, regs_to_spill)) {
        // Read after the marker's work: it may have freed the next item.
        p = ra->next_tai();
        list.remove(ra);
        delete ra;
        continue;
      }
    }
    p = p->next_tai();
  }
  return rewritten;
}

bool trgobj::spill_registers(TAsmList& list, tai* headertai) {
  live_regs.clear();
  sort_by_adjlength(std::span(spilled_regs.buf.data(), spilled_regs.length));
  for (TSuperRegister v = first_virtual; v < reg_count; ++v)
    reginfo[v].flags &= static_cast<uint8_t>(~ri_selected);
  std::vector<treference> spilltemps(reg_count);
  if (spillinfo.size() < reg_count) spillinfo.resize(reg_count);
  tsuperregisterset regs_to_spill(reg_count);
  // The fewest neighbours first.
  TAsmList templist;
  for (uint16_t i = spilled_regs.length; i-- > 0;) {
    regs_to_spill.include(spilled_regs.buf[i]);
    assign_spill_slot(templist, spilled_regs.buf[i], spilltemps);
  }
  list.insertlistafter(headertai, templist);
  const bool rewritten = rewrite_for_spills(list, headertai, regs_to_spill, spilltemps);
  if (current_procinfo) current_filepos = current_procinfo->exit_position;
  if (tg)
    for (uint16_t i = 0; i < spilled_regs.length; ++i) tg->ungetiftemp(list, spilltemps[spilled_regs.buf[i]]);
  return rewritten;
}

}  // namespace zrk
