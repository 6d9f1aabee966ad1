// The main program unit: initialises every unit of the compiler in a fixed
// order, runs the compile driver and reports run-time errors on the way out.
#pragma once

namespace zrk {

// Runs the unit initialisations in their fixed order (once per process) and
// the finalisations in reverse order.  Test programs call them too.
void init_all_units();
void done_all_units();

// The whole program: returns the process exit status.
int zrk_main(int argc, char** argv);

}  // namespace zrk
