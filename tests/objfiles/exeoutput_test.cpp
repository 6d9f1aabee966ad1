// The image builder on hand-made objects: ordering, placement, symbol
// resolution and unused-section removal.
#include "objfiles/ogbase.h"

#include <gtest/gtest.h>

#include "core/cutils.h"
#include "core/globals.h"
#include "objfiles/ogcoff.h"
#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

// The factory that TTestExeOutput stores in objdataclass, so that objects the builder makes
// through it are COFF ones.
TObjData* new_pedata(std::string_view name) { return new TPECoffObjData(name); }

// A builder whose format parts do nothing but count.
class TTestExeOutput : public TExeOutput {
 public:
  TTestExeOutput() {
    objdataclass = new_pedata;
    objdataclassname = "TPECoffObjData";
  }
  // Writes section contents and no headers, so the file sizes the tests expect are made of section
  // data and alignment alone.
  bool writedata() override {
    writeexesectioncontent();
    return true;
  }
  // Patches nothing; the count tells how many sections were handed over for fixing.
  void dorelocationfixup(TObjSection*) override { ++fixups; }
  int fixups = 0;
};

// Taken with the two values here and the 0x41 (data, debug) used below, bit 0 is data, 1 load, 2
// write, 3 exec and 6 debug.
constexpr uint64_t code_opts = 0x0B;  // data, load, exec
constexpr uint64_t data_opts = 0x07;  // data, load, write

// Each test builds its objects by hand and then calls the builder's steps itself, in the order a
// link would. The library list stays empty, so a name that no object defines can't be found
// elsewhere.
class ExeOutputTest : public ObjTest {
 protected:
  // load_start comes before any object is added; the tests rely on what it sets up, such as the
  // common section.
  ExeOutputTest() { exe_.load_start(); }

  // A new object with one section of that name holding size bytes.
  TObjData* object(const std::string& name) {
    // The object starts without sections; the section helper adds them one by one.
    auto* od = new TPECoffObjData(name);
    exe_.addobjdata(od);
    return od;
  }
  // The zeros give the section its size, which the placement tests count on; the content itself
  // doesn't matter.
  static TObjSection* section(TObjData* od, const std::string& name, uint64_t opts, int32_t align, uint64_t size) {
    TObjSection* s = od->createsection(name, align, TObjSectionOptions::from_bits(opts));
    s->writezeros(size);
    return s;
  }
  static TObjSymbol* define(TObjData* od, TObjSection* s, const std::string& name, tasmsymbind bind,
                            uint64_t size = 0) {
    // symboldefine puts the symbol into the object's current section, so that has to be chosen
    // first.
    od->setsection(s);
    TObjSymbol* sym = od->symboldefine(name, AB_GLOBAL, AT_FUNCTION);
    sym->bind = bind;  // a weak definition is not one that setaddress makes
    sym->size = size;
    return sym;
  }
  TExeSymbol* exesym(const std::string& name) { return static_cast<TExeSymbol*>(exe_.exesymbols.find(name)); }

  TTestExeOutput exe_;
  TJXObjectList libs_{true};
};

