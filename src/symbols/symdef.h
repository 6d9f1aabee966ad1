// Definition classes: the storable definition base with registration and
// generic data, and every definition class with its fields and
// compiled-unit entry; the class-reference variables through which
// definitions are created and loaded; the object-kind predicates.
//
// Compiled-unit entries follow the rules of symsym.h: qmuwrite writes the
// common header (tstoreddef::qmuwrite), the class's fields and closes the
// entry with writeentry; the loader is a constructor taking the file; the
// tables a definition owns follow its entry (qmuwrite_subentries /
// qmuload_subentries, before the attribute sub-entries).
//
// A created definition belongs to the table it was put in (see
// tstoreddef); one that is in no table belongs to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/parabase.h"
#include "codegen/paramgr.h"
#include "core/casts.h"
#include "core/constexp.h"
#include "core/globals.h"
#include "core/settings.h"
#include "symbols/symtype.h"

namespace zrk {

class tsym;
class ttypesym;
class tprocsym;
class tfieldvarsym;
class tparavarsym;
class tpropertysym;
class tabstractrecordsymtable;
class trecordsymtable;
class tObjectSymtable;
class tlocalsymtable;
class tparasymtable;
class tenumsymtable;
class tarraysymtable;
class tnode;
class tprocdef;
class tobjectdef;
class tpointerdef;
class tenumsym;

// The kinds of variant values, the system unit's varXXX constants: the
// variant kind of a type (getvardef), var_none for a type that no variant
// holds.
enum tvartypecode : int32_t {
  var_none = -1,
  var_empty = 0x0000,
  var_null = 0x0001,
  var_smallint = 0x0002,
  var_integer = 0x0003,
  var_single = 0x0004,
  var_double = 0x0005,
  var_currency = 0x0006,
  var_date = 0x0007,
  var_olestr = 0x0008,
  var_dispatch = 0x0009,
  var_error = 0x000A,
  var_boolean = 0x000B,
  var_variant = 0x000C,
  var_unknown = 0x000D,
  var_shortint = 0x0010,
  var_byte = 0x0011,
  var_word = 0x0012,
  var_longword = 0x0013,
  var_int64 = 0x0014,
  var_qword = 0x0015,
  var_string = 0x0100,
  var_ustring = 0x0102,
  var_typemask = 0x0FFF,
  var_array = 0x2000,
  var_byref = 0x4000
};

// ---------------------------------------------------------------------------
// Generic constraints

enum tgenericconstraintflag : uint8_t { gcf_constructor = 0, gcf_class = 1, gcf_record = 2 };
using tgenericconstraintflags = tset<tgenericconstraintflag, 1>;

// The constraint data of a generic parameter type, owned by a definition
// with definition option df_genconstraint.
class tgenericconstraintdata : public TObject {
 public:
  tgenericconstraintdata() = default;
  explicit tgenericconstraintdata(Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) const;
  void buildderef();
  void deref();

  tgenericconstraintflags flags;
  // Where the constraint list was written (not stored).
  tfileposinfo fileinfo;
  TJXObjectList constraint_defs{false};
  std::vector<tderef> constraint_refs;
};

// ---------------------------------------------------------------------------
// The stored definition base

class tstoreddef : public tdef {
 public:
  static bool classof(const TDefEntry*) { return true; }
  // Without doregister, or for a forward definition, the definition is
  // neither registered nor put in a table.  Otherwise, while the current
  // module compiles its interface, it is registered (and so put in a table)
  // at once; else it is only put in a table and registered on demand.
  tstoreddef(tdeftyp atyp, bool doregister);
  // Loader: reads the common header of the current entry and stores the
  // definition at its id in the current module's list.
  tstoreddef(tdeftyp atyp, Tcompilerqmufile& f);
  // Internal error 200612311 while the definition still has an owner.
  ~tstoreddef() override;

  void buildderef() override;
  void buildderefimpl() override {}
  void deref() override;
  void derefimpl() override {}
  // The checks of a definition loaded from a compiled unit that need the
  // unit's definitions resolved (sizes, bounds against other definitions):
  // a value no declaration gives comes from a damaged file (qmu_damaged).
  virtual void check_loaded() {}
  std::string rtti_mangledname(trttitype rt) override;
  std::string ownerhierarchyname() const override;
  std::string fullownerhierarchyname(bool skipprocparams) override;
  int64_t size() const override { return savesize; }
  // The natural alignment of the size, 1 for size 0.
  int32_t alignment() const override;
  int32_t getvardef() const override { return var_none; }
  bool needs_separate_initrtti() const override { return false; }
  void register_def() override;

  // --- virtual operations added, in slot order
  virtual void qmuwrite_platform(Tcompilerqmufile& /*f*/) {}
  virtual void qmuload_platform(Tcompilerqmufile& /*f*/) {}
  // A copy of the type; here error 05056 and a new error definition.
  virtual tstoreddef* getcopy();
  // Writes the common header; a class adds its fields and closes the entry.
  virtual void qmuwrite(Tcompilerqmufile& f);
  virtual void qmuload_subentries(Tcompilerqmufile& f);
  virtual void qmuwrite_subentries(Tcompilerqmufile& f);

  // qmuwrite_platform, then closes the entry with the class's number.
  void writeentry(Tcompilerqmufile& f, uint8_t ibnr);
  // Puts an unowned definition in the innermost table of symtablestack that
  // is neither a with nor an exception table.
  void maybe_put_in_symtable_stack();
  bool in_currentunit() const;
  // Creates the token buffer of a generic (internal error 200512131 when
  // one exists).
  void initgeneric();
  bool is_generic() const;
  bool is_specialization() const;
  int32_t generic_param_count() const { return genericparas ? genericparas->count() : 0; }
  bool is_generic_param_const(int32_t i) const;
  tdef* get_generic_param_def(int32_t i) const;
  // Register suitability: a value of the type fits an integer register,
  // a floating-point register; a constant of it an integer register.
  bool is_intregable() const;
  bool is_fpuregable() const;
  bool is_const_intregable() const;
  // Files a new reusable definition derived from this one (see the reuse
  // caches of the pointer, array and routine-variable definitions).
  static void setup_reusable_def(tdef* origdef, tdef* newdef, THashSetItem* entry,
                                 TSymtablestack* oldsymtablestack);

  std::optional<std::string> ffullownerhierarchyname;  // cached qualified name
  tderef typesymderef;
  tstoreddef* genericdef = nullptr;
  tderef genericdefderef;
  std::unique_ptr<tdynamicarray> generictokenbuf;
  // Parameter name -> parameter symbol (type or constant symbol), not owned.
  std::unique_ptr<TJXHashList> genericparas;
  std::unique_ptr<std::vector<tderef>> genericparaderefs;
  std::unique_ptr<tgenericconstraintdata> genconstraintdata;
  std::unique_ptr<trtti_attribute_list> rtti_attribute_list;
  int64_t savesize = 0;
};

// ---------------------------------------------------------------------------
// String types

enum tstringtype : uint8_t {
  st_shortstring = 0,
  st_longstring,
  st_ansistring,
  st_widestring,
  st_unicodestring
};
constexpr int tstringtype_count = st_unicodestring + 1;

// Code pages of string types, as the system unit's CP_ constants: none
// declared (the default one), that of wide and unicode strings (all
// targets are little-endian), and raw bytes, which are never recoded.
constexpr uint16_t CP_ACP = 0;
constexpr uint16_t CP_UTF16LE = 1200;
constexpr uint16_t CP_NONE = 0xFFFF;

class tstringdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == stringdef; }
  tstringdef(tstringtype st, int64_t l, uint16_t codepage, bool doregister);
  tstringdef(Tcompilerqmufile& f, tstringtype st);

  std::string gettypename() const override;
  int32_t alignment() const override;
  std::string getmangledparaname() const override { return "STRING"; }
  int32_t getvardef() const override;
  bool is_publishable() const override { return true; }
  bool needs_inittable() const override;
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The short name of the kind ("shortstr", ...).
  const char* stringtypname() const;

  uint16_t encoding = 0;  // code page
  tstringtype stringtype;
  int64_t len = -1;       // maximum length of short and long strings, else -1
};

