/*
 * Drives compiler switches and mode changes through their public functions and checks the global
 * settings, the pending state and the messages they leave behind. Most local changes are first
 * recorded in pendingstate and reach current_settings when flushpendingswitchesstate runs, so many
 * tests look at the settings both before and after that call. Module switches and mode changes act
 * at once. SwitchesTest rebuilds the shared globals around a test, and ModesTest builds on it for
 * the mode tests. Expected message texts are compared with shown(), which empties the capture as
 * it reads.
 */
#include "scanner/switches.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/comphook.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "modules/fmodule.h"
#include "scanner/tokens.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "symbols/symtable.h"

using namespace zrk;

namespace {

// The records are freed before the assignment, because the assignment overwrites the pointer
// through which they are reached.
void clearpending() {
  freelocalverbosity(pendingstate.nextmessagerecord);
  pendingstate = tpendingstate{};
}

// Gives a test a started compiler, a current module and settings copied from init_settings. The
// start name goes on to StartedCompiler, so that a derived fixture can ask for another one, as
// ModesTest does.
class SwitchesTest : public ::testing::Test {
 protected:
  explicit SwitchesTest(std::string_view last = "verbose") : started_(last) {}

  void SetUp() override {
    // Everything but the conditional notes of macro changes.
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_conditional);
    // Tests that need another command line value have to change init_settings themselves; this
    // copy is taken once, before the test body runs.
    current_settings = init_settings;
    clearpending();
    module = std::make_unique<tmodule>(nullptr, "test", "test.pas", false);
    set_current_module(module.get());
    main_module = module.get();
  }
  // Clears both module pointers before the module is destroyed, so that neither global is left
  // dangling. Also called by hand in the middle of a test, so it must leave a state from which
  // SetUp can start again.
  void TearDown() override {
    set_current_module(nullptr);
    main_module = nullptr;
    module.reset();
    clearpending();
    // Message records live in two lists: those still pending are freed by clearpending, those
    // already applied hang on the settings and are freed here. It must happen before the next
    // SetUp, whose copy of init_settings overwrites the pointer.
    freelocalverbosity(current_settings.pmessage);
  }
  // The texts shown since the last call.
  std::vector<std::string> shown() {
    std::vector<std::string> r;
    for (const auto& c : captured) r.push_back(c.text);
    // Clearing makes two successive expectations independent: a message checked once does not turn
    // up in the next call.
    captured.clear();
    return r;
  }
  // Sets the dialect directly instead of through setcompilemode, so that packing, macros and the
  // other values that follow a mode stay as they were.
  void setmacpas() { current_settings.modeswitches = macmodeswitches; }

  // Declared first, so it is constructed before the capture and the module and destroyed after
  // them.
  testsupport::StartedCompiler started_;
  testsupport::MessageCapture captured;
  std::unique_ptr<tmodule> module;
};

using Texts = std::vector<std::string>;

}  // namespace

// The same letter can mean different things in the two dialects: G is a recordable local switch by
// default but ignored for Macintosh, and A sets record packing by default but is unsupported
// there.
TEST_F(SwitchesTest, LetterTablesDifferInTheMacintoshDialect) {
  handleswitch('G', '+');
  EXPECT_TRUE(shown().empty());
  EXPECT_TRUE(pendingstate.nextlocalswitches.contains(ls_imported_data));
  // Drops the recorded G+, otherwise the flag checked after the Macintosh call would still be set
  // by the first one.
  clearpending();
  setmacpas();
  // A lower-case letter is accepted and shown in upper case in the message.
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
  // U has no meaning at all in this dialect, hence illegal; the default dialect knows the letter
  // and calls U+ unsupported.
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
  // Traced through: range checking is on in the settings, and the pending set goes to off, gains
  // overflow checking, goes to on and ends off. The settings keep range checking on until the
  // flush, then take both results together.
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

// The first record copies the current local switches into the pending set, later records edit that
// copy, and the flush puts the whole set in place of the current one.
TEST_F(SwitchesTest, PendingLocalSwitchStartsFromTheCurrentSettings) {
  recordpendinglocalswitch(ls_check_stack, '+');
  // A change of the current settings after the first record is not seen.
  current_settings.localswitches.include(ls_do_assertion);
  // Must extend the copy made by the first record. A fresh copy here would pick up ls_do_assertion
  // and the last expectation would fail.
  recordpendinglocalswitch(ls_check_range, '+');
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_stack));
  // The switch was set directly in the settings, so the flush, which replaces the whole set,
  // removes it again.
  EXPECT_FALSE(current_settings.localswitches.contains(ls_do_assertion));
}

