/*
 * Holds the state of the modules of a compilation: file names, assembler symbols, used and
 * dependent units, imports and whole-program information. The constructor derives the output paths
 * and makes the assembler data; reset empties a module for another compilation, and end_of_parsing
 * drops what parsing alone needed. Loaded units stand in loaded_units, where load_index is a
 * unit's position and creation_number its identity in file positions; the unit and reference maps
 * are built on that order. current_module and current_asmdata are shared globals that belong
 * together, so set_current_module, reset and free_asm_data keep them in step.
 */
#include "modules/fmodule.h"

#include <algorithm>

#include "core/cstreams.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "asmlist/aasmcnst.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

tmodule* current_module = nullptr;
tmodule* main_module = nullptr;
std::unique_ptr<TLinkedList> loaded_units;
std::unique_ptr<TLinkedList> unloaded_units;
std::unique_ptr<TLinkedList> usedunits;
std::unique_ptr<TCmdStrList> smartlinkofiles;
// Does nothing until replaced, so set_current_module can call it without a test.
tswitchscannerproc do_switchscanner = [](tmodule*) {};

namespace {

bool module_status(const tfileposinfo& pos, TCompilerStatusInfo& info) {
  // The module index of a file position is a creation number. On a false return info has not been
  // touched.
  tmodule* module = get_module(pos.moduleindex);
  if (module == nullptr || module->input_files == nullptr) return false;
  info.module_name = module->upper_name;
  info.module_unit_file = module->unit_file;
  info.module_state = modulestatestr(module->load_state);
  info.source_name = module->input_files->get_file_name(pos.fileindex);
  info.source_dir = module->input_files->get_file_path(pos.fileindex);
  info.sources_available = module->sources_found;
  return true;
}

// The assembler symbols of the module being compiled.
void add_public_to_current(std::string_view name, tasmsymbind bind, tasmsymtype typ) {
  // With no current module the symbol is dropped without a message.
  if (current_module) current_module->add_public_asmsym(name, bind, typ);
}
void add_extern_to_current(std::string_view name, tasmsymbind bind, tasmsymtype typ) {
  if (current_module) current_module->add_extern_asmsym(name, bind, typ);
}

// Adding a symbol again with the same binding and type changes nothing; a different binding or
// type is an internal error. conflict is the number of that error, which tells the public list
// from the external one.
void add_asmsym(TJXHashObjectList& list, std::string_view name, tasmsymbind bind, tasmsymtype typ,
                int64_t conflict) {
  if (auto* sym = static_cast<TAsmSymbol*>(list.find(name))) {
    if (sym->binding != bind || sym->symtype != typ) internalerror(conflict);
    return;
  }
  // The constructor is given the list, so no pointer is kept here.
  new TAsmSymbol(&list, name, bind, typ);
}

}  // namespace

void fmodule_initialization() {
  do_modulestatus = module_status;
  do_add_public_asmsym = add_public_to_current;
  do_add_extern_asmsym = add_extern_to_current;
}

void tmodule::add_public_asmsym(std::string_view name, tasmsymbind bind, tasmsymtype typ) {
  add_asmsym(public_asm_symbols, name, bind, typ, 2016070101);
}

void tmodule::add_extern_asmsym(std::string_view name, tasmsymbind bind, tasmsymtype typ) {
  add_asmsym(extern_asm_symbols, name, bind, typ, 2016070102);
}

const char* modulestatestr(TModuleLoadState state) {
  // Indexed by the numeric value of the state, so the order must follow the enumeration. Values
  // past the last entry give Unknown.
  static const char* const names[] = {"Unknown", "Registered", "Load", "Compile",
                                      "Second_Load", "Second_Compile", "Compiled"};
  auto i = static_cast<size_t>(state);
  return i < std::size(names) ? names[i] : "Unknown";
}

void tlinkcontainer::add(const std::string& file, uint32_t mask) {
  concat(new tlinkcontaineritem(file, mask));
}

