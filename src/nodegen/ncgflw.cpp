#include "nodegen/ncgflw.h"

#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/msgnames.h"
#include "core/verbose.h"
#include "nodegen/pass_2.h"
#include "symbols/symsym.h"

namespace zrk {

namespace {

constexpr tflowcontrol loop_flags{flow_break, flow_continue, flow_conditional};

// An alignment item after a jump (join: the join point after an if), none
// when optimising for size.
void align_code(TAsmList& list, bool join) {
  if (current_settings.optimizerswitches.contains(cs_opt_size)) return;
  const talignmentinfo& a = current_settings.alignment;
  const int32_t align = join ? a.join_align : a.jump_align;
  const int32_t skip = join ? a.join_skip_max : a.jump_skip_max;
  if (align > 1) list.concat(cai_align->create_max(align, static_cast<uint8_t>(skip)));
}

// A jump out of the current construct, through local unwinding when the
// flag asks for it.
void jump_out(TAsmList& list, TAsmLabel* l, tflowflag unwind) {
  if (flowcontrol.contains(unwind))
    cg->g_local_unwind(list, l);
  else
    cg->a_jmp_always(list, l);
  align_code(list, false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loops and branches

void tcgwhilerepeatnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  TAsmLabel* loop = new_jump_label();
  TAsmLabel* cont = new_jump_label();
  TAsmLabel* done = new_jump_label();
  const tflowcontrol oldflow = flowcontrol;
  TAsmLabel* oldbreak = current_procinfo->break_label;
  TAsmLabel* oldcontinue = current_procinfo->continue_label;
  flowcontrol.exclude(flow_unwind_loop);
  flowcontrol.include(flow_conditional);
  sync_regvars(true);
  if (loopflags.contains(lf_test_at_begin)) cg->a_jmp_always(list, cont);
  align_code(list, false);
  cg->a_label(list, loop);
  current_procinfo->continue_label = cont;
  current_procinfo->break_label = done;
  if (right) secondpass(right);
  cg->a_label(list, cont);
  secondpass(left);
  if (loopflags.contains(lf_negate_test))
    maketojumpboollabels(list, left.get(), done, loop);
  else
    maketojumpboollabels(list, left.get(), loop, done);
  cg->a_label(list, done);
  sync_regvars(false);
  current_procinfo->break_label = oldbreak;
  current_procinfo->continue_label = oldcontinue;
  flowcontrol = (flowcontrol - loop_flags) + oldflow;
}

void tcgwhilerepeatnode::sync_regvars(bool checkusedregvars) {
  if (!current_settings.optimizerswitches.contains(cs_opt_regvar)) return;
  TAsmList& list = current_code_list();
  if (checkusedregvars) {
    usedregvars = std::make_unique<tusedregvars>();
    get_used_regvars(this, *usedregvars);
    gen_sync_regvars(list, *usedregvars);
  } else if (usedregvars) {
    gen_sync_regvars(list, *usedregvars);
    usedregvars.reset();
  }
}

void tcgifnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  const tflowcontrol oldflow = flowcontrol;
  flowcontrol.include(flow_conditional);
  secondpass(left);
  maketojumpbool(list, left.get());
  TAsmLabel* truelabel = left->location.true_label;
  TAsmLabel* falselabel = left->location.false_label;
  if (right) {
    cg->a_label(list, truelabel);
    secondpass(right);
  }
  if (!third) {
    align_code(list, true);
    cg->a_label(list, falselabel);
  } else {
    TAsmLabel* endlabel = nullptr;
    if (right) {
      endlabel = new_jump_label();
      if (const tfileposinfo* pos = list.getlasttaifilepos()) current_filepos = *pos;
      cg->a_jmp_always(list, endlabel);
      align_code(list, false);
    }
    cg->a_label(list, falselabel);
    secondpass(third);
    if (right) cg->a_label(list, endlabel);
  }
  if (!right) {
    align_code(list, true);
    cg->a_label(list, truelabel);
  }
  flowcontrol = (flowcontrol - tflowcontrol{flow_conditional}) + oldflow;
}

void tcgfornode::pass_generate_code() { internalerror(2015082501); }

// ---------------------------------------------------------------------------
// Jumps

void tcgexitnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  if (flowcontrol.contains(flow_exit_block)) flowcontrol.include(flow_goto_label);
  flowcontrol.include(flow_exit);
  if (left) secondpass(left);
  jump_out(current_code_list(), current_procinfo->exit_label, flow_unwind_exit);
}

void tcgbreaknode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  flowcontrol.include(flow_break);
  if (!current_procinfo->break_label) {
    cgmessage(cg_e_breaknotallowed);
    return;
  }
  jump_out(current_code_list(), current_procinfo->break_label, flow_unwind_loop);
}

void tcgcontinuenode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  flowcontrol.include(flow_continue);
  if (!current_procinfo->continue_label) {
    cgmessage(cg_e_continuenotallowed);
    return;
  }
  jump_out(current_code_list(), current_procinfo->continue_label, flow_unwind_loop);
}

void tcggotonode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  flowcontrol.include(flow_goto_label);
  TAsmList& list = current_code_list();
  cg->a_jmp_always(list, static_cast<tcglabelnode*>(labelnode)->getasmlabel());
  align_code(list, false);
}

TAsmLabel* tcglabelnode::getasmlabel() {
  if (!asmlabel) {
    if (labsym && labsym->nonlocal)
      current_asmdata->getglobaljumplabel(asmlabel);
    else
      current_asmdata->getjumplabel(asmlabel);
  }
  return asmlabel;
}

void tcglabelnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  flowcontrol.include(flow_goto_label);
  TAsmList& list = current_code_list();
  cg->a_label(list, getasmlabel());
  if (labsym && labsym->asmblocklabel) cg->a_label(list, labsym->asmblocklabel);
  if (left) secondpass(left);
}

void ncgflw_initialization() {
  cwhilerepeatnode = twhilerepeatnodeclass::class_of<tcgwhilerepeatnode>();
  cifnode = tifnodeclass::class_of<tcgifnode>();
  cfornode = tfornodeclass::class_of<tcgfornode>();
  cexitnode = texitnodeclass::class_of<tcgexitnode>();
  cbreaknode = tbreaknodeclass::class_of<tcgbreaknode>();
  ccontinuenode = tcontinuenodeclass::class_of<tcgcontinuenode>();
  cgotonode = tgotonodeclass::class_of<tcggotonode>();
  clabelnode = tlabelnodeclass::class_of<tcglabelnode>();
}

}  // namespace zrk
