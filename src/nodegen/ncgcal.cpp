#include "nodegen/ncgcal.h"

#include <array>
#include <span>
#include <vector>

#include "asmlist/cpubase.h"
#include "codegen/cgcpu.h"
#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nbas.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/blockutl.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

const TCGPara& caller_para(const tcallparanode* p) {
  return p->formalpara->paraloc[paraloc_side_index(callerside)];
}

bool in_memory_piece(const TCGPara& cgpara) { return cgpara.location && is_refloc(cgpara.location->loc); }

// The parameters in list order.
// The parameters in order: in few when they fit (the usual case, without a
// heap block), else in many.
using tfewparas = std::array<tcallparanode*, 16>;
std::span<tcallparanode*> para_list(tcallparanode* first, tfewparas& few, std::vector<tcallparanode*>& many) {
  size_t n = 0;
  for (tcallparanode* p = first; p; p = p->nextpara()) ++n;
  tcallparanode** out = few.data();
  if (n > few.size()) {
    many.resize(n);
    out = many.data();
  }
  size_t i = 0;
  for (tcallparanode* p = first; p; p = p->nextpara()) out[i++] = p;
  return {out, n};
}

// Adds (removes) the register pieces of a location to (from) the sets.
void classify_result(const TCGPara& cgpara, bool add, tcpuregisterset& ints, tcpuregisterset& addrs,
                     tcpuregisterset& fpus, tcpuregisterset& mms) {
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    if (p->loc == LOC_VOID || is_refloc(p->loc)) continue;
    if (p->loc != LOC_REGISTER && p->loc != LOC_FPUREGISTER && p->loc != LOC_MMREGISTER)
      internalerror(add ? 2004110213 : 2004110214);
    tcpuregisterset* set = nullptr;
    switch (getregtype(p->reg)) {
      case RT_INT: set = &ints; break;
      case RT_ADDRESS: set = &addrs; break;
      case RT_FPU: set = &fpus; break;
      case RT_MM: set = &mms; break;
      case RT_SPECIAL: continue;
      default: internalerror(add ? 2014020102 : 2014020103);
    }
    if (add)
      set->include(getsupreg(p->reg));
    else
      set->exclude(getsupreg(p->reg));
  }
}

// A value in memory passed in vector registers: a floating-point value in
// one, a record of two to four floats of one kind in one register each.
void load_mm_pieces(TAsmList& list, const treference& ref, const TCGPara& cgpara) {
  treference r = ref;
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    if (!is_mmregloc(p->loc)) internalerror(2026080101);
    paramanager->allocparaloc(list, *p);
    cg->a_loadmm_ref_reg(list, p->size, p->size, r, p->reg, mms_movescalar);
    r.offset += tcgsize2size[p->size];
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

void tcgcallparanode::secondcallparan() {
  TAsmList& list = current_code_list();
  for (tcallparanode* p = this; p; p = p->nextpara()) {
    if (p->parainit) secondpass(p->parainit);
    if (!p->left) continue;
    secondpass(p->left);
    if (codegenerror) return;
    tlocation& l = p->left->location;
    if (l.loc == LOC_JUMP || l.loc == LOC_FLAGS || l.loc == LOC_SUBSETREG || l.loc == LOC_CSUBSETREG ||
        l.loc == LOC_SUBSETREF || l.loc == LOC_CSUBSETREF)
      location_force_reg(list, l, p->left->resultdef, p->left->resultdef, false);
    // A value still in a physical register (a parameter of the caller) may
    // be an argument register the loads of the other parameters overwrite.
    if ((l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER) && getsupreg(l.reg) < first_int_imreg &&
        getregtype(l.reg) == RT_INT) {
      const TRegister r = cg->getintregister(list, l.size);
      cg->a_load_reg_reg(list, l.size, l.size, l.reg, r);
      l.loc = LOC_REGISTER;
      l.reg = r;
    }
    location_copy(p->location, l);
  }
}

void tcgcallparanode::pass_generate_code() { secondcallparan(); }

namespace {

// The type a value in registers is stored to memory as: its own, or for
// an open array made from a static array held in a register, an integer
// of the register's size (the open array type has no size).
tdef* memory_def(const tnode* value, const tlocation& l) {
  if (is_open_array(value->resultdef) && (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER))
    return cgsize_orddef(l.size);
  return value->resultdef;
}

}  // namespace

void tcgcallnode::pushparas() {
  TAsmList& list = current_code_list();
  tfewparas few;
  std::vector<tcallparanode*> many;
  const std::span<tcallparanode*> paras = para_list(parameters(), few, many);
  // Memory pieces first: a block copy may go through the run-time library,
  // which destroys the argument registers.
  for (bool memory_pass : {true, false}) {
    for (auto it = paras.rbegin(); it != paras.rend(); ++it) {
      tcallparanode* p = *it;
      // An omitted value passes nothing (the C array of const whose
      // elements went as variable arguments).
      if (!p->left || !p->formalpara || p->left->nodetype == nothingn) continue;
      const TCGPara& cgpara = caller_para(p);
      if (in_memory_piece(cgpara) != memory_pass) continue;
      tparavarsym* formal = p->formalpara;
      tlocation l = p->left->location;
      if (paramanager->push_addr_param(formal->varspez, formal->vardef, calldef->calling_convention)) {
        if (!is_refloc(l.loc)) hlcg->location_force_mem(list, l, memory_def(p->left.get(), l));
        cg->a_loadaddr_ref_cgpara(list, l.reference, cgpara);
      } else {
        if (l.loc != LOC_CONSTANT && def_cgsize(p->left->resultdef) != OS_NO)
          l.size = def_cgsize(p->left->resultdef);
        if (l.loc == LOC_CONSTANT) l.size = def_cgsize(formal->vardef);
        // A value in a register pair (a 16-byte record a function returned)
        // goes through memory into the parameter's pieces.
        const bool pair = (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER) && (l.size == OS_128 || l.size == OS_S128);
        if (pair) hlcg->location_force_mem(list, l, p->left->resultdef);
        if (is_mmregloc(l.loc))
          cg->a_loadmm_reg_cgpara(list, l.size, l.reg, cgpara, mms_movescalar);
        else if (is_refloc(l.loc) && cgpara.location && is_mmregloc(cgpara.location->loc))
          load_mm_pieces(list, l.reference, cgpara);
        else
          cg->a_load_loc_cgpara(list, l, cgpara);
        if (pair) location_freetemp(list, l);
      }
    }
  }
}

void tcgcallnode::freeparas() {
  TAsmList& list = current_code_list();
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    if (!p->formalpara || (p->left && p->left->nodetype == nothingn)) continue;
    paramanager->freecgpara(list, caller_para(p));
    if (p->left) location_freetemp(list, p->left->location);
  }
}

