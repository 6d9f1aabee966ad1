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

const tsectiontyperow& sectiontyperow(uint8_t atype, int32_t error) {
  if (atype >= sectiontypes.size()) internalerror(error);
  return sectiontypes[atype];
}

// The COFF assemblers, whose read-only data kinds follow the target.
constexpr uint8_t coff_assemblers[] = {12, 13, 15, 21, 22, 23};

bool coff_assembler(tasm id) {
  return std::find(std::begin(coff_assemblers), std::end(coff_assemblers), id) != std::end(coff_assemblers);
}

static_assert(sec_data == 3 && sec_rodata == 4 && sec_rodata_norel == 5, "section kind numbers");

}  // namespace

TObjSectionOptions TObjData::sectiontype2options(uint8_t atype) {
  if (coff_assembler(target_asm.id) && (atype == sec_rodata || atype == sec_rodata_norel))
    atype = system_in(target_info.system, windows_systems) ? sec_rodata_norel : sec_data;
  return sectiontyperow(atype, 2026122801).options;
}

int32_t TObjData::sectiontype2align(uint8_t atype) { return sectiontyperow(atype, 2026122802).align; }

void TObjData::sectiontype2progbitsandflags(uint8_t atype, tsectionprogbits& progbits, tsectionflags& flags) {
  const TObjSectionOptions options = sectiontype2options(atype);
  flags.clear();
  flags.set(SF_A, options.contains(secopt_load));
  flags.set(SF_W, options.contains(secopt_write));
  flags.set(SF_X, options.contains(secopt_exec));
  if (!options.contains(secopt_data))
    progbits = SPB_NOBITS;
  else if (options.contains(secopt_note))
    progbits = SPB_NOTE;
  else if (options.contains(secopt_armattributes))
    progbits = SPB_ARM_ATTRIBUTES;
  else
    progbits = SPB_NONE;
}

void TObjData::install_section_rules() {
  do_sectiontype2progbitsandflags = [](tasmsectiontype atype, TSectionProgbits& progbits, TSectionFlags& flags) {
    sectiontype2progbitsandflags(static_cast<uint8_t>(atype), progbits, flags);
  };
}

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

uint64_t TObjSymbol::address() const { return objsection ? objsection->mempos + offset : 0; }

std::string TObjSymbol::addressstr(uint64_t imagebase) const { return "0x" + hexstr(address() + imagebase, 16); }

TObjData* TObjSymbol::objdata() const {
  auto* l = dynamic_cast<TObjSymbolList*>(owner_);
  return l ? l->objdata : nullptr;
}

void TObjSymbol::setaddress(uint8_t apass, TObjSection* asection, tasmsymbind abind, tasmsymtype atyp) {
  switch (static_cast<uint8_t>(abind)) {
    case 2: case 3: case 4: case 6: case 8:
      break;
    default:
      internalerror(200603016);
  }
  if (!asection) internalerror(200603017);
  const uint8_t cur = bind;
  if (cur == 1 || cur == 7 || (abind == AB_GLOBAL && cur == AB_COMMON)) {
    // A common that no pass has defined yet stays common.
    if (!(cur == AB_COMMON && pass == 0)) bind = abind;
    symtype = atyp;
  } else if (pass == apass) {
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

void TObjSection::setsecoptions(TObjSectionOptions aoptions) {
  secoptions += aoptions;
  if (secoptions.contains(secopt_data) && !data) data = std::make_unique<tdynamicarray>(4096);
}

uint64_t TObjSection::write(const void* d, uint64_t len) {
  if (!data) internalerror(200602289);
  if (data->size() != size) internalerror(200602281);
  const uint64_t at = size;
  data->write(d, static_cast<uint32_t>(len));
  size += len;
  return at;
}

uint64_t TObjSection::writestr(std::string_view s) {
  const uint64_t at = write(s.data(), s.size());
  const uint8_t zero = 0;
  write(&zero, 1);
  return at;
}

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

uint64_t TObjSection::setmempos(uint64_t curmempos) {
  mempos = align_objsecofs(curmempos, static_cast<uint64_t>(secalign < 0 ? 0 : secalign));
  return mempos + size;
}

void TObjSection::releasedata() {
  data.reset();
  relocations.reset();
  fullnamecache.reset();
}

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
  symbols.objdata = this;
  name = extractfilename(aname).substr(0, 80);
}

TObjData::~TObjData() { resetcachedasmsymbols(); }

std::string TObjData::sectionname(uint8_t, std::string_view, uint8_t) { internalerror(2026123061); }

TObjSection* TObjData::createsection(uint8_t atype, std::string_view aname, uint8_t aorder) {
  return createsection(sectionname(atype, aname, aorder), sectiontype2align(atype), sectiontype2options(atype), true);
}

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
  TObjSection* sec = discardduplicate ? findsection(aname) : nullptr;
  if (!sec) {
    sec = sectionclass(&sections, aname, aalign, aoptions);
    sec->objdata = this;
  }
  currobjsec = sec;
  return sec;
}

void TObjData::createdebugsections() {}

void TObjData::writereloc(int64_t, uint8_t, TObjSymbol*, TObjRelocationType) { internalerror(2026123062); }

TObjSectionGroup* TObjData::createsectiongroup(std::string_view aname) {
  if (!groups) groups = std::make_unique<TJXHashObjectList>(true);
  return groupclass(groups.get(), aname);
}

TObjSection* TObjData::findsection(std::string_view aname) const {
  return static_cast<TObjSection*>(sections.find(aname));
}

void TObjData::setsection(TObjSection* asec) {
  if (asec && asec->objdata != this) internalerror(200403041);
  currobjsec = asec;
}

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

void TObjData::allocalign(int32_t len) {
  if (!currobjsec) internalerror(200402253);
  const uint64_t sz = currobjsec->size;
  currobjsec->alloc(align_objsecofs(sz, static_cast<uint64_t>(len < 0 ? 0 : len)) - sz);
}

void TObjData::layoutsections(uint64_t& datapos) {
  for (int32_t i = 0; i < sections.count(); ++i)
    if (auto* sec = sections.at<TObjSection>(i)) sec->setdatapos(datapos);
}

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
    if (!sec || !sec->data) continue;
    sec->writezeros(align_objsecofs(sec->size, static_cast<uint64_t>(sec->secalign < 0 ? 0 : sec->secalign)) -
                    sec->size);
  }
  if (stabssec && stabssec->data && stabssec->size >= 12) {
    stabstrsec->writezeros(1);
    stabentry hdr{};
    hdr.strpos = 1;
    hdr.ndesc = static_cast<uint16_t>(stabssec->size / 12 - 1);
    hdr.nvalue = static_cast<uint32_t>(stabstrsec->size);
    if (byteorders_differ()) swapstabentry(hdr);
    uint8_t bytes[12];
    stabentrytobytes(hdr, bytes);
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

void TObjInput::readsectioncontent(TObjData* data) {
  const bool stripdebug = strippingdebugsections();
  for (int32_t i = 0; i < data->sections.count(); ++i) {
    auto* sec = data->sections.at<TObjSection>(i);
    if (!sec || !sec->data) continue;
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
