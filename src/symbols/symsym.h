// Symbol classes: the storable symbol base and every symbol class with
// its fields and compiled-unit entry, the class-reference variables
// through which symbols are created and loaded, and the hint checks.
//
// Compiled-unit entries.  A class writes its entry in qmuwrite: the
// common header (tstoredsym::qmuwrite), its own fields, then
// writeentry(file, its entry number).  Its loader is a constructor that
// takes the file and reads the same fields of the current entry; the table
// loader then calls qmuload_platform and qmuload_subentries.  Tables that
// a symbol owns follow its entry: they are written in qmuwrite_subentries
// and read in qmuload_subentries, before the attribute sub-entries.
//
// Symbols are created only through the class-reference variables
// (ctypesym.create(...), ...), so that a back end can bind its own
// subclasses (class_of<D>() gives the binding of a subclass D).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codegen/cgbase.h"
#include "codegen/parabase.h"
#include "core/casts.h"
#include "core/constexp.h"
#include "core/widestr.h"
#include "symbols/symtype.h"
#include "typerules/defcmp.h"

namespace zrk {

class tdef;
class tenumdef;
class tprocdef;
class tabstractprocdef;
class tmodule;
class tnode;
class TAsmLabel;
class tparasymtable;
class tprocvardef;

// Base of every symbol that can be stored in a compiled-unit file.
class tstoredsym : public tsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ != errorsym; }
  tstoredsym(tsymtyp atyp, const std::string& aname);
  // Loader: reads the common header of the current entry and stores the
  // symbol at its id in the current module's list.
  tstoredsym(tsymtyp atyp, Tcompilerqmufile& f);
  ~tstoredsym() override;

  void buildderef() override;
  void deref() override;
  // Appends the symbol to the current module's symbol list (its id is the
  // index); with no current module the id becomes -1.
  void register_sym() override;

  // --- virtual operations added, in slot order
  // Hooks for target-specific data inside the entry (nothing here).
  virtual void qmuwrite_platform(Tcompilerqmufile& /*f*/) {}
  virtual void qmuload_platform(Tcompilerqmufile& /*f*/) {}
  // Writes the common header; a class adds its fields and closes the entry.
  virtual void qmuwrite(Tcompilerqmufile& f);
  // What follows the entry: owned tables, then the attribute sub-entries.
  virtual void qmuload_subentries(Tcompilerqmufile& f);
  virtual void qmuwrite_subentries(Tcompilerqmufile& f);

  // qmuwrite_platform, then closes the entry with the class's number.
  void writeentry(Tcompilerqmufile& f, uint8_t ibnr);

  std::unique_ptr<trtti_attribute_list> rtti_attribute_list;
};

// ---------------------------------------------------------------------------
// Variables

// vs_final: a final field (mode switch FINALFIELDS), written only in its
// structure's constructors.
enum tvarspez : uint8_t { vs_value = 0, vs_const, vs_var, vs_out, vs_constref, vs_final };
constexpr int tvarspez_count = vs_final + 1;

// Register kind of a variable.
enum tvarregable : uint8_t { vr_none = 0, vr_intreg, vr_fpureg, vr_mmreg, vr_addr };
constexpr int tvarregable_count = vr_addr + 1;

// Usage state of a variable, kept up to date by the node tree.
enum tvarstate : uint8_t {
  vs_none = 0,
  vs_declared,              // at creation
  vs_initialised,           // parameters that arrive set
  vs_read,
  vs_read_not_warned,
  vs_referred_not_inited,
  vs_written,
  vs_readwritten            // after loading from a compiled-unit file
};

