// The global state of a run: output names, search paths, executable-format
// values, the current positions and the start time, the link-name maps,
// with the text helpers several subsystems share (replacement variables,
// time and date texts, GUID texts, the environment).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cclasses.h"
#include "core/cfileutl.h"
#include "core/globtype.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/version.h"

namespace zrk {


// ---------------------------------------------------------------------------
// Global state of a run.

// Kind of declaration block being parsed.
enum tblock_type : uint8_t {
  bt_none = 0,
  bt_general = 1,
  bt_type = 2,
  bt_const = 3,
  bt_const_type = 4,
  bt_var = 5,
  bt_var_type = 6
};

// Application types.
enum tapptype : uint8_t {
  app_none = 0,
  app_native = 1,
  app_gui = 2,
  app_cui = 3,
  app_fs = 4,
  app_tool = 5,
  app_arm7 = 6,
  app_arm9 = 7,
  app_bundle = 8,
  app_com = 9
};

// Switch changes waiting for the next token.
enum tpendingstateflag : uint8_t {
  psf_alignment_changed = 0,
  psf_verbosity_full_switched,
  psf_local_switches_changed,
  psf_packenum_changed,
  psf_packrecords_changed,
  psf_setalloc_changed
};
using tpendingstateflags = tset<tpendingstateflag, 1>;

struct tpendingstate {
  std::string nextverbositystr;  // letter and state pairs, at most 255 characters
  tlocalswitches nextlocalswitches;
  uint32_t nextverbosityfullswitch = 0;
  std::string nextcallingstr;
  tmessagestaterecord* nextmessagerecord = nullptr;  // newest first
  talignmentinfo nextalignment;
  int8_t nextpackenum = 0;
  int8_t nextpackrecords = 0;
  int8_t nextsetalloc = 0;
  tpendingstateflags flags;
};

// Calendar record of the local time.
struct tsystemtime {
  uint16_t year = 0, month = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct tguid {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};
  bool operator==(const tguid&) const = default;
};

// Link-name map of the linker: unique keys (compared exactly) with a value
// and a weight, in insertion order until sorted.
struct TLinkRec {
  std::string key;
  std::string value;
  int32_t weight = 0;
};

class TLinkStrMap : public TObject {
 public:
  int32_t count() const { return static_cast<int32_t>(items_.size()); }
  // Appends the entry unless the key is present.
  void add(const std::string& key, const std::string& value, int32_t weight);
  // "key=value" with weight 1000; false without an equals sign.
  bool adddep(const std::string& s);
  // "key=number": the key with an empty value and that weight; false without
  // an equals sign or when the number does not convert.
  bool addweight(const std::string& s);
  // Every comma-separated item of list as a key with an empty value.
  void addseries(const std::string& list, int32_t weight);
  // Index of the key, or -1.
  int32_t lookup(const std::string& key) const;
  // A copy of the entry; EListError for an index out of range.
  TLinkRec getlinkrec(int32_t index) const;
  // Ascending weight: for each position, every later entry of lower weight
  // is exchanged with the entry at that position.
  void sortonweight();
  // Takes the names out of names from its first on: a key of this map adds
  // the comma-separated items of its value to into, any other name itself;
  // all with weight 1000.
  void expand(TCmdStrList& names, TLinkStrMap& into) const;
  // Entries whose key is in other take other's weight.
  void updateweights(const TLinkStrMap& other);

