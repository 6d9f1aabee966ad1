// Conditional compilation and compile-time expressions.
#include <memory>

#include "scanfixture.h"

using namespace zrk;
using namespace zrk::scantest;

namespace {

// The tests run short Pascal sources through the scanner and check which tokens survive
// conditional compilation and which message numbers are reported. A branch shows as taken by the
// word left in it, since the surviving tokens are joined into one line of text. Expression tests
// wrap an expression in an IF with a yes and a no branch, and the Macintosh tests switch the mode
// first and read variables back from the module's macro table. Macros defined by one scan stay
// defined for later scans of the same test, and captured messages are cleared between cases so
// that each comparison sees only its own.
class PreprocTest : public ScannerTest {
 protected:
  // The patterns of the tokens of a source.
  std::string words(const std::string& src) {
    std::string r;
    for (const Tok& t : scan(src)) {
      // The space goes in only before a second or later token, so a source whose text is all
      // rejected gives an empty string.
      if (!r.empty()) r += ' ';
      // Constants keep their text in cstring and are put in quotes, so that the string 'A' cannot
      // be mistaken for the identifier A.
      r += t.token == tok_strconst || t.token == tok_charconst ? "'" + t.cstring + "'" : t.pattern;
    }
    return r;
  }
  // Gives the texts of all captured messages with this number in the order of their capture, so a
  // test can check how many there are as well as what they say.
  std::vector<std::string> texts_of(int32_t nr) const {
    std::vector<std::string> r;
    for (const Msg& m : captured)
      if (m.nr == nr) r.push_back(m.text);
    return r;
  }
};

// ---------------------------------------------------------------------------
// The conditional stack.

TEST_F(PreprocTest, IfdefIfndefElse) {
  EXPECT_EQ(words("{$DEFINE A}{$IFDEF A} yes {$ELSE} no {$ENDIF} end"), "YES END");
  EXPECT_EQ(words("{$IFDEF B} yes {$ELSE} no {$ENDIF}"), "NO");
  // A is still defined from the first source, so IFNDEF A rejects its text.
  EXPECT_EQ(words("{$IFNDEF B} yes {$ENDIF} {$IFNDEF A} no {$ENDIF}"), "YES");
  EXPECT_TRUE(problems().empty());
}

// In the outer ELSE the inner IFDEF is evaluated for real: A is defined, so F is kept and G
// dropped.
TEST_F(PreprocTest, NestingInsideRejectedText) {
  // The inner IFDEF is rejected without its name being read; its ELSE
  // stays rejected; its ENDIF closes it and skipping goes on.
  EXPECT_EQ(words("{$DEFINE A}{$IFDEF B} a {$IFDEF A} b {$ELSE} c {$ENDIF} d {$ELSE} e "
                  "{$IFDEF A} f {$ELSE} g {$ENDIF} {$ENDIF} h"),
            "E F H");
  EXPECT_TRUE(problems().empty());
}

// An ENDIF in a string, a line comment or a block comment does not count. The apostrophe in don't
// opens a string that runs to the end of its line and hides the ENDIF there too, so the
// conditional closes only on the fourth line. The DEFINE before it was skipped, hence C is
// undefined and only Z is left.
TEST_F(PreprocTest, SkippedTextKeepsStringsAndComments) {
  EXPECT_EQ(words("{$IFDEF B} x := '{$ENDIF}'; // {$ENDIF}\n"
                  " (* {$ENDIF} *) don't {$ENDIF} here\n"
                  " {$DEFINE C} {$FOO} {$I nosuchfile} {$R+}\n"
                  "{$ENDIF} z {$IFDEF C} c {$ENDIF}"),
            "Z");
  EXPECT_TRUE(problems().empty());
  // The R+ in the skipped text must leave no switch change waiting.
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
}

// With the dollar sign right after the opening, (*$ELSE*) is a directive. In (* {$ELSE} *) the
// space makes it an ordinary comment, and the ELSE inside has no effect.
TEST_F(PreprocTest, ParenStarDirectivesInSkippedText) {
  EXPECT_EQ(words("{$IFDEF B} a (*$ELSE*) b (*$ENDIF*) c"), "B C");
  EXPECT_EQ(words("(*$IFDEF B*) a (* {$ELSE} *) b {$ENDIF} c"), "C");
}

TEST_F(PreprocTest, SkippedTextCountsLines) {
  std::vector<Tok> t = scan("{$IFDEF B}\n'\n(* \n *)\n{$ENDIF} x");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].line, 5);
}

