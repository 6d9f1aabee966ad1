/*
 * Turns names into setting values, and holds the default settings and the rules for alignment. The
 * name tables are indexed by enum value, so the position where a name is found, cast to the enum,
 * is the result. The functions that look up a name report an unknown one by returning false and
 * then leave their target as it was. The variable and constant alignment helpers read
 * current_settings at the moment of the call, so their answers follow the settings in force.
 */
#include "core/settings.h"

#include <cmath>

#include "core/cutils.h"
#include "core/globals.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Name tables.

const std::array<std::string_view, toptimizerswitch_count> optimizerswitchstr = {
    "",          "LEVEL1",    "LEVEL2",     "LEVEL3",     "LEVEL4",         "REGVAR",
    "UNCERTAIN", "SIZE",      "STACKFRAME", "PEEPHOLE",   "LOOPUNROLL",     "TAILREC",
    "CSE",       "DFA",       "STRENGTH",   "SCHEDULE",   "AUTOINLINE",     "USEEBP",
    "USERBP",    "ORDERFIELDS", "FASTMATH", "DEADVALUES", "REMOVEEMPTYPROCS", "CONSTPROP",
    "DEADSTORE", "FORCENOSTACKFRAME", "USELOADMODIFYSTORE", "UNUSEDPARA"};

const std::array<std::string_view, twpoptimizerswitch_count> wpoptimizerswitchstr = {
    "DEVIRTCALLS", "OPTVMTS", "SYMBOLLIVENESS"};

const std::array<std::string_view, tdebugswitch_count> debugswitchstr = {
    "", "DWARFSETS", "STABSABSINCLUDES", "DWARFMETHODCLASSPREFIX", "DWARFCPP", "DWARFOMFLINNUM"};

const std::array<ttargetswitchinfo, ttargetswitch_count> targetswitchstr = {{
    {"", false, true, ""},
    {"SMALLTOC", false, true, ""},
    {"COMPACTINTARRAYINIT", false, true, ""},
    {"ENUMFIELDINIT", false, true, ""},
    {"AUTOGETTERPREFIX", true, false, ""},
    {"AUTOSETTERPREFIX", true, false, ""},
    {"THUMBINTERWORKING", false, true, ""},
    {"LOWERCASEPROCSTART", false, true, ""},
    {"INITLOCALS", false, true, ""},
    {"CLD", false, true, "ZRK_ENABLED_CLD"},
    {"FARPROCSPUSHODDBP", false, false, "ZRK_FAR_PROCS_PUSH_ODD_BP"},
}};

const std::array<std::string_view, tfeature_count> featurestr = {
    "HEAP",     "INITFINAL", "RTTI",       "CLASSES",    "EXCEPTIONS",  "EXITCODE",
    "ANSISTRINGS", "WIDESTRINGS", "TEXTIO", "CONSOLEIO", "FILEIO",      "RANDOM",
    "VARIANTS", "OBJECTS",   "DYNARRAYS",  "THREADING",  "COMMANDARGS", "PROCESSES",
    "STACKCHECK", "DYNLIBS", "SOFTFPU",    "OBJECTIVEC1", "RESOURCES",  "UNICODESTRINGS"};

const std::array<std::string_view, tproccalloption_count> proccalloptionstr = {
    "",         "CDecl",    "CPPDecl",  "Far16",          "OldZRKCall",     "InternProc",    "SysCall",
    "Pascal",   "Register", "SafeCall", "StdCall",        "SoftFloat",      "MWPascal",      "Interrupt",
    "HardFloat", "SysV_ABI_Default", "SysV_ABI_CDecl", "MS_ABI_Default", "MS_ABI_CDecl", "VectorCall"};

// Kept in the order of tproccalloption, like proccalloptionstr. This is the table setaktproccall
// searches, with input it has upper-cased first, so an entry containing a small letter could not
// be found.
const std::array<std::string_view, tproccalloption_count> proccalloptionstrupper = {
    "",         "CDECL",    "CPPDECL",  "FAR16",          "OLDZRKCALL",     "",              "",
    "PASCAL",   "REGISTER", "SAFECALL", "STDCALL",        "SOFTFLOAT",      "MWPASCAL",      "INTERRUPT",
    "HARDFLOAT", "SYSV_ABI_DEFAULT", "SYSV_ABI_CDECL", "MS_ABI_DEFAULT", "MS_ABI_CDECL", "VECTORCALL"};

const std::array<std::string_view, tcputype_count> cputypestr = {"", "ARMV8"};
const std::array<std::string_view, tfputype_count> fputypestr = {"", "VFP"};

