// Execution weights of a routine's nodes and the bit sets of variable
// numbers.
#include "optimize/optutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <utility>
#include <vector>

#include "codegen/cgobj.h"
#include "nodes/nbas.h"
#include "nodes/nflw.h"
#include "nodes/nset.h"
#include "nodes/callfixture.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

class WeightTest : public ::testing::Test {
 protected:
  static tnodeptr nothing() { return cnothingnode.create(); }
  // As the code generator reads it.
  static int32_t weight(const tnode* n) {
    return n->executionweight != 0 ? n->executionweight : tcg::default_execution_weight;
  }
  static tnodeptr loop(tnodeptr body) {
    return cwhilerepeatnode.create(nothing(), std::move(body), true, false);
  }
  // A case with labelcount labels in one block and an else block.
  static std::unique_ptr<tcasenode> case_of(uint32_t labelcount) {
    std::unique_ptr<tcasenode> c = ccasenode.create(nothing());
    c->addblock(0, nothing());
    c->addelseblock(nothing());
    c->labelcnt = labelcount;
    return c;
  }

  testsupport::StartedCompiler started_{"registrations"};
};

TEST_F(WeightTest, BranchesHalfLoopsTimesEightNestedLoopsMultiply) {
  tnodeptr inner = loop(nothing());
  tnode* innerbody = static_cast<twhilerepeatnode&>(*inner).right.get();
  tnodeptr outer = loop(std::move(inner));
  tnode* innerloop = static_cast<twhilerepeatnode&>(*outer).right.get();
  tnodeptr ifn = cifnode.create(nothing(), nothing(), std::move(outer));
  auto& i = static_cast<tifnode&>(*ifn);
  tnodeptr body = cblocknode.create(cstatementnode.create(std::move(ifn), nullptr));
  calcexecutionweights(body.get(), 100);
  EXPECT_EQ(weight(body.get()), 100);
  EXPECT_EQ(weight(&i), 100);
  EXPECT_EQ(weight(i.left.get()), 100);  // the condition
  EXPECT_EQ(weight(i.right.get()), 50);  // the then-branch
  EXPECT_EQ(weight(i.third.get()), 50);  // the loop in the else-branch
  EXPECT_EQ(weight(innerloop), 400);
  EXPECT_EQ(weight(innerbody), 3200);

  tnodeptr direct = loop(loop(nothing()));
  calcexecutionweights(direct.get(), 100);
  auto& d = static_cast<twhilerepeatnode&>(*direct);
  EXPECT_EQ(weight(d.right.get()), 800);
  EXPECT_EQ(weight(static_cast<twhilerepeatnode&>(*d.right).right.get()), 6400);
}

TEST_F(WeightTest, CaseBlocksShareTheWeightByLabelsButKeepAtLeastOne) {
  struct Case {
    uint32_t labels;
    int32_t expected;
  };
  for (const Case& c : {Case{4, 25}, Case{300, 1}, Case{0, 100}}) {
    SCOPED_TRACE(c.labels);
    std::unique_ptr<tcasenode> n = case_of(c.labels);
    calcexecutionweights(n.get(), 100);
    EXPECT_EQ(weight(n->left.get()), 100);
    EXPECT_EQ(weight(n->blocks[0]->statement.get()), c.expected);
    EXPECT_EQ(weight(n->elseblock.get()), c.expected);
  }
}

TEST_F(WeightTest, WeightsBelowOneAndWrappedProductsBecomeOne) {
  tnodeptr n = cifnode.create(nothing(), nothing(), nullptr);
  calcexecutionweights(n.get(), 1);
  EXPECT_EQ(weight(static_cast<tifnode&>(*n).right.get()), 1);  // 1 div 2 raised to 1
  // 2^28 * 8 wraps to the lowest 32-bit value; the body then gets 1.
  tnodeptr l = loop(nothing());
  calcexecutionweights(l.get(), 1 << 28);
  EXPECT_EQ(weight(static_cast<twhilerepeatnode&>(*l).right.get()), 1);
  calcexecutionweights(nullptr, 100);  // nothing to weigh
}

TEST_F(WeightTest, ANodeAtTheDefaultWeightStaysUnweighedButAnOldWeightIsUpdated) {
  tnodeptr n = cifnode.create(nothing(), nothing(), nullptr);
  auto& i = static_cast<tifnode&>(*n);
  calcexecutionweights(n.get(), 100);
  EXPECT_EQ(n->executionweight, 0);
  EXPECT_EQ(weight(i.right.get()), 50);
  calcexecutionweights(n.get(), 400);
  EXPECT_EQ(weight(n.get()), 400);
  EXPECT_EQ(weight(i.right.get()), 200);
  // Weighed again at the default weight, the weights given before say so.
  calcexecutionweights(n.get(), 100);
  EXPECT_EQ(weight(n.get()), 100);
  EXPECT_EQ(weight(i.left.get()), 100);
  EXPECT_EQ(weight(i.right.get()), 50);
}

