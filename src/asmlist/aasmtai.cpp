/*
 * Builds, copies and serialises the items that make up an assembler list: sections, symbols,
 * constants, alignments, allocation markers, SEH directives and instructions with their operands.
 * Factory functions create items and register their symbols through current_asmdata, and the
 * instruction loaders store operands and report the registers in them to call_hook. For
 * compiled-unit files, qmuwriteai puts a marker and a kind byte before the item's own record, and
 * qmuloadai uses that kind to pick the class that reads it back. Records carry no field tags, so
 * each qmuwrite and its qmuload must keep the same order and widths. Local symbols in operands
 * need buildderefimpl before writing and derefimpl after loading.
 */
#include "asmlist/aasmtai.h"

#include <algorithm>
#include <cstring>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symtype.h"

namespace zrk {

taiclasses aiclasses;
taistate aistate;

// The copy belongs to no list yet, so its links are cleared even though the base copy constructor
// has just run. optinfo is not shared with the original either; the copy starts without it.
tai::tai(const tai& other) : TLinkedListItem(other), optinfo(nullptr), kind(other.kind) {
  previous = nullptr;
  next = nullptr;
}

// Creates a plain tai, so fields added by a derived type are not carried over by this version.
tai* tai::getcopy() const { return new tai(*this); }

// ---------------------------------------------------------------------------

tai_section::tai_section(tasmsectiontype asectype, std::string_view aname, int32_t aalign,
                         tasmsectionorder aorder)
    : tai(ait_section), sectype(asectype), secorder(aorder), secalign(aalign), name(aname) {
  // Program bits and flags follow from the section type at construction. They are still written to
  // unit files as separate fields, so a loaded section takes them from the file and not from this
  // call.
  do_sectiontype2progbitsandflags(sectype, secprogbits, secflags);
}

tai_string::tai_string(std::string s) : tailineinfo(ait_string), str(std::move(s)) {
  // len is the byte count of str and is what qmuwrite uses, so it has to change together with str.
  // Zero bytes inside the text count too.
  len = static_cast<int32_t>(str.size());
}

tai_string* tai_string::create(std::string_view s) { return new tai_string(std::string(s)); }

// Takes over the buffer by moving it, where create() copies the characters of its view.
tai_string* tai_string::create_pchar(std::string buffer) { return new tai_string(std::move(buffer)); }

// ---------------------------------------------------------------------------

tai_datablock::tai_datablock(std::string_view name, int64_t asize, tdef* def, tasmsymtype symtype,
                             tasmsymbind binding, bool global)
    : tailineinfo(ait_datablock),
      is_global(global),
      sym(current_asmdata->defineasmsymbol(name, binding, symtype, def)),
      size(asize < 1 ? 8 : asize) {}

// The constructor turns a size below 1 into 8, so a block requested with size 0 still reserves 8
// bytes.
tai_datablock* tai_datablock::create(std::string_view name, int64_t size, tdef* def, tasmsymtype symtype) {
  return new tai_datablock(name, size, def, symtype, AB_LOCAL, false);
}

tai_datablock* tai_datablock::create_global(std::string_view name, int64_t size, tdef* def,
                                            tasmsymtype symtype) {
  return new tai_datablock(name, size, def, symtype, AB_GLOBAL, true);
}

tai_datablock* tai_datablock::create_hidden(std::string_view name, int64_t size, tdef* def,
                                            tasmsymtype symtype) {
  // A target without hidden symbols gets the local form from create(), with AB_LOCAL and is_global
  // false.
  if (!target_info.flags.contains(tf_supports_hidden_symbols)) return create(name, size, def, symtype);
  return new tai_datablock(name, size, def, symtype, AB_PRIVATE_EXTERN, true);
}

// ---------------------------------------------------------------------------

tai_symbol::tai_symbol(TAsmSymbol* asym, int32_t siz, bool global)
    : tai(ait_symbol), sym(asym), size(siz), is_global(global) {}

tai_symbol* tai_symbol::create(TAsmSymbol* asym, int32_t siz) {
  // The symbol may be unbound or already local. One that was bound in another way must not be
  // turned into a local symbol here, because other users may rely on its visibility, so this stops
  // with an internal error.
  if (asym->binding != AB_NONE && asym->binding != AB_LOCAL) internalerror(2013081601);
  asym->binding = AB_LOCAL;
  return new tai_symbol(asym, siz, false);
}

tai_symbol* tai_symbol::create_global(TAsmSymbol* asym, int32_t siz) {
  // A private extern binding is kept, since it is a narrower form of global; other bindings are
  // raised to AB_GLOBAL.
  if (asym->binding != AB_GLOBAL && asym->binding != AB_PRIVATE_EXTERN) asym->binding = AB_GLOBAL;
  return new tai_symbol(asym, siz, true);
}

tai_symbol* tai_symbol::createname(std::string_view name, tasmsymtype symtype, int32_t siz, tdef* def) {
  return new tai_symbol(current_asmdata->defineasmsymbol(name, AB_LOCAL, symtype, def), siz, false);
}

tai_symbol* tai_symbol::createname_global(std::string_view name, tasmsymtype symtype, int32_t siz,
                                          tdef* def) {
  return new tai_symbol(current_asmdata->defineasmsymbol(name, AB_GLOBAL, symtype, def), siz, true);
}

tai_symbol* tai_symbol::createname_hidden(std::string_view name, tasmsymtype symtype, int32_t siz,
                                          tdef* def) {
  if (!target_info.flags.contains(tf_supports_hidden_symbols)) return createname(name, symtype, siz, def);
  return new tai_symbol(current_asmdata->defineasmsymbol(name, AB_PRIVATE_EXTERN, symtype, def), siz, true);
}

tai_symbol* tai_symbol::createname_global_value(std::string_view name, tasmsymtype symtype, int32_t siz,
                                                int64_t val, tdef* def) {
  tai_symbol* p = createname_global(name, symtype, siz, def);
  p->value = val;
  // The separate flag tells a symbol whose value is 0 from one that has no value at all.
  p->has_value = true;
  return p;
}

tai_symbol_end* tai_symbol_end::create(TAsmSymbol* asym) { return new tai_symbol_end(asym); }

tai_symbol_end* tai_symbol_end::createname(std::string_view name) {
  // Looks the symbol up without defining it, so the matching start symbol must have been created
  // earlier under the same name. A name that is not found is an internal error.
  TAsmSymbol* asym = current_asmdata->getasmsymbol(name);
  if (!asym) internalerror(2013080301);
  return new tai_symbol_end(asym);
}

// ---------------------------------------------------------------------------

const std::array<std::string_view, tasmdirective_count> DIRECTIVESTR = {"indirect_symbol",
                                                                        "extern",
                                                                        "nasm_import",
                                                                        "tc",
                                                                        "reference",
                                                                        "no_dead_strip",
                                                                        "weak",
                                                                        "lazy_reference",
                                                                        "weak",
                                                                        "class",
                                                                        "interface",
                                                                        "super",
                                                                        "field",
                                                                        "limit",
                                                                        "line",
                                                                        "ent",
                                                                        "end",
                                                                        "data_region",
                                                                        "end_data_region",
                                                                        "thumb_func",
                                                                        "code",
                                                                        "cpu",
                                                                        "omf_line",
                                                                        "option"};

tai_directive::tai_directive(tasmdirective adirective, std::string aname)
    : tailineinfo(ait_directive), name(std::move(aname)), directive(adirective) {}

// Creating the item marks the label as placed in the code. The label is dereferenced straight
// away, so l must not be null.
tai_label::tai_label(TAsmLabel* l) : tai(ait_label), labsym(l) { labsym->placed = true; }

// Repeats the marking done by the constructor, which a loaded item has not been through. The test
// is needed because qmuload leaves labsym null.
void tai_label::derefimpl() {
  if (labsym) labsym->placed = true;
}

// ---------------------------------------------------------------------------

namespace {

// Bytes of each constant kind; 0 for the kinds whose size is computed or
// has no meaning.
constexpr std::array<int8_t, taiconst_type_count> const_sizes = {0, 8, 4, 2, 1, 0, 0, 0, 0, 8, 4, 2, 2, 2,
                                                                 4, 8, 4, 2, 2, 2, 8, 4, 4, 4, 4, 4, 4};

// Accepts null, so that constants without a symbol can pass through the same path.
void increfs_of(TAsmSymbol* sym) {
  if (sym) sym->increfs();
}

// Counts one use of the symbol and records that the use comes from data. Both tai_const
// constructors call it for sym and endsym, either of which may be null.
void data_refers_to(TAsmSymbol* sym) {
  increfs_of(sym);
  if (sym) sym->in_data = true;
}

}  // namespace

// v becomes value and ofs becomes symofs, two separate fields. Both symbols are optional; with
// neither, the item is a plain number.
tai_const::tai_const(taiconst_type ctype, int64_t v, TAsmSymbol* asym, TAsmSymbol* aendsym, int64_t ofs)
    : tai(ait_const), sym(asym), endsym(aendsym), symofs(ofs), value(v), consttype(ctype) {
  data_refers_to(sym);
  data_refers_to(endsym);
}

// A copy is a further use of the same symbols, so the counts are raised again; otherwise they
// would be one short for each copied constant. A LEB128 length that was already fixed is carried
// over with fixed_size.
tai_const::tai_const(const tai_const& other)
    : tai(other),
      sym(other.sym),
      endsym(other.endsym),
      symofs(other.symofs),
      value(other.value),
      consttype(other.consttype),
      fixed_size(other.fixed_size) {
  data_refers_to(sym);
  data_refers_to(endsym);
}

tai_const* tai_const::create(taiconst_type ctype, int64_t v) { return new tai_const(ctype, v); }
tai_const* tai_const::create_64bit(int64_t v) { return new tai_const(aitconst_64bit, v); }
tai_const* tai_const::create_32bit(int32_t v) { return new tai_const(aitconst_32bit, v); }
tai_const* tai_const::create_16bit(uint16_t v) { return new tai_const(aitconst_16bit, v); }
tai_const* tai_const::create_8bit(uint8_t v) { return new tai_const(aitconst_8bit, v); }

// Emits one character of a string whose characters are size bytes wide. Higher bits are cut off,
// so 0x1234 with size 1 is stored as 0x34, while size 2 keeps it whole. Other widths are an
// internal error.
tai_const* tai_const::create_char(int32_t size, uint32_t v) {
  switch (size) {
    case 1: return new tai_const(aitconst_8bit, v & 0xFF);
    case 2: return new tai_const(aitconst_16bit, v & 0xFFFF);
    default: internalerror(2010030701);
  }
}

tai_const* tai_const::create_sleb128bit(int64_t v) { return new tai_const(aitconst_sleb128bit, v); }
tai_const* tai_const::create_uleb128bit(uint64_t v) {
  // The signed field only carries the bits. fixsize() casts them back to unsigned, so values above
  // the signed range keep their full length.
  return new tai_const(aitconst_uleb128bit, static_cast<int64_t>(v));
}
tai_const* tai_const::create_16bit_unaligned(uint16_t v) {
  return new tai_const(aitconst_16bit_unaligned, v);
}
tai_const* tai_const::create_32bit_unaligned(int32_t v) { return new tai_const(aitconst_32bit_unaligned, v); }
tai_const* tai_const::create_64bit_unaligned(int64_t v) { return new tai_const(aitconst_64bit_unaligned, v); }

// The offset is kept twice, in value and in symofs, whereas create_type_name sets only value.
tai_const* tai_const::create_sym_offset(TAsmSymbol* asym, int64_t ofs) {
  return new tai_const(aitconst_64bit, ofs, asym, nullptr, ofs);
}

tai_const* tai_const::create_type_sym(taiconst_type ctype, TAsmSymbol* asym) {
  return new tai_const(ctype, 0, asym);
}

tai_const* tai_const::create_rva_sym(TAsmSymbol* asym) { return new tai_const(aitconst_rva_symbol, 0, asym); }

// Same as the offset form with an offset of 0, which also brings in its check of aendsym.
tai_const* tai_const::create_rel_sym(taiconst_type ctype, TAsmSymbol* asym, TAsmSymbol* aendsym) {
  return create_rel_sym_offset(ctype, asym, aendsym, 0);
}

tai_const* tai_const::create_rel_sym_offset(taiconst_type ctype, TAsmSymbol* asym, TAsmSymbol* aendsym,
                                            int64_t ofs) {
  // A relative constant is defined by a pair of symbols, so the end symbol is required. The offset
  // is passed as value, and symofs is left at its default.
  if (!aendsym) internalerror(2026122953);
  return new tai_const(ctype, ofs, asym, aendsym);
}

tai_const* tai_const::createname(std::string_view name, tasmsymtype symtype, int64_t ofs) {
  return create_type_name(aitconst_64bit, name, symtype, ofs);
}

tai_const* tai_const::create_type_name(taiconst_type ctype, std::string_view name, tasmsymtype symtype,
                                       int64_t ofs) {
  // Refers to the symbol by name instead of defining it, unlike the createname functions of
  // tai_symbol. The constructor then counts the reference.
  return new tai_const(ctype, ofs, current_asmdata->refasmsymbol(name, symtype, false));
}

// Gives the number of bytes the constant takes. Fixed-width kinds come from const_sizes, the two
// LEB128 kinds are measured, and the symbol-relative kinds depend on the target system.
int32_t tai_const::size() {
  switch (consttype) {
    case aitconst_sleb128bit:
    case aitconst_uleb128bit:
      // A length once computed is reused, so changing value afterwards does not change the size
      // unless fixsize() is called again.
      if (fixed_size != 0) return fixed_size;
      // The final value is not known while a symbol is involved, so the longest encoding is
      // assumed. A 64-bit value at 7 bits per byte needs at most 10 bytes. The result is not
      // stored in fixed_size.
      if (sym) return 10;
      fixsize();
      return fixed_size;
    case aitconst_rva_symbol:
    case aitconst_secrel32_symbol: return target_info.system == system_aarch64_win64 ? 4 : 8;
    default:
      // The range test comes first, because it guards the table lookup that follows it. A table
      // entry of 0 marks a kind that has no fixed width.
      if (consttype >= taiconst_type_count || const_sizes[consttype] == 0) internalerror(200603253);
      return const_sizes[consttype];
  }
}

// Measures the shortest encoding of value and keeps it in fixed_size. Unsigned 127 takes 1 byte
// and 128 takes 2; signed encoding needs a sign bit as well, so 63 takes 1 byte and 64 already
// takes 2. Fixed-width kinds must not come here.
void tai_const::fixsize() {
  switch (consttype) {
    case aitconst_sleb128bit: fixed_size = static_cast<uint8_t>(lengthsleb128(value)); break;
    case aitconst_uleb128bit:
      fixed_size = static_cast<uint8_t>(lengthuleb128(static_cast<uint64_t>(value)));
      break;
    default: internalerror(2019030301);
  }
}

tai_realconst* tai_realconst::create_s32real(float v) {
  auto* p = new tai_realconst(aitrealconst_s32bit, 4);
  p->value.s32val = v;
  return p;
}

tai_realconst* tai_realconst::create_s64real(double v) {
  auto* p = new tai_realconst(aitrealconst_s64bit, 8);
  p->value.s64val = v;
  return p;
}

// The value is held as a double and is widened at output. The caller chooses size, for instance to
// include padding, while datasize() answers 10 for this kind in either case.
tai_realconst* tai_realconst::create_s80real(double v, uint8_t size) {
  auto* p = new tai_realconst(aitrealconst_s80bit, size);
  p->value.s64val = v;
  return p;
}

// The source is a double, so the 16 bytes carry no more precision than a double has.
tai_realconst* tai_realconst::create_s128real(double v) {
  auto* p = new tai_realconst(aitrealconst_s128bit, 16);
  p->value.s64val = v;
  return p;
}

// Holds a 64-bit integer in the union, not a floating-point number, and therefore must be read
// through s64compval.
tai_realconst* tai_realconst::create_s64compreal(int64_t v) {
  auto* p = new tai_realconst(aitrealconst_s64comp, 8);
  p->value.s64compval = v;
  return p;
}

// Counts the bytes of the number itself, without padding, and depends only on realtyp. It can
// therefore differ from the size given to create_s80real.
uint16_t tai_realconst::datasize() const {
  switch (realtyp) {
    case aitrealconst_s32bit: return 4;
    case aitrealconst_s64bit: return 8;
    case aitrealconst_s80bit: return 10;
    case aitrealconst_s128bit: return 16;
    case aitrealconst_s64comp: return 8;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------

const std::array<std::string_view, 12> STABTYPESTR = {"stabs", "stabn", "stabd", "stabx", "bi",   "ei",
                                                      "bf",    "ef",    "bs",    "es",    "line", "function"};

const std::array<std::string_view, 4> SYMBOLPAIRKINDSTR = {".set", ".set", ".thumb_set", ".localentry"};

const std::array<std::string_view, 5> REGALLOCSTR = {"allocated", "released", "sync", "resized", "used"};

// Ordered to match a boolean allocation flag: false is index 0, released, and true is index 1,
// allocated.
const std::array<std::string_view, 2> TEMPALLOCSTR = {"released", "allocated"};

void tai_regalloc::not_an_instruction(int64_t nr) { internalerror(nr); }

tai_regalloc* tai_regalloc::sync(TRegister r) { return new tai_regalloc(r, ra_sync, nullptr); }
tai_regalloc* tai_regalloc::resize(TRegister r) { return new tai_regalloc(r, ra_resize, nullptr); }
tai_regalloc* tai_regalloc::markused(TRegister r) { return new tai_regalloc(r, ra_markused, nullptr); }

// ---------------------------------------------------------------------------
// Operands and instructions.

void toper::clear() {
  release_storage();
  in_slot = false;
  typ = top_none;
  val = 0;
}

// Makes a deep copy. References, locals and shifter operands get a new object in the arena, so
// later changes to one operand do not show in the other. The target is cleared before other is
// read, so other must be a different operand.
void toper::assign(const toper& other) {
  clear();
  ot = other.ot;
  switch (other.typ) {
    case top_ref: ref = TArena::make<treference>(*other.ref); break;
    case top_local: localoper = TArena::make<tlocaloperand>(*other.localoper); break;
    case top_shifterop: shifterop = TArena::make<tshifterop>(*other.shifterop); break;
    default: std::memcpy(&val, &other.val, sizeof val); break;  // the whole value
  }
  // Set last, so the operand does not claim a kind before its payload is in place.
  typ = other.typ;
}


// Copies the instruction together with its operands. opercnt starts at 0 because the new object
// has no operand slots until allocate_oper creates them; ops already holds the final count.
tai_cpu_abstract::tai_cpu_abstract(const tai_cpu_abstract& other)
    : tailineinfo(other),
      condition(other.condition),
      ops(other.ops),
      opercnt(0),
      opcode(other.opcode),
      is_jmp(other.is_jmp) {
  // assign() takes its storage from the arena and not from the instruction's own slots, and this
  // flag records that.
  arena_storage_ = true;
  allocate_oper(other.ops);
  for (int i = 0; i < other.ops; ++i)
    if (other.oper[i]) oper[i]->assign(*other.oper[i]);
}

// Gives an operand the object that its kind points to. Registers and constants live directly in
// the operand, so they need nothing here.
void tai_cpu_abstract::make_storage(toper& o, toptype k) {
  switch (k) {
    case top_ref: o.ref = take_storage<treference>(o); break;
    case top_local: o.localoper = take_storage<tlocaloperand>(o); break;
    case top_shifterop: o.shifterop = take_storage<tshifterop>(o); break;
    default: break;
  }
}

void tai_cpu_abstract::loadconst(int opidx, int64_t l) { prepare_oper(opidx, top_const).val = l; }

// The register is stored before the hook is called, so the hook finds the operand already filled
// in.
void tai_cpu_abstract::loadreg(int opidx, TRegister r) {
  prepare_oper(opidx, top_reg).reg = r;
  call_hook(this, r);
}

void tai_cpu_abstract::loadref(int opidx, const treference& r) {
  *prepare_oper(opidx, top_ref).ref = r;
  // The reference has been copied by now; this step reports its registers and counts its symbols.
  note_ref(r);
}

// Shared by loadref and fill_symbol, so that both ways of storing a reference get the same check,
// hooks and counts.
void tai_cpu_abstract::note_ref(const treference& r) {
  // Position-independent code cannot use the bare address of a symbol. A reference with a symbol
  // therefore needs either a relative symbol or an address kind other than addr_no; without one of
  // them, code generation stops here.
  if (current_settings.module_switches.contains(ms_create_pic) && r.symbol && !r.relative_symbol &&
      r.address_kind == addr_no)
    internalerror(200502052);
  call_hook(this, r.base);
  call_hook(this, r.index);
  if (r.symbol) r.symbol->increfs();
  if (r.relative_symbol) r.relative_symbol->increfs();
}

namespace {

// Makes r (a reset reference) the full address of s + sofs.
void set_symbol_reference(treference& r, TAsmSymbol* s, int64_t sofs) {
  reference_reset_symbol(r, s, 0, 1, {});
  r.offset = sofs;
  r.address_kind = addr_full;
}

}  // namespace

// Loads the address of a symbol plus an offset. The address kind becomes addr_full, so the
// position-independence check in note_ref, which looks for addr_no, does not reject it.
void tai_cpu_abstract::loadsymbol(int opidx, TAsmSymbol* s, int64_t sofs) {
  treference r;
  set_symbol_reference(r, s, sofs);
  loadref(opidx, r);
}

void tai_cpu_abstract::fill_symbol(int opidx, TAsmSymbol* s, int64_t sofs) {
  // Built in its own storage rather than copied there.
  toper& o = oper.store_[static_cast<size_t>(opidx)];
  // Goes to the slot directly and skips prepare_oper, so the slot must exist before this call.
  // Apart from saving a copy of the reference, the result corresponds to loadsymbol.
  o.ref = take_storage<treference>(o);
  o.typ = top_ref;
  set_symbol_reference(*o.ref, s, sofs);
  note_ref(*o.ref);
}

void tai_cpu_abstract::loadlocal(int opidx, tsym* s, int32_t sofs, TRegister indexreg, uint8_t scale,
                                 bool getoffset, bool forceref) {
  // A local operand has no meaning without its symbol: buildderefimpl later turns that symbol into
  // the index stored in the unit file.
  if (!s) internalerror(200204251);
  *prepare_oper(opidx, top_local).localoper = tlocaloperand{s, sofs, indexreg, scale, getoffset, forceref};
}

// Copies an operand of any kind into slot opidx, growing the operand array to opidx + 1 first.
// Registers are reported to the hook just as in loadreg and loadref; kinds without registers need
// no report.
void tai_cpu_abstract::loadoper(int opidx, const toper& o) {
  allocate_oper(opidx + 1);
  clearop(opidx);
  arena_storage_ = true;
  oper[opidx]->assign(o);
  switch (o.typ) {
    case top_reg: call_hook(this, o.reg); break;
    case top_ref:
      call_hook(this, o.ref->base);
      call_hook(this, o.ref->index);
      break;
    default: break;
  }
}

// Tolerates a slot that has no operand yet.
void tai_cpu_abstract::clearop(int opidx) {
  if (oper[opidx]) oper[opidx]->clear();
}

// There is no sensible general answer, so the base version stops with an internal error. An
// instruction class that is asked this question has to supply its own.
bool tai_cpu_abstract::is_same_reg_move(tregistertype) const { internalerror(2004040901); }

topertype tai_cpu_abstract::spilling_get_operation_type(int) const { internalerror(2004040902); }

// Registers inside a memory reference are read to form the address, even when the instruction
// writes to that memory. Reading is therefore the right default.
topertype tai_cpu_abstract::spilling_get_operation_type_ref(int, TRegister) const { return operand_read; }

// The base instruction reports a length of 0 and its pass2 emits nothing; real encoding is left to
// derived classes.
int32_t tai_cpu_abstract::pass1(TObjData*) { return 0; }

void tai_cpu_abstract::pass2(TObjData*) {}

// ---------------------------------------------------------------------------
// Alignment.

namespace {

// True for powers of two from 1 to limit. Such a number shares no bit with its predecessor: 8 & 7
// is 0, but 12 & 11 is 8. The lower bound is needed because 0 would pass the bit test.
bool is_alignment_upto(int32_t a, int32_t limit) { return a >= 1 && a <= limit && (a & (a - 1)) == 0; }

// An unusable value becomes 1, meaning no alignment, and is not rounded: 48 gives 1, not 32 or 64.
uint8_t create_alignment(int32_t a) { return is_alignment_upto(a, 64) ? static_cast<uint8_t>(a) : 1; }
// The same rule with a lower limit, so 64 is accepted by create_alignment but gives 1 here.
uint8_t op_alignment(int32_t a) { return is_alignment_upto(a, 32) ? static_cast<uint8_t>(a) : 1; }

// Supplies the creation functions of the taialignclass tables for one item type. Their addresses
// can be stored in a table, which constructors do not allow.
template <class T>
struct align_factory {
  static tai_align_abstract* create(int32_t alignment) {
    const uint8_t a = create_alignment(alignment);
    return new T(a, a, 0, false);
  }
  static tai_align_abstract* create_op(int32_t alignment, uint8_t fillbyte) {
    const uint8_t a = op_alignment(alignment);
    return new T(a, a, fillbyte, true);
  }
  // Here the padding limit is the caller's maximum; the other two functions set it equal to the
  // alignment.
  static tai_align_abstract* create_max(int32_t alignment, uint8_t maximum) {
    return new T(op_alignment(alignment), maximum, 0, false);
  }
};

}  // namespace

// Table of creators that acts as a class reference: code such as new_section creates alignments
// through cai_align without naming the concrete type. An item type used this way needs its own
// table, like the one below.
const taialignclass tai_align_abstract_class = {&align_factory<tai_align_abstract>::create,
                                                &align_factory<tai_align_abstract>::create_op,
                                                &align_factory<tai_align_abstract>::create_max};
const taialignclass tai_align_class = {&align_factory<tai_align>::create,
                                       &align_factory<tai_align>::create_op,
                                       &align_factory<tai_align>::create_max};

tai_align_abstract::tai_align_abstract(uint8_t alignment, uint8_t maxfill, uint8_t fillbyte, bool usefill)
    : tai(ait_align), aligntype(alignment), maxbytes(maxfill), fillop(fillbyte), use_op(usefill) {}

// Asks explicitly for zero bytes: use_op is set, so the fill value 0 counts as chosen, whereas
// create() passes 0 with use_op false.
tai_align_abstract* tai_align_abstract::create_zeros(int32_t alignment) {
  const uint8_t a = op_alignment(alignment);
  return new tai_align_abstract(a, a, 0, true);
}

uint8_t* tai_align_abstract::calculatefillbuf(std::array<uint8_t, 64>& buf, bool) const {
  if (fillsize > 64) internalerror(200404293);
  std::fill(buf.begin(), buf.begin() + 63, fillop);
  return buf.data();
}

// ---------------------------------------------------------------------------
// SEH directives.

const std::array<std::string_view, tasmsehdirective_count> SEHDIRECTIVESTR = {
    ".seh_proc",      ".seh_endproc",  ".seh_endprologue", ".seh_handler",   ".seh_handlerdata",
    ".seh_eh",        ".seh_32",       "seh_no32",         ".seh_setframe",  ".seh_stackalloc",
    ".seh_pushreg",   ".seh_savereg",  ".seh_savereg_x",   ".seh_saveregp",  ".seh_saveregp_x",
    ".seh_savexmm",   ".seh_savefreg", ".seh_savefreg_x",  ".seh_savefregp", ".seh_savefregp_x",
    ".seh_pushframe", ".seh_setfp",    ".seh_addfp",       ".seh_savefplr",  ".seh_savefplr_x",
    ".seh_nop",       ".pushnv",       ".savenv"};

// Indexed by directive, in the same order as SEHDIRECTIVESTR, so a new directive needs an entry at
// the same place in both. The unit-file record also follows this table, so changing an entry
// changes what is stored for that directive.
const std::array<tsehoperandtype, tasmsehdirective_count> sehdirectiveoperandtype = {
    sd_string,    sd_none,      sd_none,      sd_string,    sd_none,      sd_none,      sd_none,
    sd_none,      sd_regoffset, sd_offset,    sd_reg,       sd_regoffset, sd_regoffset, sd_regoffset,
    sd_regoffset, sd_regoffset, sd_regoffset, sd_regoffset, sd_regoffset, sd_regoffset, sd_none,
    sd_none,      sd_none,      sd_offset,    sd_offset,    sd_none,      sd_reg,       sd_none};

// akind indexes the operand table directly and must therefore be a real directive, below
// tasmsehdirective_count.
tai_seh_directive::tai_seh_directive(tasmsehdirective akind)
    : tai(ait_seh_directive), sehtype(akind), optype(sehdirectiveoperandtype[akind]) {}

void tai_seh_directive::generate_code(TObjData*) {}

namespace {

tai_seh_directive* seh_create(tasmsehdirective d) { return new tai_seh_directive(d); }

// The directive is not checked against the operand table. A name given to a directive that is not
// sd_string stays in memory but is not written to a unit file, because qmuwrite goes by the table.
tai_seh_directive* seh_create_name(tasmsehdirective d, std::string_view name) {
  auto* p = new tai_seh_directive(d);
  p->name = name;
  return p;
}

tai_seh_directive* seh_create_offset(tasmsehdirective d, uint32_t offset) {
  auto* p = new tai_seh_directive(d);
  p->offset = offset;
  return p;
}

tai_seh_directive* seh_create_reg_offset(tasmsehdirective d, TRegister reg, uint32_t offset) {
  auto* p = new tai_seh_directive(d);
  p->reg = reg;
  p->offset = offset;
  return p;
}

}  // namespace

// Creators gathered in a table, so that callers can create directives without naming the concrete
// type, as with the alignment tables.
const taisehclass tai_seh_directive_class = {&seh_create, &seh_create_name, &seh_create_offset,
                                             &seh_create_reg_offset};

// ---------------------------------------------------------------------------

tai_section* new_section(TAsmList& list, tasmsectiontype sectype, std::string_view name, uint8_t alignment,
                         tasmsectionorder secorder) {
  auto* sec = new tai_section(sectype, name, alignment, secorder);
  list.concat(sec);
  // Kept in step with the section items added through this function.
  ++list.section_count;
  // The alignment must follow the section item, because it applies to the section that is current
  // at that point. The section also keeps the requested number in secalign, while the align item
  // may reduce an unusable one to 1.
  list.concat(cai_align->create(alignment));
  return sec;
}

// Adds a cut marker only when smart linking produces separate object files; otherwise the list is
// left as it is.
void maybe_new_object_file(TAsmList& list) {
  if (smartlink_into_separate_objects()) list.concat(new tai_cutobject());
}

// ---------------------------------------------------------------------------
// Items in compiled-unit files.  Symbols and labels are stored as empty
// references (loaded items refer to none); registers and conditions as
// their raw bytes.

namespace {

// Stands in front of each item. A reader that has lost its place in the file most likely finds
// another byte here, and the damage is noticed before the data is misread as an item.
constexpr uint8_t ai_marker = 254;

// Writes the in-memory bytes of the register, so the record depends on the size and layout of
// TRegister.
void put_raw_register(Tcompilerqmufile& f, TRegister r) { f.putdata(&r, sizeof(r)); }

TRegister get_raw_register(Tcompilerqmufile& f) {
  // The starting value keeps the result defined even when the read delivers nothing.
  TRegister r = REG_NONE;
  f.getdata(&r, sizeof(r));
  return r;
}

// An enumeration byte below count; a larger one is damage.
template <class E>
E get_enum(Tcompilerqmufile& f, int count) {
  // The test runs on the raw byte, before the cast, so an out-of-range number never becomes an
  // enumeration value that later indexes a table.
  const uint8_t b = f.getbyte();
  if (b >= count) qmu_damaged();
  return static_cast<E>(b);
}

}  // namespace

// Writes marker, kind and then the item's own fields. A null item is just the marker and ait_none,
// which qmuloadai returns as null.
void qmuwriteai(Tcompilerqmufile& f, const tai* item) {
  f.putbyte(ai_marker);
  if (!item) {
    f.putbyte(ait_none);
    return;
  }
  f.putbyte(item->kind);
  item->qmuwrite(f);
}

tai* qmuloadai(Tcompilerqmufile& f) {
  if (f.getbyte() != ai_marker || f.error) qmu_damaged();
  const uint8_t kind = f.getbyte();
  // The kind is checked before it is used as an index into aiclass.
  if (f.error || kind >= taitype_count) qmu_damaged();
  if (kind == ait_none) return nullptr;
  const taiclass cls = aiclass[kind];
  // A kind without a creation function cannot occur in a valid file.
  if (!cls) qmu_damaged();
  // Holds the item until its fields are read, so it is released if loading is left by an
  // exception. Ownership passes to the caller at the end.
  std::unique_ptr<tai> item(cls());
  item->qmuload(f);
  if (f.error) qmu_damaged();
  return item.release();
}

// The list ends with a null item instead of starting with a count. That lets tai_regalloc write
// several items for a single marker without having to correct a count.
void qmuwriteailist(Tcompilerqmufile& f, const TLinkedList& list) {
  for (const tai* item : items<tai>(list)) qmuwriteai(f, item);
  qmuwriteai(f, nullptr);
}

// Appends items until the closing null item is read. Items already in the list stay in front.
void qmuloadailist(Tcompilerqmufile& f, TLinkedList& list) {
  while (tai* item = qmuloadai(f)) list.concat(item);
}

// Derived items call this pair before handling their own fields, so the position comes first in
// their records.
void tailineinfo::qmuwrite(Tcompilerqmufile& f) const { f.putposinfo(fileinfo); }
void tailineinfo::qmuload(Tcompilerqmufile& f) { f.getposinfo(fileinfo); }

void tai_align_abstract::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(aligntype);
  f.putbyte(fillop);
  f.putboolean(use_op);
  f.putbyte(maxbytes);
}

void tai_align_abstract::qmuload(Tcompilerqmufile& f) {
  aligntype = f.getbyte();
  fillop = f.getbyte();
  use_op = f.getboolean();
  maxbytes = f.getbyte();
  // The fill size is not stored and starts again at 0.
  fillsize = 0;
}

void tai_section::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(sectype);
  f.putlongint(secalign);
  f.putstring(name);
  f.putsmallset(secflags);
  f.putbyte(secprogbits);
}

void tai_section::qmuload(Tcompilerqmufile& f) {
  sectype = get_enum<tasmsectiontype>(f, tasmsectiontype_count);
  secalign = f.getlongint();
  name = f.getstring();
  f.getsmallset(secflags);
  // The last enumerator plus one serves as the count, so a value added after it also requires a
  // new bound here.
  secprogbits = get_enum<TSectionProgbits>(f, SPB_ARM_ATTRIBUTES + 1);
  // Neither the order nor the object section is stored, so both go back to their starting values.
  secorder = secorder_begin;
  sec = nullptr;
}

void tai_comment::qmuwrite(Tcompilerqmufile& f) const { f.putansistring(str); }
void tai_comment::qmuload(Tcompilerqmufile& f) { str = f.getansistring(); }

void tai_string::qmuwrite(Tcompilerqmufile& f) const {
  tailineinfo::qmuwrite(f);
  f.putlongint(len);
  f.putdata(str.data(), len);
}

void tai_string::qmuload(Tcompilerqmufile& f) {
  tailineinfo::qmuload(f);
  len = f.getlongint();
  // Checked before memory is reserved: a length of 500 with 20 bytes left in the entry is damage,
  // and so is a negative one.
  if (len < 0 || len > f.entryleft()) qmu_damaged();
  str.assign(static_cast<size_t>(len), '\0');
  f.getdata(str.data(), len);
}

void tai_datablock::qmuwrite(Tcompilerqmufile& f) const {
  tailineinfo::qmuwrite(f);
  f.putasmsymbol(sym);
  f.putint64(size);
  f.putboolean(is_global);
}

void tai_datablock::qmuload(Tcompilerqmufile& f) {
  tailineinfo::qmuload(f);
  sym = f.getasmsymbol();
  size = f.getint64();
  is_global = f.getboolean();
}

void tai_symbol::qmuwrite(Tcompilerqmufile& f) const {
  f.putasmsymbol(sym);
  f.putlongint(size);
  f.putboolean(is_global);
}

void tai_symbol::qmuload(Tcompilerqmufile& f) {
  sym = f.getasmsymbol();
  size = f.getlongint();
  is_global = f.getboolean();
  value = 0;
  has_value = false;
}

void tai_symbol_end::qmuwrite(Tcompilerqmufile& f) const {
  tailineinfo::qmuwrite(f);
  f.putasmsymbol(sym);
}

void tai_symbol_end::qmuload(Tcompilerqmufile& f) {
  tailineinfo::qmuload(f);
  sym = f.getasmsymbol();
}

void tai_directive::qmuwrite(Tcompilerqmufile& f) const {
  tailineinfo::qmuwrite(f);
  f.putansistring(name);
  f.putbyte(directive);
}

void tai_directive::qmuload(Tcompilerqmufile& f) {
  tailineinfo::qmuload(f);
  name = f.getansistring();
  directive = get_enum<tasmdirective>(f, tasmdirective_count);
}

void tai_label::qmuwrite(Tcompilerqmufile& f) const {
  f.putasmsymbol(labsym);
  f.putbyte(0);
}

void tai_label::qmuload(Tcompilerqmufile& f) {
  // The symbol reference and the byte after it are read only to move past them, keeping the next
  // item at the right position.
  f.getasmsymbol();
  f.getbyte();
  labsym = nullptr;
}

void tai_const::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(consttype);
  f.putasmsymbol(sym);
  f.putasmsymbol(endsym);
  f.putint64(value);
}

