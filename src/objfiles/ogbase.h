// The in-memory object-file model: sections with their bytes and
// relocations, symbols and section groups of one object file, the option
// bits and default alignment of every section kind, and the abstract
// classes that write a model through a tobjectwriter and fill one from a
// tobjectreader.  Everything here is format-neutral; section names, record
// layouts and relocation encodings belong to the format subclasses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asmlist/aasmbase.h"
#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

// Option bits of an object section.  Bit 5 has no meaning.
enum TObjSectionOption : uint8_t {
  secopt_data = 0,            // has contents in the file (owns a byte buffer)
  secopt_load = 1,            // occupies memory when the image runs
  secopt_write = 2,           // writable at run time
  secopt_exec = 3,            // holds code
  secopt_keep = 4,            // a root for unused-section removal
  secopt_debug = 6,           // debug information
  secopt_strings = 7,         // a string table
  secopt_debugcompanion = 8,  // goes into the separate debug file too
  secopt_addends = 9,         // relocations carry explicit addends
  secopt_zerofill = 10,       // alloc writes zero bytes
  secopt_comdat = 11,         // duplicates resolved by selection mode
  secopt_threadlocal = 12,    // thread-local data
  secopt_note = 13,           // a note section
  secopt_armattributes = 14   // an ARM attributes section
};
using TObjSectionOptions = tset<TObjSectionOption, 2>;

// Contents kind and flags of a section item are the assembler lists' own.
using tsectionprogbits = TSectionProgbits;
using tsectionflags = TSectionFlags;

// Section kinds are the numbers of the assembler lists' section type
// (0 to 70); the tables take the kind as that number, so the lists' enum
// converts by itself.
constexpr int objsectiontype_count = 71;

class TObjData;
class TObjSection;
class TObjSectionGroup;
class TObjSymbolList;
class tobjectwriter;
class tobjectreader;
// Filled by the image builder; the model only refers to them.
class TExeSymbol;
class TExeSection;

// Relocation kinds; 0 to 10 are the AArch64 kinds whose encodings the
// formats give, 11 the neutral kind of a set-aside table entry, 12 none.
enum TObjRelocationType : uint8_t {
  RELOC_ABSOLUTE = 0,      // absolute 64-bit
  RELOC_ABSOLUTE32 = 1,    // absolute 32-bit
  RELOC_BRANCH26 = 2,      // 26-bit branch
  RELOC_CONDBRANCH19 = 3,  // 19-bit branch
  RELOC_ADR_LO21 = 4,      // ADR low 21 bits
  RELOC_ADRP_PAGE = 5,     // ADRP page
  RELOC_ADD_LO12 = 6,      // ADD low 12 bits
  RELOC_LDST_LO12 = 7,     // load/store low 12 bits
  RELOC_RELATIVE32 = 8,    // PC-relative 32-bit
  RELOC_RVA = 9,           // image-relative 32-bit
  RELOC_SECREL32 = 10,     // section-relative 32-bit
  RELOC_NEUTRAL = 11,
  RELOC_NONE = 12,
  RELOC_RAW = 15  // what gettype reports for a relocation made raw
};

// Relocation flag bits.
constexpr uint8_t rf_raw = 1;        // reloctype holds the format's raw type
constexpr uint8_t rf_nofollow = 4;   // a set-aside table entry

// Symbol types the model gives meaning to beyond the assembler lists' own.
constexpr tasmsymtype AT_SECTION = static_cast<tasmsymtype>(3);
constexpr tasmsymtype AT_TLS = static_cast<tasmsymtype>(9);
constexpr tasmsymtype AT_GNU_IFUNC = static_cast<tasmsymtype>(10);

class TObjSymbol : public TJXHashObject {
 public:
  TObjSymbol(TJXHashObjectList* list, std::string_view name);

  tasmsymbind bind = AB_EXTERNAL;
  tasmsymtype symtype = AT_NONE;
  uint8_t pass = 0;
  int32_t symidx = -1;
  TObjSection* objsection = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
  TExeSymbol* exesymbol = nullptr;
  TObject* extraref = nullptr;

  // mempos of objsection plus offset; 0 without a section.
  uint64_t address() const;
  // "0x" and 16 upper-case hexadecimal digits of address plus imagebase.
  virtual std::string addressstr(uint64_t imagebase) const;
  TObjData* objdata() const;
  // Defines the symbol in section in the given pass (see the .cpp).
  void setaddress(uint8_t apass, TObjSection* asection, tasmsymbind abind, tasmsymtype atyp);
};
using TObjSymbolClass = TObjSymbol* (*)(TJXHashObjectList* list, std::string_view name);

