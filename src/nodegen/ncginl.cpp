/*
 * Generates the code of the inline intrinsics. pass_generate_code rejects the numbers that must
 * not arrive here, and sends the others through a table of number ranges to one method; a number
 * found nowhere goes to pass_generate_code_cpu. A method fetches its operands with operand(), runs
 * secondpass on them and gives up once codegenerror is set. Its result goes into location, which
 * starts out void; the in-place operators leave it void and change their variable instead.
 */
#include "nodegen/ncginl.h"

#include <array>

#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/hlcgobj.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/ncal.h"
#include "nodes/ncon.h"
#include "nodes/nset.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

using tsecondproc = void (tcginlinenode::*)();

// Both ends belong to the range, so a row for a single intrinsic repeats its number.
struct tinlinerow {
  int32_t first, last;  // a range of intrinsic numbers
  tsecondproc proc;
};

// The ranges rest on the numbering of the intrinsics: whatever is numbered between first and last
// goes to the same method, so a number added between two of them is sent there as well. The search
// takes the first row that fits.
const std::array inline_rows = std::to_array<tinlinerow>({
    {in_length_x, in_length_x, &tcginlinenode::second_length},
    {in_high_x, in_high_x, &tcginlinenode::second_high},
    {in_pred_x, in_succ_x, &tcginlinenode::second_predsucc},
    {in_inc_x, in_dec_x, &tcginlinenode::second_incdec},
    {in_include_x_y, in_exclude_x_y, &tcginlinenode::second_includeexclude},
    {in_get_frame, in_get_frame, &tcginlinenode::second_get_frame},
    {in_get_caller_addr, in_get_caller_addr, &tcginlinenode::second_get_caller_addr},
    {in_get_caller_frame, in_get_caller_frame, &tcginlinenode::second_get_caller_frame},
    {in_prefetch_var, in_prefetch_var, &tcginlinenode::second_prefetch},
    {in_abs_long, in_abs_long, &tcginlinenode::second_abs_long},
    {in_ror_x, in_rol_x_y, &tcginlinenode::second_rox_sar},
    {in_sar_x_y, in_sar_x, &tcginlinenode::second_rox_sar},
    {in_bsf_x, in_bsr_x, &tcginlinenode::second_bsfbsr},
    {in_and_assign_x_y, in_ror_assign_x_y, &tcginlinenode::second_AndOrXorShiftRot_assign},
    {in_neg_assign_x, in_not_assign_x, &tcginlinenode::second_NegNot_assign},
    {in_abs_real, in_abs_real, &tcginlinenode::second_abs_real},
    {in_sqr_real, in_sqr_real, &tcginlinenode::second_sqr_real},
    {in_sqrt_real, in_sqrt_real, &tcginlinenode::second_sqrt_real},
    {in_trunc_real, in_trunc_real, &tcginlinenode::second_trunc_real},
    {in_round_real, in_round_real, &tcginlinenode::second_round_real},
    {in_fma_single, in_fma_float128, &tcginlinenode::second_fma},
});

bool in_register(const tlocation& l) { return l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER; }

// The operation of an in-place operator intrinsic.
topcg assign_operation(int32_t nr) {
  // The default stands for in_ror_assign_x_y, the last number of the table's range. A number from
  // outside that range would also come out as a rotation, so only in-place operators may be
  // passed.
  switch (nr) {
    case in_and_assign_x_y: return OPCG_AND;
    case in_or_assign_x_y: return OPCG_OR;
    case in_xor_assign_x_y: return OPCG_XOR;
    case in_sar_assign_x_y: return OPCG_SAR;
    case in_shl_assign_x_y: return OPCG_SHL;
    case in_shr_assign_x_y: return OPCG_SHR;
    case in_rol_assign_x_y: return OPCG_ROL;
    default: return OPCG_ROR;
  }
}

}  // namespace

// left is either one expression or a chain of parameter nodes. A bare expression is operand 0 and
// the only one; in a chain, operand n is n steps of nextpara away. Past the end, or without
// operands, the answer is null, which second_incdec uses to detect a missing increment.
tnode* tcginlinenode::operand(int n) const {
  if (!left) return nullptr;
  auto* p = dyn_cast<tcallparanode>(left);
  if (!p) return n == 0 ? left.get() : nullptr;
  for (int k = 0; p && k < n; ++k) p = p->nextpara();
  return p ? p->left.get() : nullptr;
}

