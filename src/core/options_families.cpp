// The option families with many sub-letters: code generation, optimisation,
// syntax, debugging, assembler listings, browser and profiling, files and
// paths, linking, scripts, module-definition files, target-specific and unit
// options.
#include <string_view>

#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/globals.h"
#include "core/options.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "link/comprsrc.h"
#include "modules/fpkg.h"
#include "scanner/switches.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// A decimal number (digits only) that fits T.
template <typename T>
bool decimal(const std::string& s, T& v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  return val(s, v);
}

std::string expanded(std::string s) {
  defaultreplacements(s);
  return s;
}

bool target_is(std::initializer_list<tsystem> systems) {
  for (tsystem s : systems)
    if (target_info.system == s) return true;
  return false;
}

constexpr toptimizerswitches level1optimizerswitches = {cs_opt_level1, cs_opt_peephole};
constexpr toptimizerswitches level2optimizerswitches = {
    cs_opt_level1,    cs_opt_level2,           cs_opt_regvar,           cs_opt_stackframe, cs_opt_peephole,
    cs_opt_tailrecursion, cs_opt_nodecse, cs_opt_remove_empty_proc, cs_opt_unused_para};
constexpr toptimizerswitches level3optimizerswitches = {
    cs_opt_level1,     cs_opt_level2,       cs_opt_level3,     cs_opt_regvar,
    cs_opt_stackframe, cs_opt_peephole,     cs_opt_loopunroll, cs_opt_tailrecursion,
    cs_opt_nodecse,    cs_opt_nodedfa,      cs_opt_remove_empty_proc, cs_opt_constant_propagate,
    cs_opt_use_load_modify_store, cs_opt_unused_para};
constexpr toptimizerswitches level4optimizerswitches = {
    cs_opt_level1,      cs_opt_level2,        cs_opt_level3,           cs_opt_level4,
    cs_opt_regvar,      cs_opt_stackframe,    cs_opt_peephole,         cs_opt_loopunroll,
    cs_opt_tailrecursion, cs_opt_nodecse,     cs_opt_nodedfa,          cs_opt_reorder_fields,
    cs_opt_fastmath,    cs_opt_dead_values,   cs_opt_remove_empty_proc, cs_opt_constant_propagate,
    cs_opt_use_load_modify_store, cs_opt_unused_para};

}  // namespace

// ---------------------------------------------------------------------------
// -C: code generation.

void TOption::interpret_codegen(const std::string& opt, std::string more) {
  size_t j = 0;
  auto rest = [&] { return more.substr(j + 1); };
  auto on = [&] { return !unsetbool(more, static_cast<int>(j), opt, false); };
  tlocalswitches& ls = init_settings.localswitches;
  tmoduleswitches& ms = init_settings.module_switches;
  while (j < more.size()) {
    switch (more[j]) {
      case '3': ls.set(ls_ieee_errors, on()); break;
      case 'D': ms.set(ms_create_dynamic, on()); break;
      case 'E': ls.set(ls_fpu_exceptions, on()); break;
      case 'F':
        if (!setminzrkonstprec(rest(), init_settings.min_float_const_precision)) illegalpara(opt);
        return;
      case 'N': ls.set(ls_check_nil_pointer, on()); break;
      case 'O': ls.set(ls_check_possible_overflow, on()); break;
      case 'P': interpret_packing(opt, rest()); return;
      case 'R': {
        const bool b = on();
        ls.set(ls_check_range, b);
        ls.set(ls_check_object, b);
        break;
      }
      case 'T':
        if (!updatetargetswitchstr(rest(), init_settings.targetswitches, true)) illegalpara(opt);
        return;
      case 'V': {
        const std::string model = upper(rest());
        if (model == "GLOBAL-DYNAMIC")
          init_settings.threadvar_model = tvm_global_dynamic;
        else if (model == "LOCAL-EXEC")
          init_settings.threadvar_model = tvm_local_exec;
        else
          illegalpara(opt);
        return;
      }
      case 'X': ms.set(ms_create_smart, on()); break;
      case 'a':
        if (!setabitype(upper(rest()), target_info.abi)) illegalpara(opt);
        return;
      case 'b': target_info.byte_order = on() ? endian_big : endian_little; break;
      case 'c':
        if (!setaktproccall(upper(rest()), init_settings.default_proccall)) illegalpara(opt);
        return;
      case 'f':
        if (!setfputype(upper(rest()), init_settings.fputype)) illegalpara(opt);
        return;
      case 'g':
        if (target_info.flags.contains(tf_no_pic_supported)) {
          unsetbool(more, static_cast<int>(j), opt, false);
          message(scan_w_picdirectiveswitch);
        } else {
          ms.set(ms_create_pic, on());
        }
        break;
      case 'h': interpret_heap(opt, rest()); return;
      case 'i': ls.set(ls_check_io, on()); break;
      case 'n': init_settings.global_switches.set(gs_link_nolink, on()); break;
      case 'o': ls.set(ls_check_overflow, on()); break;
      case 'p':
        if (!setcputype(upper(rest()), init_settings)) illegalpara(opt);
        return;
      case 'r': ls.set(ls_check_range, on()); break;
      case 's': {
        int32_t size = 0;
        if (!decimal(rest(), size) || size < 1024 || size > 67107839) illegalpara(opt);
        stacksize = size;
        return;
      }
      case 't': ls.set(ls_check_stack, on()); break;
      default: illegalpara(opt);
    }
    ++j;
  }
}

