// Symbols and definitions: the base classes tsym and tdef with their
// options, ids and use counts; references to symbols and definitions
// (tderef) kept in the module's reference data; property access paths;
// the compiled-unit file as the symbol layer uses it (Tcompilerqmufile);
// attribute lists; and the walk from a table to its unit table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/casts.h"
#include "core/constexp.h"
#include "core/crefs.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "modules/fqmu.h"
#include "symbols/symbase.h"

namespace zrk {

class tsym;
class tdef;
class tnode;
class tprocdef;
class TAsmSymbol;
class tmodule;

// Symbol options with a meaning in the symbol layer (bit numbers).  Bits 0
// and 6 belong to the parser and are kept as they are; 13 and 15 are the
// parser's marks of renamed types.
enum tsymoption : uint8_t {
  sp_static = 1,              // static member of a record or class
  sp_hint_deprecated = 2,
  sp_hint_platform = 3,
  sp_hint_library = 4,
  sp_hint_unimplemented = 5,
  sp_internal = 7,            // made by the compiler
  sp_implicitrename = 8,      // the identifier was replaced by the compiler
  sp_hint_experimental = 9,
  sp_generic_para = 10,       // parameter of a generic declaration
  sp_has_deprecated_msg = 11,
  sp_generic_dummy = 12,      // placeholder under which a generic is declared
  sp_explicitrename = 13,     // a type declared as another type's new name
  sp_generic_const = 14,      // value of a constant generic parameter
  sp_generic_rename = 15      // the bare name of a generic inside its declaration
};
using tsymoptions = tset<tsymoption, 2>;

// Definition options with a meaning in the symbol layer (bit numbers); the
// other bits are carried unchanged through compiled-unit files.
enum tdefoption : uint8_t {
  df_unique = 1,                  // declared as a distinct copy of another type
  df_generic = 2,
  df_specialization = 3,
  df_copied_def = 4,              // made by getcopy
  df_genconstraint = 5,           // has generic constraint data
  df_not_registered_no_free = 6,  // made for reuse, not yet registered
  df_internal_record = 8,         // compiler-made internal record
  df_globally_referenced = 9      // a routine referred to from outside its unit
};
using tdefoptions = tset<tdefoption, 2>;

// Definition states (bit numbers).
enum tdefstate : uint8_t {
  ds_vmt_written = 1,
  ds_rtti_table_used = 2,
  ds_init_table_used = 3,
  ds_rtti_table_written = 4,
  ds_init_table_written = 5,
  ds_dwarf_dbg_info_written = 7
};
using tdefstates = tset<tdefstate, 1>;

// Ids of symbols and definitions: -2 new, -1 registered while no module was
// current, >= 0 the index in the current module's list; for definitions an
// id below -2 reserves slot -id-3 of that list.
constexpr int32_t id_new = -2;
constexpr int32_t id_no_module = -1;

// The tables a definition owns, by selector (getsymtable).
enum tgetsymtable : uint8_t { gst_none = 0, gst_record = 1, gst_local = 2, gst_para = 3 };

// Kinds of run-time type information asked for by name.
enum trttitype : uint8_t {
  initrtti = 0,
  fullrtti = 1,
  objcmetartti = 2,
  objcmetarortti = 3,
  objcclassrtti = 4,
  objcclassrortti = 5
};

// ---------------------------------------------------------------------------
// References

// A reference to a symbol or definition, possibly of another unit: the
// offset of a short record in the current module's reference data.  A
// record is one length byte, then items: 0 nil; 1 and a 2-byte unit-map
// index (another unit); 2 and a 4-byte symbol id; 3 and a 4-byte
// definition id (all big-endian).
class tderef {
 public:
  // Clears the reference: no record.
  void reset() { dataidx = -1; }
  // Builds a new record for a symbol, a definition or nil in the current
  // module's reference data (registering the object when needed).
  void build(TObject* obj);
  // The symbol, definition or nil the record names.
  TObject* resolve() const;
  // The same; is_sym tells whether the object is a symbol (a module's list
  // of symbols by id holds only symbols, that of definitions only
  // definitions).
  TObject* resolve(bool& is_sym) const;
  // The same, checked: the object must be a symbol (of kind typ unless
  // typ is abstractsym) or a definition (of kind typ unless abstractdef);
  // anything else can only come from a damaged file (fatal 10014).
  template <class T = tsym>
  T* resolve_sym(tsymtyp typ = abstractsym) const;
  template <class T = tdef>
  T* resolve_def(tdeftyp typ = abstractdef) const;

