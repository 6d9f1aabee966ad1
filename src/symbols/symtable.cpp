#include "symbols/symtable.h"

#include <algorithm>
#include <limits>

#include "codegen/procinfo.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/node.h"
#include "parser/pgenutil.h"
#include "scanner/scanner.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"

namespace zrk {

// ---------------------------------------------------------------------------
// The global state and its names

tsymtablestate symtablestate;

TSymtablestack*& symtablestack = symtablestate.symtablestack;
TSymtablestack*& macrosymtablestack = symtablestate.macrosymtablestack;
std::unique_ptr<tmacrosymtable>& initialmacrosymtable = symtablestate.initialmacrosymtable;
TSymtable*& systemunit = symtablestate.systemunit;
std::unique_ptr<terrorsym>& generrorsym = symtablestate.generrorsym;
std::unique_ptr<tstoreddef>& generrordef = symtablestate.generrordef;
tobjectdef*& class_tobject = symtablestate.class_tobject;
tobjectdef*& class_tcustomattribute = symtablestate.class_tcustomattribute;
tobjectdef*& interface_iunknown = symtablestate.interface_iunknown;
tobjectdef*& interface_idispatch = symtablestate.interface_idispatch;
trecorddef*& rec_tguid = symtablestate.rec_tguid;
trecorddef*& rec_jmp_buf = symtablestate.rec_jmp_buf;
trecorddef*& rec_exceptaddr = symtablestate.rec_exceptaddr;
tdef*& objc_metaclasstype = symtablestate.objc_metaclasstype;
tdef*& objc_superclasstype = symtablestate.objc_superclasstype;
tdef*& objc_idtype = symtablestate.objc_idtype;
tdef*& objc_seltype = symtablestate.objc_seltype;
tdef*& objc_objecttype = symtablestate.objc_objecttype;
tabstractrecorddef*& current_structdef = symtablestate.current_structdef;
tstoreddef*& current_specializedef = symtablestate.current_specializedef;

namespace {

bool is_unit_table(const TSymtable* st) { return st && (st->kind == global_table || st->kind == static_table); }

bool is_struct_table(const TSymtable* st) { return st && (st->kind == object_table || st->kind == record_table); }

bool is_var_sym(const tsym* s) {
  switch (s->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case fieldvarsym:
      return true;
    default:
      return false;
  }
}

// A function result: a local or absolute variable with variable option 8.
bool is_funcret(const tsym* s) {
  return (s->typ == localvarsym || s->typ == absolutevarsym || s->typ == paravarsym) &&
         static_cast<const tabstractvarsym*>(s)->varoptions.contains(vo_is_funcret);
}

bool is_result_alias(const tsym* s) {
  return is_var_sym(s) || s->typ == absolutevarsym
             ? static_cast<const tabstractvarsym*>(s)->varoptions.contains(vo_is_result)
             : false;
}

// The record or object definition a type symbol names (as its own name).
tabstractrecorddef* named_struct(tsym* s) {
  if (s->typ != typesym) return nullptr;
  tdef* d = static_cast<ttypesym*>(s)->typedef_;
  if (!d || d->typesym != s || (d->typ != recorddef && d->typ != objectdef)) return nullptr;
  return static_cast<tabstractrecorddef*>(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// tstoredsymtable

tstoredsymtable::tstoredsymtable(const std::string& aname) : TSymtable(aname) {
  if (current_module)
    module_id = current_module->load_index;
  else
    comment(level_debug, "Current module not available for module id");
}

bool tstoredsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  auto* hsym = static_cast<tsym*>(findwithhash(hashedid));
  if (!hsym) return false;
  duplicatesym(hashedid, static_cast<tsym*>(sym), hsym, false);
  return true;
}

void tstoredsymtable::insert(TSymEntry* sym, bool checkdup) {
  TSymtable::insert(sym, checkdup);
  init_final_checked = false;
}

void tstoredsymtable::Delete(TSymEntry* sym) {
  TSymtable::Delete(sym);
  init_final_checked = false;
}

void tstoredsymtable::register_children() {
  for (tsym* sym : items<tsym>(symbols)) sym->register_sym();
  for (tdef* def : items<tdef>(defs)) def->register_def();
}

// --- compiled-unit entries

namespace {

using defloader = tstoreddef* (*)(Tcompilerqmufile&);
using symloader = tstoredsym* (*)(Tcompilerqmufile&);

// The definition classes by entry number (iborddef .. ibunicodestringdef).
constexpr defloader defloaders[] = {
    [](Tcompilerqmufile& f) -> tstoreddef* { return corddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cpointerdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return carraydef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cprocdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadshort(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return crecorddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cfiledef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cformaldef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cobjectdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cenumdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return csetdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cprocvardef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cfloatdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cclassrefdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadlong(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadansi(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadwide(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cvariantdef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cundefineddef.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoreddef* { return cstringdef.loadunicode(f); }};
static_assert(std::size(defloaders) == ibunicodestringdef - iborddef + 1);

// The symbol classes by entry number (ibtypesym .. ibmacrosym); 25 has none.
constexpr symloader symloaders[] = {
    [](Tcompilerqmufile& f) -> tstoredsym* { return ctypesym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cprocsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cstaticvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cconstsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cenumsym.qmuload(f); },
    nullptr,
    [](Tcompilerqmufile& f) -> tstoredsym* { return cabsolutevarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cpropertysym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cfieldvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cunitsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return clabelsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return csyssym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cnamespacesym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return clocalvarsym.qmuload(f); },
    [](Tcompilerqmufile& f) -> tstoredsym* { return cparavarsym.qmuload(f); },
    // Macros are loaded by their own class.
    [](Tcompilerqmufile& f) -> tstoredsym* { return new tmacro(f); }};
static_assert(std::size(symloaders) == ibmacrosym - ibtypesym + 1);

template <class L, size_t N>
L loader_for(const L (&table)[N], uint8_t first, uint8_t nr) {
  return nr >= first && nr < first + N ? table[nr - first] : nullptr;
}

// Reads the next entry, which must be nr.
void expect_entry(Tcompilerqmufile& f, uint8_t nr) {
  if (f.readentry() != nr || f.error) qmu_damaged();
}

// The number of the next member entry; the end marker, a damaged header
// and an unknown number end the compilation.
uint8_t next_member_entry(Tcompilerqmufile& f, uint8_t endnr, bool (*known)(uint8_t)) {
  const uint8_t nr = f.readentry();
  if (f.error || nr == ibend) qmu_damaged();
  if (nr != endnr && !known(nr)) {
    message1(unit_f_invalidqmufileentry, tostr(nr));
    throw ECompilerAbort();
  }
  return nr;
}

// A loaded member must have read its entry without running past it.
void check_member(Tcompilerqmufile& f) {
  if (f.error) qmu_damaged();
}

}  // namespace

void tstoredsymtable::qmuload(Tcompilerqmufile& f) {
  expect_entry(f, ibsymtableoptions);
  f.getsmallset(options);
  check_member(f);
  loaddefs(f);
  loadsyms(f);
  init_final_checked = true;
}

void tstoredsymtable::loaddefs(Tcompilerqmufile& f) {
  expect_entry(f, ibstartdefs);
  f.getlongint();  // the count; the end marker ends the list
  for (;;) {
    const uint8_t nr = next_member_entry(f, ibenddefs, [](uint8_t n) { return loader_for(defloaders, iborddef, n) != nullptr; });
    if (nr == ibenddefs) break;
    std::unique_ptr<tstoreddef> def(loader_for(defloaders, iborddef, nr)(f));
    def->qmuload_platform(f);
    check_member(f);
    def->qmuload_subentries(f);
    check_member(f);
    insertdef(def.release());
  }
}

void tstoredsymtable::loadsyms(Tcompilerqmufile& f) {
  expect_entry(f, ibstartsyms);
  f.getlongint();
  for (;;) {
    const uint8_t nr = next_member_entry(f, ibendsyms, [](uint8_t n) { return loader_for(symloaders, ibtypesym, n) != nullptr; });
    if (nr == ibendsyms) break;
    std::unique_ptr<tstoredsym> sym(loader_for(symloaders, ibtypesym, nr)(f));
    sym->qmuload_platform(f);
    check_member(f);
    sym->qmuload_subentries(f);
    check_member(f);
    insert(sym.release(), false);
  }
}

void tstoredsymtable::qmuwrite(Tcompilerqmufile& f) {
  if (!init_final_checked) needs_init_final();
  f.putsmallset(options);
  f.writeentry(ibsymtableoptions);
  writedefs(f);
  writesyms(f);
}

void tstoredsymtable::writedefs(Tcompilerqmufile& f) {
  int32_t count = 0;
  for (int32_t i = 0; i < defs.count(); ++i)
    if (defs.at<tdef>(i)->registered()) ++count;
  f.putlongint(count);
  f.writeentry(ibstartdefs);
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* def = defs.at<tstoreddef>(i);
    if (!def->registered()) continue;
    def->qmuwrite(f);
    def->qmuwrite_subentries(f);
  }
  f.writeentry(ibenddefs);
}

void tstoredsymtable::writesyms(Tcompilerqmufile& f) {
  int32_t count = 0;
  for (int32_t i = 0; i < symbols.count(); ++i)
    if (symbols.at<tsym>(i)->registered()) ++count;
  f.putlongint(count);
  f.writeentry(ibstartsyms);
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tstoredsym>(i);
    if (!sym->registered()) continue;
    sym->qmuwrite(f);
    sym->qmuwrite_subentries(f);
  }
  f.writeentry(ibendsyms);
}

// --- references

void tstoredsymtable::buildderef() {
  for (int32_t i = 0; i < defs.count(); ++i) defs.at<tdef>(i)->buildderef();
  for (int32_t i = 0; i < symbols.count(); ++i) symbols.at<tsym>(i)->buildderef();
}

void tstoredsymtable::buildderefimpl() {
  for (int32_t i = 0; i < defs.count(); ++i) defs.at<tdef>(i)->buildderefimpl();
}

void tstoredsymtable::buildderef_registered() {
  std::vector<bool> defdone, defimplpending, symdone;
  const auto& regdefs = current_module ? current_module->registered_defs : defs;
  const auto& regsyms = current_module ? current_module->registered_syms : defs;
  for (;;) {
    const int32_t defcount = regdefs.count();
    const int32_t symcount = regsyms.count();
    bool changed = false;
    defdone.resize(static_cast<size_t>(defs.count()));
    defimplpending.resize(static_cast<size_t>(defs.count()));
    symdone.resize(static_cast<size_t>(symbols.count()));
    for (int32_t i = 0; i < defs.count(); ++i) {
      auto* def = defs.at<tdef>(i);
      if (defdone[static_cast<size_t>(i)] || !def->registered()) continue;
      def->buildderef();
      defdone[static_cast<size_t>(i)] = true;
      defimplpending[static_cast<size_t>(i)] = true;
      changed = true;
    }
    for (int32_t i = 0; i < symbols.count(); ++i) {
      auto* sym = symbols.at<tsym>(i);
      if (symdone[static_cast<size_t>(i)] || !sym->registered()) continue;
      sym->buildderef();
      symdone[static_cast<size_t>(i)] = true;
      changed = true;
    }
    for (size_t i = 0; i < defimplpending.size(); ++i) {
      if (!defimplpending[i]) continue;
      defimplpending[i] = false;
      defs.at<tdef>(static_cast<int32_t>(i))->buildderefimpl();
      changed = true;
    }
    if (!changed && regdefs.count() == defcount && regsyms.count() == symcount) break;
  }
}

void tstoredsymtable::deref(bool only_registered) {
  // Type symbols first, so that definitions can refer to their names.
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ == typesym && (!only_registered || sym->registered())) sym->deref();
  }
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* def = defs.at<tdef>(i);
    if (!only_registered || def->registered()) def->deref();
  }
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ != typesym && (!only_registered || sym->registered())) sym->deref();
  }
}

void tstoredsymtable::derefimpl(bool only_registered) {
  for (int32_t i = 0; i < defs.count(); ++i) {
    auto* def = defs.at<tdef>(i);
    if (!only_registered || def->registered()) def->derefimpl();
  }
}

// --- initialisation and finalisation

void tstoredsymtable::check_init_final() {
  if (init_final_checked) return;
  options.exclude(opt_needs_init_final);
  options.exclude(opt_has_non_trivial_init);
  for (int32_t i = 0; i < symbols.count(); ++i) {
    if (options.contains(opt_needs_init_final) && options.contains(opt_has_non_trivial_init)) break;
    auto* sym = symbols.at<tsym>(i);
    if (sym->symoptions.contains(sp_static) || !is_var_sym(sym)) continue;
    tdef* vd = static_cast<tabstractvarsym*>(sym)->vardef;
    if (!vd) continue;
    if (vd->needs_inittable()) options.include(opt_needs_init_final);
    if (vd->typ == recorddef) {
      auto* st = static_cast<trecorddef*>(vd)->symtable.get();
      if (st && static_cast<trecordsymtable*>(st)->declared_operators.contains(mop_initialize))
        options.include(opt_has_non_trivial_init);
    }
  }
  init_final_checked = true;
}

bool tstoredsymtable::needs_init_final() {
  check_init_final();
  return options.contains(opt_needs_init_final);
}

bool tstoredsymtable::has_non_trivial_init() {
  check_init_final();
  return options.contains(opt_has_non_trivial_init);
}

// --- end-of-scope checks

void tstoredsymtable::check_forwards() {
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ == procsym)
      static_cast<tprocsym*>(sym)->check_forward();
    else if (tabstractrecorddef* rd = named_struct(sym))
      rd->check_forwards();
  }
  // filled in with the type rules work: the Objective-C/blocks check of
  // code-block types (error 04092)
}