// Once a branch is taken, later ELSEIF expressions are not even parsed: neither the division by
// zero nor the unbalanced parentheses report anything. IFEND closes an IF just as ENDIF does.
TEST_F(PreprocTest, IfElseifChainEvaluatesOnlyWhatItNeeds) {
  EXPECT_EQ(words("{$IF FALSE} a {$ELSEIF TRUE} b {$ELSEIF 1 DIV 0 = 0} c {$ELSE} d {$ENDIF}"), "B");
  EXPECT_EQ(words("{$IF TRUE} a {$ELSEIF garbage(( } b {$ELSE} c {$ENDIF}"), "A");
  EXPECT_EQ(words("{$IF FALSE} a {$ELSEIF FALSE} b {$ELSE} d {$IFEND}"), "D");
  EXPECT_TRUE(problems().empty());
}

// Each source gives exactly one 2021. A second ELSE is reported but leaves the state alone, so C
// is still taken; an ELSEIF after IFOPT is reported and its text stays rejected; with no
// conditional open, the directive is reported and scanning goes on.
TEST_F(PreprocTest, MisplacedElseAndEndif) {
  struct Case {
    const char* src;
    const char* words;
  };
  const Case cases[] = {
      {"{$IFDEF A} a {$ELSE} b {$ELSE} c {$ENDIF} d", "B C D"},
      {"{$IFOPT R+} a {$ELSEIF TRUE} b {$ENDIF} c", "C"},
      {"{$ENDIF} c", "C"},
      {"{$ELSE} c", "C"},
      {"{$ELSEIF TRUE} c", "C"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.src);
    captured.clear();
    EXPECT_EQ(words(k.src), k.words);
    EXPECT_EQ(problems(), std::vector<int32_t>{2021});
  }
}

TEST_F(PreprocTest, ConditionalWithoutANameIsAnErrorAndRejected) {
  // Neither form takes the text when the name is missing.
  EXPECT_EQ(words("{$IFDEF} a {$ELSE} b {$ENDIF} c {$IFNDEF} d {$ELSE} e {$ENDIF} f"), "B C E F");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2019, 2019}));
}

TEST_F(PreprocTest, ConditionalMessagesSayAcceptedOrRejected) {
  // The ELSE message names the macro of the IFDEF it belongs to, and the IF message shows the
  // computed value, 1, instead of the expression.
  words("{$DEFINE A}{$IFDEF A}{$ELSE}{$ENDIF}{$IFNDEF A}{$ENDIF}{$IF 1=1}{$ENDIF}{$IFOPT R-}{$ENDIF}");
  EXPECT_EQ(texts_of(2034), std::vector<std::string>{"IFDEF A found, accepted"});
  EXPECT_EQ(texts_of(2038), std::vector<std::string>{"ELSE A found, rejected"});
  EXPECT_EQ(texts_of(2037), std::vector<std::string>{"IFNDEF A found, rejected"});
  EXPECT_EQ(texts_of(2036), std::vector<std::string>{"IF 1 found, accepted"});
  EXPECT_EQ(texts_of(2035), std::vector<std::string>{"IFOPT R found, accepted"});
  EXPECT_EQ(texts_of(2033).size(), 4u);
  EXPECT_EQ(texts_of(2039).size(), 2u);
  EXPECT_EQ(texts_of(2032).front(), "Handling switch \"$DEFINE\"");
}

