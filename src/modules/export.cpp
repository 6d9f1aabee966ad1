#include "modules/export.h"

#include <array>

#include "core/globals.h"
#include "core/verbose.h"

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
  exported_items.concat(hp.release());
}

void texportlibunix::exportvar(std::unique_ptr<texported_item> hp) { exported_items.concat(hp.release()); }

// The export list itself is written with the linker's script.
void texportlibunix::generatelib() {}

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

void export_initialization() {
  auto unix_class = []() -> std::unique_ptr<texportlib> { return std::make_unique<texportlibunix>(); };
  for (tsystem t : {system_aarch64_linux, system_aarch64_android, system_aarch64_darwin, system_aarch64_ios})
    registerexport(t, unix_class);
  registerexport(system_aarch64_win64,
                 []() -> std::unique_ptr<texportlib> { return std::make_unique<texportlibwin>(); });
}

}  // namespace zrk
