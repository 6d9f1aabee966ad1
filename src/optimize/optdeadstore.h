// Dead-store elimination: assignments whose value is never read again.
#pragma once

#include "nodes/node.h"

namespace zrk {

// Empties (to a nothing node) every assignment under n to a local
// variable or value parameter that is not live after it, using the life
// sets of the data-flow analysis (internal error 2013110201 when the
// routine has none).  Answers n, which is never replaced.
tnode* do_optdeadstoreelim(tnodeptr& n);

}  // namespace zrk
