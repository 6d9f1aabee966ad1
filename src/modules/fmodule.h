// Module records: one record per unit, program, library or package of the
// run, and the registry of loaded modules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cclasses.h"
#include "core/cfileutl.h"
#include "core/finput.h"

namespace zrk {

class TSymtable;
class tmacrosymtable;
class tunitsym;
class tscannerfile;
class tmodule;
class tsym;
class tdef;
class tstoreddef;
class Tcompilerqmufile;
class tderef;
class tpackage;
class TCStream;

// One entry per loaded unit, by load index: the module, the number of uses
// of its symbols, and its index in the reference map (-1 while none).
struct tunitmapentry {
  tmodule* u = nullptr;
  int32_t refs = 0;
  int32_t derefidx = -1;
};

// The units as numbered inside the module's compiled-unit file: the module
// once resolved, and its name as read from the file.
struct trefmapentry {
  tmodule* u = nullptr;
  std::string modulename;
};

enum class TModuleLoadState : uint8_t {
  Unknown = 0,
  Registered,
  Load,
  Compile,
  Second_Load,
  Second_Compile,
  Compiled
};

// Texts of the load states.
const char* modulestatestr(TModuleLoadState state);

// Frees a module's scanner.  The records know the scanner only by name: the
// scanner defines this, and frees the current scanner as no longer current.
struct tscannerfiledelete {
  tscannerfiledelete() = default;
  // Takes over scanners made with std::make_unique.
  tscannerfiledelete(std::default_delete<tscannerfile>) {}
  void operator()(tscannerfile* scanner) const;
};

// Hint directives of a unit header (bits of tmodule::hint_options).
enum thintoption : uint8_t {
  hint_deprecated = 1,
  hint_platform = 2,
  hint_library = 3,
  hint_unimplemented = 4,
  hint_experimental = 5,
  hint_has_text = 6
};
using thintoptions = tset<thintoption, 1>;

// Values of tmodule::recompile_cause.
enum trecompile_reason : uint8_t {
  rr_none = 0,
  rr_noqmu = 1,        // no usable compiled unit, only a source
  rr_sourcenewer = 2,  // a source is newer than the one recorded
  rr_build = 3,        // every unit is rebuilt
  rr_crcchanged = 4,   // the checksum of a used unit changed
  rr_damaged = 5       // the compiled unit could not be read
};

// Bits of tmodule::module_flags.
enum tmoduleflag : uint8_t {
  modflag_init = 0,
  modflag_final = 1,
  modflag_pointer_checks = 2,
  modflag_resourcestrings = 3,
  modflag_release = 4,
  modflag_threadvars = 5,
  modflag_old_debuginfo = 6,
  modflag_local_table = 7,
  modflag_uses_variants = 8,
  modflag_resourcefiles = 9,
  modflag_exports = 10,
  modflag_dwarf = 11,
  modflag_wideinits = 12,
  modflag_class_inits = 13,
  modflag_resstrinits = 14,
  modflag_no_package = 20,    // DENYPACKAGEUNIT
  modflag_weak_package = 21,  // WEAKPACKAGEUNIT
  modflag_llvm = 22
};

// Use-mask bits of the files to link.
constexpr uint32_t lm_always = 1;
constexpr uint32_t lm_static = 2;
constexpr uint32_t lm_smart = 4;
constexpr uint32_t lm_shared = 8;
constexpr uint32_t lm_lto = 16;

// One file to link with the kinds of linking that want it.
class tlinkcontaineritem : public TLinkedListItem {
 public:
  tlinkcontaineritem(std::string file, uint32_t mask) : file_name(std::move(file)), use_mask(mask) {}
  tlinkcontaineritem* getcopy() const override { return new tlinkcontaineritem(*this); }

  std::string file_name;
  uint32_t use_mask;

