// The generic code generator of intrinsic routines: Length, Pred and Succ,
// Inc and Dec, Include and Exclude on small sets, the in-place operator
// forms, Abs, the frame pointer, the caller's frame and return address,
// and the location-only intrinsics
// (Unaligned, Aligned, Volatile).  The floating-point intrinsics are the
// target's.
#pragma once

#include "nodes/ninl.h"

namespace zrk {

class tcginlinenode : public tinlinenode {
 public:
  using tinlinenode::tinlinenode;
  void pass_generate_code() override;

  // --- virtual operations added, in slot order (those of this build)
  virtual void second_length();
  virtual void second_high();
  virtual void second_predsucc();
  virtual void second_incdec();
  virtual void second_includeexclude();
  virtual void second_AndOrXorShiftRot_assign();
  virtual void second_NegNot_assign();
  virtual void second_get_frame();
  virtual void second_get_caller_frame();
  virtual void second_get_caller_addr();
  virtual void second_prefetch();
  virtual void second_abs_long();
  virtual void second_rox_sar();
  virtual void second_bsfbsr();
  virtual void second_abs_real();
  virtual void second_sqr_real();
  virtual void second_sqrt_real();
  virtual void second_round_real();
  virtual void second_trunc_real();
  virtual void second_fma();
  // The intrinsics no generic handler covers (internal error 2017110103 here).
  virtual void pass_generate_code_cpu();

 protected:
  tcginlinenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcginlinenode()); }
  // The value of the nth parameter (from 0) of a parameter list, or the
  // operand itself when the intrinsic has one operand.
  tnode* operand(int n) const;
  void second_location_only();
};

void ncginl_initialization();

}  // namespace zrk
