#include "scanner/switches.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/verbose.h"
#include "core/zrk.h"
#include "modules/fmodule.h"

using namespace zrk;

namespace {

struct CapturedLine {
  uint32_t level;
  std::string text;
};
std::vector<CapturedLine> captured;
bool capture_comment(uint32_t level, const std::string& text) {
  captured.push_back({level, text});
  return false;
}

void clearpending() {
  freelocalverbosity(pendingstate.nextmessagerecord);
  pendingstate = tpendingstate{};
}

class SwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_all_units();
    initglobals();
    initverbose();
    captured.clear();
    do_comment = capture_comment;
    status.verbosity_mask = static_cast<int32_t>(level_all);
    current_settings = init_settings;
    clearpending();
    module = std::make_unique<tmodule>(nullptr, "test", "test.pas", false);
    set_current_module(module.get());
    main_module = module.get();
  }
  void TearDown() override {
    set_current_module(nullptr);
    main_module = nullptr;
    module.reset();
    clearpending();
    freelocalverbosity(current_settings.pmessage);
    do_comment = def_comment;
    doneverbose();
    doneglobals();
  }
  // The texts shown since the last call.
  std::vector<std::string> shown() {
    std::vector<std::string> r;
    for (const auto& c : captured) r.push_back(c.text);
    captured.clear();
    return r;
  }
  void setmacpas() { current_settings.modeswitches = macmodeswitches; }

  std::unique_ptr<tmodule> module;
};

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(SwitchesTest, LetterTablesDifferInTheMacintoshDialect) {
  handleswitch('G', '+');
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(pendingstate.nextlocalswitches.contains(ls_imported_data));
  clearpending();
  setmacpas();
  handleswitch('g', '+');
  EXPECT_EQ(shown(), Texts{"Ignored compiler switch \"$G\""});
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
  // J and Z reach the Macintosh local switches.
  handleswitch('J', '+');
  handleswitch('Z', '+');
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_mac_external_cvar));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_mac_public));
  EXPECT_EQ(current_settings.packenum, 4);
  handleswitch('U', '+');
  EXPECT_EQ(shown(), Texts{"Illegal compiler switch \"$U\""});
  handleswitch('A', '+');
  EXPECT_EQ(shown(), Texts{"Unsupported switch \"$A\""});
}

TEST_F(SwitchesTest, LocalSwitchWaitsForTheNextToken) {
  ASSERT_FALSE(current_settings.localswitches.contains(ls_check_range));
  handleswitch('R', '+');
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
  // {$R-,Q+} then {$R+} ... {$R-} in one comment: the last one counts.
  handleswitch('R', '-');
  handleswitch('Q', '+');
  handleswitch('R', '+');
  handleswitch('R', '-');
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  flushpendingswitchesstate();
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_overflow));
  // Switches not named keep their value.
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_io));
}

TEST_F(SwitchesTest, PendingLocalSwitchStartsFromTheCurrentSettings) {
  recordpendinglocalswitch(ls_check_stack, '+');
  // A change of the current settings after the first record is not seen.
  current_settings.localswitches.include(ls_do_assertion);
  recordpendinglocalswitch(ls_check_range, '+');
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_stack));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_do_assertion));
}

TEST_F(SwitchesTest, StarRestoresTheCommandLineValue) {
  init_settings.localswitches.include(ls_check_overflow);
  current_settings.localswitches.exclude(ls_check_overflow);
  current_settings.localswitches.include(ls_check_range);
  recordpendinglocalswitch(ls_check_overflow, '*');
  recordpendinglocalswitch(ls_check_range, '*');
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_overflow));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
}

