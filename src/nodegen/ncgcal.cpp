/*
 * Generates a call, from computing the arguments to taking the result. As a rule an argument is
 * first computed into a staging location and moved to its final place later, so that computing one
 * argument does not overwrite the register of another. tcgcallnode::pass_generate_code drives
 * this: secondcallparan stages the arguments, the code address is found, reorder_parameters and
 * pushparas make the final moves, and the result is taken after the call. The arguments find their
 * call through aktcallnode, while call_result_para and the register sets carry state between the
 * steps.
 */
#include "nodegen/ncgcal.h"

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
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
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

// The first piece alone decides. A parameter without a location does not count as being in memory.
bool in_memory_piece(const TCGPara& cgpara) { return cgpara.location && is_refloc(cgpara.location->loc); }

// Adds (removes) the register pieces of a location to (from) the sets.
void classify_result(const TCGPara& cgpara, bool add, tcpuregisterset& ints, tcpuregisterset& addrs,
                     tcpuregisterset& fpus, tcpuregisterset& mms) {
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    // Empty pieces and pieces on the stack occupy no register. A second walk with add false takes
    // out the same registers, as long as cgpara has not changed in between.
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

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

namespace {

// A call some value of the tree makes that puts parameters into the
// outgoing stack area.
foreachnoderesult find_stack_tainting_call(tnodeptr& n, void* /*arg*/) {
  auto* call = dyn_cast<tcallnode>(n.get());
  if (call && call->calldef && call->calldef->stack_tainting_parameter(callerside)) return walk_true_skip_children;
  return walk_continue;
}

bool contains_stack_tainting_call(tcallparanode* p) {
  // The initialisation code runs together with the value, so a call in either of them counts.
  if (p->parainit && foreachnodestatic(pm_node_first, p->parainit, find_stack_tainting_call, nullptr)) return true;
  return p->left && foreachnodestatic(pm_node_first, p->left, find_stack_tainting_call, nullptr);
}

// The type a value in registers is stored to memory as: its own, or for
// an open array made from a static array held in a register, an integer
// of the register's size (the open array type has no size).
tdef* memory_def(const tnode* value, const tlocation& l) {
  if (is_open_array(value->resultdef) && (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER))
    return cgsize_orddef(l.size);
  return value->resultdef;
}

bool is_hidden(const tparavarsym* ps) { return ps->varoptions.contains(vo_is_hidden_para); }

// The memory of the value became the call's own result: the hidden
// result, or the Self of a constructor of a record.
bool value_is_call_result(const tcallnode* call, const tparavarsym* ps) {
  if (ps->varoptions.contains(vo_is_funcret)) return true;
  return ps->varoptions.contains(vo_is_self) && call->calldef->routine_kind == potype_constructor &&
         !is_object(ps->vardef) && !is_class(ps->vardef);
}

// The Self of a method of a helper for a pointer type: a pointer value
// that is passed by address.
bool is_pointer_helper_self(const tcallnode* call, const tparavarsym* ps) {
  if (!ps->varoptions.contains(vo_is_self)) return false;
  const auto* pd = dyn_cast_or_null<tprocdef>(call->calldef);
  const auto* helper = pd ? dyn_cast_or_null<tobjectdef>(pd->struct_) : nullptr;
  return helper && is_objectpascal_helper(helper) && helper->extended_def &&
         isa<tpointerdef>(helper->extended_def);
}

}  // namespace

bool para_can_be_omitted(tparavarsym* parasym) {
  // An omitted parameter gets no code at all, in contrast to an unused one that is loaded with an
  // undefined value. With a fixed stack the slot exists whether or not it is written. Without one,
  // leaving out a stack argument would shift the others, so apart from the parent frame of a
  // po_delphi_nested_cc routine a parameter must start in a register to be dropped.
  if (!paramanager->can_opt_unused_para(parasym) || paramanager->has_strict_proc_signature()) return false;
  if (paramanager->use_fixed_stack()) return true;
  if (parasym->varoptions.contains(vo_is_parentfp)) {
    const auto* pd = dyn_cast_or_null<tprocdef>(parasym->owner ? parasym->owner->owner_def : nullptr);
    if (pd && pd->routine_options.contains(po_delphi_nested_cc)) return true;
  }
  const TCGParaLocation* first = parasym->paraloc[paraloc_side_index(callerside)].location.get();
  return first && (first->loc == LOC_REGISTER || first->loc == LOC_CREGISTER);
}

void tcgcallparanode::secondcallparan() {
  TAsmList& list = current_code_list();
  // Whether a parameter evaluated after this one makes a call that uses
  // the outgoing stack area (then no parameter before it may be staged in
  // its final stack slot).
  {
    std::vector<tcallparanode*> order;
    for (tcallparanode* p = this; p; p = p->nextpara()) order.push_back(p);
    bool later = false;
    // Walks from the last parameter to the first and stores the answer before looking at the
    // parameter's own value. For the chain a, g(x), b, where g uses the stack area, b and g(x) get
    // false and a gets true.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      (*it)->taint_follows = later;
      if (!later) later = contains_stack_tainting_call(*it);
    }
  }
  for (tcallparanode* node = this; node; node = node->nextpara()) {
    auto* p = cast<tcgcallparanode>(node);
    tparavarsym* ps = p->formalpara;
    if (!ps) internalerror(200304242);
    // An omitted optional value generates nothing.
    if (!p->left || p->left->nodetype == nothingn) continue;
    // The initialisation goes first, as the value may use what it sets up.
    if (p->parainit) secondpass(p->parainit);
    secondpass(p->left);
    if (codegenerror) return;
    const tproccalloption cc = aktcallnode->calldef->calling_convention;
    const tpushkind kind = p->push_kind(cc);
    // Can be decided only now, because the answer depends on the location the value was generated
    // into. A parameter loaded at the push gets no staging location, and pushparas must test
    // load_at_push before it looks for one.
    p->load_at_push = p->loads_at_push(kind);
    if (!p->load_at_push) {
      paramanager->createtempparaloc(list, cc, ps, !p->taint_follows, p->staging_cgpara);
      switch (kind) {
        case tpushkind::value: p->push_value_para(); break;
        case tpushkind::addr_value: p->push_addr_value(); break;
        case tpushkind::formal: p->push_formal_para(); break;
        case tpushkind::copyout: p->push_copyout_para(); break;
        case tpushkind::addr:
          if (!is_refloc(p->left->location.loc))
            hlcg->location_force_mem(list, p->left->location, memory_def(p->left.get(), p->left->location));
          p->push_addr_para();
          break;
      }
    }
    // The result of such a call is the memory passed in.
    if (value_is_call_result(aktcallnode, ps)) location_copy(aktcallnode->location, p->left->location);
    location_copy(p->location, p->left->location);
  }
}

