// Range and in nodes, the case label tree with its merging, duplicates and
// coverage, the folding of a constant selector and the lowerings of the
// first pass.
#include "exprfixture.h"

namespace zrk::exprtest {
namespace {

// A label range with its block.
struct Range {
  // Both bounds are inclusive, so a single value has lo equal to hi.
  int64_t lo, hi;
  int32_t block;
  // Memberwise equality lets whole vectors of ranges be compared in one expectation.
  bool operator==(const Range&) const = default;
};

// Cases are assembled by hand: create the node with its blocks, then add the labels. A test that
// studies the label tree keeps the tcasenode itself. One that runs the passes first releases it
// into a tnodeptr, because a pass may replace the case with another node, such as an if or a
// block.
class CaseTest : public ExprTest {
 protected:
  // A case over the selector with one block per statement.
  std::unique_ptr<tcasenode> case_of(tnodeptr selector, int blocks) {
    auto c = ccasenode.create(std::move(selector));
    // Blocks are numbered from 0 without gaps, and a label names its block by that number.
    for (int i = 0; i < blocks; ++i) c->addblock(i, cnothingnode.create());
    return c;
  }
  void label(tcasenode& c, int32_t block, int64_t lo, int64_t hi) {
    c.addlabel(block, Tconstexprint(lo), Tconstexprint(hi));
  }
  // The ranges of the tree in order, with their blocks.
  static void in_order(const tcaselabel* l, std::vector<Range>& r) {
    // Less side, node, greater side yields ascending ranges, so the expectations do not depend on
    // which label became the root.
    if (!l) return;
    in_order(l->less.get(), r);
    r.push_back({l->low.svalue(), l->high.svalue(), l->blockid});
    in_order(l->greater.get(), r);
  }
  static std::vector<Range> ranges(const tcasenode& c) {
    std::vector<Range> r;
    in_order(c.labels.get(), r);
    return r;
  }
  // A variable whose every read must be kept: the selector has side effects.
  tnodeptr volatile_load(tdef* def) { return load(global("VOL", def, {vo_volatile})); }
};

// GoogleTest prints a failed comparison through this operator: {1, 3, 0} appears as 1..3:0.
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << r.lo << ".." << r.hi << ":" << r.block;
}

using Ranges = std::vector<Range>;

TEST_F(CaseTest, AdjacentLabelsOfOneBranchMerge) {
  auto c = case_of(intconst(0), 2);
  label(*c, 0, 1, 1);
  label(*c, 0, 2, 2);
  // The one record grows from 1..1 to 1..2 and then to 1..3.
  label(*c, 0, 3, 3);
  EXPECT_EQ(ranges(*c), (Ranges{{1, 3, 0}}));
  auto d = case_of(intconst(0), 2);
  label(*d, 0, 1, 1);
  label(*d, 0, 3, 3);
  // The value 2 touches both neighbours but belongs to another branch, so it merges with neither,
  // and touching alone is no duplicate.
  label(*d, 1, 2, 2);
  EXPECT_EQ(ranges(*d), (Ranges{{1, 1, 0}, {2, 2, 1}, {3, 3, 0}}));
  EXPECT_TRUE(numbered.empty());
  // A merge extends only the label met: 1, 3 and then 2 of one branch stay two records.
  auto e = case_of(intconst(0), 1);
  label(*e, 0, 1, 1);
  label(*e, 0, 3, 3);
  // The 2 meets the root 1..1 first and extends it to 1..2; the record 3..3 on its greater side is
  // not joined to it.
  label(*e, 0, 2, 2);
  EXPECT_EQ(ranges(*e), (Ranges{{1, 2, 0}, {3, 3, 0}}));
}

TEST_F(CaseTest, OverlappingLabelsAreDuplicates) {
  auto c = case_of(intconst(0), 2);
  label(*c, 0, 5, 10);
  label(*c, 1, 8, 8);
  label(*c, 1, 11, 12);
  // 10..11 overlaps 5..10 at the value 10, so it is refused like 8..8 before it. 11..12 only
  // adjoins 5..10 and is accepted. A refused label leaves the tree as it was.
  label(*c, 1, 10, 11);
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3037, 3037}));
  EXPECT_EQ(ranges(*c), (Ranges{{5, 10, 0}, {11, 12, 1}}));
}

