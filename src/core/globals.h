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
  bt_var_type = 6,
  bt_except = 7,
  bt_body = 8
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
  // Set by every change recorded above, cleared when they are applied: the
  // one test before each token.
  bool anything = false;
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

// The run's globals.  initglobals resets them by assigning a fresh record,
// so each default is the member initialiser here.
struct tglobalsstate {
  // Output names and directories.
  std::string inputfilepath;
  std::string inputfilename;
  std::string outputfilename;
  // The folder of the -o name: the executable or library goes there, the
  // objects and scripts where -FE and -FU say.
  std::string outputfiledir;
  std::optional<std::string> outputprefix;
  std::optional<std::string> outputsuffix;
  std::string outputexedir;
  std::string outputunitdir;
  std::string wpofeedbackinput;
  std::string wpofeedbackoutput;
  std::string asmextraopt;
  std::string paralinkoptions;
  std::string paradynamiclinker;
  std::ofstream printnodefile;
  std::string utilsdirectory;
  std::string utilsprefix;
  std::string llvmutilssuffix;
  bool cshared = false;
  bool dontlinkstdlibpath = false;
  std::string rlinkpath;
  std::string sysrootpath;
  bool do_build = false;
  bool do_release = false;
  bool do_make = true;
  std::string timestr;
  std::string datestr;
  std::string exepath;  // with a trailing separator
  std::string unicodepath;

  // Search paths of the run, and the default unit scopes (-FN); created by
  // initglobals, freed by doneglobals.
  std::unique_ptr<TSearchPathList> librarysearchpath;
  std::unique_ptr<TSearchPathList> unitsearchpath;
  std::unique_ptr<TSearchPathList> objectsearchpath;
  std::unique_ptr<TSearchPathList> includesearchpath;
  std::unique_ptr<TSearchPathList> frameworksearchpath;
  std::unique_ptr<TSearchPathList> packagesearchpath;
  std::unique_ptr<TCmdStrList> namespacelist;
  std::string autoloadunits;
  bool usewindowapi = false;

  // Executable-format values.
  std::string description;
  bool descriptionsetexplicity = false;
  bool setpeflagssetexplicity = false;
  bool setpeoptflagssetexplicity = false;
  bool peosversionsetexplicitly = false;
  bool pesubsysversionsetexplicitly = false;
  bool peuserversionsetexplicitly = false;
  bool imagebasesetexplicity = false;
  bool minstacksizesetexplicity = false;
  bool maxstacksizesetexplicity = false;
  std::string dllversion;
  uint16_t dllmajor = 1;
  uint16_t dllminor = 0;
  uint16_t dllrevision = 0;
  uint16_t peosversionminor = 0;
  uint16_t peosversionmajor = 0;
  uint16_t pesubsysversionminor = 0;
  uint16_t pesubsysversionmajor = 0;
  uint16_t peuserversionminor = 0;
  uint16_t peuserversionmajor = 0;
  int32_t peoptflags = 0;
  int32_t peflags = 0;
  uint64_t minstacksize = 0;
  uint64_t maxstacksize = 0;
  uint64_t imagebase = 0;
  bool usedeffileforexports = false;
  bool usedeffileforexportssetexplicitly = false;
  bool generateimportsection = false;
  bool generateimportsectionsetexplicitly = false;
  bool relocsection = false;
  bool relocsectionsetexplicitly = false;
  std::string macosxversionmin;  // at most 15 characters
  std::string iphoneosversionmin;  // at most 15 characters

  // Positions and compilation state.
  tfileposinfo current_tokenpos;
  tfileposinfo current_filepos;
  std::string nwscreenname;
  std::string nwthreadname;
  std::string nwcopyright;
  bool codegenerror = false;
  tblock_type block_type = bt_none;
  uint16_t compile_level = 0;
  int32_t exceptblockcounter = 0;
  int32_t current_exceptblock = 0;
  tpendingstate pendingstate;
  int32_t heapsize = 0;
  int32_t maxheapsize = 0;
  int32_t stacksize = 0;
  tapptype apptype = app_cui;
  tfeatures features = tfeatures::from_bits((uint64_t{1} << tfeature_count) - 1);
  std::string prop_auto_getter_prefix;
  std::string prop_auto_setter_prefix;
  tcgbackend cgbackend = cg_zrk;

  // Library substitutions (-XLA) and library order (-XLO).
  std::unique_ptr<TLinkStrMap> linklibraryaliases;
  std::unique_ptr<TLinkStrMap> linklibraryorder;

