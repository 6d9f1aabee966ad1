/*
 * Builds a small object in memory, hands its symbols and sections to a texemap, and compares the
 * written map with the expected text line by line. The order of the add calls is the order of the
 * lines, so a moved call changes the result. A second test asks for a map in a directory that does
 * not exist and expects the constructor to throw.
 */
#include "objfiles/ogmap.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/globtype.h"
#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

using MapTest = ObjTest;

std::vector<std::string> map_lines(const std::string& fn) {
  const std::vector<uint8_t> b = file_bytes(fn);
  std::istringstream in(std::string(b.begin(), b.end()));
  std::vector<std::string> r;
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

TEST_F(MapTest, LinesOfCommonsSectionsAndSymbols) {
  TObjData a("dir/a.o");
  TObjSection* bss = a.createsection(".bss", 16, TObjSectionOptions::from_bits(0x06));
  TObjSymbol* buf = a.createsymbol("buf");
  buf->size = 256;
  // Too long for the 20-character name column, so the name gets a line to itself and the size
  // follows on the next; section names do the same at 16.
  TObjSymbol* longname = a.createsymbol("a_common_of_25_letters_xy");
  longname->size = 4;
  TObjSection* text = a.createsection(".text", 4, TObjSectionOptions::from_bits(0x0B));
  text->mempos = 0x1000;
  text->size = 0;
  TObjSection* longsec = a.createsection(".text.a_long_one", 4, TObjSectionOptions::from_bits(0x0B));
  longsec->mempos = 0x1010;
  longsec->size = 0x24;
  TObjSymbol* f = a.createsymbol("f");
  f->objsection = longsec;
  f->offset = 4;
  (void)bss;
  {
    // The inner block ends the map's life before the file is read back.
    texemap m(path("a.map"));
    m.add("script line");
    m.addcommonsymbolsheader();
    m.addcommonsymbol(buf);
    m.addcommonsymbol(longname);
    m.addmemorymapheader(0);
    // A base other than zero shows in the heading and is added to the addresses that follow: f is
    // listed at 0x140000000 + 0x1010 + 4 = 0x140001014.
    m.addmemorymapheader(0x140000000);
    m.addmemorymapexesection(".text", 0x1000, 0x2345);
    m.addmemorymapobjectsection(text);
    m.addmemorymapobjectsection(longsec);
    m.addmemorymapsymbol(f);
  }
  const std::vector<std::string> want = {
      "script line",
      "",
      "Allocating common symbols",
      "Common symbol       size              file",
      "",
      "buf                 0x100           a.o",
      "a_common_of_25_letters_xy",
      "                    0x4             a.o",
      "",
      "Memory map",
      "",
      "",
      "Memory map (ImageBase=0x0000000140000000)",
      "",
      ".text           0x0000000140001000    0x2345",
      " .text          0x0000000140001000       0x0 a.o",
      " .text.a_long_one",
      "                0x0000000140001010      0x24 a.o",
      "                0x0000000140001014        f",
  };
  EXPECT_EQ(map_lines(path("a.map")), want);
}

TEST_F(MapTest, AMapThatCannotBeCreatedEndsTheCompilation) {
  EXPECT_THROW(texemap(path("nodir/a.map")), EInOutError);
}

}  // namespace
