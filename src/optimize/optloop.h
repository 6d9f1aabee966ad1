// Loop optimisations on the node tree: unrolling of for loops with
// constant bounds and a small body, and counting loops whose variable
// nothing reads turned into count-downs to one.
#pragma once

#include <cstdint>

#include "nodes/node.h"

namespace zrk {

// The block that replaces the for loop n by one copy of its body per
// iteration, each with the loop variable replaced by the iteration's
// value; none when n stays as it is.
tnodeptr unroll_loop(tnode* n);

// The most copies of a body of weighted size w (node_count_weighted) that
// unrolling makes: 90 / w for a body below 15, else 30 / w, rounded half to
// even, at least 1; a loop of up to twice as many iterations is unrolled
// whole.
uint32_t unroll_limit(uint32_t w);

// Turns every counting-up for loop under n with constant bounds whose
// variable the body neither reads nor writes and nobody needs after the
// loop into a loop from (end - start + 1) down to 1 that tests for the
// end by equality; needs the data-flow sets of the routine.  True when a
// loop was rewritten.
bool optimizeforloop(tnodeptr& n);

// Binds unroll_loop as the for loop's unroller.
void optloop_initialization();

}  // namespace zrk