// Variable options (bit numbers); the ones not named are set and tested
// by other subsystems and stored unchanged.
enum tvaroption : uint8_t {
  vo_is_external = 1,
  vo_is_dll_var = 2,
  vo_is_thread_var = 3,
  vo_has_local_copy = 4,
  vo_is_public = 6,
  vo_is_high_para = 7,          // the hidden "high" parameter of an open array
  vo_is_funcret = 8,            // function result
  vo_is_self = 9,
  vo_is_vmt = 10,
  vo_is_result = 11,            // the RESULT alias of the function result
  vo_is_parentfp = 12,          // hidden parent-frame parameter
  vo_is_loop_counter = 13,
  vo_is_hidden_para = 14,
  vo_has_explicit_paraloc = 15,
  vo_has_mangledname = 17,
  vo_is_typed_const = 18,
  vo_is_range_check = 19,       // hidden: whether range checks were on at the call
  vo_is_overflow_check = 20,    // hidden: whether overflow checks were on at the call
  vo_is_typinfo_para = 21,      // hidden: the type information of a typed formal parameter's value
  vo_is_weak_external = 22,
  vo_is_msgsel = 23,            // exempt from the hint that it is not used
  vo_is_first_field = 24,       // first field of a variant of a record's variant part
  vo_volatile = 25,             // never kept in a register
  vo_has_section = 26,
  vo_has_resstr_init = 27,      // a typed constant that the start-up code sets from a resource string
  vo_is_default_var = 28,
  vo_force_finalize = 29,       // a typed constant whose managed value is finalised
  vo_is_globally_referenced = 30
};
using tvaroptions = tset<tvaroption, 4>;

// Bits of tabstractvarsym::varsymaccess.
enum tvarsymaccessflag : uint8_t { vsa_addr_taken = 0, vsa_different_scope = 1 };
using tvarsymaccess = tset<tvarsymaccessflag, 1>;

class tabstractvarsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) {
    return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym || s->typ == fieldvarsym ||
           s->typ == absolutevarsym;
  }
  tabstractvarsym(tsymtyp atyp, const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tabstractvarsym(tsymtyp atyp, Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  // The common header and the abstract variable part.
  void qmuwrite(Tcompilerqmufile& f) override;

  // 0 without a type or for an empty static array, else the type's size.
  int64_t getsize() const;
  // Internal error 2006082010 unless the type is ordinal.
  int64_t getpackedbitsize() const;
  // Whether the variable may live in a register in the current routine
  // (refpara: also one that holds a reference).
  bool is_regvar(bool refpara) const;
  void setvardef(tdef* def) { vardef = def; }
  void setvardef_and_regable(tdef* def);
  // Chooses the register kind from the type, the table and the options.
  void setregable();
  void set_addr_taken(bool b) { varsymaccess.set(vsa_addr_taken, b); }
  bool get_addr_taken() const { return varsymaccess.contains(vsa_addr_taken); }
  void set_different_scope(bool b) { varsymaccess.set(vsa_different_scope, b); }
  bool get_different_scope() const { return varsymaccess.contains(vsa_different_scope); }

  tvaroptions varoptions;
  tvarspez varspez = vs_value;
  tvarregable varregable = vr_none;
  tvarstate varstate = vs_declared;
  tvarsymaccess varsymaccess;
  tdef* vardef = nullptr;
  tderef vardefderef;
};

class tfieldvarsym : public tabstractvarsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == fieldvarsym; }
  tfieldvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  explicit tfieldvarsym(Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  // A static field: the name of its static variable; a field of an
  // Objective-C class: its instance-variable symbol.
  std::string mangledname() override;
  // Internal error 2014033001 (not supported).
  virtual void set_externalname(const std::string& s);

  int64_t fieldoffset = -1;  // bytes, or bits in a bit-packed record
  std::optional<std::string> externalname;
  std::optional<std::string> cachedmangledname;
};

