// Type predicates and ordinal helpers of the type rules.  For now only
// what the symbol layer uses; the rest comes with the type rules work.
#pragma once

#include "core/constexp.h"
#include "symbols/symdef.h"

namespace zrk {

// The smallest ordinal kind that holds both bounds, tried in the order
// ShortInt, Byte, SmallInt, Word, LongInt, DWord, Int64, else QWord.
tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h);

// Type predicates used by the record layout and the array and record
// definitions.  completed with the type rules work
// Integer, Boolean and character kinds of up to 64 bits, and enumerations.
bool is_ordinal(const tdef* def);
// The nine Boolean kinds (Pascal and C-style).
bool is_boolean(const tdef* def);
// An open array parameter type: made as an open array (option
// arr_open_array) and none of dynamic, variant, constructor or array of const.
bool is_open_array(const tdef* def);
bool is_array_of_const(const tdef* def);
bool is_dynamic_array(const tdef* def);
// Open, dynamic, array of const, array constructor or variant array: not a
// plain array with a range.
bool is_special_array(const tdef* def);

}  // namespace zrk
