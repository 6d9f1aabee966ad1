/*
 * Keeps what the AArch64 back end knows about one routine beyond the generic state: its frame
 * base, where its temporaries start, and on Windows its exception scopes. Code generation adds one
 * scope per protected range, each append raising the count and merging handler flags. Once all are
 * added, dump_scopes writes the handler directive, count and entries in the order they were added.
 * The start-up functions install and withdraw this class as the routine state class held in
 * cprocinfo.
 */
#include "codegen/cpupi.h"

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "asmlist/cpubase.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "symbols/symdef.h"

namespace zrk {

namespace {

constexpr std::string_view specific_handler = "__ZRK_specific_handler";

}  // namespace

tcpuprocinfo::tcpuprocinfo(tprocinfo* aparent) : tcgprocinfo(aparent) { frame_register = NR_SP; }

tcpuprocinfo::~tcpuprocinfo() { scopes.reset(); }

// Integer division rounds up to a multiple of 16: 40 bytes of outgoing arguments give 48, while 0
// and 48 stay as they are.
void tcpuprocinfo::set_first_temp_offset() { tg->setfirsttemp((max_outgoing_args_size + 15) / 16 * 16); }

void tcpuprocinfo::postprocess_code() {
  // The callback supplies a fresh jump label each time a branch has to be rerouted.
  fix_branch_ranges(
      *code_list,
      [] {
        TAsmLabel* l = nullptr;
        current_asmdata->getjumplabel(l);
        return l;
      },
      code_bytes);
}

TAsmList& tcpuprocinfo::scope_list() {
  if (!scopes) scopes = std::make_unique<TAsmList>();
  return *scopes;
}

void tcpuprocinfo::add_finally_scope(TAsmLabel* startlabel, TAsmLabel* endlabel, TAsmSymbol* handler,
                                     bool alsocatches) {
  scope_flags |= 2;
  if (alsocatches) scope_flags |= 1;
  ++scope_count;
  // Each entry must be exactly four consecutive 32-bit values, since the table carries only an
  // entry count.
  TAsmList& l = scope_list();
  l.concat(tai_const::create_32bit(alsocatches ? 2 : 0));
  l.concat(tai_const::create_rva_sym(startlabel));
  l.concat(tai_const::create_rva_sym(endlabel));
  l.concat(tai_const::create_rva_sym(handler));
}

void tcpuprocinfo::add_except_scope(TAsmLabel* startlabel, TAsmLabel* endlabel, TAsmSymbol* handler,
                                    TAsmSymbol* filter) {
  scope_flags |= 3;
  ++scope_count;
  TAsmList& l = scope_list();
  l.concat(filter ? tai_const::create_rva_sym(filter) : tai_const::create_32bit(1));
  l.concat(tai_const::create_rva_sym(startlabel));
  l.concat(tai_const::create_rva_sym(endlabel));
  l.concat(tai_const::create_rva_sym(handler));
}

void tcpuprocinfo::dump_scopes(TAsmList& list) {
  if (scope_count == 0) return;
  tai_seh_directive* handler = cai_seh_directive->create_name(ash_handler, specific_handler);
  handler->flags = scope_flags;
  list.concat(handler);
  // The system unit defines the handler; every other unit refers to it.
  if (!current_settings.module_switches.contains(ms_compilesystem))
    current_asmdata->refasmsymbol(specific_handler, AT_FUNCTION, false);
  list.concat(cai_seh_directive->create(ash_handlerdata));
  // The handler data directive opens a data section.
  ++list.section_count;
  list.concat(tai_const::create_32bit(scope_count));
  list.concatlist(scope_list());
  // Without this switch back, whatever is appended next would land in the handler data.
  list.concat(new tai_section(sec_code, lower(procdef->mangledname()), 0, secorder_default));
}

void cpupi_initialization() { cprocinfo = tprocinfoclass::class_of<tcpuprocinfo>(); }

void cpupi_finalization() { cprocinfo = tprocinfoclass{}; }

}  // namespace zrk
