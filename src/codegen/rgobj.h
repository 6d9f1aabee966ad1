// The register allocator: one trgobj per register type and routine
// replaces the virtual registers that code generation hands out by
// physical registers.  Iterated graph colouring with conservative
// coalescing of moves; registers that cannot be coloured are spilled to
// stack slots (tg, codegen/tgobj.h) and the graph is coloured again.
//
// Use by the low-level code generator (the AArch64 allocators are trgcpu
// and trgintcpu of codegen/rgcpu.h, with their usable registers):
//
//   init_register_allocators:
//     auto ints = std::make_unique<trgintcpu>(RT_INT, R_SUBQ, aarch64_usable_int_regs, 33,
//     tcpuregisterset{}); auto mms = std::make_unique<trgcpu>(RT_MM, R_SUBMMD, aarch64_usable_mm_regs, 32,
//     tcpuregisterset{}); mms->address_allocator = ints.get(); add_reg_instruction_hook =
//     [this](tai_cpu_abstract* i, TRegister r) {
//       if (trgobj* a = allocator_of(r)) a->add_reg_instruction(i, r, execution_weight);
//     };
//   getintregister:       ints->getregister(list, cgsize2subreg(RT_INT, size))
//   getaddressregister:   ints->getregister(list, R_SUBQ)
//   physical registers:   getcpuregister / ungetcpuregister put allocation
//                         and release markers; alloccpuregisters /
//                         dealloccpuregisters do it for a set (around calls)
//   a register-to-register move it emitted:  add_move_instruction(instr)
//   a value that starts in memory:           set_reg_initial_location(r, ref)
//   entry and exit code made after the body but placed before it:
//                         set_live_range_direction(rad_backwards_reinit)
//                         ... rad_forward
//   the finished routine: do_register_allocation(list, headertai) on the
//                         vector allocator, then on the integer one (the
//                         vector spill code may take integer registers);
//                         then translate_register for registers kept
//                         outside the list.  used_physical_regs tells the
//                         prologue which callee-saved registers to save;
//                         tg's last_temp_offset includes the spill slots.
//
// Spill slots come from the temporary allocator tg (kind tt_noreuse); the
// spill loads and stores are taicpu::spilling_create_load / _store, or go
// through an index register for slots out of their reach.
//
// Rules the code must keep:
// - Every register operand of an instruction reaches add_reg_instruction
//   (the instruction items call the hook when they load operands), so the
//   allocator knows where each virtual register is used.  The allocator
//   records the uses of its own spill code itself.
// - A virtual register lives from the first to the last item that uses it,
//   in list order.  A value that must survive a backward jump is kept alive
//   to the jump by a synchronisation marker (a_reg_sync).
// - A register dies at its last use: an instruction may get the same
//   physical register for a register it reads last and one it writes.
// - Physical registers live between their allocation and release markers
//   and interfere with every virtual register live there.
// - An instruction that ends up moving a register to itself (mov or fmov
//   without postfix or condition) disappears, reported or not: a
//   64-to-32-bit truncation must not be written as mov w, w.
// - Register lists and lane operands name physical registers.
//
// After do_register_allocation the list holds physical registers only, and
// the allocation and release markers name the colours.  More than 65532
// virtual registers in one routine is the fatal message 03202.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "asmlist/aasmtai.h"
#include "codegen/cgbase.h"
#include "core/carena.h"
#include "core/cclasses.h"

namespace zrk {

class taicpu;

// A set of subregister codes 0..35.
struct tsubregisterset {
  uint64_t bits = 0;
  constexpr bool contains(tsubregister s) const { return (bits >> s) & 1u; }
  constexpr void include(tsubregister s) { bits |= uint64_t{1} << s; }
  constexpr bool empty() const { return bits == 0; }
};

// A set of superregisters sized to the routine's registers.
class tsuperregisterset {
 public:
  explicit tsuperregisterset(size_t n = 0) : words_((n + 63) / 64) {}
  bool contains(TSuperRegister r) const {
    return r / 64 < words_.size() && ((words_[r / 64] >> (r % 64)) & 1u);
  }
  void include(TSuperRegister r) {
    if (r / 64 >= words_.size()) words_.resize(r / 64 + 1);
    words_[r / 64] |= uint64_t{1} << (r % 64);
  }