TEST_F(PreprocTest, OpenConditionalAtTheEnd) {
  words("{$DEFINE A}\n{$IFDEF A} a");
  ASSERT_EQ(problems(), std::vector<int32_t>{2017});
  // The text gives the line where the conditional was opened, not the line where the source ended.
  EXPECT_EQ(find_msg(2017)->text, "$ENDIF expected for $IFDEF A defined in main.pas line 2");

  captured.clear();
  // Here the source ends while text is being skipped, so the scan cannot go on: the fatal 2000
  // follows the 2017.
  scan_fatal("{$IFDEF B} a");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2017, 2000}));
}

TEST_F(PreprocTest, OpenConditionalsAreReportedWhenACompiledModuleIsDone) {
  // X is undefined, so the ELSE text is accepted. Reading just one token leaves the conditional
  // open when the scanner is destroyed.
  open("{$IFDEF X}{$ELSE} a");
  current_scanner->readtoken(true);
  module->load_state = TModuleLoadState::Compiled;
  // Cleared right before the reset, so that what is found afterwards was reported by the scanner's
  // destruction.
  captured.clear();
  module->module_scanner.reset();
  EXPECT_EQ(problems(), std::vector<int32_t>{2017});

  open("{$IFDEF X}{$ELSE} a");
  current_scanner->readtoken(true);
  // With an error raised first, the open conditional is expected to go unreported.
  generateerror();
  captured.clear();
  module->module_scanner.reset();
  EXPECT_TRUE(problems().empty());
}

TEST_F(PreprocTest, IfoptTestsPendingSwitches) {
  // No token stands between the two directives, so R+ is still pending when IFOPT looks at it.
  EXPECT_EQ(words("{$R+}{$IFOPT R+} on {$ELSE} off {$ENDIF}"), "ON");
  EXPECT_EQ(words("{$R-}{$IFOPT R+} on {$ELSE} off {$ENDIF}"), "OFF");
  // An unsupported letter is off.
  EXPECT_EQ(words("{$IFOPT K-} k {$ENDIF} {$IFOPT K+} no {$ENDIF}"), "K");
  EXPECT_TRUE(problems().empty());
  EXPECT_EQ(words("{$IFOPT RR+} no {$ENDIF} x"), "X");
  EXPECT_EQ(problems(), std::vector<int32_t>{2009});
  captured.clear();
  EXPECT_EQ(words("{$IFOPT R} no {$ENDIF} x"), "X");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2052, 2019}));
  captured.clear();
  EXPECT_EQ(words("{$IFDEF} no {$ENDIF} x"), "X");
  EXPECT_EQ(problems(), std::vector<int32_t>{2019});
}

// ---------------------------------------------------------------------------
// Expressions.

struct ExprCase {
  // Pasted between "{$IF " and "}", so it must not contain a closing brace. It may be empty.
  const char* expr;
  // Tells which branch is taken. It can be true although problems are listed, as for "(1 = 1".
  bool value;
  // The exact message numbers in order; a number reported twice is listed twice.
  std::vector<int32_t> problems;
};

class ExpressionTest : public PreprocTest {
 protected:
  void check(const ExprCase& k) {
    SCOPED_TRACE(k.expr);
    captured.clear();
    EXPECT_EQ(words(std::string("{$IF ") + k.expr + "} yes {$ELSE} no {$ENDIF}"), k.value ? "YES" : "NO");
    EXPECT_EQ(problems(), k.problems);
  }
};

