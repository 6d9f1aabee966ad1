#include "debuginfo/dbgdwarf.h"

#include "debuginfo/dbgbase.h"

namespace zrk {

void dbgdwarf_initialization() {
  registerdebuginfo({.id = dbg_dwarf2, .idtxt = "DWARF2"}, nullptr);
  registerdebuginfo({.id = dbg_dwarf3, .idtxt = "DWARF3"}, nullptr);
  registerdebuginfo({.id = dbg_dwarf4, .idtxt = "DWARF4"}, nullptr);
}

}  // namespace zrk
