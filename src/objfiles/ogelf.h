// Reading 64-bit ELF relocatable objects and shared libraries into the
// object-file model, and the ELF flavour of the model: an object data class
// with its section naming and relocation writing, an ELF section class and
// a shared-library object data class that carries symbol versions.  The
// file is untrusted: every offset and size is checked against the file,
// and a damaged file is an input error naming the check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objfiles/ogbase.h"

namespace zrk {

struct telf64header {
  uint8_t e_ident[16];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint64_t e_entry;
  uint64_t e_phoff;
  uint64_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};
static_assert(sizeof(telf64header) == 64);

struct telf64sechdr {
  uint32_t sh_name;
  uint32_t sh_type;
  uint64_t sh_flags;
  uint64_t sh_addr;
  uint64_t sh_offset;
  uint64_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint64_t sh_addralign;
  uint64_t sh_entsize;
};
static_assert(sizeof(telf64sechdr) == 64);
using telfsecheaderarray = std::vector<telf64sechdr>;

struct telf64symbol {
  uint32_t st_name;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
  uint64_t st_value;
  uint64_t st_size;
};
static_assert(sizeof(telf64symbol) == 24);

struct telf64reloc {
  uint64_t r_offset;
  uint64_t r_info;
  int64_t r_addend;
};
static_assert(sizeof(telf64reloc) == 24);

struct telf64dyn {
  int64_t d_tag;
  uint64_t d_val;
};
static_assert(sizeof(telf64dyn) == 16);

struct telfverdef {
  uint16_t vd_version;
  uint16_t vd_flags;
  uint16_t vd_ndx;
  uint16_t vd_cnt;
  uint32_t vd_hash;
  uint32_t vd_aux;
  uint32_t vd_next;
};
static_assert(sizeof(telfverdef) == 20);

struct telfverdaux {
  uint32_t vda_name;
  uint32_t vda_next;
};
static_assert(sizeof(telfverdaux) == 8);

// Each swaps every multi-byte field, only when the source and target byte
// orders differ.
void maybeswapheader(telf64header& h);
void maybeswapsecheader(telf64sechdr& h);
void maybeswapelfsymbol(telf64symbol& s);
void maybeswapelfreloc(telf64reloc& r);
void maybeswapelfdyn(telf64dyn& d);
void maybeswapelfverdef(telfverdef& v);
void maybeswapelfverdaux(telfverdaux& v);

// ELF section types and flags the reader knows.
constexpr uint32_t SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_DYNAMIC = 6,
                   SHT_NOTE = 7, SHT_NOBITS = 8, SHT_REL = 9, SHT_DYNSYM = 11, SHT_INIT_ARRAY = 14,
                   SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16, SHT_GROUP = 17, SHT_GNU_ATTRIBUTES = 0x6FFFFFF5,
                   SHT_GNU_verdef = 0x6FFFFFFD, SHT_GNU_verneed = 0x6FFFFFFE, SHT_GNU_versym = 0x6FFFFFFF,
                   SHT_ARM_ATTRIBUTES = 0x70000003;
constexpr uint64_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4, SHF_GROUP = 0x200, SHF_TLS = 0x400;

class TElfObjInput;
class TElfObjData;

// What the reader is told about the processor.  The relocation hook gets
// the relocation and the full type number of r_info (the relocation keeps
// only its low 8 bits as its raw type) and gives known types their kind.
struct telftarget {
  uint16_t machine;
  bool relocs_use_addend;
  void (*encodereloc)(TObjRelocation* r, uint32_t fulltype);
  bool (*loadsection)(TElfObjInput& input, TElfObjData* data, const telf64sechdr& hdr, int32_t index);
};
// AArch64: machine 183, relocations with addends.
extern telftarget elftarget;

// The kind of an AArch64 ELF relocation type; RELOC_RAW for a type the
// model has no kind for.
uint8_t elf_aarch64_relockind(uint32_t fulltype);

class TElfObjSection : public TObjSection {
 public:
  // The ELF type and flags derived from the options.
  TElfObjSection(TJXHashObjectList* alist, std::string_view aname, int32_t aalign, TObjSectionOptions aoptions);
  // A section in data's section list with an explicit ELF type, flags and
  // entry size; the options come from the type and flags.
  static TElfObjSection* create_ext(TObjData* data, std::string_view aname, uint32_t atype, uint64_t aflags,
                                    uint64_t aalign, uint64_t aentsize);

