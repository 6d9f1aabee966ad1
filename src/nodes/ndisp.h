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

// The codes of a call descriptor that are no variant kinds: the call kinds
// as the dispatcher's flags (DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT),
// the kinds of long and Unicode string arguments (varStrArg, varUStrArg)
// and the flag added to an argument's kind when it is passed by address.
enum tdispcode : uint8_t {
  dispatch_method = 1,
  dispatch_propertyget = 2,
  dispatch_propertyput = 4,
  disp_strarg = 0x48,
  disp_ustrarg = 0x49,
  disp_byref = 0x80
};

// The variant kind a value of the type travels as (disp_strarg for
// ansistring, disp_ustrarg for Unicode string, var_dispatch or var_unknown
// for interfaces, else the type's variant kind).
int32_t disp_type_code(const tdef* def);

// self: a variant or a dispatch-interface value; params: the argument
// chain (last source argument first), named arguments with their name as
// a string constant in the parameter node's third child, omitted ones as
// nothing nodes; resultdef none or void when no result is wanted.  Takes
// both trees.
tnodeptr translate_disp_call(tnodeptr self, tnodeptr params, tdispcallkind kind, const std::string& methodname,
                             int32_t dispid, tdef* resultdef);

}  // namespace zrk