// ---------------------------------------------------------------------------
// The call

void tcgcallnode::reserve_volatile_registers() {
  TAsmList& list = current_code_list();
  cg->alloccpuregisters(list, RT_INT, regs_int);
  if (cg->uses_registers(RT_ADDRESS)) cg->alloccpuregisters(list, RT_ADDRESS, regs_addr);
  if (cg->uses_registers(RT_FPU)) cg->alloccpuregisters(list, RT_FPU, regs_fpu);
  if (cg->uses_registers(RT_MM)) cg->alloccpuregisters(list, RT_MM, regs_mm);
}

void tcgcallnode::release_volatile_registers() {
  TAsmList& list = current_code_list();
  if (cg->uses_registers(RT_MM)) cg->dealloccpuregisters(list, RT_MM, regs_mm);
  if (cg->uses_registers(RT_FPU)) cg->dealloccpuregisters(list, RT_FPU, regs_fpu);
  if (cg->uses_registers(RT_ADDRESS)) cg->dealloccpuregisters(list, RT_ADDRESS, regs_addr);
  cg->dealloccpuregisters(list, RT_INT, regs_int);
}

void tcgcallnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  if (!calldef || !(calldef->paraloc_sides & callerside)) internalerror(200305264);
  // The outgoing stack arguments live at the bottom of the caller's frame.
  if (current_procinfo)
    current_procinfo->allocate_push_parasize(
        varargslist ? paraareasize : static_cast<int32_t>(calldef->caller_arg_area_size));
  extra_pre_call_code();
  if (callinitblock) secondpass(callinitblock);
  const tproccalloption cc = calldef->calling_convention;
  regs_int = paramanager->get_volatile_registers_int(cc);
  regs_addr = paramanager->get_volatile_registers_address(cc);
  regs_fpu = paramanager->get_volatile_registers_fpu(cc);
  regs_mm = paramanager->get_volatile_registers_mm(cc);
  tdef* resdef = callflags.contains(cf_restype_given) && restype ? restype : resultdef;
  const bool has_result = resdef && !is_void(resdef);
  // A safecall routine returns its safecall result; a function's value
  // comes through its hidden result parameter.
  const bool safecall = calldef->generate_safecall_wrapper();
  call_result_para.reset();
  if (safecall)
    paramanager->get_safecallresult_funcretloc(calldef, callerside, call_result_para);
  else if (has_result)
    paramanager->get_funcretloc(calldef, callerside, nullptr, call_result_para);
  if (has_result || safecall) classify_result(call_result_para, true, regs_int, regs_addr, regs_fpu, regs_mm);
  if (parameters()) {
    tcallnode* saved = aktcallnode;
    aktcallnode = this;
    cast<tcgcallparanode>(parameters())->secondcallparan();
    aktcallnode = saved;
    if (codegenerror) return;
  }
  // The method pointer went into the self parameter in the first pass.
  if (methodpointer && methodpointer->nodetype != typen) internalerror(2026122914);
  TRegister codereg = REG_NONE;
  // Whole-program information may name the one routine the slot can hold.
  std::string devirtname;
  const bool devirt = vmtentry && !right && vmtcall_def && wpo_can_be_devirtualized(vmtcall_def, calldef, devirtname);
  if (right) {
    secondpass(right);
    if (codegenerror) return;
    codereg = load_procvar_codeptr();
    location_freetemp(list, right->location);
  } else if (vmtentry && !devirt) {
    // A virtual method: the code address in the slot of the class record.
    secondpass(vmtentry);
    if (codegenerror) return;
    codereg = cg->getaddressregister(list);
    tlocation slot = vmtentry->location;
    slot.size = OS_64;
    cg->a_load_loc_reg(list, OS_64, slot, codereg);
    location_freetemp(list, vmtentry->location);
  }
  if (parameters()) pushparas();
  reserve_volatile_registers();
  const tprocoptions& o = calldef->routine_options;
  if (o.contains(po_interrupt)) extra_interrupt_code();
  extra_call_code();
  if (right || (vmtentry && !devirt)) {
    cg->a_call_reg(list, codereg);
  } else if (devirt) {
    cg->a_call_name(list, devirtname, false);
  } else {
    const std::string name = cast<tprocdef>(calldef)->mangledname();
    const bool local = calldef->owner && current_procinfo && current_procinfo->procdef &&
                       (calldef->owner == current_procinfo->procdef->owner ||
                        calldef->owner->kind == static_table || calldef->owner->kind == local_table);
    if (local && !o.contains(po_external) && !o.contains(po_weakexternal))
      cg->a_call_name_static(list, name);
    else
      cg->a_call_name(list, name, o.contains(po_weakexternal));
  }
  extra_post_call_code();
  if (parameters()) freeparas();
  if (has_result || safecall)
    classify_result(call_result_para, false, regs_int, regs_addr, regs_fpu, regs_mm);
  release_volatile_registers();
  pop_parasize(0);
  if (safecall) safecall_check();
  if (!has_result)
    location_reset(location, LOC_VOID, OS_NO);
  else
    handle_return_value();
  if (callcleanupblock) secondpass(callcleanupblock);
  release_unused_return_value();
  if (callflags.contains(cf_check_fpu_exceptions)) cg->maybe_check_for_fpu_exception(list);
  io_check();
}

