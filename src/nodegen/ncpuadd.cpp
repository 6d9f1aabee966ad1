/*
 * Generates the AArch64 instructions of binary operator nodes, whose operands may have been
 * exchanged beforehand. The routines that emit code themselves follow one pattern: generate both
 * operands, stop on codegenerror, bring the operands into registers, and record the result in
 * location. A comparison produces no value, only a condition in location.flags_condition, which is
 * meaningful while the processor flags it refers to are intact. Ordinal comparisons answer
 * nf_swapped by mirroring the condition, while floating-point code puts the operands back in
 * source order first.
 */
#include "nodegen/ncpuadd.h"

#include "asmlist/aasmcpu.h"
#include "codegen/cgcpu.h"
#include "codegen/tgobj.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// The downcast is unchecked: cg must already hold the AArch64 generator when node code is
// generated.
tcgaarch64& a64() { return static_cast<tcgaarch64&>(*cg); }

// Compares are done on the 32-bit view for values up to 32 bits.
TCgSize compare_size(TCgSize size) { return tcgsize2size[size] == 8 ? OS_64 : OS_32; }

TRegister view(TRegister r, TCgSize size) { return tcgaarch64::makeregsize(r, size); }

}  // namespace

// An exchange mirrors the relation, it does not negate it: a < b emitted as cmp b, a has to test b
// > a, so ltn gives F_GT when signed and F_HI when unsigned. Equality is symmetric, so it returns
// before signedness or the exchange is looked at.
tresflags taarch64addnode::getresflags(bool unsigned_) const {
  if (nodetype == equaln) return F_EQ;
  if (nodetype == unequaln) return F_NE;
  const bool swapped = flags.contains(nf_swapped);
  switch (nodetype) {
    case ltn: return unsigned_ ? (swapped ? F_HI : F_LO) : (swapped ? F_GT : F_LT);
    case lten: return unsigned_ ? (swapped ? F_HS : F_LS) : (swapped ? F_GE : F_LE);
    case gtn: return unsigned_ ? (swapped ? F_LO : F_HI) : (swapped ? F_LT : F_GT);
    case gten: return unsigned_ ? (swapped ? F_LS : F_HS) : (swapped ? F_LE : F_GE);
    default:
      internalerror(unsigned_ ? (swapped ? 2014082012 : 2014082013) : (swapped ? 2014082010 : 2014082011));
  }
}

// The conditions make every ordered relation false when an operand is NaN. An unordered fcmpe
// leaves N=0, Z=0, C=1, V=1: F_LO needs C clear and F_LS needs C clear or Z set, so both fail,
// whereas the signed F_LT (N differs from V) would hold. nf_swapped is not consulted here, so the
// caller must have restored source order.
tresflags taarch64addnode::getfpuresflags() const {
  switch (nodetype) {
    case equaln: return F_EQ;
    case unequaln: return F_NE;
    case ltn: return F_LO;
    case lten: return F_LS;
    case gtn: return F_GT;
    case gten: return F_GE;
    default: internalerror(2014082015);
  }
}

void taarch64addnode::compare_const(TCgSize size, TRegister reg, int64_t v) {
  TAsmList& list = current_code_list();
  const TCgSize csize = compare_size(size);
  // For sizes up to 32 bits the limit is INT32_MIN, so v has to arrive sign-extended: 0x80000000
  // held as a positive 64-bit number would not match it.
  const int64_t lowest = csize == OS_64 ? INT64_MIN : INT32_MIN;
  const TRegister r = view(reg, csize);
  if (v == lowest) {
    const TRegister tmp = cg->getintregister(list, csize);
    cg->a_load_const_reg(list, csize, v, tmp);
    list.concat(taicpu::op_reg_reg(A_CMP, r, tmp));
  } else if (v < 0) {
    // cmn adds its operand, so a comparison with -5 becomes cmn r, #5 and sets the same flags.
    // Zero must stay on the cmp side: subtracting 0 sets the carry and adding 0 clears it, which
    // would upset the unsigned conditions.
    a64().handle_reg_imm12_reg(list, A_CMN, csize, r, -v, NR_XZR, REG_NONE, false, false);
  } else {
    a64().handle_reg_imm12_reg(list, A_CMP, csize, r, v, NR_XZR, REG_NONE, false, false);
  }
}

void taarch64addnode::second_cmpordinal() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  force_reg_left_right(true, true);
  const TCgSize size = left->location.size;
  if (right->location.loc == LOC_CONSTANT) {
    compare_const(size, left->location.reg, right->location.value);
  } else {
    const TCgSize csize = compare_size(size);
    list.concat(taicpu::op_reg_reg(A_CMP, view(left->location.reg, csize), view(right->location.reg, csize)));
  }
  location_reset(location, LOC_FLAGS, OS_NO);
  // Booleans are compared as unsigned whatever signed_operands() says. The condition is chosen
  // after the operands are placed, so an exchange recorded in nf_swapped by then is taken into
  // account.
  location.flags_condition = getresflags(is_boolean(left->resultdef) || !signed_operands());
}

void taarch64addnode::second_cmpboolean() { second_cmpordinal(); }
void taarch64addnode::second_cmp64bit() { second_cmpordinal(); }
void taarch64addnode::second_add64bit() { second_addordinal(); }

