/*
 * Runs one compilation from the saved floating-point state to the exit code. The command is stored
 * before the start-up table runs, because a row of that table reads the options from it later.
 * Shutdown has two stages: donecompiler stops the upper rows while the message system still works,
 * the outcome is reported, and end_run stops the rest. Exceptions follow the same path, since an
 * inner try block does the first stage before the outer handlers choose a message.
 */
#include "core/compiler.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <new>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/options.h"
#include "core/parser.h"
#include "core/startup.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"

namespace zrk {

namespace {

// The command whose options the start-up reads.
std::string arguments_cmd;

// Reports a message of an abort handler; the fatal messages among them
// raise ECompilerAbort themselves, which ends here.
template <class F>
void guarded_report(F&& report) {
  // With no message object there is nothing to report through, so the handler goes straight on to
  // its shutdown.
  if (!msg) return;
  try {
    report();
  } catch (const ECompilerAbort&) {
  }
}

// Once the end of the run is reported: stops the message system and the
// rows below it.
void end_run() { compiler_startup().stop(registrations_row); }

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
  // A count is printed only when its level is enabled in the mask and it is not zero.
  const auto mask = static_cast<uint32_t>(status.verbosity_mask);
  if ((mask & level_warning) && status.warning_count != 0)
    message1(general_i_warningsissued, tostr(status.warning_count));
  if ((mask & level_hint) && status.hint_count != 0)
    message1(general_i_hintsissued, tostr(status.hint_count));
  if ((mask & level_note) && status.note_count != 0)
    message1(general_i_notesissued, tostr(status.note_count));
}

std::string summary_time_text(double elapsed) {
  // One day is added: -3600 becomes 82800 seconds.
  if (elapsed < 0) elapsed += 86400;
  // Tenths rounded in the default rounding mode (to nearest, ties to even).
  auto tenths = [](double t) { return std::nearbyint((t - std::trunc(t)) * 10); };
  // Carries rounded tenths into the seconds: 9.96 gives 10 tenths, so elapsed becomes 10 and the
  // text "10.0". Without this step it would read "9.10".
  if (tenths(elapsed) >= 10) elapsed = std::trunc(elapsed) + 1;
  std::string text = tostr(static_cast<int64_t>(std::trunc(elapsed))) + "." +
                     tostr(static_cast<int64_t>(tenths(elapsed)));
  if (text.size() > 20) text.resize(20);
  return text;
}

std::string summary_size_text(int64_t codesize, int64_t datasize) {
  // The empty text lets the summary line end after the time.
  if (codesize == -1) return {};
  std::string text = ", " + tostr(static_cast<uint64_t>(codesize)) + " " + messagestr(general_bytescode) + ", " +
                     tostr(static_cast<uint64_t>(datasize)) + " " + messagestr(general_bytesdata);
  if (text.size() > 64) text.resize(64);
  return text;
}

void resumetimer(int) {}
void stoptimer() {}

void read_compiler_arguments() {
  set_current_module(nullptr);
  read_arguments(arguments_cmd);
}

void initcompiler(const std::string& cmd) {
  // A run left started is ended first.
  compiler_startup().stop(registrations_row);
  // Must precede start(), which reaches the row that reads this string.
  arguments_cmd = cmd;
  compiler_startup().start();
}

void donecompiler() { compiler_startup().stop(verbose_row); }

int compile(const std::string& cmd) {
  // Floating-point faults give default results instead of traps.
  std::fenv_t savedfenv;
  // Saves the environment, clears the exception flags and selects non-stop mode; finish restores
  // the saved state on both the normal and the failing path.
  std::feholdexcept(&savedfenv);
  startsystime = getlocaltime();
  starttime = getrealtime(startsystime);
  start_monotonic = std::chrono::steady_clock::now();
  auto finish = [&savedfenv] {
    donecompiler();
    std::fesetenv(&savedfenv);
  };
  try {
    // The inner block makes finish run before any outer handler reports. Rethrowing keeps the
    // exception type, which the outer handlers need to pick their message.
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
    end_run();
  } catch (const EControlCAbort&) {
    // If this fatal message raises ECompilerAbort, guarded_report absorbs it, so end_run is still
    // reached.
    guarded_report([] { message(general_f_compilationaborted); });
    end_run();
  } catch (const ECompilerAbort&) {
    guarded_report([] { message(general_f_compilationaborted); });
    end_run();
  } catch (const ECompilerAbortSilent&) {
    // The silent abort differs from the others only in giving no message.
    end_run();
  } catch (const std::bad_alloc&) {
    guarded_report([] { message(general_f_nomemoryleft); });
    end_run();
  } catch (const EInOutError& e) {
    guarded_report([&e] { message1(general_f_ioerror, e.message()); });
    end_run();
  } catch (const EOSError& e) {
    guarded_report([&e] { message1(general_f_operatingsystemerror, e.message()); });
    end_run();
  } catch (...) {
    // The flag makes the first unknown exception report itself as raised; when it is already set,
    // only the abort message follows. Either way the exception is passed on after the shutdown.
    if (!exception_raised) {
      exception_raised = true;
      guarded_report([] { message(general_e_compilationraised); });
    } else {
      guarded_report([] { message(general_f_compilationaborted); });
    }
    end_run();
    throw;
  }
  // Also reached after a handled abort, so status is read when the start-up rows have already been
  // stopped.
  return status.error_count != 0 ? 1 : 0;
}

}  // namespace zrk
