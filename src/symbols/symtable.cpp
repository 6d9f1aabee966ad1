#include "symbols/symtable.h"

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/dirparse.h"
#include "core/verbose.h"
#include "modules/fmodule.h"

namespace zrk {

TSymtablestack* symtablestack = nullptr;
TSymtablestack* macrosymtablestack = nullptr;
std::unique_ptr<tmacrosymtable> initialmacrosymtable;
TSymtable* systemunit = nullptr;

namespace {

// Makes the identifiers of duplicates unique.
int32_t dupnr = 0;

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

tmacrosymtable::tmacrosymtable(bool exported) : tstoredsymtable("") {
  kind = exported ? exported_macro_table : local_macro_table;
  level = 1;
}

void duplicatesym(THashedIDString& hashedid, tsym* newsym, tsym* earlier, bool warn) {
  if (warn)
    message1(sym_w_duplicateidentifier, earlier->getrealname());
  else
    message1(sym_e_duplicateidentifier, earlier->getrealname());
  TSymtable* st = findunitsymtable(earlier->owner);
  const std::string line = tostr(earlier->fileinfo.line);
  if (st->kind == global_table && st->iscurrentunit()) {
    // H: Identifier already defined in $1 at line $2
    message2(sym_h_identifieralreadydefined, current_module->input_files->get_file_name(earlier->fileinfo.fileindex), line);
  } else if (!st->name.empty()) {
    std::string filename;
    if (tmodule* m = find_module_from_symtable(st))
      filename = m->input_files->get_file_name(earlier->fileinfo.fileindex).substr(0, 127);
    std::string where = "unit " + st->name;
    if (!filename.empty()) where += ": " + filename;
    message2(sym_h_identifieralreadydefined, where, line);
  }
  ++dupnr;
  hashedid.setid("dup" + tostr(dupnr) + hashedid.id());
  if (newsym) newsym->symoptions.include(sp_implicitrename);
}

// ---------------------------------------------------------------------------
// Start and end of the symbol layer

void initsymtable() {
  if (initialmacrosymtable) return;
  symtablestack = nullptr;
  systemunit = nullptr;
  dupnr = 0;
  initialmacrosymtable = std::make_unique<tmacrosymtable>(false);
  macrosymtablestack = new TSymtablestack;
  macrosymtablestack->push(initialmacrosymtable.get());
}

void donesymtable() {
  if (!initialmacrosymtable) return;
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

}  // namespace

void def_system_macro(const std::string& name) {
  if (name.empty()) internalerror(2004121202);
  tmacro* mac = get_system_macro(name);
  message1(parser_cl_macrodefined, mac->getname());
  mac->defined = true;
}

namespace {

void set_macro_value(tmacro* mac, const std::string& value, bool compvar) {
  mac->is_compiler_var = compvar;
  message2(parser_cl_macroset, mac->getname(), value);
  mac->buftext = value;
  mac->defined = true;
}

}  // namespace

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
