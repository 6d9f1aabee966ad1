/*
 * Generates raise, on, try..except and try..finally for Windows on AArch64, where protected ranges
 * are described by scopes instead of being set up at run time. Each node falls back to its generic
 * parent when scopes are not in use. A try..except lays out its body, its handlers and a filter
 * table, then registers the scope with the procedure. A try..finally has its cleanup compiled
 * twice: inline for normal completion, and as a separate routine that its scope names as handler.
 * Label fields of the procedure and the global flowcontrol steer jumps out of these statements, so
 * they are replaced while nested code is generated.
 */
#include "nodegen/ncpuflw.h"

#include <memory>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgobj.h"
#include "codegen/cpupi.h"
#include "codegen/procinfo.h"
#include "codegen/tgobj.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodegen/ncgutil.h"
#include "nodegen/pass_2.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

// except_end_label in this state belongs to the innermost try..except being generated; each on
// clause jumps there when it is finished.
tsehflowstate sehflowstate;

// Every node below asks this before using scopes, so one statement's passes must all see the same
// answer.
bool uses_seh_scopes() { return sehflowstate.enabled && target_info.system == system_aarch64_win64; }

namespace {

constexpr std::string_view doneexception = "ZRK_DONEEXCEPTION";

// A referenced label and a nop: the scope boundary the unwind data names
// stays where it is whatever the optimiser does around it.
void emit_seh_nop(TAsmList& list) {
  TAsmLabel* l = new_jump_label();
  l->increfs();
  cg->a_label(list, l);
  list.concat(taicpu::op_none(A_NOP));
}

tcpuprocinfo& cpu_procinfo() { return static_cast<tcpuprocinfo&>(*current_procinfo); }

// Calls in the finally block make the finally routine call too; the
// temporaries it shares with its parent stay in memory, where both
// routines reach them.
foreachnoderesult prepare_finally_node(tnodeptr& n, void* arg) {
  auto* pi = static_cast<tprocinfo*>(arg);
  // Only the two kinds of node that matter are touched; the walk continues so that calls and
  // temporaries nested in other nodes are found as well.
  if (isa<tcallnode>(n.get()))
    pi->flags.include(pi_do_call);
  else if (isa<ttemprefnode>(n.get()))
    make_not_regable(n.get(), {});
  return walk_continue;
}

// The finally routine's outgoing parameter area holds what each call of
// the finally block pushes.
foreachnoderesult reserve_finally_call_space(tnodeptr& n, void* arg) {
  if (auto* call = dyn_cast<tcallnode>(n.get()))
    static_cast<tprocinfo*>(arg)->allocate_push_parasize(call->paraareasize);
  return walk_continue;
}

bool in_generic_routine() {
  return current_procinfo && current_procinfo->procdef &&
         current_procinfo->procdef->defoptions.contains(df_generic);
}

// A jump from the handlers' label to the outer label after the handled
// exception is done with, through local unwinding when a frame around the
// statement asks for it.
void handler_stub(TAsmList& list, TAsmLabel* from, TAsmLabel* to, bool unwind) {
  cg->a_label(list, from);
  cg->g_call(list, std::string(doneexception));
  if (unwind)
    cg->g_local_unwind(list, to);
  else
    cg->a_jmp_always(list, to);
}

}  // namespace

// ---------------------------------------------------------------------------
// raise

tnodeptr taarch64raisenode::pass_1() {
  // Only a raise without an operand is changed here. It becomes a call of the re-raise helper,
  // marked as not returning, and the block holding that call replaces the node.
  if (!uses_seh_scopes() || left) return traisenode::pass_1();
  tstatementnode* last = nullptr;
  tnodeptr block = internalstatements(last);
  std::unique_ptr<tcallnode> call = ccallnode.createintern("zrk_reraise", nullptr);
  call->callflags.include(cf_noreturn);
  addstatement(last, std::move(call));
  return block;
}

// ---------------------------------------------------------------------------
// on

