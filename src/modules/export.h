// Export-table generator of the selected target.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class texportlib : public TObject {};

using texportlibclass = std::unique_ptr<texportlib> (*)();
extern texportlibclass cexportlib;
extern std::unique_ptr<texportlib> exportlib;

void initexport();
void doneexport();

}  // namespace zrk