  int32_t dataidx = -1;
};

// ---------------------------------------------------------------------------
// Access paths of properties and absolute variables

enum tsltype : uint8_t {
  sl_none = 0,        // end of the list (in a file only)
  sl_load = 1,        // load of a variable or field symbol (starts a path)
  sl_call = 2,        // routine used as accessor
  sl_subscript = 3,   // field of the record or object reached so far
  sl_vec = 4,         // element of the array reached so far, constant index
  sl_typeconv = 5,    // explicit type conversion
  sl_absolutetype = 6 // type conversion marked internal
};

struct tpropaccesslistitem {
  tsltype sltype = sl_none;
  std::unique_ptr<tpropaccesslistitem> next;
  tsym* sym = nullptr;  // sl_load, sl_call, sl_subscript
  tderef symderef;
  Tconstexprint value;  // sl_vec
  tdef* valuedef = nullptr;
  tderef valuedefderef;
  tdef* def = nullptr;  // sl_typeconv, sl_absolutetype
  tderef defderef;
};

class tpropaccesslist : public TObject {
 public:
  bool empty() const { return firstsym == nullptr; }
  // Frees the elements, no routine.
  void clear();
  void addsym(tsltype slt, tsym* p);
  void addconst(tsltype slt, const Tconstexprint& v, tdef* d);
  void addtype(tsltype slt, tdef* d);
  // Used by the loader: elements with a reference and no object yet.
  void addsymderef(tsltype slt, const tderef& d);
  void addconstderef(tsltype slt, const Tconstexprint& v, const tderef& d);
  void addtypederef(tsltype slt, const tderef& d);
  void buildderef();
  void resolve();

  tdef* procdef = nullptr;  // the routine chosen for a routine access
  tderef procdefderef;
  std::unique_ptr<tpropaccesslistitem> firstsym;
  tpropaccesslistitem* lastsym = nullptr;

 private:
  tpropaccesslistitem* append(tsltype slt);
};

// ---------------------------------------------------------------------------
// The compiled-unit file of the symbol layer

class Tcompilerqmufile : public tqmufile {
 public:
  using tqmufile::tqmufile;

  // Reports the code as an internal error.
  void raiseassertion(int32_t code) override;

  // Compact source position, outside all checksums: a flag byte with the
  // width codes of file index, line and column, then the three values.  The
  // reader sets the module index to the current module's.
  void putposinfo(const tfileposinfo& p);
  void getposinfo(tfileposinfo& p);
  // A reference as its 32-bit offset, outside all checksums (internal
  // error 2019022201 for one never built).  The reader checks that the
  // offset names a well-formed record of the current module's reference
  // data, else it sets `error`.
  void putderef(const tderef& d);
  void getderef(tderef& d);
  void putguid(const tguid& g);
  tguid getguid();
  // A compile-time integer: signed flag, then 64 bits (internal error
  // 200706102 for an overflowed value; the reader clears the flag).
  void putexprint(const Tconstexprint& v);
  Tconstexprint getexprint();
  // An access path; the reader's list has unresolved references.
  void putpropaccesslist(const tpropaccesslist& p);
  std::unique_ptr<tpropaccesslist> getpropaccesslist();
  // A 32-bit zero; the reader gives no symbol.
  void putasmsymbol(const TAsmSymbol* s);
  TAsmSymbol* getasmsymbol();

  // A byte that must be below count (an enumeration value); a larger one
  // sets `error` and gives 0.
  uint8_t getenumbyte(int count);
  // A count of items of at least itemsize bytes each that the rest of the
  // current entry must hold; a negative or larger count sets `error` and
  // gives 0.
  int32_t getcount32(int32_t itemsize);
  int32_t getcount16(int32_t itemsize);
  int32_t getcount8(int32_t itemsize);
  // Bytes of the file not yet read.
  int64_t fileleft() const { return int64_t{filesize} - (int64_t{bufferpos} + bufferindex); }

  // Stores a loaded symbol or definition at its id in the current module's
  // list; an id the file's header does not allow, or one already taken,
  // sets `error` instead.
  void store_loaded_sym(tsym* sym);
  void store_loaded_def(tdef* def);

 private:
  // Whether dataidx names a well-formed record of the reference data.
  bool valid_ref_record(int32_t dataidx) const;
};

// ---------------------------------------------------------------------------
// Attributes

// One custom attribute: the attribute class, the constructor chosen and
// its parameters (node trees, in source order).
class trtti_attribute : public TObject {
 public:
  ~trtti_attribute() override;

