// The AArch64 part of the optimiser's base questions: which instructions
// change a register.
#pragma once

#include "optimize/aoptbase.h"

namespace zrk {

class TAoptBaseCpu : public TAoptBase {
 public:
  // A written register operand of reg's type and number, or a pre- or
  // post-indexed reference with reg itself as its base.
  bool regmodifiedbyinstruction(TRegister reg, const tai* p) const override;
};

}  // namespace zrk
