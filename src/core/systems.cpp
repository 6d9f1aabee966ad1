/*
 * Keeps registries of target systems and their tools, and copies chosen entries into the current
 * target globals. Registration stores an owned copy under its id; set_target looks up a system and
 * then follows the ids in it to the assembler, archiver, resource tool and debug format. Since
 * selection copies, a later registration or the freeing of the registries does not alter the
 * current choice. systems_initialization has to run before the registrations because it empties
 * the registries; set_source_info and initsystems follow them.
 */
#include "core/systems.h"

#include <algorithm>
#include <cstdio>

#include "core/cutils.h"

namespace zrk {

std::array<std::unique_ptr<tsysteminfo>, tsystem_count> targetinfos;
std::array<std::unique_ptr<tasminfo>, tasm_count> asminfos;
std::array<std::unique_ptr<tarinfo>, tar_count> arinfos;
std::array<std::unique_ptr<tresinfo>, tres_count> resinfos;
std::array<std::unique_ptr<tdbginfo>, tdbg_count> dbginfos;

tsysteminfo target_info;
tsysteminfo source_info;
tsystemcpu target_cpu = cpu_no;
tasminfo target_asm;
tarinfo target_ar;
tresinfo target_res;
tdbginfo target_dbg;
std::string target_cpu_string;
std::string target_os_string;
std::string target_full_string;

// Indexed by tsystemcpu, so the order must follow the enumeration: cpu_aarch64 is 16 and finds
// "aarch64". Too few entries would still compile and leave empty names at the end.
const std::array<std::string_view, tsystemcpu_count> cpu2str = {
    "",      "i386",  "m68k",  "alpha",   "powerpc", "sparc",   "vm",      "ia64",
    "x86_64", "mips", "arm",   "powerpc64", "avr",   "mipsel",  "jvm",     "i8086",
    "aarch64", "wasm", "sparc64", "riscv32", "riscv64", "xtensa"};

// Indexed by tabi in enumeration order; abi_aarch64_darwin is 9 and finds "AARCH64IOS".
const std::array<tabiinfo, tabi_count> abiinfo = {{{"DEFAULT", true},
                                                   {"SYSV", false},
                                                   {"AIX", false},
                                                   {"DARWIN", false},
                                                   {"ELFV2", false},
                                                   {"EABI", false},
                                                   {"ARMEB", false},
                                                   {"EABIHF", false},
                                                   {"OLDWIN32GNU", false},
                                                   {"AARCH64IOS", true},
                                                   {"RISCVHF", false},
                                                   {"LINUX386_SYSV", false},
                                                   {"WINDOWED", false},
                                                   {"CALL0", false}}};

const std::array<std::string_view, 2> cgbackend2str = {"ZRK", "LLVM"};

namespace {

template <typename Rec, size_t N>
const Rec* lookup(const std::array<std::unique_ptr<Rec>, N>& registry, unsigned id) {
  // An id past the end and an empty slot both give null, so callers need one test. The registry
  // keeps ownership of the record.
  return id < N ? registry[id].get() : nullptr;
}

}  // namespace

void registertarget(const tsysteminfo& info) {
  // The new description is already stored when the warning prints. A target selected earlier keeps
  // its old copy until set_target runs again.
  if (store_registered(targetinfos, info.system, info, "Target"))
    std::fputs("Warning: Target is already registered!\n", stdout);
}

void registerar(const tarinfo& info) {
  if (store_registered(arinfos, info.id, info, "Archiver")) std::fputs("Warning: ar is already registered!\n", stdout);
}

void registerres(const tresinfo& info, TAbstractResourceFileClass resourcefileclass) {
  // The class is bound on a copy, so the caller's record stays as it was and any class it carried
  // is ignored.
  tresinfo copy = info;
  copy.resourcefileclass = resourcefileclass;
  store_registered(resinfos, info.id, copy, "Resource tool");
}

// Fails only for an unregistered system, before anything has changed. The results of the tool
// selections are not passed on, so true does not mean that each tool was found.
bool set_target(tsystem t) {
  const tsysteminfo* info = lookup(targetinfos, t);
  if (!info) return false;
  // Must come before the tool selections: set_target_asm checks the assembler against
  // target_info.system.
  target_info = *info;
  set_target_asm(target_info.asm_id);
  set_target_ar(target_info.ar_id);
  set_target_res(target_info.res_id);
  set_target_dbg(target_info.dbg_id);
  target_cpu = target_info.cpu;
  target_os_string = lower(target_info.shortname).substr(0, 12);
  target_cpu_string = std::string(target_cpu < cpu2str.size() ? cpu2str[target_cpu] : "").substr(0, 12);
  // Two parts of 12 characters and the hyphen make 25, so the last character is dropped in that
  // case.
  target_full_string = (target_cpu_string + "-" + target_os_string).substr(0, 24);
  return true;
}

bool set_target_asm(tasm id) {
  const tasminfo* info = lookup(asminfos, id);
  if (!info) return false;
  // A refused assembler leaves the previous target_asm in place.
  if (!info->supported_targets.contains(target_info.system) && !info->supported_targets.contains(system_none))
    return false;
  target_asm = *info;
  return true;
}

bool set_target_ar(tar id) {
  const tarinfo* info = lookup(arinfos, id);
  if (!info) return false;
  target_ar = *info;
  return true;
}

bool set_target_res(tres id) {
  const tresinfo* info = lookup(resinfos, id);
  if (!info) {
    // Unlike the other selections, a missing resource tool clears the current one, so no tool of
    // an earlier target lingers.
    target_res = tresinfo{};
    return false;
  }
  target_res = *info;
  return true;
}

bool set_target_dbg(tdbg id) {
  const tdbginfo* info = lookup(dbginfos, id);
  if (!info) return false;
  target_dbg = *info;
  return true;
}

tsystem find_system_by_string(const std::string& name) {
  const std::string wanted = upper(name);
  // Case is ignored on both sides. The scan runs by system number, so of two equal short names the
  // lower number wins.
  for (const auto& info : targetinfos)
    if (info && upper(info->shortname) == wanted) return info->system;
  return system_none;
}

tasm find_asm_by_string(const std::string& name) {
  const std::string wanted = upper(name);
  // Only the wanted name is converted, so an idtxt stored with lower-case letters would never
  // match.
  for (const auto& info : asminfos)
    if (info && info->idtxt == wanted) return info->id;
  return as_none;
}

void set_source_info(const tsysteminfo& info) {
  if (source_info.system != system_none) std::fputs("Warning: Source OS Redefined!\n", stdout);
  source_info = info;
}

void initsystems() {
  // With no host set this looks up slot 0. If that slot is empty, target_info stays as it was and
  // then becomes the host as well.
  set_target(source_info.system);
  if (source_info.system == system_none) source_info = target_info;
}

namespace {
template <typename Rec, size_t N>
void clear_registry(std::array<std::unique_ptr<Rec>, N>& registry) {
  for (auto& slot : registry) slot.reset();
}
}  // namespace

bool system_in(tsystem system, std::span<const uint8_t> group) {
  return std::find(group.begin(), group.end(), system) != group.end();
}

bool is_darwin_family(tsystem system) { return system == system_aarch64_darwin || system == system_aarch64_ios; }

bool is_windows_system(tsystem system) { return system_in(system, windows_systems); }

void systems_finalization() {
  clear_registry(targetinfos);
  clear_registry(asminfos);
  clear_registry(arinfos);
  clear_registry(resinfos);
  clear_registry(dbginfos);
}

void systems_initialization() {
  systems_finalization();
  // Clearing the host also keeps the next set_source_info from warning about a redefinition.
  source_info = tsysteminfo{};
  target_info = tsysteminfo{};
}

// The system number, names, assembler, linker and resource ids keep their empty defaults. The
// caller must set the system before registering, or the description would land in slot 0.
tsysteminfo aarch64_system_template() {
  tsysteminfo t{};
  t.cpu = cpu_aarch64;
  t.ext_exe = "";
  t.ext_def = ".def";
  t.ext_script = ".sh";
  t.ext_smartlink = ".sl";
  t.ext_unit = ".qmu";
  t.ext_unitlib = ".qml";
  t.ext_asm = ".s";
  t.ext_obj = ".o";
  t.ext_res = ".res";
  t.ext_resobj = ".or";
  t.ext_staticlib = ".a";
  t.prefix_staticlib = "libp";
  t.prefix_sharedlib = "lib";
  t.ext_static_clib = ".a";
  t.prefix_static_clib = "lib";
  t.prefix_shared_clib = "lib";
  t.prefix_importlib = "libimp";
  t.ext_importlib = ".a";
  t.c_symbol_prefix = "";
  t.line_end = "\n";
  t.dir_separator = '/';
  t.ar_id = ar_gnu_ar;
  t.dbg_id = dbg_dwarf2;
  t.script_kind = script_unix;
  t.byte_order = endian_little;
  t.alignment.loop_align = 4;
  t.alignment.const_max = 16;
  t.alignment.var_max = 16;
  t.alignment.local_min = 4;
  t.alignment.local_max = 16;
  t.alignment.record_max = 16;
  t.alignment.c_record_max = 16;
  t.param_offset = 16;
  t.stacksize = 8 * 1024 * 1024;
  t.stackalign = 16;
  return t;
}

}  // namespace zrk
