#include "optimize/optloop.h"

#include <cmath>

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "optimize/optutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

foreachnoderesult find_jump(tnodeptr& n, void* /*arg*/) {
  switch (n->nodetype) {
    case breakn:
    case continuen:
    case exitn:
    case labeln:
    case goton:
    case raisen: return walk_true_skip_children;
    default: return walk_continue;
  }
}

foreachnoderesult find_call(tnodeptr& n, void* /*arg*/) {
  return n->nodetype == calln ? walk_true_skip_children : walk_continue;
}

// Whether the loop variable is one that the copies may leave unwritten
// while the body runs: a local or parameter of the routine whose address
// is never taken and that no other routine reaches, or any other variable
// when the body calls no routine that could read it.
bool loopvar_can_be_replaced(tfornode& f) {
  const auto* load = dyn_cast<tloadnode>(f.left.get());
  if (!load) return true;
  const auto* v = dyn_cast<tabstractvarsym>(load->symtableentry);
  if (!v || v->get_addr_taken() || v->get_different_scope()) return false;
  if (isa<tlocalvarsym>(v) || isa<tparavarsym>(v)) return true;
  return !foreachnodestatic(pm_node_first, f.fourth, find_call, nullptr);
}

struct treplacement {
  const tnode* loopvar;
  Tconstexprint value;
};

foreachnoderesult replace_loopvar(tnodeptr& n, void* arg) {
  auto& r = *static_cast<treplacement*>(arg);
  if (!n->isequal(r.loopvar)) return walk_continue;
  if (n->flags.contains(nf_write) || n->flags.contains(nf_modify) || n->flags.contains(nf_address_taken))
    internalerror(2012090402);
  tnodeptr c = cordconstnode.create(r.value, r.loopvar->resultdef, false);
  // A value of this copy, not a constant of the program: what fails on it
  // fails at run time, as it does in the loop.
  c->flags.include(nf_propagated);
  do_firstpass(c);
  n = std::move(c);
  return walk_skip_children;
}

}  // namespace

uint32_t unroll_limit(uint32_t w) {
  const double budget = w < 15 ? 90.0 : 30.0;
  // nearbyint rounds halves to even in the default rounding mode.
  const double u = std::nearbyint(budget / (w == 0 ? 1.0 : static_cast<double>(w)));
  return u < 1.0 ? 1 : static_cast<uint32_t>(u);
}

tnodeptr unroll_loop(tnode* n) {
  if (current_settings.optimizerswitches.contains(cs_opt_size) || errorcount() != 0) return nullptr;
  auto* f = dyn_cast_or_null<tfornode>(n);
  if (!f || !f->fourth) return nullptr;
  uint32_t u = unroll_limit(node_count_weighted(f->fourth));
  if (u < 2) return nullptr;
  if (!loopvar_can_be_replaced(*f)) return nullptr;
  const auto* start = dyn_cast_or_null<tordconstnode>(f->right.get());
  const auto* end = dyn_cast_or_null<tordconstnode>(f->third.get());
  if (!start || !end) return nullptr;
  const bool backward = f->loopflags.contains(lf_backward);
  const uint64_t count =
      (backward ? start->value - end->value + Tconstexprint(1) : end->value - start->value + Tconstexprint(1)).uvalue;
  const bool hasjumps = foreachnodestatic(pm_node_first, f->fourth, find_jump, nullptr);
  if (static_cast<int64_t>(2 * static_cast<uint64_t>(u)) >= static_cast<int64_t>(count))
    u = static_cast<uint32_t>(count);
  const tmodeswitches& modes = current_settings.modeswitches;
  if (u != count || hasjumps || modes.contains(m_tp) || modes.contains(m_macpas)) return nullptr;

  tstatementnode* innerlast = nullptr;
  auto inner = internalstatements(innerlast);
  treplacement r{f->left.get(), start->value};
  for (uint32_t i = 0; i < u; ++i) {
    tnodeptr copy = f->fourth->getcopy();
    foreachnodestatic(pm_node_first, copy, replace_loopvar, &r);
    addstatement(innerlast, std::move(copy));
    r.value = backward ? r.value - Tconstexprint(1) : r.value + Tconstexprint(1);
  }
  // The variable ends where the counting loop leaves it, so that code
  // after the loop that reads it sees the same at every level.
  if (count != 0) {
    Tconstexprint final = end->value;
    if (f->steps_past_end()) final = backward ? final - Tconstexprint(1) : final + Tconstexprint(1);
    addstatement(innerlast, cassignmentnode.create_internal(
                                f->left->getcopy(), cordconstnode.create(final, f->left->resultdef, false)));
  }
  tstatementnode* last = nullptr;
  tnodeptr result = internalstatements(last);
  addstatement(last, std::move(inner));
  doinlinesimplify(result);
  return result;
}

