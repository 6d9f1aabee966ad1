#include "debuginfo/cfidwarf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "core/settings.h"
#include "core/systems.h"
#include "debuginfo/aasmcfi.h"
#include "core/comphook.h"
#include "core/verbose.h"
#include "support/internalerrors.h"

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

// The module's assembler data (for the labels), the debug switch and the
// target's flags of one test, put back after it.
class CallFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_settings_ = current_settings;
    saved_flags_ = target_info.flags;
    saved_data_ = current_asmdata;
    current_asmdata = &data_;
    target_info.flags.exclude(tf_use_hlcfi);
    target_info.flags.exclude(tf_use_psabieh);
    current_settings.module_switches.include(ms_debuginfo);
  }
  void TearDown() override {
    current_asmdata = saved_data_;
    target_info.flags = saved_flags_;
    current_settings = saved_settings_;
    do_internalerror = def_internalerror;
  }
  // One routine: its frame record pushed and set, x19 saved, the epilogue.
  void routine(TDwarfAsmCFI& cfi, TAsmList& code, bool outermost) {
    cfi.start_frame(code);
    if (outermost) cfi.outmost_frame(code);
    code.concat(taicpu::op_none(A_NOP));
    cfi.cfa_def_cfa_offset(code, 16);
    cfi.cfa_offset(code, NR_FP, -16);
    cfi.cfa_offset(code, NR_LR, -8);
    code.concat(taicpu::op_none(A_NOP));
    cfi.cfa_def_cfa_register(code, NR_FP);
    cfi.cfa_offset(code, NR_X19, -32);
    code.concat(taicpu::op_none(A_NOP));
    cfi.cfa_remember_state(code);
    cfi.cfa_restore(code, NR_LR);
    code.concat(taicpu::op_none(A_RET));
    cfi.cfa_restore_state(code);
    cfi.end_frame(code);
  }

  TAsmData data_{nullptr};

 private:
  tsettings saved_settings_;
  tsystemflags saved_flags_;
  TAsmData* saved_data_ = nullptr;
};