// $10 + %101 + &17 is hexadecimal, binary and octal: 16 + 5 + 15 = 36. Comparisons run from left
// to right, so 2 > 1 = TRUE is (2 > 1) = TRUE. 18446744073709551615 lies above the signed 64-bit
// range and must not turn negative.
TEST_F(ExpressionTest, ArithmeticAndComparisons) {
  // NOT works on bits for 2, giving -3, but 0 and 1 count as booleans, so NOT 1 is false. 300 lies
  // outside the set and is simply not a member, without an error. A word that is no macro stands
  // for its own text.
  const ExprCase cases[] = {
      {"1 + 2 * 3 = 7", true, {}},
      {"(1 + 2) * 3 = 9", true, {}},
      {"10 DIV 3 = 3", true, {}},
      {"10 MOD 3 = 1", true, {}},
      {"10 / 4 = 2.5", true, {}},
      {"1 SHL 4 = 16", true, {}},
      {"256 SHR 4 <> 16", false, {}},
      {"$10 + %101 + &17 = 36", true, {}},
      {"1.5 < 2", true, {}},
      {"2.5E1 >= 25", true, {}},
      {"5 XOR 3 = 6", true, {}},
      {"6 AND 3 = 2", true, {}},
      {"6 OR 1 = 7", true, {}},
      {"NOT 2 = 0 - 3", true, {}},
      {"NOT 1", false, {}},
      {"NOT 0", true, {}},
      {"2 > 1 = TRUE", true, {}},
      {"18446744073709551615 > 0", true, {}},
      {"'ABC' < 'ABD'", true, {}},
      {"'A' + 'B' = 'AB'", true, {}},
      {"'b' > 'abc'", true, {}},
      {"3 IN [1, 3, 5]", true, {}},
      {"300 IN [1]", false, {}},
      {"2 IN [1, 3]", false, {}},
      {"TRUE AND NOT FALSE", true, {}},
      {"TRUE XOR TRUE", false, {}},
      {"ORD(TRUE) = 1", true, {}},
      {"UNDEFINEDWORD = 'UNDEFINEDWORD'", true, {}},
  };
  for (const ExprCase& k : cases) check(k);
}

TEST_F(ExpressionTest, DefinedDeclaredAndShortCircuit) {
  words("{$DEFINE A}");
  const ExprCase cases[] = {
      {"DEFINED(A)", true, {}},
      {"DEFINED ( A )", true, {}},
      {"DEFINED(A) OR DEFINED(B)", true, {}},
      {"DEFINED(B) OR DEFINED(A)", true, {}},
      {"NOT DEFINED(X)", true, {}},
      {"NOT DEFINED(A) AND DEFINED(B)", false, {}},
      // The operand that cannot change the result is not computed.
      {"DEFINED(A) OR (1 DIV 0 = 0)", true, {}},
      {"DEFINED(B) AND (1 DIV 0 = 0)", false, {}},
      {"DECLARED(NOTHING)", false, {}},
      {"DECLARED(TLIST<,>)", false, {}},
      {"DECLARED(TLIST<>)", false, {}},
  };
  for (const ExprCase& k : cases) check(k);
}

TEST_F(ExpressionTest, DeclaredLooksForSymbols) {
  auto table = std::make_unique<tmacrosymtable>(false);
  // The number after the dollar sign is the count of type parameters, which is one more than the
  // commas: TLIST<,> looks up TLIST$2 and TLIST<> looks up TLIST$1. TLIST<,,> would need TLIST$3,
  // which is not inserted.
  for (const char* n : {"FOO", "TLIST$2", "TLIST$1"}) {
    auto m = std::make_unique<tmacro>(n);
    table->insert(m.release());
  }
  TSymtablestack stack;
  stack.push(table.get());
  // The global now points at a local object and has to be reset before the test returns. The
  // checks in between use EXPECT, which does not leave the function, so the reset is reached even
  // when one fails.
  symtablestack = &stack;
  check({"DECLARED(FOO)", true, {}});
  check({"DECLARED(TLIST<,>)", true, {}});
  check({"DECLARED(TLIST<>)", true, {}});
  check({"DECLARED(TLIST<,,>)", false, {}});
  // The list ends at the first other token: TLIST$1 is looked up, and the
  // closing parenthesis is missing.
  check({"DECLARED(TLIST<T>)", true, {2019, 2019}});
  symtablestack = nullptr;
}

