/*
 * Supplies the AArch64 rules the generic allocator leaves open: how a spilled register reaches its
 * stack slot, and which integer registers must stay off the stack pointer or a written-back base.
 * A near slot goes through the generic spill code, while a far one first gets its offset built in
 * an index register. The new instructions are recorded as register uses at once, because later
 * colouring rounds update the existing graph instead of building it again from the list.
 */
#include "codegen/rgcpu.h"

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "core/verbose.h"

namespace zrk {

// The order is the order of preference: colouring takes the first free entry, so x0-x17 are used
// up before the callee-saved x19-x28. Ascending numbers below 64 also let assign_colours pick the
// lowest free bit of a mask.
const std::array<TSuperRegister, 28> aarch64_usable_int_regs = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

const std::array<TSuperRegister, 32> aarch64_usable_mm_regs = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                               22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

namespace {

// movz and movk: value into the 64-bit register reg.
void load_offset(TAsmList& list, int64_t value, TRegister reg) {
  // The unsigned view gives negative offsets their two's complement bits: -8 takes movz 0xFFF8 and
  // three movk of 0xFFFF.
  const auto u = static_cast<uint64_t>(value);
  list.concat(taicpu::op_reg_const(A_MOVZ, reg, static_cast<int64_t>(u & 0xFFFF)));
  // movz has cleared the upper bits, so zero chunks need no instruction: 0x12340 becomes movz
  // 0x2340 and movk 1 shifted by 16.
  for (uint8_t shift = 16; shift < 64; shift = static_cast<uint8_t>(shift + 16))
    if (const uint64_t chunk = (u >> shift) & 0xFFFF)
      list.concat(taicpu::op_reg_const_shifterop(A_MOVK, reg, static_cast<int64_t>(chunk), {SM_LSL, shift}));
}

bool is_int(TRegister r) { return r != REG_NONE && getregtype(r) == RT_INT; }

}  // namespace

// ---------------------------------------------------------------------------
// Spill code.

tsubregister trgcpu::get_spill_subreg(TRegister r) {
  return getregtype(r) == RT_MM ? getsubreg(r) : default_subreg;
}

void trgcpu::do_spill_read(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                           TSuperRegister orgsupreg) {
  do_spill_op(list, A_LDR, pos, spilltemp, tempreg, orgsupreg);
}

void trgcpu::do_spill_written(TAsmList& list, tai* pos, const treference& spilltemp, TRegister tempreg,
                              TSuperRegister orgsupreg) {
  do_spill_op(list, A_STR, pos, spilltemp, tempreg, orgsupreg);
}

TRegister trgcpu::spill_index_register(TAsmList& list, tasmop op, TRegister tempreg, bool& inline_reg) {
  inline_reg = false;
  if (regtype == RT_INT) {
    // A load may address through the register it loads; a store must not
    // use the stored register, so it gets one that lives around it only.
    if (op == A_LDR) return setsubreg(tempreg, R_SUBQ);
    inline_reg = true;
    tsubregisterset x;
    x.include(R_SUBQ);
    return getregisterinline(list, x);
  }
  // A vector register cannot serve as an address, so the index must come from the integer
  // allocator, which colours it in its own later run.
  if (!address_allocator) internalerror(2026122943);
  return address_allocator->getregister(list, R_SUBQ);
}

void trgcpu::do_spill_op(TAsmList& list, tasmop op, tai* pos, const treference& spilltemp, TRegister tempreg,
                         TSuperRegister orgsupreg) {
  const bool load = op == A_LDR;
  if (simple_ref_type(op, reg_cgsize(tempreg), PF_None, spilltemp) == sr_simple) {
    if (load)
      trgobj::do_spill_read(list, pos, spilltemp, tempreg, orgsupreg);
    else
      trgobj::do_spill_written(list, pos, spilltemp, tempreg, orgsupreg);
    return;
  }
  bool inline_reg;
  const TRegister index = spill_index_register(list, op, tempreg, inline_reg);
  TAsmList helplist;
  // The whole offset moves into the index register, so the reference built below has offset 0 and
  // keeps only the slot's base.
  load_offset(helplist, spilltemp.offset, index);
  treference ref;
  reference_reset_base(ref, spilltemp.base, 0, spilltemp.temp_position, 8, {});
  ref.index = index;
  taicpu* instr = load ? spilling_create_load(ref, tempreg) : spilling_create_store(tempreg, ref);
  helplist.concat(instr);
  add_cpu_interferences(instr);
  // Each item in helplist uses the index, so for a vector spill the integer allocator is told
  // about all of them; otherwise it would not know the index register's live range.
  for (tai_cpu_abstract* p : items<tai_cpu_abstract>(helplist)) {
    note_spill_uses(p);
    if (address_allocator && regtype != RT_INT) address_allocator->add_reg_instruction(p, index, 0);
  }
  list.insertlistafter(pos, helplist);
  // Must follow the insertion: the allocation markers are placed next to the first and last use,
  // which have to be in the list by then.
  if (inline_reg) ungetregisterinline(list, index);
}

// ---------------------------------------------------------------------------
// Integer constraints.

trgintcpu::trgintcpu(tregistertype aregtype, tsubregister adefaultsub, std::span<const TSuperRegister> usable,
                     TSuperRegister afirst_virtual, tcpuregisterset preserved)
    : trgcpu(aregtype, adefaultsub, usable, afirst_virtual, preserved) {
  // Nearly every register is kept off the stack pointer.
  set_flagged_register(RS_SP);
}

// Inlined into its one caller: it runs for nearly every instruction.
[[gnu::always_inline]] inline void trgintcpu::general_interferences(const taicpu& instr) {
  for (int i = 0, n = instr.ops; i < n; ++i) {
    const toper& o = *instr.oper[i];
    if (o.typ == top_reg) {
      if (getregtype(o.reg) == RT_INT) keep_off_flagged(getsupreg(o.reg));
      continue;
    }
    if (o.typ != top_ref) continue;
    const treference& ref = *o.ref;
    // Only the index is kept off the stack pointer here; the base is left alone, since sp is a
    // valid base address.
    if (getregtype(ref.index) == RT_INT) keep_off_flagged(getsupreg(ref.index));
    if ((ref.index_mode != AM_PREINDEXED && ref.index_mode != AM_POSTINDEXED) || !is_int(ref.base)) continue;
    // A load such as ldr x1, [x2], #16 writes both registers, so they must not share a colour. The
    // edge joins the aliases because a coalesced register is represented by its alias.
    for (int j = 0; j < i; ++j)
      if (instr.oper[j]->typ == top_reg && is_int(instr.oper[j]->reg))
        add_edge(get_alias(getsupreg(instr.oper[j]->reg)), get_alias(getsupreg(ref.base)));
  }
}

void trgintcpu::add_cpu_interferences(tai* p) {
  if (p->kind != ait_instruction) return;
  const auto& instr = *cast<taicpu>(p);
  switch (instr.opcode) {
    case A_ADD:
    case A_SUB:
    case A_CMP:
    case A_CMN:
      // A false result falls through to the general rule, which keeps every integer register
      // operand off the stack pointer.
      if (add_sub_interferences(instr)) return;
      break;
    case A_AND:
    case A_EOR:
    case A_ORR:
    case A_TST:
      if (instr.ops > 0 && instr.oper[instr.ops - 1]->typ == top_const) return;
      break;
    // mov has forms that copy to and from the stack pointer.
    case A_MOV: return;
    default: break;
  }
  general_interferences(instr);
}

// False when the last operand is a shift the stack pointer form cannot
// encode: then the general rule applies.
bool trgintcpu::add_sub_interferences(const taicpu& instr) {
  if (instr.ops == 0) return true;
  const toper& last = *instr.oper[instr.ops - 1];
  if (last.typ == top_shifterop) {
    const bool is64 = instr.oper[0]->typ == top_reg && getsubreg(instr.oper[0]->reg) == R_SUBQ;
    if (!valid_shifter_operand(instr.opcode, false, true, is64, last.shifterop->shiftmode,
                               last.shifterop->shiftimm))
      return false;
  }
  // Steps back over a shift to the last real operand. In add x0, sp, x1, lsl 2 that is x1, whose
  // field cannot name sp; the first two operands stay unconstrained. An immediate in that place
  // adds no edge.
  int i = instr.ops - 1;
  while (i >= 0 && instr.oper[i]->typ == top_shifterop) --i;
  if (i >= 0 && instr.oper[i]->typ == top_reg && is_int(instr.oper[i]->reg))
    keep_off_flagged(getsupreg(instr.oper[i]->reg));
  return true;
}

}  // namespace zrk
