// Common subexpression elimination: inside each expression free of side
// effects (a domain), a subexpression met more than once is computed once
// into a temporary that every occurrence reads.  Chains of associative
// operators around parts that are not domains are regrouped so that their
// right ends can form one.
#pragma once

#include "nodes/node.h"

namespace zrk {

// Rewrites the routine body in place; n becomes a block of the old body
// followed by the deletions of the temporaries.
void do_optcse(tnodeptr& n);

}  // namespace zrk
