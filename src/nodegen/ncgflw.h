// The code generator's classes of control flow: while/repeat loops, if
// statements, exit, break, continue, goto and labels, and the exception
// frames of try..except, on handlers and try..finally (nodegen/cgexcept).  Each leaves a void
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

struct tehframetemps;
struct texceptionstate;

class tcgtryexceptnode : public ttryexceptnode {
 public:
  using ttryexceptnode::ttryexceptnode;
  void pass_generate_code() override;

 protected:
  tcgtryexceptnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtryexceptnode()); }
  // An exit, break or continue out of the protected part (inhandler
  // false) or out of a handler: pops the frame, destroys the handled
  // exception in a handler, and jumps to the outer label.
  virtual void emit_jump_out_of_try_except_frame(TAsmList& list, bool inhandler, const tehframetemps& t,
                                                 TAsmLabel* framelabel, TAsmLabel* outerlabel);
};

class tcgonnode : public tonnode {
 public:
  using tonnode::tonnode;
  void pass_generate_code() override;

 protected:
  tcgonnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgonnode()); }
};

class tcgtryfinallynode : public ttryfinallynode {
 public:
  using ttryfinallynode::ttryfinallynode;
  void pass_generate_code() override;

 protected:
  tcgtryfinallynode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgtryfinallynode()); }
  // An exit, break or continue out of the protected part: sets the reason
  // and runs the finally code through the exception label.
  virtual void emit_jump_out_of_try_finally_frame(TAsmList& list, int64_t reason, TAsmLabel* target,
                                                  const tehframetemps& t, TAsmLabel* framelabel);
  virtual TAsmLabel* get_jump_out_of_try_finally_frame_label(const texceptionstate& s);
  // The implicit frame of a safecall routine: the library's safecall
  // handler turns the exception into the routine's safecall result.
  void handle_safecall_exception();
};

void ncgflw_initialization();

}  // namespace zrk
