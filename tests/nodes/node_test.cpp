// The node base: kinds and flags, creation through the class variables,
// the class table, copies and comparisons of trees.
#include <typeinfo>

#include "nodefixture.h"

namespace zrk::nodetest {
namespace {

using NodeBase = NodeTest;

// Kinds serve as indexes into name and class tables, so a kind inserted in the middle shifts those
// behind it. The fixed numbers spread over the enumeration make such a shift show up at once.
TEST_F(NodeBase, KindNamesAndFlagNamesFollowTheirNumbers) {
  EXPECT_STREQ(nodetype2str[emptynode], "<emptynode>");
  EXPECT_STREQ(nodetype2str[ordconstn], "ordconstn");
  EXPECT_EQ(ordconstn, 26);
  EXPECT_EQ(realconstn, 30);
  EXPECT_EQ(setconstn, 43);
  EXPECT_EQ(labeln, 53);
  EXPECT_EQ(tempcreaten, 64);
  EXPECT_EQ(nothingn, 68);
  EXPECT_EQ(guidconstn, 70);
  EXPECT_EQ(specializen, 75);
  EXPECT_STREQ(nodetype2str[finalizetempsn], "finalizetempsn");
  EXPECT_EQ(tnodetype_count, 77);
  EXPECT_STREQ(nodeflag2str[nf_error], "nf_error");
  EXPECT_STREQ(nodeflag2str[nf_assign_done_in_right], "nf_assign_done_in_right");
  EXPECT_EQ(nf_generic_para, 31);
  // This mask is what comparing two nodes uses: a difference in nf_error makes them unequal, while
  // a difference in another flag, such as nf_swapped, does not.
  EXPECT_EQ(flagsequal, tnodeflags{nf_error});
}

TEST_F(NodeBase, ANodeTakesTheStateInForceWhereItIsMade) {
  block_type = bt_const;
  current_filepos = {12, 7, 1, 0};
  current_settings.localswitches = {ls_check_range};
  status.verbosity_mask = 0x1234;
  tnodeptr n = cnothingnode.create();
  // Changed after the node is made: it must still show bt_const below, which proves that the state
  // was copied at creation and is not looked up later.
  block_type = bt_none;
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_EQ(n->blocktype, bt_const);
  EXPECT_EQ(n->fileinfo, (tfileposinfo{12, 7, 1, 0}));
  EXPECT_EQ(n->localswitches, tlocalswitches{ls_check_range});
  EXPECT_EQ(n->verbosity, 0x1234);
  // Locations and result type stay unset at creation; they are the work of the later passes.
  EXPECT_EQ(n->expectloc, LOC_INVALID);
  EXPECT_EQ(n->location.loc, LOC_INVALID);
  EXPECT_EQ(n->resultdef, nullptr);
  EXPECT_TRUE(n->flags.empty());
}

TEST_F(NodeBase, GenericParameterFlagSpreadsFromEveryChildAtCreation) {
  // Builds a leaf with the flag set by hand, so that a parent carrying it can have got it from
  // nowhere but this child.
  auto flagged = [] {
    tnodeptr n = cnothingnode.create();
    n->flags.include(nf_generic_para);
    return n;
  };
  EXPECT_TRUE(cderefnode.create(flagged())->flags.contains(nf_generic_para));
  EXPECT_FALSE(cderefnode.create(cnothingnode.create())->flags.contains(nf_generic_para));
  EXPECT_TRUE(caddnode.create(addn, ord(1), flagged())->flags.contains(nf_generic_para));
  // The first two children are missing, so collecting the flag has to step over null children and
  // still reach the third.
  EXPECT_TRUE(craisenode.create(nullptr, nullptr, flagged())->flags.contains(nf_generic_para));
  // A loop has a fourth child beyond the usual three, and that one counts too.
  EXPECT_TRUE(cfornode.create(ord(1), ord(2), ord(3), flagged(), false)->flags.contains(nf_generic_para));
  // No child, no flag.
  EXPECT_FALSE(cexitnode.create(nullptr)->flags.contains(nf_generic_para));
}

TEST_F(NodeBase, SwappingTwiceRestoresChildrenAndFlag) {
  auto n = caddnode.create(subn, ord(1), ord(2));
  tnode* l = n->left.get();
  tnode* r = n->right.get();
  n->swapleftright();
  EXPECT_EQ(n->left.get(), r);
  // The flag is toggled by each swap, not merely set: 1 - 2 becomes 2 - 1 with nf_swapped on,
  // which keeps the original order known for an operator where it matters, and the second swap
  // turns it off again.
  EXPECT_TRUE(n->flags.contains(nf_swapped));
  n->swapleftright();
  EXPECT_EQ(n->left.get(), l);
  EXPECT_EQ(n->right.get(), r);
  EXPECT_FALSE(n->flags.contains(nf_swapped));
}

TEST_F(NodeBase, OptimiserRecordIsMadeOnce) {
  tnodeptr n = cnothingnode.create();
  toptinfo* o = n->allocoptinfo();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->index, 0u);
  EXPECT_TRUE(o->defs.empty());
  // The first call allocates and later calls return the same record, so a caller may ask
  // repeatedly without losing what is stored there.
  EXPECT_EQ(n->allocoptinfo(), o);
}

TEST_F(NodeBase, ADetachedChildIsNotFreedWithItsParent) {
  auto n = caddnode.create(addn, ord(1), ord(2));
  // Moving the child out leaves the parent's slot empty, so freeing the parent no longer reaches
  // it and r is its sole owner.
  tnodeptr r = std::move(n->right);
  n.reset();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nodetype, ordconstn);
}

