#include "symbols/symdef.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/comphook.h"
#include "core/crc.h"
#include "core/cutils.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/node.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Pointers of every target are 8 bytes (AArch64).
constexpr int64_t pointer_size = 8;

// Copies a token buffer in pieces of at most 256 bytes.
constexpr uint32_t token_piece = 256;

}  // namespace

tdef* sizesint_def() { return sizesinttype; }

// ---------------------------------------------------------------------------
// tgenericconstraintdata

tgenericconstraintdata::tgenericconstraintdata(Tcompilerqmufile& f) {
  f.getsmallset(flags);
  const int32_t count = f.getcount32(4);
  constraint_refs.resize(static_cast<size_t>(count));
  for (auto& d : constraint_refs) f.getderef(d);
}

void tgenericconstraintdata::qmuwrite(Tcompilerqmufile& f) const {
  f.putsmallset(flags);
  f.putlongint(static_cast<int32_t>(constraint_refs.size()));
  for (const tderef& d : constraint_refs) f.putderef(d);
}

void tgenericconstraintdata::buildderef() {
  for (int32_t i = 0; i < constraint_defs.count(); ++i) constraint_refs.emplace_back().build(constraint_defs.get(i));
}

void tgenericconstraintdata::deref() {
  for (const tderef& d : constraint_refs) constraint_defs.add(d.resolve_def());
}

// ---------------------------------------------------------------------------
// tstoreddef

tstoreddef::tstoreddef(tdeftyp atyp, bool doregister) : tdef(atyp) {
  if (!doregister || atyp == forwarddef) return;
  if (current_module && current_module->parsing_interface)
    register_def();
  else
    maybe_put_in_symtable_stack();
}

tstoreddef::tstoreddef(tdeftyp atyp, Tcompilerqmufile& f) : tdef(atyp) {
  defid = f.getlongint();
  f.store_loaded_def(this);
  f.getderef(typesymderef);
  f.getsmallset(defoptions);
  f.getsmallset(defstates);
  if (defoptions.contains(df_genconstraint)) genconstraintdata = std::make_unique<tgenericconstraintdata>(f);
  if (defoptions.contains(df_generic) || defoptions.contains(df_specialization)) {
    // A name of at least its length byte and a reference per parameter.
    const int32_t count = f.getcount32(5);
    if (count > 0) {
      genericparas = std::make_unique<TJXHashList>();
      genericparaderefs = std::make_unique<std::vector<tderef>>(static_cast<size_t>(count));
      for (auto& d : *genericparaderefs) {
        genericparas->add(f.getstring(), nullptr);
        f.getderef(d);
      }
    }
  }
  if (defoptions.contains(df_generic)) {
    const int32_t len = f.getcount32(1);
    if (len > 0) {
      initgeneric();
      uint8_t piece[token_piece];
      for (int32_t done = 0; done < len;) {
        const auto n = static_cast<int32_t>(std::min<uint32_t>(token_piece, static_cast<uint32_t>(len - done)));
        f.getdata(piece, n);
        generictokenbuf->write(piece, static_cast<uint32_t>(n));
        done += n;
      }
    }
  }
  if (defoptions.contains(df_specialization)) f.getderef(genericdefderef);
  rtti_attribute_list = trtti_attribute_list::qmuload(f);
}

tstoreddef::~tstoreddef() {
  // A destructor can't end the compilation: the internal error is reported
  // and counted, and the compilation fails at its end.
  if (owner) {
    do_internalerror(200612311);
    ++status.error_count;
  }
}

int32_t tstoreddef::alignment() const { return size_2_align(savesize); }

void tstoreddef::register_def() {
  if (registered()) return;
  if (!current_module) {
    defid = id_no_module;
    return;
  }
  defoptions.exclude(df_not_registered_no_free);
  // Members of a record, object or routine are registered with it.
  for (auto t : {gst_none, gst_record, gst_local, gst_para})
    if (TSymtable* st = getsymtable(t)) static_cast<tstoredsymtable*>(st)->register_children();
  if (defid < id_new)
    defid = deflist_index();
  else
    defid = current_module->registered_defs.add(this);
  maybe_put_in_symtable_stack();
}

void tstoreddef::maybe_put_in_symtable_stack() {
  if (!symtablestack || owner) return;
  psymtablestackitem item = symtablestack->stack();
  while (item && (item->symtable->kind == with_table || item->symtable->kind == except_table))
    item = item->next.get();
  if (!item) internalerror(200602044);
  TSymtable* st = item->symtable;
  // The interface table takes no definitions once the implementation began.
  if (current_module && st == current_module->interface_table.get() && !current_module->parsing_interface)
    internalerror(2015022301);
  st->insertdef(this);
}

void tstoreddef::buildderef() {
  if (!registered()) register_def();
  typesymderef.build(typesym);
  genericdefderef.build(genericdef);
  if (rtti_attribute_list) rtti_attribute_list->buildderef();
  if (genconstraintdata) genconstraintdata->buildderef();
  if (genericparas && genericparas->count() > 0) {
    // Built afresh each time, so that the list always holds one cell per
    // parameter.
    if (!genericparaderefs) genericparaderefs = std::make_unique<std::vector<tderef>>();
    genericparaderefs->clear();
    for (int32_t i = 0; i < genericparas->count(); ++i)
      genericparaderefs->emplace_back().build(static_cast<tsym*>(genericparas->get(i)));
  }
}

void tstoreddef::deref() {
  typesym = typesymderef.resolve_sym(tsymtyp::typesym);
  if (defoptions.contains(df_specialization)) genericdef = genericdefderef.resolve_def<tstoreddef>();
  if (rtti_attribute_list) rtti_attribute_list->deref();
  if (genconstraintdata) genconstraintdata->deref();
  if (genericparas) {
    if (!genericparaderefs) internalerror(2014052302);
    if (static_cast<int32_t>(genericparaderefs->size()) != genericparas->count()) internalerror(2014052303);
    for (int32_t i = 0; i < genericparas->count(); ++i)
      genericparas->put(i, (*genericparaderefs)[static_cast<size_t>(i)].resolve_sym());
  }
}

std::string tstoreddef::rtti_mangledname(trttitype rt) {
  std::string prefix;
  if (rt == initrtti && needs_separate_initrtti()) {
    prefix = "INIT";
    defstates.include(ds_init_table_used);
  } else {
    prefix = "RTTI";
    defstates.include(ds_rtti_table_used);
  }
  if (typesym && owner && (owner->kind == global_table || owner->kind == static_table))
    return make_mangledname(prefix, typesym->owner, typesym->getname());
  return make_mangledname(prefix, findunitsymtable(owner), "def" + unique_id_str());
}

namespace {

// The declared name of an owning record or object.
const std::string& structure_name(const TDefEntry* d) { return static_cast<const tabstractrecorddef*>(d)->declared_name; }

bool is_struct_table(const TSymtable* st) { return st->kind == object_table || st->kind == record_table; }

}  // namespace

std::string tstoreddef::ownerhierarchyname() const {
  std::string result;
  for (const TSymtable* st = owner; st && is_struct_table(st) && st->owner_def; st = st->owner_def->owner)
    result = structure_name(st->owner_def) + "." + result;
  return result;
}

std::string tstoreddef::fullownerhierarchyname(bool skipprocparams) {
  if (!skipprocparams && ffullownerhierarchyname) return *ffullownerhierarchyname;
  std::string result;
  TSymtable* st = owner;
  TSymtable* last = st;
  while (st) {
    last = st;
    TDefEntry* d = st->owner_def;
    if (!d) break;
    if (d->typ == recorddef || d->typ == objectdef) {
      result = structure_name(d) + "." + result;
    } else if (d->typ == procdef) {
      // filled in with routine definition work: the routine's full name
      // with its parameters (customprocname)
      auto* pd = static_cast<tprocdef*>(d);
      if (pd->procsym) result = pd->procsym->getrealname() + "." + result;
    }
    st = d->owner;
  }
  if (last && !last->realname.empty()) result = last->realname + "." + result;
  if (!skipprocparams) ffullownerhierarchyname = result;
  return result;
}

tstoreddef* tstoreddef::getcopy() {
  message(sym_e_cantcreateuniquetypetype);
  return cerrordef.create();
}

void tstoreddef::qmuwrite(Tcompilerqmufile& f) {
  if (defid < 0) internalerror(2015101401);
  f.putlongint(defid);
  f.putderef(typesymderef);
  f.putsmallset(defoptions);
  {
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putsmallset(defstates);
    if (defoptions.contains(df_genconstraint)) {
      if (genconstraintdata)
        genconstraintdata->qmuwrite(f);
      else
        tgenericconstraintdata().qmuwrite(f);
    }
    if (defoptions.contains(df_generic) || defoptions.contains(df_specialization)) {
      const int32_t count = genericparas ? genericparas->count() : 0;
      if (count > 0 && (!genericparaderefs || static_cast<int32_t>(genericparaderefs->size()) != count))
        internalerror(2014052305);
      f.putlongint(count);
      for (int32_t i = 0; i < count; ++i) {
        f.putstring(genericparas->nameofindex(i));
        f.putderef((*genericparaderefs)[static_cast<size_t>(i)]);
      }
    }
    if (defoptions.contains(df_generic)) {
      const uint32_t len = generictokenbuf ? generictokenbuf->size() : 0;
      f.putlongint(static_cast<int32_t>(len));
      if (len > 0) {
        generictokenbuf->seek(0);
        uint8_t piece[token_piece];
        for (uint32_t done = 0; done < len;) {
          const uint32_t n = generictokenbuf->read(piece, std::min(token_piece, len - done));
          f.putdata(piece, static_cast<int32_t>(n));
          done += n;
        }
      }
    }
    f.full_crc_on = full;
  }
  if (defoptions.contains(df_specialization)) f.putderef(genericdefderef);
  trtti_attribute_list::qmuwrite(rtti_attribute_list.get(), f);
}

