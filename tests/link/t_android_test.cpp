#include "link/t_android.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "link/cscript.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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

class AndroidLinkTest : public testsupport::StartedRunTest {
 protected:
  tlinkerandroid& ld() { return *dynamic_cast<tlinkerandroid*>(linker.get()); }
  tmodule& program() {
    auto* m = new tmodule(nullptr, "prog", path("prog.pas"), false);
    m->setmodulename("prog");
    m->unit_file_flags = uflag_static_object;
    addloadedunit(m);
    main_module = m;
    set_current_module(m);
    return *m;
  }
  // The script without the run's search directories.
  Lines script(tmodule& m) {
    ld().initsysinitunitname();
    ld().addmodulefiles(m);
    EXPECT_TRUE(ld().writeresponsefile(false));
    Lines lines;
    for (const std::string& l : read_lines(ld().templates.responsefilename))
      if (!l.starts_with("SEARCH_DIR(")) lines.push_back(l);
    return lines;
  }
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