TEST_F(NodeBase, ConstantPredicates) {
  tabstractvarsym* v = local("V", s32);
  struct Row {
    const char* what;
    tnodeptr n;
    bool isconst, isint, isbool, ispointer;
  };
  // Nodes fresh from create have no result type, so it is put in by hand where a predicate needs
  // one.
  auto typed = [](tnodeptr n, tdef* d) {
    n->resultdef = d;
    return n;
  };
  // The integer and boolean predicates look at the result type, not just the kind: the same ord(3)
  // is an integer constant with s32 and merely a constant without a type. Nil counts as a pointer
  // constant although it has a kind of its own.
  Row rows[] = {
      {"integer", typed(ord(3), s32), true, true, false, false},
      {"boolean", typed(cordconstnode.create(Tconstexprint(1), boolean, false), boolean), true, false, true,
       false},
      {"untyped ordinal", ord(3), true, false, false, false},
      {"nil", cnilnode.create(), true, false, false, true},
      {"pointer", cpointerconstnode.create(16, nullptr), true, false, false, true},
      {"string", cstringconstnode.createstr("ab"), true, false, false, false},
      {"load of a variable", load(v), false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(is_constnode(r.n.get()), r.isconst);
    EXPECT_EQ(is_constintnode(r.n.get()), r.isint);
    EXPECT_EQ(is_constboolnode(r.n.get()), r.isbool);
    EXPECT_EQ(is_constpointernode(r.n.get()), r.ispointer);
  }
}

// ---------------------------------------------------------------------------
// Class variables and the class table

// One node of every class that has a class variable.
std::vector<tnodeptr> one_of_every_class(NodeTest& t, tsym* var, tlabelsym* label) {
  (void)t;
  std::vector<tnodeptr> v;
  // A nothing node serves as operand throughout. The trees are created, copied and printed but not
  // type-checked, so the operands need neither type nor sense.
  auto ord = [] { return cnothingnode.create(); };
  v.push_back(cnothingnode.create());
  v.push_back(cerrornode.create());
  v.push_back(cspecializenode.create(ord(), true, var));
  v.push_back(cfinalizetempsnode.create());
  v.push_back(casmnode.create_get_position());
  v.push_back(cstatementnode.create(ord(), nullptr));
  v.push_back(cblocknode.create(nullptr));
  // References and the delete node are copied only with their temporary
  // (the temporaries' own tests).
  v.push_back(ctempcreatenode.create(nullptr, 8, tt_persistent, false));
  v.push_back(cloadnode.create(var, nullptr));
  v.push_back(cassignmentnode.create(ord(), ord()));
  v.push_back(carrayconstructorrangenode.create(ord(), ord()));
  v.push_back(carrayconstructornode.create(nullptr, nullptr));
  v.push_back(ctypenode.create(nullptr));
  v.push_back(crttinode.create(nullptr, initrtti, 0));
  // The cast is unchecked, so var has to be null or a variable symbol.
  v.push_back(ctypeconvnode.create(ord(), var ? static_cast<tabstractvarsym*>(var)->vardef : nullptr));
  v.push_back(cisnode.create(ord(), ord()));
  v.push_back(casnode.create(ord(), ord()));
  v.push_back(cordconstnode.create(Tconstexprint(5), nullptr, true));
  v.push_back(crealconstnode.create(1.5, nullptr));
  v.push_back(cpointerconstnode.create(64, nullptr));
  v.push_back(cstringconstnode.createstr("abc"));
  v.push_back(csetconstnode.create(nullptr, nullptr));
  v.push_back(cguidconstnode.create(tguid{1, 2, 3, {}}));
  v.push_back(cnilnode.create());
  v.push_back(csetelementnode.create(ord(), nullptr));
  v.push_back(cinnode.create(ord(), ord()));
  v.push_back(crangenode.create(ord(), ord()));
  v.push_back(ccasenode.create(ord()));
  // Where one class serves several kinds, one of them is enough here, such as muln for caddnode or
  // modn for cmoddivnode; the kinds themselves are covered by the class table tests.
  v.push_back(caddnode.create(muln, ord(), ord()));
  v.push_back(cmoddivnode.create(modn, ord(), ord()));
  v.push_back(cshlshrnode.create(shln, ord(), ord()));
  v.push_back(cunaryminusnode.create(ord()));
  v.push_back(cunaryplusnode.create(ord()));
  v.push_back(cnotnode.create(ord()));
  v.push_back(cloadvmtaddrnode.create(ord()));
  v.push_back(caddrnode.create(ord()));
  v.push_back(cderefnode.create(ord()));
  v.push_back(csubscriptnode.create(nullptr, ord()));
  v.push_back(cvecnode.create(ord(), ord()));
  v.push_back(ccallnode.create(ccallparanode.create(ord(), nullptr), nullptr, nullptr, nullptr, {}, nullptr));
  // A parameter needs a real operand: a null one raises an internal error, while the rest of the
  // chain may be null.
  v.push_back(ccallparanode.create(ord(), nullptr));
  v.push_back(cinlinenode.create(in_length_x, false, ord()));
  v.push_back(cwhilerepeatnode.create(ord(), nullptr, true, false));
  v.push_back(cifnode.create(ord(), ord(), nullptr));
  v.push_back(cfornode.create(ord(), ord(), ord(), nullptr, true));
  v.push_back(cexitnode.create(nullptr));
  v.push_back(cgotonode.create(label));
  v.push_back(clabelnode.create(ord(), label));
  v.push_back(craisenode.create(nullptr, nullptr, nullptr));
  v.push_back(ctryexceptnode.create(ord(), nullptr, nullptr));
  v.push_back(ctryfinallynode.create(ord(), ord()));
  v.push_back(connode.create(nullptr, ord()));
  v.push_back(cbreaknode.create());
  v.push_back(ccontinuenode.create());
  return v;
}

TEST_F(NodeBase, EveryClassVariableMakesANodeOfItsKindThatCopiesAsItsOwnClass) {
  tabstractvarsym* var = local("X", s32);
  auto* label = clabelsym.create("L");
  current_settings.fputype = fpu_vfp;
  std::vector<tnodeptr> nodes = one_of_every_class(*this, var, label);
  // Every class variable but those of temporary references and deletes and
  // of parent-frame loads.
  EXPECT_EQ(nodes.size(), 54u);
  for (auto& n : nodes) {
    SCOPED_TRACE(nodetype2str[n->nodetype]);
    tnodeptr c = n->getcopy();
    ASSERT_NE(c, nullptr);
    // Applied to the objects, typeid gives their dynamic class. A subclass whose copy came out as
    // its parent class would have the right kind and still fail here.
    EXPECT_EQ(typeid(*c), typeid(*n));
    EXPECT_EQ(c->nodetype, n->nodetype);
    EXPECT_EQ(c->flags, n->flags);
    EXPECT_EQ(c->qmuidx, 0);
    // Printing reaches every class's own lines.
    EXPECT_FALSE(log_of(n.get()).empty());
  }
  EXPECT_TRUE(internal_errors.empty());
}

// A subclass bound to a class variable, as the code generator binds its own.
class tcgaddnode : public taddnode {
 public:
  using taddnode::taddnode;
  // Decides nothing but the class of the copy: the new node has no children and the fixed kind
  // addn, whatever kind this node has.
  tnodeptr createforcopy() const override { return tnodeptr(new tcgaddnode(addn, nullptr, nullptr)); }
};

// A subclass that forgets its createforcopy.
class tforgetfulnode : public tderefnode {
 public:
  using tderefnode::tderefnode;
};

TEST_F(NodeBase, ARebindingIsMadeEverywhereAndReachesTheClassTable) {
  // The class variable is shared by all code that makes such nodes, so the old binding is kept and
  // put back at the end; otherwise later tests would build tcgaddnode as well.
  const taddnodeclass saved = caddnode;
  caddnode = taddnodeclass::class_of<tcgaddnode>();
  // The class table holds its own copy of each class's load routine, taken when it is filled. A
  // new binding therefore reaches it only through another registration, here and again after the
  // restore.
  registernodes();
  tnodeptr n = caddnode.create_internal(muln, ord(1), ord(2));
  EXPECT_EQ(typeid(*n), typeid(tcgaddnode));
  EXPECT_TRUE(n->flags.contains(nf_internal));
  EXPECT_EQ(typeid(*n->getcopy()), typeid(tcgaddnode));
  // addoptn and slashn are further kinds of the same class, so a rebinding has to replace the
  // entries of them all and not just that of addn.
  EXPECT_EQ(nodeclass[addoptn], caddnode.qmuload);
  EXPECT_EQ(nodeclass[slashn], caddnode.qmuload);
  caddnode = saved;
  registernodes();
  EXPECT_EQ(nodeclass[addn], saved.qmuload);
}

TEST_F(NodeBase, ClassTableHasNoClassForTheKindsNeverStored) {
  // These kinds have no load routine, so code that looks one up by kind must be ready for a null
  // entry.
  for (tnodetype k : {emptynode, specializen, finalizetempsn}) EXPECT_EQ(nodeclass[k], nullptr) << nodetype2str[k];
  for (int k = 1; k <= objcprotocoln; ++k) EXPECT_NE(nodeclass[static_cast<size_t>(k)], nullptr) << k;
  // Kinds that share a class share its load routine: divn with modn, shln with shrn.
  EXPECT_EQ(nodeclass[divn], nodeclass[modn]);
  EXPECT_EQ(nodeclass[shln], nodeclass[shrn]);
}

TEST_F(NodeBase, ACopyOfAClassWithoutItsOwnCopyIsAnInternalError) {
  // No class variable is bound to this class, so the node is made directly. Its inherited
  // createforcopy would give a plain tderefnode, and getcopy has to notice that the classes differ
  // instead of returning the wrong one.
  tnodeptr n = std::make_unique<tforgetfulnode>(ord(1));
  expect_internalerror(2026122962, [&] { (void)n->getcopy(); });
}

// ---------------------------------------------------------------------------
// Copies

TEST_F(NodeBase, ACopyIsDeepAndStartsWithoutStreamIndexOrOptimiserRecord) {
  // In force just while the tree is made. The copy is taken under bt_none and must still show
  // bt_type, so a copy takes the block type from its source and not from the current state.
  block_type = bt_type;
  auto n = caddnode.create(addn, ord(1), caddnode.create(muln, ord(2), ord(3)));
  block_type = bt_none;
  // Given values other than the defaults, so that the checks below can tell what a copy takes over
  // from what it resets: the index, the optimiser record and the weight start anew, the location
  // and the result type are kept.
  n->qmuidx = 7;
  n->allocoptinfo();
  n->executionweight = 800;
  n->expectloc = LOC_REGISTER;
  n->resultdef = s32;
  tnodeptr c = n->getcopy();
  EXPECT_EQ(c->qmuidx, 0);
  EXPECT_EQ(c->optinfo, nullptr);
  EXPECT_EQ(c->executionweight, 0) << "a copy is weighed afresh";
  EXPECT_EQ(c->blocktype, bt_type);
  EXPECT_EQ(c->expectloc, LOC_REGISTER);
  EXPECT_EQ(c->resultdef, s32);
  auto& cb = node_as<taddnode>(c);
  EXPECT_NE(cb.right.get(), n->right.get());
  EXPECT_TRUE(c->isequal(n.get()));
  // The source goes first. If the copy shared a child with it, the read below would touch freed
  // memory; it finds the 2 of 1 + 2 * 3.
  n.reset();
  // The copy owns its own children.
  EXPECT_EQ(node_as<tordconstnode>(node_as<taddnode>(cb.right).left).value, Tconstexprint(2));
}

TEST_F(NodeBase, CopiedGotosJumpToTheCopiedLabelAndCopiesCanBeRepeated) {
  auto* label = clabelsym.create("L");
  auto* outside = clabelsym.create("OUTSIDE");
  auto outerlabel = clabelnode.create(nullptr, outside);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // The goto comes before its label, so the fix-up is needed.
  auto g = cgotonode.create(label);
  g->labelnode = nullptr;
  auto l = clabelnode.create(cnothingnode.create(), label);
  // The goto keeps a plain pointer that owns nothing. It stays valid when l is moved into the
  // block below, since the move passes on ownership and leaves the node where it is.
  g->labelnode = l.get();
  auto g2 = cgotonode.create(outside);
  g2->labelnode = outerlabel.get();
  addstatement(last, std::move(g));
  addstatement(last, std::move(l));
  addstatement(last, std::move(g2));
  tnodeptr src = std::move(block);
  // The first round's copy is freed when the round ends. If the label still remembered it, the
  // goto copied in the second round would point to freed memory.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tnodeptr copy = src->getcopy();
    auto& b = node_as<tblocknode>(copy);
    // The block starts with a statement from internalstatements, so the first one added, the goto,
    // is the second in the list and the label the third.
    auto* cg = static_cast<tgotonode*>(b.first()->next()->left.get());
    auto* cl = static_cast<tlabelnode*>(b.first()->next()->next()->left.get());
    auto* cg2 = static_cast<tgotonode*>(laststatement(&b)->left.get());
    EXPECT_EQ(cg->labelnode, cl);
    // This label is not part of the copied tree, so the copied goto keeps jumping to the original.
    EXPECT_EQ(cg2->labelnode, outerlabel.get());
    // The source's labels forget their copies.
    auto& sb = node_as<tblocknode>(src);
    EXPECT_EQ(static_cast<tlabelnode*>(sb.first()->next()->next()->left.get())->copiedto, nullptr);
  }
}

