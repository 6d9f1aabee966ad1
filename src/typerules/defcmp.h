// Type comparison.  For now only the relation of object types that the
// symbol layer's visibility rules need and the comparisons that its
// overload searches rate with; the full rules come with the type rules work.
#pragma once

#include <array>
#include <cstdint>

#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

class tdef;
class tprocdef;
class tabstractprocdef;
class tprocvardef;
class tparalist;

// How good a match of two types is; a larger value is a better match.
enum tequaltype : uint8_t {
  te_incompatible = 0,
  te_convert_operator,  // only a user assignment operator converts
  te_convert_l6,        // automatic conversion, worst level
  te_convert_l5,
  te_convert_l4,
  te_convert_l3,
  te_convert_l2,
  te_convert_l1,  // automatic conversion, best level
  te_equal,
  te_exact
};

// The conversion that turns a value of one type into another.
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

// Whether def1 is def2 or descends from it (object definitions; false for
// every other kind).  Internal error 2013102303 when def1 is none.
bool def_is_related(const tdef* def1, const tdef* def2);

// The comparer knows its prologue (nil, the same definition, undefined and
// constrained generic-parameter types), the ordinal rules and its
// epilogue; the rules of the other target kinds, the specializations and
// the operator search are filled in with the type rules work and give
// te_incompatible until then.

enum tcompare_defs_option : uint8_t {
  cdo_internal = 0,          // conversion made by the compiler itself
  cdo_explicit = 1,          // explicit type cast
  cdo_check_operator = 2,    // search a user assignment operator when no rule applies
  cdo_allow_variant = 3,
  cdo_parameter = 4,         // comparison of two parameter declarations
  cdo_warn_univ = 5,
  cdo_strict_undefined = 6,  // undefined and constrained types are incompatible
  cdo_no_related = 7         // an object type does not stand for its ancestor
};
using tcompare_defs_options = tset<tcompare_defs_option, 1>;

enum tcompare_paras_type : uint8_t { cp_none = 0, cp_value_equal_const, cp_all, cp_procvar };

enum tcompare_paras_option : uint8_t {
  cpo_allowdefaults = 0,       // a missing parameter may have a default value
  cpo_ignorehidden = 1,        // hidden parameters are skipped
  cpo_allowconvert = 2,        // the overload searches accept any level above incompatible
  cpo_comparedefaultvalue = 3,
  cpo_openequalisexact = 4,
  cpo_ignoreuniv = 5,
  cpo_warn_incompatible_univ = 6,
  cpo_ignorevarspez = 7,       // the kinds of passing are not compared
  cpo_ignoreframepointer = 8,  // parent-frame parameters are skipped
  cpo_keepcodepage = 9,
  cpo_keepcodepage2 = 10,
  cpo_generic = 11
};
using tcompare_paras_options = tset<tcompare_paras_option, 2>;

// The level at which a value of def_from (the node kind of the source
// expression: nothingn without one) can be used where def_to is expected,
// with the conversion; operatorpd is written only by the operator search.
tequaltype compare_defs_ext(tdef* def_from, tdef* def_to, tnodetype fromtreetype, tconverttype& doconv,
                            tprocdef*& operatorpd, tcompare_defs_options cdoptions);
// compare_defs_ext with the operator search and the variant rules.
tequaltype compare_defs(tdef* def_from, tdef* def_to, tnodetype fromtreetype);
// Whether both are the same type (at least te_equal, no related objects).
bool equal_defs(tdef* def_from, tdef* def_to);

// The level at which two parameter lists match; para1 is the reference
// side.  A missing list counts as empty.
tequaltype compare_paras(const tparalist* para1, const tparalist* para2, tcompare_paras_type acp,
                         tcompare_paras_options cpoptions);
// The level at which a routine fits a routine-variable type.
tequaltype proc_to_procvar_equal(tabstractprocdef* def1, tprocvardef* def2, bool checkincompatibleuniv);

}  // namespace zrk
