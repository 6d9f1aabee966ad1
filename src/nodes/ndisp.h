// Calls bound at run time: a method or property of a variant (by name) or
// of a dispatch interface (by dispatch id).  The call becomes a read-only
// call descriptor, a block of stores that collects the arguments, and a
// call of the library's dispatcher, whose result variant is the block's
// value when one is wanted.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/node.h"

namespace zrk {

class tdef;

enum tdispcallkind : uint8_t { dck_method = 0, dck_property_get = 1, dck_property_put = 2 };

// The variant kind a value of the type travels as (72 ansistring, 73
// Unicode string, 9 or 13 interfaces, else the type's variant kind).
int32_t disp_type_code(const tdef* def);

// self: a variant or a dispatch-interface value; params: the argument
// chain (last source argument first), named arguments with their name as
// a string constant in the parameter node's third child, omitted ones as
// nothing nodes; resultdef none or void when no result is wanted.  Takes
// both trees.
tnodeptr translate_disp_call(tnodeptr self, tnodeptr params, tdispcallkind kind, const std::string& methodname,
                             int32_t dispid, tdef* resultdef);

}  // namespace zrk
