/*
 * Implements the compiler's symbols: creating them from source, storing them in a compiled unit
 * file, loading them back and searching overloads. To be stored, a symbol first gets buildderef,
 * which turns pointers into references and assigns its id, and then qmuwrite, which puts the
 * fields in the order the loading constructor reads them. After loading, pointers stay unset until
 * deref resolves the references. In all of these steps a derived class lets its base class go
 * first. Results also depend on shared state: the current module, procedure and settings, and the
 * list of intrinsics in symtablestate.
 */
#include "symbols/symsym.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// ---------------------------------------------------------------------------
// tstoredsym

tstoredsym::tstoredsym(tsymtyp atyp, const std::string& aname) : tsym(atyp, aname) {}

// The name is read in the base initialiser because qmuwrite puts it first. A field added to this
// constructor must be added to qmuwrite at the same place, or everything after it is misread.
tstoredsym::tstoredsym(tsymtyp atyp, Tcompilerqmufile& f) : tsym(atyp, f.getstring()) {
  symid = f.getlongint();
  f.store_loaded_sym(this);
  f.getposinfo(fileinfo);
  visibility = static_cast<tvisibility>(f.getenumbyte(vis_none + 1));
  f.getsmallset(symoptions);
  // The message is in the entry only when the option says so, which is why symoptions has to be
  // read before it.
  if (symoptions.contains(sp_has_deprecated_msg)) deprecatedmsg = f.getstring();
  rtti_attribute_list = trtti_attribute_list::qmuload(f);
}

tstoredsym::~tstoredsym() = default;

// Has to run before qmuwrite, which stores symid and the references as they are at that moment.
void tstoredsym::buildderef() {
  // A symbol whose references are built is stored: it gets its id now.
  if (!registered()) register_sym();
  if (rtti_attribute_list) rtti_attribute_list->buildderef();
}

void tstoredsym::deref() {
  if (rtti_attribute_list) rtti_attribute_list->deref();
}

// Calling this again does no harm, since a registered symbol keeps its id. Without a current
// module there is no list to take a number from, so the symbol gets the fixed id_no_module.
void tstoredsym::register_sym() {
  if (registered()) return;
  if (current_module)
    symid = current_module->registered_syms.add(this);
  else
    symid = id_no_module;
}

// Puts only the part shared by all stored symbols and does not close the entry. The concrete class
// adds its own fields and then calls writeentry with its entry number.
void tstoredsym::qmuwrite(Tcompilerqmufile& f) {
  f.putstring(getrealname());
  f.putlongint(symid);
  f.putposinfo(fileinfo);
  f.putbyte(visibility);
  // The options and the deprecation message are not part of the interface
  // users compile against.
  const bool intf = f.interface_crc_on;
  // The old value is saved and put back instead of being set to true, so a caller that had already
  // switched the checksum off keeps it off.
  f.interface_crc_on = false;
  f.putsmallset(symoptions);
  // An empty string stands in for a missing message, because the loader reads a string whenever
  // the option is set.
  if (symoptions.contains(sp_has_deprecated_msg)) f.putstring(deprecatedmsg.value_or(std::string()));
  f.interface_crc_on = intf;
  trtti_attribute_list::qmuwrite(rtti_attribute_list.get(), f);
}

// Attribute data is loaded apart from the constructor, in a step of its own, and written the same
// way by qmuwrite_subentries. A class with further data of this kind extends both methods in the
// same order, as tpropertysym does.
void tstoredsym::qmuload_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuload_subentries(rtti_attribute_list.get(), f);
}

void tstoredsym::qmuwrite_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuwrite_subentries(rtti_attribute_list.get(), f);
}

// The platform part goes in last, just before the entry is closed, so a class must have put all
// its own fields before calling this.
void tstoredsym::writeentry(Tcompilerqmufile& f, uint8_t ibnr) {
  qmuwrite_platform(f);
  f.writeentry(ibnr);
}

// ---------------------------------------------------------------------------
// Variables

tabstractvarsym::tabstractvarsym(tsymtyp atyp, const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tstoredsym(atyp, n) {
  setvardef_and_regable(def);
  varspez = vsp;
  varstate = vs_declared;
  varoptions = vopts;
}

tabstractvarsym::tabstractvarsym(tsymtyp atyp, Tcompilerqmufile& f) : tstoredsym(atyp, f) {
  // The state is not stored for variables in general, so a loaded one counts as both read and
  // written. tparavarsym replaces this with the state it stores.
  varstate = vs_readwritten;
  varspez = static_cast<tvarspez>(f.getenumbyte(tvarspez_count));
  varregable = static_cast<tvarregable>(f.getenumbyte(tvarregable_count));
  f.getsmallset(varsymaccess);
  f.getderef(vardefderef);
  f.getsmallset(varoptions);
}

void tabstractvarsym::buildderef() {
  tstoredsym::buildderef();
  vardefderef.build(vardef);
}

void tabstractvarsym::deref() {
  tstoredsym::deref();
  tdef* def = vardefderef.resolve_def();
  // Every stored variable has a type, and a routine is no type (a
  // routine value has a routine-variable type); anything else can only
  // come from a damaged file.
  if (!def || def->typ == procdef) qmu_damaged();
  // Only the type is set here, not setvardef_and_regable: varregable came from the file and is not
  // worked out again.
  setvardef(def);
}

void tabstractvarsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putbyte(varspez);
  {
    const bool full = f.full_crc_on;
    // Register use and access kind are left out of the full checksum, so a change in them alone
    // does not alter it. As with the interface checksum, the previous setting is restored, not
    // forced on.
    f.full_crc_on = false;
    f.putbyte(varregable);
    f.putsmallset(varsymaccess);
    f.full_crc_on = full;
  }
  f.putderef(vardefderef);
  f.putsmallset(varoptions);
}

// Size in bytes of the variable's storage. A variable without a type has size 0, and so does a
// non-dynamic array whose range is empty, such as 0..-1. Dynamic arrays skip the range test and go
// to their type's size.
int64_t tabstractvarsym::getsize() const {
  if (!vardef) return 0;
  if (const auto* a = dyn_cast<tarraydef>(vardef)) {
    if (!a->array_options.contains(arr_dynamic) && a->high_range < a->low_range) return 0;
  }
  return vardef->size();
}

// Precondition: the type is ordinal. Any other type ends in an internal error instead of a made-up
// size.
int64_t tabstractvarsym::getpackedbitsize() const {
  if (!is_ordinal(vardef)) internalerror(2006082010);
  return vardef->packedbitsize();
}

namespace {

// A record that the code generator treats like its only field (looking
// through nested single-field records and one-element arrays).
bool is_single_field_record(const tdef* def) {
  // The cast requires a record definition, so callers test typ first. The field itself is not
  // needed here; it is only there because has_single_field hands it back.
  const tabstractrecordsymtable* st = cast<trecorddef>(def)->symtable.get();
  tdef* field = nullptr;
  return st && st->has_single_field(field);
}

// The current routine keeps nothing in registers: it has an assembler
// block, exception handling or a label of another nesting level.
bool routine_forbids_regvars() {
  // Outside a routine nothing stands in the way, so the remaining tests decide alone.
  if (!current_procinfo) return false;
  const tprocinfoflags& fl = current_procinfo->flags;
  return fl.contains(pi_has_assembler_block) || fl.contains(pi_uses_exceptions) ||
         fl.contains(pi_has_interproclabel);
}

// Whether a variable of the table may be kept in a register at all.
bool table_allows_regvar(const TSymtable* st) {
  // A variable without an owner is accepted, so that its type can be rated before it is placed in
  // a table. Once it has one, only local and parameter tables qualify without condition.
  if (!st) return true;
  switch (st->kind) {
    case local_table:
    case para_table:
      return true;
    case static_table:
      // A static variable qualifies as long as the module is not compiled to position-independent
      // code.
      return !current_settings.module_switches.contains(ms_create_pic);
    default:
      return false;
  }
}

}  // namespace

// The decision at this moment, whereas varregable only says which kind of register the type would
// suit. It depends on the current routine's flags and on varstate, so the answer can change while
// a routine is being processed.
bool tabstractvarsym::is_regvar(bool refpara) const {
  if (!current_settings.optimizerswitches.contains(cs_opt_regvar) || routine_forbids_regvars()) return false;
  // vr_addr means that the address, not the value, could be in a register. It therefore counts
  // only when the caller asks about a reference parameter.
  if (varregable == vr_none || (!refpara && varregable == vr_addr)) return false;
  // A record of several fields that is written stays in memory.
  const bool multifield_record = vardef && vardef->typ == recorddef && !is_single_field_record(vardef);
  // For example, a two-field record with vr_intreg may use a register while it is merely
  // initialised, but not once its state is vs_written. With vr_addr only the address is held, so
  // writing to the record does not matter.
  return !(multifield_record && varregable != vr_addr && (varstate == vs_written || varstate == vs_readwritten));
}

