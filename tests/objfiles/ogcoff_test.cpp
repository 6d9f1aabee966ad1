/*
 * Checks COFF objects for ARM64 in both directions, written through TPECoffObjOutput and read back
 * through TPECoffObjInput. Most tests build a TObjData, write it into the test's directory, look
 * at or alter bytes of the file at fixed COFF offsets, and read it again. Where the LLVM tools are
 * installed, their output serves as an independent view of the same file. Reading goes through the
 * fixture's read, which replaces the reader, input and data of the previous call, so pointers
 * taken from an earlier read must not be used afterwards. One test builds its objects directly
 * from COFF records to reach combinations of section symbols.
 */
#include "objfiles/ogcoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "core/lebytes.h"
#include "objfiles/coffbase.h"
#include "objfiles/owbase.h"
#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

// Maps the relocation names llvm-readobj prints to the kinds our reader must produce. A name
// without an entry fails the comparison, so a new relocation in the compiled source needs a line
// here.
const std::map<std::string, uint8_t> coffkinds = {
    {"IMAGE_REL_ARM64_ABSOLUTE", RELOC_NONE},          {"IMAGE_REL_ARM64_ADDR32", RELOC_ABSOLUTE32},
    {"IMAGE_REL_ARM64_ADDR32NB", RELOC_RVA},           {"IMAGE_REL_ARM64_BRANCH26", RELOC_BRANCH26},
    {"IMAGE_REL_ARM64_PAGEBASE_REL21", RELOC_ADRP_PAGE}, {"IMAGE_REL_ARM64_REL21", RELOC_ADR_LO21},
    {"IMAGE_REL_ARM64_PAGEOFFSET_12A", RELOC_ADD_LO12}, {"IMAGE_REL_ARM64_PAGEOFFSET_12L", RELOC_LDST_LO12},
    {"IMAGE_REL_ARM64_SECREL", RELOC_SECREL32},        {"IMAGE_REL_ARM64_ADDR64", RELOC_ABSOLUTE},
    {"IMAGE_REL_ARM64_BRANCH19", RELOC_CONDBRANCH19}};

// The comparison goes through input_, so a test has to call read on the same file first.
class CoffTest : public ObjReadTest<TPECoffObjInput> {
 protected:
  // Checks the sections and relocations read against llvm-readobj's view
  // of the same file.
  void compare_with_readobj(const std::string& file) {
    toolrun r = run_tool({"llvm-readobj-14", "--sections", "--relocations", file});
    ASSERT_EQ(r.status, 0) << r.output;
    // Every pattern must match a whole line. The section name is followed by its bytes in
    // parentheses, and a relocation line ends with the symbol's index in parentheses; those
    // details tell the lines apart.
    const std::regex name(R"(^\s*Name: (\S+) \(.*\)$)"), rawsize(R"(^\s*RawDataSize: (\d+)$)"),
        relcount(R"(^\s*RelocationCount: (\d+)$)"), relsec(R"(^\s*Section \((\d+)\) \S+ \{$)"),
        relline(R"(^\s*0x([0-9A-F]+) (\S+) (\S+) \((\d+)\)$)");
    // The output is read in two phases. While cur is null the lines belong to the section list and
    // secno is the current section's number, counted from 1. The first relocation group sets cur
    // and thereby switches the list branches off; k is the next relocation within the group and
    // relocs the total.
    int32_t secno = 0, k = 0, relocs = 0;
    TCoffObjSection* cur = nullptr;
    for (const std::string& l : lines_of(r.output)) {
      std::smatch m;
      SCOPED_TRACE(l);
      if (std::regex_match(l, m, name) && secno < static_cast<int32_t>(input_->sectioncount) && !cur) {
        // Section list part.
        ++secno;
        TCoffObjSection* s = input_->sectiontable[static_cast<size_t>(secno)];
        // The reader appends the object's file name to import sections. The suffix is fixed here,
        // so the comparison holds for a file called t.obj.
        const std::string want = m[1].str().rfind(".idata", 0) == 0 ? m[1].str() + ".t.obj" : m[1].str();
        EXPECT_EQ(s->getname(), want);
      } else if (std::regex_match(l, m, rawsize) && !cur) {
        EXPECT_EQ(input_->sectiontable[static_cast<size_t>(secno)]->size, std::stoull(m[1]));
      } else if (std::regex_match(l, m, relcount) && !cur && secno > 0) {
        TCoffObjSection* s = input_->sectiontable[static_cast<size_t>(secno)];
        EXPECT_EQ(s->relocations->count(), std::stoi(m[1]));
      } else if (std::regex_match(l, m, relsec)) {
        // Section numbers index sectiontable directly, and at throws if the tool names a section
        // the reader does not have.
        cur = input_->sectiontable.at(std::stoul(m[1]));
        k = 0;
      } else if (std::regex_match(l, m, relline)) {
        ASSERT_NE(cur, nullptr);
        ASSERT_LT(k, cur->relocations->count());
        // Relocations are compared by position, so the reader has to keep them in file order.
        auto* rel = cur->relocations->at<TObjRelocation>(k++);
        ++relocs;
        EXPECT_EQ(rel->dataoffset, std::stoull(m[1], nullptr, 16));
        ASSERT_TRUE(coffkinds.count(m[2]));
        EXPECT_EQ(rel->reloctype, coffkinds.at(m[2]));
        // The number in parentheses is the index in the file's symbol table, where auxiliary
        // records count too. symtable must therefore keep the file's numbering and not close the
        // gaps.
        EXPECT_EQ(rel->symbol, input_->symtable.at(std::stoul(m[4])));
        // Section symbols have the section's name.
        EXPECT_EQ(rel->symbol->getname(), m[3].str());
      }
    }
    EXPECT_EQ(static_cast<uint32_t>(secno), input_->sectioncount);
    // The lower bounds guard against a silent pass: if the tool's layout changed and no relocation
    // line matched, nothing would have been compared.
    EXPECT_GE(secno, 8);
    EXPECT_GE(relocs, 9);
  }
};

