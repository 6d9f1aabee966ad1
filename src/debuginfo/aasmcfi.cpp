/*
 * Makes call-frame directives for assembler output: the factories turn their operands into text at
 * once, and directive_line later joins that text to the name of the kind.
 */
#include "debuginfo/aasmcfi.h"

namespace zrk {

// Indexed by tcfikind, so the order must match that enumeration; a name left out would shift the
// later ones and leave the last empty.
const std::array<std::string_view, tcfikind_count> CFI2STR = {
    ".cfi_startproc",     ".cfi_endproc",       ".cfi_personality",   ".cfi_personality_id",
    ".cfi_fde_data",      ".cfi_lsda_encoding", ".cfi_inline_lsda",   ".cfi_def_cfa",
    ".cfi_def_cfa_register", ".cfi_def_cfa_offset", ".cfi_adjust_cfa_offset", ".cfi_offset",
    ".cfi_val_offset",    ".cfi_rel_offset",    ".cfi_register",      ".cfi_restore",
    ".cfi_undefined",     ".cfi_same_value",    ".cfi_remember_state", ".cfi_restore_state",
    ".cfi_return_column", ".cfi_signal_frame",  ".cfi_window_save",   ".cfi_escape",
    ".cfi_val_encoded_addr", ".cfi_sections",   ".file",              ".loc"};

std::string tai_cfi_base::directive_line() const {
  std::string s = "\t";
  s += CFI2STR[cfityp];
  // Without operands the line ends at the name, with no trailing tab.
  if (!text.empty()) {
    s += '\t';
    s += text;
  }
  return s;
}

tai_cfi_base* new_cfi_op_none(tcfikind k) { return new tai_cfi_base(k, std::string()); }
tai_cfi_base* new_cfi_op_val(tcfikind k, int64_t v) { return new tai_cfi_base(k, std::to_string(v)); }
tai_cfi_base* new_cfi_op_reg(tcfikind k, int reg) { return new tai_cfi_base(k, std::to_string(reg)); }
// Register 6 and value -16 give the operand text "6, -16".
tai_cfi_base* new_cfi_op_reg_val(tcfikind k, int reg, int64_t v) {
  return new tai_cfi_base(k, std::to_string(reg) + ", " + std::to_string(v));
}

}  // namespace zrk
