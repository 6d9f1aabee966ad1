// Exception nodes: raise lowered to the run-time library's calls, the
// class checks of raised objects and handlers, empty try blocks, and the
// routine flags and temporary estimate of try blocks.
#include "callfixture.h"

namespace zrk::calltest {
namespace {

class Exceptions : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    eclass = own(cobjectdef.create(odt_class, "EFAULT", nullptr, false));
    declare("$zrk_raiseexception", {{"OBJ", eclass}, {"ANADDR", voidcodepointertype}, {"AFRAME", voidpointertype}});
    declare("$zrk_popaddrstack", {});
    declare("$zrk_reraise", {});
    // Registered in the unit being compiled, which owns it.
    jmpbuf = crecorddef.create_global_internal("JMP_BUF", 1, 1);
    jmpbuf->symtable->data_size = 168;
    saved_jmpbuf = rec_jmp_buf;
    rec_jmp_buf = jmpbuf;
  }
  void TearDown() override {
    rec_jmp_buf = saved_jmpbuf;
    CallTest::TearDown();
  }
  // The statements of a block other than empty ones, by node kind (as
  // numbers, for readable failures).
  static std::vector<int> kinds(tnodeptr& n) {
    std::vector<int> r;
    for (const tstatementnode* s = node_as<tblocknode>(n).first(); s; s = s->next())
      if (s->left->nodetype != nothingn) r.push_back(s->left->nodetype);
    return r;
  }
  static const tcallnode& last_call(tnodeptr& n) {
    tstatementnode* s = node_as<tblocknode>(n).first();
    while (s->next()) s = s->next();
    return node_as<tcallnode>(s->left);
  }
  tnodeptr empty_block() const { return cblocknode.create(nullptr); }
  tnodeptr statement() {
    tlocalvarsym* v = local("V" + std::to_string(++locals), s32inttype);
    return cassignmentnode.create(load(v), ord(1, s32inttype));
  }

  tobjectdef* eclass = nullptr;
  trecorddef* jmpbuf = nullptr;
  trecorddef* saved_jmpbuf = nullptr;
  int locals = 0;
};

TEST_F(Exceptions, ARaiseWithoutAddressIsTheRaiseLabelThenTheHelperWithTheCurrentFrame) {
  tlocalvarsym* e = local("E", eclass);
  tnodeptr n = craisenode.create(load(e), nullptr, nullptr);
  EXPECT_FALSE(do_firstpass(n));
  EXPECT_EQ(shown(), std::vector<Shown>{});
  ASSERT_EQ(n->nodetype, blockn);
  EXPECT_EQ(kinds(n), (std::vector<int>{labeln, calln})) << log_of(n.get());
  EXPECT_EQ(called(n.get()), std::vector<std::string>{"zrk_raiseexception"});
  EXPECT_TRUE(last_call(n).callflags.contains(cf_noreturn));
  const std::string log = log_of(n.get());
  EXPECT_NE(log.find("$raiseaddr"), std::string::npos) << log;
  EXPECT_NE(log.find("in_get_frame"), std::string::npos) << log;
}

TEST_F(Exceptions, ARaiseAtAnAddressPassesNilAsTheFrameUnlessOneIsGiven) {
  tlocalvarsym* e = local("E", eclass);
  tlocalvarsym* p = local("P", voidpointertype);
  tnodeptr ataddr = craisenode.create(load(e), load(p), nullptr);
  EXPECT_FALSE(do_firstpass(ataddr));
  EXPECT_EQ(kinds(ataddr), std::vector<int>{calln});
  const std::string log = log_of(ataddr.get());
  EXPECT_NE(log.find("niln"), std::string::npos) << log;
  EXPECT_EQ(log.find("in_get_frame"), std::string::npos) << log;
  tnodeptr withframe = craisenode.create(load(e), load(p), load(p));
  EXPECT_FALSE(do_firstpass(withframe));
  EXPECT_EQ(log_of(withframe.get()).find("niln"), std::string::npos);
}

TEST_F(Exceptions, AReRaisePopsTheHandlersFrameAndRaisesAgainWithoutReturning) {
  tnodeptr n = craisenode.create(nullptr, nullptr, nullptr);
  EXPECT_FALSE(do_firstpass(n));
  EXPECT_EQ(called(n.get()), (std::vector<std::string>{"zrk_popaddrstack", "zrk_reraise"}));
  EXPECT_TRUE(last_call(n).callflags.contains(cf_noreturn));
}

TEST_F(Exceptions, OnlyClassesAreRaisedAndHandled) {
  tlocalvarsym* i = local("I", s32inttype);
  tnodeptr n = craisenode.create(load(i), nullptr, nullptr);
  EXPECT_TRUE(do_firstpass(n));
  EXPECT_EQ(shown(), (std::vector<Shown>{{4009, "Class type expected, but got \"LongInt\""}}));
  numbered.clear();
  codegenerror = false;
  auto on = connode.create(nullptr, statement());
  on->excepttype = s32inttype;
  tnodeptr h = std::move(on);
  typecheckpass(h);
  EXPECT_EQ(shown(), (std::vector<Shown>{{4009, "Class type expected, but got \"LongInt\""}}));
}

TEST_F(Exceptions, EmptyProtectedPartsDropTheFrame) {
  // try..except with nothing to protect: nothing at all
  tnodeptr te = ctryexceptnode.create(empty_block(), nullptr, statement());
  EXPECT_FALSE(do_firstpass(te));
  EXPECT_EQ(te->nodetype, nothingn);
  // try..finally with nothing to protect: its finally part, unprotected
  tnodeptr tf = ctryfinallynode.create(empty_block(), statement());
  EXPECT_FALSE(do_firstpass(tf));
  EXPECT_EQ(tf->nodetype, assignn);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Exceptions, TryBlocksMarkTheRoutineAndReserveTheirJumpBuffers) {
  // An implicit frame: one jump buffer, no explicit frames.
  tnodeptr implicitframe = ctryfinallynode.create_implicit(statement(), statement());
  EXPECT_FALSE(do_firstpass(implicitframe));
  EXPECT_EQ(procinfo->estimated_temp_size, 168);
  EXPECT_TRUE(procinfo->flags.contains(pi_uses_exceptions));
  EXPECT_FALSE(procinfo->flags.contains(pi_uses_explicit_exceptions));
  // try..except reserves two, an explicit try..finally one more.
  tnodeptr te = ctryexceptnode.create(statement(), nullptr, statement());
  tnodeptr tf = ctryfinallynode.create(statement(), statement());
  EXPECT_FALSE(do_firstpass(te));
  EXPECT_FALSE(do_firstpass(tf));
  EXPECT_EQ(procinfo->estimated_temp_size, 4 * 168);
  EXPECT_TRUE(procinfo->flags.contains(pi_uses_explicit_exceptions));
  // The copy keeps the kind of frame.
  tnodeptr copy = implicitframe->getcopy();
  EXPECT_TRUE(node_as<ttryfinallynode>(copy).implicitframe);
}

}  // namespace
}  // namespace zrk::calltest
