/*
 * Formats the compiler's messages, sends them to the console, the redirect file or the report
 * file, and supplies the default behaviour behind the replaceable hooks. The do_ pointers start
 * out at the def_ functions, which take position, verbosity and output targets from the shared
 * status record. Failed writes become EInOutError; for a status file, the file is dropped and its
 * flag cleared before the error travels on, so the next message takes another route.
 */
#include "core/comphook.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "core/finput.h"
#include "core/globals.h"
#include "core/systems.h"

namespace zrk {

TCompilerStatusInfo status;
// Stored without a trailing blank; def_comment adds one behind a kind that is not empty.
std::string fatalstr = "Fatal:", errorstr = "Error:", warningstr = "Warning:", notestr = "Note:",
            hintstr = "Hint:";

tstatusproc do_status = def_status;
tcommentproc do_comment = def_comment;
tdointernalerrorproc do_internalerror = def_internalerror;
tcheckverbosityproc do_checkverbosity = def_checkverbosity;
tsymbolinfoproc do_initsymbolinfo = def_initsymbolinfo;
tsymbolinfoproc do_donesymbolinfo = def_donesymbolinfo;
tsymbolinfoproc do_extractsymbolinfo = def_extractsymbolinfo;
bool needsymbolinfo = false;
topeninputfileproc do_openinputfile = def_openinputfile;
tgetnamedfiletimeproc do_getnamedfiletime = def_getnamedfiletime;

namespace {

// The run-time library's write error, with the text of the failure.
[[noreturn]] void raise_write_error(int err) {
  const bool full = err == ENOSPC || err == EFBIG || err == EDQUOT;
  throw EInOutError(full ? "Disk Full" : "Disk write error", 101);
}

// Runs a write, flush or close of a status file; one that fails gives the
// file up before the error is passed on.
template <class F>
void guard_file(TStatusFile& file, bool& inuse, F&& op) {
  // The file may already be closed here, since fail() and close() drop it before raising;
  // discard() then does nothing. The flag must be cleared before the rethrow, because whoever
  // reports the error may come back through def_comment.
  try {
    op();
  } catch (const EInOutError&) {
    file.discard();
    inuse = false;
    throw;
  }
}

}  // namespace

bool TStatusFile::open_append(const std::string& name) {
  // Closing a file that is still open can itself raise its write error, before the new name is
  // tried.
  close();
  f_ = std::fopen(name.c_str(), "a");
  return f_ != nullptr;
}

void TStatusFile::fail() {
  // Saved first, because the fclose in discard() may overwrite errno.
  const int err = errno;
  discard();
  raise_write_error(err);
}

void TStatusFile::close() {
  if (f_ == nullptr) return;
  // The error flag and errno have to be read before fclose, which ends the stream. f_ is reset
  // before anything is raised, so a later discard() or the destructor cannot close it twice. If
  // fclose itself fails, its own errno decides the text.
  const bool failed = std::ferror(f_) != 0;
  const int err = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (failed || !closed) raise_write_error(closed ? err : errno);
}

void TStatusFile::discard() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
}

void TStatusFile::writeln(const std::string& line) {
  // Without an open file the line is silently dropped.
  if (f_ == nullptr) return;
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || std::fputc('\n', f_) == EOF) fail();
}

void TStatusFile::flush() {
  if (f_ != nullptr && (std::fflush(f_) != 0 || std::ferror(f_) != 0)) fail();
}

void writeconsole(FILE* f, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) raise_write_error(errno);
}

void flushconsole(FILE* f) {
  if (std::fflush(f) != 0 || std::ferror(f) != 0) raise_write_error(errno);
}

void TCompilerStatusInfo::write_redirect(const std::string& text) {
  guard_file(redirect_file, to_redirect, [&] { redirect_file.writeln(text); });
}

void TCompilerStatusInfo::write_report(const std::string& text) {
  guard_file(report_file, report_open, [&] { report_file.writeln(text); });
}

void TCompilerStatusInfo::flush_redirect() {
  guard_file(redirect_file, to_redirect, [&] { redirect_file.flush(); });
}

void TCompilerStatusInfo::close_redirect() {
  guard_file(redirect_file, to_redirect, [&] { redirect_file.close(); });
}

void TCompilerStatusInfo::close_report() {
  guard_file(report_file, report_open, [&] { report_file.close(); });
}

void TCompilerStatusInfo::clear() {
  // Uses discard(), not close(), so resetting the record never raises. The result differs from a
  // fresh record: verbosity_mask is 0 instead of 7, max_errors 0 instead of 50, and the sizes 0
  // instead of -1.
  redirect_file.discard();
  report_file.discard();
  module_name.clear();
  module_unit_file.clear();
  source_dir.clear();
  source_name.clear();
  line = column = 0;
  module_state.clear();
  compiled_lines = error_count = warning_count = note_count = hint_count = 0;
  code_size = data_size = 0;
  main_is_program = main_is_package = main_is_library = skip_error = false;
  show_numbers = false;
  verbosity_mask = 0;
  max_errors = 0;
  warnings_as_errors = notes_as_errors = hints_as_errors = error_limit_reported = false;
  to_stderr = to_redirect = report_open = alt_style = sources_available = full_path = false;
}

