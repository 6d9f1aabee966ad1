// Execution weights of a routine's nodes and the bit sets of variable
// numbers.
#include "optimize/optutils.h"

#include <gtest/gtest.h>

#include <limits>

#include "codegen/cgobj.h"
#include "nodes/nbas.h"
#include "nodes/nflw.h"
#include "nodes/nset.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

class WeightTest : public ::testing::Test {
 protected:
  static tnodeptr nothing() { return cnothingnode.create(); }
  // As the code generator reads it.
  static int32_t weight(const tnode* n) {
    return n->optinfo ? n->optinfo->executionweight : tcg::default_execution_weight;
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

TEST_F(WeightTest, ANodeAtTheDefaultWeightNeedsNoRecordButAnOldRecordIsUpdated) {
  tnodeptr n = cifnode.create(nothing(), nothing(), nullptr);
  auto& i = static_cast<tifnode&>(*n);
  calcexecutionweights(n.get(), 100);
  EXPECT_EQ(n->optinfo, nullptr);
  EXPECT_EQ(weight(i.right.get()), 50);
  calcexecutionweights(n.get(), 400);
  EXPECT_EQ(weight(n.get()), 400);
  EXPECT_EQ(weight(i.right.get()), 200);
  // Weighed again at the default weight, the records made before say so.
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
