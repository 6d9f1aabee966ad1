/*
 * Builds .res files byte by byte, reads them with read_res() and checks what the resource tool
 * makes of the entries: a flat table, ELF and Mach-O objects around that table, and a COFF object
 * with a resource directory. The helpers id() and entry() make the input, while the get functions
 * and read_coff() take the output apart at fixed offsets, independently of the code that wrote it.
 * ZrkResRun drives the whole command line through run(), with files in a temporary directory and
 * both output streams captured. The last tests compile resource scripts with compile_rc() and send
 * the result through write_res() and back.
 */
#include "link/zrkres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/lebytes.h"
#include "support/testsupport.h"

using namespace zrk::res;

namespace {

// There is no bounds check: pos + 4 must not pass the end of s. The tests of the objects therefore
// assert a minimum size before they read header fields.
uint32_t get32(const std::string& s, size_t pos) { return zrk::get_le32(s.data() + pos); }
uint64_t get64(const std::string& s, size_t pos) { return zrk::get_le64(s.data() + pos); }

// A type or name field: a number, or a text in UTF-16.
std::string id(const std::string& text) {
  // Each char becomes one 16-bit unit, so this suits plain ASCII texts. id("A") gives the four
  // bytes 41 00 00 00, the last two being the end mark.
  std::string s;
  for (char c : text) zrk::append_le16(s, static_cast<unsigned char>(c));
  zrk::append_le16(s, 0);
  return s;
}
// The unit 0xFFFF in front tells a number from a text, so id(10) is FF FF 0A 00. That is four
// bytes, as many as a text of one letter takes.
std::string id(uint16_t number) {
  std::string s;
  zrk::append_le16(s, 0xFFFF);
  zrk::append_le16(s, number);
  return s;
}

// One .res entry, padded as the format pads it.
std::string entry(const std::string& type, const std::string& name, const std::string& data, uint16_t lang = 0x409) {
  // The header size counts the two size fields, the padded type and name, and 16 bytes of fixed
  // fields; the data size leaves out the padding. For type 10, name A and data "xyz" that is 8 + 8
  // + 16 = 32 bytes of header and 3 of data, padded from 35 to 36 (0x24). The error messages
  // expected below rest on these numbers.
  std::string ids = type + name;
  while (ids.size() % 4 != 0) ids += '\0';
  std::string e;
  zrk::append_le32(e, static_cast<uint32_t>(data.size()));
  zrk::append_le32(e, static_cast<uint32_t>(8 + ids.size() + 16));
  e += ids;
  zrk::append_le32(e, 0);       // data version
  zrk::append_le16(e, 0x1030);  // memory flags
  zrk::append_le16(e, lang);
  zrk::append_le32(e, 0);  // version
  zrk::append_le32(e, 0);  // characteristics
  e += data;
  while (e.size() % 4 != 0) e += '\0';
  return e;
}

// The entry that a 32-bit .res file starts with: 32 bytes of header and no data. The reader takes
// it as valid but doesn't return it.
std::string empty_entry() { return entry(id(uint16_t{0}), id(uint16_t{0}), "", 0); }

std::string sample_res() {
  return empty_entry() + entry(id(10), id("greeting"), "Hello") + entry(id("TEXTFILE"), id(7), "abc\n", 0);
}

TEST(ZrkResReader, EntriesInFileOrderWithoutTheEmptyOne) {
  std::vector<tresentry> es;
  std::string error;
  ASSERT_TRUE(read_res(sample_res(), es, error)) << error;
  ASSERT_EQ(es.size(), 2u);
  EXPECT_EQ(es[0].type, (tresid{true, 10, ""}));
  // Names are kept in upper case: resources are found regardless of case.
  EXPECT_EQ(es[0].name, (tresid{false, 0, "GREETING"}));
  EXPECT_EQ(es[0].data, "Hello");
  EXPECT_EQ(es[0].language, 0x409);
  EXPECT_EQ(es[0].memory_flags, 0x1030);
  EXPECT_EQ(es[1].type, (tresid{false, 0, "TEXTFILE"}));
  EXPECT_EQ(es[1].name, (tresid{true, 7, ""}));
  EXPECT_EQ(es[1].data, "abc\n");
}

TEST(ZrkResReader, DamagedFilesAreRefusedWithTheirFault) {
  const std::string good = entry(id(10), id("A"), "xyz");
  std::string bad_header_size = good;
  // Byte 4 is the low byte of the header size, so this turns 32 into 12, too little for the fixed
  // fields alone.
  bad_header_size[4] = 12;
  std::string huge_data = good;
  zrk::append_le32(huge_data, 0);
  // The data size becomes 0xFFFFFFF0, which is 4294967280. Added to the header's 32 in 32-bit
  // arithmetic it would wrap round to 16 and seem to fit into the file, so the reader has to
  // compare without overflow.
  huge_data.replace(0, 4, std::string("\xF0\xFF\xFF\xFF", 4));
  std::string unterminated;  // a name text that fills the header without its zero
  zrk::append_le32(unterminated, 0);
  zrk::append_le32(unterminated, 8 + 4 + 4 + 16);
  // The name starts at 8 + 4 = 0xc and has two units, A and B, with no zero after them. The x
  // bytes that follow hold no zero either, so a reader that ran on into the fixed fields wouldn't
  // find an end there.
  unterminated += id(10) + std::string("A\0B\0", 4);
  unterminated.append(16, 'x');
  std::string no_fields;  // type and name fill the whole header
  zrk::append_le32(no_fields, 0);
  zrk::append_le32(no_fields, 32);
  // The name has nine units and its zero, 20 bytes in all. With 8 bytes of sizes and 4 of type
  // that makes exactly the 32 of the header, and nothing is left for the 16 bytes of fixed fields.
  no_fields += id(10) + std::string("ABCDEFGHIJKLMNOPQR\0\0", 20);
  std::string empty_name;
  zrk::append_le32(empty_name, 0);
  zrk::append_le32(empty_name, 32);
  empty_name += id(10) + std::string("\0\0\0\0", 4);
  empty_name.append(16, '\0');
  // The cut lengths follow from the 36 bytes of the good entry. Taking off two leaves 34, one
  // short of the 35 that header and data need; taking off just one would lose padding, which may
  // be missing. The cut second entry starts at 36, hence 0x24.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"short of the sizes", good.substr(0, 6), "truncated entry header at offset 0x0"},
      {"header size below the minimum", bad_header_size, "bad entry header size 12 at offset 0x0"},
      {"header past the end", good.substr(0, 20), "truncated entry header at offset 0x0"},
      {"data past the end", good.substr(0, good.size() - 2), "runs past the end of the file"},
      {"data size near 4 GB", huge_data, "(4294967280 bytes) runs past the end of the file"},
      {"text without its end", unterminated, "name text at offset 0xc has no end"},
      {"no room for the fields", no_fields, "too short for its fields"},
      {"empty name text", empty_name, "name text at offset 0xc is empty"},
      {"second entry cut", good + good.substr(0, 10), "truncated entry header at offset 0x24"},
  };
  for (const auto& r : rows) {
    std::vector<tresentry> es;
    std::string error;
    EXPECT_FALSE(read_res(r.bytes, es, error)) << r.what;
    EXPECT_NE(error.find(r.message), std::string::npos) << r.what << ": " << error;
  }
}

