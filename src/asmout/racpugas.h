// GNU-syntax inline-assembler reader for AArch64.
#pragma once

namespace zrk {

// Unit initialisation: registers the modes STANDARD (1) and GAS (6).
void racpugas_initialization();

}  // namespace zrk