TEST_F(ExeOutputTest, PatternTakesEachSectionOnceInLoadOrder) {
  TObjData* a = object("a.obj");
  TObjData* b = object("b.obj");
  // The alignments 4 and 16 differ so that the test can tell which one the output section takes
  // over.
  TObjSection* a1 = section(a, ".text", code_opts, 4, 8);
  TObjSection* b1 = section(b, ".text$x", code_opts, 16, 4);
  section(b, ".data", data_opts, 8, 4);
  exe_.order_start();
  exe_.order_exesection(".text");
  exe_.order_objsection(".text*");
  // The same pattern again finds nothing left to take, which is why the count below is 2 and not
  // 4.
  exe_.order_objsection(".text*");
  exe_.order_endexesection();
  TExeSection* text = exe_.findexesection(".text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->objsectionlist.count(), 2);
  EXPECT_EQ(text->objsectionlist.at<TObjSection>(0), a1);
  EXPECT_EQ(text->objsectionlist.at<TObjSection>(1), b1);
  // The output section takes the largest alignment of its members.
  EXPECT_EQ(text->secalign, 16);
  EXPECT_EQ(text->secoptions.bits(), code_opts);

  // Placement: a multiple of 4096 in memory and of 512 in the file.
  exe_.mempos_start();
  // 0x10 is rounded up to 0x1000. The 8 bytes of a1 end at 0x1008, and b1 needs a multiple of 16,
  // so it goes to 0x1010. Its 4 bytes end at 0x1014, which makes the size 0x14.
  exe_.setcurrmempos(0x10);
  exe_.mempos_exesection(".text");
  EXPECT_EQ(text->mempos, 0x1000u);
  EXPECT_EQ(a1->mempos, 0x1000u);
  EXPECT_EQ(b1->mempos, 0x1010u);
  EXPECT_EQ(text->size, 0x14u);
  // 0x190 is 400, and the next multiple of 512 is 0x200.
  exe_.currdatapos = 0x190;
  exe_.datapos_exesection(".text");
  EXPECT_EQ(text->datapos, 0x200u);
}

TEST_F(ExeOutputTest, AlignZerosAndValuesSections) {
  exe_.order_exesection(".data");
  exe_.order_align("16");
  exe_.order_align("200");  // the signed 8-bit value -56: nothing
  exe_.order_zeros("0");
  exe_.order_zeros("3");
  // The blank is skipped and the empty item between the two commas gives no value, so three values
  // of 4 bytes make 12 bytes.
  exe_.order_values(4, "1, 2,,3");
  TExeSection* data = exe_.findexesection(".data");
  // Five calls leave three sections: the alignment "200" and the zero count "0" add none.
  ASSERT_EQ(data->objsectionlist.count(), 3);
  EXPECT_EQ(data->objsectionlist.at<TObjSection>(0)->getname(), "*align1");
  EXPECT_EQ(data->objsectionlist.at<TObjSection>(0)->secalign, 16);
  EXPECT_EQ(data->objsectionlist.at<TObjSection>(1)->getname(), "*zeros2");
  EXPECT_EQ(data->objsectionlist.at<TObjSection>(1)->size, 3u);
  TObjSection* values = data->objsectionlist.at<TObjSection>(2);
  EXPECT_EQ(values->getname(), "*values1");
  ASSERT_EQ(values->size, 12u);
  uint8_t b[12];
  // The values are stored little-endian, so the low byte of each is at offset 0, 4 and 8.
  values->data->seek(0);
  values->data->read(b, 12);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[4], 2);
  EXPECT_EQ(b[8], 3);
  // A count that is too large stops with an internal error, whereas the text that is no number,
  // below, is reported as a message and the call returns.
  testsupport::expect_internalerror(200602254, [&] { exe_.order_zeros("1025"); });
  {
    testsupport::MessageCapture capture;
    exe_.order_align("x");
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_NE(capture.texts().front().find("Invalid number x"), std::string::npos);
  }
}

// Three names cover the cases. f is defined twice as global: the first stays and an error is
// given. w is weak first and global second: the second wins. g is global first and weak second:
// the first stays. Neither w nor g gives a message.
TEST_F(ExeOutputTest, DefinitionsWeakAndMultiple) {
  TObjData* a = object("a.obj");
  TObjData* b = object("b.obj");
  TObjSection* as = section(a, ".text", code_opts, 4, 8);
  TObjSection* bs = section(b, ".text", code_opts, 4, 8);
  TObjSymbol* f1 = define(a, as, "f", AB_GLOBAL);
  define(b, bs, "f", AB_GLOBAL);
  define(a, as, "w", AB_WEAK_EXTERNAL);
  TObjSymbol* w2 = define(b, bs, "w", AB_GLOBAL);
  TObjSymbol* g1 = define(a, as, "g", AB_GLOBAL);
  define(b, bs, "g", AB_WEAK_EXTERNAL);
  // Only a reference: h has no definition in either object and the library list is empty, so it
  // stays undefined.
  TObjSymbol* ref = a->createsymbol("h");
  ref->bind = AB_EXTERNAL;
  // The capture covers both steps, so the test fixes the order of the messages over the two
  // together.
  testsupport::MessageCapture capture;
  exe_.resolvesymbols(libs_);
  exe_.fixupsymbols();
  // One error for f, one for the undefined h.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Multiple defined symbol \"f\"",
                                              "Undefined symbol: h (first seen in a.obj)"}));
  EXPECT_EQ(exesym("f")->objsymbol, f1);
  EXPECT_EQ(exesym("w")->objsymbol, w2);
  EXPECT_EQ(exesym("g")->objsymbol, g1);
}

