/*
 * Generates the structural nodes: a chain of statements runs in order, a block can add an exit
 * label of its own, and three node classes manage a temporary through the tempinfo they share. The
 * create node gives the temporary a location and marks it valid, reference nodes copy that
 * location, and the delete node ends its life or leaves it for one more use. The flags in tempinfo
 * carry this state from node to node, so the nodes must be generated in that order.
 */
#include "nodegen/ncgbas.h"

#include "codegen/cgobj.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "symbols/symtype.h"
#include "typerules/defutil.h"

namespace zrk {

void tcgnothingnode::pass_generate_code() { location_reset(location, LOC_VOID, OS_NO); }

namespace {

// Generates each statement of the chain starting at s; the statement keeps
// its body's location.  An error in one statement does not stop the rest.
// Returns the last statement.
tstatementnode* generate_statements(tstatementnode* s) {
  tstatementnode* last = nullptr;
  for (; s; s = s->next()) {
    if (s->left) {
      secondpass(s->left);
      location_copy(s->location, s->left->location);
    }
    last = s;
  }
  return last;
}

}  // namespace

// Goes on through next(), so generating the first statement of a chain generates the rest of it
// too.
void tcgstatementnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  generate_statements(this);
}

void tcgblocknode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  const bool own_exit = flags.contains(nf_block_with_exit);
  TAsmLabel* oldexit = current_procinfo->exit_label;
  const tflowcontrol oldflow = flowcontrol;
  if (own_exit) {
    current_procinfo->exit_label = new_jump_label();
    // The block's exit label lies inside every try frame around the block:
    // an exit of it leaves none of them.
    flowcontrol -= tflowcontrol{flow_exit, flow_unwind_exit};
    flowcontrol.include(flow_exit_block);
  }
  // The value of a block is that of its last statement; an empty block stays LOC_VOID.
  if (tstatementnode* last = generate_statements(first())) location_copy(location, last->location);
  if (own_exit) {
    cg->a_label(current_code_list(), current_procinfo->exit_label);
    current_procinfo->exit_label = oldexit;
    // An exit in the body ends at the label just placed, so it must not count as an exit of the
    // surrounding code. Other flags the body raised are kept, and oldflow brings back those taken
    // out above.
    flowcontrol = oldflow + (flowcontrol - tflowcontrol{flow_exit, flow_exit_block});
  }
}

void tcgtempcreatenode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  const ttempinfoflags f = gettempinfoflags();
  // A temporary that is still valid would lose its first location if it were created again.
  if (f.contains(ti_valid)) internalerror(200108222);
  TAsmList& list = current_code_list();
  if (!f.contains(ti_reference)) {
    tdef* def = tempinfo->typedef_;
    // A type that needs initialisation gets a managed slot, unless the temporary is constant; then
    // a register or plain slot will do.
    if (!def->needs_inittable() || f.contains(ti_const)) {
      if (f.contains(ti_may_be_in_reg)) {
        location_allocate_register(list, tempinfo->location, def, tempinfo->temptype == tt_persistent);
      } else {
        location_reset_ref(tempinfo->location, LOC_REFERENCE, def_cgsize(def), def->alignment(), {});
        tg->gethltemp(list, def, size, tempinfo->temptype, tempinfo->location.reference);
      }
    } else {
      // not built: finalising what an earlier pass through a loop left here (it would change every managed temporary's code)
      location_reset_ref(tempinfo->location, LOC_REFERENCE, def_cgsize(def), def->alignment(), {});
      tg->gethltempmanaged(list, def, tempinfo->temptype, tempinfo->location.reference);
    }
  }
  includetempflag(ti_valid);
  // The initialisation is put off to the first reference node, which runs it and takes its
  // location.
  if (tempinfo->tempinitcode) includetempflag(ti_executeinitialisation);
}

