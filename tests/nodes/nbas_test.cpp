// Statement lists, blocks, the simple nodes and the temporaries.
#include "codegen/procinfo.h"
#include "nodefixture.h"

namespace zrk::nodetest {
namespace {

using Statements = NodeTest;

// The node kinds of a block's statements, in order.
std::vector<tnodetype> statement_kinds(const tblocknode& b) {
  // A statement whose left is null is listed as emptynode, so the vector has one entry per
  // statement and its length can be compared with the list's.
  std::vector<tnodetype> v;
  for (tstatementnode* s = b.first(); s; s = s->next()) v.push_back(s->left ? s->left->nodetype : emptynode);
  return v;
}

TEST_F(Statements, InternalStatementsAndAddStatementBuildAList) {
  // internalstatements points last at the block's first statement, which holds a nothing node.
  // addstatement then moves last on to the statement it links, so two additions give three
  // statements and last agrees with laststatement.
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(block->first(), last);
  EXPECT_EQ(last->left->nodetype, nothingn);
  addstatement(last, ord(1));
  addstatement(last, cbreaknode.create());
  EXPECT_EQ(statement_kinds(*block), (std::vector<tnodetype>{nothingn, ordconstn, breakn}));
  EXPECT_EQ(laststatement(block.get()), last);
  // The first statement holds nothing: its simplification is the rest.
  tnodeptr first = std::move(block->left);
  // simplify hands back the node that takes the place of the one it is called on. The rest of the
  // list is moved out of the head, which is why the head's right is null afterwards; otherwise two
  // owners would hold the same statements.
  tnodeptr rest = first->simplify(false);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(node_as<tstatementnode>(rest).left->nodetype, ordconstn);
  EXPECT_EQ(node_as<tstatementnode>(first).right, nullptr);
}

TEST_F(Statements, AddStatementAfterAStatementWithASuccessorIsAnInternalError) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // first keeps the old tail while addstatement moves last on. Once 1 is added, that statement has
  // a successor, so appending there again raises 200204201.
  tstatementnode* first = last;
  addstatement(last, ord(1));
  expect_internalerror(200204201, [&] { addstatement(first, ord(2)); });
}

TEST_F(Statements, NothingStatementsAfterAStatementAreDropped) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  last->left = ord(1);
  addstatement(last, cnothingnode.create());
  addstatement(last, cnothingnode.create());
  addstatement(last, ord(2));
  // The head holds a value and has to stay, which a null result means. The list behind it is
  // changed in place: 1, nothing, nothing, 2 becomes 1, 2.
  EXPECT_EQ(block->first()->simplify(false), nullptr);
  EXPECT_EQ(statement_kinds(*block), (std::vector<tnodetype>{ordconstn, ordconstn}));
  // A nothing statement at the end stays.
  tstatementnode* l2 = nullptr;
  auto b2 = internalstatements(l2);
  EXPECT_EQ(b2->first()->simplify(false), nullptr);
  EXPECT_EQ(statement_kinds(*b2), (std::vector<tnodetype>{nothingn}));
}

TEST_F(Statements, ABlockOfOneBlockCollapsesToTheInnerBlockWithTheOuterFlags) {
  tstatementnode* il = nullptr;
  auto inner = internalstatements(il);
  il->left = ord(1);
  addstatement(il, ord(2));
  tnodeptr outer = cblocknode.create(cstatementnode.create(std::move(inner), nullptr));
  // The mark is set on the outer block, which goes away. Unless simplify carries it over to the
  // inner block, the entry to user code would be lost with the wrapper.
  outer->flags.include(nf_usercode_entry);
  tnodeptr r = outer->simplify(false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nodetype, blockn);
  EXPECT_TRUE(r->flags.contains(nf_usercode_entry));
  EXPECT_EQ(statement_kinds(node_as<tblocknode>(r)), (std::vector<tnodetype>{ordconstn, ordconstn}));
}

