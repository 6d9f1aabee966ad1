#include <fstream>

#include "parser/pexpr.h"
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

// The value and type of the constant an expression folds to.
struct ConstantCase {
  const char* expression;
  int64_t value;
  tdef* const* type;
};

class Literals : public ParserTest, public ::testing::WithParamInterface<ConstantCase> {};

TEST_P(Literals, GiveConstantsOfTheSmallestType) {
  ASSERT_TRUE(parse_program(std::string("const k = ") + GetParam().expression + ";\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{}) << GetParam().expression;
  auto* k = sym<tconstsym>("K");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->value.valueord.svalue(), GetParam().value) << GetParam().expression;
  EXPECT_EQ(k->constdef, *GetParam().type) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(Integers, Literals,
                         ::testing::Values(ConstantCase{"100", 100, &s8inttype}, ConstantCase{"200", 200, &u8inttype},
                                           ConstantCase{"$FF", 255, &u8inttype},
                                           ConstantCase{"70000", 70000, &s32inttype},
                                           ConstantCase{"-9223372036854775808", INT64_MIN, &s64inttype},
                                           ConstantCase{"'A'", 65, &cansichartype},
                                           ConstantCase{"sizeof(longint)", 4, &sizesinttype}));

TEST_F(ParserTest, RealLiteral) {
  ASSERT_TRUE(parse_program("var d: double;\nbegin\n  d := 2.5\nend."));
  EXPECT_EQ(statement(0), "assignn(loadn,realconstn)");
}

TEST_F(ParserTest, RealLiteralWithoutFloatingPointUnit) {
  current_settings.fputype = fpu_none;
  parse_program("const r = 2.5;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{3244});
}

TEST_F(ParserTest, LiteralTooLargeForIntegersIsReal) {
  ASSERT_TRUE(parse_program("var d: double;\nbegin\n  d := 99999999999999999999999\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "assignn(loadn,realconstn)");
}

TEST_F(ParserTest, HexLiteralTooLargeIsAnInvalidInteger) {
  parse_program("const k = $1FFFFFFFFFFFFFFFF;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{3204});
}

// The power operator binds tighter than the multiplying operators and
// associates to the left, and a leading minus goes around it.  Read as
// bare operator levels, so that no type check of ** is involved.
struct LevelCase {
  const char* text;
  const char* shape;
};

class OperatorLevels : public ParserTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(OperatorLevels, BindAsTheLevelsSay) {
  ASSERT_TRUE(parse_program("var a, b, c: longint;\nbegin\nend."));
  open(GetParam().text);
  tnodeptr p = parse_operator_level(opcompare, allow_equal, nullptr);
  EXPECT_EQ(token, tok_eof) << GetParam().text;
  EXPECT_EQ(shape(p.get()), GetParam().shape) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, OperatorLevels,
    ::testing::Values(LevelCase{"b * c ** a", "muln(loadn,starstarn(loadn,loadn))"},
                      LevelCase{"a ** b ** c", "starstarn(starstarn(loadn,loadn),loadn)"},
                      LevelCase{"a = b", "equaln(loadn,loadn)"},
                      LevelCase{"a < b + c * a", "ltn(loadn,addn(loadn,muln(loadn,loadn)))"},
                      LevelCase{"a or b and c", "orn(loadn,andn(loadn,loadn))"},
                      LevelCase{"a in b", "inn(loadn,loadn)"},
                      LevelCase{"a xor b shr c", "xorn(loadn,shrn(loadn,loadn))"},
                      // After a tighter level is done the looser one goes on
                      // from the left, at every level.
                      LevelCase{"a + b * c - a", "subn(addn(loadn,muln(loadn,loadn)),loadn)"},
                      LevelCase{"a ** b * c + a = b",
                                "equaln(addn(muln(starstarn(loadn,loadn),loadn),loadn),loadn)"},
                      LevelCase{"a * b + c * a < b - c",
                                "ltn(addn(muln(loadn,loadn),muln(loadn,loadn)),subn(loadn,loadn))"},
                      LevelCase{"a div b * c mod a", "modn(muln(divn(loadn,loadn),loadn),loadn)"},
                      LevelCase{"a < b ** c * a + b", "ltn(loadn,addn(muln(starstarn(loadn,loadn),loadn),loadn))"}));

// Reading from a tighter level on takes only that level's operators and
// those above it; the first operand may be given.
TEST_F(ParserTest, ALevelTakesOnlyItsOwnAndTighterOperators) {
  ASSERT_TRUE(parse_program("var a, b, c: longint;\nbegin\nend."));
  open("a * b + c < a");
  tnodeptr p = parse_operator_level(opaddition, {}, nullptr);
  EXPECT_EQ(shape(p.get()), "addn(muln(loadn,loadn),loadn)");
  EXPECT_EQ(token, tok_lt);
  open("a ** b * c");
  p = parse_operator_level(oppower, {}, nullptr);
  EXPECT_EQ(shape(p.get()), "starstarn(loadn,loadn)");
  EXPECT_EQ(token, tok_star);
  // The given first operand stands for the whole operand of every level.
  open("a + b * c = a");
  tnodeptr first = parse_operator_level(oppower, {}, nullptr);
  EXPECT_EQ(token, tok_plus);
  p = parse_operator_level(opcompare, allow_equal, std::move(first));
  EXPECT_EQ(shape(p.get()), "equaln(addn(loadn,muln(loadn,loadn)),loadn)");
  EXPECT_EQ(token, tok_eof);
}

// A leading minus is a factor of its own, and a factor is type-checked as
// soon as it is read: the power under the minus goes through the operator
// search there.  `**` on integers has no built-in meaning, so the failed
// search reports at the `**` and leaves a nothing node under the minus.
// Had the minus bound tighter, the power would stand on top, unchecked.
TEST_F(ParserTest, LeadingMinusGoesAroundThePower) {
  ASSERT_TRUE(parse_program("var b: longint;\nbegin\nend."));
  for (const char* text : {"-b ** 2", "-2 ** 2"}) {
    captured_.clear();
    open(text);
    tnodeptr p = parse_operator_level(opcompare, allow_equal, nullptr);
    EXPECT_EQ(token, tok_eof) << text;
    EXPECT_EQ(shape(p.get()), "unaryminusn(nothingn)") << text;
    EXPECT_EQ(problems(), (std::vector<Shown>{{3082, "Operator is not overloaded", 1, 4}})) << text;
  }
}

// Without exf_allow_equal the relational level stops before `=`.
TEST_F(ParserTest, EqualEndsALevelWithoutAllowEqual) {
  ASSERT_TRUE(parse_program("var a, b: longint;\nbegin\nend."));
  open("a = b");
  tnodeptr p = parse_operator_level(opcompare, {}, nullptr);
  EXPECT_EQ(shape(p.get()), "loadn");
  EXPECT_EQ(token, tok_equal);
}

TEST_F(ParserTest, IsoUnaryMinusTakesTheProduct) {
  current_settings.modeswitches.include(m_isounaryminus);
  ASSERT_TRUE(parse_program("var a, b: longint;\nbegin\n  a := - a * b\nend."));
  EXPECT_EQ(statement(0), "assignn(loadn,unaryminusn(muln(loadn,loadn)))");
}

TEST_F(ParserTest, ShortCircuitOperatorsAndIsoMod) {
  current_settings.modeswitches.include(m_isomod);
  // The ISO remainder checks its divisor through this helper.
  add_system_routine("zrk_divbyzero");
  ASSERT_TRUE(parse_program("var a: longint; f: boolean;\nbegin\n  a := a mod 3;\n  f := f or f\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  // A mod read in ISO mode carries nf_isomod, which its type check turns
  // into the ISO remainder block (the divisor test of the constant 3
  // folded away): a temporary set by the sign of the dividend.
  EXPECT_EQ(statement(0),
            "assignn(loadn,blockn(nothingn,nothingn,tempcreaten,ifn(gten(loadn,ordconstn),assignn(temprefn,modn(loadn,ordconstn)),blockn(nothingn,assignn(temprefn,modn(unaryminusn(loadn),ordconstn)),ifn(unequaln(temprefn,ordconstn),assignn(temprefn,subn(ordconstn,temprefn))))),tempdeleten,temprefn))");
  auto* block = static_cast<tunarynode*>(main_->code.get());
  auto* second = static_cast<tbinarynode*>(
      static_cast<tunarynode*>(static_cast<tbinarynode*>(block->left.get())->right.get())->left.get());
  EXPECT_FALSE(second->right->flags.contains(nf_short_bool));
}

// With C operators on, `+=` is an assignment of the sum to a copy of the target.
TEST_F(ParserTest, OperatorAssignmentCopiesTheTarget) {
  ASSERT_TRUE(parse_program("{$coperators on}var a: array[1..2] of longint; i: longint;\nbegin\n  a[i] += 2\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "assignn(vecn(loadn,loadn),addn(vecn(loadn,loadn),ordconstn))");
}

// The name of a function means the call where a call is meant.
TEST_F(ParserTest, FunctionNameIsACallWithArguments) {
  ASSERT_TRUE(parse_program(
      "function f(n: longint): longint;\nbegin\n  f := 1;\n  if n > 0 then f := f(n - 1)\nend;\n"
      "var r: longint;\nbegin\n  r := f(3)\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "assignn(loadn,calln(callparan(ordconstn)))");
}

TEST_F(ParserTest, TypecastToAnOrdinalType) {
  ASSERT_TRUE(parse_program("var b: byte; c: char;\nbegin\n  b := byte(c)\nend."));
  auto* block = static_cast<tunarynode*>(main_->code.get());
  auto* assign = static_cast<tbinarynode*>(static_cast<tunarynode*>(block->left.get())->left.get());
  EXPECT_EQ(assign->right->nodetype, typeconvn);
  EXPECT_EQ(assign->right->resultdef, u8inttype);
}

TEST_F(ParserTest, EnumerationValueThroughItsType) {
  ASSERT_TRUE(parse_program("type e = (one, two); var v: e;\nbegin\n  v := e.two\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "assignn(loadn,ordconstn)");
}

// -vp writes the tree of each routine after parsing into tree.log.
TEST_F(ParserTest, TreeLogAfterParsing) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmpdir_);
  paraprintnodetree = true;
  printnode_reset();
  const bool ok = parse_program("procedure p;\nvar i: longint;\nbegin\n  for i := 1 to 3 do ;\nend;\nbegin\n  p\nend.");
  paraprintnodetree = false;
  printnodefile.close();
  std::ifstream in(tmpdir_ / "tree.log");
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  const std::string log = text.str();
  EXPECT_NE(log.find("after parsing\np;\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(forn, "), std::string::npos) << log;
  EXPECT_NE(log.find("symbol = i"), std::string::npos) << log;
  EXPECT_EQ(log.find("0x"), std::string::npos) << log;
}

}  // namespace
}  // namespace zrk::parsertest