void tai_const::qmuload(Tcompilerqmufile& f) {
  consttype = get_enum<taiconst_type>(f, taiconst_type_count);
  sym = f.getasmsymbol();
  endsym = f.getasmsymbol();
  // Loading skips the constructor that normally marks symbols as used by data, so the mark is set
  // here. Either symbol may be null.
  if (sym) sym->in_data = true;
  if (endsym) endsym->in_data = true;
  value = f.getint64();
  symofs = 0;
  // Zero means not measured yet, so size() computes the LEB128 length again from the loaded value.
  fixed_size = 0;
}

void tai_realconst::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(realtyp);
  switch (realtyp) {
    case aitrealconst_s32bit: f.putreal(value.s32val); break;
    case aitrealconst_s64bit:
    // The 80-bit and 128-bit kinds are held as doubles in memory, so they share the record of the
    // 64-bit kind.
    case aitrealconst_s80bit:
    case aitrealconst_s128bit: f.putreal(value.s64val); break;
    // Written as an integer, since a double cannot hold all 64-bit integers above 2^53 exactly.
    case aitrealconst_s64comp: f.putint64(value.s64compval); break;
  }
}

void tai_realconst::qmuload(Tcompilerqmufile& f) {
  realtyp = static_cast<tairealconsttype>(f.getbyte());
  switch (realtyp) {
    case aitrealconst_s32bit: value.s32val = static_cast<float>(f.getreal()); break;
    case aitrealconst_s64bit:
    case aitrealconst_s80bit:
    case aitrealconst_s128bit: value.s64val = f.getreal(); break;
    case aitrealconst_s64comp: value.s64compval = f.getint64(); break;
    default: break;
  }
  savesize = 0;
}