TEST_F(CaseTest, AnInvertedRangeAddsNoLabelAndCountsNoCoverage) {
  auto c = case_of(load(global("I", s32inttype)), 1);
  check(c->left);
  label(*c, 0, 5, -3);
  EXPECT_TRUE(numbered.empty()) << "the parser reports it";
  EXPECT_EQ(c->labels, nullptr);
  EXPECT_EQ(c->getlabelcnt(), 0u);
  EXPECT_EQ(c->getlabelcoverage(), 0u);
  // An unsigned high bound above the signed range is no inversion.
  numbered.clear();
  // The high bound is 2^64 - 3. Read as a signed 64-bit number it would be -3, the same as the
  // inverted range above, so the comparison has to respect that the value is unsigned.
  c->addlabel(0, Tconstexprint(5), Tconstexprint(~uint64_t{0} - 2, false));
  EXPECT_TRUE(numbered.empty());
  EXPECT_NE(c->labels, nullptr);
}

TEST_F(CaseTest, StringLabelsKeepCopiesAndRefuseOverlaps) {
  auto c = case_of(shortconst("s"), 2);
  auto a = shortconst("a");
  auto cc = shortconst("c");
  auto b = shortconst("b");
  auto d = shortconst("d");
  c->addlabel(0, &node_as<tstringconstnode>(a), &node_as<tstringconstnode>(cc));
  // "b" lies inside "a".."c", which makes it a duplicate even though it equals neither bound.
  c->addlabel(1, &node_as<tstringconstnode>(b), &node_as<tstringconstnode>(b));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3037});
  c->addlabel(1, &node_as<tstringconstnode>(d), &node_as<tstringconstnode>(d));
  // The messages were not cleared, so the single 3037 is still the one for "b"; "d" added none.
  EXPECT_EQ(numbers(), std::vector<int32_t>{3037});
  ASSERT_NE(c->labels, nullptr);
  // The label holds its own copy of the string node, so the node in a stays with the test.
  EXPECT_NE(c->labels->lowstr.get(), &node_as<tstringconstnode>(a));
  ASSERT_NE(c->labels->greater, nullptr);
  EXPECT_EQ(c->labels->greater->lowstr->strdata, "d");
  EXPECT_EQ(c->getlabelcnt(), 2u);
}

TEST_F(CaseTest, CoverageCountsTheValuesMinusOne) {
  auto c = case_of(load(global("B", u8inttype)), 2);
  label(*c, 0, 0, 127);
  label(*c, 1, 128, 255);
  check(c->left);
  EXPECT_EQ(c->getlabelcnt(), 2u);
  // The ranges 0..127 and 128..255 hold 256 values, which gives 255.
  EXPECT_EQ(c->getlabelcoverage(), 255u);
  EXPECT_EQ(case_get_min(c->labels.get()), Tconstexprint(0));
  EXPECT_EQ(case_get_max(c->labels.get()), Tconstexprint(255));
  // Every value of a 64-bit selector: 2^64 - 1.
  auto q = case_of(load(global("Q", s64inttype)), 2);
  q->addlabel(0, Tconstexprint(INT64_MIN), Tconstexprint(-1));
  q->addlabel(1, Tconstexprint(0), Tconstexprint(INT64_MAX));
  check(q->left);
  // The two labels cover 2^64 values, one more than a uint64_t can hold. Counting one less keeps
  // full coverage from wrapping round to 0.
  EXPECT_EQ(q->getlabelcoverage(), ~uint64_t{0});
}

TEST_F(CaseTest, CoverageWarnings) {
  tenumdef* four = enumeration({"A", "B", "C", "D"});
  struct Row {
    const char* what;
    tdef* selector;
    std::vector<std::pair<int64_t, int64_t>> labels;
    bool withelse;
    bool checkcoverage;
    std::vector<int32_t> messages;
  };
  // In these rows 6018 goes with an else branch that no value can reach and 6060 with values left
  // without a branch. The enumeration, boolean and subrange selectors get 6060 by default, while
  // the whole s32inttype range gets it only under ls_check_case_coverage.
  const Row rows[] = {
      {"byte, all covered, else", u8inttype, {{0, 127}, {128, 255}}, true, false, {6018}},
      {"byte, partly, else", u8inttype, {{0, 127}}, true, false, {}},
      {"longint, partly", s32inttype, {{1, 5}}, false, false, {}},
      {"longint, partly, checked", s32inttype, {{1, 5}}, false, true, {6060}},
      {"enumeration, three of four", four, {{0, 0}, {1, 1}, {2, 2}}, false, false, {6060}},
      {"enumeration, all", four, {{0, 1}, {2, 3}}, false, false, {}},
      {"boolean, false only", pasbool1type, {{0, 0}}, false, false, {6060}},
      {"subrange, partly", ord(s32bit, 1, 10), {{1, 9}}, false, false, {6060}},
  };
  for (const Row& r : rows) {
    numbered.clear();
    // The switches are reset for each row, so the coverage check turned on by one row does not
    // carry over to the next.
    current_settings.localswitches = {};
    if (r.checkcoverage) current_settings.localswitches.include(ls_check_case_coverage);
    // The row's index makes the variable names distinct: S0, S1 and so on. There is one block per
    // label, so the label at position i belongs to block i.
    auto c = case_of(load(global(std::string("S") + std::to_string(&r - rows), r.selector)),
                     static_cast<int>(r.labels.size()));
    int32_t block = 0;
    for (auto [lo, hi] : r.labels) label(*c, block++, lo, hi);
    // The else branch holds a call because one without code would be dropped by the first pass.
    if (r.withelse) c->addelseblock(ccallnode.createintern("zrk_rangeerror", nullptr));
    tnodeptr n(c.release());
    n->localswitches = current_settings.localswitches;
    check(n);
    do_firstpass(n);
    EXPECT_EQ(numbers(), r.messages) << r.what;
  }
}

