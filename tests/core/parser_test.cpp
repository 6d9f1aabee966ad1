#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "core/parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "scanner/tokens.h"
#include "symbols/symtable.h"

using namespace zrk;

namespace {

// A run set up as the driver does it, without the options.
class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roads alone: no assembler data, so nothing is written or linked.
    casmdata = nullptr;
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug & ~level_conditional);
    dir_ = testsupport::make_temp_dir("compile");
    // Every module loads the system unit.
    unitsearchpath->addpath(std::string(ZRK_TEST_SOURCE_DIR) + "/../rtl/inc", false);
    // The library's compiled units go to the run's folder, never into the source tree, where
    // another test running at the same time would read them half written.
    outputunitdir = dir_.string() + "/";
  }
  void TearDown() override {
    outputunitdir.clear();
    std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  // The lines of a file of the library with those of the files it
  // includes ({$i name} on a line of its own).
  static int32_t rtl_lines(const std::string& name) {
    std::ifstream in(std::string(ZRK_TEST_SOURCE_DIR) + "/../rtl/inc/" + name);
    int32_t n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      if ((line.rfind("{$i ", 0) == 0 || line.rfind("{$I ", 0) == 0) && line.back() == '}')
        n += rtl_lines(line.substr(4, line.size() - 5));
    }
    return n;
  }
  bool said(const std::string& text) const { return lines.shown(text); }
  testsupport::StartedCompiler started_{"export"};
  testsupport::MessageCapture lines;
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(CompileTest, AProgramIsReadToItsEnd) {
  std::string file = write("prog.pas", "program prog;\n{ a comment }\nbegin\nend.\n");
  parser::compile(file);
  EXPECT_TRUE(said("Compiling " + file));
  EXPECT_EQ(status.error_count, 0);
  // With the lines of the system unit and the resource unit it loads.
  EXPECT_EQ(status.compiled_lines, 4 + rtl_lines("system.pas") + rtl_lines("jxintres.pas"));
  EXPECT_TRUE(status.main_is_program);
  ASSERT_NE(main_module, nullptr);
  EXPECT_EQ(main_module->load_state, TModuleLoadState::Compiled);
  EXPECT_EQ(compile_level, 0);
  // Positions of a finished compilation: no file left for the exit report.
  EXPECT_EQ(parser_current_file, "");
}

TEST_F(CompileTest, AMissingSourceIsFatal) {
  std::string file = (dir_ / "nosuch.pas").string();
  EXPECT_THROW(parser::compile(file), ECompilerAbort);
  EXPECT_TRUE(said("Cannot open file \"" + file + "\""));
  EXPECT_EQ(compile_level, 0);
}

TEST_F(CompileTest, AnErrorInsideTheSourceKeepsTheFileForTheExitReport) {
  std::string file = write("bad.pas", "begin\n  x := 'open string\nend.\n");
  EXPECT_THROW(parser::compile(file), ECompilerAbort);
  EXPECT_EQ(parser_current_file, file);
  EXPECT_EQ(compile_level, 0);
}

TEST_F(CompileTest, TheFirstTokenChoosesTheRoad) {
  std::string lib = write("lib.pas", "library lib; end.");
  parser::compile(lib);
  EXPECT_TRUE(status.main_is_library);
  EXPECT_TRUE(main_module->builds_library);
}

TEST_F(CompileTest, AUnitAtTheMainLevelTakesTheUnitRoad) {
  std::string unit = write("u.pas", "unit u; interface implementation end.");
  parser::compile(unit);
  EXPECT_TRUE(main_module->module_is_unit);
  EXPECT_FALSE(status.main_is_program);
}

TEST_F(CompileTest, MacrosOfTheModuleGoWithIt) {
  std::string file = write("m.pas", "{$DEFINE INMODULE}\n{$IFDEF INMODULE}begin{$ENDIF} end.\n");
  parser::compile(file);
  EXPECT_EQ(status.error_count, 0);
  // The local macro table went with the finished module.
  EXPECT_FALSE(defined_macro("INMODULE"));
}