void tcginlinenode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  switch (inlinenumber) {
    // Reaching one of these intrinsics here is an internal error. The cases have no break and rely
    // on internalerror not returning.
    case in_assigned_x: internalerror(2013091602);
    case in_sizeof_x:
    case in_typeof_x: internalerror(2015122701);
    case in_typeinfo_x: internalerror(2013060301);
    case in_new_x: internalerror(2011012202);
    case in_frac_real: internalerror(2017052104);
    case in_int_real: internalerror(2016112702);
    case in_cos_real: internalerror(2002071809);
    case in_pi_real: internalerror(2002071801);
    case in_arctan_real: internalerror(2002071802);
    case in_ln_real: internalerror(2002071808);
    case in_sin_real: internalerror(2002071810);
    case in_popcnt_x: internalerror(2012082602);
    case in_max_single:
    case in_max_double:
    case in_min_single:
    case in_min_double:
    case in_min_dword:
    case in_min_longint:
    case in_max_dword:
    case in_max_longint: internalerror(2020120501);
    case in_unaligned_x:
    case in_aligned_x:
    case in_volatile_x: second_location_only(); return;
    default: break;
  }
  for (const tinlinerow& r : inline_rows)
    if (inlinenumber >= r.first && inlinenumber <= r.last) {
      (this->*r.proc)();
      return;
    }
  pass_generate_code_cpu();
}

// This class has no code for these operations. Each fails with a number of its own, so the report
// shows which one was reached.
void tcginlinenode::pass_generate_code_cpu() { internalerror(2017110103); }
void tcginlinenode::second_abs_real() { internalerror(2002071803); }
void tcginlinenode::second_sqr_real() { internalerror(2002071806); }
void tcginlinenode::second_sqrt_real() { internalerror(2002071807); }
void tcginlinenode::second_round_real() { internalerror(2002071804); }
void tcginlinenode::second_trunc_real() { internalerror(2002071805); }
void tcginlinenode::second_fma() { internalerror(2014032701); }

// These intrinsics change how the operand is accessed and not its value, so no instruction is
// added: the operand's location is copied and the copy is marked.
void tcginlinenode::second_location_only() {
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  location_copy(location, op->location);
  // A bit field's reference shares the record's storage with a memory
  // reference: each kind changes its own.  unaligned and aligned leave a
  // bit field as it is.
  if (is_refloc(location.loc)) {
    // Alignment 1 promises nothing about the address, so later accesses cannot count on the
    // natural alignment of the type.
    if (inlinenumber == in_unaligned_x)
      location.reference.alignment = 1;
    else if (inlinenumber == in_aligned_x)
      location.reference.alignment = static_cast<uint8_t>(resultdef->alignment());
    else
      location.reference.volatility = {vol_read, vol_write};
  } else if (location.loc == LOC_SUBSETREF || location.loc == LOC_CSUBSETREF) {
    if (inlinenumber != in_unaligned_x && inlinenumber != in_aligned_x)
      location.subset_ref.ref.volatility = {vol_read, vol_write};
  }
}

void tcginlinenode::second_length() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  // A short string keeps its length in its first byte, so the string's own location, read as one
  // byte, already is the result.
  if (is_shortstring(op->resultdef)) {
    location_copy(location, op->location);
    location.size = OS_8;
    return;
  }
  // The register has to be one that may be overwritten, because dst below is the same register
  // seen at the size of the result.
  location_force_reg_size(list, op->location, OS_64, OS_64, false);
  const TRegister r = op->location.reg;
  TAsmLabel* nil = new_jump_label();
  // For nil the load is skipped: the register holds 0, which is also the right length.
  cg->a_cmp_const_reg_label(list, OS_64, CMPOP_EQ, 0, r, nil);
  // The header field lies directly in front of the data: 32 bits at offset -4 for a wide string,
  // 64 bits at offset -8 for the others.
  const bool wide = is_widestring(op->resultdef);
  const TCgSize lensize = wide ? OS_32 : OS_S64;
  const TCgSize ressize = def_cgsize(resultdef);
  treference ref;
  reference_reset_base(ref, r, -tcgsize2size[lensize], ctempposinvalid, tcgsize2size[lensize], {});
  const TRegister dst = cg->makeregsize(list, r, ressize);
  cg->a_load_ref_reg(list, lensize, ressize, ref, dst);
  // A wide string's header counts bytes and a character takes two, so 10 becomes 5.
  if (wide) cg->a_op_const_reg(list, OPCG_SHR, ressize, 1, dst);
  // A dynamic array's header holds the high bound, one less than the length, so 4 becomes 5. The
  // addition has to stay in front of the nil label, or nil would give 1.
  if (is_dynamic_array(op->resultdef)) cg->a_op_const_reg(list, OPCG_ADD, ressize, 1, dst);
  cg->a_label(list, nil);
  location_reset(location, LOC_REGISTER, ressize);
  location.reg = dst;
}