void tcgcallparanode::pass_generate_code() { secondcallparan(); }

tcgcallparanode::tpushkind tcgcallparanode::push_kind(tproccalloption cc) const {
  const tparavarsym* ps = formalpara;
  tdef* valuedef = left->resultdef;
  // An extra argument has no declared parameter type, so the type of the value decides, as if it
  // were passed by value.
  if (paraflags.contains(pf_varargs))
    return paramanager->push_addr_param(vs_value, valuedef, cc) ? tpushkind::addr_value : tpushkind::value;
  if (!is_hidden(ps)) {
    if (ps->vardef->typ == formaldef) return tpushkind::formal;
    if (paramanager->push_copyout_param(ps->varspez, ps->vardef, cc)) return tpushkind::copyout;
    // A dynamic array given for an array of const is already a pointer to the elements. Passing
    // its value hands over the address, while passing its address would add one level too many.
    if (paramanager->push_addr_param(ps->varspez, ps->vardef, cc) &&
        !(is_array_of_const(ps->vardef) && is_dynamic_array(valuedef)))
      return tpushkind::addr_value;
    return tpushkind::value;
  }
  // A pointer or class reference given for a hidden parameter is as a rule itself the address
  // wanted, so it is passed as a value. The Self of a helper for a pointer type is the exception:
  // there the pointer is the data the method works on, and its own address is passed.
  const bool pointer_value = valuedef->typ == pointerdef || valuedef->typ == classrefdef;
  if (ps->varoptions.contains(vo_is_funcret) || is_cppclass(ps->vardef) ||
      (paramanager->push_addr_param(ps->varspez, ps->vardef, cc) &&
       (!pointer_value || is_pointer_helper_self(aktcallnode, ps))))
    return tpushkind::addr;
  return tpushkind::value;
}