TEST_F(CoffTest, ObjectsOfClangAreReadAsLlvmReadobjShowsThem) {
  if (!have_tool("clang-14") || !have_tool("llvm-readobj-14")) GTEST_SKIP() << "no clang-14 or llvm-readobj-14";
  toolrun c = run_tool({"clang-14", "-target", "aarch64-windows", "-O1", "-c",
                        std::string(ZRK_TEST_SOURCE_DIR) + "/objfiles/coffkinds.c", "-o", path("t.obj")});
  ASSERT_EQ(c.status, 0) << c.output;
  testsupport::MessageCapture capture;
  ASSERT_TRUE(read(path("t.obj")));
  // The streamed part is evaluated on failure alone, so front is not called on an empty list.
  EXPECT_TRUE(capture.empty()) << capture.texts().front();
  compare_with_readobj(path("t.obj"));
  auto sym = [&](const char* n) { return static_cast<TObjSymbol*>(data_->symbols.find(n)); };
  ASSERT_NE(sym("glob"), nullptr);
  EXPECT_EQ(sym("glob")->bind, AB_GLOBAL);
  EXPECT_EQ(sym("ext")->bind, AB_EXTERNAL);
  EXPECT_EQ(sym("ext")->objsection, nullptr);
  // The selectany variable lies in a COMDAT section of mode any.
  ASSERT_NE(sym("sel")->objsection, nullptr);
  EXPECT_TRUE(sym("sel")->objsection->secoptions.contains(secopt_comdat));
  EXPECT_EQ(sym("sel")->objsection->comdatselection, TComdatSelection::any);
  // The name is longer than the eight bytes of a section header's name field, so finding it shows
  // that the string table was consulted.
  TObjSection* lng = data_->findsection(".zrk.longsectionname");
  ASSERT_NE(lng, nullptr);
  EXPECT_TRUE(lng->secoptions.contains(secopt_keep));
}

