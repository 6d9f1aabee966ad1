/*
 * Checks the registries of target systems, assemblers, archivers, resource tools and debug
 * formats: which slots start-up fills, how a name is turned into an id, and how choosing a target
 * copies records into the current-target variables. The fixture brings the compiler's start-up
 * table up to its registrations, and the tests then look things up, switch targets or overwrite
 * slots through the real registration calls. Expected slots are often given as plain numbers
 * instead of enumerators, so a renumbered enumerator fails here. The tests outside the fixture
 * read constant tables and target groups and need no start-up.
 */
#include "core/systems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "core/i_darwin.h"
#include "core/i_linux.h"
#include "core/zrk.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

// Every test starts from fresh registrations.
class Systems : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member is constructed before the
  // test body and destroyed after it. That gives every test its own registrations, and lets a test
  // replace records without cleaning up itself.
  testsupport::StartedCompiler started_{"registrations"};
};

// Collects the indexes of the non-null slots in ascending order, so an expected list must be
// sorted too. The record type and the size are deduced from the registry, which lets one helper
// serve registries of different types and lengths.
template <typename Rec, size_t N>
std::vector<unsigned> filled_slots(const std::array<std::unique_ptr<Rec>, N>& registry) {
  std::vector<unsigned> ids;
  for (unsigned i = 0; i < N; ++i)
    if (registry[i]) ids.push_back(i);
  return ids;
}

// Turns a flag set into sorted numbers, which can be compared with a plain list and print readably
// on a mismatch. Numbers from 48 up are not probed, so the bound has to stay above the highest
// flag in use.
std::vector<unsigned> flag_numbers(const tsystemflags& flags) {
  std::vector<unsigned> n;
  for (unsigned i = 0; i < 48; ++i)
    if (flags.contains(static_cast<tsystemflag>(i))) n.push_back(i);
  return n;
}

// Stands for a resource-file class; only its address is used.
std::unique_ptr<TAbstractResourceFile> fake_resource_file(const std::string&) { std::abort(); }

}  // namespace

TEST_F(Systems, StartUpRegistersExactlyTheToolsOfTheFiveTargetsWithoutWarnings) {
  testing::internal::CaptureStdout();
  // The fixture has already filled the registries. They are emptied first because registering into
  // a filled slot prints an "already registered" warning, and the captured output must stay empty.
  done_all_units();
  init_all_units();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Comparing whole lists catches a surplus registration as well as a lost one. The systems are
  // iOS 86, Linux 88, Android 100, Win64 107 and Darwin 111, the same ids that the lookup by name
  // gives below.
  EXPECT_EQ(filled_slots(targetinfos), (std::vector<unsigned>{86, 88, 100, 107, 111}));
  EXPECT_EQ(filled_slots(asminfos), (std::vector<unsigned>{1, 44, 51}));
  EXPECT_EQ(filled_slots(arinfos), (std::vector<unsigned>{1}));
  EXPECT_EQ(filled_slots(resinfos), (std::vector<unsigned>{1, 6, 9, 10}));
  EXPECT_EQ(filled_slots(dbginfos), (std::vector<unsigned>{0, 3, 4, 5}));
}

#if defined(__linux__) && !defined(__ANDROID__)
// Android compilers define __linux__ as well, hence the second half of the condition. The host is
// checked before initsystems runs, which shows that the registrations alone have set source_info;
// the target is checked after it, because the default target is chosen there.
TEST_F(Systems, OnALinuxBuildTheHostAndDefaultTargetAreLinux) {
  EXPECT_EQ(source_info.system, system_aarch64_linux);
  initsystems();
  EXPECT_EQ(target_info.system, system_aarch64_linux);
  EXPECT_EQ(target_full_string, "aarch64-linux");
  EXPECT_EQ(target_asm.id, as_gas);
  EXPECT_EQ(target_ar.arcmd, "ar qS $LIB $FILES");
  EXPECT_EQ(target_res.id, res_elf);
  EXPECT_EQ(target_dbg.idtxt, "DWARF2");
}
#endif

