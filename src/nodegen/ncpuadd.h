// The AArch64 operators: comparisons (integer, boolean, small set,
// floating point), floating-point arithmetic, the widening 32 x 32 -> 64
// multiplication, and 64-bit integers through the ordinal paths.
#pragma once

#include "asmlist/cpubase.h"
#include "nodegen/ncgadd.h"

namespace zrk {

class taarch64addnode : public tcgaddnode {
 public:
  using tcgaddnode::tcgaddnode;

  bool use_generic_mul32to64() const override { return false; }
  bool use_fma() const override { return true; }

  void second_addfloat() override;
  void second_add64bit() override;
  void second_addordinal() override;
  void second_cmpfloat() override;
  void second_cmpboolean() override;
  void second_cmpsmallset() override;
  void second_cmp64bit() override;
  void second_cmpordinal() override;

  // The condition of an integer comparison (swapped operands included).
  tresflags getresflags(bool unsigned_) const;
  // The condition of a floating-point comparison after fcmpe.
  tresflags getfpuresflags() const;

 protected:
  taarch64addnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64addnode()); }

 private:
  // cmp reg, #v (cmn for negative values); the lowest value of the size
  // goes through a register, where its negation would not fit.
  void compare_const(TCgSize size, TRegister reg, int64_t v);
  void force_mm_operands();
};

void ncpuadd_initialization();

}  // namespace zrk
