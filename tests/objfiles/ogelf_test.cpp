/*
 * Checks the reading of AArch64 ELF files into sections, symbols, relocations and groups, with the
 * GNU tools as the yardstick. The typical path is to assemble a source into the test directory,
 * read the object, and compare what data_ and input_ then hold with the lines readelf prints.
 * Other tests overwrite or cut a good object and look at the captured messages, or read an archive
 * member or a linked shared library. These skip when a tool they need is missing. The last test
 * needs no tools: it drives the stabs sections of the writing side in memory, from creation to the
 * finished header entry.
 */
#include "objfiles/ogelf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "core/settings.h"
#include "objfiles/owar.h"
#include "objfiles/owbase.h"
#include "objtools.h"

using namespace zrk;
using namespace zrk::objtest;

namespace {

class ElfReaderTest : public ObjReadTest<TElfObjInput> {
 protected:
  // The base set-up comes first because the later steps rely on the fixture. A skip raised here
  // keeps the test body from running at all, so the tests need no check of their own for the
  // assembler or readelf.
  void SetUp() override {
    ObjTest::SetUp();
    if (!have_tool("aarch64-linux-gnu-as") || !have_tool("aarch64-linux-gnu-readelf"))
      GTEST_SKIP() << "no aarch64-linux-gnu-as or -readelf";
  }

  // Assembles the source file of the test folder into the test directory.
  std::string assemble(const std::string& source) {
    // The object has the same name on each call, so a second call within one test overwrites the
    // first object.
    const std::string obj = path("t.o");
    toolrun a = run_tool({"aarch64-linux-gnu-as", std::string(ZRK_TEST_SOURCE_DIR) + "/objfiles/" + source, "-o", obj});
    // ASSERT_EQ needs a function that returns void, so a failed run is only recorded here and the
    // path is still returned. The caller's own ASSERT on the read is what stops the test. The same
    // holds for readelf below.
    EXPECT_EQ(a.status, 0) << a.output;
    return obj;
  }

  std::string readelf(const std::string& option, const std::string& file) {
    toolrun r = run_tool({"aarch64-linux-gnu-readelf", option, file});
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }

