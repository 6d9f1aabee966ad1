/*
 * Converts the place a value lives in (register, memory, flags, jump labels, part of a register)
 * into the form the next instruction needs, and sets up, enters and leaves the frame of a routine.
 * The conversions append code to the list passed in and rewrite the tlocation in place; register
 * loads meet in location_force_reg_size, which the store, bounds and 128-bit helpers also use. On
 * the frame side gen_alloc_symtable fills initialloc and copies it to localloc, which the
 * register-variable collection and gen_free_symtable read later. Shared state is global (cg, tg,
 * paramanager, current_procinfo, current_asmdata) and must be set before code is generated.
 */
#include "nodegen/ncgutil.h"

#include "asmlist/cpubase.h"
#include "codegen/cgcpu.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/msgnames.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {


TAsmLabel* new_jump_label() {
  TAsmLabel* l = nullptr;
  current_asmdata->getjumplabel(l);
  return l;
}

namespace {

bool is_128bit(TCgSize size) { return size == OS_128 || size == OS_S128; }

// Gives back only registers numbered below limit. REG_NONE and higher numbers are passed over, so
// location_free can hand in whatever the location holds.
void free_cpu_register(TAsmList& list, TRegister r, TSuperRegister limit) {
  if (r != REG_NONE && getsupreg(r) < limit) cg->ungetcpuregister(list, r);
}

// The size of the value of def, or the location's own size without a type.
TCgSize size_of(tdef* def, const tlocation& l) { return def ? def_cgsize(def) : l.size; }

// dst := 1 when the jump location's true label is reached, else 0.
void jump_to_reg(TAsmList& list, const tlocation& l, TCgSize size, TRegister dst) {
  // The code before this has branched to one of the two labels, so both are placed here. The true
  // path must jump over the load of 0, or it would run into it and end with 0 as well.
  TAsmLabel* done = new_jump_label();
  cg->a_label(list, l.true_label);
  cg->a_load_const_reg(list, size, 1, dst);
  cg->a_jmp_always(list, done);
  cg->a_label(list, l.false_label);
  cg->a_load_const_reg(list, size, 0, dst);
  cg->a_label(list, done);
}

// The 64-bit or of the two halves of a 128-bit value.
void or_halves(TAsmList& list, tnode* p) {
  // The result is nonzero exactly when either half is: low 0 and high 1 give 1, while a test of
  // the low half alone would call that value false. The node's location becomes the 64-bit result,
  // so the caller must go on with OS_64.
  location_force_reg(list, p->location, p->resultdef, p->resultdef, false);
  const TRegister r = cg->getintregister(list, OS_64);
  cg->a_op_reg_reg_reg(list, OPCG_OR, OS_64, p->location.reg, p->location.reg_high, r);
  location_reset(p->location, LOC_REGISTER, OS_64);
  p->location.reg = r;
}

// The field of a subset location in a 64-bit register of its own, sign- or
// zero-extended as the location's size says.
TRegister subset_to_reg(TAsmList& list, const tlocation& l) {
  // The field's own type decides the extension: a one-byte field holding $FF becomes -1 when its
  // size is signed and 255 when it is unsigned.
  tdef* fielddef = cgsize_orddef(l.size);
  tdef* regdef = is_signed(fielddef) ? s64inttype : u64inttype;
  const TRegister r = cg->getintregister(list, OS_64);
  hlcg->a_load_loc_reg(list, fielddef, regdef, l, r);
  return r;
}

// Branches to t on a nonzero value and otherwise runs into the jump to f, so nothing falls through
// to the code that follows.
void jump_on_value(TAsmList& list, tnode* p, TAsmLabel* t, TAsmLabel* f) {
  TCgSize size = def_cgsize(p->resultdef);
  if (is_128bit(size)) {
    or_halves(list, p);
    // or_halves has replaced the location by a 64-bit register, so the size read from the type no
    // longer fits it.
    size = OS_64;
  }
  cg->a_cmp_const_loc_label(list, size, CMPOP_NE, 0, p->location, t);
  cg->a_jmp_always(list, f);
}

// The compare takes place on an extracted 64-bit copy of the field. The node's location still
// names the field afterwards, until maketojumpboollabels resets it.
void jump_on_subset(TAsmList& list, tnode* p, TAsmLabel* t, TAsmLabel* f) {
  const TRegister r = subset_to_reg(list, p->location);
  cg->a_cmp_const_reg_label(list, OS_64, CMPOP_NE, 0, r, t);
  cg->a_jmp_always(list, f);
}

// Only the read-only register kinds count, as these are the ones register variables get; a value
// in LOC_REGISTER is ignored. addnodup keeps a variable that is loaded several times in the list
// once.
void add_regvar(tusedregvars& regs, const tlocation& l) {
  switch (l.loc) {
    case LOC_CREGISTER:
      if (is_128bit(l.size)) {
        regs.intregvars.addnodup(getsupreg(l.reg));
        regs.intregvars.addnodup(getsupreg(l.reg_high));
      } else if (getregtype(l.reg) == RT_INT) {
        regs.intregvars.addnodup(getsupreg(l.reg));
      } else {
        // A LOC_CREGISTER whose register is not of the integer kind goes to the address list,
        // because gen_sync_regvars rebuilds each register from its list's kind and would otherwise
        // name another one.
        regs.addrregvars.addnodup(getsupreg(l.reg));
      }
      break;
    case LOC_CFPUREGISTER: regs.fpuregvars.addnodup(getsupreg(l.reg)); break;
    case LOC_CMMREGISTER: regs.mmregvars.addnodup(getsupreg(l.reg)); break;
    default: break;
  }
}

// Callback of the tree walk; arg is the tusedregvars being filled. It returns walk_continue
// whatever it finds, so a load below another matching node is still seen.
foreachnoderesult collect_regvar(tnodeptr& n, void* arg) {
  auto& regs = *static_cast<tusedregvars*>(arg);
  if (auto* ld = dyn_cast<tloadnode>(n)) {
    if (auto* vs = dyn_cast<tabstractnormalvarsym>(ld->symtableentry)) add_regvar(regs, vs->localloc);
  } else if (auto* tr = dyn_cast<ttemprefnode>(n)) {
    ttempinfo* ti = tr->tempinfo;
    // The location of a temporary is looked at only while its ti_valid flag is set; without the
    // flag the node adds nothing.
    if (ti && ttempinfoaccessor::gettempinfoflags(*ti).contains(ti_valid)) add_regvar(regs, ti->location);
  } else if (auto* fp = dyn_cast<tloadparentfpnode>(n)) {
    // Reaching an enclosing routine's frame reads the hidden frame
    // parameter, which must stay in its register for the whole loop.
    tprocdef* pd = current_procinfo->procdef;
    if (pd->parast_level() != fp->parentpd->parast_level()) add_regvar(regs, pd->getparentfpsym()->localloc);
  }
  return walk_continue;
}

void sync_list(TAsmList& list, const TSuperRegisterWorklist& wl, tregistertype rt, tsubregister sub) {
  for (uint16_t i = 0; i < wl.length; ++i) cg->a_reg_sync(list, newreg(rt, wl.readidx(i), sub));
}

}  // namespace