 private:
  std::vector<uint64_t> words_;
};

// The interference relation: a sparse square bit matrix over
// superregister pairs in pages of 256 x 256 bits, allocated where edges
// exist.
class Tinterferencebitmap : public TObject {
 public:
  Tinterferencebitmap();
  // The first page, which holds every pair of a routine with fewer than
  // 256 registers, is reached without the page table.
  bool get(TSuperRegister a, TSuperRegister b) const {
    if ((a | b) < 256) return first_ && bit(*first_, a, b);
    const tpage* page = page_of(a, b);
    return page && bit(*page, a, b);
  }
  void set(TSuperRegister a, TSuperRegister b) {
    if ((a | b) < 256 && first_) {
      (*first_)[(b & 255u) * 32 + (a & 255u) / 8] |= static_cast<uint8_t>(1u << (a & 7u));
    } else if (tpage* page = page_of(a, b)) {
      (*page)[(b & 255u) * 32 + (a & 255u) / 8] |= static_cast<uint8_t>(1u << (a & 7u));
    } else {
      set_paged(a, b);
    }
  }
  void unset(TSuperRegister a, TSuperRegister b);
  // Both (a, b) and (b, a).
  void set_pair(TSuperRegister a, TSuperRegister b) {
    if ((a | b) < 256 && first_) {
      (*first_)[b * 32u + a / 8u] |= static_cast<uint8_t>(1u << (a & 7u));
      (*first_)[a * 32u + b / 8u] |= static_cast<uint8_t>(1u << (b & 7u));
    } else {
      set(b, a);
      set(a, b);
    }
  }
  // The 32 bytes of the first page that hold the bits (a, b) for every a
  // below 256, bit a % 8 of byte a / 8, for a b below 256; the page is
  // made when missing and never moves.
  const uint8_t* first_row(TSuperRegister b) { return (first_ ? first_ : make_first())->data() + (b & 255u) * 32; }

  uint8_t high_row_page = 1;  // highest row of the page table
  uint8_t high_col_page = 0;  // highest column page allocated

 private:
  using tpage = std::array<uint8_t, 8192>;
  // The pages of a row of the table, nil where none is allocated; pages_
  // owns them, so that the table goes without a walk over its slots.
  using tpagerow = std::array<tpage*, 256>;
  static bool bit(const tpage& page, TSuperRegister a, TSuperRegister b) {
    return (page[(b & 255u) * 32 + (a & 255u) / 8] >> (a & 7u)) & 1u;
  }
  // The page holding the bit (a, b); nil where none is allocated.
  tpage* page_of(TSuperRegister a, TSuperRegister b) const {
    const size_t row = a >> 8u;
    return row < rows_.size() ? rows_[row][b >> 8u] : nullptr;
  }
  tpage* make_first();
  void set_paged(TSuperRegister a, TSuperRegister b);
  // A new zeroed page at (row, col).
  tpage* add_page(size_t row, size_t col);
  std::vector<tpagerow> rows_;
  std::vector<std::unique_ptr<tpage>> pages_;
  tpage* first_ = nullptr;  // page (0, 0) once allocated
};

// A register-to-register move: x the source, y the destination.
enum tmoveinsstate : uint8_t {
  ms_coalesced_moves = 0,
  ms_constrained_moves,  // its ends interfere or both are physical
  ms_frozen_moves,       // given up
  ms_worklist_moves,
  ms_active_moves  // not yet coalescable
};

class Tmoveins : public TLinkedListItem {
 public:
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  tmoveinsstate state = ms_worklist_moves;
  TSuperRegister x = 0;
  TSuperRegister y = 0;
  uint32_t merge_mark = 0;  // the last merge of move lists that saw it
};

// Storage for a standard container from the current arena (the heap when
// there is none), given back with it.
template <class T>
struct tarenaallocator {
  using value_type = T;
  tarenaallocator() = default;
  template <class U>
  tarenaallocator(const tarenaallocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(TArena::allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { TArena::release(p); }
  friend bool operator==(const tarenaallocator&, const tarenaallocator&) { return true; }
};

// The moves a register takes part in, in the order they joined it.
struct tmovelist {
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }
  std::vector<Tmoveins*, tarenaallocator<Tmoveins*>> data;
};

// Arrays of superregisters (the adjacency lists) carved from chunks of
// the current arena instead of one heap block each.  Capacities are powers
// of two; an array given back is kept for the next one of its size.  The
// chunks go with the pool.
class tsuperregpool {
 public:
  tsuperregpool() = default;
  ~tsuperregpool();
  tsuperregpool(const tsuperregpool&) = delete;
  tsuperregpool& operator=(const tsuperregpool&) = delete;
  // An array of 1 << log2 entries (log2 from 2 to 16).
  TSuperRegister* take(uint8_t log2) {
    if (TSuperRegister* p = spare_[log2]) {
      std::memcpy(&spare_[log2], p, sizeof(TSuperRegister*));
      return p;
    }
    const size_t bytes = sizeof(TSuperRegister) << log2;
    if (bytes > chunk_bytes / 4 || bytes > static_cast<size_t>(end_ - free_)) return take_new(bytes);
    auto* p = reinterpret_cast<TSuperRegister*>(free_);
    free_ += bytes;
    return p;
  }
  void give(TSuperRegister* p, uint8_t log2) noexcept;

