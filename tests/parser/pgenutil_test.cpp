#include "parserfixture.h"

#include "core/crc.h"
#include "core/cutils.h"
#include "parser/pgenutil.h"

namespace zrk::parsertest {
namespace {

// A generic type is entered under its name with the count of its
// parameters; its bare name is a dummy symbol that (outside Delphi mode)
// names the generic; the declaration's tokens are kept; the parameters
// live in the generic's own table.
TEST_F(ParserTest, GenericDeclarationIsRecorded) {
  ASSERT_TRUE(parse_program(
      "{$mode objzrk}\ntype\n  generic TPair<TKey, TValue> = record\n    Key: TKey;\n    Value: TValue;\n  end;\n"
      "begin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* ts = sym<ttypesym>("TPAIR$2");
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->getrealname(), "TPair$2");
  auto* def = cast<tstoreddef>(ts->typedef_);
  EXPECT_TRUE(def->is_generic());
  EXPECT_EQ(def->generic_param_count(), 2);
  EXPECT_EQ(def->genericparas->nameofindex(1), "TValue");
  ASSERT_NE(def->generictokenbuf, nullptr);
  EXPECT_GT(def->generictokenbuf->size(), 0u);
  auto* para = def->genericparas->at<ttypesym>(0);
  EXPECT_TRUE(para->symoptions.contains(sp_generic_para));
  EXPECT_EQ(para->owner, cast<trecorddef>(def)->symtable.get());
  EXPECT_EQ(para->typedef_->typ, undefineddef);
  auto* dummy = sym<ttypesym>("TPAIR");
  ASSERT_NE(dummy, nullptr);
  EXPECT_TRUE(dummy->symoptions.contains(sp_generic_dummy));
  EXPECT_EQ(dummy->typedef_, def);
}

// The same arguments give the same instance; other arguments another one,
// each under the generic's name and the CRC of its key.
TEST_F(ParserTest, SpecialisationsAreSharedByTheirArguments) {
  ASSERT_TRUE(parse_program(
      "{$mode objzrk}\ntype\n  generic TBox<T> = record Value: T; end;\n  TA = specialize TBox<Char>;\n"
      "var\n  a: TA;\n  b: specialize TBox<Char>;\n  c: specialize TBox<Byte>;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tdef* a = sym<tstaticvarsym>("A")->vardef;
  tdef* b = sym<tstaticvarsym>("B")->vardef;
  tdef* c = sym<tstaticvarsym>("C")->vardef;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  auto* inst = cast<trecorddef>(a);
  EXPECT_TRUE(inst->is_specialization());
  EXPECT_EQ(inst->genericdef, sym<ttypesym>("TBOX$1")->typedef_);
  EXPECT_EQ(inst->typesym->prettyname(), "TBox<SYSTEM.Char>");
  EXPECT_EQ(inst->typesym->getrealname().substr(0, 10), "TBox$1$crc");
  // The instance's own table names the argument under the parameter.
  auto* t = dyn_cast_or_null<ttypesym>(find_sym(cast<trecorddef>(c)->symtable.get(), "T"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->typedef_, u8inttype);
}

// The final name: "$crc" and the CRC-32 of the key, once more for the
// owner hierarchy, at most 127 characters.
TEST_F(ParserTest, GenericNamesCarryTheCrcOfTheirKeys) {
  const std::string key = "$_$00000001$$00000005";
  EXPECT_EQ(generate_generic_name("TList$1", key, ""), "TList$1$crc" + hexstr(updatecrc32(0, key), 8));
  EXPECT_EQ(generate_generic_name("TList$1", key, "OUTER"),
            "TList$1$crc" + hexstr(updatecrc32(0, key), 8) + "$crc" + hexstr(updatecrc32(0, "OUTER"), 8));
  EXPECT_EQ(generate_generic_name(std::string(150, 'a'), key, "").size(), 127u);
}

// Constraint groups: a record constraint makes a record definition, the
// constraint data holds its flags; record twice, and constructor outside
// Delphi mode, are error 03203.
TEST_F(ParserTest, ConstraintsMakeTheirDefinitions) {
  ASSERT_TRUE(parse_program(
      "{$mode objzrk}\ntype\n  generic TR<T: record; U> = record a: T; b: U; end;\n"
      "  generic TBad<T: record, record> = record end;\n  generic TC<T: constructor> = record end;\n"
      "begin\nend."));
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{3203, 3203}));
  auto* def = cast<tstoreddef>(sym<ttypesym>("TR$2")->typedef_);
  tdef* t = def->get_generic_param_def(0);
  ASSERT_EQ(t->typ, recorddef);
  EXPECT_TRUE(t->defoptions.contains(df_genconstraint));
  ASSERT_NE(cast<tstoreddef>(t)->genconstraintdata, nullptr);
  EXPECT_TRUE(cast<tstoreddef>(t)->genconstraintdata->flags.contains(gcf_record));
  EXPECT_EQ(def->get_generic_param_def(1)->typ, undefineddef);
}

// A generic's argument list: empty is 04003, a generic without arguments
// is 03229, a record constraint refuses an ordinal outside Delphi mode
// (04100), a constant for a type parameter is 04000.
TEST_F(ParserTest, SpecialisationArgumentsAreChecked) {
  parse_program(
      "{$mode objzrk}\ntype\n  generic TR<T: record> = record a: T; end;\n  generic TB<T> = record a: T; end;\n"
      "var\n  a: specialize TB<>;\n  b: specialize TB<TB>;\n  c: specialize TR<Byte>;\n  d: specialize TB<3>;\n"
      "begin\nend.");
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{4003, 3229, 4100, 4000}));
}

}  // namespace
}  // namespace zrk::parsertest
