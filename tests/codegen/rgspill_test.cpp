// Spilling: lists with more live values than registers, values live
// across calls, spill slots out of the encoding's reach, registers that
// arrive in memory, shared slots, and the exact shape of the spill code.
// Every list is run in the simulator before and after allocation, checked
// for leftover virtual registers and assembled with GNU as; some are
// linked into static programs and run under qemu.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codegen/rgfixture.h"
#include "core/globals.h"
#include "core/startup.h"
#include "support/messagecapture.h"

namespace zrk {
namespace {

using rgtest::RegallocTest;

constexpr tasmop fold_ops[] = {A_ADD, A_EOR, A_SUB, A_ORR, A_MUL, A_AND};

class SpillTest : public RegallocTest {
 protected:
  // n values that are all live at once: constants, copies (moves for
  // coalescing) or made from earlier ones (32-bit values among them when
  // narrow is set; a call every call_every values), then folded into the
  // result.
  void many_live_values(int n, uint32_t seed, bool narrow = false, int call_every = 0, bool vectors = false) {
    std::mt19937_64 rnd(seed);
    std::vector<TRegister> v;
    for (int i = 0; i < n; ++i) {
      if (vectors && i >= 2 && rnd() % 3 == 0) {
        // A vector register holding the 64 bits of an integer value.
        const TRegister dv = d(), from = v[rnd() % v.size()];
        move(dv, getregtype(from) == RT_MM ? from : setsubreg(from, R_SUBQ));
        v.push_back(dv);
        continue;
      }
      const bool is32 = narrow && rnd() % 3 == 0;
      const TRegister r = is32 ? w() : x();
      const uint64_t kind = rnd() % 4;
      if (i < 2 || kind == 0) {
        constant(r, rnd());
      } else if (kind == 1) {
        // A copy; a truncation to 32 bits is no move that may disappear.
        TRegister a = v[rnd() % v.size()];
        if (getregtype(a) == RT_MM) {
          const TRegister i64 = x();
          move(i64, a);
          a = i64;
        }
        if (is32 && getsubreg(a) == R_SUBQ)
          opc(A_ADD, r, setsubreg(a, R_SUBD), 0);
        else
          move(r, setsubreg(a, getsubreg(r)));
      } else {
        TRegister a = v[rnd() % v.size()], b = v[rnd() % v.size()];
        for (TRegister* in : {&a, &b})
          if (getregtype(*in) == RT_MM) {
            const TRegister i64 = x();
            move(i64, *in);
            *in = i64;
          }
        const tsubregister view = is32 ? R_SUBD : R_SUBQ;
        op3(fold_ops[rnd() % 6], r, setsubreg(a, view), setsubreg(b, view));
      }
      v.push_back(r);
      if (call_every && i % call_every == call_every - 1) call_clobber();
    }
    TRegister acc = x();
    constant(acc, 1);
    for (size_t i = 0; i < v.size(); ++i) {
      TRegister operand = v[i];
      if (getregtype(operand) == RT_MM) {
        operand = x();
        move(operand, v[i]);
      } else if (getsubreg(operand) == R_SUBD) {
        // The zero-extending move of a 32-bit value to 64 bits.
        operand = x();
        move(setsubreg(operand, R_SUBD), v[i]);
      }
      const TRegister next = x();
      op3(fold_ops[i % 4], next, acc, operand);
      acc = next;
    }
    result(acc);
  }

  // n vector registers holding first, first + step, ... (moved in from
  // integer registers), all live at once, then folded with op into the
  // result.
  void many_live_vectors(int n, uint64_t first, uint64_t step, tasmop op) {
    std::vector<TRegister> v;
    for (int i = 0; i < n; ++i) {
      const TRegister i64 = x(), dv = d();
      constant(i64, first + static_cast<uint64_t>(i) * step);
      move(dv, i64);
      v.push_back(dv);
    }
    TRegister acc = x();
    constant(acc, 0);
    for (const TRegister dv : v) {
      const TRegister t = x(), next = x();
      move(t, dv);
      op3(op, next, acc, t);
      acc = next;
    }
    result(acc);
  }

  // Allocates; the result must be the one the virtual list computes.
  void allocate_and_compare(const std::string& tag) {
    const uint64_t expected = simulate();
    allocate();
    expect_allocated(tag);
    EXPECT_EQ(simulate(), expected);
  }

  int spill_stores() { return count(A_STR) + count(A_STUR); }