 private:
  static constexpr size_t chunk_bytes = 16384;
  // An array from a chunk of its own or from a new chunk.
  TSuperRegister* take_new(size_t bytes);
  std::vector<void*> chunks_;
  char* free_ = nullptr;  // the rest of the last chunk
  char* end_ = nullptr;
  std::array<TSuperRegister*, 17> spare_{};  // arrays given back, by size
};

// A register's interfering registers in the order their edges came; an
// empty list holds no array.
struct tadjlist {
  TSuperRegister* buf = nullptr;
  uint16_t length = 0;
  uint8_t log2 = 0;  // the array has 1 << log2 entries
  explicit operator bool() const { return length != 0; }
  const TSuperRegister* begin() const { return buf; }
  const TSuperRegister* end() const { return buf + length; }
};

// Flags of a register's entry.
constexpr uint8_t ri_coalesced = 1;        // joined another register (alias)
constexpr uint8_t ri_selected = 2;         // on the select stack
constexpr uint8_t ri_spill_helper = 4;     // made by the spill code around one instruction
constexpr uint8_t ri_has_initial_loc = 8;  // the value starts in memory
constexpr uint8_t ri_meets_flagged = 16;   // interferes with the allocator's flagged register

struct tregisterinfo {
  tai* live_start = nullptr;  // first item using the register
  tai* live_end = nullptr;    // last item using it
  tsubregister subreg = 0;    // the view it was made with
  TSuperRegister alias = 0;
  TSuperRegister colour = 0;
  std::unique_ptr<tmovelist> movelist;
  tadjlist adjlist;  // interfering registers
  // With ri_meets_flagged: the place of the flagged register in the list
  // of interfering registers, which holds no entry for it (the entries
  // before it).
  uint16_t flagged_pos = 0;
  uint16_t degree = 0;
  uint8_t flags = 0;
  int32_t weight = 0;                // execution weight of its uses, saturating
  uint16_t fixed_interferences = 0;  // usable physical registers it interferes with
};

// The registers' entries, indexed by superregister.
using tregisterinfos = std::vector<tregisterinfo, tarenaallocator<tregisterinfo>>;

// A register's stack slot or initial memory location.
struct tspillinfo {
  treference location;  // no temporary position until one is set
  bool spilled = false;
  // The registers it interfered with when it was spilled, sorted (kept
  // only where spill slots are shared).
  std::vector<TSuperRegister> ifrow;
};

// How one instruction uses one register that needs spill bookkeeping.
struct tspillreginfo {
  tsubregisterset subreg_set;
  TSuperRegister orig_supreg = 65535;
  TRegister load_reg = TRegister(0xFFFFFFFFu);
  TRegister store_reg = TRegister(0xFFFFFFFFu);
  bool read = false;
  bool written = false;
  bool must_spill = false;
};

struct tspillregsinfo {
  int32_t count = 0;
  std::array<tspillreginfo, 4> reginfo;
};

// Directions of live-range recording: forward, backward (code generated
// before the code already in the list), backward starting a new phase.
enum tliverangedirection : uint8_t { rad_forward = 0, rad_backwards = 1, rad_backwards_reinit = 2 };

// A work list of superregisters like TSuperRegisterWorklist (add at the
// end, take from the end, a removal moves the last entry into the gap)
// that also knows where each register stands, so that removals take
// constant time.  A register is never in it twice.
class tindexedworklist {
 public:
  uint32_t length() const { return static_cast<uint32_t>(buf.size()); }
  bool contains(TSuperRegister s) const { return s < pos_.size() && pos_[s] != npos; }
  void add(TSuperRegister s) {
    if (s >= pos_.size()) grow(s);
    if (pos_[s] != npos) return;
    pos_[s] = length();
    buf.push_back(s);
  }
  TSuperRegister get();
  void deleteidx(uint32_t i);
  bool Delete(TSuperRegister s);
  void clear();
  // Room for registers below n without growing.
  void reserve(uint32_t n);
  // After buf was reordered.
  void reindex();

