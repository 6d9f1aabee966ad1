// Control flow: the loop and branch nodes (while and repeat, if, for), the
// jump nodes (exit, break, continue, goto, label) and the exception nodes
// (raise, try-except, try-finally, on).
#pragma once

#include "nodes/node.h"

namespace zrk {

class tlabelsym;
class TSymtable;

// ---------------------------------------------------------------------------
// Loops and branches

enum tloopflag : uint8_t {
  lf_backward = 0,            // a for loop counts down
  lf_test_at_begin = 2,       // the condition is tested before the first pass through the body
  lf_negate_test = 3,         // runs while the condition is false (repeat-until)
  lf_loopvar_free_after = 4,  // the for loop's variable does not matter after the loop
  lf_simplifying = 5,         // being simplified by doinlinesimplify
  lf_counter_only = 6         // turned into a count-down whose variable the body does not use
};
using tloopflags = tset<tloopflag, 1>;

// The common base of the loop-like nodes, with a third and a fourth child.
class tloopnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) {
    return nodetype_in<whilerepeatn, ifn, forn, tryexceptn>(n->nodetype);
  }
  // Takes the left child's position.
  tloopnode(tnodetype t, tnodeptr l, tnodeptr r, tnodeptr th, tnodeptr fo);
  tloopnode(tnodetype t, Tcompilerqmufile& f);
  // Frees the third and fourth children, then the binary ones.
  ~tloopnode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodetree(std::ostream& t) const override;

  tnodeptr third;
  tnodeptr fourth;
  tloopflags loopflags;

 protected:
  tloopnode() = default;
};

// left: the condition; right: the body (may be absent).
class twhilerepeatnode : public tloopnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == whilerepeatn; }
  // A while loop is (true, false), a repeat-until loop (false, true).
  twhilerepeatnode(tnodeptr condition, tnodeptr body, bool test_at_begin, bool negate);
  twhilerepeatnode(tnodetype t, Tcompilerqmufile& f) : tloopnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  twhilerepeatnode() = default;
  tnodeptr createforcopy() const override;
};

// left: the condition; right: the then branch; third: the else branch
// (either branch may be absent).
class tifnode : public tloopnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == ifn; }
  tifnode(tnodeptr condition, tnodeptr thenpart, tnodeptr elsepart);
  tifnode(tnodetype t, Tcompilerqmufile& f) : tloopnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;

  // The branch that a constant condition selects (a nothing node when it
  // is absent); with warn, warning 06018 for the branch left out.
  tnodeptr internalsimplify(bool warn);

 protected:
  tifnode() = default;
  tnodeptr createforcopy() const override;
};

// Whether a for loop with these bounds surely never runs: both are ordinal
// constants and the start lies past the end.
bool for_never_runs(const tnode* start, const tnode* end, bool backward);
// In the ISO modes a for loop that never runs assigns nothing, so its
// constant bounds need not fit the variable.
bool for_bounds_unchecked(const tnode* start, const tnode* end, bool backward);

// The loop unroller that the type check of a for loop asks when LOOPUNROLL
// is on, bound at start-up by the tree optimisers: the block that replaces
// the loop, or none.
using tunrollloopproc = tnodeptr (*)(tnode* n);
extern tunrollloopproc unroll_loop_proc;

// left: the loop variable (a load); right: the start value; third: the end
// value; fourth: the body (may be absent).
class tfornode : public tloopnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == forn; }
  tfornode(tnodeptr loopvar, tnodeptr start, tnodeptr end, tnodeptr body, bool backward);
  tfornode(tnodetype t, Tcompilerqmufile& f) : tloopnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;

  // A new block that does what the loop does; the body is moved out of the
  // node, which the caller frees.
  tnodeptr makewhileloop();
  // Whether the while form steps the variable once more after the last
  // iteration (constant bounds, a variable not needed after the loop, no
  // continue), so that it ends one step past the end value.
  bool steps_past_end() const;

  tnode* entrylabel = nullptr;  // set by the loop unroller; neither stored nor copied
  // The step from one pass through the body to the next, the body's
  // successor for the data-flow analysis (optimize/optutils.h); neither
  // stored nor copied.
  tnodeptr loopiteration;

 protected:
  tfornode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Jumps

// left: the assignment of the result value, or absent.
class texitnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == exitn; }
  explicit texitnode(tnodeptr value);
  texitnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  texitnode() = default;
  tnodeptr createforcopy() const override;
};

class tbreaknode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == breakn; }
  tbreaknode();
  tbreaknode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tnodeptr createforcopy() const override;
};

class tcontinuenode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == continuen; }
  tcontinuenode();
  tcontinuenode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tnodeptr createforcopy() const override;
};

class tlabelnode;

