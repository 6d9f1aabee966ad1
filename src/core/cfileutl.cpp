#include "core/cfileutl.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "core/verbose.h"

namespace zrk {

namespace {

bool isdirsep(char c) { return c == '/' || c == '\\'; }

tfilecasemode hostcasemode() { return filecasemode(source_info); }

// The platform's tests, following symbolic links.
bool platformfileexists(const std::string& name) {
  struct stat st {};
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool platformdirexists(const std::string& name) {
  struct stat st {};
  return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name in the colon form of Classic Mac OS paths.
std::string tomacpath(const std::string& name) {
  bool hasseparator = false;
  for (char c : name) hasseparator |= isdirsep(c);
  if (!hasseparator) {
    if (name == ".") return ":";
    if (name == "..") return "::";
    return name;
  }
  size_t pos = 0;
  std::string result;
  if (isdirsep(name[0])) {
    result = "{Boot}";
    pos = 1;
  } else if (name.size() >= 3 && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':' &&
             isdirsep(name[2])) {
    result = "{Boot}";
    pos = 3;
  } else {
    result = ":";
  }
  while (pos < name.size()) {
    size_t end = pos;
    while (end < name.size() && !isdirsep(name[end])) ++end;
    const std::string_view comp(name.data() + pos, end - pos);
    const bool separated = end < name.size();
    if (comp == "..") {
      result += ':';
    } else if (!comp.empty() && comp != ".") {
      result += comp;
      if (separated) result += ':';
    }
    pos = separated ? end + 1 : end;
  }
  return result;
}

std::string fixpathfor(const std::string& path, bool allowdot, const tsysteminfo& sys) {
  if (path.empty()) return path;
  const char sep = dirseparator(sys);
  std::string s = path;
  for (char& c : s)
    if (isdirsep(c)) c = sep;
  if (s.back() != sep) s += sep;
  if (!allowdot && s.size() == 2 && s[0] == '.') return {};
  if (filecasemode(sys) == fcm_lower_case) s = lower(s);
  return s;
}

std::string fixfilenamefor(const std::string& name, const tsysteminfo& sys) {
  if (sys.system == system_classic_macos) return tomacpath(name);
  const char sep = dirseparator(sys);
  std::string s = name;
  for (char& c : s)
    if (isdirsep(c)) c = sep;
  if (filecasemode(sys) == fcm_lower_case) s = lower(s);
  return s;
}

std::optional<std::string> cachedcurrentdir;

}  // namespace

// ---------------------------------------------------------------------------
// Case modes and separators.

tfilecasemode filecasemode(const tsysteminfo& sys) {
  if (sys.flags.contains(tf_files_case_sensitive)) return fcm_case_sensitive;
  if (sys.flags.contains(tf_files_case_aware)) return fcm_case_aware;
  return fcm_lower_case;
}

char dirseparator(const tsysteminfo& sys) { return sys.dir_separator ? sys.dir_separator : '/'; }

// ---------------------------------------------------------------------------
// TCachedDirectory

bool TCachedDirectory::tryusecache() {
  if (loaded_) return true;
  if (current_settings.disabledircache) return false;
  forceusecache();
  return true;
}

void TCachedDirectory::forceusecache() {
  if (loaded_) return;
  loaded_ = true;
  reload();
}

void TCachedDirectory::reload() {
  entries_.clear();
  records_.clear();
  if (DIR* d = opendir(dirname_.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      int32_t attr = fa_present;
      if (name[0] == '.') attr |= fa_hidden;
      if (e->d_type == DT_DIR) {
        attr |= fa_directory;
      } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        const std::string full = dirname_ + name;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
          attr |= fa_symlink;
          // A link that leads nowhere does not exist for the uncached tests
          // either.
          if (stat(full.c_str(), &st) != 0) continue;
        }
        if (S_ISDIR(st.st_mode)) attr |= fa_directory;
      }
      records_.push_back({name, attr});
    }
    closedir(d);
  }
  buildindex();
}

void TCachedDirectory::buildindex() {
  mode_ = hostcasemode();
  entries_.clear();
  for (TCachedDirectoryEntry& r : records_)
    entries_.add(mode_ == fcm_case_sensitive ? r.name : lower(r.name), &r);
}

void TCachedDirectory::syncmode() {
  if (loaded_ && mode_ != hostcasemode()) buildindex();
}

int32_t TCachedDirectory::getitemattr(std::string_view name) {
  syncmode();
  // Keys are short strings; no longer name can be an entry.
  if (name.size() > maxshortstringlength) return 0;
  const auto* r = static_cast<const TCachedDirectoryEntry*>(mode_ == fcm_case_sensitive ? entries_.find(name)
                                                                                        : entries_.find(lower(name)));
  return r ? r->attr : 0;
}

bool TCachedDirectory::fileexists(const std::string& name) {
  if (!tryusecache()) return platformfileexists(dirname_ + name);
  const int32_t attr = getitemattr(name);
  return attr != 0 && (attr & fa_directory) == 0;
}

bool TCachedDirectory::directoryexists(const std::string& name) {
  if (!tryusecache()) return platformdirexists(dirname_ + name);
  return (getitemattr(name) & fa_directory) != 0;
}

bool TCachedDirectory::fileexistscaseaware(const std::string& path, const std::string& fn,
                                           std::string& foundname) {
  if (hostcasemode() != fcm_case_aware) return false;
  if (!tryusecache()) return fileexistsnoncase(path, fn, false, foundname);
  syncmode();
  const std::string full = path + fn;
  const std::string name = extractfilename(full);
  if (name.size() > maxshortstringlength) return false;
  const auto* r = static_cast<const TCachedDirectoryEntry*>(entries_.find(lower(name)));
  if (!r || (r->attr & fa_directory) != 0) return false;
  foundname = extractfilepath(full) + r->name;
  return true;
}

std::string TCachedDirectory::entryname(int32_t index) const {
  const std::string& name = entry(index).name;
  return mode_ == fcm_lower_case ? lower(name) : name;
}

// ---------------------------------------------------------------------------
// TDirectoryCache

std::unique_ptr<TDirectoryCache> DirCache;

TCachedDirectory* TDirectoryCache::getdirectory(const std::string& path) {
  std::string key = path.empty() ? std::string(".") + dirseparator(source_info) : path;
  auto it = dirs_.find(key);
  if (it == dirs_.end()) {
    auto dir = std::make_unique<TCachedDirectory>(key);
    it = dirs_.emplace(std::move(key), std::move(dir)).first;
  }
  return it->second.get();
}

bool TDirectoryCache::fileexists(const std::string& filename) {
  return getdirectory(extractfilepath(filename))->fileexists(extractfilename(filename));
}

bool TDirectoryCache::directoryexists(const std::string& path) {
  const std::string name = extractfilename(path);
  // The root, "." and ".." are no entries of a listing.
  if (name.empty() || name == "." || name == "..") return platformdirexists(path);
  return getdirectory(extractfilepath(path))->directoryexists(name);
}

bool TDirectoryCache::fileexistscaseaware(const std::string& path, const std::string& fn,
                                          std::string& foundname) {
  return getdirectory(extractfilepath(path + fn))->fileexistscaseaware(path, fn, foundname);
}

bool TDirectoryCache::findfirst(const std::string& pattern, TCachedSearchRec& rec) {
  rec.pattern = extractfilename(pattern);
  rec.dir = getdirectory(extractfilepath(pattern));
  rec.dir->forceusecache();
  rec.entryindex = 0;
  return findnext(rec);
}

bool TDirectoryCache::findnext(TCachedSearchRec& rec) {
  if (!rec.dir || rec.entryindex >= rec.dir->entrycount()) return false;
  rec.name = rec.dir->entryname(rec.entryindex);
  rec.attr = rec.dir->entry(rec.entryindex).attr;
  ++rec.entryindex;
  return true;
}

bool TDirectoryCache::findclose(TCachedSearchRec&) { return true; }

void initfileutils() {
  DirCache = std::make_unique<TDirectoryCache>();
  cachedcurrentdir.reset();
}

void donefileutils() {
  DirCache.reset();
  cachedcurrentdir.reset();
}

// ---------------------------------------------------------------------------
// File names and paths.

std::string extractfilepath(std::string_view name) {
  size_t i = name.size();
  while (i > 0 && !isdirsep(name[i - 1])) --i;
  return std::string(name.substr(0, i));
}

std::string extractfilename(std::string_view name) {
  size_t i = name.size();
  while (i > 0 && !isdirsep(name[i - 1])) --i;
  return std::string(name.substr(i));
}

std::string extractfileext(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (isdirsep(c)) break;
    if (c == '.') return std::string(name.substr(i - 1));
  }
  return {};
}