bool tcgcallparanode::loads_at_push(tpushkind kind) const {
  // Looks for values that one instruction can produce at the very end, which saves the staging
  // register. The destination must be one integer register that takes the value without a shift.
  if (paraflags.contains(pf_varargs) || paramanager->can_opt_unused_para(formalpara)) return false;
  const TCGParaLocation* to = caller_para(this).location.get();
  if (!to || to->next || to->loc != LOC_REGISTER || getregtype(to->reg) != RT_INT || to->shiftval != 0)
    return false;
  const tlocation& l = left->location;
  // A constant cannot change while the other arguments are computed, so loading it late gives the
  // same value.
  if (kind == tpushkind::value)
    return l.loc == LOC_CONSTANT && left->resultdef->size() != 0;
  if (kind != tpushkind::addr_value || !is_refloc(l.loc)) return false;
  const auto* load = dyn_cast<tloadnode>(left.get());
  // Here the caller received an address itself, and push_addr_value passes that address register
  // on.
  if (load && load->is_addr_param_load()) return false;
  const treference& r = l.reference;
  // The address of a stack slot, such as the frame pointer plus 16, depends on nothing the other
  // arguments change. An index register or a symbol would break that or need more than the simple
  // load.
  return (r.base == NR_SP || r.base == NR_FP) && r.index == REG_NONE && !r.symbol && !r.relative_symbol &&
         r.address_kind == addr_no && r.index_mode == AM_OFFSET && to->size == OS_64;
}

// By address: a parameter of the caller that came by address passes its
// address register on; any other value goes to memory first.
void tcgcallparanode::push_addr_value() {
  TAsmList& list = current_code_list();
  tlocation& l = left->location;
  const auto* load = dyn_cast<tloadnode>(left.get());
  if (load && load->is_addr_param_load() && is_refloc(l.loc)) {
    // The base register alone is passed on, so an offset or a symbol in the reference would be
    // lost.
    if (l.reference.offset != 0 || l.reference.symbol) internalerror(200410107);
    if (!maybe_push_unused_para()) cg->a_load_reg_cgpara(list, OS_64, l.reference.base, staging_cgpara);
    return;
  }
  if (!is_refloc(l.loc)) hlcg->location_force_mem(list, l, memory_def(left.get(), l));
  push_addr_para();
}

void tcgcallparanode::push_addr_para() {
  // The callers must have brought the value into memory, as a register has no address to pass.
  if (!is_refloc(left->location.loc)) internalerror(200304235);
  if (maybe_push_unused_para()) return;
  cg->a_loadaddr_ref_cgpara(current_code_list(), left->location.reference, staging_cgpara);
}

namespace {

// A value in memory passed in vector registers: a floating-point value in
// one, a record of two to four floats of one kind in one register each.
void load_mm_pieces(TAsmList& list, const treference& ref, const TCGPara& cgpara) {
  // The offset moves on by the size of each piece. A record of three 4-byte floats is loaded from
  // offsets 0, 4 and 8 into three registers.
  treference r = ref;
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    if (!is_mmregloc(p->loc)) internalerror(2026080101);
    paramanager->allocparaloc(list, *p);
    cg->a_loadmm_ref_reg(list, p->size, p->size, r, p->reg, mms_movescalar);
    r.offset += tcgsize2size[p->size];
  }
}

}  // namespace

void tcgcallparanode::push_value_para() {
  TAsmList& list = current_code_list();
  // An empty value has nothing to pass, unless the target insists that the call matches the
  // signature exactly.
  if (left->resultdef->size() == 0 && !paramanager->has_strict_proc_signature()) return;
  if (maybe_push_unused_para()) return;
  tlocation& value = left->location;
  // Jumps, flags and parts of a register or memory word must become a plain register value first.
  // The range test relies on the subset kinds standing next to each other in the enum.
  if (value.loc == LOC_JUMP || value.loc == LOC_FLAGS || (value.loc >= LOC_SUBSETREG && value.loc <= LOC_CSUBSETREF))
    location_force_reg(list, value, left->resultdef, left->resultdef, false);
  // A copy, so that the changes of size and place below do not reach the location of the node,
  // which is read again after the call.
  tlocation l = value;
  if (l.loc != LOC_CONSTANT && def_cgsize(left->resultdef) != OS_NO) l.size = def_cgsize(left->resultdef);
  // A constant takes the size of the declared parameter: a 1 passed to a 64-bit parameter is
  // loaded as a 64-bit value.
  if (l.loc == LOC_CONSTANT) l.size = def_cgsize(formalpara->vardef);
  // A value in a register pair (a 16-byte record a function returned)
  // goes through memory into the parameter's pieces.
  const bool pair = (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER) && (l.size == OS_128 || l.size == OS_S128);
  if (pair) hlcg->location_force_mem(list, l, left->resultdef);
  if (is_mmregloc(l.loc))
    cg->a_loadmm_reg_cgpara(list, l.size, l.reg, staging_cgpara, mms_movescalar);
  else if (is_refloc(l.loc) && staging_cgpara.location && is_mmregloc(staging_cgpara.location->loc))
    load_mm_pieces(list, l.reference, staging_cgpara);
  else
    cg->a_load_loc_cgpara(list, l, staging_cgpara);
  // The memory made for the pair is known to the local copy alone, so release_para_temps could not
  // free it.
  if (pair) location_freetemp(list, l);
}

