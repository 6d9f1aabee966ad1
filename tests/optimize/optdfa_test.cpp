// The data-flow analysis over small trees: the numbering of variable
// accesses, the successor links, the def, use and life sets, the for-loop
// flag it sets and the dead-store elimination that reads the sets.
#include "optimize/optdfa.h"

#include <gtest/gtest.h>

#include "nodes/callfixture.h"
#include "optimize/optdeadstore.h"

namespace zrk::calltest {
namespace {

// Builds small trees over three 32-bit locals and checks what the analysis leaves on their nodes.
// body() links the nodes into a first-passed statement list, createdfainfo() fills in the
// successors and each node's sets, and number() turns a symbol into the index that dfasetin()
// tests. That index belongs to one numbering, so it is asked for after createdfainfo() and again
// after a reset. A statement and the node in its left have separate successors and sets, so the
// checks choose between st[n] and st[n]->left on purpose.
class DataFlow : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    x_ = local("X", s32inttype);
    y_ = local("Y", s32inttype);
    i_ = local("I", s32inttype);
  }
  tnodeptr assign(tsym* s, tnodeptr value) const { return cassignmentnode.create(load(s), std::move(value)); }
  tnodeptr plus_one(tsym* s) const { return caddnode.create(addn, load(s), ord(1, s32inttype)); }
  // A statement list of the nodes, type-checked and through the first pass.
  tnodeptr body(std::vector<tnodeptr> nodes) {
    // Insertion point: internalstatements() sets it and each addstatement() appends there, so the
    // statements keep the order of the vector.
    tstatementnode* last = nullptr;
    tnodeptr b = internalstatements(last);
    for (auto& n : nodes) addstatement(last, std::move(n));
    EXPECT_FALSE(do_firstpass(b));
    return b;
  }
  // The statements of a body, in order, without the empty one that
  // starts a list.
  static std::vector<tstatementnode*> statements(tnode* b) {
    std::vector<tstatementnode*> r;
    // The walk follows right and stops at the null link of the last statement. The pointers are
    // borrowed from b and hold only while that tree lives.
    for (auto* s = cast<tstatementnode>(cast<tblocknode>(b)->left.get())->next(); s;
         s = cast_or_null<tstatementnode>(s->right.get()))
      r.push_back(s);
    return r;
  }
  // The number of the variable in the builder's numbering.
  int32_t number(const TDFABuilder& b, tsym* s) const {
    // This load is a fresh node that is not in the analysed tree. includes() finds the equal node
    // stored in the numbering, and the index is read from that one, not from the probe.
    tnodeptr probe = load(s);
    typecheckpass(probe);
    tnode* found = b.numbering->includes(probe.get());
    EXPECT_NE(found, nullptr);
    return found ? static_cast<int32_t>(found->optinfo->index) : -1;
  }

  tlocalvarsym* x_ = nullptr;
  tlocalvarsym* y_ = nullptr;
  tlocalvarsym* i_ = nullptr;
};

