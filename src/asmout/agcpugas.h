// GNU-syntax assembler writers for AArch64: the descriptions of GNU `as`
// and of `clang` for the Darwin family and for Windows.
#pragma once

#include "core/systems.h"

namespace zrk {

extern const tasminfo as_aarch64_gas_info;
extern const tasminfo as_aarch64_clang_darwin_info;
extern const tasminfo as_aarch64_clang_gas_info;

// Unit initialisation: registers the three assemblers in this order.
void agcpugas_initialization();

}  // namespace zrk
