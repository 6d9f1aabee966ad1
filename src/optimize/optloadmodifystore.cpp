#include "optimize/optloadmodifystore.h"

#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"

namespace zrk {

namespace {

bool checked(const tnode* n) {
  return n->localswitches.contains(ls_check_overflow) || n->localswitches.contains(ls_check_range);
}

// The tests on v, the copy of the target inside the right side: no
// checking at the assignment or at the operation, v a variable, v free of
// side effects.
// A bit-packed field or element is not changed in place.
foreachnoderesult find_bitpacked(tnodeptr& n, void*) {
  return is_bitpacked_access(n.get()) ? walk_true_skip_children : walk_continue;
}

bool operand_ok(const tnode* assign, const tnode* op, tnode* v) {
  return !checked(assign) && !checked(op) && valid_for_var(v, false) && !might_have_sideeffects(v) &&
         !foreachnodestatic(pm_node_first, v, find_bitpacked, nullptr);
}

bool is_binop_kind(tnodetype t, bool withsub) {
  return t == addn || t == orn || t == xorn || t == andn || (withsub && t == subn);
}

bool is_int_conv(const tnode* n) {
  const auto* c = dyn_cast<ttypeconvnode>(n);
  return c && c->convtype == tc_int_2_int;
}

// c is an integer conversion of o to a type at most as wide as o's.
bool narrowing_over(const tnode* c, const tnode* o) {
  return is_int_conv(c) && cast<ttypeconvnode>(c)->left.get() == o && c->resultdef->size() <= o->resultdef->size();
}

// The built-in routine of an operation and whether the variable comes
// second in its parameters.
tinlinenumber operation_routine(tnodetype t, int32_t errnr) {
  switch (t) {
    case addn: return in_inc_x;
    case subn: return in_dec_x;
    case orn: return in_or_assign_x_y;
    case xorn: return in_xor_assign_x_y;
    case andn: return in_and_assign_x_y;
    default: internalerror(errnr);
  }
}

tnodeptr make_binop(tinlinenumber nr, tnodeptr x, tnodeptr y) {
  tnodeptr paras = nr == in_inc_x || nr == in_dec_x
                       ? tnodeptr(ccallparanode.create(std::move(x), ccallparanode.create(std::move(y), nullptr)))
                       : tnodeptr(ccallparanode.create(std::move(y), ccallparanode.create(std::move(x), nullptr)));
  return cinlinenode.create(nr, false, std::move(paras));
}

// The rewrite of assignment a, or none.
tnodeptr rewrite(tassignmentnode& a) {
  tnode* x = a.left.get();
  tnodeptr& r = a.right;
  if (!x || !r) return nullptr;
  // 1. succ(x), pred(x)
  if (auto* in = dyn_cast<tinlinenode>(r.get());
      in && (in->inlinenumber == in_succ_x || in->inlinenumber == in_pred_x)) {
    tnodeptr& v = in->left;
    tnodeptr* vp = &v;
    if (auto* p = dyn_cast_or_null<tcallparanode>(v.get())) vp = &p->left;
    if (*vp && (*vp)->isequal(x) && operand_ok(&a, in, vp->get())) {
      const tinlinenumber nr = in->inlinenumber == in_succ_x ? in_inc_x : in_dec_x;
      return cinlinenode.create(nr, false, ccallparanode.create(std::move(*vp), nullptr));
    }
  }
  // 2. x := x op y; 4. x := y op x
  if (is_binop_kind(r->nodetype, true)) {
    auto& o = node_as<tbinarynode>(r);
    if (is_integer(o.left->resultdef) && is_integer(o.right->resultdef)) {
      if (o.left->isequal(x) && operand_ok(&a, &o, o.left.get()))
        return make_binop(operation_routine(o.nodetype, 2017032901), std::move(o.left), std::move(o.right));
      if (o.nodetype != subn && o.right->isequal(x) && operand_ok(&a, &o, o.right.get()))
        return make_binop(operation_routine(o.nodetype, 2017032902), std::move(o.right), std::move(o.left));
    }
  }
  // 3. and 5.: the operation done in a wider type and narrowed back
  if (is_int_conv(r.get())) {
    auto& c = node_as<ttypeconvnode>(r);
    tnode* o = c.left.get();
    if (o && is_binop_kind(o->nodetype, true) && is_integer(o->resultdef) && narrowing_over(&c, o)) {
      auto& ob = *cast<tbinarynode>(o);
      const bool ints = is_integer(ob.left->resultdef) && is_integer(ob.right->resultdef);
      auto matches = [&](tnodeptr& side) -> tnodeptr* {
        if (!ints || !is_int_conv(side.get())) return nullptr;
        tnodeptr& w = node_as<ttypeconvnode>(side).left;
        if (!w || !w->isequal(x) || !is_integer(w->resultdef) || !are_equal_ints(c.resultdef, w->resultdef))
          return nullptr;
        return operand_ok(&a, &c, w.get()) ? &w : nullptr;
      };
      if (tnodeptr* w = matches(ob.left)) {
        tnodeptr wn = std::move(*w);
        inserttypeconv_internal(ob.right, wn->resultdef);
        return make_binop(operation_routine(ob.nodetype, 2017032903), std::move(wn), std::move(ob.right));
      }
      if (ob.nodetype != subn) {
        if (tnodeptr* w = matches(ob.right)) {
          tnodeptr wn = std::move(*w);
          inserttypeconv_internal(ob.left, wn->resultdef);
          return make_binop(operation_routine(ob.nodetype, 2017051101), std::move(wn), std::move(ob.left));
        }
      }
    }
  }
  // 6. -x, not x
  if (r->nodetype == unaryminusn || r->nodetype == notn) {
    auto& u = node_as<tunarynode>(r);
    if (u.left && u.left->isequal(x) && is_integer(u.left->resultdef) && operand_ok(&a, &u, u.left.get()))
      return cinlinenode.create(r->nodetype == unaryminusn ? in_neg_assign_x : in_not_assign_x, false,
                                std::move(u.left));
  }
  // 7. the same done in a wider type
  if (is_int_conv(r.get())) {
    auto& c = node_as<ttypeconvnode>(r);
    tnode* u = c.left.get();
    if (u && (u->nodetype == unaryminusn || u->nodetype == notn) && is_integer(u->resultdef) &&
        narrowing_over(&c, u)) {
      tnodeptr& inner = cast<tunarynode>(u)->left;
      if (is_int_conv(inner.get())) {
        tnodeptr& w = node_as<ttypeconvnode>(inner).left;
        if (w && w->isequal(x) && is_integer(w->resultdef) && are_equal_ints(c.resultdef, w->resultdef) &&
            operand_ok(&a, &c, w.get()))
          return cinlinenode.create(u->nodetype == unaryminusn ? in_neg_assign_x : in_not_assign_x, false,
                                    std::move(w));
      }
    }
  }
  return nullptr;
}

foreachnoderesult lms_step(tnodeptr& n, void*) {
  // A temporary's initial value stays the assignment it is.
  if (n->nodetype == tempcreaten) return walk_skip_children;
  auto* a = dyn_cast<tassignmentnode>(n.get());
  if (!a) return walk_continue;
  tnodescope scope(*a);
  tnodeptr b = rewrite(*a);
  if (!b) return walk_continue;
  b->localswitches = a->localswitches;
  b->fileinfo = a->fileinfo;
  b->verbosity = a->verbosity;
  n = std::move(b);
  typecheckpass(n);
  do_firstpass(n);
  return walk_continue;
}

}  // namespace

void do_optloadmodifystore(tnodeptr& n) { foreachnodestatic(pm_node_first, n, lms_step, nullptr); }

}  // namespace zrk
