// Tail-recursion elimination: a call of a routine to itself at the end of
// its own body becomes assignments of the new argument values to the
// parameters and a jump back to the start of the body.
#pragma once

#include "nodes/node.h"

namespace zrk {

class tprocdef;

// Rewrites the tail calls of p to itself in n (p's body) in place.  When
// one is rewritten, n becomes a block of a label and the old body; when
// none is, n stays as it was.
void do_opttail(tnodeptr& n, tprocdef* p);

}  // namespace zrk