void tstoreddef::qmuload_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuload_subentries(rtti_attribute_list.get(), f);
}

void tstoreddef::qmuwrite_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuwrite_subentries(rtti_attribute_list.get(), f);
}

void tstoreddef::writeentry(Tcompilerqmufile& f, uint8_t ibnr) {
  qmuwrite_platform(f);
  f.writeentry(ibnr);
}

bool tstoreddef::in_currentunit() const {
  for (TSymtable* st = owner; st; st = st->owner_def ? st->owner_def->owner : nullptr)
    if (st->kind == global_table || st->kind == static_table) return st->iscurrentunit();
  return false;
}

void tstoreddef::initgeneric() {
  if (generictokenbuf) internalerror(200512131);
  generictokenbuf = std::make_unique<tdynamicarray>(256);
}

namespace {

// Whether a generic parameter symbol is the value of a constant generic
// parameter, and whether it lives in a table owned by def.
bool is_const_para(const tsym* s) { return s->typ == constsym && s->symoptions.contains(sp_generic_const); }

bool para_owned_by(const tsym* s, const tdef* def) { return s->owner && s->owner->owner_def == def; }

}  // namespace

bool tstoreddef::is_generic() const {
  if (generic_param_count() == 0 || !defoptions.contains(df_generic)) return false;
  for (int32_t i = 0; i < genericparas->count(); ++i) {
    auto* s = static_cast<tsym*>(genericparas->get(i));
    if (s->typ != tsymtyp::typesym && s->typ != constsym) internalerror(2014050903);
    if (!para_owned_by(s, this) || is_const_para(s)) return false;
  }
  return true;
}

bool tstoreddef::is_specialization() const {
  if (generic_param_count() == 0 || !defoptions.contains(df_specialization)) return false;
  for (int32_t i = 0; i < genericparas->count(); ++i) {
    auto* s = static_cast<tsym*>(genericparas->get(i));
    if (s->typ != tsymtyp::typesym && s->typ != constsym) internalerror(2014050904);
    if (!para_owned_by(s, this) || is_const_para(s)) return true;
  }
  return false;
}

bool tstoreddef::is_generic_param_const(int32_t i) const {
  return static_cast<tsym*>(genericparas->get(i))->typ == constsym;
}

tdef* tstoreddef::get_generic_param_def(int32_t i) const {
  auto* s = static_cast<tsym*>(genericparas->get(i));
  if (s->typ == constsym) return static_cast<tconstsym*>(s)->constdef;
  return static_cast<ttypesym*>(s)->typedef_;
}

bool tstoreddef::is_intregable() const {
  switch (typ) {
    case pointerdef:
    case orddef:
    case enumdef:
    case classrefdef:
      return true;
    default:
      // filled in with the classes' work: arrays, records, objects, sets,
      // routine variables
      return false;
  }
}

bool tstoreddef::is_fpuregable() const {
  return typ == floatdef && !current_settings.module_switches.contains(ms_fpu_emulation);
}

bool tstoreddef::is_const_intregable() const {
  switch (typ) {
    case stringdef: {
      const auto st = static_cast<const tstringdef*>(this)->stringtype;
      return st == st_ansistring || st == st_widestring || st == st_unicodestring;
    }
    case arraydef:
      return static_cast<const tarraydef*>(this)->array_options.contains(arr_dynamic);
    case objectdef:
      return is_interface(this);
    default:
      return false;
  }
}

void tstoreddef::setup_reusable_def(tdef* origdef, tdef* newdef, THashSetItem* entry,
                                    TSymtablestack* oldsymtablestack) {
  if (newdef->owner) internalerror(2015111503);
  if (TSymtable* st = origdef->getreusablesymtab()) st->insertdef(newdef);
  entry->data = newdef;
  symtablestack = oldsymtablestack;
}

// ---------------------------------------------------------------------------
// tstringdef

namespace {

int64_t stringdef_size(tstringtype st, int64_t len) { return st == st_shortstring ? len + 1 : pointer_size; }

constexpr uint8_t stringdef_entry[tstringtype_count] = {ibshortstringdef, iblongstringdef, ibansistringdef,
                                                        ibwidestringdef, ibunicodestringdef};

}  // namespace

tstringdef::tstringdef(tstringtype st, int64_t l, uint16_t codepage, bool doregister)
    : tstoreddef(stringdef, doregister), encoding(codepage), stringtype(st), len(l) {
  savesize = stringdef_size(st, len);
}

tstringdef::tstringdef(Tcompilerqmufile& f, tstringtype st) : tstoreddef(stringdef, f), stringtype(st) {
  if (st == st_shortstring) {
    len = f.getbyte();
  } else {
    len = f.getint64();
    if (st == st_ansistring || st == st_unicodestring)
      encoding = f.getword();
    else if (st == st_widestring)
      encoding = CP_UTF16LE;  // not stored: the target's byte order
  }
  savesize = stringdef_size(st, len);
}

void tstringdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  if (stringtype == st_shortstring) {
    f.putbyte(static_cast<uint8_t>(len));
  } else {
    f.putint64(len);
    if (stringtype == st_ansistring || stringtype == st_unicodestring) f.putword(encoding);
  }
  writeentry(f, stringdef_entry[stringtype]);
}

std::string tstringdef::gettypename() const {
  switch (stringtype) {
    case st_shortstring:
      return "ShortString[" + tostr(len) + "]";
    case st_longstring:
      return "LongString";
    case st_ansistring:
      return "AnsiString(" + tostr(encoding) + ")";
    case st_widestring:
      return "WideString";
    case st_unicodestring:
      return "UnicodeString(" + tostr(encoding) + ")";
  }
  return tdef::gettypename();
}

int32_t tstringdef::alignment() const {
  if (stringtype == st_shortstring || stringtype == st_longstring) {
    if (target_info.flags.contains(tf_requires_proper_alignment) ||
        current_settings.modeswitches.contains(m_macpas))
      return size_2_align(2);
    return 1;
  }
  return size_2_align(pointer_size);
}

// ---------------------------------------------------------------------------
// tenumdef

tenumdef::tenumdef() : tstoreddef(enumdef, true) {
  symtable.reset(new tenumsymtable(this));
  calcsavesize(current_settings.packenum);
}

tenumdef::tenumdef(subrange_t, tenumdef* base, int64_t amin, int64_t amax)
    : tstoreddef(enumdef, true), fmin(amin), fmax(amax), basedef(base) {
  defoptions.include(df_copied_def);
  symtable.reset(static_cast<tenumsymtable*>(base->symtable->getcopy()));
  calcsavesize(current_settings.packenum);
}

tenumdef::tenumdef(Tcompilerqmufile& f) : tstoreddef(enumdef, f) {
  fmin = f.getint64();
  fmax = f.getint64();
  savesize = f.getint64();
  if (defoptions.contains(df_copied_def)) f.getderef(basedefderef);
}

tenumdef::~tenumdef() = default;

void tenumdef::buildderef() {
  tstoreddef::buildderef();
  if (defoptions.contains(df_copied_def))
    basedefderef.build(basedef);
  else
    symtable->buildderef();
}

void tenumdef::deref() {
  tstoreddef::deref();
  if (defoptions.contains(df_copied_def)) {
    basedef = basedefderef.resolve_def<tenumdef>(tdeftyp::enumdef);
    if (basedef && basedef->symtable) symtable.reset(static_cast<tenumsymtable*>(basedef->symtable->getcopy()));
  } else if (symtable) {
    symtable->deref(false);
  }
}

void tenumdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!defoptions.contains(df_copied_def)) symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tenumdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (!defoptions.contains(df_copied_def)) {
    symtable.reset(new tenumsymtable(this));
    symtable->qmuload(f);
  }
  tstoreddef::qmuload_subentries(f);
}

void tenumdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putint64(fmin);
  f.putint64(fmax);
  f.putint64(savesize);
  if (defoptions.contains(df_copied_def)) f.putderef(basedefderef);
  writeentry(f, ibenumdef);
}

// ---------------------------------------------------------------------------
// torddef

namespace {

struct tordinfo {
  const char* name;
  int64_t size;
};
// The type name and size of each ordinal kind; customint takes its size
// from the range.
constexpr tordinfo ordinfo[tordtype_count] = {
    {"untyped", 0},    {"Byte", 1},       {"Word", 2},      {"DWord", 4},      {"QWord", 8},
    {"UInt128", 16},   {"ShortInt", 1},   {"SmallInt", 2},  {"LongInt", 4},    {"Int64", 8},
    {"Int128", 16},    {"Boolean", 1},    {"Boolean8", 1},  {"Boolean16", 2},  {"Boolean32", 4},
    {"Boolean64", 8},  {"ByteBool", 1},   {"WordBool", 2},  {"LongBool", 4},   {"QWordBool", 8},
    {"Char", 1},       {"WideChar", 2},   {"Currency", 8},  {"CustomRange", -1}};

}  // namespace

torddef::torddef(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister)
    : tstoreddef(orddef, doregister), low(alow), high(ahigh), ordtype(t) {
  setsize();
}

torddef::torddef(Tcompilerqmufile& f) : tstoreddef(orddef, f) {
  ordtype = static_cast<tordtype>(f.getenumbyte(tordtype_count));
  low = f.getexprint();
  high = f.getexprint();
  setsize();
}

void torddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(ordtype);
  f.putexprint(low);
  f.putexprint(high);
  writeentry(f, iborddef);
}

