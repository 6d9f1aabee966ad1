// Type predicates and ordinal helpers of the type rules.  For now only
// what the symbol layer and the node base use; the rest comes with the type
// rules work.
#pragma once

#include "core/constexp.h"
#include "symbols/symdef.h"

namespace zrk {

// The smallest ordinal kind that holds both bounds, tried in the order
// ShortInt, Byte, SmallInt, Word, LongInt, DWord, Int64, else QWord.
tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h);

// The ordinal definition of the "no type" kind.
bool is_void(const tdef* def);
// Every Boolean kind (Pascal and C-style).
bool is_boolean(const tdef* def);
// Array and string kinds.
bool is_dynamic_array(const tdef* def);
// One of the three reference-counted string kinds.
bool is_dynamicstring(const tdef* def);
// Type predicates (a definition may be none: false).
// Integer, Boolean and character kinds up to 64 bits, custom-width
// integers and enumerations.
bool is_ordinal(const tdef* def);
// The 8- to 64-bit integers and custom-width integers.
bool is_integer(const tdef* def);
bool is_shortstring(const tdef* def);
bool is_ansistring(const tdef* def);
// An open array parameter type: made as an open array (option
// arr_open_array) and none of dynamic, variant, constructor or array of const.
bool is_open_array(const tdef* def);
// Open, dynamic, array of const, array constructor or variant array: not a
// plain array with a range.
bool is_special_array(const tdef* def);
bool is_array_of_const(const tdef* def);
// A routine-variable type of a C-style code block.
bool is_block(const tdef* def);
bool is_char(const tdef* def);               // 8-bit character
bool is_widechar(const tdef* def);           // 16-bit character
bool is_real_or_cextended(const tdef* def);  // Single, Double, Extended, C extended
bool is_wide_or_unicode_string(const tdef* def);
bool is_chararray(const tdef* def);      // not special, of 8-bit characters
bool is_widechararray(const tdef* def);  // not special, of 16-bit characters

}  // namespace zrk