void tabstractvarsym::setvardef_and_regable(tdef* def) {
  setvardef(def);
  setregable();
}

// Derives varregable from the type. It never resets the field: after an early return, or for a
// type that suits no register, the earlier value stays.
void tabstractvarsym::setregable() {
  if (varoptions.contains(vo_volatile) || !table_allows_regvar(owner) || !vardef) return;
  const auto* d = cast<tstoreddef>(vardef);
  const bool ispara = typ == paravarsym;
  // Records of 9 bytes or more go to integer registers only as parameters
  // and function results.
  const bool big_record = !ispara && !varoptions.contains(vo_is_funcret) && vardef->typ == recorddef &&
                          vardef->size() >= 9;
  // A 12-byte local record fails the first test even if its type is intregable, while the same
  // record as a parameter passes. A const parameter may also qualify through is_const_intregable,
  // which is not enough for one passed by value. Whatever fails both tests is still tried for a
  // floating-point or vector register.
  if ((d->is_intregable() && !big_record) || (d->is_const_intregable() && ispara && varspez == vs_const))
    varregable = vr_intreg;
  else if (d->is_fpuregable())
    varregable = use_vectorfpu(vardef) ? vr_mmreg : vr_fpureg;
}

tfieldvarsym::tfieldvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractvarsym(fieldvarsym, n, vsp, def, vopts) {}

tfieldvarsym::tfieldvarsym(Tcompilerqmufile& f) : tabstractvarsym(fieldvarsym, f) {
  fieldoffset = f.getint64();
  // varoptions was read by the base class and tells whether a name follows.
  if (varoptions.contains(vo_has_mangledname)) externalname = f.getstring();
}

void tfieldvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractvarsym::qmuwrite(f);
  f.putint64(fieldoffset);
  if (varoptions.contains(vo_has_mangledname)) f.putstring(externalname.value_or(std::string()));
  writeentry(f, ibfieldvarsym);
}

// Chooses between three names: a static field takes the name of the variable that holds it, a
// field of an Objective-C class gets the runtime's instance variable symbol, and any other field
// uses the general rule of tsym.
std::string tfieldvarsym::mangledname() {
  if (symoptions.contains(sp_static)) {
    // A static field stands for the static variable of its record.
    const std::string key = lower(owner ? owner->name : std::string()) + "_" + getname();
    // An owner named TFoo and a getname of count give the key tfoo_count. The scopes in view are
    // searched first, then the current module; when neither knows the variable, the compiler's
    // tables disagree and an internal error follows.
    tsym* srsym = nullptr;
    TSymtable* srsymtable = nullptr;
    if (searchsym(key, srsym, srsymtable) || searchsym_in_module(current_module, key, srsym, srsymtable))
      return srsym->mangledname();
    internalerror(2007012501);
  }
  const tdef* rec = owner ? cast_or_null<tdef>(owner->owner_def) : nullptr;
  if (!rec || !is_objcclass(rec)) return tsym::mangledname();
  // Built once and kept, so a later change of the class's external name has no effect. With the
  // prefix _, class MyClass and field fCount the result is _OBJC_IVAR_$_MyClass.fCount.
  if (!cachedmangledname) {
    const auto* cls = cast<tobjectdef>(rec);
    cachedmangledname =
        target_info.c_symbol_prefix + "OBJC_IVAR_$_" + cls->external_name.value_or(std::string()) + "." + getrealname();
  }
  return *cachedmangledname;
}

// This class takes no external name through this call, so getting here is an internal error.
void tfieldvarsym::set_externalname(const std::string& /*s*/) { internalerror(2014033001); }

tabstractnormalvarsym::tabstractnormalvarsym(tsymtyp atyp, const std::string& n, tvarspez vsp, tdef* def,
                                             tvaroptions vopts)
    : tabstractvarsym(atyp, n, vsp, def, vopts) {}

tabstractnormalvarsym::tabstractnormalvarsym(tsymtyp atyp, Tcompilerqmufile& f) : tabstractvarsym(atyp, f) {
  f.getderef(defaultconstsymderef);
}

void tabstractnormalvarsym::buildderef() {
  tabstractvarsym::buildderef();
  // The default constant is stored as a reference too, so a parameter's default value can be found
  // again from another unit.
  defaultconstsymderef.build(defaultconstsym);
}

void tabstractnormalvarsym::deref() {
  tabstractvarsym::deref();
  defaultconstsym = defaultconstsymderef.resolve_sym();
}

void tabstractnormalvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractvarsym::qmuwrite(f);
  f.putderef(defaultconstsymderef);
}

// Whether the variable's assembler symbol has to be global. While a unit is compiled the answer is
// yes for every variable, including those of its implementation. In a program the table, the
// inlining rule and vo_is_public decide.
bool tabstractnormalvarsym::globalasmsym() const {
  if (owner && owner->kind == global_table) return true;
  if (current_module && current_module->module_is_unit) return true;
  // A routine that may be inlined elsewhere needs its variables by name.
  if (current_procinfo && current_procinfo->procdef) {
    // Automatic inlining counts like an explicit inline directive, unless the routine is marked
    // noinline.
    const tprocoptions& po = current_procinfo->procdef->routine_options;
    if (po.contains(po_inline) ||
        (!po.contains(po_noinline) && current_settings.optimizerswitches.contains(cs_opt_autoinline)))
      return true;
  }
  return varoptions.contains(vo_is_public);
}

tstaticvarsym::tstaticvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractnormalvarsym(staticvarsym, n, vsp, def, vopts) {}

tstaticvarsym::tstaticvarsym(dll_t, const std::string& n, tvarspez vsp, tdef* def)
    : tstaticvarsym(n, vsp, def, tvaroptions{vo_is_dll_var}) {}

// The given name is used unchanged as the assembler name, while n is the name the source uses.
tstaticvarsym::tstaticvarsym(c_t, const std::string& n, const std::string& mangled, tvarspez vsp, tdef* def)
    : tstaticvarsym(n, vsp, def, tvaroptions{}) {
  set_mangledname(mangled);
}

// Makes the variable that holds a static field. It takes type and access from the field and gets
// the internal name, so it cannot clash with a name written in source. The link back to the field
// is kept across storing and loading.
tstaticvarsym::tstaticvarsym(fieldvar_t, const std::string& n, tfieldvarsym* fieldvar)
    : tstaticvarsym(internal_static_field_name(n), fieldvar->varspez, fieldvar->vardef, tvaroptions{}) {
  fieldvarsym = fieldvar;
}

tstaticvarsym::tstaticvarsym(Tcompilerqmufile& f) : tabstractnormalvarsym(staticvarsym, f) {
  // Both optional strings are announced by varoptions, which the base class has already read;
  // their order must match qmuwrite.
  if (varoptions.contains(vo_has_mangledname)) cachedmangledname = f.getstring();
  if (varoptions.contains(vo_has_section)) section = f.getansistring();
  f.getderef(fieldvarsymderef);
}

void tstaticvarsym::buildderef() {
  tabstractnormalvarsym::buildderef();
  fieldvarsymderef.build(fieldvarsym);
}

void tstaticvarsym::deref() {
  tabstractnormalvarsym::deref();
  // The enumerator is qualified because inside this class the plain name means the member being
  // assigned.
  fieldvarsym = fieldvarsymderef.resolve_sym<tfieldvarsym>(tsymtyp::fieldvarsym);
}

void tstaticvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractnormalvarsym::qmuwrite(f);
  // This stores the finished name. After set_mangledbasename the cache is empty, so mangledname
  // builds the name here; the base name itself is not stored, and a loaded symbol uses the
  // finished one from its cache.
  if (varoptions.contains(vo_has_mangledname)) f.putstring(mangledname());
  if (varoptions.contains(vo_has_section)) f.putansistring(section);
  f.putderef(fieldvarsymderef);
  writeentry(f, ibstaticvarsym);
}

// Typed constants get the prefix TC and other variables U, followed by parts for the owner and the
// name. The result is cached, so everything that goes into it must be settled before the first
// call.
std::string tstaticvarsym::mangledname() {
  if (!cachedmangledname) {
    const char* prefix = varoptions.contains(vo_is_typed_const) ? "TC" : "U";
    cachedmangledname = make_mangledname(prefix, owner, mangledbasename.value_or(getname()));
  }
  return *cachedmangledname;
}

