#include "modules/qmuload.h"

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/parser.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symsym.h"

namespace zrk {

namespace {

// The source extensions, in the order they are tried.
std::vector<std::string> source_extensions() {
  std::vector<std::string> exts = {".qm", ".pas"};
  if (current_settings.modeswitches.contains(m_macpas) || target_info.flags.contains(tf_p_ext_support))
    exts.push_back(".p");
  return exts;
}

// One search for one module's files; the module keeps what it finds.
class tunitsearch {
 public:
  tunitsearch(tqmumodule& m, bool onlysource, bool shortname)
      : m_(m),
        onlysource_(onlysource),
        filename_(fixfilename(shortname ? m.written_name.substr(0, 8) : m.written_name)) {}

  bool run() {
    if (!onlysource_ && try_qmu_dirs("")) return true;
    if (!m_.in_source_name.empty() && try_in_file()) return true;
    if (try_source_and_search_paths("")) return true;
    for (const std::string& ns : strings(*namespacelist)) {
      if ((!onlysource_ && try_qmu_dirs(ns)) || try_source_and_search_paths(ns)) {
        m_.found_namespace = ns;
        return true;
      }
    }
    return false;
  }

 private:
  bool try_file(const std::string& dir, const std::string& ext, const std::string& ns, std::string& found) {
    const std::string p = fixpath(dir, false);
    const std::string name = (ns.empty() ? std::string() : ns + ".") + filename_ + ext;
    message1(unit_t_unitsearch, p + name, queue_);
    return fileexistsnoncase(p, name, true, found);
  }

  // Compiled-unit files are read with the unit loading work; until then
  // every unit is compiled from its source.
  bool try_qmu_dirs(const std::string& /*ns*/) { return false; }
  bool try_qmu_in_dir(const std::string& /*dir*/, const std::string& /*ns*/) { return false; }

  void rename_for_namespace(const std::string& ns) {
    if (ns.empty()) return;
    m_.written_name = ns + "." + m_.written_name;
    m_.upper_name = upper(m_.written_name);
  }

  bool try_source_in_dir(const std::string& dir, const std::string& ns) {
    m_.compile_needed = true;
    m_.recompile_cause = rr_noqmu;
    m_.main_source_file.clear();
    for (const std::string& ext : source_extensions()) {
      std::string found;
      if (!try_file(dir, ext, ns, found)) continue;
      m_.sources_found = true;
      m_.main_source_file = found;
      m_.setfilename(found, true);
      rename_for_namespace(ns);
      return true;
    }
    m_.sources_found = false;
    return false;
  }

  bool try_dir(const std::string& dir, const std::string& ns) {
    return (!onlysource_ && try_qmu_in_dir(dir, ns)) || try_source_in_dir(dir, ns);
  }

  bool try_dir_list(const TSearchPathList& list, const std::string& ns) {
    for (const std::string& dir : strings(list))
      if (try_dir(dir, ns)) return true;
    return false;
  }

  bool try_source_and_search_paths(const std::string& ns) {
    if (try_source_in_dir(".", ns)) return true;
    if (main_module && !main_module->source_dir.empty() && try_source_in_dir(main_module->source_dir, ns))
      return true;
    if (m_.loaded_by && try_dir_list(m_.loaded_by->unit_path, ns)) return true;
    return try_dir_list(*unitsearchpath, ns);
  }

  // The file named with "in", with each source extension, as given.
  bool try_in_file() {
    for (const std::string& ext : source_extensions()) {
      const std::string name = changefileext(m_.in_source_name, ext);
      message1(unit_t_unitsearch, name, queue_);
      std::string found;
      if (!fileexistsnoncase("", name, true, found)) continue;
      m_.sources_found = true;
      m_.compile_needed = true;
      m_.recompile_cause = rr_noqmu;
      m_.main_source_file = found;
      m_.setfilename(found, false);
      return true;
    }
    return false;
  }

