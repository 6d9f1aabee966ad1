/*
 * Decides how far one type is from another and which conversion bridges the gap, then builds
 * parameter-list, routine and class checks on that answer. compare_defs_ext settles identical,
 * undefined and generic types first, then calls one rule chosen by the target kind, which reports
 * a level and a conversion through a shared tcompare. If that rule finds nothing, an assignment
 * operator may be searched. Levels are ordered from te_incompatible up to te_exact, so they are
 * compared with < and merged with a minimum. Element, pointee and parameter types are compared by
 * the same machinery, which makes much of this code mutually recursive.
 */
#include "typerules/defcmp.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }
bool refcounted_strings() { return current_settings.localswitches.contains(ls_refcounted_strings); }

// One comparison: the two types, the source node kind, the options and
// the conversion being chosen.  A rule gives a level, setting the
// conversion with give().
struct tcompare {
  tdef* from;
  tdef* to;
  tnodetype fromtreetype;
  tcompare_defs_options options;
  // Refers to the caller's variable, so a rule writes the result directly. It starts as
  // tc_not_possible, and a rule may set it and still return te_incompatible (a 300-byte character
  // array to a short string in chararray_to_string), so the level has to be read before the
  // conversion.
  tconverttype& doconv;
  // The level returned skips the operator search and the epilogue.
  bool at_once = false;

  bool isexplicit() const { return options.contains(cdo_explicit); }
  bool internal() const { return options.contains(cdo_internal); }
  bool fromnil() const { return fromtreetype == niln; }
  // Lets a rule name its conversion and its level in one return statement. A te_equal returned
  // without it leaves tc_not_possible, which compare_defs_ext turns into tc_equal; the te_convert
  // levels get no such default, so their rules must set the conversion themselves.
  tequaltype give(tconverttype conv, tequaltype eq) {
    doconv = conv;
    return eq;
  }
};

using tcomparerule = tequaltype (*)(tcompare& c);

const tdef* element_of(const tdef* def) { return cast<tarraydef>(def)->elementdef(); }
// Serves class references as well as pointers, as compare_to_classref shows. The result may be
// null, so callers test it before they look inside.
tdef* pointee(const tdef* def) { return cast<tabstractpointerdef>(def)->pointeddef; }

// A packed character array whose elements are not whole bytes.
bool is_bitpacked_chararray(const tdef* def) {
  // Elements of exactly 8 bits are still ordinary characters, so such a packed array keeps its
  // string conversions. With 7-bit elements the characters no longer start on byte boundaries and
  // the string rules have to stay away.
  return is_packed_array(def) && cast<tarraydef>(def)->elepackedbitsize() != 8;
}

// The target points to characters of the width that string constants
// have by the UNICODESTRINGS switch.
bool char_width_matches(const tdef* to) { return mode(m_unicodestrings) ? is_pwidechar(to) : is_pchar(to); }

bool points_to_chars(const tdef* def) { return is_pchar(def) || is_pwidechar(def); }

// ---------------------------------------------------------------------------
// Ordinal targets

// The four base kinds of the ordinal kinds.
enum tordbase : uint8_t { ob_void = 0, ob_char, ob_int, ob_bool };

// Depends on the boolean kinds lying in one unbroken run from pasbool1 to bool64bit. Whatever is
// not void, character or boolean counts as an integer, scurrency included, which is why
// compare_orddefs treats currency apart before it uses the tables.
constexpr tordbase ord_base_of(tordtype t) {
  if (t == uvoid) return ob_void;
  if (t == uchar || t == uwidechar) return ob_char;
  if (t >= pasbool1 && t <= bool64bit) return ob_bool;
  return ob_int;
}

// ord_base_of by kind, looked up at every ordinal comparison.
constexpr auto ord_bases = [] {
  std::array<tordbase, tordtype_count> a{};
  for (int t = 0; t < tordtype_count; ++t) a[static_cast<size_t>(t)] = ord_base_of(static_cast<tordtype>(t));
  return a;
}();

tordbase ord_base(tordtype t) { return ord_bases[t]; }

// The conversion between base kinds, rows the source, columns the target.
constexpr tconverttype implicit_ordconv[4][4] = {
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_char_2_char, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_not_possible, tc_int_2_int, tc_not_possible},
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_bool_2_bool}};
// Rows and columns follow the order of tordbase, so a new base kind needs both. Void stays
// impossible even in a cast, but the other kinds may cross: boolean to character is row 3, column
// 1, tc_bool_2_int, while character to boolean is row 1, column 3, tc_int_2_bool. The implicit
// table above has entries on its diagonal alone.
constexpr tconverttype explicit_ordconv[4][4] = {
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_char_2_char, tc_int_2_int, tc_int_2_bool},
    {tc_not_possible, tc_int_2_int, tc_int_2_int, tc_int_2_bool},
    {tc_not_possible, tc_bool_2_int, tc_bool_2_int, tc_bool_2_bool}};

// The rule for two orddefs; sets doconv only where it names a conversion.
tequaltype compare_orddefs(const torddef* from, const torddef* to, bool isexplicit, tconverttype& doconv) {
  if (from->ordtype == to->ordtype) {
    switch (from->ordtype) {
      case u128bit:
      case s128bit:
      case customint: internalerror(200210061);
      default: break;
    }
    // For these kinds a shared ordtype is enough and the bounds are not looked at.
    if (ord_base(from->ordtype) == ob_void || ord_base(from->ordtype) == ob_bool ||
        from->ordtype == scurrency)
      return te_equal;
    // Two types of one kind can still differ in bounds. From 0..10 to 0..100 the source fits and
    // the types count as equal; from 0..100 to 0..10 it does not, and the result is te_convert_l1
    // with an integer conversion.
    if (is_in_limit_ord(from, to)) return te_equal;
    doconv = tc_int_2_int;
    return te_convert_l1;
  }
  // Currency has an integer base kind, so the implicit table would let it become any integer. This
  // test stops that unless there is a cast; the way from an integer to currency stays open.
  // Currency to currency has already returned te_equal above.
  if (from->ordtype == scurrency && !isexplicit) return te_incompatible;
  const auto& table = isexplicit ? explicit_ordconv : implicit_ordconv;
  const tconverttype conv = table[ord_base(from->ordtype)][ord_base(to->ordtype)];
  if (conv == tc_not_possible) return te_incompatible;
  doconv = conv;
  // Widening ranks ahead of narrowing: 0..255 to a full 32-bit integer fits and gives
  // te_convert_l1, the way back does not fit and gives te_convert_l3.
  return is_in_limit_ord(from, to) ? te_convert_l1 : te_convert_l3;
}

tequaltype ordinal_to_ordinal(tcompare& c) {
  return compare_orddefs(cast<torddef>(c.from), cast<torddef>(c.to), c.isexplicit(), c.doconv);
}

// A pointer-like value cast to an ordinal: nil keeps its representation.
tequaltype pointer_cast_to_ordinal(tcompare& c) {
  return c.give(c.fromnil() ? tc_equal : tc_int_2_int, te_convert_l1);
}