TEST(ZrkResReader, OnlyCutsAtEntryEndsAreWholeFiles) {
  const std::string e0 = empty_entry(), e1 = entry(id(10), id("greeting"), "Hello");
  const std::string bytes = sample_res();
  // The padding after the data of an entry may be missing (the data of the
  // greeting ends 3 bytes before its entry).
  const size_t e1end = e0.size() + e1.size();
  // The entries take 32, 56 and 52 bytes, so they end at 32, 88 and 140. The greeting has 48 bytes
  // of header and 5 of data, so its data ends at 85, and cuts at 85, 86 and 87 lose padding only.
  // The last entry needs no padding. A file of no bytes is valid too and has no entries.
  const size_t ends[] = {0, e0.size(), e1end - 3, e1end - 2, e1end - 1, e1end, bytes.size()};
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<tresentry> es;
    std::string error;
    const bool whole = std::find(std::begin(ends), std::end(ends), n) != std::end(ends);
    EXPECT_EQ(read_res(bytes.substr(0, n), es, error), whole) << n;
    EXPECT_EQ(error.empty(), whole) << n << ": " << error;
  }
}

TEST(ZrkResTable, LayoutOfHeaderEntriesNamesAndData) {
  std::vector<tresentry> es;
  std::string error;
  ASSERT_TRUE(read_res(sample_res(), es, error));
  std::string table;
  ASSERT_TRUE(build_table(es, table, error)) << error;
  EXPECT_EQ(get32(table, 0), table_magic);
  EXPECT_EQ(get32(table, 4), table_version);
  EXPECT_EQ(get32(table, 8), 2u);
  // Type and name each take two fields: the offset of a text, or 0 and then the number. Offsets
  // count from the start of the table. In an entry the type is at 0 and 4, the name at 8 and 12,
  // the data's offset and size at 16 and 20, and flags and language share the field at 24.
  const size_t e0 = table_header_size, e1 = e0 + table_entry_size;
  // Entry 0: number type 10, text name.
  EXPECT_EQ(get32(table, e0), 0u);
  EXPECT_EQ(get32(table, e0 + 4), 10u);
  EXPECT_EQ(std::string(table.c_str() + get32(table, e0 + 8)), "GREETING");
  EXPECT_EQ(table.substr(get32(table, e0 + 16), get32(table, e0 + 20)), "Hello");
  EXPECT_EQ(get32(table, e0 + 24), 0x1030u << 16 | 0x409u);
  // Entry 1: text type, number name 7, data aligned to 8.
  EXPECT_EQ(std::string(table.c_str() + get32(table, e1)), "TEXTFILE");
  EXPECT_EQ(get32(table, e1 + 8), 0u);
  EXPECT_EQ(get32(table, e1 + 12), 7u);
  EXPECT_EQ(get32(table, e1 + 16) % 8, 0u);
  EXPECT_EQ(table.substr(get32(table, e1 + 16), get32(table, e1 + 20)), "abc\n");
}

