/*
 * Pins down the compiler's global state and the helpers around it: default settings, name tables,
 * alignment rules, option setters, time and GUID texts, search paths, link-name maps and
 * replacement variables. The state lives in globals that outlast a test, so tests load the
 * defaults or dirty the values first and then check what initglobals resets. initglobals also
 * works out the compiler's directory from the environment, the program name and PATH, and the
 * replacement variables build on that result. The setters share one contract: they return false on
 * bad input and leave the target value unchanged.
 */
#include "support/testsupport.h"
#include "core/globals.h"
#include "core/widestr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "support/startedcompiler.h"

using namespace zrk;
using zrk::testsupport::ScopedEnv;

namespace {


// started_ is constructed before SetUp runs, so the defaults are copied into current_settings
// after startup. Tests that read target_info or source_info, or call initglobals, use this
// fixture.
class Globals : public ::testing::Test {
 protected:
  void SetUp() override { current_settings = default_settings; }
  testsupport::StartedCompiler started_{"systems"};
};

}  // namespace

TEST(Version, Texts) {
  EXPECT_EQ(version_string(), "3.3.1");
  EXPECT_EQ(full_version_string(), "3.3.1-r47710");
  EXPECT_STREQ(date_str, "2020/12/10");
}

// Comparing raw bits pins the ordinals as well as the names: an enumerator inserted in the middle
// of a switch type moves the later bits and fails here. For example 0x06893802 means ordinals 1,
// 11, 12, 13, 16, 19, 23, 25 and 26.
TEST(DefaultSettings, Values) {
  const tsettings& d = default_settings;
  EXPECT_EQ(d.alignment, talignmentinfo{});
  EXPECT_EQ(d.global_switches.bits(), (uint64_t{1} << 1) | (uint64_t{1} << 24));
  EXPECT_TRUE(d.global_switches.contains(gs_check_unit_name));
  EXPECT_TRUE(d.global_switches.contains(gs_link_static));
  EXPECT_TRUE(d.targetswitches.empty());
  EXPECT_EQ(d.module_switches.bits(), (uint64_t{1} << 2) | (uint64_t{1} << 11));
  EXPECT_EQ(d.localswitches.bits(),
            (uint64_t{1} << 4) | (uint64_t{1} << 12) | (uint64_t{1} << 18) | (uint64_t{1} << 30));
  EXPECT_EQ(d.modeswitches.bits(), 0x06893802u);
  EXPECT_TRUE(d.optimizerswitches.empty());
  EXPECT_TRUE(d.wpo_generate_switches.empty());
  EXPECT_TRUE(d.wpo_perform_switches.empty());
  EXPECT_EQ(d.debugswitches, tdebugswitches{ds_dwarf_sets});
  EXPECT_EQ(d.setalloc, 0);
  EXPECT_EQ(d.packenum, 4);
  EXPECT_EQ(d.packrecords, 0);
  EXPECT_EQ(d.maxfpuregisters, 0);
  EXPECT_EQ(d.cputype, cpu_armv8);
  EXPECT_EQ(d.optimizecputype, cpu_armv8);
  EXPECT_EQ(d.asm_cputype, cpu_none);
  EXPECT_EQ(d.fputype, fpu_vfp);
  EXPECT_EQ(d.asmmode, asmmode_standard);
  EXPECT_EQ(d.interface_style, it_interfacecom);
  EXPECT_EQ(d.default_proccall, pocall_stdcall);
  EXPECT_EQ(d.sourcecodepage, 28591);
  EXPECT_EQ(d.min_float_const_precision, s32real);
  EXPECT_FALSE(d.disabledircache);
  EXPECT_EQ(d.threadvar_model, tvm_none);
  EXPECT_EQ(d.pmessage, nullptr);
  // The switch sets have the stored sizes of the settings record.
  EXPECT_EQ(tglobalswitches::nbytes, 6u);
  // A size here limits how many switches fit: two bytes hold ordinals 0 to 15, so a seventeenth
  // target switch would need a wider set.
  EXPECT_EQ(ttargetswitches::nbytes, 2u);
  EXPECT_EQ(tmoduleswitches::nbytes, 4u);
  EXPECT_EQ(tlocalswitches::nbytes, 5u);
  EXPECT_EQ(tmodeswitches::nbytes, 6u);
  EXPECT_EQ(toptimizerswitches::nbytes, 4u);
  EXPECT_EQ(twpoptimizerswitches::nbytes, 1u);
  EXPECT_EQ(tdebugswitches::nbytes, 1u);
}

