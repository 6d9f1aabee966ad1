#include "nodes/nopt.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "symbols/symdef.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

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

// Copies of the operands of the chain, left to right.
std::vector<tnodeptr> chain_operands(tnode* p) {
  std::vector<tnodeptr> ops;
  tnode* n = p;
  // Down the left spine while the sum has the chain's own type; the
  // conversion of a sum of another type ends it.
  while (n->nodetype == addn && equal_defs(n->resultdef, p->resultdef)) {
    auto* a = cast<taddnode>(n);
    ops.push_back(a->right->getcopy());
    n = a->left.get();
  }
  ops.push_back(n->getcopy());
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// The array constructor of the elements, in order.
tnodeptr array_of(std::vector<tnodeptr>& elements) {
  tnodeptr chain;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    chain = carrayconstructornode.create(std::move(*it), std::move(chain));
  node_as<tarrayconstructornode>(chain).arrayallowed = true;
  return chain;
}

// A variable, or an element or field reached from one: its storage holds
// the value while the other operands are evaluated.
bool is_plain_variable(const tnode* p) {
  switch (p->nodetype) {
    case loadn: return true;
    case subscriptn:
    case vecn:
    case derefn: return is_plain_variable(cast<tunarynode>(p)->left.get());
    default: return false;
  }
}

}  // namespace

bool canbemultistringadd(const tnode* p) { return is_addn_chain(p, is_string_def); }

bool canbemultidynarrayadd(const tnode* p) { return is_addn_chain(p, is_dynarray_def); }

namespace {

// A constant operand: nothing evaluated later can change or release it.
bool is_constant_operand(const tnode* p) { return p->nodetype == stringconstn || p->nodetype == niln; }

// The call of the helper name on the operands ops of the chain p, passed as
// plain pointers in an array: as a pointer an operand keeps no reference,
// so a string or array the destination alone holds may be appended to in
// place.  When an operand is neither a variable nor a constant (a function
// result, a conversion), the operands are held in temporaries of their own
// until the call is done: the temporary one was made in could be taken by
// the next operand.  params_of builds the helper's parameters from the
// array and the destination.
tnodeptr pointer_chain_call(tnode* p, std::vector<tnodeptr> ops, const std::string& name,
                            const std::function<tnodeptr(tnodeptr operands, tnodeptr dest)>& params_of) {
  tdef* def = p->resultdef;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  std::vector<ttempcreatenode*> held;
  // Once one operand is held, all but the constants are, so that they are
  // still taken left to right (a function result may change a variable
  // operand).
  const bool hold = std::any_of(ops.begin(), ops.end(), [](const tnodeptr& op) {
    return !is_plain_variable(op.get()) && !is_constant_operand(op.get());
  });
  for (auto& op : ops) {
    if (hold && !is_constant_operand(op.get())) {
      auto temp = ctempcreatenode.create_value(def, def->size(), tt_persistent, false, std::move(op));
      held.push_back(temp.get());
      addstatement(last, std::move(temp));
      op = ctemprefnode.create(held.back());
    }
    op = ctypeconvnode.create_internal(std::move(op), voidpointertype);
  }
  tnodeptr operands = array_of(ops);
  const auto params = [&](tnodeptr dest) { return params_of(std::move(operands), std::move(dest)); };
  if (held.empty()) return deliver_into_target(*p, name, params);
  const auto release_held = [&] {
    for (ttempcreatenode* t : held) addstatement(last, ctempdeletenode.create(t));
  };
  if (tassignmentnode* asn = direct_assignment_of(*p)) {
    addstatement(last, ccallnode.createintern(name, params(asn->left->getcopy())));
    asn->flags.include(nf_assign_done_in_right);
    release_held();
    return block;
  }
  auto result = ctempcreatenode.create(def, def->size(), tt_persistent, true);
  ttempcreatenode* rt = result.get();
  addstatement(last, std::move(result));
  addstatement(last, ccallnode.createintern(name, params(ctemprefnode.create(rt))));
  release_held();
  addstatement(last, ctempdeletenode.create_normal_temp(rt));
  addstatement(last, ctemprefnode.create(rt));
  return block;
}

}  // namespace

tnodeptr genmultistringadd(tnode* p) {
  auto* sd = cast<tstringdef>(p->resultdef);
  std::vector<tnodeptr> ops = chain_operands(p);
  for (auto& op : ops) inserttypeconv(op, sd);
  tnodeptr codepage;
  if (is_ansistring(sd))
    codepage = cordconstnode.create(Tconstexprint(uint64_t{sd->encoding}), u16inttype, true);
  const std::string name = std::string("zrk_") + sd->stringtypname() + "_concat_multi";
  // Long strings and wide strings: their helpers take the parts as pointers.
  if (is_ansistring(sd) || is_unicodestring(sd) || is_widestring(sd))
    return pointer_chain_call(p, std::move(ops), name, [&](tnodeptr operands, tnodeptr dest) {
      tnodeptr params = ccallparanode.create(std::move(operands), ccallparanode.create(std::move(dest), nullptr));
      if (codepage) params = ccallparanode.create(std::move(codepage), std::move(params));
      return params;
    });
  for (size_t i = 0; i < ops.size(); ++i) {
    if (!is_shortstring(sd)) continue;
    auto addr = caddrnode.create_internal(std::move(ops[i]));
    if (i > 0) addr->addrnodeflags.include(anf_typedaddr);
    ops[i] = std::move(addr);
  }
  tnodeptr operands = array_of(ops);
  return deliver_into_target(*p, name, [&](tnodeptr dest) {
    tnodeptr params = ccallparanode.create(std::move(operands), ccallparanode.create(std::move(dest), nullptr));
    if (codepage) params = ccallparanode.create(std::move(codepage), std::move(params));
    return params;
  });
}

tnodeptr genmultidynarrayadd(tnode* p) {
  tdef* def = p->resultdef;
  std::vector<tnodeptr> ops = chain_operands(p);
  tnodeptr ti = caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0));
  return pointer_chain_call(p, std::move(ops), "zrk_dynarray_concat_multi", [&](tnodeptr operands, tnodeptr dest) {
    tnodeptr d = ctypeconvnode.create_internal(std::move(dest), voidpointertype);
    return ccallparanode.create(std::move(operands),
                                ccallparanode.create(std::move(ti), ccallparanode.create(std::move(d), nullptr)));
  });
}

}  // namespace zrk
