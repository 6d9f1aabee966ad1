/*
 * Reads and writes ARM64 COFF object files, small and big format, and builds PE32+ images, import
 * tables included. On output, writedata numbers sections and symbols first, lays out the file, and
 * writes headers, contents, relocations, symbols and strings in that order, since later parts
 * refer to numbers set earlier. On input, read_object goes from file header to symbol and string
 * tables, section headers, symbols, contents and last the relocations, which are resolved through
 * symtable. The image side patches section bytes in dorelocationfixup, generates .reloc while
 * addresses are being assigned, and fills the import sections once unused sections are gone. DLL
 * export names are read separately by readdllimports.
 */
#include "objfiles/ogcoff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "objfiles/ogmap.h"
#include "objfiles/owbase.h"

namespace zrk {

// Written by write_fileheader and compared by read_fileheader, so changing it makes the reader
// refuse big objects written before the change.
const uint8_t COFF_BIG_OBJ_MAGIC[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                        0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};

namespace {

constexpr uint8_t C_EXT = IMAGE_SYM_CLASS_EXTERNAL, C_STAT = IMAGE_SYM_CLASS_STATIC, C_LABEL = IMAGE_SYM_CLASS_LABEL,
                  C_FCN = IMAGE_SYM_CLASS_FUNCTION, C_FILE = IMAGE_SYM_CLASS_FILE, C_SECTION = IMAGE_SYM_CLASS_SECTION;
// Set when a section has more than 65535 relocations; the count then stands in the first
// relocation record.
constexpr uint32_t overflowflag = IMAGE_SCN_LNK_NRELOC_OVFL;
// A digit's value is its position here. The header writer indexes this string and read_sectionname
// searches it, so both depend on the same order.
constexpr char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The first 4 bytes of a big object: sig1 0 and sig2 0xFFFF.
bool bigobjsignature(const uint8_t* p) { return get_le16(p) == 0 && get_le16(p + 2) == 0xFFFF; }

// Installed as sectionclass, so the sections of a COFF object are TCoffObjSection. The writer's
// at<TCoffObjSection> and the reader's static_cast after createsection rely on that without
// checking.
TObjSection* new_coffsection(TJXHashObjectList* list, std::string_view name, int32_t align,
                             TObjSectionOptions options) {
  return new TCoffObjSection(list, name, align, options);
}
TObjData* new_pecoffobjdata(std::string_view name) { return new TPECoffObjData(name); }

// COFF type of a relocation kind (internal error 200905071 for the kinds
// COFF has no type for here).
uint16_t coffreloctype(uint8_t kind) {
  // Keep this the inverse of coffrelockind: a kind added here needs its number there too, or
  // objects written with it are refused when read back.
  switch (kind) {
    case RELOC_ABSOLUTE: return 14;
    case RELOC_ABSOLUTE32: return 1;
    case RELOC_BRANCH26: return 3;
    case RELOC_CONDBRANCH19: return 15;
    case RELOC_ADR_LO21: return 5;
    case RELOC_ADRP_PAGE: return 4;
    case RELOC_ADD_LO12: return 6;
    case RELOC_LDST_LO12: return 7;
    case RELOC_RVA: return 2;
    case RELOC_SECREL32: return 8;
    case RELOC_RELATIVE32: return 17;
    case RELOC_NONE: return 0;
    default: internalerror(200905071);
  }
}

// Relocation kind of a COFF type; RELOC_RAW for a type that is refused.
uint8_t coffrelockind(uint16_t typ) {
  switch (typ) {
    case 0: return RELOC_NONE;
    case 1: return RELOC_ABSOLUTE32;
    case 2: return RELOC_RVA;
    case 3: return RELOC_BRANCH26;
    case 4: return RELOC_ADRP_PAGE;
    case 5: return RELOC_ADR_LO21;
    case 6: return RELOC_ADD_LO12;
    case 7: return RELOC_LDST_LO12;
    case 8: return RELOC_SECREL32;
    case 14: return RELOC_ABSOLUTE;
    // The writer gives 19-bit branches this type: objects it wrote are read.
    case 15: return RELOC_CONDBRANCH19;
    // 32-bit distances from the byte after the field (jump tables).
    case 17: return RELOC_RELATIVE32;
    // RELOC_RAW has no COFF number in coffreloctype either, so it is free to mean "refused";
    // read_relocs turns it into an input error.
    default: return RELOC_RAW;
  }
}

}  // namespace

// Contents are one of three: code (0x20), initialised data (0x40) or uninitialised data (0x80),
// with code taking precedence over data. For example, a loadable, read-only code section aligned
// to 16 gives 0x20000020 | 0x40000000 | 0x00500000 = 0x60500020.
uint32_t encode_pe_section_flags(TObjSectionOptions aoptions, int32_t aalign) {
  uint32_t f;
  if (aoptions.contains(secopt_exec))
    f = 0x20000020;
  else if (aoptions.contains(secopt_data))
    f = 0x40;
  else
    f = 0x80;
  f |= aoptions.contains(secopt_write) ? 0xC0000000u : 0x40000000u;
  // A section that isn't loaded is marked discardable; decode_pe_section_flags turns this bit back
  // into secopt_debug and leaves out secopt_load.
  if (!aoptions.contains(secopt_load)) f |= 0x02000000;
  // The alignment field holds log2 + 1, so 16 is 5 and 8192 is 14. An alignment that is none of
  // the powers of two from 1 to 8192, zero included, keeps the default 5, which means 16 bytes.
  uint32_t code = 5;
  for (uint32_t n = 1; n <= 14; ++n)
    if (n != 5 && aalign == (1 << (n - 1))) code = n;
  return f | (code << 20);
}

// Not an exact inverse of the encoder: secopt_data here means "has contents in the file", so a
// code section gets it as well. 0x60500020 decodes to exec, data and load with alignment 16.
// secopt_keep has no bit in the flags, so read_sectionheaders decides it by section name.
void decode_pe_section_flags(uint32_t flags, TObjSectionOptions& aoptions, int32_t& aalign) {
  aoptions = {};
  if (flags & 0x20) aoptions.include(secopt_exec);
  if (flags & 0x02000000) aoptions.include(secopt_debug);
  if (!(flags & 0x80)) aoptions.include(secopt_data);
  if (!(flags & (0x02000000 | 0x800))) aoptions.include(secopt_load);
  if (flags & 0x1000) aoptions.include(secopt_comdat);
  if (flags & 0x80000000) aoptions.include(secopt_write);
  const uint32_t n = (flags >> 20) & 15;
  // Field value 15 has no alignment assigned. Callers must refuse it beforehand, as
  // read_sectionheaders does with an ordinary input error.
  if (n == 15) internalerror(2009050401);
  // Field 0 means that no alignment is given and is passed on as 0; otherwise 1 is 1 byte, 5 is 16
  // bytes and 14 is 8192 bytes.
  aalign = n == 0 ? 0 : 1 << (n - 1);
}

// ---------------------------------------------------------------------------
// The COFF flavour of the model

void TCoffObjSection::writereloc_internal(TObjSection* target, int64_t value, uint8_t len,
                                          TObjRelocationType reltype) {
  // The relocation must be recorded before the write, because the current size is the offset at
  // which the field is about to land. The value is stored in the field as the addend relative to
  // the target section.
  addsectionreloc(size, target, reltype);
  uint8_t b[8];
  put_le64(b, static_cast<uint64_t>(value));
  // put_le64 lays the value out little-endian, so writing the first len bytes keeps its low part.
  write(b, len);
}

TCoffObjData::TCoffObjData(std::string_view aname, bool apeflag) : TObjData(aname), peflag(apeflag) {
  sectionclass = new_coffsection;
}

// Type 1 takes the caller's name as it is; other types index the table, whose order must therefore
// follow the section type numbers. With section smart linking on both target and assembler, a
// named section gets a suffix: .data with name foo and order 1 becomes .data.n_foo. The letters b,
// n and z sort in that order, so order 0 comes first by name and order 2 last.
std::string TCoffObjData::sectionname(uint8_t atype, std::string_view aname, uint8_t aorder) {
  static const char* const names[objsectiontype_count] = {
      "", "", ".text", ".data", ".rdata", ".rdata", ".bss", ".tls", ".pdata", ".text", ".data", ".data", ".data",
      ".data", ".stab", ".stabstr", ".idata$2", ".idata$4", ".idata$5", ".idata$6", ".idata$7", ".edata",
      ".eh_frame", ".debug_frame", ".debug_info", ".debug_line", ".debug_abbrev", ".debug_aranges", ".debug_ranges",
      ".zrk", "", ".init", ".fini", ".objc_class", ".objc_meta_class", ".objc_cat_cls_meth", ".objc_cat_inst_meth",
      ".objc_protocol", ".objc_string_object", ".objc_cls_meth", ".objc_inst_meth", ".objc_cls_refs",
      ".objc_message_refs", ".objc_symbols", ".objc_category", ".objc_class_vars", ".objc_instance_vars",
      ".objc_module_info", ".objc_class_names", ".objc_meth_var_types", ".objc_meth_var_names",
      ".objc_selector_strs", ".objc_protocol_ext", ".objc_class_ext", ".objc_property", ".objc_image_info",
      ".objc_cstring_object", ".objc_sel_fixup", "__DATA,__objc_data", "__DATA,__objc_const", ".objc_superrefs",
      "__DATA, __datacoal_nt,coalesced", ".objc_classlist", ".objc_nlclasslist", ".objc_catlist", ".obcj_nlcatlist",
      ".objc_protolist", ".stack", ".heap", ".gcc_except_table", ".ARM.attributes"};
  if (atype >= objsectiontype_count) internalerror(2026123064);
  if (atype == 1) return std::string(aname);
  std::string secname = names[atype];
  if (!aname.empty() && target_info.flags.contains(tf_smartlink_sections) &&
      target_asm.flags.contains(af_smartlink_sections))
    secname += (aorder == 0 ? ".b_" : aorder == 2 ? ".z_" : ".n_") + std::string(aname);
  return secname;
}

void TCoffObjData::createdebugsections() {}

// Appends a field of len bytes to the current section and records a relocation where one is
// needed. The symbol's own offset goes into the field, since the relocation names the section
// whenever the symbol has one and isn't common.
void TCoffObjData::writereloc(int64_t data, uint8_t len, TObjSymbol* p, TObjRelocationType reloctype) {
  if (!currobjsec) internalerror(2004030701);
  if (!p) {
    // Without a symbol the plain number is written and no relocation recorded, which can't express
    // an RVA.
    if (reloctype == RELOC_RVA) internalerror(200603033);
  } else {
    // A common symbol has no place yet, so it contributes no address here and is referred to by
    // symbol below.
    const int64_t symaddr = p->bind == AB_COMMON ? 0 : static_cast<int64_t>(p->address());
    if (p->objsection == currobjsec && p->bind != AB_COMMON) {
      switch (reloctype) {
        case RELOC_ABSOLUTE:
        case RELOC_ABSOLUTE32:
        case RELOC_RVA:
        case RELOC_SECREL32:
          // The final address of the section is unknown, so even a reference into the same section
          // needs a relocation for these kinds. The current size is the field's offset and must be
          // used before write appends to the section.
          currobjsec->addsectionreloc(currobjsec->size, currobjsec, reloctype);
          data += symaddr;
          break;
        case RELOC_RELATIVE32:
          // Both ends lie in one section, so the distance is already final and no relocation is
          // made. A 4-byte field at offset 16 that refers to offset 100 gets 100 - 4 - 16 = 80,
          // counted from the byte after the field.
          data += symaddr - len - static_cast<int64_t>(currobjsec->size);
          break;
        default:
          internalerror(200604013);
      }
    } else {
      // A defined symbol is reached through its section, which also works for local symbols that
      // get no entry in the symbol table. Undefined and common symbols have to be named
      // themselves.
      if (p->objsection && p->bind != AB_COMMON)
        currobjsec->addsectionreloc(currobjsec->size, p->objsection, reloctype);
      else
        currobjsec->addsymreloc(currobjsec->size, p, reloctype);
      if (p->objsection) data += symaddr;
      // The relocation counts from 4 bytes after the field's start. For a field of another length
      // the addend is corrected to count from its end: 8 bytes give -4.
      if (reloctype == RELOC_RELATIVE32) data += 4 - len;
    }
  }
  uint8_t b[8];
  put_le64(b, static_cast<uint64_t>(data));
  currobjsec->write(b, len);
}

// ---------------------------------------------------------------------------
// Writer

TCoffObjOutput::TCoffObjOutput(tobjectwriter* awriter, bool apeflag) : TObjOutput(awriter), peflag(apeflag) {}

TPECoffObjOutput::TPECoffObjOutput(tobjectwriter* awriter) : TCoffObjOutput(awriter, true) {
  objdataclass = new_pecoffobjdata;
}

// Up to 8 bytes are stored in place, padded with zeros and without a terminator at exactly 8. A
// longer name goes to the string table, and the field becomes four zero bytes followed by its
// offset.
void TCoffObjOutput::symbolname(const std::string& name, uint8_t out[8]) {
  std::memset(out, 0, 8);
  if (name.size() <= 8) {
    std::memcpy(out, name.data(), name.size());
    return;
  }
  // Offsets count the 4-byte length that precedes the strings in the file but isn't in strbuffer,
  // so the first long name has offset 4.
  put_le32(out + 4, strbuffer->size() + 4);
  strbuffer->write(name.data(), static_cast<uint32_t>(name.size()));
  const char zero = 0;
  strbuffer->write(&zero, 1);
}

// typ is the storage class. Negative section numbers such as -2 for the file entry are stored in
// two's complement, in 16 or 32 bits depending on the format.
void TCoffObjOutput::write_symbol(const std::string& name, uint32_t value, int32_t section, uint8_t typ,
                                  uint8_t aux) {
  if (bigobj) {
    tcoffbigobjsymbol rec{};
    symbolname(name, rec.name);
    rec.value = value;
    rec.sectionnumber = static_cast<uint32_t>(section);
    rec.storageclass = typ;
    rec.numberofauxsymbols = aux;
    symbuffer->write(&rec, sizeof rec);
  } else {
    tcoffsymbol rec{};
    symbolname(name, rec.name);
    // The small format's section number is signed 16-bit; writedata picks the big format above
    // this count, so reaching this is a programming error.
    if (section > 32767) internalerror(2017020302);
    rec.value = value;
    rec.sectionnumber = static_cast<uint16_t>(section);
    rec.storageclass = typ;
    rec.numberofauxsymbols = aux;
    symbuffer->write(&rec, sizeof rec);
  }
  // Auxiliary records count too, because relocations address symbols by record index. symcount is
  // thus the index of the next record.
  ++symcount;
}

void TCoffObjOutput::write_aux(const tcoffsectionaux& aux) {
  symbuffer->write(&aux, sizeof aux);
  if (bigobj) {
    // An auxiliary record has to fill a whole symbol slot, and slots are 2 bytes longer in the big
    // format.
    const uint8_t pad[sizeof(tcoffbigobjsymbol) - sizeof(tcoffsymbol)] = {};
    symbuffer->write(pad, sizeof pad);
  }
  ++symcount;
}

// Hands out the section numbers and symbol indices that section_write_header's callers and
// section_write_relocs depend on, so it has to run before any relocation is written. Section
// symbols come before the others.
void TCoffObjOutput::create_symbols(TObjData* data) {
  symcount = 0;
  write_symbol(".file", 0, -2, C_FILE, 1);
  uint8_t aux[sizeof(tcoffbigobjsymbol)] = {};
  std::string fn = sourcefile.empty() ? data->name : sourcefile;
  // The name gets a single auxiliary record, so it is cut to what fits: 18 bytes in the small
  // format, 20 in the big one.
  if (fn.size() > sizeof aux) fn.resize(sizeof aux);
  std::memcpy(aux, fn.data(), fn.size());
  symbuffer->write(aux, bigobj ? sizeof(tcoffbigobjsymbol) : sizeof(tcoffsymbol));
  ++symcount;
  for (int32_t i = 0; i < data->sections.count(); ++i) {
    auto* sec = data->sections.at<TObjSection>(i);
    // COFF numbers sections from 1; 0 stands for an undefined or common symbol.
    sec->index = i + 1;
    // symcount is read before write_symbol increases it, which makes it the index of the record
    // about to be written.
    sec->secsymidx = static_cast<int32_t>(symcount);
    write_symbol(sec->getname(), static_cast<uint32_t>(sec->mempos), sec->index, C_STAT, 1);
    tcoffsectionaux a{};
    a.length = static_cast<uint32_t>(sec->size);
    const int32_t n = sec->relocations ? sec->relocations->count() : 0;
    // Saturates like the section header. The exact number of a larger set is found in the first
    // relocation record.
    a.numberofrelocations = n >= 65535 ? 0xFFFF : static_cast<uint16_t>(n);
    write_aux(a);
  }
  for (int32_t i = 0; i < data->symbols.count(); ++i) {
    auto* s = data->symbols.at<TObjSymbol>(i);
    // Local symbols get no entry. Relocations to them use the section's symbol instead, and their
    // offset is already in the field.
    if (s->bind == AB_LOCAL) continue;
    s->symidx = static_cast<int32_t>(symcount);
    // A defined symbol is written with its address and section number. Anything else has section 0
    // and its size as the value, which read_symbols takes as common when nonzero and as external
    // when zero.
    if ((s->bind == AB_GLOBAL || s->bind == AB_PRIVATE_EXTERN) && s->objsection)
      write_symbol(s->getname(), static_cast<uint32_t>(s->address()), s->objsection->index, C_EXT, 0);
    else
      write_symbol(s->getname(), static_cast<uint32_t>(s->size), 0, C_EXT, 0);
  }
}

void TCoffObjOutput::section_write_header(TCoffObjSection* sec) {
  tcoffsectionheader h{};
  const std::string name = sec->getname();
  if (name.size() <= 8) {
    std::memcpy(h.name, name.data(), name.size());
  } else {
    // A section name longer than 8 bytes is replaced by a reference to the string table, which is
    // why writedata can write that table only after all headers.
    const uint32_t ofs = strbuffer->size() + 4;
    strbuffer->write(name.data(), static_cast<uint32_t>(name.size()));
    const char zero = 0;
    strbuffer->write(&zero, 1);
    std::string s;
    // "/" plus seven decimal digits just fills the 8-byte field. From 10000000 on, "//" and six
    // base-64 digits are used, highest first: 10000000 becomes //AAmJaA.
    if (ofs <= 9999999) {
      s = "/" + std::to_string(ofs);
    } else {
      if (ofs >= (uint64_t{1} << 36)) internalerror(2020091601);
      s = "//";
      for (int d = 5; d >= 0; --d) s += base64[(ofs >> (6 * d)) & 63];
    }
    if (s.size() > 8) internalerror(2020091501);
    std::memcpy(h.name, s.data(), s.size());
  }
  const bool hasdata = sec->secoptions.contains(secopt_data);
  // A section without file contents carries its size in both size fields and has no data position.
  h.virtualsize = hasdata ? 0 : static_cast<uint32_t>(sec->size);
  h.sizeofrawdata = static_cast<uint32_t>(sec->size);
  h.pointertorawdata = sec->size > 0 && hasdata ? static_cast<uint32_t>(sec->datapos) : 0;
  h.pointertorelocations = static_cast<uint32_t>(sec->coffrelocpos);
  const int32_t n = sec->relocations ? sec->relocations->count() : 0;
  // With exactly 65535 relocations the field holds the true count and the overflow flag stays
  // clear. Only from 65536 on is 0xFFFF a marker, so the flag is what distinguishes the two.
  h.numberofrelocations = n >= 65535 ? 0xFFFF : static_cast<uint16_t>(n);
  uint32_t flags = encode_pe_section_flags(sec->secoptions, sec->secalign);
  if (n > 65535) flags |= overflowflag;
  h.characteristics = flags;
  writer->write(&h, sizeof h);
}

void TCoffObjOutput::section_write_relocs(TCoffObjSection* sec) {
  if (!sec->relocations) return;
  const int32_t n = sec->relocations->count();
  // The extra first record carries the count, itself included. With 70000 relocations it says
  // 70001, and writedata reserves room for that many records.
  if (n > 65535) {
    tcoffrelocation count{};
    count.virtualaddress = static_cast<uint32_t>(n) + 1;
    writer->write(&count, sizeof count);
  }
  for (int32_t i = 0; i < n; ++i) {
    auto* r = sec->relocations->at<TObjRelocation>(i);
    int64_t symidx;
    // A relocation without a symbol, or with a local one, goes to the symbol of the section. Index
    // -1 below means that create_symbols gave the target no entry.
    if (!r->symbol)
      symidx = r->objsection ? r->objsection->secsymidx : 0;
    else if (r->symbol->bind == AB_LOCAL)
      symidx = r->symbol->objsection ? r->symbol->objsection->secsymidx : 0;
    else
      symidx = r->symbol->symidx;
    if (symidx == -1) internalerror(200602233);
    tcoffrelocation rec{};
    rec.virtualaddress = static_cast<uint32_t>(r->dataoffset);
    rec.symboltableindex = static_cast<uint32_t>(symidx);
    rec.type = coffreloctype(r->reloctype);
    writer->write(&rec, sizeof rec);
  }
}

void TCoffObjOutput::write_fileheader(uint32_t nsecs, uint64_t symtabpos) {
  if (bigobj) {
    tcoffbigobjheader h{};
    // Together with the zero first field, this is the signature by which a reader tells a big
    // object from the small header.
    h.sig2 = 0xFFFF;
    h.version = 2;
    h.machine = COFF_MACHINE_ARM64;
    std::memcpy(h.classid, COFF_BIG_OBJ_MAGIC, sizeof h.classid);
    h.numberofsections = nsecs;
    h.pointertosymboltable = static_cast<uint32_t>(symtabpos);
    h.numberofsymbols = symcount;
    writer->write(&h, sizeof h);
  } else {
    tcoffheader h{};
    h.machine = COFF_MACHINE_ARM64;
    h.numberofsections = static_cast<uint16_t>(nsecs);
    h.pointertosymboltable = static_cast<uint32_t>(symtabpos);
    h.numberofsymbols = symcount;
    h.characteristics = 0x000C;  // line numbers and local symbols stripped
    writer->write(&h, sizeof h);
  }
}

// Positions are computed before anything is written, because the file header comes first and holds
// the position of the symbol table. The two buffers collect symbols and long names meanwhile and
// are released at the end.
bool TCoffObjOutput::writedata(TObjData* data) {
  symbuffer = std::make_unique<tdynamicarray>(3600);
  strbuffer = std::make_unique<tdynamicarray>(8192);
  // Section numbers in small symbol records are signed 16-bit, so 32767 is the last count that
  // fits.
  bigobj = data->sections.count() > 32767;
  // Must precede write_fileheader, which needs the final symcount.
  create_symbols(data);
  uint64_t pos = (bigobj ? sizeof(tcoffbigobjheader) : sizeof(tcoffheader)) +
                 sizeof(tcoffsectionheader) * static_cast<uint64_t>(data->sections.count());
  data->layoutsections(pos);
  for (int32_t i = 0; i < data->sections.count(); ++i) {
    auto* sec = data->sections.at<TCoffObjSection>(i);
    // The relocation tables follow one another after the contents, in section order.
    // section_write_relocs must write the same number of records as is counted here.
    sec->coffrelocpos = pos;
    const int32_t n = sec->relocations ? sec->relocations->count() : 0;
    pos += sizeof(tcoffrelocation) * static_cast<uint64_t>(n);
    if (n > 65535) pos += sizeof(tcoffrelocation);
  }
  const uint64_t symtabpos = pos;
  write_fileheader(static_cast<uint32_t>(data->sections.count()), symtabpos);
  for (int32_t i = 0; i < data->sections.count(); ++i) section_write_header(data->sections.at<TCoffObjSection>(i));
  writesectioncontent(data);
  for (int32_t i = 0; i < data->sections.count(); ++i) section_write_relocs(data->sections.at<TCoffObjSection>(i));
  // Catches any disagreement between the computed layout and the bytes written, which would make
  // the header point to the wrong place for the symbol table.
  if (writer->objsize != symtabpos) internalerror(200603051);
  writer->writearray(*symbuffer);
  // The length counts its own 4 bytes, so an empty string table is written as 4.
  tle32 sz;
  sz = strbuffer->size() + 4;
  writer->write(&sz, sizeof sz);
  writer->writearray(*strbuffer);
  symbuffer.reset();
  strbuffer.reset();
  return true;
}

// ---------------------------------------------------------------------------
// Reader

TCoffObjInput::TCoffObjInput(bool apeflag) : peflag(apeflag) {}

TPECoffObjInput::TPECoffObjInput() : TCoffObjInput(true) { objdataclass = new_pecoffobjdata; }

std::unique_ptr<TObjInput> TPECoffObjInput::create() { return std::make_unique<TPECoffObjInput>(); }

// Tries only the first 20 bytes, then rewinds so that the real reader or the next candidate format
// starts at the beginning.
bool TCoffObjInput::canreadobjdata(tobjectreader* areader) {
  uint8_t h[sizeof(tcoffheader)];
  const bool ok = areader->read(h, sizeof h) && (get_le16(h) == COFF_MACHINE_ARM64 || bigobjsignature(h));
  areader->seek(0);
  return ok;
}

// Fails for an empty name as well as for an offset outside the table. Offsets 0 to 3 fall on the
// length field, which is left zero in strtable, so they fail too. Names are cut to 255 characters.
bool TCoffObjInput::read_str(uint32_t ofs, std::string& s) {
  if (strtable.empty() || ofs >= strtablesize || strtable[ofs] == 0) return false;
  size_t e = ofs;
  while (e < strtable.size() && strtable[e] != 0) ++e;
  s.assign(strtable.data() + ofs, e - ofs);
  if (s.size() > 255) s.resize(255);
  return true;
}

TObjReadResult TCoffObjInput::readobjdata(tobjectreader* areader) {
  reader = areader;
  inputfilename = areader->getfilename().substr(0, 255);
  TObjReadResult result;
  result.objdata.reset(objdataclass(inputfilename));
  result.ok = read_object(result.objdata.get());
  return result;
}

// Reads the small header first and starts over with the larger one if its first bytes carry the
// big object signature. Delivers the symbol count and the two positions that the next steps check
// against the file size.
bool TCoffObjInput::read_fileheader(uint32_t& nsyms, uint32_t& symtabpos, uint64_t& sechdrpos) {
  const uint64_t filesize = static_cast<uint64_t>(reader->getsize());
  tcoffheader h;
  if (!reader->read(&h, sizeof h) || filesize < sizeof h) {
    inputerror("Can't read COFF Header");
    return false;
  }
  if (bigobjsignature(reinterpret_cast<const uint8_t*>(&h))) {
    tcoffbigobjheader bh;
    reader->seek(0);
    if (filesize < sizeof bh || !reader->read(&bh, sizeof bh)) {
      inputerror("Can't read Big Obj COFF Header");
      return false;
    }
    if (std::memcmp(bh.classid, COFF_BIG_OBJ_MAGIC, sizeof bh.classid) != 0) {
      inputerror("Illegal Big Obj COFF Magic");
      return false;
    }
    if (bh.version != 2) {
      inputerror("Illegal Big Obj COFF Version");
      return false;
    }
    if (bh.machine != COFF_MACHINE_ARM64) {
      inputerror("Illegal COFF Machine type");
      return false;
    }
    bigobj = true;
    sectioncount = bh.numberofsections;
    symtabpos = bh.pointertosymboltable;
    nsyms = bh.numberofsymbols;
    sechdrpos = sizeof bh;
  } else {
    if (h.machine != COFF_MACHINE_ARM64) {
      inputerror("Illegal COFF Magic");
      return false;
    }
    sectioncount = h.numberofsections;
    symtabpos = h.pointertosymboltable;
    nsyms = h.numberofsymbols;
    // Section headers follow the optional header, whose size may be nonzero even though its
    // contents aren't used here.
    sechdrpos = sizeof h + uint64_t{h.sizeofoptionalheader};
  }
  return true;
}

bool TCoffObjInput::read_symtable(uint32_t nsyms, uint32_t symtabpos) {
  const uint64_t filesize = static_cast<uint64_t>(reader->getsize());
  const uint64_t recsize = bigobj ? sizeof(tcoffbigobjsymbol) : sizeof(tcoffsymbol);
  // Everything the header names must lie in the file before anything is
  // allocated for it.
  if (symtabpos > filesize || nsyms * recsize > filesize - symtabpos) {
    inputerror("Error reading coff symbol table");
    return false;
  }
  symbuffer.assign(nsyms * recsize, 0);
  reader->seek(static_cast<int32_t>(symtabpos));
  if (!reader->read(symbuffer.data(), static_cast<int32_t>(symbuffer.size()))) {
    inputerror("Error reading coff symbol table");
    return false;
  }
  tle32 sz;
  if (!reader->read(&sz, sizeof sz)) {
    inputerror("Error reading COFF string table");
    return false;
  }
  strtablesize = sz;
  // A length of 4 or less means that there are no strings. strtable then stays empty and read_str
  // refuses any offset.
  if (strtablesize > 4) {
    const uint64_t at = uint64_t{symtabpos} + nsyms * recsize + 4;
    if (at > filesize || strtablesize - 4 > filesize - at) {
      inputerror("Error reading COFF string table");
      return false;
    }
    // The first 4 bytes stand for the length field, so offsets from the file index the table
    // directly. The additional zero byte at the end terminates a last string that lacks its own
    // terminator.
    strtable.assign(uint64_t{strtablesize} + 1, 0);
    if (!reader->read(strtable.data() + 4, static_cast<int32_t>(strtablesize - 4))) {
      inputerror("Error reading COFF string table");
      return false;
    }
  }
  return true;
}

// Decodes both forms of reference that section_write_header produces: "/" with decimal digits and
// "//" with base-64 digits. A bad reference is reported and the section is called "error", so the
// caller goes on with a usable name.
void TCoffObjInput::read_sectionname(const tcoffsectionheader& sh, std::string& name) {
  size_t n = 0;
  while (n < sizeof sh.name && sh.name[n] != 0) ++n;
  name.assign(reinterpret_cast<const char*>(sh.name), n);
  if (name.empty() || name[0] != '/') return;
  uint64_t ofs = 0;
  bool good = name.size() > 1;
  if (name.size() > 1 && name[1] == '/') {
    good = name.size() > 2 && name.size() <= 8;
    for (size_t k = 2; k < name.size() && good; ++k) {
      const char* p = std::strchr(base64, name[k]);
      if (!p || !*p) good = false;
      else ofs = ofs * 64 + static_cast<uint64_t>(p - base64);
    }
  } else {
    for (size_t k = 1; k < name.size() && good; ++k) {
      if (name[k] < '0' || name[k] > '9') good = false;
      else ofs = ofs * 10 + static_cast<uint64_t>(name[k] - '0');
    }
  }
  if (!good || ofs > 0xFFFFFFFF || !read_str(static_cast<uint32_t>(ofs), name)) {
    inputerror("Error reading COFF Section Headers");
    name = "error";
  }
}

bool TCoffObjInput::read_sectionheaders(TObjData* objdata, uint64_t sechdrpos) {
  const uint64_t filesize = static_cast<uint64_t>(reader->getsize());
  if (sechdrpos > filesize || uint64_t{sectioncount} * sizeof(tcoffsectionheader) > filesize - sechdrpos) {
    inputerror("Error reading COFF Section Headers");
    return false;
  }
  // Slot 0 stays null, so COFF section numbers, which start at 1, index the table directly.
  sectiontable.assign(uint64_t{sectioncount} + 1, nullptr);
  reader->seek(static_cast<int32_t>(sechdrpos));
  const std::string basename = extractfilename(inputfilename);
  for (uint32_t i = 1; i <= sectioncount; ++i) {
    tcoffsectionheader sh;
    if (!reader->read(&sh, sizeof sh)) {
      inputerror("Error reading COFF Section Headers");
      return false;
    }
    std::string name;
    read_sectionname(sh, name);
    TObjSectionOptions options;
    int32_t align;
    const uint32_t flags = sh.characteristics;
    // Refused here because decode_pe_section_flags would treat it as an internal error, while the
    // cause is a bad input file.
    if (((flags >> 20) & 15) == 15) {
      inputerror("Error reading COFF Section Headers");
      return false;
    }
    decode_pe_section_flags(flags, options, align);
    if (name.size() > 3 && (name.rfind(".edata", 0) == 0 || name.rfind(".rsrc", 0) == 0 || name.rfind(".zrk", 0) == 0))
      options.include(secopt_keep);
    // A unit's resource strings are one table from its start entry to its
    // end entry, each entry a section of its own: the entries between are
    // reached through the table, never by a reference of their own.
    if (name.rfind(".data.n_RESSTR_", 0) == 0) options.include(secopt_keep);
    if (name.rfind(".idata", 0) == 0) {
      options.include(secopt_keep);
      // The file name keeps import sections of different inputs apart and, when sorted by name,
      // those of one file together: .idata$4 from a.o becomes .idata$4.a.o. Code that looks for
      // these sections must therefore compare the beginning of the name.
      name += "." + basename;
    }
    auto* sec = static_cast<TCoffObjSection*>(objdata->createsection(name, align, options, false));
    // Addends in the object may already include this address; dorelocationfixup subtracts it again
    // for targets in the same object.
    sec->headermempos = sh.virtualaddress;
    // -1 says that the count overflowed and has to be taken from the first relocation record.
    sec->coffreloccount = (flags & overflowflag) ? -1 : sh.numberofrelocations;
    sec->coffrelocpos = sh.pointertorelocations;
    sec->datapos = sh.pointertorawdata;
    sec->size = sh.sizeofrawdata;
    sec->index = static_cast<int32_t>(i);
    sectiontable[i] = sec;
  }
  return true;
}

bool TCoffObjInput::read_object(TObjData* objdata) {
  uint32_t nsyms, symtabpos;
  uint64_t sechdrpos;
  // The order matters: names in section headers need the string table, symbols need the section
  // table, and relocations need the symbols.
  if (!read_fileheader(nsyms, symtabpos, sechdrpos) || !read_symtable(nsyms, symtabpos) ||
      !read_sectionheaders(objdata, sechdrpos) || !read_symbols(objdata, nsyms))
    return false;
  // readsectioncontent's outcome isn't visible in a result here, so a failure is recognised by the
  // error count having changed.
  const int32_t errors = errorcount();
  readsectioncontent(objdata);
  if (errorcount() != errors) return false;
  const bool stripdebug = strippingdebugsections();
  for (uint32_t i = 1; i <= sectioncount; ++i) {
    TCoffObjSection* sec = sectiontable[i];
    if (sec->coffreloccount == 0) continue;
    // The relocations of debug sections that will be left out needn't be read.
    if (stripdebug && sec->secoptions.contains(secopt_debug)) continue;
    if (!read_relocs(sec)) return false;
  }
  // Names have been copied into sections and symbols by now, so the raw tables can go.
  strtable.clear();
  symbuffer.clear();
  return true;
}

// A symbol record of either size, its fields the same.
struct TCoffObjInput::tsymrecord {
  std::string name;
  uint32_t value;
  int32_t section;
  uint8_t storage;
  uint8_t naux;
};

// i is a record index and must be below the symbol count. Four leading zero bytes mean that the
// next four are a string table offset; otherwise the name is in place, up to 8 bytes and perhaps
// without a terminator.
bool TCoffObjInput::decode_symbol(uint32_t i, tsymrecord& r) {
  const uint8_t* rec = &symbuffer[i * (bigobj ? sizeof(tcoffbigobjsymbol) : sizeof(tcoffsymbol))];
  if (get_le32(rec) == 0) {
    if (!read_str(get_le32(rec + 4), r.name)) {
      inputerror("Error reading coff symbol table");
      return false;
    }
  } else {
    size_t n = 0;
    while (n < 8 && rec[n] != 0) ++n;
    r.name.assign(reinterpret_cast<const char*>(rec), n);
  }
  if (bigobj) {
    tcoffbigobjsymbol s;
    std::memcpy(&s, rec, sizeof s);
    r.value = s.value;
    r.section = static_cast<int32_t>(uint32_t{s.sectionnumber});
    r.storage = s.storageclass;
    r.naux = s.numberofauxsymbols;
  } else {
    tcoffsymbol s;
    std::memcpy(&s, rec, sizeof s);
    r.value = s.value;
    // The cast through int16_t restores the sign, so 0xFFFF becomes -1, as in the big format where
    // the field is 32 bits wide.
    r.section = static_cast<int16_t>(uint16_t{s.sectionnumber});
    r.storage = s.storageclass;
    r.naux = s.numberofauxsymbols;
  }
  return true;
}

// Takes the selection mode from the auxiliary record of a section symbol. Unsupported, unknown or
// contradictory modes are reported and leave the section's mode as it was; repeating the same mode
// is accepted.
void TCoffObjInput::read_comdat(uint32_t auxindex, TCoffObjSection* sec, const std::string& name) {
  tcoffsectionaux aux;
  // The record is copied out since symbuffer is plain bytes, and both formats keep these fields at
  // the start of the slot.
  std::memcpy(&aux, &symbuffer[auxindex * (bigobj ? sizeof(tcoffbigobjsymbol) : sizeof(tcoffsymbol))], sizeof aux);
  TComdatSelection mode = TComdatSelection::unset;
  if (aux.selection >= uint8_t(TComdatSelection::noduplicates) && aux.selection <= uint8_t(TComdatSelection::largest))
    mode = static_cast<TComdatSelection>(aux.selection);
  else
    message2(exec_e_unknowncomdatselection, tostr(aux.selection), sec->getname());
  if (mode == TComdatSelection::exactmatch || mode == TComdatSelection::associative) {
    comment(level_error, "Associative or exact match COMDAT sections are not yet supported (symbol: " +
                             sec->getname() + ")");
  } else if (sec->comdatselection != TComdatSelection::unset && mode != TComdatSelection::unset &&
             sec->comdatselection != mode) {
    message2(exec_e_comdatselectionsection, sec->getname(), name);
  } else if (mode != TComdatSelection::unset) {
    sec->comdatselection = mode;
    const uint16_t assoc = aux.number;
    // The first associated section stays; a number beyond the section count is reported instead of
    // being used as an index.
    if (assoc != 0 && !sec->assocsection) {
      if (assoc <= sectioncount)
        sec->assocsection = sectiontable[assoc];
      else
        message1(exec_e_invalidassociative, sec->getname());
    }
  }
}

// symtable keeps the file's numbering. Slots of auxiliary records and of symbols that aren't
// modelled stay null, and read_relocs reports a relocation that refers to one of them.
bool TCoffObjInput::read_symbols(TObjData* objdata, uint32_t nsyms) {
  symtable.assign(nsyms, nullptr);
  for (uint32_t i = 0; i < nsyms; ++i) {
    tsymrecord r;
    if (!decode_symbol(i, r)) return false;
    tasmsymbind bind = AB_NONE;
    bool make = false, common = false;
    switch (r.storage) {
      case C_EXT:
        make = true;
        // In section 0 the value decides: zero is a reference to a symbol defined elsewhere,
        // anything else is a common symbol with the value as its size.
        if (r.section == 0 && r.value == 0)
          bind = AB_EXTERNAL;
        else if (r.section == 0) {
          bind = AB_COMMON;
          common = true;
        } else
          bind = AB_GLOBAL;
        break;
      case C_STAT:
      case C_LABEL:
        // Section -1 marks an absolute symbol, which belongs to no section and is skipped for
        // static and label storage.
        make = r.section != -1;
        bind = AB_LOCAL;
        break;
      case C_SECTION:
        make = true;
        bind = AB_LOCAL;
        break;
      case C_FCN:
      case C_FILE:
        break;
      default:
        comment(level_fatal, "Unsupported COFF symbol type " + tostr(r.storage) + " at index " + tostr(i) +
                                 " while reading " + inputfilename);
        return false;
    }
    TObjSymbol* s = nullptr;
    TCoffObjSection* sec = nullptr;
    if (make && bind != AB_EXTERNAL && !common) {
      // Symbols that need a section must name one in the table. A failure is reported but doesn't
      // stop the loop; the slot just stays null.
      if (r.section < 1 || static_cast<uint32_t>(r.section) > sectioncount) {
        inputerror("Failed reading coff file, invalid section index");
        make = false;
      } else {
        sec = sectiontable[static_cast<uint32_t>(r.section)];
      }
    }
    if (make) {
      s = objdata->symbolclass(&objdata->symbols, r.name);
      s->bind = bind;
      s->symtype = AT_FUNCTION;
      s->objsection = sec;
      s->offset = sec && r.value >= sec->mempos ? r.value - sec->mempos : 0;
      s->size = common ? r.value : 0;
      symtable[i] = s;
    }
    // A static symbol with value 0 and one auxiliary record is the form in which a section symbol
    // describes its section. The index test keeps read_comdat from reaching past the last record.
    if (r.storage == C_STAT && r.naux == 1 && r.value == 0 && s && sec && sec->secoptions.contains(secopt_comdat) &&
        i + 1 < nsyms)
      read_comdat(i + 1, sec, r.name);
    // Skips the auxiliary records, which would otherwise be decoded as symbols; the loop's own
    // increment moves on to the next real one.
    i += r.naux;
  }
  return true;
}

bool TCoffObjInput::read_relocs(TCoffObjSection* sec) {
  const uint64_t filesize = static_cast<uint64_t>(reader->getsize());
  uint64_t count = sec->coffreloccount < 0 ? 0 : static_cast<uint64_t>(sec->coffreloccount);
  uint64_t pos = sec->coffrelocpos;
  constexpr uint64_t recsize = sizeof(tcoffrelocation);
  tcoffrelocation rec;
  // Checked in full before the loop, which is why the reads that follow don't test their result.
  // With an overflowed count only the first record can be checked here; the rest follows once its
  // number is known.
  if (pos > filesize || filesize - pos < recsize * (count + (sec->coffreloccount < 0 ? 1 : 0))) {
    inputerror("Failed reading coff file, relocations outside the file");
    return false;
  }
  reader->seek(static_cast<int32_t>(pos));
  if (sec->coffreloccount < 0) {
    reader->read(&rec, sizeof rec);
    const uint32_t n = rec.virtualaddress;
    // The stored number includes the record itself, and overflow starts at 65536 relocations, so a
    // valid value is at least 65537. The count used below is one less.
    if (n <= 65536 || filesize - pos - recsize < recsize * uint64_t{n - 1}) {
      inputerror("Failed reading coff file, relocation overflow count");
      return false;
    }
    count = n - 1;
  }
  for (uint64_t k = 0; k < count; ++k) {
    reader->read(&rec, sizeof rec);
    const uint16_t typ = rec.type;
    const uint8_t kind = coffrelockind(typ);
    if (kind == RELOC_RAW) {
      inputerror("Failed reading coff file, illegal reloctype $" + hexstr(typ, 4));
      return false;
    }
    const uint32_t symidx = rec.symboltableindex;
    TObjSymbol* s = symidx < symtable.size() ? symtable[symidx] : nullptr;
    if (!s) {
      inputerror("Failed reading coff file, can't resolve symbol of relocation");
      return false;
    }
    const uint64_t at = rec.virtualaddress - sec->mempos;
    // Relocations are applied to the section's bytes later: they must lie in them.
    if (at >= sec->size) {
      inputerror("Failed reading coff file, relocation outside its section");
      return false;
    }
    sec->addsymreloc(at, s, static_cast<TObjRelocationType>(kind));
  }
  return true;
}


// ---------------------------------------------------------------------------
// The COFF image builder

namespace {
uint32_t load32(tdynamicarray& d, uint64_t ofs) {
  uint8_t b[4];
  d.seek(static_cast<uint32_t>(ofs));
  if (d.read(b, 4) != 4) internalerror(2026123070);
  return get_le32(b);
}

// ADR and ADRP: the signed 21-bit immediate immhi:immlo.
int64_t adrimm(uint32_t insn) {
  const uint32_t imm = ((insn >> 5) & 0x7FFFF) << 2 | ((insn >> 29) & 3);
  // Shifting bit 20 up to bit 31 and back arithmetically extends the sign: 0x1FFFFF becomes -1.
  return static_cast<int64_t>(static_cast<int32_t>(imm << 11) >> 11);
}

// Clears both parts of the immediate and leaves opcode and register alone. The low 2 bits go to
// bit 29, the next 19 to bit 5; d = 5 gives immlo 1 and immhi 1. Bits of d above the 21st are
// dropped.
uint32_t setadrimm(uint32_t insn, int64_t d) {
  const auto u = static_cast<uint32_t>(d);
  return (insn & ~((0x7FFFFu << 5) | (3u << 29))) | ((u & 3) << 29) | (((u >> 2) & 0x7FFFF) << 5);
}
}  // namespace

TCoffexeoutput::TCoffexeoutput(bool apeflag) : peflag(apeflag) {
  // Every address must fit a 32-bit RVA.
  maxmempos = 0xFFFFFFFF;
  objdataclass = new_pecoffobjdata;
  objdataclassname = "TPECoffObjData";
}

// Sorts only for patterns with a $, where the text after it fixes the order, as with .idata$2
// before .idata$4. The sort is stable, so sections with equal names keep their link order.
void TCoffexeoutput::order_objsectionlist(TJXObjectList& list, std::string_view pattern) {
  if (pattern.find('$') == std::string_view::npos) return;
  std::vector<TObjSection*> v;
  for (int32_t i = 0; i < list.count(); ++i) v.push_back(list.at<TObjSection>(i));
  std::stable_sort(v.begin(), v.end(),
                   [](TObjSection* a, TObjSection* b) { return a->nameview() < b->nameview(); });
  for (int32_t i = 0; i < list.count(); ++i) list.setitem(i, v[static_cast<size_t>(i)]);
}

// Patches each relocated field in the section's data. The field already holds an addend or an
// instruction, which is read, combined with the target's address and written back, so running this
// twice on a section would add the address twice.
void TCoffexeoutput::dorelocationfixup(TObjSection* objsec) {
  if (!objsec->relocations) return;
  for (int32_t i = 0; i < objsec->relocations->count(); ++i) {
    auto* r = objsec->relocations->at<TObjRelocation>(i);
    const uint8_t kind = r->gettype();
    if (kind == RELOC_NONE) continue;
    tdynamicarray& d = *objsec->data;
    // A neutral relocation has no target to look up; its 4 bytes are just cleared.
    if (kind == RELOC_NEUTRAL) {
      d.seek(static_cast<uint32_t>(r->dataoffset));
      const uint32_t zero = 0;
      d.write(&zero, 4);
      continue;
    }
    // Only RELOC_ABSOLUTE is a full 64-bit field. The other kinds are 32-bit values or single
    // ARM64 instructions.
    const uint32_t len = kind == RELOC_ABSOLUTE ? 8 : 4;
    if (r->dataoffset + len > objsec->size) internalerror(2026123071);
    uint64_t a = load32(d, r->dataoffset);
    if (len == 8) a |= uint64_t{load32(d, r->dataoffset + 4)} << 32;
    TObjSection* target;
    uint64_t t;
    if (r->symbol) {
      target = r->symbol->objsection;
      t = r->symbol->address();
    } else if (r->objsection) {
      target = r->objsection;
      t = target->mempos;
    } else {
      internalerror(200205183);
    }
    uint64_t field;
    if (!target || !target->used) {
      // Loaded code must not refer to a section that was removed. Debug information may describe
      // such code, and then gets zero instead of an address.
      if (!objsec->secoptions.contains(secopt_debug)) internalerror(200603061);
      field = 0;
    } else {
      const uint64_t p = objsec->mempos + r->dataoffset;
      const bool sameobj = target->objdata == objsec->objdata;
      const auto* coffsec = dynamic_cast<const TCoffObjSection*>(target);
      // The addend contains the header address only for targets in the object that the relocation
      // came from, so nothing is subtracted for others.
      const uint64_t headerpos = sameobj && coffsec ? coffsec->headermempos : 0;
      switch (kind) {
        case RELOC_ABSOLUTE:
        case RELOC_ABSOLUTE32:
          field = a - headerpos + t + imagebase;
          break;
        case RELOC_BRANCH26: {
          const auto insn = static_cast<uint32_t>(a);
          // The immediate counts 4-byte instructions. The shifts by 6 extend its sign, so a field
          // of 0x3FFFFFF is -1 and stands for -4 bytes.
          const int64_t imm = static_cast<int64_t>(static_cast<int32_t>((insn & 0x3FFFFFF) << 6) >> 6) * 4;
          const int64_t disp = imm + static_cast<int64_t>(t - p);
          const uint64_t hi = (static_cast<uint64_t>(disp) >> 2) >> 58;
          if (hi != 0 && hi != 0xF) internalerror(2020032202);
          field = (insn & 0xFC000000u) | ((static_cast<uint64_t>(disp) >> 2) & 0x3FFFFFF);
          break;
        }
        case RELOC_ADR_LO21:
          field = setadrimm(static_cast<uint32_t>(a), adrimm(static_cast<uint32_t>(a)) + static_cast<int64_t>(t - p));
          break;
        case RELOC_ADRP_PAGE:
          // The instruction holds the addend in bytes (a label inside its
          // section), not in pages.
          field = setadrimm(static_cast<uint32_t>(a),
                            ((static_cast<int64_t>(t) + adrimm(static_cast<uint32_t>(a))) >> 12) -
                                static_cast<int64_t>(p >> 12));
          break;
        // Only the low 12 bits matter here. The addend is included in both this and the matching
        // ADRP, so a carry reaches the page: with target 0x5FF0 and addend 0x20, ADRP uses page 6
        // and this field gets 0x010.
        case RELOC_ADD_LO12: {
          const auto insn = static_cast<uint32_t>(a);
          const uint32_t imm = (((insn >> 10) & 0xFFF) + static_cast<uint32_t>(t)) & 0xFFF;
          field = (insn & ~(0xFFFu << 10)) | (imm << 10);
          break;
        }
        case RELOC_LDST_LO12: {
          const auto insn = static_cast<uint32_t>(a);
          // Load and store offsets count units of the access size. The top two bits give 1, 2, 4
          // or 8 bytes, and 128-bit vector registers use 16. For an 8-byte load with field 2 and
          // target 0x5010, the offset is 0x020 and the new field 4.
          uint32_t scale = 1u << (insn >> 30);
          if ((insn & (1u << 26)) && (insn & (1u << 23))) scale = 16;
          const uint32_t ofs = ((((insn >> 10) & 0xFFF) * scale) + static_cast<uint32_t>(t)) & 0xFFF;
          field = (insn & ~(0xFFFu << 10)) | ((ofs / scale) << 10);
          break;
        }
        case RELOC_RELATIVE32:
          // Counts from the byte after the 4-byte field: target address plus addend minus the
          // place minus 4. It depends on no image base.
          field = a - objsec->mempos + t - (r->dataoffset + 4);
          break;
        case RELOC_RVA:
          field = a - headerpos + t;
          break;
        case RELOC_SECREL32:
          field = a - (sameobj && target->exesection ? target->exesection->mempos : 0) + t;
          break;
        default:
          internalerror(200604014);
      }
    }
    uint8_t b[8];
    put_le64(b, field);
    d.seek(static_cast<uint32_t>(r->dataoffset));
    d.write(b, len);
    // A 32-bit field can't hold every address of a 64-bit image, so the user is warned; .stab
    // entries are exempt.
    if (kind == RELOC_ABSOLUTE32 && objsec->nameview() != ".stab")
      message2(exec_w_objectabsolute32bit, objsec->objdata ? objsec->objdata->name : std::string(),
               r->symbol ? r->symbol->getname() : target->getname());
  }
}


// ---------------------------------------------------------------------------
// The PE image

namespace {
constexpr uint32_t pe_headersize = sizeof(tpeheaders);
// Leaves 0 as it is and treats an alignment of 0 or 1 as none.
uint64_t alignup(uint64_t v, uint64_t a) { return a > 1 && v != 0 ? align_objsecofs(v, a) : v; }

// Mode 1 writes symbols regardless of settings, mode 0 only when the link isn't stripped, and any
// other mode not at all.
bool symbolswritten(uint8_t mode) {
  return mode == 1 || (mode == 0 && !current_settings.global_switches.contains(gs_link_strip));
}
}  // namespace

TPECoffexeoutput::TPECoffexeoutput() : TCoffexeoutput(true) {}

void TPECoffexeoutput::mempos_start() {
  if (relocsection) {
    // .reloc gets its contents only when its turn in the layout comes, so it has to be enabled
    // before addresses are assigned, though it may still be empty.
    TExeSection* reloc = findexesection(".reloc");
    if (!reloc) internalerror(2012072403);
    reloc->disabled = false;
  }
  TExeOutput::mempos_start();
}

void TPECoffexeoutput::mempos_header() {
  // Reserves address space for the headers ahead of the first section; std::max keeps the section
  // count from going negative.
  setcurrmempos(pe_headersize + sizeof(tcoffsectionheader) * static_cast<uint64_t>(std::max(exesections.count() - 2, 0)));
}

void TPECoffexeoutput::mempos_exesection(std::string_view aname) {
  // The entries need the final addresses of the sections laid out so far, and the size of .reloc
  // must be known before the base class places it. Hence the call at exactly this point.
  if (aname == ".reloc") generaterelocs();
  TExeOutput::mempos_exesection(aname);
}

void TPECoffexeoutput::datapos_header() {
  int32_t n = 0;
  // Numbers start at 1 and skip empty slots. write_sectiontable skips the same slots, so the
  // numbers in the symbol table match the positions in the section table.
  for (int32_t i = 0; i < exesections.count(); ++i)
    if (auto* s = exesections.at<TExeSection>(i)) s->secnumber = ++n;
  sectioncount = static_cast<uint16_t>(n);
  currdatapos = pe_headersize + sizeof(tcoffsectionheader) * uint64_t{sectioncount};
}

void TPECoffexeoutput::datapos_symbols() {
  TExeOutput::datapos_symbols();
  symcount = static_cast<uint64_t>(exesymbols.count());
  // writedata pads the file to the same alignment after the contents and checks that it arrives at
  // this position.
  sympos = alignup(currdatapos, sectiondataalign);
  currdatapos += sizeof(tcoffsymbol) * symcount;
}

// Builds the base relocation table: one block for each 4096-byte page, with an 8-byte header of
// page address and block size followed by 2-byte entries. relocsgenerated keeps a second call from
// adding everything again.
void TPECoffexeoutput::generaterelocs() {
  if (!relocsection || relocsgenerated) return;
  TExeSection* relocexe = findexesection(".reloc");
  if (!relocexe) return;
  TObjSection* reloc =
      internalobjdata->createsection(".reloc", 0, TObjSectionOptions{secopt_data, secopt_keep}, true);
  relocexe->addobjsection(reloc, false);
  bool havepage = false;
  uint32_t page = 0;
  uint64_t header = 0;
  auto finish = [&] {
    if (!havepage) return;
    // Blocks are padded to a multiple of 4 and the size covers header and padding. Three entries
    // make 8 + 6 = 14 bytes, so two zero bytes follow and the size is 16.
    reloc->writezeros(align_objsecofs(reloc->size, 4) - reloc->size);
    tle32 blocksize;
    blocksize = static_cast<uint32_t>(reloc->size - header);
    reloc->data->seek(static_cast<uint32_t>(header + 4));
    reloc->data->write(&blocksize, sizeof blocksize);
    // Returns to the end after patching the header, since later writes append to the block data.
    reloc->data->seek(static_cast<uint32_t>(reloc->size));
  };
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec) continue;
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j) {
      auto* sec = exesec->objsectionlist.at<TObjSection>(j);
      if (!sec->secoptions.contains(secopt_load) || !sec->relocations) continue;
      for (int32_t k = 0; k < sec->relocations->count(); ++k) {
        auto* r = sec->relocations->at<TObjRelocation>(k);
        const uint8_t kind = r->gettype();
        // Only fields holding a full address change when the image is loaded elsewhere. RVAs and
        // distances stay right.
        if (kind != RELOC_ABSOLUTE && kind != RELOC_ABSOLUTE32) continue;
        const auto ofs = static_cast<uint32_t>(sec->mempos + r->dataoffset);
        // Addresses must not go back below the current page, as blocks are written once and in
        // order. Sections and their relocations therefore have to come in ascending order, page by
        // page.
        if (havepage && ofs < page) internalerror(2007062701);
        if (!havepage || ofs - page >= 4096) {
          finish();
          havepage = true;
          page = ofs & ~0xFFFu;
          header = reloc->size;
          uint8_t hdr[8] = {};
          put_le32(hdr, page);
          reloc->write(hdr, sizeof hdr);
        }
        tle16 entry;
        // The type is in the top 4 bits, 10 for 64-bit and 3 for 32-bit fields, and the offset
        // within the page below. A 64-bit field at 0x3128 gives page 0x3000 and entry 0xA128.
        entry = static_cast<uint16_t>((kind == RELOC_ABSOLUTE ? 10 : 3) << 12 | (ofs - page));
        reloc->write(&entry, sizeof entry);
      }
    }
  }
  finish();
  relocsgenerated = true;
}