TEST_F(Systems, InitsystemsWithoutHostDescriptionTakesTheTarget) {
  ASSERT_TRUE(set_target(system_aarch64_android));
  // An empty record stands for a host that no description matched. Android is the chosen target
  // because it differs from the host of a Linux build, so finding it in source_info proves that it
  // came from target_info.
  source_info = tsysteminfo{};
  initsystems();
  EXPECT_EQ(source_info.system, system_aarch64_android);
}

TEST_F(Systems, SourceInfoRedefinitionWarnsOnlyWhenAlreadySet) {
  // Start-up may already have described the host, so the record is emptied to make the first call
  // below a true first setting. The second call then warns but still replaces Darwin with Linux:
  // the warning does not reject the new record.
  source_info = tsysteminfo{};
  testing::internal::CaptureStdout();
  set_source_info(system_aarch64_darwin_info);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  set_source_info(system_aarch64_linux_info);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Source OS Redefined!\n");
  EXPECT_EQ(source_info.system, system_aarch64_linux);
}

TEST_F(Systems, FindSystemByStringIgnoresCase) {
  for (const char* name : {"linux", "LINUX", "Linux", "lInUx"}) EXPECT_EQ(find_system_by_string(name), 88) << name;
  EXPECT_EQ(find_system_by_string("darwin"), 111);
  EXPECT_EQ(find_system_by_string("IOS"), 86);
  EXPECT_EQ(find_system_by_string("android"), 100);
  EXPECT_EQ(find_system_by_string("win64"), 107);
  // A name without a registered description gives system_none, even one as close to a registered
  // name as win32. Callers can therefore pass the result on to set_target, which refuses
  // system_none.
  EXPECT_EQ(find_system_by_string("win32"), system_none);
  EXPECT_EQ(find_system_by_string(""), system_none);
}

TEST_F(Systems, FindAsmByStringMatchesTheUpperCasedIdentifier) {
  EXPECT_EQ(find_asm_by_string("as"), as_gas);
  // Two descriptions share the identifier; the lower id is found.
  EXPECT_EQ(find_asm_by_string("Clang"), as_darwin);
  // The search goes by the identifier text in the record, not by the enumerator: "as" finds
  // as_gas, while "gas" finds nothing.
  EXPECT_EQ(find_asm_by_string("gas"), as_none);
  EXPECT_EQ(find_asm_by_string(""), as_none);
}

// One call to set_target fills the system record, the processor and system names and the chosen
// tools. The full name joins processor and lower-cased short name with a hyphen, so "aarch64" and
// "Darwin" become "aarch64-darwin".
TEST_F(Systems, SetTargetCopiesTheRecordItsToolsAndNames) {
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  EXPECT_EQ(target_info.name, "Darwin for AArch64");
  EXPECT_EQ(target_cpu, cpu_aarch64);
  EXPECT_EQ(target_cpu_string, "aarch64");
  EXPECT_EQ(target_os_string, "darwin");
  EXPECT_EQ(target_full_string, "aarch64-darwin");
  EXPECT_EQ(target_asm.id, as_darwin);
  EXPECT_EQ(target_asm.labelprefix, "L");
  EXPECT_EQ(target_res.id, res_macho);
  EXPECT_EQ(target_dbg.id, dbg_dwarf2);

  // Switching straight from one target to another must rebuild the names. The assembler stays the
  // same because both descriptions name as_darwin.
  ASSERT_TRUE(set_target(system_aarch64_ios));
  EXPECT_EQ(target_full_string, "aarch64-ios");
  EXPECT_EQ(target_asm.id, as_darwin);
}

TEST_F(Systems, Win64UsesBatchScriptsAndCrLf) {
  ASSERT_TRUE(set_target(find_system_by_string("win64")));
  EXPECT_EQ(target_info.ext_script, ".bat");
  EXPECT_EQ(target_info.line_end, "\r\n");
  EXPECT_EQ(target_info.dir_separator, '\\');
  EXPECT_EQ(target_info.name, "Win64 for Aarch64");
  EXPECT_EQ(target_full_string, "aarch64-win64");
  EXPECT_EQ(target_asm.id, as_clang_gas);
  // The label prefix tells this assembler from as_darwin, which shares the identifier "Clang" but
  // uses "L" without the dot.
  EXPECT_EQ(target_asm.labelprefix, ".L");
  EXPECT_EQ(target_res.id, res_win64_coff);
  EXPECT_EQ(target_res.rescmd, "-o $OBJ -a $ARCH -of coff $DBG");
}

