// Description of the Windows target for AArch64.
#pragma once

#include "core/systems.h"

namespace zrk {

extern const tsysteminfo system_aarch64_win64_info;
// The COFF resource tool.
extern const tresinfo res_win64_coff_info;

// Unit initialisation: on a Windows build this is the host description.
void i_win_initialization();

}  // namespace zrk
