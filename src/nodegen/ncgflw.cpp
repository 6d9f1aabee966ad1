/*
 * Turns control-flow nodes into labels, jumps and exception frames in the current code list. Each
 * node generates its children through secondpass, and parent and child communicate through shared
 * state: the exit, break and continue labels of current_procinfo, and the flowcontrol set, in
 * which a jump records itself. A loop or frame installs its own labels, generates its body and
 * then puts the old ones back. The recorded flags tell a frame which of its labels need a stub
 * that cleans up and jumps on to the outer label. On handlers also rely on the except_end_label
 * set by their try..except.
 */
#include "nodegen/ncgflw.h"

#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/msgnames.h"
#include "core/verbose.h"
#include "nodegen/cgexcept.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nutils.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Flags that end with the loop that sets them. Removing them and adding the flags from before the
// loop keeps an inner break from counting as one of the enclosing loop, while a recorded exit
// still passes outward.
constexpr tflowcontrol loop_flags{flow_break, flow_continue, flow_conditional};

// An alignment item after a jump (join: the join point after an if), none
// when optimising for size.
void align_code(TAsmList& list, bool join) {
  if (current_settings.optimizerswitches.contains(cs_opt_size)) return;
  const talignmentinfo& a = current_settings.alignment;
  const int32_t align = join ? a.join_align : a.jump_align;
  const int32_t skip = join ? a.join_skip_max : a.jump_skip_max;
  // An alignment of 0 or 1 needs no padding, so no item is emitted. The skip limit is narrowed to
  // eight bits and has to fit in them.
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
  // A break or continue directly in this loop crosses no frame, so a plain jump will do. The outer
  // setting comes back with oldflow at the end.
  flowcontrol.exclude(flow_unwind_loop);
  flowcontrol.include(flow_conditional);
  sync_regvars(true);
  // The test is emitted once, below the body. A loop that tests first enters by jumping there,
  // which gives: jump to cont; loop, body; cont, test, back to loop; done. Without this jump the
  // body runs once before the first test.
  if (loopflags.contains(lf_test_at_begin)) cg->a_jmp_always(list, cont);
  align_code(list, false);
  cg->a_label(list, loop);
  current_procinfo->continue_label = cont;
  current_procinfo->break_label = done;
  if (right) secondpass(right);
  // A continue lands on the test and not on the top of the body, so the condition is evaluated
  // before another round starts.
  cg->a_label(list, cont);
  secondpass(left);
  // A negated test leaves the loop when the condition holds, as in repeat..until, so the two jump
  // targets change places.
  if (loopflags.contains(lf_negate_test))
    maketojumpboollabels(list, left.get(), done, loop);
  else
    maketojumpboollabels(list, left.get(), loop, done);
  cg->a_label(list, done);
  // Placed behind done, so that a failed test and a break both pass through it.
  sync_regvars(false);
  current_procinfo->break_label = oldbreak;
  current_procinfo->continue_label = oldcontinue;
  flowcontrol = (flowcontrol - loop_flags) + oldflow;
}

// The entry call collects the register variables used under this node and keeps the set in
// usedregvars; the exit call emits the same set and frees it. The calls therefore come in pairs,
// true first. An exit call that finds no set emits nothing.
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

// The condition's location supplies two labels, and each has to be placed once whichever branches
// exist. With only a then part the false label follows it; with only an else part the true label
// follows that; with neither, both land at the end. With both, the then part jumps over the else
// part to endlabel.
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
      // The jump belongs to the end of the then part, so it takes the position of the last item
      // that has one. If there is none, the current position stays.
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
  // Only flow_conditional is undone. A break, continue or exit recorded in a branch has to stay
  // visible to the enclosing loop or frame, which acts on it.
  flowcontrol = (flowcontrol - tflowcontrol{flow_conditional}) + oldflow;
}

void tcgfornode::pass_generate_code() { internalerror(2015082501); }

// ---------------------------------------------------------------------------
// Jumps

void tcgexitnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  if (flowcontrol.contains(flow_exit_block)) flowcontrol.include(flow_goto_label);
  // Recorded even when the jump first goes to a frame's label: the frame emits its exit stub only
  // if it finds this flag.
  flowcontrol.include(flow_exit);
  // The operand's code has to come before the jump, since nothing behind it would run on this
  // path.
  if (left) secondpass(left);
  jump_out(current_code_list(), current_procinfo->exit_label, flow_unwind_exit);
}

void tcgbreaknode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  flowcontrol.include(flow_break);
  // No label means that no loop encloses the statement; the error is reported and no jump is
  // emitted.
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
  // For a label marked as keeping the parameters, their register variables are synchronised just
  // before the jump, by the same call that keeps a loop's variables live across its back edge.
  if (labelsym && labelsym->keeps_params && current_procinfo) {
    tusedregvars regs;
    get_param_regvars(*current_procinfo->procdef, regs);
    gen_sync_regvars(list, regs);
  }
  // The label's node may not have been generated yet, as with a forward goto. The assembler label
  // is then made here, and the label node later places that same one.
  cg->a_jmp_always(list, cast<tcglabelnode>(labelnode)->getasmlabel());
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
  // A second label at the same address, if the symbol has one, so that references through either
  // label meet here.
  if (labsym && labsym->asmblocklabel) cg->a_label(list, labsym->asmblocklabel);
  if (left) secondpass(left);
}

// ---------------------------------------------------------------------------
// Exception frames

namespace {

// Flags that describe the surroundings of a frame's code and not a jump. They are stripped from
// what a frame reports outward, which leaves the jumps.
constexpr tflowcontrol frame_flags{flow_conditional, flow_catching};

void marker(TAsmList& list, tasmmarker kind) { list.concat(new tai_marker(kind)); }

// The labels a frame replaces while its code is generated.
struct tsavedlabels {
  TAsmLabel* exit_label;
  TAsmLabel* break_label;
  TAsmLabel* continue_label;
  // The labels are captured at construction, so the object has to exist before a frame installs
  // its own.
  tsavedlabels()
      : exit_label(current_procinfo->exit_label),
        break_label(current_procinfo->break_label),
        continue_label(current_procinfo->continue_label) {}
  void restore() const {
    current_procinfo->exit_label = exit_label;
    current_procinfo->break_label = break_label;
    current_procinfo->continue_label = continue_label;
  }
};

// New exit (and, inside a loop, break and continue) labels of a frame.
struct tframelabels {
  TAsmLabel* exit_label = nullptr;
  TAsmLabel* break_label = nullptr;
  TAsmLabel* continue_label = nullptr;
  explicit tframelabels(bool inloop) {
    exit_label = new_jump_label();
    if (inloop) {
      break_label = new_jump_label();
      continue_label = new_jump_label();
    }
  }
  void install() const {
    current_procinfo->exit_label = exit_label;
    // A null break label is also the sign that no loop encloses the frame. The loop labels are
    // then left alone, so a break inside the frame still finds none and is reported.
    if (break_label) {
      current_procinfo->break_label = break_label;
      current_procinfo->continue_label = continue_label;
    }
  }
};

}  // namespace

void tcgtryexceptnode::emit_jump_out_of_try_except_frame(TAsmList& list, bool inhandler, const tehframetemps& t,
                                                         TAsmLabel* framelabel, TAsmLabel* outerlabel) {
  hlcg->a_label(list, framelabel);
  cexceptionstatehandler->popaddrstack(list);
  hlcg->g_exception_reason_discard(list, ossinttype, t.reasonbuf);
  if (inhandler) {
    cexceptionstatehandler->cleanupobjectstack(list);
    cexceptionstatehandler->end_catch(list);
  }
  // Inside another frame the outer label is that frame's own label, so a jump out of several
  // frames runs one stub after another, innermost first.
  hlcg->a_jmp_always(list, outerlabel);
}

void tcgtryexceptnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  tcgexceptionstatehandler& eh = *cexceptionstatehandler;
  TAsmLabel* const oldendexcept = cgexceptstate.except_end_label;
  const tsavedlabels saved;
  const bool inloop = saved.break_label != nullptr;
  // Two sets of labels, because the clean-up differs: a jump from the protected part drops the
  // frame, while one from a handler or the else part must also destroy the exception being
  // handled.
  const tframelabels fromtry(inloop);
  const tframelabels fromhandler(inloop);
  // The on handlers read this label from the shared state when they finish, so it must be replaced
  // before they are generated. The old value is put back at the end for an enclosing try..except.
  cgexceptstate.except_end_label = new_jump_label();
  TAsmLabel* const lastonlabel = new_jump_label();
  tehframetemps t;
  eh.get_exception_temps(list, t);
  texceptionstate trystate;
  texceptionstate destroystate;
  eh.new_exception(list, t, tek_except, trystate);
  fromtry.install();
  secondpass(left);
  // After an error the rest of the frame is skipped, but the labels and flags are still put back
  // below.
  if (!codegenerror) {
    marker(list, mark_NoLineInfoStart);
    eh.end_try_block(list, tek_except, t, trystate, cgexceptstate.except_end_label);
    eh.emit_except_label(list, tek_except, trystate, t);
    eh.free_exception(list, t, trystate, 0, cgexceptstate.except_end_label, false);
    marker(list, mark_NoLineInfoEnd);
    fromhandler.install();
    // The jump flags start out empty, so that afterhandlers holds just the jumps made in the on
    // handlers. flow_conditional is set because a handler may or may not run.
    flowcontrol = (trystate.oldflowcontrol * tflowcontrol{flow_catching}) + tflowcontrol{flow_conditional};
    if (right) secondpass(right);
    const tflowcontrol afterhandlers = flowcontrol;
    marker(list, mark_NoLineInfoStart);
    // An exception that no on handler accepts falls through to here from the last failed type
    // test.
    hlcg->a_label(list, lastonlabel);
    if (!third) {
      eh.handle_reraise(list, t, trystate, tek_except);
      destroystate.newflowcontrol = afterhandlers;
    } else {
      eh.catch_all_start(list);
      // An else part without code swallows the exception: the object is destroyed and control goes
      // to the end, with no second frame needed.
      if (has_no_code(third.get())) {
        destroystate.newflowcontrol = afterhandlers;
        eh.cleanupobjectstack(list);
        eh.catch_all_end(list);
        hlcg->a_jmp_always(list, cgexceptstate.except_end_label);
      } else {
        // The else part runs under a second frame, t2, because it may raise an exception while the
        // first one is still being handled.
        flowcontrol = trystate.oldflowcontrol * frame_flags;
        tehframetemps t2;
        eh.get_exception_temps(list, t2);
        eh.new_exception(list, t2, tek_except, destroystate);
        eh.catch_all_add(list);
        // Added after the second frame is opened and before the else part is generated, so that
        // its final state covers the jumps of the on handlers too. Both use the labels of
        // fromhandler and share the same stubs.
        flowcontrol += afterhandlers;
        marker(list, mark_NoLineInfoEnd);
        secondpass(third);
        eh.handle_nested_exception(list, t2, destroystate);
        eh.unget_exception_temps(list, t2);
        eh.catch_all_end(list);
        hlcg->a_jmp_always(list, cgexceptstate.except_end_label);
      }
    }
    // Emits a stub for each kind of jump that was recorded. An exit in the protected part and a
    // break in a handler, for example, give two stubs: one that only drops the frame and one that
    // also destroys the exception.
    const auto stubs = [&](const tflowcontrol& fc, bool inhandler, const tframelabels& from) {
      if (fc.contains(flow_exit)) emit_jump_out_of_try_except_frame(list, inhandler, t, from.exit_label, saved.exit_label);
      if (!inloop) return;
      if (fc.contains(flow_break))
        emit_jump_out_of_try_except_frame(list, inhandler, t, from.break_label, saved.break_label);
      if (fc.contains(flow_continue))
        emit_jump_out_of_try_except_frame(list, inhandler, t, from.continue_label, saved.continue_label);
    };
    stubs(destroystate.newflowcontrol, true, fromhandler);
    stubs(trystate.newflowcontrol, false, fromtry);
    // The stubs still use the reason buffer in t, so the temps are given back only after them.
    eh.unget_exception_temps(list, t);
    hlcg->a_label(list, cgexceptstate.except_end_label);
    marker(list, mark_NoLineInfoEnd);
  }
  cgexceptstate.except_end_label = oldendexcept;
  saved.restore();
  // Jumps recorded in either part are reported outward, because an enclosing frame needs the flags
  // to emit its own stubs.
  flowcontrol = trystate.oldflowcontrol + ((destroystate.newflowcontrol + trystate.newflowcontrol) - frame_flags);
}

void tcgonnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  tcgexceptionstatehandler& eh = *cexceptionstatehandler;
  TAsmLabel* const nextonlabel = new_jump_label();
  tdef* exceptlocdef = nullptr;
  const TRegister exceptreg = eh.begin_catch(list, excepttype, nextonlabel, exceptlocdef);
  if (!excepTSymtable) internalerror(2011020401);
  tlocalvarsym* exceptvarsym = nullptr;
  // The exception variable is the first symbol of the handler's table. An empty table is allowed:
  // the pointer stays null, and both the store and the release of the variable are skipped.
  if (excepTSymtable->symbols.count() > 0)
    exceptvarsym = excepTSymtable->symbols.at<tlocalvarsym>(0);
  if (exceptvarsym) {
    location_reset_ref(exceptvarsym->localloc, LOC_REFERENCE, def_cgsize(voidpointertype),
                       voidpointertype->alignment(), {});
    tg->getlocal(list, exceptvarsym->vardef->size(), exceptvarsym->vardef->alignment(), exceptvarsym->vardef,
                 exceptvarsym->localloc.reference);
    hlcg->a_load_reg_ref(list, exceptlocdef, exceptlocdef, exceptreg, exceptvarsym->localloc.reference);
  }
  tehframetemps t;
  eh.get_exception_temps(list, t);
  texceptionstate s;
  eh.new_exception(list, t, tek_except, s);
  const tsavedlabels saved;
  const bool inloop = saved.break_label != nullptr;
  const tframelabels fromon(inloop);
  if (right) {
    fromon.install();
    secondpass(right);
  }
  eh.handle_nested_exception(list, t, s);
  if (exceptvarsym) {
    tg->ungetlocal(list, exceptvarsym->localloc.reference);
    // The stack slot may be reused from here on, so the variable must no longer appear to live
    // there.
    exceptvarsym->localloc.loc = LOC_INVALID;
  }
  eh.end_catch(list);
  hlcg->a_jmp_always(list, cgexceptstate.except_end_label);
  if (right) {
    // Jumps out of the body are caught on this handler's labels and passed to the saved ones,
    // which are the handler labels of the enclosing try..except. Its stub pops the frame and
    // destroys the exception, so a bare jump is enough here.
    if (s.newflowcontrol.contains(flow_exit)) {
      hlcg->a_label(list, fromon.exit_label);
      hlcg->a_jmp_always(list, saved.exit_label);
    }
    if (inloop && s.newflowcontrol.contains(flow_break)) {
      hlcg->a_label(list, fromon.break_label);
      hlcg->a_jmp_always(list, saved.break_label);
    }
    if (inloop && s.newflowcontrol.contains(flow_continue)) {
      hlcg->a_label(list, fromon.continue_label);
      hlcg->a_jmp_always(list, saved.continue_label);
    }
    saved.restore();
  }
  eh.unget_exception_temps(list, t);
  hlcg->a_label(list, nextonlabel);
  marker(list, mark_NoLineInfoEnd);
  flowcontrol = s.oldflowcontrol + (s.newflowcontrol - frame_flags);
  // The next handler follows nextonlabel, so a type that does not match falls into its test.
  // Handlers are tried in the order of this chain.
  if (left) secondpass(left);
}

