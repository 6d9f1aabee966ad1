// Constant propagation: reads of a variable that was just assigned an
// ordinal or string constant become that constant, statement by
// statement, until something could change the variable or the flow of
// control.
#pragma once

#include "nodes/node.h"

namespace zrk {

// Rewrites the tree under n in place (n may be replaced by the final
// simplification) and answers it.
tnode* do_optconstpropagate(tnodeptr& n);

}  // namespace zrk