void TPECoffexeoutput::fill_dosheader(tpeheaders& h) {
  // DOS header and the program that says it can't run there.
  h.dos.e_magic = 'M' | 'Z' << 8;
  h.dos.e_cblp = 0x90;
  h.dos.e_cp = 3;
  h.dos.e_cparhdr = 4;
  h.dos.e_maxalloc = 0xFFFF;
  h.dos.e_sp = 0xB8;
  h.dos.e_lfarlc = 0x40;
  h.dos.e_lfanew = offsetof(tpeheaders, signature);
  static const uint8_t dosprog[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  std::copy(std::begin(dosprog), std::end(dosprog), h.dosstub);
  // The text ends with $, as DOS expects for printed strings, so the C terminator is left out of
  // the copy.
  const char dosmsg[] = "This program cannot be run in DOS mode.\r\r\n$";
  std::copy(dosmsg, dosmsg + sizeof dosmsg - 1, h.dosstub + sizeof dosprog);
  // The two remaining signature bytes are zero because writedata value-initialises the headers.
  h.signature[0] = 'P';
  h.signature[1] = 'E';
}

void TPECoffexeoutput::fill_coffheader(tcoffheader& h, bool writesyms, bool writestrs) {
  // Executable image, line numbers stripped and large addresses supported. The bits below add DLL
  // (0x2000), relocations stripped (0x0001), debug information stripped (0x0200) and local symbols
  // stripped (0x0008).
  uint32_t chars = 0x0002 | 0x0004 | 0x0020;
  if (issharedlibrary) chars |= 0x2000;
  if (!findexesection(".reloc")) chars |= 0x0001;
  if (!findexesection(".stab") && !findexesection(".debug_info") && !findexesection(".gnu_debuglink"))
    chars |= 0x0200;
  if (!writesyms) chars |= 0x0008;
  if (setpeflagssetexplicity) chars |= static_cast<uint32_t>(peflags) & 0xFFFF;
  h.machine = COFF_MACHINE_ARM64;
  h.numberofsections = sectioncount;
  // The string table has no pointer of its own: it is found right behind the symbols. So the
  // position is set even when only strings are written, with a symbol count of 0.
  h.pointertosymboltable = writestrs ? static_cast<uint32_t>(sympos) : 0;
  h.numberofsymbols = writesyms ? static_cast<uint32_t>(symcount) : 0;
  h.sizeofoptionalheader = sizeof(tpeoptionalheader64);
  h.characteristics = static_cast<uint16_t>(chars);
}

void TPECoffexeoutput::fill_optionalheader(tpeoptionalheader64& o) {
  // .text and .data must exist, which writedata checks first; .bss may be missing.
  TExeSection* text = findexesection(".text");
  TExeSection* data = findexesection(".data");
  TExeSection* bss = findexesection(".bss");
  o.magic = PE32PLUS_MAGIC;
  o.majorlinkerversion = 3;
  o.minorlinkerversion = 31;
  o.sizeofcode = static_cast<uint32_t>(text->size);
  o.sizeofinitializeddata = static_cast<uint32_t>(data->size);
  o.sizeofuninitializeddata = bss ? static_cast<uint32_t>(bss->size) : 0;
  o.addressofentrypoint = entrysym ? static_cast<uint32_t>(entrysym->address()) : 0;
  o.baseofcode = static_cast<uint32_t>(text->mempos);
  o.imagebase = imagebase;
  o.sectionalignment = static_cast<uint32_t>(sectionmemalign);
  o.filealignment = static_cast<uint32_t>(sectiondataalign);
  o.majoroperatingsystemversion = peosversionsetexplicitly ? peosversionmajor : 4;
  o.minoroperatingsystemversion = peosversionsetexplicitly ? peosversionminor : 0;
  o.majorimageversion = peuserversionsetexplicitly ? peuserversionmajor : dllmajor;
  o.minorimageversion = peuserversionsetexplicitly ? peuserversionminor : dllminor;
  o.majorsubsystemversion = pesubsysversionsetexplicitly ? pesubsysversionmajor : 4;
  o.minorsubsystemversion = pesubsysversionsetexplicitly ? pesubsysversionminor : 0;
  // currmempos has to be final, past the last section, because the loader reserves this much
  // address space.
  o.sizeofimage = static_cast<uint32_t>(alignup(currmempos, sectionmemalign));
  // The headers extend to the contents of .text, which relies on .text being the first section in
  // the file.
  o.sizeofheaders = static_cast<uint32_t>(text->datapos);
  o.subsystem = apptype == app_gui ? 2 : 3;
  o.dllcharacteristics =
      static_cast<uint16_t>(0x0160 | (setpeoptflagssetexplicity ? static_cast<uint32_t>(peoptflags) & 0xFFFF : 0));
  o.sizeofstackreserve = maxstacksizesetexplicity ? maxstacksize : static_cast<uint64_t>(stacksize);
  o.sizeofstackcommit = minstacksizesetexplicity ? minstacksize : 0x1000;
  o.sizeofheapreserve = 0x100000;
  o.sizeofheapcommit = 0x1000;
  o.numberofrvaandsizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
  auto directory = [&](int idx, uint64_t rva, uint64_t size) {
    o.datadirectory[idx].virtualaddress = static_cast<uint32_t>(rva);
    o.datadirectory[idx].size = static_cast<uint32_t>(size);
  };
  if (TExeSection* idata = findexesection(".idata")) {
    uint64_t size = idata->size;
    TObjSection* iat = nullptr;
    uint64_t iatend = 0;
    for (int32_t j = 0; j < idata->objsectionlist.count(); ++j) {
      auto* s = idata->objsectionlist.at<TObjSection>(j);
      // The import directory proper ends where the first lookup table begins; the size comparison
      // makes later .idata$4 parts leave the result alone. Comparing the beginning of the name
      // also covers parts with a file name appended.
      if (s->nameview().starts_with(".idata$4") && size == idata->size) size = s->mempos - idata->mempos;
      if (s->nameview().starts_with(".idata$5")) {
        // The address table runs from the first .idata$5 part to the next part of another kind.
        // Without such a part no entry is written. This relies on the parts being sorted by name.
        if (!iat) iat = s;
      } else if (iat && !iatend) {
        iatend = s->mempos;
      }
    }
    directory(IMAGE_DIRECTORY_ENTRY_IMPORT, idata->mempos, size);
    if (iat && iatend) directory(IMAGE_DIRECTORY_ENTRY_IAT, iat->mempos, iatend - iat->mempos);
  }
  if (auto* tls = static_cast<TExeSymbol*>(exesymbols.find("_tls_used")); tls && tls->objsymbol)
    directory(IMAGE_DIRECTORY_ENTRY_TLS, tls->objsymbol->address(), 40);
  const std::pair<int, const char*> dirs[] = {{IMAGE_DIRECTORY_ENTRY_EXPORT, ".edata"},
                                              {IMAGE_DIRECTORY_ENTRY_RESOURCE, ".rsrc"},
                                              {IMAGE_DIRECTORY_ENTRY_EXCEPTION, ".pdata"},
                                              {IMAGE_DIRECTORY_ENTRY_BASERELOC, ".reloc"}};
  for (const auto& [idx, name] : dirs)
    if (TExeSection* s = findexesection(name)) directory(idx, s->mempos, s->size);
}

void TPECoffexeoutput::write_sectiontable(std::string& strbuffer) {
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* s = exesections.at<TExeSection>(i);
    if (!s) continue;
    tcoffsectionheader e{};
    const std::string name = s->getname();
    if (name.size() > 8) {
      // Offsets include the 4-byte length that writedata puts before the strings.
      const std::string ref = "/" + tostr(strbuffer.size() + 4);
      std::copy(ref.begin(), ref.end(), e.name);
      strbuffer += name;
      strbuffer += '\0';
    } else {
      std::copy(name.begin(), name.end(), e.name);
    }
    e.virtualsize = static_cast<uint32_t>(s->size);
    e.virtualaddress = static_cast<uint32_t>(s->mempos);
    // A section left out of this file (the code in the debug file) has
    // no contents here.
    const bool written = writtenintofile(s);
    // The file size is rounded up to the file alignment, while virtualsize keeps the exact size.
    e.sizeofrawdata = written ? static_cast<uint32_t>(alignup(s->size, sectiondataalign)) : 0;
    e.pointertorawdata = written && s->size > 0 ? static_cast<uint32_t>(s->datapos) : 0;
    // The image section is writable when any of its parts is (a writable
    // constant in read-only data), whichever part came first.
    TObjSectionOptions options = s->secoptions;
    for (int32_t k = 0; k < s->objsectionlist.count(); ++k)
      if (s->objsectionlist.at<TObjSection>(k)->secoptions.contains(secopt_write)) options.include(secopt_write);
    // Alignment and linker bits have a meaning only in object files and are removed for an image.
    e.characteristics = encode_pe_section_flags(options, s->secalign) &
                        ~(IMAGE_SCN_ALIGN_MASK | IMAGE_SCN_LNK_INFO | IMAGE_SCN_LNK_REMOVE | IMAGE_SCN_LNK_COMDAT);
    writer->write(&e, sizeof e);
  }
}