TAsmLabel* tcgtryfinallynode::get_jump_out_of_try_finally_frame_label(const texceptionstate& /*s*/) {
  return new_jump_label();
}

// The reason tells the code behind the finally part where to go on: 0 leaves at the end of the
// frame, 2 exits, 3 breaks and 4 continues. The numbers passed in have to agree with the compares
// in pass_generate_code.
void tcgtryfinallynode::emit_jump_out_of_try_finally_frame(TAsmList& list, int64_t reason, TAsmLabel* target,
                                                           const tehframetemps& t, TAsmLabel* framelabel) {
  hlcg->a_label(list, framelabel);
  hlcg->g_exception_reason_discard(list, ossinttype, t.reasonbuf);
  hlcg->g_exception_reason_save_const(list, ossinttype, reason, t.reasonbuf);
  hlcg->a_jmp_always(list, target);
}

void tcgtryfinallynode::handle_safecall_exception() {
  TAsmList& list = current_code_list();
  tprocdef* pd = current_procinfo->procdef;
  tprocdef* handler = search_system_proc("zrk_safecallhandler");
  TCGPara p1;
  paramanager->getcgtempparaloc(list, handler, 1, p1);
  // A method hands its instance, whose SafeCallException gives the result.
  if (is_class(pd->struct_)) {
    auto* self = dyn_cast_or_null<tparavarsym>(pd->param_table->find("self"));
    if (!self) internalerror(2011123101);
    // The instance is passed only if self is itself of a class type; otherwise the handler
    // receives 0, as it does outside classes.
    if (is_class(self->vardef))
      hlcg->a_load_loc_cgpara(list, self->vardef, self->localloc, p1);
    else
      hlcg->a_load_const_cgpara(list, voidpointertype, 0, p1);
  } else {
    hlcg->a_load_const_cgpara(list, voidpointertype, 0, p1);
  }
  paramanager->freecgpara(list, p1);
  std::unique_ptr<TCGPara> res = hlcg->g_call_system_proc(list, handler, {&p1}, nullptr);
  tsym* ressym = nullptr;
  tdef* resdef = nullptr;
  if (!pd->get_safecall_funcretsym_info(ressym, resdef)) internalerror(2026110701);
  // The handler's answer is stored as the routine's result, so the jump to the exit label that
  // follows the call of this method returns it in the ordinary way.
  hlcg->gen_load_cgpara_loc(list, resdef, *res, cast<tabstractnormalvarsym>(ressym)->localloc, false);
  res->resetiftemp();
}

