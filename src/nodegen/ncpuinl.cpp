/*
 * Generates AArch64 code for the inline intrinsics in two steps. The first_ methods choose a
 * vector register as the place for the floating-point forms. The second_ methods then generate the
 * operands with secondpass, return early when codegenerror is set, and append instructions to the
 * current list. Computed results go to a new register recorded in the node's location, so later
 * code reads them from there. Two helpers share the operand work, one for results that stay
 * floating-point and one for conversions to integer.
 */
#include "nodegen/ncpuinl.h"

#include "asmlist/aasmcpu.h"
#include "codegen/cgcpu.h"
#include "codegen/hlcgobj.h"
#include "codegen/tgobj.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/ncal.h"
#include "nodes/nmat.h"
#include "nodes/nutils.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// The operands of one instruction have to agree in width, so a value allocated as an 8- or 16-bit
// register is named here through its 32-bit form.
TRegister view(TRegister r, TCgSize size) { return tcgaarch64::makeregsize(r, size); }

}  // namespace

// Branch-free absolute value: the compare with zero sets the flags and csneg picks either the
// operand or its negation. The compare must directly precede the select, since an instruction
// between them that changes the flags would spoil the choice.
void taarch64inlinenode::second_abs_long() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  const TCgSize size = def_cgsize(resultdef);
  const TCgSize csize = tcgsize2size[size] == 8 ? OS_64 : OS_32;
  location_force_reg(list, op->location, op->resultdef, resultdef, true);
  location_reset(location, LOC_REGISTER, size);
  location.reg = cg->getintregister(list, size);
  static_cast<tcgaarch64&>(*cg).a_cmp_reg_zero(list, size, op->location.reg);
  // With PL (not negative) the first source is taken, otherwise the second one negated: 5 gives 5
  // and -5 gives 5. The lowest value of the register width has no positive counterpart and comes
  // out unchanged.
  list.concat(taicpu::op_reg_reg_reg_cond(A_CSNEG, view(location.reg, csize), view(op->location.reg, csize),
                                          view(op->location.reg, csize), C_PL));
}

// Sets up both ends of a one-operand instruction: the returned register is the source, and
// location.reg is the destination. Callers test codegenerror before they use either.
TRegister taarch64inlinenode::load_float_operand() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  return mm_operand_and_result(list, op->location, def_cgsize(resultdef), location);
}

void taarch64inlinenode::second_abs_real() {
  const TRegister src = load_float_operand();
  if (codegenerror) return;
  current_code_list().concat(taicpu::op_reg_reg(A_FABS, location.reg, src));
}

void taarch64inlinenode::second_sqr_real() {
  const TRegister src = load_float_operand();
  if (codegenerror) return;
  // The operand is evaluated once and its register is used for both factors, so side effects in it
  // happen a single time.
  current_code_list().concat(taicpu::op_reg_reg_reg(A_FMUL, location.reg, src, src));
  cg->maybe_check_for_fpu_exception(current_code_list());
}

void taarch64inlinenode::second_sqrt_real() {
  const TRegister src = load_float_operand();
  if (codegenerror) return;
  current_code_list().concat(taicpu::op_reg_reg(A_FSQRT, location.reg, src));
  cg->maybe_check_for_fpu_exception(current_code_list());
}

tnodeptr taarch64inlinenode::first_abs_real() { return keep(LOC_MMREGISTER); }
tnodeptr taarch64inlinenode::first_sqr_real() { return keep(LOC_MMREGISTER); }
tnodeptr taarch64inlinenode::first_sqrt_real() { return keep(LOC_MMREGISTER); }
tnodeptr taarch64inlinenode::first_round_real() { return keep(LOC_MMREGISTER); }
tnodeptr taarch64inlinenode::first_trunc_real() { return keep(LOC_MMREGISTER); }

// The fused instructions are used for single and double only; the inherited method handles every
// other result type.
tnodeptr taarch64inlinenode::first_fma() {
  if (is_single(resultdef) || is_double(resultdef)) return keep(LOC_MMREGISTER);
  return tcginlinenode::first_fma();
}

// The operand in a vector register (forced as a scalar) and a new integer
// register of the result's size for the conversion.
TRegister taarch64inlinenode::float_to_int_operand() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  // REG_NONE is only a placeholder for the error case, in which location has not been set up;
  // callers must check codegenerror first.
  if (codegenerror) return REG_NONE;
  tdef* d = op->resultdef;
  hlcg->location_force_mmregscalar(list, op->location, d, true);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getintregister(list, location.size);
  return op->location.reg;
}

