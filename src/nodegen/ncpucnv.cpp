/*
 * Generates AArch64 code for converting integers to booleans and to floating point. The type check
 * first brings the operand to a width the convert instructions accept, the first pass announces a
 * vector register as the result, and the code generation step relies on both. Booleans are made
 * from a processor condition, either one the operand already left behind or one from a comparison
 * with zero.
 */
#include "nodegen/ncpucnv.h"

#include "asmlist/aasmcpu.h"
#include "codegen/cgcpu.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/pass_1.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

TRegister view(TRegister r, TCgSize size) { return tcgaarch64::makeregsize(r, size); }
TCgSize compare_size(TCgSize size) { return tcgsize2size[size] == 8 ? OS_64 : OS_32; }

}  // namespace

void taarch64typeconvnode::second_int_to_bool() {
  TAsmList& list = current_code_list();
  if (!int_to_bool_left()) return;
  // F_NE suits every operand that is compared with zero below. An operand already in LOC_FLAGS
  // supplies its own condition and needs no compare.
  tresflags cond = F_NE;
  switch (left->location.loc) {
    case LOC_FLAGS: cond = static_cast<tresflags>(left->location.flags_condition); break;
    case LOC_JUMP:
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_SUBSETREG:
    case LOC_CSUBSETREG:
    case LOC_SUBSETREF:
    case LOC_CSUBSETREF:
    case LOC_CREFERENCE:
    case LOC_REFERENCE: {
      location_force_reg_cmp_zero(list, left->location, left->resultdef);
      break;
    }
    default: internalerror(2014122902);
  }
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getintregister(list, location.size);
  if (is_cbool(resultdef)) {
    const TCgSize size = compare_size(location.size);
    // csetm writes all ones for true, at 64 bits when the result is that wide, so a C-style true
    // is -1 in its full size.
    list.concat(taicpu::op_reg_cond(A_CSETM, view(location.reg, size), flags_to_cond(cond)));
    // csetm wrote a 32-bit value, so a result of one or two bytes is brought to its own size
    // within the same register.
    if (resultdef->size() < 4) cg->a_load_reg_reg(list, OS_32, location.size, location.reg, location.reg);
  } else {
    cg->g_flags2reg(list, location.size, cond, location.reg);
  }
  // The flags register is released only after the condition has been turned into a value.
  cg->a_reg_dealloc(list, NR_NZCV);
}

tnodeptr taarch64typeconvnode::typecheck_int_to_real() {
  // An integer going to currency goes through Double.
  if (is_currency(resultdef) && !flags.contains(nf_is_currency)) {
    // The conversion is split in two nodes, integer to Double and Double to currency, and the
    // outer one is returned in place of this node.
    tnodeptr inner = ctypeconvnode.create_internal(std::move(left), s64floattype);
    return ctypeconvnode.create(std::move(inner), resultdef);
  }
  // scvtf and ucvtf read 32 or 64 bits.
  if (left->resultdef->size() < 4) inserttypeconv_internal(left, is_signed(left->resultdef) ? s32inttype : u32inttype);
  return tcgtypeconvnode::typecheck_int_to_real();
}

tnodeptr taarch64typeconvnode::first_int_to_real() {
  expectloc = LOC_MMREGISTER;
  return nullptr;
}

// The operand is not generated here, so its location must be filled in before the call. Its size
// selects the instruction, and sizes below 32 bits end in an internal error, which is why
// typecheck_int_to_real widens them.
void taarch64typeconvnode::second_int_to_real() {
  TAsmList& list = current_code_list();
  location_reset(location, LOC_MMREGISTER, def_cgsize(resultdef));
  location.reg = cg->getmmregister(list, location.size);
  location_force_reg(list, left->location, left->resultdef, left->resultdef, true);
  if (left->location.loc != LOC_REGISTER && left->location.loc != LOC_CREGISTER) internalerror(2014120401);
  tasmop op = A_NONE;
  switch (left->location.size) {
    case OS_32:
    case OS_64: op = A_UCVTF; break;
    case OS_S32:
    case OS_S64:
    // A value held in an integer register under OS_F64 is converted as a signed integer.
    case OS_F64: op = A_SCVTF; break;
    default: internalerror(2014120402);
  }
  list.concat(taicpu::op_reg_reg(op, location.reg, left->location.reg));
}

void ncpucnv_initialization() { ctypeconvnode = ttypeconvnodeclass::class_of<taarch64typeconvnode>(); }

}  // namespace zrk