void TPECoffexeoutput::write_symboltable(std::string& strbuffer) {
  for (int32_t i = 0; i < exesymbols.count(); ++i) {
    auto* es = exesymbols.at<TExeSymbol>(i);
    tcoffsymbol e{};
    // An empty slot still gets a blank record, because the header's symbol count and the reserved
    // space include all of exesymbols.
    const std::string name = es ? es->getname() : std::string();
    if (name.size() > 8) {
      put_le32(e.name + 4, static_cast<uint32_t>(strbuffer.size() + 4));
      strbuffer += name;
      strbuffer += '\0';
    } else {
      std::copy(name.begin(), name.end(), e.name);
    }
    TObjSymbol* sym = es ? es->objsymbol : nullptr;
    TExeSection* exesec = sym && sym->objsection ? sym->objsection->exesection : nullptr;
    const uint64_t addr = sym ? sym->address() : 0;
    // Values are relative to the start of the image section. A symbol without one is written as
    // absolute, with section number -1 and its plain address.
    e.value = static_cast<uint32_t>(exesec ? addr - exesec->mempos : addr);
    e.sectionnumber = exesec ? static_cast<uint16_t>(exesec->secnumber) : 0xFFFF;
    e.storageclass = sym && sym->bind == AB_LOCAL ? IMAGE_SYM_CLASS_STATIC : IMAGE_SYM_CLASS_EXTERNAL;
    writer->write(&e, sizeof e);
  }
}

