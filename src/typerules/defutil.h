// The vocabulary of the type rules: predicates over definitions, the ranges
// of ordinal types with the smallest and common integer types and the
// fitting of constants to a type, and the mapping of definitions to the
// code generator's operand sizes and to run-time type kinds.
//
// The predicates look at the kind of a definition and one or two of its
// fields, never through aliases or forward definitions; they allocate and
// report nothing.  Each gives false for none.
#pragma once

#include <cstdint>

#include "codegen/cgbase.h"
#include "core/constexp.h"
#include "symbols/symdef.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Ordinal and floating-point types

// The ordinal predicates are inline: the type rules and the code generator
// ask them for nearly every node.
namespace defutil_detail {
using tordkinds = tset<tordtype, 3>;
inline constexpr tordkinds unsigned_kinds = {u8bit, u16bit, u32bit, u64bit};
inline constexpr tordkinds integer_kinds = {u8bit,  u16bit, u32bit, u64bit,   s8bit,
                                            s16bit, s32bit, s64bit, customint};
inline constexpr tordkinds pasbool_kinds = {pasbool1, pasbool8, pasbool16, pasbool32, pasbool64};
inline constexpr tordkinds cbool_kinds = {bool8bit, bool16bit, bool32bit, bool64bit};
inline constexpr tordkinds boolean_kinds = pasbool_kinds + cbool_kinds;
inline constexpr tordkinds char_kinds = {uchar, uwidechar};
inline constexpr tordkinds ordinal_kinds = integer_kinds + boolean_kinds + char_kinds;

inline bool ord_kind_in(const tdef* def, tordkinds kinds) {
  const auto* o = dyn_cast_or_null<torddef>(def);
  return o && kinds.contains(o->ordtype);
}
// is_signed of an enumeration or an array (an orddef is decided inline).
bool is_signed_other(const tdef* def);
// is_currency of an orddef of the currency kind: checks the built-in
// currency type (internal error 200304222 when that type is no ordinal).
bool is_currency_kind_checked();
}  // namespace defutil_detail

// Ordinals up to 64 bits (not void, the 128-bit kinds or currency), the
// custom-width integer, and every enumeration.
inline bool is_ordinal(const tdef* def) {
  return (def && def->typ == enumdef) || defutil_detail::ord_kind_in(def, defutil_detail::ordinal_kinds);
}
// Unsigned and signed 8 to 64 bits, and the custom-width integer.
inline bool is_integer(const tdef* def) {
  return defutil_detail::ord_kind_in(def, defutil_detail::integer_kinds);
}
// The nine Boolean kinds: Pascal and C-style.
inline bool is_boolean(const tdef* def) {
  return defutil_detail::ord_kind_in(def, defutil_detail::boolean_kinds);
}
inline bool is_pasbool(const tdef* def) {
  return defutil_detail::ord_kind_in(def, defutil_detail::pasbool_kinds);
}
inline bool is_cbool(const tdef* def) {
  return defutil_detail::ord_kind_in(def, defutil_detail::cbool_kinds);
}
inline bool is_void(const tdef* def) { return defutil_detail::ord_kind_in(def, {uvoid}); }
inline bool is_char(const tdef* def) { return defutil_detail::ord_kind_in(def, {uchar}); }  // 8-bit character
inline bool is_widechar(const tdef* def) {  // 16-bit character
  return defutil_detail::ord_kind_in(def, {uwidechar});
}
inline bool is_anychar(const tdef* def) {
  return defutil_detail::ord_kind_in(def, defutil_detail::char_kinds);
}
// Ordinals of that width: integers, Booleans and characters; the 64-bit
// ones include currency.
inline bool is_16bit(const tdef* def) {
  return defutil_detail::ord_kind_in(def, {u16bit, s16bit, pasbool16, bool16bit, uwidechar});
}
inline bool is_32bitint(const tdef* def) { return defutil_detail::ord_kind_in(def, {u32bit, s32bit}); }
inline bool is_32bit(const tdef* def) {
  return defutil_detail::ord_kind_in(def, {u32bit, s32bit, pasbool32, bool32bit});
}
inline bool is_64bitint(const tdef* def) { return defutil_detail::ord_kind_in(def, {u64bit, s64bit}); }
inline bool is_64bit(const tdef* def) {
  return defutil_detail::ord_kind_in(def, {u64bit, s64bit, pasbool64, bool64bit, scurrency});
}
// The native integer is 64 bits wide: the same as is_64bitint / is_64bit.
inline bool is_nativeint(const tdef* def) { return is_64bitint(def); }
inline bool is_nativeord(const tdef* def) { return is_64bit(def); }
inline bool is_nativeuint(const tdef* def) {
  return is_nativeint(def) && defutil_detail::ord_kind_in(def, defutil_detail::unsigned_kinds);
}
// Never: no ordinal is wider than the native one.
inline bool is_oversizedint(const tdef* /*def*/) { return false; }
inline bool is_oversizedord(const tdef* /*def*/) { return false; }
// An ordinal or enumeration with a negative low bound, an array whose
// index type is signed.
inline bool is_signed(const tdef* def) {
  if (const auto* o = dyn_cast_or_null<torddef>(def)) return o->low.isnegative();
  return defutil_detail::is_signed_other(def);
}
// Both of the same integer kind (custom widths also of the same range).
bool are_equal_ints(const tdef* def1, const tdef* def2);
inline bool is_fpu(const tdef* def) { return def && def->typ == floatdef; }
bool is_single(const tdef* def);
bool is_double(const tdef* def);
bool is_extended(const tdef* def);  // the 80-bit kinds
bool is_real_float(const tdef* def);  // is_real of a floatdef
// Single, double, extended; the type kind is tested here, so that other
// types cost no call.
inline bool is_real(const tdef* def) { return def && def->typ == floatdef && is_real_float(def); }
bool is_real_or_cextended(const tdef* def);
// An ordinal of the built-in currency type's kind (internal error
// 200304222 when that type is no ordinal).
inline bool is_currency(const tdef* def) {
  return defutil_detail::ord_kind_in(def, {scurrency}) && defutil_detail::is_currency_kind_checked();
}

