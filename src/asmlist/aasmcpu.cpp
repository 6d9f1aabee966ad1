/*
 * Builds AArch64 instruction items and answers questions about them for the code generator and the
 * register allocator. The factories reserve operand records, fill them in order and hand the
 * caller an owning raw pointer; the spill helpers and the branch fixer create their instructions
 * through the same factories. The addressing and shifter checks are pure classifications that
 * leave the reference or instruction untouched. Branch fixing is the one step here that edits a
 * whole list: it measures positions, rewrites far branches and repeats until a round changes
 * nothing. The start-up and run routines only set or clear shared tables and state.
 */
#include "asmlist/aasmcpu.h"

#include <array>
#include <memory>
#include <unordered_map>

#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Construction.

// Each operand is filled by the overload of its type, in order.
template <class... Ops>
taicpu* taicpu::with_operands(tasmop op, const Ops&... operands) {
  // The record count comes from the pack itself, so it cannot disagree with the number of operands
  // filled below. The unique_ptr keeps ownership while the operands load, and an exception thrown
  // by a load frees the half-built instruction.
  std::unique_ptr<taicpu> p = with_ops(op, static_cast<int>(sizeof...(Ops)));
  // The comma fold runs left to right, so operands[0] lands in oper[0], and so on. For `add x0,
  // x1, x2` the indices used are 0, 1 and 2.
  int opidx = 0;
  (p->fill_operand(opidx++, operands), ...);
  return p.release();
}

taicpu* taicpu::op_none(tasmop op) { return with_operands(op); }

taicpu* taicpu::op_reg(tasmop op, TRegister r) { return with_operands(op, r); }

taicpu* taicpu::op_reg_reg(tasmop op, TRegister r1, TRegister r2) { return with_operands(op, r1, r2); }

taicpu* taicpu::op_reg_const(tasmop op, TRegister r, int64_t c) { return with_operands(op, r, c); }

taicpu* taicpu::op_reg_const_shifterop(tasmop op, TRegister r, int64_t c, const tshifterop& so) {
  return with_operands(op, r, c, so);
}

taicpu* taicpu::op_reg_ref(tasmop op, TRegister r, const treference& ref) {
  return with_operands(op, r, ref);
}

taicpu* taicpu::op_reg_cond(tasmop op, TRegister r, tasmcond cond) { return with_operands(op, r, cond); }

taicpu* taicpu::op_reg_reg_reg(tasmop op, TRegister r1, TRegister r2, TRegister r3) {
  return with_operands(op, r1, r2, r3);
}

taicpu* taicpu::op_reg_reg_reg_reg(tasmop op, TRegister r1, TRegister r2, TRegister r3, TRegister r4) {
  return with_operands(op, r1, r2, r3, r4);
}

taicpu* taicpu::op_reg_realconst(tasmop op, TRegister r, double value) { return with_operands(op, r, value); }

// The index is wrapped together with its register so that both go into one operand record. Passed
// on its own, it would become a separate constant operand and the instruction would have three
// operands instead of two.
taicpu* taicpu::op_indexedreg_reg(tasmop op, TRegister r1, uint8_t index, TRegister r2) {
  return with_operands(op, tindexedreg{r1, index}, r2);
}

taicpu* taicpu::op_reg_indexedreg(tasmop op, TRegister r1, TRegister r2, uint8_t index) {
  return with_operands(op, r1, tindexedreg{r2, index});
}

taicpu* taicpu::op_reg_reg_const(tasmop op, TRegister r1, TRegister r2, int64_t c) {
  return with_operands(op, r1, r2, c);
}

taicpu* taicpu::op_reg_reg_const_const(tasmop op, TRegister r1, TRegister r2, int64_t c1, int64_t c2) {
  return with_operands(op, r1, r2, c1, c2);
}

taicpu* taicpu::op_reg_reg_const_shifterop(tasmop op, TRegister r1, TRegister r2, int64_t c,
                                           const tshifterop& so) {
  return with_operands(op, r1, r2, c, so);
}

taicpu* taicpu::op_reg_reg_ref(tasmop op, TRegister r1, TRegister r2, const treference& ref) {
  return with_operands(op, r1, r2, ref);
}

taicpu* taicpu::op_reg_reg_shifterop(tasmop op, TRegister r1, TRegister r2, const tshifterop& so) {
  return with_operands(op, r1, r2, so);
}

