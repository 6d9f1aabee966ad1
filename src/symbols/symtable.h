// Symbol tables of the compiler: the stored table base with its
// compiled-unit entries, every table kind with its duplicate-identifier
// rules, the definition-aware table stack, the symbol layer's global state
// with its start and end, name lookup through the stack and the
// conditional-compilation macros.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/globtype.h"
#include "scanner/tokens.h"
#include "symbols/symbase.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtype.h"

namespace zrk {

class tmodule;
class tnode;

// Each table class has the kind test classof, for the checked casts of
// core/casts.h; a specialization's table is a global table to them.

// A table whose contents can be stored in a compiled-unit file.  A table
// of no particular kind (abstract_table) is a plain stored table: the
// compiler makes no bare TSymtable.
class tstoredsymtable : public TSymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind != with_table && st->kind != except_table; }
  // The table carries the current module's id (0, with a debug note, when
  // no module is current).
  explicit tstoredsymtable(const std::string& aname);

  // A symbol already under the key is reported as a duplicate (05002).
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
  void insert(TSymEntry* sym, bool checkdup = true) override;
  void Delete(TSymEntry* sym) override;

  // --- virtual operations added, in slot order
  // Reads the table's entries: 91, 248, the definitions, 249, 250, the
  // symbols, 251.  A damaged or foreign stream is fatal 10014 or 10016.
  virtual void qmuload(Tcompilerqmufile& f);
  // Writes the same entries (registered members only).
  virtual void qmuwrite(Tcompilerqmufile& f);
  // Resolves the references after loading: type symbols, definitions,
  // then the other symbols.
  virtual void deref(bool only_registered);
  virtual void derefimpl(bool only_registered);
  // The loaded definitions' checks that need the whole table resolved
  // (tstoreddef::check_loaded), in definition order.
  void check_loaded();
  virtual bool needs_init_final();
  virtual bool has_non_trivial_init();

  void buildderef();
  void buildderefimpl();
  // Builds the references of the registered members until building them
  // registers nothing more.
  void buildderef_registered();
  // Registers every symbol, then every definition, in the current module.
  void register_children();
  // The end-of-scope checks.
  void check_forwards();
  void checklabels();
  // Unused and only written symbols (nothing once an error was reported).
  void allsymbolsused();
  // The same check for the private members of the table's records and
  // objects.
  void allprivatesused();
  // A property symbol marked as the default property becomes found.
  void testfordefaultproperty(tsym* sym, tsym*& found);

  // The init/final options reflect the current symbols.
  bool init_final_checked = false;

 protected:
  void loaddefs(Tcompilerqmufile& f);
  void loadsyms(Tcompilerqmufile& f);
  void writedefs(Tcompilerqmufile& f);
  void writesyms(Tcompilerqmufile& f);
  // Brings opt_needs_init_final and opt_has_non_trivial_init up to date.
  void check_init_final();
};

// ---------------------------------------------------------------------------
// Record and object tables, which lay out their fields (addfield,
// addfieldlist) and the record's alignment and padding

// A (routine, offset) pair of a management-operator list: the operator
// routine of a record-typed field and that field's offset in the record.
struct tmanagementoperatoroffsetentry {
  tprocdef* pd = nullptr;
  int64_t offset = 0;
  bool operator==(const tmanagementoperatoroffsetentry&) const = default;
};
using tmanagementoperatoroffsetlist = std::vector<tmanagementoperatoroffsetentry>;