TEST_F(NodeBase, AGotoToALabelHoldingACopyFromElsewhereFollowsThatCopy) {
  // A label outside the copied tree that holds a copy (made by another
  // copy, as the copy of a label's address makes one): a goto to it in a
  // later copy jumps to that copy, also after the state was reset.
  auto* sym = clabelsym.create("HELD");
  tnodeptr outer = clabelnode.create(cnothingnode.create(), sym);
  auto* outerlabel = static_cast<tlabelnode*>(outer.get());
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto g = cgotonode.create(sym);
  g->labelnode = outerlabel;
  addstatement(last, std::move(g));
  tnodeptr src = std::move(block);
  // Copies the block afresh and returns where its goto jumps. The copy is gone by the time of the
  // comparison, but the label lies outside it and is still there.
  const auto copied_goto = [&] {
    tnodeptr copy = src->getcopy();
    return static_cast<tgotonode*>(laststatement(&node_as<tblocknode>(copy))->left.get())->labelnode;
  };
  EXPECT_EQ(copied_goto(), outerlabel) << "no label holds a copy";
  // Unlike getcopy, a bare dogetcopy leaves the label's copiedto set, which gives the state this
  // test needs: a label holding a copy while another tree is copied.
  tnodeptr held = outer->dogetcopy();
  EXPECT_EQ(copied_goto(), held.get());
  // A reset of the node state does not reach into existing labels: copiedto is a field of the node
  // and survives it.
  initnodes();
  EXPECT_EQ(copied_goto(), held.get()) << "after a reset of the state";
  // A copy of a tree with the label takes the held copy over and clears it.
  tstatementnode* hl = nullptr;
  auto holder = internalstatements(hl);
  addstatement(hl, std::move(outer));
  tnodeptr holdercopy = holder->getcopy();
  EXPECT_EQ(laststatement(&node_as<tblocknode>(holdercopy))->left.get(), held.get());
  // The copied block has taken over the very node that held owns. Giving up this ownership keeps
  // the node from being freed twice at the end of the test.
  static_cast<void>(held.release());
  EXPECT_EQ(outerlabel->copiedto, nullptr);
  // With copiedto cleared, the goto is back to the original label, which now lives in holder.
  EXPECT_EQ(copied_goto(), outerlabel);
}