TEST_F(CaseTest, IsoModesAddARangeErrorElseBranch) {
  current_settings.modeswitches = {m_iso};
  tenumdef* four = enumeration({"A", "B", "C", "D"});
  auto c = case_of(load(global("E", four)), 3);
  for (int32_t i = 0; i < 3; ++i) label(*c, i, i, i);
  // Only the selector is type-checked and the coverage check is called directly, so the case node
  // survives and its new else branch can be inspected.
  check(c->left);
  c->checkordinalcoverage();
  // The labels cover 0 to 2, which leaves the fourth enumeration value, 3, without a branch.
  EXPECT_EQ(numbers(), std::vector<int32_t>{6060});
  ASSERT_NE(c->elseblock, nullptr);
  EXPECT_EQ(c->elseblock->nodetype, calln);
}

TEST_F(CaseTest, AConstantSelectorChoosesItsBranch) {
  struct Row {
    int64_t value;
    bool iso;
    tnodetype result;
    std::vector<int32_t> messages;
  };
  // The two blocks are constants of different kinds, so the kind of the result tells which branch
  // was taken: 3 lies in 1..5 and gives the ordinal, 7 gives the string. 6 has no label and no
  // else branch, so nothing remains, and the mode decides which message is given.
  const Row rows[] = {{3, false, ordconstn, {}}, {7, false, stringconstn, {}}, {6, false, nothingn, {6060}},
                      {6, true, nothingn, {6059}}};
  for (const Row& r : rows) {
    numbered.clear();
    current_settings.modeswitches = r.iso ? tmodeswitches{m_iso} : zrkmodeswitches;
    auto c = ccasenode.create(intconst(r.value));
    c->addblock(0, intconst(100));
    c->addblock(1, shortconst("seven"));
    label(*c, 0, 1, 5);
    label(*c, 1, 7, 7);
    tnodeptr n(c.release());
    n->localswitches = current_settings.localswitches;
    check(n);
    EXPECT_EQ(n->nodetype, r.result) << r.value;
    EXPECT_EQ(numbers(), r.messages) << r.value;
  }
  // Not labelled, with an else branch: a copy of it.
  current_settings.modeswitches = zrkmodeswitches;
  auto c = case_of(intconst(9), 1);
  label(*c, 0, 1, 1);
  // A string constant cannot be confused with the empty block of the label 1, so the result shows
  // that the else branch was taken.
  c->addelseblock(shortconst("else"));
  tnodeptr n(c.release());
  check(n);
  EXPECT_EQ(n->nodetype, stringconstn);
}

TEST_F(CaseTest, TheValueOfAnIsoErrorIsNamed) {
  current_settings.modeswitches = {m_iso};
  // A negative selector shows that the text prints the value with its sign.
  auto c = case_of(intconst(-6), 1);
  label(*c, 0, 1, 1);
  tnodeptr n(c.release());
  check(n);
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(numbered[0].text, "Case statement does not handle ordinal value \"-6\", and no else/otherwise statement is present.");
}