// Takes the first entry out of the container. An empty name with mask 0 tells that nothing was
// left.
std::string tlinkcontainer::get(uint32_t& mask) {
  auto* item = static_cast<tlinkcontaineritem*>(getfirst());
  if (item == nullptr) {
    mask = 0;
    return std::string();
  }
  std::string name = std::move(item->file_name);
  mask = item->use_mask;
  delete item;
  return name;
}

// Entries passed over on the way are deleted too. With masks 1, 2 and 4, asking for 2 discards the
// first, returns the second and leaves the third; when nothing matches, the container ends up
// empty.
std::string tlinkcontainer::getusemask(uint32_t mask) {
  while (auto* item = static_cast<tlinkcontaineritem*>(getfirst())) {
    bool wanted = (item->use_mask & mask) != 0;
    std::string name = std::move(item->file_name);
    delete item;
    if (wanted) return name;
  }
  return std::string();
}

bool tlinkcontainer::find(const std::string& file) const {
  for (const tlinkcontaineritem* item : items<tlinkcontaineritem>(*this))
    if (item->file_name == file) return true;
  return false;
}

tmodulebase::tmodulebase(const std::string& name)
    : input_files(std::make_unique<tinputfilemanager>()), upper_name(upper(name)), written_name(name) {
  // Counted up before it is taken, as get_module treats 0 as no module.
  creation_number = ++global_unit_count;
}

tmodulebase::~tmodulebase() = default;

// Derives every file name of the module from the source name. Intermediate files go to the unit
// output folder, else the executable folder, else stay beside the source; without allowoutput the
// output folders are ignored.
void tmodulebase::setfilename(const std::string& fn, bool allowoutput) {
  assigned_file = fn;
  output_allowed = allowoutput;
  std::string p = fixpath(extractfilepath(fn), false);
  std::string n = fixfilename(changefileext(extractfilename(fn), ""));
  // Kept before the output folders change p, because the executable path below falls back to it.
  source_dir = p;
  if (allowoutput) {
    if (!outputunitdir.empty())
      p = outputunitdir;
    else if (!outputexedir.empty())
      p = outputexedir;
    else if (main_module && main_module != this && p.starts_with(builtin_rtl_dir))
      // The library's units are compiled from source in every run; their
      // products go with the program's, never into the source tree.
      p = main_module->output_dir;
  }
  output_dir = p;
  // The assembler and the linker take a name that starts with '-' (a source
  // named -x.pas) for an option: such a name in the current folder is
  // written ./-x.s.
  const auto in = [](const std::string& dir, const std::string& name) {
    return dir.empty() && name.starts_with('-') ? "./" + name : dir + name;
  };
  const tsysteminfo& t = target_info;
  assembler_file = in(p, n + t.ext_asm);
  object_file = in(p, n + t.ext_obj);
  unit_file = in(p, n + t.ext_unit);
  import_library_file = in(p, t.prefix_importlib + n + t.ext_importlib);
  static_library_file = in(p, t.prefix_staticlib + n + t.ext_staticlib);
  export_object_file = in(p, "exp" + n + t.ext_obj);
  // The final products choose their folder afresh: the executable folder, else the source folder.
  // At compile level 1 an output file folder overrides both.
  p = allowoutput && !outputexedir.empty() ? outputexedir : source_dir;
  if (allowoutput && compile_level == 1 && !outputfiledir.empty()) p = outputfiledir;
  if (allowoutput && compile_level == 1 && !outputfilename.empty()) {
    // A name given by the user is used as it stands, with no extension added, for both products.
    // From app.bin the stem app remains, so the map file becomes app.map.
    executable_file = in(p, outputfilename);
    shared_library_file = in(p, outputfilename);
    n = changefileext(outputfilename, "");
  } else {
    executable_file = in(p, n + t.ext_exe);
    // A prefix that is set replaces the target's, even when it is empty; the suffix has no
    // default.
    shared_library_file = in(p, (outputprefix ? *outputprefix : t.prefix_sharedlib) + n +
                                    (outputsuffix ? *outputsuffix : std::string()) + t.ext_sharedlib);
  }
  map_file = in(p, n + ".map");
  debug_file = in(p, n + ".dbg");
}

