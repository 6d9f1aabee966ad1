/*
 * Exercises the object model that does not depend on a file format: the table of section kinds,
 * alignment, sections, symbols, relocations and the output base class. The first tests look kinds
 * up through static functions of TObjData whose answers also depend on the globals target_asm and
 * target_info. The later ones build a TObjData by hand, where the section made or chosen last is
 * the current one and receives the symbols defined next. A minimal output format and a recording
 * writer then carry such data through startobjectfile and writeobjectfile, and the resulting bytes
 * are compared. Misuse is expected to raise a numbered internal error.
 */
#include "objfiles/ogbase.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/comphook.h"
#include "core/systems.h"
#include "objfiles/owbase.h"
#include "objtools.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

class SectionTableTest : public ::testing::Test {
 protected:
  testsupport::StartedCompiler started_{"verbose"};
};

TEST_F(SectionTableTest, KindsHaveTheirOptionsAndAlignment) {
  struct Row {
    uint8_t kind;
    uint64_t options;
    int32_t align;
  };
  // Each row is kind, option bits and alignment. Kinds 6, 7 and 67 lack bit 0x01, the bit without
  // which the .bss sections of the later tests get no data buffer.
  const std::vector<Row> rows = {{0, 0, 8},     {1, 0x07, 8},  {2, 0x0B, 16},  {3, 0x07, 16}, {4, 0x07, 8},
                                 {5, 0x03, 8},  {6, 0x06, 16}, {7, 0x1006, 8}, {8, 0x03, 4},  {9, 0x0B, 8},
                                 {12, 0x03, 8}, {14, 0x41, 8}, {15, 0xC1, 1},  {16, 0x07, 4}, {20, 0x07, 4},
                                 {22, 0x03, 8}, {23, 0x41, 8}, {24, 0x41, 1},  {28, 0x41, 1}, {29, 0x07, 8},
                                 {31, 0x0B, 8}, {33, 0x03, 8}, {66, 0x03, 8},  {67, 0x06, 8}, {69, 0x03, 8},
                                 {70, 0x01, 1}};
  for (const Row& r : rows) {
    // The cast to int makes a failure print the kind as a number; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(TObjData::sectiontype2options(r.kind).bits(), r.options) << int(r.kind);
    EXPECT_EQ(TObjData::sectiontype2align(r.kind), r.align) << int(r.kind);
  }
}

TEST_F(SectionTableTest, SectionItemsGetTheirDataKindAndFlags) {
  tsectionprogbits progbits;
  tsectionflags flags;
  TObjData::sectiontype2progbitsandflags(2, progbits, flags);
  EXPECT_EQ(progbits, SPB_NONE);
  EXPECT_EQ(flags, (tsectionflags{SF_A, SF_X}));
  TObjData::sectiontype2progbitsandflags(6, progbits, flags);
  EXPECT_EQ(progbits, SPB_NOBITS);
  EXPECT_EQ(flags, (tsectionflags{SF_A, SF_W}));
  TObjData::sectiontype2progbitsandflags(24, progbits, flags);
  EXPECT_EQ(progbits, SPB_NONE);
  EXPECT_TRUE(flags.empty());
}

TEST_F(SectionTableTest, CoffAssemblersTakeReadOnlyDataAfterTheTarget) {
  // Both globals take part in the lookup. With this assembler kinds 4 and 5 have the same options
  // and follow the target: 0x03 for the win64 system, 0x07 for Linux. The alignment stays 8 in
  // either case.
  target_asm.id = static_cast<tasm>(12);
  target_info.system = system_aarch64_win64;
  EXPECT_EQ(TObjData::sectiontype2options(4).bits(), 0x03u);
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x03u);
  EXPECT_EQ(TObjData::sectiontype2align(4), 8);
  target_info.system = system_aarch64_linux;
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x07u);
  EXPECT_EQ(TObjData::sectiontype2align(5), 8);
  // The system is still Linux here, so the return of kind 5 from 0x07 to the table's 0x03 comes
  // from the assembler alone.
  target_asm.id = as_gas;
  EXPECT_EQ(TObjData::sectiontype2options(5).bits(), 0x03u);
}

