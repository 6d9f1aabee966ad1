// COFF object files for Windows on Arm (machine 0xAA64), in the standard
// and the big-object form: the COFF flavour of the object model, the
// writer and the reader with the mapping of the ARM64 relocation types.
// The reader checks every offset and size against the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objfiles/coffbase.h"
#include "objfiles/ogbase.h"

namespace zrk {

extern const uint8_t COFF_BIG_OBJ_MAGIC[16];

// Section characteristics from options and alignment, and back.
uint32_t encode_pe_section_flags(TObjSectionOptions aoptions, int32_t aalign);
// Internal error 2009050401 for the alignment code 15.
void decode_pe_section_flags(uint32_t flags, TObjSectionOptions& aoptions, int32_t& aalign);

class TCoffObjSection : public TObjSection {
 public:
  using TObjSection::TObjSection;

  uint64_t headermempos = 0;
  int64_t coffreloccount = 0;
  uint64_t coffrelocpos = 0;

  void writereloc_internal(TObjSection* target, int64_t value, uint8_t len, TObjRelocationType reltype) override;
};

class TCoffObjData : public TObjData {
 public:
  TCoffObjData(std::string_view aname, bool apeflag);
  bool peflag;

  std::string classname() const override { return "TPECoffObjData"; }
  std::string sectionname(uint8_t atype, std::string_view aname, uint8_t aorder) override;
  void createdebugsections() override;
  void writereloc(int64_t data, uint8_t len, TObjSymbol* p, TObjRelocationType reloctype) override;
};

class TPECoffObjData : public TCoffObjData {
 public:
  explicit TPECoffObjData(std::string_view aname) : TCoffObjData(aname, true) {}
};

class TCoffObjOutput : public TObjOutput {
 public:
  TCoffObjOutput(tobjectwriter* awriter, bool apeflag);

  bool peflag;
  bool bigobj = false;
  // The file name the ".file" symbol carries; the object's own name when empty.
  std::string sourcefile;
  uint32_t symcount = 0;
  std::unique_ptr<tdynamicarray> symbuffer;
  std::unique_ptr<tdynamicarray> strbuffer;

  bool writedata(TObjData* data) override;

 private:
  void write_symbol(const std::string& name, uint32_t value, int32_t section, uint8_t typ, uint8_t aux);
  void write_aux(const tcoffsectionaux& aux);
  void create_symbols(TObjData* data);
  void section_write_header(TCoffObjSection* sec);
  void section_write_relocs(TCoffObjSection* sec);
  void write_fileheader(uint32_t nsecs, uint64_t symtabpos);
  // The 8 name bytes of a symbol record: inline or a string-table offset.
  void symbolname(const std::string& name, uint8_t out[8]);
};

class TPECoffObjOutput : public TCoffObjOutput {
 public:
  explicit TPECoffObjOutput(tobjectwriter* awriter);
};

class TCoffObjInput : public TObjInput {
 public:
  explicit TCoffObjInput(bool apeflag);

  std::vector<uint8_t> symbuffer;
  std::vector<char> strtable;
  uint32_t strtablesize = 0;
  std::vector<TObjSymbol*> symtable;
  uint32_t sectioncount = 0;
  std::vector<TCoffObjSection*> sectiontable;  // 1-based; entry 0 unused
  bool peflag;
  bool bigobj = false;

  TObjReadResult readobjdata(tobjectreader* areader) override;
  bool canreadobjdata(tobjectreader* areader) override;

 private:
  struct tsymrecord;
  // The steps of readobjdata, each false after its input error.
  bool read_object(TObjData* objdata);
  bool read_fileheader(uint32_t& nsyms, uint32_t& symtabpos, uint64_t& sechdrpos);
  bool read_symtable(uint32_t nsyms, uint32_t symtabpos);
  bool read_sectionheaders(TObjData* objdata, uint64_t sechdrpos);
  // The section's name, from the string table for "/n" and "//base64".
  void read_sectionname(const tcoffsectionheader& sh, std::string& name);
  bool read_symbols(TObjData* objdata, uint32_t nsyms);
  bool decode_symbol(uint32_t i, tsymrecord& r);
  // The selection of a COMDAT section from its symbol's auxiliary record.
  void read_comdat(uint32_t auxindex, TCoffObjSection* sec, const std::string& name);
  bool read_relocs(TCoffObjSection* sec);
  // The string at ofs of the string table; false for an offset outside it.
  bool read_str(uint32_t ofs, std::string& s);
};

class TPECoffObjInput : public TCoffObjInput {
 public:
  TPECoffObjInput();
  static std::unique_ptr<TObjInput> create();
};

// The COFF flavour of the image builder: RVAs up to 32 bits, grouped
// sections ordered by name, and the relocation fix-up of the ARM64 kinds.
// The image writing itself is the PE subclass's.
class TCoffexeoutput : public TExeOutput {
 public:
  explicit TCoffexeoutput(bool apeflag);

  bool peflag;
  uint16_t sectioncount = 0;
  uint64_t symcount = 0;
  uint64_t sympos = 0;

  // With a "$" in the pattern the sections go in byte order of their names.
  void order_objsectionlist(TJXObjectList& list, std::string_view pattern) override;
  void dorelocationfixup(TObjSection* objsec) override;
};

// The PE32+ image for Windows on Arm: headers, section table, optional
// COFF symbols and the base relocations.
class TPECoffexeoutput : public TCoffexeoutput {
 public:
  TPECoffexeoutput();

  bool relocsgenerated = false;
  TJXHashObjectList* importlibraries = nullptr;  // not owned
  TObjSection* textsection = nullptr;
  TObjSection* idata2section = nullptr;
  TObjSection* idata4section = nullptr;
  TObjSection* idata5section = nullptr;
  TObjSection* idata6section = nullptr;
  TObjSection* idata7section = nullptr;

  // DLL imports resolve the exe symbols that name them.
  void generatelibraryimports(TJXHashObjectList& libs) override;
  // Writes the import tables and thunks of the imports still used.
  void afterunusedsectionremoval() override;
  // Keeps the .pdata entries of routines that stay.
  void marktargetspecificsections(TJXObjectList& worklist) override;
  void mempos_start() override;
  void mempos_header() override;
  void mempos_exesection(std::string_view aname) override;
  void datapos_header() override;
  void datapos_symbols() override;
  bool writedata() override;
  // The ".reloc" blocks of every absolute relocation of a loaded section.
  void generaterelocs();

 private:
  // The parts of writedata: the headers, the section table and the COFF
  // symbols (long names go to strbuffer).
  void fill_dosheader(tpeheaders& h);
  void fill_coffheader(tcoffheader& h, bool writesyms, bool writestrs);
  void fill_optionalheader(tpeoptionalheader64& o);
  void write_sectiontable(std::string& strbuffer);
  void write_symboltable(std::string& strbuffer);
};

// Called with the DLL's name and each name it exports.
using TReadDLLProc = std::function<void(const std::string& dllname, const std::string& funcname)>;

// The names a DLL for Windows on Arm exports, each handed to readdllproc.
// A file that is no such DLL is an error, one without an export table a
// warning; false then.
bool readdllimports(const std::string& dllname, const TReadDLLProc& readdllproc);

}  // namespace zrk