// Both objects ask for "buf", with 4 and 16 bytes. One block of the larger size serves both, so
// the common section grows to 16 bytes and not to 20.
TEST_F(ExeOutputTest, CommonsAreAllocatedOnceWithTheLargestSize) {
  TObjData* a = object("a.obj");
  TObjData* b = object("b.obj");
  TObjSymbol* c1 = a->createsymbol("buf");
  c1->bind = AB_COMMON;
  c1->size = 4;
  TObjSymbol* c2 = b->createsymbol("buf");
  c2->bind = AB_COMMON;
  c2->size = 16;
  exe_.commonobjsection->secalign = 16;
  exe_.resolvesymbols(libs_);
  exe_.fixupsymbols();
  TExeSymbol* e = exesym("buf");
  ASSERT_EQ(e->state, symstate_defined);
  EXPECT_EQ(e->objsymbol->size, 16u);
  EXPECT_EQ(e->objsymbol->objsection, exe_.commonobjsection);
  EXPECT_EQ(exe_.commonobjsection->size, 16u);
  // The symbols of both objects now lie in the common section, so a relocation through either one
  // reaches the same block.
  EXPECT_EQ(c1->objsection, exe_.commonobjsection);
  EXPECT_EQ(c2->objsection, exe_.commonobjsection);
}

// Two global definitions would be an error, as for f in DefinitionsWeakAndMultiple. With the
// selection "any" on both sections the first is kept and nothing is reported.
TEST_F(ExeOutputTest, ComdatAnyTurnsTheSecondIntoAReference) {
  TObjData* a = object("a.obj");
  TObjData* b = object("b.obj");
  // The option is an enum value, so it is shifted into a bit before it joins the other bits.
  TObjSection* as = section(a, ".data$s", data_opts | (1u << secopt_comdat), 4, 4);
  TObjSection* bs = section(b, ".data$s", data_opts | (1u << secopt_comdat), 4, 4);
  as->comdatselection = bs->comdatselection = TComdatSelection::any;
  TObjSymbol* s1 = define(a, as, "s", AB_GLOBAL);
  TObjSymbol* s2 = define(b, bs, "s", AB_GLOBAL);
  testsupport::MessageCapture capture;
  exe_.resolvesymbols(libs_);
  exe_.fixupsymbols();
  EXPECT_TRUE(capture.empty()) << capture.texts().front();
  EXPECT_EQ(exesym("s")->objsymbol, s1);
  // The symbol of the dropped copy is pointed at the section that was kept, so references made
  // inside b reach the copy in a.
  EXPECT_EQ(s2->objsection, as);
}

// A COMDAT section read without a selection has none: against one of "no
// duplicates" the selections differ.
TEST_F(ExeOutputTest, ComdatWithoutSelectionDiffersFromNoDuplicates) {
  TObjData* a = object("a.obj");
  TObjData* b = object("b.obj");
  TObjSection* as = section(a, ".data$s", data_opts | (1u << secopt_comdat), 4, 4);
  TObjSection* bs = section(b, ".data$s", data_opts | (1u << secopt_comdat), 4, 4);
  as->comdatselection = TComdatSelection::noduplicates;
  ASSERT_EQ(bs->comdatselection, TComdatSelection::unset);
  define(a, as, "s", AB_GLOBAL);
  define(b, bs, "s", AB_GLOBAL);
  testsupport::MessageCapture capture;
  // The selections are compared in this step already, so no fixupsymbols call is needed to get the
  // message.
  exe_.resolvesymbols(libs_);
  ASSERT_FALSE(capture.empty());
  EXPECT_EQ(capture.front().text, "COMDAT selection mode for symbol \"s\" differs");
}

