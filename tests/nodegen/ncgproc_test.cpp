/*
 * Checks that drop_listing_markers takes the register and temp allocation markers out of a list
 * and returns the byte size of what stays, or returns -1 and leaves the list as it was when a
 * listing switch shows either kind. Each row sets the global switches, builds a fresh list and
 * compares the item kinds from before and after the call. The settings are shared state, so they
 * are saved first and put back at the end.
 */
#include "nodegen/ncgproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/settings.h"

namespace zrk {
namespace {

// A finished routine's list with markers among items of every size kind.
void fill(TAsmList& list, TAsmLabel* l) {
  list.concat(tai_regalloc::alloc(NR_X0, nullptr));
  list.concat(taicpu::op_reg_reg(A_MOV, NR_X0, NR_X1));
  list.concat(tai_regalloc::dealloc(NR_X0, nullptr));
  list.concat(tai_tempalloc::alloc(16, 8));
  list.concat(new tai_align(64, 0, 0, false));
  list.concat(new tai_label(l));
  list.concat(tai_string::create_pchar(std::string(1000, 'x')));
  list.concat(tai_const::create_32bit(7));
  list.concat(taicpu::op_cond_sym(A_B, C_NE, l));
  list.concat(tai_tempalloc::dealloc(16, 8));
}

std::vector<taitype> kinds(const TAsmList& list) {
  std::vector<taitype> r;
  for (auto* p = static_cast<const tai*>(list.first()); p; p = p->next_tai()) r.push_back(p->kind);
  return r;
}

int64_t walked_bytes(const TAsmList& list) {
  int64_t n = 0;
  for (auto* p = static_cast<const tai*>(list.first()); p; p = p->next_tai()) n += code_item_bytes(p);
  return n;
}

TEST(DropListingMarkers, GivesTheBytesOfTheItemsKeptOrNothingWhenTheListingShowsMarkers) {
  const tsettings saved = current_settings;
  TAsmLabel* l = TAsmLabel::createdetached(1);
  struct row {
    tglobalswitch shown;  // gs_asm_source: neither marker kind shown
    bool dropped;
  };
  for (const row r : {row{gs_asm_source, true}, row{gs_asm_regalloc, false}, row{gs_asm_tempalloc, false}}) {
    SCOPED_TRACE(static_cast<int>(r.shown));
    current_settings.global_switches = {r.shown};
    TAsmList list;
    fill(list, l);
    const std::vector<taitype> before = kinds(list);
    const int64_t bytes = drop_listing_markers(list);
    if (!r.dropped) {
      EXPECT_EQ(bytes, -1);
      EXPECT_EQ(kinds(list), before);
      continue;
    }
    const std::vector<taitype> kept = {ait_instruction, ait_align,  ait_label,
                                       ait_string,      ait_const, ait_instruction};
    EXPECT_EQ(kinds(list), kept);
    EXPECT_EQ(list.count(), 6);
    // In list order: mov 4, alignment 64, string 1000, constant 16 and branch 4, which makes 1088.
    // The label adds nothing, and the 32-bit constant counts as 16 rather than 4.
    EXPECT_EQ(bytes, 4 + 64 + 1000 + 16 + 4);
    EXPECT_EQ(bytes, walked_bytes(list));
  }
  // The lists refer to this label, so it may go only after the loop has destroyed the last of
  // them.
  delete l;
  current_settings = saved;
}

}  // namespace
}  // namespace zrk
