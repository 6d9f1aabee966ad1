#include "link/t_darwin.h"

#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <vector>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/i_darwin.h"
#include "core/verbose.h"
#include "link/comprsrc.h"
#include "link/cscript.h"
#include "modules/fmodule.h"

namespace zrk {

namespace {

const tglobalswitches& gs() { return current_settings.global_switches; }
bool profiling() { return current_settings.module_switches.contains(ms_profile); }
bool ios() { return target_info.system == system_aarch64_ios; }

// The name of the C library among the shared libraries.
constexpr const char* libc_entry = "c";

// The tool that stands for one of Apple's (ld, strip, dsymutil): the
// first of the names found in -FD or on the executable path, with the -XP
// prefix in front; the first name when none is found (the search reports
// it then).
std::string tool_name(std::initializer_list<const char*> names) {
  std::string found;
  for (const char* n : names) {
    const std::string name = utilsprefix + n;
    if (!utilsdirectory.empty() && findfileindir(name, utilsdirectory, true, found)) return name;
    if (findexe(name, true, found)) return name;
  }
  return utilsprefix + *names.begin();
}

// ld64.lld, LLVM's Mach-O linker, stands for ld; LLVM's strip and dsymutil
// read Mach-O files on every host.
std::string linker_name() { return tool_name({"ld64.lld", "ld64.lld-14"}); }
std::string strip_name() { return tool_name({"llvm-strip", "llvm-strip-14", "strip"}); }
std::string dsymutil_name() { return tool_name({"dsymutil", "llvm-dsymutil", "dsymutil-14"}); }

// The deployment version of the target and its platform name.
std::string platform_option() {
  if (ios()) {
    const std::string v = iphoneosversionmin.empty() ? "9.0.0" : iphoneosversionmin;
    return "-platform_version ios " + v + " " + v;
  }
  const std::string v = macosxversionmin.empty() ? "11.0.0" : macosxversionmin;
  return "-platform_version macos " + v + " " + v;
}

}  // namespace

void tlinkerdarwin::create() {
  TExternalLinker::create();
  if (!dontlinkstdlibpath && librarysearchpath) librarysearchpath->addlibrarypath(sysrootpath, "=/usr/lib", true);
}

void tlinkerdarwin::setdefaultinfo() {
  bundle = apptype == app_bundle;
  templates.exetemplates[0] =
      "ld $PRTOBJ $TARGET $EMUL $OPT $DYNLINK $STATIC $GCSECTIONS $STRIP $MAP $LTO $ORDERSYMS -multiply_defined "
      "suppress -L. -o $EXE $CATRES $FILELIST";
  templates.libtemplates[0] = std::string("ld $PRTOBJ $TARGET $EMUL $OPT $GCSECTIONS $MAP $LTO $ORDERSYMS -dynamic ") +
                              (bundle ? "-bundle" : "-dylib") + " -multiply_defined suppress -L. -o $EXE $CATRES $FILELIST";
  templates.libtemplates[1] = "strip -x $EXE";
  templates.dynlinkername.clear();
}

void tlinkerdarwin::loadpredefinedlibraryorder() {
  if (!linklibraryorder) return;
  linklibraryorder->add("gcc", "", 15);
  linklibraryorder->add("c", "", 50);
}

void tlinkerdarwin::initsysinitunitname() { sysinitunitname = "sysinit"; }

std::string tlinkerdarwin::getdarwincrt1objname(bool isdll) const {
  if (!isdll) return profiling() ? "gcrt1.o" : "";
  if (!ios()) return {};
  if (compareversionstrings(iphoneosversionmin, "3.1") < 0) return bundle ? "bundle1.o" : "dylib1.o";
  return {};
}

std::string tlinkerdarwin::getdarwinprtobjname(bool isdll) const {
  const std::string name = getdarwincrt1objname(isdll);
  if (name.empty()) return {};
  std::string found;
  if (!(librarysearchpath && librarysearchpath->findfile(name, false, found))) found = "/usr/lib/" + name;
  return maybequoted(found);
}

bool tlinkerdarwin::writeresponsefile(bool /*isdll*/) {
  const bool reorder = reorderentries();
  if (reorder) expandandapplyorder(sharedliblist);
  TLinkRes linkres(outputexedir + templates.responsefilename, false);
  if (!sysrootpath.empty()) {
    linkres.add("-syslibroot");
    linkres.add(sysrootpath);
  }
  linkres.add("-arch");
  linkres.add("arm64");
  // The deployment version, as the platform the linked image names.
  std::string platform = platform_option();
  for (size_t start = 0; start < platform.size();) {
    size_t blank = platform.find(' ', start);
    if (blank == std::string::npos) blank = platform.size();
    linkres.add(platform.substr(start, blank - start));
    start = blank + 1;
  }
  auto dirs = [&](const TSearchPathList& list, const char* option) {
    for (const std::string& dir : strings(list)) linkres.add(option + dir);
  };
  if (current_module) dirs(current_module->library_path, "-L");
  if (librarysearchpath) dirs(*librarysearchpath, "-L");
  if (current_module) dirs(current_module->framework_path, "-F");
  if (frameworksearchpath) dirs(*frameworksearchpath, "-F");
  // The object files reach the linker only through -filelist.
  linkfilesname = uniquename("linkfiles") + ".res";
  TLinkRes files(outputexedir + linkfilesname, false);
  while (!objectfilelist.empty()) {
    const std::string s = objectfilelist.getfirst();
    if (!s.empty()) files.add(targetfixfilename(s));
  }
  while (!staticliblist.empty()) linkres.addfilename(staticliblist.getfirst());
  // libSystem: the run-time library's own text stub when it has one.
  std::string stub;
  if (unitsearchpath && unitsearchpath->findfile("libSystem.tbd", false, stub))
    linkres.add(stub);
  // The C library is libSystem itself: with the stub it gets no line of
  // its own; without, one "-lc" follows the other libraries (unless the
  // order was re-sorted, which places it).
  const bool anylibs = !sharedliblist.empty();
  while (!sharedliblist.empty()) {
    std::string s = sharedliblist.getfirst();
    if (const size_t ext = s.find(target_info.ext_sharedlib); ext != std::string::npos) s.resize(ext);
    if (s == libc_entry && (!reorder || !stub.empty())) continue;
    linkres.add("-l" + s);
  }
  if (anylibs && !reorder && stub.empty()) linkres.add("-lc");
  while (!frameworklist.empty()) {
    linkres.add("-framework");
    linkres.add(frameworklist.getfirst());
  }
  return files.writetodisk() && linkres.writetodisk();
}

bool tlinkerdarwin::dolink(bool isdll) {
  if (current_module == nullptr) internalerror(2026123002);
  const tmodule& m = *current_module;
  const std::string& out = isdll ? m.shared_library_file : m.executable_file;
  if (!startoutput(m, out)) return false;
  if (!writeresponsefile(isdll)) {
    discardoutputs(m);
    return false;
  }
  const std::string orderfile = writesymbolorderfile();
  const std::string response = outputexedir + templates.responsefilename;
  const std::string filelist = outputexedir + linkfilesname;
  // The template's program, ld, is run as ld64.lld (linker_name).
  std::string cmd, para;
  splitbincmd(isdll ? templates.libtemplates[0] : templates.exetemplates[0], cmd, para);
  const bool smart = gs().contains(gs_link_smart);
  std::vector<tplaceholder> values = {
      {"$EXE", maybequoted(isdll ? expandfilename(out) : out)},
      {"$OPT", templates.userlinkoptions},
      {"$TARGET", ""},
      {"$EMUL", ""},
      {"$MAP", gs().contains(gs_link_map) ? "-map " + maybequoted(changefileext(out, ".map")) : ""},
      // Each line one argument, as the tools are run without a shell.
      {"$CATRES", TExternalLinker::filelines(response, true)},
      {"$RES", maybequoted(response)},
      {"$LTO", ""},
      {"$ORDERSYMS", orderfile.empty() ? "" : "-order_file " + maybequoted(orderfile)},
      {"$FILELIST", "-filelist " + maybequoted(filelist)},
      {"$GCSECTIONS", smart ? "-dead_strip -no_dead_strip_inits_and_terms" : ""},
      {"$PRTOBJ", getdarwinprtobjname(isdll)}};
  if (isdll) {
    values.push_back({"$INIT", "-init ZRK_LIB_START"});
    values.push_back({"$FINI", "-fini ZRK_LIB_EXIT"});
    values.push_back({"$SONAME", "-soname " + extractfilename(out)});
  } else {
    values.push_back({"$STATIC", gs().contains(gs_link_staticflag) ? "-static" : ""});
    // ld64.lld, which stands for ld, does not implement -x: the strip run
    // after the link removes the local symbols, as for a library.
    values.push_back({"$STRIP", ""});
    values.push_back({"$DYNLINK", cshared ? " -dynamic" : ""});
  }
  para = substitute(para, values);
  if (!isdll && profiling() && compareversionstrings(macosxversionmin, "10.8") >= 0) para += " -no_new_main";
  // dyld enters at _main unless the main stub is named otherwise (-XM).
  if (!isdll && mainaliasname != "main") para += " -e " + maybequoted(target_info.c_symbol_prefix + mainaliasname);
  // A library's exported names go to the linker's list; without one every
  // global symbol is exported.
  linksymsname.clear();
  if (isdll) {
    TCmdStrList* names = do_getexportednames();
    if (names && !names->empty()) {
      linksymsname = uniquename("linksyms") + ".zrk";
      TScript syms(outputexedir + linksymsname);
      while (!names->empty()) syms.add(names->getfirst());
      if (!syms.writetodisk()) return false;
      para += " -exported_symbols_list " + maybequoted(outputexedir + linksymsname);
    }
    // A bundle is loaded by path: only a dynamic library has an install
    // name.
    if (!bundle) para += " -install_name " + maybequoted("@rpath/" + extractfilename(out));
  }
  const std::string ldprog = findutil(linker_name());
  const bool dwarf23 = target_dbg.id == dbg_dwarf2 || target_dbg.id == dbg_dwarf3;
  std::string dsymprog, dsympara;
  if (dwarf23 && gs().contains(gs_link_separate_dbg_file)) {
    dsymprog = findutil(dsymutil_name());
    dsympara = maybequoted(out);
  }
  bool success;
  std::string script;
  if (linking_on()) {
    // ld and dsymutil run from the link script "qmaslink", every word of
    // their command lines single-quoted there.
    std::unique_ptr<TAsmScript> s = generatescript(outputexedir + "qmaslink");
    s->addlinkcommand(ldprog, para, "");
    if (!dsymprog.empty()) s->addlinkcommand(dsymprog, dsympara, "");
    script = s->scriptname;
    if (!s->writetodisk()) return false;
    std::string run = script;
    if (!run.starts_with('/')) run = "./" + run;
    success = doexec(run, "", true, true);
  } else {
    success = doexec(ldprog, para, true, true);
    if (success && !dsymprog.empty()) success = doexec(dsymprog, dsympara, false, true);
  }
  if (success && gs().contains(gs_link_strip)) {
    splitbincmd(templates.libtemplates[1], cmd, para);
    success = doexec(findutil(strip_name()), substitute(para, {{"$EXE", maybequoted(out)}}), false, false);
  }
  if (success && linking_on()) {
    ::unlink(response.c_str());
    ::unlink(filelist.c_str());
    if (!linksymsname.empty()) ::unlink((outputexedir + linksymsname).c_str());
    if (!script.empty()) ::unlink(script.c_str());
    if (!orderfile.empty()) ::unlink(orderfile.c_str());
  }
  return success;
}

void t_darwin_initialization() {
  // The export and import generators are bound by their own units.
  registerlinker(ld_darwin, linkerclass<tlinkerdarwin>);
  registertarget(system_aarch64_ios_info);
  registertarget(system_aarch64_darwin_info);
  // Resources in a Mach-O object linked into the image, or (-We) in a file
  // of their own beside it.
  registerres(res_macho_info, create_winlike_resourcefile);
  registerres(res_ext_info, create_winlike_resourcefile);
}

}  // namespace zrk