// ---------------------------------------------------------------------------
// Strings, characters and pointers

bool is_string(const tdef* def);
// The two kinds asked most often are tested inline.
inline bool is_shortstring(const tdef* def) {
  const auto* s = dyn_cast_or_null<tstringdef>(def);
  return s && s->stringtype == st_shortstring;
}
bool is_open_string(const tdef* def);  // a short string of length 0
bool is_longstring(const tdef* def);
inline bool is_ansistring(const tdef* def) {
  const auto* s = dyn_cast_or_null<tstringdef>(def);
  return s && s->stringtype == st_ansistring;
}
bool is_rawbytestring(const tdef* def);  // an ansistring of code page 65535
bool is_widestring(const tdef* def);
bool is_unicodestring(const tdef* def);
bool is_wide_or_unicode_string(const tdef* def);
// One of the three reference-counted string kinds.
bool is_dynamicstring(const tdef* def);
bool is_pointer(const tdef* def);
bool is_voidpointer(const tdef* def);
// A pointer to an 8-bit (16-bit) character or to a zero-based array of them.
bool is_pchar(const tdef* def);
bool is_pwidechar(const tdef* def);
// Strings, characters, character pointers and character arrays (open ones
// included).
bool is_stringlike(const tdef* def);

// ---------------------------------------------------------------------------
// Arrays, sets and structured types

bool is_dynamic_array(const tdef* def);
// Index type the built-in signed size integer, range 0 .. -1, and none of
// the options dynamic, variant, constructor and array of const.
bool is_open_array(const tdef* def);
inline bool is_array_constructor(const tdef* def) {
  const auto* a = dyn_cast_or_null<tarraydef>(def);
  return a && a->array_options.contains(arr_constructor);
}
bool is_variant_array(const tdef* def);
bool is_array_of_const(const tdef* def);
// Dynamic, variant, constructor, array of const or open; a normal array
// is any other array.
bool is_special_array(const tdef* def);
bool is_normal_array(const tdef* def);
bool is_zero_based_array(const tdef* def);  // low bound 0, not special
bool is_packed_array(const tdef* def);
// Not special, of 8-bit (16-bit) characters.
bool is_chararray(const tdef* def);
bool is_widechararray(const tdef* def);
bool is_open_chararray(const tdef* def);
bool is_open_widechararray(const tdef* def);
// Not special, of ordinal or floating-point elements.
bool is_vector(const tdef* def);
// Never on this target.
bool fits_in_mm_register(const tdef* def);
bool is_mmx_able_array(const tdef* def);
bool is_enum(const tdef* def);
bool is_set(const tdef* def);
bool is_smallset(const tdef* def);  // 1, 2 or 4 bytes
bool is_packed_record_or_object(const tdef* def);
// A type allowed in automation (dispatch) interfaces.
bool is_automatable(const tdef* def);

// ---------------------------------------------------------------------------
// Routines

bool is_methodpointer(const tdef* def);  // a routine-variable type "of object"
bool is_block(const tdef* def);          // a routine-variable type of a C block
// No visible parameters, and no result or a constructor.
bool is_bareprocdef(const tprocdef* pd);
// Anything but an open array, void and a formal type.
bool is_valid_univ_para_type(const tdef* def);

// ---------------------------------------------------------------------------
// Ranges and integer types

// How adaptrange reports a value outside the target's range.
enum tperformrangecheck : uint8_t { rc_no = 0, rc_explicit, rc_default, rc_yes };

