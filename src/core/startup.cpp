#include "core/startup.h"

#include <algorithm>
#include <array>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmout/agcpugas.h"
#include "asmout/assemble.h"
#include "asmout/rabase.h"
#include "asmout/racpugas.h"
#include "codegen/cpupara.h"
#include "codegen/cpupi.h"
#include "codegen/hlcgcpu.h"
#include "codegen/symcpu.h"
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/compiler.h"
#include "core/globals.h"
#include "core/i_android.h"
#include "core/i_darwin.h"
#include "core/i_linux.h"
#include "core/i_win.h"
#include "core/parser.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "debuginfo/dbgbase.h"
#include "debuginfo/dbgdwarf.h"
#include "link/link.h"
#include "link/t_android.h"
#include "link/t_darwin.h"
#include "link/t_linux.h"
#include "link/t_win.h"
#include "metadata/ngenutil.h"
#include "metadata/objcgutl.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "modules/fpkg.h"
#include "modules/import.h"
#include "modules/pexports.h"
#include "nodegen/ncgproc.h"
#include "nodegen/pass_2.h"
#include "nodes/node.h"
#include "nodes/nutils.h"
#include "objfiles/ogbase.h"
#include "optimize/aopt.h"
#include "optimize/aoptcopies.h"
#include "optimize/aoptcpu.h"
#include "optimize/aoptloop.h"
#include "optimize/aoptvalues.h"
#include "optimize/optloop.h"
#include "optimize/optutils.h"
#include "optimize/wpo.h"
#include "parser/ngtcon.h"
#include "parser/psub.h"
#include "scanner/scandir.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "scanner/tokens.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

void tstartup::start(std::string_view last, std::initializer_list<std::string_view> skipped) {
  const size_t end = last.empty() ? rows_.size() : index_of(last) + 1;
  for (size_t i = 0; i < end; ++i) {
    const tstartuprow& row = rows_[i];
    if (std::find(started_.begin(), started_.end(), i) != started_.end()) continue;
    if (std::find(skipped.begin(), skipped.end(), row.name) != skipped.end()) continue;
    if (row.init) row.init();
    started_.push_back(i);
  }
}

void tstartup::stop(std::string_view kept) {
  const size_t first = kept.empty() ? 0 : index_of(kept) + 1;
  for (size_t n = started_.size(); n-- > 0;) {
    const size_t i = started_[n];
    if (i < first) continue;
    // Counted as stopped before its done runs, so that a done that throws
    // is not run again.
    started_.erase(started_.begin() + static_cast<std::ptrdiff_t>(n));
    if (rows_[i].done) rows_[i].done();
  }
}

bool tstartup::started(std::string_view name) const {
  return std::find(started_.begin(), started_.end(), index_of(name)) != started_.end();
}

size_t tstartup::index_of(std::string_view name) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].name == name) return i;
  internalerror(2026122701);
}

tprocessstate processstate;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

}  // namespace

bool run_end_leaves_memory_to_exit() { return processstate.exits_after_run && !sanitized_build; }

void keep_until_exit(const void* object) {
  // Never freed: the process's end takes it with everything it refers to.
  static auto* kept = new std::vector<const void*>;
  kept->push_back(object);
}