  // Finds a section by its number in the ELF file, which is not its position in data_->sections:
  // group, symbol, string and relocation tables take up numbers in the file but get no entry in
  // the list. Gives nullptr for the number of such a table.
  TElfObjSection* section_of_index(int32_t index) {
    for (int32_t i = 0; i < data_->sections.count(); ++i)
      if (data_->sections.at<TElfObjSection>(i)->index == index) return data_->sections.at<TElfObjSection>(i);
    return nullptr;
  }
};

// Sections, symbols and relocations of an object of GNU as, compared with
// what readelf shows of it.
TEST_F(ElfReaderTest, ObjectsOfGnuAsAreReadAsReadelfShowsThem) {
  const std::string obj = assemble("elfkinds.s");
  testsupport::MessageCapture capture;
  ASSERT_TRUE(read(obj));
  EXPECT_TRUE(capture.empty());

  // Sections: "[Nr] Name Type Address Off Size ES Flg Lk Inf Al".
  const std::regex secline(R"(^\s*\[\s*(\d+)\] (\S+)\s+(\S+)\s+[0-9a-f]+ ([0-9a-f]+) ([0-9a-f]+) [0-9a-f]+\s+([A-Z]*)\s+\d+\s+\d+\s+(\d+)$)");
  // True marks the types that become a section of the model. The others are used up while reading:
  // they supply groups, relocations, symbols and names. A type missing here stops the test, so a
  // new kind of section in elfkinds.s needs an entry.
  const std::map<std::string, bool> made_types = {{"PROGBITS", true}, {"NOBITS", true}, {"NOTE", true},
                                                  {"INIT_ARRAY", true}, {"GROUP", false}, {"RELA", false},
                                                  {"SYMTAB", false}, {"STRTAB", false}};
  int made = 0;
  // The W option keeps each section on one line, as the pattern expects. The heading does not
  // match, and neither does section 0, whose name is empty.
  for (const std::string& l : lines_of(readelf("-SW", obj))) {
    std::smatch m;
    if (!std::regex_match(l, m, secline)) continue;
    SCOPED_TRACE(l);
    const int index = std::stoi(m[1]);
    TElfObjSection* sec = section_of_index(index);
    // This has to come before the lookup with at(), which throws for a type that is not in the
    // table.
    ASSERT_TRUE(made_types.count(m[3])) << "a type the table does not know";
    ASSERT_EQ(sec != nullptr, made_types.at(m[3]));
    if (!sec) continue;
    ++made;
    EXPECT_EQ(sec->getname(), m[2].str());
    // Offset and size are printed in hex, but the alignment in decimal, hence the different
    // conversions.
    EXPECT_EQ(sec->datapos, std::stoull(m[4], nullptr, 16));
    EXPECT_EQ(sec->size, std::stoull(m[5], nullptr, 16));
    EXPECT_EQ(sec->secalign, std::stoi(m[7]));
    const std::string flags = m[6];
    const TObjSectionOptions o = sec->secoptions;
    EXPECT_EQ(o.contains(secopt_data), m[3] != "NOBITS");
    EXPECT_EQ(o.contains(secopt_load), flags.find('A') != std::string::npos);
    EXPECT_EQ(o.contains(secopt_write), flags.find('W') != std::string::npos);
    EXPECT_EQ(o.contains(secopt_exec), flags.find('X') != std::string::npos);
    EXPECT_EQ(o.contains(secopt_threadlocal), flags.find('T') != std::string::npos);
    // rfind with position 0 can only match at the start, so this is a prefix test: ".debug_info"
    // passes, ".rela.debug_info" does not.
    EXPECT_EQ(o.contains(secopt_debug), sec->getname().rfind(".debug", 0) == 0);
    EXPECT_EQ(o.contains(secopt_keep), sec->getname().rfind(".zrk", 0) == 0);
    if (sec->data) {
      // The contents are the file's bytes at the offset.
      const std::vector<uint8_t> f = file_bytes(obj);
      // The read goes through the section's own stream and is then held against the same range cut
      // directly from the file, so a wrong offset shows even where the size is right.
      std::vector<uint8_t> got(sec->size);
      sec->data->seek(0);
      sec->data->read(got.data(), static_cast<uint32_t>(got.size()));
      EXPECT_EQ(got, std::vector<uint8_t>(f.begin() + sec->datapos, f.begin() + sec->datapos + sec->size));
    }
  }
  // The loop only visits sections readelf lists, so this count catches any surplus one in the
  // model. The lower bound after it catches the opposite case, a pattern that matches nothing and
  // would leave the loop without a single check.
  EXPECT_EQ(made, data_->sections.count());
  EXPECT_GT(made, 8);
  // The stack note without the executable flag asks for no executable stack.
  EXPECT_FALSE(data_->execstack);

  // Symbols: "Num: Value Size Type Bind Vis Ndx Name".
  const std::regex symline(R"(^\s*(\d+): ([0-9a-f]+)\s+(\d+) (\S+)\s+(\S+)\s+(\S+)\s+(\S+) ?(.*)$)");
  const std::map<std::string, tasmsymtype> types = {
      {"NOTYPE", AT_NONE}, {"OBJECT", AT_DATA}, {"FUNC", AT_FUNCTION}, {"SECTION", AT_SECTION}, {"TLS", AT_TLS}};
  int symbols = 0;
  for (const std::string& l : lines_of(readelf("-sW", obj))) {
    std::smatch m;
    if (!std::regex_match(l, m, symline)) continue;
    SCOPED_TRACE(l);
    const size_t num = std::stoul(m[1]);
    // Entry 0 of an ELF symbol table is the reserved empty symbol.
    if (num == 0) continue;
    ASSERT_LT(num, input_->symbols.size());
    // input_->symbols is indexed by the number in the file, and dropped symbols leave a nullptr in
    // their slot. Relocations depend on this, as they name their symbol by that number.
    TObjSymbol* s = input_->symbols[num];
    const std::string bind = m[5], vis = m[6], ndx = m[7];
    // Absolute and file symbols, and section symbols of sections not made,
    // are dropped.
    if (ndx == "ABS" || m[4] == "FILE" || (m[4] == "SECTION" && !section_of_index(std::stoi(ndx)))) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    ++symbols;
    // Section symbols have no name of their own.
    EXPECT_EQ(s->getname(), m[4] == "SECTION" ? std::string() : m[8].str());
    ASSERT_TRUE(types.count(m[4]));
    EXPECT_EQ(s->symtype, types.at(m[4]));
    // The order of the tests matters. A common symbol is also GLOBAL, so COM is asked first; LOCAL
    // and WEAK win over the section; visibility counts only for what is left, the defined globals.
    // So GLOBAL HIDDEN in section 4 gives AB_PRIVATE_EXTERN, while GLOBAL HIDDEN with UND gives
    // AB_EXTERNAL.
    tasmsymbind want;
    if (ndx == "COM")
      want = AB_COMMON;
    else if (bind == "LOCAL")
      want = AB_LOCAL;
    else if (bind == "WEAK")
      want = AB_WEAK_EXTERNAL;
    else if (ndx == "UND")
      want = AB_EXTERNAL;
    else
      want = vis == "HIDDEN" ? AB_PRIVATE_EXTERN : AB_GLOBAL;
    EXPECT_EQ(s->bind, want);
    // The value is hex and the size decimal. For a common symbol ELF keeps the alignment in the
    // value, and that too is expected in offset.
    EXPECT_EQ(s->offset, std::stoull(m[2], nullptr, 16));
    EXPECT_EQ(s->size, std::stoull(m[3]));
    if (ndx == "UND" || ndx == "COM")
      EXPECT_EQ(s->objsection, nullptr);
    else
      EXPECT_EQ(s->objsection, section_of_index(std::stoi(ndx)));
  }
  EXPECT_GT(symbols, 20);

  // Relocations, section by section: "Offset Info Type Value Name + Addend".
  const std::map<std::string, uint8_t> kinds = {
      {"R_AARCH64_ABS64", RELOC_ABSOLUTE},          {"R_AARCH64_ABS32", RELOC_ABSOLUTE32},
      {"R_AARCH64_PREL32", RELOC_RELATIVE32},       {"R_AARCH64_CALL26", RELOC_BRANCH26},
      {"R_AARCH64_JUMP26", RELOC_BRANCH26},         {"R_AARCH64_CONDBR19", RELOC_CONDBRANCH19},
      {"R_AARCH64_ADR_PREL_LO21", RELOC_ADR_LO21},  {"R_AARCH64_ADR_PREL_PG_HI21", RELOC_ADRP_PAGE},
      {"R_AARCH64_ADD_ABS_LO12_NC", RELOC_ADD_LO12}, {"R_AARCH64_LDST64_ABS_LO12_NC", RELOC_LDST_LO12},
      {"R_AARCH64_LDST8_ABS_LO12_NC", RELOC_LDST_LO12}, {"R_AARCH64_TSTBR14", RELOC_RAW}};
  // The group leaves out the ".rela" prefix, so '.rela.text' yields ".text", the name of the
  // section the relocations apply to.
  const std::regex relsec(R"(^Relocation section '\.rela(\S+)' at offset .*$)");
  const std::regex relline(R"(^([0-9a-f]+)\s+([0-9a-f]+) (\S+)\s+[0-9a-f]+ (\S*) \+ ([0-9a-f]+)$)");
  TObjSection* cur = nullptr;
  // k is the position within the current section and starts again at each heading; relocs runs
  // through all of them.
  int32_t k = 0, relocs = 0;
  for (const std::string& l : lines_of(readelf("-rW", obj))) {
    std::smatch m;
    if (std::regex_match(l, m, relsec)) {
      // A new heading closes the section before it: all its relocations must have been matched by
      // a line. Lines the pattern does not take, such as one with a negative addend, would leave k
      // too low and fail here.
      if (cur) {
        EXPECT_EQ(cur->relocations->count(), k);
      }
      cur = data_->findsection(m[1].str());
      ASSERT_NE(cur, nullptr) << l;
      EXPECT_TRUE(cur->secoptions.contains(secopt_addends));
      k = 0;
      continue;
    }
    if (!std::regex_match(l, m, relline)) continue;
    SCOPED_TRACE(l);
    ASSERT_NE(cur, nullptr);
    ASSERT_LT(k, cur->relocations->count());
    auto* r = cur->relocations->at<TObjRelocation>(k++);
    ++relocs;
    EXPECT_EQ(r->dataoffset, std::stoull(m[1], nullptr, 16));
    EXPECT_EQ(r->addend, static_cast<int64_t>(std::stoull(m[5], nullptr, 16)));
    ASSERT_TRUE(kinds.count(m[3]));
    EXPECT_EQ(r->gettype(), kinds.at(m[3]));
    // The info word holds the symbol number in its upper 32 bits and the ELF type in the lower.
    // Info 0x1A00000117 means symbol 26 and type 0x117; for a kind without a translation,
    // RELOC_RAW, reloctype then keeps the low byte, 0x17.
    const uint64_t info = std::stoull(m[2], nullptr, 16);
    EXPECT_EQ(r->reloctype, kinds.at(m[3]) == RELOC_RAW ? (info & 0xFF) : kinds.at(m[3]));
    ASSERT_NE(r->symbol, nullptr);
    EXPECT_EQ(r->symbol, input_->symbols[info >> 32]);
  }
  // No heading follows the last section, so its count is checked after the loop.
  if (cur) {
    EXPECT_EQ(cur->relocations->count(), k);
  }
  EXPECT_GE(relocs, 16);

  // The COMDAT group with its signature and member.
  ASSERT_NE(data_->groups, nullptr);
  ASSERT_EQ(data_->groups->count(), 1);
  auto* g = data_->groups->at<TObjSectionGroup>(0);
  EXPECT_EQ(g->getname(), "grpsig");
  EXPECT_TRUE(g->iscomdat);
  ASSERT_EQ(g->members.size(), 1u);
  EXPECT_EQ(g->members[0], data_->findsection(".text.grp"));
  // The link must hold both ways: the group lists the section and the section points back to the
  // group.
  EXPECT_EQ(data_->findsection(".text.grp")->group, g);
}

TEST_F(ElfReaderTest, DebugRelocationsAreSkippedWhenStripping) {
  const std::string obj = assemble("elfkinds.s");
  // Stripping leaves the debug section in place but without relocations, while other sections keep
  // theirs, as the .zrk one shows.
  current_settings.global_switches.include(gs_link_strip);
  ASSERT_TRUE(read(obj));
  EXPECT_EQ(data_->findsection(".debug_info")->relocations->count(), 0);
  EXPECT_EQ(data_->findsection(".zrk.n_links")->relocations->count(), 1);
  // With a separate debug file they are kept.
  current_settings.global_switches.include(gs_link_separate_dbg_file);
  ASSERT_TRUE(read(obj));
  EXPECT_EQ(data_->findsection(".debug_info")->relocations->count(), 1);
  // The switches are global state, so they are taken back for whatever runs next in this process.
  current_settings.global_switches.exclude(gs_link_strip);
  current_settings.global_switches.exclude(gs_link_separate_dbg_file);
}

TEST_F(ElfReaderTest, WithoutAStackNoteTheStackIsExecutable) {
  put_text(path("plain.s"), ".text\nret\n");
  toolrun a = run_tool({"aarch64-linux-gnu-as", path("plain.s"), "-o", path("plain.o")});
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_TRUE(read(path("plain.o")));
  EXPECT_TRUE(data_->execstack);
  TElfObjInput probe;
  tobjectreader r;
  ASSERT_TRUE(r.openfile(path("plain.o")));
  EXPECT_TRUE(probe.canreadobjdata(&r));
  // The probe has to leave the position at the start, since the real read of the same reader
  // begins there.
  EXPECT_EQ(r.getpos(), 0);
}

TEST_F(ElfReaderTest, AnArchiveMemberIsReadThroughTheArchiveReader) {
  const std::string obj = assemble("elfkinds.s");
  if (!have_tool("aarch64-linux-gnu-ar")) GTEST_SKIP() << "no aarch64-linux-gnu-ar";
  // A first member shifts the object to an odd place in the archive.
  put_text(path("pad.txt"), "abc");
  toolrun t = run_tool({"aarch64-linux-gnu-ar", "rcs", path("lib.a"), path("pad.txt"), obj});
  ASSERT_EQ(t.status, 0) << t.output;
  tarobjectreader ar(path("lib.a"));
  // The member is asked for by a symbol it defines, not by its file name; the index that ar writes
  // for "s" leads to t.o. The name checked below shows which member was found.
  ASSERT_TRUE(ar.openfile("gfunc"));
  TElfObjInput in;
  testsupport::MessageCapture capture;
  TObjReadResult read = in.readobjdata(&ar);
  EXPECT_TRUE(read.ok);
  TObjData* d = read.objdata.get();
  EXPECT_TRUE(capture.empty());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "lib.a(t.o)");
  TObjSection* text = d->findsection(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->relocations->count(), 10);
  uint8_t first[4];
  text->data->seek(0);
  text->data->read(first, 4);
  // Instructions are little-endian, so the opcode bits of bl are in the fourth byte. Finding them
  // there shows that section offsets are taken from the start of the member, not of the archive.
  EXPECT_EQ(first[3], 0x94);  // bl
}