std::string torddef::gettypename() const { return ordinfo[ordtype].name; }

void torddef::setsize() {
  savesize = ordtype == customint ? packedbitsize() / 8 : ordinfo[ordtype].size;
}

int64_t torddef::packedbitsize() const {
  if (ordtype == uvoid) return 0;
  const Tconstexprint limit_low(int64_t{-(int64_t{1} << 62)});
  const Tconstexprint limit_high(int64_t{(int64_t{1} << 62) - 1});
  if (ordtype == u64bit || (ordtype == s64bit && (low <= limit_low || high > limit_high))) return 64;
  if ((low >= Tconstexprint(0) && high <= Tconstexprint(1)) || (ordtype >= pasbool1 && ordtype <= bool64bit))
    return 1;
  // The exponent of the smallest power of two at least high + 1 (low >= 0),
  // or at least twice the larger of -low and high + 1 (low < 0).
  if (!low.isnegative()) return std::bit_width(high.uvalue);
  uint64_t neg = ~low.uvalue;  // -low - 1
  uint64_t pos = high.isnegative() ? 0 : high.uvalue;
  return 1 + std::bit_width(std::max(neg, pos));
}

// ---------------------------------------------------------------------------
// tfloatdef

namespace {

constexpr tordinfo floatinfo[tfloattype_count] = {{"Single", 4}, {"Double", 8},   {"Extended", 10},
                                                  {"CExtended", 12}, {"Comp", 8}, {"Currency", 8},
                                                  {"Float128", 0}};

}  // namespace

tfloatdef::tfloatdef(tfloattype t, bool doregister) : tstoreddef(floatdef, doregister), floattype(t) {
  setsize();
}

tfloatdef::tfloatdef(Tcompilerqmufile& f) : tstoreddef(floatdef, f) {
  floattype = static_cast<tfloattype>(f.getenumbyte(tfloattype_count));
  setsize();
}

void tfloatdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(floattype);
  writeentry(f, ibfloatdef);
}

std::string tfloatdef::gettypename() const { return floatinfo[floattype].name; }

void tfloatdef::setsize() { savesize = floatinfo[floattype].size; }

// ---------------------------------------------------------------------------
// tfiledef, tvariantdef

tfiledef::tfiledef(tfiletyp ft, tdef* element) : tstoreddef(filedef, true), filetyp(ft), typedfiledef(element) {}

tfiledef::tfiledef(Tcompilerqmufile& f) : tstoreddef(filedef, f) {
  filetyp = static_cast<tfiletyp>(f.getenumbyte(tfiletyp_count));
  if (filetyp == ft_typed) f.getderef(typedfiledefderef);
}

void tfiledef::buildderef() {
  tstoreddef::buildderef();
  if (filetyp == ft_typed) typedfiledefderef.build(typedfiledef);
}

void tfiledef::deref() {
  tstoreddef::deref();
  if (filetyp == ft_typed) typedfiledef = typedfiledefderef.resolve_def();
}

void tfiledef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(filetyp);
  if (filetyp == ft_typed) f.putderef(typedfiledefderef);
  writeentry(f, ibfiledef);
}

tvariantdef::tvariantdef(tvarianttype vt) : tstoreddef(variantdef, true), varianttype(vt) { savesize = 24; }

tvariantdef::tvariantdef(Tcompilerqmufile& f) : tstoreddef(variantdef, f) {
  varianttype = static_cast<tvarianttype>(f.getenumbyte(tvarianttype_count));
  savesize = 24;
}

void tvariantdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putbyte(varianttype);
  writeentry(f, ibvariantdef);
}

// ---------------------------------------------------------------------------
// Pointers and class references

tabstractpointerdef::tabstractpointerdef(tdeftyp atyp, tdef* def) : tstoreddef(atyp, true), pointeddef(def) {
  if (def) {
    defoptions.set(df_generic, def->defoptions.contains(df_generic));
    defoptions.set(df_specialization, def->defoptions.contains(df_specialization));
  }
}

tabstractpointerdef::tabstractpointerdef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  f.getderef(pointeddefderef);
}

void tabstractpointerdef::buildderef() {
  tstoreddef::buildderef();
  pointeddefderef.build(pointeddef);
}

void tabstractpointerdef::deref() {
  tstoreddef::deref();
  pointeddef = pointeddefderef.resolve_def();
}

int64_t tabstractpointerdef::size() const { return voidpointertype ? voidpointertype->size() : pointer_size; }

int32_t tabstractpointerdef::alignment() const { return size_2_align(size()); }

void tabstractpointerdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(pointeddefderef);
}

tpointerdef::tpointerdef(tdef* def) : tabstractpointerdef(pointerdef, def) {
  has_pointer_math = current_settings.localswitches.contains(ls_pointermath);
  savesize = pointer_size;
  // filled in with pointer definition work: the generic counterpart of a
  // pointer to a specialization
}

tpointerdef::tpointerdef(Tcompilerqmufile& f) : tabstractpointerdef(pointerdef, f) {
  has_pointer_math = f.getbyte() != 0;
  savesize = pointer_size;
}

std::string tpointerdef::gettypename() const {
  if (!pointeddef) return "^";
  if (pointeddef->typ == procvardef && pointeddef->typesym) return "^" + pointeddef->typesym->getrealname();
  return "^" + pointeddef->Typename();
}

void tpointerdef::qmuwrite(Tcompilerqmufile& f) {
  tabstractpointerdef::qmuwrite(f);
  f.putboolean(has_pointer_math);
  writeentry(f, ibpointerdef);
}

tclassrefdef::tclassrefdef(tdef* def) : tabstractpointerdef(classrefdef, def) { savesize = pointer_size; }

tclassrefdef::tclassrefdef(Tcompilerqmufile& f) : tabstractpointerdef(classrefdef, f) { savesize = pointer_size; }

std::string tclassrefdef::gettypename() const {
  return "Class Of " + (pointeddef ? pointeddef->Typename() : std::string());
}

void tclassrefdef::qmuwrite(Tcompilerqmufile& f) {
  tabstractpointerdef::qmuwrite(f);
  writeentry(f, ibclassrefdef);
}

// ---------------------------------------------------------------------------
// tsetdef

tsetdef::tsetdef(tdef* def, int64_t low, int64_t high, bool doregister)
    : tstoreddef(setdef, doregister), elementdef(def), setmax(high) {
  const int64_t a = current_settings.setalloc;
  if (a == 0) {
    setbase = 0;
    savesize = high < 32 ? 4 : high < 256 ? 32 : (high + 7) / 8;
  } else {
    const int64_t bits = 8 * a;
    setbase = low & ~(bits - 1);
    savesize = a * ((high + bits - setbase) / bits);
    if (savesize == 3) savesize = 4;
  }
}

tsetdef::tsetdef(Tcompilerqmufile& f) : tstoreddef(setdef, f) {
  f.getderef(elementdefderef);
  savesize = f.getint64();
  setbase = f.getint64();
  setmax = f.getint64();
}

void tsetdef::buildderef() {
  tstoreddef::buildderef();
  elementdefderef.build(elementdef);
}

void tsetdef::deref() {
  tstoreddef::deref();
  elementdef = elementdefderef.resolve_def();
}

void tsetdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(elementdefderef);
  f.putint64(savesize);
  f.putint64(setbase);
  f.putint64(setmax);
  writeentry(f, ibsetdef);
}

std::string tsetdef::gettypename() const {
  return elementdef ? "Set Of " + elementdef->Typename() : "Empty Set";
}

int32_t tsetdef::alignment() const { return std::min(tstoreddef::alignment(), int32_t{8}); }

// ---------------------------------------------------------------------------
// tformaldef

tformaldef::tformaldef(bool istyped) : tstoreddef(formaldef, true), typed(istyped) {}

tformaldef::tformaldef(Tcompilerqmufile& f) : tstoreddef(formaldef, f) { typed = f.getbyte() != 0; }

void tformaldef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putboolean(typed);
  writeentry(f, ibformaldef);
}

// ---------------------------------------------------------------------------
// tarraydef

tarraydef::tarraydef(int64_t l, int64_t h, tdef* rangedef)
    : tstoreddef(arraydef, true), low_range(l), high_range(h), range_def(rangedef) {
  symtable.reset(new tarraysymtable(this));
}

tarraydef::tarraydef(from_pointer_t, tpointerdef* def) : tarraydef(0, -1, sizesinttype) {
  // filled in with array work: the range of the pointed-to type and the
  // pointer's index type
  array_options = {arr_converted_pointer};
  setelementdef(def ? def->pointeddef : nullptr);
}

tarraydef::tarraydef(Tcompilerqmufile& f) : tstoreddef(arraydef, f) {
  f.getderef(element_def_ref);
  f.getderef(range_def_ref);
  low_range = f.getint64();
  high_range = f.getint64();
  f.getsmallset(array_options);
}

tarraydef::~tarraydef() = default;

void tarraydef::buildderef() {
  tstoreddef::buildderef();
  symtable->buildderef();
  element_def_ref.build(element_def);
  range_def_ref.build(range_def);
}

void tarraydef::deref() {
  tstoreddef::deref();
  if (symtable) symtable->deref(false);
  element_def = element_def_ref.resolve_def();
  range_def = range_def_ref.resolve_def();
}

void tarraydef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(element_def_ref);
  f.putderef(range_def_ref);
  f.putint64(low_range);
  f.putint64(high_range);
  f.putsmallset(array_options);
  writeentry(f, ibarraydef);
}