// The comma expression runs the walk for its effect on regs and then yields true. An empty tree
// stops at the first operand and leaves regs as it was, and true does not mean that a register was
// found.
bool get_used_regvars(tnode* n, tusedregvars& regs) {
  return n && (foreachnodestatic(pm_node_first, n, collect_regvar, &regs), true);
}

// Reads localloc, so the parameters must have been given their places (alloc_para) before the
// call. Lists already in regs are added to, not cleared.
void get_param_regvars(const tprocdef& pd, tusedregvars& regs) {
  if (!pd.params) return;
  for (int32_t i = 0; i < pd.params->count(); ++i) add_regvar(regs, pd.params->at<tparavarsym>(i)->localloc);
}

void gen_sync_regvars(TAsmList& list, tusedregvars& regs) {
  sync_list(list, regs.intregvars, RT_INT, R_SUBQ);
  sync_list(list, regs.addrregvars, RT_ADDRESS, R_SUBQ);
  sync_list(list, regs.fpuregvars, RT_FPU, R_SUBNONE);
  sync_list(list, regs.mmregvars, RT_MM, R_SUBMMD);
}

void location_free(TAsmList& list, const tlocation& l) {
  switch (l.loc) {
    case LOC_VOID: break;
    case LOC_REGISTER:
    case LOC_CREGISTER:
      // In a 128-bit location both halves are given back. The size is what tells that reg_high
      // counts, so it must still be the 128-bit one here.
      free_cpu_register(list, l.reg, 33);
      if (is_128bit(l.size)) free_cpu_register(list, l.reg_high, 33);
      break;
    case LOC_CFPUREGISTER:
    case LOC_CMMREGISTER: free_cpu_register(list, l.reg, 32); break;
    case LOC_CREFERENCE:
    case LOC_REFERENCE:
      // A memory operand is released only when the parameter manager uses a fixed stack;
      // otherwise, or before paramanager exists, the call does nothing for it.
      if (paramanager && paramanager->use_fixed_stack()) location_freetemp(list, l);
      break;
    // Constants, flags, jumps and subset locations end here, so a value of these kinds has to be
    // forced into a register before it is freed.
    default: internalerror(2004110211);
  }
}