  // The frame the spill slots need, rounded to 16.
  int64_t frame() const { return (tg->last_temp_offset + 15) / 16 * 16; }
};

TEST_F(SpillTest, MoreLiveValuesThanRegistersAreSpilledAndComputeTheSame) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    many_live_values(40, seed);
    allocate_and_compare("many" + std::to_string(seed));
    EXPECT_GT(spill_stores(), 0);
    EXPECT_GE(tg->last_temp_offset, 8 * (40 - 28));
  }
}

TEST_F(SpillTest, ThirtyTwoBitValuesAreSpilledWithTheirWholeRegister) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    many_live_values(44, seed, true);
    allocate_and_compare("narrow" + std::to_string(seed));
    EXPECT_GT(spill_stores(), 0);
  }
}

// More values live across calls than there are callee-saved registers.
TEST_F(SpillTest, ValuesLiveAcrossCallsBeyondTheCalleeSavedRegistersAreSpilled) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    many_live_values(24, seed, seed % 2 == 0, 5);
    allocate_and_compare("calls" + std::to_string(seed));
    EXPECT_GT(spill_stores(), 0);
  }
}

// Programs of every size from a few values to far more than registers,
// with copies, 32-bit values, vector values, calls and far slots mixed.
TEST_F(SpillTest, RandomProgramsComputeTheSameAfterAllocation) {
  for (uint32_t seed = 1; seed <= 240; ++seed) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    if (seed % 7 == 0) tg->setfirsttemp(40000);
    const int call_every = seed % 4 == 0 ? 3 + static_cast<int>(seed % 5) : 0;
    many_live_values(10 + static_cast<int>(seed % 110), seed, seed % 3 == 0, call_every, seed % 5 < 2);
    const uint64_t expected = simulate();
    allocate();
    if (seed % 20 == 0)
      expect_allocated("random" + std::to_string(seed));
    else
      EXPECT_EQ(virtual_leftovers(), std::vector<std::string>{});
    EXPECT_EQ(simulate(), expected);
    if (HasFailure()) return;
  }
}

TEST_F(SpillTest, VectorRegistersAreSpilledWithTheirOwnView) {
  many_live_vectors(40, 0x1000, 0x10001, A_EOR);
  allocate_and_compare("vector");
  int vector_stores = 0;
  for (tai* p : items<tai>(list()))
    if (p->kind == ait_instruction &&
        (static_cast<taicpu*>(p)->opcode == A_STUR || static_cast<taicpu*>(p)->opcode == A_STR) &&
        getregtype(static_cast<taicpu*>(p)->oper[0]->reg) == RT_MM) {
      ++vector_stores;
      EXPECT_EQ(getsubreg(static_cast<taicpu*>(p)->oper[0]->reg), R_SUBMMD);
    }
  EXPECT_GT(vector_stores, 0);
}

// Slots beyond the reach of ldr/str are addressed through an index
// register holding the offset: a load may use the loaded register, a
// store never the stored one.
TEST_F(SpillTest, FarSpillSlotsAreAddressedThroughAnIndexRegister) {
  for (const bool vectors : {false, true}) {
    SCOPED_TRACE(vectors);
    TearDown();
    SetUp();
    tg->setfirsttemp(40000);
    if (vectors)
      many_live_vectors(36, 77, 1, A_ADD);
    else
      many_live_values(36, 3);
    allocate_and_compare(vectors ? "farvector" : "far");
    int indexed = 0;
    for (tai* p : items<tai>(list())) {
      if (p->kind != ait_instruction) continue;
      const auto* instr = static_cast<taicpu*>(p);
      if (instr->ops < 2 || instr->oper[1]->typ != top_ref || instr->oper[1]->ref->index == REG_NONE)
        continue;
      ++indexed;
      const TRegister value = instr->oper[0]->reg, index = instr->oper[1]->ref->index;
      if (instr->opcode == A_STR && getregtype(value) == RT_INT) {
        EXPECT_NE(getsupreg(value), getsupreg(index));
      }
      EXPECT_EQ(instr->oper[1]->ref->base, NR_SP);
    }
    EXPECT_GT(indexed, 0);
  }
}

