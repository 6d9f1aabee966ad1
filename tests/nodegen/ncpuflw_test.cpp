// The Windows on Arm exception nodes: a program compiled in-process for
// Windows against the built run-time units, with the scope-table scheme
// switched on, gives scope records in its unwind data, filter tables, the
// split-out finally routines and the jumps out through local unwinding;
// with the scheme off, and on Linux, the set-jump frames stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/compiler.h"
#include "nodegen/ncpuflw.h"
#include "support/testsupport.h"

extern char** environ;

namespace zrk {
namespace {

namespace fs = std::filesystem;

const char* const program = R"(program seh;
{$mode objzrk}
type
  EA = class end;
  EB = class end;
var
  i: longint;
  log: longint;

function fin_exit(x: longint): longint;
begin
  result := x;
  try
    if x > 3 then exit(7);
    result := x + 1;
  finally
    log := log + x;
  end;
end;

function managed_temp(const a: ansistring): longint;
begin
  result := length(a + 'x' + a);
end;

procedure handlers;
begin
  try
    raise EA.Create;
  except
    on e: EA do log := log + 1;
    on EB do log := log + 2;
  else
    log := log + 3;
  end;
end;

procedure only_on;
begin
  try
    raise EB.Create;
  except
    on EB do log := log + 4;
  end;
end;

procedure reraise_all;
begin
  try
    only_on;
  except
    raise;
  end;
end;

begin
  for i := 1 to 5 do
    try
      if i = 2 then continue;
      if i = 4 then break;
      log := log + i;
    finally
      log := log * 2;
    end;
  handlers;
  reraise_all;
  log := log + fin_exit(1) + fin_exit(5) + managed_temp('q');
end.
)";

// The run-time units of the build for the target (the test's temporary
// folder lies in the build's tests folder).
std::string units_dir(const std::string& target) {
  const char* tmp = std::getenv("ZRK_TEST_TMP");
  if (!tmp) return {};
  const fs::path lib = fs::path(tmp).parent_path().parent_path() / "lib" / "zrk";
  if (!fs::exists(lib)) return {};
  for (const auto& version : fs::directory_iterator(lib)) {
    const fs::path rtl = version.path() / "units" / ("aarch64-" + target) / "rtl";
    if (fs::exists(rtl / "system.qmu")) return rtl.string();
  }
  return {};
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the tool with the arguments, its standard output into out; the
// exit status (-1 when it did not start).
int run_tool(const std::vector<std::string>& argv, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text of routine name (from its label to its return), empty when the
// text has no such routine.
std::string routine_text(const std::string& text, const std::string& name) {
  const size_t start = text.find("\n" + name + ":\n");
  if (start == std::string::npos) return {};
  const size_t end = text.find("\tret\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The handler data of the routine's unwind data: from the handler's name
// to the next section.
std::string handler_data(const std::string& text, const std::string& name) {
  const size_t x = text.find("\nxdata_" + name + ":\n");
  if (x == std::string::npos) return {};
  const size_t end = text.find("\n.section", x);
  return text.substr(x, end == std::string::npos ? std::string::npos : end - x);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class SehScopes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("seh");
    std::ofstream(dir_ / "seh.pas", std::ios::binary) << program;
  }
  void TearDown() override {
    sehflowstate = tsehflowstate{};
    fs::remove_all(dir_);
  }
  // Compiles seh.pas for the target with the assembler text kept, the
  // scheme switched as given; the text.  Only the assembler text and the
  // object file are looked at (linking is tested by the lit tests).
  std::string compile_for(const std::string& target, bool scopes) {
    const std::string units = units_dir(target);
    if (units.empty()) return {};
    sehflowstate.enabled = scopes;
    fs::remove(dir_ / "seh.s");
    fs::remove(dir_ / "seh.o");
    const std::string cmd = "-n -T" + target + " " + GetParam() + " -a -Fu" + units + " -FE" + dir_.string() + " " +
                            (dir_ / "seh.pas").string();
    compile(cmd);
    return read_text(dir_ / "seh.s");
  }
  fs::path dir_;
};

TEST_P(SehScopes, TryFinallyGivesAFinallyScopeAndAFinallyRoutine) {
  const std::string text = compile_for("win64", true);
  if (text.empty()) GTEST_SKIP() << "the Windows run-time units are not built";
  const std::string fin = "P$SEH$_$FIN_EXIT$LONGINT$$LONGINT_$$_fin$";
  // One finally scope: kind 0, start, end, the split-out routine.
  const std::string data = handler_data(text, "P$SEH_$$_FIN_EXIT$LONGINT$$LONGINT");
  EXPECT_NE(data.find(".rva\t__ZRK_specific_handler\n\t.long\t1,0\n\t.rva\t.Lj"), std::string::npos) << data;
  EXPECT_NE(data.find("\t.rva\t" + fin), std::string::npos) << data;
  // The parent runs the finally block inline; exit leaves through local
  // unwinding to the exit label.
  const std::string parent = routine_text(text, "P$SEH_$$_FIN_EXIT$LONGINT$$LONGINT");
  EXPECT_TRUE(std::regex_search(parent, std::regex("adrp\tx0,(\\.Lj[0-9]+)\n\tadd\tx0,x0,:lo12:\\1\n\tbl\t"
                                                   "ZRK_LOCAL_UNWIND\n\tb\t\\1\n")))
      << parent;
  EXPECT_EQ(parent.find("zrk_pushexceptaddr"), std::string::npos);
  EXPECT_EQ(count_of(parent, "\tnop\n"), 2u) << parent;
  // The finally routine works in its parent's frame (x29 from its first
  // parameter) and frees only its own.
  const size_t at = text.find("\n" + fin);
  ASSERT_NE(at, std::string::npos);
  const std::string finname = text.substr(at + 1, text.find(':', at) - at - 1);
  const std::string finbody = routine_text(text, finname);
  EXPECT_NE(finbody.find("stp\tx29,x30,[sp, #-16]!\n\tmov\tx29,x0\n"), std::string::npos) << finbody;
  EXPECT_EQ(finbody.find("mov\tsp,x29"), std::string::npos) << finbody;
  EXPECT_NE(finbody.find("[x29, #-"), std::string::npos) << finbody;
}

TEST_P(SehScopes, TheImplicitFrameFinalisesTheParentsTemporaries) {
  const std::string text = compile_for("win64", true);
  if (text.empty()) GTEST_SKIP() << "the Windows run-time units are not built";
  const std::string data = handler_data(text, "P$SEH_$$_MANAGED_TEMP$ANSISTRING$$LONGINT");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      data, m, std::regex(R"(\t\.long\t1,0\n\t\.rva\t\.Lj[0-9]+\n\t\.rva\t\.Lj[0-9]+\n\t\.rva\t(P\$SEH_\$\$_fin\$[0-9]+)\n)")))
      << data;
  // The parent's string temporary at [sp, #n] there is x29 - frame + n
  // in its finally routine, whose own sp is another.
  const std::string parent = routine_text(text, "P$SEH_$$_MANAGED_TEMP$ANSISTRING$$LONGINT");
  std::smatch t;
  ASSERT_TRUE(std::regex_search(parent, t, std::regex(R"(\.Lj[0-9]+:\n\tadd\tx0,sp,#([0-9]+)\n\tbl\tzrk_ansistr_decr_ref)")))
      << parent;
  const std::string fin = routine_text(text, m[1].str());
  EXPECT_TRUE(std::regex_search(fin, std::regex(R"(\tsub\tx0,x29,#[0-9]+\n\tbl\tzrk_ansistr_decr_ref)"))) << fin;
  EXPECT_EQ(fin.find("add\tx0,sp,#" + t[1].str()), std::string::npos) << fin;
}

TEST_P(SehScopes, TryExceptGivesAnExceptScopeWithItsFilterTable) {
  const std::string text = compile_for("win64", true);
  if (text.empty()) GTEST_SKIP() << "the Windows run-time units are not built";
  // Handlers and else part: count 3, the class records through their
  // indirect cells, -1 for the else part.
  const std::string data = handler_data(text, "P$SEH_$$_HANDLERS");
  const std::regex scope("\\.rva\t__ZRK_specific_handler\n\t\\.long\t1\n\t\\.rva\t(\\.La[0-9]+)\n\t\\.rva\t\\.Lj[0-9]+\n"
                         "\t\\.rva\t\\.Lj[0-9]+\n\t\\.rva\t\\.Lj[0-9]+");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(data, m, scope)) << data;
  const std::string rows = text.substr(text.find("\n" + m[1].str() + ":\n"), 200);
  EXPECT_TRUE(std::regex_search(rows, std::regex(":\n\t\\.long\t3\n\t\\.rva\tVMT_\\$P\\$SEH_\\$\\$_EA\\$indirect\n\t\\.rva\t"
                                                 "\\.Lj[0-9]+\n\t\\.rva\tVMT_\\$P\\$SEH_\\$\\$_EB\\$indirect\n\t\\.rva\t"
                                                 "\\.Lj[0-9]+\n\t\\.long\t-1\n\t\\.rva\t\\.Lj[0-9]+\n")))
      << rows;
  // Every handler and the else part end the handled exception; the
  // handler with a variable keeps x0 in its slot.
  const std::string body = routine_text(text, "P$SEH_$$_HANDLERS");
  EXPECT_EQ(count_of(body, "bl\tZRK_DONEEXCEPTION"), 3u) << body;
  EXPECT_NE(body.find(":\n\tstr\tx0,[sp"), std::string::npos) << body;
  // Handlers without else: no -1 row.
  const std::string onlyon = handler_data(text, "P$SEH_$$_ONLY_ON");
  ASSERT_TRUE(std::regex_search(onlyon, m, scope)) << onlyon;
  const std::string onlyrows = text.substr(text.find("\n" + m[1].str() + ":\n"), 120);
  EXPECT_NE(onlyrows.find(":\n\t.long\t1\n\t.rva\tVMT_$P$SEH_$$_EB$indirect\n"), std::string::npos) << onlyrows;
  EXPECT_EQ(onlyrows.find("-1"), std::string::npos) << onlyrows;
  // No on handlers: no table, 1 in its place; the re-raise is a call of
  // zrk_reraise alone.
  const std::string all = handler_data(text, "P$SEH_$$_RERAISE_ALL");
  EXPECT_NE(all.find(".rva\t__ZRK_specific_handler\n\t.long\t1,1\n\t.rva\t.Lj"), std::string::npos) << all;
  const std::string rr = routine_text(text, "P$SEH_$$_RERAISE_ALL");
  EXPECT_NE(rr.find("bl\tzrk_reraise"), std::string::npos) << rr;
  EXPECT_EQ(rr.find("zrk_popaddrstack"), std::string::npos) << rr;
}

TEST_P(SehScopes, BreakAndContinueInsideTryFinallyUnwind) {
  const std::string text = compile_for("win64", true);
  if (text.empty()) GTEST_SKIP() << "the Windows run-time units are not built";
  const std::string main = routine_text(text, "PASCALMAIN");
  EXPECT_EQ(count_of(main, "bl\tZRK_LOCAL_UNWIND"), 2u) << main;
  const std::string data = handler_data(text, "PASCALMAIN");
  // The loop's finally scope names the main program's finally routine.
  EXPECT_TRUE(std::regex_search(data, std::regex("\t\\.long\t1,0\n\t\\.rva\t\\.Lj[0-9]+\n\t\\.rva\t\\.Lj[0-9]+\n\t\\.rva\t"
                                                 "P\\$SEH_\\$\\$_fin\\$[0-9]+\n")))
      << data;
}

TEST_P(SehScopes, ObjectUnwindDataNamesTheHandler) {
  if (!fs::exists("/usr/bin/llvm-readobj-14") || !fs::exists("/usr/bin/clang-14"))
    GTEST_SKIP() << "clang-14 or llvm-readobj-14 is missing";
  const std::string text = compile_for("win64", true);
  if (text.empty()) GTEST_SKIP() << "the Windows run-time units are not built";
  ASSERT_EQ(run_tool({"/usr/bin/llvm-readobj-14", "--unwind", (dir_ / "seh.o").string()}, dir_ / "unwind.txt"), 0);
  const std::string unwind = read_text(dir_ / "unwind.txt");
  // fin_exit, managed_temp, handlers, only_on, reraise_all and the main
  // program.
  EXPECT_EQ(count_of(unwind, "Routine: __ZRK_specific_handler"), 6u) << unwind;
  EXPECT_NE(unwind.find("Function: P$SEH$_$FIN_EXIT$LONGINT$$LONGINT_$$_fin$"), std::string::npos) << unwind;
}

TEST_P(SehScopes, SetJumpFramesWithoutTheScheme) {
  for (const char* target : {"win64", "linux"}) {
    const bool scopes = std::string(target) == "linux";  // the scheme is for Windows only
    const std::string text = compile_for(target, scopes);
    if (text.empty()) continue;
    EXPECT_NE(text.find("zrk_pushexceptaddr"), std::string::npos) << target;
    EXPECT_EQ(text.find("__ZRK_specific_handler"), std::string::npos) << target;
    EXPECT_EQ(text.find("ZRK_LOCAL_UNWIND"), std::string::npos) << target;
    EXPECT_EQ(text.find("_fin$"), std::string::npos) << target;
  }
}

// The flow state's default: scope tables for Windows on Arm, set-jump
// frames everywhere else.
TEST_P(SehScopes, TheSchemeIsOnForWindowsOnlyByDefault) {
  for (const char* target : {"win64", "linux"}) {
    const bool windows = std::string(target) == "win64";
    const std::string text = compile_for(target, tsehflowstate{}.enabled);
    if (text.empty()) continue;
    EXPECT_EQ(text.find("zrk_pushexceptaddr") == std::string::npos, windows) << target;
    EXPECT_EQ(text.find("__ZRK_specific_handler") != std::string::npos, windows) << target;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SehScopes, ::testing::Values("-O1", "-O2"));

}  // namespace
}  // namespace zrk
