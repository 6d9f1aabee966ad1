/*
 * Builds object files in memory and links them into an executable image. An object holds sections
 * of growing bytes, symbols and relocations; the output side lays its sections out and writes
 * them, the input side fills them from a file. The image builder takes such objects through
 * loading, symbol resolution, ordering into output sections, removal of unreachable sections,
 * placement in memory and in the file, relocation and writing, and the later steps rely on marks
 * and positions left by the earlier ones. Definitions and data go to the current section, which
 * creating a section also sets.
 */
#include "objfiles/ogbase.h"

#include <algorithm>
#include <array>
#include <iterator>

#include <cstring>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "objfiles/ogmap.h"
#include "objfiles/owbase.h"

namespace zrk {

namespace {

constexpr TObjSectionOptions opts(uint64_t bits) { return TObjSectionOptions::from_bits(bits); }

// Options and default alignment of one section kind.
struct tsectiontyperow {
  TObjSectionOptions options;
  int32_t align;
};

constexpr tsectiontyperow none_row{opts(0), 8};
constexpr tsectiontyperow rwdata{opts(0x07), 8};  // data, load, write
constexpr tsectiontyperow rodata{opts(0x03), 8};  // data, load
constexpr tsectiontyperow code8{opts(0x0B), 8};   // data, load, exec
constexpr tsectiontyperow idata{opts(0x07), 4};
constexpr tsectiontyperow dwarf{opts(0x41), 1};  // data, debug
constexpr tsectiontyperow objc{opts(0x03), 8};

// By kind number: 0 none, 1 user, 2 .text, 3 .data, 4 and 5 read-only data,
// 6 .bss, 7 .threadvar, 8 .pdata, 9 stubs, 10 and 11 Darwin pointers, 12 and
// 13 Darwin init and term pointers, 14 .stab, 15 .stabstr, 16 to 20 the
// import sections, 21 .edata, 22 .eh_frame, 23 .debug_frame, 24 to 28 the
// DWARF sections, 29 .zrk, 30 .toc, 31 .init, 32 .fini, 33 to 66 the
// Objective-C sections, 67 .stack, 68 .heap, 69 .gcc_except_table, 70
// .ARM.attributes.
constexpr std::array<tsectiontyperow, objsectiontype_count> sectiontypes = [] {
  std::array<tsectiontyperow, objsectiontype_count> t{};
  // The fill gives a kind that is missing from the assignments below defined options and a defined
  // alignment.
  t.fill(objc);
  t[0] = none_row;
  t[1] = t[4] = t[10] = t[11] = t[29] = rwdata;
  t[2] = {opts(0x0B), 16};
  t[3] = {opts(0x07), 16};
  t[5] = rodata;
  t[6] = {opts(0x06), 16};
  t[7] = {opts(0x1006), 8};
  t[8] = {opts(0x03), 4};
  t[9] = t[31] = t[32] = code8;
  t[14] = {opts(0x41), 8};
  t[15] = {opts(0xC1), 1};
  for (int k = 16; k <= 20; ++k) t[k] = idata;
  t[23] = {opts(0x41), 8};
  for (int k = 24; k <= 28; ++k) t[k] = dwarf;
  t[67] = t[68] = {opts(0x06), 8};
  t[70] = {opts(0x01), 1};
  // 12, 13, 21, 22, 30, 33 to 66 and 69 keep the read-only row of the fill.
  return t;
}();

// The caller passes its own error number, so an unknown kind shows which of the two lookups met
// it.
const tsectiontyperow& sectiontyperow(uint8_t atype, int32_t error) {
  if (atype >= sectiontypes.size()) internalerror(error);
  return sectiontypes[atype];
}

// The COFF assemblers, whose read-only data kinds follow the target.
constexpr uint8_t coff_assemblers[] = {12, 13, 15, 21, 22, 23};

bool coff_assembler(tasm id) {
  return std::find(std::begin(coff_assemblers), std::end(coff_assemblers), id) != std::end(coff_assemblers);
}

// The table is filled by plain numbers, so renumbering one of these kinds stops the build here
// instead of silently giving its sections another row.
static_assert(sec_data == 3 && sec_rodata == 4 && sec_rodata_norel == 5, "section kind numbers");

}  // namespace

// Under a COFF assembler both read-only kinds share one answer: the read-only row on Windows
// targets, the writable row of sec_data on the others. Under other assemblers each kind keeps its
// own row, where sec_rodata is writable and sec_rodata_norel is not.
TObjSectionOptions TObjData::sectiontype2options(uint8_t atype) {
  if (coff_assembler(target_asm.id) && (atype == sec_rodata || atype == sec_rodata_norel))
    atype = system_in(target_info.system, windows_systems) ? sec_rodata_norel : sec_data;
  return sectiontyperow(atype, 2026122801).options;
}

// Uses the kind as given, without the COFF mapping of the options: sec_rodata stays at 8 even
// where its options come from sec_data, whose own row says 16.
int32_t TObjData::sectiontype2align(uint8_t atype) { return sectiontyperow(atype, 2026122802).align; }

// Turns the options of a kind into ELF-like flags and a content type. For .bss, kind 6, the
// options 0x06 are load and write without data, so the flags are SF_A and SF_W and the content
// type is SPB_NOBITS.
void TObjData::sectiontype2progbitsandflags(uint8_t atype, tsectionprogbits& progbits, tsectionflags& flags) {
  const TObjSectionOptions options = sectiontype2options(atype);
  flags.clear();
  flags.set(SF_A, options.contains(secopt_load));
  flags.set(SF_W, options.contains(secopt_write));
  flags.set(SF_X, options.contains(secopt_exec));
  // Missing data is tested first, so a section without file content is SPB_NOBITS whatever its
  // other options say.
  if (!options.contains(secopt_data))
    progbits = SPB_NOBITS;
  else if (options.contains(secopt_note))
    progbits = SPB_NOTE;
  else if (options.contains(secopt_armattributes))
    progbits = SPB_ARM_ATTRIBUTES;
  else
    progbits = SPB_NONE;
}

// Sets the function pointer through which other code asks for these rules; it has to run before
// the first such question. The lambda only converts the enumeration to the kind number.
void TObjData::install_section_rules() {
  do_sectiontype2progbitsandflags = [](tasmsectiontype atype, TSectionProgbits& progbits, TSectionFlags& flags) {
    sectiontype2progbitsandflags(static_cast<uint8_t>(atype), progbits, flags);
  };
}

// Rounds up to a multiple of the alignment; 0 and 1 mean no alignment. With 13 and 8 the result is
// (13 + 7) / 8 * 8 = 16, and 16 stays 16. As it divides rather than masks, the alignment need not
// be a power of two.
uint64_t align_objsecofs(uint64_t value, uint64_t alignment) {
  if (alignment < 2) return value;
  return (value + alignment - 1) / alignment * alignment;
}

int64_t align_aword(int64_t value, int64_t alignment) {
  if (alignment < 2) return value;
  return (value + alignment - 1) / alignment * alignment;
}

int64_t align_qword(int64_t value, int64_t alignment) { return align_aword(value, alignment); }

// ---------------------------------------------------------------------------
// Symbols

TObjSymbol::TObjSymbol(TJXHashObjectList* list, std::string_view name) : TJXHashObject(list, name) {}

// Meaningful once the section has its mempos. A symbol without a section answers 0, which also
// sorts it to the front of the memory map.
uint64_t TObjSymbol::address() const { return objsection ? objsection->mempos + offset : 0; }

std::string TObjSymbol::addressstr(uint64_t imagebase) const { return "0x" + hexstr(address() + imagebase, 16); }

// Finds the object through the list that owns the symbol, since the symbol has no pointer of its
// own to it. The result is null when that list is not a TObjSymbolList, so callers have to test
// it.
TObjData* TObjSymbol::objdata() const {
  auto* l = dynamic_cast<TObjSymbolList*>(owner_);
  return l ? l->objdata : nullptr;
}

// Places the symbol at the current end of the section, so it must be called before the bytes the
// symbol names are added. The pass number tells a label defined twice in one pass, which is an
// error, from the same label met again in a later pass, which is normal.
void TObjSymbol::setaddress(uint8_t apass, TObjSection* asection, tasmsymbind abind, tasmsymtype atyp) {
  switch (static_cast<uint8_t>(abind)) {
    case 2: case 3: case 4: case 6: case 8:
      break;
    default:
      internalerror(200603016);
  }
  if (!asection) internalerror(200603017);
  const uint8_t cur = bind;
  // Bind and type are taken over only in these states. In a later pass the symbol already has its
  // final bind, so this branch is skipped and only pass, section and offset are renewed.
  if (cur == 1 || cur == 7 || (abind == AB_GLOBAL && cur == AB_COMMON)) {
    // A common that no pass has defined yet stays common.
    if (!(cur == AB_COMMON && pass == 0)) bind = abind;
    symtype = atyp;
  } else if (pass == apass) {
    // The first definition stands: the method leaves before section and offset are touched.
    message1(asmw_e_asmduplicatelabel, getname());
    return;
  }
  pass = apass;
  // Between passes a symbol may only keep or lower its offset.
  if (objsection == asection && offset < asection->size) internalerror(200603014);
  objsection = asection;
  offset = asection->size;
}

// ---------------------------------------------------------------------------
// Relocations

TObjRelocation* TObjRelocation::createsymbol(uint64_t adataoffset, TObjSymbol* s, TObjRelocationType atyp) {
  // A relocation aims at a symbol or at a section. This maker and createsection set exactly one of
  // the two, and removeunreferencedsections tells the cases apart by which pointer is set.
  if (!s) internalerror(200603034);
  auto* r = new TObjRelocation;
  r->dataoffset = adataoffset;
  r->symbol = s;
  r->reloctype = atyp;
  return r;
}

TObjRelocation* TObjRelocation::createsection(uint64_t adataoffset, TObjSection* asec, TObjRelocationType atyp) {
  if (!asec) internalerror(200603036);
  auto* r = new TObjRelocation;
  r->dataoffset = adataoffset;
  r->objsection = asec;
  r->reloctype = atyp;
  return r;
}

// Unlike the other two makers it accepts a null symbol. The type number is stored as it stands and
// rf_raw marks it as such.
TObjRelocation* TObjRelocation::createraw(uint64_t adataoffset, TObjSymbol* s, uint8_t arawtype) {
  auto* r = new TObjRelocation;
  r->dataoffset = adataoffset;
  r->symbol = s;
  r->reloctype = arawtype;
  r->flags = rf_raw;
  return r;
}

// ---------------------------------------------------------------------------
// Sections

TObjSection::TObjSection(TJXHashObjectList* alist, std::string_view aname, int32_t aalign,
                         TObjSectionOptions aoptions)
    : TJXHashObject(alist, aname), secalign(aalign), relocations(std::make_unique<TJXObjectList>(true)) {
  setsecoptions(aoptions);
}

TObjSection::~TObjSection() = default;

std::string TObjSection::getaltname() const { return {}; }

void TObjSection::writereloc_internal(TObjSection*, int64_t, uint8_t, TObjRelocationType) {
  internalerror(2012081501);
}

std::string TObjSection::memposstr(uint64_t imagebase) const { return "0x" + hexstr(mempos + imagebase, 16); }

// Options are only ever added here. The buffer is made as soon as secopt_data appears and an
// existing one is kept, so a second call loses no content.
void TObjSection::setsecoptions(TObjSectionOptions aoptions) {
  secoptions += aoptions;
  if (secoptions.contains(secopt_data) && !data) data = std::make_unique<tdynamicarray>(4096);
}

// Appends and returns the offset where the bytes begin. The size counter and the buffer must agree
// beforehand: a section whose size was advanced by alloc alone is refused with an internal error,
// as its offsets would no longer match its bytes.
uint64_t TObjSection::write(const void* d, uint64_t len) {
  if (!data) internalerror(200602289);
  if (data->size() != size) internalerror(200602281);
  const uint64_t at = size;
  data->write(d, static_cast<uint32_t>(len));
  size += len;
  return at;
}

// The returned offset is that of the first character; the closing zero byte counts towards the
// size, so "abc" adds 4 bytes.
uint64_t TObjSection::writestr(std::string_view s) {
  const uint64_t at = write(s.data(), s.size());
  const uint8_t zero = 0;
  write(&zero, 1);
  return at;
}

// Goes through write in blocks of at most 1024 bytes: 2500 zeros become 1024, 1024 and 452. A
// length of 0 writes nothing and still returns the current end.
uint64_t TObjSection::writezeros(uint64_t len) {
  static const uint8_t zeros[1024] = {};
  const uint64_t at = size;
  while (len > 0) {
    const uint64_t n = len < sizeof zeros ? len : sizeof zeros;
    write(zeros, n);
    len -= n;
  }
  return at;
}

// Reserves space. Normally only the counter moves, which suits a pass that measures; a section
// with secopt_zerofill gets real zero bytes, so its buffer keeps step with its size.
void TObjSection::alloc(uint64_t len) {
  if (secoptions.contains(secopt_zerofill))
    writezeros(len);
  else
    size += len;
}

void TObjSection::addsymreloc(uint64_t ofs, TObjSymbol* s, TObjRelocationType reltype) {
  addrelocation(TObjRelocation::createsymbol(ofs, s, reltype));
}

void TObjSection::addsectionreloc(uint64_t ofs, TObjSection* aobjsec, TObjRelocationType reltype) {
  addrelocation(TObjRelocation::createsection(ofs, aobjsec, reltype));
}

// Gives the section its place in the file and moves the running position past it. From position
// 101 with alignment 4 and size 10, three padding bytes are noted, datapos is 104 and the next
// section starts from 114. A section without data records the position but takes no room.
void TObjSection::setdatapos(uint64_t& curdatapos) {
  if (secoptions.contains(secopt_data)) {
    const uint64_t aligned = align_objsecofs(curdatapos, static_cast<uint64_t>(secalign < 0 ? 0 : secalign));
    dataalignbytes = static_cast<uint32_t>(aligned - curdatapos);
    datapos = aligned;
    curdatapos = aligned + size;
  } else {
    datapos = curdatapos;
  }
}

// Returns the address just after the section, which the caller feeds to the next one; the gap made
// by the alignment lies in front of this section.
uint64_t TObjSection::setmempos(uint64_t curmempos) {
  mempos = align_objsecofs(curmempos, static_cast<uint64_t>(secalign < 0 ? 0 : secalign));
  return mempos + size;
}

// Relocations become null here, not an empty list, so code that runs over sections later has to
// test the pointer first.
void TObjSection::releasedata() {
  data.reset();
  relocations.reset();
  fullnamecache.reset();
}

// Built on the first request and then kept, as "object(section)". A change of the object's name
// after that does not show until releasedata drops the cached text.
const std::string& TObjSection::fullname() {
  if (!fullnamecache) {
    std::string n = getname() + getaltname();
    if (objdata) n = objdata->name + "(" + n + ")";
    n.shrink_to_fit();
    fullnamecache = std::make_unique<std::string>(std::move(n));
  }
  return *fullnamecache;
}

// ---------------------------------------------------------------------------
// Stabs entries

void swapstabentry(stabentry& e) {
  e.strpos = __builtin_bswap32(e.strpos);
  e.ndesc = __builtin_bswap16(e.ndesc);
  e.nvalue = __builtin_bswap32(e.nvalue);
}

// Copies field by field to the fixed offsets 0, 4, 5, 6 and 8, so the 12 bytes do not depend on
// how the compiler lays out the struct.
void stabentrytobytes(const stabentry& e, uint8_t out[12]) {
  std::memcpy(out, &e.strpos, 4);
  out[4] = e.ntype;
  out[5] = e.nother;
  std::memcpy(out + 6, &e.ndesc, 2);
  std::memcpy(out + 8, &e.nvalue, 4);
}

stabentry stabentryfrombytes(const uint8_t in[12]) {
  stabentry e{};
  std::memcpy(&e.strpos, in, 4);
  e.ntype = in[4];
  e.nother = in[5];
  std::memcpy(&e.ndesc, in + 6, 2);
  std::memcpy(&e.nvalue, in + 8, 4);
  return e;
}

// ---------------------------------------------------------------------------
// Object data

namespace {

// These plain makers are what the constructors below store in their class pointers. New objects,
// sections, groups and symbols are made through those pointers, so storing another maker is enough
// to get a derived type.
TObjSymbol* new_objsymbol(TJXHashObjectList* list, std::string_view name) { return new TObjSymbol(list, name); }
TObjSection* new_objsection(TJXHashObjectList* list, std::string_view name, int32_t align,
                            TObjSectionOptions options) {
  return new TObjSection(list, name, align, options);
}
TObjSectionGroup* new_objgroup(TJXHashObjectList* list, std::string_view name) {
  return new TObjSectionGroup(list, name);
}
TObjData* new_objdata(std::string_view name) { return new TObjData(name); }

bool byteorders_differ() { return source_info.byte_order != target_info.byte_order; }

}  // namespace

TObjData::TObjData(std::string_view aname)
    : symbolclass(new_objsymbol), sectionclass(new_objsection), groupclass(new_objgroup) {
  // Lets a symbol find its object again through its owning list, which is how TObjSymbol::objdata
  // works.
  symbols.objdata = this;
  name = extractfilename(aname).substr(0, 80);
}

TObjData::~TObjData() { resetcachedasmsymbols(); }

// No general naming exists, so this body raises an internal error. Both createsection forms that
// take a kind ask for the name here.
std::string TObjData::sectionname(uint8_t, std::string_view, uint8_t) { internalerror(2026123061); }

TObjSection* TObjData::createsection(uint8_t atype, std::string_view aname, uint8_t aorder) {
  return createsection(sectionname(atype, aname, aorder), sectiontype2align(atype), sectiontype2options(atype), true);
}

// The reverse of sectiontype2progbitsandflags: data is assumed and taken away again for
// SPB_NOBITS. Only the alignment still comes from the kind; the options come from the flags and
// content type given.
TObjSection* TObjData::createsection(uint8_t atype, tsectionflags aflags, tsectionprogbits aprogbits,
                                     std::string_view aname, uint8_t aorder) {
  TObjSectionOptions options{secopt_data};
  if (aflags.contains(SF_A)) options.include(secopt_load);
  if (aflags.contains(SF_W)) options.include(secopt_write);
  if (aflags.contains(SF_X)) options.include(secopt_exec);
  if (aprogbits == SPB_NOBITS)
    options.exclude(secopt_data);
  else if (aprogbits == SPB_NOTE)
    options.include(secopt_note);
  else if (aprogbits == SPB_ARM_ATTRIBUTES)
    options.include(secopt_armattributes);
  return createsection(sectionname(atype, aname, aorder), sectiontype2align(atype), options, true);
}

TObjSection* TObjData::createsection(std::string_view aname, int32_t aalign, TObjSectionOptions aoptions,
                                     bool discardduplicate) {
  // With discardduplicate a section of the same name is returned as it is, and the alignment and
  // options passed in are ignored. Without it a new section is made even if the name is taken.
  TObjSection* sec = discardduplicate ? findsection(aname) : nullptr;
  if (!sec) {
    sec = sectionclass(&sections, aname, aalign, aoptions);
    sec->objdata = this;
  }
  // Set for a found section as well as for a new one. Callers count on this: a symboldefine or
  // writebytes right after goes to this section.
  currobjsec = sec;
  return sec;
}

void TObjData::createdebugsections() {}

void TObjData::writereloc(int64_t, uint8_t, TObjSymbol*, TObjRelocationType) { internalerror(2026123062); }

TObjSectionGroup* TObjData::createsectiongroup(std::string_view aname) {
  // The list exists only in objects that have groups, so other code must expect it to be null.
  if (!groups) groups = std::make_unique<TJXHashObjectList>(true);
  return groupclass(groups.get(), aname);
}

TObjSection* TObjData::findsection(std::string_view aname) const {
  return static_cast<TObjSection*>(sections.find(aname));
}

// Null is allowed and leaves no current section, after which definitions and data raise internal
// errors until one is set. A section of another object is refused, since offsets and symbols would
// end up in the wrong object.
void TObjData::setsection(TObjSection* asec) {
  if (asec && asec->objdata != this) internalerror(200403041);
  currobjsec = asec;
}

// One symbol per name and object: a reference and a later definition meet in the same TObjSymbol,
// so relocations made before the definition see its address.
TObjSymbol* TObjData::createsymbol(std::string_view aname) {
  if (auto* s = static_cast<TObjSymbol*>(symbols.find(aname))) return s;
  return symbolclass(&symbols, aname);
}

TObjSymbol* TObjData::symboldefine(std::string_view aname, tasmsymbind abind, tasmsymtype atyp) {
  if (!currobjsec) internalerror(2006030504);
  TObjSymbol* s = createsymbol(aname);
  s->setaddress(currpass, currobjsec, abind, atyp);
  return s;
}

// Makes the symbol known without placing it; until symboldefine places it, it has no section and
// counts as a reference.
TObjSymbol* TObjData::symbolref(std::string_view aname) {
  if (!currobjsec) internalerror(200603052);
  return createsymbol(aname);
}

// The assembler symbols keep no reference to object symbols, so only the
// list is emptied.
void TObjData::resetcachedasmsymbols() { cachedasmsymbols.clear(); }

void TObjData::writebytes(const void* d, uint64_t len) {
  if (!currobjsec) internalerror(200402251);
  currobjsec->write(d, len);
}

void TObjData::alloc(uint64_t len) {
  if (!currobjsec) internalerror(200402252);
  currobjsec->alloc(len);
}

// Adds just the bytes missing to the next multiple: at size 13 with alignment 8, 3 bytes. A
// negative alignment counts as none.
void TObjData::allocalign(int32_t len) {
  if (!currobjsec) internalerror(200402253);
  const uint64_t sz = currobjsec->size;
  currobjsec->alloc(align_objsecofs(sz, static_cast<uint64_t>(len < 0 ? 0 : len)) - sz);
}

void TObjData::layoutsections(uint64_t& datapos) {
  for (int32_t i = 0; i < sections.count(); ++i)
    if (auto* sec = sections.at<TObjSection>(i)) sec->setdatapos(datapos);
}

// Reserves the first stab entry and the first string byte. beforewrite writes the same 12 and 1
// bytes, and the two must stay equal, or the offsets measured in one pass would not fit the bytes
// of the other.
void TObjData::beforealloc() {
  cputype = current_settings.cputype;
  if (stabssec) {
    stabssec->alloc(12);
    stabstrsec->alloc(1);
  }
}

void TObjData::beforewrite() {
  cputype = current_settings.cputype;
  if (stabssec) {
    stabssec->writezeros(12);
    stabstrsec->writezeros(1);
  }
}

// Rounds each section up to its own alignment, the counting side of the padding that afterwrite
// writes.
void TObjData::afteralloc() {
  for (int32_t i = 0; i < sections.count(); ++i) {
    auto* sec = sections.at<TObjSection>(i);
    if (!sec) continue;
    sec->alloc(align_objsecofs(sec->size, static_cast<uint64_t>(sec->secalign < 0 ? 0 : sec->secalign)) - sec->size);
  }
}

void TObjData::afterwrite() {
  for (int32_t i = 0; i < sections.count(); ++i) {
    auto* sec = sections.at<TObjSection>(i);
    // Sections without a buffer, such as .bss, cannot take zero bytes and are left at the size
    // they have.
    if (!sec || !sec->data) continue;
    sec->writezeros(align_objsecofs(sec->size, static_cast<uint64_t>(sec->secalign < 0 ? 0 : sec->secalign)) -
                    sec->size);
  }
  // The first entry, reserved as zeros by beforewrite, can be filled only now, when the number of
  // entries and the size of the strings are final.
  if (stabssec && stabssec->data && stabssec->size >= 12) {
    stabstrsec->writezeros(1);
    stabentry hdr{};
    hdr.strpos = 1;
    // The header does not count itself: 60 bytes are 5 entries, so 4 is stored.
    hdr.ndesc = static_cast<uint16_t>(stabssec->size / 12 - 1);
    hdr.nvalue = static_cast<uint32_t>(stabstrsec->size);
    if (byteorders_differ()) swapstabentry(hdr);
    uint8_t bytes[12];
    stabentrytobytes(hdr, bytes);
    // The header is patched in place, and the old position is put back so that later writes append
    // again and do not run over the entries.
    const uint32_t keep = stabssec->data->pos();
    stabssec->data->seek(0);
    stabssec->data->write(bytes, 12);
    stabssec->data->seek(keep);
  }
}

// ---------------------------------------------------------------------------
// Output and input

bool strippingdebugsections() {
  return current_settings.global_switches.contains(gs_link_strip) &&
         !current_settings.global_switches.contains(gs_link_separate_dbg_file);
}

TObjOutput::TObjOutput(tobjectwriter* awriter) : objdataclass(new_objdata), writer(awriter) {}

TObjData* TObjOutput::newobjdata(std::string_view aname) {
  TObjData* d = objdataclass(aname);
  if (current_settings.module_switches.contains(ms_debuginfo) ||
      current_settings.global_switches.contains(gs_use_lineinfo))
    d->createdebugsections();
  return d;
}

bool TObjOutput::startobjectfile(const std::string& fn) {
  if (!writer->createfile(fn)) comment(level_fatal, "Can't create object " + fn);
  return true;
}

// With errors already reported writedata is skipped, but the file is closed all the same. The
// result is true only if neither the writing nor the closing failed.
bool TObjOutput::writeobjectfile(TObjData* data) {
  bool ok = true;
  if (errorcount() == 0) ok = writedata(data);
  // A write the stream refused leaves no file and counts as a failure.
  if (!writer->closefile()) ok = false;
  return ok;
}

void TObjOutput::exportsymbol(TObjSymbol* p) {
  const uint8_t b = p->bind;
  if (b == AB_COMMON || b == AB_GLOBAL || b == AB_PRIVATE_EXTERN)
    writer->writesym(applyasmsymbolrestrictions(p->getname()));
}

// Follows the layout made by layoutsections, in the same list order. Padding is written from
// dataalignbytes, and the writer must then stand exactly at datapos, so whatever precedes the
// first section must already be written with the length the layout assumed.
void TObjOutput::writesectioncontent(TObjData* data) {
  for (int32_t i = 0; i < data->sections.count(); ++i) {
    auto* sec = data->sections.at<TObjSection>(i);
    if (!sec || !sec->secoptions.contains(secopt_data)) continue;
    if (!sec->data) internalerror(2004030707);
    writer->writezeros(sec->dataalignbytes);
    if (writer->objsize != sec->datapos) internalerror(200604031);
    writer->writearray(*sec->data);
  }
}

TObjInput::TObjInput() : objdataclass(new_objdata) {}

bool TObjInput::canreadobjdata(tobjectreader*) { return false; }

void TObjInput::inputerror(const std::string& s) { comment(level_error, s + " while reading " + inputfilename); }

// The sizes and positions must have been set from the file's headers before. The position is
// compared with the file size first, so the subtraction that bounds the size cannot wrap below
// zero.
void TObjInput::readsectioncontent(TObjData* data) {
  const bool stripdebug = strippingdebugsections();
  for (int32_t i = 0; i < data->sections.count(); ++i) {
    auto* sec = data->sections.at<TObjSection>(i);
    if (!sec || !sec->data) continue;
    // The buffer stays empty while size keeps its value, so such a section must not be patched or
    // written later; markemptysections disables its output section under the same switches.
    if (stripdebug && sec->secoptions.contains(secopt_debug)) continue;
    // A size beyond the file is refused before any buffer grows for it.
    if (sec->datapos > static_cast<uint64_t>(reader->getsize()) ||
        sec->size > static_cast<uint64_t>(reader->getsize()) - sec->datapos) {
      inputerror("Can't read object data");
      return;
    }
    reader->seek(static_cast<int32_t>(sec->datapos));
    if (!reader->readarray(*sec->data, static_cast<int32_t>(sec->size))) {
      inputerror("Can't read object data");
      return;
    }
  }
}

}  // namespace zrk