// A star takes the value from init_settings, whatever the current value is. Both directions are
// covered: overflow checking is off now and on initially, range checking is on now and off
// initially.
TEST_F(SwitchesTest, StarRestoresTheCommandLineValue) {
  init_settings.localswitches.include(ls_check_overflow);
  current_settings.localswitches.exclude(ls_check_overflow);
  current_settings.localswitches.include(ls_check_range);
  // The recorder is called directly because handleswitch does not take a star: it reports R* as
  // illegal.
  recordpendinglocalswitch(ls_check_overflow, '*');
  recordpendinglocalswitch(ls_check_range, '*');
  flushpendingswitchesstate();
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_overflow));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_check_range));
}

// No flush appears in this test: module switches are written to current_settings by handleswitch
// itself, provided the module still allows global switches.
TEST_F(SwitchesTest, ModuleSwitchesChangeAtOnce) {
  handleswitch('X', '-');
  EXPECT_FALSE(current_settings.module_switches.contains(ms_extended_syntax));
  handleswitch('P', '+');
  EXPECT_TRUE(current_settings.module_switches.contains(ms_openstrings));
  EXPECT_TRUE(shown().empty());
  // The message comes in place of the change, so the switch must still be off afterwards.
  handleswitch('E', '+');
  EXPECT_EQ(shown(), Texts{"The switch \"$E\" is not supported by the currently selected target"});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_fpu_emulation));
  // Debug information stays on while line information (-gl) is on.
  handleswitch('D', '+');
  // With line information on, D- is passed over and debug information stays; once the global
  // switch is removed the same call takes effect.
  current_settings.global_switches.include(gs_use_lineinfo);
  handleswitch('D', '-');
  EXPECT_TRUE(current_settings.module_switches.contains(ms_debuginfo));
  current_settings.global_switches.exclude(gs_use_lineinfo);
  handleswitch('D', '-');
  EXPECT_FALSE(current_settings.module_switches.contains(ms_debuginfo));
  // After the global part of the module: ignored with a warning.
  module->global_switches_allowed = false;
  // X was switched off at the start of the test, so finding it still off proves that this plus was
  // dropped and not merely repeated.
  handleswitch('X', '+');
  EXPECT_EQ(shown(), Texts{"Misplaced global compiler switch, ignored"});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_extended_syntax));
  // Having no current module counts like being past the global part: the same warning is shown and
  // nothing is dereferenced.
  set_current_module(nullptr);
  handleswitch('X', '+');
  EXPECT_EQ(shown(), Texts{"Misplaced global compiler switch, ignored"});
}

// Letters that set a value instead of a single switch. Here A and Z change the packing sizes
// without a flush, unlike recordpendingpackrecords and recordpendingpackenum, which wait for one.
TEST_F(SwitchesTest, ValueKinds) {
  handleswitch('A', '-');
  EXPECT_EQ(current_settings.packrecords, 1);
  handleswitch('A', '+');
  EXPECT_EQ(current_settings.packrecords, 4);
  handleswitch('Z', '-');
  EXPECT_EQ(current_settings.packenum, 1);
  handleswitch('Z', '+');
  EXPECT_EQ(current_settings.packenum, 4);
  // Starts from switches outside the expected set, to show that O+ replaces the optimizer switches
  // instead of adding to them: level 3 and size must both be gone.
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
  // Switching an unsupported feature off asks for nothing the compiler lacks, so the minus is
  // silent while the plus below is reported.
  handleswitch('U', '-');
  EXPECT_TRUE(shown().empty());
  handleswitch('U', '+');
  EXPECT_EQ(shown(), Texts{"Unsupported switch \"$U\""});
  // Kept to show that the two rejected switches leave the module switches alone.
  const tsettings before = current_settings;
  handleswitch('1', '+');
  handleswitch('R', '*');
  const Texts t = shown();
  // Stops the test when the count is wrong, since the next lines index both elements.
  ASSERT_EQ(t.size(), 2u);
  // Illegal characters and illegal states are reported together with the state character, as in 1+
  // and R*, whereas the illegal U of the Macintosh dialect is shown as the letter alone.
  EXPECT_EQ(t[0], "Illegal compiler switch \"$1+\"");
  EXPECT_EQ(t[1], "Illegal compiler switch \"$R*\"");
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
  EXPECT_EQ(current_settings.module_switches, before.module_switches);
}