TEST_F(DataFlow, AWriteThenAReadGivesDefsUsesAndLife) {
  // The body is x := 1; y := x; x := x + 1.
  std::vector<tnodeptr> nodes;
  nodes.push_back(assign(x_, ord(1, s32inttype)));
  nodes.push_back(assign(y_, load(x_)));
  nodes.push_back(assign(x_, plus_one(x_)));
  tnodeptr b = body(std::move(nodes));
  TDFABuilder dfa;
  dfa.createdfainfo(b.get());
  const int32_t x = number(dfa, x_);
  const int32_t y = number(dfa, y_);
  auto st = statements(b.get());
  ASSERT_EQ(st.size(), 3U);
  const toptinfo& first = *st[0]->left->optinfo;
  const toptinfo& second = *st[1]->left->optinfo;
  const toptinfo& third = *st[2]->left->optinfo;
  EXPECT_TRUE(dfasetin(first.defs, x));
  EXPECT_FALSE(dfasetin(first.uses, x));
  // Life holds what is still needed on reaching a node. The first statement overwrites x, so x is
  // not in it; the second reads x and overwrites y, so x is in and y is out.
  EXPECT_FALSE(dfasetin(first.life, x)) << "written before it is read";
  EXPECT_TRUE(dfasetin(second.uses, x));
  EXPECT_TRUE(dfasetin(second.defs, y));
  EXPECT_TRUE(dfasetin(second.life, x));
  EXPECT_FALSE(dfasetin(second.life, y));
  EXPECT_TRUE(dfasetin(third.uses, x) && dfasetin(third.defs, x)) << "x := x + 1 reads and writes x";
  EXPECT_TRUE(dfasetin(third.life, x));
  // Control runs from a statement to the node in its left, and from that node to the next
  // statement; the last node leads to the exit point.
  EXPECT_EQ(st[0]->successor, st[0]->left.get());
  EXPECT_EQ(st[0]->left->successor, st[1]);
  EXPECT_EQ(st[2]->left->successor, dfa.exitpoint.get());
  EXPECT_EQ(dfa.exitpoint->nodetype, nothingn) << "a procedure ends in a nothing node";
  EXPECT_TRUE(dfasetempty(dfa.exitpoint->optinfo->life));
  EXPECT_TRUE(dfasetempty(tdfaset{0, 0})) << "zero bytes hold no element";
  // The set is a string of bytes with the lowest bit first: a 4 in byte 1 is bit 2, so the element
  // is 8 + 2 = 10.
  EXPECT_FALSE(dfasetempty(tdfaset{0, 4}));

  // The sets go with a reset, and come back alike.
  dfa.resetdfainfo(b.get());
  EXPECT_EQ(dfa.numbering, nullptr);
  EXPECT_TRUE(st[1]->left->optinfo->life.empty());
  dfa.createdfainfo(b.get());
  // The number is looked up again because the reset dropped the numbering that x came from.
  EXPECT_TRUE(dfasetin(st[1]->left->optinfo->life, number(dfa, x_)));
}

TEST_F(DataFlow, AReadOfAWriteIsNumberedWithTheWrite) {
  TIndexedNodeSet set;
  tnodeptr read = load(x_);
  typecheckpass(read);
  tnodeptr write = load(x_);
  typecheckpass(write);
  write->flags.include(nf_write);
  tnodeptr other = load(y_);
  typecheckpass(other);
  EXPECT_TRUE(set.add(read.get()));
  EXPECT_TRUE(set.add(other.get()));
  // add() reports that nothing new went in, yet still gives the node the index of its equal. The
  // write flag does not make the two loads differ.
  EXPECT_FALSE(set.add(write.get()));
  EXPECT_EQ(write->optinfo->index, read->optinfo->index);
  EXPECT_EQ(other->optinfo->index, 1U);
  EXPECT_EQ(set.includes(write.get()), read.get());
  EXPECT_EQ(set.count(), 2);
}

TEST_F(DataFlow, ALoopThatNeverEndsByItsConditionHasNoSuccessor) {
  struct Case {
    bool value;
    bool test_at_begin;  // while, else repeat-until
    bool endless;
  };
  // The endless ones are while true and repeat until false; while false and repeat until true can
  // be left.
  for (const Case& c : {Case{true, true, true}, Case{false, false, true}, Case{false, true, false},
                        Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.value << c.test_at_begin);
    tnodeptr cond = cordconstnode.create(Tconstexprint(int64_t{c.value}), pasbool1type, false);
    typecheckpass(cond);
    // The last argument negates the condition for repeat-until, which goes on while its condition
    // is false.
    tnodeptr loop = cwhilerepeatnode.create(std::move(cond), assign(x_, ord(1, s32inttype)), c.test_at_begin,
                                            !c.test_at_begin);
    // Not through the first pass, which would fold the constant loops.
    tstatementnode* last = nullptr;
    tnodeptr b = internalstatements(last);
    addstatement(last, std::move(loop));
    tnodeptr end = cnothingnode.create();
    setnodesucessors(b.get(), end.get());
    tnode* w = statements(b.get())[0]->left.get();
    ASSERT_EQ(w->nodetype, whilerepeatn);
    EXPECT_EQ(w->successor, c.endless ? nullptr : end.get());
    EXPECT_EQ(cast<twhilerepeatnode>(w)->right->successor, w) << "the body goes back to the test";
  }
}