// Replaces only the name part; prefix and owner are still added. The cache must be dropped, or a
// name built earlier would continue to be returned.
void tstaticvarsym::set_mangledbasename(const std::string& s) {
  cachedmangledname.reset();
  mangledbasename = s;
  varoptions.include(vo_has_mangledname);
}

// Sets the complete name. It fills the cache directly, so prefix, owner and any base name are
// passed over. The option makes qmuwrite store it.
void tstaticvarsym::set_mangledname(const std::string& s) {
  cachedmangledname = s;
  varoptions.include(vo_has_mangledname);
}

tlocalvarsym::tlocalvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractnormalvarsym(localvarsym, n, vsp, def, vopts) {}

tlocalvarsym::tlocalvarsym(Tcompilerqmufile& f) : tabstractnormalvarsym(localvarsym, f) {}

void tlocalvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractnormalvarsym::qmuwrite(f);
  writeentry(f, iblocalvarsym);
}

tparavarsym::tparavarsym(const std::string& n, uint16_t nr, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractnormalvarsym(paravarsym, n, vsp, def, vopts), paranr(nr) {
  // The caller supplies a value for ordinary parameters, so they start as initialised. An out
  // parameter and the function result hold nothing useful on entry and remain vs_declared.
  if (vsp != vs_out && !vopts.contains(vo_is_funcret)) varstate = vs_initialised;
  paraloc[0].init();
  paraloc[1].init();
}

tparavarsym::tparavarsym(Tcompilerqmufile& f) : tabstractnormalvarsym(paravarsym, f) {
  paranr = f.getword();
  univpara = f.getboolean();
  // This overrides the state set by tabstractvarsym, because for parameters the real state is in
  // the file.
  varstate = static_cast<tvarstate>(f.getenumbyte(vs_readwritten + 1));
  // Only used or unused survives storing: seven references are written as true and come back as 1.
  refs = f.getbyte() != 0 ? 1 : 0;
  if (varoptions.contains(vo_has_explicit_paraloc)) paraloc[0].qmuload(f);
}

void tparavarsym::buildderef() {
  tabstractnormalvarsym::buildderef();
  // Only an explicitly given location, kept in paraloc[0], is stored. For any other parameter the
  // file holds no location.
  if (varoptions.contains(vo_has_explicit_paraloc)) paraloc[0].buildderef();
}

void tparavarsym::deref() {
  tabstractnormalvarsym::deref();
  if (varoptions.contains(vo_has_explicit_paraloc)) paraloc[0].deref();
}

void tparavarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractnormalvarsym::qmuwrite(f);
  f.putword(paranr);
  f.putboolean(univpara);
  {
    // State and use come from the routine's body. They are kept out of the full checksum for the
    // same effect as in tabstractvarsym::qmuwrite.
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putbyte(varstate);
    f.putboolean(refs > 0);
    f.full_crc_on = full;
  }
  if (varoptions.contains(vo_has_explicit_paraloc)) {
    // The check comes before anything of the location is written, as the file takes only a simple
    // one.
    paraloc[0].check_simple_location();
    paraloc[0].qmuwrite(f);
  }
  writeentry(f, ibparavarsym);
}

// Only value parameters can need this, as the others belong to the caller. Managed types need it
// in any case. Open arrays and arrays of const need it only when the callee's copy is not on the
// stack and the calling convention is not one of the cdecl group. Without an owning routine the
// convention is unknown and the answer is no.
bool tparavarsym::needs_finalization() const {
  if (varspez != vs_value || !vardef) return false;
  if (vardef->needs_inittable()) return true;
  // Open arrays and arrays of const that the callee copies itself.
  const auto* pd = owner ? cast_or_null<tabstractprocdef>(owner->owner_def) : nullptr;
  if (!pd || cdecl_pocalls.contains(pd->calling_convention)) return false;
  if (paramanager && paramanager->use_stackalloc()) return false;
  return is_open_array(vardef) || is_array_of_const(vardef);
}

// Only the hidden parent frame pointer can come out as unused, namely while its state has not gone
// beyond vs_initialised. Every other parameter counts as used, whatever its state.
bool tparavarsym::is_used() const { return !(varoptions.contains(vo_is_parentfp) && varstate <= vs_initialised); }

tabsolutevarsym::tabsolutevarsym(const std::string& n, tdef* def)
    : tabstractvarsym(absolutevarsym, n, vs_value, def, tvaroptions{}) {}

tabsolutevarsym::tabsolutevarsym(const std::string& n, tdef* def, std::unique_ptr<tpropaccesslist> aref)
    : tabsolutevarsym(n, def) {
  ref = std::move(aref);
}

tabsolutevarsym::tabsolutevarsym(Tcompilerqmufile& f) : tabstractvarsym(absolutevarsym, f) {
  // The kind is read first because it selects which one of the three payloads follows.
  abstyp = static_cast<tabsolutetyp>(f.getenumbyte(tabsolutetyp_count));
  switch (abstyp) {
    case tovar:
      ref = f.getpropaccesslist();
      break;
    case toasm:
      asmname = f.getstring();
      break;
    case toaddr:
      addroffset = f.getqword();
      break;
  }
}

void tabsolutevarsym::buildderef() {
  tabstractvarsym::buildderef();
  // Only the tovar kind refers to other symbols; an assembler name or an address needs no
  // references.
  if (abstyp == tovar && ref) ref->buildderef();
}

void tabsolutevarsym::deref() {
  tabstractvarsym::deref();
  if (abstyp == tovar && ref) ref->resolve();
}

void tabsolutevarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractvarsym::qmuwrite(f);
  f.putbyte(abstyp);
  switch (abstyp) {
    case tovar:
      // The loader reads a list whenever the kind is tovar, so a missing one is written as an
      // empty list.
      if (ref)
        f.putpropaccesslist(*ref);
      else
        f.putpropaccesslist(tpropaccesslist());
      break;
    case toasm:
      f.putstring(asmname);
      break;
    case toaddr:
      f.putqword(addroffset);
      break;
  }
  writeentry(f, ibabsolutevarsym);
}

// Defined for assembler names and fixed addresses only. A variable laid over another one has no
// name of its own, and asking for it is an internal error; callers must follow ref instead.
std::string tabsolutevarsym::mangledname() {
  switch (abstyp) {
    case toasm:
      return asmname;
    case toaddr:
      return "$" + tostr(addroffset);
    default:
      internalerror(200411062);
  }
}

// The upper bound of an open array is passed in a separate parameter found by name: for a
// parameter a it is higha in the same table. The result is null when the parameter has no owner or
// no such companion.
tparavarsym* get_high_value_sym(const tparavarsym* parasym) {
  if (!parasym->owner) return nullptr;
  return dyn_cast_or_null<tparavarsym>(parasym->owner->find("high" + parasym->getname()));
}

// The characters $_ cannot begin an identifier in source, which keeps these names apart from the
// user's own.
std::string internal_static_field_name(const std::string& n) { return "$_static_" + n; }

// ---------------------------------------------------------------------------
// tprocsym

namespace {

// HTMLParser -> htmlParser, Foo -> foo, ABC -> abc: the first character
// and the run of capitals after it, except the last of a run that a
// lower-case letter follows.
std::string lowercase_proc_start(const std::string& n) {
  // An empty name is returned early, since the code below changes the first character without
  // looking.
  if (n.empty() || !current_settings.targetswitches.contains(ts_lowercase_proc_start)) return n;
  std::string r = n;
  r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  size_t i = 1;
  while (i < r.size() && r[i] >= 'A' && r[i] <= 'Z') ++i;
  const bool lower_follows = i < r.size() && r[i] >= 'a' && r[i] <= 'z';
  // In HTMLParser the capitals end at index 5, where a follows, so end is 4: T, M and L are
  // lowered and P starts the next word. In Foo the run is empty, i is 1 and only F changes. In ABC
  // nothing follows, so end is 3 and the whole name is lowered.
  const size_t end = lower_follows && i > 1 ? i - 1 : i;
  for (size_t j = 1; j < end; ++j) r[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[j])));
  return r;
}

}  // namespace

// The spelling rule applies to newly declared routines. A loaded symbol keeps its name as stored,
// whatever the switch says now.
tprocsym::tprocsym(const std::string& n) : tstoredsym(procsym, lowercase_proc_start(n)) {}

tprocsym::tprocsym(Tcompilerqmufile& f) : tstoredsym(procsym, f) {
  const int32_t count = f.getcount16(4);
  procdefderefs = std::make_unique<std::vector<tderef>>(static_cast<size_t>(count));
  for (auto& d : *procdefderefs) f.getderef(d);
}

