#include "link/t_darwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linktest.h"

using namespace zrk;

namespace {

using testsupport::Lines;

class DarwinLinkTest : public testsupport::TargetLinkTest<tlinkerdarwin> {
 protected:
  // The response file without the run's search directories.
  Lines response(tmodule& m) { return response_lines(m, {"-L", "-F"}); }
  Lines objects() { return read_lines(ld().linkfilesname); }
};

const Lines macos_options = {"-arch", "arm64", "-platform_version", "macos", "11.0.0", "11.0.0"};

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The options, the libSystem stub found on the unit path, the shared
// libraries in order without the C library (libSystem is the C library),
// the frameworks; the objects only in the object file list.
TEST_F(DarwinLinkTest, TheResponseFileNamesLibrariesAndFrameworksTheObjectsGoToTheList) {
  write("rtl/libSystem.tbd", "");
  start("-Tdarwin -Xd -Fu" + path("rtl"));
  tmodule& m = program();
  m.other_objects.add(path("prog.o"), lm_always);
  for (const char* lib : {"m", "c", "libz.dylib"}) m.other_shared_libs.add(lib, lm_always);
  m.other_frameworks.add("Cocoa", lm_always);
  EXPECT_EQ(response(m), (macos_options + Lines{"./rtl/libSystem.tbd", "-lm", "-lz", "-framework", "Cocoa"}));
  EXPECT_EQ(objects(), Lines{path("prog.o")});
  EXPECT_EQ(ld().sysinitunitname, "sysinit");
  EXPECT_TRUE(ld().templates.exetemplates[0].starts_with("ld $PRTOBJ $TARGET $EMUL $OPT $DYNLINK"));
  EXPECT_TRUE(ld().templates.libtemplates[0].ends_with("-dynamic -dylib -multiply_defined suppress -L. -o $EXE "
                                                       "$CATRES $FILELIST"));
  EXPECT_EQ(ld().templates.libtemplates[1], "strip -x $EXE");
}

// The C library entry, wherever it stands, gives no line: the stub of
// libSystem, which is the C library, is linked instead.
TEST_F(DarwinLinkTest, TheCLibraryIsTheSystemStub) {
  write("rtl/libSystem.tbd", "");
  start("-Tdarwin -Xd -Fu" + path("rtl"));
  tmodule& m = program();
  for (const char* lib : {"m", "c", "pthread"}) m.other_shared_libs.add(lib, lm_always);
  Lines r = response(m);
  std::erase_if(r, [](const std::string& l) { return l.ends_with("libSystem.tbd"); });
  EXPECT_EQ(r, (macos_options + Lines{"-lm", "-lpthread"}));
}

// A re-sorted order (-XLO) puts the libraries by weight, the heaviest
// first; the C library (weight 50) still is the stub.
TEST_F(DarwinLinkTest, AResortedOrderPutsTheLibrariesByWeight) {
  write("rtl/libSystem.tbd", "");
  start("-Tdarwin -Xd -XLOpthread=60 -XLOm=5 -Fu" + path("rtl"));
  tmodule& m = program();
  for (const char* lib : {"m", "c", "pthread"}) m.other_shared_libs.add(lib, lm_always);
  EXPECT_EQ(response(m), (macos_options + Lines{"./rtl/libSystem.tbd", "-lpthread", "-lm"}));
}

// An empty list names no library at all; the system root comes first.
TEST_F(DarwinLinkTest, NoSharedLibrariesNoLibraryLines) {
  start("-Tios -Xd -XRsysroot");
  tmodule& m = program();
  Lines r = response(m);
  std::erase_if(r, [](const std::string& l) { return l.ends_with("libSystem.tbd"); });
  EXPECT_EQ(r, (Lines{"-syslibroot", "sysroot", "-arch", "arm64", "-platform_version", "ios", "9.0.0", "9.0.0"}));
}

// The start-up objects: none by default; an iOS library for iOS before 3.1
// gets dylib1.o (a bundle bundle1.o), found on the library path or else in
// /usr/lib.
TEST_F(DarwinLinkTest, StartUpObjects) {
  struct Case {
    const char* options;
    bool isdll;
    const char* expected;
  };
  write("lib/dylib1.o", "");
  for (const Case& c : {Case{"-Tdarwin", false, ""}, Case{"-Tdarwin", true, ""}, Case{"-Tios", true, ""},
                        Case{"-Tios -WP2.0", true, "/usr/lib/dylib1.o"},
                        Case{"-Tios -WP3.0 -Fllib", true, "./lib/dylib1.o"},
                        Case{"-Tios -WP3.1", true, ""}}) {
    start(std::string(c.options) + " -Xd");
    EXPECT_EQ(ld().getdarwinprtobjname(c.isdll), c.expected) << c.options;
    compiler_startup().stop();
  }
}

// The symbol order file: the ordered symbols one per line, the list kept;
// none without symbols.
TEST_F(DarwinLinkTest, TheSymbolOrderFileListsTheOrderedSymbols) {
  start("-Tdarwin -Xd");
  EXPECT_EQ(ld().writesymbolorderfile(), "");
  for (const char* s : {"_second", "_first"}) ld().ordersymbollist.concat(s);
  const std::string name = ld().writesymbolorderfile();
  EXPECT_TRUE(name.ends_with("symbol_order.zrk"));
  EXPECT_EQ(read_lines(name), (Lines{"_second", "_first"}));
  EXPECT_EQ(ld().ordersymbollist.count(), 2);
}

}  // namespace
