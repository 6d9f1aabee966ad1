// Shared set-up of the scanner tests: a run started up to the scanner with
// captured messages, a current module, source files written to a temporary
// directory, and a reader that collects every token the scanner gives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "scanner/tokens.h"
#include "symbols/symtable.h"

namespace zrk::scantest {

// A captured line with the number shown in front split off ("(nnnnn) text";
// 0 for a line without a number).
using Msg = testsupport::CapturedMessage;

// One token as the reader published it.
struct Tok {
  ttoken token;
  ttoken idtoken;
  std::string pattern;
  std::string orgpattern;
  std::string cstring;  // string constants
  std::vector<uint16_t> wide;  // wide string constants
  int32_t line;
  uint16_t column;
  uint16_t fileindex;
};

inline Tok current_tok() {
  Tok t{token, idtoken, pattern, orgpattern, {}, {}, current_tokenpos.line, current_tokenpos.column,
        current_tokenpos.fileindex};
  if (token == tok_strconst || token == tok_charconst) t.cstring = cstringpattern;
  if (token == tok_wstrconst || token == tok_wcharconst)
    t.wide.assign(patternw->data(), patternw->data() + patternw->length());
  return t;
}

class ScannerTest : public ::testing::Test {
 protected:
  // The compiler is started up to the row `last`, the scanner's at least.
  explicit ScannerTest(std::string_view last = "scanner") : started_(last) {}

  void SetUp() override {
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_status);
    status.show_numbers = true;
    current_settings = init_settings;
    block_type = bt_general;
    pendingstate = tpendingstate{};
    tmpdir = testsupport::make_temp_dir("scan");
    new_module();
  }

  // A fresh current module (its source files are numbered from 1 again).
  void new_module() {
    set_current_module(nullptr);
    module.reset();
    module = std::make_unique<tmodule>(nullptr, "", (tmpdir / "main.pas").string(), false);
    set_current_module(module.get());
    module->local_macros = std::make_unique<tmacrosymtable>(false);
  }

  void TearDown() override {
    set_current_module(nullptr);
    module.reset();
    std::filesystem::remove_all(tmpdir);
  }

  // Writes a file in the test directory and returns its full name.
  std::string write(const std::string& name, const std::string& text) {
    std::filesystem::path p = tmpdir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
    return p.string();
  }

  // A scanner of the module on the file, started, current.
  tscannerfile& open(const std::string& text, const std::string& name = "main.pas") {
    std::string fn = write(name, text);
    module->module_scanner = std::make_unique<tscannerfile>(fn);
    current_scanner = module->module_scanner.get();
    current_scanner->firstfile();
    return *current_scanner;
  }

  // Reads every token up to the end of the file (excluded).
  std::vector<Tok> scan(const std::string& text) {
    tscannerfile& s = open(text);
    std::vector<Tok> toks;
    for (;;) {
      s.readtoken(true);
      if (token == tok_eof) break;
      toks.push_back(current_tok());
      if (toks.size() > 100000) break;
    }
    return toks;
  }

  std::vector<ttoken> kinds(const std::string& text) {
    std::vector<ttoken> r;
    for (const Tok& t : scan(text)) r.push_back(t.token);
    return r;
  }

  // Scanning that ends with the abort of a fatal message.
  void scan_fatal(const std::string& text) {
    EXPECT_THROW(scan(text), ECompilerAbort) << text;
  }

  // The numbers of the captured messages of the error classes (fatal,
  // error, warning, note, hint).
  std::vector<int32_t> problems() const {
    std::vector<int32_t> r;
    for (const Msg& m : captured)
      if (m.level & level_errorclass) r.push_back(m.nr);
    return r;
  }
  std::vector<int32_t> numbers() const {
    std::vector<int32_t> r;
    for (const Msg& m : captured) r.push_back(m.nr);
    return r;
  }
  const Msg* find_msg(int32_t nr) const {
    for (const Msg& m : captured)
      if (m.nr == nr) return &m;
    return nullptr;
  }
  int count_msg(int32_t nr) const {
    int n = 0;
    for (const Msg& m : captured) n += m.nr == nr;
    return n;
  }

  testsupport::StartedCompiler started_;
  testsupport::MessageCapture captured{true};
  std::filesystem::path tmpdir;
  std::unique_ptr<tmodule> module;
};

}  // namespace zrk::scantest