void firstcomplex(tbinarynode* p) {
  // Short-circuit evaluation fixes the order: the right side may run only after the left side has
  // not decided the result. Such a node is therefore never exchanged, however demanding its right
  // side is.
  if ((p->nodetype == orn || p->nodetype == andn) && is_boolean(p->left->resultdef) &&
      is_boolean(p->right->resultdef) && doshortbooleval(p)) {
    if (p->flags.contains(nf_swapped)) internalerror(200709253);
    return;
  }
  // Swapped when the right side needs more floating-point registers than a
  // left side that needs some, else when it is more complex and needs no
  // more of them.  Without floating-point needs on the left and a right
  // side no more complex, the right side's needs (a whole walk) decide
  // nothing.
  const bool right_more_complex = node_more_complex(p->right.get(), p->left.get());
  const uint32_t fl = node_resources_fpu(p->left.get());
  if (fl == 0 && !right_more_complex) return;
  const uint32_t fr = node_resources_fpu(p->right.get());
  // With floating-point needs of 2 on the left and 3 on the right the sides are exchanged whatever
  // their complexity. With 2 and 1 they stay. With 2 and 0, or 2 and 2, a more complex right side
  // goes first unless it holds conditional nodes. With 0 and 3 they stay even if the right side is
  // more complex.
  if (fr > fl && fl > 0)
    p->swapleftright();
  else if ((fr == fl || fr == 0) && right_more_complex && !has_conditional_nodes(p->right.get()))
    p->swapleftright();
}

void maketojumpboollabels(TAsmList& list, tnode* p, TAsmLabel* t, TAsmLabel* f) {
  // A node marked as an error is left untouched: no code is emitted and its location does not
  // become a jump.
  if (p->flags.contains(nf_error)) return;
  const tfileposinfo saved = current_filepos;
  current_filepos = p->fileinfo;
  if (!is_boolean(p->resultdef)) internalerror(200112305);
  // A constant needs no test and its location is not read; one jump to the label of its value is
  // enough.
  if (is_constboolnode(p)) {
    cg->a_jmp_always(list, cast<tordconstnode>(p)->value.svalue() != 0 ? t : f);
  } else {
    switch (p->location.loc) {
      // The node's code already branches to labels of its own. Each one that differs from the
      // wanted label is placed here and passes control on; one that is the same stays unplaced,
      // because the caller places it.
      case LOC_JUMP:
        if (p->location.true_label != t) {
          cg->a_label(list, p->location.true_label);
          cg->a_jmp_always(list, t);
        }
        if (p->location.false_label != f) {
          cg->a_label(list, p->location.false_label);
          cg->a_jmp_always(list, f);
        }
        break;
      case LOC_FLAGS:
        // The flags stay allocated until the conditional jump has read them and are released
        // straight after it, before the jump to f.
        cg->a_jmp_flags(list, static_cast<tresflags>(p->location.flags_condition), t);
        cg->a_reg_dealloc(list, NR_NZCV);
        cg->a_jmp_always(list, f);
        break;
      case LOC_REGISTER:
      case LOC_CREGISTER:
      case LOC_CREFERENCE:
      case LOC_REFERENCE: jump_on_value(list, p, t, f); break;
      case LOC_SUBSETREG:
      case LOC_CSUBSETREG:
      case LOC_SUBSETREF:
      case LOC_CSUBSETREF: jump_on_subset(list, p, t, f); break;
      default: internalerror(200308241);
    }
  }
  // From here on the node's value exists only as control flow. Neither t nor f has been placed,
  // and the caller must place both.
  location_reset_jump(p->location, t, f);
  current_filepos = saved;
}

// The new labels are handed back through the node's location (true_label and false_label), where
// the caller finds them in order to place them.
void maketojumpbool(TAsmList& list, tnode* p) {
  maketojumpboollabels(list, p, new_jump_label(), new_jump_label());
}

void register_maybe_adjust_setbase(TAsmList& list, tdef* opdef, tlocation& l, int64_t setbase) {
  // With base 0 the element is already the bit number, so the location may be of a kind that the
  // switch below refuses.
  if (setbase == 0) return;
  switch (l.loc) {
    case LOC_REGISTER: cg->a_op_const_reg(list, OPCG_SUB, l.size, setbase, l.reg); break;
    // The register belongs to a variable whose value must survive, so the difference goes to a new
    // register and l is switched to it. With base 8 and a variable holding 10, l ends as a
    // register with 2 and the variable still holds 10.
    case LOC_CREGISTER: {
      const TRegister r = getintregister_for(list, opdef);
      cg->a_op_const_reg_reg(list, OPCG_SUB, l.size, setbase, l.reg, r);
      l.loc = LOC_REGISTER;
      l.reg = r;
      break;
    }
    default: internalerror(2007091502);
  }
}

// A type without a register size (OS_NO) gets a 64-bit register.
TRegister getintregister_for(TAsmList& list, tdef* def) {
  const TCgSize size = def_cgsize(def);
  return cg->getintregister(list, size == OS_NO ? OS_64 : size);
}

void reference_to_base_register(TAsmList& list, treference& ref) {
  const TRegister r = cg->getaddressregister(list);
  // The address is loaded while ref still describes the operand. The offset given below is 0
  // because r already contains the whole address, index and offset included.
  cg->a_loadaddr_ref_reg(list, ref, r);
  const treftemppos pos = ref.temp_position;
  const uint8_t align = ref.alignment;
  const tvolatilityset vol = ref.volatility;
  reference_reset_base(ref, r, 0, pos, align, vol);
}

