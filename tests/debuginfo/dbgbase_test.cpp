/*
 * Starts a compiler and reads the global dbginfos table directly: which ids carry a name, which
 * are null, and what a second registration under a taken id does.
 */
#include "debuginfo/dbgbase.h"

#include <gtest/gtest.h>

#include "support/startedcompiler.h"

using namespace zrk;

TEST(DebugFormats, RegisteredNamesAndDuplicateWarning) {
  testsupport::StartedCompiler started("registrations");
  EXPECT_EQ(dbginfos[dbg_none]->idtxt, "NONE");
  EXPECT_EQ(dbginfos[dbg_dwarf2]->idtxt, "DWARF2");
  EXPECT_EQ(dbginfos[dbg_dwarf3]->idtxt, "DWARF3");
  EXPECT_EQ(dbginfos[dbg_dwarf4]->idtxt, "DWARF4");
  EXPECT_EQ(dbginfos[dbg_stabs], nullptr);
  EXPECT_EQ(dbginfos[dbg_codeview], nullptr);
  EXPECT_EQ(current_debuginfo, nullptr);
  testing::internal::CaptureStdout();
  registerdebuginfo({.id = dbg_dwarf3, .idtxt = "D3"}, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: DebugInfo is already registered!\n");
  // The warning does not stop the second registration: its entry replaces the first.
  EXPECT_EQ(dbginfos[dbg_dwarf3]->idtxt, "D3");
}
