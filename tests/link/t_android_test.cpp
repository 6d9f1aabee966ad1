#include "link/t_android.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/cscript.h"
#include "linktest.h"

using namespace zrk;

namespace {

using testsupport::Lines;
using testsupport::operator+;

const Lines section_block = {"SECTIONS",
                             "{",
                             "  .data           :",
                             "  {",
                             "    KEEP (*(.zrk .zrk.n_version .zrk.n_links))",
                             "  }",
                             "}",
                             "INSERT AFTER .data1",
                             "ZRK_JNI_ON_LOAD = 0;",
                             "ZRK_LIB_MAIN_ANDROID = PASCALMAIN;"};

class AndroidLinkTest : public testsupport::TargetLinkTest<tlinkerandroid> {
 protected:
  // The script without the run's search directories.
  Lines script(tmodule& m) { return response_lines(m, {"SEARCH_DIR("}); }
  void start_objects() {
    for (const char* f : {"ndk/crtbegin_dynamic.o", "ndk/crtbegin_static.o", "ndk/crtend_android.o"})
      write(f, "");
    write("prt0.o", "");
  }
};

// The C library entry alone: no -l block, a group of -lc; the start object
// between the start-up object and the program's objects.
TEST_F(AndroidLinkTest, AProgramLinksTheCLibraryThroughAGroup) {
  start_objects();
  start("-Tandroid -Xd -Fl" + path("ndk"));
  tmodule& m = program();
  m.other_objects.add(path("prog.o"), lm_always);
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", "./ndk/crtbegin_dynamic.o", path("prog.o"), ")",
                                             "GROUP(", "-lc", ")", "INPUT(", "./ndk/crtend_android.o", ")"} +
                           section_block));
  EXPECT_EQ(ld().prtobj, "prt0");
  EXPECT_TRUE(ld().sysinitunitname.empty());
  EXPECT_TRUE(ld().templates.exetemplates[0].ends_with("-T $RES -o $EXE --entry=_start"));
  EXPECT_EQ(ld().templates.dynlinkername, "/system/bin/linker64");
}

// One more library: both -l lines (the C library entry added last), then
// the group repeats -lc.
TEST_F(AndroidLinkTest, AnotherLibraryGivesBothLibrariesAndTheGroup) {
  start_objects();
  start("-Tandroid -Xd -Fl" + path("ndk"));
  tmodule& m = program();
  m.other_shared_libs.add("liblog.so", lm_always);
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", "./ndk/crtbegin_dynamic.o", ")", "INPUT(", "-llog",
                                             "-lc", ")", "GROUP(", "-lc", ")", "INPUT(",
                                             "./ndk/crtend_android.o", ")"} +
                           section_block));
}

// Statically, not position independent: no version block; the compiler
// support library joins the group; start and end objects that are not
// found are named plainly.
TEST_F(AndroidLinkTest, AStaticProgramGroupsTheSupportLibrary) {
  write("prt0.o", "");
  start("-Tandroid -Xd -Xt -Cg-");
  tmodule& m = program();
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", "crtbegin_static.o", ")", "GROUP(", "-lgcc", "-lc", ")",
                              "INPUT(", "crtend_android.o", ")"} +
                        section_block));
}

}  // namespace
