// The register allocator on hand-made instruction lists: colours, the
// allocation markers, coalescing of moves, and the limits.  Every
// allocated list is checked for leftover virtual registers and assembled
// with GNU as; where it computes something it is run in the simulator
// before and after allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codegen/rgfixture.h"
#include "core/globals.h"
#include "core/startup.h"
#include "support/messagecapture.h"
#include "symbols/symsym.h"

namespace zrk {
namespace {

using rgtest::RegallocTest;
using rgtest::volatile_int_regs;

// The allocator with the colouring steps open to the tests.
class exposed_rg : public trgintcpu {
 public:
  using trgintcpu::trgintcpu;
  using trgobj::assign_colours;
  using trgobj::clear_interferences;
  using trgobj::conservative;
  using trgobj::select_spill;
};

// The physical registers the markers of the list name, in order (a marker
// of a set as the run of markers it stands for).
std::vector<std::string> marker_texts(TAsmList& list) {
  std::vector<std::string> texts;
  for (tai* p : items<tai>(list))
    if (p->kind == ait_regalloc) {
      const auto* ra = static_cast<tai_regalloc*>(p);
      ra->for_each_reg(
          [&](TRegister r) { texts.push_back(std::string(REGALLOCSTR[ra->ratype]) + " " + std_regname(r)); });
    }
  return texts;
}

TEST_F(RegallocTest, ARoutineWithoutVirtualRegistersIsLeftAlone) {
  emit(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2));
  EXPECT_FALSE(intregs->uses_registers());
  EXPECT_FALSE(mmregs->uses_registers());
  allocate();
  EXPECT_EQ(instructions(), std::vector<std::string>{"add x0,x1,x2"});
  EXPECT_TRUE(marker_texts(list()).empty());

  intregs->getcpuregister(list(), NR_X19);
  EXPECT_TRUE(intregs->uses_registers());
  EXPECT_TRUE(intregs->used_physical_regs.contains(19));
  x();
  EXPECT_FALSE(mmregs->uses_registers());
  d();
  EXPECT_TRUE(mmregs->uses_registers());
}

// Colours come in the order of the usable registers: the first one no
// coloured neighbour holds.  A register read last by an instruction may
// share its colour with the one the instruction writes.
TEST_F(RegallocTest, ColoursAreTheFirstFreeUsableRegisters) {
  const TRegister a = x(), b = x(), c = x();
  constant(a, 1);
  constant(b, 2);
  op3(A_ADD, c, a, b);
  result(c);
  allocate();
  EXPECT_EQ(instructions(), (std::vector<std::string>{"movz x0,#1", "movz x1,#2", "add x0,x0,x1"}));
  expect_allocated("colours");
  EXPECT_EQ(simulate(), 3u);
  // The markers name the colours, and the colours count as used.
  EXPECT_EQ(marker_texts(list()),
            (std::vector<std::string>{"allocated x0", "allocated x1", "released x0", "released x1",
                                      "allocated x0", "released x0", "allocated x0"}));
  EXPECT_TRUE(intregs->used_physical_regs.contains(0));
  EXPECT_TRUE(intregs->used_physical_regs.contains(1));
  EXPECT_FALSE(intregs->used_physical_regs.contains(2));
}

TEST_F(RegallocTest, LiveValuesNeverShareARegister) {
  // Eight values, all live until the end, summed in the order made.
  std::vector<TRegister> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back(x());
    constant(v.back(), 10 + i);
  }
  TRegister acc = v[0];
  for (int i = 1; i < 8; ++i) {
    const TRegister s = x();
    op3(A_ADD, s, acc, v[i]);
    acc = s;
  }
  result(acc);
  const uint64_t expected = simulate();
  allocate();
  expect_allocated("live");
  std::set<std::string> first_eight;
  const std::vector<std::string> code = instructions();
  for (size_t i = 0; i < 8; ++i) {
    const std::string& text = code[i];
    first_eight.insert(text.substr(5, text.find(',') - 5));
  }
  EXPECT_EQ(first_eight.size(), 8u);
  EXPECT_EQ(simulate(), expected);
}

