// The target registry: descriptions of target systems and of the tools
// (assemblers, archivers, resource tools, debug formats) that the target
// units register at start-up, and the current choice of target and host.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/globtype.h"

namespace zrk {

// Processor families, the index into cpu2str.
enum tsystemcpu : uint8_t {
  cpu_no = 0,
  cpu_i386,
  cpu_m68k,
  cpu_alpha,
  cpu_powerpc,
  cpu_sparc,
  cpu_vm,
  cpu_ia64,
  cpu_x86_64,
  cpu_mips,
  cpu_arm,
  cpu_powerpc64,
  cpu_avr,
  cpu_mipsel,
  cpu_jvm,
  cpu_i8086,
  cpu_aarch64,
  cpu_wasm,
  cpu_sparc64,
  cpu_riscv32,
  cpu_riscv64,
  cpu_xtensa
};
constexpr int tsystemcpu_count = 22;

// System numbers (the registry index).  Only the systems this compiler
// registers are named; the other numbers exist for foreign descriptions.
enum tsystem : uint8_t {
  system_none = 0,
  system_aarch64_ios = 86,
  system_aarch64_linux = 88,
  system_aarch64_android = 100,
  system_aarch64_win64 = 107,
  system_aarch64_darwin = 111
};
constexpr int tsystem_count = 114;

// A foreign system whose file names the path helpers know.
constexpr tsystem system_classic_macos = static_cast<tsystem>(14);

// Groups of system numbers that directives and options test the target
// against.  Besides the systems registered here they hold the numbers of
// foreign systems, which this compiler never selects.
//
// The Windows group.
inline constexpr uint8_t windows_systems[] = {5, 37, 38, 40, 89, system_aarch64_win64};
// The Windows group without 89: image base and stack sizes.
inline constexpr uint8_t pe_image_systems[] = {5, 37, 38, 40, system_aarch64_win64};
// The NetWare systems.
inline constexpr uint8_t netware_systems[] = {19, 35};
// With the Windows group, the systems with application types.
inline constexpr uint8_t apptype_systems[] = {4, system_classic_macos, 28, 47, 68, 79, 90};
// The application types NATIVE, FS, TOOL, and ARM9 and ARM7.
inline constexpr uint8_t apptype_native_systems[] = {5, 37, 68, system_aarch64_win64};
inline constexpr uint8_t apptype_fs_systems[] = {4, 28};
inline constexpr uint8_t apptype_tool_systems[] = {system_classic_macos};
inline constexpr uint8_t apptype_arm_systems[] = {47};
// The 16-bit systems with huge pointers and far calls.
inline constexpr uint8_t i8086_systems[] = {79, 90};
// The managed Java targets.
inline constexpr uint8_t jvm_systems[] = {75, 76};
// The systems whose routines imported from DLLs carry the library's name
// in their assembler names: the Windows group and 4, 28 and 68.
inline constexpr uint8_t dllimport_systems[] = {4, 5, 28, 37, 38, 40, 68, 89, system_aarch64_win64};

// The systems whose programs, not only libraries, may have exports
// clauses.
inline constexpr uint8_t program_exports_systems[] = {3,  5,  10, 13, 19,  21,  23,  26, 31, 35,
                                                      37, 38, 41, 43, 66,  67,  77,  78, 80, 88,
                                                      89, 93, 96, 97, 100, 101, 105, 107};

bool system_in(tsystem system, std::span<const uint8_t> group);
// Darwin and iOS.
bool is_darwin_family(tsystem system);
// The Windows group: Windows on Arm among the supported targets.
bool is_windows_system(tsystem system);

// A set of system numbers 0 to 127.  In the supported-systems set of an
// assembler, element 0 stands for every system.
class tsystemset {
 public:
  tsystemset() = default;
  tsystemset(std::initializer_list<tsystem> systems) {
    for (tsystem s : systems) include(s);
  }
  bool contains(tsystem s) const { return s < bits_.size() && bits_[s]; }
  void include(tsystem s) {
    if (s < bits_.size()) bits_.set(s);
  }
  bool empty() const { return bits_.none(); }
  bool operator==(const tsystemset&) const = default;