// Expects addresses and file positions to be assigned already. The section table is written before
// the symbols, and both add long names to strbuffer, so the string table has to be last.
bool TPECoffexeoutput::writedata() {
  std::string strbuffer;
  if (!findexesection(".text") || !findexesection(".data")) internalerror(2006022302);
  const bool writesyms = symbolswritten(exewritemode);
  // A separate debug file in mode 2 gets a string table without symbols, because long section
  // names are stored there too.
  const bool writestrs =
      writesyms || (exewritemode == 2 && current_settings.global_switches.contains(gs_link_separate_dbg_file));
  tpeheaders h{};
  fill_dosheader(h);
  fill_coffheader(h.coff, writesyms, writestrs);
  fill_optionalheader(h.opt);
  writer->write(&h, sizeof h);
  write_sectiontable(strbuffer);
  writeexesectioncontent();
  writer->writezeros(static_cast<uint32_t>(alignup(writer->size, sectiondataalign) - writer->size));
  if (writesyms || writestrs) {
    if (writer->size != sympos) internalerror(200602252);
  }
  if (writesyms) write_symboltable(strbuffer);
  if (writestrs) {
    tle32 n;
    n = static_cast<uint32_t>(strbuffer.size() + 4);
    writer->write(&n, sizeof n);
    writer->write(strbuffer.data(), static_cast<uint32_t>(strbuffer.size()));
  }
  return true;
}


