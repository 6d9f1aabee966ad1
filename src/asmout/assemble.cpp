/*
 * Takes a module's assembler text from a writer class to an object file. The registered class is
 * created for the selected assembler and either writes the whole module in makeobject or is fed
 * routine by routine between startstream and finishstream. Both roads run asmcreate, the text,
 * asmclose and doassemble, in that order. The text goes through one buffer into a file or straight
 * into a running assembler, as dopipe decides from the current switches. Write errors are
 * remembered in the output file and acted on in doassemble. Once script mode is on, commands are
 * collected in ASMRES instead of being run.
 */
#include "asmout/assemble.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/triplet.h"
#include "core/verbose.h"
#include "link/cscript.h"
#include "link/link.h"
#include "modules/fmodule.h"

extern char** environ;

namespace zrk {

// Value-initialised, so an id without a registered writer holds a null class, which generateasm
// and make_routine_sink test for.
std::array<TAssemblerClass, tasm_count> CAssembler{};
tassemblerstate assemblerstate;

// A second registration of the same id gives the warning, but its class still replaces the earlier
// one.
void registerassembler(const tasminfo& info, TAssemblerClass cls) {
  if (store_registered(asminfos, info.id, info, "Assembler"))
    std::fputs("Warning: Assembler is already registered!\n", stdout);
  CAssembler[info.id] = cls;
}

void generateasm(bool smart) {
  // A module already being written in pieces has its head and routines in the output, so it is
  // only completed here; creating a second writer would truncate that file and start again.
  if (current_asmdata && current_asmdata->streaming()) {
    current_asmdata->finish_stream();
    return;
  }
  const TAssemblerClass cls = CAssembler[target_asm.id];
  // The call below needs a non-null class, so this message must not return.
  if (cls == nullptr) message(asmw_f_selectedassembleroutput);
  std::unique_ptr<TAssembler> writer = cls(target_asm, smart);
  writer->makeobject();
}

namespace {

// The writer of a module written routine by routine.  Made at the end of
// the module's first routine; when it is freed unfinished, what it wrote
// goes.
class TRoutineTextSink : public TAsmListSink {
 public:
  // Opens the output and writes the file header at once, so a sink should be made only when
  // routines are ready to follow.
  explicit TRoutineTextSink(std::unique_ptr<TAssembler> w) : writer_(std::move(w)) { writer_->startstream(); }
  ~TRoutineTextSink() override {
    if (!finished_) writer_->discardstream();
  }
  TRoutineTextSink(const TRoutineTextSink&) = delete;
  TRoutineTextSink& operator=(const TRoutineTextSink&) = delete;

  void take_procedures(TAsmData& data, std::vector<TAsmLabel*>& labels) override {
    writer_->streamroutines(data.list(al_procedures), labels);
  }
  void finish(TAsmData&) override {
    // Set before the tail is written: if finishstream throws, the destructor must not call
    // discardstream on a writer that may already be closed.
    finished_ = true;
    writer_->finishstream();
  }