void tarraydef::qmuwrite_subentries(Tcompilerqmufile& f) {
  symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tarraydef::qmuload_subentries(Tcompilerqmufile& f) {
  symtable.reset(new tarraysymtable(this));
  symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

void tarraydef::setelementdef(tdef* def) { element_def = def; }

// ---------------------------------------------------------------------------
// Records and objects

tabstractrecorddef::tabstractrecorddef(const std::string& n, tdeftyp atyp, bool doregister)
    : tstoreddef(atyp, doregister), upper_name(upper(n)), declared_name(n) {
  if (current_module && !current_module->namespace_name.empty()) {
    std::string lib = current_module->namespace_name;
    std::replace(lib.begin(), lib.end(), '.', '/');
    import_library = lib;
  }
}

tabstractrecorddef::tabstractrecorddef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  declared_name = f.getstring();
  upper_name = upper(declared_name);
  std::string lib = f.getstring();
  if (!lib.empty()) import_library = lib;
  f.getsmallset(object_options);
}

tabstractrecorddef::~tabstractrecorddef() = default;

TSymtable* tabstractrecorddef::getsymtable(tgetsymtable t) const {
  return t == gst_record ? symtable.get() : nullptr;
}

void tabstractrecorddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putstring(declared_name);
  f.putstring(import_library.value_or(std::string()));
  f.putsmallset(object_options);
}

void tabstractrecorddef::check_forwards() {
  if (!is_copy() && symtable) symtable->check_forwards();
}

trecorddef::trecorddef(const std::string& n, tabstractrecordsymtable* table)
    : tabstractrecorddef(n, recorddef, true) {
  symtable.reset(table);
  if (table && table->ref_count == 1) table->owner_def = this;
}

trecorddef::trecorddef(global_internal_t, const std::string& n, int8_t alignment, int8_t minalignment)
    : trecorddef(n, new trecordsymtable(n, alignment, minalignment)) {
  // filled in with record definition work: the internal name, the
  // insertion into the module's table and the type symbol
  defstates.include(ds_rtti_table_written);
  defstates.include(ds_init_table_written);
  defoptions.include(df_internal_record);
}

trecorddef::trecorddef(Tcompilerqmufile& f) : tabstractrecorddef(recorddef, f) {
  if (is_copy()) {
    // The shared table is attached by deref.
    f.getderef(source_def_ref);
    return;
  }
  auto* st = new trecordsymtable(declared_name, 0, 0);
  symtable.reset(st);
  st->current_field_alignment = static_cast<int8_t>(f.getbyte());
  st->record_alignment = static_cast<int8_t>(f.getbyte());
  st->pad_alignment = static_cast<int8_t>(f.getbyte());
  st->field_alignment_mode = static_cast<int8_t>(f.getbyte());
  st->min_record_alignment = static_cast<int8_t>(f.getbyte());
  st->setdatasize(f.getint64());
  st->padding_size = f.getword();
  f.getsmallset(st->declared_operators);
  st->owner_def = this;
}

trecorddef::~trecorddef() = default;

void trecorddef::buildderef() {
  tstoreddef::buildderef();
  if (is_copy())
    source_def_ref.build(source_def ? source_def : static_cast<tdef*>(symtable->owner_def));
  else
    symtable->buildderef();
}

void trecorddef::deref() {
  tstoreddef::deref();
  if (is_copy()) {
    source_def = source_def_ref.resolve_def<tabstractrecorddef>(tdeftyp::recorddef);
    if (source_def && source_def->symtable)
      symtable.reset(static_cast<tabstractrecordsymtable*>(source_def->symtable->getcopy()));
  } else if (symtable) {
    symtable->deref(false);
  }
}

void trecorddef::qmuwrite(Tcompilerqmufile& f) {
  tabstractrecorddef::qmuwrite(f);
  if (is_copy()) {
    f.putderef(source_def_ref);
  } else {
    auto* st = static_cast<trecordsymtable*>(symtable.get());
    f.putbyte(static_cast<uint8_t>(st->current_field_alignment));
    f.putbyte(static_cast<uint8_t>(st->record_alignment));
    f.putbyte(static_cast<uint8_t>(st->pad_alignment));
    f.putbyte(static_cast<uint8_t>(st->field_alignment_mode));
    f.putbyte(static_cast<uint8_t>(st->min_record_alignment));
    f.putint64(st->data_size);
    f.putword(st->padding_size);
    f.putsmallset(st->declared_operators);
  }
  writeentry(f, ibrecorddef);
}

void trecorddef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) symtable->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void trecorddef::qmuload_subentries(Tcompilerqmufile& f) {
  if (!is_copy()) symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

TImplementedInterface::TImplementedInterface(tobjectdef* aintf) : intf_def(aintf) {}

TImplementedInterface::TImplementedInterface(const tderef& intfref, const tderef& getterref)
    : intf_def_ref(intfref), implements_getter_ref(getterref) {}

TImplementedInterface::~TImplementedInterface() {
  if (name_mappings)
    for (int32_t i = 0; i < name_mappings->count(); ++i) delete static_cast<std::string*>(name_mappings->get(i));
}

tobjectdef::tobjectdef(tobjecttyp ot, const std::string& n, tobjectdef* aparent, bool doregister)
    : tabstractrecorddef(n, objectdef, doregister), objecttype(ot) {
  symtable.reset(new tObjectSymtable(this, n, current_settings.packrecords,
                                     static_cast<int8_t>(current_settings.alignment.record_min)));
  // filled in with object definition work: set_parent, the GUID, the
  // helper option of the owning table
  parent = aparent;
  switch (ot) {
    case odt_class:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_javaclass:
    case odt_interfacejava:
      implemented_interfaces = std::make_unique<TJXObjectList>(true);
      break;
    default:
      break;
  }
}

tobjectdef::tobjectdef(Tcompilerqmufile& f) : tabstractrecorddef(objectdef, f) {
  objecttype = static_cast<tobjecttyp>(f.getenumbyte(tobjecttyp_count));
  symtable.reset(new tObjectSymtable(this, declared_name, 0, 0));
  // filled in with object definition work: the object's own fields
}

tobjectdef::~tobjectdef() = default;

void tobjectdef::buildderef() {
  tstoreddef::buildderef();
  symtable->buildderef();
}

void tobjectdef::deref() {
  tstoreddef::deref();
  symtable->deref(false);
}

void tobjectdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  const bool ind = f.indirect_crc_on;
  f.indirect_crc_on = true;
  symtable->qmuwrite(f);
  f.indirect_crc_on = ind;
  tstoreddef::qmuwrite_subentries(f);
}

void tobjectdef::qmuload_subentries(Tcompilerqmufile& f) {
  symtable->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

void tobjectdef::qmuwrite(Tcompilerqmufile& f) {
  // The layout of classes users may depend on enters the indirect checksum.
  const bool ind = f.indirect_crc_on;
  f.indirect_crc_on = true;
  tabstractrecorddef::qmuwrite(f);
  f.putbyte(objecttype);
  writeentry(f, ibobjectdef);
  f.indirect_crc_on = ind;
}

// ---------------------------------------------------------------------------
// Routines and routine variables

tabstractprocdef::tabstractprocdef(tdeftyp atyp, uint8_t level, bool doregister) : tstoreddef(atyp, doregister) {
  param_table.reset(new tparasymtable(this, level));
  result_def = voidtype;
  savesize = pointer_size;
  result_location[0].init();
  result_location[1].init();
  check_mark_as_nested();
}

tabstractprocdef::tabstractprocdef(tdeftyp atyp, Tcompilerqmufile& f) : tstoreddef(atyp, f) {
  f.getderef(result_def_ref);
  routine_kind = static_cast<tproctypeoption>(f.getenumbyte(tproctypeoption_count));
  calling_convention = static_cast<tproccalloption>(f.getenumbyte(tproccalloption_count));
  f.getsmallset(routine_options);
  result_location[0].init();
  result_location[1].init();
  if (routine_options.contains(po_explicitparaloc)) {
    result_location[0].qmuload(f);
    paraloc_sides = callerside;
  }
  savesize = pointer_size;
}

tabstractprocdef::~tabstractprocdef() = default;

void tabstractprocdef::buildderef() {
  if (!param_table) return;
  tstoreddef::buildderef();
  result_def_ref.build(result_def);
  if (routine_options.contains(po_explicitparaloc)) result_location[0].buildderef();
  param_table->buildderef();
}

void tabstractprocdef::deref() {
  tstoreddef::deref();
  result_def = result_def_ref.resolve_def();
  if (routine_options.contains(po_explicitparaloc)) {
    result_location[0].deref();
    paraloc_sides = callerside;
  } else {
    result_location[0].init();
    paraloc_sides = callnoside;
  }
  if (param_table) {
    param_table->deref(false);
    calcparas();
  }
}

void tabstractprocdef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  f.putderef(result_def_ref);
  const bool intf = f.interface_crc_on;
  f.interface_crc_on = false;
  f.putbyte(routine_kind);
  f.putbyte(calling_convention);
  f.putsmallset(routine_options);
  f.interface_crc_on = intf;
  if (routine_options.contains(po_explicitparaloc)) result_location[0].qmuwrite(f);
}

void tabstractprocdef::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (param_table) param_table->qmuwrite(f);
  tstoreddef::qmuwrite_subentries(f);
}

void tabstractprocdef::qmuload_subentries(Tcompilerqmufile& f) {
  if (param_table) param_table->qmuload(f);
  tstoreddef::qmuload_subentries(f);
}

tstoreddef* tabstractprocdef::getcopyas(tdeftyp /*newtyp*/, tproccopytyp /*copytyp*/, const std::string& /*paraprefix*/) {
  return tstoreddef::getcopy();
}

tdef* tabstractprocdef::address_type() const { return voidcodepointertype; }

void tabstractprocdef::declared_far() { message1(parser_w_proceduretypeignored, "FAR"); }

