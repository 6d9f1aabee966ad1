/*
 * Fills and resets the compiler's table of built-in type definitions and declares the names that
 * reach them in the system unit's symbol table. There are two ways to fill it: create_intern_types
 * builds the definitions and inserts their names, while load_intern_types finds the definitions
 * again by hidden name. Both work on psystemstate, which the rest of the compiler reads through
 * the reference globals below. Static tables of rows drive the work, and the hidden-name table
 * serves both ways, so a type is stored and found under one spelling. create_intern_symbols adds
 * the intrinsics and the Boolean constants, and needs the types to exist first. initpsystem and
 * donepsystem put the state back to its initial value.
 */
#include "typerules/psystem.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/ninl.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

// The only storage for the type pointers. The names below are bound to its members, so it must
// stay at this address and be changed by assignment, not replaced by another object.
tpsystemstate psystemstate;

// Each global is a reference to the member of the same name, not a copy. Writing voidtype and
// writing psystemstate.voidtype are the same act, and after a reset the globals show the new state
// without being rebound.
tdef*& cundefinedtype = psystemstate.cundefinedtype;
tdef*& cformaltype = psystemstate.cformaltype;
tdef*& ctypedformaltype = psystemstate.ctypedformaltype;
tdef*& voidtype = psystemstate.voidtype;
tdef*& voidpointertype = psystemstate.voidpointertype;
tdef*& u8inttype = psystemstate.u8inttype;
tdef*& s8inttype = psystemstate.s8inttype;
tdef*& u16inttype = psystemstate.u16inttype;
tdef*& s16inttype = psystemstate.s16inttype;
tdef*& s24inttype = psystemstate.s24inttype;
tdef*& u24inttype = psystemstate.u24inttype;
tdef*& u32inttype = psystemstate.u32inttype;
tdef*& s32inttype = psystemstate.s32inttype;
tdef*& s40inttype = psystemstate.s40inttype;
tdef*& u40inttype = psystemstate.u40inttype;
tdef*& s48inttype = psystemstate.s48inttype;
tdef*& u48inttype = psystemstate.u48inttype;
tdef*& s56inttype = psystemstate.s56inttype;
tdef*& u56inttype = psystemstate.u56inttype;
tdef*& u64inttype = psystemstate.u64inttype;
tdef*& s64inttype = psystemstate.s64inttype;
tdef*& u128inttype = psystemstate.u128inttype;
tdef*& s128inttype = psystemstate.s128inttype;
tdef*& pasbool1type = psystemstate.pasbool1type;
tdef*& pasbool8type = psystemstate.pasbool8type;
tdef*& pasbool16type = psystemstate.pasbool16type;
tdef*& pasbool32type = psystemstate.pasbool32type;
tdef*& pasbool64type = psystemstate.pasbool64type;
tdef*& bool8type = psystemstate.bool8type;
tdef*& bool16type = psystemstate.bool16type;
tdef*& bool32type = psystemstate.bool32type;
tdef*& bool64type = psystemstate.bool64type;
tdef*& cansichartype = psystemstate.cansichartype;
tdef*& cwidechartype = psystemstate.cwidechartype;
tdef*& cshortstringtype = psystemstate.cshortstringtype;
tdef*& clongstringtype = psystemstate.clongstringtype;
tdef*& cansistringtype = psystemstate.cansistringtype;
tdef*& cwidestringtype = psystemstate.cwidestringtype;
tdef*& cunicodestringtype = psystemstate.cunicodestringtype;
tdef*& openshortstringtype = psystemstate.openshortstringtype;
tdef*& s32floattype = psystemstate.s32floattype;
tdef*& s64floattype = psystemstate.s64floattype;
tdef*& s80floattype = psystemstate.s80floattype;
tdef*& sc80floattype = psystemstate.sc80floattype;
tdef*& s64currencytype = psystemstate.s64currencytype;
tdef*& charpointertype = psystemstate.charpointertype;
tdef*& widecharpointertype = psystemstate.widecharpointertype;
tdef*& parentfpvoidpointertype = psystemstate.parentfpvoidpointertype;
tdef*& openchararraytype = psystemstate.openchararraytype;
tdef*& cfiletype = psystemstate.cfiletype;
tdef*& cvarianttype = psystemstate.cvarianttype;
tdef*& colevarianttype = psystemstate.colevarianttype;
tdef*& vmttype = psystemstate.vmttype;
tdef*& pvmttype = psystemstate.pvmttype;
tdef*& vmtarraytype = psystemstate.vmtarraytype;
tdef*& methodpointertype = psystemstate.methodpointertype;
tdef*& nestedprocpointertype = psystemstate.nestedprocpointertype;
// From sinttype to osuinttype, and from voidcodepointertype to ptrsinttype, the slots hold no
// definitions of their own. They repeat pointers from other slots and have no row in the name
// tables, so they must be set again after creating and after loading.
tdef*& sinttype = psystemstate.sinttype;
tdef*& alusinttype = psystemstate.alusinttype;
tdef*& sizesinttype = psystemstate.sizesinttype;
tdef*& ossinttype = psystemstate.ossinttype;
tdef*& uinttype = psystemstate.uinttype;
tdef*& aluuinttype = psystemstate.aluuinttype;
tdef*& sizeuinttype = psystemstate.sizeuinttype;
tdef*& osuinttype = psystemstate.osuinttype;
tdef*& voidcodepointertype = psystemstate.voidcodepointertype;
tdef*& voidstackpointertype = psystemstate.voidstackpointertype;
tdef*& codeptruinttype = psystemstate.codeptruinttype;
tdef*& codeptrsinttype = psystemstate.codeptrsinttype;
tdef*& ptruinttype = psystemstate.ptruinttype;
tdef*& ptrsinttype = psystemstate.ptrsinttype;
// Nothing on the creating path assigns hresultdef or typekindtype. They are filled by
// load_intern_types, so code that runs while the system unit itself is being made cannot count on
// them.
tdef*& hresultdef = psystemstate.hresultdef;
tdef*& typekindtype = psystemstate.typekindtype;