// Creates the import sections and marks the symbols found in DLLs as defined, so that they no
// longer count as unresolved. The tables are filled later by afterunusedsectionremoval, when it is
// known which imports are used; libs is kept by pointer and must live until then.
void TPECoffexeoutput::generatelibraryimports(TJXHashObjectList& libs) {
  importlibraries = &libs;
  auto make = [this](uint8_t kind, std::string_view name) {
    TObjSection* sec = internalobjdata->createsection(kind, name, 0);
    TObjSectionOptions o = sec->secoptions;
    // The sections are still empty and nothing refers to them yet, so they have to be kept
    // explicitly.
    o.include(secopt_keep);
    sec->setsecoptions(o);
    return sec;
  };
  textsection = make(sec_code, ".text");
  idata2section = make(16, "");
  idata4section = make(17, "");
  idata5section = make(18, "");
  idata6section = make(19, "");
  idata7section = make(20, "");
  for (int32_t i = 0; i < libs.count(); ++i) {
    auto* lib = libs.at<TImportLibrary>(i);
    for (int32_t j = 0; j < lib->importsymbols.count(); ++j) {
      auto* imp = lib->importsymbols.at<TImportSymbol>(j);
      auto* exesym = static_cast<TExeSymbol*>(exesymbols.find(imp->mangledname));
      // A symbol defined by an object isn't imported, and when several libraries offer a name the
      // first one gets it, since the state is changed at once.
      if (exesym && exesym->state != symstate_defined) {
        imp->cachedexesymbol = exesym;
        exesym->state = symstate_defined;
      }
    }
  }
  packunresolvedexesymbols("after DLL imports");
}

