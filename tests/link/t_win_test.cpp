// The internal linker's script language and the Windows on Arm link script.
#include "link/t_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfileutl.h"
#include "core/globals.h"
#include "linktest.h"
#include "modules/fmodule.h"
#include "objfiles/ogbase.h"
#include "support/startedrun.h"

using namespace zrk;

namespace {

using testsupport::Lines;

Lines lines_of(const TCmdStrList& l) {
  Lines r;
  for (const std::string& s : strings(l)) r.push_back(s);
  return r;
}

class WinLinkTest : public testsupport::TargetLinkTest<TInternalLinkerWin> {
 protected:
  // The script's lines that start with one of the keywords.
  Lines script(std::initializer_list<std::string_view> keep) {
    ld().defaultlinkscript();
    Lines r;
    for (const std::string& l : strings(ld().scriptlines))
      for (std::string_view k : keep)
        if (l.starts_with(k)) r.push_back(l);
    return r;
  }
};

TEST(ScriptLine, KeywordAndParameter) {
  struct row {
    const char* line;
    bool command;
    const char* keyword;
    const char* para;
    const char* rest;
  };
  const row rows[] = {
      {"readobject foo.o", true, "READOBJECT", "foo.o", ""},
      {"EXESECTION (.text)", true, "EXESECTION", ".text", ""},
      {"EXESECTION ( .text", true, "EXESECTION", "(", ".text"},
      {"EXESECTION .text extra", true, "EXESECTION", ".text", "extra"},
      {"  OBJSECTION .idata$2*", true, "OBJSECTION", ".idata$2*", ""},
      {"READOBJECT 'a b.o'", true, "READOBJECT", "a b.o", ""},
      {"READOBJECT \"it''s.o\"", true, "READOBJECT", "it''s.o", ""},
      {"ENDEXESECTION", true, "ENDEXESECTION", "", ""},
      {"# READOBJECT x.o", false, "", "", ""},
      {"   ", false, "", "", ""},
  };
  for (const row& r : rows) {
    std::string keyword, para, rest;
    ASSERT_EQ(splitscriptline(r.line, keyword, para, rest), r.command) << r.line;
    if (!r.command) continue;
    EXPECT_EQ(keyword, r.keyword) << r.line;
    EXPECT_EQ(para, r.para) << r.line;
    EXPECT_EQ(rest, r.rest) << r.line;
  }
}

// Entry and image-base lines of programs and libraries, console and GUI,
// with the image base by default and set.
TEST_F(WinLinkTest, EntryAndImageBaseLines) {
  struct row {
    bool lib;
    tapptype app;
    bool setbase;
    Lines want;
  };
  const row rows[] = {
      {false, app_cui, false, {"ENTRYNAME _mainCRTStartup", "IMAGEBASE $0000000100000000"}},
      {false, app_gui, false, {"ENTRYNAME _WinMainCRTStartup", "IMAGEBASE $0000000100000000"}},
      {true, app_cui, false,
       {"ISSHAREDLIBRARY", "ISSHAREDLIBRARY", "ENTRYNAME _DLLMainCRTStartup", "IMAGEBASE $0000000110000000"}},
      {true, app_gui, false,
       {"ISSHAREDLIBRARY", "ISSHAREDLIBRARY", "ENTRYNAME _DLLWinMainCRTStartup", "IMAGEBASE $0000000110000000"}},
      {false, app_cui, true, {"ENTRYNAME _mainCRTStartup", "IMAGEBASE $0000000ABCDE0000"}},
      {true, app_cui, true,
       {"ISSHAREDLIBRARY", "ISSHAREDLIBRARY", "ENTRYNAME _DLLMainCRTStartup", "IMAGEBASE $0000000ABCDE0000"}},
  };
  start("-Twin64");
  for (const row& r : rows) {
    ld().scriptlines.clear();
    ld().makingsharedlib = r.lib;
    apptype = r.app;
    imagebasesetexplicity = r.setbase;
    if (r.setbase) imagebase = 0xABCDE0000ull;
    EXPECT_EQ(script({"ENTRYNAME", "ISSHAREDLIBRARY", "IMAGEBASE"}), r.want) << r.lib << " " << int(r.app);
  }
}

// A program starts in the run-time library's prt0, a DLL in its dllprt0:
// the first object the script reads.
TEST_F(WinLinkTest, StartUpObjectOfProgramsAndDlls) {
  start("-Twin64");
  for (bool lib : {false, true}) {
    ld().scriptlines.clear();
    ld().makingsharedlib = lib;
    const Lines objects = script({"READOBJECT"});
    ASSERT_FALSE(objects.empty());
    const std::string file = extractfilename(objects.front().substr(std::string("READOBJECT ").size()));
    EXPECT_EQ(file, lib ? "dllprt0.o" : "prt0.o");
  }
}

// The import directory ends with 20 zero bytes after its entries; the
// generic sections and the closing lines follow the fixed ones.
TEST_F(WinLinkTest, ScriptSectionsInOrder) {
  start("-Twin64");
  const Lines all = script({""});
  auto at = [&](const std::string& s) {
    auto it = std::find(all.begin(), all.end(), s);
    EXPECT_NE(it, all.end()) << s;
    return it - all.begin();
  };
  EXPECT_EQ(at("  ZEROS 20"), at("  OBJSECTION .idata$3*") + 1);
  EXPECT_EQ(at("  OBJSECTION .idata$4*"), at("  ZEROS 20") + 1);
  EXPECT_LT(at("HEADER"), at("EXESECTION .text"));
  EXPECT_EQ(at("  PROVIDE _tls_index"), at("  OBJSECTION .zrk*") + 1);
  EXPECT_EQ(at("  OBJSECTION .debug_info*"), at("EXESECTION .debug_info") + 1);
  EXPECT_LT(at("EXESECTION .idata"), at("EXESECTION .edata"));
  EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"STABS", "SYMBOLS"}));
  EXPECT_EQ(ld().sysinitunitname, "");
  ld().initsysinitunitname();
  EXPECT_EQ(ld().sysinitunitname, "sysinit");
}