void tstoredsymtable::checklabels() {
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (sym->typ != labelsym) continue;
    auto* l = static_cast<tlabelsym*>(sym);
    if (l->defined) continue;
    if (l->used)
      message1(sym_e_labelusednotdefined, l->getrealname());
    else
      message1(sym_w_labelnotdefined, l->getrealname());
  }
}

void tstoredsymtable::allsymbolsused() {}

void tstoredsymtable::allprivatesused() {}

void tstoredsymtable::testfordefaultproperty(tsym* sym, tsym*& found) {
  if (sym->typ == propertysym && static_cast<tpropertysym*>(sym)->propoptions.contains(ppo_defaultproperty))
    found = sym;
}

// ---------------------------------------------------------------------------
// Record and object tables

tabstractrecordsymtable::tabstractrecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign)
    : tstoredsymtable(n), field_alignment_mode(usealign), min_record_alignment(recordminalign) {
  switch (usealign) {
    case -3:
      current_field_alignment = 2;
      break;
    case -1:
    case -2:
      current_field_alignment = 1;
      break;
    default:
      current_field_alignment = usealign;
      break;
  }
}

void tabstractrecordsymtable::qmuload(Tcompilerqmufile& f) {
  expect_entry(f, ibrecsymtableoptions);
  record_alignment = static_cast<int8_t>(f.getbyte());
  field_alignment_mode = static_cast<int8_t>(f.getbyte());
  min_record_alignment = static_cast<int8_t>(f.getbyte());
  if (field_alignment_mode == -1) current_field_alignment = static_cast<int8_t>(f.getbyte());
  f.getsmallset(managed_field_operators);
  check_member(f);
  tstoredsymtable::qmuload(f);
}

void tabstractrecordsymtable::qmuwrite(Tcompilerqmufile& f) {
  const uint8_t kind_before = f.nextentrykind;
  f.nextentrykind = subentryid;
  f.putbyte(static_cast<uint8_t>(record_alignment));
  f.putbyte(static_cast<uint8_t>(field_alignment_mode));
  f.putbyte(static_cast<uint8_t>(min_record_alignment));
  if (field_alignment_mode == -1) f.putbyte(static_cast<uint8_t>(current_field_alignment));
  f.putsmallset(managed_field_operators);
  f.writeentry(ibrecsymtableoptions);
  tstoredsymtable::qmuwrite(f);
  f.nextentrykind = kind_before;
}

