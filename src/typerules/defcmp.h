// Type comparison: how well a value of one type fits where another is
// expected and which conversion turns it into the other (the definition
// comparer), the comparison of parameter lists and of routines against
// routine-variable types, and the relation of object types.
//
// compare_defs_ext, compare_defs and equal_defs are the one way to ask for
// a conversion between two types.  They report nothing; only inconsistent
// definitions raise internal errors.
#pragma once

#include <array>
#include <cstdint>

#include "core/globtype.h"
#include "nodes/node.h"
#include "symbols/symdef.h"

namespace zrk {

class tdef;
class tprocdef;
class tabstractprocdef;
class tprocvardef;
class tobjectdef;
class tparalist;
class TSymtable;
class TImplementedInterface;

// How well a value of one type fits where another is expected; ordered, a
// larger value is a better match, and callers compare levels as numbers.
enum tequaltype : uint8_t {
  te_incompatible = 0,
  te_convert_operator,  // only through a user-written assignment operator
  te_convert_l6,        // automatic conversion, worst level
  te_convert_l5,
  te_convert_l4,
  te_convert_l3,
  te_convert_l2,
  te_convert_l1,  // automatic conversion, best level
  te_equal,       // equal types: no conversion, or one keeping the representation
  te_exact        // the very same definition
};

// The conversion that turns a value of the source type into the target
// type; the type-conversion node implements each kind.
enum tconverttype : uint8_t {
  tc_none = 0,
  tc_equal,
  tc_not_possible,
  tc_string_2_string,
  tc_char_2_string,
  tc_char_2_chararray,
  tc_pchar_2_string,
  tc_cchar_2_pchar,
  tc_cstring_2_pchar,
  tc_cstring_2_int,
  tc_ansistring_2_pchar,
  tc_string_2_chararray,
  tc_chararray_2_string,
  tc_array_2_pointer,
  tc_pointer_2_array,
  tc_int_2_int,
  tc_int_2_bool,
  tc_bool_2_bool,
  tc_bool_2_int,
  tc_real_2_real,
  tc_int_2_real,
  tc_real_2_currency,
  tc_proc_2_procvar,
  tc_nil_2_methodprocvar,
  tc_arrayconstructor_2_set,
  tc_set_to_set,
  tc_cord_2_pointer,
  tc_intf_2_string,
  tc_intf_2_guid,
  tc_class_2_intf,
  tc_char_2_char,
  tc_dynarray_2_openarray,
  tc_pwchar_2_string,
  tc_variant_2_dynarray,
  tc_dynarray_2_variant,
  tc_variant_2_enum,
  tc_enum_2_variant,
  tc_interface_2_variant,
  tc_variant_2_interface,
  tc_array_2_dynarray,
  tc_elem_2_openarray,
  tc_arrayconstructor_2_dynarray,
  tc_arrayconstructor_2_array
};
constexpr int tconverttype_count = tc_arrayconstructor_2_array + 1;

// The names of the conversion kinds (the node-tree log prints them).
inline constexpr std::array<const char*, tconverttype_count> converttype2str = {
    "tc_none",
    "tc_equal",
    "tc_not_possible",
    "tc_string_2_string",
    "tc_char_2_string",
    "tc_char_2_chararray",
    "tc_pchar_2_string",
    "tc_cchar_2_pchar",
    "tc_cstring_2_pchar",
    "tc_cstring_2_int",
    "tc_ansistring_2_pchar",
    "tc_string_2_chararray",
    "tc_chararray_2_string",
    "tc_array_2_pointer",
    "tc_pointer_2_array",
    "tc_int_2_int",
    "tc_int_2_bool",
    "tc_bool_2_bool",
    "tc_bool_2_int",
    "tc_real_2_real",
    "tc_int_2_real",
    "tc_real_2_currency",
    "tc_proc_2_procvar",
    "tc_nil_2_methodprocvar",
    "tc_arrayconstructor_2_set",
    "tc_set_to_set",
    "tc_cord_2_pointer",
    "tc_intf_2_string",
    "tc_intf_2_guid",
    "tc_class_2_intf",
    "tc_char_2_char",
    "tc_dynarray_2_openarray",
    "tc_pwchar_2_string",
    "tc_variant_2_dynarray",
    "tc_dynarray_2_variant",
    "tc_variant_2_enum",
    "tc_enum_2_variant",
    "tc_interface_2_variant",
    "tc_variant_2_interface",
    "tc_array_2_dynarray",
    "tc_elem_2_openarray",
    "tc_arrayconstructor_2_dynarray",
    "tc_arrayconstructor_2_array"};

enum tcompare_defs_option : uint8_t {
  // Made by the compiler itself: allows some casts (ordinal and enumeration
  // to pointer and back) and no operator search when no side is a variant.
  cdo_internal = 0,
  // An explicit type cast: the cast-only rules and the explicit ordinal
  // table; passed on to the operator search.
  cdo_explicit = 1,
  // When no rule applies, search a user assignment operator.
  cdo_check_operator = 2,
  // The variant rules apply, and an operator is searched when a side is a variant.
  cdo_allow_variant = 3,
  // Two parameter declarations: an open array no longer equals a static or
  // dynamic array of its element, and the reverse.
  cdo_parameter = 4,
  // Handed to proc_to_procvar_equal: warn about coerced univ parameters.
  cdo_warn_univ = 5,
  // Undefined and constrained generic-parameter types are incompatible
  // instead of exact.
  cdo_strict_undefined = 6,
  // An object type is not accepted for its ancestor.
  cdo_no_related = 7
};
using tcompare_defs_options = tset<tcompare_defs_option, 1>;

// The level at which a value of def_from can be used where def_to is
// expected, with the conversion in doconv (always written).  fromtreetype
// is the node kind of the source expression (nothingn without one); the
// rules look at the constant kinds, niln and arrayconstructn.  operatorpd
// is written only when the operator search runs.
tequaltype compare_defs_ext(tdef* def_from, tdef* def_to, tnodetype fromtreetype, tconverttype& doconv,
                            tprocdef*& operatorpd, tcompare_defs_options cdoptions);
// Whether def is an ordinal type neither generic nor constrained.  Two such
// types compare by their ordinal kinds and ranges alone: the source node
// kind does not matter, cdo_explicit is the only option that changes the
// conversion, and the operator search runs only when they are incompatible.
// Whether the generic or constraint rules of compare_defs_ext's prologue
// can apply to def.
inline bool generic_related(const tdef* def) {
  return cast<tstoreddef>(def)->genconstraintdata || def->defoptions.contains(df_generic) ||
         def->defoptions.contains(df_specialization);
}
// Inline: every conversion and comparison between ordinal types asks it.
inline bool is_plain_orddef(const tdef* def) { return def->typ == orddef && !generic_related(def); }
// compare_defs_ext of two plain ordinal types without the operator search
// (te_incompatible stays so): cdo_explicit when isexplicit.
tequaltype compare_plain_orddefs(tdef* def_from, tdef* def_to, bool isexplicit, tconverttype& doconv);
// compare_defs_ext with the operator search and the variant rules; the
// conversion and the operator are dropped.
tequaltype compare_defs(tdef* def_from, tdef* def_to, tnodetype fromtreetype = nothingn);
// Whether both are the same type: at least te_equal, an object type not
// standing for its ancestor.  Plain ordinal types of different kinds are
// never equal (decided inline); the rest is equal_defs_compared.
bool equal_defs_compared(tdef* def_from, tdef* def_to);
inline bool equal_defs(tdef* def_from, tdef* def_to) {
  if (def_from && def_to && is_plain_orddef(def_from) && is_plain_orddef(def_to)) {
    if (def_from == def_to) return true;
    if (cast<torddef>(def_from)->ordtype != cast<torddef>(def_to)->ordtype) return false;
  }
  return equal_defs_compared(def_from, def_to);
}

// ---------------------------------------------------------------------------
// Parameter lists and routines

// How the kinds of passing of two parameters are compared.
enum tcompare_paras_type : uint8_t {
  cp_none = 0,           // not at all
  cp_value_equal_const,  // equal, or both value or const
  cp_all,                // equal, and equal univ flags
  cp_procvar             // equal, and only equal types
};

enum tcompare_paras_option : uint8_t {
  // When one list ends first, the match stands if the next parameter of
  // the longer list has a default value.
  cpo_allowdefaults = 0,
  cpo_ignorehidden = 1,  // hidden parameters are skipped in both lists
  // The overload searches accept any level above incompatible.
  cpo_allowconvert = 2,
  cpo_comparedefaultvalue = 3,
  // An equal array of const, open string or routine-variable type without
  // a name counts as exact.
  cpo_openequalisexact = 4,
  cpo_ignoreuniv = 5,  // univ parameters get no size-based match
  // Warning 04095 for a coerced univ parameter of a routine variable.
  cpo_warn_incompatible_univ = 6,
  cpo_ignorevarspez = 7,       // the kinds of passing are not compared
  cpo_ignoreframepointer = 8,  // parent-frame parameters are skipped
  // No lowering for ansistrings of different code pages (one for compiler
  // helper routines, one for run-time-library routines; the same here).
  cpo_keepcodepage = 9,
  cpo_keepcodepage2 = 10,
  // Generic parameter types of two declarations of one generic routine
  // are the same.
  cpo_generic = 11
};
using tcompare_paras_options = tset<tcompare_paras_option, 2>;

// The level at which two parameter lists match; para1 is the reference
// side (the interface or forward declaration, the routine assigned to a
// routine variable).  A missing list counts as empty.
tequaltype compare_paras(const tparalist* para1, const tparalist* para2, tcompare_paras_type acp,
                         tcompare_paras_options cpoptions);
// The level at which a routine (or routine-variable type) fits a
// routine-variable type; checkincompatibleuniv asks for warning 04095.
tequaltype proc_to_procvar_equal(tabstractprocdef* def1, tprocvardef* def2, bool checkincompatibleuniv);
// Whether an overriding method may return childretdef where the parent
// returns parentretdef.
bool compatible_childmethod_resultdef(tdef* parentretdef, tdef* childretdef);

// ---------------------------------------------------------------------------
// Relations

// The record of intfdef in the class's own list of implemented interfaces
// (ancestors are not searched), or none.  Internal errors 2013102301 and
// 2013102302 for a missing class or interface.
TImplementedInterface* find_implemented_interface(tobjectdef* impldef, tobjectdef* intfdef);
// Whether def1 is def2, descends from it, or (Objective-C) conforms to it.
// False for every kind but object types.  Internal error 2013102303 when
// def1 is none.
bool def_is_related(const tdef* def1, const tdef* def2);
// Whether two ordinals or enumerations share their base type.
bool is_subequal(const tdef* def1, const tdef* def2);
// Whether two generic-parameter types of the declarations of one generic
// routine (each owned by its own parameter table) are the same parameter.
bool equal_genfunc_paradefs(tdef* fwdef, tdef* currdef, TSymtable* fwpdst, TSymtable* currpdst);

}  // namespace zrk