// ---------------------------------------------------------------------------
// The image builder

namespace zrk {

namespace {

TExeSection* new_exesection(TJXHashObjectList* list, std::string_view name) { return new TExeSection(list, name); }


bool sectionsequal(TObjSection* a, TObjSection* b) {
  if (a->size != b->size) return false;
  // Two sections without content are equal when their sizes are; one with content never equals one
  // without.
  if (!a->data || !b->data) return !a->data && !b->data;
  std::vector<uint8_t> x(a->data->size()), y(b->data->size());
  if (x.size() != y.size()) return false;
  a->data->seek(0);
  b->data->seek(0);
  a->data->read(x.data(), static_cast<uint32_t>(x.size()));
  b->data->read(y.data(), static_cast<uint32_t>(y.size()));
  return x == y;
}

}  // namespace

TExeSection::TExeSection(TJXHashObjectList* list, std::string_view name) : TJXHashObject(list, name) {}

// Records the section in both directions and marks it used, which keeps a later order_objsection
// from placing it again. With ignoreprops it is placed only, and leaves the options and alignment
// of the output section alone.
void TExeSection::addobjsection(TObjSection* objsec, bool ignoreprops) {
  objsectionlist.add(objsec);
  objsec->exesection = this;
  objsec->used = true;
  if (ignoreprops) return;
  // The first section with properties sets the options; later ones must agree on having data or
  // not. The alignment grows to the largest seen, so 4, 16 and 8 give 16.
  if (secoptions.empty())
    secoptions = objsec->secoptions;
  else if (secoptions.contains(secopt_data) != objsec->secoptions.contains(secopt_data))
    comment(level_error, "Incompatible section options");
  secalign = std::max(secalign, objsec->secalign);
}

std::string TExeSection::memposstr(uint64_t abase) const { return "0x" + hexstr(mempos + abase, 16); }

TStaticLibrary::TStaticLibrary(std::string_view aname, std::unique_ptr<tobjectreader> areader,
                               TObjInputClass ainputclass)
    : name(aname), objinputclass(ainputclass), kind(0), arreader_(std::move(areader)) {}

TStaticLibrary::TStaticLibrary(std::unique_ptr<TObjData> aobjdata) : kind(1), objdata_(std::move(aobjdata)) {}

// The three constructors fix the kind: 0 an archive, 1 a dynamic object, 2 a group of further
// libraries. Each getter below accepts only its own kind and raises an internal error for the
// others.
TStaticLibrary::TStaticLibrary() : kind(2), members_(std::make_unique<TJXObjectList>(true)) {}

TStaticLibrary::~TStaticLibrary() = default;

tobjectreader* TStaticLibrary::getarreader() const {
  if (kind != 0) internalerror(2012071501);
  return arreader_.get();
}

TObjData* TStaticLibrary::getobjdata() const {
  if (kind != 1) internalerror(2012071503);
  return objdata_.get();
}

TJXObjectList* TStaticLibrary::getgroupmembers() const {
  if (kind != 2) internalerror(2012071502);
  return members_.get();
}

TImportSymbol::TImportSymbol(TJXHashObjectList* list, std::string_view aname, std::string_view amangledname,
                             int32_t aordinal, bool aisvar)
    : TJXHashObject(list, aname), ordinal(aordinal), isvar(aisvar), mangledname(amangledname.substr(0, 255)) {
  // On Windows targets each question mark in the mangled name is written out, so "?f" becomes
  // "__q$$f". The cut to 255 characters came before, so the result may be longer than that.
  if (system_in(target_info.system, windows_systems)) {
    std::string m;
    for (char c : mangledname) {
      if (c == '?')
        m += "__q$$";
      else
        m += c;
    }
    mangledname = std::move(m);
  }
}

TExeOutput::TExeOutput()
    : symbolclass(new_objsymbol), objdataclass(new_objdata), exesectionclass(new_exesection),
      writer(std::make_unique<tobjectwriter>()) {}

TExeOutput::~TExeOutput() = default;

TExeSection* TExeOutput::findexesection(std::string_view aname) const {
  return static_cast<TExeSection*>(exesections.find(aname));
}

// An object of the wrong format is reported but still joins the list. One object that asks for an
// executable stack sets it for the whole image.
void TExeOutput::addobjdata(TObjData* objdata) {
  if (objdata->classname() != objdataclassname)
    comment(level_error, "Invalid input object format for " + objdata->name + " got " + objdata->classname() +
                             " expected " + objdataclassname);
  objdatalist.add(objdata);
  if (objdata->execstack) execstack = true;
}

uint64_t TExeOutput::memalign(TExeSection*) const { return sectionmemalign; }
uint64_t TExeOutput::dataalign(TExeSection*) const { return sectiondataalign; }

// Every change of the address goes through here while sections are placed, so an image that grows
// too large is noticed at the section that crosses the limit.
void TExeOutput::setcurrmempos(uint64_t pos) {
  if (pos > maxmempos) message1(exec_f_executableimagesizetoo, target_info.name);
  currmempos = pos;
}

// Asks for duplicates to be discarded, so the same name gives the same section; callers that need
// a fresh one number their names. The section also becomes the current one of the internal object.
TObjSection* TExeOutput::internalsection(std::string_view aname, int32_t aalign, TObjSectionOptions aoptions) {
  return internalobjdata->createsection(aname, aalign, aoptions, true);
}

void TExeOutput::load_start() {
  // The internal object stays first; the others are freed.
  if (internalobjdata) objdatalist.extract(internalobjdata);
  objdatalist.clear();
  if (!internalobjdata) internalobjdata = objdataclass("*Internal*");
  addobjdata(internalobjdata);
  // Collects the space of the common symbols, which resolvesymbols allocates once their largest
  // sizes are known.
  commonobjsection = internalobjdata->createsection(sec_bss, "", 1);
}

void TExeOutput::load_entryname(std::string_view aname) { entryname = std::string(aname.substr(0, 255)); }

void TExeOutput::load_issharedlibrary() { issharedlibrary = true; }

void TExeOutput::load_imagebase(std::string_view s) {
  uint64_t v = 0;
  if (!val(s, v)) {
    comment(level_error, "Invalid number " + std::string(s));
    return;
  }
  // The number is stored before the symbol is made. The output symbol is entered at once with its
  // object symbol, so a later load_providesymbol of this name finds it and does nothing.
  imagebase = v;
  internalsection("*__image_base__", 0, {});
  TObjSymbol* sym = internalobjdata->symboldefine("__image_base__", AB_GLOBAL, AT_DATA);
  auto* exesym = new TExeSymbol(&exesymbols, "__image_base__");
  exesym->objsymbol = sym;
}

// Gives the symbol an empty section of its own, named with a leading star. order_symbol later puts
// that section at the wanted spot, and the symbol's address is then the section's mempos.
void TExeOutput::load_symbol(std::string_view aname) {
  internalsection("*" + std::string(aname), 0, {});
  internalobjdata->symboldefine(aname, AB_GLOBAL, AT_DATA);
}

// A symbol the objects may override. The bind AB_COMMON marks it as such: loadobjsymbols files
// commons of the internal object under providedobjsymbols, and resolvesymbols makes them global
// only when no object defines the name.
void TExeOutput::load_providesymbol(std::string_view aname) {
  if (exesymbols.find(aname)) return;
  internalsection("*" + std::string(aname), 0, {});
  internalobjdata->symboldefine(aname, AB_COMMON, AT_DATA);
}

void TExeOutput::load_dynamicobject(TObjData*, bool) {}

void TExeOutput::order_start() {}

// Pads the sections of the internal object to their alignment once no more can be added; sizes are
// final before the memory placement starts.
void TExeOutput::order_end() { internalobjdata->afterwrite(); }

// A name met a second time opens the same output section again, and what follows is appended to
// it. The order_ calls for content work on this current section until order_endexesection.
void TExeOutput::order_exesection(std::string_view aname) {
  TExeSection* sec = findexesection(aname);
  if (!sec) sec = exesectionclass(&exesections, aname);
  currexesec = sec;
}

void TExeOutput::order_endexesection() {
  if (!currexesec) internalerror(200602184);
  currexesec = nullptr;
}

void TExeOutput::order_objsectionlist(TJXObjectList&, std::string_view) {}

// Places each section that matches the pattern and is not yet used, in object order and then
// section order. The first pattern to match wins, so a broad pattern has to come after the narrow
// ones.
void TExeOutput::order_objsection(std::string_view pattern) {
  if (!currexesec) internalerror(200602181);
  TJXObjectList list(false);
  for (int32_t i = 0; i < objdatalist.count(); ++i) {
    auto* od = objdatalist.at<TObjData>(i);
    for (int32_t j = 0; j < od->sections.count(); ++j) {
      auto* sec = od->sections.at<TObjSection>(j);
      if (sec && !sec->used && matchpattern(pattern, sec->nameview())) list.add(sec);
    }
  }
  // The matches are gathered first, so an override of this call can sort or change the list before
  // anything is placed.
  order_objsectionlist(list, pattern);
  for (int32_t i = 0; i < list.count(); ++i) currexesec->addobjsection(list.at<TObjSection>(i), false);
}

void TExeOutput::order_symbol(std::string_view aname) {
  auto* sym = static_cast<TObjSymbol*>(internalobjdata->symbols.find(aname));
  if (!sym || !sym->objsection || sym->objsection->objdata != internalobjdata) internalerror(200603041);
  currexesec->addobjsection(sym->objsection, true);
}

// Needs resolvesymbols to have run, as the output symbol is made there. The marker section is
// placed only if the provided symbol won; if an object defined the name, nothing is added.
void TExeOutput::order_providesymbol(std::string_view aname) {
  auto* sym = static_cast<TObjSymbol*>(internalobjdata->symbols.find(aname));
  if (!sym) internalerror(2006030403);
  auto* exesym = static_cast<TExeSymbol*>(exesymbols.find(aname));
  if (!exesym) internalerror(201206301);
  if (exesym->objsymbol == sym) currexesec->addobjsection(sym->objsection, true);
}

void TExeOutput::order_align(std::string_view s) {
  int64_t v = 0;
  if (!val(s, v)) {
    comment(level_error, "Invalid number " + std::string(s));
    return;
  }
  const auto a = static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
  if (a <= 0) return;
  // The section stays empty and works by its alignment alone: placeexesection moves the address up
  // to it.
  ++alignzeroscount;
  TObjSectionOptions o = currexesec ? currexesec->secoptions : TObjSectionOptions{};
  // Data lets writeexesectioncontent visit the empty section and write its padding; otherwise the
  // gap would fall to the next section and could exceed that one's alignment. Keep is needed
  // because no relocation refers to it.
  o.include(secopt_data);
  o.include(secopt_keep);
  TObjSection* sec = internalsection("*align" + tostr(alignzeroscount), a, o);
  if (currexesec) currexesec->addobjsection(sec, false);
}

void TExeOutput::order_zeros(std::string_view s) {
  int32_t v = 0;
  if (!val(s, v)) {
    comment(level_error, "Invalid number " + std::string(s));
    return;
  }
  if (v > 1024) internalerror(200602254);
  if (v <= 0) return;
  // The counter is shared with order_align and makes each section name unique; with an equal name
  // internalsection would return the earlier section.
  ++alignzeroscount;
  TObjSectionOptions o = currexesec ? currexesec->secoptions : TObjSectionOptions{};
  o.include(secopt_data);
  o.include(secopt_keep);
  TObjSection* sec = internalsection("*zeros" + tostr(alignzeroscount), 0, o);
  sec->writezeros(static_cast<uint64_t>(v));
  if (currexesec) currexesec->addobjsection(sec, false);
}

// Reads a comma-separated list and writes each number with bytesize bytes in the target's byte
// order. bytesize must not exceed 8, the length of the local buffer.
void TExeOutput::order_values(int32_t bytesize, std::string_view s) {
  std::vector<uint64_t> values;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) comma = s.size();
    std::string_view piece = s.substr(start, comma - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    start = comma + 1;
    // Empty pieces are passed over, so "1,,2" gives two values; a list with nothing else in it is
    // reported below.
    if (piece.empty()) continue;
    uint64_t u = 0;
    bool ok;
    // Negative numbers are read signed and kept as two's complement: -1 with a bytesize of 4 is
    // written as four bytes FF.
    if (piece.front() == '-') {
      int64_t sv = 0;
      ok = val(piece, sv);
      u = static_cast<uint64_t>(sv);
    } else {
      ok = val(piece, u);
    }
    if (!ok) {
      comment(level_error, "Invalid number " + std::string(s));
      continue;
    }
    if (values.size() >= 128) {
      comment(level_error, "Buffer overrun in Order_values");
      continue;
    }
    values.push_back(u);
  }
  if (values.empty()) {
    comment(level_error, "Invalid number " + std::string(s));
    return;
  }
  if (values.size() == 128) {
    comment(level_error, "Too many values " + std::string(s));
    internalerror(2006022505);
  }
  ++valuescount;
  TObjSectionOptions o = currexesec ? currexesec->secoptions : TObjSectionOptions{};
  o.include(secopt_data);
  o.include(secopt_keep);
  TObjSection* sec = internalsection("*values" + tostr(valuescount), 0, o);
  const bool big = target_info.byte_order == endian_big;
  for (uint64_t v : values) {
    uint8_t b[8];
    for (int32_t i = 0; i < bytesize; ++i) {
      // 0x1234 in two bytes gives 34 12 on a little-endian target, with shifts 0 and 8, and 12 34
      // on a big-endian one, with shifts 8 and 0.
      const int32_t shift = big ? 8 * (bytesize - 1 - i) : 8 * i;
      b[i] = static_cast<uint8_t>(v >> shift);
    }
    sec->write(b, static_cast<uint64_t>(bytesize));
  }
  if (currexesec) currexesec->addobjsection(sec, false);
}

