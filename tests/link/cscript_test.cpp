/*
 * Checks how file names and commands are written into linker files and into assemble-and-link
 * scripts. Lines gather in the script object; writetodisk puts them into the file, with a frame
 * around them for the DOS and MPW dialects, and empties the list. Some tests compare the gathered
 * lines, others the written file. The Unix script is also run by sh with a tool that records its
 * arguments, which shows what the shell makes of the quoting.
 */
#include "link/cscript.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "support/startedrun.h"
#include "support/toolrun.h"

using namespace zrk;

namespace {

class ScriptTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    // Every test here runs with the default options, so none of them calls start() itself.
    start();
  }
  std::vector<std::string> lines_of(TScript& s) {
    std::vector<std::string> r;
    for (const std::string& l : strings(s.lines)) r.push_back(l);
    return r;
  }
};

using Lines = std::vector<std::string>;

TEST_F(ScriptTest, ASectionWithoutFilesLeavesNoTrace) {
  TLinkRes res(path("r.res"), true);
  res.startsection("INPUT(");
  res.endsection(")");
  // The opening line must not survive on its own: with no name added, endsection leaves the list
  // empty. The same object then takes a section with one name and keeps all three lines.
  EXPECT_TRUE(res.empty());
  res.startsection("INPUT(");
  EXPECT_TRUE(res.addfilename("a.o"));
  res.endsection(")");
  EXPECT_EQ(lines_of(res), (Lines{"INPUT(", "a.o", ")"}));
}

TEST_F(ScriptTest, FileNamesTakeTheFormTheLinkerReads) {
  struct Case {
    std::string name;
    bool response;
    std::string line;
  };
  // Names arrive quoted for the shell. For a response file these quotes are removed and double
  // quotes put on where needed: 'a b.o' becomes "a b.o", and the shell form of it's.o becomes
  // "it's.o".
  const std::vector<Case> cases = {
      {"0x.o", true, "./0x.o"},  // not a number
      {"-x.o", true, "./-x.o"},  // not an option
      {"x.o", true, "x.o"},
      {"/abs/x.o", true, "/abs/x.o"},
      {"./x.o", true, "./x.o"},
      {"'a b.o'", true, "\"a b.o\""},
      {"'a b.o'", false, "./'a b.o'"},  // a plain script keeps the quotes
      {"'it'\\''s.o'", true, "\"it's.o\""},
  };
  for (const Case& c : cases) {
    TLinkRes res(path("r.res"), c.response);
    EXPECT_TRUE(res.addfilename(c.name)) << c.name;
    EXPECT_EQ(lines_of(res), (Lines{c.line})) << c.name;
  }
}

TEST_F(ScriptTest, NamesTheLinkerCannotReadAreErrors) {
  // ld reads no escapes inside double quotes, and no name spans lines.
  for (const std::string& name : {std::string("'a\"b.o'"), std::string("'a\\b.o'"), std::string("a\nb.o"),
                                  std::string("'a\nINPUT(evil.o)'")}) {
    TLinkRes res(path("r.res"), true);
    res.startsection("INPUT(");
    // Read anew for each name, because the global count goes on growing through the loop.
    const int32_t errors = status.error_count;
    EXPECT_FALSE(res.addfilename(name)) << name;
    EXPECT_EQ(status.error_count, errors + 1) << name;
    // A refused name adds nothing. In the last case the text after the line break would otherwise
    // have become a linker line of its own.
    EXPECT_EQ(lines_of(res), (Lines{"INPUT("})) << name;
  }
  EXPECT_TRUE(said("Name \"a\"b.o\" cannot be written into a linker file"));
}

