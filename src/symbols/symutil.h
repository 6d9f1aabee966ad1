// Naming and small services of the symbol layer: the names of the
// compiler's internal record types, assembler names of routines imported
// from dynamic libraries, dotted names of nested types, type names for
// mismatch messages, the ansistring type of the current code page, the
// generic-dummy lists of the current module and the split of generic
// names, and a few predicates on symbols.  The mangled names of the compiler's own
// symbols are made by make_mangledname (symdef.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/cclasses.h"
#include "core/settings.h"

namespace zrk {

class tsym;
class tdef;
class tconstsym;
class tstringdef;
class trecorddef;
class tarraydef;
class tfieldvarsym;
class TSymtable;
class TJXObjectList;

// Prefixes of the record types the compiler builds for its own tables
// (type information, class records, thread variables and the like).
enum tinternaltypeprefix : uint8_t {
  itp_1byte = 0,
  itp_emptyrec,
  itp_llvmstruct,
  itp_vmtdef,
  itp_vmt_tstringmesssagetable,
  itp_vmt_msgint_table_entries,
  itp_vmt_tmethod_name_table,
  itp_vmt_intern_msgint_table,
  itp_vmt_intern_tmethodnamerec,
  itp_vmt_intern_tmethodnametable,
  itp_vmt_afterconstruction_local,
  itp_rttidef,
  itp_rtti_header,
  itp_rtti_outer,
  itp_rtti_case,
  itp_rtti_common_data,
  itp_rtti_prop,
  itp_rtti_ansistr,
  itp_rtti_attr_list,
  itp_rtti_attr_entry,
  itp_rtti_ord_outer,
  itp_rtti_ord_middle,
  itp_rtti_ord_inner,
  itp_rtti_ord_64bit,
  itp_rtti_normal_array,
  itp_rtti_normal_array_inner,
  itp_rtti_dyn_array,
  itp_rtti_dyn_array_inner,
  itp_rtti_dyn_pointer,
  itp_rtti_dyn_classref,
  itp_rtti_dyn_float,
  itp_rtti_proc_param,
  itp_rtti_enum_size_start_rec,
  itp_rtti_enum_size_start_rec2,
  itp_rtti_enum_min_max_rec,
  itp_rtti_enum_basetype_array_rec,
  itp_rtti_ref,
  itp_rtti_set_outer,
  itp_rtti_set_middle,
  itp_rtti_set_inner,
  itp_rtti_record,
  itp_rtti_record_inner,
  itp_init_record_operators,
  itp_init_mop_offset_entry,
  itp_threadvar_record,
  itp_objc_method_list,
  itp_objc_proto_list,
  itp_objc_cat_methods,
  itp_objc_nf_ivars,
  itp_objc_nf_category,
  itp_objc_nf_class_ro_part,
  itp_objc_nf_meta_class,
  itp_objc_nf_class,
  itp_objc_fr_protocol_ext,
  itp_objc_fr_protocol,
  itp_objc_fr_category,
  itp_objc_fr_meta_class,
  itp_objc_fr_class,
  itp_vardisp_calldesc
};
constexpr int tinternaltypeprefix_count = itp_vardisp_calldesc + 1;

// The names of the prefixes; each begins with "$", so that source code
// cannot name the types.
extern const std::array<std::string_view, tinternaltypeprefix_count> internaltypeprefixname;

// The assembler name of a routine imported from a dynamic library.  On the
// targets that import from DLLs the library's name goes in front
// ("_$dll$kernel32$" and the import name; a library name with other
// characters than letters, digits and "_" as its CRC-32); elsewhere the
// import name, with the C prefix for cdecl routines.  Without an import
// name the routine is named by its number ("_index_" and the number).
std::string make_dllmangledname(const std::string& dllname, const std::string& importname, int32_t importnr,
                                tproccalloption callconv);

// The upper-case names of the records and objects that st and its
// enclosing tables belong to, outermost first, joined by delimiter; empty
// when st is no record or object table.
std::string generate_nested_name(TSymtable* st, const std::string& delimiter);

// The name of def in a type-mismatch message: the type-information name of
// records and objects, else the type name; when otherdef has a name equal
// to it (ignoring case) and def is declared in a unit, the unit's name and
// "." in front, so that equally named types of two units can be told apart.
std::string fulltypename(tdef* def, tdef* otherdef);
// Error 04001 with both names, unless either is an error definition.
void incompatibletypes(tdef* def, tdef* otherdef);

// The code page of ansistrings: the source code page when an explicit or
// the system code page is in force, else 0.
uint16_t getansistringcodepage();
// The ansistring type of that code page: the default ansistring without a
// code page in force, else the current module's own ansistring of the code
// page, made on first use in the module's interface table (while the
// interface is compiled) or its implementation table.
tstringdef* getansistringdef();
// The code page of a string type; 65535 (no code page) gives 0.
uint16_t getparaencoding(const tdef* def);

// The compiler's own record types, made once per module in a unit-level
// table and found again by their names (the prefix's name and, for tables,
// the element count or, for thread variables, the variable type's id).
// A record of one unnamed field per definition of fielddefs.
trecorddef* get_recorddef(tinternaltypeprefix prefix, const TJXObjectList& fielddefs, int8_t packrecords);
// A record of a header field and, when count > 0, an array field of count
// elements (arraydef; none for an empty table).
void get_tabledef(tinternaltypeprefix prefix, tdef* headerdef, tdef* elementdef, int32_t count, int8_t packrecords,
                  trecorddef*& recdef, tarraydef*& arraydef);
// The record of a thread variable of type def: a 32-bit index, then the
// data.
trecorddef* get_threadvar_record(tdef* def, tfieldvarsym*& index_field, tfieldvarsym*& data_field);

// A local, parameter or absolute variable that is a function result.
bool is_funcret_sym(const tsym* sym);
// Whether two constants have the same kind and value; bitwise compares
// real values byte for byte instead of numerically.  Constants of no kind
// and GUID constants are never equal.
bool equal_constsym(const tconstsym* a, const tconstsym* b, bool bitwise);
// On the Java targets a record type without a type symbol gets one, named
// like its member table, inserted into st (strict private, compiler-made).
void maybe_guarantee_record_typesym(tdef*& def, TSymtable* st);

// An entry of a generic-dummy list (fmodule's generic_dummy_syms): the
// dummy symbol and the symbol it resolves to.
class tgenericdummyentry : public TObject {
 public:
  tsym* dummysym = nullptr;
  tsym* resolvedsym = nullptr;
};

// Registers a symbol marked as generic dummy in the current module's
// generic-dummy lists.  Registers nothing yet: the lists are filled when
// generic declarations are parsed.
void add_generic_dummysym(tsym* sym);

// Splits at the last '$': the base name and the decimal count after it;
// the whole name and 0 when there is none or it is not a number.
void split_generic_name(const std::string& name, std::string& nongeneric, int32_t& count);

// The data symbol of a resource string's record in its module's table.
std::string resourcestring_entryname(const tconstsym& sym);
// The system unit's record of a resource string and its current-value
// field (what a resource string reads as).
trecorddef* resourcestring_recorddef();
tfieldvarsym* resourcestring_currentvalue_field();

}  // namespace zrk
