// Android target unit for AArch64: registers the target and its tools.
#pragma once

namespace zrk {

// Unit initialisation: registers the Android target and the ELF resource tool.
void t_android_initialization();

}  // namespace zrk