void taarch64addnode::second_addordinal() {
  // Only a multiplication of two 32-bit operands with a 64-bit result is handled here; every other
  // ordinal operation goes to the generic code.
  const bool widening =
      nodetype == muln && is_32bit(left->resultdef) && is_32bit(right->resultdef) && is_64bit(resultdef);
  if (!widening) {
    tcgaddnode::second_addordinal();
    return;
  }
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  force_reg_left_right(true, true);
  // smull and umull have no immediate form, so a constant operand needs a register too.
  if (right->location.loc == LOC_CONSTANT)
    location_force_reg(list, right->location, right->resultdef, right->resultdef, true);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  location.reg = cg->getintregister(list, location.size);
  // The sources are read as 32-bit registers and the whole product is written to a 64-bit one:
  // 0x10000 * 0x10000 gives 0x100000000 rather than a truncated 0.
  list.concat(taicpu::op_reg_reg_reg(signed_operands() ? A_SMULL : A_UMULL, view(location.reg, OS_64),
                                     view(left->location.reg, OS_32), view(right->location.reg, OS_32)));
}

void taarch64addnode::second_cmpsmallset() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  location_reset(location, LOC_FLAGS, OS_NO);
  force_reg_left_right(true, true);
  // Sign-extending a mask of up to 32 bits gives it the form compare_const expects. 0xFFFFFFFF
  // becomes -1 and is compared with cmn #1, and 0x80000000 becomes INT32_MIN, which takes the
  // register path. The low 32 bits do not change.
  if (right->location.loc == LOC_CONSTANT && right->location.size != OS_64 && right->location.size != OS_S64)
    right->location.value = static_cast<int32_t>(right->location.value);
  const TCgSize size = left->location.size;
  if (nodetype == lten || nodetype == gten) {
    // Afterwards right is the candidate subset and left the containing set, for both operators and
    // with or without an earlier exchange. For 1 <= 3 the operands swap to left = 3, right = 1,
    // and 3 & 1 = 1 equals right, so the test holds; for 3 <= 1 it is 1 & 3 = 1 against 3, which
    // fails.
    if ((nodetype == lten) != flags.contains(nf_swapped)) swapleftright();
    // The exchange above can bring a constant to the left, where the AND needs a register.
    if (left->location.loc == LOC_CONSTANT)
      location_force_reg(list, left->location, left->resultdef, left->resultdef, true);
    const TRegister r = cg->getintregister(list, compare_size(size));
    if (right->location.loc == LOC_CONSTANT) {
      cg->a_op_const_reg_reg(list, OPCG_AND, compare_size(size), right->location.value, left->location.reg,
                             r);
      // An empty subset passes for any left operand, as the AND gives 0 and 0 is compared with 0.
      compare_const(size, r, right->location.value);
    } else {
      cg->a_op_reg_reg_reg(list, OPCG_AND, compare_size(size), right->location.reg, left->location.reg, r);
      list.concat(taicpu::op_reg_reg(A_CMP, view(r, compare_size(size)),
                                     view(right->location.reg, compare_size(size))));
    }
    location.flags_condition = F_EQ;
    return;
  }
  if (right->location.loc == LOC_CONSTANT)
    compare_const(size, left->location.reg, right->location.value);
  else
    list.concat(taicpu::op_reg_reg(A_CMP, view(left->location.reg, compare_size(size)),
                                   view(right->location.reg, compare_size(size))));
  location.flags_condition = getresflags(true);
}

// Leaves both operands in vector registers, which the three-operand arithmetic and fcmpe require.
// Operands already there are untouched; others are loaded at the size of their own type.
void taarch64addnode::force_mm_operands() {
  TAsmList& list = current_code_list();
  for (tnode* n : {left.get(), right.get()}) {
    if (n->location.loc == LOC_MMREGISTER || n->location.loc == LOC_CMMREGISTER) continue;
    const TCgSize size = def_cgsize(n->resultdef);
    const TRegister r = cg->getmmregister(list, size);
    if (is_refloc(n->location.loc))
      cg->a_loadmm_ref_reg(list, n->location.size, size, n->location.reference, r, mms_movescalar);
    else
      cg->a_loadmm_loc_reg(list, size, n->location, r, mms_movescalar);
    // The temporary is released only after its value has been loaded, and before location_reset
    // overwrites the location that describes it.
    location_freetemp(list, n->location);
    location_reset(n->location, LOC_MMREGISTER, size);
    n->location.reg = r;
  }
}

void taarch64addnode::second_addfloat() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  // Subtraction and division depend on operand order, so an earlier exchange is undone before the
  // registers are used: 6 - 2 must not become 2 - 6.
  if (flags.contains(nf_swapped)) swapleftright();
  force_mm_operands();
  location_reset(location, LOC_MMREGISTER, def_cgsize(resultdef));
  location.reg = cg->getmmregister(list, location.size);
  tasmop op = A_NONE;
  switch (nodetype) {
    case addn: op = A_FADD; break;
    case muln: op = A_FMUL; break;
    case subn: op = A_FSUB; break;
    case slashn: op = A_FDIV; break;
    default: internalerror(200306014);
  }
  list.concat(taicpu::op_reg_reg_reg(op, location.reg, left->location.reg, right->location.reg));
  cg->maybe_check_for_fpu_exception(list);
}

void taarch64addnode::second_cmpfloat() {
  TAsmList& list = current_code_list();
  pass_left_right();
  if (codegenerror) return;
  // getfpuresflags ignores nf_swapped, so source order has to be restored before the compare is
  // emitted.
  if (flags.contains(nf_swapped)) swapleftright();
  force_mm_operands();
  location_reset(location, LOC_FLAGS, OS_NO);
  location.flags_condition = getfpuresflags();
  list.concat(taicpu::op_reg_reg(A_FCMPE, left->location.reg, right->location.reg));
  cg->maybe_check_for_fpu_exception(list);
}

// Operator nodes created through caddnode from here on are of the AArch64 class.
void ncpuadd_initialization() { caddnode = taddnodeclass::class_of<taarch64addnode>(); }

}  // namespace zrk