class tabstractrecordsymtable : public tstoredsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == record_table || st->kind == object_table; }
  tabstractrecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign);
  ~tabstractrecordsymtable() override;

  // Entry 94 (the record options), then the stored table.
  void qmuload(Tcompilerqmufile& f) override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // An enumeration goes to the enclosing table, any other definition here.
  void insertdef(TDefEntry* def) override;
  // A module is current and its unit index is the table's module id.
  bool iscurrentunit() const override;

  bool is_packed() const { return field_alignment_mode == -2; }
  void setdatasize(int64_t sz);

  // Lays out a field of this table that has no offset yet (internal errors
  // 200602031 and 200602032 otherwise) after the fields laid out so far.
  // A field beyond the largest 64-bit offset is error 05040.
  void addfield(tfieldvarsym* sym, tvisibility vis);
  // Lays out the fields of list (tfieldvarsym, static ones are kept but not
  // laid out) in list order; with maybereorder and the ORDERFIELDS
  // optimisation, list is first sorted by alignment and alignment holes
  // are filled with later fields that fit.
  void addfieldlist(TJXObjectList& list, bool maybereorder);
  // The offset at which a field goes after base when the table is not
  // bit-packed (internal error 2012071301 otherwise); in C layout
  // fieldalign grows with the field.  Without report, a trial placement
  // gives no warning.
  int64_t getfieldoffset(tfieldvarsym* sym, int64_t base, int8_t& fieldalign, bool report = true) const;
  // Raises record_alignment for a field of alignment varalign at fieldoffset.
  void alignrecord(int64_t fieldoffset, int32_t varalign);
  // Rounds data_size up to the record's padding alignment (once, when the
  // record is complete).
  void addalignmentpadding();
  // The first non-static field at offset or after it (internal error
  // 2014090403 for a record with variant parts).
  tfieldvarsym* findfieldbyoffset(int64_t offset) const;
  // The alignments are powers of two (or a packing mode), the sizes are
  // not negative, and every non-static field lies inside the table's data
  // size (in bits when bit-packed), after the field before it unless it
  // starts a variant; a table read from a compiled unit that is not so is
  // damaged.
  bool layout_valid() const;
  // Whether the record is laid out like its only field (through records and
  // arrays of one element); def is that field's innermost type.
  bool has_single_field(tdef*& def) const;
  // Appends the (routine, offset) pair of every field, at any depth, whose
  // record type declares op (internal error 2018082301 without a list).
  void get_managementoperator_offset_list(tmanagementoperator op, tmanagementoperatoroffsetlist* list);

  int8_t field_alignment_mode;  // packing: -1 C, -2 bit-packed, -3 68k Mac, else the limit
  int8_t record_alignment = 1;
  int8_t current_field_alignment;
  int8_t pad_alignment = 1;
  int8_t min_record_alignment;
  tmanagementoperators managed_field_operators;
  int64_t data_size = 0;
  int64_t data_bit_size = 0;
  uint16_t padding_size = 0;

 private:
  void place_aligned_field(tfieldvarsym* sym);
  void place_bitpacked_field(tfieldvarsym* sym);
  // The alignment the data size is padded to, by packing mode.
  int8_t padding_alignment() const;
  // The cached operator lists, one per management operator, built on first use.
  void build_managementoperator_offset_list(tmanagementoperator op, tmanagementoperatoroffsetlist* cache);
  std::unique_ptr<tmanagementoperatoroffsetlist> mop_offset_lists[tmanagementoperator_count];
};

class trecordsymtable : public tabstractrecordsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == record_table; }
  trecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign);

  void includemanagementoperator(tmanagementoperator op) { declared_operators.include(op); }
  // Merges a variant laid out in a table of its own at the variant part's
  // start offset: its fields move here (duplicates reported), its
  // definitions too; data_size is left as it was.  A record definition
  // owning this table is marked as having variant parts.
  void insertunionst(trecordsymtable* unionst, int64_t offset);

  tmanagementoperators declared_operators;

 private:
  // Place one field of a merged variant at the variant part's offset; the
  // result is the alignment the field demands of the record.
  int32_t place_packed_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign);
  int32_t place_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign);
};

class tObjectSymtable : public tabstractrecordsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == object_table; }
  tObjectSymtable(tdef* adefowner, const std::string& n, int8_t usealign, int8_t recordminalign);

  // Member rules: routines and properties only against this table, other
  // members against the class, its ancestors and helpers (visible ones;
  // in Delphi mode only this table, or any for an old-style object).
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
};
using tobjectsymtable = tObjectSymtable;

// ---------------------------------------------------------------------------
// Unit tables

class tabstractuniTSymtable : public tstoredsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == global_table || st->kind == static_table; }
  tabstractuniTSymtable(const std::string& n, int32_t id);

  bool iscurrentunit() const override;
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
  // Also a record or object type with a class constructor or destructor.
  bool needs_init_final() override;
  // --- virtual operation added
  // The namespace symbol of that key, or none.
  virtual tnamespacesym* findnamespace(const std::string& n);

  // Inserts a unit symbol and a namespace symbol for each dotted prefix of
  // its name that has none yet.
  void insertunit(tsym* sym);
};
using tabstractunitsymtable = tabstractuniTSymtable;

class tglobalsymtable : public tabstractuniTSymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == global_table; }
  tglobalsymtable(const std::string& n, int32_t id);
  // Loads and resolves at once.
  void qmuload(Tcompilerqmufile& f) override;
};

