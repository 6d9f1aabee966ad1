#include "symbols/symsym.h"

#include <algorithm>
#include <cctype>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"

namespace zrk {

// ---------------------------------------------------------------------------
// tstoredsym

tstoredsym::tstoredsym(tsymtyp atyp, const std::string& aname) : tsym(atyp, aname) {}

tstoredsym::tstoredsym(tsymtyp atyp, Tcompilerqmufile& f) : tsym(atyp, f.getstring()) {
  symid = f.getlongint();
  f.store_loaded_sym(this);
  f.getposinfo(fileinfo);
  visibility = static_cast<tvisibility>(f.getenumbyte(vis_none + 1));
  f.getsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) deprecatedmsg = f.getstring();
  rtti_attribute_list = trtti_attribute_list::qmuload(f);
}

tstoredsym::~tstoredsym() = default;

void tstoredsym::buildderef() {
  // A symbol whose references are built is stored: it gets its id now.
  if (!registered()) register_sym();
  if (rtti_attribute_list) rtti_attribute_list->buildderef();
}

void tstoredsym::deref() {
  if (rtti_attribute_list) rtti_attribute_list->deref();
}

void tstoredsym::register_sym() {
  if (registered()) return;
  if (current_module)
    symid = current_module->registered_syms.add(this);
  else
    symid = id_no_module;
}

void tstoredsym::qmuwrite(Tcompilerqmufile& f) {
  f.putstring(getrealname());
  f.putlongint(symid);
  f.putposinfo(fileinfo);
  f.putbyte(visibility);
  // The options and the deprecation message are not part of the interface
  // users compile against.
  const bool intf = f.interface_crc_on;
  f.interface_crc_on = false;
  f.putsmallset(symoptions);
  if (symoptions.contains(sp_has_deprecated_msg)) f.putstring(deprecatedmsg.value_or(std::string()));
  f.interface_crc_on = intf;
  trtti_attribute_list::qmuwrite(rtti_attribute_list.get(), f);
}

void tstoredsym::qmuload_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuload_subentries(rtti_attribute_list.get(), f);
}

void tstoredsym::qmuwrite_subentries(Tcompilerqmufile& f) {
  trtti_attribute_list::qmuwrite_subentries(rtti_attribute_list.get(), f);
}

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
  setvardef(vardefderef.resolve_def());
}

void tabstractvarsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putbyte(varspez);
  {
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putbyte(varregable);
    f.putsmallset(varsymaccess);
    f.full_crc_on = full;
  }
  f.putderef(vardefderef);
  f.putsmallset(varoptions);
}

int64_t tabstractvarsym::getsize() const {
  if (!vardef) return 0;
  if (vardef->typ == arraydef) {
    const auto* a = static_cast<const tarraydef*>(vardef);
    if (!a->array_options.contains(arr_dynamic) && a->high_range < a->low_range) return 0;
  }
  return vardef->size();
}

int64_t tabstractvarsym::getpackedbitsize() const {
  if (!vardef || (vardef->typ != orddef && vardef->typ != enumdef)) internalerror(2006082010);
  return vardef->packedbitsize();
}

bool tabstractvarsym::is_regvar(bool /*refpara*/) const { return false; }

void tabstractvarsym::setvardef_and_regable(tdef* def) {
  setvardef(def);
  setregable();
}

void tabstractvarsym::setregable() {}

tfieldvarsym::tfieldvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractvarsym(fieldvarsym, n, vsp, def, vopts) {}

tfieldvarsym::tfieldvarsym(Tcompilerqmufile& f) : tabstractvarsym(fieldvarsym, f) {
  fieldoffset = f.getint64();
  if (varoptions.contains(vo_has_mangledname)) externalname = f.getstring();
}

void tfieldvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractvarsym::qmuwrite(f);
  f.putint64(fieldoffset);
  if (varoptions.contains(vo_has_mangledname)) f.putstring(externalname.value_or(std::string()));
  writeentry(f, ibfieldvarsym);
}

std::string tfieldvarsym::mangledname() { return tsym::mangledname(); }

void tfieldvarsym::set_externalname(const std::string& /*s*/) { internalerror(2014033001); }

tabstractnormalvarsym::tabstractnormalvarsym(tsymtyp atyp, const std::string& n, tvarspez vsp, tdef* def,
                                             tvaroptions vopts)
    : tabstractvarsym(atyp, n, vsp, def, vopts) {}

tabstractnormalvarsym::tabstractnormalvarsym(tsymtyp atyp, Tcompilerqmufile& f) : tabstractvarsym(atyp, f) {
  f.getderef(defaultconstsymderef);
}

