/*
 * Reads 64-bit ELF relocatable objects and shared libraries into the linker's object model, and
 * supplies that model's ELF section types, section names and relocation writing. A read runs in a
 * fixed order: file header, section headers, symbol table location, then either the dynamic path,
 * which keeps only symbols, versions and the library name, or the relocatable path, which makes
 * sections, contents, symbols, relocations and groups. The steps share the reader's state: tables
 * filled early, such as the string tables and the per-index section records, are what later steps
 * index into. Malformed input is reported and stops the load with false. Target-specific behaviour
 * comes from the elftarget record.
 */
#include "objfiles/ogelf.h"

#include <cstring>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "objfiles/owbase.h"

namespace zrk {

namespace {

// Comparing the host's order with the target's is enough for input files, because loadheader
// rejects a file whose byte order differs from the target's.
bool mustswap() { return source_info.byte_order != target_info.byte_order; }

// Reverses the bytes of a 2, 4 or 8 byte field in place, so 0x0102 becomes 0x0201. The detour
// through the unsigned type lets signed fields such as addends use the same code. A type of
// another size matches no branch and is left unchanged.
template <class T>
void sw(T& v) {
  if constexpr (sizeof(T) == 2)
    v = static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(v)));
  else if constexpr (sizeof(T) == 4)
    v = static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(v)));
  else if constexpr (sizeof(T) == 8)
    v = static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(v)));
}

}  // namespace

// The e_ident bytes are left out because single bytes have no byte order; loadheader relies on
// this and checks them before calling here.
void maybeswapheader(telf64header& h) {
  if (!mustswap()) return;
  sw(h.e_type), sw(h.e_machine), sw(h.e_version), sw(h.e_entry), sw(h.e_phoff), sw(h.e_shoff);
  sw(h.e_flags), sw(h.e_ehsize), sw(h.e_phentsize), sw(h.e_phnum), sw(h.e_shentsize), sw(h.e_shnum);
  sw(h.e_shstrndx);
}

void maybeswapsecheader(telf64sechdr& h) {
  if (!mustswap()) return;
  sw(h.sh_name), sw(h.sh_type), sw(h.sh_flags), sw(h.sh_addr), sw(h.sh_offset), sw(h.sh_size);
  sw(h.sh_link), sw(h.sh_info), sw(h.sh_addralign), sw(h.sh_entsize);
}

// st_info and st_other are single bytes and need no swap.
void maybeswapelfsymbol(telf64symbol& s) {
  if (!mustswap()) return;
  sw(s.st_name), sw(s.st_shndx), sw(s.st_value), sw(s.st_size);
}

void maybeswapelfreloc(telf64reloc& r) {
  if (!mustswap()) return;
  sw(r.r_offset), sw(r.r_info), sw(r.r_addend);
}

void maybeswapelfdyn(telf64dyn& d) {
  if (!mustswap()) return;
  sw(d.d_tag), sw(d.d_val);
}

void maybeswapelfverdef(telfverdef& v) {
  if (!mustswap()) return;
  sw(v.vd_version), sw(v.vd_flags), sw(v.vd_ndx), sw(v.vd_cnt), sw(v.vd_hash), sw(v.vd_aux), sw(v.vd_next);
}

void maybeswapelfverdaux(telfverdaux& v) {
  if (!mustswap()) return;
  sw(v.vda_name), sw(v.vda_next);
}

// ---------------------------------------------------------------------------
// AArch64 relocation types

uint8_t elf_aarch64_relockind(uint32_t fulltype) {
  switch (fulltype) {
    case 257: return RELOC_ABSOLUTE;         // R_AARCH64_ABS64
    case 258: return RELOC_ABSOLUTE32;       // R_AARCH64_ABS32
    case 261: return RELOC_RELATIVE32;       // R_AARCH64_PREL32
    case 274: return RELOC_ADR_LO21;         // R_AARCH64_ADR_PREL_LO21
    case 275: return RELOC_ADRP_PAGE;        // R_AARCH64_ADR_PREL_PG_HI21
    case 277: return RELOC_ADD_LO12;         // R_AARCH64_ADD_ABS_LO12_NC
    case 278: case 284: case 285: case 286: case 299:
      return RELOC_LDST_LO12;                // R_AARCH64_LDST{8,16,32,64,128}_ABS_LO12_NC
    case 280: return RELOC_CONDBRANCH19;     // R_AARCH64_CONDBR19
    case 282: case 283: return RELOC_BRANCH26;  // R_AARCH64_JUMP26, R_AARCH64_CALL26
    default: return RELOC_RAW;
  }
}

namespace {

// A type without a mapping leaves the relocation as createraw made it, so nothing is reported here
// for unknown types.
void aarch64_encodereloc(TObjRelocation* r, uint32_t fulltype) {
  const uint8_t kind = elf_aarch64_relockind(fulltype);
  if (kind != RELOC_RAW) r->settype(static_cast<TObjRelocationType>(kind));
}

// These small factories are stored as function pointers, so that shared code can create the right
// subclass. The list is passed to the constructor, and callers here do not add the object to it in
// a separate step.
TObjSymbol* new_plainsymbol(TJXHashObjectList* list, std::string_view name) { return new TObjSymbol(list, name); }
TObjSymbol* new_versionedsymbol(TJXHashObjectList* list, std::string_view name) {
  return new TVersionedObjSymbol(list, name);
}
TObjSection* new_elfsection(TJXHashObjectList* list, std::string_view name, int32_t align,
                            TObjSectionOptions options) {
  return new TElfObjSection(list, name, align, options);
}
TObjData* new_elfobjdata(std::string_view name) { return new TElfObjData(name); }

// Caps a file's 64-bit alignment at 2^30, the largest power of two an int32_t holds. Without the
// cap, 0x80000000 would turn negative in the cast.
int32_t clampalign(uint64_t a) { return a > 0x40000000 ? 0x40000000 : static_cast<int32_t>(a); }

}  // namespace

