// The binary operator node: arithmetic, comparisons, boolean and set
// operators, string and dynamic-array concatenation (every kind the node
// class table gives caddnode).
#pragma once

#include <functional>
#include <string>

#include "nodes/node.h"

namespace zrk {

class taddnode : public tbinopnode {
 public:
  static bool classof(const tnode* n) {
    return nodetype_in<addn, muln, subn, symdifn, ltn, lten, gtn, gten, equaln, unequaln, orn, xorn, slashn,
                       andn, starstarn, addoptn>(n->nodetype);
  }
  taddnode(tnodetype t, tnodeptr l, tnodeptr r) : tbinopnode(t, std::move(l), std::move(r)) { plainfree = true; }
  taddnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  // --- virtual operations added, in slot order: the hooks of the first
  // pass, which the code generator's classes override
  virtual tnodeptr first_addstring();
  virtual tnodeptr first_addset();
  virtual tnodeptr first_adddynarray();
  virtual tnodeptr first_add64bitint();
  // expectloc LOC_REGISTER.
  virtual tnodeptr first_addpointer();
  // expectloc LOC_FLAGS.
  virtual tnodeptr first_cmppointer();
  virtual bool use_generic_mul32to64() const { return true; }
  virtual bool use_generic_mul64bit() const { return true; }
  virtual bool use_fma() const { return false; }
  virtual tnodeptr first_addfloat();
  virtual tnodeptr first_addfloat_soft();

  // The decisions of the type check after the operands are checked.
  tnodeptr pass_typecheck_internal();
  // For a comparison with an integer constant on one side: whether the
  // range of the other side decides it, and the outcome in res.
  bool cmp_of_disjunct_ranges(bool& res) const;
  // Narrows a 64-bit product of two 32-bit values to a 32x32 multiplication.
  bool try_make_mul32to64();
  // a * b + c (and its subtracting and squaring forms) as the fused
  // multiply-add intrinsic under fast math, or nil.
  tnodeptr try_fma(const tdef* ld, const tdef* rd);
  // The floating-point type an operation on ld and rd is computed in (at
  // least one of them a floating-point type).
  static tdef* choose_resultrealdef(tdef* ld, tdef* rd);

  // The floating-point type the operation is computed in; set by the type check.
  tdef* resultrealdef = nullptr;
  tderef resultrealdefderef;

 protected:
  taddnode() = default;
  tnodeptr createforcopy() const override;
};

struct taddnodeclass {
  std::unique_ptr<taddnode> (*create)(tnodetype t, tnodeptr l, tnodeptr r);
  // Made by the compiler (nf_internal): folding, rewrites and lowerings.
  std::unique_ptr<taddnode> (*create_internal)(tnodetype t, tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr taddnodeclass class_of() {
    return {[](tnodetype t, tnodeptr l, tnodeptr r) -> std::unique_ptr<taddnode> {
              return std::make_unique<D>(t, std::move(l), std::move(r));
            },
            [](tnodetype t, tnodeptr l, tnodeptr r) -> std::unique_ptr<taddnode> {
              auto n = std::make_unique<D>(t, std::move(l), std::move(r));
              n->flags.include(nf_internal);
              return n;
            },
            qmuload_of<D>};
  }
};

extern taddnodeclass caddnode;

// The assignment whose target may take the value of n directly: n is its
// whole right side and the target a variable of n's type; else nil.
tassignmentnode* direct_assignment_of(const tnode& n);
// The call of a helper whose first parameter is the destination of the
// value of n: the assignment's target when n is the whole right side of an
// assignment to a variable of n's type (the assignment is then done),
// else a temporary whose value the block returns.
tnodeptr deliver_into_target(tnode& n, const std::string& name,
                             const std::function<tnodeptr(tnodeptr dest)>& params);

// Binds the class variable to the front-end class.
void nadd_initialization();

}  // namespace zrk
