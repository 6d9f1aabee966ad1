// The code generator's classes of the structural nodes: the empty
// statement, statement lists, blocks (with their own exit label when an
// inlined body needs one) and the temporaries the front end makes.
#pragma once

#include "nodes/nbas.h"

namespace zrk {

class tcgnothingnode : public tnothingnode {
 public:
  using tnothingnode::tnothingnode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgnothingnode>(); }
};

class tcgstatementnode : public tstatementnode {
 public:
  using tstatementnode::tstatementnode;
  void pass_generate_code() override;

 protected:
  tcgstatementnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgstatementnode()); }
};

class tcgblocknode : public tblocknode {
 public:
  using tblocknode::tblocknode;
  void pass_generate_code() override;

 protected:
  tcgblocknode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgblocknode()); }
};

class tcgtempcreatenode : public ttempcreatenode {
 public:
  using ttempcreatenode::ttempcreatenode;
  void pass_generate_code() override;

 protected:
  tcgtempcreatenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtempcreatenode()); }
};

class tcgtemprefnode : public ttemprefnode {
 public:
  using ttemprefnode::ttemprefnode;
  void pass_generate_code() override;
  // Moves the stack temporary to another slot (the assignment's reuse of
  // its target).
  void changelocation(const treference& location);

 protected:
  tcgtemprefnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtemprefnode()); }
};

class tcgtempdeletenode : public ttempdeletenode {
 public:
  using ttempdeletenode::ttempdeletenode;
  void pass_generate_code() override;

 protected:
  tcgtempdeletenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtempdeletenode()); }
};

void ncgbas_initialization();

}  // namespace zrk