// checkswitch answers whether a switch is in the asked state and reads the current settings. With
// range checking on, R+ is true and R- is false, and a lower-case letter is accepted.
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
  // Valid questions show no message, whatever the answer. An unknown letter and an unknown state
  // each give false, and together they account for the two messages expected at the end.
  EXPECT_TRUE(shown().empty());
  EXPECT_FALSE(checkswitch('?', '+'));
  EXPECT_FALSE(checkswitch('R', 'x'));
  EXPECT_EQ(shown().size(), 2u);
}

// Records one full value of several kinds before a single flush, so that they must be kept side by
// side in the pending state and applied together.
TEST_F(SwitchesTest, FullValuesAreAppliedAtTheFlush) {
  talignmentinfo al;
  al.proc_align = 16;
  recordpendingalignmentfullswitch(al);
  recordpendingpackenum(2);
  recordpendingpackrecords(8);
  recordpendingsetalloc(4);
  recordpendinglocalfullswitch({ls_check_stack});
  // If this letter survived the full value recorded next, warnings would be cleared from the mask
  // after the flush and only errors would remain. The expected mask has both.
  recordpendingverbosityswitch('w', '-');
  recordpendingverbosityfullswitch(level_error | level_warning);  // drops the letters
  EXPECT_NE(current_settings.alignment, al);
  EXPECT_EQ(status.verbosity_mask, static_cast<int32_t>(level_all & ~level_conditional));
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

// The check before each token looks at one flag: each recorder alone must
// set it, or its change would never be applied.
TEST_F(SwitchesTest, EachRecordedChangeAloneIsAppliedAtTheNextFlush) {
  // The function pointers take lambdas without captures, so a case can reach only globals. That
  // lets the fixture be rebuilt between cases without leaving a case with stale references.
  struct tcase {
    const char* what;
    void (*record)();
    bool (*applied)();
  };
  static const tcase cases[] = {
      {"local switch", [] { recordpendinglocalswitch(ls_check_stack, '+'); },
       [] { return current_settings.localswitches.contains(ls_check_stack); }},
      {"local switches", [] { recordpendinglocalfullswitch({ls_check_range}); },
       [] { return current_settings.localswitches == tlocalswitches{ls_check_range}; }},
      {"alignment",
       [] {
         // Starts from the current alignment, so that the case differs from it in proc_align
         // alone.
         talignmentinfo al = current_settings.alignment;
         al.proc_align = 32;
         recordpendingalignmentfullswitch(al);
       },
       [] { return current_settings.alignment.proc_align == 32; }},
      {"verbosity", [] { recordpendingverbosityfullswitch(level_error); },
       [] { return status.verbosity_mask == static_cast<int32_t>(level_error); }},
      {"enumeration size", [] { recordpendingpackenum(2); }, [] { return current_settings.packenum == 2; }},
      {"record packing", [] { recordpendingpackrecords(2); }, [] { return current_settings.packrecords == 2; }},
      {"set size", [] { recordpendingsetalloc(2); }, [] { return current_settings.setalloc == 2; }},
      {"verbosity letter", [] { recordpendingverbosityswitch('W', '-'); },
       [] { return (status.verbosity_mask & static_cast<int32_t>(level_warning)) == 0; }},
      {"message state", [] { recordpendingmessagestate(2041, ms_off); },
       [] { return msg->getstate(2041) == ms_off; }},
      {"calling convention", [] { recordpendingcallingswitch("cdecl"); },
       [] { return current_settings.default_proccall == pocall_cdecl; }},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives the case a fresh pending state; a flag left by an earlier case could make a recorder
    // pass that does not set it. Tearing down comes first because the test framework has already
    // run SetUp once, and it will run the last TearDown itself.
    TearDown();
    SetUp();
    // Message states are held by msg, which the fixture does not reset, so the message must be
    // switched on before the check that nothing is applied yet.
    msg->setverbosity(2041, ms_on);
    // A value that already matched would let the case pass without the recorder doing anything.
    ASSERT_FALSE(c.applied());
    c.record();
    EXPECT_FALSE(c.applied());
    flushpendingswitchesstate();
    EXPECT_TRUE(c.applied());
    // The flush must also lower the common flag, or the next token would apply the changes again.
    EXPECT_FALSE(pendingstate.anything);
  }
  // The message state case leaves this message off in msg; put it back on.
  msg->setverbosity(2041, ms_on);
}

TEST_F(SwitchesTest, VerbosityLettersGoToTheVerbosityParser) {
  recordpendingverbosityswitch('W', '-');
  recordpendingverbosityswitch('N', '-');
  // Letters are joined in the order recorded, each followed by its state, and handed over as one
  // text at the flush.
  EXPECT_EQ(pendingstate.nextverbositystr, "W-N-");
  flushpendingswitchesstate();
  EXPECT_EQ(status.verbosity_mask & static_cast<int32_t>(level_warning | level_note), 0);
  EXPECT_NE(status.verbosity_mask & static_cast<int32_t>(level_hint), 0);
  EXPECT_TRUE(pendingstate.nextverbositystr.empty());
  // 200 records of two characters would need 400. The text stops growing at 254, which is room for
  // 127 records.
  for (int i = 0; i < 200; ++i) recordpendingverbosityswitch('H', '+');
  EXPECT_EQ(pendingstate.nextverbositystr.size(), 254u);
}

// New records go to the front of the list and the flush applies it from the front. Recording off
// and then error gives the list error, off; error is set first, off last, and off is what remains
// in force.
TEST_F(SwitchesTest, MessageStatesNewestFirstLeaveTheEarlierInForce) {
  // Plays the part of a record already applied in the scope. It is made with new because the chain
  // it ends up in is freed by TearDown through current_settings.pmessage.
  auto* old = new tmessagestaterecord{nullptr, 5024, ms_off};
  current_settings.pmessage = old;
  recordpendingmessagestate(2041, ms_off);
  recordpendingmessagestate(2041, ms_error);
  EXPECT_EQ(msg->getstate(2041), ms_on);
  flushpendingswitchesstate();
  EXPECT_EQ(msg->getstate(2041), ms_off);
  // The records are moved to the settings, not copied. If the pending state kept the pointer,
  // TearDown would free the same records through both lists.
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
  // A message that is off is not counted as a warning either.
  EXPECT_EQ(status.warning_count, 0);
}

// The name is kept as plain text when recorded and looked up at the flush, so a wrong name is
// reported there and not at the directive.
TEST_F(SwitchesTest, CallingConventionIsCheckedAtTheFlush) {
  recordpendingcallingswitch("cdecl");
  EXPECT_EQ(current_settings.default_proccall, pocall_stdcall);
  flushpendingswitchesstate();
  EXPECT_EQ(current_settings.default_proccall, pocall_cdecl);
  EXPECT_TRUE(shown().empty());
  // A known convention that cannot be used as a default gets one message, an unknown name another.
  // Either way the earlier cdecl stays in force.
  recordpendingcallingswitch("pascal");
  flushpendingswitchesstate();
  EXPECT_EQ(shown(), Texts{"Calling convention directive ignored: \"pascal\""});
  recordpendingcallingswitch("nosuch");
  flushpendingswitchesstate();
  EXPECT_EQ(shown(), Texts{"Unknown procedure directive had to be ignored: \"nosuch\""});
  EXPECT_EQ(current_settings.default_proccall, pocall_cdecl);
  // The text is cleared after a rejected name too; otherwise the following flush would report it
  // again.
  EXPECT_TRUE(pendingstate.nextcallingstr.empty());
}

// ---------------------------------------------------------------------------
// Compile modes.

namespace {

// Runs the mode tests with a Darwin target, because the Objective-C and blocks switches abort the
// compilation on Linux.
class ModesTest : public SwitchesTest {
 protected:
  ModesTest() : SwitchesTest("symtable") {}

  void SetUp() override {
    SwitchesTest::SetUp();
    // Set again before each test, so a test is free to choose another target without restoring it.
    target_info.system = system_aarch64_darwin;
  }
};

}  // namespace

TEST_F(ModesTest, DefaultAndZrkAreOneSetWithoutModeMacro) {
  // Starts in a dialect that has a macro, so that the change to ZRK has something to remove.
  ASSERT_TRUE(setcompilemode("DELPHI", false));
  EXPECT_TRUE(defined_macro("ZRK_DELPHI"));
  ASSERT_TRUE(setcompilemode("ZRK", false));
  EXPECT_EQ(current_settings.modeswitches, zrkmodeswitches);
  EXPECT_FALSE(defined_macro("ZRK_DELPHI"));
  ASSERT_TRUE(setcompilemode("DEFAULT", false));
  EXPECT_EQ(current_settings.modeswitches, zrkmodeswitches);
  EXPECT_EQ(default_settings.modeswitches, zrkmodeswitches);
  for (const char* m : {"ZRK_DELPHI", "ZRK_TP", "ZRK_OBJZRK", "ZRK_MACPAS", "ZRK_ISO", "ZRK_EXTENDEDPASCAL"})
    EXPECT_FALSE(defined_macro(m)) << m;
}

// Walks through the dialects in turn. After a step the new dialect's macro must be defined and
// that of the step before gone, so a change has to undo the old mode's macro as well as define its
// own.
TEST_F(ModesTest, ModeMacrosFollowTheDialect) {
  const std::pair<const char*, const char*> modes[] = {
      {"OBJZRK", "ZRK_OBJZRK"}, {"TP", "ZRK_TP"},   {"MACPAS", "ZRK_MACPAS"},
      {"ISO", "ZRK_ISO"},       {"EXTENDEDPASCAL", "ZRK_EXTENDEDPASCAL"}, {"DELPHI", "ZRK_DELPHI"}};
  const char* previous = nullptr;
  for (auto [mode, macro] : modes) {
    ASSERT_TRUE(setcompilemode(mode, false)) << mode;
    EXPECT_TRUE(defined_macro(macro)) << mode;
    if (previous) {
      EXPECT_FALSE(defined_macro(previous)) << mode;
    }
    previous = macro;
  }
  // Leaves through the default mode, which removes the macro of the last dialect.
  setcompilemode("DEFAULT", false);
}

TEST_F(ModesTest, UnknownModeNameChangesNothing) {
  const tsettings before = current_settings;
  // Passing true for changeinit would let an accepted name reach init_settings as well. Mode names
  // differ here from mode switch names, which setcompilemodeswitch accepts in lower case.
  EXPECT_FALSE(setcompilemode("delphi", true));  // names are compared exactly
  EXPECT_FALSE(setcompilemode("FOO", true));
  EXPECT_EQ(current_settings.modeswitches, before.modeswitches);
  EXPECT_EQ(current_settings.localswitches, before.localswitches);
  EXPECT_EQ(current_settings.packenum, before.packenum);
}

TEST_F(ModesTest, DelphiUnicode) {
  ASSERT_TRUE(setcompilemode("DELPHIUNICODE", false));
  EXPECT_EQ(current_settings.modeswitches, delphiunicodemodeswitches);
  EXPECT_TRUE(current_settings.modeswitches.contains(m_ansistrings));
  EXPECT_TRUE(defined_macro("ZRK_DELPHI"));
  EXPECT_TRUE(defined_macro("ZRK_UNICODESTRINGS"));
  EXPECT_TRUE(defined_macro("UNICODE"));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_refcounted_strings));
  // The host's code page (UTF-8) becomes the source code page.
  EXPECT_EQ(current_settings.sourcecodepage, cp_utf8);
  EXPECT_TRUE(current_settings.module_switches.contains(ms_system_codepage));
  // Back to the default mode: strings, macros and code page go back.
  ASSERT_TRUE(setcompilemode("DEFAULT", false));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_refcounted_strings));
  EXPECT_FALSE(defined_macro("ZRK_UNICODESTRINGS"));
  EXPECT_FALSE(defined_macro("UNICODE"));
  EXPECT_FALSE(defined_macro("ZRK_DELPHI"));
  EXPECT_EQ(current_settings.sourcecodepage, default_settings.sourcecodepage);
  EXPECT_FALSE(current_settings.module_switches.contains(ms_system_codepage));
}

