// Shared state and helpers of the parser.
#pragma once

namespace zrk {

// Creates (or empties) the node-tree log "tree.log"; when it can't be
// created, says so and goes on.
void printnode_reset();

}  // namespace zrk