void TOption::interpret_heap(const std::string& opt, const std::string& value) {
  const size_t comma = value.find(',');
  int32_t heap = 0;
  if (!val(value.substr(0, comma), heap) || heap < 1024) illegalpara(opt);
  heapsize = heap;
  if (comma == std::string::npos) return;
  int32_t maxheap = 0;
  if (!val(value.substr(comma + 1), maxheap)) illegalpara(opt);
  if (maxheap < heapsize) {
    message(scan_w_specifiedheapmaxvalue);
    maxheap = heapsize;
  }
  maxheapsize = maxheap;
}

void TOption::interpret_packing(const std::string& opt, const std::string& value) {
  const size_t eq = value.find('=');
  if (eq == std::string::npos) illegalpara(opt);
  const std::string name = upper(value.substr(0, eq));
  const std::string v = upper(value.substr(eq + 1));
  const bool isdefault = v == "0" || v == "DEFAULT" || v == "NORMAL";
  auto number_in = [&v](std::initializer_list<int> allowed, int8_t& into) {
    for (int a : allowed)
      if (v == tostr(a)) {
        into = static_cast<int8_t>(a);
        return true;
      }
    return false;
  };
  bool ok = false;
  if (name == "PACKSET") {
    ok = isdefault ? (init_settings.setalloc = 0, true) : number_in({1, 2, 4, 8}, init_settings.setalloc);
  } else if (name == "PACKENUM") {
    ok = isdefault ? (init_settings.packenum = 4, true) : number_in({1, 2, 4}, init_settings.packenum);
  } else if (name == "PACKRECORD") {
    ok = isdefault ? (init_settings.packrecords = default_settings.packrecords, true)
                   : number_in({1, 2, 4, 8, 16, 32}, init_settings.packrecords);
  }
  if (!ok) illegalpara(opt);
}

// ---------------------------------------------------------------------------
// -O: optimisation.

void TOption::interpret_optimize(const std::string& opt, std::string more) {
  toptimizerswitches& os = init_settings.optimizerswitches;
  for (size_t j = 0; j < more.size(); ++j) {
    const std::string rest = more.substr(j + 1);
    switch (more[j]) {
      case '-':
        os.clear();
        cmdline_alignment = talignmentinfo{};
        break;
      case '1': os += level1optimizerswitches; break;
      case '2': os += level2optimizerswitches; break;
      case '3': os += level3optimizerswitches; break;
      case '4': os += level4optimizerswitches; break;
      case 's': os.include(cs_opt_size); break;
      case 'G': message1(option_w_youusingobsoleteswitch, "-OG"); break;
      case 'g': message2(option_w_youusingobsoleteswitch2, "-Og", "-Os"); break;
      case 'r': message2(option_w_youusingobsoleteswitch2, "-Or", "-O2 or -Ooregvar"); break;
      case 'u': message2(option_w_youusingobsoleteswitch2, "-Ou", "-Oouncertain"); break;
      case 'o':
        if (!updateoptimizerstr(rest, os)) illegalpara(opt);
        return;
      case 'p':
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '5')
          message2(option_w_youusingobsoleteswitch2, "-Op<nr>", "-Op<name>");
        else if (!setoptimizecputype(rest, init_settings.optimizecputype))
          illegalpara(opt);
        return;
      case 'W':
        if (!updatewpostr(rest, init_settings.wpo_generate_switches)) illegalpara(opt);
        return;
      case 'w':
        if (!updatewpostr(rest, init_settings.wpo_perform_switches)) illegalpara(opt);
        return;
      case 'a':
        if (!updatealignmentstr(rest, cmdline_alignment)) illegalpara(opt);
        return;
      default: illegalpara(opt);
    }
  }
}

