// Whole-program optimisation manager: reads the feedback file of -Fw.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class twpomanager : public TObject {};

extern std::unique_ptr<twpomanager> wpoinfomanager;

void initwpo();
void donewpo();

}  // namespace zrk
