/*
 * Checks how the linker front end gathers its input and runs external tools, with each test
 * working in its own directory on a freshly started run. The first tests look up object and
 * library files, fill the linker's lists from modules and read those lists back. The later ones
 * put small shell scripts in place of the archiver and the linker and compare the arguments these
 * scripts log. Much of the state is global (linker, status, ASMRES, smartlinkofiles, target_ar),
 * so start() comes before any use of it, and changes to target_ar or source_info come after
 * start(). The last tests cover section sizes, discarded outputs and file checksums.
 */
#include "link/link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/globals.h"
#include "link/cscript.h"
#include "link/t_linux.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

using Lines = std::vector<std::string>;

// Copies the list into a plain vector, so that one comparison checks contents, order and
// duplicates together.
Lines strings_of(const TCmdStrList& l) {
  Lines r;
  for (const std::string& s : strings(l)) r.push_back(s);
  return r;
}

class LinkerTest : public testsupport::StartedRunTest {
 protected:
  // A module of the run with its files in the test's directory.
  tmodule& module(const std::string& name, bool unit = true) {
    // Registered through addloadedunit and returned by reference; the tests never delete it.
    auto* m = new tmodule(nullptr, name, path(name + ".pas"), unit);
    m->setmodulename(name);
    addloadedunit(m);
    return *m;
  }
};

// A found x and a missing z come back in the same form, name plus extension, so only the warning
// tells the two cases apart.
TEST_F(LinkerTest, ObjectFilesAreSearchedWithTheObjectExtension) {
  start("-Xd");
  write("x.o", "");
  write("sub/y.obj", "");
  EXPECT_EQ(findobjectfile("x", "", false), "x.o");
  EXPECT_EQ(findobjectfile("y.obj", path("sub"), false), path("sub/y.obj"));
  EXPECT_EQ(findobjectfile("", "", false), "");
  // Not found: the name as searched, with a warning.
  EXPECT_EQ(findobjectfile("z", "", false), "z.o");
  EXPECT_TRUE(said("Object z.o not found, Linking may fail !"));
}

// late.o is written after a lookup has already gone through the same directory, so a search that
// relied only on the earlier listing would miss it.
TEST_F(LinkerTest, ObjectsMadeDuringTheRunAreFound) {
  // The directory listing is taken before the file exists.
  write("out/early.o", "");
  start("-Xd -FE" + path("out"));
  EXPECT_EQ(findobjectfile("early", "", false), path("out/early.o"));
  write("out/late.o", "");
  EXPECT_EQ(findobjectfile("late", "", false), path("out/late.o"));
}

// The name still gets its extension and the failed library search still returns false; only the
// warnings are left out.
TEST_F(LinkerTest, WithoutLinkingMissingFilesAreNoWarning) {
  start("-s");
  EXPECT_EQ(findobjectfile("z", "", false), "z.o");
  std::string found;
  EXPECT_FALSE(findlibraryfile("q", "lib", ".a", found));
  EXPECT_TRUE(captured.texts_at(level_warning).empty());
}

// "libfoo.so" and "foo" both become foo, which is listed once. "libfoo.so.1" ends in .1 and not in
// .so, so it loses just the prefix and stays a separate entry, foo.so.1. The empty name adds
// nothing.
TEST_F(LinkerTest, SharedLibrariesLoseOnlyTheirPrefixAndTrailingExtension) {
  start();
  TLinker l;
  for (const char* s : {"libfoo.so", "foo", "libfoo.so.1", "libbar.so", ""}) l.addsharedlibrary(s);
  EXPECT_EQ(strings_of(l.sharedliblist), (Lines{"foo", "foo.so.1", "bar"}));
}