// Header faults give their own messages; everything else that is damaged
// gives a message naming the check, and no reading outside the file.
TEST_F(ElfReaderTest, DamagedFilesAreReportedNotFollowed) {
  const std::string obj = assemble("elfkinds.s");
  const std::vector<uint8_t> good = file_bytes(obj);
  // The header and the records below are copied straight into structs and numbers, so this works
  // on a little-endian host, whose byte order matches the file's.
  telf64header h;
  std::memcpy(&h, good.data(), 64);
  auto sechdr_at = [&](uint32_t i) { return static_cast<size_t>(h.e_shoff + 64 * i); };
  // Returns the number of the first section of the type. 0 can stand for "not found" because
  // section 0 is the reserved null entry. The literal is unsigned so that both returns deduce the
  // same type.
  auto find_sec = [&](uint32_t type) {
    for (uint32_t i = 0; i < h.e_shnum; ++i) {
      telf64sechdr s;
      std::memcpy(&s, &good[sechdr_at(i)], 64);
      if (s.sh_type == type) return i;
    }
    return 0u;
  };
  auto sec = [&](uint32_t i) {
    telf64sechdr s;
    std::memcpy(&s, &good[sechdr_at(i)], 64);
    return s;
  };
  const uint32_t symtab = find_sec(SHT_SYMTAB), rela = find_sec(SHT_RELA), group = find_sec(SHT_GROUP);
  // With the group asserted to be section 1, .text is expected right behind it as section 2. A
  // change to elfkinds.s that moves it would make the cases below damage another section.
  const uint32_t text = 2;
  ASSERT_NE(symtab, 0u);
  ASSERT_NE(rela, 0u);
  ASSERT_EQ(group, 1u);
  auto put64 = [](std::vector<uint8_t>& f, size_t at, uint64_t v) { std::memcpy(&f[at], &v, 8); };
  auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  auto put16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  // A symbol entry has 24 bytes, so this one starts 408 bytes into the table. Its name offset is
  // at +0, the byte with binding and type at +4 and the section number at +6.
  const size_t sym17 = sec(symtab).sh_offset + 24 * 17;  // gfunc
  const size_t rel0 = sec(rela).sh_offset;
  // message is the start of the first message expected, and answer is what read() must return. An
  // answer of true means the fault is reported as an error but the object is still read.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string message;
    bool answer;
  };
  const std::string malformed = "Malformed ELF file (";
  // Offsets are those of the ELF64 records. In a section header, type is at 4, offset at 24, size
  // at 32, link at 40, info at 44 and entry size at 56. The symbol byte is binding times 16 plus
  // type: 0x1D keeps binding 1 with the unknown type 13, 0x52 keeps type 2 with the unknown
  // binding 5. A group size of 6 is no whole number of 4-byte words. Symbol 26 is absolute and so
  // was dropped, which makes its relocation unresolvable without making the file malformed.
  const std::vector<Case> cases = {
      {"empty", [](auto& f) { f.clear(); }, "Can't read ELF header", false},
      {"cut in the header", [](auto& f) { f.resize(63); }, "Can't read ELF header", false},
      {"magic", [](auto& f) { f[1] = 'X'; }, "Illegal ELF magic", false},
      {"file version", [](auto& f) { f[6] = 2; }, "Unknown ELF file version", false},
      {"32-bit", [](auto& f) { f[4] = 1; }, "Wrong ELF file class (32/64 bit mismatch)", false},
      {"big-endian", [](auto& f) { f[5] = 2; }, "ELF endianness does not match target", false},
      {"data version", [&](auto& f) { put32(f, 20, 2); }, "Unknown ELF data version", false},
      {"other processor", [&](auto& f) { put16(f, 18, 62); }, "ELF file is for different CPU", false},
      {"executable", [&](auto& f) { put16(f, 16, 2); }, "Not a relocatable or dynamic ELF file", false},
      {"section headers cut", [](auto& f) { f.resize(f.size() - 10); }, "Can't read ELF section headers", false},
      {"section headers far away", [&](auto& f) { put64(f, 40, 0x7FFFFFFFFFFF0000); }, "Can't read ELF section headers",
       false},
      {"header size", [&](auto& f) { put16(f, 58, 40); }, malformed, false},
      {"name table index", [&](auto& f) { put16(f, 62, 200); }, malformed, false},
      {"name table type", [&](auto& f) { put16(f, 62, static_cast<uint16_t>(text)); }, malformed, false},
      {"name table outside", [&](auto& f) { put64(f, sechdr_at(h.e_shstrndx) + 32, 0x10000000); }, malformed, false},
      {"section name outside", [&](auto& f) { put32(f, sechdr_at(text), 0xFFFFFF); }, malformed, false},
      {"contents outside", [&](auto& f) { put64(f, sechdr_at(text) + 24, 0xFFFFFFFFFFFFFF00); }, malformed, false},
      {"contents too long", [&](auto& f) { put64(f, sechdr_at(text) + 32, 0x7FFFFFFF); }, malformed, false},
      {"symbol entry size", [&](auto& f) { put64(f, sechdr_at(symtab) + 56, 16); }, malformed, false},
      {"string table index", [&](auto& f) { put32(f, sechdr_at(symtab) + 40, 999); }, malformed, false},
      {"symbol table outside", [&](auto& f) { put64(f, sechdr_at(symtab) + 32, 0x7FFFFF00); }, malformed, false},
      {"symbol name outside", [&](auto& f) { put32(f, sym17, 0x7FFFFFFF); }, malformed, false},
      {"symbol section", [&](auto& f) { put16(f, sym17 + 6, 0xFF00); }, malformed, false},
      {"symbol type", [&](auto& f) { f[sym17 + 4] = 0x1D; }, malformed, false},
      {"symbol binding", [&](auto& f) { f[sym17 + 4] = 0x52; }, malformed, false},
      {"relocation target", [&](auto& f) { put32(f, sechdr_at(rela) + 44, 999); }, malformed, false},
      {"relocation entry size", [&](auto& f) { put64(f, sechdr_at(rela) + 56, 16); }, malformed, false},
      {"relocations outside", [&](auto& f) { put64(f, sechdr_at(rela) + 32, 0x7FFFFFF0); }, malformed, false},
      {"relocation symbol", [&](auto& f) { put64(f, rel0 + 8, (uint64_t{5000} << 32) | 283); }, malformed, false},
      {"relocation offset", [&](auto& f) { put64(f, rel0, 0x100000); }, malformed, false},
      {"relocation against an absolute symbol", [&](auto& f) { put64(f, rel0 + 8, (uint64_t{26} << 32) | 283); },
       "Unable to resolve symbol of relocation", true},
      {"group size", [&](auto& f) { put64(f, sechdr_at(group) + 32, 6); }, malformed, false},
      {"group signature", [&](auto& f) { put32(f, sechdr_at(group) + 44, 9999); }, malformed, false},
      {"group link", [&](auto& f) { put32(f, sechdr_at(group) + 40, 3); }, malformed, false},
      {"group member", [&](auto& f) { put32(f, sec(group).sh_offset + 4, 999); }, malformed, false},
      {"group member not in a group", [&](auto& f) { put32(f, sec(group).sh_offset + 4, text); }, malformed, false},
      {"unknown section type", [&](auto& f) { put32(f, sechdr_at(text) + 4, 0x60000001); }, malformed, false},
      {"group not first", [&](auto& f) { put32(f, sechdr_at(group) + 4, SHT_PROGBITS); put32(f, sechdr_at(text) + 4, SHT_GROUP); },
       malformed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so exactly one fault is present at a time.
    std::vector<uint8_t> f = good;
    c.damage(f);
    put_file(path("bad.o"), f);
    // Errors of earlier cases must not add up across the loop.
    status.error_count = 0;
    testsupport::MessageCapture capture;
    EXPECT_EQ(read(path("bad.o")), c.answer);
    // Damage in the input has to end in an ordinary message, not in an internal error of the
    // program.
    EXPECT_TRUE(testsupport::internal_errors.empty());
    ASSERT_FALSE(capture.empty());
    // Only the beginning is compared, so for the malformed cases the name of the check after the
    // bracket is left open.
    EXPECT_EQ(capture[0].text.substr(0, c.message.size()), c.message);
    EXPECT_NE(capture[0].text.find(" while reading " + path("bad.o")), std::string::npos) << capture[0].text;
  }
  // Every cut of the file is refused or read, never read past its end.
  for (size_t len = 0; len < good.size(); len += 7) {
    put_file(path("cut.o"), std::vector<uint8_t>(good.begin(), good.begin() + len));
    status.error_count = 0;
    testsupport::MessageCapture capture;
    EXPECT_FALSE(read(path("cut.o"))) << len;
    EXPECT_FALSE(capture.empty()) << len;
  }
}

}  // namespace