void tabstractrecordsymtable::insertdef(TDefEntry* def) {
  if (def->typ == enumdef && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

bool tabstractrecordsymtable::iscurrentunit() const {
  return current_module && current_module->load_index == module_id;
}

tabstractrecordsymtable::~tabstractrecordsymtable() = default;

// --- record layout

namespace {

constexpr int64_t max_data_size = std::numeric_limits<int64_t>::max();
// The largest byte size that can still be counted in bits.
constexpr int64_t max_bitpacked_bytes = (int64_t{1} << 60) - 1;

// Bytes counted in bits, kept at the largest value when they do not fit.
int64_t bytes_to_bits(int64_t bytes) {
  if (bytes > max_data_size / 8) return max_data_size;
  if (bytes < std::numeric_limits<int64_t>::min() / 8) return std::numeric_limits<int64_t>::min();
  return bytes * 8;
}

// The alignment a field of alignment varalign (> 0) really has at
// fieldoffset: varalign when the offset is a multiple of it, else the
// largest power of two up to 16 dividing both, else 1.
int32_t offset_alignment(int64_t fieldoffset, int32_t varalign) {
  // A type that reports no alignment (a damaged unit) demands nothing.
  if (varalign < 1) return 1;
  if (fieldoffset % varalign == 0) return varalign;
  for (int32_t a : {16, 8, 4, 2})
    if (a <= varalign && fieldoffset % a == 0 && varalign % a == 0) return a;
  return 1;
}

// x rounded away from zero to a multiple of a (> 1); an offset that would
// pass the largest 64-bit value stays at that value.
int64_t align_up(int64_t x, int64_t a) {
  if (x >= 0) {
    if (x > max_data_size - (a - 1)) return max_data_size;
    return (x + (a - 1)) / a * a;
  }
  if (x < std::numeric_limits<int64_t>::min() + (a - 1)) return std::numeric_limits<int64_t>::min();
  return (x - (a - 1)) / a * a;
}

bool is_static_member(const tsym* sym) { return sym->symoptions.contains(sp_static); }

bool is_layout_field(const tsym* sym) { return sym->typ == fieldvarsym && !is_static_member(sym); }

// The size of a bit-packed field in bits: the packed bit size of an
// ordinal, else its bytes times 8; false when that passes 64 bits.
bool bitpacked_field_size(const tfieldvarsym* sym, int64_t& bits) {
  if (is_ordinal(sym->vardef)) {
    bits = sym->getpackedbitsize();
    return true;
  }
  const int64_t bytes = sym->getsize();
  if (bytes < 0 || bytes > max_bitpacked_bytes) return false;
  bits = bytes * 8;
  return true;
}

// The management operators a field of type def needs.
tmanagementoperators field_management_operators(const tdef* def) {
  tmanagementoperators ops;
  if (!def || (def->typ != recorddef && def->typ != objectdef)) return ops;
  const auto* rd = static_cast<const tabstractrecorddef*>(def);
  if (!rd->symtable) return ops;
  ops += rd->symtable->managed_field_operators;
  if (def->typ == recorddef)
    ops += static_cast<const trecordsymtable*>(rd->symtable.get())->declared_operators;
  return ops;
}

}  // namespace

void tabstractrecordsymtable::setdatasize(int64_t sz) {
  data_size = sz;
  if (is_packed()) data_bit_size = bytes_to_bits(sz);
}

namespace {

// The C rules: below the C record alignment limit, the field alignment
// grows to the next step the field's alignment asks for; never beyond the limit.
void grow_c_field_alignment(int32_t varalign, int8_t& fieldalign) {
  const int32_t climit = current_settings.alignment.c_record_max;
  if (fieldalign < climit) {
    struct step {
      int32_t above;
      int8_t grown;
    };
    static constexpr step steps[] = {{16, 32}, {12, 16}, {8, 12}, {4, 8}, {2, 4}, {1, 2}};
    for (const step& st : steps)
      if (varalign > st.above && fieldalign < st.grown) {
        fieldalign = st.grown;
        break;
      }
  }
  fieldalign = static_cast<int8_t>(std::min<int32_t>(fieldalign, climit));
}

}  // namespace

int64_t tabstractrecordsymtable::getfieldoffset(tfieldvarsym* sym, int64_t base, int8_t& fieldalign,
                                                bool report) const {
  const int64_t size = sym->getsize();
  int32_t varalign = sym->vardef ? sym->vardef->structalignment() : 1;
  switch (field_alignment_mode) {
    case -3:
      fieldalign = size < 2 ? 1 : 2;
      varalign = 2;
      break;
    case -2: internalerror(2012071301);
    case -1:
      if (report && varalign > 4 && varalign % 4 != 0 && sym->vardef->typ == arraydef)
        message1(sym_w_typenotalignedcorrectly, sym->vardef->Typename());
      if (varalign == 0) varalign = static_cast<uint8_t>(size);
      grow_c_field_alignment(varalign, fieldalign);
      break;
    default: break;
  }
  if (varalign == 0) varalign = size_2_align(size);
  const int32_t align = used_align(varalign, min_record_alignment, fieldalign);
  return align > 1 ? align_up(base, align) : base;
}

void tabstractrecordsymtable::alignrecord(int64_t fieldoffset, int32_t varalign) {
  int32_t demand;
  switch (field_alignment_mode) {
    case -3: demand = 2; break;
    case -1:
      demand = used_align(varalign, min_record_alignment, current_settings.alignment.c_record_max);
      break;
    default: demand = offset_alignment(fieldoffset, varalign); break;
  }
  record_alignment = static_cast<int8_t>(std::max<int32_t>(record_alignment, demand));
}

void tabstractrecordsymtable::addfield(tfieldvarsym* sym, tvisibility vis) {
  if (sym->owner != this) internalerror(200602031);
  if (sym->fieldoffset != -1) internalerror(200602032);
  sym->visibility = vis;
  sym->varregable = vr_none;
  managed_field_operators += field_management_operators(sym->vardef);
  if (is_packed())
    place_bitpacked_field(sym);
  else
    place_aligned_field(sym);
}

void tabstractrecordsymtable::place_aligned_field(tfieldvarsym* sym) {
  const int64_t size = sym->getsize();
  sym->fieldoffset = getfieldoffset(sym, data_size, current_field_alignment);
  // A type that is itself too large has size -1.
  if (size < 0 || size > max_data_size - sym->fieldoffset) {
    message(sym_e_dataelementtoolarge);
    data_size = max_data_size;
  } else {
    data_size = sym->fieldoffset + size;
  }
  alignrecord(sym->fieldoffset, sym->vardef ? sym->vardef->structalignment() : 1);
}

void tabstractrecordsymtable::place_bitpacked_field(tfieldvarsym* sym) {
  // An ordinal continues at the next bit, anything else at the next byte.
  if (!is_ordinal(sym->vardef)) data_bit_size = bytes_to_bits(data_size);
  int64_t size = 0;
  const bool fits = bitpacked_field_size(sym, size);
  sym->fieldoffset = data_bit_size;
  int32_t varalign = sym->vardef ? sym->vardef->structalignment() : 1;
  if (varalign == 0) varalign = size_2_align(size);
  record_alignment =
      static_cast<int8_t>(std::max<int32_t>(record_alignment, offset_alignment(data_bit_size % 8, varalign)));
  if (!fits || size > max_data_size - sym->fieldoffset) {
    message(sym_e_dataelementtoolarge);
    data_bit_size = max_data_size;
    data_size = max_data_size;
  } else {
    data_bit_size = sym->fieldoffset + size;
    data_size = (data_bit_size + 7) / 8;
  }
}

int8_t tabstractrecordsymtable::padding_alignment() const {
  switch (field_alignment_mode) {
    case -3: return 2;
    case -2: return 1;
    case -1: return current_field_alignment;
    case 0: return record_alignment;
    default: return std::min(field_alignment_mode, record_alignment);
  }
}

void tabstractrecordsymtable::addalignmentpadding() {
  if (pad_alignment == 1) pad_alignment = padding_alignment();
  if (pad_alignment <= 1) return;
  const int64_t padded = align_up(data_size, pad_alignment);
  padding_size = static_cast<uint16_t>(padded - data_size);
  data_size = padded;
}

namespace {

// Where a field of that size placed at offset ends; a field too large ends
// at the largest offset.
int64_t field_end(int64_t offset, int64_t size) {
  if (size < 0 || offset > max_data_size - size) return max_data_size;
  return offset + size;
}

// Field reordering: a simulation of the layout over the list that moves
// later fields into the alignment holes in front of a field.
class tfieldreorderer {
 public:
  tfieldreorderer(const tabstractrecordsymtable& st, TJXObjectList& list) : st_(st), list_(list) {}

  // Sorts by alignment, then fills holes until a pass moves nothing.
  void run() {
    sort_by_alignment();
    // Every move takes a field to an earlier place; the bound only guards
    // against a list that keeps changing.
    for (int32_t pass = 0; pass <= list_.count() && fill_pass(); ++pass) {
    }
  }

 private:
  tfieldvarsym* field(int32_t i) const { return list_.at<tfieldvarsym>(i); }

  // Largest alignment first, equal alignments in declaration order; static
  // fields (equal to every field) keep their places.
  void sort_by_alignment() {
    std::vector<tfieldvarsym*> fields;
    for (int32_t i = 0; i < list_.count(); ++i) {
      field(i)->fieldoffset = i;
      if (!is_static_member(field(i))) fields.push_back(field(i));
    }
    std::stable_sort(fields.begin(), fields.end(), [](const tfieldvarsym* a, const tfieldvarsym* b) {
      return field_alignment(a) > field_alignment(b);
    });
    size_t next = 0;
    for (int32_t i = 0; i < list_.count(); ++i)
      if (!is_static_member(field(i))) list_.list().put(i, fields[next++]);
  }

  static int32_t field_alignment(const tfieldvarsym* f) { return f->vardef ? f->vardef->alignment() : 1; }

  // One walk over the list; true when it moved a field.
  bool fill_pass() {
    bool moved = false;
    int64_t curend = st_.data_size;
    int8_t curalign = st_.current_field_alignment;
    for (int32_t i = 0; i < list_.count(); ++i) {
      tfieldvarsym* f = field(i);
      if (is_static_member(f)) continue;
      const int8_t alignbefore = curalign;
      int8_t alignafter = curalign;
      const int64_t d = st_.getfieldoffset(f, curend, alignafter, false);
      int64_t gap = d - curend;
      while (gap > 0) {
        int64_t fillerend;
        const int32_t j = best_filler(i, curend, d, alignbefore, fillerend);
        if (j < 0) break;
        list_.move(j, i);
        moved = true;
        curend = fillerend;
        ++i;
        gap = d - curend;
      }
      if (curend > d) internalerror(2012071302);
      curend = field_end(d, f->getsize());
      curalign = alignafter;
    }
    return moved;
  }

  // The field after position i that, placed at curend, ends nearest to d
  // without passing it (the first on ties); -1 when none fits.
  int32_t best_filler(int32_t i, int64_t curend, int64_t d, int8_t align, int64_t& fillerend) const {
    int32_t best = -1;
    int64_t bestgap = d - curend;
    for (int32_t j = i + 1; j < list_.count() && bestgap > 0; ++j) {
      tfieldvarsym* c = field(j);
      if (is_static_member(c) || c->getsize() > d - curend) continue;
      int8_t a = align;
      const int64_t end = field_end(st_.getfieldoffset(c, curend, a, false), c->getsize());
      if (end > d || d - end >= bestgap) continue;
      best = j;
      bestgap = d - end;
      fillerend = end;
    }
    return best;
  }

  const tabstractrecordsymtable& st_;
  TJXObjectList& list_;
};

}  // namespace

void tabstractrecordsymtable::addfieldlist(TJXObjectList& list, bool maybereorder) {
  // Bit-packed fields have bit offsets, which the reordering cannot place.
  if (maybereorder && current_settings.optimizerswitches.contains(cs_opt_reorder_fields) && !is_packed()) {
    tfieldreorderer reorder(*this, list);
    reorder.run();
  }
  for (int32_t i = 0; i < list.count(); ++i) list.at<tfieldvarsym>(i)->fieldoffset = -1;
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* f = list.at<tfieldvarsym>(i);
    if (!is_static_member(f)) addfield(f, f->visibility);
  }
}

tfieldvarsym* tabstractrecordsymtable::findfieldbyoffset(int64_t offset) const {
  if (owner_def && owner_def->typ == recorddef && static_cast<const trecorddef*>(owner_def)->is_union)
    internalerror(2014090403);
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if (is_layout_field(sym) && static_cast<tfieldvarsym*>(sym)->fieldoffset >= offset)
      return static_cast<tfieldvarsym*>(sym);
  }
  return nullptr;
}