void location_allocate_register(TAsmList& list, tlocation& l, tdef* def, bool constant) {
  const TCgSize size = def_cgsize(def);
  if (is_fpu(def)) {
    location_reset(l, constant ? LOC_CMMREGISTER : LOC_MMREGISTER, size);
    l.reg = cg->getmmregister(list, size);
    return;
  }
  location_reset(l, constant ? LOC_CREGISTER : LOC_REGISTER, size);
  // l.size stays the 128-bit size although each register is a 64-bit one; location_free relies on
  // it to find reg_high.
  if (is_128bit(size)) {
    l.reg = cg->getintregister(list, OS_64);
    l.reg_high = cg->getintregister(list, OS_64);
  } else {
    l.reg = getintregister_for(list, def);
  }
}

void location_force_reg(TAsmList& list, tlocation& l, tdef* fromdef, tdef* todef, bool maybeconst) {
  const TCgSize tosize = size_of(todef, l);
  // A value in the wanted register already needs no size of its source.
  const TCgSize wanted = tosize == OS_NO ? l.size : tosize;
  if (l.size == wanted && (l.loc == LOC_REGISTER || (maybeconst && l.loc == LOC_CREGISTER))) return;
  location_force_reg_size(list, l, fromdef == todef ? tosize : size_of(fromdef, l), tosize, maybeconst);
}

// The compare uses the size and register that the forcing has just left in l. The answer is only
// in the flags, so the caller has to use it before other code changes them; l itself remains a
// register location.
void location_force_reg_cmp_zero(TAsmList& list, tlocation& l, tdef* def) {
  location_force_reg(list, l, def, def, true);
  static_cast<tcgaarch64&>(*cg).a_cmp_reg_zero(list, l.size, l.reg);
}

void location_force_reg_size(TAsmList& list, tlocation& l, TCgSize fromsize, TCgSize tosize,
                             bool maybeconst) {
  // Both defaults are filled in first, since the two early returns compare l.size with the final
  // tosize.
  if (fromsize == OS_NO) fromsize = l.size;
  if (tosize == OS_NO) tosize = l.size;
  if (maybeconst && l.loc == LOC_CREGISTER && l.size == tosize) return;
  if (l.loc == LOC_REGISTER && l.size == tosize) return;
  // The target is a new register even when l is a register of another size, so the old register
  // keeps its value. l goes on describing the source until the reset after the switch, because the
  // cases read its labels, flags, constant or reference.
  const TRegister r = cg->getintregister(list, tosize);
  switch (l.loc) {
    case LOC_JUMP: jump_to_reg(list, l, tosize, r); break;
    case LOC_FLAGS:
      cg->g_flags2reg(list, tosize, static_cast<tresflags>(l.flags_condition), r);
      cg->a_reg_dealloc(list, NR_NZCV);
      break;
    case LOC_CONSTANT: cg->a_load_const_reg(list, tosize, l.value, r); break;
    case LOC_SUBSETREG:
    case LOC_CSUBSETREG:
    case LOC_SUBSETREF:
    // The field is first extended to 64 bits according to its own sign and then brought to tosize,
    // so the result does not depend on how wide the field was.
    case LOC_CSUBSETREF: cg->a_load_reg_reg(list, OS_64, tosize, subset_to_reg(list, l), r); break;
    default:
      // Read at the source's size; l is reset below, so it is changed in
      // place rather than copied.
      if (fromsize != OS_NO) l.size = fromsize;
      cg->a_load_loc_reg(list, tosize, l, r);
      // The temporary is freed only after the load; freed earlier, its slot could be handed out
      // again while the value is still in it.
      location_freetemp(list, l);
  }
  location_reset(l, LOC_REGISTER, tosize);
  l.reg = r;
}

void location_store_ref(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef,
                        const treference& ref) {
  // The work is done on a copy, so the caller's l keeps its kind even when the value has to pass
  // through a register.
  tlocation src = l;
  if (src.loc == LOC_JUMP || src.loc == LOC_FLAGS || src.loc == LOC_SUBSETREG || src.loc == LOC_CSUBSETREG ||
      src.loc == LOC_SUBSETREF || src.loc == LOC_CSUBSETREF)
    location_force_reg(list, src, fromdef, todef, false);
  const TCgSize tosize = size_of(todef, src);
  // A memory operand whose target size is OS_NO fits no register, such as a larger record, and is
  // copied as a block. The length comes from todef, which must not be null in this case.
  if (is_refloc(src.loc) && tosize == OS_NO) {
    cg->g_concatcopy(list, src.reference, ref, todef->size());
    return;
  }
  // The value is read at the size of its own type and written at tosize, so the store also does
  // the widening or narrowing. A constant has no source size to correct.
  if (src.loc != LOC_CONSTANT && fromdef && def_cgsize(fromdef) != OS_NO) src.size = def_cgsize(fromdef);
  if ((src.loc == LOC_REGISTER || src.loc == LOC_CREGISTER) && is_128bit(src.size)) {
    // A 16-byte value in a register pair: both halves.
    cg128->a_load128_loc_ref(list, src, ref);
    return;
  }
  cg->a_load_loc_ref(list, tosize, src, ref);
}

