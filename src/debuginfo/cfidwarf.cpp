#include "debuginfo/cfidwarf.h"

#include "asmlist/cpubase.h"
#include "core/settings.h"
#include "debuginfo/aasmcfi.h"

namespace zrk {

namespace {

TDwarfAsmCFI* active_cfi() {
  if (!current_asmdata) return nullptr;
  return dynamic_cast<TDwarfAsmCFI*>(current_asmdata->asmcfi.get());
}

std::unique_ptr<TAsmCFI> make_dwarf_cfi() { return std::make_unique<TDwarfAsmCFI>(); }

}  // namespace

void TDwarfAsmCFI::start_frame(TAsmList& list) {
  active_ = current_settings.module_switches.contains(ms_debuginfo);
  if (!active_) return;
  if (!sections_written_) {
    list.concat(new tai_cfi_base(cfi_sections, ".debug_frame"));
    sections_written_ = true;
  }
  list.concat(new_cfi_op_none(cfi_startproc));
}

void TDwarfAsmCFI::end_frame(TAsmList& list) {
  if (!active_) return;
  list.concat(new_cfi_op_none(cfi_endproc));
  active_ = false;
}

void TDwarfAsmCFI::outmost_frame(TAsmList& list) {
  if (active_) list.concat(new_cfi_op_reg(cfi_undefined, dwarf_reg(NR_LR)));
}

void TDwarfAsmCFI::cfa_offset(TAsmList& list, TRegister reg, int64_t ofs) {
  if (active_) list.concat(new_cfi_op_reg_val(cfi_offset, dwarf_reg(reg), ofs));
}

void TDwarfAsmCFI::cfa_restore(TAsmList& list, TRegister reg) {
  if (active_) list.concat(new_cfi_op_reg(cfi_restore, dwarf_reg(reg)));
}

void TDwarfAsmCFI::cfa_def_cfa_register(TAsmList& list, TRegister reg) {
  if (active_) list.concat(new_cfi_op_reg(cfi_def_cfa_register, dwarf_reg(reg)));
}

void TDwarfAsmCFI::cfa_def_cfa_offset(TAsmList& list, int64_t ofs) {
  if (active_) list.concat(new_cfi_op_val(cfi_def_cfa_offset, ofs));
}

void TDwarfAsmCFI::remember_state(TAsmList& list) {
  if (active_) list.concat(new_cfi_op_none(cfi_remember_state));
}

void TDwarfAsmCFI::restore_state(TAsmList& list) {
  if (active_) list.concat(new_cfi_op_none(cfi_restore_state));
}

void cfi_frame_record_pushed(TAsmList& list) {
  TDwarfAsmCFI* c = active_cfi();
  if (!c) return;
  c->cfa_def_cfa_offset(list, 16);
  c->cfa_offset(list, NR_FP, -16);
  c->cfa_offset(list, NR_LR, -8);
}

void cfi_frame_pointer_set(TAsmList& list) {
  if (TDwarfAsmCFI* c = active_cfi()) c->cfa_def_cfa_register(list, NR_FP);
}

void cfi_register_saved(TAsmList& list, TRegister reg, int64_t offset_from_cfa) {
  if (TDwarfAsmCFI* c = active_cfi()) c->cfa_offset(list, reg, offset_from_cfa);
}

void cfi_epilogue_start(TAsmList& list) {
  if (TDwarfAsmCFI* c = active_cfi()) {
    c->remember_state(list);
    // sp is back at the frame record here.
    c->cfa_def_cfa_register(list, NR_SP);
  }
}

void cfi_frame_record_popped(TAsmList& list) {
  TDwarfAsmCFI* c = active_cfi();
  if (!c) return;
  c->cfa_def_cfa_offset(list, 0);
  c->cfa_restore(list, NR_FP);
  c->cfa_restore(list, NR_LR);
}

void cfi_epilogue_end(TAsmList& list) {
  if (TDwarfAsmCFI* c = active_cfi()) c->restore_state(list);
}

void cfidwarf_initialization() { casmcfi = make_dwarf_cfi; }

}  // namespace zrk
