// The directive table of routine heads (where each directive may stand,
// what it conflicts with) and the matching of a routine head with the
// earlier declarations of its name, mode by mode.
#include "parserfixture.h"
#include "scanner/switches.h"

namespace zrk::parsertest {
namespace {

// Gives the i-th overload entered under a routine name, counted from 0 in the order of
// procdeflist. The result is null when the name was not found, names something other than a
// routine, or has too few overloads.
tprocdef* def_at(tsym* s, int32_t i) {
  // The test of typ must come before the cast, because procdeflist exists only in a tprocsym; the
  // count is read last for the same reason.
  return s && s->typ == procsym && static_cast<tprocsym*>(s)->procdeflist.count() > i
             ? static_cast<tprocsym*>(s)->procdeflist.at<tprocdef>(i)
             : nullptr;
}

// ---------------------------------------------------------------------------
// Directives

struct DirectiveCase {
  // Also becomes the test's name through the generator at the end of the table, so it must be
  // unique there and made of characters that gtest accepts in a name.
  const char* name;
  const char* source;  // declarations before an empty main block
  // The complete list in the order of reporting: number, text, line, column. An empty list demands
  // that no message comes at all. Lines and columns count from 1 at the start of source.
  std::vector<Shown> messages;
};

class DirectiveTable : public ParserTest, public ::testing::WithParamInterface<DirectiveCase> {};

TEST_P(DirectiveTable, GivesItsMessages) {
  // The result is not looked at, since many rows are meant to fail. The main block goes after the
  // source, not before it, so the positions in a row can be counted in its own text.
  parse_program(std::string(GetParam().source) + "\nbegin\nend.");
  // Whole messages are compared, so a changed wording, a shifted column or an extra follow-up
  // message fails the row.
  EXPECT_EQ(problems(), GetParam().messages);
}

// Names the earlier convention first and the one that replaces it second. The message stands at
// the second: in "procedure p; cdecl; stdcall;" that is column 21.
const char* const overriding = "Overriding calling convention \"CDecl\" with \"StdCall\"";

// The column shows when a check runs. A conflict is reported at the later directive: in "procedure
// p; safecall; inline;" INLINE starts at column 24. The nesting checks report after the directive
// has been read, so "  procedure i; export;" gives column 22, its semicolon, and not 16. The range
// error for 70000 likewise stands at the semicolon in column 38. NOSTACKFRAME without ASSEMBLER is
// found only at the body, at 2,1, which is why the row with FORWARD expects nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, DirectiveTable,
    ::testing::Values(
        DirectiveCase{"Accepted", "procedure p; cdecl; overload; noreturn;\nbegin\nend;", {}},
        DirectiveCase{"Bracketed", "procedure p; [cdecl, public];\nbegin\nend;", {}},
        DirectiveCase{"MethodOnlyIgnoredOnRoutine", "procedure p; virtual; override;\nbegin\nend;", {}},
        DirectiveCase{"Unknown",
                      "procedure p; bogus;\nbegin\nend;",
                      {{3094, "Unknown procedure directive had to be ignored: \"BOGUS\"", 1, 14},
                       {2003, "Syntax error, \"BEGIN\" expected but \"identifier BOGUS\" found", 1, 14}}},
        DirectiveCase{"OverridingConvention", "procedure p; cdecl; stdcall;\nbegin\nend;", {{3182, overriding, 1, 21}}},
        // The excluded conventions, routine options and kinds of a row.
        DirectiveCase{"ConventionExcluded",
                      "procedure p; safecall; inline;\nbegin\nend;",
                      {{3128, "Procedure directive \"INLINE\" cannot be used with \"SAFECALL\"", 1, 24}}},
        DirectiveCase{"InterruptAfterCdecl",
                      "procedure p; cdecl; interrupt;\nbegin\nend;",
                      {{3128, "Procedure directive \"INTERRUPT\" cannot be used with \"CDECL\"", 1, 21}}},
        DirectiveCase{"OptionExcluded",
                      "procedure p; inline; external;\nbegin\nend;",
                      {{3128, "Procedure directive \"EXTERNAL\" cannot be used with \"INLINE\"", 1, 22},
                       {3124, "Inlining disabled", 2, 1}}},
        DirectiveCase{"ExternalThenForward",
                      "procedure p; external; forward;",
                      {{3128, "Procedure directive \"FORWARD\" cannot be used with \"EXTERNAL\"", 1, 24}}},
        DirectiveCase{"InternprocExcludesOverload",
                      "function f(l: longint): longint; internproc: 64; overload;",
                      {{3128, "Procedure directive \"OVERLOAD\" cannot be used with \"INTERNPROC\"", 1, 50}}},
        DirectiveCase{"NoStackFrameWithoutAssembler",
                      "procedure p; nostackframe;\nbegin\nend;",
                      {{3323, "Procedure/Function declared with call option NOSTACKFRAME but without ASSEMBLER",
                        2, 1}}},
        DirectiveCase{"NoStackFrameOnForward", "procedure p; nostackframe; forward;", {}},
        // Where a directive stands.
        DirectiveCase{"NotInImplementation",
                      "function f(l: longint): boolean; internconst: 102;",
                      {{3118, "Procedure directive \"INTERNCONST\" not allowed in implementation section", 1, 34},
                       {2003, "Syntax error, \";\" expected but \":\" found", 1, 45}}},
        DirectiveCase{"ExportNested",
                      "procedure o;\n  procedure i; export;\n  begin\n  end;\nbegin\nend;",
                      {{3067, "EXPORT declared functions cannot be nested", 2, 22}}},
        DirectiveCase{"ExternalNested",
                      "procedure o;\n  procedure i; external;\nbegin\nend;",
                      {{3174, "Cannot declare local procedure as EXTERNAL", 2, 24}}},
        DirectiveCase{"InterruptNested",
                      "procedure o;\n  procedure i; interrupt;\n  begin\n  end;\nbegin\nend;",
                      {{3004, "INTERRUPT procedure cannot be nested", 2, 25}}},
        DirectiveCase{"ImportNameRequired",
                      "procedure p; external 'c' index 70000;",
                      {{3035, "Range check error while evaluating constants", 1, 38}}}),
    [](const ::testing::TestParamInfo<DirectiveCase>& i) { return std::string(i.param.name); });

// A convention this processor does not have is reported once in a run;
// every routine that names it gets StdCall.
TEST_F(ParserTest, UnsupportedConventionIsReportedOnce) {
  // Two routines are needed: with one, a message given once per run could not be told from one
  // given per routine.
  parse_program("procedure p; register;\nbegin\nend;\nprocedure q; register;\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problems(), (std::vector<Shown>{{3195, "Calling convention directive ignored: \"Register\"", 1, 14}}));
  EXPECT_EQ(def_at(sym("P"), 0)->calling_convention, pocall_stdcall);
  // Q produced no message of its own, so this shows that the replacement does not depend on the
  // report.
  EXPECT_EQ(def_at(sym("Q"), 0)->calling_convention, pocall_stdcall);
}

