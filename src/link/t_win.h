// Windows target unit for AArch64: registers the target and its resource tool.
#pragma once

namespace zrk {

// Unit initialisation: registers the COFF resource tool and the Win64 target.
void t_win_initialization();

}  // namespace zrk