TEST_F(ModesTest, SettingsThatFollowTheMode) {
  // One row holds the values a mode must leave. In the TP row, for example, goto and strict var
  // strings are on and both sizes are 1, while MACPAS packs enumerations to 2 and leaves setalloc
  // at 0. The bitpacking column also serves for case coverage checking, which goes with it.
  struct Case {
    const char* mode;
    bool bitpacking, gotos, pointermath, strictvarstrings, excessprecision, inlining, longstrings;
    int packenum, setalloc;
  };
  const Case cases[] = {
      {"DEFAULT", false, false, true, false, false, true, false, 4, 0},
      {"OBJZRK", false, false, true, false, false, true, false, 4, 0},
      {"DELPHI", false, true, false, true, true, true, true, 1, 1},
      {"TP", false, true, false, true, false, false, false, 1, 1},
      {"MACPAS", true, true, false, false, false, true, false, 2, 0},
      {"ISO", true, true, false, false, false, false, false, 4, 0},
      {"EXTENDEDPASCAL", true, true, false, false, false, false, false, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each row starts from the initial settings, so a value left by the previous mode cannot stand
    // in for one the new mode failed to set.
    current_settings = init_settings;
    ASSERT_TRUE(setcompilemode(c.mode, false));
    const tlocalswitches& ls = current_settings.localswitches;
    EXPECT_EQ(ls.contains(ls_bitpacking), c.bitpacking);
    EXPECT_EQ(ls.contains(ls_check_case_coverage), c.bitpacking);
    EXPECT_EQ(current_settings.module_switches.contains(ms_support_goto), c.gotos);
    EXPECT_EQ(ls.contains(ls_pointermath), c.pointermath);
    EXPECT_EQ(ls.contains(ls_strict_var_strings), c.strictvarstrings);
    EXPECT_EQ(ls.contains(ls_excess_precision), c.excessprecision);
    EXPECT_EQ(ls.contains(ls_do_inline), c.inlining);
    EXPECT_EQ(ls.contains(ls_refcounted_strings), c.longstrings);
    EXPECT_EQ(current_settings.packenum, c.packenum);
    EXPECT_EQ(current_settings.setalloc, c.setalloc);
  }
  EXPECT_EQ(init_settings.modeswitches, zrkmodeswitches);  // no changeinit
  setcompilemode("DEFAULT", false);
}

// With changeinit true the values derived from the mode are carried over along with the mode
// switches: packing sizes, goto support and the local switches.
TEST_F(ModesTest, ChangeInitCarriesTheModeIntoTheInitialSettings) {
  ASSERT_TRUE(setcompilemode("TP", true));
  EXPECT_EQ(init_settings.modeswitches, tpmodeswitches);
  EXPECT_EQ(init_settings.packenum, 1);
  EXPECT_EQ(init_settings.setalloc, 1);
  EXPECT_TRUE(init_settings.module_switches.contains(ms_support_goto));
  EXPECT_FALSE(init_settings.localswitches.contains(ls_pointermath));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_strict_var_strings));
  // Goes back with changeinit true as well; with false the initial settings would keep the TP
  // values.
  setcompilemode("DEFAULT", true);
}

