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

}  // namespace zrk