// external 'm' imports from libm.so; a name with an extension is kept;
// without name and index the routine's own name is imported.
TEST_F(ParserTest, ExternalLibraryNames) {
  // Neither routine has a body, as external takes its place. The assertion stops the test here on
  // a failed parse, because the definitions are dereferenced below.
  ASSERT_TRUE(parse_program("procedure a; external 'm';\nprocedure b; external 'libz.so.1' name 'zb';\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tprocdef* a = def_at(sym("A"), 0);
  EXPECT_EQ(a->import_dll, std::optional<std::string>("libm.so"));
  // The imported name keeps the spelling of the source, a small "a", although the symbol is looked
  // up as "A".
  EXPECT_EQ(a->import_name, std::optional<std::string>("a"));
  tprocdef* b = def_at(sym("B"), 0);
  EXPECT_EQ(b->import_dll, std::optional<std::string>("libz.so.1"));
  // The name clause takes precedence over the routine's own name, which would have given "b".
  EXPECT_EQ(b->import_name, std::optional<std::string>("zb"));
}

// ---------------------------------------------------------------------------
// Matching with earlier declarations, by mode

struct MatchCase {
  const char* name;
  // The whole set of switches that replaces the current one for the row, not an addition to it.
  tmodeswitches mode;
  const char* source;
  // Message numbers in the order of reporting; texts and positions are not compared in this table.
  std::vector<int32_t> messages;
};

class MatchTable : public ParserTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTable, GivesItsMessages) {
  // Must be set before parsing. The sources hold no mode directive, so this setting is what tells
  // the rows with the same source apart.
  current_settings.modeswitches = GetParam().mode;
  parse_program(std::string(GetParam().source) + "\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), GetParam().messages);
}

// The parameter types differ, and both routines are complete, so neither can be taken for the
// forward declaration of the other.
const char* const two_overloads = "procedure p(a: longint);\nbegin\nend;\nprocedure p(a: byte);\nbegin\nend;";
// Both heads have a body, so the second cannot be the completion of the first.
const char* const same_list_twice = "procedure p(a: byte);\nbegin\nend;\nprocedure p(a: byte);\nbegin\nend;";
// The heads agree in all but the parameter's name. That gives the single message 3030, while a
// changed way of passing gives 3029 and 5088.
const char* const renamed = "procedure p(a: longint); forward;\nprocedure p(b: longint);\nbegin\nend;";
// The convention stands on the forward declaration alone; the completing head names none, which
// tests whether the mode fills it in or reports a difference.
const char* const cdecl_forward = "procedure p; cdecl; forward;\nprocedure p;\nbegin\nend;";
// The directive is on the first head only. Delphi mode wants it on both: this source gives 3006,
// and the row with overload on both heads gives nothing.
const char* const one_overload =
    "procedure p(a: longint); overload;\nbegin\nend;\nprocedure p(a: byte);\nbegin\nend;";
// There is no earlier declaration that could supply the result type. In the default mode this is
// the plain syntax error 2003; the Tp and Delphi modes get as far as their own message, 3227.
const char* const no_result = "function f;\nbegin\nend;";

// The shared sources run under several modes, so that a difference between rows comes from the
// mode alone. In TwoForwards the third head still completes p, hence one message and no more. In
// BareAfterForwardTp the bare head takes its parameters from the forward declaration: the body can
// read a, and the missing result type is not reported.
INSTANTIATE_TEST_SUITE_P(
    ModesAndPairs, MatchTable,
    ::testing::Values(
        // Overloads without the directive: free in the default modes.
        MatchCase{"OverloadsZrk", zrkmodeswitches, two_overloads, {}},
        MatchCase{"OverloadsObjZrk", objzrkmodeswitches, two_overloads, {}},
        MatchCase{"OverloadsDelphi", delphimodeswitches, two_overloads, {3006}},
        MatchCase{"OverloadsTp", tpmodeswitches, two_overloads, {3088}},
        MatchCase{"OverloadsIso", isomodeswitches, two_overloads, {3006}},
        MatchCase{"OneOverloadDelphi", delphimodeswitches, one_overload, {3006}},
        MatchCase{"BothOverloadDelphi", delphimodeswitches,
                  "procedure p(a: longint); overload;\nbegin\nend;\nprocedure p(a: byte); overload;\nbegin\nend;", {}},
        // The same list twice, in every mode.
        MatchCase{"SameListZrk", zrkmodeswitches, same_list_twice, {3028, 5088}},
        MatchCase{"SameListDelphi", delphimodeswitches, same_list_twice, {3028, 5088}},
        MatchCase{"SameListTp", tpmodeswitches, same_list_twice, {3028, 5088}},
        MatchCase{"ResultOnly", zrkmodeswitches, "function f: byte; forward;\nfunction f: char;\nbegin\nend;",
                  {3028, 5088}},
        // Parameter names of a forward declaration and its body.
        MatchCase{"RenamedZrk", zrkmodeswitches, renamed, {3030}},
        MatchCase{"RenamedTp", tpmodeswitches, renamed, {3030}},
        // Calling conventions: Delphi takes the declared one.
        MatchCase{"ConventionZrk", zrkmodeswitches, cdecl_forward, {3129, 5088}},
        MatchCase{"ConventionTp", tpmodeswitches, cdecl_forward, {3129, 5088}},
        MatchCase{"ConventionDelphi", delphimodeswitches, cdecl_forward, {}},
        MatchCase{"TwoForwards", zrkmodeswitches, "procedure p; forward;\nprocedure p; forward;\nprocedure p;\nbegin\nend;",
                  {3120}},
        MatchCase{"PassingDiffers", zrkmodeswitches,
                  "procedure p(a: longint); forward;\nprocedure p(var a: longint);\nbegin\nend;", {3029, 5088}},
        MatchCase{"OverloadAddedLater", zrkmodeswitches, "procedure p; forward;\nprocedure p; overload;\nbegin\nend;",
                  {3029, 5088}},
        MatchCase{"NoreturnAddedLater", zrkmodeswitches,
                  "procedure p; forward;\nprocedure p; noreturn;\nbegin\nend;", {3029, 5088}},
        // A function without result type.
        MatchCase{"NoResultTp", tpmodeswitches, no_result, {3227}},
        MatchCase{"NoResultDelphi", delphimodeswitches, no_result, {3227}},
        MatchCase{"NoResultZrk", zrkmodeswitches, no_result, {2003}},
        MatchCase{"BareAfterForwardTp", tpmodeswitches,
                  "function f(a: byte): byte; forward;\nfunction f;\nbegin\n  f := a\nend;", {}}),
    [](const ::testing::TestParamInfo<MatchCase>& i) { return std::string(i.param.name); });

// After a header mismatch nothing is merged: the forward declaration stays
// as it was and the new head joins no overload list.
TEST_F(ParserTest, NoMergeAfterAHeaderMismatch) {
  // The parse is expected to report errors, so its result is not asserted; the symbol table is
  // examined as the failed match left it.
  parse_program("procedure p(a: longint); forward;\nprocedure p(var a: longint);\nbegin\nend;\nbegin\nend.");
  auto* ps = sym<tprocsym>("P");
  // A count of 2 would mean that the rejected head had been entered as an overload.
  ASSERT_EQ(ps->procdeflist.count(), 1);
  tprocdef* fw = def_at(ps, 0);
  EXPECT_TRUE(fw->getforwarddef());
  EXPECT_FALSE(fw->gethasforward());
  EXPECT_EQ(fw->fileinfo.line, 1);
}

// The completion takes the earlier definition over: its position, its
// added options and its alias names move there.
TEST_F(ParserTest, CompletionMergesIntoTheForwardDeclaration) {
  // iocheck appears on the completing head only and is accepted there, unlike overload and
  // noreturn, which give 3029 in the table above when they are added later.
  ASSERT_TRUE(parse_program("procedure p(a: longint); forward;\nprocedure p(a: longint); iocheck;\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* ps = sym<tprocsym>("P");
  // Both heads share one definition, so the checks below see the merged state.
  ASSERT_EQ(ps->procdeflist.count(), 1);
  tprocdef* pd = def_at(ps, 0);
  EXPECT_FALSE(pd->getforwarddef());
  // Stays set after completion and records that a forward declaration came first, while
  // getforwarddef tells whether the body is still awaited.
  EXPECT_TRUE(pd->gethasforward());
  EXPECT_TRUE(pd->routine_options.contains(po_iocheck));
  EXPECT_EQ(pd->fileinfo.line, 2);
}

}  // namespace
}  // namespace zrk::parsertest