// Anything but a unit is named Program until setmodulename gives it its own name.
tmodule::tmodule(tmodule* loadedby, const std::string& name, const std::string& filename, bool is_unit)
    : tmodulebase(is_unit ? name : std::string("Program")),
      module_is_unit(is_unit),
      loaded_by(loadedby),
      ref_data(std::make_unique<tdynamicarray>(1024)) {
  // Without a file name the module name serves as the source name, and the output paths are
  // derived from it.
  main_source_file = filename.empty() ? name : filename;
  setfilename(main_source_file, true);
  new_asm_data();
}

tmodule::~tmodule() { free_asm_data(); }

void tmodule::new_asm_data() {
  // The old data is released first, so when no factory is set the module is left without assembler
  // data.
  free_asm_data();
  if (casmdata) asm_data = casmdata(&upper_name);
}

void tmodule::free_asm_data() {
  // The global is cleared before the object it points to is destroyed; otherwise it would be left
  // dangling.
  if (asm_data && current_asmdata == asm_data.get()) current_asmdata = nullptr;
  asm_data.reset();
}

tused_unit::tused_unit(tmodule* u, bool intface, bool inuses, tunitsym* usym)
    : named_in_uses(inuses), in_interface_part(intface), unit_module(u), unit_symbol(usym) {
  // The checksums are copied only from a compiled unit. For others the fields keep their initial
  // values.
  if (u->load_state != TModuleLoadState::Compiled) return;
  checksum_seen = u->full_checksum;
  interface_checksum_seen = u->interface_checksum;
  indirect_checksum_seen = u->indirect_checksum;
}

tused_unit::~tused_unit() {
  // The symbol may belong to someone else, so it is deleted only when this record was made its
  // owner.
  if (owns_symbol) delete unit_symbol;
}

void tused_unit::check_hints() {
  struct thintrow {
    thintoption option;
    int32_t nr;
  };
  static const thintrow rows[] = {{hint_experimental, sym_w_unitexperimental},
                                  {hint_platform, sym_w_unitnotportable},
                                  {hint_library, sym_w_unitbelongslibrary},
                                  {hint_unimplemented, sym_w_unitnotimplemented}};
  // Without a unit symbol there is no place in a uses clause to point at, so the current position
  // is used.
  const tfileposinfo pos = unit_symbol ? unit_symbol->fileinfo : current_filepos;
  const thintoptions& hints = unit_module->hint_options;
  const std::string& name = unit_module->written_name;
  // Deprecation stands apart from the table because it may carry a text. The hints are
  // independent, so one unit can give several messages.
  if (hints.contains(hint_deprecated)) {
    if (hints.contains(hint_has_text) && !unit_module->deprecation_text.empty())
      messagepos2(pos, sym_w_unitdeprecated2, name, unit_module->deprecation_text);
    else
      messagepos1(pos, sym_w_unitdeprecated, name);
  }
  for (const thintrow& r : rows)
    if (hints.contains(r.option)) messagepos1(pos, r.nr, name);
}

tused_unit* tmodule::addusedunit(tmodule* hp, bool inuses, tunitsym* usym) {
  // Whether the use counts as interface or implementation depends on what this module is parsing
  // at the moment of the call.
  auto* u = new tused_unit(hp, parsing_interface, inuses, usym);
  used_unit_list.concat(u);
  return u;
}

