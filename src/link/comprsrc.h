// The resource compiler: the names of the resource tools that the options
// choose.
#pragma once

#include <string>

namespace zrk {

// Resource linker (-FR) and resource-script compiler (-FC); empty means the
// target's own tools.
extern std::string rescompiler;
extern std::string rccompiler;
// Use the compiler's own resource tool also for resource scripts (-FF).
extern bool rcforcezrkres;

}  // namespace zrk
