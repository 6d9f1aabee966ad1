#include "core/startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/zrk.h"
#include "support/internalerrors.h"

namespace zrk {
namespace {

// A table of four rows that write what they do into a log; the row "c"
// throws from its init while `c_throws` is set.
std::vector<std::string> row_log;
bool c_throws = false;

template <char Name>
void init_row() {
  if (Name == 'c' && c_throws) throw std::runtime_error("c failed");
  row_log.push_back(std::string("init ") + Name);
}
template <char Name>
void done_row() {
  row_log.push_back(std::string("done ") + Name);
}

constexpr tstartuprow test_rows[] = {
    {"a", init_row<'a'>, done_row<'a'>},
    {"b", init_row<'b'>, nullptr},
    {"c", init_row<'c'>, done_row<'c'>},
    {"d", nullptr, done_row<'d'>},
};

class StartupTable : public ::testing::Test {
 protected:
  void SetUp() override {
    row_log.clear();
    c_throws = false;
  }
  // The row_log since the last call.
  std::vector<std::string> taken() {
    std::vector<std::string> r;
    r.swap(row_log);
    return r;
  }
  tstartup table{test_rows};
};

using Log = std::vector<std::string>;

TEST_F(StartupTable, RunsForwardsUpAndBackwardsDown) {
  table.start();
  EXPECT_EQ(taken(), (Log{"init a", "init b", "init c"}));
  EXPECT_TRUE(table.started("d"));
  table.stop();
  EXPECT_EQ(taken(), (Log{"done d", "done c", "done a"}));
  EXPECT_FALSE(table.anystarted());
}

TEST_F(StartupTable, StartsUpToANamedRowAndGoesOnFromThere) {
  table.start("b");
  EXPECT_EQ(taken(), (Log{"init a", "init b"}));
  EXPECT_TRUE(table.started("b"));
  EXPECT_FALSE(table.started("c"));
  table.start("d");
  EXPECT_EQ(taken(), (Log{"init c"}));
  table.stop();
  EXPECT_EQ(taken(), (Log{"done d", "done c", "done a"}));
}

TEST_F(StartupTable, StartingTwiceStartsOnce) {
  table.start("c");
  table.start("c");
  table.start("a");
  EXPECT_EQ(taken(), (Log{"init a", "init b", "init c"}));
  table.stop();
  table.stop();
  EXPECT_EQ(taken(), (Log{"done c", "done a"}));
}

TEST_F(StartupTable, StopKeepsTheRowsUpToTheNamedOne) {
  table.start();
  taken();
  table.stop("b");
  EXPECT_EQ(taken(), (Log{"done d", "done c"}));
  EXPECT_TRUE(table.started("b"));
  EXPECT_TRUE(table.started("a"));
  // Starting again starts only what was stopped.
  table.start();
  EXPECT_EQ(taken(), (Log{"init c"}));
}

TEST_F(StartupTable, AThrowingInitStopsOnlyWhatStarted) {
  c_throws = true;
  EXPECT_THROW(table.start(), std::runtime_error);
  EXPECT_EQ(taken(), (Log{"init a", "init b"}));
  EXPECT_FALSE(table.started("c"));
  EXPECT_FALSE(table.started("d"));
  table.stop();
  EXPECT_EQ(taken(), (Log{"done a"}));
  // Once the fault is gone the table starts from the beginning.
  c_throws = false;
  table.start();
  EXPECT_EQ(taken(), (Log{"init a", "init b", "init c"}));
  table.stop();
}

TEST_F(StartupTable, SkippedRowsAreNeitherStartedNorStopped) {
  table.start("c", {"b"});
  EXPECT_EQ(taken(), (Log{"init a", "init c"}));
  EXPECT_FALSE(table.started("b"));
  // Started later, it is stopped first.
  table.start("b");
  table.stop("a");
  EXPECT_EQ(taken(), (Log{"init b", "done c"}));
  table.stop();
  EXPECT_EQ(taken(), (Log{"done a"}));
}

TEST_F(StartupTable, AnUnknownRowIsAnInternalError) {
  do_internalerror = testsupport::capture_internalerror;
  testsupport::expect_internalerror(2026122701, [&] { table.start("e"); });
  do_internalerror = def_internalerror;
  EXPECT_TRUE(taken().empty());
}

// ---------------------------------------------------------------------------
// The compiler's table

std::vector<std::string> row_names() {
  std::vector<std::string> names;
  for (const tstartuprow& row : compiler_startup().rows()) names.emplace_back(row.name);
  return names;
}

size_t position(const std::string& name) {
  const std::vector<std::string> names = row_names();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  ADD_FAILURE() << "no row " << name;
  return names.size();
}

TEST(CompilerStartup, NamesAreUnique) {
  const std::vector<std::string> names = row_names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(CompilerStartup, TheRunStartsInTheDriversOrder) {
  const std::vector<std::string> run = {
      "registrations", "codepage", "systems",    "fileutils",  "globals",          "intrinsic symbols",
      "verbose",       "tokens",   "symtable",   "built-in types", "symbolinfo", "node class table", "nodes",
      "node code generation", "arguments",     "scanner",  "directives", "parser",     "import",           "export",   "packages",
      "linker",        "asm",      "assembler search", "wpo"};
  const size_t first = position("registrations");
  const std::vector<std::string> names = row_names();
  ASSERT_LE(first + run.size(), names.size());
  EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(first), names.end()), run);
}

TEST(CompilerStartup, RegistrationsComeInBuildOrder) {
  // Each system description before its target tools, the registries before
  // what registers in them.
  EXPECT_LT(position("target registry"), position("linux"));
  EXPECT_LT(position("linux"), position("linux tools"));
  EXPECT_LT(position("linux tools"), position("darwin"));
  EXPECT_LT(position("darwin"), position("darwin tools"));
  EXPECT_LT(position("android"), position("android tools"));
  EXPECT_LT(position("windows"), position("windows tools"));
  EXPECT_LT(position("asm modes"), position("gas reader"));
  EXPECT_LT(position("debug formats"), position("dwarf"));
  // The code generator rebinds the node class variables after the front end.
  EXPECT_LT(position("cpu symbol classes"), position("node classes"));
  EXPECT_LT(position("node classes"), position("registrations"));
  // The code generator's node classes win over the front end's.
  EXPECT_LT(position("node classes"), position("code generator node classes"));
  EXPECT_LT(position("code generator node classes"), position("registrations"));
}

TEST(CompilerStartup, RegistrationsOutliveTheRun) {
  done_all_units();
  tstartup& table = compiler_startup();
  table.start(verbose_row);
  ASSERT_NE(msg, nullptr);
  TMessage* first = msg.get();
  // Starting again keeps the message system of the run.
  table.start(verbose_row);
  EXPECT_EQ(msg.get(), first);
  table.stop(registrations_row);
  EXPECT_EQ(msg, nullptr);
  EXPECT_TRUE(table.started(registrations_row));
  EXPECT_NE(targetinfos[system_aarch64_linux], nullptr);
  done_all_units();
  EXPECT_FALSE(table.anystarted());
  EXPECT_EQ(targetinfos[system_aarch64_linux], nullptr);
}

// An object kept until the process exits is not destroyed, and its owner
// lets go of it; a run in a process that goes on (a test's) frees all it
// loaded.
TEST(ProcessState, KeptObjectsOutliveTheirOwners) {
  struct tcounted {
    explicit tcounted(int& n) : destroyed(n) {}
    ~tcounted() { ++destroyed; }
    int& destroyed;
  };
  int destroyed = 0;
  auto owner = std::make_unique<tcounted>(destroyed);
  const tcounted* object = owner.get();
  keep_until_exit(owner);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(&object->destroyed, &destroyed);
  std::unique_ptr<tcounted> none;
  keep_until_exit(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(processstate.exits_after_run);
  EXPECT_FALSE(run_end_leaves_memory_to_exit());
}

}  // namespace
}  // namespace zrk