// The tai_consts of a list that name the symbol alone (an address).
int addresses_of(TAsmList& list, const TAsmSymbol* sym, taiconst_type t) {
  int n = 0;
  for (tai* p = static_cast<tai*>(list.first()); p; p = p->next_tai())
    if (p->kind == ait_const) {
      auto* c = static_cast<tai_const*>(p);
      if (c->sym == sym && !c->endsym && c->consttype == t) ++n;
    }
  return n;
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

// A target that asks for directives: the frame is described by them (the
// frame-table section named before the first routine only), and the
// module's tables are the assembler's.
TEST_F(CallFrameTest, DirectivesOnATargetThatAsksForThem) {
  target_info.flags.include(tf_use_hlcfi);
  TDwarfAsmCFIHighLevel cfi;
  TAsmList list;
  cfi.start_frame(list);
  cfi.cfa_def_cfa_offset(list, 16);
  cfi.cfa_offset(list, NR_FP, -16);
  cfi.cfa_def_cfa_register(list, NR_FP);
  cfi.cfa_remember_state(list);
  cfi.cfa_restore(list, NR_LR);
  cfi.cfa_restore_state(list);
  cfi.end_frame(list);
  cfi.start_frame(list);
  cfi.outmost_frame(list);
  cfi.end_frame(list);
  EXPECT_EQ(lines_of(list), (std::vector<std::string>{
                                "\t.cfi_sections\t.debug_frame", "\t.cfi_startproc", "\t.cfi_def_cfa_offset\t16",
                                "\t.cfi_offset\t29, -16", "\t.cfi_def_cfa_register\t29", "\t.cfi_remember_state",
                                "\t.cfi_restore\t30", "\t.cfi_restore_state", "\t.cfi_endproc",
                                "\t.cfi_startproc", "\t.cfi_undefined\t30", "\t.cfi_endproc"}));
  TAsmList tables;
  cfi.generate_code(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_TRUE(cfi.get_cfa_list()->empty());
}

// Without debug information (and without the table-driven exception
// scheme) nothing is written, in either form.
TEST_F(CallFrameTest, NothingWithoutDebugInformation) {
  current_settings.module_switches.exclude(ms_debuginfo);
  for (bool directives : {false, true}) {
    if (directives) target_info.flags.include(tf_use_hlcfi);
    TDwarfAsmCFIHighLevel cfi;
    TAsmList code;
    routine(cfi, code, true);
    EXPECT_EQ(code.count(), 4) << "only the instructions";
    EXPECT_EQ(cfi.tablemode(), 0);
    TAsmList tables;
    cfi.generate_code(tables);
    EXPECT_TRUE(tables.empty());
  }
}

// The table writer: a label in the code at every change of the frame, one
// instruction per change in the list, and at the end one CIE and one FDE
// per routine (in .debug_frame), the list emptied.
TEST_F(CallFrameTest, TablesOfTwoRoutines) {
  TDwarfAsmCFIHighLevel cfi;
  EXPECT_EQ(cfi.tablemode(), 1);
  TAsmList code;
  routine(cfi, code, true);
  routine(cfi, code, false);
  std::vector<uint8_t> ops;
  for (TLinkedListItem* p = cfi.get_cfa_list()->first(); p; p = p->next) {
    auto* d = static_cast<tdwarfitem*>(p);
    ops.push_back(d->op);
    if (d->op == DW_CFA_offset_extended && d->oper[0].reg == NR_FP) {
      // -16 with the data alignment factor -4.
      EXPECT_EQ(d->oper[1].value, 4);
      EXPECT_EQ(d->oper[1].enc, doe_uleb);
    }
  }
  const std::vector<uint8_t> body = {
      DW_CFA_advance_loc4, DW_CFA_def_cfa_offset,   DW_CFA_advance_loc4, DW_CFA_offset_extended,
      DW_CFA_advance_loc4, DW_CFA_offset_extended,  DW_CFA_advance_loc4, DW_CFA_def_cfa_register,
      DW_CFA_advance_loc4, DW_CFA_offset_extended,  DW_CFA_advance_loc4, DW_CFA_remember_state,
      DW_CFA_advance_loc4, DW_CFA_restore_extended, DW_CFA_advance_loc4, DW_CFA_restore_state};
  std::vector<uint8_t> want = {cfa_pseudo_fde_start, DW_CFA_advance_loc4, DW_CFA_undefined};
  want.insert(want.end(), body.begin(), body.end());
  want.push_back(cfa_pseudo_fde_end);
  want.push_back(cfa_pseudo_fde_start);
  want.insert(want.end(), body.begin(), body.end());
  want.push_back(cfa_pseudo_fde_end);
  EXPECT_EQ(ops, want);
  // Every instruction but the first of a routine has a label before it;
  // the routine's start and end are labelled too.
  int labels = 0;
  for (tai* p = static_cast<tai*>(code.first()); p; p = p->next_tai())
    if (p->kind == ait_label) {
      ++labels;
      EXPECT_EQ(static_cast<tai_label*>(p)->labsym->kind, alt_dbgframe);
      EXPECT_TRUE(static_cast<tai_label*>(p)->labsym->is_used());
    }
  EXPECT_EQ(labels, 2 * (2 + 8) + 1);

  TAsmList tables;
  cfi.generate_code(tables);
  ASSERT_FALSE(tables.empty());
  auto* sec = static_cast<tai*>(tables.first());
  ASSERT_EQ(sec->kind, ait_section);
  EXPECT_EQ(static_cast<tai_section*>(sec)->sectype, sec_debug_frame);
  // The CIE's label, then its length and its id.
  TAsmLabel* cie = nullptr;
  int consts = 0;
  for (tai* p = sec->next_tai(); p && !cie; p = p->next_tai())
    if (p->kind == ait_label && p->next_tai()->kind == ait_label) cie = static_cast<tai_label*>(p->next_tai())->labsym;
  ASSERT_NE(cie, nullptr);
  for (tai* p = static_cast<tai*>(tables.first()); p; p = p->next_tai())
    if (p->kind == ait_const && static_cast<tai_const*>(p)->consttype == aitconst_32bit_unaligned &&
        !static_cast<tai_const*>(p)->sym && static_cast<tai_const*>(p)->value == -1)
      ++consts;
  EXPECT_EQ(consts, 1) << "one CIE";
  EXPECT_EQ(addresses_of(tables, cie, aitconst_32bit_unaligned), 2) << "two FDEs point at it";
  EXPECT_TRUE(cfi.get_cfa_list()->empty());
}

// The table-driven exception scheme: .eh_frame with the "zPLR" CIE, FDEs
// pointing back at it, the LSDA given before the routine in its FDE.
TEST_F(CallFrameTest, ExceptionTables) {
  target_info.flags.include(tf_use_psabieh);
  current_settings.module_switches.exclude(ms_debuginfo);
  TDwarfAsmCFIHighLevel cfi;
  EXPECT_EQ(cfi.tablemode(), 2);
  TAsmList code;
  TAsmLabel* lsda = nullptr;
  data_.getlabel(lsda, alt_data);
  cfi.get_cfa_list()->concat(tdwarfitem::create_sym(cfa_pseudo_lsda, doe_ptr, lsda));
  routine(cfi, code, false);
  TAsmList tables;
  cfi.generate_code(tables);
  auto* sec = static_cast<tai_section*>(tables.first());
  EXPECT_EQ(sec->sectype, sec_eh_frame);
  bool augmentation = false;
  for (tai* p = static_cast<tai*>(tables.first()); p; p = p->next_tai())
    if (p->kind == ait_string && static_cast<tai_string*>(p)->str == std::string("zPLR", 5)) augmentation = true;
  EXPECT_TRUE(augmentation);
  EXPECT_EQ(addresses_of(tables, lsda, aitconst_64bit_unaligned), 1);
}

TEST_F(CallFrameTest, MisuseIsAnInternalError) {
  do_internalerror = testsupport::capture_internalerror;
  TDwarfAsmCFIHighLevel cfi;
  TAsmList code;
  testsupport::expect_internalerror(2004041213, [&] { cfi.end_frame(code); });
  testsupport::expect_internalerror(200404082, [&] { cfi.cfa_def_cfa_offset(code, 16); });
  cfi.get_cfa_list()->concat(tdwarfitem::create_const(cfa_pseudo_fde_start, doe_32bit, 0));
  TAsmList tables;
  testsupport::expect_internalerror(200404126, [&] { cfi.generate_code(tables); });
  std::unique_ptr<tdwarfitem> bad(tdwarfitem::create_const(DW_CFA_undefined, doe_uleb, 0));
  bad->oper[0].typ = dop_sym;
  testsupport::expect_internalerror(200404127, [&] { bad->generate_code(tables); });
}
