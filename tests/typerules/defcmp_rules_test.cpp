// The definition comparer over the core types, as tables of pairs: the
// level and the conversion for every integer width against every other,
// Boolean kinds, characters, enumerations and subranges, short strings,
// static arrays, pointers, records, files and formal types; the prologue
// (generic types), the operator search and the epilogue; parameter
// lists, relations and base types.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nodes/node.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/systemunit.h"

namespace zrk {
// Sits in the namespace of the enum so that GoogleTest finds it by argument-dependent lookup. A
// failed EXPECT_EQ then shows the level as its ordinal number.
inline std::ostream& operator<<(std::ostream& os, tequaltype e) { return os << static_cast<int>(e); }
// Prints the name of the conversion from converttype2str, which is indexed by the enum value, so a
// failure message names the conversion where the level above is shown as a bare number.
inline std::ostream& operator<<(std::ostream& os, tconverttype c) { return os << converttype2str[c]; }
}  // namespace zrk

using namespace zrk;
using namespace zrk::typerulestest;

namespace {

// One pair: source and target type, source node kind, options, and the
// level and conversion expected.
struct Pair {
  // Streamed into both checks of the row. It is the only thing that tells which row of a table
  // failed, since the checks run inside one shared loop.
  const char* what;
  tdef* from;
  tdef* to;
  // The level and the conversion are checked separately, because a pair can be te_incompatible and
  // still carry a conversion kind, as the long string row in ShortStrings does.
  tequaltype eq;
  tconverttype conv;
  // The last two fields have defaults, so a row may stop after conv. A row that needs a node kind
  // but no options has to write {} here to reach the next field.
  tcompare_defs_options options = {};
  // Kind of the source expression. With stringconstn, ordconstn, realconstn, arrayconstructn or
  // niln the same two types can get another level than with nothingn.
  tnodetype node = nothingn;
};

// Fixture for the pair tables. The core types and the helpers that build further ones come from
// SystemUnitTest; this class adds the comparison loop, the mode switch and operator declarations.
class Comparer : public SystemUnitTest {
 protected:
  // Shortens compare_defs_ext for tests that do not care about operators: the found routine goes
  // into a local and is dropped. Tests that check which operator was chosen call compare_defs_ext
  // themselves.
  static tequaltype ext(tdef* from, tdef* to, tconverttype& conv, tcompare_defs_options options = {},
                        tnodetype node = nothingn) {
    tprocdef* pd = nullptr;
    return compare_defs_ext(from, to, node, conv, pd, options);
  }
  // Runs the rows in order under the modes and switches set at the time of the call. The EXPECT
  // macros do not return, so one failing row does not hide the rows after it.
  static void expect_pairs(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
      // Reset for each row. No table expects tc_none, so a comparison that left conv unset would
      // fail here instead of passing with the value of the row before.
      tconverttype conv = tc_none;
      EXPECT_EQ(ext(p.from, p.to, conv, p.options, p.node), p.eq) << p.what;
      EXPECT_EQ(conv, p.conv) << p.what;
    }
  }
  // Replaces the whole mode set rather than adding to it: set_mode({m_tp}) after
  // set_mode({m_objzrk}) leaves just m_tp. Local switches are not touched, so one included earlier
  // in a test stays on.
  void set_mode(std::initializer_list<tmodeswitch> modes) {
    current_settings.modeswitches = {};
    for (tmodeswitch m : modes) current_settings.modeswitches.include(m);
  }

  // An assignment operator from -> to in the system unit's table.
  tprocdef* declare_operator(tdef* from, tdef* to) {
    // The search finds the routine by its name in the system unit, its operator kind, its single
    // value parameter and its result. All of these are filled in before the routine is handed
    // back, and calcparas runs after the parameter is in the table.
    tprocdef* pd = add_routine("$assign");
    pd->routine_kind = potype_operator;
    pd->result_def = to;
    pd->param_table->insert(cparavarsym.create("Value", 10, vs_value, from, {}), false);
    pd->calcparas();
    return pd;
  }

  // Passing nullptr as parent makes a root class. The class is both owned by the fixture and given
  // a type name, so callers can build a chain by passing the previous result as the next parent.
  tobjectdef* class_of(const std::string& name, tobjectdef* parent) {
    tobjectdef* c = own(cobjectdef.create(odt_class, name, parent, false));
    name_type(name, c);
    return c;
  }
};

}  // namespace

TEST_F(Comparer, EveryIntegerWidthAgainstEveryOther) {
  // Rows are the source, columns the target, in the order below: X exact,
  // 1 te_convert_l1 (the range fits), 3 te_convert_l3 (it does not).
  tdef* const kinds[] = {u8inttype, u16inttype, u32inttype, u64inttype,
                         s8inttype, s16inttype, s32inttype, s64inttype};
  // Row 0 is Byte: X against itself, 1 against the wider unsigned types, 3 against ShortInt
  // because 255 exceeds 127, then 1 against the wider signed types. Row 4 is ShortInt: 3 against
  // the four unsigned types because of its negative values. The order of kinds and of these
  // strings must stay in step.
  const char* const levels[] = {"X1113111", "3X113311", "33X13331", "333X3333",
                                "3333X111", "33333X11", "333333X1", "3333333X"};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      // The row picks the source and the column the target. For i = 4, j = 0 this reads '3', so
      // ShortInt to Byte has to give te_convert_l3.
      const char l = levels[i][j];
      tconverttype conv = tc_none;
      const tequaltype eq = ext(kinds[i], kinds[j], conv);
      const std::string what = kinds[i]->Typename() + " to " + kinds[j]->Typename();
      EXPECT_EQ(eq, l == 'X' ? te_exact : l == '1' ? te_convert_l1 : te_convert_l3) << what;
      // Off the diagonal the conversion is tc_int_2_int whether or not the range fits; the
      // difference between a fitting and a non-fitting target shows in the level alone.
      EXPECT_EQ(conv, l == 'X' ? tc_equal : tc_int_2_int) << what;
      // The same with a cast: the same levels.
      EXPECT_EQ(ext(kinds[i], kinds[j], conv, {cdo_explicit}), eq) << what;
    }
}

TEST_F(Comparer, SubrangesAndCopiesOfOrdinals) {
  // Same base kind as LongInt with a narrower range, 1..10. It shows that the rule is not
  // symmetric: towards LongInt the pair is te_equal, back from LongInt it is te_convert_l1.
  tdef* sub = ord(s32bit, 1, 10);
  // A second definition with the kind and the range of Byte. Being a separate object it reaches
  // te_equal, not the te_exact that a type gets against itself.
  tdef* bytecopy = ord(u8bit, 0, 255);
  tdef* charsub = ord(uchar, 65, 90);
  expect_pairs({
      {"a subrange to its base", sub, s32inttype, te_equal, tc_equal},
      {"the base to a subrange", s32inttype, sub, te_convert_l1, tc_int_2_int},
      {"a subrange to a byte", sub, u8inttype, te_convert_l1, tc_int_2_int},
      {"a copy of Byte", bytecopy, u8inttype, te_equal, tc_equal},
      {"a character subrange to Char", charsub, cansichartype, te_equal, tc_equal},
      {"Char to a character subrange", cansichartype, charsub, te_convert_l1, tc_int_2_int},
      {"Currency to itself, another definition", ord(scurrency, 0, 1), s64currencytype, te_equal, tc_equal},
      {"void to void", ord(uvoid, 0, 0), voidtype, te_equal, tc_equal},
  });
  // equal_defs accepts te_equal but not te_convert_l1, so its answer depends on the order of its
  // arguments: 1..10 to LongInt is true, LongInt to 1..10 is false.
  EXPECT_TRUE(equal_defs(sub, s32inttype));
  EXPECT_FALSE(equal_defs(s32inttype, sub));
  EXPECT_EQ(compare_defs(sub, s32inttype), te_equal);
  // Two 128-bit or custom-width definitions of one kind have no rule.
  expect_internalerror(200210061, [&] {
    tconverttype c;
    ext(ord(s128bit, 0, 0), s128inttype, c);
  });
  // The second definition has the same 24-bit range, -8388608 to 8388607, and still ends in the
  // internal error. Only the identical object could be compared, so code that makes such types
  // must reuse one definition.
  expect_internalerror(200210061, [&] {
    tconverttype c;
    ext(ord(customint, -8388608, 8388607), s24inttype, c);
  });
}

