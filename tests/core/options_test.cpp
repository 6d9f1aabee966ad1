/*
 * Tests the reading of command line options, from single words up to whole command strings with
 * configuration files. OptionsTest feeds words to a TOption, often as a table of steps for walk,
 * which applies each option and then runs the checks stored with it, so later steps build on the
 * state left by earlier ones. ReadArgumentsTest works in a temporary directory and calls
 * read_arguments on globals that its read method sets up anew for each call. Results are observed
 * in the global settings, in macros and in captured messages.
 */
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "core/options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fpkg.h"
#include "scanner/tokens.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {
namespace {

// The value of a macro, or "<undefined>".
std::string macro_value(const std::string& name) {
  // A macro that was found but is no longer defined counts as undefined. One defined without text
  // gives an empty string, so the tests can tell the two apart.
  auto* m = static_cast<tmacro*>(search_macro(name));
  if (m == nullptr || !m->defined) return "<undefined>";
  return m->buftext.value_or("");
}

// A check of the state an option leaves, run after the option.
using Check = std::function<void()>;

// The set of the settings each kind of switch lives in.
const tglobalswitches& switches_of(tglobalswitch) { return init_settings.global_switches; }
// The unnamed argument only selects the overload by its enum type. That lets on, off, all_on and
// none_on take any of these kinds of switch without naming the set it lives in.
const tmoduleswitches& switches_of(tmoduleswitch) { return init_settings.module_switches; }
const tlocalswitches& switches_of(tlocalswitch) { return init_settings.localswitches; }
const tmodeswitches& switches_of(tmodeswitch) { return init_settings.modeswitches; }
const toptimizerswitches& switches_of(toptimizerswitch) { return init_settings.optimizerswitches; }
const tdebugswitches& switches_of(tdebugswitch) { return init_settings.debugswitches; }
const ttargetswitches& switches_of(ttargetswitch) { return init_settings.targetswitches; }

// Only the switch is captured. Its set is looked up when the check runs, because the table of
// steps is built before its first option is applied. A failure prints the number of the switch.
template <class S>
Check on(S s) {
  return [s] { EXPECT_TRUE(switches_of(s).contains(s)) << int(s); };
}
// Also passes for a switch that was never on, so it shows a removal only where an earlier step or
// a default had switched it on.
template <class S>
Check off(S s) {
  return [s] { EXPECT_FALSE(switches_of(s).contains(s)) << int(s); };
}
// All the switches on, or none of them, as one check.
template <class... S>
Check all_on(S... s) {
  // Each s picks its own set, so one call can mix kinds of switch. A failure does not tell which
  // switch was missing.
  return [=] { EXPECT_TRUE((switches_of(s).contains(s) && ...)); };
}
// Stricter than the opposite of all_on: a single switch that is still on makes it fail.
template <class... S>
Check none_on(S... s) {
  return [=] { EXPECT_FALSE((switches_of(s).contains(s) || ...)); };
}
// The variable holds the value; the variable is read when the check runs.
template <class T, class U>
Check equals(const T& actual, U expected) {
  // The referenced variable must outlive the walk, as globals and members of o() do. The expected
  // value is copied; a text literal is kept as a pointer, and comparing it with a std::string
  // compares the characters.
  return [&actual, expected] { EXPECT_EQ(actual, expected); };
}
// A temporary would be gone by the time the check runs.
template <class T, class U>
Check equals(const T&& actual, U expected) = delete;
// Keeps only a reference, so it needs a variable that lives until the check runs. Conditions over
// several variables are written as a lambda instead, as in the -WDI step.
Check is_true(const bool& flag) {
  return [&flag] { EXPECT_TRUE(flag); };
}
Check is_false(const bool& flag) {
  return [&flag] { EXPECT_FALSE(flag); };
}
// Both pointers are kept as they are, so pass literals. The expected text "<undefined>" asks for
// the macro to be absent, while "" asks for it to be defined without text.
Check macro_is(const char* name, const char* expected) {
  return [name, expected] { EXPECT_EQ(macro_value(name), expected) << name; };
}

// How the option of a step ends: applied, or ending the option reading
// silently (stop) or with an abort.
enum class Ends { applied, stop, abort };

// One step of a scenario: an option and the checks of the state it leaves.
struct Step {
  std::string option;
  // May be empty: the step then only prepares the state for later ones, or only its ending
  // matters.
  std::vector<Check> checks;
  // With the default, walk catches nothing, so an abort raised by the option leaves walk and fails
  // the test.
  Ends ends = Ends::applied;
};

// Gives each test a fresh TOption on top of a started compiler, with the environment neutralised.
// The options themselves write to globals such as init_settings and target_info, so the order of
// the calls within a test matters.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A home that does not exist keeps the files of whoever runs the tests from being picked up.
    // The variables removed below could change the result in the same way.
    setenv("HOME", "/nonexistent-zrk-home", 1);
    for (const char* v : {"QMC_CONFIG_PATH", "QMC_ERROR_FILE", "ZRKDIR", "LINUXUNITS", "MACOSX_DEPLOYMENT_TARGET"})
      unsetenv(v);
    // With all levels enabled, minor messages reach the capture too, which was_shown relies on.
    status.verbosity_mask = static_cast<int32_t>(level_all);
    // These globals are put back to known values so that nothing left by an earlier test can
    // count; -1 is also the value that -gt- sets.
    localvartrashing = -1;
    mainaliasname = "main";
    source_param.clear();
    disable_configfile = false;
    o_ = std::make_unique<TOption>();
  }

  void TearDown() override {
    o_.reset();
    current_option.reset();
    setenv("HOME", saved_home_.c_str(), 1);
  }
  bool was_shown(const std::string& text) const { return captured.shown(text); }

  TOption& o() { return *o_; }
  void opt(const std::string& word, bool ispara = true) { o_->interpret_option(word, ispara); }
  // True when the option ends the option reading.
  bool stops(const std::string& word) {
    // Only ECompilerAbortSilent counts as a stop. Another kind of exception passes through and
    // fails the test.
    try {
      opt(word);
    } catch (const ECompilerAbortSilent&) {
      return true;
    }
    return false;
  }
  bool aborts(const std::string& word) {
    try {
      opt(word);
    } catch (const ECompilerAbort&) {
      return true;
    }
    return false;
  }
  // Runs the steps in order, each on the state the earlier ones left.
  void walk(std::initializer_list<Step> steps) {
    for (const Step& s : steps) {
      // A failing lambda reports its own place in the source, not the row of the table, so the
      // traces add the option and the number of the check, counted from 1.
      SCOPED_TRACE("option " + s.option);
      switch (s.ends) {
        case Ends::applied: opt(s.option); break;
        case Ends::stop: EXPECT_TRUE(stops(s.option)); break;
        case Ends::abort: EXPECT_TRUE(aborts(s.option)); break;
      }
      // The checks run even after a step that ended with an exception, so a row can show what
      // state was kept: -gw5 is refused, and chosen_dbg must still be dbg_dwarf2.
      for (size_t i = 0; i < s.checks.size(); ++i) {
        SCOPED_TRACE("check " + std::to_string(i + 1));
        s.checks[i]();
      }
    }
  }
  Check shown(const char* text) {
    // Looks at the messages captured so far, not just those of the current step, so a text that an
    // earlier step produced satisfies it too.
    return [this, text] { EXPECT_TRUE(was_shown(text)) << text; };
  }
  // Switches the target as -T does.
  void target(tsystem s) {
    // The first call must come while target_info still describes the old target, the second once
    // the new one is set. Swapping them would handle each target's symbols under the wrong target.
    o_->targetoptions(false);
    set_target(s);
    o_->targetoptions(true);
  }

  // Declared first, so the compiler is running before the capture and the TOption are made, and
  // goes down after they are gone.
  testsupport::StartedCompiler started_{"symtable"};
  testsupport::MessageCapture captured;
  std::unique_ptr<TOption> o_;
  std::string saved_home_;
};

