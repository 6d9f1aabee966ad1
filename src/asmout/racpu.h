// The AArch64 operand and instruction records of the inline assembler.
#pragma once

#include "asmout/rautils.h"

namespace zrk {

class TAArch64Operand : public TOperand {};

class TAArch64Instruction : public TInstruction {
 public:
  TAArch64Instruction() { createoperands(); }
  TOperand* newoperand() override { return new TAArch64Operand(); }
  // The inherited conversion, then the postfix.
  tai_cpu_abstract* concatinstruction(TAsmList& list) override;
  // Operand 1 is an x register.
  bool is64bit() const;
  // The access size that memory references are checked against (07048
  // for a postfix that does not fit a 32-bit register).
  TCgSize cgsize() const;

  toppostfix oppostfix = PF_None;
};

}  // namespace zrk