TEST_F(Comparer, BooleanKinds) {
  // Same kind and range as Boolean but another object, to tell te_equal apart from te_exact.
  tdef* boolcopy = ord(pasbool1, 0, 1);
  const tcompare_defs_options cast = {cdo_explicit};
  // Direction matters for Boolean kinds: Boolean to ByteBool is level 1, ByteBool to Boolean level
  // 3. Between Booleans and integers, and from Char, nothing is possible without cdo_explicit,
  // which is why those pairs appear once plain and once with the cast. Currency to Int64 follows
  // the same pattern and becomes tc_int_2_int under a cast.
  expect_pairs({
      {"Boolean to Boolean8", pasbool1type, pasbool8type, te_convert_l1, tc_bool_2_bool},
      {"Boolean8 to Boolean", pasbool8type, pasbool1type, te_convert_l1, tc_bool_2_bool},
      {"Boolean to ByteBool", pasbool1type, bool8type, te_convert_l1, tc_bool_2_bool},
      {"ByteBool to Boolean", bool8type, pasbool1type, te_convert_l3, tc_bool_2_bool},
      {"ByteBool to LongBool", bool8type, bool32type, te_convert_l1, tc_bool_2_bool},
      {"two definitions of Boolean", boolcopy, pasbool1type, te_equal, tc_equal},
      {"Boolean to Byte", pasbool1type, u8inttype, te_incompatible, tc_not_possible},
      {"Byte to Boolean", u8inttype, pasbool1type, te_incompatible, tc_not_possible},
      {"Boolean to Byte, cast", pasbool1type, u8inttype, te_convert_l1, tc_bool_2_int, cast},
      {"ByteBool to Byte, cast", bool8type, u8inttype, te_convert_l3, tc_bool_2_int, cast},
      {"Byte to Boolean, cast", u8inttype, pasbool1type, te_convert_l3, tc_int_2_bool, cast},
      {"Char to Boolean, cast", cansichartype, pasbool1type, te_convert_l3, tc_int_2_bool, cast},
      {"Boolean to Char, cast", pasbool1type, cansichartype, te_convert_l1, tc_bool_2_int, cast},
      {"Currency to Int64", s64currencytype, s64inttype, te_incompatible, tc_not_possible},
      {"Currency to Int64, cast", s64currencytype, s64inttype, te_convert_l1, tc_int_2_int, cast},
  });
}

TEST_F(Comparer, FloatingPointTargets) {
  const tcompare_defs_options cast = {cdo_explicit};
  // A second definition of Single, expected to be te_equal to the first one.
  tdef* singlecopy = own(cfloatdef.create(s32real, false));
  // The levels give the preference when several targets are possible. LongInt prefers Single
  // (level 3) to Double (level 4), while Currency prefers Double (level 3) to Single (level 4). A
  // float to an integer type stays impossible even with a cast.
  expect_pairs({
      {"Single to Double", s32floattype, s64floattype, te_convert_l1, tc_real_2_real},
      {"Double to Single", s64floattype, s32floattype, te_convert_l2, tc_real_2_real},
      {"two definitions of Single", singlecopy, s32floattype, te_equal, tc_equal},
      {"LongInt to Single", s32inttype, s32floattype, te_convert_l3, tc_int_2_real},
      {"LongInt to Double", s32inttype, s64floattype, te_convert_l4, tc_int_2_real},
      {"QWord to Double", u64inttype, s64floattype, te_convert_l4, tc_int_2_real},
      {"Currency to Double", s64currencytype, s64floattype, te_convert_l3, tc_int_2_real},
      {"Currency to Single", s64currencytype, s32floattype, te_convert_l4, tc_int_2_real},
      {"Double to Currency", s64floattype, s64currencytype, te_convert_l2, tc_real_2_currency},
      {"Double to Int64", s64floattype, s64inttype, te_incompatible, tc_not_possible},
      {"Double to Int64, cast", s64floattype, s64inttype, te_incompatible, tc_not_possible, cast},
      {"Boolean to Double", pasbool1type, s64floattype, te_incompatible, tc_not_possible},
  });
  // Delphi refuses a cast between float kinds of anything but a constant;
  // TP a cast of an integer to a float.
  set_mode({m_delphi});
  // The three rows isolate the condition: the cast alone is refused, the cast of a realconstn node
  // passes, and the same pair without cdo_explicit passes too. The two accepted rows keep the
  // level 2 they have outside Delphi mode.
  expect_pairs({
      {"Double to Single, Delphi cast", s64floattype, s32floattype, te_incompatible, tc_not_possible, cast},
      {"a Double constant to Single, Delphi cast", s64floattype, s32floattype, te_convert_l2, tc_real_2_real,
       cast, realconstn},
      {"Double to Single, Delphi", s64floattype, s32floattype, te_convert_l2, tc_real_2_real},
  });
  set_mode({m_tp});
  // The refusal needs both TP mode and the cast, as the second row shows. Currency is not caught
  // by it: its cast to Double keeps level 3, although Currency is built as an ordinal definition.
  expect_pairs({
      {"LongInt to Double, TP cast", s32inttype, s64floattype, te_incompatible, tc_not_possible, cast},
      {"LongInt to Double, TP", s32inttype, s64floattype, te_convert_l4, tc_int_2_real},
      {"Currency to Double, TP cast", s64currencytype, s64floattype, te_convert_l3, tc_int_2_real, cast},
  });
}

TEST_F(Comparer, Characters) {
  const tcompare_defs_options cast = {cdo_explicit};
  // Char and WideChar convert to each other freely, but at level 1 when widening and level 3 when
  // narrowing. Towards integers a cast is required, and the conversion is then tc_int_2_int rather
  // than tc_char_2_char. A ShortInt cast to Char gets level 3 where Char to Byte gets level 1,
  // since a ShortInt can be negative.
  expect_pairs({
      {"Char to WideChar", cansichartype, cwidechartype, te_convert_l1, tc_char_2_char},
      {"WideChar to Char", cwidechartype, cansichartype, te_convert_l3, tc_char_2_char},
      {"Char to Byte", cansichartype, u8inttype, te_incompatible, tc_not_possible},
      {"Byte to Char", u8inttype, cansichartype, te_incompatible, tc_not_possible},
      {"Char to Byte, cast", cansichartype, u8inttype, te_convert_l1, tc_int_2_int, cast},
      {"ShortInt to Char, cast", s8inttype, cansichartype, te_convert_l3, tc_int_2_int, cast},
      {"WideChar to Word, cast", cwidechartype, u16inttype, te_convert_l1, tc_int_2_int, cast},
      {"Char to a short string", cansichartype, cshortstringtype, te_convert_l1, tc_char_2_string},
      {"WideChar to a short string", cwidechartype, cshortstringtype, te_convert_l4, tc_char_2_string},
      {"a short string to Char", cshortstringtype, cansichartype, te_incompatible, tc_not_possible},
  });
}