namespace {

// A shared library: only its defined, non-local, non-hidden symbols, with
// their versions, and the library's own name.
TEST_F(ElfReaderTest, SharedLibrariesGiveTheirVersionedSymbols) {
  if (!have_tool("aarch64-linux-gnu-ld")) GTEST_SKIP() << "no aarch64-linux-gnu-ld";
  put_text(path("so.s"),
           ".text\n.globl pub\n.type pub,%function\npub: ret\n.globl pub2\n.type pub2,%function\npub2: ret\n"
           ".globl hid\n.hidden hid\nhid: ret\nloc: ret\n.data\n.globl var\n.type var,%object\nvar: .quad 0\n"
           ".size var, 8\n.globl ext\n.quad ext\n");
  // ext is listed under V2 although so.s only refers to it, which tests that a version entry alone
  // does not make a symbol. hid and loc fall under "local: *".
  put_text(path("v.map"), "V1 { global: pub; local: *; };\nV2 { global: pub2; var; ext; } V1;\n");
  toolrun a = run_tool({"aarch64-linux-gnu-as", path("so.s"), "-o", path("so.o")});
  ASSERT_EQ(a.status, 0) << a.output;
  toolrun l = run_tool({"aarch64-linux-gnu-ld", "-shared", "--version-script=" + path("v.map"), "-soname",
                        "libt.so.1", path("so.o"), "-o", path("libt.so")});
  ASSERT_EQ(l.status, 0) << l.output;
  testsupport::MessageCapture capture;
  ASSERT_TRUE(read(path("libt.so")));
  EXPECT_TRUE(capture.empty());
  // A shared library comes back as a different data class from a relocatable object, and only that
  // class has the version definitions.
  auto* d = dynamic_cast<TElfDynamicObjData*>(data_.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, "libt.so.1");
  EXPECT_EQ(d->sections.count(), 0);
  // ELF reserves version indexes 0 and 1, for local symbols and for the base version, so V1 gets 2
  // and V2 gets 3, four in all.
  ASSERT_EQ(d->versiondefs.count(), 4);
  EXPECT_EQ(d->versiondefs.nameofindex(2), "V1");
  EXPECT_EQ(d->versiondefs.nameofindex(3), "V2");
  std::map<std::string, std::string> got;
  for (int32_t i = 0; i < d->symbols.count(); ++i) {
    auto* s = d->symbols.at<TVersionedObjSymbol>(i);
    EXPECT_EQ(s->objsection, nullptr);
    EXPECT_EQ(s->bind, AB_GLOBAL);
    // A symbol without a version is entered with an empty string, so it shows up as a difference
    // in the comparison below instead of being passed over.
    got[s->getname()] = s->version ? s->version->getname() : "";
  }
  // The absolute version symbols, the hidden and local ones and the
  // undefined reference are not made.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"pub", "V1"}, {"pub2", "V2"}, {"var", "V2"}}));
}

}  // namespace