void TExeOutput::mempos_start() {
  setcurrmempos(0);
  // Drops what markemptysections disabled, so that step has to come first. From here on a lookup
  // by name no longer finds those sections.
  exesections.remove_if([](TObject* o) { return static_cast<TExeSection*>(o)->disabled; });
}

void TExeOutput::mempos_header() {}

// Aligns the output section, then chains its object sections, each starting where the last ended
// plus its own padding. From 0x1010 with alignment 0x1000 it starts at 0x2000; sizes 10 with
// alignment 4 and 6 with alignment 8 land at 0x2000 and 0x2010, so the size is 0x16, gap included.
void TExeOutput::placeexesection(TExeSection* exesec) {
  setcurrmempos(align_objsecofs(currmempos, memalign(exesec)));
  exesec->mempos = currmempos;
  for (int32_t i = 0; i < exesec->objsectionlist.count(); ++i)
    setcurrmempos(exesec->objsectionlist.at<TObjSection>(i)->setmempos(currmempos));
  exesec->size = currmempos - exesec->mempos;
}

void TExeOutput::mempos_exesection(std::string_view aname) {
  currexesec = findexesection(aname);
  // A section that was removed is not found; the address then stays where it is.
  if (currexesec) placeexesection(currexesec);
}

void TExeOutput::mempos_endexesection() { currexesec = nullptr; }