// The smallest integer kind holding low .. high, tried in the order
// ShortInt, Byte, SmallInt, Word, LongInt, LongWord, Int64, else QWord
// (a signed kind before the unsigned one of the same width).
tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h);
// The built-in definition of that kind.
torddef* range_to_type(const Tconstexprint& l, const Tconstexprint& h);
torddef* int_to_type(const Tconstexprint& v);
// Bounds of an ordinal or enumeration; 0 for anything else.
Tconstexprint get_min_value(const tdef* def);
Tconstexprint get_max_value(const tdef* def);
// The range of an array's index, an ordinal or an enumeration; an
// undefined type has the range of sizesinttype.  Internal error
// 200611054 for other kinds.
void getrange(const tdef* def, Tconstexprint& l, Tconstexprint& h);
// The type of the range (an array's index type), the all-ones mask of its
// size (-1 for 8 bytes) and the size.  Internal errors 2019062305 (a size
// without a mask) and 2019062306 (another kind).
void getrangedefmasksize(const tdef* def, const tdef*& rangedef, Tconstexprint& mask, int32_t& size);
// Whether the range of an ordinal or enumeration covers every bit pattern
// of its storage (internal errors 2019062203 and 2019062204).
bool spans_entire_range(const tdef* def);
// Whether the range of fromdef lies within that of todef, both of the same
// kind (ordinals, enumerations, sets).
bool is_in_limit(const tdef* fromdef, const tdef* todef);
// The same for two orddefs, neither nil (inline: every conversion between
// integer types asks it).
inline bool is_in_limit_ord(const torddef* fromdef, const torddef* todef) {
  return fromdef->low >= todef->low && fromdef->high <= todef->high;
}
// Fits a constant to todef: reports it per check (error 04109 or warning
// 04110) when outside the range, masks it to the size and sign-extends it
// for a signed range.
void adaptrange(const tdef* todef, Tconstexprint& v, tperformrangecheck check);
// The same with the check from three flags: internal gives rc_no,
// isexplicit rc_explicit, rangecheck rc_yes, none rc_default.
void adaptrange(const tdef* todef, Tconstexprint& v, bool internal, bool isexplicit, bool rangecheck);
// The type an ISO subrange is widened to (internal errors 2018010901 and
// 2018010701).
tdef* get_iso_range_type(const tdef* def);
// The host type of a subrange: the whole enumeration of an enumeration
// subrange, the built-in type of its kind for an ordinal one; any other
// type (a whole built-in type among them) is its own.
tdef* get_host_type(tdef* def);
// The smallest integer type holding both ranges; with keep, a result of
// another signedness than both inputs is moved back to theirs (internal
// error 200802291).
torddef* get_common_intdef(const torddef* ld, const torddef* rd, bool keep);
// The unsigned built-in integer of an ordinal's or enumeration's size
// (internal error 2016062001 for other kinds).
torddef* get_unsigned_inttype(const tdef* def);
// Folds the operator not on an ordinal constant of type def, changing the
// value and, for integers and characters, the type; false when the kind
// has no such fold.
bool calc_not_ordvalue(Tconstexprint& v, tdef*& def);

// ---------------------------------------------------------------------------
// Operand sizes and run-time type kinds

namespace defutil_detail {
// def_cgsize of every kind but an orddef.
TCgSize def_cgsize_other(const tdef* def);
}  // namespace defutil_detail

// The operand size of values of the type (internal error 2013052201 for a
// pointer without one).  Inline for an orddef, the most frequent query of
// code generation: its stored size (no orddef overrides size()) and the
// sign of its low bound.
inline TCgSize def_cgsize(const tdef* def) {
  const auto* o = dyn_cast<torddef>(def);
  if (!o) return defutil_detail::def_cgsize_other(def);
  const TCgSize s = int_cgsize(o->savesize);
  return o->low.isnegative() ? tcgsize2signed[s] : s;
}
// The vector-register size of an array (internal errors 2013060103,
// 2017121400, 2017121401, 2017121402), else def_cgsize.
TCgSize def_cgmmsize(const tdef* def);
// The built-in integer of an integer size (internal error 2012050401).
torddef* cgsize_orddef(TCgSize size);
// The type kinds of run-time type information (the first byte of every
// record): the values of the system unit's TTypeKind, in its order.
enum ttypekind : uint8_t {
  tk_unknown = 0,
  tk_integer,
  tk_char,
  tk_enumeration,
  tk_float,
  tk_set,
  tk_method,
  tk_sstring,
  tk_lstring,
  tk_astring,
  tk_wstring,
  tk_variant,
  tk_array,
  tk_record,
  tk_interface,
  tk_class,
  tk_object,
  tk_wchar,
  tk_bool,
  tk_int64,
  tk_qword,
  tk_dynarray,
  tk_interfaceraw,
  tk_procvar,
  tk_ustring,
  tk_uchar,
  tk_helper,
  tk_file,
  tk_classref,
  tk_pointer
};
constexpr int ttypekind_count = tk_pointer + 1;
// The type kind written into run-time type information.
ttypekind get_typekind(const tdef* def);

}  // namespace zrk