namespace {

// The test of l (of fromdef) against tlo..thi, calling the run-time routine
// errproc for a value outside.
void gen_bounds_test(TAsmList& list, const tlocation& l, tdef* fromdef, const Tconstexprint& tlo,
                     const Tconstexprint& thi, const char* errproc);

}  // namespace

void gen_rangecheck(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef) {
  if (!current_settings.localswitches.contains(ls_check_range)) return;
  // The types are tested before getrange, which is asked for ordinal bounds only.
  if (!is_ordinal(fromdef) || !is_ordinal(todef)) return;
  Tconstexprint tlo, thi;
  getrange(todef, tlo, thi);
  gen_rangecheck_bounds(list, l, fromdef, tlo, thi);
}

void gen_overflowcheck_narrowing(TAsmList& list, const tlocation& l, tdef* fromdef, tdef* todef) {
  if (!current_settings.localswitches.contains(ls_check_overflow)) return;
  if (!is_integer(fromdef) || !is_integer(todef)) return;
  Tconstexprint tlo, thi;
  getrange(todef, tlo, thi);
  // Calls the bounds test directly and not gen_rangecheck_bounds, so that it depends on the
  // overflow switch alone and works with range checking off.
  gen_bounds_test(list, l, fromdef, tlo, thi, "zrk_overflow");
}

void gen_rangecheck_bounds(TAsmList& list, const tlocation& l, tdef* fromdef, const Tconstexprint& tlo,
                           const Tconstexprint& thi) {
  if (!current_settings.localswitches.contains(ls_check_range)) return;
  gen_bounds_test(list, l, fromdef, tlo, thi, "zrk_rangeerror");
}

namespace {

void gen_bounds_test(TAsmList& list, const tlocation& l, tdef* fromdef, const Tconstexprint& tlo,
                     const Tconstexprint& thi, const char* errproc) {
  if (!is_ordinal(fromdef)) return;
  const bool fsigned = is_signed(fromdef);
  // Bounds compared in the source's signedness; a bound the source cannot
  // pass is left out.
  const auto below = [](const Tconstexprint& a, const Tconstexprint& b) {
    // With different signs the negative value is the smaller. With equal signs the unsigned order
    // is right for negatives too: -2 is $FF..FE and lies below -1, $FF..FF.
    if (a.isnegative() != b.isnegative()) return a.isnegative();
    return a.uvalue < b.uvalue;
  };
  if (l.loc == LOC_CONSTANT) {
    // A constant is tested here: one outside the bounds (a value the
    // optimiser found, left to run time) fails whenever the code runs.
    const Tconstexprint v(static_cast<uint64_t>(l.value), fsigned);
    // For bounds 0..99 a constant 50 emits nothing, while 100 emits an unconditional call without
    // any compare.
    if (!below(v, tlo) && !below(thi, v)) return;
    if (tprocdef* err = search_system_proc(errproc)) cg->g_call(list, err->mangledname());
    return;
  }
  Tconstexprint flo, fhi;
  getrange(fromdef, flo, fhi);
  // A source of 0..255 against 0..99 needs only the upper test, and a source of -32768..32767
  // against 0..255 needs both. Dropping a bound also keeps the compares meaningful: a low bound of
  // -128 on an unsigned source would be read as a huge number and reject small values.
  const bool check_low = below(flo, tlo);
  const bool check_high = below(thi, fhi);
  if (!check_low && !check_high) return;
  tlocation v = l;
  // The value is extended to 64 bits by the sign of its type, which lets one 64-bit compare serve
  // every source size. This is done on the copy v, so l is still the caller's description of the
  // value.
  location_force_reg_size(list, v, def_cgsize(fromdef), fsigned ? OS_S64 : OS_64, false);
  TAsmLabel* bad = new_jump_label();
  TAsmLabel* ok = new_jump_label();
  if (check_low)
    cg->a_cmp_const_reg_label(list, OS_64, fsigned ? CMPOP_LT : CMPOP_ULT, tlo.svalue(), v.reg, bad);
  if (check_high)
    cg->a_cmp_const_reg_label(list, OS_64, fsigned ? CMPOP_GT : CMPOP_UGT, thi.svalue(), v.reg, bad);
  // Reached when no test has branched away; it skips the call. Should the error routine return,
  // control continues at ok like that of a value inside the bounds.
  cg->a_jmp_always(list, ok);
  cg->a_label(list, bad);
  if (tprocdef* err = search_system_proc(errproc)) cg->g_call(list, err->mangledname());
  cg->a_label(list, ok);
}

}  // namespace

