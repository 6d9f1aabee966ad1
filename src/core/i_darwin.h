// Descriptions of the Darwin (macOS) and iOS targets for AArch64.
#pragma once

#include "core/systems.h"

namespace zrk {

extern const tsysteminfo system_aarch64_darwin_info;
extern const tsysteminfo system_aarch64_ios_info;
// The Mach-O resource tool, and the one for external resource files (-We).
extern const tresinfo res_macho_info;
extern const tresinfo res_ext_info;

// Unit initialisation: on a macOS build Darwin is the host description.
void i_darwin_initialization();

}  // namespace zrk
