// Parsers of the comma-separated value lists of options and directives:
// alignment, optimiser, whole-program, debug and target switches.  Each
// returns false when an item was not understood; the items that were
// understood still take effect, except for the alignment list, which is
// applied whole or not at all.  They report no message themselves.
#pragma once

#include <string>

#include "core/globals.h"

namespace zrk {

// KEY=number items: PROC, LOOP, JUMP, CONSTMIN, CONSTMAX, VARMIN, VARMAX,
// LOCALMIN, LOCALMAX, RECORDMIN, RECORDMAX; merged by updatealignment.
bool updatealignmentstr(const std::string& text, talignmentinfo& alignment);
// Names of optimizerswitchstr, switched off by a NO prefix.
bool updateoptimizerstr(const std::string& text, toptimizerswitches& switches);
// Names of wpoptimizerswitchstr and ALL, switched off by a NO prefix.
bool updatewpostr(const std::string& text, twpoptimizerswitches& switches);
// Names of debugswitchstr, switched off by a NO prefix.
bool updatedebugstr(const std::string& text, tdebugswitches& switches);
// Names of targetswitchstr, switched off by a trailing '-', with =value for
// the switches that take one; global is false for the directive, which may
// not change the switches marked global.
bool updatetargetswitchstr(const std::string& text, ttargetswitches& switches, bool global);
// Defines (on) or undefines the system macro of a target switch that
// changes.  Installed by the symbol layer, which holds the macros; the
// default does nothing.
using tsystemmacroproc = void (*)(const std::string& name, bool on);
extern tsystemmacroproc do_setsystemmacro;

}  // namespace zrk