// Collects references to the overloads that belong to this symbol's own table. The list is cleared
// first, so that a second call does not store each overload twice.
void tprocsym::buildderef() {
  tstoredsym::buildderef();
  if (!procdefderefs) procdefderefs = std::make_unique<std::vector<tderef>>();
  procdefderefs->clear();
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tdef>(i);
    // The list may also hold overloads owned by another table; these are not stored with this
    // symbol.
    if (pd->owner != owner) continue;
    procdefderefs->emplace_back().build(pd);
  }
}

// Rebuilds the overload list from the references alone, in stored order. Entries from other tables
// that were in the list are gone afterwards. It needs the references from loading or from
// buildderef; without them it stops with an internal error.
void tprocsym::deref() {
  tstoredsym::deref();
  if (!procdefderefs) internalerror(200611031);
  procdeflist.clear();
  for (const tderef& d : *procdefderefs) {
    tprocdef* pd = d.resolve_def<tprocdef>(tdeftyp::procdef);
    // Every overload is a routine: an empty reference is a damaged file.
    if (!pd) qmu_damaged();
    procdeflist.add(pd);
  }
}

void tprocsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  // Missing references mean that buildderef was skipped, and writing would lose the overloads
  // unnoticed.
  if (!procdefderefs) internalerror(2013121801);
  f.putword(static_cast<uint16_t>(procdefderefs->size()));
  for (const tderef& d : *procdefderefs) f.putderef(d);
  writeentry(f, ibprocsym);
}

namespace {

// Reports one definition that is still forward and marks it not forward.
void report_unsolved_forward(const tprocsym& ps, tprocdef* pd) {
  // The default is an error. In the Macintosh dialect an interface routine is given a C name and,
  // at most, a warning; when just the interface is compiled, there is no message at all.
  int32_t nr = sym_e_forwarddeclarationnot;
  if (current_settings.modeswitches.contains(m_macpas) && pd->getinterfacedef()) {
    // The Macintosh dialect takes an interface routine without a body for
    // an external C routine (as setmangledname does in this case).
    pd->mangled_name = target_info.c_symbol_prefix + ps.getrealname();
    pd->routine_options.include(po_has_mangledname);
    if (current_module && current_module->interface_only) {
      pd->setforwarddef(false);
      return;
    }
    nr = sym_w_forwarddeclarationnot;
  }
  // gettypename is the definition's full name.
  messagepos1(pd->fileinfo, nr, pd->gettypename());
  // Clearing the mark keeps a later check from reporting the same routine again.
  pd->setforwarddef(false);
}

}  // namespace

// Reports routines that were declared but not implemented. Overloads owned by another table are
// passed over here.
void tprocsym::check_forward() {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    // Loaded definitions have no implementation record and are never forward.
    if (pd->owner != owner || !pd->implementation_info || !pd->getforwarddef()) continue;
    report_unsolved_forward(*this, pd);
  }
}

// options is a bit mask and all of its bits must be present: a mask of 5 accepts a routine with 7
// but not one with 4. The first match in list order wins, and a mask of 0 accepts the first
// routine.
tprocdef* tprocsym::find_procdef_byoptions(uint64_t options) const {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if ((pd->routine_options.bits() & options) == options) return pd;
  }
  return nullptr;
}

// Lists the known declarations to go with an error message. skipdef is usually the routine already
// reported; null leaves none out.
void tprocsym::write_parameter_lists(tprocdef* skipdef) {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (pd == skipdef) continue;
    // gettypename is the definition's full name.
    messagepos1(pd->fileinfo, sym_e_founddeclaration, pd->gettypename());
  }
}

tprocdef* tprocsym::find_procdef_bytype(uint8_t kind) const {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (pd->routine_kind == kind) return pd;
  }
  return nullptr;
}

namespace {

// A level the overload searches accept: equal or exact, or with
// cpo_allowconvert anything but incompatible.
bool level_accepted(tequaltype eq, tcompare_paras_options cpoptions) {
  // This relies on the order of tequaltype, in which te_equal and te_exact are the top levels.
  return eq >= te_equal || (cpoptions.contains(cpo_allowconvert) && eq != te_incompatible);
}

// A null resultdef means that the result type does not matter. Otherwise it must reach the
// accepted level just as the parameters do.
bool matches_paras(tprocdef* pd, const tparalist* paras, tdef* resultdef, tcompare_paras_options cpoptions) {
  if (resultdef && !level_accepted(compare_defs(resultdef, pd->result_def, nothingn), cpoptions)) return false;
  return level_accepted(compare_paras(paras, pd->params.get(), cp_value_equal_const, cpoptions), cpoptions);
}

// True for a distinct type, one declared as a copy that is meant to differ from its origin. A null
// type is not distinct.
bool is_unique_def(const tdef* d) { return d && d->defoptions.contains(df_unique); }

// The only parameter apart from hidden ones, or none.
tparavarsym* single_visible_para(const tprocdef* pd) {
  // Hidden parameters are skipped, so an operator with one operand and a hidden result parameter
  // still qualifies. With two visible parameters the answer is null, just as with none, and the
  // searches below drop the routine.
  if (!pd->params) return nullptr;
  tparavarsym* found = nullptr;
  for (int32_t i = 0; i < pd->params->count(); ++i) {
    auto* p = pd->params->at<tparavarsym>(i);
    if (p->varoptions.contains(vo_is_hidden_para)) continue;
    if (found) return nullptr;
    found = p;
  }
  return found;
}

// An operator of another unit's implementation is not visible here.
bool in_foreign_implementation(const tprocdef* pd) {
  return pd->owner && pd->owner->kind == static_table && !pd->owner->iscurrentunit();
}

// The level at which fromdef converts to the operator's parameter; a
// distinct copy of a type is never exact for its origin.
tequaltype rate_operand(tdef* fromdef, tdef* paradef) {
  tconverttype doconv;
  tprocdef* operatorpd = nullptr;
  tequaltype eq = compare_defs_ext(fromdef, paradef, nothingn, doconv, operatorpd, {});
  // Without this step an operator for Integer and one for a distinct copy of Integer could both
  // rate as exact. Lowering the origin's operator to te_convert_l1 lets the copy's own operator
  // win, while the other stays usable when it is the only one.
  if (eq == te_exact && fromdef != paradef && (is_unique_def(fromdef) || is_unique_def(paradef))) eq = te_convert_l1;
  return eq;
}

// Whether an operator producing resdef can stand where todef is expected.
bool operator_result_fits(tdef* resdef, tdef* todef, bool allow_any_shortstring) {
  // With allow_any_shortstring, string[20] and string[80] fit each other although the types
  // differ. The second test then refuses a distinct type unless both sides are the very same
  // definition.
  if (!equal_defs(resdef, todef) && !(allow_any_shortstring && is_shortstring(resdef) && is_shortstring(todef)))
    return false;
  return resdef == todef || !(is_unique_def(resdef) || is_unique_def(todef));
}

// The symbol of the same key in the parent class, when the search goes on
// there: nothing found yet, or only an overload.
const tprocsym* parent_procsym(const tprocsym* ps, const tprocdef* best) {
  // A routine found without the overload directive hides the inherited ones of its name, so the
  // search stops there.
  if (best && !best->routine_options.contains(po_overload)) return nullptr;
  const TSymtable* st = ps->owner;
  const auto* cls = st && st->kind == object_table ? dyn_cast_or_null<tobjectdef>(st->owner_def) : nullptr;
  if (!cls) return nullptr;
  const tobjectdef* parent = cls->parent;
  if (!parent || !parent->symtable) return nullptr;
  return dyn_cast_or_null<tprocsym>(parent->symtable->find(ps->getname()));
}

}  // namespace

// Returns the first overload that is accepted, without ranking. With cpo_allowconvert an earlier
// convertible one is taken even if a later one fits exactly, so the order of the list matters.
tprocdef* tprocsym::find_procdef_bypara(const tparalist* paras, tdef* resultdef,
                                        tcompare_paras_options cpoptions) const {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (matches_paras(pd, paras, resultdef, cpoptions)) return pd;
  }
  return nullptr;
}

tprocdef* tprocsym::find_procdef_bytype_and_para(uint8_t kind, const tparalist* paras, tdef* resultdef,
                                                 tcompare_paras_options cpoptions) const {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (pd->routine_kind == kind && matches_paras(pd, paras, resultdef, cpoptions)) return pd;
  }
  return nullptr;
}

