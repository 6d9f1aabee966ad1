// The generic optimiser object over small hand-built routines: the jump
// optimisations of pass 1 (jumps to the next instruction, dead code,
// chains of jumps, conditional jumps over unconditional ones), the label
// counts they keep, dead labels and alignments, the iterations of pass 1
// and the allocated-register sets read from the markers.
#include <gtest/gtest.h>

#include <functional>

#include "optimize/aoptcpu.h"
#include "peephole_fixture.h"

using namespace zrk;
using namespace zrk::peeptest;

namespace {

class JumpOptimizations : public PeepholeTest {
 protected:
  static std::string name(const TAsmLabel* l) { return std::string(l->plainname()); }
  static std::string lab(const TAsmLabel* l) { return name(l) + ":"; }
  static std::string jump(const char* op, const TAsmLabel* l) { return std::string(op) + " " + name(l); }
  void reset() { restart(); }
};

TEST_F(JumpOptimizations, AJumpToTheNextInstructionGoesWithItsLabel) {
  TAsmLabel* l = label();
  b(l);
  at(l);
  op(A_RET);
  EXPECT_EQ(optimized(), (Lines{"ret"}));
  EXPECT_FALSE(l->is_used());
}

TEST_F(JumpOptimizations, ALabelUsedElsewhereStays) {
  // The conditional jump comes next to its label only once the jump after
  // it went: a second iteration (level 2) removes it too.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    reset();
    if (level == 2) level2();
    TAsmLabel* l = label();
    cbz(A_CBZ, NR_X0, l);
    b(l);
    at(l);
    op(A_RET);
    if (level == 1)
      EXPECT_EQ(optimized(), (Lines{"cbz x0," + name(l), lab(l), "ret"}));
    else
      EXPECT_EQ(optimized(), (Lines{"ret"}));
  }
}

TEST_F(JumpOptimizations, AConditionalJumpOverAJumpIsInverted) {
  TAsmLabel* l1 = label();
  TAsmLabel* l2 = label();
  bc(C_NE, l1);
  b(l2);
  at(l1);
  op(A_NOP);
  at(l2);
  op(A_RET);
  optimize(list_);
  EXPECT_FALSE(l1->is_used());
  EXPECT_EQ(l2->getrefs(), 1);
  EXPECT_EQ(text(), (Lines{jump("b.eq", l2), "nop", lab(l2), "ret"}));
}

TEST_F(JumpOptimizations, ConditionalJumpsThatImplyEachOther) {
  {
    SCOPED_TRACE("the second is never taken");
    TAsmLabel* l1 = label();
    TAsmLabel* l2 = label();
    bc(C_EQ, l1);
    bc(C_EQ, l2);
    op(A_NOP);
    at(l1);
    op(A_NOP);
    at(l2);
    op(A_RET);
    EXPECT_EQ(optimized(), (Lines{jump("b.eq", l1), "nop", lab(l1), "nop", "ret"}));
  }
  reset();
  {
    SCOPED_TRACE("the second is always taken and the first jumps past it");
    TAsmLabel* l1 = label();
    TAsmLabel* l2 = label();
    bc(C_EQ, l1);
    bc(C_NE, l2);
    at(l1);
    op(A_NOP);
    at(l2);
    op(A_RET);
    EXPECT_EQ(optimized(), (Lines{jump("b.ne", l2), "nop", lab(l2), "ret"}));
  }
}

TEST_F(JumpOptimizations, AChainOfJumpsIsFollowedToItsEnd) {
  TAsmLabel* la = label();
  TAsmLabel* l1 = label();
  TAsmLabel* l2 = label();
  TAsmLabel* l3 = label();
  cbz(A_CBZ, NR_X0, la);
  b(l1);
  at(l2);
  b(l3);
  at(la);
  op(A_NOP);
  at(l1);
  b(l2);
  at(l3);
  op(A_RET);
  optimize(list_);
  EXPECT_EQ(l3->getrefs(), 1);
  EXPECT_FALSE(l1->is_used());
  EXPECT_FALSE(l2->is_used());
  EXPECT_EQ(text(), (Lines{"cbz x0," + name(la), jump("b", l3), lab(la), "nop", lab(l3), "ret"}));
}

TEST_F(JumpOptimizations, AChainIsFollowedTwentyOneJumpsDeep) {
  // b L0; then, each after a jump so that none falls through, Ln: b Ln+1
  // in reverse order; the last jumps to the end.
  for (int chain : {20, 22}) {
    SCOPED_TRACE(chain);
    reset();
    std::vector<TAsmLabel*> l;
    for (int i = 0; i <= chain; ++i) l.push_back(label());
    b(l[0]);
    for (int i = chain - 1; i >= 0; --i) {
      at(l[static_cast<size_t>(i)]);
      b(l[static_cast<size_t>(i) + 1]);
    }
    at(l.back());
    op(A_RET);
    const Lines text = optimized();
    ASSERT_FALSE(text.empty());
    // Followed to the end, the first jump goes to the next instruction and
    // the whole chain is dead code; too deep a chain is not followed.
    if (chain == 20)
      EXPECT_EQ(text, Lines{"ret"});
    else
      EXPECT_EQ(text[0], jump("b", l[0]));
  }
}

