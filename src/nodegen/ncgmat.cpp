/*
 * Emits the machine-independent part of unary minus, div and mod, shifts and not. The generators
 * run secondpass over their operands first, stop when codegenerror is set, then bring the values
 * into registers and describe the result in location, which the parent node reads. Negation,
 * shifts and not write to a fresh register, while division works in the register its dividend was
 * loaded into. The division instructions themselves and the boolean form of not come from
 * subclasses through pure virtual methods.
 */
#include "nodegen/ncgmat.h"

#include "codegen/cgobj.h"
#include "codegen/cgutils.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/ncon.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

bool in_register(const tlocation& l) { return l.loc == LOC_REGISTER || l.loc == LOC_CREGISTER; }

// The most negative value of a signed integer of this width; sizes other than 1, 2 and 4 bytes
// count as 64 bits.
int64_t lowest_value(TCgSize size) {
  switch (tcgsize2size[size]) {
    case 1: return INT8_MIN;
    case 2: return INT16_MIN;
    case 4: return INT32_MIN;
    default: return INT64_MIN;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Unary minus

void tcgunaryminusnode::pass_generate_code() {
  if (!is_fpu(left->resultdef))
    second_integer();
  else if (current_settings.module_switches.contains(ms_fpu_emulation))
    second_float_emulated();
  else
    second_float();
}

void tcgunaryminusnode::second_integer() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  if (!in_register(left->location))
    location_force_reg(list, left->location, left->resultdef, resultdef, false);
  location_reset(location, LOC_REGISTER, def_cgsize(resultdef));
  // The operand may sit in a LOC_CREGISTER that is still in use, so the negation goes to a new
  // register and leaves it unchanged.
  location.reg = cg->getintregister(list, location.size);
  cg->a_op_reg_reg(list, OPCG_NEG, location.size, left->location.reg, location.reg);
  // In two's complement only the lowest value overflows, and it negates to itself: in 8 bits,
  // -(-128) gives -128 again. Testing the result after the negation is therefore enough, and any
  // other value jumps over the call.
  if (current_settings.localswitches.contains(ls_check_overflow)) {
    TAsmLabel* ok = new_jump_label();
    cg->a_cmp_const_reg_label(list, location.size, CMPOP_NE, lowest_value(location.size), location.reg, ok);
    cg->g_call(list, "ZRK_OVERFLOW");
    cg->a_label(list, ok);
  }
}

// With emulation the float lies in an integer register, and the sign is flipped there in place by
// toggling the top bit: 1.0 as a single, 0x3F800000, becomes 0xBF800000.
void tcgunaryminusnode::second_float_emulated() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  location_force_reg(list, left->location, left->resultdef, left->resultdef, false);
  location_copy(location, left->location);
  switch (location.size) {
    case OS_32: cg->a_op_const_reg(list, OPCG_XOR, OS_32, int64_t{0x80000000}, location.reg); break;
    case OS_64: cg->a_op_const_reg(list, OPCG_XOR, OS_64, INT64_MIN, location.reg); break;
    default: internalerror(2014033101);
  }
}

// Copies the operand to a new register, converting from its size to the result's, because
// emit_float_sign_change overwrites the register it is given.
void tcgunaryminusnode::second_float() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  const TCgSize size = def_cgsize(resultdef);
  location_reset(location, LOC_MMREGISTER, size);
  location.reg = cg->getmmregister(list, size);
  switch (left->location.loc) {
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      cg->a_loadmm_reg_reg(list, left->location.size, size, left->location.reg, location.reg, mms_movescalar);
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE:
      cg->a_loadmm_ref_reg(list, left->location.size, size, left->location.reference, location.reg,
                           mms_movescalar);
      // The temporary can go only now that its value has been loaded.
      location_freetemp(list, left->location);
      break;
    default: internalerror(200306021);
  }
  emit_float_sign_change(location.reg, resultdef);
}

