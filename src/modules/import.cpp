#include "modules/import.h"

#include <array>

#include "core/globals.h"
#include "core/verbose.h"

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

void registerimport(tsystem t, timportlibclass c) { cimportlib[t] = c; }

void registerdllscanner(tsystem t, tdllscannerclass c) { cdllscanner[t] = c; }

tdllscannerclass dllscanner_class(tsystem t) { return cdllscanner[t]; }

void initimport() {
  timportlibclass c = cimportlib[target_info.system];
  importlib = c ? c() : std::make_unique<timportlib>();
}

void doneimport() { importlib.reset(); }

}  // namespace zrk