TEST_F(Statements, ASingleStatementBlockIsFlattenedUnlessItHoldsAnExit) {
  struct Row {
    const char* what;
    tnodeflags blockflags;
    bool holds_exit;
    bool flattened;
  };
  // The user code entry flag is enough to keep a block. The exit flag is not: the third and fourth
  // rows differ in the content alone, so a flagged block is kept when an exit is really found in
  // it.
  const Row rows[] = {
      {"plain", {}, false, true},
      {"user code entry", {nf_usercode_entry}, false, false},
      {"with exit flag, no exit", {nf_block_with_exit}, false, true},
      {"with exit flag and an exit", {nf_block_with_exit}, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr content = r.holds_exit ? tnodeptr(cexitnode.create(nullptr)) : ord(1);
    tnodeptr b = cblocknode.create(cstatementnode.create(std::move(content), nullptr));
    b->flags = r.blockflags;
    // The block is followed by a statement with 9, so that flattening has a successor to carry
    // over to the result.
    tnodeptr s = cstatementnode.create(std::move(b), cstatementnode.create(ord(9), nullptr));
    tnodeptr res = s->simplify(false);
    EXPECT_EQ(res != nullptr, r.flattened);
    if (res) {
      auto& st = node_as<tstatementnode>(res);
      EXPECT_EQ(st.left->nodetype, r.holds_exit ? exitn : ordconstn);
      // The next statement follows the flattened one.
      ASSERT_NE(st.right, nullptr);
      EXPECT_EQ(node_as<tstatementnode>(st.right).left->nodetype, ordconstn);
    }
  }
}

TEST_F(Statements, ABlockTakesTypeAndLocationOfItsLastStatement) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, cerrornode.create());
  addstatement(last, ord(4));
  tnodeptr b = std::move(block);
  // Each statement is checked from a cleared error, so the error of one
  // does not silence the next; the block's error is its last statement's.
  EXPECT_FALSE(do_typecheckpass(b));
  EXPECT_EQ(b->resultdef, s32);
  auto& blk = node_as<tblocknode>(b);
  // The second statement keeps nf_error although the block as a whole passed, so a successful
  // block says nothing about the statements before its last one.
  EXPECT_TRUE(blk.first()->next()->left->flags.contains(nf_error));
  firstpass(b);
  EXPECT_EQ(b->expectloc, LOC_CONSTANT);
  // A last statement without expression leaves LOC_INVALID.
  tnodeptr b2 = cblocknode.create(cstatementnode.create(ord(1), cstatementnode.create(nullptr, nullptr)));
  firstpass(b2);
  EXPECT_EQ(b2->expectloc, LOC_INVALID);
}

TEST_F(Statements, AStatementListStopsCheckingAtAnError) {
  // Without a block around it, the list reports the error of its first statement. The 1 after it
  // is not reached, which shows in its resultdef still being null.
  tnodeptr list = cstatementnode.create(cerrornode.create(), cstatementnode.create(ord(1), nullptr));
  EXPECT_TRUE(do_typecheckpass(list));
  EXPECT_EQ(node_as<tstatementnode>(node_as<tstatementnode>(list).right).left->resultdef, nullptr);
}

TEST_F(Statements, ALongStatementListIsFreedWithoutDeepRecursion) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // Each statement owns the next through right. If freeing one freed its successor from inside its
  // own destructor, 200001 statements would nest as many calls and could exhaust the stack.
  for (int i = 0; i < 200000; ++i) addstatement(last, cnothingnode.create());
  block.reset();
  SUCCEED();
}

TEST_F(Statements, SimpleNodesTypesAndLocations) {
  tprocinfo pi(static_cast<tprocinfo*>(nullptr));
  current_procinfo = &pi;
  struct Row {
    const char* what;
    tnodeptr n;
    tdef* type;
  };
  Row rows[] = {
      {"nothing", cnothingnode.create(), voidtype},
      {"finalize temps", cfinalizetempsnode.create(), voidtype},
      {"assembler position", casmnode.create_get_position(), voidtype},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(do_firstpass(r.n));
    EXPECT_EQ(r.n->resultdef, r.type);
    EXPECT_EQ(r.n->expectloc, LOC_VOID);
  }
  // This has to be read before the next node is checked: a position node leaves the flag unset,
  // while an assembler node with a list sets it during the type check.
  EXPECT_FALSE(pi.flags.contains(pi_has_assembler_block));
  tnodeptr a = casmnode.create(std::make_unique<TLinkedList>());
  typecheckpass(a);
  EXPECT_TRUE(pi.flags.contains(pi_has_assembler_block));
}

TEST_F(Statements, ASpecializationReachingTheFirstPassIsAnInternalError) {
  tnodeptr n = cspecializenode.create(nullptr, false, nullptr);
  // The type check stands outside expect_internalerror, so it has to pass quietly and the error
  // has to come from the first pass.
  typecheckpass(n);
  expect_internalerror(2015071704, [&] { firstpass(n); });
}

TEST_F(Statements, AnAssemblerNodesCopyHasItsOwnList) {
  auto list = std::make_unique<TLinkedList>();
  list->concat(new TCmdStrListItem("mov x0, x1"));
  tnodeptr a = casmnode.create(std::move(list));
  node_as<tasmnode>(a).regsgiven = true;
  tnodeptr c = a->getcopy();
  auto& ca = node_as<tasmnode>(c);
  ASSERT_NE(ca.asmcode, nullptr);
  EXPECT_NE(ca.asmcode.get(), node_as<tasmnode>(a).asmcode.get());
  EXPECT_EQ(ca.asmcode->count(), 1);
  EXPECT_TRUE(ca.regsgiven);
  // The copy goes first and the original is read afterwards. If both lists held the same item, the
  // original would be left with one that is already freed.
  c.reset();
  EXPECT_EQ(node_as<tasmnode>(a).asmcode->count(), 1);
  EXPECT_EQ(static_cast<TCmdStrListItem*>(node_as<tasmnode>(a).asmcode->first())->str, "mov x0, x1");
}

