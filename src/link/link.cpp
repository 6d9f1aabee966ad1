#include "link/link.h"

#include "scanner/scandir.h"

namespace zrk {

std::unique_ptr<TLinker> linker;

void initlinker() { linker = std::make_unique<TLinker>(); }

void donelinker() { linker.reset(); }

void link_initialization() {
  do_restartlinker = [] {
    donelinker();
    initlinker();
  };
}

}  // namespace zrk