// Variables with storage: default value and the locations the code
// generator fills.
class tabstractnormalvarsym : public tabstractvarsym {
 public:
  static bool classof(const TSymEntry* s) {
    return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym;
  }
  tabstractnormalvarsym(tsymtyp atyp, const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tabstractnormalvarsym(tsymtyp atyp, Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  // The abstract variable part and the default value.
  void qmuwrite(Tcompilerqmufile& f) override;
  // Whether the variable needs a globally visible assembler symbol.
  bool globalasmsym() const;

  tsym* defaultconstsym = nullptr;
  tderef defaultconstsymderef;
  tlocation localloc;
  tlocation initialloc;
};

class tstaticvarsym : public tabstractnormalvarsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == staticvarsym; }
  struct dll_t {};
  struct c_t {};
  struct fieldvar_t {};
  tstaticvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tstaticvarsym(dll_t, const std::string& n, tvarspez vsp, tdef* def);
  tstaticvarsym(c_t, const std::string& n, const std::string& mangled, tvarspez vsp, tdef* def);
  tstaticvarsym(fieldvar_t, const std::string& n, tfieldvarsym* fieldvar);
  explicit tstaticvarsym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // Built once from "TC" (typed constants) or "U", the table and the base
  // name (the key unless a base name is set).
  std::string mangledname() override;
  void set_mangledbasename(const std::string& s);
  virtual void set_mangledname(const std::string& s);

  std::optional<std::string> mangledbasename;
  std::optional<std::string> cachedmangledname;
  std::string section;
  tfieldvarsym* fieldvarsym = nullptr;
  tderef fieldvarsymderef;
  // The position among the program parameters that the variable took over
  // from a program parameter of its name (ISO mode); not stored.
  int32_t isoindex = 0;
};

class tlocalvarsym : public tabstractnormalvarsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == localvarsym; }
  tlocalvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  explicit tlocalvarsym(Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
};

class tparavarsym : public tabstractnormalvarsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == paravarsym; }
  tparavarsym(const std::string& n, uint16_t nr, tvarspez vsp, tdef* def, tvaroptions vopts);
  explicit tparavarsym(Tcompilerqmufile& f);

  // The explicit location is stored with the parameter.
  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // Whether the callee must finalise the value parameter.
  bool needs_finalization() const;
  // False only for an unused hidden parent-frame parameter.
  bool is_used() const;

  // Locations on the caller side (0) and the callee side (1).
  TCGPara paraloc[2];
  uint16_t paranr = 0;
  bool univpara = false;
};

enum tabsolutetyp : uint8_t { tovar = 0, toasm = 1, toaddr = 2 };
constexpr int tabsolutetyp_count = toaddr + 1;

class tabsolutevarsym : public tabstractvarsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == absolutevarsym; }
  tabsolutevarsym(const std::string& n, tdef* def);
  tabsolutevarsym(const std::string& n, tdef* def, std::unique_ptr<tpropaccesslist> aref);
  explicit tabsolutevarsym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The assembler name, or "$" and the address; internal error 200411062
  // for a variable placed at another variable.
  std::string mangledname() override;

  tabsolutetyp abstyp = tovar;
  std::string asmname;
  uint64_t addroffset = 0;
  std::unique_ptr<tpropaccesslist> ref;
};

// "high" plus the key of the parameter, looked up in its table.
tparavarsym* get_high_value_sym(const tparavarsym* parasym);
std::string internal_static_field_name(const std::string& n);

// ---------------------------------------------------------------------------
// Routine symbols

class tprocsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == procsym; }
  // With the target switch LOWERCASEPROCSTART the name starts lower-cased.
  explicit tprocsym(const std::string& n);
  explicit tprocsym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // Reports the definitions of this table that are still forward (error
  // 05005; in the Macintosh dialect an interface routine is assumed
  // external) and marks them not forward.
  virtual void check_forward();

  // Error 05088 for every definition but skipdef (the candidates after an
  // overload error).
  void write_parameter_lists(tprocdef* skipdef);
  // The first definition of the routine kind (tproctypeoption), or none.
  tprocdef* find_procdef_bytype(uint8_t kind) const;
  // The first definition whose result type (when resultdef is given) and
  // parameters match: equal or exact, or with cpo_allowconvert anything
  // but incompatible.
  tprocdef* find_procdef_bypara(const tparalist* paras, tdef* resultdef, tcompare_paras_options cpoptions) const;
  tprocdef* find_procdef_bytype_and_para(uint8_t kind, const tparalist* paras, tdef* resultdef,
                                         tcompare_paras_options cpoptions) const;
  // The first definition whose routine options hold all of options (a
  // tprocoptions value as bits), or none.
  tprocdef* find_procdef_byoptions(uint64_t options) const;
  // The routine a routine-variable type can point at, searching the parent
  // classes while nothing or only an overload was found; none when two fit
  // equally well.
  tprocdef* find_procdef_byprocvardef(tprocvardef* d) const;
  // The assignment operator that converts fromdef to todef best; besteq
  // returns its level.
  tprocdef* find_procdef_assignment_operator(tdef* fromdef, tdef* todef, tequaltype& besteq, bool isexplicit) const;
  // The enumerator operator for fromdef whose enumerator yields todef.
  tprocdef* find_procdef_enumerator_operator(tdef* fromdef, tdef* todef, tequaltype& besteq) const;

  TJXObjectList procdeflist{false};
  std::unique_ptr<std::vector<tderef>> procdefderefs;
};

// ---------------------------------------------------------------------------
// Properties

enum tpropertyoption : uint8_t {
  ppo_indexed = 1,
  ppo_defaultproperty = 2,
  ppo_stored = 3,
  ppo_hasparameters = 4,
  ppo_enumerator_current = 6,
  ppo_overrides = 7
};
using tpropertyoptions = tset<tpropertyoption, 2>;

enum tpropaccesslisttypes : uint8_t { palt_none = 0, palt_read = 1, palt_write = 2, palt_stored = 3 };

class tpropertysym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == propertysym; }
  explicit tpropertysym(const std::string& n);
  explicit tpropertysym(Tcompilerqmufile& f);
  ~tpropertysym() override;

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  // The parameter table of a property with parameters that overrides
  // nothing follows the entry.
  void qmuwrite_subentries(Tcompilerqmufile& f) override;
  void qmuload_subentries(Tcompilerqmufile& f) override;
  virtual void finalize_getter_or_setter_for_sym(tpropaccesslisttypes /*kind*/, tsym* /*sym*/, tdef* /*def*/,
                                                 tprocdef* /*accessordef*/) {}
  virtual void inherit_accessor(tpropaccesslisttypes /*kind*/) {}

  // This property's non-empty list of the kind, else the overridden one's.
  bool getpropaccesslist(tpropaccesslisttypes kind, tpropaccesslist*& list);
  void register_override(tpropertysym* overridden);
  // Checks an accessor named in the declaration (a field or a routine that
  // fits accessordef) and records it; error 03061 for anything else.
  void add_getter_or_setter_for_sym(tpropaccesslisttypes kind, tsym* sym, tdef* def, tprocdef* accessordef);
  // The property's parameters added to each given accessor.
  void add_accessor_parameters(tprocdef* readprocdef, tprocdef* writeprocdef);
  // The "$index" parameter (number paranr * 10 after the increment).
  void add_index_parameter(int32_t& paranr, tprocdef* readprocdef, tprocdef* writeprocdef);
  // Copies the type, index, default, options and parameters into p.
  void makeduplicate(tpropertysym* p, tprocdef* readprocdef, tprocdef* writeprocdef, int32_t& paranr);

  tpropertyoptions propoptions;
  tpropertysym* overriddenpropsym = nullptr;
  tderef overriddenpropsymderef;
  tdef* propdef = nullptr;
  tderef propdefderef;
  tdef* indexdef = nullptr;
  tderef indexdefderef;
  int32_t index = 0;
  int32_t default_value = 0;
  std::unique_ptr<tpropaccesslist> propaccesslist[4];
  tsymtableref<tparasymtable> parast;
};