  tsym* typesym = nullptr;
  tderef typesymderef;
  tdef* constructordef = nullptr;
  tderef constructordefderef;
  std::unique_ptr<tnode> constructorcall;  // never stored
  std::vector<std::unique_ptr<tnode>> paras;
  // The compiler-made function that makes the attribute object (only in
  // the module that declares the attribute).
  tprocdef* constructorpd = nullptr;
};

// The attributes that a symbol or definition carries.
class trtti_attribute_list : public TObject {
 public:
  // Appends an attribute made of its parts (the nodes are taken over).
  trtti_attribute* addattribute(tsym* atypesym, tdef* constr, std::unique_ptr<tnode> constrcall,
                                std::vector<std::unique_ptr<tnode>> params);
  void addattribute(trtti_attribute* attr);
  int32_t get_attribute_count() const { return rtti_attributes ? rtti_attributes->count() : 0; }
  trtti_attribute* attribute(int32_t i) const { return rtti_attributes->at<trtti_attribute>(i); }
  // Moves a dangling list into its owner's variable (internal error
  // 2019071001 when the owner has one, 2019071002 when the list is
  // already bound) and records its attributes in the current module.
  static void bind(std::unique_ptr<trtti_attribute_list>& dangling,
                   std::unique_ptr<trtti_attribute_list>& owned);
  void buildderef();
  void deref();
  // Count, then per attribute the two references and the parameter count.
  static void qmuwrite(const trtti_attribute_list* list, Tcompilerqmufile& f);
  // No list for a count of 0.
  static std::unique_ptr<trtti_attribute_list> qmuload(Tcompilerqmufile& f);
  // Each parameter as a node tree of its own.
  static void qmuwrite_subentries(const trtti_attribute_list* list, Tcompilerqmufile& f);
  static void qmuload_subentries(trtti_attribute_list* list, Tcompilerqmufile& f);

  std::unique_ptr<TJXObjectList> rtti_attributes;  // created on first add
  bool is_bound = false;
};

// ---------------------------------------------------------------------------
// Symbols

class tsym : public TSymEntry {
 public:
  // Every entry of a table's symbol list is a symbol.  The kind tests of
  // the symbol classes take the entry too (its typ is the kind), so that
  // what a lookup returns is tested and cast as it is.
  static bool classof(const TSymEntry*) { return true; }
  tsym(tsymtyp atyp, const std::string& aname);
  ~tsym() override;

  // --- virtual operations, in slot order
  // The assembler name; internal error 200204171 here.
  virtual std::string mangledname();
  // The name shown to the user; the name as written here.
  virtual std::string prettyname() const;
  virtual void buildderef();
  virtual void deref();
  // Gives the symbol its id in the module being compiled.
  virtual void register_sym() = 0;

  bool registered() const { return symid >= id_no_module; }
  // One more reference; with the browser switch its position is recorded.
  void increfcount();
  void increfcountby(int32_t n) { refs += n; }
  // Moves the symbol into another table's list.
  void changeowner(TSymtable* st);

  int32_t symid = id_new;
  tfileposinfo fileinfo;  // of the declaration
  tvisibility visibility = vis_public;
  bool isdbgwritten = false;
  tsymoptions symoptions;
  int32_t refs = 0;
  std::unique_ptr<TRefLinkedList> reflist;  // created on first need
  std::optional<std::string> deprecatedmsg;
};

// ---------------------------------------------------------------------------
// Definitions

class tdef : public TDefEntry {
 public:
  // Every entry of a table's definition list is a definition; the kind
  // tests of the definition classes take the entry too (owner_def).
  static bool classof(const TDefEntry*) { return true; }
  explicit tdef(tdeftyp atyp) : TDefEntry(atyp) {}

