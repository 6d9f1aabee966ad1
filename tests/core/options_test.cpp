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
#include "scanner/tokens.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {
namespace {

// The value of a macro, or "<undefined>".
std::string macro_value(const std::string& name) {
  auto* m = static_cast<tmacro*>(search_macro(name));
  if (m == nullptr || !m->defined) return "<undefined>";
  return m->buftext.value_or("");
}

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/nonexistent-zrk-home", 1);
    for (const char* v : {"QMC_CONFIG_PATH", "QMC_ERROR_FILE", "ZRKDIR", "LINUXUNITS", "MACOSX_DEPLOYMENT_TARGET"})
      unsetenv(v);
    status.verbosity_mask = static_cast<int32_t>(level_all);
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
  // Switches the target as -T does.
  void target(tsystem s) {
    o_->targetoptions(false);
    set_target(s);
    o_->targetoptions(true);
  }

  testsupport::StartedCompiler started_{"symtable"};
  testsupport::MessageCapture captured;
  std::unique_ptr<TOption> o_;
  std::string saved_home_;
};

TEST_F(OptionsTest, UnsetboolReadsAndRemovesTheSuffix) {
  std::string s = "r-i+o";
  EXPECT_TRUE(o().unsetbool(s, 0, "-Cr-i+o", false));
  EXPECT_EQ(s, "ri+o");
  EXPECT_FALSE(o().unsetbool(s, 1, "-Cr-i+o", false));
  EXPECT_EQ(s, "rio");
  EXPECT_FALSE(o().unsetbool(s, 1, "-Cr-i+o", false));
  EXPECT_EQ(s, "rio");
  EXPECT_FALSE(o().unsetbool(s, 2, "-Cr-i+o", true));  // nothing after the position
  std::string l = "x";
  EXPECT_THROW(o().unsetbool(l, -1, "-lx", true), ECompilerAbortSilent);
  EXPECT_TRUE(was_shown("Illegal parameter: -lx"));
}

TEST_F(OptionsTest, NameAndSeparatorHelpers) {
  std::string s = "IFDEF_x-1 rest";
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
  opt("-Criot");
  const tlocalswitches& ls = init_settings.localswitches;
  EXPECT_TRUE(ls.contains(ls_check_range) && ls.contains(ls_check_io) && ls.contains(ls_check_overflow) &&
              ls.contains(ls_check_stack));
  opt("-Cr-i+");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_range));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_io));
  opt("-CR");
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_object));
  opt("-CR-");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_object));
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_range));
  opt("-C3NOE");
  EXPECT_TRUE(init_settings.localswitches.contains(ls_ieee_errors));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_nil_pointer));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_possible_overflow));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_fpu_exceptions));
  opt("-CDXgn");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_create_dynamic));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_create_smart));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_create_pic));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_nolink));
  opt("-Cb");
  EXPECT_EQ(target_info.byte_order, endian_big);
  opt("-Cb-");
  EXPECT_EQ(target_info.byte_order, endian_little);
  opt("-CVlocal-exec");
  EXPECT_EQ(init_settings.threadvar_model, tvm_local_exec);
  opt("-CVGLOBAL-DYNAMIC");
  EXPECT_EQ(init_settings.threadvar_model, tvm_global_dynamic);
  opt("-Ccpascal");
  EXPECT_EQ(init_settings.default_proccall, pocall_pascal);
  opt("-Caaarch64ios");
  EXPECT_EQ(target_info.abi, abi_aarch64_darwin);
  opt("-CF64");
  EXPECT_EQ(init_settings.min_float_const_precision, s64real);
  opt("-CTinitlocals");
  EXPECT_TRUE(init_settings.targetswitches.contains(ts_initialize_locals));
  opt("-Cparmv8");
  EXPECT_EQ(init_settings.cputype, cpu_armv8);
  for (const char* bad : {"-Cv", "-Ce", "-CVx", "-Cpx86", "-Cfx87", "-Ccnone", "-CTnosuch", "-CF80"})
    EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, StackAndHeapLimits) {
  opt("-Cs1024");
  EXPECT_EQ(stacksize, 1024);
  opt("-Cs67107839");
  EXPECT_EQ(stacksize, 67107839);
  for (const char* bad : {"-Cs1023", "-Cs67107840", "-Cs", "-Cs$1000", "-Ch1000", "-Chx", "-Ch2048,x"})
    EXPECT_TRUE(stops(bad)) << bad;
  opt("-Ch4096");
  EXPECT_EQ(heapsize, 4096);
  opt("-Ch2048,1024");
  EXPECT_EQ(heapsize, 2048);
  EXPECT_EQ(maxheapsize, 2048);
  EXPECT_TRUE(was_shown("The specified HeapMax value is smaller than the HeapMin value. Setting HeapMax ignored."));
  opt("-Ch2048,8192");
  EXPECT_EQ(maxheapsize, 8192);
}

