// Searches in register tables: a table gives every named register an index
// with its code and name, and index tables sorted by code or by name lead
// from a code or a name to the index.  The AArch64 tables are in
// asmlist/cpubase.h (standard names) and asmlist/itcpugas.h (assembler
// names).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "codegen/cgbase.h"

namespace zrk {

// An index into a register table; 0 is the entry of no register.
using tregisterindex = uint16_t;

// Bisection for reg over index (sorted by code, compared as signed 32-bit
// numbers); 0 when the code is not in the table.
tregisterindex findreg_by_number_table(TRegister reg, std::span<const TRegister> numbers,
                                       std::span<const tregisterindex> index);
// The same bisection for a name over index (sorted by name, byte-wise).
tregisterindex findreg_by_name_table(std::string_view name, std::span<const std::string_view> names,
                                     std::span<const tregisterindex> index);
// The stepping search for a name: steps of the largest power of two below
// the table size, then half of it, ... 1 move forward over entries whose
// name is not greater than the name; 0 when it is not found.
tregisterindex findreg_by_name_stepping(std::string_view name, std::span<const std::string_view> names,
                                        std::span<const tregisterindex> index);

}  // namespace zrk