// ---------------------------------------------------------------------------
// Temporaries

class Temporaries : public NodeTest {
 protected:
  // create, two references and a delete, as a statement list.
  struct TempList {
    // block owns the nodes. info is borrowed from the create node and must not be followed once
    // the nodes are gone.
    tnodeptr block;
    ttempinfo* info = nullptr;
  };

  TempList temp_list(bool normal_temp) {
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    auto c = ctempcreatenode.create(s32, 4, tt_persistent, true);
    TempList r;
    r.info = c->tempinfo;
    // The plain pointer is taken before c is moved into the list, since c is null afterwards and
    // the references and the delete still need the create node.
    auto* cp = c.get();
    last->left = std::move(c);
    addstatement(last, ctemprefnode.create(cp));
    addstatement(last, add(ctemprefnode.create(cp), ord(1)));
    addstatement(last, normal_temp ? tnodeptr(ctempdeletenode.create_normal_temp(cp))
                                   : tnodeptr(ctempdeletenode.create(cp)));
    r.block = std::move(block);
    return r;
  }
};

TEST_F(Temporaries, RegisterUseFollowsTheType) {
  auto rec = std::unique_ptr<trecorddef>(crecorddef.create_global_internal("R", 1, 1));
  rec->savesize = 16;
  auto big = ctempcreatenode.create(rec.get(), 16, tt_persistent, true);
  EXPECT_FALSE(big->gettempinfoflags().contains(ti_may_be_in_reg));
  auto word = ctempcreatenode.create(s32, 4, tt_normal, true);
  EXPECT_TRUE(word->gettempinfoflags().contains(ti_may_be_in_reg));
  // This is the type of word with the last argument false. A register thus needs both a type that
  // fits, which the 16-byte record does not, and the caller's consent.
  auto refused = ctempcreatenode.create(s32, 4, tt_normal, false);
  EXPECT_FALSE(refused->gettempinfoflags().contains(ti_may_be_in_reg));
  // References expect a register, a constant register for a persistent one.
  auto persistent = ctempcreatenode.create(s32, 4, tt_persistent, true);
  tnodeptr r1 = ctemprefnode.create(word.get());
  tnodeptr r2 = ctemprefnode.create(persistent.get());
  firstpass(r1);
  firstpass(r2);
  EXPECT_EQ(r1->resultdef, s32);
  EXPECT_EQ(r1->expectloc, LOC_REGISTER);
  EXPECT_EQ(r2->expectloc, LOC_CREGISTER);
  tnodeptr r3 = ctemprefnode.create(refused.get());
  firstpass(r3);
  EXPECT_EQ(r3->expectloc, LOC_REFERENCE);
}

TEST_F(Temporaries, ANormalTempDeleteNeedsAPersistentTemporary) {
  auto t = ctempcreatenode.create(s32, 4, tt_normal, false);
  expect_internalerror(200204211, [&] { (void)ctempdeletenode.create_normal_temp(t.get()); });
}

// The records of the temporary nodes of a block, in statement order.
std::vector<ttempinfo*> records(tblocknode& b) {
  std::vector<ttempinfo*> v;
  // The callback captures nothing, so the vector travels through the untyped argument. The walk
  // goes down into expressions, so a reference inside an addition is found as well.
  foreachnodestatic(
      pm_node_first, &b,
      [](tnodeptr& n, void* arg) {
        if (n->nodetype == tempcreaten || n->nodetype == temprefn || n->nodetype == tempdeleten)
          static_cast<std::vector<ttempinfo*>*>(arg)->push_back(static_cast<ttempbasenode&>(*n).tempinfo);
        return walk_continue;
      },
      &v);
  return v;
}

