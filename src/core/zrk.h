// The main program unit: initialises every unit of the compiler in a fixed
// order, runs the compile driver and reports run-time errors on the way out.
#pragma once

namespace zrk {

// Runs the unit initialisations in their fixed order and the finalisations
// in reverse order.  A second init_all_units before done_all_units does
// nothing; after done_all_units the units can be initialised afresh (test
// programs do so for a clean registry).
void init_all_units();
void done_all_units();

// The whole program: returns the process exit status.
int zrk_main(int argc, char** argv);

}  // namespace zrk