 protected:
  tlinkcontaineritem(const tlinkcontaineritem&) = default;
};

// Files to link (objects, libraries, frameworks), in the order named.
class tlinkcontainer : public TLinkedList {
 public:
  void add(const std::string& file, uint32_t mask);
  // Removes the first item and returns its name and mask ("" and 0 when empty).
  std::string get(uint32_t& mask);
  // Removes items from the front until one shares a bit with mask and
  // returns its name; "" when the container runs empty.
  std::string getusemask(uint32_t mask);
  bool find(const std::string& file) const;
};

class tmodulebase : public TLinkedListItem {
 public:
  explicit tmodulebase(const std::string& name);
  ~tmodulebase() override;

  // Sets the main source file name and derives the output file names.
  void setfilename(const std::string& fn, bool allowoutput);

  uint32_t creation_number = 0;
  TModuleLoadState load_state = TModuleLoadState::Registered;
  std::unique_ptr<tinputfilemanager> input_files;
  bool output_allowed = false;
  std::string upper_name;
  std::string written_name;
  std::string assigned_file;
  std::string main_source_file;
  std::string object_file, assembler_file, unit_file, import_library_file, static_library_file,
      shared_library_file, export_object_file, map_file, executable_file, debug_file;
  std::string source_dir;
  std::string output_dir;
};

// The virtual-method slots of one class that a module calls: bit i of the
// set stands for slot i (byte i div 8, mask 1 shl (i mod 8)).
class tcalledvmtentries : public TObject {
 public:
  tcalledvmtentries(tdef* d, int32_t slots) : objdef(d), bits(slots) {}
  tdef* objdef;
  tbitset bits;
};

// The whole-program record of a module: the classes it instantiates
// (directly, through class references, possibly through class references)
// and the virtual-method slots it calls; the whole-program optimiser reads
// it.
class tunitwpoinfobase : public TObject {
 public:
  virtual void addcreatedobjtype(tdef* def);
  virtual void addcreatedobjtypeforclassref(tdef* def);
  virtual void addmaybecreatedbyclassref(tdef* def);
  // Sets the bit of the slot in the record of the class (made with as many
  // bits as the class has slots).
  virtual void addcalledvmtentry(tdef* def, int32_t index);
  // Clears the per-module marks of the listed classes, so that the next
  // module records them in its own record.
  void resetdefs();
  // Drops everything (a record read for another purpose).
  void clear();
  // The record of a class by its class-record name, or none.
  tcalledvmtentries* findcalledvmtentries(const std::string& vmtname) const;
  void addcalledvmtentries(const std::string& vmtname, std::unique_ptr<tcalledvmtentries> e);

  // Not owned.
  TJXObjectList created_object_types{false};
  TJXObjectList created_classref_object_types{false};
  TJXObjectList maybe_created_by_classref{false};
  // By class, in the order first called; the names are the class records'.
  std::vector<std::unique_ptr<tcalledvmtentries>> called_vmt_entries;
  std::vector<std::string> called_vmt_names;
};

// The questions code generation asks the whole-program manager of the run.
class twpoqueries {
 public:
  virtual ~twpoqueries() = default;
  // A virtual call of the routine through a value of the type may call
  // the named routine directly.
  virtual bool can_be_devirtualized(tdef* objdef, tdef* procdef, std::string& name) = 0;
  // The class record's slot for the routine holds the named routine.
  virtual bool optimized_name_for_vmt(tdef* objdef, tdef* procdef, std::string& name) = 0;
  // The symbol is, or may be, in the linked program.
  virtual bool symbol_live(const std::string& name) = 0;
};
// The manager while one exists (bound by its creation), else none.
extern twpoqueries* wpoqueries;
// The queries with their answers when there is no manager.
bool wpo_can_be_devirtualized(tdef* objdef, tdef* procdef, std::string& name);
bool wpo_optimized_name_for_vmt(tdef* objdef, tdef* procdef, std::string& name);
bool wpo_symbol_live(const std::string& name);

// A routine or variable imported from a library, and the library.
struct timportsymbol {
  std::string name;
  std::string mangledname;
  int32_t ordnr = 0;
  bool isvar = false;
  bool importbyordinal = false;
};
struct timportlibrary {
  std::string name;
  std::vector<timportsymbol> symbols;
};

// A name for the import-library scanner and the routine it belongs to.
struct tdllscannerentry {
  std::string name;
  tdef* procdef = nullptr;
};

// A unit a module uses, with the checksums it had when the module last saw
// it.
class tused_unit : public TLinkedListItem {
 public:
  // The checksums are copied from a unit that is compiled already, else 0.
  tused_unit(tmodule* u, bool intface, bool inuses, tunitsym* usym);
  // Frees the unit symbol while the entry owns it.
  ~tused_unit() override;
  tused_unit(const tused_unit&) = delete;
  tused_unit& operator=(const tused_unit&) = delete;
  // The warnings of the unit's hint directives, at the unit symbol.
  void check_hints();