// Finds the routine that fits a procedural variable best. It rates this symbol's overloads and
// then climbs to the parent classes while nothing at least equal has been found and parent_procsym
// allows it. Null means that none fits or that the choice is ambiguous.
tprocdef* tprocsym::find_procdef_byprocvardef(tprocvardef* d) const {
  tequaltype besteq = te_incompatible;
  tprocdef* bestpd = nullptr;
  for (const tprocsym* ps = this; ps; ps = parent_procsym(ps, bestpd)) {
    for (int32_t i = 0; i < ps->procdeflist.count(); ++i) {
      auto* pd = ps->procdeflist.at<tprocdef>(i);
      const tequaltype eq = proc_to_procvar_equal(pd, d, false);
      // Anything below te_convert_l1 is not a candidate and must not count towards ambiguity.
      if (eq < te_convert_l1) continue;
      // Two that fit equally well: ambiguous.
      if (bestpd && eq == besteq) return nullptr;
      if (eq > besteq) {
        besteq = eq;
        bestpd = pd;
      }
    }
    // An equal match in the nearer class ends the climb. Without this an inherited routine of the
    // same signature would tie with it and make the result ambiguous.
    if (besteq >= te_equal) break;
  }
  return bestpd;
}

namespace {

// An implicit conversion to a short string of a fixed length other than
// 255 prefers an operator returning string[255] and is ambiguous between
// several operators returning other lengths.
class shortstring_rule {
 public:
  shortstring_rule(tdef* todef, bool isexplicit)
      : active_(!isexplicit && is_shortstring(todef) && cast<tstringdef>(todef)->len != 255) {}

  // Notes a candidate's result; true when it is a string[255].
  bool note(tdef* resdef) {
    // An inactive rule counts nothing, so ambiguous stays false. While converting implicitly to
    // string[20], a string[255] result returns true, and results of string[10] and string[80]
    // raise the counter to 2.
    if (!active_ || !is_shortstring(resdef)) return false;
    if (cast<tstringdef>(resdef)->len == 255) return true;
    ++other_lengths_;
    return false;
  }
  // An exact candidate ends the search unless the rule wants string[255].
  bool exact_ends(bool is255) const { return !active_ || is255; }
  bool ambiguous() const { return active_ && other_lengths_ > 1; }

 private:
  bool active_;
  int32_t other_lengths_ = 0;
};

}  // namespace

// besteq is an output and always set: te_incompatible with a null result, otherwise the level of
// the routine returned. An exact operand normally ends the search, while weaker ones compete until
// the list is exhausted.
tprocdef* tprocsym::find_procdef_assignment_operator(tdef* fromdef, tdef* todef, tequaltype& besteq,
                                                     bool isexplicit) const {
  besteq = te_incompatible;
  tprocdef* bestpd = nullptr;
  shortstring_rule ssrule(todef, isexplicit);
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (in_foreign_implementation(pd) || !operator_result_fits(pd->result_def, todef, !isexplicit)) continue;
    tparavarsym* para = single_visible_para(pd);
    if (!para) continue;
    const tequaltype eq = rate_operand(fromdef, para->vardef);
    const bool is255 = ssrule.note(pd->result_def);
    if (eq == te_exact && ssrule.exact_ends(is255)) {
      besteq = eq;
      return pd;
    }
    // The comparison is strict, so among equally good operators the first one stays.
    if (eq > besteq) {
      besteq = eq;
      bestpd = pd;
    }
  }
  // This comes after the loop because the number of other string lengths is known only then. It
  // overrides a best candidate already found.
  if (ssrule.ambiguous()) {
    besteq = te_incompatible;
    return nullptr;
  }
  return bestpd;
}

// Works like the assignment search, but the wanted type is compared with the enumerator's Current
// property instead of the operator's result. Short strings get no special treatment: their lengths
// must match.
tprocdef* tprocsym::find_procdef_enumerator_operator(tdef* fromdef, tdef* todef, tequaltype& besteq) const {
  besteq = te_incompatible;
  tprocdef* bestpd = nullptr;
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    auto* res = dyn_cast_or_null<tabstractrecorddef>(pd->result_def);
    if (in_foreign_implementation(pd) || !res) continue;
    // The enumerator's current element must be of the wanted type.
    tpropertysym* current = res->search_enumerator_current();
    if (!current || !operator_result_fits(current->propdef, todef, false)) continue;
    tparavarsym* para = single_visible_para(pd);
    if (!para) continue;
    const tequaltype eq = rate_operand(fromdef, para->vardef);
    if (eq == te_exact) {
      besteq = eq;
      return pd;
    }
    if (eq > besteq) {
      besteq = eq;
      bestpd = pd;
    }
  }
  return bestpd;
}

// ---------------------------------------------------------------------------
// tpropertysym

tpropertysym::tpropertysym(const std::string& n) : tstoredsym(propertysym, n) {
  // All access lists exist from the start, empty or not, so the other methods use them without a
  // null test.
  for (auto& l : propaccesslist) l = std::make_unique<tpropaccesslist>();
}

namespace {

// A property with parameters stores its parameter table unless it
// overrides another (it then shares the overridden one's).
bool stores_parast(const tpropertysym& p) {
  return p.propoptions.contains(ppo_hasparameters) && !p.propoptions.contains(ppo_overrides);
}

}  // namespace

tpropertysym::tpropertysym(Tcompilerqmufile& f) : tstoredsym(propertysym, f) {
  f.getsmallset(propoptions);
  // The reference is present only for an overriding property, so propoptions must come first.
  if (propoptions.contains(ppo_overrides)) f.getderef(overriddenpropsymderef);
  f.getderef(propdefderef);
  index = f.getlongint();
  default_value = f.getlongint();
  f.getderef(indexdefderef);
  for (auto& l : propaccesslist) l = f.getpropaccesslist();
  // The table is still empty here; its contents follow the entry and are read by
  // qmuload_subentries.
  if (stores_parast(*this)) parast.reset(new tparasymtable(nullptr, 0));
}

tpropertysym::~tpropertysym() = default;

void tpropertysym::buildderef() {
  tstoredsym::buildderef();
  propdefderef.build(propdef);
  indexdefderef.build(indexdef);
  // The access lists refer to other symbols and need their references built as well. The parameter
  // table is handled only if this property stores it.
  for (auto& l : propaccesslist) l->buildderef();
  if (propoptions.contains(ppo_overrides))
    overriddenpropsymderef.build(overriddenpropsym);
  else if (propoptions.contains(ppo_hasparameters) && parast)
    parast->buildderef();
}

// An overriding property resolves its link first and then copies the parameter table of the
// property it overrides, as it stands at that moment. Each property thus owns its table, and
// changing one leaves the other alone.
void tpropertysym::deref() {
  tstoredsym::deref();
  indexdef = indexdefderef.resolve_def();
  propdef = propdefderef.resolve_def();
  for (auto& l : propaccesslist) l->resolve();
  if (!propoptions.contains(ppo_overrides)) {
    if (propoptions.contains(ppo_hasparameters) && parast) parast->deref(false);
    return;
  }
  overriddenpropsym = overriddenpropsymderef.resolve_sym<tpropertysym>(propertysym);
  if (propoptions.contains(ppo_hasparameters) && overriddenpropsym && overriddenpropsym->parast)
    parast.reset(cast<tparasymtable>(overriddenpropsym->parast->getcopy()));
}

void tpropertysym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putsmallset(propoptions);
  if (propoptions.contains(ppo_overrides)) f.putderef(overriddenpropsymderef);
  f.putderef(propdefderef);
  f.putlongint(index);
  f.putlongint(default_value);
  f.putderef(indexdefderef);
  for (const auto& l : propaccesslist) f.putpropaccesslist(*l);
  writeentry(f, ibpropertysym);
}

// The parameter table goes first and the attributes after it. qmuload_subentries reads them in the
// same order, so the two must be changed together.
void tpropertysym::qmuwrite_subentries(Tcompilerqmufile& f) {
  if (stores_parast(*this)) {
    // The loader expects a table after the entry: an empty one when the
    // parser made none.
    if (parast)
      parast->qmuwrite(f);
    else
      tparasymtable(nullptr, 0).qmuwrite(f);
  }
  tstoredsym::qmuwrite_subentries(f);
}

void tpropertysym::qmuload_subentries(Tcompilerqmufile& f) {
  if (stores_parast(*this) && parast) parast->qmuload(f);
  tstoredsym::qmuload_subentries(f);
}