TEST_F(JumpOptimizations, AJumpToAJumpBackToItsLabelIsLeftAlone) {
  TAsmLabel* l1 = label();
  TAsmLabel* l2 = label();
  cbz(A_CBZ, NR_X0, l2);
  b(l1);
  at(l2);
  op(A_NOP);
  at(l1);
  b(l1);
  EXPECT_EQ(optimized(), (Lines{"cbz x0," + name(l2), jump("b", l1), lab(l2), "nop", lab(l1), jump("b", l1)}));
}

TEST_F(JumpOptimizations, DeadCodeAfterAJumpGoesUpToTheNextLiveLabel) {
  TAsmLabel* l = label();
  TAsmLabel* m = label();
  TAsmLabel* dead = label();
  cbz(A_CBZ, NR_X0, l);
  b(m);
  op(A_NOP);
  at(dead);
  rri(A_ADD, NR_X1, NR_X1, 1);
  b(l);  // its reference goes with it
  add(new tai_marker(mark_NoLineInfoStart));
  add(cai_align->create(8));
  at(l);
  op(A_NOP);
  at(m);
  op(A_RET);
  optimize(list_);
  EXPECT_EQ(l->getrefs(), 1);
  EXPECT_EQ(text(), (Lines{"cbz x0," + name(l), jump("b", m), lab(l), "nop", lab(m), "ret"}));
  int markers = 0;
  int aligns = 0;
  for (tai* p : items<tai>(list_)) {
    markers += p->kind == ait_marker;
    aligns += p->kind == ait_align;
  }
  EXPECT_EQ(markers, 1);
  EXPECT_EQ(aligns, 1);
}

TEST_F(JumpOptimizations, AJumpToALabelOutsideTheBlockIsLeftAlone) {
  TAsmLabel* l = label();
  b(l);
  add(new tai_marker(mark_AsmBlockStart));
  op(A_NOP);
  add(new tai_marker(mark_AsmBlockEnd));
  at(l);
  op(A_RET);
  EXPECT_EQ(optimized(), (Lines{jump("b", l), "nop", lab(l), "ret"}));
}

TEST_F(JumpOptimizations, AlignmentsAreMergedOnlyWhenAlike) {
  const auto alignments = [&](int a, int c) {
    reset();
    TAsmLabel* l = label();
    cbz(A_CBZ, NR_X0, l);
    op(A_NOP);
    add(cai_align->create_max(a, static_cast<uint8_t>(a)));
    add(cai_align->create_max(c, static_cast<uint8_t>(c)));
    at(l);
    op(A_RET);
    optimize(list_);
    std::vector<int> r;
    for (tai* p : items<tai>(list_))
      if (p->kind == ait_align) r.push_back(static_cast<tai_align_abstract*>(p)->aligntype);
    return r;
  };
  EXPECT_EQ(alignments(8, 16), (std::vector<int>{8, 16}));
  EXPECT_EQ(alignments(16, 16), (std::vector<int>{16}));
}

// Pass 1 is repeated while it changes something, up to its limit.
class iterationprobe : public TCpuAsmOptimizer {
 public:
  using TCpuAsmOptimizer::TCpuAsmOptimizer;
  bool peepholeoptpass1cpu(tai*& p) override {
    // A change at the first instruction of every iteration.
    if (p != first_instruction()) return false;
    changed_ = !changed_;
    if (changed_) ++iterations;
    return changed_;
  }
  tai* first_instruction() {
    for (tai* p = BlockHead; p; p = p->next_tai())
      if (p->kind == ait_instruction) return p;
    return nullptr;
  }
  static inline int iterations = 0;

 private:
  bool changed_ = false;
};

TEST_F(JumpOptimizations, Pass1IteratesUpToItsLimit) {
  CASMOPTIMIZER = asmoptimizerclass<iterationprobe>();
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    reset();
    current_settings.optimizerswitches = {cs_opt_level1, cs_opt_peephole};
    if (level >= 2) level2();
    if (level >= 3) level3();
    op(A_NOP);
    op(A_RET);
    iterationprobe::iterations = 0;
    optimize(list_);
    EXPECT_EQ(iterationprobe::iterations, level == 1 ? 1 : level == 2 ? 2 : 8);
  }
}

TEST_F(JumpOptimizations, UsedRegistersFollowTheMarkers) {
  TAllUsedRegs regs = createusedregs();
  TAsmList l;
  auto* first = tai_regalloc::alloc_set(RT_INT, R_SUBQ, 0b1110);
  l.concat(first);
  l.concat(tai_regalloc::dealloc(NR_W2, nullptr));
  l.concat(new tai_comment("between"));
  l.concat(tai_regalloc::alloc(dreg(5), nullptr));
  l.concat(taicpu::op_none(A_NOP));
  l.concat(tai_regalloc::alloc(NR_X7, nullptr));
  TAOptObj::updateusedregs(regs, first);
  EXPECT_TRUE(TAOptObj::reginusedregs(NR_X1, regs));
  EXPECT_FALSE(TAOptObj::reginusedregs(NR_X2, regs));
  EXPECT_TRUE(TAOptObj::reginusedregs(NR_W3, regs));
  EXPECT_TRUE(TAOptObj::reginusedregs(qreg(5), regs));
  EXPECT_FALSE(TAOptObj::reginusedregs(dreg(1), regs));
  // The walk stops at the instruction.
  EXPECT_FALSE(TAOptObj::reginusedregs(NR_X7, regs));
  TUsedRegs ints(RT_INT);
  ints.update(first, true);
  EXPECT_FALSE(ints.isused(NR_X1));  // allocations ignored
  EXPECT_FALSE(ints.isused(NR_SP));
}

}  // namespace
