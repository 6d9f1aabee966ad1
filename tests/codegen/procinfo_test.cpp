// The routine state: creation, the tree of nested routines, the frame
// reach of nested routines, referenced local symbols, the first temporary
// offset and the Windows scope table.
#include "codegen/procinfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "asmlist/asmfixture.h"
#include "codegen/cpupi.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {
namespace {

// Creates routine states by hand, links them into trees and checks what they record about nesting,
// outer frames, referenced symbols, stack sizes and exception scopes. The fixture owns the
// definitions and symbols, while the states merely point at them. States made by its helper are
// raw pointers, so a test that builds a tree must free it with destroy_tree before the tear-down
// clears the definitions. The scope tests add one processor-specific state and turn the list it
// writes into strings that can be compared as a whole.
class ProcinfoTest : public asmtest::AsmListTest {
 protected:
  void TearDown() override {
    current_procinfo = nullptr;
    defs.clear();
    syms.clear();
    asmtest::AsmListTest::TearDown();
  }

  // A routine definition whose parameter table has the level.
  tprocdef* routine(uint8_t level) {
    defs.emplace_back(cprocdef.create(level, false));
    return defs.back().get();
  }
  // A state of a routine at the level, nested in parent.
  tprocinfo* state(tprocinfo* parent, uint8_t level) {
    // The definition is set after creation, so joining a parent can depend on the parent's level
    // but not on the new state's own. A parent must therefore have its definition before a child
    // is made.
    tprocinfo* p = cprocinfo.create(parent);
    p->procdef = routine(level);
    return p;
  }
  // A nested routine's hidden parent-frame parameter.
  tparavarsym* give_parentfp(tprocinfo* p) {
    syms.emplace_back(cparavarsym.create("parentfp", 1, vs_value, nullptr, tvaroptions{vo_is_parentfp}));
    auto* fp = static_cast<tparavarsym*>(syms.back().get());
    // Starts as an integer register candidate, so a test can tell a parameter that lost this from
    // one left alone.
    fp->varregable = vr_intreg;
    p->procdef->parentfp_sym = fp;
    return fp;
  }

