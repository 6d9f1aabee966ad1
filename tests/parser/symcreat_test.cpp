#include <gtest/gtest.h>

#include <regex>

#include "parser/pdecsub.h"
#include "parser/symcreat.h"
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

// An outlined routine (the second copy of a finally block) gets a name of
// its own, lies one level below the table it is made in and is complete:
// not forward, its own assembler name among its alias names, and, being
// nested, the hidden parent frame parameter through which it reaches the
// routine it comes from.
TEST_F(ParserTest, AnOutlinedRoutineIsANestedRoutineOfItsOwnName) {
  TSymtable* st = symtablestack->top();
  ASSERT_EQ(st->kind, static_table);
  tprocdef* a = create_outline_procdef("$fin$", nullptr, potype_exception_filter, voidtype);
  tprocdef* b = create_outline_procdef("$fin$", nullptr, potype_exception_filter, voidtype);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(internal_errors, std::vector<int64_t>{});
  EXPECT_EQ(problems(), std::vector<Shown>{});
  for (tprocdef* pd : {a, b}) {
    EXPECT_EQ(pd->routine_kind, potype_exception_filter);
    EXPECT_EQ(pd->result_def, voidtype);
    EXPECT_EQ(pd->parast_level(), std::max<int>(st->level, 2) + 1);
    EXPECT_EQ(pd->struct_, nullptr);
    EXPECT_FALSE(pd->getforwarddef());
    EXPECT_TRUE(pd->routine_options.contains(po_hascallingconvention));
    EXPECT_EQ(pd->calling_convention, current_settings.default_proccall);
    EXPECT_NE(pd->alias_names.find(pd->mangledname()), nullptr);
    ASSERT_NE(pd->procsym, nullptr);
    EXPECT_TRUE(std::regex_match(pd->procsym->getrealname(), std::regex(R"(\$fin\$[0-9A-Fa-f]{8})")))
        << pd->procsym->getrealname();
    EXPECT_EQ(st->find(pd->procsym->getname()), pd->procsym);
    EXPECT_GE(st->defs.indexof(pd), 0);
    EXPECT_NE(pd->param_table->find("parentfp"), nullptr);
  }
  EXPECT_NE(a->procsym->getrealname(), b->procsym->getrealname());
  EXPECT_NE(a->mangledname(), b->mangledname());
}

// The state of an outlined routine is a nested state of the routine it is
// split out of, the main program too (which takes nested states only when
// forced), and spans from the entry node to the current position.
TEST_F(ParserTest, AnOutlinedRoutineStateIsNestedInItsParent) {
  ASSERT_TRUE(parse_program("begin\nend."));
  ASSERT_FALSE(main_->has_nestedprocs());
  tnodeptr entry = cnothingnode.create();
  entry->fileinfo.line = 7;
  entry->fileinfo.column = 3;
  entry->localswitches = {ls_check_range};
  current_filepos.line = 9;
  current_settings.localswitches = {ls_check_overflow};
  tcgprocinfo* pi = main_->create_for_outlining("$fin$", nullptr, potype_exception_filter, voidtype, entry.get());
  ASSERT_NE(pi, nullptr);
  EXPECT_EQ(pi->parent, main_.get());
  EXPECT_EQ(main_->get_first_nestedproc(), pi);
  ASSERT_NE(pi->procdef, nullptr);
  EXPECT_EQ(pi->procdef->routine_kind, potype_exception_filter);
  EXPECT_EQ(pi->entry_position.line, 7);
  EXPECT_EQ(pi->entry_position.column, 3);
  EXPECT_EQ(pi->exit_position.line, 9);
  EXPECT_EQ(pi->entry_switches, tlocalswitches{ls_check_range});
  EXPECT_EQ(pi->exit_switches, tlocalswitches{ls_check_overflow});
  EXPECT_EQ(internal_errors, std::vector<int64_t>{});
}

}  // namespace
}  // namespace zrk::parsertest
