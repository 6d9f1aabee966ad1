#include "optimize/optcse.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"
#include "nodes/pass_1.h"
#include "optimize/optbase.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool is_cse_kind(tnodetype t) {
  switch (t) {
    case addn:
    case muln:
    case subn:
    case divn:
    case symdifn:
    case modn:
    case assignn:
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln:
    case inn:
    case orn:
    case xorn:
    case shrn:
    case shln:
    case slashn:
    case andn:
    case subscriptn:
    case derefn:
    case addrn:
    case ordconstn:
    case typeconvn:
    case realconstn:
    case unaryminusn:
    case vecn:
    case pointerconstn:
    case stringconstn:
    case notn:
    case niln:
    case setelementn:
    case setconstn:
    case isn:
    case asn:
    case starstarn:
    case temprefn:
    case nothingn:
    case loadparentfpn: return true;
    default: return false;
  }
}

bool is_pure_inline(int32_t nr) {
  switch (nr) {
    case in_length_x:
    case in_assigned_x:
    case in_abs_long:
    case in_popcnt_x:
    case in_trunc_real:
    case in_round_real:
    case in_exp_real:
    case in_cos_real:
    case in_pi_real:
    case in_abs_real:
    case in_sqr_real:
    case in_sqrt_real:
    case in_arctan_real:
    case in_ln_real:
    case in_sin_real:
    case in_fma_single:
    case in_fma_double:
    case in_fma_extended:
    case in_fma_float128:
    case in_max_single:
    case in_max_double:
    case in_min_single:
    case in_min_double:
    case in_min_dword:
    case in_min_longint:
    case in_max_dword:
    case in_max_longint: return true;
    default: return false;
  }
}

// A static, local or parameter variable that a load names, or none.
const tabstractvarsym* loaded_var(const tnode* n) {
  const auto* ld = dyn_cast<tloadnode>(n);
  if (!ld || !ld->symtableentry) return nullptr;
  const tsym* s = ld->symtableentry;
  if (s->typ != staticvarsym && s->typ != localvarsym && s->typ != paravarsym) return nullptr;
  return cast<tabstractvarsym>(s);
}

bool volatile_load(const tnode* n) {
  const auto* v = loaded_var(n);
  return v && v->varoptions.contains(vo_volatile);
}

// Whether one node may stand in a domain (its children aside).
bool passes(const tnode* n) {
  if (is_cse_kind(n->nodetype)) return true;
  switch (n->nodetype) {
    case inlinen: return is_pure_inline(cast<tinlinenode>(n)->inlinenumber);
    case callparan: return !cast<tcallparanode>(n)->right;
    case loadn: return !volatile_load(n);
    default: return false;
  }
}

// Which nodes are domains.  Only the answers "not a domain" are kept: a
// domain is processed when it is first met and not visited again, while
// the walk goes on into a node that is not one and asks about its
// children.  A freed node whose address comes back can only be taken for
// no domain, which shares nothing.
struct tdomainmap {
  std::unordered_set<const tnode*> nondomains;

  bool is_domain(tnode* n);
};

struct tdomainquery {
  tdomainmap* map;
  tnode* root;
  bool ok;
};

foreachnoderesult query_child(tnodeptr& c, void* arg) {
  auto& q = *static_cast<tdomainquery*>(arg);
  if (c.get() == q.root) return walk_continue;
  if (q.ok && !q.map->is_domain(c.get())) q.ok = false;
  return walk_skip_children;
}

bool tdomainmap::is_domain(tnode* n) {
  if (!n) return true;
  if (!passes(n)) return false;
  if (n->shape == 0 && n->nodetype != callparan) return true;
  if (nondomains.count(n)) return false;
  tdomainquery q{this, n, true};
  if (n->nodetype == asn || n->nodetype == callparan) {
    // A lowered as node keeps its helper call beside its children, a
    // parameter its set-up and clean-up trees.
    foreachnodestatic(pm_node_first, n, query_child, &q);
  } else {
    q.ok = is_domain(cast<tunarynode>(n)->left.get()) &&
           (n->shape < 2 || is_domain(cast<tbinarynode>(n)->right.get())) &&
           (n->shape < 3 || is_domain(cast<ttertiarynode>(n)->third.get()));
  }
  if (!q.ok) nondomains.insert(n);
  return q.ok;
}