TEST(ZrkResTable, DuplicatesAreRefusedOtherLanguagesKept) {
  std::vector<tresentry> es;
  std::string error, table;
  ASSERT_TRUE(read_res(entry(id(10), id("a"), "1") + entry(id(10), id("A"), "2", 0x407), es, error));
  EXPECT_TRUE(build_table(es, table, error)) << error;
  // read_res() appends to es, so the two entries from before are still there. The new one has the
  // same type, name and language as the first, since a is stored as A, and that makes the
  // duplicate.
  ASSERT_TRUE(read_res(entry(id(10), id("a"), "3"), es, error));
  EXPECT_FALSE(build_table(es, table, error));
  EXPECT_EQ(error, "duplicate resource: type 10, name A, language 1033");
}

TEST(ZrkResObject, AnAArch64RelocatableWithTheTableAndItsSymbol) {
  const std::string table = "0123456789";
  const std::string o = elf_object(table);
  ASSERT_GE(o.size(), 64u);
  EXPECT_EQ(o.substr(0, 4), "\x7F" "ELF");
  EXPECT_EQ(o[4], 2);                          // 64-bit
  EXPECT_EQ(o[5], 1);                          // little-endian
  // Two 16-bit fields are read at once: the file type in the low half, the machine in the high
  // half. The section count and the index of the name section are split the same way below.
  EXPECT_EQ(get32(o, 16) & 0xFFFF, 1u);        // relocatable
  EXPECT_EQ(get32(o, 16) >> 16, 183u);         // AArch64
  const uint64_t shoff = get64(o, 40);
  const uint32_t shnum = get32(o, 60) & 0xFFFF, shstrndx = get32(o, 60) >> 16;
  ASSERT_EQ(shnum, 6u);
  ASSERT_LE(shoff + 64 * shnum, o.size());
  auto sh = [&](uint32_t i, size_t field) { return shoff + 64 * i + field; };
  const uint64_t names = get64(o, sh(shstrndx, 24));
  auto secname = [&](uint32_t i) { return std::string(o.c_str() + names + get32(o, sh(i, 0))); };
  EXPECT_EQ(secname(1), ".zrkres");
  EXPECT_EQ(o.substr(get64(o, sh(1, 24)), get64(o, sh(1, 32))), table);
  EXPECT_EQ(get64(o, sh(1, 8)), 2u);  // allocated, read-only
  EXPECT_EQ(secname(2), ".note.GNU-stack");
  ASSERT_EQ(secname(3), ".symtab");
  // The symbol table's link field gives the index of the section with its strings, so the names
  // are looked up there and not among the section names.
  const uint64_t syms = get64(o, sh(3, 24)), strtab = get64(o, sh(get32(o, sh(3, 40)), 24));
  // ELF puts local symbols before global ones, and this field gives the index of the first global.
  // With 2, the entries 0 and 1 are local and the table's symbol comes next.
  const uint32_t first_global = get32(o, sh(3, 44));
  ASSERT_EQ(first_global, 2u);
  const uint64_t s = syms + 24 * first_global;
  EXPECT_EQ(std::string(o.c_str() + strtab + get32(o, s)), "ZRK_RESSYMBOL");
  EXPECT_EQ(static_cast<unsigned char>(o[s + 4]), 0x11u);  // global object
  EXPECT_EQ(get32(o, s + 4) >> 16, 1u);                   // in .zrkres
  EXPECT_EQ(get64(o, s + 16), table.size());
}