// ---------------------------------------------------------------------------
// -S: syntax.

void TOption::interpret_syntax(const std::string& opt, std::string more) {
  if (more.empty()) illegalpara(opt);
  if (more[0] == 'I') {
    const std::string style = upper(more);
    if (style == "ICOM")
      init_settings.interface_style = it_interfacecom;
    else if (style == "ICORBA")
      init_settings.interface_style = it_interfacecorba;
    else
      illegalpara(opt);
    return;
  }
  tglobalswitches& gs = init_settings.global_switches;
  tlocalswitches& ls = init_settings.localswitches;
  tmoduleswitches& ms = init_settings.module_switches;
  size_t j = 0;
  auto on = [&] { return !unsetbool(more, static_cast<int>(j), opt, false); };
  while (j < more.size()) {
    switch (more[j]) {
      case '-':
        for (tglobalswitch s : {gs_constructor_name_init, gs_support_exceptions, gs_load_compat_unit,
                                gs_support_vectors})
          gs.exclude(s);
        for (tlocalswitch s : {ls_do_assertion, ls_do_inline, ls_typed_addresses, ls_refcounted_strings})
          ls.exclude(s);
        for (tmoduleswitch s : {ms_support_goto, ms_support_macro, ms_support_c_operators}) ms.exclude(s);
        break;
      case '2': setcompilemode("OBJZRK", true); break;
      case 'C': ls.set(ls_check_case_coverage, on()); break;
      case 'a': ls.set(ls_do_assertion, on()); break;
      case 'c': ms.set(ms_support_c_operators, on()); break;
      case 'd': setcompilemode("DELPHI", true); break;
      case 'e': seterrorflags(more.substr(j + 1)); return;
      case 'f': {
        const std::string rest = more.substr(j + 1);
        if (!ms.contains(ms_compilesystem))
          message(option_e_featureswitchesonly);
        if (!rest.empty() && rest[0] == '-') {
          if (rest.size() != 1) illegalpara(opt);
          features.clear();
          return;
        }
        if (!handlefeature(upper(rest))) illegalpara(opt);
        return;
      }
      case 'g': ms.set(ms_support_goto, on()); break;
      case 'h': ls.set(ls_refcounted_strings, on()); break;
      case 'i': ls.set(ls_do_inline, on()); break;
      case 'j': ls.set(ls_typed_const_writable, on()); break;
      case 'k': gs.set(gs_load_compat_unit, on()); break;
      case 'm': ms.set(ms_support_macro, on()); break;
      case 'o': setcompilemode("TP", true); break;
      case 'r': gs.set(gs_transparent_file_names, on()); break;
      case 's': gs.set(gs_constructor_name_init, on()); break;
      case 't': message1(option_w_youusingobsoleteswitch, "-St"); break;
      case 'v': gs.set(gs_support_vectors, on()); break;
      case 'x': setcompilemodeswitch(on() ? "EXCEPTIONS" : "EXCEPTIONS-", true); break;
      case 'y': ls.set(ls_typed_addresses, on()); break;
      default: illegalpara(opt);
    }
    ++j;
  }
}

// ---------------------------------------------------------------------------
// -g: debug information.

