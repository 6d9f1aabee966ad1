// The roads of a module: unit, program or library, and package.
#pragma once

namespace zrk {

// Compiles the current module as a unit; false when it waits for units that
// are still being compiled.
bool proc_unit();
void proc_package();
void proc_program(bool islibrary);

}  // namespace zrk