const std::array<std::string_view, tmodeswitch_count> modeswitchstr = {
    "", "", "", "", "", "", "", "",
    "CLASS", "OBJPAS", "RESULT", "PCHARTOSTRING", "CVAR", "NESTEDCOMMENTS", "CLASSICPROCVARS", "MACPROCVARS",
    "REPEATFORWARD", "POINTERTOPROCVAR", "AUTODEREF", "INITFINAL", "ANSISTRINGS", "OUT", "DEFAULTPARAMETERS",
    "HINTDIRECTIVE", "DUPLICATELOCALS", "PROPERTIES", "ALLOWINLINE", "EXCEPTIONS", "OBJECTIVEC1", "OBJECTIVEC2",
    "NESTEDPROCVARS", "NONLOCALGOTO", "ADVANCEDRECORDS", "ISOUNARYMINUS", "SYSTEMCODEPAGE", "FINALFIELDS",
    "UNICODESTRINGS", "TYPEHELPERS", "CBLOCKS", "ISOIO", "ISOPROGRAMPARAS", "ISOMOD", "ARRAYOPERATORS",
    "MULTIHELPERS", "ARRAYTODYNARRAY", "PREFIXEDATTRIBUTES"};

// ---------------------------------------------------------------------------
// Settings.

const tsettings default_settings = {
    .alignment = {},
    .global_switches = {gs_check_unit_name, gs_link_static},
    .targetswitches = {},
    .module_switches = {ms_extended_syntax, ms_implicit_exceptions},
    .localswitches = {ls_check_io, ls_typed_const_writable, ls_imported_data, ls_pointermath},
    .modeswitches = zrkmodeswitches,
    .optimizerswitches = {},
    .wpo_generate_switches = {},
    .wpo_perform_switches = {},
    .debugswitches = {ds_dwarf_sets},
    .setalloc = 0,
    .packenum = 4,
    .packrecords = 0,
    .maxfpuregisters = 0,
    .cputype = cpu_armv8,
    .optimizecputype = cpu_armv8,
    .asm_cputype = cpu_none,
    .fputype = fpu_vfp,
    .asmmode = asmmode_standard,
    .interface_style = it_interfacecom,
    .default_proccall = pocall_stdcall,
    .sourcecodepage = 28591,
    .min_float_const_precision = s32real,
    .disabledircache = false,
    .threadvar_model = tvm_none,
    .pmessage = nullptr};

// parser::compile copies this whole into current_settings for each module and then clears
// pmessage. A change made here therefore reaches modules started later, while one made only in
// current_settings is lost at that copy.
tsettings init_settings;
tsettings current_settings;

namespace {

// Index of name in table, skipping empty entries (they are not names); -1
// when absent.
template <size_t N>
int find_name(const std::array<std::string_view, N>& table, const std::string& name) {
  // The comparison is exact and case-sensitive, and the first match wins, so callers must bring
  // the text into the table's case.
  for (size_t i = 0; i < N; ++i)
    if (!table[i].empty() && table[i] == name) return static_cast<int>(i);
  return -1;
}

// Accepts powers of two from 1 to 256. v & (v - 1) clears the lowest set bit, so 16 gives 0 and
// passes, while 24 leaves 16 and fails. The lower bound has to be tested as well, because 0 would
// pass the bit test.
bool is_code_alignment(int32_t v) { return v >= 1 && v <= 256 && (v & (v - 1)) == 0; }

}  // namespace

bool setaktproccall(const std::string& s, tproccalloption& a) {
  if (s.empty()) return false;
  const std::string hs = upper(s);
  // DEFAULT is no table entry, so it is handled before the search. It gives the fixed convention
  // that default_settings also uses, not the one currently in init_settings.
  if (hs == "DEFAULT") {
    a = pocall_stdcall;
    return true;
  }
  const int i = find_name(proccalloptionstrupper, hs);
  if (i < 0) return false;
  a = static_cast<tproccalloption>(i);
  return true;
}

bool setabitype(const std::string& s, tabi& a) {
  const std::string hs = upper(s);
  for (size_t i = 0; i < abiinfo.size(); ++i) {
    // A known ABI that is not marked as supported is refused just like an unknown name.
    if (abiinfo[i].supported && abiinfo[i].name == hs) {
      a = static_cast<tabi>(i);
      return true;
    }
  }
  return false;
}

bool setcputype(const std::string& s, tsettings& a) {
  const int i = find_name(cputypestr, upper(s));
  if (i < 0) return false;
  a.cputype = static_cast<tcputype>(i);
  return true;
}

// Shares the table of setcputype but writes to the variable passed in, so the processor to
// optimize for can differ from the one in cputype.
bool setoptimizecputype(const std::string& s, tcputype& a) {
  const int i = find_name(cputypestr, upper(s));
  if (i < 0) return false;
  a = static_cast<tcputype>(i);
  return true;
}