void tabstractprocdef::declared_near() { message1(parser_w_proceduretypeignored, "NEAR"); }

bool tabstractprocdef::generate_safecall_wrapper() const {
  return calling_convention == pocall_safecall && !routine_options.contains(po_assembler) &&
         target_info.flags.contains(tf_safecall_exceptions);
}

void tabstractprocdef::calcparas() {
  params = std::make_unique<tparalist>();
  max_param_count = 0;
  min_param_count = 0;
  if (!param_table) return;
  for (int32_t i = 0; i < param_table->symbols.count(); ++i) {
    auto* s = param_table->symbols.at<tsym>(i);
    if (s->typ != paravarsym) continue;
    auto* p = static_cast<tparavarsym*>(s);
    if (!p->varoptions.contains(vo_is_hidden_para)) {
      ++max_param_count;
      if (!p->defaultconstsym) ++min_param_count;
    }
    params->add(p);
  }
  params->sortparas();
}

std::string tabstractprocdef::mangledprocparanames(size_t /*oldlen*/) const { return {}; }

std::string tabstractprocdef::typename_paras(tprocnameoptions /*opts*/) const { return {}; }

bool tabstractprocdef::no_self_node() const {
  return (routine_options.contains(po_class) && routine_options.contains(po_static)) || routine_kind == potype_operator ||
         routine_kind == potype_class_constructor || routine_kind == potype_class_destructor;
}

void tabstractprocdef::check_mark_as_nested() {
  if (parast_level() > 2 && current_settings.modeswitches.contains(m_nestedprocvars))
    routine_options.include(po_delphi_nested_cc);
}

uint8_t tabstractprocdef::parast_level() const { return param_table ? param_table->level : 0; }

tprocdef::tprocdef(uint8_t level, bool doregister)
    : tabstractprocdef(procdef, level, doregister), implementation_info(std::make_unique<timplprocdefinfo>()) {
  local_table = new tlocalsymtable(this, parast_level());
  owns_local_table = true;
  fileinfo = current_filepos;
  if (current_settings.optimizerswitches.contains(cs_opt_fastmath)) impl_options.include(pio_fastmath);
}

tprocdef::tprocdef(Tcompilerqmufile& f) : tabstractprocdef(procdef, f) {
  if (routine_options.contains(po_has_mangledname)) mangled_name = f.getstring();
  extnumber = f.getword();
  param_table.reset(new tparasymtable(this, f.getbyte()));
  f.getderef(struct_ref);
  f.getderef(procsym_ref);
  f.getposinfo(fileinfo);
  visibility = static_cast<tvisibility>(f.getenumbyte(vis_none + 1));
  f.getsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) deprecated_msg = f.getstring();
  if (routine_options.contains(po_has_importdll)) import_dll = f.getstring();
  if (routine_options.contains(po_has_importname)) import_name = f.getstring();
  import_nr = f.getword();
  if (routine_options.contains(po_message_int)) messageinf_i = f.getlongint();
  if (routine_options.contains(po_message_string)) messageinf_str = f.getstring();
  if (routine_options.contains(po_dispid)) dispid = f.getlongint();
  f.getsmallset(impl_options);
  if (gethasinlininginfo()) {
    f.getderef(funcret_sym_ref);
    inlining_info = std::make_unique<tinlininginfo>();
    inlining_info->flags = f.getdword();
  }
  // An alias name takes at least its length byte.
  const int32_t aliases = f.getcount8(1);
  for (int32_t i = 0; i < aliases; ++i) alias_names.concat(f.getstring());
  const int32_t len = f.getcount32(1);
  if (len > 0) {
    init_genericdecl();
    uint8_t piece[token_piece];
    for (int32_t done = 0; done < len;) {
      const auto n = static_cast<int32_t>(std::min<uint32_t>(token_piece, static_cast<uint32_t>(len - done)));
      f.getdata(piece, n);
      generic_decl_tokens->write(piece, static_cast<uint32_t>(n));
      done += n;
    }
  }
}

tprocdef::~tprocdef() {
  if (local_table && owns_local_table) release_symtable(local_table);
}

TSymtable* tprocdef::getsymtable(tgetsymtable t) const {
  if (t == gst_local) return local_table;
  if (t == gst_para) return param_table.get();
  return nullptr;
}

void tprocdef::qmuwrite(Tcompilerqmufile& f) {
  if (!param_table) return;
  tabstractprocdef::qmuwrite(f);
  if (routine_options.contains(po_has_mangledname)) f.putstring(mangled_name.value_or(std::string()));
  f.putword(extnumber);
  f.putbyte(parast_level());
  f.putderef(struct_ref);
  f.putderef(procsym_ref);
  f.putposinfo(fileinfo);
  f.putbyte(visibility);
  f.putsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) f.putstring(deprecated_msg.value_or(std::string()));
  if (routine_options.contains(po_has_importdll)) f.putstring(import_dll.value_or(std::string()));
  if (routine_options.contains(po_has_importname)) f.putstring(import_name.value_or(std::string()));
  f.putword(import_nr);
  if (routine_options.contains(po_message_int)) f.putlongint(messageinf_i);
  if (routine_options.contains(po_message_string)) f.putstring(messageinf_str.value_or(std::string()));
  if (routine_options.contains(po_dispid)) f.putlongint(dispid);
  {
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putsmallset(impl_options);
    if (gethasinlininginfo()) {
      f.putderef(funcret_sym_ref);
      f.putdword(inlining_info ? inlining_info->flags : 0);
    }
    // The count is one byte: more alias names can't be stored.
    if (alias_names.count() > 255) internalerror(2026122705);
    f.putbyte(static_cast<uint8_t>(alias_names.count()));
    for (TLinkedListItem* p = alias_names.first(); p; p = p->next) f.putstring(static_cast<TCmdStrListItem*>(p)->str);
    f.full_crc_on = full;
  }
  const uint32_t len = generic_decl_tokens ? generic_decl_tokens->size() : 0;
  f.putlongint(static_cast<int32_t>(len));
  if (len > 0) {
    generic_decl_tokens->seek(0);
    uint8_t piece[token_piece];
    for (uint32_t done = 0; done < len;) {
      const uint32_t n = generic_decl_tokens->read(piece, std::min(token_piece, len - done));
      f.putdata(piece, static_cast<int32_t>(n));
      done += n;
    }
  }
  writeentry(f, ibprocdef);
}

void tprocdef::qmuload_subentries(Tcompilerqmufile& f) {
  // filled in with routine definition work: the local table (store_localst)
  // and the inline body
  tabstractprocdef::qmuload_subentries(f);
  // Not inlined before its references are resolved (derefimpl sets it again).
  sethasinlininginfo(false);
}

void tprocdef::init_genericdecl() {
  if (generic_decl_tokens) internalerror(2015061901);
  generic_decl_tokens = std::make_unique<tdynamicarray>(256);
}

bool tprocdef::store_localst() const { return gethasinlininginfo() || defoptions.contains(df_generic); }

void tprocdef::freeimplprocdefinfo() { implementation_info.reset(); }

bool tprocdef::getforwarddef() const {
  if (!implementation_info) internalerror(2014010312);
  return implementation_info->forwarddef;
}

void tprocdef::setforwarddef(bool b) {
  if (!implementation_info) internalerror(2014010315);
  implementation_info->forwarddef = b;
}

bool tprocdef::getinterfacedef() const {
  if (!implementation_info) internalerror(2014010314);
  return implementation_info->interfacedef;
}

bool tprocdef::gethasforward() const {
  if (!implementation_info) internalerror(2014010313);
  return implementation_info->hasforward;
}

void tprocdef::sethasforward(bool b) {
  if (!implementation_info) internalerror(2014010316);
  implementation_info->hasforward = b;
}

void tprocdef::setis_implemented(bool b) {
  if (!implementation_info) internalerror(2020062101);
  implementation_info->is_implemented = b;
}

tprocvardef::tprocvardef(uint8_t level) : tabstractprocdef(procvardef, level, true) {}

tprocvardef::tprocvardef(Tcompilerqmufile& f) : tabstractprocdef(procvardef, f) {
  param_table.reset(new tparasymtable(this, f.getbyte()));
}

TSymtable* tprocvardef::getsymtable(tgetsymtable t) const { return t == gst_para ? param_table.get() : nullptr; }

void tprocvardef::qmuwrite(Tcompilerqmufile& f) {
  tabstractprocdef::qmuwrite(f);
  f.putbyte(parast_level());
  writeentry(f, ibprocvardef);
}

// ---------------------------------------------------------------------------
// Forward, undefined and error definitions

tforwarddef::tforwarddef(const std::string& s, const tfileposinfo& pos)
    : tstoreddef(forwarddef, true), target_name(s), forward_pos(pos) {}

tstoreddef* tforwarddef::getcopy() { return cforwarddef.create(target_name, forward_pos); }

tundefineddef::tundefineddef(bool doregister) : tstoreddef(undefineddef, doregister) {}

tundefineddef::tundefineddef(Tcompilerqmufile& f) : tstoreddef(undefineddef, f) {}

void tundefineddef::qmuwrite(Tcompilerqmufile& f) {
  tstoreddef::qmuwrite(f);
  writeentry(f, ibundefineddef);
}

terrordef::terrordef() : tstoreddef(errordef, true) { savesize = 1; }

void terrordef::qmuwrite(Tcompilerqmufile& /*f*/) { internalerror(200411063); }

// ---------------------------------------------------------------------------
// Object-kind predicates

namespace {

bool objecttype_in(const tdef* def, std::initializer_list<tobjecttyp> kinds) {
  if (!def || def->typ != objectdef) return false;
  const tobjecttyp ot = static_cast<const tobjectdef*>(def)->objecttype;
  return std::find(kinds.begin(), kinds.end(), ot) != kinds.end();
}

}  // namespace