 private:
  std::unique_ptr<TAssembler> writer_;
  bool finished_ = false;
};

// Returns null when no class is registered or the writer cannot work in pieces. The GNU writer,
// for example, refuses in smart-link mode, though false is passed for that here.
std::unique_ptr<TAsmListSink> make_routine_sink(TAsmData&) {
  const TAssemblerClass cls = CAssembler[target_asm.id];
  if (cls == nullptr) return nullptr;
  std::unique_ptr<TAssembler> writer = cls(target_asm, false);
  if (!writer->canstream()) return nullptr;
  return std::make_unique<TRoutineTextSink>(std::move(writer));
}

}  // namespace

void assemble_initialization() { casmlistsink = make_routine_sink; }

bool asm_script_mode() { return current_settings.global_switches.contains(gs_asm_extern); }

// Sets the switch in both records: gs() sees it at once, and a later copy of init_settings into
// the current settings does not lose it. From then on dopipe returns false, even for a writer that
// was created earlier.
void switch_on_asm_script_mode() {
  current_settings.global_switches.include(gs_asm_extern);
  init_settings.global_switches.include(gs_asm_extern);
}

// Forgets the cached program, so that the next findassembler searches again. The cache is keyed by
// assembler id alone and does not notice a changed tool directory or prefix.
void initassemblersearch() { assemblerstate = tassemblerstate{}; }
void doneassemblersearch() { assemblerstate = tassemblerstate{}; }

namespace {

const tglobalswitches& gs() { return current_settings.global_switches; }

// The pipe to an assembler holds this much text (the system may cap it).
constexpr int pipe_capacity = 1 << 20;

// The ids of the assemblers that can read their standard input.
constexpr uint8_t piping_assemblers[] = {1, 18, 26, 30, 45, 50, 51, 80};

bool pipes_input(tasm id) {
  return std::find(std::begin(piping_assemblers), std::end(piping_assemblers), id) !=
         std::end(piping_assemblers);
}

// "-" for the assemblers that name their standard input so.
bool names_stdin(tasm id) {
  const int i = static_cast<int>(id);
  return i == 44 || i == 50 || i == 51;
}

}  // namespace

// ---------------------------------------------------------------------------
// TAssembler

TAssembler::TAssembler(const tasminfo& info, bool smart) : asminfo(&info), smartlink(smart) {
  // The names below are copied from current_module, so it has to be set before a writer is
  // constructed; later changes to the module's names do not reach the writer.
  if (current_module == nullptr) internalerror(2026122805);
  const tmodule& m = *current_module;
  asmfilename = m.assembler_file;
  objfilename = m.object_file;
  outputpath = m.output_dir;
  modulename = lower(m.upper_name);
  smartlinkprefix = m.output_stem;
  // Left empty when the module has no output directory; asmclose then keeps the assembler file's
  // natural time stamp.
  if (!m.output_dir.empty()) unitfilename = m.unit_file;
  if (smartlinkofiles) smartlinkofiles->clear();
}

// Gives each part of a smart-linked module its own file names. With the prefix foo and both
// counters at 0, a normal cut gives foo0s1, a following begin cut foo1h2 and an end cut after that
// foo1t3. The part number rises at every cut, so names stay distinct even when the header number
// does not change.
void TAssembler::nextsmartname(tcutplace place) {
  ++partcount;
  if (partcount > 999999) message(asmw_f_toomanyassemblerfiles);
  if (place == cut_begin) ++headercount;
  const char kind = place == cut_begin ? 'h' : place == cut_normal ? 's' : 't';
  const std::string stem = smartlinkprefix + tostr(headercount) + kind + tostr(partcount);
  asmfilename = outputpath + fixfilename(stem + target_info.ext_asm);
  objfilename = outputpath + fixfilename(stem + target_info.ext_obj);
  // In creation order, for the static library and its clean-up.
  if (smartlinkofiles) smartlinkofiles->concat(objfilename);
}

// ---------------------------------------------------------------------------
// TExternalAssemblerOutputFile

TExternalAssemblerOutputFile::TExternalAssemblerOutputFile(TExternalAssembler* owner)
    : owner_(owner), buffer_(std::make_unique<char[]>(asmoutbuffersize)) {
  choose_lineend();
}

// Text that will be assembled on the target takes the target's line end, other text that of the
// host. lineend1_ is 0 when the line end is longer than one character.
void TExternalAssemblerOutputFile::choose_lineend() {
  const tsysteminfo& sys = gs().contains(gs_asm_on_target) ? target_info : source_info;
  lineend_ = sys.line_end.empty() ? std::string("\n") : sys.line_end;
  lineend1_ = lineend_.size() == 1 ? lineend_[0] : 0;
}

// Cleans up when neither asmclose nor abandon ran; both leave fd_ at -1 and piping_ false, so
// nothing is closed twice. Closing the pipe before waiting matters: the assembler ends only after
// it sees the end of its input.
TExternalAssemblerOutputFile::~TExternalAssemblerOutputFile() {
  if (piping_) {
    ::close(fd_);
    if (child_ > 0) {
      int waitstatus = 0;
      while (::waitpid(child_, &waitstatus, 0) < 0 && errno == EINTR) {
      }
    }
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

// Keeps the code of the first failure, which is the one worth reporting, since later ones are
// usually its consequences.
void TExternalAssemblerOutputFile::fail(int code) {
  if (!ioerror_) ioerrorcode_ = code;
  ioerror_ = true;
}

void TExternalAssemblerOutputFile::asmwrite(char c) {
  if (fill_ > asmoutbuffersize - 2) asmflush();
  append(&c, 1);
}

// Flushes first when the string does not fit behind the waiting text, which keeps the output in
// order. A string longer than the whole buffer then goes out in buffer-sized pieces, and the rest
// stays buffered.
void TExternalAssemblerOutputFile::asmwrite(std::string_view s) {
  if (s.empty()) return;
  if (fill_ + s.size() > asmoutbuffersize - 1) asmflush();
  while (s.size() > asmoutbuffersize) {
    append(s.data(), asmoutbuffersize);
    asmflush();
    s.remove_prefix(asmoutbuffersize);
  }
  append(s.data(), s.size());
}

void TExternalAssemblerOutputFile::asmwriteln(char c) {
  asmwrite(c);
  asmln();
}

void TExternalAssemblerOutputFile::asmwriteln(std::string_view s) {
  asmwrite(s);
  asmln();
}

// The pointer must not be null and the text must end in a zero byte, because the view measures its
// length.
void TExternalAssemblerOutputFile::asmwritepchar(const char* p) {
  std::string_view s(p);
  while (!s.empty()) {
    const size_t piece = std::min(s.size(), asmoutbuffersize);
    if (fill_ + piece > asmoutbuffersize - 1) asmflush();
    append(s.data(), piece);
    s.remove_prefix(piece);
  }
}

void TExternalAssemblerOutputFile::asmln() {
  const size_t n = lineend_.size();
  // Makes room for the complete line end, so the single-character path can store into the buffer
  // without a further check.
  if (fill_ >= asmoutbuffersize - n) asmflush();
  if (n == 1) {
    buffer_[fill_++] = lineend_[0];
    ++writtensize_;
    return;
  }
  append(lineend_.data(), n);
}

// Handles short writes by advancing done and retries after an interrupting signal. A write that
// returns 0 counts as EIO, which avoids an endless loop.
void TExternalAssemblerOutputFile::asmflush() {
  size_t done = 0;
  while (done < fill_ && fd_ >= 0 && !ioerror_) {
    const ssize_t n = ::write(fd_, buffer_.get() + done, fill_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Emptied even after an error: the text is dropped and the writers can carry on without checks,
  // while doassemble later sees the error.
  fill_ = 0;
}

// Compares the amount written with the mark, which asmcreate sets to 0, and clears the output when
// nothing was added since.
bool TExternalAssemblerOutputFile::clearifempty() {
  if (writtensize_ != markedsize_) return false;
  asmclear();
  return true;
}

bool TExternalAssemblerOutputFile::openpipe() {
  // Has to come before the command line is built, because a failed search switches script mode on,
  // and that changes what dopipe and makecmdline answer.
  const std::string program = owner_->findassembler();
  // Not found: 09005 said so, and the command goes to the script.
  if (asm_script_mode()) return false;
  const std::string cmdline = owner_->makecmdline();
  if (checkverbosity(level_executable))
    comment(level_executable, "Executing \"$1\" with command line \"$2\"", {maybequoted(program), cmdline});
  std::vector<std::string> args;
  try {
    args = splitcommandline(unixrequotewithdoublequotes(cmdline));
  } catch (const EOSError& e) {
    message1(exec_e_cantcallassemblererror, tostr(e.errorcode));
    return false;
  }
  // The array points into program and args, so neither may be changed or freed before the spawn.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the child; the copy made on descriptor 0
  // stays open. If the assembler inherited the write end, it would never see the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    message1(exec_e_cantcallassemblererror, tostr(errno));
    return false;
  }
#ifdef F_SETPIPE_SZ
  // With the default 64 KiB pipe each buffer written waits for the
  // assembler, which then waits for the next buffer: the two hardly
  // overlap.  A larger pipe lets the compiler run ahead; where the system
  // refuses, the default stays.
  (void)::fcntl(fds[1], F_SETPIPE_SZ, pipe_capacity);
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // Empties the stdio buffers first, so that earlier messages appear before anything the assembler
  // prints.
  std::fflush(nullptr);
  std::vector<char*> env = tool_environment();
  const int rc = posix_spawn(&child_, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  // The parent's read end is already closed here, so once the assembler dies no reader is left and
  // writes fail instead of blocking. posix_spawn returns its error code directly rather than in
  // errno.
  if (rc != 0) {
    ::close(fds[1]);
    child_ = -1;
    message1(exec_e_cantcallassemblererror, tostr(rc));
    return false;
  }
  fd_ = fds[1];
  piping_ = true;
  return true;
}

void TExternalAssemblerOutputFile::asmcreate(tcutplace place) {
  // Chosen again for each file, since the switches may have changed after the constructor ran.
  choose_lineend();
  // Must precede opening: both the file name and the command line for a pipe use the names set
  // here.
  if (owner_->smartlink) owner_->nextsmartname(place);
  if (owner_->dopipe()) {
    if (!owner_->smartlink)
      message1(exec_i_assemblingpipe, owner_->asmfilename);
    else if (owner_->partcount < 2)
      message1(exec_i_assemblingsmartlinking, owner_->modulename);
    // A pipe whose reader died gives write errors, not a signal.
    oldsigpipe_ = ::signal(SIGPIPE, SIG_IGN);
    if (!openpipe()) {
      fail(EPIPE);
      // openpipe or findassembler has already given a message, so discard_failed_output must not
      // add another.
      reported_ = true;
    }
  } else {
    fd_ = ::open(owner_->asmfilename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      fail(errno);
      reported_ = true;
      message1(exec_e_cantcreateassemblerfile, owner_->asmfilename);
    }
  }
  fill_ = 0;
  writtensize_ = 0;
  markedsize_ = 0;
}

// Closes the write end before waiting, as the assembler reads until end of input and both sides
// would otherwise wait for each other. A normal exit gives its own status, and death by a signal
// gives 128 plus its number, so signal 9 becomes 137.
void TExternalAssemblerOutputFile::closepipe() {
  ::close(fd_);
  fd_ = -1;
  piping_ = false;
  int waitstatus = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child_, &waitstatus, 0);
  } while (waited < 0 && errno == EINTR);
  child_ = -1;
  ::signal(SIGPIPE, oldsigpipe_);
  const int code = waited < 0              ? 1
                   : WIFEXITED(waitstatus) ? WEXITSTATUS(waitstatus)
                                           : 128 + WTERMSIG(waitstatus);
  if (code != 0) {
    message1(exec_e_errorwhileassembling, tostr(code));
    // Code 0 because there is no system error to name; the failure itself makes doassemble discard
    // the object.
    fail(0);
    reported_ = true;
  }
}

// Ends the output without flushing. With a pipe, the kill comes before the close, because closing
// first would look like a normal end of input and let the assembler finish an object from partial
// text.
void TExternalAssemblerOutputFile::abandon() {
  fill_ = 0;
  if (piping_) {
    // The text is incomplete: the assembler must not make an object of it.
    if (child_ > 0) ::kill(child_, SIGKILL);
    ::close(fd_);
    fd_ = -1;
    piping_ = false;
    int waitstatus = 0;
    while (child_ > 0 && ::waitpid(child_, &waitstatus, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    ::signal(SIGPIPE, oldsigpipe_);
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TExternalAssemblerOutputFile::asmclose() {
  asmflush();
  if (piping_) {
    closepipe();
    return;
  }
  if (fd_ < 0) return;
  struct stat unit;
  // Gives the assembler file the unit file's modification time. This comes after the flush, since
  // a later write would renew the time, and is skipped when the unit file does not exist.
  if (!owner_->unitfilename.empty() && ::stat(owner_->unitfilename.c_str(), &unit) == 0) {
    const struct timespec times[2] = {unit.st_mtim, unit.st_mtim};
    ::futimens(fd_, times);
  }
  // Some file systems report a failed write only at close, so the result counts as a write error
  // too.
  if (::close(fd_) != 0) fail(errno);
  fd_ = -1;
}

void TExternalAssemblerOutputFile::removeasm() {
  if (gs().contains(gs_asm_leave)) return;
  // In script mode the assembler has not run yet, so the deletion is queued in the script behind
  // its command.
  if (asm_script_mode()) {
    if (ASMRES) ASMRES->adddeletecommand(owner_->asmfilename);
    return;
  }
  ::unlink(owner_->asmfilename.c_str());
}

// ---------------------------------------------------------------------------
// TExternalAssembler

TExternalAssembler::TExternalAssembler(const tasminfo& info, bool smart)
    : TAssembler(info, smart), writer(std::make_unique<TExternalAssemblerOutputFile>(this)) {
  // Parts of a smart-linked module go into a directory named after the assembler file. outputpath
  // must be replaced before the first asmcreate, because nextsmartname puts it in front of every
  // part's name.
  if (smart) {
    outputpath = fixpath(changefileext(asmfilename, target_info.ext_smartlink), false);
    createsmartlinkpath(outputpath);
  }
}

TExternalAssembler::~TExternalAssembler() = default;

void TExternalAssembler::makeobject() {
  writer->asmcreate(cut_normal);
  lastinfo = tfileposinfo{};
  // No source line has the number -1, so the first item's position cannot be mistaken for one
  // already handled.
  lastinfo.line = -1;
  previnfile = nullptr;
  lastsectype = 0;
  writeasmlist();
  writer->asmclose();
  doassemble();
}

// Makes the same preparations as makeobject; a change to either has to be made in both, or the two
// roads start from different states.
void TExternalAssembler::startstream() {
  writer->asmcreate(cut_normal);
  lastinfo = tfileposinfo{};
  lastinfo.line = -1;
  previnfile = nullptr;
  lastsectype = 0;
  writestreamhead();
}

void TExternalAssembler::finishstream() {
  writestreamtail();
  writer->asmclose();
  doassemble();
}

void TExternalAssembler::discardstream() {
  const bool piped = dopipe();
  writer->abandon();
  if (!piped) ::unlink(asmfilename.c_str());
  // A piped assembler may have begun its object.
  if (piped) ::unlink(objfilename.c_str());
}

namespace {

// "0d" and the value in scientific notation, "+" in place of the blank
// before a non-negative value.
std::string real2str(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", digits, x);
  std::string s = buf;
  if (s[0] != '-') s = "+" + s;
  return "0d" + s;
}

}  // namespace

std::string TExternalAssembler::single2str(float x) { return real2str(x, 8); }
std::string TExternalAssembler::double2str(double x) { return real2str(x, 16); }
std::string TExternalAssembler::extended2str(double x) { return real2str(x, 16); }

// Each of the excluded switches needs a real file: to keep it, to assemble it from a script, or to
// assemble it on the target.
bool TExternalAssembler::dopipe() {
  return gs().contains(gs_asm_pipe) && !gs().contains(gs_asm_leave) && !gs().contains(gs_asm_extern) &&
         !gs().contains(gs_asm_on_target) && pipes_input(asminfo->id);
}

// Removes the object as well, because a piped assembler may have produced one from incomplete
// text. When no system error code was stored, the message says "write failed".
void TExternalAssembler::discard_failed_output() {
  if (!writer->ioerrorreported()) {
    const int code = writer->ioerrorcode();
    message2(exec_e_cantwriteassemblerfile, asmfilename, code != 0 ? std::strerror(code) : "write failed");
    writer->setioerrorreported();
  }
  if (!dopipe()) ::unlink(asmfilename.c_str());
  ::unlink(objfilename.c_str());
}

bool TExternalAssembler::doassemble() {
  if (writer->ioerror()) {
    discard_failed_output();
    return false;
  }
  // The piped assembler has already finished: asmclose waited for it and turned a bad exit status
  // into the write error tested above.
  if (dopipe()) return true;
  if (!asm_script_mode()) {
    if (!smartlink)
      message1(exec_i_assembling, modulename);
    else if (partcount < 2)
      message1(exec_i_assemblingsmartlinking, modulename);
  }
  bool result;
  // The old object goes before each run, so a leftover cannot pass for a new result. If
  // findassembler finds nothing, it turns script mode on, and callassembler then queues the
  // command and reports success. The loop repeats after a success for as long as rerunassembler
  // asks.
  do {
    const std::string program = findassembler();
    if (!asm_script_mode()) ::unlink(objfilename.c_str());
    result = callassembler(program, makecmdline());
  } while (result && rerunassembler());
  if (result) {
    writer->removeasm();
  } else {
    ::unlink(objfilename.c_str());
    generateerror();
  }
  return result;
}

std::string TExternalAssembler::findassembler() {
  std::string name = asminfo->asmbin;
  if (asminfo->flags.contains(af_llvm)) name += llvmutilssuffix;
  // The program lies on the target machine, so the name is returned without a search and the cache
  // is left alone.
  if (gs().contains(gs_asm_on_target))
    return utilsprefix + (target_info.ext_exe.empty() ? name : changefileext(name, target_info.ext_exe));
  const std::string file =
      utilsprefix + (source_info.ext_exe.empty() ? name : changefileext(name, source_info.ext_exe));
  if (asminfo->id != assemblerstate.lastas) {
    // Stored before the search, so a failed one is remembered too and is neither repeated nor
    // reported again for this id.
    assemblerstate.lastas = asminfo->id;
    bool found =
        !utilsdirectory.empty() && findfileindir(file, utilsdirectory, true, assemblerstate.lastasbin);
    if (!found) found = findexe(file, true, assemblerstate.lastasbin);
    if (!found) {
      // Keeps the plain file name, so that a script can still find the program wherever it is run.
      assemblerstate.lastasbin = file;
      if (!asm_script_mode()) {
        message1(exec_e_assemblernotfound, file);
        switch_on_asm_script_mode();
      }
    } else {
      message1(exec_t_usingassembler, assemblerstate.lastasbin);
    }
  }
  return assemblerstate.lastasbin;
}

namespace {

// A COFF object holds at most 32766 sections in its usual form: beyond
// that (and unless -a5 forbids it) the assembler writes the big form.
bool needs_big_obj() {
  if (target_info.system != system_aarch64_win64 || gs().contains(gs_asm_no_bigobj) || !current_asmdata)
    return false;
  // Adds up the sections of all lists: a total of 32766 keeps the usual form, 32767 asks for the
  // big one.
  int64_t sections = 0;
  for (int t = 0; t < tasmlisttype_count; ++t)
    sections += current_asmdata->list(static_cast<tasmlisttype>(t)).section_count;
  return sections > 32766;
}

}  // namespace

// Fills the placeholders of the assembler's command template; an option that does not apply
// becomes an empty text. For a pipe, $ASM is "-" or empty, depending on how the assembler is told
// to read its standard input.
std::string TExternalAssembler::makecmdline() {
  const bool ontarget = gs().contains(gs_asm_on_target);
  std::string asmname;
  if (ontarget)
    asmname = maybequoted(scriptfixfilename(asmfilename));
  else if (dopipe())
    asmname = names_stdin(asminfo->id) ? "-" : "";
  else
    asmname = maybequoted(asmfilename);
  std::vector<tplaceholder> values = {
      {"$ASM", asmname},
      {"$OBJ", maybequoted(ontarget ? scriptfixfilename(objfilename) : objfilename)},
      {"$PIC", current_settings.module_switches.contains(ms_create_pic) ? "-KPIC" : ""},
      {"$NOWARN", gs().contains(gs_asm_source) ? "" : "-W"},
      {"$ENDIAN", target_info.byte_order == endian_big ? "-mbig" : "-mlittle"},
      {"$BIGOBJ", needs_big_obj() ? "-mbig-obj" : ""},
      {"$EXTRAOPT", asmextraopt}};
  if (asminfo->flags.contains(af_llvm)) values.push_back({"$TRIPLET", targettriplet(triplet_llvm)});
  return substitute(asminfo->asmcmd, values);
}

void TExternalAssembler::createsmartlinkpath(const std::string& s) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string dir =
      s.size() > 1 && (s.back() == '/' || s.back() == '\\') ? s.substr(0, s.size() - 1) : s;
  if (fs::is_directory(dir, ec)) {
    // The object files first, then the assembler files of earlier parts.
    for (const std::string& ext : {target_info.ext_obj, target_info.ext_asm}) {
      // The matches are collected before anything is removed, because deleting entries while
      // iterating may or may not affect what the iterator still returns. Errors land in ec and are
      // ignored.
      std::vector<fs::path> stale;
      for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (matchpattern("*" + ext, e.path().filename().string())) stale.push_back(e.path());
      for (const fs::path& p : stale) fs::remove(p, ec);
    }
    return;
  }
  // Creates one level only, so the parent directory has to exist.
  fs::create_directory(dir, ec);
}

bool TExternalAssembler::callassembler(const std::string& command, const std::string& para) {
  // Here true means that the command was queued, not that an object exists. The label names the
  // module, with the part number when smart linking, as in foo(3).
  if (asm_script_mode()) {
    std::string label = modulename;
    if (smartlink) label += "(" + tostr(partcount) + ")";
    ASMRES->addasmcommand(command, para, label);
    return true;
  }
  flushoutput();
  try {
    const int code = requotedexecuteprocess(command, para);
    if (code != 0) {
      message1(exec_e_errorwhileassembling, tostr(code));
      return false;
    }
    return true;
  } catch (const EOSError& e) {
    message1(exec_e_cantcallassemblererror, tostr(e.errorcode));
    // The program could not be started at all, unlike the nonzero exit above, so later commands go
    // to the script; this call still counts as failed.
    switch_on_asm_script_mode();
    return false;
  }
}

}  // namespace zrk