TEST_F(Comparer, EnumerationsAndTheirSubranges) {
  tenumdef* e = enumeration({"A", "B", "C"});
  // Covers ordinals 1 to 2 of e, so it is a narrower range of the same enumeration; both
  // directions between the two are level 1 without a cast.
  tenumdef* sub = enum_subrange(e, 1, 2);
  // Shares no symbol with e. It is the control for the rows where a constant is accepted because
  // its symbols match.
  tenumdef* other = enumeration({"X", "Y"});
  // A declaration of its own over the same values (it shares e's symbols).
  tenumdef* twin = own(cenumdef.create());
  twin->symtable.reset(static_cast<tenumsymtable*>(e->symtable->getcopy()));
  // Ordinal of the last of the three values, counted from 0. The copied symbol table alone does
  // not give the new definition its upper bound.
  twin->setmax(2);
  const tcompare_defs_options cast = {cdo_explicit};
  set_mode({m_objzrk});
  // Between e and twin the node decides: ordconstn gives level 1, nothingn gives te_incompatible.
  // Against other, even a constant is refused, so it is the shared symbols that count. A variant
  // needs no cast, while a pointer is refused in this mode even with one.
  expect_pairs({
      {"enumeration to its subrange", e, sub, te_convert_l1, tc_int_2_int},
      {"subrange to its enumeration", sub, e, te_convert_l1, tc_int_2_int},
      {"two enumerations", e, other, te_incompatible, tc_not_possible},
      {"two enumerations, cast", e, other, te_convert_l1, tc_int_2_int, cast},
      {"a value of the same symbols", e, twin, te_convert_l1, tc_int_2_int, {}, ordconstn},
      {"the same symbols, not a constant", e, twin, te_incompatible, tc_not_possible},
      {"a value of other symbols", e, other, te_incompatible, tc_not_possible, {}, ordconstn},
      {"Byte to an enumeration", u8inttype, e, te_incompatible, tc_not_possible},
      {"Byte to an enumeration, cast", u8inttype, e, te_convert_l1, tc_int_2_int, cast},
      {"an enumeration to Byte", e, u8inttype, te_incompatible, tc_not_possible},
      {"an enumeration to Byte, cast", e, u8inttype, te_convert_l1, tc_int_2_int, cast},
      {"Char to an enumeration, cast", cansichartype, e, te_convert_l1, tc_int_2_int, cast},
      {"a pointer to an enumeration, cast", voidpointertype, e, te_incompatible, tc_not_possible, cast},
      {"a variant to an enumeration", cvarianttype, e, te_convert_l1, tc_variant_2_enum},
  });
  // The pointer row above was refused under m_objzrk; here the same pair and the same cast pass,
  // and so does the opposite direction. The mode is the one thing changed between the two tables.
  set_mode({m_delphi});
  expect_pairs({
      {"a pointer to an enumeration, cast in Delphi mode", voidpointertype, e, te_convert_l1, tc_int_2_int,
       cast},
      {"an enumeration to a pointer, cast in Delphi mode", e, voidpointertype, te_convert_l1, tc_int_2_int,
       cast},
  });
}

TEST_F(Comparer, ShortStrings) {
  tstringdef* s10 = shortstr(10);
  tstringdef* s20 = shortstr(20);
  // Same length as s10 but another object, so the pair tests that equal lengths are enough for
  // te_equal.
  tstringdef* s10b = shortstr(10);
  // A length difference costs one level in both directions; 10 to 20 and 20 to 10 are both level
  // 1. For a stringconstn the length of the source is ignored, so string[20] to string[10] becomes
  // te_equal. The long string row ends with te_incompatible but conv set to tc_string_2_string:
  // callers have to judge by the level, not by conv.
  expect_pairs({
      {"string[10] to string[20]", s10, s20, te_convert_l1, tc_string_2_string},
      {"string[20] to string[10]", s20, s10, te_convert_l1, tc_string_2_string},
      {"two string[10]", s10, s10b, te_equal, tc_equal},
      {"a constant to string[10]", s20, s10, te_equal, tc_equal, {}, stringconstn},
      {"ShortString to string[10]", cshortstringtype, s10, te_convert_l1, tc_string_2_string},
      {"a short string to an ansistring", s10, cansistringtype, te_convert_l3, tc_string_2_string},
      {"a short string to a unicode string", s10, cunicodestringtype, te_convert_l5, tc_string_2_string},
      {"an ansistring to a short string", cansistringtype, s10, te_convert_l6, tc_string_2_string},
      {"a unicode string to a short string", cunicodestringtype, s10, te_convert_l3, tc_string_2_string},
      {"a long string to a short string: no level", clongstringtype, s10, te_incompatible,
       tc_string_2_string},
      {"a short string to a byte", s10, u8inttype, te_incompatible, tc_not_possible},
  });
}

TEST_F(Comparer, CharacterArraysAndCharacterPointersToShortStrings) {
  tdef* arr10 = array_of(0, 9, cansichartype);
  // 300 elements, more than the 255 characters a short string can hold. The same array is level 1
  // to an ansistring, which has no such limit.
  tdef* arr300 = array_of(0, 299, cansichartype);
  tdef* warr = array_of(0, 9, cwidechartype);
  // The element type is Byte, of the same size as Char. It shows that the string conversion
  // depends on a character element and not on the element size.
  tdef* bytes = array_of(0, 9, u8inttype);
  set_mode({m_objzrk});
  // The array to short string rows depend on length and element: 10 Chars are level 1, an open
  // array, whose length is not known, level 2, WideChars level 3. For 300 Chars conv still names
  // the conversion while the level is te_incompatible. PChar prefers an ansistring (level 2) to a
  // short string (level 4).
  expect_pairs({
      {"array[0..9] of Char", arr10, cshortstringtype, te_convert_l1, tc_chararray_2_string},
      {"array[0..299] of Char: the kind but no level", arr300, cshortstringtype, te_incompatible,
       tc_chararray_2_string},
      {"array[0..299] of Char to an ansistring", arr300, cansistringtype, te_convert_l1,
       tc_chararray_2_string},
      {"array of WideChar", warr, cshortstringtype, te_convert_l3, tc_chararray_2_string},
      {"an open array of Char", openchararraytype, cshortstringtype, te_convert_l2, tc_chararray_2_string},
      {"an array of bytes", bytes, cshortstringtype, te_incompatible, tc_not_possible},
      {"PChar", charpointertype, cshortstringtype, te_convert_l4, tc_pchar_2_string},
      {"PWideChar", widecharpointertype, cshortstringtype, te_convert_l3, tc_pwchar_2_string},
      {"PChar to an ansistring", charpointertype, cansistringtype, te_convert_l2, tc_pchar_2_string},
  });
  // A string constant typed as a character array: by $H and UNICODESTRINGS.
  expect_pairs(
      {{"a constant, $H-", arr10, cshortstringtype, te_equal, tc_string_2_string, {}, stringconstn}});
  // Turns on $H+ for the rest of the test, since set_mode leaves local switches alone. The $H- row
  // therefore has to run before this line, and the unicode rows below rely on the switch still
  // being set.
  current_settings.localswitches.include(ls_refcounted_strings);
  // The switch moves te_equal from one target to the other: the constant that matched a short
  // string exactly under $H- is now level 1 to it and te_equal to an ansistring.
  expect_pairs(
      {{"a constant, $H+", arr10, cshortstringtype, te_convert_l1, tc_string_2_string, {}, stringconstn},
       {"a constant to an ansistring, $H+",
        arr10,
        cansistringtype,
        te_equal,
        tc_string_2_string,
        {},
        stringconstn}});
  // Both modes are named because set_mode starts from an empty set. With $H+ still on, the
  // preferred target of the constant becomes the unicode string, and the short string drops from
  // level 1 to level 5.
  set_mode({m_objzrk, m_unicodestrings});
  expect_pairs({{"a constant, $H+ and unicode strings",
                 arr10,
                 cshortstringtype,
                 te_convert_l5,
                 tc_string_2_string,
                 {},
                 stringconstn},
                {"a constant to a unicode string",
                 arr10,
                 cunicodestringtype,
                 te_equal,
                 tc_string_2_string,
                 {},
                 stringconstn}});
  // In TP mode the PChar conversion, level 4 above, disappears altogether.
  set_mode({m_tp});
  expect_pairs({{"PChar in TP mode", charpointertype, cshortstringtype, te_incompatible, tc_not_possible}});
}

