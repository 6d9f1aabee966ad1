/*
 * Checks that save_global_state and restore_global_state carry the compiler's globals across a
 * change, in a partial form and a full one. The fixture owns two worlds, a and b, and put(n)
 * points the globals under test at one of them. Each test saves while world 1 is in force,
 * overwrites the globals with world 2, restores, and then asks expect_partial and expect_full_only
 * which world each group belongs to. A partial restore must leave a mix: world 1 in the first
 * group and world 2 in the second.
 */
#include "core/globstat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/comphook.h"
#include "debuginfo/dbgbase.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "support/startedcompiler.h"
#include "symbols/symtable.h"

namespace zrk {
namespace {

// Two complete sets of the saved globals: `a` is in force when the state is
// saved, `b` when it is restored.
class GlobalState : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_macros_ = macrosymtablestack;
    put(1);
  }
  void TearDown() override {
    // The globals still point into a and b, which die with the fixture, so they are cleared before
    // anything later can follow a dangling pointer.
    current_module = nullptr;
    current_scanner = nullptr;
    current_debuginfo = nullptr;
    symtablestack = nullptr;
    macrosymtablestack = saved_macros_;
    switchesstatestackpos = 0;
  }

  struct world {
    std::unique_ptr<tmodule> module;
    std::unique_ptr<tscannerfile> scanner;
    TSymtablestack symbols, macros;
    char debuginfo = 0;  // stands for a writer; only its address is used
  };

  // Makes the globals those of world n (1 or 2).
  void put(int n) {
    world& w = n == 1 ? a : b;
    const auto small = static_cast<uint16_t>(n);
    token = n == 1 ? tok_kw_unit : tok_id;
    idtoken = n == 1 ? tok_kw_unit : tok_kw_package;
    pattern = "P" + std::to_string(n);
    orgpattern = "p" + std::to_string(n);
    c = static_cast<char>('0' + n);
    current_tokenpos = {10 * n, small, small, small};
    current_filepos = {20 * n, small, small, small};
    block_type = n == 1 ? bt_type : bt_var;
    symtablestack = &w.symbols;
    macrosymtablestack = &w.macros;
    current_module = w.module.get();
    current_settings.packenum = static_cast<int8_t>(n);
    // Slot 3 lies above the stack position of 1 or 2, so the test also needs entries beyond the
    // position in force to be kept.
    switchesstatestack[3].packrecords = static_cast<int8_t>(n);
    switchesstatestackpos = n;
    status.verbosity_mask = 0x100 * n;
    current_debuginfo = reinterpret_cast<TDebugInfo*>(&w.debuginfo);
    current_scanner = w.scanner.get();
    parser_current_file = "file" + std::to_string(n) + ".pas";
  }

  // Whether every field that a partial save keeps is that of world n.
  void expect_partial(int n) {
    world& w = n == 1 ? a : b;
    EXPECT_EQ(token, n == 1 ? tok_kw_unit : tok_id);
    EXPECT_EQ(idtoken, n == 1 ? tok_kw_unit : tok_kw_package);
    EXPECT_EQ(pattern, "P" + std::to_string(n));
    EXPECT_EQ(orgpattern, "p" + std::to_string(n));
    EXPECT_EQ(c, '0' + n);
    EXPECT_EQ(current_tokenpos.line, 10 * n);
    EXPECT_EQ(current_filepos.line, 20 * n);
    EXPECT_EQ(block_type, n == 1 ? bt_type : bt_var);
    EXPECT_EQ(symtablestack, &w.symbols);
    EXPECT_EQ(macrosymtablestack, &w.macros);
    EXPECT_EQ(current_settings.packenum, n);
    EXPECT_EQ(switchesstatestack[3].packrecords, n);
    EXPECT_EQ(switchesstatestackpos, n);
    EXPECT_EQ(status.verbosity_mask, 0x100 * n);
  }
  // Whether the fields of a full save are those of world n.
  void expect_full_only(int n) {
    world& w = n == 1 ? a : b;
    EXPECT_EQ(current_module, w.module.get());
    EXPECT_EQ(current_debuginfo, reinterpret_cast<TDebugInfo*>(&w.debuginfo));
    EXPECT_EQ(current_scanner, w.scanner.get());
    EXPECT_EQ(parser_current_file, "file" + std::to_string(n) + ".pas");
  }

  // Declared before the worlds: the compiler is up before their modules and scanners are built,
  // and goes down after them.
  testsupport::StartedCompiler started_{"directives"};
  TSymtablestack* saved_macros_ = nullptr;
  world a{std::make_unique<tmodule>(nullptr, "a", "a.pas", true), std::make_unique<tscannerfile>("a", true), {}, {}};
  world b{std::make_unique<tmodule>(nullptr, "b", "b.pas", true), std::make_unique<tscannerfile>("b", true), {}, {}};
};

TEST_F(GlobalState, PartialRestoreLeavesModuleScannerAndFile) {
  tglobalstate state;
  save_global_state(state, false);
  EXPECT_EQ(state.module, a.module.get());  // recorded, but not put back
  EXPECT_EQ(state.scanner, nullptr);
  EXPECT_TRUE(state.parser_current_file.empty());
  put(2);
  restore_global_state(state, false);
  expect_partial(1);
  expect_full_only(2);
}

TEST_F(GlobalState, FullRestorePutsEverythingBack) {
  tglobalstate state;
  save_global_state(state, true);
  put(2);
  restore_global_state(state, true);
  expect_partial(1);
  expect_full_only(1);
}

}  // namespace
}  // namespace zrk