bool intregable(const tdef* t) {
  const auto* d = dyn_cast<tstoreddef>(t);
  return d && d->is_intregable();
}

bool fpuregable(const tdef* t) {
  const auto* d = dyn_cast<tstoreddef>(t);
  return d && d->is_fpuregable();
}

bool regable_type(const tdef* t) {
  const auto* d = dyn_cast<tstoreddef>(t);
  return d && (d->is_intregable() || d->is_fpuregable() || d->is_const_intregable());
}

// Arrays, records and objects are shared through their address; a class
// instance is a pointer value itself.
bool address_form(const tdef* t) {
  return (t->typ == arraydef && !is_dynamic_array(t)) || t->typ == recorddef ||
         (t->typ == objectdef && !is_implicit_pointer_object_type(t));
}

bool single_field_record(const tdef* t) {
  const auto* r = dyn_cast<trecorddef>(t);
  tdef* field = nullptr;
  return r && r->symtable && r->symtable->has_single_field(field);
}

struct tlists {
  std::vector<tnode*> nodes;
  std::vector<tnodeptr*> locations;
  std::vector<int32_t> equalto;
  std::vector<int32_t> refs;
  tdfaset avail;
  // The candidates of each node kind, in order, so that the search for an
  // equal one looks only at nodes that may be equal.
  std::unordered_map<int, std::vector<int32_t>> bykind;
  int32_t firstleftend = INT32_MAX;
  // Inside an operand that may not be evaluated (a short-circuit right
  // operand): its values are neither shared nor offered, since the
  // temporary is computed before the whole expression.
  int conditional = 0;
  // The destination of an assignment (and the conversions that keep its
  // location): written, so never a value to share, whatever its flags say.
  std::unordered_set<const tnode*> targets;
};

void collect(tnodeptr& n, tlists& l);

// Inside a domain every child is one of the node's shape (left, right,
// third): the nodes that may stand there have no others.
void collect_children(tnodeptr& n, tlists& l) {
  tnode* p = n.get();
  if (p->shape >= 1) collect(cast<tunarynode>(p)->left, l);
  if (p->shape >= 2) collect(cast<tbinarynode>(p)->right, l);
  if (p->shape == 3) collect(cast<ttertiarynode>(p)->third, l);
}

bool is_candidate(tnodeptr& n, const tlists& l) {
  tnode* p = n.get();
  if (l.targets.count(p)) return false;
  tdef* t = p->resultdef;
  if (!t) return false;
  // Values that must be counted or finalised are not copied behind the
  // back of their management.
  if (t->needs_inittable()) return false;
  tnode* target = actualtargetnode(n).get();
  const bool first = [&] {
    if (target->flags.contains(nf_write) || target->flags.contains(nf_modify) ||
        target->flags.contains(nf_address_taken))
      return false;
    // One register at most: a method pointer is two.
    if (!regable_type(t) || t->size() > 8) return false;
    const bool arr_or_rec = t->typ == arraydef || t->typ == recorddef;
    if (arr_or_rec && !single_field_record(t) && !is_dynamic_array(t) &&
        (is_special_array(t) || intregable(t) || fpuregable(t)))
      return false;
    if (is_void(t)) return false;
    if (p->nodetype == callparan || p->nodetype == setelementn || p->nodetype == temprefn) return false;
    if (const auto* v = loaded_var(target); v && (v->is_regvar(true) || v->varoptions.contains(vo_volatile)) &&
                                            node_complexity(p) <= 1)
      return false;
    if (is_constnode(p) && node_complexity(p) <= 1) return false;
    return true;
  }();
  // Only a global's address is taken for sharing: an aggregate value
  // elsewhere may live in registers.
  if (first && !address_form(t)) return true;
  const auto* ld = dyn_cast<tloadnode>(p);
  // The address stays the same when the global is written.
  return address_form(t) && ld && ld->symtableentry && ld->symtableentry->typ == staticvarsym;
}

void chain(tnodeptr& m, tnodetype rootkind, tlists& l) {
  auto& b = node_as<tbinarynode>(m);
  if (b.left->nodetype == rootkind && is_boolean(b.left->resultdef))
    chain(b.left, rootkind, l);
  else
    collect(b.left, l);
  l.firstleftend = std::min(l.firstleftend, static_cast<int32_t>(l.nodes.size()));
  const bool cond = doshortbooleval(&b);
  if (cond) ++l.conditional;
  collect(b.right, l);
  if (cond) --l.conditional;
}