namespace {

// The high bound of a dynamic array: the last field of the header in
// front of its elements (the library's TDynArrayRec.High).
constexpr int32_t dynarray_high_offset = -8;

}  // namespace

// High of a dynamic array: the bound in its header, -1 for nil.
void tcginlinenode::second_high() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  location_force_reg_size(list, op->location, OS_64, OS_64, false);
  const TRegister r = op->location.reg;
  const TCgSize ressize = def_cgsize(resultdef);
  const TRegister dst = cg->getintregister(list, OS_64);
  // Loaded before the test, so that the jump for nil leaves -1 in place and the other path
  // overwrites it with the bound.
  cg->a_load_const_reg(list, OS_64, -1, dst);
  TAsmLabel* nil = new_jump_label();
  cg->a_cmp_const_reg_label(list, OS_64, CMPOP_EQ, 0, r, nil);
  treference ref;
  reference_reset_base(ref, r, dynarray_high_offset, ctempposinvalid, 8, {});
  cg->a_load_ref_reg(list, OS_S64, OS_64, ref, dst);
  cg->a_label(list, nil);
  location_reset(location, LOC_REGISTER, ressize);
  // The bound is handled in 64 bits throughout, and only the finished value is viewed at the size
  // of the result type.
  location.reg = cg->makeregsize(list, dst, ressize);
}

void tcginlinenode::second_predsucc() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  const TCgSize size = def_cgsize(resultdef);
  if (!in_register(op->location)) location_force_reg(list, op->location, op->resultdef, resultdef, true);
  location_reset(location, LOC_REGISTER, size);
  // The result gets a register of its own, since the operand's may be the home of a variable,
  // which pred and succ must not change.
  location.reg = getintregister_for(list, resultdef);
  cg->a_op_const_reg_reg(list, inlinenumber == in_pred_x ? OPCG_SUB : OPCG_ADD, size, 1, op->location.reg,
                         location.reg);
}

void tcginlinenode::second_incdec() {
  TAsmList& list = current_code_list();
  tnode* var = operand(0);
  tnode* incr = operand(1);
  if (incr) {
    secondpass(incr);
    if (codegenerror) return;
  }
  secondpass(var);
  if (codegenerror) return;
  tdef* vd = var->resultdef;
  // A typed pointer moves by whole elements, so its step is the size of what it points to.
  // Ordinals and untyped pointers move by 1, and other types are an internal error.
  int64_t step = 1;
  if (auto* ptr = dyn_cast<tpointerdef>(vd); ptr && !is_voidpointer(ptr))
    step = ptr->pointeddef->size();
  else if (!is_ordinal(vd) && vd->typ != pointerdef)
    internalerror(2020100814);
  // The code below has no range or overflow check, so an ordinal compiled with either switch on
  // must not arrive here.
  if (vd->typ != pointerdef && (current_settings.localswitches.contains(ls_check_range) ||
                                current_settings.localswitches.contains(ls_check_overflow)))
    internalerror(2006111010);
  const topcg op = inlinenumber == in_inc_x ? OPCG_ADD : OPCG_SUB;
  // Works on a copy of the location whose size is that of the variable's type, so the type decides
  // the width of the operation.
  tlocation target = var->location;
  target.size = def_cgsize(vd);
  // A constant increment is multiplied by the step at compile time: an inc by 3 of a pointer to
  // 4-byte elements adds 12. A missing increment leaves the step alone.
  if (!incr || incr->nodetype == ordconstn || incr->nodetype == pointerconstn) {
    int64_t k = step;
    if (auto* c = dyn_cast_or_null<tordconstnode>(incr)) k *= c->value.svalue();
    if (auto* c = dyn_cast_or_null<tpointerconstnode>(incr)) k *= static_cast<int64_t>(c->value);
    // A field of a record held in a register is a part of that register.
    if (is_subsetloc(target.loc))
      hlcg->a_op_const_loc(list, op, vd, k, target);
    else
      cg->a_op_const_loc(list, op, k, target);
    return;
  }
  tlocation& il = incr->location;
  // A run-time increment is used as it stands only if it is in a register or in memory, has the
  // variable's type and needs no scaling. Otherwise it is brought to the target's size in a
  // register. The last argument is false for a step above 1, because the multiplication then
  // overwrites that register.
  if ((!in_register(il) && !is_refloc(il.loc)) || step > 1 || incr->resultdef != vd) {
    location_force_reg_size(list, il, def_cgsize(incr->resultdef), target.size, step <= 1);
    if (step > 1) cg->a_op_const_reg(list, OPCG_SMUL, target.size, step, il.reg);
  }
  if (in_register(il) && is_subsetloc(target.loc))
    hlcg->a_op_reg_loc(list, op, vd, il.reg, target);
  else if (in_register(il))
    cg->a_op_reg_loc(list, op, il.reg, target);
  else if (is_refloc(il.loc))
    cg->a_op_ref_loc(list, op, il.reference, target);
  else
    internalerror(2020042802);
}

