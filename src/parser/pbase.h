// Shared state and helpers of the parser.
#pragma once

#include "scanner/tokens.h"

namespace zrk {

// Reads past the expected token; on a mismatch fatal 02003.
void consume(ttoken i);
// Reads past the token when it is current.
bool try_to_consume(ttoken i);

// Routine heads are read without bodies (a unit's interface).
extern bool parse_only;

// Creates (or empties) the node-tree log "tree.log"; when it can't be
// created, says so and goes on.
void printnode_reset();

}  // namespace zrk