// The tables are indexed by enumerator, so table and enum must keep the same order. Samples from
// the start, middle and end of a table reveal an entry that has slipped.
TEST(NameTables, EntriesByOrdinal) {
  EXPECT_EQ(optimizerswitchstr[0], "");
  EXPECT_EQ(optimizerswitchstr[cs_opt_level1], "LEVEL1");
  EXPECT_EQ(optimizerswitchstr[cs_opt_tailrecursion], "TAILREC");
  EXPECT_EQ(optimizerswitchstr[cs_opt_remove_empty_proc], "REMOVEEMPTYPROCS");
  EXPECT_EQ(optimizerswitchstr[cs_opt_unused_para], "UNUSEDPARA");
  EXPECT_EQ(wpoptimizerswitchstr[cs_wpo_symbol_liveness], "SYMBOLLIVENESS");
  EXPECT_EQ(debugswitchstr[ds_dwarf_omf_linnum], "DWARFOMFLINNUM");
  EXPECT_EQ(targetswitchstr[ts_auto_getter_prefix].name, "AUTOGETTERPREFIX");
  EXPECT_TRUE(targetswitchstr[ts_auto_getter_prefix].hasvalue);
  EXPECT_FALSE(targetswitchstr[ts_auto_getter_prefix].isglobal);
  EXPECT_EQ(targetswitchstr[ts_cld].define, "ZRK_ENABLED_CLD");
  EXPECT_EQ(targetswitchstr[ts_x86_far_procs_push_odd_bp].define, "ZRK_FAR_PROCS_PUSH_ODD_BP");
  EXPECT_FALSE(targetswitchstr[ts_x86_far_procs_push_odd_bp].isglobal);
  EXPECT_EQ(featurestr[f_heap], "HEAP");
  EXPECT_EQ(featurestr[f_unicodestring], "UNICODESTRINGS");
  EXPECT_EQ(proccalloptionstr[pocall_oldzrkcall], "OldZRKCall");
  EXPECT_EQ(proccalloptionstr[pocall_internproc], "InternProc");
  EXPECT_EQ(proccalloptionstr[pocall_vectorcall], "VectorCall");
  // The upper-case table is derived again from the display names, so the two cannot drift apart.
  // Ordinal 0, InternProc and SysCall are blank in it although InternProc has a display name;
  // setaktproccall refuses these names as well.
  for (size_t i = 0; i < proccalloptionstr.size(); ++i) {
    if (i == 0 || i == pocall_internproc || i == pocall_syscall) {
      EXPECT_EQ(proccalloptionstrupper[i], "") << i;
      continue;
    }
    std::string upper(proccalloptionstr[i]);
    // toupper takes an int that must be in the range of unsigned char or EOF, so a plain char that
    // might be negative is cast first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(proccalloptionstrupper[i], upper) << i;
  }
  EXPECT_EQ(cputypestr[cpu_armv8], "ARMV8");
  EXPECT_EQ(fputypestr[fpu_vfp], "VFP");
  // The first eight mode switches have no name of their own; names begin later in the table.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(modeswitchstr[i], "") << i;
  EXPECT_EQ(modeswitchstr[m_class], "CLASS");
  EXPECT_EQ(modeswitchstr[m_repeatforward], "REPEATFORWARD");
  EXPECT_EQ(modeswitchstr[m_duplicatelocals], "DUPLICATELOCALS");
  EXPECT_EQ(modeswitchstr[m_advancedrecords], "ADVANCEDRECORDS");
  EXPECT_EQ(modeswitchstr[m_isoprogramparas], "ISOPROGRAMPARAS");
  EXPECT_EQ(modeswitchstr[m_prefixedattributes], "PREFIXEDATTRIBUTES");
}

// Sizes round up to the next power of two and stop at 32: 3 gives 4, 9 gives 16, and both 17 and 1
// << 20 give 32. Zero and negative sizes give 1, so the result can be used as an alignment without
// a further check.
TEST(Alignment, SizeToAlign) {
  const std::pair<int64_t, int32_t> cases[] = {{-5, 1}, {0, 1}, {1, 1},  {2, 2},   {3, 4},   {4, 4},
                                               {5, 8},  {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1 << 20, 32}};
  for (auto [size, align] : cases) EXPECT_EQ(size_2_align(size), align) << size;
}

// False does not mean that nothing happened: proc_align 3 is refused and stays 8, yet loop_align
// goes from 4 to 16 and var_max from 16 to 8. A caller that wants all or nothing must merge into a
// copy.
TEST(Alignment, UpdateRejectsBadCodeAlignmentButMergesTheRest) {
  talignmentinfo into{.proc_align = 8, .loop_align = 4, .var_max = 16};
  const talignmentinfo from{.proc_align = 3,
                            .loop_align = 16,
                            .jump_skip_max = 7,
                            .const_min = 2,
                            .var_max = 8,
                            .local_max = 4,
                            .c_record_max = 8};
  EXPECT_FALSE(updatealignment(into, from));
  EXPECT_EQ(into.proc_align, 8);
  EXPECT_EQ(into.loop_align, 16);
  EXPECT_EQ(into.jump_skip_max, 7);
  EXPECT_EQ(into.const_min, 2);
  EXPECT_EQ(into.var_max, 8);
  EXPECT_EQ(into.local_max, 4);
  EXPECT_EQ(into.c_record_max, 8);
}

