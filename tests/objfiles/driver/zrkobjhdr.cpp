// zrk-objhdr: prints the header fields of an object file or image as the
// compiler's own readers and records read them, one "Key: value" line
// each, with the keys and number forms of llvm-readobj --file-headers
// --sections, so that a test can compare the two field by field
// (tests/objfiles/cli/Inputs/samefields.py).
//
//   zrk-objhdr FILE             a COFF object (the COFF reader), a PE image
//                               (the PE records), an ELF object (the ELF
//                               reader) or a Mach-O file (the Mach-O records)
//   zrk-objhdr --exports DLL    the names the DLL export reader finds
//
// The exit status is 1 when the file can't be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/cfileutl.h"
#include "core/startup.h"
#include "core/verbose.h"
#include "objfiles/coffbase.h"
#include "objfiles/machobase.h"
#include "objfiles/ogcoff.h"
#include "objfiles/ogelf.h"
#include "objfiles/owbase.h"

using namespace zrk;

namespace {

// The 24 bytes hold the longest result: "0x", 16 upper-case digits and the end mark make 19.
// Digits are not padded, so 0 prints as "0x0".
std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}
std::string dec(uint64_t v) { return std::to_string(v); }
void field(const char* key, const std::string& value) { std::printf("%s: %s\n", key, value.c_str()); }

// A name field has no end mark when the name fills it, so the length stops at n: an 8-byte field
// holding ".textbss" gives all 8 characters.
std::string fixedname(const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  return std::string(c, strnlen(c, n));
}