// "m1" and "libm1.a" lead to the same file and give one entry. The missing library is still
// listed, under the name built from prefix and extension.
TEST_F(LinkerTest, StaticLibrariesAreFoundWithPrefixAndExtension) {
  start("-Xd");
  write("libm1.a", "");
  TLinker l;
  write("libpm2.a", "");
  l.addstaticclibrary("m1");
  l.addstaticclibrary("libm1.a");
  l.addstaticlibrary("m2");
  l.addstaticclibrary("nosuch");
  // Pascal libraries have a prefix of their own.
  EXPECT_EQ(strings_of(l.staticliblist), (Lines{"libm1.a", "libpm2.a", "libnosuch.a"}));
  EXPECT_TRUE(said("Library nosuch not found, Linking may fail !"));
}

// With no option for the kind of linking, the static files are taken: a.o comes, smart.o doesn't,
// and the lm_always files come regardless. The second module names a.o again, which must not give
// a second entry. The ordered symbols are moved and not copied, so the module's own list is empty
// afterwards.
TEST_F(LinkerTest, ModulesHandOverTheirFilesForTheKindOfLinking) {
  start("-Xd");
  write("a.o", "");
  write("extra.o", "");
  tmodule& a = module("A");
  a.unit_file_flags = uflag_static_object;
  a.unit_objects.add(path("a.o"), lm_static);
  a.unit_objects.add(path("smart.o"), lm_smart);
  a.other_objects.add(path("extra.o"), lm_always);
  a.other_shared_libs.add("libm.so", lm_always);
  a.link_ordered_symbols.concat("S1");
  a.module_flags |= uint32_t{1} << modflag_exports;
  tmodule& again = module("A2");
  again.unit_file_flags = uflag_static_object;
  again.unit_objects.add(path("a.o"), lm_static);
  TLinker l;
  l.addmodulefiles(a);
  l.addmodulefiles(again);
  EXPECT_EQ(strings_of(l.objectfilelist), (Lines{path("a.o"), path("extra.o")}));
  EXPECT_EQ(strings_of(l.sharedliblist), (Lines{"m"}));
  EXPECT_EQ(strings_of(l.ordersymbollist), (Lines{"S1"}));
  EXPECT_TRUE(a.link_ordered_symbols.empty());
  EXPECT_TRUE(l.exportsseen);
}

// Each case asks for a kind of linking the unit wasn't built for. If the unit's flags offer
// another usable kind, the switch is a note; if they offer none, it is an error.
TEST_F(LinkerTest, UnitsThatCannotBeLinkedAsAskedSayHow) {
  struct Case {
    std::string options;
    uint32_t flags;
    std::string text;
    uint32_t level;
  };
  const std::vector<Case> cases = {
      {"-XS", uflag_smart_library, "Unit B cannot be statically linked, switching to smart linking",
       level_note},
      {"-XS", 0, "Unit B cannot be smart or static linked", level_error},
      {"-XX", 0, "Unit B cannot be smart or static linked", level_error},
      {"-XD", uflag_static_object, "Unit B cannot be shared linked, switching to static linking", level_note},
      {"-XD", 0, "Unit B cannot be shared or static linked", level_error},
  };
  for (const Case& c : cases) {
    start("-Xd " + c.options);
    // Drops whatever start() reported, since the comparison below wants the case's text as the
    // only message of its level.
    captured.clear();
    tmodule& b = module("B");
    b.unit_file_flags = c.flags;
    b.unit_objects.add(path("always.o"), lm_always);
    TLinker l;
    l.addmodulefiles(b);
    EXPECT_EQ(captured.texts_at(c.level), (Lines{c.text})) << c.options;
    // The files that every kind of linking wants still come.
    EXPECT_EQ(strings_of(l.objectfilelist), (Lines{path("always.o")})) << c.options;
  }
}

// With uflag_no_code the module's unit_objects are passed over, although own.o fits static
// linking; other_objects are still handed over.
TEST_F(LinkerTest, AUnitWithNothingToLinkGivesOnlyItsDirectiveFiles) {
  start("-Xd");
  tmodule& c = module("C");
  c.unit_file_flags = uflag_no_code;
  c.unit_objects.add(path("own.o"), lm_static);
  c.other_objects.add(path("named.o"), lm_always);
  TLinker l;
  l.addmodulefiles(c);
  EXPECT_EQ(strings_of(l.objectfilelist), (Lines{path("named.o")}));
}

