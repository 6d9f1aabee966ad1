#include "optimize/optconstprop.h"

#include "codegen/procinfo.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "codegen/paramgr.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// The routine's own variable that a load names and that nothing else can
// reach: a local, a value or const parameter, or a global of the module's
// implementation, whose address is never taken and which is not volatile.
const tabstractvarsym* own_variable(const tnode* n) {
  const auto* ld = dyn_cast<tloadnode>(n);
  if (!ld || !ld->symtable || !ld->symtableentry || ld->left) return nullptr;
  const tsym* s = ld->symtableentry;
  const tprocdef* pd = current_procinfo->procdef;
  bool ok = false;
  if (s->typ == localvarsym)
    ok = ld->symtable == pd->local_table;
  else if (s->typ == paravarsym)
    // A var, out or constref parameter may share its storage with another
    // variable.
    ok = ld->symtable == pd->param_table.get() &&
         (cast<tparavarsym>(s)->varspez == vs_value || cast<tparavarsym>(s)->varspez == vs_const) &&
         !ld->is_addr_param_load();
  else if (s->typ == staticvarsym)
    ok = ld->symtable->kind == static_table;
  if (!ok) return nullptr;
  const auto* v = cast<tabstractvarsym>(s);
  if (v->get_addr_taken() || v->varoptions.contains(vo_volatile)) return nullptr;
  return v;
}

bool is_definition(const tassignmentnode* a) {
  const tnode* l = a->left.get();
  const tnode* r = a->right.get();
  if (!l || !r) return false;
  if (l->nodetype != temprefn && !own_variable(l)) return false;
  return is_constintnode(r) || is_constboolnode(r) || is_constcharnode(r) || is_constenumnode(r) ||
         is_conststringnode(r);
}

void firstpass_new_nodes(tnodeptr& n);

// The first pass of the nodes made by a rewrite; the nodes it kept have
// had theirs, which is not run again.  A call that has had its pass keeps
// a type node as its method pointer, which is never passed itself.
foreachnoderesult firstpass_new(tnodeptr& n, void*) {
  if (auto* c = dyn_cast<tcallnode>(n.get()); c && c->flags.contains(nf_pass1_done)) {
    firstpass_new_nodes(c->callinitblock);
    if (c->methodpointer && c->methodpointer->nodetype != typen) firstpass_new_nodes(c->methodpointer);
    for (auto* p = dyn_cast_or_null<tcallparanode>(c->left.get()); p; p = p->nextpara()) firstpass_new_nodes(p->left);
    firstpass_new_nodes(c->right);
    firstpass_new_nodes(c->vmtentry);
    firstpass_new_nodes(c->funcretnode);
    firstpass_new_nodes(c->callcleanupblock);
    return walk_skip_children;
  }
  // Parameters have their pass through their call.
  if (!n->flags.contains(nf_pass1_done) && n->nodetype != callparan) {
    do_firstpass(n);
    return walk_skip_children;
  }
  return walk_continue;
}

void firstpass_new_nodes(tnodeptr& n) {
  if (n) foreachnodestatic(pm_node_first, n, firstpass_new, nullptr);
}

bool writes(const tnode* n) { return n->flags.contains(nf_write) || n->flags.contains(nf_modify); }

foreachnoderesult find_write(tnodeptr& n, void* arg) {
  const tnode* target = static_cast<const tnode*>(arg);
  return writes(n.get()) && n->isequal(target) ? walk_true_skip_children : walk_continue;
}

bool is_stop_kind(tnodetype t) {
  switch (t) {
    case derefn:
    case addrn:
    case asmn:
    case breakn:
    case continuen:
    case whilerepeatn:
    case casen:
    case labeln:
    case goton:
    case tryexceptn:
    case raisen:
    case tryfinallyn:
    case onn:
    case asn:
    case arrayconstructn:
    case arrayconstructrangen:
    case addoptn:
    case loadvmtaddrn:
    case guidconstn:
    case rttin:
    case loadparentfpn:
    case objcselectorn:
    case objcprotocoln: return true;
    default: return false;
  }
}

// The one statement of a block that has nothing else but nothing nodes, so
// that the assignment an increment becomes stands in the statement list of
// its definition; any other tree as it is.
tnodeptr sole_statement(tnodeptr n) {
  auto* b = dyn_cast_or_null<tblocknode>(n.get());
  if (!b) return n;
  tstatementnode* only = nullptr;
  for (tstatementnode* s = b->first(); s; s = s->next()) {
    if (!s->left || s->left->nodetype == nothingn) continue;
    if (only) return n;
    only = s;
  }
  if (!only || only->left->nodetype != assignn) return n;
  return std::move(only->left);
}

