/*
 * Parses short program texts through the ParserTest fixture and checks the symbols, type
 * definitions and messages that the declarations leave behind. The fixture makes the program's
 * table the local table of the main routine, so sym() finds the declared names there, under their
 * upper-case keys. sym() casts without checking the kind, which is why tests compare typ or
 * consttyp where the kind matters. Tests of errors ignore the result of parse_program, since it is
 * false only after a fatal message, and look at the recorded problems instead.
 */
#include "parserfixture.h"

namespace zrk::parsertest {
namespace {

// Constants are folded into constant symbols of the value's type.
TEST_F(ParserTest, ConstantsAreFolded) {
  ASSERT_TRUE(parse_program("const a = 3; s = 'abc'; c = 'x'; f = true; p = nil;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto* a = sym<tconstsym>("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->consttyp, constord);
  EXPECT_EQ(a->value.valueord.svalue(), 3);
  auto* s = sym<tconstsym>("S");
  EXPECT_EQ(s->consttyp, conststring);
  EXPECT_EQ(s->value.len, 3);
  // A literal of one character becomes a char constant, while the three characters of 'abc' above
  // make a string constant of length 3.
  EXPECT_EQ(sym<tconstsym>("C")->constdef, cansichartype);
  EXPECT_EQ(sym<tconstsym>("F")->constdef, pasbool1type);
  EXPECT_EQ(sym<tconstsym>("P")->consttyp, constnil);
}

// A value that is no constant is an illegal expression for a constant.
TEST_F(ParserTest, ConstantExpressionNeedsConstants) {
  // v is declared before k, so the name is known and the complaint is about its not being
  // constant.
  parse_program("var v: longint;\nconst k = v;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{3203});
}

// Types: each denoter gives its definition.
TEST_F(ParserTest, TypeDenoters) {
  ASSERT_TRUE(parse_program(
      "type\n  color = (red, green := 5, blue);\n  small = 1..10;\n  letters = 'a'..'z';\n  shades = green..blue;\n"
      "  grid = array[1..3, 0..4] of byte;\n  suit = (clubs, hearts, spades);\n  byenum = array[suit] of char;\n"
      "  pint = ^longint;\n"
      "  name = string[20];\n  point = record x, y: longint; tag: char; end;\n  alias = longint;\n"
      "begin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  auto type = [this](const char* n) { return sym<ttypesym>(n)->typedef_; };
  auto* color = static_cast<tenumdef*>(type("COLOR"));
  ASSERT_EQ(color->typ, enumdef);
  // Values without an explicit number follow on from the one before: red is 0, green is set to 5
  // and blue becomes 6.
  EXPECT_EQ(color->min(), 0);
  EXPECT_EQ(color->max(), 6);
  EXPECT_EQ(sym<tenumsym>("BLUE")->value, 6);
  EXPECT_EQ(color->typesym, sym("COLOR"));

  auto* small = static_cast<torddef*>(type("SMALL"));
  ASSERT_EQ(small->typ, orddef);
  EXPECT_EQ(small->low.svalue(), 1);
  EXPECT_EQ(small->high.svalue(), 10);
  EXPECT_EQ(static_cast<torddef*>(type("LETTERS"))->ordtype, uchar);
  // A subrange of an enumeration is a definition of its own that leads back to color through
  // getbasedef(); its lower bound is the value of green, 5, not a position in the list.
  auto* shades = static_cast<tenumdef*>(type("SHADES"));
  ASSERT_EQ(shades->typ, enumdef);
  EXPECT_EQ(shades->getbasedef(), color);
  EXPECT_EQ(shades->min(), 5);

  // An array with two index ranges is built as an array of arrays. The outer one runs from 1 to 3,
  // and its element is a row from 0 to 4 of bytes, so a row takes 5 bytes and the grid 3 * 5 = 15.
  auto* grid = static_cast<tarraydef*>(type("GRID"));
  ASSERT_EQ(grid->typ, arraydef);
  EXPECT_EQ(grid->low_range, 1);
  EXPECT_EQ(grid->high_range, 3);
  auto* row = static_cast<tarraydef*>(grid->elementdef());
  ASSERT_EQ(row->typ, arraydef);
  EXPECT_EQ(row->high_range, 4);
  EXPECT_EQ(row->elementdef(), u8inttype);
  EXPECT_EQ(row->size(), 5);
  EXPECT_EQ(grid->size(), 15);
  // The index type itself is kept as range_def, and its values 0 to 2 give the bounds. The index
  // is suit because color, having an explicit value, would be refused here in the default modes.
  auto* byenum = static_cast<tarraydef*>(type("BYENUM"));
  EXPECT_EQ(byenum->range_def, type("SUIT"));
  EXPECT_EQ(byenum->high_range, 2);

  auto* pint = static_cast<tpointerdef*>(type("PINT"));
  ASSERT_EQ(pint->typ, pointerdef);
  EXPECT_EQ(pint->pointeddef, s32inttype);
  auto* name = static_cast<tstringdef*>(type("NAME"));
  ASSERT_EQ(name->typ, stringdef);
  EXPECT_EQ(name->len, 20);

  auto* point = static_cast<trecorddef*>(type("POINT"));
  ASSERT_EQ(point->typ, recorddef);
  auto* y = static_cast<tfieldvarsym*>(point->symtable->find("Y"));
  ASSERT_NE(y, nullptr);
  // x and y take 4 bytes each, which puts tag at offset 8. The 9 bytes used are rounded up to a
  // multiple of 4, so the record has size 12.
  EXPECT_EQ(y->fieldoffset, 4);
  EXPECT_EQ(static_cast<tfieldvarsym*>(point->symtable->find("TAG"))->fieldoffset, 8);
  EXPECT_EQ(point->size(), 12);
  // An alias shares the definition of the type it names, so comparing the pointers is enough.
  EXPECT_EQ(type("ALIAS"), s32inttype);
}

// An enumeration with explicit values indexes no array in the default
// modes (04038); Delphi mode takes it with its whole range.
TEST_F(ParserTest, EnumerationWithGapsAsArrayIndex) {
  parse_program("type\n  color = (red, green = 5, blue);\n  byenum = array[color] of char;\nbegin\nend.");
  EXPECT_EQ(problem_numbers(), std::vector<int32_t>{4038});
}

TEST_F(ParserTest, EnumerationWithGapsAsArrayIndexInDelphiMode) {
  // The mode must be set before the text is parsed. The assignment replaces the whole set of mode
  // switches, and SetUp restores the initial settings for the next test.
  current_settings.modeswitches = tmodeswitches{m_delphi};
  ASSERT_TRUE(parse_program("type\n  color = (red, green = 5, blue);\n  byenum = array[color] of char;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  // The array spans the unused values 1 to 4 as well, from red at 0 to blue at 6.
  EXPECT_EQ(static_cast<tarraydef*>(sym<ttypesym>("BYENUM")->typedef_)->high_range, 6);
}

// A pointer to a type declared later in the same section.
TEST_F(ParserTest, ForwardPointerIsResolvedAtTheEndOfTheSection) {
  // pnode refers to node before it is declared, and the field self refers to it while its record
  // is still being read. Both pointers must end at the one finished definition.
  ASSERT_TRUE(parse_program("type\n  pnode = ^node;\n  node = record next: pnode; self: ^node; end;\nbegin\nend."));
  EXPECT_EQ(problems(), std::vector<Shown>{});
  tdef* node = sym<ttypesym>("NODE")->typedef_;
  EXPECT_EQ(static_cast<tpointerdef*>(sym<ttypesym>("PNODE")->typedef_)->pointeddef, node);
  auto* self = static_cast<tfieldvarsym*>(static_cast<trecorddef*>(node)->symtable->find("SELF"));
  EXPECT_EQ(static_cast<tpointerdef*>(self->vardef)->pointeddef, node);
}

// Variables of the program are static variables of its table.
TEST_F(ParserTest, ProgramVariablesAreStatic) {
  ASSERT_TRUE(parse_program("var a, b: byte; c: array[0..9] of char;\nbegin\nend."));
  for (const char* n : {"A", "B", "C"}) {
    ASSERT_NE(sym(n), nullptr) << n;
    EXPECT_EQ(sym(n)->typ, staticvarsym) << n;
  }
  EXPECT_EQ(sym<tabstractvarsym>("B")->vardef, u8inttype);
}

// A declaration of n names makes n symbols of its type, in order, however
// many names it has; the rules for one name only (an initial value,
// absolute) still see them all.  Parameters: the number of names, and the
// form (0 plain, with a record of as many fields; 1 with an initial value;
// 2 absolute).
class DeclarationsOfManyNames : public ParserTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// Three names, for example, give the lists "v0, v1, v2" and "f0, f1, f2", which each form then
// puts into its own program text.
TEST_P(DeclarationsOfManyNames, GiveEveryNameItsSymbol) {
  const auto [n, form] = GetParam();
  std::string names;
  std::string fields;
  for (int i = 0; i < n; ++i) {
    names += (i ? ", v" : "v") + std::to_string(i);
    fields += (i ? ", f" : "f") + std::to_string(i);
  }
  if (form == 0) {
    ASSERT_TRUE(parse_program("type r = record " + fields + ": word; end;\nvar " + names + ": byte;\nbegin\nend."));
    EXPECT_EQ(problems(), std::vector<Shown>{});
    auto* rec = static_cast<trecorddef*>(sym<ttypesym>("R")->typedef_);
    for (int i = 0; i < n; ++i) {
      const std::string v = "V" + std::to_string(i);
      ASSERT_NE(sym(v.c_str()), nullptr) << v;
      EXPECT_EQ(sym<tabstractvarsym>(v.c_str())->vardef, u8inttype) << v;
      auto* f = static_cast<tfieldvarsym*>(rec->symtable->find("F" + std::to_string(i)));
      ASSERT_NE(f, nullptr) << i;
      // Each field is a word of 2 bytes, so the offset also proves the order: with 13 names the
      // last field, f12, lies at 24.
      EXPECT_EQ(f->fieldoffset, 2 * i) << i;
    }
    return;
  }
  const std::string extra = form == 1 ? " = 1" : " absolute g";
  // g comes first because the absolute form places the variables on it.
  parse_program("var g: longint;\nvar " + names + ": longint" + extra + ";\nbegin\nend.");
  const int32_t once_only = form == 1 ? parser_e_onlyonevariable : parser_e_associatedonlyone;
  // The complaint comes once per declaration, not once per extra name; a single name is allowed
  // and gives none.
  EXPECT_EQ(problem_numbers(), n > 1 ? std::vector<int32_t>{once_only} : std::vector<int32_t>{});
  ASSERT_NE(sym("V0"), nullptr);
  // The first name still gets its absolute symbol when the declaration was reported for having
  // several names.
  if (form == 2) {
    EXPECT_EQ(sym("V0")->typ, absolutevarsym);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DeclarationsOfManyNames,
                         ::testing::Combine(::testing::Values(1, 4, 5, 8, 9, 13), ::testing::Values(0, 1, 2)));

TEST_F(ParserTest, EnumerationValuesAscend) {
  // Column 25 is the closing parenthesis, the token after the value 1 that falls below the 3
  // before it.
  parse_program("type e = (a := 3, b := 1);\nbegin\nend.");
  EXPECT_EQ(problems(), (std::vector<Shown>{{3031, "Values in enumeration types have to be ascending", 1, 25}}));
}

// $IF sees the declared constants, types and variables.
struct CompileTimeCase {
  // Put unchanged between "{$if " and "}", so it has to be a complete condition.
  const char* condition;
  bool expected;
};

class CompileTimeExpressions : public ParserTest, public ::testing::WithParamInterface<CompileTimeCase> {};

TEST_P(CompileTimeExpressions, SeeDeclarations) {
  // The built-in types are those of the unit System.
  module_->implementation_table->insert(cunitsym.create("System", module_));
  // SysLimit goes into the interface table of the built-in types, not into the program's, so that
  // system.syslimit has a constant to find through the unit's name.
  module_->interface_table->insert(cconstsym.create_ord("SysLimit", constord, Tconstexprint(int64_t{3}), s32inttype));
  // The condition stands after all the declarations, since it can see only what has been parsed by
  // then. The branch taken declares either yes or no.
  const std::string src = std::string(
                              "const limit = 10; flag = true; title = 'zrk';\n"
                              "type color = (red, green, blue); rec = record a: longint; b: byte; end;\n"
                              "var buf: array[1..16] of byte; s: string[30];\n"
                              "{$if ") +
                          GetParam().condition + "}const yes = 1;{$else}const no = 1;{$endif}\nbegin\nend.";
  ASSERT_TRUE(parse_program(src));
  EXPECT_EQ(problems(), std::vector<Shown>{}) << GetParam().condition;
  // Both names are checked, so a case fails if neither branch or both were compiled. For "not
  // flag", YES must be missing and NO present.
  EXPECT_EQ(sym("YES") != nullptr, GetParam().expected) << GetParam().condition;
  EXPECT_EQ(sym("NO") != nullptr, !GetParam().expected) << GetParam().condition;
}

// The expected sizes include padding: rec holds a longint and a byte, 5 bytes rounded up to 8. An
// undeclared name inside declared() must give false without any message, as the test also expects
// an empty list of problems.
INSTANTIATE_TEST_SUITE_P(
    Declarations, CompileTimeExpressions,
    ::testing::Values(CompileTimeCase{"declared(limit)", true}, CompileTimeCase{"declared(nothing)", false},
                      CompileTimeCase{"limit > 5", true}, CompileTimeCase{"limit * 2 = 20", true},
                      CompileTimeCase{"flag", true}, CompileTimeCase{"not flag", false},
                      CompileTimeCase{"title = 'zrk'", true}, CompileTimeCase{"ord(blue) = 2", true},
                      CompileTimeCase{"sizeof(rec) = 8", true}, CompileTimeCase{"sizeof(buf) = 16", true},
                      CompileTimeCase{"sizeof(longint) = 4", true}, CompileTimeCase{"high(buf) = 16", true},
                      CompileTimeCase{"high(s) = 30", true}, CompileTimeCase{"high(color) = blue", true},
                      CompileTimeCase{"high(byte) = 255", true},
                      CompileTimeCase{"declared(system.longint)", true},
                      CompileTimeCase{"declared(system.nothing)", false},
                      CompileTimeCase{"sizeof(system.longint) = 4", true},
                      CompileTimeCase{"high(system.byte) = 255", true},
                      CompileTimeCase{"system.syslimit = 3", true}));

}  // namespace
}  // namespace zrk::parsertest