// TP has no exceptions of its own, so the global switch is what makes TRY a keyword here. The
// addition is made to the current mode switches alone and the initial set stays plain TP, even
// with changeinit.
TEST_F(ModesTest, ExceptionSupportAddsTheExceptionsSwitch) {
  current_settings.global_switches.include(gs_support_exceptions);
  ASSERT_TRUE(setcompilemode("TP", true));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_exceptions));
  EXPECT_FALSE(init_settings.modeswitches.contains(m_exceptions));
  EXPECT_TRUE(is_active_keyword("TRY"));
  setcompilemode("DEFAULT", true);
}

// The pending set is a copy made when the switch was recorded. Flushed after the mode change, it
// would overwrite the local switches that the mode has just set, so the flush has to come first.
TEST_F(ModesTest, ModeChangeAppliesPendingSwitchesFirst) {
  recordpendinglocalswitch(ls_check_range, '+');
  ASSERT_TRUE(setcompilemode("OBJZRK", false));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_check_range));
  EXPECT_FALSE(pendingstate.flags.contains(psf_local_switches_changed));
  setcompilemode("DEFAULT", false);
}

TEST_F(ModesTest, ObjectiveCSwitches) {
  // A name without a sign means on, and case does not matter. Objective-C 2 brings in Objective-C
  // 1 and the class switch, and switching it off removes them again unless the dialect itself has
  // classes.
  ASSERT_TRUE(setcompilemodeswitch("objectivec2", false));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_objectivec2));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_objectivec1));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_class));
  EXPECT_TRUE(is_active_keyword("OBJCCLASS"));
  ASSERT_TRUE(setcompilemodeswitch("OBJECTIVEC2-", false));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_objectivec1));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_class));  // default dialect
  // In OBJZRK the class switch stays.
  ASSERT_TRUE(setcompilemode("OBJZRK", false));
  ASSERT_TRUE(setcompilemodeswitch("OBJECTIVEC1", false));
  ASSERT_TRUE(setcompilemodeswitch("OBJECTIVEC1-", false));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_objectivec1));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_class));
  setcompilemode("DEFAULT", false);
  EXPECT_TRUE(shown().empty());
}

