// The AArch64 instruction item taicpu: the generic instruction
// (asmlist/aasmtai.h) plus a postfix, the AArch64 operand kinds and a
// family of constructors by operand pattern, with what the code generator
// and the register allocator need to know about instructions without
// encoding them: which addressing forms a load or store accepts, which
// shifts an instruction can absorb, how operands are used for spilling and
// how to spill a register.  There is no AArch64 encoder: the internal
// assembler's passes only track the source position.
//
// Making instructions:
//
//   list.concat(taicpu::op_reg_reg_reg(A_ADD, NR_X0, NR_X1, NR_X2));
//   list.concat(setoppostfix(taicpu::op_reg_ref(A_LDR, NR_W0, ref), PF_B));
//   list.concat(taicpu::op_cond_sym(A_B, C_EQ, label));
//
// Operand records (oper[0] .. oper[ops - 1]) hold, by their typ: a register
// (reg), a reference (*ref), a constant (val), a shifter operand
// (*shifterop: mode and amount), a condition (cc), a real constant
// (val_real), a register set (regset) or an indexed vector register
// (indexedreg).  The writers print the opcode's GAS_OP2STR name, the
// postfix's OPPOSTFIX2STR text and, for a condition other than C_None,
// "." and its COND2STR name, then the operands in order.
#pragma once

#include <cstdint>
#include <memory>

#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"

namespace zrk {

class taicpu : public tai_cpu_abstract_sym {
 public:
  // Constructors by operand pattern; the operands are loaded in order.
  static taicpu* op_none(tasmop op);
  static taicpu* op_reg(tasmop op, TRegister r);
  static taicpu* op_reg_reg(tasmop op, TRegister r1, TRegister r2);
  static taicpu* op_reg_const(tasmop op, TRegister r, int64_t c);
  static taicpu* op_reg_const_shifterop(tasmop op, TRegister r, int64_t c, const tshifterop& so);
  static taicpu* op_reg_ref(tasmop op, TRegister r, const treference& ref);
  static taicpu* op_reg_cond(tasmop op, TRegister r, tasmcond cond);
  static taicpu* op_reg_reg_reg(tasmop op, TRegister r1, TRegister r2, TRegister r3);
  static taicpu* op_reg_reg_reg_reg(tasmop op, TRegister r1, TRegister r2, TRegister r3, TRegister r4);
  static taicpu* op_reg_realconst(tasmop op, TRegister r, double value);
  static taicpu* op_indexedreg_reg(tasmop op, TRegister r1, uint8_t index, TRegister r2);
  static taicpu* op_reg_indexedreg(tasmop op, TRegister r1, TRegister r2, uint8_t index);
  static taicpu* op_reg_reg_const(tasmop op, TRegister r1, TRegister r2, int64_t c);
  static taicpu* op_reg_reg_const_const(tasmop op, TRegister r1, TRegister r2, int64_t c1, int64_t c2);
  static taicpu* op_reg_reg_const_shifterop(tasmop op, TRegister r1, TRegister r2, int64_t c,
                                            const tshifterop& so);
  static taicpu* op_reg_reg_ref(tasmop op, TRegister r1, TRegister r2, const treference& ref);
  static taicpu* op_reg_reg_shifterop(tasmop op, TRegister r1, TRegister r2, const tshifterop& so);
  static taicpu* op_reg_reg_reg_shifterop(tasmop op, TRegister r1, TRegister r2, TRegister r3,
                                          const tshifterop& so);
  static taicpu* op_reg_reg_reg_cond(tasmop op, TRegister r1, TRegister r2, TRegister r3, tasmcond cond);
  static taicpu* op_const_ref(tasmop op, int64_t c, const treference& ref);
  // A conditional branch: the symbol is the operand, the condition the
  // instruction's.
  static taicpu* op_cond_sym(tasmop op, tasmcond cond, TAsmSymbol* sym);
  static taicpu* op_sym(tasmop op, TAsmSymbol* sym);
  static taicpu* op_reg_sym_ofs(tasmop op, TRegister r, TAsmSymbol* sym, int64_t ofs);
  static taicpu* op_reg_const_sym_ofs(tasmop op, TRegister r, int64_t c, TAsmSymbol* sym, int64_t ofs);

  explicit taicpu(tai_loading) : tai_cpu_abstract_sym(tai_loading{}) {}
  taicpu* getcopy() const override { return new taicpu(*this); }
  // AArch64 instructions store no operands in compiled units.
  void qmuwriteoper(Tcompilerqmufile& /*f*/, const toper& /*o*/) const override {}
  void qmuloadoper(Tcompilerqmufile& /*f*/, toper& /*o*/) override {}
  void qmubuildderefimploper(toper& /*o*/) override {}
  void qmuderefoper(toper& /*o*/) override {}

  // The AArch64 operand loads (none of them reports to the register hook).
  void loadshifterop(int opidx, const tshifterop& so);
  void loadconditioncode(int opidx, tasmcond cond);
  void loadrealconst(int opidx, double value);
  void loadregset(int opidx, TRegister firstreg, uint8_t count, uint8_t elementsize);
  void loadindexedreg(int opidx, TRegister reg, uint8_t index);

