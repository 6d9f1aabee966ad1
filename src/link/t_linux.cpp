#include "link/t_linux.h"

#include <unistd.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/i_linux.h"
#include "core/verbose.h"
#include "link/comprsrc.h"
#include "link/cscript.h"
#include "modules/fmodule.h"

namespace zrk {

const tarinfo ar_gnu_ar_info = {
    .id = ar_gnu_ar, .addfilecmd = "", .arfirstcmd = "", .arcmd = "ar qS $LIB $FILES", .arfinishcmd = "ar s $LIB"};

namespace {
bool has_control_character(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}
}  // namespace

// A name ld reads in double quotes (no escapes there).
bool fits_quoted(const std::string& s) {
  if (has_control_character(s) || s.find('"') != std::string::npos) {
    message1(exec_e_namenotinlinkerfile, s);
    return false;
  }
  return true;
}

// A library name written unquoted after -l.
bool fits_bare(const std::string& s) {
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '+';
    if (!ok) {
      message1(exec_e_namenotinlinkerfile, s);
      return false;
    }
  }
  return true;
}

bool write_searchdirs(TLinkRes& linkres) {
  bool ok = true;
  auto dirs = [&](const TSearchPathList& list) {
    for (const std::string& dir : strings(list)) {
      if (fits_quoted(dir))
        linkres.add("SEARCH_DIR(\"" + dir + "\")");
      else
        ok = false;
    }
  };
  if (current_module) dirs(current_module->library_path);
  if (librarysearchpath) dirs(*librarysearchpath);
  return ok;
}

// The version script of a library: the exported names global (the list is
// emptied), everything else local.
void write_version_block(TLinkRes& linkres) {
  linkres.add("VERSION");
  linkres.add("{");
  linkres.add("  {");
  TCmdStrList* names = do_getexportednames();
  if (names && !names->empty()) {
    linkres.add("    global:");
    while (!names->empty()) linkres.add("      " + names->getfirst() + ";");
  }
  for (const char* line : {"    local:", "      *;", "  };", "}"}) linkres.add(line);
}

// "-l" and the name cut at the shared-library extension.
std::string library_option(const std::string& s) {
  const size_t ext =
      target_info.ext_sharedlib.empty() ? std::string::npos : s.find(target_info.ext_sharedlib);
  return "-l" + s.substr(0, ext);
}

namespace {

const tglobalswitches& gs() { return current_settings.global_switches; }
bool profiling() { return current_settings.module_switches.contains(ms_profile); }
bool pic() { return current_settings.module_switches.contains(ms_create_pic); }
bool staticflag() { return gs().contains(gs_link_staticflag); }
bool old_binutils_script() { return gs().contains(gs_link_pre_binutils_2_19) && sysrootpath.empty(); }

// The name of the C library among the shared libraries.
constexpr const char* libc_entry = "c";

// A C start-up file looked up on the library path; warning 9034 when it
// isn't there.
void add_crt_file(TLinkRes& linkres, const std::string& name, bool& ok) {
  std::string found;
  if (librarysearchpath && librarysearchpath->findfile(name, false, found)) {
    ok = linkres.addfilename(maybequoted(found)) && ok;
  } else {
    message1(exec_w_notfoundprobablycause, name);
  }
}

void write_section_block(TLinkRes& linkres) {
  linkres.add("SECTIONS");
  linkres.add("{");
  linkres.add(gs().contains(gs_link_pre_binutils_2_19) ? "  .data           :" : "  .zrkdata           :");
  linkres.add("  {");
  linkres.add("    KEEP (*(.zrk .zrk.n_version .zrk.n_links))");
  linkres.add("  }");
  linkres.add("  .threadvar : { *(.threadvar .threadvar.* .gnu.linkonce.tv.*) }");
  linkres.add("}");
  if (!gs().contains(gs_link_pre_binutils_2_19)) linkres.add("INSERT AFTER .data;");
}

}  // namespace

void tlinkerlinux::create() {
  TExternalLinker::create();
  if (dontlinkstdlibpath || !librarysearchpath) return;
  for (const char* dirs : {"=/lib;=/usr/lib;=/usr/X11R6/lib", "=/usr/lib64", "=/usr/lib/aarch64-linux-gnu",
                           "=/lib/aarch64-linux-gnu"})
    librarysearchpath->addlibrarypath(sysrootpath, dirs, true);
}

