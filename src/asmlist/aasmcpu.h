// AArch64 instruction items and the instruction-table cache.
#pragma once

namespace zrk {

// Set up and free the instruction-table cache (nothing is cached for
// AArch64).
void initasm();
void doneasm();

}  // namespace zrk