TEST_F(Comparer, StaticArrays) {
  // The fourth argument is the index type. It is spelled out here so that the arrays differ in
  // just the property that each row names.
  tdef* a = array_of(0, 9, u8inttype, u8inttype);
  tdef* same = array_of(0, 9, u8inttype, u8inttype);
  tdef* shifted = array_of(1, 10, u8inttype, u8inttype);
  tdef* words = array_of(0, 9, u16inttype, u8inttype);
  // Same bounds and element as a, with Int64 as index type. That difference alone makes the pair
  // incompatible, even though 0..9 fits either type.
  tdef* otherindex = array_of(0, 9, u8inttype, s64inttype);
  tarraydef* bools = array_of(0, 7, pasbool1type, u8inttype);
  tarraydef* packedbools = array_of(0, 7, pasbool1type, u8inttype);
  // Marks the array as bit-packed while bounds, element and index stay those of bools, so the
  // packing is the sole cause of the mismatch.
  packedbools->array_options.include(arr_bitpacked);
  tarraydef* chars = array_of(0, 9, cansichartype, u8inttype);
  tarraydef* packedchars = array_of(0, 9, cansichartype, u8inttype);
  // The same flag on an array of Char. Here it makes no difference to the comparison, and the pair
  // remains te_equal.
  packedchars->array_options.include(arr_bitpacked);
  tarraydef* ctor = array_of(0, 9, u8inttype, u8inttype);
  // Gives the array the option of a constructor. The matching row also passes arrayconstructn as
  // node; its 10 elements have to equal the 10 of a.
  ctor->array_options.include(arr_constructor);
  tarraydef* open = open_array_of(u8inttype);
  // The equality of arrays by structure depends on the mode, so the mode has to be set before the
  // table. The Delphi and TP tables at the end refuse the very pair accepted in the first row.
  set_mode({m_objzrk});
  // The open array is te_equal to the static one by itself but te_incompatible with cdo_parameter.
  // A pointer to the element matches an array counted from 0 and not one counted from 1. Any
  // string constant or short string needs a character element: against an array of bytes it is
  // refused.
  expect_pairs({
      {"equal bounds, element and index", a, same, te_equal, tc_equal},
      {"other bounds", a, shifted, te_incompatible, tc_not_possible},
      {"another element", a, words, te_incompatible, tc_not_possible},
      {"another index type", a, otherindex, te_incompatible, tc_not_possible},
      {"packed against not packed", packedbools, bools, te_incompatible, tc_not_possible},
      {"a packed character array is no bit-packed array", packedchars, chars, te_equal, tc_equal},
      {"a string constant to a character array",
       cshortstringtype,
       chars,
       te_convert_l1,
       tc_string_2_chararray,
       {},
       stringconstn},
      {"a short string to a character array", cshortstringtype, chars, te_convert_l1, tc_string_2_chararray},
      {"a short string to an array of bytes", cshortstringtype, a, te_incompatible, tc_not_possible},
      {"Char to a character array", cansichartype, chars, te_convert_l2, tc_char_2_chararray},
      {"an array constructor of the same count",
       ctor,
       a,
       te_convert_l2,
       tc_arrayconstructor_2_array,
       {},
       arrayconstructn},
      {"an open array to a static one", open, a, te_equal, tc_equal},
      {"an open array to a static one, as parameters",
       open,
       a,
       te_incompatible,
       tc_not_possible,
       {cdo_parameter}},
      {"a pointer to the element to a zero-based array", pointer_to(u8inttype), a, te_convert_l1,
       tc_pointer_2_array},
      {"a pointer to the element to an array from 1", pointer_to(u8inttype), shifted, te_incompatible,
       tc_not_possible},
  });
  // a and same differ in nothing but their identity. Outside the mode set above, two separately
  // declared arrays are different types.
  set_mode({m_delphi});
  expect_pairs({{"equal arrays in Delphi mode", a, same, te_incompatible, tc_not_possible}});
  set_mode({m_tp});
  expect_pairs({{"equal arrays in TP mode", a, same, te_incompatible, tc_not_possible}});
}

TEST_F(Comparer, SingleElementToAnOpenArray) {
  tarraydef* bytes = open_array_of(u8inttype);
  trecorddef* rec = record_of("TR", {s32inttype, s32inttype});
  tarraydef* records = open_array_of(rec);
  // One element, bounds 0..0. It looks like the single element case but has to take the array rule
  // and reach te_equal, not level 3.
  tdef* static_bytes = array_of(0, 0, u8inttype, u8inttype);
  set_mode({m_objzrk});
  // The single value must have the element type itself. Word to Byte would convert at level 3 as
  // plain integers, yet Word to an open array of Byte is refused.
  expect_pairs({
      {"the element type", u8inttype, bytes, te_convert_l3, tc_elem_2_openarray},
      {"a record element", rec, records, te_convert_l3, tc_elem_2_openarray},
      {"as a parameter too", u8inttype, bytes, te_convert_l3, tc_elem_2_openarray, {cdo_parameter}},
      {"another ordinal type", u16inttype, bytes, te_incompatible, tc_not_possible},
      {"a one-element static array stays an array", static_bytes, bytes, te_equal, tc_equal},
  });
}

TEST_F(Comparer, BitPackingEndsTheComparisonWithoutAnOperator) {
  tarraydef* bools = array_of(0, 7, pasbool1type, u8inttype);
  tarraydef* packedbools = array_of(0, 7, pasbool1type, u8inttype);
  packedbools->array_options.include(arr_bitpacked);
  tdef* other = array_of(0, 7, u8inttype, u8inttype);
  // An operator for precisely this pair. Without it the check below could not tell a search that
  // found nothing from a search that did not take place.
  declare_operator(packedbools, bools);
  // Control operator for two arrays of the same packing and different elements, which are
  // incompatible by the array rules and therefore depend on the search.
  tprocdef* op = declare_operator(bools, other);
  tconverttype conv;
  tprocdef* pd = nullptr;
  // The options ask for an operator and a fitting one exists, so te_incompatible together with a
  // null pd proves that the packing mismatch returns before the search.
  EXPECT_EQ(compare_defs_ext(packedbools, bools, nothingn, conv, pd, {cdo_check_operator}), te_incompatible);
  EXPECT_EQ(pd, nullptr) << "no operator searched";
  // Arrays of one packing do reach the operator search.
  EXPECT_EQ(compare_defs_ext(bools, other, nothingn, conv, pd, {cdo_check_operator}), te_convert_operator);
  EXPECT_EQ(pd, op);
}

