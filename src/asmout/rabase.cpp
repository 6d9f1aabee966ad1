/*
 * Keeps the mode records in an array with one slot per mode; registration fills it, the name
 * search installed at initialization reads it.
 */
#include "asmout/rabase.h"

#include <cstdio>

#include "core/cutils.h"
#include "scanner/scandir.h"

namespace zrk {

std::array<std::unique_ptr<tasmmodeinfo>, tasmmode_count> asmmodeinfos;

void registerasmmode(const tasmmodeinfo& info) {
  if (store_registered(asmmodeinfos, info.id, info, "Asmmode"))
    std::fputs("Warning: Asmmode is already registered!\n", stdout);
}

bool setasmreadmode(const std::string& name, tasmmode& mode) {
  std::string wanted = upper(name);
  if (wanted == "DEFAULT") wanted = "STANDARD";
  for (const auto& info : asmmodeinfos) {
    // Slots of unregistered modes are null; without a match mode keeps its old value.
    if (info && info->idtxt == wanted) {
      mode = info->id;
      return true;
    }
  }
  return false;
}

void rabase_initialization() { do_setasmreadmode = setasmreadmode; }

void rabase_finalization() {
  for (auto& slot : asmmodeinfos) slot.reset();
}

}  // namespace zrk