 private:
  std::bitset<128> bits_;
};

// System flags, by number.  The comment names the parts that read a flag
// whose meaning is settled there.
enum tsystemflag : uint8_t {
  tf_none = 0,
  tf_under_development = 1,         // marked " {*}" in the target list
  tf_need_export = 2,               // routine definitions from compiled units; export parsing
  tf_needs_symbol_size = 6,         // assembler writer
  tf_smartlink_sections = 7,        // smart linking through one section per symbol
  tf_smartlink_library = 8,         // smart-linked static libraries
  tf_needs_dwarf_cfi = 9,           // module compiler
  tf_use_8_3 = 10,                  // $ZRKTARGET is the OS string alone
  tf_pic_uses_got = 11,             // thread variables addressed through the GOT register
  tf_library_needs_pic = 12,        // program and package compilation
  tf_needs_symbol_type = 13,        // assembler writer
  tf_section_threadvars = 14,       // thread variables in a section of their own
  tf_files_case_sensitive = 15,     // file names are case-sensitive
  tf_files_case_aware = 16,         // case-insensitive but case-preserving file names
  tf_p_ext_support = 17,            // ".p" source extension accepted
  tf_has_dllscanner = 18,           // external routines resolved by the import-library scanner
  tf_winlikewidestring = 20,        // wide strings behave as on Windows
  tf_dwarf_relative_addresses = 21, // DWARF addresses must be relative
  tf_dwarf_only_local_labels = 22,  // DWARF labels must be local
  tf_requires_proper_alignment = 23,// data must be naturally aligned
  tf_no_pic_supported = 24,         // position-independent code is not supported
  tf_pic_default = 25,              // position-independent code is the default
  tf_no_generic_stackcheck = 26,    // no generic stack check
  tf_emit_stklen = 27,              // memory-size tables
  tf_has_winlike_resources = 28,    // resources are handled as on Windows
  tf_no_backquote_support = 29,     // the host shell lacks backquote substitution
  tf_safecall_exceptions = 30,      // safecall routines return a safecall result
  tf_no_objectfiles_when_smartlinking = 31,  // linker response-file contents
  tf_supports_packages = 32,        // module compiler
  tf_cld = 33,                      // option reader
  tf_x86_far_procs_push_odd_bp = 34,// option reader
  tf_supports_indirect_symbols = 35,// indirect symbol access, package loading, exception frames
  tf_use_psabieh = 36,              // table-driven exception scheme
  tf_use_hlcfi = 37,                // call-frame information as assembler directives
  tf_supports_symbolorderfile = 38, // write a symbol order file
  tf_supports_hidden_symbols = 39,  // private-external binding of local routine symbols
  tf_init_final_units_by_calls = 40 // units initialised and finalised by calls
};
using tsystemflags = tset<tsystemflag, 6>;

// Assembler ids.
enum tasm : uint8_t { as_none = 0, as_gas = 1, as_darwin = 44, as_clang_gas = 51 };
constexpr int tasm_count = 56;

// Linker ids (the linker registry lives with the linker units).
enum tlink : uint8_t {
  ld_none = 0,
  ld_android = 5,
  ld_darwin = 8,
  ld_linux = 15,
  ld_windows = 28,
  ld_int_windows = 34
};
constexpr int tlink_count = 44;

// Archiver ids.
enum tar : uint8_t { ar_none = 0, ar_gnu_ar = 1 };
constexpr int tar_count = 9;

// Resource tool ids.
enum tres : uint8_t { res_none = 0, res_win64_coff = 1, res_elf = 6, res_macho = 9, res_ext = 10 };
constexpr int tres_count = 12;

// Debug-information formats.  Stabs and CodeView can be chosen by options
// but have no writer in this compiler, so they are never registered.
enum tdbg : uint8_t {
  dbg_none = 0,
  dbg_stabs = 1,
  dbg_dwarf2 = 3,
  dbg_dwarf3 = 4,
  dbg_dwarf4 = 5,
  dbg_codeview = 7
};
constexpr int tdbg_count = 8;

enum tscripttype : uint8_t { script_none = 0, script_dos = 1, script_unix = 2, script_amiga = 3, script_mpw = 4 };

enum tendian : uint8_t { endian_little = 0, endian_big = 1 };

enum tabi : uint8_t {
  abi_default = 0,
  abi_powerpc_sysv,
  abi_powerpc_aix,
  abi_powerpc_darwin,
  abi_powerpc_elfv2,
  abi_eabi,
  abi_armeb,
  abi_eabihf,
  abi_old_win32_gnu,
  abi_aarch64_darwin,
  abi_riscv_hf,
  abi_linux386_sysv,
  abi_xtensa_windowed,
  abi_xtensa_call0
};
constexpr int tabi_count = 14;

enum tcgbackend : uint8_t { cg_zrk = 0, cg_llvm = 1 };

// Assembler flags.
enum tasmflags : uint8_t {
  af_none = 0,
  af_outputbinary = 1,        // the writer produces object files itself
  af_needar = 2,              // smart-linked output needs the external linker
  af_smartlink_sections = 3,  // one section per symbol for smart linking
  af_no_stabs = 5,            // cannot produce Stabs debug information
  af_no_debug = 6,            // cannot produce debug information at all
  af_llvm = 9                 // an LLVM tool: utilities suffix, $TRIPLET
};
using tasmflagset = tset<tasmflags, 2>;

// Description of one external assembler.
struct tasminfo {
  tasm id = as_none;
  std::string idtxt;    // at most 12 characters, upper case
  std::string asmbin;   // program name
  std::string asmcmd;   // command template
  tsystemset supported_targets;
  tasmflagset flags;
  std::string labelprefix;
  int32_t labelmaxlen = 0;  // -1: no limit
  std::string comment;
  char dollarsign = 0;  // stands for '$' in symbol names
};

// Description of one archiver.
struct tarinfo {
  tar id = ar_none;
  std::string addfilecmd;   // add-file prefix
  std::string arfirstcmd;   // first command
  std::string arcmd;        // command
  std::string arfinishcmd;  // finishing command
};

// Resource files are compiled through a class of the resource compiler,
// bound at registration.
class TAbstractResourceFile;
using TAbstractResourceFileClass = std::unique_ptr<TAbstractResourceFile> (*)(const std::string& filename);

enum tresinfoflags : uint8_t { res_external_file = 0, res_arch_in_file_name = 1 };
using tresinfoflagset = tset<tresinfoflags, 1>;

// Description of one resource tool.
struct tresinfo {
  tres id = res_none;
  std::string resbin;  // resource tool
  std::string rescmd;  // its command template
  std::string rcbin;   // resource-script compiler
  std::string rccmd;   // its command template
  tresinfoflagset resflags;
  TAbstractResourceFileClass resourcefileclass = nullptr;
  bool operator==(const tresinfo&) const = default;
};

// Description of one debug-information format.
struct tdbginfo {
  tdbg id = dbg_none;
  std::string idtxt;
};

// Description of one target system.
struct tsysteminfo {
  tsystem system = system_none;
  std::string name;       // at most 35 characters
  std::string shortname;  // at most 12; matched by -T
  tsystemflags flags;
  tsystemcpu cpu = cpu_no;
  std::string unit_path_env;
  std::string target_defines;  // separated by ';'
  std::string ext_exe, ext_def, ext_script, ext_smartlink, ext_unit, ext_unitlib, ext_asm, ext_obj,
      ext_res, ext_resobj;
  std::string ext_sharedlib, ext_staticlib;
  std::string prefix_staticlib, prefix_sharedlib;
  std::string ext_shared_clib, ext_static_clib, prefix_static_clib, prefix_shared_clib;
  std::string prefix_importlib, ext_importlib;
  std::string c_symbol_prefix;
  std::string line_end;
  char dir_separator = 0;
  tasm asm_id = as_none, asm_extern_id = as_none;
  tlink linker_id = ld_none, linker_extern_id = ld_none;
  tar ar_id = ar_none;
  tres res_id = res_none;
  tdbg dbg_id = dbg_none;
  tscripttype script_kind = script_none;
  tendian byte_order = endian_little;
  talignmentinfo alignment;
  int32_t param_offset = 0;
  uint32_t stacksize = 0;
  uint8_t stackalign = 0;
  tabi abi = abi_default;
  std::string data_layout;
};

// Stores a copy of rec in slot id of an owning registry: a new copy in an
// empty slot, otherwise over the old copy.  Returns whether the slot was
// taken.  An id outside the registry is a defect of the registering unit.
template <typename Rec, size_t N>
bool store_registered(std::array<std::unique_ptr<Rec>, N>& registry, unsigned id, const Rec& rec,
                      const char* what) {
  if (id >= N) throw Exception(std::string(what) + " registered with an id outside the registry");
  if (registry[id]) {
    *registry[id] = rec;
    return true;
  }
  registry[id] = std::make_unique<Rec>(rec);
  return false;
}

// Registries, one owned copy per slot (empty slots are null).
extern std::array<std::unique_ptr<tsysteminfo>, tsystem_count> targetinfos;
extern std::array<std::unique_ptr<tasminfo>, tasm_count> asminfos;
extern std::array<std::unique_ptr<tarinfo>, tar_count> arinfos;
extern std::array<std::unique_ptr<tresinfo>, tres_count> resinfos;
extern std::array<std::unique_ptr<tdbginfo>, tdbg_count> dbginfos;

// The current choice.
extern tsysteminfo target_info;
extern tsysteminfo source_info;
extern tsystemcpu target_cpu;
extern tasminfo target_asm;
extern tarinfo target_ar;
extern tresinfo target_res;
extern tdbginfo target_dbg;
extern std::string target_cpu_string;   // at most 12 characters
extern std::string target_os_string;    // at most 12
extern std::string target_full_string;  // at most 24

// Tables.
extern const std::array<std::string_view, tsystemcpu_count> cpu2str;
struct tabiinfo {
  std::string_view name;  // at most 13 characters
  bool supported;
};
extern const std::array<tabiinfo, tabi_count> abiinfo;
extern const std::array<std::string_view, 2> cgbackend2str;

// Registration.  A taken target or archiver slot prints a warning line on
// standard output and is overwritten; a resource slot is overwritten
// silently.  An id outside its registry is a defect of the registering
// unit and raises zrk::Exception.
void registertarget(const tsysteminfo& info);
void registerar(const tarinfo& info);
void registerres(const tresinfo& info, TAbstractResourceFileClass resourcefileclass);

// Selection.
bool set_target(tsystem t);
bool set_target_asm(tasm id);
bool set_target_ar(tar id);
bool set_target_res(tres id);
bool set_target_dbg(tdbg id);
tsystem find_system_by_string(const std::string& name);
tasm find_asm_by_string(const std::string& name);
void set_source_info(const tsysteminfo& info);

// The values that every AArch64 description of this compiler shares, with
// the Unix conventions; each target file changes what is its own.
tsysteminfo aarch64_system_template();
// Selects the host as target; a host without description takes the target.
void initsystems();

// Unit initialisation: empty registries, cleared host and target.
void systems_initialization();
// Unit finalisation: frees every registered copy.
void systems_finalization();

}  // namespace zrk
