#include "optimize/optpipeline.h"

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "optimize/optconstprop.h"
#include "optimize/optcse.h"
#include "optimize/optdeadstore.h"
#include "optimize/optdfa.h"
#include "optimize/optloadmodifystore.h"
#include "optimize/opttail.h"
#include "optimize/optutils.h"
#include "symbols/symdef.h"

namespace zrk {

namespace {

bool is_recursive(const tcgprocinfo& pi) { return pi.flags.contains(pi_is_recursive); }
bool not_unit_final(const tcgprocinfo& pi) { return pi.procdef->routine_kind != potype_unit_final; }

void tailrec(tcgprocinfo& pi) { do_opttail(pi.code, pi.procdef); }
void constprop(tcgprocinfo& pi) { do_optconstpropagate(pi.code); }
void deadstore(tcgprocinfo& pi) { do_optdeadstoreelim(pi.code); }
void cse(tcgprocinfo& pi) { do_optcse(pi.code); }
void loadmodifystore(tcgprocinfo& pi) { do_optloadmodifystore(pi.code); }

// The calls of empty routines that the first pass kept for the analysis
// go now; from here on such a call is dropped at once.
void emptycalls(tcgprocinfo& pi) {
  pi.flags.include(pi_tree_optimised);
  if (pi.flags.contains(pi_has_deferred_empty_calls)) drop_deferred_empty_calls(pi.code);
}

// Every for loop reaches code generation in its while form.  The same walk
// gives the nodes their execution weights (the body's weight is the
// routine's, 100), so that the code generator's weighing only walks the
// entry and exit code around the body.
void forwhile(tcgprocinfo& pi) { convertforloops_weighed(pi.code, 100); }

// A procedure, function or operator whose body holds no statement is marked
// empty: a statement call of it may then be left out.
void emptyroutine(tcgprocinfo& pi) {
  tprocdef* pd = pi.procdef;
  if (!pd) return;
  if (pd->routine_kind != potype_procedure && pd->routine_kind != potype_function &&
      pd->routine_kind != potype_operator)
    return;
  const auto* block = dyn_cast_or_null<tblocknode>(pi.code.get());
  if (block && !block->left) pd->setisempty(true);
}

constexpr ttreestage body = ttreestage::body;
constexpr ttreestage after = ttreestage::after_entry_exit;

}  // namespace

// clang-format off
// The passes in the order they run: name, stage, switch, needs the analysis,
// the routine's condition, the function.
const std::array<ttreepass, treepass_count> treepasses = {{
    {"tailrec",         body,  cs_opt_tailrecursion,         false, is_recursive,        tailrec},
    {"constprop",       body,  cs_opt_constant_propagate,    false, nullptr,             constprop},
    {"dfa",             body,  cs_opt_nodedfa,               false, dataflow_analysable, build_dataflow},
    {"forloop",         body,  cs_opt_none,                  true,  nullptr,             optimize_dataflow_loops},
    {"uninitialised",   body,  cs_opt_none,                  true,  not_unit_final,      report_uninitialised},
    {"deadstore",       body,  cs_opt_dead_store_eliminate,  true,  nullptr,             deadstore},
    {"emptycalls",      body,  cs_opt_none,                  false, nullptr,             emptycalls},
    {"forwhile",        body,  cs_opt_none,                  false, nullptr,             forwhile},
    {"emptyroutine",    body,  cs_opt_remove_empty_proc,     false, nullptr,             emptyroutine},
    {"cse",             after, cs_opt_nodecse,               false, nullptr,             cse},
    {"loadmodifystore", after, cs_opt_use_load_modify_store, false, nullptr,             loadmodifystore},
}};
// clang-format on

bool treepass_switched_on(const ttreepass& p, const toptimizerswitches& switches) {
  if (p.enabledby != cs_opt_none && !switches.contains(p.enabledby)) return false;
  return !p.needsdfa || switches.contains(cs_opt_nodedfa);
}

void run_treepasses(tcgprocinfo& pi, ttreestage stage) {
  const toptimizerswitches& switches = current_settings.optimizerswitches;
  for (const ttreepass& p : treepasses) {
    if (p.stage != stage || !treepass_switched_on(p, switches)) continue;
    if (p.needsdfa && !pi.flags.contains(pi_dfa_available)) continue;
    if (p.applies && !p.applies(pi)) continue;
    p.run(pi);
  }
}

}  // namespace zrk