  uint32_t checksum_seen = 0;
  uint32_t interface_checksum_seen = 0;
  uint32_t indirect_checksum_seen = 0;
  bool named_in_uses = false;
  bool in_interface_part = false;
  tmodule* unit_module = nullptr;
  tunitsym* unit_symbol = nullptr;  // may be none
  // The unit symbol is the entry's until it is inserted into a table (a
  // uses clause makes it before the unit is loaded).
  bool owns_symbol = false;
};

// A module that uses this one.
class tdependent_unit : public TLinkedListItem {
 public:
  explicit tdependent_unit(tmodule* m) : dependent(m) {}
  tmodule* dependent;
};

class tmodule : public tmodulebase {
 public:
  tmodule(tmodule* loaded_by, const std::string& name, const std::string& filename, bool is_unit);
  ~tmodule() override;

  void setmodulename(const std::string& s);
  // Before a second load or compile: everything but the identity, the
  // names, the file names and the load state starts afresh.
  virtual void reset();
  // Called when the module is completely compiled.
  virtual void end_of_parsing();

  // Appends a used-unit entry (in the part being read now) and returns it.
  tused_unit* addusedunit(tmodule* hp, bool inuses, tunitsym* usym);
  // Records caller as a unit that depends on this one (programs are not
  // recorded).
  void adddependency(tmodule* caller);
  // Flags the dependents of the current module for reloading, except the
  // caller and units in their second compile.
  void flagdependent(tmodule* caller);
  // Hint 05023 for each unit named in uses whose symbols were never used
  // and that has no initialisation or finalisation.
  void allunitsused();

  // Brings both maps up to the number of loaded modules (internal errors
  // 200501151 and 200501156 for an inconsistent registry).
  void updatemaps();
  // The reference-map index of the unit of a load index, given out on
  // first use (internal errors 2005011511, 2026122923 and 2005011514).
  int32_t derefidx_unit(int32_t id);
  // The module of a reference-map index, found by name among the loaded
  // units on first use (internal errors 200306231, 200501159, 2005011510).
  tmodule* resolve_unit(int32_t id);
  // Records a symbol of another unit that this module uses (once).
  void addimportedsym(tsym* sym);
  // Records an assembler symbol the module defines publicly, or refers to
  // externally, once (internal errors 2016070101 and 2016070102 for a
  // second registration with another binding or type).
  void add_public_asmsym(std::string_view name, tasmsymbind bind, tasmsymtype typ);
  void add_extern_asmsym(std::string_view name, tasmsymbind bind, tasmsymtype typ);
  // Registers an imported routine or variable under its library (the
  // library record is made on first use; a name is recorded once).
  void addexternalimport(const std::string& libname, const std::string& symname,
                         const std::string& symmangledname, int32_t ordnr, bool isvar, bool importbyordinal);