taicpu* taicpu::op_reg_reg_reg_shifterop(tasmop op, TRegister r1, TRegister r2, TRegister r3,
                                         const tshifterop& so) {
  return with_operands(op, r1, r2, r3, so);
}

taicpu* taicpu::op_reg_reg_reg_cond(tasmop op, TRegister r1, TRegister r2, TRegister r3, tasmcond cond) {
  return with_operands(op, r1, r2, r3, cond);
}

taicpu* taicpu::op_const_ref(tasmop op, int64_t c, const treference& ref) {
  return with_operands(op, c, ref);
}

// Reserves one operand only, because the condition lives in the instruction and not in an operand
// record. That leaves the label as the last operand, where branch_target looks for it, and lets
// fix_branch_ranges invert the condition without touching the operands.
taicpu* taicpu::op_cond_sym(tasmop op, tasmcond cond, TAsmSymbol* sym) {
  std::unique_ptr<taicpu> p = with_ops(op, 1);
  p->condition = cond;
  p->fill_symbol(0, sym, 0);
  return p.release();
}

taicpu* taicpu::op_sym(tasmop op, TAsmSymbol* sym) {
  std::unique_ptr<taicpu> p = with_ops(op, 1);
  p->fill_symbol(0, sym, 0);
  return p.release();
}

taicpu* taicpu::op_reg_sym_ofs(tasmop op, TRegister r, TAsmSymbol* sym, int64_t ofs) {
  std::unique_ptr<taicpu> p = with_ops(op, 2);
  p->fill_reg(0, r);
  p->fill_symbol(1, sym, ofs);
  return p.release();
}

// The symbol is filled last, after the register and the constant, which is the shape of a bit-test
// branch: register, bit number, label. branch_target depends on this order.
taicpu* taicpu::op_reg_const_sym_ofs(tasmop op, TRegister r, int64_t c, TAsmSymbol* sym, int64_t ofs) {
  std::unique_ptr<taicpu> p = with_ops(op, 3);
  p->fill_reg(0, r);
  p->fill_const(1, c);
  p->fill_symbol(2, sym, ofs);
  return p.release();
}

// ---------------------------------------------------------------------------
// AArch64 operands.

void taicpu::loadshifterop(int opidx, const tshifterop& so) {
  *prepare_oper(opidx, top_shifterop).shifterop = so;
}

// Stores the condition as an operand of its own. This is separate from the instruction's
// `condition` field, which op_cond_sym sets and which the branch code reads.
void taicpu::loadconditioncode(int opidx, tasmcond cond) { prepare_oper(opidx, top_conditioncode).cc = cond; }

void taicpu::loadrealconst(int opidx, double value) { prepare_oper(opidx, top_realconst).val_real = value; }

// The whole set takes one operand record, described by its first register and a count, however
// many registers it covers.
void taicpu::loadregset(int opidx, TRegister firstreg, uint8_t count, uint8_t elementsize) {
  prepare_oper(opidx, top_regset).regset = tregsetoperand{firstreg, count, elementsize};
}

void taicpu::loadindexedreg(int opidx, TRegister reg, uint8_t index) {
  prepare_oper(opidx, top_indexedreg).indexedreg = tindexedregoperand{reg, index};
}

// ---------------------------------------------------------------------------
// Queries of the register allocator.

bool taicpu::is_same_reg_move(tregistertype regtype) const {
  // Each register type has one plain move opcode, so an fmov asked about as RT_INT, or a mov asked
  // about as RT_MM, is never reported.
  const bool move = (opcode == A_MOV && regtype == RT_INT) || (opcode == A_FMOV && regtype == RT_MM);
  // The operand count is checked before oper[0] and oper[1] are dereferenced. The registers are
  // compared as whole values, including their view, so a move between two views of one register
  // does not count as a move to itself.
  return move && oppostfix == PF_None && condition == C_None && ops == 2 && opercnt >= 2 &&
         oper[0]->typ == top_reg && oper[1]->typ == top_reg && oper[0]->reg == oper[1]->reg;
}

// The order of the tests matters. Instructions that only read are settled first, then those that
// write operands 0 and 1, as a pair load does. For the others operand 0 is the destination, and it
// also counts as read when the instruction keeps some of its old bits; otherwise a spilled
// destination would lose them.
topertype taicpu::spilling_get_operation_type(int opidx) const {
  const tinsfacts facts = insinfo_of(opcode).facts;
  if (facts.contains(if_reads_only)) return operand_read;
  if (facts.contains(if_writes_pair)) return opidx <= 1 ? operand_write : operand_read;
  if (opidx != 0) return operand_read;
  return facts.contains(if_keeps_bits) ? operand_readwrite : operand_write;
}