void collect(tnodeptr& n, tlists& l) {
  if (!n) return;
  tnode* p = n.get();
  if (auto* para = dyn_cast<tcallparanode>(p);
      para && para->left && para->left->resultdef && para->left->resultdef->typ == formaldef &&
      para->formalpara && para->formalpara->varspez == vs_const)
    return;
  if (p->nodetype == typeconvn && p->flags.contains(nf_absolute)) return;
  if (p->nodetype == assignn) {
    tnodeptr* t = &cast<tbinarynode>(p)->left;
    l.targets.insert(t->get());
    for (tnodeptr* a = &actualtargetnode(*t); t != a; t = &cast<tunarynode>(t->get())->left)
      l.targets.insert(cast<tunarynode>(t->get())->left.get());
  }
  if (is_candidate(n, l)) {
    const auto k = static_cast<int32_t>(l.nodes.size());
    l.nodes.push_back(p);
    l.locations.push_back(&n);
    l.refs.push_back(0);
    l.equalto.push_back(-1);
    auto& same = l.bykind[p->nodetype];
    if (!l.conditional) dfasetinclude(l.avail, k);
    for (int32_t i : same) {
      // Equal trees may be typed apart (a product in 64 bits for an index
      // and in 32 bits for a sum): the temporary has one type.
      if (!dfasetin(l.avail, i) || l.nodes[i]->resultdef != p->resultdef || !l.nodes[i]->isequal(p)) continue;
      l.equalto[k] = l.equalto[i] == -1 ? i : l.equalto[i];
      ++l.refs[l.equalto[k] == i ? i : l.equalto[i]];
      same.push_back(k);
      return;
    }
    same.push_back(k);
  }
  if ((p->nodetype == orn || p->nodetype == andn) && is_boolean(cast<tbinarynode>(p)->left->resultdef)) {
    const int32_t saved = l.firstleftend;
    l.firstleftend = INT32_MAX;
    chain(n, p->nodetype, l);
    for (int32_t i = l.firstleftend; i < static_cast<int32_t>(l.nodes.size()); ++i) dfasetexclude(l.avail, i);
    l.firstleftend = saved;
    return;
  }
  collect_children(n, l);
}

// The temporaries a value reads, among those of the domain.
foreachnoderesult find_refs(tnodeptr& n, void* arg) {
  auto& found = *static_cast<std::vector<const ttempinfo*>*>(arg);
  if (auto* r = dyn_cast<ttemprefnode>(n.get())) found.push_back(r->tempinfo);
  return walk_continue;
}

struct ttempentry {
  std::unique_ptr<ttempcreatenode> create;
  tnodeptr assign;
  bool emitted = false;
  bool busy = false;
};

void emit(size_t k, std::vector<ttempentry>& temps, const std::unordered_map<const ttempinfo*, size_t>& index,
          tstatementnode*& last) {
  ttempentry& e = temps[k];
  if (e.emitted || e.busy) return;
  e.busy = true;
  std::vector<const ttempinfo*> used;
  foreachnodestatic(pm_node_first, e.assign, find_refs, &used);
  for (const ttempinfo* u : used)
    if (auto it = index.find(u); it != index.end() && it->second != k) emit(it->second, temps, index, last);
  e.busy = false;
  e.emitted = true;
  addstatement(last, std::move(e.create));
  addstatement(last, std::move(e.assign));
}

tnodeptr ref_of(ttempcreatenode* temp, bool addr, const tnode* original) {
  tnodeptr r = ctemprefnode.create(temp);
  if (addr) r = cderefnode.create(std::move(r));
  r->fileinfo = original->fileinfo;
  return r;
}

// Whether the tree has at least limit nodes (counted by shape, as far as
// needed).
bool has_nodes(const tnode* n, int& limit) {
  if (!n) return limit <= 0;
  if (--limit <= 0) return true;
  if (n->shape >= 1 && has_nodes(cast<tunarynode>(n)->left.get(), limit)) return true;
  if (n->shape >= 2 && has_nodes(cast<tbinarynode>(n)->right.get(), limit)) return true;
  return n->shape == 3 && has_nodes(cast<ttertiarynode>(n)->third.get(), limit);
}