// ---------------------------------------------------------------------------
// Constants

enum tconsttyp : uint8_t {
  constnone = 0,
  constord,
  conststring,
  constreal,
  constset,
  constpointer,
  constnil,
  constresourcestring,
  constwstring,
  constguid
};
constexpr int tconsttyp_count = constguid + 1;

// The value of a constant; which part is used depends on the kind.
struct tconstvalue {
  Tconstexprint valueord;           // constord
  uint64_t valueordptr = 0;         // constpointer
  std::vector<uint8_t> valueptr;    // string chars and a 0; 8-byte real; 32-byte set; 16-byte GUID
  pcompilerwidestring valuews;      // constwstring
  int32_t len = 0;                  // characters of strings
};

class tconstsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == constsym; }
  struct ord_t {};
  struct ordptr_t {};
  struct ptr_t {};
  struct string_t {};
  struct wstring_t {};
  struct undefined_t {};
  tconstsym(ord_t, const std::string& n, tconsttyp t, const Tconstexprint& v, tdef* def);
  tconstsym(ordptr_t, const std::string& n, tconsttyp t, uint64_t v, tdef* def);
  tconstsym(ptr_t, const std::string& n, tconsttyp t, std::vector<uint8_t> data, tdef* def);
  tconstsym(string_t, const std::string& n, tconsttyp t, const std::string& chars, tdef* def);
  tconstsym(wstring_t, const std::string& n, tconsttyp t, pcompilerwidestring ws);
  tconstsym(undefined_t, const std::string& n, tdef* def);
  explicit tconstsym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  // Internal error 13 for an undefined constant.
  void qmuwrite(Tcompilerqmufile& f) override;
  // Whether two values of one kind are equal.
  static bool same_constvalue(tconsttyp t, const tconstvalue& a, const tconstvalue& b);

  tdef* constdef = nullptr;
  tderef constdefderef;
  tconsttyp consttyp = constnone;
  tconstvalue value;
};

// ---------------------------------------------------------------------------
// The remaining symbol classes

class ttypesym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == typesym; }
  ttypesym(const std::string& n, tdef* def);
  explicit ttypesym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;
  std::string prettyname() const override;

  tdef* typedef_ = nullptr;  // the definition the symbol names
  tderef typedefderef;
  std::string fprettyname;   // display name; empty for the name as written
};

class tenumsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == enumsym; }
  tenumsym(const std::string& n, tenumdef* def, int32_t v);
  explicit tenumsym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  int32_t value = 0;
  tenumdef* definition = nullptr;
  tderef definitionderef;
};

class tunitsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == unitsym; }
  tunitsym(const std::string& n, tmodule* m);
  explicit tunitsym(Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;

  tmodule* module = nullptr;  // none after loading
};

class tnamespacesym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == namespacesym; }
  explicit tnamespacesym(const std::string& n);
  explicit tnamespacesym(Tcompilerqmufile& f);

  void buildderef() override;
  void deref() override;
  void qmuwrite(Tcompilerqmufile& f) override;

  tsym* unitsym = nullptr;  // the unit symbol the namespace leads to
  tderef unitsymderef;
};

class tlabelsym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == labelsym; }
  explicit tlabelsym(const std::string& n);
  explicit tlabelsym(Tcompilerqmufile& f);

  // A label of a unit's interface is error 05016 and not written.
  void qmuwrite(Tcompilerqmufile& f) override;
  // The assembler label's name, the label made on the first call from the
  // current assembler data: a global jump label when nonlocal, else a
  // local one (without assembler data the base's internal error).
  std::string mangledname() override;

  bool used = false;
  bool defined = false;
  bool nonlocal = false;
  tnode* code = nullptr;  // the label's node, not owned
  TAsmLabel* asmblocklabel = nullptr;  // created on demand
  // The variable that holds the jump buffer of a non-local goto to the
  // label (owned by the label's table), or none.
  tabstractvarsym* jumpbuf = nullptr;
  // A jump to the label is the jump back of a call made a loop: it keeps
  // the parameters held in registers live up to it.
  bool keeps_params = false;
};