// The AArch64 settings: ELF machine number 183, addends kept in the relocation records, the
// relocation mapper above, and no hook for extra section types. With that hook null, loadsection
// rejects types it does not know itself.
telftarget elftarget{183, true, aarch64_encodereloc, nullptr};

// ---------------------------------------------------------------------------
// The ELF flavour of the model

TElfObjSection::TElfObjSection(TJXHashObjectList* alist, std::string_view aname, int32_t aalign,
                               TObjSectionOptions aoptions)
    : TObjSection(alist, aname, aalign, aoptions) {
  // The order of the tests decides the type: strings wins over everything, and a section without
  // data becomes NOBITS even if it is also marked as a note. Only sections that have data reach
  // the later tests.
  if (secoptions.contains(secopt_strings))
    shtype = SHT_STRTAB;
  else if (!secoptions.contains(secopt_data))
    shtype = SHT_NOBITS;
  else if (secoptions.contains(secopt_note))
    shtype = SHT_NOTE;
  else if (secoptions.contains(secopt_armattributes))
    shtype = SHT_ARM_ATTRIBUTES;
  else
    shtype = SHT_PROGBITS;
  if (secoptions.contains(secopt_load)) shflags |= SHF_ALLOC;
  if (secoptions.contains(secopt_exec)) shflags |= SHF_EXECINSTR;
  if (secoptions.contains(secopt_write)) shflags |= SHF_WRITE;
  if (secoptions.contains(secopt_threadlocal)) shflags |= SHF_TLS;
  // A stab entry is 12 bytes long: a 4-byte string offset, two single bytes, a 2-byte field and a
  // 4-byte value.
  if (aname == ".stab") shentsize = 12;
}

// Goes the opposite way from the constructor, turning a file's type and flags into section
// options.
TElfObjSection* TElfObjSection::create_ext(TObjData* data, std::string_view aname, uint32_t atype, uint64_t aflags,
                                           uint64_t aalign, uint64_t aentsize) {
  TObjSectionOptions options;
  if (atype != SHT_NOBITS) options.include(secopt_data);
  if (atype == SHT_STRTAB) options.include(secopt_strings);
  if (aflags & SHF_ALLOC) options.include(secopt_load);
  if (aflags & SHF_WRITE) options.include(secopt_write);
  if (aflags & SHF_EXECINSTR) options.include(secopt_exec);
  if (aflags & SHF_TLS) options.include(secopt_threadlocal);
  auto* sec = new TElfObjSection(&data->sections, aname, clampalign(aalign), options);
  sec->objdata = data;
  // The constructor has already derived a type and flags from the options, but that derivation
  // loses detail: an INIT_ARRAY section would come out as PROGBITS. Storing the file's own values
  // restores it, and also keeps flags without a matching option, such as SHF_GROUP, which
  // loadgroups tests.
  sec->shtype = atype;
  sec->shflags = static_cast<uint32_t>(aflags);
  sec->shentsize = static_cast<uint32_t>(aentsize);
  return sec;
}

// Appends a len-byte field that refers to another section. The relocation takes the current size
// as its offset, so it has to be created before write makes the section grow.
void TElfObjSection::writereloc_internal(TObjSection* target, int64_t value, uint8_t len,
                                         TObjRelocationType reltype) {
  if (reltype != RELOC_ABSOLUTE && reltype != RELOC_RELATIVE32) internalerror(2012062401);
  TObjRelocation* r = TObjRelocation::createsection(size, target, reltype);
  r->size = len;
  addrelocation(r);
  // With addends in the relocation records the value moves there and the field itself is written
  // as zeros; otherwise the value stays in the section's bytes.
  if (elftarget.relocs_use_addend) {
    r->addend = value;
    value = 0;
  }
  write(&value, len);
}

TElfObjData::TElfObjData(std::string_view aname) : TObjData(aname) { sectionclass = new_elfsection; }