std::string changefileext(std::string_view name, std::string_view ext) {
  const size_t base = name.size() - extractfileext(name).size();
  return std::string(name.substr(0, base)) + std::string(ext);
}

std::string expandfilename(std::string_view name) {
  std::string full;
  if (path_absolute(name)) {
    full = name;
  } else {
    const std::string cur = getcurrentdir();
    if (cur.empty()) return std::string(name);
    full = cur + std::string(name);
  }
  const char sep = dirseparator(source_info);
  const bool trailing = !full.empty() && isdirsep(full.back());
  std::vector<std::string_view> comps;
  size_t pos = 0;
  while (pos < full.size()) {
    size_t end = pos;
    while (end < full.size() && !isdirsep(full[end])) ++end;
    const std::string_view comp(full.data() + pos, end - pos);
    if (comp == "..") {
      if (!comps.empty()) comps.pop_back();
    } else if (!comp.empty() && comp != ".") {
      comps.push_back(comp);
    }
    pos = end + 1;
  }
  std::string result(1, sep);
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) result += sep;
    result += comps[i];
  }
  if (trailing && !comps.empty()) result += sep;
  return result;
}

bool filemodifiedafter(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
  // A time of b in whole seconds was cut by a copy that keeps only seconds
  // (an installation): within that second a is not known to be newer.
  if (sb.st_mtim.tv_nsec == 0) return false;
  return sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec;
}

