#include "debuginfo/cfidwarf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmlist/cpubase.h"
#include "core/settings.h"
#include "debuginfo/aasmcfi.h"

using namespace zrk;

namespace {

std::vector<std::string> lines_of(TAsmList& list) {
  std::vector<std::string> out;
  for (tai* p = static_cast<tai*>(list.first()); p; p = p->next_tai()) {
    EXPECT_EQ(p->kind, ait_cfi);
    out.push_back(static_cast<tai_cfi_base*>(p)->directive_line());
  }
  return out;
}

}  // namespace

TEST(CallFrameDirectives, NamesOfTheDirectiveKinds) {
  EXPECT_EQ(CFI2STR[cfi_startproc], ".cfi_startproc");
  EXPECT_EQ(CFI2STR[cfi_def_cfa_register], ".cfi_def_cfa_register");
  EXPECT_EQ(CFI2STR[cfi_offset], ".cfi_offset");
  EXPECT_EQ(CFI2STR[cfi_restore_state], ".cfi_restore_state");
  EXPECT_EQ(CFI2STR[cfi_val_encoded_addr], ".cfi_val_encoded_addr");
  EXPECT_EQ(CFI2STR[dbg_loc], ".loc");
  std::unique_ptr<tai_cfi_base> item(new_cfi_op_reg_val(cfi_offset, 29, -16));
  EXPECT_EQ(item->directive_line(), "\t.cfi_offset\t29, -16");
  std::unique_ptr<tai_cfi_base> copy(item->getcopy());
  EXPECT_EQ(copy->directive_line(), item->directive_line());
  std::unique_ptr<tai_cfi_base> none(new_cfi_op_none(cfi_endproc));
  EXPECT_EQ(none->directive_line(), "\t.cfi_endproc");
}

// A routine of a module with debug information: the frame is described
// (the frame-table section named before the first routine only); without
// debug information nothing is written.
TEST(CallFrameDirectives, WrittenOnlyWithDebugInformation) {
  const tsettings saved = current_settings;
  TDwarfAsmCFI cfi;
  TAsmList list;
  current_settings.module_switches.include(ms_debuginfo);
  cfi.start_frame(list);
  cfi.cfa_def_cfa_offset(list, 16);
  cfi.cfa_offset(list, NR_FP, -16);
  cfi.cfa_def_cfa_register(list, NR_FP);
  cfi.remember_state(list);
  cfi.cfa_restore(list, NR_LR);
  cfi.restore_state(list);
  cfi.end_frame(list);
  cfi.start_frame(list);
  cfi.outmost_frame(list);
  cfi.end_frame(list);
  EXPECT_EQ(lines_of(list), (std::vector<std::string>{
                                "\t.cfi_sections\t.debug_frame", "\t.cfi_startproc", "\t.cfi_def_cfa_offset\t16",
                                "\t.cfi_offset\t29, -16", "\t.cfi_def_cfa_register\t29", "\t.cfi_remember_state",
                                "\t.cfi_restore\t30", "\t.cfi_restore_state", "\t.cfi_endproc",
                                "\t.cfi_startproc", "\t.cfi_undefined\t30", "\t.cfi_endproc"}));
  TAsmList none;
  current_settings.module_switches.exclude(ms_debuginfo);
  cfi.start_frame(none);
  cfi.cfa_def_cfa_offset(none, 16);
  cfi.end_frame(none);
  EXPECT_TRUE(none.empty());
  current_settings = saved;
}