// A refused value keeps the old alignment of 4. Each round of the loops starts with a new record,
// so one value cannot hide the effect of another.
TEST(Alignment, CodeAlignmentsArePowersOfTwoUpTo256) {
  for (int32_t v : {1, 2, 4, 8, 16, 32, 64, 128, 256}) {
    talignmentinfo a;
    EXPECT_TRUE(updatealignment(a, talignmentinfo{.join_align = v})) << v;
    EXPECT_EQ(a.join_align, v);
  }
  for (int32_t v : {-4, 6, 512}) {
    talignmentinfo a{.join_align = 4};
    EXPECT_FALSE(updatealignment(a, talignmentinfo{.join_align = v})) << v;
    EXPECT_EQ(a.join_align, 4);
  }
  // Zero stands for "not given", so merging an empty record succeeds and changes nothing.
  talignmentinfo a{.jump_align = 4};
  EXPECT_TRUE(updatealignment(a, talignmentinfo{}));
  EXPECT_EQ(a.jump_align, 4);
}

// Merging narrows the allowed range: a maximum of 16 drops to 8 and then ignores 32, while a
// minimum of 4 ignores 2.
TEST(Alignment, MaximaOnlyShrinkAndMinimaOnlyGrow) {
  talignmentinfo a{.var_min = 4, .var_max = 16};
  EXPECT_TRUE(updatealignment(a, talignmentinfo{.var_min = 2, .var_max = 8}));
  EXPECT_EQ(a.var_max, 8);
  EXPECT_EQ(a.var_min, 4);
  EXPECT_TRUE(updatealignment(a, talignmentinfo{.var_max = 32}));
  EXPECT_EQ(a.var_max, 8);
  // An unset maximum takes the value, whatever it is.
  talignmentinfo b;
  EXPECT_TRUE(updatealignment(b, talignmentinfo{.record_max = 32}));
  EXPECT_EQ(b.record_max, 32);
  // Skip limits take any positive value, larger or smaller.
  talignmentinfo c{.join_skip_max = 8};
  EXPECT_TRUE(updatealignment(c, talignmentinfo{.join_skip_max = 3}));
  EXPECT_EQ(c.join_skip_max, 3);
}

// The wish is raised to the minimum, then cut to the maximum: with limits 4 and 8, 1 becomes 4 and
// 16 becomes 8. The size variants first turn the size into an alignment, so 100 becomes 32 and is
// then cut to 8.
TEST(Alignment, VarAndConstAlignUseTheCurrentLimits) {
  current_settings = default_settings;
  current_settings.alignment.var_min = 4;
  current_settings.alignment.var_max = 8;
  current_settings.alignment.const_max = 2;
  EXPECT_EQ(var_align(1), 4);
  EXPECT_EQ(var_align(16), 8);
  EXPECT_EQ(var_align(8), 8);
  EXPECT_EQ(var_align_size(3), 4);
  EXPECT_EQ(var_align_size(100), 8);
  EXPECT_EQ(const_align(16), 2);
  EXPECT_EQ(const_align(1), 1);
  // A maximum of zero means no limit, so 32 passes through uncut.
  current_settings.alignment = {};
  EXPECT_EQ(var_align(32), 32);
}

// Case is ignored and "default" picks stdcall. There is no trimming, so "cdecl " with its trailing
// space is refused, and so is "none", although pocall_none exists.
TEST(Settings, SetAktProcCall) {
  tproccalloption c = pocall_none;
  EXPECT_TRUE(setaktproccall("cdecl", c));
  EXPECT_EQ(c, pocall_cdecl);
  EXPECT_TRUE(setaktproccall("default", c));
  EXPECT_EQ(c, pocall_stdcall);
  EXPECT_TRUE(setaktproccall("Ms_Abi_CDecl", c));
  EXPECT_EQ(c, pocall_ms_abi_cdecl);
  c = pocall_pascal;
  for (const char* bad : {"InternProc", "SysCall", "", "none", "cdecl "}) {
    EXPECT_FALSE(setaktproccall(bad, c)) << bad;
    EXPECT_EQ(c, pocall_pascal) << bad;
  }
}

// A name the table knows can still be refused when the target does not support that ABI, and the
// caller's value then stays as it was.
TEST(Settings, SetAbiType) {
  tabi abi = abi_default;
  EXPECT_TRUE(setabitype("aarch64ios", abi));
  EXPECT_EQ(abi, abi_aarch64_darwin);
  EXPECT_TRUE(setabitype("Default", abi));
  EXPECT_EQ(abi, abi_default);
  abi = abi_aarch64_darwin;
  EXPECT_FALSE(setabitype("SYSV", abi));  // known but unsupported
  EXPECT_FALSE(setabitype("", abi));
  EXPECT_EQ(abi, abi_aarch64_darwin);
}

