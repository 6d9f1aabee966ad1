// The type-check and first-pass drivers: replacement, error marks, the
// state in force while a node's pass runs.
#include "codegen/procinfo.h"
#include "nodefixture.h"

namespace zrk::nodetest {
namespace {

class Drivers : public NodeTest {
 protected:
  // A probe whose type check returns the next probe of a chain; the last
  // one types itself.  Each records the state its pass saw.
  std::unique_ptr<tprobenode> probe(std::function<tnodeptr(tprobenode&)> tc = nullptr) {
    auto p = std::make_unique<tprobenode>();
    p->ontypecheck = std::move(tc);
    return p;
  }
};

TEST_F(Drivers, AChainOfReplacementsEndsAtTheNodeThatChecksItself) {
  int freed_checks = 0;
  auto c = probe();
  tprobenode* cp = c.get();
  auto b = probe([&](tprobenode& self) {
    freed_checks += self.typechecks;
    return std::move(c);
  });
  auto a = probe([&](tprobenode&) { return tnodeptr(std::move(b)); });
  tnodeptr n = std::move(a);
  bool changed = false;
  EXPECT_FALSE(do_typecheckpass_changed(n, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(n.get(), cp);
  EXPECT_EQ(cp->typechecks, 1);
  EXPECT_EQ(n->resultdef, voidtype);
  EXPECT_EQ(freed_checks, 1);
}

TEST_F(Drivers, AReplacementThatHasATypeIsNotCheckedAgain) {
  auto typed = probe();
  typed->resultdef = s32;
  tprobenode* tp = typed.get();
  tnodeptr n = probe([&](tprobenode&) { return tnodeptr(std::move(typed)); });
  typecheckpass(n);
  EXPECT_EQ(n.get(), tp);
  EXPECT_EQ(tp->typechecks, 0);
  EXPECT_EQ(n->resultdef, s32);
}

TEST_F(Drivers, AGenericNodePassesItsFlagToItsReplacement) {
  tnodeptr n = probe([](tprobenode&) { return tnodeptr(cnothingnode.create()); });
  n->flags.include(nf_generic_para);
  typecheckpass(n);
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_TRUE(n->flags.contains(nf_generic_para));
}

TEST_F(Drivers, ACheckedNodeIsNotCheckedAgainButReportsItsError) {
  auto p = probe();
  p->resultdef = s32;
  tprobenode* pp = p.get();
  tnodeptr n = std::move(p);
  codegenerror = false;
  typecheckpass(n);
  EXPECT_EQ(pp->typechecks, 0);
  EXPECT_FALSE(codegenerror);
  n->flags.include(nf_error);
  typecheckpass(n);
  EXPECT_EQ(pp->typechecks, 0);
  EXPECT_TRUE(codegenerror);
}

TEST_F(Drivers, AnErrorMarksTheNodeAndGivesItTheErrorType) {
  // An error node inside a unary node: the parent is marked too.
  tnodeptr n = std::make_unique<tprobenode>(cerrornode.create());
  node_as<tprobenode>(n).ontypecheck = [](tprobenode& self) {
    typecheckpass(self.left);
    return tnodeptr();
  };
  EXPECT_TRUE(do_typecheckpass(n));
  EXPECT_TRUE(n->flags.contains(nf_error));
  EXPECT_EQ(n->resultdef, generrordef.get());
  auto& child = node_as<tprobenode>(n).left;
  EXPECT_TRUE(child->flags.contains(nf_error));
  EXPECT_EQ(child->resultdef, generrordef.get());
  // The first pass does not run the pass of a node with an error, and
  // reports it.
  auto* pp = static_cast<tprobenode*>(n.get());
  codegenerror = false;
  firstpass(n);
  EXPECT_TRUE(codegenerror);
  EXPECT_EQ(pp->firstpasses, 0);
}

TEST_F(Drivers, CodeGenerationMessagesAreSilentWhileAnErrorIsPending) {
  tnodeptr n = std::make_unique<tprobenode>(cerrornode.create());
  node_as<tprobenode>(n).ontypecheck = [](tprobenode& self) {
    typecheckpass(self.left);
    cgmessage(parser_e_illegalexpression);
    return tnodeptr();
  };
  const int32_t errors = status.error_count;
  do_typecheckpass(n);
  EXPECT_EQ(status.error_count, errors);
  EXPECT_TRUE(captured.empty());
  // Without a pending error the message is shown and marks the node.
  tnodeptr m = probe([](tprobenode&) {
    cgmessage(parser_e_illegalexpression);
    return tnodeptr();
  });
  EXPECT_TRUE(do_typecheckpass(m));
  EXPECT_EQ(status.error_count, errors + 1);
  EXPECT_TRUE(m->flags.contains(nf_error));
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_NE(captured[0].text.find("Illegal expression"), std::string::npos) << captured[0].text;
}

TEST_F(Drivers, AnEarlierErrorIsNeverClearedByTheDrivers) {
  tnodeptr n = probe();
  codegenerror = true;
  typecheckpass(n);
  EXPECT_TRUE(codegenerror);
  EXPECT_FALSE(n->flags.contains(nf_error));
  tnodeptr m = probe();
  codegenerror = true;
  firstpass(m);
  EXPECT_TRUE(codegenerror);
  EXPECT_FALSE(m->flags.contains(nf_error));
  // The do_ forms start from a cleared flag.
  tnodeptr k = probe();
  codegenerror = true;
  EXPECT_FALSE(do_firstpass(k));
  EXPECT_FALSE(codegenerror);
}

TEST_F(Drivers, ThePassSeesTheNodesPositionSwitchesAndVerbosity) {
  current_filepos = {3, 4, 0, 0};
  current_settings.localswitches = {ls_check_io};
  status.verbosity_mask = 7;
  auto p = probe();
  p->fileinfo = {40, 2, 0, 0};
  p->localswitches = {ls_check_overflow};
  p->verbosity = 0x77;
  tfileposinfo seenpos;
  tlocalswitches seenswitches;
  int32_t seenverbosity = 0;
  p->ontypecheck = [&](tprobenode& self) {
    seenpos = current_filepos;
    seenswitches = current_settings.localswitches;
    seenverbosity = status.verbosity_mask;
    self.resultdef = voidtype;
    return tnodeptr();
  };
  tnodeptr n = std::move(p);
  typecheckpass(n);
  EXPECT_EQ(seenpos, (tfileposinfo{40, 2, 0, 0}));
  EXPECT_EQ(seenswitches, tlocalswitches{ls_check_overflow});
  EXPECT_EQ(seenverbosity, 0x77);
  // Put back afterwards.
  EXPECT_EQ(current_filepos, (tfileposinfo{3, 4, 0, 0}));
  EXPECT_EQ(current_settings.localswitches, tlocalswitches{ls_check_io});
  EXPECT_EQ(status.verbosity_mask, 7);
}

TEST_F(Drivers, TheFirstPassTypeChecksFirstAndMarksTheNodeDone) {
  auto p = probe();
  tprobenode* pp = p.get();
  tnodeptr n = std::move(p);
  EXPECT_FALSE(do_firstpass(n));
  EXPECT_EQ(pp->typechecks, 1);
  EXPECT_EQ(pp->firstpasses, 1);
  EXPECT_TRUE(n->flags.contains(nf_pass1_done));
  EXPECT_EQ(n->expectloc, LOC_VOID);
  firstpass(n);
  EXPECT_EQ(pp->firstpasses, 1);
}

TEST_F(Drivers, AFirstPassReplacementIsPassedUntilOneIsDone) {
  // The replacement comes untyped: the driver checks and lowers it too.
  auto p = probe();
  p->onfirstpass = [](tprobenode&) { return tnodeptr(cnothingnode.create()); };
  tnodeptr n = std::move(p);
  firstpass(n);
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_EQ(n->resultdef, voidtype);
  EXPECT_EQ(n->expectloc, LOC_VOID);
  EXPECT_TRUE(n->flags.contains(nf_pass1_done));
  // A replacement that is done already is not passed again.
  auto done = probe();
  done->flags.include(nf_pass1_done);
  done->resultdef = s32;
  tprobenode* dp = done.get();
  auto q = probe();
  q->onfirstpass = [&](tprobenode&) { return tnodeptr(std::move(done)); };
  tnodeptr m = std::move(q);
  firstpass(m);
  EXPECT_EQ(m.get(), dp);
  EXPECT_EQ(dp->firstpasses, 0);
}

TEST_F(Drivers, CheckingSwitchesMarkTheRoutineAsMakingCalls) {
  tprocinfo pi(static_cast<tprocinfo*>(nullptr));
  current_procinfo = &pi;
  tnodeptr n = probe();
  firstpass(n);
  EXPECT_FALSE(pi.flags.contains(pi_do_call));
  // The switches of the caller count at the first step, those of the node
  // at the next (the node is replaced by its first pass here).
  current_settings.localswitches = {ls_check_range};
  tnodeptr m = probe();
  node_as<tprobenode>(m).onfirstpass = [](tprobenode&) { return tnodeptr(cnothingnode.create()); };
  firstpass(m);
  EXPECT_TRUE(pi.flags.contains(pi_do_call));
  pi.flags.clear();
  current_settings.localswitches = {};
  tnodeptr k = probe();
  k->localswitches = {ls_check_overflow};
  node_as<tprobenode>(k).onfirstpass = [](tprobenode&) { return tnodeptr(cnothingnode.create()); };
  firstpass(k);
  EXPECT_TRUE(pi.flags.contains(pi_do_call));
}

TEST_F(Drivers, SimplifyRunsWhenTheFirstPassKeepsTheNode) {
  // A block of one statement holding a nothing node becomes empty.
  tstatementnode* last = nullptr;
  tnodeptr b = internalstatements(last);
  firstpass(b);
  EXPECT_EQ(node_as<tblocknode>(b).left, nullptr);
  EXPECT_EQ(b->expectloc, LOC_VOID);
}

}  // namespace
}  // namespace zrk::nodetest
