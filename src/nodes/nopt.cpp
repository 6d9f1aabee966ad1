#include "nodes/nopt.h"

#include "core/verbose.h"
#include "nodes/nadd.h"
#include "symbols/symdef.h"

namespace zrk {

namespace {

// At least two addn nodes down the left side of a node of a matching type.
bool is_addn_chain(const tnode* p, bool (*typed)(const tdef*)) {
  if (!p || p->nodetype != addn || !p->resultdef || !typed(p->resultdef)) return false;
  const tnode* l = cast<taddnode>(p)->left.get();
  return l && l->nodetype == addn;
}

bool is_string_def(const tdef* d) { return d->typ == stringdef; }

bool is_dynarray_def(const tdef* d) {
  return isa<tarraydef>(d) && cast<tarraydef>(d)->array_options.contains(arr_dynamic);
}

}  // namespace

bool canbemultistringadd(const tnode* p) { return is_addn_chain(p, is_string_def); }

bool canbemultidynarrayadd(const tnode* p) { return is_addn_chain(p, is_dynarray_def); }

tnodeptr genmultistringadd(tnode* /*p*/) {
  // filled in with expressions work
  internalerror(2026122808);
}

tnodeptr genmultidynarrayadd(tnode* /*p*/) {
  // filled in with expressions work
  internalerror(2026122809);
}

}  // namespace zrk
