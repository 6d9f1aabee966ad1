// The Objective-C metadata of a module is written by the writer class
// bound at start-up, and only in the Objective-C mode.
#include "metadata/objcgutl.h"

#include "asmlist/cnstfixture.h"
#include "core/globals.h"

using namespace zrk;
using namespace zrk::gastest;

namespace {

// A writer that only counts the lists it was asked for.
struct trecordingwriter final : tobjcrttiwriter {
  static inline int made = 0;
  static inline int infos = 0;
  trecordingwriter() : tobjcrttiwriter(1) { ++made; }
  void gen_objc_protocol(TAsmList&, tobjectdef*, TAsmSymbol*&) override {}
  void gen_objc_category_sections(TAsmList&, tobjectdef*, TAsmSymbol*&, tdef*&) override {}
  void gen_objc_classes_sections(TAsmList&, tobjectdef*, TAsmSymbol*&, tdef*&) override {}
  void gen_objc_info_sections(TAsmList&) override { ++infos; }
};

class ObjcWriterTest : public cnsttest::TypedConstTest {
 protected:
  void SetUp() override {
    cnsttest::TypedConstTest::SetUp();
    trecordingwriter::made = trecordingwriter::infos = 0;
  }
  void TearDown() override {
    cobjcrttiwriter = saved_;
    cnsttest::TypedConstTest::TearDown();
  }
  TObjcRTTIWriterClass saved_ = nullptr;
};

TEST_F(ObjcWriterTest, TheStartUpBindsAWriterClass) {
  start_builder_module();
  ASSERT_NE(cobjcrttiwriter, nullptr);
  EXPECT_NE(cobjcrttiwriter(), nullptr);
}

TEST_F(ObjcWriterTest, TheModuleIsWrittenByTheBoundClassInTheObjectiveCModeOnly) {
  start_builder_module("-Tdarwin");
  saved_ = cobjcrttiwriter;
  cobjcrttiwriter = objcrttiwriterclass<trecordingwriter>();
  current_settings.modeswitches.exclude(m_objectivec1);
  maybegenerateobjectivecimageinfo(nullptr, nullptr);
  EXPECT_EQ(trecordingwriter::made, 0);
  EXPECT_TRUE(current_asmdata->list(al_objc_data).empty());

  current_settings.modeswitches.include(m_objectivec1);
  maybegenerateobjectivecimageinfo(nullptr, nullptr);
  EXPECT_EQ(trecordingwriter::made, 1);
  EXPECT_EQ(trecordingwriter::infos, 1);
  // The image information is the module's own, whatever the writer.
  EXPECT_NE(tree_text(current_asmdata->list(al_objc_data)).find("_OBJC_IMAGE_INFO"), std::string::npos);
}

}  // namespace
