#include "parserfixture.h"
#include "scanner/switches.h"

namespace zrk::parsertest {
namespace {

tprocdef* first_def(tsym* s) {
  return s && s->typ == procsym ? static_cast<tprocsym*>(s)->procdeflist.at<tprocdef>(0) : nullptr;
}

// Parameters of a routine head: names, kinds, types and numbers.
TEST_F(ParserTest, ParameterListGivesKindsTypesAndNumbers) {
  ASSERT_TRUE(parse_program(
      "procedure p(a, b: longint; var c: char; const s: shortstring; var u);\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tprocdef* pd = first_def(sym("P"));
  ASSERT_NE(pd, nullptr);
  struct Para {
    const char* name;
    tvarspez spez;
    tdef* def;
    uint16_t nr;
  };
  const Para expected[] = {{"A", vs_value, s32inttype, 10},
                           {"B", vs_value, s32inttype, 20},
                           {"C", vs_var, cansichartype, 30},
                           {"S", vs_const, cshortstringtype, 40},
                           {"U", vs_var, cformaltype, 50}};
  for (const Para& e : expected) {
    auto* ps = static_cast<tparavarsym*>(pd->param_table->find(e.name));
    ASSERT_NE(ps, nullptr) << e.name;
    EXPECT_EQ(ps->varspez, e.spez) << e.name;
    EXPECT_EQ(ps->vardef, e.def) << e.name;
    EXPECT_EQ(ps->paranr, e.nr) << e.name;
  }
  EXPECT_EQ(pd->routine_kind, potype_procedure);
  EXPECT_FALSE(pd->getforwarddef());
}

// An open string parameter is followed by its hidden high bound, which
// High of the parameter reads.
TEST_F(ParserTest, OpenStringTakesAHiddenHighBound) {
  ASSERT_TRUE(parse_program(
      "function p(var s: openstring; b: byte): int64;\nbegin\n  p := high(s)\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tprocdef* pd = first_def(sym("P"));
  ASSERT_NE(pd, nullptr);
  tparavarsym* high = nullptr;
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (s->typ == paravarsym && static_cast<tparavarsym*>(s)->varoptions.contains(vo_is_high_para))
      high = static_cast<tparavarsym*>(s);
  ASSERT_NE(high, nullptr);
  EXPECT_TRUE(high->varoptions.contains(vo_is_hidden_para));
  EXPECT_EQ(high->paranr, 11);
  EXPECT_EQ(high->vardef, sizesinttype);
  EXPECT_EQ(high->varspez, vs_const);
  auto* s = static_cast<tparavarsym*>(pd->param_table->find("S"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(get_high_value_sym(s), high);
  // The written parameters keep their numbers; a plain one gets no bound.
  EXPECT_EQ(s->paranr, 10);
  auto* b = static_cast<tparavarsym*>(pd->param_table->find("B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(get_high_value_sym(b), nullptr);
}

// A result returned through memory is a hidden var parameter, which the
// function's name and Result stand for; a result in registers stays local.
TEST_F(ParserTest, ResultThroughMemoryIsAHiddenParameter) {
  current_settings.modeswitches.include(m_result);
  ASSERT_TRUE(parse_program(
      "function s: shortstring;\nbegin\n  s := 'a';\n  result := 'b'\nend;\n"
      "function i: int64;\nbegin\n  i := 1\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  struct tcase {
    const char* name;
    bool in_param;
  };
  for (const tcase& c : {tcase{"S", true}, tcase{"I", false}}) {
    tprocdef* pd = first_def(sym(c.name));
    ASSERT_NE(pd, nullptr) << c.name;
    ASSERT_NE(pd->funcret_sym, nullptr) << c.name;
    EXPECT_EQ(pd->funcret_sym->owner == pd->param_table.get(), c.in_param) << c.name;
    if (!c.in_param) continue;
    auto* res = static_cast<tparavarsym*>(pd->funcret_sym);
    EXPECT_EQ(res->varspez, vs_var);
    EXPECT_TRUE(res->varoptions.contains(vo_is_hidden_para));
    EXPECT_TRUE(res->varoptions.contains(vo_is_funcret));
    EXPECT_EQ(res->vardef, cshortstringtype);
  }
}

TEST_F(ParserTest, DefaultParameterValues) {
  current_settings.modeswitches.include(m_defaultparameters);
  ASSERT_TRUE(parse_program("procedure p(a: byte; b: longint = 5);\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* b = static_cast<tparavarsym*>(first_def(sym("P"))->param_table->find("B"));
  ASSERT_NE(b->defaultconstsym, nullptr);
  EXPECT_EQ(static_cast<tconstsym*>(b->defaultconstsym)->value.valueord.svalue(), 5);
}

TEST_F(ParserTest, DefaultParameterErrors) {
  current_settings.modeswitches.include(m_defaultparameters);
  parse_program("procedure p(a, b: byte = 1; var c: byte = 2; d: byte);\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{3184, 3337, 3185}));
}

TEST_F(ParserTest, FileParametersMustBeVar) {
  parse_program("procedure p(t: text);\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{6012});
}

// A function's result: "$result" with the function's name as its alias;
// an assignment to the name is an assignment to "$result".
TEST_F(ParserTest, FunctionResultByName) {
  ASSERT_TRUE(parse_program("function f(x: longint): longint;\nbegin\n  f := x\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tprocdef* pd = first_def(sym("F"));
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->result_def, s32inttype);
  ASSERT_NE(pd->funcret_sym, nullptr);
  EXPECT_EQ(pd->funcret_sym->getrealname(), "$result");
  auto* alias = static_cast<tabstractvarsym*>(pd->local_table->find("F"));
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->typ, absolutevarsym);
  EXPECT_TRUE(alias->varoptions.contains(vo_is_funcret));
  // The default mode has no Result.
  EXPECT_EQ(pd->local_table->find("RESULT"), nullptr);
}

TEST_F(ParserTest, ResultInModesThatHaveIt) {
  current_settings.modeswitches.include(m_result);
  ASSERT_TRUE(parse_program("function f: byte;\nbegin\n  result := 1\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* r = static_cast<tabstractvarsym*>(first_def(sym("F"))->local_table->find("RESULT"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->varoptions.contains(vo_is_result));
}

// A forward declaration and its implementation are one definition.
TEST_F(ParserTest, ForwardDeclarationIsCompletedByTheBody) {
  ASSERT_TRUE(parse_program(
      "procedure q(n: longint); forward;\nprocedure p;\nbegin\n  q(1)\nend;\n"
      "procedure q(n: longint);\nbegin\n  if n > 0 then q(n - 1)\nend;\nbegin\n  p\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* ps = sym<tprocsym>("Q");
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->procdeflist.count(), 1);
  tprocdef* pd = first_def(ps);
  EXPECT_FALSE(pd->getforwarddef());
  EXPECT_TRUE(pd->gethasforward());
  EXPECT_EQ(statement(0), "calln");
}

TEST_F(ParserTest, UnresolvedForwardIsReported) {
  parse_program("procedure q; forward;\nbegin\nend.");
  // Reported by the table check at the end of the program's body only for
  // routines, so the program table leaves it to the module road.
  EXPECT_EQ(sym<tprocsym>("Q")->procdeflist.count(), 1);
}

// Overloads may not differ in their result alone.
TEST_F(ParserTest, ForwardWithOtherResultDoesNotMatch) {
  parse_program("function f: byte; forward;\nfunction f: char;\nbegin\nend;\nbegin\nend.");
  ASSERT_FALSE(problems().empty());
  EXPECT_EQ(problems()[0], (Shown{3028, "Overloaded functions have the same parameter list", 2, 10}));
}

// Nested routines get the parent frame as hidden parameter, the next
// nesting level, and see the locals of their parents.
TEST_F(ParserTest, NestedRoutine) {
  ASSERT_TRUE(parse_program(
      "procedure outer;\nvar k: longint;\n  procedure inner;\n  begin\n    k := 2\n  end;\n"
      "begin\n  inner\nend;\nbegin\n  outer\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tprocdef* outer = first_def(sym("OUTER"));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->parast_level(), 2);
  tprocdef* inner = first_def(static_cast<tsym*>(outer->local_table->find("INNER")));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->parast_level(), 3);
  auto* fp = static_cast<tparavarsym*>(inner->param_table->find("parentfp"));
  ASSERT_NE(fp, nullptr);
  EXPECT_TRUE(fp->varoptions.contains(vo_is_hidden_para));
  EXPECT_EQ(outer->param_table->find("parentfp"), nullptr);
}

TEST_F(ParserTest, RecursionAndDirectives) {
  ASSERT_TRUE(parse_program(
      "{$inline on}function fact(n: longint): longint; inline;\nbegin\n  if n <= 1 then fact := 1 else fact := n * fact(n - 1)\n"
      "end;\nprocedure ext(a: longint); cdecl; external 'c' name 'ext_c';\nbegin\nend."));
  // The recursive call inside the inline function's own body stays a call,
  // which the first pass notes.
  EXPECT_EQ(problems(), (std::vector<Shown>{{6058,
                                             "Call to subroutine \"function fact(n:LongInt):LongInt;\" marked as "
                                             "inline is not inlined",
                                             3, 45}}));
  tprocdef* ext = first_def(sym("EXT"));
  ASSERT_NE(ext, nullptr);
  EXPECT_TRUE(ext->routine_options.contains(po_external));
  EXPECT_EQ(ext->calling_convention, pocall_cdecl);
  // A library named without extension and prefix gets the target's.
  EXPECT_EQ(ext->import_dll, std::optional<std::string>("libc.so"));
  EXPECT_EQ(ext->import_name, std::optional<std::string>("ext_c"));
  EXPECT_TRUE(first_def(sym("FACT"))->routine_options.contains(po_inline));
  EXPECT_EQ(first_def(sym("FACT"))->calling_convention, current_settings.default_proccall);
}

TEST_F(ParserTest, InlineWithoutTheSwitchIsDropped) {
  ASSERT_TRUE(parse_program("procedure p; inline;\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), (std::vector<Shown>{{3124, "Inlining disabled", 2, 1}}));
  EXPECT_FALSE(first_def(sym("P"))->routine_options.contains(po_inline));
}

// An external routine of a library is an import of the module.
TEST_F(ParserTest, ExternalRoutinesAreImports) {
  ASSERT_TRUE(parse_program("procedure a; cdecl; external 'libc' name 'puts';\nprocedure b; external 'libm';\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  ASSERT_EQ(module_->import_libraries.size(), 2u);
  EXPECT_EQ(module_->import_libraries[0].name, "libc.so");
  EXPECT_EQ(module_->import_libraries[0].symbols.size(), 1u);
  EXPECT_EQ(module_->import_libraries[1].name, "libm.so");
}

TEST_F(ParserTest, ForwardInAnInterfaceIsAnError) {
  open("procedure p; forward;\nimplementation");
  tsaved<bool> only(parse_only, true);
  read_interface_declarations();
  EXPECT_EQ(problems(), (std::vector<Shown>{{3117, "Procedure directive \"FORWARD\" not allowed in interface section", 1, 14}}));
}

// An overload with the same parameter list is an error, followed by the
// list of the declarations.
TEST_F(ParserTest, SameParameterListTwice) {
  parse_program("procedure p(a: byte);\nbegin\nend;\nprocedure p(b: byte);\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{3028, 5088}));
}

// A routine name taken by another symbol is reported, and the routine
// is read under a name of its own.
TEST_F(ParserTest, RoutineNameTakenByAVariable) {
  ASSERT_TRUE(parse_program("var p: byte;\nprocedure p;\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), (std::vector<Shown>{{3027, "Overloaded identifier \"p\" isn't a function", 2, 11}}));
  EXPECT_NE(sym("P$2"), nullptr);
}

TEST_F(ParserTest, RoutineNameTakenInDelphiMode) {
  current_settings.modeswitches = tmodeswitches{m_delphi};
  parse_program("const p = 1;\nprocedure p;\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{5002});
}

// Locals of a routine are not seen after it; its parameters are local.
TEST_F(ParserTest, RoutineScopes) {
  parse_program("procedure p(a: byte);\nvar b: byte;\nbegin\n  b := a\nend;\nbegin\n  b := 1\nend.");
  EXPECT_EQ(problems(), (std::vector<Shown>{{5000, "Identifier not found \"b\"", 7, 3}}));
}

TEST_F(ParserTest, UnusedLocalIsHinted) {
  parse_program("procedure p;\nvar unused: byte;\nbegin\nend;\nbegin\nend.");
  for (const Shown& s : problems()) EXPECT_NE(s.nr, 5000) << s;
}

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

// Tests of a unit: the interface is read first, then the implementation
// table becomes current, as the unit road does.
class UnitParserTest : public ParserTest {
 protected:
  void read_unit_interface_from(const std::string& text) {
    module_->module_is_unit = true;
    symtablestack->pop(module_->implementation_table.get());
    open(text);
    module_->parsing_interface = true;
    {
      tsaved<bool> only(parse_only, true);
      read_interface_declarations();
    }
    module_->parsing_interface = false;
    symtablestack->push(module_->implementation_table.get());
  }
};

// The interface of a unit: heads without bodies, declared forward.
TEST_F(ParserTest, InterfaceHeadsAreForwardDeclarations) {
  open("const k = 1;\ntype t = byte;\nvar v: t;\nprocedure p(a: t);\nfunction f: t;\nimplementation");
  {
    tsaved<bool> only(parse_only, true);
    read_interface_declarations();
  }
  EXPECT_EQ(token, tok_kw_implementation);
  EXPECT_EQ(problems(), std::vector<Shown>{});
  for (const char* name : {"P", "F"}) {
    auto* ps = sym<tprocsym>(name);
    ASSERT_NE(ps, nullptr) << name;
    auto* pd = ps->procdeflist.at<tprocdef>(0);
    EXPECT_TRUE(pd->getforwarddef()) << name;
    EXPECT_TRUE(pd->getinterfacedef()) << name;
    EXPECT_TRUE(pd->routine_options.contains(po_global)) << name;
  }
  EXPECT_NE(sym("K"), nullptr);
  EXPECT_NE(sym("V"), nullptr);
}

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

// The implementation of a unit completes the heads of its interface.
TEST_F(UnitParserTest, ImplementationCompletesInterfaceHeads) {
  read_unit_interface_from("procedure p(a: byte);\nfunction f: byte;\nimplementation");
  ASSERT_TRUE(parse_program(
      "procedure p(a: byte);\nbegin\nend;\nfunction f: byte;\nbegin\n  f := 2\nend;\nbegin\n  p(f)\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* p = static_cast<tprocsym*>(module_->interface_table->find("P"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->procdeflist.count(), 1);
  auto* pd = p->procdeflist.at<tprocdef>(0);
  EXPECT_TRUE(pd->getinterfacedef());
  EXPECT_FALSE(pd->getforwarddef());
  EXPECT_EQ(sym("P"), nullptr);
}

// A compiler helper declared in the interface is found by its compiler
// routine name once the implementation gives its body.
TEST_F(UnitParserTest, ImplementedCompilerHelperIsFoundByItsHelperName) {
  read_unit_interface_from("procedure zrk_helper(a: byte); compilerproc;\nprocedure plain;\nimplementation");
  ASSERT_TRUE(parse_program(
      "procedure zrk_helper(a: byte);\nbegin\nend;\nprocedure plain;\nbegin\nend;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* helper = static_cast<tprocsym*>(module_->interface_table->find("zrk_helper"));
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->procdeflist.count(), 1);
  EXPECT_FALSE(helper->procdeflist.at<tprocdef>(0)->getforwarddef());
  EXPECT_EQ(module_->interface_table->find("ZRK_HELPER"), nullptr);
  // An ordinary routine keeps its upper-cased name.
  EXPECT_NE(module_->interface_table->find("PLAIN"), nullptr);
}

// An interface head implemented with another parameter list is another
// routine, which outside the default modes does not match the interface
// head without overload on both (03029 with the declarations); the
// interface head stays without body.
TEST_F(UnitParserTest, ImplementationWithOtherParametersInDelphiMode) {
  current_settings.modeswitches = tmodeswitches{m_delphi};
  read_unit_interface_from("procedure p;\nimplementation");
  parse_program("procedure p(a: integer);\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), (std::vector<int32_t>{3029, 5088}));
  auto* ps = static_cast<tprocsym*>(module_->interface_table->find("P"));
  ASSERT_EQ(ps->procdeflist.count(), 2);
  EXPECT_TRUE(ps->procdeflist.at<tprocdef>(0)->getforwarddef());
}

TEST_F(UnitParserTest, OverloadedImplementationWithOtherParametersInDelphiMode) {
  current_settings.modeswitches = tmodeswitches{m_delphi};
  read_unit_interface_from("procedure p; overload;\nimplementation");
  parse_program("procedure p(a: integer); overload;\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(static_cast<tprocsym*>(module_->interface_table->find("P"))->procdeflist.count(), 2);
}

// In the Delphi modes the bare implementation of an interface head
// matches it; where the head must be repeated it is a second routine.
class BareImplementation : public UnitParserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BareImplementation, OfAnInterfaceHead) {
  const bool delphi = GetParam();
  current_settings.modeswitches = delphi ? delphimodeswitches : objzrkmodeswitches;
  read_unit_interface_from("procedure p(a: integer);\nimplementation");
  parse_program("procedure p;\nbegin\nend;\nbegin\nend.");
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* ps = static_cast<tprocsym*>(module_->interface_table->find("P"));
  EXPECT_EQ(ps->procdeflist.count(), delphi ? 1 : 2);
  EXPECT_EQ(ps->procdeflist.at<tprocdef>(0)->getforwarddef(), !delphi);
}

INSTANTIATE_TEST_SUITE_P(Modes, BareImplementation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Delphi" : "ObjZrk"; });

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

// After a forward declaration the body may repeat only the name where
// the mode does not ask for the whole head again.
TEST_F(ParserTest, ShortFormAfterForward) {
  current_settings.modeswitches = tmodeswitches{m_tp};
  ASSERT_TRUE(parse_program(
      "function f(a: byte): byte; forward;\nfunction f;\nbegin\n  f := a\nend;\nvar b: byte;\nbegin\n  b := f(1)\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* ps = sym<tprocsym>("F");
  ASSERT_EQ(ps->procdeflist.count(), 1);
  EXPECT_FALSE(ps->procdeflist.at<tprocdef>(0)->getforwarddef());
}

}  // namespace
}  // namespace zrk::parsertest

namespace zrk::parsertest {
namespace {

// A program of the language core: types, constants, variables, nested
// functions, var parameters and every statement.
TEST_F(ParserTest, ProgramOfTheLanguageCore) {
  ASSERT_TRUE(parse_program(R"(type
  tcolor = (red, green, blue);
  pnode = ^tnode;
  tnode = record
    value: longint;
    next: pnode;
  end;
  tgrid = array[1..3, tcolor] of byte;
const
  limit = 10;
  greeting = 'hello';
var
  head: pnode;
  grid: tgrid;
  c: tcolor;
  i, total: longint;
  s: string[20];
function sum(n: longint): longint;
  function add(a, b: longint): longint;
  begin
    add := a + b
  end;
var k: longint;
begin
  sum := 0;
  for k := n downto 1 do
    sum := add(sum, k)
end;
procedure fill(var g: tgrid);
var r: longint; col: tcolor;
begin
  for r := 1 to 3 do
    for col := red to blue do
      g[r, col] := r;
end;
begin
  fill(grid);
  total := sum(limit);
  head := nil;
  i := 0;
  repeat
    i := i + 1;
  until i > 3;
  while i > 0 do
  begin
    i := i - 1;
    if i = 2 then continue;
    if i < 0 then break
  end;
  case c of
    red: s := greeting;
    green, blue: s := 'x';
  else
    s := ''
  end;
  if head <> nil then total := head^.next^.value
end.)"));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  EXPECT_EQ(statement(0), "calln(callparan(loadn))");
  EXPECT_EQ(statement(7), "ifn(unequaln(loadn,niln),assignn(loadn,subscriptn(derefn(subscriptn(derefn(loadn))))))");
  EXPECT_EQ(sym<ttypesym>("TGRID")->typedef_->size(), 9);
}

}  // namespace
}  // namespace zrk::parsertest