void tabstractnormalvarsym::buildderef() {
  tabstractvarsym::buildderef();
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

bool tabstractnormalvarsym::globalasmsym() const { return varoptions.contains(vo_is_public); }

tstaticvarsym::tstaticvarsym(const std::string& n, tvarspez vsp, tdef* def, tvaroptions vopts)
    : tabstractnormalvarsym(staticvarsym, n, vsp, def, vopts) {}

tstaticvarsym::tstaticvarsym(dll_t, const std::string& n, tvarspez vsp, tdef* def)
    : tstaticvarsym(n, vsp, def, tvaroptions{vo_is_dll_var}) {}

tstaticvarsym::tstaticvarsym(c_t, const std::string& n, const std::string& mangled, tvarspez vsp, tdef* def)
    : tstaticvarsym(n, vsp, def, tvaroptions{}) {
  set_mangledname(mangled);
}

tstaticvarsym::tstaticvarsym(fieldvar_t, const std::string& n, tfieldvarsym* fieldvar)
    : tstaticvarsym(internal_static_field_name(n), fieldvar->varspez, fieldvar->vardef, tvaroptions{}) {
  fieldvarsym = fieldvar;
}

tstaticvarsym::tstaticvarsym(Tcompilerqmufile& f) : tabstractnormalvarsym(staticvarsym, f) {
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
  fieldvarsym = fieldvarsymderef.resolve_sym<tfieldvarsym>(tsymtyp::fieldvarsym);
}

void tstaticvarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractnormalvarsym::qmuwrite(f);
  if (varoptions.contains(vo_has_mangledname)) f.putstring(mangledname());
  if (varoptions.contains(vo_has_section)) f.putansistring(section);
  f.putderef(fieldvarsymderef);
  writeentry(f, ibstaticvarsym);
}

std::string tstaticvarsym::mangledname() {
  // filled in with variable symbol work: the mangled name from the table
  if (!cachedmangledname) cachedmangledname = mangledbasename.value_or(getname());
  return *cachedmangledname;
}

void tstaticvarsym::set_mangledbasename(const std::string& s) {
  cachedmangledname.reset();
  mangledbasename = s;
  varoptions.include(vo_has_mangledname);
}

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
  if (vsp != vs_out && !vopts.contains(vo_is_funcret)) varstate = vs_initialised;
  paraloc[0].init();
  paraloc[1].init();
}

tparavarsym::tparavarsym(Tcompilerqmufile& f) : tabstractnormalvarsym(paravarsym, f) {
  paranr = f.getword();
  univpara = f.getboolean();
  varstate = static_cast<tvarstate>(f.getenumbyte(vs_readwritten + 1));
  refs = f.getbyte() != 0 ? 1 : 0;
  if (varoptions.contains(vo_has_explicit_paraloc)) paraloc[0].qmuload(f);
}

void tparavarsym::qmuwrite(Tcompilerqmufile& f) {
  tabstractnormalvarsym::qmuwrite(f);
  f.putword(paranr);
  f.putboolean(univpara);
  {
    const bool full = f.full_crc_on;
    f.full_crc_on = false;
    f.putbyte(varstate);
    f.putboolean(refs > 0);
    f.full_crc_on = full;
  }
  if (varoptions.contains(vo_has_explicit_paraloc)) {
    paraloc[0].check_simple_location();
    paraloc[0].qmuwrite(f);
  }
  writeentry(f, ibparavarsym);
}

bool tparavarsym::needs_finalization() const { return false; }

bool tparavarsym::is_used() const { return !(varoptions.contains(vo_is_parentfp) && varstate <= vs_initialised); }

tabsolutevarsym::tabsolutevarsym(const std::string& n, tdef* def)
    : tabstractvarsym(absolutevarsym, n, vs_value, def, tvaroptions{}) {}

tabsolutevarsym::tabsolutevarsym(const std::string& n, tdef* def, std::unique_ptr<tpropaccesslist> aref)
    : tabsolutevarsym(n, def) {
  ref = std::move(aref);
}