TEST(DfaSet, GrowingExcludingComparingAndDifferences) {
  tdfaset s;
  EXPECT_FALSE(dfasetin(s, 0));
  EXPECT_FALSE(dfasetin(s, 100));
  dfasetexclude(s, 20);
  EXPECT_TRUE(s.empty()) << "excluding beyond the end does not grow the set";
  dfasetinclude(s, 9);
  EXPECT_EQ(s, (tdfaset{0, 2}));
  EXPECT_TRUE(dfasetin(s, 9));
  EXPECT_FALSE(dfasetin(s, 8));

  tdfaset longer{0, 2, 0, 0};
  EXPECT_FALSE(dfasetnotequal(s, longer));
  longer[3] = 1;
  EXPECT_TRUE(dfasetnotequal(s, longer));

  tdfaset d{1};
  dfasetexcludeset(d, tdfaset{1, 0, 0});
  EXPECT_EQ(d, (tdfaset{0, 0, 0}));
  dfasetincludeset(d, tdfaset{0, 0, 0, 8});
  EXPECT_EQ(d, (tdfaset{0, 0, 0, 8}));

  tdfaset diff;
  dfasetdiff(diff, tdfaset{7, 1}, tdfaset{});
  EXPECT_EQ(diff, (tdfaset{7, 1}));
  dfasetdiff(diff, tdfaset{7, 1}, tdfaset{2});
  EXPECT_EQ(diff, (tdfaset{5, 1}));
}

}  // namespace

namespace zrk::calltest {
namespace {

// The walk that converts a routine's for loops and weighs its nodes at
// once, against the conversion followed by the weighing.
class ConvertAndWeigh : public CallTest {
 protected:
  using twalked = std::vector<std::pair<int, int32_t>>;  // node kind, weight

  // while A < 9 do begin if A < 5 then for I := 1 to N do X := I else
  // case A of 1: for I := N downto 1 do X := I; end end; for I := 1 to 3 do
  // if I < N then X := I
  tnodeptr routine_body() {
    tlocalvarsym* a = a_;
    tlocalvarsym* i = i_;
    tlocalvarsym* n = n_;
    tlocalvarsym* x = x_;
    auto less = [&](tsym* s, int64_t v) { return caddnode.create(ltn, load(s), ord(v, s32inttype)); };
    auto assign = [&] { return cassignmentnode.create(load(x), load(i)); };
    auto counted = [&](tnodeptr from, tnodeptr to, tnodeptr body, bool down) {
      return cfornode.create(load(i), std::move(from), std::move(to), std::move(body), down);
    };
    std::unique_ptr<tcasenode> c = ccasenode.create(load(a));
    c->addblock(0, counted(load(n), ord(1, s32inttype), assign(), true));
    c->labelcnt = 1;
    tnodeptr branch = cifnode.create(less(a, 5), counted(ord(1, s32inttype), load(n), assign(), false),
                                     std::move(c));
    tstatementnode* last = nullptr;
    tnodeptr body = internalstatements(last);
    addstatement(last, cwhilerepeatnode.create(less(a, 9), std::move(branch), true, false));
    addstatement(last, counted(ord(1, s32inttype), ord(3, s32inttype),
                               cifnode.create(caddnode.create(ltn, load(i), load(n)), assign(), nullptr), false));
    EXPECT_FALSE(do_firstpass(body));
    return body;
  }
  void SetUp() override {
    CallTest::SetUp();
    a_ = local("A", s32inttype);
    i_ = local("I", s32inttype);
    n_ = local("N", s32inttype);
    x_ = local("X", s32inttype);
  }
  // As the code generator reads the weights, in the walk's order.
  static twalked walked(tnode* root) {
    twalked out;
    struct Collect {
      static foreachnoderesult visit(tnodeptr& p, void* arg) {
        static_cast<twalked*>(arg)->emplace_back(
            p->nodetype, p->executionweight != 0 ? p->executionweight : tcg::default_execution_weight);
        return walk_continue;
      }
    };
    foreachnodestatic(pm_node_first, root, Collect::visit, &out);
    return out;
  }
  // The node-tree log without the numbers of the temporaries (given in the
  // order the logs are written).
  static std::string unnumbered_log(const tnode* n) {
    return std::regex_replace(log_of(n), std::regex("tempinfo = \\$[0-9A-F]+"), "tempinfo");
  }
  static size_t at_weight(const twalked& w, int32_t weight) {
    return static_cast<size_t>(
        std::count_if(w.begin(), w.end(), [weight](const auto& e) { return e.second == weight; }));
  }

