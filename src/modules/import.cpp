#include "modules/import.h"

namespace zrk {

timportlibclass cimportlib = nullptr;
std::unique_ptr<timportlib> importlib;

void initimport() {
  if (cimportlib != nullptr) importlib = cimportlib();
}

void doneimport() { importlib.reset(); }

}  // namespace zrk
