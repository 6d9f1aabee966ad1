#include "optimize/optloop.h"

#include <cmath>

#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symsym.h"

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

void optloop_initialization() { unroll_loop_proc = unroll_loop; }

}  // namespace zrk