void TExeOutput::datapos_start() {}
void TExeOutput::datapos_header() {}
void TExeOutput::datapos_symbols() {}

// In write mode 1 only debug sections and their companions qualify; in either case a section
// without data takes no room in the file.
bool TExeOutput::writtenintofile(const TExeSection* sec) const {
  if (exewritemode == 1 && !sec->secoptions.contains(secopt_debug) && !sec->secoptions.contains(secopt_debugcompanion))
    return false;
  return sec->secoptions.contains(secopt_data);
}

void TExeOutput::datapos_exesection(std::string_view aname) {
  currexesec = findexesection(aname);
  if (!currexesec || !writtenintofile(currexesec)) return;
  // Uses the file alignment, not the memory one, and the size set by placeexesection, so the
  // memory placement must be done before.
  currdatapos = align_objsecofs(currdatapos, dataalign(currexesec));
  currexesec->datapos = currdatapos;
  currdatapos += currexesec->size;
}

void TExeOutput::datapos_endexesection() { currexesec = nullptr; }

// The hooks here do nothing. An override may add sections to the list, and
// removeunreferencedsections then follows their references too.
void TExeOutput::marktargetspecificsections(TJXObjectList&) {}
void TExeOutput::afterunusedsectionremoval() {}
void TExeOutput::generatelibraryimports(TJXHashObjectList&) {}
void TExeOutput::parsescript(const TCmdStrList&) {}