  std::vector<std::unique_ptr<tprocdef>> defs;
  std::vector<std::unique_ptr<tsym>> syms;
  TAsmList list;
};

TEST_F(ProcinfoTest, AStateStartsWithItsLabelsListsAndFrameRegister) {
  // The start-up binds the AArch64 state.
  std::unique_ptr<tprocinfo> p(cprocinfo.create(nullptr));
  EXPECT_NE(dynamic_cast<tcpuprocinfo*>(p.get()), nullptr);
  EXPECT_EQ(p->frame_register, NR_SP);
  EXPECT_EQ(p->stack_alignment, 16);
  EXPECT_NE(p->exit_label, nullptr);
  EXPECT_NE(p->auxlabel, nullptr);
  EXPECT_NE(p->exit_label, p->auxlabel);
  EXPECT_EQ(p->break_label, nullptr);
  EXPECT_EQ(p->continue_label, nullptr);
  ASSERT_NE(p->code_list, nullptr);
  ASSERT_NE(p->local_data_list, nullptr);
  EXPECT_EQ(p->register_save_ref.alignment, 8);
  EXPECT_EQ(p->register_save_ref.temp_position, ctempposinvalid);
  EXPECT_TRUE(p->flags.empty());
  // The generic state addresses its frame through x29.
  tprocinfo generic(static_cast<tprocinfo*>(nullptr));
  EXPECT_EQ(generic.frame_register, NR_FP);
  // The generic state has no frame size calculation of its own; calling it is a run-time error.
  EXPECT_THROW(generic.calc_stackframe_size(), ERunError);
  cpupi_finalization();
  EXPECT_EQ(cprocinfo.create, nullptr);
  // The creation hook is global. Without binding it again, later tests would call through a null
  // pointer.
  cpupi_initialization();
}

TEST_F(ProcinfoTest, NestedRoutinesJoinAParentRoutineAtOnceAndTheMainProgramOnlyWhenForced) {
  tprocinfo* mainprog = state(nullptr, 1);
  tprocinfo* inmain = state(mainprog, 2);
  EXPECT_FALSE(mainprog->has_nestedprocs());
  // Creation alone did not link this level 2 routine to the main program at level 1; the explicit
  // call does.
  inmain->force_nested();
  EXPECT_EQ(mainprog->get_first_nestedproc(), inmain);
  tprocinfo* first = state(inmain, 3);
  tprocinfo* second = state(inmain, 3);
  tprocinfo* deep = state(second, 4);
  EXPECT_TRUE(inmain->has_nestedprocs());
  // A new nested routine goes to the front, so the later of the two siblings comes first.
  EXPECT_EQ(inmain->get_first_nestedproc(), second);
  EXPECT_EQ(second->get_first_nestedproc(), deep);
  EXPECT_EQ(first->get_first_nestedproc(), nullptr);
  EXPECT_EQ(deep->get_normal_proc(), inmain);
  EXPECT_EQ(inmain->get_normal_proc(), inmain);
  EXPECT_EQ(mainprog->get_normal_proc(), mainprog);
  // Freeing the tree from any state frees all of it.
  deep->destroy_tree();
}

TEST_F(ProcinfoTest, ReachingAnOuterFrameMarksTheWayThere) {
  tprocinfo* outer = state(nullptr, 2);
  tprocinfo* middle = state(outer, 3);
  tprocinfo* inner = state(middle, 4);
  tparavarsym* middlefp = give_parentfp(middle);
  tparavarsym* innerfp = give_parentfp(inner);
  // A level at or above the routine's own changes nothing.
  const tvarstate initial = innerfp->varstate;
  // If the parameter already started as read, the checks below would pass without any marking.
  ASSERT_NE(initial, vs_read);
  inner->set_needs_parentfp(4);
  EXPECT_EQ(innerfp->varstate, initial);
  // The frame of the routine at level 3: the inner routine's parameter,
  // and on the way the middle routine's parameter and definition.
  inner->set_needs_parentfp(3);
  EXPECT_EQ(innerfp->varstate, vs_read);
  EXPECT_EQ(innerfp->varregable, vr_intreg);
  EXPECT_EQ(middlefp->varstate, vs_read);
  // The asking routine's parameter keeps its register, but the one on the way to the outer frame
  // loses it.
  EXPECT_EQ(middlefp->varregable, vr_none);
  EXPECT_TRUE(middle->procdef->impl_options.contains(static_cast<timploption>(3)));
  EXPECT_FALSE(outer->procdef->impl_options.contains(static_cast<timploption>(3)));
  // Level 0 counts as 2: every enclosing routine up to the outermost
  // ordinary one.
  inner->set_needs_parentfp(0);
  // With level 0 taken as 2, the walk from level 4 now reaches the outermost routine. That one has
  // no parent-frame parameter, so the mark on its definition is what shows the visit.
  EXPECT_TRUE(outer->procdef->impl_options.contains(static_cast<timploption>(3)));
  // A level 2 routine has no enclosing routine's frame to reach, so asking for one is an error.
  expect_internalerror(2020050302, [outer] { outer->set_needs_parentfp(1); });
  outer->destroy_tree();
}

TEST_F(ProcinfoTest, ReferencedLocalSymbolsAreExportedOnce) {
  tprocinfo p(routine(2));
  syms.emplace_back(cstaticvarsym.create("Counter", vs_value, nullptr, {}));
  auto* counter = static_cast<tstaticvarsym*>(syms.back().get());
  tprocdef* helper = routine(2);
  p.add_local_ref_sym(counter);
  p.add_local_ref_sym(counter);
  p.add_local_ref_def(helper);
  p.add_local_ref_def(helper);
  EXPECT_EQ(p.local_ref_syms->count(), 1);
  EXPECT_EQ(p.local_ref_defs->count(), 1);
  p.export_local_ref_syms();
  p.export_local_ref_defs();
  EXPECT_TRUE(counter->varoptions.contains(vo_is_public));
  EXPECT_TRUE(helper->defoptions.contains(df_globally_referenced));

  syms.emplace_back(clocalvarsym.create("Local", vs_value, nullptr, {}));
  // Adding takes the local variable without complaint; its kind is checked when the symbols are
  // exported.
  p.add_local_ref_sym(syms.back().get());
  expect_internalerror(2019110901, [&p] { p.export_local_ref_syms(); });
  std::unique_ptr<tdef> ord(corddef.create(u8bit, 0, 255, false));
  p.add_local_ref_def(reinterpret_cast<tprocdef*>(ord.get()));
  expect_internalerror(2019111801, [&p] { p.export_local_ref_defs(); });
}

TEST_F(ProcinfoTest, SizesAndAlignmentsOnlyGrow) {
  tcpuprocinfo p(nullptr);
  p.updatestackalignment(8);
  EXPECT_EQ(p.stack_alignment, 16);
  p.updatestackalignment(32);
  EXPECT_EQ(p.stack_alignment, 32);
  p.allocate_push_parasize(40);
  p.allocate_push_parasize(16);
  EXPECT_EQ(p.max_outgoing_args_size, 40);
  std::unique_ptr<ttgobj> t = tgobjclass.create();
  tg = t.get();
  p.set_first_temp_offset();
  // The largest argument area, 40, rounded up to a multiple of 16 gives 48. The stack alignment
  // raised to 32 above plays no part, as it would give 64.
  EXPECT_EQ(tg->first_temp_offset, 48);
  // Cleared before the owner goes out of scope, so the global never points at a freed allocator.
  tg = nullptr;
}

// ---------------------------------------------------------------------------
// The Windows exception scope table.

class ScopeTest : public ProcinfoTest {
 protected:
  void SetUp() override {
    ProcinfoTest::SetUp();
    p = std::make_unique<tcpuprocinfo>(nullptr);
    p->procdef = routine(2);
    // The dump ends by opening a section named after this, in lower case.
    p->procdef->setmangledname("P$PROG_$$_WORK");
    asmdata->getjumplabel(start);
    asmdata->getjumplabel(finish);
    handler = asmdata->refasmsymbol("HANDLER", AT_FUNCTION, false);
  }
  void TearDown() override {
    // The state goes first because it points at a definition that the base tear-down frees.
    p.reset();
    ProcinfoTest::TearDown();
  }

