/*
 * Checks the Linux linking steps on small temporary programs: which start-up files, libraries and
 * sections go into the linker script, and which command lines ld, objcopy and strip then get. A
 * test calls start() with compiler options, takes the module from program() and fills its file
 * lists; only then does ld() choose the start-up unit and collect the files, because both depend
 * on those lists. LinuxLinkTest looks at the script and the templates without running a tool.
 * LinuxMakeTest goes on to makeexecutable() or makesharedlibrary() with fake tools, whose recorded
 * arguments the tests read back from .args files.
 */
#include "link/t_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/verbose.h"
#include "link/cscript.h"
#include "linktest.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

using testsupport::Lines;
using testsupport::operator+;

// The scripts that are compared whole end with this block. INSERT AFTER makes ld add the output
// sections to its built-in script; without it, a script given with -T would replace that one. KEEP
// holds the .zrk input sections even when ld drops unreferenced ones.
const Lines section_block = {"SECTIONS",
                             "{",
                             "  .zrkdata           :",
                             "  {",
                             "    KEEP (*(.zrk .zrk.n_version .zrk.n_links))",
                             "  }",
                             "  .threadvar : { *(.threadvar .threadvar.* .gnu.linkonce.tv.*) }",
                             "}",
                             "INSERT AFTER .data;"};

class LinuxLinkTest : public testsupport::TargetLinkTest<tlinkerlinux> {
 protected:
  // The linker script for the program after its files went to the linker,
  // without the search directories of the run.
  Lines script(tmodule& m) { return response_lines(m, {"SEARCH_DIR("}); }
  std::string responsefile() { return ld().templates.responsefilename; }
  std::string exetemplate() { return ld().templates.exetemplates[0]; }
  void crt_files() {
    for (const char* f : {"crt/crti.o", "crt/crtbegin.o", "crt/crtend.o", "crt/crtn.o"}) write(f, "");
  }
};

TEST_F(LinuxLinkTest, AProgramWithoutLibrariesStartsAtPrt0) {
  write("prt0.o", "");
  start("-Xd");
  tmodule& m = program();
  m.other_objects.add(path("prog.o"), lm_always);
  // Without a prt0end beside it, prt0 is the only start-up object.
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", path("prog.o"), ")"} + section_block));
  EXPECT_EQ(ld().sysinitunitname, "si_prc");
  EXPECT_EQ(ld().prtobj, "prt0");
  EXPECT_TRUE(exetemplate().ends_with(" -T $RES -e _start")) << exetemplate();
}

TEST_F(LinuxLinkTest, Prt0EndFromBesidePrt0ComesAfterEveryObject) {
  write("rtl/prt0.o", "");
  write("rtl/prt0end.o", "");
  // A second prt0end, in the current folder: it must lose against the one in rtl, where -Furtl
  // makes the linker find prt0. Otherwise the start and end objects could come from two different
  // run-time libraries.
  write("prt0end.o", "");
  start("-Xd -Furtl");
  tmodule& m = program();
  m.other_objects.add(path("prog.o"), lm_always);
  // The one beside prt0, not the one of the current folder.
  EXPECT_EQ(script(m), (Lines{"INPUT(", "./rtl/prt0.o", path("prog.o"), "./rtl/prt0end.o", ")"} + section_block));
}

TEST_F(LinuxLinkTest, TheCLibraryAloneGivesAGroupAndTheCStartupFiles) {
  crt_files();
  write("cprt0.o", "");
  start("-Xd -Fl" + path("crt"));
  tmodule& m = program();
  m.other_objects.add(path("prog.o"), lm_always);
  // The entry c alone switches the start-up from prt0 to cprt0 and brings in the C start-up files.
  // crti.o and crtbegin.o must precede the objects, and crtend.o and crtn.o must follow, since
  // they open and close the initialisation and termination sections.
  m.other_shared_libs.add("c", lm_always);
  // The library path keeps directories below the current one relative.
  EXPECT_EQ(script(m), (Lines{"INPUT(", "cprt0.o", "./crt/crti.o", "./crt/crtbegin.o", path("prog.o"), ")",
                              "GROUP(", "-lc", ")", "INPUT(", "./crt/crtend.o", "./crt/crtn.o", ")"} +
                        section_block));
  EXPECT_EQ(ld().sysinitunitname, "si_c");
  EXPECT_TRUE(exetemplate().ends_with(" -e _start"));
}

