// Loop-invariant instructions moved out of loops before register
// allocation.
#pragma once

#include "asmlist/aasmdata.h"

namespace zrk {

// In the code of one routine, still in virtual registers, the arithmetic
// of each loop whose operands the loop never changes (addresses of
// symbols, constants, extensions of unchanged registers, floating-point
// constants made by fmov or movi) is moved in front of the loop, and equal
// values of one loop are computed once there; a value built from an
// invariant start (a symbol's address plus an index) leaves its start
// there.  Only instructions that can neither fault nor read or change the
// flags or memory (a GOT entry excepted) move; the allocator's live ranges
// of the registers moved are widened to the whole loop.  In a routine that calls
// itself, a loop with calls keeps its single instructions: every level of
// the recursion would save a register for each.  A product of the loop's
// counter (stepped by 1 once an iteration) by a register the loop does not
// change gets a register of its own, made in front of the loop and stepped
// by the factor next to the counter, where the loop's test proves that the
// counter's extension does not wrap; so does an address of an unchanged
// base plus that product.  At -O3, in a loop without calls, a load of a
// place no store of the loop may change moves too, where it cannot fault or
// every entry runs it, unless a branch of the loop depends on its value.
void hoist_loop_invariants(TAsmList& list, bool calls_itself);

}  // namespace zrk
