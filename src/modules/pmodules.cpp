#include "modules/pmodules.h"

#include "core/comphook.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"

namespace zrk {

namespace {

// Until the parser exists a road reads the module's tokens to the end of
// the source, so that every directive and message of the source is handled.
void read_to_end_of_source() {
  while (token != tok_eof) current_scanner->readtoken(true);
}

}  // namespace

bool proc_unit() {
  if (current_module == main_module) status.main_is_program = false;
  read_to_end_of_source();
  return true;
}

void proc_package() {
  status.main_is_package = true;
  status.main_is_program = true;
  read_to_end_of_source();
}

void proc_program(bool islibrary) {
  status.main_is_library = islibrary;
  status.main_is_package = false;
  status.main_is_program = true;
  current_module->builds_library = islibrary;
  read_to_end_of_source();
}

}  // namespace zrk
