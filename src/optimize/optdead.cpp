/*
 * Gets the code symbols of the linked program by running a symbol lister on it, and carries them
 * through a feedback-file section. checkoptions reports link settings under which a listing cannot
 * be made or is of no use. constructfromcompilerstate picks the tool, runs it with its output in a
 * temporary file, and hands that to readlisting. The first usable line there fixes the columns,
 * and the two line parsers then cut names out at those columns. The names reach addsymbol, as do
 * those read back from a section, so storing and querying work the same for both sources.
 */
#include "optimize/optdead.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"

namespace zrk {

namespace {

// Runs the program with the arguments and its standard output into the
// file; the exit code, or -1 when it could not be started.
int run_to_file(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
  // The pointers borrow the text of program and args, which outlive the call; posix_spawn needs
  // the closing null to find the end of the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Buffered output is written out first, so that it comes before anything the tool prints on the
  // shared standard error.
  std::fflush(nullptr);
  std::vector<char*> env = tool_environment();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  pid_t waited;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal has no exit code; signal 9 gives 137, which the caller sees as a
  // failure like any other nonzero code.
  return 128 + WTERMSIG(status);
}

// A lister by name: the utilities prefix and the host's executable
// extension, searched in the utilities directory, then next to the
// compiler and along PATH.
bool find_lister(const std::string& tool, std::string& searched, std::string& found) {
  // searched is set even when nothing is found, because the caller names it in its error message.
  searched = utilsprefix + tool + source_info.ext_exe;
  if (!utilsdirectory.empty() && findfile(searched, utilsdirectory, true, found)) return true;
  return findexe(searched, true, found);
}

}  // namespace

twpoptimizerswitches twpodeadcodeinfo::generatesinfoforwposwitches() const {
  twpoptimizerswitches s;
  s.include(cs_wpo_symbol_liveness);
  return s;
}

void twpodeadcodeinfo::checkoptions() const {
  const auto& gs = init_settings.global_switches;
  if (gs.contains(gs_link_nolink) || gs.contains(gs_link_on_target)) {
    cgmessage(wpo_e_cannotextractsymbol2);
    return;
  }
  if (!gs.contains(gs_link_smart)) cgmessage(wpo_e_collectionsymbolliveness);
}

// The two containers are filled together: a repeated name stays twice in names, and so in the
// stored section, but once in live.
void twpodeadcodeinfo::addsymbol(const std::string& name) {
  names.push_back(name);
  live.insert(name);
}

void twpodeadcodeinfo::loadfromwpofilesection(twposectionreaderintf& reader) {
  std::string s;
  while (reader.sectiongetnextline(s)) addsymbol(s);
}

void twpodeadcodeinfo::storewpofilesection(twposectionwriterintf& writer) {
  writer.startsection(sectionname());
  for (const char* line : {"# section format:", "# symbol1_that_is_live", "# symbol2_that_is_live", "# ...", "#"})
    writer.sectionputline(line);
  for (const std::string& n : names) writer.sectionputline(n);
}

void twpodeadcodeinfofromexternallinker::checkoptions() const {
  twpodeadcodeinfo::checkoptions();
  if (init_settings.global_switches.contains(gs_link_strip)) cgmessage(wpo_e_cannotextractsymbol);
}

// Also serves when the listing could not be opened; the result of the removal is ignored.
void twpodeadcodeinfofromexternallinker::closelisting() {
  if (listing_.is_open()) listing_.close();
  std::remove(listingname_.c_str());
}

// For "0000000000401000 T main" the columns are 18 and 20: index 17 holds the type and the name
// starts at index 19. T and t are global and local code symbols; other types are passed over
// without stopping.
bool twpodeadcodeinfofromexternallinker::parselinenm(const std::string& line) {
  if (static_cast<int32_t>(line.size()) < namecolumn) {
    cgmessage1(wpo_e_errorduringreadingsymbol, "nm");
    return false;
  }
  const char t = line[static_cast<size_t>(typecolumn - 1)];
  if (t == 'T' || t == 't') addsymbol(line.substr(static_cast<size_t>(namecolumn - 1), 255));
  return true;
}

bool twpodeadcodeinfofromexternallinker::parselineobjdump(const std::string& line) {
  if (line.empty()) return true;
  // Without this check compare could start past the end of the line and throw.
  if (static_cast<int32_t>(line.size()) < typecolumn) {
    cgmessage1(wpo_e_errorduringreadingsymbol, "objdump");
    return false;
  }
  if (line.compare(static_cast<size_t>(typecolumn - 1), 7, "F .text") == 0 &&
      static_cast<int32_t>(line.size()) >= namecolumn)
    addsymbol(line.substr(static_cast<size_t>(namecolumn - 1), 255));
  return true;
}

void twpodeadcodeinfofromexternallinker::readlisting(bool nmform, const std::string& prefixtext) {
  std::string line;
  auto next = [&]() {
    if (!std::getline(listing_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  if (!next()) {
    cgmessage1(wpo_e_errorduringreadingsymbol, prefixtext);
    return;
  }
  if (nmform) {
    // A first line without a blank gives columns past its end, so the length test below rejects
    // it.
    const size_t blank = line.find(' ');
    typecolumn = blank == std::string::npos ? static_cast<int32_t>(line.size()) + 1 : static_cast<int32_t>(blank) + 2;
    namecolumn = typecolumn + 2;
    if (namecolumn > static_cast<int32_t>(line.size())) {
      cgmessage1(wpo_e_errorduringreadingsymbol, prefixtext);
      return;
    }
  } else {
    size_t at;
    // The lines ahead of the first function in .text, such as headings, are passed over here.
    while ((at = line.find(" F .text")) == std::string::npos)
      if (!next()) {
        cgmessage1(wpo_e_errorduringreadingsymbol, prefixtext);
        return;
      }
    typecolumn = static_cast<int32_t>(at) + 2;
    // The last blank is taken to stand just before the name; +2 turns its 0-based index into the
    // 1-based column after it.
    namecolumn = static_cast<int32_t>(line.rfind(' ')) + 2;
    if (typecolumn + 7 >= namecolumn) return;
  }
  // line already holds the first usable line, so it is parsed before another is read.
  do {
    if (!(nmform ? parselinenm(line) : parselineobjdump(line))) return;
  } while (next());
}

void twpodeadcodeinfofromexternallinker::constructfromcompilerstate() {
  std::string nmname, found, objdumpname;
  bool nmform = true;
  std::vector<std::string> args;
  std::string prefixtext;
  const bool linux_or_windows = target_info.system == system_aarch64_linux || target_info.system == system_aarch64_win64;
  // Both attempts write nmname, so a failure message shows the second name tried; objdumpname
  // stays empty unless objdump was looked for.
  if (find_lister("gnm", nmname, found) || find_lister("nm", nmname, found)) {
    args = {"-p"};
    prefixtext = found + " -p ";
    if (linux_or_windows) {
      args.push_back("--defined-only");
      prefixtext += "--defined-only ";
    }
  } else if (target_info.system == system_aarch64_linux && find_lister("objdump", objdumpname, found)) {
    nmform = false;
    args = {"-t"};
    prefixtext = found + " -t ";
  } else {
    cgmessage2(wpo_f_cannotfindextractsymbol, nmname, objdumpname);
    return;
  }
  listingname_ = outputexedir + "ZRKWPO.SYM";
  args.push_back(current_module->executable_file);
  const int code = run_to_file(found, args, listingname_);
  if (code != 0) {
    // The output file is created before the tool runs, so a failed run can leave a partial one
    // behind.
    if (fileexists(listingname_, false)) std::remove(listingname_.c_str());
    cgmessage2(wpo_f_errorexecutingexitcode, prefixtext, tostr(static_cast<int64_t>(code)));
    return;
  }
  listing_.open(listingname_, std::ios::in | std::ios::binary);
  if (!listing_) {
    cgmessage1(wpo_e_errorduringreadingsymbol, prefixtext);
    closelisting();
    return;
  }
  readlisting(nmform, prefixtext);
  closelisting();
}

}  // namespace zrk
