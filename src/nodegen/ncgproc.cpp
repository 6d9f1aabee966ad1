#include "nodegen/ncgproc.h"

#include <memory>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/hlcgobj.h"
#include "codegen/paramgr.h"
#include "codegen/rgobj.h"
#include "codegen/tgobj.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "debuginfo/dbgbase.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {

tcodegenpipelinehooks codegenpipelinehooks;

void tcgasmnode::resolveref(const tfileposinfo& pos, taicpu& instr, int opidx) {
  toper& o = *instr.oper[opidx];
  if (o.typ != top_local) return;
  const tlocaloperand lo = *o.localoper;
  auto* sym = cast<tabstractnormalvarsym>(lo.localsym);
  const tlocation& loc = sym->localloc;
  switch (loc.loc) {
    case LOC_INVALID:
      if (!sym->varoptions.contains(vo_is_funcret)) internalerror(2012082101);
      messagepos(pos, asmr_e_functionsresultlocation);
      instr.loadreg(opidx, NR_X0);
      break;
    case LOC_REGISTER:
    case LOC_CREGISTER:
      if (lo.localgetoffset) messagepos(pos, asmr_e_invalidreferencesyntax);
      if (lo.localforceref || lo.localsymofs != 0) {
        treference ref;
        reference_reset_base(ref, loc.reg, lo.localsymofs, ctempposinvalid, 1, {});
        ref.index = lo.localindexreg;
        instr.loadref(opidx, ref);
      } else {
        instr.loadreg(opidx, loc.reg);
      }
      break;
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
      if (lo.localgetoffset) messagepos(pos, asmr_e_invalidreferencesyntax);
      if (lo.localforceref || lo.localsymofs != 0) {
        messagepos1(pos, asmr_e_invalidregisterused, std_regname(loc.reg));
        instr.loadreg(opidx, REG_NONE);
      } else {
        instr.loadreg(opidx, loc.reg);
      }
      break;
    case LOC_REFERENCE:
    case LOC_CREFERENCE: {
      treference ref = loc.reference;
      ref.offset += lo.localsymofs;
      if (!lo.localgetoffset) {
        ref.alignment = static_cast<uint8_t>(newalignment(loc.reference.alignment, lo.localsymofs));
        ref.index = lo.localindexreg;
        instr.loadref(opidx, ref);
      } else if (lo.localindexreg != REG_NONE) {
        ref.base = lo.localindexreg;
        ref.index = REG_NONE;
        instr.loadref(opidx, ref);
      } else {
        instr.loadconst(opidx, ref.offset);
      }
      break;
    }
    default: internalerror(201001031);
  }
}

void tcgasmnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& code = *current_asmdata->currasmlist;
  if (flags.contains(nf_get_asm_position)) {
    auto* marker = new (from_arena) tai_marker(mark_Position);
    code.concat(marker);
    posmarker = marker;
    return;
  }
  if (!asmcode) return;
  // Without a register list the block may change any volatile register.
  if (!regsgiven) cg->allocallcpuregisters(code);
  for (tai* item : items<tai>(*asmcode))
    if (item->kind == ait_instruction) {
      auto* instr = cast<taicpu>(item);
      for (int i = 0; i < instr->ops; ++i) resolveref(instr->fileinfo, *instr, i);
    }
  code.concatlist(*asmcode);
  if (!regsgiven) cg->deallocallcpuregisters(code);
}

void tcgfinalizetempsnode::pass_generate_code() {
  location_reset(location, LOC_VOID, OS_NO);
  hlcg->gen_finalize_code(*current_asmdata->currasmlist);
}

namespace {

// The generators, the temporary allocator and the work list of one
// routine, with the saved global state restored on every way out.
struct troutinegen {
  explicit troutinegen(tcgprocinfo& api) : pi(api), saved_pos(current_filepos) {}
  ~troutinegen() {
    // A run stopped by a fatal message leaves no generator behind.
    if (tgowner) {
      tg = nullptr;
      tgowner.reset();
    }
    if (hlcg) destroy_hlcodegen();
    current_filepos = saved_pos;
    current_settings.localswitches = saved_switches;
  }
  troutinegen(const troutinegen&) = delete;
  troutinegen& operator=(const troutinegen&) = delete;

