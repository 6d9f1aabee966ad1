// The DWARF debug-information formats, registered without a writer: no
// debug information is written.
#pragma once

namespace zrk {

// Unit initialisation: registers DWARF 2, 3 and 4 (formats 3, 4, 5).
void dbgdwarf_initialization();

}  // namespace zrk