// ---------------------------------------------------------------------------
// Enumerations

class tenumdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == enumdef; }
  struct subrange_t {};
  tenumdef();
  tenumdef(subrange_t, tenumdef* base, int64_t amin, int64_t amax);
  explicit tenumdef(Tcompilerqmufile& f);
  ~tenumdef() override;

  void buildderef() override;
  void deref() override;
  void check_loaded() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The value table of a plain enumeration follows the entry.
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  std::string gettypename() const override { return "<enumeration type>"; }
  int64_t packedbitsize() const override;
  bool is_publishable() const override { return true; }
  tstoreddef* getcopy() override;
  // The first value symbol whose value is the minimum; none without one.
  tenumsym* getfirstsym() const;
  // The base's value symbol of v within the bounds, or none.
  tenumsym* int2enumsym(int64_t v);

  // Store a bound and recompute the size (enumeration packing now).
  void setmin(int64_t v);
  void setmax(int64_t v);
  int64_t min() const { return fmin; }
  int64_t max() const { return fmax; }
  tenumdef* getbasedef() { return basedef ? basedef : this; }
  // The size from the bounds and the enumeration packing.
  void calcsavesize(int8_t packenum);

  int64_t fmin = 0;
  int64_t fmax = 0;
  tenumdef* basedef = nullptr;
  tderef basedefderef;
  tsymtableref<tenumsymtable> symtable;  // own, or shared with the base
  // Values with gaps; kept for the type parser, false after loading.
  bool has_jumps = false;
};

// ---------------------------------------------------------------------------
// Ordinal types

enum tordtype : uint8_t {
  uvoid = 0,   // untyped
  u8bit,       // Byte
  u16bit,      // Word
  u32bit,      // DWord
  u64bit,      // QWord
  u128bit,     // UInt128
  s8bit,       // ShortInt
  s16bit,      // SmallInt
  s32bit,      // LongInt
  s64bit,      // Int64
  s128bit,     // Int128
  pasbool1,    // Boolean
  pasbool8,    // Boolean8
  pasbool16,   // Boolean16
  pasbool32,   // Boolean32
  pasbool64,   // Boolean64
  bool8bit,    // ByteBool
  bool16bit,   // WordBool
  bool32bit,   // LongBool
  bool64bit,   // QWordBool
  uchar,       // Char
  uwidechar,   // WideChar
  scurrency,   // Currency
  customint    // CustomRange: size from the range
};
constexpr int tordtype_count = customint + 1;

class torddef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == orddef; }
  torddef(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister);
  explicit torddef(Tcompilerqmufile& f);

  std::string gettypename() const override;
  int64_t packedbitsize() const override;
  int32_t alignment() const override;
  int32_t getvardef() const override;
  bool is_publishable() const override { return ordtype != uvoid; }
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  void check_loaded() override;
  // The stored size of the kind (from the range for customint).
  void setsize();

  Tconstexprint low, high;
  tordtype ordtype;
};

// ---------------------------------------------------------------------------
// Floating-point types (float kinds are tfloattype: s32real Single,
// s64real Double, s80real Extended, sc80real CExtended, s64comp Comp,
// s64currency Currency, s128real Float128).

constexpr int tfloattype_count = s128real + 1;

class tfloatdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == floatdef; }
  tfloatdef(tfloattype t, bool doregister);
  explicit tfloatdef(Tcompilerqmufile& f);

  std::string gettypename() const override;
  int32_t alignment() const override;
  int32_t structalignment() const override;
  int32_t getvardef() const override;
  bool is_publishable() const override { return true; }
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  void setsize();

  tfloattype floattype;
};

// ---------------------------------------------------------------------------
// Files and variants

// The kinds of files; compiled code passes them to zrk_initialize_file
// (the system unit's file_kind_ constants).
enum tfiletyp : uint8_t { ft_text = 0, ft_typed, ft_untyped };
constexpr int tfiletyp_count = ft_untyped + 1;

class tfiledef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == filedef; }
  tfiledef(tfiletyp ft, tdef* element);
  explicit tfiledef(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  std::string gettypename() const override;
  std::string getmangledparaname() const override;
  // Those of the system unit's TEXTREC or FILEREC (a typed file adds its
  // element with ISOIO); the size is fixed at the first request.
  int64_t size() const override;
  int32_t alignment() const override;
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  tfiletyp filetyp;
  tdef* typedfiledef = nullptr;  // element of a typed file
  tderef typedfiledefderef;
};

enum tvarianttype : uint8_t { vt_normalvariant = 0, vt_olevariant };
constexpr int tvarianttype_count = vt_olevariant + 1;
// The size of a variant: that of the system unit's TVarData.
constexpr int64_t tvardata_size = 24;

class tvariantdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == variantdef; }
  explicit tvariantdef(tvarianttype vt);
  explicit tvariantdef(Tcompilerqmufile& f);

  std::string gettypename() const override;
  int32_t alignment() const override;  // that of the system unit's TVARDATA
  int32_t getvardef() const override { return var_variant; }
  bool is_publishable() const override { return true; }
  bool needs_inittable() const override { return true; }
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  tvarianttype varianttype;
};

// ---------------------------------------------------------------------------
// Pointers, class references, sets, formal types

class tabstractpointerdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == pointerdef || d->typ == classrefdef; }
  tabstractpointerdef(tdeftyp atyp, tdef* def);
  tabstractpointerdef(tdeftyp atyp, Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  int64_t size() const override;
  int32_t alignment() const override;
  // The common header and the pointed-to definition.
  void qmuwrite(Tcompilerqmufile& f) override;

  tdef* pointeddef = nullptr;
  tderef pointeddefderef;
};

class tpointerdef : public tabstractpointerdef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == pointerdef; }
  // Pointer arithmetic as POINTERMATH is now; a pointer to a specialization
  // gets a pointer to the generic as its generic definition.
  explicit tpointerdef(tdef* def);
  explicit tpointerdef(Tcompilerqmufile& f);

  std::string gettypename() const override;
  // 8: the untyped pointer type whose size the other pointer kinds take is
  // itself a pointer definition.
  int64_t size() const override { return savesize; }
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  // --- virtual operations added, in slot order
  virtual tdef* pointer_arithmetic_int_type() const;
  virtual tdef* pointer_arithmetic_uint_type() const;
  virtual tdef* pointer_subtraction_result_type() const;
  virtual bool compatible_with_pointerdef_size(tdef* /*ptrdef*/) const { return true; }
  virtual tdef* converted_pointer_to_array_range_type() const;

  // The pointer to def that the current module shares (created on first
  // use; internal error 2011071101 without a current module).
  static tpointerdef* getreusable(tdef* def);
  // The same, marked as made for reuse while it is not registered.
  static tpointerdef* getreusable_no_free(tdef* def);

  bool has_pointer_math = false;
};

class tclassrefdef : public tabstractpointerdef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == classrefdef; }
  // A reference to a distinct copy of a class refers to the class it was
  // copied from; a reference to a specialization gets a reference to the
  // generic as its generic definition.
  explicit tclassrefdef(tdef* def);
  explicit tclassrefdef(Tcompilerqmufile& f);

  std::string gettypename() const override;
  // An Objective-C class's meta-class name, else the common rule.
  std::string rtti_mangledname(trttitype rt) override;
  bool is_publishable() const override { return true; }
  // The class as instantiated through a class reference.
  void register_created_object_type() override;
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;
};

class tsetdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == setdef; }
  // A set of the values low..high of def, laid out by the set allocation
  // of the current settings.
  tsetdef(tdef* def, int64_t low, int64_t high, bool doregister);
  explicit tsetdef(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void check_loaded() override;
  std::string gettypename() const override;
  // The natural alignment of the size, at most 8.
  int32_t alignment() const override;
  bool is_publishable() const override { return savesize == 1 || savesize == 2 || savesize == 4; }
  tstoreddef* getcopy() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  tdef* elementdef = nullptr;  // none for the empty set
  tderef elementdefderef;
  int64_t setbase = 0;  // the value of bit 0
  int64_t setmax = 0;   // the highest value
};

class tformaldef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == formaldef; }
  explicit tformaldef(bool istyped);
  explicit tformaldef(Tcompilerqmufile& f);

  std::string gettypename() const override { return typed ? "<Typed formal type>" : "<Formal type>"; }
  void qmuwrite(Tcompilerqmufile& f) override;

  bool typed;
};

// ---------------------------------------------------------------------------
// Arrays

enum tarraydefoption : uint8_t {
  arr_converted_pointer = 0,  // made from a typed pointer indexed like an array
  arr_dynamic = 1,
  arr_variant = 2,
  arr_constructor = 3,  // the type of an array constructor
  arr_array_of_const = 4,
  arr_constant_string = 5,  // the type of a string constant
  arr_bitpacked = 6,
  arr_vector = 7,         // aligned to its own size
  arr_generic_index = 8,  // the range comes from a generic parameter: no size check
  // Made as an open array (create_openarray): what tells an open array
  // from an empty static one (array[0..-1]), whose range is the same.
  arr_open_array = 9
};
using tarraydefoptions = tset<tarraydefoption, 2>;

// Every array-like type: static, bit-packed, dynamic and open arrays, array
// of const, the types of array constructors and string constants, and
// typed pointers indexed like arrays, told apart by array_options.
class tarraydef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == arraydef; }
  struct from_pointer_t {};
  struct openarray_t {};
  // A static array low..high indexed by rangedef (no element type yet).
  tarraydef(int64_t l, int64_t h, tdef* rangedef);
  // An open array: 0..-1 indexed by the signed size type.
  explicit tarraydef(openarray_t);
  // The array of the largest count of def's pointed-to type that keeps the
  // byte size below the 64-bit limit.
  tarraydef(from_pointer_t, tpointerdef* def);
  explicit tarraydef(Tcompilerqmufile& f);
  ~tarraydef() override;

  void buildderef() override;
  void deref() override;
  void check_loaded() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The element table follows the entry.
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  // The kind of array and its element type, for messages.
  std::string gettypename() const override;
  // "array_of_const", or "array_of_" and the element's piece for an open
  // array (internal error 200204176 for any other array).
  std::string getmangledparaname() const override;
  // Bytes, -1 when too large; internal error 99080501 for an open array.
  int64_t size() const override;
  int32_t alignment() const override;
  bool is_publishable() const override { return array_options.contains(arr_dynamic); }
  bool needs_inittable() const override;
  bool needs_separate_initrtti() const override;
  tstoreddef* getcopy() override;
  // The element's byte size (internal error 2006080101 when bit-packed).
  int64_t elesize() const;
  // The element's packed bit size (internal error 2006080102 unless bit-packed).
  int64_t elepackedbitsize() const;
  // The number of elements; 0 for a dynamic array, an empty range and a
  // range whose count overflows 64 bits.
  uint64_t elecount() const;
  // Made as an open array (see arr_open_array); dynamic arrays and arrays
  // of const made that way carry the option too, is_open_array (type
  // rules) tells the open array parameter type alone.
  bool is_open() const { return array_options.contains(arr_open_array); }
  // The module's shared array of count elements of def (0 .. count - 1):
  // internal error 2011081301 without a current module.
  static tarraydef* getreusable(tdef* def, int64_t count);
  static tarraydef* getreusable_intern(tdef* def, int64_t count, tarraydefoptions options);
  // The same, kept from being freed while it is not registered.
  static tarraydef* getreusable_no_free(tdef* def, int64_t count);

  tdef* elementdef() const { return element_def; }
  // Sets the element type; a static array that gets too large is error 05040.
  void setelementdef(tdef* def);

  int64_t low_range;
  int64_t high_range;
  tdef* range_def = nullptr;
  tderef range_def_ref;
  tarraydefoptions array_options;
  tsymtableref<tarraysymtable> symtable;
  tdef* element_def = nullptr;
  tderef element_def_ref;

 private:
  // Whether the range is empty: high is one below low.
  bool empty_range() const;
  // The element count with a flag for a count beyond 64 bits.
  uint64_t count_checked(bool& overflow) const;
};

// ---------------------------------------------------------------------------
// Records and objects

// Object options (bit numbers) with a meaning in the symbol layer; the
// others are set and tested by the parser and the class-record builder.
enum tobjectoption : uint8_t {
  oo_none = 0,
  oo_is_forward = 1,
  oo_is_abstract = 2,
  oo_is_sealed = 3,
  oo_has_virtual_methods = 4,
  oo_has_private_members = 5,
  oo_has_protected_members = 6,
  oo_has_strictprivate_members = 7,
  oo_has_strictprotected_members = 8,
  oo_has_constructor = 9,
  oo_has_destructor = 10,
  oo_has_vmt = 11,
  oo_has_msgstr = 12,
  oo_has_msgint = 13,
  oo_can_have_published = 14,
  oo_has_default_property = 15,
  oo_has_valid_guid = 16,
  oo_has_enumerator_movenext = 17,  // a method is marked `enumerator MoveNext`
  oo_has_enumerator_current = 18,   // a property is marked `enumerator Current`
  oo_is_external = 19,
  oo_is_formal = 20,
  oo_is_classhelper = 21,  // category or class helper
  oo_has_class_constructor = 22,
  oo_has_class_destructor = 23,
  oo_declares_destructor = 25
};
using tobjectoptions = tset<tobjectoption, 4>;

// Management operators of records.
enum tmanagementoperator : uint8_t { mop_none = 0, mop_initialize, mop_finalize, mop_addref, mop_copy };
constexpr int tmanagementoperator_count = mop_copy + 1;
using tmanagementoperators = tset<tmanagementoperator, 1>;

// The variant part of a record as the record reader built it.
struct tvariantrecdesc;
struct tvariantrecbranch {
  std::vector<Tconstexprint> values;
  std::unique_ptr<tvariantrecdesc> nested_desc;
};
struct tvariantrecdesc {
  tsym* variantselector = nullptr;
  tdef* variantselectordef = nullptr;
  std::vector<tvariantrecbranch> branches;
};

class tabstractrecorddef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == recorddef || d->typ == objectdef; }
  tabstractrecorddef(const std::string& n, tdeftyp atyp, bool doregister);
  tabstractrecorddef(tdeftyp atyp, Tcompilerqmufile& f);
  ~tabstractrecorddef() override;

  TSymtable* getsymtable(tgetsymtable t) const override;
  // The common header and the structure part.
  void buildderefimpl() override;
  void derefimpl() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  // --- virtual operations added, in slot order
  virtual void check_forwards();
  // The enumerator support of for-in loops, from the member table: the
  // public GetEnumerator function returning a structure; the routine
  // marked as move-next, else a public Boolean MoveNext without required
  // parameters; the property marked as current, else a public readable
  // Current.
  virtual tprocdef* search_enumerator_get();
  virtual tprocdef* search_enumerator_move();
  virtual tpropertysym* search_enumerator_current();

  // The name shown in run-time type information (cached): the owners'
  // names, then the declared name, with the parameter list "<...>" of a
  // generic or specialization.
  std::string rttiname();
  bool is_packed() const;
  // The first routine definition of that routine kind among the members.
  tprocdef* find_procdef_bytype(uint8_t kind) const;
  // Whether a field fits a floating-point register, here or in a record field.
  bool contains_float_field() const;
  // Whether a field, here or in a record field, crosses a 64-bit word.
  bool contains_cross_aword_field() const;

  bool is_copy() const { return defoptions.contains(df_copied_def); }

  std::string rtti_name;
  std::string upper_name;
  std::string declared_name;
  std::optional<std::string> import_library;
  tsymtableref<tabstractrecordsymtable> symtable;  // owned, or shared by a copy
  tabstractrecorddef* source_def = nullptr;
  tderef source_def_ref;
  tobjectoptions object_options;
  std::unique_ptr<tnode> typed_const_init_code;
};