  tqmumodule& m_;
  bool onlysource_;
  std::string filename_;
  // Messages not shown are held back with the module.
  tmsgqueueevent queue_ = [this](const std::string& text, uint32_t, int32_t) { m_.queuecomment(text); };
};

// The unit symbol's position in the used-unit entry of the module that
// asked for u, if it has one.
const tfileposinfo* uses_position(tmodule* u) {
  if (!u->loaded_by) return nullptr;
  for (tused_unit* pu : items<tused_unit>(u->loaded_by->used_unit_list))
    if (pu->unit_module == u && pu->unit_symbol) return &pu->unit_symbol->fileinfo;
  return nullptr;
}

[[noreturn]] void unit_not_usable(tqmumodule& u) {
  u.printcomments();
  if (u.recompile_cause == rr_noqmu) {
    const std::string by = u.loaded_by ? u.loaded_by->written_name : std::string();
    if (const tfileposinfo* pos = uses_position(&u))
      messagepos2(*pos, unit_f_cantfindunitused, u.written_name, by);
    else
      message2(unit_f_cantfindunitused, u.written_name, by);
  } else {
    message1(unit_f_cantcompileunitnosources, u.written_name);
  }
  // A fatal message does not return.
  internalerror(2026122701);
}

}  // namespace

tqmumodule* registerunit(tmodule* callermodule, const std::string& s, const std::string& fn) {
  std::string ups = upper(s);
  if (ups.size() > 127) ups.resize(127);
  for (tmodule* hp : items<tmodule>(*loaded_units)) {
    if (hp->upper_name != ups || !hp->module_is_unit) continue;
    if (callermodule->parsing_interface && hp->parsing_interface) {
      for (tmodule* p = callermodule; p && p->parsing_interface; p = p->loaded_by)
        if (p == hp) message2(unit_f_circularunitreference, callermodule->written_name, hp->written_name);
    }
    return static_cast<tqmumodule*>(hp);
  }
  message1(unit_u_registeringnewunit, ups);
  auto* hp = new tqmumodule(callermodule, s, fn, true);
  hp->loaded_by = callermodule;
  addloadedunit(hp);
  return hp;
}

bool tqmumodule::search_unit(bool onlysource, bool shortname) {
  return tunitsearch(*this, onlysource, shortname).run();
}

bool tqmumodule::search_unit_files(bool onlysource) {
  if (search_unit(onlysource, false)) return true;
  return upper_name.size() > 8 && search_unit(onlysource, true);
}

void tqmumodule::queuecomment(const std::string& s) {
  if (!comments) comments = std::make_unique<TCmdStrList>();
  comments->insert(s);
}

void tqmumodule::printcomments() {
  if (!comments) return;
  while (!comments->empty()) do_comment(level_option, comments->getlast());
}

void tqmumodule::setdefgeneration() { generation_stamp = generation_counter++; }

bool tqmumodule::needrecompile() {
  for (const tused_unit* pu : items<tused_unit>(used_unit_list)) {
    const tmodule* u = pu->unit_module;
    if (u->interface_checksum != pu->interface_checksum_seen ||
        u->indirect_checksum != pu->indirect_checksum_seen ||
        (pu->in_interface_part && u->full_checksum != pu->checksum_seen))
      return true;
  }
  return false;
}

void tqmumodule::reload_flagged_units() {
  for (tmodule* m : items<tmodule>(*loaded_units)) {
    auto* hp = static_cast<tqmumodule*>(m);
    if (hp->reload_pending && hp->generation_stamp < generation_stamp) {
      hp->generation_stamp = generation_stamp;
      hp->loadqmu();
    } else {
      hp->reload_pending = false;
    }
  }
}

namespace {

// Steps of loadqmu, on u while it is the current module.
class tunitload {
 public:
  tunitload(tqmumodule& u, tmodule* callermodule) : u_(u), caller_(callermodule) {}

  void run() {
    set_current_module(&u_);
    if (u_.reload_pending) {
      message(unit_u_forcedreloading);
      u_.reload_pending = false;
    }
    if (u_.interface_table && !u_.needrecompile()) {
      // Re-resolving the references of loaded tables comes with reading
      // compiled-unit files; a unit compiled from source has none.
      message1(u_.interface_done && u_.load_state != TModuleLoadState::Compiled
                   ? unit_u_reresolvingunit
                   : unit_u_skippingreresolvingunit,
               u_.upper_name);
    } else {
      load();
    }
    set_current_module(caller_);
  }

 private:
  void next_state() {
    if (u_.load_state == TModuleLoadState::Registered) {
      u_.load_state = TModuleLoadState::Load;
      return;
    }
    message1(unit_u_secondloadunit, u_.upper_name);
    message2(unit_u_previousstate, u_.upper_name, modulestatestr(u_.load_state));
    u_.flagdependent(caller_);
    u_.reset();
    if (compiling(u_.load_state)) {
      message1(unit_u_alreadycompilingsetting, u_.upper_name);
      u_.load_state = TModuleLoadState::Second_Compile;
      u_.compile_needed = true;
    } else {
      u_.load_state = TModuleLoadState::Second_Load;
    }
    second_time_ = true;
  }

  static bool compiling(TModuleLoadState s) {
    return s == TModuleLoadState::Compile || s == TModuleLoadState::Second_Compile;
  }

  void compile_from_source() {
    if (!u_.sources_found) u_.search_unit_files(true);
    if (!u_.sources_found) unit_not_usable(u_);
    u_.comments.reset();
    u_.flagdependent(caller_);
    u_.reset();
    if (!compiling(u_.load_state)) u_.load_state = TModuleLoadState::Compile;
    parser::compile(u_.main_source_file);
    u_.setdefgeneration();
  }

  void load() {
    next_state();
    if (!u_.compile_needed) {
      message1(unit_u_loadingunit, u_.upper_name);
      u_.search_unit_files(false);
      // Reading the interface and the used units of a compiled-unit file
      // comes with the unit loading work.
    }
    if (u_.compile_needed) compile_from_source();
    if (!u_.compile_needed) u_.load_state = TModuleLoadState::Compiled;
    if (current_module != &u_) internalerror(200212282);
    if (u_.parsing_interface) internalerror(200212283);
    if (second_time_)
      u_.reload_flagged_units();
    else
      usedunits->concat(new tused_unit(&u_, true, false, nullptr));
  }

  tqmumodule& u_;
  tmodule* caller_;
  bool second_time_ = false;
};

}  // namespace

void tqmumodule::loadqmu() {
  check_stack();
  tmodule* callermodule = current_module;
  message3(unit_u_loadunit, callermodule->upper_name,
           callermodule->parsing_interface ? "interface" : "implementation", upper_name);
  loaded_by = callermodule;
  if (!reload_pending && interface_table) return;
  tunitload(*this, callermodule).run();
}

}  // namespace zrk
