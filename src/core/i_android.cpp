#include "core/i_android.h"

namespace zrk {

const tsysteminfo system_aarch64_android_info = {
    .system = system_aarch64_android,
    .name = "Android for AArch64",
    .shortname = "Android",
    .flags = {tf_needs_symbol_size, tf_smartlink_sections, tf_pic_uses_got, tf_needs_symbol_type,
              tf_files_case_sensitive, tf_requires_proper_alignment, tf_pic_default,
              tf_has_winlike_resources, tf_safecall_exceptions, tf_supports_hidden_symbols},
    .cpu = cpu_aarch64,
    .unit_path_env = "ANDROIDUNITS",
    .target_defines = "UNIX;HASUNIX",
    .ext_exe = "",
    .ext_def = ".def",
    .ext_script = ".sh",
    .ext_smartlink = ".sl",
    .ext_unit = ".qmu",
    .ext_unitlib = ".qml",
    .ext_asm = ".s",
    .ext_obj = ".o",
    .ext_res = ".res",
    .ext_resobj = ".or",
    .ext_sharedlib = ".so",
    .ext_staticlib = ".a",
    .prefix_staticlib = "libp",
    .prefix_sharedlib = "lib",
    .ext_shared_clib = ".so",
    .ext_static_clib = ".a",
    .prefix_static_clib = "lib",
    .prefix_shared_clib = "lib",
    .prefix_importlib = "libimp",
    .ext_importlib = ".a",
    .c_symbol_prefix = "",
    .line_end = "\n",
    .dir_separator = '/',
    .asm_id = as_gas,
    .asm_extern_id = as_gas,
    .linker_id = ld_none,
    .linker_extern_id = ld_android,
    .ar_id = ar_gnu_ar,
    .res_id = res_elf,
    .dbg_id = dbg_dwarf2,
    .script_kind = script_unix,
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
    .stacksize = 8 * 1024 * 1024,
    .stackalign = 16,
    .abi = abi_default,
    .data_layout = "e-m:e-i8:8:32-i16:16:32-i64:64-i128:128-n32:64-S128"};

void i_android_initialization() {
#if defined(__ANDROID__)
  set_source_info(system_aarch64_android_info);
#endif
}

}  // namespace zrk