namespace {

// The only non-static field of a table; none when there are none or more.
tfieldvarsym* only_field(const TSymtable& st) {
  tfieldvarsym* found = nullptr;
  for (int32_t i = 0; i < st.symbols.count(); ++i) {
    auto* sym = st.symbols.at<tsym>(i);
    if (!is_layout_field(sym)) continue;
    if (found) return nullptr;
    found = static_cast<tfieldvarsym*>(sym);
  }
  return found;
}

}  // namespace

bool tabstractrecordsymtable::has_single_field(tdef*& def) const {
  if (owner_def && owner_def->typ == recorddef && static_cast<const trecorddef*>(owner_def)->is_union)
    return false;
  const TSymtable* st = this;
  for (;;) {
    tfieldvarsym* f = only_field(*st);
    if (!f) return false;
    tdef* t = f->vardef;
    while (t && t->typ == arraydef && !is_special_array(t)) {
      auto* a = static_cast<tarraydef*>(t);
      if (a->elecount() != 1) return false;
      t = a->elementdef();
    }
    if (t && t->typ == recorddef && static_cast<trecorddef*>(t)->symtable) {
      st = static_cast<trecorddef*>(t)->symtable.get();
      continue;
    }
    def = t;
    return true;
  }
}

namespace {

// The names under which management operators are declared, by operator.
constexpr const char* managementoperator_names[tmanagementoperator_count] = {"", "initialize", "finalize",
                                                                             "addref", "copy"};

// The operator routine that record rd declares for op (the record's own
// table only).  The member searches provide the full search.
tprocdef* declared_management_operator(tmanagementoperator op, const trecorddef* rd) {
  auto* ps = static_cast<tsym*>(rd->symtable->find(symbol_key(managementoperator_names[op])));
  if (!ps || ps->typ != procsym) return nullptr;
  return static_cast<tprocsym*>(ps)->find_procdef_bytype(potype_operator);
}

}  // namespace

void tabstractrecordsymtable::get_managementoperator_offset_list(tmanagementoperator op,
                                                                 tmanagementoperatoroffsetlist* list) {
  if (!list) internalerror(2018082301);
  if (op == mop_none || !managed_field_operators.contains(op)) return;
  auto& cache = mop_offset_lists[op];
  if (!cache) {
    cache = std::make_unique<tmanagementoperatoroffsetlist>();
    build_managementoperator_offset_list(op, cache.get());
  }
  list->insert(list->end(), cache->begin(), cache->end());
}