// The Mach-O object: its load commands walked as a linker walks them.
TEST(ZrkResObject, AnArm64MachOObjectWithTheTableAndItsSymbol) {
  const std::string table = "0123456789abc";
  const std::string o = macho_object(table);
  ASSERT_GE(o.size(), 32u);
  EXPECT_EQ(get32(o, 0), 0xFEEDFACFu);  // 64-bit
  EXPECT_EQ(get32(o, 4), 0x0100000Cu);  // arm64
  EXPECT_EQ(get32(o, 12), 1u);          // relocatable object
  const uint32_t ncmds = get32(o, 16), sizeofcmds = get32(o, 20);
  // The load commands start right after the 32 bytes of the header.
  size_t at = 32;
  uint64_t symoff = 0, nsyms = 0, stroff = 0, found_table = 0;
  bool segment = false, dysymtab = false;
  for (uint32_t i = 0; i < ncmds; ++i) {
    const uint32_t cmd = get32(o, at), size = get32(o, at + 4);
    // Stops the test before the walk leaves the area that the header declares for the commands.
    ASSERT_LE(at + size, 32 + sizeofcmds);
    if (cmd == 0x19) {
      segment = true;
      ASSERT_EQ(get32(o, at + 64), 1u);  // one section
      // The section record follows the 72 bytes of the segment command. Its two names have 16
      // bytes each, and both are shorter than that, so a zero ends them and they can be read as C
      // strings.
      const size_t sect = at + 72;
      EXPECT_EQ(std::string(o.c_str() + sect), "__zrkres");
      EXPECT_EQ(std::string(o.c_str() + sect + 16), "__TEXT");
      EXPECT_EQ(get64(o, sect + 40), table.size());
      found_table = get32(o, sect + 48);
      EXPECT_EQ(found_table % 8, 0u);
      EXPECT_EQ(get32(o, sect + 56), 0u);  // no relocations
    } else if (cmd == 0x2) {
      symoff = get32(o, at + 8);
      nsyms = get32(o, at + 12);
      stroff = get32(o, at + 16);
    } else if (cmd == 0xB) {
      dysymtab = true;
      EXPECT_EQ(get32(o, at + 16), 0u);  // first defined external
      EXPECT_EQ(get32(o, at + 20), 1u);  // one of them
    }
    // Steps on by the size the command itself gives, so a command that none of the branches knows
    // is passed over.
    at += size;
  }
  // Without these flags an object that lacks one of the commands would skip the checks inside its
  // branch unnoticed.
  EXPECT_TRUE(segment);
  EXPECT_TRUE(dysymtab);
  EXPECT_EQ(o.substr(found_table, table.size()), table);
  ASSERT_EQ(nsyms, 1u);
  EXPECT_EQ(std::string(o.c_str() + stroff + get32(o, symoff)), "ZRK_RESSYMBOL");
  EXPECT_EQ(static_cast<unsigned char>(o[symoff + 4]), 0x0Fu);  // defined in a section, external
  EXPECT_EQ(static_cast<unsigned char>(o[symoff + 5]), 1u);     // the first section
  EXPECT_EQ(get64(o, symoff + 8), 0u);                          // at its start
}

// The casts to unsigned char keep bytes from 0x80 up from being sign-extended: 64 AA has to give
// 0xAA64, and a negative char would set all the upper bits.
uint16_t get16(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) | static_cast<unsigned char>(s[pos + 1]) << 8);
}

// The resources of a COFF resource object as its directory lists them, one
// line each: "type/name/language=data", texts as written, numbers in
// decimal.  Checks the object's frame on the way: one ".rsrc" section, a
// relocation (image-relative, against its symbol) at every data entry.
struct tcoffread {
  std::vector<std::string> lines;
  std::vector<uint32_t> data_offsets;
};
tcoffread read_coff(const std::string& o) {
  tcoffread r;
  EXPECT_EQ(get16(o, 0), 0xAA64);  // ARM64
  EXPECT_EQ(get16(o, 2), 1);       // one section
  const uint32_t symptr = get32(o, 8);
  EXPECT_EQ(get32(o, 12), 2u);  // its symbol and the auxiliary record
  EXPECT_EQ(o.substr(20, 8), std::string(".rsrc\0\0\0", 8));
  // The one section header begins at 20, directly after the file header, so its fields are at
  // fixed places: the size at 20 + 16, then the offsets of the data and of the relocations.
  const uint32_t size = get32(o, 36), raw = get32(o, 40), relptr = get32(o, 44);
  uint32_t nrel = get16(o, 52);
  const uint32_t flags = get32(o, 56);
  EXPECT_EQ(flags & 0x40000040u, 0x40000040u);  // initialised data, read
  EXPECT_EQ(flags & 0x00F00000u, 0x00400000u);  // aligned to 8
  EXPECT_EQ(o.substr(symptr, 8), std::string(".rsrc\0\0\0", 8));
  EXPECT_EQ(get16(o, symptr + 12), 1);  // in section 1
  // A symbol record takes 18 bytes, so this is the first field of the auxiliary record after it,
  // which repeats the section's size.
  EXPECT_EQ(get32(o, symptr + 18), size);
  size_t firstrel = 0;
  if (flags & 0x01000000u) {  // the count in the first relocation
    EXPECT_EQ(nrel, 0xFFFFu);
    // The 16-bit count is full, and the address field of the first record holds the true one. That
    // number includes the record itself: 70000 resources give 70001 there, and the real
    // relocations start at index 1.
    nrel = get32(o, relptr) - 1;
    firstrel = 1;
  }
  const std::string sec = o.substr(raw, size);
  std::vector<uint32_t> relocated;
  for (size_t i = 0; i < nrel; ++i) {
    const size_t rel = relptr + 10 * (i + firstrel);
    EXPECT_EQ(get32(o, rel + 4), 0u);  // the section's symbol
    EXPECT_EQ(get16(o, rel + 8), 2);   // IMAGE_REL_ARM64_ADDR32NB
    relocated.push_back(get32(o, rel));
  }
  // Turns the name field of a directory entry into text. With the top bit clear it is a number;
  // with it set, the other 31 bits are the offset of a text that starts with its length in units
  // and has no end mark.
  auto key = [&](uint32_t field) {
    if (!(field & 0x80000000u)) return std::to_string(field);
    const uint32_t at = field & 0x7FFFFFFF;
    std::string t;
    for (uint32_t k = 0; k < get16(sec, at); ++k) t += static_cast<char>(get16(sec, at + 2 + 2 * k));
    return t;
  };
  std::vector<uint32_t> entries_seen;
  // Entries of a table: texts, then numbers; the top bit of the offset
  // says whether a table or a data entry follows.
  auto walk = [&](auto&& self, uint32_t table, int level, const std::string& path) -> void {
    // A table has 16 bytes of header, with the counts of text and number entries at 12 and 14, and
    // then 8 bytes per entry: the name field and the offset.
    const uint16_t named = get16(sec, table + 12), ids = get16(sec, table + 14);
    for (uint32_t k = 0; k < uint32_t{named} + ids; ++k) {
      const uint32_t e = table + 16 + 8 * k;
      EXPECT_EQ((get32(sec, e) & 0x80000000u) != 0, k < named) << path;
      const std::string p = path + (level ? "/" : "") + key(get32(sec, e));
      const uint32_t off = get32(sec, e + 4);
      // Level 0 lists the types, level 1 the names and level 2 the languages. Just the languages
      // lead to data entries; the levels above lead to further tables.
      EXPECT_EQ((off & 0x80000000u) != 0, level < 2) << p;
      if (level < 2) {
        self(self, off & 0x7FFFFFFF, level + 1, p);
      } else {
        entries_seen.push_back(off);
        // Before linking, the address field of a data entry holds the distance from the start of
        // the section, because the relocation is against the section's symbol. It can therefore be
        // used directly as an index into sec.
        const uint32_t data = get32(sec, off), n = get32(sec, off + 4);
        EXPECT_EQ(data % 8, 0u) << p;
        r.data_offsets.push_back(data);
        r.lines.push_back(p + "=" + sec.substr(data, n));
      }
    }
  };
  walk(walk, 0, 0, "");
  // The address is the first field of a data entry, so a relocation belongs at the entry's own
  // offset. Comparing the lists asks for one relocation per entry, none besides, and in the order
  // of the walk.
  EXPECT_EQ(relocated, entries_seen);
  return r;
}