  tcgprocinfo& pi;
  tfileposinfo saved_pos;
  tlocalswitches saved_switches = current_settings.localswitches;
  std::unique_ptr<ttgobj> tgowner;
  TAsmList work;
  tai* headertai = nullptr;
};

TAsmList& code_of(tcgprocinfo& pi) { return *pi.code_list; }

// Inserts the work list after the item the position node recorded, or
// appends it when the node recorded none.
void insert_at_marker(tcgprocinfo& pi, const tasmnode* marker, TAsmList& work) {
  TLinkedListItem* at = marker ? marker->posmarker : nullptr;
  if (at)
    code_of(pi).insertlistafter(at, work);
  else
    code_of(pi).concatlist(work);
}

void insert_after_header(troutinegen& g) {
  if (g.headertai)
    code_of(g.pi).insertlistafter(g.headertai, g.work);
  else
    code_of(g.pi).insertlist(g.work);
}

void at_entry() { current_filepos = current_procinfo->entry_position; }
void at_exit() { current_filepos = current_procinfo->exit_position; }

void make_generators(troutinegen& g) {
  // An exception filter is made inside its parent's generation, with its
  // parent's temporary allocator; any other routine starts with none.
  const bool filter = g.pi.procdef->routine_kind == potype_exception_filter;
  if (filter != (tg != nullptr)) internalerror(200309201);
  create_hlcodegen();
  g.pi.setup_eh();
  if (!filter) {
    g.tgowner = tgobjclass.create();
    tg = g.tgowner.get();
    g.pi.set_first_temp_offset();
  }
  hlcg->init_register_allocators();
  g.pi.generate_parameter_info();
  g.pi.allocate_got_register(code_of(g.pi));
  g.pi.allocate_tls_register(code_of(g.pi));
}

void place_symbols(troutinegen& g) {
  tprocdef* pd = g.pi.procdef;
  at_entry();
  gen_alloc_symtable(code_of(g.pi), pd, pd->param_table.get());
  gen_alloc_symtable(code_of(g.pi), pd, pd->local_table);
  g.pi.temp_area_start = tg->last_temp_offset;
}

void body_code(troutinegen& g) {
  at_entry();
  hlcg->gen_load_para_value(g.work);
  g.pi.procdef->init_paraloc_info(calleeside);
  if (codegenpipelinehooks.calcexecutionweights) codegenpipelinehooks.calcexecutionweights(g.pi.code.get(), 100);
  if (paraprintnodetree) g.pi.printproc("right before code generation");
  // Every routine starts with no flow recorded (a goto, a raise or an
  // exit of the routine generated before did not happen in this one).
  const tflowcontrol savedflow = flowcontrol;
  flowcontrol = {};
  do_secondpass(g.pi.code.get());
  flowcontrol = savedflow;
  code_of(g.pi).concatlist(*current_asmdata->currasmlist);
  insert_at_marker(g.pi, g.pi.loadpara_asmnode, g.work);
}

void entry_and_exit_code(troutinegen& g) {
  tcgprocinfo& pi = g.pi;
  at_entry();
  current_settings.localswitches = pi.entry_switches;
  hlcg->set_regalloc_live_range_direction(rad_backwards);
  hlcg->gen_entry_code(g.work);
  insert_at_marker(pi, pi.entry_asmnode, g.work);
  hlcg->gen_initialize_code(g.work);
  insert_at_marker(pi, pi.init_asmnode, g.work);

  at_exit();
  current_settings.localswitches = pi.exit_switches;
  hlcg->set_regalloc_live_range_direction(rad_forward);
  if (!pi.final_asmnode_done) hlcg->gen_finalize_code(code_of(pi));
  cg->a_label(g.work, pi.exit_label);
  insert_at_marker(pi, pi.exitlabel_asmnode, g.work);
  hlcg->gen_exit_code(code_of(pi));

  at_entry();
  current_settings.localswitches = g.saved_switches;
  hlcg->gen_proc_symbol(g.work);
  g.headertai = last_tai(g.work);
  code_of(pi).insertlist(g.work);

  at_exit();
  gen_free_symtable(code_of(pi), pi.procdef->local_table);
  gen_free_symtable(code_of(pi), pi.procdef->param_table.get());
  hlcg->gen_load_return_value(code_of(pi));
}

bool wants_stack_check(const tcgprocinfo& pi) {
  return pi.entry_switches.contains(ls_check_stack) && !pi.procdef->routine_options.contains(po_assembler) &&
         pi.procdef->routine_kind != potype_program_init;
}

void stack_check_call(troutinegen& g) {
  if (!wants_stack_check(g.pi)) return;
  at_entry();
  hlcg->gen_stack_check_call(g.work);
  insert_at_marker(g.pi, g.pi.stackcheck_asmnode, g.work);
}

void got_init(troutinegen& g) {
  hlcg->set_regalloc_live_range_direction(rad_backwards_reinit);
  at_entry();
  cg->g_maybe_got_init(g.work);
  insert_after_header(g);
}

// The variables kept in registers get their colours.
void translate_symbols(TSymtable* st) {
  if (!st) return;
  for (tsym* s : items<tsym>(st->symbols)) {
    auto* v = dyn_cast<tabstractnormalvarsym>(s);
    if (!v || !is_register_loc(v->initialloc.loc)) continue;
    cg->translate_register(v->initialloc.reg);
    if (v->initialloc.reg_high != REG_NONE) cg->translate_register(v->initialloc.reg_high);
  }
}

// At -O2 and above, in routines without assembler code or labels that
// other routines jump to.
void hoist_invariants(troutinegen& g) {
  tcgprocinfo& pi = g.pi;
  const toptimizerswitches& o = current_settings.optimizerswitches;
  if (!codegenpipelinehooks.hoist_loop_invariants || !o.contains(cs_opt_level2) || !o.contains(cs_opt_regvar))
    return;
  if (pi.procdef->routine_options.contains(po_assembler) || pi.flags.contains(pi_has_assembler_block) ||
      pi.flags.contains(pi_has_interproclabel))
    return;
  codegenpipelinehooks.hoist_loop_invariants(code_of(pi), pi.flags.contains(pi_is_recursive));
  if (codegenpipelinehooks.share_block_values) codegenpipelinehooks.share_block_values(code_of(pi));
  if (codegenpipelinehooks.forward_copies) codegenpipelinehooks.forward_copies(code_of(pi));
}

void allocate_registers(troutinegen& g) {
  cg->do_register_allocation(code_of(g.pi), g.headertai);
  translate_symbols(g.pi.procdef->local_table);
  translate_symbols(g.pi.procdef->param_table.get());
}

void save_registers(troutinegen& g) {
  at_entry();
  gen_save_used_regs(g.work);
  if (g.work.last()) g.pi.prologue_end_item = last_tai(g.work);
  insert_after_header(g);
  at_exit();
  gen_restore_used_regs(code_of(g.pi));
}

void prologue_and_epilogue(troutinegen& g) {
  if (wants_stack_check(g.pi)) {
    at_entry();
    hlcg->gen_stack_check_size_para(g.work);
    insert_at_marker(g.pi, g.pi.stackcheck_asmnode, g.work);
  }
  g.pi.set_eh_info();
  at_entry();
  gen_proc_entry_code(g.work);
  insert_after_header(g);
  at_exit();
  gen_proc_exit_code(code_of(g.pi));
}

void remove_markers(tcgprocinfo& pi) {
  for (tasmnode* n : {pi.entry_asmnode, pi.loadpara_asmnode, pi.exitlabel_asmnode, pi.stackcheck_asmnode,
                      pi.init_asmnode}) {
    if (!n || !n->posmarker) continue;
    code_of(pi).remove(n->posmarker);
    delete n->posmarker;
    n->posmarker = nullptr;
  }
}

}  // namespace

