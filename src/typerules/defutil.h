// Type predicates and ordinal helpers of the type rules.  For now only
// what the symbol layer uses; the rest comes with the type rules work.
#pragma once

#include "core/constexp.h"
#include "symbols/symdef.h"

namespace zrk {

// The smallest ordinal kind that holds both bounds, tried in the order
// ShortInt, Byte, SmallInt, Word, LongInt, DWord, Int64, else QWord.
tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h);

// Array and string kinds.
bool is_dynamic_array(const tdef* def);
bool is_array_of_const(const tdef* def);
// One of the three reference-counted string kinds.
bool is_dynamicstring(const tdef* def);

}  // namespace zrk