class TObjSymbolList : public TJXHashObjectList {
 public:
  TObjSymbolList() : TJXHashObjectList(true) {}
  TObjData* objdata = nullptr;
};

class TObjRelocation : public TObject {
 public:
  static TObjRelocation* createsymbol(uint64_t adataoffset, TObjSymbol* s, TObjRelocationType atyp);
  static TObjRelocation* createsection(uint64_t adataoffset, TObjSection* asec, TObjRelocationType atyp);
  static TObjRelocation* createraw(uint64_t adataoffset, TObjSymbol* s, uint8_t arawtype);

  uint64_t dataoffset = 0;
  int64_t addend = 0;
  TObjSymbol* symbol = nullptr;
  TObjSection* objsection = nullptr;
  TObjSectionGroup* group = nullptr;
  uint8_t reloctype = RELOC_NONE;
  uint8_t size = 0;
  uint8_t flags = 0;

  // RELOC_RAW for a raw relocation, else the kind.
  uint8_t gettype() const { return (flags & rf_raw) ? uint8_t{RELOC_RAW} : reloctype; }
  void settype(TObjRelocationType atyp) {
    reloctype = atyp;
    flags &= static_cast<uint8_t>(~rf_raw);
  }

 private:
  TObjRelocation() = default;
};

// How the image builder treats a second definition in a COMDAT section:
// the COFF selection numbers, as a section symbol's auxiliary record gives
// them.  A section without a selection record has none (unset), which is
// not "no duplicates".
enum class TComdatSelection : uint8_t {
  unset = 0,
  noduplicates = 1,  // IMAGE_COMDAT_SELECT_NODUPLICATES
  any = 2,           // IMAGE_COMDAT_SELECT_ANY
  samesize = 3,      // IMAGE_COMDAT_SELECT_SAME_SIZE
  exactmatch = 4,    // IMAGE_COMDAT_SELECT_EXACT_MATCH
  associative = 5,   // IMAGE_COMDAT_SELECT_ASSOCIATIVE
  largest = 6        // IMAGE_COMDAT_SELECT_LARGEST
};

class TObjSection : public TJXHashObject {
 public:
  TObjSection(TJXHashObjectList* alist, std::string_view aname, int32_t aalign, TObjSectionOptions aoptions);
  ~TObjSection() override;

  std::unique_ptr<tdynamicarray> data;
  TObjSectionOptions secoptions;
  std::unique_ptr<std::string> fullnamecache;
  int64_t formatnumber = -1;
  TObjData* objdata = nullptr;
  int32_t index = 0;
  int32_t secsymidx = 0;
  int32_t secalign = 0;
  uint64_t size = 0;
  uint64_t datapos = 0;
  uint64_t mempos = 0;
  TObjSectionGroup* group = nullptr;
  TObjSection* assocsection = nullptr;
  TComdatSelection comdatselection = TComdatSelection::unset;
  // Zero bytes placed before the section in the file; wider than a byte,
  // so that alignments above 256 keep their padding.
  uint32_t dataalignbytes = 0;
  std::unique_ptr<TJXObjectList> relocations;  // owning
  TExeSection* exesection = nullptr;
  bool used = false;
  TJXObjectList vtrefs{false};

  // A suffix a format adds to the name in fullname; empty here.
  virtual std::string getaltname() const;
  // Writes a relocated value the format resolves itself; the base cannot.
  virtual void writereloc_internal(TObjSection* target, int64_t value, uint8_t len, TObjRelocationType reltype);
  virtual std::string memposstr(uint64_t imagebase) const;

  void setsecoptions(TObjSectionOptions aoptions);
  uint64_t write(const void* d, uint64_t len);
  uint64_t writestr(std::string_view s);
  uint64_t writezeros(uint64_t len);
  void alloc(uint64_t len);
  void addsymreloc(uint64_t ofs, TObjSymbol* s, TObjRelocationType reltype);
  void addsectionreloc(uint64_t ofs, TObjSection* aobjsec, TObjRelocationType reltype);
  void addrelocation(TObjRelocation* r) { relocations->add(r); }
  void setdatapos(uint64_t& curdatapos);
  uint64_t setmempos(uint64_t curmempos);
  void releasedata();
  const std::string& fullname();
};
using TObjSectionClass = TObjSection* (*)(TJXHashObjectList* list, std::string_view name, int32_t align,
                                          TObjSectionOptions options);

class TObjSectionGroup : public TJXHashObject {
 public:
  using TJXHashObject::TJXHashObject;
  std::vector<TObjSection*> members;
  bool iscomdat = false;
};
using TObjSectionGroupClass = TObjSectionGroup* (*)(TJXHashObjectList* list, std::string_view name);