// ---- symbol resolution

bool TExeOutput::resolvecomdat(TObjSymbol* sym, TExeSymbol* exesym, bool& discard) {
  TObjSection* newsec = sym->objsection;
  TObjSection* oldsec = exesym->objsymbol->objsection;
  const std::string name = sym->getname();
  if (newsec->comdatselection != oldsec->comdatselection) {
    message1(exec_e_comdatselectionmode, name);
    return false;
  }
  switch (newsec->comdatselection) {
    case TComdatSelection::any:
      message1(exec_d_discardingduplicate, name);
      discard = true;
      break;
    case TComdatSelection::samesize:
      // On a difference in size the error is reported and the new symbol is still discarded, so
      // the same name brings no multiple-definition error as well; the exact match below does the
      // same.
      message1(sym->size == exesym->objsymbol->size ? exec_d_discardingduplicate2 : exec_e_sizeduplicatecomdat, name);
      discard = true;
      break;
    case TComdatSelection::exactmatch:
      message1(sectionsequal(newsec, oldsec) ? exec_d_discardingduplicate3 : exec_e_contentduplicatecomdat, name);
      discard = true;
      break;
    case TComdatSelection::largest:
      // Only a strictly larger symbol takes over: 32 replaces 16, while 16 against 16 keeps the
      // first.
      if (exesym->objsymbol->size < sym->size) {
        message1(exec_d_replacingduplicatesymbol, name);
        TObjSymbol* old = exesym->objsymbol;
        exesym->objsymbol = sym;
        exesym->state = symstate_defined;
        sym->exesymbol = exesym;
        // The old definition becomes a reference.
        if (old->bind == AB_GLOBAL) old->bind = AB_EXTERNAL;
        // Without a section and listed as external, the old symbol is pointed at the new
        // definition by fixupsymbols, so relocations in its own object still resolve. The bind is
        // changed above because that list accepts only external binds.
        old->objsection = nullptr;
        externalobjsymbols.add(old);
        return true;
      }
      discard = true;
      break;
    case TComdatSelection::unset:
    case TComdatSelection::noduplicates:
    case TComdatSelection::associative:
      // A second definition stays one: reported as a multiple definition.
      break;
  }
  return false;
}

