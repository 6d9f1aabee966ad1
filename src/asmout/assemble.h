// Assembler output: the registry of assembler writers, the writer base that
// names a module's output files, the buffered file (or pipe) the writers
// print into, and the external assembler that turns that file into an
// object file or records the command in the assemble-and-link script.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/cclasses.h"
#include "core/globtype.h"
#include "core/systems.h"

namespace zrk {

class TAsmLabel;
class TAsmList;
class tinputfile;

// Where a part file of a smart-linked module starts.
enum tcutplace : uint8_t { cut_normal = 0, cut_begin = 1, cut_end = 2 };

// The base of every assembler writer: the files one module produces.
class TAssembler : public TObject {
 public:
  // From the current module: its assembler, object and compiled-unit file
  // names (the last only when it has an output path), output path, lower-
  // case name and smart-link prefix.  Empties the run's list of smart-link
  // object files.
  TAssembler(const tasminfo& info, bool smart);
  // Writes the module's object file (or what stands for it).
  virtual void makeobject() = 0;
  // Writing a module routine by routine while it is compiled: whether this
  // writer can; then startstream (the file or pipe opened, the lists before
  // the routines written), streamroutines for each routine (its items
  // written and freed, the label of each label item written added to
  // labels), and finishstream (the rest of the module, then the
  // object as makeobject makes it) or discardstream (the module failed:
  // nothing of it stays).
  virtual bool canstream() { return false; }
  virtual void startstream() {}
  virtual void streamroutines(TAsmList&, std::vector<TAsmLabel*>&) {}
  virtual void finishstream() {}
  virtual void discardstream() {}
  // Names the next part file of a smart-linked module (fatal 08000 beyond
  // 999999 parts) and records its object file in the run's list.
  void nextsmartname(tcutplace place);

  const tasminfo* asminfo;
  std::string outputpath;  // the smart-link directory in smart-link mode
  std::string modulename;  // lower case
  std::string asmfilename;
  std::string objfilename;
  std::string unitfilename;
  std::string smartlinkprefix;
  bool smartlink;
  int32_t partcount = 0;
  int32_t headercount = 0;
};

class TExternalAssembler;

// Size of the output buffer.
constexpr size_t asmoutbuffersize = 131072;

// Writes v in decimal at `at`, which has room for 21 bytes (the longest
// 64-bit number with its sign), and returns the end: the bytes of
// std::to_chars, with the values below 1000 (most offsets and immediates
// of a line) written without its length count.
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
inline char* decimal_text(char* at, T v) {
  bool small;
  if constexpr (std::is_signed_v<T>)
    small = v >= 0 && v < 1000;
  else
    small = v < 1000;
  if (!small) return std::to_chars(at, at + 21, v).ptr;
  auto u = static_cast<unsigned>(v);
  if (u >= 100) {
    *at++ = static_cast<char>('0' + u / 100);
    u %= 100;
    *at++ = static_cast<char>('0' + u / 10);
  } else if (u >= 10) {
    *at++ = static_cast<char>('0' + u / 10);
  }
  *at++ = static_cast<char>('0' + u % 10);
  return at;
}

// The buffered text the writers print into: the assembler file on disk, or
// a pipe into the assembler's standard input (-ap).  Any create, write or
// close that fails sets the I/O error flag for the rest of its life; the
// assembler is then not run.
class TExternalAssemblerOutputFile : public TObject {
 public:
  explicit TExternalAssemblerOutputFile(TExternalAssembler* owner);
  // A file or pipe left open is closed without further messages.
  ~TExternalAssemblerOutputFile() override;
  TExternalAssemblerOutputFile(const TExternalAssemblerOutputFile&) = delete;
  TExternalAssemblerOutputFile& operator=(const TExternalAssemblerOutputFile&) = delete;

  // Opens the current file (naming the next part first in smart-link
  // mode): error 09002 when it can't be created.  For a pipe the
  // assembler is started here, directly, never through a shell.
  void asmcreate(tcutplace place);
  // Flushes and closes; the file gets the date of the compiled-unit file.
  // Closing a pipe waits for the assembler (error 09007 when it fails).
  void asmclose();