class tgotonode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == goton; }
  explicit tgotonode(tlabelsym* p);
  tgotonode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void resolveqmuidx() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  // No two gotos are equal.
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  int32_t labelnodeidx = 0;         // index of the label node while loading
  tlabelsym* labelsym = nullptr;    // not owned
  tlabelnode* labelnode = nullptr;  // the target, not owned
  int32_t exceptionblock = 0;

 protected:
  tgotonode() = default;
  tnodeptr createforcopy() const override;

 private:
  tnodeptr nonlocal_goto(uint8_t level);
};

// left: the labelled statement (may be absent).
class tlabelnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == labeln; }
  // Sets the symbol's code field to the node.
  tlabelnode(tnodeptr l, tlabelsym* alabsym);
  tlabelnode(tnodetype t, Tcompilerqmufile& f);
  // A label symbol without owner table (compiler-made) dies with the node;
  // another forgets the node.
  ~tlabelnode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  // No two labels are equal.
  bool docompare(const tnode* p) const override;
  // The same copy every time during one tree copy (recorded in copiedto).
  tnodeptr dogetcopy() const override;

  int32_t exceptionblock = 0;
  // The copy made by the tree copy in progress; not owned.  Set only by
  // dogetcopy and cleared by getcopy, which count it in
  // nodesstate.labelcopies.
  mutable tlabelnode* copiedto = nullptr;
  tlabelsym* labsym = nullptr;

 protected:
  tlabelnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Exceptions

// left: the exception object (absent for a re-raise); right: the address;
// third: the frame (both may be absent).
class traisenode : public ttertiarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == raisen; }
  traisenode(tnodeptr l, tnodeptr r, tnodeptr th);
  traisenode(tnodetype t, Tcompilerqmufile& f) : ttertiarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  traisenode() = default;
  tnodeptr createforcopy() const override;
};

// left: the try block; right: the first on handler; third: the handler
// without on clauses or the else part.
class ttryexceptnode : public tloopnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == tryexceptn; }
  ttryexceptnode(tnodeptr l, tnodeptr r, tnodeptr th);
  ttryexceptnode(tnodetype t, Tcompilerqmufile& f) : tloopnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;

  // --- virtual operations added, in slot order
  virtual void adjust_estimated_stack_size();

 protected:
  ttryexceptnode() = default;
  tnodeptr createforcopy() const override;
};

// left: the try block; right: the finally block; third: used by code
// generation.
class ttryfinallynode : public ttertiarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == tryfinallyn; }
  ttryfinallynode(tnodeptr l, tnodeptr r, bool implicit);
  ttryfinallynode(tnodetype t, Tcompilerqmufile& f) : ttertiarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;
  tnodeptr dogetcopy() const override;

  // --- virtual operations added, in slot order
  virtual void adjust_estimated_stack_size();

  bool implicitframe = false;  // not stored

 protected:
  ttryfinallynode() = default;
  tnodeptr createforcopy() const override;
};

// left: the next on handler of the except block; right: the handler's
// statement.  The exception table and type are set by the parser.
class tonnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == onn; }
  tonnode(tnodeptr l, tnodeptr r);
  tonnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}
  ~tonnode() override;

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  TSymtable* excepTSymtable = nullptr;  // owned (a share of the table)
  tdef* excepttype = nullptr;           // not owned

 protected:
  tonnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Class variables

struct twhilerepeatnodeclass {
  std::unique_ptr<twhilerepeatnode> (*create)(tnodeptr condition, tnodeptr body, bool test_at_begin,
                                              bool negate);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr twhilerepeatnodeclass class_of() {
    return {[](tnodeptr c, tnodeptr b, bool tb, bool n) -> std::unique_ptr<twhilerepeatnode> {
              return std::make_unique<D>(std::move(c), std::move(b), tb, n);
            },
            qmuload_of<D>};
  }
};

struct tifnodeclass {
  std::unique_ptr<tifnode> (*create)(tnodeptr condition, tnodeptr thenpart, tnodeptr elsepart);
  // The same, marked nf_internal (no unreachable-code warnings).
  std::unique_ptr<tifnode> (*create_internal)(tnodeptr condition, tnodeptr thenpart, tnodeptr elsepart);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tifnodeclass class_of() {
    return {[](tnodeptr c, tnodeptr t, tnodeptr e) -> std::unique_ptr<tifnode> {
              return std::make_unique<D>(std::move(c), std::move(t), std::move(e));
            },
            [](tnodeptr c, tnodeptr t, tnodeptr e) -> std::unique_ptr<tifnode> {
              auto n = std::make_unique<D>(std::move(c), std::move(t), std::move(e));
              n->flags.include(nf_internal);
              return n;
            },
            qmuload_of<D>};
  }
};

