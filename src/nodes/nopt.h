// Chains of string or dynamic-array additions (three operands or more)
// lowered to one call of a run-time helper over an array of the operands.
#pragma once

#include "nodes/node.h"

namespace zrk {

// Whether the node is the top of a chain of at least two addn nodes down
// its left side, of a string type / a dynamic array type.
bool canbemultistringadd(const tnode* p);
bool canbemultidynarrayadd(const tnode* p);
// The replacement of the chain: the helper call, or a block through a
// temporary.
tnodeptr genmultistringadd(tnode* p);
tnodeptr genmultidynarrayadd(tnode* p);

}  // namespace zrk
