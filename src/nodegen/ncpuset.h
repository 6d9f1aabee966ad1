// The AArch64 case statement: longer subtract-and-branch lists and jump
// tables of 32-bit offsets in the routine's read-only data.
#pragma once

#include "nodegen/ncgset.h"

namespace zrk {

class taarch64casenode : public tcgcasenode {
 public:
  using tcgcasenode::tcgcasenode;
  void optimizevalues(int64_t& max_linear_list, uint64_t& max_dist) override;
  bool has_jumptable() override { return true; }
  void genjumptable(pcaselabel hp, const Tconstexprint& min_, const Tconstexprint& max_) override;
  void genlinearlist(pcaselabel hp) override;

 protected:
  taarch64casenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64casenode()); }
};

void ncpuset_initialization();

}  // namespace zrk
