// The main program: starts the registrations of the start-up table, runs the
// compile driver, stops the table and reports run-time errors on the way
// out.
#pragma once

#include <string>

namespace zrk {

// Starts the registration rows of the start-up table (what is started
// already is kept); done_all_units stops every started row, the run's
// included, so that the registrations can be made afresh.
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
