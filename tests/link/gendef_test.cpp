#include "link/gendef.h"

#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

class DefFileTest : public testsupport::StartedRunTest {};

TEST_F(DefFileTest, ExportsComeNewestFirstOnWindows) {
  start("-Twin64");
  {
    tdeffile def(path("lib.def"));
    EXPECT_TRUE(def.empty());
    for (const char* e : {"A", "B", "C"}) def.addexport(e);
    EXPECT_FALSE(def.empty());
    def.writefile();
    EXPECT_EQ(read("lib.def"), "\nEXPORTS\n\tC\n\tB\n\tA\n");
    // Once only.
    def.addexport("D");
    def.writefile();
    EXPECT_EQ(read("lib.def"), "\nEXPORTS\n\tC\n\tB\n\tA\n");
  }
  // Linking was on: the written file is gone with the object.
  EXPECT_FALSE(exists("lib.def"));
}

TEST_F(DefFileTest, WithoutAnythingTheFileIsEmptyAndKeptWithoutLinking) {
  start("-s");
  {
    tdeffile def(path("p.def"));
    def.writefile();
  }
  EXPECT_TRUE(exists("p.def"));
  EXPECT_EQ(read("p.def"), "");
}

TEST_F(DefFileTest, WindowsGetsDescriptionAndVersion) {
  start("-Twin64 -Dv1.2");
  descriptionsetexplicity = true;
  description = "my lib";
  tdeffile def(path("d.def"));
  EXPECT_FALSE(def.empty());
  def.writefile();
  EXPECT_EQ(read("d.def"), "DESCRIPTION 'my lib'\nVERSION 1.2\n");
}

}  // namespace
