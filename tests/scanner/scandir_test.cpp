/*
 * Feeds short source texts with compiler directives to the scanner and checks the settings,
 * macros, module lists, link data and messages they leave behind. A test either scans a whole text
 * with run(), which also applies pending changes, or opens it and steps with next() to see at
 * which token a change arrives. Local switches, verbosity, message states and the calling
 * convention wait in a pending state for the next token, while module switches and packing change
 * at once. Settings, captured messages and the module live on between the runs of one test, so
 * tests reset current_settings, clear captured or reopen mode_change_allowed before they look at a
 * new case.
 */
#include "scanner/scandir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/systems.h"
#include "scanfixture.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symtable.h"

namespace zrk::scantest {
namespace {

// Fixture with a fixed target, a compile level of 1 and init_settings equal to the settings each
// test starts from. Tests that need another platform call set_target themselves.
class ScanDirTest : public ScannerTest {
 protected:
  ScanDirTest() : ScannerTest("directives") {}

  void SetUp() override {
    ScannerTest::SetUp();
    // A failed assertion here keeps the test body from running with the wrong target.
    ASSERT_TRUE(set_target(system_aarch64_linux));
    compile_level = 1;
    // Taken last, so that assigning init_settings to current_settings brings a test back to its
    // starting point.
    init_settings = current_settings;
  }

  void TearDown() override {
    // The lists of message states are released before the pointers to them are dropped: first the
    // pending list, then the one in force.
    freelocalverbosity(pendingstate.nextmessagerecord);
    pendingstate = tpendingstate{};
    freelocalverbosity(current_settings.pmessage);
    // Goes over all entries and not just those below switchesstatestackpos, because a test may end
    // with levels still pushed or may have moved the position by hand.
    for (tsavedswitchesstate& e : switchesstatestack) e.pmessage.reset();
    switchesstatestackpos = 0;
    ScannerTest::TearDown();
  }

  // Scans the whole text, then applies what is still pending.
  void run(const std::string& text) {
    scan(text);
    flushpendingswitchesstate();
  }

  // Reads one token of the open scanner and returns its pattern.
  std::string next() {
    // Reads exactly one token, so any directives in front of it are handled in the same call.
    // Identifiers come back in capitals: the source text a gives "A".
    current_scanner->readtoken(true);
    return pattern;
  }

  bool local(tlocalswitch sw) const { return current_settings.localswitches.contains(sw); }

  std::string text_of(int32_t nr) const {
    // A message that was not captured gives a readable placeholder, so a comparison fails with the
    // missing number instead of using a null pointer.
    const Msg* m = find_msg(nr);
    return m ? m->text : std::string("<no message ") + std::to_string(nr) + ">";
  }

  // Works for two kinds of list. The dynamic_cast recognises string items; whatever else is found
  // is taken for a link container without a check, so lists of a third kind must not be passed.
  static std::vector<std::string> items(const TLinkedList& l) {
    std::vector<std::string> r;
    for (TLinkedListItem* p = l.first(); p != nullptr; p = p->next) {
      if (auto* s = dynamic_cast<TCmdStrListItem*>(p))
        r.push_back(s->str);
      else
        r.push_back(static_cast<tlinkcontaineritem*>(p)->file_name);
    }
    return r;
  }

  // The list holds exactly these directories (stored relative to the
  // current directory when they lie inside it).
  static bool same_dirs(const TLinkedList& l, const std::vector<std::string>& dirs) {
    std::vector<std::string> have = items(l);
    if (have.size() != dirs.size()) return false;
    // Compares the directories on disk and not their spelling, so a relative path matches an
    // absolute one and a closing slash does not matter. The order must agree too. The directories
    // have to exist, as equivalent() throws otherwise.
    for (size_t i = 0; i < dirs.size(); ++i)
      if (!std::filesystem::equivalent(have[i], dirs[i])) return false;
    return true;
  }