// ---------------------------------------------------------------------------
// Comparisons

TEST_F(NodeBase, FlagsOtherThanErrorDoNotTakePartInEquality) {
  auto a = caddnode.create(addn, ord(1), ord(2));
  auto b = caddnode.create(addn, ord(1), ord(2));
  b->flags.include(nf_swapped);
  b->flags.include(nf_pass1_done);
  b->expectloc = LOC_REGISTER;
  EXPECT_TRUE(a->isequal(b.get()));
  b->flags.include(nf_error);
  // Asked from both sides, as each node runs its own comparison and the flag is on b alone.
  EXPECT_FALSE(a->isequal(b.get()));
  EXPECT_FALSE(b->isequal(a.get()));
  EXPECT_FALSE(a->isequal(nullptr));
}

TEST_F(NodeBase, OperandsMatchCrosswiseOnlyForASwapableOperator) {
  auto a = caddnode.create(addn, ord(1), ord(2));
  auto b = caddnode.create(addn, ord(2), ord(1));
  EXPECT_FALSE(a->isequal(b.get()));
  // Set on a alone, and a is the node that is asked. 1 + 2 then matches 2 + 1 by comparing left
  // with right and right with left.
  a->flags.include(nf_swapable);
  EXPECT_TRUE(a->isequal(b.get()));
  // Different kinds and different classes of one kind are never equal.
  auto c = caddnode.create(subn, ord(1), ord(2));
  EXPECT_FALSE(c->isequal(a.get()));
  tnodeptr p = std::make_unique<tprobenode>();
  EXPECT_FALSE(p->isequal(cnothingnode.create().get()));
}

