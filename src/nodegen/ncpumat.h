// The AArch64 refinements of unary minus (fneg), div and mod (sdiv/udiv,
// shifts for powers of two, msub for the remainder, the test of a zero
// divisor) and boolean not (inverted flags).
#pragma once

#include "nodegen/ncgmat.h"

namespace zrk {

class taarch64unaryminusnode : public tcgunaryminusnode {
 public:
  using tcgunaryminusnode::tcgunaryminusnode;
  void second_float() override;

 protected:
  taarch64unaryminusnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64unaryminusnode()); }
};

class taarch64moddivnode : public tmoddivnode {
 public:
  using tmoddivnode::tmoddivnode;
  // The routine makes calls when the operator stays (the zero test).
  tnodeptr pass_1() override;
  void pass_generate_code() override;

 protected:
  taarch64moddivnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64moddivnode()); }

 private:
  // The quotient by a constant 1, -1 or power of two into result; false
  // for any other divisor.
  bool divide_by_constant(TRegister num, TRegister result);
  void divide_by_register(TRegister num, TRegister denum, TRegister result);
  void check_overflow(TRegister num, TRegister denum);
};

class taarch64notnode : public tcgnotnode {
 public:
  using tcgnotnode::tcgnotnode;
  void second_boolean() override;

 protected:
  taarch64notnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64notnode()); }
};

void ncpumat_initialization();

}  // namespace zrk
