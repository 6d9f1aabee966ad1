// Case statements with single values and ranges, run under qemu through
// each dispatch form: the subtract-and-branch list, the compare list of
// signed selectors with negative labels, the jump table (with and without
// its range test) and the balanced compare tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ngfixture.h"

namespace zrk::ngtest {
namespace {

struct tbranch {
  int64_t low, high;
};

class CaseRun : public NodegenRunTest {
 protected:
  // Every branch takes a register of its own for its constant.
  void SetUp() override {
    NodegenRunTest::SetUp();
    cycling_registers = true;
  }
  // case p0 of branch k: r := 100 + k; ... else r := 99 end; result r.
  std::string case_routine(tdef* type, const std::vector<tbranch>& branches, bool with_else = true) {
    tlocalvarsym* r = stack_local(0, s64);
    auto c = ccasenode.create(load(reg_param(0, type)));
    c->resultdef = void_def;
    uint64_t coverage = 0;
    for (size_t k = 0; k < branches.size(); ++k) {
      const tbranch& b = branches[k];
      const bool sign = is_signed(type);
      c->addlabel(static_cast<int32_t>(k),
                  sign ? Tconstexprint(b.low) : Tconstexprint(uint64_t(b.low), false),
                  sign ? Tconstexprint(b.high) : Tconstexprint(uint64_t(b.high), false));
      c->addblock(static_cast<int32_t>(k), assign(load(r), ordconst(100 + static_cast<int64_t>(k), s64)));
      coverage += static_cast<uint64_t>(b.high - b.low + 1);
    }
    c->labelcoverage = coverage - 1;
    if (with_else) c->addelseblock(assign(load(r), ordconst(99, s64)));
    std::vector<tnodeptr> stmts;
    stmts.push_back(assign(load(r), ordconst(98, s64)));
    stmts.push_back(std::move(c));
    tnodeptr value = load(r);
    return routine(std::move(stmts), std::move(value));
  }

  static uint64_t expected(const std::vector<tbranch>& branches, int64_t x, bool with_else = true) {
    for (size_t k = 0; k < branches.size(); ++k)
      if (x >= branches[k].low && x <= branches[k].high) return 100 + k;
    return with_else ? 99 : 98;
  }

  void check(const std::string& tag, tdef* type, const std::vector<tbranch>& branches,
             const std::vector<int64_t>& values, bool with_else = true, bool table = false) {
    const std::string r = case_routine(type, branches, with_else);
    std::vector<size_t> calls;
    for (int64_t x : values) calls.push_back(call(r, {uint64_t(x)}));
    // Only the jump tables branch through a register.
    EXPECT_EQ(program().find("\tbr x") != std::string::npos, table) << program();
    run(tag);
    for (size_t k = 0; k < values.size(); ++k)
      EXPECT_EQ(result(calls[k]), expected(branches, values[k], with_else)) << tag << ": x=" << values[k];
  }

  static std::vector<int64_t> around(const std::vector<tbranch>& branches, int64_t lo, int64_t hi) {
    std::vector<int64_t> v;
    for (const tbranch& b : branches)
      for (int64_t x : {b.low - 1, b.low, b.low + 1, b.high - 1, b.high, b.high + 1})
        if (x >= lo && x <= hi) v.push_back(x);
    v.push_back(lo);
    v.push_back(hi);
    return v;
  }
};

const std::vector<tbranch> mixed = {{1, 1}, {2, 4}, {7, 7}, {10, 20}, {21, 30}, {40, 40}};

TEST_F(CaseRun, LinearListWithRanges) { check("linear", u8, mixed, around(mixed, 0, 255)); }

TEST_F(CaseRun, LinearListWithoutElse) { check("linear-noelse", s32, mixed, around(mixed, -5, 100), false); }

TEST_F(CaseRun, CompareListForNegativeLabels) {
  const std::vector<tbranch> b = {{-100, -50}, {-1, -1}, {0, 0}, {3, 9}, {10, 12}};
  check("cmplist", s64, b, around(b, -200, 200));
}

TEST_F(CaseRun, JumpTable) {
  current_settings.optimizerswitches.include(cs_opt_level1);
  std::vector<tbranch> b;
  for (int64_t v = 3; v <= 14; ++v) b.push_back({v, v});
  b.push_back({16, 18});
  check("jumptable", s32, b, around(b, -10, 40), true, true);
}

// Labels from 0 to 255 on a byte need no range test before the table.
TEST_F(CaseRun, JumpTableCoveringTheWholeType) {
  current_settings.optimizerswitches.include(cs_opt_level1);
  std::vector<tbranch> b;
  for (int64_t v = 0; v < 12; ++v) b.push_back({v, v});
  b.push_back({12, 254});
  b.push_back({255, 255});
  check("jumptable-full", u8, b, around(b, 0, 255), true, true);
}

TEST_F(CaseRun, JumpTreeForManySparseLabels) {
  current_settings.optimizerswitches.include(cs_opt_level1);
  std::vector<tbranch> b;
  for (int64_t v = 0; v < 70; ++v) b.push_back({v * 100 - 3000, v * 100 - 3000 + (v % 3)});
  check("jumptree", s64, b, around(b, -4000, 5000));
}

}  // namespace
}  // namespace zrk::ngtest
