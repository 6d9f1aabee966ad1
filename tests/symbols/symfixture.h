// Shared set-up of the symbol-layer tests: a fresh run with captured
// messages and internal errors, the symbol layer initialised, and helpers
// for a current module.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "core/zrk.h"
#include "modules/fmodule.h"
#include "symbols/symtable.h"

namespace zrk::symtest {

struct CapturedLine {
  uint32_t level;
  std::string text;
};
inline std::vector<CapturedLine> captured;
inline std::vector<int64_t> internal_errors;

inline bool capture_comment(uint32_t level, const std::string& text) {
  captured.push_back({level, text});
  return false;
}
inline bool capture_internalerror(int64_t nr) {
  internal_errors.push_back(nr);
  return true;
}

class SymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_all_units();
    initglobals();
    initverbose();
    // Everything but the debug notes (such as the one of a stored table made
    // while no module is current).
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug);
    captured.clear();
    internal_errors.clear();
    do_comment = capture_comment;
    do_internalerror = capture_internalerror;
    initsymtable();
  }
  void TearDown() override {
    symtablestack = nullptr;
    set_current_module(nullptr);
    module.reset();
    donesymtable();
    do_comment = def_comment;
    do_internalerror = def_internalerror;
    doneverbose();
    doneglobals();
  }

  // Makes a new unit current, with its local macro table on the macro
  // stack as the compile routine puts it there.
  tmodule* enter_module(const std::string& name = "unit1") {
    module = std::make_unique<tmodule>(nullptr, name, name + ".pas", true);
    set_current_module(module.get());
    module->local_macros = std::make_unique<tmacrosymtable>(false);
    macrosymtablestack->push(module->local_macros.get());
    return module.get();
  }

  // The texts of the captured lines.
  static std::vector<std::string> texts() {
    std::vector<std::string> r;
    for (const auto& c : captured) r.push_back(c.text);
    return r;
  }

  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    internal_errors.clear();
    EXPECT_THROW(f(), ECompilerAbort);
    EXPECT_EQ(internal_errors, std::vector<int64_t>{nr});
  }

  std::unique_ptr<tmodule> module;
};

}  // namespace zrk::symtest
