// The AArch64 GNU-syntax inline assembler reader: mnemonics with their
// condition, size and arrangement suffixes, and the operands (registers
// with arrangements and element indexes, register lists, immediates,
// conditions, labels, Pascal names, shifts and extends, memory references
// and relocation specifiers).  Both reading modes use it.  On Windows on
// Arm it also reads the unwind directives (.seh_...) of pure assembler
// routines.
#pragma once

#include <string>

#include "asmlist/aasmtai.h"
#include "asmout/raatt.h"
#include "asmout/racpu.h"

namespace zrk {

class taarch64attreader : public tattreader {
 protected:
  void handleopcode() override;
  bool is_asmopcode(const std::string& s) override;
  bool is_register(const std::string& s) override;
  // Windows on Arm: an unwind directive, exactly as written (07114 outside
  // a pure assembler routine, and then not a directive).
  bool is_targetdirective(const std::string& s) override;
  // Reads the unwind directive and its operands into an unwind directive
  // item; the routine then supplies its own unwind directives.
  void handletargetdirective() override;

 private:
  void buildoperand(TOperand& oper, bool is64bit);
  void buildreference(TOperand& oper, bool is64bit);
  bool trybuildshifterop(TAArch64Instruction& instr, int n);
  tasmcond toconditioncode(const std::string& s, bool operand) const;
  static tsubregister parsearrangementspecifier(const std::string& s);
  uint8_t parseregindex(const std::string& s);
  void buildopcode(TAArch64Instruction& instr);
  void convertcalljmp(TAArch64Instruction& instr);
  // Reads a register token with an optional arrangement specifier.
  TRegister readregister(bool inlist, tsubregister listarrangement);
  // A relocation specifier after a name that became a reference.
  void readrelocspecifier(TOperand& oper);
  // The operand kind of a local or Pascal label named by an operand.
  void labeloperand(TOperand& oper, TAsmLabel* lab);
  // The ELF form :kind:name of a relocated symbol.
  void buildelfreloc(TOperand& oper, bool betweenbracket = false);
  // The offset expression of the current unwind directive: checked against
  // the directive's limits (07112) and appended, naming reg unless none.
  void buildsehoffset(TRegister reg);

  toppostfix actoppostfix = PF_None;
  tsubregister actarrangement = 0;
  TAArch64Instruction* curinstr = nullptr;
  // The unwind directive is_targetdirective matched last.
  tasmsehdirective actsehdirective = ash_proc;
};

// Unit initialisation: registers the modes STANDARD (1) and GAS (6).
void racpugas_initialization();

}  // namespace zrk
