/*
 * Collects command lines and linker input as lists of lines and writes each list to disk as one
 * text file. A dialect chosen by generatescript takes commands through its add methods, which put
 * a failure check behind each assembler or linker call; its writetodisk adds the frame around them
 * and hands over to TScript::writetodisk. TLinkRes uses the same list for file names and holds
 * back a section's opening text until addfilename is called. Extension, line ends and dialect
 * follow scriptsystem, so the link-on-target switch has to be settled before a script is created.
 */
#include "link/cscript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/cfileutl.h"
#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

// Null until generateasmres runs, so that call has to come before any use of the script.
std::unique_ptr<TAsmScript> ASMRES;

namespace {

// write may take only part of the data, so the loop goes on from done: if 4 of 10 bytes were
// taken, the next call offers the other 6. An interrupted call is repeated.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The command line of a shell script: the program and every argument that
// the launcher would pass, each in single quotes.
std::string shell_command_line(const std::string& command, const std::string& options) {
  // The options are split into words first and each word is quoted anew, so a blank inside a
  // quoted argument stays in that argument. An EOSError from the splitting isn't caught here,
  // unlike in shell_word.
  std::string line = shellquoted(command);
  for (const std::string& arg : splitcommandline(unixrequotewithdoublequotes(options)))
    line += " " + shellquoted(arg);
  return line;
}

// The command line of the other dialects: the quoted program and the
// options as given.
std::string plain_command_line(const std::string& command, const std::string& options) {
  return maybequoted(command) + " " + options;
}

}  // namespace

const tsysteminfo& scriptsystem() {
  return current_settings.global_switches.contains(gs_link_on_target) ? target_info : source_info;
}

std::string scriptfixfilename(const std::string& name) {
  return current_settings.global_switches.contains(gs_link_on_target) ? targetfixfilename(name)
                                                                      : fixfilename(name);
}

