/*
 * Classifies type definitions and derives facts from them: value ranges, the integer type that
 * holds a range, operand sizes and run-time type kinds. The kind tests turn a null or a def of
 * another sort into false through dyn_cast_or_null, whereas functions such as getrange and
 * get_typekind read def->typ at once and need a non-null def. One table of integer rows drives the
 * choice of an integer type, and adaptrange fits a constant to a type by checking it against the
 * range, cutting it to the storage size and restoring its sign. The results depend on shared
 * globals, the built-in types and the current settings, so the built-in types must be set up
 * before a function here returns one.
 */
#include "typerules/defutil.h"

#include <cstddef>
#include <iterator>
#include <limits>

#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

using tordtypes = defutil_detail::tordkinds;
using tstringtypes = tset<tstringtype, 1>;
using tfloattypes = tset<tfloattype, 1>;
using defutil_detail::boolean_kinds;
using defutil_detail::cbool_kinds;
using defutil_detail::char_kinds;
using defutil_detail::integer_kinds;
using defutil_detail::ord_kind_in;
using defutil_detail::pasbool_kinds;
using defutil_detail::unsigned_kinds;

// Null for a null def as well as for a def that is not an orddef, so callers need just one test.
const torddef* as_ord(const tdef* def) { return dyn_cast_or_null<torddef>(def); }

bool string_kind_in(const tdef* def, tstringtypes kinds) {
  const auto* s = dyn_cast_or_null<tstringdef>(def);
  return s && kinds.contains(s->stringtype);
}

bool float_kind_in(const tdef* def, tfloattypes kinds) {
  const auto* f = dyn_cast_or_null<tfloatdef>(def);
  return f && kinds.contains(f->floattype);
}

const tarraydef* as_array(const tdef* def) { return dyn_cast_or_null<tarraydef>(def); }

bool has_array_option(const tdef* def, tarraydefoption opt) {
  const tarraydef* a = as_array(def);
  return a && a->array_options.contains(opt);
}

// The element of an array that is not special.
const tdef* normal_array_element(const tdef* def) {
  // The cast is valid because is_normal_array has already established that def is a non-null
  // array. The null result is passed straight on to element tests such as is_char.
  return is_normal_array(def) ? cast<tarraydef>(def)->elementdef() : nullptr;
}

const tdef* open_array_element(const tdef* def) {
  return is_open_array(def) ? cast<tarraydef>(def)->elementdef() : nullptr;
}

const tdef* pointed_def(const tdef* def) {
  const auto* p = dyn_cast_or_null<tpointerdef>(def);
  return p ? p->pointeddef : nullptr;
}