TEST_F(OptionsTest, UnsetboolReadsAndRemovesTheSuffix) {
  std::string s = "r-i+o";
  // unsetbool looks at the character after the given position. A sign there is cut out of the
  // text, and only a minus gives true: position 0 of "r-i+o" finds the minus and leaves "ri+o",
  // then position 1 finds the plus and leaves "rio".
  EXPECT_TRUE(o().unsetbool(s, 0, "-Cr-i+o", false));
  EXPECT_EQ(s, "ri+o");
  EXPECT_FALSE(o().unsetbool(s, 1, "-Cr-i+o", false));
  EXPECT_EQ(s, "rio");
  EXPECT_FALSE(o().unsetbool(s, 1, "-Cr-i+o", false));
  EXPECT_EQ(s, "rio");
  EXPECT_FALSE(o().unsetbool(s, 2, "-Cr-i+o", true));  // nothing after the position
  // Position -1 makes x itself the character looked at. It is no sign, and with the last argument
  // true that is refused; the call above passes true as well, but there the text has ended.
  std::string l = "x";
  EXPECT_THROW(o().unsetbool(l, -1, "-lx", true), ECompilerAbortSilent);
  EXPECT_TRUE(was_shown("Illegal parameter: -lx"));
}

TEST_F(OptionsTest, NameAndSeparatorHelpers) {
  std::string s = "IFDEF_x-1 rest";
  // Both helpers change their argument. get_name cuts the name off the front, and the dash and the
  // digit still belong to it; remove_sep trims blanks, tabs and commas at both ends, down to
  // nothing if there is nothing else.
  EXPECT_EQ(get_name(s), "IFDEF_x-1");
  EXPECT_EQ(s, " rest");
  std::string t = " ,\t-Fu/a, ,";
  remove_sep(t);
  EXPECT_EQ(t, "-Fu/a");
  std::string e = ", ,";
  remove_sep(e);
  EXPECT_EQ(e, "");
}

TEST_F(OptionsTest, CodeGenerationLetters) {
  // Letters in one word are applied from left to right, and a sign belongs to the letter before
  // it: -Cr-i+ switches r off and i on. The two -CV rows show that model names are matched in
  // either case.
  walk({
      {"-Criot", {all_on(ls_check_range, ls_check_io, ls_check_overflow, ls_check_stack)}},
      {"-Cr-i+", {off(ls_check_range), on(ls_check_io)}},
      {"-CR", {on(ls_check_object)}},
      {"-CR-", {off(ls_check_object), off(ls_check_range)}},
      {"-C3NOE",
       {on(ls_ieee_errors), on(ls_check_nil_pointer), on(ls_check_possible_overflow), on(ls_fpu_exceptions)}},
      {"-CDXgn", {on(ms_create_dynamic), on(ms_create_smart), on(ms_create_pic), on(gs_link_nolink)}},
      {"-Cb", {equals(target_info.byte_order, endian_big)}},
      {"-Cb-", {equals(target_info.byte_order, endian_little)}},
      {"-CVlocal-exec", {equals(init_settings.threadvar_model, tvm_local_exec)}},
      {"-CVGLOBAL-DYNAMIC", {equals(init_settings.threadvar_model, tvm_global_dynamic)}},
      {"-Ccpascal", {equals(init_settings.default_proccall, pocall_pascal)}},
      {"-Caaarch64ios", {equals(target_info.abi, abi_aarch64_darwin)}},
      {"-CF64", {equals(init_settings.min_float_const_precision, s64real)}},
      {"-CTinitlocals", {on(ts_initialize_locals)}},
      {"-Cparmv8", {equals(init_settings.cputype, cpu_armv8)}},
  });
  for (const char* bad : {"-Cv", "-Ce", "-CVx", "-Cpx86", "-Cfx87", "-Ccnone", "-CTnosuch", "-CF80"})
    EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, StackAndHeapLimits) {
  // Both bounds are inclusive: 1024 and 67107839 pass here, and their neighbours 1023 and 67107840
  // are refused below.
  walk({
      {"-Cs1024", {equals(stacksize, 1024)}},
      {"-Cs67107839", {equals(stacksize, 67107839)}},
  });
  // As a Pascal hexadecimal number $1000 would be 4096, well inside the range, yet it is refused:
  // the limit has to be given in decimal digits.
  for (const char* bad : {"-Cs1023", "-Cs67107840", "-Cs", "-Cs$1000", "-Ch1000", "-Chx", "-Ch2048,x"})
    EXPECT_TRUE(stops(bad)) << bad;
  // In -Ch2048,1024 the maximum is below the minimum. That is no stop: 1024 is dropped with a
  // message, and maxheapsize ends at the minimum, 2048.
  walk({
      {"-Ch4096", {equals(heapsize, 4096)}},
      {"-Ch2048,1024",
       {equals(heapsize, 2048), equals(maxheapsize, 2048),
        shown("The specified HeapMax value is smaller than the HeapMin value. Setting HeapMax ignored.")}},
      {"-Ch2048,8192", {equals(maxheapsize, 8192)}},
  });
}