TEST_F(OptionsTest, Packing) {
  opt("-CPPACKRECORD=16");
  EXPECT_EQ(init_settings.packrecords, 16);
  opt("-CPPACKRECORD=default");
  EXPECT_EQ(init_settings.packrecords, default_settings.packrecords);
  opt("-CPPACKSET=8");
  EXPECT_EQ(init_settings.setalloc, 8);
  opt("-CPPACKSET=DEFAULT");
  EXPECT_EQ(init_settings.setalloc, 0);
  opt("-CPpackenum=1");
  EXPECT_EQ(init_settings.packenum, 1);
  opt("-CPPACKENUM=NORMAL");
  EXPECT_EQ(init_settings.packenum, 4);
  for (const char* bad : {"-CPPACKENUM=3", "-CPPACKSET=16", "-CPPACKRECORD=64", "-CPPACKSET", "-CPFOO=1"})
    EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, OptimisationLevelsAdd) {
  opt("-O3");
  opt("-O1");
  EXPECT_TRUE(init_settings.optimizerswitches.contains(cs_opt_level3));
  EXPECT_TRUE(init_settings.optimizerswitches.contains(cs_opt_nodedfa));
  opt("-O-");
  EXPECT_TRUE(init_settings.optimizerswitches.empty());
  opt("-O2s");
  const toptimizerswitches o2s = {cs_opt_level1,        cs_opt_level2,  cs_opt_regvar,
                                  cs_opt_stackframe,    cs_opt_peephole, cs_opt_tailrecursion,
                                  cs_opt_nodecse,       cs_opt_remove_empty_proc, cs_opt_unused_para,
                                  cs_opt_size};
  EXPECT_EQ(init_settings.optimizerswitches, o2s);
  opt("-O4");
  EXPECT_TRUE(init_settings.optimizerswitches.contains(cs_opt_fastmath));
  EXPECT_TRUE(init_settings.optimizerswitches.contains(cs_opt_reorder_fields));
  opt("-Oonoregvar,loopunroll");
  EXPECT_FALSE(init_settings.optimizerswitches.contains(cs_opt_regvar));
  EXPECT_TRUE(init_settings.optimizerswitches.contains(cs_opt_loopunroll));
  const tcputype cpu = init_settings.optimizecputype;
  opt("-Op3");
  EXPECT_EQ(init_settings.optimizecputype, cpu);
  EXPECT_TRUE(was_shown("You are using the obsolete switch -Op<nr>, please use -Op<name>"));
  opt("-OWall");
  EXPECT_EQ(init_settings.wpo_generate_switches.bits(), 7u);
  opt("-Owsymbolliveness");
  EXPECT_TRUE(init_settings.wpo_perform_switches.contains(cs_wpo_symbol_liveness));
  opt("-Oaproc=16,loop=8");
  EXPECT_EQ(o().cmdline_alignment.proc_align, 16);
  EXPECT_EQ(o().cmdline_alignment.loop_align, 8);
  opt("-O-");
  EXPECT_EQ(o().cmdline_alignment, talignmentinfo{});
  for (const char* bad : {"-Ox", "-Oonosuch", "-Opfoo", "-Oaproc=3", "-OWnosuch"}) EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, SyntaxLetters) {
  opt("-SacghijkmrsvyC");
  const tlocalswitches& ls = init_settings.localswitches;
  const tmoduleswitches& ms = init_settings.module_switches;
  const tglobalswitches& gs = init_settings.global_switches;
  EXPECT_TRUE(ls.contains(ls_do_assertion) && ls.contains(ls_refcounted_strings) && ls.contains(ls_do_inline) &&
              ls.contains(ls_typed_const_writable) && ls.contains(ls_typed_addresses) &&
              ls.contains(ls_check_case_coverage));
  EXPECT_TRUE(ms.contains(ms_support_c_operators) && ms.contains(ms_support_goto) && ms.contains(ms_support_macro));
  EXPECT_TRUE(gs.contains(gs_load_compat_unit) && gs.contains(gs_transparent_file_names) &&
              gs.contains(gs_constructor_name_init) && gs.contains(gs_support_vectors));
  opt("-Sa-");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_do_assertion));
  opt("-S-");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_do_inline));
  EXPECT_FALSE(init_settings.module_switches.contains(ms_support_macro));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_support_vectors));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_case_coverage));
  opt("-Sd");
  EXPECT_TRUE(init_settings.modeswitches.contains(m_delphi));
  opt("-So");
  EXPECT_TRUE(init_settings.modeswitches.contains(m_tp));
  opt("-S2");
  EXPECT_TRUE(init_settings.modeswitches.contains(m_objzrk));
  opt("-Sx");
  EXPECT_TRUE(init_settings.modeswitches.contains(m_exceptions));
  opt("-Sx-");
  EXPECT_FALSE(init_settings.modeswitches.contains(m_exceptions));
  opt("-SIcorba");
  EXPECT_EQ(init_settings.interface_style, it_interfacecorba);
  opt("-SICOM");
  EXPECT_EQ(init_settings.interface_style, it_interfacecom);
  for (const char* bad : {"-S", "-SIx", "-Sz"}) EXPECT_TRUE(stops(bad)) << bad;
  opt("-Se3w");
  EXPECT_EQ(status.max_errors, 3);
  EXPECT_TRUE(status.warnings_as_errors);
}