void tcgcallparanode::push_formal_para() {
  if (maybe_push_unused_para()) return;
  // An untyped const parameter accepts a value that has no address yet, so a memory copy is made
  // for it. For the other kinds the value must already be in memory, or push_addr_para stops with
  // an internal error.
  if (formalpara->varspez == vs_const && !is_refloc(left->location.loc))
    hlcg->location_force_mem(current_code_list(), left->location, left->resultdef);
  push_addr_para();
}

void tcgcallparanode::push_copyout_para() { internalerror(2026123120); }

bool tcgcallparanode::maybe_push_unused_para() {
  // A result of true means the parameter is dealt with and the caller must emit nothing more for
  // it. When the parameter cannot be omitted its location still has to be filled, and an undefined
  // value is enough because the callee does not read it.
  if (!paramanager->can_opt_unused_para(formalpara)) return false;
  TAsmList& list = current_code_list();
  const bool comment = current_settings.global_switches.contains(gs_asm_source);
  if (para_can_be_omitted(formalpara)) {
    if (comment) list.concat(new tai_comment("Parameter " + formalpara->getrealname() + " is unused"));
  } else {
    if (comment)
      list.concat(new tai_comment("Parameter " + formalpara->getrealname() + " is unused, loading undefined value"));
    hlcg->a_load_undefined_cgpara(list, left->resultdef, staging_cgpara);
  }
  return true;
}

void tcgcallnode::reorder_parameters() {
  std::vector<tnodeptr> nodes;
  // Takes the chain apart: each node hands its successor over before it moves into the vector, so
  // every node has one owner throughout.
  for (tnodeptr n = std::move(left); n;) {
    tnodeptr next = std::move(node_as<tcallparanode>(n).right);
    nodes.push_back(std::move(n));
    n = std::move(next);
  }
  // The last parameter whose caller-side location starts in a register.
  size_t last = nodes.size();
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!in_memory_piece(caller_para(cast<tcallparanode>(nodes[i].get())))) last = i;
  std::vector<tnodeptr> order;
  if (last == nodes.size()) {
    // Without a register parameter the order stays as it is.
    order = std::move(nodes);
  } else {
    std::vector<tnodeptr> regs;
    // Stack parameters ahead of the last register parameter go first, before the parameter
    // registers are filled. The register parameters follow in reverse, and what stood after the
    // last one keeps its place. With R for register and M for memory, the chain R1 M1 R2 R3 M2
    // becomes M1 R3 R2 R1 M2.
    for (size_t i = 0; i < last; ++i) {
      if (in_memory_piece(caller_para(cast<tcallparanode>(nodes[i].get()))))
        order.push_back(std::move(nodes[i]));
      else
        regs.push_back(std::move(nodes[i]));
    }
    order.push_back(std::move(nodes[last]));
    for (auto it = regs.rbegin(); it != regs.rend(); ++it) order.push_back(std::move(*it));
    for (size_t i = last + 1; i < nodes.size(); ++i) order.push_back(std::move(nodes[i]));
  }
  // Links the chain again from its end. Each node takes the chain built so far as its successor,
  // so the first entry of order ends up as the head.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    node_as<tcallparanode>(*it).right = std::move(left);
    left = std::move(*it);
  }
}