void tcgtemprefnode::pass_generate_code() {
  if (gettempinfoflags().contains(ti_executeinitialisation)) {
    // Cleared before the code is generated, because the initialisation can itself refer to this
    // temporary and would otherwise start again.
    excludetempflag(ti_executeinitialisation);
    secondpass(tempinfo->tempinitcode);
    // Such a temporary has no storage of its own: it stands for the location its initialisation
    // yields.
    if (gettempinfoflags().contains(ti_reference)) {
      const tlocation& l = tempinfo->tempinitcode->location;
      const bool readonly_reg = l.loc == LOC_CREGISTER || l.loc == LOC_CFPUREGISTER ||
                                l.loc == LOC_CMMREGISTER || l.loc == LOC_CSUBSETREG;
      if (readonly_reg && !gettempinfoflags().contains(ti_readonly)) internalerror(2011031407);
      location_copy(tempinfo->location, l);
    }
  }
  if (!gettempinfoflags().contains(ti_valid)) internalerror(200108231);
  location_copy(location, tempinfo->location);
  // A value in a plain register is used up by this one read, and a second reference would end in
  // the internal error above. The read-only register kinds and memory stay valid until the delete
  // node.
  if (location.loc == LOC_REGISTER || location.loc == LOC_FPUREGISTER || location.loc == LOC_MMREGISTER)
    excludetempflag(ti_valid);
}

void tcgtemprefnode::changelocation(const treference& newref) {
  if (!gettempinfoflags().contains(ti_valid)) internalerror(200306081);
  if (tempinfo->location.loc != LOC_REFERENCE) internalerror(2004020203);
  TAsmList& list = current_code_list();
  // A persistent slot is made normal before it is given back. The new slot takes over the
  // temporary's type, so that the delete node later treats it like the old one.
  if (tempinfo->temptype == tt_persistent) tg->changetemptype(list, tempinfo->location.reference, tt_normal);
  tg->ungettemp(list, tempinfo->location.reference);
  tempinfo->location.reference = newref;
  tg->changetemptype(list, tempinfo->location.reference, tempinfo->temptype);
  location.reference = newref;
}

namespace {

TCGLoc writable_kind(TCGLoc l) {
  switch (l) {
    case LOC_CREGISTER: return LOC_REGISTER;
    case LOC_CFPUREGISTER: return LOC_FPUREGISTER;
    case LOC_CMMREGISTER: return LOC_MMREGISTER;
    default: return l;
  }
}

}  // namespace

void tcgtempdeletenode::pass_generate_code() {
  const ttempinfoflags f = gettempinfoflags();
  // There is nothing to free, since the storage belongs to the value the temporary stood for.
  if (f.contains(ti_reference)) {
    if (release_to_normal) internalerror(2011052205);
    excludetempflag(ti_valid);
    return;
  }
  location_reset(location, LOC_VOID, OS_NO);
  if (f.contains(ti_cleanup_only)) return;
  TAsmList& list = current_code_list();
  if (f.contains(ti_const) && tempinfo->tempinitcode) {
    if (tempinfo->tempinitcode->nodetype != assignn) internalerror(2016081201);
    // The source of the initialising assignment is released here, together with the temporary that
    // was set from it.
    const tlocation& src = cast<tbinarynode>(*tempinfo->tempinitcode).right->location;
    if (is_refloc(src.loc)) tg->ungetiftemp(list, src.reference);
  }
  tlocation& l = tempinfo->location;
  switch (l.loc) {
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      if (!f.contains(ti_no_final_regsync)) cg->a_reg_sync(list, l.reg);
      // With release_to_normal the value outlives this node by one read: LOC_CREGISTER turns into
      // LOC_REGISTER, ti_valid stays set, and the next reference node clears it.
      if (release_to_normal)
        l.loc = writable_kind(l.loc);
      else
        excludetempflag(ti_valid);
      break;
    case LOC_REFERENCE:
      if (release_to_normal) {
        // The slot stays valid as an ordinary temporary, so whoever uses the value next can free
        // it.
        tg->changetemptype(list, l.reference, tt_normal);
      } else {
        tg->ungettemp(list, l.reference);
        excludetempflag(ti_valid);
      }
      break;
    default: internalerror(200507161);
  }
}

void ncgbas_initialization() {
  cnothingnode = tnothingnodeclass::class_of<tcgnothingnode>();
  cstatementnode = tstatementnodeclass::class_of<tcgstatementnode>();
  cblocknode = tblocknodeclass::class_of<tcgblocknode>();
  ctempcreatenode = ttempcreatenodeclass::class_of<tcgtempcreatenode>();
  ctemprefnode = ttemprefnodeclass::class_of<tcgtemprefnode>();
  ctempdeletenode = ttempdeletenodeclass::class_of<tcgtempdeletenode>();
}

}  // namespace zrk