TEST_F(ExpressionTest, MacroValuesAreSubstituted) {
  // Without this switch the := values of the macros below would not be substituted.
  current_settings.module_switches.include(ms_support_macro);
  words("{$DEFINE V:=5}{$DEFINE W:=V}{$DEFINE T:=true}{$DEFINE N}");
  const ExprCase cases[] = {
      {"V > 4", true, {}},
      {"W = 5", true, {}},
      // The value of a plain macro is looked up again: TRUE is no macro, so
      // the text stays a string.
      {"T", false, {2072}},
      {"N > 4", false, {2065, 4001, 2072}},
  };
  for (const ExprCase& k : cases) check(k);
}

TEST_F(ExpressionTest, MalformedExpressions) {
  // Many cases show a chain of three: the operation's own error, then 4001 because the failed
  // operand does not fit the other side of the comparison, then 2072 because the result is not
  // boolean. A missing closing parenthesis is only reported; the value computed so far stands.
  const ExprCase cases[] = {
      {"5", false, {2072}},
      {"", false, {2019, 2072}},
      {"(1 = 1", true, {2018}},
      {"1 = ", false, {2019, 4001, 2072}},
      {"'A' = 1", false, {4001, 2072}},
      {"'A' * 'B' = 'AB'", false, {3203, 4001, 2072}},
      {"1.5 DIV 2 = 0", false, {3203, 4001, 2072}},
      {"10 DIV 0 = 0", false, {3138, 4001, 2072}},
      {"$FFFFFFFFFFFFFFFF + 1 = 0", false, {3213, 4001, 2072}},
      {"0 OR 2", false, {2072, 2072}},
      {"2 OR TRUE", false, {2072}},
      {"3 IN 5", false, {2072, 2072}},
      {"'x' IN [1]", false, {2072, 2072}},
      {"DEFINED A", false, {2019}},
      {"SIZEOF(NOSUCH) = 4", false, {5000, 4001, 2072}},
  };
  for (const ExprCase& k : cases) check(k);
  ASSERT_NE(find_msg(2072), nullptr);
}

TEST_F(ExpressionTest, MalformedBuiltinFunctions) {
  // ORD of a string reports 2072 and gives 0, so the comparison with 0 holds. ORD(1 without its
  // parenthesis still gives 1, which counts as true. UNDEFINED and OPTION are functions of the
  // Macintosh dialect only; here they are plain words, whose text is not boolean.
  const ExprCase cases[] = {
      {"DEFINED()", false, {2019, 2072}},
      {"DEFINED(A", false, {2019}},
      {"SIZEOF X", false, {2018, 2072}},
      {"SIZEOF(1)", false, {2019, 2018, 2072}},
      {"SIZEOF(NOSUCH", false, {5000, 2018, 2072}},
      {"HIGH(NOSUCH) = 1", false, {5000, 4001, 2072}},
      {"DECLARED X", false, {2019, 2072}},
      {"DECLARED(1)", false, {2019, 2072}},
      {"DECLARED(X", false, {2019}},
      {"ORD 1", false, {2018, 2072}},
      {"ORD('A') = 0", true, {2072}},
      {"ORD(1", true, {2019}},
      {"NOT 'A'", false, {2072, 2072}},
      {"[1, 2", false, {2018, 2072}},
      {")", false, {2019, 2072}},
      {"UNDEFINED X", false, {2072}},
      {"OPTION(R)", false, {2072}},
  };
  for (const ExprCase& k : cases) check(k);
}

// Nesting deeper than the stack allows ends with the stack-overflow error
// instead of a crash; deep nesting that fits is computed.
TEST_F(ExpressionTest, NestingDeeperThanTheStackRaisesStackOverflow) {
  // Has to come before the deep expressions, since the guard is what turns running out of stack
  // into an exception.
  init_stack_guard();
  std::string nots;
  for (int i = 0; i < 500000; ++i) nots += "NOT ";
  EXPECT_THROW(scan("{$IF " + nots + "1} {$ENDIF}"), EStackOverflow);
  const std::string parens = std::string(200000, '(') + "1" + std::string(200000, ')');
  EXPECT_THROW(scan("{$IF " + parens + " = 1} {$ENDIF}"), EStackOverflow);
  captured.clear();
  check({(std::string(1000, '(') + "1" + std::string(1000, ')') + " = 1").c_str(), true, {}});
  // "NOT " is four characters long, so this takes 1000 of them; an even number of negations leaves
  // 1 true.
  check({(nots.substr(0, 4 * 1000) + "1").c_str(), true, {}});
}