// The 12-byte stabs entry.
struct stabentry {
  uint32_t strpos;
  uint8_t ntype;
  uint8_t nother;
  uint16_t ndesc;
  uint32_t nvalue;
};
void swapstabentry(stabentry& e);
// The entry as 12 bytes in host order, and back.
void stabentrytobytes(const stabentry& e, uint8_t out[12]);
stabentry stabentryfrombytes(const uint8_t in[12]);

class TObjData : public TLinkedListItem {
 public:
  explicit TObjData(std::string_view aname);
  ~TObjData() override;
  TObjData(const TObjData&) = delete;
  TObjData& operator=(const TObjData&) = delete;

  TObjSection* currobjsec = nullptr;
  TJXHashObjectList sections{true};
  TObjSymbolClass symbolclass;
  TObjSectionClass sectionclass;
  TObjSectionGroupClass groupclass;
  TObjSymbolList symbols;
  TJXObjectList cachedasmsymbols{false};
  TObjSection* stabssec = nullptr;
  TObjSection* stabstrsec = nullptr;
  std::unique_ptr<TJXHashObjectList> groups;
  uint8_t cputype = 0;
  std::string name;
  uint8_t currpass = 0;
  bool execstack = false;

  // The class name for messages about a wrong input format.
  virtual std::string classname() const { return "TObjData"; }

  // The option bits of a kind.  On targets whose assembler is one of the
  // COFF kinds (ids 12, 13, 15, 21, 22, 23) both read-only data kinds take
  // the options of read-only data without relocations on the Windows
  // systems and those of plain data elsewhere.  Internal error 2026122801
  // for a kind outside the table.
  static TObjSectionOptions sectiontype2options(uint8_t atype);
  // The default alignment of a kind (internal error 2026122802 outside the
  // table).
  static int32_t sectiontype2align(uint8_t atype);
  // The contents kind and flags that a section item of the kind records.
  static void sectiontype2progbitsandflags(uint8_t atype, tsectionprogbits& progbits, tsectionflags& flags);
  // Installs the rules above for the section items of the assembler lists.
  static void install_section_rules();

  // The format's name of a section kind; the base has none (abstract).
  virtual std::string sectionname(uint8_t atype, std::string_view aname, uint8_t aorder);
  TObjSection* createsection(uint8_t atype, std::string_view aname, uint8_t aorder);
  TObjSection* createsection(uint8_t atype, tsectionflags aflags, tsectionprogbits aprogbits,
                             std::string_view aname, uint8_t aorder);
  TObjSection* createsection(std::string_view aname, int32_t aalign, TObjSectionOptions aoptions,
                             bool discardduplicate = true);
  virtual void createdebugsections();
  // Writes a relocated value into the current section (abstract).
  virtual void writereloc(int64_t data, uint8_t len, TObjSymbol* p, TObjRelocationType reloctype);
  virtual void beforealloc();
  virtual void beforewrite();
  virtual void afteralloc();
  virtual void afterwrite();

  TObjSectionGroup* createsectiongroup(std::string_view aname);
  TObjSection* findsection(std::string_view aname) const;
  void setsection(TObjSection* asec);
  TObjSymbol* createsymbol(std::string_view aname);
  TObjSymbol* symboldefine(std::string_view aname, tasmsymbind abind, tasmsymtype atyp);
  TObjSymbol* symbolref(std::string_view aname);
  void resetcachedasmsymbols();
  void writebytes(const void* d, uint64_t len);
  void alloc(uint64_t len);
  void allocalign(int32_t len);
  void layoutsections(uint64_t& datapos);
};
using TObjDataClass = TObjData* (*)(std::string_view name);

class TObjOutput : public TObject {
 public:
  explicit TObjOutput(tobjectwriter* awriter);

  TObjDataClass objdataclass;
  tobjectwriter* writer;  // not owned

  // Writes one object; true on success (abstract in the base).
  virtual bool writedata(TObjData* data) = 0;

  TObjData* newobjdata(std::string_view aname);
  bool startobjectfile(const std::string& fn);
  bool writeobjectfile(TObjData* data);
  void exportsymbol(TObjSymbol* p);
  void writesectioncontent(TObjData* data);
};

// What a reader gives: the object data it made, also when reading failed
// (then what was read so far, or none), and whether reading succeeded.
struct TObjReadResult {
  std::unique_ptr<TObjData> objdata;
  bool ok = false;
};

class TObjInput : public TObject {
 public:
  TObjInput();