TEST_F(NodeBase, AMissingChildEqualsOnlyAMissingChild) {
  struct Row {
    const char* what;
    // Functions and not nodes, since each shape is built more than once: equality of like shapes
    // is tested between separate trees, not between a node and itself.
    std::function<tnodeptr()> with, without;
  };
  Row rows[] = {
      {"unary", [&] { return cderefnode.create(ord(1)); }, [&] { return cderefnode.create(nullptr); }},
      {"binary right", [&] { return csetelementnode.create(ord(1), ord(2)); },
       [&] { return csetelementnode.create(ord(1), nullptr); }},
      {"binary left", [&] { return csetelementnode.create(ord(1), ord(2)); },
       [&] { return csetelementnode.create(nullptr, ord(2)); }},
      {"ternary", [&] { return craisenode.create(ord(1), ord(2), ord(3)); },
       [&] { return craisenode.create(ord(1), ord(2), nullptr); }},
      {"loop fourth", [&] { return cfornode.create(ord(1), ord(2), ord(3), ord(4), false); },
       [&] { return cfornode.create(ord(1), ord(2), ord(3), nullptr, false); }},
      {"case else",
       [&] {
         // The else branch is no argument of create and has to be added afterwards.
         auto c = ccasenode.create(ord(1));
         c->addelseblock(ord(2));
         return tnodeptr(std::move(c));
       },
       [&] { return ccasenode.create(ord(1)); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr with = r.with(), without = r.without();
    // Both directions are needed: in one the missing child is on the node asked, in the other on
    // its argument, and either could be followed as a null pointer.
    EXPECT_FALSE(with->isequal(without.get()));
    EXPECT_FALSE(without->isequal(with.get()));
    EXPECT_TRUE(without->isequal(r.without().get()));
    EXPECT_TRUE(with->isequal(r.with().get()));
  }
  // Crosswise as well: x - nothing never equals nothing - x.
  auto a = caddnode.create(addn, ord(1), nullptr);
  a->flags.include(nf_swapable);
  auto b = caddnode.create(addn, nullptr, ord(1));
  // Crosswise, the 1 on the left of a meets the 1 on the right of b, and the two missing children
  // meet each other.
  EXPECT_TRUE(a->isequal(b.get()));
  auto c = caddnode.create(addn, ord(1), ord(1));
  // Here a's missing right child meets a 1 both straight and crosswise, so neither order makes the
  // two equal.
  EXPECT_FALSE(a->isequal(c.get()));
  EXPECT_FALSE(c->isequal(a.get()));
}

TEST_F(NodeBase, ClassFieldsTakePartInEquality) {
  tabstractvarsym* x = local("X", s32);
  tabstractvarsym* y = local("Y", s32);
  EXPECT_TRUE(load(x)->isequal(load(x).get()));
  EXPECT_FALSE(load(x)->isequal(load(y).get()));
  EXPECT_FALSE(ord(1)->isequal(ord(2).get()));
  EXPECT_FALSE(cstringconstnode.createstr("a")->isequal(cstringconstnode.createstr("b").get()));
  EXPECT_TRUE(cstringconstnode.createstr("a")->isequal(cstringconstnode.createstr("a").get()));
  // Same class, same operand: the two differ just in the number of the inline function.
  EXPECT_FALSE(cinlinenode.create(in_length_x, false, ord(1))
                   ->isequal(cinlinenode.create(in_high_x, false, ord(1)).get()));
  // Nodes that are never equal, even to themselves.
  auto* label = clabelsym.create("L");
  auto l = clabelnode.create(nullptr, label);
  EXPECT_FALSE(l->isequal(l.get()));
  auto f = cfinalizetempsnode.create();
  EXPECT_FALSE(f->isequal(f.get()));
}

}  // namespace
}  // namespace zrk::nodetest