TEST_F(CaseTest, ACaseWithoutBranchesBecomesItsElseOrNothing) {
  // With no blocks at all nothing depends on the selector, so the else statement itself takes the
  // place of the case.
  auto c = case_of(load(global("I", s32inttype)), 0);
  c->addelseblock(cassignmentnode.create(load(global("J", s32inttype)), intconst(1)));
  tnodeptr n(c.release());
  pass(n);
  EXPECT_EQ(n->nodetype, assignn);
  auto d = case_of(load(global("K", s32inttype)), 0);
  tnodeptr m(d.release());
  pass(m);
  EXPECT_EQ(m->nodetype, nothingn);
}

TEST_F(CaseTest, BooleanSelectorsBecomeIfStatements) {
  // The single label false with an else branch: the else branch runs when
  // the selector is true.
  auto c = ccasenode.create(load(global("B1", pasbool1type)));
  c->addblock(0, intconst(10));
  c->addelseblock(intconst(20));
  label(*c, 0, 0, 0);
  tnodeptr n(c.release());
  pass(n);
  ASSERT_EQ(n->nodetype, ifn);
  auto& i = node_as<tifnode>(n);
  // The condition stays the plain load. Instead of negating it, the lowering swaps the branches:
  // the else value 20 runs on true and the value 10 labelled false runs on false.
  EXPECT_EQ(i.left->nodetype, loadn);
  EXPECT_EQ(node_as<tordconstnode>(i.right).value, Tconstexprint(20));
  EXPECT_EQ(node_as<tordconstnode>(i.third).value, Tconstexprint(10));
  // false and true in two branches.
  auto d = ccasenode.create(load(global("B2", pasbool1type)));
  d->addblock(0, intconst(30));
  d->addblock(1, intconst(40));
  // The label for true is added first, so the branches must be matched to the if by label value
  // and not by the order in which labels were added.
  label(*d, 1, 1, 1);
  label(*d, 0, 0, 0);
  tnodeptr m(d.release());
  pass(m);
  ASSERT_EQ(m->nodetype, ifn);
  auto& j = node_as<tifnode>(m);
  EXPECT_EQ(node_as<tordconstnode>(j.right).value, Tconstexprint(40));
  EXPECT_EQ(node_as<tordconstnode>(j.third).value, Tconstexprint(30));
}

TEST_F(CaseTest, ASingleLabelBecomesAnInternalIf) {
  auto c = case_of(load(global("I", s32inttype)), 1);
  // The range 4..9 needs two comparisons, I >= 4 and I <= 9. The label 4..4 further down needs
  // only one test for equality.
  label(*c, 0, 4, 9);
  tnodeptr n(c.release());
  pass(n);
  ASSERT_EQ(n->nodetype, ifn);
  EXPECT_TRUE(n->flags.contains(nf_internal));
  const tnode* cond = node_as<tifnode>(n).left.get();
  ASSERT_EQ(cond->nodetype, andn);
  EXPECT_EQ(static_cast<const tbinarynode*>(cond)->left->nodetype, gten);
  EXPECT_EQ(static_cast<const tbinarynode*>(cond)->right->nodetype, lten);
  auto d = case_of(load(global("J", s32inttype)), 1);
  label(*d, 0, 4, 4);
  tnodeptr m(d.release());
  pass(m);
  ASSERT_EQ(m->nodetype, ifn);
  EXPECT_EQ(node_as<tifnode>(m).left->nodetype, equaln);
}

TEST_F(CaseTest, ASelectorWithSideEffectsIsEvaluatedOnce) {
  auto c = case_of(volatile_load(s32inttype), 1);
  // A range tests the selector twice, so a volatile variable has to be read once into a temporary
  // that both comparisons use. That is why one loadn remains.
  label(*c, 0, 4, 9);
  tnodeptr n(c.release());
  pass(n);
  ASSERT_EQ(n->nodetype, blockn);
  EXPECT_EQ(count_kind(n.get(), loadn), 1);
  EXPECT_EQ(count_kind(n.get(), tempcreaten), 1);
  EXPECT_EQ(count_kind(n.get(), tempdeleten), 1);
  EXPECT_EQ(count_kind(n.get(), ifn), 1);
}

