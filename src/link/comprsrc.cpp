#include "link/comprsrc.h"

#include "core/cfileutl.h"
#include "core/verbose.h"
#include "link/link.h"
#include "modules/fmodule.h"

namespace zrk {

std::string rescompiler;
std::string rccompiler;
bool rcforcezrkres = false;

namespace {

// The resource file of an entry: relative names from the directory of the
// module's main source.
std::string resource_path(const tmodule& m, const std::string& entry) {
  if (path_absolute(entry)) return entry;
  return expandfilename(extractfilepath(m.main_source_file)) + entry;
}

bool names_resources(const tmodule& m) { return !m.resource_files.empty(); }

}  // namespace

void compileresourcefiles() {
  if (current_module == nullptr || !names_resources(*current_module)) return;
  for (const std::string& entry : strings(current_module->resource_files)) {
    const std::string name = resource_path(*current_module, entry);
    if (!fileexists(name, false)) {
      message1(exec_e_cantopenresourcefile, name);
      switch_off_linking();
      return;
    }
    message(scan_e_resourcefilesnot);
    return;
  }
}

void collectresourcefiles() {
  // Every module of the run is loaded; the main module among them.
  bool any = main_module != nullptr && names_resources(*main_module);
  if (loaded_units)
    for (const tmodule* m : items<tmodule>(*loaded_units)) any = any || names_resources(*m);
  if (!any) return;
  message(scan_e_resourcefilesnot);
}

}  // namespace zrk