TEST_F(OptionsTest, FeatureSwitches) {
  opt("-Us");
  opt("-SfNOHEAP");
  EXPECT_FALSE(features.contains(f_heap));
  opt("-Sfheap");
  EXPECT_TRUE(features.contains(f_heap));
  opt("-Sf-");
  EXPECT_TRUE(features.empty());
  EXPECT_TRUE(stops("-Sf-x"));
  opt("-U-");
  const int32_t errors = errorcount();
  opt("-Sf-");  // still applied, with an error
  EXPECT_EQ(errorcount(), errors + 1);
  EXPECT_TRUE(was_shown("Feature switches are only supported while compiling the system unit."));
}

TEST_F(OptionsTest, DebugLetters) {
  opt("-g");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_debuginfo));
  EXPECT_EQ(o().chosen_dbg, dbg_dwarf2);
  opt("-gw4");
  EXPECT_EQ(o().chosen_dbg, dbg_dwarf4);
  opt("-gw3");
  EXPECT_EQ(o().chosen_dbg, dbg_dwarf3);
  opt("-gw");
  EXPECT_EQ(o().chosen_dbg, dbg_dwarf2);
  EXPECT_TRUE(stops("-gw5"));
  EXPECT_EQ(o().chosen_dbg, dbg_dwarf2);
  opt("-gs");
  EXPECT_EQ(o().chosen_dbg, dbg_stabs);
  opt("-gm");
  EXPECT_EQ(o().chosen_dbg, dbg_codeview);
  opt("-gtt");
  EXPECT_EQ(localvartrashing, 1);
  opt("-gt-");
  EXPECT_EQ(localvartrashing, -1);
  opt("-glpc");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_use_lineinfo));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_stabs_preserve_case));
  EXPECT_TRUE(init_settings.localswitches.contains(ls_check_pointer));
  opt("-godwarfcpp");
  EXPECT_TRUE(init_settings.debugswitches.contains(ds_dwarf_cpp));
  relocsection = true;
  opt("-gv");
  EXPECT_FALSE(relocsection);
  opt("-gh");  // reports 11062 and still switches the heap trace on
  EXPECT_TRUE(init_settings.global_switches.contains(gs_use_heaptrace));
  EXPECT_TRUE(was_shown("You can not use both options (-gh) (-gv) at same time."));
  opt("-g-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_debuginfo));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_use_heaptrace));
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_pointer));
  // Pointer checks are not enabled for release units.
  opt("-gc");
  opt("-Ur");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_pointer));
  opt("-gc");
  EXPECT_FALSE(init_settings.localswitches.contains(ls_check_pointer));
  EXPECT_TRUE(stops("-gx"));
  EXPECT_TRUE(stops("-gonosuch"));
  target(system_aarch64_darwin);
  EXPECT_TRUE(aborts("-gc"));
}

