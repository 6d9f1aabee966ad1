/*
 * Gathers the routines and variables a library exports and turns them into linker names, wrapper
 * symbols or, for Windows, an .edata section. The free functions near the end pack a symbol, name,
 * index and options into an item and hand it to exportlib, the generator initexport makes from the
 * class registered for the target. So export_initialization comes before initexport, and
 * initexport before the first export. Items gather in lists until generatelib, which works out the
 * mangled names and writes wrappers or tables through current_asmdata. The hooks set at start-up
 * test exportlib first, so they can be called while there is no generator.
 */
#include "modules/export.h"

#include <algorithm>
#include <array>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/hlcgobj.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "link/link.h"
#include "metadata/ngenutil.h"
#include "modules/fmodule.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/psystem.h"

namespace zrk {

// Null until initexport and again after doneexport. exportprocsym and exportvarsym use it without
// a test, so they belong between those two calls.
std::unique_ptr<texportlib> exportlib;

namespace {

// By target system id.
std::array<texportlibclass, 256> cexportlib{};

}  // namespace

void texportlib::preparelib(const std::string& /*s*/) { notsupported(); }

// The item is owned by the parameter, so it is destroyed on return and the export is dropped.
void texportlib::exportprocedure(std::unique_ptr<texported_item> /*hp*/) { notsupported(); }

void texportlib::exportvar(std::unique_ptr<texported_item> /*hp*/) { notsupported(); }

void texportlib::generatelib() { notsupported(); }

// The base records the name without emitting anything. The list is for the overrides that place a
// pointer to the routine in a section.
void texportlib::setinitname(TAsmList* /*list*/, const std::string& s) { init_name = s; }

void texportlib::setfininame(TAsmList* /*list*/, const std::string& s) { fini_name = s; }

// The flag lives in the generator object, so a generator made by a later initexport reports again.
void texportlib::notsupported() {
  if (unsupported_reported) return;
  message(exec_e_creationdynamicshared);
  unsupported_reported = true;
}

// ignore_duplicates silences the message and nothing more: insert_by_name drops the second item
// either way.
void texportlib::duplicatesymbol(const std::string& s) {
  if (!ignore_duplicates) message1(parser_e_duplicateexported, s);
}

// One scan finds the first item whose name is not less than the new one, which serves both as the
// duplicate test and as the insertion point. With a and c in the list, b stops at c and goes
// before it, while d finds no place and is appended. The list must be in name order on entry.
void texportlib::insert_by_name(TLinkedList& list, std::unique_ptr<texported_item> hp) {
  texported_item* place = nullptr;
  for (texported_item* item : items<texported_item>(list)) {
    if (item->export_name >= hp->export_name) {
      place = item;
      break;
    }
  }
  if (place && place->export_name == hp->export_name) {
    duplicatesymbol(hp->export_name);
    return;
  }
  // release hands the item over to the list; on the duplicate path above it is still owned by hp
  // and dies with it.
  if (place)
    list.insertbefore(hp.release(), place);
  else
    list.concat(hp.release());
}

void texportlibunix::preparelib(const std::string& /*s*/) {}

void texportlibunix::exportprocedure(std::unique_ptr<texported_item> hp) {
  if (hp->export_options.contains(export_by_index)) {
    message1(parser_e_cannotexportindexunder, target_info.shortname);
    return;
  }
  insert_by_name(exported_items, std::move(hp));
}

// Searches the collected items, not exportednames, so it can answer before generatelib has run.
bool texportlibunix::exports_name(const std::string& name) const {
  for (const texported_item* item : items<texported_item>(exported_items))
    if (item->export_name == name) return true;
  return false;
}

void texportlibunix::exportvar(std::unique_ptr<texported_item> hp) {
  // Set before the virtual call below: on Android that call reaches an override which takes an
  // item for the JNI_OnLoad routine unless this flag is set.
  hp->export_is_var = true;
  exportprocedure(std::move(hp));
}

namespace {

// The definition whose name the export uses: the first that carries the
// export name already, else the last (which gets a wrapper).
tprocdef* exported_definition(tprocsym* ps, const std::string& name, bool& named) {
  // Stays null for a symbol without definitions, which generatelib tests before it makes a
  // wrapper.
  tprocdef* pd = nullptr;
  named = false;
  for (tprocdef* d : items<tprocdef>(ps->procdeflist)) {
    pd = d;
    if (d->has_alias_name(name)) {
      named = true;
      break;
    }
  }
  return pd;
}

}  // namespace

void texportlibunix::generatelib() {
  // Without a code generator (a run that makes no code) no wrapper is made.
  const bool wrappers = create_hlcodegen && current_asmdata;
  // hlcg is used for the wrappers inside the loop, so the code generator is created before it and
  // destroyed after it, once for all items.
  if (wrappers) create_hlcodegen();
  for (texported_item* hp : items<texported_item>(exported_items)) {
    tsym* sym = hp->export_sym;
    // A bare name has no symbol and fails this test and the next, ending in the last branch. So
    // does a routine symbol flagged as a variable.
    if (!hp->export_is_var && isa_and_nonnull<tprocsym>(sym)) {
      bool named = false;
      tprocdef* pd = exported_definition(cast<tprocsym>(sym), hp->export_name, named);
      if (pd && !named && wrappers)
        hlcg->g_external_wrapper(current_asmdata->list(al_procedures), pd, hp->export_name, pd->mangledname(),
                                 true);
      // The name is listed even when no wrapper was made, because a definition may carry it
      // already or the run may produce no code.
      exportednames.insert(hp->export_name);
    } else if (auto* vs = dyn_cast_or_null<tstaticvarsym>(sym)) {
      // Variables get no wrapper, so the export name has to be the assembler name itself. One
      // whose mangled name is U_X but is exported as x is reported and left out of the linker's
      // list.
      const std::string mangled = vs->mangledname();
      if (hp->export_name != mangled)
        message2(parser_e_variablescannotexported, sym->getrealname(), mangled);
      else
        exportednames.insert(hp->export_name);
    } else {
      exportednames.insert(hp->export_name);
    }
  }
  if (wrappers) destroy_hlcodegen();
}

void texportliblinux::setfininame(TAsmList* list, const std::string& s) {
  // Without a list no section is written, but the name is still recorded by the call below.
  if (list) {
    new_section(*list, sec_zrk, "links", 0, secorder_default);
    list->concat(tai_const::createname(s, 0));
  }
  texportlibunix::setfininame(list, s);
}

// Only the exact spelling JNI_OnLoad on a routine with a single definition is set aside. The item
// then stays out of exported_items, so the inherited generatelib makes no wrapper under the name
// that this class defines itself, and exports_name does not find it.
void texportlibandroid::exportprocedure(std::unique_ptr<texported_item> hp) {
  if (current_module && current_module->builds_library && !hp->export_is_var &&
      hp->export_name == "JNI_OnLoad") {
    if (auto* ps = dyn_cast_or_null<tprocsym>(hp->export_sym); ps && ps->procdeflist.count() == 1) {
      jni_def = ps->procdeflist.at<tprocdef>(0);
      // A non-empty jni_routine is what tells generatelib that a routine was set aside; jni_def is
      // set along with it.
      jni_routine = jni_def->mangledname();
      return;
    }
  }
  texportliblinux::exportprocedure(std::move(hp));
}

// The inherited pass comes first and destroys its code generator, so a second one is created here
// for the proxy wrapper.
void texportlibandroid::generatelib() {
  texportliblinux::generatelib();
  if (jni_routine.empty()) return;
  if (create_hlcodegen && current_asmdata) {
    create_hlcodegen();
    TAsmList& list = current_asmdata->list(al_procedures);
    hlcg->g_external_wrapper(list, jni_def, "JNI_OnLoad", "ZRK_JNI_ON_LOAD_PROXY", true);
    destroy_hlcodegen();
  }
  // The name may have been collected another way, for instance from a variable. Taking it out
  // first leaves one entry, put in last.
  exportednames.remove("JNI_OnLoad");
  exportednames.insert("JNI_OnLoad");
}

namespace {
// Writes a section of the given kind holding one pointer to routine s. Without a list nothing is
// written.
void add_routine_pointer(TAsmList* list, tasmsectiontype kind, const std::string& s) {
  if (!list) return;
  new_section(*list, kind, "", 8, secorder_default);
  list->concat(tai_const::createname(s, 0));
}
}  // namespace

// The base is not called here or in setfininame, so init_name and fini_name stay as they were on
// this target.
void texportlibdarwin::setinitname(TAsmList* list, const std::string& s) {
  add_routine_pointer(list, sec_init_func, s);
}

void texportlibdarwin::setfininame(TAsmList* list, const std::string& s) {
  add_routine_pointer(list, sec_term_func, s);
}

// ---------------------------------------------------------------------------
// Windows on Arm

void TExportLibWin::preparelib(const std::string& /*s*/) {}

void TExportLibWin::exportprocedure(std::unique_ptr<texported_item> hp) {
  // The index counts only when this option is set; the 0 that exportallprocdefnames passes goes to
  // the unnumbered list without a range check.
  const bool indexed = hp->export_options.contains(export_by_index);
  if (indexed && (hp->export_index <= 0 || hp->export_index > 0xFFFF)) {
    message(parser_e_invalidindexexported);
    return;
  }
  (indexed ? indexedlist : nonindexedlist).push_back(std::move(hp));
}

// The variable flag plays no part here, since export_target tells variables from routines by the
// kind of symbol.
void TExportLibWin::exportvar(std::unique_ptr<texported_item> hp) { exportprocedure(std::move(hp)); }

// Runs after numbering, so the index of a duplicate name dropped here is not given to another
// export.
void TExportLibWin::exportfromlist(std::unique_ptr<texported_item> hp) {
  insert_by_name(exported_items, std::move(hp));
}

bool TExportLibWin::number_exports() {
  // Sorting puts equal indexes side by side for the check below and gives the merge its ascending
  // order.
  std::stable_sort(indexedlist.begin(), indexedlist.end(),
                   [](const auto& a, const auto& b) { return a->export_index < b->export_index; });
  // 0 can stand for no duplicate because exportprocedure lets only indexes from 1 up into this
  // list. With several duplicates the highest is reported.
  int32_t duplicate = 0;
  for (size_t i = 1; i < indexedlist.size(); ++i)
    if (indexedlist[i]->export_index == indexedlist[i - 1]->export_index)
      duplicate = indexedlist[i]->export_index;
  if (duplicate != 0) {
    message1(parser_e_duplicateexported2, tostr(duplicate));
    indexedlist.clear();
    nonindexedlist.clear();
    return false;
  }
  // The exports without an index take the lowest free indexes, the one
  // added last first; merged into the given ones in a single walk, as the
  // free indexes come in ascending order.
  std::vector<std::unique_ptr<texported_item>> numbered;
  numbered.reserve(indexedlist.size() + nonindexedlist.size());
  size_t given = 0;
  int32_t next = 1;
  // With indexes 2 and 5 given and A, B, C added without one, C takes 1, the given 2 is passed
  // over, B takes 3 and A takes 4; the given 5 follows after the loop.
  for (auto it = nonindexedlist.rbegin(); it != nonindexedlist.rend(); ++it) {
    while (given < indexedlist.size() && indexedlist[given]->export_index <= next) {
      if (indexedlist[given]->export_index == next) ++next;
      numbered.push_back(std::move(indexedlist[given++]));
    }
    (*it)->export_index = next++;
    numbered.push_back(std::move(*it));
  }
  while (given < indexedlist.size()) numbered.push_back(std::move(indexedlist[given++]));
  indexedlist.clear();
  nonindexedlist.clear();
  // Back into name order, which the name pointer table of write_edata relies on.
  for (auto& hp : numbered) exportfromlist(std::move(hp));
  return true;
}

namespace {

// The symbol an export's address table entry points at.
TAsmSymbol* export_target(const texported_item& hp) {
  tsym* sym = hp.export_sym;
  // A bare name is taken as the assembler symbol itself and referred to as data.
  if (!sym) return current_asmdata->refasmsymbol(hp.export_name, AT_DATA, false);
  if (auto* vs = dyn_cast<tstaticvarsym>(sym))
    return current_asmdata->refasmsymbol(vs->mangledname(), AT_DATA, false);
  if (auto* ps = dyn_cast<tprocsym>(sym))
    return current_asmdata->refasmsymbol(ps->procdeflist.at<tprocdef>(0)->mangledname(), AT_FUNCTION, false);
  internalerror(200709272);
}

TAsmLabel* new_label() {
  TAsmLabel* l = nullptr;
  current_asmdata->getjumplabel(l);
  return l;
}

// The zero becomes part of the string, so the result is one byte longer than s.
std::string zero_terminated(const std::string& s) { return s + '\0'; }

}  // namespace

void TExportLibWin::write_edata() {
  constexpr int32_t ordinal_base = 1;
  // The address table runs from ordinal 1 to the highest index, gaps included, so its size is that
  // index and not the number of exports: indexes 1, 2 and 5 give 5 entries.
  int32_t functions = 0;
  int32_t names = 0;
  for (texported_item* hp : items<texported_item>(exported_items)) {
    functions = std::max(functions, hp->export_index);
    if (hp->export_options.contains(export_by_name)) ++names;
  }
  // The directory refers to tables that follow it, so their labels must exist before it is
  // written.
  TAsmLabel* dllname = new_label();
  TAsmLabel* addresses = new_label();
  TAsmLabel* namepointers = new_label();
  TAsmLabel* ordinals = new_label();
  TAsmList& list = current_asmdata->list(al_exports);
  new_section(list, sec_edata, "", 0, secorder_default);
  list.concat(
      tai_symbol::createname_global(make_mangledname("EDATA", current_module->implementation_table.get(), ""),
                                    AT_METADATA, 0, voidpointertype));
  // The export directory.
  list.concat(tai_const::create_32bit(0));  // characteristics
  list.concat(tai_const::create_32bit(0));  // time stamp
  list.concat(tai_const::create_16bit(0));  // major version
  list.concat(tai_const::create_16bit(0));  // minor version
  list.concat(tai_const::create_rva_sym(dllname));
  list.concat(tai_const::create_32bit(ordinal_base));
  list.concat(tai_const::create_32bit(functions));
  list.concat(tai_const::create_32bit(names));
  list.concat(tai_const::create_rva_sym(addresses));
  list.concat(tai_const::create_rva_sym(namepointers));
  list.concat(tai_const::create_rva_sym(ordinals));
  list.concat(new tai_label(dllname));
  list.concat(tai_string::create(zero_terminated(current_module->upper_name + target_info.ext_sharedlib)));

  // The tables are built side by side in one pass over the exports and joined to the section at
  // the end.
  TAsmList addresslist, namepointerlist, ordinallist, namelist;
  for (TAsmList* l : {&addresslist, &namepointerlist, &ordinallist, &namelist})
    l->concat(tai_align_abstract::create_zeros(4));
  addresslist.concat(new tai_label(addresses));
  namepointerlist.concat(new tai_label(namepointers));
  ordinallist.concat(new tai_label(ordinals));
  // This pass needs exported_items still in name order, because the Windows loader looks names up
  // by binary search. Name pointers and ordinals are parallel tables, so each name adds one entry
  // to both.
  for (texported_item* hp : items<texported_item>(exported_items)) {
    if (!hp->export_options.contains(export_by_name)) continue;
    TAsmLabel* name = new_label();
    namepointerlist.concat(tai_const::create_rva_sym(name));
    // The table holds positions in the address table, not ordinals: index 5 is stored as 4.
    ordinallist.concat(tai_const::create_16bit(static_cast<uint16_t>(hp->export_index - ordinal_base)));
    namelist.concat(tai_align_abstract::create_zeros(2));
    namelist.concat(new tai_label(name));
    namelist.concat(tai_string::create(zero_terminated(hp->export_name)));
  }
  // The address table in index order; indexes no export has are zero.
  order_by_index();
  int32_t ordinal = ordinal_base;
  for (texported_item* hp : items<texported_item>(exported_items)) {
    // With exports at 1 and 4, ordinal is 2 when the second comes up, so zeros are written for 2
    // and 3 before its address.
    for (; ordinal < hp->export_index; ++ordinal) addresslist.concat(tai_const::create_32bit(0));
    addresslist.concat(tai_const::create_rva_sym(export_target(*hp)));
    ++ordinal;
  }
  for (TAsmList* l : {&addresslist, &namepointerlist, &ordinallist, &namelist}) list.concatlist(*l);
}

// Unlinks every item, sorts the pointers and links them in again. Afterwards the list is no longer
// in name order, so insert_by_name must not be used on it.
void TExportLibWin::order_by_index() {
  std::vector<texported_item*> byindex;
  while (auto* hp = static_cast<texported_item*>(exported_items.first())) {
    exported_items.remove(hp);
    byindex.push_back(hp);
  }
  std::stable_sort(byindex.begin(), byindex.end(), [](const texported_item* a, const texported_item* b) {
    return a->export_index < b->export_index;
  });
  for (texported_item* hp : byindex) exported_items.concat(hp);
}

void TExportLibWin::generatelib() {
  // number_exports has to run first, as it is what fills exported_items. After a duplicate index
  // it returns false and nothing is written.
  if (!number_exports() || exported_items.empty()) return;
  // A run without assembler data only numbers the exports.
  if (current_asmdata)
    write_edata();
  else
    order_by_index();
}

// A second registration for the same target replaces the first.
void registerexport(tsystem t, texportlibclass c) { cexportlib[t] = c; }

void initexport() {
  // The table starts out filled with null pointers, so a target nobody registered gets the base
  // class, which reports that exports are unsupported.
  texportlibclass c = cexportlib[target_info.system];
  exportlib = c ? c() : std::make_unique<texportlib>();
}

void doneexport() { exportlib.reset(); }

namespace {

std::unique_ptr<texported_item> new_item(tsym* sym, const std::string& s, int32_t index,
                                         texportoptions options) {
  auto hp = std::make_unique<texported_item>();
  hp->export_sym = sym;
  hp->export_name = s;
  hp->export_options = options;
  // Every item is exported by name, whatever options the caller passes; an index comes on top of
  // that.
  hp->export_options.include(export_by_name);
  hp->export_index = index;
  return hp;
}

}  // namespace

void exportprocsym(tsym* sym, const std::string& s, int32_t index, texportoptions options) {
  exportlib->exportprocedure(new_item(sym, s, index, options));
}

void exportvarsym(tsym* sym, const std::string& s, int32_t index, texportoptions options) {
  auto hp = new_item(sym, s, index, options);
  // The flag has to be set before the item is moved into the generator.
  hp->export_is_var = true;
  exportlib->exportvar(std::move(hp));
}

// Goes the way of a variable without a symbol, so no wrapper is made and the name is used as it
// stands.
void exportname(const std::string& s, texportoptions options) { exportvarsym(nullptr, s, 0, options); }

void exportallprocdefnames(tsym* sym, tprocdef* pd, texportoptions options) {
  const std::string mangled = pd->mangledname();
  exportprocsym(sym, mangled, 0, options);
  // The mangled name has just been exported and may be among the aliases too; handing it over
  // again would report a duplicate.
  for (const std::string& alias : strings(pd->alias_names))
    if (alias != mangled) exportprocsym(sym, alias, 0, options);
}

void exportallprocsymnames(tsym* sym, texportoptions options) {
  // The symbol must be a routine symbol, since the cast does not allow for another kind.
  for (tprocdef* pd : items<tprocdef>(cast<tprocsym>(sym)->procdeflist))
    exportallprocdefnames(sym, pd, options);
}

void export_initialization() {
  for (tsystem t : {system_aarch64_ios, system_aarch64_darwin})
    registerexport(t, []() -> std::unique_ptr<texportlib> { return std::make_unique<texportlibdarwin>(); });
  registerexport(system_aarch64_linux,
                 []() -> std::unique_ptr<texportlib> { return std::make_unique<texportliblinux>(); });
  registerexport(system_aarch64_android,
                 []() -> std::unique_ptr<texportlib> { return std::make_unique<texportlibandroid>(); });
  // The library's initialisation and finalisation routines are named to
  // the generator of the run.
  do_setinitname = [](TAsmList& list, const std::string& s) {
    if (exportlib) exportlib->setinitname(&list, s);
  };
  do_setfininame = [](TAsmList& list, const std::string& s) {
    if (exportlib) exportlib->setfininame(&list, s);
  };
  // Null comes back both without a generator and from one that collects no names, so callers have
  // to test for it.
  do_getexportednames = []() -> TCmdStrList* { return exportlib ? exportlib->exported_names() : nullptr; };
  do_getjnionload = []() -> std::string { return exportlib ? exportlib->jni_onload_routine() : std::string(); };
  registerexport(system_aarch64_win64,
                 []() -> std::unique_ptr<texportlib> { return std::make_unique<TExportLibWin>(); });
}

}  // namespace zrk