bool fileexists(const std::string& name, bool allowcache) {
  const bool found = allowcache && DirCache ? DirCache->fileexists(name) : platformfileexists(name);
  if (checkverbosity(level_tried))
    comment(level_tried, found ? "Searching file $1... found" : "Searching file $1... not found", {name});
  return found;
}

bool fileexistsnoncase(const std::string& path, const std::string& fn, bool allowcache, std::string& foundfile) {
  switch (hostcasemode()) {
    case fcm_case_sensitive: {
      if (fileexists(path + fn, allowcache)) {
        foundfile = path + fn;
        return true;
      }
      const std::string lowered = lower(fn);
      if (lowered != fn && fileexists(path + lowered, allowcache)) {
        foundfile = path + lowered;
        return true;
      }
      const std::string uppered = upper(fn);
      if (uppered != fn && fileexists(path + uppered, allowcache)) {
        foundfile = path + uppered;
        return true;
      }
      break;
    }
    case fcm_case_aware:
      if (allowcache && DirCache) {
        std::string found;
        if (DirCache->fileexistscaseaware(path, fn, found)) {
          foundfile = found;
          return true;
        }
      } else if (fileexists(path + fn, false)) {
        foundfile = path + fn;
        return true;
      }
      break;
    case fcm_lower_case: {
      const std::string name = path + lower(fn);
      if (fileexists(name, allowcache)) {
        foundfile = name;
        return true;
      }
      break;
    }
  }
  foundfile = fn;
  return false;
}

bool pathexists(const std::string& path, bool allowcache) {
  if (path.empty()) return true;
  std::string p = expandfilename(path);
  if (p.size() > 1 && isdirsep(p.back())) p.pop_back();
  return allowcache && DirCache ? DirCache->directoryexists(p) : platformdirexists(p);
}