  void asmwrite(char c);
  void asmwrite(std::string_view s);
  void asmwriteln(char c);
  void asmwriteln(std::string_view s);
  void asmwritepchar(const char* p);
  // The writers' inline forms of asmwrite for text, a character and a
  // number in decimal: the same bytes and the same flushes, without a
  // call while the buffer has room.
  void put(std::string_view s) {
    if (fill_ + s.size() < asmoutbuffersize)
      append(s.data(), s.size());
    else
      asmwrite(s);
  }
  void put(char ch) {
    if (fill_ < asmoutbuffersize - 1) {
      buffer_[fill_++] = ch;
      ++writtensize_;
    } else {
      asmwrite(ch);
    }
  }
  // put(name) for a name of at most 16 bytes kept in text16, a block of
  // 16 bytes (beyond the name's end they are not written out): the copy is
  // one block move.
  void putpadded(const char* text16, std::string_view name) {
    if (name.size() <= 16 && fill_ + 16 < asmoutbuffersize) {
      std::memcpy(buffer_.get() + fill_, text16, 16);
      fill_ += name.size();
      writtensize_ += static_cast<int32_t>(name.size());
    } else {
      put(name);
    }
  }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  void putint(T v) {
    constexpr size_t room = 21;  // the longest 64-bit number with its sign
    if (fill_ + room < asmoutbuffersize) {
      char* start = buffer_.get() + fill_;
      const size_t n = static_cast<size_t>(decimal_text(start, v) - start);
      fill_ += n;
      writtensize_ += static_cast<int32_t>(n);
      return;
    }
    char buf[room];
    put(std::string_view(buf, static_cast<size_t>(decimal_text(buf, v) - buf)));
  }
  // A line written in place, for the writers' most frequent lines: place()
  // is where the next byte goes, and a writer holds that place in a local
  // pointer while it writes at most line_slack bytes at a time, as long as
  // it stays below placelimit(); longer text goes through putat.  endline
  // takes everything written up to the pointer and ends the line: the same
  // bytes as put and asmln, and the buffer's fill moves once per line.
  static constexpr size_t line_slack = 32;
  char* place() { return buffer_.get() + fill_; }
  // Whether n bytes can be written at place() and the line still ended
  // there.
  bool hasroom(size_t n) const { return fill_ + n + line_slack < asmoutbuffersize - 1; }
  const char* placelimit() const { return buffer_.get() + (asmoutbuffersize - 1 - line_slack); }
  // Takes the text up to at, writes s with put and gives the new place.
  char* putat(char* at, std::string_view s) {
    takeupto(at);
    put(s);
    return place();
  }
  void endline(char* at) {
    if (lineend1_ != 0 && at < placelimit()) {
      *at++ = lineend1_;
      takeupto(at);
      return;
    }
    takeupto(at);
    asmln();
  }
  // The line end: the target's with -st, the host's otherwise (chosen when
  // the file is created).
  virtual void asmln();
  void asmflush();
  void asmclear() { fill_ = 0; }
  void markempty() { markedsize_ = writtensize_; }
  // True (and the buffer discarded) when nothing was written since
  // markempty.
  bool clearifempty();
  // After a successful assembly: keeps the file with -a, records its
  // deletion in the script in script mode, else deletes it.
  virtual void removeasm();

  // Closes without assembling: a pipe's assembler is stopped and waited
  // for, a file is closed; the caller removes what was written.
  void abandon();

  bool ioerror() const { return ioerror_; }
  // The error code of the first failure, 0 when it had none.
  int ioerrorcode() const { return ioerrorcode_; }
  // Whether the failure has been reported (by 09002 or by the writer).
  bool ioerrorreported() const { return reported_; }
  void setioerrorreported() { reported_ = true; }
  int32_t writtensize() const { return writtensize_; }
  size_t bufferfill() const { return fill_; }

 private:
  // The bytes written in place up to at become part of the buffer's text.
  void takeupto(const char* at) {
    const auto n = static_cast<size_t>(at - place());
    fill_ += n;
    writtensize_ += static_cast<int32_t>(n);
  }
  void append(const char* p, size_t n) {
    std::memcpy(buffer_.get() + fill_, p, n);
    fill_ += n;
    writtensize_ += static_cast<int32_t>(n);
  }
  // The line end of the current settings into lineend_.
  void choose_lineend();
  void fail(int code);
  bool openpipe();
  void closepipe();