void tcgtryfinallynode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  tcgexceptionstatehandler& eh = *cexceptionstatehandler;
  const texceptframekind kind = implicitframe ? tek_implicitfinally : tek_normalfinally;
  TAsmLabel* const endfinally = new_jump_label();
  tehframetemps t;
  eh.get_exception_temps(list, t);
  texceptionstate s;
  eh.new_exception(list, t, kind, s);
  const tsavedlabels saved;
  const bool inloop = saved.break_label != nullptr;
  // The constructor's exit label is replaced at once: the labels of this frame come from the
  // virtual method, so a derived class can supply its own.
  tframelabels fromtry(false);
  fromtry.exit_label = get_jump_out_of_try_finally_frame_label(s);
  if (inloop) {
    fromtry.break_label = get_jump_out_of_try_finally_frame_label(s);
    fromtry.continue_label = get_jump_out_of_try_finally_frame_label(s);
  }
  fromtry.install();
  if (left) secondpass(left);
  if (codegenerror) return;
  marker(list, mark_NoLineInfoStart);
  eh.end_try_block(list, kind, t, s, endfinally);
  // Normal completion and an exception both arrive here.
  eh.emit_except_label(list, kind, s, t);
  eh.free_exception(list, t, s, 0, endfinally, true);
  marker(list, mark_NoLineInfoEnd);
  // The finally code runs with the outer labels: a jump out of it is an error.
  saved.restore();
  // No jump flags are set at this point, so the comparison after the finally part shows a jump
  // that leaves it. A break of a loop lying wholly inside passes, since the loop removes its own
  // flag, and flow_goto_label is left out of the comparison.
  flowcontrol = s.oldflowcontrol * frame_flags;
  const tflowcontrol beforefinally = flowcontrol;
  // Unlike the protected part, the finally part is generated without a null test and has to be
  // present.
  secondpass(right);
  if ((flowcontrol - tflowcontrol{flow_goto_label}) != beforefinally) cgmessage(cg_e_controlflowstatementsnot);
  if (codegenerror) return;
  marker(list, mark_NoLineInfoStart);
  flowcontrol = (s.oldflowcontrol * tflowcontrol{flow_catching}) + tflowcontrol{flow_conditional};
  const TRegister reason = hlcg->getintregister(list, ossinttype);
  hlcg->g_exception_reason_load(list, ossinttype, ossinttype, t.reasonbuf, reason);
  hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_EQ, 0, reason, endfinally);
  if (kind == tek_normalfinally) {
    // For a break in the protected part, the stub below stores 3 and jumps to the exception label;
    // the finally code runs, 3 is loaded into reason, and control goes to the saved break label.
    // One copy of the finally code thus serves every way out. A reason that matches none of the
    // compares is an exception and is raised again.
    if (s.newflowcontrol.contains(flow_exit))
      hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_EQ, 2, reason, saved.exit_label);
    if (inloop && s.newflowcontrol.contains(flow_break))
      hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_EQ, 3, reason, saved.break_label);
    if (inloop && s.newflowcontrol.contains(flow_continue))
      hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_EQ, 4, reason, saved.continue_label);
    eh.handle_reraise(list, t, s, kind);
    if (s.newflowcontrol.contains(flow_exit))
      emit_jump_out_of_try_finally_frame(list, 2, s.exceptionlabel, t, fromtry.exit_label);
    if (inloop && s.newflowcontrol.contains(flow_break))
      emit_jump_out_of_try_finally_frame(list, 3, s.exceptionlabel, t, fromtry.break_label);
    if (inloop && s.newflowcontrol.contains(flow_continue))
      emit_jump_out_of_try_finally_frame(list, 4, s.exceptionlabel, t, fromtry.continue_label);
  } else {
    // In a safecall routine the exception becomes the routine's result.
    if (current_procinfo->procdef->generate_safecall_wrapper()) {
      handle_safecall_exception();
      hlcg->a_jmp_always(list, saved.exit_label);
    } else {
      eh.handle_reraise(list, t, s, kind);
    }
    // An exit runs the finally code and leaves at the end of the frame.
    emit_jump_out_of_try_finally_frame(list, 0, s.exceptionlabel, t, fromtry.exit_label);
  }
  eh.unget_exception_temps(list, t);
  hlcg->a_label(list, endfinally);
  marker(list, mark_NoLineInfoEnd);
  flowcontrol = s.oldflowcontrol + (s.newflowcontrol - frame_flags);
}

// Nodes made through these class variables get the classes of this generator from here on, so this
// has to run before the first tree is built.
void ncgflw_initialization() {
  cwhilerepeatnode = twhilerepeatnodeclass::class_of<tcgwhilerepeatnode>();
  cifnode = tifnodeclass::class_of<tcgifnode>();
  cfornode = tfornodeclass::class_of<tcgfornode>();
  cexitnode = texitnodeclass::class_of<tcgexitnode>();
  cbreaknode = tbreaknodeclass::class_of<tcgbreaknode>();
  ccontinuenode = tcontinuenodeclass::class_of<tcgcontinuenode>();
  cgotonode = tgotonodeclass::class_of<tcggotonode>();
  clabelnode = tlabelnodeclass::class_of<tcglabelnode>();
  ctryexceptnode = ttryexceptnodeclass::class_of<tcgtryexceptnode>();
  ctryfinallynode = ttryfinallynodeclass::class_of<tcgtryfinallynode>();
  connode = tonnodeclass::class_of<tcgonnode>();
  cgexcept_initialization();
}

}  // namespace zrk
