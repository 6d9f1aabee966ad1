// File names and paths of the running system and of the target, existence
// tests that report what was tried, the directory cache, search-path lists,
// file and executable search, quoting for scripts and running programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Case modes and separators of a system description.

enum tfilecasemode : uint8_t {
  fcm_case_sensitive,  // system flag 15: names are used unchanged
  fcm_case_aware,      // system flag 16: compared without case, stored with it
  fcm_lower_case       // neither: names are lower-cased before use
};

tfilecasemode filecasemode(const tsysteminfo& sys);
// The system's directory separator; '/' for a description without one.
char dirseparator(const tsysteminfo& sys);

// File attributes of directory entries.  Every entry the cache holds has
// fa_present, so present entries never have attributes 0.
constexpr int32_t fa_hidden = 0x02;     // the name begins with a full stop
constexpr int32_t fa_directory = 0x10;
constexpr int32_t fa_present = 0x20;
constexpr int32_t fa_symlink = 0x40;

// ---------------------------------------------------------------------------
// Directory cache.

struct TCachedDirectoryEntry {
  std::string name;  // as stored on disk
  int32_t attr = 0;
};

// One directory, listed at most once, on its first use.
class TCachedDirectory : public TObject {
 public:
  // dirname is the directory path with its trailing separator.
  explicit TCachedDirectory(std::string dirname) : dirname_(std::move(dirname)) {}
  TCachedDirectory(const TCachedDirectory&) = delete;
  TCachedDirectory& operator=(const TCachedDirectory&) = delete;

  const std::string& dirname() const { return dirname_; }
  bool loaded() const { return loaded_; }

  // True when loaded; false when the current settings disable the cache;
  // otherwise lists the directory and true.
  bool tryusecache();
  // Lists the directory unless it is loaded.
  void forceusecache();
  // Drops all entries and lists the directory again (all entries but "."
  // and "..", broken symbolic links left out).
  void reload();

  // Attributes of the entry (looked up by the host's case mode); 0 when absent.
  int32_t getitemattr(std::string_view name);
  bool fileexists(const std::string& name);
  bool directoryexists(const std::string& name);
  // Case-aware mode only: true when the file part of fn exists in any letter
  // case; foundname is then the directory part of path + fn followed by the
  // name as stored on disk.
  bool fileexistscaseaware(const std::string& path, const std::string& fn, std::string& foundname);

  // The entries in listing order.
  int32_t entrycount() const { return static_cast<int32_t>(records_.size()); }
  const TCachedDirectoryEntry& entry(int32_t index) const { return records_[static_cast<size_t>(index)]; }
  // The name findnext gives for an entry: as stored on disk, lower-cased in
  // the lower-case mode.
  std::string entryname(int32_t index) const;

 private:
  // Builds the name index by the host's current case mode.
  void buildindex();
  // Rebuilds the index when the host's case mode changed since it was built.
  void syncmode();

  std::string dirname_;
  std::vector<TCachedDirectoryEntry> records_;
  TJXHashList entries_;  // key by case mode -> TCachedDirectoryEntry* into records_
  tfilecasemode mode_ = fcm_case_sensitive;
  bool loaded_ = false;
};

struct TCachedSearchRec {
  std::string name;
  int32_t attr = 0;
  std::string pattern;  // name part of the pattern; kept, not used for filtering
  TCachedDirectory* dir = nullptr;
  int32_t entryindex = 0;
};

// All cached directories of the run, keyed by the full directory path with
// its trailing separator ("./" for the empty path).
class TDirectoryCache : public TObject {
 public:
  // The cached directory for that path, created (not loaded) when absent.
  TCachedDirectory* getdirectory(const std::string& path);
  bool fileexists(const std::string& filename);
  bool directoryexists(const std::string& path);
  bool fileexistscaseaware(const std::string& path, const std::string& fn, std::string& foundname);
  // Lists the pattern's directory (even when the cache is disabled) and
  // gives its first entry; false when it has none.
  bool findfirst(const std::string& pattern, TCachedSearchRec& rec);
  bool findnext(TCachedSearchRec& rec);
  bool findclose(TCachedSearchRec& rec);

 private:
  std::unordered_map<std::string, std::unique_ptr<TCachedDirectory>> dirs_;
};

// The run's cache, between initfileutils and donefileutils.
extern std::unique_ptr<TDirectoryCache> DirCache;

void initfileutils();
void donefileutils();

// ---------------------------------------------------------------------------
// File names and paths.  Both '/' and '\' separate path components.

// Up to and including the last separator; empty when there is none.
std::string extractfilepath(std::string_view name);
// After the last separator.
std::string extractfilename(std::string_view name);
// The extension with its full stop ("" when the name part has none).
std::string extractfileext(std::string_view name);
// The name with its extension replaced by ext (which carries its full stop).
std::string changefileext(std::string_view name, std::string_view ext);
// An absolute form of name: relative names are taken from the current
// directory, and "." and ".." components are resolved; a trailing
// separator is kept.
std::string expandfilename(std::string_view name);

