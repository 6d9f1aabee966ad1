// The linker object of the run, which collects the object files and
// libraries of all modules and links them.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class TLinker : public TObject {};

using TLinkerClass = std::unique_ptr<TLinker> (*)();

extern std::unique_ptr<TLinker> linker;

// Creates the linker object: the target's external or internal linker class
// when one is registered, otherwise the generic linker.
void initlinker();
void donelinker();
// Unit initialisation: lets the directives restart the linker object and
// loaded units add their exports to the module-definition file.
void link_initialization();

}  // namespace zrk