// The CPU setters ignore case, but setfputype does not, so its callers must pass upper case. An
// empty name is refused by all three and does not select the "none" entry.
TEST(Settings, CpuAndFpuTypes) {
  tsettings s = default_settings;
  s.cputype = cpu_none;
  EXPECT_TRUE(setcputype("armv8", s));
  EXPECT_EQ(s.cputype, cpu_armv8);
  EXPECT_FALSE(setcputype("ARMV7", s));
  EXPECT_FALSE(setcputype("", s));
  EXPECT_EQ(s.cputype, cpu_armv8);

  tcputype cpu = cpu_none;
  EXPECT_TRUE(setoptimizecputype("ArmV8", cpu));
  EXPECT_EQ(cpu, cpu_armv8);
  cpu = cpu_none;
  EXPECT_FALSE(setoptimizecputype("", cpu));
  EXPECT_EQ(cpu, cpu_none);

  tfputype fpu = fpu_none;
  EXPECT_FALSE(setfputype("vfp", fpu));  // exact case
  EXPECT_EQ(fpu, fpu_none);
  EXPECT_TRUE(setfputype("VFP", fpu));
  EXPECT_EQ(fpu, fpu_vfp);
  EXPECT_FALSE(setfputype("", fpu));
  EXPECT_EQ(fpu, fpu_vfp);
}

// Names must already be in upper case. A NO prefix removes the feature, but "NO" alone and
// "NOSUCH" name nothing and fail without touching the set.
TEST(Settings, HandleFeature) {
  features = tfeatures{f_heap, f_rtti};
  EXPECT_TRUE(handlefeature("NOHEAP"));
  EXPECT_EQ(features, tfeatures{f_rtti});
  EXPECT_FALSE(handlefeature("heap"));
  EXPECT_FALSE(handlefeature("NOheap"));
  EXPECT_FALSE(handlefeature("NO"));
  EXPECT_FALSE(handlefeature("NOSUCH"));
  EXPECT_EQ(features, tfeatures{f_rtti});
  EXPECT_TRUE(handlefeature("UNICODESTRINGS"));
  EXPECT_TRUE(features.contains(f_unicodestring));
}

// t is put back to s64real before "32" so that the change is visible. The text must be a whole
// number with a supported size: "32x" fails as a number, "80" and "16" as sizes.
TEST(Settings, MinimalFloatConstantPrecision) {
  tfloattype t = s64real;
  EXPECT_TRUE(setminzrkonstprec("default", t));
  EXPECT_EQ(t, s32real);
  t = s64real;
  EXPECT_TRUE(setminzrkonstprec("32", t));
  EXPECT_EQ(t, s32real);
  EXPECT_TRUE(setminzrkonstprec("64", t));
  EXPECT_EQ(t, s64real);
  for (const char* bad : {"80", "", "abc", "32x", "16", "-32"}) {
    EXPECT_FALSE(setminzrkonstprec(bad, t)) << bad;
    EXPECT_EQ(t, s64real) << bad;
  }
}

TEST(Settings, FloatingPointRangeCheckFollowsLocalSwitch16) {
  current_settings = default_settings;
  EXPECT_FALSE(floating_point_range_check_error());
  current_settings.localswitches.include(ls_ieee_errors);
  EXPECT_TRUE(floating_point_range_check_error());
}

// The test is for finite values, so the largest double and the smallest denormal count as numbers,
// while both infinities and the NaNs do not.
TEST(Settings, IsNumberFloat) {
  EXPECT_TRUE(is_number_float(0.0));
  EXPECT_TRUE(is_number_float(-1.5));
  EXPECT_TRUE(is_number_float(std::numeric_limits<double>::max()));
  EXPECT_TRUE(is_number_float(std::numeric_limits<double>::denorm_min()));
  EXPECT_FALSE(is_number_float(mathinf));
  EXPECT_FALSE(is_number_float(mathneginf));
  EXPECT_FALSE(is_number_float(mathqnan));
  EXPECT_FALSE(is_number_float(std::nan("")));
}

// The answer depends on system and ABI together: system 43 gives true with the default ABI, and
// false again once the ABI is ELFv2.
TEST_F(Globals, DottedFunctionsOnlyForThreeForeignSystems) {
  EXPECT_FALSE(use_dotted_functions());
  target_info.system = static_cast<tsystem>(43);
  target_info.abi = abi_default;
  EXPECT_TRUE(use_dotted_functions());
  target_info.abi = abi_powerpc_elfv2;
  EXPECT_FALSE(use_dotted_functions());
}

// The values are spoiled first, so a reset that was forgotten shows up. 0xFFFFFF means that 24
// features are on at the start, and outputprefix must end up without a value, which is not the
// same as holding an empty text.
TEST_F(Globals, InitglobalsResetsTheRun) {
  init_settings.packenum = 1;
  do_make = false;
  dllmajor = 7;
  apptype = app_gui;
  features.clear();
  outputprefix = "x";
  description = "old";
  initglobals();
  EXPECT_EQ(init_settings.packenum, 4);
  EXPECT_EQ(init_settings.modeswitches, default_settings.modeswitches);
  EXPECT_EQ(init_settings.optimizecputype, cpu_armv8);
  EXPECT_TRUE(do_make);
  EXPECT_FALSE(do_build);
  EXPECT_EQ(dllmajor, 1);
  EXPECT_EQ(apptype, app_cui);
  EXPECT_EQ(features.bits(), 0xFFFFFFu);
  EXPECT_FALSE(outputprefix.has_value());
  EXPECT_EQ(description, "Compiled by ZRK 3.3.1 - aarch64");
  EXPECT_EQ(stacksize, 0);
  EXPECT_EQ(mainaliasname, "main");
  EXPECT_EQ(localvartrashing, -1);
}