void taarch64onnode::pass_generate_code() {
  if (!uses_seh_scopes()) {
    tcgonnode::pass_generate_code();
    return;
  }
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  // X0 holds the exception object when the handler is entered. It stays allocated until the object
  // has been stored, so that setting up the variable cannot take the register.
  cg->a_reg_alloc(list, NR_X0);
  tlocalvarsym* exceptvarsym = nullptr;
  // A clause that names no variable leaves exceptvarsym null, and the object is then not stored.
  if (excepTSymtable && excepTSymtable->symbols.count() > 0)
    exceptvarsym = excepTSymtable->symbols.at<tlocalvarsym>(0);
  if (exceptvarsym) {
    location_reset_ref(exceptvarsym->localloc, LOC_REFERENCE, OS_64, voidpointertype->alignment(), {});
    tg->getlocal(list, 8, voidpointertype->alignment(), voidpointertype, exceptvarsym->localloc.reference);
    cg->a_load_reg_ref(list, OS_64, OS_64, NR_X0, exceptvarsym->localloc.reference);
  }
  cg->a_reg_dealloc(list, NR_X0);
  if (right) secondpass(right);
  if (exceptvarsym) {
    // The variable lives only as long as the handler body. Its stack slot is given back and its
    // location invalidated, so later code cannot refer to the reused slot.
    tg->ungetlocal(list, exceptvarsym->localloc.reference);
    exceptvarsym->localloc.loc = LOC_INVALID;
  }
  cg->g_call(list, std::string(doneexception));
  // Handlers are laid out one after another, so without this jump control would run into the next
  // one. The next clause, in left, is generated by the try..except node.
  cg->a_jmp_always(list, sehflowstate.except_end_label);
}

// ---------------------------------------------------------------------------
// try..except

void taarch64tryexceptnode::pass_generate_code() {
  if (!uses_seh_scopes()) {
    tcgtryexceptnode::pass_generate_code();
    return;
  }
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  tprocinfo& pi = *current_procinfo;
  const tflowcontrol oldflowcontrol = flowcontrol;
  flowcontrol.include(flow_conditional);
  TAsmLabel* const oldendexcept = sehflowstate.except_end_label;
  TAsmLabel* const oldexit = pi.exit_label;
  TAsmLabel* const oldbreak = pi.break_label;
  TAsmLabel* const oldcontinue = pi.continue_label;
  // break_label is null outside a loop, so it also tells whether break and continue need labels of
  // their own.
  const bool inloop = oldbreak != nullptr;
  TAsmLabel* const handlerbreak = inloop ? new_jump_label() : nullptr;
  TAsmLabel* const handlercontinue = inloop ? new_jump_label() : nullptr;
  TAsmLabel* const handlerexit = new_jump_label();

  TAsmLabel* const tryend = new_jump_label();
  sehflowstate.except_end_label = new_jump_label();
  TAsmLabel* const elselabel = new_jump_label();
  TAsmLabel* const scopestart = new_jump_label();

  emit_seh_nop(list);
  cg->a_label(list, scopestart);
  // The body is generated while the outer exit, break and continue labels are still in place: no
  // exception has been caught there, so its jumps need no stub.
  secondpass(left);
  const tflowcontrol aftertry = flowcontrol;
  tflowcontrol afterhandlers;
  if (!codegenerror) {
    // Normal completion of the body skips the handlers.
    cg->a_jmp_always(list, sehflowstate.except_end_label);
    cg->a_label(list, tryend);

    // Jumps out of a handler are sent to local labels first, because the caught exception has to
    // be finished before control leaves. The stubs further down do that and go on to the outer
    // labels.
    pi.exit_label = handlerexit;
    if (inloop) {
      pi.break_label = handlerbreak;
      pi.continue_label = handlercontinue;
    }
    // Starting from a clean set shows which jumps the handlers themselves make. It also drops the
    // unwind flags, so a handler jumps plainly to its stub and the stub does any unwinding.
    flowcontrol = {flow_conditional};

    TAsmLabel* filterlabel = nullptr;
    if (right) {
      TAsmList filter;
      // The filter table is a 32-bit count followed by pairs of class address and handler address,
      // both relative to the image. Two on clauses and an else give a count of 3 and three pairs.
      current_asmdata->getaddrlabel(filterlabel);
      new_section(filter, sec_rodata_norel, filterlabel->getname(), 4);
      filter.concat(new tai_label(filterlabel));
      int32_t count = 0;
      // The clauses form a chain through left. The count comes first in the table, so the chain is
      // walked once before any entry is written.
      for (tnode* h = right.get(); h; h = cast<tonnode>(h)->left.get()) ++count;
      if (third) ++count;
      filter.concat(tai_const::create_32bit(count));
      for (tnode* h = right.get(); h;) {
        auto* on = dyn_cast<tonnode>(h);
        if (!on) internalerror(2011103101);
        auto* od = cast<tobjectdef>(on->excepttype);
        const std::string vmtname = od->vmt_mangledname();
        TAsmSymbol* vmtsym = current_asmdata->refasmsymbol(vmtname, AT_DATA, true);
        // A class that belongs to another module needs its symbol declared external in this one.
        if (current_module && od->owner && find_module_from_symtable(od->owner) != current_module)
          current_module->add_extern_asmsym(vmtsym->getname(), AB_EXTERNAL, AT_DATA);
        TAsmLabel* handler = new_jump_label();
        filter.concat(tai_const::create_rva_sym(vmtsym));
        filter.concat(tai_const::create_rva_sym(handler));
        cg->a_label(list, handler);
        // The handler code goes to the routine's list while the entries go to the filter list, so
        // each label and its table entry are made in the same step.
        secondpass(h);
        h = on->left.get();
      }
      if (third) {
        // The else part is the last entry, with -1 where the others have a class address.
        filter.concat(tai_const::create_32bit(-1));
        filter.concat(tai_const::create_rva_sym(elselabel));
      }
      current_procinfo->local_data_list->concatlist(filter);
    }

    // With no on clauses there is no table, and this label directly follows tryend.
    cg->a_label(list, elselabel);
    if (third) {
      secondpass(third);
      cg->g_call(list, std::string(doneexception));
      // When a jump was seen, stubs may follow at this point and the else part has to skip them.
      // Otherwise it falls through to the end.
      if (flowcontrol.contains(flow_exit) || flowcontrol.contains(flow_break) ||
          flowcontrol.contains(flow_continue))
        cg->a_jmp_always(list, sehflowstate.except_end_label);
    }

    afterhandlers = flowcontrol;
    // A stub is emitted only for a kind of jump the handlers made. Whether it unwinds is decided
    // by the flags in force outside this statement, not by those of the handlers.
    if (afterhandlers.contains(flow_exit))
      handler_stub(list, handlerexit, oldexit, oldflowcontrol.contains(flow_unwind_exit));
    if (inloop && afterhandlers.contains(flow_break))
      handler_stub(list, handlerbreak, oldbreak, oldflowcontrol.contains(flow_unwind_loop));
    if (inloop && afterhandlers.contains(flow_continue))
      handler_stub(list, handlercontinue, oldcontinue, oldflowcontrol.contains(flow_unwind_loop));

    emit_seh_nop(list);
    cg->a_label(list, sehflowstate.except_end_label);
    // The scope is registered once all its labels have been placed; filterlabel is null when there
    // were no on clauses.
    cpu_procinfo().add_except_scope(scopestart, tryend, sehflowstate.except_end_label, filterlabel);
  }
  sehflowstate.except_end_label = oldendexcept;
  pi.exit_label = oldexit;
  if (inloop) {
    pi.break_label = oldbreak;
    pi.continue_label = oldcontinue;
  }
  // Jumps seen in the body or in the handlers are passed on to the enclosing code.
  // flow_conditional was added only for this statement, so it survives only if it was set on
  // entry.
  flowcontrol = ((afterhandlers + aftertry) - tflowcontrol{flow_conditional}) + oldflowcontrol;
}