TEST_F(OptionsTest, Packing) {
  // DEFAULT or NORMAL in place of a number brings back the default, which is 0 for sets and 4 for
  // enums. Names and words are accepted in either case.
  walk({
      {"-CPPACKRECORD=16", {equals(init_settings.packrecords, 16)}},
      {"-CPPACKRECORD=default", {equals(init_settings.packrecords, default_settings.packrecords)}},
      {"-CPPACKSET=8", {equals(init_settings.setalloc, 8)}},
      {"-CPPACKSET=DEFAULT", {equals(init_settings.setalloc, 0)}},
      {"-CPpackenum=1", {equals(init_settings.packenum, 1)}},
      {"-CPPACKENUM=NORMAL", {equals(init_settings.packenum, 4)}},
  });
  // The accepted values differ from name to name: 16 is valid for PACKRECORD above but not for
  // PACKSET. A name without a value is refused as well.
  for (const char* bad : {"-CPPACKENUM=3", "-CPPACKSET=16", "-CPPACKRECORD=64", "-CPPACKSET", "-CPFOO=1"})
    EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, OptimisationLevelsAdd) {
  // Compared as a whole set, so -O2s must switch on these and nothing else. That works only
  // because the -O- step just before it has emptied the set.
  const toptimizerswitches o2s = {cs_opt_level1,        cs_opt_level2,  cs_opt_regvar,
                                  cs_opt_stackframe,    cs_opt_peephole, cs_opt_tailrecursion,
                                  cs_opt_nodecse,       cs_opt_remove_empty_proc, cs_opt_unused_para,
                                  cs_opt_size};
  // -O1 after -O3 does not lower the level: the switches of level 3 stay on until -O- clears them.
  walk({
      {"-O3", {}},
      {"-O1", {on(cs_opt_level3), on(cs_opt_nodedfa)}},
      {"-O-", {[] { EXPECT_TRUE(init_settings.optimizerswitches.empty()); }}},
      {"-O2s", {equals(init_settings.optimizerswitches, o2s)}},
      {"-O4", {on(cs_opt_fastmath), on(cs_opt_reorder_fields)}},
      {"-Oonoregvar,loopunroll", {off(cs_opt_regvar), on(cs_opt_loopunroll)}},
  });
  // Read before the walk, because -Op3 must leave the CPU type as it was and only give a message.
  const tcputype cpu = init_settings.optimizecputype;
  // -OWall must give exactly three switches, 1 + 2 + 4 = 7. The last row shows that -O- resets the
  // alignment given with -Oa and not just the switches.
  walk({
      {"-Op3",
       {equals(init_settings.optimizecputype, cpu),
        shown("You are using the obsolete switch -Op<nr>, please use -Op<name>")}},
      {"-OWall", {[] { EXPECT_EQ(init_settings.wpo_generate_switches.bits(), 7u); }}},
      {"-Owsymbolliveness",
       {[] { EXPECT_TRUE(init_settings.wpo_perform_switches.contains(cs_wpo_symbol_liveness)); }}},
      {"-Oaproc=16,loop=8",
       {equals(o().cmdline_alignment.proc_align, 16), equals(o().cmdline_alignment.loop_align, 8)}},
      {"-O-", {equals(o().cmdline_alignment, talignmentinfo{})}},
  });
  for (const char* bad : {"-Ox", "-Oonosuch", "-Opfoo", "-Oaproc=3", "-OWnosuch"}) EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, SyntaxLetters) {
  // -S- takes back what the letters set, but not all of it: ls_check_case_coverage, switched on by
  // the first row, must survive.
  walk({
      {"-SacghijkmrsvyC",
       {all_on(ls_do_assertion, ls_refcounted_strings, ls_do_inline, ls_typed_const_writable,
               ls_typed_addresses, ls_check_case_coverage),
        all_on(ms_support_c_operators, ms_support_goto, ms_support_macro),
        all_on(gs_load_compat_unit, gs_transparent_file_names, gs_constructor_name_init,
               gs_support_vectors)}},
      {"-Sa-", {off(ls_do_assertion)}},
      {"-S-",
       {off(ls_do_inline), off(ms_support_macro), off(gs_support_vectors), on(ls_check_case_coverage)}},
      {"-Sd", {on(m_delphi)}},
      {"-So", {on(m_tp)}},
      {"-S2", {on(m_objzrk)}},
      {"-Sx", {on(m_exceptions)}},
      {"-Sx-", {off(m_exceptions)}},
      {"-SIcorba", {equals(init_settings.interface_style, it_interfacecorba)}},
      {"-SICOM", {equals(init_settings.interface_style, it_interfacecom)}},
  });
  for (const char* bad : {"-S", "-SIx", "-Sz"}) EXPECT_TRUE(stops(bad)) << bad;
  // Number and letter are read from the same word: 3 becomes the error limit, and w makes warnings
  // count as errors.
  walk({{"-Se3w", {equals(status.max_errors, 3), is_true(status.warnings_as_errors)}}});
}

TEST_F(OptionsTest, FeatureSwitches) {
  // Feature switches belong to the system unit, so -Us has to come first. A NO before the name
  // removes the feature, the bare name adds it, and -Sf- empties the set.
  opt("-Us");
  opt("-SfNOHEAP");
  EXPECT_FALSE(features.contains(f_heap));
  opt("-Sfheap");
  EXPECT_TRUE(features.contains(f_heap));
  opt("-Sf-");
  EXPECT_TRUE(features.empty());
  EXPECT_TRUE(stops("-Sf-x"));
  opt("-U-");
  // Outside the system unit the switch is reported without ending the reading, so the error count
  // is compared with the one before instead of calling stops.
  const int32_t errors = errorcount();
  opt("-Sf-");  // still applied, with an error
  EXPECT_EQ(errorcount(), errors + 1);
  EXPECT_TRUE(was_shown("Feature switches are only supported while compiling the system unit."));
}

TEST_F(OptionsTest, DebugLetters) {
  // -gw without a number goes back to DWARF 2 although version 3 was chosen in the row before.
  // localvartrashing starts at -1, and the two t letters of -gtt bring it to 1.
  walk({
      {"-g", {on(ms_debuginfo), equals(o().chosen_dbg, dbg_dwarf2)}},
      {"-gw4", {equals(o().chosen_dbg, dbg_dwarf4)}},
      {"-gw3", {equals(o().chosen_dbg, dbg_dwarf3)}},
      {"-gw", {equals(o().chosen_dbg, dbg_dwarf2)}},
      {"-gw5", {equals(o().chosen_dbg, dbg_dwarf2)}, Ends::stop},
      {"-gs", {equals(o().chosen_dbg, dbg_stabs)}},
      {"-gm", {equals(o().chosen_dbg, dbg_codeview)}},
      {"-gtt", {equals(localvartrashing, 1)}},
      {"-gt-", {equals(localvartrashing, -1)}},
      {"-glpc", {on(gs_use_lineinfo), on(gs_stabs_preserve_case), on(ls_check_pointer)}},
      {"-godwarfcpp", {on(ds_dwarf_cpp)}},
  });
  // Set by hand so that the -gv step has something to switch off. The -gh step then depends on
  // that -gv, since its message is about the two together.
  relocsection = true;
  walk({
      {"-gv", {is_false(relocsection)}},
      // Reports 11062 and still switches the heap trace on.
      {"-gh", {on(gs_use_heaptrace), shown("You can not use both options (-gh) (-gv) at same time.")}},
      {"-g-", {off(ms_debuginfo), off(gs_use_heaptrace), off(ls_check_pointer)}},
      // Pointer checks are not enabled for release units.
      {"-gc", {}},
      {"-Ur", {off(ls_check_pointer)}},
      {"-gc", {off(ls_check_pointer)}},
      {"-gx", {}, Ends::stop},
      {"-gonosuch", {}, Ends::stop},
  });
  // The -Ur step above still holds, so -gc would switch no pointer check on here. The abort shows
  // that the target is examined before that.
  target(system_aarch64_darwin);
  EXPECT_TRUE(aborts("-gc"));
}

