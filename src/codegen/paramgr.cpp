/*
 * Supplies the default answers of a calling convention and the bookkeeping around parameter
 * locations at a call. create_funcretloc_info asks the convention's get_funcretloc for a result,
 * while set_common_funcretloc_info settles void results and those that ret_in_param sends through
 * a hidden pointer. For arguments, createtempparaloc derives fillable locations from the
 * caller-side ones, which must exist by then; alloccgpara and freecgpara reserve and release what
 * they use through the global cg and tg objects. push_addr_param and get_funcretloc throw here, so
 * a convention has to override them.
 */
#include "codegen/paramgr.h"

#include "asmlist/cpubase.h"
#include "codegen/cgcpu.h"
#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globtype.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

tparamanager* paramanager = nullptr;

namespace {

constexpr int32_t pointer_bytes = 8;

// The run-time library's error for an operation a class must supply.
[[noreturn]] void abstract_error() { throw ERunError(211, "Abstract method called"); }

// Whether a register piece names a physical register that the allocators
// hand out (integer registers below first_int_imreg, floating-point and
// vector registers below their first virtual numbers).
bool is_physical_para_register(const TCGParaLocation& p) {
  // Each kind has its own limit. Memory and void pieces give false, so allocparaloc simply passes
  // over them.
  const TSuperRegister sup = getsupreg(p.reg);
  if (is_intregloc(p.loc)) return sup < first_int_imreg;
  if (is_fpuregloc(p.loc)) return sup < first_fpu_imreg;
  if (is_mmregloc(p.loc)) return sup < first_mm_imreg;
  return false;
}

}  // namespace

bool tparamanager::param_use_paraloc(const TCGPara& /*cgpara*/) { return false; }

// The common rules win; the type decides only when they leave the question open. def must not be
// null, which set_common_funcretloc_info ensures by handling missing and void types before it
// asks.
bool tparamanager::ret_in_param(tdef* def, tabstractprocdef* pd) {
  bool result = false;
  if (handle_common_ret_in_param(def, pd, result)) return result;
  switch (def->typ) {
    case arraydef:
    case recorddef:
    case stringdef: return true;
    case procvardef: return !cast<tprocvardef>(def)->is_addressonly();
    case objectdef: return is_object(def);
    case setdef: return !is_smallset(def);
    default: return false;
  }
}

bool tparamanager::asm_result_var(tdef* /*def*/, tabstractprocdef* pd) {
  if (!pd->routine_options.contains(po_assembler)) internalerror(2018021501);
  return true;
}

bool tparamanager::push_high_param(tvarspez /*varspez*/, tdef* def, tproccalloption calloption) {
  return !cdecl_family_pocalls.contains(calloption) &&
         (is_open_array(def) || is_open_string(def) || is_array_of_const(def));
}

bool tparamanager::keep_para_array_range(tvarspez varspez, tdef* def, tproccalloption calloption) {
  return push_high_param(varspez, def, calloption);
}

bool tparamanager::push_addr_param(tvarspez /*varspez*/, tdef* /*def*/, tproccalloption /*calloption*/) {
  abstract_error();
}

bool tparamanager::push_copyout_param(tvarspez /*varspez*/, tdef* /*def*/, tproccalloption /*calloption*/) {
  return false;
}

int32_t tparamanager::push_size(tvarspez varspez, tdef* def, tproccalloption calloption) {
  switch (varspez) {
    case vs_value:
    case vs_const:
      // The address test comes first, so an array of const passed by address counts 8 bytes and
      // otherwise none.
      if (push_addr_param(varspez, def, calloption)) return pointer_bytes;
      if (is_array_of_const(def)) return 0;
      return static_cast<int32_t>(def->size());
    default: return pointer_bytes;
  }
}

uint8_t tparamanager::get_para_align(tproccalloption /*calloption*/) { return 8; }

tcpuregisterset tparamanager::get_volatile_registers_int(tproccalloption /*calloption*/) { return {}; }
tcpuregisterset tparamanager::get_volatile_registers_address(tproccalloption /*calloption*/) { return {}; }
tcpuregisterset tparamanager::get_volatile_registers_fpu(tproccalloption /*calloption*/) { return {}; }
tcpuregisterset tparamanager::get_volatile_registers_flags(tproccalloption /*calloption*/) { return {}; }
tcpuregisterset tparamanager::get_volatile_registers_mm(tproccalloption /*calloption*/) { return {}; }

tcpuregisterarray tparamanager::get_saved_registers_int(tproccalloption /*calloption*/) {
  return {RS_INVALID};
}
tcpuregisterarray tparamanager::get_saved_registers_address(tproccalloption /*calloption*/) {
  return {RS_INVALID};
}
tcpuregisterarray tparamanager::get_saved_registers_fpu(tproccalloption /*calloption*/) {
  return {RS_INVALID};
}
tcpuregisterarray tparamanager::get_saved_registers_mm(tproccalloption /*calloption*/) {
  return {RS_INVALID};
}