void tabstractrecordsymtable::build_managementoperator_offset_list(tmanagementoperator op,
                                                                   tmanagementoperatoroffsetlist* cache) {
  if (!cache) internalerror(2018082303);
  for (tsym* sym : items<tsym>(symbols)) {
    if (!is_layout_field(sym)) continue;
    auto* f = static_cast<tfieldvarsym*>(sym);
    tdef* t = f->vardef;
    if (!is_record(t) && !is_object(t) && !is_cppclass(t)) continue;
    auto* rd = static_cast<tabstractrecorddef*>(t);
    if (!rd->symtable) continue;
    if (t->typ == recorddef &&
        static_cast<trecordsymtable*>(rd->symtable.get())->declared_operators.contains(op)) {
      tprocdef* pd = declared_management_operator(op, static_cast<trecorddef*>(t));
      if (!pd) internalerror(2018082302);
      cache->push_back({pd, f->fieldoffset});
    }
    tmanagementoperatoroffsetlist inner;
    rd->symtable->get_managementoperator_offset_list(op, &inner);
    for (const tmanagementoperatoroffsetentry& e : inner) cache->push_back({e.pd, e.offset + f->fieldoffset});
  }
}

trecordsymtable::trecordsymtable(const std::string& n, int8_t usealign, int8_t recordminalign)
    : tabstractrecordsymtable(n, usealign, recordminalign) {
  kind = record_table;
}

namespace {

// The alignment that places a variant field: its type's alignment, or that
// of its size.
int32_t variant_field_alignment(const tfieldvarsym* f) {
  const int32_t a = f->vardef ? f->vardef->alignment() : 0;
  return a != 0 ? a : size_2_align(f->getsize());
}

}  // namespace

void trecordsymtable::insertunionst(trecordsymtable* unionst, int64_t offset) {
  const int64_t saved_size = data_size;
  const int8_t saved_align = current_field_alignment;
  data_size = offset;
  if (is_packed()) data_bit_size = bytes_to_bits(offset);
  unionst->symbols.setownsobjects(false);
  unionst->defs.setownsobjects(false);
  for (int32_t i = 0; i < unionst->symbols.count(); ++i) {
    auto* sym = unionst->symbols.at<tsym>(i);
    if (!is_layout_field(sym)) internalerror(200601272);
    auto* f = static_cast<tfieldvarsym*>(sym);
    if (f->fieldoffset == 0) f->varoptions.include(vo_is_first_field);
    insert(f);
    const int32_t varalign = variant_field_alignment(f);
    const int32_t demand = is_packed() ? place_packed_variant_field(f, offset, varalign)
                                       : place_variant_field(f, offset, varalign);
    if (field_alignment_mode != -1 && field_alignment_mode != -3)
      record_alignment = static_cast<int8_t>(std::max<int32_t>(record_alignment, demand));
  }
  if (field_alignment_mode == -1) record_alignment = std::max(record_alignment, unionst->record_alignment);
  for (int32_t i = 0; i < unionst->defs.count(); ++i) unionst->defs.at<tdef>(i)->changeowner(this);
  data_size = saved_size;
  current_field_alignment = saved_align;
  if (owner_def && owner_def->typ == recorddef) static_cast<trecorddef*>(owner_def)->is_union = true;
}

int32_t trecordsymtable::place_packed_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign) {
  int64_t bits = 0;
  const bool fits = bitpacked_field_size(f, bits);
  const int64_t base = std::max<int64_t>(bytes_to_bits(offset), 0);
  const int64_t rel = std::max<int64_t>(f->fieldoffset, 0);
  if (!fits || rel > max_data_size - base || bits > max_data_size - base - rel) {
    message(sym_e_dataelementtoolarge);
    data_bit_size = max_data_size;
    data_size = max_data_size;
  } else {
    data_bit_size = base + rel;
    data_size = (data_bit_size + 7) / 8;
  }
  f->fieldoffset = data_bit_size;
  return offset_alignment(f->fieldoffset / 8, varalign);
}

int32_t trecordsymtable::place_variant_field(tfieldvarsym* f, int64_t offset, int32_t varalign) {
  const int64_t size = f->getsize();
  const int64_t base = std::max<int64_t>(offset, 0);
  const int64_t rel = std::max<int64_t>(f->fieldoffset, 0);
  if (size < 0 || rel > max_data_size - base || size > max_data_size - base - rel) {
    message(sym_e_dataelementtoolarge);
    data_size = max_data_size;
  } else {
    data_size = base + rel;
  }
  f->fieldoffset = data_size;
  return offset_alignment(f->fieldoffset, varalign);
}

tObjectSymtable::tObjectSymtable(tdef* adefowner, const std::string& n, int8_t usealign, int8_t recordminalign)
    : tabstractrecordsymtable(n, usealign, recordminalign) {
  kind = object_table;
  owner_def = adefowner;
}

bool tObjectSymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (!owner_def) internalerror(200602061);
  auto* newsym = static_cast<tsym*>(sym);
  if (newsym->typ == procsym || newsym->typ == propertysym) return tstoredsymtable::checkduplicate(hashedid, sym);
  auto* own = static_cast<tabstractrecorddef*>(owner_def);
  tsym* hsym = search_struct_member(own, hashedid.id());
  if (!hsym) return false;
  const bool dup = current_settings.modeswitches.contains(m_delphi) ? is_object(own) || hsym->owner == this
                                                                    : is_visible_for_object(hsym, own);
  if (!dup) return false;
  const tdef* hsymowner = hsym->owner ? static_cast<const tdef*>(hsym->owner->owner_def) : nullptr;
  const bool warn = is_classhelper(hsymowner) &&
                    (newsym->typ == localvarsym || newsym->typ == paravarsym || newsym->typ == fieldvarsym);
  duplicatesym(hashedid, newsym, hsym, warn);
  return true;
}

// ---------------------------------------------------------------------------
// Unit tables

tabstractuniTSymtable::tabstractuniTSymtable(const std::string& n, int32_t id) : tstoredsymtable(n) {
  module_id = id;
  level = 1;
}

bool tabstractuniTSymtable::iscurrentunit() const {
  return current_module &&
         (this == current_module->interface_table.get() || this == current_module->implementation_table.get());
}

namespace {

// A type of the table, or of its member types at any depth, with a class
// constructor or destructor.
bool has_class_constructor_or_destructor(const TSymtable* st) {
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    tabstractrecorddef* rd = named_struct(st->symbols.at<tsym>(i));
    if (!rd || rd->defoptions.contains(df_generic)) continue;
    if (rd->object_options.contains(oo_has_class_constructor) || rd->object_options.contains(oo_has_class_destructor))
      return true;
    if (rd->symtable && has_class_constructor_or_destructor(rd->symtable.get())) return true;
  }
  return false;
}

}  // namespace

bool tabstractuniTSymtable::needs_init_final() {
  if (!init_final_checked) {
    check_init_final();
    if (!options.contains(opt_needs_init_final) && has_class_constructor_or_destructor(this))
      options.include(opt_needs_init_final);
  }
  return options.contains(opt_needs_init_final);
}

namespace {

// The unit-table rules that accept a redeclaration; each answers whether
// it applied (the caller then counts it as a duplicate, reported or not).

// A namespace meets a unit symbol (hidden and recorded), another namespace
// (accepted) or anything else (the namespace is hidden).
bool namespace_rule(tsym* hsym, tsym* newsym) {
  if (hsym->typ != namespacesym) return false;
  if (newsym->typ == unitsym) {
    hidesym(newsym);
    static_cast<tnamespacesym*>(hsym)->unitsym = newsym;
  } else if (newsym->typ != namespacesym) {
    hidesym(hsym);
  }
  return true;
}

// Delphi, or a namespace of the same name: the unit symbol is hidden.
bool unit_hidden_rule(tsym* hsym, tsym* newsym) {
  if (hsym->typ != unitsym || (!current_settings.modeswitches.contains(m_delphi) && newsym->typ != namespacesym))
    return false;
  hidesym(hsym);
  if (newsym->typ == namespacesym) static_cast<tnamespacesym*>(newsym)->unitsym = hsym;
  return true;
}

// ISO program parameters: a variable takes the parameter's place.
bool program_parameter_rule(tsym* hsym, tsym* newsym) {
  if (!current_settings.modeswitches.contains(m_isoprogramparas) || hsym->typ != programparasym ||
      static_cast<tprogramparasym*>(hsym)->isoindex == 0 || newsym->typ != staticvarsym)
    return false;
  hidesym(hsym);
  static_cast<tstaticvarsym*>(newsym)->isoindex = static_cast<tprogramparasym*>(hsym)->isoindex;
  return true;
}

// ISO: any declaration hides a unit symbol.
bool iso_unit_rule(tsym* hsym, tsym* /*newsym*/) {
  if (!current_settings.modeswitches.contains(m_iso) || hsym->typ != unitsym) return false;
  hidesym(hsym);
  return true;
}

constexpr bool (*unit_rules[])(tsym*, tsym*) = {namespace_rule, unit_hidden_rule, program_parameter_rule,
                                                iso_unit_rule};

}  // namespace