// Finds the accessor in effect by going from this property to the ones it overrides. If an
// override names only a setter, the getter comes from the property below it. On false, list points
// to the last, empty list and not to null.
bool tpropertysym::getpropaccesslist(tpropaccesslisttypes kind, tpropaccesslist*& list) {
  for (tpropertysym* p = this; p; p = p->overriddenpropsym) {
    list = p->propaccesslist[kind].get();
    if (!list->empty()) return true;
  }
  return false;
}

// Setting the option together with the pointer matters: only with the option does the link get
// stored and resolved. The parameter table is not touched here.
void tpropertysym::register_override(tpropertysym* overridden) {
  overriddenpropsym = overridden;
  propoptions.include(ppo_overrides);
}

namespace {

// The accessors a property's parameters go to (none, one or both).
template <class F>
void for_each_accessor(tprocdef* readprocdef, tprocdef* writeprocdef, F f) {
  // Null accessors are skipped here, so callers may pass a property that is read-only or
  // write-only.
  for (tprocdef* pd : {readprocdef, writeprocdef})
    if (pd) f(*pd);
}

}  // namespace

// Ties a field or a routine to one access kind of the property. Fields must have the property's
// type without conversion; for routines, accessordef describes the signature to look for. Whatever
// does not qualify ends at the general error message, except a type mismatch, which has its own.
void tpropertysym::add_getter_or_setter_for_sym(tpropaccesslisttypes kind, tsym* sym, tdef* def,
                                                tprocdef* accessordef) {
  const bool isstatic = symoptions.contains(sp_static);
  // A class field (a static variable of the structure) counts as a field.
  if (sym->typ == fieldvarsym || (sym->typ == staticvarsym && sym->symoptions.contains(sp_static))) {
    if (!def) internalerror(200310071);
    if (compare_defs(def, propdef, nothingn) < te_equal) {
      incompatibletypes(def, propdef);
      return;
    }
    // A field cannot take parameters, and a class property can only use a class field, just as an
    // ordinary property needs an ordinary one. If this fails, control runs on to the error message
    // at the end.
    if (!propoptions.contains(ppo_hasparameters) && sym->symoptions.contains(sp_static) == isstatic) {
      finalize_getter_or_setter_for_sym(kind, sym, def, accessordef);
      return;
    }
  } else if (auto* ps = dyn_cast<tprocsym>(sym)) {
    tcompare_paras_options opts = {cpo_allowdefaults, cpo_ignorehidden};
    // With this switch the setter may declare its value parameter in another way, for example as
    // var.
    if (kind == palt_write && current_settings.localswitches.contains(ls_varpropsetter))
      opts.include(cpo_ignorevarspez);
    tprocdef* pd = ps->find_procdef_bypara(accessordef->params.get(), accessordef->result_def, opts);
    propaccesslist[kind]->procdef = pd;
    // A class property needs a routine without Self, any other one with it.
    if (pd && pd->no_self_node() == isstatic) {
      finalize_getter_or_setter_for_sym(kind, sym, def, accessordef);
      return;
    }
  }
  message(parser_e_illegalsymbolproperty);
}

void tpropertysym::add_accessor_parameters(tprocdef* readprocdef, tprocdef* writeprocdef) {
  if (!parast) return;
  for (int32_t i = 0; i < parast->symbols.count(); ++i) {
    auto* p = dyn_cast<tparavarsym>(parast->symbols.at<tsym>(i));
    if (!p) continue;
    for_each_accessor(readprocdef, writeprocdef, [p](tprocdef& pd) {
      // Each accessor gets a new symbol of its own, because a symbol belongs to one table.
      // Creating it through cparavarsym yields the class that the back end has bound.
      pd.param_table->insert(cparavarsym.create(p->getrealname(), p->paranr, p->varspez, p->vardef, tvaroptions{}));
    });
  }
}

// Adds the hidden index argument after the property's own parameters and updates the caller's
// counter. After two parameters paranr goes from 2 to 3, and the symbol gets number 30.
void tpropertysym::add_index_parameter(int32_t& paranr, tprocdef* readprocdef, tprocdef* writeprocdef) {
  ++paranr;
  const auto nr = static_cast<uint16_t>(paranr * 10);
  for_each_accessor(readprocdef, writeprocdef, [this, nr](tprocdef& pd) {
    pd.param_table->insert(cparavarsym.create("$index", nr, vs_value, indexdef, tvaroptions{}));
  });
}

// Copies type, index, default and options to p, but not the access lists or the link to an
// overridden property. paranr is reset and returns the number of parameters: two plus an index
// give 3.
void tpropertysym::makeduplicate(tpropertysym* p, tprocdef* readprocdef, tprocdef* writeprocdef, int32_t& paranr) {
  p->indexdef = indexdef;
  p->propdef = propdef;
  p->index = index;
  p->default_value = default_value;
  p->propoptions = propoptions;
  paranr = 0;
  if (propoptions.contains(ppo_hasparameters) && parast) {
    p->parast.reset(cast<tparasymtable>(parast->getcopy()));
    p->add_accessor_parameters(readprocdef, writeprocdef);
    paranr = p->parast->symbols.count();
  }
  if (propoptions.contains(ppo_indexed)) p->add_index_parameter(paranr, readprocdef, writeprocdef);
}

// ---------------------------------------------------------------------------
// tconstsym

