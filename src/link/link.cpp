/*
 * Collects the files that modules want linked and makes a program or library from them, through
 * outside tools or a built-in linker. initlinker picks the linker object for the target, and
 * addmodulefiles fills its file lists, resolving names with the search functions below.
 * TExternalLinker puts such names into command templates and hands them to doexec, which records
 * the command in ASMRES instead once linking is off. TInternalLinker turns the lists into script
 * lines and runs them over one exeoutput in the passes load, order, mempos and datapos. Its later
 * stages start only while errorcount is zero.
 */
#include "link/link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/cfileutl.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "link/comprsrc.h"
#include "link/cscript.h"
#include "link/gendef.h"
#include "link/ldscript.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "objfiles/ogbase.h"
#include "objfiles/ogmap.h"
#include "objfiles/owbase.h"
#include "scanner/scandir.h"
#include "symbols/symdef.h"

namespace zrk {

std::unique_ptr<TLinker> linker;
// Until another part of the program installs a function, these hooks answer with a null list and
// an empty string, so they can be called without first testing whether they are set.
texportednamesproc do_getexportednames = []() -> TCmdStrList* { return nullptr; };
tjnionloadproc do_getjnionload = []() -> std::string { return {}; };
std::array<TLinkerClass, tlink_count> linkerclasses{};

bool linking_on() { return !current_settings.global_switches.contains(gs_link_nolink); }

// Called when a tool is missing or fails. From then on doexec records its commands in ASMRES
// instead of running them, and clean_smartlink_files records deletions instead of making them.
void switch_off_linking() {
  // The settings of later modules start from init_settings.
  current_settings.global_switches.include(gs_link_nolink);
  init_settings.global_switches.include(gs_link_nolink);
}

std::string strip_debug_option() {
  // -g on the command line, or the main module's own setting.
  const bool debug = init_settings.module_switches.contains(ms_debuginfo) ||
                     current_settings.module_switches.contains(ms_debuginfo) ||
                     current_settings.global_switches.contains(gs_use_lineinfo);
  // Any one of the three settings keeps the debug information. Only when all are off does the
  // command get -S, with which GNU ld drops debugging symbols but keeps the other symbols.
  return debug ? "" : "-S";
}

namespace {

bool link_on_target() { return current_settings.global_switches.contains(gs_link_on_target); }

// The file searches look for what this run has just produced, so they
// never trust a directory listing made earlier.
constexpr bool search_uncached = false;

// ---------------------------------------------------------------------------
// The use mask of a module's own files.

bool has(const tmodule& hp, uint32_t flag) { return (hp.unit_file_flags & flag) != 0; }

// Adds the static form of the unit's own files to the mask. A unit that has only the smart-linked
// form gets that one and a message; a unit with neither gets an error and the mask stays as it
// came in.
void static_mask(const tmodule& hp, uint32_t& mask) {
  if (has(hp, uflag_static_object)) {
    mask |= lm_static;
  } else if (has(hp, uflag_smart_library)) {
    message1(exec_n_unitcannotstatically, hp.upper_name);
    mask |= lm_smart;
  } else {
    message1(exec_e_unitcannotsmartstatic, hp.upper_name);
  }
}

// The mirror image of static_mask: the smart-linked form comes first and the static object is the
// fallback, here without a message.
void smart_mask(const tmodule& hp, uint32_t& mask) {
  if (has(hp, uflag_smart_library)) {
    mask |= lm_smart;
  } else if (has(hp, uflag_static_object)) {
    // The note needs a target whose smart-linked units can't carry debug
    // information; no target of this compiler says so.
    mask |= lm_static;
  } else {
    message1(exec_e_unitcannotsmartstatic, hp.upper_name);
  }
}

// Prefers the unit's shared form and falls back to its static object with a message. A
// smart-linked form alone does not help here: such a unit ends in the error.
void shared_mask(const tmodule& hp, uint32_t& mask) {
  if (has(hp, uflag_shared_form)) {
    mask |= lm_shared;
  } else if (has(hp, uflag_static_object)) {
    message1(exec_n_unitcannotsharedlinked, hp.upper_name);
    mask |= lm_static;
  } else {
    message1(exec_e_unitcannotsharedstatic, hp.upper_name);
  }
}

// Link-time optimisation is never in force in this compiler, so the mask
// is made of the requested kinds of linking.
uint32_t own_files_mask(const tmodule& hp) {
  // Files marked lm_always are taken whatever kind of linking is asked for. The three switches are
  // tested independently, so with two of them on the mask holds the bits of both kinds.
  uint32_t mask = lm_always;
  const tglobalswitches& gs = current_settings.global_switches;
  if (gs.contains(gs_link_static)) static_mask(hp, mask);
  if (gs.contains(gs_link_smart)) smart_mask(hp, mask);
  if (gs.contains(gs_link_shared)) shared_mask(hp, mask);
  return mask;
}

// Takes the names for the mask from the front of a container until it is
// empty.
template <class F>
void drain(tlinkcontainer& c, uint32_t mask, F&& take) {
  // An empty string from getusemask is the end mark, so a stored empty name would end the loop
  // early. The names are taken out of the container, so a second drain with the same mask finds
  // none of them.
  for (std::string s = c.getusemask(mask); !s.empty(); s = c.getusemask(mask)) take(s);
}

// ---------------------------------------------------------------------------
// Searches.

bool find_in_dir(const std::string& name, const std::string& dir, std::string& found) {
  return findfileindir(name, dir, search_uncached, found);
}

// The directories an object file is looked for in, in order; the first
// hit wins.
bool search_object(const std::string& name, const std::string& unitpath, bool isunit, std::string& found) {
  // A unit's object lies beside its compiled unit, in the folder the unit
  // was written to or loaded from; an object of that name elsewhere (one
  // of another target left in an output folder) is not the unit's.
  if (isunit && find_in_dir(extractfilename(name), unitpath.empty() ? "." : unitpath, found)) return true;
  // The executable's output folder is the alternative, not an addition: a unit with outputunitdir
  // set is not looked for in outputexedir, while an object that is not a unit's is looked for
  // there even when outputunitdir is set.
  if (isunit && !outputunitdir.empty()) {
    if (find_in_dir(name, outputunitdir, found)) return true;
  } else if (!outputexedir.empty()) {
    if (find_in_dir(name, outputexedir, found)) return true;
  }
  if (!unitpath.empty() && find_in_dir(name, unitpath, found)) return true;
  if (find_in_dir(name, ".", found)) return true;
  if (unitsearchpath && unitsearchpath->findfile(name, search_uncached, found)) return true;
  if (current_module && current_module->object_path.findfile(name, search_uncached, found)) return true;
  if (objectsearchpath && objectsearchpath->findfile(name, search_uncached, found)) return true;
  if (!link_on_target() && find_in_dir(name, exepath, found)) return true;
  // After a miss found still gets the plain name, so that callers can put it into the link command
  // or script; only the result tells a hit from a miss.
  found = name;
  return false;
}

// Tries the current folder, the current module's output folder, its own library path, the global
// library path and last the folder exepath, which is left out when linking happens on the target.
// As in search_object, found is the plain name after a miss.
bool search_library(const std::string& name, std::string& found) {
  if (find_in_dir(name, ".", found)) return true;
  if (current_module && !current_module->output_dir.empty() &&
      find_in_dir(name, current_module->output_dir, found))
    return true;
  if (current_module && current_module->library_path.findfile(name, search_uncached, found)) return true;
  if (librarysearchpath && librarysearchpath->findfile(name, search_uncached, found)) return true;
  if (!link_on_target() && find_in_dir(name, exepath, found)) return true;
  found = name;
  return false;
}

// Turns a library's file name into its bare name. With prefix "lib" and extension ".so", "libc.so"
// becomes "c", while "libc.so.6" becomes "c.so.6" because the extension is removed only at the
// very end. The prefix must be at the start of the string, so a name with a folder in front keeps
// it.
std::string strip_affixes(std::string s, const std::string& prefix, const std::string& ext) {
  if (!prefix.empty() && s.starts_with(prefix)) s.erase(0, prefix.size());
  if (!ext.empty() && s.size() >= ext.size() && s.ends_with(ext)) s.erase(s.size() - ext.size());
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLinker

void TLinker::addimportsymbol(const std::string&, const std::string&, const std::string&, int32_t, bool) {}

bool TLinker::makeexecutable() {
  message(exec_e_creationexecutablesnot);
  return false;
}

bool TLinker::makesharedlibrary() {
  message(exec_e_creationdynamicshared);
  return false;
}

bool TLinker::makestaticlibrary() {
  message(exec_e_creationstaticlibraries);
  return false;
}

// Moves a module's link requests into the linker's lists. Since drain empties the module's
// containers, a second call for the same module adds no files from them again.
void TLinker::addmodulefiles(tmodule& hp) {
  // modflag_exports is a bit number, not a mask, hence the shift. exportsseen is only set here, so
  // one exporting module is enough for the whole link.
  if (hp.module_flags & (uint32_t{1} << modflag_exports)) exportsseen = true;
  // A unit without code has no object or library form of its own to choose from, so
  // own_files_mask, which would report an error for it, must not be reached. The files it names
  // for linking are still added below.
  if (!has(hp, uflag_no_code)) {
    const uint32_t mask = own_files_mask(hp);
    drain(hp.unit_objects, mask, [&](const std::string& s) { addobject(s, hp.output_dir, true); });
    drain(hp.unit_static_libs, mask, [&](const std::string& s) { addstaticlibrary(s); });
    drain(hp.unit_shared_libs, mask, [&](const std::string& s) { addsharedlibrary(s); });
  }
  // These files come from link requests in the source, not from compiling the unit, so they are
  // taken with lm_always alone and objects are looked for from the source folder instead of the
  // output folder.
  drain(hp.other_objects, lm_always, [&](const std::string& s) { addobject(s, hp.source_dir, false); });
  drain(hp.other_static_libs, lm_always, [&](const std::string& s) { addstaticclibrary(s); });
  drain(hp.other_shared_libs, lm_always, [&](const std::string& s) { addsharedclibrary(s); });
  drain(hp.other_frameworks, lm_always, [&](const std::string& s) { addframework(s); });
  for (const timportlibrary& lib : hp.import_libraries)
    for (const timportsymbol& sym : lib.symbols)
      addimportsymbol(lib.name, sym.name, sym.mangledname, sym.ordnr, sym.isvar);
  ordersymbollist.concatlist(hp.link_ordered_symbols);
}

void TLinker::addobject(const std::string& s, const std::string& unitpath, bool isunit) {
  objectfilelist.concat(findobjectfile(s, unitpath, isunit));
}

namespace {

void add_found_library(TCmdStrList& list, const std::string& s, const std::string& prefix,
                       const std::string& ext) {
  if (s.empty()) return;
  std::string found;
  // A miss gives only a warning, and only while this run links itself. The name goes into the list
  // either way, because findlibraryfile leaves the expanded name in found.
  if (!findlibraryfile(s, prefix, ext, found) && linking_on()) message1(exec_w_librarynotfoundlinking, s);
  list.concat(found);
}

}  // namespace

void TLinker::addstaticlibrary(const std::string& s) {
  add_found_library(staticliblist, s, target_info.prefix_staticlib, target_info.ext_staticlib);
}

void TLinker::addstaticclibrary(const std::string& s) {
  add_found_library(staticliblist, s, target_info.prefix_static_clib, target_info.ext_static_clib);
}

// Shared libraries are kept as bare names and are not searched for here, unlike static ones, which
// are stored as the file that was found.
void TLinker::addsharedlibrary(const std::string& s) {
  if (!s.empty())
    sharedliblist.concat(strip_affixes(s, target_info.prefix_sharedlib, target_info.ext_sharedlib));
}

void TLinker::addsharedclibrary(const std::string& s) {
  if (!s.empty())
    sharedliblist.concat(strip_affixes(s, target_info.prefix_shared_clib, target_info.ext_shared_clib));
}

void TLinker::addframework(const std::string& s) { frameworklist.concat(s); }

bool TLinker::reorderentries() const {
  return (linklibraryorder && linklibraryorder->count() != 0) ||
         (linklibraryaliases && linklibraryaliases->count() != 0);
}

// Replaces library names by their aliases and sorts them by the weights of linklibraryorder.
// Without any order or alias entries the list is left as it is.
void TLinker::expandandapplyorder(TCmdStrList& list) {
  // Must come before the test, since it can supply the very entries that reorderentries looks for.
  loadpredefinedlibraryorder();
  if (!reorderentries()) return;
  TLinkStrMap names;
  if (linklibraryaliases)
    linklibraryaliases->expand(list, names);
  else
    TLinkStrMap().expand(list, names);
  // The weights have to be in place before the sort. With aliases but no order list, the sort
  // works on the weights that the names got when they were expanded.
  if (linklibraryorder) names.updateweights(*linklibraryorder);
  names.sortonweight();
  for (int32_t i = 0; i < names.count(); ++i) list.insert(names.getlinkrec(i).key);
}

const std::string& TLinker::outputfile(const tmodule& hp) {
  return hp.builds_library ? hp.shared_library_file : hp.executable_file;
}

namespace {

// Whether the name is free or names a regular file (not following a link).
bool free_or_regular(const std::string& fn) {
  struct stat st;
  // A missing file or a missing folder on the way counts as free. Any other failure, such as no
  // permission to look, counts as not free, so checkoutput reports it.
  if (::lstat(fn.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return S_ISREG(st.st_mode);
}

}  // namespace

// Uses lstat, so a symbolic link is left alone, as are folders and devices. With an output name of
// /dev/null nothing is removed.
void remove_regular_file(const std::string& fn) {
  struct stat st;
  if (::lstat(fn.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fn.c_str());
}

// Must pass before anything is deleted or written: an existing output that is a device, folder or
// link is refused with an error instead of being replaced. An empty name passes, because there is
// then no file to protect.
bool TLinker::checkoutput(const tmodule& hp) {
  const std::string& fn = outputfile(hp);
  if (fn.empty() || free_or_regular(fn)) return true;
  message1(exec_e_outputnotregularfile, fn);
  return false;
}

void TLinker::discardoutputs(const tmodule& hp) {
  if (!outputfile(hp).empty()) remove_regular_file(outputfile(hp));
}

// ---------------------------------------------------------------------------
// Registry and the linker object

void registerlinker(tlink id, TLinkerClass cls) {
  // ld_none and numbers outside the table are programming errors. Registering an id a second time
  // replaces the earlier class.
  if (id == ld_none || id >= tlink_count) internalerror(2026122803);
  linkerclasses[id] = cls;
}

// Builds the linker for the current target. With gs_link_extern the external class is taken if one
// is registered; otherwise the target's normal class is used, and failing that plain TLinker,
// whose make methods only report that the output can't be created.
void initlinker() {
  if (current_settings.global_switches.contains(gs_link_extern) &&
      linkerclasses[target_info.linker_extern_id])
    linker = linkerclasses[target_info.linker_extern_id]();
  else if (linkerclasses[target_info.linker_id])
    linker = linkerclasses[target_info.linker_id]();
  else
    linker = linkerclass<TLinker>();
}

void donelinker() { linker.reset(); }

void link_initialization() {
  comprsrc_initialization();
  // The old object is destroyed before the new one is chosen, so the lists it had gathered are
  // gone after a restart.
  do_restartlinker = [] {
    donelinker();
    initlinker();
  };
  // Exported routines of loaded units go into the module-definition file.
  do_deffile_addexport = [](const std::string& name) {
    // The definition file may not exist when a unit is loaded; the export is then not recorded
    // here.
    if (deffile) deffile->addexport(name);
  };
}

// ---------------------------------------------------------------------------
// Object and library searches

bool findfileindir(const std::string& name, const std::string& dir, bool allowcache, std::string& found) {
  // An absolute name ignores the folder, so in the search functions the first folder tried already
  // decides about it.
  if (path_absolute(name)) return fileexistsnoncase("", name, allowcache, found);
  return fileexistsnoncase(fixpath(dir, false), name, allowcache, found);
}

// Gives the name of the object file for the link command. A miss warns, if linking is on, and
// still returns the expected name, so the link command can be written out for use elsewhere.
std::string findobjectfile(const std::string& s, const std::string& unitpath, bool isunit) {
  if (s.empty()) return {};
  // Assembling deferred to the target: the object does not exist yet, its
  // assembler file stands in for it.
  const bool deferred = isunit && current_settings.global_switches.contains(gs_asm_on_target);
  std::string name = deferred ? changefileext(s, target_info.ext_asm) : s;
  // Only a name with no dot at all gets the object extension. With ".o" as that extension, "foo"
  // becomes "foo.o" but "foo.bar" stays as it is.
  if (extractfilename(name).find('.') == std::string::npos) name += target_info.ext_obj;
  std::string found;
  if (!search_object(name, unitpath, isunit, found) && linking_on())
    message1(exec_w_objectnotfoundlinkingmay, name);
  // The search was made for the assembler file, but the link needs the object that will be
  // assembled from it, in the same folder.
  if (deferred) found = changefileext(found, target_info.ext_obj);
  return scriptfixfilename(found);
}

// Completes a library name and searches for it. With prefix "lib" and extension ".a", "dir/c"
// becomes "dir/libc.a", and "libc.a" is not changed. foundfile is set after a miss too, to the
// completed name; only for an empty s is it empty.
bool findlibraryfile(const std::string& s, const std::string& prefix, const std::string& ext,
                     std::string& foundfile) {
  foundfile.clear();
  if (s.empty()) return false;
  std::string file = extractfilename(s);
  if (!prefix.empty() && !file.starts_with(prefix)) file = prefix + file;
  if (!ext.empty() && !file.ends_with(ext)) file += ext;
  const std::string name = extractfilepath(s) + file;
  std::string found;
  // The name as given, with its own path, comes before the search folders.
  bool ok = fileexists(name, search_uncached);
  if (ok)
    found = name;
  else
    ok = search_library(name, found);
  foundfile = scriptfixfilename(found);
  return ok;
}

bool finddll(const std::string& s, std::string& founddll) {
  const std::string curdir = std::string(".") + dirseparator(source_info);
  bool ok = find_in_dir(s, curdir, founddll);
  if (!ok && librarysearchpath) ok = librarysearchpath->findfile(s, search_uncached, founddll);
  // The folders of the running Windows say something about the target's libraries only when
  // compiler and target are the same system. They are tried as the Windows folder itself, then
  // system, then system32.
  if (!ok && source_info.system == target_info.system) {
    const char* windir = getenvpchar("windir");
    if (windir != nullptr) {
      const std::string dir = fixpath(windir, false);
      for (const std::string& d : {dir, dir + "system" + dirseparator(source_info), dir + "system32"})
        if (!ok) ok = find_in_dir(s, fixpath(d, false), founddll);
      // The value was copied into dir above, so it can be released here; windir must not be used
      // after this.
      freeenvpchar(windir);
    }
  }
  if (!ok) {
    message1(exec_w_librarynotfoundlinking, s);
    founddll = s;
  }
  return ok;
}

// Replaces each placeholder of the template by its value in one pass from left to right. Names are
// compared without regard to letter case and the longest match wins, so with $LIB and $LIBDIR both
// given, "$LIBDIR" is not read as $LIB followed by "DIR". Inserted values are not scanned again,
// so a file name holding "$LIB" stays as it is.
std::string substitute(std::string_view templ, const std::vector<tplaceholder>& values) {
  std::string out;
  out.reserve(templ.size());
  size_t i = 0;
  while (i < templ.size()) {
    const tplaceholder* best = nullptr;
    if (templ[i] == '$')
      for (const tplaceholder& p : values)
        if (p.name.size() <= templ.size() - i && lower(templ.substr(i, p.name.size())) == lower(p.name) &&
            (best == nullptr || p.name.size() > best->name.size()))
          best = &p;
    if (best == nullptr) {
      // A "$" that starts no known placeholder is copied like any other character, which lets
      // shell variables through.
      out += templ[i++];
    } else {
      out += best->value;
      i += best->name.size();
    }
  }
  return out;
}

// Escapes the characters that a POSIX shell still interprets between double quotes. The quotes
// themselves are left to the caller: a$b becomes a\$b.
std::string doublequoted_inner(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

// Adds the process number so that two compilers running in one folder don't write to the same
// response file. With process number 4711, "link" becomes "link4711".
std::string uniquename(const std::string& base) {
  static const long pid = static_cast<long>(::getpid());
  return pid == 0 ? base : base + tostr(pid);
}

// ---------------------------------------------------------------------------
// TExternalLinker

namespace {

// A name the templates record: error 09042 instead of a shortened name.
std::string bounded(const std::string& s, size_t max) {
  // Only reports; the full name is returned, so nothing works on with a shortened file name.
  if (s.size() > max) message2(exec_e_nametoolong, s, tostr(max));
  return s;
}

}  // namespace

// Prepares the templates anew. On the target the temporary files are named after the source, since
// a process number from this machine would mean nothing there; otherwise they carry the process
// number.
void TExternalLinker::create() {
  TLinker::create();
  templates = tlinktemplates{};
  if (link_on_target()) {
    templates.responsefilename = bounded(changefileext(inputfilename, "_link.res"), linkfilename_max);
    templates.scriptfilename = bounded(changefileext(inputfilename, "_script.res"), linkfilename_max);
  } else {
    templates.responsefilename = uniquename("link") + ".res";
    templates.scriptfilename = uniquename("script") + ".res";
  }
  setdefaultinfo();
  // After setdefaultinfo on purpose: what the user gave on the command line has to replace the
  // target's defaults, not the other way round.
  if (!paralinkoptions.empty()) templates.userlinkoptions = paralinkoptions;
  if (!paradynamiclinker.empty()) templates.dynlinkername = bounded(paradynamiclinker, linkfilename_max);
}

// Finds a tool and gives the name to run it by. For linking on the target there is nothing to
// search on this machine, so only the target's extension is put on. Otherwise the user's tool
// folder comes before the general search.
std::string TExternalLinker::findutil(const std::string& s) {
  if (link_on_target()) return target_info.ext_exe.empty() ? s : changefileext(s, target_info.ext_exe);
  const std::string file = source_info.ext_exe.empty() ? s : changefileext(s, source_info.ext_exe);
  std::string found;
  bool ok = !utilsdirectory.empty() && findfileindir(file, utilsdirectory, true, found);
  if (!ok) ok = findexe(file, true, found);
  if (!ok) {
    // Switching linking off also means that the next missing tool is not reported again. The bare
    // file name is returned so that the command can still be recorded.
    if (linking_on()) {
      message1(exec_e_utilnotfoundswitching, file);
      switch_off_linking();
    }
    return file;
  }
  message1(exec_t_usingutil, found);
  return found;
}

// Writes the wanted symbol order, one name per line, and returns the file's name. An empty result
// means that there is nothing to pass to the linker: no names, a target without support, or a
// failed write.
std::string TExternalLinker::writesymbolorderfile() {
  if (ordersymbollist.empty() || !target_info.flags.contains(tf_supports_symbolorderfile)) return {};
  TScript order(outputexedir + "symbol_order.zrk");
  for (const std::string& s : strings(ordersymbollist)) order.add(s);
  if (!order.writetodisk()) return {};
  return order.scriptname;
}

std::string TExternalLinker::catfilecontent(const std::string& filename) {
  // With backquotes the shell inserts the file when the command runs. Where the host has none, the
  // lines are read right now, so the file must already be written by this time.
  if (!source_info.flags.contains(tf_no_backquote_support) || link_on_target())
    return "`cat " + maybequoted(filename) + "`";
  return filelines(filename, false);
}

std::string TExternalLinker::filelines(const std::string& filename, bool quote) {
  std::ifstream in(filename);
  if (!in) {
    message1(exec_n_filenotfoundbackquoted, filename);
    return {};
  }
  std::string result;
  // Each line that isn't empty is put behind a blank, so the result can be attached directly to a
  // command; it also starts with a blank.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) result.append(1, ' ').append(quote ? maybequoted(line) : line);
  return result;
}

// To be called before the link commands. The old output is removed ahead of linking, and also when
// there were errors, so that a program from an earlier run can't be taken for the result of this
// one. When linking is off and there are no errors, the old file stays.
bool TExternalLinker::startoutput(const tmodule& m, const std::string& out) {
  if (!checkoutput(m)) return false;
  if (linking_on()) message1(exec_i_linking, out);
  if (linking_on() || errorcount() != 0) discardoutputs(m);
  return errorcount() == 0;
}

// Runs a command, or records it when linking is off. A non-zero exit code and a tool that can't be
// started both report an error, switch linking off and give false; recording alone gives true.
bool TExternalLinker::doexec(const std::string& command, const std::string& para, bool showinfo, bool) {
  bool result = true;
  if (linking_on()) {
    // Text still in the buffer must come out before the tool prints its own.
    flushoutput();
    try {
      if (requotedexecuteprocess(command, para) != 0) {
        message(exec_e_errorwhilelinking);
        switch_off_linking();
        result = false;
      }
    } catch (const EOSError&) {
      message(exec_e_cantcalllinkerswitching);
      switch_off_linking();
      result = false;
    }
  }
  // Not an else branch: a command that has just failed switched linking off, so it is recorded
  // here as well and can be repeated by hand.
  if (!linking_on()) {
    std::string name;
    if (showinfo && current_module != nullptr)
      name = current_module->builds_library ? current_module->shared_library_file
                                            : current_module->executable_file;
    ASMRES->addlinkcommand(command, para, name);
  }
  return result;
}

// One block of 16 for every 2048 files begun: 1 to 2048 files give 16, and 2049 files give 17
// groups of 128, which round up to two blocks and so 32. No files give 0.
int32_t arrecordsize(size_t files) {
  const size_t blocks128 = (files + 127) / 128;
  return static_cast<int32_t>(16 * ((blocks128 + 15) / 16));
}

bool arscriptkind(tar id) { return id == 3 || id == 6 || id == 8; }

namespace {

// The command script of a script archiver: the library, then one line per
// object file.
bool write_arscript(const std::string& scriptfile, const std::string& lib, const TCmdStrList& files) {
  std::ofstream out(scriptfile, std::ios::binary | std::ios::trunc);
  if (!out) {
    message2(exec_e_cantwritefile, scriptfile, std::strerror(errno));
    return false;
  }
  if (target_ar.id == 6) {
    out << "-q -p=" << arrecordsize(static_cast<size_t>(files.count())) << " -fo -c -b " << maybequoted(lib)
        << '\n';
    for (const std::string& f : strings(files)) out << '+' << f << '\n';
  } else {
    out << "CREATE " << lib << '\n';
    for (const std::string& f : strings(files)) out << "ADDMOD " << f << '\n';
    out << "SAVE\nEND\n";
  }
  // Closing writes out what is still buffered, so a full disk may show only now. The stream is
  // therefore tested after the close.
  out.close();
  if (!out) {
    message2(exec_e_cantwritefile, scriptfile, "write failed");
    return false;
  }
  return true;
}

// The next run's list: the files that keep it below the limit, at least
// one so that a name too long for any list still goes in.
std::string next_filelist(TLinkedListItem*& next) {
  std::string list;
  while (next) {
    const std::string name = target_ar.addfilecmd + maybequoted(static_cast<TCmdStrListItem*>(next)->str);
    // The test on list lets the first name in whatever its length; without it a name over the
    // limit would never be taken and the caller's loop would not end. next stays at the first file
    // left out, where the following run starts.
    if (!list.empty() && list.size() + name.size() + 1 >= arfilelist_max) break;
    list += " " + name;
    next = next->next;
  }
  return list;
}

// The objects, the script and the smart-link folder, unless -a keeps them.
void clean_smartlink_files(const std::string& smartpath, const std::string& scriptfile) {
  // The files stay on disk, but the list is emptied all the same, so the next library doesn't pick
  // up these objects.
  if (current_settings.global_switches.contains(gs_asm_leave)) {
    smartlinkofiles->clear();
    return;
  }
  std::string dir = smartpath;
  // The folder is removed without its trailing separator; the size test keeps a lone "/" whole.
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  while (!smartlinkofiles->empty()) {
    const std::string f = smartlinkofiles->getfirst();
    if (linking_on())
      remove_regular_file(f);
    else
      ASMRES->adddeletecommand(f);
  }
  if (!scriptfile.empty()) {
    if (linking_on())
      remove_regular_file(scriptfile);
    else
      ASMRES->adddeletecommand(scriptfile);
  }
  // rmdir removes only an empty folder, so it has to come after the objects and the script. If
  // something else lies in the folder, it stays.
  if (linking_on())
    ::rmdir(dir.c_str());
  else
    ASMRES->adddeletedircommand(dir);
}

}  // namespace

// Packs the files of smartlinkofiles into the current module's static library. Script archivers
// get one run with a command file; the others get as many runs as the command length needs. The
// finishing command and the cleaning up follow even after a failure.
bool TExternalLinker::makestaticlibrary() {
  if (current_module == nullptr || !smartlinkofiles) internalerror(2026122964);
  const tmodule& m = *current_module;
  const std::string& lib = m.static_library_file;
  // Archivers add to an existing library, so members from an earlier build would otherwise stay in
  // it.
  remove_regular_file(lib);
  const std::string smartpath = fixpath(changefileext(m.assembler_file, target_info.ext_smartlink), false);
  std::string cmd, para;
  splitbincmd(target_ar.arcmd, cmd, para);
  // The tool is looked up even when a separate first command exists, because all later runs use
  // it.
  const std::string binstr = findutil(utilsprefix + cmd);
  std::string firstbin = binstr, firstpara = para;
  if (!target_ar.arfirstcmd.empty()) {
    std::string firstcmd;
    splitbincmd(target_ar.arfirstcmd, firstcmd, firstpara);
    firstbin = findutil(utilsprefix + firstcmd);
  }
  bool success = true;
  std::string scriptfile;
  if (arscriptkind(target_ar.id)) {
    scriptfile = smartpath + "arscript.txt";
    success = write_arscript(scriptfile, lib, *smartlinkofiles) &&
              doexec(binstr, substitute(para, {{"$SCRIPT", maybequoted(scriptfile)}}), false, true);
  } else {
    // Tells whether the archiver writes its result to a second file. Both sides are in lower case,
    // to match the way substitute finds placeholders.
    const bool outputlib = lower(target_ar.arcmd).find("$outputlib") != std::string::npos ||
                           lower(target_ar.arfirstcmd).find("$outputlib") != std::string::npos;
    std::vector<tplaceholder> values = {{"$LIB", maybequoted(lib)}, {"$OUTPUTLIB", maybequoted(lib + ".tmp")}};
    if (target_ar.id == 5)
      values.push_back({"$RECSIZE", "-p=" + tostr(arrecordsize(static_cast<size_t>(smartlinkofiles->count())))});
    TLinkedListItem* next = smartlinkofiles->first();
    bool first = true;
    // Runs at least once, so an empty file list still gives the archiver its chance to make the
    // library. Only the first run uses the first command; the later ones add to what it made.
    do {
      std::vector<tplaceholder> run = values;
      run.push_back({"$FILES", next_filelist(next)});
      success = doexec(first ? firstbin : binstr, substitute(first ? firstpara : para, run), false, true);
      first = false;
      // The new library takes the old one's place after each run, because the next run reads $LIB
      // and has to find the files added so far.
      if (outputlib && fileexists(lib + ".tmp", false)) {
        remove_regular_file(lib);
        std::rename((lib + ".tmp").c_str(), lib.c_str());
      }
    } while (success && next);
  }
  if (!target_ar.arfinishcmd.empty()) {
    std::string finishcmd, finishpara;
    splitbincmd(target_ar.arfinishcmd, finishcmd, finishpara);
    // It runs after a failure too; a failure stays the result.
    success = doexec(findutil(utilsprefix + finishcmd), substitute(finishpara, {{"$LIB", maybequoted(lib)}}),
                     false, true) &&
              success;
  }
  clean_smartlink_files(smartpath, scriptfile);
  return success;
}

namespace {

// Little- or big-endian fields of the target's ELF files.
uint64_t elf_field(const unsigned char* p, int size) {
  // Takes the most significant byte first in both orders. For size 2 and the bytes 34 12 (hex), a
  // little-endian target reads index 1 and then 0, giving 1234; a big-endian one gives 3412.
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    const int byte = target_info.byte_order == endian_big ? i : size - 1 - i;
    v = (v << 8) | p[byte];
  }
  return v;
}

// Where the needed fields lie in the file header and in a section header. The two ELF classes have
// different offsets and widths, so postprocesselfexecutable picks one layout and has a single way
// of reading.
struct telflayout {
  size_t header_size, shoff, shoff_size, shnum, shstrndx;
  size_t sh_size, sh_offset, sh_fieldsize, sh_sizefield;
};
constexpr telflayout elf32_layout{52, 0x20, 4, 0x30, 0x32, 40, 0x10, 4, 0x14};
constexpr telflayout elf64_layout{64, 0x28, 8, 0x3C, 0x3E, 64, 0x18, 8, 0x20};

// Reads a zero-ended name from the string table, at most 255 characters, so a damaged file can't
// make it grow without end. The read position is restored for the caller.
std::string section_name_at(std::ifstream& in, uint64_t pos) {
  const std::streampos saved = in.tellg();
  in.seekg(static_cast<std::streamoff>(pos));
  std::string name;
  for (char c; name.size() < 255 && in.get(c) && c != '\0';) name += c;
  // Reading up to the end of the file sets error flags that would make the following seek fail.
  in.clear();
  in.seekg(saved);
  return name;
}

// The code size is set, while the data sizes add up over several sections, .bss included. The
// caller therefore has to zero data_size before the first section. Other names are ignored.
void report_section(const std::string& name, uint64_t size) {
  if (name == ".text") {
    message1(exec_x_sizecodebytes, tostr(size));
    status.code_size = static_cast<int64_t>(size);
  } else if (name == ".zrkdata" || name == ".data" || name == ".rodata") {
    message1(exec_x_sizeinitializeddatabytes, tostr(size));
    status.data_size += static_cast<int64_t>(size);
  } else if (name == ".bss") {
    message1(exec_x_sizeuninitializeddata, tostr(size));
    status.data_size += static_cast<int64_t>(size);
  }
}

}  // namespace

// Reads the section sizes of a finished ELF file into status. It returns false when the headers
// can't be read or the file isn't ELF, and it doesn't change the file.
bool TExternalLinker::postprocesselfexecutable(const std::string& fn, bool) {
  std::ifstream in(fn, std::ios::binary);
  if (!in) message1(exec_f_cantopenexecutable, fn);
  unsigned char header[64] = {};
  // 52 bytes are the whole header of a 32-bit file, so even the smallest one can be read. The
  // class byte then decides whether the remaining 12 bytes of the 64-byte header follow.
  if (!in.read(reinterpret_cast<char*>(header), 52) || header[0] != 127 || header[1] != 'E' ||
      header[2] != 'L' || header[3] != 'F')
    return false;
  const telflayout* l = header[4] == 1 ? &elf32_layout : header[4] == 2 ? &elf64_layout : nullptr;
  if (l == nullptr) return false;
  if (l == &elf64_layout && !in.read(reinterpret_cast<char*>(header + 52), 12)) return false;
  const uint64_t shoff = elf_field(header + l->shoff, static_cast<int>(l->shoff_size));
  const uint64_t shnum = elf_field(header + l->shnum, 2);
  const uint64_t shstrndx = elf_field(header + l->shstrndx, 2);
  std::vector<unsigned char> sh(l->sh_size);
  auto read_sh = [&](uint64_t index) {
    // An earlier read may have hit the end of the file; without clearing the flags each later seek
    // would fail.
    in.clear();
    in.seekg(static_cast<std::streamoff>(shoff + index * l->sh_size));
    return static_cast<bool>(
        in.read(reinterpret_cast<char*>(sh.data()), static_cast<std::streamsize>(sh.size())));
  };
  const int fs = static_cast<int>(l->sh_fieldsize);
  // The section with the names comes first, since every other header holds only an offset into it.
  if (!read_sh(shstrndx)) return false;
  const uint64_t names = elf_field(sh.data() + l->sh_offset, fs);
  status.data_size = 0;
  // The name offset is the first four bytes of a header in both classes. The loop stops at the
  // first header that can't be read, and the sizes found so far still count.
  for (uint64_t i = 0; i < shnum && read_sh(i); ++i)
    report_section(section_name_at(in, names + elf_field(sh.data(), 4)),
                   elf_field(sh.data() + l->sh_sizefield, fs));
  return true;
}

// ---------------------------------------------------------------------------
// TInternalLinker

namespace {

constexpr std::string_view script_keywords[] = {
    "READOBJECT", "READSTATICLIBRARY", "GROUP", "ENDGROUP", "SYMBOL", "PROVIDE", "ENTRYNAME",
    "ISSHAREDLIBRARY", "IMAGEBASE", "STABS", "EXESECTION", "ENDEXESECTION", "OBJSECTION", "ZEROS",
    "BYTE", "WORD", "LONG", "QUAD", "HEADER", "SYMBOLS"};

std::unique_ptr<TObjInput> no_objinput() { return nullptr; }

}  // namespace

// Splits a script line into keyword, one parameter and whatever is left. Blank lines and lines
// starting with "#" give false and leave the outputs untouched, so callers must not use them then.
// Keywords come back in upper case; "imagebase (0x400000)" gives IMAGEBASE and 0x400000.
bool splitscriptline(const std::string& line, std::string& keyword, std::string& para, std::string& rest) {
  std::string s = trimspace(line);
  if (s.empty() || s[0] == '#') return false;
  keyword = upper(gettoken(s, ' '));
  para = trimspace(gettoken(s, ' '));
  if (para.size() >= 2 && para.front() == '(' && para.back() == ')')
    para = trimspace(para.substr(1, para.size() - 2));
  rest = trimspace(s);
  return true;
}

// Starts with a maker that returns null, so the reading methods, which test for that, do nothing
// until a target installs its own object reader.
TInternalLinker::TInternalLinker() : objinputclass(no_objinput) {}

TInternalLinker::~TInternalLinker() = default;

void TInternalLinker::create() {}

void TInternalLinker::addimportsymbol(const std::string& libname, const std::string& symname,
                                      const std::string& symmangledname, int32_t ordinal, bool isvar) {
  auto* lib = static_cast<TImportLibrary*>(importlibs.find(libname));
  // Libraries and symbols are entered once. A second import of the same symbol name from a library
  // is ignored, so the first mangled name and ordinal stay.
  if (!lib) lib = new TImportLibrary(&importlibs, libname);
  if (!lib->importsymbols.find(symname))
    new TImportSymbol(&lib->importsymbols, symname, symmangledname, ordinal, isvar);
}

// Turns the gathered file lists into script lines, objects before libraries. The lists are emptied
// on the way, so a second call doesn't repeat the lines.
void TInternalLinker::scriptaddsourcestatements(bool addsharedasstatic) {
  while (!objectfilelist.empty()) {
    const std::string s = objectfilelist.getfirst();
    if (!s.empty()) scriptlines.concat("READOBJECT " + maybequoted(s));
  }
  while (!staticliblist.empty()) {
    const std::string s = staticliblist.getfirst();
    if (!s.empty()) scriptlines.concat("READSTATICLIBRARY " + maybequoted(s));
  }
  // Without this switch sharedliblist keeps its names for the caller. With it, each shared library
  // is replaced by its import library, which has the affixes of a static C library; a missing one
  // is an error, not a warning.
  if (!addsharedasstatic) return;
  while (!sharedliblist.empty()) {
    const std::string s = sharedliblist.getfirst();
    std::string found;
    if (findlibraryfile(s, target_info.prefix_static_clib, target_info.ext_static_clib, found))
      scriptlines.concat("READSTATICLIBRARY " + maybequoted(found));
    else
      comment(level_error, "Import library not found for " + s);
  }
}

// Makes one output section for each name in a comma list, taking in the input sections whose names
// start with it. ".text,.data" gives two blocks, the first collecting ".text*"; empty entries are
// skipped.
void TInternalLinker::scriptaddgenericsections(const std::string& names) {
  std::string rest = names;
  while (!rest.empty()) {
    const std::string name = trimspace(gettoken(rest, ','));
    if (name.empty()) continue;
    scriptlines.concat("EXESECTION " + name);
    scriptlines.concat("  OBJSECTION " + name + "*");
    scriptlines.concat("ENDEXESECTION");
  }
}

namespace {

// A section that the image doesn't have counts as size 0, so the size report needs no special
// cases.
uint64_t exesection_size(TExeOutput& exe, std::string_view name) {
  TExeSection* sec = exe.findexesection(name);
  return sec ? sec->size : 0;
}

}  // namespace

uint64_t TInternalLinker::getcodesize(TExeOutput& exe) { return exesection_size(exe, ".text"); }
uint64_t TInternalLinker::getdatasize(TExeOutput& exe) { return exesection_size(exe, ".data"); }
uint64_t TInternalLinker::getbsssize(TExeOutput& exe) { return exesection_size(exe, ".bss"); }

std::string TInternalLinker::executablefilename() { return current_module->executable_file; }
std::string TInternalLinker::sharedlibfilename() { return current_module->shared_library_file; }

bool TInternalLinker::makeexecutable() {
  makingsharedlib = false;
  if (!checkoutput(*current_module)) return false;
  const bool ok = runlinkscript(executablefilename());
  // The error count decides and not ok, because runlinkscript returns true even when errors
  // stopped it. The file is written without execute rights in mind, so they are set here.
  if (errorcount() == 0) ::chmod(current_module->executable_file.c_str(), 0755);
  return ok;
}

bool TInternalLinker::makesharedlibrary() {
  makingsharedlib = true;
  if (!checkoutput(*current_module)) return false;
  return runlinkscript(sharedlibfilename());
}

// Reads one object and puts it directly into exeoutput, outside the library lists, so it isn't
// bound to a group.
void TInternalLinker::load_readobject(const std::string& name) {
  const std::string fn = findobjectfile(name, "", false);
  comment(level_tried, "Reading object " + fn);
  tobjectreader reader;
  if (!reader.openfile(fn)) {
    comment(level_error, "Can't open file: " + fn);
    return;
  }
  std::unique_ptr<TObjInput> input = objinputclass();
  if (!input) return;
  TObjReadResult read = input->readobjdata(&reader);
  if (read.ok) exeoutput->addobjdata(read.objdata.release());
}

// Deals with whatever is found under a library name: an archive, a single object or an ld script.
// They are tried in this order, and the result goes into the list on top of libloadstack, so into
// the innermost open group.
void TInternalLinker::load_readstaticlibrary(const std::string& name, bool asneeded) {
  if (extractfilename(name).starts_with("libimp")) return;
  comment(level_tried, "Opening library " + name);
  std::unique_ptr<tobjectreader> reader = archivereaderclass(name, true);
  if (errorcount() != 0 || !reader) return;
  TJXObjectList* current = libloadstack.back();
  if (reader->getisarchive()) {
    current->add(new TStaticLibrary(name, std::move(reader), objinputclass));
    return;
  }
  // Not an archive: a single object, read whole.
  tobjectreader objreader;
  if (!objreader.openfile(name)) return;
  std::unique_ptr<TObjInput> input = objinputclass();
  if (input && input->canreadobjdata(&objreader)) {
    // The check may have moved the read position, and the object has to be read from its start.
    objreader.seek(0);
    TObjReadResult read = input->readobjdata(&objreader);
    if (read.ok) {
      auto* lib = new TStaticLibrary(std::move(read.objdata));
      lib->asneeded = asneeded;
      current->add(lib);
    }
    return;
  }
  comment(level_tried, "Interpreting " + name + " as ld script");
  parseldscript(name, objreader);
}

namespace {

// Scripts that read scripts, and AS_NEEDED lists within lists, go at most
// this deep.
constexpr int32_t ldscript_maxdepth = 16;

void ldscripterror(const std::string& name, size_t pos, const std::string& what) {
  comment(level_error, "Invalid ld script " + name + " at position " + tostr(static_cast<int64_t>(pos)) + ": " + what);
}

}  // namespace

// Carries out the GROUP statements of an ld script and passes over the rest. The libraries named
// may be ld scripts themselves, so this method and load_readstaticlibrary call each other;
// ldscriptstack_ holds the names being read.
void TInternalLinker::parseldscript(const std::string& name, tobjectreader& reader) {
  // A script that names itself, directly or through others, would be read forever. The depth limit
  // below catches chains of differing names.
  if (std::find(ldscriptstack_.begin(), ldscriptstack_.end(), name) != ldscriptstack_.end()) {
    comment(level_error, "ld script " + name + " reads itself");
    return;
  }
  if (static_cast<int32_t>(ldscriptstack_.size()) >= ldscript_maxdepth) {
    comment(level_error, "ld script " + name + " is read by too many ld scripts in turn");
    return;
  }
  TScriptLexer lex(reader);
  ldscriptstack_.push_back(name);
  bool ok = true;
  while (ok && lex.token != ldtok::eof && lex.token != ldtok::invalid) {
    if (lex.checkforident("OUTPUT_FORMAT")) {
      lex.expect('(');
      lex.nexttoken();
      lex.expect(')');
    } else if (lex.checkforident("GROUP")) {
      auto* group = new TStaticLibrary();
      libloadstack.back()->add(group);
      // Makes the group's members the place where load_readstaticlibrary adds. The pop below
      // happens also when the list had an error, so the stack is as before for the next line.
      libloadstack.push_back(group->getgroupmembers());
      ok = parseldgroup(lex, name, false, 0);
      libloadstack.pop_back();
    } else if (!lex.checkfor(';')) {
      // Statements this linker has no use for are passed over.
      lex.nexttoken();
    }
  }
  // parseldgroup has already reported its own errors, so the ok test keeps the same bad token from
  // being reported twice.
  if (ok && lex.token == ldtok::invalid) ldscripterror(name, lex.tokenpos, lex.invalidreason);
  ldscriptstack_.pop_back();
}

// Reads a bracketed list of libraries and loads each one as it is met. An AS_NEEDED list calls the
// method again with asneeded set; its libraries land in the same group. False means that an error
// was reported and the script has to be left.
bool TInternalLinker::parseldgroup(TScriptLexer& lex, const std::string& name, bool asneeded, int32_t depth) {
  if (depth >= ldscript_maxdepth) {
    ldscripterror(name, lex.tokenpos, "lists nested too deeply");
    return false;
  }
  lex.expect('(');
  for (;;) {
    if (lex.checkfor(')')) return true;
    if (lex.checkforident("AS_NEEDED")) {
      if (!parseldgroup(lex, name, true, depth + 1)) return false;
    } else if (lex.token == ldtok::ident || lex.token == ldtok::string) {
      // In a list a comma separates names also where it touches them.
      std::string rest = lex.tokentext;
      if (lex.token == ldtok::string) {
        load_readstaticlibrary(rest, asneeded);
      } else {
        // "liba.a,libb.a" arrives as one identifier and gives two libraries. A quoted name is
        // taken whole, commas included.
        while (!rest.empty()) {
          const std::string lib = gettoken(rest, ',');
          if (!lib.empty()) load_readstaticlibrary(lib, asneeded);
        }
      }
      lex.nexttoken();
    } else if (lex.checkfor('-')) {
      // An option such as -lc: this linker finds no libraries by name.
      lex.nexttoken();
    } else if (!lex.checkfor(',')) {
      // The end of the text comes here too, so a list that is never closed ends with an error
      // instead of looping on.
      if (lex.token == ldtok::invalid)
        ldscripterror(name, lex.tokenpos, lex.invalidreason);
      else
        ldscripterror(name, lex.tokenpos, "\")\" expected");
      return false;
    }
  }
}

// Goes through the whole script once and acts on the keywords that belong to this pass. Other
// keywords are left for their own pass: EXESECTION does nothing while loading but is used in
// order, mempos and datapos, and SYMBOL and PROVIDE act in both load and order.
void TInternalLinker::runpass(tpass pass) {
  TExeOutput& exe = *exeoutput;
  int32_t i = 0;
  for (const std::string& line : strings(scriptlines)) {
    const int32_t lineno = i++;
    std::string keyword, para, rest;
    if (!splitscriptline(line, keyword, para, rest)) {
      // Blank and comment lines are ticked off once, so that they don't appear in the final
      // warning about unhandled lines.
      if (pass == tpass::load) linehandled[lineno] = 1;
      continue;
    }
    bool handled = true;
    switch (pass) {
      case tpass::load:
        if (keyword == "READOBJECT")
          load_readobject(para);
        else if (keyword == "READSTATICLIBRARY")
          load_readstaticlibrary(para, false);
        else if (keyword == "GROUP") {
          auto* group = new TStaticLibrary();
          libloadstack.back()->add(group);
          libloadstack.push_back(group->getgroupmembers());
        } else if (keyword == "ENDGROUP") {
          // The bottom entry is libloadlist itself and has to stay; a surplus ENDGROUP is ignored.
          if (libloadstack.size() > 1) libloadstack.pop_back();
        } else if (keyword == "SYMBOL")
          exe.load_symbol(para);
        else if (keyword == "PROVIDE")
          exe.load_providesymbol(para);
        else if (keyword == "ENTRYNAME")
          exe.load_entryname(para);
        else if (keyword == "ISSHAREDLIBRARY")
          exe.load_issharedlibrary();
        else if (keyword == "IMAGEBASE")
          exe.load_imagebase(para);
        else if (keyword != "STABS")
          handled = false;
        break;
      case tpass::order:
        if (keyword == "EXESECTION")
          exe.order_exesection(para);
        else if (keyword == "ENDEXESECTION")
          exe.order_endexesection();
        else if (keyword == "OBJSECTION")
          exe.order_objsection(para);
        else if (keyword == "ZEROS")
          exe.order_zeros(para);
        else if (keyword == "BYTE")
          exe.order_values(1, para);
        else if (keyword == "WORD")
          exe.order_values(2, para);
        else if (keyword == "LONG")
          exe.order_values(4, para);
        else if (keyword == "QUAD")
          exe.order_values(8, para);
        else if (keyword == "SYMBOL")
          exe.order_symbol(para);
        else if (keyword == "PROVIDE")
          exe.order_providesymbol(para);
        else
          handled = false;
        break;
      case tpass::mempos:
        if (keyword == "EXESECTION")
          exe.mempos_exesection(para);
        else if (keyword == "ENDEXESECTION")
          exe.mempos_endexesection();
        else if (keyword == "HEADER")
          exe.mempos_header();
        else
          handled = false;
        break;
      case tpass::datapos:
        if (keyword == "EXESECTION")
          exe.datapos_exesection(para);
        else if (keyword == "ENDEXESECTION")
          exe.datapos_endexesection();
        else if (keyword == "HEADER")
          exe.datapos_header();
        else if (keyword == "SYMBOLS")
          exe.datapos_symbols();
        else
          handled = false;
        break;
    }
    // One pass that knows the line is enough. The mark is never taken back, so the last check
    // finds just the lines that no pass used.
    if (handled) linehandled[lineno] = 1;
  }
}

// Works through the file in blocks of 65536 bytes, carrying the checksum along. The last read is
// usually short, which is why gcount and not the block size is passed on. A file that can't be
// opened gives an error and 0.
uint32_t filecrc32(const std::string& fn) {
  std::ifstream in(fn, std::ios::binary);
  if (!in) {
    comment(level_error, "Can't open file: " + fn);
    return 0;
  }
  std::vector<char> block(65536);
  uint32_t crc = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    crc = updatecrc32(crc, block.data(), static_cast<size_t>(in.gcount()));
  }
  return crc;
}

// Does the whole internal link: build the script, load, resolve, order, place and write. The steps
// depend on each other's results, so their order is fixed, and an error skips the stages after it
// but not the cleaning up at the end.
bool TInternalLinker::runlinkscript(const std::string& outputname) {
  message1(exec_i_linking, outputname);
  exeoutput = exeoutputclass();
  defaultlinkscript();
  if (current_settings.global_switches.contains(gs_link_map)) {
    exemap = std::make_unique<texemap>(current_module->map_file);
    exemap->add("Used linker script");
    exemap->add("");
    for (const std::string& line : strings(scriptlines)) exemap->add(line);
    exeoutput->exemap = exemap.get();
  }
  scriptlinecount = 0;
  // Only warns about unknown words, before any work is done. The count includes blank lines,
  // because runpass numbers the lines in the same way.
  for (const std::string& line : strings(scriptlines)) {
    ++scriptlinecount;
    std::string keyword, para, rest;
    if (!splitscriptline(line, keyword, para, rest)) continue;
    if (!rest.empty()) comment(level_warning, "Unknown part \"" + rest + "\" in \"" + line + "\" internal linker script");
    if (std::find(std::begin(script_keywords), std::end(script_keywords), keyword) == std::end(script_keywords))
      comment(level_warning, "Unknown keyword \"" + keyword + "\" in \"" + line + "\" internal linker script");
  }
  // One mark for each script line, found by its position. scriptlines must therefore not gain or
  // lose lines until the last check below.
  linehandled.assign(static_cast<size_t>(scriptlinecount), 0);
  libloadstack.assign(1, &libloadlist);
  TExeOutput& exe = *exeoutput;
  exe.load_start();
  runpass(tpass::load);
  if (errorcount() == 0) {
    // Groups and libraries must be loaded completely by now, since symbols are looked up across
    // all of libloadlist.
    exe.resolvesymbols(libloadlist);
    exe.generatelibraryimports(importlibs);
    exe.fixupsymbols();
  }
  if (errorcount() == 0) {
    exe.parsescript(scriptlines);
    exe.order_start();
    runpass(tpass::order);
    exe.order_end();
    exe.removeunreferencedsections();
    exe.markemptysections();
    exe.afterunusedsectionremoval();
  }
  if (errorcount() == 0) {
    exe.mempos_start();
    runpass(tpass::mempos);
    // Relocations need final addresses, so they follow the mempos pass that gives the sections
    // their places.
    exe.fixuprelocations();
    exe.removeunusedexesymbols();
    exe.printmemorymap();
  }
  if (errorcount() == 0) {
    if (current_settings.global_switches.contains(gs_link_separate_dbg_file)) {
      // The debug sections go into a file of their own, which the image
      // names with its checksum.
      const std::string dbgname = changefileext(outputname, ".dbg");
      // Mode 1 is set before the positions are worked out, and the datapos pass is run for this
      // file alone; the image gets a pass of its own further down.
      exe.exewritemode = 1;
      exe.datapos_start();
      runpass(tpass::datapos);
      if (exe.writeexefile(dbgname)) {
        exe.exewritemode = 2;
        exe.removedebuginfo();
        // The checksum is taken from the finished file on disk, so this can't move ahead of
        // writeexefile.
        exe.generatedebuglink(extractfilename(dbgname), filecrc32(dbgname));
        // Removing the debug sections and adding the link changes the set of sections, so the
        // memory positions are worked out again.
        exe.mempos_start();
        runpass(tpass::mempos);
      } else {
        comment(level_error, "Can't create executable " + dbgname);
      }
    } else {
      exe.exewritemode = 0;
    }
  }
  if (errorcount() == 0) {
    exe.datapos_start();
    runpass(tpass::datapos);
    if (!exe.writeexefile(outputname)) comment(level_error, "Can't create executable " + outputname);
    int32_t i = 0;
    // Goes by the marks of all passes, datapos included, so it can't be done earlier. When errors
    // cut the link short it is skipped, as lines of the later passes would be warned about
    // wrongly.
    for (const std::string& line : strings(scriptlines))
      if (!linehandled[static_cast<size_t>(i++)]) comment(level_warning, "\"" + line + "\" internal linker script not handled");
    status.code_size = static_cast<int64_t>(getcodesize(exe));
    status.data_size = static_cast<int64_t>(getdatasize(exe));
    message1(exec_x_sizecodebytes, tostr(getcodesize(exe)));
    message1(exec_x_sizeinitializeddatabytes, tostr(getdatasize(exe)));
    message1(exec_x_sizeuninitializeddata, tostr(getbsssize(exe)));
    message1(exec_x_stackspacereservedbytes, tostr(stacksize));
  }
  // exeoutput holds only a plain pointer to the map. It is cleared before the map is destroyed, so
  // that exeoutput has no dangling pointer when it is destroyed in turn.
  exeoutput->exemap = nullptr;
  exemap.reset();
  exeoutput.reset();
  libloadstack.clear();
  return true;
}

}  // namespace zrk