void TOption::interpret_debug(const std::string& opt, std::string more) {
  tglobalswitches& gs = init_settings.global_switches;
  if (unsetbool(more, -1, opt, false)) {
    init_settings.module_switches.exclude(ms_debuginfo);
    gs.exclude(gs_use_heaptrace);
    gs.exclude(gs_use_lineinfo);
    init_settings.localswitches.exclude(ls_check_pointer);
    localvartrashing = -1;
  } else {
    init_settings.module_switches.include(ms_debuginfo);
    if (chosen_dbg == dbg_none) chosen_dbg = target_info.dbg_id;
  }
  if (!relocsectionsetexplicitly) relocsection = false;
  size_t j = 0;
  auto on = [&] { return !unsetbool(more, static_cast<int>(j), opt, false); };
  while (j < more.size()) {
    switch (more[j]) {
      case 'c':
        if (!on()) {
          init_settings.localswitches.exclude(ls_check_pointer);
        } else if (target_info.system == system_aarch64_linux) {
          if (do_release)
            message(option_w_experimentalcheckpointer);
          else
            init_settings.localswitches.include(ls_check_pointer);
        } else {
          unsupportedpara("-gc");
        }
        break;
      case 'h': {
        const bool b = on();
        gs.set(gs_use_heaptrace, b);
        if (b && gs.contains(gs_use_valgrind))
          message2(option_e_younotusebothoptionssame, "-gh", "-gv");
        break;
      }
      case 'l': gs.set(gs_use_lineinfo, on()); break;
      case 'm': chosen_dbg = dbg_codeview; break;
      case 'o':
        if (!updatedebugstr(more.substr(j + 1), init_settings.debugswitches)) illegalpara(opt);
        return;
      case 'p': gs.set(gs_stabs_preserve_case, on()); break;
      case 's': chosen_dbg = dbg_stabs; break;
      case 't':
        if (!on())
          localvartrashing = -1;
        else
          localvartrashing = (localvartrashing + 1) % 4;
        break;
      case 'v': {
        const bool b = on();
        gs.set(gs_use_valgrind, b);
        if (b && gs.contains(gs_use_heaptrace)) message2(option_e_younotusebothoptionssame, "-gh", "-gv");
        break;
      }
      case 'w': {
        const char version = j + 1 < more.size() ? more[j + 1] : '\0';
        if (version == '2' || version == '3' || version == '4') {
          chosen_dbg = version == '2' ? dbg_dwarf2 : version == '3' ? dbg_dwarf3 : dbg_dwarf4;
          ++j;
        } else {
          chosen_dbg = dbg_dwarf2;
        }
        break;
      }
      default: illegalpara(opt);
    }
    ++j;
  }
}

// ---------------------------------------------------------------------------
// -a, -b, -p: assembler listings, browser information, profiling.

void TOption::interpret_asmlist(const std::string& opt, std::string more) {
  tglobalswitches& gs = init_settings.global_switches;
  gs.include(gs_asm_leave);
  for (size_t j = 0; j < more.size(); ++j) {
    switch (more[j]) {
      case '-':
        for (tglobalswitch s : {gs_asm_leave, gs_asm_pipe, gs_asm_source, gs_asm_regalloc, gs_asm_tempalloc,
                                gs_asm_nodes})
          gs.exclude(s);
        break;
      case '5':
        if (!is_windows_system(target_info.system)) illegalpara(opt);
        gs.set(gs_asm_no_bigobj, !unsetbool(more, static_cast<int>(j), opt, false));
        break;
      case 'l': gs.include(gs_asm_source); break;
      case 'n': gs.include(gs_asm_nodes); break;
      case 'o': asmextraopt = more.substr(j + 1); return;
      case 'p':
        gs.exclude(gs_asm_leave);
        gs.set(gs_asm_pipe, !unsetbool(more, static_cast<int>(j), opt, false));
        break;
      case 'r': gs.include(gs_asm_regalloc); break;
      case 't': gs.include(gs_asm_tempalloc); break;
      default: illegalpara(opt);
    }
  }
}

void TOption::interpret_browser(const std::string& opt, std::string more) {
  tmoduleswitches& ms = init_settings.module_switches;
  if (unsetbool(more, -1, opt, false)) {
    ms.exclude(ms_browser);
    ms.exclude(ms_local_browser);
  } else {
    ms.include(ms_browser);
  }
  if (more.empty()) return;
  if (more == "l" || more == "l+")
    ms.include(ms_local_browser);
  else if (more == "l-")
    ms.exclude(ms_local_browser);
  else
    illegalpara(opt);
}

void TOption::interpret_profile(const std::string& opt, std::string more) {
  auto off = [] {
    init_settings.module_switches.exclude(ms_profile);
    undef_system_macro("ZRK_PROFILE");
  };
  if (more == "-") {
    off();
    return;
  }
  if (more.empty() || more[0] != 'g') illegalpara(opt);
  const bool disable = unsetbool(more, 0, opt, false);
  if (more.size() != 1) illegalpara(opt);
  if (disable) {
    off();
  } else if (target_info.system == system_aarch64_linux) {
    init_settings.module_switches.include(ms_profile);
    def_system_macro("ZRK_PROFILE");
  } else {
    unsupportedpara("-pg");
  }
}