// An object with every relocation kind the writer knows, long names and
// all symbol kinds, as the outside tools and our reader see it.
TEST_F(CoffTest, ObjectsWeWriteAreReadByTheLlvmTools) {
  tobjectwriter w;
  TPECoffObjOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("t.obj"));
  // Sections can also be created by kind; 2, 3 and 6 come back from the file as .text, .data and
  // .bss.
  TObjSection* text = d->createsection(2, "", 0);
  TObjSection* data = d->createsection(3, "", 0);
  TObjSection* bss = d->createsection(6, "", 0);
  TObjSection* lng = d->createsection(".zrk.a_long_section_name", 8, TObjSectionOptions::from_bits(0x03));
  // symboldefine, writebytes and alloc act on the current section, so each group of calls below
  // starts by selecting one.
  d->setsection(data);
  d->symboldefine("gvar", AB_GLOBAL, AT_DATA);
  d->writebytes("12345678", 8);
  d->setsection(bss);
  d->symboldefine("lvar", AB_LOCAL, AT_DATA);
  d->alloc(16);
  d->setsection(lng);
  d->writebytes("abcd", 4);
  // Created but never defined, this symbol stays external and serves as the target of every
  // relocation kind.
  TObjSymbol* ext = d->createsymbol("an_external_routine");
  TObjSymbol* comm = d->createsymbol("comm");
  comm->bind = AB_COMMON;
  comm->size = 24;
  d->setsection(text);
  d->symboldefine("gfunc", AB_GLOBAL, AT_FUNCTION);
  const std::vector<std::pair<TObjRelocationType, std::string>> kinds = {
      {RELOC_BRANCH26, "IMAGE_REL_ARM64_BRANCH26"},       {RELOC_CONDBRANCH19, "IMAGE_REL_ARM64_BRANCH19"},
      {RELOC_ADR_LO21, "IMAGE_REL_ARM64_REL21"},          {RELOC_ADRP_PAGE, "IMAGE_REL_ARM64_PAGEBASE_REL21"},
      {RELOC_ADD_LO12, "IMAGE_REL_ARM64_PAGEOFFSET_12A"}, {RELOC_LDST_LO12, "IMAGE_REL_ARM64_PAGEOFFSET_12L"},
      {RELOC_ABSOLUTE32, "IMAGE_REL_ARM64_ADDR32"},       {RELOC_RVA, "IMAGE_REL_ARM64_ADDR32NB"},
      {RELOC_SECREL32, "IMAGE_REL_ARM64_SECREL"},         {RELOC_NONE, "IMAGE_REL_ARM64_ABSOLUTE"}};
  for (const auto& [k, n] : kinds) {
    const uint32_t insn = 0xD503201F;  // nop
    // The relocation is added before its word is written, because the current size is the offset
    // the word is about to get: 0, 4, 8 and so on up to 36.
    text->addsymreloc(text->size, ext, k);
    text->write(&insn, 4);
  }
  text->addsymreloc(text->size, comm, RELOC_ABSOLUTE);
  text->writezeros(8);
  // A local symbol is written against its section's symbol.
  text->addsymreloc(text->size, d->symbols.find("lvar") ? static_cast<TObjSymbol*>(d->symbols.find("lvar")) : nullptr,
                    RELOC_ABSOLUTE);
  text->writezeros(8);
  ASSERT_TRUE(out.startobjectfile(path("w.obj")));
  ASSERT_TRUE(out.writeobjectfile(d.get()));

  if (have_tool("llvm-readobj-14")) {
    toolrun r = run_tool({"llvm-readobj-14", "--relocations", "--symbols", "--sections", path("w.obj")});
    ASSERT_EQ(r.status, 0) << r.output;
    // The tool can succeed and still complain about the file, so its exit status is not enough.
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    for (const auto& [k, n] : kinds) EXPECT_NE(r.output.find(n + " an_external_routine"), std::string::npos) << n;
    EXPECT_NE(r.output.find("IMAGE_REL_ARM64_ADDR64 comm"), std::string::npos);
    EXPECT_NE(r.output.find("IMAGE_REL_ARM64_ADDR64 .bss"), std::string::npos);
    EXPECT_NE(r.output.find("Name: .zrk.a_long_section_name"), std::string::npos);
    EXPECT_NE(r.output.find("Name: gvar"), std::string::npos);
  }
  if (have_tool("llvm-objdump-14")) {
    toolrun o = run_tool({"llvm-objdump-14", "-d", "-r", path("w.obj")});
    EXPECT_EQ(o.status, 0) << o.output;
    // llvm-objdump puts a tab between type and symbol where llvm-readobj puts a space.
    EXPECT_NE(o.output.find("IMAGE_REL_ARM64_BRANCH26\tan_external_routine"), std::string::npos) << o.output;
  }
  // Our reader gives back what was written.
  ASSERT_TRUE(read(path("w.obj")));
  TObjSection* t2 = data_->findsection(".text");
  ASSERT_NE(t2, nullptr);
  // The two additional relocations are the 64-bit ones against comm and lvar. They come last, so
  // the first entries line up with kinds, entry i at offset 4 * i.
  ASSERT_EQ(t2->relocations->count(), static_cast<int32_t>(kinds.size()) + 2);
  for (size_t i = 0; i < kinds.size(); ++i) {
    auto* r = t2->relocations->at<TObjRelocation>(static_cast<int32_t>(i));
    EXPECT_EQ(r->reloctype, kinds[i].first);
    EXPECT_EQ(r->dataoffset, 4 * i);
    EXPECT_EQ(r->symbol->getname(), "an_external_routine");
  }
  auto* c2 = static_cast<TObjSymbol*>(data_->symbols.find("comm"));
  ASSERT_NE(c2, nullptr);
  // COFF has no storage class for common symbols: one is an undefined external whose value is not
  // zero, and that value is its size. The 24 is thus what sets comm apart from an external symbol.
  EXPECT_EQ(c2->bind, AB_COMMON);
  EXPECT_EQ(c2->size, 24u);
  auto* g2 = static_cast<TObjSymbol*>(data_->symbols.find("gvar"));
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(g2->objsection, data_->findsection(".data"));
  EXPECT_EQ(data_->findsection(".zrk.a_long_section_name")->size, 4u);
  EXPECT_EQ(data_->findsection(".bss")->size, 16u);
  // The size survives without contents, as the section takes no bytes in the file.
  EXPECT_EQ(data_->findsection(".bss")->data, nullptr);
}