// Writes the import tables for the symbols still in use. Each reference is made to the current end
// of its target section, so a reference must be written before the data it points to.
void TPECoffexeoutput::afterunusedsectionremoval() {
  if (!importlibraries) return;
  auto rva = [this](TObjSection* from, TObjSection* to) {
    internalobjdata->setsection(from);
    from->writereloc_internal(to, static_cast<int64_t>(to->size), 4, RELOC_RVA);
  };
  // A lookup or address entry: by ordinal, or the RVA of the hint/name entry.
  auto tableentry = [&](TObjSection* sec, int32_t ordinal) {
    if (ordinal > 0) {
      uint8_t e[8];
      put_le32(e, static_cast<uint32_t>(ordinal));
      // Sets bit 63 of the 8-byte entry, which marks an import by ordinal.
      put_le32(e + 4, 0x80000000u);
      sec->write(e, sizeof e);
    } else {
      // The 4-byte RVA is filled up with zeros to the 8 bytes of a PE32+ entry.
      rva(sec, idata6section);
      sec->writezeros(4);
    }
  };
  for (int32_t i = 0; i < importlibraries->count(); ++i) {
    auto* lib = importlibraries->at<TImportLibrary>(i);
    bool started = false;
    for (int32_t j = 0; j < lib->importsymbols.count(); ++j) {
      auto* imp = lib->importsymbols.at<TImportSymbol>(j);
      if (!imp->cachedexesymbol || !imp->cachedexesymbol->used) continue;
      // The descriptor is written at the first used symbol, so a library without any gets none.
      if (!started) {
        started = true;
        if (exemap) {
          exemap->add("");
          exemap->add("Importing from DLL " + lib->getname());
        }
        // A descriptor has 20 bytes: lookup table RVA, 8 zero bytes, name RVA and address table
        // RVA. The name is written just after its RVA was taken from the end of the section.
        rva(idata2section, idata4section);
        idata2section->writezeros(8);
        rva(idata2section, idata7section);
        rva(idata2section, idata5section);
        idata7section->writestr(extractfilename(lib->getname()));
        idata7section->writezeros(1);
      }
      if (exemap)
        exemap->add(" Importing Function " + imp->getname() +
                    (imp->ordinal >= 1 ? " (OrdNr=" + tostr(imp->ordinal) + ")" : std::string()));
      tableentry(idata4section, imp->ordinal);
      TObjSymbol* result;
      if (imp->isvar) {
        internalobjdata->setsection(idata5section);
        // A variable is defined directly at its address table entry, which is appended below. A
        // function gets a thunk in .text instead, so that it can be called like a local one.
        result = internalobjdata->symboldefine(imp->mangledname, AB_GLOBAL, AT_DATA);
      } else {
        internalobjdata->setsection(textsection);
        textsection->writezeros(align_objsecofs(textsection->size, 16) - textsection->size);
        result = internalobjdata->symboldefine("_" + imp->mangledname, AB_GLOBAL, AT_FUNCTION);
        for (uint32_t insn : pe_import_thunk) {
          tle32 w;
          w = insn;
          textsection->write(&w, sizeof w);
        }
        // The address of the table entry follows the thunk's instructions. It is taken before that
        // entry is written, and as a RELOC_ABSOLUTE field it also gets a base relocation.
        textsection->writereloc_internal(idata5section, static_cast<int64_t>(idata5section->size), 8,
                                         RELOC_ABSOLUTE);
        if (textsection->size % 2) {
          const uint8_t pad = 0x90;
          textsection->write(&pad, 1);
        }
      }
      // Both table entries must precede the hint and name below: idata6section hasn't grown
      // between them, so they refer to the same place.
      tableentry(idata5section, imp->ordinal);
      if (imp->ordinal <= 0) {
        tle16 hint;
        // A negative ordinal carries a hint: -5 means import by name with hint 5. Zero means by
        // name without a hint.
        hint = static_cast<uint16_t>(imp->ordinal < 0 ? -static_cast<int64_t>(imp->ordinal) : 0);
        idata6section->write(&hint, sizeof hint);
        idata6section->writestr(imp->getname());
        idata6section->writezeros(1);
        // Keeps the next hint, a 16-bit value, at an even offset.
        if (idata6section->size % 2) idata6section->writezeros(1);
      }
      // Linked both ways, so that references through the image symbol arrive at the thunk or table
      // entry just defined.
      result->exesymbol = imp->cachedexesymbol;
      imp->cachedexesymbol->objsymbol = result;
    }
    if (started) {
      // A zero entry ends the lookup and address tables of each library.
      idata4section->writezeros(8);
      idata5section->writezeros(8);
    }
  }
  // The empty-section check ran before the tables were written: an output
  // section that holds them now stays in the image (not the debug sections
  // a stripped image leaves out).
  const bool dropdebug = strippingdebugsections();
  for (int32_t i = 0; i < exesections.count(); ++i) {
    auto* exesec = exesections.at<TExeSection>(i);
    if (!exesec || !exesec->disabled) continue;
    if (dropdebug && exesec->secoptions.contains(secopt_debug)) continue;
    for (int32_t j = 0; j < exesec->objsectionlist.count(); ++j)
      if (exesec->objsectionlist.at<TObjSection>(j)->size > 0) exesec->disabled = false;
  }
  // Has to come last, after the image symbols have received their new definitions.
  fixupsymbols();
}

