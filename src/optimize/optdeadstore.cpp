#include "optimize/optdeadstore.h"

#include "codegen/procinfo.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "nodes/nwalk.h"
#include "optimize/optbase.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// A variable of this routine that nothing else can see: a local or a value
// or const parameter whose address is never taken.
bool private_target(const tnode* t) {
  const auto* ld = dyn_cast<tloadnode>(t);
  if (!ld || !t->optinfo || !ld->symtableentry) return false;
  const auto* vs = dyn_cast<tabstractvarsym>(ld->symtableentry);
  const tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  if (!vs || !pd || vs->get_addr_taken() || vs->varoptions.contains(vo_volatile)) return false;
  // The compiler's own variables (a safecall routine's result, copies of
  // initial values) may be read by the entry and exit code added later.
  if (!vs->getrealname().empty() && vs->getrealname()[0] == '$') return false;
  if (ld->symtable == pd->local_table && isa<tlocalvarsym>(vs)) return true;
  return ld->symtable == pd->param_table.get() && isa<tparavarsym>(vs) &&
         (vs->varspez == vs_value || vs->varspez == vs_const);
}

// Whether the stored value may go with its store.
bool removable_value(const tnode* r) {
  switch (r->nodetype) {
    case pointerconstn:
    case stringconstn:
    case niln:
    case setconstn:
    case guidconstn:
      return true;
    case ordconstn: return !current_settings.localswitches.contains(ls_check_range);
    case realconstn: return !current_settings.localswitches.contains(ls_ieee_errors);
    default:
      return current_settings.optimizerswitches.contains(cs_opt_dead_values) && !might_have_sideeffects(r);
  }
}

foreachnoderesult remove_dead_store(tnodeptr& p, void* arg) {
  auto* s = dyn_cast<tstatementnode>(p.get());
  if (!s || !s->left || s->left->nodetype != assignn) return walk_continue;
  auto* a = cast<tassignmentnode>(s->left.get());
  tnode* t = a->left.get();
  if (!t || !private_target(t) || !a->right || !removable_value(a->right.get())) return walk_continue;
  if (a->successor && dfasetin(a->successor->allocoptinfo()->life, static_cast<int32_t>(t->optinfo->index)))
    return walk_continue;
  tnode* after = a->successor;
  s->left = cnothingnode.create();
  typecheckpass(s->left);
  firstpass(s->left);
  // The links of the analysis stay usable.
  s->left->successor = after;
  if (s->successor == a) s->successor = s->left.get();
  *static_cast<bool*>(arg) = true;
  return walk_continue;
}

}  // namespace

tnode* do_optdeadstoreelim(tnodeptr& n) {
  if (!current_procinfo || !current_procinfo->flags.contains(pi_dfa_available)) internalerror(2013110201);
  if (current_procinfo->has_nestedprocs() || current_procinfo->has_driver_nestedprocs()) return n.get();
  // The result of a safecall routine is made from a hidden variable by the
  // exit code, which the analysis does not see.
  if (current_procinfo->procdef && current_procinfo->procdef->generate_safecall_wrapper()) return n.get();
  bool changed = false;
  foreachnodestatic(pm_node_first, n, remove_dead_store, &changed);
  return n.get();
}

}  // namespace zrk