// ---------------------------------------------------------------------------
// -F: files and paths.

void TOption::interpret_files(const std::string& opt, const std::string& more, bool ispara) {
  if (more.empty()) illegalpara(opt);
  const std::string value = expanded(more.substr(1));
  auto path_option = [&](TSearchPathList& cmdline, std::unique_ptr<TSearchPathList>& global) {
    if (ispara)
      cmdline.addpath(value, false);
    else
      global->addpath(value, true);
  };
  switch (more[0]) {
    case 'a': autoloadunits = cut255(value); break;
    case 'c': {
      setcompilemodeswitch("SYSTEMCODEPAGE-", true);
      if (!sourcecodepagebyname(value, init_settings.sourcecodepage))
        message1(option_e_unknowncodepage, value);
      init_settings.module_switches.include(ms_explicit_codepage);
      break;
    }
    case 'C': rccompiler = value; break;
    case 'd': {
      std::string m = more;
      init_settings.disabledircache = !unsetbool(m, 0, opt, true);
      break;
    }
    case 'D': utilsdirectory = fixpath(value, true); break;
    case 'e': setredirectfile(value); break;
    case 'E': outputexedir = fixpath(value, true); break;
    case 'f':
      if (!is_darwin_family(target_info.system)) illegalpara(opt);
      path_option(cmdline_framework_path, frameworksearchpath);
      break;
    case 'F': rcforcezrkres = true; break;
    case 'g': message2(option_w_youusingobsoleteswitch2, "-Fg", "-Fl"); break;
    case 'i': path_option(cmdline_include_path, includesearchpath); break;
    case 'l':
      if (ispara)
        cmdline_library_path.addlibrarypath(sysrootpath, value, false);
      else
        librarysearchpath->addlibrarypath(sysrootpath, value, true);
      break;
    case 'L':
      if (value.empty()) illegalpara(opt);
      paradynamiclinker = value;
      break;
    case 'm': {
      const std::string name = extractfilename(value);
      uint16_t cp = 0;
      if (!decimal(name, cp) || cp == 0) illegalpara(opt);
      std::unique_ptr<tunicodemap> map = readmappingfile(value + ".txt", "cp" + name, cp);
      if (!map) illegalpara(opt);
      registermapping(std::move(map));
      break;
    }
    case 'M': unicodepath = fixpath(value, true); break;
    case 'N':
      if (value.empty()) illegalpara(opt);
      cmdline_namespaces.insert(value);
      break;
    case 'o': path_option(cmdline_object_path, objectsearchpath); break;
    case 'P':
      if (value.empty()) illegalpara(opt);
      // Entered in the package list when the list is made.
      packagestate.option_packages.push_back(value);
      break;
    case 'p': path_option(cmdline_package_path, packagesearchpath); break;
    case 'r': msgfilename = cut255(value); break;
    case 'R': rescompiler = value; break;
    case 'u': path_option(cmdline_unit_path, unitsearchpath); break;
    case 'U': outputunitdir = fixpath(value, true); break;
    case 'W':
    case 'w': {
      if (value.empty()) illegalpara(opt);
      const std::string dir = extractfilepath(value);
      const std::string name = (dir.empty() ? std::string() : fixpath(dir, true)) + extractfilename(value);
      if (more[0] == 'W')
        wpofeedbackoutput = name;
      else
        wpofeedbackinput = name;
      break;
    }
    default: illegalpara(opt);
  }
}

// ---------------------------------------------------------------------------
// -X: executable and linking.