  std::vector<TSuperRegister> buf;

 protected:
  // The position of a register that is in the list.
  uint32_t position(TSuperRegister s) const { return pos_[s]; }

 private:
  static constexpr uint32_t npos = 0xFFFFFFFFu;
  // Room in pos_ for s.
  void grow(TSuperRegister s);
  std::vector<uint32_t> pos_;
};

struct tregisterinfo;

// The spill candidates: a work list that also keeps, in a tree over its
// positions, the candidate select_spill takes first among those that are
// not the spill code's own: the most neighbours, then the lowest weight,
// then the earliest position.  So picking one costs no scan of the list.
class tspillworklist : public tindexedworklist {
 public:
  explicit tspillworklist(const tregisterinfos& info) : info_(info) {}
  void add(TSuperRegister s);
  void deleteidx(uint32_t i);
  bool Delete(TSuperRegister s);
  void clear();
  // The register's neighbours changed.
  void update(TSuperRegister s) {
    if (contains(s)) set_leaf(position(s));
  }
  // The position of the first choice; -1 when every candidate is the spill
  // code's own or has no neighbours.
  int64_t best() const { return tree_.empty() || tree_[1] == npos ? int64_t{-1} : int64_t{tree_[1]}; }

 private:
  static constexpr uint32_t npos = 0xFFFFFFFFu;
  void set_leaf(uint32_t i);
  uint32_t pick(uint32_t a, uint32_t b) const;
  const tregisterinfos& info_;
  uint32_t leaves_ = 0;
  std::vector<uint32_t> tree_;  // node n: the best position below it
};

class trgobj : public TObject {
 public:
  // usable: the registers to hand out, in preference order (internal error
  // 200210181 when empty); numbers from first_virtual on are virtual.
  trgobj(tregistertype aregtype, tsubregister adefaultsub, std::span<const TSuperRegister> usable,
         TSuperRegister afirst_virtual, tcpuregisterset preserved);
  ~trgobj() override;
  trgobj(const trgobj&) = delete;
  trgobj& operator=(const trgobj&) = delete;