// Builds the section name from the kind, which indexes the table, plus an optional suffix made
// from aname and aorder. Kind 1 is the exception and uses aname unchanged.
std::string TElfObjData::sectionname(uint8_t atype, std::string_view aname, uint8_t aorder) {
  // The GNU names by kind; stubs go to .text.
  static const char* const names[objsectiontype_count] = {
      "", "", ".text", ".data", ".data", ".rodata", ".bss", ".threadvar", ".pdata", ".text", ".data.nonlazy",
      ".data.lazy", ".init_array", ".fini_array", ".stab", ".stabstr", ".idata$2", ".idata$4", ".idata$5",
      ".idata$6", ".idata$7", ".edata", ".eh_frame", ".debug_frame", ".debug_info", ".debug_line", ".debug_abbrev",
      ".debug_aranges", ".debug_ranges", ".zrk", ".toc", ".init", ".fini", ".objc_class", ".objc_meta_class",
      ".objc_cat_cls_meth", ".objc_cat_inst_meth", ".objc_protocol", ".objc_string_object", ".objc_cls_meth",
      ".objc_inst_meth", ".objc_cls_refs", ".objc_message_refs", ".objc_symbols", ".objc_category",
      ".objc_class_vars", ".objc_instance_vars", ".objc_module_info", ".objc_class_names", ".objc_meth_var_types",
      ".objc_meth_var_names", ".objc_selector_strs", ".objc_protocol_ext", ".objc_class_ext", ".objc_property",
      ".objc_image_info", ".objc_cstring_object", ".objc_sel_fixup", ".objc_data", ".objc_const",
      ".objc_classlist", ".objc_nlclasslist", ".objc_catlist", ".objc_nlcatlist", ".objc_protolist",
      ".objc_protorefs", ".objc_superrefs", ".stack", ".heap", ".gcc_except_table", ".ARM.attributes"};
  // The table has exactly objsectiontype_count slots, so a larger kind would read past its end.
  // Adding a kind means adding a name at the same position.
  if (atype >= objsectiontype_count) internalerror(2026123063);
  if (atype == 1) return std::string(aname);
  std::string secname = names[atype];
  // Kind 29 is .zrk. A name that starts with "res" gets its own section whatever the smart-linking
  // flags say: "resources" gives ".zrk.resources".
  if (atype == 29 && aname.substr(0, 3) == "res") return secname + "." + std::string(aname);
  if (atype == 7) {
    if (system_in(target_info.system, windows_systems))
      secname = ".tls";
    else if (target_info.system == system_aarch64_linux)
      secname = ".tbss";
  }
  // Separate sections per symbol need support from both the target and its assembler; if either
  // flag is missing, all symbols of a kind share the plain name.
  if (!aname.empty() && target_info.flags.contains(tf_smartlink_sections) &&
      target_asm.flags.contains(af_smartlink_sections)) {
    // The letters b, n and z sort alphabetically, so ordering by name puts order 0 first and order
    // 2 last. Kind 2 with name "foo" and order 1 gives ".text.n_foo".
    const char* mid = aorder == 0 ? ".b_" : aorder == 2 ? ".z_" : ".n_";
    return secname + mid + std::string(aname);
  }
  return secname;
}

void TElfObjData::createdebugsections() {
  if (target_dbg.id != dbg_stabs) return;
  // Kinds 14 and 15 are .stab and .stabstr in the name table of sectionname.
  stabssec = createsection(14, "", 0);
  stabstrsec = createsection(15, "", 0);
}

// Appends a len-byte value to the current section, with a relocation if one is needed. Without a
// symbol, data is written as it stands. A local symbol is either resolved at once or expressed
// relative to its section, while others keep a relocation against the symbol itself.
void TElfObjData::writereloc(int64_t data, uint8_t len, TObjSymbol* p, TObjRelocationType reloctype) {
  if (!currobjsec) internalerror(200403292);
  TObjRelocation* r = nullptr;
  if (p) {
    if (p->bind == AB_LOCAL && (reloctype == RELOC_ABSOLUTE || reloctype == RELOC_RELATIVE32)) {
      // Distances inside one section do not change when the section is placed, so they can be
      // computed now. They count from the end of the field: with the symbol at 0x10, the section
      // size at 0x20, len 4 and data 0, the result is 0x10 - 4 - 0x20 = -0x14, which leads from
      // 0x24 back to 0x10.
      if (reloctype == RELOC_RELATIVE32 && p->objsection == currobjsec) {
        // Resolved in place: no relocation.
        data += static_cast<int64_t>(p->address()) - len - static_cast<int64_t>(currobjsec->size);
      } else {
        // The relocation names the symbol's section instead of the symbol, so the symbol's address
        // must be added to data to still reach the same place.
        r = TObjRelocation::createsection(currobjsec->size, p->objsection, reloctype);
        data += static_cast<int64_t>(p->address());
      }
    } else {
      r = TObjRelocation::createsymbol(currobjsec->size, p, reloctype);
      if (p->symtype == AT_LABEL) p->symtype = AT_ADDR;
    }
  }
  if (r) {
    r->size = len;
    currobjsec->addrelocation(r);
    // ELF measures a relative relocation from the start of the field, while data counts from its
    // end. Subtracting the length makes up the difference: a plain 4-byte reference gets addend
    // -4.
    if (reloctype == RELOC_RELATIVE32) data -= len;
    if (elftarget.relocs_use_addend) {
      r->addend = data;
      data = 0;
    }
  }
  currobjsec->write(&data, len);
}

// The two placeholders take indexes 0 and 1, which ELF reserves for local and global symbols. The
// first version read from a file then lands at index 2, so a symbol's version number can be used
// directly as a list index.
TElfDynamicObjData::TElfDynamicObjData(std::string_view aname) : TElfObjData(aname) {
  new TElfVersionDef(&versiondefs, "*local*");
  new TElfVersionDef(&versiondefs, "*global*");
}

// ---------------------------------------------------------------------------
// The reader

TElfObjInput::TElfObjInput() : CObjSymbol(new_plainsymbol) { objdataclass = new_elfobjdata; }