  // The items of the list, described.
  std::vector<std::string> dumped() {
    std::vector<std::string> d;
    for (tai* i : items<tai>(list)) switch (i->kind) {
        case ait_seh_directive: {
          const auto* s = static_cast<tai_seh_directive*>(i);
          d.push_back(std::string(SEHDIRECTIVESTR[s->sehtype]) + " " + s->name + " " +
                      std::to_string(s->flags));
          break;
        }
        case ait_const: {
          const auto* c = static_cast<tai_const*>(i);
          d.push_back(c->sym ? "rva " + c->sym->getname() : "const " + std::to_string(c->value));
          break;
        }
        case ait_section: d.push_back("section " + static_cast<tai_section*>(i)->name); break;
        // An unexpected item still takes a place in the result, so the comparison fails instead of
        // missing it.
        default: d.push_back("other");
      }
    return d;
  }

  std::unique_ptr<tcpuprocinfo> p;
  TAsmLabel* start = nullptr;
  TAsmLabel* finish = nullptr;
  TAsmSymbol* handler = nullptr;
};

TEST_F(ScopeTest, NoScopesWriteNothing) {
  p->dump_scopes(list);
  EXPECT_TRUE(list.empty());
}

TEST_F(ScopeTest, FinallyAndExceptScopesAreWrittenInOrder) {
  p->add_finally_scope(start, finish, handler, false);
  EXPECT_EQ(p->scope_flags, 2);
  p->add_except_scope(start, finish, handler, nullptr);
  // The flags add up over the scopes: 2 from the finally scope and 1 from the except scope make 3.
  EXPECT_EQ(p->scope_flags, 3);
  EXPECT_EQ(p->scope_count, 2);
  const int32_t sections = list.section_count;
  p->dump_scopes(list);
  const std::string s = "rva " + start->getname(), e = "rva " + finish->getname();
  // The handler line carries the combined flags, and the first number after the handler data line
  // is the scope count. Four values follow for each scope: a kind, the start, the end and the
  // handler. The kind is 0 for the plain finally scope and 1 for the except scope without a
  // filter.
  EXPECT_EQ(dumped(),
            (std::vector<std::string>{".seh_handler __ZRK_specific_handler 3", ".seh_handlerdata  0",
                                      "const 2", "const 0", s, e, "rva HANDLER", "const 1", s, e,
                                      "rva HANDLER", "section p$prog_$$_work"}));
  EXPECT_EQ(list.section_count, sections + 1);
  // Writing uses the scopes up, so the state holds none afterwards.
  EXPECT_TRUE(p->scopes->empty());
}

TEST_F(ScopeTest, AFinallyScopeThatAlsoCatchesSetsBothHandlerFlags) {
  p->add_finally_scope(start, finish, handler, true);
  EXPECT_EQ(p->scope_flags, 3);
  p->dump_scopes(list);
  // Items 0 to 2 are the two directives and the count, so item 3 is the scope's kind: 2 here,
  // where a plain finally scope has 0.
  EXPECT_EQ(dumped()[3], "const 2");
}

}  // namespace
}  // namespace zrk