void tcgcallnode::pushparas() {
  TAsmList& list = current_code_list();
  for (tcallparanode* node = parameters(); node; node = node->nextpara()) {
    auto* p = cast<tcgcallparanode>(node);
    // Nothing was staged for an omitted value, and a parameter that can be dropped needs no move.
    if (!p->left || p->left->nodetype == nothingn || para_can_be_omitted(p->formalpara)) continue;
    const TCGPara& dest = caller_para(p);
    if (p->load_at_push) {
      const TCGParaLocation& to = *dest.location;
      // Numbers below first_int_imreg are real processor registers, which must be claimed from the
      // register allocator before they are written. freeparas gives them back after the call.
      if (getsupreg(to.reg) < first_int_imreg) cg->getcpuregister(list, to.reg);
      const tlocation& l = p->left->location;
      if (l.loc == LOC_CONSTANT)
        cg->a_load_const_reg(list, to.size, l.value, to.reg);
      else
        cg->a_loadaddr_ref_reg(list, l.reference, to.reg);
      continue;
    }
    const TCGPara& staging = p->staging_cgpara;
    paramanager->freecgpara(list, staging);
    if (dest.alignment == 0 || staging.alignment == 0) internalerror(2009020701);
    // With a fixed stack and a later call that uses the outgoing area, the value was staged away
    // from its final slot and has to be copied there now. In the other cases a stack parameter
    // already lies in its slot, and the LOC_REFERENCE case below skips it.
    const bool stackcheck = !(paramanager->use_fixed_stack() && p->taint_follows);
    int64_t sizeleft = staging.value_size;
    const TCGParaLocation* from = staging.location.get();
    // Both lists are walked in step: every destination piece needs a staging piece of the same
    // size, and a register piece needs one of the same kind.
    for (const TCGParaLocation* to = dest.location.get(); to; to = to->next.get(), from = from->next.get()) {
      if (!from) internalerror(200408224);
      if (from->size != to->size) internalerror(200408225);
      switch (to->loc) {
        case LOC_VOID: break;
        case LOC_REGISTER:
          if (from->loc != LOC_REGISTER) internalerror(200408221);
          if (getsupreg(to->reg) < first_int_imreg) cg->getcpuregister(list, to->reg);
          cg->a_load_reg_reg(list, from->size, to->size, from->reg, to->reg);
          break;
        case LOC_FPUREGISTER:
          if (from->loc != LOC_FPUREGISTER) internalerror(200408222);
          if (getsupreg(to->reg) < first_fpu_imreg) cg->getcpuregister(list, to->reg);
          cg->a_loadfpu_reg_reg(list, from->size, to->size, from->reg, to->reg);
          break;
        case LOC_MMREGISTER:
          if (from->loc != LOC_MMREGISTER) internalerror(200408223);
          if (getsupreg(to->reg) < first_mm_imreg) cg->getcpuregister(list, to->reg);
          cg->a_loadmm_reg_reg(list, from->size, to->size, from->reg, to->reg, mms_movescalar);
          break;
        case LOC_REFERENCE: {
          if (stackcheck && paramanager->is_stack_paraloc(to)) break;
          // A piece without a register size can be copied only as one block of memory, so it must
          // be the sole piece and lie in memory.
          if (from->size == OS_NO && (from->next || from->loc != LOC_REFERENCE)) internalerror(200501281);
          treference href;
          reference_reset_base(href, to->reference_index, static_cast<int32_t>(to->reference_offset),
                               ctempposinvalid, dest.alignment, {});
          switch (from->loc) {
            case LOC_REGISTER: cg->a_load_reg_ref(list, from->size, to->size, from->reg, href); break;
            case LOC_FPUREGISTER: cg->a_loadfpu_reg_ref(list, from->size, to->size, from->reg, href); break;
            case LOC_MMREGISTER:
              cg->a_loadmm_reg_ref(list, from->size, to->size, from->reg, href, mms_movescalar);
              break;
            case LOC_REFERENCE: {
              treference sref;
              reference_reset_base(sref, from->reference_index, static_cast<int32_t>(from->reference_offset),
                                   ctempposinvalid, staging.alignment, {});
              // A value without a register size is copied whole. A 24-byte record in one piece
              // takes len from sizeleft, which is still the full 24; otherwise the size of the
              // piece counts.
              const int64_t len = staging.size == OS_NO ? sizeleft : tcgsize2size[from->size];
              cg->g_concatcopy(list, sref, href, len);
              break;
            }
            default: internalerror(200402081);
          }
          break;
        }
        default: internalerror(2019050707);
      }
      sizeleft -= tcgsize2size[from->size];
    }
  }
  // Collects pointers into the parameter symbols of calldef, not copies. They serve until
  // release_para_temps clears the list at the end of the call.
  caller_para_locations.clear();
  calldef->init_paraloc_info(callerside);
  if (calldef->params)
    for (int32_t i = 0; i < calldef->params->count(); ++i)
      caller_para_locations.push_back(&calldef->params->at<tparavarsym>(i)->paraloc[paraloc_side_index(callerside)]);
}

void tcgcallnode::freeparas() {
  TAsmList& list = current_code_list();
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    if (!p->left || p->left->nodetype == nothingn) continue;
    const TCGPara& cgpara = caller_para(p);
    // A parameter in memory holds no register, so there is nothing to give back for it.
    if (!cgpara.location || cgpara.location->loc != LOC_REFERENCE) paramanager->freecgpara(list, cgpara);
  }
}