TEST_F(Systems, SetTargetOfAnEmptyOrInvalidSlotFailsAndChangesNothing) {
  ASSERT_TRUE(set_target(system_aarch64_linux));
  // Three kinds of bad number are tried: the "none" value, slot 5, which start-up leaves empty,
  // and 200, far above the highest filled slot, 111. The Linux values checked afterwards show that
  // a refused call copies nothing, not even a part of the record.
  EXPECT_FALSE(set_target(system_none));
  EXPECT_FALSE(set_target(static_cast<tsystem>(5)));
  EXPECT_FALSE(set_target(static_cast<tsystem>(200)));
  EXPECT_EQ(target_info.system, system_aarch64_linux);
  EXPECT_EQ(target_full_string, "aarch64-linux");
}

TEST_F(Systems, SetTargetAsmHonoursTheSupportedSystems) {
  ASSERT_TRUE(set_target(system_aarch64_linux));
  // as_darwin is registered, so this refusal comes from its list of supported systems, which lacks
  // Linux. The numbers 7 and 250 below fail for another reason: no assembler is registered under
  // them.
  EXPECT_FALSE(set_target_asm(as_darwin));
  EXPECT_EQ(target_asm.id, as_gas);
  EXPECT_FALSE(set_target_asm(static_cast<tasm>(7)));
  EXPECT_FALSE(set_target_asm(static_cast<tasm>(250)));
  EXPECT_EQ(target_asm.id, as_gas);

  // Element 0 of the supported set means every system.
  tasminfo any;
  // Slot 20 is one that start-up leaves empty, so the record replaces no real assembler. Linux is
  // still the current target when it is selected, although the set does not name Linux.
  any.id = static_cast<tasm>(20);
  any.idtxt = "ANY";
  any.supported_targets = {system_none};
  store_registered(asminfos, any.id, any, "Assembler");
  EXPECT_TRUE(set_target_asm(any.id));
  EXPECT_EQ(target_asm.idtxt, "ANY");
}

TEST_F(Systems, SetTargetResOfAnUnregisteredIdClearsTheRecord) {
  ASSERT_TRUE(set_target(system_aarch64_linux));
  ASSERT_EQ(target_res.id, res_elf);
  // A failed choice of resource tool behaves differently from a failed choice of assembler,
  // archiver or debug format: it empties the current record instead of keeping it. After a false
  // result target_res no longer describes the target's tool.
  EXPECT_FALSE(set_target_res(static_cast<tres>(3)));
  EXPECT_EQ(target_res, tresinfo{});
  EXPECT_TRUE(target_res.resbin.empty());
}

TEST_F(Systems, SetTargetArAndDbgOfUnregisteredIdsKeepTheRecord) {
  ASSERT_TRUE(set_target(system_aarch64_linux));
  EXPECT_FALSE(set_target_ar(static_cast<tar>(3)));
  EXPECT_EQ(target_ar.id, ar_gnu_ar);
  // Both formats have enumerators but no registered record, so the choice fails and DWARF2 stays
  // current. DWARF4 is registered, and selecting it shows that the format can still be changed
  // after a refusal.
  EXPECT_FALSE(set_target_dbg(dbg_stabs));
  EXPECT_FALSE(set_target_dbg(dbg_codeview));
  EXPECT_EQ(target_dbg.id, dbg_dwarf2);
  EXPECT_TRUE(set_target_dbg(dbg_dwarf4));
  EXPECT_EQ(target_dbg.idtxt, "DWARF4");
}

