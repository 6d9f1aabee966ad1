// Shared set-up of the assembler-list tests: the registrations started, an
// AArch64 Linux target, captured internal errors, and assembler data of a
// module "UNIT1" as current_asmdata.  The target, assembler and settings
// records are restored after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "support/internalerrors.h"
#include "support/startedcompiler.h"

namespace zrk::asmtest {

using testsupport::capture_internalerror;
using testsupport::internal_errors;

class AsmListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_target_ = target_info;
    saved_asm_ = target_asm;
    saved_settings_ = current_settings;
    internal_errors.clear();
    do_internalerror = capture_internalerror;
    select_target(system_aarch64_linux);
    asmdata = casmdata(&modulename);
    current_asmdata = asmdata.get();
  }
  void TearDown() override {
    current_asmdata = nullptr;
    asmdata.reset();
    do_internalerror = def_internalerror;
    target_info = saved_target_;
    target_asm = saved_asm_;
    current_settings = saved_settings_;
  }

  static void select_target(tsystem system) { ASSERT_TRUE(set_target(system)); }

  // testsupport::expect_internalerror, as a member so that the tests find
  // it from their own namespaces.
  template <class F>
  static void expect_internalerror(int64_t nr, F f) {
    testsupport::expect_internalerror(nr, f);
  }

  testsupport::StartedCompiler started_{"registrations"};
  std::string modulename = "UNIT1";
  std::unique_ptr<TAsmData> asmdata;

 private:
  tsysteminfo saved_target_;
  tasminfo saved_asm_;
  tsettings saved_settings_;
};

}  // namespace zrk::asmtest
