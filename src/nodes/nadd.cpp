#include "nodes/nadd.h"

#include "nodes/pass_1.h"

namespace zrk {

taddnodeclass caddnode;

void nadd_initialization() { caddnode = taddnodeclass::class_of<taddnode>(); }

taddnode::taddnode(tnodetype t, Tcompilerqmufile& f) : tbinopnode(t, f) { f.getderef(resultrealdefderef); }

void taddnode::qmuwrite(Tcompilerqmufile& f) {
  tbinopnode::qmuwrite(f);
  f.putderef(resultrealdefderef);
}

void taddnode::buildderefimpl() {
  tbinopnode::buildderefimpl();
  resultrealdefderef.build(resultrealdef);
}

void taddnode::derefimpl() {
  tbinopnode::derefimpl();
  resultrealdef = resultrealdefderef.resolve_def();
}

tnodeptr taddnode::pass_typecheck() {
  // filled in with expressions work: the order of decisions, operand
  // conversions and result types of every operand kind
  typecheckpass(left);
  typecheckpass(right);
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr taddnode::simplify(bool /*forinline*/) {
  // filled in with expressions work: constant folding and identities
  return nullptr;
}

tnodeptr taddnode::pass_1() {
  // filled in with expressions work: the dispatch to the hooks below and
  // the expected locations
  firstpass(left);
  firstpass(right);
  expectloc = LOC_REGISTER;
  return nullptr;
}

bool taddnode::docompare(const tnode* p) const {
  // filled in with type rules work: equal_defs of the computation types
  return tbinopnode::docompare(p) && resultrealdef == static_cast<const taddnode*>(p)->resultrealdef;
}

tnodeptr taddnode::dogetcopy() const {
  tnodeptr p = tbinopnode::dogetcopy();
  node_as<taddnode>(p).resultrealdef = resultrealdef;
  return p;
}

tnodeptr taddnode::first_addstring() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::first_addset() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::first_adddynarray() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::first_add64bitint() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::first_addpointer() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr taddnode::first_cmppointer() {
  expectloc = LOC_FLAGS;
  return nullptr;
}

tnodeptr taddnode::first_addfloat() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::first_addfloat_soft() {
  // filled in with expressions work
  return nullptr;
}

tnodeptr taddnode::createforcopy() const { return tnodeptr(new taddnode()); }

}  // namespace zrk
