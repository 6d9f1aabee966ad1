#include "core/compiler.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <new>

#include "asmlist/aasmcpu.h"
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/options.h"
#include "core/parser.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "link/link.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "modules/import.h"
#include "optimize/wpo.h"
#include "scanner/tokens.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

bool compiler_initialised = false;
bool compiler_initialised_after_args = false;

// Reports a message of an abort handler; the fatal messages among them
// raise ECompilerAbort themselves, which ends here.
template <class F>
void guarded_report(F&& report) {
  if (!msg) return;
  try {
    report();
  } catch (const ECompilerAbort&) {
  }
}

void report_paths(int32_t nr, const TCmdStrList& list) {
  for (const std::string& dir : strings(list)) message1(nr, dir);
}

void startup_report() {
  message1(general_t_compiler, fixfilename(paramstr(0)));
  message1(general_t_compileros, source_info.name);
  message1(general_t_targetos, target_info.name);
  message1(general_t_usingexecutablepath, exepath);
  report_paths(general_t_usingunitpath, *unitsearchpath);
  report_paths(general_t_usingincludepath, *includesearchpath);
  report_paths(general_t_usinglibrarypath, *librarysearchpath);
  report_paths(general_t_usingobjectpath, *objectsearchpath);
  report_paths(general_t_usingunitscope, *namespacelist);
}

}  // namespace

void writesummary() {
  message3(general_i_linescompiledsec, tostr(status.compiled_lines), summary_time_text(elapsed_seconds()),
           summary_size_text(status.code_size, status.data_size));  // $1 lines compiled, $2 sec$3
  const auto mask = static_cast<uint32_t>(status.verbosity_mask);
  if ((mask & level_warning) && status.warning_count != 0)
    message1(general_i_warningsissued, tostr(status.warning_count));
  if ((mask & level_hint) && status.hint_count != 0)
    message1(general_i_hintsissued, tostr(status.hint_count));
  if ((mask & level_note) && status.note_count != 0)
    message1(general_i_notesissued, tostr(status.note_count));
}

std::string summary_time_text(double elapsed) {
  if (elapsed < 0) elapsed += 86400;
  // Tenths rounded in the default rounding mode (to nearest, ties to even).
  auto tenths = [](double t) { return std::nearbyint((t - std::trunc(t)) * 10); };
  if (tenths(elapsed) >= 10) elapsed = std::trunc(elapsed) + 1;
  std::string text = tostr(static_cast<int64_t>(std::trunc(elapsed))) + "." +
                     tostr(static_cast<int64_t>(tenths(elapsed)));
  if (text.size() > 20) text.resize(20);
  return text;
}

std::string summary_size_text(int64_t codesize, int64_t datasize) {
  if (codesize == -1) return {};
  std::string text = ", " + tostr(static_cast<uint64_t>(codesize)) + " " + messagestr(general_bytescode) + ", " +
                     tostr(static_cast<uint64_t>(datasize)) + " " + messagestr(general_bytesdata);
  if (text.size() > 64) text.resize(64);
  return text;
}

void resumetimer(int) {}
void stoptimer() {}

void initcompiler(const std::string& cmd) {
  if (compiler_initialised) donecompiler();
  defaultsystemcodepage = hostsystemcodepage();
  initsystems();
  initfileutils();
  initglobals();
  initverbose();
  inittokens();
  initsymtable();
  do_initsymbolinfo();
  compiler_initialised = true;
  set_current_module(nullptr);
  read_arguments(cmd);
  initparser();
  initimport();
  initexport();
  initlinker();
  initasm();
  initwpo();
  compiler_initialised_after_args = true;
}

void donecompiler() {
  if (!compiler_initialised) return;
  if (compiler_initialised_after_args) {
    compiler_initialised_after_args = false;
    doneparser();
    doneimport();
    doneexport();
    donelinker();
    doneasm();
    donewpo();
  }
  compiler_initialised = false;
  do_donesymbolinfo();
  donesymtable();
  doneglobals();
  donefileutils();
  donetokens();
}

int compile(const std::string& cmd) {
  // Floating-point faults give default results instead of traps.
  std::fenv_t savedfenv;
  std::feholdexcept(&savedfenv);
  startsystime = getlocaltime();
  starttime = getrealtime(startsystime);
  start_monotonic = std::chrono::steady_clock::now();
  auto finish = [&savedfenv] {
    donecompiler();
    std::fesetenv(&savedfenv);
  };
  try {
    try {
      initcompiler(cmd);
      startup_report();
      parser::compile(cut255(inputfilepath + inputfilename));
      if (errorcount() == 0) writesummary();
    } catch (...) {
      finish();
      throw;
    }
    finish();
    doneverbose();
  } catch (const EControlCAbort&) {
    guarded_report([] { message(general_f_compilationaborted); });
    doneverbose();
  } catch (const ECompilerAbort&) {
    guarded_report([] { message(general_f_compilationaborted); });
    doneverbose();
  } catch (const ECompilerAbortSilent&) {
    doneverbose();
  } catch (const std::bad_alloc&) {
    guarded_report([] { message(general_f_nomemoryleft); });
    doneverbose();
  } catch (const EInOutError& e) {
    guarded_report([&e] { message1(general_f_ioerror, e.message()); });
    doneverbose();
  } catch (const EOSError& e) {
    guarded_report([&e] { message1(general_f_operatingsystemerror, e.message()); });
    doneverbose();
  } catch (...) {
    if (!exception_raised) {
      exception_raised = true;
      guarded_report([] { message(general_e_compilationraised); });
    } else {
      guarded_report([] { message(general_f_compilationaborted); });
    }
    doneverbose();
    throw;
  }
  return status.error_count != 0 ? 1 : 0;
}

}  // namespace zrk