foreachnoderesult find_call(tnodeptr& n, void*) {
  return n->nodetype == calln ? walk_true_skip_children : walk_continue;
}

// Whether a call cannot change the variable: one kept in a register is one
// nobody else reaches (a global one may always be changed by the callee).
bool may_be_register(const tabstractvarsym* v) {
  return v && v->varregable != vr_none && v->varregable != vr_addr;
}

bool calls_keep(const tnode* target) {
  const auto* v = own_variable(target);
  return may_be_register(v) && v->typ != staticvarsym;
}

// The slot of an argument that hands the variable's value to a formal
// passed by value (through a conversion at most), or none.
tnodeptr* value_argument(const tcallnode& c, tcallparanode& p, const tnode* target) {
  const tparavarsym* f = p.formalpara;
  if (!f || !p.left || !c.calldef) return nullptr;
  if (f->varspez != vs_value && f->varspez != vs_const) return nullptr;
  if (!is_ordinal(f->vardef) || is_open_array(f->vardef)) return nullptr;
  if (f->varspez == vs_const && paramanager &&
      paramanager->push_addr_param(vs_const, f->vardef, c.calldef->calling_convention))
    return nullptr;
  tnodeptr* slot = &p.left;
  if (auto* conv = dyn_cast<ttypeconvnode>(slot->get()); conv && conv->convtype == tc_int_2_int) slot = &conv->left;
  if (!*slot || !(*slot)->isequal(target) || writes(slot->get())) return nullptr;
  return slot;
}

struct tpropagator {
  const tassignmentnode* def;

  bool replace(tnodeptr& n, bool& changed);
  bool call(tcallnode& c, bool& changed);
  void put_value(tnodeptr& slot);
  bool statements(tnodeptr& first, bool& changed);
};

// Whether the definition still holds after n; changed when n was rewritten.
bool tpropagator::replace(tnodeptr& n, bool& changed) {
  changed = false;
  if (!n) return true;
  const tnode* target = def->left.get();
  if (is_stop_kind(n->nodetype)) return false;
  if (auto* c = dyn_cast<tcallnode>(n.get())) return call(*c, changed);
  // An expression with a call in it is left as its first pass laid it out
  // around the call; the definition holds behind it when no call can
  // change the variable and it does not write the variable itself.
  if (n->nodetype != statementn && n->nodetype != blockn && n->nodetype != ifn && n->nodetype != forn &&
      foreachnodestatic(pm_node_first, n.get(), find_call, nullptr))
    return calls_keep(target) && !foreachnodestatic(pm_node_first, n.get(), find_write, const_cast<tnode*>(target));
  bool result = true;
  bool sub = false;
  switch (n->nodetype) {
    case assignn: {
      auto& a = node_as<tassignmentnode>(n);
      bool c1 = false;
      bool c2 = false;
      const bool r1 = replace(a.right, c1);
      const bool r2 = replace(a.left, c2);
      changed = c1 || c2;
      // A right side that folds to a constant makes the assignment the
      // next definition.  The values put in are marked as found here, so
      // that an operation that would fail on them keeps its run-time test.
      if (c1) {
        doinlinesimplify(a.right);
        firstpass_new_nodes(a.right);
      }
      result = r1 && r2 && !foreachnodestatic(pm_node_first, a.left, find_write, const_cast<tnode*>(target));
      break;
    }
    case statementn: result = replace(node_as<tstatementnode>(n).left, changed); break;
    case forn: {
      auto& f = node_as<tfornode>(n);
      bool c = false;
      if (replace(f.right, sub)) replace(f.third, c);
      changed = sub || c;
      result = false;
      break;
    }
    case blockn: result = statements(node_as<tblocknode>(n).left, changed); break;
    case ifn: {
      auto& i = node_as<tifnode>(n);
      result = replace(i.left, sub);
      changed = sub;
      if (result) {
        bool c1 = false;
        bool c2 = false;
        if (i.third) {
          const bool r1 = replace(i.right, c1);
          const bool r2 = replace(i.third, c2);
          result = r1 && r2;
        } else {
          result = replace(i.right, c1);
        }
        changed = changed || c1 || c2;
      }
      break;
    }
    case inlinen: {
      auto& in = node_as<tinlinenode>(n);
      if (in.inlinenumber == in_inc_x || in.inlinenumber == in_dec_x) {
        auto* var = dyn_cast_or_null<tcallparanode>(in.left.get());
        tcallparanode* step = var ? var->nextpara() : nullptr;
        if (var && var->left && var->left->isequal(target) && (!step || is_constintnode(step->left.get()))) {
          tnodescope scope(in);
          tnodeptr assign = sole_statement(in.getaddsub_for_incdec());
          if (assign) {
            n = std::move(assign);
            changed = true;
            return false;
          }
        }
        // The variable of an increment is written, never replaced; only
        // the step is read.
        if (step) replace(step->left, changed);
        return false;
      }
      if (might_have_sideeffects(n.get())) return false;
      replace(in.left, changed);
      return false;
    }
    case tempcreaten:
      // The initial value may run anything.
      return !cast<ttempcreatenode>(n.get())->tempinfo->tempinitcode;
    default:
      if (n->isequal(target) && !writes(n.get())) {
        put_value(n);
        changed = true;
        return true;
      } else if (n->shape >= 2) {
        auto& b = node_as<tbinarynode>(n);
        result = replace(b.left, sub);
        changed = sub;
        if (result) {
          result = replace(b.right, sub);
          changed = changed || sub;
        }
      } else if (n->shape == 1) {
        result = replace(node_as<tunarynode>(n).left, changed);
      }
      break;
  }
  return result;
}