namespace {

// Where the invoke routine's address lies in a block literal.
int64_t block_invoke_offset(const tabstractprocdef* pv) {
  auto* literal = dyn_cast_or_null<trecorddef>(get_block_literal_type_for_proc(const_cast<tabstractprocdef*>(pv)));
  tsym* base = literal ? cast_or_null<tsym>(literal->symtable->find("BASE")) : nullptr;
  auto* basefield = dyn_cast_or_null<tfieldvarsym>(base);
  auto* baserec = basefield ? dyn_cast<trecorddef>(basefield->vardef) : literal;
  auto* invoke = baserec ? dyn_cast_or_null<tfieldvarsym>(cast_or_null<tsym>(baserec->symtable->find("INVOKE"))) : nullptr;
  if (!invoke) internalerror(2026123095);
  return (basefield ? basefield->fieldoffset : 0) + invoke->fieldoffset;
}

}  // namespace

TRegister tcgcallnode::load_procvar_codeptr() {
  TAsmList& list = current_code_list();
  const tlocation& l = right->location;
  const TRegister r = cg->getaddressregister(list);
  const auto* pv = cast<tabstractprocdef>(right->resultdef);
  if (is_block(pv)) {
    // The block is a pointer to its literal; the code is the literal's
    // invoke field.
    tlocation block = l;
    block.size = OS_64;
    cg->a_load_loc_reg(list, OS_64, block, r);
    treference invoke;
    reference_reset_base(invoke, r, static_cast<int32_t>(block_invoke_offset(pv)), ctempposinvalid, 8, {});
    cg->a_load_ref_reg(list, OS_64, OS_64, invoke, r);
    return r;
  }
  if (pv->is_addressonly()) {
    tlocation code = l;
    code.size = OS_64;
    cg->a_load_loc_reg(list, OS_64, code, r);
    return r;
  }
  // A code address with a frame (or object) pointer: the code half comes
  // first in memory and in the low register of a pair.
  if (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER) {
    if (l.size != OS_128 && l.size != OS_S128) internalerror(2014081401);
    cg->a_load_reg_reg(list, OS_64, OS_64, l.reg, r);
    return r;
  }
  tlocation m = l;
  hlcg->location_force_mem(list, m, right->resultdef);
  cg->a_load_ref_reg(list, OS_64, OS_64, m.reference, r);
  return r;
}

