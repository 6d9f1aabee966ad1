#include "nodes/nmat.h"

#include "nodes/pass_1.h"

namespace zrk {

tmoddivnodeclass cmoddivnode;
tshlshrnodeclass cshlshrnode;
tunaryminusnodeclass cunaryminusnode;
tunaryplusnodeclass cunaryplusnode;
tnotnodeclass cnotnode;

void nmat_initialization() {
  cmoddivnode = tmoddivnodeclass::class_of<tmoddivnode>();
  cshlshrnode = tshlshrnodeclass::class_of<tshlshrnode>();
  cunaryminusnode = tunaryminusnodeclass::class_of<tunaryminusnode>();
  cunaryplusnode = tunaryplusnodeclass::class_of<tunaryplusnode>();
  cnotnode = tnotnodeclass::class_of<tnotnode>();
}

namespace {

// The minimal check of an operator: the operands checked, the type of the
// left operand.
void typecheck_operands(tunarynode& n, tnodeptr* right) {
  typecheckpass(n.left);
  if (right) typecheckpass(*right);
  if (!codegenerror) n.resultdef = n.left->resultdef;
}

void firstpass_operands(tunarynode& n, tnodeptr* right) {
  firstpass(n.left);
  if (right) firstpass(*right);
  n.expectloc = LOC_REGISTER;
}

}  // namespace

// ---------------------------------------------------------------------------
// tmoddivnode

tnodeptr tmoddivnode::pass_typecheck() {
  // filled in with expressions work: operand types, division by zero,
  // currency and the ISO remainder
  typecheck_operands(*this, &right);
  return nullptr;
}

tnodeptr tmoddivnode::simplify(bool /*forinline*/) {
  // filled in with expressions work: constant operands
  return nullptr;
}

tnodeptr tmoddivnode::pass_1() {
  // filled in with expressions work: the power-of-two rewrite and the
  // 64-bit helpers
  firstpass_operands(*this, &right);
  return nullptr;
}

bool tmoddivnode::use_moddiv64bitint_helper() const { return false; }

tnodeptr tmoddivnode::first_moddiv64bitint() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tmoddivnode::firstoptimize() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tmoddivnode::first_moddivint() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tmoddivnode::createforcopy() const { return tnodeptr(new tmoddivnode()); }

// ---------------------------------------------------------------------------
// tshlshrnode

tnodeptr tshlshrnode::pass_typecheck() {
  // filled in with expressions work
  typecheck_operands(*this, &right);
  return nullptr;
}

tnodeptr tshlshrnode::simplify(bool /*forinline*/) {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tshlshrnode::pass_1() {
  // filled in with expressions work
  firstpass_operands(*this, &right);
  return nullptr;
}

tnodeptr tshlshrnode::createforcopy() const { return tnodeptr(new tshlshrnode()); }

// ---------------------------------------------------------------------------
// Unary operators

tnodeptr tunaryminusnode::pass_typecheck() {
  // filled in with expressions work
  typecheck_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tunaryminusnode::simplify(bool /*forinline*/) {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tunaryminusnode::pass_1() {
  // filled in with expressions work
  firstpass_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tunaryminusnode::createforcopy() const { return tnodeptr(new tunaryminusnode()); }

tnodeptr tunaryplusnode::pass_typecheck() {
  // filled in with expressions work
  typecheck_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tunaryplusnode::pass_1() {
  // filled in with expressions work
  firstpass_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tunaryplusnode::createforcopy() const { return tnodeptr(new tunaryplusnode()); }

tnodeptr tnotnode::pass_typecheck() {
  // filled in with expressions work
  typecheck_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tnotnode::simplify(bool /*forinline*/) {
  // filled in with expressions work
  return nullptr;
}

tnodeptr tnotnode::pass_1() {
  // filled in with expressions work
  firstpass_operands(*this, nullptr);
  return nullptr;
}

tnodeptr tnotnode::createforcopy() const { return tnodeptr(new tnotnode()); }

}  // namespace zrk
