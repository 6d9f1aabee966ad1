/*
 * Runs the compiler as one process: start the table, compile, stop the table, return the status.
 * An exception from the first two steps becomes a report on standard output, written before the
 * table is stopped.
 */
#include "core/zrk.h"

#include <cstdio>
#include <exception>
#include <new>

#include "core/compiler.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "core/startup.h"

namespace zrk {

void init_all_units() { compiler_startup().start(registrations_row); }

void done_all_units() { compiler_startup().stop(); }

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

// Building the text can itself throw, for instance when memory has run out; it is swallowed here
// because zrk_main calls this inside its handlers, where a new exception would escape.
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
  // Stays 1 unless compile returns, so the handlers only have to report.
  int result = 1;
  processstate.exits_after_run = true;
  try {
    init_all_units();
    result = compile("");
  } catch (const ERunError& e) {
    report_runtime_error(e.errorcode, e.message());
  } catch (const std::bad_alloc&) {
    // Must stand before the handler of its base class std::exception, which would report 217.
    report_runtime_error(203, "Out of memory");
  } catch (const EInOutError& e) {
    report_runtime_error(e.errorcode, e.message());
  } catch (const std::exception& e) {
    report_runtime_error(217, e.what());
  } catch (...) {
    report_runtime_error(217, "Unknown exception");
  }
  try {
    // Runs after a failure too; an exception here turns even a successful result into 1.
    done_all_units();
  } catch (...) {
    result = 1;
  }
  return result;
}

}  // namespace zrk
