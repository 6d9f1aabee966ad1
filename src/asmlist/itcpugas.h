// The GNU assembler names of the AArch64 vocabulary: opcode mnemonics,
// register names with their search, and the names of shift and extend
// modes.  The writers print them; the inline assembler reads them back.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "asmlist/cpubase.h"

namespace zrk {

// Mnemonics by opcode, lower case, at most 11 characters.
extern const std::array<std::string_view, tasmop_count> GAS_OP2STR;

// Assembler names of the register table, and their index ordered by name:
// the assembler names are the standard names.
inline const std::array<std::string_view, regnumber_count>& gas_regname_table = std_regname_table;
inline const std::array<tregisterindex, regnumber_count>& gas_regname_index = std_regname_index;

// The code of an assembler name, 0 for an unknown name.
TRegister gas_regnum_search(std::string_view name);
// The assembler name; the generic name for a code not in the table.
std::string gas_regname(TRegister reg);
// The same name as a view: of the register table, or of spare, which
// keeps a generic name.
inline std::string_view gas_regname(TRegister reg, std::string& spare) {
  const tregisterindex i = findreg_by_number(reg);
  if (i == 0 && reg != REG_NONE) [[unlikely]] {
    spare = generic_regname(reg);
    return spare;
  }
  return gas_regname_table[i];
}

// Shift and extend names by mode ("lsl", "uxtw"), empty for none.
extern const std::array<std::string_view, tshiftmode_count> GAS_SHIFTMODE2STR;

}  // namespace zrk