void tcgunaryminusnode::emit_float_sign_change(TRegister r, tdef* def) {
  TAsmList& list = current_code_list();
  if (!is_fpu(def)) internalerror(2014012211);
  const TCgSize size = def_cgsize(def);
  treference ref;
  tg->gethltemp(list, def, def->size(), tt_normal, ref);
  cg->a_loadmm_reg_ref(list, size, size, r, ref, mms_movescalar);
  treference sign = ref;
  // The xor below touches just 32 bits. In an 8-byte value the sign is bit 63, which is bit 31 of
  // the upper half, stored at offset 4 in little-endian order.
  if (size == OS_F64 || size == OS_C64)
    sign.offset += 4;
  else if (size != OS_F32)
    internalerror(200406021);
  cg->a_op_const_ref(list, OPCG_XOR, OS_32, int64_t{0x80000000}, sign);
  cg->a_loadmm_ref_reg(list, size, size, ref, r, mms_movescalar);
  tg->ungetiftemp(list, ref);
}

// ---------------------------------------------------------------------------
// Division (generic, 64 bits throughout)

void tcgmoddivnode::pass_generate_code() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  secondpass(right);
  if (codegenerror) return;
  const bool signed_ = is_signed(resultdef);
  // From here on location.reg is both dividend and result; it is extended to 64 bits according to
  // the sign of the result type.
  location_copy(location, left->location);
  location_force_reg_size(list, location, def_cgsize(left->resultdef), signed_ ? OS_S64 : OS_64, false);
  const TRegister num = location.reg;
  const auto* divisor = dyn_cast<tordconstnode>(right);
  const bool constdiv = divisor != nullptr;
  const uint64_t v = constdiv ? divisor->value.uvalue : 0;
  // Only div takes this shortcut, not mod. The signed comparison keeps out 0 and 2^63, which the
  // bit test alone would let through.
  if (nodetype == divn && constdiv && static_cast<int64_t>(v) > 0 && (v & (v - 1)) == 0) {
    const int k = __builtin_ctzll(v);
    if (signed_) {
      // An arithmetic shift rounds down, but div truncates toward zero, so v - 1 is added first
      // unless the dividend is positive. For -7 div 4: -7 + 3 = -4, shifted by 2 gives -1, where
      // the plain shift would give -2. Zero is adjusted too and still yields 0.
      TAsmLabel* positive = new_jump_label();
      cg->a_cmp_const_reg_label(list, OS_S64, CMPOP_GT, 0, num, positive);
      cg->a_op_const_reg(list, OPCG_ADD, OS_S64, static_cast<int64_t>(v - 1), num);
      cg->a_label(list, positive);
      cg->a_op_const_reg(list, OPCG_SAR, OS_S64, k, num);
    } else {
      cg->a_op_const_reg(list, OPCG_SHR, OS_64, k, num);
    }
  } else {
    const TRegister denum = cg->getintregister(list, OS_64);
    cg->a_load_loc_reg(list, OS_64, right->location, denum);
    if (!constdiv) {
      TAsmLabel* ok = new_jump_label();
      cg->a_cmp_const_reg_label(list, OS_64, CMPOP_NE, 0, denum, ok);
      cg->g_call(list, "ZRK_DIVBYZERO");
      cg->a_label(list, ok);
    }
    if (nodetype == modn)
      emit_remainder(signed_, denum, num);
    else
      emit_division(signed_, denum, num);
  }
  // The result keeps 64 bits even for a narrower resultdef, so the 32-bit case -2147483648 div -1
  // reaches the overflow check as 2147483648, not yet wrapped.
  location_reset(location, LOC_REGISTER, signed_ ? OS_S64 : OS_64);
  location.reg = num;
  cg->g_overflowcheck(list, location, resultdef);
}

// ---------------------------------------------------------------------------
// Shifts

void tcgshlshrnode::pass_generate_code() {
  secondpass(left);
  if (codegenerror) return;
  secondpass(right);
  if (codegenerror) return;
  second_integer();
}