TEST_F(Temporaries, ACopiedListSharesOneNewRecordAndCanBeCopiedAgain) {
  TempList src = temp_list(false);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tnodeptr copy = src.block->getcopy();
    std::vector<ttempinfo*> recs = records(node_as<tblocknode>(copy));
    // The four records come from the create node, the plain reference, the reference inside the
    // addition and the delete node.
    ASSERT_EQ(recs.size(), 4u);
    for (ttempinfo* r : recs) EXPECT_EQ(r, recs[0]);
    EXPECT_NE(recs[0], src.info);
    EXPECT_EQ(recs[0]->typedef_, s32);
    EXPECT_TRUE(recs[0]->flags.contains(ti_may_be_in_reg));
    // While the list is copied, the hook leads its references from the old record to the new one,
    // and the delete node ends this. A hook left set would send later copies to a record that is
    // not theirs.
    EXPECT_EQ(src.info->hookoncopy, nullptr);
    // References of different temporaries are different.
    EXPECT_FALSE(copy->isequal(src.block.get()));
    // The copy lives on alone.
    if (round == 1) src.block.reset();
    // In the second round the original is freed by now, so a reference that still used its record
    // would read freed memory.
    firstpass(copy);
    EXPECT_EQ(node_as<tblocknode>(copy).first()->next()->left->resultdef, s32);
  }
}

TEST_F(Temporaries, AReleaseToNormalLetsTheNextReferenceClearTheHook) {
  TempList src = temp_list(true);
  // A reference after the delete, as the value of the block.
  tstatementnode* last = laststatement(&node_as<tblocknode>(src.block));
  // The temporary's value stays usable after a release to normal, so the hook has to outlive the
  // delete node. This reference makes the fifth record, and copying it clears the hook.
  addstatement(last, ctemprefnode.create(src.info->owner));
  tnodeptr copy = src.block->getcopy();
  std::vector<ttempinfo*> recs = records(node_as<tblocknode>(copy));
  ASSERT_EQ(recs.size(), 5u);
  for (ttempinfo* r : recs) EXPECT_EQ(r, recs[0]);
  EXPECT_EQ(src.info->hookoncopy, nullptr);
}

TEST_F(Temporaries, AnExpressionCopiedWithoutItsTemporarySharesTheRecord) {
  auto c = ctempcreatenode.create(s32, 4, tt_normal, true);
  tnodeptr e = add(ctemprefnode.create(c.get()), ord(1));
  tnodeptr copy = e->getcopy();
  // No create node is copied, so there is no new record and the reference keeps the old one. That
  // is also why the two expressions are equal here, unlike the copied list and its source.
  EXPECT_EQ(static_cast<ttemprefnode&>(*node_as<taddnode>(copy).left).tempinfo, c->tempinfo);
  EXPECT_TRUE(copy->isequal(e.get()));
  // A delete node copied without its create node has no record to go to.
  tnodeptr d = ctempdeletenode.create(c.get());
  expect_internalerror(200108234, [&] { (void)d->getcopy(); });
}

TEST_F(Temporaries, AnInitialValueBecomesTheAssignmentToTheTemporary) {
  auto c = ctempcreatenode.create_value(s32, 4, tt_persistent, true, ord(7));
  ASSERT_NE(c->tempinfo->tempinitcode, nullptr);
  auto& a = node_as<tassignmentnode>(c->tempinfo->tempinitcode);
  EXPECT_EQ(a.nodetype, assignn);
  EXPECT_EQ(a.left->nodetype, temprefn);
  EXPECT_EQ(static_cast<ttemprefnode&>(*a.left).tempinfo, c->tempinfo);
  // initvalue points at the 7 inside the assignment, which owns it.
  EXPECT_EQ(c->initvalue, a.right.get());
  // A copy's initial assignment refers to the copy's record.
  tnodeptr copy = c->getcopy();
  auto& cc = node_as<ttempcreatenode>(copy);
  auto& ca = node_as<tassignmentnode>(cc.tempinfo->tempinitcode);
  EXPECT_EQ(static_cast<ttemprefnode&>(*ca.left).tempinfo, cc.tempinfo);
  // The create node was copied alone, so no delete node has cleared the hook on the original's
  // record; the test does it by hand.
  c->tempinfo->hookoncopy = nullptr;
}

TEST_F(Temporaries, AManagedTemporaryNeedsImplicitFinalisationUnlessConstant) {
  tprocinfo pi(static_cast<tprocinfo*>(nullptr));
  current_procinfo = &pi;
  auto str = std::unique_ptr<tstringdef>(cstringdef.createansi(0, false));
  tnodeptr c = ctempcreatenode.create(str.get(), 8, tt_normal, true);
  EXPECT_FALSE(node_as<ttempcreatenode>(c).gettempinfoflags().contains(ti_may_be_in_reg));
  firstpass(c);
  EXPECT_TRUE(pi.flags.contains(pi_needs_implicit_finally));
  pi.flags.clear();
  tnodeptr k = ctempcreatenode.create(str.get(), 8, tt_normal, true);
  // The flag has to be in place before the first pass, which takes it into account when it decides
  // on the implicit finalisation.
  node_as<ttempcreatenode>(k).includetempflag(ti_const);
  firstpass(k);
  EXPECT_FALSE(pi.flags.contains(pi_needs_implicit_finally));
}

}  // namespace
}  // namespace zrk::nodetest
