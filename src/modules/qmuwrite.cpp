// Writing compiled units: every entry of a unit's compiled-unit file in
// writing order, and the interface checksums computed before the
// implementation is compiled (the same writer with nothing reaching a
// file).  The loader (modules/qmuload.cpp) reads the entries back.
#include "modules/qmuwrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "asmout/assemble.h"
#include "modules/fmodule.h"
#include "parser/pbase.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// Switches one checksum off for a scope and restores it afterwards.
class crc_off : public tsaved<bool> {
 public:
  explicit crc_off(bool& sw) : tsaved<bool>(sw, false) {}
};

// The casts let the writer reach qmuwrite and the buildderef family, which are operations of
// tstoredsymtable; pass it a table of that class.
tstoredsymtable* stored(TSymtable* st) { return cast<tstoredsymtable>(st); }

// A missing table and an empty one both count as no macros. writeqmu asks this before building the
// macro references and interface_tables asks it before writing the table, so in that pass the two
// decisions agree.
bool has_macros(const tmodule& m) { return m.exported_macros && m.exported_macros->symbols.count() != 0; }

// The methods put values into f_ and close them with writeentry, so the order of the calls is the
// order in the file. The build methods must run before derefdata, which writes the reference data
// as it stands at that moment; unitimportsyms and wpo later write the references kept from those
// builds.
class tqmuwriter {
 public:
  tqmuwriter(tqmumodule& m, Tcompilerqmufile& f) : m_(m), f_(f) {}

  // Also changes the module: the flags are set in m_ and stay set. writeqmu tests
  // modflag_local_table afterwards to decide on the implementation table, so this has to run
  // first.
  void extraheader() {
    if (do_release) m_.module_flags |= 1u << modflag_release;
    if (m_.implementation_table) m_.module_flags |= 1u << modflag_local_table;
    crc_off off(f_.full_crc_on);
    f_.putlongint(qmu_extra_header_version);
    put_module_flags(f_, m_.module_flags);
    f_.writeentry(ibextraheader);
  }

  // The namespace, main alias and feature entries are left out when they don't apply, so a reader
  // has to go by the entry number and can't count on a fixed sequence.
  void names_and_hints(bool with_main_alias_and_features) {
    if (!m_.namespace_name.empty()) {
      f_.putstring(m_.namespace_name);
      f_.writeentry(ibmodulenamespace);
    }
    f_.putstring(m_.written_name);
    f_.writeentry(ibmodulename);
    hints();
    if (!with_main_alias_and_features) return;
    if (!m_.main_alias.empty()) {
      f_.putstring(m_.main_alias);
      f_.writeentry(ibmainname);
    }
    if (current_settings.module_switches.contains(ms_compilesystem)) {
      f_.putsmallset(features);
      f_.writeentry(ibfeatures);
    }
  }

  // The text follows the set only when hint_has_text is in it, so the set has to be read first to
  // know whether a string comes next.
  void hints() {
    f_.putsmallset(m_.hint_options);
    if (m_.hint_options.contains(hint_has_text)) f_.putstring(m_.deprecation_text);
    f_.writeentry(ibmoduleoptions);
  }

  // File numbers start at 1, and numbers without a file are skipped, so positions in the entry
  // need not match them. With the switch off, paths and file times don't affect the full checksum:
  // touching a source doesn't change it.
  void sourcefiles() {
    crc_off off(f_.full_crc_on);
    tinputfilemanager& files = *m_.input_files;
    for (int32_t i = 1; i <= files.last_ref_index(); ++i) {
      tinputfile* file = files.get_file(i);
      if (!file) continue;
      f_.putstring(file->path + file->name);
      f_.putlongint(file->getfiletime());
    }
    f_.writeentry(ibsourcefiles);
  }

