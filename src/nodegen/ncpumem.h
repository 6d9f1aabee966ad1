// The AArch64 refinements of memory access: indexes scaled in the
// addressing mode (lsl, sxtw, uxtw), 32-bit index registers, and the stack
// pointer never handed out as a parent frame pointer.
#pragma once

#include "nodegen/ncgmem.h"

namespace zrk {

class taarch64loadparentfpnode : public tcgloadparentfpnode {
 public:
  using tcgloadparentfpnode::tcgloadparentfpnode;
  void pass_generate_code() override;

 protected:
  taarch64loadparentfpnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64loadparentfpnode()); }
};

class taarch64vecnode : public tcgvecnode {
 public:
  using tcgvecnode::tcgvecnode;
  bool valid_index_size(TCgSize size) override;
  void update_reference_reg_mul(TRegister reg, tdef* indexdef, int64_t l) override;

 protected:
  taarch64vecnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64vecnode()); }
};

void ncpumem_initialization();

}  // namespace zrk