// The entry point and the section with secopt_keep are the roots, and relocations lead on from
// them: main reaches .text$called, and .zrk.n_links reaches .data$linked. Nothing but debug data
// refers to .text$unused.
TEST_F(ExeOutputTest, RemovalKeepsWhatTheRootsReach) {
  TObjData* a = object("a.obj");
  TObjSection* entry = section(a, ".text$main", code_opts, 4, 8);
  TObjSection* called = section(a, ".text$called", code_opts, 4, 8);
  TObjSection* unused = section(a, ".text$unused", code_opts, 4, 8);
  TObjSection* links = section(a, ".zrk.n_links", data_opts | (1u << secopt_keep), 8, 8);
  TObjSection* linked = section(a, ".data$linked", data_opts, 8, 8);
  // Debug sections stay although no root reaches them, but what they refer to is not kept for
  // their sake: the relocation to .text$unused below must not save it.
  TObjSection* dbg = section(a, ".debug_info", 0x41, 1, 8);
  define(a, entry, "main", AB_GLOBAL);
  TObjSymbol* c = define(a, called, "called", AB_GLOBAL);
  entry->addsymreloc(0, c, RELOC_BRANCH26);
  links->addsectionreloc(0, linked, RELOC_ABSOLUTE);
  dbg->addsectionreloc(0, unused, RELOC_ABSOLUTE);
  // The name has to be known before the symbols are resolved, since removal starts from its
  // symbol.
  exe_.load_entryname("main");
  exe_.resolvesymbols(libs_);
  exe_.fixupsymbols();
  exe_.order_exesection(".text");
  exe_.order_objsection(".text*");
  exe_.order_endexesection();
  exe_.order_exesection(".data");
  exe_.order_objsection(".data*");
  exe_.order_objsection(".zrk*");
  exe_.order_endexesection();
  exe_.order_exesection(".debug_info");
  exe_.order_objsection(".debug_info");
  exe_.order_endexesection();
  // An output section that gets no members, for the empty-section check below.
  exe_.order_exesection(".empty");
  exe_.order_endexesection();
  exe_.order_end();
  exe_.removeunreferencedsections();
  EXPECT_TRUE(entry->used);
  EXPECT_TRUE(called->used);
  EXPECT_FALSE(unused->used);
  // A removed section gives up its data as well, so nothing may read it after this step.
  EXPECT_EQ(unused->data, nullptr);
  // This section counts as a root for what it refers to, yet is itself dropped from the image.
  EXPECT_FALSE(links->used);
  EXPECT_TRUE(linked->used);
  EXPECT_TRUE(dbg->used);
  EXPECT_EQ(exe_.findexesection(".text")->objsectionlist.count(), 2);
  // Marking just disables the section, which can still be found. mempos_start is the step that
  // takes it out of the list, so a later lookup gives null.
  exe_.markemptysections();
  EXPECT_TRUE(exe_.findexesection(".empty")->disabled);
  EXPECT_FALSE(exe_.findexesection(".text")->disabled);
  exe_.mempos_start();
  EXPECT_EQ(exe_.findexesection(".empty"), nullptr);
  exe_.fixuprelocations();
  // One call for each section that stayed: main, called, linked and the debug section.
  EXPECT_EQ(exe_.fixups, 4);
}

TEST_F(ExeOutputTest, ImageFileHoldsTheSectionContents) {
  TObjData* a = object("a.obj");
  section(a, ".text", code_opts, 4, 8);
  exe_.order_exesection(".text");
  exe_.order_objsection(".text");
  exe_.order_endexesection();
  exe_.mempos_start();
  exe_.mempos_exesection(".text");
  // 0 is a multiple of 512 already, so no padding comes before the 8 bytes.
  exe_.currdatapos = 0;
  exe_.datapos_exesection(".text");
  ASSERT_TRUE(exe_.writeexefile(path("a.exe")));
  EXPECT_EQ(file_bytes(path("a.exe")).size(), 8u);
}