  // --- virtual operations, in slot order
  virtual void buildderef() = 0;
  virtual void buildderefimpl() = 0;
  virtual void deref() = 0;
  virtual void derefimpl() = 0;
  // Name of the kind of type, used when the type has no name of its own.
  virtual std::string gettypename() const;
  virtual std::string typesymbolprettyname() const;
  // The piece that stands for the type in mangled parameter lists.
  virtual std::string getmangledparaname() const;
  virtual std::string rtti_mangledname(trttitype rt);
  // Dotted names of the records and objects the definition is declared in.
  virtual std::string ownerhierarchyname() const;
  virtual std::string fullownerhierarchyname(bool skipprocparams);
  virtual int64_t size() const = 0;
  virtual int64_t packedbitsize() const { return size() * 8; }
  virtual int32_t alignment() const = 0;
  virtual int32_t structalignment() const { return alignment(); }
  virtual int32_t aggregatealignment() const;
  // The variant type code, -1 for none.
  virtual int32_t getvardef() const = 0;
  virtual tdef* getparentdef() { return nullptr; }
  // The tables a definition owns, by selector; none in the base.
  virtual TSymtable* getsymtable(tgetsymtable t) const;
  virtual bool is_publishable() const { return false; }
  virtual bool needs_inittable() const { return false; }
  virtual bool has_non_trivial_init_child(bool /*check_parent*/) const { return false; }
  virtual bool needs_separate_initrtti() const = 0;
  virtual void register_created_object_type() {}
  // Gives the definition its id in the module being compiled.
  virtual void register_def() = 0;

  // The name of the type in messages (typename).
  std::string Typename() const;
  std::string fulltypename();
  std::string mangledparaname() const;
  bool registered() const { return defid >= id_no_module; }
  // Sets id -2 when the id is still 0.
  void init_defid();
  // The index in the module's definition list of a registered or reserved
  // definition; internal error 2015102502 for the others.
  int32_t deflist_index() const;
  // The index as 8 upper-case hexadecimal digits; a definition without an
  // index first reserves a slot of the current module's list.
  std::string unique_id_str();
  // Appends the definition to another table's list (not removing it from
  // a previous one).
  void changeowner(TSymtable* st);
  // The table climbing from owner through the owning definitions while
  // they are record or object tables (any table with all).
  TSymtable* get_top_level_symtable(bool all) const;
  // The table in which a compiler-made reusable definition derived from
  // this one lives.
  TSymtable* getreusablesymtab() const;

  int32_t defid = id_new;
  tsym* typesym = nullptr;  // the type symbol naming the definition
  uint16_t dbg_number = 0;  // kept by the debug-information writer
  uint8_t dbg_state = 0;
  tdefoptions defoptions;
  tdefstates defstates;
};

// The unit-level table (global, static or macro table) a table belongs to.
// Internal error 200602035 for a table kind that has none, 200602034 when
// the walk runs out of tables.
TSymtable* findunitsymtable(TSymtable* st);

// A damaged compiled-unit file, found while the unit loader reads it with
// a way back (symtablestate.qmu_damage_recoverable): the message the
// damage gives when the unit can't be compiled from source instead.
struct EQmuDamaged {
  int32_t msgnr;
  std::vector<std::string> args;
};

// Ends the compilation for a damaged compiled-unit file (fatal 10014), or
// throws EQmuDamaged while the loader can recover.
[[noreturn]] void qmu_damaged();
// The same for an entry of a number the reader does not know (fatal 10016
// with the number).
[[noreturn]] void qmu_invalid_entry(int32_t nr);
// A compiled-unit file that is not what the loader looked for: the fatal
// message nr with its arguments, or EQmuDamaged with them while the loader
// can recover.
[[noreturn]] void qmu_rejected(int32_t nr, const std::vector<std::string>& args);
// The fatal message of a damage the loader could not recover from.
[[noreturn]] void qmu_damage_fatal(const EQmuDamaged& e);

template <class T>
T* tderef::resolve_sym(tsymtyp typ) const {
  bool is_sym = false;
  TObject* o = resolve(is_sym);
  if (!o) return nullptr;
  if (!is_sym) qmu_damaged();
  // resolve says that o is a symbol; a plain TObject carries no kind.
  auto* s = static_cast<tsym*>(o);
  if (typ != abstractsym && s->typ != typ) qmu_damaged();
  return cast<T>(s);
}

template <class T>
T* tderef::resolve_def(tdeftyp typ) const {
  bool is_sym = false;
  TObject* o = resolve(is_sym);
  if (!o) return nullptr;
  if (is_sym) qmu_damaged();
  // resolve says that o is a definition; a plain TObject carries no kind.
  auto* d = static_cast<tdef*>(o);
  if (typ != abstractdef && d->typ != typ) qmu_damaged();
  return cast<T>(d);
}

}  // namespace zrk

// The node base needs tderef and Tcompilerqmufile complete, so it comes
// after them; the holders of node trees above need only its name.
#include "nodes/node.h"  // IWYU pragma: export