int64_t drop_listing_markers(TAsmList& list) {
  const tglobalswitches& switches = current_settings.global_switches;
  if (switches.contains(gs_asm_regalloc) || switches.contains(gs_asm_tempalloc)) return -1;
  int64_t bytes = 0;
  list.removeitems(
      [&bytes](TLinkedListItem* p) noexcept {
        const auto* item = static_cast<const tai*>(p);
        const taitype k = item->kind;
        if (k == ait_regalloc || k == ait_tempalloc) return true;
        bytes += code_item_bytes(item);
        return false;
      },
      [](TLinkedListItem* p) noexcept { delete p; });
  return bytes;
}

namespace {

void finish_code(troutinegen& g) {
  tcgprocinfo& pi = g.pi;
  const bool pure_asm = pi.procdef->routine_options.contains(po_assembler);
  if (current_settings.optimizerswitches.contains(cs_opt_level1) && !pure_asm && codegenpipelinehooks.optimize)
    codegenpipelinehooks.optimize(code_of(pi));
  // The optimiser is the markers' last reader: the walks that follow go
  // without them, and the branch-range fix takes the size this walk sums.
  pi.code_bytes = drop_listing_markers(code_of(pi));
  pi.postprocess_code();
  pi.code_bytes = -1;
  at_exit();
  hlcg->gen_proc_symbol_end(code_of(pi));
  if (TDebugInfo* dbg = module_debuginfo(); dbg && current_settings.module_switches.contains(ms_debuginfo))
    dbg->insertlineinfo(code_of(pi));
  pi.finish_eh();
  hlcg->record_generated_code_for_procdef(pi.procdef, pi.code_list.get(), pi.local_data_list.get());
}

void free_generators(troutinegen& g) {
  // An exception filter used its parent's temporary allocator.
  if (g.tgowner) {
    tg->resettempgen();
    tg = nullptr;
    g.tgowner.reset();
  }
  hlcg->done_register_allocators();
  destroy_hlcodegen();
}

// The code of a routine split out of pi to be called by the unwinder (a
// finally block), made inside pi's generation with pi's temporary
// allocator and its own code generators.
void generate_exceptfilter(tcgprocinfo& pi, tcgprocinfo& filter) {
  if (filter.procdef->routine_kind != potype_exception_filter) internalerror(201201141);
  code_of(pi).concatlist(*current_asmdata->currasmlist);
  std::unique_ptr<thlcgobj> savedhlcg = std::move(hlcg);
  std::unique_ptr<tcg> savedcg = std::move(cg);
  std::unique_ptr<tcg128> savedcg128 = std::move(cg128);
  const tregisterhook savedhook = add_reg_instruction_hook;
  filter.generate_code();
  filter.resetprocdef();
  hlcg = std::move(savedhlcg);
  cg = std::move(savedcg);
  cg128 = std::move(savedcg128);
  add_reg_instruction_hook = savedhook;
}

// Every exception filter nested in pi, in the order they were made, with
// the temporary flags its parent's code recorded in force.
void generate_code_exceptfilters(tcgprocinfo& pi) {
  std::vector<tcgprocinfo*> filters;
  for (auto* p = pi.nested_routines ? pi.nested_routines->first() : nullptr; p; p = p->next) {
    auto* nested = static_cast<tcgprocinfo*>(p);
    if (nested->procdef && nested->procdef->routine_kind == potype_exception_filter) filters.push_back(nested);
  }
  // The list holds the most recent first.
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    (*it)->apply_tempflags();
    generate_exceptfilter(pi, **it);
    (*it)->reset_tempflags();
  }
}

}  // namespace