bool tabstractuniTSymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  auto* hsym = static_cast<tsym*>(findwithhash(hashedid));
  if (!hsym) return false;
  auto* newsym = static_cast<tsym*>(sym);
  if (auto* stored = dynamic_cast<tstoredsym*>(newsym); stored && handle_generic_dummysym(hsym, stored->symoptions))
    return false;
  for (auto rule : unit_rules)
    if (rule(hsym, newsym)) return true;
  duplicatesym(hashedid, newsym, hsym, false);
  return true;
}

tnamespacesym* tabstractuniTSymtable::findnamespace(const std::string& n) {
  auto* sym = static_cast<tsym*>(find(n));
  return sym && sym->typ == namespacesym ? static_cast<tnamespacesym*>(sym) : nullptr;
}

void tabstractuniTSymtable::insertunit(tsym* sym) {
  insert(sym);
  const std::string& n = sym->getrealname();
  for (size_t pos = n.find('.'); pos != std::string::npos; pos = n.find('.', pos + 1)) {
    const std::string prefix = n.substr(0, pos);
    if (!findnamespace(upper(prefix))) insert(cnamespacesym.create(prefix));
  }
}

tglobalsymtable::tglobalsymtable(const std::string& n, int32_t id) : tabstractuniTSymtable(n, id) {
  kind = global_table;
}

void tglobalsymtable::qmuload(Tcompilerqmufile& f) {
  tstoredsymtable::qmuload(f);
  deref(false);
}

tstaticsymtable::tstaticsymtable(const std::string& n, int32_t id) : tabstractuniTSymtable(n, id) {
  kind = static_table;
  default_visibility = vis_private;
}

void tstaticsymtable::qmuload(Tcompilerqmufile& f) {
  tstoredsymtable::qmuload(f);
  deref(false);
}

namespace {

bool is_current_implementation(const TSymtable* st) {
  return current_module && st == current_module->implementation_table.get() && current_module->interface_table;
}

}  // namespace

bool tstaticsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (tabstractuniTSymtable::checkduplicate(hashedid, sym)) return true;
  if (is_current_implementation(this)) return current_module->interface_table->checkduplicate(hashedid, sym);
  return false;
}

tnamespacesym* tstaticsymtable::findnamespace(const std::string& n) {
  if (tnamespacesym* ns = tabstractuniTSymtable::findnamespace(n)) return ns;
  if (is_current_implementation(this))
    if (auto* intf = dynamic_cast<tabstractuniTSymtable*>(current_module->interface_table.get()))
      return intf->findnamespace(n);
  return nullptr;
}

tspecializesymtable::tspecializesymtable(const std::string& n, int32_t id) : tglobalsymtable(n, id) {
  symbols.setownsobjects(false);
  defs.setownsobjects(false);
}

// ---------------------------------------------------------------------------
// Sub tables

void tabstractsubsymtable::qmuwrite(Tcompilerqmufile& f) {
  const uint8_t kind_before = f.nextentrykind;
  f.nextentrykind = subentryid;
  tstoredsymtable::qmuwrite(f);
  f.nextentrykind = kind_before;
}

bool tabstractlocalsymtable::iscurrentunit() const {
  return owner_def && owner_def->owner && owner_def->owner->iscurrentunit();
}

int32_t tabstractlocalsymtable::count_locals() const {
  const tsym* funcret = current_procinfo && current_procinfo->procdef ? current_procinfo->procdef->funcret_sym : nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < symbols.count(); ++i) {
    auto* sym = symbols.at<tsym>(i);
    if ((sym->typ != localvarsym && sym->typ != paravarsym) || sym == funcret) continue;
    auto* v = static_cast<tabstractvarsym*>(sym);
    if (v->varoptions.contains(vo_is_parentfp) && v->refs == 0) continue;
    ++n;
  }
  return n;
}

namespace {

// The record or object table in which a routine is declared, when the
// routine is a method.
TSymtable* method_struct_table(const TDefEntry* pd) {
  TSymtable* st = pd ? pd->owner : nullptr;
  return is_struct_table(st) ? st : nullptr;
}

bool is_old_style_object_table(const TSymtable* st) { return is_object(static_cast<const tdef*>(st->owner_def)); }

}  // namespace

tlocalsymtable::tlocalsymtable(tdef* adefowner, uint8_t alevel) : tabstractlocalsymtable("") {
  kind = local_table;
  level = alevel;
  owner_def = adefowner;
}

bool tlocalsymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (!owner_def || owner_def->typ != procdef) internalerror(200602042);
  auto* pd = static_cast<tprocdef*>(owner_def);
  auto* newsym = static_cast<tsym*>(sym);
  const tmodeswitches& modes = current_settings.modeswitches;
  const bool duplocals = modes.contains(m_duplicatelocals);
  const bool result_mode = modes.contains(m_result);
  if (auto* hsym = static_cast<tsym*>(findwithhash(hashedid))) {
    if (duplocals && is_funcret(hsym) && !(result_mode && is_result_alias(hsym)))
      hidesym(hsym);
    else
      duplicatesym(hashedid, newsym, hsym, false);
    return true;
  }
  if (pd->param_table)
    if (auto* hsym = static_cast<tsym*>(pd->param_table->findwithhash(hashedid))) {
      if (duplocals && is_funcret(newsym) && !(result_mode && is_result_alias(newsym)))
        hidesym(newsym);
      else
        duplicatesym(hashedid, newsym, hsym, false);
      return true;
    }
  if (!is_funcret(newsym))
    if (TSymtable* st = method_struct_table(pd); st && (!duplocals || is_old_style_object_table(st)))
      return st->checkduplicate(hashedid, sym);
  return false;
}

tparasymtable::tparasymtable(tdef* adefowner, uint8_t alevel) : tabstractlocalsymtable("") {
  kind = para_table;
  level = alevel;
  owner_def = adefowner;
}

bool tparasymtable::checkduplicate(THashedIDString& hashedid, TSymEntry* sym) {
  if (tstoredsymtable::checkduplicate(hashedid, sym)) return true;
  const tmodeswitches& modes = current_settings.modeswitches;
  if (modes.contains(m_duplicatelocals)) return false;
  if (TSymtable* st = method_struct_table(owner_def);
      st && (!modes.contains(m_delphi) || is_old_style_object_table(st)))
    return st->checkduplicate(hashedid, sym);
  return false;
}