// Points at the slot, not at the definition in it. The pointer itself is fixed, but reading
// through it gives whatever s64floattype holds at that moment, which is null before the float
// types are made and when there is no FPU.
tdef** const pbestrealtype = &psystemstate.s64floattype;

namespace {

using tglobal = tdef* tpsystemstate::*;

// When a row of the tables below applies.
enum class twhen : uint8_t { always, with_fpu, with_variants };

// Read afresh on each call, so creating, naming and loading agree only while the fputype setting
// stays the same between them.
bool have_fpu() { return init_settings.fputype != fpu_none; }
bool have_variants() { return features.contains(f_variants); }

// The one test that decides whether a row counts, used both when names are declared and when they
// are looked up. A type that is left null for lack of an FPU or of variants needs the matching
// condition on its rows, or a name would be declared for a null definition.
bool applies(twhen w) {
  switch (w) {
    case twhen::always: return true;
    case twhen::with_fpu: return have_fpu();
    case twhen::with_variants: return have_variants();
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return false;
}

constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// One ordinal definition to create and the member that receives it. For the customint rows the
// bounds are all that tells one width from another: s24inttype runs from -8388608 to 8388607, that
// is -2^23 to 2^23-1, and u24inttype from 0 to 16777215, that is 2^24-1. A wrong bound there gives
// a different type, not just a wrong limit.
struct tordrow {
  tglobal global;
  tordtype kind;
  Tconstexprint low;
  Tconstexprint high;
};

// The ordinal types in their order of creation.
const tordrow ordinal_rows[] = {
    {&tpsystemstate::u8inttype, u8bit, 0, 255},
    {&tpsystemstate::s8inttype, s8bit, -128, 127},
    {&tpsystemstate::u16inttype, u16bit, 0, 65535},
    {&tpsystemstate::s16inttype, s16bit, -32768, 32767},
    {&tpsystemstate::s24inttype, customint, -8388608, 8388607},
    {&tpsystemstate::u24inttype, customint, 0, 16777215},
    {&tpsystemstate::u32inttype, u32bit, 0, uint64_t{4294967295}},
    {&tpsystemstate::s32inttype, s32bit, int64_t{-2147483648LL}, 2147483647},
    {&tpsystemstate::s40inttype, customint, int64_t{-549755813888LL}, int64_t{549755813887LL}},
    {&tpsystemstate::u40inttype, customint, 0, int64_t{1099511627775LL}},
    {&tpsystemstate::s48inttype, customint, int64_t{-140737488355328LL}, int64_t{140737488355327LL}},
    {&tpsystemstate::u48inttype, customint, 0, int64_t{281474976710655LL}},
    {&tpsystemstate::s56inttype, customint, int64_t{-36028797018963968LL}, int64_t{36028797018963967LL}},
    {&tpsystemstate::u56inttype, customint, 0, int64_t{72057594037927935LL}},
    {&tpsystemstate::u64inttype, u64bit, 0, std::numeric_limits<uint64_t>::max()},
    {&tpsystemstate::s64inttype, s64bit, int64_min, int64_max},
    {&tpsystemstate::u128inttype, u128bit, 0, 0},
    {&tpsystemstate::s128inttype, s128bit, 0, 0},
    {&tpsystemstate::pasbool1type, pasbool1, 0, 1},
    {&tpsystemstate::pasbool8type, pasbool8, 0, 1},
    {&tpsystemstate::pasbool16type, pasbool16, 0, 1},
    {&tpsystemstate::pasbool32type, pasbool32, 0, 1},
    {&tpsystemstate::pasbool64type, pasbool64, 0, 1},
    {&tpsystemstate::bool8type, bool8bit, int64_min, int64_max},
    {&tpsystemstate::bool16type, bool16bit, int64_min, int64_max},
    {&tpsystemstate::bool32type, bool32bit, int64_min, int64_max},
    {&tpsystemstate::bool64type, bool64bit, int64_min, int64_max},
    {&tpsystemstate::cansichartype, uchar, 0, 255},
    {&tpsystemstate::cwidechartype, uwidechar, 0, 65535},
};

// A name given to a definition; def gives the definition at the time the
// name is declared.
struct tnamerow {
  const char* name;
  twhen when;
  // A function and not a pointer, because the table is set up before the definitions exist; a
  // stored pointer would be taken too early. It also lets the rows for Text and TypedFile make a
  // new file definition when they are called, so calling such a row twice would make two
  // definitions.
  tdef* (*def)();
};

// "CExtended": the C compiler's long double.
tdef* cextended_def() {
  // This test comes first, so on this target the C type is the 64-bit float whatever the best real
  // type is. Elsewhere it follows pbestrealtype, except that an s80real is exchanged for
  // sc80floattype.
  if (target_info.system == system_aarch64_android) return s64floattype;
  tdef* best = *pbestrealtype;
  // The null check must precede the cast, since the slot is empty without an FPU.
  if (best && cast<tfloatdef>(best)->floattype == s80real) return sc80floattype;
  return best;
}

// The names that programs use, in the order of declaration.
const tnamerow visible_names[] = {
    {"Single", twhen::with_fpu, [] { return s32floattype; }},
    {"Double", twhen::with_fpu, [] { return s64floattype; }},
    {"Extended", twhen::with_fpu, [] { return *pbestrealtype; }},
    {"CExtended", twhen::with_fpu, cextended_def},
    {"Currency", twhen::always, [] { return s64currencytype; }},
    {"Pointer", twhen::always, [] { return voidpointertype; }},
    {"ShortString", twhen::always, [] { return cshortstringtype; }},
    {"AnsiString", twhen::always, [] { return cansistringtype; }},
    {"WideString", twhen::always, [] { return cwidestringtype; }},
    {"UnicodeString", twhen::always, [] { return cunicodestringtype; }},
    {"OpenString", twhen::always, [] { return openshortstringtype; }},
    {"Boolean", twhen::always, [] { return pasbool1type; }},
    {"Boolean8", twhen::always, [] { return pasbool8type; }},
    {"Boolean16", twhen::always, [] { return pasbool16type; }},
    {"Boolean32", twhen::always, [] { return pasbool32type; }},
    {"Boolean64", twhen::always, [] { return pasbool64type; }},
    {"ByteBool", twhen::always, [] { return bool8type; }},
    {"WordBool", twhen::always, [] { return bool16type; }},
    {"LongBool", twhen::always, [] { return bool32type; }},
    {"QWordBool", twhen::always, [] { return bool64type; }},
    {"Byte", twhen::always, [] { return u8inttype; }},
    {"ShortInt", twhen::always, [] { return s8inttype; }},
    {"Word", twhen::always, [] { return u16inttype; }},
    {"SmallInt", twhen::always, [] { return s16inttype; }},
    {"LongWord", twhen::always, [] { return u32inttype; }},
    {"LongInt", twhen::always, [] { return s32inttype; }},
    {"QWord", twhen::always, [] { return u64inttype; }},
    {"Int64", twhen::always, [] { return s64inttype; }},
    {"Char", twhen::always, [] { return cansichartype; }},
    {"WideChar", twhen::always, [] { return cwidechartype; }},
    {"Text", twhen::always, []() -> tdef* { return cfiledef.createtext(); }},
    {"TypedFile", twhen::always, []() -> tdef* { return cfiledef.createtyped(voidtype); }},
    {"Variant", twhen::with_variants, [] { return cvarianttype; }},
    {"OleVariant", twhen::with_variants, [] { return colevarianttype; }},
};

// A hidden name: the hash name is the part after "$" (see
// TSymEntry::setrealname), which no identifier of the source reaches.
struct thiddenrow {
  const char* name;  // without the "$"
  twhen when;
  // A pointer to member, so the same row can be read from when names are declared and written to
  // when they are loaded.
  tglobal global;
};

// The hidden names declared with the simple types, in that order.
const thiddenrow hidden_names[] = {
    {"undefined", twhen::always, &tpsystemstate::cundefinedtype},
    {"formal", twhen::always, &tpsystemstate::cformaltype},
    {"typedformal", twhen::always, &tpsystemstate::ctypedformaltype},
    {"void", twhen::always, &tpsystemstate::voidtype},
    {"void_pointer", twhen::always, &tpsystemstate::voidpointertype},
    {"byte", twhen::always, &tpsystemstate::u8inttype},
    {"shortint", twhen::always, &tpsystemstate::s8inttype},
    {"word", twhen::always, &tpsystemstate::u16inttype},
    {"smallint", twhen::always, &tpsystemstate::s16inttype},
    {"sint24", twhen::always, &tpsystemstate::s24inttype},
    {"uint24", twhen::always, &tpsystemstate::u24inttype},
    {"ulong", twhen::always, &tpsystemstate::u32inttype},
    {"longint", twhen::always, &tpsystemstate::s32inttype},
    {"sint40", twhen::always, &tpsystemstate::s40inttype},
    {"uint40", twhen::always, &tpsystemstate::u40inttype},
    {"sint48", twhen::always, &tpsystemstate::s48inttype},
    {"uint48", twhen::always, &tpsystemstate::u48inttype},
    {"sint56", twhen::always, &tpsystemstate::s56inttype},
    {"uint56", twhen::always, &tpsystemstate::u56inttype},
    {"qword", twhen::always, &tpsystemstate::u64inttype},
    {"int64", twhen::always, &tpsystemstate::s64inttype},
    {"uint128", twhen::always, &tpsystemstate::u128inttype},
    {"int128", twhen::always, &tpsystemstate::s128inttype},
    {"char", twhen::always, &tpsystemstate::cansichartype},
    {"widechar", twhen::always, &tpsystemstate::cwidechartype},
    {"shortstring", twhen::always, &tpsystemstate::cshortstringtype},
    {"longstring", twhen::always, &tpsystemstate::clongstringtype},
    {"ansistring", twhen::always, &tpsystemstate::cansistringtype},
    {"widestring", twhen::always, &tpsystemstate::cwidestringtype},
    {"unicodestring", twhen::always, &tpsystemstate::cunicodestringtype},
    {"openshortstring", twhen::always, &tpsystemstate::openshortstringtype},
    {"boolean", twhen::always, &tpsystemstate::pasbool1type},
    {"boolean8", twhen::always, &tpsystemstate::pasbool8type},
    {"boolean16", twhen::always, &tpsystemstate::pasbool16type},
    {"boolean32", twhen::always, &tpsystemstate::pasbool32type},
    {"boolean64", twhen::always, &tpsystemstate::pasbool64type},
    {"bytebool", twhen::always, &tpsystemstate::bool8type},
    {"wordbool", twhen::always, &tpsystemstate::bool16type},
    {"longbool", twhen::always, &tpsystemstate::bool32type},
    {"qwordbool", twhen::always, &tpsystemstate::bool64type},
    {"char_pointer", twhen::always, &tpsystemstate::charpointertype},
    {"widechar_pointer", twhen::always, &tpsystemstate::widecharpointertype},
    {"parentfp_void_pointer", twhen::always, &tpsystemstate::parentfpvoidpointertype},
    {"openchararray", twhen::always, &tpsystemstate::openchararraytype},
    {"file", twhen::always, &tpsystemstate::cfiletype},
    {"variant", twhen::with_variants, &tpsystemstate::cvarianttype},
    {"olevariant", twhen::with_variants, &tpsystemstate::colevarianttype},
    {"s32real", twhen::with_fpu, &tpsystemstate::s32floattype},
    {"s64real", twhen::with_fpu, &tpsystemstate::s64floattype},
    {"s80real", twhen::with_fpu, &tpsystemstate::s80floattype},
    {"sc80real", twhen::with_fpu, &tpsystemstate::sc80floattype},
    {"s64currency", twhen::always, &tpsystemstate::s64currencytype},
};

// The hash names looked up when the system unit is loaded besides the
// hidden names above; the last two are types the system unit declares in
// its source.
const thiddenrow loaded_names[] = {
    {"pvmt", twhen::always, &tpsystemstate::pvmttype},
    {"vtblarray", twhen::always, &tpsystemstate::vmtarraytype},
    {"__vtbl_ptr_type", twhen::always, &tpsystemstate::vmttype},
    {"methodpointer", twhen::always, &tpsystemstate::methodpointertype},
    {"nestedprocpointer", twhen::always, &tpsystemstate::nestedprocpointertype},
    {"HRESULT", twhen::always, &tpsystemstate::hresultdef},
    {"TTYPEKIND", twhen::always, &tpsystemstate::typekindtype},
};

// A type name in the system unit's table.
void addtype(const std::string& name, tdef* def) { systemunit->insert(ctypesym.create(name, def)); }

// Adds the "$" that the tables leave out: "void" is inserted as "$void", while load_intern_types
// searches for plain "void". Insert hidden types through here so that the two spellings keep
// matching.
void addhidden(const std::string& name, tdef* def) { addtype("$" + name, def); }

// The unsigned and signed integer of a pointer's size.
void set_pointer_ints(const tdef* ptrdef, tdef*& uint_def, tdef*& sint_def, int64_t err) {
  // Picks existing integer definitions by the size in bytes and creates none. A pointer of 8 bytes
  // gives u64inttype and s64inttype, one of 4 bytes u32inttype and s32inttype. The integer slots
  // must therefore be filled before the call.
  switch (ptrdef->size()) {
    case 2:
      uint_def = u16inttype;
      sint_def = s16inttype;
      break;
    case 4:
      uint_def = u32inttype;
      sint_def = s32inttype;
      break;
    case 8:
      uint_def = u64inttype;
      sint_def = s64inttype;
      break;
    // The two callers pass different numbers, so the error tells whether the code pointer or the
    // data pointer had the unexpected size.
    default: internalerror(err);
  }
}

// The aliases of the integer and pointer types (the same after creating
// and after loading).
void set_integer_aliases() {
  // These are 64 bits wide without a look at the target. The integers that do follow the pointer
  // size are set in set_pointer_aliases.
  sinttype = alusinttype = sizesinttype = ossinttype = s64inttype;
  uinttype = aluuinttype = sizeuinttype = osuinttype = u64inttype;
}

void set_pointer_aliases() {
  // Code and stack pointers share the one definition of voidpointertype, so comparing these three
  // by address finds them equal. voidpointertype must be set before this runs.
  voidcodepointertype = voidstackpointertype = voidpointertype;
  set_pointer_ints(voidcodepointertype, codeptruinttype, codeptrsinttype, 2015112106);
  set_pointer_ints(voidpointertype, ptruinttype, ptrsinttype, 2016100301);
}

// Must run before the other create functions, which take element, target and index types from the
// slots filled here.
void create_base_types() {
  cundefinedtype = cundefineddef.create(true);
  cformaltype = cformaldef.create(false);
  ctypedformaltype = cformaldef.create(true);
  voidtype = corddef.create(uvoid, 0, 0, true);
  // Needs voidtype from the line above as its target.
  voidpointertype = cpointerdef.create(voidtype);
  // r.global is taken first and then applied to psystemstate, so each row writes its own member.
  // Adding an ordinal type takes a row here plus a hidden name, or loading will not find it.
  for (const tordrow& r : ordinal_rows) psystemstate.*r.global = corddef.create(r.kind, r.low, r.high, true);
}

void create_string_types() {
  cshortstringtype = cstringdef.createshort(255, true);
  clongstringtype = cstringdef.createlong(-1, true);
  cansistringtype = cstringdef.createansi(0, true);
  // Only Windows has a wide string of its own; elsewhere WideString is a
  // second unicode string.
  if (is_windows_system(target_info.system))
    cwidestringtype = cstringdef.createwide(true);
  else
    cwidestringtype = cstringdef.createunicode(true);
  // Even where WideString is also made with createunicode, this is a separate definition, so the
  // two types stay distinct by address.
  cunicodestringtype = cstringdef.createunicode(true);
  // Made as a short string of length 0, against 255 for cshortstringtype.
  openshortstringtype = cstringdef.createshort(0, true);
}

void create_float_types() {
  // Sets the slots to null explicitly instead of leaving old values. The float names are marked
  // with_fpu, so declare_names passes over them in this case.
  if (!have_fpu()) {
    s32floattype = s64floattype = s80floattype = sc80floattype = nullptr;
    return;
  }
  s32floattype = cfloatdef.create(s32real, true);
  s64floattype = cfloatdef.create(s64real, true);
  s80floattype = cfloatdef.create(s80real, true);
  sc80floattype = cfloatdef.create(sc80real, true);
}

void create_pointer_types() {
  charpointertype = cpointerdef.create(cansichartype);
  widecharpointertype = cpointerdef.create(cwidechartype);
  // A second pointer to void, kept apart from voidpointertype so that a parent frame pointer can
  // be told from an ordinary one by its definition.
  parentfpvoidpointertype = cpointerdef.create(voidtype);
  // Relies on voidpointertype and the integer types from create_base_types.
  set_pointer_aliases();
}

void create_file_and_variant_types() {
  // Held in a local of the array type because setelementdef is called on it, while the global is a
  // plain tdef pointer.
  tarraydef* chars = carraydef.create_openarray();
  chars->setelementdef(cansichartype);
  openchararraytype = chars;
  cfiletype = cfiledef.createuntyped();
  // Same pattern as for the floats: null here, and the with_variants rows keep the null out of the
  // symbol table.
  if (!have_variants()) {
    cvarianttype = colevarianttype = nullptr;
    return;
  }
  cvarianttype = cvariantdef.create(vt_normalvariant);
  colevarianttype = cvariantdef.create(vt_olevariant);
}

// Runs once the simple types are complete, as the rows read the slots at this point. A definition
// may get two names, for example "Byte" and "$byte" for u8inttype; programs use the first and
// loading uses the second. The records for class headers and procedure pointers come later and
// declare their own hidden names.
void declare_names() {
  for (const tnamerow& r : visible_names)
    if (applies(r.when)) addtype(r.name, r.def());
  for (const thiddenrow& r : hidden_names)
    if (applies(r.when)) addhidden(r.name, psystemstate.*r.global);
}

// A hidden field of a compiler-made record, placed after the fields so far.
void add_hidden_field(tabstractrecordsymtable& st, const std::string& name, tdef* def) {
  // The field is both inserted as a symbol and given its place in the record by addfield, so call
  // order is layout order. Reordering calls to this function changes the record that is laid out.
  tfieldvarsym* field = cfieldvarsym.create(name, vs_value, def, tvaroptions{});
  st.insert(field);
  st.addfield(field, vis_hidden);
}

trecordsymtable* new_record_table(int8_t fieldalign) {
  return new trecordsymtable("", fieldalign, static_cast<int8_t>(current_settings.alignment.record_min));
}

// The header of a class record.
void create_vmt_types() {
  // The record is created around a table that is still empty, and the fields are added through st
  // afterwards. This is what allows the record to refer to itself: pvmttype must exist before the
  // $parent field, and it needs vmttype as its target.
  trecordsymtable* st = new_record_table(current_settings.packrecords);
  vmttype = crecorddef.create("", st);
  pvmttype = cpointerdef.create(vmttype);
  addhidden("pvmt", pvmttype);
  // The two sizes use sizesinttype, so set_integer_aliases must have run before this function.
  add_hidden_field(*st, "$length", sizesinttype);
  add_hidden_field(*st, "$mlength", sizesinttype);
  add_hidden_field(*st, "$parent", pvmttype);
  add_hidden_field(*st, "$vm1_or_classname", cpointerdef.create(cshortstringtype));
  // Bounds 0 to 0 give the header a single pointer slot at its end, as the place where the method
  // pointers begin.
  tarraydef* pfn = carraydef.create(0, 0, s32inttype);
  pfn->setelementdef(voidpointertype);
  add_hidden_field(*st, "$__pfn", pfn);
  addhidden("__vtbl_ptr_type", vmttype);
  // An array of pointers to headers with bounds 0 to 1, not of the headers themselves.
  tarraydef* vmts = carraydef.create(0, 1, s32inttype);
  vmts->setelementdef(pvmttype);
  vmtarraytype = vmts;
  addhidden("vtblarray", vmtarraytype);
}

// A record of a code pointer and a second pointer.
tdef* create_pointer_pair(const std::string& second, tdef* seconddef, const std::string& name) {
  // Passes a field alignment of 1, where the class header passes current_settings.packrecords, so
  // the packrecords setting does not move the second pointer.
  trecordsymtable* st = new_record_table(1);
  tdef* rec = crecorddef.create("", st);
  // The code pointer goes first in both records made here. For "methodpointer" the fields are
  // $proc then $self, for "nestedprocpointer" $proc then $parentfp.
  add_hidden_field(*st, "$proc", voidcodepointertype);
  add_hidden_field(*st, second, seconddef);
  addhidden(name, rec);
  return rec;
}

// The intrinsic routines, in the order they are declared.
struct tsyssymrow {
  const char* name;
  tinlinenumber number;
};

// Pairs the name a program writes with the number the compiler handles it by. The two need not
// look alike: "Chr" stands for in_chr_byte and "Str" for in_str_x_string.
const tsyssymrow intrinsic_rows[] = {
    {"Concat", in_concat_x},
    {"Write", in_write_x},
    {"WriteLn", in_writeln_x},
    {"WriteStr", in_writestr_x},
    {"Assigned", in_assigned_x},
    {"Read", in_read_x},
    {"ReadLn", in_readln_x},
    {"ReadStr", in_readstr_x},
    {"Ofs", in_ofs_x},
    {"SizeOf", in_sizeof_x},
    {"BitSizeOf", in_bitsizeof_x},
    {"TypeOf", in_typeof_x},
    {"Low", in_low_x},
    {"High", in_high_x},
    {"Slice", in_slice_x},
    {"Seg", in_seg_x},
    {"Ord", in_ord_x},
    {"Chr", in_chr_byte},
    {"Pred", in_pred_x},
    {"Succ", in_succ_x},
    {"Exclude", in_exclude_x_y},
    {"Include", in_include_x_y},
    {"Pack", in_pack_x_y_z},
    {"Unpack", in_unpack_x_y_z},
    {"Break", in_break},
    {"Exit", in_exit},
    {"Continue", in_continue},
    {"Leave", in_leave},
    {"Cycle", in_cycle},
    {"Dec", in_dec_x},
    {"Inc", in_inc_x},
    {"Str", in_str_x_string},
    {"Assert", in_assert_x_y},
    {"Val", in_val_x},
    {"Addr", in_addr_x},
    {"TypeInfo", in_typeinfo_x},
    {"SetLength", in_setlength_x},
    {"Copy", in_copy_x},
    {"Initialize", in_initialize_x},
    {"Finalize", in_finalize_x},
    {"Length", in_length_x},
    {"New", in_new_x},
    {"Dispose", in_dispose_x},
    {"Get_Frame", in_get_frame},
    {"Unaligned", in_unaligned_x},
    {"Aligned", in_aligned_x},
    {"Volatile", in_volatile_x},
    {"ObjCSelector", in_objc_selector_x},
    {"ObjCEncode", in_objc_encode_x},
    {"Default", in_default_x},
    {"SetString", in_setstring_x_y_z},
    {"Insert", in_insert_x_y_z},
    {"Delete", in_delete_x_y_z},
    {"GetTypeKind", in_gettypekind_x},
    {"IsManagedType", in_ismanagedtype_x},
    {"IsConstValue", in_isconstvalue_x},
    {"Ord4", in_ord4_x},
    {"zrk_eh_return_data_regno", in_const_eh_return_data_regno},
};

// Makes no module current while the loaded types are looked up.
class tnomodulescope {
 public:
  // Remembers the current module before clearing it, and the destructor puts it back however the
  // scope is left.
  tnomodulescope() : saved_(current_module) { set_current_module(nullptr); }
  ~tnomodulescope() { set_current_module(saved_); }
  // A copy would restore the module a second time, perhaps after someone else had changed it, so
  // copying is ruled out.
  tnomodulescope(const tnomodulescope&) = delete;
  tnomodulescope& operator=(const tnomodulescope&) = delete;

 private:
  tmodule* saved_;
};

}  // namespace

// The order of calls matters. Base types come first, the integer aliases and pointer types before
// the records that use them as fields, and declare_names after the slots it reads are filled.
// systemunit must exist already, and it stays on the symbol table stack for the whole run and is
// popped at the end.
void create_intern_types() {
  symtablestack->push(systemunit);
  create_base_types();
  create_string_types();
  create_float_types();
  // Currency is an ordinal over the full 64-bit range, not a float, so it is made here even
  // without an FPU, and its names are marked always.
  s64currencytype = corddef.create(scurrency, int64_min, int64_max, true);
  set_integer_aliases();
  create_pointer_types();
  create_file_and_variant_types();
  declare_names();
  create_vmt_types();
  // Follows create_pointer_types, which supplies voidcodepointertype and parentfpvoidpointertype.
  methodpointertype = create_pointer_pair("$self", voidpointertype, "methodpointer");
  nestedprocpointertype = create_pointer_pair("$parentfp", parentfpvoidpointertype, "nestedprocpointer");
  symtablestack->pop(systemunit);
}

// The counterpart of create_intern_types for a system unit that already holds its types: nothing
// is created, the slots are pointed at the definitions found by name. The lookups sit in their own
// block so that the current module is restored before the aliases are set.
void load_intern_types() {
  {
    tnomodulescope nomodule;
    auto load = [](const thiddenrow& r) {
      // A type the system unit was made without is none.
      psystemstate.*r.global = nullptr;
      // The slot has been cleared by now, so a row that does not apply, or a name that is not
      // found, leaves null and not a pointer from an earlier load.
      if (!applies(r.when)) return;
      if (ttypesym* ts = search_system_type(r.name)) psystemstate.*r.global = ts->typedef_;
    };
    for (const thiddenrow& r : hidden_names) load(r);
    // Covers what declare_names does not insert: the records and their pointers, which are
    // declared where they are made, and HRESULT and TTYPEKIND, which are searched by names without
    // a "$" in the unit.
    for (const thiddenrow& r : loaded_names) load(r);
  }
  set_integer_aliases();
  // Has to follow the lookups, because it reads the size of voidpointertype and copies from the
  // integer slots. "void_pointer" must therefore have been found.
  set_pointer_aliases();
}

// Needs pasbool1type, so it comes after the types have been created. False and True are ordinal
// constants 0 and 1 of that type, matching its bounds of 0 to 1.
void create_intern_symbols() {
  for (const tsyssymrow& r : intrinsic_rows) systemunit->insert(csyssym.create(r.name, r.number));
  systemunit->insert(cconstsym.create_ord("False", constord, int64_t{0}, pasbool1type));
  systemunit->insert(cconstsym.create_ord("True", constord, int64_t{1}, pasbool1type));
}

// Assigns over the existing object, which keeps the reference globals and pbestrealtype valid.
void initpsystem() { psystemstate = tpsystemstate{}; }

// Drops the pointers so that no slot still refers to a definition of the finished run. The
// definitions themselves are not deleted here.
void donepsystem() { psystemstate = tpsystemstate{}; }

}  // namespace zrk