TEST_F(LinkerTest, LibraryOrderAppliesOnlyWithOrderOrAliases) {
  start();
  TLinker l;
  for (const char* s : {"x", "y", "z"}) l.sharedliblist.concat(s);
  l.expandandapplyorder(l.sharedliblist);
  EXPECT_EQ(strings_of(l.sharedliblist), (Lines{"x", "y", "z"}));
  // y gets the weight 5 and x is replaced by p and q; names without a weight count as 1000.
  start("-XLOy=5 -XLAx=p,q");
  TLinker m;
  for (const char* s : {"x", "y", "z"}) m.sharedliblist.concat(s);
  m.expandandapplyorder(m.sharedliblist);
  // Sorted by weight: y 5, then q, p, z 1000 (the exchange sort moves p);
  // inserted at the head one by one, so equal weights come reversed.
  EXPECT_EQ(strings_of(m.sharedliblist), (Lines{"z", "p", "q", "y"}));
}

TEST_F(LinkerTest, TheLinuxTargetGetsItsExternalDriver) {
  start();
  ASSERT_NE(linker, nullptr);
  EXPECT_NE(dynamic_cast<tlinkerlinux*>(linker.get()), nullptr);
  // Without a class for either kind the plain driver can't make anything.
  linkerclasses[ld_linux] = nullptr;
  // The linker in use was made before the table changed, so it has to be made again for the empty
  // entry to take effect.
  initlinker();
  EXPECT_FALSE(linker->makeexecutable());
  EXPECT_TRUE(said("Creation of Executables not supported"));
}

// The value of $EXE itself contains $OPT, which must survive: replaced text is not searched again.
TEST_F(LinkerTest, PlaceholdersAreReplacedInOnePass) {
  const std::vector<tplaceholder> values = {
      {"$EXE", "'$OPT x'"}, {"$OPT", "-k"}, {"$DBG", "d"}, {"$DBGX", "dx"}};
  // $opt shows that letter case doesn't matter, and $DBGX that the longer name wins although $DBG
  // stands earlier in the table. An unknown name and a lone $ stay as they are.
  EXPECT_EQ(substitute("ld $opt -o $EXE $DBGX $DBG $UNKNOWN $", values), "ld -k -o '$OPT x' dx d $UNKNOWN $");
  // These four characters keep a special meaning inside double quotes in a shell, so each gets a
  // backslash.
  EXPECT_EQ(doublequoted_inner("a\"b\\c$d`e"), "a\\\"b\\\\c\\$d\\`e");
}

// The process number keeps two runs in one directory from writing over each other's files. With
// -sT the name is fixed instead, without the number.
TEST_F(LinkerTest, TheResponseFileIsNamedAfterTheProcess) {
  start();
  const auto* l = dynamic_cast<TExternalLinker*>(linker.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->templates.responsefilename, "link" + std::to_string(::getpid()) + ".res");
  EXPECT_EQ(l->templates.scriptfilename, "script" + std::to_string(::getpid()) + ".res");
  start("-sT");
  // Looked up again, because the pointer from before the second start may no longer be the current
  // linker.
  l = dynamic_cast<TExternalLinker*>(linker.get());
  EXPECT_EQ(l->templates.responsefilename, "prog_link.res");
}

TEST_F(LinkerTest, LongOptionTextsAreErrorsNotShortened) {
  // Longer than the option reader's old limit of 255 too.
  const std::string longname = "/" + std::string(300, 'd') + "/ld.so";
  // The name has 1 + 300 + 6 = 307 characters. It must arrive whole in the templates, with a
  // single error for exceeding 100.
  start("-FL" + longname);
  const auto* l = dynamic_cast<TExternalLinker*>(linker.get());
  EXPECT_EQ(l->templates.dynlinkername, longname);
  EXPECT_TRUE(said("Name too long (max. 100 characters): \"" + longname + "\""));
  EXPECT_EQ(status.error_count, 1);
}

