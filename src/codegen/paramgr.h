// The parameter manager: the calling convention of the run.  For now only
// the operations the symbol layer calls; the code generator supplies the
// AArch64 manager.
#pragma once

#include <cstdint>

#include "core/cclasses.h"

namespace zrk {

class tabstractprocdef;
class TJXList;

// The sides of a call for which parameter locations are asked.
enum tcallercallee : uint8_t { callnoside = 0, callerside = 1, calleeside = 2, callbothsides = 3 };

class tparamanager : public TObject {
 public:
  // True when parameters are not placed in a fixed stack area.
  virtual bool use_stackalloc() const { return false; }
  // Assigns the locations of all parameters and the result of a routine
  // for one side; the size of the stack argument area.
  virtual int32_t create_paraloc_info(tabstractprocdef* pd, tcallercallee side) = 0;
  // The same for a C-style variadic routine.
  virtual int32_t create_varargs_paraloc_info(tabstractprocdef* pd, tcallercallee side, TJXList* varargs) = 0;
};

// The parameter manager of the run (none until the code generator sets it).
extern tparamanager* paramanager;

}  // namespace zrk