struct tfornodeclass {
  std::unique_ptr<tfornode> (*create)(tnodeptr loopvar, tnodeptr start, tnodeptr end, tnodeptr body,
                                      bool backward);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tfornodeclass class_of() {
    return {[](tnodeptr v, tnodeptr s, tnodeptr e, tnodeptr b, bool bw) -> std::unique_ptr<tfornode> {
              return std::make_unique<D>(std::move(v), std::move(s), std::move(e), std::move(b), bw);
            },
            qmuload_of<D>};
  }
};

struct texitnodeclass {
  std::unique_ptr<texitnode> (*create)(tnodeptr value);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr texitnodeclass class_of() {
    return {[](tnodeptr v) -> std::unique_ptr<texitnode> { return std::make_unique<D>(std::move(v)); },
            qmuload_of<D>};
  }
};

struct tbreaknodeclass {
  std::unique_ptr<tbreaknode> (*create)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tbreaknodeclass class_of() {
    return {[]() -> std::unique_ptr<tbreaknode> { return std::make_unique<D>(); }, qmuload_of<D>};
  }
};

struct tcontinuenodeclass {
  std::unique_ptr<tcontinuenode> (*create)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tcontinuenodeclass class_of() {
    return {[]() -> std::unique_ptr<tcontinuenode> { return std::make_unique<D>(); }, qmuload_of<D>};
  }
};

struct tgotonodeclass {
  std::unique_ptr<tgotonode> (*create)(tlabelsym* p);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tgotonodeclass class_of() {
    return {[](tlabelsym* p) -> std::unique_ptr<tgotonode> { return std::make_unique<D>(p); }, qmuload_of<D>};
  }
};

struct tlabelnodeclass {
  std::unique_ptr<tlabelnode> (*create)(tnodeptr l, tlabelsym* alabsym);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tlabelnodeclass class_of() {
    return {[](tnodeptr l, tlabelsym* s) -> std::unique_ptr<tlabelnode> {
              return std::make_unique<D>(std::move(l), s);
            },
            qmuload_of<D>};
  }
};

struct traisenodeclass {
  std::unique_ptr<traisenode> (*create)(tnodeptr l, tnodeptr r, tnodeptr th);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr traisenodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r, tnodeptr t) -> std::unique_ptr<traisenode> {
              return std::make_unique<D>(std::move(l), std::move(r), std::move(t));
            },
            qmuload_of<D>};
  }
};

struct ttryexceptnodeclass {
  std::unique_ptr<ttryexceptnode> (*create)(tnodeptr l, tnodeptr r, tnodeptr th);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttryexceptnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r, tnodeptr t) -> std::unique_ptr<ttryexceptnode> {
              return std::make_unique<D>(std::move(l), std::move(r), std::move(t));
            },
            qmuload_of<D>};
  }
};

struct ttryfinallynodeclass {
  std::unique_ptr<ttryfinallynode> (*create)(tnodeptr l, tnodeptr r);
  std::unique_ptr<ttryfinallynode> (*create_implicit)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttryfinallynodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<ttryfinallynode> {
              return std::make_unique<D>(std::move(l), std::move(r), false);
            },
            [](tnodeptr l, tnodeptr r) -> std::unique_ptr<ttryfinallynode> {
              return std::make_unique<D>(std::move(l), std::move(r), true);
            },
            qmuload_of<D>};
  }
};

struct tonnodeclass {
  std::unique_ptr<tonnode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tonnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tonnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

extern twhilerepeatnodeclass cwhilerepeatnode;
extern tifnodeclass cifnode;
extern tfornodeclass cfornode;
extern texitnodeclass cexitnode;
extern tbreaknodeclass cbreaknode;
extern tcontinuenodeclass ccontinuenode;
extern tgotonodeclass cgotonode;
extern tlabelnodeclass clabelnode;
extern traisenodeclass craisenode;
extern ttryexceptnodeclass ctryexceptnode;
extern ttryfinallynodeclass ctryfinallynode;
extern tonnodeclass connode;

// Whether the compiler may protect code with frames of its own (the
// implicit try..finally of managed data): the switch is on and the
// run-time library has exceptions.
bool implicit_exception_frames();

// ---------------------------------------------------------------------------
// For-in loops

// The statements of `for loopvar in collection do body`: a counting loop
// over a type, the characters of a string, the elements of an array or the
// members of a set, or a while loop driven by an enumerator (an
// `operator enumerator`, a GetEnumerator of a helper or of the collection's
// own type). Takes the loop variable and the body; the type-checked
// collection is only copied. After a reported error an error node.
tnodeptr create_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection);

// Replaces every for loop of the tree by its while form; true when one was
// replaced.
bool convertforloops(tnodeptr& n);
// When the place holds a for loop, puts its while form there (through the
// first pass) and gives true; the children are left as they are.
bool convertforloop(tnodeptr& n);

// Binds the class variables of these nodes to their front-end classes.
void nflw_initialization();

}  // namespace zrk