TEST_F(DataFlow, AForLoopVariableNotReadAfterTheLoopIsMarkedFree) {
  for (bool read_after : {false, true}) {
    SCOPED_TRACE(read_after);
    std::vector<tnodeptr> nodes;
    // The loop is for i := 1 to y do x := i; the statement after it either reads i or assigns 2.
    nodes.push_back(
        cfornode.create(load(i_), ord(1, s32inttype), load(y_), assign(x_, load(i_)), false));
    nodes.push_back(assign(x_, read_after ? load(i_) : ord(2, s32inttype)));
    tnodeptr b = body(std::move(nodes));
    auto* f = cast<tfornode>(statements(b.get())[0]->left.get());
    // Cleared first, so that the flag checked below can only come from the analysis.
    f->loopflags.exclude(lf_loopvar_free_after);
    TDFABuilder dfa;
    dfa.createdfainfo(b.get());
    EXPECT_EQ(f->loopflags.contains(lf_loopvar_free_after), !read_after);
    ASSERT_NE(f->loopiteration, nullptr);
    EXPECT_EQ(cast<tassignmentnode>(f->fourth.get())->successor, f->loopiteration.get());
    // A variable end value keeps what follows the loop alive at its start.
    EXPECT_TRUE(dfasetin(f->optinfo->uses, number(dfa, y_)));
    // The loop gives i its start value itself, so an earlier i is not needed, even when i is read
    // afterwards.
    EXPECT_EQ(dfasetin(f->optinfo->life, number(dfa, i_)), false);
  }
}

TEST_F(DataFlow, ALoopCarriesAValueFromTheEndOfItsBodyBackToItsStart) {
  // while y < 9 do begin x := x + 1; y := 1 end
  tstatementnode* last = nullptr;
  tnodeptr inner = internalstatements(last);
  addstatement(last, assign(x_, plus_one(x_)));
  addstatement(last, assign(y_, ord(1, s32inttype)));
  std::vector<tnodeptr> nodes;
  nodes.push_back(assign(y_, ord(0, s32inttype)));
  nodes.push_back(cwhilerepeatnode.create(caddnode.create(ltn, load(y_), ord(9, s32inttype)), std::move(inner),
                                          true, false));
  tnodeptr b = body(std::move(nodes));
  TDFABuilder dfa;
  dfa.createdfainfo(b.get());
  auto st = statements(b.get());
  const int32_t x = number(dfa, x_);
  const int32_t y = number(dfa, y_);
  EXPECT_TRUE(dfasetin(st[1]->optinfo->life, y)) << "the condition reads y";
  // Nothing writes x before the loop, and x + 1 reads it in the body, so x is needed on arrival.
  EXPECT_TRUE(dfasetin(st[1]->optinfo->life, x));
  auto* w = cast<twhilerepeatnode>(st[1]->left.get());
  auto body_st = statements(w->right.get());
  EXPECT_TRUE(dfasetin(body_st[1]->left->successor->optinfo->life, y)) << "read at the next test";
  // y := 0 overwrites y before the condition reads it, so the need for y ends here.
  EXPECT_FALSE(dfasetin(st[0]->optinfo->life, y));
}

TEST_F(DataFlow, DeadStoresOfConstantsGoOnlyWithoutRangeChecks) {
  for (bool ranged : {false, true}) {
    SCOPED_TRACE(ranged);
    current_settings.localswitches.set(ls_check_range, ranged);
    std::vector<tnodeptr> nodes;
    nodes.push_back(assign(x_, ord(4, s32inttype)));   // dead: written again before any read
    nodes.push_back(assign(x_, ord(5, s32inttype)));
    nodes.push_back(assign(y_, load(x_)));             // dead, but not a constant
    tnodeptr b = body(std::move(nodes));
    TDFABuilder dfa;
    dfa.createdfainfo(b.get());
    // The test drives the builder directly, so it sets the flag itself before the elimination and
    // takes it back at the end of each round.
    procinfo->flags.include(pi_dfa_available);
    do_optdeadstoreelim(b);
    auto st = statements(b.get());
    ASSERT_EQ(st.size(), 3U);
    // A removed store leaves a nothing node in its statement, so there are still three statements.
    // With range checks on, x := 4 stays although x := 5 overwrites it.
    EXPECT_EQ(st[0]->left->nodetype, ranged ? assignn : nothingn);
    EXPECT_EQ(st[1]->left->nodetype, assignn);
    EXPECT_EQ(st[2]->left->nodetype, assignn);
    // The link must lead to the node now in left, also when that is the replacement.
    EXPECT_EQ(st[0]->successor, st[0]->left.get());
    procinfo->flags.exclude(pi_dfa_available);
  }
  current_settings.localswitches = {};
}

}  // namespace
}  // namespace zrk::calltest
