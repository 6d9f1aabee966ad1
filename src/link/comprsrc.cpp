/*
 * Turns the resource scripts named by a module into compiled resources, and gathers those of the
 * whole program into one object for the linker. compileresourcefiles rewrites the entries of the
 * module's resource_files to the names it produces, and collectresourcefiles reads those entries,
 * so a module has to pass through the first before the second. Both get a tresourcefile from the
 * target's resourcefileclass and end in tresourcefile::compile, which finds the tool, builds its
 * arguments and runs it. Failures don't throw to the caller: they switch off linking, and the
 * command can go into the ASMRES script instead.
 */
#include "link/comprsrc.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "link/cscript.h"
#include "link/link.h"
#include "modules/fmodule.h"

namespace zrk {

// Non-empty, this replaces the target's resbin as the tool that makes objects.
std::string rescompiler;
// Non-empty, this replaces the target's rcbin, wins over rcforcezrkres in the choice of the tool,
// and makes scripts compilable on a target that has no rcbin.
std::string rccompiler;
bool rcforcezrkres = false;

void comprsrc_initialization() {
  rescompiler.clear();
  rccompiler.clear();
  rcforcezrkres = false;
}

namespace {

// The script-compiler template when the resource tool compiles scripts
// (-FF).
constexpr const char* forced_rc_template = "--include $INC -of res -D ZRK -o $RES $RC";

bool names_resources(const tmodule& m) { return !m.resource_files.empty(); }

// Only the searched string is put in upper case, so the name has to be passed in upper case:
// "$OBJ" is found in "-o $obj".
bool holds_placeholder(const std::string& s, std::string_view name) {
  return upper(s).find(name) != std::string::npos;
}

// File names compared as the host compares them.
bool same_file_name(const std::string& a, const std::string& b) {
  return source_info.flags.contains(tf_files_case_sensitive) ? a == b : comparetext(a, b) == 0;
}

// An empty directory stays empty; with a separator added, a relative name would turn into one at
// the root.
std::string with_trailing_separator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += source_info.dir_separator;
  return dir;
}

// The first 32 bytes of every 32-bit Windows .res file: its empty entry.
constexpr unsigned char empty_res_header[32] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

// On failure, readable tells which side failed: false for the source, true for the target. The
// source is read completely before the target is truncated, so a read error leaves an existing
// target as it was.
bool copy_file(const std::string& from, const std::string& to, bool& readable) {
  std::ifstream in(from, std::ios::binary);
  readable = static_cast<bool>(in);
  if (!readable) return false;
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) {
    readable = false;
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string bytes = data.str();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails this late still shows in the returned state.
  out.close();
  return static_cast<bool>(out);
}

std::unique_ptr<tresourcefile> new_resource_object(const std::string& name) {
  if (target_res.resourcefileclass == nullptr) return nullptr;
  std::unique_ptr<TAbstractResourceFile> r = target_res.resourcefileclass(name);
  auto* rf = dynamic_cast<tresourcefile*>(r.get());
  if (rf == nullptr) return nullptr;
  // Ownership moves only after the cast has succeeded; on the return above, r still destroys the
  // object.
  r.release();
  return std::unique_ptr<tresourcefile>(rf);
}

// The tool's path: in the utilities directory, then as an executable (the
// compiler's directory, then PATH); with the utilities prefix, and where
// allowed without it.
bool find_tool(const std::string& bin, bool bare_allowed, std::string& found) {
  std::vector<std::string> names{utilsprefix + bin};
  // With prefix "x-" and tool "rc" the order is x-rc, then rc; without a prefix both names would
  // be the same.
  if (!utilsprefix.empty() && bare_allowed) names.push_back(bin);
  for (const std::string& name : names) {
    if (!utilsdirectory.empty()) {
      const std::string f = with_trailing_separator(utilsdirectory) + name + source_info.ext_exe;
      if (fileexists(f, true)) {
        found = f;
        return true;
      }
    }
    if (findexe(name, true, found)) return true;
  }
  return false;
}

}  // namespace