// Merges the symbols of one object into the table of the image, where each name has one TExeSymbol
// with a state and the object symbol that currently stands for it. Local symbols stay out. Objects
// are loaded in list order, and among equal candidates the first one loaded is kept.
void TExeOutput::loadobjsymbols(TObjData* objdata) {
  for (int32_t i = 0; i < objdata->symbols.count(); ++i) {
    auto* sym = objdata->symbols.at<TObjSymbol>(i);
    if (!sym || sym->bind == AB_LOCAL) continue;
    bool discard = false;
    if (sym->objsection && sym->objsection->group && sym->objsection->group->iscomdat) {
      TObjSectionGroup* g = sym->objsection->group;
      // The first group of a name is kept whole. Symbols from a later group of that name are
      // discarded together, whatever their own section says.
      auto* first = static_cast<TObjSectionGroup*>(comdatgroups.find(g->nameview()));
      if (!first)
        comdatgroups.add(g->nameview(), g);
      else if (first != g)
        discard = true;
    }
    auto* exesym = static_cast<TExeSymbol*>(exesymbols.find(sym->nameview()));
    bool isnew = false;
    if (!exesym) {
      exesym = new TExeSymbol(&exesymbols, sym->nameview());
      exesym->objsymbol = sym;
      isnew = true;
    } else if (!discard && sym->objsection && exesym->objsymbol && exesym->objsymbol->objsection &&
               sym->objsection->secoptions.contains(secopt_comdat) &&
               exesym->objsymbol->objsection->secoptions.contains(secopt_comdat)) {
      if (resolvecomdat(sym, exesym, discard)) continue;
    }
    sym->exesymbol = exesym;
    if (discard) {
      // A dropped definition turns into a reference to the one that was kept and goes on through
      // the switch below like any other external.
      if (sym->bind == AB_GLOBAL) sym->bind = AB_EXTERNAL;
      sym->objsection = nullptr;
    }
    switch (sym->bind) {
      case AB_EXTERNAL:
        externalobjsymbols.add(sym);
        if (isnew) unresolvedexesymbols.add(exesym);
        // A strong reference overrides a weak one: the symbol is now searched for in archives and
        // reported if it stays undefined, neither of which happens for a weak one.
        if (exesym->state == symstate_undefweak) {
          exesym->state = symstate_undefined;
          exesym->objsymbol = sym;
        }
        break;
      case AB_WEAK_EXTERNAL:
        // Without a section this is a weak reference, with one a weak definition. The weak
        // definition counts only while nothing else defines the name, so the first of several
        // stands.
        if (!sym->objsection) {
          externalobjsymbols.add(sym);
          if (isnew) {
            unresolvedexesymbols.add(exesym);
            exesym->state = symstate_undefweak;
          }
        } else if (exesym->state == symstate_undefined || exesym->state == symstate_undefweak) {
          exesym->objsymbol = sym;
          exesym->state = symstate_defweak;
        }
        break;
      case AB_COMMON:
        // A common beats a weak definition, and among commons the largest is kept: after sizes 4,
        // 16 and 8 the one of 16 stands.
        if (exesym->state == symstate_undefined || exesym->state == symstate_undefweak ||
            exesym->state == symstate_defweak ||
            (exesym->state == symstate_common && exesym->objsymbol->size < sym->size)) {
          exesym->objsymbol = sym;
          exesym->state = symstate_common;
        }
        if (objdata == internalobjdata)
          providedobjsymbols.add(sym);
        else
          commonobjsymbols.add(sym);
        break;
      case AB_GLOBAL:
      case AB_PRIVATE_EXTERN:
        // A strong definition silently replaces weak and common ones. The comparison lets a symbol
        // through that load_imagebase had already entered as its own.
        if (exesym->state == symstate_defined) {
          if (exesym->objsymbol != sym) message1(exec_e_multipledefinedsymbol, sym->getname());
        } else {
          exesym->objsymbol = sym;
          exesym->state = symstate_defined;
        }
        // Visible to the other objects only for this merging; afterwards it is local, and
        // fixupsymbols copies that bind to the references.
        if (sym->bind == AB_PRIVATE_EXTERN) sym->bind = AB_LOCAL;
        break;
      default:
        internalerror(2019050510);
    }
  }
}

void TExeOutput::packunresolvedexesymbols(std::string_view s) {
  // Relies on the order of the states: those after symstate_undefweak have a definition. Entries
  // are emptied first and closed up after the loop, so the index stays valid.
  for (int32_t i = 0; i < unresolvedexesymbols.count(); ++i)
    if (unresolvedexesymbols.at<TExeSymbol>(i)->state > symstate_undefweak) unresolvedexesymbols.setitem(i, nullptr);
  unresolvedexesymbols.pack();
  comment(level_debug, "Number of unresolved externals " + std::string(s) + " " + tostr(unresolvedexesymbols.count()));
}