TEST_F(LinuxLinkTest, OtherSharedLibrariesComeBeforeTheCLibrary) {
  crt_files();
  write("cprt0.o", "");
  start("-Xd -Fl" + path("crt"));
  tmodule& m = program();
  m.other_shared_libs.add("libm.so", lm_always);
  m.other_shared_libs.add("c", lm_always);
  const Lines lines = script(m);
  const Lines shared = {"INPUT(", "-lm", ")", "GROUP(", "-lc", ")"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), shared.begin(), shared.end()), lines.end());
  EXPECT_TRUE(exetemplate().ends_with(" -e _start"));
}

TEST_F(LinuxLinkTest, SharedLibrariesWithoutTheCLibraryStartDynamically) {
  write("prt0.o", "");
  start("-Xd");
  tmodule& m = program();
  // The lib prefix, the .so ending and the version after it all go, so libz.so.1 gives -lz.
  // Without a c entry the program keeps prt0 but is entered at _dynamic_start.
  m.other_shared_libs.add("libz.so.1", lm_always);
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", ")", "INPUT(", "-lz", ")"} + section_block));
  EXPECT_TRUE(exetemplate().ends_with(" -e _dynamic_start"));
}

TEST_F(LinuxLinkTest, StaticLibrariesAreAGroup) {
  write("prt0.o", "");
  write("libx.a", "");
  start("-Xd");
  tmodule& m = program();
  // The bare name x is written as the file libx.a, not as -lx. ld searches a GROUP repeatedly
  // until no new undefined symbol turns up, so static libraries may refer to each other in either
  // order.
  m.other_static_libs.add("x", lm_always);
  EXPECT_EQ(script(m), (Lines{"INPUT(", "prt0.o", ")", "GROUP(", "libx.a", ")"} + section_block));
}

TEST_F(LinuxLinkTest, OldBinutilsGetNoInsertAndNoScriptOption) {
  write("prt0.o", "");
  // For old binutils the script brings its own .data statement in place of INSERT, and the command
  // names it without -T. ld then takes it as an input file and, finding no object in it, reads it
  // as a script.
  start("-Xd -X9");
  tmodule& m = program();
  const Lines lines = script(m);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  .data           :"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "INSERT AFTER .data;"), lines.end());
  EXPECT_EQ(exetemplate(),
            "ld  $OPT $DYNLINK $STATIC $GCSECTIONS $STRIP $MAP $LTO -L. -o $EXE $RES -e _start");
}

TEST_F(LinuxLinkTest, NamesThatDoNotFitTheScriptAreErrors) {
  write("prt0.o", "");
  std::filesystem::create_directories(path("q\"dir"));
  start("-Xd -Fl" + path("q\"dir"));
  tmodule& m = program();
  // Written as it stands, this name would close the list after m and open a second INPUT
  // statement. The folder with the quote fails in the same run, so both messages show that the
  // first bad name doesn't end the checking.
  m.other_shared_libs.add("m) INPUT(evil", lm_always);
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  EXPECT_FALSE(ld().writeresponsefile(false));
  EXPECT_TRUE(said("Name \"./q\"dir/\" cannot be written into a linker file"));
  EXPECT_TRUE(said("Name \"m) INPUT(evil\" cannot be written into a linker file"));
  // A script that misses names isn't written.
  EXPECT_FALSE(exists(responsefile()));
}