bool procvar_option(const tdef* def, tprocoption opt) {
  const auto* pv = dyn_cast_or_null<tprocvardef>(def);
  return pv && pv->routine_options.contains(opt);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ordinal and floating-point types

bool defutil_detail::is_signed_other(const tdef* def) {
  // Nested arrays recurse through their index types, hence the stack check on entry.
  check_stack();
  if (!def) return false;
  switch (def->typ) {
    // An enumeration is signed as soon as its smallest value is negative: one running from -1 to 3
    // is signed, one from 0 to 3 is not.
    case enumdef: return cast<tenumdef>(def)->min() < 0;
    // An array takes the signedness of its index type; the element type plays no part.
    case arraydef: return is_signed(cast<tarraydef>(def)->range_def);
    default: return false;
  }
}

bool are_equal_ints(const tdef* def1, const tdef* def2) {
  const torddef* a = as_ord(def1);
  const torddef* b = as_ord(def2);
  if (!a || !b || a->ordtype != b->ordtype || !integer_kinds.contains(a->ordtype)) return false;
  // Bounds count for customint alone. Two u8bit types with ranges 0..10 and 0..255 are equal here,
  // while two customint types with those ranges are not.
  return a->ordtype != customint || (a->low == b->low && a->high == b->high);
}

bool is_single(const tdef* def) { return float_kind_in(def, {s32real}); }
bool is_double(const tdef* def) { return float_kind_in(def, {s64real}); }
bool is_extended(const tdef* def) { return float_kind_in(def, {s80real, sc80real}); }
bool is_real_float(const tdef* def) { return float_kind_in(def, {s32real, s64real, s80real}); }
bool is_real_or_cextended(const tdef* def) {
  return float_kind_in(def, {s32real, s64real, s80real, sc80real});
}

// The built-in currency type is always created of kind scurrency.
bool defutil_detail::is_currency_kind_checked() {
  // Before the built-in type exists there is nothing to check, so the answer is true rather than
  // an error.
  if (!s64currencytype) return true;
  if (s64currencytype->typ != orddef) internalerror(200304222);
  return cast<torddef>(s64currencytype)->ordtype == scurrency;
}

// ---------------------------------------------------------------------------
// Strings, characters and pointers

bool is_string(const tdef* def) { return def && def->typ == stringdef; }
// A length of 0 marks the open string; is_shortstring must come first because it makes the cast
// valid.
bool is_open_string(const tdef* def) { return is_shortstring(def) && cast<tstringdef>(def)->len == 0; }
bool is_longstring(const tdef* def) { return string_kind_in(def, {st_longstring}); }
bool is_rawbytestring(const tdef* def) {
  return is_ansistring(def) && cast<tstringdef>(def)->encoding == CP_NONE;
}
bool is_widestring(const tdef* def) { return string_kind_in(def, {st_widestring}); }
bool is_unicodestring(const tdef* def) { return string_kind_in(def, {st_unicodestring}); }
bool is_wide_or_unicode_string(const tdef* def) {
  return string_kind_in(def, {st_widestring, st_unicodestring});
}
bool is_dynamicstring(const tdef* def) {
  return string_kind_in(def, {st_ansistring, st_widestring, st_unicodestring});
}
bool is_pointer(const tdef* def) { return def && def->typ == pointerdef; }
bool is_voidpointer(const tdef* def) { return is_void(pointed_def(def)); }

bool is_pchar(const tdef* def) {
  const tdef* p = pointed_def(def);
  // A pointer to an array of char qualifies when the array starts at 0: one to array[0..9] of char
  // does, one to array[1..10] of char does not.
  return is_char(p) || (is_zero_based_array(p) && is_chararray(p));
}

bool is_pwidechar(const tdef* def) {
  const tdef* p = pointed_def(def);
  return is_widechar(p) || (is_zero_based_array(p) && is_widechararray(p));
}

bool is_stringlike(const tdef* def) {
  // Single characters count as string-like too, as do pointers to characters and character arrays,
  // whether normal or open.
  return is_string(def) || is_anychar(def) || is_pchar(def) || is_pwidechar(def) || is_chararray(def) ||
         is_widechararray(def) || is_open_chararray(def) || is_open_widechararray(def);
}

// ---------------------------------------------------------------------------
// Arrays, sets and structured types

bool is_dynamic_array(const tdef* def) { return has_array_option(def, arr_dynamic); }

// An open array is made as one (option arr_open_array): array[0..-1] is an
// empty static array, never an open one.
bool is_open_array(const tdef* def) {
  const tarraydef* a = as_array(def);
  if (!a || !a->array_options.contains(arr_open_array)) return false;
  // These options win over arr_open_array, so an array that carries both is not open. The * below
  // is set intersection.
  constexpr tarraydefoptions excluded = {arr_dynamic, arr_variant, arr_constructor, arr_array_of_const};
  return (a->array_options * excluded).empty();
}

bool is_variant_array(const tdef* def) { return has_array_option(def, arr_variant); }
bool is_array_of_const(const tdef* def) { return has_array_option(def, arr_array_of_const); }

bool is_special_array(const tdef* def) {
  const tarraydef* a = as_array(def);
  if (!a) return false;
  constexpr tarraydefoptions special = {arr_dynamic, arr_variant, arr_constructor, arr_array_of_const};
  // Open arrays are tested apart because arr_open_array is not in the special set. is_normal_array
  // is the negation of this result for arrays, so a new option added to the set also changes the
  // character array and vector tests.
  return !(a->array_options * special).empty() || is_open_array(def);
}

bool is_normal_array(const tdef* def) { return as_array(def) && !is_special_array(def); }
bool is_zero_based_array(const tdef* def) { return is_normal_array(def) && as_array(def)->low_range == 0; }
bool is_packed_array(const tdef* def) { return has_array_option(def, arr_bitpacked); }
bool is_chararray(const tdef* def) { return is_char(normal_array_element(def)); }
bool is_widechararray(const tdef* def) { return is_widechar(normal_array_element(def)); }
bool is_open_chararray(const tdef* def) { return is_char(open_array_element(def)); }
bool is_open_widechararray(const tdef* def) { return is_widechar(open_array_element(def)); }

bool is_vector(const tdef* def) {
  // Only the element type is judged here. Whether the whole array has a size that fits a vector
  // register is settled later by array_cgsize.
  const tdef* e = normal_array_element(def);
  return is_ordinal(e) || is_fpu(e);
}

bool fits_in_mm_register(const tdef* /*def*/) { return false; }
bool is_mmx_able_array(const tdef* /*def*/) { return false; }
bool is_enum(const tdef* def) { return def && def->typ == enumdef; }
bool is_set(const tdef* def) { return def && def->typ == setdef; }

bool is_smallset(const tdef* def) {
  if (!is_set(def)) return false;
  const int64_t s = def->size();
  // A set of 3 bytes is not small, since the size has to match one of these exactly and not merely
  // stay below 4.
  return s == 1 || s == 2 || s == 4;
}

bool is_packed_record_or_object(const tdef* def) {
  const auto* rd = dyn_cast_or_null<tabstractrecorddef>(def);
  return rd && rd->is_packed();
}

bool is_automatable(const tdef* def) {
  if (!def) return false;
  switch (def->typ) {
    case orddef:
      // Of the boolean kinds this list has bool16bit alone, and customint is absent, so a subrange
      // of that kind is not automatable.
      return ord_kind_in(
          def, {u8bit, u16bit, u32bit, u64bit, s8bit, s16bit, s32bit, s64bit, bool16bit, scurrency});
    case stringdef: return is_dynamicstring(def);
    case objectdef: return is_interface(def) || is_dispinterface(def);
    case floatdef: return float_kind_in(def, {s32real, s64real, s64currency});
    case variantdef: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Routines

bool is_methodpointer(const tdef* def) { return procvar_option(def, po_method_pointer); }
bool is_block(const tdef* def) { return procvar_option(def, po_c_block); }

bool is_bareprocdef(const tprocdef* pd) {
  // A constructor passes whatever its result type is; any other routine must return nothing.
  return pd && pd->max_param_count == 0 &&
         (is_void(pd->result_def) || pd->routine_kind == potype_constructor);
}

bool is_valid_univ_para_type(const tdef* def) {
  return def && !is_open_array(def) && !is_void(def) && def->typ != formaldef;
}

// ---------------------------------------------------------------------------
// Ranges and integer types

namespace {

// One integer type with its bounds. The rows run from small to large, so the first match is the
// smallest type; the unsigned 64-bit type has no row in the table and serves as the fallback.
struct trangerow {
  Tconstexprint low;
  Tconstexprint high;
  tordtype kind;
  // A pointer to member, not a pointer to the type itself: the table can be a constant built
  // before the types exist, and psystemstate is read when a row is used.
  tdef* tpsystemstate::*def;
};

// The integer kinds by size, a signed kind before the unsigned one.
const trangerow range_rows[] = {
    {-128, 127, s8bit, &tpsystemstate::s8inttype},
    {0, 255, u8bit, &tpsystemstate::u8inttype},
    {-32768, 32767, s16bit, &tpsystemstate::s16inttype},
    {0, 65535, u16bit, &tpsystemstate::u16inttype},
    {int64_t{-2147483648LL}, 2147483647, s32bit, &tpsystemstate::s32inttype},
    {0, uint64_t{4294967295}, u32bit, &tpsystemstate::u32inttype},
    {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), s64bit,
     &tpsystemstate::s64inttype},
};

// With the signed kind first, 0..100 gives s8bit, 0..200 gives u8bit because 127 is too small, and
// -1..200 gives s16bit because the unsigned rows are skipped for a negative low bound.
const trangerow& range_row(const Tconstexprint& l, const Tconstexprint& h) {
  static const trangerow qword{0, std::numeric_limits<uint64_t>::max(), u64bit, &tpsystemstate::u64inttype};
  // The first row holding both bounds.  Every row's low bound is at most 0:
  // a non-negative l fits every low bound, a negative one only the signed
  // rows' (the even ones).
  if (l.isnegative()) {
    // The step of 2 relies on the signed rows standing at the even positions; inserting a single
    // row would make it pick unsigned ones.
    for (size_t i = 0; i < std::size(range_rows); i += 2)
      if (l >= range_rows[i].low && h <= range_rows[i].high) return range_rows[i];
    return qword;
  }
  // Every row's high bound is positive: a non-negative h compares by its bits.
  if (!h.isnegative()) {
    // Comparing bits is enough as both sides are non-negative. A bound above the signed 64-bit
    // maximum passes no row and ends at the fallback.
    for (const trangerow& r : range_rows)
      if (h.uvalue <= r.high.uvalue) return r;
    return qword;
  }
  // Reached only by an inverted range, with l at least 0 and h below 0. Such an h is below 127, so
  // the first row matches and the answer is s8bit.
  for (const trangerow& r : range_rows)
    if (h <= r.high) return r;
  return qword;
}

// The all-ones value of a size in bytes (the signed -1 for 8 bytes).
bool mask_of_size(int64_t size, Tconstexprint& mask) {
  switch (size) {
    case 1: mask = uint64_t{0xFF}; return true;
    case 2: mask = uint64_t{0xFFFF}; return true;
    case 4: mask = uint64_t{0xFFFFFFFF}; return true;
    case 8: mask = int64_t{-1}; return true;
    // On failure mask keeps its old value, so the result has to be tested before mask is used.
    default: return false;
  }
}

// The mask of an ordinal of size bytes; internal error 2019062305 for a
// size other than 1, 2, 4 and 8.
void ordinal_mask(int64_t size, Tconstexprint& mask) {
  if (!mask_of_size(size, mask)) internalerror(2019062305);
}

// The masked value read as a signed number of that size.
Tconstexprint sign_extended(const Tconstexprint& v, int32_t size) {
  // The narrowing cast drops the upper bits and the conversion back repeats the sign bit: with
  // size 1, 0x7F stays 127 and 0xFF becomes -1.
  switch (size) {
    case 1: return static_cast<int8_t>(v.uvalue);
    case 2: return static_cast<int16_t>(v.uvalue);
    case 4: return static_cast<int32_t>(v.uvalue);
    case 8: return static_cast<int64_t>(v.uvalue);
    default: internalerror(201906230);
  }
}

void report_range(int32_t nr, const Tconstexprint& v, const Tconstexprint& l, const Tconstexprint& h) {
  message3(nr, tostr(v), tostr(l), tostr(h));
}

// Step one of adaptrange: the message for a value outside the range;
// whether one was given.
bool report_outside(const tdef* todef, const Tconstexprint& v, const Tconstexprint& l, const Tconstexprint& h,
                    tperformrangecheck check) {
  switch (check) {
    case rc_default:
    case rc_yes: {
      // By default a value outside an enumeration is an error, while one outside another type is a
      // warning; rc_yes makes it an error for both.
      const bool error = check == rc_yes || todef->typ == enumdef;
      report_range(error ? type_e_rangecheckerrorwhile : type_w_rangecheckerrorwhile, v, l, h);
      return true;
    }
    case rc_explicit:
      // Returning false here does not silence the conversion for good: adaptrange_general then
      // still compares the value before and after the cut and may warn.
      if (is_pasbool(todef) || spans_entire_range(todef)) return false;
      report_range(type_w_rangecheckerrorwhile, v, l, h);
      return true;
    case rc_no: break;
  }
  return false;
}

const tdef* base_enumeration(const tenumdef* e) {
  while (e->basedef) e = e->basedef;
  return e;
}

// The built-in definition of each non-integer ordinal kind.
tdef* builtin_ord_def(tordtype t) {
  // Integer kinds end in the internal error, so callers must sort them out first, as
  // get_iso_range_type does with is_integer.
  switch (t) {
    case pasbool1: return pasbool1type;
    case pasbool8: return pasbool8type;
    case pasbool16: return pasbool16type;
    case pasbool32: return pasbool32type;
    case pasbool64: return pasbool64type;
    case bool8bit: return bool8type;
    case bool16bit: return bool16type;
    case bool32bit: return bool32type;
    case bool64bit: return bool64type;
    case uchar: return cansichartype;
    case uwidechar: return cwidechartype;
    case scurrency: return s64currencytype;
    default: internalerror(2018010901);
  }
}

// The integer kind of the other signedness that get_common_intdef moves to.
tordtype other_signedness(tordtype t) {
  // An unsigned kind moves to the next larger signed one so that its values still fit: 255 needs
  // s16bit once signed. A signed kind keeps its size, and u64bit has nothing larger and stays.
  switch (t) {
    case u8bit: return s16bit;
    case u16bit: return s32bit;
    case u32bit: return s64bit;
    case s8bit: return u8bit;
    case s16bit: return u16bit;
    case s32bit: return u32bit;
    case s64bit:
    case u64bit: return u64bit;
    default: internalerror(200802291);
  }
}

torddef* ord_def_of_kind(tordtype t) {
  // A kind without a row gives u64inttype and no error, so only pass integer kinds that have a
  // row, or u64bit.
  for (const trangerow& r : range_rows)
    if (r.kind == t) return cast<torddef>(psystemstate.*r.def);
  return cast<torddef>(u64inttype);
}

}  // namespace

tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h) { return range_row(l, h).kind; }

torddef* range_to_type(const Tconstexprint& l, const Tconstexprint& h) {
  return cast<torddef>(psystemstate.*range_row(l, h).def);
}

// The value serves as both bounds, so the smallest type holding it is chosen: 100 gives the s8bit
// type, 200 the u8bit type and 300 the s16bit type.
torddef* int_to_type(const Tconstexprint& v) { return range_to_type(v, v); }

Tconstexprint get_min_value(const tdef* def) {
  if (const torddef* o = as_ord(def)) return o->low;
  if (is_enum(def)) return cast<tenumdef>(def)->min();
  // Zero stands for "no bounds" with a null or non-ordinal def and cannot be told from a real
  // minimum of 0; get_max_value does the same.
  return 0;
}

Tconstexprint get_max_value(const tdef* def) {
  if (const torddef* o = as_ord(def)) return o->high;
  if (is_enum(def)) return cast<tenumdef>(def)->max();
  return 0;
}

void getrange(const tdef* def, Tconstexprint& l, Tconstexprint& h) {
  switch (def->typ) {
    case arraydef:
      // The bounds of the index, not of the elements: this is the range that an index value is
      // checked against.
      l = cast<tarraydef>(def)->low_range;
      h = cast<tarraydef>(def)->high_range;
      return;
    case orddef:
    case enumdef:
      l = get_min_value(def);
      h = get_max_value(def);
      return;
    case undefineddef:
      // A def that is still undefined is treated as the signed size type, here and in
      // getrangedefmasksize, so that both describe the same range.
      l = get_min_value(sizesinttype);
      h = get_max_value(sizesinttype);
      return;
    default: internalerror(200611054);
  }
}

void getrangedefmasksize(const tdef* def, const tdef*& rangedef, Tconstexprint& mask, int32_t& size) {
  switch (def->typ) {
    // Recurses into the index type, as the array's own size says nothing about the storage of an
    // index. The three results are set together and describe that index type.
    case arraydef: getrangedefmasksize(cast<tarraydef>(def)->range_def, rangedef, mask, size); return;
    case orddef:
    case enumdef:
      rangedef = def;
      size = static_cast<int32_t>(def->size());
      ordinal_mask(size, mask);
      return;
    case undefineddef:
      rangedef = sizesinttype;
      size = static_cast<int32_t>(sizesinttype->size());
      mask = int64_t{-1};
      return;
    default: internalerror(2019062306);
  }
}

bool spans_entire_range(const tdef* def) {
  if (def->typ != orddef && def->typ != enumdef) internalerror(2019062203);
  Tconstexprint l, h;
  getrange(def, l, h);
  const int64_t size = def->size();
  if (size != 1 && size != 2 && size != 4 && size != 8) internalerror(2019062204);
  // Size 8 is handled apart because shifting a 64-bit value by 64 is undefined. For size 1 the
  // mask is 256 - 1 = 255.
  const uint64_t mask = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (size * 8)) - 1;
  // Compares bit patterns cut to the size. For a signed byte the low bound -128 gives 0x80, which
  // is 1 << 7, and the high bound 127 gives 0x7F, which is 0xFF >> 1. An unsigned byte must be
  // exactly 0..255, so 0..200 fails.
  if (is_signed(def))
    return (l.uvalue & mask) == uint64_t{1} << (size * 8 - 1) && (h.uvalue & mask) == mask >> 1;
  return l == Tconstexprint(0) && h == Tconstexprint(mask, false);
}

