/*
 * Checks the table of assembler reader modes and the lookup by name that draws on it. Records sit
 * at the index of their mode id, and setasmreadmode ignores the case of the name it is given. The
 * last test replaces the gas record, after which only the new name finds that mode.
 */
#include "asmout/rabase.h"

#include <gtest/gtest.h>

#include "support/startedcompiler.h"

using namespace zrk;

namespace {
class AsmModes : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"registrations"};
};
}  // namespace

TEST_F(AsmModes, StandardAndGasAreRegistered) {
  for (unsigned i = 0; i < asmmodeinfos.size(); ++i)
    EXPECT_EQ(asmmodeinfos[i] != nullptr, i == asmmode_standard || i == asmmode_gas) << i;
  EXPECT_EQ(asmmodeinfos[asmmode_gas]->idtxt, "GAS");
}

TEST_F(AsmModes, SetAsmReadModeUpperCasesAndMapsDefault) {
  tasmmode mode = asmmode_none;
  EXPECT_TRUE(setasmreadmode("gas", mode));
  EXPECT_EQ(mode, asmmode_gas);
  EXPECT_TRUE(setasmreadmode("Default", mode));
  EXPECT_EQ(mode, asmmode_standard);
  // Set to gas first, so that the check below shows a failed lookup leaves the caller's mode as it
  // was.
  mode = asmmode_gas;
  EXPECT_FALSE(setasmreadmode("intel", mode));
  EXPECT_FALSE(setasmreadmode("", mode));
  EXPECT_EQ(mode, asmmode_gas);
}

TEST_F(AsmModes, DuplicateRegistrationWarnsAndKeepsTheLaterRecord) {
  testing::internal::CaptureStdout();
  registerasmmode({.id = asmmode_gas, .idtxt = "GNU"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Asmmode is already registered!\n");
  tasmmode mode = asmmode_none;
  EXPECT_FALSE(setasmreadmode("gas", mode));
  EXPECT_TRUE(setasmreadmode("gnu", mode));
  EXPECT_EQ(mode, asmmode_gas);
}