// A library's script has its version block: the exported names global,
// everything else local; it names no dynamic linker and no C library.
TEST_F(LinuxLinkTest, ALibraryExportsItsNamesThroughTheVersionScript) {
  write("dllprt0.o", "");
  start("-Xd");
  tmodule& m = program();
  m.builds_library = true;
  // Inserted as b, a but expected as a, b: the version block lists the names sorted.
  for (const char* name : {"b", "a"}) exportlib->exported_names()->insert(name);
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  EXPECT_TRUE(ld().writeresponsefile(true));
  Lines lines;
  for (const std::string& l : read_lines(responsefile()))
    if (!l.starts_with("SEARCH_DIR(")) lines.push_back(l);
  EXPECT_EQ(lines, (Lines{"VERSION", "{", "  {", "    global:", "      a;", "      b;",
                          "    local:", "      *;", "  };", "}", "INPUT(", "dllprt0.o", ")"} +
                    section_block));
  EXPECT_TRUE(exportlib->exported_names()->empty());
  EXPECT_EQ(ld().sysinitunitname, "si_dll");
}

// Runs the link itself. -XPx- puts x- before the tool names and -FD gives their folder, so the
// fake x-ld, x-objcopy and x-strip are called instead of the host's tools.
class LinuxMakeTest : public LinuxLinkTest {
 protected:
  void SetUp() override {
    LinuxLinkTest::SetUp();
    write("prt0.o", "");
    for (const char* t : {"x-ld", "x-objcopy", "x-strip"}) fake_tool(t);
  }
  // The fake tools make no executable whose sizes could be shown.
  void start_with(const std::string& options) {
    start("-Xd -XPx- -FD" + tooldir() + " " + options);
    status.verbosity_mask &= ~static_cast<int32_t>(level_info);
  }
};

TEST_F(LinuxMakeTest, LdRunsOnTheScriptAndTheScriptGoes) {
  start_with("-k--build-id");
  tmodule& m = program();
  write("prog", "stale");
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  // makeexecutable() writes the script, runs ld on it and deletes it after success, so there is no
  // call of writeresponsefile() here.
  EXPECT_TRUE(ld().makeexecutable());
  // Without -g the objects' debug sections stay out (-S).
  EXPECT_EQ(read_lines("x-ld.args"),
            (Lines{"--build-id", "-S", "-L.", "-o", path("prog"), "-T", responsefile(), "-e", "_start"}));
  EXPECT_FALSE(exists(responsefile()));
  // The fake ld makes nothing: the old program is gone.
  EXPECT_FALSE(exists("prog"));
  EXPECT_TRUE(said("Using util " + path("tools/x-ld")));
}

class LinuxDebugLinkTest : public LinuxMakeTest, public ::testing::WithParamInterface<const char*> {};

// Debug or line information keeps the objects' debug sections.
TEST_P(LinuxDebugLinkTest, KeepsTheDebugSections) {
  start_with(GetParam());
  tmodule& m = program();
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  EXPECT_TRUE(ld().makeexecutable());
  EXPECT_EQ(read_lines("x-ld.args"), (Lines{"-L.", "-o", path("prog"), "-T", responsefile(), "-e", "_start"}));
}

INSTANTIATE_TEST_SUITE_P(Options, LinuxDebugLinkTest, ::testing::Values("-g", "-gl", "-gw3"));

TEST_F(LinuxMakeTest, ALibraryIsLinkedSharedWithItsStartAndExitAndStripped) {
  write("dllprt0.o", "");
  // For a library, -Xs doesn't reach ld as -s. strip runs on the finished file instead, with
  // options that keep the global symbols by which programs use the library.
  start_with("-Xs");
  tmodule& m = program();
  m.builds_library = true;
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  EXPECT_TRUE(ld().makesharedlibrary());
  EXPECT_EQ(read_lines("x-ld.args"),
            (Lines{"-init", "ZRK_SHARED_LIB_START", "-fini", "ZRK_LIB_EXIT", "-soname", "libprog.so",
                   "-shared", "-L.", "-o", path("libprog.so"), "-T", responsefile()}));
  EXPECT_EQ(read_lines("x-strip.args"), (Lines{"--discard-all", "--strip-debug", path("libprog.so")}));
  EXPECT_FALSE(exists(responsefile()));
}