void TOption::interpret_link(const std::string& opt, std::string more) {
  tglobalswitches& gs = init_settings.global_switches;
  size_t j = 0;
  auto on = [&] { return !unsetbool(more, static_cast<int>(j), opt, false); };
  // Values are taken from a fixed position of the option's value.
  auto from = [&more](size_t pos) { return pos < more.size() ? more.substr(pos) : std::string(); };
  while (j < more.size()) {
    switch (more[j]) {
      case '-':
        gs.exclude(gs_link_strip);
        gs.exclude(gs_link_staticflag);
        gs.exclude(gs_link_map);
        selectstaticlinking();
        break;
      case '9':
        if (target_info.system != system_aarch64_linux) illegalpara(opt);
        gs.set(gs_link_pre_binutils_2_19, on());
        break;
      case 'D':
        def_system_macro("ZRK_LINK_DYNAMIC");
        undef_system_macro("ZRK_LINK_SMART");
        undef_system_macro("ZRK_LINK_STATIC");
        gs.include(gs_link_shared);
        gs.exclude(gs_link_static);
        gs.exclude(gs_link_smart);
        link_type_set = true;
        break;
      case 'L': {
        const char sub = j + 1 < more.size() ? more[j + 1] : '\0';
        if (sub == 'A') {
          if (!linklibraryaliases->adddep(from(2))) illegalpara(opt);
          return;
        }
        if (sub == 'O') {
          if (!linklibraryorder->addweight(from(2))) illegalpara(opt);
          return;
        }
        if (sub != 'D') illegalpara(opt);
        gs.include(gs_link_no_default_lib_order);
        ++j;
        break;
      }
      case 'M': mainaliasname = from(1); return;
      case 'P': utilsprefix = expanded(from(1)); return;
      case 'R': sysrootpath = expanded(from(1)); return;
      case 'S': forcestaticlinking(); break;
      case 'V': {
        const bool b = on();
        gs.set(gs_link_vlink, b);
        if (b) gs.include(gs_link_extern);
        break;
      }
      case 'X':
        def_system_macro("ZRK_LINK_SMART");
        undef_system_macro("ZRK_LINK_STATIC");
        undef_system_macro("ZRK_LINK_DYNAMIC");
        gs.include(gs_link_smart);
        gs.exclude(gs_link_static);
        gs.exclude(gs_link_shared);
        link_type_set = true;
        break;
      case 'a': gs.set(gs_large_data, on()); break;
      case 'c': cshared = true; break;
      case 'd': dontlinkstdlibpath = true; break;
      case 'e': gs.set(gs_link_extern, on()); break;
      case 'f': gs.include(gs_link_pthread); break;
      case 'g': gs.set(gs_link_separate_dbg_file, on()); break;
      case 'i': gs.set(gs_link_extern, !on()); break;
      case 'm': gs.set(gs_link_map, on()); break;
      case 'n': gs.set(gs_link_native, on()); break;
      case 'p': break;
      case 'r':
        if (target_is({system_aarch64_linux, system_aarch64_android}))
          rlinkpath = expanded(from(1));
        else
          ignoredpara("-Xr");
        return;
      case 's': gs.set(gs_link_strip, on()); break;
      case 't': gs.include(gs_link_staticflag); break;
      case 'v': gs.set(gs_link_opt_vtable, on()); break;
      default: illegalpara(opt);
    }
    ++j;
  }
}

// ---------------------------------------------------------------------------
// -s: scripts instead of running the assembler and linker.

void TOption::interpret_script(const std::string& opt, std::string more) {
  tglobalswitches& gs = init_settings.global_switches;
  if (unsetbool(more, -1, opt, false)) {
    if (!more.empty()) illegalpara(opt);
    gs.exclude(gs_asm_extern);
    gs.exclude(gs_link_nolink);
    gs.exclude(gs_link_extern);
    return;
  }
  gs.include(gs_asm_extern);
  gs.include(gs_link_nolink);
  gs.include(gs_link_extern);
  if (more.empty()) return;
  if (more == "h") {
    gs.exclude(gs_link_on_target);
    gs.exclude(gs_asm_on_target);
  } else if (more == "t") {
    gs.include(gs_link_on_target);
    gs.include(gs_asm_on_target);
  } else if (more == "T") {
    gs.include(gs_link_on_target);
    gs.exclude(gs_asm_extern);
  } else if (more == "r") {
    gs.include(gs_no_regalloc);
    gs.include(gs_asm_leave);
  } else {
    illegalpara(opt);
  }
}

// ---------------------------------------------------------------------------
// -D: module-definition file and module descriptions.

void TOption::interpret_deffile(const std::string& opt, std::string more) {
  init_settings.global_switches.include(gs_link_deffile);
  for (size_t j = 0; j < more.size(); ++j) {
    const std::string text = more.substr(j + 1);
    switch (more[j]) {
      case '-':
        init_settings.global_switches.exclude(gs_link_deffile);
        usewindowapi = false;
        break;
      case 'D': datestr = cut255(text); return;
      case 'T': timestr = cut255(text); return;
      case 'd': description = cut255(text); return;
      case 'v': {
        dllversion = cut255(text);
        dllminor = 0;
        dllmajor = 1;
        const size_t dot = text.find('.');
        bool ok = true;
        if (dot != std::string::npos) {
          uint16_t minor = 0;
          if (decimal(text.substr(dot + 1), minor))
            dllminor = minor;
          else
            ok = false;
        }
        uint16_t major = 0;
        if (ok && decimal(text.substr(0, dot), major))
          dllmajor = major;
        else
          ok = false;
        if (!ok) message1(scan_w_wrongformatversion, text);
        return;
      }
      case 'w': usewindowapi = true; break;
      default: illegalpara(opt);
    }
  }
}

