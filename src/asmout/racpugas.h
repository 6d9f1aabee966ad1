// The inline-assembler modes of AArch64, registered without a reader:
// `asm` statements are not compiled.
#pragma once

namespace zrk {

// Unit initialisation: registers the modes STANDARD (1) and GAS (6).
void racpugas_initialization();

}  // namespace zrk