template <class F>
void process_domain(tnodeptr& n, F deletions) {
  // A value met twice takes three nodes at least (g = g).
  int limit = 3;
  if (!has_nodes(n.get(), limit)) return;
  tnodescope scope(*n);
  tlists l;
  collect(n, l);
  const size_t count = l.nodes.size();
  std::vector<ttempcreatenode*> temps(count, nullptr);
  std::vector<bool> addrform(count, false);
  std::vector<ttempentry> entries;
  std::unordered_map<const ttempinfo*, size_t> index;
  for (size_t i = 0; i < count; ++i) {
    if (l.refs[i] != 0) {
      tnode* node = l.nodes[i];
      tdef* t = node->resultdef;
      const bool addr = address_form(t);
      addrform[i] = addr;
      const tfileposinfo pos = node->fileinfo;
      std::unique_ptr<ttempcreatenode> temp =
          addr ? ctempcreatenode.create(tpointerdef::getreusable(t), voidpointertype->size(), tt_persistent, true)
               : ctempcreatenode.create(t, t->size(), tt_persistent, regable_type(t));
      temp->includetempflag(ti_may_be_in_reg);
      temp->fileinfo = pos;
      temps[i] = temp.get();
      tnodeptr value = std::move(*l.locations[i]);
      if (addr) {
        value = caddrnode.create_internal(std::move(value));
        value->fileinfo = pos;
      }
      tnodeptr assign = cassignmentnode.create(ctemprefnode.create(temp.get()), std::move(value));
      assign->fileinfo = pos;
      auto del = ctempdeletenode.create(temp.get());
      addstatement(deletions(), std::move(del));
      *l.locations[i] = ref_of(temp.get(), addr, assign.get());
      do_firstpass(*l.locations[i]);
      index[temp->tempinfo] = entries.size();
      entries.push_back({std::move(temp), std::move(assign)});
    } else if (l.equalto[i] != -1) {
      const int32_t r = l.equalto[i];
      temps[i] = temps[r];
      const tnode* node = l.nodes[i];
      tnodeptr ref = ref_of(temps[r], address_form(node->resultdef), node);
      *l.locations[i] = std::move(ref);  // frees the repeated occurrence
      do_firstpass(*l.locations[i]);
    }
  }
  if (entries.empty()) return;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // A temporary whose value reads another is made after that one.
  for (size_t k = 0; k < entries.size(); ++k) emit(k, entries, index, last);
  tnodeptr domain = std::move(n);
  addstatement(last, std::move(domain));
  n = std::move(block);
  do_firstpass(n);
}

bool same_def(const tnode* a, const tnode* b) { return a->resultdef == b->resultdef; }

void reassociate(tnodeptr& place, tdomainmap& dm) {
  auto* n = cast<tbinarynode>(place.get());
  tdef* t = n->resultdef;
  if (!t || n->left->nodetype != n->nodetype) return;
  const bool kind_ok = is_integer(t) || t->typ == floatdef || is_vector(t) || t->typ == setdef || is_boolean(t);
  if (!kind_ok) return;
  const bool logic = n->nodetype == orn || n->nodetype == andn;
  auto checked = [](const tnode* x) {
    return x->localswitches.contains(ls_check_overflow) || x->localswitches.contains(ls_check_range);
  };
  if (!current_settings.optimizerswitches.contains(cs_opt_fastmath) &&
      !(logic || (is_integer(t) && !checked(n) && !checked(n->left.get())) || t->typ == setdef))
    return;
  while (n->left->nodetype == n->nodetype) {
    auto* L = cast<tbinarynode>(n->left.get());
    if (is_boolean(t) && logic && !doshortbooleval(n) && doshortbooleval(L)) break;
    // A short-circuit chain keeps its shape around an operand that may
    // raise: regrouped, it was evaluated behind a true left operand.
    if (logic && (might_have_sideeffects(L->right.get(), {mhs_may_raise}) ||
                  might_have_sideeffects(n->right.get(), {mhs_may_raise})))
      break;
    tnode* A = L->left.get();
    tnode* B = L->right.get();
    tnode* C = n->right.get();
    // B too: a set element (its type the element's) keeps its place at
    // the right of its set, where the code generator takes it.
    if (!same_def(A, L) || !same_def(B, L) || !same_def(L, C)) break;
    if (!dm.is_domain(C) || !dm.is_domain(B)) break;
    if (logic && !doshortbooleval(L) && doshortbooleval(n)) {
      if (L->localswitches.contains(ls_full_boolean_eval)) n->localswitches.include(ls_full_boolean_eval);
      L->localswitches.exclude(ls_full_boolean_eval);
      if (n->flags.contains(nf_short_bool)) L->flags.include(nf_short_bool);
      n->flags.exclude(nf_short_bool);
    }
    tnodeptr lnode = std::move(n->left);
    tnodeptr a = std::move(L->left);
    L->left = std::move(L->right);
    L->right = std::move(n->right);
    n->left = std::move(a);
    n->right = std::move(lnode);
    n->right->flags.exclude(nf_pass1_done);
    do_firstpass(n->right);
    dm.nondomains.erase(n->right.get());
    if (n->left->nodetype != n->nodetype) break;
  }
}

