// Load-modify-store rewriting: assignments that read a variable, change it
// and write it back (x := x + y, x := not x, x := succ(x)) become the
// built-in operations that change the variable in place.
#pragma once

#include "nodes/node.h"

namespace zrk {

// Rewrites the tree under n in place.
void do_optloadmodifystore(tnodeptr& n);

}  // namespace zrk