TEST(CoffFlags, OptionsAndAlignmentBothWays) {
  // The alignment is kept in bits 20 to 23 as its power of two plus one: 16 gives 5, 8 gives 4, 1
  // gives 1 and 4096 gives 13 (0xD).
  EXPECT_EQ(encode_pe_section_flags(TObjSectionOptions::from_bits(0x0B), 16), 0x60500020u);
  EXPECT_EQ(encode_pe_section_flags(TObjSectionOptions::from_bits(0x07), 8), 0xC0400040u);
  EXPECT_EQ(encode_pe_section_flags(TObjSectionOptions::from_bits(0x06), 4096), 0xC0D00080u);
  EXPECT_EQ(encode_pe_section_flags(TObjSectionOptions::from_bits(0x41), 1), 0x42100040u);
  // An alignment of 12 has no code of its own and is rounded up to 16, code 5.
  EXPECT_EQ(encode_pe_section_flags(TObjSectionOptions::from_bits(0x03), 12), 0x40500040u);
  TObjSectionOptions o;
  int32_t a;
  decode_pe_section_flags(0x60500020, o, a);
  EXPECT_EQ(o.bits(), 0x0Bu);
  EXPECT_EQ(a, 16);
  // 0x1000 is the COMDAT flag, which the decoder adds to the data and debug options.
  decode_pe_section_flags(0x42100040 | 0x1000, o, a);
  EXPECT_EQ(o.bits(), TObjSectionOptions({secopt_data, secopt_debug, secopt_comdat}).bits());
  EXPECT_EQ(a, 1);
  decode_pe_section_flags(0x00000800, o, a);
  EXPECT_EQ(o.bits(), TObjSectionOptions({secopt_data}).bits());
  // Without an alignment code the result is 0, not 1 or some default, so callers have to cope with
  // that value.
  EXPECT_EQ(a, 0);
}

TEST_F(CoffTest, ImportSectionsAreKeptApartPerObject) {
  tobjectwriter w;
  TPECoffObjOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("a.obj"));
  d->createsection(18, "", 0)->write("12345678", 8);
  ASSERT_TRUE(out.startobjectfile(path("a.obj")));
  ASSERT_TRUE(out.writeobjectfile(d.get()));
  ASSERT_TRUE(read(path("a.obj")));
  // Kind 18 is written as an .idata$5 section, and the reader adds the object's file name to it. A
  // lookup in the data read must use the extended name.
  TObjSection* s = data_->findsection(".idata$5.a.obj");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->secoptions.contains(secopt_keep));
}