void tai_symbolpair::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(pairkind);
  f.putstring(sym);
  f.putstring(value);
}

void tai_symbolpair::qmuload(Tcompilerqmufile& f) {
  pairkind = get_enum<tsymbolpairkind>(f, spk_localentry + 1);
  sym = f.getstring();
  value = f.getstring();
}

void tai_cutobject::qmuwrite(Tcompilerqmufile& f) const { f.putbyte(place); }
void tai_cutobject::qmuload(Tcompilerqmufile& f) { place = f.getbyte(); }

// The record holds one register: a marker of a set is stored as the run of
// markers it stands for (the item header of the first is already written),
// and so reads back as that run.
void tai_regalloc::qmuwrite(Tcompilerqmufile& f) const {
  // For a set of three registers, three records and two headers are written here; the first header
  // comes from qmuwriteai.
  bool first = true;
  for_each_reg([&](TRegister r) {
    if (!first) {
      f.putbyte(ai_marker);
      f.putbyte(kind);
    }
    first = false;
    put_raw_register(f, r);
    f.putbyte(ratype);
    f.putbyte(flags);
  });
}

void tai_regalloc::qmuload(Tcompilerqmufile& f) {
  reg = get_raw_register(f);
  ratype = get_enum<tregallocaction>(f, ra_markused + 1);
  flags = f.getbyte();
  // An item read back stands for the single register in reg, so the set is empty.
  regset = 0;
  instr = nullptr;
}