TEST_F(ExpressionTest, ErrorTexts) {
  check({"5", false, {2072}});
  // Read after the check, which clears the captured messages when it starts and not when it ends.
  EXPECT_EQ(find_msg(2072)->text, "Compile time expression: Wanted Boolean but got Int64 at IF or ELSEIF");
  check({"'A' = 1", false, {4001, 2072}});
  EXPECT_EQ(find_msg(4001)->text, "Incompatible types: got \"AnsiString(0)\" expected \"Int64\"");
}

TEST_F(ExpressionTest, ExpressionInParenStarComment) {
  // The star in 2*3 and the parenthesis in (1 = 2) must not end the directive; only the two
  // together do.
  EXPECT_EQ(words("(*$IF 2*3 = 6*) yes (*$ENDIF*) (*$IF (1 = 2)*) no (*$ENDIF*) end"), "YES END");
  // The star meant as an operand closes the comment together with the parenthesis, so the
  // expression is incomplete and its text rejected.
  EXPECT_EQ(words("(*$IF (1 = *) no (*$ENDIF*) z"), "Z");
}

TEST_F(ExpressionTest, NumberedIntegerArguments) {
  // The handler is a lambda without captures, which can reach these variables only because they
  // are static.
  static int64_t value;
  static bool ok;
  adddirective("ZINT", dirmode_all, [] { ok = current_scanner->readpreprocint(value, "ZINT"); });
  scan("{$ZINT 2 * 21}");
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, 42);
  scan("{$ZINT $7FFFFFFFFFFFFFFF}");
  EXPECT_EQ(value, INT64_MAX);
  captured.clear();
  scan("{$ZINT 'x'}");
  EXPECT_FALSE(ok);
  ASSERT_EQ(problems(), std::vector<int32_t>{2072});
  EXPECT_EQ(find_msg(2072)->text, "Compile time expression: Wanted Integer but got AnsiString(0) at ZINT");
}

// ---------------------------------------------------------------------------
// The Macintosh dialect.

class MacPasTest : public PreprocTest {
 protected:
  // The mode is set after the base set-up, so that nothing assigned there can replace it.
  void SetUp() override {
    PreprocTest::SetUp();
    current_settings.modeswitches = macmodeswitches;
  }
  std::string value(const std::string& name) {
    auto* m = static_cast<tmacro*>(module->local_macros->find(name));
    return m != nullptr && m->buftext ? *m->buftext : "<none>";
  }
};

TEST_F(MacPasTest, SetcGivesCompileTimeVariables) {
  // 1 counts as boolean and is stored as TRUE, while 2 stays a number. In Z = 1 = 2 the first
  // equals sign assigns and the second compares, giving FALSE.
  words("{$SETC X := 1}{$SETC Y := 2}{$SETC Z = 1 = 2}");
  EXPECT_EQ(value("X"), "TRUE");
  EXPECT_EQ(value("Y"), "2");
  EXPECT_EQ(value("Z"), "FALSE");
  EXPECT_TRUE(problems().empty());
  EXPECT_EQ(words("{$IFC Y > 1} y {$ELSEC} n {$ENDC} {$IFC X} x {$ENDC}"), "Y X");
  words("{$SETC A := 'A'}{$SETC B 1}");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2072, 2018}));
  captured.clear();
  words("{$SETC := 1}");
  EXPECT_EQ(problems(), std::vector<int32_t>{2106});
}

