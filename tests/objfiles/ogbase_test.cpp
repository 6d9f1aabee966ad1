#include "objfiles/ogbase.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/comphook.h"
#include "core/systems.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

class SectionTableTest : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"verbose"};
};

TEST_F(SectionTableTest, KindsHaveTheirOptionsAndAlignment) {
  struct Row {
    uint8_t kind;
    uint64_t options;
    int32_t align;
  };
  const std::vector<Row> rows = {{0, 0, 8},     {1, 0x07, 8},  {2, 0x0B, 16},  {3, 0x07, 16}, {4, 0x07, 8},
                                 {5, 0x03, 8},  {6, 0x06, 16}, {7, 0x1006, 8}, {8, 0x03, 4},  {9, 0x0B, 8},
                                 {12, 0x03, 8}, {14, 0x41, 8}, {15, 0xC1, 1},  {16, 0x07, 4}, {20, 0x07, 4},
                                 {22, 0x03, 8}, {23, 0x41, 8}, {24, 0x41, 1},  {28, 0x41, 1}, {29, 0x07, 8},
                                 {31, 0x0B, 8}, {33, 0x03, 8}, {66, 0x03, 8},  {67, 0x06, 8}, {69, 0x03, 8},
                                 {70, 0x01, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(TObjData::sectiontype2options(r.kind).bits(), r.options) << int(r.kind);
    EXPECT_EQ(TObjData::sectiontype2align(r.kind), r.align) << int(r.kind);
  }
}

TEST_F(SectionTableTest, SectionItemsGetTheirDataKindAndFlags) {
  tsectionprogbits progbits;
  tsectionflags flags;
  TObjData::sectiontype2progbitsandflags(2, progbits, flags);
  EXPECT_EQ(progbits, SPB_NONE);
  EXPECT_EQ(flags, (tsectionflags{SF_A, SF_X}));
  TObjData::sectiontype2progbitsandflags(6, progbits, flags);
  EXPECT_EQ(progbits, SPB_NOBITS);
  EXPECT_EQ(flags, (tsectionflags{SF_A, SF_W}));
  TObjData::sectiontype2progbitsandflags(24, progbits, flags);
  EXPECT_EQ(progbits, SPB_NONE);
  EXPECT_TRUE(flags.empty());
}

TEST_F(SectionTableTest, CoffAssemblersTakeReadOnlyDataAfterTheTarget) {
  target_asm.id = static_cast<tasm>(12);
  target_info.system = system_aarch64_win64;
  EXPECT_EQ(TObjData::sectiontype2options(4).bits(), 0x03u);
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x03u);
  EXPECT_EQ(TObjData::sectiontype2align(4), 8);
  target_info.system = system_aarch64_linux;
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x07u);
  EXPECT_EQ(TObjData::sectiontype2align(5), 8);
  target_asm.id = as_gas;
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x03u);
}

TEST_F(SectionTableTest, AKindOutsideTheTableIsAnInternalError) {
  EXPECT_THROW(TObjData::sectiontype2options(71), ECompilerAbort);
  EXPECT_THROW(TObjData::sectiontype2align(200), ECompilerAbort);
}

TEST(ObjAlign, RoundsUpToAnyMultiple) {
  EXPECT_EQ(align_aword(13, 1), 13);
  EXPECT_EQ(align_aword(13, 0), 13);
  EXPECT_EQ(align_aword(13, 8), 16);
  EXPECT_EQ(align_aword(13, 12), 24);
  EXPECT_EQ(align_qword(16, 8), 16);
  EXPECT_EQ(align_objsecofs(1, 4096), 4096u);
}

}  // namespace