// A value live over a stretch where every usable register is taken is
// spilled before the first colouring.
class UpFrontSpillTest : public SpillTest {
 protected:
  void all_registers_taken() {
    tcpuregisterset all;
    for (TSuperRegister r : aarch64_usable_int_regs) all.include(r);
    intregs->alloccpuregisters(list(), all);
    intregs->dealloccpuregisters(list(), all);
  }
  // The tempalloc markers of the allocations.
  std::vector<std::pair<int32_t, int32_t>> slots() {
    std::vector<std::pair<int32_t, int32_t>> s;
    for (tai* p : items<tai>(list()))
      if (p->kind == ait_tempalloc && static_cast<tai_tempalloc*>(p)->allocation)
        s.emplace_back(static_cast<tai_tempalloc*>(p)->temppos, static_cast<tai_tempalloc*>(p)->tempsize);
    return s;
  }
};

TEST_F(UpFrontSpillTest, AReadAndWrittenRegisterIsReloadedBeforeAndStoredAfter) {
  const TRegister v = x();
  constant(v, 5);
  all_registers_taken();
  opc(A_ADD, v, v, 1);
  result(v);
  allocate_and_compare("readwrite");
  // The register loaded for the result may not be x0, which the result
  // takes before the load's instruction.
  EXPECT_EQ(instructions(),
            (std::vector<std::string>{"movz x0,#5", "stur x0,[sp]", "ldur x0,[sp]", "add x0,x0,#1",
                                      "stur x0,[sp]", "ldur x1,[sp]", "mov x0,x1"}));
  EXPECT_EQ(slots(), (std::vector<std::pair<int32_t, int32_t>>{{0, 8}}));
}

TEST_F(UpFrontSpillTest, AThirtyTwoBitRegisterGetsAnEightByteSlot) {
  const TRegister v = w();
  constant(v, 0xFFFF);
  all_registers_taken();
  opc(A_ADD, v, v, 1);
  const TRegister r = x();
  move(setsubreg(r, R_SUBD), v);
  result(r);
  allocate_and_compare("slot32");
  EXPECT_EQ(slots(), (std::vector<std::pair<int32_t, int32_t>>{{0, 8}}));
  EXPECT_EQ(instructions()[0], "movz w0,#65535");
  EXPECT_EQ(instructions()[1], "stur x0,[sp]");
}

TEST_F(UpFrontSpillTest, TheLastInstructionGetsAMarkerBehindItsStore) {
  const TRegister v = x();
  constant(v, 5);
  all_registers_taken();
  opc(A_ADD, v, v, 1);
  allocate();
  expect_allocated("last");
  ASSERT_EQ(list().last()->previous ? static_cast<tai*>(list().last())->kind : ait_none, ait_marker);
  EXPECT_EQ(static_cast<tai_marker*>(list().last())->markertype, mark_Position);
  EXPECT_EQ(instructions().back(), "stur x0,[sp]");
}

// A value that arrives in a stack slot and is hardly used is spilled to
// that slot: its load disappears and it gets no slot of its own.
TEST_F(UpFrontSpillTest, ARegisterArrivingInMemoryIsSpilledToItsSlot) {
  treference home;
  reference_reset_base(home, NR_SP, 64, ctempposinvalid, 8, {});
  const TRegister v = x(), r = x();
  intregs->set_reg_initial_location(v, home);
  emit(taicpu::op_reg_ref(A_LDR, v, home));
  opc(A_ADD, r, v, 1);
  result(r);
  allocate_and_compare("initial");
  EXPECT_EQ(instructions(), (std::vector<std::string>{"ldur x0,[sp, #64]", "add x1,x0,#1", "mov x0,x1"}));
  EXPECT_TRUE(slots().empty());
}

// The spill pass hands back the slots of the registers it spilled; a
// register whose home is no temporary must not hand back the temporary at
// offset 0 that the code generator still holds.
TEST_F(UpFrontSpillTest, SpillingToAHomeThatIsNoTemporaryKeepsTheFirstTemporary) {
  treference first;
  tg->gettemp(list(), 8, 8, tt_normal, first);
  ASSERT_EQ(first.temp_position.val, 0);
  treference home;
  reference_reset_base(home, NR_SP, 64, ctempposinvalid, 8, {});
  const TRegister v = x(), s = x(), r = x();
  intregs->set_reg_initial_location(v, home);
  emit(taicpu::op_reg_ref(A_LDR, v, home));
  constant(s, 3);
  all_registers_taken();
  op3(A_ADD, r, v, s);
  result(r);
  allocate_and_compare("firsttemp");
  EXPECT_EQ(tg->gettypeoftemp(first), tt_normal);
  EXPECT_EQ(tg->free_list, nullptr);
  for (tai* p : items<tai>(list())) {
    if (p->kind == ait_tempalloc) {
      EXPECT_TRUE(static_cast<tai_tempalloc*>(p)->allocation);
    }
  }
  // s got a slot of its own above the first temporary (its marker goes to
  // the head of the list).
  EXPECT_EQ(slots(), (std::vector<std::pair<int32_t, int32_t>>{{8, 8}, {0, 8}}));
}