// Reads the whole file; false when it can't be.
bool readfile(const std::string& fn, std::vector<uint8_t>& bytes) {
  std::ifstream in(fn, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Copies a record out of the file bytes; on false, rec is left as it was. The byte copy puts no
// alignment demand on the offset. T must be a plain record laid out as in the file.
template <class T>
bool record(const std::vector<uint8_t>& b, uint64_t at, T& rec) {
  // The offset is tested first so that the subtraction can't wrap, and no sum is formed that could
  // overflow. With 100 bytes and at = 90, a 20-byte record fails because 20 > 10.
  if (at > b.size() || sizeof rec > b.size() - at) return false;
  std::memcpy(&rec, b.data() + at, sizeof rec);
  return true;
}

// Objects and images share this record, so coff_object and pe_image both print their file header
// here.
void coff_fileheader(const tcoffheader& h) {
  field("Machine", hex(h.machine));
  field("SectionCount", dec(h.numberofsections));
  field("PointerToSymbolTable", hex(h.pointertosymboltable));
  field("SymbolCount", dec(h.numberofsymbols));
  field("OptionalHeaderSize", dec(h.sizeofoptionalheader));
  field("Characteristics", hex(h.characteristics));
}

// A COFF object: the file header as its record, the sections as the reader
// made them.
int coff_object(const std::string& fn, const std::vector<uint8_t>& bytes) {
  tcoffheader h;
  if (!record(bytes, 0, h)) return 1;
  tobjectreader reader;
  if (!reader.openfile(fn)) return 1;
  TPECoffObjInput input;
  TObjReadResult read = input.readobjdata(&reader);
  if (!read.ok) return 1;
  // The fields start only after the reader has accepted the file, so an object it refuses prints
  // none of them.
  coff_fileheader(h);
  // A section the reader called ".idata$5" plus this suffix is cut back to ".idata$5" below; other
  // names stay whole even if they end the same way.
  const std::string suffix = std::string(".").append(extractfilename(fn));
  // COFF numbers sections from 1, and the reader's table is indexed by that number.
  for (uint32_t i = 1; i <= input.sectioncount; ++i) {
    const TCoffObjSection* s = input.sectiontable[i];
    std::string name = s->getname();
    // The reader names import sections after their file.
    if (name.rfind(".idata", 0) == 0 && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    field("Number", dec(i));
    field("Name", name);
    field("VirtualAddress", hex(s->headermempos));
    field("RawDataSize", dec(s->size));
    field("PointerToRawData", hex(s->datapos));
    field("PointerToRelocations", hex(s->coffrelocpos));
    // A section without relocations may have no list at all, which counts as 0.
    field("RelocationCount", dec(static_cast<uint64_t>(s->relocations ? s->relocations->count() : 0)));
  }
  return 0;
}

void pe_optionalheader(const tpeoptionalheader64& o) {
  field("Magic", hex(o.magic));
  field("MajorLinkerVersion", dec(o.majorlinkerversion));
  field("MinorLinkerVersion", dec(o.minorlinkerversion));
  field("SizeOfCode", dec(o.sizeofcode));
  field("SizeOfInitializedData", dec(o.sizeofinitializeddata));
  field("SizeOfUninitializedData", dec(o.sizeofuninitializeddata));
  field("AddressOfEntryPoint", hex(o.addressofentrypoint));
  field("BaseOfCode", hex(o.baseofcode));
  field("ImageBase", hex(o.imagebase));
  field("SectionAlignment", dec(o.sectionalignment));
  field("FileAlignment", dec(o.filealignment));
  field("MajorOperatingSystemVersion", dec(o.majoroperatingsystemversion));
  field("MinorOperatingSystemVersion", dec(o.minoroperatingsystemversion));
  field("MajorImageVersion", dec(o.majorimageversion));
  field("MinorImageVersion", dec(o.minorimageversion));
  field("MajorSubsystemVersion", dec(o.majorsubsystemversion));
  field("MinorSubsystemVersion", dec(o.minorsubsystemversion));
  field("SizeOfImage", dec(o.sizeofimage));
  field("SizeOfHeaders", dec(o.sizeofheaders));
  field("Subsystem", hex(o.subsystem));
  // The key is the same as in the file header, so a comparison has to tell the two by their order
  // in the output.
  field("Characteristics", hex(o.dllcharacteristics));
  field("SizeOfStackReserve", dec(o.sizeofstackreserve));
  field("SizeOfStackCommit", dec(o.sizeofstackcommit));
  field("SizeOfHeapReserve", dec(o.sizeofheapreserve));
  field("SizeOfHeapCommit", dec(o.sizeofheapcommit));
  field("NumberOfRvaAndSize", dec(o.numberofrvaandsizes));
  // The names stand in the order of the directory indexes. An entry left out would be a null
  // pointer, which the std::string below can't be built from.
  static const char* const dirs[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {
      "ExportTable", "ImportTable", "ResourceTable", "ExceptionTable", "CertificateTable", "BaseRelocationTable",
      "Debug", "Architecture", "GlobalPtr", "TLSTable", "LoadConfigTable", "BoundImport", "IAT",
      "DelayImportDescriptor", "CLRRuntimeHeader", "Reserved"};
  // Each entry gives two lines, for example "ImportTableRVA" and "ImportTableSize", also when the
  // directory is empty and both are 0x0.
  for (int i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
    field((std::string(dirs[i]) + "RVA").c_str(), hex(o.datadirectory[i].virtualaddress));
    field((std::string(dirs[i]) + "Size").c_str(), hex(o.datadirectory[i].size));
  }
}

// pe_image prints these fields after the optional header, although the record comes first in the
// file.
void pe_dosheader(const tdosheader& d) {
  field("UsedBytesInTheLastPage", dec(d.e_cblp));
  field("FileSizeInPages", dec(d.e_cp));
  field("HeaderSizeInParagraphs", dec(d.e_cparhdr));
  field("MaximumExtraParagraphs", dec(d.e_maxalloc));
  field("InitialSP", dec(d.e_sp));
  field("AddressOfRelocationTable", dec(d.e_lfarlc));
  field("AddressOfNewExeHeader", dec(d.e_lfanew));
}

// A PE image through its records; a section name "/n" is the string at
// offset n of the string table after the symbols.
int pe_image(const std::vector<uint8_t>& bytes) {
  tpeheaders h;
  // Each read depends on the one before, so the order of the tests matters: e_lfanew is usable
  // once the DOS header is in. With e_lfanew 0x80 the signature is at 0x80, the 20-byte file
  // header at 0x84 and the optional header at 0x98.
  if (!record(bytes, 0, h.dos) || !record(bytes, h.dos.e_lfanew, h.signature) ||
      std::memcmp(h.signature, "PE\0\0", 4) != 0 || !record(bytes, h.dos.e_lfanew + 4, h.coff) ||
      !record(bytes, h.dos.e_lfanew + 4 + sizeof h.coff, h.opt))
    return 1;
  coff_fileheader(h.coff);
  pe_optionalheader(h.opt);
  pe_dosheader(h.dos);
  // The section table starts where the file says the optional header ends, which need not be the
  // size of the record read above.
  const uint64_t table = h.dos.e_lfanew + 4 + sizeof h.coff + h.coff.sizeofoptionalheader;
  // The string table follows the symbols directly. With the symbols at 0x400 and ten of them at 18
  // bytes each, it starts at 0x4B4. The sum is made in 64 bits, so large header fields don't wrap.
  const uint64_t strings = uint64_t{h.coff.pointertosymboltable} + sizeof(tcoffsymbol) * h.coff.numberofsymbols;
  for (uint32_t i = 0; i < h.coff.numberofsections; ++i) {
    tcoffsectionheader s;
    if (!record(bytes, table + sizeof s * i, s)) return 1;
    std::string name = fixedname(s.name, sizeof s.name);
    // A lone "/" is an ordinary name, since no offset follows it.
    if (name.size() > 1 && name[0] == '/') {
      const uint64_t at = strings + std::stoull(name.substr(1));
      // The offset comes from the file, so it is checked before use; the string then ends at its
      // zero byte or at the end of the file.
      if (at >= bytes.size()) return 1;
      name = fixedname(bytes.data() + at, bytes.size() - at);
    }
    field("Number", dec(i + 1));
    field("Name", name);
    field("VirtualSize", hex(s.virtualsize));
    field("VirtualAddress", hex(s.virtualaddress));
    field("RawDataSize", dec(s.sizeofrawdata));
    field("PointerToRawData", hex(s.pointertorawdata));
    field("Characteristics", hex(s.characteristics));
  }
  return 0;
}

// An ELF object as the reader read its header and section headers.
int elf_object(const std::string& fn) {
  tobjectreader reader;
  if (!reader.openfile(fn)) return 1;
  TElfObjInput input;
  TObjReadResult read = input.readobjdata(&reader);
  if (!read.ok) return 1;
  // The flags are kept in the object data. If that is missing or of another type, the cast gives
  // null and Flags prints 0x0.
  const auto* d = dynamic_cast<const TElfObjData*>(read.objdata.get());
  // 3 is ET_DYN, a shared object, and 1 is ET_REL, a relocatable one.
  field("Type", hex(input.dynobj ? 3 : 1));
  // The value comes from elftarget, not from a field of the input.
  field("Machine", hex(elftarget.machine));
  field("SectionHeaderOffset", hex(input.shoffset));
  field("Flags", hex(d ? d->flags : 0));
  field("SectionHeaderCount", dec(input.shcount));
  field("StringTableSectionIndex", dec(input.shstrndx));
  // Index 0, the null section header of ELF, is printed too.
  for (uint32_t i = 0; i < input.shcount; ++i) {
    const telf64sechdr& s = input.secheaders[i];
    field("Index", dec(i));
    // A name offset of 0 or one past the string table gives no Name line, so a section's lines are
    // told apart by Index.
    if (s.sh_name != 0 && s.sh_name < input.shstrtab.size())
      field("Name", fixedname(input.shstrtab.data() + s.sh_name, input.shstrtab.size() - s.sh_name));
    field("Type", hex(s.sh_type));
    field("Flags", hex(s.sh_flags));
    field("Address", hex(s.sh_addr));
    field("Offset", hex(s.sh_offset));
    field("Size", dec(s.sh_size));
    field("Link", dec(s.sh_link));
    field("Info", dec(s.sh_info));
    field("AddressAlignment", dec(s.sh_addralign));
    field("EntrySize", dec(s.sh_entsize));
  }
  return 0;
}

// A Mach-O file through its records: the header and the sections of
// every 64-bit segment.
int macho_file(const std::vector<uint8_t>& bytes) {
  tmachheader64 h;
  if (!record(bytes, 0, h)) return 1;
  field("Magic", hex(h.magic));
  field("CpuType", hex(h.cputype));
  field("CpuSubType", hex(h.cpusubtype));
  field("FileType", hex(h.filetype));
  field("NumOfLoadCommands", dec(h.ncmds));
  field("SizeOfLoadCommands", dec(h.sizeofcmds));
  field("Flags", hex(h.flags));
  // The load commands follow the header without a gap, and each one's cmdsize leads to the next.
  uint64_t at = sizeof h;
  // The index starts at 0 and runs on across segments: if the first has 3 sections, the second
  // begins at 3.
  uint32_t index = 0;
  for (uint32_t i = 0; i < h.ncmds; ++i) {
    tmachloadcommand lc;
    // A command shorter than its own two fields is refused. With a cmdsize of 0 the loop would
    // read the same command again for each remaining count.
    if (!record(bytes, at, lc) || lc.cmdsize < sizeof lc) return 1;
    if (lc.cmd == LC_SEGMENT_64) {
      tmachsegmentcommand64 seg;
      if (!record(bytes, at, seg)) return 1;
      for (uint32_t k = 0; k < seg.nsects; ++k) {
        tmachsection64 s;
        // The section records follow their segment command. With 72 bytes for the command and 80
        // for a section, the third (k = 2) lies 232 bytes after the command's start.
        if (!record(bytes, at + sizeof seg + sizeof s * k, s)) return 1;
        field("Index", dec(index++));
        field("Name", fixedname(s.sectname, sizeof s.sectname));
        field("Segment", fixedname(s.segname, sizeof s.segname));
        field("Address", hex(s.addr));
        field("Size", hex(s.size));
        field("Offset", dec(s.offset));
        // Mach-O stores the alignment as a power of two, and it is printed as stored: 3 means 8
        // bytes.
        field("Alignment", dec(s.align));
        field("RelocationOffset", hex(s.reloff));
        field("RelocationCount", dec(s.nreloc));
      }
    }
    at += lc.cmdsize;
  }
  return 0;
}

// Chooses the format by the first bytes. A COFF object has no magic number, as it starts with its
// machine field, so it is what remains when the other tests fail.
int run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--exports") == 0) {
    const bool ok = readdllimports(argv[2], [](const std::string&, const std::string& name) { field("Name", name); });
    return ok ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrk-objhdr FILE | --exports DLL\n");
    return 1;
  }
  const std::string fn = argv[1];
  std::vector<uint8_t> bytes;
  // The tests below look at four bytes, so a shorter file is refused here.
  if (!readfile(fn, bytes) || bytes.size() < 4) return 1;
  if (bytes[0] == 'M' && bytes[1] == 'Z') return pe_image(bytes);
  if (bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F') return elf_object(fn);
  // Such a file begins with the bytes CF FA ED FE. Other Mach-O forms don't match and fall through
  // to the COFF reader.
  if (get_le32(bytes.data()) == MH_MAGIC_64) return macho_file(bytes);
  return coff_object(fn, bytes);
}

}  // namespace

// The startup is run before any reader is used. Because run returns its status on failure instead
// of exiting, stop is reached then as well.
int main(int argc, char** argv) {
  compiler_startup().start("verbose", {arguments_row});
  const int status = run(argc, argv);
  compiler_startup().stop();
  return status;
}