class trecorddef : public tabstractrecorddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == recorddef; }
  struct global_internal_t {};
  // Takes over a member table (its owner when not shared).
  trecorddef(const std::string& n, tabstractrecordsymtable* table);
  // An internal record of the current module (in its implementation table,
  // else its interface table), named "$InternalRec" and its id when n is
  // empty, else with a type symbol n.
  trecorddef(global_internal_t, const std::string& n, int8_t alignment, int8_t minalignment);
  explicit trecorddef(Tcompilerqmufile& f);
  ~trecorddef() override;

  void buildderef() override;
  void deref() override;
  void check_loaded() override;
  std::string gettypename() const override { return "<record type>"; }
  // A copy stores a reference to its source, any other record its layout
  // values; the member table follows the entry.
  void qmuwrite(Tcompilerqmufile& f) override;
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  int64_t size() const override;
  int32_t alignment() const override;
  bool needs_inittable() const override;
  bool has_non_trivial_init_child(bool check_parent) const override;
  bool needs_separate_initrtti() const override { return true; }
  tstoreddef* getcopy() override;
  // Adds a field of type def at visibility hidden, laid out after the
  // others; an empty name becomes "$f" and the number of members so far.
  tfieldvarsym* add_field_by_def(const std::string& name, tdef* def);
  // A field of each definition of list (tdef), in order, named "$f0", "$f1" ...
  void add_fields_from_deflist(const TJXObjectList& list);

  std::unique_ptr<tvariantrecdesc> variant_desc;
  bool is_union = false;

 private:
  // The internal record's table, made while no table is open (the stack is
  // given back when the record is complete).
  struct internal_start {
    TSymtablestack* saved_stack;
    trecordsymtable* table;
  };
  static internal_start start_internal(const std::string& n, int8_t alignment, int8_t minalignment);
  trecorddef(global_internal_t, const std::string& n, internal_start start);
};

// While the system unit is compiled: the first records named TGUID,
// JMP_BUF and TEXCEPTADDR are the ones the compiler uses.
void fill_wellknown_record(trecorddef* def);
// A definition that goes (with the tables of a unit that is reset, or at
// the end) leaves none of the well-known slots pointing at it: the unit
// compiled again, or another one, fills them afresh.
void forget_wellknown(const tdef* def);

enum tobjecttyp : uint8_t {
  odt_none = 0,
  odt_class,
  odt_object,
  odt_interfacecom,
  odt_interfacekind4,
  odt_interfacekind5,
  odt_interfacecorba,
  odt_cppclass,
  odt_dispinterface,
  odt_objcclass,
  odt_objcprotocol,
  odt_objccategory,
  odt_helper,
  odt_javaclass,
  odt_interfacejava
};
constexpr int tobjecttyp_count = odt_interfacejava + 1;

// One virtual-method slot.
struct tvmtentry {
  tprocdef* procdef = nullptr;
  tderef procdefderef;
  tvisibility visibility = vis_public;
};

// The head of a class record: the instance size and its negation (two
// pointer-sized integers), then for an object the parent's record, for a
// class ten pointers (parent, name, message, method and field tables, the
// type information and initialisation records, the auto table, the
// interface table, the string message table): the system unit's TVMT.
// The virtual methods follow.
constexpr int64_t vmt_head_sizes = 16;
constexpr int64_t vmt_class_head_pointers = 10;
constexpr int64_t vmt_object_head_pointers = 1;

// How a class implements an interface (the kind in its entry of the
// interface table, the system unit's TInterfaceEntryType): by its own
// methods, or delegated to a property read through a virtual or static
// getter or a field, whose value is an interface or a class instance.
enum tinterfaceentrytype : uint8_t {
  et_standard = 0,
  et_virtualmethodresult,
  et_staticmethodresult,
  et_fieldvalue,
  et_virtualmethodclass,
  et_staticmethodclass,
  et_fieldvalueclass
};

// An interface that a class implements, with its method mapping.
class TImplementedInterface : public TObject {
 public:
  explicit TImplementedInterface(tobjectdef* aintf);
  // Used when loading: the references of the interface and the getter.
  TImplementedInterface(const tderef& intfref, const tderef& getterref);
  ~TImplementedInterface() override;

  int32_t getioffset() const;
  void addmapping(const std::string& name, const std::string& newname);
  // The mapped name, or empty.
  std::string getmapping(const std::string& name) const;
  void addimplproc(tprocdef* pd);
  // Whether two interface tables can share one: this one's routines are a
  // prefix of the other's.
  bool isimplmergepossible(const TImplementedInterface* other, int32_t& weight) const;
  void buildderef();
  void deref();

  int32_t ioffset = -1;
  tobjectdef* intf_def = nullptr;
  tderef intf_def_ref;
  uint8_t entry_kind = et_standard;
  std::unique_ptr<TJXHashList> name_mappings;  // data: owned std::string*
  std::unique_ptr<TJXObjectList> impl_procs;   // not owning
  tsym* implements_getter = nullptr;
  tderef implements_getter_ref;
  tfieldvarsym* implements_field = nullptr;
  // The implemented interface whose method table this one uses (itself
  // when it has its own); set while the class's slots are built.
  TImplementedInterface* vtbl_share = nullptr;
};

class tobjectdef : public tabstractrecorddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == objectdef; }
  // A definition of the kind with its member table (the current packing
  // and RECORDMIN); the parent's layout and options are taken over, and an
  // interface gets an empty GUID.
  tobjectdef(tobjecttyp ot, const std::string& n, tobjectdef* aparent, bool doregister);
  explicit tobjectdef(Tcompilerqmufile& f);
  ~tobjectdef() override;

  void buildderef() override;
  // Also fills the well-known slots of the system unit's classes.
  void deref() override;
  void check_loaded() override;
  // Objective-C classes and protocols and class helpers file their
  // routines under the class-helper routine symbols.
  void derefimpl() override;
  std::string gettypename() const override;
  std::string rtti_mangledname(trttitype rt) override;
  int64_t size() const override;
  int32_t alignment() const override;
  tdef* getparentdef() override;
  int32_t getvardef() const override;
  bool is_publishable() const override;
  // Internal error 200108267 for a kind that has no rule.
  bool needs_inittable() const override;
  bool has_non_trivial_init_child(bool check_parent) const override;
  bool needs_separate_initrtti() const override;
  void register_created_object_type() override;
  tstoreddef* getcopy() override;
  // Written with the indirect checksum on; the member table follows.
  void qmuwrite(Tcompilerqmufile& f) override;
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  void check_forwards() override;
  tprocdef* search_enumerator_get() override;
  tprocdef* search_enumerator_move() override;
  tpropertysym* search_enumerator_current() override;

  // Takes over the parent's inherited options, abstract count, layout and
  // virtual-table pointer field (nothing when a parent is set).
  void set_parent(tobjectdef* p);
  // Adds the hidden virtual-table pointer field (internal error 2020100816
  // when there is one).
  void insertvmt();
  // The offset of that field (0 for the kinds without one).
  int64_t vmt_offset() const;
  // The byte offset of a virtual-method slot in the class record (the
  // slots follow the head, vmt_head_sizes and vmt_*_head_pointers).
  int64_t vmtmethodoffset(int64_t index) const;
  // The class record's assembler name (note 03023 without the field).
  std::string vmt_mangledname();
  // The record type describing the class record (internal error
  // 2015052501 when it is missing).
  trecorddef* vmt_def();
  // Copies the slots of source (internal error 2019081401 when this
  // definition has slots).
  void copyvmtentries(const tobjectdef* source);
  // A zeroed GUID and an empty identity text when missing.
  void prepareguid();
  // The first destructor of this definition or of the nearest ancestor.
  tprocdef* find_destructor();
  bool implements_any_interfaces() const;
  int32_t get_next_dispid() { return ++current_dispid; }
  // A distinct copy of a class, an interface or a dispatch interface.
  bool is_unique_objpasdef() const;
  bool members_need_inittable() const;
  // Whole-program registrations with the current module, once each.
  void register_created_classref_type();
  void register_maybe_created_object_type();
  void register_vmt_call(int32_t index);
  // Whether values of the kind are references (class, interfaces, ...).
  bool is_implicit_pointer_kind() const;
  // Whether the kind can have the virtual-table pointer field.
  bool has_vmt_field_kind() const;
  // Objective-C and C++ classes, when their declaration is complete:
  // selectors, assembler names and class-helper routine symbols; whether
  // every member type can be encoded for the Objective-C run time (04092
  // for each that cannot); the assembler names and imports of C++ methods.
  void finish_objc_data();
  bool check_objc_types();
  void finish_cpp_data();

  int32_t current_dispid = 0;
  tobjectdef* parent = nullptr;
  tderef parent_ref;
  tdef* extended_def = nullptr;
  tderef extended_def_ref;
  uint8_t helper_kind = 0;
  std::optional<std::string> external_name;
  std::vector<tvmtentry> vmt_entries;
  std::unique_ptr<TObject> devirt_info;
  tfieldvarsym* vmt_field = nullptr;
  tderef vmt_field_ref;
  std::unique_ptr<tguid> iid_guid;
  std::optional<std::string> iid_str;
  std::unique_ptr<TJXObjectList> implemented_interfaces;  // owning
  int32_t abstract_count = 0;
  bool created_here = false;
  bool maybe_created_here = false;
  bool classref_created_here = false;
  tobjecttyp objecttype;
};

