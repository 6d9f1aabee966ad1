// Set-up of the parser layer and the per-module compile routine.
#pragma once

#include <string>

namespace zrk {

// Called once by the driver after the options were read, and at its end.
void initparser();
void doneparser();

namespace parser {
// Compiles one module file: the main source from the driver, or a used
// unit from the module loader (recursively).
void compile(const std::string& filename);
}  // namespace parser

}  // namespace zrk
