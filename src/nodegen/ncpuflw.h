// The AArch64 exception nodes.  On Windows on Arm a protected block calls
// no run-time routine: each protected range becomes a scope record of the
// routine's unwind data, read by the run-time library's language-specific
// handler.  An except scope names a filter table (class record, handler
// label) and the statement's end; a finally scope names a split-out
// routine "$fin$" holding a second copy of the finally block, which the
// unwinder calls with the owning routine's frame.  The normal path runs
// the finally block inline.  On every other target these classes generate
// what their parents generate.
#pragma once

#include "nodegen/ncgflw.h"
#include "nodes/nflw.h"

namespace zrk {

class TAsmLabel;
class tcgprocinfo;

// The state of the scope-table scheme.
struct tsehflowstate {
  // The end of the innermost try..except being generated; its on
  // handlers continue there.
  TAsmLabel* except_end_label = nullptr;
  // The scope-table scheme serves Windows on Arm (off: the set-jump
  // frames of every other target serve it too).
  bool enabled = true;
};
extern tsehflowstate sehflowstate;

// Whether the exception nodes of the current target use scope tables.
bool uses_seh_scopes();

class taarch64raisenode : public traisenode {
 public:
  using traisenode::traisenode;
  // A re-raise becomes a call of zrk_reraise that never returns.
  tnodeptr pass_1() override;

 protected:
  taarch64raisenode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64raisenode()); }
};

class taarch64onnode : public tcgonnode {
 public:
  using tcgonnode::tcgonnode;
  // One handler, entered from the filter table with the exception object
  // in x0.
  void pass_generate_code() override;

 protected:
  taarch64onnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64onnode()); }
};

class taarch64tryexceptnode : public tcgtryexceptnode {
 public:
  using tcgtryexceptnode::tcgtryexceptnode;
  // The protected range, the handlers, the filter table and the except
  // scope.
  void pass_generate_code() override;

 protected:
  taarch64tryexceptnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64tryexceptnode()); }
};

class taarch64tryfinallynode : public tcgtryfinallynode {
 public:
  // The inherited constructor, then (scope tables) the finally routine.
  taarch64tryfinallynode(tnodeptr l, tnodeptr r, bool implicit);
  taarch64tryfinallynode(tnodetype t, Tcompilerqmufile& f) : tcgtryfinallynode(t, f) {}

  // The inherited simplification; then the finally routine's body.
  tnodeptr simplify(bool forinline) override;
  // The protected range, the inline finally block and the finally scope.
  void pass_generate_code() override;
  // The inherited copy with a finally routine of its own.
  tnodeptr dogetcopy() const override;

  // The split-out finally routine (owned by the routine state it is
  // nested in).
  tcgprocinfo* finalizepi = nullptr;

 protected:
  taarch64tryfinallynode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new taarch64tryfinallynode()); }

 private:
  // A finally routine for the finally block of this node.
  void make_finally_routine();
};

// Binds craisenode, connode, ctryexceptnode and ctryfinallynode to these
// classes (after the generic flow nodes).
void ncpuflw_initialization();

}  // namespace zrk
