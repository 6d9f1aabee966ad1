// Registry of the assembler writers.
#pragma once

#include <array>
#include <memory>

#include "core/systems.h"

namespace zrk {

class TAssembler;
// Creates the writer of a description; `smart` selects smart-link output.
using TAssemblerClass = std::unique_ptr<TAssembler> (*)(const tasminfo& info, bool smart);

// Writer class per assembler id, parallel to asminfos.
extern std::array<TAssemblerClass, tasm_count> CAssembler;

// Stores a copy of the description in asminfos and the class in CAssembler.
// A taken slot prints a warning line on standard output and is overwritten.
void registerassembler(const tasminfo& info, TAssemblerClass cls);

}  // namespace zrk