class tstaticsymtable : public tabstractuniTSymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == static_table; }
  tstaticsymtable(const std::string& n, int32_t id);
  void qmuload(Tcompilerqmufile& f) override;
  // The unit rules; without a duplicate, the current module's interface
  // table decides.
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
  tnamespacesym* findnamespace(const std::string& n) override;
};

// The table of a specialization: holds what it does not own.
class tspecializesymtable : public tglobalsymtable {
 public:
  // A global table of its kind: casts go to tglobalsymtable.
  static bool classof(const TSymtable*) = delete;
  tspecializesymtable(const std::string& n, int32_t id);
  bool iscurrentunit() const override { return true; }
};

// ---------------------------------------------------------------------------
// Tables written as sub-entries

class tabstractsubsymtable : public tstoredsymtable {
 public:
  static bool classof(const TSymtable* st) {
    return st->kind == local_table || st->kind == para_table || st->kind == enum_table || st->kind == array_table;
  }
  using tstoredsymtable::tstoredsymtable;
  // The stored table with the entry kind switched to sub entries.
  void qmuwrite(Tcompilerqmufile& f) override;
};

class tabstractlocalsymtable : public tabstractsubsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == local_table || st->kind == para_table; }
  using tabstractsubsymtable::tabstractsubsymtable;
  // The routine definition's owner table's answer (false without one).
  bool iscurrentunit() const override;
  // Local and parameter variables without the current routine's function
  // result and without unused hidden parent-frame parameters.
  int32_t count_locals() const;
};

class tlocalsymtable : public tabstractlocalsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == local_table; }
  tlocalsymtable(tdef* adefowner, uint8_t alevel);
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
};

class tparasymtable : public tabstractlocalsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == para_table; }
  tparasymtable(tdef* adefowner, uint8_t alevel);
  bool checkduplicate(THashedIDString& hashedid, TSymEntry* sym) override;
  // While defs_to_owner is set, into the table that holds the routine.
  void insertdef(TDefEntry* def) override;

  bool defs_to_owner = false;
};

class tenumsymtable : public tabstractsubsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == enum_table; }
  explicit tenumsymtable(tdef* adefowner);
  // Keeps the enumeration's range (and its gaps) up to date.
  void insert(TSymEntry* sym, bool checkdup = true) override;
};

class tarraysymtable : public tabstractsubsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == array_table; }
  explicit tarraysymtable(tdef* adefowner);
  // An enumeration goes to the array's owner table, any other definition here.
  void insertdef(TDefEntry* def) override;
};

// A table of conditional-compilation macros: the module's own (local) or
// the one exported with a unit.
class tmacrosymtable : public tstoredsymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == exported_macro_table || st->kind == local_macro_table; }
  explicit tmacrosymtable(bool exported);
};

// The members of a record or object reached by a with-statement: the
// type's own symbols, seen through this table.
class twithsymtable : public TSymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == with_table; }
  twithsymtable(tdef* aowner, TJXHashObjectList* asymlist, std::unique_ptr<tnode> refnode);
  ~twithsymtable() override;

  // The symbols belong to the record or object.
  void clear() override {}
  const TJXHashObjectList& symlist() const override { return *withsymlist; }
  // Internal error 200602046.
  void insertdef(TDefEntry* def) override;

  TJXHashObjectList* withsymlist;
  std::unique_ptr<tnode> withrefnode;
};

class tstt_excepTSymtable : public TSymtable {
 public:
  static bool classof(const TSymtable* st) { return st->kind == except_table; }
  tstt_excepTSymtable();
};
using tstt_exceptsymtable = tstt_excepTSymtable;

// ---------------------------------------------------------------------------
// The table stack that keeps the current module's helper and generic
// registries in step with what is visible.

class tdefawaresymtablestack : public TSymtablestack {
 public:
  void push(TSymtable* st) override;
  void pushafter(TSymtable* st, TSymtable* after) override;
  void pop(TSymtable* st) override;

 private:
  static bool registers(const TSymtable* st);
};

// ---------------------------------------------------------------------------
// Table kinds

// The member table of a record or object.
inline bool is_struct_table(const TSymtable* st) { return st && (st->kind == object_table || st->kind == record_table); }
// A unit's interface or implementation table.
inline bool is_unit_table(const TSymtable* st) { return st && (st->kind == global_table || st->kind == static_table); }