 private:
  std::vector<TLinkRec> items_;
};

// Output names and directories.
extern std::string inputfilepath, inputfilename;
extern std::string outputfilename;
extern std::optional<std::string> outputprefix, outputsuffix;
extern std::string outputexedir, outputunitdir;
extern std::string wpofeedbackinput, wpofeedbackoutput;
extern std::string asmextraopt;
extern std::string paralinkoptions;
extern std::string paradynamiclinker;
extern std::ofstream printnodefile;
extern std::string utilsdirectory, utilsprefix, llvmutilssuffix;
extern bool cshared;
extern bool dontlinkstdlibpath;
extern std::string rlinkpath, sysrootpath;
extern bool do_build, do_release, do_make;
extern std::string timestr, datestr;
extern std::string exepath;  // with a trailing separator
extern std::string unicodepath;
// Search paths of the run, and the default unit scopes (-FN); created by
// initglobals, freed by doneglobals.
extern std::unique_ptr<TSearchPathList> librarysearchpath, unitsearchpath, objectsearchpath,
    includesearchpath, frameworksearchpath, packagesearchpath;
extern std::unique_ptr<TCmdStrList> namespacelist;
extern std::string autoloadunits;
extern bool usewindowapi;

// Executable-format values.
extern std::string description;
extern bool descriptionsetexplicity;
extern bool setpeflagssetexplicity;
extern bool setpeoptflagssetexplicity;
extern bool peosversionsetexplicitly;
extern bool pesubsysversionsetexplicitly;
extern bool peuserversionsetexplicitly;
extern bool imagebasesetexplicity;
extern bool minstacksizesetexplicity;
extern bool maxstacksizesetexplicity;
extern std::string dllversion;
extern uint16_t dllmajor, dllminor, dllrevision;
extern uint16_t peosversionminor, peosversionmajor;
extern uint16_t pesubsysversionminor, pesubsysversionmajor;
extern uint16_t peuserversionminor, peuserversionmajor;
extern int32_t peoptflags, peflags;
extern uint64_t minstacksize, maxstacksize, imagebase;
extern bool usedeffileforexports, usedeffileforexportssetexplicitly;
extern bool generateimportsection, generateimportsectionsetexplicitly;
extern bool relocsection, relocsectionsetexplicitly;
extern std::string macosxversionmin, iphoneosversionmin;  // at most 15 characters each

// Positions and compilation state.
extern tfileposinfo current_tokenpos, current_filepos;
extern std::string nwscreenname, nwthreadname, nwcopyright;
extern bool codegenerror;
extern bool exception_raised;
extern tblock_type block_type;
extern uint16_t compile_level;
extern int32_t exceptblockcounter, current_exceptblock;
extern tpendingstate pendingstate;
extern int32_t heapsize, maxheapsize, stacksize;
extern tapptype apptype;
extern tfeatures features;
extern std::string prop_auto_getter_prefix, prop_auto_setter_prefix;
extern tcgbackend cgbackend;
// Library substitutions (-XLA) and library order (-XLO).
extern std::unique_ptr<TLinkStrMap> linklibraryaliases, linklibraryorder;

// Start of the driver: local time in seconds since midnight, the calendar
// record, and a monotonic start point for the elapsed time of the summary
// (immune to clock changes during the run).
extern double starttime;
extern tsystemtime startsystime;
extern std::chrono::steady_clock::time_point start_monotonic;
double elapsed_seconds();

// Typed constants.
extern const double mathqnan, mathinf, mathneginf, mathpi;
extern int32_t localvartrashing;  // counts -gt; -1 off
extern const std::array<int64_t, 4> trashintvalues;
extern bool inside_asm_statement;
extern int32_t global_unit_count;
extern std::string parser_current_file;
extern std::string mainaliasname;
extern std::string ltoext;

// Time and date.
tsystemtime getlocaltime();
double getrealtime(const tsystemtime& st);
double getrealtime();
std::string gettimestr();  // hh:mm:ss
std::string getdatestr();  // year/mm/dd
// A file time (seconds since the epoch, local time) as "year/mm/dd hh:mm:ss";
// "Not Found" for -1.
std::string filetimestring(int64_t t);

// Replaces the $ZRK... variables and the environment references $NAME$ in
// a text (messages, paths, configuration lines).
void defaultreplacements(std::string& s);

// The value of an environment variable, or nullptr.
const char* getenvpchar(const std::string& name);
void freeenvpchar(const char* p);

bool string2guid(const std::string& s, tguid& guid);
std::string guid2string(const tguid& guid);

// (Re)initialises the globals of a run.  Parts that start and stop with
// the globals have their rows right after the row "globals" of the
// start-up table.
void initglobals();
// Frees the search paths, the namespace list and the link-name maps.
void doneglobals();

// Registration: binds the code-page layer to the settings in force.
void globals_initialization();

}  // namespace zrk
