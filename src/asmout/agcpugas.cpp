#include "asmout/agcpugas.h"

#include "asmout/assemble.h"

namespace zrk {

const tasminfo as_aarch64_gas_info = {.id = as_gas,
                                      .idtxt = "AS",
                                      .asmbin = "as",
                                      .asmcmd = "-o $OBJ $EXTRAOPT $ASM",
                                      .supported_targets = {system_aarch64_linux, system_aarch64_android},
                                      .flags = {af_needar, af_smartlink_sections},
                                      .labelprefix = ".L",
                                      .labelmaxlen = -1,
                                      .comment = "// ",
                                      .dollarsign = '$'};

const tasminfo as_aarch64_clang_darwin_info = {
    .id = as_darwin,
    .idtxt = "CLANG",
    .asmbin = "clang",
    .asmcmd = "-x assembler -c -target $TRIPLET -o $OBJ $EXTRAOPT -x assembler $ASM",
    .supported_targets = {system_aarch64_ios, system_aarch64_darwin},
    .flags = {af_needar, af_smartlink_sections, af_no_stabs, af_llvm},
    .labelprefix = "L",
    .labelmaxlen = -1,
    .comment = "# ",
    .dollarsign = '$'};

const tasminfo as_aarch64_clang_gas_info = {
    .id = as_clang_gas,
    .idtxt = "CLANG",
    .asmbin = "clang",
    .asmcmd = "-x assembler -c -target $TRIPLET -o $OBJ $EXTRAOPT -x assembler $ASM",
    .supported_targets = {system_aarch64_win64},
    .flags = {af_needar, af_smartlink_sections, af_no_stabs, af_llvm},
    .labelprefix = ".L",
    .labelmaxlen = -1,
    .comment = "// ",
    .dollarsign = '$'};

void agcpugas_initialization() {
  // The writer classes are bound when the writers exist.
  registerassembler(as_aarch64_gas_info, nullptr);
  registerassembler(as_aarch64_clang_darwin_info, nullptr);
  registerassembler(as_aarch64_clang_gas_info, nullptr);
}

}  // namespace zrk