// The separate debug file: write mode 1 places only the debug sections in
// the file; then the debug sections go and the debug link comes, its name
// padded to a multiple of 4 and followed by the checksum, little-endian.
TEST_F(ExeOutputTest, DebugFileAndDebugLink) {
  // Replaces the file alignment of 512 seen above. With 4, the link can follow the 8 bytes of
  // .text directly and the file sizes below are plain sums.
  exe_.sectiondataalign = 4;
  TObjData* a = object("a.obj");
  section(a, ".text", code_opts, 4, 8);
  section(a, ".debug_info", 0x41, 1, 3);  // data, debug
  // No object has a .gnu_debuglink section, so that output section has no content until
  // generatedebuglink supplies it.
  for (const char* name : {".text", ".gnu_debuglink", ".debug_info"}) {
    exe_.order_exesection(name);
    exe_.order_objsection(std::string(name) + "*");
    exe_.order_endexesection();
  }
  // Placement is done afresh for each of the two files, because the write mode and the set of
  // sections change in between. Memory positions come before file positions. A name whose section
  // is gone, like .debug_info the second time, is passed over.
  auto passes = [&] {
    exe_.mempos_start();
    for (const char* name : {".text", ".gnu_debuglink", ".debug_info"}) exe_.mempos_exesection(name);
    exe_.currdatapos = 0;
    for (const char* name : {".text", ".gnu_debuglink", ".debug_info"}) exe_.datapos_exesection(name);
  };
  exe_.markemptysections();
  exe_.exewritemode = 1;
  passes();
  ASSERT_TRUE(exe_.writeexefile(path("a.dbg")));
  // The 3 bytes of .debug_info and nothing of .text.
  EXPECT_EQ(file_bytes(path("a.dbg")).size(), 3u);
  EXPECT_FALSE(exe_.writtenintofile(exe_.findexesection(".text")));
  exe_.exewritemode = 2;
  exe_.removedebuginfo();
  EXPECT_EQ(exe_.findexesection(".debug_info"), nullptr);
  exe_.generatedebuglink("a.dbg", 0x11223344);
  passes();
  TExeSection* link = exe_.findexesection(".gnu_debuglink");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->secalign, 4);
  EXPECT_EQ(link->secoptions, (TObjSectionOptions{secopt_data, secopt_keep}));
  // "a.dbg" and its end mark take 6 bytes, padding makes them 8, and the checksum adds 4.
  EXPECT_EQ(link->size, 12u);
  EXPECT_EQ(link->mempos % 4, 0u);
  ASSERT_TRUE(exe_.writeexefile(path("a.exe")));
  const std::vector<uint8_t> bytes = file_bytes(path("a.exe"));
  ASSERT_EQ(bytes.size(), 8u + 12u);
  const std::vector<uint8_t> want = {'a', '.', 'd', 'b', 'g', 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 12, bytes.end()), want);
}

}  // namespace

