#include "modules/import.h"

#include <array>

#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"

namespace zrk {

std::unique_ptr<timportlib> importlib;

namespace {

// By target system id.
std::array<timportlibclass, 256> cimportlib{};
std::array<tdllscannerclass, 256> cdllscanner{};

}  // namespace

void timportlib::generatelib() { notsupported(); }

void timportlib::notsupported() {
  if (unsupported_reported) return;
  message(exec_e_creationdynamicshared);
  unsupported_reported = true;
}

void timportliblinux::generatelib() {
  for (const timportlibrary& lib : current_module->import_libraries)
    current_module->other_shared_libs.add(lib.name, lm_always);
}

void registerimport(tsystem t, timportlibclass c) { cimportlib[t] = c; }

void registerdllscanner(tsystem t, tdllscannerclass c) { cdllscanner[t] = c; }

tdllscannerclass dllscanner_class(tsystem t) { return cdllscanner[t]; }

void initimport() {
  timportlibclass c = cimportlib[target_info.system];
  importlib = c ? c() : std::make_unique<timportlib>();
}

void doneimport() { importlib.reset(); }

void import_initialization() {
  // Android, Darwin and iOS link the imported libraries as Linux does: a
  // routine declared external 'ml' needs libml at link time on each.
  for (tsystem t : {system_aarch64_linux, system_aarch64_android, system_aarch64_ios, system_aarch64_darwin})
    registerimport(t, []() -> std::unique_ptr<timportlib> { return std::make_unique<timportliblinux>(); });
}

}  // namespace zrk