  bool reload_pending = false;
  bool compile_needed = false;
  bool sources_found = true;
  bool interface_done = false;
  bool module_is_unit = false;
  bool parsing_interface = true;
  bool global_switches_allowed = true;
  bool mode_change_allowed = true;
  bool interface_only = false;
  tfileposinfo main_block_pos;
  trecompile_reason recompile_cause = rr_none;
  int32_t extra_header_version = 0;
  bool builds_library = false;
  bool builds_package = false;
  // The compiled-unit file has the other byte order: recorded token
  // streams of the unit are replayed with their bytes swapped.
  bool other_byte_order = false;
  uint32_t module_flags = 0;
  int32_t load_index = 0;
  tmodule* loaded_by = nullptr;
  std::string output_stem;
  // Symbols and definitions registered in the module; the index is the id.
  TJXObjectList registered_defs{false};
  TJXObjectList registered_syms{false};
  std::vector<tunitmapentry> unit_map;
  std::vector<trefmapentry> ref_map;
  int32_t ref_map_count = 0;
  // The reference records of tderef (block size 1024) and the size of its
  // interface part.
  std::unique_ptr<tdynamicarray> ref_data;
  int32_t ref_data_interface_size = 0;
  // The checksums and flags of the compiled-unit file.
  uint32_t full_checksum = 0;
  uint32_t interface_checksum = 0;
  uint32_t indirect_checksum = 0;
  uint32_t unit_file_flags = 0;
  // Helper lists by helper key, and generic-dummy lists by name.
  TJXHashObjectList helper_lists{true};
  TJXHashObjectList generic_dummy_syms{true};
  // Specialised records, objects and routines of the module whose bodies
  // are still to be generated from their generics (not owned).
  std::vector<tstoreddef*> pending_specializations;
  // Definitions handed out again instead of creating duplicates (keys
  // owned, definitions not).
  THashSet reusable_pointer_defs{64, true, false};
  THashSet reusable_array_defs{64, true, false};
  THashSet reusable_routine_address_defs{64, true, false};
  // The ansistring definition of the current code page (not owned).
  tdef* cached_ansistring_def = nullptr;
  // Attributes bound in the module, and symbols of other units it uses
  // (neither owned).
  TJXObjectList bound_attributes{false};
  TJXObjectList foreign_symbol_refs{false};
  // The same symbols as a set, so that counting a use stays constant time.
  std::unordered_set<const TObject*> foreign_symbols_seen;
  // What whole-program optimisation needs of the module.
  std::unique_ptr<tunitwpoinfobase> wpoinfo = std::make_unique<tunitwpoinfobase>();
  // Imports by library, and the names the import-library scanner resolves.
  std::vector<timportlibrary> import_libraries;
  std::vector<tdllscannerentry> dllscannerinputlist;
  // Units this module uses, in the order named or loaded, and the units
  // that use it.
  TLinkedList used_unit_list;
  TLinkedList dependent_unit_list;
  // Units this unit waits for before it can be finished, and those waiting
  // for it (neither owned).
  TJXObjectList awaited_units{false};
  TJXObjectList awaiting_units{false};
  // A parsed unit not finished yet (modules/pmodules.h: tunitfinishrecord):
  // its main routines and, while it waits, its saved compilation state.
  std::unique_ptr<TObject> finish_record;
  // Hint directives of the unit header and the text given with deprecated.
  thintoptions hint_options;
  std::string deprecation_text;
  std::unique_ptr<TSymtable> interface_table;
  std::unique_ptr<TSymtable> implementation_table;
  // Macros of the module's own source, and those exported with the unit.
  std::unique_ptr<tmacrosymtable> local_macros;
  std::unique_ptr<tmacrosymtable> exported_macros;
  // Resource files named by the module.
  TCmdStrList resource_files;
  // Files to link: the unit's own products, then those named by directives.
  tlinkcontainer unit_objects, unit_static_libs, unit_shared_libs, other_objects, other_shared_libs,
      other_static_libs, other_frameworks;
  // Symbols whose order the linker must keep.
  TCmdStrList link_ordered_symbols;
  // Assembler symbols the module defines publicly and refers to
  // externally (TAsmSymbol, owned).
  TJXHashObjectList public_asm_symbols{true};
  TJXHashObjectList extern_asm_symbols{true};
  // Name of the main routine set by directive in this module ("" when none).
  std::string main_alias;
  // Namespace declared by directive.
  std::string namespace_name;
  // The package the unit was taken from (none for units loaded from their
  // own files; not owned).
  tpackage* owner_package = nullptr;
  // Search paths added by directives in this module.
  TSearchPathList unit_path, object_path, include_path, library_path, framework_path;
  // The debug-information writer of the module (a TDebugInfo), made by
  // initdebuginfo.
  std::unique_ptr<TObject> debuginfo;
  // The module's type information was written into the current module's
  // debug information.
  bool is_unit_typeinfo_written = false;
  // Scanner of the module's source.
  std::unique_ptr<tscannerfile, tscannerfiledelete> module_scanner;
  // What goes into the module's assembler file (made with casmdata when a
  // class is bound; freed when the module is completely compiled).
  std::unique_ptr<TAsmData> asm_data;