TEST_F(CaseTest, StringCasesBecomeIfChainsInBranchOrder) {
  auto c = case_of(load(global("S", cshortstringtype)), 3);
  auto a = shortconst("a"), b = shortconst("b"), d = shortconst("d"), x = shortconst("x");
  auto s = [](tnodeptr& p) { return &node_as<tstringconstnode>(p); };
  // The label of block 1 goes in first, so the order of adding differs from the order of the
  // branches. The chain must still test "a", then "b".."d", then "x".
  c->addlabel(1, s(b), s(d));
  c->addlabel(0, s(a), s(a));
  c->addlabel(2, s(x), s(x));
  tnodeptr n = lowered(tnodeptr(c.release()));
  // A variable selector is used directly.
  ASSERT_EQ(n->nodetype, ifn);
  EXPECT_EQ(count_kind(n.get(), tempcreaten), 0);
  const auto& first = node_as<tifnode>(n);
  // The first test is the equality with "a" from block 0; the range of block 1 follows in the else
  // part as a pair of comparisons.
  EXPECT_EQ(first.left->nodetype, equaln);
  ASSERT_EQ(first.third->nodetype, ifn);
  const auto& second = static_cast<const tifnode&>(*first.third);
  ASSERT_EQ(second.left->nodetype, andn);
  EXPECT_EQ(static_cast<const tbinarynode&>(*second.left).left->nodetype, gten);
  EXPECT_EQ(second.third->nodetype, ifn);
  EXPECT_EQ(count_kind(n.get(), ifn), 3);
}

TEST_F(CaseTest, AStringSelectorWithSideEffectsGoesThroughATemporary) {
  auto c = case_of(volatile_load(cshortstringtype), 2);
  auto a = shortconst("a"), b = shortconst("b");
  c->addlabel(0, &node_as<tstringconstnode>(a), &node_as<tstringconstnode>(a));
  c->addlabel(1, &node_as<tstringconstnode>(b), &node_as<tstringconstnode>(b));
  tnodeptr n = lowered(tnodeptr(c.release()));
  ASSERT_EQ(n->nodetype, blockn);
  EXPECT_EQ(count_kind(n.get(), loadn), 1);
  // One reference is the target that receives the selector, and each of the two labels compares
  // against one more.
  EXPECT_EQ(count_kind(n.get(), temprefn), 3);
}

TEST_F(CaseTest, AnElseWithoutCodeIsDropped) {
  auto c = case_of(load(global("I", s32inttype)), 1);
  label(*c, 0, 4, 4);
  // A branch that holds only a nothingn counts as no code, so the if ends up without an else part.
  c->addelseblock(cnothingnode.create());
  tnodeptr n(c.release());
  pass(n);
  ASSERT_EQ(n->nodetype, ifn);
  EXPECT_EQ(node_as<tifnode>(n).third, nullptr);
}

TEST_F(CaseTest, ACopyAndAComparisonKeepTheTreeAndTheBlocks) {
  auto c = case_of(load(global("I", s32inttype)), 2);
  label(*c, 0, 1, 2);
  label(*c, 1, 5, 6);
  tnodeptr copy = c->getcopy();
  EXPECT_TRUE(c->isequal(copy.get()));
  auto& cc = node_as<tcasenode>(copy);
  EXPECT_EQ(ranges(cc), (Ranges{{1, 2, 0}, {5, 6, 1}}));
  // The change from 2 to 3 is made in the copy alone. If both cases shared their label records the
  // original would change too, and they would still compare equal.
  cc.labels->high = Tconstexprint(3);
  EXPECT_FALSE(c->isequal(copy.get()));
}

// ---------------------------------------------------------------------------
// Range and in nodes

using RangeTest = ExprTest;

TEST_F(RangeTest, ALowBoundAboveTheHighBoundIsAnError) {
  struct Row {
    int64_t lo, hi;
    std::vector<int32_t> messages;
  };
  // Bounds of the same sign are compared and reported when inverted, as in 5..3 and -2..-5. For
  // 5..-3 the range node itself gives no message.
  for (const Row& r : {Row{5, 3, {3206}}, Row{5, -3, {}}, Row{-2, -5, {3206}}, Row{3, 5, {}}}) {
    numbered.clear();
    tnodeptr n = crangenode.create(intconst(r.lo), intconst(r.hi));
    check(n);
    EXPECT_EQ(numbers(), r.messages) << r.lo << ".." << r.hi;
  }
}

TEST_F(RangeTest, AStringRangeEndsInACharacterAndZero) {
  tnodeptr lo = shortconst("abc");
  tnodeptr hi = cordconstnode.create(Tconstexprint('x'), cansichartype, false);
  check(lo);
  check(hi);
  tnodeptr n = crangenode.create(std::move(lo), std::move(hi));
  const auto& r = node_as<trangenode>(n);
  ASSERT_EQ(r.right->nodetype, stringconstn);
  // The length 2 is passed explicitly, because a std::string built from the bare literal would
  // stop at the zero and hold only the x.
  EXPECT_EQ(node_as<tstringconstnode>(const_cast<tnodeptr&>(r.right)).strdata, std::string("x\0", 2));
}