  // --- virtual operations, in slot order
  // A new virtual register (subregister 0 when the default one is 0).
  virtual TRegister getregister(TAsmList& list, tsubregister subreg);
  // Reserves a physical register from here on (an allocation marker);
  // internal error 2003121503 for a virtual number.
  virtual void getcpuregister(TAsmList& list, TRegister r);
  // Releases it (internal error 2004020902 for a virtual number).
  virtual void ungetcpuregister(TAsmList& list, TRegister r);
  virtual void alloccpuregisters(TAsmList& list, tcpuregisterset r);
  virtual void dealloccpuregisters(TAsmList& list, tcpuregisterset r);
  // Whether the routine uses a register of this type.
  virtual bool uses_registers() const;
  // The whole run over the finished list; headertai is the first item to
  // walk (nil: the list's first).
  virtual void do_register_allocation(TAsmList& list, tai* headertai);
  // Edges an instruction's encoding needs; none here.
  virtual void add_cpu_interferences(tai* p);
  virtual void add_constraints(TRegister reg);
  // The view a spilled register is loaded and stored with.
  virtual tsubregister get_spill_subreg(TRegister r);
  virtual bool do_spill_replace(TAsmList& list, taicpu* instr, TSuperRegister orgreg,
                                const treference& spilltemp);
  // The load of tempreg from the slot before an instruction (inserted
  // after pos; nil: at the list's head) and the store after it.
  virtual void do_spill_read(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                             TSuperRegister orgsupreg);
  virtual void do_spill_written(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                                TSuperRegister orgsupreg);
  virtual bool instr_get_oper_spilling_info(tspillregsinfo& regs, const tsuperregisterset& r,
                                            tai_cpu_abstract* instr, int opidx);
  virtual void substitute_spilled_registers(const tspillregsinfo& regs, tai_cpu_abstract* instr, int opidx);
  // Rewrites one instruction that uses registers to spill: short-lived
  // registers loaded before it and stored after it.  False when it uses
  // none.
  virtual bool instr_spill_register(TAsmList& list, tai_cpu_abstract* instr, const tsuperregisterset& r,
                                    const std::vector<treference>& spilltemps);
  // One colouring round: colours, and the registers it could not colour
  // in spilled_regs.
  virtual void determine_spill_registers(TAsmList& list, tai* headertai);
  // A stack slot for the register (8 bytes at least for integers).
  virtual void get_spill_temp(TAsmList& list, std::vector<treference>& spilltemps, TSuperRegister supreg);
  // Spills spilled_regs; true when an instruction was rewritten.
  virtual bool spill_registers(TAsmList& list, tai* headertai);