TEST_F(ModesTest, ObjectiveCAndBlocksNeedADarwinTarget) {
  target_info.system = system_aarch64_linux;
  const tmodeswitches before = current_settings.modeswitches;
  // The message is shown and then the compilation is aborted by an exception, before the mode
  // switches are touched.
  EXPECT_THROW(setcompilemodeswitch("OBJECTIVEC1", false), ECompilerAbort);
  EXPECT_EQ(shown(), Texts{"The feature \"Objective-C\" is not, or not yet, supported on the selected target platform"});
  EXPECT_THROW(setcompilemodeswitch("CBLOCKS+", false), ECompilerAbort);
  EXPECT_EQ(shown(), Texts{"The feature \"Blocks\" is not, or not yet, supported on the selected target platform"});
  EXPECT_EQ(current_settings.modeswitches, before);
  // Switching them off is always allowed.
  EXPECT_TRUE(setcompilemodeswitch("CBLOCKS-", false));
  // The iOS target counts as a Darwin one for this check.
  target_info.system = system_aarch64_ios;
  EXPECT_TRUE(setcompilemodeswitch("CBLOCKS", false));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_cblocks));
}

TEST_F(ModesTest, AnsiAndUnicodeStringsExcludeEachOther) {
  ASSERT_TRUE(setcompilemodeswitch("UNICODESTRINGS", false));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_refcounted_strings));
  EXPECT_TRUE(defined_macro("ZRK_UNICODESTRINGS"));
  EXPECT_TRUE(defined_macro("UNICODE"));
  // ANSISTRINGS removes UNICODESTRINGS but leaves its macros.
  ASSERT_TRUE(setcompilemodeswitch("ANSISTRINGS", false));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_ansistrings));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_unicodestrings));
  EXPECT_TRUE(current_settings.localswitches.contains(ls_refcounted_strings));
  EXPECT_TRUE(defined_macro("ZRK_UNICODESTRINGS"));
  // Removes ANSISTRINGS in turn. When UNICODESTRINGS is then switched off neither is left, and the
  // reference-counted string switch goes too.
  ASSERT_TRUE(setcompilemodeswitch("UNICODESTRINGS", false));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_ansistrings));
  // Neither: short strings, macros gone.
  ASSERT_TRUE(setcompilemodeswitch("UNICODESTRINGS-", false));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_refcounted_strings));
  EXPECT_FALSE(defined_macro("ZRK_UNICODESTRINGS"));
  EXPECT_FALSE(defined_macro("UNICODE"));
}

