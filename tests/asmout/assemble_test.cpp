#include "asmout/assemble.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/startedcompiler.h"

using namespace zrk;

namespace {
// Stands for a writer class; only its address is used.
std::unique_ptr<TAssembler> fake_writer(const tasminfo&, bool) { std::abort(); }
}  // namespace

TEST(AssemblerRegistry, DuplicateRegistrationWarnsAndKeepsTheLaterRecordAndClass) {
  testsupport::StartedCompiler started("registrations");
  tasminfo info = *asminfos[as_gas];
  info.asmbin = "other-as";
  testing::internal::CaptureStdout();
  registerassembler(info, fake_writer);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Assembler is already registered!\n");
  EXPECT_EQ(asminfos[as_gas]->asmbin, "other-as");
  EXPECT_EQ(CAssembler[as_gas], &fake_writer);
}
