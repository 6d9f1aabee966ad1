/*
 * Turns pointers to symbols and definitions into records that can be stored in a compiled-unit
 * file and back again, and reads and writes the other symbol-layer pieces of that file. On the way
 * out, build registers an object and appends a record to the current module's ref_data, and
 * putderef then stores that record's offset. On the way in, getderef checks the offset, and a
 * later resolve follows it into a module's registered list, so objects must be stored at their ids
 * by then. File contents that don't fit either set the file's error flag or go through
 * qmu_rejected. The rest is base behaviour of symbols, definitions and attribute lists: ids, names
 * and walks up the owning tables.
 */
#include <optional>
#include "symbols/symtype.h"

#include <algorithm>

#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/node.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// Item codes of reference records.
constexpr uint8_t deref_nil = 0;
constexpr uint8_t deref_unit = 1;
constexpr uint8_t deref_symid = 2;
constexpr uint8_t deref_defid = 3;
// Longest record body.
constexpr uint8_t deref_maxlen = 8;

// Fills from the last byte backwards, so the lowest byte of v lands last: 0x0102 in 2 bytes gives
// 01 02. Higher bits of v that don't fit in the given bytes are dropped.
void put_be(uint8_t* p, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint32_t get_be(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Every record is built in or read from the reference data of the current module, so without one
// there is nothing an offset could refer to.
tmodule& module_for_refs() {
  if (!current_module) internalerror(2026122702);
  return *current_module;
}

// The object at an id of a module's list; an id outside it, or an empty
// slot, can only come from a damaged file.
TObject* object_at(const TJXObjectList& list, uint32_t id) {
  // The unsigned comparison also turns away ids of 0x80000000 and above, which would become
  // negative in the cast below.
  if (id >= static_cast<uint32_t>(list.count())) qmu_damaged();
  TObject* o = list.get(static_cast<int32_t>(id));
  if (!o) qmu_damaged();
  return o;
}

}  // namespace

// Single exit for all file damage: the loader's flag decides between an exception it can catch and
// a fatal message. Either way control does not come back, so callers can use what they have just
// checked without a further test.
void qmu_rejected(int32_t nr, const std::vector<std::string>& args) {
  EQmuDamaged e{nr, args};
  if (symtablestate.qmu_damage_recoverable) throw e;
  qmu_damage_fatal(e);
}

void qmu_damaged() { qmu_rejected(unit_f_errorreadingqmufile, {}); }

void qmu_invalid_entry(int32_t nr) { qmu_rejected(unit_f_invalidqmufileentry, {tostr(nr)}); }

void qmu_damage_fatal(const EQmuDamaged& e) {
  // The number of arguments selects the message call; from two on, the first two are used.
  switch (e.args.size()) {
    case 0: message(e.msgnr); break;
    case 1: message1(e.msgnr, e.args[0]); break;
    default: message2(e.msgnr, e.args[0], e.args[1]); break;
  }
  // Every damage message is fatal.
  throw ECompilerAbort();
}

// ---------------------------------------------------------------------------
// tderef

void tderef::build(TObject* obj) {
  tmodule& m = module_for_refs();
  uint8_t rec[1 + deref_maxlen];
  uint8_t len = 0;
  if (!obj) {
    rec[++len] = deref_nil;
  } else {
    TSymtable* st;
    uint8_t code;
    int32_t id;
    if (auto* sym = dynamic_cast<tsym*>(obj)) {
      // This id means the object was registered while no module was current. It has no slot in any
      // list, so no record could name it.
      if (sym->symid == id_no_module) internalerror(2015102504);
      // Registration has to come before symid is read below, since it is what replaces the "new"
      // id by the list index that goes into the record.
      if (!sym->registered()) sym->register_sym();
      st = findunitsymtable(sym->owner);
      code = deref_symid;
      id = sym->symid;
    } else if (auto* def = dynamic_cast<tdef*>(obj)) {
      if (def->defid == id_no_module) internalerror(2015102501);
      if (!def->registered()) def->register_def();
      st = findunitsymtable(def->owner);
      code = deref_defid;
      id = def->defid;
    } else {
      internalerror(2016090204);
    }
    // Objects of the current unit get no unit item; resolve starts from the current module, so a
    // bare id means "this module".
    if (!st->iscurrentunit()) {
      rec[++len] = deref_unit;
      put_be(rec + len + 1, static_cast<uint32_t>(m.derefidx_unit(st->module_id)), 2);
      len += 2;
    }
    rec[++len] = code;
    put_be(rec + len + 1, static_cast<uint32_t>(id), 4);
    len += 4;
  }
  // The length byte does not count itself. Nil becomes 01 00; symbol 5 of this unit becomes 05 02
  // 00 00 00 05; the same symbol in the unit at map index 1 becomes 08 01 00 01 02 00 00 00 05,
  // which is the longest form and fills deref_maxlen.
  rec[0] = len;
  // The offset is the size before writing, so records are only appended. The seek is needed
  // because resolve and valid_ref_record move the position of the same array.
  dataidx = static_cast<int32_t>(m.ref_data->size());
  m.ref_data->seek(static_cast<uint32_t>(dataidx));
  m.ref_data->write(rec, len + 1u);
}

namespace {

// The length byte of the reference record at the position; false at the
// end of the data.
bool read_ref_length(tdynamicarray& data, uint8_t& len) {
  if (const uint8_t* p = data.readinplace(1)) {
    len = *p;
    return true;
  }
  return data.read(&len, 1) == 1;
}

// The len bytes of a reference record from the position: where they lie,
// or copied to buf when they go on in the next block; nullptr when the
// data ends before.
const uint8_t* read_ref_bytes(tdynamicarray& data, uint8_t len, uint8_t* buf) {
  // Reading in place avoids a copy, but works only when the bytes lie together in one block;
  // otherwise read gathers them into buf. The caller's buf must hold len bytes and outlive the
  // returned pointer.
  if (const uint8_t* p = data.readinplace(len)) return p;
  return data.read(buf, len) == len ? buf : nullptr;
}

}  // namespace

TObject* tderef::resolve() const {
  bool is_sym;
  return resolve(is_sym);
}

TObject* tderef::resolve(bool& is_sym) const {
  is_sym = false;
  if (dataidx < 0) internalerror(200306067);
  tmodule& m = module_for_refs();
  tdynamicarray& data = *m.ref_data;
  // The reference data and the offsets into it come from a compiled-unit
  // file: what doesn't fit is damage.
  if (static_cast<uint32_t>(dataidx) >= data.size()) qmu_damaged();
  data.seek(static_cast<uint32_t>(dataidx));
  uint8_t len;
  if (!read_ref_length(data, len)) qmu_damaged();
  // The largest value a length byte can have, so no length read from the file can overrun the
  // copy.
  uint8_t copy[255];
  const uint8_t* buf = read_ref_bytes(data, len, copy);
  if (!buf) qmu_damaged();
  tmodule* pm = &m;
  TObject* result = nullptr;
  // Items are handled in order, and a unit item redirects pm for the id that follows it. For 08 01
  // 00 01 02 00 00 00 05, pm first becomes the unit at map index 1, then symbol 5 is taken from
  // that unit's list.
  for (uint8_t i = 0; i < len;) {
    const uint8_t code = buf[i++];
    switch (code) {
      case deref_nil:
        if (len != 1) qmu_damaged();
        result = nullptr;
        break;
      case deref_unit:
        // The operands must lie inside the record; i already stands behind the code byte here. For
        // the id items below, a length of 4 would leave 3 bytes after the code and is refused.
        if (i + 2 > len) qmu_damaged();
        pm = m.resolve_unit(static_cast<int32_t>(get_be(buf + i, 2)));
        i += 2;
        break;
      case deref_symid:
      case deref_defid:
        if (i + 4 > len) qmu_damaged();
        // The item code is the sole source of the object's kind. resolve_sym and resolve_def rely
        // on it before they cast the plain TObject.
        is_sym = code == deref_symid;
        result = object_at(is_sym ? pm->registered_syms : pm->registered_defs, get_be(buf + i, 4));
        i += 4;
        break;
      default:
        // Unknown codes are skipped.
        break;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// tpropaccesslist

void tpropaccesslist::clear() {
  // One element at a time, so that a long path does not recurse.
  while (firstsym) firstsym = std::move(firstsym->next);
  // The loop has freed the element lastsym pointed to. append tests lastsym to choose between
  // linking and starting a list, so it must be null for an empty list.
  lastsym = nullptr;
  procdef = nullptr;
  procdefderef.reset();
}

// Ownership runs along the chain from firstsym through next; lastsym and the returned pointer only
// look at an element. The raw pointer is taken before the move, which empties item.
tpropaccesslistitem* tpropaccesslist::append(tsltype slt) {
  auto item = std::make_unique<tpropaccesslistitem>();
  item->sltype = slt;
  tpropaccesslistitem* p = item.get();
  if (lastsym)
    lastsym->next = std::move(item);
  else
    firstsym = std::move(item);
  lastsym = p;
  return p;
}

void tpropaccesslist::addsym(tsltype slt, tsym* p) { append(slt)->sym = p; }

void tpropaccesslist::addconst(tsltype slt, const Tconstexprint& v, tdef* d) {
  tpropaccesslistitem* item = append(slt);
  item->value = v;
  item->valuedef = d;
}

void tpropaccesslist::addtype(tsltype slt, tdef* d) { append(slt)->def = d; }

void tpropaccesslist::addsymderef(tsltype slt, const tderef& d) { append(slt)->symderef = d; }

void tpropaccesslist::addconstderef(tsltype slt, const Tconstexprint& v, const tderef& d) {
  tpropaccesslistitem* item = append(slt);
  item->value = v;
  item->valuedefderef = d;
}

void tpropaccesslist::addtypederef(tsltype slt, const tderef& d) { append(slt)->defderef = d; }

// Must run before putpropaccesslist. Null pointers are built too and give a nil record, because
// putderef refuses a reference that was never built; a path without a chosen routine therefore
// still has a valid procdefderef.
void tpropaccesslist::buildderef() {
  procdefderef.build(procdef);
  for (tpropaccesslistitem* p = firstsym.get(); p; p = p->next.get()) {
    switch (p->sltype) {
      case sl_load:
      case sl_call:
      case sl_subscript:
        p->symderef.build(p->sym);
        break;
      case sl_typeconv:
      case sl_absolutetype:
        p->defderef.build(p->def);
        break;
      case sl_vec:
        p->valuedefderef.build(p->valuedef);
        break;
      default:
        internalerror(2001102002);
    }
  }
}

// Counterpart of buildderef for a list made by getpropaccesslist: it fills the pointers the loader
// left null. The switch must treat the same kinds the same way as buildderef, or it would resolve
// a reference that was never set.
void tpropaccesslist::resolve() {
  procdef = procdefderef.resolve_def(tdeftyp::procdef);
  for (tpropaccesslistitem* p = firstsym.get(); p; p = p->next.get()) {
    switch (p->sltype) {
      case sl_load:
      case sl_call:
      case sl_subscript:
        p->sym = p->symderef.resolve_sym();
        break;
      case sl_typeconv:
      case sl_absolutetype:
        p->def = p->defderef.resolve_def();
        break;
      case sl_vec:
        p->valuedef = p->valuedefderef.resolve_def();
        break;
      default:
        internalerror(2001102001);
    }
  }
}

// ---------------------------------------------------------------------------
// Tcompilerqmufile

void Tcompilerqmufile::raiseassertion(int32_t code) { internalerror(code); }

namespace {

// Width codes of compact positions.
constexpr uint8_t pos_1byte = 0;
constexpr uint8_t pos_2bytes = 1;
constexpr uint8_t pos_3bytes = 2;
constexpr uint8_t pos_4bytes = 3;

// Picks the shortest width: 255 takes 1 byte, 256 takes 2, 70000 takes 3. Without upto4 the answer
// stops at 2 bytes, which is for file index and column, since getposinfo narrows both to 16 bits.
uint8_t width_code(uint32_t v, bool upto4) {
  if (v <= 0xFF) return pos_1byte;
  if (v <= 0xFFFF || !upto4) return pos_2bytes;
  if (v <= 0xFFFFFF) return pos_3bytes;
  return pos_4bytes;
}

// Restores the full-checksum switch of a file when it goes out of scope.
class checksums_suspended {
 public:
  // The earlier state is kept instead of assuming the switch was on, so a nested use leaves it off
  // until the outermost one ends.
  explicit checksums_suspended(tqmufile& f) : f_(f), was_(f.full_crc_on) { f.full_crc_on = false; }
  ~checksums_suspended() { f_.full_crc_on = was_; }
  checksums_suspended(const checksums_suspended&) = delete;
  checksums_suspended& operator=(const checksums_suspended&) = delete;

 private:
  tqmufile& f_;
  bool was_;
};

void put_coded(Tcompilerqmufile& f, uint32_t v, uint8_t code) {
  switch (code) {
    case pos_1byte:
      f.putbyte(static_cast<uint8_t>(v));
      break;
    case pos_2bytes:
      f.putword(static_cast<uint16_t>(v));
      break;
    case pos_3bytes:
      // The top byte goes first, then the low word: 70000 is 0x11170, written as byte 1 and word
      // 0x1170.
      f.putbyte(static_cast<uint8_t>(v >> 16));
      f.putword(static_cast<uint16_t>(v));
      break;
    default:
      f.putdword(v);
      break;
  }
}

uint32_t get_coded(Tcompilerqmufile& f, uint8_t code) {
  switch (code) {
    case pos_1byte:
      return f.getbyte();
    case pos_2bytes:
      return f.getword();
    case pos_3bytes: {
      // Read in a statement of its own because C++ does not fix the order in which the operands of
      // | are evaluated, and the high byte comes first in the file.
      const uint32_t high = f.getbyte();
      return (high << 16) | f.getword();
    }
    default:
      return f.getdword();
  }
}

}  // namespace

void Tcompilerqmufile::putposinfo(const tfileposinfo& p) {
  checksums_suspended off(*this);
  const auto line = static_cast<uint32_t>(p.line);
  const uint8_t fcode = width_code(p.fileindex, false);
  const uint8_t lcode = width_code(line, true);
  const uint8_t ccode = width_code(p.column, false);
  putbyte(static_cast<uint8_t>(fcode | (lcode << 2) | (ccode << 4)));
  put_coded(*this, p.fileindex, fcode);
  put_coded(*this, line, lcode);
  put_coded(*this, p.column, ccode);
}

// The values must be read in the order putposinfo wrote them, each with its own pair of flag bits.
// The module index is not in the file and becomes 0 when no module is current.
void Tcompilerqmufile::getposinfo(tfileposinfo& p) {
  const uint8_t flags = getbyte();
  p.fileindex = static_cast<uint16_t>(get_coded(*this, flags & 3));
  p.line = static_cast<int32_t>(get_coded(*this, (flags >> 2) & 3));
  p.column = static_cast<uint16_t>(get_coded(*this, (flags >> 4) & 3));
  p.moduleindex = current_module ? static_cast<uint16_t>(current_module->creation_number) : 0;
}

void Tcompilerqmufile::putderef(const tderef& d) {
  if (d.dataidx < 0) internalerror(2019022201);
  checksums_suspended off(*this);
  putlongint(d.dataidx);
}

// Walks a record as resolve does, but answers false instead of raising damage and looks up no
// object. Ids are not compared with the lists here, because the objects may not be loaded yet;
// object_at does that on resolving. The module's ref_data and ref_map must already be filled.
bool Tcompilerqmufile::valid_ref_record(int32_t dataidx) const {
  if (!current_module || dataidx < 0) return false;
  tdynamicarray& data = *current_module->ref_data;
  const uint32_t size = data.size();
  if (static_cast<uint32_t>(dataidx) >= size) return false;
  data.seek(static_cast<uint32_t>(dataidx));
  // Starting from 0 lets the check below turn the record down when no length byte could be read.
  uint8_t len = 0;
  read_ref_length(data, len);
  // The subtraction cannot wrap, as dataidx is below size. With size 20 and dataidx 14, five bytes
  // follow the length byte, so a plain id record just fits. The limit deref_maxlen also keeps the
  // record within copy.
  if (len < 1 || len > deref_maxlen || len > size - static_cast<uint32_t>(dataidx) - 1) return false;
  uint8_t copy[deref_maxlen];
  const uint8_t* buf = read_ref_bytes(data, len, copy);
  if (!buf) return false;
  for (uint8_t i = 0; i < len;) {
    const uint8_t code = buf[i++];
    switch (code) {
      case deref_nil:
        if (len != 1) return false;
        break;
      case deref_unit:
        if (i + 2 > len) return false;
        // The unit must be one the reference map names.
        if (const uint32_t u = get_be(buf + i, 2);
            u >= current_module->ref_map.size() ||
            (!current_module->ref_map[u].u && current_module->ref_map[u].modulename.empty()))
          return false;
        i += 2;
        break;
      case deref_symid:
      case deref_defid:
        if (i + 4 > len) return false;
        i += 4;
        break;
      default:
        break;
    }
  }
  return true;
}

void Tcompilerqmufile::getderef(tderef& d) {
  d.dataidx = getlongint();
  // When the read itself has failed, the value in dataidx has not been checked, so the error flag
  // has to be looked at before the reference is used.
  if (error) return;
  if (!valid_ref_record(d.dataidx)) {
    error = true;
    d.dataidx = -1;
  }
}

void Tcompilerqmufile::putguid(const tguid& g) {
  putdword(g.D1);
  putword(g.D2);
  putword(g.D3);
  putdata(g.D4.data(), 8);
}

tguid Tcompilerqmufile::getguid() {
  tguid g;
  g.D1 = getdword();
  g.D2 = getword();
  g.D3 = getword();
  getdata(g.D4.data(), 8);
  return g;
}

void Tcompilerqmufile::putexprint(const Tconstexprint& v) {
  if (v.overflow) internalerror(200706102);
  putboolean(v.is_signed);
  putqword(v.uvalue);
}

Tconstexprint Tcompilerqmufile::getexprint() {
  // Read before the constructor call, not inside it: the evaluation order of arguments is
  // unspecified, and the flag precedes the value in the file.
  const bool issigned = getboolean();
  return Tconstexprint(getqword(), issigned);
}

// The references must have been built by buildderef first. Each element is its kind byte followed
// by the fields of that kind, and getpropaccesslist depends on exactly this layout.
void Tcompilerqmufile::putpropaccesslist(const tpropaccesslist& p) {
  putderef(p.procdefderef);
  for (const tpropaccesslistitem* item = p.firstsym.get(); item; item = item->next.get()) {
    switch (item->sltype) {
      case sl_load:
      case sl_call:
      case sl_subscript:
        putbyte(item->sltype);
        putderef(item->symderef);
        break;
      case sl_typeconv:
      case sl_absolutetype:
        putbyte(item->sltype);
        putderef(item->defderef);
        break;
      case sl_vec:
        // The whole 64-bit value with its signedness: a unit behaves the
        // same whether it was compiled or loaded.
        putbyte(item->sltype);
        putexprint(item->value);
        putderef(item->valuedefderef);
        break;
      default:
        internalerror(2001102003);
    }
  }
  // The list carries no count, so this byte is what tells the reader to stop.
  putbyte(sl_none);
}

std::unique_ptr<tpropaccesslist> Tcompilerqmufile::getpropaccesslist() {
  auto p = std::make_unique<tpropaccesslist>();
  getderef(p->procdefderef);
  // Every element takes at least its kind byte, so a damaged entry ends
  // the loop at the entry's end (where reads give 0).
  for (;;) {
    const uint8_t kind = getbyte();
    if (kind == sl_none) break;
    tderef d;
    switch (kind) {
      case sl_load:
      case sl_call:
      case sl_subscript:
        getderef(d);
        p->addsymderef(static_cast<tsltype>(kind), d);
        break;
      case sl_typeconv:
      case sl_absolutetype:
        getderef(d);
        p->addtypederef(static_cast<tsltype>(kind), d);
        break;
      case sl_vec: {
        const Tconstexprint v = getexprint();
        getderef(d);
        p->addconstderef(sl_vec, v, d);
        break;
      }
      default:
        break;  // unknown kinds are skipped
    }
  }
  return p;
}

void Tcompilerqmufile::putasmsymbol(const TAsmSymbol* /*s*/) { putlongint(0); }

TAsmSymbol* Tcompilerqmufile::getasmsymbol() {
  getlongint();
  return nullptr;
}

uint8_t Tcompilerqmufile::getenumbyte(int count) {
  const uint8_t b = getbyte();
  if (b >= count) {
    error = true;
    return 0;
  }
  return b;
}

namespace {

int32_t bounded_count(Tcompilerqmufile& f, int64_t n, int32_t itemsize) {
  // n is 64 bits wide so that the product can't overflow, and an item size of 0 still counts as
  // one byte per item. The count itself has already been read: with 30 bytes left and items of 12,
  // a count of 2 passes (24) and 3 fails (36).
  if (n < 0 || n * std::max(itemsize, 1) > f.entryleft()) {
    f.error = true;
    return 0;
  }
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t Tcompilerqmufile::getcount32(int32_t itemsize) { return bounded_count(*this, getlongint(), itemsize); }

// A word, like the byte in getcount8, can't be negative, so just the upper bound matters for these
// two.
int32_t Tcompilerqmufile::getcount16(int32_t itemsize) { return bounded_count(*this, getword(), itemsize); }

int32_t Tcompilerqmufile::getcount8(int32_t itemsize) { return bounded_count(*this, getbyte(), itemsize); }

namespace {

// Puts a loaded object at its id of a module list; false for an id the
// file can't have (beyond the header's count, which itself can't exceed
// what the file holds) or a slot already taken.
bool store_at_id(TJXObjectList& list, int32_t id, uint32_t headercount, int32_t filesize, TObject* obj) {
  if (id < 0 || static_cast<uint32_t>(id) >= headercount ||
      headercount > static_cast<uint32_t>(filesize / entryheadersize))
    return false;
  if (list.count() <= id) {
    // Room for every object the header announces at once (the count is
    // bounded by the file), so that loading does not grow the list once
    // per object.
    if (list.capacity() < static_cast<int64_t>(headercount)) list.list().setcapacity(static_cast<int32_t>(headercount));
    // Ids may arrive in any order, so this can open a gap of empty slots below id for later
    // objects to fill. A slot still empty when a reference reaches it is reported by object_at.
    list.setcount(id + 1);
  }
  // The first object at an id stays; a second one with the same id is refused, since references
  // already resolved may point to the first.
  if (list.get(id)) return false;
  list.setitem(id, obj);
  return true;
}

}  // namespace

// Needs the file's header read and the symbol's symid set beforehand. On a refused id the symbol
// is not in the list, and the error flag is the only sign of it.
void Tcompilerqmufile::store_loaded_sym(tsym* sym) {
  if (!current_module) internalerror(2026122703);
  if (!store_at_id(current_module->registered_syms, sym->symid, header.symlistsize, filesize, sym)) error = true;
}

void Tcompilerqmufile::store_loaded_def(tdef* def) {
  if (!current_module) internalerror(2026122952);
  if (!store_at_id(current_module->registered_defs, def->defid, header.deflistsize, filesize, def)) error = true;
}

// ---------------------------------------------------------------------------
// Attributes

trtti_attribute::~trtti_attribute() = default;

trtti_attribute* trtti_attribute_list::addattribute(tsym* atypesym, tdef* constr, std::unique_ptr<tnode> constrcall,
                                                    std::vector<std::unique_ptr<tnode>> params) {
  auto* attr = new trtti_attribute;
  attr->typesym = atypesym;
  attr->constructordef = constr;
  attr->constructorcall = std::move(constrcall);
  attr->paras = std::move(params);
  addattribute(attr);
  return attr;
}

void trtti_attribute_list::addattribute(trtti_attribute* attr) {
  // A missing list stands for no attributes, which get_attribute_count reports as 0; attribute may
  // therefore be called only for indexes below that count.
  if (!rtti_attributes) rtti_attributes = std::make_unique<TJXObjectList>(true);
  rtti_attributes->add(attr);
}

void trtti_attribute_list::bind(std::unique_ptr<trtti_attribute_list>& dangling,
                                std::unique_ptr<trtti_attribute_list>& owned) {
  // Tested before the dangling list, so binding to an owner that already has attributes is an
  // error even when there is nothing to bind. On success dangling is left null, which is why the
  // module's copy and the flag are dealt with before the move.
  if (owned) internalerror(2019071001);
  if (!dangling) return;
  if (dangling->is_bound) internalerror(2019071002);
  if (current_module && dangling->rtti_attributes)
    current_module->bound_attributes.concatlistcopy(*dangling->rtti_attributes);
  dangling->is_bound = true;
  owned = std::move(dangling);
}

// Has to run before qmuwrite, since putderef raises an internal error for a reference without a
// record.
void trtti_attribute_list::buildderef() {
  for (int32_t i = 0; i < get_attribute_count(); ++i) {
    trtti_attribute* a = attribute(i);
    a->typesymderef.build(a->typesym);
    a->constructordefderef.build(a->constructordef);
  }
}

void trtti_attribute_list::deref() {
  for (int32_t i = 0; i < get_attribute_count(); ++i) {
    trtti_attribute* a = attribute(i);
    a->typesym = a->typesymderef.resolve_sym(typesym);
    a->constructordef = a->constructordefderef.resolve_def(tdeftyp::procdef);
  }
}

// Writes just the number of parameters; the trees follow later through qmuwrite_subentries. A null
// list is written as count 0, which qmuload turns back into a null list.
void trtti_attribute_list::qmuwrite(const trtti_attribute_list* list, Tcompilerqmufile& f) {
  const int32_t count = list ? list->get_attribute_count() : 0;
  f.putlongint(count);
  for (int32_t i = 0; i < count; ++i) {
    const trtti_attribute* a = list->attribute(i);
    f.putderef(a->typesymderef);
    f.putderef(a->constructordefderef);
    f.putlongint(static_cast<int32_t>(a->paras.size()));
  }
}

std::unique_ptr<trtti_attribute_list> trtti_attribute_list::qmuload(Tcompilerqmufile& f) {
  // Two references and a count per attribute.
  const int32_t count = f.getcount32(12);
  if (count <= 0) return nullptr;
  auto list = std::make_unique<trtti_attribute_list>();
  for (int32_t i = 0; i < count; ++i) {
    auto* a = new trtti_attribute;
    list->addattribute(a);
    f.getderef(a->typesymderef);
    f.getderef(a->constructordefderef);
    // Each parameter is a sub-entry of its own, so the file must hold at
    // least an entry header per parameter.
    int64_t n = f.getlongint();
    if (n < 0 || n > f.fileleft() / entryheadersize) {
      f.error = true;
      n = 0;
    }
    // Makes n null entries. They hold the count until qmuload_subentries replaces each with its
    // tree.
    a->paras.resize(static_cast<size_t>(n));
  }
  return list;
}

void trtti_attribute_list::qmuwrite_subentries(const trtti_attribute_list* list, Tcompilerqmufile& f) {
  for (int32_t i = 0; list && i < list->get_attribute_count(); ++i)
    for (const auto& para : list->attribute(i)->paras) qmuwritenodetree(f, para.get());
}

// Takes the trees in the order qmuwrite_subentries wrote them, attribute by attribute. Nothing
// here identifies a tree's place, so the sizes set by qmuload must match what was written.
void trtti_attribute_list::qmuload_subentries(trtti_attribute_list* list, Tcompilerqmufile& f) {
  if (!list) return;
  // qmuload returns no list for a count of 0, so a loaded list always has its inner list.
  if (!list->rtti_attributes) internalerror(2019071101);
  for (int32_t i = 0; i < list->get_attribute_count(); ++i)
    for (auto& para : list->attribute(i)->paras) para = qmuloadnodetree(f);
}

// ---------------------------------------------------------------------------
// tsym

tsym::tsym(tsymtyp atyp, const std::string& aname) : TSymEntry(atyp, aname), fileinfo(current_tokenpos) {}

tsym::~tsym() = default;

std::string tsym::mangledname() { internalerror(200204171); }

std::string tsym::prettyname() const { return getrealname(); }

void tsym::buildderef() {}

void tsym::deref() {}

// The count goes up in any case; the position list exists only if the browser switch was on for at
// least one reference, so its length need not equal refs.
void tsym::increfcount() {
  ++refs;
  if (current_settings.module_switches.contains(ms_browser)) {
    if (!reflist) reflist = std::make_unique<TRefLinkedList>();
    reflist->concat(new TrefItem(current_tokenpos));
  }
}

// Owner link and hash list change together; otherwise findunitsymtable would climb from one table
// while the symbol is listed in another.
void tsym::changeowner(TSymtable* st) {
  owner = st;
  TJXHashObject::changeowner(&st->symbols);
}

// ---------------------------------------------------------------------------
// tdef

std::string tdef::gettypename() const { return "<unknown type>"; }

std::string tdef::typesymbolprettyname() const {
  return ownerhierarchyname() + (typesym ? typesym->prettyname() : std::string("<no type symbol>"));
}

std::string tdef::getmangledparaname() const { return "<unknown type>"; }

std::string tdef::rtti_mangledname(trttitype /*rt*/) { internalerror(2026122704); }

std::string tdef::ownerhierarchyname() const { return {}; }

std::string tdef::fullownerhierarchyname(bool /*skipprocparams*/) { return {}; }

// Takes the largest alignment along the chain of owning definitions: a type aligned to 4, declared
// in one aligned to 8, gives 8.
int32_t tdef::aggregatealignment() const {
  const int32_t own = structalignment();
  if (owner && owner->owner_def) return std::max(own, cast<tdef>(owner->owner_def)->aggregatealignment());
  return own;
}

TSymtable* tdef::getsymtable(tgetsymtable /*t*/) const { return nullptr; }

namespace {

// The name of a type symbol as the user knows it, unless it is a
// compiler-made one: the name as written, or for a specialisation, whose
// symbol has a made-up name, its display name (TList<Integer>).
std::optional<std::string> user_typesym_name(const tdef& d) {
  // Routine and procedural variable types are always described by gettypename, even when a type
  // symbol names them.
  if (!d.typesym || d.typ == procdef || d.typ == procvardef) return std::nullopt;
  const std::string& n = d.typesym->getrealname();
  if (!n.empty() && n[0] == '$') return std::nullopt;
  return d.typesym->prettyname();
}

}  // namespace

std::string tdef::Typename() const {
  const std::optional<std::string> n = user_typesym_name(*this);
  return ownerhierarchyname() + (n ? *n : gettypename());
}

std::string tdef::fulltypename() {
  const std::optional<std::string> n = user_typesym_name(*this);
  return fullownerhierarchyname(false) + (n ? *n : gettypename());
}

// Unlike Typename, this uses the symbol's getname without filtering, so names starting with '$'
// and those of routine types go into the mangled text as they are.
std::string tdef::mangledparaname() const {
  return ownerhierarchyname() + (typesym ? typesym->getname() : getmangledparaname());
}

void tdef::init_defid() {
  if (defid == 0) defid = id_new;
}

// Undoes the encoding of reserved slots: -3 is slot 0 and -8 is slot 5. The ids -2 and -1 have no
// slot and end in the internal error.
int32_t tdef::deflist_index() const {
  if (defid >= 0) return defid;
  if (defid < id_new) return -defid - 3;
  internalerror(2015102502);
}

std::string tdef::unique_id_str() {
  if (defid == id_new || defid == id_no_module) {
    if (!current_module) internalerror(2015102505);
    // Reserving slot 5 stores -8, and the result is 00000005. The id is now below -2, so later
    // calls skip this branch and give the same text, while registered() still answers false.
    defid = -current_module->registered_defs.add(this) - 3;
  }
  return hexstr(static_cast<uint64_t>(deflist_index()), 8);
}

void tdef::changeowner(TSymtable* st) {
  owner = st;
  st->defs.add(this);
}

// Climbs only while there is a further table to reach: for a type nested in two records of a unit
// it returns the unit's table. If an owning definition has no owner itself, the last table found
// is returned, and without any owner the result is null.
TSymtable* tdef::get_top_level_symtable(bool all) const {
  TSymtable* st = owner;
  while (st && st->owner_def && (all || st->kind == object_table || st->kind == record_table)) {
    TSymtable* next = st->owner_def->owner;
    if (!next) break;
    st = next;
  }
  return st;
}

// The nearest enclosing local table wins, so a type derived inside a routine stays with that
// routine. Otherwise the table comes from the current module, not from the unit that declared the
// definition: implementation table if there is one, else the interface table, which may be null.
TSymtable* tdef::getreusablesymtab() const {
  TSymtable* st = owner;
  while (st) {
    if (st->kind == local_table) return st;
    if (st->kind == global_table || st->kind == static_table) break;
    if (st->kind == except_table) internalerror(2015111701);
    st = st->owner_def ? st->owner_def->owner : nullptr;
  }
  if (!current_module) return nullptr;
  if (current_module->implementation_table) return current_module->implementation_table.get();
  return current_module->interface_table.get();
}

// Each step goes from a table to the definition owning it and on to the table that definition is
// declared in. A field's record table inside a routine thus leads to the local table, then to the
// unit's table. build relies on a non-null result.
TSymtable* findunitsymtable(TSymtable* st) {
  while (st) {
    switch (st->kind) {
      case global_table:
      case static_table:
      case exported_macro_table:
      case local_macro_table:
        return st;
      case object_table:
      case record_table:
      case local_table:
      case para_table:
      case enum_table:
      case array_table:
        st = st->owner_def ? st->owner_def->owner : nullptr;
        break;
      default:
        internalerror(200602035);
    }
  }
  internalerror(200602034);
}

}  // namespace zrk