namespace {

// With stabs, the passes reserve and then fill the header entry.
TEST(ElfModel, StabsSectionsGetTheirHeaderEntry) {
  testsupport::StartedCompiler started{"verbose"};
  const tdbg saved = target_dbg.id;
  // The debug format has to be set before the sections are created, as it decides whether there
  // are stabs sections. It is put back before the first ASSERT, because a failed ASSERT leaves the
  // function at once.
  target_dbg.id = dbg_stabs;
  TElfObjData d("a.o");
  d.createdebugsections();
  target_dbg.id = saved;
  ASSERT_NE(d.stabssec, nullptr);
  EXPECT_EQ(d.stabssec->getname(), ".stab");
  EXPECT_EQ(static_cast<TElfObjSection*>(d.stabssec)->shentsize, 12u);
  EXPECT_EQ(static_cast<TElfObjSection*>(d.stabstrsec)->shtype, SHT_STRTAB);
  // The order is fixed: beforewrite reserves the first 12 bytes of .stab, the entries follow, and
  // afterwrite fills in the header once the number of entries and the size of the strings are
  // known.
  d.beforewrite();
  d.stabstrsec->writestr("x");
  // The string position 1 is where "x" lands, behind the empty string at 0.
  uint8_t entry[12] = {1, 0, 0, 0, 0x24};
  d.stabssec->write(entry, 12);
  d.stabssec->write(entry, 12);
  d.afterwrite();
  uint8_t hdr[12];
  d.stabssec->data->seek(0);
  d.stabssec->data->read(hdr, 12);
  const stabentry e = stabentryfrombytes(hdr);
  EXPECT_EQ(e.strpos, 1u);
  EXPECT_EQ(e.ntype, 0);
  // The count leaves out the header itself: three entries are in the section, two of them written
  // above.
  EXPECT_EQ(e.ndesc, 2);
  EXPECT_EQ(e.nvalue, d.stabstrsec->size);
  EXPECT_EQ(d.stabstrsec->size, 4u);  // empty string, "x", and the closing zero
  // Three entries of 12 bytes make 36, and the next multiple of 8 is 40.
  EXPECT_EQ(d.stabssec->size, 40u);  // padded to the alignment of 8
}

}  // namespace