void tai_tempalloc::qmuwrite(Tcompilerqmufile& f) const {
  f.putlongint(temppos);
  f.putlongint(tempsize);
  f.putboolean(allocation);
}

void tai_tempalloc::qmuload(Tcompilerqmufile& f) {
  temppos = f.getlongint();
  tempsize = f.getlongint();
  allocation = f.getboolean();
}

void tai_marker::qmuwrite(Tcompilerqmufile& f) const { f.putbyte(markertype); }
void tai_marker::qmuload(Tcompilerqmufile& f) { markertype = get_enum<tasmmarker>(f, mark_Position + 1); }

void tai_seh_directive::qmuwrite(Tcompilerqmufile& f) const {
  f.putbyte(sehtype);
  switch (sehdirectiveoperandtype[sehtype]) {
    case sd_string:
      f.putstring(name);
      f.putbyte(flags);
      break;
    case sd_reg:
    // These three kinds share one layout: both register and offset are written, even where the
    // directive uses just one of them.
    case sd_offset:
    case sd_regoffset:
      put_raw_register(f, reg);
      f.putdword(offset);
      break;
    case sd_none: break;
  }
}

void tai_seh_directive::qmuload(Tcompilerqmufile& f) {
  sehtype = get_enum<tasmsehdirective>(f, tasmsehdirective_count);
  // The operand type is not stored but looked up again, and it then selects the same layout that
  // qmuwrite used.
  optype = sehdirectiveoperandtype[sehtype];
  switch (optype) {
    case sd_string:
      name = f.getstring();
      flags = f.getbyte();
      break;
    case sd_reg:
    case sd_offset:
    case sd_regoffset:
      reg = get_raw_register(f);
      offset = f.getdword();
      break;
    case sd_none: break;
  }
}