bool is_in_limit(const tdef* fromdef, const tdef* todef) {
  // Defs of different sorts are never within each other's limits, which also makes the casts of
  // todef below valid.
  if (!fromdef || !todef || fromdef->typ != todef->typ) return false;
  switch (fromdef->typ) {
    case orddef: return is_in_limit_ord(cast<torddef>(fromdef), cast<torddef>(todef));
    case enumdef:
      return get_min_value(fromdef) >= get_min_value(todef) && get_max_value(fromdef) <= get_max_value(todef);
    case setdef: {
      const auto* f = cast<tsetdef>(fromdef);
      const auto* t = cast<tsetdef>(todef);
      // Containment at both ends: a set over 0..31 is within one over 0..255, but not the other
      // way round.
      return f->setbase >= t->setbase && f->setmax <= t->setmax;
    }
    default: return false;
  }
}

namespace {

// Whether the bits of a 64-bit value are its own bits cut to the size and
// read back with the signedness (sizes without a mask: false).
inline bool keeps_bits(uint64_t bits, int64_t size, bool issigned) {
  // With size 1, the value 200 passes as unsigned since nothing lies above bit 7, but fails as
  // signed since it would be read back as -56.
  switch (size) {
    case 1:
      return issigned ? static_cast<int64_t>(static_cast<int8_t>(bits)) == static_cast<int64_t>(bits)
                      : bits >> 8 == 0;
    case 2:
      return issigned ? static_cast<int64_t>(static_cast<int16_t>(bits)) == static_cast<int64_t>(bits)
                      : bits >> 16 == 0;
    case 4:
      return issigned ? static_cast<int64_t>(static_cast<int32_t>(bits)) == static_cast<int64_t>(bits)
                      : bits >> 32 == 0;
    case 8: return true;
    default: return false;
  }
}

// adaptrange's general way: the messages, the mask and the sign extension.
[[gnu::noinline]] void adaptrange_general(const tdef* todef, Tconstexprint& v, tperformrangecheck check) {
  // An orddef (every constant conversion comes here) is read directly, as
  // getrange and getrangedefmasksize read it.
  const bool ord = isa<torddef>(todef);
  Tconstexprint l, h;
  if (ord) {
    l = cast<torddef>(todef)->low;
    h = cast<torddef>(todef)->high;
  } else {
    getrange(todef, l, h);
  }
  // The range test comes before v is cut, so that the message shows the value as it was written.
  // The flag keeps the second check below from reporting the same value again.
  const bool reported = (v < l || v > h) && report_outside(todef, v, l, h, check);
  // Saved because v is overwritten next, while the comparison and the message further down need
  // the original value.
  const Tconstexprint kept = v;
  const tdef* rangedef = nullptr;
  Tconstexprint mask;
  int32_t size = 0;
  if (ord) {
    rangedef = todef;
    size = static_cast<int32_t>(todef->size());
    ordinal_mask(size, mask);
  } else {
    getrangedefmasksize(todef, rangedef, mask, size);
  }
  v = Tconstexprint(v.uvalue & mask.uvalue, false);
  const Tconstexprint extended = sign_extended(v, size);
  // Warns when the cut changed the value under both readings. For an explicit conversion to a
  // full-range unsigned byte, -1 becomes 255 silently because its signed reading is still -1,
  // whereas 300 becomes 44 and is reported.
  if (!reported && check != rc_no && !(kept == v) && !(kept == extended))
    report_range(type_w_rangecheckerrorwhile, kept, l, h);
  // is_signed of an orddef is the sign of its low bound.
  if (ord ? l.isnegative() : is_signed(rangedef)) v = extended;
}

}  // namespace

