// Registry of the debug-information formats and the current writer.
#pragma once

#include <array>
#include <memory>

#include "core/systems.h"

namespace zrk {

class TDebugInfo;
// Creates the writer of a debug format.
using TDebugInfoClass = std::unique_ptr<TDebugInfo> (*)();

// Writer class per format number, parallel to dbginfos.
extern std::array<TDebugInfoClass, tdbg_count> CDebugInfo;

// The debug-information writer of the current module (not owned).
extern TDebugInfo* current_debuginfo;

// Stores a copy of the record in dbginfos and the class in CDebugInfo; a
// taken slot prints a warning line on standard output and is overwritten.
void registerdebuginfo(const tdbginfo& info, TDebugInfoClass cls);

// Unit initialisation: registers the format NONE.
void dbgbase_initialization();

}  // namespace zrk