// Existence tests; each reports "Searching file <name>... found" or
// "... not found" at the tried-files level when it is shown.
bool fileexists(const std::string& name, bool allowcache);
// True when both files exist and a was modified after b, to the full
// precision of the file system (file times of the compiled-unit form
// count whole seconds only).
bool filemodifiedafter(const std::string& a, const std::string& b);
// Looks for fn in directory path by the host's case mode; foundfile is the
// name found, or fn.
bool fileexistsnoncase(const std::string& path, const std::string& fn, bool allowcache, std::string& foundfile);
// True for an empty path.
bool pathexists(const std::string& path, bool allowcache);
// Removes one trailing separator, then the directory.
bool removedir(const std::string& path);

// Separators of the running system (fixpath, fixfilename) or of the target
// (targetfixpath, targetfixfilename), lower case in the lower-case mode.
// fixpath gives a non-empty path a trailing separator and, without
// allowdot, makes the current-directory form "./" empty.
std::string fixpath(const std::string& path, bool allowdot);
std::string fixfilename(const std::string& name);
std::string targetfixpath(const std::string& path, bool allowdot);
std::string targetfixfilename(const std::string& name);
std::string bstoslash(const std::string& path);

// The process's current directory as the system gives it, read at each
// call ("" when it can't be read).
std::string readcurrentdir();
// The process's current directory through fixpath, read once per run.
std::string getcurrentdir();
// The text that denotes the current directory in that system's paths.
std::string curdirrelpath(const tsysteminfo& sys);
bool path_absolute(std::string_view path);
std::string unix2amigapath(const std::string& path);
std::string getshortname(const std::string& name);
// Splits at the first blank.
void splitbincmd(const std::string& cmdline, std::string& bin, std::string& params);

// ---------------------------------------------------------------------------
// Search paths.

// Ordered directories, each normalised by fixpath; directories inside the
// current directory are kept relative to it ("./...").  Duplicates are
// avoided by the operations, not by the list's own flag.
class TSearchPathList : public TCmdStrList {
 public:
  TSearchPathList() : TCmdStrList(true) {}

  void addpath(const std::string& s, bool addfirst);
  // Adds every directory of a list text: entries separated by ';' or ':',
  // $-variables replaced, quoted with ', "=dir" relative to sysroot, "*"
  // standing for every subdirectory.  Missing directories are reported at
  // the tried-files level and skipped.
  void addlibrarypath(const std::string& sysroot, const std::string& s, bool addfirst);
  void addlist(const TSearchPathList& list, bool addfirst);
  bool findfile(const std::string& f, bool allowcache, std::string& foundfilename) const;
};

// Along a path text whose elements are separated by ';' or ':'.
bool findfile(const std::string& f, const std::string& path, bool allowcache, std::string& foundfile);
// Along the compiler's own directory, then PATH.
bool findfileinexelocations(const std::string& bin, bool allowcache, std::string& foundfile);
// As findfileinexelocations, with the host's executable extension.
bool findexe(const std::string& bin, bool allowcache, std::string& foundfile);

// ---------------------------------------------------------------------------
// Quoting and running programs.

// s unchanged when nothing needs quoting, else quoted for that script kind.
// The Unix shell kind quotes everything but letters, digits and _-./+, in
// single quotes, writing a single quote as '\''.
std::string maybequoted_for_script(const std::string& s, tscripttype kind);
// With the script kind in force: the target's when linking on the target,
// else the running system's.
tscripttype scriptkind_in_force();
std::string maybequoted(const std::string& s);

// Rewrites a command line in Unix shell quoting ('...', "...", \c) into the
// launcher's form (see splitcommandline).  An unclosed quote raises EOSError.
std::string unixrequotewithdoublequotes(const std::string& cmdline);
// The launcher's splitting of a command line into arguments: blanks, tabs
// and line breaks separate them; double quotes group (and may join with
// adjacent text), inside them \" and \\ stand for " and \; elsewhere a
// backslash is literal.  "" is an empty argument.  An unclosed double quote
// raises EOSError.
std::vector<std::string> splitcommandline(const std::string& cmdline);

// Runs program (exactly as named, no PATH search, no shell) with program as
// argument 0 followed by args, and returns its exit code (128 + the signal
// number when a signal ended it).  Raises EOSError "Failed to execute
// "<program>", error code: <n>" when it cannot be started or waited for.
int executeprocess(const std::string& program, const std::vector<std::string>& args);
// The environment every program the compiler runs gets: the compiler's own
// with the C locale in force (nil-terminated; the strings are environ's).
std::vector<char*> tool_environment();
// Reports the command at the executables level, re-quotes a Unix shell
// command line, splits it and runs the program.
int requotedexecuteprocess(const std::string& program, const std::string& cmdline);
// Runs the command line through /bin/sh; returns the raw wait status.
int shell(const std::string& cmdline);

}  // namespace zrk