namespace {

// Writes nothing: the tests below look at patched section data and at the section order, not at a
// file.
class TTestCoffExe : public TCoffexeoutput {
 public:
  TTestCoffExe() : TCoffexeoutput(true) {}
  bool writedata() override { return true; }
};

// Works on a real COFF builder but skips symbol resolution and layout: each address is set by
// hand, so that a row can state exactly where the word and its target lie.
class CoffFixupTest : public ObjTest {
 protected:
  // A section at mempos holding one 32- or 64-bit word and a relocation of
  // it to a target at target_address; returns the patched word.
  uint64_t fixup(TObjRelocationType kind, uint64_t word, uint64_t place, uint64_t target_address,
                 bool target_used = true, uint64_t opts = 0x0B) {
    TCoffexeoutput& exe = exe_;
    auto* od = new TPECoffObjData("f.obj");
    exe.addobjdata(od);
    // The counter keeps section names apart when one test calls fixup many times; both sections of
    // a call share a number.
    TObjSection* sec = od->createsection(".s" + tostr(n_), 4, TObjSectionOptions::from_bits(opts));
    TObjSection* tsec = od->createsection(".t" + tostr(n_++), 4, TObjSectionOptions::from_bits(0x0B));
    // Of the kinds used here, RELOC_ABSOLUTE alone has a 64-bit field.
    const uint32_t len = kind == RELOC_ABSOLUTE ? 8 : 4;
    uint8_t b[8];
    // The word is split and put together again byte by byte in little-endian order, so the result
    // doesn't depend on the host.
    for (uint32_t k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>(word >> (8 * k));
    sec->write(b, len);
    sec->mempos = place;
    // dorelocationfixup is called directly, without a removal pass, so the used marks are set
    // here. target_used = false plays a target that was removed.
    sec->used = true;
    tsec->mempos = target_address;
    tsec->used = target_used;
    // The relocation is at offset 0, so the place it is computed from is the section's own
    // address. The addend is what the word already holds.
    sec->addsectionreloc(0, tsec, kind);
    exe.dorelocationfixup(sec);
    sec->data->seek(0);
    uint8_t out[8] = {};
    sec->data->read(out, len);
    uint64_t r = 0;
    for (uint32_t k = 0; k < len; ++k) r |= uint64_t{out[k]} << (8 * k);
    return r;
  }
  TTestCoffExe exe_;
  int n_ = 0;
};

TEST_F(CoffFixupTest, Arm64KindsArePatched) {
  struct Row {
    const char* what;
    TObjRelocationType kind;
    uint64_t word, place, target, want;
  };
  // The branches count in words: from 0x1004 to 0x1000 is -1, which fills the low 26 bits with
  // ones. Loads divide the low 12 bits by their access size before shifting by 10: 0x008 gives 1
  // for 8 bytes but 8 for 1 byte. For adrp, 0x1FFC lies on page 0x1000, two pages before 0x3000,
  // and the 2 goes into bits 29 and 30. In the addend row the word holds 12, and 0x2FF8 + 12 =
  // 0x3004. The pc-relative value counts from the end of its 4-byte field: 0x2000 - 0x1004.
  const std::vector<Row> rows = {
      {"branch back by 4", RELOC_BRANCH26, 0x94000000, 0x1004, 0x1000, 0x97FFFFFF},
      {"branch forward", RELOC_BRANCH26, 0x14000000, 0x1000, 0x1100, 0x14000040},
      {"8-byte load at 0x008", RELOC_LDST_LO12, 0xF9400000, 0x1000, 0x3008, 0xF9400400},
      {"1-byte load at 0x008", RELOC_LDST_LO12, 0x39400000, 0x1000, 0x3008, 0x39402000},
      {"16-byte vector load", RELOC_LDST_LO12, 0x3DC00000, 0x1000, 0x3020, 0x3DC00800},
      {"adrp two pages on", RELOC_ADRP_PAGE, 0x90000000, 0x1FFC, 0x3000, 0xD0000000},
      // A label 12 bytes into its section: the addend is in bytes and takes
      // the target onto the next page.
      {"adrp with an addend", RELOC_ADRP_PAGE, 0x90000060, 0x1000, 0x2FF8, 0xD0000000},
      {"adr", RELOC_ADR_LO21, 0x10000000, 0x1000, 0x1005, 0x30000020},
      {"add low 12", RELOC_ADD_LO12, 0x91000000, 0x1000, 0x2123, 0x91048C00},
      {"image relative", RELOC_RVA, 4, 0x1000, 0x2000, 0x2004},
      {"pc relative", RELOC_RELATIVE32, 0, 0x1000, 0x2000, 0xFFC},
  };
  for (const Row& r : rows) EXPECT_EQ(fixup(r.kind, r.word, r.place, r.target), r.want) << r.what;
  // Set after the table, so that the base shows up in the absolute address alone: 0x140000000 +
  // 0x2000 + the addend 8.
  exe_.imagebase = 0x140000000;
  EXPECT_EQ(fixup(RELOC_ABSOLUTE, 8, 0x1000, 0x2000), 0x140002008u);
}

// The debug case passes 0x41 as the options and loses its addend 0x1234 as well. The other case
// uses the default code options.
TEST_F(CoffFixupTest, RemovedTargets) {
  // In a debug section the field becomes 0; elsewhere it is an internal error.
  EXPECT_EQ(fixup(RELOC_ABSOLUTE, 0x1234, 0x1000, 0x2000, false, 0x41), 0u);
  testsupport::expect_internalerror(200603061, [&] { fixup(RELOC_ABSOLUTE, 0, 0x1000, 0x2000, false); });
}

// The sections are created as 5, 2, 4, so plain load order would fail here. The order matters
// because the parts of an import table are told apart by these suffixes.
TEST_F(CoffFixupTest, GroupedSectionsGoInNameOrder) {
  exe_.load_start();
  auto* od = new TPECoffObjData("g.obj");
  exe_.addobjdata(od);
  for (const char* n : {".idata$5", ".idata$2", ".idata$4"})
    od->createsection(n, 4, TObjSectionOptions::from_bits(0x07));
  exe_.order_exesection(".idata");
  exe_.order_objsection(".idata$*");
  TExeSection* s = exe_.findexesection(".idata");
  ASSERT_EQ(s->objsectionlist.count(), 3);
  EXPECT_EQ(s->objsectionlist.at<TObjSection>(0)->getname(), ".idata$2");
  EXPECT_EQ(s->objsectionlist.at<TObjSection>(1)->getname(), ".idata$4");
  EXPECT_EQ(s->objsectionlist.at<TObjSection>(2)->getname(), ".idata$5");
}

}  // namespace

namespace {

using PeImageTest = ObjTest;

// A hand-made image: code that refers to data by an absolute address, laid
// out and written as the internal linker does, then read by llvm-readobj.
TEST_F(PeImageTest, ImageWithBaseRelocationsReadsBack) {
  if (!have_tool("llvm-readobj-14")) GTEST_SKIP() << "no llvm-readobj-14";
  // With this on, the absolute address stored in .data gets an entry in .reloc, which the output
  // of the tool must show.
  relocsection = true;
  TPECoffexeoutput exe;
  exe.load_start();
  // The "$" marks a hexadecimal number.
  exe.load_imagebase("$140000000");
  exe.load_entryname("main");
  auto* od = new TPECoffObjData("m.obj");
  exe.addobjdata(od);
  // Symbols lie at the section's size when they are defined.
  TObjSection* text = od->createsection(".text", 16, TObjSectionOptions::from_bits(0x0B));
  // The section is still empty, so main is at offset 0 and the entry point is the start of .text,
  // 0x1000.
  od->symboldefine("main", AB_GLOBAL, AT_FUNCTION);
  const uint32_t ret = 0xD65F03C0;
  text->write(&ret, 4);
  // Room for the 4-byte field that the relocation at offset 4 fills in.
  text->writezeros(4);
  TObjSection* data = od->createsection(".data", 16, TObjSectionOptions::from_bits(0x07));
  TObjSymbol* v = od->symboldefine("v", AB_GLOBAL, AT_DATA);
  data->writezeros(16);
  // The field is 8 bytes into .data, which lies at 0x2000, hence the base relocation at 0x2008.
  data->addsymreloc(8, v, RELOC_ABSOLUTE);
  text->addsymreloc(4, v, RELOC_RVA);  // keeps .data in the image
  TJXObjectList libs(true);
  exe.resolvesymbols(libs);
  exe.fixupsymbols();
  for (const char* s : {".text", ".data", ".reloc"}) {
    exe.order_exesection(s);
    exe.order_objsection(std::string(s) + "*");
    exe.order_endexesection();
  }
  // The steps build on each other: unused and empty sections go before addresses are given,
  // relocations are patched once all addresses are known, and file positions are set before
  // writing.
  exe.order_end();
  exe.removeunreferencedsections();
  exe.markemptysections();
  exe.mempos_start();
  exe.mempos_header();
  for (const char* s : {".text", ".data", ".reloc"}) exe.mempos_exesection(s);
  exe.fixuprelocations();
  exe.datapos_start();
  exe.datapos_header();
  for (const char* s : {".text", ".data", ".reloc"}) exe.datapos_exesection(s);
  exe.datapos_symbols();
  {
    testsupport::MessageCapture capture;
    const bool ok = exe.writeexefile(path("m.exe"));
    ASSERT_TRUE(ok) << (capture.empty() ? std::string() : capture.texts().front());
  }
  relocsection = false;
  toolrun r = run_tool({"llvm-readobj-14", "--file-headers", "--coff-basereloc", "--sections", path("m.exe")});
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* want : {"IMAGE_FILE_MACHINE_ARM64", "Magic: 0x20B", "AddressOfEntryPoint: 0x1000",
                           "IMAGE_SUBSYSTEM_WINDOWS_CUI", "ImageBase: 0x140000000", "Name: .reloc",
                           "Type: DIR64", "Address: 0x2008", "SectionAlignment: 4096", "FileAlignment: 512"})
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
  // The absolute address of v (at the start of .data) plus the image base.
  const std::vector<uint8_t> img = file_bytes(path("m.exe"));
  uint64_t stored = 0;
  const TExeSection* d = exe.findexesection(".data");
  // Reads the 8 bytes at the section's file position plus 8, lowest byte first; at() throws if the
  // file is shorter than that.
  for (int k = 0; k < 8; ++k) stored |= uint64_t{img.at(d->datapos + 8 + static_cast<size_t>(k))} << (8 * k);
  EXPECT_EQ(stored, 0x140002000u);
}

}  // namespace