namespace {

void generate_in_arena(tcgprocinfo& pi) {
  troutinegen g(pi);
  make_generators(g);
  place_symbols(g);
  body_code(g);
  entry_and_exit_code(g);
  stack_check_call(g);
  got_init(g);
  hoist_invariants(g);
  allocate_registers(g);
  save_registers(g);
  prologue_and_epilogue(g);
  remove_markers(pi);
  finish_code(g);
  generate_code_exceptfilters(pi);
  free_generators(g);
  // The routine's code is final: a module written routine by routine
  // takes it now, and the items it pointed into are gone.
  if (current_asmdata->stream_routines) {
    current_asmdata->routine_done();
    pi.prologue_end_item = nullptr;
    pi.procdef->setprocstarttai(nullptr);
    pi.procdef->setprocendtai(nullptr);
  }
}

}  // namespace

void generate_routine_code(tcgprocinfo& pi) {
  // Without the module's assembler data there is nowhere to put code.
  if (!pi.code || status.error_count != 0 || !current_asmdata) return;
  pi.arena = TArena::create();
  {
    TArena::tscope in_arena(*pi.arena);
    generate_in_arena(pi);
  }
  // Its memory goes now when the routine's items were written, else with
  // the last of them.
  pi.arena.reset();
}

void ncgproc_initialization() {
  casmnode = tasmnodeclass::class_of<tcgasmnode>();
  cfinalizetempsnode = tfinalizetempsnodeclass::class_of<tcgfinalizetempsnode>();
}

}  // namespace zrk
