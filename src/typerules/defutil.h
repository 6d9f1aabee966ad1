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

// Predicates on ordinal, floating-point, string and array types; each looks
// at the kind of the definition and one of its fields, never through
// aliases.  None accepts nil.
bool is_integer(const tdef* def);            // unsigned and signed 8 to 64 bits, custom width
bool is_boolean(const tdef* def);            // Pascal and C-style booleans
bool is_char(const tdef* def);               // 8-bit character
bool is_widechar(const tdef* def);           // 16-bit character
bool is_real_or_cextended(const tdef* def);  // Single, Double, Extended, C extended
bool is_shortstring(const tdef* def);
bool is_ansistring(const tdef* def);
bool is_wide_or_unicode_string(const tdef* def);
// An array with any of the options dynamic, variant array, array
// constructor or array of const, or an open array.
bool is_special_array(const tdef* def);
// An array over the size-integer type from 0 to -1 without those options.
bool is_open_array(const tdef* def);
bool is_chararray(const tdef* def);      // not special, of 8-bit characters
bool is_widechararray(const tdef* def);  // not special, of 16-bit characters

}  // namespace zrk