  TObjDataClass objdataclass;
  tobjectreader* reader = nullptr;
  std::string inputfilename;

  // Reads one object.
  virtual TObjReadResult readobjdata(tobjectreader* areader) = 0;
  virtual bool canreadobjdata(tobjectreader* areader);

  // Error comment: text, " while reading " and the file name.
  void inputerror(const std::string& s);
  void readsectioncontent(TObjData* data);
};
using TObjInputClass = std::unique_ptr<TObjInput> (*)();

// Whether debug sections are dropped: symbols stripped (-Xs) without a
// separate debug file (-Xg).
bool strippingdebugsections();

// value rounded up to the next multiple of alignment (not only powers of
// two); alignments below 2 leave it unchanged.
uint64_t align_objsecofs(uint64_t value, uint64_t alignment);
int64_t align_aword(int64_t value, int64_t alignment);
int64_t align_qword(int64_t value, int64_t alignment);

// ---------------------------------------------------------------------------
// The output-image builder of one internal link.

class texemap;

// An output section: the input sections placed in it, in script order.
class TExeSection : public TJXHashObject {
 public:
  TExeSection(TJXHashObjectList* list, std::string_view name);

  int32_t secnumber = 0;
  TJXObjectList objsectionlist{false};
  uint64_t size = 0;
  uint64_t datapos = 0;
  uint64_t mempos = 0;
  int32_t secalign = 0;
  bool disabled = false;
  TObjSectionOptions secoptions;

  // Appends the section and marks it used; unless ignoreprops, takes its
  // options (or checks them) and its alignment.
  virtual void addobjsection(TObjSection* objsec, bool ignoreprops);
  virtual std::string memposstr(uint64_t imagebase) const;
};
using TExeSectionClass = TExeSection* (*)(TJXHashObjectList* list, std::string_view name);

// Exe symbol states.
enum : uint8_t {
  symstate_undefined = 0,
  symstate_undefweak = 1,
  symstate_defined = 2,
  symstate_defweak = 3,
  symstate_common = 4
};

class TExeSymbol : public TJXHashObject {
 public:
  using TJXHashObject::TJXHashObject;
  TObjSymbol* objsymbol = nullptr;
  uint8_t state = symstate_undefined;
  bool used = false;
  TObject* vtable = nullptr;
};

class TStaticLibrary : public TObject {
 public:
  // An archive read through its reader (kind 0).
  TStaticLibrary(std::string_view aname, std::unique_ptr<tobjectreader> areader, TObjInputClass ainputclass);
  // A single object (kind 1).
  explicit TStaticLibrary(std::unique_ptr<TObjData> aobjdata);
  // An empty group (kind 2).
  TStaticLibrary();
  ~TStaticLibrary() override;
  TStaticLibrary(const TStaticLibrary&) = delete;
  TStaticLibrary& operator=(const TStaticLibrary&) = delete;

  std::string name;
  TObjInputClass objinputclass = nullptr;
  uint8_t kind = 0;
  bool asneeded = false;

  tobjectreader* getarreader() const;
  TObjData* getobjdata() const;
  TJXObjectList* getgroupmembers() const;

 private:
  std::unique_ptr<tobjectreader> arreader_;
  std::unique_ptr<TObjData> objdata_;
  std::unique_ptr<TJXObjectList> members_;
};

class TImportLibrary : public TJXHashObject {
 public:
  using TJXHashObject::TJXHashObject;
  TJXHashObjectList importsymbols{true};
};

class TImportSymbol : public TJXHashObject {
 public:
  // On the Windows systems every question mark of the mangled name
  // becomes "__q$$".
  TImportSymbol(TJXHashObjectList* list, std::string_view aname, std::string_view amangledname,
                int32_t aordinal, bool aisvar);
  int32_t ordinal;
  bool isvar;
  std::string mangledname;
  TExeSymbol* cachedexesymbol = nullptr;
};

class TExeOutput : public TObject {
 public:
  TExeOutput();
  ~TExeOutput() override;
  TExeOutput(const TExeOutput&) = delete;
  TExeOutput& operator=(const TExeOutput&) = delete;