tequaltype compare_to_ord(tcompare& c) {
  switch (c.from->typ) {
    case arraydef:
      if (mode(m_macpas) && is_integer(c.to) && c.fromtreetype == stringconstn)
        return c.give(tc_cstring_2_int, te_convert_l3);
      break;
    case pointerdef:
    case procvardef:
    case classrefdef:
      // Without a cast these sources fall through to te_incompatible, and compare_defs_ext may
      // then still look for an operator.
      if (c.isexplicit()) return pointer_cast_to_ordinal(c);
      break;
    case orddef: return ordinal_to_ordinal(c);
    case enumdef:
      if (c.isexplicit()) return c.give(tc_int_2_int, te_convert_l1);
      break;
    case objectdef:
      if (mode(m_delphi) && is_implicit_pointer_object_type(c.from) && c.isexplicit())
        return pointer_cast_to_ordinal(c);
      break;
    case floatdef:
      if (is_currency(c.to)) return c.give(tc_real_2_currency, te_convert_l2);
      break;
    default: break;
  }
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Floating-point targets

tfloattype float_kind(const tdef* def) { return cast<tfloatdef>(def)->floattype; }

tequaltype ordinal_to_float(tcompare& c) {
  // In TP mode an integer cast explicitly to a float skips the integer branch below and, not being
  // a currency, ends as te_incompatible. The same integer converts when no cast is written, and
  // cdo_internal lifts the restriction.
  const bool tp_cast_only = c.isexplicit() && !c.internal() && mode(m_tp);
  if (!tp_cast_only && is_integer(c.from))
    return c.give(tc_int_2_real, float_kind(c.to) == s32real ? te_convert_l3 : te_convert_l4);
  if (!is_currency(c.from)) return te_incompatible;
  // Here the two small kinds rank below the default branch: te_convert_l2 for other kinds,
  // te_convert_l3 for s64real and te_convert_l4 for s32real. For plain integers above, s32real is
  // the preferred target instead.
  switch (float_kind(c.to)) {
    case s64real: return c.give(tc_int_2_real, te_convert_l3);
    case s32real: return c.give(tc_int_2_real, te_convert_l4);
    default: return c.give(tc_int_2_real, te_convert_l2);
  }
}

tequaltype float_to_float(tcompare& c) {
  if (float_kind(c.from) == float_kind(c.to)) return te_equal;
  // Delphi refuses a cast between float kinds of a value that is no constant.
  if (c.fromtreetype != realconstn && c.isexplicit() && !c.internal() && mode(m_delphi))
    return te_incompatible;
  c.doconv = tc_real_2_real;
  // A target at least as large gives te_convert_l1, such as s32real to s64real. Currency needs a
  // kind from s80real upwards as well, so currency to s64real drops to te_convert_l2 although the
  // size is enough, and currency to s32real to te_convert_l3. The test relies on the order of the
  // tfloattype values.
  if (c.to->size() >= c.from->size() && (!is_currency(c.from) || float_kind(c.to) >= s80real))
    return te_convert_l1;
  if (is_currency(c.from) && float_kind(c.to) == s32real) return te_convert_l3;
  return te_convert_l2;
}

tequaltype compare_to_float(tcompare& c) {
  switch (c.from->typ) {
    case orddef: return ordinal_to_float(c);
    case floatdef: return float_to_float(c);
    default: return te_incompatible;
  }
}

// ---------------------------------------------------------------------------
// String targets

// A level for each target string kind (short, long, ansi, wide, unicode).
using tbystringkind = std::array<tequaltype, tstringtype_count>;

// Indexes by the numeric value of stringtype, so every list of levels must keep the order short,
// long, ansi, wide, unicode. A wrong order would compile and silently rank the wrong target.
tequaltype by_target_kind(const tcompare& c, const tbystringkind& levels) {
  return levels[cast<tstringdef>(c.to)->stringtype];
}

tequaltype string_constant_to_string(tcompare& c) {
  c.doconv = tc_string_2_string;
  const bool unicode = mode(m_unicodestrings);
  const bool longstrings = refcounted_strings();
  // The two switches decide which string type a constant has by nature, and that target gets
  // te_equal: unicode when both are on, ansi with refcounted strings alone, short when refcounted
  // strings are off. Other targets fall to the level lists, where unicode mode ranks ansi
  // (te_convert_l4) ahead of short (te_convert_l5).
  if (unicode && longstrings)
    return by_target_kind(c, {te_convert_l5, te_convert_l6, te_convert_l4, te_convert_l1, te_equal});
  if (!longstrings && is_shortstring(c.to)) return te_equal;
  if (!unicode && longstrings && is_ansistring(c.to)) return te_equal;
  return by_target_kind(c, {te_convert_l1, te_convert_l1, te_convert_l1, te_convert_l3, te_convert_l3});
}

tequaltype chararray_to_string(tcompare& c) {
  if (c.fromtreetype == stringconstn) return string_constant_to_string(c);
  c.doconv = tc_chararray_2_string;
  // The length of an open array is not known here, so a short string can be neither ruled out nor
  // preferred by size, and the levels are fixed.
  if (is_open_array(c.from))
    return by_target_kind(c, {te_convert_l2, te_convert_l2, te_convert_l1, te_convert_l3, te_convert_l3});
  const int64_t size = c.from->size();
  // A short string holds at most 255 characters. An array of 200 gives te_convert_l1 for short and
  // te_convert_l2 for ansi; one of 300 is te_incompatible with short and gets te_convert_l1 for
  // ansi.
  return by_target_kind(c, {size < 256 ? te_convert_l1 : te_incompatible, te_convert_l2,
                            size > 255 ? te_convert_l1 : te_convert_l2, te_convert_l3, te_convert_l3});
}

tequaltype widechararray_to_string(tcompare& c) {
  c.doconv = tc_chararray_2_string;
  const tequaltype toshort = is_open_array(c.from) || c.from->size() > 510 ? te_convert_l2 : te_convert_l3;
  return by_target_kind(c, {toshort, te_convert_l3, te_convert_l3, te_convert_l1, te_convert_l1});
}

tequaltype array_to_string(tcompare& c) {
  // A bit-packed character array fails this test and, unless it passes as a wide character array,
  // converts to no string kind.
  if ((is_chararray(c.from) || is_open_chararray(c.from)) && !is_bitpacked_chararray(c.from))
    return chararray_to_string(c);
  if (is_widechararray(c.from) || is_open_widechararray(c.from)) return widechararray_to_string(c);
  return te_incompatible;
}

tequaltype pointer_to_string(tcompare& c) {
  if (mode(m_tp)) return te_incompatible;
  if (is_pchar(c.from)) {
    c.doconv = tc_pchar_2_string;
    return by_target_kind(c, {te_convert_l4, te_convert_l4, te_convert_l2, te_convert_l3, te_convert_l3});
  }
  if (is_pwidechar(c.from)) {
    c.doconv = tc_pwchar_2_string;
    return by_target_kind(c, {te_convert_l3, te_convert_l3, te_convert_l3, te_convert_l1, te_convert_l1});
  }
  return te_incompatible;
}

tequaltype char_to_string(tcompare& c) {
  if (is_char(c.from)) {
    c.doconv = tc_char_2_string;
    // The nearest target follows the width of the character: a char prefers the short string, then
    // ansi, while the wide character below prefers unicode, then wide. Both share
    // tc_char_2_string, so the conversion has to look at the source type to tell them apart.
    return by_target_kind(c, {te_convert_l1, te_convert_l5, te_convert_l2, te_convert_l4, te_convert_l3});
  }
  if (is_widechar(c.from)) {
    c.doconv = tc_char_2_string;
    return by_target_kind(c, {te_convert_l4, te_convert_l5, te_convert_l3, te_convert_l2, te_convert_l1});
  }
  return te_incompatible;
}

// Two ansistrings: equal unless their code pages really differ.
tequaltype ansistring_to_ansistring(tcompare& c) {
  const uint16_t from_cp = cast<tstringdef>(c.from)->encoding;
  const uint16_t to_cp = cast<tstringdef>(c.to)->encoding;
  const uint16_t default_cp = getansistringcodepage();
  // CP_ACP stands for the current default code page, so with a default of 1252 a CP_ACP string and
  // a 1252 string are equal in both directions. CP_NONE on either side also counts as equal, which
  // means no code page conversion is requested for it.
  if (from_cp == to_cp || (from_cp == CP_ACP && to_cp == default_cp) ||
      (to_cp == CP_ACP && from_cp == default_cp) || from_cp == CP_NONE || to_cp == CP_NONE)
    return te_equal;
  // The code pages really differ from here on. UTF-8 is the best target, then the current
  // ansistring type, then any other, so among several ansistring targets the order does not depend
  // on the source.
  if (to_cp == cp_utf8) return c.give(tc_string_2_string, te_convert_l1);
  if (c.to == getansistringdef()) return c.give(tc_string_2_string, te_convert_l2);
  return c.give(tc_string_2_string, te_convert_l3);
}

// A short string to an ansistring: better towards UTF-8 and the current
// code page.
tequaltype shortstring_to_ansistring(const tcompare& c) {
  if (cast<tstringdef>(c.to)->encoding == cp_utf8) return te_convert_l2;
  if (c.to == getansistringdef()) return te_convert_l3;
  return te_convert_l4;
}

// Levels of a string-kind change, rows the source kind, columns the target
// kind; the same kind appears only for short strings of two lengths and
// unicode strings of two code pages.  A long-string source gets none.
constexpr tequaltype string_levels[tstringtype_count][tstringtype_count] = {
    {te_convert_l1, te_convert_l6, te_incompatible, te_convert_l6, te_convert_l5},
    {te_incompatible, te_incompatible, te_incompatible, te_incompatible, te_incompatible},
    {te_convert_l6, te_convert_l6, te_incompatible, te_convert_l5, te_convert_l4},
    {te_convert_l3, te_convert_l3, te_convert_l2, te_incompatible, te_convert_l1},
    {te_convert_l3, te_convert_l3, te_convert_l2, te_convert_l1, te_convert_l3}};

tequaltype string_to_string(tcompare& c) {
  const auto* from = cast<tstringdef>(c.from);
  const auto* to = cast<tstringdef>(c.to);
  // A constant may go to a short string type of any length as equal; a non-constant source of
  // another length reaches string_levels and gets te_convert_l1.
  if (c.fromtreetype == stringconstn && is_shortstring(from) && is_shortstring(to)) return te_equal;
  if (is_ansistring(from) && is_ansistring(to)) return ansistring_to_ansistring(c);
  // Unicode strings with different encodings are not equal either; they continue to the table and
  // get te_convert_l3 from its last diagonal entry. Ansistring pairs have already left through
  // ansistring_to_ansistring.
  const bool other_codepage = (from->stringtype == st_ansistring || from->stringtype == st_unicodestring) &&
                              from->encoding != to->encoding;
  if (from->stringtype == to->stringtype && !(is_shortstring(from) && from->len != to->len) &&
      !other_codepage)
    return te_equal;
  c.doconv = tc_string_2_string;
  if (from->stringtype == st_shortstring && to->stringtype == st_ansistring)
    return shortstring_to_ansistring(c);
  // Unicode to ansi is row 4, column 2, te_convert_l2; ansi to unicode is row 2, column 4,
  // te_convert_l4, so the two directions rank differently. The entries for short to ansi and ansi
  // to ansi are not consulted, because those pairs have their own functions above.
  return string_levels[from->stringtype][to->stringtype];
}

tequaltype compare_to_string(tcompare& c) {
  switch (c.from->typ) {
    case arraydef: return array_to_string(c);
    case pointerdef: return pointer_to_string(c);
    case orddef: return char_to_string(c);
    case stringdef: return string_to_string(c);
    case objectdef:
      if (is_interfacecorba(c.from)) return c.give(tc_intf_2_string, te_convert_l1);
      break;
    default: break;
  }
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Array targets

// Packed arrays other than character arrays are laid out bit by bit.
bool is_bitpacked_array(const tdef* def) {
  return is_packed_array(def) && !is_chararray(def) && !is_widechararray(def);
}

// The casts drop const because equal_defs takes plain pointers.
bool equal_elements(const tdef* a, const tdef* b) {
  return equal_defs(const_cast<tdef*>(element_of(a)), const_cast<tdef*>(element_of(b)));
}

// A static array target (not dynamic, open or array of const).
tequaltype array_to_static_array(tcompare& c) {
  const auto* from = cast<tarraydef>(c.from);
  const auto* to = cast<tarraydef>(c.to);
  // Comes before the structural tests so that a string constant is converted whatever its length;
  // the bounds of the target play no part in the level.
  if (c.fromtreetype == stringconstn &&
      ((is_chararray(to) && !is_bitpacked_chararray(to)) || is_widechararray(to)))
    return c.give(tc_string_2_chararray, te_convert_l1);
  if (is_normal_array(to) && is_array_constructor(from)) {
    // The constructor must supply exactly as many elements as the target has: three values fit
    // array[0..2] and nothing shorter or longer. The element types are not compared at this point.
    if (from->elecount() == to->elecount()) return c.give(tc_arrayconstructor_2_array, te_convert_l2);
    return te_incompatible;
  }
  // Outside parameter matching, an open array with equal elements stands for the static array.
  // compare_paratypes passes cdo_parameter, which keeps an open-array parameter and a static-array
  // parameter distinct when two headers are compared.
  if (!c.options.contains(cdo_parameter) && is_open_array(from) && equal_elements(from, to)) return te_equal;
  // In TP and Delphi modes two separately declared arrays are different types even when they look
  // alike. In the other modes they are equal if the bounds, the element types and the index types
  // all agree; array[0..3] and array[1..4] of one type stay incompatible.
  if (!mode(m_tp) && !mode(m_delphi) && from->low_range == to->low_range &&
      from->high_range == to->high_range && equal_elements(from, to) &&
      equal_defs(from->range_def, to->range_def))
    return te_equal;
  return te_incompatible;
}

// A dynamic-array target: an array constructor is built element by
// element (its level follows the elements'); another dynamic array with
// the same elements is the same; with ARRAYTODYNARRAY a zero-based static
// array is copied.
tequaltype array_to_dynamic_array(tcompare& c) {
  const auto* from = cast<tarraydef>(c.from);
  if (is_array_constructor(from)) {
    // A void element type marks a constructor without elements, so there is nothing to compare and
    // any dynamic array will do.
    if (is_void(element_of(from))) return c.give(tc_arrayconstructor_2_dynarray, te_convert_l2);
    tconverttype elconv = tc_equal;
    tprocdef* op = nullptr;
    // Elements are compared with a fixed option set, not with the caller's options. The conversion
    // and operator found for them are dropped here; only the level is carried on.
    const tequaltype e = compare_defs_ext(const_cast<tdef*>(element_of(from)), const_cast<tdef*>(element_of(c.to)),
                                          arrayconstructn, elconv, op, {cdo_check_operator, cdo_allow_variant});
    tequaltype level = e;
    // The array ranks behind a direct conversion of its elements. Equal elements give
    // te_convert_l2; te_convert_l1 to te_convert_l4 move two steps down, so te_convert_l3 becomes
    // te_convert_l5; te_convert_l5 and an operator end at te_convert_l6. An element level of
    // te_convert_l6 stays as it is, since two steps further down would leave the conversion
    // levels.
    if (e >= te_equal)
      level = te_convert_l2;
    else if (e >= te_convert_l4)
      level = static_cast<tequaltype>(e - 2);
    else if (e == te_convert_l5 || e == te_convert_operator)
      level = te_convert_l6;
    if (level == te_incompatible) return te_incompatible;
    return c.give(tc_arrayconstructor_2_dynarray, level);
  }
  if (!equal_elements(c.from, c.to)) return te_incompatible;
  if (is_dynamic_array(from)) return te_equal;
  if (mode(m_arraytodynarray) && is_zero_based_array(from)) return c.give(tc_array_2_dynarray, te_convert_l2);
  return te_incompatible;
}

tequaltype array_to_array(tcompare& c) {
  // Bitwise and bytewise layouts cannot stand for each other, so the answer is final. Setting
  // at_once makes compare_defs_ext return before the search for an assignment operator.
  if (is_bitpacked_array(c.from) != is_bitpacked_array(c.to)) {
    c.at_once = true;
    return te_incompatible;
  }
  if (is_open_array(c.to) && !is_array_of_const(c.to)) {
    const auto* from = cast<tarraydef>(c.from);
    // The same element definition gives te_exact, an equal but separate one te_equal, so a
    // parameter list can prefer the precise match.
    if ((is_open_array(c.from) || is_array_of_const(c.from)) && equal_elements(c.from, c.to))
      return element_of(c.from) == element_of(c.to) ? te_exact : te_equal;
    if (is_dynamic_array(c.from) && equal_elements(c.from, c.to))
      return c.give(tc_dynarray_2_openarray, te_convert_l2);
    if (is_array_constructor(c.from)) {
      // The empty constructor fits every open array (no elements).
      if (is_void(element_of(c.from)) || from->elecount() == 0)
        return c.give(tc_arrayconstructor_2_array, te_convert_l1);
      tconverttype elconv = tc_equal;
      tprocdef* op = nullptr;
      // Unlike array_to_dynamic_array, which grades by the element level, an open array knows two
      // outcomes: te_convert_l1 for equal elements and te_convert_l2 for any element that can be
      // converted, even through an operator.
      const tequaltype sub = compare_defs_ext(const_cast<tdef*>(element_of(c.from)), const_cast<tdef*>(element_of(c.to)),
                                              arrayconstructn, elconv, op, {cdo_check_operator, cdo_allow_variant});
      if (sub >= te_equal) return c.give(tc_arrayconstructor_2_array, te_convert_l1);
      if (sub > te_incompatible) return c.give(tc_arrayconstructor_2_array, te_convert_l2);
      return te_incompatible;
    }
    // What is left to accept is a plain static array with equal elements. It needs no conversion
    // and its bounds do not matter.
    if (!is_dynamic_array(c.from) && !is_special_array(c.from) && equal_elements(c.from, c.to)) return te_equal;
    return te_incompatible;
  }
  if (is_array_of_const(c.to)) {
    if (is_array_of_const(c.from) || is_array_constructor(c.from)) return te_equal;
    if (equal_elements(c.from, c.to)) return c.give(tc_equal, te_convert_l1);
    return te_incompatible;
  }
  // The order of these tests matters: open arrays and arrays of const have been handled above, so
  // array_to_static_array can assume a target with fixed bounds.
  if (is_dynamic_array(c.to)) return array_to_dynamic_array(c);
  if (is_open_array(c.to)) return te_incompatible;
  return array_to_static_array(c);
}

tequaltype pointer_to_array(tcompare& c) {
  // nil and untyped pointers are dynamic arrays as they are.
  if (is_dynamic_array(c.to))
    return c.fromnil() || is_voidpointer(c.from) ? c.give(tc_equal, te_convert_l1) : te_incompatible;
  // The pointer is taken as the address of element 0, which is why the array has to start at index
  // 0 and its element type must equal the pointee.
  if (is_zero_based_array(c.to) && equal_defs(pointee(c.from), const_cast<tdef*>(element_of(c.to))))
    return c.give(tc_pointer_2_array, te_convert_l1);
  return te_incompatible;
}

tequaltype compare_to_array(tcompare& c) {
  // A single element passes as an open array of one element, before every
  // other rule.
  if (is_open_array(c.to) && !is_array_of_const(c.to) && element_of(c.to)->typ == c.from->typ &&
      equal_defs(c.from, const_cast<tdef*>(element_of(c.to))))
    return c.give(tc_elem_2_openarray, te_convert_l3);
  // Sources reaching this switch are not themselves one element of an open-array target. An array
  // source may be such an element too: a row type passed to an open array of rows has already
  // returned with tc_elem_2_openarray.
  switch (c.from->typ) {
    case arraydef: return array_to_array(c);
    case pointerdef: return pointer_to_array(c);
    case orddef:
      if (is_chararray(c.to) && is_char(c.from)) return c.give(tc_char_2_chararray, te_convert_l2);
      break;
    case stringdef:
      if (!is_special_array(c.to) &&
          ((is_char(element_of(c.to)) && !is_bitpacked_chararray(c.to)) || is_widechar(element_of(c.to))))
        return c.give(tc_string_2_chararray, te_convert_l1);
      break;
    case recorddef:
      if (is_array_of_const(c.to) && equal_defs(c.from, const_cast<tdef*>(element_of(c.to))))
        return c.give(tc_equal, te_convert_l1);
      break;
    case variantdef:
      if (is_dynamic_array(c.to)) return c.give(tc_variant_2_dynarray, te_convert_l1);
      break;
    case setdef:
      // The empty set constant `[]` is the empty dynamic array.
      if (is_dynamic_array(c.to) && c.fromtreetype == setconstn && !cast<tsetdef>(c.from)->elementdef)
        return c.give(tc_arrayconstructor_2_dynarray, te_convert_l1);
      break;
    default: break;
  }
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Pointer targets

tequaltype array_to_pointer(tcompare& c) {
  const bool charconstructor = c.fromtreetype == arrayconstructn && is_char(element_of(c.from));
  // A string constant, or a constructor of characters, becomes a pointer to characters. The width
  // chosen by the UNICODESTRINGS switch gets te_convert_l2 and the other width te_convert_l3, so
  // with both pointer types on offer the switch decides.
  if ((charconstructor || c.fromtreetype == stringconstn) && points_to_chars(c.to))
    return c.give(tc_cstring_2_pchar, char_width_matches(c.to) ? te_convert_l2 : te_convert_l3);
  // The address of the array is the address of its first element only when indexing starts at 0,
  // so other static arrays are refused. A string constant ranks one level lower here, level with
  // the matching character pointer above.
  if ((is_zero_based_array(c.from) || is_open_array(c.from)) &&
      equal_defs(const_cast<tdef*>(element_of(c.from)), pointee(c.to)))
    return c.give(tc_array_2_pointer, c.fromtreetype == stringconstn ? te_convert_l2 : te_convert_l1);
  if (mode(m_delphi) && is_dynamic_array(c.from) && is_voidpointer(c.to)) return te_equal;
  return te_incompatible;
}

bool is_forward(const tdef* def) { return def && def->typ == forwarddef; }

tequaltype pointer_to_pointer(tcompare& c) {
  auto* from = cast<tpointerdef>(c.from);
  tdef* frompointee = from->pointeddef;
  tdef* topointee = pointee(c.to);
  // Pointers of different sizes are refused before any look at the pointees; nil is the exception,
  // as it has no pointee whose size could matter.
  if (!from->compatible_with_pointerdef_size(c.to)) return c.fromnil() ? te_equal : te_incompatible;
  // While a pointee is still a forward definition its contents cannot be compared, so two pointer
  // types match by sharing one type symbol. Without this test equal_defs below would be asked
  // about an unresolved type.
  if (c.to->typesym && (is_forward(topointee) || is_forward(frompointee)))
    return c.from->typesym == c.to->typesym || c.fromnil() ? te_equal : te_incompatible;
  if (equal_defs(frompointee, topointee)) return te_equal;
  // Works from descendant to ancestor: def_is_related follows the parents of its first argument,
  // so a pointer to an ancestor does not become a pointer to a descendant implicitly.
  if (frompointee && topointee && frompointee->typ == objectdef && topointee->typ == objectdef &&
      def_is_related(frompointee, topointee))
    return c.give(tc_equal, te_convert_l1);
  // Character pointers rank one level lower towards an untyped pointer, so a more specific target
  // at te_convert_l1 wins over it.
  if (is_voidpointer(c.to)) return c.give(tc_equal, points_to_chars(c.from) ? te_convert_l2 : te_convert_l1);
  if (!is_voidpointer(c.from) && !(frompointee && frompointee->typ == formaldef)) {
    // Of typed pointers only the Objective-C id and class types meet.
    const bool objc_pair = (c.from == objc_idtype && c.to == objc_metaclasstype) ||
                           (c.from == objc_metaclasstype && c.to == objc_idtype);
    return objc_pair ? c.give(tc_equal, te_convert_l2) : te_incompatible;
  }
  // The source is an untyped pointer or a pointer to a formal type, and the target is typed. A
  // wide character pointer ranks lower than other targets, which keeps an untyped value from being
  // equally near to both character pointer types.
  return c.give(tc_equal, is_pwidechar(c.to) ? te_convert_l2 : te_convert_l1);
}

tequaltype ordinal_to_pointer(tcompare& c) {
  if (c.fromtreetype == ordconstn || c.fromtreetype == arrayconstructn) {
    // A character constant turns into a pointer to a character string; a width equal to the
    // target's gives te_convert_l1, the other width te_convert_l2.
    if (is_anychar(c.from) && points_to_chars(c.to)) {
      const bool width = (is_char(c.from) && is_pchar(c.to)) || (is_widechar(c.from) && is_pwidechar(c.to));
      return c.give(tc_cchar_2_pchar, width ? te_convert_l1 : te_convert_l2);
    }
    // Accepts an integer constant as a pointer without a cast, at the low level te_convert_l5. It
    // stands before the cast test below, so in Delphi mode a cast of an integer constant also
    // takes this path and gets tc_cord_2_pointer.
    if (mode(m_delphi) && is_integer(c.from)) return c.give(tc_cord_2_pointer, te_convert_l5);
  }
  // An explicit cast takes integers in all modes and other non-void ordinals only in Delphi mode;
  // internal casts take any non-void ordinal.
  if (!is_void(c.from) && ((c.isexplicit() && (mode(m_delphi) || is_integer(c.from))) || c.internal()))
    return c.give(tc_int_2_int, te_convert_l1);
  return te_incompatible;
}

tequaltype string_to_pointer(tcompare& c) {
  if (c.fromtreetype == stringconstn && points_to_chars(c.to))
    return c.give(tc_cstring_2_pchar, char_width_matches(c.to) ? te_convert_l2 : te_convert_l3);
  // A string variable needs a cast to become a character pointer, and the widths have to agree:
  // ansi to pchar, wide or unicode to pwidechar. Elements of an array constructor are let through
  // without a cast.
  if ((c.isexplicit() || c.fromtreetype == arrayconstructn) &&
      ((is_ansistring(c.from) && is_pchar(c.to)) ||
       (is_wide_or_unicode_string(c.from) && is_pwidechar(c.to))))
    return c.give(tc_ansistring_2_pchar, te_convert_l1);
  return te_incompatible;
}

tequaltype object_to_pointer(tcompare& c) {
  // An object reference becomes an untyped pointer without a cast, while a typed pointer target
  // needs an explicit or internal one.
  if ((is_implicit_pointer_object_type(c.from) || c.from->typ == classrefdef) &&
      (is_voidpointer(c.to) || c.isexplicit() || c.internal()))
    return c.give(tc_equal, te_convert_l2);
  if ((is_objc_class_or_protocol(c.from) && c.to == objc_idtype) ||
      (is_objcclassref(c.from) && (c.to == objc_metaclasstype || c.to == objc_idtype)))
    return c.give(tc_equal, te_convert_l2);
  return te_incompatible;
}

tequaltype compare_to_pointer(tcompare& c) {
  switch (c.from->typ) {
    case arraydef: return array_to_pointer(c);
    case pointerdef: return pointer_to_pointer(c);
    case orddef: return ordinal_to_pointer(c);
    case stringdef: return string_to_pointer(c);
    case enumdef:
      if (((c.isexplicit() && mode(m_delphi)) || c.internal()) && mode(m_delphi))
        return c.give(tc_int_2_int, te_convert_l1);
      break;
    case procdef:
      if (mode(m_macprocvars) && cast<tabstractprocdef>(c.from)->compatible_with_pointerdef_size(c.to))
        return c.give(tc_proc_2_procvar, te_convert_l2);
      break;
    case objectdef:
    case classrefdef: return object_to_pointer(c);
    case procvardef:
      // Besides the mode or an untyped target, the representation has to fit: a routine variable
      // that the size check refuses, because it is not a single pointer of the target's kind,
      // stays incompatible.
      if ((is_voidpointer(c.to) || mode(m_macprocvars)) &&
          cast<tabstractprocdef>(c.from)->compatible_with_pointerdef_size(c.to))
        return c.give(tc_equal, te_convert_l1);
      break;
    default: break;
  }
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Record, enumeration, file and formal targets

tequaltype compare_to_record(tcompare& c) {
  // rec_tguid is tested first because it may still be null; the target is then matched by
  // identity, so a record that merely looks the same does not qualify.
  if (rec_tguid && c.to == rec_tguid && is_interfacecom_or_dispinterface(c.from))
    return c.give(tc_intf_2_guid, te_convert_l1);
  return te_incompatible;
}

// Follows basedef to the declaration that has none, so a subrange and its enumeration, or two
// subranges of one enumeration, end at the same definition. is_subequal relies on this too.
const tenumdef* base_enum(const tdef* def) {
  auto* e = cast<tenumdef>(def);
  while (e->basedef) e = e->basedef;
  return e;
}

tequaltype enum_to_enum(tcompare& c) {
  if (c.isexplicit()) return c.give(tc_int_2_int, te_convert_l1);
  const tenumdef* frombase = base_enum(c.from);
  const tenumdef* tobase = base_enum(c.to);
  // Values of one enumeration still get te_convert_l1, not te_equal, because their ranges may
  // differ; the identical type has already returned te_exact in compare_defs_ext.
  if (frombase == tobase) return c.give(tc_int_2_int, te_convert_l1);
  // A constant of another declaration of the same values (a copy of the
  // enumeration in a generic's specialization).
  if (c.fromtreetype == ordconstn && frombase->getfirstsym() &&
      frombase->getfirstsym() == tobase->getfirstsym())
    return c.give(tc_int_2_int, te_convert_l1);
  return te_incompatible;
}

bool is_objc_type(const tdef* def) {
  return is_objcclass(def) || is_objcprotocol(def) || is_objccategory(def);
}

tequaltype compare_to_enum(tcompare& c) {
  switch (c.from->typ) {
    case pointerdef:
      if (c.isexplicit() && mode(m_delphi)) return c.give(tc_int_2_int, te_convert_l1);
      break;
    case orddef:
      if (c.isexplicit()) return c.give(tc_int_2_int, te_convert_l1);
      break;
    case enumdef: return enum_to_enum(c);
    case objectdef:
      if (c.isexplicit() && mode(m_delphi) &&
          (is_class_or_interface_or_dispinterface(c.from) || is_objc_type(c.from)))
        return c.give(tc_int_2_int, te_convert_l1);
      break;
    case variantdef: return c.give(tc_variant_2_enum, te_convert_l1);
    default: break;
  }
  return te_incompatible;
}

tequaltype compare_to_set(tcompare& c) {
  // An array constructor is accepted without looking at its elements, so nothing here says whether
  // they fit the target's element type.
  if (c.from->typ == arraydef && is_array_constructor(c.from)) return c.give(tc_arrayconstructor_2_set, te_convert_l1);
  if (c.from->typ != setdef) return te_incompatible;
  const auto* from = cast<tsetdef>(c.from);
  const auto* to = cast<tsetdef>(c.to);
  // A null elementdef belongs to the empty set, which converts to and from any set type. The test
  // must stay ahead of the comparisons below, which use both element types.
  if (!from->elementdef || !to->elementdef) return c.give(tc_set_to_set, te_convert_l1);
  // The element type alone does not fix the layout. Base, maximum and size must agree as well for
  // two sets to share one representation; otherwise a set_to_set conversion is needed, provided
  // is_subequal accepts the elements.
  if (equal_defs(from->elementdef, to->elementdef) && from->setbase == to->setbase && from->setmax == to->setmax &&
      from->size() == to->size())
    return te_equal;
  if (is_subequal(from->elementdef, to->elementdef)) return c.give(tc_set_to_set, te_convert_l1);
  return te_incompatible;
}

tequaltype compare_to_file(tcompare& c) {
  if (c.from->typ != filedef) return te_incompatible;
  const auto* from = cast<tfiledef>(c.from);
  const auto* to = cast<tfiledef>(c.to);
  if (from->filetyp == to->filetyp) {
    tdef* fromelem = from->typedfiledef;
    tdef* toelem = to->typedfiledef;
    // Files of one kind match when neither has an element type, when both have equal ones, or when
    // a typed file has void elements on one side. One side with an element type and the other
    // without is refused.
    if ((!fromelem && !toelem) || (fromelem && toelem && equal_defs(fromelem, toelem)) ||
        (from->filetyp == ft_typed && (fromelem == voidtype || toelem == voidtype)))
      return te_equal;
    return te_incompatible;
  }
  const bool typed_untyped = (from->filetyp == ft_typed && to->filetyp == ft_untyped) ||
                             (from->filetyp == ft_untyped && to->filetyp == ft_typed);
  return typed_untyped ? c.give(tc_equal, te_convert_l1) : te_incompatible;
}

tequaltype compare_to_formal(tcompare& c) {
  // The conversion is set before the kinds are sorted out, so it also stands when the source is
  // refused. Any ordinary type reaches the lowest conversion level, te_convert_l6, so a target
  // with a real type is preferred over a formal one.
  c.doconv = tc_equal;
  if (c.from->typ == formaldef) return te_equal;
  if (c.from->typ == abstractdef || c.from->typ == errordef) return te_incompatible;
  return te_convert_l6;
}

// ---------------------------------------------------------------------------
// Routine-variable targets

tequaltype compare_to_procvar(tcompare& c) {
  auto* to = cast<tprocvardef>(c.to);
  const bool warn_univ = c.options.contains(cdo_warn_univ);
  switch (c.from->typ) {
    case pointerdef:
      // A routine variable that is one address takes nil as it is. Any other kind holds more than
      // the code address, so nil needs its own conversion to fill the whole value.
      if (c.fromnil()) return c.give(to->is_addressonly() ? tc_equal : tc_nil_2_methodprocvar, te_convert_l1);
      if (mode(m_pointertoprocvar) && is_voidpointer(c.from) && to->is_addressonly() &&
          to->compatible_with_pointerdef_size(c.from))
        return c.give(tc_equal, te_convert_l1);
      return te_incompatible;
    case procdef: {
      if (!mode(m_classicprocvars) && !mode(m_macprocvars)) return te_incompatible;
      // proc_to_procvar_equal gives at best te_equal, so after the step down below a routine
      // reaches at most te_convert_l1. The step stops at te_convert_l5: te_convert_l4 becomes
      // te_convert_l5, but te_convert_l5, the level of a univ parameter match, stays where it is.
      tequaltype eq = proc_to_procvar_equal(cast<tabstractprocdef>(c.from), to, warn_univ);
      if (eq == te_incompatible) return te_incompatible;
      // A routine is one step further away than a routine variable.
      if (eq > te_convert_l5) eq = static_cast<tequaltype>(eq - 1);
      return c.give(tc_proc_2_procvar, eq);
    }
    case procvardef: {
      const tequaltype eq = proc_to_procvar_equal(cast<tabstractprocdef>(c.from), to, warn_univ);
      // Equal types share their representation and need no code. A lower level, such as an
      // ordinary routine variable given to a nested one, goes through tc_proc_2_procvar to build
      // the other form.
      return c.give(eq < te_equal ? tc_proc_2_procvar : tc_equal, eq);
    }
    default: return te_incompatible;
  }
}

// ---------------------------------------------------------------------------
// Object, class and class-reference targets

// A class (or object) to its own kind: a descendant to an ancestor
// implicitly, any two classes internally; nil and (explicitly) pointers
// to classes.
tequaltype compare_to_object(tcompare& c) {
  auto* to = cast<tobjectdef>(c.to);
  if (auto* from = dyn_cast<tobjectdef>(c.from)) {
    // The relation alone is not enough; the target must also be one of the listed kinds of object
    // type. Related types of other kinds go on to the tests below.
    if (def_is_related(from, to) &&
        (is_class(to) || is_object(to) || is_interface(to) || is_objc_class_or_protocol(to)))
      return c.give(tc_equal, te_convert_l1);
    // A class to an interface that it or an ancestor implements; an
    // Objective-C class to a protocol that it or an ancestor adopts.
    const bool objc_adopts = is_objcprotocol(to) && is_objcclass(from);
    // find_implemented_interface looks at one class only, so the loop climbs through the parents.
    // The nearest class that lists the interface ends the search; a protocol keeps the reference
    // as it is, while an interface needs tc_class_2_intf.
    if ((is_interface(to) && is_class(from)) || objc_adopts)
      for (tobjectdef* k = from; k; k = k->parent)
        if (find_implemented_interface(k, to))
          return c.give(objc_adopts ? tc_equal : tc_class_2_intf, te_convert_l2);
    // An explicit cast between unrelated classes and interfaces is left to
    // the conversion's own check (its messages and the object checks).
    const bool refs = (is_class(from) || is_interface(from)) && (is_class(to) || is_interface(to));
    if (refs && c.internal()) return c.give(tc_equal, te_convert_l1);
    return te_incompatible;
  }
  if (!is_implicit_pointer_object_type(to)) return te_incompatible;
  if (c.fromnil()) return c.give(tc_equal, te_convert_l1);
  if (is_objc_class_or_protocol(to) && objc_idtype && c.from == objc_idtype) return c.give(tc_equal, te_convert_l2);
  if ((c.from->typ == pointerdef || c.from->typ == classrefdef) && (c.isexplicit() || c.internal()))
    return c.give(tc_equal, te_convert_l2);
  // An internal conversion trusts its caller and checks nothing but the size, so any source of the
  // same size is taken over bit for bit.
  if (c.internal() && c.from->size() == to->size()) return c.give(tc_equal, te_convert_l2);
  if (c.from->typ == variantdef && is_interfacecom_or_dispinterface(to))
    return c.give(tc_variant_2_interface, te_convert_l2);
  return te_incompatible;
}

// A class reference: of a descendant to one of an ancestor; nil; the
// Objective-C id (which may hold a class); any class reference or pointer
// explicitly.
tequaltype compare_to_classref(tcompare& c) {
  tdef* to = pointee(c.to);
  if (c.from->typ == classrefdef) {
    tdef* from = pointee(c.from);
    // Null pointees are ruled out first because def_is_related raises an internal error for a null
    // first argument. Unrelated class references still pass with a cast, one level lower.
    if (from && to && def_is_related(from, to)) return c.give(tc_equal, te_convert_l1);
    if (c.isexplicit() || c.internal()) return c.give(tc_equal, te_convert_l2);
    return te_incompatible;
  }
  if (c.fromnil()) return c.give(tc_equal, te_convert_l1);
  if (objc_idtype && c.from == objc_idtype) return c.give(tc_equal, te_convert_l1);
  if ((c.from->typ == pointerdef || is_implicit_pointer_object_type(c.from)) && (c.isexplicit() || c.internal()))
    return c.give(tc_equal, te_convert_l2);
  return te_incompatible;
}

// A variant: only where variants are allowed; the conversions of the
// other types are the system unit's assignment operators.
tequaltype compare_to_variant(tcompare& c) {
  if (!c.options.contains(cdo_allow_variant)) return te_incompatible;
  if (c.from->typ == enumdef) return c.give(tc_enum_2_variant, te_convert_l1);
  // Just one direction is listed: from an olevariant to a normal variant. The opposite pair leaves
  // with te_incompatible, after which search_operator gets its chance.
  if (isa<tvariantdef>(c.from) && cast<tvariantdef>(c.from)->varianttype == vt_olevariant &&
      cast<tvariantdef>(c.to)->varianttype == vt_normalvariant)
    return c.give(tc_equal, te_convert_l1);
  if (c.from->typ == arraydef && is_dynamic_array(c.from)) return c.give(tc_dynarray_2_variant, te_convert_l1);
  if (c.from->typ == objectdef && is_interfacecom_or_dispinterface(c.from))
    return c.give(tc_interface_2_variant, te_convert_l1);
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Targets of kinds outside the core language

tequaltype compare_later(tcompare& /*c*/) { return te_incompatible; }

// The rules by target kind.  Kinds without rules (abstract, routine, error,
// forward and undefined definitions) leave te_incompatible.
constexpr std::array<tcomparerule, tdeftyp_count> target_rules = [] {
  // Filled first with the refusing rule, so a kind that is not assigned below is incompatible and
  // not a null function pointer. A new kind of type therefore needs its line here before any rule
  // can apply to it.
  std::array<tcomparerule, tdeftyp_count> t{};
  t.fill(compare_later);
  t[orddef] = compare_to_ord;
  t[floatdef] = compare_to_float;
  t[stringdef] = compare_to_string;
  t[arraydef] = compare_to_array;
  t[pointerdef] = compare_to_pointer;
  t[recorddef] = compare_to_record;
  t[enumdef] = compare_to_enum;
  t[setdef] = compare_to_set;
  t[filedef] = compare_to_file;
  t[formaldef] = compare_to_formal;
  t[procvardef] = compare_to_procvar;
  t[objectdef] = compare_to_object;
  t[classrefdef] = compare_to_classref;
  t[variantdef] = compare_to_variant;
  return t;
}();

// ---------------------------------------------------------------------------
// Prologue: undefined and generic types

bool is_constant_node(tnodetype nt) {
  // Used for constrained generic parameters: a constant may be compared with a type of another
  // kind, because the final type of the parameter is not known yet.
  switch (nt) {
    case ordconstn:
    case realconstn:
    case pointerconstn:
    case stringconstn:
    case niln:
    case setconstn:
    case guidconstn: return true;
    default: return false;
  }
}

const tstoreddef* stored(const tdef* def) { return cast<tstoreddef>(def); }

bool has_constraints(const tdef* def) { return stored(def)->genconstraintdata != nullptr; }

bool is_unspecialized_generic(const tdef* def) {
  return def->defoptions.contains(df_generic) && !def->defoptions.contains(df_specialization);
}

// Undefined and constrained generic-parameter types; true when that
// decides the level.
bool compare_undefined(tcompare& c, tequaltype& eq) {
  // Runs after the identity test in compare_defs_ext, so a parameter type compared with itself has
  // already given te_exact and even the strict mode sees two different definitions here.
  const bool undefined = c.from->typ == undefineddef || c.to->typ == undefineddef;
  const bool constrained = has_constraints(c.from) || has_constraints(c.to);
  if (c.options.contains(cdo_strict_undefined)) {
    // In strict mode an undefined or constrained type matches no other definition, which keeps
    // headers with different generic parameters apart. Ordinary types continue with the normal
    // rules.
    if (!undefined && !constrained) return false;
    eq = te_incompatible;
    return true;
  }
  // Without the strict option an undefined type agrees with everything, so code inside a generic
  // can be checked before its parameters are known.
  if (undefined) {
    eq = c.give(tc_equal, te_exact);
    return true;
  }
  if (!constrained) return false;
  // A constrained parameter is a little more definite than an undefined one: the two kinds must
  // agree unless one side is formal or the source is a constant.
  if (c.from->typ != c.to->typ && c.from->typ != formaldef && c.to->typ != formaldef &&
      !is_constant_node(c.fromtreetype)) {
    eq = te_incompatible;
    return true;
  }
  // A constraint type against an unspecialized generic is not decided here; returning false hands
  // the pair to the specialization tests and the target rules.
  const bool exception = (c.from->defoptions.contains(df_genconstraint) && is_unspecialized_generic(c.to)) ||
                         (c.to->defoptions.contains(df_genconstraint) && is_unspecialized_generic(c.from));
  if (exception) return false;
  eq = c.give(tc_equal, te_exact);
  return true;
}

// The type of a generic parameter symbol (a type or a constant).
tdef* generic_param_type(const tsym* s) {
  if (const auto* ts = dyn_cast<ttypesym>(s)) return ts->typedef_;
  return cast<tconstsym>(s)->constdef;
}

// Whether two parameter symbols of specializations of one generic differ.
bool generic_params_differ(const tsym* a, const tsym* b) {
  auto valid = [](const tsym* s) { return s->typ == typesym || s->typ == constsym; };
  if (!valid(a) || !valid(b)) internalerror(2012121401);
  if (a->typ != b->typ) return true;
  // Constant parameters have to agree in value and, through the test below, in type, so
  // specializations with the constants 3 and 4 differ even though both are integers.
  if (isa<tconstsym>(a) && !equal_constsym(cast<tconstsym>(a), cast<tconstsym>(b), true)) return true;
  return !equal_defs(generic_param_type(a), generic_param_type(b));
}

// Two specializations of one generic with the same parameters are equal.
bool same_specialization(const tcompare& c) {
  const tstoreddef* a = stored(c.from);
  const tstoreddef* b = stored(c.to);
  // A shared genericdef is required first, so the parameter lists compared below come from one
  // declaration. Differences in their number or names therefore signal broken data and raise an
  // internal error, not a mismatch.
  if (!a->defoptions.contains(df_specialization) || !b->defoptions.contains(df_specialization) ||
      !a->genericdef || a->genericdef != b->genericdef)
    return false;
  if (!a->genericparas != !b->genericparas) internalerror(2013030901);
  if (!a->genericparas) return true;
  if (a->genericparas->count() != b->genericparas->count()) internalerror(2012091301);
  for (int32_t i = 0; i < a->genericparas->count(); ++i) {
    if (a->genericparas->nameofindex(i) != b->genericparas->nameofindex(i)) internalerror(2012091302);
    if (generic_params_differ(a->genericparas->at<tsym>(i), b->genericparas->at<tsym>(i))) return false;
  }
  return true;
}

// A generic and one of its own specializations are equal while every
// parameter of the generic is still undefined.
bool generic_of_own_specialization(const tcompare& c) {
  // Tries both directions, since either side may be the generic. If neither is the generic of the
  // other, gen stays null and the function says no.
  const tstoreddef* gen = nullptr;
  if (is_unspecialized_generic(c.to) && c.from->defoptions.contains(df_specialization) &&
      stored(c.from)->genericdef == c.to)
    gen = stored(c.to);
  else if (is_unspecialized_generic(c.from) && c.to->defoptions.contains(df_specialization) &&
           stored(c.to)->genericdef == c.from)
    gen = stored(c.from);
  if (!gen) return false;
  if (!gen->genericparas) internalerror(2014052306);
  bool all_undefined = true;
  for (int32_t i = 0; i < gen->genericparas->count(); ++i) {
    const tsym* s = gen->genericparas->at<tsym>(i);
    if (s->typ != typesym) internalerror(2014052307);
    const tdef* t = cast<ttypesym>(s)->typedef_;
    if (!t || t->typ != undefineddef) all_undefined = false;
  }
  return all_undefined;
}

// Replaces an object type by what find_real_class_definition returns for it, so that the identity
// test in compare_defs_ext works on resolved definitions. Types of other kinds pass through
// unchanged.
tdef* real_class(tdef* def) {
  auto* od = dyn_cast<tobjectdef>(def);
  return od ? find_real_class_definition(od, false) : def;
}

// ---------------------------------------------------------------------------
// Epilogue: the operator search

void search_operator(tcompare& c, tequaltype& eq, tprocdef*& operatorpd) {
  const bool fromvariant = c.from->typ == variantdef;
  const bool tovariant = c.to->typ == variantdef;
  const bool allowvariant = c.options.contains(cdo_allow_variant);
  // Without cdo_allow_variant, a variant on either side or an internal conversion ends the search
  // at once.
  if (!allowvariant && (fromvariant || tovariant || c.internal())) return;
  // With cdo_allow_variant a variant on either side starts the search even when cdo_check_operator
  // is absent. Otherwise cdo_check_operator must be given, as it is for a record to an integer.
  const bool wanted = (allowvariant && (fromvariant || tovariant)) ||
                      (c.options.contains(cdo_check_operator) && !(fromvariant && tovariant));
  if (!wanted) return;
  // The result is written as soon as a search is made, null included. The conversion is left
  // alone, so for te_convert_operator the caller has to work from operatorpd and not from doconv.
  operatorpd = search_assignment_operator(c.from, c.to, c.isexplicit());
  if (operatorpd) eq = te_convert_operator;
}

}  // namespace

// Callers must initialize operatorpd: it is written only if the operator search runs, and the
// early returns leave it untouched. doconv needs no preparation.
tequaltype compare_defs_ext(tdef* def_from, tdef* def_to, tnodetype fromtreetype, tconverttype& doconv,
                            tprocdef*& operatorpd, tcompare_defs_options cdoptions) {
  // Nested array, pointer and parameter types lead back into this function, so the stack depth is
  // checked on entry.
  check_stack();
  doconv = tc_not_possible;
  if (!def_from || !def_to) return te_incompatible;
  if (is_plain_orddef(def_from) && is_plain_orddef(def_to)) {
    // Two plain ordinal types, the most frequent comparison: the prologue
    // below decides nothing for them and the target rule is
    // ordinal_to_ordinal.
    tequaltype eq = compare_plain_orddefs(def_from, def_to, cdoptions.contains(cdo_explicit), doconv);
    if (eq == te_incompatible) {
      tcompare c{def_from, def_to, fromtreetype, cdoptions, doconv};
      search_operator(c, eq, operatorpd);
    }
    return eq;
  }
  tcompare c{real_class(def_from), real_class(def_to), fromtreetype, cdoptions, doconv};
  // Identity comes before the undefined and constrained types, because in strict mode those would
  // make even a type compared with itself incompatible.
  if (c.from == c.to) return c.give(tc_equal, te_exact);
  tequaltype eq = te_incompatible;
  if (compare_undefined(c, eq)) return eq;
  // Different definitions can still mean the same type when they are specializations with equal
  // parameters. This must be settled before the target rules, which know nothing of generics and
  // would compare the two as separate types.
  if (same_specialization(c) || generic_of_own_specialization(c)) return c.give(tc_equal, te_equal);
  eq = target_rules[c.to->typ](c);
  if (c.at_once) return eq;
  if (eq == te_incompatible) search_operator(c, eq, operatorpd);
  // Rules that find equality often return it without naming a conversion. The default is applied
  // only to te_equal, and one that a rule has already chosen, as string_constant_to_string does,
  // is kept.
  if (eq == te_equal && doconv == tc_not_possible) doconv = tc_equal;
  return eq;
}

// Expects two torddef types for which the generic and undefined tests have nothing to decide; the
// caller has to make sure of that. It sets doconv itself in each case, so it can be called without
// compare_defs_ext, but it does not search for operators.
tequaltype compare_plain_orddefs(tdef* def_from, tdef* def_to, bool isexplicit, tconverttype& doconv) {
  if (def_from == def_to) {
    doconv = tc_equal;
    return te_exact;
  }
  doconv = tc_not_possible;
  const tequaltype eq = compare_orddefs(cast<torddef>(def_from), cast<torddef>(def_to), isexplicit, doconv);
  if (eq == te_equal && doconv == tc_not_possible) doconv = tc_equal;
  return eq;
}

tequaltype compare_defs(tdef* def_from, tdef* def_to, tnodetype fromtreetype) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(def_from, def_to, fromtreetype, doconv, pd,
                          {cdo_check_operator, cdo_allow_variant});
}

// Passes nothingn as the node kind, so the special rules for constants stay out, and no operator
// option, so an operator cannot make two types equal. Conversions of te_convert_l1 and below count
// as different.
bool equal_defs_compared(tdef* def_from, tdef* def_to) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(def_from, def_to, nothingn, doconv, pd, {cdo_no_related}) >= te_equal;
}

// ---------------------------------------------------------------------------
// Parameter lists

namespace {

bool is_hidden(const tparavarsym* p) { return p->varoptions.contains(vo_is_hidden_para); }

// Walks a parameter list, passing over the parameters the options skip.
class tparacursor {
 public:
  // Skips at once, so current() already stands on a parameter that counts, or done() is true. A
  // null list behaves like an empty one; current() and next() may only be called while done() is
  // false.
  tparacursor(const tparalist* l, tcompare_paras_options opts) : list_(l), opts_(opts) { skip(); }

  bool done() const { return !list_ || i_ >= list_->count(); }
  tparavarsym* current() const { return list_->at<tparavarsym>(i_); }
  void next() {
    ++i_;
    skip();
  }

 private:
  bool skipped(const tparavarsym* p) const {
    return (opts_.contains(cpo_ignorehidden) && is_hidden(p)) ||
           (opts_.contains(cpo_ignoreframepointer) && p->varoptions.contains(vo_is_parentfp));
  }
  void skip() {
    while (!done() && skipped(current())) ++i_;
  }

  const tparalist* list_;
  tcompare_paras_options opts_;
  int32_t i_ = 0;
};

// The strict option keeps different generic parameters from matching as undefined types do
// elsewhere, and cdo_parameter keeps open arrays apart from static ones. Conversions and operators
// still yield a level, which callers may refuse, as the cp_procvar branch does.
tequaltype compare_paratypes(tdef* d1, tdef* d2) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(d1, d2, nothingn, doconv, pd,
                          {cdo_check_operator, cdo_allow_variant, cdo_parameter, cdo_strict_undefined});
}

bool is_unique(const tdef* d) { return d && d->defoptions.contains(df_unique); }

bool same_passing(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_options opts) {
  return opts.contains(cpo_ignorevarspez) || p1->varspez == p2->varspez;
}

// The level of one pair, or none when the pair ends the whole comparison
// as incompatible.
using tparalevel = std::optional<tequaltype>;

// Two hidden parameters: Self and class-record parameters only match their
// own kind, without comparing the types.
tparalevel compare_hidden(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_options opts) {
  auto special = [](const tparavarsym* p) {
    return p->varoptions.contains(vo_is_self) || p->varoptions.contains(vo_is_vmt);
  };
  // A Self against a class-record parameter, or either against another hidden parameter, is
  // te_incompatible and may still be rescued. An empty result, as for a different way of passing
  // below, leaves no such chance.
  if (special(p1) || special(p2)) {
    const bool same = (p1->varoptions.contains(vo_is_self) && p2->varoptions.contains(vo_is_self)) ||
                      (p1->varoptions.contains(vo_is_vmt) && p2->varoptions.contains(vo_is_vmt));
    return same ? te_exact : te_incompatible;
  }
  if (!same_passing(p1, p2, opts)) return std::nullopt;
  return compare_paratypes(p1->vardef, p2->vardef);
}

// Two visible parameters by the comparison kind.
tparalevel compare_visible(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_type acp,
                           tcompare_paras_options opts) {
  auto by_value = [](const tparavarsym* p) { return p->varspez == vs_value || p->varspez == vs_const; };
  switch (acp) {
    case cp_value_equal_const:
      // Value and const parameters are interchangeable for this kind, so a const header matches a
      // value header. A var parameter against either of them ends the comparison unless
      // cpo_ignorevarspez is set.
      if (!same_passing(p1, p2, opts) && !(by_value(p1) && by_value(p2))) return std::nullopt;
      break;
    case cp_all:
      if (!same_passing(p1, p2, opts) || p1->univpara != p2->univpara) return std::nullopt;
      break;
    case cp_procvar: {
      if (!same_passing(p1, p2, opts)) return std::nullopt;
      const tequaltype eq = compare_paratypes(p1->vardef, p2->vardef);
      // For routine variables a conversion is no use, since the caller passes the argument as the
      // variable's type declares it. Returning te_incompatible and not an empty result lets
      // rescue_incompatible still accept a univ parameter.
      return eq < te_equal ? te_incompatible : eq;
    }
    case cp_none: break;
  }
  return compare_paratypes(p1->vardef, p2->vardef);
}

// Types passed in registers like an integer.
bool passed_like_integer(const tdef* d) {
  switch (d->typ) {
    case pointerdef:
    case orddef:
    case enumdef:
    case procvardef:
    case classrefdef: return true;
    case objectdef: return is_implicit_pointer_object_type(d);
    case arraydef: return is_dynamic_array(d);
    case setdef: return is_smallset(d);
    case stringdef: return is_ansistring(d) || is_unicodestring(d);
    default: return false;
  }
}

// Whether a value of d1 passed where d2 is declared travels another way.
bool passed_differently(const tdef* d1, const tdef* d2) {
  // For these source kinds a different kind on the other side is decisive. The remaining checks
  // below are symmetric: a float against an integer is caught here, an integer against a float by
  // passed_like_integer, true for one and false for the other.
  switch (d1->typ) {
    case arraydef:
    case recorddef:
    case filedef:
    case floatdef:
    case variantdef:
      if (d2->typ != d1->typ) return true;
      break;
    default: break;
  }
  return passed_like_integer(d1) != passed_like_integer(d2) || is_shortstring(d1) != is_shortstring(d2) ||
         is_widestring(d1) != is_widestring(d2) || is_object(d1) != is_object(d2);
}

// A univ parameter of the same size, or the same generic parameter, saves
// an incompatible pair.
tparalevel rescue_incompatible(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_type acp,
                               tcompare_paras_options opts) {
  tdef* d1 = p1->vardef;
  tdef* d2 = p2->vardef;
  // Only the second parameter is asked for univ, so the order of the lists counts:
  // proc_to_procvar_equal puts the routine variable second. Size must agree as well, so a 4-byte
  // value can stand for another 4-byte type but not for an 8-byte one.
  if (!opts.contains(cpo_ignoreuniv) && p2->univpara && is_valid_univ_para_type(d1) &&
      d1->size() == d2->size()) {
    // The warning does not change the result; it reports a pair of equal size whose values may
    // travel in different kinds of registers or by another route.
    if (acp == cp_procvar && opts.contains(cpo_warn_incompatible_univ) && passed_differently(d1, d2))
      message2(type_w_coercedunivparametertype, d1->Typename(), d2->Typename());
    return te_convert_l5;
  }
  if (opts.contains(cpo_generic) && equal_genfunc_paradefs(d1, d2, p1->owner, p2->owner)) return te_exact;
  return std::nullopt;
}

// Equal generic parameter types and open types count as exact.
tequaltype raised_to_exact(const tparavarsym* p1, const tparavarsym* p2, tequaltype eq,
                           tcompare_paras_options opts) {
  // Levels below te_equal are real differences and must not be lifted; te_exact is already the
  // top.
  if (eq != te_equal) return eq;
  tdef* d1 = p1->vardef;
  tdef* d2 = p2->vardef;
  if (opts.contains(cpo_generic)) {
    if (is_open_array(d1) && is_open_array(d2)) {
      if (equal_genfunc_paradefs(const_cast<tdef*>(element_of(d1)), const_cast<tdef*>(element_of(d2)),
                                 p1->owner, p2->owner))
        return te_exact;
    } else if (d1->defoptions.contains(df_specialization) && d2->defoptions.contains(df_specialization)) {
      // Both types are specializations and already compared as equal, so for matching generic
      // headers they count as the same type.
      return te_exact;
    }
  }
  if (opts.contains(cpo_openequalisexact) &&
      (is_array_of_const(d1) || is_open_string(d1) || (d1->typ == procvardef && !d1->typesym)))
    return te_exact;
  return eq;
}

// Default values must agree; false ends the comparison.
bool defaults_agree(const tparavarsym* p1, const tparavarsym* p2) {
  const auto* c1 = cast_or_null<tconstsym>(p1->defaultconstsym);
  const auto* c2 = cast_or_null<tconstsym>(p2->defaultconstsym);
  // Two defaults must have equal values. If just one side has a default, it may be the first but
  // not the second, so swapping the two lists can change the answer.
  if (c1 && c2) return equal_constsym(c1, c2, true);
  return !c2;
}

// A raw-byte string against an ansistring of a code page.
bool rawbytestring_pair(const tdef* d1, const tdef* d2) {
  if (!is_ansistring(d1) || !is_ansistring(d2)) return false;
  const uint16_t cp1 = cast<tstringdef>(d1)->encoding;
  const uint16_t cp2 = cast<tstringdef>(d2)->encoding;
  return cp1 != cp2 && (cp1 == 65535 || cp2 == 65535);
}

// One pair of parameters; lowesteq takes its levels.  False ends the
// comparison as incompatible.
bool compare_one_para(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_type acp,
                      tcompare_paras_options opts, tequaltype& lowesteq) {
  // A type marked unique matches nothing but itself, however equal the structures are, so the test
  // must come before any comparison of levels.
  if ((is_unique(p1->vardef) || is_unique(p2->vardef)) && p1->vardef != p2->vardef) return false;
  if (is_hidden(p1) != is_hidden(p2)) return false;
  // An empty eq means a final refusal, while te_incompatible goes through rescue_incompatible,
  // which may turn it into a usable level or into an empty result. Past the check that follows, a
  // level is therefore present.
  tparalevel eq = is_hidden(p1) ? compare_hidden(p1, p2, opts) : compare_visible(p1, p2, acp, opts);
  if (eq && *eq == te_incompatible) eq = rescue_incompatible(p1, p2, acp, opts);
  if (!eq) return false;
  tequaltype level = raised_to_exact(p1, p2, *eq, opts);
  lowesteq = std::min(lowesteq, level);
  if (opts.contains(cpo_comparedefaultvalue) && !defaults_agree(p1, p2)) return false;
  // Such a pair may have compared as equal, but unless the caller asks to keep code pages it is
  // reduced to te_convert_l1, so that a header with the very same code page wins. The minimum
  // below can only lower lowesteq further.
  if (!opts.contains(cpo_keepcodepage) && !opts.contains(cpo_keepcodepage2) &&
      rawbytestring_pair(p1->vardef, p2->vardef))
    level = te_convert_l1;
  lowesteq = std::min(lowesteq, level);
  return true;
}

}  // namespace

tequaltype compare_paras(const tparalist* para1, const tparalist* para2, tcompare_paras_type acp,
                         tcompare_paras_options cpoptions) {
  // Starts at the top so the first pair sets the level, and two empty lists are te_exact. One
  // te_convert_l1 pair among exact ones makes the whole list te_convert_l1.
  tequaltype lowesteq = te_exact;
  tparacursor c1(para1, cpoptions), c2(para2, cpoptions);
  for (; !c1.done() && !c2.done(); c1.next(), c2.next())
    if (!compare_one_para(c1.current(), c2.current(), acp, cpoptions, lowesteq)) return te_incompatible;
  if (c1.done() && c2.done()) return lowesteq;
  // One list is longer: its next parameter must have a default value.
  const tparavarsym* rest = c1.done() ? c2.current() : c1.current();
  // Only the first leftover parameter is examined, relying on the parameters after a default one
  // having defaults too. Either list may be the longer one.
  if (cpoptions.contains(cpo_allowdefaults) && rest->defaultconstsym) return lowesteq;
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Routines and routine-variable types

namespace {

bool is_nested(const tabstractprocdef* pd) { return pd->parast_level() > 2; }

// The nature of the two: method pointer, address only, nested.
bool natures_fit(const tabstractprocdef* def1, const tprocvardef* def2) {
  // A static method has no Self, so it counts as a plain routine and fits an address-only variable
  // but not a method pointer.
  const bool method1 = def1->is_methodpointer() && !def1->routine_options.contains(po_static);
  if (method1 != def2->is_methodpointer()) return false;
  // The one difference allowed is a routine or variable that is not nested given to a nested
  // variable. The opposite would lose the frame that nested code needs.
  if (def1->is_addressonly() != def2->is_addressonly() && !(!is_nested(def1) && is_nested(def2)))
    return false;
  // A nested routine needs its surrounding frame, so it is accepted only with po_delphi_nested_cc
  // and a nested variable to receive it.
  if (def1->typ == procdef && is_nested(def1) &&
      !(def1->routine_options.contains(po_delphi_nested_cc) && is_nested(def2)))
    return false;
  return def1->typ != procvardef || is_nested(def1) == is_nested(def2);
}

// The routine options both sides must agree about, the calling convention
// and the result type.
bool headers_fit(tabstractprocdef* def1, tprocvardef* def2) {
  tprocoptions compared = {po_interrupt, po_iocheck, po_variable_args, po_far};
  // Static or not is a question for methods alone; comparing it for a plain routine as well would
  // refuse pairs that natures_fit accepts.
  if (def1->is_methodpointer() && def2->is_methodpointer()) compared.include(po_static);
  if (mode(m_delphi)) compared.exclude(po_variable_args);
  // A target marked po_c_block is excused from the calling convention test, but the options and
  // the result type still have to agree.
  if (!def2->routine_options.contains(po_c_block) && def1->calling_convention != def2->calling_convention)
    return false;
  if ((def1->routine_options * compared) != (def2->routine_options * compared)) return false;
  return equal_defs(def1->result_def, def2->result_def);
}

}  // namespace

tequaltype proc_to_procvar_equal(tabstractprocdef* def1, tprocvardef* def2, bool checkincompatibleuniv) {
  if (!def1 || !def2) return te_incompatible;
  // A block target accepts any nature of routine, so natures_fit is passed over and, further down,
  // all hidden parameters are ignored. The visible parameters, options and result type are still
  // checked.
  const bool block = is_block(def2);
  if (!block && !natures_fit(def1, def2)) return te_incompatible;
  if (!headers_fit(def1, def2)) return te_incompatible;
  tcompare_paras_options opts = {cpo_ignoreframepointer};
  if (block) opts.include(cpo_ignorehidden);
  if (checkincompatibleuniv) opts.include(cpo_warn_incompatible_univ);
  tequaltype eq = compare_paras(def1->params.get(), def2->params.get(), cp_procvar, opts);
  // A routine and a routine variable are never reported as the same type, so te_exact is lowered
  // to te_equal. The next step lowers it to te_convert_l1 if nesting or block nature differs,
  // which signals to compare_to_procvar that a conversion is needed.
  if (eq == te_exact) eq = te_equal;
  if (eq == te_equal && (is_nested(def1) != is_nested(def2) || is_block(def1) != block)) eq = te_convert_l1;
  return eq;
}

// An overriding method may return a descendant of the parent's result class. The arguments are
// swapped in the last call because def_is_related expects the descendant first; a parent class
// returned by the child is refused.
bool compatible_childmethod_resultdef(tdef* parentretdef, tdef* childretdef) {
  if (equal_defs(parentretdef, childretdef)) return true;
  return parentretdef && childretdef && parentretdef->typ == objectdef && childretdef->typ == objectdef &&
         is_class_or_interface_or_objc(parentretdef) && is_class_or_interface_or_objc(childretdef) &&
         def_is_related(childretdef, parentretdef);
}

// ---------------------------------------------------------------------------
// Relations

TImplementedInterface* find_implemented_interface(tobjectdef* impldef, tobjectdef* intfdef) {
  if (!impldef) internalerror(2013102301);
  if (!intfdef) internalerror(2013102302);
  // Looks only at the list of this one class. Interfaces of its ancestors are not found here, so
  // callers that want them climb the parents, as compare_to_object does.
  if (!impldef->implemented_interfaces) return nullptr;
  for (int32_t i = 0; i < impldef->implemented_interfaces->count(); ++i) {
    auto* ii = impldef->implemented_interfaces->at<TImplementedInterface>(i);
    if (equal_defs(ii->intf_def, intfdef)) return ii;
  }
  return nullptr;
}

namespace {

// Whether one of the protocols that proto inherits (at any depth) is def2.
bool inherits_protocol(const tobjectdef* proto, const tdef* def2) {
  // Protocols form a graph of any depth and not a single parent chain, so the search recurses
  // through each list and guards the stack.
  check_stack();
  if (!proto->implemented_interfaces) return false;
  for (int32_t i = 0; i < proto->implemented_interfaces->count(); ++i) {
    const tobjectdef* inherited = proto->implemented_interfaces->at<TImplementedInterface>(i)->intf_def;
    if (inherited && (inherited == def2 || inherits_protocol(inherited, def2))) return true;
  }
  return false;
}

// A formal (forward) Objective-C class and its declaration elsewhere.
bool same_external_objc_class(const tobjectdef* a, const tobjectdef* b) {
  // At least one of the two must be a formal declaration; two full classes that share an external
  // name remain different. Both names are tested for null before they are compared.
  return is_objcclass(a) && a->objecttype == b->objecttype &&
         (a->object_options.contains(oo_is_formal) || b->object_options.contains(oo_is_formal)) &&
         a->external_name && b->external_name && *a->external_name == *b->external_name;
}

}  // namespace

// Asks whether def1 is def2 or descends from it, so the order of the arguments matters. A null
// def1 is an internal error, whereas a null def2 simply gives false, as does a def1 that is no
// object type.
bool def_is_related(const tdef* def1, const tdef* def2) {
  if (!def1) internalerror(2013102303);
  const auto* selfobj = dyn_cast<tobjectdef>(def1);
  if (!selfobj) return false;
  // Both sides are resolved first, so that a forward class and its full declaration meet in the
  // identity test below.
  auto* self = find_real_class_definition(const_cast<tobjectdef*>(selfobj), false);
  tdef* other = const_cast<tdef*>(def2);
  if (auto* o = dyn_cast_or_null<tobjectdef>(other)) other = find_real_class_definition(o, false);
  if (self == other) return true;
  if (is_objc_class_or_protocol(self) && other && other == objc_idtype) return true;
  const auto* otherobj = dyn_cast_or_null<tobjectdef>(other);
  if (!otherobj) return false;
  // Protocols return here because their ancestors are kept in implemented_interfaces; the parent
  // chain below serves classes and objects.
  if (is_objcprotocol(self)) return inherits_protocol(self, other);
  if (same_external_objc_class(self, otherobj)) return true;
  // equal_defs is tried besides identity because an ancestor may be a separate but equal
  // definition, for example two specializations of one generic with the same parameters.
  for (tobjectdef* p = self->parent; p; p = p->parent)
    if (p == other || equal_defs(p, other)) return true;
  return false;
}

// Compares the family of two ordinal types and not their ranges: u8bit and s64bit match, as do
// 1..5 and 1..500. Character kinds must be identical, and a customint must have the same bounds.
bool is_subequal(const tdef* def1, const tdef* def2) {
  if (!def1 || !def2 || def1->typ != def2->typ) return false;
  if (def1->typ == enumdef) return base_enum(def1) == base_enum(def2);
  const auto* a = dyn_cast<torddef>(def1);
  if (!a) return false;
  const auto* b = cast<torddef>(def2);
  constexpr tset<tordtype, 3> ints = {u8bit, u16bit, u32bit, u64bit, s8bit, s16bit, s32bit, s64bit};
  if (ints.contains(a->ordtype)) return ints.contains(b->ordtype);
  if (is_boolean(a)) return is_boolean(b);
  if (a->ordtype == uchar || a->ordtype == uwidechar) return a->ordtype == b->ordtype;
  if (a->ordtype == customint) return b->ordtype == customint && a->low == b->low && a->high == b->high;
  return false;
}

// Compares a type parameter in a forward header with the one in the later header. Neither equality
// nor names help, since each header has its own undefined types; what counts is that both are
// generic parameters and how they are constrained.
bool equal_genfunc_paradefs(tdef* fwdef, tdef* currdef, TSymtable* fwpdst, TSymtable* currpdst) {
  if (!fwdef || !currdef || !fwdef->typesym || !currdef->typesym) return false;
  if (!fwdef->typesym->symoptions.contains(sp_generic_para) ||
      !currdef->typesym->symoptions.contains(sp_generic_para))
    return false;
  // Each type must belong to its own header's symbol table, so a type parameter that comes from
  // elsewhere, such as a surrounding generic class, is not mistaken for one of the routine's own.
  if (fwdef->owner != fwpdst || currdef->owner != currpdst) return false;
  // The forward declaration may carry the constraints.
  return currdef->typ == undefineddef && !currdef->defoptions.contains(df_genconstraint) &&
         (fwdef->typ == undefineddef || fwdef->defoptions.contains(df_genconstraint));
}

}  // namespace zrk
