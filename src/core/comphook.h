// The compiler status record, the replaceable output hooks and the
// exceptions that end a compilation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/globtype.h"

namespace zrk {

class tinputfile;

// Verbosity level bits of a message and of the verbosity mask.
constexpr uint32_t level_fatal = 0x1;
constexpr uint32_t level_error = 0x2;
constexpr uint32_t level_option = 0x4;
constexpr uint32_t level_warning = 0x8;
constexpr uint32_t level_note = 0x10;
constexpr uint32_t level_hint = 0x20;
constexpr uint32_t level_info = 0x1000;
constexpr uint32_t level_status = 0x2000;
constexpr uint32_t level_unitinfo = 0x4000;
constexpr uint32_t level_tried = 0x8000;
constexpr uint32_t level_conditional = 0x10000;
constexpr uint32_t level_debug = 0x20000;
constexpr uint32_t level_executable = 0x40000;
constexpr uint32_t level_timestamps = 0x80000;
constexpr uint32_t level_all = 0x0FFFFFFF;
constexpr uint32_t level_lineinfo = 0x10000000;
// The error-class levels: fatal, error, option, warning, note and hint.
constexpr uint32_t level_errorclass = 0xFFF;

// An output file of the status record (redirect file, report file).  A
// write, flush or close that fails closes the file and raises EInOutError
// (run-time error 101).
class TStatusFile {
 public:
  ~TStatusFile() { discard(); }
  bool is_open() const { return f_ != nullptr; }
  // Opens for appending, creating the file when it does not exist.
  bool open_append(const std::string& name);
  void close();
  void writeln(const std::string& line);
  void flush();
  // Closes without looking at errors.
  void discard();

 private:
  [[noreturn]] void fail();
  FILE* f_ = nullptr;
};

struct TCompilerStatusInfo {
  std::string module_name;
  std::string module_unit_file;
  std::string source_dir;
  std::string source_name;
  int32_t line = 0;
  int32_t column = 0;
  std::string module_state;
  int32_t compiled_lines = 0;
  int32_t error_count = 0;
  int32_t warning_count = 0;
  int32_t note_count = 0;
  int32_t hint_count = 0;
  int64_t code_size = -1;
  int64_t data_size = -1;
  bool main_is_program = false;
  bool main_is_package = false;
  bool main_is_library = false;
  // Set after "There were $1 errors compiling module", so that the checks
  // after it go on.
  bool skip_error = false;
  bool show_numbers = false;
  int32_t verbosity_mask = 7;
  int32_t max_errors = 50;
  bool warnings_as_errors = false;
  bool notes_as_errors = false;
  bool hints_as_errors = false;
  bool error_limit_reported = false;
  bool to_stderr = false;
  bool to_redirect = false;
  bool report_open = false;
  bool alt_style = false;
  bool sources_available = false;
  bool full_path = false;
  TStatusFile redirect_file;
  TStatusFile report_file;

  // Clears every field to its zero value (files closed).
  void clear();

  // Writes, flushes and closes of the redirect and report files.  One that
  // fails gives the file up (to_redirect or report_open cleared), so that
  // later messages, the report of the error among them, go to the console.
  void write_redirect(const std::string& text);
  void write_report(const std::string& text);
  void flush_redirect();
  void close_redirect();
  void close_report();
};

extern TCompilerStatusInfo status;

// Standard output and standard error as the hooks write them: a write or
// flush that fails, or a flush of a stream with an earlier failed write,
// raises EInOutError (run-time error 101), so that no lost output goes
// unnoticed.
void writeconsole(FILE* f, const std::string& text);
void flushconsole(FILE* f);

// Kind prefixes of the message line, reloaded from messages 01012..01016.
extern std::string fatalstr, errorstr, warningstr, notestr, hintstr;

// Output hooks; an embedding program may replace any of them.
using tstatusproc = bool (*)();
using tcommentproc = bool (*)(uint32_t level, const std::string& text);
using tdointernalerrorproc = bool (*)(int64_t nr);
using tcheckverbosityproc = bool (*)(uint32_t level);
using tsymbolinfoproc = void (*)();
using topeninputfileproc = std::unique_ptr<tinputfile> (*)(const std::string& filename);
using tgetnamedfiletimeproc = int32_t (*)(const std::string& filename);

bool def_status();
bool def_comment(uint32_t level, const std::string& text);
bool def_internalerror(int64_t nr);
bool def_checkverbosity(uint32_t level);
void def_initsymbolinfo();
void def_donesymbolinfo();
void def_extractsymbolinfo();
std::unique_ptr<tinputfile> def_openinputfile(const std::string& filename);
int32_t def_getnamedfiletime(const std::string& filename);

extern tstatusproc do_status;
extern tcommentproc do_comment;
extern tdointernalerrorproc do_internalerror;
extern tcheckverbosityproc do_checkverbosity;
extern tsymbolinfoproc do_initsymbolinfo;
extern tsymbolinfoproc do_donesymbolinfo;
extern tsymbolinfoproc do_extractsymbolinfo;
extern bool needsymbolinfo;
extern topeninputfileproc do_openinputfile;
extern tgetnamedfiletimeproc do_getnamedfiletime;

// Ends the compilation after a fatal message, the error limit, an internal
// error or a hook asking for it.
class ECompilerAbort : public Exception {
 public:
  ECompilerAbort() : Exception("Compilation Aborted") {}
};

// Ends the compilation without a further message.
class ECompilerAbortSilent : public Exception {
 public:
  ECompilerAbortSilent() : Exception("Compilation Aborted") {}
};

// Abort by user interrupt.
class EControlCAbort : public Exception {
 public:
  EControlCAbort() : Exception("Compilation Aborted") {}
};

}  // namespace zrk