TEST_F(SectionTableTest, AKindOutsideTheTableIsAnInternalError) {
  // The rows above end at kind 70, so 71 tests the first number past them and 200 one far outside
  // that still fits a uint8_t.
  EXPECT_THROW(TObjData::sectiontype2options(71), ECompilerAbort);
  EXPECT_THROW(TObjData::sectiontype2align(200), ECompilerAbort);
}

TEST(ObjAlign, RoundsUpToAnyMultiple) {
  EXPECT_EQ(align_aword(13, 1), 13);
  EXPECT_EQ(align_aword(13, 0), 13);
  EXPECT_EQ(align_aword(13, 8), 16);
  // 12 is no power of two, so masking with align - 1 would not do: (13 + 11) & ~11 gives 16, while
  // the next multiple of 12 is 24. An alignment of 0 must leave the value alone instead of
  // dividing by it.
  EXPECT_EQ(align_aword(13, 12), 24);
  EXPECT_EQ(align_qword(16, 8), 16);
  EXPECT_EQ(align_objsecofs(1, 4096), 4096u);
}

}  // namespace

namespace {

using zrk::objtest::file_bytes;
using zrk::objtest::ObjTest;
using zrk::testsupport::expect_internalerror;

using ObjModelTest = ObjTest;

TEST_F(ObjModelTest, SectionsWithoutDataHaveNoBufferUntilTheOptionComes) {
  TObjData d("dir/a.o");
  EXPECT_EQ(d.name, "a.o");
  TObjSection* bss = d.createsection(".bss", 16, TObjSectionOptions::from_bits(0x06));
  EXPECT_EQ(bss->data, nullptr);
  // A section without a buffer can grow through alloc, which changes the size, but writing bytes
  // to it is an internal error.
  expect_internalerror(200602289, [&] { bss->write("x", 1); });
  bss->alloc(10);
  EXPECT_EQ(bss->size, 10u);
  TObjSection* text = d.createsection(".text", 4, TObjSectionOptions::from_bits(0x01));
  // The new options are added to the old ones, 0x01 | 0x08 = 0x09, and do not replace them.
  text->setsecoptions(TObjSectionOptions::from_bits(0x08));
  EXPECT_EQ(text->secoptions.bits(), 0x09u);
  ASSERT_NE(text->data, nullptr);
  // Both calls return the offset at which their bytes begin. The string takes three bytes, its
  // closing zero included, so the next write starts at 3 and the size ends at 6.
  EXPECT_EQ(text->writestr("ab"), 0u);
  EXPECT_EQ(text->write("cde", 3), 3u);
  EXPECT_EQ(text->size, 6u);
  // The same name again is the same section, unchanged, and current.
  d.setsection(bss);
  // Making bss current beforehand shows that finding an existing section also selects it. The
  // alignment 64 and options 0x04 passed here are ignored.
  EXPECT_EQ(d.createsection(".text", 64, TObjSectionOptions::from_bits(0x04)), text);
  EXPECT_EQ(d.currobjsec, text);
  EXPECT_EQ(text->secalign, 4);
  // Without discarding, a second section of the name is made.
  EXPECT_NE(d.createsection(".text", 64, TObjSectionOptions::from_bits(0x04), false), text);
  EXPECT_EQ(text->fullname(), "a.o(.text)");
  TObjData other("b.o");
  // A section belongs to the object data that created it and cannot become current in another.
  expect_internalerror(200403041, [&] { other.setsection(text); });
}

TEST_F(ObjModelTest, FilePositionsAndMemoryPositionsFollowTheAlignment) {
  TObjData d("a.o");
  TObjSection* a = d.createsection("a", 1, TObjSectionOptions::from_bits(0x01));
  a->write("abc", 3);
  TObjSection* b = d.createsection("b", 16, TObjSectionOptions::from_bits(0x01));
  b->write("x", 1);
  TObjSection* c = d.createsection("c", 16, TObjSectionOptions::from_bits(0x06));
  c->alloc(100);
  uint64_t pos = 0x40;
  // From 0x40, a takes three bytes up to 0x43, b needs 13 bytes of padding to reach 0x50 and ends
  // at 0x51. Section c has no file contents, so it is neither aligned in the file nor moves the
  // position.
  d.layoutsections(pos);
  EXPECT_EQ(a->datapos, 0x40u);
  EXPECT_EQ(b->datapos, 0x50u);
  EXPECT_EQ(b->dataalignbytes, 13);
  EXPECT_EQ(c->datapos, 0x51u);
  EXPECT_EQ(pos, 0x51u);
  // In memory c does count: 0x1001 is rounded up to 0x1010, and the return value is the end, 100
  // bytes further. memposstr adds the image base to the start.
  EXPECT_EQ(c->setmempos(0x1001), 0x1010u + 100);
  EXPECT_EQ(c->memposstr(0x400000), "0x0000000000401010");
}

TEST_F(ObjModelTest, DefiningSymbols) {
  TObjData d("a.o");
  // No section has been created yet, so there is no current one to define the symbol in.
  expect_internalerror(2006030504, [&] { d.symboldefine("x", AB_GLOBAL, AT_DATA); });
  TObjSection* s = d.createsection(".data", 8, TObjSectionOptions::from_bits(0x07));
  s->writezeros(8);
  d.currpass = 1;
  TObjSymbol* x = d.symboldefine("x", AB_GLOBAL, AT_DATA);
  EXPECT_EQ(x->offset, 8u);
  EXPECT_EQ(x->objdata(), &d);
  s->writezeros(4);
  {
    testsupport::MessageCapture capture;
    // A second definition in the same pass is reported and yields the existing symbol. The section
    // has grown to 12 bytes by now, so the offset staying 8 proves that nothing was overwritten.
    EXPECT_EQ(d.symboldefine("x", AB_LOCAL, AT_FUNCTION), x);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Asm: Duplicate label x"});
  }
  EXPECT_EQ(x->offset, 8u);
  EXPECT_EQ(x->bind, AB_GLOBAL);
  // A later pass moves it (here to a lower offset of another section).
  TObjSection* t = d.createsection(".text", 4, TObjSectionOptions::from_bits(0x0B));
  d.currpass = 2;
  d.symboldefine("x", AB_GLOBAL, AT_DATA);
  EXPECT_EQ(x->objsection, t);
  EXPECT_EQ(x->offset, 0u);
  TObjData d2("b.o");
  // A common defined global before any pass stays common but takes the type.
  TObjSection* c = d2.createsection(".bss", 8, TObjSectionOptions::from_bits(0x06));
  TObjSymbol* k = d2.createsymbol("k");
  k->bind = AB_COMMON;
  k->setaddress(0, c, AB_GLOBAL, AT_FUNCTION);
  EXPECT_EQ(k->bind, AB_COMMON);
  EXPECT_EQ(k->symtype, AT_FUNCTION);
  expect_internalerror(200603016, [&] { k->setaddress(1, c, AB_EXTERNAL, AT_DATA); });
  expect_internalerror(200603017, [&] { k->setaddress(1, nullptr, AB_GLOBAL, AT_DATA); });
  // Between passes a symbol may not move up within its section.
  TObjSymbol* m = d2.symboldefine("m", AB_LOCAL, AT_DATA);
  d2.currpass = 1;
  c->alloc(4);
  // m was defined at offset 0 of c, and the same section at offset 1 is refused in the next pass.
  // The move of x above passes because it changes section.
  expect_internalerror(200603014, [&] { m->setaddress(1, c, AB_LOCAL, AT_DATA); });
}

TEST_F(ObjModelTest, RelocationsKeepTheirKindOrRawType) {
  TObjData d("a.o");
  TObjSection* s = d.createsection(".text", 4, TObjSectionOptions::from_bits(0x0B));
  // The symbol and section forms insist on a target, whereas the raw form below accepts a null
  // symbol.
  expect_internalerror(200603034, [&] { TObjRelocation::createsymbol(0, nullptr, RELOC_BRANCH26); });
  expect_internalerror(200603036, [&] { TObjRelocation::createsection(0, nullptr, RELOC_BRANCH26); });
  s->addsectionreloc(4, s, RELOC_ADRP_PAGE);
  auto* raw = TObjRelocation::createraw(8, nullptr, 23);
  s->addrelocation(raw);
  // A raw relocation reports RELOC_RAW as its kind and keeps the format's own number, 23, in
  // reloctype until settype gives it a real kind.
  EXPECT_EQ(raw->gettype(), RELOC_RAW);
  EXPECT_EQ(raw->reloctype, 23);
  raw->settype(RELOC_CONDBRANCH19);
  EXPECT_EQ(raw->gettype(), RELOC_CONDBRANCH19);
  EXPECT_EQ(s->relocations->count(), 2);
  // Releasing drops the relocation list along with the bytes and leaves both pointers null, so
  // relocations must be counted before this.
  s->releasedata();
  EXPECT_EQ(s->data, nullptr);
  EXPECT_EQ(s->relocations, nullptr);
}

// An output format that writes the section bytes after a 4-byte header.
class RawOutput : public TObjOutput {
 public:
  using TObjOutput::TObjOutput;
  // The starting position must equal the number of header bytes already written, and the layout
  // must precede the contents, because writesectioncontent places the sections at the positions
  // layoutsections gave them.
  bool writedata(TObjData* data) override {
    writer->write("HEAD", 4);
    uint64_t pos = 4;
    data->layoutsections(pos);
    writesectioncontent(data);
    for (int32_t i = 0; i < data->symbols.count(); ++i) exportsymbol(data->symbols.at<TObjSymbol>(i));
    return true;
  }
};

// Keeps the exported names in call order; everything else about writing the file is left to the
// base class.
class SymbolRecorder : public tobjectwriter {
 public:
  std::vector<std::string> syms;
  void writesym(const std::string& s) override { syms.push_back(s); }
};

TEST_F(ObjModelTest, OutputWritesContentsAndExportsDefinedGlobalsOnly) {
  SymbolRecorder w;
  RawOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("a.o"));
  TObjSection* t = d->createsection(".text", 8, TObjSectionOptions::from_bits(0x0B));
  t->write("ab", 2);
  d->createsection(".bss", 8, TObjSectionOptions::from_bits(0x06))->alloc(64);
  TObjSection* r = d->createsection(".rodata", 8, TObjSectionOptions::from_bits(0x03));
  r->write("c", 1);
  const std::vector<std::pair<const char*, tasmsymbind>> binds = {
      {"glob", AB_GLOBAL}, {"comm", AB_COMMON}, {"priv", AB_PRIVATE_EXTERN},
      {"loc", AB_LOCAL},   {"ext", AB_EXTERNAL}, {"weak", AB_WEAK_EXTERNAL}};
  for (const auto& [n, b] : binds) d->createsymbol(n)->bind = b;
  ASSERT_TRUE(out.startobjectfile(path("a.o")));
  EXPECT_TRUE(out.writeobjectfile(d.get()));
  EXPECT_EQ(w.syms, (std::vector<std::string>{"glob", "comm", "priv"}));
  // The header ends at 4, padding leads to .text at 8, its two bytes end at 10, and .rodata starts
  // at 16. The 64 bytes of .bss take no room, which makes 17 bytes in all.
  const std::vector<uint8_t> want = {'H', 'E', 'A', 'D', 0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 'c'};
  EXPECT_EQ(file_bytes(path("a.o")), want);
}