  // A fresh assembler data object (none when no class is bound).
  void new_asm_data();
  void free_asm_data();
};

// A module that is loaded from or written to a compiled-unit file, or
// compiled from its source.  The loading road (finding, loading, compiling)
// lives with the module road (modules/qmuload.cpp).
class tqmumodule : public tmodule {
 public:
  tqmumodule(tmodule* loaded_by, const std::string& name, const std::string& in_source, bool is_unit);
  ~tqmumodule() override;
  void reset() override;
  void end_of_parsing() override;

  // Loads the unit, or compiles it from its source when it must be.
  void loadqmu();
  // Opens the compiled-unit file named by unit_file and checks its header
  // (false, with held-back messages, when it can't be used).
  bool openqmufile();
  // The same on the copy of the unit inside a package file, which the
  // module keeps while it is read.
  bool openqmustream(std::unique_ptr<TCStream> stream);
  // Writes the unit's compiled-unit file (modules/qmuwrite.cpp): to the
  // name given, which the caller renames to unit_file once the object file
  // is in place too; false when the file can't be written.
  bool writeqmu(const std::string& filename);
  // The interface checksums of the unit, without writing a file.
  void getqmucrc();
  // The unit's files: search_unit, then with the name cut to 8 characters.
  bool search_unit_files(bool onlysource);
  bool search_unit(bool onlysource, bool shortname);
  // Gives the module the current generation and advances it.
  void setdefgeneration();
  // Whether a used unit's checksums changed since this module saw them.
  bool needrecompile();
  // Loads again the modules flagged for reloading that are older than
  // this one.
  void reload_flagged_units();
  // Diagnostics held back while the unit is looked for, printed before the
  // fatal message that it cannot be used.
  void queuecomment(const std::string& s);
  void printcomments();

  // The source named with "in" in a uses clause.
  std::string in_source_name;
  std::unique_ptr<TCmdStrList> comments;
  // The namespace the unit was found under.
  std::string found_namespace;
  // A compiled-unit file of the unit was refused during the search because
  // its data checksum showed damage.
  bool damaged_file_refused = false;
  int32_t generation_stamp = 0;
  // The compiled-unit file while it is read or written.
  // The window of a package file compiled_file reads from (declared first:
  // it outlives the file object).
  std::unique_ptr<TCStream> compiled_stream;
  std::unique_ptr<Tcompilerqmufile> compiled_file;
  // References to the symbols of other units the unit uses
  // (foreign_symbol_refs), built before writing and read when loading.
  std::vector<std::unique_ptr<tderef>> import_sym_refs;
};

// Advanced by reset and setdefgeneration.
extern int32_t generation_counter;

extern tmodule* current_module;
extern tmodule* main_module;
// Every module loaded or compiled in the run, in load order (owns them).
extern std::unique_ptr<TLinkedList> loaded_units;
extern std::unique_ptr<TLinkedList> unloaded_units;
extern std::unique_ptr<TLinkedList> usedunits;
extern std::unique_ptr<TCmdStrList> smartlinkofiles;

void addloadedunit(tmodule* module);
tmodule* get_module(uint32_t creation_number);
// The first loaded module whose load index is the table's module id.
tmodule* find_module_from_symtable(const TSymtable* st);
void set_current_module(tmodule* module);

// Hands the scanning over when module (nullptr for none) has just become
// the current module: the file of the scanner that was current is closed
// for the time being, the module's scanner becomes current and its file is
// reopened.  Installed by the scanner; the default does nothing.
using tswitchscannerproc = void (*)(tmodule* module);
extern tswitchscannerproc do_switchscanner;

// Start-up: installs the module lookup of the message front end.
void fmodule_initialization();

}  // namespace zrk
