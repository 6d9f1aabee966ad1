// The main program unit: initialises every unit of the compiler in a fixed
// order, runs the compile driver and reports run-time errors on the way out.
#pragma once

#include <string>

namespace zrk {

// Runs the unit initialisations in their fixed order and the finalisations
// in reverse order.  A second init_all_units before done_all_units does
// nothing; after done_all_units the units can be initialised afresh (test
// programs do so for a clean registry).
void init_all_units();
void done_all_units();

// The report of a run-time error that ends the process: the text for the
// codes 100, 101, 202 and 203, a run-time error line with the text for any
// other code, then "Compilation aborted " with the current file and line.
std::string runtime_error_report(int code, const std::string& text);

// The whole program: returns the process exit status; no exception leaves
// it, a run-time error gives its report on standard output and status 1.
int zrk_main(int argc, char** argv);

}  // namespace zrk
