#include "debuginfo/dbgbase.h"

#include <cstdio>

namespace zrk {

std::array<TDebugInfoClass, tdbg_count> CDebugInfo{};
TDebugInfo* current_debuginfo = nullptr;

void registerdebuginfo(const tdbginfo& info, TDebugInfoClass cls) {
  if (store_registered(dbginfos, info.id, info, "DebugInfo"))
    std::fputs("Warning: DebugInfo is already registered!\n", stdout);
  CDebugInfo[info.id] = cls;
}

void dbgbase_initialization() { registerdebuginfo({.id = dbg_none, .idtxt = "NONE"}, nullptr); }

}  // namespace zrk