TEST_F(Systems, DuplicateRegistrationWarnsOnceAndKeepsTheLaterRecord) {
  tsysteminfo changed = system_aarch64_linux_info;
  // Just the long name is changed. The lookup by "linux" uses the short name and must therefore
  // still find slot 88 after the replacement.
  changed.name = "Changed";
  testing::internal::CaptureStdout();
  registertarget(changed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Target is already registered!\n");
  EXPECT_EQ(targetinfos[88]->name, "Changed");
  EXPECT_EQ(find_system_by_string("linux"), 88);

  // This is a copy of the registered record, so editing arcmd does not touch the registry. The new
  // command can reach slot 1 through registerar alone.
  tarinfo ar = *arinfos[ar_gnu_ar];
  ar.arcmd = "other";
  testing::internal::CaptureStdout();
  registerar(ar);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: ar is already registered!\n");
  EXPECT_EQ(arinfos[1]->arcmd, "other");

  // Resource tools are replaced silently, with the class given.
  tresinfo res = *resinfos[res_elf];
  res.resbin = "other";
  testing::internal::CaptureStdout();
  registerres(res, fake_resource_file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(resinfos[6]->resbin, "other");
  EXPECT_EQ(resinfos[6]->resourcefileclass, &fake_resource_file);
}

TEST_F(Systems, RegistrationOutsideTheRegistryIsRejected) {
  tsysteminfo bad;
  // The count is one past the last slot, the smallest number that must be refused. A range check
  // that is off by one would accept it and write behind the array.
  bad.system = static_cast<tsystem>(tsystem_count);
  EXPECT_THROW(registertarget(bad), Exception);
  tresinfo badres;
  badres.id = static_cast<tres>(tres_count);
  EXPECT_THROW(registerres(badres, nullptr), Exception);
}

TEST_F(Systems, TargetDescriptionsHoldTheirOwnValues) {
  // The rows below fill this struct by position, so a new member needs a value at the same place
  // in every row. It holds the values that differ between targets; those common to all five are
  // checked as literals in the loop.
  struct expected {
    tsystem system;
    const char *name, *shortname, *unit_path_env, *target_defines, *ext_exe, *ext_script, *ext_resobj,
        *ext_sharedlib, *prefix_sharedlib, *c_symbol_prefix, *line_end;
    char dir_separator;
    tasm asm_id;
    tlink linker_id, linker_extern_id;
    tres res_id;
    tscripttype script_kind;
    int32_t proc_align;
    uint32_t stacksize;
    tabi abi;
    // Flag numbers in ascending order, as flag_numbers returns them.
    std::vector<unsigned> flags;
  };
  const expected table[] = {
      {system_aarch64_darwin, "Darwin for AArch64", "Darwin", "BSDUNITS", "UNIX;BSD;HASUNIX", "", ".sh", ".or",
       ".dylib", "lib", "_", "\n", '/', as_darwin, ld_none, ld_darwin, res_macho, script_unix, 16, 8388608,
       abi_aarch64_darwin, {7, 15, 17, 21, 22, 23, 25, 28, 38, 39}},
      {system_aarch64_ios, "iOS for AArch64", "iOS", "BSDUNITS", "UNIX;BSD;HASUNIX;DARWIN", "", ".sh", ".or",
       ".dylib", "lib", "_", "\n", '/', as_darwin, ld_none, ld_darwin, res_macho, script_unix, 16, 8388608,
       abi_aarch64_darwin, {7, 15, 17, 21, 22, 23, 25, 28, 38, 39}},
      {system_aarch64_linux, "Linux for AArch64", "Linux", "LINUXUNITS", "UNIX;HASUNIX", "", ".sh", ".or", ".so",
       "lib", "", "\n", '/', as_gas, ld_none, ld_linux, res_elf, script_unix, 8, 8388608, abi_default,
       {6, 7, 11, 13, 15, 23, 28, 30, 39}},
      {system_aarch64_android, "Android for AArch64", "Android", "ANDROIDUNITS", "UNIX;HASUNIX", "", ".sh", ".or",
       ".so", "lib", "", "\n", '/', as_gas, ld_none, ld_android, res_elf, script_unix, 8, 8388608, abi_default,
       {6, 7, 11, 13, 15, 23, 25, 28, 30, 39}},
      {system_aarch64_win64, "Win64 for Aarch64", "Win64", "WIN64UNITS", "MSWINDOWS;WINDOWS", ".exe", ".bat",
       ".obj", ".dll", "", "", "\r\n", '\\', as_clang_gas, ld_int_windows, ld_windows, res_win64_coff, script_dos,
       8, 16777216, abi_default, {7, 16, 18, 20, 22, 24, 26, 28, 30, 31, 39}},
  };
  for (const expected& e : table) {
    // Adds the short name to each failure message in this round; without it a mismatch would not
    // say which target it belongs to.
    SCOPED_TRACE(e.shortname);
    // Has to be an ASSERT: the next line dereferences the slot, and a null pointer would end the
    // whole test program instead of failing this test.
    ASSERT_TRUE(targetinfos[e.system]);
    const tsysteminfo& t = *targetinfos[e.system];
    EXPECT_EQ(t.system, e.system);
    EXPECT_EQ(t.name, e.name);
    EXPECT_EQ(t.shortname, e.shortname);
    EXPECT_EQ(t.unit_path_env, e.unit_path_env);
    EXPECT_EQ(t.target_defines, e.target_defines);
    EXPECT_EQ(t.ext_exe, e.ext_exe);
    EXPECT_EQ(t.ext_script, e.ext_script);
    EXPECT_EQ(t.ext_resobj, e.ext_resobj);
    EXPECT_EQ(t.ext_sharedlib, e.ext_sharedlib);
    // The C library variant shares its column with the ordinary one, as do the prefix below and
    // the external assembler. A target where the two differ would need a column of its own.
    EXPECT_EQ(t.ext_shared_clib, e.ext_sharedlib);
    EXPECT_EQ(t.prefix_sharedlib, e.prefix_sharedlib);
    EXPECT_EQ(t.prefix_shared_clib, e.prefix_sharedlib);
    EXPECT_EQ(t.c_symbol_prefix, e.c_symbol_prefix);
    EXPECT_EQ(t.line_end, e.line_end);
    EXPECT_EQ(t.dir_separator, e.dir_separator);
    EXPECT_EQ(t.asm_id, e.asm_id);
    EXPECT_EQ(t.asm_extern_id, e.asm_id);
    EXPECT_EQ(t.linker_id, e.linker_id);
    EXPECT_EQ(t.linker_extern_id, e.linker_extern_id);
    EXPECT_EQ(t.res_id, e.res_id);
    EXPECT_EQ(t.script_kind, e.script_kind);
    EXPECT_EQ(t.alignment.proc_align, e.proc_align);
    EXPECT_EQ(t.stacksize, e.stacksize);
    EXPECT_EQ(t.abi, e.abi);
    EXPECT_EQ(flag_numbers(t.flags), e.flags);
    // Shared by all five.
    EXPECT_EQ(t.cpu, cpu_aarch64);
    EXPECT_EQ(t.ext_def, ".def");
    EXPECT_EQ(t.ext_smartlink, ".sl");
    EXPECT_EQ(t.ext_unit, ".qmu");
    EXPECT_EQ(t.ext_unitlib, ".qml");
    EXPECT_EQ(t.ext_asm, ".s");
    EXPECT_EQ(t.ext_obj, ".o");
    EXPECT_EQ(t.ext_res, ".res");
    EXPECT_EQ(t.ext_staticlib, ".a");
    EXPECT_EQ(t.ext_static_clib, ".a");
    EXPECT_EQ(t.ext_importlib, ".a");
    EXPECT_EQ(t.prefix_staticlib, "libp");
    EXPECT_EQ(t.prefix_static_clib, "lib");
    EXPECT_EQ(t.prefix_importlib, "libimp");
    EXPECT_EQ(t.ar_id, ar_gnu_ar);
    EXPECT_EQ(t.dbg_id, dbg_dwarf2);
    EXPECT_EQ(t.byte_order, endian_little);
    EXPECT_EQ(t.stackalign, 16);
    EXPECT_EQ(t.param_offset, 16);
    // Process alignment is 16 for Darwin and iOS and 8 for the others, so it is checked above and
    // zeroed in this copy. The remaining fields can then be compared as one record, and a field
    // not listed below must hold its default.
    talignmentinfo rest = t.alignment;
    rest.proc_align = 0;
    EXPECT_EQ(rest, (talignmentinfo{.loop_align = 4,
                                    .const_max = 16,
                                    .var_max = 16,
                                    .local_min = 4,
                                    .local_max = 16,
                                    .record_max = 16,
                                    .c_record_max = 16}));
  }
}

TEST_F(Systems, ToolRecordsOfTheTargets) {
  // The records are dereferenced below, so empty slots must stop the test here.
  ASSERT_TRUE(asminfos[1] && asminfos[44] && asminfos[51]);
  EXPECT_EQ(asminfos[1]->asmbin, "as");
  EXPECT_TRUE(asminfos[1]->supported_targets.contains(system_aarch64_android));
  EXPECT_FALSE(asminfos[1]->supported_targets.contains(system_aarch64_darwin));
  EXPECT_EQ(asminfos[44]->asmbin, "clang");
  EXPECT_TRUE(asminfos[44]->flags.contains(af_llvm));
  EXPECT_TRUE(asminfos[51]->supported_targets.contains(system_aarch64_win64));
  // Both clang entries share one command line; they differ in the systems they support and in
  // their label prefix.
  EXPECT_EQ(asminfos[51]->asmcmd, asminfos[44]->asmcmd);
  EXPECT_EQ(resinfos[10]->resflags.bits(), 3u);
  EXPECT_EQ(resinfos[9]->rescmd, "-o $OBJ -a $ARCH -s $SUBARCH -of mach-o $DBG");
  EXPECT_EQ(resinfos[6]->rescmd, "-o $OBJ -a $ARCH -of elf $DBG");
  EXPECT_EQ(arinfos[1]->arfinishcmd, "ar s $LIB");
}

TEST(SystemTables, NamesByNumber) {
  EXPECT_EQ(cpu2str[0], "");
  // These tables are indexed by enumerator. Checking entries some distance apart reveals a row
  // that was added or dropped, since it would shift the names after it.
  EXPECT_EQ(cpu2str[cpu_aarch64], "aarch64");
  EXPECT_EQ(cpu2str[cpu_xtensa], "xtensa");
  std::vector<unsigned> supported;
  // Walking the whole table finds an ABI wrongly marked as supported as well as one that lost its
  // mark.
  for (unsigned i = 0; i < abiinfo.size(); ++i)
    if (abiinfo[i].supported) supported.push_back(i);
  EXPECT_EQ(supported, (std::vector<unsigned>{0, 9}));
  EXPECT_EQ(abiinfo[abi_aarch64_darwin].name, "AARCH64IOS");
  EXPECT_EQ(abiinfo[abi_xtensa_call0].name, "CALL0");
  EXPECT_EQ(cgbackend2str[cg_zrk], "ZRK");
  EXPECT_EQ(cgbackend2str[cg_llvm], "LLVM");
}

// The target groups hold the numbers of foreign systems besides the
// registered ones; every member and a near miss of each group.
TEST(TargetGroups, MembersOfEachGroup) {
  const auto sys = [](int n) { return static_cast<tsystem>(n); };
  struct Case {
    const char* group;
    // A plain function pointer is enough, because lambdas without captures convert to it. The
    // lambdas in the table are needed where a group is a set and not a predicate of its own.
    bool (*test)(tsystem);
    std::vector<int> in, out;
  };
  // System 89 tells two similar groups apart: it counts as a Windows system but is not in the set
  // for PE images. System 14 is the near miss of the Darwin family and is checked by name at the
  // end.
  const std::vector<Case> cases = {
      {"darwin", is_darwin_family, {86, 111}, {88, 100, 107, 14}},
      {"windows", is_windows_system, {5, 37, 38, 40, 89, 107}, {86, 88, 111, 39}},
      {"pe image", [](tsystem s) { return system_in(s, pe_image_systems); }, {5, 37, 38, 40, 107}, {89, 88}},
      {"netware", [](tsystem s) { return system_in(s, netware_systems); }, {19, 35}, {107, 88}},
      {"i8086", [](tsystem s) { return system_in(s, i8086_systems); }, {79, 90}, {5, 107}},
      {"jvm", [](tsystem s) { return system_in(s, jvm_systems); }, {75, 76}, {88}},
  };
  for (const Case& c : cases) {
    for (int n : c.in) EXPECT_TRUE(c.test(sys(n))) << c.group << " " << n;
    for (int n : c.out) EXPECT_FALSE(c.test(sys(n))) << c.group << " " << n;
  }
  EXPECT_EQ(system_classic_macos, sys(14));
}
