// The code generator's classes of the constants that live in no data:
// ordinal, pointer and nil constants become constant locations that their
// consumer folds into instructions.
#pragma once

#include "nodes/ncon.h"

namespace zrk {

class tcgordconstnode : public tordconstnode {
 public:
  using tordconstnode::tordconstnode;
  void pass_generate_code() override;

 protected:
  tcgordconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgordconstnode()); }
};

class tcgpointerconstnode : public tpointerconstnode {
 public:
  using tpointerconstnode::tpointerconstnode;
  void pass_generate_code() override;

 protected:
  tcgpointerconstnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgpointerconstnode()); }
};

class tcgnilnode : public tnilnode {
 public:
  using tnilnode::tnilnode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgnilnode>(); }
};

void ncgcon_initialization();

}  // namespace zrk