  tlocalvarsym* a_ = nullptr;
  tlocalvarsym* i_ = nullptr;
  tlocalvarsym* n_ = nullptr;
  tlocalvarsym* x_ = nullptr;
};

TEST_F(ConvertAndWeigh, OneWalkGivesTheTreeAndWeightsOfTheConversionThenTheWeighing) {
  tnodeptr together = routine_body();
  tnodeptr apart = routine_body();
  EXPECT_TRUE(convertforloops_weighed(together, 100));
  EXPECT_TRUE(convertforloops(apart));
  calcexecutionweights(apart.get(), 100);
  const twalked w = walked(together.get());
  EXPECT_EQ(w, walked(apart.get()));
  EXPECT_EQ(unnumbered_log(together.get()), unnumbered_log(apart.get()));
  for (const auto& [kind, weight] : w) EXPECT_NE(kind, forn);
  // Both loops' bodies run 8 times, the branches and the case block in the
  // first loop 4 times (one label): not a walk that left them at 100.
  EXPECT_GT(at_weight(w, 800), 0u);
  EXPECT_GT(at_weight(w, 400), 0u);
}

TEST_F(ConvertAndWeigh, AWeighedBodyIsKeptAtItsWeightAndWeighedAgainAtAnother) {
  tnodeptr body = routine_body();
  tnodeptr reference = routine_body();
  convertforloops_weighed(body, 100);
  convertforloops(reference);
  calcexecutionweights(reference.get(), 100);
  const twalked before = walked(body.get());
  tnode* inner = body.get();
  // Entry and exit code around the body: the body keeps its weights.
  tstatementnode* last = nullptr;
  tnodeptr wrapped = internalstatements(last);
  addstatement(last, cnothingnode.create());
  addstatement(last, std::move(body));
  calcexecutionweights(wrapped.get(), 100);
  EXPECT_EQ(walked(inner), before);
  // In a branch (half the weight) it is weighed again, as a fresh tree is.
  tnodeptr branch = cifnode.create(cordconstnode.create(Tconstexprint(1), pasbool1type, false),
                                   std::move(wrapped), nullptr);
  calcexecutionweights(branch.get(), 100);
  calcexecutionweights(reference.get(), 50);
  EXPECT_EQ(walked(inner), walked(reference.get()));
  EXPECT_NE(walked(inner), before);
}

// The weighing walk reaches the subtrees the node walker reaches: the
// extra ones of calls, parameters, temporaries with an initial value and
// raise nodes as well as the shape's children, in a loop body of many
// statements; each gets the body's weight.
TEST_F(ConvertAndWeigh, EveryNodeTheWalkerReachesInALoopBodyGetsItsWeight) {
  tprocdef* f = declare("F", {{"A", s32inttype}});
  auto statement_of = [](tnodeptr n) { return cblocknode.create(cstatementnode.create(std::move(n), nullptr)); };
  tnodeptr c = call(f, para(ord(1, s32inttype)));
  auto& cn = node_as<tcallnode>(c);
  cn.callinitblock = statement_of(load(a_));
  cn.methodpointer = load(n_);
  cn.funcretnode = load(x_);
  cn.callcleanupblock = statement_of(load(i_));
  auto& p = static_cast<tcallparanode&>(*cn.left);
  p.parainit = statement_of(load(a_));
  p.fparacopyback = statement_of(load(n_));
  tnodeptr temp = ctempcreatenode.create_value(s32inttype, 4, tt_persistent, true, load(x_));
  tnodeptr raise = craisenode.create(load(a_), load(n_), load(i_));
  tstatementnode* last = nullptr;
  tnodeptr body = internalstatements(last);
  addstatement(last, std::move(c));
  addstatement(last, std::move(temp));
  addstatement(last, std::move(raise));
  for (int k = 0; k < 5; ++k) addstatement(last, cassignmentnode.create(load(x_), ord(k, s32inttype)));
  tnode* inner = body.get();
  tnodeptr l = cwhilerepeatnode.create(load(a_), std::move(body), true, false);
  calcexecutionweights(l.get(), 100);
  const twalked w = walked(inner);
  // The call's four extra subtrees, the parameter's two, the initial value's
  // assignment and the raise node's three children are among them.
  EXPECT_GT(w.size(), 40u);
  EXPECT_EQ(at_weight(w, 800), w.size());
}

}  // namespace
}  // namespace zrk::calltest