void tparasymtable::insertdef(TDefEntry* def) {
  if (defs_to_owner && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

tenumsymtable::tenumsymtable(tdef* adefowner) : tabstractsubsymtable("") {
  kind = enum_table;
  owner_def = adefowner;
}

void tenumsymtable::insert(TSymEntry* sym, bool checkdup) {
  auto* s = static_cast<tsym*>(sym);
  if (s->typ == enumsym && owner_def && owner_def->typ == enumdef) {
    auto* ed = static_cast<tenumdef*>(owner_def);
    const int64_t v = static_cast<tenumsym*>(s)->value;
    if (symbols.count() > 0) {
      if (v > ed->max() + 1) ed->has_jumps = true;
      ed->setmin(std::min(ed->min(), v));
      ed->setmax(std::max(ed->max(), v));
    } else {
      if (v > 0) ed->has_jumps = true;
      ed->setmin(v);
      ed->setmax(v);
    }
  }
  tabstractsubsymtable::insert(sym, checkdup);
}

tarraysymtable::tarraysymtable(tdef* adefowner) : tabstractsubsymtable("") {
  kind = array_table;
  owner_def = adefowner;
}

void tarraysymtable::insertdef(TDefEntry* def) {
  if (def->typ == enumdef && owner_def && owner_def->owner)
    owner_def->owner->insertdef(def);
  else
    TSymtable::insertdef(def);
}

tmacrosymtable::tmacrosymtable(bool exported) : tstoredsymtable("") {
  kind = exported ? exported_macro_table : local_macro_table;
  level = 1;
}

twithsymtable::twithsymtable(tdef* aowner, TJXHashObjectList* asymlist, std::unique_ptr<tnode> refnode)
    : TSymtable(""), withsymlist(asymlist), withrefnode(std::move(refnode)) {
  kind = with_table;
  owner_def = aowner;
}

twithsymtable::~twithsymtable() = default;

void twithsymtable::insertdef(TDefEntry* /*def*/) { internalerror(200602046); }

tstt_excepTSymtable::tstt_excepTSymtable() : TSymtable("") { kind = except_table; }

// ---------------------------------------------------------------------------
// tdefawaresymtablestack

namespace {

tobjectdef* objectpascal_helper_of(tdef* def) {
  return is_objectpascal_helper(def) ? static_cast<tobjectdef*>(def) : nullptr;
}

void add_helpers_and_generics(TSymtable* st, bool addgenerics) {
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    auto* sym = st->symbols.at<tsym>(i);
    if (sym->typ != typesym && sym->typ != procsym) continue;
    tdef* def = sym->typ == typesym ? static_cast<ttypesym*>(sym)->typedef_ : nullptr;
    if (tobjectdef* helper = objectpascal_helper_of(def)) {
      const std::string key = generate_objectpascal_helper_key(helper->extended_def);
      message1(sym_d_addinghelper, key);
      if (!current_module) continue;
      auto* list = static_cast<TJXObjectList*>(current_module->helper_lists.find(key));
      if (!list) {
        list = new TJXObjectList(false);
        current_module->helper_lists.add(key, list);
      }
      list->add(helper);
      continue;
    }
    if (addgenerics) add_generic_dummysym(sym);
    if (def && (def->typ == recorddef || def->typ == objectdef)) {
      TSymtable* members = static_cast<tabstractrecorddef*>(def)->symtable.get();
      if (members && members->options.contains(opt_has_helpers)) add_helpers_and_generics(members, false);
    }
  }
}

void remove_helpers(TSymtable* st) {
  if (!current_module) return;
  TJXHashObjectList& lists = current_module->helper_lists;
  for (int32_t i = lists.count() - 1; i >= 0; --i) {
    auto* list = lists.at<TJXObjectList>(i);
    for (int32_t j = list->count() - 1; j >= 0; --j) {
      auto* def = dynamic_cast<tdef*>(list->get(j));
      if (!def || def->typ != objectdef) internalerror(2011031501);
      TSymtable* t = def->owner;
      do {
        if (t == st) {
          list->Delete(j);
          break;
        }
        t = t && t->owner_def ? t->owner_def->owner : nullptr;
      } while (t && !is_unit_table(t));
    }
    if (list->count() == 0) lists.Delete(i);
  }
}

void remove_generics(TSymtable* st) {
  if (!current_module) return;
  TJXHashObjectList& lists = current_module->generic_dummy_syms;
  for (int32_t i = lists.count() - 1; i >= 0; --i) {
    auto* list = lists.at<TJXObjectList>(i);
    if (!list) continue;
    for (int32_t j = list->count() - 1; j >= 0; --j) {
      auto* entry = list->at<tgenericdummyentry>(j);
      if (entry && entry->dummysym && entry->dummysym->owner == st) list->Delete(j);
    }
    if (list->count() == 0) lists.Delete(i);
  }
}

}  // namespace

bool tdefawaresymtablestack::registers(const TSymtable* st) {
  return st->options.contains(opt_has_generics) || (is_unit_table(st) && st->options.contains(opt_has_helpers));
}

void tdefawaresymtablestack::push(TSymtable* st) {
  if (registers(st)) add_helpers_and_generics(st, true);
  TSymtablestack::push(st);
}

void tdefawaresymtablestack::pushafter(TSymtable* st, TSymtable* after) {
  if (registers(st)) add_helpers_and_generics(st, true);
  TSymtablestack::pushafter(st, after);
}

void tdefawaresymtablestack::pop(TSymtable* st) {
  TSymtablestack::pop(st);
  if (!registers(st)) return;
  if (st->options.contains(opt_has_helpers)) remove_helpers(st);
  if (st->options.contains(opt_has_generics)) remove_generics(st);
}

// ---------------------------------------------------------------------------
// Duplicate identifiers

void duplicatesym(THashedIDString& hashedid, tsym* newsym, tsym* earlier, bool warn) {
  if (warn)
    message1(sym_w_duplicateidentifier, earlier->getrealname());
  else
    message1(sym_e_duplicateidentifier, earlier->getrealname());
  TSymtable* st = findunitsymtable(earlier->owner);
  const std::string line = tostr(earlier->fileinfo.line);
  if (st->kind == global_table && st->iscurrentunit()) {
    message2(sym_h_identifieralreadydefined, current_module->input_files->get_file_name(earlier->fileinfo.fileindex),
             line);
  } else if (!st->name.empty()) {
    std::string filename;
    if (tmodule* m = find_module_from_symtable(st))
      filename = m->input_files->get_file_name(earlier->fileinfo.fileindex).substr(0, 127);
    std::string where = "unit " + st->name;
    if (!filename.empty()) where += ": " + filename;
    message2(sym_h_identifieralreadydefined, where, line);
  }
  ++symtablestate.dupnr;
  hashedid.setid("dup" + tostr(symtablestate.dupnr) + hashedid.id());
  if (newsym) newsym->symoptions.include(sp_implicitrename);
}

void hidesym(tsym* sym) {
  sym->setrealname("$hidden" + sym->getrealname());
  sym->visibility = vis_hidden;
}

bool handle_generic_dummysym(tsym* sym, tsymoptions& symoptions) {
  if (!sym || !dynamic_cast<tstoredsym*>(sym)) internalerror(2011081101);
  if (!sym->symoptions.contains(sp_generic_dummy) || sym->typ != typesym) return false;
  tdef* def = static_cast<ttypesym*>(sym)->typedef_;
  if (!def || def->typ != undefineddef || !current_settings.modeswitches.contains(m_delphi)) return false;
  ++symtablestate.dupnr;
  sym->rename("dup_" + tostr(symtablestate.dupnr) + sym->getrealname());
  sym->symoptions.include(sp_implicitrename);
  symoptions.include(sp_generic_dummy);
  return true;
}

// ---------------------------------------------------------------------------
// Start and end of the symbol layer

void initsymtable() {
  if (initialmacrosymtable) return;
  // The intrinsic list belongs to the start-up of the symbol classes.
  std::unique_ptr<TJXHashObjectList> syssyms = std::move(symtablestate.syssym_list);
  symtablestate = tsymtablestate{};
  symtablestate.syssym_list = std::move(syssyms);
  generrorsym = std::make_unique<terrorsym>();
  generrordef.reset(cerrordef.create());
  initialmacrosymtable = std::make_unique<tmacrosymtable>(false);
  macrosymtablestack = new TSymtablestack;
  macrosymtablestack->push(initialmacrosymtable.get());
}

void donesymtable() {
  if (!initialmacrosymtable) return;
  if (generrorsym) generrorsym->owner = nullptr;
  if (generrordef) generrordef->owner = nullptr;
  generrorsym.reset();
  generrordef.reset();
  delete macrosymtablestack;
  macrosymtablestack = nullptr;
  initialmacrosymtable.reset();
}

// ---------------------------------------------------------------------------
// Name lookup

namespace {

// The one routine behind the general searches; option counts only with
// sf_by_option.
bool searchsym_maybe_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                                    TSYMBOL_SEARCH_FLAGS flags, tsymoption option) {
  srsym = nullptr;
  srsymtable = nullptr;
  if (!symtablestack) return false;
  const THashedIDString hashedid(s);
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    TSymtable* st = item->symtable;
    auto* sym = static_cast<tsym*>(st->findwithhash(hashedid));
    if (!sym) continue;
    // Unit and namespace names are reached only through the current
    // module's own tables.
    if ((sym->typ == unitsym || sym->typ == namespacesym) && !st->iscurrentunit()) continue;
    if (flags.contains(sf_by_option) && !sym->symoptions.contains(option)) continue;
    if (!flags.contains(sf_no_use_count)) addsymref(sym);
    srsym = sym;
    srsymtable = st;
    return true;
  }
  return false;
}

}  // namespace