void tcgshlshrnode::second_integer() {
  TAsmList& list = current_code_list();
  topcg op = OPCG_NONE;
  if (nodetype == shrn)
    op = OPCG_SHR;
  else if (nodetype == shln)
    op = OPCG_SHL;
  else
    internalerror(2013120102);
  // Operands of up to 4 bytes are shifted in 32 bits, larger ones in 64. The right shift is
  // logical even for signed types, so an 8-bit -1 is first extended to 0xFFFFFFFF and shr 1 gives
  // 0x7FFFFFFF.
  const bool wide = left->resultdef->size() > 4;
  const bool signed_ = is_signed(left->resultdef);
  const TCgSize opsize = wide ? (signed_ ? OS_S64 : OS_64) : (signed_ ? OS_S32 : OS_32);
  if (!in_register(left->location) || left->location.size != opsize)
    location_force_reg_size(list, left->location, def_cgsize(left->resultdef), opsize, true);
  location_reset(location, LOC_REGISTER, opsize);
  location.reg = cg->getintregister(list, opsize);
  if (const auto* c = dyn_cast<tordconstnode>(right)) {
    // A constant count is reduced modulo the operation's width: shl 33 on a 32-bit operand shifts
    // by 1.
    const int64_t count = c->value.svalue() & (wide ? 63 : 31);
    cg->a_op_const_reg_reg(list, op, opsize, count, left->location.reg, location.reg);
  } else {
    location_force_reg_size(list, right->location, def_cgsize(right->resultdef), opsize, true);
    cg->a_op_reg_reg_reg(list, op, opsize, right->location.reg, left->location.reg, location.reg);
  }
  // The shift ran in opsize; when the node's type has another size, the value is converted into a
  // further register, and location.size has to follow it.
  const TCgSize ressize = def_cgsize(resultdef);
  if (ressize != opsize) {
    const TRegister r = cg->getintregister(list, ressize);
    cg->a_load_reg_reg(list, opsize, ressize, location.reg, r);
    location.reg = r;
    location.size = ressize;
  }
}

// ---------------------------------------------------------------------------
// Not

void tcgnotnode::pass_generate_code() {
  if (is_boolean(resultdef))
    second_boolean();
  else
    second_integer();
}

// Call this after secondpass(left), since it reads the operand's location. No instruction is
// emitted: exchanging the two labels inverts the condition. On false, location is untouched and
// the caller still has to compute the value.
bool tcgnotnode::handle_locjump() {
  if (left->location.loc != LOC_JUMP) return false;
  if (is_constboolnode(left.get())) internalerror(2014010101);
  location_reset_jump(location, left->location.false_label, left->location.true_label);
  return true;
}

void tcgnotnode::second_integer() {
  TAsmList& list = current_code_list();
  secondpass(left);
  if (codegenerror) return;
  if (!in_register(left->location))
    location_force_reg(list, left->location, left->resultdef, left->resultdef, false);
  // The size of the node's own type: a conversion between types of one
  // kind may have given the node another sign than its operand (a subrange
  // 0..n not as SmallInt), and what reads the node reads its type.
  TCgSize size = left->location.size;
  // Only the signedness can change here; if the widths differ, the operand's size stands.
  if (resultdef && is_integer(resultdef) && cgsize_bytes(def_cgsize(resultdef)) == cgsize_bytes(size))
    size = def_cgsize(resultdef);
  location_reset(location, LOC_REGISTER, size);
  location.reg = cg->getintregister(list, location.size);
  cg->a_op_reg_reg(list, OPCG_NOT, location.size, left->location.reg, location.reg);
}

// Registers the two classes that can be instantiated as they are; tcgmoddivnode and tcgnotnode are
// abstract and need a concrete subclass.
void ncgmat_initialization() {
  cunaryminusnode = tunaryminusnodeclass::class_of<tcgunaryminusnode>();
  cshlshrnode = tshlshrnodeclass::class_of<tcgshlshrnode>();
}

}  // namespace zrk