class ExecTest : public LinkerTest {
 protected:
  // Dereferences the cast unchecked, so it needs a started run whose target uses an external
  // linker.
  TExternalLinker& ext() { return *dynamic_cast<TExternalLinker*>(linker.get()); }
};

// Static libraries of smart-linked units: the module's part objects packed
// by the target's archiver.
class StaticLibraryTest : public ExecTest {
 protected:
  // An archiver that appends each run's arguments to <name>.runs, a run
  // starting with "--".
  void logging_tool(const std::string& name, int exitcode = 0) {
    // The "--" follows the format and is therefore printed like any argument, which marks a run
    // even when it has no arguments.
    const std::string p = write("tools/" + name, "#!/bin/sh\nprintf '%s\\n' -- \"$@\" >> '" +
                                                     path(name + ".runs") + "'\nexit " +
                                                     std::to_string(exitcode) + "\n");
    ::chmod(p.c_str(), 0755);
  }
  // The runs, each the list of its arguments.
  std::vector<Lines> runs(const std::string& name) {
    std::vector<Lines> r;
    // r.back() relies on the log beginning with "--", which the logging tool prints first in each
    // run.
    for (const std::string& l : read_lines(name + ".runs")) {
      if (l == "--")
        r.emplace_back();
      else
        r.back().push_back(l);
    }
    return r;
  }
  // The unit u with count part objects of the given name length in its
  // smart-link folder.
  tmodule& unit_with_parts(size_t count, size_t namelength = 10) {
    tmodule& m = module("u");
    set_current_module(&m);
    std::filesystem::create_directories(path("u.sl"));
    for (size_t i = 0; i < count; ++i) {
      std::string name = "u.sl/" + std::to_string(i);
      // The length counts the folder and ".o": "u.sl/0" has 6 characters, so for 10 it gets two
      // p's and becomes "u.sl/0pp.o". Equal lengths make the chunk sizes predictable.
      if (name.size() + 2 < namelength) name += std::string(namelength - name.size() - 2, 'p');
      name += ".o";
      write(name, "");
      // The archiver's file list comes from this global list, not from the folder, so each part
      // has to be entered here as well.
      smartlinkofiles->concat(name);
    }
    return m;
  }
};

TEST_F(StaticLibraryTest, PartsArePackedThenIndexedAndGo) {
  logging_tool("x-ar");
  start("-XPx- -FD" + tooldir());
  tmodule& m = unit_with_parts(2);
  write("libpu.a", "stale");
  EXPECT_TRUE(ext().makestaticlibrary());
  const std::string lib = path("libpu.a");
  // The parts are appended without a symbol index (qS), and one last run (s) builds it, so the
  // index isn't rebuilt for every chunk.
  EXPECT_EQ(runs("x-ar"), (std::vector<Lines>{{"qS", lib, "u.sl/0pp.o", "u.sl/1pp.o"}, {"s", lib}}));
  EXPECT_EQ(m.static_library_file, path("libpu.a"));
  // The old library went before the new one was made (the fake makes none).
  EXPECT_FALSE(exists("libpu.a"));
  EXPECT_FALSE(exists("u.sl"));
  EXPECT_TRUE(smartlinkofiles->empty());
}

