// Finding units and loading them: from their compiled-unit file (or its
// copy inside a package named with -FP) when it can be used and is up to
// date, otherwise from their source, which is compiled in a nested
// compilation.  The operations of tqmumodule are declared with the module
// records.
#pragma once

#include <string>

#include "modules/fmodule.h"

namespace zrk {

// The module of the unit name (upper-cased, at most 127 characters),
// registered when it is new.  A unit that is reached again while every
// module on the way from the caller is still in its interface part is
// fatal 10020.
tqmumodule* registerunit(tmodule* callermodule, const std::string& s, const std::string& fn);

}  // namespace zrk