// The files of the modules become READOBJECT and READSTATICLIBRARY lines,
// their imports the import libraries (a pair once).
TEST_F(WinLinkTest, ModuleFilesAndImports) {
  start("-Twin64 -Xd");
  write("libfoo.a", "");
  tmodule& m = program();
  m.other_objects.add(path("a b.o"), lm_always);
  m.other_shared_libs.add("foo", lm_always);
  m.other_shared_libs.add("missing", lm_always);
  m.addexternalimport("kernel32.dll", "ExitProcess", "ExitProcess", 0, false, false);
  m.addexternalimport("kernel32.dll", "WriteFile", "WriteFile", 0, false, false);
  ld().addmodulefiles(m);
  ld().addimportsymbol("kernel32.dll", "ExitProcess", "Other", 3, true);
  ld().scriptaddsourcestatements(true);
  EXPECT_EQ(lines_of(ld().scriptlines),
            (Lines{"READOBJECT '" + path("a b.o") + "'", "READSTATICLIBRARY libfoo.a"}));
  EXPECT_TRUE(said("Import library not found for missing"));
  ASSERT_EQ(ld().importlibs.count(), 1);
  auto* k32 = ld().importlibs.at<TImportLibrary>(0);
  EXPECT_EQ(k32->getname(), "kernel32.dll");
  ASSERT_EQ(k32->importsymbols.count(), 2);
  auto* exitp = k32->importsymbols.at<TImportSymbol>(0);
  EXPECT_EQ(exitp->mangledname, "ExitProcess");
  EXPECT_FALSE(exitp->isvar);
}

// A script of its own: the checking pass warns about unknown keywords and
// text after the parameter, comment lines draw nothing, a libimp library is
// skipped unread, and a line no pass handles is reported.
class TScriptOnlyLinker : public TInternalLinkerWin {
 public:
  void defaultlinkscript() override {
    for (const char* l : {"# a comment", "", "frob x", "ENTRYNAME _start extra", "READSTATICLIBRARY libimpnothere.a",
                          "HEADER", "EXESECTION .text", "  OBJSECTION .text*", "ENDEXESECTION"})
      scriptlines.concat(l);
  }
};

TEST_F(WinLinkTest, ScriptWarnings) {
  start("-Twin64");
  program();
  TScriptOnlyLinker l;
  l.create();
  l.runlinkscript(path("w.exe"));
  EXPECT_TRUE(said("Unknown keyword \"FROB\" in \"frob x\" internal linker script"));
  EXPECT_TRUE(said("Unknown part \"extra\" in \"ENTRYNAME _start extra\" internal linker script"));
  EXPECT_FALSE(said("Opening library libimpnothere.a"));
  EXPECT_FALSE(said("comment"));
  for (const std::string& t : captured.texts()) EXPECT_EQ(t.find("not handled"), std::string::npos) << t;
}

}  // namespace
