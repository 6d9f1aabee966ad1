#include "modules/qmuload.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cstreams.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/parser.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fpcp.h"
#include "modules/fpkg.h"
#include "modules/qmuwrite.h"
#include "parser/pbase.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// The source extensions, in the order they are tried.
std::vector<std::string> source_extensions() {
  std::vector<std::string> exts = {".qm", ".pas"};
  if (current_settings.modeswitches.contains(m_macpas) || target_info.flags.contains(tf_p_ext_support))
    exts.push_back(".p");
  return exts;
}

// Messages about a unit that are not shown are held back with it.
tmsgqueueevent held_back(tqmumodule& m) {
  return [&m](const std::string& text, uint32_t, int32_t) { m.queuecomment(text); };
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
  // Each file tried is reported only when tried files are shown: it is no
  // reason why the unit could not be used, so it is not held back either.
  static void report_try(const std::string& name) {
    if (checkverbosity(level_tried)) message1(unit_t_unitsearch, name);
  }

  bool try_file(const std::string& dir, const std::string& ext, const std::string& ns, std::string& found) {
    const std::string p = fixpath(dir, false);
    const std::string name = (ns.empty() ? std::string() : ns + ".") + filename_ + ext;
    report_try(p + name);
    return fileexistsnoncase(p, name, true, found);
  }

  bool try_qmu_dirs(const std::string& ns) {
    if (try_qmu_in_dir(".", ns)) return true;
    if (!m_.output_dir.empty() && try_qmu_in_dir(m_.output_dir, ns)) return true;
    return main_module && !main_module->source_dir.empty() && try_qmu_in_dir(main_module->source_dir, ns);
  }

  // A compiled unit in the directory that opens and passes its checks.  A
  // file that is refused leaves the module's names as they were, so that
  // the directories after it (the output directory among them) are still
  // the ones looked in.
  bool try_qmu_in_dir(const std::string& dir, const std::string& ns) {
    std::string found;
    if (!try_file(dir, target_info.ext_unit, ns, found)) return false;
    const std::string assigned = m_.assigned_file;
    const bool allowed = m_.output_allowed;
    const std::string written = m_.written_name;
    const std::string uppername = m_.upper_name;
    m_.setfilename(found, false);
    rename_for_namespace(ns);
    if (m_.openqmufile()) return true;
    m_.setfilename(assigned, allowed);
    m_.written_name = written;
    m_.upper_name = uppername;
    return false;
  }

  void rename_for_namespace(const std::string& ns) {
    if (ns.empty()) return;
    m_.written_name = ns + "." + m_.written_name;
    m_.upper_name = upper(m_.written_name);
  }

  bool try_source_in_dir(const std::string& dir, const std::string& ns) {
    m_.compiled_file.reset();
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
      report_try(name);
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
};

// The unit symbol's position in the used-unit entry of the module that
// asked for u, if it has one.
const tfileposinfo* uses_position(tmodule* u) {
  if (!u->loaded_by) return nullptr;
  for (tused_unit* pu : items<tused_unit>(u->loaded_by->used_unit_list))
    if (pu->unit_module == u && pu->unit_symbol) return &pu->unit_symbol->fileinfo;
  return nullptr;
}

[[noreturn]] void unit_not_usable(tqmumodule& u, const EQmuDamaged* damage) {
  u.printcomments();
  if (damage) {
    // At the unit's name in the uses clause, as for a unit not found.
    if (const tfileposinfo* pos = uses_position(&u)) current_filepos = *pos;
    qmu_damage_fatal(*damage);
  }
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
  internalerror(2026122951);
}

// The text of a damage message, for the held-back lines.
std::string message_text(const EQmuDamaged& e) {
  std::string t = messagestr(e.msgnr);
  if (const size_t u = t.find('_'); u != std::string::npos && u <= 5) t.erase(0, u + 1);
  for (size_t i = 0; i < e.args.size(); ++i) {
    const std::string marker = std::string(1, '$').append(tostr(i + 1));
    if (const size_t at = t.find(marker); at != std::string::npos) t.replace(at, marker.size(), e.args[i]);
  }
  return t;
}

// While a unit's compiled-unit file is read, damage found in it is thrown
// as EQmuDamaged, so that the unit can be compiled from source instead.
class damage_recoverable : public tsaved<bool> {
 public:
  explicit damage_recoverable(bool on) : tsaved<bool>(symtablestate.qmu_damage_recoverable, on) {}
};

// ---------------------------------------------------------------------------
// Opening a compiled unit

// The header's checks: magic, version, processor and target.
bool check_header(tqmumodule& m, Tcompilerqmufile& f) {
  if (!f.checkqmuid()) {
    message(unit_u_qmuinvalidheadernoqmu, held_back(m));
    return false;
  }
  if (const int32_t v = f.getversion(); v != CurrentQMUversion) {
    message1(unit_u_qmuinvalidversion, tostr(v), held_back(m));
    return false;
  }
  if ((f.header.cpu & 0xFF) != static_cast<uint16_t>(target_info.cpu)) {
    message(unit_u_qmucompiledanother, held_back(m));
    return false;
  }
  if ((f.header.target & 0xFF) != static_cast<uint16_t>(target_info.system)) {
    message(unit_u_qmucompiledanothertarget, held_back(m));
    return false;
  }
  // A size that is not the rest of the file: cut short or grown.
  if (int64_t{f.header.size} + int64_t{f.getheadersize()} != f.getfilesize()) {
    message(unit_u_qmuinvalidheadernoqmu, held_back(m));
    m.damaged_file_refused = true;
    return false;
  }
  // Any byte changed since the file was written, the header's included.
  if (!f.data_checksum_ok()) {
    message(unit_u_qmudamaged, held_back(m));
    m.damaged_file_refused = true;
    return false;
  }
  return true;
}

// The first entry: the extra header with its version and the module flags.
bool check_extra_header(tqmumodule& m, Tcompilerqmufile& f) {
  if (f.readentry() != ibextraheader || f.error) {
    message(unit_u_qmuinvalidheadernoqmu, held_back(m));
    return false;
  }
  const int32_t version = f.getlongint();
  const uint32_t flags = get_module_flags(f);
  if (f.error || version != qmu_extra_header_version || !f.atentryend()) {
    message(unit_u_qmuinvalidheadernoqmu, held_back(m));
    return false;
  }
  if (flags & (1u << modflag_llvm)) {
    message(unit_u_skippingunitqmucompiler, held_back(m));
    return false;
  }
  m.extra_header_version = version;
  m.module_flags = flags;
  return true;
}

bool openqmu(tqmumodule& m, int32_t filetime) {
  Tcompilerqmufile& f = *m.compiled_file;
  if (!check_header(m, f) || !check_extra_header(m, f)) {
    m.compiled_file.reset();
    return false;
  }
  // A unit with code is used only together with its object file (a unit
  // in a package links with the package's library instead).
  if ((f.header.flags & uflag_static_object) && !(f.header.flags & uflag_in_package) &&
      !fileexists(m.object_file, false)) {
    message1(unit_u_qmuobjectnotfound, m.object_file, held_back(m));
    m.compiled_file.reset();
    return false;
  }
  m.unit_file_flags = f.header.flags;
  m.full_checksum = f.header.checksum;
  m.interface_checksum = f.header.interface_checksum;
  m.indirect_checksum = f.header.indirect_checksum;
  m.other_byte_order = f.swapbytes;
  message1(unit_u_qmutime, filetime == -1 ? std::string("unknown") : filetimestring(filetime));
  message1(unit_u_qmuflags, tostr(f.header.flags));
  message1(unit_u_qmucrc, hexstr(f.header.checksum, 8));
  message1(unit_u_qmucrc, hexstr(f.header.interface_checksum, 8) + " (intfc)");
  message1(unit_u_qmucrc, hexstr(f.header.indirect_checksum, 8) + " (indc)");
  comment(level_unitinfo, "Number of definitions: " + tostr(f.header.deflistsize));
  comment(level_unitinfo, "Number of symbols: " + tostr(f.header.symlistsize));
  m.compile_needed = false;
  return true;
}

// ---------------------------------------------------------------------------
// Reading a compiled unit

// A unit or file name read from the file: damage when it is empty.
std::string get_name(Tcompilerqmufile& f) {
  std::string s = f.getstring();
  if (s.empty() || f.error) qmu_damaged();
  return s;
}

// A unit name read from the file: identifiers joined by full stops; any
// other text is damage.
std::string get_unit_name(Tcompilerqmufile& f) {
  std::string s = get_name(f);
  for (const char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') qmu_damaged();
  return s;
}

class tqmureader {
 public:
  explicit tqmureader(tqmumodule& u) : u_(u), f_(*u.compiled_file) {}

  // The entries up to the end of the interface header; stops early when
  // the unit turns out to need compiling.
  void load_interface() {
    for (;;) {
      const uint8_t nr = next_entry();
      if (nr == ibendinterface) return;
      read_interface_entry(nr);
      if (f_.error) qmu_damaged();
      if (u_.compile_needed) return;
    }
  }

  void load_usedunits();

 private:
  void check_main_routines();
  uint8_t next_entry() {
    const uint8_t nr = f_.readentry();
    if (f_.error || nr == ibend) qmu_damaged();
    return nr;
  }

  void read_interface_entry(uint8_t nr) {
    switch (nr) {
      case ibmodulename: module_name(); break;
      case ibsourcefiles: source_files(); break;
      case ibloadunit:
        used_units();
        u_.parsing_interface = false;
        break;
      case iblinkunitofiles: link_container(u_.unit_objects); break;
      case iblinkunitstaticlibs: link_container(u_.unit_static_libs); break;
      case iblinkunitsharedlibs: link_container(u_.unit_shared_libs); break;
      case iblinkotherofiles: link_container(u_.other_objects); break;
      case iblinkotherstaticlibs: link_container(u_.other_static_libs); break;
      case iblinkothersharedlibs: link_container(u_.other_shared_libs); break;
      case iblinkotherframeworks: link_container(u_.other_frameworks); break;
      case ibImportSymbols: import_symbols(); break;
      case ibfeatures: f_.getsmallset(features); break;
      case ibderefdata: deref_data(); break;
      case ibderefmap: deref_map(); break;
      case ibresources:
        while (!f_.atentryend() && !f_.error) u_.resource_files.insert(get_name(f_));
        break;
      case ibwpofile: wpo_feedback(); break;
      case ibmoduleoptions:
        f_.getsmallset(u_.hint_options);
        if (u_.hint_options.contains(hint_has_text)) u_.deprecation_text = f_.getstring();
        break;
      case iborderedsymbols:
        while (!f_.atentryend() && !f_.error) u_.link_ordered_symbols.concat(get_name(f_));
        break;
      case ibmainname: main_name(); break;
      case ibmodulenamespace: u_.namespace_name = f_.getstring(); break;
      case ibextraheader:
        u_.extra_header_version = f_.getlongint();
        u_.module_flags = get_module_flags(f_);
        break;
      default: qmu_invalid_entry(nr);
    }
  }

  void module_name() {
    const std::string name = get_unit_name(f_);
    if (current_settings.global_switches.contains(gs_check_unit_name) && upper(name) != u_.upper_name)
      qmu_rejected(unit_f_unitsearchedfound, {u_.written_name, name});
    u_.upper_name = upper(name);
    u_.written_name = name;
  }

  // The unit's source files with their times when it was compiled: each is
  // looked for, and one that changed since makes the unit be compiled.
  void source_files() {
    u_.sources_found = (u_.module_flags & (1u << modflag_release)) == 0;
    bool is_main = true;
    std::string main_dir;
    while (!f_.atentryend()) {
      std::string name = fixfilename(get_name(f_));
      const int32_t recorded = f_.getlongint();
      if (f_.error) qmu_damaged();
      std::string suffix;
      std::string found;
      if (!u_.sources_found) {
        register_input(name);
        suffix = " not available";
      } else if (u_.unit_file_flags & uflag_in_package) {
        u_.sources_found = false;
        suffix = " library";
      } else if (name.starts_with("Macro ")) {
      } else if (!find_source(name, is_main, main_dir, found)) {
        u_.sources_found = false;
        suffix = " not found";
        register_input(name);
      } else {
        if (is_main) main_dir = extractfilepath(found);
        const int32_t now = getnamedfiletime(found);
        suffix = " time " + filetimestring(now);
        // Changed since: another time than recorded, or written after the
        // compiled unit (an edit within the second the time records).
        if ((recorded != -1 && recorded != now) || filemodifiedafter(found, u_.unit_file)) {
          u_.compile_needed = true;
          u_.recompile_cause = rr_sourcenewer;
          message2(unit_u_fileneweroneusedcreating, found, u_.unit_file, held_back(u_));
          suffix += " *";
        }
        register_input(found);
      }
      if (is_main) u_.main_source_file = found.empty() ? name : found;
      message1(unit_u_qmusource, name + suffix, held_back(u_));
      is_main = false;
    }
    if (do_build && u_.sources_found) {
      u_.compile_needed = true;
      u_.recompile_cause = rr_build;
    }
  }

  bool find_source(const std::string& name, bool is_main, const std::string& main_dir, std::string& found) {
    if (fileexists(u_.source_dir + name, true)) {
      found = u_.source_dir + name;
      return true;
    }
    if (!is_main && !main_dir.empty() && fileexists(main_dir + name, true)) {
      found = main_dir + name;
      return true;
    }
    if (fileexists(name, true)) {
      found = name;
      return true;
    }
    return (is_main ? unitsearchpath : includesearchpath)->findfile(extractfilename(name), true, found);
  }

  // The module's numbered input files, in the order the file lists them:
  // positions read from the file refer to them by number.
  void register_input(const std::string& name) {
    std::unique_ptr<tinputfile> file = do_openinputfile(name);
    u_.input_files->register_file(file.release());
  }

  void used_units() {
    while (!f_.atentryend()) {
      const std::string name = get_unit_name(f_);
      const uint32_t full = f_.getdword();
      const uint32_t intf = f_.getdword();
      const uint32_t indirect = f_.getdword();
      if (f_.error) qmu_damaged();
      tqmumodule* hp = registerunit(&u_, name, "");
      if (hp == &u_) qmu_damaged();
      tused_unit* pu = u_.addusedunit(hp, false, nullptr);
      pu->checksum_seen = full;
      pu->interface_checksum_seen = intf;
      pu->indirect_checksum_seen = indirect;
    }
  }

  void link_container(tlinkcontainer& c) {
    while (!f_.atentryend()) {
      const std::string name = get_name(f_);
      const uint32_t mask = f_.getdword();
      if (f_.error) qmu_damaged();
      c.add(name, mask);
    }
  }

  void import_symbols() {
    while (!f_.atentryend()) {
      timportlibrary lib{get_name(f_), {}};
      // A symbol takes at least two names and five bytes.
      const int32_t count = f_.getcount32(7);
      for (int32_t i = 0; i < count && !f_.error; ++i) {
        timportsymbol sym;
        sym.name = get_name(f_);
        sym.mangledname = f_.getstring();
        const int32_t ordinal = f_.getlongint();
        sym.isvar = f_.getbyte() != 0;
        sym.importbyordinal = ordinal > 0;
        sym.ordnr = ordinal < 0 ? -ordinal : ordinal;
        lib.symbols.push_back(std::move(sym));
      }
      if (f_.error) qmu_damaged();
      u_.import_libraries.push_back(std::move(lib));
    }
  }

  void deref_data() {
    uint8_t piece[1024];
    while (!f_.atentryend()) {
      const int32_t n = f_.getdatabuf(piece, sizeof(piece));
      if (n <= 0) qmu_damaged();
      u_.ref_data->write(piece, static_cast<uint32_t>(n));
    }
  }

  void deref_map() {
    const int32_t count = f_.getcount32(1);
    if (f_.error) qmu_damaged();
    u_.ref_map.assign(static_cast<size_t>(count), trefmapentry{});
    u_.ref_map_count = count;
    for (int32_t i = 0; i < count; ++i) u_.ref_map[static_cast<size_t>(i)].modulename = upper(get_unit_name(f_));
  }

  void wpo_feedback() {
    const std::string name = f_.getstring();
    const int32_t time = f_.getlongint();
    if (f_.error) qmu_damaged();
    if (extractfilename(name) != extractfilename(wpofeedbackinput) ||
        getnamedfiletime(wpofeedbackinput) != time)
      message3(unit_e_unitcompiledusing, u_.unit_file, name, filetimestring(time));
  }

  void main_name() {
    u_.main_alias = get_name(f_);
    if (mainaliasname != "main") message1(scan_w_overridingnamemain, mainaliasname);
    mainaliasname = u_.main_alias;
  }

 public:
  // The entries of the implementation header.
  void load_implementation() {
    for (;;) {
      const uint8_t nr = next_entry();
      switch (nr) {
        case ibendimplementation: return;
        case ibloadunit: used_units(); break;
        case ibasmsymbols: asm_symbols(); break;
        case ibunitimportsyms: unit_import_syms(); break;
        default: qmu_invalid_entry(nr);
      }
      if (f_.error) qmu_damaged();
    }
  }

 private:
  void asm_symbols() {
    const uint8_t kind = f_.getbyte();
    if (kind > 1) qmu_damaged();
    TJXHashObjectList& list = kind == 0 ? u_.public_asm_symbols : u_.extern_asm_symbols;
    // A symbol takes at least its name and two bytes.
    const int32_t count = f_.getcount32(3);
    for (int32_t i = 0; i < count && !f_.error; ++i) {
      const std::string name = get_name(f_);
      const uint8_t bind = f_.getenumbyte(AB_EXTERNAL_INDIRECT + 1);
      const uint8_t typ = f_.getenumbyte(AT_DATA_NOINDIRECT + 1);
      if (f_.error || list.find(name)) qmu_damaged();
      new TAsmSymbol(&list, name, static_cast<tasmsymbind>(bind), static_cast<tasmsymtype>(typ));
    }
  }

  void unit_import_syms() {
    const int32_t count = f_.getcount32(4);
    for (int32_t i = 0; i < count && !f_.error; ++i) {
      auto d = std::make_unique<tderef>();
      f_.getderef(*d);
      u_.import_sym_refs.push_back(std::move(d));
    }
  }

  // Loads the used units of one part; false when this unit must be
  // compiled (a checksum changed) or was compiled meanwhile.
  bool load_part(bool in_interface) {
    for (tused_unit* pu : items<tused_unit>(u_.used_unit_list)) {
      if (pu->in_interface_part != in_interface) continue;
      auto* used = static_cast<tqmumodule*>(pu->unit_module);
      {
        // The used unit's own file has its own way back.
        damage_recoverable off(false);
        used->loadqmu();
      }
      if (u_.load_state == TModuleLoadState::Compiled) return false;
      used->adddependency(&u_);
      const bool changed = used->interface_checksum != pu->interface_checksum_seen ||
                           used->indirect_checksum != pu->indirect_checksum_seen ||
                           (in_interface && (u_.module_flags & (1u << modflag_release)) == 0 &&
                            used->full_checksum != pu->checksum_seen);
      if (changed) {
        message2(unit_u_recompilingchecksum, u_.written_name,
                 in_interface ? used->unit_file : used->unit_file + " {impl}", held_back(u_));
        u_.recompile_cause = rr_crcchanged;
        u_.compile_needed = true;
        return false;
      }
    }
    return true;
  }

  // The whole-program record, read only while whole-program information is
  // gathered (the rest of the entry is skipped otherwise).
  void wpo_record() {
    if (next_entry() != ibwpoinfo) qmu_damaged();
    tunitwpoinfobase& w = *u_.wpoinfo;
    w.clear();
    if (init_settings.wpo_generate_switches == twpoptimizerswitches{}) return;
    for (TJXObjectList* list : {&w.created_object_types, &w.created_classref_object_types,
                                &w.maybe_created_by_classref}) {
      const int32_t count = f_.getcount32(1);
      if (f_.error) qmu_damaged();
      for (int32_t i = 0; i < count; ++i) {
        tderef d;
        f_.getderef(d);
        if (f_.error) qmu_damaged();
        list->add(d.resolve_def());
      }
    }
    const int32_t records = f_.getcount32(1);
    if (f_.error) qmu_damaged();
    for (int32_t i = 0; i < records; ++i) {
      tderef d;
      f_.getderef(d);
      const int32_t n = f_.getcount32(1);
      if (f_.error) qmu_damaged();
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      if (n > 0) f_.getdata(bytes.data(), n);
      if (f_.error) qmu_damaged();
      auto* od = d.resolve_def<tobjectdef>(objectdef);
      auto e = std::make_unique<tcalledvmtentries>(od, 0);
      e->bits = tbitset::create_bytesize(n);
      if (e->bits.datasize() != n) internalerror(2009060301);
      for (int32_t bit = 0; bit < n * 8; ++bit)
        if (bytes[static_cast<size_t>(bit / 8)] & (1u << (bit % 8))) e->bits.include(bit);
      w.addcalledvmtentries(od->vmt_mangledname(), std::move(e));
    }
  }

  tqmumodule& u_;
  Tcompilerqmufile& f_;
};

void tqmureader::load_usedunits() {
  if (current_module != &u_) internalerror(200212284);
  u_.parsing_interface = true;
  if (!load_part(true)) return;
  if (current_module != &u_) internalerror(200208187);
  auto* st = new tglobalsymtable(u_.upper_name, u_.load_index);
  u_.interface_table.reset(st);
  st->qmuload(f_);
  if (next_entry() != ibmacrodefined) qmu_damaged();
  const bool macros = f_.getbyte() != 0;
  if (f_.error) qmu_damaged();
  if (macros) {
    u_.exported_macros = std::make_unique<tmacrosymtable>(true);
    u_.exported_macros->qmuload(f_);
  }
  u_.interface_done = true;
  u_.parsing_interface = false;
  load_implementation();
  if (!load_part(false)) return;
  if (u_.module_flags & (1u << modflag_local_table)) {
    auto* impl = new tstaticsymtable(u_.upper_name, u_.load_index);
    u_.implementation_table.reset(impl);
    impl->qmuload(f_);
  }
  cast<tstoredsymtable>(u_.interface_table.get())->derefimpl(false);
  if (u_.implementation_table) cast<tstoredsymtable>(u_.implementation_table.get())->derefimpl(false);
  // Every definition of the unit is resolved: the checks of bounds and
  // sizes against other definitions.
  cast<tstoredsymtable>(u_.interface_table.get())->check_loaded();
  if (u_.implementation_table) cast<tstoredsymtable>(u_.implementation_table.get())->check_loaded();
  for (const auto& d : u_.import_sym_refs)
    if (auto* sym = d->resolve_sym()) u_.addimportedsym(sym);
  wpo_record();
  check_main_routines();
}

// The initialisation and finalisation routines the module flags promise
// are among the unit's routines, under the names the program's table of
// them uses.
void tqmureader::check_main_routines() {
  const std::pair<tmoduleflag, const char*> routines[] = {{modflag_init, "INIT$"}, {modflag_final, "FINALIZE$"}};
  for (const auto& [flag, prefix] : routines) {
    if (!(u_.module_flags & (1u << flag))) continue;
    if (!u_.implementation_table) qmu_damaged();
    const std::string name = make_mangledname(prefix, u_.interface_table.get(), "");
    bool found = false;
    for (tsym* sym : items<tsym>(u_.implementation_table->symbols)) {
      auto* ps = dyn_cast<tprocsym>(sym);
      if (!ps) continue;
      for (tprocdef* pd : items<tprocdef>(ps->procdeflist))
        if (pd->has_alias_name(name)) found = true;
    }
    if (!found) qmu_damaged();
  }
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

bool tqmumodule::openqmufile() {
  message1(unit_u_qmuloading, unit_file, held_back(*this));
  const int32_t filetime = getnamedfiletime(unit_file);
  if (filetime == -1) return false;
  message1(unit_u_qmuname, unit_file);
  compiled_file = std::make_unique<Tcompilerqmufile>(unit_file);
  if (!compiled_file->openfile()) {
    compiled_file.reset();
    message(unit_u_qmufiletooshort, held_back(*this));
    // A file that exists but is shorter than its header was cut short.
    if (fileexists(unit_file, false)) damaged_file_refused = true;
    return false;
  }
  return openqmu(*this, filetime);
}

bool tqmumodule::openqmustream(std::unique_ptr<TCStream> stream) {
  message1(unit_u_qmuname, unit_file);
  compiled_stream = std::move(stream);
  compiled_file = std::make_unique<Tcompilerqmufile>(unit_file);
  if (!compiled_file->openstream(compiled_stream.get())) {
    compiled_file.reset();
    compiled_stream.reset();
    message(unit_u_qmufiletooshort, held_back(*this));
    return false;
  }
  if (openqmu(*this, -1)) return true;
  compiled_stream.reset();
  return false;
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
    bool do_load = true;
    // Packages are read only on targets that have them.
    if (packagelist && packagelist->count() > 0 && target_info.flags.contains(tf_supports_packages) &&
        load_from_package()) {
      do_load = false;
      u_.reload_pending = false;
      u_.load_state = TModuleLoadState::Compiled;
      u_.compiled_file.reset();
      u_.compiled_stream.reset();
      usedunits->concat(new tused_unit(&u_, true, false, nullptr));
    }
    if (u_.reload_pending) {
      message(unit_u_forcedreloading);
      u_.reload_pending = false;
    }
    if (u_.interface_table && !u_.needrecompile()) {
      // A unit whose tables refer to the objects of its used units
      // directly; re-resolving references applies to tables read from a
      // compiled-unit file while their used units are reloaded.
      message1(u_.interface_done && u_.load_state != TModuleLoadState::Compiled
                   ? unit_u_reresolvingunit
                   : unit_u_skippingreresolvingunit,
               u_.upper_name);
    } else if (do_load) {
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

  // The unit's compiled-unit file, read; damage found in it makes the
  // unit be compiled from source.
  void read_file() {
    const std::string upper_name = u_.upper_name;
    const std::string written_name = u_.written_name;
    try {
      damage_recoverable on(true);
      tqmureader reader(u_);
      reader.load_interface();
      if (u_.compile_needed) return;
      u_.setdefgeneration();
      reader.load_usedunits();
    } catch (const EQmuDamaged& e) {
      // The unit as it was looked for, its sources looked for afresh.
      damage_ = e;
      u_.upper_name = upper_name;
      u_.written_name = written_name;
      u_.queuecomment(u_.unit_file + ": " + message_text(e));
      u_.compile_needed = true;
      u_.recompile_cause = rr_damaged;
      u_.sources_found = false;
      if (current_module != &u_) set_current_module(&u_);
    }
  }

  // The unit's copy in the first listed package that contains it.  A copy
  // that can't be used, or is damaged, leaves the unit to be found and
  // compiled as any other.
  bool load_from_package() {
    for (int32_t i = 0; i < packagelist->count(); ++i) {
      tpackage* p = packagelist->at<tpackageentry>(i)->entrypackage;
      if (!p) internalerror(2013053103);
      auto* cu = static_cast<tcontainedunit*>(p->containedunits.find(u_.upper_name));
      if (!cu) continue;
      if (!cu->unitmodule) cu->unitmodule = &u_;
      auto* pcp = dynamic_cast<tpcppackage*>(p);
      std::unique_ptr<TCRangeStream> stream = pcp ? pcp->getmodulestream(&u_) : nullptr;
      if (!stream) internalerror(2015103002);
      if (!u_.openqmustream(std::move(stream))) return false;
      u_.owner_package = p;
      message2(unit_u_loadingunitpackage, u_.upper_name, p->writtenname);
      read_file();
      if (u_.compile_needed) {
        // Damaged: whatever was read of it goes, and the unit is looked
        // for as if the package did not have it.
        damage_.reset();
        u_.reset();
        return false;
      }
      message1(unit_u_finishedloadingunit, u_.upper_name);
      return true;
    }
    return false;
  }

  void compile_from_source() {
    if (!u_.sources_found) u_.search_unit_files(true);
    // Without sources, a damaged file is reported as such rather than as a
    // unit that was not found.
    if (!damage_ && u_.damaged_file_refused && u_.recompile_cause == rr_noqmu)
      damage_ = EQmuDamaged{unit_f_errorreadingqmufile, {}};
    if (!u_.sources_found) unit_not_usable(u_, damage_ ? &*damage_ : nullptr);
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
      u_.damaged_file_refused = false;
      u_.search_unit_files(false);
      if (!u_.compile_needed) read_file();
      if (!u_.compile_needed) message1(unit_u_finishedloadingunit, u_.upper_name);
      u_.compiled_file.reset();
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
  std::optional<EQmuDamaged> damage_;
};

}  // namespace

void tqmumodule::loadqmu() {
  check_stack();
  tmodule* callermodule = current_module;
  message3(unit_u_loadunit, callermodule->upper_name,
           callermodule->parsing_interface ? "interface" : "implementation", upper_name);
  loaded_by = callermodule;
  if (!reload_pending && interface_table) return;
  damage_recoverable off(false);
  tunitload(*this, callermodule).run();
}

}  // namespace zrk