TEST_F(MacPasTest, SetcReadsTheOldValue) {
  // X is stored as TRUE, yet counts as 1 in arithmetic: 1 + 1 = 2, then 2 * 10 = 20.
  words("{$SETC X := 1}{$SETC X := X + 1}{$SETC X := X * 10}");
  EXPECT_EQ(value("X"), "20");
  EXPECT_TRUE(problems().empty());
  // The old value of a variable of another table is read; the new value is
  // the module's own.
  auto outer = std::make_unique<tmacrosymtable>(false);
  auto m = std::make_unique<tmacro>("Y");
  m->defined = true;
  m->is_compiler_var = true;
  m->buftext = "5";
  // The table takes the macro over in the next line, so this pointer is kept to check that the
  // outer value stays 5.
  tmacro* y = m.get();
  outer->insert(m.release());
  macrosymtablestack->push(outer.get());
  words("{$SETC Y := Y + 1}");
  EXPECT_EQ(value("Y"), "6");
  EXPECT_EQ(*y->buftext, "5");
  // Popped while the table still exists, because the stack holds only a plain pointer to it.
  macrosymtablestack->pop(outer.get());
  // A variable without a value has none to read; an error leaves none.
  words("{$DEFINE Z}{$SETC Z := Z + 1}");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2065, 4001, 2072, 2018}));
  EXPECT_EQ(value("Z"), "<none>");
}

TEST_F(MacPasTest, MacFunctionsAndUndefinedNames) {
  words("{$SETC D := 1}");
  // The OPTION(R) case that expects N stands before the one that switches R on.
  const std::pair<const char*, const char*> cases[] = {
      {"{$IFC UNDEFINED Q} y {$ENDC}", "Y"},
      {"{$IFC UNDEFINED D} y {$ENDC}", ""},
      {"{$IFC DEFINED D} y {$ENDC}", "Y"},
      {"{$IFC OPTION(R)} y {$ELSEC} n {$ENDC}", "N"},
      {"{$R+} x {$IFC OPTION(R)} y {$ENDC}", "X Y"},
  };
  for (auto [src, want] : cases) {
    SCOPED_TRACE(src);
    captured.clear();
    EXPECT_EQ(words(src), want);
    EXPECT_TRUE(problems().empty());
  }
  // An unknown name still stands for its own text, so the comparison holds, but in this mode it is
  // also reported.
  EXPECT_EQ(words("{$IFC NOSUCH = 'NOSUCH'} y {$ENDC}"), "Y");
  EXPECT_EQ(problems(), std::vector<int32_t>{2068});
}

TEST_F(MacPasTest, MalformedMacFunctions) {
  // Only the unclosed OPTION(R gives a single message: its value is still computed, and R being
  // off rejects the text without a type error.
  const std::pair<const char*, std::vector<int32_t>> cases[] = {
      {"{$IFC OPTION R} y {$ENDC}", {2019, 2072}},
      {"{$IFC OPTION(RR)} y {$ENDC}", {2019, 2072}},
      {"{$IFC OPTION(R} y {$ENDC}", {2019}},
      {"{$IFC UNDEFINED 1} y {$ENDC}", {2019, 2072}},
      {"{$IFC DEFINED 1} y {$ENDC}", {2019, 2072}},
  };
  for (const auto& [src, want] : cases) {
    SCOPED_TRACE(src);
    captured.clear();
    EXPECT_EQ(words(src), "");
    EXPECT_EQ(problems(), want);
  }
}

TEST_F(MacPasTest, DefinecTakesTheValueWithoutAssignment) {
  current_settings.module_switches.include(ms_support_macro);
  words("{$DEFINEC X 1}{$UNDEFC Y}");
  EXPECT_EQ(value("X"), "1");
  // UNDEFC on a name never defined still leaves an entry in the module's table, marked as not
  // defined.
  auto* y = static_cast<tmacro*>(module->local_macros->find("Y"));
  ASSERT_NE(y, nullptr);
  EXPECT_FALSE(y->defined);
}

}  // namespace