namespace zrk::nodetest {
namespace {

class Helpers : public NodeTest {
 protected:
  void TearDown() override {
    // The test body points this global at a symbol table on its own stack, which is gone when
    // TearDown runs. It is cleared before the base class cleans up, also when an assertion ended
    // the test early.
    systemunit = nullptr;
    NodeTest::TearDown();
  }
};

TEST_F(Helpers, RunTimeHelpersAreCalledByTheirNameInTheSystemUnit) {
  tglobalsymtable sys("SYSTEM", 0);
  systemunit = &sys;
  // The symbol's name starts with a dollar sign, which callers of createintern leave out.
  auto* helper = cprocsym.create("$zrk_shortstr_assign");
  sys.insert(helper);
  auto call = ccallnode.createintern("zrk_shortstr_assign", ccallparanode.create(ord(1), nullptr));
  EXPECT_EQ(call->callsym, helper);
  EXPECT_EQ(call->callsymtable, &sys);
  EXPECT_TRUE(call->callflags.contains(cf_result_used));
  EXPECT_FALSE(call->callflags.contains(cf_restype_given));
  // createinternres differs from createintern in naming the result type itself and marking that
  // with cf_restype_given.
  auto res = ccallnode.createinternres("zrk_shortstr_assign", nullptr, s32);
  EXPECT_EQ(res->restype, s32);
  EXPECT_TRUE(res->callflags.contains(cf_restype_given));
  // Spelled exactly: another case is not the helper.
  captured.clear();
  // An unknown helper ends the compilation by an exception, after its message has been reported;
  // captured was emptied so that back() is that message.
  EXPECT_THROW((void)ccallnode.createintern("ZRK_SHORTSTR_ASSIGN", nullptr), ECompilerAbort);
  ASSERT_FALSE(captured.empty());
  EXPECT_NE(captured.back().text.find("Unknown compilerproc \"ZRK_SHORTSTR_ASSIGN\""), std::string::npos)
      << captured.back().text;
}

TEST_F(Helpers, ParameterChainsAreReversedInPlace) {
  tnodeptr chain =
      ccallparanode.create(ord(3), ccallparanode.create(ord(2), ccallparanode.create(ord(1), nullptr)));
  // The chain runs 3, 2, 1 and is relinked to 1, 2, 3. The head changes, so the argument is taken
  // by reference and chain afterwards owns the former last parameter.
  reverseparameters(chain);
  std::vector<Tconstexprint> values;
  for (auto* p = static_cast<tcallparanode*>(chain.get()); p; p = p->nextpara())
    values.push_back(static_cast<tordconstnode&>(*p->left).value);
  EXPECT_EQ(values, (std::vector<Tconstexprint>{Tconstexprint(1), Tconstexprint(2), Tconstexprint(3)}));
  expect_internalerror(200305091, [] { (void)ccallparanode.create(nullptr, nullptr); });
}

// Far deeper chains than any stack holds frames for: a long expression
// leaning left and a long statement list leaning right are freed in a loop.
// A routine's nodes come from its arena while it is current; nodes made
// outside come from the heap, a tree may hold both, and the arena counts
// its nodes until the last of them is freed.
TEST_F(NodeBase, NodesComeFromTheCurrentArenaAndGoBackWithTheirTree) {
  TArenaPtr arena = TArena::create();
  tnodeptr tree;
  {
    TArena::tscope in(*arena);
    tree = caddnode.create(addn, ord(1), cderefnode.create(cnothingnode.create()));
    // The addition, the constant, the dereference and the nothing node make four; the copy below
    // adds four more.
    EXPECT_EQ(arena->live(), 4u);
    tnodeptr copy = tree->getcopy();
    EXPECT_EQ(arena->live(), 8u);
    // A replaced child goes back at once.
    node_as<taddnode>(tree).left = ord(2);
    // The new constant adds one and the replaced one gives one back, so the count stays at eight.
    EXPECT_EQ(arena->live(), 8u);
  }
  // The copy ended with the block, while tree was declared outside and keeps its four nodes
  // although the arena is no longer current.
  EXPECT_EQ(arena->live(), 4u);
  // Made with no arena current, this node comes from the heap and takes the place of an arena
  // node, so the count drops to three.
  node_as<taddnode>(tree).left = cnothingnode.create();
  EXPECT_EQ(arena->live(), 3u);
  TArena* const given_up = arena.get();
  // Gives up the owner, not yet the arena: the three remaining nodes keep it alive, which is why
  // given_up may still be read below. Once tree is reset, the pointer must not be used.
  arena.reset();
  // Given up with live nodes, the arena lasts as long as they do.
  EXPECT_EQ(given_up->live(), 3u);
  tree.reset();
}

// A dereference that counts its destructions and is plain or not as asked.
class tcountednode : public tderefnode {
 public:
  tcountednode(tnodeptr l, bool plain) : tderefnode(std::move(l)) { plainfree = plain; }
  ~tcountednode() override { ++destroyed; }
  static inline int destroyed = 0;