// Where the deletions of the temporaries made inside one statement go: a
// temporary is released right after the statement that uses it, so that
// it holds its register no longer.  The statement is the innermost one of
// a statement list that holds the expression; the last statement of a
// block that has a value is none, since the block's value is that of its
// last statement (the deletions then follow the enclosing statement).
struct tdelplace {
  tstatementnode* stmt = nullptr;  // none: after the whole body
  tstatementnode* last = nullptr;  // the end of its deletions (none yet)
};

struct tcsewalk {
  tdomainmap domains;
  // The deletions of temporaries met outside every statement, run after
  // the body.
  tstatementnode* deletions = nullptr;
};

tstatementnode*& deletions_for(tcsewalk& w, tdelplace& place) {
  if (!place.stmt) return w.deletions;
  if (!place.last) {
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    place.last = last;
    auto stmt = cstatementnode.create(std::move(block), std::move(place.stmt->right));
    place.stmt->right = std::move(stmt);
  }
  return place.last;
}

void cse_walk(tnodeptr& n, tcsewalk& w, tdelplace& place);

// The statements of a list, each the place of the deletions of its own
// temporaries, but the last one of a block with a value.
void cse_statements(tnodeptr& first, tcsewalk& w, tdelplace& outer, bool value_list) {
  tnodeptr* at = &first;
  while (*at) {
    auto* s = dyn_cast<tstatementnode>(at->get());
    if (!s) {
      cse_walk(*at, w, outer);
      return;
    }
    tdelplace own{s, nullptr};
    tdelplace& place = value_list && !s->right ? outer : own;
    cse_walk(s->left, w, place);
    if (own.last) {
      // Its deletions are complete: the statement inserted after it.
      tnodeptr& dels = s->right;
      dels->flags.exclude(nf_pass1_done);
      tnodeptr rest = std::move(node_as<tstatementnode>(dels).right);
      do_firstpass(dels);
      node_as<tstatementnode>(dels).right = std::move(rest);
      at = &node_as<tstatementnode>(dels).right;
    } else {
      at = &s->right;
    }
  }
}

void cse_walk(tnodeptr& n, tcsewalk& w, tdelplace& place) {
  if (!n) return;
  check_stack();
  tnode* p = n.get();
  switch (p->nodetype) {
    case statementn: cse_statements(n, w, place, true); return;
    case blockn: {
      const tdef* t = p->resultdef;
      cse_statements(cast<tblocknode>(p)->left, w, place, t && !is_void(t));
      return;
    }
    // A temporary's initial value is run where the temporary is first read
    // and must stay the plain assignment it is.
    case tempcreaten: return;
    default: break;
  }
  if (is_cse_kind(p->nodetype) && p->nodetype != setelementn && w.domains.is_domain(p)) {
    process_domain(n, [&w, &place]() -> tstatementnode*& { return deletions_for(w, place); });
    return;
  }
  if (p->nodetype == addn || p->nodetype == muln || p->nodetype == orn || p->nodetype == andn) reassociate(n, w.domains);
  nodewalk::visit_walk_children(*n, [&](tnodeptr& c, bool) { cse_walk(c, w, place); });
}

}  // namespace

void do_optcse(tnodeptr& n) {
  tcsewalk w;
  auto dels = internalstatements(w.deletions);
  tdelplace body_end;
  cse_walk(n, w, body_end);
  tstatementnode* last = nullptr;
  auto body = internalstatements(last);
  addstatement(last, std::move(n));
  addstatement(last, std::move(dels));
  n = std::move(body);
  do_firstpass(n);
}

}  // namespace zrk