// A second compilation in the same process must not see positions, file names or pending state of
// the first one. Each spoiled value differs from its start value, so a global left out of
// initglobals fails its check.
TEST_F(Globals, InitglobalsLeavesNothingOfTheLastRun) {
  inputfilename = "last.pas";
  parser_current_file = "last.pas";
  current_filepos.line = 9;
  current_tokenpos.line = 8;
  block_type = bt_var;
  compile_level = 2;
  heapsize = 100;
  pendingstate.nextpackenum = 2;
  localvartrashing = 3;
  mainaliasname = "other";
  // The process keeps what the driver set before the run and the report
  // of an unexpected exception.
  exception_raised = true;
  starttime = 12.5;
  initglobals();
  EXPECT_TRUE(inputfilename.empty());
  EXPECT_TRUE(parser_current_file.empty());
  EXPECT_EQ(current_filepos.line, 0);
  EXPECT_EQ(current_tokenpos.line, 0);
  EXPECT_EQ(block_type, bt_none);
  EXPECT_EQ(compile_level, 0);
  EXPECT_EQ(heapsize, 0);
  EXPECT_EQ(pendingstate.nextpackenum, 0);
  EXPECT_EQ(localvartrashing, -1);
  EXPECT_EQ(mainaliasname, "main");
  EXPECT_TRUE(exception_raised);
  EXPECT_EQ(starttime, 12.5);
  // initglobals leaves this flag alone, so the test has to put it back itself or later tests would
  // see it set.
  exception_raised = false;
  doneglobals();
}

// The variable wins over the program's own location, and a closing slash is added so that file
// names can be appended directly.
TEST_F(Globals, ExepathComesFromTheEnvironmentFirst) {
  ScopedEnv env("QMC_EXEC_PATH", "/opt/zrk/bin");
  initglobals();
  EXPECT_EQ(exepath, "/opt/zrk/bin/");
}

// Passing nullptr removes the variable, so the program name decides. Its last part is cut off, and
// the backslash becomes a slash.
TEST_F(Globals, ExepathIsTheDirectoryOfTheProgram) {
  ScopedEnv env("QMC_EXEC_PATH", nullptr);
  char a0[] = "/usr/local/zrk\\bin/zrk";
  char* argv[] = {a0};
  set_program_arguments(1, argv);
  initglobals();
  EXPECT_EQ(exepath, "/usr/local/zrk/bin/");
}

// The name has no directory part, so the PATH entries are searched in order. The miss directory
// comes first on purpose: a search that tested for existence alone would stop there, as the file
// in it has no execute permission.
TEST_F(Globals, ExepathOfABareProgramNameIsFoundOnThePath) {
  namespace fs = std::filesystem;
  const fs::path base = testsupport::make_temp_dir("exepath");
  const fs::path hit = base / "hit", miss = base / "miss";
  fs::create_directories(hit);
  fs::create_directories(miss);
  const fs::path prog = hit / "zrk-under-test";
  std::ofstream(prog) << "#!/bin/sh\n";
  fs::permissions(prog, fs::perms::owner_all);
  // A file of the same name that is not executable is passed over.
  std::ofstream(miss / "zrk-under-test") << "";

  ScopedEnv env("QMC_EXEC_PATH", nullptr);
  const std::string path = miss.string() + ":" + hit.string();
  ScopedEnv p("PATH", path.c_str());
  char a0[] = "zrk-under-test";
  char* argv[] = {a0};
  set_program_arguments(1, argv);
  initglobals();
  EXPECT_EQ(exepath, hit.string() + "/");
}