bool searchsym(const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, {}, sp_static);
}

bool searchsym_with_flags(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                          TSYMBOL_SEARCH_FLAGS flags) {
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, flags, sp_static);
}

bool searchsym_with_symoption(const std::string& s, tsym*& srsym, TSymtable*& srsymtable,
                              tsymoption option) {
  return searchsym_maybe_with_symoption(s, srsym, srsymtable, {sf_by_option}, option);
}

bool searchsym_in_module(tmodule* pm, const std::string& s, tsym*& srsym, TSymtable*& srsymtable) {
  srsym = nullptr;
  srsymtable = nullptr;
  if (!pm) return false;
  TSymtable* tables[] = {pm->interface_table.get(),
                         pm == current_module ? pm->implementation_table.get() : nullptr};
  for (TSymtable* st : tables) {
    if (!st) continue;
    if (auto* sym = static_cast<tsym*>(st->find(s))) {
      addsymref(sym);
      srsym = sym;
      srsymtable = st;
      return true;
    }
  }
  return false;
}

tcountsymuseproc do_countsymuse = [] { return true; };

void addsymref(tsym* sym) { addsymref(sym, nullptr); }

void addsymref(tsym* sym, tdef* /*def*/) {
  if (do_countsymuse()) sym->increfcount();
}

bool is_owned_by(const tdef* def, const tdef* owning_type) {
  while (def) {
    if (def == owning_type) return true;
    const TSymtable* st = def->owner;
    if (!st || st->kind == local_table || st->kind == para_table || !st->owner_def) return false;
    def = static_cast<const tdef*>(st->owner_def);
  }
  return false;
}

namespace {

bool in_current_module(const tdef* def) { return def && static_cast<const tstoreddef*>(def)->in_currentunit(); }

bool helper_extends_related(const tdef* helper, const tdef* owning_type) {
  if (!is_objectpascal_helper(helper)) return false;
  const tdef* ext = static_cast<const tobjectdef*>(helper)->extended_def;
  return ext && def_is_related(ext, owning_type);
}

}  // namespace

bool is_visible_for_object(const TSymtable* member_table, tvisibility vis, const tabstractrecorddef* context) {
  if (!is_struct_table(member_table)) internalerror(200810285);
  const auto* owning_type = static_cast<const tdef*>(member_table->owner_def);
  const TSymtable* declaring_table = owning_type ? owning_type->owner : nullptr;
  const tabstractrecorddef* csd = current_structdef;
  // filled in with name lookup work: the cases of specialized methods and
  // specialized contexts
  switch (vis) {
    case vis_strictprivate:
      return csd && is_owned_by(csd, owning_type);
    case vis_private:
      return (is_unit_table(declaring_table) && declaring_table->iscurrentunit()) ||
             (is_struct_table(declaring_table) && csd && (csd == owning_type || in_current_module(csd))) ||
             (!csd && in_current_module(owning_type));
    case vis_strictprotected:
      return (csd && is_owned_by(csd, owning_type)) ||
             (context && csd && def_is_related(context, owning_type) && def_is_related(csd, context)) ||
             helper_extends_related(context, owning_type) || helper_extends_related(csd, owning_type);
    case vis_protected:
      return (is_unit_table(declaring_table) && declaring_table->iscurrentunit()) ||
             (context && context->owner && context->owner->iscurrentunit() && def_is_related(context, owning_type)) ||
             (is_struct_table(declaring_table) && csd && (csd == owning_type || in_current_module(csd))) ||
             (!csd && in_current_module(owning_type)) || helper_extends_related(context, owning_type);
    case vis_public:
    case vis_published:
      return true;
    default:
      internalerror(2019050702);
  }
}

bool is_visible_for_object(const tsym* sym, const tabstractrecorddef* context) {
  if (sym->typ == procsym) {
    const auto* ps = static_cast<const tprocsym*>(sym);
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      auto* pd = ps->procdeflist.at<tprocdef>(i);
      if (pd->owner == sym->owner && is_visible_for_object(pd->owner, pd->visibility, context)) return true;
    }
    return false;
  }
  return is_visible_for_object(sym->owner, sym->visibility, context);
}

tsym* search_struct_member(tabstractrecorddef* pd, const std::string& s) {
  // filled in with member search work: helpers, categories, protocols
  const THashedIDString hashedid(s);
  while (pd) {
    if (pd->symtable)
      if (auto* sym = static_cast<tsym*>(pd->symtable->findwithhash(hashedid))) return sym;
    pd = pd->typ == objectdef ? static_cast<tobjectdef*>(pd)->parent : nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Macros

tsym* search_macro(const std::string& s) {
  const THashedIDString hashedid(s);
  if (current_module && current_module->local_macros)
    if (TSymEntry* sym = current_module->local_macros->findwithhash(hashedid)) return static_cast<tsym*>(sym);
  if (macrosymtablestack)
    for (psymtablestackitem item = macrosymtablestack->stack(); item; item = item->next.get())
      if (TSymEntry* sym = item->symtable->findwithhash(hashedid)) return static_cast<tsym*>(sym);
  return nullptr;
}

bool defined_macro(const std::string& s) {
  tsym* sym = search_macro(s);
  if (!sym || sym->typ != macrosym) return false;
  auto* mac = static_cast<tmacro*>(sym);
  mac->is_used = true;
  return mac->defined;
}

namespace {

// The macro of the upper-cased name, created when missing.
tmacro* get_system_macro(const std::string& name) {
  const std::string key = upper(name);
  if (tsym* sym = search_macro(key); sym && sym->typ == macrosym) return static_cast<tmacro*>(sym);
  TSymtable* st = current_module && current_module->local_macros ? current_module->local_macros.get()
                                                                  : initialmacrosymtable.get();
  // No table before initsymtable.
  if (!st) internalerror(2026122104);
  auto mac = std::make_unique<tmacro>(key);
  st->insert(mac.get());
  return mac.release();
}

void set_macro_value(tmacro* mac, const std::string& value, bool compvar) {
  mac->is_compiler_var = compvar;
  message2(parser_cl_macroset, mac->getname(), value);
  mac->buftext = value;
  mac->defined = true;
}

}  // namespace

void def_system_macro(const std::string& name) {
  if (name.empty()) internalerror(2004121202);
  tmacro* mac = get_system_macro(name);
  message1(parser_cl_macrodefined, mac->getname());
  mac->defined = true;
}

void set_system_macro(const std::string& name, const std::string& value) {
  if (name.empty()) internalerror(2004121203);
  set_macro_value(get_system_macro(name), value, false);
}

void set_system_compvar(const std::string& name, const std::string& value) {
  if (name.empty()) internalerror(2004121204);
  set_macro_value(get_system_macro(name), value, true);
}

void undef_system_macro(const std::string& name) {
  if (name.empty()) internalerror(2004121205);
  tsym* sym = search_macro(upper(name));
  if (!sym || sym->typ != macrosym) return;
  auto* mac = static_cast<tmacro*>(sym);
  message1(parser_cl_macroundefined, mac->getname());
  mac->defined = false;
  mac->is_compiler_var = false;
  mac->buftext.reset();
}

void symtable_initialization() {
  do_setsystemmacro = [](const std::string& name, bool on) {
    if (on)
      def_system_macro(name);
    else
      undef_system_macro(name);
  };
}

}  // namespace zrk