class tprogramparasym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == programparasym; }
  tprogramparasym(const std::string& n, int32_t aisoindex);

  // Internal error 2015050101: never written.
  void qmuwrite(Tcompilerqmufile& f) override;

  int32_t isoindex = 0;
  // The parameter was reported as not declared (once, at the heading).
  bool reported = false;
};

// A compiler intrinsic routine (Write, SizeOf, ...).
class tsyssym : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == syssym; }
  tsyssym(const std::string& n, int32_t anumber);
  explicit tsyssym(Tcompilerqmufile& f);
  ~tsyssym() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  // The symbol registered under the number, or none.
  static tsyssym* find_by_number(int32_t n);

  int32_t number = 0;  // tinlinenumber
};

// A conditional-compilation macro or compile-time variable.  Its value is
// kept as raw bytes: no buftext means "no value", which differs from an
// empty value.  Macros are loaded by their own class, not through a
// class-reference variable.
class tmacro : public tstoredsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == macrosym; }
  explicit tmacro(const std::string& aname) : tstoredsym(macrosym, aname) {}
  explicit tmacro(Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  // A new macro of the same name with the same flags and a copy of the value.
  std::unique_ptr<tmacro> getcopy() const;
  uint32_t buflen() const { return buftext ? static_cast<uint32_t>(buftext->size()) : 0; }

  bool defined = false;
  bool is_compiler_var = false;
  bool is_used = false;
  std::optional<std::string> buftext;
};

// The stand-in for anything that failed to resolve; never stored.
class terrorsym : public tsym {
 public:
  static bool classof(const TSymEntry* s) { return s->typ == errorsym; }
  terrorsym() : tsym(errorsym, "") {}
  // Internal error 2015101801.
  void register_sym() override;
};

// The hint warnings of a used symbol (deprecated, experimental, platform,
// library, unimplemented), from the options and message passed in, at pos
// (current_filepos in the first form).
void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg);
void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg, const tfileposinfo& pos);

// ---------------------------------------------------------------------------
// Class-reference variables of the symbol classes.  Each holds the
// constructors and the loader of the class it is bound to.

struct tlabelsymclass {
  tlabelsym* (*create)(const std::string& n);
  tlabelsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tlabelsymclass class_of() {
    return {[](const std::string& n) -> tlabelsym* { return new D(n); },
            [](Tcompilerqmufile& f) -> tlabelsym* { return new D(f); }};
  }
};

struct tunitsymclass {
  tunitsym* (*create)(const std::string& n, tmodule* m);
  tunitsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tunitsymclass class_of() {
    return {[](const std::string& n, tmodule* m) -> tunitsym* { return new D(n, m); },
            [](Tcompilerqmufile& f) -> tunitsym* { return new D(f); }};
  }
};

struct tprogramparasymclass {
  tprogramparasym* (*create)(const std::string& n, int32_t isoindex);
  template <class D>
  static constexpr tprogramparasymclass class_of() {
    return {[](const std::string& n, int32_t i) -> tprogramparasym* { return new D(n, i); }};
  }
};

struct tnamespacesymclass {
  tnamespacesym* (*create)(const std::string& n);
  tnamespacesym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tnamespacesymclass class_of() {
    return {[](const std::string& n) -> tnamespacesym* { return new D(n); },
            [](Tcompilerqmufile& f) -> tnamespacesym* { return new D(f); }};
  }
};

struct tprocsymclass {
  tprocsym* (*create)(const std::string& n);
  tprocsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tprocsymclass class_of() {
    return {[](const std::string& n) -> tprocsym* { return new D(n); },
            [](Tcompilerqmufile& f) -> tprocsym* { return new D(f); }};
  }
};