// Object options that a class takes over from its parent.
inline constexpr tobjectoptions inherited_objectoptions =
    tobjectoptions::from_bits(0x47F0);  // bits 4 to 10 and 14

// Files a routine of an Objective-C class, protocol or category, or of a
// class helper, under the routine symbol "CH$" plus its key in the table
// that holds the class declaration (internal error 2009111501 when the
// name belongs to another kind of symbol).
void add_to_class_helper_procsym(tdef* pd);
// Binds the Objective-C base types of the unit OBJC (fatal 06050 for a
// missing one).
void loadobjctypes();
// Binds the fast-enumeration types of COCOAALL, or IPHONEALL on iOS;
// none when that unit or type is not loaded.
void maybeloadcocoatypes();

// ---------------------------------------------------------------------------
// Routines and routine variables

enum tproctypeoption : uint8_t {
  potype_none = 0,
  potype_program_init,
  potype_unit_init,
  potype_unit_final,
  potype_constructor,
  potype_destructor,
  potype_operator,
  potype_procedure,
  potype_function,
  potype_class_constructor,
  potype_class_destructor,
  potype_property_getter,
  potype_property_setter,
  potype_exception_filter,
  potype_main_stub,
  potype_package_stub,
  potype_library_main_stub
};
constexpr int tproctypeoption_count = potype_library_main_stub + 1;

enum tprocoption : uint8_t {
  po_none = 0,
  po_class,
  po_virtual,
  po_abstract,
  po_final,
  po_static,
  po_override,
  po_method_pointer,
  po_interrupt,
  po_iocheck,
  po_assembler,
  po_message_string,
  po_message_int,
  po_export,
  po_external,
  po_overload,
  po_variable_args,
  po_internconst,
  po_addressonly,
  po_public,
  po_hascallingconvention,
  po_reintroduce,
  po_explicitparaloc,
  po_nostackframe,
  po_has_mangledname,
  po_has_public_name,
  po_forward,
  po_global,
  po_syscall_0,
  po_syscall_1,
  po_syscall_2,
  po_syscall_3,
  po_syscall_4,
  po_syscall_5,
  po_syscall_6,
  po_syscall_7,
  po_inline,
  po_compilerproc,
  po_has_importdll,
  po_has_importname,
  po_kylixlocal,
  po_dispid,
  po_weakexternal,
  po_objc,
  po_enumerator_movenext,
  po_optional,
  po_delphi_nested_cc,
  po_rtl_procedure,
  po_java_nonvirtual,
  po_ignore_for_overload_resolution,
  po_auto_raised_visibility,
  po_far,
  po_hasnearfarcallmodel,
  po_noreturn,
  po_is_function_ref,
  po_c_block,
  po_is_auto_getter,
  po_is_auto_setter,
  po_noinline,
  po_c_array_of_const,
  po_objc_related_result_type
};
constexpr int tprocoption_count = po_objc_related_result_type + 1;
using tprocoptions = tset<tprocoption, 8>;

// How messages name routine kinds and options: a keyword inside double
// quotes, or a phrase.
extern const std::array<std::string_view, tproctypeoption_count> proctypeoptionkeywords;
extern const std::array<std::string_view, tprocoption_count> procoptionkeywords;
// The keyword text of the lowest-numbered option of a non-empty set.
std::string get_first_proc_str(const tprocoptions& options);

// The most parameters a routine can declare: parameters are numbered in
// steps of 10 in a 16-bit number.  More is error 03360.
constexpr int32_t max_routine_parameters = 65535 / 10;

enum tproccopytyp : uint8_t { copy_normal = 0, copy_address_only, copy_no_hidden, copy_bare };
// The copy kinds of which routine-address types are shared.
enum class tcacheableproccopytyp : uint8_t { normal = copy_normal, address_only = copy_address_only };

enum tprocnameoption : uint8_t {
  name_show_hidden = 0,
  name_kind_keyword,
  name_param_names,
  name_owner,
  name_no_class_marker,
  name_no_leading_dollar,
  name_mangled,
  name_no_params
};
using tprocnameoptions = tset<tprocnameoption, 1>;

class tabstractprocdef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == procdef || d->typ == procvardef; }
  tabstractprocdef(tdeftyp atyp, uint8_t level, bool doregister);
  tabstractprocdef(tdeftyp atyp, Tcompilerqmufile& f);
  ~tabstractprocdef() override;

  void buildderef() override;
  void deref() override;
  // The definitions of the parameter table.
  void check_loaded() override;
  // The common header and the routine part.
  void qmuwrite(Tcompilerqmufile& f) override;
  // The parameter table follows the entry.
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;

  // --- virtual operations added, in slot order
  virtual bool is_methodpointer() const { return false; }
  virtual bool is_addressonly() const { return true; }
  // A new routine (newtyp procdef) or routine-variable type (procvardef)
  // with this one's parameters, result, convention and options; see
  // tproccopytyp.  Parameter names get paraprefix in front.  Here the
  // common part; the classes complete it.
  virtual tstoreddef* getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix);
  virtual bool compatible_with_pointerdef_size(tdef* /*ptrdef*/) const { return is_addressonly(); }
  virtual bool is_pushleftright() const { return false; }
  virtual tdef* address_type() const;
  virtual tdef* ofs_address_type() const { return address_type(); }
  virtual void declared_far();
  virtual void declared_near();
  virtual bool generate_safecall_wrapper() const;

  // Rebuilds params and the counts from the parameter table; more than
  // max_routine_parameters declared parameters is error 03360.
  void calcparas();
  // The suffix that makes overloads distinct in assembler names: "$" and
  // the mangled name of each parameter type, "$$" and the result's; the
  // CRC form when it is long (oldlen: the length of what precedes it).
  std::string mangledprocparanames(size_t oldlen) const;
  // The parameter list for messages ("(const A:LongInt;var B:Byte)").
  std::string typename_paras(tprocnameoptions opts) const;
  bool no_self_node() const;
  bool is_c_variadic() const {
    return routine_options.contains(po_variable_args) || routine_options.contains(po_c_array_of_const);
  }
  void check_mark_as_nested();
  uint8_t parast_level() const;
  // Parameter locations through the parameter manager, each side at most
  // once until released.
  void init_paraloc_info(tcallercallee side);
  void done_paraloc_info(tcallercallee side);
  // Whether a used parameter lives in memory on that side, or is an open
  // array or array of const passed by value.
  bool stack_tainting_parameter(tcallercallee side);

  tdef* result_def = nullptr;
  tderef result_def_ref;
  tsymtableref<tparasymtable> param_table;
  std::unique_ptr<tparalist> params;
  tproctypeoption routine_kind = potype_none;
  tproccalloption calling_convention = pocall_none;
  tprocoptions routine_options;
  int64_t caller_arg_area_size = 0;
  int64_t callee_arg_area_size = 0;
  TCGPara result_location[2];  // caller side, callee side
  tcallercallee paraloc_sides = callnoside;
  // Parameter counts (not in one byte: routines may have more than 255).
  int32_t max_param_count = 0;
  int32_t min_param_count = 0;
};