// True when `text` has the shape of `pattern`, where '9' stands for any digit.
static bool matches_digits(const std::string& text, const std::string& pattern) {
  // The lengths are compared first, so one index is valid for both strings in the loop.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// 1 * 3600 + 2 * 60 + 3 + 0.5 gives 3723.5 seconds since midnight, so the present time lies below
// 86400. For the clock texts the shape alone is checked, as their digits change from run to run.
TEST(TimeTexts, RealTimeAndFormats) {
  const tsystemtime st{.hour = 1, .minute = 2, .second = 3, .millisecond = 500};
  EXPECT_DOUBLE_EQ(getrealtime(st), 3723.5);
  EXPECT_TRUE(matches_digits(gettimestr(), "99:99:99")) << gettimestr();
  EXPECT_TRUE(matches_digits(getdatestr(), "9999/99/99")) << getdatestr();
  const double now = getrealtime();
  EXPECT_GE(now, 0.0);
  EXPECT_LT(now, 86400.0);
}

TEST(TimeTexts, FileTimeString) {
  EXPECT_EQ(filetimestring(-1), "Not Found");
  // The text is in local time, so the zone is fixed to UTC, and tzset makes the C library take up
  // the changed variable before the conversion.
  ScopedEnv tz("TZ", "UTC");
  tzset();
  EXPECT_EQ(filetimestring(0), "1970/01/01 00:00:00");
  EXPECT_EQ(filetimestring(1700000000), "2023/11/14 22:13:20");
}

// Moving the start back five seconds avoids a real wait. There is no upper bound, since a slow
// machine may add any amount.
TEST(TimeTexts, ElapsedSecondsCountFromTheMonotonicStart) {
  start_monotonic = std::chrono::steady_clock::now() - std::chrono::seconds(5);
  EXPECT_GE(elapsed_seconds(), 5.0);
}

TEST(Environment, GetEnvPChar) {
  ScopedEnv set("ZRK_TEST_VARIABLE", "value");
  ASSERT_NE(getenvpchar("ZRK_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(getenvpchar("ZRK_TEST_VARIABLE"), "value");
  ScopedEnv unset("ZRK_TEST_VARIABLE", nullptr);
  EXPECT_EQ(getenvpchar("ZRK_TEST_VARIABLE"), nullptr);
}

// Hex digits are read in either case and written in upper case. The last two groups both go into
// D4: C000 fills its first two bytes and 0000000000AF the other six.
TEST(Guid, TextRoundTrip) {
  tguid g;
  ASSERT_TRUE(string2guid("{00020400-0000-0000-c000-0000000000Af}", g));
  EXPECT_EQ(g.D1, 0x00020400u);
  EXPECT_EQ(g.D2, 0);
  EXPECT_EQ(g.D3, 0);
  EXPECT_EQ(g.D4, (std::array<uint8_t, 8>{0xC0, 0, 0, 0, 0, 0, 0, 0xAF}));
  EXPECT_EQ(guid2string(g), "{00020400-0000-0000-C000-0000000000AF}");
  const std::string text = "{DEADBEEF-1234-5678-9ABC-DEF012345678}";
  ASSERT_TRUE(string2guid(text, g));
  EXPECT_EQ(g.D2, 0x1234);
  EXPECT_EQ(g.D3, 0x5678);
  EXPECT_EQ(guid2string(g), text);
}

// A GUID text has exactly 38 characters with braces and hyphens at fixed places, and a failed
// parse keeps the old value. The empty text is the exception: it succeeds and gives the zero GUID.
TEST(Guid, MalformedTextsFailAndEmptyGivesZero) {
  tguid g;
  ASSERT_TRUE(string2guid("{DEADBEEF-1234-5678-9ABC-DEF012345678}", g));
  const tguid kept = g;
  for (const char* bad : {"{DEADBEEF-1234-5678-9ABC-DEF01234567}",    // 37 characters
                          "{DEADBEEF-1234-5678-9ABC-DEF0123456789}",  // 39
                          "(DEADBEEF-1234-5678-9ABC-DEF012345678)",   // braces
                          "{DEADBEEF-1234-5678+9ABC-DEF012345678}",   // hyphen
                          "{DEADBEEG-1234-5678-9ABC-DEF012345678}",   // digit
                          "{DEADBEEF-1234-5678-9ABC-DEF01234567G}"}) {
    EXPECT_FALSE(string2guid(bad, g)) << bad;
    EXPECT_EQ(g, kept) << bad;
  }
  EXPECT_TRUE(string2guid("", g));
  EXPECT_EQ(g, tguid{});
  EXPECT_EQ(guid2string(g), "{00000000-0000-0000-0000-000000000000}");
}

// ---------------------------------------------------------------------------
// Search paths and link-name maps of the run

TEST_F(Globals, InitglobalsCreatesEmptyListsAndDoneglobalsFreesThem) {
  // The lists belong to smart pointers that doneglobals resets to null, so code must not use them
  // before initglobals or after doneglobals. The second initglobals has to drop the entries added
  // in between, or one run's paths would leak into the next.
  initglobals();
  for (TSearchPathList* l : {librarysearchpath.get(), unitsearchpath.get(), objectsearchpath.get(),
                             includesearchpath.get(), frameworksearchpath.get(), packagesearchpath.get()}) {
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->empty());
  }
  ASSERT_NE(namespacelist, nullptr);
  ASSERT_NE(linklibraryaliases, nullptr);
  ASSERT_NE(linklibraryorder, nullptr);
  unitsearchpath->concat("/old/");
  namespacelist->concat("System");
  linklibraryorder->add("c", "", 1);
  initglobals();  // a new run starts empty
  EXPECT_TRUE(unitsearchpath->empty());
  EXPECT_TRUE(namespacelist->empty());
  EXPECT_EQ(linklibraryorder->count(), 0);
  doneglobals();
  EXPECT_EQ(librarysearchpath, nullptr);
  EXPECT_EQ(packagesearchpath, nullptr);
  EXPECT_EQ(namespacelist, nullptr);
  EXPECT_EQ(linklibraryaliases, nullptr);
  EXPECT_EQ(linklibraryorder, nullptr);
}

namespace {

// Lists the keys in index order, so a comparison checks the order of the map as well as its
// content.
std::vector<std::string> keys(const TLinkStrMap& m) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < m.count(); ++i) r.push_back(m.getlinkrec(i).key);
  return r;
}

std::vector<int32_t> weights(const TLinkStrMap& m) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < m.count(); ++i) r.push_back(m.getlinkrec(i).weight);
  return r;
}

}  // namespace

