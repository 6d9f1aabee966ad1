// C-style code blocks made from routine addresses: the invoke routine, the
// descriptor and the literal of a routine, parsed from generated text.
#pragma once

#include "nodes/node.h"

namespace zrk {

class tloadnode;
class tmodule;

// The address of the block literal of the loaded routine: a constant
// literal for a global routine, one built on the stack for a method.
tnodeptr generate_block_for_procaddr(tloadnode* load);

// The bodies of the module's code-block invoke routines, made before the
// forward check of the module looks for them.
void add_block_invoke_implementations(tmodule* module);

// Binds the node tree's conversion of routine addresses to the above.
void install_block_hooks();

}  // namespace zrk