TEST_F(OptionsTest, AssemblerListingAndBrowser) {
  opt("-alnrt");
  const tglobalswitches& gs = init_settings.global_switches;
  EXPECT_TRUE(gs.contains(gs_asm_leave) && gs.contains(gs_asm_source) && gs.contains(gs_asm_nodes) &&
              gs.contains(gs_asm_regalloc) && gs.contains(gs_asm_tempalloc));
  opt("-al-");
  for (tglobalswitch s : {gs_asm_leave, gs_asm_pipe, gs_asm_source, gs_asm_regalloc, gs_asm_tempalloc, gs_asm_nodes})
    EXPECT_FALSE(init_settings.global_switches.contains(s));
  opt("-ap");
  EXPECT_FALSE(init_settings.global_switches.contains(gs_asm_leave));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_asm_pipe));
  opt("-ao--defsym x=1");
  EXPECT_EQ(asmextraopt, "--defsym x=1");
  EXPECT_TRUE(stops("-a5"));
  target(system_aarch64_win64);
  opt("-a5");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_asm_no_bigobj));
  opt("-bl");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_browser));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_local_browser));
  opt("-bl-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_local_browser));
  opt("-b-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_browser));
  EXPECT_TRUE(stops("-bx"));
}

TEST_F(OptionsTest, Profiling) {
  opt("-pg");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_profile));
  EXPECT_EQ(macro_value("ZRK_PROFILE"), "");
  opt("-pg-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_profile));
  EXPECT_EQ(macro_value("ZRK_PROFILE"), "<undefined>");
  opt("-pg");
  opt("-p-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_profile));
  for (const char* bad : {"-p", "-px", "-pgx"}) EXPECT_TRUE(stops(bad)) << bad;
}

TEST_F(OptionsTest, FileOptions) {
  opt("-Fcutf-8");
  EXPECT_EQ(init_settings.sourcecodepage, 65001);
  EXPECT_TRUE(init_settings.module_switches.contains(ms_explicit_codepage));
  init_settings.module_switches.exclude(ms_explicit_codepage);
  opt("-Fcxyz");
  EXPECT_TRUE(was_shown("Unknown codepage \"xyz\""));
  EXPECT_TRUE(init_settings.module_switches.contains(ms_explicit_codepage));
  opt("-Fd");
  EXPECT_TRUE(init_settings.disabledircache);
  opt("-Fd-");
  EXPECT_FALSE(init_settings.disabledircache);
  opt("-FEout");
  EXPECT_EQ(outputexedir, "out/");
  opt("-FUunits");
  EXPECT_EQ(outputunitdir, "units/");
  opt("-FDtools");
  EXPECT_EQ(utilsdirectory, "tools/");
  opt("-Fasysutils,classes");
  EXPECT_EQ(autoloadunits, "sysutils,classes");
  opt("-FL/lib/ld.so");
  EXPECT_EQ(paradynamiclinker, "/lib/ld.so");
  opt("-FWfeedback/out.wpo");
  EXPECT_EQ(wpofeedbackoutput, "feedback/out.wpo");
  opt("-Fwin.wpo");
  EXPECT_EQ(wpofeedbackinput, "in.wpo");
  opt("-Frmy.msg");
  EXPECT_EQ(msgfilename, "my.msg");
  msgfilename.clear();
  opt("-Fe/dev/null");
  EXPECT_TRUE(status.to_redirect);
  for (const char* bad : {"-F", "-FL", "-FN", "-FW", "-Fz", "-Fmnotanumber", "-Ff/x"}) EXPECT_TRUE(stops(bad)) << bad;
  target(system_aarch64_darwin);
  opt("-Ff/System/Library/Frameworks");
}

TEST_F(OptionsTest, LinkLetters) {
  opt("-XsX");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_strip));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_smart));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_static));
  EXPECT_EQ(macro_value("ZRK_LINK_SMART"), "");
  EXPECT_TRUE(o().link_type_set);
  opt("-XsMfoo");
  EXPECT_EQ(mainaliasname, "Mfoo");
  opt("-XMmymain");
  EXPECT_EQ(mainaliasname, "mymain");
  opt("-XPaarch64-none-");
  EXPECT_EQ(utilsprefix, "aarch64-none-");
  opt("-XR/sysroot");
  EXPECT_EQ(sysrootpath, "/sysroot");
  opt("-Xr/rlink");
  EXPECT_EQ(rlinkpath, "/rlink");
  opt("-XD");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_shared));
  EXPECT_EQ(macro_value("ZRK_LINK_DYNAMIC"), "");
  EXPECT_EQ(macro_value("ZRK_LINK_SMART"), "<undefined>");
  opt("-XS");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_static));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_shared));
  opt("-XLAc=gcc,m");
  EXPECT_EQ(linklibraryaliases->lookup("c"), 0);
  opt("-XLOc=5");
  EXPECT_EQ(linklibraryorder->getlinkrec(0).weight, 5);
  opt("-XLD");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_no_default_lib_order));
  opt("-Xi");
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_extern));
  opt("-Xi-");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_extern));
  opt("-Xe-");
  opt("-XV");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_vlink));
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_extern));
  opt("-Xacdfgmntvp9");
  EXPECT_TRUE(cshared);
  EXPECT_TRUE(dontlinkstdlibpath);
  for (tglobalswitch s : {gs_large_data, gs_link_pthread, gs_link_separate_dbg_file, gs_link_map, gs_link_native,
                          gs_link_staticflag, gs_link_opt_vtable, gs_link_pre_binutils_2_19})
    EXPECT_TRUE(init_settings.global_switches.contains(s)) << int(s);
  opt("-X-");
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_staticflag));
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_map));
  EXPECT_EQ(macro_value("ZRK_LINK_STATIC"), "");
  for (const char* bad : {"-XLx", "-XLAnoequals", "-XLOc=x", "-Xz"}) EXPECT_TRUE(stops(bad)) << bad;
  target(system_aarch64_darwin);
  EXPECT_TRUE(stops("-X9"));
}

