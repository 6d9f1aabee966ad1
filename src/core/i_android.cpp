/*
 * Builds the description of the Android target on top of the shared AArch64 template, and on an
 * Android build passes it to set_source_info() as the host.
 */
#include "core/i_android.h"

namespace zrk {

const tsysteminfo system_aarch64_android_info = [] {
  tsysteminfo t = aarch64_system_template();
  t.system = system_aarch64_android;
  t.name = "Android for AArch64";
  t.shortname = "Android";
  t.flags = {tf_needs_symbol_size, tf_smartlink_sections, tf_pic_uses_got, tf_needs_symbol_type,
             tf_files_case_sensitive, tf_requires_proper_alignment, tf_pic_default,
             tf_has_winlike_resources, tf_safecall_exceptions, tf_supports_hidden_symbols};
  t.unit_path_env = "ANDROIDUNITS";
  // targetoptions() splits this at the semicolons and defines UNIX and HASUNIX one by one.
  t.target_defines = "UNIX;HASUNIX";
  t.ext_sharedlib = t.ext_shared_clib = ".so";
  t.asm_id = t.asm_extern_id = as_gas;
  // Without an internal linker, settle_linking() turns on gs_link_extern.
  t.linker_id = ld_none;
  t.linker_extern_id = ld_android;
  t.res_id = res_elf;
  t.alignment.proc_align = 8;
  t.abi = abi_default;
  t.data_layout = "e-m:e-i8:8:32-i16:16:32-i64:64-i128:128-n32:64-S128";
  return t;
}();

void i_android_initialization() {
#if defined(__ANDROID__)
  set_source_info(system_aarch64_android_info);
#endif
}

}  // namespace zrk