TEST_F(OptionsTest, AssemblerListingAndBrowser) {
  // -ao takes the rest of the word as it stands, blanks and dashes included. -a5 is refused on the
  // default target and accepted below, once the target is Windows.
  walk({
      {"-alnrt", {all_on(gs_asm_leave, gs_asm_source, gs_asm_nodes, gs_asm_regalloc, gs_asm_tempalloc)}},
      {"-al-",
       {off(gs_asm_leave), off(gs_asm_pipe), off(gs_asm_source), off(gs_asm_regalloc), off(gs_asm_tempalloc),
        off(gs_asm_nodes)}},
      {"-ap", {off(gs_asm_leave), on(gs_asm_pipe)}},
      {"-ao--defsym x=1", {equals(asmextraopt, "--defsym x=1")}},
      {"-a5", {}, Ends::stop},
  });
  target(system_aarch64_win64);
  walk({
      {"-a5", {on(gs_asm_no_bigobj)}},
      {"-bl", {on(ms_browser), on(ms_local_browser)}},
      {"-bl-", {off(ms_local_browser)}},
      {"-b-", {off(ms_browser)}},
      {"-bx", {}, Ends::stop},
  });
}

TEST_F(OptionsTest, Profiling) {
  // The macro follows the switch: -pg defines ZRK_PROFILE without text and -pg- removes it. The
  // second -pg has no checks; it is there so that -p- finds the switch on.
  walk({
      {"-pg", {on(ms_profile), macro_is("ZRK_PROFILE", "")}},
      {"-pg-", {off(ms_profile), macro_is("ZRK_PROFILE", "<undefined>")}},
      {"-pg", {}},
      {"-p-", {off(ms_profile)}},
  });
  for (const char* bad : {"-p", "-px", "-pgx"}) EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, FileOptions) {
  walk({{"-Fcutf-8", {equals(init_settings.sourcecodepage, 65001), on(ms_explicit_codepage)}}});
  // Cleared so that the -Fcxyz step has to set it itself: an unknown code page gives a message,
  // yet the code page still counts as explicitly chosen.
  init_settings.module_switches.exclude(ms_explicit_codepage);
  // Directories get a closing slash, so out becomes "out/", while file names and the unit list are
  // stored as given.
  walk({
      {"-Fcxyz", {shown("Unknown codepage \"xyz\""), on(ms_explicit_codepage)}},
      {"-Fd", {is_true(init_settings.disabledircache)}},
      {"-Fd-", {is_false(init_settings.disabledircache)}},
      {"-FEout", {equals(outputexedir, "out/")}},
      {"-FUunits", {equals(outputunitdir, "units/")}},
      {"-FDtools", {equals(utilsdirectory, "tools/")}},
      {"-Fasysutils,classes", {equals(autoloadunits, "sysutils,classes")}},
      {"-FL/lib/ld.so", {equals(paradynamiclinker, "/lib/ld.so")}},
      {"-FWfeedback/out.wpo", {equals(wpofeedbackoutput, "feedback/out.wpo")}},
      {"-Fwin.wpo", {equals(wpofeedbackinput, "in.wpo")}},
      {"-Frmy.msg", {equals(msgfilename, "my.msg")}},
      {"-FPmypkg", {equals(packagestate.option_packages, std::vector<std::string>{"mypkg"})}},
  });
  // These globals outlive the walk, so the made-up names are taken out again.
  msgfilename.clear();
  packagestate.option_packages.clear();
  // Redirecting to /dev/null succeeds without leaving a file behind.
  walk({{"-Fe/dev/null", {is_true(status.to_redirect)}}});
  for (const char* bad : {"-F", "-FL", "-FN", "-FP", "-FW", "-Fz", "-Fmnotanumber", "-Ff/x"}) EXPECT_TRUE(stops(bad)) << bad;
  // Frameworks belong to Darwin: -Ff was refused for the default target in the list above and is
  // accepted from here on.
  target(system_aarch64_darwin);
  opt("-Ff/System/Library/Frameworks");
}

TEST_F(OptionsTest, LinkLetters) {
  // The ways of linking replace one another, and the macros go along: X takes gs_link_static away,
  // D removes ZRK_LINK_SMART, S takes gs_link_shared away, and -X- leads back to ZRK_LINK_STATIC.
  // For i the sign works the other way round: -Xi switches gs_link_extern off and -Xi- switches it
  // on.
  walk({
      {"-XsX",
       {on(gs_link_strip), on(gs_link_smart), off(gs_link_static), macro_is("ZRK_LINK_SMART", ""),
        is_true(o().link_type_set)}},
      {"-XsMfoo", {equals(mainaliasname, "Mfoo")}},
      {"-XMmymain", {equals(mainaliasname, "mymain")}},
      {"-XPaarch64-none-", {equals(utilsprefix, "aarch64-none-")}},
      {"-XR/sysroot", {equals(sysrootpath, "/sysroot")}},
      {"-Xr/rlink", {equals(rlinkpath, "/rlink")}},
      {"-XD",
       {on(gs_link_shared), macro_is("ZRK_LINK_DYNAMIC", ""), macro_is("ZRK_LINK_SMART", "<undefined>")}},
      {"-XS", {on(gs_link_static), off(gs_link_shared)}},
      {"-XLAc=gcc,m", {[] { EXPECT_EQ(linklibraryaliases->lookup("c"), 0); }}},
      {"-XLOc=5", {[] { EXPECT_EQ(linklibraryorder->getlinkrec(0).weight, 5); }}},
      {"-XLD", {on(gs_link_no_default_lib_order)}},
      {"-Xi", {off(gs_link_extern)}},
      {"-Xi-", {on(gs_link_extern)}},
      {"-Xe-", {}},
      {"-XV", {on(gs_link_vlink), on(gs_link_extern)}},
      {"-Xacdfgmntvp9",
       {is_true(cshared), is_true(dontlinkstdlibpath), on(gs_large_data), on(gs_link_pthread),
        on(gs_link_separate_dbg_file), on(gs_link_map), on(gs_link_native), on(gs_link_staticflag),
        on(gs_link_opt_vtable), on(gs_link_pre_binutils_2_19)}},
      {"-X-", {off(gs_link_staticflag), off(gs_link_map), macro_is("ZRK_LINK_STATIC", "")}},
  });
  for (const char* bad : {"-XLx", "-XLAnoequals", "-XLOc=x", "-Xz"}) EXPECT_TRUE(stops(bad)) << bad;
  // The 9 accepted at the end of the long -X word above is refused for this target.
  target(system_aarch64_darwin);
  EXPECT_TRUE(stops("-X9"));
}

TEST_F(OptionsTest, Scripts) {
  // The case of the letter matters: T asks only for linking on the target and leaves gs_asm_extern
  // off, while t concerns the assembler and needs gs_asm_extern on. h takes both target switches
  // back.
  walk({
      {"-s", {all_on(gs_asm_extern, gs_link_nolink, gs_link_extern)}},
      {"-s-", {none_on(gs_asm_extern, gs_link_nolink, gs_link_extern)}},
      {"-sT", {on(gs_link_on_target), off(gs_asm_extern)}},
      {"-st", {all_on(gs_asm_on_target, gs_asm_extern)}},
      {"-sh", {none_on(gs_asm_on_target, gs_link_on_target)}},
      {"-sr", {all_on(gs_no_regalloc, gs_asm_leave)}},
      {"-sx", {}, Ends::stop},
  });
}

