// Call-frame information: how each routine's frame is laid out, so that a
// debugger unwinds through it.  The table writer records one call-frame
// instruction per change of the frame (at a label placed in the routine's
// code) and writes, at the end of the module, a CIE and one FDE per
// routine into .debug_frame (.eh_frame for the table-driven exception
// scheme).  On a target that asks for call-frame directives the same
// changes become ".cfi_*" directives in the code, from which the assembler
// builds the tables.  Without debug information (and without the
// table-driven scheme) nothing is written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "asmlist/aasmdata.h"

namespace zrk {

class TAsmLabel;
class TAsmSymbol;

// How an operand of a call-frame instruction is written.
enum tdwarfoperenc : uint8_t {
  doe_uleb = 0,  // unsigned LEB128
  doe_sleb,      // signed LEB128
  doe_ptr,       // an address (8 bytes)
  doe_32bit,
  doe_16bit,
  doe_8bit
};

// What an operand holds.
enum tdwarfopertype : uint8_t {
  dop_reg = 0,   // a register, written as its DWARF number
  dop_const,     // a constant
  dop_sym,       // a symbol's address
  dop_reloffset  // the distance from one symbol to another
};

struct tdwarfoper {
  tdwarfoperenc enc = doe_uleb;
  tdwarfopertype typ = dop_const;
  TRegister reg = REG_NONE;
  int64_t value = 0;
  TAsmSymbol* sym = nullptr;     // dop_sym, and the start of dop_reloffset
  TAsmSymbol* endsym = nullptr;  // the end of dop_reloffset
};

// The call-frame opcodes written, and the pseudo-operations that frame the
// instructions of one routine in the list (never written as such).
enum : uint8_t {
  DW_CFA_advance_loc4 = 0x04,
  DW_CFA_offset_extended = 0x05,
  DW_CFA_restore_extended = 0x06,
  DW_CFA_undefined = 0x07,
  DW_CFA_remember_state = 0x0a,
  DW_CFA_restore_state = 0x0b,
  DW_CFA_def_cfa = 0x0c,
  DW_CFA_def_cfa_register = 0x0d,
  DW_CFA_def_cfa_offset = 0x0e,
  DW_CFA_offset_extended_sf = 0x11,
  cfa_pseudo_fde_start = 240,  // one dop_reloffset operand: frame start to frame end
  cfa_pseudo_fde_end = 241,
  cfa_pseudo_lsda = 242  // one dop_sym operand: the LSDA label of the next FDE
};

// One call-frame instruction with up to two operands.
class tdwarfitem : public TLinkedListItem {
 public:
  explicit tdwarfitem(uint8_t aop) : op(aop) {}
  static tdwarfitem* create_reg(uint8_t op, tdwarfoperenc enc, TRegister reg);
  static tdwarfitem* create_const(uint8_t op, tdwarfoperenc enc, int64_t value);
  static tdwarfitem* create_sym(uint8_t op, tdwarfoperenc enc, TAsmSymbol* sym);
  static tdwarfitem* create_reloffset(uint8_t op, tdwarfoperenc enc, TAsmSymbol* from, TAsmSymbol* to);
  static tdwarfitem* create_reg_const(uint8_t op, tdwarfoperenc regenc, TRegister reg, tdwarfoperenc constenc,
                                      int64_t value);
  tdwarfitem* getcopy() const override { return new tdwarfitem(*this); }

  // The opcode byte and the operands in their encodings (internal error
  // 200404127 for a symbol operand that is no address).
  void generate_code(TAsmList& list) const;

  uint8_t op;
  uint8_t ops = 0;
  std::array<tdwarfoper, 2> oper{};

 protected:
  tdwarfitem(const tdwarfitem&) = default;
};

// The table mode, decided when the first frame is described: 0 no tables,
// 1 .debug_frame (debug information), 2 .eh_frame (the target's
// table-driven exception scheme).
class TDwarfAsmCFI : public TAsmCFI {
 public:
  TDwarfAsmCFI() = default;
  uint8_t tablemode();

 private:
  bool decided_ = false;
  uint8_t tablemode_ = 0;
};

// The table writer.
class TDwarfAsmCFILowLevel : public TDwarfAsmCFI {
 public:
  TDwarfAsmCFILowLevel();
  ~TDwarfAsmCFILowLevel() override;

  void generate_code(TAsmList& list) override;
  void start_frame(TAsmList& list) override;
  void end_frame(TAsmList& list) override;
  void outmost_frame(TAsmList& list) override;
  void cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) override;
  void cfa_restore(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_register(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_offset(TAsmList& list, int64_t ofs) override;
  void cfa_remember_state(TAsmList& list) override;
  void cfa_restore_state(TAsmList& list) override;
  TAsmLabel* get_frame_start() override;
  TAsmList* get_cfa_list() override { return cfalist_.get(); }
  // The CIE's instructions: the state at a routine's entry.
  virtual void generate_initial_instructions(TAsmList& list);

  const uint8_t code_alignment_factor = 1;
  const int8_t data_alignment_factor = -4;

 private:
  TAsmLabel* newlabel();
  // A label at the current end of the code and the advance to it from the
  // last described position (internal error 200404082 outside a frame).
  void cfa_advance_loc(TAsmList& list);

  std::unique_ptr<TAsmList> cfalist_;
  TAsmLabel* framestart_ = nullptr;
  TAsmLabel* frameend_ = nullptr;
  TAsmLabel* lastloc_ = nullptr;
};

// The class bound at start-up: directives on targets that ask for them,
// else the tables.
class TDwarfAsmCFIHighLevel : public TDwarfAsmCFILowLevel {
 public:
  void generate_code(TAsmList& list) override;
  void start_frame(TAsmList& list) override;
  void end_frame(TAsmList& list) override;
  void outmost_frame(TAsmList& list) override;
  void cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) override;
  void cfa_restore(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_register(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_offset(TAsmList& list, int64_t ofs) override;
  void cfa_remember_state(TAsmList& list) override;
  void cfa_restore_state(TAsmList& list) override;

 private:
  // Directives are written (the target asks for them and a table mode is
  // on).
  bool directives();
  bool sections_written_ = false;
};

void cfidwarf_initialization();

}  // namespace zrk
