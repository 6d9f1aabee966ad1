// Description of the Linux target for AArch64.
#pragma once

#include "core/systems.h"

namespace zrk {

extern const tsysteminfo system_aarch64_linux_info;
// The ELF resource tool, used by Linux and Android.
extern const tresinfo res_elf_info;

// Unit initialisation: on a Linux build this is the host description.
void i_linux_initialization();

}  // namespace zrk