std::unique_ptr<TObjInput> TElfObjInput::create() { return std::make_unique<TElfObjInput>(); }

// Always returns false, so that a check can report and fail in a single return statement.
bool TElfObjInput::malformed(const std::string& what) {
  inputerror("Malformed ELF file (" + what + ")");
  return false;
}

// Tests a range without adding ofs and len, since that sum could wrap around for huge values in a
// damaged header. In a file of 100 bytes, offset 90 with length 20 fails because 20 > 100 - 90. An
// empty range at the very end passes.
bool TElfObjInput::infile(uint64_t ofs, uint64_t len) const {
  const uint64_t size = static_cast<uint64_t>(reader->getsize());
  return ofs <= size && len <= size - ofs;
}

// Moves the reader's position, so sequential reading after a call needs its own seek.
bool TElfObjInput::readat(uint64_t ofs, void* dest, uint64_t len) {
  if (!infile(ofs, len)) return false;
  reader->seek(static_cast<int32_t>(ofs));
  return reader->read(dest, static_cast<int32_t>(len));
}

// Tolerates bad input: an offset past the table gives an empty string, and a name without a
// terminating zero stops at the end of the table.
std::string TElfObjInput::tablestring(const std::vector<char>& table, uint32_t ofs) {
  if (ofs >= table.size()) return {};
  size_t e = ofs;
  while (e < table.size() && table[e] != 0) ++e;
  return std::string(table.data() + ofs, e - ofs);
}

// Checks only the magic, but needs 64 readable bytes, the size of a full header. The rewind
// happens on failure too, because whoever reads next, loadheader included, reads from the current
// position.
bool TElfObjInput::canreadobjdata(tobjectreader* areader) {
  uint8_t hdr[64];
  const bool ok = areader->read(hdr, 64) && hdr[0] == 0x7F && hdr[1] == 'E' && hdr[2] == 'L' && hdr[3] == 'F';
  areader->seek(0);
  return ok;
}

// Checks the header, records where the section headers are and creates the object data. The
// e_ident bytes are tested first since they need no swap and show whether the remaining fields can
// be interpreted at all.
bool TElfObjInput::loadheader(std::unique_ptr<TObjData>& objdata) {
  telf64header h;
  if (!reader->read(&h, 64)) {
    inputerror("Can't read ELF header");
    return false;
  }
  if (h.e_ident[0] != 0x7F || h.e_ident[1] != 'E' || h.e_ident[2] != 'L' || h.e_ident[3] != 'F') {
    inputerror("Illegal ELF magic");
    return false;
  }
  if (h.e_ident[6] != 1) {
    inputerror("Unknown ELF file version");
    return false;
  }
  if (h.e_ident[4] != 2) {
    inputerror("Wrong ELF file class (32/64 bit mismatch)");
    return false;
  }
  if (h.e_ident[5] != (target_info.byte_order == endian_big ? 2 : 1)) {
    inputerror("ELF endianness does not match target");
    return false;
  }
  maybeswapheader(h);
  if (h.e_version != 1) {
    inputerror("Unknown ELF data version");
    return false;
  }
  if (h.e_machine != elftarget.machine) {
    inputerror("ELF file is for different CPU");
    return false;
  }
  // Type 1 is a relocatable file and type 3 a shared object; executables and core files are
  // refused.
  if (h.e_type != 1 && h.e_type != 3) {
    inputerror("Not a relocatable or dynamic ELF file");
    return false;
  }
  if (h.e_shentsize != 64 && h.e_shnum != 0) return malformed("section header size is not 64");
  shcount = h.e_shnum;
  dynobj = h.e_type == 3;
  shoffset = h.e_shoff;
  shstrndx = h.e_shstrndx;
  TElfObjData* d;
  if (dynobj) {
    auto* dd = new TElfDynamicObjData(inputfilename);
    // verdefs points into the object data, so it stays valid only as long as that object lives.
    verdefs = &dd->versiondefs;
    // loadsymbols later casts its symbols to TVersionedObjSymbol to set a version, which is valid
    // only because of this switch.
    CObjSymbol = new_versionedsymbol;
    d = dd;
  } else {
    TObjData* od = objdataclass(inputfilename);
    d = dynamic_cast<TElfObjData*>(od);
    if (!d) {
      // Handing the object over before failing gives it an owner, so it is not leaked.
      objdata.reset(od);
      return malformed("object data class is not an ELF one");
    }
  }
  objdata.reset(d);
  std::memcpy(d->ident, h.e_ident, 16);
  d->flags = h.e_flags;
  return true;
}

// Makes the model section for a header and stores it under its ELF index, which is how symbols,
// relocations and groups find it later. Contents are not read here, only their position is noted.
TElfObjSection* TElfObjInput::createsection(const telf64sechdr& shdr, uint32_t index, TObjData* objdata,
                                            std::string& secname) {
  secname = tablestring(shstrtab, shdr.sh_name).substr(0, 255);
  TElfObjSection* sec =
      TElfObjSection::create_ext(objdata, secname, shdr.sh_type, shdr.sh_flags, shdr.sh_addralign, shdr.sh_entsize);
  sec->index = static_cast<int32_t>(index);
  sec->datapos = shdr.sh_offset;
  sec->mempos = shdr.sh_addr;
  sec->size = shdr.sh_size;
  sections[index].sec = sec;
  return sec;
}

