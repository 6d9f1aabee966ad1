// The AArch64 floating-point constant: a value that fmov encodes, and
// positive zero, are built in a vector register without any data.
#pragma once

#include "nodegen/ncgcon.h"

namespace zrk {

class taarch64realconstnode : public tcgrealconstnode {
 public:
  using tcgrealconstnode::tcgrealconstnode;
  tnodeptr pass_1() override;
  void pass_generate_code() override;

 protected:
  taarch64realconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64realconstnode()); }

 private:
  bool is_immediate() const;
};

void ncpucon_initialization();

}  // namespace zrk