  // A mov (integer) or fmov (vector) of a register to itself, without
  // postfix or condition.
  bool is_same_reg_move(tregistertype regtype) const override;
  topertype spilling_get_operation_type(int opidx) const override;
  // Read and written for the base register of a pre- or post-indexed
  // reference, else read.
  topertype spilling_get_operation_type_ref(int opidx, TRegister reg) const override;
  int32_t pass1(TObjData* objdata) override;
  // Makes the instruction's position the current file position.
  void pass2(TObjData* objdata) override;

  toppostfix oppostfix = PF_None;

 protected:
  explicit taicpu(tasmop op) : tai_cpu_abstract_sym(op) {}
  taicpu(const taicpu&) = default;

 private:
  // A new instruction with count empty operand records; the constructors
  // fill them and release it, so that nothing is lost when a load fails.
  // Inline: each constructor by pattern makes its instruction in place.
  static std::unique_ptr<taicpu> with_ops(tasmop op, int count) {
    std::unique_ptr<taicpu> p(new taicpu(op));
    p->fresh_opers(static_cast<uint8_t>(count));
    return p;
  }
  // An instruction with the operands in order, each filled by its type.
  template <class... Ops>
  static taicpu* with_operands(tasmop op, const Ops&... operands);
  // An indexed vector register operand.
  struct tindexedreg {
    TRegister reg;
    uint8_t index;
  };
  void fill_operand(int opidx, TRegister r) { fill_reg(opidx, r); }
  void fill_operand(int opidx, int64_t c) { fill_const(opidx, c); }
  void fill_operand(int opidx, const treference& ref) { fill_ref(opidx, ref); }
  void fill_operand(int opidx, const tshifterop& so) { loadshifterop(opidx, so); }
  void fill_operand(int opidx, tasmcond cond) { loadconditioncode(opidx, cond); }
  void fill_operand(int opidx, double value) { loadrealconst(opidx, value); }
  void fill_operand(int opidx, const tindexedreg& r) { loadindexedreg(opidx, r.reg, r.index); }
};

inline taicpu* setoppostfix(taicpu* instr, toppostfix postfix) {
  instr->oppostfix = postfix;
  return instr;
}

// The load and store of a spilled register: ldr / str, or ldur / stur for a
// reference without index whose offset lies in -256..255.  Internal errors
// 2014120301 (a view without a spill size), 2014120302 (an offset the
// instruction cannot encode) and 2004010407 (neither integer nor vector).
taicpu* spilling_create_load(const treference& ref, TRegister r);
taicpu* spilling_create_store(TRegister r, const treference& ref);

// Whether a reference can be used by a load or store as it is.
enum tsimplereftype : uint8_t {
  sr_simple = 0,            // as it is
  sr_internal_illegal = 1,  // never with this instruction
  sr_complex = 2            // after the code generator simplified it
};
tsimplereftype simple_ref_type(tasmop op, TCgSize size, toppostfix oppostfix, const treference& ref);

// Whether a shifter operand may follow operand number opnr (counted from
// 1) of op: after the third operand of add, sub, and, eor, orr, orn, eon
// and bic; after the second of cmp, cmn, tst, movz, movn, movk, mvn and
// neg.
bool can_be_shifter_operand(tasmop op, int opnr);
// Whether op can take the shift or extension of its last register operand
// (or, for movz, movn and movk, of its immediate): add, sub, cmp and cmn
// shift by lsl, lsr or asr below the register width without the stack
// pointer, or extend (uxtb ... sxtx, and lsl where the stack pointer takes
// part) by at most 4 without the zero register; neg shifts like them; the
// logical instructions shift by lsl, lsr, asr or ror below the width
// without the stack pointer; movz, movn and movk shift by lsl 0 or 16, and
// 32 or 48 in 64-bit form.  useszr and usessp tell whether the zero
// register or the stack pointer is (or may become) one of the register
// operands.
bool valid_shifter_operand(tasmop op, bool useszr, bool usessp, bool is64bit, tshiftmode sm,
                           uint32_t shiftimm);

// The start-up row "asm items": fills aiclass with the item classes by
// kind (kinds 0, 13, 22, 24 and 25 get none); unregistertais empties it.
// Puts every conditional branch (b.cond, cbz, cbnz, tbz, tbnz) of a
// finished routine whose label lies beyond its reach (1 MiB, 32 KiB for the
// bit tests) over an unconditional jump: the inverted branch skips a `b` to
// the label.  newlabel gives the labels to skip to.  Returns whether it
// changed the list; a routine too short for any branch to miss is left
// after one walk, or none when known_bytes (not negative) gives what the
// walk would sum: code_item_bytes of every item.
bool fix_branch_ranges(TAsmList& list, const std::function<TAsmLabel*()>& newlabel, int64_t known_bytes = -1);
// The most bytes an item can take in the code section: 4 for an
// instruction, the alignment of an alignment item, 16 for a constant, the
// length of a string, 0 for the kinds that put no bytes there.
int64_t code_item_bytes_other(const tai* p);
inline int64_t code_item_bytes(const tai* p) { return p->kind == ait_instruction ? 4 : code_item_bytes_other(p); }

void registertais();
void unregistertais();
// The start-up row "aarch64 items": cai_align := tai_align.
void aasmcpu_initialization();
void aasmcpu_finalization();

// The run row "asm": resets the run state of the assembler lists
// (current_asmdata, the register hook).  AArch64 has no instruction table,
// so no instruction-table cache is built or freed.
void initasm();
void doneasm();

}  // namespace zrk