TEST(ZrkResCoff, TheDirectoryInItsOrderWithRelocatedData) {
  // Texts before numbers at each level, texts by their code units, numbers
  // and languages ascending; the data as given.
  std::vector<tresentry> es;
  std::string error, o;
  ASSERT_TRUE(read_res(empty_entry() + entry(id(10), id(7), "seven") + entry(id("TEXTFILE"), id("B"), "b") +
                           entry(id(10), id("GREETING"), "Hello", 0x407) + entry(id(2), id(3), "") +
                           entry(id(10), id("GREETING"), "Hallo", 0x409) + entry(id(10), id("A"), "a") +
                           entry(id(10), id("AB"), "ab"),
                       es, error))
      << error;
  ASSERT_TRUE(coff_object(es, o, error)) << error;
  // The input order is mixed on purpose by type and name. TEXTFILE comes before the number types,
  // 2 before 10, A before the longer AB, and the name 7 after all the texts. Empty data still
  // gives an entry, as type 2 shows.
  EXPECT_EQ(read_coff(o).lines, (std::vector<std::string>{"TEXTFILE/B/1033=b", "2/3/1033=", "10/A/1033=a",
                                                          "10/AB/1033=ab", "10/GREETING/1031=Hello",
                                                          "10/GREETING/1033=Hallo", "10/7/1033=seven"}));
  // A name met twice is written once.
  EXPECT_EQ(o.find(std::string("\x08\0G\0R\0E\0E\0T", 12)), o.rfind(std::string("\x08\0G\0R\0E\0E\0T", 12)));
  // No resources: an empty root table.
  ASSERT_TRUE(coff_object({}, o, error));
  EXPECT_TRUE(read_coff(o).lines.empty());
  // Just the header of the root table, with both counts zero.
  EXPECT_EQ(get32(o, 36), 16u);
}

TEST(ZrkResCoff, DuplicatesAreRefused) {
  std::vector<tresentry> es;
  std::string error, o;
  ASSERT_TRUE(read_res(entry(id("T"), id("a"), "1") + entry(id("T"), id("A"), "2"), es, error));
  EXPECT_FALSE(coff_object(es, o, error));
  EXPECT_EQ(error, "duplicate resource: type T, name A, language 1033");
}