  TExternalAssembler* owner_;
  int32_t writtensize_ = 0;
  int32_t markedsize_ = 0;
  size_t fill_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::string lineend_;
  char lineend1_ = 0;  // the line end when it is one character, else 0
  int fd_ = -1;
  pid_t child_ = -1;     // the assembler reading the pipe
  bool piping_ = false;  // fd_ is the pipe's write end
  void (*oldsigpipe_)(int) = SIG_DFL;
  bool ioerror_ = false;
  int ioerrorcode_ = 0;
  bool reported_ = false;
};

// A writer that prints assembler text and runs an external assembler on
// it.  The text writers override writeasmlist (and writetree); everything
// else comes from here.
class TExternalAssembler : public TAssembler {
 public:
  // In smart-link mode the output path becomes the smart-link directory,
  // which is made ready (stale parts deleted).
  TExternalAssembler(const tasminfo& info, bool smart);
  ~TExternalAssembler() override;

  // Creates the file, writes the module's lists, closes it and assembles.
  void makeobject() override;
  void startstream() override;
  void finishstream() override;
  void discardstream() override;
  virtual std::string single2str(float x);
  virtual std::string double2str(double x);
  virtual std::string extended2str(double x);
  // With -ap, unless -a, -s or -st, for the assemblers that read their
  // standard input.
  virtual bool dopipe();
  virtual bool rerunassembler() { return false; }
  // Assembles the current file (nothing more to do for a pipe).  A file
  // whose writing failed is not assembled: error 09040 (unless reported
  // already), and neither the incomplete file nor an object file of an
  // earlier run stays.  An object file is also removed before the
  // assembler runs and after it failed.
  virtual bool doassemble();
  virtual void writetree(TAsmList&) {}
  virtual void writeasmlist() {}
  // The pieces of writeasmlist for a module written routine by routine:
  // what comes before the first routine, and what follows the last.
  virtual void writestreamhead() {}
  virtual void writestreamtail() {}
  // The description's command template with its placeholders filled in.
  virtual std::string makecmdline();

  void createsmartlinkpath(const std::string& s);
  // The assembler program: searched once per assembler per run (-FD,
  // then the compiler's directory and PATH); error 09005 and script mode
  // when not found.
  std::string findassembler();
  // Runs the assembler directly, or records it in the script in script
  // mode.  Error 09007 for an exit code other than 0, 09008 (and script
  // mode) when it can't be started.
  bool callassembler(const std::string& command, const std::string& para);

  std::unique_ptr<TExternalAssemblerOutputFile> writer;
  tfileposinfo lastinfo;
  tinputfile* lastinfile = nullptr;
  tinputfile* previnfile = nullptr;
  uint8_t lastsectype = 0;  // the assembler lists' section kind

 private:
  void discard_failed_output();
};

// Creates the writer of a description; `smart` selects smart-link output.
using TAssemblerClass = std::unique_ptr<TAssembler> (*)(const tasminfo& info, bool smart);

template <class T>
std::unique_ptr<TAssembler> assemblerclass(const tasminfo& info, bool smart) {
  return std::make_unique<T>(info, smart);
}

// Writer class per assembler id, parallel to asminfos.
extern std::array<TAssemblerClass, tasm_count> CAssembler;

// Stores a copy of the description in asminfos and the class in CAssembler.
// A taken slot prints a warning line on standard output and is overwritten.
void registerassembler(const tasminfo& info, TAssemblerClass cls);

// Writes and assembles the current module with the writer registered for
// the selected assembler (fatal 08001 when there is none).  A module whose
// routines were written as they were compiled is finished by the writer
// that wrote them.
void generateasm(bool smart);

// Start-up row "assembler stream": binds casmlistsink (asmlist/aasmdata.h)
// to the writer registered for the selected assembler.
void assemble_initialization();

// Script mode (-s, or after 09005 and 09008): assembler commands go into
// the assemble-and-link script instead of being run.
bool asm_script_mode();
void switch_on_asm_script_mode();

// The assembler searched for last and the program found for it; the
// search runs once per assembler per run.
struct tassemblerstate {
  tasm lastas = as_none;
  std::string lastasbin;
};
extern tassemblerstate assemblerstate;

// Start and end of a run: a fresh search state.
void initassemblersearch();
void doneassemblersearch();

}  // namespace zrk