bool is_class(const tdef* def) { return objecttype_in(def, {odt_class}); }
bool is_object(const tdef* def) { return objecttype_in(def, {odt_object}); }
bool is_interfacecom(const tdef* def) { return objecttype_in(def, {odt_interfacecom}); }
bool is_interfacecorba(const tdef* def) { return objecttype_in(def, {odt_interfacecorba}); }
bool is_interface(const tdef* def) { return objecttype_in(def, {odt_interfacecom, odt_interfacecorba}); }
bool is_dispinterface(const tdef* def) { return objecttype_in(def, {odt_dispinterface}); }
bool is_interfacecom_or_dispinterface(const tdef* def) {
  return objecttype_in(def, {odt_interfacecom, odt_dispinterface});
}
bool is_cppclass(const tdef* def) { return objecttype_in(def, {odt_cppclass}); }
bool is_objcclass(const tdef* def) { return objecttype_in(def, {odt_objcclass}); }
bool is_objcprotocol(const tdef* def) { return objecttype_in(def, {odt_objcprotocol}); }
bool is_objccategory(const tdef* def) {
  if (objecttype_in(def, {odt_objccategory})) return true;
  return is_objcclass(def) && static_cast<const tobjectdef*>(def)->object_options.contains(oo_is_classhelper);
}
bool is_objectpascal_helper(const tdef* def) { return objecttype_in(def, {odt_helper}); }
bool is_classhelper(const tdef* def) { return is_objectpascal_helper(def) || is_objccategory(def); }
bool is_class_or_interface(const tdef* def) {
  return objecttype_in(def, {odt_class, odt_interfacecom, odt_interfacecorba});
}
bool is_class_or_object(const tdef* def) { return objecttype_in(def, {odt_class, odt_object}); }
bool is_javaclass(const tdef* def) { return objecttype_in(def, {odt_javaclass}); }
bool is_javainterface(const tdef* def) { return objecttype_in(def, {odt_interfacejava}); }
bool is_record(const tdef* def) { return def && def->typ == recorddef; }

// ---------------------------------------------------------------------------
// Operations of the definition classes

namespace {

// The size of a built-in pointer type, 8 before the system unit exists.
int64_t pointer_type_size(const tdef* d) { return d ? d->size() : pointer_size; }

constexpr const char* stringtypnames[tstringtype_count] = {"shortstr", "longstr", "ansistr", "widestr", "unicodestr"};
constexpr int32_t stringvardefs[tstringtype_count] = {-1, -1, 256, 8, 258};

// The exponent of the smallest power of two at least v.
int64_t bits_for(unsigned __int128 v) {
  int64_t bits = 0;
  while ((static_cast<unsigned __int128>(1) << bits) < v) ++bits;
  return bits;
}

}  // namespace

const char* tstringdef::stringtypname() const { return stringtypnames[stringtype]; }

int32_t tstringdef::getvardef() const { return stringvardefs[stringtype]; }

bool tstringdef::needs_inittable() const { return stringtype >= st_ansistring; }

tstoreddef* tstringdef::getcopy() {
  tstringdef* d;
  switch (stringtype) {
    case st_shortstring:
      d = cstringdef.createshort(static_cast<uint8_t>(len), true);
      break;
    case st_longstring:
      d = cstringdef.createlong(len, true);
      break;
    case st_ansistring:
      d = cstringdef.createansi(encoding, true);
      break;
    case st_widestring:
      d = cstringdef.createwide(true);
      break;
    default:
      d = cstringdef.createunicode(true);
      break;
  }
  d->encoding = encoding;
  d->len = len;
  return d;
}

int64_t tenumdef::packedbitsize() const {
  if (fmin >= 0 && fmax <= 1) return 1;
  using u128 = unsigned __int128;
  const u128 above = static_cast<u128>(static_cast<__int128>(fmax) + 1);
  if (fmin >= 0) return bits_for(above);
  const u128 below = static_cast<u128>(-static_cast<__int128>(fmin));
  return bits_for(2 * std::max(below, above));
}

void tenumdef::calcsavesize(int8_t packenum) {
  if (packenum == 8 || fmin < std::numeric_limits<int32_t>::min() || fmax > int64_t{std::numeric_limits<uint32_t>::max()})
    savesize = 8;
  else if (packenum == 4 || fmin < -32768 || fmax > 65535)
    savesize = 4;
  else if (packenum != 2 && fmin >= -128 && fmax < 256)
    savesize = 1;
  else
    savesize = 2;
}

tstoreddef* tenumdef::getcopy() {
  tenumdef* d;
  if (basedef) {
    d = cenumdef.create_subrange(basedef, fmin, fmax);
  } else {
    d = cenumdef.create();
    d->fmin = fmin;
    d->fmax = fmax;
    d->symtable.reset(static_cast<tenumsymtable*>(symtable->getcopy()));
    d->basedef = this;
  }
  d->has_jumps = has_jumps;
  d->basedefderef = basedefderef;
  d->defoptions.include(df_copied_def);
  d->calcsavesize(current_settings.packenum);
  return d;
}

tenumsym* tenumdef::getfirstsym() const {
  if (!symtable) return nullptr;
  for (int32_t i = 0; i < symtable->symbols.count(); ++i) {
    auto* s = symtable->symbols.at<tsym>(i);
    if (s->typ == enumsym && static_cast<tenumsym*>(s)->value == fmin) return static_cast<tenumsym*>(s);
  }
  return nullptr;
}

tenumsym* tenumdef::int2enumsym(int64_t v) {
  if (v < fmin || v > fmax) return nullptr;
  tenumdef* base = getbasedef();
  if (!base->symtable) return nullptr;
  for (int32_t i = 0; i < base->symtable->symbols.count(); ++i) {
    auto* s = base->symtable->symbols.at<tsym>(i);
    if (s->typ == enumsym && static_cast<tenumsym*>(s)->value == v) return static_cast<tenumsym*>(s);
  }
  return nullptr;
}

namespace {

constexpr int32_t ordvardefs[tordtype_count] = {-1, 17, 18, 19, 21, -1, 16, 2, 3, 20, -1, 11,
                                                11, 11, 11, 11, 11, 11, -1, -1, -1, -1, 6, 0};
constexpr int32_t floatvardefs[tfloattype_count] = {4, 5, -1, -1, -1, 6, -1};

}  // namespace

int32_t torddef::alignment() const { return size_2_align(savesize); }

int32_t torddef::getvardef() const {
  if (ordtype == customint) return ordvardefs[range_to_basetype(low, high)];
  return ordvardefs[ordtype];
}

tstoreddef* torddef::getcopy() {
  torddef* d = corddef.create(ordtype, low, high, true);
  d->savesize = savesize;
  return d;
}

int32_t tfloatdef::alignment() const { return size_2_align(savesize); }

int32_t tfloatdef::getvardef() const {
  if (typesym && upper(typesym->getrealname()) == "TDATETIME" && owner && owner->name == "SYSTEM") return 7;
  return floatvardefs[floattype];
}

tstoreddef* tfloatdef::getcopy() {
  tfloatdef* d = cfloatdef.create(floattype, true);
  d->savesize = savesize;
  return d;
}

std::string tfiledef::gettypename() const {
  switch (filetyp) {
    case ft_text:
      return "Text";
    case ft_typed:
      return "File Of " + (typedfiledef ? typedfiledef->Typename() : std::string());
    default:
      return "File";
  }
}

std::string tfiledef::getmangledparaname() const {
  switch (filetyp) {
    case ft_text:
      return "TEXT";
    case ft_typed:
      return "FILE$OF$" + (typedfiledef ? typedfiledef->mangledparaname() : std::string());
    default:
      return "FILE";
  }
}

int64_t tfiledef::size() const { return savesize; }

int32_t tfiledef::alignment() const { return size_2_align(savesize); }

tstoreddef* tfiledef::getcopy() {
  switch (filetyp) {
    case ft_text:
      return cfiledef.createtext();
    case ft_typed:
      return cfiledef.createtyped(typedfiledef);
    default:
      return cfiledef.createuntyped();
  }
}

std::string tvariantdef::gettypename() const { return varianttype == vt_olevariant ? "OleVariant" : "Variant"; }

int32_t tvariantdef::alignment() const { return size_2_align(pointer_size); }

tstoreddef* tvariantdef::getcopy() { return cvariantdef.create(varianttype); }

namespace {

// The pointed-to definition of a copy: a forward definition is copied too.
tdef* copied_pointee(tdef* d) {
  return d && d->typ == forwarddef ? static_cast<tstoreddef*>(d)->getcopy() : d;
}

}  // namespace

tstoreddef* tpointerdef::getcopy() {
  tpointerdef* d = cpointerdef.create(copied_pointee(pointeddef));
  d->has_pointer_math = has_pointer_math;
  d->savesize = savesize;
  return d;
}

tdef* tpointerdef::pointer_arithmetic_int_type() const { return ptrsinttype; }

tdef* tpointerdef::pointer_arithmetic_uint_type() const { return ptruinttype; }

tdef* tpointerdef::pointer_subtraction_result_type() const { return ptrsinttype; }

tdef* tpointerdef::converted_pointer_to_array_range_type() const { return ptrsinttype; }

tpointerdef* tpointerdef::getreusable(tdef* def) {
  if (!current_module) internalerror(2011071101);
  THashSetItem* item = current_module->reusable_pointer_defs.findoradd(&def, sizeof(def));
  if (item->data) return static_cast<tpointerdef*>(item->data);
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  tpointerdef* p = cpointerdef.create(def);
  setup_reusable_def(def, p, item, saved);
  return p;
}