// ---------------------------------------------------------------------------
// Duplicate identifiers

// Reports newsym (may be none) as a duplicate of earlier: warning 05095 when
// warn, else error 05002, then where earlier was declared (hint 05003); the
// identifier is made unique and newsym marked as renamed.
void duplicatesym(THashedIDString& hashedid, tsym* newsym, tsym* earlier, bool warn);
// Makes a symbol unreachable by its name: "$hidden" in front, visibility hidden.
void hidesym(tsym* sym);
// In Delphi mode a generic dummy of an undefined type gives way to the new
// symbol, which becomes the dummy.
bool handle_generic_dummysym(tsym* sym, tsymoptions& symoptions);

// ---------------------------------------------------------------------------
// The symbol layer's global state: one record, reset by assignment.

struct tsymtablestate {
  // The table stack of all name lookup and the stack of macro tables.  They
  // are not owned here: the per-module compile routine installs fresh ones
  // for each module and the module frees them when it is finished; the
  // macro stack made by initsymtable is freed by donesymtable.
  TSymtablestack* symtablestack = nullptr;
  TSymtablestack* macrosymtablestack = nullptr;
  // The macros defined before any module exists (command line, target set-up).
  std::unique_ptr<tmacrosymtable> initialmacrosymtable;
  // The system unit's interface table, once loaded (not owned).
  TSymtable* systemunit = nullptr;
  // Stand-ins for anything that failed to resolve.
  std::unique_ptr<terrorsym> generrorsym;
  std::unique_ptr<tstoreddef> generrordef;
  // Well-known types, filled from the system unit and the Objective-C and
  // Java units only.
  tobjectdef* class_tobject = nullptr;
  tobjectdef* class_tcustomattribute = nullptr;
  tobjectdef* interface_iunknown = nullptr;
  tobjectdef* interface_idispatch = nullptr;
  trecorddef* rec_tguid = nullptr;
  trecorddef* rec_jmp_buf = nullptr;
  trecorddef* rec_exceptaddr = nullptr;
  tdef* objc_metaclasstype = nullptr;
  tdef* objc_superclasstype = nullptr;
  tdef* objc_idtype = nullptr;
  tdef* objc_seltype = nullptr;
  tdef* objc_objecttype = nullptr;
  tobjectdef* objc_protocoltype = nullptr;
  tdef* objc_fastenumeration = nullptr;
  tdef* objc_fastenumerationstate = nullptr;
  tobjectdef* java_jlobject = nullptr;
  tobjectdef* java_jlthrowable = nullptr;
  tobjectdef* java_zrkbaserecordtype = nullptr;
  tobjectdef* java_jlstring = nullptr;
  tobjectdef* java_ansistring = nullptr;
  tobjectdef* java_shortstring = nullptr;
  tobjectdef* java_jlenum = nullptr;
  tobjectdef* java_juenumset = nullptr;
  tobjectdef* java_jubitset = nullptr;
  tobjectdef* java_procvarbase = nullptr;
  // The record or object being declared or whose method is compiled, and
  // the specialization being generated (set by the parser).
  tabstractrecorddef* current_structdef = nullptr;
  tstoreddef* current_specializedef = nullptr;
  // The generic being declared (set by the parser).
  tstoreddef* current_genericdef = nullptr;
  // Makes the identifiers of duplicates and replaced generic dummies unique.
  int32_t dupnr = 0;
  // The intrinsic routines by the decimal text of their number (not owning).
  std::unique_ptr<TJXHashObjectList> syssym_list;
  // The unit loader reads a compiled-unit file whose unit it can still
  // compile from source: damage throws EQmuDamaged (symbols/symtype.h).
  bool qmu_damage_recoverable = false;
};

extern tsymtablestate symtablestate;

// The state's fields under their own names.
extern TSymtablestack*& symtablestack;
extern TSymtablestack*& macrosymtablestack;
extern std::unique_ptr<tmacrosymtable>& initialmacrosymtable;
extern TSymtable*& systemunit;
extern std::unique_ptr<terrorsym>& generrorsym;
extern std::unique_ptr<tstoreddef>& generrordef;
extern tobjectdef*& class_tobject;
extern tobjectdef*& class_tcustomattribute;
extern tobjectdef*& interface_iunknown;
extern tobjectdef*& interface_idispatch;
extern trecorddef*& rec_tguid;
extern trecorddef*& rec_jmp_buf;
extern trecorddef*& rec_exceptaddr;
extern tdef*& objc_metaclasstype;
extern tdef*& objc_superclasstype;
extern tdef*& objc_idtype;
extern tdef*& objc_seltype;
extern tdef*& objc_objecttype;
extern tabstractrecorddef*& current_structdef;
extern tstoreddef*& current_specializedef;
extern tstoreddef*& current_genericdef;