void tcginlinenode::second_includeexclude() {
  TAsmList& list = current_code_list();
  tnode* set = operand(0);
  tnode* elem = operand(1);
  secondpass(set);
  if (codegenerror) return;
  secondpass(elem);
  if (codegenerror) return;
  auto* sd = cast<tsetdef>(set->resultdef);
  const bool include = inlinenumber == in_include_x_y;
  if (elem->location.loc == LOC_CONSTANT) {
    // Bits are counted from the set's base: with a setbase of 8, element 10 is bit 2.
    hlcg->a_bit_set_const_loc(list, include, sd, elem->location.value - sd->setbase, set->location);
    return;
  }
  location_force_reg(list, elem->location, elem->resultdef, u32inttype, true);
  // The same subtraction of the base as for a constant, now done on the register at run time.
  register_maybe_adjust_setbase(list, u32inttype, elem->location, sd->setbase);
  hlcg->a_bit_set_reg_loc(list, include, u32inttype, sd, elem->location.reg, set->location);
}

void tcginlinenode::second_AndOrXorShiftRot_assign() {
  TAsmList& list = current_code_list();
  // The value comes first and the variable second, the reverse of the order in second_incdec.
  tnode* value = operand(0);
  tnode* var = operand(1);
  secondpass(value);
  if (codegenerror) return;
  secondpass(var);
  if (codegenerror) return;
  const topcg op = assign_operation(inlinenumber);
  const bool shift = op == OPCG_SAR || op == OPCG_SHL || op == OPCG_SHR || op == OPCG_ROL || op == OPCG_ROR;
  tlocation target = var->location;
  target.size = def_cgsize(var->resultdef);
  if (value->location.loc == LOC_CONSTANT) {
    int64_t v = value->location.value;
    // A constant count is reduced to six bits for an 8-byte target and to five for smaller ones,
    // so 33 on a 4-byte variable shifts by 1. The values of and, or and xor are not counts and
    // stay whole.
    if (shift) v &= tcgsize2size[target.size] == 8 ? 63 : 31;
    cg->a_op_const_loc(list, op, v, target);
    return;
  }
  // A shift count keeps its own type, whereas and, or and xor combine the value with the variable
  // bit by bit and need it in the variable's type.
  location_force_reg(list, value->location, value->resultdef, shift ? value->resultdef : var->resultdef,
                     true);
  cg->a_op_reg_loc(list, op, value->location.reg, target);
}

void tcginlinenode::second_NegNot_assign() {
  tnode* var = operand(0);
  secondpass(var);
  if (codegenerror) return;
  tlocation target = var->location;
  // The width again follows the variable's type, as in the other in-place operators.
  target.size = def_cgsize(var->resultdef);
  cg->a_op_loc(current_code_list(), inlinenumber == in_neg_assign_x ? OPCG_NEG : OPCG_NOT, target);
}