TEST(ZrkResCoff, MoreThan65535RelocationsAreCountedInTheFirst) {
  std::vector<tresentry> es(70000);
  for (size_t i = 0; i < es.size(); ++i) {
    // One type can't hold 70000 number names, so the first 60000 entries get type 10 and the other
    // 10000 type 11, with names counted from 0 again. Entry 69999 thus is type 11, name 9999, and
    // no two entries are the same.
    es[i].type = tresid{true, static_cast<uint16_t>(10 + i / 60000), ""};
    es[i].name = tresid{true, static_cast<uint16_t>(i % 60000), ""};
    es[i].data = std::string(1, static_cast<char>('a' + i % 26));
  }
  std::string error, o;
  ASSERT_TRUE(coff_object(es, o, error)) << error;
  EXPECT_TRUE(get32(o, 56) & 0x01000000u);
  const tcoffread r = read_coff(o);
  ASSERT_EQ(r.lines.size(), es.size());
  EXPECT_EQ(r.lines[0], "10/0/0=a");
  EXPECT_EQ(r.lines[69999], "11/9999/0=" + std::string(1, static_cast<char>('a' + 69999 % 26)));
  // All 65536 number names of one type don't fit the table's count.
  for (size_t i = 0; i < 65536; ++i) {
    // The names 0 to 65535 are one more than the 16-bit count of a table can say. The entries from
    // 65536 on keep type 11, so the error concerns type 10 and isn't about a duplicate.
    es[i].type.number = 10;
    es[i].name.number = static_cast<uint16_t>(i);
  }
  EXPECT_FALSE(coff_object(es, o, error));
  EXPECT_EQ(error, "more than 65535 resource names of type 10");
}

TEST(ZrkResList, QuotedAndPlainNames) {
  // Quotes around a name go and a backslash before a quote inside goes with them; a carriage
  // return at the end is dropped and an empty line gives no name.
  EXPECT_EQ(read_list("a.res\n\"/x y/b.res\"\r\n\n\"q\\\"uote.res\"\n"),
            (std::vector<std::string>{"a.res", "/x y/b.res", "q\"uote.res"}));
}

class ZrkResRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = zrk::testsupport::make_temp_dir("zrkres"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the full path, ready for an argument or a list. The stream is a temporary, so the file
  // is written and closed before the tool is run; binary mode keeps the bytes as given.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The argument naming a list file.
  static std::string at(const std::string& list) { return std::string(1, '@').append(list); }
  // Both streams are emptied first, so a test that runs the tool several times compares just the
  // messages of its last run.
  int run_tool(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return run(args, out_, err_);
  }
  std::filesystem::path dir_;
  std::ostringstream out_, err_;
};