// Damaged objects: a message naming the problem, never a read outside the
// file.
TEST_F(CoffTest, DamagedObjectsAreReported) {
  tobjectwriter w;
  TPECoffObjOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("g.obj"));
  TObjSection* text = d->createsection(".text.with_a_long_name", 4, TObjSectionOptions::from_bits(0x0B));
  d->symboldefine("a_global_with_a_long_name", AB_GLOBAL, AT_FUNCTION);
  TObjSymbol* ext = d->createsymbol("ext");
  text->addsymreloc(0, ext, RELOC_BRANCH26);
  text->writezeros(8);
  ASSERT_TRUE(out.startobjectfile(path("g.obj")));
  ASSERT_TRUE(out.writeobjectfile(d.get()));
  const std::vector<uint8_t> good = file_bytes(path("g.obj"));
  uint32_t symtab, nsyms;
  // Offsets 8 and 12 of the file header hold the position of the symbol table and the number of
  // its 18-byte records. The string table follows directly at symtab + 18 * nsyms.
  std::memcpy(&symtab, &good[8], 4);
  std::memcpy(&nsyms, &good[12], 4);
  // The section header follows the 20-byte file header. It is 40 bytes long, and the eight bytes
  // of contents come next, so the relocation record starts at 68, with its offset at +0, symbol
  // index at +4 and type at +8.
  const size_t sh = 20, relpos = 20 + 40 + 8;
  // Copying with memcpy matters because COFF fields need not lie on aligned addresses.
  auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  auto put16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string message;
  };
  // Each case changes one field of the good file and gives the beginning of the first message
  // expected. The alignment case sets the upper half of the third flags byte, turning the code
  // into 15, one past the largest that is defined. The last two cases alter symbol record 4: its
  // section number at +12 and, for a long name, its string table offset at +4.
  const std::vector<Case> cases = {
      {"empty", [](auto& f) { f.clear(); }, "Can't read COFF Header"},
      {"machine", [&](auto& f) { put16(f, 0, 0x8664); }, "Illegal COFF Magic"},
      {"big object cut", [&](auto& f) { put16(f, 0, 0); put16(f, 2, 0xFFFF); f.resize(40); },
       "Can't read Big Obj COFF Header"},
      {"big object magic", [&](auto& f) { put16(f, 0, 0); put16(f, 2, 0xFFFF); }, "Illegal Big Obj COFF Magic"},
      {"symbol table outside", [&](auto& f) { put32(f, 8, 0x7FFFFFF0); }, "Error reading coff symbol table"},
      {"too many symbols", [&](auto& f) { put32(f, 12, 0x10000000); }, "Error reading coff symbol table"},
      {"string table too long", [&](auto& f) { put32(f, symtab + 18 * nsyms, 0x7FFFFFFF); },
       "Error reading COFF string table"},
      {"string table cut", [&](auto& f) { f.resize(symtab + 18 * nsyms + 2); }, "Error reading COFF string table"},
      {"too many sections", [&](auto& f) { put16(f, 2, 5000); }, "Error reading COFF Section Headers"},
      {"long section name offset", [&](auto& f) { std::memcpy(&f[sh], "/99999\0\0", 8); },
       "Error reading COFF Section Headers"},
      {"long section name digits", [&](auto& f) { std::memcpy(&f[sh], "/4x\0\0\0\0\0", 8); },
       "Error reading COFF Section Headers"},
      {"alignment code 15", [&](auto& f) { f[sh + 38] |= 0xF0; }, "Error reading COFF Section Headers"},
      {"contents outside", [&](auto& f) { put32(f, sh + 20, 0x7FFFFFF0); }, "Can't read object data"},
      {"relocations outside", [&](auto& f) { put32(f, sh + 24, 0x7FFFFFF0); }, "Failed reading coff file, relocations"},
      {"relocation count", [&](auto& f) { put16(f, sh + 32, 60000); }, "Failed reading coff file, relocations"},
      {"relocation type", [&](auto& f) { put16(f, relpos + 8, 0x12); }, "Failed reading coff file, illegal reloctype $0012"},
      {"relocation symbol", [&](auto& f) { put32(f, relpos + 4, 9999); },
       "Failed reading coff file, can't resolve symbol of relocation"},
      {"relocation offset", [&](auto& f) { put32(f, relpos, 0x1000); }, "Failed reading coff file, relocation outside"},
      {"symbol section", [&](auto& f) { put16(f, symtab + 18 * 4 + 12, 77); },
       "Failed reading coff file, invalid section index"},
      {"symbol name offset", [&](auto& f) { put32(f, symtab + 18 * 4 + 4, 0x7FFFFFFF); },
       "Error reading coff symbol table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh copy, so damage does not add up.
    std::vector<uint8_t> f = good;
    c.damage(f);
    put_file(path("bad.obj"), f);
    // The error count is global and would otherwise carry over from one case to the next.
    status.error_count = 0;
    testsupport::MessageCapture capture;
    // What is ruled out is a successful read without a message; a read that reports the problem
    // and still returns true is accepted.
    EXPECT_FALSE(read(path("bad.obj")) && capture.empty());
    EXPECT_TRUE(testsupport::internal_errors.empty());
    ASSERT_FALSE(capture.empty());
    EXPECT_EQ(capture[0].text.substr(0, c.message.size()), c.message);
  }
}

}  // namespace

