// Type comparison.  For now the compatibility levels and conversion kinds
// that the nodes carry, and the relation of object types that the symbol
// layer's visibility rules need; the comparer comes with the type rules
// work.
#pragma once

#include <array>
#include <cstdint>

namespace zrk {

class tdef;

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

}  // namespace zrk