// Handles one section header of a relocatable file. Sections with contents become model sections,
// relocation sections are only noted for later, and group sections create an empty group that
// loadgroups fills. The section and symbol string tables must already be in memory.
bool TElfObjInput::loadsection(const telf64sechdr& shdr, uint32_t index, TObjData* objdata) {
  if (shdr.sh_name >= shstrtablen) return malformed("section name outside the section-name table");
  switch (shdr.sh_type) {
    case SHT_NULL:
    case SHT_GNU_ATTRIBUTES:
      break;
    case SHT_PROGBITS:
    case SHT_STRTAB:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY: {
      // Contents must lie in the file; they are read later.
      if (shdr.sh_type != SHT_NOBITS && !infile(shdr.sh_offset, shdr.sh_size))
        return malformed("section contents outside the file");
      std::string secname;
      TElfObjSection* sec = createsection(shdr, index, objdata, secname);
      // rfind with position 0 is a prefix test, so ".debug" also covers ".debug_info" and
      // ".debug_line".
      if (secname.rfind(".stub", 0) == 0 || secname.rfind(".zrk", 0) == 0)
        sec->setsecoptions({secopt_keep});
      else if (secname.rfind(".debug", 0) == 0 || secname == ".stab" || secname == ".stabstr")
        sec->setsecoptions({secopt_debug});
      else if (secname == ".note.GNU-stack" && shdr.sh_type == SHT_PROGBITS && !(shdr.sh_flags & SHF_EXECINSTR))
        objdata->execstack = false;
      if (shdr.sh_type == SHT_NOTE && shdr.sh_size != 0) sec->setsecoptions({secopt_keep});
      break;
    }
    // Relocations can precede the section they apply to, and the symbols are not loaded yet. Only
    // position, count and entry size are stored, in the record of the target section that sh_info
    // names; loadobject reads them afterwards.
    case SHT_RELA:
    case SHT_REL: {
      if (shdr.sh_info >= shcount) return malformed("relocations for a section that does not exist");
      // A RELA entry has offset, info and addend at 8 bytes each; REL lacks the addend.
      const uint32_t entsize = shdr.sh_type == SHT_RELA ? 24 : 16;
      if (shdr.sh_entsize != entsize) return malformed("relocation entry size");
      if (!infile(shdr.sh_offset, shdr.sh_size)) return malformed("relocations outside the file");
      tsectionrec& rec = sections[shdr.sh_info];
      rec.relocpos = shdr.sh_offset;
      rec.reloccount = static_cast<uint32_t>(shdr.sh_size / entsize);
      rec.relentsize = entsize;
      break;
    }
    case SHT_GROUP: {
      // The smallest group has one flag word and one member, 8 bytes in all. loadgroups relies on
      // this when it subtracts the flag word from the count.
      if (shdr.sh_size < 8 || shdr.sh_entsize != 4 || shdr.sh_size % 4 != 0) return malformed("group section size");
      if (!infile(shdr.sh_offset, shdr.sh_size)) return malformed("group section outside the file");
      if (symtabndx == 0 || shdr.sh_link != symtabndx) return malformed("group section not linked to the symbol table");
      if (shdr.sh_info >= syms) return malformed("group signature symbol does not exist");
      telf64symbol sym;
      // Groups are met before loadsymbols has run, so the signature symbol is read straight from
      // the file.
      if (!readat(symtaboffset + uint64_t{shdr.sh_info} * 24, &sym, 24)) return malformed("symbol table outside the file");
      maybeswapelfsymbol(sym);
      if (sym.st_name >= strtablen) return malformed("symbol name outside the string table");
      std::string gname;
      // A local section symbol (st_info 3) normally has no name of its own, so the name of the
      // group section serves as the signature.
      if (sym.st_info == 3 && sym.st_shndx == index)
        gname = tablestring(shstrtab, shdr.sh_name);
      else
        gname = tablestring(strtab, sym.st_name);
      objdata->createsectiongroup(gname);
      // The n-th group must be section n, because loadgroups finds the header of group k at index
      // k + 1.
      if (static_cast<uint32_t>(objdata->groups->count()) != index)
        return malformed("group sections do not come first");
      break;
    }
    default:
      if (!elftarget.loadsection || !elftarget.loadsection(*this, static_cast<TElfObjData*>(objdata), shdr, static_cast<int32_t>(index)))
        return malformed("unknown section type " + tostr(shdr.sh_type));
      break;
  }
  processed[index] = true;
  return true;
}