// Data of a routine kept only while its own module is compiled.
struct timplprocdefinfo {
  std::optional<std::string> resultname;
  tsym* parentfpstruct = nullptr;
  tdef* parentfpstructptrtype = nullptr;
  tnode* parentfpinitblock = nullptr;
  TObject* procstarttai = nullptr;
  TObject* procendtai = nullptr;
  void* skpara = nullptr;
  tprocdef* personality = nullptr;
  bool forwarddef = true;
  bool interfacedef = false;
  bool hasforward = false;
  bool is_implemented = false;
};

// Inlining information: the body and the compilation flags.
struct tinlininginfo {
  std::unique_ptr<tnode> code;
  uint32_t flags = 0;
};

// pio_inline_not_possible: the body cannot be inlined (calls are kept);
// pio_nested_access: a nested routine reaches the routine's frame.
enum timploption : uint8_t {
  pio_empty = 0,
  pio_has_inlininginfo = 1,
  pio_inline_not_possible = 2,
  pio_nested_access = 3,
  pio_fastmath = 5
};
using timploptions = tset<timploption, 1>;

// Body kinds of compiler-made routines (tprocdef::synthetic_kind); the
// bodies are generated and parsed by parser/symcreat.
enum tsynthetickind : uint8_t {
  tsk_none = 0,
  // Calls the routine of the body parameter with the same parameters.
  tsk_callthrough = 7,
  // Code-block invoke routine: calls the method pointer kept in the literal.
  tsk_block_invoke_procvar = 23,
  // Calls the routine of the body parameter without parameters (the
  // stubs of abstract methods, which call AbstractError).
  tsk_call_no_parameters = 25
};

// Adds a name to the export list of the module-definition file.  Installed
// by the linker; the default does nothing.
using tdeffileaddexportproc = void (*)(const std::string& name);
extern tdeffileaddexportproc do_deffile_addexport;

class tprocdef : public tabstractprocdef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == procdef; }
  tprocdef(uint8_t level, bool doregister);
  explicit tprocdef(Tcompilerqmufile& f);
  ~tprocdef() override;

  TSymtable* getsymtable(tgetsymtable t) const override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The parameter table, the local table (store_localst, outside the
  // checksums) and the inline body follow the entry.
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  void buildderef() override;
  void buildderefimpl() override;
  void deref() override;
  void derefimpl() override;
  std::string gettypename() const override { return fullprocname(false); }
  tstoreddef* getcopy() override;
  bool is_methodpointer() const override;
  bool is_addressonly() const override;
  tstoreddef* getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) override;

  // --- virtual operations added, in slot order
  virtual void setinterfacedef(bool b);
  // The assembler name: the one set, else the default one (then kept).
  virtual std::string mangledname();
  virtual bool get_funcretsym_info(tsym*& ressym, tdef*& resdef);
  virtual bool get_safecall_funcretsym_info(tsym*& ressym, tdef*& resdef);

  // The routine's name from its scope chain and its parameter suffix.
  std::string defaultmangledname() const;
  // Internal error 200411171 when a name is set, except for a routine of
  // the interface in MacPas mode.
  void setmangledname(const std::string& s);
  std::string cplusplusmangledname() const;
  // The Objective-C method name from the selector (internal error
  // 2009030901 without one; error 03269 when it is too long).
  std::string objcmangledname() const;
  bool needsglobalasmsym() const;
  bool has_alias_name(const std::string& s);
  // The routine for messages (at most 255 characters).
  std::string fullprocname(bool showhidden) const;
  std::string customprocname(tprocnameoptions opts) const;
  // Compiler support routines are found under "$" and the lower-case key.
  void setcompilerprocname();
  void make_external();
  // The hidden parent-frame parameter (internal error 200309281 without one).
  tparavarsym* getparentfpsym();

  void freeimplprocdefinfo();
  // Frees the local variables of a routine whose code is written and that
  // nothing refers to any more, those of its nested routines with them:
  // variable and absolute symbols of the local tables go (the function
  // result's and the parent-frame record's references are cleared); types,
  // constants, routines, labels and static variables stay, since type
  // information and the module's finalisation read them at its end.
  void release_local_variables();
  // Creates the token buffer of a generic routine (internal error
  // 2015061901 when one exists).
  void init_genericdecl();
  // The local table is stored with inlining information or for a generic.
  bool store_localst() const;
  // Implementation-record accessors (internal error without the record).
  std::optional<std::string> getresultname() const;
  void setresultname(const std::string& s);
  tnode* getparentfpinitblock() const;
  void setparentfpinitblock(tnode* n);
  tsym* getparentfpstruct() const;
  void setparentfpstruct(tsym* s);
  tdef* getparentfpstructptrtype() const;
  void setparentfpstructptrtype(tdef* d);
  TObject* getprocendtai() const;
  void setprocendtai(TObject* t);
  TObject* getprocstarttai() const;
  void setprocstarttai(TObject* t);
  void* getskpara() const;
  void setskpara(void* p);
  bool getforwarddef() const;
  void setforwarddef(bool b);
  bool gethasforward() const;
  void sethasforward(bool b);
  bool getinterfacedef() const;
  tprocdef* getpersonality() const;
  void setpersonality(tprocdef* pd);
  // True when there is no implementation record (a loaded routine).
  bool getis_implemented() const { return !implementation_info || implementation_info->is_implemented; }
  void setis_implemented(bool b);
  bool getisempty() const { return impl_options.contains(pio_empty); }
  void setisempty(bool b) { impl_options.set(pio_empty, b); }
  bool gethasinlininginfo() const { return impl_options.contains(pio_has_inlininginfo); }
  void sethasinlininginfo(bool b) { impl_options.set(pio_has_inlininginfo, b); }

  std::optional<std::string> mangled_name;
  tparavarsym* parentfp_sym = nullptr;
  std::unique_ptr<timplprocdefinfo> implementation_info;
  int32_t messageinf_i = 0;                     // po_message_int
  std::optional<std::string> messageinf_str;    // po_message_string
  int32_t dispid = 0;
  tfileposinfo fileinfo;
  tsymoptions symoptions;
  std::optional<std::string> deprecated_msg;
  std::unique_ptr<tdynamicarray> generic_decl_tokens;
  tprocsym* procsym = nullptr;
  tderef procsym_ref;
  TCmdStrList alias_names;
  // The locals; a unit's main routine uses the unit's static table here,
  // which it does not own.
  TSymtable* local_table = nullptr;
  tsym* funcret_sym = nullptr;
  tderef funcret_sym_ref;
  tabstractrecorddef* struct_ = nullptr;  // the structure the routine belongs to
  tderef struct_ref;
  timploptions impl_options;
  std::optional<std::string> import_dll;
  std::optional<std::string> import_name;
  std::unique_ptr<tinlininginfo> inlining_info;
  uint16_t import_nr = 0;
  uint16_t extnumber = 65535;
  uint8_t synthetic_kind = 0;  // a tsynthetickind
  tvisibility visibility = vis_public;
  // Of a generic routine: the specialization of the run whose unused
  // symbols are checked (they are the generic's and reported once).
  const tprocdef* unused_checked_in = nullptr;

 private:
  // The implementation record; internal error err without one.
  timplprocdefinfo& implinfo(int64_t err) const;
  // The local table's entries and the inline body after the parameter table.
  void write_local_and_inline(Tcompilerqmufile& f);
  void load_local_and_inline(Tcompilerqmufile& f);
  // The routine's own fields of a copy (getcopyas into a routine).
  void copy_routine_part(tprocdef& d, tproccopytyp copytyp) const;
  void copy_funcret_sym(tprocdef& d) const;
};