// Nothing refers to .pdata, so its parts are kept by looking the other way: a part is used as soon
// as a function it describes is. Newly marked parts go on the worklist so that what they refer to
// is followed as well.
void TPECoffexeoutput::marktargetspecificsections(TJXObjectList& worklist) {
  TExeSection* pdata = findexesection(".pdata");
  if (!pdata) return;
  for (int32_t i = 0; i < pdata->objsectionlist.count(); ++i) {
    auto* sec = pdata->objsectionlist.at<TObjSection>(i);
    if (sec->used || !sec->relocations) continue;
    // Looks at every second relocation, taking them as pairs in which the first one names the
    // function.
    for (int32_t k = 0; k < sec->relocations->count(); k += 2) {
      auto* r = sec->relocations->at<TObjRelocation>(k);
      if (!r->symbol) internalerror(2013041201);
      // A non-local symbol may be defined in another object, so the definition chosen for the
      // image is the one tested.
      TObjSymbol* s = r->symbol->exesymbol && r->symbol->bind != AB_LOCAL ? r->symbol->exesymbol->objsymbol
                                                                         : r->symbol;
      if (s->objsection && s->objsection->used) {
        sec->used = true;
        worklist.add(sec);
        break;
      }
    }
  }
}

// Calls readdllproc for each exported name, in table order. False is returned after an error and
// also, with just a warning, for a DLL without exports; names delivered before an error aren't
// taken back.
bool readdllimports(const std::string& dllname, const TReadDLLProc& readdllproc) {
  std::ifstream f(dllname, std::ios::binary);
  auto readat = [&f](uint64_t pos, void* buf, size_t n) {
    // A failed read leaves the stream in an error state that would make later seeks fail.
    f.clear();
    f.seekg(static_cast<std::streamoff>(pos));
    return static_cast<bool>(f.read(static_cast<char*>(buf), static_cast<std::streamsize>(n)));
  };
  tdosheader dos;
  uint8_t dosstub[64];
  if (!f || !readat(0, &dos, sizeof dos) || !readat(sizeof dos, dosstub, sizeof dosstub) || dos.e_magic != ('M' | 'Z' << 8)) {
    comment(level_error, "Invalid DLL " + dllname + ", Dos Header invalid");
    return false;
  }
  const uint32_t peofs = dos.e_lfanew;
  uint8_t sig[4];
  if (!readat(peofs, sig, 4) || std::memcmp(sig, "PE\0\0", 4) != 0) {
    comment(level_error, "Invalid DLL " + dllname + ": invalid magic code");
    return false;
  }
  tcoffheader coff;
  // Only ARM64 DLLs with a complete 64-bit optional header are accepted, so its data directories
  // can be read at fixed positions.
  if (!readat(peofs + 4, &coff, sizeof coff) || coff.machine != COFF_MACHINE_ARM64 ||
      coff.sizeofoptionalheader != sizeof(tpeoptionalheader64)) {
    comment(level_error, "Invalid DLL " + dllname + ", invalid header size");
    return false;
  }
  tpeoptionalheader64 opt;
  if (!readat(peofs + 4 + sizeof coff, &opt, sizeof opt)) {
    comment(level_error, "Error reading coff file " + dllname);
    return false;
  }
  const uint32_t exportrva = opt.datadirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].virtualaddress;
  struct tsec {
    uint32_t va, vsize, rawsize, rawpos;
  };
  std::vector<tsec> secs;
  const uint16_t nsecs = coff.numberofsections;
  const uint64_t sectable = peofs + 4 + sizeof coff + sizeof opt;
  const tsec* exportsec = nullptr;
  for (uint16_t i = 0; i < nsecs && !exportsec; ++i) {
    tcoffsectionheader h;
    if (!readat(sectable + sizeof h * i, &h, sizeof h)) {
      comment(level_error, "Error reading coff file " + dllname);
      return false;
    }
    secs.push_back({h.virtualaddress, h.virtualsize, h.sizeofrawdata, h.pointertorawdata});
    const tsec& s = secs.back();
    // The loop ends as soon as this is set, so no later push_back can move the vector's elements
    // under the pointer.
    if (exportrva != 0 && exportrva >= s.va && exportrva - s.va < s.vsize) exportsec = &s;
  }
  if (!exportsec) {
    comment(level_warning, "DLL " + dllname + " does not contain any exports");
    return false;
  }
  const tsec sec = *exportsec;
  // Only what lies in the section's file data is read: a table or a name
  // that does not is an invalid export.
  auto readrva = [&](uint32_t rva, void* buf, size_t n) {
    // The test uses the size in the file, since a section may be larger in memory than on disk.
    // Widening n to 64 bits keeps the sum from wrapping.
    if (rva < sec.va || rva - sec.va >= sec.vsize || rva - sec.va + uint64_t{n} > sec.rawsize) return false;
    return readat(uint64_t{sec.rawpos} + (rva - sec.va), buf, n);
  };
  tpeexportdirectory dir;
  if (!readrva(exportrva, &dir, sizeof dir)) {
    comment(level_error, "DLL does contains invalid exports");
    return false;
  }
  const uint32_t nnames = dir.numberofnames, namesrva = dir.addressofnames;
  for (uint32_t i = 0; i < nnames; ++i) {
    tle32 w;
    if (!readrva(namesrva + 4 * i, &w, sizeof w)) {
      comment(level_error, "DLL does contains invalid exports");
      return false;
    }
    const uint32_t namerva = w;
    if (namerva < sec.va || namerva - sec.va > sec.vsize) {
      comment(level_error, "DLL does contains invalid exports");
      return false;
    }
    // Up to 253 bytes, fewer at the end of the section's data.
    char name[254] = {};
    const uint64_t avail = namerva - sec.va < sec.rawsize ? sec.rawsize - (namerva - sec.va) : 0;
    // Near the end of the data fewer bytes are asked for, so a short last name can still be read.
    // The result is cut at the first zero byte, or at 253 bytes if there is none.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(253, avail));
    if (n == 0 || !readrva(namerva, name, n)) {
      comment(level_error, "DLL does contains invalid exports");
      return false;
    }
    readdllproc(dllname, std::string(name, strnlen(name, n)));
  }
  return true;
}

}  // namespace zrk