// Expects the reader to stand at entry 1, since entry 0 is the reserved null symbol. Each symbol
// is stored under its ELF index, and skipped ones stay null there, so that relocations can look
// symbols up by number.
bool TElfObjInput::loadsymbols(TObjData* objdata, uint32_t count) {
  symbols.assign(count, nullptr);
  for (uint32_t i = 1; i < count; ++i) {
    telf64symbol sym;
    if (!reader->read(&sym, 24)) return malformed("symbol table outside the file");
    maybeswapelfsymbol(sym);
    if (sym.st_name >= strtablen) return malformed("symbol name outside the string table");
    if (sym.st_shndx == 0xFFF1) continue;  // absolute: not made
    tasmsymbind bind;
    // st_info packs binding and type: 0x12 splits into binding 1 (global) and type 2 (function).
    const uint8_t elfbind = sym.st_info >> 4;
    // 0xFFF2 marks a common symbol. It has to be caught before the range check below, since it is
    // no real section index.
    if (sym.st_shndx == 0xFFF2) {
      bind = AB_COMMON;
    } else {
      if (sym.st_shndx >= shcount) return malformed("symbol in a section that does not exist");
      switch (elfbind) {
        case 0:
          bind = AB_LOCAL;
          break;
        case 1:
          if (sym.st_shndx == 0)
            bind = AB_EXTERNAL;
          else if ((sym.st_other & 3) == 2)
            bind = AB_PRIVATE_EXTERN;
          else
            bind = AB_GLOBAL;
          break;
        case 2:
          bind = AB_WEAK_EXTERNAL;
          break;
        default:
          return malformed("symbol binding " + tostr(elfbind));
      }
    }
    const uint8_t elftype = sym.st_info & 0xF;
    // Only relocatable files get this check, because no sections are made for shared objects.
    // Indexes above 0xFEFF are reserved and name no section.
    if (!dynobj && sym.st_shndx >= 1 && sym.st_shndx <= 0xFEFF && !sections[sym.st_shndx].sec) {
      if (elftype == 3) continue;  // section symbol of a section not made
      return malformed("symbol " + tostr(i) + " in a section that was not loaded");
    }
    tasmsymtype typ;
    switch (elftype) {
      case 0: typ = AT_NONE; break;
      case 1: typ = AT_DATA; break;
      case 2: typ = AT_FUNCTION; break;
      case 3: typ = AT_SECTION; break;
      case 4: continue;  // STT_FILE
      case 6: typ = AT_TLS; break;
      case 10: typ = AT_GNU_IFUNC; break;
      default: return malformed("symbol type " + tostr(elftype));
    }
    TElfVersionDef* ver = nullptr;
    if (dynobj) {
      if (!symversions.empty()) {
        const uint16_t v = symversions[i];
        // 0 marks a local symbol, and a value above 0x7FFF has the hidden bit set; neither is
        // offered for linking. Version 1 is global without a named version, so ver stays null.
        if (v == 0 || v > 0x7FFF) continue;
        if (v >= static_cast<uint32_t>(verdefs->count())) return malformed("symbol version does not exist");
        if (v >= 2) ver = verdefs->at<TElfVersionDef>(v);
      }
      // From a shared object only definitions visible to others matter.
      if (bind == AB_LOCAL || sym.st_shndx == 0) continue;
    }
    const std::string name = tablestring(strtab, sym.st_name);
    TObjSymbol* s = CObjSymbol(&objdata->symbols, name);
    s->bind = bind;
    s->symtype = typ;
    // For an undefined symbol the index is 0, whose record has no section, so objsection becomes
    // null.
    if (bind != AB_COMMON && !dynobj) s->objsection = sections[sym.st_shndx].sec;
    s->offset = sym.st_value;
    s->size = sym.st_size;
    symbols[i] = s;
    if (ver) static_cast<TVersionedObjSymbol*>(s)->version = ver;
  }
  return true;
}

// Reads the entries noted by loadsection and attaches them to the section. Symbols have to be
// loaded first, since entries refer to them by index.
bool TElfObjInput::loadrelocations(const tsectionrec& secrec) {
  if (!secrec.sec) return malformed("relocations for a section that was not loaded");
  TElfObjSection* sec = secrec.sec;
  reader->seek(static_cast<int32_t>(secrec.relocpos));
  if (secrec.relentsize == 24) sec->setsecoptions({secopt_addends});
  for (uint32_t i = 0; i < secrec.reloccount; ++i) {
    telf64reloc rel{};
    if (!reader->read(&rel, static_cast<int32_t>(secrec.relentsize))) return malformed("relocations outside the file");
    maybeswapelfreloc(rel);
    if (secrec.relentsize != 24) rel.r_addend = 0;
    // The upper half of r_info is the symbol index and the lower half the type. The raw form keeps
    // just 8 bits, too few for a type such as 283, so encodereloc below receives the lower 32
    // bits.
    const uint8_t rawtype = static_cast<uint8_t>(rel.r_info & 0xFF);
    const uint64_t symidx = rel.r_info >> 32;
    if (symidx >= syms) return malformed("relocation symbol does not exist");
    TObjSymbol* s = symidx != 0 ? symbols[symidx] : nullptr;
    if (symidx != 0 && !s) {
      inputerror("Unable to resolve symbol of relocation");
      return true;
    }
    // The subtraction is unsigned, so an offset below the section's address wraps to a huge number
    // and fails the range check as well.
    const uint64_t at = rel.r_offset - sec->mempos;
    // A relocation is applied to the section's bytes later: it must lie in them.
    if (at >= sec->size) return malformed("relocation outside its section");
    TObjRelocation* r = TObjRelocation::createraw(at, s, rawtype);
    if (secrec.relentsize == 24) r->addend = rel.r_addend;
    if (elftarget.encodereloc) elftarget.encodereloc(r, static_cast<uint32_t>(rel.r_info));
    sec->addrelocation(r);
  }
  return true;
}