class tprocvardef : public tabstractprocdef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == procvardef; }
  explicit tprocvardef(uint8_t level);
  explicit tprocvardef(Tcompilerqmufile& f);

  TSymtable* getsymtable(tgetsymtable t) const override;
  void qmuwrite(Tcompilerqmufile& f) override;
  int64_t size() const override;
  bool is_publishable() const override { return is_methodpointer(); }
  bool is_methodpointer() const override { return routine_options.contains(po_method_pointer); }
  bool is_addressonly() const override;
  std::string gettypename() const override;
  std::string getmangledparaname() const override;
  // Shares the parameter table.
  tstoreddef* getcopy() override;
  tstoreddef* getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) override;

  // The routine-variable type of taking the address of def, made once per
  // module and copy kind (internal error 2011081302 without a module).
  static tprocvardef* getreusableprocaddr(tabstractprocdef* def, tcacheableproccopytyp copytyp);
};

// ---------------------------------------------------------------------------
// Forward, undefined and error definitions

class tforwarddef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == forwarddef; }
  tforwarddef(const std::string& s, const tfileposinfo& pos);

  std::string gettypename() const override { return "unresolved forward to " + target_name; }
  tstoreddef* getcopy() override;

  std::string target_name;
  tfileposinfo forward_pos;
};

class tundefineddef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == undefineddef; }
  explicit tundefineddef(bool doregister);
  explicit tundefineddef(Tcompilerqmufile& f);

  std::string gettypename() const override { return "<undefined type>"; }
  void qmuwrite(Tcompilerqmufile& f) override;
};

class terrordef : public tstoreddef {
 public:
  static bool classof(const TDefEntry* d) { return d->typ == errordef; }
  terrordef();

  std::string gettypename() const override { return "<erroneous type>"; }
  std::string getmangledparaname() const override { return "error"; }
  // Internal error 200411063: an error type is never stored.
  void qmuwrite(Tcompilerqmufile& f) override;
};

// ---------------------------------------------------------------------------
// Object-kind predicates (false for none and for non-object definitions)

bool is_class(const tdef* def);
bool is_object(const tdef* def);
bool is_interfacecom(const tdef* def);
bool is_interfacecorba(const tdef* def);
bool is_interface(const tdef* def);
bool is_dispinterface(const tdef* def);
bool is_interfacecom_or_dispinterface(const tdef* def);
// COM, CORBA and dispatch interfaces, Objective-C protocols and categories,
// Java interfaces.
bool is_any_interface_kind(const tdef* def);
bool is_cppclass(const tdef* def);
// Objective-C classes, categories of them included.
bool is_objcclass(const tdef* def);
bool is_objcprotocol(const tdef* def);
// A category: its own kind, or an Objective-C class flagged as one.
bool is_objccategory(const tdef* def);
bool is_objc_class_or_protocol(const tdef* def);
// A protocol or an Objective-C class flagged as a category.
bool is_objc_protocol_or_category(const tdef* def);
// A class reference to an Objective-C class.
bool is_objcclassref(const tdef* def);
// Whether the target's Objective-C run time has the non-fragile ABI.
bool target_objc_nonfragile();
bool is_objectpascal_helper(const tdef* def);
bool is_classhelper(const tdef* def);
bool is_class_or_interface(const tdef* def);
bool is_class_or_interface_or_object(const tdef* def);
bool is_class_or_interface_or_dispinterface(const tdef* def);
bool is_class_or_interface_or_objc(const tdef* def);
bool is_class_or_interface_or_objc_or_java(const tdef* def);
bool is_class_or_interface_or_dispinterface_or_objc_or_java(const tdef* def);
bool is_class_or_object(const tdef* def);
bool is_javaclass(const tdef* def);
bool is_javainterface(const tdef* def);
bool is_java_class_or_interface(const tdef* def);
bool is_record(const tdef* def);
// Variables of the type hold a reference: classes, interfaces, Objective-C
// classes and protocols, helpers, Java types (and records on the targets
// that pass them so, none of the supported ones).
bool is_implicit_pointer_object_type(const tdef* def);
// Dynamic arrays and reference-counted strings.
bool is_implicit_array_pointer(const tdef* def);
// Whether floating point of the type is done in the vector unit: always
// on this target.
bool use_vectorfpu(const tdef* def);

// ---------------------------------------------------------------------------
// Class-reference variables of the definition classes

struct tfiledefclass {
  tfiledef* (*createtext)();
  tfiledef* (*createuntyped)();
  tfiledef* (*createtyped)(tdef* element);
  tfiledef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tfiledefclass class_of() {
    return {[]() -> tfiledef* { return new D(ft_text, nullptr); },
            []() -> tfiledef* { return new D(ft_untyped, nullptr); },
            [](tdef* e) -> tfiledef* { return new D(ft_typed, e); },
            [](Tcompilerqmufile& f) -> tfiledef* { return new D(f); }};
  }
};

struct tvariantdefclass {
  tvariantdef* (*create)(tvarianttype vt);
  tvariantdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tvariantdefclass class_of() {
    return {[](tvarianttype vt) -> tvariantdef* { return new D(vt); },
            [](Tcompilerqmufile& f) -> tvariantdef* { return new D(f); }};
  }
};

struct tformaldefclass {
  tformaldef* (*create)(bool typed);
  tformaldef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tformaldefclass class_of() {
    return {[](bool t) -> tformaldef* { return new D(t); },
            [](Tcompilerqmufile& f) -> tformaldef* { return new D(f); }};
  }
};

struct tforwarddefclass {
  tforwarddef* (*create)(const std::string& s, const tfileposinfo& pos);
  template <class D>
  static constexpr tforwarddefclass class_of() {
    return {[](const std::string& s, const tfileposinfo& p) -> tforwarddef* { return new D(s, p); }};
  }
};

struct tundefineddefclass {
  tundefineddef* (*create)(bool doregister);
  tundefineddef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tundefineddefclass class_of() {
    return {[](bool r) -> tundefineddef* { return new D(r); },
            [](Tcompilerqmufile& f) -> tundefineddef* { return new D(f); }};
  }
};

struct terrordefclass {
  terrordef* (*create)();
  template <class D>
  static constexpr terrordefclass class_of() {
    return {[]() -> terrordef* { return new D(); }};
  }
};

struct tpointerdefclass {
  tpointerdef* (*create)(tdef* def);
  tpointerdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tpointerdefclass class_of() {
    return {[](tdef* d) -> tpointerdef* { return new D(d); },
            [](Tcompilerqmufile& f) -> tpointerdef* { return new D(f); }};
  }
};

struct trecorddefclass {
  trecorddef* (*create)(const std::string& n, tabstractrecordsymtable* table);
  trecorddef* (*create_global_internal)(const std::string& n, int8_t alignment, int8_t minalignment);
  trecorddef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr trecorddefclass class_of() {
    return {[](const std::string& n, tabstractrecordsymtable* t) -> trecorddef* { return new D(n, t); },
            [](const std::string& n, int8_t a, int8_t m) -> trecorddef* {
              return new D(trecorddef::global_internal_t{}, n, a, m);
            },
            [](Tcompilerqmufile& f) -> trecorddef* { return new D(f); }};
  }
};