namespace {

// A local or value parameter of the routine that nothing reaches but the
// routine itself: the data-flow sets then tell every read of it, and no
// caller sees the value it ends on.
bool counts_in_private_variable(const tnode* loopvar) {
  const auto* load = dyn_cast<tloadnode>(loopvar);
  if (!load || !current_procinfo || !current_procinfo->procdef) return false;
  const tprocdef& pd = *current_procinfo->procdef;
  const auto* v = dyn_cast<tabstractvarsym>(load->symtableentry);
  if (!v || v->get_addr_taken() || v->get_different_scope()) return false;
  if (isa<tlocalvarsym>(v)) return v->owner == pd.local_table;
  if (const auto* para = dyn_cast<tparavarsym>(v))
    return para->varspez == vs_value && para->owner == pd.param_table.get();
  return false;
}

// Whether code after the loop may read the variable.  The language leaves
// it undefined, but every level ends it where the counting loop does.
bool needed_after(const tfornode& f) {
  if (!f.successor || !f.successor->optinfo || !f.left->optinfo) return true;
  return dfasetin(f.successor->optinfo->life, static_cast<int32_t>(f.left->optinfo->index));
}

bool checks_ranges(const tnode& n) {
  return n.localswitches.contains(ls_check_overflow) || n.localswitches.contains(ls_check_range);
}

// Whether the body neither reads nor writes the loop variable.
bool body_ignores_loopvar(tfornode& f) {
  if (!current_procinfo || !current_procinfo->flags.contains(pi_dfa_available)) internalerror(2017122801);
  if (!f.left->optinfo) return false;
  if (!f.fourth) return true;
  calcusesum(f.fourth.get());
  calcdefsum(f.fourth.get());
  const auto nr = static_cast<int32_t>(f.left->optinfo->index);
  return !dfasetin(f.fourth->optinfo->usesum, nr) && !dfasetin(f.fourth->optinfo->defsum, nr);
}

foreachnoderesult count_down(tnodeptr& n, void* arg) {
  auto* f = dyn_cast<tfornode>(n.get());
  if (!f) return walk_continue;
  if (f->loopflags.contains(lf_backward) || !f->loopflags.contains(lf_loopvar_free_after)) return walk_continue;
  if (!is_constintnode(f->right.get()) || !is_constnode(f->third.get())) return walk_continue;
  if (checks_ranges(*f) || checks_ranges(*f->left)) return walk_continue;
  if (!counts_in_private_variable(f->left.get()) || !body_ignores_loopvar(*f) || needed_after(*f))
    return walk_continue;
  tdef* d = f->left->resultdef;
  f->loopflags.include(lf_backward);
  tnodeptr span = caddnode.create_internal(subn, std::move(f->third), std::move(f->right));
  f->right = caddnode.create_internal(addn, std::move(span), cordconstnode.create(Tconstexprint(1), d, false));
  f->third = cordconstnode.create(Tconstexprint(1), d, false);
  f->loopflags.include(lf_counter_only);
  f->flags.exclude(nf_pass1_done);
  do_firstpass(n);
  *static_cast<bool*>(arg) = true;
  return walk_continue;
}

}  // namespace

bool optimizeforloop(tnodeptr& n) {
  if (!current_procinfo || !current_procinfo->flags.contains(pi_dfa_available)) return false;
  bool changed = false;
  foreachnodestatic(pm_node_first, n, count_down, &changed);
  return changed;
}

void optloop_initialization() { unroll_loop_proc = unroll_loop; }

}  // namespace zrk