TEST_F(Comparer, TypedPointers) {
  tdef* pbyte = pointer_to(u8inttype);
  tdef* pbyte2 = pointer_to(u8inttype);
  tdef* pword = pointer_to(u16inttype);
  // Two records with the same field, pointed to by separate types. Pointers follow the identity of
  // the records, so equal layout does not make them compatible.
  tdef* prec = pointer_to(record_of("TA", {u8inttype}));
  tdef* prec2 = pointer_to(record_of("TB", {u8inttype}));
  tobjectdef* base = class_of("TBase", nullptr);
  tobjectdef* child = class_of("TChild", base);
  tdef* chars = array_of(0, 9, cansichartype, u8inttype);
  // Ten Chars counted from 1. The bounds are the difference from chars, which converts to PChar at
  // level 1; this one is refused.
  tdef* chars1 = array_of(1, 10, cansichartype, u8inttype);
  const tcompare_defs_options cast = {cdo_explicit};
  set_mode({m_objzrk});
  // Typed and untyped pointers convert both ways at level 1, or level 2 when a character pointer
  // takes part. Class pointers follow inheritance in one direction, child to ancestor. Integers
  // need cdo_explicit or cdo_internal in either case, while Char is refused even with a cast in
  // this mode. The constant rows depend on the node: without stringconstn, a short string to PChar
  // is refused.
  expect_pairs({
      {"two pointers to Byte", pbyte, pbyte2, te_equal, tc_equal},
      {"^Byte to ^Word", pbyte, pword, te_incompatible, tc_not_possible},
      {"pointers to two records", prec, prec2, te_incompatible, tc_not_possible},
      {"^Byte to Pointer", pbyte, voidpointertype, te_convert_l1, tc_equal},
      {"PChar to Pointer", charpointertype, voidpointertype, te_convert_l2, tc_equal},
      {"Pointer to ^Byte", voidpointertype, pbyte, te_convert_l1, tc_equal},
      {"Pointer to PWideChar", voidpointertype, widecharpointertype, te_convert_l2, tc_equal},
      {"nil to ^Byte", voidpointertype, pbyte, te_convert_l1, tc_equal, {}, niln},
      {"a pointer to a class to one to its ancestor", pointer_to(child), pointer_to(base), te_convert_l1,
       tc_equal},
      {"a pointer to a class to one to its descendant", pointer_to(base), pointer_to(child), te_incompatible,
       tc_not_possible},
      {"array[0..9] of Char to PChar", chars, charpointertype, te_convert_l1, tc_array_2_pointer},
      {"array[1..10] of Char to PChar", chars1, charpointertype, te_incompatible, tc_not_possible},
      {"an array of bytes to ^Byte", array_of(0, 3, u8inttype), pbyte, te_convert_l1, tc_array_2_pointer},
      {"a string constant to PChar",
       cshortstringtype,
       charpointertype,
       te_convert_l2,
       tc_cstring_2_pchar,
       {},
       stringconstn},
      {"a string constant to PWideChar",
       cshortstringtype,
       widecharpointertype,
       te_convert_l3,
       tc_cstring_2_pchar,
       {},
       stringconstn},
      {"a character-array constant to PChar",
       chars,
       charpointertype,
       te_convert_l2,
       tc_cstring_2_pchar,
       {},
       stringconstn},
      {"a short string to PChar", cshortstringtype, charpointertype, te_incompatible, tc_not_possible},
      {"an ansistring to PChar, cast", cansistringtype, charpointertype, te_convert_l1, tc_ansistring_2_pchar,
       cast},
      {"a character constant to PChar",
       cansichartype,
       charpointertype,
       te_convert_l1,
       tc_cchar_2_pchar,
       {},
       ordconstn},
      {"a wide character constant to PChar",
       cwidechartype,
       charpointertype,
       te_convert_l2,
       tc_cchar_2_pchar,
       {},
       ordconstn},
      {"an integer to a pointer", s64inttype, pbyte, te_incompatible, tc_not_possible},
      {"an integer to a pointer, cast", s64inttype, pbyte, te_convert_l1, tc_int_2_int, cast},
      {"an integer to a pointer, internal", u8inttype, pbyte, te_convert_l1, tc_int_2_int, {cdo_internal}},
      {"a character to a pointer, cast", cansichartype, pbyte, te_incompatible, tc_not_possible, cast},
      {"void to a pointer, internal", voidtype, pbyte, te_incompatible, tc_not_possible, {cdo_internal}},
      {"a pointer to an integer", pbyte, s64inttype, te_incompatible, tc_not_possible},
      {"a pointer to an integer, cast", pbyte, s64inttype, te_convert_l1, tc_int_2_int, cast},
      {"nil to an integer, cast", voidpointertype, s64inttype, te_convert_l1, tc_equal, cast, niln},
  });
  // Swaps the preference for string constants. Without the mode PChar is level 2 and PWideChar
  // level 3; with it PChar is level 3 and PWideChar level 2.
  set_mode({m_objzrk, m_unicodestrings});
  expect_pairs({{"a string constant to PChar with unicode strings",
                 cshortstringtype,
                 charpointertype,
                 te_convert_l3,
                 tc_cstring_2_pchar,
                 {},
                 stringconstn},
                {"a string constant to PWideChar with unicode strings",
                 cshortstringtype,
                 widecharpointertype,
                 te_convert_l2,
                 tc_cstring_2_pchar,
                 {},
                 stringconstn}});
  // Two rules open up in this mode: an integer constant reaches a pointer without a cast, at the
  // low level 5, and a cast from Char, refused in the first table, gives level 1.
  set_mode({m_delphi});
  expect_pairs({{"an integer constant to a pointer in Delphi mode",
                 s64inttype,
                 pbyte,
                 te_convert_l5,
                 tc_cord_2_pointer,
                 {},
                 ordconstn},
                {"a character to a pointer, cast in Delphi mode", cansichartype, pbyte, te_convert_l1,
                 tc_int_2_int, cast}});
}

TEST_F(Comparer, RecordsFilesAndFormalTypes) {
  trecorddef* ra = record_of("TA", {s32inttype});
  // Same single field as ra. Records are compared by identity, so the pair is incompatible, and
  // this record later stands in for the GUID type.
  trecorddef* rb = record_of("TB", {s32inttype});
  tdef* text = own(cfiledef.createtext());
  tdef* text2 = own(cfiledef.createtext());
  tdef* untyped = cfiletype;
  tdef* ofbyte = own(cfiledef.createtyped(u8inttype));
  tdef* ofbyte2 = own(cfiledef.createtyped(u8inttype));
  tdef* ofword = own(cfiledef.createtyped(u16inttype));
  // Its element type is void. The comparison treats it as te_equal to a file of Byte, where a file
  // of Word is refused.
  tdef* ofvoid = own(cfiledef.createtyped(voidtype));
  tdef* error = own(cerrordef.create());
  tobjectdef* intf = own(cobjectdef.create(odt_interfacecom, "IA", nullptr, false));
  // A text file is neither typed nor untyped for this purpose: it matches another text file but
  // not the untyped one. A formal target takes ordinary types at level 6, the last choice. For an
  // error type conv is tc_equal although the level is te_incompatible, one more case where the
  // level alone decides.
  expect_pairs({
      {"a record to itself", ra, ra, te_exact, tc_equal},
      {"two records of the same fields", ra, rb, te_incompatible, tc_not_possible},
      {"a COM interface to a record", intf, ra, te_incompatible, tc_not_possible},
      {"two text files", text, text2, te_equal, tc_equal},
      {"a text file to an untyped file", text, untyped, te_incompatible, tc_not_possible},
      {"a typed file to an untyped file", ofbyte, untyped, te_convert_l1, tc_equal},
      {"an untyped file to a typed file", untyped, ofbyte, te_convert_l1, tc_equal},
      {"two files of Byte", ofbyte, ofbyte2, te_equal, tc_equal},
      {"a file of Byte to a file of Word", ofbyte, ofword, te_incompatible, tc_not_possible},
      {"a file of void to a file of Byte", ofvoid, ofbyte, te_equal, tc_equal},
      {"a byte to a formal type", u8inttype, cformaltype, te_convert_l6, tc_equal},
      {"a record to a formal type", ra, ctypedformaltype, te_convert_l6, tc_equal},
      {"a formal type to another", cformaltype, ctypedformaltype, te_equal, tc_equal},
      {"an error type to a formal type", error, cformaltype, te_incompatible, tc_equal},
  });
  // The GUID record takes interfaces.
  trecorddef* saved = rec_tguid;
  // The rule looks at this global and not at the record's name or fields. Before the change the
  // interface was refused for a record; once the global points to rb the conversion is
  // tc_intf_2_guid at level 1.
  rec_tguid = rb;
  expect_pairs({{"a COM interface to TGUID", intf, rb, te_convert_l1, tc_intf_2_guid}});
  // The global outlives the test, so it must not keep pointing at a record that belongs to this
  // one. Failed EXPECT checks do not return, so the line is reached after them too.
  rec_tguid = saved;
}

TEST_F(Comparer, PrologueNilUndefinedAndDistinctOptions) {
  tconverttype conv = tc_none;
  tprocdef* pd = declare_operator(u8inttype, cshortstringtype);
  // Starts as a real operator instead of null. Had the early exit for a null type cleared the
  // parameter, the check below would see the difference.
  tprocdef* untouched = pd;
  // A null source ends the comparison at once: the level is te_incompatible, conv is
  // tc_not_possible, and the operator search asked for by the option is not reached.
  EXPECT_EQ(compare_defs_ext(nullptr, u8inttype, nothingn, conv, untouched, {cdo_check_operator}),
            te_incompatible);
  EXPECT_EQ(conv, tc_not_possible);
  EXPECT_EQ(untouched, pd) << "the operator is left alone";
  tdef* undefined = own(cundefineddef.create(false));
  // Once with no options and once with an internal cast: the undefined type matches a short string
  // as te_exact both times. The strict option added in the last check of the loop does not disturb
  // a type compared with itself.
  for (tcompare_defs_options o :
       {tcompare_defs_options{}, tcompare_defs_options{cdo_explicit, cdo_internal}}) {
    EXPECT_EQ(ext(undefined, cshortstringtype, conv, o), te_exact);
    EXPECT_EQ(conv, tc_equal);
    EXPECT_EQ(ext(u8inttype, u8inttype, conv, o + tcompare_defs_options{cdo_strict_undefined}), te_exact);
  }
  // The strict option takes away the free match of undefined types; the pair is then judged as two
  // unrelated types.
  EXPECT_EQ(ext(cshortstringtype, undefined, conv, {cdo_strict_undefined}), te_incompatible);
}

