// Shared set-up of the symbol-layer tests: a run started up to the symbol
// layer with captured messages and internal errors, and helpers for a
// current module.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "support/internalerrors.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk::symtest {

using testsupport::capture_internalerror;
using testsupport::internal_errors;

class SymbolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything but the debug notes (such as the one of a stored table made
    // while no module is current).
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug);
    internal_errors.clear();
    do_internalerror = capture_internalerror;
  }
  void TearDown() override {
    symtablestack = nullptr;
    set_current_module(nullptr);
    module.reset();
    do_internalerror = def_internalerror;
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
  std::vector<std::string> texts() const { return captured.texts(); }

  // testsupport::expect_internalerror, as a member so that the tests find
  // it from their own namespaces.
  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    testsupport::expect_internalerror(nr, f);
  }

  testsupport::StartedCompiler started_{"symtable"};
  testsupport::MessageCapture captured;
  std::unique_ptr<tmodule> module;
};

// Adds pd to the routine symbol named n of st, made and inserted when st
// has none yet (the overloads of one name share their symbol).
inline tprocsym* add_to_procsym(TSymtable& st, const std::string& n, tprocdef* pd) {
  auto* ps = static_cast<tprocsym*>(st.find(upper(n)));
  if (!ps) {
    ps = cprocsym.create(n);
    st.insert(ps);
  }
  ps->procdeflist.add(pd);
  pd->procsym = ps;
  return ps;
}

}  // namespace zrk::symtest