void adaptrange(const tdef* todef, Tconstexprint& v, tperformrangecheck check) {
  // Shortcut for ordinal types. It may only take values for which the general way gives the same
  // result without a message, so any new message or change there has to be mirrored in this
  // condition.
  if (const auto* o = dyn_cast<torddef>(todef)) {
    // A value inside the range that the storage holds as it is: masking and
    // sign extension would give the same value with the type's signedness,
    // and no message.
    const bool issigned = o->low.isnegative();
    // Same bits under the type's signedness. When that reading changes the value, the comparison
    // with v fails and the general way takes over.
    const Tconstexprint same(v.uvalue, issigned);
    if (!(v < o->low) && !(v > o->high) && same == v && keeps_bits(v.uvalue, todef->size(), issigned)) {
      v = same;
      return;
    }
  }
  adaptrange_general(todef, v, check);
}

void adaptrange(const tdef* todef, Tconstexprint& v, bool internal, bool isexplicit, bool rangecheck) {
  // The flags are ranked: internal beats isexplicit, which beats rangecheck. An internal
  // conversion thus gives no message even when range checking is on.
  tperformrangecheck check = rc_default;
  if (internal)
    check = rc_no;
  else if (isexplicit)
    check = rc_explicit;
  else if (rangecheck)
    check = rc_yes;
  adaptrange(todef, v, check);
}