namespace {

void set_default_codepage() { defaultsystemcodepage = hostsystemcodepage(); }
void init_symbolinfo() { do_initsymbolinfo(); }
void done_symbolinfo() { do_donesymbolinfo(); }
// The back end generates the code of each routine the parser has read.
void install_routine_codegen() {
  ncgproc_initialization();
  do_generate_code = generate_routine_code;
  codegenpipelinehooks.calcexecutionweights = calcexecutionweights;
  codegenpipelinehooks.optimize = [](TAsmList& list) { optimize(list); };
  codegenpipelinehooks.hoist_loop_invariants = hoist_loop_invariants;
  codegenpipelinehooks.share_block_values = share_block_values;
  codegenpipelinehooks.forward_copies = forward_copies;
}

// New parts add their row here, in build order: registrations (of node
// classes, assembler items, ...) before the row "registrations", parts of
// the run after it.
constexpr std::array startup_rows = std::to_array<tstartuprow>({
    // Registrations.  Target units come in pairs, each system description
    // before its target tools.
    {"target registry", systems_initialization, systems_finalization},
    {"code-page hooks", globals_initialization, nullptr},
    {"debug formats", dbgbase_initialization, nullptr},
    {"linux", i_linux_initialization, nullptr},
    {"linux tools", t_linux_initialization, nullptr},
    {"darwin", i_darwin_initialization, nullptr},
    {"darwin tools", t_darwin_initialization, nullptr},
    {"android", i_android_initialization, nullptr},
    {"android tools", t_android_initialization, nullptr},
    {"windows", i_win_initialization, nullptr},
    {"windows tools", t_win_initialization, nullptr},
    {"asm data", aasmdata_initialization, aasmdata_finalization},
    {"asm items", registertais, unregistertais},
    {"aarch64 items", aasmcpu_initialization, aasmcpu_finalization},
    {"typed-constant builder", aasmcnst_initialization, aasmcnst_finalization},
    {"typed-constant parser", ngtcon_initialization, nullptr},
    {"module tables", ngenutil_initialization, ngenutil_finalization},
    {"objective-c metadata", objcgutl_initialization, objcgutl_finalization},
    {"peephole optimiser", aoptcpu_initialization, aopt_finalization},
    {"loop unroller", optloop_initialization, nullptr},
    {"section rules", TObjData::install_section_rules, nullptr},
    {"gas writer", agcpugas_initialization, nullptr},
    {"assembler stream", assemble_initialization, nullptr},
    {"asm modes", rabase_initialization, rabase_finalization},
    {"gas reader", racpugas_initialization, nullptr},
    {"dwarf", dbgdwarf_initialization, nullptr},
    {"symbol classes", symsym_initialization, nullptr},
    {"definition classes", symdef_initialization, nullptr},
    // After the base classes, so that the back end's classes are the ones bound.
    {"cpu symbol classes", symcpu_initialization, nullptr},
    {"cpu routine state", cpupi_initialization, cpupi_finalization},
    // The code generator's node classes are bound after these.
    {"node classes", nodes_initialization, nullptr},
    {"code generator node classes", nodegen_initialization, nullptr},
    {"routine code generation", install_routine_codegen, nullptr},
    {"parameter manager", cpupara_initialization, cpupara_finalization},
    {"cpu high-level code generator", hlcgcpu_initialization, nullptr},
    {"expression types", scanner_initialization, scanner_finalization},
    {"switch hooks", switches_initialization, nullptr},
    {"module hooks", fmodule_initialization, nullptr},
    {"symbol hooks", symtable_initialization, nullptr},
    {"linker hooks", link_initialization, nullptr},
    {"export classes", export_initialization, nullptr},
    {"import classes", import_initialization, nullptr},
    {"exports clause", pexports_initialization, nullptr},
    {registrations_row, nullptr, nullptr},

    // The run.
    {"codepage", set_default_codepage, nullptr},
    {"systems", initsystems, nullptr},
    {"fileutils", initfileutils, donefileutils},
    {"globals", initglobals, doneglobals},
    {"intrinsic symbols", init_syssym_list, done_syssym_list},
    {verbose_row, initverbose, doneverbose},
    {"tokens", inittokens, donetokens},
    {"symtable", initsymtable, donesymtable},
    {"built-in types", initpsystem, donepsystem},
    {"symbolinfo", init_symbolinfo, done_symbolinfo},
    // From the node class variables as the registrations left them.
    {"node class table", registernodes, nullptr},
    {"nodes", initnodes, donenodes},
    {"node code generation", initnodegen, donenodegen},
    {arguments_row, read_compiler_arguments, nullptr},
    {"scanner", initscanner, donescanner},
    {"directives", initscannerdirectives, nullptr},
    {"parser", initparser, doneparser},
    {"import", initimport, doneimport},
    {"export", initexport, doneexport},
    {"packages", initpackages, donepackages},
    {"linker", initlinker, donelinker},
    {"asm", initasm, doneasm},
    {"assembler search", initassemblersearch, doneassemblersearch},
    {"wpo", initwpo, donewpo},
});

}  // namespace

tstartup& compiler_startup() {
  static tstartup table(startup_rows);
  return table;
}

}  // namespace zrk
