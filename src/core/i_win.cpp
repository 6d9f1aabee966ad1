/*
 * Builds the description of the Windows target on top of the shared AArch64 template, with the
 * COFF resource tool beside it, and on a Windows build passes it to set_source_info() as the host.
 */
#include "core/i_win.h"

namespace zrk {

const tsysteminfo system_aarch64_win64_info = [] {
  tsysteminfo t = aarch64_system_template();
  t.system = system_aarch64_win64;
  t.name = "Win64 for Aarch64";
  t.shortname = "Win64";
  // tf_no_pic_supported makes -fPIC end in a message instead of setting ms_create_pic, and
  // tf_no_generic_stackcheck and tf_winlikewidestring each become a predefined symbol in
  // targetoptions().
  t.flags = {tf_smartlink_sections, tf_files_case_aware, tf_has_dllscanner, tf_winlikewidestring,
             tf_dwarf_only_local_labels, tf_no_pic_supported, tf_no_generic_stackcheck,
             tf_has_winlike_resources, tf_safecall_exceptions, tf_no_objectfiles_when_smartlinking,
             tf_supports_hidden_symbols};
  t.unit_path_env = "WIN64UNITS";
  t.target_defines = "MSWINDOWS;WINDOWS";
  t.ext_exe = ".exe";
  t.ext_script = ".bat";
  t.ext_resobj = ".obj";
  t.ext_sharedlib = t.ext_shared_clib = ".dll";
  // With empty prefixes, a library foo gets the file name foo.dll.
  t.prefix_sharedlib = t.prefix_shared_clib = "";
  t.line_end = "\r\n";
  t.dir_separator = '\\';
  t.asm_id = t.asm_extern_id = as_clang_gas;
  // An internal linker is named here, so settle_linking() leaves external linking off unless an
  // option asks for it.
  t.linker_id = ld_int_windows;
  t.linker_extern_id = ld_windows;
  t.res_id = res_win64_coff;
  t.script_kind = script_dos;
  t.alignment.proc_align = 8;
  t.stacksize = 16 * 1024 * 1024;
  t.abi = abi_default;
  t.data_layout = "e-m:w-p:64:64-i32:32-i64:64-i128:128-n32:64-S128";
  return t;
}();

const tresinfo res_win64_coff_info = {.id = res_win64_coff,
                                      .resbin = "zrkres",
                                      .rescmd = "-o $OBJ -a $ARCH -of coff $DBG",
                                      .rcbin = "windres",
                                      .rccmd = "--include $INC -O res -D ZRK -o $RES $RC",
                                      .resflags = {},
                                      .resourcefileclass = nullptr};

void i_win_initialization() {
#if defined(_WIN32)
  set_source_info(system_aarch64_win64_info);
#endif
}

}  // namespace zrk