// Takes only the library's own name (tag 14) from the dynamic section and stops at tag 0, the end
// marker. The name replaces the file name set when the object was created. The caller has checked
// that the section uses the string table held in strtab.
bool TElfObjInput::loaddynamic(const telf64sechdr& hdr, TObjData* objdata) {
  if (hdr.sh_entsize != 16) return malformed("dynamic entry size");
  if (!infile(hdr.sh_offset, hdr.sh_size)) return malformed("dynamic section outside the file");
  reader->seek(static_cast<int32_t>(hdr.sh_offset));
  for (uint64_t n = hdr.sh_size / 16; n > 0; --n) {
    telf64dyn d;
    if (!reader->read(&d, 16)) return malformed("dynamic section outside the file");
    maybeswapelfdyn(d);
    if (d.d_tag == 0) break;
    if (d.d_tag == 14) {
      if (d.d_val >= strtablen) return malformed("library name outside the string table");
      objdata->name = tablestring(strtab, static_cast<uint32_t>(d.d_val)).substr(0, 80);
    }
  }
  return true;
}

// Walks the chain of version definitions, at most sh_info of them. vd_aux and vd_next are both
// byte offsets from the start of the current definition. Only the first auxiliary entry is read,
// as it holds the version's own name.
bool TElfObjInput::loadversiondefs(const telf64sechdr& hdr) {
  uint64_t pos = hdr.sh_offset;
  for (uint32_t i = 0; i < hdr.sh_info; ++i) {
    telfverdef vd;
    if (!readat(pos, &vd, 20)) return malformed("version definition outside the file");
    maybeswapelfverdef(vd);
    if (vd.vd_version != 1) return malformed("version definition version");
    telfverdaux va;
    if (!readat(pos + vd.vd_aux, &va, 8)) return malformed("version definition outside the file");
    maybeswapelfverdaux(va);
    if (va.vda_name >= strtablen) return malformed("version name outside the string table");
    // Flag 1 marks the base definition, which names the library itself and gets no list entry. The
    // others must arrive in index order, so that list position and version index stay equal: with
    // the two placeholders in place, the first has to be 2.
    if (!(vd.vd_flags & 1)) {
      if (vd.vd_ndx != verdefs->count()) return malformed("version definition index");
      new TElfVersionDef(verdefs, tablestring(strtab, va.vda_name));
    }
    // A chain that does not move on would loop for ever.
    if (vd.vd_next == 0) break;
    pos += vd.vd_next;
  }
  return true;
}

// Fills the groups that loadsection created. It runs after all sections exist, because members may
// have any index.
bool TElfObjInput::loadgroups(TObjData* objdata) {
  if (!objdata->groups) return true;
  for (int32_t k = 0; k < objdata->groups->count(); ++k) {
    auto* grp = objdata->groups->at<TObjSectionGroup>(k);
    const telf64sechdr& hdr = secheaders[static_cast<size_t>(k) + 1];
    reader->seek(static_cast<int32_t>(hdr.sh_offset));
    uint32_t word;
    if (!reader->read(&word, 4)) return malformed("group section outside the file");
    if (mustswap()) sw(word);
    // Bit 0 of the first word marks a COMDAT group, of which a linker keeps one copy per
    // signature.
    grp->iscomdat = word & 1;
    // One word was the flags, so a section of 12 bytes has 12 / 4 - 1 = 2 members.
    for (uint64_t m = hdr.sh_size / 4 - 1; m > 0; --m) {
      if (!reader->read(&word, 4)) return malformed("group section outside the file");
      if (mustswap()) sw(word);
      if (word >= shcount) return malformed("group member does not exist");
      TElfObjSection* sec = sections[word].sec;
      if (!sec) return malformed("group member was not loaded");
      if (!(sec->shflags & SHF_GROUP)) return malformed("group member without the group flag");
      grp->members.push_back(sec);
      sec->group = grp;
    }
  }
  return true;
}

// The chain stops at the first step that fails, and the order matters as each step uses what the
// previous one stored. The result owns the object data, which can be present even when ok is
// false.
TObjReadResult TElfObjInput::readobjdata(tobjectreader* areader) {
  reader = areader;
  inputfilename = areader->getfilename().substr(0, 255);
  TObjReadResult result;
  result.ok = loadheader(result.objdata) && loadsectionheaders() && loadsymboltable() &&
              (dynobj ? loaddynamicobject(result.objdata.get()) : loadobject(result.objdata.get()));
  return result;
}

// Loads all section headers and the table of section names. A file without sections fails here,
// since no index for the name table can be below a count of 0.
bool TElfObjInput::loadsectionheaders() {
  sections.assign(shcount, tsectionrec{});
  processed.assign(shcount, false);
  secheaders.assign(shcount, telf64sechdr{});
  if (shcount > 0 && !readat(shoffset, secheaders.data(), uint64_t{shcount} * 64)) {
    inputerror("Can't read ELF section headers");
    return false;
  }
  for (telf64sechdr& h : secheaders) maybeswapsecheader(h);

  if (shstrndx >= shcount) return malformed("section-name table does not exist");
  const telf64sechdr& shstr = secheaders[shstrndx];
  if (shstr.sh_type != SHT_STRTAB) return malformed("section-name table is not a string table");
  if (!infile(shstr.sh_offset, shstr.sh_size)) return malformed("section-name table outside the file");
  shstrtab.assign(shstr.sh_size, 0);
  readat(shstr.sh_offset, shstrtab.data(), shstr.sh_size);
  shstrtablen = static_cast<uint32_t>(shstr.sh_size);
  // Marking a section as processed keeps loadobject from turning it into a section of the model.
  processed[shstrndx] = true;
  return true;
}