// ---------------------------------------------------------------------------
// try..finally

taarch64tryfinallynode::taarch64tryfinallynode(tnodeptr l, tnodeptr r, bool implicit)
    : tcgtryfinallynode(std::move(l), std::move(r), implicit) {
  // The separate routine is created with the node, while current_procinfo is still the enclosing
  // routine. For an implicit frame the block is not searched for calls: the routine is simply
  // marked as making them and given a fixed parameter area.
  if (!uses_seh_scopes() || !current_procinfo) return;
  if (implicit) {
    if (in_generic_routine()) internalerror(2020033101);
    make_finally_routine();
    finalizepi->flags.include(pi_do_call);
    finalizepi->allocate_push_parasize(32);
  } else {
    // A generic's body is not compiled: nothing is split out of it.
    if (in_generic_routine()) return;
    make_finally_routine();
    foreachnodestatic(pm_node_first, right, prepare_finally_node, finalizepi);
  }
}

// The new routine is a child of the current one, created for outlining so that it can work on the
// parent's frame. When there is no finally block, this node itself is handed over in its place.
void taarch64tryfinallynode::make_finally_routine() {
  auto& parent = static_cast<tcgprocinfo&>(*current_procinfo);
  finalizepi = parent.create_for_outlining("$fin$", parent.procdef->struct_, potype_exception_filter, voidtype,
                                           right ? right.get() : this);
  finalizepi->flags.include(pi_has_assembler_block);
}

tnodeptr taarch64tryfinallynode::simplify(bool forinline) {
  tnodeptr result = tcgtryfinallynode::simplify(forinline);
  if (result || !uses_seh_scopes() || !finalizepi) return result;
  // The routine gets its own copy of the block, since right is still needed for the inline
  // version. Each call that reaches this point replaces the copy, so the routine follows later
  // simplifications of the block.
  finalizepi->code = right ? right->getcopy() : nullptr;
  if (right) foreachnodestatic(pm_node_first, right, reserve_finally_call_space, finalizepi);
  if (implicitframe) current_procinfo->finalizer_state = finalizepi;
  return nullptr;
}