TEST_F(RangeTest, InFoldsForConstantElementsOfConstantSets) {
  tsetdef* sd = own(csetdef.create(u8inttype, 0, 255, false));
  tconstset bits{};
  bits[0] = 0x0a;  // 1 and 3
  struct Row {
    int64_t element;
    int64_t expected;
  };
  // 3 is in the set and 2 is not. 300 and -1 lie outside 0..255, so they fold to 0 without a bit
  // in the set to stand for them.
  for (const Row& r : {Row{3, 1}, Row{2, 0}, Row{300, 0}, Row{-1, 0}}) {
    tnodeptr n = cinnode.create(intconst(r.element), csetconstnode.create(&bits, sd));
    check(n);
    ASSERT_EQ(n->nodetype, ordconstn) << r.element;
    EXPECT_EQ(node_as<tordconstnode>(n).value, Tconstexprint(r.expected)) << r.element;
    EXPECT_EQ(n->resultdef, pasbool1type);
  }
}

TEST_F(RangeTest, InOfASetVariableFoldsOnlyOutsideTheSetsRange) {
  tsetdef* sd = own(csetdef.create(u8inttype, 0, 255, false));
  // 300 cannot be in a set of 0..255 whatever the variable holds, so the answer is known without
  // its value. For 3 it depends on the contents, and the in node stays.
  tnodeptr far = cinnode.create(intconst(300), load(global("SV", sd)));
  check(far);
  ASSERT_EQ(far->nodetype, ordconstn);
  EXPECT_EQ(node_as<tordconstnode>(far).value, Tconstexprint(0));
  tnodeptr near = cinnode.create(intconst(3), load(global("SW", sd)));
  check(near);
  EXPECT_EQ(near->nodetype, inn);
}

TEST_F(RangeTest, InHintsAtElementsThatAreNotByteSized) {
  tsetdef* sd = own(csetdef.create(u8inttype, 0, 255, false));
  struct Row {
    const char* what;
    bool tp;
    tdef* element;
    std::vector<int32_t> messages;
  };
  // The mode sets the limit: under m_tp a 16-bit element already draws the hint, while in the
  // default mode it passes and only the 64-bit one does.
  const Row rows[] = {{"word, Turbo Pascal", true, u16inttype, {4047}},
                      {"byte, Turbo Pascal", true, u8inttype, {}},
                      {"word", false, u16inttype, {}},
                      {"int64", false, s64inttype, {4047}}};
  for (const Row& r : rows) {
    numbered.clear();
    current_settings.modeswitches = r.tp ? tmodeswitches{m_tp} : zrkmodeswitches;
    tnodeptr n = cinnode.create(load(global(std::string("E") + std::to_string(&r - rows), r.element)),
                                load(global(std::string("S") + std::to_string(&r - rows), sd)));
    check(n);
    EXPECT_EQ(numbers(), r.messages) << r.what;
    EXPECT_EQ(n->resultdef, pasbool1type) << r.what;
  }
}

TEST_F(RangeTest, InNeedsASet) {
  // Two integers may be given an `in` by a user operator: without one the
  // search for it reports.
  tnodeptr n = cinnode.create(intconst(3), intconst(4));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3082});
}

}  // namespace
}  // namespace zrk::exprtest
namespace zrk::exprtest {
namespace {

TEST_F(CaseTest, TheLogShowsTheSelectorKeptInATemporaryAndTheRangeTest) {
  auto c = case_of(volatile_load(s32inttype), 1);
  label(*c, 0, 4, 9);
  tnodeptr n(c.release());
  pass(n);
  // The expected text holds only node kinds and their nesting. The temporary is created, filled by
  // the only load, used by both bounds of the range 4..9 and deleted last; the nothingn under the
  // if is the empty block of the branch.
  EXPECT_EQ(shape_of(log_of(n.get())),
            "(blockn\n"
            "   (statementn\n"
            "      (tempcreaten\n"
            "   (statementn\n"
            "      (assignn\n"
            "         (temprefn\n"
            "         (loadn\n"
            "   (statementn\n"
            "      (ifn\n"
            "         (andn\n"
            "            (gten\n"
            "               (temprefn\n"
            "               (ordconstn\n"
            "            (lten\n"
            "               (temprefn\n"
            "               (ordconstn\n"
            "         (nothingn\n"
            "   (statementn\n"
            "      (tempdeleten\n");
}

}  // namespace
}  // namespace zrk::exprtest
