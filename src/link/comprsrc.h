// The resource compiler: the names of the resource tools that the options
// choose, and the resource steps of the module road.
#pragma once

#include <string>

namespace zrk {

// Resource linker (-FR) and resource-script compiler (-FC); empty means the
// target's own tools.
extern std::string rescompiler;
extern std::string rccompiler;
// Use the compiler's own resource tool also for resource scripts (-FF).
extern bool rcforcezrkres;

// After a module's assembler output: its resource files.  A module that
// names none has nothing to do.  A named file that doesn't exist is error
// 9031 and switches linking off.  Compiling resources comes with the
// resource tools; until then a named resource is error 02053, so that no
// program is linked without the resources it names.
void compileresourcefiles();
// Once for the main program or library, before its files go to the linker:
// the resource files of every used unit and of the main module into one
// resource object.  Nothing to do when no module names resources.
void collectresourcefiles();

}  // namespace zrk