namespace {

// 32,767 sections fit the standard form; one more makes a big object.
TEST_F(CoffTest, ManySectionsMakeABigObject) {
  for (int n : {32767, 32768}) {
    SCOPED_TRACE(n);
    tobjectwriter w;
    TPECoffObjOutput out(&w);
    std::unique_ptr<TObjData> d(out.newobjdata("big.obj"));
    // Passing false creates the section without reusing one of the same name.
    for (int i = 0; i < n; ++i)
      d->createsection(".s" + std::to_string(i), 1, TObjSectionOptions::from_bits(0x03), false)->write("x", 1);
    // The symbol goes into the last section to test the largest section number. 32768 no longer
    // fits the signed 16-bit field of a standard symbol record.
    d->setsection(d->sections.at<TObjSection>(n - 1));
    d->symboldefine("last", AB_GLOBAL, AT_DATA);
    ASSERT_TRUE(out.startobjectfile(path("big.obj")));
    ASSERT_TRUE(out.writeobjectfile(d.get()));
    const std::vector<uint8_t> f = file_bytes(path("big.obj"));
    const bool big = n > 32767;
    // These bytes hold the section count of a standard header, and a big object has 0xFFFF there.
    // 32767 is 0x7FFF, so the two cannot be confused.
    EXPECT_EQ(f[2] == 0xFF && f[3] == 0xFF, big);
    ASSERT_TRUE(read(path("big.obj")));
    EXPECT_EQ(input_->bigobj, big);
    EXPECT_EQ(input_->sectioncount, static_cast<uint32_t>(n));
    auto* last = static_cast<TObjSymbol*>(data_->symbols.find("last"));
    ASSERT_NE(last, nullptr);
    // The table is indexed by section number, so its last entry is section n.
    EXPECT_EQ(last->objsection, input_->sectiontable.back());
    if (big && have_tool("llvm-readobj-14")) {
      toolrun r = run_tool({"llvm-readobj-14", "--file-headers", path("big.obj")});
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("SectionCount: 32768"), std::string::npos) << r.output;
    }
  }
}

// 65,535 relocations fit the header; one more takes the overflow form.
TEST_F(CoffTest, ManyRelocationsTakeTheOverflowForm) {
  for (int n : {65535, 65536}) {
    SCOPED_TRACE(n);
    tobjectwriter w;
    TPECoffObjOutput out(&w);
    std::unique_ptr<TObjData> d(out.newobjdata("rel.obj"));
    TObjSection* s = d->createsection(3, "", 0);
    TObjSymbol* ext = d->createsymbol("ext");
    // The relocation comes first in this pair too, while the size is still the offset of the four
    // bytes it applies to.
    for (int i = 0; i < n; ++i) s->addsymreloc(s->size + 0, ext, RELOC_ABSOLUTE32), s->writezeros(4);
    ASSERT_TRUE(out.startobjectfile(path("rel.obj")));
    ASSERT_TRUE(out.writeobjectfile(d.get()));
    const std::vector<uint8_t> f = file_bytes(path("rel.obj"));
    uint16_t count;
    uint32_t flags, relpos, first;
    // Within the section header, which starts at 20, the relocation position is at +24, the count
    // at +32 and the flags at +36.
    std::memcpy(&count, &f[20 + 32], 2);
    std::memcpy(&flags, &f[20 + 36], 4);
    std::memcpy(&relpos, &f[20 + 24], 4);
    std::memcpy(&first, &f[relpos], 4);
    // The count reads 0xFFFF in both rounds: once as the true number, once as the overflow mark.
    // The flag 0x01000000 is what distinguishes them.
    EXPECT_EQ(count, 0xFFFF);
    EXPECT_EQ((flags & 0x01000000) != 0, n > 65535);
    if (n > 65535) {
      // In the overflow form an additional first record carries the total in its offset field, and
      // it counts itself: 65536 + 1.
      EXPECT_EQ(first, 65537u);
    }
    ASSERT_TRUE(read(path("rel.obj")));
    // The additional record must not show up as a relocation, so the reader's count is n again.
    EXPECT_EQ(data_->findsection(".data")->relocations->count(), n);
  }
}