TEST_F(ModesTest, ModeSwitchNamesAndChangeInit) {
  const tsettings before = current_settings;
  // Covers unknown names with and without a sign, an empty name, a sign alone, the name of a mode,
  // and a star, which is no valid sign here. With changeinit true both sets could be affected, so
  // both are compared.
  for (const char* name : {"NOSUCH", "NOSUCH+", "NOSUCH-", "", "+", "DELPHI", "CLASS*"})
    EXPECT_FALSE(setcompilemodeswitch(name, true)) << name;
  EXPECT_EQ(current_settings.modeswitches, before.modeswitches);
  EXPECT_EQ(init_settings.modeswitches, before.modeswitches);
  // With changeinit the change starts from and goes back to the initial set.
  current_settings.modeswitches.include(m_result);
  ASSERT_TRUE(setcompilemodeswitch("class+", true));
  EXPECT_EQ(current_settings.modeswitches, zrkmodeswitches + tmodeswitches{m_class});
  EXPECT_EQ(init_settings.modeswitches, current_settings.modeswitches);
  // Without changeinit the initial set keeps m_allowinline while inlining is switched off in the
  // current settings.
  ASSERT_TRUE(setcompilemodeswitch("ALLOWINLINE-", false));
  EXPECT_FALSE(current_settings.localswitches.contains(ls_do_inline));
  EXPECT_TRUE(init_settings.modeswitches.contains(m_allowinline));
}