bool removedir(const std::string& path) {
  std::string p = path;
  if (!p.empty() && isdirsep(p.back())) p.pop_back();
  return !p.empty() && rmdir(p.c_str()) == 0;
}

std::string fixpath(const std::string& path, bool allowdot) { return fixpathfor(path, allowdot, source_info); }

std::string fixfilename(const std::string& name) { return fixfilenamefor(name, source_info); }

std::string targetfixpath(const std::string& path, bool allowdot) {
  return fixpathfor(path, allowdot, target_info);
}

std::string targetfixfilename(const std::string& name) { return fixfilenamefor(name, target_info); }

std::string bstoslash(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string readcurrentdir() {
  std::string buf(256, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::string getcurrentdir() {
  if (!cachedcurrentdir) cachedcurrentdir = fixpath(readcurrentdir(), false);
  return *cachedcurrentdir;
}

std::string curdirrelpath(const tsysteminfo& sys) {
  if (sys.system == system_classic_macos) return ":";
  return std::string(".") + dirseparator(sys);
}

bool path_absolute(std::string_view path) { return !path.empty() && isdirsep(path[0]); }

std::string unix2amigapath(const std::string& path) { return path; }

std::string getshortname(const std::string& name) { return name; }

void splitbincmd(const std::string& cmdline, std::string& bin, std::string& params) {
  const size_t blank = cmdline.find(' ');
  if (blank == std::string::npos) {
    bin = cmdline;
    params.clear();
  } else {
    bin = cmdline.substr(0, blank);
    params = cmdline.substr(blank + 1);
  }
}

// ---------------------------------------------------------------------------
// TSearchPathList

namespace {

void adddirectory(TSearchPathList& list, const std::string& dir, bool addfirst) {
  if (addfirst) {
    list.remove(dir);
    list.insert(dir);
  } else if (!list.find(dir)) {
    list.concat(dir);
  }
}

void reportmissingpath(const std::string& entry) {
  if (checkverbosity(level_tried)) comment(level_tried, "Path \"$1\" not found", {entry});
}

}  // namespace

void TSearchPathList::addpath(const std::string& s, bool addfirst) { addlibrarypath("", s, addfirst); }

void TSearchPathList::addlibrarypath(const std::string& sysroot, const std::string& s, bool addfirst) {
  if (s.empty()) return;
  std::string text = s;
  defaultreplacements(text);
  for (char& c : text)
    if (c == ':') c = ';';
  const std::string curdir = getcurrentdir();
  const std::string currel = curdirrelpath(source_info);
  while (!text.empty()) {
    std::string entry;
    if (addfirst) {
      const size_t p = text.rfind(';');
      if (p == std::string::npos) {
        entry.swap(text);
      } else {
        entry = text.substr(p + 1);
        text.erase(p);
      }
    } else {
      const size_t p = text.find(';');
      if (p == std::string::npos) {
        entry.swap(text);
      } else {
        entry = text.substr(0, p);
        text.erase(0, p + 1);
      }
    }
    entry = trimspace(entry);
    depascalquote(entry);
    if (!entry.empty() && entry[0] == '=') entry = sysroot + fixpath(entry.substr(1), false);
    if (entry.empty()) {
      entry = currel;
    } else {
      entry = fixpath(expandfilename(entry), false);
      if (!curdir.empty() && entry.compare(0, curdir.size(), curdir) == 0)
        entry = currel + entry.substr(curdir.size());
    }
    const size_t star = entry.find('*');
    if (star == std::string::npos) {
      if (pathexists(entry, true))
        adddirectory(*this, entry, addfirst);
      else
        reportmissingpath(entry);
      continue;
    }
    const size_t lastsep = entry.find_last_of("/\\", star);
    const std::string dirpart = lastsep == std::string::npos ? std::string() : entry.substr(0, lastsep + 1);
    const std::string after = entry.substr(star + 1);
    TDirectoryCache local;
    TDirectoryCache& cache = DirCache ? *DirCache : local;
    TCachedSearchRec rec;
    bool anydir = false;
    for (bool ok = cache.findfirst(dirpart + "*", rec); ok; ok = cache.findnext(rec)) {
      if ((rec.attr & fa_directory) == 0) continue;
      anydir = true;
      const std::string candidate = dirpart + rec.name + after;
      if ((after.empty() || pathexists(candidate, true)) && !find(candidate))
        adddirectory(*this, candidate, addfirst);
    }
    cache.findclose(rec);
    if (!anydir) reportmissingpath(entry);
  }
}

void TSearchPathList::addlist(const TSearchPathList& list, bool addfirst) {
  std::vector<std::string> dirs;
  for (const std::string& dir : strings(list)) dirs.push_back(dir);
  if (addfirst) {
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      remove(*it);
      insert(*it);
    }
  } else {
    for (const std::string& d : dirs)
      if (!find(d)) concat(d);
  }
}

bool TSearchPathList::findfile(const std::string& f, bool allowcache, std::string& foundfilename) const {
  for (const std::string& dir : strings(*this))
    if (fileexistsnoncase(dir, f, allowcache, foundfilename)) return true;
  foundfilename = f;
  return false;
}

// ---------------------------------------------------------------------------
// File and executable search.

bool findfile(const std::string& f, const std::string& path, bool allowcache, std::string& foundfile) {
  // An absolute name is looked for as it stands (with its letter-case
  // variants); it is no name relative to the path's directories.
  if (path_absolute(f)) return fileexistsnoncase("", f, allowcache, foundfile);
  size_t pos = 0;
  while (true) {
    const size_t end = path.find_first_of(";:", pos);
    const std::string element = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (fileexistsnoncase(fixpath(element, false), f, allowcache, foundfile)) return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  foundfile = f;
  return false;
}

bool findfileinexelocations(const std::string& bin, bool allowcache, std::string& foundfile) {
  const std::string name = fixfilename(bin);
  if (findfile(name, exepath, allowcache, foundfile)) return true;
  const char* path = std::getenv("PATH");
  return findfile(name, path ? path : "", allowcache, foundfile);
}

bool findexe(const std::string& bin, bool allowcache, std::string& foundfile) {
  const std::string name = source_info.ext_exe.empty() ? bin : changefileext(bin, source_info.ext_exe);
  return findfileinexelocations(name, allowcache, foundfile);
}

// ---------------------------------------------------------------------------
// Quoting.

namespace {

bool unixsafechar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/' || c == '+' || c == ',';
}

}  // namespace

std::string maybequoted_for_script(const std::string& s, tscripttype kind) {
  if (kind == script_unix) {
    bool safe = true;
    for (char c : s) safe &= unixsafechar(c);
    if (safe) return s;
    std::string out = "'";
    for (char c : s) {
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
    }
    out += '\'';
    return out;
  }
  const std::string_view forcing = kind == script_dos ? "!#$%&'()*@^`{}~" : "!#$%&'()*:@\\^`{}~";
  bool quoted = false;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') {
      out += '\\';
      quoted = true;
    } else if (c == ' ' || static_cast<unsigned char>(c) >= 128 || forcing.find(c) != std::string_view::npos) {
      quoted = true;
    }
    out += c;
  }
  if (!quoted) return s;
  out += '"';
  return out;
}

