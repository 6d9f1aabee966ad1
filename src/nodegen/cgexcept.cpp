/*
 * Emits the code that guards a block against exceptions, using a frame pushed at run time and a
 * setjmp call. new_exception fills the temporaries from get_exception_temps, stores the setjmp
 * result as the reason and jumps to the exception label when it isn't zero. After the block,
 * end_try_block restores the flow control state, emit_except_label places the label, and
 * free_exception pops the frame and tests the stored reason. The texceptionstate carries the label
 * and the saved flow control between these calls, so each block needs its own.
 */
#include "nodegen/cgexcept.h"

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodegen/ncgutil.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

tcgexceptstate cgexceptstate;

namespace {

// A run-time routine without parameters.
void call_noparas(TAsmList& list, const char* name) {
  std::unique_ptr<TCGPara> res = hlcg->g_call_system_proc(list, name, {}, nullptr);
  res->resetiftemp();
}

// The result of a run-time call in a new address register.
TRegister result_to_addressreg(TAsmList& list, TCGPara& res) {
  // Loading may leave the value in a register other than the one asked for, hence the check and
  // the extra move. The result's temporary is released only after the value has been copied out.
  const TRegister reg = hlcg->getaddressregister(list, voidpointertype);
  tlocation dest;
  location_reset(dest, LOC_REGISTER, def_cgsize(voidpointertype));
  dest.reg = reg;
  hlcg->gen_load_cgpara_loc(list, voidpointertype, res, dest, false);
  if (dest.reg != reg) hlcg->a_load_reg_reg(list, voidpointertype, voidpointertype, dest.reg, reg);
  res.resetiftemp();
  return reg;
}

}  // namespace

// The temporaries are persistent because the code after the block still uses them; they stay taken
// until unget_exception_temps gives them back.
void tcgexceptionstatehandler::get_exception_temps(TAsmList& list, tehframetemps& t) {
  tg->gethltemp(list, rec_exceptaddr, rec_exceptaddr->size(), tt_persistent, t.envbuf);
  tg->gethltemp(list, rec_jmp_buf, rec_jmp_buf->size(), tt_persistent, t.jmpbuf);
  tg->gethltemp(list, ossinttype, ossinttype->size(), tt_persistent, t.reasonbuf);
}

void tcgexceptionstatehandler::unget_exception_temps(TAsmList& list, const tehframetemps& t) {
  tg->ungettemp(list, t.jmpbuf);
  tg->ungettemp(list, t.envbuf);
  tg->ungettemp(list, t.reasonbuf);
}

void tcgexceptionstatehandler::new_exception(TAsmList& list, const tehframetemps& t, texceptframekind /*kind*/,
                                             texceptionstate& s) {
  s.exceptionlabel = new_jump_label();
  // Saved before the block's own state is set at the end of this method; end_try_block puts it
  // back.
  s.oldflowcontrol = flowcontrol;
  s.finallycodelabel = nullptr;
  tprocdef* push = search_system_proc("zrk_pushexceptaddr");
  TCGPara p1, p2, p3;
  paramanager->getcgtempparaloc(list, push, 1, p1);
  paramanager->getcgtempparaloc(list, push, 2, p2);
  paramanager->getcgtempparaloc(list, push, 3, p3);
  // Loads one parameter by number, so the same three loads can run in whichever order the calling
  // convention wants: 1, 2, 3 or 3, 2, 1.
  const auto load = [&](int nr) {
    switch (nr) {
      case 1: hlcg->a_load_const_cgpara(list, p1.def, except_frame_type, p1); break;
      case 2: hlcg->a_loadaddr_ref_cgpara(list, rec_jmp_buf, t.jmpbuf, p2); break;
      default: hlcg->a_loadaddr_ref_cgpara(list, rec_exceptaddr, t.envbuf, p3); break;
    }
  };
  if (push->is_pushleftright()) {
    load(1), load(2), load(3);
  } else {
    load(3), load(2), load(1);
  }
  paramanager->freecgpara(list, p3);
  paramanager->freecgpara(list, p2);
  paramanager->freecgpara(list, p1);
  std::unique_ptr<TCGPara> res = hlcg->g_call_system_proc(list, push, {&p1, &p2, &p3}, nullptr);
  // The address returned by the push routine is what setjmp gets as its buffer.
  const TRegister buf = result_to_addressreg(list, *res);

  tprocdef* setjmp = search_system_proc("zrk_setjmp");
  TCGPara sp1;
  paramanager->getcgtempparaloc(list, setjmp, 1, sp1);
  hlcg->a_load_reg_cgpara(list, voidpointertype, buf, sp1);
  paramanager->freecgpara(list, sp1);
  res = hlcg->g_call_system_proc(list, setjmp, {&sp1}, nullptr);
  tdef* resdef = setjmp->result_def;
  const TRegister reason = hlcg->getintregister(list, ossinttype);
  tlocation dest;
  location_reset(dest, LOC_REGISTER, def_cgsize(resdef));
  dest.reg = hlcg->getintregister(list, resdef);
  hlcg->gen_load_cgpara_loc(list, resdef, *res, dest, false);
  res->resetiftemp();
  hlcg->a_load_reg_reg(list, resdef, ossinttype, dest.reg, reason);
  // Stored before the comparison, so the reason is in memory on both paths: zero when the block is
  // entered, nonzero when control goes to the exception label.
  hlcg->g_exception_reason_save(list, ossinttype, ossinttype, reason, t.reasonbuf);
  hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_NE, 0, reason, s.exceptionlabel);
  flowcontrol = tflowcontrol{flow_conditional, flow_catching};
}

