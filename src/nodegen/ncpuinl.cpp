#include "nodegen/ncpuinl.h"

#include "asmlist/aasmcpu.h"
#include "codegen/cgcpu.h"
#include "codegen/tgobj.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

TRegister view(TRegister r, TCgSize size) { return tcgaarch64::makeregsize(r, size); }

}  // namespace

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
  list.concat(taicpu::op_reg_reg_reg_cond(A_CSNEG, view(location.reg, csize), view(op->location.reg, csize),
                                          view(op->location.reg, csize), C_PL));
}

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
  current_code_list().concat(taicpu::op_reg_reg_reg(A_FMUL, location.reg, src, src));
  cg->maybe_check_for_fpu_exception(current_code_list());
}

void taarch64inlinenode::second_sqrt_real() {
  const TRegister src = load_float_operand();
  if (codegenerror) return;
  current_code_list().concat(taicpu::op_reg_reg(A_FSQRT, location.reg, src));
  cg->maybe_check_for_fpu_exception(current_code_list());
}

void ncpuinl_initialization() { cinlinenode = tinlinenodeclass::class_of<taarch64inlinenode>(); }

}  // namespace zrk