// ---------------------------------------------------------------------------
// -W: target-specific options.

void TOption::interpret_target(const std::string& opt, std::string more) {
  const bool windows = is_windows_system(target_info.system);
  const bool darwin = target_info.system == system_aarch64_darwin;
  const bool ios = target_info.system == system_aarch64_ios;
  const bool darwin_family = is_darwin_family(target_info.system);
  size_t j = 0;
  auto off = [&] { return unsetbool(more, static_cast<int>(j), opt, false); };
  auto need = [&](bool condition) {
    if (!condition) illegalpara(opt);
  };
  while (j < more.size()) {
    switch (more[j]) {
      case 'A': need(windows); setapptype(off() ? app_cui : app_native); break;
      case 'B': {
        need(windows);
        const std::string hex = more.substr(j + 1);
        if (hex.empty()) {
          relocsection = true;
          relocsectionsetexplicitly = true;
        } else {
          uint64_t base = 0;
          if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || !val("$" + hex, base))
            illegalpara(opt);
          imagebase = base;
          imagebasesetexplicity = true;
        }
        return;
      }
      case 'C': need(windows); setapptype(off() ? app_gui : app_cui); break;
      case 'D':
        need(windows);
        usedeffileforexports = !off();
        usedeffileforexportssetexplicitly = true;
        break;
      case 'G': need(windows); setapptype(off() ? app_cui : app_gui); break;
      case 'I':
        need(windows);
        generateimportsection = !off();
        generateimportsectionsetexplicitly = true;
        break;
      case 'M':
        need(darwin);
        if (!parsemacversionmin(macosxversionmin, iphoneosversionmin, "MAC_OS_X_VERSION_MIN_REQUIRED",
                                more.substr(1), false))
          illegalpara(opt);
        return;
      case 'N':
        need(windows);
        relocsection = off();
        relocsectionsetexplicitly = true;
        break;
      case 'P':
        need(ios);
        if (!parsemacversionmin(iphoneosversionmin, macosxversionmin, "IPHONE_OS_VERSION_MIN_REQUIRED",
                                more.substr(1), true))
          illegalpara(opt);
        return;
      case 'R':
        need(windows);
        relocsection = !off();
        relocsectionsetexplicitly = true;
        break;
      case 'X':
        need(target_info.system == system_aarch64_linux);
        init_settings.module_switches.set(ms_executable_stack, !off());
        break;
      case 'b': need(darwin_family); setapptype(off() ? app_cui : app_bundle); break;
      case 'e':
        need(darwin_family);
        set_target_res(res_ext);
        target_info.ext_resobj = ".zrkres";
        break;
      case 'i':
        need(darwin_family);
        set_target_res(res_macho);
        if (targetinfos[target_info.system]) target_info.ext_resobj = targetinfos[target_info.system]->ext_resobj;
        break;
      default: illegalpara(opt);
    }
    ++j;
  }
}

// ---------------------------------------------------------------------------
// -U: unit options.

void TOption::interpret_units(const std::string& opt, std::string more) {
  for (size_t j = 0; j < more.size(); ++j) {
    switch (more[j]) {
      case '-':
        init_settings.module_switches.exclude(ms_compilesystem);
        init_settings.global_switches.exclude(gs_check_unit_name);
        break;
      case 'n': init_settings.global_switches.exclude(gs_check_unit_name); break;
      case 'p': message2(option_w_youusingobsoleteswitch2, "-Up", "-Fu"); return;
      case 'r':
        do_release = true;
        if (init_settings.localswitches.contains(ls_check_pointer)) {
          message(option_w_experimentalcheckpointer);
          init_settings.localswitches.exclude(ls_check_pointer);
        }
        break;
      case 's': init_settings.module_switches.include(ms_compilesystem); break;
      default: illegalpara(opt);
    }
  }
}

}  // namespace zrk