TEST_F(OptionsTest, Scripts) {
  opt("-s");
  tglobalswitches& gs = init_settings.global_switches;
  EXPECT_TRUE(gs.contains(gs_asm_extern) && gs.contains(gs_link_nolink) && gs.contains(gs_link_extern));
  opt("-s-");
  EXPECT_FALSE(gs.contains(gs_asm_extern) || gs.contains(gs_link_nolink) || gs.contains(gs_link_extern));
  opt("-sT");
  EXPECT_TRUE(gs.contains(gs_link_on_target));
  EXPECT_FALSE(gs.contains(gs_asm_extern));
  opt("-st");
  EXPECT_TRUE(gs.contains(gs_asm_on_target) && gs.contains(gs_asm_extern));
  opt("-sh");
  EXPECT_FALSE(gs.contains(gs_asm_on_target) || gs.contains(gs_link_on_target));
  opt("-sr");
  EXPECT_TRUE(gs.contains(gs_no_regalloc) && gs.contains(gs_asm_leave));
  EXPECT_TRUE(stops("-sx"));
}

TEST_F(OptionsTest, DefinitionFileAndVersion) {
  opt("-Dv2.5");
  EXPECT_EQ(dllmajor, 2);
  EXPECT_EQ(dllminor, 5);
  EXPECT_EQ(dllversion, "2.5");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_deffile));
  opt("-Dv70000");
  EXPECT_EQ(dllmajor, 1);
  EXPECT_EQ(dllminor, 0);
  EXPECT_TRUE(was_shown("Wrong format for VERSION directive \"70000\""));
  opt("-Dv3");
  EXPECT_EQ(dllmajor, 3);
  opt("-DDtoday");
  EXPECT_EQ(datestr, "today");
  opt("-DTnow");
  EXPECT_EQ(timestr, "now");
  opt("-DdMy module");
  EXPECT_EQ(description, "My module");
  opt("-Dw");
  EXPECT_TRUE(usewindowapi);
  opt("-D-");
  EXPECT_FALSE(usewindowapi);
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_deffile));
  EXPECT_TRUE(stops("-Dx"));
}

