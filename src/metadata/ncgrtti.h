// Writer of the run-time type information.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class TRTTIWriter : public TObject {};

extern std::unique_ptr<TRTTIWriter> rttiwriter;

}  // namespace zrk