// Settles every name in a fixed order: objects, then libraries, then symbols provided by the
// script, then commons, then the entry symbol. Provided symbols must wait until all objects and
// archives had their chance, and commons until their largest size is known.
void TExeOutput::resolvesymbols(TJXObjectList& libraries) {
  for (int32_t i = 0; i < objdatalist.count(); ++i) loadobjsymbols(objdatalist.at<TObjData>(i));
  packunresolvedexesymbols("in objects");

  // Pulls the archive members that define what is still undefined.
  auto loadarchive = [this](TStaticLibrary* lib) {
    tobjectreader* ar = lib->getarreader();
    // The count is read anew each time, so references added by a member just loaded are looked up
    // in this same archive before the loop ends.
    for (int32_t j = 0; j < unresolvedexesymbols.count(); ++j) {
      auto* exesym = unresolvedexesymbols.at<TExeSymbol>(j);
      // Entries already resolved stay in the list until it is packed, and weak references do not
      // pull in members.
      if (exesym->state != symstate_undefined) continue;
      if (!ar->openfile(exesym->getname())) continue;
      if (exemap) {
        // The flag lives in the image object, so the heading appears once for all archives.
        if (!archivememberheader_) {
          exemap->add("");
          exemap->add("Archive member included because of file (symbol)");
          exemap->add("");
          archivememberheader_ = true;
        }
        exemap->add(ar->getfilename() + " - (" + exesym->getname() + ")");
      }
      std::unique_ptr<TObjInput> input = lib->objinputclass();
      input->inputfilename = ar->getfilename();
      TObjReadResult read = input->readobjdata(ar);
      ar->closefile();
      if (!read.objdata) continue;
      TObjData* od = read.objdata.release();
      // The object list takes over the object even when reading it failed; its symbols are merged
      // only after a complete read.
      addobjdata(od);
      if (read.ok) loadobjsymbols(od);
    }
  };
  auto loadlibrary = [&](TStaticLibrary* lib, auto& self) -> void {
    switch (lib->kind) {
      case 0: loadarchive(lib); break;
      case 1: load_dynamicobject(lib->getobjdata(), lib->asneeded); break;
      default: {
        TJXObjectList* members = lib->getgroupmembers();
        int32_t before;
        do {
          before = unresolvedexesymbols.count();
          // Members of a group may need each other. If the first needs a name from the second and
          // that brings in a new name from the first, the count has grown and another round finds
          // it. A round that adds no new name ends the loop, since resolved entries still count.
          for (int32_t k = 0; k < members->count(); ++k) self(members->at<TStaticLibrary>(k), self);
        } while (unresolvedexesymbols.count() != before);
      }
    }
  };
  for (int32_t i = 0; i < libraries.count(); ++i) loadlibrary(libraries.at<TStaticLibrary>(i), loadlibrary);
  packunresolvedexesymbols("after static libraries");

  for (int32_t i = 0; i < providedobjsymbols.count(); ++i) {
    auto* sym = providedobjsymbols.at<TObjSymbol>(i);
    TExeSymbol* exesym = sym->exesymbol;
    // Any strong definition from an object wins over the script. Otherwise the provided symbol is
    // made global and stands, even over a weak definition.
    if (exesym->state == symstate_defined) continue;
    exesym->objsymbol = sym;
    sym->bind = AB_GLOBAL;
    exesym->state = symstate_defined;
  }
  packunresolvedexesymbols("after defining symbols provided by link script");

  bool commonheader = false;
  for (int32_t i = 0; i < commonobjsymbols.count(); ++i) {
    auto* sym = commonobjsymbols.at<TObjSymbol>(i);
    TExeSymbol* exesym = sym->exesymbol;
    // True for a name with a real definition, and also for the second and later commons of a name
    // whose space was allocated by the first.
    if (exesym->state == symstate_defined) {
      if (exesym->objsymbol->size != sym->size)
        comment(level_debug, "Size of common symbol " + sym->getname() + " is different, expected " +
                                 tostr(sym->size) + " got " + tostr(exesym->objsymbol->size));
      continue;
    }
    if (exemap && !commonheader) {
      exemap->addcommonsymbolsheader();
      commonheader = true;
    }
    TObjSymbol* largest = exesym->objsymbol;
    const uint64_t size = largest->size;
    internalobjdata->setsection(commonobjsection);
    // The padding must come before symboldefine, which takes the section's current size as the
    // offset, and the space for the symbol after it.
    internalobjdata->allocalign(used_align(size_2_align(static_cast<int64_t>(size)), 0, commonobjsection->secalign));
    TObjSymbol* def = internalobjdata->symboldefine(sym->nameview(), AB_GLOBAL, AT_DATA);
    def->size = size;
    internalobjdata->alloc(size);
    if (exemap) exemap->addcommonsymbol(largest);
    def->exesymbol = exesym;
    // The new global in the internal object now stands for the name; the commons in the objects
    // get its section and offset in fixupsymbols.
    exesym->objsymbol = def;
    exesym->state = symstate_defined;
  }
  packunresolvedexesymbols("after defining COMMON symbols");

  if (!entryname.empty()) {
    if (auto* exesym = static_cast<TExeSymbol*>(exesymbols.find(entryname))) {
      entrysym = exesym->objsymbol;
      if (exemap) {
        exemap->add("");
        exemap->add("Entry symbol " + entryname);
      }
    } else {
      comment(level_error, "Entrypoint " + entryname + " not defined");
    }
  }
}

// Reports what is still undefined and copies the winning definition into each reference, so that
// later steps can read section and offset from the object symbol directly. Weak references without
// a definition are not reported.
void TExeOutput::fixupsymbols() {
  for (int32_t i = 0; i < unresolvedexesymbols.count(); ++i) {
    auto* exesym = unresolvedexesymbols.at<TExeSymbol>(i);
    if (exesym->state != symstate_undefined) continue;
    TObjData* od = exesym->objsymbol ? exesym->objsymbol->objdata() : nullptr;
    if (od)
      message2(exec_e_undefinedsymbolfirstseen, exesym->getname(), od->name);
    else
      message1(exec_e_undefinedsymbol, exesym->getname());
  }
  for (int32_t i = 0; i < commonobjsymbols.count(); ++i) {
    auto* sym = commonobjsymbols.at<TObjSymbol>(i);
    if (sym->bind != AB_COMMON) internalerror(200606241);
    TObjSymbol* def = sym->exesymbol->objsymbol;
    sym->objsection = def->objsection;
    sym->offset = def->offset;
    sym->symtype = def->symtype;
  }
  commonobjsymbols.clear();
  for (int32_t i = 0; i < externalobjsymbols.count(); ++i) {
    auto* sym = externalobjsymbols.at<TObjSymbol>(i);
    if (sym->bind != AB_EXTERNAL && sym->bind != AB_WEAK_EXTERNAL) internalerror(200606242);
    TObjSymbol* def = sym->exesymbol->objsymbol;
    // No other symbol defines the name, so there is nothing to copy and the symbol stays in the
    // list.
    if (def == sym) continue;
    sym->bind = def->bind;
    sym->offset = def->offset;
    sym->size = def->size;
    sym->symtype = def->symtype;
    sym->objsection = def->objsection;
    sym->extraref = def->extraref;
    if (sym->symtype == AT_GNU_IFUNC)
      indirectobjsymbols.add(sym);
    else if (sym->objsection)
      externalobjsymbols.setitem(i, nullptr);
  }
  externalobjsymbols.pack();
}

// ---- removal and finishing

void TExeOutput::removeunreferencedsections() {
  if (exemap) exemap->addheader("Removing unreferenced sections");
  TJXObjectList worklist(false);
  auto addsection = [&worklist](TObjSection* sec) {
    if (sec->used) return;
    sec->used = true;
    worklist.add(sec);
  };
  for (int32_t i = 0; i < objdatalist.count(); ++i) {
    auto* od = objdatalist.at<TObjData>(i);
    for (int32_t j = 0; j < od->sections.count(); ++j) {
      auto* sec = od->sections.at<TObjSection>(j);
      if (!sec) continue;
      sec->used = false;
      // Set directly and not through addsection, so debug sections survive but their relocations
      // are not followed and do not keep otherwise dead code.
      if (sec->secoptions.contains(secopt_debug)) sec->used = true;
      if (sec->secoptions.contains(secopt_keep)) {
        addsection(sec);
        // Already on the work list, so what it refers to is kept, while the section itself goes
        // unless a relocation reaches it later.
        if (sec->nameview() == ".zrk.n_links") sec->used = false;
      }
    }
  }
  if (entrysym && entrysym->exesymbol && entrysym->exesymbol->objsymbol->objsection)
    addsection(entrysym->exesymbol->objsymbol->objsection);

  auto process = [&]() {
    while (worklist.count() > 0) {
      auto* sec = worklist.at<TObjSection>(worklist.count() - 1);
      worklist.Delete(worklist.count() - 1);
      const int32_t nrelocs = sec->relocations ? sec->relocations->count() : 0;
      if (exemap) exemap->add("Keeping " + sec->fullname() + " " + tostr(nrelocs) + " references");
      for (int32_t k = 0; k < nrelocs; ++k) {
        auto* r = sec->relocations->at<TObjRelocation>(k);
        // Such a relocation is still there for the fixup but keeps nothing alive.
        if (r->flags & rf_nofollow) continue;
        TObjSection* target = nullptr;
        if (r->symbol) {
          TObjSymbol* s = r->symbol;
          if (s->bind != AB_LOCAL) {
            if (!s->exesymbol) internalerror(200603063);
            s->exesymbol->used = true;
            // Goes from the object's own symbol to the definition chosen for the name, so a
            // duplicate that lost keeps nothing alive.
            s = s->exesymbol->objsymbol;
          }
          if (!s->objsection) continue;
          target = s->objsection;
          if (exemap) {
            if (s->symtype != AT_SECTION)
              exemap->add("  References  " + s->getname() + " in " + target->fullname());
            else
              exemap->add("  References " + target->fullname());
          }
        } else if (r->objsection) {
          target = r->objsection;
          if (exemap) exemap->add("  References " + target->fullname());
        } else if (r->group) {
          if (exemap) exemap->add("  References " + r->group->getname());
        } else {
          internalerror(200603316);
        }
        if (target) addsection(target);
      }
    }
  };
  process();
  for (;;) {
    // Each round may add sections that only the target knows to be needed; their references are
    // followed until a round adds none.
    marktargetspecificsections(worklist);
    if (worklist.count() == 0) break;
    process();
  }

  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec) continue;
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j) {
      auto* sec = exesec->objsectionlist.at<TObjSection>(j);
      if (sec->used) continue;
      if (exemap) exemap->add("Removing " + sec->fullname());
      // The object section itself stays in its object; only its content is freed and its place in
      // the output section closed up.
      sec->releasedata();
      exesec->objsectionlist.setitem(j, nullptr);
    }
    exesec->objsectionlist.pack();
  }
}