void tcgcallnode::set_result_location(tdef* def) {
  auto* sd = cast<tstoreddef>(def);
  const bool single_reg = call_result_para.location && !call_result_para.location->next &&
                          call_result_para.location->loc == LOC_REGISTER;
  if (sd->is_intregable() || sd->is_fpuregable() || (def->size() == 8 && single_reg)) {
    location_allocate_register(current_code_list(), location, def, false);
  } else {
    location_reset_ref(location, LOC_REFERENCE, def_cgsize(def), def->alignment(), {});
    tg->gethltemp(current_code_list(), def, call_result_para.value_size, tt_normal, location.reference);
  }
}

// The safecall result goes through the library's check, which raises the
// exception a failure stands for.
void tcgcallnode::safecall_check() {
  TAsmList& list = current_code_list();
  tdef* def = call_result_para.def;
  tlocation res;
  location_reset(res, LOC_REGISTER, def_cgsize(def));
  res.reg = cg->getintregister(list, res.size);
  hlcg->gen_load_cgpara_loc(list, def, call_result_para, res, false);
  paramanager->freecgpara(list, call_result_para);
  tprocdef* check = search_system_proc("zrk_safecallcheck");
  TCGPara p1;
  paramanager->getcgtempparaloc(list, check, 1, p1);
  hlcg->a_load_reg_cgpara(list, def, res.reg, p1);
  paramanager->freecgpara(list, p1);
  // A function's value is in its hidden result parameter: the check's own
  // result (the safecall result again) is not needed.
  hlcg->g_call_system_proc(list, check, {&p1}, nullptr)->resetiftemp();
}

void tcgcallnode::handle_return_value() {
  TAsmList& list = current_code_list();
  tdef* resdef = callflags.contains(cf_restype_given) && restype ? restype : resultdef;
  if (paramanager->ret_in_param(resdef, calldef)) {
    // The call's value is the temporary whose address went in as the
    // hidden result parameter.
    if (funcretnode) {
      secondpass(funcretnode);
      location_copy(location, funcretnode->location);
    } else {
      // The assignment's target went in as the hidden result parameter.
      for (tcallparanode* p = parameters(); p; p = p->nextpara())
        if (p->formalpara && p->formalpara->varoptions.contains(vo_is_funcret) && p->left) {
          location_copy(location, p->left->location);
          break;
        }
    }
    if (location.loc != LOC_REFERENCE) internalerror(200304241);
    return;
  }
  set_result_location(resdef);
  // The result pieces move out of their registers into the location.
  int64_t offset = 0;
  for (const TCGParaLocation* p = call_result_para.location.get(); p; p = p->next.get()) {
    if (p->loc != LOC_REGISTER && p->loc != LOC_MMREGISTER) continue;
    if (location.loc == LOC_REGISTER && (location.size == OS_128 || location.size == OS_S128)) {
      // A 16-byte result comes in two 64-bit pieces: the low half first.
      cg->a_load_reg_reg(list, p->size, OS_64, p->reg, offset == 0 ? location.reg : location.reg_high);
    } else if (location.loc == LOC_REGISTER) {
      cg->a_load_reg_reg(list, p->size, location.size, p->reg, location.reg);
    } else if (location.loc == LOC_MMREGISTER) {
      cg->a_loadmm_reg_reg(list, p->size, location.size, p->reg, location.reg, mms_movescalar);
    } else {
      treference ref = location.reference;
      ref.offset += offset;
      if (p->loc == LOC_MMREGISTER)
        cg->a_loadmm_reg_ref(list, p->size, p->size, p->reg, ref, mms_movescalar);
      else
        cg->a_load_reg_ref(list, p->size, p->size, p->reg, ref);
    }
    offset += tcgsize2size[p->size];
  }
  paramanager->freecgpara(list, call_result_para);
}

void tcgcallnode::release_unused_return_value() {
  if (!callflags.contains(cf_result_used)) do_release_unused_return_value();
}

void tcgcallnode::do_release_unused_return_value() {
  if (is_refloc(location.loc)) location_freetemp(current_code_list(), location);
}

void tcgcallnode::io_check() {
  if (!current_settings.localswitches.contains(ls_check_io)) return;
  if (!calldef->routine_options.contains(po_iocheck) || calldef->routine_options.contains(po_virtual)) return;
  if (current_procinfo && current_procinfo->procdef &&
      current_procinfo->procdef->routine_options.contains(po_iocheck))
    return;
  if (tprocdef* check = search_system_proc("zrk_iocheck"))
    cg->g_call(current_code_list(), check->mangledname());
}

void ncgcal_initialization() {
  ccallparanode = tcallparanodeclass::class_of<tcgcallparanode>();
  ccallnode = tcallnodeclass::class_of<tcgcallnode>();
}

}  // namespace zrk