void tai_cpu_abstract::qmuwrite(Tcompilerqmufile& f) const {
  tailineinfo::qmuwrite(f);
  // The loader reads the condition back as a single byte, so tasmcond has to stay one byte wide.
  f.putdata(&condition, sizeof(condition));
  f.putbyte(ops);
  for (uint8_t i = 0; i < ops; ++i) qmuwriteoper(f, *oper[i]);
  // The opcode takes two bytes and comes after the operands, so the loader has to read them before
  // it knows the instruction.
  f.putword(static_cast<uint16_t>(opcode));
  f.putboolean(is_jmp);
}

void tai_cpu_abstract::qmuload(Tcompilerqmufile& f) {
  tailineinfo::qmuload(f);
  condition = get_enum<tasmcond>(f, tasmcond_count);
  const uint8_t count = f.getbyte();
  // The count is checked before slots are allocated, so a damaged byte cannot ask for more than
  // max_operands.
  if (count > max_operands) qmu_damaged();
  allocate_oper(count);
  ops = count;
  arena_storage_ = true;  // the loads make their storage in the arena
  for (uint8_t i = 0; i < count; ++i) qmuloadoper(f, *oper[i]);
  const uint16_t op = f.getword();
  if (op >= tasmop_count) qmu_damaged();
  opcode = static_cast<tasmop>(op);
  is_jmp = f.getboolean();
}