  // Code-generation values, the file being compiled and the entry's name.
  int32_t localvartrashing = -1;  // counts -gt; -1 off
  bool inside_asm_statement = false;
  int32_t global_unit_count = 0;
  std::string parser_current_file;
  std::string mainaliasname = "main";
  std::string ltoext;
};

extern tglobalsstate globalsstate;

// The names of the run's globals.
inline std::string& inputfilepath = globalsstate.inputfilepath;
inline std::string& inputfilename = globalsstate.inputfilename;
inline std::string& outputfilename = globalsstate.outputfilename;
inline std::string& outputfiledir = globalsstate.outputfiledir;
inline std::optional<std::string>& outputprefix = globalsstate.outputprefix;
inline std::optional<std::string>& outputsuffix = globalsstate.outputsuffix;
inline std::string& outputexedir = globalsstate.outputexedir;
inline std::string& outputunitdir = globalsstate.outputunitdir;
inline std::string& wpofeedbackinput = globalsstate.wpofeedbackinput;
inline std::string& wpofeedbackoutput = globalsstate.wpofeedbackoutput;
inline std::string& asmextraopt = globalsstate.asmextraopt;
inline std::string& paralinkoptions = globalsstate.paralinkoptions;
inline std::string& paradynamiclinker = globalsstate.paradynamiclinker;
inline std::ofstream& printnodefile = globalsstate.printnodefile;
inline std::string& utilsdirectory = globalsstate.utilsdirectory;
inline std::string& utilsprefix = globalsstate.utilsprefix;
inline std::string& llvmutilssuffix = globalsstate.llvmutilssuffix;
inline bool& cshared = globalsstate.cshared;
inline bool& dontlinkstdlibpath = globalsstate.dontlinkstdlibpath;
inline std::string& rlinkpath = globalsstate.rlinkpath;
inline std::string& sysrootpath = globalsstate.sysrootpath;
inline bool& do_build = globalsstate.do_build;
inline bool& do_release = globalsstate.do_release;
inline bool& do_make = globalsstate.do_make;
inline std::string& timestr = globalsstate.timestr;
inline std::string& datestr = globalsstate.datestr;
inline std::string& exepath = globalsstate.exepath;
inline std::string& unicodepath = globalsstate.unicodepath;
inline std::unique_ptr<TSearchPathList>& librarysearchpath = globalsstate.librarysearchpath;
inline std::unique_ptr<TSearchPathList>& unitsearchpath = globalsstate.unitsearchpath;
inline std::unique_ptr<TSearchPathList>& objectsearchpath = globalsstate.objectsearchpath;
inline std::unique_ptr<TSearchPathList>& includesearchpath = globalsstate.includesearchpath;
inline std::unique_ptr<TSearchPathList>& frameworksearchpath = globalsstate.frameworksearchpath;
inline std::unique_ptr<TSearchPathList>& packagesearchpath = globalsstate.packagesearchpath;
inline std::unique_ptr<TCmdStrList>& namespacelist = globalsstate.namespacelist;
inline std::string& autoloadunits = globalsstate.autoloadunits;
inline bool& usewindowapi = globalsstate.usewindowapi;
inline std::string& description = globalsstate.description;
inline bool& descriptionsetexplicity = globalsstate.descriptionsetexplicity;
inline bool& setpeflagssetexplicity = globalsstate.setpeflagssetexplicity;
inline bool& setpeoptflagssetexplicity = globalsstate.setpeoptflagssetexplicity;
inline bool& peosversionsetexplicitly = globalsstate.peosversionsetexplicitly;
inline bool& pesubsysversionsetexplicitly = globalsstate.pesubsysversionsetexplicitly;
inline bool& peuserversionsetexplicitly = globalsstate.peuserversionsetexplicitly;
inline bool& imagebasesetexplicity = globalsstate.imagebasesetexplicity;
inline bool& minstacksizesetexplicity = globalsstate.minstacksizesetexplicity;
inline bool& maxstacksizesetexplicity = globalsstate.maxstacksizesetexplicity;
inline std::string& dllversion = globalsstate.dllversion;
inline uint16_t& dllmajor = globalsstate.dllmajor;
inline uint16_t& dllminor = globalsstate.dllminor;
inline uint16_t& dllrevision = globalsstate.dllrevision;
inline uint16_t& peosversionminor = globalsstate.peosversionminor;
inline uint16_t& peosversionmajor = globalsstate.peosversionmajor;
inline uint16_t& pesubsysversionminor = globalsstate.pesubsysversionminor;
inline uint16_t& pesubsysversionmajor = globalsstate.pesubsysversionmajor;
inline uint16_t& peuserversionminor = globalsstate.peuserversionminor;
inline uint16_t& peuserversionmajor = globalsstate.peuserversionmajor;
inline int32_t& peoptflags = globalsstate.peoptflags;
inline int32_t& peflags = globalsstate.peflags;
inline uint64_t& minstacksize = globalsstate.minstacksize;
inline uint64_t& maxstacksize = globalsstate.maxstacksize;
inline uint64_t& imagebase = globalsstate.imagebase;
inline bool& usedeffileforexports = globalsstate.usedeffileforexports;
inline bool& usedeffileforexportssetexplicitly = globalsstate.usedeffileforexportssetexplicitly;
inline bool& generateimportsection = globalsstate.generateimportsection;
inline bool& generateimportsectionsetexplicitly = globalsstate.generateimportsectionsetexplicitly;
inline bool& relocsection = globalsstate.relocsection;
inline bool& relocsectionsetexplicitly = globalsstate.relocsectionsetexplicitly;
inline std::string& macosxversionmin = globalsstate.macosxversionmin;
inline std::string& iphoneosversionmin = globalsstate.iphoneosversionmin;
inline tfileposinfo& current_tokenpos = globalsstate.current_tokenpos;
inline tfileposinfo& current_filepos = globalsstate.current_filepos;
inline std::string& nwscreenname = globalsstate.nwscreenname;
inline std::string& nwthreadname = globalsstate.nwthreadname;
inline std::string& nwcopyright = globalsstate.nwcopyright;
inline bool& codegenerror = globalsstate.codegenerror;
inline tblock_type& block_type = globalsstate.block_type;
inline uint16_t& compile_level = globalsstate.compile_level;
inline int32_t& exceptblockcounter = globalsstate.exceptblockcounter;
inline int32_t& current_exceptblock = globalsstate.current_exceptblock;
inline tpendingstate& pendingstate = globalsstate.pendingstate;
inline int32_t& heapsize = globalsstate.heapsize;
inline int32_t& maxheapsize = globalsstate.maxheapsize;
inline int32_t& stacksize = globalsstate.stacksize;
inline tapptype& apptype = globalsstate.apptype;
inline tfeatures& features = globalsstate.features;
inline std::string& prop_auto_getter_prefix = globalsstate.prop_auto_getter_prefix;
inline std::string& prop_auto_setter_prefix = globalsstate.prop_auto_setter_prefix;
inline tcgbackend& cgbackend = globalsstate.cgbackend;
inline std::unique_ptr<TLinkStrMap>& linklibraryaliases = globalsstate.linklibraryaliases;
inline std::unique_ptr<TLinkStrMap>& linklibraryorder = globalsstate.linklibraryorder;
inline int32_t& localvartrashing = globalsstate.localvartrashing;
inline bool& inside_asm_statement = globalsstate.inside_asm_statement;
inline int32_t& global_unit_count = globalsstate.global_unit_count;
inline std::string& parser_current_file = globalsstate.parser_current_file;
inline std::string& mainaliasname = globalsstate.mainaliasname;
inline std::string& ltoext = globalsstate.ltoext;

// Set when the driver first reports an exception it didn't expect; it holds
// for every later run of the same process.
extern bool exception_raised;

// Start of the driver: local time in seconds since midnight, the calendar
// record, and a monotonic start point for the elapsed time of the summary
// (immune to clock changes during the run).  The driver sets them before it
// starts the run.
extern double starttime;
extern tsystemtime startsystime;
extern std::chrono::steady_clock::time_point start_monotonic;
double elapsed_seconds();

// Typed constants.
extern const double mathqnan, mathinf, mathneginf, mathpi;
extern const std::array<int64_t, 4> trashintvalues;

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

// The run-time library folder of the source tree the compiler was built
// from (ends with a directory separator).
extern const std::string builtin_rtl_dir;

// (Re)initialises the globals of a run.  Parts that start and stop with
// the globals have their rows right after the row "globals" of the
// start-up table.
void initglobals();
// Frees the search paths, the namespace list and the link-name maps.
void doneglobals();

// Registration: binds the code-page layer to the settings in force.
void globals_initialization();

}  // namespace zrk