TEST_F(SwitchesTest, ModuleSwitchesChangeAtOnce) {
  handleswitch('X', '-');
  EXPECT_FALSE(current_settings.module_switches.contains(ms_extended_syntax));
  handleswitch('P', '+');
  EXPECT_TRUE(current_settings.module_switches.contains(ms_openstrings));
  EXPECT_TRUE(shown().empty());
  handleswitch('E', '+');
  EXPECT_EQ(shown(), Texts{"The switch \"$E\" is not supported by the currently selected target"});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_fpu_emulation));
  // Debug information stays on while line information (-gl) is on.
  handleswitch('D', '+');
  current_settings.global_switches.include(gs_use_lineinfo);
  handleswitch('D', '-');
  EXPECT_TRUE(current_settings.module_switches.contains(ms_debuginfo));
  current_settings.global_switches.exclude(gs_use_lineinfo);
  handleswitch('D', '-');
  EXPECT_FALSE(current_settings.module_switches.contains(ms_debuginfo));
  // After the global part of the module: ignored with a warning.
  module->global_switches_allowed = false;
  handleswitch('X', '+');
  EXPECT_EQ(shown(), Texts{"Misplaced global compiler switch, ignored"});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_extended_syntax));
  set_current_module(nullptr);
  handleswitch('X', '+');
  EXPECT_EQ(shown(), Texts{"Misplaced global compiler switch, ignored"});
}

TEST_F(SwitchesTest, ValueKinds) {
  handleswitch('A', '-');
  EXPECT_EQ(current_settings.packrecords, 1);
  handleswitch('A', '+');
  EXPECT_EQ(current_settings.packrecords, 4);
  handleswitch('Z', '-');
  EXPECT_EQ(current_settings.packenum, 1);
  handleswitch('Z', '+');
  EXPECT_EQ(current_settings.packenum, 4);
  current_settings.optimizerswitches = {cs_opt_level3, cs_opt_size};
  handleswitch('O', '+');
  EXPECT_EQ(current_settings.optimizerswitches,
            (toptimizerswitches{cs_opt_level1, cs_opt_level2, cs_opt_regvar, cs_opt_stackframe, cs_opt_peephole,
                                cs_opt_tailrecursion, cs_opt_nodecse, cs_opt_remove_empty_proc,
                                cs_opt_unused_para}));
  handleswitch('O', '-');
  EXPECT_TRUE(current_settings.optimizerswitches.empty());
  EXPECT_TRUE(shown().empty());
}

TEST_F(SwitchesTest, IgnoredUnsupportedAndIllegal) {
  handleswitch('F', '+');
  EXPECT_EQ(shown(), Texts{"Ignored compiler switch \"$F\""});
  handleswitch('K', '+');
  EXPECT_EQ(shown(), Texts{"Unsupported switch \"$K\""});
  handleswitch('U', '-');
  EXPECT_TRUE(shown().empty());
  handleswitch('U', '+');
  EXPECT_EQ(shown(), Texts{"Unsupported switch \"$U\""});
  const tsettings before = current_settings;
  handleswitch('1', '+');
  handleswitch('R', '*');
  const Texts t = shown();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], t[1]);
  EXPECT_TRUE(t[0].starts_with("Illegal compiler switch")) << t[0];
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
  EXPECT_EQ(current_settings.module_switches, before.module_switches);
}

TEST_F(SwitchesTest, CheckSwitch) {
  current_settings.localswitches.include(ls_check_range);
  EXPECT_TRUE(checkswitch('r', '+'));
  EXPECT_FALSE(checkswitch('R', '-'));
  EXPECT_TRUE(checkswitch('Q', '-'));
  EXPECT_TRUE(checkswitch('X', '+'));  // module switch, on by default
  EXPECT_FALSE(checkswitch('D', '+'));
  // Kind 5: true for minus only.
  EXPECT_TRUE(checkswitch('K', '-'));
  EXPECT_FALSE(checkswitch('K', '+'));
  EXPECT_TRUE(checkswitch('O', '-'));
  // Enumeration packing.
  current_settings.packenum = 4;
  EXPECT_TRUE(checkswitch('Z', '+'));
  current_settings.packenum = 1;
  EXPECT_TRUE(checkswitch('Z', '-'));
  EXPECT_FALSE(checkswitch('Z', '+'));
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(checkswitch('?', '+'));
  EXPECT_FALSE(checkswitch('R', 'x'));
  EXPECT_EQ(shown().size(), 2u);
}

