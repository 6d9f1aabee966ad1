// The code the compiler makes for a module as a whole: main routines,
// initialisation and finalisation, the tables the run-time library reads.
#pragma once

#include <string>

#include "symbols/symdef.h"

namespace zrk {

class tprocsym;

class tnodeutils {
 public:
  // The definition of a compiler-made main routine of the kind, named by
  // its assembler name, for the routine symbol.
  static tprocdef* create_main_procdef(const std::string& name, tproctypeoption potype, tprocsym* ps);
  // Whether a unit always gets initialisation or finalisation code.
  static bool force_init();
  static bool force_final();
};

}  // namespace zrk