// Values that live long meet thousands of short-lived ones: their lists
// of neighbours grow far beyond the first arrays, the registers' numbers
// pass 256 (the interference pages beyond the first), and the sum is
// still right.
TEST_F(RegallocTest, LongLivedValuesMeetThousandsOfShortLivedOnes) {
  const TRegister a = x(), b = x();
  constant(a, 3);
  constant(b, 5);
  TRegister acc = a;
  constexpr int steps = 3000;
  for (int i = 0; i < steps; ++i) {
    const TRegister t = x(), s = x();
    constant(t, static_cast<uint64_t>(i));
    op3(A_ADD, s, acc, t);
    acc = s;
  }
  const TRegister r = x();
  op3(A_ADD, r, acc, b);
  result(r);
  const uint64_t expected = 3 + 5 + uint64_t{steps} * (steps - 1) / 2;
  EXPECT_EQ(simulate(), expected);
  allocate();
  expect_allocated("long");
  EXPECT_EQ(simulate(), expected);
  // b met a and every register made while it lived, in the order they
  // came.
  const tadjlist& adj = intregs->reginfo[getsupreg(b)].adjlist;
  std::vector<TSuperRegister> virtuals;
  for (TSuperRegister n : adj)
    if (n >= 33) virtuals.push_back(n);
  EXPECT_TRUE(std::is_sorted(virtuals.begin(), virtuals.end()));
  EXPECT_EQ(virtuals.size(), 2u * steps + 1);  // and a
}

TEST_F(RegallocTest, MovesBetweenRegistersThatNeedNotDifferDisappear) {
  const TRegister a = x(), b = x(), c = x(), r = x();
  constant(a, 5);
  move(b, a);
  opc(A_ADD, c, b, 1);
  move(r, c);
  intregs->getcpuregister(list(), NR_X0);
  move(NR_X0, r);
  allocate();
  // Everything is computed in x0 directly.
  EXPECT_EQ(instructions(), (std::vector<std::string>{"movz x0,#5", "add x0,x0,#1"}));
  expect_allocated("coalesce");
}

// A long chain of copies collapses into one register; the markers of the
// moves that disappear forget them.
TEST_F(RegallocTest, AChainOfCopiesCollapsesAndItsMarkersForgetTheRemovedMoves) {
  TRegister v = x();
  constant(v, 7);
  const TRegister d0 = d();
  for (int i = 0; i < 600; ++i) {
    const TRegister next = x();
    move(next, v);
    v = next;
    // A marker of the other type tied to the move.
    if (i % 100 == 0) mmregs->add_reg_instruction(static_cast<tai*>(list().last()), d0, 1);
  }
  const TRegister dv = d();
  move(dv, d0);
  result(v);
  allocate();
  EXPECT_EQ(instructions(), (std::vector<std::string>{"movz x0,#7"}));
  std::set<const tai*> kept;
  for (tai* p : items<tai>(list())) kept.insert(p);
  int markers = 0;
  for (tai* p : items<tai>(list()))
    if (p->kind == ait_regalloc) {
      ++markers;
      const tai* tied = static_cast<tai_regalloc*>(p)->instr;
      EXPECT_TRUE(!tied || kept.count(tied)) << "a marker tied to a removed instruction";
    }
  EXPECT_GT(markers, 0);
}

TEST_F(RegallocTest, MovesBetweenInterferingRegistersStay) {
  const TRegister a = x(), b = x(), c = x();
  constant(a, 5);
  move(b, a);
  opc(A_ADD, a, a, 1);
  op3(A_ADD, c, a, b);
  result(c);
  allocate();
  EXPECT_EQ(count(A_MOV), 1);
  EXPECT_EQ(simulate(), 11u);
  expect_allocated("constrained");
}

// x18, x29 and sp are physical registers that are never handed out: a
// move from them is never coalesced.
TEST_F(RegallocTest, MovesFromRegistersThatAreNotHandedOutStay) {
  for (const TRegister from : {NR_X18, NR_X29, NR_SP}) {
    SCOPED_TRACE(std_regname(from));
    TearDown();
    SetUp();
    const TRegister a = x(), b = x();
    move(a, from);
    opc(A_ADD, b, a, 16);
    result(b);
    allocate();
    ASSERT_EQ(instructions().size(), 2u);
    EXPECT_EQ(instructions()[0], "mov x0," + gas_regname(from));
    expect_allocated("fixed");
  }
}