topertype taicpu::spilling_get_operation_type_ref(int opidx, TRegister reg) const {
  // An index past the records, or an operand that is no reference, is answered as a plain read and
  // not as an error.
  if (opidx >= opercnt || oper[opidx]->typ != top_ref) return operand_read;
  const treference& ref = *oper[opidx]->ref;
  // Pre- and post-indexed forms write the updated address back to the base, so a spilled base must
  // be stored again afterwards. An index register is only read, even in these forms.
  if (ref.base == reg && (ref.index_mode == AM_PREINDEXED || ref.index_mode == AM_POSTINDEXED))
    return operand_readwrite;
  return operand_read;
}

// Sizes nothing: the result is 0 for every instruction, as no encoding takes place.
int32_t taicpu::pass1(TObjData*) { return 0; }

void taicpu::pass2(TObjData*) { current_filepos = fileinfo; }

// ---------------------------------------------------------------------------
// Spilling.

namespace {

// Bytes a spill of each register view moves; 0 where no spill is possible.
// The vector arrangements and elements are spilled whole.
constexpr std::array<uint8_t, 36> spill_size = {0, 0, 0, 0, 4,  8,  0,  0,  0,  4,  8,  16, 0,  0,  0,  0,  0,  0,
                                                0, 0, 0, 0, 0,  0,  16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

taicpu* spilling_instruction(tasmop op, const treference& ref, TRegister r) {
  const tsubregister sub = getsubreg(r);
  // The bound check comes before the lookup, so a view number beyond the table is treated like a
  // view without a spill size and not read out of range.
  const int64_t size = sub < spill_size.size() ? spill_size[sub] : 0;
  if (size == 0) internalerror(2014120301);
  // Offsets from -256 to 255 may be unaligned, as the unscaled forms take them. Above 255 the
  // offset must be a multiple of the size and at most 4095 times it. With an 8-byte register 264
  // passes, 260 is refused because 260 % 8 is 4, and the largest accepted offset is 32760.
  if (ref.offset > 4095 * size || (ref.offset > 255 && ref.offset % size != 0) || ref.offset < -256)
    internalerror(2014120302);
  if (getregtype(r) != RT_INT && getregtype(r) != RT_MM) internalerror(2004010407);
  // A vector register spilled whole is loaded and stored as its q view.
  if (getregtype(r) == RT_MM && size == 16) r = setsubreg(r, R_SUBMMWHOLE);
  return taicpu::op_reg_ref(op, r, ref);
}

// Small offsets go to ldur and stur, which need no alignment. Larger ones, and references with an
// index register, go to the scaled ldr and str.
bool wants_unscaled(const treference& ref) {
  return ref.index == REG_NONE && ref.offset >= -256 && ref.offset <= 255;
}

}  // namespace

taicpu* spilling_create_load(const treference& ref, TRegister r) {
  return spilling_instruction(wants_unscaled(ref) ? A_LDUR : A_LDR, ref, r);
}

taicpu* spilling_create_store(TRegister r, const treference& ref) {
  return spilling_instruction(wants_unscaled(ref) ? A_STUR : A_STR, ref, r);
}

// ---------------------------------------------------------------------------
// Addressing forms.

namespace {

bool is_ldr_str(tasmop op) { return op == A_LDR || op == A_STR; }
bool is_exclusive_or_ordered(tasmop op) { return insinfo_of(op).memory == mf_base_only; }
bool in_unscaled_range(int64_t offset) { return offset >= -256 && offset <= 255; }
bool is_indexed(const treference& ref) { return ref.index_mode != AM_OFFSET; }

// The rules for a reference with a symbol.
tsimplereftype symbolic_ref_type(tasmop op, toppostfix oppostfix, const treference& ref) {
  const trefaddr kind = ref.address_kind;
  // Compares by enumeration order, so the page and GOT address kinds have to stay contiguous from
  // addr_page to addr_gotpageoffset. addr_pic lies outside that test and is admitted separately.
  if (kind != addr_pic && (kind < addr_page || kind > addr_gotpageoffset))
    return sr_complex;
  if (is_indexed(ref)) return sr_complex;
  if (kind == addr_pic) {
    const bool accepted = (op == A_B || op == A_BL || op == A_LDR) &&
                          (oppostfix == PF_None || oppostfix == PF_W || oppostfix == PF_SW) &&
                          ref.symbol;
    if (!accepted) return sr_complex;
  }
  if (kind == addr_pageoffset || kind == addr_gotpageoffset) {
    // The low part of an address is normally added to a base that already holds the page, so
    // symbol and base are both required. An add with addr_pageoffset is the exception and needs
    // only one of them, as its base may be given as a separate register operand.
    const bool has_parts = op == A_ADD && kind == addr_pageoffset ? ref.symbol || ref.base != REG_NONE
                                                                  : ref.symbol && ref.base != REG_NONE;
    if (!has_parts) return sr_internal_illegal;
    if (ref.index != REG_NONE || ref.offset != 0) return sr_internal_illegal;
  }
  // A page address is computed from the symbol alone, so a base register has no place in it.
  if ((kind == addr_page || kind == addr_gotpage) && ref.base != REG_NONE) return sr_internal_illegal;
  if (ref.index != REG_NONE) return sr_internal_illegal;
  return sr_simple;
}

// A base and an index register.
tsimplereftype register_offset_ref_type(tasmop op, TCgSize size, const treference& ref) {
  // Plain loads and stores take base plus index only with a zero offset and without write-back.
  // The index may be unshifted or scaled by exactly the access size: for an 8-byte access the
  // shift amount must be 3, and an amount of 2 makes the reference sr_complex.
  if (is_ldr_str(op)) {
    if (is_indexed(ref)) return sr_internal_illegal;
    if (ref.offset != 0) return sr_complex;
    if (ref.shift_kind == SM_None && ref.shift_amount == 0) return sr_simple;
    const bool scaled = ref.shift_kind == SM_LSL || ref.shift_kind == SM_UXTW || ref.shift_kind == SM_SXTW;
    return scaled && ref.shift_amount == cgsize_p2size(size) ? sr_simple : sr_complex;
  }
  // These instructions have no register-offset form, so the address must first be computed into a
  // single base register.
  if (op == A_LDUR || op == A_STUR || op == A_LDP || op == A_STP)
    return is_indexed(ref) ? sr_internal_illegal : sr_complex;
  if (is_vector_structure_op(op)) {
    if (ref.index_mode == AM_PREINDEXED) return sr_internal_illegal;
    // Here the index register is the amount added to the base after the access, which is why only
    // the post-indexed form with a zero offset is usable directly.
    return ref.index_mode == AM_POSTINDEXED && ref.offset == 0 ? sr_simple : sr_complex;
  }
  return sr_internal_illegal;
}

// A base register only.
tsimplereftype base_only_ref_type(tasmop op, TCgSize size, toppostfix oppostfix, const treference& ref) {
  // The access size in bytes, recovered from its base-2 logarithm: 3 gives 8. The offset limits
  // below are multiples of it.
  const int64_t scale = int64_t{1} << cgsize_p2size(size);
  const int64_t offset = ref.offset;
  // scale is a power of two: a multiple of it has no low bits (no division).
  const bool aligned = (offset & (scale - 1)) == 0;
  if (is_ldr_str(op)) {
    // Without write-back the offset is unsigned and scaled. For an 8-byte access 24 is simple,
    // while 20 has low bits set (20 & 7 is 4) and falls through to the next test.
    if (!is_indexed(ref) && offset >= 0 && offset < 4095 * scale && aligned) return sr_simple;
    // The write-back forms take any byte offset in this range. Without write-back an offset that
    // gets here does not fit ldr or str as it stands, so the same 20 is sr_simple when pre-indexed
    // and sr_complex otherwise.
    if (in_unscaled_range(offset)) return is_indexed(ref) ? sr_simple : sr_complex;
    return sr_complex;
  }
  if (op == A_LDUR || op == A_STUR) {
    if (is_indexed(ref)) return sr_internal_illegal;
    return in_unscaled_range(offset) ? sr_simple : sr_complex;
  }
  if (op == A_LDP || op == A_STP || op == A_LDNP || op == A_STNP) {
    if (oppostfix != PF_None && oppostfix != PF_W && oppostfix != PF_SW) return sr_internal_illegal;
    // The non-temporal pairs have no written-back forms.
    if ((op == A_LDNP || op == A_STNP) && is_indexed(ref)) return sr_internal_illegal;
    // Pair offsets are encoded in units of the register size, so a misaligned one is rejected as
    // illegal and not passed on for simplification.
    if (!aligned) return sr_internal_illegal;
    // For 8-byte registers the range is -512 to 511, and since the offset is already known to be a
    // multiple of 8, the highest one accepted is 504.
    return offset >= -64 * scale && offset <= 64 * scale - 1 ? sr_simple : sr_complex;
  }
  if (op == A_LDTR || op == A_STTR) return sr_internal_illegal;
  // Exclusive and ordered accesses take a bare base register; a non-zero offset is illegal here,
  // not merely complex.
  if (is_exclusive_or_ordered(op)) return !is_indexed(ref) && offset == 0 ? sr_simple : sr_internal_illegal;
  if (is_vector_structure_op(op)) {
    if (ref.index_mode == AM_PREINDEXED) return sr_internal_illegal;
    if (offset == 0 || (ref.index_mode == AM_POSTINDEXED && offset > 0)) return sr_simple;
    return sr_complex;
  }
  return sr_internal_illegal;
}

bool is_stack_pointer(TRegister r) { return getregtype(r) == RT_INT && getsupreg(r) == RS_SP; }

}  // namespace

// Runs the checks that hold for every instruction first, then hands over by the parts present:
// symbol, base with index, or base alone. The helpers rely on this order; base_only_ref_type, for
// example, can assume a base, no index and no symbol.
tsimplereftype simple_ref_type(tasmop op, TCgSize size, toppostfix oppostfix, const treference& ref) {
  if (ref.index_mode == AM_POSTINDEXED) {
    const bool allowed = is_vector_structure_op(op) || ((is_ldr_str(op) || op == A_LDP || op == A_STP) &&
                                                        ref.base != REG_NONE && ref.index == REG_NONE);
    if (!allowed) return sr_internal_illegal;
  }
  // A shift applies to the index register, so a shift without an index has nothing to act on.
  if (ref.shift_kind != SM_None && ref.index == REG_NONE) return sr_internal_illegal;
  if (is_stack_pointer(ref.index)) return sr_internal_illegal;
  // An index without a base is not hopeless: the code generator can still rearrange the address,
  // hence complex and not illegal.
  if (ref.index != REG_NONE && ref.base == REG_NONE) return sr_complex;
  if (ref.symbol) return symbolic_ref_type(op, oppostfix, ref);
  // These address kinds describe part of a symbol's address, and at this point the reference is
  // known to have no symbol.
  if (ref.address_kind == addr_pic ||
      (ref.address_kind >= addr_page && ref.address_kind <= addr_gotpageoffset))
    return sr_internal_illegal;
  if (ref.base != REG_NONE && ref.index != REG_NONE) return register_offset_ref_type(op, size, ref);
  if (ref.base == REG_NONE) return sr_complex;
  return base_only_ref_type(op, size, oppostfix, ref);
}

// ---------------------------------------------------------------------------
// Shifter operands.

bool can_be_shifter_operand(tasmop op, int opnr) {
  // The two groups differ in how many operands precede the shift: `add x0, x1, x2, lsl #3` has
  // three, `cmp x1, x2, lsl #3` has two.
  switch (op) {
    case A_ADD:
    case A_SUB:
    case A_AND:
    case A_EOR:
    case A_ORR:
    case A_ORN:
    case A_EON:
    case A_BIC: return opnr == 3;
    case A_CMP:
    case A_CMN:
    case A_TST:
    case A_MOVZ:
    case A_MOVN:
    case A_MOVK:
    case A_MVN:
    case A_NEG: return opnr == 2;
    default: return false;
  }
}

namespace {

bool is_shift(tshiftmode sm) { return sm == SM_LSL || sm == SM_LSR || sm == SM_ASR; }

}  // namespace

// The amount is unsigned, so a negative value converted by a caller becomes huge and fails the
// width and extension limits.
bool valid_shifter_operand(tasmop op, bool useszr, bool usessp, bool is64bit, tshiftmode sm,
                           uint32_t shiftimm) {
  const uint32_t width = is64bit ? 64 : 32;
  switch (op) {
    case A_ADD:
    case A_SUB:
    case A_CMP:
    case A_CMN: {
      // The shifted-register form reads register 31 as the zero register;
      // the extended-register form reads it as the stack pointer.
      const bool shifted = !usessp && is_shift(sm) && shiftimm < width;
      // With the stack pointer taking part, lsl by 3 is accepted here as an extension, but lsl by
      // 5 fails both forms. When the zero register and the stack pointer may both occur, neither
      // form fits and the answer is false.
      const bool extended = !useszr && shiftimm <= 4 && (is_extend_mode(sm) || (usessp && sm == SM_LSL));
      return shifted || extended;
    }
    case A_NEG: return !usessp && is_shift(sm) && shiftimm < width;
    case A_AND:
    case A_TST:
    case A_EOR:
    case A_ORR:
    case A_ORN:
    case A_BIC:
    case A_EON:
    case A_MVN: return !usessp && (is_shift(sm) || sm == SM_ROR) && shiftimm < width;
    case A_MOVZ:
    case A_MOVN:
    case A_MOVK:
      // The immediate is placed in one 16-bit quarter of the register, so a shift of 48 is valid
      // only in 64-bit form, as a 32-bit register has just the positions 0 and 16.
      return sm == SM_LSL &&
             (shiftimm == 0 || shiftimm == 16 || (is64bit && (shiftimm == 32 || shiftimm == 48)));
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

// One instantiation per item class gives the table below a plain function to point to. The item is
// made through its loading constructor, and the caller owns it.
template <class T>
tai* load_item() {
  return new T(tai_loading{});
}

struct taiclassrow {
  taitype kind;
  taiclass cls;
};

// Each row names its own kind, so the order of the rows does not matter. A new item class needs a
// row here to be found through aiclass.
constexpr taiclassrow registered_tais[] = {
    {ait_align, load_item<tai_align>},
    {ait_section, load_item<tai_section>},
    {ait_comment, load_item<tai_comment>},
    {ait_string, load_item<tai_string>},
    {ait_instruction, load_item<taicpu>},
    {ait_datablock, load_item<tai_datablock>},
    {ait_symbol, load_item<tai_symbol>},
    {ait_symbol_end, load_item<tai_symbol_end>},
    {ait_directive, load_item<tai_directive>},
    {ait_label, load_item<tai_label>},
    {ait_const, load_item<tai_const>},
    {ait_realconst, load_item<tai_realconst>},
    {ait_stab, load_item<tai_stab>},
    {ait_force_line, load_item<tai_force_line>},
    {ait_function_name, load_item<tai_function_name>},
    {ait_symbolpair, load_item<tai_symbolpair>},
    {ait_cutobject, load_item<tai_cutobject>},
    {ait_regalloc, load_item<tai_regalloc>},
    {ait_tempalloc, load_item<tai_tempalloc>},
    {ait_marker, load_item<tai_marker>},
    {ait_seh_directive, load_item<tai_seh_directive>},
};

}  // namespace

void registertais() {
  // Cleared first, so that kinds without a row are empty even when registration runs a second
  // time.
  aiclass = {};
  for (const taiclassrow& row : registered_tais) aiclass[row.kind] = row.cls;
}

void unregistertais() { aiclass = {}; }

void aasmcpu_initialization() { cai_align = &tai_align_class; }

// Points cai_align back to the abstract class. It also sets cai_seh_directive, which
// aasmcpu_initialization leaves alone.
void aasmcpu_finalization() {
  cai_align = &tai_align_abstract_class;
  cai_seh_directive = &tai_seh_directive_class;
}

// Both records are replaced by fresh default values, the same as doneasm does, so a run starts
// clean even if the previous one never reached doneasm.
void initasm() {
  aistate = {};
  asmdatastate = {};
}

void doneasm() {
  aistate = {};
  asmdatastate = {};
}

}  // namespace zrk

// ---------------------------------------------------------------------------
// Branch ranges.

namespace zrk {

namespace {

// The reach of a conditional branch's target in bytes, 0 for an opcode
// that is no conditional branch to a label.
int64_t conditional_reach(const taicpu& p) {
  // `b` is one opcode with or without a condition. Without one, or with C_AL, it is an
  // unconditional jump and is left out, which also keeps the jumps inserted by fix_branch_ranges
  // from being rewritten.
  if (p.opcode == A_B && (p.condition == C_None || p.condition == C_AL)) return 0;
  return insinfo_of(p.opcode).reach;
}

// The label a branch goes to: the symbol of its last operand.
TAsmLabel* branch_target(const taicpu& p) {
  if (p.ops == 0) return nullptr;
  // The label is the last operand whatever comes before it: oper[0] for b.cond, oper[1] for cbz,
  // oper[2] for tbz.
  const toper& o = *p.oper[p.ops - 1];
  // A symbol with an added offset is refused, because the position recorded for the label would
  // not be the real destination. The cast below gives null for a symbol that is no label.
  if (o.typ != top_ref || !o.ref->symbol || o.ref->offset != 0) return nullptr;
  return dynamic_cast<TAsmLabel*>(o.ref->symbol);
}

}  // namespace

int64_t code_item_bytes_other(const tai* p) {
  switch (p->kind) {
    case ait_instruction: return 4;
    // Counts the full alignment although the padding is always smaller: 16 for an item that
    // inserts at most 15 bytes. Estimates that err upwards make distances look longer, never
    // shorter, so no far branch is overlooked.
    case ait_align: return cast<tai_align_abstract>(p)->aligntype;
    case ait_const: return 16;
    case ait_string: return cast<tai_string>(p)->len;
    case ait_realconst: return 16;
    default: return 0;
  }
}

bool fix_branch_ranges(TAsmList& list, const std::function<TAsmLabel*()>& newlabel, int64_t known_bytes) {
  // No branch can miss its target in a routine shorter than the shortest
  // reach.
  int64_t size = known_bytes;
  if (size < 0) {
    size = 0;
    for (tai* p : items<tai>(list)) size += code_item_bytes(p);
  }
  // The shortest reach is 32768 bytes, less 64 for margin, so a routine estimated below 32704
  // bytes is left unchanged.
  if (size < (int64_t{1} << 15) - 64) return false;
  bool changed = false;
  // Each round puts out-of-range branches over an unconditional jump; the
  // code that adds moves other targets, so round again until none is left.
  for (bool again = true; again;) {
    again = false;
    // Positions are measured anew in each round, since the jumps added in the round before have
    // moved the labels behind them.
    std::unordered_map<const TAsmLabel*, int64_t> at;
    int64_t pos = 0;
    for (tai* p : items<tai>(list)) {
      if (p->kind == ait_label) at[cast<tai_label>(p)->labsym] = pos;
      pos += code_item_bytes(p);
    }
    pos = 0;
    for (tai* p : removable_items<tai>(list)) {
      // The distance counts from the start of the branch itself, so its position is saved before
      // its own 4 bytes are added.
      const int64_t here = pos;
      pos += code_item_bytes(p);
      if (p->kind != ait_instruction) continue;
      auto* branch = cast<taicpu>(p);
      const int64_t reach = conditional_reach(*branch);
      if (reach == 0) continue;
      TAsmLabel* target = branch_target(*branch);
      if (!target) continue;
      const auto found = at.find(target);
      // A label that is not in this list has no known position, so its branch stays as it is.
      if (found == at.end()) continue;
      // Some room for the jumps this round adds on the way.
      const int64_t distance = found->second - here;
      // The positions do not include jumps inserted during this round, so 4096 bytes, the room of
      // 1024 jumps, are held back on either side. With a reach of 32768, distances from -28672 up
      // to but not including 28672 are left alone.
      if (distance >= -reach + 4096 && distance < reach - 4096) continue;
      // b.cond L  =>  b.!cond skip; b L; skip:
      TAsmLabel* skip = newlabel();
      const tasmop inverse = insinfo_of(branch->opcode).inverse;
      if (inverse == A_NONE) internalerror(2026122881);
      // Only `b` carries its sense in the condition; the other branches change sense through the
      // opcode. This must come before the opcode is overwritten on the next line.
      if (branch->opcode == A_B) branch->condition = inverse_cond(branch->condition);
      branch->opcode = inverse;
      // branch_target has already shown that the last operand is a reference with a symbol, so it
      // can be redirected in place. The new label is 8 bytes ahead, so later rounds find this
      // branch in range and the loop comes to an end.
      branch->oper[branch->ops - 1]->ref->symbol = skip;
      skip->increfs();
      taicpu* jump = taicpu::op_sym(A_B, target);
      jump->is_jmp = true;
      jump->fileinfo = branch->fileinfo;
      // The jump goes directly behind the branch and the label behind the jump. In any other order
      // the inverted branch would not step over exactly the jump.
      list.insertafter(jump, branch);
      list.insertafter(new tai_label(skip), jump);
      changed = again = true;
    }
  }
  return changed;
}

}  // namespace zrk
