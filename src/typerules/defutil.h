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

}  // namespace zrk