tpointerdef* tpointerdef::getreusable_no_free(tdef* def) {
  tpointerdef* p = getreusable(def);
  if (!p->registered()) p->defoptions.include(df_not_registered_no_free);
  return p;
}

std::string tclassrefdef::rtti_mangledname(trttitype rt) { return tstoreddef::rtti_mangledname(rt); }

void tclassrefdef::register_created_object_type() {}

tstoreddef* tclassrefdef::getcopy() {
  tclassrefdef* d = cclassrefdef.create(copied_pointee(pointeddef));
  d->savesize = savesize;
  return d;
}

tstoreddef* tsetdef::getcopy() {
  tsetdef* d = csetdef.create(elementdef, setbase, setmax, true);
  d->savesize = savesize;
  return d;
}

// Arrays: filled in with array definition work.
std::string tarraydef::gettypename() const { return tstoreddef::gettypename(); }
std::string tarraydef::getmangledparaname() const { return tstoreddef::getmangledparaname(); }
int64_t tarraydef::size() const { return savesize; }
int32_t tarraydef::alignment() const { return element_def ? element_def->alignment() : 1; }
bool tarraydef::needs_inittable() const {
  return array_options.contains(arr_dynamic) || (element_def && element_def->needs_inittable());
}
bool tarraydef::needs_separate_initrtti() const { return false; }
tstoreddef* tarraydef::getcopy() { return tstoreddef::getcopy(); }
int64_t tarraydef::elesize() const { return element_def ? element_def->size() : 0; }
int64_t tarraydef::elepackedbitsize() const { return element_def ? element_def->packedbitsize() : 0; }
uint64_t tarraydef::elecount() const { return 0; }
tarraydef* tarraydef::getreusable(tdef* /*def*/, int64_t /*count*/) { return nullptr; }
tarraydef* tarraydef::getreusable_no_free(tdef* /*def*/, int64_t /*count*/) { return nullptr; }

void tabstractrecorddef::buildderefimpl() {
  tstoreddef::buildderefimpl();
  if (!is_copy() && symtable) symtable->buildderefimpl();
}

void tabstractrecorddef::derefimpl() {
  tstoreddef::derefimpl();
  if (!is_copy() && symtable) symtable->derefimpl(false);
}

tprocdef* tabstractrecorddef::search_enumerator_get() { return nullptr; }
tprocdef* tabstractrecorddef::search_enumerator_move() { return nullptr; }
tpropertysym* tabstractrecorddef::search_enumerator_current() { return nullptr; }

std::string tabstractrecorddef::rttiname() {
  if (rtti_name.empty()) rtti_name = ownerhierarchyname() + declared_name;
  return rtti_name;
}

bool tabstractrecorddef::is_packed() const { return symtable && symtable->is_packed(); }

int64_t trecorddef::size() const { return symtable ? symtable->data_size : 0; }

int32_t trecorddef::alignment() const { return symtable ? symtable->record_alignment : 1; }

bool trecorddef::needs_inittable() const {
  if (!symtable) return false;
  return !static_cast<trecordsymtable*>(symtable.get())->declared_operators.empty() || symtable->needs_init_final();
}

bool trecorddef::has_non_trivial_init_child(bool /*check_parent*/) const {
  return symtable && symtable->has_non_trivial_init();
}

tstoreddef* trecorddef::getcopy() {
  auto* shared = static_cast<tabstractrecordsymtable*>(symtable->getcopy());
  trecorddef* d = crecorddef.create(declared_name, shared);
  d->is_union = is_union;
  d->defoptions.include(df_copied_def);
  d->source_def = this;
  if (typed_const_init_code) d->typed_const_init_code = typed_const_init_code->getcopy();
  d->import_library = import_library;
  return d;
}

int32_t TImplementedInterface::getioffset() const {
  if (ioffset == -1 && (entry_kind == 3 || entry_kind == 6) && implements_field)
    return static_cast<int32_t>(implements_field->fieldoffset);
  return ioffset;
}

void TImplementedInterface::addmapping(const std::string& name, const std::string& newname) {
  if (!name_mappings) name_mappings = std::make_unique<TJXHashList>();
  name_mappings->add(name, new std::string(newname));
}

std::string TImplementedInterface::getmapping(const std::string& name) const {
  if (!name_mappings) return {};
  auto* s = static_cast<std::string*>(name_mappings->find(name));
  return s ? *s : std::string();
}

void TImplementedInterface::addimplproc(tprocdef* pd) {
  if (!impl_procs) impl_procs = std::make_unique<TJXObjectList>(false);
  impl_procs->add(pd);
}

bool TImplementedInterface::isimplmergepossible(const TImplementedInterface* other, int32_t& weight) const {
  weight = 0;
  if (entry_kind != 0 || other->entry_kind != 0 || !impl_procs || !other->impl_procs) return false;
  if (impl_procs->count() > other->impl_procs->count()) return false;
  for (int32_t i = 0; i < impl_procs->count(); ++i)
    if (impl_procs->get(i) != other->impl_procs->get(i)) return false;
  weight = impl_procs->count();
  return true;
}

void TImplementedInterface::buildderef() {
  intf_def_ref.build(intf_def);
  implements_getter_ref.build(implements_getter);
}

void TImplementedInterface::deref() {
  intf_def = intf_def_ref.resolve_def<tobjectdef>(tdeftyp::objectdef);
  implements_getter = implements_getter_ref.resolve_sym();
}

bool tobjectdef::is_implicit_pointer_kind() const {
  switch (objecttype) {
    case odt_class:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_objcclass:
    case odt_objcprotocol:
    case odt_helper:
    case odt_javaclass:
    case odt_interfacejava:
      return true;
    default:
      return false;
  }
}

std::string tobjectdef::gettypename() const {
  return typesym ? typesymbolprettyname() : std::string("<Currently Parsed Class>");
}

int64_t tobjectdef::size() const {
  if (is_implicit_pointer_kind()) return pointer_type_size(voidpointertype);
  return symtable ? symtable->data_size : 0;
}

int32_t tobjectdef::alignment() const {
  if (is_implicit_pointer_kind()) return size_2_align(pointer_type_size(voidpointertype));
  return symtable ? symtable->record_alignment : 1;
}

bool tobjectdef::is_publishable() const {
  return objecttype == odt_class || objecttype == odt_interfacecom || objecttype == odt_interfacecorba ||
         objecttype == odt_dispinterface;
}

bool tobjectdef::needs_separate_initrtti() const {
  return objecttype != odt_interfacecom && objecttype != odt_interfacecorba && objecttype != odt_dispinterface;
}

void tobjectdef::derefimpl() { tabstractrecorddef::derefimpl(); }
std::string tobjectdef::rtti_mangledname(trttitype rt) { return tstoreddef::rtti_mangledname(rt); }
bool tobjectdef::needs_inittable() const { return false; }
bool tobjectdef::has_non_trivial_init_child(bool /*check_parent*/) const { return false; }
void tobjectdef::register_created_object_type() {}
tstoreddef* tobjectdef::getcopy() { return tstoreddef::getcopy(); }

void tobjectdef::check_forwards() {
  switch (objecttype) {
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_interfacejava:
    case odt_objcprotocol:
      break;
    default:
      tabstractrecorddef::check_forwards();
      break;
  }
  if (object_options.contains(oo_is_forward)) {
    message1(sym_e_forwardclassdefinition, declared_name);
    object_options.exclude(oo_is_forward);
  }
}

tprocdef* tobjectdef::search_enumerator_get() {
  if (tprocdef* pd = tabstractrecorddef::search_enumerator_get()) return pd;
  return parent ? parent->search_enumerator_get() : nullptr;
}

tprocdef* tobjectdef::search_enumerator_move() {
  if (tprocdef* pd = tabstractrecorddef::search_enumerator_move()) return pd;
  return parent ? parent->search_enumerator_move() : nullptr;
}

tpropertysym* tobjectdef::search_enumerator_current() {
  if (tpropertysym* p = tabstractrecorddef::search_enumerator_current()) return p;
  return parent ? parent->search_enumerator_current() : nullptr;
}

void tprocdef::buildderef() {
  tabstractprocdef::buildderef();
  struct_ref.build(struct_);
  procsym_ref.build(procsym);
}

void tprocdef::buildderefimpl() { tabstractprocdef::buildderefimpl(); }

void tprocdef::deref() {
  tabstractprocdef::deref();
  struct_ = struct_ref.resolve_def<tabstractrecorddef>();
  if (struct_ && struct_->typ != recorddef && struct_->typ != objectdef) qmu_damaged();
  procsym = procsym_ref.resolve_sym<tprocsym>(tsymtyp::procsym);
}

void tprocdef::derefimpl() { tabstractprocdef::derefimpl(); }

std::string tprocdef::gettypename() const { return procsym ? procsym->getrealname() : std::string(); }

tstoreddef* tprocdef::getcopy() { return getcopyas(procdef, copy_normal, ""); }

bool tprocdef::is_methodpointer() const { return owner && owner->kind == object_table && !no_self_node(); }

bool tprocdef::is_addressonly() const {
  if (!owner || is_methodpointer()) return false;
  return !(parast_level() > 2 && current_settings.modeswitches.contains(m_nestedprocvars));
}

tstoreddef* tprocdef::getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) {
  return tabstractprocdef::getcopyas(newtyp, copytyp, paraprefix);
}

void tprocdef::setinterfacedef(bool b) {
  if (!implementation_info) internalerror(2014010317);
  implementation_info->interfacedef = b;
}