  // --- the other operations
  TSuperRegister getnewreg(tsubregister subreg) {
    const TSuperRegister p = reg_count++;
    if (reg_count >= reginfo_capacity) grow_reginfo();
    reginfo[p].subreg = subreg;
    return p;
  }
  // A use of r by instr (an instruction or a synchronisation marker) with
  // the current execution weight; physical registers are ignored.
  void add_reg_instruction(tai* instr, TRegister r, int32_t aweight) {
    const TSuperRegister s = getsupreg(r);
    if (!is_virtual(s) || s >= reg_count) return;
    tregisterinfo& info = reginfo[s];
    info.weight = static_cast<int32_t>(std::min<int64_t>(int64_t{info.weight} + aweight, 2147483647));
    if (backward_ranges) {
      add_reg_instruction_backward(instr, s);
      return;
    }
    if (!info.live_start) info.live_start = instr;
    info.live_end = instr;
  }
  // The first and last items that use a virtual register (nil: none, or
  // not one of this allocator's); the loop hoisting before allocation
  // moves instructions and sets the ranges they then need.
  bool is_virtual_reg(TSuperRegister s) const { return is_virtual(s) && s < reg_count; }
  tai* live_start_of(TSuperRegister s) const { return is_virtual_reg(s) ? reginfo[s].live_start : nullptr; }
  tai* live_end_of(TSuperRegister s) const { return is_virtual_reg(s) ? reginfo[s].live_end : nullptr; }
  void set_live_range(TSuperRegister s, tai* start, tai* end) {
    if (!is_virtual_reg(s)) return;
    reginfo[s].live_start = start;
    reginfo[s].live_end = end;
  }
  // A register-to-register move, a candidate for coalescing.
  void add_move_instruction(tai_cpu_abstract* instr);
  // Whether do_register_allocation has nothing to colour: no virtual
  // register and no move; it would only walk the list for its markers.
  bool nothing_to_colour() const;
  // The work of do_register_allocation for an allocator with nothing to
  // colour whose markers another allocator's walk over the same items
  // notes (rider): all but the walk.  The file position is left as the
  // walk would leave it.
  void allocate_as_rider(TAsmList& list, tai* headertai);
  // A marker of this allocator's type seen by the walk of the allocator
  // it rides with.
  void note_physical_marker(const tai_regalloc& ra);
  void set_live_range_direction(tliverangedirection dir);
  // The virtual register's value starts at ref (internal error 2020090501
  // for a register outside the virtual range).
  void set_reg_initial_location(TRegister reg, const treference& ref);
  // Bytes a spill of the virtual register stores and reloads.
  int32_t spill_size(TSuperRegister supreg) const;
  // The colour of a virtual register (internal error 200602021 for one of
  // another type); physical registers stay as they are.
  void translate_register(TRegister& reg) const;
  // A register that lives only around one instruction of the spill code:
  // interferes with everything live; the highest subregister of the set.
  TRegister getregisterinline(TAsmList& list, tsubregisterset subregconstraints);
  void ungetregisterinline(TAsmList& list, TRegister reg);
  void add_edge(TSuperRegister u, TSuperRegister v) {
    if (u != v && interferences && !has_edge(v, u)) add_new_edge(u, v);
  }
  bool interferes(TSuperRegister u, TSuperRegister v) const;
  // add_edge(u, flagged_reg); for a virtual u only its flag is read and
  // set.
  void add_flagged_edge(TSuperRegister u) {
    if (!is_virtual(u))
      add_edge(u, flagged_reg);
    else if (interferences)
      meet_flagged(u);
  }
  // add_flagged_edge(get_alias(s)); nothing to do for a register that
  // met the flagged one already.
  void add_flagged_edge_of(TSuperRegister s) {
    if (is_virtual(s) && (reginfo[s].flags & (ri_coalesced | ri_meets_flagged)) == ri_meets_flagged) return;
    add_flagged_edge_of_alias(s);
  }
  // add_flagged_edge_of for a register an instruction names; nothing for a
  // physical one: edges between physical registers change nothing (see
  // add_edges_entering).
  void keep_off_flagged(TSuperRegister s) {
    if (is_virtual(s) && (reginfo[s].flags & (ri_coalesced | ri_meets_flagged)) != ri_meets_flagged)
      add_flagged_edge_of_alias(s);
  }
  // The number of registers u interferes with, the flagged one included.
  uint32_t adjlength(TSuperRegister u) const { return adjlength(reginfo[u]); }
  static uint32_t adjlength(const tregisterinfo& info) {
    return uint32_t{info.adjlist.length} + ((info.flags & ri_meets_flagged) ? 1u : 0u);
  }
  // The register n was coalesced into, through every step; the chain is
  // shortened to one step on the way.
  TSuperRegister get_alias(TSuperRegister n) {
    return reginfo[n].flags & ri_coalesced ? get_alias_chain(n) : n;
  }

  tcpuregisterset used_physical_regs;
  uint16_t reginfo_capacity = 0;
  uint16_t reginfo_growth = 16;
  uint16_t reg_count = 0;
  tregistertype regtype;
  tsubregister default_subreg;
  TSuperRegisterWorklist live_regs;
  TSuperRegisterWorklist spilled_regs;
  tsuperregpool adjpool;  // the adjacency lists' arrays
  tregisterinfos reginfo;
  uint16_t usable_count = 0;
  bool backward_ranges = false;
  TSuperRegister first_virtual;
  std::vector<TSuperRegister> usable_regs;
  tcpuregisterset usable_set;
  tcpuregisterset preserved_by_proc;  // stored, not consulted
  std::unique_ptr<Tinterferencebitmap> interferences;
  tindexedworklist simplify_worklist;
  tindexedworklist freeze_worklist;
  tspillworklist spill_worklist{reginfo};
  TSuperRegisterWorklist coalesced_regs;
  TSuperRegisterWorklist select_stack;
  std::unique_ptr<TLinkedList> worklist_moves;
  std::unique_ptr<TLinkedList> active_moves;
  std::unique_ptr<TLinkedList> frozen_moves;
  std::unique_ptr<TLinkedList> coalesced_moves;
  std::unique_ptr<TLinkedList> constrained_moves;
  std::unique_ptr<TLinkedList> all_moves;  // owns every move after a round
  std::unique_ptr<tbitset> seen_in_phase;
  std::unique_ptr<tbitset> ends_in_phase;
  bool marked_used = false;
  bool cpu_regs_taken = false;
  // A physical register that is never a colour and that nearly every
  // register interferes with (the stack pointer): a register's edge to it
  // is the flag ri_meets_flagged and a position in its list instead of an
  // entry, which keeps the lists short.  None by default.
  TSuperRegister flagged_reg = 65535;
  std::vector<tspillinfo> spillinfo;
  // An allocator of another type with nothing to colour whose markers this
  // one's walk over the list notes (note_physical_marker), so that the
  // list is walked once for both; set around do_register_allocation by
  // the code generator.
  trgobj* rider = nullptr;

