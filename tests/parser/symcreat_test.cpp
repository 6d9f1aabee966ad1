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

}  // namespace
}  // namespace zrk::parsertest
