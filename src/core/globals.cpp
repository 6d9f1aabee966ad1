/*
 * Defines the single record globalsstate that holds a run's state, and the functions that reset,
 * fill and free it. initglobals must run before the search paths, the namespace list or the
 * link-name maps are used, because they are null until then and again after doneglobals. Between
 * the two, TLinkStrMap keeps link names with weights in a plain vector, and defaultreplacements
 * expands variables in texts from the target, the settings and the environment. The time, GUID and
 * environment helpers do not touch the record.
 */
#include "core/globals.h"

#include "core/cutils.h"
#include "core/systems.h"
#include "core/version.h"
#include "core/widestr.h"

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zrk {

const std::string builtin_rtl_dir = ZRK_RTL_DIR;


// ---------------------------------------------------------------------------
// Global state.

tglobalsstate globalsstate;
bool exception_raised = false;

double starttime = 0;
tsystemtime startsystime;
// Taken during static initialisation, so elapsed_seconds has a valid start point even before the
// driver sets its own.
std::chrono::steady_clock::time_point start_monotonic = std::chrono::steady_clock::now();

double elapsed_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_monotonic).count();
}

// Built from bits so that sign and payload are exact: this is a quiet NaN with the sign bit set,
// which an arithmetic expression would not guarantee.
const double mathqnan = std::bit_cast<double>(0xFFFC000000000000ull);
const double mathinf = std::bit_cast<double>(0x7FF0000000000000ull);
const double mathneginf = std::bit_cast<double>(0xFFF0000000000000ull);
const double mathpi = 3.14159265358979323846;
const std::array<int64_t, 4> trashintvalues = {
    0x5555555555555555ll, static_cast<int64_t>(0xAAAAAAAAAAAAAAAAull), static_cast<int64_t>(0xEFEFEFEFEFEFEFEFull), 0};

// ---------------------------------------------------------------------------
// TLinkStrMap

void TLinkStrMap::add(const std::string& key, const std::string& value, int32_t weight) {
  // The first entry of a key wins: a later add with another value or weight is dropped without
  // notice.
  if (lookup(key) >= 0) return;
  items_.push_back({key, value, weight});
}

bool TLinkStrMap::adddep(const std::string& s) {
  // Only the first equals sign splits, so "a=b=c" gives key "a" and value "b=c". The result is
  // true even when add drops a key that is already present.
  const size_t eq = s.find('=');
  if (eq == std::string::npos) return false;
  add(s.substr(0, eq), s.substr(eq + 1), 1000);
  return true;
}

bool TLinkStrMap::addweight(const std::string& s) {
  const size_t eq = s.find('=');
  if (eq == std::string::npos) return false;
  int32_t weight = 0;
  // The number is converted before add, so a malformed weight leaves the map unchanged.
  if (!val(s.substr(eq + 1), weight)) return false;
  add(s.substr(0, eq), "", weight);
  return true;
}

namespace {

// The non-empty items of a comma-separated list, blanks around them cut.
std::vector<std::string> commaitems(std::string rest) {
  // rest is a copy because gettoken consumes it, which is also what ends the loop. "a, ,b" gives
  // "a" and "b".
  std::vector<std::string> items;
  while (!rest.empty()) {
    std::string item = trimspace(gettoken(rest, ','));
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

void TLinkStrMap::addseries(const std::string& list, int32_t weight) {
  for (const std::string& item : commaitems(list)) add(item, "", weight);
}

int32_t TLinkStrMap::lookup(const std::string& key) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].key == key) return static_cast<int32_t>(i);
  return -1;
}

TLinkRec TLinkStrMap::getlinkrec(int32_t index) const {
  // Must come before the cast below, which would turn -1 into a huge unsigned index.
  if (index < 0 || index >= count()) listerror(SListIndexError, index);
  return items_[static_cast<size_t>(index)];
}

// Entries of equal weight can change places: a(2), b(2), c(1) becomes c, b, a, since c is
// exchanged with a. A stable sort would give c, a, b and so another link order.
void TLinkStrMap::sortonweight() {
  for (size_t i = 0; i < items_.size(); ++i)
    for (size_t j = i + 1; j < items_.size(); ++j)
      if (items_[j].weight < items_[i].weight) std::swap(items_[i], items_[j]);
}

void TLinkStrMap::expand(TCmdStrList& names, TLinkStrMap& into) const {
  while (!names.empty()) {
    // getfirst also removes the name, so names ends up empty and the loop terminates.
    const std::string name = names.getfirst();
    const int32_t i = lookup(name);
    if (i < 0) {
      into.add(name, "", 1000);
      continue;
    }
    // One level only: an item that is itself a key of this map is added as it stands. With
    // a="b,c", the names a and d put b, c and d into the result; a key with an empty value makes
    // its name vanish.
    for (const std::string& item : commaitems(items_[static_cast<size_t>(i)].value)) into.add(item, "", 1000);
  }
}

// Values and positions stay as they are; the new weights affect the order only once sortonweight
// runs.
void TLinkStrMap::updateweights(const TLinkStrMap& other) {
  for (TLinkRec& r : items_) {
    const int32_t i = other.lookup(r.key);
    if (i >= 0) r.weight = other.items_[static_cast<size_t>(i)].weight;
  }
}

