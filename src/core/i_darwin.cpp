#include "core/i_darwin.h"

namespace zrk {

namespace {
// The two descriptions differ only in number, names and defines.
tsysteminfo darwin_family_info(tsystem system, const char* name, const char* shortname,
                               const char* target_defines) {
  return {.system = system,
          .name = name,
          .shortname = shortname,
          .flags = {tf_smartlink_sections, tf_files_case_sensitive, tf_p_ext_support,
                    tf_dwarf_relative_addresses, tf_dwarf_only_local_labels,
                    tf_requires_proper_alignment, tf_pic_default, tf_has_winlike_resources,
                    tf_supports_symbolorderfile, tf_supports_hidden_symbols},
          .cpu = cpu_aarch64,
          .unit_path_env = "BSDUNITS",
          .target_defines = target_defines,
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
          .ext_sharedlib = ".dylib",
          .ext_staticlib = ".a",
          .prefix_staticlib = "libp",
          .prefix_sharedlib = "lib",
          .ext_shared_clib = ".dylib",
          .ext_static_clib = ".a",
          .prefix_static_clib = "lib",
          .prefix_shared_clib = "lib",
          .prefix_importlib = "libimp",
          .ext_importlib = ".a",
          .c_symbol_prefix = "_",
          .line_end = "\n",
          .dir_separator = '/',
          .asm_id = as_darwin,
          .asm_extern_id = as_darwin,
          .linker_id = ld_none,
          .linker_extern_id = ld_darwin,
          .ar_id = ar_gnu_ar,
          .res_id = res_macho,
          .dbg_id = dbg_dwarf2,
          .script_kind = script_unix,
          .byte_order = endian_little,
          .alignment = {.proc_align = 16,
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
          .abi = abi_aarch64_darwin,
          .data_layout = "e-m:o-i64:64-i128:128-n32:64-S128"};
}
}  // namespace

const tsysteminfo system_aarch64_darwin_info =
    darwin_family_info(system_aarch64_darwin, "Darwin for AArch64", "Darwin", "UNIX;BSD;HASUNIX");
const tsysteminfo system_aarch64_ios_info =
    darwin_family_info(system_aarch64_ios, "iOS for AArch64", "iOS", "UNIX;BSD;HASUNIX;DARWIN");

const tresinfo res_macho_info = {.id = res_macho,
                                  .resbin = "zrkres",
                                  .rescmd = "-o $OBJ -a $ARCH -s $SUBARCH -of mach-o $DBG",
                                  .rcbin = "windres",
                                  .rccmd = "--include $INC -O res -D ZRK -o $RES $RC",
                                  .resflags = {},
                                  .resourcefileclass = nullptr};

const tresinfo res_ext_info = {.id = res_ext,
                                .resbin = "zrkres",
                                .rescmd = "-o $OBJ -a $ENDIAN -of external $DBG",
                                .rcbin = "windres",
                                .rccmd = "--include $INC -O res -D ZRK -o $RES $RC",
                                .resflags = {res_external_file, res_arch_in_file_name},
                                .resourcefileclass = nullptr};

void i_darwin_initialization() {
#if defined(__APPLE__)
  set_source_info(system_aarch64_darwin_info);
#endif
}

}  // namespace zrk