tdef* get_iso_range_type(const tdef* def) {
  if (is_enum(def)) return const_cast<tdef*>(base_enumeration(cast<tenumdef>(def)));
  const torddef* o = as_ord(def);
  if (!o) internalerror(2018010701);
  if (is_integer(o)) {
    // A subrange such as 1..10 widens to the default signed integer type. Only a range beyond that
    // type gets one picked by its bounds.
    if (o->low >= get_min_value(sinttype) && o->high <= get_max_value(sinttype)) return sinttype;
    return range_to_type(o->low, o->high);
  }
  return builtin_ord_def(o->ordtype);
}

tdef* get_host_type(tdef* def) {
  // The static_cast is valid because is_enum has just confirmed the kind.
  if (is_enum(def)) return const_cast<tdef*>(base_enumeration(static_cast<const tenumdef*>(def)));
  const torddef* o = as_ord(def);
  if (!o) return def;
  tdef* full;
  switch (o->ordtype) {
    case u8bit:
    case u16bit:
    case u32bit:
    case u64bit:
    case s8bit:
    case s16bit:
    case s32bit:
    case s64bit: full = ord_def_of_kind(o->ordtype); break;
    case uchar:
    case uwidechar:
    case pasbool1:
    case pasbool8: full = builtin_ord_def(o->ordtype); break;
    // Other kinds, customint among them, have no host type here and come back unchanged, as do
    // null and non-ordinal defs above.
    default: return def;
  }
  const torddef* f = as_ord(full);
  // A def that already covers the full range is returned itself, which keeps its identity. A
  // subrange 1..10 of kind u8bit gives the built-in u8bit type instead.
  return o->low == f->low && o->high == f->high ? def : full;
}