TEST_F(ZrkResRun, ListOfFilesIntoOneObject) {
  // The space in the file name is why the list below has to put this path in quotes, while the
  // other one stands plain.
  const std::string a = file("a b.res", empty_entry() + entry(id(10), id("ONE"), "1"));
  const std::string b = file("b.res", entry(id(10), id("TWO"), "22"));
  const std::string list = file("p.reslst", "\"" + a + "\"\n" + b + "\n");
  const std::string obj = (dir_ / "p.or").string();
  ASSERT_EQ(run_tool({"-o", obj, "-a", "aarch64", "-of", "elf", "-v", at(list)}), 0) << err_.str();
  EXPECT_NE(out_.str().find("b.res: 1 resources"), std::string::npos);
  std::ifstream in(obj, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The table keeps names as single bytes, so a plain search finds them in the object; in a COFF
  // object they are UTF-16.
  EXPECT_NE(bytes.str().find("ONE"), std::string::npos);
  EXPECT_NE(bytes.str().find("TWO"), std::string::npos);
}

TEST_F(ZrkResRun, ListOfFilesIntoOneCoffObject) {
  const std::string a = file("a.res", empty_entry() + entry(id(10), id("ONE"), "1"));
  const std::string b = file("b.res", entry(id(10), id(2), "22"));
  const std::string list = file("p.reslst", a + "\r\n" + b + "\r\n");
  const std::string obj = (dir_ / "p.obj").string();
  ASSERT_EQ(run_tool({"-o", obj, "-a", "aarch64", "-of", "coff", at(list)}), 0) << err_.str();
  std::ifstream in(obj, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // ONE comes before 2 because texts precede numbers in the directory, whichever file they come
  // from.
  EXPECT_EQ(read_coff(bytes.str()).lines, (std::vector<std::string>{"10/ONE/1033=1", "10/2/1033=22"}));
  // The same resource in two files.
  EXPECT_EQ(run_tool({"-o", obj, "-of", "coff", at(file("twice.lst", a + "\n" + a + "\n"))}), 1);
  EXPECT_EQ(err_.str(), "zrkres: duplicate resource: type 10, name ONE, language 1033\n");
}

TEST_F(ZrkResRun, TheDarwinCommandMakesAMachOObject) {
  const std::string res = file("a.res", empty_entry() + entry(id(10), id("ONE"), "1"));
  const std::string obj = (dir_ / "p.or").string();
  ASSERT_EQ(run_tool({"-o", obj, "-a", "aarch64", "-s", "all", "-of", "mach-o", res}), 0) << err_.str();
  std::ifstream in(obj, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(get32(bytes.str(), 0), 0xFEEDFACFu);
  EXPECT_NE(bytes.str().find("ONE"), std::string::npos);
}

TEST_F(ZrkResRun, AnExternalFileHoldsTheTableAlone) {
  const std::string bytes_in = empty_entry() + entry(id(10), id("ONE"), "1") + entry(id(10), id(7), "22");
  const std::string res = file("a.res", bytes_in);
  const std::string out = (dir_ / "prog.aarch64.zrkres").string();
  ASSERT_EQ(run_tool({"-o", out, "-a", "littleendian", "-of", "external", res}), 0) << err_.str();
  std::ifstream in(out, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::vector<tresentry> es;
  std::string table, error;
  // The expected table is built in the process from the same bytes. The file has to match it to
  // the last byte, with no object format around it.
  ASSERT_TRUE(read_res(bytes_in, es, error)) << error;
  ASSERT_TRUE(build_table(es, table, error)) << error;
  EXPECT_EQ(bytes.str(), table);
  // The file names the byte order, not the architecture.
  EXPECT_EQ(run_tool({"-o", out, "-a", "bigendian", "-of", "external", res}), 1);
  EXPECT_EQ(err_.str(), "zrkres: byte order bigendian is not supported\n");
}

TEST_F(ZrkResRun, DamagedInputsAreNamedInEveryFormat) {
  const std::string good = entry(id(10), id("X"), "xyz");
  const struct {
    const char* file;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"cut.res", good.substr(0, 34), ": the data of the entry at offset 0x0 (3 bytes) runs past the end of the file"},
      {"short.res", good.substr(0, 5), ": truncated entry header at offset 0x0"},
      {"second.res", good + std::string("\x10\0\0\0\x08\0\0\0", 8), ": bad entry header size 8 at offset 0x24"},
  };
  // Three damaged files for each of four formats. The message must be the same each time, since
  // the input is read before the format matters, and it must name the file. The external format
  // takes a byte order for -a where the object formats take the architecture.
  for (const char* format : {"elf", "coff", "external", "mach-o"})
    for (const auto& r : rows) {
      const std::string f = file(r.file, r.bytes);
      const char* arch = std::string(format) == "external" ? "littleendian" : "aarch64";
      EXPECT_EQ(run_tool({"-o", (dir_ / "o").string(), "-a", arch, "-of", format, f}), 1) << r.file;
      EXPECT_EQ(err_.str(), "zrkres: " + f + r.message + "\n") << format;
    }
}

TEST_F(ZrkResRun, ProblemsAreReportedAndFail) {
  const std::string good = file("g.res", entry(id(10), id("X"), "x"));
  const std::string cut = file("c.res", entry(id(10), id("X"), "xyz").substr(0, 34));
  const std::string obj = (dir_ / "o.or").string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"-o", obj, "-a", "aarch64", "-of", "elf", cut}, "zrkres: " + cut + ": the data of the entry at offset 0x0"},
      {{"-o", obj, "-a", "aarch64", "-of", "elf", good, good}, "zrkres: more than one input"},
      {{"-o", obj, "-a", "x86_64", "-of", "elf", good}, "zrkres: architecture x86_64 is not supported"},
      {{"-o", obj, "-of", "pe", good}, "zrkres: output format pe is not supported"},
      {{"-o", obj, "-a", "aarch64", "-s", "arm64e", "-of", "mach-o", good},
       "zrkres: subarchitecture arm64e is not supported"},
      {{"-o", obj, "-of", "elf", (dir_ / "none.res").string()}, "zrkres: can't read"},
      {{"-o", obj, "-of", "elf", at((dir_ / "none.lst").string())}, "zrkres: can't read list file"},
      {{"-of", "elf", good}, "zrkres: no output file (-o)"},
      {{"-o"}, "zrkres: option -o needs a value"},
      {{"-x", good}, "zrkres: unknown option -x"},
      {{"-o", (dir_ / "no/such/dir/o.or").string(), "-of", "elf", good}, "zrkres: can't create"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(run_tool(r.args), 1) << r.message;
    // rfind() with position 0 finds a match at the very start or none, so this tests for a prefix.
    // The ends of some messages, such as paths, aren't compared.
    EXPECT_EQ(err_.str().rfind(r.message, 0), 0u) << err_.str();
  }
}

}  // namespace