TEST_F(OptionsTest, DefinitionFileAndVersion) {
  // A bad version is no stop: 70000 gives a message and the numbers become 1.0, not the 2.5 left
  // by the row before.
  walk({
      {"-Dv2.5", {equals(dllmajor, 2), equals(dllminor, 5), equals(dllversion, "2.5"), on(gs_link_deffile)}},
      {"-Dv70000",
       {equals(dllmajor, 1), equals(dllminor, 0), shown("Wrong format for VERSION directive \"70000\"")}},
      {"-Dv3", {equals(dllmajor, 3)}},
      {"-DDtoday", {equals(datestr, "today")}},
      {"-DTnow", {equals(timestr, "now")}},
      {"-DdMy module", {equals(description, "My module")}},
      {"-Dw", {is_true(usewindowapi)}},
      {"-D-", {is_false(usewindowapi), off(gs_link_deffile)}},
      {"-Dx", {}, Ends::stop},
  });
}

TEST_F(OptionsTest, TargetLettersPerTarget) {
  // These letters are tied to other platforms, so the default target refuses them; several are
  // accepted further down after a change of target. With -WX it is the reverse: accepted here,
  // refused for Windows.
  for (const char* bad : {"-WB", "-WG", "-WM10.4", "-WP8.0", "-Wb", "-We", "-Wm", "-Wp"}) EXPECT_TRUE(stops(bad)) << bad;
  walk({{"-WX", {on(ms_executable_stack)}}});
  target(system_aarch64_win64);
  // The number after -WB is hexadecimal, so 10000 means 0x10000. Without a number -WB sets
  // relocsection instead, which -WN then clears. The CONSOLE macro follows the application type:
  // -WC defines it and -WA removes it.
  walk({
      {"-WB10000", {equals(imagebase, 0x10000u), is_true(imagebasesetexplicity)}},
      {"-WB", {is_true(relocsection)}},
      {"-WN", {is_false(relocsection)}},
      {"-WN-", {is_true(relocsection)}},
      {"-WR-", {is_false(relocsection), is_true(relocsectionsetexplicitly)}},
      {"-WG", {equals(apptype, app_gui)}},
      {"-WC", {equals(apptype, app_cui), macro_is("CONSOLE", "")}},
      {"-WA", {equals(apptype, app_native), macro_is("CONSOLE", "<undefined>")}},
      {"-WDI",
       {[] { EXPECT_TRUE(usedeffileforexports && usedeffileforexportssetexplicitly); },
        [] { EXPECT_TRUE(generateimportsection && generateimportsectionsetexplicitly); }}},
      {"-WX", {}, Ends::stop},
      {"-WBxyz", {}, Ends::stop},
  });
  target(system_aarch64_darwin);
  // -Wi undoes -We by going back to the extension in the target's table entry, so the check
  // compares with targetinfos and not with a literal.
  walk({
      {"-Wb", {equals(apptype, app_bundle)}},
      {"-We", {equals(target_info.ext_resobj, ".zrkres")}},
      {"-Wi", {[] { EXPECT_EQ(target_info.ext_resobj, targetinfos[system_aarch64_darwin]->ext_resobj); }}},
      {"-WM10.9",
       {equals(macosxversionmin, "10.9.0"), macro_is("MAC_OS_X_VERSION_MIN_REQUIRED", "1090"),
        is_true(o().mac_version_set)}},
      {"-WM10", {}, Ends::stop},
  });
}

TEST_F(OptionsTest, MacVersionTable) {
  struct row {
    const char* value;
    bool ios;
    const char* number;  // nullptr: rejected
    const char* version;
  };
  // Up to 10.9 the number has one digit each for minor and patch: 10.5.1 gives 1051, and a patch
  // above 9 is held at 9, so 10.5.12 gives 1059. From 10.10 on both take two digits, as in 10.10.3
  // to 101003 and 12.3.1 to 120301. The iOS rows always use two: 7.1.2 gives 70102.
  const row rows[] = {{"10.4", false, "1040", "10.4.0"},       {"10.5.1", false, "1051", "10.5.1"},
                      {"10.5.12", false, "1059", "10.5.12"},   {"10.10", false, "101000", "10.10.0"},
                      {"10.10.3", false, "101003", "10.10.3"}, {"11.0", false, "110000", "11.0.0"},
                      {"12.3.1", false, "120301", "12.3.1"},   {"8.0", true, "80000", "8.0.0"},
                      {"7.1.2", true, "70102", "7.1.2"},       {"10", false, nullptr, ""},
                      {"10", true, nullptr, ""},               {"10.4.1x", false, nullptr, ""},
                      {"10.4.1x", true, nullptr, ""},          {"100.1", false, nullptr, ""},
                      {"10.", false, nullptr, ""},             {"10.123", false, nullptr, ""}};
  for (const row& r : rows) {
    // other starts with text because the call has to empty it, even when it refuses the value.
    std::string version, other = "x";
    const bool ok = o().parsemacversionmin(version, other, "SYM", r.value, r.ios);
    EXPECT_EQ(ok, r.number != nullptr) << r.value;
    EXPECT_EQ(other, "") << r.value;
    if (r.number) {
      EXPECT_EQ(version, r.version) << r.value;
      EXPECT_EQ(macro_value("SYM"), r.number) << r.value;
      EXPECT_TRUE(o().mac_version_set);
    }
  }
  // An empty value is accepted and means no version: the symbol defined by the rows above is
  // removed and mac_version_set goes back to false.
  std::string version, other;
  EXPECT_TRUE(o().parsemacversionmin(version, other, "SYM", "", false));
  EXPECT_EQ(macro_value("SYM"), "<undefined>");
  EXPECT_FALSE(o().mac_version_set);
}

TEST_F(OptionsTest, DefaultDeploymentVersions) {
  target(system_aarch64_darwin);
  setenv("MACOSX_DEPLOYMENT_TARGET", "10.9", 1);
  o().maybesetdefaultmacversionmacro();
  EXPECT_EQ(macosxversionmin, "10.9.0");
  EXPECT_EQ(macro_value("MAC_OS_X_VERSION_MIN_REQUIRED"), "1090");
  // Cleared so that the version just taken does not count as already chosen and the next call
  // looks at the environment again.
  o().mac_version_set = false;
  // A value that is no version adds one error, and the built-in default of 11.0.0 takes its place.
  setenv("MACOSX_DEPLOYMENT_TARGET", "abc", 1);
  const int32_t errors = errorcount();
  o().maybesetdefaultmacversionmacro();
  EXPECT_EQ(errorcount(), errors + 1);
  EXPECT_EQ(macosxversionmin, "11.0.0");
  EXPECT_EQ(macro_value("MAC_OS_X_VERSION_MIN_REQUIRED"), "110000");
  unsetenv("MACOSX_DEPLOYMENT_TARGET");
  target(system_aarch64_ios);
  o().mac_version_set = false;
  o().maybesetdefaultmacversionmacro();
  EXPECT_EQ(iphoneosversionmin, "9.0.0");
  EXPECT_EQ(macro_value("IPHONE_OS_VERSION_MIN_REQUIRED"), "90000");
}

TEST_F(OptionsTest, UnitLetters) {
  walk({
      {"-Un", {off(gs_check_unit_name)}},
      {"-Us", {on(ms_compilesystem)}},
      {"-U-", {off(ms_compilesystem)}},
      {"-Ur", {is_true(do_release)}},
      {"-Ux", {}, Ends::stop},
  });
}