TEST_F(Comparer, SpecializationsOfOneGeneric) {
  trecorddef* gen = record_of("TGen", {});
  gen->defoptions.include(df_generic);
  // The parameter T of the generic itself is bound to an undefined type. The rows that match the
  // generic with its specialization depend on this, as the replacement further down shows.
  ttypesym* t_undefined = own_sym(ctypesym.create("T", own(cundefineddef.create(false))));
  gen->genericparas = std::make_unique<TJXHashList>();
  gen->genericparas->add("T", t_undefined);
  // Builds an empty record marked as a specialization of gen, with its own parameter list that
  // binds T to the given type. The records have no fields, so whatever makes two of them equal
  // must come from the generic data.
  auto specialize = [&](const std::string& name, tdef* param) {
    trecorddef* s = record_of(name, {});
    s->defoptions.include(df_specialization);
    s->genericdef = gen;
    s->genericparas = std::make_unique<TJXHashList>();
    s->genericparas->add("T", own_sym(ctypesym.create("T", param)));
    return s;
  };
  trecorddef* ofbyte = specialize("TGenByte", u8inttype);
  // Uses a separate definition of Byte, so the parameters of ofbyte and ofbyte2 are te_equal and
  // not identical. That is enough for the two specializations to be te_equal.
  trecorddef* ofbyte2 = specialize("TGenByte2", ord(u8bit, 0, 255));
  trecorddef* ofword = specialize("TGenWord", u16inttype);
  // Parameters that differ do not end the comparison with an error: Byte against Word falls
  // through to the ordinary record rules, which refuse two different records.
  expect_pairs({
      {"two specializations of equal parameters", ofbyte, ofbyte2, te_equal, tc_equal},
      {"two specializations of other parameters: the record rules", ofbyte, ofword, te_incompatible,
       tc_not_possible},
      {"the generic and its own specialization", gen, ofbyte, te_equal, tc_equal},
      {"a specialization and its generic", ofbyte, gen, te_equal, tc_equal},
  });
  // Binds T of the generic to Byte, the same type that ofbyte has, and the match is lost all the
  // same. The link needs an undefined parameter in the generic. This has to follow the table
  // above, whose last two rows rely on the old binding.
  gen->genericparas->put(0, own_sym(ctypesym.create("T", u8inttype)));
  expect_pairs({{"the generic once its parameter is no longer undefined", gen, ofbyte, te_incompatible,
                 tc_not_possible}});
  // Leaves ofword marked as a specialization of gen but without a parameter list. Comparing it
  // with another specialization then raises the internal error rather than giving a level.
  ofword->genericparas.reset();
  expect_internalerror(2013030901, [&] {
    tconverttype c;
    ext(ofbyte, ofword, c);
  });
}

TEST_F(Comparer, TheOperatorSearchAndItsConditions) {
  trecorddef* ra = record_of("TA", {s32inttype});
  trecorddef* rb = record_of("TB", {s32inttype});
  // The records are incompatible by their own rules, so te_convert_operator in a row can come from
  // this routine alone.
  tprocdef* op = declare_operator(ra, rb);
  struct Row {
    const char* what;
    tcompare_defs_options options;
    tequaltype eq;
  };
  // The search needs cdo_check_operator; cdo_allow_variant without it starts none. cdo_internal
  // suppresses the search, unless cdo_allow_variant is given as well, and then the user operator
  // is found too.
  const Row rows[] = {
      {"with cdo_check_operator", {cdo_check_operator}, te_convert_operator},
      {"compare_defs' options", {cdo_check_operator, cdo_allow_variant}, te_convert_operator},
      {"no search asked for", {}, te_incompatible},
      {"only variants searched", {cdo_allow_variant}, te_incompatible},
      {"internal conversions search none", {cdo_check_operator, cdo_internal}, te_incompatible},
      {"internal conversions with variants allowed",
       {cdo_check_operator, cdo_internal, cdo_allow_variant},
       te_convert_operator},
  };
  for (const Row& r : rows) {
    tconverttype conv;
    // Null at the start of each row, so an operator found in an earlier row cannot satisfy the
    // check in a later one.
    tprocdef* pd = nullptr;
    EXPECT_EQ(compare_defs_ext(ra, rb, nothingn, conv, pd, r.options), r.eq) << r.what;
    EXPECT_EQ(pd, r.eq == te_convert_operator ? op : nullptr) << r.what;
    // conv stays tc_not_possible even when an operator is found. A caller learns of the operator
    // from the level and from pd, not from conv.
    EXPECT_EQ(conv, tc_not_possible) << r.what;
  }
  // compare_defs does search operators, while equal_defs on the same pair is false: an operator
  // makes types assignable, not equal.
  EXPECT_EQ(compare_defs(ra, rb), te_convert_operator);
  EXPECT_FALSE(equal_defs(ra, rb));
  // An explicit cast tries the explicit operator first.
  tprocdef* explicit_op = add_routine("$explicit");
  // Same source and target as the $assign routine, which is still declared. Both fit the call
  // below, so the one that comes back shows the order of the search.
  explicit_op->routine_kind = potype_operator;
  explicit_op->result_def = rb;
  explicit_op->param_table->insert(cparavarsym.create("Value", 10, vs_value, ra, {}), false);
  explicit_op->calcparas();
  tconverttype conv;
  tprocdef* pd = nullptr;
  EXPECT_EQ(compare_defs_ext(ra, rb, nothingn, conv, pd, {cdo_check_operator, cdo_explicit}),
            te_convert_operator);
  // With cdo_explicit the result is the $explicit routine. In the table above, where the options
  // lacked it, op was the one returned.
  EXPECT_EQ(pd, explicit_op);
}

// ---------------------------------------------------------------------------
// Parameter lists

namespace {

// Builds parameter lists for compare_paras on top of the type helpers of Comparer. The lists
// belong to routine definitions owned by the fixture.
class ParameterLists : public Comparer {
 protected:
  // A list of value parameters of the types (univ where asked).
  tparalist* paras(std::vector<tdef*> types, std::vector<bool> univ = {}) {
    // The returned list lives inside this routine, so the routine has to be owned by the fixture
    // for the pointer to stay valid until the test ends.
    tprocdef* pd = own(cprocdef.create(2, false));
    // Numbers go up in steps of 10, so two types give P10 and P20. The number also forms the name,
    // which keeps the names in one table distinct.
    uint16_t nr = 10;
    for (size_t i = 0; i < types.size(); ++i) {
      tparavarsym* p = cparavarsym.create("P" + std::to_string(nr), nr, vs_value, types[i], tvaroptions{});
      // univ may be shorter than types; positions beyond its end count as false, so the default
      // empty vector gives plain value parameters.
      p->univpara = i < univ.size() && univ[i];
      pd->param_table->insert(p);
      nr += 10;
    }
    // Has to run after the last insertion and before params is read, as the caller receives that
    // list and not the table.
    pd->calcparas();
    return pd->params.get();
  }
  // Makes a new symbol at each call. Two parameters given constant(5) hold different symbols of
  // equal value, so a match between them shows that values are compared.
  tconstsym* constant(int64_t v) { return own_sym(cconstsym.create_ord("C", constord, v, s32inttype)); }
};

}  // namespace

TEST_F(ParameterLists, UnivParametersOfTheSameSize) {
  // One LongInt field, so the record is 4 bytes, the size of the univ parameter it is compared
  // with.
  trecorddef* rec4 = record_of("TRec4", {s32inttype});
  name_type("TRec4", rec4);
  tparalist* byrecord = paras({rec4});
  tparalist* byuniv = paras({s32inttype}, {true});
  // Equal size is what makes the record acceptable to the univ LongInt, at the weak level 5. Int64
  // below, with 8 bytes against 4, is refused.
  EXPECT_EQ(compare_paras(byrecord, byuniv, cp_procvar, {}), te_convert_l5);
  EXPECT_TRUE(shown().empty());
  // The option changes the messages and not the result: the level is 5 as before, and one warning
  // appears that names both types.
  EXPECT_EQ(compare_paras(byrecord, byuniv, cp_procvar, {cpo_warn_incompatible_univ}), te_convert_l5);
  EXPECT_EQ(shown(),
            (std::vector<Shown>{{4095,
                                 "Coerced univ parameter type in procedural variable may cause crash or "
                                 "memory corruption: TRec4 to LongInt"}}));
  // With univ ignored the record and the LongInt are compared as ordinary types, and those are
  // incompatible.
  EXPECT_EQ(compare_paras(byrecord, byuniv, cp_procvar, {cpo_ignoreuniv}), te_incompatible);
  EXPECT_EQ(compare_paras(paras({s64inttype}), byuniv, cp_procvar, {}), te_incompatible) << "another size";
  // The same two lists in the other order. univ on the first list gives no freedom, so callers
  // have to pass the list with the univ parameters second.
  EXPECT_EQ(compare_paras(byuniv, byrecord, cp_procvar, {}), te_incompatible)
      << "only the second side's univ";
  // Passed alike: no warning.
  numbered.clear();
  // LongWord and LongInt have the same size and are passed in the same way, so the warning option
  // yields no message, yet the univ match still sets level 5.
  EXPECT_EQ(compare_paras(paras({u32inttype}), paras({s32inttype}, {true}), cp_procvar,
                          {cpo_warn_incompatible_univ}),
            te_convert_l5);
  EXPECT_TRUE(shown().empty());
}