torddef* get_common_intdef(const torddef* ld, const torddef* rd, bool keep) {
  // Builds the smallest range that covers both types: 0..255 with -128..127 gives -128..255, hence
  // s16bit. A signed and an unsigned 64-bit type together exceed the signed rows and end at
  // u64bit.
  const Tconstexprint l = ld->low < rd->low ? ld->low : rd->low;
  const Tconstexprint h = ld->high > rd->high ? ld->high : rd->high;
  const tordtype t = range_to_basetype(l, h);
  const bool first_signed = is_signed(ld);
  const bool result_signed = !unsigned_kinds.contains(t);
  // keep matters only when both operands agree in signedness and the result does not. Two unsigned
  // types that together span 0..100 first give s8bit, which is then moved to u8bit.
  if (!keep || first_signed != is_signed(rd) || result_signed == first_signed) return ord_def_of_kind(t);
  return ord_def_of_kind(other_signedness(t));
}

torddef* get_unsigned_inttype(const tdef* def) {
  if (!def || (def->typ != orddef && def->typ != enumdef)) internalerror(2016062001);
  // Goes through the operand size, so the bounds of a subrange are lost: a signed 2-byte type
  // gives the unsigned 2-byte type.
  return cgsize_orddef(tcgsize2unsigned[def_cgsize(def)]);
}