// 3000 names of 30 characters: several runs, none with a list of 2047
// characters or more; the first run uses the first command.
TEST_F(StaticLibraryTest, ManyPartsAreArchivedInChunks) {
  logging_tool("x-first");
  logging_tool("x-ar");
  start("-XPx- -FD" + tooldir());
  // The utility prefix applies to this command too, so "first" runs x-first and its log stays
  // apart from that of x-ar.
  target_ar.arfirstcmd = "first -c $LIB $FILES";
  unit_with_parts(3000, 30);
  EXPECT_TRUE(ext().makestaticlibrary());
  const std::vector<Lines> first = runs("x-first");
  const std::vector<Lines> later = runs("x-ar");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_GE(later.size(), 3u);
  size_t files = 0;
  // Each name counts 31 characters with its separator, so at most 66 fit (66 * 31 = 2046) and 3000
  // parts need at least 46 runs. skip passes over the option and the library name.
  auto check = [&](const Lines& run, size_t skip) {
    size_t length = 0;
    for (size_t i = skip; i < run.size(); ++i) length += 1 + run[i].size();
    EXPECT_LT(length, 2047u);
    // Another name would not have fitted.
    files += run.size() - skip;
  };
  check(first[0], 2);
  // Stops before the last run, which is the finishing command and carries no parts.
  for (size_t i = 0; i + 1 < later.size(); ++i) check(later[i], 2);
  EXPECT_EQ(later.back(), (Lines{"s", path("libpu.a")}));
  EXPECT_EQ(files, 3000u);
  EXPECT_EQ(first[0][0], "-c");
  EXPECT_EQ(later[0][0], "qS");
}

// A failing run stops the archive runs; the finishing command still runs
// (into the script, linking being off), and the failure is the result.
TEST_F(StaticLibraryTest, AFailingRunStopsTheChunks) {
  logging_tool("x-ar", 1);
  start("-XPx- -FD" + tooldir());
  unit_with_parts(3000, 30);
  EXPECT_FALSE(ext().makestaticlibrary());
  // After the failure linking is off: the finishing command goes into the
  // script, as the deletions do.
  EXPECT_EQ(runs("x-ar").size(), 1u);
  EXPECT_TRUE(said("Error while linking"));
  Lines script = strings_of(ASMRES->lines);
  // The recorded command has each argument in single quotes, so it can be replayed by a shell.
  EXPECT_NE(std::find(script.begin(), script.end(), "'" + path("tools/x-ar") + "' 's' '" + path("libpu.a") + "'"),
            script.end());
  EXPECT_NE(std::find(script.begin(), script.end(), "rmdir '" + path("u.sl") + "'"), script.end());
}

// With -a the part files survive, but the list is emptied all the same, so the parts can't slip
// into the next library.
TEST_F(StaticLibraryTest, WithAssemblerFilesKeptThePartsStay) {
  logging_tool("x-ar");
  start("-a -XPx- -FD" + tooldir());
  unit_with_parts(1);
  EXPECT_TRUE(ext().makestaticlibrary());
  EXPECT_TRUE(exists("u.sl/0pp.o"));
  EXPECT_TRUE(smartlinkofiles->empty());
}

// Archivers with a command script get the library and the files in it.
TEST_F(StaticLibraryTest, ScriptArchiversReadTheirScript) {
  logging_tool("x-sar");
  // -a is needed for the check below: the script lies in u.sl, which would otherwise be deleted
  // with the parts.
  start("-XPx- -FD" + tooldir() + " -a");
  target_ar = tarinfo{.id = static_cast<tar>(3), .addfilecmd = "", .arfirstcmd = "", .arcmd = "sar -M $SCRIPT",
                      .arfinishcmd = ""};
  unit_with_parts(2);
  EXPECT_TRUE(ext().makestaticlibrary());
  EXPECT_EQ(runs("x-sar"), (std::vector<Lines>{{"-M", path("u.sl/arscript.txt")}}));
  EXPECT_EQ(read_lines("u.sl/arscript.txt"),
            (Lines{"CREATE " + path("libpu.a"), "ADDMOD u.sl/0pp.o", "ADDMOD u.sl/1pp.o", "SAVE", "END"}));
}

// The size is the file count divided by 128, rounded up to a multiple of 16: 2048 files give
// exactly 16, while 2049 already need 32.
TEST(ArchiverRecordSize, CountsBlocksOf128Files) {
  EXPECT_EQ(arrecordsize(1), 16);
  EXPECT_EQ(arrecordsize(2048), 16);
  EXPECT_EQ(arrecordsize(2049), 32);
  EXPECT_EQ(arrecordsize(4096), 32);
  EXPECT_EQ(arrecordsize(4097), 48);
}