TEST_F(ScriptTest, WritingConsumesTheLinesAndARunnableScriptIsExecutable) {
  std::unique_ptr<TScript> s = TScript::createexec(path("x.txt"));
  // The given extension is replaced: x.txt becomes x.sh.
  EXPECT_EQ(s->scriptname, path("x.sh"));
  s->add("echo hi");
  s->add("");
  // Goes in front of the lines already added, so the interpreter line comes first although it is
  // added last. The empty line added before it does not show up in the file.
  s->addstart("#!/bin/sh");
  ASSERT_TRUE(s->writetodisk());
  EXPECT_EQ(read("x.sh"), "#!/bin/sh\necho hi\n");
  struct stat st {};
  ASSERT_EQ(::stat(path("x.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The first write emptied the list, so this one succeeds and replaces the file with an empty
  // one.
  ASSERT_TRUE(s->writetodisk());
  EXPECT_EQ(read("x.sh"), "");
}

TEST_F(ScriptTest, AFileThatCannotBeWrittenIsAnError) {
  // On Linux /dev/full can be opened but fails each write for lack of space, so this error comes
  // from writing, while the missing directory below already fails at opening.
  std::filesystem::create_symlink("/dev/full", path("full.res"));
  TLinkRes full(path("full.res"), true);
  full.add("INPUT(");
  EXPECT_FALSE(full.writetodisk());
  EXPECT_TRUE(said("Can't write file \"" + path("full.res") + "\": No space left on device"));
  TLinkRes nodir(path("nodir/x.res"), true);
  nodir.add("x");
  EXPECT_FALSE(nodir.writetodisk());
  // One error for each of the two files.
  EXPECT_EQ(status.error_count, 2);
}

TEST_F(ScriptTest, TheUnixScriptQuotesEveryWord) {
  TAsmScriptUnix s(path("qmas"));
  EXPECT_EQ(s.scriptname, path("qmas.sh"));
  // The parameter string is split into words, its quotes are removed and each word is quoted
  // again, so the double blank between the file names disappears. The link command also runs with
  // IFS set to a line break, and the old value is restored from OFS.
  s.addasmcommand("/usr/bin/as", "-o 'a b;c.o'  'a b;c.s'", "a b;c");
  s.addlinkcommand("/usr/bin/ld", "-o 'x y' -T link.res", "x y");
  s.adddeletecommand("it's.s");
  s.adddeletedircommand("d d");
  EXPECT_EQ(lines_of(s), (Lines{"echo Assembling 'a b;c'", "'/usr/bin/as' '-o' 'a b;c.o' 'a b;c.s'",
                                "if [ $? != 0 ]; then DoExitAsm 'a b;c'; fi", "echo Linking 'x y'",
                                "OFS=$IFS", "IFS=\"", "\"", "'/usr/bin/ld' '-o' 'x y' '-T' 'link.res'",
                                "if [ $? != 0 ]; then DoExitLink 'x y'; fi", "IFS=$OFS", "rm 'it'\\''s.s'",
                                "rmdir 'd d'"}));
}

TEST_F(ScriptTest, TheUnixScriptPassesHostileNamesUnchanged) {
  // The script runs a tool that records its arguments; each must arrive
  // as the compiler would have passed it.
  const std::string tool = fake_tool("tool");
  // Holds both kinds of quotes, a semicolon, two forms of command substitution, a backslash, a
  // variable and a wildcard. Any of them would change the arguments if the shell interpreted it.
  const std::string hostile = path("it's a \"name\"; `rm -rf x` $(echo) \\ $HOME *");
  TAsmScriptUnix s(path("qmas"));
  s.addasmcommand(tool, "-o " + maybequoted(hostile + ".o") + " " + maybequoted(hostile + ".s"), hostile);
  ASSERT_TRUE(s.writetodisk());
  const testsupport::toolrun r = testsupport::run_tool({"sh", path("qmas.sh")});
  // Asserted first, because the recorded arguments mean something only if the script ran to its
  // end.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_lines("tool.args"), (Lines{"-o", hostile + ".o", hostile + ".s"}));
}

TEST_F(ScriptTest, TheUnixScriptStopsAtAFailingCommand) {
  const std::string tool = fake_tool("tool", 3);
  TAsmScriptUnix s(path("qmas"));
  s.addasmcommand(tool, "x", "mod");
  s.add("echo after");
  ASSERT_TRUE(s.writetodisk());
  const testsupport::toolrun r =
      testsupport::run_tool({"sh", path("qmas.sh")}, testsupport::toolerrors::apart);
  // The tool exits with 3, but only a status other than zero is required of the script.
  EXPECT_NE(r.status, 0);
  // The line "after" is missing, so the script stopped at the failing command.
  EXPECT_EQ(r.output, "Assembling mod\nAn error occurred while assembling mod\n");
}

TEST_F(ScriptTest, TheDialectsFrameTheirCommands) {
  TAsmScriptDos dos(path("d"));
  dos.addasmcommand("as", "-o x.o x.s", "x");
  ASSERT_TRUE(dos.writetodisk());
  // Both error labels are written although no link command was added. The file is still named .sh,
  // as for the other dialects here.
  EXPECT_EQ(read_lines("d.sh"),
            (Lines{"@echo off", "SET THEFILE=x", "echo Assembling %THEFILE%", "as -o x.o x.s",
                   "if errorlevel 1 goto asmend", "goto end", ":asmend",
                   "echo An error occurred while assembling %THEFILE%", "goto end", ":linkend",
                   "echo An error occurred while linking %THEFILE%", ":end"}));
  TAsmScriptMPW mpw(path("m"));
  mpw.adddeletecommand("x.s");
  ASSERT_TRUE(mpw.writetodisk());
  EXPECT_EQ(read_lines("m.sh"), (Lines{"# Script for assembling and linking a Kelvane program on MPW (MacOS)",
                                       "Delete x.s", "Echo Done"}));
}

TEST_F(ScriptTest, TheScriptOfTheRunFollowsTheScriptSystem) {
  // Leaves its result in the global ASMRES; the name is given without an extension and .sh is
  // added.
  generateasmres(path("qmas"));
  EXPECT_NE(dynamic_cast<TAsmScriptUnix*>(ASMRES.get()), nullptr);
  EXPECT_EQ(ASMRES->scriptname, path("qmas.sh"));
}

}  // namespace