TEST_F(RegallocTest, MovesBetweenVectorRegistersAreCoalescedToo) {
  const TRegister i = x(), a = d(), b = d(), r = x();
  constant(i, 0x4045000000000000u);
  move(a, i);
  move(b, a);
  move(r, b);
  result(r);
  const uint64_t expected = simulate();
  allocate();
  EXPECT_EQ(instructions(),
            (std::vector<std::string>{"movz x0,#0", "movk x0,#16453,lsl #48", "fmov d0,x0", "fmov x0,d0"}));
  EXPECT_EQ(simulate(), expected);
  expect_allocated("vector");
}

// The reservation around a call is one marker of the set, which the
// allocator treats as the run of markers of its registers: the same
// colours, the same markers after allocation.
TEST_F(RegallocTest, AReservationIsOneMarkerThatAllocatesAsTheRunOfItsRegisters) {
  // Values live across two calls and values made between them, more than
  // the callee-saved registers hold.
  const auto routine = [this](bool one_marker) {
    std::vector<TRegister> v;
    for (int i = 0; i < 13; ++i) {
      v.push_back(x());
      constant(v.back(), 100 + i);
    }
    for (int call = 0; call < 2; ++call) {
      // The second call's argument: x0 is then twice in the live set.
      if (call == 1) {
        intregs->getcpuregister(list(), NR_X0);
        emit(taicpu::op_reg_reg(A_MOV, NR_X0, v[5]));
      }
      if (one_marker) {
        intregs->alloccpuregisters(list(), volatile_int_regs);
      } else {
        for (TSuperRegister r = 0; r < 31; ++r)
          if (volatile_int_regs.contains(r)) intregs->getcpuregister(list(), newreg(RT_INT, r, R_SUBQ));
      }
      emit(taicpu::op_sym(A_BL, asmdata->refasmsymbol("clobber", AT_FUNCTION, false)));
      // The first call's x1 released on its own: the set's release of it
      // finds it gone.
      if (call == 0) intregs->ungetcpuregister(list(), NR_X1);
      if (one_marker) {
        intregs->dealloccpuregisters(list(), volatile_int_regs);
      } else {
        for (TSuperRegister r = 0; r < 31; ++r)
          if (volatile_int_regs.contains(r)) intregs->ungetcpuregister(list(), newreg(RT_INT, r, R_SUBQ));
      }
      const TRegister s = x();
      op3(A_ADD, s, v[static_cast<size_t>(call)], v[static_cast<size_t>(call + 1)]);
      v.push_back(s);
    }
    // Values live together after the calls take the registers the calls
    // released.
    for (int i = 0; i < 14; ++i) {
      v.push_back(x());
      constant(v.back(), 300 + i);
    }
    TRegister acc = v[0];
    for (size_t i = 1; i < v.size(); ++i) {
      const TRegister s = x();
      op3(A_EOR, s, acc, v[i]);
      acc = s;
    }
    result(acc);
  };
  routine(false);
  allocate();
  const std::vector<std::string> run_text = instructions();
  const std::vector<std::string> run_markers = marker_texts(list());
  const tcpuregisterset run_used = intregs->used_physical_regs;
  expect_allocated("runs");
  TearDown();
  SetUp();
  routine(true);
  size_t markers = 0;
  for (tai* p : items<tai>(list())) markers += p->kind == ait_regalloc;
  EXPECT_EQ(markers, 7u);  // two per call, x1's release, the argument's and the result's
  EXPECT_TRUE(intregs->uses_registers());
  EXPECT_TRUE(intregs->used_physical_regs.contains(30));
  const uint64_t expected = simulate();
  allocate();
  EXPECT_EQ(instructions(), run_text);
  EXPECT_EQ(marker_texts(list()), run_markers);
  EXPECT_EQ(intregs->used_physical_regs, run_used);
  EXPECT_EQ(simulate(), expected);
}

