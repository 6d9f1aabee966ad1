// The routine frame and the location helpers: places of locals and
// parameters, their release, jumps made from boolean locations, location
// release and the flow-control state of the second pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codegen/paramgr.h"
#include "ngfixture.h"
#include "symbols/symtable.h"

namespace zrk::ngtest {
namespace {

class FrameTest : public NodegenTest {};

// Locals get stack slots (aligned for their types) and give them back;
// a value parameter in a register gets a slot to be stored in; a routine
// with the assembler option leaves its parameters where the caller put them.
TEST_F(FrameTest, LocalsAndParametersGetTheirPlaces) {
  tprocdef* pd = procedure(s64);
  tparavarsym* a = para(pd, "a", s64);
  tparavarsym* b = para(pd, "b", s8);
  pd->calcparas();
  paramanager->create_paraloc_info(pd, calleeside);
  auto locals = std::make_unique<tlocalsymtable>(pd, 2);
  auto* x = clocalvarsym.create("x", vs_value, s8, {});
  auto* y = clocalvarsym.create("y", vs_value, s64, {});
  locals->insert(x);
  locals->insert(y);
  TAsmList& code = *current_asmdata->currasmlist;
  gen_alloc_symtable(code, pd, pd->param_table.get());
  gen_alloc_symtable(code, pd, locals.get());
  int k = 0;
  for (tabstractnormalvarsym* v :
       {static_cast<tabstractnormalvarsym*>(a), static_cast<tabstractnormalvarsym*>(b),
        static_cast<tabstractnormalvarsym*>(x), static_cast<tabstractnormalvarsym*>(y)}) {
    EXPECT_EQ(v->localloc.loc, LOC_REFERENCE) << k;
    EXPECT_EQ(v->localloc, v->initialloc) << k;
    EXPECT_TRUE(tg->istemp(v->localloc.reference)) << k;
    ++k;
  }
  EXPECT_EQ(y->localloc.reference.offset % 8, 0);
  EXPECT_EQ(b->localloc.size, OS_S8);
  EXPECT_NE(x->localloc.reference.offset, y->localloc.reference.offset);
  gen_free_symtable(code, locals.get());
  gen_free_symtable(code, pd->param_table.get());
  // The slots are free again: a new local of the largest size reuses one.
  treference again;
  tg->getlocal(code, 8, s64, again);
  EXPECT_TRUE(again.offset == y->localloc.reference.offset || again.offset == a->localloc.reference.offset);
  EXPECT_TRUE(cgtest::internal_errors.empty());

  tprocdef* asmpd = procedure(s64);
  tparavarsym* c = para(asmpd, "c", s64);
  asmpd->calcparas();
  asmpd->routine_options.include(po_assembler);
  paramanager->create_paraloc_info(asmpd, calleeside);
  gen_alloc_symtable(code, asmpd, asmpd->param_table.get());
  EXPECT_EQ(c->localloc.loc, LOC_REGISTER);
  EXPECT_EQ(getsupreg(c->localloc.reg), getsupreg(NR_X0));
}

// The entry code starts by saving the frame, the exit code ends with ret.
TEST_F(FrameTest, EntryAndExitCode) {
  tcgprocinfo state(routine_def);
  state.frame_register = NR_SP;
  current_procinfo = &state;
  TAsmList entry, exit;
  gen_proc_entry_code(entry);
  gen_proc_exit_code(exit);
  current_procinfo = procinfo.get();
  const std::vector<std::string> e = cgtest::list_text(entry), x = cgtest::list_text(exit);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front().substr(0, 4), "stp ");
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(x.back(), "ret");
}

class UtilTest : public NodegenTest {};

// A jump location whose labels are the requested ones emits nothing; a
// flags location emits one conditional and one unconditional branch.
TEST_F(UtilTest, MakeToJumpBool) {
  tnodeptr n = binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64)));
  TAsmList& code = *current_asmdata->currasmlist;
  secondpass(n.get());
  code.clear();
  TAsmLabel* t = new_jump_label();
  TAsmLabel* f = new_jump_label();
  maketojumpboollabels(code, n.get(), t, f);
  std::vector<std::string> text = cgtest::list_text(code);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0], "b.lt " + asmtest::symbol_text(t));
  EXPECT_EQ(text[1], "b " + asmtest::symbol_text(f));
  EXPECT_EQ(n->location.loc, LOC_JUMP);
  code.clear();
  maketojumpboollabels(code, n.get(), t, f);
  EXPECT_TRUE(code.empty());
  // A value in a register is compared with 0.
  tnodeptr v = load(reg_param(2, boolean));
  secondpass(v.get());
  maketojumpboollabels(code, v.get(), t, f);
  text = cgtest::list_text(code);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[1], "b.ne " + asmtest::symbol_text(t));
}

TEST_F(UtilTest, FirstComplexKeepsShortCircuitOrder) {
  tnodeptr simple = binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64)));
  tnodeptr complex_ = binop(
      ltn,
      binop(addn, binop(muln, load(reg_param(0, s64)), load(reg_param(1, s64))), load(reg_param(2, s64))),
      load(reg_param(3, s64)));
  tnodeptr n = binop(andn, std::move(simple), std::move(complex_));
  auto* b = static_cast<tbinarynode*>(n.get());
  firstcomplex(b);
  EXPECT_FALSE(b->flags.contains(nf_swapped));
  b->localswitches.include(ls_full_boolean_eval);
  firstcomplex(b);
  EXPECT_TRUE(b->flags.contains(nf_swapped));
}

TEST_F(UtilTest, SetBaseAdjustmentLeavesReadOnlyRegistersAlone) {
  TAsmList& code = *current_asmdata->currasmlist;
  tlocation l;
  location_reset(l, LOC_CREGISTER, OS_32);
  l.reg = newreg(RT_INT, 3, R_SUBD);
  register_maybe_adjust_setbase(code, u32, l, 0);
  EXPECT_TRUE(code.empty());
  register_maybe_adjust_setbase(code, u32, l, 8);
  EXPECT_EQ(l.loc, LOC_REGISTER);
  EXPECT_NE(getsupreg(l.reg), 3);
  const std::vector<std::string> text = cgtest::list_text(code);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].substr(0, 4), "sub ");
  EXPECT_NE(text[0].find("w3"), std::string::npos);
}

// Register variables get registers of their kind; other kinds nothing.
TEST_F(UtilTest, RegisterVariableLocations) {
  TAsmList& code = *current_asmdata->currasmlist;
  tlocation l;
  location_reset(l, LOC_CREGISTER, OS_S32);
  gen_alloc_regloc(code, l, s32);
  EXPECT_EQ(getregtype(l.reg), RT_INT);
  EXPECT_EQ(getsubreg(l.reg), R_SUBD);
  location_reset(l, LOC_CREGISTER, OS_128);
  gen_alloc_regloc(code, l, nullptr);
  EXPECT_NE(l.reg, REG_NONE);
  EXPECT_NE(l.reg_high, REG_NONE);
  EXPECT_NE(l.reg, l.reg_high);
  location_reset(l, LOC_REGISTER, OS_64);
  gen_alloc_regloc(code, l, s64);
  EXPECT_EQ(l.reg, REG_NONE);
}

}  // namespace
}  // namespace zrk::ngtest