tscripttype scriptkind_in_force() {
  return current_settings.global_switches.contains(gs_link_on_target) ? target_info.script_kind
                                                                      : source_info.script_kind;
}

std::string maybequoted(const std::string& s) { return maybequoted_for_script(s, scriptkind_in_force()); }

namespace {

EOSError unclosedquote(const std::string& cmdline) {
  return EOSError("Unclosed quote in command line \"" + cmdline + "\"", EINVAL);
}

bool launcherblank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A piece of an argument in the launcher's form: in double quotes (with \"
// and \\) when the script kind 1 quoting wants quotes, or when it is empty,
// holds a blank or control character, a double quote or a backslash.
std::string launcherquoted(const std::string& s) {
  bool quote = s.empty() || maybequoted_for_script(s, script_dos) != s;
  for (char c : s) quote |= static_cast<unsigned char>(c) < 32 || c == 127 || c == '\\';
  if (!quote) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string unixrequotewithdoublequotes(const std::string& cmdline) {
  std::string out;
  const size_t n = cmdline.size();
  size_t i = 0;
  while (i < n) {
    const char c = cmdline[i];
    if (c == '\'') {
      const size_t close = cmdline.find('\'', i + 1);
      if (close == std::string::npos) throw unclosedquote(cmdline);
      out += launcherquoted(cmdline.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      std::string run;
      size_t j = i + 1;
      for (; j < n && cmdline[j] != '"'; ++j) {
        if (cmdline[j] == '\\' && j + 1 < n) {
          const char e = cmdline[j + 1];
          if (e == '"' || e == '\\' || e == '$' || e == '`') {
            run += e;
            ++j;
            continue;
          }
          if (e == '\n') {  // line continuation
            ++j;
            continue;
          }
        }
        run += cmdline[j];
      }
      if (j >= n) throw unclosedquote(cmdline);
      out += launcherquoted(run);
      i = j + 1;
    } else if (c == '\\' && i + 1 < n) {
      if (cmdline[i + 1] != '\n') out += launcherquoted(std::string(1, cmdline[i + 1]));
      i += 2;
    } else if (c == '\\') {
      out += c;  // a backslash at the very end stands for itself
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::vector<std::string> splitcommandline(const std::string& cmdline) {
  std::vector<std::string> args;
  const size_t n = cmdline.size();
  size_t i = 0;
  while (true) {
    while (i < n && launcherblank(cmdline[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool inquotes = false;
    for (; i < n && (inquotes || !launcherblank(cmdline[i])); ++i) {
      const char c = cmdline[i];
      if (c == '"') {
        inquotes = !inquotes;
      } else if (c == '\\' && inquotes && i + 1 < n && (cmdline[i + 1] == '"' || cmdline[i + 1] == '\\')) {
        arg += cmdline[++i];
      } else {
        arg += c;
      }
    }
    if (inquotes) throw unclosedquote(cmdline);
    args.push_back(std::move(arg));
  }
  return args;
}

// ---------------------------------------------------------------------------
// Running programs.

namespace {

EOSError executefailed(const std::string& program, int code) {
  return EOSError("Failed to execute \"" + program + "\", error code: " + tostr(code), code);
}

}  // namespace

// The environment of a program the compiler runs: the compiler's own with
// the C locale in force.  The tools' messages then come untranslated, and
// the assembler does not search its message catalogue for every line it
// reads (over a quarter of its work in any other locale).
std::vector<char*> tool_environment() {
  static char c_locale[] = "LC_ALL=C";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 7) != "LC_ALL=") env.push_back(*e);
  env.push_back(c_locale);
  env.push_back(nullptr);
  return env;
}

int executeprocess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // posix_spawn does not copy the compiler's address space (a fork of a
  // large compilation would), and it reports a failed exec as its result;
  // so a program that exits with 127 is told from one that never ran.
  std::fflush(nullptr);
  pid_t pid = -1;
  std::vector<char*> env = tool_environment();
  const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), env.data());
  if (rc != 0) throw executefailed(program, rc);
  int wait_status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &wait_status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) throw executefailed(program, errno);
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 128 + WTERMSIG(wait_status);
}

int requotedexecuteprocess(const std::string& program, const std::string& cmdline) {
  if (checkverbosity(level_executable))
    comment(level_executable, "Executing \"$1\" with command line \"$2\"", {program, cmdline});
  const std::string line = scriptkind_in_force() == script_unix ? unixrequotewithdoublequotes(cmdline) : cmdline;
  return executeprocess(program, splitcommandline(line));
}

int shell(const std::string& cmdline) {
  if (checkverbosity(level_executable))
    comment(level_executable, "Executing \"$1\" with jxSystem call", {cmdline});
  std::fflush(nullptr);
  return std::system(cmdline.c_str());
}

}  // namespace zrk