TEST_F(ParameterLists, DefaultValuesAndCodePages) {
  tparalist* a = paras({s32inttype});
  tparalist* b = paras({s32inttype});
  tparalist* c = paras({s32inttype});
  a->at<tparavarsym>(0)->defaultconstsym = constant(5);
  b->at<tparavarsym>(0)->defaultconstsym = constant(5);
  EXPECT_EQ(compare_paras(a, b, cp_all, {cpo_comparedefaultvalue}), te_exact);
  // Replaces just the second default, 6 against 5. The types still agree, so the result now
  // depends on whether the option asks for defaults.
  b->at<tparavarsym>(0)->defaultconstsym = constant(6);
  EXPECT_EQ(compare_paras(a, b, cp_all, {cpo_comparedefaultvalue}), te_incompatible) << "other values";
  EXPECT_EQ(compare_paras(a, b, cp_all, {}), te_exact) << "not compared";
  // The check is not symmetric: a default that the second list has and the first lacks is a
  // mismatch, while the opposite case in the next check passes as te_exact.
  EXPECT_EQ(compare_paras(c, b, cp_all, {cpo_comparedefaultvalue}), te_incompatible)
      << "a default only on the second";
  EXPECT_EQ(compare_paras(a, c, cp_all, {cpo_comparedefaultvalue}), te_exact)
      << "a default only on the first";

  tdef* raw = own(cstringdef.createansi(65535, false));
  tdef* cp1252 = own(cstringdef.createansi(1252, false));
  // Compared directly, raw to 1252 is te_equal, as AnsistringCodePages shows. Between parameter
  // lists it drops to level 1 unless one of the two code page options is given; either of them
  // restores te_equal.
  EXPECT_EQ(compare_paras(paras({raw}), paras({cp1252}), cp_all, {}), te_convert_l1);
  EXPECT_EQ(compare_paras(paras({raw}), paras({cp1252}), cp_all, {cpo_keepcodepage}), te_equal);
  EXPECT_EQ(compare_paras(paras({raw}), paras({cp1252}), cp_all, {cpo_keepcodepage2}), te_equal);
}

TEST_F(ParameterLists, OpenTypesAndGenericParameters) {
  // A second short string definition of length 0, the form used here for an open string. It
  // differs from openshortstringtype in identity, which gives te_equal instead of te_exact.
  tdef* open2 = own(cstringdef.createshort(0, false));
  EXPECT_EQ(compare_paras(paras({openshortstringtype}), paras({open2}), cp_all, {}), te_equal);
  EXPECT_EQ(compare_paras(paras({openshortstringtype}), paras({open2}), cp_all, {cpo_openequalisexact}),
            te_exact);

  // The generic parameter T of a forward declaration and of the
  // implementation: two undefined types owned by their parameter tables.
  tprocdef* fw = own(cprocdef.create(2, false));
  tprocdef* impl = own(cprocdef.create(2, false));
  auto generic_para = [&](tprocdef* pd) {
    // Not passed to own(), because insertdef on the next lines hands it to the parameter table; a
    // second owner would free it twice.
    tdef* t = cundefineddef.create(false);
    pd->param_table->insertdef(t);
    ttypesym* ts = own_sym(ctypesym.create("T", t));
    // Marks the type symbol as a generic parameter. The parameter A that follows has this
    // undefined type, which makes the routine look like one that uses its own T.
    ts->symoptions.include(sp_generic_para);
    pd->param_table->insert(cparavarsym.create("A", 10, vs_value, t, tvaroptions{}));
    pd->calcparas();
    return t;
  };
  tdef* tfw = generic_para(fw);
  tdef* timpl = generic_para(impl);
  // Each type is looked up in the table passed for its side. The next check swaps the two tables
  // while the types stay in place, and the match is gone.
  EXPECT_TRUE(equal_genfunc_paradefs(tfw, timpl, fw->param_table.get(), impl->param_table.get()));
  EXPECT_FALSE(equal_genfunc_paradefs(tfw, timpl, impl->param_table.get(), fw->param_table.get()));
  EXPECT_EQ(compare_paras(fw->params.get(), impl->params.get(), cp_all, {}), te_incompatible)
      << "undefined types are incompatible between parameter lists";
  // cpo_generic lets the undefined types of the two lists be matched as parameters of a generic
  // routine and raises the result from te_incompatible to te_exact.
  EXPECT_EQ(compare_paras(fw->params.get(), impl->params.get(), cp_all, {cpo_generic}), te_exact);
  // Puts the constraint on the implementation's type. It changes timpl for good, so it comes after
  // the checks that expect the two types to match.
  timpl->defoptions.include(df_genconstraint);
  EXPECT_FALSE(equal_genfunc_paradefs(tfw, timpl, fw->param_table.get(), impl->param_table.get()))
      << "only the forward declaration may carry constraints";
}

// ---------------------------------------------------------------------------
// Relations and base types

TEST_F(Comparer, RelationsOfClasses) {
  // A chain of three, TA above TB above TC, so that relating TC to TA has to pass through a class
  // in between.
  tobjectdef* a = class_of("TA", nullptr);
  tobjectdef* b = class_of("TB", a);
  tobjectdef* c = class_of("TC", b);
  EXPECT_TRUE(def_is_related(c, a));
  EXPECT_TRUE(def_is_related(c, c));
  EXPECT_FALSE(def_is_related(a, c));
  // Types that are not classes give false on either side. A null type is different and raises the
  // internal error in the check that follows.
  EXPECT_FALSE(def_is_related(record_of("TR", {}), a));
  EXPECT_FALSE(def_is_related(a, u8inttype));
  expect_internalerror(2013102303, [&] { def_is_related(nullptr, a); });
  // A child method may return a descendant of the parent's result type but not an ancestor. For
  // other types the results must be equal: a copy of Byte passes, Word does not.
  EXPECT_TRUE(compatible_childmethod_resultdef(a, c));
  EXPECT_FALSE(compatible_childmethod_resultdef(c, a));
  EXPECT_TRUE(compatible_childmethod_resultdef(u8inttype, ord(u8bit, 0, 255)));
  EXPECT_FALSE(compatible_childmethod_resultdef(u8inttype, u16inttype));

  tobjectdef* intf = own(cobjectdef.create(odt_interfacecom, "IA", nullptr, false));
  TImplementedInterface* ii = cimplementedinterface.create(intf);
  // Added to TB alone, with TC below it. The lookup on TB returns this very entry, the one on TC
  // returns null.
  b->implemented_interfaces->add(ii);
  EXPECT_EQ(find_implemented_interface(b, intf), ii);
  EXPECT_EQ(find_implemented_interface(c, intf), nullptr) << "ancestors are not searched";
  // A null class and a null interface raise different error numbers, so the two checks tell which
  // argument was caught.
  expect_internalerror(2013102301, [&] { find_implemented_interface(nullptr, intf); });
  expect_internalerror(2013102302, [&] { find_implemented_interface(b, nullptr); });
}