namespace {

bool shown(uint32_t level) {
  // Each level bit inside level_all must be in the mask; level_lineinfo lies outside it and does
  // not count. With mask 7, 0x10000002 (error with line info) is shown, but 0x22 (error and hint)
  // is not, as 0x20 is left over.
  return level != 0 && (level & level_all & ~static_cast<uint32_t>(status.verbosity_mask)) == 0;
}

// The name of a source file in the alternative message style.
std::string alt_style_name() {
  std::string name = status.source_name;
  bool keep_case = source_info.flags.contains(tf_files_case_sensitive) ||
                   source_info.flags.contains(tf_files_case_aware);
  for (char& c : name) {
    if (c == '\\') c = '/';
    if (!keep_case && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

bool def_status() {
  if (!(status.verbosity_mask & level_status)) return false;
  // Past the first compiled line, only line numbers divisible by 100 report: 300 does, 250 does
  // not.
  if (status.compiled_lines != 1 && status.line % 100 != 0) return false;
  std::string text;
  if (status.line > 0) text = std::to_string(status.line) + " ";
  struct mallinfo2 mi = mallinfo2();
  text += std::to_string(mi.uordblks / 1024) + "/" + std::to_string(mi.arena / 1024) + " Kb Used";
  writeconsole(stdout, text + "\n");
  return false;
}

bool def_comment(uint32_t level, const std::string& text) {
  // Bits missing from the mask are gone before the kind is chosen, so a hint (0x20) under mask 7
  // gives 0 and reaches the report without a prefix.
  const uint32_t m = level & static_cast<uint32_t>(status.verbosity_mask);
  std::string kind;
  if (status.alt_style) {
    if (m == level_hint || m == level_note || m == level_warning)
      kind = "warning:";
    else if (m == level_error || m == level_fatal)
      kind = "error:";
  } else {
    switch (m) {
      case level_hint: kind = hintstr; break;
      case level_note: kind = notestr; break;
      case level_warning: kind = warningstr; break;
      case level_error: kind = errorstr; break;
      case level_fatal: kind = fatalstr; break;
      case level_unitinfo: {
        kind = "(" + status.module_name + ")";
        // Pads to ten characters so that the texts line up: "(system)" has eight and gets two
        // blanks.
        if (kind.size() < 10) kind.append(10 - kind.size(), ' ');
        break;
      }
      default: break;
    }
  }
  std::string pos;
  if ((level & level_lineinfo) && !status.source_name.empty() && status.line > 0) {
    const std::string line = std::to_string(status.line);
    if (status.column > 0) {
      if (status.alt_style)
        pos = alt_style_name() + ":" + line + ":" + std::to_string(status.column) + ":";
      else
        pos = status.source_name + "(" + line + "," + std::to_string(status.column) + ")";
      if (status.full_path) {
        // source_dir is put in front as it is, so it must bring its own trailing separator.
        if (status.sources_available)
          pos = status.source_dir + pos;
        else
          pos = status.module_unit_file + ":" + pos;
      }
    } else if (status.alt_style) {
      pos = alt_style_name() + ":" + line + ":";
    } else {
      pos = status.source_name + "(" + line + ")";
    }
  }
  if (!pos.empty()) pos += ' ';
  if (!kind.empty()) kind += ' ';
  std::string stamp;
  if (status.verbosity_mask & level_timestamps) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "[%.3f] ", elapsed_seconds());
    stamp = buf;
  }
  // Standard error takes precedence over the redirect file, and that over standard output. A write
  // error raised here leaves the function before the report is written.
  if (shown(level)) {
    const std::string line = stamp + pos + kind + text + "\n";
    if (status.to_stderr) {
      writeconsole(stderr, line);
      flushconsole(stderr);
    } else if (status.to_redirect) {
      status.write_redirect(stamp + pos + kind + text);
    } else {
      writeconsole(stdout, line);
    }
  }
  // The report also receives messages the mask hides, each led by its full level in hex, such as
  // "10000002:" for an error with line info.
  if (status.report_open) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08" PRIX32 ":", level);
    status.write_report(hex + stamp + pos + kind + text);
  }
  return false;
}

bool def_internalerror(int64_t nr) {
  // Called through the pointer, so a replaced comment hook sees internal errors too.
  do_comment(level_fatal | level_lineinfo, "Internal error " + std::to_string(nr));
  return true;
}

// An open report records every level, so hidden messages must still count as wanted.
bool def_checkverbosity(uint32_t level) { return status.report_open || shown(level); }

void def_initsymbolinfo() {}
void def_donesymbolinfo() {}
void def_extractsymbolinfo() {}

std::unique_ptr<tinputfile> def_openinputfile(const std::string& filename) {
  return std::make_unique<tdosinputfile>(filename);
}

int32_t def_getnamedfiletime(const std::string& filename) {
  // The modification time in seconds; -1 for a file that is not there.
  struct stat st {};
  // Directories and other non-regular files also give -1.
  if (::stat(filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int32_t>(st.st_mtime);
}

}  // namespace zrk