// Has to run before qmuwrite, because qmuwriteoper stores the symbol index that is prepared here
// for local operands.
void tai_cpu_abstract::buildderefimpl() {
  for (uint8_t i = 0; i < ops; ++i) qmubuildderefimploper(*oper[i]);
}

// Has to run after loading; until then a local operand holds the index of its symbol and not a
// usable pointer.
void tai_cpu_abstract::derefimpl() {
  for (uint8_t i = 0; i < ops; ++i) qmuderefoper(*oper[i]);
}

// Writes kind and ot, followed by a payload that depends on the kind. Kinds without a case of
// their own end in an internal error.
void tai_cpu_abstract::qmuwriteoper(Tcompilerqmufile& f, const toper& o) const {
  f.putbyte(o.typ);
  f.putlongint(o.ot);
  switch (o.typ) {
    case top_reg: put_raw_register(f, o.reg); break;
    case top_ref:
      put_raw_register(f, o.ref->base);
      put_raw_register(f, o.ref->index);
      f.putdata(&o.ref->address_kind, sizeof(o.ref->address_kind));
      f.putbyte(o.ref->selector);
      f.putint64(o.ref->offset);
      f.putasmsymbol(o.ref->symbol);
      f.putasmsymbol(o.ref->relative_symbol);
      break;
    case top_const: f.putint64(o.val); break;
    case top_local: {
      // A symbol pointer means nothing in another run, so the index from the earlier
      // buildderefimpl is written in its place.
      tderef d;
      d.dataidx = o.localoper->localsymref;
      f.putderef(d);
      f.putint64(o.localoper->localsymofs);
      // Stored as a 32-bit number, unlike the raw register bytes used for other operands; the
      // loader reads it the same way.
      f.putlongint(static_cast<int32_t>(o.localoper->localindexreg));
      f.putbyte(o.localoper->localscale);
      f.putboolean(o.localoper->localgetoffset);
      break;
    }
    default: internalerror(2007010211);
  }
}

