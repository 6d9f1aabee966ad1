#include "modules/export.h"

#include <array>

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

namespace zrk {

std::unique_ptr<texportlib> exportlib;

namespace {

// By target system id.
std::array<texportlibclass, 256> cexportlib{};

}  // namespace

void texportlib::preparelib(const std::string& /*s*/) { notsupported(); }

void texportlib::exportprocedure(std::unique_ptr<texported_item> /*hp*/) { notsupported(); }

void texportlib::exportvar(std::unique_ptr<texported_item> /*hp*/) { notsupported(); }

void texportlib::generatelib() { notsupported(); }

void texportlib::setinitname(TAsmList* /*list*/, const std::string& s) { init_name = s; }

void texportlib::setfininame(TAsmList* /*list*/, const std::string& s) { fini_name = s; }

void texportlib::notsupported() {
  if (unsupported_reported) return;
  message(exec_e_creationdynamicshared);
  unsupported_reported = true;
}

void texportlib::duplicatesymbol(const std::string& s) {
  if (!ignore_duplicates) message1(parser_e_duplicateexported, s);
}

void texportlibunix::preparelib(const std::string& /*s*/) {}

void texportlibunix::exportprocedure(std::unique_ptr<texported_item> hp) {
  if (hp->export_options.contains(export_by_index)) {
    message1(parser_e_cannotexportindexunder, target_info.shortname);
    return;
  }
  texported_item* place = nullptr;
  for (texported_item* item : items<texported_item>(exported_items)) {
    if (item->export_name >= hp->export_name) {
      place = item;
      break;
    }
  }
  if (place && place->export_name == hp->export_name) {
    duplicatesymbol(hp->export_name);
    return;
  }
  if (place)
    exported_items.insertbefore(hp.release(), place);
  else
    exported_items.concat(hp.release());
}

void texportlibunix::exportvar(std::unique_ptr<texported_item> hp) {
  hp->export_is_var = true;
  exportprocedure(std::move(hp));
}

namespace {

// The definition whose name the export uses: the first that carries the
// export name already, else the last (which gets a wrapper).
tprocdef* exported_definition(tprocsym* ps, const std::string& name, bool& named) {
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
  if (wrappers) create_hlcodegen();
  for (texported_item* hp : items<texported_item>(exported_items)) {
    tsym* sym = hp->export_sym;
    if (!hp->export_is_var && isa_and_nonnull<tprocsym>(sym)) {
      bool named = false;
      tprocdef* pd = exported_definition(cast<tprocsym>(sym), hp->export_name, named);
      if (pd && !named && wrappers)
        hlcg->g_external_wrapper(current_asmdata->list(al_procedures), pd, hp->export_name, pd->mangledname(),
                                 true);
      exportednames.insert(hp->export_name);
    } else if (auto* vs = dyn_cast_or_null<tstaticvarsym>(sym)) {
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
  if (list) {
    new_section(*list, sec_zrk, "links", 0, secorder_default);
    list->concat(tai_const::createname(s, 0));
  }
  texportlibunix::setfininame(list, s);
}

void texportlibandroid::exportprocedure(std::unique_ptr<texported_item> hp) {
  if (current_module && current_module->builds_library && !hp->export_is_var &&
      hp->export_name == "JNI_OnLoad") {
    if (auto* ps = dyn_cast_or_null<tprocsym>(hp->export_sym); ps && ps->procdeflist.count() == 1) {
      jni_def = ps->procdeflist.at<tprocdef>(0);
      jni_routine = jni_def->mangledname();
      return;
    }
  }
  texportliblinux::exportprocedure(std::move(hp));
}

void texportlibandroid::generatelib() {
  texportliblinux::generatelib();
  if (jni_routine.empty()) return;
  if (create_hlcodegen && current_asmdata) {
    create_hlcodegen();
    TAsmList& list = current_asmdata->list(al_procedures);
    hlcg->g_external_wrapper(list, jni_def, "JNI_OnLoad", "ZRK_JNI_ON_LOAD_PROXY", true);
    destroy_hlcodegen();
  }
  exportednames.remove("JNI_OnLoad");
  exportednames.insert("JNI_OnLoad");
}

namespace {
void add_routine_pointer(TAsmList* list, tasmsectiontype kind, const std::string& s) {
  if (!list) return;
  new_section(*list, kind, "", 8, secorder_default);
  list->concat(tai_const::createname(s, 0));
}
}  // namespace

void texportlibdarwin::setinitname(TAsmList* list, const std::string& s) {
  add_routine_pointer(list, sec_init_func, s);
}

void texportlibdarwin::setfininame(TAsmList* list, const std::string& s) {
  add_routine_pointer(list, sec_term_func, s);
}

void registerexport(tsystem t, texportlibclass c) { cexportlib[t] = c; }

void initexport() {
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
  hp->export_is_var = true;
  exportlib->exportvar(std::move(hp));
}

void exportname(const std::string& s, texportoptions options) { exportvarsym(nullptr, s, 0, options); }

void exportallprocdefnames(tsym* sym, tprocdef* pd, texportoptions options) {
  const std::string mangled = pd->mangledname();
  exportprocsym(sym, mangled, 0, options);
  for (const std::string& alias : strings(pd->alias_names))
    if (alias != mangled) exportprocsym(sym, alias, 0, options);
}

void exportallprocsymnames(tsym* sym, texportoptions options) {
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
  do_getexportednames = []() -> TCmdStrList* { return exportlib ? exportlib->exported_names() : nullptr; };
  do_getjnionload = []() -> std::string { return exportlib ? exportlib->jni_onload_routine() : std::string(); };
  registerexport(system_aarch64_win64,
                 []() -> std::unique_ptr<texportlib> { return std::make_unique<texportlibwin>(); });
}

}  // namespace zrk