// Records the reverse of addusedunit: the caller depends on this module. A program as caller is
// not recorded.
void tmodule::adddependency(tmodule* caller) {
  if (!caller->module_is_unit) return;
  message2(unit_u_addingdependencydepends, caller->upper_name, upper_name);
  dependent_unit_list.concat(new tdependent_unit(caller));
}

void tmodule::flagdependent(tmodule* caller) {
  // The dependents marked are those of current_module, which must therefore be set.
  for (tdependent_unit* d : items<tdependent_unit>(current_module->dependent_unit_list)) {
    tmodule* m = d->dependent;
    // Two kinds of dependents are left alone: the caller while it is not yet compiled, and a unit
    // already in its second compilation.
    if (m == caller && m->load_state != TModuleLoadState::Compiled) {
      message1(unit_u_noreloadcaller, m->upper_name);
    } else if (m->load_state == TModuleLoadState::Second_Compile) {
      message1(unit_u_noreloadalreadysecond, m->upper_name);
    } else {
      m->reload_pending = true;
      message1(unit_u_flagreload, m->upper_name);
    }
  }
}

// Gives a hint for each unit named in a uses clause to which no reference was counted. Units
// without an interface table are skipped.
void tmodule::allunitsused() {
  for (tused_unit* u : items<tused_unit>(used_unit_list)) {
    tmodule* m = u->unit_module;
    if (!m->interface_table) continue;
    const auto idx = static_cast<size_t>(m->load_index);
    // The map must be up to date with the loaded units; an entry for another module would give the
    // wrong reference count.
    if (idx >= unit_map.size() || unit_map[idx].u != m) internalerror(200501157);
    if (unit_map[idx].refs != 0 || !u->named_in_uses) continue;
    // A unit with initialisation or finalisation code has an effect just by being used, so it gets
    // no hint.
    if ((m->module_flags & ((1u << modflag_init) | (1u << modflag_final))) != 0) continue;
    messagepos2(u->unit_symbol ? u->unit_symbol->fileinfo : current_filepos, sym_h_unitnotused,
                m->written_name, written_name);
  }
}

// Empties the module for another compilation. The file names, creation_number, load_index and
// load_state are left as they are, so the module keeps its place among the loaded units.
void tmodule::reset() {
  pending_specializations.clear();
  new_asm_data();
  // new_asm_data has just cleared the global if it pointed to the old data, so the current module
  // has to be bound to the new object.
  if (current_module == this) current_asmdata = asm_data.get();
  module_scanner.reset();
  interface_table.reset();
  implementation_table.reset();
  local_macros.reset();
  exported_macros.reset();
  registered_defs.clear();
  registered_syms.clear();
  reusable_pointer_defs.clear();
  reusable_array_defs.clear();
  reusable_routine_address_defs.clear();
  foreign_symbol_refs.clear();
  // Cleared together with the list above; a symbol left in the set would not be recorded again by
  // addimportedsym.
  foreign_symbols_seen.clear();
  public_asm_symbols.clear();
  extern_asm_symbols.clear();
  ref_data = std::make_unique<tdynamicarray>(1024);
  wpoinfo = std::make_unique<tunitwpoinfobase>();
  unit_map.clear();
  // The reference map and its counter go together, because derefidx_unit numbers from the counter.
  ref_map.clear();
  ref_map_count = 0;
  ref_data_interface_size = 0;
  input_files = std::make_unique<tinputfilemanager>();
  import_libraries.clear();
  dllscannerinputlist.clear();
  used_unit_list.clear();
  dependent_unit_list.clear();
  resource_files.clear();
  link_ordered_symbols.clear();
  // Resetting a module that still waits for units is an internal error.
  if (awaited_units.count() != 0) internalerror(2016070501);
  for (tlinkcontainer* l : {&unit_objects, &unit_static_libs, &unit_shared_libs, &other_objects,
                            &other_shared_libs, &other_static_libs, &other_frameworks})
    l->clear();
  main_alias.clear();
  owner_package = nullptr;
  compile_needed = false;
  reload_pending = false;
  interface_done = false;
  // Parsing starts in the interface part, where global switches and mode changes are still
  // allowed.
  parsing_interface = true;
  global_switches_allowed = true;
  mode_change_allowed = true;
  deprecation_text.clear();
  namespace_name.clear();
  for (TSearchPathList* l : {&unit_path, &object_path, &include_path, &library_path, &framework_path})
    l->clear();
  hint_options.clear();
  full_checksum = interface_checksum = indirect_checksum = 0;
  unit_file_flags = 0;
  extra_header_version = 0;
  module_flags = 0;
  main_block_pos = tfileposinfo{};
  recompile_cause = rr_none;
}