// Finds the symbol table and loads its strings; the symbols themselves are read later. Having no
// table is no error here: symtabndx 0 means none, which works because section 0 is the null
// section and the loop never visits it.
bool TElfObjInput::loadsymboltable() {
  const uint32_t symtype = dynobj ? SHT_DYNSYM : SHT_SYMTAB;
  // Runs from shcount - 1 down to 1 and takes the first match, so the last table in the file wins.
  for (uint32_t i = shcount; i-- > 1;) {
    const telf64sechdr& h = secheaders[i];
    if (h.sh_type != symtype) continue;
    if (h.sh_entsize != 24) return malformed("symbol entry size");
    if (h.sh_link >= shcount) return malformed("string table does not exist");
    const telf64sechdr& str = secheaders[h.sh_link];
    if (str.sh_type != SHT_STRTAB) return malformed("string table is not a string table");
    if (!infile(str.sh_offset, str.sh_size)) return malformed("string table outside the file");
    if (!infile(h.sh_offset, h.sh_size)) return malformed("symbol table outside the file");
    strtab.assign(str.sh_size, 0);
    readat(str.sh_offset, strtab.data(), str.sh_size);
    strtablen = static_cast<uint32_t>(str.sh_size);
    symtaboffset = h.sh_offset;
    syms = static_cast<uint32_t>(h.sh_size / 24);
    localsyms = h.sh_info;
    processed[i] = true;
    processed[h.sh_link] = true;
    symtabndx = i;
    break;
  }
  return true;
}

// Collects the library name, version definitions and symbol versions in one pass over the headers.
// Symbols are loaded only after the pass, so the order of these sections in the file does not
// matter. No model sections are made.
bool TElfObjInput::loaddynamicobject(TObjData* objdata) {
  if (symtabndx == 0) return malformed("no dynamic symbol table");
  bool havedyn = false, haveverdef = false, haveverneed = false, haveversym = false;
  for (uint32_t i = shcount; i-- > 0;) {
    const telf64sechdr& h = secheaders[i];
    switch (h.sh_type) {
      case SHT_DYNAMIC:
        if (havedyn) return malformed("second dynamic section");
        havedyn = true;
        if (h.sh_link != secheaders[symtabndx].sh_link) return malformed("dynamic section not linked to the string table");
        if (!loaddynamic(h, objdata)) return false;
        break;
      case SHT_GNU_verdef:
        if (haveverdef) return malformed("second version definition section");
        haveverdef = true;
        if (h.sh_link != secheaders[symtabndx].sh_link)
          return malformed("version definitions not linked to the string table");
        if (!loadversiondefs(h)) return false;
        break;
      case SHT_GNU_verneed:
        if (haveverneed) return malformed("second version needs section");
        haveverneed = true;
        break;
      case SHT_GNU_versym:
        if (haveversym) return malformed("second version symbol section");
        haveversym = true;
        if (h.sh_entsize != 2) return malformed("version symbol entry size");
        if (h.sh_link != symtabndx) return malformed("version symbols not linked to the symbol table");
        // One 2-byte entry per symbol is required, because loadsymbols indexes symversions by
        // symbol number.
        if (h.sh_size != uint64_t{syms} * 2) return malformed("version symbol section size");
        if (!infile(h.sh_offset, h.sh_size)) return malformed("version symbols outside the file");
        symversions.assign(syms, 0);
        readat(h.sh_offset, symversions.data(), h.sh_size);
        if (mustswap())
          for (uint16_t& v : symversions) sw(v);
        break;
      default:
        break;
    }
  }
  if (!havedyn) return malformed("no dynamic section");
  // Skips the null symbol: an entry is 24 bytes long.
  reader->seek(static_cast<int32_t>(symtaboffset + 24));
  return loadsymbols(objdata, syms);
}

// Builds the model of a relocatable file. Sections come first because symbols point to them, then
// contents and symbols, then relocations, which need both sections and symbols.
bool TElfObjInput::loadobject(TObjData* objdata) {
  objdata->execstack = true;
  for (uint32_t i = 1; i < shcount; ++i)
    if (!processed[i] && !loadsection(secheaders[i], i, objdata)) return false;
  // The result of reading the contents is judged by whether the error count rose, so errors from
  // earlier files do not fail this one.
  const int32_t errors = errorcount();
  readsectioncontent(objdata);
  if (errorcount() != errors) return false;
  if (symtabndx != 0) {
    reader->seek(static_cast<int32_t>(symtaboffset + 24));
    if (!loadsymbols(objdata, syms)) return false;
  }
  const bool stripdebug = strippingdebugsections();
  for (int32_t k = 0; k < objdata->sections.count(); ++k) {
    auto* sec = objdata->sections.at<TElfObjSection>(k);
    const tsectionrec& rec = sections[static_cast<size_t>(sec->index)];
    // Position 0 holds the ELF header and never a relocation table, so it can stand for "no
    // relocations".
    if (rec.relocpos == 0) continue;
    if (stripdebug && sec->secoptions.contains(secopt_debug)) continue;
    if (!loadrelocations(rec)) return false;
  }
  return loadgroups(objdata);
}

}  // namespace zrk
