#include "link/link.h"

namespace zrk {

std::unique_ptr<TLinker> linker;

void initlinker() { linker = std::make_unique<TLinker>(); }

void donelinker() { linker.reset(); }

}  // namespace zrk