void tmodule::setmodulename(const std::string& s) {
  // The upper-case name is what resolve_unit compares, the written one is for messages. File names
  // are not derived again.
  upper_name = upper(s);
  written_name = s;
}

// Frees what the parser needed and keeps the symbol tables, unit lists and maps. If this module's
// assembler data was the current one, current_asmdata is null afterwards.
void tmodule::end_of_parsing() {
  free_asm_data();
  module_scanner.reset();
  // The symbol table stacks are globals, not members, so they are set to null after deletion.
  delete symtablestack;
  symtablestack = nullptr;
  delete macrosymtablestack;
  macrosymtablestack = nullptr;
  local_macros.reset();
  awaited_units.clear();
  reusable_pointer_defs.clear();
  reusable_array_defs.clear();
  reusable_routine_address_defs.clear();
  for (TSearchPathList* l : {&unit_path, &object_path, &include_path, &library_path, &framework_path})
    l->clear();
}

void tunitwpoinfobase::addcreatedobjtype(tdef* def) { created_object_types.add(def); }

void tunitwpoinfobase::addcreatedobjtypeforclassref(tdef* def) { created_classref_object_types.add(def); }

void tunitwpoinfobase::addmaybecreatedbyclassref(tdef* def) { maybe_created_by_classref.add(def); }

// Marks one method table entry of a class as called. The record is keyed by the table's assembler
// name and made at the first call, with room for as many entries as the class has then; def must
// be an object definition.
void tunitwpoinfobase::addcalledvmtentry(tdef* def, int32_t index) {
  auto* od = cast<tobjectdef>(def);
  const std::string name = od->vmt_mangledname();
  tcalledvmtentries* e = findcalledvmtentries(name);
  if (!e) {
    auto made = std::make_unique<tcalledvmtentries>(def, static_cast<int32_t>(od->vmt_entries.size()));
    // The plain pointer is taken before the owner moves into the vector. It stays valid, since the
    // record itself does not move.
    e = made.get();
    addcalledvmtentries(name, std::move(made));
  }
  e->bits.include(index);
}

tcalledvmtentries* tunitwpoinfobase::findcalledvmtentries(const std::string& vmtname) const {
  // Names and records are parallel vectors: the same position in both belongs to one class.
  for (size_t i = 0; i < called_vmt_names.size(); ++i)
    if (called_vmt_names[i] == vmtname) return called_vmt_entries[i].get();
  return nullptr;
}

// Does not look for an existing record of that name; findcalledvmtentries would return the older
// one.
void tunitwpoinfobase::addcalledvmtentries(const std::string& vmtname, std::unique_ptr<tcalledvmtentries> e) {
  called_vmt_names.push_back(vmtname);
  called_vmt_entries.push_back(std::move(e));
}

// Takes back the marks on the definitions that the three lists hold. It finds them through those
// lists, so it has to run before clear.
void tunitwpoinfobase::resetdefs() {
  for (int32_t i = 0; i < created_object_types.count(); ++i)
    cast<tobjectdef>(static_cast<tdef*>(created_object_types.get(i)))->created_here = false;
  for (int32_t i = 0; i < created_classref_object_types.count(); ++i)
    cast<tobjectdef>(static_cast<tdef*>(created_classref_object_types.get(i)))->classref_created_here = false;
  for (int32_t i = 0; i < maybe_created_by_classref.count(); ++i)
    cast<tobjectdef>(static_cast<tdef*>(maybe_created_by_classref.get(i)))->maybe_created_here = false;
}

