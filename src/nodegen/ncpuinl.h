// The AArch64 intrinsics: Abs of integers (cmp and cneg), Abs, Sqr, Sqrt,
// Round, Trunc and FMA of floating-point values in vector registers (fabs,
// fmul, fsqrt, frintx and fcvtzs, fcvtzs, fmadd and its negated forms), and
// the frame (always x29).
#pragma once

#include "nodegen/ncginl.h"

namespace zrk {

class taarch64inlinenode : public tcginlinenode {
 public:
  using tcginlinenode::tcginlinenode;
  tnodeptr first_abs_real() override;
  tnodeptr first_sqr_real() override;
  tnodeptr first_sqrt_real() override;
  tnodeptr first_round_real() override;
  tnodeptr first_trunc_real() override;
  tnodeptr first_fma() override;
  void second_abs_long() override;
  void second_abs_real() override;
  void second_sqr_real() override;
  void second_sqrt_real() override;
  void second_round_real() override;
  void second_trunc_real() override;
  void second_fma() override;
  void second_get_frame() override;
  void second_prefetch() override;

 protected:
  taarch64inlinenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64inlinenode()); }

 private:
  // The operand in a vector register; the node's location a new one.
  TRegister load_float_operand();
  TRegister float_to_int_operand();
};

void ncpuinl_initialization();

}  // namespace zrk