// The definition's value in place of the variable's load in slot.
void tpropagator::put_value(tnodeptr& slot) {
  tnodescope scope(*slot);
  tnodeptr value = def->right->getcopy();
  // Folding treats it as a value found here, not written as a constant:
  // an operation that fails on it is left to run time with its check.
  value->flags.include(nf_propagated);
  inserttypeconv_internal(value, def->left->resultdef);
  slot = std::move(value);
  firstpass_new_nodes(slot);
}

// A call that cannot change the variable passes it on: its ordinal value
// goes into the arguments that take it by value.  The rest of the call
// keeps the layout its first pass gave it.
// A global that may live in a register takes the constant in arguments
// read before anything is called (no argument and no set-up calls), and
// the callee may change it.
bool tpropagator::call(tcallnode& c, bool& changed) {
  const tnode* target = def->left.get();
  if (foreachnodestatic(pm_node_first, &c, find_write, const_cast<tnode*>(target))) return false;
  const bool kept = calls_keep(target);
  if (!kept) {
    const tabstractvarsym* v = own_variable(target);
    if (!may_be_register(v) || v->typ != staticvarsym) return false;
    if (c.callinitblock || foreachnodestatic(pm_node_first, c.left.get(), find_call, nullptr)) return false;
  }
  if (!is_ordinal(def->right->resultdef)) return kept;
  for (auto* p = dyn_cast_or_null<tcallparanode>(c.left.get()); p; p = p->nextpara()) {
    tnodeptr* slot = value_argument(c, *p, target);
    if (!slot) continue;
    put_value(*slot);
    changed = true;
  }
  return kept;
}

// Propagates through the statements from first on; false when the
// definition stopped reaching somewhere.
bool tpropagator::statements(tnodeptr& first, bool& changed) {
  changed = false;
  tnodeptr* place = &first;
  while (*place) {
    bool c = false;
    bool holds;
    for (;;) {
      tnode* before = place->get();
      holds = replace(*place, c);
      changed = changed || c;
      if (!holds || place->get() == before) break;
    }
    if (!holds) return false;
    auto* s = dyn_cast<tstatementnode>(place->get());
    if (!s) break;
    place = &s->right;
  }
  return true;
}

foreachnoderesult block_step(tnodeptr& n, void* arg) {
  bool& changed = *static_cast<bool*>(arg);
  if (n->nodetype == calln) return walk_skip_children;
  if (n->nodetype != blockn) return walk_continue;
  for (auto* s = node_as<tblocknode>(n).first(); s && s->left; s = s->next()) {
    const auto* a = dyn_cast<tassignmentnode>(s->left.get());
    if (!a || !is_definition(a)) continue;
    tpropagator p{a};
    bool c = false;
    p.statements(s->right, c);
    changed = changed || c;
  }
  return walk_continue;
}

}  // namespace

tnode* do_optconstpropagate(tnodeptr& n) {
  // The right sides that took constants are folded as they change (in the
  // assignment step); once nothing changes, the whole tree is simplified,
  // so that conditions and other operands that took constants fold too.
  bool any = false;
  bool changed;
  do {
    changed = false;
    foreachnodestatic(pm_node_twice, n, block_step, &changed);
    any = any || changed;
  } while (changed);
  if (any && n) {
    doinlinesimplify(n);
    firstpass_new_nodes(n);
  }
  return n.get();
}

}  // namespace zrk