tabsolutevarsym::tabsolutevarsym(Tcompilerqmufile& f) : tabstractvarsym(absolutevarsym, f) {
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

tparavarsym* get_high_value_sym(const tparavarsym* parasym) {
  if (!parasym->owner) return nullptr;
  auto* s = static_cast<tsym*>(parasym->owner->find("high" + parasym->getname()));
  return s && s->typ == paravarsym ? static_cast<tparavarsym*>(s) : nullptr;
}

std::string internal_static_field_name(const std::string& n) { return "$_static_" + n; }

// ---------------------------------------------------------------------------
// tprocsym

namespace {

// HTMLParser -> htmlParser, Foo -> foo, ABC -> abc: the first character
// and the run of capitals after it, except the last of a run that a
// lower-case letter follows.
std::string lowercase_proc_start(const std::string& n) {
  if (n.empty() || !current_settings.targetswitches.contains(ts_lowercase_proc_start)) return n;
  std::string r = n;
  r[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
  size_t i = 1;
  while (i < r.size() && r[i] >= 'A' && r[i] <= 'Z') ++i;
  const bool lower_follows = i < r.size() && r[i] >= 'a' && r[i] <= 'z';
  const size_t end = lower_follows && i > 1 ? i - 1 : i;
  for (size_t j = 1; j < end; ++j) r[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(r[j])));
  return r;
}

}  // namespace

tprocsym::tprocsym(const std::string& n) : tstoredsym(procsym, lowercase_proc_start(n)) {}

tprocsym::tprocsym(Tcompilerqmufile& f) : tstoredsym(procsym, f) {
  const int32_t count = f.getcount16(4);
  procdefderefs = std::make_unique<std::vector<tderef>>(static_cast<size_t>(count));
  for (auto& d : *procdefderefs) f.getderef(d);
}

void tprocsym::buildderef() {
  tstoredsym::buildderef();
  if (!procdefderefs) procdefderefs = std::make_unique<std::vector<tderef>>();
  procdefderefs->clear();
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tdef>(i);
    if (pd->owner != owner) continue;
    procdefderefs->emplace_back().build(pd);
  }
}

void tprocsym::deref() {
  tstoredsym::deref();
  if (!procdefderefs) internalerror(200611031);
  procdeflist.clear();
  for (const tderef& d : *procdefderefs) procdeflist.add(d.resolve_def<tprocdef>(tdeftyp::procdef));
}

void tprocsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  if (!procdefderefs) internalerror(2013121801);
  f.putword(static_cast<uint16_t>(procdefderefs->size()));
  for (const tderef& d : *procdefderefs) f.putderef(d);
  writeentry(f, ibprocsym);
}

void tprocsym::check_forward() {}

tprocdef* tprocsym::find_procdef_byoptions(uint64_t options) const {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if ((pd->routine_options.bits() & options) == options) return pd;
  }
  return nullptr;
}

void tprocsym::write_parameter_lists(tprocdef* skipdef) {
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (pd == skipdef) continue;
    // filled in with routine work: the full routine name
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

// The one parameter of an operator routine apart from the hidden ones, or
// none when it has another number of them.
tparavarsym* single_operand(const tprocdef* pd) {
  if (!pd->params) return nullptr;
  tparavarsym* operand = nullptr;
  for (int32_t i = 0; i < pd->params->count(); ++i) {
    auto* p = pd->params->at<tparavarsym>(i);
    if (p->varoptions.contains(vo_is_hidden_para)) continue;
    if (operand) return nullptr;
    operand = p;
  }
  return operand;
}

bool is_unique_def(const tdef* d) { return d && d->defoptions.contains(df_unique); }

// Distinct types of which one is declared as a unique copy.
bool distinct_with_unique(const tdef* d1, const tdef* d2) {
  return d1 != d2 && (is_unique_def(d1) || is_unique_def(d2));
}

// Routines of another unit's implementation cannot be called from here.
bool in_other_implementation(const tprocdef* pd) {
  return pd->owner && pd->owner->kind == static_table && !pd->owner->iscurrentunit();
}

// How well fromdef fits the operand; a unique copy and its origin match
// at best as the best conversion.  Without the operator search, which
// would come back here.
tequaltype rate_operand(tdef* fromdef, const tparavarsym* operand) {
  tconverttype doconv;
  tprocdef* operatorpd = nullptr;
  tequaltype eq = compare_defs_ext(fromdef, operand->vardef, nothingn, doconv, operatorpd, {});
  if (eq == te_exact && distinct_with_unique(fromdef, operand->vardef)) eq = te_convert_l1;
  return eq;
}

bool is_shortstring_of_length(const tdef* d, int64_t len) {
  return is_shortstring(d) && static_cast<const tstringdef*>(d)->len == len;
}

// The type of the current element of the enumerator a routine returns,
// when it returns a structured type with one.
tdef* enumerator_element_def(const tprocdef* pd) {
  tdef* res = pd->result_def;
  if (!is_class_or_interface(res) && !is_object(res) && !is_record(res)) return nullptr;
  tpropertysym* current = static_cast<tabstractrecorddef*>(res)->search_enumerator_current();
  return current ? current->propdef : nullptr;
}

}  // namespace