// The first entry for a key wins: adding "gtk" again changes neither value nor weight. lookup
// reports a missing key with -1, which getlinkrec rejects by throwing, so the result needs a check
// before use.
TEST(LinkStrMap, KeysAreUniqueAndCompareExactly) {
  TLinkStrMap m;
  m.add("gtk", "x", 1);
  m.add("gtk", "y", 2);
  m.add("GTK", "z", 3);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"gtk", "GTK"}));
  EXPECT_EQ(m.getlinkrec(0).value, "x");
  EXPECT_EQ(m.getlinkrec(0).weight, 1);
  EXPECT_EQ(m.lookup("GTK"), 1);
  EXPECT_EQ(m.lookup("Gtk"), -1);
  EXPECT_THROW(m.getlinkrec(2), EListError);
  EXPECT_THROW(m.getlinkrec(-1), EListError);
}

// adddep stores the right side as the value with weight 1000; addweight stores it as the weight
// and leaves the value empty. Refused texts add no entry, which is why the count is still 1 after
// four failures.
TEST(LinkStrMap, AddDepAndAddWeight) {
  TLinkStrMap m;
  EXPECT_TRUE(m.adddep("gtk=gtk-x11-2.0"));
  EXPECT_FALSE(m.adddep("noequals"));
  EXPECT_FALSE(m.addweight("c=abc"));
  EXPECT_FALSE(m.addweight("c"));
  EXPECT_FALSE(m.addweight("c="));
  EXPECT_EQ(m.count(), 1);
  EXPECT_TRUE(m.addweight("c=5"));
  EXPECT_TRUE(m.addweight("m=-3"));
  const TLinkRec dep = m.getlinkrec(0), c = m.getlinkrec(1);
  EXPECT_EQ(dep.key, "gtk");
  EXPECT_EQ(dep.value, "gtk-x11-2.0");
  EXPECT_EQ(dep.weight, 1000);
  EXPECT_EQ(c.key, "c");
  EXPECT_EQ(c.value, "");
  EXPECT_EQ(c.weight, 5);
  EXPECT_EQ(m.getlinkrec(2).weight, -3);
}

// Spaces around a name are dropped, empty items are skipped and the repeated pthread is ignored,
// so five items leave three entries.
TEST(LinkStrMap, AddSeries) {
  TLinkStrMap m;
  m.addseries("pthread, dl,,m ,pthread", 7);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"pthread", "dl", "m"}));
  EXPECT_EQ(weights(m), (std::vector<int32_t>{7, 7, 7}));
}

// The sort is not stable: the exchanges that bring d to the front carry a to the back, so a and c,
// both 1000, end up as c before a. Code that relies on the order of equal weights must expect
// this.
TEST(LinkStrMap, SortOnWeightExchangesLowerWeightsForward) {
  TLinkStrMap m;
  m.add("a", "", 1000);
  m.add("b", "", 5);
  m.add("c", "", 1000);
  m.add("d", "", 1);
  m.sortonweight();
  EXPECT_EQ(weights(m), (std::vector<int32_t>{1, 5, 1000, 1000}));
  EXPECT_EQ(keys(m), (std::vector<std::string>{"d", "b", "c", "a"}));
}

// An alias may stand for several names: gtk is replaced in its place by gtk-x11 and gdk. The gdk
// that follows in the list is then a duplicate and adds nothing. The input list is used up by the
// call.
TEST(LinkStrMap, ExpandReplacesAliasesAndEmptiesTheNames) {
  TLinkStrMap aliases;
  aliases.adddep("gtk=gtk-x11, gdk");
  TCmdStrList names;
  for (const char* n : {"c", "gtk", "gdk", "m"}) names.concat(n);
  TLinkStrMap into;
  aliases.expand(names, into);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(keys(into), (std::vector<std::string>{"c", "gtk-x11", "gdk", "m"}));
  EXPECT_EQ(weights(into), (std::vector<int32_t>{1000, 1000, 1000, 1000}));
}

// Weights are taken over for keys found in both maps, so m keeps 1000 and x is not added to libs.
// The entries do not move; ordering them is left to sortonweight.
TEST(LinkStrMap, UpdateWeights) {
  TLinkStrMap libs, order;
  libs.addseries("c,m,dl", 1000);
  order.add("dl", "", 10);
  order.add("c", "", 900);
  order.add("x", "", 1);
  libs.updateweights(order);
  EXPECT_EQ(weights(libs), (std::vector<int32_t>{900, 1000, 10}));
  EXPECT_EQ(order.count(), 3);
}

// ---------------------------------------------------------------------------
// Replacement variables

