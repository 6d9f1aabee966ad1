#include "core/zrk.h"

#include <cstdio>
#include <exception>
#include <new>

#include "asmout/agcpugas.h"
#include "asmout/rabase.h"
#include "asmout/racpugas.h"
#include "core/compiler.h"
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
#include "symbols/symdef.h"
#include "symbols/symsym.h"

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
  symsym_initialization();
  symdef_initialization();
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

std::string runtime_error_report(int code, const std::string& text) {
  std::string report;
  switch (code) {
    case 100: report = "Error while reading file\n"; break;
    case 101: report = "Error while writing file\n"; break;
    case 202: report = "Error: Stack Overflow\n"; break;
    case 203: report = "Error: Out of memory\n"; break;
    default: report = "Runtime error " + std::to_string(code) + ": " + text + "\n"; break;
  }
  return report + "Compilation aborted " + parser_current_file + ":" + std::to_string(current_filepos.line) + "\n";
}

namespace {

void report_runtime_error(int code, const std::string& text) {
  try {
    const std::string report = runtime_error_report(code, text);
    std::fflush(stdout);
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
  } catch (...) {
  }
}

}  // namespace

int zrk_main(int argc, char** argv) {
  set_program_arguments(argc, argv);
  init_stack_guard();
  int result = 1;
  try {
    init_all_units();
    result = compile("");
  } catch (const ERunError& e) {
    report_runtime_error(e.errorcode, e.message());
  } catch (const std::bad_alloc&) {
    report_runtime_error(203, "Out of memory");
  } catch (const EInOutError& e) {
    report_runtime_error(e.errorcode, e.message());
  } catch (const std::exception& e) {
    report_runtime_error(217, e.what());
  } catch (...) {
    report_runtime_error(217, "Unknown exception");
  }
  try {
    done_all_units();
  } catch (...) {
    result = 1;
  }
  return result;
}

}  // namespace zrk
