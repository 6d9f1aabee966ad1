#include "link/link.h"

#include "link/gendef.h"
#include "scanner/scandir.h"
#include "symbols/symdef.h"

namespace zrk {

std::unique_ptr<TLinker> linker;

void initlinker() { linker = std::make_unique<TLinker>(); }

void donelinker() { linker.reset(); }

void link_initialization() {
  do_restartlinker = [] {
    donelinker();
    initlinker();
  };
  // Exported routines of loaded units go into the module-definition file.
  do_deffile_addexport = [](const std::string& name) {
    if (deffile) deffile->addexport(name);
  };
}

}  // namespace zrk