namespace {

// A script that fails is reported here, but the entries are still returned, possibly none. Callers
// therefore assert the number of entries before they index them. A directory is passed with its
// closing slash.
std::vector<tresentry> compiled(const std::string& script, const std::string& dir = "") {
  std::vector<tresentry> es;
  std::string error;
  EXPECT_TRUE(compile_rc(script, dir, {}, es, error)) << error;
  return es;
}

TEST(ZrkResScript, StatementsOfTheSubset) {
  const auto es = compiled(
      "// a comment\n"
      "hello RCDATA { \"ab\\n\", \"q\"\"q\", 0x4142, 7L, L\"w\" }\n"
      "/* more */ 5 7 MOVEABLE DISCARDABLE BEGIN \"\\x41\\0\" END\n"
      "LANGUAGE 7, 1\n"
      "\"Quoted\" mytype { 1 }\n"
      "STRINGTABLE { 1 \"one\" 17, L\"x\" }\n");
  ASSERT_EQ(es.size(), 5u);
  EXPECT_EQ(es[0].name, (tresid{false, 0, "HELLO"}));
  EXPECT_EQ(es[0].type, (tresid{true, 10, ""}));
  // The items follow each other without padding or end marks: 3 bytes for ab and the line feed, 3
  // for q"q, 2 for 0x4142 with the low byte first (BA), 4 for 7L and 2 for the wide w, 14 in all.
  EXPECT_EQ(es[0].data, std::string("ab\nq\"qBA\x07\0\0\0w\0", 14));
  EXPECT_EQ(es[0].language, 0x409);
  EXPECT_EQ(es[1].name, (tresid{true, 5, ""}));
  EXPECT_EQ(es[1].type, (tresid{true, 7, ""}));
  // A string gets no zero of its own; the one here was written in the script as \0.
  EXPECT_EQ(es[1].data, std::string("A\0", 2));
  EXPECT_EQ(es[2].name, (tresid{false, 0, "QUOTED"}));
  EXPECT_EQ(es[2].type, (tresid{false, 0, "MYTYPE"}));
  // LANGUAGE 7, 1 puts the second number above the low ten bits: 1 * 1024 + 7 = 0x407. It holds
  // for the statements after it, so the first entry still has 0x409.
  EXPECT_EQ(es[2].language, 0x407);
  // Strings 1 and 17: blocks 1 and 2, 16 counted strings each.
  EXPECT_EQ(es[3].type, (tresid{true, 6, ""}));
  EXPECT_EQ(es[3].name, (tresid{true, 1, ""}));
  // String n goes into block n / 16 + 1 at place n % 16, so 1 and 17 both have place 1, in blocks
  // 1 and 2. An absent string is a zero length word: 16 words and the three units of "one" make 38
  // bytes. The comparisons start at byte 2 to pass place 0.
  EXPECT_EQ(es[3].data.size(), 2u * 16 + 2 * 3);
  EXPECT_EQ(es[3].data.substr(2, 8), std::string("\3\0o\0n\0e\0", 8));
  EXPECT_EQ(es[4].name, (tresid{true, 2, ""}));
  EXPECT_EQ(es[4].data.substr(2, 4), std::string("\1\0x\0", 4));
  // Written and read back as a .res file.
  std::vector<tresentry> back;
  std::string error;
  ASSERT_TRUE(read_res(write_res(es), back, error)) << error;
  ASSERT_EQ(back.size(), es.size());
  for (size_t i = 0; i < es.size(); ++i) {
    EXPECT_EQ(back[i].type, es[i].type);
    EXPECT_EQ(back[i].name, es[i].name);
    EXPECT_EQ(back[i].data, es[i].data);
    EXPECT_EQ(back[i].language, es[i].language);
  }
}

TEST(ZrkResScript, FilesFromTheScriptsDirectory) {
  const auto dir = zrk::testsupport::make_temp_dir("zrkrc");
  // The zero in the middle shows that the file is taken by its size and not as a C string.
  std::ofstream(dir / "data.bin", std::ios::binary) << std::string("x\0y", 3);
  const auto es = compiled("BLOB RCDATA \"data.bin\"\n", dir.string() + "/");
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].data, std::string("x\0y", 3));
  std::filesystem::remove_all(dir);
}

TEST(ZrkResScript, RefusedScriptsNameTheirLine) {
  const struct {
    const char* script;
    const char* message;
  } rows[] = {
      {"#include \"x.h\"\n", "line 1: preprocessor lines are not supported"},
      {"A RCDATA\n{ \"open\n}", "line 2: string without its closing quote"},
      {"\n\nA ICON \"a.ico\"", "line 3: resource type ICON is not supported"},
      {"A RCDATA { 70000 }", "line 1: number above 65535 without L"},
      {"A RCDATA { \"x\"", "line 1: data without its }"},
      {"A RCDATA \"nosuchfile.bin\"", "line 1: can't read nosuchfile.bin"},
      {"70000 RCDATA { 1 }", "line 1: resource number above 65535"},
      {"A RCDATA 5", "line 1: a file name or { expected"},
      {"LANGUAGE 7", "line 1: LANGUAGE needs two numbers"},
      {"STRINGTABLE { 1 \"a\" 1 \"b\" }", "line 1: string 1 given twice"},
      {"STRINGTABLE { x }", "line 1: a string table entry needs a number"},
      {"A RCDATA { \"\\x\" }", "line 1: \\x without hexadecimal digits"},
      {"A @", "line 1: unexpected character '@'"},
      {"A RCDATA { 99999999999 }", "line 1: number too large"},
  };
  for (const auto& r : rows) {
    std::vector<tresentry> es;
    std::string error;
    EXPECT_FALSE(compile_rc(r.script, "", {}, es, error)) << r.script;
    // The whole message is compared, so both the line number and the wording are fixed here; a
    // change to either in compile_rc() has to be made in this table too.
    EXPECT_EQ(error, r.message) << r.script;
  }
}

}  // namespace
