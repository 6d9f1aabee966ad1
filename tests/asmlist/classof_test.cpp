// The kind tests of the assembler-item classes (classof, behind isa, cast
// and dyn_cast) agree with the classes the items are of: over an item of
// every kind, made through the classes bound at start-up, each class's
// kind test says yes exactly when dynamic_cast finds the item to be one.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "asmlist/asmfixture.h"
#include "debuginfo/aasmcfi.h"

namespace zrk {
namespace {

using ItemClassof = asmtest::AsmListTest;

// Every item class with a kind test.
template <class... T>
struct item_classes {
  // The (mangled) names of the classes whose kind test disagrees with dynamic_cast on p.
  static std::vector<std::string> disagreeing(const tai* p) {
    std::vector<std::string> out;
    ((isa<T>(p) != (dynamic_cast<const T*>(p) != nullptr) ? out.push_back(typeid(T).name()) : void()), ...);
    return out;
  }
};

using all_classes =
    item_classes<tailineinfo, tai_section, tai_comment, tai_string, tai_datablock, tai_symbol, tai_symbol_end,
                 tai_directive, tai_label, tai_const, tai_realconst, tai_stab, tai_force_line,
                 tai_function_name, tai_symbolpair, tai_cutobject, tai_regalloc, tai_tempalloc, tai_marker,
                 tai_varloc, tai_cpu_abstract, tai_cpu_abstract_sym, taicpu, tai_align_abstract,
                 tai_seh_directive, tai_cfi_base>;

TEST_F(ItemClassof, EveryClassOfEveryKindAgreesWithDynamicCast) {
  std::vector<std::unique_ptr<tai>> made;
  // The loading class of every kind that has one (the classes bound at
  // start-up: taicpu for instructions, tai_align for alignments) ...
  for (int k = 0; k < taitype_count; ++k)
    if (aiclass[k]) made.emplace_back(aiclass[k]());
  // ... and the items made otherwise.
  made.emplace_back(taicpu::op_none(A_NOP));
  made.emplace_back(cai_align->create(8));
  made.emplace_back(tai_align_abstract::create_zeros(4));
  made.emplace_back(tai_varloc::create(nullptr, NR_X0));
  made.emplace_back(new tai_cfi_base(cfi_startproc, ""));

  std::set<int> kinds;
  for (const auto& p : made) {
    kinds.insert(p->kind);
    EXPECT_EQ(all_classes::disagreeing(p.get()), std::vector<std::string>{})
        << "item of kind " << static_cast<int>(p->kind);
  }
  // Every kind but the empty one, the unused ones and the processor
  // attributes (which have no class) is in the table.
  std::set<int> want;
  for (int k = ait_align; k < taitype_count; ++k)
    if (k != ait_unused13 && k != ait_attribute) want.insert(k);
  EXPECT_EQ(kinds, want);
}

TEST_F(ItemClassof, ChecksAndCastsFollowTheKind) {
  std::unique_ptr<tai> label(aiclass[ait_label]());
  std::unique_ptr<tai> instr(taicpu::op_none(A_NOP));
  EXPECT_TRUE(isa<tai_label>(label.get()));
  EXPECT_FALSE(isa<tailineinfo>(label.get()));
  EXPECT_EQ(dyn_cast<taicpu>(label.get()), nullptr);
  EXPECT_EQ(dyn_cast<tai_cpu_abstract>(instr.get()), instr.get());
  EXPECT_EQ(&cast<tailineinfo>(*instr), instr.get());
  EXPECT_EQ(dyn_cast_or_null<tai_label>(static_cast<tai*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace zrk