TEST_F(OptionsTest, TargetLettersPerTarget) {
  for (const char* bad : {"-WB", "-WG", "-WM10.4", "-WP8.0", "-Wb", "-We", "-Wm", "-Wp"}) EXPECT_TRUE(stops(bad)) << bad;
  opt("-WX");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_executable_stack));
  target(system_aarch64_win64);
  opt("-WB10000");
  EXPECT_EQ(imagebase, 0x10000u);
  EXPECT_TRUE(imagebasesetexplicity);
  opt("-WB");
  EXPECT_TRUE(relocsection);
  opt("-WN");
  EXPECT_FALSE(relocsection);
  opt("-WN-");
  EXPECT_TRUE(relocsection);
  opt("-WR-");
  EXPECT_FALSE(relocsection);
  EXPECT_TRUE(relocsectionsetexplicitly);
  opt("-WG");
  EXPECT_EQ(apptype, app_gui);
  opt("-WC");
  EXPECT_EQ(apptype, app_cui);
  EXPECT_EQ(macro_value("CONSOLE"), "");
  opt("-WA");
  EXPECT_EQ(apptype, app_native);
  EXPECT_EQ(macro_value("CONSOLE"), "<undefined>");
  opt("-WDI");
  EXPECT_TRUE(usedeffileforexports && usedeffileforexportssetexplicitly);
  EXPECT_TRUE(generateimportsection && generateimportsectionsetexplicitly);
  EXPECT_TRUE(stops("-WX"));
  EXPECT_TRUE(stops("-WBxyz"));
  target(system_aarch64_darwin);
  opt("-Wb");
  EXPECT_EQ(apptype, app_bundle);
  opt("-We");
  EXPECT_EQ(target_info.ext_resobj, ".zrkres");
  opt("-Wi");
  EXPECT_EQ(target_info.ext_resobj, targetinfos[system_aarch64_darwin]->ext_resobj);
  opt("-WM10.9");
  EXPECT_EQ(macosxversionmin, "10.9.0");
  EXPECT_EQ(macro_value("MAC_OS_X_VERSION_MIN_REQUIRED"), "1090");
  EXPECT_TRUE(o().mac_version_set);
  EXPECT_TRUE(stops("-WM10"));
}

