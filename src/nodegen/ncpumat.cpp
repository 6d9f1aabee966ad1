/*
 * Generates negation, division, remainder and boolean not for AArch64. Division first tries
 * shortcuts for constant divisors and otherwise emits a hardware divide followed by a test for
 * zero, because the instruction itself does not trap. Both ways leave the quotient in the result
 * register; the overflow check comes next, and a remainder is derived from the quotient last.
 * Boolean not prefers to leave its result in the condition flags.
 */
#include "nodegen/ncpumat.h"

#include "asmlist/aasmcpu.h"
#include "codegen/cgcpu.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/ncon.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

TRegister view(TRegister r, TCgSize size) { return tcgaarch64::makeregsize(r, size); }

// Divisions of values up to 32 bits use the 32-bit forms.
TCgSize division_size(TCgSize size) { return tcgsize2size[size] == 8 ? OS_64 : OS_32; }

// Reads the current local switches, which secondpass sets from the node being generated, so the
// answer can differ from one expression to the next.
bool overflow_checking() { return current_settings.localswitches.contains(ls_check_overflow); }

}  // namespace

void taarch64unaryminusnode::second_float() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  const TRegister src = mm_operand_and_result(list, left->location, def_cgsize(resultdef), location);
  list.concat(taicpu::op_reg_reg(A_FNEG, location.reg, src));
  cg->maybe_check_for_fpu_exception(list);
}

tnodeptr taarch64moddivnode::pass_1() {
  tnodeptr result = tmoddivnode::pass_1();
  // A null result means that the node stays and will be generated below, where it may call
  // ZRK_DIVBYZERO or ZRK_OVERFLOW. A call overwrites the link register, so the routine has to be
  // known as one that makes calls. The flag is set for constant divisors too.
  if (!result && current_procinfo) current_procinfo->flags.include(pi_do_call);
  return result;
}

// Order matters: the dividend is in a register before either way of dividing, and num and denum
// must survive until the end, since the overflow check and the remainder read them again.
void taarch64moddivnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  secondpass(right);
  if (codegenerror) return;
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  const TCgSize size = division_size(location.size);
  location.reg = cg->getintregister(list, location.size);
  location_force_reg(list, left->location, left->resultdef, left->resultdef, true);
  const TRegister num = left->location.reg;
  TRegister denum = REG_NONE;
  if (divide_by_constant(num, location.reg)) {
    // The shortcuts need no divisor register, but msub does, so the constant is loaded for a
    // remainder only.
    if (nodetype == modn) {
      denum = cg->getintregister(list, location.size);
      cg->a_load_const_reg(list, location.size, cast<tordconstnode>(right)->value.svalue(), denum);
    }
  } else {
    location_force_reg(list, right->location, right->resultdef, right->resultdef, true);
    denum = right->location.reg;
    divide_by_register(num, denum, location.reg);
  }
  const auto* divisor = dyn_cast<tordconstnode>(right);
  const bool constdiv = divisor != nullptr;
  // A constant divisor other than -1 cannot overflow, so no check is emitted for it. For a
  // constant -1, REG_NONE tells check_overflow that the divisor need not be compared.
  if (overflow_checking() && is_signed(left->resultdef) && (!constdiv || divisor->value.svalue() == -1))
    check_overflow(num, constdiv ? REG_NONE : denum);
  // Computes num - quotient * denum and overwrites the quotient with it: for 17 mod 5 the quotient
  // is 3 and the result is 17 - 15 = 2.
  if (nodetype == modn)
    list.concat(taicpu::op_reg_reg_reg_reg(A_MSUB, view(location.reg, size), view(location.reg, size),
                                           view(denum, size), view(num, size)));
}