void tparamanager::getcgtempparaloc(TAsmList& /*list*/, tabstractprocdef* pd, int32_t nr, TCGPara& cgpara) {
  const int32_t count = pd->params ? pd->params->count() : 0;
  // Numbers start at 1, so 0 is rejected along with anything past the end, and a routine without a
  // parameter list rejects every number.
  if (nr <= 0 || nr > count) internalerror(2013060101);
  pd->init_paraloc_info(callerside);
  assign_cgpara(cgpara, pd->params->at<tparavarsym>(nr - 1)->paraloc[paraloc_side_index(callerside)]);
}

void tparamanager::alloccgpara(TAsmList& list, const TCGPara& cgpara) {
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) allocparaloc(list, *p);
}

void tparamanager::freecgpara(TAsmList& list, const TCGPara& cgpara) {
  for (const TCGParaLocation* p = cgpara.location.get(); p; p = p->next.get()) {
    if (is_intregloc(p->loc) || is_fpuregloc(p->loc) || is_mmregloc(p->loc)) {
      // The same test as in allocparaloc, so a virtual register, which was not reserved there, is
      // not handed back here.
      if (is_physical_para_register(*p)) cg->ungetcpuregister(list, p->reg);
    } else if (is_memloc(p->loc)) {
      if (!use_fixed_stack()) continue;
      // A temporary made for the location is found by its offset, which
      // is its position (see createtempparaloc); final stack slots lie in
      // the outgoing argument area below every temporary.
      treference href;
      reference_reset_base(href, p->reference_index, static_cast<int32_t>(p->reference_offset),
                           treftemppos{p->reference_offset}, cgpara.alignment, {});
      tg->ungetiftemp(list, href);
    } else if (p->loc != LOC_VOID) {
      internalerror(2004110212);
    }
  }
}

void tparamanager::get_funcretloc(tabstractprocdef* /*pd*/, tcallercallee /*side*/, tdef* /*forcetempdef*/,
                                  TCGPara& /*result*/) {
  abstract_error();
}

void tparamanager::get_safecallresult_funcretloc(tabstractprocdef* /*pd*/, tcallercallee /*side*/,
                                                 TCGPara& result) {
  // The 64-bit signed integer of the target (SizeInt is that type here).
  tdef* def = sizesinttype;
  // reset keeps def and temporary, but both are set below, so a reused record carries nothing
  // over.
  result.reset();
  result.def = def;
  result.size = OS_S64;
  result.value_size = def ? def->size() : 8;
  result.alignment = static_cast<int8_t>(def ? def->alignment() : 8);
  result.temporary = true;
  TCGParaLocation* p = result.add_location();
  p->loc = LOC_REGISTER;
  p->reg = NR_X0;
  p->size = OS_64;
  p->def = def;
}

int32_t tparamanager::create_inline_paraloc_info(tabstractprocdef* pd) {
  pd->init_paraloc_info(callbothsides);
  return static_cast<int32_t>(pd->callee_arg_area_size);
}

bool tparamanager::is_stack_paraloc(const TCGParaLocation* paraloc) {
  return paraloc && paraloc->loc == LOC_REFERENCE && paraloc->reference_index == NR_SP;
}

