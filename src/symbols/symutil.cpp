/*
 * Builds the names and lookups that the symbol layer shares: import names, nested and message type
 * names, the ansistring of the code page in force, and the compiler's own record types. The record
 * functions work by find or create: a name made from a prefix, with a count or type id where
 * needed, is searched first, and a record is built only when the search fails. The ansistring
 * definition is cached in the current module instead. Much of the code reads global state
 * (target_info, current_settings, current_module, symtablestack), so results depend on the target
 * and the module being compiled. The rest compares constants, splits generic names and looks up
 * the resource string record.
 */
#include "symbols/symutil.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/cclasses.h"
#include "core/cfileutl.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

// Indexed by tinternaltypeprefix, so the order here has to follow the enum exactly. A swapped pair
// would still compile but give records each other's names. The array's size comes from the enum,
// so a missing entry would leave an empty name at the end.
const std::array<std::string_view, tinternaltypeprefix_count> internaltypeprefixname = {
    "$1byte$",
    "$emptyrec",
    "$llvmstruct$",
    "$vmtdef$",
    "$vmt_TStringMesssageTable$",
    "$vmt_msgint_table_entries$",
    "$vmt_tmethod_name_table$",
    "$vmt_intern_msgint_table$",
    "$vmt_intern_tmethodnamerec$",
    "$vmt_intern_tmethodnametable$",
    "$vmt_afterconstruction_local",
    "$rttidef$",
    "$rtti_header$",
    "$rtti_outer$",
    "$rtti_case$",
    "$rtti_common_data$",
    "$rtti_prop$",
    "$rtti_ansistr$",
    "$rtti_attr_list$",
    "$rtti_attr_entry$",
    "$rtti_ord_outer$",
    "$rtti_ord_middle$",
    "$rtti_ord_inner$",
    "$rtti_ord_64bit$",
    "$rtti_normal_array$",
    "$rtti_normal_array_inner$",
    "$rtti_dyn_array$",
    "$rtti_dyn_array_inner$",
    "$rtti_dyn_pointer$",
    "$rtti_dyn_classref$",
    "$rtti_dyn_float$",
    "$rtti_proc_param$",
    "$rtti_enum_size_start_rec$",
    "$rtti_enum_size_start_rec2$",
    "$rtti_enum_min_max_rec$",
    "$rtti_enum_basetype_array_rec$",
    "$rtti_ref$",
    "$rtti_set_outer$",
    "$rtti_set_middle$",
    "$rtti_set_inner$",
    "$rtti_record$",
    "$rtti_record_inner$",
    "$init_record_operators$",
    "$init_mop_offset_entry$",
    "$threadvar_record$",
    "$objc_method_list$",
    "$objc_proto_list$",
    "$objc_cat_methods$",
    "$objc_nf_ivars$",
    "$objc_nf_category$",
    "$objc_nf_class_ro_part$",
    "$objc_nf_meta_class$",
    "$objc_nf_class$",
    "$objc_fr_protocol_ext$",
    "$objc_fr_protocol$",
    "$objc_fr_category$",
    "$objc_fr_meta_class$",
    "$objc_fr_class$",
    "$itp_vardisp_calldesc$"};

// ---------------------------------------------------------------------------
// Routines imported from dynamic libraries

namespace {

// Explicit ASCII ranges keep the answer independent of the locale; bytes of accented or multibyte
// characters fail the test.
bool is_plain_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The library part of an imported name: "_$dll$" and the library's file
// name without ".dll", or its CRC-32 when the name has other characters.
std::string dll_part(const std::string& dllname) {
  // Lowering comes before the suffix test, so "KERNEL32.DLL" and "kernel32.dll" both end as
  // "_$dll$kernel32$".
  std::string d = lower(extractfilename(dllname));
  if (d.size() >= 4 && d.compare(d.size() - 4, 4, ".dll") == 0) d.resize(d.size() - 4);
  // Any other extension stays in the name, and its dot forces the CRC form: "winspool.drv" goes
  // this way. The CRC is taken over the lowered name, so spelling in another case gives the same
  // result.
  if (!std::all_of(d.begin(), d.end(), is_plain_name_char))
    return "_$dll$crc$" + hexstr(updatecrc32(0, d), 8) + "$";
  return "_$dll$" + d + "$";
}

// "?" is not allowed in assembler names.
std::string replace_question_marks(const std::string& s) {
  // Each "?" grows to five characters, so "?a" becomes "__q$$a". The library part never holds a
  // "?", as such a name has already been turned into a CRC; only the import name can change.
  std::string result;
  for (char c : s)
    if (c == '?')
      result += "__q$$";
    else
      result += c;
  return result;
}

std::string index_name(int32_t importnr) { return "_index_" + tostr(importnr); }

}  // namespace