// Disables output sections that would contribute nothing. secopt_keep protects only against the
// first test: a section whose parts all have size 0 is disabled even when it is to be kept.
// mempos_start then takes the disabled ones out.
void TExeOutput::markemptysections() {
  const bool dropdebug = current_settings.global_switches.contains(gs_link_strip) &&
                         !current_settings.global_switches.contains(gs_link_separate_dbg_file);
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec) continue;
    bool disable = false;
    if (!exesec->secoptions.contains(secopt_keep) &&
        (exesec->objsectionlist.count() == 0 || (exesec->secoptions.contains(secopt_debug) && dropdebug))) {
      disable = true;
    } else {
      disable = true;
      for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j)
        if (exesec->objsectionlist.at<TObjSection>(j)->size > 0) disable = false;
    }
    if (disable) {
      comment(level_debug, "Disabling empty section " + exesec->getname());
      exesec->disabled = true;
    }
  }
}

void TExeOutput::removedebuginfo() {
  exesections.remove_if([](TObject* o) {
    auto* exesec = static_cast<TExeSection*>(o);
    if (!exesec->secoptions.contains(secopt_debug)) return false;
    // Their input sections stay in the objects: they no longer point at
    // the freed output section.
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j)
      exesec->objsectionlist.at<TObjSection>(j)->exesection = nullptr;
    return true;
  });
}

// Builds the section that names the separate debug file: the name, a zero byte, padding to a
// multiple of 4, then the checksum. "prog.dbg" takes 9 bytes with its zero, is padded to 12, and
// the checksum ends the content at 16.
void TExeOutput::generatedebuglink(std::string_view dbgfilename, uint32_t checksum) {
  std::vector<uint8_t> buf(dbgfilename.begin(), dbgfilename.end());
  buf.push_back(0);
  while (buf.size() % 4 != 0) buf.push_back(0);
  // The checksum in the byte order of the image, which is what debuggers
  // compare it in.
  const bool big = target_info.byte_order == endian_big;
  for (int32_t i = 0; i < 4; ++i) buf.push_back(static_cast<uint8_t>(checksum >> (big ? 24 - 8 * i : 8 * i)));
  const TObjSectionOptions options{secopt_data, secopt_keep};
  TExeSection* exesec = findexesection(".gnu_debuglink");
  if (!exesec) exesec = exesectionclass(&exesections, ".gnu_debuglink");
  // The section may already exist from the script and have been disabled for being empty.
  exesec->disabled = false;
  exesec->secoptions = options;
  exesec->secalign = 4;
  TObjSection* sec = internalsection(".gnu_debuglink", 1, options);
  sec->write(buf.data(), buf.size());
  exesec->addobjsection(sec, false);
}

// Uses the marks of removeunreferencedsections and so has to follow it. Symbols without a section
// stay in the table.
void TExeOutput::removeunusedexesymbols() {
  exesymbols.remove_if([](TObject* o) {
    auto* e = static_cast<TExeSymbol*>(o);
    return e->objsymbol && e->objsymbol->objsection && !e->objsymbol->objsection->used;
  });
}

// Patches the contents once the addresses are final. The checks expect that only used sections
// remain, that a section with relocations has data, and that patching leaves the length as it was.
void TExeOutput::fixuprelocations() {
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    // A section that is not written has nothing to patch: the debug
    // sections of a stripped image, whose contents were never read.
    if (!exesec || exesec->disabled) continue;
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j) {
      auto* sec = exesec->objsectionlist.at<TObjSection>(j);
      if (!sec->used) internalerror(200603301);
      if (sec->relocations && sec->relocations->count() > 0 && !sec->data) internalerror(2002051801);
      dorelocationfixup(sec);
      if (sec->data && sec->data->size() != sec->size) internalerror(2010092801);
    }
  }
}

// Walks the output sections and the symbols sorted by address side by side, so it needs the final
// addresses; k marks the next symbol not yet printed.
void TExeOutput::printmemorymap() {
  if (!exemap) return;
  std::vector<TObjSymbol*> syms;
  for (int32_t i = 0; i < exesymbols.count(); ++i)
    if (auto* e = exesymbols.at<TExeSymbol>(i); e && e->objsymbol) syms.push_back(e->objsymbol);
  std::stable_sort(syms.begin(), syms.end(),
                   [](const TObjSymbol* a, const TObjSymbol* b) { return a->address() < b->address(); });
  exemap->addmemorymapheader(imagebase);
  size_t k = 0;
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec) continue;
    exemap->addmemorymapexesection(exesec->nameview(), exesec->mempos, exesec->size);
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j) {
      auto* sec = exesec->objsectionlist.at<TObjSection>(j);
      exemap->addmemorymapobjectsection(sec);
      while (k < syms.size() && syms[k]->address() < sec->mempos) ++k;
      // The end address is included, so a label just behind the last byte is still listed with its
      // own section.
      while (k < syms.size() && syms[k]->address() <= sec->mempos + sec->size) {
        if (syms[k]->objsection == sec) {
          exemap->addmemorymapsymbol(syms[k]);
          ++k;
          continue;
        }
        size_t m = k + 1;
        while (m < syms.size() && syms[m]->address() == syms[k]->address() && syms[m]->objsection != sec) ++m;
        if (m < syms.size() && syms[m]->address() == syms[k]->address()) {
          // At a border several symbols share one address. If section A ends at 0x1010 where B
          // begins, a symbol of B may be sorted first; the one of A is swapped forward and
          // printed, and that of B waits for its section.
          std::swap(syms[k], syms[m]);
          exemap->addmemorymapsymbol(syms[k]);
          ++k;
        } else {
          break;
        }
      }
    }
  }
}

// ---- writing

bool TExeOutput::writeexefile(const std::string& fn) {
  if (!writer->createfile(fn)) {
    comment(level_fatal, "Can't create executable " + fn);
    return false;
  }
  bool ok = true;
  if (errorcount() == 0) ok = writedata();
  // Nothing half-written stands as the image: a failed write leaves no file.
  if (!writer->closefile()) ok = false;
  if (!ok) removeoutput(fn);
  return ok;
}

void TExeOutput::writeexesectioncontent() {
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec || !writtenintofile(exesec)) continue;
    // The file is written forwards only, so the sections must stand in the list in the order of
    // their file positions.
    if (exesec->datapos < writer->size) internalerror(2012103002);
    writer->writezeros(static_cast<uint32_t>(exesec->datapos - writer->size));
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j) {
      auto* sec = exesec->objsectionlist.at<TObjSection>(j);
      if (!sec->secoptions.contains(secopt_data)) continue;
      if (!sec->data) internalerror(2006030404);
      // Carries the offset within the output section from memory to the file: mempos 0x2010 in a
      // section at 0x2000 with datapos 0x400 gives 0x410.
      const uint64_t pos = sec->mempos + exesec->datapos - exesec->mempos;
      const int64_t gap = static_cast<int64_t>(pos) - static_cast<int64_t>(writer->size);
      const int64_t limit = sec->secalign > 0 ? sec->secalign : 1;
      // Padding in front of a section is always less than its alignment, and none is expected for
      // alignment 0 or 1. Anything else means that sizes changed after the placement.
      if (gap < 0 || gap >= limit) internalerror(2006022503);
      writer->writezeros(static_cast<uint32_t>(gap));
      writer->writearray(*sec->data);
    }
  }
}

}  // namespace zrk