// ---------------------------------------------------------------------------
// Time and date.

namespace {

tsystemtime to_systemtime(std::time_t t, uint16_t millisecond) {
  std::tm tm{};
  // Fills the caller's own record instead of the shared static one of localtime. tm_year counts
  // from 1900 and tm_mon from 0, hence the offsets below.
  localtime_r(&t, &tm);
  return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
          static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
          static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(tm.tm_sec),
          millisecond};
}

std::string format_date(const tsystemtime& st) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d", st.year, st.month, st.day);
  return buf;
}

std::string format_time(const tsystemtime& st) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", st.hour, st.minute, st.second);
  return buf;
}

}  // namespace

tsystemtime getlocaltime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Seconds and milliseconds come from the same clock reading; two readings could straddle a
  // second and give a time that never was.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return to_systemtime(system_clock::to_time_t(now), static_cast<uint16_t>(ms));
}

double getrealtime(const tsystemtime& st) {
  // Seconds since midnight: 01:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5. The date does not
  // count, so the value starts again at midnight.
  return st.hour * 3600.0 + st.minute * 60.0 + st.second + st.millisecond / 1000.0;
}

double getrealtime() { return getrealtime(getlocaltime()); }

std::string gettimestr() { return format_time(getlocaltime()); }

std::string getdatestr() { return format_date(getlocaltime()); }

std::string filetimestring(int64_t t) {
  if (t == -1) return "Not Found";
  const tsystemtime st = to_systemtime(static_cast<std::time_t>(t), 0);
  return format_date(st) + " " + format_time(st);
}

// The pointer refers to the environment's own storage: callers must not free it, and a later
// change of the variable may invalidate it.
const char* getenvpchar(const std::string& name) { return std::getenv(name.c_str()); }

// Does nothing, as getenvpchar hands out memory that the caller does not own.
void freeenvpchar(const char*) {}

// ---------------------------------------------------------------------------
// GUID texts: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