std::string tprocdef::mangledname() {
  if (mangled_name) return *mangled_name;
  // The default name: the routine's key in its symbol's table, then the
  // mangled parameter names.
  std::string key = procsym ? procsym->getname() : std::string();
  if (routine_kind == potype_operator || routine_kind == potype_class_constructor ||
      routine_kind == potype_class_destructor)
    key = "$" + key;
  std::string n = make_mangledname("", procsym ? procsym->owner : owner, key);
  n = limit_mangledname(n + mangledprocparanames(n.size()));
  mangled_name = n;
  return n;
}

bool tprocdef::get_funcretsym_info(tsym*& ressym, tdef*& resdef) {
  // filled in with routine definition work: constructors and safecall
  ressym = funcret_sym;
  resdef = result_def;
  return result_def && result_def != voidtype && funcret_sym;
}

bool tprocdef::get_safecall_funcretsym_info(tsym*& ressym, tdef*& resdef) {
  ressym = nullptr;
  resdef = nullptr;
  return false;
}

int64_t tprocvardef::size() const {
  if (routine_options.contains(po_c_block)) return pointer_type_size(voidpointertype);
  if (is_addressonly()) return pointer_type_size(voidcodepointertype);
  if (parast_level() > 2) return pointer_type_size(voidcodepointertype) + pointer_type_size(parentfpvoidpointertype);
  return pointer_type_size(voidcodepointertype) + pointer_type_size(voidpointertype);
}

bool tprocvardef::is_addressonly() const {
  if (routine_options.contains(po_addressonly)) return true;
  return (!is_methodpointer() || routine_options.contains(po_static)) && !routine_options.contains(po_c_block) &&
         parast_level() <= 2;
}

std::string tprocvardef::gettypename() const {
  std::string s = "<";
  if (routine_options.contains(po_c_block))
    s += "reference to";
  else if (routine_options.contains(po_class))
    s += "class method type of";
  else if (routine_options.contains(po_addressonly))
    s += "address of";
  else
    s += "procedure variable type of";
  if (result_def && result_def != voidtype)
    s += " function" + typename_paras({}) + ":" + result_def->gettypename();
  else
    s += " procedure" + typename_paras({});
  if (is_methodpointer()) s += " of object";
  if (parast_level() > 2) s += " is nested";
  if (routine_options.contains(po_far)) s += ";far";
  s += ";" + std::string(calling_convention == pocall_none ? "" : proccalloptionstr[calling_convention]) + ">";
  return s.size() > 255 ? s.substr(0, 255) : s;
}

std::string tprocvardef::getmangledparaname() const {
  if (is_methodpointer()) return "procvarofobj";
  if (parast_level() > 2) return "$_nestedprovar" + mangledprocparanames(0) + "_$";
  return "procvar";
}

tstoreddef* tprocvardef::getcopy() { return tstoreddef::getcopy(); }

tstoreddef* tprocvardef::getcopyas(tdeftyp newtyp, tproccopytyp copytyp, const std::string& paraprefix) {
  return tabstractprocdef::getcopyas(newtyp, copytyp, paraprefix);
}

// ---------------------------------------------------------------------------
// Mangled names

namespace {

// A routine-scope chain longer than this is replaced by its CRC form.
constexpr size_t max_scope_chain_length = 100;
// Assembler names are short strings.
constexpr size_t max_mangledname_length = 255;

// "$CRC" and the CRC-32 of s as 8 upper-case hexadecimal digits.
std::string crc_form(const std::string& s) { return "$CRC" + hexstr(updatecrc32(0, s), 8); }

// The part of a routine in the scope chain: its key and mangled parameters.
std::string routine_scope_part(TSymtable* st) {
  if (!st->owner_def || st->owner_def->typ != procdef) internalerror(200204173);
  auto* pd = static_cast<tprocdef*>(st->owner_def);
  std::string part = pd->procsym ? pd->procsym->getname() : std::string();
  part += pd->mangledprocparanames(part.size());
  return part;
}

// The table that holds the definition owning st (internal error 200204175
// when that definition is in no table).
TSymtable* enclosing_table(TSymtable* st) {
  TSymtable* outer = st->owner_def->owner;
  if (!outer) internalerror(200204175);
  return outer;
}

bool is_routine_scope(const TSymtable* st) { return st->kind == local_table || st->kind == para_table; }

bool is_type_scope(const TSymtable* st) { return st->kind == object_table || st->kind == record_table; }

// Walks st out to its unit table, building the chain of the enclosing
// routines (outer ones first, shortened when too long after each step)
// and then of the enclosing records and objects.
TSymtable* scope_chain(TSymtable* st, std::string& chain) {
  while (is_routine_scope(st)) {
    const std::string part = routine_scope_part(st);
    chain = chain.empty() ? part : part + "_" + chain;
    if (chain.size() > max_scope_chain_length) chain = crc_form(chain);
    st = enclosing_table(st);
  }
  while (is_type_scope(st)) {
    if (!st->owner_def || (st->owner_def->typ != recorddef && st->owner_def->typ != objectdef))
      internalerror(200204174);
    chain = static_cast<tabstractrecorddef*>(st->owner_def)->upper_name + "_$_" + chain;
    st = enclosing_table(st);
  }
  if (st->kind != global_table && st->kind != static_table) internalerror(200204175);
  return st;
}

bool is_program_table(const TSymtable* st) {
  return main_module && !main_module->module_is_unit && st == main_module->implementation_table.get();
}

}  // namespace

std::string limit_mangledname(const std::string& name) {
  if (name.size() <= max_mangledname_length) return name;
  // Keep the front of the name readable; the checksum of the whole name
  // keeps names apart that differ only beyond the cut.
  const std::string tail = crc_form(name);
  return name.substr(0, max_mangledname_length - tail.size()) + tail;
}

std::string make_mangledname(const std::string& typeprefix, TSymtable* st, const std::string& suffix) {
  if (!st) internalerror(200204212);
  std::string chain;
  st = scope_chain(st, chain);
  std::string result;
  if (is_darwin_family(target_info.system)) result = "_";
  if (!typeprefix.empty()) result += typeprefix + "_$";
  if (is_program_table(st)) result += "P$";
  result += st->name;
  if (!chain.empty()) result += "$_$" + chain;
  if (!suffix.empty()) result += "_$$_" + suffix;
  return limit_mangledname(result);
}

std::string generate_objectpascal_helper_key(tdef* def) {
  if (!def) internalerror(2013020501);
  if (def->typ == recorddef || def->typ == objectdef)
    return make_mangledname("", static_cast<tabstractrecorddef*>(def)->symtable.get(), "");
  return make_mangledname("", def->owner, def->typesym ? def->typesym->getname() : std::string());
}

// ---------------------------------------------------------------------------
// Class-reference variables, bound to the base classes before a back end
// binds its own.

tfiledefclass cfiledef = tfiledefclass::class_of<tfiledef>();
tvariantdefclass cvariantdef = tvariantdefclass::class_of<tvariantdef>();
tformaldefclass cformaldef = tformaldefclass::class_of<tformaldef>();
tforwarddefclass cforwarddef = tforwarddefclass::class_of<tforwarddef>();
tundefineddefclass cundefineddef = tundefineddefclass::class_of<tundefineddef>();
terrordefclass cerrordef = terrordefclass::class_of<terrordef>();
tpointerdefclass cpointerdef = tpointerdefclass::class_of<tpointerdef>();
trecorddefclass crecorddef = trecorddefclass::class_of<trecorddef>();
timplementedinterfaceclass cimplementedinterface = timplementedinterfaceclass::class_of<TImplementedInterface>();
tobjectdefclass cobjectdef = tobjectdefclass::class_of<tobjectdef>();
tclassrefdefclass cclassrefdef = tclassrefdefclass::class_of<tclassrefdef>();
tarraydefclass carraydef = tarraydefclass::class_of<tarraydef>();
torddefclass corddef = torddefclass::class_of<torddef>();
tfloatdefclass cfloatdef = tfloatdefclass::class_of<tfloatdef>();
tprocvardefclass cprocvardef = tprocvardefclass::class_of<tprocvardef>();
tprocdefclass cprocdef = tprocdefclass::class_of<tprocdef>();
tstringdefclass cstringdef = tstringdefclass::class_of<tstringdef>();
tenumdefclass cenumdef = tenumdefclass::class_of<tenumdef>();
tsetdefclass csetdef = tsetdefclass::class_of<tsetdef>();

void symdef_initialization() {
  cfiledef = tfiledefclass::class_of<tfiledef>();
  cvariantdef = tvariantdefclass::class_of<tvariantdef>();
  cformaldef = tformaldefclass::class_of<tformaldef>();
  cforwarddef = tforwarddefclass::class_of<tforwarddef>();
  cundefineddef = tundefineddefclass::class_of<tundefineddef>();
  cerrordef = terrordefclass::class_of<terrordef>();
  cpointerdef = tpointerdefclass::class_of<tpointerdef>();
  crecorddef = trecorddefclass::class_of<trecorddef>();
  cimplementedinterface = timplementedinterfaceclass::class_of<TImplementedInterface>();
  cobjectdef = tobjectdefclass::class_of<tobjectdef>();
  cclassrefdef = tclassrefdefclass::class_of<tclassrefdef>();
  carraydef = tarraydefclass::class_of<tarraydef>();
  corddef = torddefclass::class_of<torddef>();
  cfloatdef = tfloatdefclass::class_of<tfloatdef>();
  cprocvardef = tprocvardefclass::class_of<tprocvardef>();
  cprocdef = tprocdefclass::class_of<tprocdef>();
  cstringdef = tstringdefclass::class_of<tstringdef>();
  cenumdef = tenumdefclass::class_of<tenumdef>();
  csetdef = tsetdefclass::class_of<tsetdef>();
}

}  // namespace zrk
