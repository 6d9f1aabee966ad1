/*
 * Runs the two resource steps of a module on real files, with shell scripts standing in for the
 * resource tools. compileresourcefiles copies compiled files to the output directory, sends
 * scripts through a tool and rewrites the module's resource_files to match. collectresourcefiles
 * hands the files to a tool through a list file and adds the resulting object to other_objects.
 * Both work on global state, so each test that runs them calls start() first and then program(),
 * which sets the current and the main module.
 */
#include "link/comprsrc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "link/cscript.h"
#include "link/link.h"
#include "modules/fmodule.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

using Lines = std::vector<std::string>;

// The empty entry that begins every 32-bit Windows .res file.
const std::string res_header("\0\0\0\0\x20\0\0\0\xFF\xFF\0\0\xFF\xFF\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);

Lines strings_of(const TCmdStrList& l) {
  Lines r;
  for (const std::string& s : strings(l)) r.push_back(s);
  return r;
}

class ResourceTest : public testsupport::StartedRunTest {
 protected:
  void TearDown() override {
    // The global still points to this test's module, so it is cleared before the base class ends
    // the run.
    main_module = nullptr;
    StartedRunTest::TearDown();
  }
  // The program of the run, its source in src/, the current and main module.
  tmodule& program(const Lines& resources) {
    // write returns the path of the file it made, here an empty source. Relative resource names
    // are looked up from its directory, src/.
    auto* m = new tmodule(nullptr, "prog", write("src/prog.pas", ""), false);
    m->setmodulename("prog");
    addloadedunit(m);
    for (const std::string& r : resources) m->resource_files.concat(r);
    set_current_module(m);
    main_module = m;
    return *m;
  }
  // A tool that writes its arguments to <name>.args and, for an at-sign
  // argument, the list file's lines to <name>.list.
  void tool(const std::string& name, int exitcode = 0) {
    // The list is copied while the tool runs because the caller deletes it after a successful run.
    // Paths stand in single quotes inside the script, so they may hold blanks but no single quote.
    const std::string p =
        write("tools/" + name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + path(name + ".args") +
                                   "'\nfor a; do case \"$a\" in @*) cat \"${a#@}\" > '" + path(name + ".list") +
                                   "';; esac; done\nexit " + std::to_string(exitcode) + "\n");
    ::chmod(p.c_str(), 0755);
  }
};

TEST_F(ResourceTest, CompiledFormByExtensionOrByTheEmptyEntry) {
  start();
  write("header.bin", res_header + "more");
  // The right length but the wrong bytes, so size alone must not be enough.
  write("other.bin", std::string(32, '\0'));
  // One byte short of the entry: a file too small to hold it is not compiled, and that is no
  // error.
  write("short.bin", res_header.substr(0, 31));
  TWinLikeResourceFile r("x.res");
  // Names without path() are not created by the test, so a.res or d.Dfm is accepted by its
  // extension alone, in any letter case. The .bin files are decided by their content, and the
  // absent none.rc simply gives false.
  const struct {
    std::string name;
    bool compiled;
  } rows[] = {
      {"a.res", true},   {"B.RES", true},           {"c.lfm", true},           {"d.Dfm", true},
      {"e.xfm", true},   {"f.tlb", true},           {path("header.bin"), true}, {path("other.bin"), false},
      {path("short.bin"), false}, {path("none.rc"), false}, {"g.rc", false},
  };
  for (const auto& row : rows) EXPECT_EQ(r.iscompiled(row.name), row.compiled) << row.name;
}

TEST_F(ResourceTest, CompiledFilesAreCopiedToAnotherOutputDirectory) {
  write("src/sub/icons.res", res_header + "icons");
  write("src/abs.res", res_header);
  // The placeholder is there to make the directory out/ exist.
  write("out/.keep", "");
  start("-FU" + path("out"));
  tmodule& m = program({"sub/icons.res", path("src/abs.res")});
  compileresourcefiles();
  // Copies land directly in the output directory: sub/ is dropped from the first name and the
  // whole directory from the absolute one, and the list then holds the bare names.
  EXPECT_EQ(strings_of(m.resource_files), (Lines{"icons.res", "abs.res"}));
  EXPECT_EQ(read("out/icons.res"), res_header + "icons");
  EXPECT_TRUE(exists("out/abs.res"));
  EXPECT_TRUE(linking_on());
}

TEST_F(ResourceTest, NothingIsCopiedWhenTheOutputDirectoryIsTheSourceDirectory) {
  write("src/sub/icons.res", res_header);
  start();
  tmodule& m = program({"sub/icons.res"});
  m.output_dir = path("src");
  compileresourcefiles();
  // The entry keeps its sub/ prefix, since the file stays where it was and must still be found
  // from src/.
  EXPECT_EQ(strings_of(m.resource_files), (Lines{"sub/icons.res"}));
  EXPECT_FALSE(exists("src/icons.res"));
}

TEST_F(ResourceTest, AMissingFileStopsTheModuleAndLinking) {
  write("src/later.res", res_header);
  write("out/.keep", "");
  start("-FU" + path("out"));
  tmodule& m = program({"gone.res", "later.res"});
  compileresourcefiles();
  EXPECT_TRUE(said("Can't open resource file \"" + path("src/gone.res") + "\""));
  EXPECT_FALSE(linking_on());
  // The first missing file ends the loop: later.res exists but is not copied, and the list stays
  // as it was.
  EXPECT_EQ(strings_of(m.resource_files), (Lines{"gone.res", "later.res"}));
  EXPECT_FALSE(exists("out/later.res"));
}

TEST_F(ResourceTest, ScriptsGoThroughTheScriptCompilerIntoTheOutputDirectory) {
  tool("windres");
  write("src/dialog.rc", "1 RCDATA { \"x\" }\n");
  write("out/.keep", "");
  start("-FU" + path("out") + " -FD" + tooldir());
  tmodule& m = program({"dialog.rc"});
  compileresourcefiles();
  EXPECT_EQ(strings_of(m.resource_files), (Lines{"dialog.res"}));
  // The tool gets full paths for output and input, while resource_files above keeps only the bare
  // dialog.res.
  EXPECT_EQ(read_lines("windres.args"), (Lines{"--include", tooldir() + "/", "-O", "res", "-D", "ZRK", "-o",
                                               path("out/dialog.res"), path("src/dialog.rc")}));
  EXPECT_TRUE(said("Compiling resource " + path("src/dialog.rc")));
  // A script's output is no object to link.
  EXPECT_TRUE(m.other_objects.empty());
}

TEST_F(ResourceTest, TheResourceToolCanCompileScripts) {
  tool("zrkres");
  write("src/d.rc", "");
  // With -FF the script goes to zrkres; no windres is set up here.
  start("-FF -FD" + tooldir());
  program({"d.rc"});
  compileresourcefiles();
  const Lines args = read_lines("zrkres.args");
  // Asserted because the indexes below would otherwise read past the end. Arguments 0, 1 and 7 are
  // not compared.
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ((Lines{args[2], args[3], args[4], args[5], args[6]}), (Lines{"-of", "res", "-D", "ZRK", "-o"}));
  EXPECT_EQ(args[8], path("src/d.rc"));
}

TEST_F(ResourceTest, CollectedFilesGoThroughAListIntoOneLinkedObject) {
  tool("zrkres");
  write("src/a.res", res_header);
  write("src/b c.res", res_header);
  // Exists only in out/, so the lookup in src/ has to fail before this one is found.
  write("out/o.res", res_header);
  start("-FU" + path("out") + " -FD" + tooldir());
  tmodule& m = program({"a.res", "b c.res", "o.res"});
  collectresourcefiles();
  const std::string obj = path("out/prog.or");
  EXPECT_EQ(read_lines("zrkres.args"),
            (Lines{"-o", obj, "-a", "aarch64", "-of", "elf", "@" + path("out/prog.reslst")}));
  // In the source directory first, then in the output directory; a name
  // with a blank in double quotes.
  EXPECT_EQ(read_lines("zrkres.list"),
            (Lines{path("src/a.res"), "\"" + path("src/b c.res") + "\"", path("out/o.res")}));
  // The list is gone after a successful run, which is why its lines are checked through the tool's
  // own copy.
  EXPECT_FALSE(exists("out/prog.reslst"));
  uint32_t mask = 0;
  // get returns the file name and hands back its link mask through the argument; lm_always differs
  // from the 0 set before only if get wrote it.
  EXPECT_EQ(m.other_objects.get(mask), obj);
  EXPECT_EQ(mask, lm_always);
}

TEST_F(ResourceTest, WindowsCollectsIntoALinkedCoffObject) {
  tool("zrkres");
  write("src/a.res", res_header);
  write("out/.keep", "");
  // Against the default target, the object is named .obj instead of .or and the format is coff
  // instead of elf; the architecture argument stays aarch64.
  start("-Twin64 -FU" + path("out") + " -FD" + tooldir());
  tmodule& m = program({"a.res"});
  // Compiled files are copied as elsewhere: the Windows target has its
  // resource-file class.
  compileresourcefiles();
  EXPECT_TRUE(exists("out/a.res"));
  collectresourcefiles();
  const std::string obj = path("out/prog.obj");
  EXPECT_EQ(read_lines("zrkres.args"),
            (Lines{"-o", obj, "-a", "aarch64", "-of", "coff", "@" + path("out/prog.reslst")}));
  EXPECT_FALSE(exists("out/prog.reslst"));
  uint32_t mask = 0;
  EXPECT_EQ(m.other_objects.get(mask), obj);
  EXPECT_EQ(mask, lm_always);
}

TEST_F(ResourceTest, NoResourcesNoListNoRun) {
  tool("zrkres");
  start("-FD" + tooldir());
  program({});
  collectresourcefiles();
  // The tool is in place and would have left this file, so its absence shows that it was not run.
  EXPECT_FALSE(exists("zrkres.args"));
  EXPECT_FALSE(exists("prog.reslst"));
}

TEST_F(ResourceTest, AMissingToolSendsTheCommandToTheScript) {
  write("src/a.res", res_header);
  // -XP sets a prefix and -FR the tool's name: x- and nosuchresourcetool give the
  // x-nosuchresourcetool of the message.
  start("-XPx- -FRnosuchresourcetool");
  tmodule& m = program({"a.res"});
  collectresourcefiles();
  EXPECT_TRUE(said("Resource compiler \"x-nosuchresourcetool\" not found, switching to external mode"));
  EXPECT_FALSE(linking_on());
  // Asserted because ASMRES is dereferenced in the loop below.
  ASSERT_TRUE(ASMRES);
  bool recorded = false;
  for (const std::string& l : strings(ASMRES->lines)) recorded |= l.find("nosuchresourcetool") != std::string::npos;
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(m.other_objects.empty());
  // The list stays for the script.
  EXPECT_TRUE(exists("src/prog.reslst"));
}

TEST_F(ResourceTest, AFailingToolIsAnErrorAndSwitchesLinkingOff) {
  tool("zrkres", 1);
  write("src/a.res", res_header);
  start("-FD" + tooldir());
  tmodule& m = program({"a.res"});
  collectresourcefiles();
  EXPECT_TRUE(said("Error while compiling resources"));
  EXPECT_FALSE(linking_on());
  EXPECT_TRUE(m.other_objects.empty());
  // A tool that is found but fails also leaves its command in the script, as a missing one does.
  EXPECT_FALSE(ASMRES->lines.empty());
}

}  // namespace