  // Creates the directory under the temporary one and returns its path with a closing slash, ready
  // to be put into a directive.
  std::string dir_of(const std::string& sub) {
    std::filesystem::create_directories(tmpdir / sub);
    return (tmpdir / sub).string() + "/";
  }
};

// ---------------------------------------------------------------------------
// Registry

TEST_F(ScanDirTest, RegistersEveryNameInTheTablesOfItsModes) {
  // The scanner's own directives: 15 outside MACPAS, 16 in MACPAS.
  EXPECT_EQ(directive_table->count(), 15 + 125);
  // The second addends, 128 here and 125 above, differ by three, matching the three names below
  // that only the MACPAS table knows. Adding a directive means raising the sum of each table it
  // goes into.
  EXPECT_EQ(mac_directive_table->count(), 16 + 128);
  for (const char* name : {"OV", "ERRORC", "LIBEXPORT"}) {
    EXPECT_EQ(directive_table->find(name), nullptr) << name;
    EXPECT_NE(mac_directive_table->find(name), nullptr) << name;
  }
  for (const char* name : {"MODE", "PUSH", "HUGEPOINTERNORMALIZATION", "Z4", "WEAKPACKAGEUNIT"}) {
    EXPECT_NE(directive_table->find(name), nullptr) << name;
    EXPECT_NE(mac_directive_table->find(name), nullptr) << name;
  }
}

TEST_F(ScanDirTest, MacintoshOnlyNamesAreUnknownElsewhere) {
  run("{$OV+} x");
  EXPECT_EQ(text_of(2042), "Illegal compiler directive \"$OV\"");
  EXPECT_FALSE(local(ls_check_overflow));
  // Clears the message about OV, so that the next check sees only what the MACPAS run reports.
  captured.clear();
  module->mode_change_allowed = true;
  run("{$MODE MACPAS}{$OV+} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_TRUE(local(ls_check_overflow));
}

// ---------------------------------------------------------------------------
// Switch directives

struct SwitchCase {
  const char* text;
  // The one switch a row looks at. A directive with two letters, such as {$R+,Q-}, therefore has
  // two rows.
  tlocalswitch sw;
  bool on;
};

TEST_F(ScanDirTest, LetterSwitchesAndTheirLongNames) {
  const SwitchCase cases[] = {
      {"{$R+}", ls_check_range, true},
      {"{$Q-}", ls_check_overflow, false},
      {"{$R+,Q-}", ls_check_range, true},
      {"{$R+,Q-}", ls_check_overflow, false},
      {"{$RANGECHECKS ON}", ls_check_range, true},
      {"{$OVERFLOWCHECKS OFF}", ls_check_overflow, false},
      {"{$ASSERTIONS ON}", ls_do_assertion, true},
      {"{$IOCHECKS OFF}", ls_check_io, false},
      {"{$BOOLEVAL ON}", ls_full_boolean_eval, true},
      {"{$TYPEDADDRESS ON}", ls_typed_addresses, true},
      {"{$LONGSTRINGS ON}", ls_refcounted_strings, true},
      {"{$WRITEABLECONST ON}", ls_typed_const_writable, true},
      {"{$BITPACKING ON}", ls_bitpacking, true},
      {"{$INLINE ON}", ls_do_inline, true},
      {"{$SCOPEDENUMS ON}", ls_scopedenums, true},
      {"{$POINTERMATH OFF}", ls_pointermath, false},
      {"{$ZEROBASEDSTRINGS ON}", ls_zerobasedstrings, true},
      {"{$CHECKLOWADDRLOADS ON}", ls_check_nil_pointer, true},
  };
  for (const SwitchCase& t : cases) {
    current_settings = init_settings;
    // These three are on beforehand, so that rows expecting false show a real change: {$Q-} has to
    // clear overflow checking and does not merely find it clear.
    current_settings.localswitches.include(ls_check_overflow);
    current_settings.localswitches.include(ls_check_io);
    current_settings.localswitches.include(ls_pointermath);
    captured.clear();
    run(std::string(t.text) + " x");
    EXPECT_EQ(local(t.sw), t.on) << t.text;
    EXPECT_EQ(problems(), std::vector<int32_t>{}) << t.text;
  }
}

// Compares the whole set of switches, so a long name that touched a second switch would be noticed
// as well.
TEST_F(ScanDirTest, LongNameActsExactlyAsTheLetter) {
  run("{$C+} x");
  tlocalswitches by_letter = current_settings.localswitches;
  current_settings = init_settings;
  run("{$ASSERTIONS ON} x");
  EXPECT_EQ(current_settings.localswitches, by_letter);
  EXPECT_TRUE(by_letter.contains(ls_do_assertion));
}

TEST_F(ScanDirTest, WrongTogglesChangeNothing) {
  run("{$ASSERTIONS MAYBE} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2052});
  EXPECT_FALSE(local(ls_do_assertion));
  captured.clear();
  // CHECKPOINTER answers a wrong word with a message of its own, 2066, where the other two give
  // 2052.
  run("{$CHECKPOINTER MAYBE} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2066});
  EXPECT_FALSE(local(ls_check_pointer));
  captured.clear();
  run("{$GOTO MAYBE} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2052});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_support_goto));
}

TEST_F(ScanDirTest, DefaultGoesBackToTheCommandLineValue) {
  // The initial and the current value are made to differ, so DEFAULT has to turn the switch on to
  // pass.
  init_settings.localswitches.include(ls_check_nil_pointer);
  current_settings.localswitches.exclude(ls_check_nil_pointer);
  run("{$CHECKLOWADDRLOADS DEFAULT} x");
  EXPECT_TRUE(local(ls_check_nil_pointer));
  // OFF is applied first, then the star, the short form of DEFAULT, brings the initial value back.
  run("{$CHECKLOWADDRLOADS OFF} x {$CHECKLOWADDRLOADS*} y");
  EXPECT_TRUE(local(ls_check_nil_pointer));
}

TEST_F(ScanDirTest, UnsupportedLettersWarnForEitherState) {
  // One directive switches on and the other off; each gives the warning, so it does not depend on
  // the state asked for.
  run("{$LOCALSYMBOLS ON}{$REFERENCEINFO OFF} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2041, 2041}));
}

TEST_F(ScanDirTest, LocalSwitchesTakeEffectAtTheNextToken) {
  // The read that returns B meets the directive and only notes it; the read that returns C applies
  // it before it scans. A therefore sees the old value, B still does, and C is the first token
  // with the new one.
  open("a {$RANGECHECKS ON} b c");
  EXPECT_EQ(next(), "A");
  EXPECT_FALSE(local(ls_check_range));
  EXPECT_EQ(next(), "B");  // scanned after the directive, before it applies
  EXPECT_FALSE(local(ls_check_range));
  EXPECT_EQ(next(), "C");
  EXPECT_TRUE(local(ls_check_range));
}

TEST_F(ScanDirTest, ModuleSwitchesChangeAtOnce) {
  open("a {$GOTO ON}{$MACRO ON}{$COPERATORS ON} b");
  EXPECT_EQ(next(), "A");
  // A single read past the directives is enough here, whereas a local switch would need one more.
  EXPECT_EQ(next(), "B");
  EXPECT_TRUE(current_settings.module_switches.contains(ms_support_goto));
  EXPECT_TRUE(current_settings.module_switches.contains(ms_support_macro));
  EXPECT_TRUE(current_settings.module_switches.contains(ms_support_c_operators));
}

TEST_F(ScanDirTest, ProfileKeepsItsMacroInStep) {
  run("{$PROFILE ON} x");
  EXPECT_TRUE(current_settings.module_switches.contains(ms_profile));
  EXPECT_TRUE(defined_macro("ZRK_PROFILE"));
  // Switching off has to take the macro away as well, or conditional code would still see
  // profiling.
  run("{$PROFILE OFF} x");
  EXPECT_FALSE(current_settings.module_switches.contains(ms_profile));
  EXPECT_FALSE(defined_macro("ZRK_PROFILE"));
}

TEST_F(ScanDirTest, TargetDependentSwitches) {
  ASSERT_TRUE(set_target(system_aarch64_win64));
  run("{$PIC OFF} x");
  // On this target even switching PIC off is reported.
  EXPECT_EQ(problems(), std::vector<int32_t>{2081});
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  run("{$CHECKPOINTER ON} x");
  EXPECT_EQ(text_of(2095), "Directive CHECKPOINTER+ is not supported on this target");
  // The message for darwin does not stop the switch from being set.
  EXPECT_TRUE(local(ls_check_pointer));
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_linux));
  run("{$CHECKPOINTER OFF}{$CHECKPOINTER ON} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  run("{$PIC ON} x");
  EXPECT_TRUE(current_settings.module_switches.contains(ms_create_pic));
}

TEST_F(ScanDirTest, SwitchesOfOtherProcessorsAreRefused) {
  run("{$F ON}{$HUGECODE ON}{$VARPARACOPYOUTCHECK ON}{$HUGEPOINTERNORMALIZATION BORLANDC}"
      "{$HUGEPOINTERCOMPARISONNORMALIZATION ON} x");
  // Messages come in source order, one for each directive: 2008 for F and HUGECODE, 2009 for
  // VARPARACOPYOUTCHECK and 2090 for the two on huge pointers. None of the switches checked below
  // may be set by a refused directive.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2008, 2008, 2009, 2090, 2090}));
  EXPECT_EQ(text_of(2008), "Ignored compiler switch \"F\"");
  EXPECT_FALSE(local(ls_force_far_calls));
  EXPECT_FALSE(local(ls_check_var_copyout));
  EXPECT_FALSE(local(ls_hugeptr_comparison_normalization));
  EXPECT_FALSE(current_settings.module_switches.contains(ms_huge_code));
}

TEST_F(ScanDirTest, SmartLinkingWithDwarfFallsBackToStaticLinking) {
  run("{$SMARTLINK ON} x");
  // On linux the directive is answered with a message and the switch stays off; the same text on
  // darwin below sets it silently.
  EXPECT_EQ(problems(), std::vector<int32_t>{11046});
  EXPECT_FALSE(current_settings.module_switches.contains(ms_create_smart));
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  run("{$SMARTLINK ON} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_TRUE(current_settings.module_switches.contains(ms_create_smart));
}

// ---------------------------------------------------------------------------
// PUSH and POP

TEST_F(ScanDirTest, PopRestoresWhatPushSaved) {
  // Differs from the 1 set after PUSH, so POP has to bring back the value from just before PUSH.
  current_settings.packrecords = 8;
  run("{$PUSH}{$R+}{$PACKRECORDS 1}{$Z1}{$PACKSET 4}{$CODEALIGN RECORDMIN=8} x {$POP} y");
  // Range checking reaches POP as a pending change and packing as one already made; both must be
  // undone.
  EXPECT_FALSE(local(ls_check_range));
  EXPECT_EQ(current_settings.packrecords, 8);
  EXPECT_EQ(current_settings.packenum, init_settings.packenum);
  EXPECT_EQ(current_settings.setalloc, init_settings.setalloc);
  EXPECT_EQ(current_settings.alignment, init_settings.alignment);
  EXPECT_EQ(switchesstatestackpos, 0);
}

TEST_F(ScanDirTest, PushSavesPendingValues) {
  // Reading B notes {$R+} and saves it with PUSH. Reading C applies it and notes {$R-}. Reading D
  // applies that and notes what POP brings back, and reading E turns the checks on again. If PUSH
  // saved only the values in force, E would find them off.
  open("a {$R+}{$PUSH} b {$R-} c {$POP} d e");
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "B");
  EXPECT_FALSE(local(ls_check_range));  // still pending when PUSH saved it
  EXPECT_EQ(next(), "C");
  EXPECT_TRUE(local(ls_check_range));
  EXPECT_EQ(next(), "D");
  EXPECT_FALSE(local(ls_check_range));
  EXPECT_EQ(next(), "E");
  EXPECT_TRUE(local(ls_check_range));
}

TEST_F(ScanDirTest, PopRestoresTheVerbosity) {
  // Makes sure hints are on at the start, so the first run has something to lose and to get back.
  status.verbosity_mask |= static_cast<int32_t>(level_hint);
  run("{$PUSH}{$HINTS OFF} x {$POP} y");
  EXPECT_NE(status.verbosity_mask & static_cast<int32_t>(level_hint), 0);
  // The opposite direction: hints are off at PUSH and on inside, and POP must switch them off
  // again.
  run("{$HINTS OFF}{$PUSH} x {$HINTS ON} y {$POP} z");
  EXPECT_EQ(status.verbosity_mask & static_cast<int32_t>(level_hint), 0);
}

TEST_F(ScanDirTest, PushAllowsTwentyOneLevels) {
  std::string pushes;
  for (int i = 0; i < 21; ++i) pushes += "{$PUSH}";
  run(pushes + " x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(switchesstatestackpos, 21);
  // The pushes above were never popped, so the level is set back by hand before 22 of them are
  // tried.
  switchesstatestackpos = 0;
  scan_fatal(pushes + "{$PUSH} x");
  EXPECT_EQ(text_of(2063), "Too many levels of PUSH");
  // The refused push must not move the position; 21 is the highest it may reach.
  EXPECT_EQ(switchesstatestackpos, 21);
}

TEST_F(ScanDirTest, PopWithoutPushIsAnError) {
  // Switched on first, so a POP that restored something from an unused entry would show.
  current_settings.localswitches.include(ls_check_range);
  run("{$POP} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2064});
  EXPECT_TRUE(local(ls_check_range));
}

TEST_F(ScanDirTest, PopRestoresTheMessageStatesInForceAtPush) {
  run("{$WARN 5024 OFF} a {$WARN SYMBOL_DEPRECATED ERROR} b {$PUSH}{$WARN 5033 OFF}{$WARN 5024 ON} c "
      "{$WARN SYMBOL_DEPRECATED OFF} d {$POP} e");
  // At PUSH 5024 was off and SYMBOL_DEPRECATED, which stands for 5043 and 5066, was an error. The
  // changes made inside to all of these are undone.
  EXPECT_EQ(msg->getstate(5024), ms_off);
  EXPECT_EQ(msg->getstate(5043), ms_error);
  EXPECT_EQ(msg->getstate(5066), ms_error);
  // No directive had touched 5033 before PUSH, so it returns to its normal state, on.
  EXPECT_EQ(msg->getstate(5033), ms_on);
}

TEST_F(ScanDirTest, PopRestoresMessageStatesThatWerePendingAtPush) {
  // The first OFF is still pending when PUSH comes, since no token has been read in between, and
  // it has to be saved all the same.
  run("{$WARN NO_RETVAL OFF}{$PUSH} a {$WARN NO_RETVAL ON} b {$POP} c");
  EXPECT_EQ(msg->getstate(5033), ms_off);
}

TEST_F(ScanDirTest, PushAndPopCanBeRepeated) {
  std::string text;
  // Fifty rounds are more than the 21 levels allowed, so a POP that did not lower the position
  // would end in a fatal message.
  for (int i = 0; i < 50; ++i) text += "{$PUSH}{$WARN 5024 OFF} a {$R+} b {$POP} c ";
  run(text);
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(msg->getstate(5024), ms_on);
  EXPECT_FALSE(local(ls_check_range));
}

TEST_F(ScanDirTest, SavedStackCopiesAreIndependent) {
  run("{$WARN 5024 OFF} a {$PUSH} b");
  ASSERT_EQ(switchesstatestackpos, 1);
  // Copying the stack has to copy the message states too. If both stacks shared one list, the POP
  // below would take it away from the copy.
  tswitchesstatestack saved = switchesstatestack;
  int32_t savedpos = switchesstatestackpos;
  run("{$WARN 5024 ON} a {$POP} b");
  EXPECT_EQ(msg->getstate(5024), ms_off);
  // POP hands the saved list over to the settings and leaves the entry empty.
  EXPECT_EQ(switchesstatestack[0].pmessage.get(), nullptr);
  // Puts the saved stack back and pops a second time, which works only if the first POP left the
  // copy whole.
  switchesstatestack = saved;
  switchesstatestackpos = savedpos;
  run("{$WARN 5024 ON} a {$POP} b");
  EXPECT_EQ(msg->getstate(5024), ms_off);
  // The second POP used the live stack again, so the copy still holds its own record for 5024.
  ASSERT_NE(saved[0].pmessage.get(), nullptr);
  EXPECT_EQ(saved[0].pmessage.get()->value, 5024);
}

// ---------------------------------------------------------------------------
// Packing and alignment

struct PackCase {
  const char* text;
  // Pointer to the member a row checks, which lets one table cover the packing of records, enums
  // and sets.
  int8_t tsettings::*field;
  int8_t value;  // expected value when nr is 0
  // Number of the expected message; 0 means the directive is accepted without one. With any other
  // number the field must keep its old value and value is not looked at.
  int32_t nr;
  // Word the message must quote. Empty for messages where the text is not checked.
  const char* arg;
};

TEST_F(ScanDirTest, PackingAndAlignment) {
  // ALIGN cuts its number to a byte before checking it: 257 becomes 1 and 272 becomes 16, which
  // are accepted, while 259 becomes 3 and is refused as "3". PACKRECORDS checks the full number
  // and refuses 257 as "257".
  const PackCase cases[] = {
      {"{$PACKRECORDS 1}", &tsettings::packrecords, 1, 0, ""},
      {"{$PACKRECORDS 32}", &tsettings::packrecords, 32, 0, ""},
      {"{$PACKRECORDS C}", &tsettings::packrecords, -1, 0, ""},
      {"{$PACKRECORDS DEFAULT}", &tsettings::packrecords, 0, 0, ""},
      {"{$PACKRECORDS 257}", &tsettings::packrecords, 0, 2015, "257"},
      {"{$PACKRECORDS 3}", &tsettings::packrecords, 0, 2015, "3"},
      {"{$PACKRECORDS WIDE}", &tsettings::packrecords, 0, 2015, "WIDE"},
      {"{$ALIGN 16}", &tsettings::packrecords, 16, 0, ""},
      // The number of ALIGN is kept as a byte.
      {"{$ALIGN 257}", &tsettings::packrecords, 1, 0, ""},
      {"{$ALIGN 272}", &tsettings::packrecords, 16, 0, ""},
      {"{$ALIGN 259}", &tsettings::packrecords, 0, 2015, "3"},
      {"{$ALIGN 3}", &tsettings::packrecords, 0, 2015, "3"},
      {"{$ALIGN ON}", &tsettings::packrecords, 4, 0, ""},
      {"{$ALIGN OFF}", &tsettings::packrecords, 1, 0, ""},
      {"{$ALIGN MAC68K}", &tsettings::packrecords, 0, 2015, "MAC68K"},
      {"{$A1}", &tsettings::packrecords, 1, 0, ""},
      {"{$A2}", &tsettings::packrecords, 2, 0, ""},
      {"{$A4}", &tsettings::packrecords, 4, 0, ""},
      {"{$A8}", &tsettings::packrecords, 8, 0, ""},
      {"{$A+}", &tsettings::packrecords, 4, 0, ""},
      {"{$PACKENUM 1}", &tsettings::packenum, 1, 0, ""},
      {"{$PACKENUM 2}", &tsettings::packenum, 2, 0, ""},
      {"{$MINENUMSIZE 4}", &tsettings::packenum, 4, 0, ""},
      {"{$PACKENUM NORMAL}", &tsettings::packenum, 4, 0, ""},
      {"{$MINENUMSIZE 3}", &tsettings::packenum, 0, 2016, "3"},
      {"{$PACKENUM BIG}", &tsettings::packenum, 0, 2016, "BIG"},
      {"{$Z1}", &tsettings::packenum, 1, 0, ""},
      {"{$Z2}", &tsettings::packenum, 2, 0, ""},
      {"{$Z4}", &tsettings::packenum, 4, 0, ""},
      {"{$PACKSET 1}", &tsettings::setalloc, 1, 0, ""},
      {"{$PACKSET 8}", &tsettings::setalloc, 8, 0, ""},
      {"{$PACKSET FIXED}", &tsettings::setalloc, 0, 0, ""},
      {"{$PACKSET 16}", &tsettings::setalloc, 0, 2080, ""},
      {"{$PACKSET 3}", &tsettings::setalloc, 0, 2080, ""},
  };
  for (const PackCase& t : cases) {
    current_settings = init_settings;
    current_settings.packrecords = 0;
    current_settings.packenum = 0;
    // Not 0, so that {$PACKSET FIXED}, which stores 0, has something to change.
    current_settings.setalloc = 2;
    int8_t before = current_settings.*t.field;
    captured.clear();
    run(std::string(t.text) + " x");
    if (t.nr == 0) {
      EXPECT_EQ(current_settings.*t.field, t.value) << t.text;
      EXPECT_EQ(problems(), std::vector<int32_t>{}) << t.text;
    } else {
      EXPECT_EQ(current_settings.*t.field, before) << t.text;
      EXPECT_EQ(problems(), std::vector<int32_t>{t.nr}) << t.text;
      if (*t.arg != 0) {
        const Msg* m = find_msg(t.nr);
        ASSERT_NE(m, nullptr);
        // The quotes are part of the search, so an argument of 3 does not match inside a longer
        // number.
        EXPECT_NE(m->text.find(std::string("\"") + t.arg + "\""), std::string::npos) << m->text;
      }
    }
  }
}

TEST_F(ScanDirTest, MacintoshAlignmentWords) {
  // The mode switches are set directly, so the words can be tried without a mode directive and its
  // limits on place and number.
  current_settings.modeswitches = macmodeswitches;
  run("{$ALIGN MAC68K} x");
  EXPECT_EQ(current_settings.packrecords, -3);
  run("{$ALIGN POWER} x");
  EXPECT_EQ(current_settings.packrecords, -1);
  run("{$ALIGN RESET} x");
  // RESET goes back to default_settings, not to the initial settings of the run.
  EXPECT_EQ(current_settings.packrecords, default_settings.packrecords);
}

TEST_F(ScanDirTest, PackingChangesAtOnce) {
  current_settings.packrecords = 0;
  open("a {$PACKRECORDS 2} b");
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "B");
  // The value is there as soon as B is returned, without the wait for one more token that local
  // switches have.
  EXPECT_EQ(current_settings.packrecords, 2);
}

// ---------------------------------------------------------------------------
// Processor, optimisation, interface, calling convention and code page

TEST_F(ScanDirTest, ValueDirectivesAndTheirErrors) {
  struct Case {
    const char* text;
    // Expected message numbers in order; an empty list means that problems() finds nothing, which
    // holds for the unknown name in TARGETSWITCH too.
    std::vector<int32_t> problems;
  };
  const Case cases[] = {
      {"{$MAXFPUREGISTERS 9}", {2055}},    {"{$MAXFPUREGISTERS MANY}", {2055}},
      {"{$MAXFPUREGISTERS 18446744073709551616}", {2055}},
      {"{$ASMCPU PENTIUM}", {2099}},       {"{$ASMMODE INTEL}", {2050}},
      {"{$MINFPCONSTPREC 99}", {2085}},    {"{$OPTIMIZATION FASTEST}", {2074}},
      {"{$INTERFACES JAVA}", {2058}},      {"{$CALLING}", {3157}},
      {"{$CALLING FANCY}", {3094}},        {"{$SYSCALL NOSUCH}", {2101}},
      {"{$SYSCALL LEGACY}", {2100}},       {"{$TARGETSWITCH NOSUCH}", {}},
      {"{$CODEALIGN PROC=3}", {2088}},     {"{$CODEPAGE KLINGON}", {11039}},
      {"{$OPTIMIZATION ON}", {}},          {"{$INTERFACES CORBA}", {}},
      {"{$ASMCPU ARMV8}", {}},             {"{$MAXFPUREGISTERS 8}", {}},
  };
  for (const Case& t : cases) {
    // Starts each row from the initial settings, so accepted values of earlier rows do not carry
    // over.
    current_settings = init_settings;
    captured.clear();
    run(std::string(t.text) + " x");
    EXPECT_EQ(problems(), t.problems) << t.text;
  }
}

TEST_F(ScanDirTest, ValueDirectivesSetTheirSettings) {
  run("{$MAXFPUREGISTERS 3}{$INTERFACES CORBA}{$ASMCPU ARMV8}{$OPTIMIZATION OFF}{$OPTIMIZATION LEVEL2} x");
  EXPECT_EQ(current_settings.maxfpuregisters, 3);
  EXPECT_EQ(current_settings.interface_style, it_interfacecorba);
  EXPECT_EQ(current_settings.asm_cputype, cpu_armv8);
  // Compares the whole set: OFF has to clear the optimisations before LEVEL2 adds its single one.
  EXPECT_EQ(current_settings.optimizerswitches, toptimizerswitches{cs_opt_level2});
  run("{$MAXFPUREGISTERS DEFAULT}{$INTERFACES DEFAULT}{$ASMCPU ANY}{$OPTIMIZATION ON} x");
  // DEFAULT is stored as -1, which tells it from any real count of registers.
  EXPECT_EQ(current_settings.maxfpuregisters, -1);
  EXPECT_EQ(current_settings.interface_style, init_settings.interface_style);
  EXPECT_EQ(current_settings.asm_cputype, cpu_none);
  EXPECT_TRUE(current_settings.optimizerswitches.contains(cs_opt_peephole));
  // ON brings in the peephole optimiser, but not the switch for level 3.
  EXPECT_FALSE(current_settings.optimizerswitches.contains(cs_opt_level3));
}

TEST_F(ScanDirTest, NumberBeyondSixtyFourBitsIsNoFpuRegisterLimit) {
  // The number is 2 to the power of 64 and would become 0 if cut to 64 bits. The limit of 3 set
  // before it must survive.
  run("{$MAXFPUREGISTERS 3}{$MAXFPUREGISTERS 18446744073709551616} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2055});
  EXPECT_EQ(current_settings.maxfpuregisters, 3);
}

TEST_F(ScanDirTest, TargetSwitches) {
  run("{$TARGETSWITCH LOWERCASEPROCSTART}{$TARGETSWITCH AUTOGETTERPREFIX = Get} x");
  EXPECT_TRUE(current_settings.targetswitches.contains(ts_lowercase_proc_start));
  // The value keeps its upper and lower case, and the blanks around the equals sign are dropped.
  EXPECT_EQ(prop_auto_getter_prefix, "Get");
  run("{$TARGETSWITCH LOWERCASEPROCSTART-} x");
  EXPECT_FALSE(current_settings.targetswitches.contains(ts_lowercase_proc_start));
  // From here on the directive is ignored without a message, unlike MODE or NAMESPACE, which
  // report 2010 in the same place.
  module->global_switches_allowed = false;
  run("{$TARGETSWITCH LOWERCASEPROCSTART} x");
  EXPECT_FALSE(current_settings.targetswitches.contains(ts_lowercase_proc_start));
  EXPECT_EQ(problems(), std::vector<int32_t>{});
}

TEST_F(ScanDirTest, CallingConventionWaitsForTheNextToken) {
  // Cleared first, so that the switch to cdecl is visible whatever the default of the target is.
  current_settings.default_proccall = pocall_none;
  open("a {$CALLING CDECL} b c");
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "B");
  EXPECT_EQ(current_settings.default_proccall, pocall_none);
  EXPECT_EQ(next(), "C");
  EXPECT_EQ(current_settings.default_proccall, pocall_cdecl);
}

TEST_F(ScanDirTest, FpuTypeRedefinesItsMacro) {
  current_settings.fputype = fpu_none;
  // Defined by hand, so that the change of type has an old macro to remove.
  def_system_macro("FPU");
  run("{$FPUTYPE vfp} x");
  EXPECT_EQ(current_settings.fputype, fpu_vfp);
  EXPECT_FALSE(defined_macro("FPU"));
  EXPECT_TRUE(defined_macro("FPUVFP"));
  run("{$FPUTYPE 8087} x");
  // The refused type leaves both the setting and its macro as they were.
  EXPECT_EQ(current_settings.fputype, fpu_vfp);
  EXPECT_TRUE(defined_macro("FPUVFP"));
  EXPECT_EQ(status.error_count, 1);
  // This error carries no message number, so it is listed as 0.
  EXPECT_EQ(problems(), std::vector<int32_t>{0});
}

TEST_F(ScanDirTest, CodePageIsSetExplicitly) {
  // Both switches for the system code page are on beforehand, to show that naming a code page
  // clears them.
  current_settings.modeswitches.include(m_systemcodepage);
  current_settings.module_switches.include(ms_system_codepage);
  run("{$CODEPAGE utf-8} x");
  EXPECT_EQ(current_settings.sourcecodepage, 65001);
  EXPECT_FALSE(current_settings.modeswitches.contains(m_systemcodepage));
  EXPECT_FALSE(current_settings.module_switches.contains(ms_system_codepage));
  EXPECT_TRUE(current_settings.module_switches.contains(ms_explicit_codepage));
  // The name is turned into its number: utf-8 gives 65001 and cp1252 gives 1252.
  run("{$CODEPAGE cp1252} x");
  EXPECT_EQ(current_settings.sourcecodepage, 1252);
}

// ---------------------------------------------------------------------------
// Modes

TEST_F(ScanDirTest, ModeSwitchesKeywordsAndMacros) {
  // CLASS serves as the probe: a keyword in DELPHI mode, a plain identifier in TP mode. Each mode
  // defines its own macro and removes that of the mode before.
  std::vector<Tok> toks = scan("{$MODE DELPHI} class");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].token, tok_kw_class);
  EXPECT_TRUE(current_settings.modeswitches.contains(m_delphi));
  EXPECT_TRUE(defined_macro("ZRK_DELPHI"));
  EXPECT_FALSE(module->mode_change_allowed);
  // The mode directive above has closed the door for further ones, so it is opened by hand before
  // each new mode.
  module->mode_change_allowed = true;
  toks = scan("{$MODE TP} class");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].token, tok_id);
  EXPECT_FALSE(defined_macro("ZRK_DELPHI"));
  EXPECT_TRUE(defined_macro("ZRK_TP"));
  module->mode_change_allowed = true;
  scan("{$MODE ZRK} x");
  EXPECT_FALSE(defined_macro("ZRK_TP"));
  EXPECT_EQ(problems(), std::vector<int32_t>{});
}

TEST_F(ScanDirTest, ModeOnlyOnceAtTheStart) {
  run("{$MODE DELPHI}{$MODE TP} x");
  EXPECT_EQ(text_of(2067), "Mode switch \"TP\" not allowed here");
  EXPECT_TRUE(current_settings.modeswitches.contains(m_delphi));
  captured.clear();
  module->mode_change_allowed = true;
  current_settings = init_settings;
  // A mode that is not known uses up the one chance as well: NOSUCH gives 2009 and the valid
  // DELPHI behind it is refused with 2067.
  run("{$MODE NOSUCH}{$MODE DELPHI} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2009, 2067}));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_delphi));
}

TEST_F(ScanDirTest, ModeOutsideTheHeaderIsMisplaced) {
  module->global_switches_allowed = false;
  run("{$MODE DELPHI}{$MODESWITCH OUT}{$CODEPAGE UTF8} x");
  // One message for each directive, and none of them may change a setting.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2010, 2010, 2010}));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_delphi));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_out));
  EXPECT_NE(current_settings.sourcecodepage, 65001);
  EXPECT_FALSE(module->mode_change_allowed);
}

TEST_F(ScanDirTest, MacPasModeIsAlwaysAcceptedInMacPas) {
  run("{$MODE MACPAS} x");
  // Makes sure that further mode changes are already closed, so the second run passes only through
  // the exception for MACPAS.
  ASSERT_FALSE(module->mode_change_allowed);
  run("{$MODE MACPAS} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_TRUE(current_settings.modeswitches.contains(m_macpas));
}

TEST_F(ScanDirTest, ModeSwitchTurnsSingleSwitches) {
  // Three ways to write the state: the bare name switches on, a closing minus switches off, and
  // the word ON switches on.
  run("{$MODESWITCH ADVANCEDRECORDS}{$MODESWITCH PROPERTIES-}{$MODESWITCH RESULT ON} x");
  EXPECT_TRUE(current_settings.modeswitches.contains(m_advancedrecords));
  EXPECT_FALSE(current_settings.modeswitches.contains(m_properties));
  EXPECT_TRUE(current_settings.modeswitches.contains(m_result));
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  run("{$MODESWITCH FROBNICATE} x");
  EXPECT_EQ(text_of(2009), "Illegal compiler switch \"FROBNICATE\"");
}

// ---------------------------------------------------------------------------
// Messages and message states

TEST_F(ScanDirTest, UserMessages) {
  struct Case {
    const char* text;
    int32_t nr;
    // Text expected behind the fixed words "User defined: ".
    const char* arg;
  };
  // MESSAGE without a kind counts as a note. A doubled quote is reduced to one only inside a
  // quoted text: 'it''s' gives it's, while the unquoted it''s stays as written.
  const Case cases[] = {
      {"{$INFO hello world}", 2027, "hello world"},
      {"{$NOTE a note}", 2025, "a note"},
      {"{$HINT a hint}", 2026, "a hint"},
      {"{$WARNING careful}", 2024, "careful"},
      {"{$ERROR wrong}", 2023, "wrong"},
      {"(*$NOTE in (old) style*)", 2025, "in (old) style"},
      {"{$MESSAGE 'hello'}", 2025, "hello"},
      {"{$MESSAGE Warn 'x'}", 2024, "x"},
      {"{$MESSAGE error it''s}", 2023, "it''s"},
      {"{$MESSAGE HINT 'it''s'}", 2026, "it's"},
      {"{$MESSAGE info plain text}", 2027, "plain text"},
  };
  for (const Case& t : cases) {
    captured.clear();
    run(std::string(t.text) + " x");
    // problems() leaves out messages of the info kind, so 1 is added for number 2027. Each row
    // thus has to give exactly one message.
    ASSERT_EQ(problems().size() + (t.nr == 2027 ? 1 : 0), 1u) << t.text;
    EXPECT_EQ(text_of(t.nr), std::string("User defined: ") + t.arg) << t.text;
  }
}

TEST_F(ScanDirTest, UserMessageTextIsCutAt255Characters) {
  // Of the 300 letters only the first 255 reach the message; the rest is dropped without a word.
  run("{$NOTE " + std::string(300, 'n') + "} x");
  EXPECT_EQ(text_of(2025), "User defined: " + std::string(255, 'n'));
}

TEST_F(ScanDirTest, ErrorMessagesCountAndFatalOnesStop) {
  run("{$ERROR one}{$MESSAGE ERROR two} x");
  EXPECT_EQ(status.error_count, 2);
  scan_fatal("{$FATAL stop here} x");
  EXPECT_EQ(text_of(2022), "User defined: stop here");
  // Without this, text_of would have the first fatal message to find and the second text would not
  // be tested.
  captured.clear();
  scan_fatal("{$STOP now} x");
  EXPECT_EQ(text_of(2022), "User defined: now");
}

TEST_F(ScanDirTest, MessageWithAWrongKindReportsNothingElse) {
  run("{$MESSAGE FOO 'x'} y");
  // The wrong kind is the only thing reported; the text 'x' is not issued as a message.
  EXPECT_EQ(problems(), std::vector<int32_t>{2042});
  EXPECT_EQ(text_of(2042), "Illegal compiler directive \"FOO\"");
}

TEST_F(ScanDirTest, WarnStatesByNameTakeEffectAtTheNextToken) {
  open("a {$WARN SYMBOL_DEPRECATED OFF} b c");
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "B");
  // The directive has been scanned on the way to B but waits for the next read, like a local
  // switch. One name can stand for several messages, here 5043 and 5066.
  EXPECT_EQ(msg->getstate(5043), ms_on);
  EXPECT_EQ(next(), "C");
  EXPECT_EQ(msg->getstate(5043), ms_off);
  EXPECT_EQ(msg->getstate(5066), ms_off);
}

TEST_F(ScanDirTest, WarnStates) {
  // Minus and plus mean the same as OFF and ON. CONSTRUCTING_ABSTRACT covers both 4046 and 4122.
  run("{$WARN 5024 ERROR}{$WARN NO_RETVAL -}{$WARN CONSTRUCTING_ABSTRACT +} x");
  EXPECT_EQ(msg->getstate(5024), ms_error);
  EXPECT_EQ(msg->getstate(5033), ms_off);
  EXPECT_EQ(msg->getstate(4046), ms_on);
  EXPECT_EQ(msg->getstate(4122), ms_on);
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  run("{$WARN NO_RETVAL MAYBE}{$WARN NOSUCHWARNING OFF}{$WARN M5024 OFF}{$WARN 99999 OFF} x");
  // A wrong state gives 2079. An unknown name, a number with a letter in front and a number
  // without a message give 2087 each, and none of them changes a state set above.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2079, 2087, 2087, 2087}));
  EXPECT_EQ(msg->getstate(5024), ms_error);
  EXPECT_EQ(text_of(2079), "Illegal state \"MAYBE\" for $WARN directive");
  EXPECT_EQ(text_of(2087), "Illegal identifier \"NOSUCHWARNING\" for $WARN directive");
  EXPECT_EQ(msg->getstate(5033), ms_off);
}

TEST_F(ScanDirTest, VerbosityDirectives) {
  // All three levels are switched on first, so that clearing them can be seen.
  status.verbosity_mask |= static_cast<int32_t>(level_warning | level_note | level_hint);
  open("a {$WARNINGS OFF}{$NOTES OFF}{$HINTS OFF} b c");
  EXPECT_EQ(next(), "A");
  EXPECT_EQ(next(), "B");
  EXPECT_NE(status.verbosity_mask & static_cast<int32_t>(level_warning), 0);
  EXPECT_EQ(next(), "C");
  EXPECT_EQ(status.verbosity_mask & static_cast<int32_t>(level_warning | level_note | level_hint), 0);
  run("{$HINTS ON}{$WARNINGS MAYBE} x");
  EXPECT_NE(status.verbosity_mask & static_cast<int32_t>(level_hint), 0);
  // Warnings were off, and the wrong word MAYBE must not switch them back on.
  EXPECT_EQ(status.verbosity_mask & static_cast<int32_t>(level_warning), 0);
}

TEST_F(ScanDirTest, DirectivesWithoutEffect) {
  run("{$REGION 'anything'}{$ENDREGION}{$STRINGCHECKS ON}{$EXTERNALSYM x}{$NODEFINE y}{$HPPEMIT 'z'} x");
  // These directives are accepted and dropped, even STRINGCHECKS with a state.
  EXPECT_EQ(problems(), std::vector<int32_t>{});
}

// ---------------------------------------------------------------------------
// Search paths, linking and resources

TEST_F(ScanDirTest, SearchPathsFillTheModuleLists) {
  std::string inc = dir_of("inc"), obj = dir_of("obj"), lib = dir_of("lib");
  dir_of("units");
  // The unit path is given relative to the source directory, the other three as full paths.
  run("{$UNITPATH units}{$INCLUDEPATH " + inc + "}{$OBJECTPATH " + obj + "}{$LIBRARYPATH " + lib + "} x");
  EXPECT_TRUE(same_dirs(module->unit_path, {(tmpdir / "units").string()}));
  EXPECT_TRUE(same_dirs(module->include_path, {inc}));
  EXPECT_TRUE(same_dirs(module->object_path, {obj}));
  EXPECT_TRUE(same_dirs(module->library_path, {lib}));
}

TEST_F(ScanDirTest, UnitPathIsRelativeToTheSourceDirectory) {
  // The path leads through src, so src has to exist as well as lib.
  dir_of("src/../lib");
  module->setfilename((tmpdir / "src" / "main.pas").string(), true);
  // Seen from src, ../lib is the lib directory beside it. Taken from any other directory, the path
  // would lead elsewhere.
  run("{$UNITPATH ../lib} x");
  EXPECT_TRUE(same_dirs(module->unit_path, {(tmpdir / "lib").string()}));
}

TEST_F(ScanDirTest, PathsAreGlobalOnly) {
  std::string inc = dir_of("inc");
  // Stands for the part of the source behind the header, where these directives are refused and
  // must leave the lists and the name empty.
  module->global_switches_allowed = false;
  run("{$INCLUDEPATH " + inc + "}{$UNITPATH " + inc + "}{$NAMESPACE A.B} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2010, 2010, 2010}));
  EXPECT_TRUE(module->include_path.empty());
  EXPECT_TRUE(module->unit_path.empty());
  EXPECT_EQ(module->namespace_name, "");
}

TEST_F(ScanDirTest, FrameworksOnlyOnDarwin) {
  // The directory exists, so the refusal on linux can only come from the target; the same text is
  // accepted on darwin below.
  std::string fw = dir_of("fw");
  run("{$FRAMEWORKPATH " + fw + "}{$LINKFRAMEWORK Cocoa} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2084, 2084}));
  EXPECT_TRUE(module->framework_path.empty());
  EXPECT_TRUE(module->other_frameworks.empty());
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  run("{$FRAMEWORKPATH " + fw + "}{$LINKFRAMEWORK Cocoa} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_TRUE(same_dirs(module->framework_path, {fw}));
  EXPECT_EQ(items(module->other_frameworks), std::vector<std::string>{"Cocoa"});
}

TEST_F(ScanDirTest, LinkAddsObjectFilesAsGiven) {
  run("{$LINK myobj}{$L other.obj}{$L 'my obj'}{$LINK `touch pwned`;x.o} x");
  // A name without an extension gets .o, while .obj and .o stay as they are. Quotes around a name
  // are removed, which allows blanks in it.
  EXPECT_EQ(items(module->other_objects),
            (std::vector<std::string>{"myobj.o", "other.obj", "my obj.o", "`touch pwned`;x.o"}));
  // The name with the backquotes is kept as plain text. The file would exist only if it had been
  // run as a command.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  for (TLinkedListItem* p = module->other_objects.first(); p != nullptr; p = p->next)
    EXPECT_EQ(static_cast<tlinkcontaineritem*>(p)->use_mask, lm_always);
}

TEST_F(ScanDirTest, LinkLibChoosesStaticOrShared) {
  // Without a mode, libfoo.a goes to the static list and the other names to the shared one. Blanks
  // around the comma, small letters in the mode and either kind of quotes are accepted; an empty
  // name adds nothing and gives no message.
  run("{$LINKLIB 'c'}{$LINKLIB libfoo.a}{$LINKLIB bar, STATIC}{$LINKLIB baz , shared}{$LINKLIB \"quux\"}"
      "{$LINKLIB ''} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(items(module->other_shared_libs), (std::vector<std::string>{"c", "baz", "quux"}));
  EXPECT_EQ(items(module->other_static_libs), (std::vector<std::string>{"libfoo.a", "bar"}));
}

TEST_F(ScanDirTest, LinkLibWithAWrongModeIsShared) {
  run("{$LINKLIB foo, WEAK} x");
  ASSERT_EQ(problems(), std::vector<int32_t>{0});
  // The message has no number, so it is looked up as the last one captured.
  EXPECT_EQ(captured.back().text, "Wrong link mode specified: \"WEAK\"");
  EXPECT_NE(captured.back().level & level_error, 0u);
  EXPECT_EQ(status.error_count, 1);
  // The error does not lose the library: it is added as if no mode had been given.
  EXPECT_EQ(items(module->other_shared_libs), std::vector<std::string>{"foo"});
}

TEST_F(ScanDirTest, ResourceFiles) {
  run("{$R *.res}{$RESOURCE extra} x");
  // The star stands for the name of the source, here main, and a missing extension becomes .res.
  // The list holds the two names in the reverse of their source order.
  EXPECT_EQ(items(module->resource_files), (std::vector<std::string>{"extra.res", "main.res"}));
  // The constant is a bit number and not a mask, hence the shift.
  EXPECT_NE(module->module_flags & (1u << modflag_resourcefiles), 0u);
}

// ---------------------------------------------------------------------------
// Application type and executable data

TEST_F(ScanDirTest, AppTypeDependsOnTheTarget) {
  run("{$APPTYPE CONSOLE} x");
  // On linux the directive is only reported, and the macro must not appear.
  EXPECT_EQ(problems(), std::vector<int32_t>{2045});
  EXPECT_FALSE(defined_macro("CONSOLE"));
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_win64));
  run("{$APPTYPE CONSOLE} x");
  EXPECT_EQ(apptype, app_cui);
  EXPECT_TRUE(defined_macro("CONSOLE"));
  run("{$APPTYPE GUI} x");
  EXPECT_EQ(apptype, app_gui);
  // The macro follows the type: it is defined for a console program and removed when the type
  // changes to GUI.
  EXPECT_FALSE(defined_macro("CONSOLE"));
  run("{$APPTYPE NATIVE} x");
  EXPECT_EQ(apptype, app_native);
  run("{$APPTYPE COM}{$APPTYPE WHATEVER} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2044, 2044}));
  // Neither COM nor an unknown word replaces the type set last.
  EXPECT_EQ(apptype, app_native);
  module->global_switches_allowed = false;
  run("{$APPTYPE GUI} x");
  // Looks for the one number, because the two messages from the run before are still in captured.
  EXPECT_NE(find_msg(2010), nullptr);
  EXPECT_EQ(apptype, app_native);
}

TEST_F(ScanDirTest, ImageBaseKeepsSixtyFourBits) {
  ASSERT_TRUE(set_target(system_aarch64_win64));
  // The value is above 2 to the power of 32; cut to 32 bits it would become $40000000.
  run("{$IMAGEBASE $140000000} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(imagebase, 0x140000000ull);
  EXPECT_TRUE(imagebasesetexplicity);
  // The first number is 2 to the power of 64, one more than 64 bits can hold; the second is
  // negative and the third is no number. All three give the range error and keep the old base.
  run("{$IMAGEBASE $10000000000000000}{$IMAGEBASE -1}{$IMAGEBASE nothing} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{4109, 4109, 4109}));
  EXPECT_EQ(imagebase, 0x140000000ull);
  run("{$MINSTACKSIZE 65536}{$MAXSTACKSIZE $200000000} x");
  EXPECT_EQ(minstacksize, 65536u);
  EXPECT_EQ(maxstacksize, 0x200000000ull);
  EXPECT_TRUE(minstacksizesetexplicity && maxstacksizesetexplicity);
}

TEST_F(ScanDirTest, ImageValuesAreStoredOnOtherTargetsWithAWarning) {
  run("{$IMAGEBASE $400000}{$MINSTACKSIZE 4096}{$MAXSTACKSIZE 8192} x");
  // The messages do not stop the values from being stored, as the checks below show.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2076, 2077, 2078}));
  EXPECT_EQ(imagebase, 0x400000u);
  EXPECT_EQ(minstacksize, 4096u);
  EXPECT_EQ(maxstacksize, 8192u);
}

TEST_F(ScanDirTest, MemorySizes) {
  int32_t stack = stacksize;
  run("{$M 100} x");
  // A stack of 100 bytes is too small, so the old size stays.
  EXPECT_EQ(problems(), std::vector<int32_t>{2096});
  EXPECT_EQ(stacksize, stack);
  captured.clear();
  run("{$M 65536,2048,4096} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(stacksize, 65536);
  EXPECT_EQ(heapsize, 2048);
  EXPECT_EQ(maxheapsize, 4096);
  run("{$MEMORY 16384, 8192, 1024} x");
  // The third size, 1024, is below the heap size of 8192 and is refused alone: stack and heap take
  // their new values, while the maximum keeps the 4096 of the run before.
  EXPECT_EQ(problems(), std::vector<int32_t>{2097});
  EXPECT_EQ(stacksize, 16384);
  EXPECT_EQ(heapsize, 8192);
  EXPECT_EQ(maxheapsize, 4096);
  captured.clear();
  run("{$M 16384,$100000000} x");
  // $100000000 is 2 to the power of 32 and so above the limit of 2147483647. The heap size stays
  // as it was.
  EXPECT_EQ(problems(), std::vector<int32_t>{4109});
  EXPECT_EQ(heapsize, 8192);
}

// A size that is no number is reported with the text of that size alone.
TEST_F(ScanDirTest, MemorySizesThatAreNoNumbers) {
  // Each pair holds a source and the text the message must quote, without the blanks and commas
  // around it. Numbers behind the wrong one must not add a second message.
  const std::pair<const char*, const char*> cases[] = {
      {"{$MEMORY 16384,abc,5000} x", "abc"},
      {"{$MEMORY 16384, 2048 ,abc , 5} x", "abc"},
      {"{$MEMORY 16384,abc} x", "abc"},
  };
  for (auto [src, text] : cases) {
    SCOPED_TRACE(src);
    captured.clear();
    run(src);
    ASSERT_EQ(problems(), std::vector<int32_t>{4109});
    EXPECT_EQ(find_msg(4109)->text, std::string("Range check error while evaluating constants (") + text +
                                        " must be between 0 and 2147483647)");
  }
  captured.clear();
  run("{$MEMORY ,,,} x");
  // An empty first size counts as a stack that is too small, an empty second one as no number,
  // which leaves nothing between the bracket and the words of the message.
  ASSERT_EQ(problems(), (std::vector<int32_t>{2096, 4109}));
  EXPECT_EQ(find_msg(4109)->text, "Range check error while evaluating constants ( must be between 0 and 2147483647)");
}

TEST_F(ScanDirTest, VersionOfTheExecutable) {
  ASSERT_TRUE(set_target(system_aarch64_win64));
  run("{$VERSION 1.2.3} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(dllmajor, 1);
  EXPECT_EQ(dllminor, 2);
  // VERSION accepts a third number but keeps only the first two in the text.
  EXPECT_EQ(dllversion, "1.2");
  run("{$VERSION 7} x");
  EXPECT_EQ(dllversion, "7");
  // A single number replaces the text alone; the major number still comes from the directive
  // before.
  EXPECT_EQ(dllmajor, 1);
  run("{$VERSION 70000}{$VERSION 3.x} x");
  EXPECT_EQ(problems(), (std::vector<int32_t>{2049, 2049}));
  EXPECT_EQ(text_of(2049), "Wrong format for VERSION directive \"70000\"");
  // The message quotes what was read up to the first wrong character, so 3.x is shown as "3.". It
  // is taken from the end of the list, as text_of has just returned the one for 70000.
  EXPECT_EQ(captured.back().text, "Wrong format for VERSION directive \"3.\"");
  EXPECT_EQ(dllversion, "7");
  captured.clear();
  compile_level = 2;
  run("{$VERSION 4.5} x");
  // At any level but the first this message is given and the version is not taken over.
  EXPECT_EQ(problems(), std::vector<int32_t>{2048});
  compile_level = 1;
  captured.clear();
  ASSERT_TRUE(set_target(system_aarch64_linux));
  run("{$VERSION 4.5} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{2047});
  EXPECT_EQ(dllversion, "7");
}

TEST_F(ScanDirTest, PeVersionsAndFlags) {
  ASSERT_TRUE(set_target(system_aarch64_win64));
  // The flags are global and each directive adds to them, so the sum below needs a start of 0.
  peflags = 0;
  run("{$SETPEOSVERSION 5.1}{$SETPEUSERVERSION 2}{$SETPEFLAGS $20}{$SETPEFLAGS 4+1}"
      "{$SETPEOPTFLAGS $40} x");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  EXPECT_EQ(peosversionmajor, 5);
  EXPECT_EQ(peosversionminor, 1);
  EXPECT_TRUE(peosversionsetexplicitly);
  EXPECT_EQ(peuserversionmajor, 2);
  EXPECT_EQ(peuserversionminor, 0);
  // $20 and the result of 4+1, which is 5, are combined to $25.
  EXPECT_EQ(peflags, 0x25);
  // Only this bit is tested, because peoptflags was not set to 0 first.
  EXPECT_EQ(peoptflags & 0x40, 0x40);
  EXPECT_TRUE(setpeflagssetexplicity && setpeoptflagssetexplicity);
  run("{$SETPEFLAGS 70000}{$SETPEOPTFLAGS 0-1}{$SETPESUBSYSVERSION 99999} x");
  // 70000 and 99999 do not fit in 16 bits, and 0-1 is negative. Each is reported and leaves its
  // target alone.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2093, 2094, 2049}));
  EXPECT_EQ(peflags, 0x25);
  EXPECT_FALSE(pesubsysversionsetexplicitly);
}

TEST_F(ScanDirTest, DescriptionAndNetwareTexts) {
  run("{$DESCRIPTION My program}{$COPYRIGHT (c) me} x");
  // The target is linux, so both directives are answered with a message, but their texts are
  // stored all the same.
  EXPECT_EQ(problems(), (std::vector<int32_t>{2046, 0}));
  EXPECT_EQ(description, "My program");
  EXPECT_TRUE(descriptionsetexplicity);
  EXPECT_EQ(nwcopyright, "(c) me");
  EXPECT_EQ(captured.back().text, "Copyright only supported for target netware");
}

TEST_F(ScanDirTest, MainRoutineName) {
  run("{$PASCALMAINNAME start} x");
  EXPECT_EQ(mainaliasname, "start");
  EXPECT_EQ(module->main_alias, "start");
  EXPECT_EQ(problems(), std::vector<int32_t>{});
  run("{$PASCALMAINNAME main} x");
  // The message names the old alias, so the second name has to be stored only after it has been
  // issued.
  EXPECT_EQ(text_of(2086),
            "Overriding name of \"main\" procedure multiple times, was previously set to \"start\"");
  EXPECT_EQ(mainaliasname, "main");
  // The second name replaces the global alias, while the alias of the module ends up empty.
  EXPECT_EQ(module->main_alias, "");
}

TEST_F(ScanDirTest, NamespaceAndPackageFlags) {
  run("{$NAMESPACE My.Name.Space}{$DENYPACKAGEUNIT}{$WEAKPACKAGEUNIT ON} x");
  EXPECT_EQ(module->namespace_name, "My.Name.Space");
  // The bare directive sets its flag just as the word ON does.
  EXPECT_NE(module->module_flags & (1u << modflag_no_package), 0u);
  EXPECT_NE(module->module_flags & (1u << modflag_weak_package), 0u);
  run("{$DENYPACKAGEUNIT OFF}{$WEAKPACKAGEUNIT MAYBE} x");
  EXPECT_EQ(module->module_flags & (1u << modflag_no_package), 0u);
  EXPECT_NE(module->module_flags & (1u << modflag_weak_package), 0u);
  EXPECT_EQ(problems(), std::vector<int32_t>{2052});
  // Every state but minus sets the flag.
  captured.clear();
  // Both flags are turned round here: OFF clears the weak flag, and the wrong word MAYBE sets the
  // other one, cleared two runs' worth of directives ago by OFF, although it is also reported.
  run("{$WEAKPACKAGEUNIT OFF}{$DENYPACKAGEUNIT MAYBE} x");
  EXPECT_EQ(module->module_flags & (1u << modflag_weak_package), 0u);
  EXPECT_NE(module->module_flags & (1u << modflag_no_package), 0u);
  EXPECT_EQ(problems(), std::vector<int32_t>{2052});
}

// ---------------------------------------------------------------------------
// The version reader

uint16_t ver_major, ver_minor, ver_revision;
// These results live outside the test because the handler below captures nothing and can reach
// only variables of static storage.
std::string ver_text;
bool ver_set;

TEST_F(ScanDirTest, ReadVersionNumbers) {
  // Registers a directive for this test alone, to call the reader with a revision number. It has
  // to be in the table before a source uses it.
  adddirective("TESTVERSION", dirmode_all, [] {
    read_version_numbers(ver_major, ver_minor, ver_revision, ver_text, true, ver_set);
  });
  run("{$TESTVERSION 1.2.3} x");
  EXPECT_TRUE(ver_set);
  // Three numbers are joined by commas, two by a dot, as the next run shows.
  EXPECT_EQ(ver_text, "1,2,3");
  EXPECT_EQ(ver_revision, 3);
  run("{$TESTVERSION 4.5} x");
  EXPECT_EQ(ver_text, "4.5");
  EXPECT_EQ(ver_major, 4);
  EXPECT_EQ(ver_minor, 5);
  // The missing third number is set to 0, so the 3 of the run before does not stay behind.
  EXPECT_EQ(ver_revision, 0);
  run("{$TESTVERSION 70000} x");
  // A failed read clears the flag that the runs before had set, so a caller can rely on it after
  // each call.
  EXPECT_FALSE(ver_set);
  EXPECT_EQ(text_of(2049), "Wrong format for VERSION directive \"70000\"");
  captured.clear();
  run("{$TESTVERSION 1.2.x} x");
  EXPECT_FALSE(ver_set);
  // The quoted text ends where the reader stopped, after the second dot and before the x.
  EXPECT_EQ(text_of(2049), "Wrong format for VERSION directive \"1.2.\"");
}

}  // namespace
}  // namespace zrk::scantest