TEST_F(UpFrontSpillTest, AHeavilyUsedRegisterArrivingInMemoryIsNotSpilledUpFront) {
  treference home;
  reference_reset_base(home, NR_SP, 64, ctempposinvalid, 8, {});
  const TRegister v = x(), r = x();
  intregs->set_reg_initial_location(v, home);
  emit(taicpu::op_reg_ref(A_LDR, v, home));
  weight = 1000;
  opc(A_ADD, r, v, 1);
  result(r);
  allocate_and_compare("heavy");
  EXPECT_EQ(instructions(), (std::vector<std::string>{"ldr x0,[sp, #64]", "add x0,x0,#1"}));
}

// Two spilled registers joined by a move and not interfering share their
// slot at optimisation level 3.
TEST_F(UpFrontSpillTest, SpilledRegistersJoinedByAMoveShareASlotAtLevel3) {
  for (const bool level3 : {false, true}) {
    SCOPED_TRACE(level3);
    TearDown();
    SetUp();
    current_settings.optimizerswitches.set(cs_opt_level3, level3);
    const TRegister a = x(), b = x();
    constant(a, 9);
    all_registers_taken();
    move(b, a);
    all_registers_taken();
    opc(A_ADD, b, b, 1);
    result(b);
    allocate_and_compare("share");
    EXPECT_EQ(slots().size(), level3 ? 1u : 2u);
  }
}

// Spilling cannot help an instruction that needs a register while every
// one is taken: the spill code's own registers are spilled again and
// again until the routine has too many registers.
TEST_F(UpFrontSpillTest, AnInstructionThatNeedsMoreRegistersThanExistStopsTheCompilation) {
  compiler_startup().start(verbose_row, {arguments_row});
  testsupport::MessageCapture captured;
  tcpuregisterset all;
  for (TSuperRegister r : aarch64_usable_int_regs) all.include(r);
  intregs->alloccpuregisters(list(), all);
  const TRegister v = x();
  constant(v, 1);
  result(v);
  intregs->dealloccpuregisters(list(), all);
  EXPECT_THROW(allocate(), ECompilerAbort);
  EXPECT_TRUE(captured.shown("Procedure too complex, it requires too many registers"));
}

TEST_F(UpFrontSpillTest, AnInstructionWithFiveRegistersToTrackIsAnInternalError) {
  const TRegister v = x();
  constant(v, 1);
  all_registers_taken();
  taicpu* five = emit(taicpu::op_reg_reg_reg_reg(A_MADD, x(), x(), x(), x()));
  five->loadreg(4, v);
  five->ops = 5;
  expect_internalerror(2003120301, [this] { allocate(); });
}

// ---------------------------------------------------------------------------
// Programs run under qemu.

class SpillRunTest : public SpillTest {
 protected:
  void SetUp() override {
    if (!rgtest::can_run_programs()) GTEST_SKIP() << "the AArch64 assembler, linker or qemu is missing";
    SpillTest::SetUp();
  }
  void run(const std::string& tag) {
    const uint64_t expected = simulate();
    allocate();
    expect_allocated(tag);
    EXPECT_EQ(rgtest::run_program(lines(), frame(), tag), std::optional<uint64_t>(expected));
  }
};

TEST_F(SpillRunTest, SpilledValuesSurviveInARunningProgram) {
  many_live_values(48, 7, true);
  run("run-many");
  EXPECT_GT(spill_stores(), 0);
}

TEST_F(SpillRunTest, SpilledValuesSurviveCallsInARunningProgram) {
  many_live_values(30, 11, false, 4);
  run("run-calls");
  EXPECT_GT(spill_stores(), 0);
}

TEST_F(SpillRunTest, FarSpillSlotsWorkInARunningProgram) {
  tg->setfirsttemp(40000);
  many_live_values(36, 5, true);
  run("run-far");
}

}  // namespace
}  // namespace zrk