void tlinkerlinux::setdefaultinfo() {
  const std::string script = old_binutils_script() ? "" : " -T";
  templates.exetemplates[0] =
      "ld  $OPT $DYNLINK $STATIC $GCSECTIONS $STRIP $MAP $LTO -L. -o $EXE" + script + " $RES";
  templates.libtemplates[0] =
      "ld  $OPT $INIT $FINI $SONAME $MAP $LTO -shared $GCSECTIONS -L. -o $EXE" + script + " $RES";
  templates.libtemplates[1] = "strip --strip-unneeded $EXE";
  templates.debugtemplates = {"objcopy --only-keep-debug $EXE $DBG",
                              "objcopy \"--add-gnu-debuglink=$DBGX\" $EXE", "strip --strip-unneeded $EXE"};
  if (fileexists(sysrootpath + "/lib/ld-linux-aarch64.so.1", false)) {
    templates.dynlinkername = "/lib/ld-linux-aarch64.so.1";
    libctype = libc_glibc;
  } else if (fileexists(sysrootpath + "/lib/ld-uClibc.so.0", false)) {
    templates.dynlinkername = "/lib/ld-uClibc.so.0";
    libctype = libc_uclibc;
  } else {
    templates.dynlinkername = "/lib/ld-linux-aarch64.so.1";
    libctype = libc_glibc;
  }
}

void tlinkerlinux::loadpredefinedlibraryorder() {
  if (gs().contains(gs_link_no_default_lib_order) || !linklibraryorder) return;
  for (const auto& [name, weight] : std::initializer_list<std::pair<const char*, int32_t>>{
           {"gcc", 15}, {"c", 100}, {"gmon", 120}, {"dl", 140}, {"pthread", 160}})
    linklibraryorder->add(name, "", weight);
}

void tlinkerlinux::initsysinitunitname() {
  const std::string libcname = target_info.prefix_shared_clib + libc_entry + target_info.ext_shared_clib;
  linklibc = false;
  if (loaded_units)
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->other_shared_libs.find(libcname) || m->other_shared_libs.find(libc_entry)) linklibc = true;
  reorder = linklibc && reorderentries();
  const bool uclibc = libctype == libc_uclibc;
  if (current_module != nullptr && current_module->builds_library) {
    prtobj = "dllprt0";
    sysinitunitname = "si_dll";
  } else if (profiling()) {
    linklibc = true;
    prtobj = uclibc ? "ugprt0" : "gprt0";
    sysinitunitname = uclibc ? "si_ucg" : "si_g";
  } else if (linklibc) {
    prtobj = uclibc ? "ucprt0" : "cprt0";
    sysinitunitname = uclibc ? "si_uc" : "si_c";
  } else {
    prtobj = "prt0";
    sysinitunitname = "si_prc";
  }
}

bool tlinkerlinux::writeresponsefile(bool isdll) {
  TLinkRes linkres(outputexedir + templates.responsefilename, true);
  if (profiling()) {
    if (libctype != libc_glibc) addsharedlibrary("gmon");
    addsharedlibrary(libc_entry);
  }
  bool ok = write_searchdirs(linkres);
  if (isdll) write_version_block(linkres);
  ok = write_objects(linkres) && ok;
  ok = write_static_libraries(linkres) && ok;
  if (reorder) expandandapplyorder(sharedliblist);
  // A library that doesn't link the C library does not name the dynamic
  // linker as an input either: needed by a library, the GNU loader takes
  // its own malloc from the C library and stops the program when there is
  // none ("undefined symbol: calloc").
  const bool sharedlibs = !sharedliblist.empty();
  if (sharedlibs) ok = write_shared_libraries(linkres) && ok;
  if (linklibc && libctype != libc_uclibc) ok = write_crt_end(linkres) && ok;
  if (!isdll) templates.exetemplates[0] += sharedlibs && !linklibc ? " -e _dynamic_start" : " -e _start";
  write_section_block(linkres);
  // A script missing a name would link something else: it isn't written.
  if (!ok) return false;
  return linkres.writetodisk();
}