namespace {

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads n hexadecimal digits at pos; false when one is no digit.
bool readhex(const std::string& s, size_t pos, size_t n, uint64_t& value) {
  // The caller must have checked that pos + n lies within s. "1F" gives 1, then 1 * 16 + 15 = 31;
  // on failure value holds the digits read so far.
  value = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = hexvalue(s[pos + i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return true;
}

}  // namespace

bool string2guid(const std::string& s, tguid& guid) {
  // An empty text counts as valid and means the all-zero GUID.
  if (s.empty()) {
    guid = tguid{};
    return true;
  }
  // 32 digits, 4 dashes and 2 braces make 38 characters. This test keeps the fixed positions read
  // below inside the string.
  if (s.size() != 38 || s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' ||
      s[37] != '}')
    return false;
  tguid g;
  uint64_t v = 0;
  if (!readhex(s, 1, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!readhex(s, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!readhex(s, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  // Offsets of the digit pairs of D4: two before the dash at 24, six after it.
  static constexpr size_t bytepos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!readhex(s, bytepos[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  // Assigned only after the whole text has parsed, so a failure leaves the caller's guid
  // untouched.
  guid = g;
  return true;
}

std::string guid2string(const tguid& g) {
  // Room for the 38 characters and the terminating zero. The result is a form that string2guid
  // accepts.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

// ---------------------------------------------------------------------------
// Life cycle of the globals.

namespace {

// The directory of PATH that holds the program file `name`, or empty.
std::string search_path_for(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty()) return {};
  const std::string p = path;
  size_t start = 0;
  // The test is <= so that an empty entry after a trailing colon still counts: "/bin:" searches
  // "/bin" and then the current directory.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string dir = fixpath(end > start ? p.substr(start, end - start) : std::string("."), true);
    const std::string candidate = dir + name;
    struct stat st {};
    // access alone would also accept a directory, whose execute bit means that it can be searched.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return dir;
    start = end + 1;
  }
  return {};
}

// QMC_EXEC_PATH, else the directory of argument 0, else the PATH directory
// that holds the program.
std::string locate_exepath() {
  if (const char* env = std::getenv("QMC_EXEC_PATH")) return fixpath(env, true);
  const std::string prog = fixfilename(paramstr(0));
  std::string dir = extractfilepath(prog);
  // No directory part means that the shell found the program through PATH, so the same search is
  // repeated here.
  if (dir.empty()) {
    const std::string name =
        source_info.ext_exe.empty() ? prog : changefileext(prog, source_info.ext_exe);
    dir = search_path_for(name);
  }
  return fixpath(dir, true);
}

}  // namespace

void initglobals() {
  // Assigns into the existing object, so the references declared in the header stay bound. Old
  // lists are freed and printnodefile is closed; whatever was stored in the record before this
  // call is lost, so everything below must follow it. exception_raised and the start times lie
  // outside the record and survive.
  globalsstate = {};
  exepath = locate_exepath();
  librarysearchpath = std::make_unique<TSearchPathList>();
  unitsearchpath = std::make_unique<TSearchPathList>();
  objectsearchpath = std::make_unique<TSearchPathList>();
  includesearchpath = std::make_unique<TSearchPathList>();
  frameworksearchpath = std::make_unique<TSearchPathList>();
  packagesearchpath = std::make_unique<TSearchPathList>();
  namespacelist = std::make_unique<TCmdStrList>();
  linklibraryaliases = std::make_unique<TLinkStrMap>();
  linklibraryorder = std::make_unique<TLinkStrMap>();
  description = "Compiled by ZRK " + version_string() + " - " + target_cpu_string;
  init_settings = default_settings;
  // cpu_none stands for no choice of its own: optimisation then follows the processor that code is
  // generated for.
  if (init_settings.optimizecputype == cpu_none) init_settings.optimizecputype = init_settings.cputype;
}

// Only the owned objects go; strings and flags keep their values until the next initglobals.
void doneglobals() {
  librarysearchpath.reset();
  unitsearchpath.reset();
  objectsearchpath.reset();
  includesearchpath.reset();
  frameworksearchpath.reset();
  packagesearchpath.reset();
  namespacelist.reset();
  linklibraryaliases.reset();
  linklibraryorder.reset();
}

void globals_initialization() {
  // The code-page layer reads the source code page and the directory of the
  // code-page tables of the settings in force.
  currentsourcecodepage = [] { return current_settings.sourcecodepage; };
  // Both functions read their global at each call, so later changes of the settings or the path
  // are seen without binding again.
  currentunicodepath = [] { return unicodepath; };
}

void defaultreplacements(std::string& s) {
  if (s.find('$') == std::string::npos) return;
  // These names have no closing '$', so they must go before the $NAME$ search: in "$ZRKCPU/$ZRKOS"
  // it would otherwise take "ZRKCPU/" for a name. Values inserted here are still part of the text
  // searched below.
  replace(s, "$ZRKVERSION", version_string());
  replace(s, "$ZRKFULLVERSION", full_version_string());
  replace(s, "$ZRKDATE", date_str);
  replace(s, "$ZRKCPU", target_cpu_string);
  replace(s, "$ZRKOS", target_os_string);
  replace(s, "$ZRKBINDIR", exepath);
  if (source_info.flags.contains(tf_use_8_3) || target_info.flags.contains(tf_use_8_3))
    replace(s, "$ZRKTARGET", target_os_string);
  else
    replace(s, "$ZRKTARGET", target_full_string);
  replace(s, "$ZRKSUBARCH", lower(std::string(cputypestr[init_settings.cputype])));
  replace(s, "$ZRKABI", lower(std::string(abiinfo[target_info.abi].name)));
  replace(s, "$ZRKMEMORYMODEL", "flat");
  // Environment references $NAME$: the first reference decides; when the
  // environment has the name, every occurrence of the reference is replaced
  // and the search starts again; an unknown name ends the replacement.
  // Inserted values are never scanned again, so this ends on any input.
  struct piece {
    std::string text;
    bool original;  // false for an inserted value
  };
  // With HOME=/h, "a$HOME$b" becomes the pieces "a" (original), "/h" (inserted) and "b"
  // (original).
  std::vector<piece> pieces{{s, true}};
  size_t pi = 0, from = 0;
  while (pi < pieces.size()) {
    if (!pieces[pi].original) {
      ++pi;
      from = 0;
      continue;
    }
    // Refers into pieces, so it must not be used after pieces is replaced at the end of the round.
    const std::string& t = pieces[pi].text;
    size_t open = t.find('$', from);
    if (open == std::string::npos) {
      ++pi;
      from = 0;
      continue;
    }
    size_t close = t.find('$', open + 1);
    // A '$' without a partner in its piece ends the whole replacement, and later pieces stay as
    // they are.
    if (close == std::string::npos) break;
    const std::string name = t.substr(open + 1, close - open - 1);
    // "$$" has an empty name and is treated like an unknown one. Thus "$NOPE$/$HOME$" stays whole
    // when NOPE is not set, even if HOME is.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) break;
    const std::string ref = "$" + name + "$";
    // Pieces before pi are finished and are carried over unchanged.
    std::vector<piece> next(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(pi));
    for (size_t k = pi; k < pieces.size(); ++k) {
      if (!pieces[k].original) {
        next.push_back(pieces[k]);
        continue;
      }
      const std::string& src = pieces[k].text;
      size_t r = 0, at;
      while ((at = src.find(ref, r)) != std::string::npos) {
        next.push_back({src.substr(r, at - r), true});
        next.push_back({value, false});
        // Continues behind the closing '$', so that sign cannot open another reference: in "$A$A$"
        // only the first "$A$" is replaced.
        r = at + ref.size();
      }
      // Added even when empty, so an original piece always leaves at least one piece and
      // pieces[pi] still exists in the next round.
      next.push_back({src.substr(r), true});
    }
    pieces = std::move(next);
    from = 0;  // pieces[pi] is now the text before the first occurrence, already free of '$'
  }
  std::string out;
  for (const piece& p : pieces) out += p.text;
  s = std::move(out);
}

}  // namespace zrk
