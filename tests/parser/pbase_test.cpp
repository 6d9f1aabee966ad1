#include "parser/pexpr.h"
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

// An identifier that spells a keyword of another mode is that keyword
// where the keyword is expected.
TEST_F(ParserTest, ConsumeAcceptsAnInactiveKeywordSpelledAsIdentifier) {
  open("class x");
  ASSERT_EQ(token, tok_id);
  EXPECT_TRUE(try_to_consume(tok_kw_class));
  EXPECT_EQ(pattern, "X");
  EXPECT_FALSE(try_to_consume(tok_semicolon));
  EXPECT_EQ(pattern, "X");
}

TEST_F(ParserTest, ConsumeMismatchIsFatal) {
  open("begin");
  EXPECT_THROW(consume(tok_colon), ECompilerAbort);
  EXPECT_EQ(problems(), (std::vector<Shown>{{2003, "Syntax error, \":\" expected but \"BEGIN\" found", 1, 1}}));
}

TEST_F(ParserTest, HintDirectivesWithDeprecationMessage) {
  open("platform deprecated 'use q' ;");
  tsymoptions opts;
  std::optional<std::string> msg;
  EXPECT_TRUE(try_consume_hintdirective(opts, msg));
  EXPECT_TRUE(opts.contains(sp_hint_platform));
  EXPECT_TRUE(opts.contains(sp_hint_deprecated));
  EXPECT_TRUE(opts.contains(sp_has_deprecated_msg));
  EXPECT_EQ(msg, std::optional<std::string>("use q"));
  EXPECT_EQ(token, tok_semicolon);
}

TEST_F(ParserTest, RepeatedHintDirectiveIsReported) {
  open("deprecated 'a' deprecated 'b';");
  tsymoptions opts;
  std::optional<std::string> msg;
  EXPECT_TRUE(try_consume_hintdirective(opts, msg));
  EXPECT_EQ(msg, std::optional<std::string>("a"));
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{3333});
  EXPECT_EQ(token, tok_semicolon);
}

TEST_F(ParserTest, DeprecatedSymbolWarnsAtItsUse) {
  parse_program("const old = 1 deprecated;\nvar v: byte;\nbegin\n  v := old\nend.");
  ASSERT_EQ(problems().size(), 1u);
  EXPECT_EQ(problems()[0].line, 4);
}

// Each hint directive of a constant is reported where the constant is used
// in an expression (library is a keyword in a program, no directive).
class HintDirectiveAtUse : public ParserTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HintDirectiveAtUse, Warns) {
  parse_program(std::string("const old = 1 ") + GetParam() + ";\nvar v: byte;\nbegin\n  v := old\nend.");
  ASSERT_EQ(problems().size(), 1u);
  EXPECT_EQ(problems()[0].line, 4);
}

INSTANTIATE_TEST_SUITE_P(Directives, HintDirectiveAtUse,
                         ::testing::Values("deprecated", "experimental", "platform", "unimplemented"));

// An unknown identifier that is a keyword of the class modes asks for them.
TEST_F(ParserTest, ClassKeywordOutsideClassModes) {
  parse_program("begin\n  class := 1\nend.");
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{5000, 3162}));
}

// Write and Str arguments: a value with up to two format arguments, each
// marked as formatted; the chain holds the last argument first.
TEST_F(ParserTest, FormatArguments) {
  ASSERT_TRUE(parse_program("var a, b: longint;\nbegin\nend."));
  open("a:5:2, b)");
  tnodeptr chain = parse_paras(true, false, tok_rparen);
  EXPECT_EQ(token, tok_rparen);
  std::vector<bool> formatted;
  for (auto* p = static_cast<tcallparanode*>(chain.get()); p; p = p->nextpara())
    formatted.push_back(p->paraflags.contains(pf_formatted));
  EXPECT_EQ(formatted, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(shape(chain.get()), "callparan(loadn),callparan(ordconstn),callparan(ordconstn),callparan(loadn)");
}

// A unit's name qualifies its symbols.
TEST_F(ParserTest, UnitQualifiedNames) {
  auto* us = cunitsym.create("System", module_);
  module_->implementation_table->insert(us);
  // The unit's symbols are those of its interface.
  ASSERT_TRUE(parse_program("var x: system.longint;\nbegin\n  x := system.sizeof(x)\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(sym<tabstractvarsym>("X")->vardef, s32inttype);
  EXPECT_EQ(statement(0), "assignn(loadn,ordconstn)");
}

TEST_F(ParserTest, UnitQualifiedUnknownName) {
  module_->implementation_table->insert(cunitsym.create("System", module_));
  parse_program("var x: byte;\nbegin\n  x := system.nothing\nend.");
  EXPECT_EQ(problems(), (std::vector<Shown>{{5000, "Identifier not found \"nothing\"", 3, 15}}));
}

}  // namespace
}  // namespace zrk::parsertest
