// The peephole driver: the optimiser class bound at start-up, blocks cut
// at inline-assembler statements, the label table of a block, and the
// tidying of register-allocation markers (duplicates, release and
// allocation pairs, releases moved after the last reader).
#include "optimize/aopt.h"

#include <gtest/gtest.h>

#include <string>

#include "asmlist/aasmcpu.h"
#include "core/globals.h"
#include "core/settings.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

// A driver whose instructions read x1 when they are "mov x0, x1", and
// which records the label table of each block it optimises.
class probeoptimizer : public TAsmOptimizer {
 public:
  using TAsmOptimizer::TAsmOptimizer;
  bool instructionloadsfromreg(tai* p, TRegister r) const override {
    if (p->kind != ait_instruction) return false;
    auto* i = static_cast<taicpu*>(p);
    return i->ops == 2 && i->oper[1]->typ == top_reg && i->oper[1]->reg == r;
  }
  void peepholeoptpass1() override {
    blocks.push_back(BlockHead);
    spans.push_back(LabelInfo.LabelDif);
    found.push_back(getlabelwithsym(first_label));
  }
  static inline std::vector<tai*> blocks;
  static inline std::vector<int32_t> spans;
  static inline std::vector<tai_label*> found;
  static inline int32_t first_label = 0;
};

class PeepholeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probeoptimizer::blocks.clear();
    probeoptimizer::spans.clear();
    probeoptimizer::found.clear();
    saved_ = current_settings;
  }
  void TearDown() override { current_settings = saved_; }

  // The list in short: "a0"/"d0" allocate/release x0, "m01" is mov x0, x1,
  // "[" and "]" open and close an inline-assembler block.
  static std::string shape(TAsmList& l) {
    std::string r;
    for (tai* p : items<tai>(l)) {
      if (!r.empty()) r += ' ';
      switch (p->kind) {
        case ait_regalloc: {
          auto* ra = static_cast<tai_regalloc*>(p);
          r += (ra->ratype == ra_alloc ? "a" : "d") + std::to_string(getsupreg(ra->reg));
          break;
        }
        case ait_instruction: r += "m"; break;
        case ait_marker:
          r += static_cast<tai_marker*>(p)->markertype == mark_AsmBlockStart ? "[" : "]";
          break;
        case ait_label: r += "L"; break;
        default: r += "?";
      }
    }
    return r;
  }
  static tai* mov01() { return taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1); }

  testsupport::StartedCompiler started_{"registrations"};
  tsettings saved_;
};

TEST_F(PeepholeDriverTest, TheDriverIsBoundAtStartUpAndNoSchedulerIs) {
  EXPECT_NE(CASMOPTIMIZER, nullptr);
  EXPECT_EQ(CPREREGALLOCSCHEDULER, nullptr);
  TAsmList l;
  l.concat(mov01());
  preregallocschedule(l);  // nothing to run
  optimize(l);
  EXPECT_EQ(shape(l), "m");
}

TEST_F(PeepholeDriverTest, MarkersAreTidiedWithThePeepholePassesOff) {
  current_settings.optimizerswitches.exclude(cs_opt_peephole);
  CASMOPTIMIZER = asmoptimizerclass<probeoptimizer>();
  struct Case {
    const char* what;
    std::vector<tai*> items;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"an allocation of an allocated register goes",
       {tai_regalloc::alloc(NR_X0, nullptr), mov01(), tai_regalloc::alloc(NR_X0, nullptr), mov01()},
       "a0 m m"});
  cases.push_back({"a release right before an allocation goes with it",
                   {tai_regalloc::alloc(NR_X0, nullptr), mov01(), tai_regalloc::dealloc(NR_X0, nullptr),
                    tai_regalloc::alloc(NR_X0, nullptr), mov01()},
                   "a0 m m"});
  cases.push_back({"a release before readers moves after the last one, and is kept there",
                   {tai_regalloc::alloc(NR_X1, nullptr), tai_regalloc::dealloc(NR_X1, nullptr), mov01(),
                    mov01(), tai_regalloc::alloc(NR_X1, nullptr), mov01()},
                   "a1 m m d1 a1 m"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAsmList l;
    for (tai* p : c.items) l.concat(p);
    optimize(l);
    EXPECT_EQ(shape(l), c.expected);
  }
}

TEST_F(PeepholeDriverTest, InlineAssemblerBlocksAreLeftAloneAndCutTheCodeIntoBlocks) {
  current_settings.optimizerswitches.include(cs_opt_peephole);
  CASMOPTIMIZER = asmoptimizerclass<probeoptimizer>();
  TAsmList l;
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  auto* start1 = new tai_marker(mark_AsmBlockStart);
  l.concat(start1);
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  l.concat(new tai_marker(mark_AsmBlockEnd));
  l.concat(new tai_marker(mark_AsmBlockStart));
  l.concat(new tai_marker(mark_AsmBlockEnd));
  auto* end2 = static_cast<tai*>(l.last());
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  l.concat(tai_regalloc::alloc(NR_X0, nullptr));
  l.concat(mov01());
  optimize(l);
  EXPECT_EQ(shape(l), "a0 [ a0 a0 ] [ ] a0 m");
  // Two blocks: the code before the first statement, and the code from the
  // closing marker of the second.
  ASSERT_EQ(probeoptimizer::blocks.size(), 2U);
  EXPECT_EQ(probeoptimizer::blocks[1], end2);
  (void)start1;
}

TEST_F(PeepholeDriverTest, LabelTableCoversTheUsedJumpLabelsOfTheBlock) {
  current_settings.optimizerswitches.include(cs_opt_peephole);
  CASMOPTIMIZER = asmoptimizerclass<probeoptimizer>();
  TJXHashObjectList dict(true);
  TAsmLabel* low = TAsmLabel::createlocal(&dict, 5, alt_jump);
  TAsmLabel* high = TAsmLabel::createlocal(&dict, 9, alt_jump);
  TAsmLabel* unused = TAsmLabel::createlocal(&dict, 20, alt_jump);
  low->increfs();
  high->increfs();
  TAsmList l;
  auto* lowitem = new tai_label(low);
  l.concat(lowitem);
  l.concat(mov01());
  l.concat(new tai_label(high));
  l.concat(new tai_label(unused));
  probeoptimizer::first_label = 5;
  optimize(l);
  ASSERT_EQ(probeoptimizer::spans.size(), 1U);
  EXPECT_EQ(probeoptimizer::spans[0], 5);  // labels 5 to 9
  EXPECT_EQ(probeoptimizer::found[0], lowitem);

  TAsmList none;
  none.concat(mov01());
  optimize(none);
  EXPECT_EQ(probeoptimizer::spans.back(), 0);
  EXPECT_EQ(probeoptimizer::found.back(), nullptr);
}

}  // namespace
