/*
 * Links Android programs and shared libraries by describing the inputs in an ld script and then
 * running outside tools. A link goes through dolink, which clears the way for the output, fetches
 * the JNI entry name, builds the option text, has the script written and then runs ld, followed by
 * objcopy and strip when a separate debug file is wanted. The script writer relies on state set
 * before it: the start-up object and the reorder choice from initsysinitunitname, and the JNI name
 * from dolink. Writing the script empties the driver's object and library lists, so they serve one
 * link only.
 */
#include "link/t_android.h"

#include <unistd.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/i_android.h"
#include "core/i_linux.h"
#include "core/verbose.h"
#include "link/comprsrc.h"
#include "link/t_linux.h"
#include "modules/fmodule.h"

namespace zrk {

namespace {

const tglobalswitches& gs() { return current_settings.global_switches; }
bool pic() { return current_settings.module_switches.contains(ms_create_pic); }
bool staticflag() { return gs().contains(gs_link_staticflag); }

// The name of the C library among the shared libraries.
constexpr const char* libc_entry = "c";

// The longest option text ld gets from the template.
constexpr size_t option_max = 255;

// A start or end object on the library path, else its plain name (ld
// reports it when it can't find it either).
std::string crt_file(const std::string& name) {
  std::string found;
  if (librarysearchpath && librarysearchpath->findfile(name, false, found)) return maybequoted(found);
  return maybequoted(name);
}

// The closing INSERT makes ld add this block to its built-in script; without it, a script given
// with -T would replace the built-in one. KEEP holds the listed sections when --gc-sections would
// drop them as unreferenced.
void write_section_block(TLinkRes& linkres, const std::string& jniname) {
  for (const char* line : {"SECTIONS", "{", "  .data           :", "  {",
                           "    KEEP (*(.zrk .zrk.n_version .zrk.n_links))", "  }", "}", "INSERT AFTER .data1"})
    linkres.add(line);
  // Both symbols are always defined. Without a JNI routine they become "ZRK_JNI_ON_LOAD = 0;" and
  // "ZRK_LIB_MAIN_ANDROID = PASCALMAIN;".
  linkres.add("ZRK_JNI_ON_LOAD = " + (jniname.empty() ? std::string("0") : jniname) + ";");
  linkres.add(std::string("ZRK_LIB_MAIN_ANDROID = ") +
              (jniname.empty() ? "PASCALMAIN" : "ZRK_JNI_LIB_MAIN_ANDROID") + ";");
}

bool gcsections() {
  return target_info.flags.contains(tf_smartlink_sections) && target_asm.flags.contains(af_smartlink_sections);
}

// The option text of the template's $OPT.
std::string link_options(const tlinkerandroid& l, const std::string& out, bool isdll) {
  std::string opt;
  if (!isdll && pic()) opt += " --pic-executable";
  // A separate debug file holds back -s, because objcopy must still find the debug sections in the
  // linked file; strip removes them afterwards.
  if (gs().contains(gs_link_strip) && !gs().contains(gs_link_separate_dbg_file))
    opt += " -s";
  else if (!isdll && !strip_debug_option().empty())
    opt.append(1, ' ').append(strip_debug_option());
  if (gs().contains(gs_link_map)) opt += " -Map " + maybequoted(changefileext(out, ".map"));
  if (gcsections()) opt += " --gc-sections";
  if (staticflag())
    opt += " -static";
  else if (cshared)
    opt += " -call_shared";
  if (!rlinkpath.empty()) opt += " --rpath-link " + rlinkpath;
  if (!isdll) {
    opt += " --dynamic-linker " + l.templates.dynlinkername;
    if (l.exportsseen) opt += " -E";
  }
  opt = trimspace(opt + " " + l.templates.userlinkoptions);
  // The user's options stand last, so they are the first to be cut: a text of 300 characters loses
  // its final 45.
  if (opt.size() > option_max) opt.resize(option_max);
  return opt;
}

}  // namespace

void tlinkerandroid::setdefaultinfo() {
  const std::string common =
      "ld -z max-page-size=0x1000 -z common-page-size=0x1000 -z noexecstack -z now -z relro --build-id $OPT -L. "
      "-T $RES -o $EXE";
  templates.exetemplates[0] = common + " --entry=_start";
  templates.libtemplates[0] = common + " -shared -soname $SONAME";
  templates.libtemplates[1] = "strip --strip-unneeded $EXE";
  // The order matters: the debug link stores a checksum of $DBG, so that file must exist first,
  // and stripping before the copy would leave nothing to copy.
  templates.debugtemplates = {"objcopy --only-keep-debug $EXE $DBG", "objcopy --add-gnu-debuglink=$DBG $EXE",
                              "strip --strip-unneeded $EXE"};
  templates.dynlinkername = "/system/bin/linker64";
}

void tlinkerandroid::loadpredefinedlibraryorder() {
  if (gs().contains(gs_link_no_default_lib_order) || !linklibraryorder) return;
  for (const auto& [name, weight] : std::initializer_list<std::pair<const char*, int32_t>>{
           {"gcc", 15}, {"c", 100}, {"gmon", 120}, {"dl", 140}, {"pthread", 160}})
    linklibraryorder->add(name, "", weight);
}

void tlinkerandroid::initsysinitunitname() {
  // Kept for the script writer, where it decides whether the C library is placed by the library
  // order or by a closing group.
  reorder = reorderentries();
  prtobj = current_module != nullptr && current_module->builds_library ? "dllprt0" : "prt0";
}

// The start-up object, the start object, the objects.
bool tlinkerandroid::write_objects(TLinkRes& linkres, bool isdll) {
  bool ok = true;
  linkres.startsection("INPUT(");
  if (!prtobj.empty()) ok = linkres.addfilename(maybequoted(findobjectfile(prtobj, "", false)));
  // A library takes the _so object even when static linking is asked for; the static flag only
  // chooses between the two program variants.
  const char* crtbegin = isdll ? "crtbegin_so.o" : staticflag() ? "crtbegin_static.o" : "crtbegin_dynamic.o";
  // The call stands before "&& ok" so that the remaining names are still added after one has
  // failed.
  ok = linkres.addfilename(crt_file(crtbegin)) && ok;
  while (!objectfilelist.empty()) {
    const std::string s = objectfilelist.getfirst();
    if (!s.empty()) ok = linkres.addfilename(maybequoted(s)) && ok;
  }
  linkres.endsection(")");
  return ok;
}

// The shared libraries as -l options (the C library among them), then the
// group of the C library and, linking statically, the compiler support
// library.
bool tlinkerandroid::write_shared_libraries(TLinkRes& linkres) {
  bool ok = true;
  // Without reordering, a single entry is just the C library added by writeresponsefile, which the
  // group below supplies as -lc, so no INPUT list is needed.
  if (sharedliblist.count() > 1 || reorder) {
    linkres.add("INPUT(");
    while (!sharedliblist.empty()) {
      const std::string s = sharedliblist.getfirst();
      if (fits_bare(s))
        linkres.add(library_option(s));
      else
        ok = false;
    }
    linkres.add(")");
  }
  // Drops the entry left over when the INPUT list was skipped.
  sharedliblist.clear();
  if (staticflag() || !reorder) {
    linkres.add("GROUP(");
    if (staticflag()) {
      linkres.add("-lgcc");
      std::string found;
      if (librarysearchpath && librarysearchpath->findfile("libgcc_eh.a", false, found)) linkres.add("-lgcc_eh");
    }
    if (!reorder) linkres.add("-lc");
    linkres.add(")");
  }
  return ok;
}

// Answers false, with no script written, when a name can't be added; the lists are used up even
// then.
bool tlinkerandroid::writeresponsefile(bool isdll) {
  // Added before the ordering step, so that the C library can take its place among the others.
  addsharedlibrary(libc_entry);
  TLinkRes linkres(outputexedir + templates.responsefilename, true);
  bool ok = write_searchdirs(linkres);
  if (isdll || pic()) write_version_block(linkres);
  ok = write_objects(linkres, isdll) && ok;
  if (!staticliblist.empty()) {
    // ld searches a group repeatedly until no new symbols are resolved, so static libraries may
    // refer to each other in either direction.
    linkres.add("GROUP(");
    while (!staticliblist.empty()) ok = linkres.addfilename(maybequoted(staticliblist.getfirst())) && ok;
    linkres.add(")");
  }
  if (reorder) expandandapplyorder(sharedliblist);
  if (!sharedliblist.empty()) ok = write_shared_libraries(linkres) && ok;
  // The end object closes sections that the start object opened, so it must follow the other
  // objects and libraries.
  linkres.startsection("INPUT(");
  ok = linkres.addfilename(crt_file(isdll ? "crtend_so.o" : "crtend_android.o")) && ok;
  linkres.endsection(")");
  write_section_block(linkres, jniname);
  // A script missing a name would link something else: it isn't written.
  if (!ok) return false;
  return linkres.writetodisk();
}

bool tlinkerandroid::dolink(bool isdll) {
  if (current_module == nullptr) internalerror(2026122991);
  const tmodule& m = *current_module;
  const std::string& out = isdll ? m.shared_library_file : m.executable_file;
  if (!startoutput(m, out)) return false;
  // Must be set before writeresponsefile, which puts the name into the section block.
  jniname = do_getjnionload();
  const std::string opt = link_options(*this, out, isdll);
  if (!writeresponsefile(isdll)) {
    discardoutputs(m);
    return false;
  }
  std::string cmd, para;
  splitbincmd(isdll ? templates.libtemplates[0] : templates.exetemplates[0], cmd, para);
  std::vector<tplaceholder> values = {{"$EXE", maybequoted(out)},
                                      {"$OPT", opt},
                                      {"$RES", maybequoted(outputexedir + templates.responsefilename)}};
  if (isdll) values.push_back({"$SONAME", extractfilename(out)});
  std::string bin = findutil(utilsprefix + cmd);
  // ld.bfd next to ld is preferred.
  if (const std::string bfd = changefileext(bin, ".bfd") + source_info.ext_exe; fileexists(bfd, false)) bin = bfd;
  bool success = doexec(bin, substitute(para, values), true, false);
  if (success && gs().contains(gs_link_separate_dbg_file)) {
    const std::vector<tplaceholder> dbg = {{"$EXE", maybequoted(out)},
                                           {"$DBGFN", maybequoted(extractfilename(m.debug_file))},
                                           {"$DBG", maybequoted(m.debug_file)}};
    for (const std::string& t : templates.debugtemplates) {
      splitbincmd(t, cmd, para);
      // Stops at the first failure, so the output isn't stripped when its debug sections could not
      // be copied out.
      if (!(success = doexec(findutil(utilsprefix + cmd), substitute(para, dbg), true, false))) break;
    }
  }
  // With linking off, the recorded command still needs the script file, so it stays; it also stays
  // after a failed link.
  if (success && linking_on()) ::unlink((outputexedir + templates.responsefilename).c_str());
  return success;
}

void t_android_initialization() {
  registerlinker(ld_android, linkerclass<tlinkerandroid>);
  registertarget(system_aarch64_android_info);
  registerres(res_elf_info, create_winlike_resourcefile);
}

}  // namespace zrk