bool calc_not_ordvalue(Tconstexprint& v, tdef*& def) {
  const torddef* o = as_ord(def);
  // On false neither v nor def has been changed, so the caller can go on with the original
  // constant.
  if (!o) return false;
  if (pasbool_kinds.contains(o->ordtype)) {
    // Looks at the low byte alone and yields exactly 0 or 1, so any value with a non-zero low byte
    // negates to 0.
    v = Tconstexprint(uint64_t{(v.uvalue & 0xFF) == 0 ? 1u : 0u}, false);
    return true;
  }
  if (cbool_kinds.contains(o->ordtype)) {
    // For these kinds true is all ones: 0 becomes -1 and any other value becomes 0.
    v = v == Tconstexprint(0) ? Tconstexprint(int64_t{-1}) : Tconstexprint(int64_t{0});
    return true;
  }
  // Must come before the general integer case, which would read the inverted bits as signed and
  // change the type.
  if (o->ordtype == u64bit) {
    v = Tconstexprint(~v.uvalue, false);
    return true;
  }
  if (!(integer_kinds + char_kinds).contains(o->ordtype) || o->ordtype == customint) return false;
  v = Tconstexprint(~v.uvalue, true);
  // The inverted value may not fit the old type: 5 in an unsigned byte becomes -6. The type is
  // therefore widened to one that also covers the default signed integer, and this is the one
  // branch that changes def.
  def = get_common_intdef(o, cast<torddef>(sinttype), false);
  return true;
}

// ---------------------------------------------------------------------------
// Operand sizes and run-time type kinds

namespace {

bool fpu_emulated() { return current_settings.module_switches.contains(ms_fpu_emulation); }

// Vector-register sizes by the byte size of an array.
struct tmmrow {
  int64_t size;
  TCgSize cgsize;
};
constexpr tmmrow ordinal_mm_rows[] = {{1, OS_M8},    {2, OS_M16},   {4, OS_M32},  {8, OS_M64},
                                      {16, OS_M128}, {32, OS_M256}, {64, OS_M512}};
// There is no row for 8 bytes, so an array of two singles gets OS_NO from mm_size and, in
// array_cgsize, falls back to an integer size.
constexpr tmmrow single_mm_rows[] = {{4, OS_M32}, {16, OS_M128}, {32, OS_M256}, {64, OS_M512}};
constexpr tmmrow double_mm_rows[] = {{8, OS_M64}, {16, OS_M128}, {32, OS_M256}, {64, OS_M512}};

template <size_t N>
TCgSize mm_size(const tmmrow (&rows)[N], int64_t size) {
  for (const tmmrow& r : rows)
    if (r.size == size) return r.cgsize;
  return OS_NO;
}

template <size_t N>
TCgSize mm_size_checked(const tmmrow (&rows)[N], int64_t size, int64_t err) {
  const TCgSize s = mm_size(rows, size);
  // The caller supplies the error number, so a failure still tells which element type had the
  // unsuitable size.
  if (s == OS_NO) internalerror(err);
  return s;
}

// The vector size of an array of singles or doubles, OS_NO when none fits.
TCgSize float_vector_cgsize(const tdef* element, int64_t size) {
  if (is_single(element)) return mm_size(single_mm_rows, size);
  if (is_double(element)) return mm_size(double_mm_rows, size);
  return OS_NO;
}

TCgSize array_cgsize(const tarraydef* a) {
  // Dynamic arrays are special as well but are let through. is_vector rejects them, so they are
  // sized as integers from a->size().
  if (is_special_array(a) && !is_dynamic_array(a)) return OS_NO;
  // Arrays of ordinals pass is_vector too, yet float_vector_cgsize gives OS_NO for them and they
  // take the integer size below. An array of four singles, 16 bytes, gives OS_M128 unless floating
  // point is emulated.
  if (is_vector(a) && !fpu_emulated())
    if (const TCgSize s = float_vector_cgsize(a->elementdef(), a->size()); s != OS_NO) return s;
  return int_cgsize(a->size());
}

TCgSize ordinal_cgsize(const tdef* def) {
  const TCgSize s = int_cgsize(def->size());
  return is_signed(def) ? tcgsize2signed[s] : s;
}

ttypekind ord_typekind(tordtype t) {
  // Tested before the switch because the boolean kinds would otherwise reach the default and
  // become tk_unknown.
  if (boolean_kinds.contains(t)) return tk_bool;
  switch (t) {
    case u8bit:
    case u16bit:
    case u32bit:
    case s8bit:
    case s16bit:
    case s32bit: return tk_integer;
    case u64bit: return tk_qword;
    case s64bit: return tk_int64;
    case uchar: return tk_char;
    case uwidechar: return tk_wchar;
    // Currency is stored as an ordinal here but is presented as a floating-point type at run time.
    case scurrency: return tk_float;
    default: return tk_unknown;
  }
}

ttypekind object_typekind(const tobjectdef* o) {
  switch (o->objecttype) {
    case odt_class: return tk_class;
    case odt_object: return tk_object;
    case odt_interfacecom:
    case odt_dispinterface: return tk_interface;
    case odt_interfacecorba: return tk_interfaceraw;
    case odt_helper: return tk_helper;
    default: return tk_unknown;
  }
}

}  // namespace