TEST_F(ObjModelTest, NothingIsWrittenAfterAnError) {
  tobjectwriter w;
  RawOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("a.o"));
  d->createsection(".text", 8, TObjSectionOptions::from_bits(0x0B))->write("ab", 2);
  testsupport::MessageCapture capture;
  comment(level_error, "an earlier error");
  ASSERT_TRUE(out.startobjectfile(path("b.o")));
  // Both calls return true although no file appears, so their results do not tell a caller that
  // output was suppressed because of the error count.
  EXPECT_TRUE(out.writeobjectfile(d.get()));
  EXPECT_FALSE(std::filesystem::exists(path("b.o")));
}

}  // namespace

namespace {

TEST_F(ObjModelTest, AnObjectThatCannotBeCreatedEndsTheCompilation) {
  tobjectwriter w;
  RawOutput out(&w);
  testsupport::MessageCapture capture;
  // The parent directory does not exist. Two messages come out before the abort: the first is
  // searched for its text, the second must match as a whole.
  EXPECT_THROW(out.startobjectfile(path("nodir/a.o")), ECompilerAbort);
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_NE(capture[0].text.find("Can't create object file: " + path("nodir/a.o")), std::string::npos);
  EXPECT_EQ(capture[1].text, "Can't create object " + path("nodir/a.o"));
}

}  // namespace