TEST_F(ModesTest, UnavailableSystemCodePageFallsBack) {
  const uint16_t saved = defaultsystemcodepage;
  // A number the compiler has no code page for, which forces the fallback to 28591.
  defaultsystemcodepage = 4321;
  // An explicit code page is in force beforehand. Switching to the system code page must override
  // it and clear its flag, even when the fallback is used.
  current_settings.module_switches.include(ms_explicit_codepage);
  current_settings.sourcecodepage = 1252;
  ASSERT_TRUE(setcompilemodeswitch("SYSTEMCODEPAGE", false));
  defaultsystemcodepage = saved;
  EXPECT_EQ(shown(), Texts{"Current system codepage \"4321\" is not available for the compiler. "
                           "Switching default codepage back to \"28591\"."});
  EXPECT_EQ(current_settings.sourcecodepage, 28591);
  EXPECT_FALSE(current_settings.module_switches.contains(ms_explicit_codepage));
  EXPECT_TRUE(current_settings.module_switches.contains(ms_system_codepage));
  // Off again: an explicit code page would be kept, none is set here.
  current_settings.sourcecodepage = cp_utf8;
  ASSERT_TRUE(setcompilemodeswitch("SYSTEMCODEPAGE-", false));
  EXPECT_FALSE(current_settings.module_switches.contains(ms_system_codepage));
  EXPECT_EQ(current_settings.sourcecodepage, 28591);
  current_settings.module_switches.include(ms_explicit_codepage);
  current_settings.sourcecodepage = 1252;
  // Runs just the effects of switching off. With the explicit flag set, 1252 must be left alone
  // instead of going back to 28591.
  apply_modeswitch_effects(m_systemcodepage, false);
  EXPECT_EQ(current_settings.sourcecodepage, 1252);
}

// CONSOLE is defined for the cui and com types and removed for gui and native. Starting with gui
// makes sure the macro is really added by the next call.
TEST_F(ModesTest, AppTypeKeepsConsoleInStep) {
  setapptype(app_gui);
  EXPECT_FALSE(defined_macro("CONSOLE"));
  setapptype(app_cui);
  EXPECT_TRUE(defined_macro("CONSOLE"));
  setapptype(app_com);
  EXPECT_TRUE(defined_macro("CONSOLE"));
  EXPECT_EQ(apptype, app_com);
  setapptype(app_native);
  EXPECT_FALSE(defined_macro("CONSOLE"));
  setapptype(app_cui);
}

// Combines the table lookup with the current mode switches, so the answer for CLASS changes with
// the mode. Words that are found but never active, such as ON, give false just like words that are
// not in the table.
TEST_F(ModesTest, ActiveKeywords) {
  ASSERT_TRUE(setcompilemode("TP", false));
  EXPECT_FALSE(is_active_keyword("CLASS"));
  EXPECT_TRUE(is_active_keyword("OBJECT"));
  EXPECT_TRUE(is_active_keyword("AND"));
  ASSERT_TRUE(setcompilemode("DELPHI", false));
  EXPECT_TRUE(is_active_keyword("CLASS"));
  EXPECT_FALSE(is_active_keyword("OPERATOR"));
  EXPECT_FALSE(is_active_keyword("class"));  // upper case only
  EXPECT_FALSE(is_active_keyword("ON"));
  EXPECT_FALSE(is_active_keyword("_BEGIN"));
  EXPECT_FALSE(is_active_keyword("GREATERTHANOREQUALS"));
  EXPECT_FALSE(is_active_keyword(""));
  ASSERT_TRUE(setcompilemode("ISO", false));
  EXPECT_FALSE(is_active_keyword("UNIT"));
  EXPECT_TRUE(is_active_keyword("PROGRAM"));
  setcompilemode("DEFAULT", false);
}
