/*
 * Feeds small programs to the parser and checks what comes out: the node tree of a statement, the
 * list of messages, or the state left on a symbol. Two tables of cases drive the parameterized
 * suites, one for accepted statements and their tree shapes, one for wrong programs and their
 * messages; the single tests cover labels, loop counters, exit values and reads of unset
 * variables. Each test parses first and then asks the fixture, because problems(), statement(),
 * sym() and captured_ describe the program just parsed. Statement indexes count from 0 in the main
 * block.
 */
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

// Statements of a program body: the kind of tree each one becomes.
struct StatementCase {
  // Goes before the main block's begin. It may be empty when the statement needs no declarations,
  // as in the "begin end" row.
  const char* decls;
  const char* body;
  // Node kinds only, with the children in parentheses; names and values are not part of it, so "a
  // := 1" and "c := 'x'" both read assignn(loadn,ordconstn). A missing child before a present one
  // shows as nil, as for the empty then branch of "if f then else a := 1".
  const char* shape;
};

class StatementShapes : public ParserTest, public ::testing::WithParamInterface<StatementCase> {};

TEST_P(StatementShapes, BuildsTheTree) {
  const StatementCase& c = GetParam();
  // The pieces become one source text: "var a: longint;" and "a := -a" give the declaration line,
  // then begin, the indented statement and "end.". A failed parse stops the test here, before the
  // tree is read.
  ASSERT_TRUE(parse_program(std::string(c.decls) + "\nbegin\n  " + c.body + "\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), c.shape) << c.body;
}

// The shapes pin down precedence and grouping. "b + c * a" puts muln under addn, "b - c - a" nests
// to the left, and "b div a mod b shl 2" groups as ((b div a) mod b) shl 2. While and repeat share
// whilerepeatn, but repeat wraps its statements in a blockn even when there is one. An index list
// such as m[1, 0] becomes one vecn per dimension, and sizeof, enumeration values and named
// constants are already ordconstn. The for loop is still a forn and the short-string assignment a
// plain assignn here, before any lowering.
INSTANTIATE_TEST_SUITE_P(
    Statements, StatementShapes,
    ::testing::Values(
        StatementCase{"var a, b, c: longint;", "a := b + c * a", "assignn(loadn,addn(loadn,muln(loadn,loadn)))"},
        StatementCase{"var a, b, c: longint;", "a := (b + c) * a", "assignn(loadn,muln(addn(loadn,loadn),loadn))"},
        StatementCase{"var a, b, c: longint;", "a := b - c - a", "assignn(loadn,subn(subn(loadn,loadn),loadn))"},
        StatementCase{"var a, b: longint; f: boolean;", "f := (a < b) and not f",
                      "assignn(loadn,andn(ltn(loadn,loadn),notn(loadn)))"},
        StatementCase{"var a, b: longint;", "a := b div a mod b shl 2",
                      "assignn(loadn,shln(modn(divn(loadn,loadn),loadn),ordconstn))"},
        StatementCase{"var a, b: longint; f: boolean;", "f := a = b", "assignn(loadn,equaln(loadn,loadn))"},
        StatementCase{"var a: longint;", "a := -a", "assignn(loadn,unaryminusn(loadn))"},
        StatementCase{"var a: longint; f: boolean;", "if f then a := 1 else a := 2",
                      "ifn(loadn,assignn(loadn,ordconstn),assignn(loadn,ordconstn))"},
        StatementCase{"var a: longint; f: boolean;", "if f then else a := 1", "ifn(loadn,nil,assignn(loadn,ordconstn))"},
        StatementCase{"var f: boolean;", "while f do f := false", "whilerepeatn(loadn,assignn(loadn,ordconstn))"},
        StatementCase{"var f: boolean;", "repeat f := true; until f", "whilerepeatn(loadn,blockn(assignn(loadn,ordconstn)))"},
        StatementCase{"var i: longint;", "for i := 1 to 10 do ;", "forn(loadn,ordconstn,ordconstn,nothingn)"},
        StatementCase{"", "begin end", "blockn"},
        StatementCase{"var p: ^longint; a: longint;", "a := p^", "assignn(loadn,derefn(loadn))"},
        StatementCase{"var p: ^longint; a: longint;", "p := @a", "assignn(loadn,addrn(loadn))"},
        StatementCase{"var p: ^longint;", "p := nil", "assignn(loadn,niln)"},
        StatementCase{"var a: array[1..3] of byte; i: longint;", "a[i] := 0", "assignn(vecn(loadn,loadn),ordconstn)"},
        StatementCase{"var m: array[1..3, 0..1] of byte;", "m[1, 0] := 2",
                      "assignn(vecn(vecn(loadn,ordconstn),ordconstn),ordconstn)"},
        StatementCase{"type r = record x, y: longint; end; var v: r;", "v.y := 1",
                      "assignn(subscriptn(loadn),ordconstn)"},
        StatementCase{"type pr = ^r; r = record n: pr; k: byte; end; var p: pr;", "p^.n^.k := 1",
                      "assignn(subscriptn(derefn(subscriptn(derefn(loadn)))),ordconstn)"},
        StatementCase{"var s: string[10];", "s := 'abc'", "assignn(loadn,stringconstn)"},
        StatementCase{"var c: char;", "c := 'x'", "assignn(loadn,ordconstn)"},
        StatementCase{"type e = (red, green, blue); var v: e;", "v := green", "assignn(loadn,ordconstn)"},
        StatementCase{"const n = 7; var a: longint;", "a := n", "assignn(loadn,ordconstn)"},
        StatementCase{"var a: longint;", "a := sizeof(longint)", "assignn(loadn,ordconstn)"},
        StatementCase{"type r = record x: byte; y: longint; end; var a: longint;", "a := sizeof(r)",
                      "assignn(loadn,ordconstn)"}));

// The case statement keeps its labels and blocks in the case node.
TEST_F(ParserTest, CaseStatementCollectsLabelsAndBlocks) {
  ASSERT_TRUE(parse_program(
      "var a: longint; c: char;\nbegin\n  case a of\n    1, 3: c := 'a';\n    5..9: c := 'b';\n"
      "  else c := 'c'\n  end\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* block = static_cast<tunarynode*>(main_->code.get());
  // The block's left is its first statement node, whose own left is the statement itself. The
  // casts are unchecked, so the node kind is asserted before the labels and blocks are looked at.
  auto* node = static_cast<tcasenode*>(static_cast<tunarynode*>(block->left.get())->left.get());
  ASSERT_EQ(node->nodetype, casen);
  // The else part is held apart in elseblock, so only the two labelled branches count.
  EXPECT_EQ(node->blocks.size(), 2u);
  // A range is one label: 1 and 3 give two, 5..9 gives the third.
  EXPECT_EQ(node->getlabelcnt(), 3u);
  EXPECT_NE(node->elseblock, nullptr);
}

// Wrong programs: each message with its number, text and position.
struct WrongProgram {
  // Used as the test's name by the generator at the end of the table, so it must be unique and
  // made of letters, digits or underscores, as googletest demands.
  const char* name;
  // A whole program, unlike the pieces of a StatementCase. Its line breaks and indentation matter,
  // since the expected positions are counted in it.
  const char* source;
  // In the order reported, each with number, text, line and column. One mistake may need two
  // entries: a duplicate identifier gives 5002 and then 5003, which names the first declaration.
  std::vector<Shown> expected;
};

class WrongPrograms : public ParserTest, public ::testing::WithParamInterface<WrongProgram> {};

TEST_P(WrongPrograms, ReportTheMessage) {
  const WrongProgram& c = GetParam();
  // The result is not checked, because the messages are what counts. The whole list is compared,
  // so an additional follow-up message fails the case too.
  parse_program(c.source);
  EXPECT_EQ(problems(), c.expected) << c.source;
}

// Columns count from 1, and many messages stand at the token reached when the mistake is noticed,
// not at its start. In "  case a of 5..-3:" the range starts in column 13 but 3038 is expected at
// the colon in column 18; in "  i^ := 1" the position is that of ":=", column 6. The unfinished
// program ends on an empty second line, which gives column 0. Changing the spacing of a source
// therefore means recounting its positions.
INSTANTIATE_TEST_SUITE_P(
    Messages, WrongPrograms,
    ::testing::Values(
        WrongProgram{"UnknownIdentifier", "begin\n  y := 1\nend.", {{5000, "Identifier not found \"y\"", 2, 3}}},
        WrongProgram{"UnknownType", "var v: tfoo;\nbegin\nend.", {{5000, "Identifier not found \"tfoo\"", 1, 8}}},
        WrongProgram{"DuplicateVariable",
                     "var a: byte;\n    a: char;\nbegin\nend.",
                     {{5002, "Duplicate identifier \"a\"", 2, 5},
                      {5003, "Identifier already defined in unit PROG: prog.pas at line 1", 2, 5}}},
        WrongProgram{"DuplicateConstant",
                     "const k = 1;\nvar k: byte;\nbegin\nend.",
                     {{5002, "Duplicate identifier \"k\"", 2, 5},
                      {5003, "Identifier already defined in unit PROG: prog.pas at line 1", 2, 5}}},
        WrongProgram{"MissingSemicolon",
                     "var a: byte;\nbegin\n  a := 1\n  a := 2\nend.",
                     {{2003, "Syntax error, \";\" expected but \"identifier A\" found", 4, 3}}},
        WrongProgram{"MissingThen",
                     "var f: boolean;\nbegin\n  if f f := true\nend.",
                     {{2003, "Syntax error, \"THEN\" expected but \"identifier F\" found", 3, 8}}},
        WrongProgram{"MissingEnd", "begin\n", {{2000, "Unexpected end of file", 2, 0}}},
        WrongProgram{"IllegalQualifierDeref",
                     "var i: byte;\nbegin\n  i^ := 1\nend.",
                     {{3205, "Illegal qualifier", 3, 6}}},
        WrongProgram{"IllegalQualifierIndex",
                     "var i: byte;\nbegin\n  i[1] := 1\nend.",
                     {{3205, "Illegal qualifier", 3, 5}}},
        WrongProgram{"NoMember",
                     "type r = record x: byte; end;\nvar v: r;\nbegin\n  v.z := 1\nend.",
                     {{5038, "Identifier idents no member \"z\"", 4, 5}}},
        WrongProgram{"BreakOutsideLoop", "begin\n  break\nend.", {{6044, "BREAK not allowed", 2, 3}}},
        WrongProgram{"ContinueOutsideLoop", "begin\n  continue\nend.", {{6045, "CONTINUE not allowed", 2, 3}}},
        WrongProgram{"InvertedCaseRange",
                     "var a: longint;\nbegin\n  case a of 5..-3: ; end\nend.",
                     {{3038, "Upper bound of case range is less than lower bound", 3, 18}}},
        WrongProgram{"CaseLabelOfAnotherType",
                     "var a: longint;\nbegin\n  case a of 'x': ; end\nend.",
                     {{3055, "Constant and CASE types do not match", 3, 16}}},
        WrongProgram{"CaseOfNonOrdinal",
                     "type r = record x: byte; end;\nvar v: r;\nbegin\n  case v of 1: ; end\nend.",
                     {{4088, "Ordinal or string expression expected", 4, 10}}},
        WrongProgram{"StatementWithoutEffect",
                     "var a: longint;\nbegin\n  a + 1\nend.",
                     {{3203, "Illegal expression", 4, 1}}},
        WrongProgram{"ExitValueInProcedure",
                     "procedure p;\nbegin\n  exit(1)\nend;\nbegin\nend.",
                     {{3080, "Procedures cannot return a value", 3, 8}}},
        WrongProgram{"StringLengthZero", "var s: string[0];\nbegin\nend.", {{3041, "String length must be a value from 1 to 255", 1, 16}}},
        WrongProgram{"StringTypeInParameterList",
                     "procedure p(s: string[5]);\nbegin\nend;\nbegin\nend.",
                     {{3252, "Parameters or result types cannot contain local type definitions. Use a separate type "
                             "definition in a type block.", 1, 22}}},
        WrongProgram{"SubrangeHighBelowLow", "type t = 5..2;\nbegin\nend.", {{3206, "High range limit < low range limit", 1, 14}}},
        WrongProgram{"SubrangeNegativeHighBelowLow", "type t = 5..-3;\nbegin\nend.", {{3206, "High range limit < low range limit", 1, 15}}},
        WrongProgram{"ForwardNotResolved",
                     "type p = ^missing;\nbegin\nend.",
                     {{5009, "Forward type not resolved \"Missing\"", 1, 11}}},
        WrongProgram{"IllegalCounter",
                     "type r = record x: longint; end;\nvar v: r;\nbegin\n  for v.x := 1 to 2 do ;\nend.",
                     {{4058, "Illegal counter variable", 4, 8}}}),
    [](const ::testing::TestParamInfo<WrongProgram>& i) { return std::string(i.param.name); });

// A break inside a loop is accepted, also inside a nested statement.
TEST_F(ParserTest, BreakAndContinueInsideLoops) {
  // Covers all three loop forms, with continue two levels down, inside an if inside a begin block.
  // The BreakOutsideLoop and ContinueOutsideLoop cases are the counterpart.
  EXPECT_TRUE(parse_program(
      "var i: longint;\nbegin\n  for i := 1 to 3 do begin if i = 2 then continue; break end;\n"
      "  while true do break;\n  repeat break until false\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
}

// A counter carries the loop-counter mark only while its body is read.
TEST_F(ParserTest, LoopCounterMarkIsRemovedAfterTheBody) {
  ASSERT_TRUE(parse_program("var i: longint;\nbegin\n  for i := 1 to 2 do ;\nend."));
  // The lookup takes the upper-cased name, under which the symbol table keeps i.
  EXPECT_FALSE(sym<tabstractvarsym>("I")->varoptions.contains(vo_is_loop_counter));
}

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

TEST_F(ParserTest, LabelsAndGoto) {
  // One label is a name and the other a number, and "goto done" jumps to a label that is placed
  // further down, so a jump may come before its target.
  ASSERT_TRUE(parse_program("{$goto on}label done, 10;\nbegin\n  goto done;\n  10: ;\n  done: goto 10\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "goton");
  EXPECT_EQ(statement(1), "labeln(nothingn)");
  // A labelled statement hangs below its label node: the empty statement after "10:" gives
  // nothingn, the jump after "done:" gives goton.
  EXPECT_EQ(statement(2), "labeln(goton)");
  EXPECT_TRUE(sym<tlabelsym>("DONE")->defined);
  EXPECT_TRUE(sym<tlabelsym>("DONE")->used);
}

TEST_F(ParserTest, LabelErrors) {
  parse_program("{$goto on}label l;\nvar v: byte;\nbegin\n  l: ;\n  l: ;\n  goto v\nend.");
  // In source order: 5020 for placing l a second time, 5019 for a goto whose target is a variable.
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{5020, 5019}));
}

TEST_F(ParserTest, GotoNeedsTheSwitch) {
  parse_program("label l;\nbegin\n  l: goto l\nend.");
  // The same number comes twice for a single label, so both entries belong to the expected list.
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{5017, 5017}));
}

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

// A counter must be a variable of the routine itself (or a global one).
TEST_F(ParserTest, CounterOfTheEnclosingRoutine) {
  // The name i is visible in inner, but it is a local of outer, neither inner's own nor global.
  // The message stands at the counter itself, column 9 of "    for i := 1".
  parse_program(
      "procedure outer;\nvar i: longint;\n  procedure inner;\n  begin\n    for i := 1 to 2 do ;\n  end;\n"
      "begin\n  inner\nend;\nbegin\nend.");
  EXPECT_EQ(problems(), (std::vector<Shown>{{4058, "Illegal counter variable", 5, 9}}));
}

// A var parameter is refused although it belongs to the routine; the value parameter n in the next
// test is accepted.
TEST_F(ParserTest, CounterPassedByReference) {
  parse_program("procedure p(var i: longint);\nbegin\n  for i := 1 to 2 do ;\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{4058});
}

TEST_F(ParserTest, GlobalAndLocalCountersAreAccepted) {
  // Takes a local, a value parameter that was a bound just before, and a global used both inside p
  // and in the main block. The loop from 0 to 255 spans the whole range of the byte g and must
  // give no message.
  EXPECT_TRUE(parse_program(
      "var g: byte;\nprocedure p(n: longint);\nvar i: longint;\nbegin\n  for i := n downto 1 do ;\n  for n := 1 to 2 do ;\n"
      "  for g := 0 to 255 do ;\nend;\nbegin\n  for g := 1 to 3 do ;\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
}

TEST_F(ParserTest, ExitWithValueInAFunction) {
  // The counterpart of the ExitValueInProcedure case, where the same form gives 3080.
  EXPECT_TRUE(parse_program("function f: byte;\nbegin\n  exit(3)\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
}

// A for loop's bounds and a case selector are reads that need a value; the
// counter is set before the body reads it.
TEST_F(ParserTest, ReadsOfBoundsSelectorsAndCountersNeedValues) {
  // Neither n nor x is assigned anywhere, so each is reported where it is read, while the read of
  // i in "y := i" is not, as the loop has set it.
  ASSERT_TRUE(parse_program(
      "var i, n, x, y: longint;\nbegin\n  for i := 1 to n do y := i;\n  case x of\n    1: y := 2\n  end\nend."));
  std::vector<std::pair<int32_t, std::string>> uses;
  // Reads captured_ directly, since problems() stays empty for the statement cases above even
  // though they read unset variables. Both numbers are gathered so that a report under either one,
  // for i as well, would break the comparison.
  for (const auto& m : captured_)
    if (m.nr == 5036 || m.nr == 5037) uses.push_back({m.nr, strip_position(m.text)});
  EXPECT_EQ(uses, (std::vector<std::pair<int32_t, std::string>>{{5037, "Variable \"n\" does not seem to be initialized"},
                                                                {5037, "Variable \"x\" does not seem to be initialized"}}));
}

}  // namespace
}  // namespace zrk::parsertest
