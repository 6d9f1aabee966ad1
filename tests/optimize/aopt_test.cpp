// The peephole driver: the optimiser class bound at start-up, blocks cut
// at inline-assembler statements, the label table of a block, and the
// tidying of register-allocation markers (duplicates, release and
// allocation pairs, releases moved after the last reader).
#include "optimize/aopt.h"

#include <gtest/gtest.h>

#include <bit>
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
  bool instructionloadsfromreg(TRegister r, const tai* p) const override {
    if (p->kind != ait_instruction) return false;
    auto* i = static_cast<const taicpu*>(p);
    return i->ops == 2 && i->oper[1]->typ == top_reg && i->oper[1]->reg == r;
  }
  void peepholeoptpass1() override {
    blocks.push_back(BlockHead);
    spans.push_back(static_cast<int32_t>(LabelInfo->LabelSpan));
    found.push_back(first_label ? getlabelwithsym(first_label) : nullptr);
  }
  static inline std::vector<tai*> blocks;
  static inline std::vector<int32_t> spans;
  static inline std::vector<tai_label*> found;
  static inline TAsmLabel* first_label = nullptr;
};

class PeepholeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probeoptimizer::blocks.clear();
    probeoptimizer::spans.clear();
    probeoptimizer::found.clear();
    probeoptimizer::first_label = nullptr;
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
          // A marker of a set shows as the run of markers it stands for.
          auto* ra = static_cast<tai_regalloc*>(p);
          const char* sep = "";
          ra->for_each_reg([&](TRegister reg) {
            r += sep;
            r += (ra->ratype == ra_alloc ? "a" : "d") + std::to_string(getsupreg(reg));
            sep = " ";
          });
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
  // The reader writes the colour of x1 again: a release of another
  // register between must not leave x1 ending before it is read.
  cases.push_back({"a release and an allocation of one register go together over another release",
                   {tai_regalloc::alloc(NR_X1, nullptr), tai_regalloc::alloc(NR_X2, nullptr), mov01(),
                    tai_regalloc::dealloc(NR_X1, nullptr), tai_regalloc::dealloc(NR_X2, nullptr),
                    tai_regalloc::alloc(NR_X1, nullptr), mov01()},
                   "a1 a2 m d2 m"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAsmList l;
    for (tai* p : c.items) l.concat(p);
    optimize(l);
    EXPECT_EQ(shape(l), c.expected);
  }
}

// A list from its short form: "a0"/"d0" allocate/release x0, "A0.1.2" and
// "D0.1.2" allocate/release x0-x2 with one marker of the set (or, with
// split, with a run of markers), "m" is mov x0, x1.
TAsmList& build(TAsmList& l, const std::string& text, bool split) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string t = text.substr(at, end - at);
    at = end + 1;
    if (t == "m") {
      l.concat(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1));
      continue;
    }
    const bool alloc = t[0] == 'a' || t[0] == 'A';
    uint64_t bits = 0;
    for (size_t i = 1; i < t.size();) {
      size_t dot = t.find('.', i);
      if (dot == std::string::npos) dot = t.size();
      bits |= uint64_t{1} << std::stoi(t.substr(i, dot - i));
      i = dot + 1;
    }
    if (t[0] == 'A' || t[0] == 'D') {
      if (!split) {
        l.concat(alloc ? tai_regalloc::alloc_set(RT_INT, R_SUBQ, bits) : tai_regalloc::dealloc_set(RT_INT, R_SUBQ, bits));
        continue;
      }
    }
    for (; bits != 0; bits &= bits - 1) {
      const TRegister r = newreg(RT_INT, static_cast<TSuperRegister>(std::countr_zero(bits)), R_SUBQ);
      l.concat(alloc ? tai_regalloc::alloc(r, nullptr) : tai_regalloc::dealloc(r, nullptr));
    }
  }
  return l;
}

TEST_F(PeepholeDriverTest, AMarkerOfASetIsTidiedAsTheRunOfMarkersItStandsFor) {
  current_settings.optimizerswitches.exclude(cs_opt_peephole);
  CASMOPTIMIZER = asmoptimizerclass<probeoptimizer>();
  struct Case {
    const char* what;
    const char* list;
    const char* expected;
  };
  // x1 is read by "m": its release moves after the readers.
  const Case cases[] = {
      {"allocations of allocated registers go", "A0.2.3 m A0.2.3 m", "a0 a2 a3 m m"},
      {"only the allocated ones go", "a2 m A0.2.3 m", "a2 m a0 a3 m"},
      {"the last release meets an allocation", "A0.2.3 m D0.2.3 a3 m", "a0 a2 a3 m d0 d2 m"},
      {"the last release meets a set's first allocation", "A0.2.3 m D0.2.3 A3.4 m", "a0 a2 a3 m d0 d2 a4 m"},
      {"a release meets a set's first allocation", "a0 m d0 A0.2 m", "a0 m a2 m"},
      {"a set's first allocation is not the last item", "a2 m D0.2 A2.3", "a2 m d0 a3"},
      {"a single allocation that is the last item stays", "a2 m D0.2 a2", "a2 m d0 d2 a2"},
      {"a release within the run meets no allocation", "A0.2 m D0.2 a0 m", "a0 a2 m d0 d2 a0 m"},
      {"a read register's release moves after the readers", "A0.1.2 D0.1.2 m m", "a0 a1 a2 d0 d2 m m d1"},
      {"the others of its set meet an allocation", "A0.1.2 m D0.1.2 a2 m", "a0 a1 a2 m d0 m d1"},
      {"an allocation in a set ends the readers", "a1 d1 m A0.1 m", "a1 m d1 a0 a1 m"},
      {"a release of a set moved after a reader", "A1.2 D1.2 m a1 m", "a1 a2 d2 m d1 a1 m"},
      {"a reader writing the colour again, another release between", "A1.2 m D1.2 a1 m", "a1 a2 m d2 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAsmList sets;
    TAsmList runs;
    optimize(build(sets, c.list, false));
    optimize(build(runs, c.list, true));
    EXPECT_EQ(shape(sets), shape(runs));
    EXPECT_EQ(shape(sets), c.expected);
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
  probeoptimizer::first_label = low;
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