void tunitwpoinfobase::clear() {
  created_object_types.clear();
  created_classref_object_types.clear();
  maybe_created_by_classref.clear();
  called_vmt_entries.clear();
  called_vmt_names.clear();
}

// While this is null, no call is devirtualised and no table entry renamed, and every symbol counts
// as live, so nothing is left out for lack of information.
twpoqueries* wpoqueries = nullptr;

bool wpo_can_be_devirtualized(tdef* objdef, tdef* procdef, std::string& name) {
  return wpoqueries && wpoqueries->can_be_devirtualized(objdef, procdef, name);
}

bool wpo_optimized_name_for_vmt(tdef* objdef, tdef* procdef, std::string& name) {
  return wpoqueries && wpoqueries->optimized_name_for_vmt(objdef, procdef, name);
}

bool wpo_symbol_live(const std::string& name) { return !wpoqueries || wpoqueries->symbol_live(name); }

void tmodule::addexternalimport(const std::string& libname, const std::string& symname,
                                const std::string& symmangledname, int32_t ordnr, bool isvar, bool importbyordinal) {
  auto lib = std::find_if(import_libraries.begin(), import_libraries.end(),
                          [&](const timportlibrary& l) { return l.name == libname; });
  // insert may move the elements, so lib is taken anew from its result.
  if (lib == import_libraries.end()) lib = import_libraries.insert(import_libraries.end(), timportlibrary{libname, {}});
  // A symbol already imported from this library is left as first recorded, even if the ordinal or
  // kind differs now.
  for (const timportsymbol& sym : lib->symbols)
    if (sym.name == symname) return;
  // The same routine already taken from another library: which one the
  // program gets is up to the loader.
  if (import_libraries.size() > 1) {
    // The library itself cannot match here, as the loop above would have returned. A conflict
    // gives one warning and the import is still added.
    for (const timportlibrary& other : import_libraries) {
      const auto same = [&](const timportsymbol& sym) {
        return sym.name == symname && sym.mangledname == symmangledname;
      };
      if (std::any_of(other.symbols.begin(), other.symbols.end(), same)) {
        cgmessage3(sym_w_possiblelibraryconflict, symname, libname, other.name);
        break;
      }
    }
  }
  lib->symbols.push_back({symname, symmangledname, ordnr, isvar, importbyordinal});
}

// Brings both maps up to the number of loaded units. With 3 entries and 5 units, the first three
// are checked against the list and entries 3 and 4 are filled in. Units may only be appended,
// since existing entries have to keep their positions.
void tmodule::updatemaps() {
  const auto oldsize = unit_map.size();
  const auto newsize = static_cast<size_t>(loaded_units ? loaded_units->count() : 0);
  if (newsize < oldsize) return;
  unit_map.resize(newsize);
  ref_map.resize(newsize);
  size_t i = 0;
  for (TLinkedListItem* p = loaded_units ? loaded_units->first() : nullptr; p; p = p->next, ++i) {
    auto* m = static_cast<tmodule*>(p);
    if (m->load_index < 0 || static_cast<size_t>(m->load_index) >= newsize) internalerror(200501151);
    if (i < oldsize) {
      if (m->load_index != static_cast<int32_t>(i) || unit_map[i].u != m) internalerror(200501156);
    } else {
      unit_map[i].u = m;
      // -1 marks a unit that has no reference number yet; derefidx_unit assigns one on first use.
      unit_map[i].derefidx = -1;
    }
  }
}

