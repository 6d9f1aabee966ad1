// Small walks of the peephole optimiser shared by its parts.
#pragma once

#include "asmlist/aasmtai.h"

namespace zrk {

// The first item after hp that is no skippable item, alignment or label
// (used or not): true with next on it; false with next on the last item
// passed when the list ends first.
bool skiplabels(tai* hp, tai*& next);

}  // namespace zrk
