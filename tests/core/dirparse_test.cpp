/*
 * Feeds comma-separated option texts to the parsers for alignment, optimizer, whole-program, debug
 * and target switches. The tests check the returned success flag together with the record or set
 * passed in, because the two can disagree. A refused alignment list leaves the record as it was,
 * while a refused switch list still applies the names it knew. Target switches can also write two
 * global prefix strings and define or undefine macros.
 */
#include "core/dirparse.h"

#include <gtest/gtest.h>

#include "core/comphook.h"
#include "core/verbose.h"
#include "support/startedcompiler.h"
#include "symbols/symtable.h"

using namespace zrk;

namespace {

// The target-switch symbols are system macros (silent here: only errors
// are shown).
class DirParseMacros : public ::testing::Test {
 protected:
  // Runs after started_ is constructed, so the mask set here is the one in force during the test
  // body.
  void SetUp() override { status.verbosity_mask = static_cast<int32_t>(level_fatal | level_error); }
  testsupport::StartedCompiler started_{"symtable"};
};

}  // namespace

TEST(DirParse, AlignmentSetsOnlyTheNamedFields) {
  talignmentinfo a;
  a.var_min = 2;
  a.var_max = 16;
  EXPECT_TRUE(updatealignmentstr("proc=16,loop=8", a));
  talignmentinfo want;
  want.proc_align = 16;
  want.loop_align = 8;
  want.var_min = 2;
  want.var_max = 16;
  EXPECT_EQ(a, want);
}

// 3 is no power of two and 512 lies above the limit of 256, so both leave 8 in place.
TEST(DirParse, AlignmentBadCodeAlignmentIsRefused) {
  talignmentinfo a;
  a.proc_align = 8;
  EXPECT_FALSE(updatealignmentstr("PROC=3", a));
  EXPECT_EQ(a.proc_align, 8);
  EXPECT_FALSE(updatealignmentstr("proc=512", a));
  EXPECT_EQ(a.proc_align, 8);
}

// In the second list PROC=16 is valid but comes before the unknown MIN, and it is still not
// applied: the record changes after the whole list has parsed, not key by key.
TEST(DirParse, AlignmentUnknownKeyChangesNothing) {
  talignmentinfo a;
  a.proc_align = 8;
  const talignmentinfo before = a;
  EXPECT_FALSE(updatealignmentstr("FOO=4,PROC=16", a));
  EXPECT_EQ(a, before);
  EXPECT_FALSE(updatealignmentstr("PROC=16,MIN=2", a));
  EXPECT_EQ(a, before);
}

// A minimum also sets the maximum: CONSTMIN=8 lifts an unset const_max to 8 and pulls a const_max
// of 16 down to 8.
TEST(DirParse, AlignmentMinimumAlsoLimitsMaximum) {
  talignmentinfo a;
  EXPECT_TRUE(updatealignmentstr("CONSTMIN=8", a));
  EXPECT_EQ(a.const_min, 8);
  EXPECT_EQ(a.const_max, 8);
  talignmentinfo b;
  b.const_max = 16;
  EXPECT_TRUE(updatealignmentstr("constmin=8", b));
  EXPECT_EQ(b.const_max, 8);
  // An explicit maximum after the minimum wins in the work record.
  talignmentinfo c;
  // Order matters here: VARMIN=4 first makes the maximum 4, then VARMAX=16 replaces it. LOCALMIN=2
  // has no later maximum, so local_max stays 2.
  EXPECT_TRUE(updatealignmentstr("VARMIN=4,VARMAX=16,RECORDMAX=8,LOCALMIN=2", c));
  EXPECT_EQ(c.var_min, 4);
  EXPECT_EQ(c.var_max, 16);
  EXPECT_EQ(c.record_max, 8);
  EXPECT_EQ(c.local_min, 2);
  EXPECT_EQ(c.local_max, 2);
}

// The empty item after JUMP=4 ends the list, so the unknown FOO is not reached and the call
// succeeds.
TEST(DirParse, AlignmentListEndsAtEmptyItemAndBadNumbersCountAsZero) {
  talignmentinfo a;
  EXPECT_TRUE(updatealignmentstr("JUMP=4,,FOO=1", a));
  EXPECT_EQ(a.jump_align, 4);
  EXPECT_TRUE(updatealignmentstr("LOOP=x", a));
  EXPECT_EQ(a.loop_align, 0);
}

// A NO prefix removes a switch, and CSE maps to cs_opt_nodecse. The set carries over from call to
// call, so peephole, added by the failing list, is still there at the end.
TEST(DirParse, OptimizerList) {
  toptimizerswitches s = {cs_opt_regvar};
  EXPECT_TRUE(updateoptimizerstr("noregvar,cse", s));
  EXPECT_EQ(s, (toptimizerswitches{cs_opt_nodecse}));
  EXPECT_FALSE(updateoptimizerstr("nofoo,peephole", s));
  EXPECT_TRUE(s.contains(cs_opt_peephole));
  EXPECT_FALSE(updateoptimizerstr("no", s));  // NO alone names nothing
  EXPECT_TRUE(updateoptimizerstr("", s));
  EXPECT_TRUE(updateoptimizerstr("unusedpara,nocse", s));
  EXPECT_EQ(s, (toptimizerswitches{cs_opt_peephole, cs_opt_unused_para}));
}