 private:
  // While the graph is built from the markers (when no register is
  // coalesced yet): per register, how many entries it has in live_regs,
  // the step since which it has been there and the step at which it last
  // left it (0: never), on a clock of marker steps.  A register that
  // leaves the live set met every live one when the later of the two came;
  // one that comes back met again every register live all the time since
  // it left.  Those edges exist, so they are not tried again.
  struct tlivestep {
    uint32_t since = 0;
    uint32_t left = 0;
    uint32_t entries = 0;
    uint32_t slot = 0;  // a live virtual register's index in live_virtual_
  };
  std::vector<tlivestep> live_steps_;
  // The virtual registers in live_regs, in no particular order: a physical
  // register that enters meets only those.
  std::vector<TSuperRegister> live_virtual_;
  uint32_t live_clock_ = 0;
  bool live_steps_on_ = false;

 protected:
  bool is_virtual(TSuperRegister r) const { return r >= first_virtual; }
  // The reference registers of this allocator's type (integer and address
  // allocators only).
  bool handles_references() const { return regtype == RT_INT || regtype == RT_ADDRESS; }
  // add_flagged_edge(get_alias(s)), out of line: most calls of
  // add_flagged_edge_of find the edge made.
  void add_flagged_edge_of_alias(TSuperRegister s);
  // Makes r the flagged register (internal error 2026122945 for a virtual
  // or usable one).
  void set_flagged_register(TSuperRegister r);
  // Records the spill code's own uses of registers of this type.
  void note_spill_uses(tai_cpu_abstract* instr);
  // Inserts item after pos, at the head for a nil pos.
  static void insert_after(TAsmList& list, tai* item, tai* pos);

  // Graph.
  void add_edges_used(TSuperRegister u);
  // Appends b to a's adjacency list.
  void add_neighbour(TSuperRegister a, TSuperRegister b) {
    append_neighbour(a, b);
    spill_worklist.update(a);
  }
  // add_neighbour for an a that is not a spill candidate.
  void append_neighbour(TSuperRegister a, TSuperRegister b) {
    tregisterinfo& info = reginfo[a];
    tadjlist& adj = info.adjlist;
    if (!adj.buf || adj.length == (1u << adj.log2)) grow_adjlist(adj);
    adj.buf[adj.length++] = b;
    if (!is_virtual(b) && usable_set.contains(b) && ++info.fixed_interferences >= usable_count)
      some_fixed_full_ = true;
  }
  // Room for one more entry.
  void grow_adjlist(tadjlist& adj);
  // The virtual register u's edge to the flagged register, which is not
  // in the bitmap: the flag and the place it would have in u's list.
  void meet_flagged(TSuperRegister u) {
    tregisterinfo& info = reginfo[u];
    if (info.flags & ri_meets_flagged) return;
    info.flags |= ri_meets_flagged;
    info.flagged_pos = info.adjlist.length;
    // The flagged register is never usable (set_flagged_register): no
    // fixed interference.
    spill_worklist.update(u);
  }
  // Whether the edge (u, v) exists (the bitmap exists).
  bool has_edge(TSuperRegister u, TSuperRegister v) const {
    if (u == flagged_reg && is_virtual(v)) return reginfo[v].flags & ri_meets_flagged;
    if (v == flagged_reg && is_virtual(u)) return reginfo[u].flags & ri_meets_flagged;
    return interferences->get(u, v);
  }
  void clear_interferences(TSuperRegister u);
  void insert_regalloc_info(TAsmList& list, TSuperRegister u);
  void insert_regalloc_info_all(TAsmList& list);
  void generate_interference_graph(TAsmList& list, tai* headertai);
  // The edges of a register that enters the live set while the graph is
  // built: only to the live registers it may not have met yet.
  void add_edges_entering(TSuperRegister u);
  void add_to_movelist(TSuperRegister u, Tmoveins* m);
  void up_front_spills();
  void translate_registers(TAsmList& list);
  void translate_varloc(TAsmList& list, tai_varloc* vl);
  std::string register_description(TRegister r, bool with_prefix) const;

