// Arithmetic besides the binary operator node: div and mod, the shifts,
// unary minus, unary plus and not.
#pragma once

#include "nodes/node.h"

namespace zrk {

// divn and modn.
class tmoddivnode : public tbinopnode {
 public:
  // One class serves both node types, so a successful cast to it does not tell div from mod; code
  // that cares must still look at nodetype.
  static bool classof(const tnode* n) { return nodetype_in<divn, modn>(n->nodetype); }
  // Takes over both operand trees; the caller's pointers are empty afterwards. The node type is
  // not checked here, and any value other than divn or modn would make classof reject the node.
  tmoddivnode(tnodetype t, tnodeptr l, tnodeptr r) : tbinopnode(t, std::move(l), std::move(r)) {
    plainfree = true;
  }
  // The base reads everything from f because this class adds no stored fields. A new persistent
  // field would have to be read here and written in a matching qmuwrite, in the same order.
  tmoddivnode(tnodetype t, Tcompilerqmufile& f) : tbinopnode(t, f) { plainfree = true; }

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;

  // --- virtual operations added, in slot order (the first-pass hooks)
  virtual bool use_moddiv64bitint_helper() const;
  virtual tnodeptr first_moddiv64bitint();
  virtual tnodeptr firstoptimize();
  virtual tnodeptr first_moddivint();

 protected:
  // Leaves the node without operands, so it is kept from outside callers and serves createforcopy.
  tmoddivnode() = default;
  // The operand types brought to one integer type, and the result type.
  void balance_operands();
  // Both operands integer constants.
  tnodeptr fold_constants(bool forinline);
  // The block computing the remainder of ISO Pascal, never negative.
  tnodeptr iso_remainder();
  // Supplies only an empty node of the right class for dogetcopy to fill. A derived class needs
  // its own override, or its copies would come out as plain tmoddivnode objects.
  tnodeptr createforcopy() const override;
};

// shln and shrn: left is the value, right the count.
class tshlshrnode : public tbinopnode {
 public:
  static bool classof(const tnode* n) { return nodetype_in<shln, shrn>(n->nodetype); }
  tshlshrnode(tnodetype t, tnodeptr l, tnodeptr r) : tbinopnode(t, std::move(l), std::move(r)) {
    plainfree = true;
  }
  tshlshrnode(tnodetype t, Tcompilerqmufile& f) : tbinopnode(t, f) { plainfree = true; }

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;

 protected:
  tshlshrnode() = default;
  tnodeptr createforcopy() const override;
};

class tunaryminusnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == unaryminusn; }
  // The node type is fixed here, so callers pass only the operand. Being explicit, it keeps a bare
  // operand tree from turning silently into a negation.
  explicit tunaryminusnode(tnodeptr l) : tunarynode(unaryminusn, std::move(l)) { plainfree = true; }
  tunaryminusnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { plainfree = true; }

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;

 protected:
  tunaryminusnode() = default;
  tnodeptr createforcopy() const override;
};

// Unlike the other operators here, it has no simplify of its own and inherits the base behaviour.
class tunaryplusnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == unaryplusn; }
  explicit tunaryplusnode(tnodeptr l) : tunarynode(unaryplusn, std::move(l)) {}
  tunaryplusnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {}

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;

 protected:
  tunaryplusnode() = default;
  tnodeptr createforcopy() const override;
};

class tnotnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == notn; }
  explicit tnotnode(tnodeptr l) : tunarynode(notn, std::move(l)) { plainfree = true; }
  tnotnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { plainfree = true; }

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;

 protected:
  tnotnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Class variables

struct tmoddivnodeclass {
  // Returns the front-end type whichever class is really built, so callers need not know the
  // derived class.
  std::unique_ptr<tmoddivnode> (*create)(tnodetype t, tnodeptr l, tnodeptr r);
  // Set together with create from the same D, so nodes read back from a file get the same class as
  // freshly built ones.
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tmoddivnodeclass class_of() {
    // The lambda must stay free of captures, or it would no longer convert to the plain function
    // pointer stored in create.
    return {[](tnodetype t, tnodeptr l, tnodeptr r) -> std::unique_ptr<tmoddivnode> {
              return std::make_unique<D>(t, std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct tshlshrnodeclass {
  std::unique_ptr<tshlshrnode> (*create)(tnodetype t, tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tshlshrnodeclass class_of() {
    return {[](tnodetype t, tnodeptr l, tnodeptr r) -> std::unique_ptr<tshlshrnode> {
              return std::make_unique<D>(t, std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

// N is the class callers see and D the one constructed; D must derive from N and be constructible
// from a single operand.
template <class N>
struct tunaryopnodeclass {
  std::unique_ptr<N> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tunaryopnodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<N> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};
using tunaryminusnodeclass = tunaryopnodeclass<tunaryminusnode>;
using tunaryplusnodeclass = tunaryopnodeclass<tunaryplusnode>;
using tnotnodeclass = tunaryopnodeclass<tnotnode>;

// These variables are writable, so a derived class is installed by assigning class_of<D>(). Do
// that after nmat_initialization, which would otherwise overwrite it.
extern tmoddivnodeclass cmoddivnode;
extern tshlshrnodeclass cshlshrnode;
extern tunaryminusnodeclass cunaryminusnode;
extern tunaryplusnodeclass cunaryplusnode;
extern tnotnodeclass cnotnode;

// Binds the class variables of these nodes to their front-end classes.
void nmat_initialization();

}  // namespace zrk