struct timplementedinterfaceclass {
  TImplementedInterface* (*create)(tobjectdef* intf);
  TImplementedInterface* (*create_deref)(const tderef& intfref, const tderef& getterref);
  template <class D>
  static constexpr timplementedinterfaceclass class_of() {
    return {[](tobjectdef* i) -> TImplementedInterface* { return new D(i); },
            [](const tderef& a, const tderef& b) -> TImplementedInterface* { return new D(a, b); }};
  }
};

struct tobjectdefclass {
  tobjectdef* (*create)(tobjecttyp ot, const std::string& n, tobjectdef* parent, bool doregister);
  tobjectdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tobjectdefclass class_of() {
    return {[](tobjecttyp ot, const std::string& n, tobjectdef* p, bool r) -> tobjectdef* {
              return new D(ot, n, p, r);
            },
            [](Tcompilerqmufile& f) -> tobjectdef* { return new D(f); }};
  }
};

struct tclassrefdefclass {
  tclassrefdef* (*create)(tdef* def);
  tclassrefdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tclassrefdefclass class_of() {
    return {[](tdef* d) -> tclassrefdef* { return new D(d); },
            [](Tcompilerqmufile& f) -> tclassrefdef* { return new D(f); }};
  }
};

struct tarraydefclass {
  tarraydef* (*create)(int64_t l, int64_t h, tdef* rangedef);
  tarraydef* (*create_openarray)();
  tarraydef* (*create_from_pointer)(tpointerdef* def);
  tarraydef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tarraydefclass class_of();
};

struct torddefclass {
  torddef* (*create)(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister);
  torddef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr torddefclass class_of() {
    return {[](tordtype t, const Tconstexprint& l, const Tconstexprint& h, bool r) -> torddef* {
              return new D(t, l, h, r);
            },
            [](Tcompilerqmufile& f) -> torddef* { return new D(f); }};
  }
};

struct tfloatdefclass {
  tfloatdef* (*create)(tfloattype t, bool doregister);
  tfloatdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tfloatdefclass class_of() {
    return {[](tfloattype t, bool r) -> tfloatdef* { return new D(t, r); },
            [](Tcompilerqmufile& f) -> tfloatdef* { return new D(f); }};
  }
};

struct tprocvardefclass {
  tprocvardef* (*create)(uint8_t level);
  tprocvardef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tprocvardefclass class_of() {
    return {[](uint8_t l) -> tprocvardef* { return new D(l); },
            [](Tcompilerqmufile& f) -> tprocvardef* { return new D(f); }};
  }
};

struct tprocdefclass {
  tprocdef* (*create)(uint8_t level, bool doregister);
  tprocdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tprocdefclass class_of() {
    return {[](uint8_t l, bool r) -> tprocdef* { return new D(l, r); },
            [](Tcompilerqmufile& f) -> tprocdef* { return new D(f); }};
  }
};

struct tstringdefclass {
  tstringdef* (*createshort)(uint8_t l, bool doregister);
  tstringdef* (*createlong)(int64_t l, bool doregister);
  tstringdef* (*createansi)(uint16_t codepage, bool doregister);
  tstringdef* (*createwide)(bool doregister);
  tstringdef* (*createunicode)(bool doregister);
  tstringdef* (*loadshort)(Tcompilerqmufile& f);
  tstringdef* (*loadlong)(Tcompilerqmufile& f);
  tstringdef* (*loadansi)(Tcompilerqmufile& f);
  tstringdef* (*loadwide)(Tcompilerqmufile& f);
  tstringdef* (*loadunicode)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tstringdefclass class_of() {
    return {[](uint8_t l, bool r) -> tstringdef* { return new D(st_shortstring, l, 0, r); },
            [](int64_t l, bool r) -> tstringdef* { return new D(st_longstring, l, 0, r); },
            [](uint16_t cp, bool r) -> tstringdef* { return new D(st_ansistring, -1, cp, r); },
            [](bool r) -> tstringdef* { return new D(st_widestring, -1, CP_UTF16LE, r); },
            [](bool r) -> tstringdef* { return new D(st_unicodestring, -1, CP_UTF16LE, r); },
            [](Tcompilerqmufile& f) -> tstringdef* { return new D(f, st_shortstring); },
            [](Tcompilerqmufile& f) -> tstringdef* { return new D(f, st_longstring); },
            [](Tcompilerqmufile& f) -> tstringdef* { return new D(f, st_ansistring); },
            [](Tcompilerqmufile& f) -> tstringdef* { return new D(f, st_widestring); },
            [](Tcompilerqmufile& f) -> tstringdef* { return new D(f, st_unicodestring); }};
  }
};

struct tenumdefclass {
  tenumdef* (*create)();
  tenumdef* (*create_subrange)(tenumdef* base, int64_t amin, int64_t amax);
  tenumdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tenumdefclass class_of() {
    return {[]() -> tenumdef* { return new D(); },
            [](tenumdef* b, int64_t mn, int64_t mx) -> tenumdef* { return new D(tenumdef::subrange_t{}, b, mn, mx); },
            [](Tcompilerqmufile& f) -> tenumdef* { return new D(f); }};
  }
};

struct tsetdefclass {
  tsetdef* (*create)(tdef* def, int64_t low, int64_t high, bool doregister);
  tsetdef* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tsetdefclass class_of() {
    return {[](tdef* d, int64_t l, int64_t h, bool r) -> tsetdef* { return new D(d, l, h, r); },
            [](Tcompilerqmufile& f) -> tsetdef* { return new D(f); }};
  }
};

extern tfiledefclass cfiledef;
extern tvariantdefclass cvariantdef;
extern tformaldefclass cformaldef;
extern tforwarddefclass cforwarddef;
extern tundefineddefclass cundefineddef;
extern terrordefclass cerrordef;
extern tpointerdefclass cpointerdef;
extern trecorddefclass crecorddef;
extern timplementedinterfaceclass cimplementedinterface;
extern tobjectdefclass cobjectdef;
extern tclassrefdefclass cclassrefdef;
extern tarraydefclass carraydef;
extern torddefclass corddef;
extern tfloatdefclass cfloatdef;
extern tprocvardefclass cprocvardef;
extern tprocdefclass cprocdef;
extern tstringdefclass cstringdef;
extern tenumdefclass cenumdef;
extern tsetdefclass csetdef;

// Binds the definition class variables to the base classes (their state
// before a back end binds its own).
void symdef_initialization();

// The assembler name built from a type prefix, the scope chain of a table
// and a suffix ("U$_$FOO_$$_X"; "P$" before a program's name, "_" in front
// on Darwin and iOS).  A routine-scope chain longer than 100 characters
// becomes "$CRC" and its CRC-32 in 8 hexadecimal digits; the whole name is
// kept within 255 characters by limit_mangledname.
std::string make_mangledname(const std::string& typeprefix, TSymtable* st, const std::string& suffix);
// A name longer than 255 characters: its first 243 characters, then "$CRC"
// and the CRC-32 of the whole name, so that names differing only past the
// cut stay apart.  Anything appended to a made name goes through it again.
std::string limit_mangledname(const std::string& name);
// The key of a helper's extended type in the module's helper lists.
std::string generate_objectpascal_helper_key(tdef* def);

// The signed size-integer type of open and reusable arrays (a built-in
// type of the system unit, none before it exists).
tdef* sizesint_def();

template <class D>
constexpr tarraydefclass tarraydefclass::class_of() {
  return {[](int64_t l, int64_t h, tdef* r) -> tarraydef* { return new D(l, h, r); },
          []() -> tarraydef* { return new D(tarraydef::openarray_t{}); },
          [](tpointerdef* p) -> tarraydef* { return new D(tarraydef::from_pointer_t{}, p); },
          [](Tcompilerqmufile& f) -> tarraydef* { return new D(f); }};
}

}  // namespace zrk