TEST_F(Comparer, ObjectiveCClassesToTheirProtocolsAndFromId) {
  tdef* saved_id = objc_idtype;
  // The id type is recognised through this global, so the test needs a pointer definition of its
  // own here. Another pointer, as in the last row, does not get the conversion.
  objc_idtype = pointer_to(record_of("objc_object", {}));
  tobjectdef* proto = own(cobjectdef.create(odt_objcprotocol, "NSFastEnumeration", nullptr, false));
  tobjectdef* other = own(cobjectdef.create(odt_objcprotocol, "NSCopying", nullptr, false));
  tobjectdef* root = own(cobjectdef.create(odt_objcclass, "NSObject", nullptr, false));
  tobjectdef* array = own(cobjectdef.create(odt_objcclass, "NSArray", root, false));
  tobjectdef* mutable_array = own(cobjectdef.create(odt_objcclass, "NSMutableArray", array, false));
  // NSArray is the sole adopter. NSObject above it and NSMutableArray below it have no entry of
  // their own, which lets the rows tell inheritance downwards from upwards.
  array->implemented_interfaces->add(cimplementedinterface.create(proto));
  // NSMutableArray reaches the protocol through its ancestor, so this comparison walks up the
  // classes, unlike find_implemented_interface, which looks at the given class alone.
  expect_pairs({
      {"an adopting class to its protocol", array, proto, te_convert_l2, tc_equal},
      {"a descendant of the adopter", mutable_array, proto, te_convert_l2, tc_equal},
      {"a class that does not adopt it", root, proto, te_incompatible, tc_not_possible},
      {"a protocol the class does not adopt", array, other, te_incompatible, tc_not_possible},
      {"id to a class", objc_idtype, array, te_convert_l2, tc_equal},
      {"id to a protocol", objc_idtype, proto, te_convert_l2, tc_equal},
      {"another pointer to a class", pointer_to(u8inttype), array, te_incompatible, tc_not_possible},
  });
  // Later tests read the same global, so the value found at the start goes back in.
  objc_idtype = saved_id;
}

// The other directions: Objective-C classes, protocols and their class
// references to id and the class type, id to a class reference, and
// protocols that inherit from protocols.
TEST_F(Comparer, ObjectiveCTypesToIdAndClassReferences) {
  tdef* saved_id = objc_idtype;
  tdef* saved_meta = objc_metaclasstype;
  objc_idtype = pointer_to(record_of("objc_object", {}));
  objc_metaclasstype = pointer_to(record_of("objc_class", {}));
  tobjectdef* drawable = own(cobjectdef.create(odt_objcprotocol, "Drawable", nullptr, false));
  tobjectdef* sized = own(cobjectdef.create(odt_objcprotocol, "Sized", nullptr, false));
  // For a protocol the entry in implemented_interfaces means inheritance: Sized inherits Drawable.
  // The same list on a class means adoption.
  sized->implemented_interfaces->add(cimplementedinterface.create(drawable));
  tobjectdef* root = own(cobjectdef.create(odt_objcclass, "NSObject", nullptr, false));
  tobjectdef* shape = own(cobjectdef.create(odt_objcclass, "TShape", root, false));
  // TShape names Sized and not Drawable. Drawable is therefore two steps away, and the row for it
  // expects te_incompatible.
  shape->implemented_interfaces->add(cimplementedinterface.create(sized));
  // A plain class as control: neither the object nor its class reference may convert to id or to
  // the class type.
  tobjectdef* pascal = class_of("TPascal", nullptr);
  tdef* rootref = own(cclassrefdef.create(root));
  tdef* shaperef = own(cclassrefdef.create(shape));
  tdef* pascalref = own(cclassrefdef.create(pascal));
  // id and the class type convert to each other at level 2, but they are not interchangeable: id
  // goes to a class reference at level 1, the class type does not. Inheritance works one way for
  // classes, protocols and class references, from descendant to ancestor.
  expect_pairs({
      {"a class to id", shape, objc_idtype, te_convert_l2, tc_equal},
      {"a protocol to id", drawable, objc_idtype, te_convert_l2, tc_equal},
      {"a Pascal class to id", pascal, objc_idtype, te_incompatible, tc_not_possible},
      {"a class to its ancestor", shape, root, te_convert_l1, tc_equal},
      {"a class to its descendant", root, shape, te_incompatible, tc_not_possible},
      {"a protocol to the protocol it inherits", sized, drawable, te_convert_l1, tc_equal},
      {"a protocol to one that inherits it", drawable, sized, te_incompatible, tc_not_possible},
      // Only the protocols a class names itself count, not those its
      // protocols inherit.
      {"a class to a protocol its protocol inherits", shape, drawable, te_incompatible, tc_not_possible},
      {"a class reference to the class type", shaperef, objc_metaclasstype, te_convert_l2, tc_equal},
      {"a class reference to id", shaperef, objc_idtype, te_convert_l2, tc_equal},
      {"a Pascal class reference to the class type", pascalref, objc_metaclasstype, te_incompatible,
       tc_not_possible},
      {"id to a class reference", objc_idtype, shaperef, te_convert_l1, tc_equal},
      {"the class type to a class reference", objc_metaclasstype, shaperef, te_incompatible, tc_not_possible},
      {"id to the class type", objc_idtype, objc_metaclasstype, te_convert_l2, tc_equal},
      {"the class type to id", objc_metaclasstype, objc_idtype, te_convert_l2, tc_equal},
      {"a descendant's class reference to an ancestor's", shaperef, rootref, te_convert_l1, tc_equal},
      {"an ancestor's class reference to a descendant's", rootref, shaperef, te_incompatible, tc_not_possible},
  });
  // Both globals were replaced, so both are put back; the records they point to belong to this
  // test.
  objc_metaclasstype = saved_meta;
  objc_idtype = saved_id;
}

TEST_F(Comparer, SharedBaseTypes) {
  tenumdef* e = enumeration({"A", "B", "C"});
  struct Row {
    const char* what;
    tdef* a;
    tdef* b;
    // The answer expected from is_subequal, a yes or no on a shared base type that says nothing
    // about the quality of a conversion.
    bool subequal;
  };
  // Integers of different width share a base and so do the Boolean kinds, while Char and WideChar
  // do not, although they convert to each other. Custom widths need the same range: signed and
  // unsigned 24 bits fail. Currency stays apart from Int64, and a null type gives false rather
  // than an internal error.
  const Row rows[] = {
      {"Byte and Int64", u8inttype, s64inttype, true},
      {"Boolean and ByteBool", pasbool1type, bool8type, true},
      {"Char and Char", cansichartype, ord(uchar, 65, 90), true},
      {"Char and WideChar", cansichartype, cwidechartype, false},
      {"Char and Byte", cansichartype, u8inttype, false},
      {"an enumeration and its subrange", e, enum_subrange(e, 1, 2), true},
      {"two enumerations", e, enumeration({"X"}), false},
      {"Byte and an enumeration", u8inttype, e, false},
      {"custom widths of one range", s24inttype, ord(customint, -8388608, 8388607), true},
      {"custom widths of two ranges", s24inttype, u24inttype, false},
      {"Currency and Int64", s64currencytype, s64inttype, false},
      {"none", nullptr, u8inttype, false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_subequal(r.a, r.b), r.subequal) << r.what;
}

TEST_F(Comparer, AnsistringCodePages) {
  tdef* cp1252 = own(cstringdef.createansi(1252, false));
  tdef* cp1251 = own(cstringdef.createansi(1251, false));
  // Code page 65535 marks a string of raw bytes. It matches a specific code page as te_equal in
  // both directions, with no conversion.
  tdef* raw = own(cstringdef.createansi(65535, false));
  tdef* utf8 = own(cstringdef.createansi(65001, false));
  // From 1252 the order of preference is UTF-8 (level 1), the default ansistring (level 2), then
  // another code page (level 3). A short string ranks UTF-8 at 2 and page 1252 at 4; with the
  // level 3 for the default ansistring in ShortStrings, the order has the same shape.
  expect_pairs({
      {"a code page to raw bytes", cp1252, raw, te_equal, tc_equal},
      {"raw bytes to a code page", raw, cp1252, te_equal, tc_equal},
      {"two code pages", cp1252, cp1251, te_convert_l3, tc_string_2_string},
      {"a code page to UTF-8", cp1252, utf8, te_convert_l1, tc_string_2_string},
      {"a code page to the default ansistring", cp1252, cansistringtype, te_convert_l2, tc_string_2_string},
      {"a short string to UTF-8", cshortstringtype, utf8, te_convert_l2, tc_string_2_string},
      {"a short string to a code page", cshortstringtype, cp1252, te_convert_l4, tc_string_2_string},
  });
}
