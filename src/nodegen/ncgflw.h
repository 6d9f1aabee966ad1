// The code generator's classes of control flow: while/repeat loops, if
// statements, exit, break, continue, goto and labels.  Each leaves a void
// location and keeps the flow-control state up to date.
#pragma once

#include <memory>

#include "nodegen/ncgutil.h"
#include "nodes/nflw.h"

namespace zrk {

class TAsmLabel;

class tcgwhilerepeatnode : public twhilerepeatnode {
 public:
  using twhilerepeatnode::twhilerepeatnode;
  void pass_generate_code() override;
  // Keeps the register variables of the loop live across its back edge:
  // at the loop's entry (true) and exit (false).
  void sync_regvars(bool checkusedregvars);

 protected:
  tcgwhilerepeatnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgwhilerepeatnode()); }

 private:
  std::unique_ptr<tusedregvars> usedregvars;
};

class tcgifnode : public tifnode {
 public:
  using tifnode::tifnode;
  void pass_generate_code() override;

 protected:
  tcgifnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgifnode()); }
};

// For loops are while loops by the time code is generated (internal error
// 2015082501).
class tcgfornode : public tfornode {
 public:
  using tfornode::tfornode;
  void pass_generate_code() override;

 protected:
  tcgfornode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgfornode()); }
};

class tcgexitnode : public texitnode {
 public:
  using texitnode::texitnode;
  void pass_generate_code() override;

 protected:
  tcgexitnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgexitnode()); }
};

class tcgbreaknode : public tbreaknode {
 public:
  using tbreaknode::tbreaknode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgbreaknode>(); }
};

class tcgcontinuenode : public tcontinuenode {
 public:
  using tcontinuenode::tcontinuenode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgcontinuenode>(); }
};

class tcggotonode : public tgotonode {
 public:
  using tgotonode::tgotonode;
  void pass_generate_code() override;

 protected:
  tcggotonode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcggotonode()); }
};

class tcglabelnode : public tlabelnode {
 public:
  using tlabelnode::tlabelnode;
  void pass_generate_code() override;
  // The label's assembler label, shared with the gotos: made on the first
  // call (a global jump label for a label reached from another level).
  TAsmLabel* getasmlabel();

 protected:
  tcglabelnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcglabelnode()); }

 private:
  TAsmLabel* asmlabel = nullptr;
};

void ncgflw_initialization();

}  // namespace zrk