tprocdef* tprocsym::find_procdef_assignment_operator(tdef* fromdef, tdef* todef, tequaltype& besteq, bool isexplicit) {
  // An implicit conversion to a short string of a declared length other
  // than 255 takes a string[255] result, and is ambiguous between several
  // results of other lengths.
  const bool shortstring_check = !isexplicit && is_shortstring(todef) && !is_shortstring_of_length(todef, 255);
  int32_t other_shortstrings = 0;
  besteq = te_incompatible;
  tprocdef* best = nullptr;
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    tdef* res = pd->result_def;
    if (in_other_implementation(pd)) continue;
    if (!equal_defs(res, todef) && !(!isexplicit && is_shortstring(res) && is_shortstring(todef))) continue;
    if (distinct_with_unique(res, todef)) continue;
    const tparavarsym* operand = single_operand(pd);
    if (!operand) continue;
    const tequaltype eq = rate_operand(fromdef, operand);
    bool shortstring_match = false;
    if (shortstring_check && is_shortstring(res)) {
      if (is_shortstring_of_length(res, 255))
        shortstring_match = true;
      else
        ++other_shortstrings;
    }
    if (eq == te_exact && (!shortstring_check || shortstring_match)) {
      besteq = eq;
      return pd;
    }
    if (eq > besteq) {
      besteq = eq;
      best = pd;
    }
  }
  if (shortstring_check && other_shortstrings > 1) {
    besteq = te_incompatible;
    return nullptr;
  }
  return best;
}

tprocdef* tprocsym::find_procdef_enumerator_operator(tdef* fromdef, tdef* todef, tequaltype& besteq) {
  besteq = te_incompatible;
  tprocdef* best = nullptr;
  for (int32_t i = 0; i < procdeflist.count(); ++i) {
    auto* pd = procdeflist.at<tprocdef>(i);
    if (in_other_implementation(pd)) continue;
    tdef* element = enumerator_element_def(pd);
    if (!element || !equal_defs(element, todef) || distinct_with_unique(element, todef)) continue;
    const tparavarsym* operand = single_operand(pd);
    if (!operand) continue;
    const tequaltype eq = rate_operand(fromdef, operand);
    if (eq == te_exact) {
      besteq = eq;
      return pd;
    }
    if (eq > besteq) {
      besteq = eq;
      best = pd;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// tpropertysym

tpropertysym::tpropertysym(const std::string& n) : tstoredsym(propertysym, n) {
  for (auto& l : propaccesslist) l = std::make_unique<tpropaccesslist>();
}

tpropertysym::tpropertysym(Tcompilerqmufile& f) : tstoredsym(propertysym, f) {
  // filled in with property symbol work: the property's own fields
  for (auto& l : propaccesslist) l = std::make_unique<tpropaccesslist>();
}

tpropertysym::~tpropertysym() = default;

void tpropertysym::buildderef() { tstoredsym::buildderef(); }

void tpropertysym::deref() { tstoredsym::deref(); }

void tpropertysym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  writeentry(f, ibpropertysym);
}

bool tpropertysym::getpropaccesslist(tpropaccesslisttypes kind, tpropaccesslist*& list) {
  for (tpropertysym* p = this; p; p = p->overriddenpropsym) {
    list = p->propaccesslist[kind].get();
    if (!list->empty()) return true;
  }
  return false;
}

void tpropertysym::register_override(tpropertysym* overridden) {
  overriddenpropsym = overridden;
  propoptions.include(ppo_overrides);
}

void tpropertysym::add_getter_or_setter_for_sym(tpropaccesslisttypes /*kind*/, tsym* /*sym*/, tdef* /*def*/,
                                                tprocdef* /*accessordef*/) {}

void tpropertysym::add_accessor_parameters(tprocdef* /*readprocdef*/, tprocdef* /*writeprocdef*/) {}

void tpropertysym::add_index_parameter(int32_t& /*paranr*/, tprocdef* /*readprocdef*/, tprocdef* /*writeprocdef*/) {}

void tpropertysym::makeduplicate(tpropertysym* /*p*/, tprocdef* /*readprocdef*/, tprocdef* /*writeprocdef*/,
                                 int32_t& /*paranr*/) {}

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

tconstsym::tconstsym(string_t, const std::string& n, tconsttyp t, const std::string& chars, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(t) {
  // filled in with constant symbol work: the reusable character array
  // when def is none
  value.valueptr.assign(chars.begin(), chars.end());
  value.valueptr.push_back(0);
  value.len = static_cast<int32_t>(chars.size());
}

tconstsym::tconstsym(wstring_t, const std::string& n, tconsttyp t, pcompilerwidestring ws)
    : tstoredsym(constsym, n), consttyp(t) {
  // filled in with constant symbol work: the reusable wide-character array
  value.valuews = std::move(ws);
}

tconstsym::tconstsym(undefined_t, const std::string& n, tdef* def)
    : tstoredsym(constsym, n), constdef(def), consttyp(constnone) {}

tconstsym::tconstsym(Tcompilerqmufile& f) : tstoredsym(constsym, f) {
  // filled in with constant symbol work: the kind and value
}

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
      return a.len <= 0 || std::equal(a.valueptr.begin(), a.valueptr.begin() + a.len, b.valueptr.begin());
    case constwstring:
      if (a.len != b.len) return false;
      if (!a.valuews || !b.valuews) return a.valuews == b.valuews;
      return a.valuews->length() == b.valuews->length() &&
             std::equal(a.valuews->data(), a.valuews->data() + a.valuews->length(), b.valuews->data());
    case constreal:
    case constset:
    case constguid:
      return a.valueptr == b.valueptr;
  }
  return false;
}

void tconstsym::buildderef() { tstoredsym::buildderef(); }

void tconstsym::deref() { tstoredsym::deref(); }

void tconstsym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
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
  unitsym = unitsymderef.resolve_sym(tsymtyp::unitsym);
}