TEST_F(OptionsTest, GeneralOptions) {
  // The first -k row has no checks because the second one sees both: the texts are collected in
  // order, each with a blank before it. -o replaces $ZRKVERSION and then splits at the last slash
  // into directory and name. -Px86_64 is merely recorded here; CompatibilityChecks covers the
  // comparison with the target.
  walk({
      {"-B", {is_true(do_build)}},
      {"-B-", {is_false(do_build)}},
      {"-E", {on(gs_link_nolink)}},
      {"-E-", {off(gs_link_nolink)}},
      {"-l", {is_true(o().show_logo)}},
      {"-l-", {is_false(o().show_logo)}},
      {"-e/opt/zrk/bin", {equals(exepath, "/opt/zrk/bin/")}},
      {"-k-lfoo", {}},
      {"-k-lbar", {equals(paralinkoptions, " -lfoo -lbar")}},
      {"-o$ZRKVERSION/dir/prog",
       {equals(outputfiledir, "3.3.1/dir/"), equals(outputexedir, ""), equals(outputfilename, "prog")}},
      {"-n", {is_true(disable_configfile)}},
      {"-Mdelphi", {on(m_delphi)}},
      {"-Mclass-", {off(m_class)}},
      {"-Rgas", {equals(init_settings.asmmode, asmmode_gas)}},
      {"-AAS", {equals(o().chosen_asm, as_gas)}},
      {"-Adefault", {[this] { EXPECT_EQ(o().chosen_asm, target_info.asm_id); }}},
      {"-Px86_64", {equals(o().chosen_processor, "x86_64")}},
      {"-Vfoo", {}},
  });
  for (const char* bad : {"-o", "-k", "-Rnosuch", "-Anosuch", "-Bx", "-E!"}) EXPECT_TRUE(stops(bad)) << bad;
  EXPECT_TRUE(aborts("-Mobjectivec1"));
}

TEST_F(OptionsTest, DefinesAndTargets) {
  // As long as macro support is off, := creates a compiler variable. After the -Sm below, the same
  // form creates a macro with the text x+1.
  opt("-dFOO:=3");
  auto* m = static_cast<tmacro*>(search_macro("FOO"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->is_compiler_var);
  EXPECT_EQ(macro_value("FOO"), "3");
  opt("-Sm");
  opt("-dBAR:=x+1");
  m = static_cast<tmacro*>(search_macro("BAR"));
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->is_compiler_var);
  EXPECT_EQ(macro_value("BAR"), "x+1");
  // Names are folded to upper case, so -dplain defines PLAIN and -uplain removes it.
  opt("-dplain");
  EXPECT_TRUE(defined_macro("PLAIN"));
  opt("-uplain");
  EXPECT_FALSE(defined_macro("PLAIN"));
  EXPECT_TRUE(stops("-d"));
  EXPECT_TRUE(was_shown("Argument to \"-d\" is missing"));
  EXPECT_TRUE(stops("-d:=1"));
  EXPECT_TRUE(stops("-dA.B"));
  EXPECT_TRUE(was_shown("Malformed parameter: -dA.B"));

  opt("-Tdarwin");
  EXPECT_EQ(target_info.system, system_aarch64_darwin);
  EXPECT_TRUE(defined_macro("DARWIN"));
  EXPECT_TRUE(defined_macro("BSD"));
  EXPECT_FALSE(defined_macro("LINUX"));
  EXPECT_TRUE(defined_macro("ZRK_CROSSCOMPILING"));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_create_pic));
  // Repeating the chosen target is silent, whatever the case of its name. A different one is
  // ignored with a message, and the first choice stays.
  opt("-TDARWIN");
  EXPECT_FALSE(was_shown("Target is already set to: Darwin"));
  opt("-Tlinux");
  EXPECT_TRUE(was_shown("Target is already set to: Darwin"));
  EXPECT_EQ(target_info.system, system_aarch64_darwin);
}

TEST_F(OptionsTest, FirstPassTakesOnlyItsOptions) {
  // The first pass skips the code generation switches and the source name, but already applies
  // defines and the redirection. The source name is taken only after the flag is cleared, and then
  // the last one wins, with a message.
  o().in_firstpass = true;
  opt("-Criot");
  opt("x.pas");
  opt("-dFIRST");
  opt("-Fe/dev/null");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_overflow));
  EXPECT_EQ(source_param, "");
  EXPECT_TRUE(defined_macro("FIRST"));
  EXPECT_TRUE(status.to_redirect);
  o().in_firstpass = false;
  opt("x.pas");
  opt("y.pas");
  EXPECT_EQ(source_param, "y.pas");
  EXPECT_TRUE(was_shown("Only one source file supported, changing source file to compile from \"x.pas\" into \"y.pas\""));
}

TEST_F(OptionsTest, CompatibilityChecks) {
  // Smart linking does not go with DWARF 2 on the default target, so the check falls back to
  // static linking. The pair is left alone with -gw4, and on Darwin even with -gw2.
  opt("-gw2");
  opt("-XX");
  o().checkoptionscompatibility();
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_static));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_smart));
  opt("-gw4");
  opt("-XX");
  o().checkoptionscompatibility();
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_smart));
  target(system_aarch64_darwin);
  opt("-gw2");
  o().checkoptionscompatibility();
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_smart));
  opt("-Xg");
  opt("-gs");
  o().checkoptionscompatibility();
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_separate_dbg_file));
  // The processor name is compared without regard to case, so AArch64 matches. A mismatch adds one
  // error and does not throw.
  const int32_t errors = errorcount();
  o().chosen_processor = "AArch64";
  o().verifytargetprocessor();
  EXPECT_EQ(errorcount(), errors);
  o().chosen_processor = "x86_64";
  o().verifytargetprocessor();
  EXPECT_EQ(errorcount(), errors + 1);
}

TEST_F(OptionsTest, CommandStringsAreSplitAtBlanksWithQuotes) {
  // Each word that is no option is taken as the source name.
  o().parsecmd("  a   \"b c\" \"d\"e \"f");
  // The quote inside "d"e does not end the word: it runs on to the next quote and takes in the
  // blank, which gives the name d"e with a blank at its end. That leaves f as a word of its own.
  EXPECT_TRUE(was_shown("Found source file name \"a\""));
  EXPECT_TRUE(was_shown("Found source file name \"b c\""));
  EXPECT_TRUE(was_shown("Found source file name \"d\"e \""));
  EXPECT_TRUE(was_shown("Found source file name \"f\""));
  captured.clear();
  // With no further quote the word runs to the end of the string, and the inner quote stays part
  // of the name g"h.
  o().parsecmd("\"g\"h");
  EXPECT_TRUE(was_shown("Found source file name \"g\"h\""));
}

// ---------------------------------------------------------------------------
// The whole reader.

class ReadArgumentsTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    dir_ = testsupport::make_temp_dir("options");
    // The tests use relative names such as x.pas and zrk.cfg, so the whole process moves into the
    // temporary directory and its old place is kept for TearDown.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd_);
    std::filesystem::remove_all(dir_);
    OptionsTest::TearDown();
  }
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk when
    // write returns.
    std::ofstream(dir_ / name) << text;
  }
  // Runs the reader on fresh settings; false when it ended the run.
  bool read(const std::string& cmd) {
    // Rebuilds the globals so that several reads in one test are independent: a target, path or
    // macro from one call is not seen by the next. Captured messages are not cleared and add up
    // over the calls.
    initsystems();
    donefileutils();
    initfileutils();
    initglobals();
    current_settings = default_settings;
    status.error_count = 0;
    donesymtable();
    initsymtable();
    // Both kinds of abort give false, so a test that cares about the cause has to look at the
    // captured messages.
    try {
      read_arguments(cmd);
    } catch (const ECompilerAbortSilent&) {
      return false;
    } catch (const ECompilerAbort&) {
      return false;
    }
    return true;
  }
  std::vector<std::string> items(const TCmdStrList& list) {
    std::vector<std::string> r;
    for (auto* i = static_cast<const TCmdStrListItem*>(list.first()); i; i = static_cast<const TCmdStrListItem*>(i->next))
      r.push_back(i->str);
    return r;
  }

  std::filesystem::path dir_, saved_cwd_;
};

TEST_F(ReadArgumentsTest, ConfigNameFromCommandString) {
  write("my.cfg", "-dFROMMYCFG\n");
  // The brackets at the start name the configuration file to read; what follows them is read as
  // ordinary options.
  ASSERT_TRUE(read("[my.cfg] -Tdarwin x.pas"));
  EXPECT_EQ(config_name, "my.cfg");
  EXPECT_EQ(target_info.system, system_aarch64_darwin);
  EXPECT_EQ(inputfilename, "x.pas");
  EXPECT_EQ(inputfilepath, "");
  EXPECT_TRUE(defined_macro("FROMMYCFG"));
  EXPECT_EQ(current_option, nullptr);
}

TEST_F(ReadArgumentsTest, PredefinedSymbolsAndDefaults) {
  ASSERT_TRUE(read("-n x.pas"));
  for (const char* s : {"LINUX", "UNIX", "HASUNIX", "ZRK", "VER3", "VER3_3", "VER3_3_1", "CPUAARCH64", "CPU64",
                        "CPUARMV8", "FPUVFP", "ZRK_ABI_DEFAULT", "ENDIAN_LITTLE", "ZRK_LITTLE_ENDIAN", "CONSOLE",
                        "ZRK_LINK_STATIC", "ZRK_HAS_TYPE_DOUBLE", "ZRK_HAS_INTERNAL_BSR",
                        "ZRK_WIDESTRING_EQUAL_UNICODESTRING", "ZRK_REQUIRES_PROPER_ALIGNMENT", "STR_CONCAT_PROCS"})
    EXPECT_TRUE(defined_macro(s)) << s;
  // The heap feature symbol is absent because this run is not for the system unit;
  // SystemUnitFeatureSymbols covers a run with -Us.
  for (const char* s : {"ZRK_CROSSCOMPILING", "ZRK_LINK_SMART", "ENDIAN_BIG", "ZRK_HAS_FEATURE_HEAP",
                        "ZRK_HAS_INDIRECT_ENTRY_INFORMATION"})
    EXPECT_FALSE(defined_macro(s)) << s;
  // Version 3.3.1 is packed as 3 * 10000 + 3 * 100 + 1 = 30301.
  EXPECT_EQ(macro_value("ZRK_FULLVERSION"), "30301");
  EXPECT_EQ(macro_value("ZRK_PATCH"), "1");
  EXPECT_EQ(macro_value("ZRK_STACKALIGNMENT"), "16");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_static));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_extern));  // no internal linker on Linux
  EXPECT_EQ(init_settings.alignment.proc_align, 8);
  EXPECT_EQ(init_settings.asm_cputype, init_settings.cputype);
  EXPECT_TRUE(cdecl_pocalls.contains(pocall_cdecl));
  EXPECT_FALSE(cdecl_pocalls.contains(pocall_syscall));
  EXPECT_TRUE(clearstack_pocalls.contains(pocall_syscall));
}

TEST_F(ReadArgumentsTest, CrossToolPrefix) {
  // The default target is AArch64 Linux, so the expected prefix depends on the machine running the
  // test: a host of the same processor needs no cross tools.
  ASSERT_TRUE(read("-n x.pas"));
#if defined(__aarch64__)
  EXPECT_EQ(utilsprefix, "");
#else
  EXPECT_EQ(utilsprefix, "aarch64-linux-gnu-");
#endif
  // Android: the NDK's tools when they are on PATH, else the GNU tools of
  // AArch64 Linux.
  const char* old_path = getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  const std::filesystem::path ndk = testsupport::make_temp_dir("ndk");
  // PATH is cut down to one empty directory, so tools installed on the machine cannot decide the
  // result. An executable file with the right name, written below, is enough to change the prefix.
  setenv("PATH", ndk.c_str(), 1);
  ASSERT_TRUE(read("-n -Tandroid x.pas"));
  EXPECT_EQ(utilsprefix, "aarch64-linux-gnu-");
  const std::string ld = (ndk / "aarch64-linux-android-ld").string();
  std::ofstream(ld) << "#!/bin/sh\n";
  std::filesystem::permissions(ld, std::filesystem::perms::owner_all);
  ASSERT_TRUE(read("-n -Tandroid x.pas"));
  EXPECT_EQ(utilsprefix, "aarch64-linux-android-");
  setenv("PATH", saved_path.c_str(), 1);
  std::filesystem::remove_all(ndk);
  ASSERT_TRUE(read("-n -Tdarwin x.pas"));
  EXPECT_EQ(utilsprefix, "");
  // An empty -XP is a choice too: the prefix stays empty instead of getting the default. In the
  // same way, my- wins over the Android default below.
  ASSERT_TRUE(read("-n -XP x.pas"));
  EXPECT_EQ(utilsprefix, "");
  ASSERT_TRUE(read("-n -Tandroid -XPmy- x.pas"));
  EXPECT_EQ(utilsprefix, "my-");
}

TEST_F(ReadArgumentsTest, SizeOptimisationAndCommandLineAlignment) {
  // -Os brings the alignments down to 1, yet the loop keeps its 16, so the values from the command
  // line must be applied after those of the optimisation.
  ASSERT_TRUE(read("-n -Os -Oaloop=16 x.pas"));
  EXPECT_EQ(init_settings.alignment.proc_align, 1);
  EXPECT_EQ(init_settings.alignment.loop_align, 16);
  EXPECT_EQ(init_settings.alignment.jump_align, 1);
}

TEST_F(ReadArgumentsTest, SystemUnitFeatureSymbols) {
  ASSERT_TRUE(read("-n -Us -SfNOHEAP x.pas"));
  EXPECT_FALSE(defined_macro("ZRK_HAS_FEATURE_HEAP"));
  EXPECT_TRUE(defined_macro("ZRK_HAS_FEATURE_RTTI"));
}