TEST_F(Globals, FixedReplacementVariables) {
  initglobals();
  // Must come after initglobals, which works out exepath anew and would overwrite this value.
  exepath = "/opt/zrk/bin/";
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{{"$ZRKVERSION", "3.3.1"},
                                          {"v$zrkversion.", "v3.3.1."},
                                          {"$ZRKFULLVERSION", "3.3.1-r47710"},
                                          {"$ZrkFullVersion", "3.3.1-r47710"},
                                          {"$ZRKDATE", "2020/12/10"},
                                          {"$ZRKCPU-$ZRKOS", "aarch64-linux"},
                                          {"/units/$ZRKTARGET/", "/units/aarch64-linux/"},
                                          {"$ZRKBINDIR../lib", "/opt/zrk/bin/../lib"},
                                          {"$ZRKSUBARCH", "armv8"},
                                          {"$ZRKABI", "default"},
                                          {"$ZRKMEMORYMODEL", "flat"},
                                          {"no variables", "no variables"}}) {
    // The replacement edits its argument in place, so it gets a copy and c.in stays intact for the
    // failure message.
    std::string s = c.in;
    defaultreplacements(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  // With this flag the target directory is named by the system alone, so "aarch64-linux" shrinks
  // to "linux".
  target_info.flags.include(tf_use_8_3);
  std::string s = "$ZRKTARGET";
  defaultreplacements(s);
  EXPECT_EQ(s, "linux");
}

// Unlike the fixed names, an environment variable needs a closing dollar sign and exact case, so
// "$HOME" and "$home$" stay as they are.
TEST_F(Globals, EnvironmentReplacementVariables) {
  ScopedEnv home("HOME", "/home/user");
  ScopedEnv self("ZRK_TEST_SELF", "<$ZRK_TEST_SELF$>");
  // A and B refer to each other. One step turns A into the text "$ZRK_TEST_B$" and stops there;
  // scanning inserted text again would loop forever.
  ScopedEnv a("ZRK_TEST_A", "$ZRK_TEST_B$");
  ScopedEnv b("ZRK_TEST_B", "$ZRK_TEST_A$");
  // The value is itself a dollar sign. "$ZRK_TEST_DOLLAR$HOME$" becomes "$" followed by "HOME$",
  // and since scanning goes on behind the inserted sign, the two do not join into a new variable.
  ScopedEnv dollar("ZRK_TEST_DOLLAR", "$");
  ScopedEnv none("ZRK_TEST_NONE", nullptr);
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"$HOME$/lib", "/home/user/lib"},
           {"$HOME$:$HOME$", "/home/user:/home/user"},
           {"$HOME$/$ZRK_TEST_NONE$/$HOME$", "/home/user/$ZRK_TEST_NONE$//home/user"},
           // An unknown variable stops the replacement there.
           {"$ZRK_TEST_NONE$/$HOME$", "$ZRK_TEST_NONE$/$HOME$"},
           {"$home$", "$home$"},  // looked up exactly as written
           {"$HOME", "$HOME"},
           {"cost: 5$", "cost: 5$"},
           // Inserted values are not scanned again, so these end.
           {"$ZRK_TEST_SELF$", "<$ZRK_TEST_SELF$>"},
           {"$ZRK_TEST_A$", "$ZRK_TEST_B$"},
           {"$ZRK_TEST_DOLLAR$HOME$", "$HOME$"},
           {"$ZRK_TEST_SELF$$HOME$", "<$ZRK_TEST_SELF$>/home/user"}}) {
    std::string s = c.in;
    defaultreplacements(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// ---------------------------------------------------------------------------
// Canonical forms of the compiler's directory

TEST_F(Globals, ExepathFollowsTheHostsNameRules) {
  // The directory keeps its case as long as source_info, which describes the host, says that file
  // names are case-sensitive. The path is worked out inside initglobals, so a changed flag or
  // variable takes effect with the next call. A relative directory gets its closing slash but is
  // not made absolute.
  ScopedEnv env("QMC_EXEC_PATH", nullptr);
  char a0[] = "/Opt/ZRK\\Bin/zrk";
  char* argv[] = {a0};
  set_program_arguments(1, argv);
  initglobals();
  EXPECT_EQ(exepath, "/Opt/ZRK/Bin/");
  source_info.flags.exclude(tf_files_case_sensitive);  // a host that lowers names
  initglobals();
  EXPECT_EQ(exepath, "/opt/zrk/bin/");
  ScopedEnv qmc("QMC_EXEC_PATH", "relative");
  initglobals();
  EXPECT_EQ(exepath, "relative/");
}

// Both functions read the globals at the time of the call, so a code page or path changed in
// mid-run counts at once. unicodepath is cleared again because it outlives the test.
TEST_F(Globals, CodePageLayerReadsTheSettingsInForce) {
  current_settings.sourcecodepage = 1252;
  EXPECT_EQ(currentsourcecodepage(), 1252);
  unicodepath = "/some/tables/";
  EXPECT_EQ(currentunicodepath(), "/some/tables/");
  unicodepath.clear();
}