tconstsym::tconstsym(ord_t, const std::string& n, tconsttyp t, const Tconstexprint& v, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(t) {
  value.valueord = v;
}

tconstsym::tconstsym(ordptr_t, const std::string& n, tconsttyp t, uint64_t v, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(t) {
  value.valueordptr = v;
}

tconstsym::tconstsym(ptr_t, const std::string& n, tconsttyp t, std::vector<uint8_t> data, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(t) {
  value.valueptr = std::move(data);
}

// The buffer ends with a zero byte that len does not count: abc gives four bytes and a len of 3.
// Without a given type the constant becomes an array of characters of that length.
tconstsym::tconstsym(string_t, const std::string& n, tconsttyp t, const std::string& chars, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(t) {
  value.valueptr.assign(chars.begin(), chars.end());
  value.valueptr.push_back(0);
  value.len = static_cast<int32_t>(chars.size());
  if (!constdef) constdef = tarraydef::getreusable(cansichartype, value.len);
}

// The type always follows from the length, which is why this kind is stored without a type
// reference. A null string counts as length 0.
tconstsym::tconstsym(wstring_t, const std::string& n, tconsttyp t, pcompilerwidestring ws)
    : tstoredsym(constsym, n), consttyp(t) {
  value.valuews = std::move(ws);
  value.len = value.valuews ? static_cast<int32_t>(value.valuews->length()) : 0;
  constdef = tarraydef::getreusable(cwidechartype, value.len);
}

// Kind constnone carries no value and cannot be stored: buildderef and qmuwrite both stop on it.
tconstsym::tconstsym(undefined_t, const std::string& n, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(constnone) {}

namespace {

// Bytes of the value that kinds 3, 4 and 9 keep.
constexpr int32_t realbytes = 8;
// 32 bytes are 256 bits, one for each possible element from 0 to 255.
constexpr int32_t setbytes = 32;
constexpr int32_t guidbytes = 16;

[[noreturn]] void invalid_constkind(uint8_t kind) {
  qmu_invalid_entry(kind);
}

// The kinds stored with a type reference (all but the wide string).
bool has_typeref(tconsttyp t) { return t != constnone && t != constwstring && t < tconsttyp_count; }

// Reads the value in the layout of write_constvalue; a change to one needs the same change to the
// other.
void load_constvalue(Tcompilerqmufile& f, tconsttyp t, tconstvalue& v) {
  switch (t) {
    case constord:
      v.valueord = f.getexprint();
      break;
    case conststring:
    case constresourcestring:
      v.len = f.getcount32(1);
      // The file has only the characters, so one byte more is reserved and the terminator put
      // back, as the string constructor does.
      v.valueptr.resize(static_cast<size_t>(v.len) + 1);
      f.getdata(v.valueptr.data(), v.len);
      v.valueptr[static_cast<size_t>(v.len)] = 0;
      break;
    case constreal: {
      const double d = f.getreal();
      v.valueptr.resize(realbytes);
      // The value is kept as raw bytes; memcpy moves it without assumptions about the buffer's
      // alignment.
      std::memcpy(v.valueptr.data(), &d, realbytes);
      break;
    }
    case constset:
      v.valueptr.resize(setbytes);
      f.getset(v.valueptr.data(), setbytes);
      break;
    case constpointer:
      v.valueordptr = f.getqword();
      break;
    case constwstring:
      v.len = f.getcount32(2);
      initwidestring(v.valuews);
      for (int32_t i = 0; i < v.len; ++i) concatwidestringchar(*v.valuews, f.getword());
      break;
    case constguid:
      v.valueptr.resize(guidbytes);
      f.getdata(v.valueptr.data(), guidbytes);
      break;
    case constnil:
    case constnone:
      break;
  }
}

}  // namespace

tconstsym::tconstsym(Tcompilerqmufile& f) : tstoredsym(constsym, f) {
  const uint8_t kind = f.getbyte();
  if (f.error) return;  // the table loader reports the short entry
  // constnone is refused along with unknown kinds, because qmuwrite does not let it into a file.
  if (kind == constnone || kind >= tconsttyp_count) invalid_constkind(kind);
  consttyp = static_cast<tconsttyp>(kind);
  if (has_typeref(consttyp)) f.getderef(constdefderef);
  load_constvalue(f, consttyp, value);
}

// Both values must be of kind t, since only the members used by that kind are compared. The
// constants' types are not looked at.
bool tconstsym::same_constvalue(tconsttyp t, const tconstvalue& a, const tconstvalue& b) {
  switch (t) {
    case constnone:
    case constnil:
      return true;
    case constord:
      return a.valueord == b.valueord;
    case constpointer:
      return a.valueordptr == b.valueordptr;
    case conststring:
    case constresourcestring:
      if (a.len != b.len) return false;
      // Only len characters are compared, so the terminator plays no part. Two empty strings are
      // equal.
      return a.len <= 0 || std::equal(a.valueptr.begin(), a.valueptr.begin() + a.len, b.valueptr.begin());
    case constwstring:
      if (a.len != b.len) return false;
      // With one side null the pointers differ, so this is true only when both are null.
      if (!a.valuews || !b.valuews) return a.valuews == b.valuews;
      return a.valuews->length() == b.valuews->length() &&
             std::equal(a.valuews->data(), a.valuews->data() + a.valuews->length(), b.valuews->data());
    case constreal:
    case constset:
    case constguid:
      // The bytes are compared, not the numbers: 0.0 and -0.0 count as different, while two NaNs
      // with the same bits are equal.
      return a.valueptr == b.valueptr;
  }
  return false;
}

// A wide string is the one kind that may pass without a reference, because deref makes its type
// anew from the length. Any other kind without one is an internal error.
void tconstsym::buildderef() {
  tstoredsym::buildderef();
  if (has_typeref(consttyp))
    constdefderef.build(constdef);
  else if (consttyp != constwstring)
    internalerror(2015120802);
}

void tconstsym::deref() {
  tstoredsym::deref();
  if (has_typeref(consttyp))
    constdef = constdefderef.resolve_def();
  else if (consttyp == constwstring)
    constdef = tarraydef::getreusable(cwidechartype, value.len);
  else
    internalerror(2015120801);
}

namespace {

// The first n bytes of a value that must hold them.
const uint8_t* value_bytes(const tconstvalue& v, int32_t n) {
  // This guards the writers below, which read a fixed or stored number of bytes and would
  // otherwise run past a buffer that is too short.
  if (v.valueptr.size() < static_cast<size_t>(n)) internalerror(2026122910);
  return v.valueptr.data();
}

void write_constvalue(Tcompilerqmufile& f, tconsttyp t, const tconstvalue& v) {
  switch (t) {
    case constord:
      f.putexprint(v.valueord);
      break;
    case conststring:
    case constresourcestring:
      f.putlongint(v.len);
      f.putdata(value_bytes(v, v.len), v.len);
      break;
    case constreal: {
      double d;
      std::memcpy(&d, value_bytes(v, realbytes), realbytes);
      f.putreal(d);
      break;
    }
    case constset:
      f.putset(value_bytes(v, setbytes), setbytes);
      break;
    case constpointer:
      f.putqword(v.valueordptr);
      break;
    case constnil:
      break;
    case constwstring: {
      // The length is taken from the string itself, so the count written always agrees with the
      // characters that follow. A null string is written as length 0.
      const int64_t n = v.valuews ? v.valuews->length() : 0;
      f.putlongint(static_cast<int32_t>(n));
      for (int64_t i = 0; i < n; ++i) f.putword(getcharwidestring(*v.valuews, i));
      break;
    }
    case constguid:
      f.putdata(value_bytes(v, guidbytes), guidbytes);
      break;
    case constnone: internalerror(2026122911);
  }
}

}  // namespace

void tconstsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putbyte(consttyp);
  if (consttyp == constnone) internalerror(13);
  if (has_typeref(consttyp)) f.putderef(constdefderef);
  write_constvalue(f, consttyp, value);
  writeentry(f, ibconstsym);
}

// ---------------------------------------------------------------------------
// ttypesym

ttypesym::ttypesym(const std::string& n, tdef* def) : tstoredsym(typesym, n), typedef_(def) {
  // The first type name of a definition names it.
  if (def && def->typ != errordef && !def->typesym) def->typesym = this;
}

ttypesym::ttypesym(Tcompilerqmufile& f) : tstoredsym(typesym, f) {
  f.getderef(typedefderef);
  fprettyname = f.getansistring();
}

void ttypesym::buildderef() {
  tstoredsym::buildderef();
  typedefderef.build(typedef_);
}

// The definition is looked up only now, so typedef_ must not be used between loading and this
// call.
void ttypesym::deref() {
  tstoredsym::deref();
  typedef_ = typedefderef.resolve_def();
}

void ttypesym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putderef(typedefderef);
  f.putansistring(fprettyname);
  writeentry(f, ibtypesym);
}

// Falls back to the declared name while no separate display name is set.
std::string ttypesym::prettyname() const { return fprettyname.empty() ? getrealname() : fprettyname; }

// ---------------------------------------------------------------------------
// tenumsym

tenumsym::tenumsym(const std::string& n, tenumdef* def, int32_t v) : tstoredsym(enumsym, n), value(v), definition(def) {}

tenumsym::tenumsym(Tcompilerqmufile& f) : tstoredsym(enumsym, f) {
  f.getderef(definitionderef);
  value = f.getlongint();
}

void tenumsym::buildderef() {
  tstoredsym::buildderef();
  definitionderef.build(definition);
}

void tenumsym::deref() {
  tstoredsym::deref();
  definition = definitionderef.resolve_def<tenumdef>(tdeftyp::enumdef);
  // An element lies in its type's bounds; one seen outside its type's own
  // table (in the scope the type was declared in) has the value of the
  // element of its name there.
  if (!definition || value < definition->min() || value > definition->max()) qmu_damaged();
  // For example, an element with value 2 whose namesake in the type's table has value 3 marks the
  // file as damaged. So does a missing namesake. The test is left out when the type has no table
  // of its own.
  if (definition->symtable && owner != definition->symtable.get()) {
    auto* twin = dyn_cast_or_null<tenumsym>(static_cast<tsym*>(definition->symtable->find(getname())));
    if (!twin || twin->value != value) qmu_damaged();
  }
}

void tenumsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putderef(definitionderef);
  f.putlongint(value);
  writeentry(f, ibenumsym);
}

// ---------------------------------------------------------------------------
// tunitsym, tnamespacesym, tlabelsym, tprogramparasym, tsyssym

tunitsym::tunitsym(const std::string& n, tmodule* m) : tstoredsym(unitsym, n), module(m) {}

// The module pointer is not part of the entry, so this constructor leaves it unset.
tunitsym::tunitsym(Tcompilerqmufile& f) : tstoredsym(unitsym, f) {}

void tunitsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  writeentry(f, ibunitsym);
}

tnamespacesym::tnamespacesym(const std::string& n) : tstoredsym(namespacesym, n) {}

tnamespacesym::tnamespacesym(Tcompilerqmufile& f) : tstoredsym(namespacesym, f) { f.getderef(unitsymderef); }

void tnamespacesym::buildderef() {
  tstoredsym::buildderef();
  unitsymderef.build(unitsym);
}

void tnamespacesym::deref() {
  tstoredsym::deref();
  // As in tstaticvarsym, the qualifier is needed because the member hides the enumerator of the
  // same name.
  unitsym = unitsymderef.resolve_sym(tsymtyp::unitsym);
}

void tnamespacesym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putderef(unitsymderef);
  writeentry(f, ibnamespacesym);
}

tlabelsym::tlabelsym(const std::string& n) : tstoredsym(labelsym, n) {}

// Whether a label was placed is not stored; a loaded one counts as defined.
tlabelsym::tlabelsym(Tcompilerqmufile& f) : tstoredsym(labelsym, f) { defined = true; }

void tlabelsym::qmuwrite(Tcompilerqmufile& f) {
  // A label cannot be part of a unit's interface. The error is reported and no entry is written.
  if (owner && owner->kind == global_table) {
    message(sym_e_illegallabeldeclaration);
    return;
  }
  tstoredsym::qmuwrite(f);
  writeentry(f, iblabelsym);
}