void tparamanager::createtempparaloc(TAsmList& list, tproccalloption calloption, tparavarsym* parasym,
                                     bool can_use_final_stack_loc, TCGPara& cgpara) {
  const TCGPara& source = parasym->paraloc[paraloc_side_index(callerside)];
  // temporary survives this reset and is not taken from the source, so cgpara keeps the mark it
  // came with.
  cgpara.reset();
  cgpara.size = source.size;
  cgpara.value_size = source.value_size;
  cgpara.alignment = source.alignment;
  cgpara.def = source.def;
  for (const TCGParaLocation* p = source.location.get(); p; p = p->next.get()) {
    // A piece of size OS_NO takes the length of the whole parameter: a 24-byte record passed by
    // value, not by address, gives 24.
    const int64_t len =
        p->size == OS_NO ? push_size(parasym->varspez, parasym->vardef, calloption) : cgsize_bytes(p->size);
    TCGParaLocation* n = cgpara.add_location();
    n->size = p->size;
    n->def = p->def;
    if (p->loc != LOC_REFERENCE) n->shiftval = p->shiftval;
    // Chooses between the original kind and an integer register. With a fixed stack and
    // can_use_final_stack_loc false, a 4-byte integer stack piece becomes a register, while a
    // 16-byte one stays in memory. A floating-point piece keeps its register kind, as its size is
    // no integer size.
    const bool keep_kind = ((can_use_final_stack_loc || !use_fixed_stack()) && is_stack_paraloc(p)) ||
                           len > 8 || !is_int_size(p->size);
    n->loc = keep_kind ? p->loc : LOC_REGISTER;
    switch (n->loc) {
      case LOC_REGISTER: n->reg = cg->getintregister(list, p->size); break;
      case LOC_FPUREGISTER: n->reg = cg->getfpuregister(list, p->size); break;
      case LOC_MMREGISTER: n->reg = cg->getmmregister(list, p->size); break;
      case LOC_REFERENCE:
        // A kept memory piece gets a temporary when its final slot may not be used or when it is
        // not based on the stack pointer. Otherwise it names the original slot itself.
        if ((!can_use_final_stack_loc && use_fixed_stack()) || !is_stack_paraloc(p)) {
          treference href;
          if (cgpara.def)
            tg->gethltemp(list, cgpara.def, len, tt_persistent, href);
          else
            tg->gettemp(list, len, cgpara.alignment, tt_persistent, href);
          // freecgpara finds the temporary again by this offset, so it must stay unchanged until
          // the release.
          n->reference_index = href.base;
          n->reference_offset = href.offset;
        } else {
          duplicatecgparaloc(*p, *n);
        }
        break;
      default: duplicatecgparaloc(*p, *n); break;
    }
  }
}

// Lowering the name makes the lookup ignore case. Caller and callee sides get the same register. A
// false result, for an unknown name or the stack pointer, means the pieces just added must not be
// used.
bool tparamanager::parseparaloc(tparavarsym* parasym, const std::string& s) {
  const TRegister reg = std_regnum_search(lower(s));
  for (TCGPara& side : parasym->paraloc) {
    TCGParaLocation* p = side.add_location();
    p->loc = LOC_REGISTER;
    p->size = def_cgsize(parasym->vardef);
    p->def = parasym->vardef;
    p->reg = reg;
  }
  parasym->paraloc[paraloc_side_index(callerside)].alignment = 8;
  return reg != REG_NONE && reg != NR_SP;
}

bool tparamanager::parsefuncretloc(tabstractprocdef* /*pd*/, const std::string& /*s*/) {
  internalerror(200807236);
}

trttiparaloc tparamanager::cgparaloc_to_rttiparaloc(const TCGParaLocation& paraloc) {
  trttiparaloc r;
  TRegister reg;
  if (paraloc.loc == LOC_REFERENCE) {
    reg = paraloc.reference_index;
    r.offset = paraloc.reference_offset;
    // Bit 7 marks memory, and the type of the base register is or-ed into the low bits below. A
    // stack piece at offset 16 thus reports 128 combined with that type, and offset 16.
    r.loctype = 128;
  } else {
    reg = paraloc.reg;
    r.offset = paraloc.shiftval;
  }
  const tregistertype rt = getregtype(reg);
  if (rt >= RT_INT && rt <= RT_ADDRESS) {
    r.loctype = static_cast<uint8_t>(r.loctype | rt);
    r.regsub = getsubreg(reg);
    r.regindex = getsupreg(reg);
  }
  return r;
}

int64_t tparamanager::stack_slot_size(const TCGPara& cgpara, tproccalloption calloption) {
  const int64_t align = get_para_align(calloption);
  // Rounds up by integer division: with alignment 8, a value of 12 bytes gives 19 / 8 = 2 units,
  // so 16; 8 bytes stay 8 and 0 stays 0.
  return (cgpara.value_size + align - 1) / align * align;
}

void tparamanager::allocparaloc(TAsmList& list, const TCGParaLocation& paraloc) {
  if (is_physical_para_register(paraloc)) cg->getcpuregister(list, paraloc.reg);
}

void tparamanager::duplicatecgparaloc(const TCGParaLocation& orgparaloc, TCGParaLocation& newparaloc) {
  // Frees whatever followed newparaloc, so orgparaloc must not be a later piece of that same
  // chain: it would be gone before it is read.
  newparaloc.next.reset();
  newparaloc.assign_fields(orgparaloc);
}

void tparamanager::create_funcretloc_info(tabstractprocdef* pd, tcallercallee side) {
  TCGPara& stored = pd->result_location[paraloc_side_index(side)];
  // A stored chain counts as settled, so a side is worked out again only after its chain has been
  // reset.
  if (stored.location) return;
  get_funcretloc(pd, side, nullptr, stored);
}