// The start-up object, the C start-up files and the objects.
bool tlinkerlinux::write_objects(TLinkRes& linkres) {
  bool ok = true;
  linkres.startsection("INPUT(");
  const std::string start = prtobj.empty() ? std::string() : findobjectfile(prtobj, "", false);
  if (!start.empty()) ok = linkres.addfilename(maybequoted(start));
  if (linklibc && libctype != libc_uclibc) {
    add_crt_file(linkres, "crti.o", ok);
    add_crt_file(linkres, pic() ? "crtbeginS.o" : staticflag() ? "crtbeginT.o" : "crtbegin.o", ok);
  }
  while (!objectfilelist.empty()) {
    const std::string s = objectfilelist.getfirst();
    if (!s.empty()) ok = linkres.addfilename(maybequoted(s)) && ok;
  }
  // The run-time library's start-up object of a program without the C
  // library begins _init and _fini; prt0end, beside it, ends them after
  // every object's .init and .fini code (crti and crtn do that with the C
  // library).  A start-up object of another library comes without one.
  if (prtobj == "prt0" && !start.empty()) {
    const std::string end = extractfilepath(start) + "prt0end" + target_info.ext_obj;
    if (fileexists(end, false)) ok = linkres.addfilename(maybequoted(end)) && ok;
  }
  linkres.endsection(")");
  return ok;
}

bool tlinkerlinux::write_static_libraries(TLinkRes& linkres) {
  if (staticliblist.empty()) return true;
  bool ok = true;
  linkres.add("GROUP(");
  while (!staticliblist.empty()) ok = linkres.addfilename(maybequoted(staticliblist.getfirst())) && ok;
  linkres.add(")");
  return ok;
}

// The shared libraries as -l options; the C library entry alone (without
// reordering) is linked through the group that follows.
bool tlinkerlinux::write_shared_libraries(TLinkRes& linkres) {
  bool ok = true;
  const auto* first = static_cast<const TCmdStrListItem*>(sharedliblist.first());
  if (sharedliblist.count() > 1 || first->str != libc_entry || reorder) {
    linkres.add("INPUT(");
    while (!sharedliblist.empty()) {
      const std::string s = sharedliblist.getfirst();
      if (s == libc_entry && !reorder)
        linklibc = true;
      else if (fits_bare(s))
        linkres.add(library_option(s));
      else
        ok = false;
    }
    linkres.add(")");
  } else {
    linklibc = true;
    sharedliblist.clear();
  }
  if (staticflag() || (linklibc && !reorder)) {
    linkres.add("GROUP(");
    if (staticflag()) {
      linkres.add("-lgcc");
      std::string found;
      if (librarysearchpath && librarysearchpath->findfile("libgcc_eh.a", false, found))
        linkres.add("-lgcc_eh");
    }
    if (linklibc && !reorder) linkres.add("-lc");
    linkres.add(")");
  }
  return ok;
}

bool tlinkerlinux::write_crt_end(TLinkRes& linkres) {
  bool ok = true;
  linkres.startsection("INPUT(");
  add_crt_file(linkres, pic() ? "crtendS.o" : "crtend.o", ok);
  add_crt_file(linkres, "crtn.o", ok);
  linkres.endsection(")");
  return ok;
}