// Values live across a call avoid the registers the call destroys.
TEST_F(RegallocTest, ValuesLiveAcrossACallGetCalleeSavedRegisters) {
  std::vector<TRegister> v;
  for (int i = 0; i < 6; ++i) {
    v.push_back(x());
    constant(v.back(), 100 + i);
  }
  call_clobber();
  TRegister acc = v[0];
  for (int i = 1; i < 6; ++i) {
    const TRegister s = x();
    op3(A_EOR, s, acc, v[i]);
    acc = s;
  }
  result(acc);
  const uint64_t expected = simulate();
  allocate();
  std::set<TSuperRegister> colours;
  for (tai* p : items<tai>(list()))
    if (p->kind == ait_instruction && static_cast<taicpu*>(p)->opcode == A_MOVZ)
      colours.insert(getsupreg(static_cast<taicpu*>(p)->oper[0]->reg));
  EXPECT_EQ(colours.size(), 6u);
  for (TSuperRegister c : colours) EXPECT_TRUE(c >= 19 && c <= 28) << c;
  EXPECT_EQ(simulate(), expected);
  EXPECT_TRUE(intregs->used_physical_regs.contains(19));
  expect_allocated("call");
}

// Entry code is made after the body but placed before it: its registers
// are recorded backwards, so that a value it makes lives into the body.
TEST_F(RegallocTest, LiveRangesRecordedBackwardsReachIntoTheBody) {
  const TRegister v = x(), other = x(), r = x();
  // The body, made first.
  op3(A_ADD, r, v, v);
  result(r);
  TAsmList body;
  body.concatlist(list());
  // The entry code: v is set first, then other lives and dies.
  intregs->set_live_range_direction(rad_backwards_reinit);
  constant(v, 21);
  constant(other, 7);
  opc(A_ADD, other, other, 1);
  intregs->set_live_range_direction(rad_forward);
  list().concatlist(body);
  allocate();
  EXPECT_EQ(simulate(), 42u);
  expect_allocated("backwards");
}

TEST_F(RegallocTest, WithoutAllocationTheListKeepsItsVirtualRegistersAndMarkers) {
  current_settings.global_switches.include(gs_no_regalloc);
  const TRegister a = x();
  constant(a, 1);
  result(a);
  allocate();
  EXPECT_FALSE(virtual_leftovers().empty());
  EXPECT_EQ(marker_texts(list()).size(), 3u);
}

TEST_F(RegallocTest, VariableLocationsBecomeCommentsWhenAsked) {
  std::unique_ptr<tlocalvarsym> sym(clocalvarsym.create("Counter", vs_value, nullptr, tvaroptions{}));
  current_settings.global_switches.include(gs_asm_regalloc);
  const TRegister a = x();
  constant(a, 1);
  list().concat(tai_varloc::create(sym.get(), a));
  result(a);
  allocate();
  std::vector<std::string> comments;
  int varlocs = 0;
  for (tai* p : items<tai>(list())) {
    if (p->kind == ait_comment) comments.push_back(static_cast<tai_comment*>(p)->str);
    if (p->kind == ait_varloc) ++varlocs;
  }
  EXPECT_EQ(comments, std::vector<std::string>{"Var Counter located in \tregister x0"});
  EXPECT_EQ(varlocs, 0);
}

TEST_F(RegallocTest, MarkedUsedRegistersCountAsUsed) {
  list().concat(tai_regalloc::markused(NR_X21));
  EXPECT_FALSE(intregs->uses_registers());
  allocate();
  EXPECT_TRUE(intregs->marked_used);
  EXPECT_TRUE(intregs->uses_registers());
  EXPECT_TRUE(intregs->used_physical_regs.contains(21));
}