// The assembler label is created at the first request and then reused, so all uses agree on its
// name. nonlocal therefore has to be settled before the first call, as it selects the kind of
// label.
std::string tlabelsym::mangledname() {
  if (!asmblocklabel) {
    // Without assembler data there is no label to name.
    if (!current_asmdata) return tsym::mangledname();
    if (nonlocal)
      current_asmdata->getglobaljumplabel(asmblocklabel);
    else
      current_asmdata->getjumplabel(asmblocklabel);
  }
  return asmblocklabel->getname();
}

tprogramparasym::tprogramparasym(const std::string& n, int32_t aisoindex)
    : tstoredsym(programparasym, n), isoindex(aisoindex) {}

// Program parameters are not stored, so a request to write one is an internal error.
void tprogramparasym::qmuwrite(Tcompilerqmufile& /*f*/) { internalerror(2015050101); }

namespace {

// Registers an intrinsic symbol under its number; false when the number
// is taken.
bool register_syssym(tsyssym* sym) {
  TJXHashObjectList* list = symtablestate.syssym_list.get();
  // Without a list the symbol is still accepted; it just cannot be found by number.
  if (!list) return true;
  const std::string key = tostr(sym->number);
  if (list->find(key)) return false;
  list->add(key, sym);
  return true;
}

void unregister_syssym(tsyssym* sym) {
  TJXHashObjectList* list = symtablestate.syssym_list.get();
  if (!list) return;
  const int32_t i = list->findindexof(tostr(sym->number));
  // The entry is removed only if it is this very symbol. If the list has been replaced since,
  // another symbol may hold the same number and must stay.
  if (i >= 0 && list->get(i) == sym) list->Delete(i);
}

}  // namespace

// The number is the key and must be unique, because find_by_number returns a single symbol. A
// duplicate is an internal error, here as well as when loading.
tsyssym::tsyssym(const std::string& n, int32_t anumber) : tstoredsym(syssym, n), number(anumber) {
  if (!register_syssym(this)) internalerror(2016060303);
}

tsyssym::tsyssym(Tcompilerqmufile& f) : tstoredsym(syssym, f) {
  number = f.getlongint();
  if (!register_syssym(this)) internalerror(2016060304);
}

// Taking the symbol off the list here keeps find_by_number from returning a destroyed object.
tsyssym::~tsyssym() { unregister_syssym(this); }

void tsyssym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putlongint(number);
  writeentry(f, ibsyssym);
}

tsyssym* tsyssym::find_by_number(int32_t n) {
  TJXHashObjectList* list = symtablestate.syssym_list.get();
  // The list holds the intrinsics only; a plain TObject carries no kind.
  return list ? static_cast<tsyssym*>(list->find(tostr(n))) : nullptr;
}

// ---------------------------------------------------------------------------
// tmacro

tmacro::tmacro(Tcompilerqmufile& f) : tstoredsym(macrosym, f) {
  defined = f.getboolean();
  is_compiler_var = f.getboolean();
  const int32_t len = f.getcount32(1);
  // With length 0 buftext stays unset, so a macro without text looks the same after loading as
  // before.
  if (len > 0) {
    std::string value(static_cast<size_t>(len), '\0');
    f.getdata(value.data(), len);
    buftext = std::move(value);
  }
}

void tmacro::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putboolean(defined);
  f.putboolean(is_compiler_var);
  f.putlongint(static_cast<int32_t>(buflen()));
  if (buflen() > 0) f.putdata(buftext->data(), static_cast<int32_t>(buflen()));
  writeentry(f, ibmacrosym);
}

// The copy has its own text and also takes over is_used, which qmuwrite does not store.
std::unique_ptr<tmacro> tmacro::getcopy() const {
  auto p = std::make_unique<tmacro>(getrealname());
  p->defined = defined;
  p->is_compiler_var = is_compiler_var;
  p->is_used = is_used;
  p->buftext = buftext;
  return p;
}

// An error symbol must not get an id in the module, as it only stands in for something not found.
void terrorsym::register_sym() { internalerror(2015101801); }

// ---------------------------------------------------------------------------
// Hints

void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg) {
  check_hints(sym, opts, depmsg, current_filepos);
}

// The hints are independent, so one symbol can produce several messages. The options and the text
// come from the caller, not from sym, which supplies only the name.
void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg,
                 const tfileposinfo& pos) {
  if (!sym) internalerror(200602051);
  const std::string& n = sym->getrealname();
  if (opts.contains(sp_hint_deprecated)) {
    // Both the option and the text are needed for the long message; if either is missing, the
    // plain one is used.
    if (opts.contains(sp_has_deprecated_msg) && depmsg)
      messagepos2(pos, sym_w_symboldeprecated2, n, *depmsg);
    else
      messagepos1(pos, sym_w_symboldeprecated, n);
  }
  if (opts.contains(sp_hint_experimental)) messagepos1(pos, sym_w_symbolexperimental, n);
  if (opts.contains(sp_hint_platform)) messagepos1(pos, sym_w_symbolnotportable, n);
  if (opts.contains(sp_hint_library)) messagepos1(pos, sym_w_symbolbelongslibrary, n);
  if (opts.contains(sp_hint_unimplemented)) messagepos1(pos, sym_w_symbolnotimplemented, n);
}

// ---------------------------------------------------------------------------
// Class-reference variables, bound to the base classes before a back end
// binds its own.

tlabelsymclass clabelsym = tlabelsymclass::class_of<tlabelsym>();
tunitsymclass cunitsym = tunitsymclass::class_of<tunitsym>();
tprogramparasymclass cprogramparasym = tprogramparasymclass::class_of<tprogramparasym>();
tnamespacesymclass cnamespacesym = tnamespacesymclass::class_of<tnamespacesym>();
tprocsymclass cprocsym = tprocsymclass::class_of<tprocsym>();
ttypesymclass ctypesym = ttypesymclass::class_of<ttypesym>();
tfieldvarsymclass cfieldvarsym = tfieldvarsymclass::class_of<tfieldvarsym>();
tlocalvarsymclass clocalvarsym = tlocalvarsymclass::class_of<tlocalvarsym>();
tparavarsymclass cparavarsym = tparavarsymclass::class_of<tparavarsym>();
tstaticvarsymclass cstaticvarsym = tstaticvarsymclass::class_of<tstaticvarsym>();
tabsolutevarsymclass cabsolutevarsym = tabsolutevarsymclass::class_of<tabsolutevarsym>();
tpropertysymclass cpropertysym = tpropertysymclass::class_of<tpropertysym>();
tconstsymclass cconstsym = tconstsymclass::class_of<tconstsym>();
tenumsymclass cenumsym = tenumsymclass::class_of<tenumsym>();
tsyssymclass csyssym = tsyssymclass::class_of<tsyssym>();

// Must run before the intrinsics are created, as register_syssym does not list symbols made
// without a list.
void init_syssym_list() { symtablestate.syssym_list = std::make_unique<TJXHashObjectList>(false); }

// Symbols may outlive the list: their destructors then find none and do nothing.
void done_syssym_list() { symtablestate.syssym_list.reset(); }

// Binds the class references to the base classes again, which undoes any binding made by a back
// end, so it has to run before the back end sets its own. A new reference variable needs a line
// here as well as its definition above.
void symsym_initialization() {
  clabelsym = tlabelsymclass::class_of<tlabelsym>();
  cunitsym = tunitsymclass::class_of<tunitsym>();
  cprogramparasym = tprogramparasymclass::class_of<tprogramparasym>();
  cnamespacesym = tnamespacesymclass::class_of<tnamespacesym>();
  cprocsym = tprocsymclass::class_of<tprocsym>();
  ctypesym = ttypesymclass::class_of<ttypesym>();
  cfieldvarsym = tfieldvarsymclass::class_of<tfieldvarsym>();
  clocalvarsym = tlocalvarsymclass::class_of<tlocalvarsym>();
  cparavarsym = tparavarsymclass::class_of<tparavarsym>();
  cstaticvarsym = tstaticvarsymclass::class_of<tstaticvarsym>();
  cabsolutevarsym = tabsolutevarsymclass::class_of<tabsolutevarsym>();
  cpropertysym = tpropertysymclass::class_of<tpropertysym>();
  cconstsym = tconstsymclass::class_of<tconstsym>();
  cenumsym = tenumsymclass::class_of<tenumsym>();
  csyssym = tsyssymclass::class_of<tsyssym>();
}

}  // namespace zrk
