// Type predicates and ordinal helpers of the type rules.  For now only
// what the symbol layer uses; the rest comes with the type rules work.
#pragma once

#include "core/constexp.h"
#include "symbols/symdef.h"

namespace zrk {

// The smallest ordinal kind that holds both bounds, tried in the order
// ShortInt, Byte, SmallInt, Word, LongInt, DWord, Int64, else QWord.
tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h);

// Whether def is a short string type.
bool is_shortstring(const tdef* def);
// The ordinal definition of the "no type" kind.
bool is_void(const tdef* def);
// Every Boolean kind (Pascal and C-style).
bool is_boolean(const tdef* def);
// An open array: index type sizesinttype, range 0 to -1, and none of the
// dynamic, variant, constructor or array-of-const options.
bool is_open_array(const tdef* def);
bool is_array_of_const(const tdef* def);
// Array and string kinds.
bool is_dynamic_array(const tdef* def);
// One of the three reference-counted string kinds.
bool is_dynamicstring(const tdef* def);

// completed with type rules work: what the parameter manager asks.
bool is_longstring(const tdef* def);
// An open string parameter type (a short string of the open kind).
bool is_open_string(const tdef* def);
bool is_array_constructor(const tdef* def);
// Open, dynamic, array-of-const or array-constructor arrays.
bool is_special_array(const tdef* def);
// A set that fits an integer register (1, 2 or 4 bytes).
bool is_smallset(const tdef* def);
// An ordinal or enumeration with a negative lower bound.
bool is_signed(const tdef* def);
// The size class of values of the type: by byte size for ordinals, sets
// and aggregates (signed classes for signed types), the pointer size for
// pointers, formal parameters, dynamic arrays and the kinds held by
// reference, the floating-point class of floating-point types, OS_NO when
// there is none.
TCgSize def_cgsize(const tdef* def);
// The unsigned ordinal type of an integer size class (u8inttype ...
// u64inttype); nil for the others.
tdef* cgsize_orddef(TCgSize size);

}  // namespace zrk
