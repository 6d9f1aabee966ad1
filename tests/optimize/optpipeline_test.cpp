// The tree-pass table against the optimisation levels: what each -O level
// switches on, by the names of the switch table, and which tree passes
// that lets run, in which order.
#include "optimize/optpipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/globals.h"
#include "core/options.h"
#include "core/settings.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

struct tlevelcase {
  std::string_view option;
  // The switches of the level, by name.
  std::vector<std::string_view> switches;
  // The tree passes that run at the level, in the order they run.
  std::vector<std::string_view> passes;
};

const std::vector<tlevelcase> levels = {
    {"-O1", {"LEVEL1", "PEEPHOLE"}, {"emptycalls", "forwhile"}},
    {"-O2",
     {"LEVEL1", "LEVEL2", "REGVAR", "STACKFRAME", "PEEPHOLE", "TAILREC", "CSE", "REMOVEEMPTYPROCS", "UNUSEDPARA"},
     {"tailrec", "emptycalls", "forwhile", "emptyroutine", "cse"}},
    {"-O3",
     {"LEVEL1", "LEVEL2", "LEVEL3", "REGVAR", "STACKFRAME", "PEEPHOLE", "LOOPUNROLL", "TAILREC", "CSE", "DFA",
      "REMOVEEMPTYPROCS", "CONSTPROP", "USELOADMODIFYSTORE", "UNUSEDPARA"},
     {"tailrec", "constprop", "dfa", "forloop", "uninitialised", "emptycalls", "forwhile", "emptyroutine", "cse",
      "loadmodifystore"}},
    {"-O4",
     {"LEVEL1", "LEVEL2", "LEVEL3", "LEVEL4", "REGVAR", "STACKFRAME", "PEEPHOLE", "LOOPUNROLL", "TAILREC", "CSE",
      "DFA", "ORDERFIELDS", "FASTMATH", "DEADVALUES", "REMOVEEMPTYPROCS", "CONSTPROP", "USELOADMODIFYSTORE",
      "UNUSEDPARA"},
     {"tailrec", "constprop", "dfa", "forloop", "uninitialised", "emptycalls", "forwhile", "emptyroutine", "cse",
      "loadmodifystore"}},
};

toptimizerswitch switch_named(std::string_view name) {
  for (int i = 0; i < toptimizerswitch_count; ++i)
    if (optimizerswitchstr[static_cast<size_t>(i)] == name) return toptimizerswitch(i);
  ADD_FAILURE() << "no optimiser switch " << name;
  return cs_opt_none;
}

// The names of the passes the switches let run: the body's, then those
// after the entry and exit code.
std::vector<std::string_view> passes_on(const toptimizerswitches& switches) {
  std::vector<std::string_view> names;
  for (ttreestage stage : {ttreestage::body, ttreestage::after_entry_exit})
    for (const ttreepass& p : treepasses)
      if (p.stage == stage && treepass_switched_on(p, switches)) names.push_back(p.name);
  return names;
}

int index_of(std::string_view name) {
  for (size_t i = 0; i < treepasses.size(); ++i)
    if (treepasses[i].name == name) return static_cast<int>(i);
  ADD_FAILURE() << "no tree pass " << name;
  return -1;
}

class TreePassLevelTest : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"symtable"};
  testsupport::MessageCapture captured_;
};

TEST_F(TreePassLevelTest, EachLevelSwitchesAndPasses) {
  for (const tlevelcase& level : levels) {
    SCOPED_TRACE(std::string(level.option));
    TOption options;
    options.interpret_option("-O-", true);
    options.interpret_option(std::string(level.option), true);
    toptimizerswitches expected;
    for (std::string_view name : level.switches) expected.include(switch_named(name));
    EXPECT_EQ(init_settings.optimizerswitches, expected);
    EXPECT_EQ(passes_on(init_settings.optimizerswitches), level.passes);
  }
}

TEST_F(TreePassLevelTest, SwitchesByNameTurnSinglePassesOn) {
  // A pass that needs the analysis stays off without DFA; -Oo adds the
  // switches the levels leave out.
  TOption options;
  options.interpret_option("-O-", true);
  options.interpret_option("-Oodeadstore", true);
  EXPECT_EQ(passes_on(init_settings.optimizerswitches), (std::vector<std::string_view>{"emptycalls", "forwhile"}));
  options.interpret_option("-Oodfa", true);
  EXPECT_EQ(passes_on(init_settings.optimizerswitches),
            (std::vector<std::string_view>{"dfa", "forloop", "uninitialised", "deadstore", "emptycalls", "forwhile"}));
  options.interpret_option("-Oonodfa,useloadmodifystore", true);
  EXPECT_EQ(passes_on(init_settings.optimizerswitches),
            (std::vector<std::string_view>{"emptycalls", "forwhile", "loadmodifystore"}));
}

TEST(TreePassTableTest, OrderAndShape) {
  // The orders the passes depend on.
  const std::vector<std::pair<std::string_view, std::string_view>> before = {
      {"tailrec", "constprop"}, {"constprop", "dfa"},         {"dfa", "forloop"},
      {"forloop", "uninitialised"}, {"uninitialised", "deadstore"}, {"deadstore", "emptycalls"},
      {"emptycalls", "forwhile"}, {"forwhile", "emptyroutine"}, {"cse", "loadmodifystore"}};
  for (const auto& [first, second] : before) EXPECT_LT(index_of(first), index_of(second)) << first << " " << second;
  // Each stage is one run of rows, the body's first; every pass that needs
  // the analysis comes after the one that makes it; names are unique.
  const int dfa = index_of("dfa");
  for (size_t i = 0; i < treepasses.size(); ++i) {
    const ttreepass& p = treepasses[i];
    SCOPED_TRACE(std::string(p.name));
    EXPECT_NE(p.run, nullptr);
    if (i > 0 && treepasses[i - 1].stage == ttreestage::after_entry_exit) {
      EXPECT_EQ(p.stage, ttreestage::after_entry_exit);
    }
    if (p.needsdfa) {
      EXPECT_GT(static_cast<int>(i), dfa);
    }
    EXPECT_EQ(index_of(p.name), static_cast<int>(i));
  }
  EXPECT_EQ(treepasses[static_cast<size_t>(dfa)].enabledby, cs_opt_nodedfa);
}

}  // namespace