void tcginlinenode::second_rox_sar() {
  TAsmList& list = current_code_list();
  // The two-operand forms hold the count first and the value second. The others hold just the
  // value and move it by 1.
  const bool twoparams = inlinenumber == in_ror_x_y || inlinenumber == in_rol_x_y || inlinenumber == in_sar_x_y;
  tnode* count = twoparams ? operand(0) : nullptr;
  tnode* value = twoparams ? operand(1) : operand(0);
  if (count) {
    secondpass(count);
    if (codegenerror) return;
  }
  secondpass(value);
  if (codegenerror) return;
  topcg op;
  switch (inlinenumber) {
    case in_ror_x:
    case in_ror_x_y: op = OPCG_ROR; break;
    case in_rol_x:
    case in_rol_x_y: op = OPCG_ROL; break;
    case in_sar_x:
    case in_sar_x_y: op = OPCG_SAR; break;
    default: internalerror(2013120110);
  }
  const TCgSize size = def_cgsize(resultdef);
  const int64_t bits = 8 * tcgsize2size[size];
  location_force_reg(list, value->location, value->resultdef, resultdef, true);
  location_reset(location, LOC_REGISTER, size);
  location.reg = cg->getintregister(list, size);
  // Rotating the byte $81 left by 1 gives up = $102 and down = $81 shr 7 = 1; together they are
  // $103, and the final move to 8 bits leaves $03. An arithmetic shift wraps nothing around and
  // skips this path.
  if (op != OPCG_SAR && bits < 32) {
    // No 8- or 16-bit rotation: the two shifted halves of the value, which
    // lies zero-extended in its register.
    const TCgSize wsize = OS_32;
    const TRegister x = cg->getintregister(list, wsize);
    cg->a_load_reg_reg(list, size, wsize, value->location.reg, x);
    const TRegister up = cg->getintregister(list, wsize);
    const TRegister down = cg->getintregister(list, wsize);
    const topcg first = op == OPCG_ROL ? OPCG_SHL : OPCG_SHR;
    const topcg second = op == OPCG_ROL ? OPCG_SHR : OPCG_SHL;
    if (!count || count->location.loc == LOC_CONSTANT) {
      // Rotating by the full width changes nothing, so the count is taken modulo the width: 9 on a
      // byte becomes 1.
      const int64_t c = (count ? count->location.value : 1) & (bits - 1);
      cg->a_op_const_reg_reg(list, first, wsize, c, x, up);
      cg->a_op_const_reg_reg(list, second, wsize, (bits - c) & 31, x, down);
      // With a count of 0 nothing wraps around; the first half already is the whole value, so the
      // second is set to 0.
      if (c == 0) cg->a_load_const_reg(list, wsize, 0, down);
    } else {
      location_force_reg(list, count->location, count->resultdef, u32inttype, false);
      const TRegister c = cg->getintregister(list, wsize);
      cg->a_op_const_reg_reg(list, OPCG_AND, wsize, bits - 1, count->location.reg, c);
      // The distance for the wrapped half is the width less the count: 5 for a count of 3 on a
      // byte. The masked count lies between 0 and bits - 1, so this one lies between 1 and bits,
      // at most 16, which is a valid 32-bit shift.
      const TRegister rest = cg->getintregister(list, wsize);
      cg->a_load_const_reg(list, wsize, bits, rest);
      cg->a_op_reg_reg(list, OPCG_SUB, wsize, c, rest);
      cg->a_op_reg_reg_reg(list, first, wsize, c, x, up);
      cg->a_op_reg_reg_reg(list, second, wsize, rest, x, down);
    }
    const TRegister both = cg->getintregister(list, wsize);
    cg->a_op_reg_reg_reg(list, OPCG_OR, wsize, up, down, both);
    // Bits pushed above the width of the type are dropped by this move to the smaller size.
    cg->a_load_reg_reg(list, wsize, size, both, location.reg);
    return;
  }
  if (!count) {
    cg->a_op_const_reg_reg(list, op, size, 1, value->location.reg, location.reg);
  } else if (count->location.loc == LOC_CONSTANT) {
    // The constant count is cut to the width of the type: 33 on a 32-bit value moves it by 1.
    cg->a_op_const_reg_reg(list, op, size, count->location.value & (bits - 1), value->location.reg,
                           location.reg);
  } else {
    location_force_reg(list, count->location, count->resultdef, resultdef, false);
    cg->a_op_reg_reg_reg(list, op, size, count->location.reg, value->location.reg, location.reg);
  }
}