std::string tresourcefile::setupcompilerarguments(TResOutput kind, const std::string& outname,
                                                  const std::string& incdir, bool& objused) {
  std::string s;
  objused = false;
  if (kind == TResOutput::object) {
    s = target_res.rescmd;
    // This test must come before the next line, which replaces the placeholder it looks for.
    objused = !target_res.resflags.contains(res_external_file) && holds_placeholder(s, "$OBJ");
    replace(s, "$OBJ", maybequoted(outname));
    replace(s, "$ARCH", cpu2str[target_info.cpu]);
    replace(s, "$SUBARCH", "all");
    replace(s, "$ENDIAN", target_info.byte_order == endian_little ? "littleendian" : "bigendian");
    replace(s, "$DBG", do_checkverbosity(level_debug) ? "-v" : "");
    s += ' ';
    s += maybequoted(objectinput());
  } else {
    const bool windres = !rcforcezrkres && target_res.rcbin == "windres" && rccompiler.empty();
    s = rcforcezrkres ? std::string(forced_rc_template) : target_res.rccmd;
    // Other script compilers get the short form with forward slashes; it is
    // quoted as well, so that a name with blanks stays one argument.
    replace(s, "$RC", maybequoted(windres || rcforcezrkres ? fname : bstoslash(getshortname(fname))));
    replace(s, "$RES", maybequoted(outname));
  }
  replace(s, "$INC", incdir.empty() ? std::string(".") : maybequoted(incdir));
  // Each option is put in front of the string, so the result reads --include, --preprocessor, then
  // the template. The tool's directory is joined to "cpp" as it stands and must end in a
  // separator.
  if (kind == TResOutput::res && !rcforcezrkres && target_res.rcbin != "windres") {
    const std::string cpp = incdir + "cpp" + source_info.ext_exe;
    if (!incdir.empty() && fileexists(cpp, true)) s = "--preprocessor=" + maybequoted(cpp) + " " + s;
    const std::string srcdir = current_module ? extractfilepath(current_module->main_source_file) : "";
    if (!srcdir.empty()) s = "--include " + maybequoted(bstoslash(getshortname(srcdir))) + " " + s;
  }
  return s;
}

std::string tresourcefile::objectinput() const { return fname; }

bool tresourcefile::compile(TResOutput kind, const std::string& outname) {
  std::string bin;
  if (kind == TResOutput::object)
    bin = !rescompiler.empty() ? rescompiler : target_res.resbin;
  else
    bin = !rccompiler.empty() ? rccompiler : rcforcezrkres ? std::string("zrkres") : target_res.rcbin;
  if (bin.empty()) return false;
  // For objects, the tool without prefix is accepted only if the template passes the processor to
  // it.
  const bool bare_allowed = kind == TResOutput::res || holds_placeholder(target_res.rescmd, "$ARCH");
  std::string path;
  const bool found = find_tool(bin, bare_allowed, path);
  bool result = found;
  // A missing tool doesn't end the method: the arguments are still built, with an empty include
  // directory, for the script entry below.
  if (!found) {
    path = utilsprefix + bin + source_info.ext_exe;
    if (linking_on()) {
      message1(exec_e_resourcecompilernotfound, path);
      switch_off_linking();
    }
  }
  bool objused = false;
  const std::string args = setupcompilerarguments(kind, outname, found ? extractfilepath(path) : "", objused);
  if (found) {
    message1(exec_i_compilingresource, fname);
    message2(exec_d_callingresourcecompiler, path, args);
    flushoutput();
    try {
      if (requotedexecuteprocess(path, args) != 0) {
        // The error is given only while linking is on, so after an earlier failure has switched it
        // off this one adds no message.
        if (linking_on()) message(exec_e_errorwhilecompiling);
        switch_off_linking();
        result = false;
      }
    } catch (const EOSError&) {
      if (linking_on()) message1(exec_e_cantcallresourcecompiler, path);
      switch_off_linking();
      result = false;
    }
  }
  // Only a command that did not succeed is recorded; one that ran needs no repeat in the script.
  if (!result && !linking_on() && ASMRES) ASMRES->addlinkcommand(path, args, outname);
  if (result && kind == TResOutput::object && objused && current_module)
    current_module->other_objects.add(outname, lm_always);
  return result;
}

bool tresourcefile::iscompiled(const std::string&) { return false; }

TWinLikeResourceFile::TWinLikeResourceFile(const std::string& filename)
    : tresourcefile(filename), listfilename(changefileext(filename, ".reslst")) {}

TWinLikeResourceFile::~TWinLikeResourceFile() = default;

// The count stays set after endcollect has dropped the list, which is how compile still gets "@"
// and the list's name here.
std::string TWinLikeResourceFile::objectinput() const {
  return collectcount > 0 ? "@" + listfilename : fname;
}

bool TWinLikeResourceFile::compile(TResOutput kind, const std::string& outname) {
  const bool result = tresourcefile::compile(kind, outname);
  // After a failure the list stays on disk, because a command recorded in the script refers to it.
  if (result && kind == TResOutput::object) std::remove(listfilename.c_str());
  return result;
}