// Returns false without emitting anything when no shortcut applies; the caller must then divide by
// register. On true, result holds the quotient, also when the node is a mod.
bool taarch64moddivnode::divide_by_constant(TRegister num, TRegister result) {
  const auto* divisor = dyn_cast<tordconstnode>(right);
  if (!divisor) return false;
  TAsmList& list = current_code_list();
  const Tconstexprint& c = divisor->value;
  const bool signed_type = is_signed(right->resultdef);
  const int64_t sv = c.svalue();
  const uint64_t uv = c.uvalue;
  // A zero divisor that the optimiser found is divided by at run time,
  // where it fails.
  if (uv == 0) return false;
  if (uv == 1) {
    cg->a_load_reg_reg(list, OS_64, OS_64, view(num, OS_64), view(result, OS_64));
    return true;
  }
  // An unsigned constant with all bits set also reads as -1 through svalue, so the signedness test
  // keeps it out of this branch.
  if (sv == -1 && (signed_type || c.is_signed)) {
    if (overflow_checking()) cg->a_reg_alloc(list, NR_NZCV);
    const TCgSize size = division_size(location.size);
    taicpu* neg = taicpu::op_reg_reg(A_NEG, view(result, size), view(num, size));
    if (overflow_checking()) setoppostfix(neg, PF_S);
    list.concat(neg);
    return true;
  }
  // A power of two has a single bit set, so uv & (uv - 1) is 0: 8 & 7 = 0, but 6 & 5 = 4. The sv >
  // 0 test rejects the lowest signed 64-bit value, which has one bit set but is negative.
  const bool power = (uv & (uv - 1)) == 0 && (sv > 0 || !signed_type);
  if (!power) return false;
  const int k = __builtin_ctzll(uv);
  // An arithmetic shift rounds down while div rounds toward zero, so a negative dividend first
  // gets 2^k - 1 added. For a 64-bit -7 div 4, k is 2: s is -1, its top two bits shifted down give
  // 3, t is -4, and the shift by 2 yields -1. Without the addition the result would be -2.
  if (signed_type) {
    const TRegister t = cg->getintregister(list, OS_64);
    TRegister s = view(num, OS_64);
    // For k = 1 the amount to add is just the sign bit, which the shift by 63 takes directly from
    // the dividend, so the extra instruction is saved.
    if (k != 1) {
      s = cg->getintregister(list, OS_64);
      cg->a_op_const_reg_reg(list, OPCG_SAR, OS_64, 63, view(num, OS_64), s);
    }
    tshifterop so;
    so.shiftmode = SM_LSR;
    so.shiftimm = static_cast<uint8_t>(64 - k);
    list.concat(taicpu::op_reg_reg_reg_shifterop(A_ADD, t, view(num, OS_64), s, so));
    cg->a_op_const_reg_reg(list, OPCG_SAR, OS_64, k, t, view(result, OS_64));
  } else {
    cg->a_op_const_reg_reg(list, OPCG_SHR, OS_64, k, view(num, OS_64), view(result, OS_64));
  }
  return true;
}

void taarch64moddivnode::divide_by_register(TRegister num, TRegister denum, TRegister result) {
  TAsmList& list = current_code_list();
  const TCgSize size = division_size(location.size);
  list.concat(taicpu::op_reg_reg_reg(is_signed(left->resultdef) ? A_SDIV : A_UDIV, view(result, size),
                                     view(num, size), view(denum, size)));
  const auto* divisor = dyn_cast<tordconstnode>(right);
  // A non-zero constant needs no test at run time; a zero constant gets the error call without a
  // compare.
  if (divisor && divisor->value.uvalue != 0) return;
  if (divisor) {
    cg->a_call_name(list, "ZRK_DIVBYZERO", false);
    return;
  }
  // The divide yields 0 for a zero divisor instead of trapping.
  TAsmLabel* ok = new_jump_label();
  cg->a_cmp_const_reg_label(list, size, CMPOP_NE, 0, view(denum, size), ok);
  cg->a_call_name(list, "ZRK_DIVBYZERO", false);
  cg->a_label(list, ok);
}

// Jumps over the ZRK_OVERFLOW call as soon as one operand rules overflow out. A denum of REG_NONE
// means that the divisor is known to be -1, so only the dividend is compared.
void taarch64moddivnode::check_overflow(TRegister num, TRegister denum) {
  // Only the lowest value divided by -1 overflows.
  TAsmList& list = current_code_list();
  const TCgSize size = division_size(location.size);
  // The limit follows the width of the divide instruction and not the declared type of the
  // operand.
  const int64_t lowest = size == OS_64 ? INT64_MIN : INT32_MIN;
  TAsmLabel* ok = new_jump_label();
  if (denum != REG_NONE) cg->a_cmp_const_reg_label(list, size, CMPOP_NE, -1, view(denum, size), ok);
  cg->a_cmp_const_reg_label(list, size, CMPOP_NE, lowest, view(num, size), ok);
  cg->g_call(list, "ZRK_OVERFLOW");
  cg->a_label(list, ok);
}

void taarch64notnode::second_boolean() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  if (handle_locjump()) return;
  switch (left->location.loc) {
    case LOC_FLAGS: {
      // The operand's flags are still valid, so negation costs no instruction: an "equal" result
      // simply becomes "not equal".
      location_copy(location, left->location);
      auto f = static_cast<tresflags>(location.flags_condition);
      inverse_flags(f);
      location.flags_condition = f;
      return;
    }
    case LOC_REGISTER:
    case LOC_CREGISTER:
    case LOC_SUBSETREG:
    case LOC_CSUBSETREG:
    case LOC_SUBSETREF:
    case LOC_CSUBSETREF:
    case LOC_CREFERENCE:
    case LOC_REFERENCE: {
      // The operand is compared with zero, and "equal" then means that it was false, which is the
      // value of the not.
      location_force_reg_cmp_zero(list, left->location, left->resultdef);
      location_reset(location, LOC_FLAGS, OS_NO);
      location.flags_condition = F_EQ;
      return;
    }
    default: internalerror(2003042401);
  }
}

void ncpumat_initialization() {
  cmoddivnode = tmoddivnodeclass::class_of<taarch64moddivnode>();
  cnotnode = tnotnodeclass::class_of<taarch64notnode>();
  cunaryminusnode = tunaryminusnodeclass::class_of<taarch64unaryminusnode>();
}

}  // namespace zrk