namespace {

// Imports by name and by ordinal through the jump stub; a DLL nothing uses
// gets no directory entry.
TEST_F(PeImageTest, ImportTablesAndStubs) {
  if (!have_tool("llvm-readobj-14")) GTEST_SKIP() << "no llvm-readobj-14";
  TPECoffexeoutput exe;
  exe.load_start();
  exe.load_imagebase("$140000000");
  exe.load_entryname("main");
  auto* od = new TPECoffObjData("m.obj");
  exe.addobjdata(od);
  TObjSection* text = od->createsection(".text", 16, TObjSectionOptions::from_bits(0x0B));
  od->symboldefine("main", AB_GLOBAL, AT_FUNCTION);
  // Both branches have a zero offset, which the two relocations below fill in.
  const uint32_t code[3] = {0x94000000, 0x94000000, 0xD65F03C0};  // bl, bl, ret
  text->write(code, 12);
  // Makes references without a definition, which the import step has to satisfy.
  TObjSymbol* exitp = od->symbolref("ExitProcess");
  TObjSymbol* byord = od->symbolref("ByOrdinal");
  text->addsymreloc(0, exitp, RELOC_BRANCH26);
  text->addsymreloc(4, byord, RELOC_BRANCH26);
  TObjSection* data = od->createsection(".data", 16, TObjSectionOptions::from_bits(0x07 | 0x10));
  data->writezeros(8);
  TJXHashObjectList imports(true);
  // The constructors enter the new objects in the list they are given, so the results not stored
  // here are still reachable.
  auto* k32 = new TImportLibrary(&imports, "kernel32.dll");
  // An ordinal of 0 means an import by name; ByOrdinal below is given 5 and is imported by that
  // number.
  new TImportSymbol(&k32->importsymbols, "ExitProcess", "ExitProcess", 0, false);
  new TImportSymbol(&k32->importsymbols, "Unused", "Unused", 0, false);
  auto* other = new TImportLibrary(&imports, "other.dll");
  new TImportSymbol(&other->importsymbols, "Nothing", "Nothing", 0, false);
  auto* ord = new TImportLibrary(&imports, "ord.dll");
  new TImportSymbol(&ord->importsymbols, "ByOrdinal", "ByOrdinal", 5, false);
  TJXObjectList libs(true);
  testsupport::MessageCapture capture;
  exe.resolvesymbols(libs);
  // Runs after resolvesymbols, when it is known which names are still open, and before
  // fixupsymbols, by whose end an open name is an error, as h shows in DefinitionsWeakAndMultiple.
  exe.generatelibraryimports(imports);
  exe.fixupsymbols();
  // .idata is in this list for the placement loops but not in the ordering loop, because its
  // groups are ordered by hand.
  const char* const sections[] = {".text", ".data", ".idata"};
  for (const char* s : {".text", ".data"}) {
    exe.order_exesection(s);
    exe.order_objsection(std::string(s) + "*");
    exe.order_endexesection();
  }
  // The directory entries end with a zero entry.
  exe.order_exesection(".idata");
  exe.order_objsection(".idata$2*");
  // One directory entry is 20 bytes. The zeros must stand right after the .idata$2 group, as a
  // reader walks the entries until it meets an empty one.
  exe.order_zeros("20");
  for (const char* s : {".idata$4*", ".idata$5*", ".idata$6*", ".idata$7*"}) exe.order_objsection(s);
  exe.order_endexesection();
  exe.order_end();
  exe.removeunreferencedsections();
  exe.markemptysections();
  exe.afterunusedsectionremoval();
  exe.mempos_start();
  exe.mempos_header();
  for (const char* s : sections) exe.mempos_exesection(s);
  exe.fixuprelocations();
  exe.datapos_start();
  exe.datapos_header();
  for (const char* s : sections) exe.datapos_exesection(s);
  exe.datapos_symbols();
  ASSERT_TRUE(exe.writeexefile(path("i.exe")));
  // The capture was opened before the symbols were resolved, so an undefined import or any other
  // message up to here fails the test.
  EXPECT_TRUE(capture.empty()) << capture.texts().front();
  toolrun r = run_tool({"llvm-readobj-14", "--coff-imports", path("i.exe")});
  ASSERT_EQ(r.status, 0) << r.output;
  // The number after a name is its hint, 0 here. The import by ordinal has no name, so two blanks
  // stand before the 5.
  for (const char* want : {"Name: kernel32.dll", "Symbol: ExitProcess (0)", "Name: ord.dll", "Symbol:  (5)"})
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
  // other.dll goes as a whole, while from kernel32.dll just the unused symbol is left out.
  for (const char* absent : {"other.dll", "Unused"})
    EXPECT_EQ(r.output.find(absent), std::string::npos) << absent << "\n" << r.output;
  if (have_tool("llvm-objdump-14")) {
    toolrun d = run_tool({"llvm-objdump-14", "-d", path("i.exe")});
    ASSERT_EQ(d.status, 0) << d.output;
    // The code above has no such branch, so finding one shows that the jump stub was added.
    EXPECT_NE(d.output.find("br\tx16"), std::string::npos) << d.output;
  }
}

}  // namespace