struct ttypesymclass {
  ttypesym* (*create)(const std::string& n, tdef* def);
  ttypesym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr ttypesymclass class_of() {
    return {[](const std::string& n, tdef* def) -> ttypesym* { return new D(n, def); },
            [](Tcompilerqmufile& f) -> ttypesym* { return new D(f); }};
  }
};

struct tfieldvarsymclass {
  tfieldvarsym* (*create)(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tfieldvarsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tfieldvarsymclass class_of() {
    return {[](const std::string& n, tvarspez vsp, tdef* def, tvaroptions vo) -> tfieldvarsym* {
              return new D(n, vsp, def, vo);
            },
            [](Tcompilerqmufile& f) -> tfieldvarsym* { return new D(f); }};
  }
};

struct tlocalvarsymclass {
  tlocalvarsym* (*create)(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tlocalvarsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tlocalvarsymclass class_of() {
    return {[](const std::string& n, tvarspez vsp, tdef* def, tvaroptions vo) -> tlocalvarsym* {
              return new D(n, vsp, def, vo);
            },
            [](Tcompilerqmufile& f) -> tlocalvarsym* { return new D(f); }};
  }
};

struct tparavarsymclass {
  tparavarsym* (*create)(const std::string& n, uint16_t nr, tvarspez vsp, tdef* def, tvaroptions vopts);
  tparavarsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tparavarsymclass class_of() {
    return {[](const std::string& n, uint16_t nr, tvarspez vsp, tdef* def, tvaroptions vo) -> tparavarsym* {
              return new D(n, nr, vsp, def, vo);
            },
            [](Tcompilerqmufile& f) -> tparavarsym* { return new D(f); }};
  }
};

struct tstaticvarsymclass {
  tstaticvarsym* (*create)(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts);
  tstaticvarsym* (*create_dll)(const std::string& n, tvarspez vsp, tdef* def);
  tstaticvarsym* (*create_c)(const std::string& n, const std::string& mangled, tvarspez vsp, tdef* def);
  tstaticvarsym* (*create_from_fieldvar)(const std::string& n, tfieldvarsym* fieldvar);
  tstaticvarsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tstaticvarsymclass class_of() {
    return {[](const std::string& n, tvarspez vsp, tdef* def, tvaroptions vo) -> tstaticvarsym* {
              return new D(n, vsp, def, vo);
            },
            [](const std::string& n, tvarspez vsp, tdef* def) -> tstaticvarsym* {
              return new D(tstaticvarsym::dll_t{}, n, vsp, def);
            },
            [](const std::string& n, const std::string& m, tvarspez vsp, tdef* def) -> tstaticvarsym* {
              return new D(tstaticvarsym::c_t{}, n, m, vsp, def);
            },
            [](const std::string& n, tfieldvarsym* fv) -> tstaticvarsym* {
              return new D(tstaticvarsym::fieldvar_t{}, n, fv);
            },
            [](Tcompilerqmufile& f) -> tstaticvarsym* { return new D(f); }};
  }
};

struct tabsolutevarsymclass {
  tabsolutevarsym* (*create)(const std::string& n, tdef* def);
  tabsolutevarsym* (*create_ref)(const std::string& n, tdef* def, std::unique_ptr<tpropaccesslist> ref);
  tabsolutevarsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tabsolutevarsymclass class_of() {
    return {[](const std::string& n, tdef* def) -> tabsolutevarsym* { return new D(n, def); },
            [](const std::string& n, tdef* def, std::unique_ptr<tpropaccesslist> r) -> tabsolutevarsym* {
              return new D(n, def, std::move(r));
            },
            [](Tcompilerqmufile& f) -> tabsolutevarsym* { return new D(f); }};
  }
};

struct tpropertysymclass {
  tpropertysym* (*create)(const std::string& n);
  tpropertysym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tpropertysymclass class_of() {
    return {[](const std::string& n) -> tpropertysym* { return new D(n); },
            [](Tcompilerqmufile& f) -> tpropertysym* { return new D(f); }};
  }
};

struct tconstsymclass {
  tconstsym* (*create_ord)(const std::string& n, tconsttyp t, const Tconstexprint& v, tdef* def);
  tconstsym* (*create_ordptr)(const std::string& n, tconsttyp t, uint64_t v, tdef* def);
  tconstsym* (*create_ptr)(const std::string& n, tconsttyp t, std::vector<uint8_t> data, tdef* def);
  tconstsym* (*create_string)(const std::string& n, tconsttyp t, const std::string& chars, tdef* def);
  tconstsym* (*create_wstring)(const std::string& n, tconsttyp t, pcompilerwidestring ws);
  tconstsym* (*create_undefined)(const std::string& n, tdef* def);
  tconstsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tconstsymclass class_of() {
    return {[](const std::string& n, tconsttyp t, const Tconstexprint& v, tdef* def) -> tconstsym* {
              return new D(tconstsym::ord_t{}, n, t, v, def);
            },
            [](const std::string& n, tconsttyp t, uint64_t v, tdef* def) -> tconstsym* {
              return new D(tconstsym::ordptr_t{}, n, t, v, def);
            },
            [](const std::string& n, tconsttyp t, std::vector<uint8_t> data, tdef* def) -> tconstsym* {
              return new D(tconstsym::ptr_t{}, n, t, std::move(data), def);
            },
            [](const std::string& n, tconsttyp t, const std::string& chars, tdef* def) -> tconstsym* {
              return new D(tconstsym::string_t{}, n, t, chars, def);
            },
            [](const std::string& n, tconsttyp t, pcompilerwidestring ws) -> tconstsym* {
              return new D(tconstsym::wstring_t{}, n, t, std::move(ws));
            },
            [](const std::string& n, tdef* def) -> tconstsym* { return new D(tconstsym::undefined_t{}, n, def); },
            [](Tcompilerqmufile& f) -> tconstsym* { return new D(f); }};
  }
};

struct tenumsymclass {
  tenumsym* (*create)(const std::string& n, tenumdef* def, int32_t v);
  tenumsym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tenumsymclass class_of() {
    return {[](const std::string& n, tenumdef* def, int32_t v) -> tenumsym* { return new D(n, def, v); },
            [](Tcompilerqmufile& f) -> tenumsym* { return new D(f); }};
  }
};

struct tsyssymclass {
  tsyssym* (*create)(const std::string& n, int32_t number);
  tsyssym* (*qmuload)(Tcompilerqmufile& f);
  template <class D>
  static constexpr tsyssymclass class_of() {
    return {[](const std::string& n, int32_t nr) -> tsyssym* { return new D(n, nr); },
            [](Tcompilerqmufile& f) -> tsyssym* { return new D(f); }};
  }
};

extern tlabelsymclass clabelsym;
extern tunitsymclass cunitsym;
extern tprogramparasymclass cprogramparasym;
extern tnamespacesymclass cnamespacesym;
extern tprocsymclass cprocsym;
extern ttypesymclass ctypesym;
extern tfieldvarsymclass cfieldvarsym;
extern tlocalvarsymclass clocalvarsym;
extern tparavarsymclass cparavarsym;
extern tstaticvarsymclass cstaticvarsym;
extern tabsolutevarsymclass cabsolutevarsym;
extern tpropertysymclass cpropertysym;
extern tconstsymclass cconstsym;
extern tenumsymclass cenumsym;
extern tsyssymclass csyssym;

// Binds the symbol class variables to the base classes (their state
// before a back end binds its own), and registers the intrinsic list's
// init and done.
void symsym_initialization();
// The list of intrinsic symbols of a run (a row of the start-up table).
void init_syssym_list();
void done_syssym_list();

}  // namespace zrk