// The vector allocator with nothing to colour rides on the integer
// allocator's walk, whichever walk that is (the graph's or the one for
// physical registers only): its marked registers count as used, the
// integer ones still do, and the file position is left as its own walk
// would leave it (at the last instruction).
TEST_F(RegallocTest, AnAllocatorWithNothingToColourRidesOnTheOthersWalk) {
  for (const bool int_virtuals : {true, false}) {
    SCOPED_TRACE(int_virtuals);
    TearDown();
    SetUp();
    current_filepos.line = 3;
    if (int_virtuals) {
      const TRegister a = x();
      constant(a, 5);
      result(a);
    } else {
      emit(taicpu::op_reg_const(A_MOVZ, NR_X0, 5));
    }
    list().concat(tai_regalloc::markused(dreg(9)));
    list().concat(tai_regalloc::markused(NR_X21));
    current_filepos.line = 7;
    emit(taicpu::op_none(A_RET));
    list().concat(tai_regalloc::markused(dreg(12)));
    current_filepos.line = 11;
    ASSERT_TRUE(mmregs->nothing_to_colour());
    EXPECT_EQ(intregs->nothing_to_colour(), !int_virtuals);
    mmregs->allocate_as_rider(list(), nullptr);
    EXPECT_EQ(current_filepos.line, 7);
    intregs->rider = mmregs.get();
    intregs->do_register_allocation(list(), nullptr);
    intregs->rider = nullptr;
    EXPECT_TRUE(mmregs->marked_used);
    EXPECT_TRUE(mmregs->uses_registers());
    EXPECT_TRUE(mmregs->used_physical_regs.contains(9));
    EXPECT_TRUE(mmregs->used_physical_regs.contains(12));
    EXPECT_FALSE(mmregs->used_physical_regs.contains(21));
    EXPECT_TRUE(intregs->used_physical_regs.contains(21));
    EXPECT_FALSE(intregs->used_physical_regs.contains(9));
    EXPECT_TRUE(virtual_leftovers().empty());
  }
}

TEST_F(RegallocTest, MovesBetweenRegisterTypesAreNoCandidates) {
  const TRegister i = x(), v = d();
  constant(i, 1);
  taicpu* p = emit(taicpu::op_reg_reg(A_FMOV, v, i));
  intregs->add_move_instruction(p);
  mmregs->add_move_instruction(p);
  EXPECT_TRUE(intregs->worklist_moves->empty());
  EXPECT_TRUE(mmregs->worklist_moves->empty());
}

TEST(InterferenceBitmap, PairsAreSetOneWayAndPagesMadeWhereNeeded) {
  Tinterferencebitmap b;
  const std::pair<TSuperRegister, TSuperRegister> pairs[] = {
      {0, 1}, {300, 70}, {65000, 3}, {5, 65532}, {255, 256}};
  for (const auto& [u, v] : pairs) {
    EXPECT_FALSE(b.get(u, v));
    b.set(u, v);
    EXPECT_TRUE(b.get(u, v));
    EXPECT_FALSE(b.get(v, u));
  }
  EXPECT_EQ(b.high_row_page, 253);
  EXPECT_EQ(b.high_col_page, 255);
  EXPECT_FALSE(b.get(1, 0));
  EXPECT_FALSE(b.get(300, 71));
  b.unset(300, 70);
  EXPECT_FALSE(b.get(300, 70));
  EXPECT_TRUE(b.get(65000, 3));
  b.unset(40000, 40000);  // no page there
}

// The indexed work lists remove in constant time but keep the order a
// plain work list has.
TEST(Worklists, IndexedListsKeepThePlainListsOrder) {
  std::mt19937 rnd(5);
  TSuperRegisterWorklist plain;
  tindexedworklist indexed;
  tregisterinfos info(200);
  // Only the lists' lengths count here.
  static TSuperRegister neighbours[4] = {};
  for (tregisterinfo& i : info) {
    if (rnd() % 5 == 0) continue;  // no neighbours
    i.adjlist.buf = neighbours;
    i.adjlist.length = static_cast<uint16_t>(rnd() % 4);
    i.weight = static_cast<int32_t>(rnd() % 3);
    if (rnd() % 6 == 0) i.flags |= ri_spill_helper;
  }
  // The first choice by a scan: more neighbours, lower weight, earlier.
  const auto scanned = [&info](const tspillworklist& l) {
    int64_t best = -1;
    for (uint32_t i = 0; i < l.length(); ++i) {
      const tregisterinfo& c = info[l.buf[i]];
      if (!c.adjlist || (c.flags & ri_spill_helper)) continue;
      if (best < 0) {
        best = i;
        continue;
      }
      const tregisterinfo& b = info[l.buf[static_cast<size_t>(best)]];
      if (c.adjlist.length > b.adjlist.length ||
          (c.adjlist.length == b.adjlist.length && c.weight < b.weight))
        best = i;
    }
    return best;
  };
  tspillworklist spill(info);
  for (int step = 0; step < 5000; ++step) {
    const auto r = static_cast<TSuperRegister>(rnd() % 200);
    switch (rnd() % 3) {
      case 0:
        if (plain.addnodup(r)) {
          indexed.add(r);
          spill.add(r);
        }
        break;
      case 1:
        EXPECT_EQ(plain.Delete(r), indexed.Delete(r));
        spill.Delete(r);
        break;
      default:
        if (plain.length > 0) {
          EXPECT_EQ(plain.get(), indexed.get());
          spill.deleteidx(spill.length() - 1);
        }
    }
    ASSERT_EQ(std::vector<TSuperRegister>(plain.buf.begin(), plain.buf.begin() + plain.length), indexed.buf);
    ASSERT_EQ(indexed.buf, spill.buf);
    ASSERT_EQ(spill.best(), scanned(spill));
  }
}

