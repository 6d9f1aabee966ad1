// Loop optimisations on the node tree: unrolling of for loops with
// constant bounds and a small body.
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

// Binds unroll_loop as the for loop's unroller.
void optloop_initialization();

}  // namespace zrk