std::string make_dllmangledname(const std::string& dllname, const std::string& importname, int32_t importnr,
                                tproccalloption callconv) {
  // With a library name the calling convention plays no part. An empty import name with number 12
  // from kernel32.dll gives "_$dll$kernel32$_index_12". Without a library name, even these targets
  // use the plain forms below.
  if (system_in(target_info.system, dllimport_systems) && !dllname.empty()) {
    const std::string d = dll_part(dllname);
    return replace_question_marks(importname.empty() ? d + index_name(importnr) : d + importname);
  }
  if (importname.empty()) return index_name(importnr);
  if (callconv == pocall_cdecl || callconv == pocall_cppdecl) return target_info.c_symbol_prefix + importname;
  return importname;
}

// ---------------------------------------------------------------------------
// Names of nested types

std::string generate_nested_name(TSymtable* st, const std::string& delimiter) {
  std::string result;
  // Walks from the inner table outwards and puts each name in front, so a table INNER inside OUTER
  // gives "OUTER.INNER" with "." as delimiter. The step yields null when a table has no owning
  // definition, so the loop relies on is_struct_table to reject null.
  for (; is_struct_table(st); st = st->owner_def ? st->owner_def->owner : nullptr) {
    if (result.empty())
      result = st->name;
    else
      result = st->name + delimiter + result;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Type names in messages

namespace {

std::string message_type_name(tdef* def) {
  if (auto* rd = dyn_cast<tabstractrecorddef>(def)) return rd->rttiname();
  return def->Typename();
}

}  // namespace

std::string fulltypename(tdef* def, tdef* otherdef) {
  std::string s = message_type_name(def);
  // Only types held directly by a unit table are qualified; one local to a routine or nested in a
  // class keeps its short name. A null otherdef means there is nothing to confuse def with.
  if (otherdef && is_unit_table(def->owner) && upper(s) == upper(message_type_name(otherdef)))
    s = def->owner->realname + "." + s;
  return s;
}

void incompatibletypes(tdef* def, tdef* otherdef) {
  if (def->typ == errordef || otherdef->typ == errordef) return;
  // Each name is made with the other type as its counterpart, so two types TFoo of units A and B
  // are both qualified, as "A.TFoo" and "B.TFoo".
  cgmessage2(type_e_incompatibletypesgot, fulltypename(def, otherdef), fulltypename(otherdef, def));
}

// ---------------------------------------------------------------------------
// The ansistring type of the current code page

namespace {

bool codepage_in_force() {
  const auto& switches = current_settings.module_switches;
  return switches.contains(ms_explicit_codepage) || switches.contains(ms_system_codepage);
}

// Makes the module's ansistring of the code page in the table that takes
// its new definitions now, seen through a stack of that table alone.
tstringdef* make_module_ansistring(tmodule* m) {
  // The interface table also serves when the module has no implementation table.
  TSymtable* st = m->parsing_interface || !m->implementation_table ? m->interface_table.get()
                                                                    : m->implementation_table.get();
  TSymtablestack* saved = symtablestack;
  // The global stack is swapped for a temporary one while the definition is made, so that tables
  // open at the moment do not receive it. The saved pointer must be put back before this function
  // ends, because the temporary stack is destroyed then and the global would dangle.
  auto own = std::make_unique<TSymtablestack>();
  own->push(st);
  symtablestack = own.get();
  tstringdef* def = cstringdef.createansi(getansistringcodepage(), true);
  own->pop(st);
  symtablestack = saved;
  return def;
}

}  // namespace

uint16_t getansistringcodepage() { return codepage_in_force() ? current_settings.sourcecodepage : 0; }

tstringdef* getansistringdef() {
  // Tested before current_module, so the default type can be had with no module being compiled.
  if (!codepage_in_force()) return cast<tstringdef>(cansistringtype);
  if (!current_module) internalerror(2011101301);
  // Filled once per module, so repeated calls return the identical definition.
  if (!current_module->cached_ansistring_def) current_module->cached_ansistring_def = make_module_ansistring(current_module);
  return cast<tstringdef>(current_module->cached_ansistring_def);
}

// def has to be a string definition.
uint16_t getparaencoding(const tdef* def) {
  const uint16_t cp = cast<tstringdef>(def)->encoding;
  return cp == CP_NONE ? CP_ACP : cp;
}

// ---------------------------------------------------------------------------
// The compiler's own record types

namespace {

// The record type of a compiler-made name that the open tables or, failing
// that, the current module hold.  The type symbol carries the name with
// its "$", under the key of such names (without the "$", case kept), which
// source code cannot spell.
trecorddef* find_internal_record(const std::string& name, bool open_tables) {
  const std::string key = symbol_key(name);
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  // Open tables come first and the module is the fallback; with open_tables false the first search
  // is skipped altogether.
  if (!(open_tables && searchsym_type(key, sym, st)) && !searchsym_in_module(current_module, key, sym, st))
    return nullptr;
  // A symbol that is no type, or a type that is no record, counts as not found.
  auto* ts = dyn_cast<ttypesym>(sym);
  return ts ? dyn_cast_or_null<trecorddef>(ts->typedef_) : nullptr;
}

trecorddef* new_internal_record(const std::string& name, int8_t packrecords, int32_t minalign) {
  // minalign is narrowed to eight bits here, so it must not exceed 127.
  return crecorddef.create_global_internal(name, packrecords, static_cast<int8_t>(minalign));
}

tarraydef* array_field_type(const tfieldvarsym* field) {
  return field ? dyn_cast_or_null<tarraydef>(field->vardef) : nullptr;
}

}  // namespace

trecorddef* get_recorddef(tinternaltypeprefix prefix, const TJXObjectList& fielddefs, int8_t packrecords) {
  const std::string name(internaltypeprefixname[prefix]);
  // A record found by name is returned without comparing fielddefs or packrecords. Callers must
  // therefore use the same layout for a given prefix throughout a module.
  if (trecorddef* rec = find_internal_record(name, true)) return rec;
  trecorddef* rec = new_internal_record(name, packrecords, target_info.alignment.record_min);
  rec->add_fields_from_deflist(fielddefs);
  return rec;
}

void get_tabledef(tinternaltypeprefix prefix, tdef* headerdef, tdef* elementdef, int32_t count, int8_t packrecords,
                  trecorddef*& recdef, tarraydef*& arraydef) {
  // The count is part of the name, so a table of 3 elements under itp_rtti_normal_array is
  // "$rtti_normal_array$3". The header and element types are not, so one prefix has to stand for
  // one pair of them.
  const std::string name = std::string(internaltypeprefixname[prefix]) + tostr(count);
  recdef = find_internal_record(name, true);
  if (recdef) {
    // The unnamed array field is found by position: after a header of 4 bytes it is looked up at
    // offset 4. This needs a layout without a gap between header and array. When no field is
    // found, as for an empty table, arraydef becomes null.
    arraydef = array_field_type(recdef->symtable->findfieldbyoffset(headerdef->size()));
    return;
  }
  recdef = new_internal_record(name, packrecords, target_info.alignment.record_min);
  TJXObjectList fields(false);
  fields.add(headerdef);
  arraydef = nullptr;
  if (count > 0) {
    // The bounds are inclusive, so 3 elements run from 0 to 2. A count of 0 would give an upper
    // bound of -1, which is why it gets no array at all.
    arraydef = carraydef.create(0, count - 1, sizeuinttype);
    arraydef->setelementdef(elementdef);
    // With no table open the array belongs where the record does.
    if (!arraydef->owner) recdef->owner->insertdef(arraydef);
    fields.add(arraydef);
  }
  // The header was added to the list before the array; the lookup by offset above depends on that
  // order.
  recdef->add_fields_from_deflist(fields);
}

trecorddef* get_threadvar_record(tdef* def, tfieldvarsym*& index_field, tfieldvarsym*& data_field) {
  // The type's unique id in the name gives each variable type its own record, shared by thread
  // variables of the same type.
  const std::string name = std::string(internaltypeprefixname[itp_threadvar_record]) + def->unique_id_str();
  trecorddef* rec = find_internal_record(name, false);
  if (!rec) {
    rec = new_internal_record(name, 8, 8);
    rec->add_field_by_def("", u32inttype);
    rec->add_field_by_def("", def);
  }
  // The fields have no names, so they are fetched by position. Index first, data second must match
  // the order of the two add_field_by_def calls, for a found record as well as a new one.
  index_field = rec->symtable->symbols.at<tfieldvarsym>(0);
  data_field = rec->symtable->symbols.at<tfieldvarsym>(1);
  return rec;
}

// ---------------------------------------------------------------------------
// Small predicates

bool is_funcret_sym(const tsym* sym) {
  // The class is checked first because the cast below reads varoptions, which needs a variable
  // symbol.
  if (!isa<tlocalvarsym>(sym) && !isa<tparavarsym>(sym) && !isa<tabsolutevarsym>(sym)) return false;
  return cast<tabstractvarsym>(sym)->varoptions.contains(vo_is_funcret);
}

namespace {

bool same_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t n) {
  // A buffer shorter than n makes the result false and is never read past its end.
  return a.size() >= n && b.size() >= n && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

bool same_chars(const tconstvalue& a, const tconstvalue& b) {
  if (a.len != b.len) return false;
  // Empty strings are equal without looking at the bytes. The test also keeps a negative length
  // from turning into a huge size_t.
  return a.len <= 0 || same_bytes(a.valueptr, b.valueptr, static_cast<size_t>(a.len));
}

double real_value(const tconstvalue& v) {
  double d = 0;
  // The bytes are copied because a byte buffer need not be aligned for a double. A shorter buffer
  // reads as 0.
  if (v.valueptr.size() >= sizeof(d)) std::memcpy(&d, v.valueptr.data(), sizeof(d));
  return d;
}

bool same_wide_chars(const tconstvalue& a, const tconstvalue& b) {
  if (a.len != b.len) return false;
  // Two missing strings are equal, a missing and a present one are not.
  if (!a.valuews || !b.valuews) return a.valuews == b.valuews;
  return a.valuews->length() == b.valuews->length() &&
         std::equal(a.valuews->data(), a.valuews->data() + a.valuews->length(), b.valuews->data());
}

}  // namespace

bool equal_constsym(const tconstsym* a, const tconstsym* b, bool bitwise) {
  if (a->consttyp != b->consttyp) return false;
  const tconstvalue& va = a->value;
  const tconstvalue& vb = b->value;
  switch (a->consttyp) {
    case constord:
      return va.valueord == vb.valueord;
    case conststring:
    case constresourcestring:
      return same_chars(va, vb);
    case constreal:
      // The two modes differ for special values: 0.0 and -0.0 are equal numerically but not by
      // bytes, while a NaN equals itself only by bytes.
      return bitwise ? same_bytes(va.valueptr, vb.valueptr, 8) : real_value(va) == real_value(vb);
    case constset:
      // A set constant is compared over its full 32 bytes, one bit for each of 256 possible
      // elements.
      return same_bytes(va.valueptr, vb.valueptr, 32);
    case constpointer:
      return va.valueordptr == vb.valueordptr;
    case constnil:
      return true;
    case constwstring:
      return same_wide_chars(va, vb);
    default:
      return false;
  }
}

void maybe_guarantee_record_typesym(tdef*& def, TSymtable* st) {
  if (!system_in(target_info.system, jvm_systems)) return;
  auto* rec = dyn_cast<trecorddef>(def);
  if (!rec || def->typesym) return;
  ttypesym* ts = ctypesym.create(rec->symtable->realname, def);
  ts->visibility = vis_strictprivate;
  ts->symoptions.include(sp_internal);
  st->insert(ts);
}

void add_generic_dummysym(tsym* /*sym*/) {}

void split_generic_name(const std::string& name, std::string& nongeneric, int32_t& count) {
  // Both results are set to their fallback first, so each early return below leaves the whole name
  // and 0. Digits gather in n, never in count, so a half-read number cannot leak out.
  nongeneric = name;
  count = 0;
  const size_t pos = name.rfind('$');
  // A '$' at the very end has no digits after it, so "TList$" stays whole.
  if (pos == std::string::npos || pos + 1 >= name.size()) return;
  int32_t n = 0;
  for (size_t i = pos + 1; i < name.size(); ++i) {
    // "TList$2" splits into "TList" and 2, while "TList$2x" stays whole. The limit is tested
    // before multiplying: n is then at most 100000000, so the next value is at most 1000000009 and
    // fits in 32 bits.
    if (name[i] < '0' || name[i] > '9' || n > 100000000) return;
    n = n * 10 + (name[i] - '0');
  }
  nongeneric = name.substr(0, pos);
  count = n;
}

std::string resourcestring_entryname(const tconstsym& sym) {
  return make_mangledname("RESSTR", sym.owner, sym.getname());
}

trecorddef* resourcestring_recorddef() {
  ttypesym* ts = search_system_type("TRESOURCESTRINGRECORD");
  // The order matters: the symbol and its definition are tested for null before typ is read.
  if (!ts || !ts->typedef_ || ts->typedef_->typ != recorddef) internalerror(2026122956);
  return cast<trecorddef>(ts->typedef_);
}

tfieldvarsym* resourcestring_currentvalue_field() {
  // The record lookup runs first, so a missing record type is reported under its own error number
  // before the field is searched.
  tsym* field = search_struct_member(resourcestring_recorddef(), "CURRENTVALUE");
  if (!field || field->typ != fieldvarsym) internalerror(2026122960);
  return cast<tfieldvarsym>(field);
}

}  // namespace zrk