void tcgexceptionstatehandler::emit_except_label(TAsmList& list, texceptframekind /*kind*/, texceptionstate& s,
                                                 const tehframetemps& /*t*/) {
  // No jump is emitted in front of the label, so a block that ends normally can fall through to it
  // as well. The stored reason then tells the two cases apart.
  hlcg->a_label(list, s.exceptionlabel);
}

void tcgexceptionstatehandler::end_try_block(TAsmList& /*list*/, texceptframekind /*kind*/,
                                             const tehframetemps& /*t*/, texceptionstate& s,
                                             TAsmLabel* /*endlabel*/) {
  // Emits no code. What the block did to the flow control is kept in newflowcontrol for the caller
  // before the outer state returns.
  s.newflowcontrol = flowcontrol;
  flowcontrol = s.oldflowcontrol;
}

void tcgexceptionstatehandler::free_exception(TAsmList& list, const tehframetemps& t,
                                              const texceptionstate& /*s*/, int64_t value, TAsmLabel* endlabel,
                                              bool onlyfree) {
  // The frame is popped even when onlyfree is set; that flag leaves out just the test of the
  // reason.
  popaddrstack(list);
  if (onlyfree) return;
  const TRegister reason = hlcg->getintregister(list, ossinttype);
  hlcg->g_exception_reason_load(list, ossinttype, ossinttype, t.reasonbuf, reason);
  // Jumps to endlabel when the reason equals value. With value 0, a block that ended normally
  // jumps, and a reason of 1 continues with the code that follows.
  hlcg->a_cmp_const_reg_label(list, ossinttype, CMPOP_EQ, value, reason, endlabel);
}

// Closes a guarded region around handler code. With reason 0 the generated code jumps to done and
// cleans up the object stack; with another reason it first calls zrk_raise_nested. The state must
// come from an earlier new_exception with the same temporaries.
void tcgexceptionstatehandler::handle_nested_exception(TAsmList& list, const tehframetemps& t,
                                                       texceptionstate& s) {
  TAsmLabel* done = new_jump_label();
  catch_all_add(list);
  end_try_block(list, tek_except, t, s, done);
  emit_except_label(list, tek_except, s, t);
  list.concat(new tai_marker(mark_NoLineInfoStart));
  free_exception(list, t, s, 0, done, false);
  call_noparas(list, "zrk_raise_nested");
  hlcg->a_label(list, done);
  cleanupobjectstack(list);
}

void tcgexceptionstatehandler::handle_reraise(TAsmList& list, const tehframetemps& /*t*/,
                                              const texceptionstate& /*s*/, texceptframekind /*kind*/) {
  call_noparas(list, "zrk_reraise");
}

// Emits the test for one handler: zrk_catches gets the address of the class's VMT, and a zero
// result jumps to nextonlabel. Otherwise the returned register holds the object, and exceptlocdef
// gives its type.
TRegister tcgexceptionstatehandler::begin_catch(TAsmList& list, tdef* excepttype, TAsmLabel* nextonlabel,
                                                tdef*& exceptlocdef) {
  tprocdef* catches = search_system_proc("zrk_catches");
  auto* od = cast<tobjectdef>(excepttype);
  const std::string vmtname = od->vmt_mangledname();
  // A class from another module has its VMT there, so the symbol is recorded as external for the
  // current one.
  if (current_module && od->owner && find_module_from_symtable(od->owner) != current_module)
    current_module->add_extern_asmsym(vmtname, AB_EXTERNAL, AT_DATA);
  treference href;
  reference_reset_symbol(href, current_asmdata->refasmsymbol(vmtname, AT_DATA, false), 0,
                         voidpointertype->alignment(), {});
  TCGPara p1;
  paramanager->getcgtempparaloc(list, catches, 1, p1);
  // The address of the class record is the class reference.
  hlcg->a_loadaddr_ref_cgpara(list, voidpointertype, href, p1);
  paramanager->freecgpara(list, p1);
  std::unique_ptr<TCGPara> res = hlcg->g_call_system_proc(list, catches, {&p1}, nullptr);
  const TRegister obj = result_to_addressreg(list, *res);
  hlcg->a_cmp_const_reg_label(list, voidpointertype, CMPOP_EQ, 0, obj, nextonlabel);
  exceptlocdef = excepttype;
  return obj;
}

void tcgexceptionstatehandler::cleanupobjectstack(TAsmList& list) { call_noparas(list, "zrk_doneexception"); }

void tcgexceptionstatehandler::popaddrstack(TAsmList& list) { call_noparas(list, "zrk_popaddrstack"); }

// Must run before code for exception blocks is generated through cexceptionstatehandler; a handler
// installed earlier is destroyed by the assignment.
void cgexcept_initialization() { cexceptionstatehandler = std::make_unique<tcgexceptionstatehandler>(); }

}  // namespace zrk