// A known extension decides without opening the file. Otherwise the first 32 bytes must equal the
// empty entry, and a shorter or unreadable file counts as a script.
bool TWinLikeResourceFile::iscompiled(const std::string& filename) {
  const std::string ext = extractfileext(filename);
  for (const char* e : {".res", ".lfm", ".dfm", ".xfm", ".tlb"})
    if (comparetext(ext, e) == 0) return true;
  std::ifstream in(filename, std::ios::binary);
  if (!in) return false;
  char head[32];
  if (!in.read(head, sizeof head)) return false;
  for (size_t i = 0; i < sizeof head; ++i)
    if (static_cast<unsigned char>(head[i]) != empty_res_header[i]) return false;
  return true;
}

void TWinLikeResourceFile::collect(const std::string& filename) {
  if (!collectlist) collectlist = std::make_unique<TScript>(listfilename);
  // The resource tool reads its list files with double quotes, \" for an
  // embedded one.
  collectlist->add(maybequoted_for_script(filename, script_dos));
  ++collectcount;
}

void TWinLikeResourceFile::endcollect() {
  if (!collectlist) return;
  // The list has to be on disk before compile starts the tool that reads it.
  collectlist->writetodisk();
  collectlist.reset();
  compile(TResOutput::object, changefileext(fname, target_info.ext_resobj));
}

// The object is a tresourcefile, as the cast in new_resource_object requires.
std::unique_ptr<TAbstractResourceFile> create_winlike_resourcefile(const std::string& filename) {
  return std::make_unique<TWinLikeResourceFile>(filename);
}

void compileresourcefiles() {
  if (current_module == nullptr || !names_resources(*current_module)) return;
  tmodule& m = *current_module;
  const std::string srcdir = expandfilename(extractfilepath(m.main_source_file));
  const std::string outdir = with_trailing_separator(expandfilename(m.output_dir));
  // Entries are changed in place through the reference. An error that returns early leaves the
  // later ones with their source names.
  for (std::string& entry : strings(m.resource_files)) {
    const std::string name = path_absolute(entry) ? entry : srcdir + entry;
    if (!fileexists(name, false)) {
      message1(exec_e_cantopenresourcefile, name);
      switch_off_linking();
      return;
    }
    std::unique_ptr<tresourcefile> res = new_resource_object(name);
    if (!res) {
      // A target whose resource tools aren't bound.
      message(scan_e_resourcefilesnot);
      return;
    }
    if (res->iscompiled(name)) {
      // Source and output directory are the same, so the file is already in place and its entry
      // keeps its path.
      if (same_file_name(outdir, srcdir)) continue;
      // The copy lands directly in the output directory: "res/icons.res" becomes "icons.res".
      entry = extractfilename(entry);
      bool readable = false;
      if (!copy_file(name, outdir + entry, readable)) {
        if (readable)
          message1(exec_e_cantwriteresourcefile, outdir + entry);
        else
          message1(exec_e_cantopenresourcefile, name);
        switch_off_linking();
        return;
      }
      continue;
    }
    // Without a script compiler the resource tool turns the script straight into an object, and
    // the entry gets that extension.
    const bool no_script_compiler = target_res.rcbin.empty() && rccompiler.empty();
    entry = changefileext(extractfilename(entry), no_script_compiler ? target_info.ext_resobj : target_info.ext_res);
    res->compile(no_script_compiler ? TResOutput::object : TResOutput::res, outdir + entry);
  }
}

void collectresourcefiles() {
  if (target_info.res_id == res_none || (target_res.resbin.empty() && rescompiler.empty())) return;
  if (main_module == nullptr) return;
  std::vector<tmodule*> modules;
  if (usedunits)
    for (tused_unit* pu : items<tused_unit>(*usedunits))
      if (pu->unit_module) modules.push_back(pu->unit_module);
  // The main module comes last, after the used units in their list order.
  modules.push_back(main_module);
  bool any = false;
  for (const tmodule* m : modules) any = any || names_resources(*m);
  if (!any) return;
  std::string outname = changefileext(main_module->unit_file, "");
  // For unit file "prog.u" and a processor named "cpu", the name becomes "prog.cpu" before the
  // object extension is added.
  if (target_res.resflags.contains(res_arch_in_file_name)) outname.append(1, '.').append(cpu2str[target_info.cpu]);
  outname += target_info.ext_resobj;
  std::unique_ptr<tresourcefile> res = new_resource_object(outname);
  if (!res) {
    message(scan_e_resourcefilesnot);
    return;
  }
  for (const tmodule* m : modules) {
    for (const std::string& entry : strings(m->resource_files)) {
      std::string path = entry;
      if (!path_absolute(entry)) {
        path = with_trailing_separator(m->source_dir) + entry;
        // The source directory is tried first; the path in the output directory is then taken
        // without a check.
        if (!fileexists(path, false)) path = with_trailing_separator(m->output_dir) + entry;
      }
      res->collect(path);
    }
  }
  res->endcollect();
}

}  // namespace zrk