  // The units used in one part, with the checksums they had when this unit
  // saw them; those of the interface enter the indirect checksum.
  void usedunits(bool in_interface) {
    // Each call writes one part of the list and skips the other, so both calls together cover
    // every used unit once. The unit's name is put with the checksum switch as the caller left it;
    // the three checksums seen are kept out of the full checksum.
    for (const tused_unit* pu : items<tused_unit>(m_.used_unit_list)) {
      if (pu->in_interface_part != in_interface) continue;
      f_.putstring(pu->unit_module->written_name);
      {
        crc_off off(f_.full_crc_on);
        f_.putdword(pu->checksum_seen);
        f_.putdword(pu->interface_checksum_seen);
        f_.putdword(pu->indirect_checksum_seen);
      }
      // Exclusive or makes the result independent of the order of the units: 5 ^ 3 and 3 ^ 5 are
      // both 6.
      if (in_interface) f_.indirect_crc ^= pu->indirect_checksum_seen;
    }
    // The interface checksum is switched on here, after the names of the interface's units have
    // been put, and the writer doesn't switch it off again. Moving entries across this point
    // changes what that checksum covers.
    if (in_interface) f_.interface_crc_on = true;
    f_.writeentry(ibloadunit);
  }

  // Name and mask pairs are written without a count, and an empty container still gives an entry.
  // With without_dir set, "lib/a.o" is stored as "a.o".
  void linkcontainer(const tlinkcontainer& c, uint8_t nr, bool without_dir) {
    for (const tlinkcontaineritem* item : items<tlinkcontaineritem>(c)) {
      f_.putstring(without_dir ? extractfilename(item->file_name) : item->file_name);
      f_.putdword(item->use_mask);
    }
    f_.writeentry(nr);
  }

  // The whole-program feedback file the unit was compiled with.
  void wpofeedback() {
    // No feedback file means no entry at all, not an empty one.
    if (wpofeedbackinput.empty()) return;
    f_.putstring(wpofeedbackinput);
    f_.putlongint(getnamedfiletime(wpofeedbackinput));
    f_.writeentry(ibwpofile);
  }

  void linkcontainers() {
    linkcontainer(m_.unit_objects, iblinkunitofiles, true);
    linkcontainer(m_.unit_static_libs, iblinkunitstaticlibs, true);
    linkcontainer(m_.unit_shared_libs, iblinkunitsharedlibs, true);
    // The one container that keeps its folders in the stored names.
    linkcontainer(m_.other_objects, iblinkotherofiles, false);
    linkcontainer(m_.other_static_libs, iblinkotherstaticlibs, true);
    linkcontainer(m_.other_shared_libs, iblinkothersharedlibs, true);
    linkcontainer(m_.other_frameworks, iblinkotherframeworks, true);
  }

  void importsymbols() {
    for (const timportlibrary& lib : m_.import_libraries) {
      f_.putstring(lib.name);
      // The symbol count shows where the next library's name begins. The libraries have no count
      // of their own; their list ends with the entry.
      f_.putlongint(static_cast<int32_t>(lib.symbols.size()));
      for (const timportsymbol& sym : lib.symbols) {
        f_.putstring(sym.name);
        f_.putstring(sym.mangledname);
        // Negative: imported by name.
        f_.putlongint(sym.importbyordinal ? sym.ordnr : -sym.ordnr);
        f_.putbyte(sym.isvar ? 1 : 0);
      }
    }
    f_.writeentry(ibImportSymbols);
  }

  void stringlist(const TCmdStrList& list, uint8_t nr) {
    for (const std::string& s : strings(list)) f_.putstring(s);
    f_.writeentry(nr);
  }

  // The names are written in index order of ref_map, so the position of a name is its index. A
  // slot without a unit would shift that numbering if it were skipped, hence the internal error.
  void derefmap() {
    crc_off off(f_.full_crc_on);
    f_.putlongint(m_.ref_map_count);
    for (int32_t i = 0; i < m_.ref_map_count; ++i) {
      const trefmapentry& e = m_.ref_map[static_cast<size_t>(i)];
      if (!e.u) internalerror(2005011512);
      f_.putstring(e.u->upper_name);
    }
    f_.writeentry(ibderefmap);
  }

  // The reference data: the interface part enters the checksums, the rest
  // does not.
  void derefdata() {
    // With 300 bytes of data and an interface size of 200, the first 200 bytes are copied with the
    // checksum on and the other 100 with it off. ref_data_interface_size must therefore be set
    // right after the interface references are built.
    tdynamicarray& data = *m_.ref_data;
    const auto size = data.size();
    const auto intf = static_cast<uint32_t>(m_.ref_data_interface_size);
    if (size < intf) internalerror(200310223);
    data.seek(0);
    copy_refs(data, intf);
    {
      crc_off off(f_.full_crc_on);
      copy_refs(data, size - intf);
    }
    if (data.pos() != size) internalerror(200310224);
    f_.writeentry(ibderefdata);
  }

