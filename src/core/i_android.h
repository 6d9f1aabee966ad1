// Description of the Android target for AArch64.
#pragma once

#include "core/systems.h"

namespace zrk {

extern const tsysteminfo system_aarch64_android_info;

// Unit initialisation: on an Android build this is the host description.
void i_android_initialization();

}  // namespace zrk
