#include "core/i_win.h"

namespace zrk {

const tsysteminfo system_aarch64_win64_info = {
    .system = system_aarch64_win64,
    .name = "Win64 for Aarch64",
    .shortname = "Win64",
    .flags = {tf_smartlink_sections, tf_files_case_aware, tf_has_dllscanner, tf_winlikewidestring,
              tf_dwarf_only_local_labels, tf_no_pic_supported, tf_no_generic_stackcheck,
              tf_has_winlike_resources, tf_safecall_exceptions, tf_no_objectfiles_when_smartlinking,
              tf_supports_hidden_symbols},
    .cpu = cpu_aarch64,
    .unit_path_env = "WIN64UNITS",
    .target_defines = "MSWINDOWS;WINDOWS",
    .ext_exe = ".exe",
    .ext_def = ".def",
    .ext_script = ".bat",
    .ext_smartlink = ".sl",
    .ext_unit = ".qmu",
    .ext_unitlib = ".qml",
    .ext_asm = ".s",
    .ext_obj = ".o",
    .ext_res = ".res",
    .ext_resobj = ".obj",
    .ext_sharedlib = ".dll",
    .ext_staticlib = ".a",
    .prefix_staticlib = "libp",
    .prefix_sharedlib = "",
    .ext_shared_clib = ".dll",
    .ext_static_clib = ".a",
    .prefix_static_clib = "lib",
    .prefix_shared_clib = "",
    .prefix_importlib = "libimp",
    .ext_importlib = ".a",
    .c_symbol_prefix = "",
    .line_end = "\r\n",
    .dir_separator = '\\',
    .asm_id = as_clang_gas,
    .asm_extern_id = as_clang_gas,
    .linker_id = ld_int_windows,
    .linker_extern_id = ld_windows,
    .ar_id = ar_gnu_ar,
    .res_id = res_win64_coff,
    .dbg_id = dbg_dwarf2,
    .script_kind = script_dos,
    .byte_order = endian_little,
    .alignment = {.proc_align = 8,
                  .loop_align = 4,
                  .jump_align = 0,
                  .jump_skip_max = 0,
                  .join_align = 0,
                  .join_skip_max = 0,
                  .const_min = 0,
                  .const_max = 16,
                  .var_min = 0,
                  .var_max = 16,
                  .local_min = 4,
                  .local_max = 16,
                  .record_min = 0,
                  .record_max = 16,
                  .c_record_max = 16},
    .param_offset = 16,
    .stacksize = 16 * 1024 * 1024,
    .stackalign = 16,
    .abi = abi_default,
    .data_layout = "e-m:w-p:64:64-i32:32-i64:64-i128:128-n32:64-S128"};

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