// The text is searched as given, so it must already be upper case: "VFP" is found at index 1,
// "vfp" is not found.
bool setfputype(const std::string& s, tfputype& a) {
  const int i = find_name(fputypestr, s);
  if (i < 0) return false;
  a = static_cast<tfputype>(i);
  return true;
}

bool handlefeature(const std::string& s) {
  int i = find_name(featurestr, s);
  if (i >= 0) {
    features.include(static_cast<tfeature>(i));
    return true;
  }
  // The full name is tried first, so a feature whose own name began with NO would still be
  // switched on. "NOHEAP" is not in the table; without its prefix it becomes "HEAP", which is
  // excluded. A bare "NO" fails the length test.
  if (s.size() > 2 && s.compare(0, 2, "NO") == 0) {
    i = find_name(featurestr, s.substr(2));
    if (i >= 0) {
      features.exclude(static_cast<tfeature>(i));
      return true;
    }
  }
  return false;
}

bool setminzrkonstprec(const std::string& s, tfloattype& a) {
  if (upper(s) == "DEFAULT") {
    a = s32real;
    return true;
  }
  int value = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  // The whole text must be a number: "32x" stops before the end and is refused, and a value too
  // large for int sets ec.
  if (s.empty() || ec != std::errc() || ptr != end) return false;
  switch (value) {
    case 32:
      a = s32real;
      return true;
    case 64:
      a = s64real;
      return true;
    default:
      return false;
  }
}

// Rounds a size up to a power of two, capped at 32: 5 gives 8, 16 stays 16, 17 and above give 32.
// Zero and negative sizes give 1.
int32_t size_2_align(int64_t len) {
  if (len <= 1) return 1;
  if (len <= 2) return 2;
  if (len <= 4) return 4;
  if (len <= 8) return 8;
  if (len <= 16) return 16;
  return 32;
}

int32_t var_align(int32_t want) {
  return used_align(want, current_settings.alignment.var_min, current_settings.alignment.var_max);
}

// A 12-byte variable asks for 16 here, and var_align then applies the configured limits to that.
int32_t var_align_size(int64_t siz) { return var_align(size_2_align(siz)); }

int32_t const_align(int32_t want) {
  return used_align(want, current_settings.alignment.const_min, current_settings.alignment.const_max);
}

bool floating_point_range_check_error() { return current_settings.localswitches.contains(ls_ieee_errors); }

bool use_dotted_functions() {
  const unsigned s = target_info.system;
  return (s == 43 || s == 73 || s == 74) && target_info.abi != abi_powerpc_elfv2;
}

// In an IEEE double, an exponent with all bits set marks infinity or NaN. Testing the bits avoids
// floating-point comparisons; zero and denormals count as numbers.
bool is_number_float(double d) {
  constexpr uint64_t exponent = 0x7FF0000000000000ull;
  return (std::bit_cast<uint64_t>(d) & exponent) != exponent;
}

// Merges b into a field by field, with a different rule for each group. A false result means at
// least one code alignment was refused; that field keeps its old value, but the others are still
// merged.
bool updatealignment(talignmentinfo& a, const talignmentinfo& b) {
  bool result = true;
  auto code = [&result](int32_t& into, int32_t from) {
    // Zero means not specified, so it is no error and keeps the old value.
    if (from == 0) return;
    if (is_code_alignment(from))
      into = from;
    else
      result = false;
  };
  code(a.proc_align, b.proc_align);
  code(a.loop_align, b.loop_align);
  code(a.jump_align, b.jump_align);
  code(a.join_align, b.join_align);
  auto skip = [](int32_t& into, int32_t from) {
    if (from > 0) into = from;
  };
  skip(a.jump_skip_max, b.jump_skip_max);
  skip(a.join_skip_max, b.join_skip_max);
  // Lower limits can only rise: 4 merged with 8 gives 8, 4 merged with 2 stays 4.
  auto minimum = [](int32_t& into, int32_t from) {
    if (from > into) into = from;
  };
  minimum(a.const_min, b.const_min);
  minimum(a.var_min, b.var_min);
  minimum(a.local_min, b.local_min);
  minimum(a.record_min, b.record_min);
  // Upper limits can only shrink, except that 0 in the target means no limit yet and takes
  // whatever comes. So 0 with 16 gives 16, 16 with 8 gives 8, and 16 with 32 or 0 stays 16.
  auto maximum = [](int32_t& into, int32_t from) {
    if (into == 0 || (from > 0 && from < into)) into = from;
  };
  maximum(a.const_max, b.const_max);
  maximum(a.var_max, b.var_max);
  maximum(a.local_max, b.local_max);
  maximum(a.record_max, b.record_max);
  maximum(a.c_record_max, b.c_record_max);
  return result;
}

}  // namespace zrk