void tai_cpu_abstract::qmuloadoper(Tcompilerqmufile& f, toper& o) {
  const uint8_t typ = f.getbyte();
  const int32_t ot = f.getlongint();
  // Brings the operand to a known empty state before the new payload is stored. ot is not touched
  // by clear() and is set at the end.
  o.clear();
  switch (typ) {
    case top_none: break;
    case top_reg:
      o.typ = top_reg;
      o.reg = get_raw_register(f);
      break;
    case top_ref: {
      // The object is created before typ names it, so the operand does not claim a reference that
      // does not exist.
      o.ref = TArena::make<treference>();
      o.typ = top_ref;
      o.ref->base = get_raw_register(f);
      o.ref->index = get_raw_register(f);
      o.ref->address_kind = get_enum<trefaddr>(f, addr_gotpageoffset + 1);
      o.ref->selector = f.getbyte();
      o.ref->offset = f.getint64();
      o.ref->symbol = f.getasmsymbol();
      o.ref->relative_symbol = f.getasmsymbol();
      break;
    }
    case top_const:
      o.typ = top_const;
      o.val = f.getint64();
      break;
    case top_local: {
      o.localoper = TArena::make<tlocaloperand>();
      o.typ = top_local;
      tderef d;
      f.getderef(d);
      o.localoper->localsymref = d.dataidx;
      // Written with 64 bits but kept as a 32-bit offset in memory, so the value is narrowed again
      // here.
      o.localoper->localsymofs = static_cast<int32_t>(f.getint64());
      o.localoper->localindexreg = static_cast<TRegister>(f.getlongint());
      o.localoper->localscale = f.getbyte();
      o.localoper->localgetoffset = f.getboolean();
      break;
    }
    default: qmu_damaged();
  }
  o.ot = ot;
}

// Turns the symbol pointer of a local operand into an index that can be stored. Other kinds
// contain no such pointer and are left alone.
void tai_cpu_abstract_sym::qmubuildderefimploper(toper& o) {
  if (o.typ != top_local) return;
  tderef d;
  d.build(o.localoper->localsym);
  o.localoper->localsymref = d.dataidx;
}

// The reverse step: takes the stored index and looks up the symbol, after which localsym can be
// used.
void tai_cpu_abstract_sym::qmuderefoper(toper& o) {
  if (o.typ != top_local) return;
  tderef d;
  d.dataidx = o.localoper->localsymref;
  o.localoper->localsym = d.resolve_sym();
}

// ---------------------------------------------------------------------------

}  // namespace zrk
