#include "link/gendef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/globtype.h"
#include "core/startup.h"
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

namespace {

// The header by target: Windows on Arm writes the description and version
// when set, the other targets none; without anything to write the file is
// empty on every target.
TEST_F(DefFileTest, HeaderByTargetAndContents) {
  const struct {
    const char* options;
    bool description;
    std::vector<std::string> exports;
    std::string text;
  } rows[] = {
      {"-Twin64", false, {}, ""},
      {"-Tlinux", false, {}, ""},
      {"-Tlinux -Dv2.0", true, {}, ""},
      {"-Tlinux", true, {"f"}, "\nEXPORTS\n\tf\n"},
      {"-Twin64", true, {"f", "g"}, "DESCRIPTION 'd'\n\nEXPORTS\n\tg\n\tf\n"},
      {"-Twin64 -Dv3", false, {"f"}, "VERSION 3\n\nEXPORTS\n\tf\n"},
  };
  for (const auto& r : rows) {
    start(std::string("-s ") + r.options);
    descriptionsetexplicity = r.description;
    description = "d";
    {
      tdeffile def(path("x.def"));
      for (const std::string& e : r.exports) def.addexport(e);
      def.writefile();
      EXPECT_TRUE(def.exportlines.empty()) << r.options;
    }
    EXPECT_EQ(read("x.def"), r.text) << r.options << " " << r.description;
    descriptionsetexplicity = false;
    compiler_startup().stop();
  }
}

// A file that can't be created is skipped without a message; one that
// can't be written ends the compilation with an input/output error.
TEST_F(DefFileTest, UncreatableIsSkippedUnwritableIsAnError) {
  start("-s -Twin64");
  {
    tdeffile def(path("no/such/dir/x.def"));
    def.addexport("f");
    def.writefile();
    EXPECT_FALSE(def.written);
  }
  tdeffile full("/dev/full");
  full.addexport("f");
  EXPECT_THROW(full.writefile(), EInOutError);
  EXPECT_FALSE(full.written);
}

}  // namespace