TCgSize defutil_detail::def_cgsize_other(const tdef* def) {
  switch (def->typ) {
    case arraydef: return array_cgsize(cast<tarraydef>(def));
    case recorddef:
    case stringdef:
    case objectdef:
    case procvardef: return int_cgsize(def->size());
    case pointerdef:
    case classrefdef: {
      const TCgSize s = int_cgsize(def->size());
      // A pointer has to fit a register, so a missing size is an internal error here, while the
      // cases above may hand OS_NO back to the caller.
      if (s == OS_NO) internalerror(2013052201);
      return s;
    }
    // Relies on def_cgsize answering an orddef by itself; if it handed the def back here, the two
    // would call each other without end.
    case orddef: return def_cgsize(def);
    case enumdef:
    case setdef: return ordinal_cgsize(def);
    // An untyped parameter is given the size of a pointer.
    case formaldef: return int_cgsize(voidpointertype->size());
    case floatdef:
      // Under emulation a float is handled as an integer of the same size, so the floating-point
      // size table must not be consulted.
      if (fpu_emulated()) return int_cgsize(def->size());
      return tfloat2tcgsize[cast<tfloatdef>(def)->floattype];
    default: return OS_NO;
  }
}

TCgSize def_cgmmsize(const tdef* def) {
  const tarraydef* a = as_array(def);
  if (!a) return def_cgsize(def);
  const tdef* e = a->elementdef();
  // Unlike array_cgsize, this gives arrays of ordinals a vector size: four 4-byte integers, 16
  // bytes, give OS_M128. An array with no matching size is an internal error, not OS_NO.
  if (is_ordinal(e)) return mm_size_checked(ordinal_mm_rows, a->size(), 2013060103);
  if (is_single(e)) return mm_size_checked(single_mm_rows, a->size(), 2017121400);
  if (is_double(e)) return mm_size_checked(double_mm_rows, a->size(), 2017121401);
  // Must follow the tests for single and double, so that it catches just the remaining
  // floating-point elements, for which there is no vector table.
  if (is_fpu(e)) internalerror(2017121402);
  return def_cgsize(def);
}

torddef* cgsize_orddef(TCgSize size) {
  tdef* def = nullptr;
  // Plain integer sizes only: vector sizes and OS_NO end in the internal error, so callers must
  // rule them out first.
  switch (size) {
    case OS_8: def = u8inttype; break;
    case OS_16: def = u16inttype; break;
    case OS_32: def = u32inttype; break;
    case OS_64: def = u64inttype; break;
    case OS_S8: def = s8inttype; break;
    case OS_S16: def = s16inttype; break;
    case OS_S32: def = s32inttype; break;
    case OS_S64: def = s64inttype; break;
    default: internalerror(2012050401);
  }
  return cast<torddef>(def);
}

ttypekind get_typekind(const tdef* def) {
  switch (def->typ) {
    case arraydef: return is_dynamic_array(def) ? tk_dynarray : tk_array;
    case recorddef: return tk_record;
    case pointerdef: return tk_pointer;
    case orddef: return ord_typekind(cast<torddef>(def)->ordtype);
    case stringdef: {
      // Indexed by stringtype, so the entries must stand in the order of tstringtype. If the count
      // grew without a new entry here, the last one would silently be zero-initialised.
      static constexpr ttypekind kinds[tstringtype_count] = {tk_sstring, tk_lstring, tk_astring, tk_wstring,
                                                             tk_ustring};
      return kinds[cast<tstringdef>(def)->stringtype];
    }
    case enumdef: return tk_enumeration;
    case objectdef: return object_typekind(cast<tobjectdef>(def));
    case setdef: return tk_set;
    case procvardef: return is_methodpointer(def) ? tk_method : tk_procvar;
    case floatdef: return tk_float;
    case classrefdef: return tk_classref;
    case variantdef: return tk_variant;
    default: return tk_unknown;
  }
}

}  // namespace zrk