TEST_F(CoffTest, SectionNamesInTheBase64Form) {
  tobjectwriter w;
  TPECoffObjOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("n.obj"));
  d->createsection("exactly8", 1, TObjSectionOptions::from_bits(0x03))->write("a", 1);
  d->createsection("ninechars", 1, TObjSectionOptions::from_bits(0x03))->write("b", 1);
  ASSERT_TRUE(out.startobjectfile(path("n.obj")));
  ASSERT_TRUE(out.writeobjectfile(d.get()));
  std::vector<uint8_t> f = file_bytes(path("n.obj"));
  // A name of exactly eight characters fills the field without a closing zero and needs no string
  // table entry.
  EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 28), "exactly8");
  // The section symbol's name came first (offset 4), the header's copy
  // follows it.
  EXPECT_EQ(std::string(f.begin() + 60, f.begin() + 64), std::string("/14\0", 4));
  // Two slashes and base-64 digits name the same offset.
  std::memcpy(&f[60], "//AAAAAO", 8);
  put_file(path("n64.obj"), f);
  ASSERT_TRUE(read(path("n64.obj")));
  EXPECT_NE(data_->findsection("ninechars"), nullptr);
}

}  // namespace

namespace {

// A section aligned beyond 256 bytes keeps all of its padding in the file.
TEST_F(CoffTest, LargeAlignmentsArePaddedInFull) {
  tobjectwriter w;
  TPECoffObjOutput out(&w);
  std::unique_ptr<TObjData> d(out.newobjdata("al.obj"));
  d->createsection(".a", 1, TObjSectionOptions::from_bits(0x03))->write("a", 1);
  TObjSection* b = d->createsection(".b", 4096, TObjSectionOptions::from_bits(0x03));
  b->write("b", 1);
  ASSERT_TRUE(out.startobjectfile(path("al.obj")));
  ASSERT_TRUE(out.writeobjectfile(d.get()));
  EXPECT_TRUE(testsupport::internal_errors.empty());
  // The headers take 20 + 2 * 40 = 100 bytes and .a one more, so 3995 bytes of padding have to be
  // written before .b. Too little padding would put the b at a lower offset than the header
  // states.
  EXPECT_EQ(b->datapos, 4096u);
  const std::vector<uint8_t> f = file_bytes(path("al.obj"));
  ASSERT_GT(f.size(), 4096u);
  EXPECT_EQ(f[4096], 'b');
  ASSERT_TRUE(read(path("al.obj")));
  // 4096 is code 13 in the section flags and has to come back unchanged.
  EXPECT_EQ(data_->findsection(".b")->secalign, 4096);
}

// An object with one COMDAT code section whose section symbol carries the
// selection records of sels (none: a section symbol without one), built
// from the COFF records, and a global symbol in it.
std::vector<uint8_t> comdat_object(const std::vector<uint8_t>& sels) {
  std::vector<uint8_t> symbols;
  // Appends a record's bytes as they lie in memory, which requires record types with exactly the
  // file's layout and size.
  auto append = [](std::vector<uint8_t>& out, const auto& rec) {
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    out.insert(out.end(), p, p + sizeof rec);
  };
  uint32_t nsyms = 0;
  // Adds a static symbol for section 1 and, if asked, the auxiliary record with the selection. The
  // name is copied without a zero and has to fit the eight bytes of the field.
  auto sectionsymbol = [&](const char* name, bool withaux, uint8_t sel) {
    tcoffsymbol sym{};
    std::memcpy(sym.name, name, std::strlen(name));
    sym.sectionnumber = 1;
    sym.storageclass = IMAGE_SYM_CLASS_STATIC;
    sym.numberofauxsymbols = withaux ? 1 : 0;
    append(symbols, sym);
    ++nsyms;
    if (!withaux) return;
    tcoffsectionaux aux{};
    aux.length = 4;
    aux.selection = sel;
    append(symbols, aux);
    // An auxiliary record occupies a slot of the symbol table, so it counts towards the number in
    // the header.
    ++nsyms;
  };
  if (sels.empty()) sectionsymbol(".text$c", false, 0);
  // The first selection goes with the section's own symbol; a further one comes from another
  // static symbol, c2, that refers to the same section.
  for (size_t i = 0; i < sels.size(); ++i) sectionsymbol(i == 0 ? ".text$c" : "c2", true, sels[i]);
  tcoffsymbol f{};
  f.name[0] = 'f';
  f.sectionnumber = 1;
  f.storageclass = IMAGE_SYM_CLASS_EXTERNAL;
  append(symbols, f);
  ++nsyms;
  tcoffheader h{};
  h.machine = COFF_MACHINE_ARM64;
  h.numberofsections = 1;
  // The symbol table follows the two headers and the four bytes of contents, at 20 + 40 + 4 = 64.
  // This must agree with the order in which the parts are appended below.
  h.pointertosymboltable = sizeof h + sizeof(tcoffsectionheader) + 4;
  h.numberofsymbols = nsyms;
  tcoffsectionheader sh{};
  std::memcpy(sh.name, ".text$c", 7);
  sh.sizeofrawdata = 4;
  sh.pointertorawdata = sizeof h + sizeof sh;
  sh.characteristics = IMAGE_SCN_CNT_CODE | IMAGE_SCN_LNK_COMDAT | 0x00300000 /* align 4 */ | IMAGE_SCN_MEM_EXECUTE |
                       IMAGE_SCN_MEM_READ;
  std::vector<uint8_t> b;
  append(b, h);
  append(b, sh);
  tle32 word;
  word = 0xD65F03C0u;  // ret
  append(b, word);
  b.insert(b.end(), symbols.begin(), symbols.end());
  // The length of a string table includes its own four bytes, so an empty one has length 4.
  word = 4;  // the empty string table
  append(b, word);
  return b;
}

// The selection records of a COMDAT section by name: a section without
// one has none (not "no duplicates"), the numbers outside 1 to 6 and the
// kinds not built are refused, and a second record that differs conflicts.
TEST_F(CoffTest, ComdatSelectionsAreReadByName) {
  struct tcase {
    std::vector<uint8_t> sels;
    TComdatSelection want;
    const char* message;  // a part of the one message, or nullptr for none
  };
  // In a conflict the first record wins: {1, 2} stays noduplicates and {2, 1} stays any, each with
  // one message. Repeating the same selection, as in {2, 2}, is accepted silently.
  const tcase cases[] = {
      {{}, TComdatSelection::unset, nullptr},
      {{1}, TComdatSelection::noduplicates, nullptr},
      {{2}, TComdatSelection::any, nullptr},
      {{3}, TComdatSelection::samesize, nullptr},
      {{6}, TComdatSelection::largest, nullptr},
      {{4}, TComdatSelection::unset, "Associative or exact match COMDAT sections are not yet supported"},
      {{5}, TComdatSelection::unset, "Associative or exact match COMDAT sections are not yet supported"},
      {{0}, TComdatSelection::unset, "Unknown COMDAT selection 0 in section"},
      {{7}, TComdatSelection::unset, "Unknown COMDAT selection 7 in section"},
      {{2, 2}, TComdatSelection::any, nullptr},
      // No duplicates is a selection of its own: another one conflicts.
      {{1, 2}, TComdatSelection::noduplicates, "COMDAT selection of section \".text$c\" conflicts"},
      {{2, 1}, TComdatSelection::any, "COMDAT selection of section \".text$c\" conflicts"},
  };
  int n = 0;
  for (const tcase& c : cases) {
    SCOPED_TRACE(n);
    // The number is raised after the trace has taken it, so trace and file name show the same
    // case.
    const std::string file = path(std::string("c").append(std::to_string(n++)).append(".obj"));
    put_file(file, comdat_object(c.sels));
    testsupport::MessageCapture capture;
    // The result is not checked: a refused selection must still leave the data and its section to
    // look at, with the selection unset.
    read(file);
    ASSERT_NE(data_, nullptr);
    TObjSection* sec = data_->findsection(".text$c");
    ASSERT_NE(sec, nullptr);
    EXPECT_TRUE(sec->secoptions.contains(secopt_comdat));
    EXPECT_EQ(sec->comdatselection, c.want);
    if (!c.message) {
      EXPECT_TRUE(capture.empty()) << capture.front();
    } else {
      // Exactly one message is allowed, so a bad selection must not set off follow-up errors.
      ASSERT_EQ(capture.size(), 1u);
      EXPECT_NE(capture.front().text.find(c.message), std::string::npos) << capture.front();
    }
  }
}

}  // namespace