TEST_F(SwitchesTest, FullValuesAreAppliedAtTheFlush) {
  talignmentinfo al;
  al.proc_align = 16;
  recordpendingalignmentfullswitch(al);
  recordpendingpackenum(2);
  recordpendingpackrecords(8);
  recordpendingsetalloc(4);
  recordpendinglocalfullswitch({ls_check_stack});
  recordpendingverbosityswitch('w', '-');
  recordpendingverbosityfullswitch(level_error | level_warning);  // drops the letters
  EXPECT_NE(current_settings.alignment, al);
  EXPECT_EQ(status.verbosity_mask, static_cast<int32_t>(level_all));
  flushpendingswitchesstate();
  EXPECT_EQ(current_settings.alignment, al);
  EXPECT_EQ(current_settings.packenum, 2);
  EXPECT_EQ(current_settings.packrecords, 8);
  EXPECT_EQ(current_settings.setalloc, 4);
  EXPECT_EQ(current_settings.localswitches, tlocalswitches{ls_check_stack});
  EXPECT_EQ(status.verbosity_mask, static_cast<int32_t>(level_error | level_warning));
  EXPECT_TRUE(pendingstate.flags.empty());
  // Nothing pending: a flush changes nothing.
  current_settings.packenum = 1;
  flushpendingswitchesstate();
  EXPECT_EQ(current_settings.packenum, 1);
}

TEST_F(SwitchesTest, VerbosityLettersGoToTheVerbosityParser) {
  recordpendingverbosityswitch('W', '-');
  recordpendingverbosityswitch('N', '-');
  EXPECT_EQ(pendingstate.nextverbositystr, "W-N-");
  flushpendingswitchesstate();
  EXPECT_EQ(status.verbosity_mask & static_cast<int32_t>(level_warning | level_note), 0);
  EXPECT_NE(status.verbosity_mask & static_cast<int32_t>(level_hint), 0);
  EXPECT_TRUE(pendingstate.nextverbositystr.empty());
  for (int i = 0; i < 200; ++i) recordpendingverbosityswitch('H', '+');
  EXPECT_EQ(pendingstate.nextverbositystr.size(), 254u);
}

TEST_F(SwitchesTest, MessageStatesNewestFirstLeaveTheEarlierInForce) {
  auto* old = new tmessagestaterecord{nullptr, 5024, ms_off};
  current_settings.pmessage = old;
  recordpendingmessagestate(2041, ms_off);
  recordpendingmessagestate(2041, ms_error);
  EXPECT_EQ(msg->getstate(2041), ms_on);
  flushpendingswitchesstate();
  EXPECT_EQ(msg->getstate(2041), ms_off);
  EXPECT_EQ(pendingstate.nextmessagerecord, nullptr);
  // The applied records lead the scope's list, newest first.
  const tmessagestaterecord* p = current_settings.pmessage;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->state, ms_error);
  ASSERT_NE(p->next, nullptr);
  EXPECT_EQ(p->next->state, ms_off);
  EXPECT_EQ(p->next->next, old);
  handleswitch('K', '+');  // 02041 is off now
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(status.warning_count, 0);
}

TEST_F(SwitchesTest, CallingConventionIsCheckedAtTheFlush) {
  recordpendingcallingswitch("cdecl");
  EXPECT_EQ(current_settings.default_proccall, pocall_stdcall);
  flushpendingswitchesstate();
  EXPECT_EQ(current_settings.default_proccall, pocall_cdecl);
  EXPECT_TRUE(shown().empty());
  recordpendingcallingswitch("pascal");
  flushpendingswitchesstate();
  EXPECT_EQ(shown(), Texts{"Calling convention directive ignored: \"pascal\""});
  recordpendingcallingswitch("nosuch");
  flushpendingswitchesstate();
  EXPECT_EQ(shown(), Texts{"Unknown procedure directive had to be ignored: \"nosuch\""});
  EXPECT_EQ(current_settings.default_proccall, pocall_cdecl);
  EXPECT_TRUE(pendingstate.nextcallingstr.empty());
}
