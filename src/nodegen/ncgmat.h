// The generic code generators of unary minus, div and mod, shifts and not.
#pragma once

#include "codegen/cgbase.h"
#include "nodes/nmat.h"

namespace zrk {

class tcgunaryminusnode : public tunaryminusnode {
 public:
  using tunaryminusnode::tunaryminusnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  // Flips the sign bit of the floating-point value in r through memory.
  virtual void emit_float_sign_change(TRegister r, tdef* def);
  virtual void second_integer();
  virtual void second_float();
  virtual void second_float_emulated();

 protected:
  tcgunaryminusnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgunaryminusnode()); }
};

// Division through a target's instructions; abstract.
class tcgmoddivnode : public tmoddivnode {
 public:
  using tmoddivnode::tmoddivnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order: quotient or remainder of
  // the dividend register by the divisor register, into the dividend register.
  virtual void emit_division(bool signed_, TRegister denum, TRegister num) = 0;
  virtual void emit_remainder(bool signed_, TRegister denum, TRegister num) = 0;

 protected:
  tcgmoddivnode() = default;
};

class tcgshlshrnode : public tshlshrnode {
 public:
  using tshlshrnode::tshlshrnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  virtual void second_integer();

 protected:
  tcgshlshrnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgshlshrnode()); }
};

class tcgnotnode : public tnotnode {
 public:
  using tnotnode::tnotnode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order
  virtual void second_boolean() = 0;
  virtual void second_integer();

  // A jump operand: the node jumps with the labels exchanged (true).
  bool handle_locjump();

 protected:
  tcgnotnode() = default;
};

void ncgmat_initialization();

}  // namespace zrk