TEST_F(ExecTest, WithoutLinkingACommandGoesIntoTheScript) {
  start("-s");
  const std::string tool = fake_tool("tool");
  EXPECT_TRUE(ext().doexec(tool, "a b", false, false));
  EXPECT_FALSE(exists("tool.args"));
  // One command takes several script lines, since the shell's field separator is saved around it;
  // the first line does the saving.
  EXPECT_EQ(ASMRES->lines.count(), 6);
  EXPECT_EQ(static_cast<TCmdStrListItem*>(ASMRES->lines.first())->str, "OFS=$IFS");
}

TEST_F(ExecTest, AFailingToolSwitchesLinkingOff) {
  start();
  const std::string tool = fake_tool("tool", 1);
  EXPECT_FALSE(ext().doexec(tool, "a 'b c'", false, false));
  EXPECT_EQ(read_lines("tool.args"), (Lines{"a", "b c"}));
  EXPECT_TRUE(said("Error while linking"));
  EXPECT_FALSE(linking_on());
  EXPECT_FALSE(ASMRES->empty());  // recorded as well
  // Clears the log of the first run, so that a file found later could only come from a second one.
  // With linking off, doexec just records the command, returns true and adds no further error.
  std::filesystem::remove(path("tool.args"));
  EXPECT_TRUE(ext().doexec(tool, "again", false, false));
  EXPECT_FALSE(exists("tool.args"));
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(ExecTest, AToolThatCannotBeStartedIsAnError) {
  start();
  // Written without the chmod that the working tools get, so the file exists but can't be
  // executed.
  const std::string notexec = write("tools/notexec", "#!/bin/sh\n");
  EXPECT_FALSE(ext().doexec(notexec, "", false, false));
  EXPECT_TRUE(said("Can't call the linker, switching to external linking"));
  EXPECT_FALSE(linking_on());
}

TEST_F(ExecTest, ToolsAreFoundWithThePrefixInTheUtilitiesDirectory) {
  fake_tool("pre-ld");
  start("-XPpre- -FD" + tooldir());
  EXPECT_EQ(ext().findutil(utilsprefix + "ld"), path("tools/pre-ld"));
  EXPECT_TRUE(said("Using util " + path("tools/pre-ld")));
  // A tool that isn't found comes back under its plain name, which leaves the command usable in
  // the script.
  EXPECT_EQ(ext().findutil("zrk-no-such-tool"), "zrk-no-such-tool");
  EXPECT_TRUE(said("Util zrk-no-such-tool not found, switching to external linking"));
  EXPECT_FALSE(linking_on());
}

TEST_F(ExecTest, FileContentsBecomeArguments) {
  start();
  write("args.txt", "a\n\nb\n");
  EXPECT_EQ(ext().catfilecontent("args.txt"), "`cat args.txt`");
  // Without backquotes the file is read at once: each line that isn't empty is added after a
  // space, so "a", "" and "b" give " a b".
  source_info.flags.include(tf_no_backquote_support);
  EXPECT_EQ(ext().catfilecontent("args.txt"), " a b");
  EXPECT_EQ(ext().catfilecontent("none.txt"), "");
  EXPECT_TRUE(said("File \"none.txt\" not found for backquoted cat command"));
}

// An ELF64 file with the sections .text (100 bytes), .data (20), .bss (8)
// and .comment (5).
std::string small_elf64() {
  // The length is given because the text begins with a zero byte, where a plain conversion would
  // stop. It counts the literal's own terminator, which closes ".shstrtab": 37 + 1 = 38.
  const std::string names = std::string("\0.text\0.data\0.bss\0.comment\0.shstrtab\0", 38);
  std::string f(64, '\0');
  f[0] = 127;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = 2;
  f[5] = 1;
  // The section headers follow the names directly, at 64 + 38 = 102.
  const uint64_t shoff = 64 + names.size();
  // Stores a number with its lowest byte first, matching the byte order set in f[5].
  auto put = [&f](size_t at, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) f[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  put(0x28, shoff, 8);
  put(0x3C, 6, 2);
  put(0x3E, 5, 2);
  f += names;
  struct Sh {
    uint32_t name;
    uint64_t offset, size;
  };
  // The first number is the name's offset in names, such as 7 for ".data" after the zero byte and
  // ".text" with its end. Only the name table has a real file offset; the other sections have
  // sizes but no contents in the file.
  const Sh shs[] = {{0, 0, 0}, {1, 0, 100}, {7, 0, 20}, {13, 0, 8}, {18, 0, 5}, {27, 64, names.size()}};
  for (const Sh& s : shs) {
    std::string sh(64, '\0');
    for (int i = 0; i < 4; ++i) sh[static_cast<size_t>(i)] = static_cast<char>(s.name >> (8 * i));
    for (int i = 0; i < 8; ++i) sh[0x18 + static_cast<size_t>(i)] = static_cast<char>(s.offset >> (8 * i));
    for (int i = 0; i < 8; ++i) sh[0x20 + static_cast<size_t>(i)] = static_cast<char>(s.size >> (8 * i));
    f += sh;
  }
  return f;
}

TEST_F(ExecTest, SectionSizesOfTheLinkedFileGoToTheStatus) {
  start();
  write("a.elf", small_elf64());
  // As long as a whole ELF64 header, so it is refused for its contents and not for being short.
  write("not.elf", std::string(64, 'x'));
  EXPECT_TRUE(ext().postprocesselfexecutable(path("a.elf"), false));
  EXPECT_EQ(status.code_size, 100);
  // .data and .bss together, 20 + 8; .comment counts neither as code nor as data.
  EXPECT_EQ(status.data_size, 28);
  EXPECT_TRUE(said("Size of Code: 100 bytes"));
  EXPECT_TRUE(said("Size of uninitialized data: 8 bytes"));
  EXPECT_FALSE(ext().postprocesselfexecutable(path("not.elf"), false));
  EXPECT_THROW(ext().postprocesselfexecutable(path("none.elf"), false), ECompilerAbort);
}

}  // namespace

namespace {

// A program owns prog, a library libprog.so. The other file must stay, as it may belong to
// something else, until builds_library says that the module makes it.
TEST_F(LinkerTest, OnlyWhatTheModuleLinksToIsDiscarded) {
  start();
  tmodule& p = module("prog", false);
  write("prog", "old");
  write("libprog.so", "someone else's");
  TLinker::discardoutputs(p);
  EXPECT_FALSE(exists("prog"));
  EXPECT_TRUE(exists("libprog.so"));
  p.builds_library = true;
  TLinker::discardoutputs(p);
  EXPECT_FALSE(exists("libprog.so"));
}

// The checksum of the debug link: the CRC-32 of the whole file, also
// across the 64 KiB blocks it is read in; 0 and an error without the file.
TEST_F(LinkerTest, FileChecksum) {
  start();
  write("nine", "123456789");
  // The well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(filecrc32(path("nine")), 0xCBF43926u);
  std::string big(200000, '\0');
  // i * 7 alone repeats every 256 bytes and would make all 64 KiB blocks equal, hiding a block
  // read twice or out of order; i / 251 shifts the pattern. 200000 bytes are three full blocks and
  // a rest of 3392.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  write("big", big);
  EXPECT_EQ(filecrc32(path("big")), updatecrc32(0, big));
  write("empty", "");
  EXPECT_EQ(filecrc32(path("empty")), 0u);
  // An empty file gives 0 as well, so only the message tells that this one is missing.
  EXPECT_EQ(filecrc32(path("none")), 0u);
  EXPECT_TRUE(said("Can't open file: " + path("none")));
}

}  // namespace
