// Copies into a register made by the instruction that computed the value,
// before register allocation.
#pragma once

#include "asmlist/aasmdata.h"

namespace zrk {

// In the code of one routine, still in virtual registers: `mov v, t`, where
// t is defined once, read by this copy only, and made a few instructions
// earlier in the same straight run (no label, jump, call or memory access
// between, nothing between naming v), goes, and the instruction that made
// t writes v itself.  The arguments of a tail call pass through such
// temporaries (`t := n - 1; n := t` becomes `n := n - 1`), which the
// allocator cannot join with a register variable that lives throughout.
void forward_copies(TAsmList& list);

}  // namespace zrk