// from is read, and its temporary freed, before result is reset, so both may be the same location.
// The operand's own register is never reused as the result, which keeps a register variable
// intact.
TRegister mm_operand_and_result(TAsmList& list, const tlocation& from, TCgSize size, tlocation& result) {
  TRegister src = from.reg;
  if (from.loc != LOC_MMREGISTER && from.loc != LOC_CMMREGISTER) {
    src = cg->getmmregister(list, size);
    cg->a_loadmm_loc_reg(list, size, from, src, mms_movescalar);
    location_freetemp(list, from);
  }
  location_reset(result, LOC_MMREGISTER, size);
  result.reg = cg->getmmregister(list, size);
  return src;
}

}  // namespace zrk

// ---------------------------------------------------------------------------
// The routine frame

namespace zrk {

namespace {

bool is_assembler_routine(const tprocdef* pd) { return pd->routine_options.contains(po_assembler); }

// The current location starts as the initial one.
void set_localloc(tabstractnormalvarsym* sym) { location_copy(sym->localloc, sym->initialloc); }

// A static variable that is not held in a register gets nothing here and keeps the locations it
// had.
void alloc_static(TAsmList& list, tstaticvarsym* vs) {
  if (!vs->is_regvar(false)) return;
  location_reset(vs->initialloc, tvarregable2tcgloc[vs->varregable], def_cgsize(vs->vardef));
  gen_alloc_regvar(list, vs, true);
  set_localloc(vs);
}

void alloc_local(TAsmList& list, tprocdef* pd, tlocalvarsym* vs) {
  tdef* def = vs->vardef;
  // A vector type that fits a vector register takes its size from the vector sizes, not from the
  // general ones; the register branch and the stack branch below both use it.
  const TCgSize size = is_vector(def) && fits_in_mm_register(def) ? def_cgmmsize(def) : def_cgsize(def);
  const bool funcret = vs->varoptions.contains(vo_is_funcret);
  if (is_assembler_routine(pd) && pd->routine_options.contains(po_nostackframe) && funcret) {
    TCGPara ret;
    paramanager->get_funcretloc(pd, calleeside, nullptr, ret);
    // A result spread over several registers cannot be named by one tlocation, so it is marked
    // LOC_INVALID, a kind that gen_free_symtable accepts.
    if (ret.location_count() > 1)
      location_reset(vs->initialloc, LOC_INVALID, OS_NO);
    else
      ret.get_location(vs->initialloc);
  } else if (current_settings.modeswitches.contains(m_delphi) && is_assembler_routine(pd) && funcret &&
             vs->refs == 0) {
    // The unreferenced result of such an assembler function is simply x0, so no stack slot is
    // taken for it.
    location_reset(vs->initialloc, LOC_REGISTER, OS_64);
    vs->initialloc.reg = NR_X0;
  } else if (vs->is_regvar(false)) {
    location_reset(vs->initialloc, tvarregable2tcgloc[vs->varregable], size);
    gen_alloc_regvar(list, vs, true);
  } else {
    location_reset_ref(vs->initialloc, LOC_REFERENCE, size, def->alignment(), {});
    tg->getlocal(list, vs->getsize(), def, vs->initialloc.reference);
  }
  // Copied last, because the register or slot is filled into initialloc by the calls above.
  set_localloc(vs);
}

void alloc_para(TAsmList& list, tprocdef* pd, tparavarsym* vs) {
  TCGPara& paraloc = vs->paraloc[paraloc_side_index(calleeside)];
  // Here the parameter stays where the caller put it: no register or stack slot is taken. The test
  // precedes the others, so an assembler routine finds its parameters exactly where the calling
  // convention places them.
  if (is_assembler_routine(pd) ||
      (!vs->is_used() && current_settings.optimizerswitches.contains(cs_opt_unused_para))) {
    paraloc.get_location(vs->initialloc);
    set_localloc(vs);
    return;
  }
  // Keeping an open array counts as a use of its hidden high bound, which is recorded as one more
  // reference. Some of these parameters may have no such symbol.
  if (is_open_array(vs->vardef) || is_array_of_const(vs->vardef))
    if (tparavarsym* high = get_high_value_sym(vs)) ++high->refs;
  // A parameter passed by address is represented by the address, so size, register kind and slot
  // below are those of a pointer and not of the declared type.
  const bool byaddr = paramanager->push_addr_param(vs->varspez, vs->vardef, pd->calling_convention);
  const TCgSize size = def_cgsize(byaddr ? voidpointertype : vs->vardef);
  if (vs->is_regvar(byaddr)) {
    // The register itself is taken when the parameter's value is loaded;
    // a parameter passed by address keeps the address, in an integer
    // register whatever its type (a floating-point Self of a type helper).
    location_reset(vs->initialloc, byaddr ? LOC_CREGISTER : tvarregable2tcgloc[vs->varregable], size);
  } else if (paramanager->param_use_paraloc(paraloc)) {
    // The caller's place becomes the parameter's home, so no slot is taken from tg and
    // gen_free_symtable has none to give back.
    paraloc.get_location(vs->initialloc);
  } else if (byaddr) {
    location_reset_ref(vs->initialloc, LOC_REFERENCE, size, voidpointertype->alignment(), {});
    tg->getlocal(list, voidpointertype->size(), voidpointertype, vs->initialloc.reference);
  } else {
    location_reset_ref(vs->initialloc, LOC_REFERENCE, size, paraloc.alignment, {});
    tg->getlocal(list, vs->getsize(), paraloc.alignment, vs->vardef, vs->initialloc.reference);
  }
  set_localloc(vs);
}

}  // namespace

void gen_alloc_symtable(TAsmList& list, tprocdef* pd, TSymtable* st) {
  for (tsym* sym : items<tsym>(st->symbols)) {
    switch (sym->typ) {
      case staticvarsym: alloc_static(list, cast<tstaticvarsym>(sym)); break;
      case localvarsym: alloc_local(list, pd, cast<tlocalvarsym>(sym)); break;
      case paravarsym: alloc_para(list, pd, cast<tparavarsym>(sym)); break;
      default: break;
    }
  }
}

void gen_alloc_regloc(TAsmList& list, tlocation& l, tdef* def) {
  switch (l.loc) {
    case LOC_CREGISTER:
      if (l.size == OS_128 || l.size == OS_S128) {
        l.reg = cg->getintregister(list, OS_64);
        l.reg_high = cg->getintregister(list, OS_64);
      } else if (def && (is_pointer(def) || is_implicit_pointer_object_type(def))) {
        l.reg = cg->getaddressregister(list);
      } else {
        l.reg = cg->getintregister(list, l.size);
      }
      break;
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
      l.reg = cg->getfpuregister(list, l.size);
      break;
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      l.reg = cg->getmmregister(list, l.size);
      break;
    default:
      break;
  }
}

void gen_alloc_regvar(TAsmList& list, tabstractnormalvarsym* sym, bool allocreg) {
  tlocation& l = sym->initialloc;
  auto* para = dyn_cast<tparavarsym>(sym);
  // A parameter's register kind follows the type recorded in its incoming location, which may
  // differ from its declared type. Without allocreg the registers must already be set, since the
  // items below name them.
  if (allocreg)
    gen_alloc_regloc(list, l, para ? para->paraloc[paraloc_side_index(calleeside)].def : sym->vardef);
  // The registers of a routine with labels are synchronised by the label
  // nodes' users; no routine-wide has-label flag is kept.
  if (l.size == OS_128 || l.size == OS_S128)
    list.concat(tai_varloc::create128(sym, l.reg, l.reg_high));
  else
    list.concat(tai_varloc::create(sym, l.reg));
  if (para) {
    TCGPara& paraloc = para->paraloc[paraloc_side_index(calleeside)];
    if (paramanager->param_use_paraloc(paraloc)) {
      tlocation pl;
      paraloc.get_location(pl);
      // The caller's slot serves as the register's home only when it holds
      // all the register's bytes (a reload reads the register's full size)
      // and a spill's store stays inside it (a slot packed to its value's
      // size under the Darwin ABI is narrower than an integer spill).
      const TCGParaLocation* piece = paraloc.location.get();
      trgobj* ra = cg->allocators[getregtype(l.reg)].get();
      // Register pairs are left out, as one slot address cannot be given for two registers. A
      // 4-byte piece under a register of 8 bytes fails as well: a reload would fetch 4 bytes that
      // are not part of the parameter.
      const bool whole = l.reg_high == REG_NONE && piece &&
                         tcgsize2size[piece->size] >= tcgsize2size[reg_cgsize(l.reg)];
      if (whole && is_refloc(pl.loc) && ra &&
          paramanager->stack_slot_size(paraloc, current_procinfo->procdef->calling_convention) >=
              ra->spill_size(getsupreg(l.reg)))
        ra->set_reg_initial_location(l.reg, pl.reference);
    }
  }
}

void gen_free_symtable(TAsmList& list, TSymtable* st) {
  for (tsym* sym : items<tsym>(st->symbols)) {
    auto* vs = dyn_cast<tabstractnormalvarsym>(sym);
    if (!vs) continue;
    switch (vs->localloc.loc) {
      case LOC_INVALID:
      case LOC_VOID:
      case LOC_REGISTER:
      case LOC_FPUREGISTER:
      case LOC_MMREGISTER:
      case LOC_CREGISTER:
      case LOC_CFPUREGISTER:
      case LOC_CMMXREGISTER:
      case LOC_CMMREGISTER: break;
      case LOC_REFERENCE: {
        // The memory of a static variable does not come from the routine's stack.
        if (sym->typ == staticvarsym) break;
        // The slots of a function result, and of Self in a constructor, stay taken, so a later
        // temporary cannot be placed over them.
        if (vs->varoptions.contains(vo_is_funcret) || vs->varoptions.contains(vo_is_result)) break;
        if (vs->varoptions.contains(vo_is_self) &&
            current_procinfo->procdef->routine_kind == potype_constructor)
          break;
        // Parameters left in the caller's slot have no slot of their own.
        if (tg->istemp(vs->localloc.reference)) tg->ungetlocal(list, vs->localloc.reference);
        break;
      }
      default: internalerror(2019050538);
    }
  }
}

void gen_proc_entry_code(TAsmList& list) {
  if (current_asmdata->asmcfi) current_asmdata->asmcfi->start_frame(list);
  current_procinfo->start_eh(list);
  if (current_procinfo->procdef->routine_kind == potype_program_init && current_asmdata->asmcfi)
    current_asmdata->asmcfi->outmost_frame(list);
  // The size is fixed at this point; stack space requested after this call is not part of what
  // g_proc_entry reserves.
  const int32_t size = current_procinfo->calc_stackframe_size();
  const bool nostackframe = current_procinfo->procdef->routine_options.contains(po_nostackframe);
  // A routine declared without a stack frame has no room for locals or temporaries. The error
  // names the number of bytes it would need, and generation continues.
  if (size != 0 && nostackframe) message1(parser_e_procedurefunction3, std::to_string(size));
  cg->g_proc_entry(list, size, nostackframe);
}

void gen_proc_exit_code(TAsmList& list) {
  tprocdef* pd = current_procinfo->procdef;
  // The callee never removes parameter space on AArch64: the number only
  // tells the exit code what the convention would have removed.
  int32_t parasize = static_cast<int32_t>(current_procinfo->incoming_args_size);
  // For these conventions the number is 8 when the result is returned through memory (one hidden
  // pointer) and 0 otherwise; the others report their full argument size.
  if (clearstack_pocalls.contains(pd->calling_convention))
    parasize = paramanager->ret_in_param(pd->result_def, pd) ? 8 : 0;
  cg->g_proc_exit(list, parasize, pd->routine_options.contains(po_nostackframe));
  current_procinfo->end_eh(list);
  // The result's registers are released only after the exit code, so they remain reserved up to
  // the return.
  if (!is_void(pd->result_def)) {
    TCGPara ret;
    paramanager->get_funcretloc(pd, calleeside, nullptr, ret);
    paramanager->freecgpara(list, ret);
  }
  if (current_asmdata->asmcfi) current_asmdata->asmcfi->end_frame(list);
}

void gen_save_used_regs(TAsmList& list) {
  const tprocoptions& o = current_procinfo->procdef->routine_options;
  // A routine that never returns has no caller to restore registers for, and an assembler routine
  // looks after its own. gen_restore_used_regs must test the same options, or registers would be
  // restored that were never saved.
  if (o.contains(po_noreturn) || o.contains(po_assembler)) return;
  cg->g_save_registers(list);
}

void gen_restore_used_regs(TAsmList& list) {
  const tprocoptions& o = current_procinfo->procdef->routine_options;
  if (o.contains(po_noreturn) || o.contains(po_assembler)) return;
  cg->g_restore_registers(list);
}

void alloc_proc_symbol(tprocdef* pd) {
  for (const std::string& name : strings(pd->alias_names))
    current_asmdata->defineprocasmsymbol(pd, name.substr(0, 255), pd->needsglobalasmsym());
}

void release_proc_symbol(tprocdef* pd) {
  // An alias name without a symbol in the dictionary is passed over.
  for (const std::string& name : strings(pd->alias_names))
    if (TObject* sym = current_asmdata->asmsymboldict->find(name))
      current_asmdata->asmsymboldict->remove(sym);
}

int8_t getprocalign() {
  // Profiling overrides the configured alignment. The setting is narrowed to 8 signed bits, so it
  // has to be at most 127.
  if (current_settings.module_switches.contains(ms_profile)) return 16;
  return static_cast<int8_t>(current_settings.alignment.proc_align);
}

void load_frame_for_exceptfilter(TAsmList& list) {
  tprocdef* pd = current_procinfo->procdef;
  auto* para = pd->params && pd->params->count() ? pd->params->at<tparavarsym>(0) : nullptr;
  // The parent's frame pointer has to be the very first parameter; a filter without parameters
  // fails here too.
  if (!para || !para->varoptions.contains(vo_is_parentfp)) internalerror(201201142);
  const TCGPara& loc = para->paraloc[paraloc_side_index(calleeside)];
  tlocation l;
  if (loc.location_count() != 1) internalerror(201201143);
  loc.get_location(l);
  if (l.loc != LOC_REGISTER) internalerror(2026122921);
  // After this move, frame-relative accesses in the filter reach the parent's variables. It needs
  // the value in a single register, which the two tests above make certain.
  cg->a_load_reg_reg(list, OS_64, OS_64, l.reg, NR_FP);
}

}  // namespace zrk
