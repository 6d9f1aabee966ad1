// Shared set-up of the assembler-writer tests: a run started with the
// test's options, a program module "Prog" (source prog.pas in the test's
// directory) with assembler data as current_asmdata, captured internal
// errors, the writer registered for the selected assembler, and runs of the
// GNU cross tools on what it writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "asmout/aggas.h"
#include "asmout/assemble.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/settings.h"
#include "modules/fmodule.h"
#include "support/internalerrors.h"
#include "support/startedrun.h"
#include "support/toolrun.h"

namespace zrk::gastest {

using Lines = std::vector<std::string>;

using testsupport::capture_internalerror;
using testsupport::internal_errors;

inline Lines split_lines(const std::string& text) {
  Lines r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

using testsupport::have_tool;
using testsupport::run_tool;
using testsupport::toolrun;

inline bool have_cross_tools() {
  return have_tool("aarch64-linux-gnu-as") && have_tool("aarch64-linux-gnu-objdump") &&
         have_tool("aarch64-linux-gnu-readelf");
}

class GasWriterTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    internal_errors.clear();
  }
  void TearDown() override {
    current_asmdata = nullptr;
    data_.reset();
    do_internalerror = def_internalerror;
    StartedRunTest::TearDown();
  }

  // Starts the run (Linux unless the options say otherwise) with the
  // module and its assembler data current.
  void start_module(const std::string& options = "") {
    start(options);
    // A module starts with the settings of the command line.
    current_settings = init_settings;
    module_ = new tmodule(nullptr, "Prog", path("prog.pas"), false);
    module_->setmodulename("Prog");
    module_->output_stem = "prog";
    addloadedunit(module_);
    set_current_module(module_);
    data_ = casmdata(&module_->upper_name);
    current_asmdata = data_.get();
    do_internalerror = capture_internalerror;
  }

  // Stops the run and starts it again with other options.
  void restart_module(const std::string& options) {
    current_asmdata = nullptr;
    data_.reset();
    compiler_startup().stop();
    start_module(options);
  }

  // The writer the registry gives for the selected assembler.
  std::unique_ptr<TGNUAssembler> make_writer(bool smart = false) {
    std::unique_ptr<TAssembler> a = CAssembler[target_asm.id](target_asm, smart);
    auto* g = dynamic_cast<TGNUAssembler*>(a.get());
    EXPECT_NE(g, nullptr);
    a.release();
    return std::unique_ptr<TGNUAssembler>(g);
  }

  // The text of one list written by a fresh writer.
  std::string tree_text(TAsmList& l) {
    std::unique_ptr<TGNUAssembler> w = make_writer();
    w->writer->asmcreate(cut_normal);
    w->writetree(l);
    w->writer->asmclose();
    return read_file(w->asmfilename);
  }
  Lines tree_lines(TAsmList& l) { return split_lines(tree_text(l)); }

  // The whole module as writeasmlist writes it.
  std::string module_text() {
    std::unique_ptr<TGNUAssembler> w = make_writer();
    w->writer->asmcreate(cut_normal);
    w->writeasmlist();
    w->writer->asmclose();
    return read_file(w->asmfilename);
  }

  static std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // testsupport::expect_internalerror, as a member so that the tests find
  // it from their own namespaces.
  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    testsupport::expect_internalerror(nr, f);
  }

  // Assembles the text into name.o; the assembler's messages, empty when it
  // took the text without a word.
  std::string assemble(const std::string& text, const std::string& name = "t") {
    write(name + ".s", text);
    const toolrun r = run_tool({"aarch64-linux-gnu-as", "-o", path(name + ".o"), path(name + ".s")});
    if (r.status != 0 && r.output.empty()) return "(exit status " + std::to_string(r.status) + ")";
    return r.output;
  }
  // What objdump or readelf -W shows of name.o with the options.
  std::string objdump(std::vector<std::string> options, const std::string& name = "t") {
    return dump("aarch64-linux-gnu-objdump", std::move(options), name);
  }
  std::string readelf(std::vector<std::string> options, const std::string& name = "t") {
    options.insert(options.begin(), "-W");
    return dump("aarch64-linux-gnu-readelf", std::move(options), name);
  }
  std::string dump(const std::string& tool, std::vector<std::string> options, const std::string& name) {
    options.insert(options.begin(), tool);
    options.push_back(path(name + ".o"));
    return run_tool(options).output;
  }

  tmodule* module_ = nullptr;
  std::unique_ptr<TAsmData> data_;
};

}  // namespace zrk::gastest