std::string shellquoted(const std::string& s) {
  // The shell knows no escape inside single quotes, so a quote in the text closes it, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. An empty string gives '', which
  // still counts as an argument.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// ---------------------------------------------------------------------------
// TScript

TScript::TScript(const std::string& name) : scriptname(fixfilename(name)) {}

std::unique_ptr<TScript> TScript::createexec(const std::string& name) {
  auto script = std::make_unique<TScript>(name);
  script->makeexec();
  return script;
}

// Sets only the name and the flag; the permission bits follow in writetodisk, once the file
// exists.
void TScript::makeexec() {
  scriptname = changefileext(scriptname, scriptsystem().ext_script);
  runnable = true;
}

// The list is emptied while the text is built, before the file is opened, so after a failure the
// lines are gone and a second call can't write them.
bool TScript::writetodisk() {
  const std::string lineend = scriptsystem().line_end.empty() ? std::string("\n") : scriptsystem().line_end;
  std::string text;
  while (!lines.empty()) text += lines.getfirst() + lineend;
  const int fd = ::open(scriptname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // A write that returns 0 need not set errno; EIO then stands in, so that the failure isn't
    // taken for success.
    if (!write_all(fd, text)) error = errno != 0 ? errno : EIO;
    // Closing can report a write error that came late; an earlier error keeps its place in the
    // message.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  // The mode given to open is cut by the umask and has no effect on a file that already existed,
  // so the bits are set separately.
  if (error == 0 && runnable && ::chmod(scriptname.c_str(), 0755) != 0) error = errno;
  if (error != 0) {
    message2(exec_e_cantwritefile, scriptname, std::strerror(error));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TAsmScript and its dialects

TAsmScript::TAsmScript(const std::string& name) : TScript(name) { makeexec(); }

// An empty file name drops the announcement but not the check; DoExitAsm then receives '' as its
// argument.
void TAsmScriptUnix::addasmcommand(const std::string& command, const std::string& options,
                                   const std::string& filename) {
  const std::string quoted = shellquoted(scriptfixfilename(filename));
  if (!filename.empty()) add("echo Assembling " + quoted);
  add(shell_command_line(command, options));
  // $? holds the status of the last command only, so nothing may be added between the command and
  // this line.
  add("if [ $? != 0 ]; then DoExitAsm " + quoted + "; fi");
}

void TAsmScriptUnix::addlinkcommand(const std::string& command, const std::string& options,
                                    const std::string& filename) {
  // The name is quoted here too: it may hold any character.
  const std::string quoted = shellquoted(scriptfixfilename(filename));
  if (!filename.empty()) add("echo Linking " + quoted);
  // A newline as field separator while the linker runs.
  add("OFS=$IFS");
  // This line and the next form one quoted string that holds just the line break between them.
  add("IFS=\"");
  add("\"");
  add(shell_command_line(command, options));
  add("if [ $? != 0 ]; then DoExitLink " + quoted + "; fi");
  // Reached only after a successful link, since DoExitLink ends the script.
  add("IFS=$OFS");
}

void TAsmScriptUnix::adddeletecommand(const std::string& filename) {
  add("rm " + shellquoted(scriptfixfilename(filename)));
}

// rmdir removes only an empty directory, so the delete commands for its files have to be added
// before this one.
void TAsmScriptUnix::adddeletedircommand(const std::string& dirname) {
  add("rmdir " + shellquoted(scriptfixfilename(dirname)));
}

// Each addstart goes in front of the previous one, so the calls stand in reverse: the file begins
// with #!/bin/sh, then come DoExitAsm, DoExitLink and the commands. The shell must have read both
// functions before a command calls them.
bool TAsmScriptUnix::writetodisk() {
  addstart("{ echo \"An error occurred while linking $1\"; exit 1; }");
  addstart("DoExitLink ()");
  addstart("{ echo \"An error occurred while assembling $1\"; exit 1; }");
  addstart("DoExitAsm ()");
  addstart("#!/bin/sh");
  return TScript::writetodisk();
}

void TAsmScriptDos::addasmcommand(const std::string& command, const std::string& options,
                                  const std::string& filename) {
  // The name goes into a variable because the error messages stand once at the end of the script,
  // shared by all commands, and show the file that was set last.
  if (!filename.empty()) {
    add("SET THEFILE=" + scriptfixfilename(filename));
    add("echo Assembling %THEFILE%");
  }
  add(plain_command_line(command, options));
  // errorlevel 1 holds for an exit code of 1 or more.
  add("if errorlevel 1 goto asmend");
}

void TAsmScriptDos::addlinkcommand(const std::string& command, const std::string& options,
                                   const std::string& filename) {
  if (!filename.empty()) {
    add("SET THEFILE=" + scriptfixfilename(filename));
    add("echo Linking %THEFILE%");
  }
  add(plain_command_line(command, options));
  add("if errorlevel 1 goto linkend");
}

void TAsmScriptDos::adddeletecommand(const std::string& filename) {
  add("Del " + maybequoted(scriptfixfilename(filename)));
}

void TAsmScriptDos::adddeletedircommand(const std::string& dirname) {
  add("Rmdir " + maybequoted(scriptfixfilename(dirname)));
}

// The first goto end takes a successful run past both messages; the second keeps an assembler
// failure from running on into the linker message.
bool TAsmScriptDos::writetodisk() {
  addstart("@echo off");
  for (const char* line : {"goto end", ":asmend", "echo An error occurred while assembling %THEFILE%",
                           "goto end", ":linkend", "echo An error occurred while linking %THEFILE%", ":end"})
    add(line);
  return TScript::writetodisk();
}

void TAsmScriptAmiga::addasmcommand(const std::string& command, const std::string& options,
                                    const std::string& filename) {
  if (!filename.empty()) {
    add("SET THEFILE " + scriptfixfilename(filename));
    add("echo Assembling $THEFILE");
  }
  add(plain_command_line(command, options));
  // skip searches forward for its label, which fits the labels that writetodisk puts behind the
  // commands.
  for (const char* line : {"if error", "why", "skip asmend", "endif"}) add(line);
}

void TAsmScriptAmiga::addlinkcommand(const std::string& command, const std::string& options,
                                     const std::string& filename) {
  if (!filename.empty()) {
    add("SET THEFILE " + scriptfixfilename(filename));
    add("echo Linking $THEFILE");
  }
  add(plain_command_line(command, options));
  for (const char* line : {"if error", "skip linkend", "endif"}) add(line);
}

void TAsmScriptAmiga::adddeletecommand(const std::string& filename) {
  add("Delete " + unix2amigapath(maybequoted(scriptfixfilename(filename))) + " Quiet");
}

// With All the directory goes together with its contents, unlike the rmdir of the Unix dialect.
void TAsmScriptAmiga::adddeletedircommand(const std::string& dirname) {
  add("Delete " + unix2amigapath(maybequoted(scriptfixfilename(dirname))) + " All Quiet");
}

bool TAsmScriptAmiga::writetodisk() {
  for (const char* line :
       {"skip end", "lab asmend", "why", "echo An error occurred while assembling $THEFILE", "skip end",
        "lab linkend", "why", "echo An error occurred while linking $THEFILE", "lab end"})
    add(line);
  return TScript::writetodisk();
}

void TAsmScriptMPW::addasmcommand(const std::string& command, const std::string& options,
                                  const std::string& filename) {
  if (!filename.empty()) add("Echo Assembling " + scriptfixfilename(filename));
  add(plain_command_line(command, options));
  // Exit If leaves the script on the spot, so this dialect needs no labels or handlers at the end.
  add("Exit If \"{Status}\" != 0");
}

void TAsmScriptMPW::addlinkcommand(const std::string& command, const std::string& options,
                                   const std::string& filename) {
  if (!filename.empty()) add("Echo Linking " + scriptfixfilename(filename));
  add(plain_command_line(command, options));
  add("Exit If \"{Status}\" != 0");
  // A console program gets the SIOW resources added to the linked file, so this step has to follow
  // the link and has its own status check.
  if (apptype == app_cui) {
    add("Rez -append \"{RIncludes}\"SIOW.r -o " + scriptfixfilename(filename));
    add("Exit If \"{Status}\" != 0");
  }
}

void TAsmScriptMPW::adddeletecommand(const std::string& filename) {
  add("Delete " + maybequoted(scriptfixfilename(filename)));
}

void TAsmScriptMPW::adddeletedircommand(const std::string& dirname) {
  add("Delete " + maybequoted(scriptfixfilename(dirname)));
}

// Done is echoed only when none of the Exit If lines ended the script before.
bool TAsmScriptMPW::writetodisk() {
  addstart("# Script for assembling and linking a Kelvane program on MPW (MacOS)");
  add("Echo Done");
  return TScript::writetodisk();
}

std::unique_ptr<TAsmScript> generatescript(const std::string& name) {
  switch (scriptsystem().script_kind) {
    case script_dos: return std::make_unique<TAsmScriptDos>(name);
    case script_unix: return std::make_unique<TAsmScriptUnix>(name);
    case script_amiga: return std::make_unique<TAsmScriptAmiga>(name);
    case script_mpw: return std::make_unique<TAsmScriptMPW>(name);
    default: internalerror(2013112805);
  }
}

// A script already held in ASMRES is destroyed here, along with any lines not yet written.
void generateasmres(const std::string& name) { ASMRES = generatescript(name); }

// ---------------------------------------------------------------------------
// TLinkRes

namespace {

bool has_control_character(const std::string& s) {
  // char may be signed, and without the cast the bytes from 128 up, as in UTF-8 names, would be
  // negative and count as control characters.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

// The one word that a shell-quoted text stands for.
bool shell_word(const std::string& quoted, std::string& word) {
  try {
    const std::vector<std::string> words = splitcommandline(unixrequotewithdoublequotes(quoted));
    // On failure word keeps its old value, so addfilename still has the name as given for its
    // message.
    if (words.size() != 1) return false;
    word = words.front();
    return true;
  } catch (const EOSError&) {
    return false;  // an unclosed quote
  }
}

bool plain_start(char c) {
  return c == '"' || c == '.' || c == '/' || c == '\\' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool TLinkRes::addfilename(const std::string& name) {
  // The opening text is written before the name is looked at, so an empty or refused name opens
  // the section too, and endsection then closes it.
  if (!pendingsection.empty()) {
    add(pendingsection);
    pendingsection.clear();
  }
  if (name.empty()) return true;
  std::string line;
  std::string shown = name;  // the name as it is, for the message
  // The result is combined with later tests instead of returning at once, so that a quoted name is
  // unquoted first and the message shows it that way.
  bool fits = !has_control_character(name);
  if (isresponsefile && name[0] == '\'' && scriptsystem().script_kind == script_unix) {
    // The shell-quoted name in double quotes; the linkers read no escapes,
    // so a double quote or a backslash in it can't be written.
    fits = shell_word(name, shown) && fits && shown.find_first_of("\"\\") == std::string::npos;
    line = "\"" + shown + "\"";
  } else if (plain_start(name[0])) {
    line = name;
  } else {
    // With a slash as separator, 2.o becomes ./2.o and -x.o becomes ./-x.o.
    line = std::string(".") + dirseparator(scriptsystem()) + name;
  }
  if (!fits) {
    message1(exec_e_namenotinlinkerfile, shown);
    return false;
  }
  add(line);
  return true;
}

// Opening text still pending means that addfilename was not called since startsection; then both
// texts are dropped and no empty section appears.
void TLinkRes::endsection(const std::string& text) {
  if (pendingsection.empty()) add(text);
  pendingsection.clear();
}

}  // namespace zrk