  TObjSymbolClass symbolclass;
  TObjDataClass objdataclass;
  // The class name objdataclass makes, for the input check.
  std::string objdataclassname = "TObjData";
  TExeSectionClass exesectionclass;
  TExeSection* currexesec = nullptr;
  TJXHashObjectList exesections{true};
  int32_t alignzeroscount = 0;
  int32_t valuescount = 0;
  TJXHashObjectList exesymbols{true};
  TJXObjectList unresolvedexesymbols{false};
  TJXObjectList externalobjsymbols{false};
  TJXObjectList commonobjsymbols{false};
  TJXObjectList providedobjsymbols{false};
  TJXObjectList indirectobjsymbols{false};
  std::string entryname;
  TJXObjectList objdatalist{true};
  uint64_t imagebase = 0;
  uint64_t currmempos = 0;
  uint8_t exewritemode = 0;
  std::unique_ptr<tobjectwriter> writer;
  TObjSection* commonobjsection = nullptr;
  TObjData* internalobjdata = nullptr;
  TObjSymbol* entrysym = nullptr;
  uint64_t sectiondataalign = 512;
  uint64_t sectionmemalign = 4096;
  TJXHashObjectList comdatgroups{false};
  uint64_t currdatapos = 0;
  uint64_t maxmempos = 0xFFFFFFFFFFFFFFFFull;
  bool issharedlibrary = false;
  bool execstack = false;

  virtual bool writedata() = 0;
  virtual void order_objsectionlist(TJXObjectList& list, std::string_view pattern);
  virtual void dorelocationfixup(TObjSection* objsec) = 0;
  virtual void load_start();
  virtual void load_entryname(std::string_view aname);
  virtual void load_symbol(std::string_view aname);
  virtual void load_providesymbol(std::string_view aname);
  virtual void load_dynamicobject(TObjData* objdata, bool asneeded);
  virtual void order_start();
  virtual void order_end();
  virtual void order_exesection(std::string_view aname);
  virtual void order_align(std::string_view s);
  virtual void order_zeros(std::string_view s);
  virtual void order_values(int32_t bytesize, std::string_view s);
  virtual void order_symbol(std::string_view aname);
  virtual void order_providesymbol(std::string_view aname);
  virtual void order_endexesection();
  virtual void order_objsection(std::string_view pattern);
  virtual void mempos_start();
  virtual void mempos_header();
  virtual void mempos_exesection(std::string_view aname);
  virtual void mempos_endexesection();
  virtual void datapos_start();
  virtual void datapos_header();
  virtual void datapos_exesection(std::string_view aname);
  virtual void datapos_endexesection();
  virtual void datapos_symbols();
  virtual void fixuprelocations();
  virtual void marktargetspecificsections(TJXObjectList& worklist);
  virtual void afterunusedsectionremoval();
  virtual void generatelibraryimports(TJXHashObjectList& importlibraries);
  virtual void parsescript(const TCmdStrList& script);

  TExeSection* findexesection(std::string_view aname) const;
  // Takes the object (owned from now on); reports one of another class.
  void addobjdata(TObjData* objdata);
  uint64_t memalign(TExeSection* exesec) const;
  uint64_t dataalign(TExeSection* exesec) const;
  // Fatal 9200 beyond maxmempos.
  void setcurrmempos(uint64_t pos);
  void load_issharedlibrary();
  void load_imagebase(std::string_view s);

  // Symbol resolution against objects and libraries (TStaticLibrary).
  void resolvesymbols(TJXObjectList& libraries);
  void packunresolvedexesymbols(std::string_view s);
  void fixupsymbols();

  // Section removal and finishing.
  void removeunreferencedsections();
  void markemptysections();
  // Removes the output sections of debug information (the separate debug
  // file holds them).
  void removedebuginfo();
  // Adds ".gnu_debuglink": the debug file's name without directory, zero
  // bytes up to a multiple of 4, and the file's CRC-32.
  void generatedebuglink(std::string_view dbgfilename, uint32_t checksum);
  void removeunusedexesymbols();
  void printmemorymap();

  // Writes the image; false when the file can't be made or writing failed.
  bool writeexefile(const std::string& fn);
  void writeexesectioncontent();
  // Whether the file pass gives the section a place in the file being
  // written: only debug sections (and their companions) in the debug file,
  // and only sections with contents.
  bool writtenintofile(const TExeSection* sec) const;

  // The map of the link, or nil (owned by whoever opened it).
  texemap* exemap = nullptr;

 protected:
  // The exe section placement shared by the memory pass.
  void placeexesection(TExeSection* exesec);

 private:
  void loadobjsymbols(TObjData* objdata);
  // A second definition of an exe symbol, both in COMDAT sections, by the
  // sections' selection: discard set for the new one; true when the new one
  // took the exe symbol over (the old one became a reference).
  bool resolvecomdat(TObjSymbol* sym, TExeSymbol* exesym, bool& discard);
  TObjSection* internalsection(std::string_view aname, int32_t aalign, TObjSectionOptions aoptions);
  bool archivememberheader_ = false;
};

}  // namespace zrk
