// Linux target unit for AArch64: registers the target and its tools.
#pragma once

#include "core/systems.h"

namespace zrk {

// The GNU archiver, the one archiver all targets name.
extern const tarinfo ar_gnu_ar_info;

// Unit initialisation: registers the archiver, the Linux target and the
// ELF resource tool.
void t_linux_initialization();

}  // namespace zrk