tnodeptr taarch64tryfinallynode::dogetcopy() const {
  tnodeptr p = tcgtryfinallynode::dogetcopy();
  // A node without a finally routine, such as one in a generic, is copied as it is.
  if (!uses_seh_scopes() || !current_procinfo || !finalizepi) return p;
  if (in_generic_routine()) internalerror(2020033104);
  auto& copy = node_as<taarch64tryfinallynode>(p);
  copy.make_finally_routine();
  // The copy's finally routine is set up as the original's was, from the
  // copy's own block: the original's routine may be gone (a stored inline
  // body outlives the routine compiled with it).  The copy's temporaries
  // are its own: they stay in memory as well.
  if (implicitframe) {
    copy.finalizepi->flags.include(pi_do_call);
    copy.finalizepi->allocate_push_parasize(32);
  } else {
    foreachnodestatic(pm_node_first, copy.right, prepare_finally_node, copy.finalizepi);
  }
  return p;
}

void taarch64tryfinallynode::pass_generate_code() {
  if (!uses_seh_scopes()) {
    tcgtryfinallynode::pass_generate_code();
    return;
  }
  location_reset(location, LOC_VOID, OS_NO);
  TAsmList& list = current_code_list();
  tprocinfo& pi = *current_procinfo;
  if (!finalizepi) internalerror(2026123050);
  // Only the implicit frame of a safecall routine turns an exception into a result; the other
  // forms run the cleanup alone.
  const bool safecall = implicitframe && pi.procdef->calling_convention == pocall_safecall;
  const tflowcontrol oldflowcontrol = flowcontrol;
  flowcontrol = {flow_conditional};
  TAsmLabel* const scopestart = new_jump_label();
  TAsmLabel* const scopeend = new_jump_label();
  TAsmLabel* const finallyexit = new_jump_label();
  TAsmLabel* const endlabel = new_jump_label();
  TAsmLabel* const oldexit = pi.exit_label;
  // An exit from the body of an implicit frame lands at the cleanup, which then runs inline before
  // the routine ends.
  if (implicitframe) pi.exit_label = finallyexit;

  emit_seh_nop(list);
  cg->a_label(list, scopestart);
  if (left) {
    constexpr tflowcontrol unwinding{flow_catching, flow_unwind_exit, flow_unwind_loop};
    // In an explicit try..finally, jumps leaving the body must unwind, since that is what runs the
    // finally routine for them. The flags are removed again before the inline cleanup is
    // generated.
    if (!implicitframe) flowcontrol += unwinding;
    secondpass(left);
    if (!implicitframe) flowcontrol -= unwinding;
    if (codegenerror) return;
  }
  if (!safecall) {
    cg->a_label(list, finallyexit);
    // The added reference keeps the label even when no exit jumps to it, and the nop separates it
    // from the end of the scope.
    finallyexit->increfs();
    list.concat(taicpu::op_none(A_NOP));
    cg->a_label(list, scopeend);
  } else {
    TAsmLabel* const normal = new_jump_label();
    cg->a_label(list, finallyexit);
    // Normal completion jumps over the exception path that begins at scopeend. That path converts
    // the exception and goes to endlabel, past the inline cleanup.
    cg->a_jmp_always(list, normal);
    cg->a_label(list, scopeend);
    handle_safecall_exception();
    cg->a_jmp_always(list, endlabel);
    cg->a_label(list, normal);
  }
  flowcontrol = {flow_conditional};
  if (!implicitframe) finalizepi->store_tempflags();
  secondpass(right);
  if (codegenerror) return;
  // Zero in X0 is the success result of a safecall routine. It is loaded after the cleanup, which
  // could overwrite the register, and before endlabel, so the exception path keeps its own result.
  if (safecall) cg->a_load_const_reg(list, OS_64, 0, NR_X0);
  cg->a_label(list, endlabel);
  // The handler is referred to by name, so the scope can be recorded whether or not the finally
  // routine has been generated yet.
  TAsmSymbol* handler = current_asmdata->refasmsymbol(finalizepi->procdef->mangledname(), AT_FUNCTION, false);
  cpu_procinfo().add_finally_scope(scopestart, scopeend, handler, safecall);
  if (implicitframe) pi.exit_label = oldexit;
  flowcontrol = oldflowcontrol;
}

// Replaces the node classes used for creation, so this has to run before any of these statements
// is turned into nodes; earlier nodes would keep the generic behaviour.
void ncpuflw_initialization() {
  craisenode = traisenodeclass::class_of<taarch64raisenode>();
  connode = tonnodeclass::class_of<taarch64onnode>();
  ctryexceptnode = ttryexceptnodeclass::class_of<taarch64tryexceptnode>();
  ctryfinallynode = ttryfinallynodeclass::class_of<taarch64tryfinallynode>();
}

}  // namespace zrk
