// Darwin target unit for AArch64: registers the iOS and Darwin targets and
// their resource tools.
#pragma once

namespace zrk {

// Unit initialisation: registers iOS, Darwin, and the Mach-O and external
// resource tools.
void t_darwin_initialization();

}  // namespace zrk
