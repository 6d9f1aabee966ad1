// The directive items of the debug-information writers: call-frame
// directives (".cfi_startproc" ...) and the line-table directives ".file"
// and ".loc", from which the assembler builds .debug_frame and .debug_line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "asmlist/aasmtai.h"

namespace zrk {

enum tcfikind : uint8_t {
  cfi_startproc = 0,
  cfi_endproc,
  cfi_personality,
  cfi_personality_id,
  cfi_fde_data,
  cfi_lsda_encoding,
  cfi_inline_lsda,
  cfi_def_cfa,
  cfi_def_cfa_register,
  cfi_def_cfa_offset,
  cfi_adjust_cfa_offset,
  cfi_offset,
  cfi_val_offset,
  cfi_rel_offset,
  cfi_register,
  cfi_restore,
  cfi_undefined,
  cfi_same_value,
  cfi_remember_state,
  cfi_restore_state,
  cfi_return_column,
  cfi_signal_frame,
  cfi_window_save,
  cfi_escape,
  cfi_val_encoded_addr,
  // Not call-frame directives, but printed the same way: the sections the
  // frame tables go to, a source file of the line table and a line row.
  cfi_sections,
  dbg_file,
  dbg_loc
};
constexpr int tcfikind_count = dbg_loc + 1;
extern const std::array<std::string_view, tcfikind_count> CFI2STR;

// A directive with its operand text ("29, -16", "1 12").
class tai_cfi_base : public tai {
 public:
  static bool classof(const tai* p) { return p->kind == ait_cfi; }
  tai_cfi_base(tcfikind k, std::string operands) : tai(ait_cfi), cfityp(k), text(std::move(operands)) {}
  tai_cfi_base* getcopy() const override { return new tai_cfi_base(*this); }
  // The whole line: the directive name, a tab and the operands.
  std::string directive_line() const;

  tcfikind cfityp;
  std::string text;

 protected:
  tai_cfi_base(const tai_cfi_base&) = default;
};

tai_cfi_base* new_cfi_op_none(tcfikind k);
tai_cfi_base* new_cfi_op_val(tcfikind k, int64_t v);
tai_cfi_base* new_cfi_op_reg(tcfikind k, int reg);
tai_cfi_base* new_cfi_op_reg_val(tcfikind k, int reg, int64_t v);

}  // namespace zrk