  uint32_t shstridx = 0;
  uint32_t shtype = 0;
  uint32_t shflags = 0;
  uint32_t shlink = 0;
  uint32_t shinfo = 0;
  uint32_t shentsize = 0;

  void writereloc_internal(TObjSection* target, int64_t value, uint8_t len, TObjRelocationType reltype) override;
};

class TElfObjData : public TObjData {
 public:
  explicit TElfObjData(std::string_view aname);

  uint8_t ident[16] = {};
  uint32_t flags = 0;

  std::string classname() const override { return "TElfObjData"; }
  std::string sectionname(uint8_t atype, std::string_view aname, uint8_t aorder) override;
  void createdebugsections() override;
  void writereloc(int64_t data, uint8_t len, TObjSymbol* p, TObjRelocationType reloctype) override;
};

class TElfVersionDef : public TJXHashObject {
 public:
  using TJXHashObject::TJXHashObject;
};

class TElfDynamicObjData : public TElfObjData {
 public:
  explicit TElfDynamicObjData(std::string_view aname);
  std::string classname() const override { return "TElfDynamicObjData"; }
  TJXHashObjectList versiondefs{true};
};

class TVersionedObjSymbol : public TObjSymbol {
 public:
  using TObjSymbol::TObjSymbol;
  TElfVersionDef* version = nullptr;
};

struct tsectionrec {
  TElfObjSection* sec = nullptr;
  uint64_t relocpos = 0;
  uint32_t reloccount = 0;
  uint32_t relentsize = 0;
};

class TElfObjInput : public TObjInput {
 public:
  TElfObjInput();

  std::vector<tsectionrec> sections;
  std::vector<TObjSymbol*> symbols;
  std::vector<bool> processed;
  telfsecheaderarray secheaders;
  uint32_t shcount = 0;
  uint64_t shoffset = 0;
  uint32_t shstrndx = 0;
  uint32_t symtabndx = 0;
  std::vector<char> shstrtab;
  std::vector<char> strtab;
  uint32_t shstrtablen = 0;
  uint32_t strtablen = 0;
  uint64_t symtaboffset = 0;
  uint32_t syms = 0;
  uint32_t localsyms = 0;
  std::vector<uint16_t> symversions;
  bool dynobj = false;
  TObjSymbolClass CObjSymbol;
  TJXHashObjectList* verdefs = nullptr;

  TObjReadResult readobjdata(tobjectreader* areader) override;
  bool canreadobjdata(tobjectreader* areader) override;

  static std::unique_ptr<TObjInput> create();

 private:
  // The steps of readobjdata, each false after its input error.
  bool loadheader(std::unique_ptr<TObjData>& objdata);
  bool loadsectionheaders();
  bool loadsymboltable();
  bool loaddynamicobject(TObjData* objdata);
  bool loadobject(TObjData* objdata);
  bool loadsection(const telf64sechdr& shdr, uint32_t index, TObjData* objdata);
  TElfObjSection* createsection(const telf64sechdr& shdr, uint32_t index, TObjData* objdata, std::string& secname);
  bool loadsymbols(TObjData* objdata, uint32_t count);
  bool loadrelocations(const tsectionrec& secrec);
  bool loaddynamic(const telf64sechdr& hdr, TObjData* objdata);
  bool loadversiondefs(const telf64sechdr& hdr);
  bool loadgroups(TObjData* objdata);
  // A structural fault of the file: an input error that names the check.
  bool malformed(const std::string& what);
  // Whether the file holds len bytes at ofs.
  bool infile(uint64_t ofs, uint64_t len) const;
  bool readat(uint64_t ofs, void* dest, uint64_t len);
  // The zero-terminated text at ofs of a string table, never past it.
  static std::string tablestring(const std::vector<char>& table, uint32_t ofs);
};

}  // namespace zrk