// A soname the template can't hold is refused, not shortened into the
// name of another file.
TEST_F(LinuxMakeTest, ASonameTooLongIsAnError) {
  start_with("");
  tmodule& m = program();
  m.builds_library = true;
  // 81 letters and .so make 84 characters, over the limit of 80.
  m.shared_library_file = path(std::string(81, 'l') + ".so");
  ld().initsysinitunitname();
  EXPECT_FALSE(ld().makesharedlibrary());
  EXPECT_TRUE(said("Name too long (max. 80 characters): \"" + std::string(81, 'l') + ".so\""));
  EXPECT_FALSE(exists("x-ld.args"));
}

TEST_F(LinuxMakeTest, ASeparateDebugFileIsMadeAfterLinkingAndStripsInstead) {
  // With both options ld must not get -s, or the debug information would be gone before the
  // separate file is made. objcopy ties prog to that file, and strip does the stripping.
  start_with("-Xg -Xs");
  tmodule& m = program();
  ld().initsysinitunitname();
  EXPECT_TRUE(ld().makeexecutable());
  const Lines args = read_lines("x-ld.args");
  EXPECT_EQ(std::find(args.begin(), args.end(), "-s"), args.end());
  EXPECT_EQ(read_lines("x-objcopy.args"), (Lines{"--add-gnu-debuglink=" + m.debug_file, path("prog")}));
  EXPECT_EQ(read_lines("x-strip.args"), (Lines{"--strip-unneeded", path("prog")}));
}

TEST_F(LinuxMakeTest, AScriptThatCannotBeWrittenLinksNothing) {
  start_with("");
  tmodule& m = program();
  write("prog", "stale");
  // /dev/full can be opened but fails when written to, so the error comes from writing the script
  // and not from creating it. The link needs the script's name and so has to follow start_with().
  std::filesystem::create_symlink("/dev/full", path(responsefile()));
  ld().initsysinitunitname();
  ld().addmodulefiles(m);
  EXPECT_FALSE(ld().makeexecutable());
  EXPECT_TRUE(said("Can't write file \"" + responsefile() + "\": No space left on device"));
  EXPECT_FALSE(exists("x-ld.args"));
  EXPECT_FALSE(exists("prog"));
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(LinuxMakeTest, AFailingLdIsAnErrorAndLeavesTheScript) {
  fake_tool("x-ld", 1);
  start_with("");
  program();
  ld().initsysinitunitname();
  EXPECT_FALSE(ld().makeexecutable());
  EXPECT_TRUE(said("Error while linking"));
  EXPECT_TRUE(exists(responsefile()));
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(LinuxMakeTest, WithoutLinkingTheCommandGoesIntoTheScript) {
  start_with("-s");
  program();
  write("prog", "old");
  ld().initsysinitunitname();
  EXPECT_TRUE(ld().makeexecutable());
  EXPECT_FALSE(exists("x-ld.args"));
  EXPECT_TRUE(exists(responsefile()));  // for the script
  Lines lines;
  for (const std::string& l : strings(ASMRES->lines)) lines.push_back(l);
  EXPECT_EQ(lines[0], "echo Linking '" + path("prog") + "'");
  EXPECT_EQ(lines[4], "'" + path("tools/x-ld") + "' '-S' '-L.' '-o' '" + path("prog") + "' '-T' '" +
                          responsefile() + "' '-e' '_start'");
}

TEST_F(LinuxMakeTest, NothingIsLinkedAfterAnError) {
  start_with("");
  program();
  write("prog", "stale");
  // An earlier error stops makeexecutable() ahead of ld, yet the old program is still removed, so
  // a failed build leaves no outdated one behind.
  generateerror();
  ld().initsysinitunitname();
  EXPECT_FALSE(ld().makeexecutable());
  EXPECT_FALSE(exists("x-ld.args"));
  EXPECT_FALSE(exists("prog"));
}

}  // namespace
