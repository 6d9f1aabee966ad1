// C-style code blocks: the literal record type of a routine or of a block
// routine-variable type, and the hook through which a routine's address
// becomes a block literal (built from generated text by the parser).
#pragma once

#include "nodes/node.h"

namespace zrk {

class tabstractprocdef;
class tdef;
class tloadnode;

// The record type of the literal: the base record for a routine-variable
// type, the static literal for a global routine, the literal holding a
// method pointer for any other routine.
tdef* get_block_literal_type_for_proc(tabstractprocdef* pd);

// The first type among the parameters and the result of a code block that
// the blocks run time cannot take (its signature could not be written), or
// nil.
tdef* block_unsupported_type(tabstractprocdef* pd);

// Replaces the load of a routine by the address of its block literal.
using tgenerateblockproc = tnodeptr (*)(tloadnode* load);
extern tgenerateblockproc generate_block_for_procaddr_proc;

}  // namespace zrk
