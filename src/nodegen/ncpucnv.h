// The AArch64 conversions: integer to boolean through a compare and cset
// (csetm for C-style booleans), integer to floating point with scvtf/ucvtf
// in a vector register.
#pragma once

#include "nodegen/ncgcnv.h"

namespace zrk {

class taarch64typeconvnode : public tcgtypeconvnode {
 public:
  using tcgtypeconvnode::tcgtypeconvnode;
  void second_int_to_bool() override;
  tnodeptr typecheck_int_to_real() override;
  tnodeptr first_int_to_real() override;
  void second_int_to_real() override;

 protected:
  taarch64typeconvnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64typeconvnode()); }
};

void ncpucnv_initialization();

}  // namespace zrk