  // Colouring.
  void prepare_colouring();
  void make_work_list();
  void sort_by_adjlength(std::span<TSuperRegister> regs);
  void colour_registers();
  void decrement_degree(TSuperRegister m);
  void enable_moves(TSuperRegister n);
  bool move_related(TSuperRegister n) const;
  void add_worklist(TSuperRegister u);
  void coalesce();
  bool adjacent_ok(TSuperRegister u, TSuperRegister v) const;
  bool conservative(TSuperRegister u, TSuperRegister v);
  void combine(TSuperRegister u, TSuperRegister v);
  void merge_movelists(TSuperRegister u, TSuperRegister v);
  void freeze();
  void freeze_moves(TSuperRegister u);
  void select_spill();
  void assign_colours();
  void epilogue_colouring();

  // Spilling.
  bool share_spill_slot(TSuperRegister t, std::vector<treference>& spilltemps);
  void assign_spill_slot(TAsmList& templist, TSuperRegister t, std::vector<treference>& spilltemps);
  bool rewrite_for_spills(TAsmList& list, tai* headertai, const tsuperregisterset& regs_to_spill,
                          const std::vector<treference>& spilltemps);
  bool walk_spill_marker(TAsmList& list, tai_regalloc* ra, const tsuperregisterset& regs_to_spill);
  // Re-adds the registers that die at instr to live_regs; the item after
  // which loads go (nil: the list's head).
  tai* live_at_instruction(tai_cpu_abstract* instr);
  void load_spilled(TAsmList& list, tai_cpu_abstract* instr, tai* pos, std::span<tspillreginfo> entries,
                    const std::vector<treference>& spilltemps);
  void store_spilled(TAsmList& list, tai_cpu_abstract* instr, std::span<tspillreginfo> entries,
                     const std::vector<treference>& spilltemps);
  bool addreginfo(tspillregsinfo& regs, const tsuperregisterset& r, TRegister reg, topertype kind);
  void try_replace_reg(const tspillregsinfo& regs, TRegister& reg);
  int32_t spill_weight(TSuperRegister s) const;

 private:
  void add_new_edge(TSuperRegister u, TSuperRegister v) {
    if (u == flagged_reg && is_virtual(v)) return meet_flagged(v);
    if (v == flagged_reg && is_virtual(u)) return meet_flagged(u);
    interferences->set_pair(u, v);
    if (is_virtual(u)) add_neighbour(u, v);
    if (is_virtual(v)) add_neighbour(v, u);
  }
  void add_reg_instruction_backward(tai* instr, TSuperRegister s);
  // The graph walk's work for a marker of a set of physical registers, as
  // for the run of markers it stands for; false where the walk must take
  // the markers one by one (no live steps, a register twice in the live
  // list, not an allocation or release).
  bool note_set_marker(const tai_regalloc& ra);
  // Room in reginfo for the register getnewreg is making (the fatal
  // message 03202 past the last number).
  void grow_reginfo();
  // do_register_allocation without virtual registers.
  void allocate_physical_only(TAsmList& list, tai* headertai);
  TSuperRegister get_alias_chain(TSuperRegister n);
  std::vector<uint8_t> marks_;          // conservative's distinct-neighbour marks
  std::vector<TSuperRegister> marked_;  // and the registers marked
  std::vector<uint32_t> sort_keys_;     // sort_by_adjlength's work
  std::vector<uint8_t> coloured_;       // assign_colours' coloured registers
  uint32_t merge_count_ = 0;            // merges of move lists so far (merge_mark)
  // Whether a register met every usable register, and whether one has an
  // initial location: else up_front_spills finds nothing.
  bool some_fixed_full_ = false;
  bool some_initial_loc_ = false;
};

}  // namespace zrk
