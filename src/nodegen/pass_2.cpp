/*
 * Drives code generation over the node tree and connects the node classes with the rest of the
 * code generator. secondpass is the recursive entry: it installs a node's own position, switches
 * and weight, lets the node emit its code, and restores the previous state. Errors travel upward
 * through codegenerror and the nf_error flag. The initialization function binds the node classes
 * and fills in the hooks.
 */
#include "nodegen/pass_2.h"

#include "asmlist/aasmdata.h"
#include "codegen/cgcpu.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgadd.h"
#include "nodegen/ncgbas.h"
#include "nodegen/ncgcal.h"
#include "nodegen/ncgcnv.h"
#include "nodegen/ncgcon.h"
#include "nodegen/ncgflw.h"
#include "nodegen/ncginl.h"
#include "nodegen/ncgobjc.h"
#include "nodegen/ncgld.h"
#include "nodegen/ncgmat.h"
#include "nodegen/ncgmem.h"
#include "nodegen/ncgset.h"
#include "nodegen/ncgutil.h"
#include "nodegen/ncpucon.h"
#include "nodegen/ncpuadd.h"
#include "nodegen/ncpucnv.h"
#include "nodegen/ncpuinl.h"
#include "nodegen/ncpuflw.h"
#include "nodegen/ncpumat.h"
#include "nodegen/ncpumem.h"
#include "nodegen/ncpuset.h"

namespace zrk {

tnodegenstate nodegenstate;

namespace {

// The compiler state a node's generation replaces and then restores.
struct tsavedstate {
  bool codegenerror;
  tlocalswitches localswitches;
  tfileposinfo filepos;
  int32_t weight;
};

// codegenerror is cleared after being saved, so that leave_node can tell an error raised inside
// this node from one that was already pending.
tsavedstate enter_node(const tnode* p) {
  tsavedstate s{codegenerror, current_settings.localswitches, current_filepos, cg ? cg->execution_weight : 0};
  current_filepos = p->fileinfo;
  current_settings.localswitches = p->localswitches;
  codegenerror = false;
  // A weight of 0 means that none was computed for the node, and the default is used.
  if (cg) cg->execution_weight = p->executionweight != 0 ? p->executionweight : tcg::default_execution_weight;
  return s;
}

// Must mirror enter_node. The node is flagged before the saved error is merged back, so an earlier
// sibling's failure does not mark it, while a failing child marks each enclosing node as the
// recursion unwinds.
void leave_node(tnode* p, const tsavedstate& s) {
  if (codegenerror) p->flags.include(nf_error);
  codegenerror = codegenerror || s.codegenerror;
  current_settings.localswitches = s.localswitches;
  current_filepos = s.filepos;
  if (cg) cg->execution_weight = s.weight;
}

}  // namespace

void secondpass(tnode* p) {
  check_stack();
  if (!p) internalerror(200208221);
  // A node already known to be bad emits nothing, but still reports the error, which is why
  // callers test codegenerror after each call.
  if (p->flags.contains(nf_error)) {
    codegenerror = true;
    return;
  }
  const tsavedstate saved = enter_node(p);
  p->pass_generate_code();
  leave_node(p, saved);
}

// Starts generation for a whole tree and returns true on error. The current list must still be
// empty. A null or already flagged root generates nothing and yields false.
bool do_secondpass(tnode* p) {
  if (current_asmdata->currasmlist->first()) internalerror(200405201);
  codegenerror = false;
  if (p && !p->flags.contains(nf_error)) secondpass(p);
  return codegenerror;
}

void initnodegen() { nodegenstate = tnodegenstate{}; }
void donenodegen() { nodegenstate = tnodegenstate{}; }

void nodegen_initialization() {
  // The generic classes, then the AArch64 refinements: the last binding wins.
  ncgbas_initialization();
  ncgcon_initialization();
  ncgld_initialization();
  ncgflw_initialization();
  ncgcal_initialization();
  ncgadd_initialization();
  ncgmat_initialization();
  ncgcnv_initialization();
  ncgmem_initialization();
  ncgset_initialization();
  ncginl_initialization();
  ncgobjc_initialization();
  // These calls rebind class variables such as cvecnode and cmoddivnode, so they have to stay
  // behind the generic group.
  ncpucon_initialization();
  ncpuadd_initialization();
  ncpumat_initialization();
  ncpucnv_initialization();
  ncpumem_initialization();
  ncpuset_initialization();
  ncpuinl_initialization();
  ncpuflw_initialization();
  gen_load_frame_for_exceptfilter = load_frame_for_exceptfilter;
  // The high-level code generator reaches node code generation through
  // these hooks (it may not include this subsystem).
  tnodegenhooks& hooks = hlcgstate.nodegen;
  hooks.gen_alloc_regloc = gen_alloc_regloc;
  hooks.gen_alloc_regvar = gen_alloc_regvar;
  // The lambda only converts the result to the integer type of the hook.
  hooks.getprocalign = [] { return static_cast<int32_t>(getprocalign()); };
  hooks.maketojumpboollabels = maketojumpboollabels;
  hooks.flowcontrol = flowcontrol_bits;
}

}  // namespace zrk