TEST_F(OptionsTest, MacVersionTable) {
  struct row {
    const char* value;
    bool ios;
    const char* number;  // nullptr: rejected
    const char* version;
  };
  const row rows[] = {{"10.4", false, "1040", "10.4.0"},       {"10.5.1", false, "1051", "10.5.1"},
                      {"10.5.12", false, "1059", "10.5.12"},   {"10.10", false, "101000", "10.10.0"},
                      {"10.10.3", false, "101003", "10.10.3"}, {"11.0", false, "110000", "11.0.0"},
                      {"12.3.1", false, "120301", "12.3.1"},   {"8.0", true, "80000", "8.0.0"},
                      {"7.1.2", true, "70102", "7.1.2"},       {"10", false, nullptr, ""},
                      {"10", true, nullptr, ""},               {"10.4.1x", false, nullptr, ""},
                      {"10.4.1x", true, nullptr, ""},          {"100.1", false, nullptr, ""},
                      {"10.", false, nullptr, ""},             {"10.123", false, nullptr, ""}};
  for (const row& r : rows) {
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
  o().mac_version_set = false;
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
  opt("-Un");
  EXPECT_FALSE(init_settings.global_switches.contains(gs_check_unit_name));
  opt("-Us");
  EXPECT_TRUE(init_settings.module_switches.contains(ms_compilesystem));
  opt("-U-");
  EXPECT_FALSE(init_settings.module_switches.contains(ms_compilesystem));
  opt("-Ur");
  EXPECT_TRUE(do_release);
  EXPECT_TRUE(stops("-Ux"));
}

TEST_F(OptionsTest, GeneralOptions) {
  opt("-B");
  EXPECT_TRUE(do_build);
  opt("-B-");
  EXPECT_FALSE(do_build);
  opt("-E");
  EXPECT_TRUE(init_settings.global_switches.contains(gs_link_nolink));
  opt("-E-");
  EXPECT_FALSE(init_settings.global_switches.contains(gs_link_nolink));
  opt("-l");
  EXPECT_TRUE(o().show_logo);
  opt("-l-");
  EXPECT_FALSE(o().show_logo);
  opt("-e/opt/zrk/bin");
  EXPECT_EQ(exepath, "/opt/zrk/bin/");
  opt("-k-lfoo");
  opt("-k-lbar");
  EXPECT_EQ(paralinkoptions, " -lfoo -lbar");
  opt("-o$ZRKVERSION/dir/prog");
  EXPECT_EQ(outputexedir, "3.3.1/dir/");
  EXPECT_EQ(outputfilename, "prog");
  opt("-n");
  EXPECT_TRUE(disable_configfile);
  opt("-Mdelphi");
  EXPECT_TRUE(init_settings.modeswitches.contains(m_delphi));
  opt("-Mclass-");
  EXPECT_FALSE(init_settings.modeswitches.contains(m_class));
  opt("-Rgas");
  EXPECT_EQ(init_settings.asmmode, asmmode_gas);
  opt("-AAS");
  EXPECT_EQ(o().chosen_asm, as_gas);
  opt("-Adefault");
  EXPECT_EQ(o().chosen_asm, target_info.asm_id);
  opt("-Px86_64");
  EXPECT_EQ(o().chosen_processor, "x86_64");
  opt("-Vfoo");
  for (const char* bad : {"-o", "-k", "-Rnosuch", "-Anosuch", "-Bx", "-E!"}) EXPECT_TRUE(stops(bad)) << bad;
  EXPECT_TRUE(aborts("-Mobjectivec1"));
}

TEST_F(OptionsTest, DefinesAndTargets) {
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
  opt("-TDARWIN");
  EXPECT_FALSE(was_shown("Target is already set to: Darwin"));
  opt("-Tlinux");
  EXPECT_TRUE(was_shown("Target is already set to: Darwin"));
  EXPECT_EQ(target_info.system, system_aarch64_darwin);
}

TEST_F(OptionsTest, FirstPassTakesOnlyItsOptions) {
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
  EXPECT_TRUE(was_shown("Found source file name \"a\""));
  EXPECT_TRUE(was_shown("Found source file name \"b c\""));
  EXPECT_TRUE(was_shown("Found source file name \"d\"e \""));
  EXPECT_TRUE(was_shown("Found source file name \"f\""));
  captured.clear();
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
    std::ofstream(dir_ / name) << text;
  }
  // Runs the reader on fresh settings; false when it ended the run.
  bool read(const std::string& cmd) {
    initsystems();
    donefileutils();
    initfileutils();
    initglobals();
    current_settings = default_settings;
    status.error_count = 0;
    donesymtable();
    initsymtable();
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
  for (const char* s : {"ZRK_CROSSCOMPILING", "ZRK_LINK_SMART", "ENDIAN_BIG", "ZRK_HAS_FEATURE_HEAP",
                        "ZRK_HAS_INDIRECT_ENTRY_INFORMATION"})
    EXPECT_FALSE(defined_macro(s)) << s;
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
  ASSERT_TRUE(read("-n x.pas"));
#if defined(__aarch64__)
  EXPECT_EQ(utilsprefix, "");
#else
  EXPECT_EQ(utilsprefix, "aarch64-linux-gnu-");
#endif
  ASSERT_TRUE(read("-n -Tandroid x.pas"));
  EXPECT_EQ(utilsprefix, "aarch64-linux-android-");
  ASSERT_TRUE(read("-n -Tdarwin x.pas"));
  EXPECT_EQ(utilsprefix, "");
  ASSERT_TRUE(read("-n -XP x.pas"));
  EXPECT_EQ(utilsprefix, "");
  ASSERT_TRUE(read("-n -Tandroid -XPmy- x.pas"));
  EXPECT_EQ(utilsprefix, "my-");
}

TEST_F(ReadArgumentsTest, SizeOptimisationAndCommandLineAlignment) {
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
  ASSERT_TRUE(read("-n prog"));
  EXPECT_EQ(inputfilename, "prog.qm");
  std::filesystem::remove(dir_ / "prog.qm");
  ASSERT_TRUE(read("-n prog"));
  EXPECT_EQ(inputfilename, "prog.pas");
  write("sub/only.p", "");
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
  ASSERT_GE(units.size(), 3u);
  // Directories inside the current one are kept relative to it.
  EXPECT_EQ(units[0], "./a/");
  EXPECT_EQ(units[1], "./c/");
  EXPECT_EQ(units[2], "./b/");
  // The unit path is also searched for objects and libraries.
  EXPECT_EQ(items(*objectsearchpath).front(), units.front());
  EXPECT_EQ(items(*includesearchpath).size(), 1u);
}

TEST_F(ReadArgumentsTest, NamespacesKeepTheirOrder) {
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
  write("zrk.cfg", "-XP" + prefix + "\r\n#WRITE " + longtext + "\r\n");
  testing::internal::CaptureStdout();
  const bool ok = read("x.pas");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
  EXPECT_EQ(utilsprefix, prefix);
  EXPECT_EQ(out, longtext + "\n");
}

TEST_F(ReadArgumentsTest, LinesBeyondTheBoundEndTheReading) {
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
