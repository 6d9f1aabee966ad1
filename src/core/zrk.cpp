#include "core/zrk.h"

#include <cstdio>

#include "asmout/agcpugas.h"
#include "asmout/rabase.h"
#include "asmout/racpugas.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "core/i_android.h"
#include "core/i_darwin.h"
#include "core/i_linux.h"
#include "core/i_win.h"
#include "core/systems.h"
#include "debuginfo/dbgbase.h"
#include "debuginfo/dbgdwarf.h"
#include "link/t_android.h"
#include "link/t_darwin.h"
#include "link/t_linux.h"
#include "link/t_win.h"
#include "scanner/scanner.h"

namespace zrk {

namespace {
bool units_initialised = false;
}

void init_all_units() {
  if (units_initialised) return;
  units_initialised = true;
  systems_initialization();
  globals_initialization();
  dbgbase_initialization();
  // Target units in pairs, each system description before its target unit.
  i_linux_initialization();
  t_linux_initialization();
  i_darwin_initialization();
  t_darwin_initialization();
  i_android_initialization();
  t_android_initialization();
  i_win_initialization();
  t_win_initialization();
  agcpugas_initialization();
  racpugas_initialization();
  dbgdwarf_initialization();
  scanner_initialization();
}

void done_all_units() {
  if (!units_initialised) return;
  units_initialised = false;
  scanner_finalization();
  rabase_finalization();
  globals_finalization();
  systems_finalization();
}

int zrk_main(int argc, char** argv) {
  set_program_arguments(argc, argv);
  init_stack_guard();
  init_all_units();
  int result = 0;
  done_all_units();
  return result;
}

}  // namespace zrk
