// Set-up of the parser layer and the per-module compile routine.
#pragma once

#include <string>

namespace zrk {

// Rows of the start-up table after the options and the scanner: the module
// lists, the run-time type writer, the assemble-and-link script and the
// module-definition file.
void initparser();
void doneparser();

namespace parser {
// Compiles one module file: the main source from the driver, or a used
// unit from the module loader (recursively).
void compile(const std::string& filename);
}  // namespace parser

}  // namespace zrk