TEST_F(ReadArgumentsTest, DefaultSourceExtension) {
  write("prog.qm", "");
  write("prog.pas", "");
  // Both files exist, so this shows that .qm is tried before .pas.
  ASSERT_TRUE(read("-n prog"));
  EXPECT_EQ(inputfilename, "prog.qm");
  std::filesystem::remove(dir_ / "prog.qm");
  ASSERT_TRUE(read("-n prog"));
  EXPECT_EQ(inputfilename, "prog.pas");
  write("sub/only.p", "");
  // On the default target .p is not tried, so the name stays without an extension although
  // sub/only.p exists. The Darwin target or the macpas mode adds it.
  ASSERT_TRUE(read("-n sub/only"));
  EXPECT_EQ(inputfilepath, "sub/");
  EXPECT_EQ(inputfilename, "only");
  ASSERT_TRUE(read("-n -Tdarwin sub/only"));
  EXPECT_EQ(inputfilename, "only.p");
  ASSERT_TRUE(read("-n -Mmacpas sub/only"));
  EXPECT_EQ(inputfilename, "only.p");
  ASSERT_TRUE(read("-n missing.pas"));
  EXPECT_EQ(inputfilename, "missing.pas");
}

TEST_F(ReadArgumentsTest, CommandLinePathsComeFirst) {
  for (const char* d : {"a", "b", "c", "inc"}) std::filesystem::create_directories(dir_ / d);
  write("zrk.cfg", "-Fu" + (dir_ / "b").string() + "\n-Fu" + (dir_ / "c").string() + "\n-Iinc\n");
  ASSERT_TRUE(read("-Fu" + (dir_ / "a").string() + " x.pas"));
  const std::vector<std::string> units = items(*unitsearchpath);
  // Default directories may follow, so only a lower bound is asked for. It has to be an ASSERT
  // because the lines below index the first three entries.
  ASSERT_GE(units.size(), 3u);
  // Directories inside the current one are kept relative to it.
  EXPECT_EQ(units[0], "./a/");
  // The configuration file names b before c, but a later -Fu goes in front of an earlier one,
  // which gives c, b. The path from the command line stays ahead of both.
  EXPECT_EQ(units[1], "./c/");
  EXPECT_EQ(units[2], "./b/");
  // The unit path is also searched for objects and libraries.
  EXPECT_EQ(items(*objectsearchpath).front(), units.front());
  EXPECT_EQ(items(*includesearchpath).size(), 1u);
}

TEST_F(ReadArgumentsTest, NamespacesKeepTheirOrder) {
  // Unlike unit paths, a later -FN is added at the end, so the order given is the order searched
  // in the list.
  ASSERT_TRUE(read("-n -FNa;b -FNc x.pas"));
  EXPECT_EQ(items(*namespacelist), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ReadArgumentsTest, UnitPathVariableAndNoConfig) {
  std::filesystem::create_directories(dir_ / "envunits");
  setenv("LINUXUNITS", (dir_ / "envunits").string().c_str(), 1);
  ASSERT_TRUE(read("x.pas"));
  const std::string envdir = "./envunits/";
  EXPECT_NE(unitsearchpath->find(envdir), nullptr);
  ASSERT_TRUE(read("-n x.pas"));
  EXPECT_EQ(unitsearchpath->find(envdir), nullptr);
  unsetenv("LINUXUNITS");
}

// -n leaves out the unit path variable, the installed units and the
// library folders of the compiler and of its source tree.
TEST_F(ReadArgumentsTest, NoConfigAddsNoDefaultUnitPath) {
  ASSERT_TRUE(read("x.pas"));
  const std::vector<std::string> all = items(*unitsearchpath);
  ASSERT_TRUE(read("-n x.pas"));
  const std::vector<std::string> bare = items(*unitsearchpath);
  // What is added without -n depends on the machine, so only the lengths are compared.
  EXPECT_LT(bare.size(), all.size());
  for (const std::string& dir : bare) {
    EXPECT_EQ(dir.find("/lib/zrk/"), std::string::npos) << dir;
    EXPECT_EQ(dir.find("rtl/"), std::string::npos) << dir;
  }
}

// An assembler that cannot write debug information turns it off.
TEST_F(ReadArgumentsTest, AssemblerWithoutDebugInformation) {
  tasminfo& gas = *asminfos[as_gas];
  gas.flags.include(af_no_debug);
  // The flag sits in a table shared by all tests. The result is stored first and the flag removed
  // before ASSERT_TRUE, which would otherwise leave the test with the flag still set.
  const bool read_ok = read("-n -AAS -g x.pas");
  gas.flags.exclude(af_no_debug);
  ASSERT_TRUE(read_ok);
  EXPECT_TRUE(was_shown("Assembler output selected \"AS\" cannot generate debug info, debugging disabled"));
  EXPECT_FALSE(init_settings.module_switches.contains(ms_debuginfo));
  // The same command without the flag keeps debugging on, so the flag was the cause above.
  ASSERT_TRUE(read("-n -AAS -g x.pas"));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_debuginfo));
}

TEST_F(ReadArgumentsTest, FailuresEndTheReading) {
  EXPECT_FALSE(read("-n"));
  EXPECT_TRUE(was_shown("No source file name in command line"));
  EXPECT_EQ(current_option, nullptr);
  EXPECT_FALSE(read("-n -FEnosuchdir x.pas"));
  EXPECT_TRUE(was_shown("Path \"nosuchdir/\" does not exist"));
  EXPECT_FALSE(read("-n -Px86 x.pas"));
  EXPECT_FALSE(read("-n -Zz x.pas"));
  EXPECT_EQ(current_option, nullptr);
}

TEST_F(ReadArgumentsTest, LongConfigurationLinesAreKeptWhole) {
  const std::string longtext(600, 'd');
  const std::string prefix(400, 'p');
  // The lines end in \r\n, and the prefix must equal the 400 letters alone, so the carriage return
  // may not become part of the value.
  write("zrk.cfg", "-XP" + prefix + "\r\n#WRITE " + longtext + "\r\n");
  // Standard output is captured around read alone, and the capture ends before ASSERT_TRUE can
  // leave the test.
  testing::internal::CaptureStdout();
  const bool ok = read("x.pas");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_EQ(utilsprefix, prefix);
  EXPECT_EQ(out, longtext + "\n");
}

TEST_F(ReadArgumentsTest, LinesBeyondTheBoundEndTheReading) {
  // The option takes 3 characters, so the line is exactly max_text_line long, the longest that is
  // accepted. One more p below makes it too long.
  const std::string atbound = "-XP" + std::string(max_text_line - 3, 'p');
  write("zrk.cfg", "-dFIRST\n" + atbound + "\n");
  ASSERT_TRUE(read("x.pas"));
  EXPECT_EQ(utilsprefix.size(), max_text_line - 3);
  write("zrk.cfg", "-dFIRST\n" + atbound + "p\n-dAFTER\n");
  EXPECT_FALSE(read("x.pas"));
  EXPECT_TRUE(was_shown("In options file zrk.cfg at line 2 the line is longer than 65536 characters"));
  EXPECT_FALSE(defined_macro("AFTER"));
  EXPECT_EQ(current_option, nullptr);
  // A response file the same.
  write("resp.txt", std::string(max_text_line + 1, ' ') + "\n");
  EXPECT_FALSE(read("-n @resp.txt x.pas"));
  EXPECT_TRUE(was_shown("In options file resp.txt at line 1 the line is longer than 65536 characters"));
}

}  // namespace
}  // namespace zrk