void taarch64inlinenode::second_round_real() {
  TAsmList& list = current_code_list();
  const TRegister src = float_to_int_operand();
  if (codegenerror) return;
  // Rounded in the current rounding mode (to nearest, ties to even).
  const TRegister tmp = cg->getmmregister(list, reg_cgsize(src));
  // Two steps are needed because fcvtzs by itself drops the fraction: 3.5 becomes 4.0 and then 4,
  // where fcvtzs alone would give 3. The rounded value goes to a register of its own, so src keeps
  // its value.
  list.concat(taicpu::op_reg_reg(A_FRINTX, tmp, src));
  list.concat(taicpu::op_reg_reg(A_FCVTZS, location.reg, tmp));
  cg->maybe_check_for_fpu_exception(list);
}

void taarch64inlinenode::second_trunc_real() {
  const TRegister src = float_to_int_operand();
  if (codegenerror) return;
  // fcvtzs rounds toward zero, which is exactly truncation: 2.7 gives 2 and -2.7 gives -2.
  current_code_list().concat(taicpu::op_reg_reg(A_FCVTZS, location.reg, src));
}

void taarch64inlinenode::second_fma() {
  TAsmList& list = current_code_list();
  tnode* factors[2] = {operand(2), operand(1)};
  tnode* addend = operand(0);
  bool negproduct = false;
  bool negaddend = false;
  // A negated factor or addend selects the negating form of the instruction.
  for (tnode*& f : factors)
    if (auto* neg = dyn_cast<tunaryminusnode>(f)) {
      // Only the local pointer moves past the minus; the tree is not changed. Toggling lets two
      // negated factors cancel, as (-a) * (-b) equals a * b.
      f = neg->left.get();
      negproduct = !negproduct;
    }
  if (auto* neg = dyn_cast<tunaryminusnode>(addend)) {
    addend = neg->left.get();
    negaddend = true;
  }
  tnode* ops[3] = {factors[0], factors[1], addend};
  // All three operands are generated before the first one is forced into a vector register.
  for (tnode* o : ops) {
    secondpass(o);
    if (codegenerror) return;
  }
  for (tnode* o : ops) {
    tdef* d = o->resultdef;
    hlcg->location_force_mmregscalar(list, o->location, d, true);
  }
  location_reset(location, LOC_MMREGISTER, ops[0]->location.size);
  location.reg = cg->getmmregister(list, location.size);
  // Indexed by [negproduct][negaddend]. With factors n and m and addend a, the entries compute n*m
  // + a, n*m - a, a - n*m and -(n*m) - a. For n=2, m=3, a=1 these are 7, 5, -5 and -7.
  static constexpr tasmop opcodes[2][2] = {{A_FMADD, A_FNMSUB}, {A_FMSUB, A_FNMADD}};
  list.concat(taicpu::op_reg_reg_reg_reg(opcodes[negproduct][negaddend], location.reg, ops[0]->location.reg,
                                         ops[1]->location.reg, ops[2]->location.reg));
  cg->maybe_check_for_fpu_exception(list);
}

// x29 holds the frame record even where the routine addresses its frame
// through sp (a routine without a frame of its own leaves the caller's).
void taarch64inlinenode::second_get_frame() {
  // No instruction is emitted: the result names x29 itself and not a copy of it.
  location_reset(location, LOC_CREGISTER, OS_64);
  location.reg = NR_FP;
}

// prfm of an operand in memory (pldl1keep); anything else has no address
// to prefetch.  The address is not checked: a prefetch never faults.
void taarch64inlinenode::second_prefetch() {
  TAsmList& list = current_code_list();
  if (!left) return;
  // opp refers to the owning pointer itself, whether or not the operand is wrapped in a parameter
  // node.
  tnodeptr& opp = isa<tcallparanode>(left.get()) ? cast<tcallparanode>(left)->left : left;
  // This has to come before secondpass, which installs the switches stored in the node while its
  // code is generated.
  node_change_local_switch(opp, ls_check_pointer, false);
  tnode* op = opp.get();
  secondpass(op);
  // The operand's code has already been emitted here, so its side effects remain even when no
  // prefetch follows.
  if (codegenerror || !is_refloc(op->location.loc)) return;
  const TRegister addr = cg->getaddressregister(list);
  cg->a_loadaddr_ref_reg(list, op->location.reference, addr);
  treference ref;
  reference_reset_base(ref, addr, 0, ctempposinvalid, op->location.reference.alignment, {});
  list.concat(taicpu::op_const_ref(A_PRFM, 0, ref));
}

void ncpuinl_initialization() { cinlinenode = tinlinenodeclass::class_of<taarch64inlinenode>(); }

}  // namespace zrk