  void interface_tables() {
    f_.writeentry(ibendinterface);
    stored(m_.interface_table.get())->qmuwrite(f_);
    const bool macros = has_macros(m_);
    // The byte is written in either case and tells the reader whether a macro table follows.
    f_.putbyte(macros ? 1 : 0);
    f_.writeentry(ibmacrodefined);
    if (macros) m_.exported_macros->qmuwrite(f_);
  }

  // The kind tells the two lists apart, as both use the same entry number: writeqmu passes 0 for
  // the public symbols and 1 for the external ones.
  void asmsyms(uint8_t kind, const TJXHashObjectList& list) {
    f_.putbyte(kind);
    f_.putlongint(list.count());
    for (int32_t i = 0; i < list.count(); ++i) {
      const auto* sym = list.at<TAsmSymbol>(i);
      f_.putstring(sym->getname());
      f_.putbyte(sym->binding);
      f_.putbyte(sym->symtype);
    }
    f_.writeentry(ibasmsymbols);
  }

  void unitimportsyms() {
    f_.putlongint(static_cast<int32_t>(m_.import_sym_refs.size()));
    for (const auto& d : m_.import_sym_refs) f_.putderef(*d);
    f_.writeentry(ibunitimportsyms);
  }

  // Runs before derefdata, while references can still be added; unitimportsyms writes the results
  // later. Clearing first keeps a repeated run from doubling the list.
  void buildderefunitimportsyms() {
    m_.import_sym_refs.clear();
    for (int32_t i = 0; i < m_.foreign_symbol_refs.count(); ++i) {
      auto d = std::make_unique<tderef>();
      d->build(m_.foreign_symbol_refs.get(i));
      m_.import_sym_refs.push_back(std::move(d));
    }
  }

  // The whole-program record: the classes the unit instantiates and the
  // virtual-method slots it calls, by class.
  void buildderef_wpo() {
    // An empty list still adds an empty vector, so wpo finds three lists in this same order.
    wpo_refs_.clear();
    const tunitwpoinfobase& w = *m_.wpoinfo;
    for (const TJXObjectList* list : {&w.created_object_types, &w.created_classref_object_types,
                                      &w.maybe_created_by_classref}) {
      std::vector<tderef> refs(static_cast<size_t>(list->count()));
      for (int32_t i = 0; i < list->count(); ++i) refs[static_cast<size_t>(i)].build(list->get(i));
      wpo_refs_.push_back(std::move(refs));
    }
    slot_refs_.clear();
    for (const auto& e : w.called_vmt_entries) {
      tderef ref;
      ref.build(e->objdef);
      // Keeps a plain pointer to the entry, so called_vmt_entries must stay unchanged until wpo
      // has run.
      slot_refs_.push_back({ref, e.get()});
    }
  }

  // Each list is preceded by its length, but the number of lists isn't written: a reader has to
  // expect three, then the slot records. Adding a list in buildderef_wpo changes the format.
  void wpo() {
    for (const std::vector<tderef>& refs : wpo_refs_) {
      f_.putlongint(static_cast<int32_t>(refs.size()));
      for (const tderef& d : refs) f_.putderef(d);
    }
    f_.putlongint(static_cast<int32_t>(slot_refs_.size()));
    for (const tslots& s : slot_refs_) {
      f_.putderef(s.ref);
      const int32_t n = s.entries->bits.datasize();
      f_.putlongint(n);
      // A slot record with no bits is just its reference and a zero length.
      if (n > 0) f_.putdata(s.entries->bits.data(), n);
    }
    f_.writeentry(ibwpoinfo);
  }

  // Copies the checksums as they are now, so it belongs after the last entry that counts. The two
  // list sizes come from current_module while the rest comes from m_, so both must be the same
  // module here.
  void header() {
    f_.header.checksum = f_.crc;
    f_.header.interface_checksum = f_.interface_crc;
    f_.header.indirect_checksum = f_.indirect_crc;
    f_.header.compiler = QMUcompilerword;
    f_.header.cpu = static_cast<uint16_t>(target_info.cpu);
    f_.header.target = static_cast<uint16_t>(target_info.system);
    f_.header.flags = m_.unit_file_flags;
    f_.header.deflistsize = static_cast<uint32_t>(current_module->registered_defs.count());
    f_.header.symlistsize = static_cast<uint32_t>(current_module->registered_syms.count());
  }

