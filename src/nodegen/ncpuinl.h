// The AArch64 intrinsics: Abs of integers (cmp and cneg), Abs, Sqr and
// Sqrt of floating-point values (fabs, fmul, fsqrt).
#pragma once

#include "nodegen/ncginl.h"

namespace zrk {

class taarch64inlinenode : public tcginlinenode {
 public:
  using tcginlinenode::tcginlinenode;
  void second_abs_long() override;
  void second_abs_real() override;
  void second_sqr_real() override;
  void second_sqrt_real() override;

 protected:
  taarch64inlinenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64inlinenode()); }

 private:
  // The operand in a vector register; the node's location a new one.
  TRegister load_float_operand();
};

void ncpuinl_initialization();

}  // namespace zrk
