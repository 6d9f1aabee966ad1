#include "modules/fmodule.h"

#include <algorithm>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

tmodule* current_module = nullptr;
tmodule* main_module = nullptr;
std::unique_ptr<TLinkedList> loaded_units;
std::unique_ptr<TLinkedList> unloaded_units;
std::unique_ptr<TLinkedList> usedunits;
std::unique_ptr<TCmdStrList> smartlinkofiles;
tswitchscannerproc do_switchscanner = [](tmodule*) {};

namespace {

bool module_status(const tfileposinfo& pos, TCompilerStatusInfo& info) {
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

}  // namespace

void fmodule_initialization() { do_modulestatus = module_status; }

const char* modulestatestr(TModuleLoadState state) {
  static const char* const names[] = {"Unknown", "Registered", "Load", "Compile",
                                      "Second_Load", "Second_Compile", "Compiled"};
  auto i = static_cast<size_t>(state);
  return i < std::size(names) ? names[i] : "Unknown";
}

void tlinkcontainer::add(const std::string& file, uint32_t mask) {
  concat(new tlinkcontaineritem(file, mask));
}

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
  creation_number = ++global_unit_count;
}

tmodulebase::~tmodulebase() = default;

void tmodulebase::setfilename(const std::string& fn, bool allowoutput) {
  assigned_file = fn;
  output_allowed = allowoutput;
  std::string p = fixpath(extractfilepath(fn), false);
  std::string n = fixfilename(changefileext(extractfilename(fn), ""));
  source_dir = p;
  if (allowoutput) {
    if (!outputunitdir.empty())
      p = outputunitdir;
    else if (!outputexedir.empty())
      p = outputexedir;
  }
  output_dir = p;
  const tsysteminfo& t = target_info;
  assembler_file = p + n + t.ext_asm;
  object_file = p + n + t.ext_obj;
  unit_file = p + n + t.ext_unit;
  import_library_file = p + t.prefix_importlib + n + t.ext_importlib;
  static_library_file = p + t.prefix_staticlib + n + t.ext_staticlib;
  export_object_file = p + "exp" + n + t.ext_obj;
  p = allowoutput && !outputexedir.empty() ? outputexedir : source_dir;
  if (allowoutput && compile_level == 1 && !outputfilename.empty()) {
    executable_file = p + outputfilename;
    shared_library_file = p + outputfilename;
    n = changefileext(outputfilename, "");
  } else {
    executable_file = p + n + t.ext_exe;
    shared_library_file = p + (outputprefix ? *outputprefix : t.prefix_sharedlib) + n +
                          (outputsuffix ? *outputsuffix : std::string()) + t.ext_sharedlib;
  }
  map_file = p + n + ".map";
  debug_file = p + n + ".dbg";
}

tmodule::tmodule(tmodule* loadedby, const std::string& name, const std::string& filename, bool is_unit)
    : tmodulebase(is_unit ? name : std::string("Program")),
      module_is_unit(is_unit),
      loaded_by(loadedby),
      ref_data(std::make_unique<tdynamicarray>(1024)) {
  main_source_file = filename.empty() ? name : filename;
  setfilename(main_source_file, true);
}

tmodule::~tmodule() = default;

void tmodule::setmodulename(const std::string& s) {
  upper_name = upper(s);
  written_name = s;
}

void tmodule::end_of_parsing() {
  module_scanner.reset();
  delete symtablestack;
  symtablestack = nullptr;
  delete macrosymtablestack;
  macrosymtablestack = nullptr;
  local_macros.reset();
}

void tunitwpoinfobase::addcreatedobjtype(tdef* def) { created_object_types.add(def); }

void tunitwpoinfobase::addcreatedobjtypeforclassref(tdef* def) { created_classref_object_types.add(def); }

void tunitwpoinfobase::addmaybecreatedbyclassref(tdef* def) { maybe_created_by_classref.add(def); }

void tunitwpoinfobase::addcalledvmtentry(tdef* def, int32_t index) { called_vmt_entries.push_back({def, index}); }

void tmodule::addexternalimport(const std::string& libname, const std::string& symname,
                                const std::string& symmangledname, int32_t ordnr, bool isvar, bool importbyordinal) {
  auto lib = std::find_if(import_libraries.begin(), import_libraries.end(),
                          [&](const timportlibrary& l) { return l.name == libname; });
  if (lib == import_libraries.end()) lib = import_libraries.insert(import_libraries.end(), timportlibrary{libname, {}});
  for (const timportsymbol& sym : lib->symbols)
    if (sym.name == symname) return;
  lib->symbols.push_back({symname, symmangledname, ordnr, isvar, importbyordinal});
}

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
      unit_map[i].derefidx = -1;
    }
  }
}

int32_t tmodule::derefidx_unit(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= unit_map.size()) internalerror(2005011511);
  tunitmapentry& e = unit_map[static_cast<size_t>(id)];
  if (e.derefidx == -1) {
    if (static_cast<size_t>(ref_map_count) >= ref_map.size()) internalerror(2005011514);
    e.derefidx = ref_map_count++;
    ref_map[static_cast<size_t>(e.derefidx)].u = e.u;
  }
  if (static_cast<size_t>(e.derefidx) >= ref_map.size()) internalerror(2005011514);
  return e.derefidx;
}

tmodule* tmodule::resolve_unit(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= ref_map.size()) internalerror(200306231);
  trefmapentry& e = ref_map[static_cast<size_t>(id)];
  if (e.u) return e.u;
  if (e.modulename.empty()) internalerror(200501159);
  for (TLinkedListItem* p = loaded_units ? loaded_units->first() : nullptr; p; p = p->next) {
    auto* m = static_cast<tmodule*>(p);
    if (m->module_is_unit && m->upper_name == e.modulename) {
      e.u = m;
      return m;
    }
  }
  internalerror(2005011510);
}

void tmodule::addimportedsym(tsym* sym) {
  TObject* o = sym;
  if (foreign_symbols_seen.insert(o).second) foreign_symbol_refs.add(o);
}

void tqmumodule::end_of_parsing() {
  load_state = TModuleLoadState::Compiled;
  tmodule::end_of_parsing();
}

void addloadedunit(tmodule* module) {
  module->load_index = static_cast<int32_t>(loaded_units->count());
  loaded_units->concat(module);
}

tmodule* get_module(uint32_t creation_number) {
  if (creation_number == 0) return nullptr;
  if (!loaded_units) return current_module;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->creation_number == creation_number) return m;
  return nullptr;
}

tmodule* find_module_from_symtable(const TSymtable* st) {
  if (!loaded_units) return nullptr;
  for (tmodule* m : items<tmodule>(*loaded_units))
    if (m->load_index == st->module_id) return m;
  return nullptr;
}

void set_current_module(tmodule* module) {
  current_module = module;
  do_switchscanner(module);
  if (module == nullptr || module->module_scanner) return;
  current_filepos.moduleindex = static_cast<uint16_t>(module->creation_number);
  parser_current_file.clear();
}

}  // namespace zrk