// Start and end of the symbol layer: the error symbol and definition,
// the initial macro table on a new macro stack, the well-known slots
// cleared.  Both do nothing when the layer is already in that state.
void initsymtable();
void donesymtable();
// Unit initialisation: the target-switch parser defines its macros here.
void symtable_initialization();

// ---------------------------------------------------------------------------
// Name lookup

enum tsymbol_search_flag : uint8_t {
  sf_by_option = 0,     // accept only symbols with a given symbol option
  sf_with_helpers = 1,  // in a class, also search its helpers
  sf_inherited = 2,     // search for an inherited member
  sf_no_use_count = 3   // do not count the symbol found as used
};
using TSYMBOL_SEARCH_FLAGS = tset<tsymbol_search_flag, 1>;

// Every search returns whether it found a symbol, with the symbol and the
// table it was found in (for a with-statement the with table); on failure
// both are none.  Keys are upper case for user identifiers; names the
// compiler makes begin with '$' and keep their case, so no user identifier
// reaches them.

// The general search through symtablestack, from the top.  The members of
// a class whose method is compiled (an object table on the stack) are
// searched with its ancestors and helpers; unit and namespace names only
// through the current module's own tables; members of records and objects
// only when visible.
bool searchsym(const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
bool searchsym_with_flags(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                          TSYMBOL_SEARCH_FLAGS flags);
// Only symbols that carry option; gives false at the first object table.
bool searchsym_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                              tsymoption option);
// The search for a type name: parameters, fields, routines, labels and
// properties are passed over (a class's members with its ancestors, but
// without helpers).
bool searchsym_type(const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// The module's interface table, then (for the current module only) its
// implementation table; s is the key as given.  A hit is counted.
bool searchsym_in_module(tmodule* pm, const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// In the first interface table on the stack named unitname, then in the
// current module's implementation table when it has that name.  Both names
// upper case; nothing is counted.
bool searchsym_in_named_module(const std::string& unitname, const std::string& s, tsym*& srsym,
                               TSymtable*& srsymtable);
// The type symbol typename of the unit unitname; when it is missing, fatal
// 06050 with report, else none.
ttypesym* search_named_unit_globaltype(const std::string& unitname, const std::string& typename_, bool report);

// Whether a use of a symbol is counted now.  Installed by the scanner,
// which counts nothing while it evaluates a preprocessor condition (and
// has internal error 2017050601 without a current scanner); the default
// counts every use.
using tcountsymuseproc = bool (*)();
extern tcountsymuseproc do_countsymuse;
// Counts a use of a symbol: its own count, the use count of its unit in
// the current module's unit map and the module's imported symbols; def is
// the routine definition used of a routine symbol (or none).
void addsymref(tsym* sym);
void addsymref(tsym* sym, tdef* def);

// The names under which operator overloads are found ("$" in front), by
// token number: "error", "plus" ... "dec" (tok_op_dec), then empty.
extern const std::array<std::string_view, 34> overloaded_names;

// Whether a member of a record or object table with that visibility can be
// seen from context (the type through which it is reached) while
// current_structdef is compiled.  Internal error 200810285 for another
// kind of table, 2019050702 for the visibilities hidden and none.
bool is_visible_for_object(const TSymtable* member_table, tvisibility vis, const tabstractrecorddef* context);
bool is_visible_for_object(const tprocdef* pd, const tabstractrecorddef* context);
// A routine symbol is visible when one of its own overloads is.
bool is_visible_for_object(const tsym* sym, const tabstractrecorddef* context);
// Whether def is owning_type or nested in it.
bool is_owned_by(const tdef* def, const tdef* owning_type);
// Whether sym belongs to st, directly or through the types it is nested in.
bool sym_is_owned_by(const tsym* sym, const TSymtable* st);
// Whether both are (nested in) the same outermost generic.
bool defs_belong_to_same_generic(const tdef* def1, const tdef* def2);
// From def outward, the record or object whose name before its first '$'
// is the name of sym; none when there is none.
tdef* get_generic_in_hierarchy_by_name(const tsym* sym, tdef* def);
// From inner outward through records and objects, the specialization of
// generic.
bool return_specialization_of_generic(tdef* inner, const tdef* generic, tdef*& found);

// ---------------------------------------------------------------------------
// Member, helper, Objective-C and operator searches

// The token of each management operator (tok_none for none).
extern const ttoken managementoperator2tok[5];

// A member of cls, its ancestors (with sf_with_helpers also their helpers),
// implemented protocols or categories, visible for context; context must
// be related to cls (internal error 200811161).
bool searchsym_in_class(tobjectdef* cls, tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                        TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags);
// A member of a record (its helpers first), visible from the record.
bool searchsym_in_record(tabstractrecorddef* rec, const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// A member of a helper, of its extended type and its ancestors, and of
// its parent helpers; with MULTIHELPERS also of the extended type's other
// helpers (internal error 2026122928 for none, 2011030101 when helper is no helper).
bool searchsym_in_helper(tobjectdef* helper, tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                         TSymtable*& srsymtable, TSYMBOL_SEARCH_FLAGS flags);
// The helpers registered for the type (in the order registered), or none.
TJXObjectList* get_objectpascal_helpers(tdef* pd);
// The last registered helper of pd that is visible for context.
bool search_last_objectpascal_helper(tdef* pd, const tabstractrecorddef* context, tobjectdef*& odef);
// A member found in the helpers of pd: the last visible helper and its
// parents, or with MULTIHELPERS every visible helper from the last.
bool search_objectpascal_helper(tdef* pd, const tabstractrecorddef* context, const std::string& s, tsym*& srsym,
                                TSymtable*& srsymtable);
// The member of that key of a record or object type, its helpers and
// ancestors (and categories), no visibility check, no use counting.
tsym* search_struct_member(tabstractrecorddef* pd, const std::string& s);
tsym* search_struct_member_no_helper(tabstractrecorddef* pd, const std::string& s);
// The default property of pd's helpers, pd or its ancestors, or none.
tpropertysym* search_default_property(tabstractrecorddef* pd);
// The message handler of that number or text in cls and its ancestors.
bool searchsym_in_class_by_msgint(tobjectdef* cls, int32_t msgid, tprocdef*& pd, tsym*& srsym,
                                  TSymtable*& srsymtable);
bool searchsym_in_class_by_msgstr(tobjectdef* cls, const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// The category method s of cls or of its nearest ancestor.
bool search_objc_helper(tobjectdef* cls, const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// The first Objective-C method of selector s on the stack.
bool search_objc_method(const std::string& s, tsym*& srsym, TSymtable*& srsymtable);
// The complete declaration of a formal class in scope; the formal class
// itself (with error 05080 when report) when there is none.
tobjectdef* find_real_class_definition(tobjectdef* pd, bool report);

// The best operator overload on the stack (and in the records or objects
// converted) that converts from into to; the explicit conversion first
// when isexplicit.
tprocdef* search_assignment_operator(tdef* from, tdef* to, bool isexplicit);
tprocdef* search_enumerator_operator(tdef* from, tdef* to);
// The management operator of a record (internal errors 201602280 for
// none, 201602281 for another kind of type).
tprocdef* search_management_operator(tmanagementoperator op, tdef* pd);

// Types and routines of the system unit: fatal 06047 for a missing system
// type (or a symbol of that name that is no type), 06046 for a missing
// compiler routine.
ttypesym* search_system_type(const std::string& s);
ttypesym* try_search_system_type(const std::string& s);
// A type of the current module (a leading '$' is dropped), or none.
ttypesym* try_search_current_module_type(const std::string& s);
tprocdef* search_system_proc(const std::string& s);
// Shows the declarations of the system routine s.
void write_system_parameter_lists(const std::string& s);

// ---------------------------------------------------------------------------
// Macros

// The current module's local macro table first, then the tables of
// macrosymtablestack from the top; s is the upper-cased name.  None when
// absent.
tsym* search_macro(const std::string& s);
// Whether the macro exists and is defined; a found macro is marked used.
bool defined_macro(const std::string& s);

// Define, set, make a compile-time variable of, and undefine a macro of
// the upper-cased name.  A missing macro is created in the current
// module's local macro table, or in initialmacrosymtable with no module.
void def_system_macro(const std::string& name);
void set_system_macro(const std::string& name, const std::string& value);
void set_system_compvar(const std::string& name, const std::string& value);
void undef_system_macro(const std::string& name);

}  // namespace zrk
