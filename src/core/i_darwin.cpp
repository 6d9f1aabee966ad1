/*
 * Builds the macOS and iOS target descriptions through one helper that adjusts the shared AArch64
 * template, so a change in the helper reaches both. Two resource tool records stand beside them,
 * one for Mach-O objects and one for external resource files. On an Apple build the macOS
 * description is passed to set_source_info() as the host.
 */
#include "core/i_darwin.h"

namespace zrk {

namespace {
// The two descriptions differ only in number, names and defines.
tsysteminfo darwin_family_info(tsystem system, const char* name, const char* shortname,
                               const char* target_defines) {
  tsysteminfo t = aarch64_system_template();
  t.system = system;
  t.name = name;
  t.shortname = shortname;
  // Two of these flags steer option reading: tf_p_ext_support lets a source name without extension
  // match a .p file, and tf_pic_default makes targetoptions() switch ms_create_pic on.
  t.flags = {tf_smartlink_sections, tf_files_case_sensitive, tf_p_ext_support, tf_dwarf_relative_addresses,
             tf_dwarf_only_local_labels, tf_requires_proper_alignment, tf_pic_default,
             tf_has_winlike_resources, tf_supports_symbolorderfile, tf_supports_hidden_symbols};
  t.unit_path_env = "BSDUNITS";
  t.target_defines = target_defines;
  t.ext_sharedlib = t.ext_shared_clib = ".dylib";
  t.c_symbol_prefix = "_";
  t.asm_id = t.asm_extern_id = as_darwin;
  // With no internal linker, settle_linking() selects external linking for both targets.
  t.linker_id = ld_none;
  t.linker_extern_id = ld_darwin;
  t.res_id = res_macho;
  t.alignment.proc_align = 16;
  t.abi = abi_aarch64_darwin;
  t.data_layout = "e-m:o-i64:64-i128:128-n32:64-S128";
  return t;
}
}  // namespace

const tsysteminfo system_aarch64_darwin_info =
    darwin_family_info(system_aarch64_darwin, "Darwin for AArch64", "Darwin", "UNIX;BSD;HASUNIX");
// targetoptions() also defines the short name, which is iOS here, so DARWIN has to stand in the
// list itself.
const tsysteminfo system_aarch64_ios_info =
    darwin_family_info(system_aarch64_ios, "iOS for AArch64", "iOS", "UNIX;BSD;HASUNIX;DARWIN");

const tresinfo res_macho_info = {.id = res_macho,
                                  .resbin = "zrkres",
                                  .rescmd = "-o $OBJ -a $ARCH -s $SUBARCH -of mach-o $DBG",
                                  .rcbin = "windres",
                                  .rccmd = "--include $INC -O res -D ZRK -o $RES $RC",
                                  .resflags = {},
                                  .resourcefileclass = nullptr};

// Unlike the Mach-O record, this one passes the byte order and no architecture to the tool.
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