namespace {

bool gcsections() {
  return gs().contains(gs_link_smart) && target_info.flags.contains(tf_smartlink_sections) &&
         target_asm.flags.contains(af_smartlink_sections);
}

std::string mapvalue(const std::string& out) {
  return gs().contains(gs_link_map) ? "-Map " + maybequoted(changefileext(out, ".map")) : "";
}

// The executable's placeholders of the ld template.
std::vector<tplaceholder> executable_values(const tlinkerlinux& l, const std::string& exe) {
  std::string dynlink;
  if (profiling() || (!l.templates.dynlinkername.empty() && !l.sharedliblist.empty())) {
    dynlink = "--dynamic-linker=" + l.templates.dynlinkername;
    if (cshared) dynlink += " --shared ";
    if (!rlinkpath.empty()) dynlink += " --rpath-link " + rlinkpath;
    if (dynlink.size() > 255) message2(exec_e_nametoolong, dynlink, "255");
  }
  const bool strip = gs().contains(gs_link_strip) && !gs().contains(gs_link_separate_dbg_file);
  return {{"$EXE", maybequoted(exe)},
          {"$OPT", l.templates.userlinkoptions},
          {"$RES", maybequoted(outputexedir + l.templates.responsefilename)},
          {"$STATIC", gs().contains(gs_link_staticflag) ? "-static" : ""},
          {"$STRIP", strip ? "-s" : strip_debug_option()},
          {"$GCSECTIONS", gcsections() ? "--gc-sections" : ""},
          {"$DYNLINK", dynlink},
          {"$MAP", mapvalue(exe)},
          {"$LTO", ""}};
}

// The longest soname the library template records.
constexpr size_t soname_max = 80;

// The library's placeholders of the ld template.
std::vector<tplaceholder> library_values(const tlinkerlinux& l, const std::string& lib) {
  // A shortened soname would name another file: error 09042 instead.
  const std::string soname = extractfilename(lib);
  if (soname.size() > soname_max) message2(exec_e_nametoolong, soname, tostr(soname_max));
  return {{"$EXE", maybequoted(lib)},
          {"$OPT", l.templates.userlinkoptions},
          {"$RES", maybequoted(outputexedir + l.templates.responsefilename)},
          {"$INIT", "-init ZRK_SHARED_LIB_START"},
          {"$FINI", "-fini ZRK_LIB_EXIT"},
          {"$SONAME", "-soname " + maybequoted(soname)},
          {"$MAP", mapvalue(lib)},
          {"$LTO", ""},
          {"$GCSECTIONS", gcsections() ? "--gc-sections" : ""}};
}

// The separate debug file: the three templates in order, stopping at the
// first failure.
bool make_debug_file(tlinkerlinux& l, const tmodule& m) {
  const std::vector<tplaceholder> values = {{"$EXE", maybequoted(m.executable_file)},
                                            {"$DBGFN", maybequoted(extractfilename(m.debug_file))},
                                            {"$DBGX", doublequoted_inner(m.debug_file)},
                                            {"$DBG", maybequoted(m.debug_file)}};
  for (const std::string& t : l.templates.debugtemplates) {
    std::string cmd, para;
    splitbincmd(t, cmd, para);
    if (!l.doexec(l.findutil(utilsprefix + cmd), substitute(para, values), true, false)) return false;
  }
  return true;
}

}  // namespace

// The output of an earlier run never stands for this one: removed before
// ld runs, and when the run had errors or the script can't be written.
// False when nothing is to be linked.
bool tlinkerlinux::prepare_output(bool isdll) {
  const tmodule& m = *current_module;
  if (!startoutput(m, outputfile(m))) return false;
  if (!writeresponsefile(isdll)) {
    discardoutputs(m);
    return false;
  }
  return true;
}

// Runs the template's tool (ld) with the placeholders replaced and the
// extra options appended.
bool tlinkerlinux::run_template(const std::string& templ, const std::vector<tplaceholder>& values,
                                const std::string& extra) {
  std::string cmd, para;
  splitbincmd(templ, cmd, para);
  return doexec(findutil(utilsprefix + cmd), substitute(para, values) + extra, true, false);
}

bool tlinkerlinux::makeexecutable() {
  if (current_module == nullptr) internalerror(2026122804);
  const tmodule& m = *current_module;
  const std::string& exe = m.executable_file;
  const std::vector<tplaceholder> values = executable_values(*this, exe);
  if (!prepare_output(false)) return false;
  std::string extra;
  if (exportsseen) extra += " -E";
  if (gs().contains(gs_large_data)) extra += " --no-relax";
  bool success = run_template(templates.exetemplates[0], values, extra);
  if (success && gs().contains(gs_link_separate_dbg_file)) success = make_debug_file(*this, m);
  if (success && linking_on()) {
    ::unlink((outputexedir + templates.responsefilename).c_str());
    if (checkverbosity(level_info)) postprocessexecutable(exe, false);
  }
  return success;
}

bool tlinkerlinux::makesharedlibrary() {
  if (current_module == nullptr) internalerror(2026122963);
  const std::string& lib = current_module->shared_library_file;
  const std::vector<tplaceholder> values = library_values(*this, lib);
  if (!prepare_output(true)) return false;
  bool success = run_template(templates.libtemplates[0], values, "");
  if (success && gs().contains(gs_link_strip)) {
    templates.libtemplates[1] = "strip --discard-all --strip-debug $EXE";
    success = run_template(templates.libtemplates[1], {{"$EXE", maybequoted(lib)}}, "");
  }
  if (success && linking_on()) ::unlink((outputexedir + templates.responsefilename).c_str());
  return success;
}

void t_linux_initialization() {
  // Every target names this archiver; it is registered once, by the first
  // target unit.
  registerar(ar_gnu_ar_info);
  registerlinker(ld_linux, linkerclass<tlinkerlinux>);
  registertarget(system_aarch64_linux_info);
  registerres(res_elf_info, create_winlike_resourcefile);
}

}  // namespace zrk
