// Call-frame information as assembler directives: every routine is framed
// by ".cfi_startproc"/".cfi_endproc" and its prologue and epilogue tell
// where the frame record and the saved registers are, so that a debugger
// unwinds through it.  The assembler writes the tables into .debug_frame.
// Only modules with debug information get them.
#pragma once

#include <cstdint>

#include "asmlist/aasmdata.h"

namespace zrk {

class TDwarfAsmCFI : public TAsmCFI {
 public:
  TDwarfAsmCFI() = default;
  void start_frame(TAsmList& list) override;
  void end_frame(TAsmList& list) override;
  void outmost_frame(TAsmList& list) override;
  void cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) override;
  void cfa_restore(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_register(TAsmList& list, TRegister reg) override;
  void cfa_def_cfa_offset(TAsmList& list, int64_t ofs) override;
  void remember_state(TAsmList& list);
  void restore_state(TAsmList& list);

 private:
  // Whether the current routine is described (its module has debug
  // information); decided at its start.
  bool active_ = false;
  bool sections_written_ = false;
};

// The frame code's notes; nothing when the module writes no frame tables.
// After "stp x29, x30, [sp, #-16]!" and "mov x29, sp":
void cfi_frame_record_pushed(TAsmList& list);
void cfi_frame_pointer_set(TAsmList& list);
// A register saved at a distance below the frame record.
void cfi_register_saved(TAsmList& list, TRegister reg, int64_t offset_from_cfa);
// Around the epilogue: before the frame record is loaded, after it and
// after the return (the rows after it are those of the body again).
void cfi_epilogue_start(TAsmList& list);
void cfi_frame_record_popped(TAsmList& list);
void cfi_epilogue_end(TAsmList& list);

void cfidwarf_initialization();

}  // namespace zrk