bool tparamanager::set_common_funcretloc_info(tabstractprocdef* pd, tdef* forcetempdef, TCgSize& retcgsize,
                                              TCGPara& retcgpara) {
  // Both calls matter: reset frees a long chain piece by piece, and init then clears def and
  // temporary, which reset leaves alone.
  retcgpara.reset();
  retcgpara.init();
  if (forcetempdef) {
    retcgpara.def = forcetempdef;
    retcgpara.temporary = true;
  } else {
    retcgpara.def = pd->result_def;
  }
  retcgpara.alignment = static_cast<int8_t>(get_para_align(pd->calling_convention));
  if (!retcgpara.def || is_void(retcgpara.def)) {
    TCGParaLocation* p = retcgpara.add_location();
    p->loc = LOC_VOID;
    p->size = OS_NO;
    p->def = retcgpara.def;
    retcgpara.size = OS_NO;
    retcgpara.value_size = 0;
    retcgsize = OS_NO;
    return true;
  }
  // A constructor yields its own structure type, which replaces even forcetempdef. For an object
  // that is no implicit pointer the type becomes a pointer to it, so the sizes below are the
  // pointer's.
  if (pd->routine_kind == potype_constructor && isa<tprocdef>(pd)) {
    auto* owner = cast<tprocdef>(pd)->struct_;
    if (owner) {
      retcgpara.def = owner;
      if (owner->typ == objectdef && !is_implicit_pointer_object_type(owner))
        retcgpara.def = tpointerdef::getreusable_no_free(owner);
    }
  }
  // Sizes are taken before def turns into a pointer: for a 24-byte record returned through a
  // parameter, value_size stays 24 while def is the pointer type.
  retcgsize = def_cgsize(retcgpara.def);
  retcgpara.size = retcgsize;
  retcgpara.value_size = retcgpara.def->size();
  if (ret_in_param(retcgpara.def, pd)) {
    retcgpara.def = tpointerdef::getreusable_no_free(retcgpara.def);
    TCGParaLocation* p = retcgpara.add_location();
    p->loc = LOC_REFERENCE;
    p->size = retcgsize;
    p->def = retcgpara.def;
    return true;
  }
  // Type, sizes and alignment are filled in, but there is no piece yet; the caller has to add
  // them.
  return false;
}

bool tparamanager::handle_common_ret_in_param(tdef* def, tabstractprocdef* pd, bool& retinparam) {
  // The order settles overlaps. Safecall comes first and does not look at def. A constructor whose
  // type needs an init table is caught by that rule, and only the remaining ones reach the plain
  // constructor answer, false. When no rule applies, retinparam is left untouched.
  if (target_info.flags.contains(tf_safecall_exceptions) && pd->calling_convention == pocall_safecall) {
    retinparam = true;
    return true;
  }
  const bool constructor = pd->routine_kind == potype_constructor;
  const TDefEntry* owner_def = pd->owner ? pd->owner->owner_def : nullptr;
  // A table's owner is a definition (held as the table's entry base class).
  const bool helper_routine = owner_def && is_objectpascal_helper(cast_or_null<tdef>(owner_def));
  // A constructor of a record, or of a helper of a type that is no class,
  // fills the value through the hidden result.
  if (constructor && (is_record(def) || (def->typ != objectdef && helper_routine))) {
    retinparam = true;
    return true;
  }
  if (def->needs_inittable()) {
    retinparam = true;
    return true;
  }
  if (constructor) {
    retinparam = false;
    return true;
  }
  return false;
}

tdef* tparamanager::get_paraloc_def(tdef* def, int64_t paraloc_size, bool firstparaloc) {
  // The first piece keeps the parameter's full type. A later one gets an ordinal type if it has 1,
  // 2, 4 or 8 bytes; a 3-byte remainder becomes an array of 3 bytes.
  if (firstparaloc) return def;
  switch (paraloc_size) {
    case 1:
    case 2:
    case 4:
    case 8: return cgsize_orddef(int_cgsize(paraloc_size));
    default: return tarraydef::getreusable_no_free(u8inttype, paraloc_size);
  }
}

trttiparalocs tparamanager::cgparalocs_to_rttiparalocs(const TCGParaLocation* paralocs) {
  trttiparalocs r;
  for (const TCGParaLocation* p = paralocs; p; p = p->next.get()) r.push_back(cgparaloc_to_rttiparaloc(*p));
  return r;
}

bool tparamanager::can_opt_unused_para(tparavarsym* parasym) {
  if (!current_settings.optimizerswitches.contains(cs_opt_unused_para)) return false;
  const TSymtable* owner = parasym->owner;
  // A table's owner is a definition (held as the table's entry base class).
  const auto* pd = owner ? dyn_cast_or_null<tprocdef>(owner->owner_def) : nullptr;
  // A parameter whose symbol table belongs to no routine definition is kept, since neither its
  // kind nor its implementation can be checked.
  if (!pd) return false;
  return pd->routine_kind != potype_exception_filter && !parasym->is_used() && pd->getis_implemented();
}

}  // namespace zrk