  void take_checksums() {
    m_.full_checksum = f_.crc;
    m_.interface_checksum = f_.interface_crc;
    m_.indirect_checksum = f_.indirect_crc;
  }

 private:
  struct tslots {
    tderef ref;
    const tcalledvmtentries* entries;
  };

  // Copies from the current position in pieces of at most 1024 bytes: 2500 bytes go as 1024, 1024
  // and 452. A read of nothing while bytes are still due would loop forever, so it is an internal
  // error.
  void copy_refs(tdynamicarray& data, uint32_t len) {
    uint8_t piece[1024];
    while (len > 0) {
      const uint32_t n = data.read(piece, std::min<uint32_t>(len, sizeof(piece)));
      if (n == 0) internalerror(2026122918);
      f_.putdata(piece, static_cast<int32_t>(n));
      len -= n;
    }
  }

  tqmumodule& m_;
  Tcompilerqmufile& f_;
  std::vector<std::vector<tderef>> wpo_refs_;
  std::vector<tslots> slot_refs_;
};

// A name for a file being written, in the folder of the final one.
std::string staging_name(const std::string& final_name) {
  // Staying in the same folder keeps the later rename within one file system, where it can replace
  // the target in one step. The process number keeps two compilers apart: "a.o" in process 42
  // becomes "a.o.tmp42".
  return final_name + ".tmp" + tostr(static_cast<int64_t>(::getpid()));
}

// An empty name stands for a file that was never staged. The result of unlink is ignored, so a
// file that doesn't exist is no error.
void remove_file(const std::string& name) {
  if (!name.empty()) ::unlink(name.c_str());
}

}  // namespace

bool write_unit_files(tqmumodule& m, bool has_object, const std::function<void()>& emit_object) {
  const std::string object = m.object_file;
  // The assemble-and-link script assembles later, under the final name.
  const bool staged_object = has_object && !asm_script_mode();
  const std::string object_tmp = staged_object ? staging_name(object) : std::string();
  if (has_object) {
    // emit_object takes its target from the module, so the name is swapped for the call and put
    // back on both ways out, normal return and exception. Otherwise the compiled unit could record
    // the temporary name.
    if (staged_object) m.object_file = object_tmp;
    try {
      emit_object();
    } catch (...) {
      m.object_file = object;
      remove_file(object_tmp);
      throw;
    }
    m.object_file = object;
  }
  // Checks the total error count, so errors reported before the assembler ran also stop the files
  // from being put in place.
  if (errorcount() != 0) {
    remove_file(object_tmp);
    return false;
  }
  const std::string unit_tmp = staging_name(m.unit_file);
  // The fatal message doesn't come back, so both temporary files have to be removed before it.
  if (!m.writeqmu(unit_tmp)) {
    remove_file(unit_tmp);
    remove_file(object_tmp);
    message(unit_f_cantwriteqmufile);
  }
  // The object first: a new object beside an old compiled unit is compiled
  // again (its sources are newer), an old object beside a new compiled unit
  // would be linked as it is.
  if (staged_object && std::rename(object_tmp.c_str(), object.c_str()) != 0) {
    // Saved first because the unlink calls below can overwrite errno.
    const int code = errno;
    remove_file(unit_tmp);
    remove_file(object_tmp);
    message2(exec_e_cantcreateobjectfile, object, std::strerror(code));
    return false;
  }
  if (std::rename(unit_tmp.c_str(), m.unit_file.c_str()) != 0) {
    remove_file(unit_tmp);
    // No compiled unit of the old sources stays beside the new object.
    if (staged_object) remove_file(m.unit_file);
    message(unit_f_cantwriteqmufile);
  }
  return true;
}

// Lowest byte first, whatever the byte order of the host: flag number 10 is 1 << 10, which gives
// the value 4 in b[1].
void put_module_flags(tentryfile& f, uint32_t flags) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(flags >> (8 * i));
  f.putset(b, 4);
}

uint32_t get_module_flags(tentryfile& f) {
  uint8_t b[4];
  f.getset(b, 4);
  uint32_t flags = 0;
  // The inverse of put_module_flags: 4 in b[1] becomes 1 << 10 again. Widening before the shift
  // matters for b[3], whose top bit would not fit a signed int.
  for (int i = 0; i < 4; ++i) flags |= uint32_t{b[i]} << (8 * i);
  return flags;
}