// ---------------------------------------------------------------------------
// The colouring steps on their own.

class ColouringTest : public RegallocTest {
 protected:
  void SetUp() override {
    RegallocTest::SetUp();
    rg = std::make_unique<exposed_rg>(RT_INT, R_SUBQ, aarch64_usable_int_regs, 33, tcpuregisterset{});
    rg->interferences = std::make_unique<Tinterferencebitmap>();
  }
  std::unique_ptr<exposed_rg> rg;
};

TEST_F(ColouringTest, SpillCandidatesWithMoreNeighboursThenLowerWeightGoFirst) {
  const TSuperRegister a = rg->getnewreg(R_SUBQ), b = rg->getnewreg(R_SUBQ), c = rg->getnewreg(R_SUBQ),
                       helper = rg->getnewreg(R_SUBQ);
  for (TSuperRegister n = 0; n < 3; ++n) {
    rg->add_edge(a, n);
    rg->add_edge(b, n);
    rg->add_edge(c, n);
    rg->add_edge(helper, n);
  }
  rg->add_edge(helper, 3);
  rg->reginfo[helper].flags |= ri_spill_helper;
  rg->reginfo[a].weight = 300;
  rg->reginfo[b].weight = 200;
  rg->reginfo[c].weight = 200;
  for (TSuperRegister r : {a, b, c, helper}) rg->spill_worklist.add(r);
  // Equal lists: the lower weight, and of equal weights the earlier one;
  // the spill code's register, though it has the longest list, last.
  const std::vector<TSuperRegister> order = {b, c, a, helper};
  for (TSuperRegister expected : order) {
    rg->select_spill();
    EXPECT_EQ(rg->simplify_worklist.buf.back(), expected);
  }
  EXPECT_EQ(rg->spill_worklist.length(), 0u);
}

// A register's edge to the stack pointer is a flag and a place in its list:
// as registers leave the list (they are spilled), the list with the stack
// pointer put back at its place changes as a list holding it would.  Each
// case: the order the neighbours came in (-1 the stack pointer) and the
// neighbours spilled, in order.
TEST_F(ColouringTest, TheStackPointerKeepsItsPlaceAsNeighboursLeave) {
  struct tcase {
    std::vector<int> order;
    std::vector<int> spilled;
  };
  const std::vector<tcase> cases = {
      {{0, 1, 2, -1}, {0}},     // it was last: it takes the gap, the others keep their order
      {{0, 1, 2, -1}, {2, 0}},  // the last but one, then the first
      {{0, -1, 1, 2}, {0}},     // the last entry moves into the gap
      {{0, -1, 1, 2}, {2, 1}},  // it ends up last, then takes a gap
      {{-1, 0, 1}, {0, 1}},    {{0, 1, -1}, {1, 0}},
  };
  for (const tcase& c : cases) {
    SetUp();
    const TSuperRegister v = rg->getnewreg(R_SUBQ);
    std::vector<TSuperRegister> n;
    for (size_t i = 0; i + 1 < c.order.size(); ++i) n.push_back(rg->getnewreg(R_SUBQ));
    std::vector<TSuperRegister> model;  // the list with the stack pointer as an entry
    for (int k : c.order) {
      if (k < 0) {
        rg->add_flagged_edge(v);
        model.push_back(RS_SP);
      } else {
        rg->add_edge(v, n[static_cast<size_t>(k)]);
        model.push_back(n[static_cast<size_t>(k)]);
      }
    }
    for (int k : c.spilled) {
      rg->clear_interferences(n[static_cast<size_t>(k)]);
      auto at = std::find(model.begin(), model.end(), n[static_cast<size_t>(k)]);
      *at = model.back();
      model.pop_back();
    }
    const tregisterinfo& info = rg->reginfo[v];
    std::vector<TSuperRegister> list(info.adjlist.begin(), info.adjlist.end());
    ASSERT_TRUE(info.flags & ri_meets_flagged);
    list.insert(list.begin() + info.flagged_pos, RS_SP);
    EXPECT_EQ(list, model);
    EXPECT_EQ(trgobj::adjlength(info), model.size());
    EXPECT_TRUE(rg->interferes(v, RS_SP));
    EXPECT_TRUE(rg->interferes(RS_SP, v));
    rg->clear_interferences(v);
    EXPECT_FALSE(rg->interferes(RS_SP, v));
    EXPECT_EQ(trgobj::adjlength(rg->reginfo[v]), 0u);
  }
}