void tcginlinenode::second_bsfbsr() {
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  // The operand is treated as unsigned, so that a narrow negative value is not taken as
  // sign-extended, with set bits above its width that a scan from the top would find first.
  const TCgSize opsize = tcgsize2unsigned[op->location.size];
  if (op->location.loc != LOC_REGISTER && op->location.loc != LOC_CREGISTER)
    location_force_reg_size(list, op->location, op->location.size, opsize, true);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getintregister(list, location.size);
  cg->a_bit_scan_reg_reg(list, inlinenumber == in_bsr_x, opsize, location.size, op->location.reg, location.reg);
}

void tcginlinenode::second_get_frame() {
  // The frame register itself is the answer and nothing is copied; LOC_CREGISTER marks it as a
  // register that the consumer must not use as scratch.
  location_reset(location, LOC_CREGISTER, OS_64);
  location.reg = current_procinfo->frame_register;
}

namespace {

// The frame-record pointer that get_caller_frame and get_caller_addr read
// from: their operand, or for a constant operand (or none) the routine's
// own frame record, which x29 points to.
TRegister frame_record_of(tnode* op) {
  if (!op || is_constnode(op)) return NR_FP;
  TAsmList& list = current_code_list();
  secondpass(op);
  // The register answered after an error is only a filler: both callers test codegenerror before
  // they use it.
  if (codegenerror) return NR_FP;
  location_force_reg(list, op->location, op->resultdef, voidpointertype, false);
  return op->location.reg;
}

}  // namespace

// The caller's frame: the saved frame pointer at offset 0 of a frame record.
void tcginlinenode::second_get_caller_frame() {
  tnode* op = operand(0);
  if (!op || is_constnode(op)) {
    location_reset(location, LOC_CREGISTER, OS_64);
    location.reg = NR_FP;
    return;
  }
  const TRegister base = frame_record_of(op);
  if (codegenerror) return;
  // Only a reference to the saved pointer is built; the load is left to whoever consumes the
  // result.
  location_reset_ref(location, LOC_REFERENCE, OS_64, 8, {});
  reference_reset_base(location.reference, base, 0, ctempposinvalid, 8, {});
}

// The return address: the saved link register at offset 8 of a frame
// record.
void tcginlinenode::second_get_caller_addr() {
  TAsmList& list = current_code_list();
  const TRegister base = frame_record_of(operand(0));
  if (codegenerror) return;
  treference ref;
  reference_reset_base(ref, base, 8, ctempposinvalid, 8, {});
  location_reset(location, LOC_REGISTER, OS_64);
  location.reg = cg->getaddressregister(list);
  // Unlike the caller's frame, the return address is loaded at once and handed on in a register.
  cg->a_load_ref_reg(list, OS_64, OS_64, ref, location.reg);
}

// A hint only: nothing here, the target may prefetch.
void tcginlinenode::second_prefetch() {}

void tcginlinenode::second_abs_long() {
  // abs(x) = (x xor s) - s with s the sign mask.
  TAsmList& list = current_code_list();
  tnode* op = operand(0);
  secondpass(op);
  if (codegenerror) return;
  const TCgSize size = def_cgsize(resultdef);
  location_force_reg(list, op->location, op->resultdef, resultdef, true);
  const TRegister s = cg->getintregister(list, size);
  // Shifting by the width less one, 31 for a 32-bit value, gives 0 for a non-negative x and -1 for
  // a negative one. For x = -5 the xor gives 4, and 4 - (-1) is 5. The smallest value has no
  // positive counterpart and comes back unchanged, since no overflow check is made here.
  cg->a_op_const_reg_reg(list, OPCG_SAR, size, 8 * tcgsize2size[size] - 1, op->location.reg, s);
  location_reset(location, LOC_REGISTER, size);
  location.reg = cg->getintregister(list, size);
  cg->a_op_reg_reg_reg(list, OPCG_XOR, size, s, op->location.reg, location.reg);
  cg->a_op_reg_reg(list, OPCG_SUB, size, s, location.reg);
}

// Has to run before inline nodes are made through cinlinenode, so that they get this class and its
// code generation.
void ncginl_initialization() { cinlinenode = tinlinenodeclass::class_of<tcginlinenode>(); }

}  // namespace zrk