// Works in two stages: all references are built first, then the map, the reference data and the
// tables that use them are written. ref_data must already exist. On a normal return compiled_file
// is empty again, and false means the file could not be created or completed.
bool tqmumodule::writeqmu(const std::string& filename) {
  message1(unit_u_writing, written_name);
  compiled_file = std::make_unique<Tcompilerqmufile>(filename);
  Tcompilerqmufile& f = *compiled_file;
  if (!f.createfile()) {
    compiled_file.reset();
    return false;
  }
  tqmuwriter w(*this, f);
  w.extraheader();
  w.names_and_hints(true);
  w.sourcefiles();
  w.usedunits(true);
  {
    crc_off off(f.full_crc_on);
    w.wpofeedback();
    w.linkcontainers();
    w.importsymbols();
    w.stringlist(resource_files, ibresources);
    w.stringlist(link_ordered_symbols, iborderedsymbols);
  }
  // The references: the interface's are those the checksum pass built,
  // except for the system unit, which has no such pass.
  if (current_settings.module_switches.contains(ms_compilesystem)) {
    // Rewinds so that the interface references lie at the start, where derefdata expects them; the
    // size is taken before anything else is added.
    ref_data->seek(0);
    stored(interface_table.get())->buildderef();
    ref_data_interface_size = static_cast<int32_t>(ref_data->size());
  }
  // Everything built from here on goes behind the interface references, leaving the first
  // ref_data_interface_size bytes as they were.
  ref_data->seek(ref_data->size());
  stored(interface_table.get())->buildderefimpl();
  w.buildderef_wpo();
  if (has_macros(*this)) {
    exported_macros->buildderef();
    exported_macros->buildderefimpl();
  }
  if (module_flags & (1u << modflag_local_table)) stored(implementation_table.get())->buildderef_registered();
  w.buildderefunitimportsyms();
  // No reference may be built after this point, since it would be absent from the map and data
  // already written.
  w.derefmap();
  w.derefdata();
  w.interface_tables();
  {
    // The implementation's entries leave the full checksum as it is.
    crc_off off(f.full_crc_on);
    w.usedunits(false);
    w.asmsyms(0, public_asm_symbols);
    w.asmsyms(1, extern_asm_symbols);
    w.unitimportsyms();
    f.writeentry(ibendimplementation);
    if (module_flags & (1u << modflag_local_table)) stored(implementation_table.get())->qmuwrite(f);
    w.wpo();
  }
  w.header();
  w.take_checksums();
  bool ok = true;
  // A failed write can show up as an exception or as the error mark of the file; both become
  // false, leaving the caller to clean up and report.
  try {
    f.writeheader();
    f.closefile();
    ok = !f.error;
  } catch (const EInOutError&) {
    ok = false;
  }
  compiled_file.reset();
  return ok;
}

// checksum_only has to be set before createfile. The full checksum taken here lasts until writeqmu
// replaces it, while the interface reference data stays and is extended there.
void tqmumodule::getqmucrc() {
  compiled_file = std::make_unique<Tcompilerqmufile>(unit_file);
  Tcompilerqmufile& f = *compiled_file;
  f.checksum_only = true;
  if (!f.createfile()) message(unit_f_cantwriteqmufile);
  tqmuwriter w(*this, f);
  if (!namespace_name.empty()) {
    f.putstring(namespace_name);
    f.writeentry(ibmodulenamespace);
  }
  f.putstring(written_name);
  f.writeentry(ibmodulename);
  w.extraheader();
  w.hints();
  w.usedunits(true);
  ref_data = std::make_unique<tdynamicarray>(1024);
  stored(interface_table.get())->buildderef();
  // Only interface references exist yet, so the part that derefdata copies outside the checksum is
  // empty in this pass.
  ref_data_interface_size = static_cast<int32_t>(ref_data->size());
  w.derefmap();
  w.derefdata();
  w.interface_tables();
  // Taken before the closing entry, so that entry has no part in the module's checksums.
  w.take_checksums();
  f.writeentry(ibendimplementation);
  w.header();
  f.writeheader();
  f.closefile();
  compiled_file.reset();
}

}  // namespace zrk