 protected:
  // The copy is made as not plain. The third case below still expects no destructor to run, so
  // copying has to bring over the flag of the source afterwards.
  tnodeptr createforcopy() const override { return tnodeptr(new tcountednode(nullptr, false)); }
};

// Plain nodes give their blocks back without their destructors; a node
// that is not plain, or has an optimiser record, goes through its
// destructors wherever it stands in a tree of plain nodes.  A copy keeps
// the flag and starts without a record.
TEST_F(NodeBase, OnlyPlainNodesWithoutOptimiserRecordSkipTheirDestructors) {
  struct tcase {
    bool plain;
    bool optinfo;
    int destroyed;  // of the ten in the tree and the ten in its copy
  };
  // Not plain, the ten originals and ten copies are all destroyed, 20. Plain with a record, the
  // originals are destroyed but the copies have no record and are skipped, 10. Plain without a
  // record, both sets are skipped, 0.
  for (const tcase c : {tcase{false, false, 20}, tcase{true, true, 10}, tcase{true, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "plain " << c.plain << ", optinfo " << c.optinfo);
    TArenaPtr arena = TArena::create();
    TArena::tscope in(*arena);
    auto counted = [&] {
      auto n = std::make_unique<tcountednode>(caddnode.create(addn, ord(1), ord(2)), c.plain);
      if (c.optinfo) n->allocoptinfo()->defs.assign(16, 1);
      return n;
    };
    tnodeptr list;
    for (int i = 0; i < 1000; ++i) {
      tnodeptr stmt = cnothingnode.create();
      // Runs for i = 0, 100 up to 900, ten times in all. The counted node sits below an assignment
      // and a multiplication, so it has to be found inside otherwise plain trees.
      if (i % 100 == 0) stmt = cassignmentnode.create(ord(3), caddnode.create(muln, counted(), ord(4)));
      list = cstatementnode.create(std::move(stmt), std::move(list));
    }
    tnodeptr tree = cblocknode.create(std::move(list));
    tnodeptr copy = tree->getcopy();
    EXPECT_EQ(tcountednode::destroyed, 0);
    copy.reset();
    tree.reset();
    EXPECT_EQ(tcountednode::destroyed, c.destroyed);
    // Skipping a destructor does not skip the block: in all three cases each node has been given
    // back to the arena.
    EXPECT_EQ(arena->live(), 0u);
    // The counter is static and would carry over into the next case.
    tcountednode::destroyed = 0;
  }
}

TEST_F(NodeBase, LongChainsAreFreedWithoutRecursion) {
  constexpr int depth = 500000;
  tnodeptr expr = cnothingnode.create();
  // Each addition takes the whole tree so far as its left child, which gives a chain of 500000
  // nodes with a single leaf on each right side.
  for (int i = 0; i < depth; ++i) expr = caddnode.create(addn, std::move(expr), cnothingnode.create());
  expr.reset();
  tnodeptr list;
  // The same depth the other way round: each new statement goes to the front and owns the rest of
  // the list as its second child.
  for (int i = 0; i < depth; ++i) list = cstatementnode.create(cnothingnode.create(), std::move(list));
  list.reset();
  // The next tree is freed as usual.
  tnodeptr again = caddnode.create(addn, cnothingnode.create(), cnothingnode.create());
  again.reset();
  EXPECT_EQ(again, nullptr);
}

}  // namespace
}  // namespace zrk::nodetest