void tcgcallnode::copy_back_paras() {
  // Must run after the result has moved to its own location, since this code may overwrite the
  // registers the result came in.
  for (tcallparanode* p = parameters(); p; p = p->nextpara())
    if (p->fparacopyback) secondpass(p->fparacopyback);
}

void tcgcallnode::release_para_temps() {
  TAsmList& list = current_code_list();
  for (tcallparanode* p = parameters(); p; p = p->nextpara()) {
    if (!p->left) continue;
    // The memory that became the call's own location is still needed by whoever reads the result,
    // so it is left out here.
    if (!value_is_call_result(this, p->formalpara)) location_freetemp(list, p->left->location);
  }
  caller_para_locations.clear();
}

// ---------------------------------------------------------------------------
// The call

void tcgcallnode::reserve_volatile_registers() {
  TAsmList& list = current_code_list();
  // Tells the register allocator that the callee may overwrite these registers, so that values
  // needed after the call are kept elsewhere.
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
  // The caller-side locations must have been computed before this point, because staging, moving
  // and freeing the arguments all read them.
  if (!calldef || !(calldef->paraloc_sides & callerside)) internalerror(200305264);
  // The outgoing stack arguments live at the bottom of the caller's frame.
  if (current_procinfo)
    current_procinfo->allocate_push_parasize(
        varargslist ? paraareasize : static_cast<int32_t>(calldef->caller_arg_area_size));
  extra_pre_call_code();
  if (callinitblock) secondpass(callinitblock);
  const tproccalloption cc = calldef->calling_convention;
  // The sets start as the registers the calling convention lets the callee change; the result
  // registers are added below, so that they are reserved as well.
  regs_int = paramanager->get_volatile_registers_int(cc);
  regs_addr = paramanager->get_volatile_registers_address(cc);
  regs_fpu = paramanager->get_volatile_registers_fpu(cc);
  regs_mm = paramanager->get_volatile_registers_mm(cc);
  // A result type given explicitly replaces the node's own. handle_return_value makes the same
  // choice, and the two must agree.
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
    // An argument may contain a call of its own, which sets aktcallnode for its arguments and
    // restores it afterwards. The restore comes before the error test, so that a failure does not
    // leave the wrong call in place.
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
  // The code address is computed while the arguments are still staged. Evaluating it after
  // pushparas could overwrite a parameter register that is already filled.
  if (right) {
    secondpass(right);
    if (codegenerror) return;
    codereg = load_procvar_codeptr();
    location_freetemp(list, right->location);
  } else if (vmtentry && !devirt && (codereg = load_vmt_slot_through_self()) != REG_NONE) {
    // The instance was evaluated once, for self.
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
  if (parameters()) {
    // From here to the call the final registers hold arguments, so no further operand may be
    // evaluated in between.
    reorder_parameters();
    pushparas();
  }
  reserve_volatile_registers();
  const tprocoptions& o = calldef->routine_options;
  if (o.contains(po_interrupt)) extra_interrupt_code();
  extra_call_code();
  if (right || (vmtentry && !devirt)) {
    cg->a_call_reg(list, codereg);
  } else if (devirt) {
    cg->a_call_name(list, devirtname, false);
  } else {
    // An Objective-C message goes through the run time's message send.
    tabstractprocdef* target = forceddef ? forceddef : calldef;
    const tprocoptions& to = target->routine_options;
    const std::string name = cast<tprocdef>(target)->mangledname();
    // A routine in the caller's own symbol table, or in a static or local table, is treated as
    // part of the same module and called by its static name. External and weak external ones are
    // left out below, as their code lies elsewhere.
    const bool local = target->owner && current_procinfo && current_procinfo->procdef &&
                       (target->owner == current_procinfo->procdef->owner ||
                        target->owner->kind == static_table || target->owner->kind == local_table);
    if (local && !to.contains(po_external) && !to.contains(po_weakexternal))
      cg->a_call_name_static(list, name);
    else
      cg->a_call_name(list, name, to.contains(po_weakexternal));
  }
  extra_post_call_code();
  if (parameters()) freeparas();
  // Takes the result registers out of the sets before the release, so that they stay allocated
  // until the result has been copied out of them.
  if (has_result || safecall)
    classify_result(call_result_para, false, regs_int, regs_addr, regs_fpu, regs_mm);
  release_volatile_registers();
  pop_parasize(0);
  // Comes before the result is used: when the check raises an exception, the code after it does
  // not run.
  if (safecall) safecall_check();
  if (!has_result)
    location_reset(location, LOC_VOID, OS_NO);
  else
    handle_return_value();
  if (callcleanupblock) secondpass(callcleanupblock);
  if (parameters()) copy_back_paras();
  release_unused_return_value();
  if (parameters()) release_para_temps();
  if (callflags.contains(cf_check_fpu_exceptions)) cg->maybe_check_for_fpu_exception(list);
  io_check();
}

TRegister tcgcallnode::load_vmt_slot_through_self() {
  // The slot load that gen_vmt_entry_load builds for a class or object:
  // the class record plus the slot's offset, dereferenced.
  const auto* deref = dyn_cast<tderefnode>(vmtentry.get());
  // Takes the tree apart from the outside in: a dereference of a converted sum, whose left side is
  // the converted class record and whose right side is the constant slot offset. Any other shape
  // returns REG_NONE, and the caller then generates vmtentry in the ordinary way.
  const auto* conv = deref ? dyn_cast<ttypeconvnode>(deref->left.get()) : nullptr;
  const auto* add = conv ? dyn_cast<taddnode>(conv->left.get()) : nullptr;
  const auto* base = add ? dyn_cast<ttypeconvnode>(add->left.get()) : nullptr;
  const auto* slot = add ? dyn_cast<tordconstnode>(add->right.get()) : nullptr;
  if (!base || !slot || add->nodetype != addn) return REG_NONE;
  const tnode* vmt = base->left.get();
  const tcgcallparanode* self = nullptr;
  for (tcallparanode* p = parameters(); p; p = p->nextpara())
    if (p->formalpara && p->formalpara->varoptions.contains(vo_is_self)) self = cast<tcgcallparanode>(p);
  // A Self that is loaded at the push has no staging register to read the class record from.
  if (!self || !self->left || self->load_at_push) return REG_NONE;
  const TCGParaLocation* staged = self->staging_cgpara.location.get();
  if (!staged || staged->next || staged->loc != LOC_REGISTER || getregtype(staged->reg) != RT_INT ||
      staged->size != OS_64)
    return REG_NONE;
  const tnode* value = self->left.get();
  // self is the class record (a class method), or the instance whose
  // hidden field holds it (a class instance reached through its pointer).
  int64_t field = -1;
  if (vmt->isequal(value)) {
    field = -2;
  } else if (const auto* load = dyn_cast<tloadvmtaddrnode>(vmt);
             load && load->left && load->left->resultdef && is_class(load->left->resultdef) &&
             load->left->isequal(value)) {
    field = cast<tobjectdef>(load->left->resultdef)->vmt_offset();
  }
  // If the value has side effects, two equal trees need not give the same result, so the staged
  // one cannot stand in for the other.
  if (field == -1 || might_have_sideeffects(value)) return REG_NONE;
  // No instruction has been emitted up to here, so the early returns above leave the code
  // unchanged for the ordinary way.
  TAsmList& list = current_code_list();
  const TRegister codereg = cg->getaddressregister(list);
  TRegister record = staged->reg;
  treference ref;
  // For an instance with the field at offset 0 and a slot at 200, this loads the class record from
  // self + 0 and then the code address from record + 200. When self is the class record, the first
  // load falls away.
  if (field >= 0) {
    reference_reset_base(ref, staged->reg, static_cast<int32_t>(field), ctempposinvalid, 8, {});
    cg->a_load_ref_reg(list, OS_64, OS_64, ref, codereg);
    record = codereg;
  }
  reference_reset_base(ref, record, 0, ctempposinvalid, 8, {});
  ref.offset = slot->value.svalue();
  cg->a_load_ref_reg(list, OS_64, OS_64, ref, codereg);
  return codereg;
}

namespace {

// Where the invoke routine's address lies in a block literal.
int64_t block_invoke_offset(const tabstractprocdef* pv) {
  auto* literal = dyn_cast_or_null<trecorddef>(get_block_literal_type_for_proc(const_cast<tabstractprocdef*>(pv)));
  // INVOKE is either a field of the literal itself or lies in the record held by its BASE field,
  // and then both offsets add up. With BASE at 0 and INVOKE at 16 the result is 16.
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
  // A plain code address is one pointer, so the value itself is loaded as 64 bits.
  if (pv->is_addressonly()) {
    tlocation code = l;
    code.size = OS_64;
    cg->a_load_loc_reg(list, OS_64, code, r);
    return r;
  }
  // A code address with a frame (or object) pointer: the code half comes
  // first in memory and in the low register of a pair.
  if (l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER) {
    // Both halves must be in the pair, so a register value of any other size is an internal error.
    if (l.size != OS_128 && l.size != OS_S128) internalerror(2014081401);
    cg->a_load_reg_reg(list, OS_64, OS_64, l.reg, r);
    return r;
  }
  // Works on a copy, so right->location stays as it was. The load takes the first 8 bytes, the
  // code half.
  tlocation m = l;
  hlcg->location_force_mem(list, m, right->resultdef);
  cg->a_load_ref_reg(list, OS_64, OS_64, m.reference, r);
  return r;
}

void tcgcallnode::set_result_location(tdef* def) {
  auto* sd = cast<tstoreddef>(def);
  const bool single_reg = call_result_para.location && !call_result_para.location->next &&
                          call_result_para.location->loc == LOC_REGISTER;
  // The last test covers a type that does not count as a register type but comes back in a single
  // register, such as a record of two 4-byte integers. Anything else gets a temporary in memory.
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
  // The result moves to a register of its own, and its location is freed, before the argument of
  // the check is set up: the result register and the first parameter register can be the same.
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
  // Such a result has no register pieces: the callee wrote it through the address it was given,
  // and the location just has to name that memory.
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
    // An address was passed, so anything but memory here means that neither source above supplied
    // the result.
    if (location.loc != LOC_REFERENCE) internalerror(200304241);
    return;
  }
  set_result_location(resdef);
  // The result pieces move out of their registers into the location.
  int64_t offset = 0;
  for (const TCGParaLocation* p = call_result_para.location.get(); p; p = p->next.get()) {
    // Other pieces are passed over and do not move the offset on.
    if (p->loc != LOC_REGISTER && p->loc != LOC_MMREGISTER) continue;
    if (location.loc == LOC_REGISTER && (location.size == OS_128 || location.size == OS_S128)) {
      // A 16-byte result comes in two 64-bit pieces: the low half first.
      cg->a_load_reg_reg(list, p->size, OS_64, p->reg, offset == 0 ? location.reg : location.reg_high);
    } else if (location.loc == LOC_REGISTER) {
      // A result of one register is converted from the size of its piece to the size of the
      // location on the way.
      cg->a_load_reg_reg(list, p->size, location.size, p->reg, location.reg);
    } else if (location.loc == LOC_MMREGISTER) {
      cg->a_loadmm_reg_reg(list, p->size, location.size, p->reg, location.reg, mms_movescalar);
    } else {
      // Each piece goes to its own offset: two 8-byte pieces are stored at 0 and 8 of the
      // temporary.
      treference ref = location.reference;
      ref.offset += offset;
      if (p->loc == LOC_MMREGISTER)
        cg->a_loadmm_reg_ref(list, p->size, p->size, p->reg, ref, mms_movescalar);
      else
        cg->a_load_reg_ref(list, p->size, p->size, p->reg, ref);
    }
    offset += tcgsize2size[p->size];
  }
  // The result registers were kept out of the earlier release and can be given up now that all
  // pieces are copied.
  paramanager->freecgpara(list, call_result_para);
}

void tcgcallnode::release_unused_return_value() {
  if (!callflags.contains(cf_result_used)) do_release_unused_return_value();
}

void tcgcallnode::do_release_unused_return_value() {
  // Frees a result in memory that nobody will read; a result in a register holds no stack slot.
  if (is_refloc(location.loc)) location_freetemp(current_code_list(), location);
}

void tcgcallnode::io_check() {
  if (!current_settings.localswitches.contains(ls_check_io)) return;
  // The check follows calls of routines marked po_iocheck, but not virtual ones.
  if (!calldef->routine_options.contains(po_iocheck) || calldef->routine_options.contains(po_virtual)) return;
  // A caller that is itself marked po_iocheck emits no check, which leaves the error to be tested
  // after the call of that routine.
  if (current_procinfo && current_procinfo->procdef &&
      current_procinfo->procdef->routine_options.contains(po_iocheck))
    return;
  // Without the library routine no check is emitted, and that is not treated as an error.
  if (tprocdef* check = search_system_proc("zrk_iocheck"))
    cg->g_call(current_code_list(), check->mangledname());
}

void ncgcal_initialization() {
  ccallparanode = tcallparanodeclass::class_of<tcgcallparanode>();
  ccallnode = tcallnodeclass::class_of<tcgcallnode>();
}

}  // namespace zrk