// Gives a unit a reference number at the first request and the same one later: asking for 7, then
// 2, then 7 again yields 0, 1 and 0. id is a position in unit_map, the result one in ref_map.
int32_t tmodule::derefidx_unit(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= unit_map.size()) internalerror(2005011511);
  tunitmapentry& e = unit_map[static_cast<size_t>(id)];
  if (e.derefidx == -1) {
    if (static_cast<size_t>(ref_map_count) >= ref_map.size()) internalerror(2026122923);
    e.derefidx = ref_map_count++;
    ref_map[static_cast<size_t>(e.derefidx)].u = e.u;
  }
  if (static_cast<size_t>(e.derefidx) >= ref_map.size()) internalerror(2005011514);
  return e.derefidx;
}

tmodule* tmodule::resolve_unit(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= ref_map.size()) internalerror(200306231);
  trefmapentry& e = ref_map[static_cast<size_t>(id)];
  // An entry is resolved by name once and then answers from the pointer.
  if (e.u) return e.u;
  if (e.modulename.empty()) internalerror(200501159);
  for (TLinkedListItem* p = loaded_units ? loaded_units->first() : nullptr; p; p = p->next) {
    auto* m = static_cast<tmodule*>(p);
    // Programs are passed over, so a unit reference cannot end up at one.
    if (m->module_is_unit && m->upper_name == e.modulename) {
      e.u = m;
      return m;
    }
  }
  // A name read from a compiled unit that names no loaded unit: the file
  // is damaged.
  qmu_damaged();
}

void tmodule::addimportedsym(tsym* sym) {
  TObject* o = sym;
  // The set keeps a symbol from being recorded twice, while the list keeps the order in which
  // symbols were first met.
  if (foreign_symbols_seen.insert(o).second) foreign_symbol_refs.add(o);
}

int32_t generation_counter = 0;

tqmumodule::tqmumodule(tmodule* loadedby, const std::string& name, const std::string& in_source, bool is_unit)
    : tmodule(loadedby, name, in_source, is_unit), in_source_name(in_source) {}

tqmumodule::~tqmumodule() = default;

void tqmumodule::reset() {
  // Counts the resets of all such modules together, not of this one alone.
  ++generation_counter;
  compiled_file.reset();
  compiled_stream.reset();
  import_sym_refs.clear();
  tmodule::reset();
}

void tqmumodule::end_of_parsing() {
  // From here on a new tused_unit copies this module's checksums, and modulestatestr gives its
  // state as Compiled.
  load_state = TModuleLoadState::Compiled;
  compiled_file.reset();
  compiled_stream.reset();
  tmodule::end_of_parsing();
}

void addloadedunit(tmodule* module) {
  // The count before appending is the position the module is about to take, 0 for the first.
  // updatemaps fails if the two ever differ.
  module->load_index = static_cast<int32_t>(loaded_units->count());
  loaded_units->concat(module);
}

tmodule* get_module(uint32_t creation_number) {
  if (creation_number == 0) return nullptr;
  // Before the list exists the current module is the answer, whatever the number, and that may be
  // null.
  if (!loaded_units) return current_module;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->creation_number == creation_number) return m;
  return nullptr;
}

// Matches by position in the load order, not by creation number; null when no loaded unit has that
// index.
tmodule* find_module_from_symtable(const TSymtable* st) {
  if (!loaded_units) return nullptr;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->load_index == st->module_id) return m;
  return nullptr;
}

// Both globals are set before the scanner hook runs, so the hook already sees the new module. Null
// is allowed and leaves no current module and no assembler data.
void set_current_module(tmodule* module) {
  current_module = module;
  current_asmdata = module ? module->asm_data.get() : nullptr;
  do_switchscanner(module);
  // With a scanner present the position is left alone here. Without one, messages are pointed at
  // the module itself and the file name of the previous one is dropped.
  if (module == nullptr || module->module_scanner) return;
  current_filepos.moduleindex = static_cast<uint16_t>(module->creation_number);
  parser_current_file.clear();
}

}  // namespace zrk