TEST_F(ColouringTest, BriggsTestRefusesAMoveWhoseEndsHaveTooManySignificantNeighbours) {
  const TSuperRegister u = rg->getnewreg(R_SUBQ), v = rg->getnewreg(R_SUBQ);
  std::vector<TSuperRegister> neighbours;
  for (int i = 0; i < 28; ++i) neighbours.push_back(rg->getnewreg(R_SUBQ));
  for (TSuperRegister n : neighbours) {
    rg->add_edge(u, n);
    rg->add_edge(v, n);
    rg->reginfo[n].degree = 28;
  }
  EXPECT_FALSE(rg->conservative(u, v));
  rg->reginfo[neighbours.back()].degree = 27;
  EXPECT_TRUE(rg->conservative(u, v));
}

TEST_F(ColouringTest, AssignedColoursAvoidColouredNeighbours) {
  const TSuperRegister a = rg->getnewreg(R_SUBQ), b = rg->getnewreg(R_SUBQ), c = rg->getnewreg(R_SUBQ);
  rg->add_edge(a, 0);
  rg->add_edge(a, 1);
  rg->add_edge(b, a);
  rg->add_edge(c, b);
  rg->add_edge(c, 0);
  for (TSuperRegister r : {c, b, a}) rg->select_stack.add(r);
  rg->assign_colours();
  EXPECT_EQ(rg->reginfo[a].colour, 2);
  EXPECT_EQ(rg->reginfo[b].colour, 0);
  EXPECT_EQ(rg->reginfo[c].colour, 1);
  EXPECT_EQ(rg->spilled_regs.length, 0);
}

// ---------------------------------------------------------------------------
// Limits and failures.

TEST_F(RegallocTest, TheLastRegisterNumberIs65532) {
  compiler_startup().start(verbose_row, {arguments_row});
  testsupport::MessageCapture captured;
  TSuperRegister last = 0;
  while (intregs->reg_count < 65533) last = getsupreg(x());
  EXPECT_EQ(last, 65532);
  EXPECT_THROW(x(), ECompilerAbort);
  EXPECT_TRUE(captured.shown("Procedure too complex, it requires too many registers"))
      << testing::PrintToString(captured.texts());
}

TEST_F(RegallocTest, MisusesAreInternalErrors) {
  expect_internalerror(200210181,
                       [] { trgintcpu(RT_INT, R_SUBQ, std::span<const TSuperRegister>{}, 33, {}); });
  expect_internalerror(2003121503, [this] { intregs->getcpuregister(list(), x()); });
  expect_internalerror(2004020902, [this] { intregs->ungetcpuregister(list(), x()); });
  expect_internalerror(2020090501, [this] { intregs->set_reg_initial_location(NR_X3, treference{}); });
  expect_internalerror(200602021, [this] {
    TRegister r = NR_X0;
    mmregs->translate_register(r);
  });
}

}  // namespace
}  // namespace zrk