void tnamespacesym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putderef(unitsymderef);
  writeentry(f, ibnamespacesym);
}

tlabelsym::tlabelsym(const std::string& n) : tstoredsym(labelsym, n) {}

tlabelsym::tlabelsym(Tcompilerqmufile& f) : tstoredsym(labelsym, f) { defined = true; }

void tlabelsym::qmuwrite(Tcompilerqmufile& f) {
  if (owner && owner->kind == global_table) {
    message(sym_e_illegallabeldeclaration);
    return;
  }
  tstoredsym::qmuwrite(f);
  writeentry(f, iblabelsym);
}

std::string tlabelsym::mangledname() { return tsym::mangledname(); }

tprogramparasym::tprogramparasym(const std::string& n, int32_t aisoindex)
    : tstoredsym(programparasym, n), isoindex(aisoindex) {}

void tprogramparasym::qmuwrite(Tcompilerqmufile& /*f*/) { internalerror(2015050101); }

namespace {

// Registers an intrinsic symbol under its number; false when the number
// is taken.
bool register_syssym(tsyssym* sym) {
  TJXHashObjectList* list = symtablestate.syssym_list.get();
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
  if (i >= 0 && list->get(i) == sym) list->Delete(i);
}

}  // namespace

tsyssym::tsyssym(const std::string& n, int32_t anumber) : tstoredsym(syssym, n), number(anumber) {
  if (!register_syssym(this)) internalerror(2016060303);
}

tsyssym::tsyssym(Tcompilerqmufile& f) : tstoredsym(syssym, f) {
  number = f.getlongint();
  // Two intrinsics of one number can only come from a damaged file.
  if (!register_syssym(this)) f.error = true;
}

tsyssym::~tsyssym() { unregister_syssym(this); }

void tsyssym::qmuwrite(Tcompilerqmufile& f) {
  tstoredsym::qmuwrite(f);
  f.putlongint(number);
  writeentry(f, ibsyssym);
}

tsyssym* tsyssym::find_by_number(int32_t n) {
  TJXHashObjectList* list = symtablestate.syssym_list.get();
  return list ? static_cast<tsyssym*>(list->find(tostr(n))) : nullptr;
}

// ---------------------------------------------------------------------------
// tmacro

tmacro::tmacro(Tcompilerqmufile& f) : tstoredsym(macrosym, f) {
  defined = f.getboolean();
  is_compiler_var = f.getboolean();
  const int32_t len = f.getcount32(1);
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

std::unique_ptr<tmacro> tmacro::getcopy() const {
  auto p = std::make_unique<tmacro>(getrealname());
  p->defined = defined;
  p->is_compiler_var = is_compiler_var;
  p->is_used = is_used;
  p->buftext = buftext;
  return p;
}

void terrorsym::register_sym() { internalerror(2015101801); }

// ---------------------------------------------------------------------------
// Hints

void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg) {
  check_hints(sym, opts, depmsg, current_filepos);
}

void check_hints(const tsym* sym, tsymoptions opts, const std::optional<std::string>& depmsg,
                 const tfileposinfo& pos) {
  if (!sym) internalerror(200602051);
  const std::string& n = sym->getrealname();
  if (opts.contains(sp_hint_deprecated)) {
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

void init_syssym_list() { symtablestate.syssym_list = std::make_unique<TJXHashObjectList>(false); }

void done_syssym_list() { symtablestate.syssym_list.reset(); }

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
