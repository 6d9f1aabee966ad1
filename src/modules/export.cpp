#include "modules/export.h"

namespace zrk {

texportlibclass cexportlib = nullptr;
std::unique_ptr<texportlib> exportlib;

void initexport() {
  if (cexportlib != nullptr) exportlib = cexportlib();
}

void doneexport() { exportlib.reset(); }

}  // namespace zrk