// Items apply from left to right: NOALL empties the set before optvmts adds its one switch.
TEST(DirParse, WholeProgramList) {
  twpoptimizerswitches s;
  EXPECT_TRUE(updatewpostr("all", s));
  EXPECT_EQ(s, (twpoptimizerswitches{cs_wpo_devirtualize_calls, cs_wpo_optimize_vmts, cs_wpo_symbol_liveness}));
  EXPECT_TRUE(updatewpostr("NOALL,optvmts", s));
  EXPECT_EQ(s, (twpoptimizerswitches{cs_wpo_optimize_vmts}));
  EXPECT_TRUE(updatewpostr("nooptvmts,symbolliveness", s));
  EXPECT_EQ(s, (twpoptimizerswitches{cs_wpo_symbol_liveness}));
  EXPECT_FALSE(updatewpostr("devirt", s));
  EXPECT_EQ(s, (twpoptimizerswitches{cs_wpo_symbol_liveness}));
}

TEST(DirParse, DebugList) {
  tdebugswitches s;
  EXPECT_TRUE(updatedebugstr("dwarfsets,DwarfCpp", s));
  EXPECT_EQ(s, (tdebugswitches{ds_dwarf_sets, ds_dwarf_cpp}));
  EXPECT_FALSE(updatedebugstr("nodwarfsets,all", s));  // ALL belongs to the whole-program list
  EXPECT_EQ(s, (tdebugswitches{ds_dwarf_cpp}));
}

// Here a trailing minus switches off, in place of the NO prefix of the other lists. A bare "-" or
// "=x" has no name and fails.
TEST(DirParse, TargetSwitches) {
  ttargetswitches s = {ts_initialize_locals};
  EXPECT_TRUE(updatetargetswitchstr("initlocals-", s, true));
  EXPECT_FALSE(s.contains(ts_initialize_locals));
  EXPECT_TRUE(updatetargetswitchstr("SmallToc,enumfieldinit", s, true));
  EXPECT_EQ(s, (ttargetswitches{ts_small_toc, ts_enumfield_init}));
  // Unknown names fail, the others still count.
  EXPECT_FALSE(updatetargetswitchstr("foo,compactintarrayinit", s, true));
  EXPECT_TRUE(s.contains(ts_compact_int_array_init));
  EXPECT_FALSE(updatetargetswitchstr("-", s, true));
  EXPECT_FALSE(updatetargetswitchstr("=x", s, true));
  // A value for a switch without one fails, yet the switch is set.
  EXPECT_FALSE(updatetargetswitchstr("initlocals=1", s, true));
  EXPECT_TRUE(s.contains(ts_initialize_locals));
}

// The last argument tells whether global switches may be set; with false, INITLOCALS is refused
// and the set stays empty.
TEST(DirParse, TargetSwitchesMarkedGlobalFailInDirectives) {
  ttargetswitches s;
  EXPECT_FALSE(updatetargetswitchstr("INITLOCALS", s, false));
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(updatetargetswitchstr("INITLOCALS", s, true));
  EXPECT_TRUE(s.contains(ts_initialize_locals));
}

// The prefixes are globals, so they are cleared before and after. A missing value, or a value with
// a trailing minus, fails and keeps "Get".
TEST(DirParse, TargetSwitchValues) {
  ttargetswitches s;
  prop_auto_getter_prefix.clear();
  prop_auto_setter_prefix.clear();
  EXPECT_TRUE(updatetargetswitchstr("autogetterprefix=Get", s, false));
  EXPECT_EQ(prop_auto_getter_prefix, "Get");
  EXPECT_TRUE(updatetargetswitchstr("AUTOSETTERPREFIX=Set_", s, true));
  EXPECT_EQ(prop_auto_setter_prefix, "Set_");
  EXPECT_TRUE(s.empty());  // the set does not change for values
  EXPECT_FALSE(updatetargetswitchstr("autogetterprefix", s, false));
  EXPECT_FALSE(updatetargetswitchstr("autogetterprefix=Other-", s, false));
  EXPECT_EQ(prop_auto_getter_prefix, "Get");
  prop_auto_getter_prefix.clear();
  prop_auto_setter_prefix.clear();
}

TEST_F(DirParseMacros, TargetSwitchSymbolsFollowChanges) {
  ttargetswitches s;
  EXPECT_TRUE(updatetargetswitchstr("FARPROCSPUSHODDBP", s, false));
  EXPECT_TRUE(defined_macro("ZRK_FAR_PROCS_PUSH_ODD_BP"));
  EXPECT_TRUE(updatetargetswitchstr("cld", s, true));
  EXPECT_TRUE(defined_macro("ZRK_ENABLED_CLD"));
  EXPECT_TRUE(updatetargetswitchstr("farprocspushoddbp-,cld-", s, true));
  EXPECT_FALSE(defined_macro("ZRK_FAR_PROCS_PUSH_ODD_BP"));
  EXPECT_FALSE(defined_macro("ZRK_ENABLED_CLD"));
  EXPECT_TRUE(s.empty());
}
