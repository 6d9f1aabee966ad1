#include "parser/psub.h"

#include <fstream>
#include <unordered_set>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "codegen/paramgr.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nmem.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "optimize/optpipeline.h"
#include "parser/pbase.h"
#include "parser/pgenutil.h"
#include "parser/pdecl.h"
#include "parser/pdecobj.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/pstatmnt.h"
#include "parser/symcreat.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

tgeneratecodeproc do_generate_code = nullptr;

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// The deepest nesting of routines.
constexpr uint8_t max_nesting_level = 32;

// Restores current_procinfo and the structure globals on every way out.
struct tsavedparsercontext {
  tprocinfo* procinfo = current_procinfo;
  tabstractrecorddef* structdef = current_structdef;
  tstoreddef* specializedef = current_specializedef;
  ~tsavedparsercontext() {
    current_procinfo = procinfo;
    current_structdef = structdef;
    current_specializedef = specializedef;
  }
};

bool is_main_level(const TSymtable* st) {
  return st && (st->kind == static_table || st->kind == global_table);
}

bool module_is_unit_or_library() {
  return current_module && (current_module->module_is_unit || current_module->builds_library);
}

// The statement part of a unit or library at the main level.
tnodeptr read_unit_section_block(const tprocdef* pd) {
  switch (token) {
    case tok_kw_end:
      consume(tok_kw_end);
      return current_module->module_is_unit ? nullptr : tnodeptr(cnothingnode.create());
    case tok_kw_initialization: return statement_block(tok_kw_initialization);
    case tok_kw_finalization:
      if (pd->routine_kind == potype_unit_final) return statement_block(tok_kw_finalization);
      return nullptr;
    default: return statement_block(tok_kw_begin);
  }
}

// The body after the copies of the initial values of the routine's local
// variables (their hidden typed constants), in declaration order.
tnodeptr with_initial_values(tprocdef* pd, tnodeptr body) {
  if (!pd->local_table || pd->local_table->kind != local_table) return body;
  tstatementnode* last = nullptr;
  tnodeptr block;
  for (int32_t i = 0; i < pd->local_table->symlist().count(); ++i) {
    auto* sym = pd->local_table->symlist().at<tsym>(i);
    auto* v = dyn_cast<tlocalvarsym>(sym);
    if (!v || !v->defaultconstsym) continue;
    if (!block) block = internalstatements(last);
    tnodeptr assign = cassignmentnode.create(cloadnode.create(v, v->owner),
                                             cloadnode.create(v->defaultconstsym, v->defaultconstsym->owner));
    typecheckpass(assign);
    addstatement(last, std::move(assign));
    // Elements of a dynamic array are written in place: each run gets its
    // own copy, so that the initial value stays what was declared.
    if (is_dynamic_array(v->vardef)) {
      // The parameters last first: the type information, the variable.
      tnodeptr var = cloadnode.create(v, v->owner);
      typecheckpass(var);
      tnodeptr paras = ccallparanode.create(ctypeconvnode.create_internal(std::move(var), voidpointertype), nullptr);
      paras = ccallparanode.create(
          caddrnode.create_internal(crttinode.create(cast<tstoreddef>(v->vardef), initrtti, 0)),
          std::move(paras));
      tnodeptr unique = ccallnode.createintern("zrk_dynarray_unique", std::move(paras));
      typecheckpass(unique);
      addstatement(last, std::move(unique));
    }
  }
  if (!block) return body;
  addstatement(last, std::move(body));
  return block;
}

// The program parameters that the program's declarations left without a
// variable.
void check_program_parameters(const tprocdef* pd) {
  if (!is_main_level(pd->local_table) || module_is_unit_or_library()) return;
  const auto& symbols = pd->local_table->symbols;
  for (int32_t i = 0; i < symbols.count(); ++i)
    if (auto* para = dyn_cast<tprogramparasym>(symbols.at<tsym>(i)); para && para->visibility != vis_hidden)
      program_parameter_not_declared(para);
}

tnodeptr read_block(tprocdef* pd, bool islibrary) {
  read_declarations(islibrary);
  check_program_parameters(pd);
  if (mode(m_delphi) && token == tok_kw_asm) pd->routine_options.include(po_assembler);
  if (pd->routine_options.contains(po_assembler)) return assembler_block();
  if (is_main_level(pd->local_table) && module_is_unit_or_library()) return read_unit_section_block(pd);
  tnodeptr block = statement_block(tok_kw_begin);
  return with_initial_values(pd, std::move(block));
}

// What is unused in a specialization's body, or in a routine nested in
// one, is unused in its generic: a generic type's method has it reported by
// the check of its own body, a generic routine (whose own check passes over
// its variables) by the first specialization checked.
bool checks_unused_symbols(tprocdef* pd) {
  while (pd->owner && pd->owner->kind == local_table) {
    auto* outer = dyn_cast_or_null<tprocdef>(owner_def_of(pd->owner));
    if (!outer) break;
    pd = outer;
  }
  auto* generic = dyn_cast_or_null<tprocdef>(pd->genericdef);
  if (!generic) return true;
  if (!generic->is_generic()) return false;
  if (!generic->unused_checked_in) generic->unused_checked_in = pd;
  return generic->unused_checked_in == pd;
}

void check_body_end(tprocdef* pd) {
  if (status.error_count != 0 || !pd->local_table || pd->local_table->kind == static_table) return;
  auto* local = cast<tstoredsymtable>(pd->local_table);
  local->check_forwards();
  local->checklabels();
  if (!current_procinfo->flags.contains(pi_has_assembler_block) && checks_unused_symbols(pd)) {
    local->allsymbolsused();
    cast<tstoredsymtable>(pd->param_table.get())->allsymbolsused();
  }
}

}  // namespace

tcgprocinfo* create_procinfo(tcgprocinfo* parent, tprocdef* pd) {
  // Without the back end's binding, the driver's own level.
  tprocinfo* made = cprocinfo.create ? cprocinfo.create(nullptr) : new tcgprocinfo(static_cast<tprocinfo*>(nullptr));
  auto* pi = static_cast<tcgprocinfo*>(made);
  pi->procdef = pd;
  pi->parent = parent;
  return pi;
}

namespace {

// The member tables of a method's class and its ancestors, outermost
// ancestor first (the order they are pushed in).
std::vector<TSymtable*> struct_tables(const tprocdef* pd) {
  if (pd->parast_level() != 2 || !pd->struct_) return {};
  return nested_hierarchy_tables(pd->struct_);
}

}  // namespace

void tcgprocinfo::add_to_symtablestack() {
  for (TSymtable* st : struct_tables(procdef)) symtablestack->push(st);
  if (procdef->param_table && procdef->param_table->level > 1) symtablestack->push(procdef->param_table.get());
  if (procdef->local_table && procdef->local_table->level > 1) symtablestack->push(procdef->local_table);
}

void tcgprocinfo::remove_from_symtablestack() {
  if (procdef->local_table && procdef->local_table->level > 1) symtablestack->pop(procdef->local_table);
  if (procdef->param_table && procdef->param_table->level > 1) symtablestack->pop(procdef->param_table.get());
  const std::vector<TSymtable*> tables = struct_tables(procdef);
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) symtablestack->pop(*it);
}

namespace {

// The labels of the routine's own table that a nested routine may reach
// by goto, through their jump buffers.
std::vector<tlabelsym*> nonlocal_labels(const tprocdef* pd) {
  std::vector<tlabelsym*> labels;
  if (!pd->local_table) return labels;
  for (tsym* s : items<tsym>(pd->local_table->symbols))
    if (auto* l = dyn_cast<tlabelsym>(s); l && l->jumpbuf) labels.push_back(l);
  return labels;
}

// A goto of a nested routine comes back through zrk_longjmp with the
// callee-saved registers of the set-jump call: variables of the routine
// live in memory, so that what changed in between is kept.
void keep_variables_in_memory(const tprocdef* pd) {
  for (TSymtable* st : std::initializer_list<TSymtable*>{pd->local_table, pd->param_table.get()}) {
    if (!st) continue;
    for (tsym* s : items<tsym>(st->symbols))
      if (s->typ == localvarsym || s->typ == paravarsym) {
        auto* v = cast<tabstractvarsym>(s);
        if (v->varregable != vr_addr) v->varregable = vr_none;
      }
  }
}

// Before the body: `if zrk_setjmp(jumpbuffer) = 1 then goto label` for each
// such label.
tnodeptr with_setjmp_tests(tnodeptr body, const std::vector<tlabelsym*>& labels) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  for (tlabelsym* l : labels) {
    tnodeptr call = ccallnode.createintern(
        "zrk_setjmp", ccallparanode.create(cloadnode.create(l->jumpbuf, l->jumpbuf->owner), nullptr));
    tnodeptr test = caddnode.create(equaln, std::move(call), cordconstnode.create(Tconstexprint(1), sinttype, false));
    addstatement(last, cifnode.create_internal(std::move(test), cgotonode.create(l), nullptr));
  }
  addstatement(last, std::move(body));
  return block;
}

}  // namespace

void tcgprocinfo::parse_body() {
  tsavedparsercontext saved;
  tsaved<tblock_type> saved_block(block_type);
  tsaved<bool> saved_generic(parse_generic);
  tsaved<int32_t> saved_loops(parserstate.loop_depth, 0);
  tsaved<tstoreddef*> saved_genericdef(current_genericdef);
  current_procinfo = this;
  current_structdef = procdef->struct_;
  // not built: fatal 10065 for a system unit without TEXCEPTADDR, TGUID or JMP_BUF (minimal system units compile)
  tabstractrecorddef* st = procdef->struct_;
  const bool generic_struct = st && st->defoptions.contains(df_generic);
  if (procdef->defoptions.contains(df_generic) || generic_struct) {
    current_genericdef = procdef->defoptions.contains(df_generic) && procdef->generic_param_count() > 0
                             ? static_cast<tstoreddef*>(procdef)
                             : st;
    parse_generic = true;
  }
  if (st && st->defoptions.contains(df_specialization)) current_specializedef = st;
  if (procdef->parast_level() > max_nesting_level) message(parser_e_functionnesting31);
  block_type = bt_body;
  add_to_symtablestack();
  entry_position = current_filepos;
  entry_switches = current_settings.localswitches;
  // The body of a generic routine, or of a method of a generic structure,
  // is kept as its tokens for its specialisations.
  const bool record = parse_generic && procdef->defoptions.contains(df_generic) && procdef->parast_level() == 2 &&
                      !current_scanner->is_recording_tokens();
  if (record) {
    procdef->initgeneric();
    current_scanner->startrecordtokens(procdef->generictokenbuf.get());
  }
  code = read_block(procdef, current_module && current_module->builds_library);
  if (record) {
    current_scanner->stoprecordtokens();
    // A generic that others may specialise sees only what its unit's
    // interface sees.
    TSymtable* declared_in = procdef->owner;
    while (is_struct_table(declared_in) && declared_in->owner_def)
      declared_in = cast<tdef>(declared_in->owner_def)->owner;
    if (flags.contains(pi_uses_static_symtable) && declared_in && declared_in->kind != static_table)
      message(parser_e_globalgenerictemplate);
  }
  exit_switches = current_settings.localswitches;
  exit_position = last_endtoken_filepos;
  procdef->setforwarddef(false);
  procdef->setis_implemented(true);
  if (code) {
    entry_position = code->fileinfo;
    // Exit(name) of a nested routine ends up after the body.
    if (nestedexit_label) {
      tstatementnode* last = nullptr;
      auto block = internalstatements(last);
      addstatement(last, std::move(code));
      addstatement(last, clabelnode.create(cnothingnode.create(), nestedexit_label));
      code = std::move(block);
    }
    const std::vector<tlabelsym*> labels = nonlocal_labels(procdef);
    if (!labels.empty()) {
      keep_variables_in_memory(procdef);
      code = with_setjmp_tests(std::move(code), labels);
    }
    typecheckpass(code);
  }
  check_body_end(procdef);
  if (code && procdef->routine_options.contains(po_inline) && inlining_possible()) createinlineinfo();
  if (paraprintnodetree) printproc("after parsing");
  remove_from_symtablestack();
}

namespace {

// What the inline eligibility check looks for in the body.
struct tinlinebodyscan {
  const tprocdef* pd;
  bool global_goto = false;
  bool nested_exit = false;
  bool inherited = false;
  bool c_varargs = false;
  bool get_frame = false;
};

foreachnoderesult scan_inline_body(tnodeptr& n, void* arg) {
  auto& scan = *static_cast<tinlinebodyscan*>(arg);  // the walk's untyped argument: no kind to test
  switch (n->nodetype) {
    case goton: {
      // A goto that leaves the routine (an Exit of an enclosing routine
      // is one), or one through the jump buffer of a label that a nested
      // routine jumps to.
      const tlabelsym* l = node_as<tgotonode>(n).labelsym;
      if (!l || !((l->owner && l->owner != scan.pd->local_table) || l->jumpbuf)) break;
      if (l->getrealname() == "$nestedexit")
        scan.nested_exit = true;
      else
        scan.global_goto = true;
      break;
    }
    case labeln: {
      const tlabelsym* l = node_as<tlabelnode>(n).labsym;
      if (l && (l->nonlocal || l->jumpbuf)) scan.global_goto = true;
      break;
    }
    case calln: {
      const auto& c = node_as<tcallnode>(n);
      if (c.callflags.contains(cf_inherited)) scan.inherited = true;
      if (c.callflags.contains(cf_varargs) && c.calldef &&
          c.calldef->routine_options.contains(po_variable_args))
        scan.c_varargs = true;
      break;
    }
    case inlinen:
      if (is_inlinefunction(n.get(), in_get_frame)) scan.get_frame = true;
      break;
    default: break;
  }
  return walk_continue;
}

// The first reason why the routine's body cannot be copied into its
// callers, or none.
const char* inline_refusal(tcgprocinfo& pi) {
  const tprocdef* pd = pi.procdef;
  tinlinebodyscan scan{pd};
  if (pi.code) foreachnodestatic(pm_node_first, pi.code, scan_inline_body, &scan);
  if (pi.flags.contains(pi_has_assembler_block)) return "assembler";
  if (scan.global_goto || pi.flags.contains(pi_has_interproclabel)) return "global goto";
  if (scan.nested_exit) return "nested exit";
  if (scan.c_varargs) return "called C-style varargs functions";
  if (scan.inherited) return "inherited";
  if (pd->impl_options.contains(pio_nested_access)) return "access to local from nested scope";
  if (pi.has_driver_nestedprocs()) return "nested procedures";
  if (scan.get_frame) return "get_frame";
  for (const tsym* s : items<tsym>(pd->param_table->symbols)) {
    const auto* para = dyn_cast<tparavarsym>(s);
    if (!para || !para->vardef) continue;
    if (is_array_of_const(para->vardef) || is_variant_array(para->vardef)) return "array of const";
    if (is_open_array(para->vardef)) return "open array";
  }
  return nullptr;
}

}  // namespace

bool tcgprocinfo::inlining_possible() {
  if (procdef->defoptions.contains(df_generic)) return false;
  const char* reason = inline_refusal(*this);
  if (!reason) return true;
  procdef->impl_options.include(pio_inline_not_possible);
  message1(parser_n_notyetsupportedinside, reason);
  message(parser_h_inliningdisabled);
  return false;
}

void tcgprocinfo::createinlineinfo() {
  auto info = std::make_unique<tinlininginfo>();
  {
    // The stored body lives as long as the definition, beyond this
    // routine's node arena.
    tsaved<TArena*> heap(arenastate.current, nullptr);
    info->code = code->getcopy();
  }
  // Exit inside a copy of the body leaves the copy, not its caller.
  if (info->code->nodetype == blockn) info->code->flags.include(nf_block_with_exit);
  // The body's exception frames are found in its first pass, after this;
  // a caller must know of them before it makes the copy's locals, which
  // stay out of registers there (the unwinding gives registers back as
  // they were when the frame was entered).
  tprocinfoflags stored = flags;
  const auto is_frame = [](tnodeptr& n, void*) {
    return n->nodetype == tryexceptn || n->nodetype == tryfinallyn ? walk_true_skip_children : walk_continue;
  };
  if (foreachnodestatic(pm_node_first, info->code, is_frame, nullptr)) stored.include(pi_uses_exceptions);
  info->flags = static_cast<uint32_t>(stored.bits());
  procdef->inlining_info = std::move(info);
  procdef->sethasinlininginfo(true);
  export_local_ref_syms();
  export_local_ref_defs();
}

// Small routines are inlined without being asked when AUTOINLINE is on.
void tcgprocinfo::maybe_autoinline() {
  if (!current_settings.optimizerswitches.contains(cs_opt_autoinline)) return;
  const tprocoptions& po = procdef->routine_options;
  if (po.contains(po_noinline) || procdef->gethasinlininginfo() || has_driver_nestedprocs()) return;
  switch (procdef->routine_kind) {
    case potype_program_init:
    case potype_unit_init:
    case potype_unit_final:
    case potype_constructor:
    case potype_destructor:
    case potype_class_constructor:
    case potype_class_destructor: return;
    default: break;
  }
  if (po.contains(po_virtual) || po.contains(po_interrupt) || po.contains(po_iocheck) || po.contains(po_export) ||
      po.contains(po_external) || procdef->calling_convention == pocall_safecall)
    return;
  if (node_count(code) + node_complexity(code.get()) > 25) return;
  if (!inlining_possible()) return;
  message1(cg_d_autoinlining, procdef->gettypename());
  procdef->routine_options.include(po_inline);
  createinlineinfo();
}

void tcgprocinfo::printproc(const std::string& title) {
  std::ofstream out("tree.log", std::ios::app);
  if (!out.is_open()) {
    comment(level_error, "Error creating tree.log");
    return;
  }
  const std::string stars(79, '*');
  out << '\n' << stars << '\n' << title << '\n' << procdef->fullprocname(false) << '\n' << stars << '\n';
  printnode(out, code.get());
}

namespace {

// The routine symbol of a method of the class or its ancestors that the
// constructors and destructors call; the internal error when the run-time
// library's class lacks it.
tprocsym* required_method(tabstractrecorddef* st, const char* name, int64_t err) {
  tsym* sym = search_struct_member(st, name);
  if (!sym || sym->typ != procsym) internalerror(err);
  return cast<tprocsym>(sym);
}

tnodeptr untyped(tnodeptr n) { return ctypeconvnode.create_internal(std::move(n), voidpointertype); }

tnodeptr pointer_value(int64_t v) { return cpointerconstnode.create(static_cast<uint64_t>(v), voidpointertype); }

tnodeptr method_call(tprocsym* ps, tnodeptr instance) {
  return ccallnode.create(nullptr, ps, ps->owner, std::move(instance), tcallnodeflags{}, nullptr);
}

tnodeptr self_and_vmt_set() {
  return caddnode.create_internal(andn, caddnode.create_internal(unequaln, untyped(load_self_node()), cnilnode.create()),
                                  caddnode.create_internal(unequaln, untyped(load_vmt_pointer_node()), cnilnode.create()));
}

bool is_class_method_body(const tprocdef* pd) { return is_class(pd->struct_) && pd->parast_level() == 2; }

// The class whose instance a constructor's body makes: its own class, or
// the class a helper extends; none for other constructors.
tobjectdef* constructed_class(const tprocdef* pd) {
  if (pd->routine_kind != potype_constructor || pd->parast_level() != 2) return nullptr;
  if (is_class(pd->struct_)) return cast<tobjectdef>(pd->struct_);
  if (is_objectpascal_helper(pd->struct_)) {
    tdef* ext = cast<tobjectdef>(pd->struct_)->extended_def;
    if (is_class(ext)) return cast<tobjectdef>(ext);
  }
  return nullptr;
}

bool is_object_method_body(const tprocdef* pd) { return is_object(pd->struct_) && pd->parast_level() == 2; }

tnodeptr vmt_offset_of(tabstractrecorddef* st) {
  return cordconstnode.create(Tconstexprint(cast<tobjectdef>(st)->vmt_offset()), s32inttype, false);
}

// A call of one of the library's object helpers, which all take the class
// record's offset in the instance, the class record and the instance.
tnodeptr object_helper_call(const char* helper, tprocdef* pd) {
  return ccallnode.createintern(
      helper, ccallparanode.create(vmt_offset_of(pd->struct_),
                                   ccallparanode.create(untyped(load_vmt_pointer_node()),
                                                        ccallparanode.create(untyped(load_self_pointer_node()), nullptr))));
}

// The compiler's own code around a body guards its calls on self itself:
// it is built with range checks and object checks off.
struct tbody_checks_off {
  tlocalswitches saved = current_settings.localswitches;
  tbody_checks_off() {
    current_settings.localswitches.exclude(ls_check_range);
    current_settings.localswitches.exclude(ls_check_object);
  }
  ~tbody_checks_off() { current_settings.localswitches = saved; }
  tbody_checks_off(const tbody_checks_off&) = delete;
  tbody_checks_off& operator=(const tbody_checks_off&) = delete;
};

// An object's constructor stores the class record in the instance (and
// makes the instance for New); its destructor releases it for Dispose.
void add_object_entry(tprocdef* pd, tstatementnode*& last) {
  if (!is_object_method_body(pd) || pd->routine_kind != potype_constructor) return;
  tnodeptr made = object_helper_call("zrk_help_constructor", pd);
  tdef* ptrdef = tpointerdef::getreusable(pd->struct_);
  addstatement(last, cassignmentnode.create(load_self_pointer_node(), ctypeconvnode.create_internal(std::move(made), ptrdef)));
  tnodeptr none = caddnode.create_internal(equaln, untyped(load_self_pointer_node()), cnilnode.create());
  addstatement(last, cifnode.create_internal(std::move(none), cexitnode.create(nullptr), nullptr));
}

void add_object_exit(tprocdef* pd, tstatementnode*& last) {
  if (!is_object_method_body(pd) || pd->routine_kind != potype_destructor) return;
  // Called to release the instance (a class record given, as Dispose
  // does): its managed fields go first.
  if (pd->struct_->needs_inittable()) {
    tnodeptr given = caddnode.create_internal(unequaln, untyped(load_vmt_pointer_node()), cnilnode.create());
    addstatement(last, cifnode.create_internal(std::move(given),
                                               cnodeutils->finalize_data_node(load_self_node()), nullptr));
  }
  addstatement(last, object_helper_call("zrk_help_destructor", pd));
}

// Before the body of a class's constructor or destructor: the instance is
// made when the class record parameter is 1 (and a constructor that got
// no instance ends at once); a destructor called to free runs
// BeforeDestruction.
void add_body_entry(tprocdef* pd, tstatementnode*& last) {
  const tbody_checks_off checksoff;
  add_object_entry(pd, last);
  if (tobjectdef* cls = constructed_class(pd)) {
    tprocsym* ni = required_method(cls, "NEWINSTANCE", 200305108);
    tnodeptr classref = ctypeconvnode.create_internal(load_self_node(), cclassrefdef.create(cls));
    tnodeptr make = cassignmentnode.create(untyped(load_self_node()), untyped(method_call(ni, std::move(classref))));
    tnodeptr wanted = caddnode.create_internal(equaln, untyped(load_vmt_pointer_node()), pointer_value(1));
    addstatement(last, cifnode.create_internal(std::move(wanted), std::move(make), nullptr));
    tnodeptr none = caddnode.create_internal(equaln, untyped(load_self_node()), cnilnode.create());
    addstatement(last, cifnode.create_internal(std::move(none), cexitnode.create(nullptr), nullptr));
  } else if (is_class_method_body(pd) && pd->routine_kind == potype_destructor) {
    tprocsym* bd = required_method(cast<tobjectdef>(pd->struct_), "BEFOREDESTRUCTION", 200305104);
    tnodeptr wanted = caddnode.create_internal(
        gtn, ctypeconvnode.create_internal(load_vmt_pointer_node(), ptrsinttype),
        cordconstnode.create(Tconstexprint(0), ptrsinttype, false));
    addstatement(last, cifnode.create_internal(std::move(wanted), method_call(bd, load_self_node()), nullptr));
  }
}

// After the exit label: a finished constructor runs AfterConstruction, a
// destructor called to free releases the instance.
void add_body_exit(tprocdef* pd, tstatementnode*& last) {
  const tbody_checks_off checksoff;
  add_object_exit(pd, last);
  if (tobjectdef* cls = constructed_class(pd)) {
    tprocsym* ac = required_method(cls, "AFTERCONSTRUCTION", 200305106);
    addstatement(last, cifnode.create_internal(self_and_vmt_set(), method_call(ac, load_self_node()), nullptr));
  } else if (is_class_method_body(pd) && pd->routine_kind == potype_destructor) {
    tprocsym* fi = required_method(cast<tobjectdef>(pd->struct_), "FREEINSTANCE", 2003051001);
    addstatement(last, cifnode.create_internal(self_and_vmt_set(), method_call(fi, load_self_node()), nullptr));
  }
}

// Value parameters of a managed type are released when the routine ends
// (gen_finalize_code), so they need the implicit frame too.
void note_managed_value_paras(tcgprocinfo& pi) {
  if (!pi.procdef->param_table) return;
  for (tsym* s : items<tsym>(pi.procdef->param_table->symbols)) {
    auto* ps = dyn_cast<tparavarsym>(s);
    if (!ps) continue;
    if (ps->varspez == vs_value && ps->vardef && ps->vardef->needs_inittable())
      pi.flags.include(pi_needs_implicit_finally);
  }
}

// Whether the body is wrapped in an implicit try..finally that releases
// the managed data also when an exception passes.
bool wants_implicit_frame(const tcgprocinfo& pi) {
  const tproctypeoption kind = pi.procdef->routine_kind;
  return pi.flags.contains(pi_needs_implicit_finally) && kind != potype_unit_init && kind != potype_unit_final &&
         implicit_exception_frames();
}

// A class constructor whose body an exception leaves frees the half-made
// instance through its destructor when this call made it (the class
// record parameter is not nil), and the exception goes on.
// An object's constructor does the same through its destructor, or without
// one through zrk_help_fail; either releases only an instance that this
// constructor made (for New).
void maybe_add_constructor_wrapper(tprocdef* pd, tnodeptr& body) {
  const bool object = is_object_method_body(pd);
  if ((!is_class_method_body(pd) && !object) || pd->routine_kind != potype_constructor) return;
  if (!implicit_exception_frames()) return;
  tprocdef* dtor = cast<tobjectdef>(pd->struct_)->find_destructor();
  if ((!dtor || !dtor->procsym) && !object) return;
  // A body that cannot raise never reaches the except part (and without
  // the set-jump frame its variables may live in registers).
  if (!may_raise_exception(body.get(), true)) return;
  const tbody_checks_off checksoff;
  tstatementnode* last = nullptr;
  auto failure = internalstatements(last);
  if (dtor && dtor->procsym) {
    tnodeptr destroy = ccallnode.create(nullptr, dtor->procsym, dtor->procsym->owner, load_self_node(),
                                        tcallnodeflags{cf_ctor_failure}, nullptr);
    tnodeptr made = caddnode.create_internal(unequaln, untyped(load_vmt_pointer_node()), cnilnode.create());
    addstatement(last, cifnode.create_internal(std::move(made), std::move(destroy), nullptr));
  } else {
    addstatement(last, object_helper_call("zrk_help_fail", pd));
  }
  addstatement(last, craisenode.create(nullptr, nullptr, nullptr));
  body = ctryexceptnode.create(std::move(body), nullptr, std::move(failure));
}

}  // namespace

tcgprocinfo* tcgprocinfo::create_for_outlining(const std::string& basesymname, tabstractrecorddef* astruct,
                                               tproctypeoption potype, tdef* resultdef, const tnode* entry) {
  auto* pi = static_cast<tcgprocinfo*>(cprocinfo.create(this));
  pi->force_nested();
  pi->procdef = create_outline_procdef(basesymname, astruct, potype, resultdef);
  pi->entry_position = entry->fileinfo;
  pi->entry_switches = entry->localswitches;
  pi->exit_position = current_filepos;
  pi->exit_switches = current_settings.localswitches;
  return pi;
}

namespace {

// The parent temporaries a split-out routine uses, with the flags each is
// to have while the split-out routine's code is made (exchanged with the
// current ones by apply and reset).
struct ttempflagrecords : TObject {
  struct record {
    ttempinfo* info;
    ttempinfoflags flags;
    treference saved_reference;
  };
  std::vector<record> temps;
  bool applied = false;
};

ttempflagrecords& tempflag_records(const std::unique_ptr<TObject>& p) {
  return static_cast<ttempflagrecords&>(*p);
}

// Exchanges every recorded temporary's flags with the saved ones.
void exchange_tempflags(ttempflagrecords& r) {
  for (auto& t : r.temps) {
    const ttempinfoflags now = ttempinfoaccessor::gettempinfoflags(*t.info);
    ctempinfoaccessor.settempinfoflags(*t.info, t.flags);
    t.flags = now;
  }
  r.applied = !r.applied;
}

}  // namespace

void tcgprocinfo::store_tempflags() {
  if (tempflags) internalerror(2020040601);
  auto records = std::make_unique<ttempflagrecords>();
  std::unordered_set<const ttempinfo*> created(32);
  std::unordered_set<const ttempinfo*> listed;
  if (code)
    foreachnode(
        pm_node_first, code,
        [&](tnodeptr& n, void*) {
          if (auto* made = dyn_cast<ttempcreatenode>(n.get())) {
            created.insert(made->tempinfo);
          } else if (auto* r = dyn_cast<ttemprefnode>(n.get())) {
            if (!created.count(r->tempinfo) && listed.insert(r->tempinfo).second)
              records->temps.push_back({r->tempinfo, r->gettempinfoflags(), {}});
          }
          return walk_continue;
        },
        nullptr);
  tempflags = std::move(records);
}

void tcgprocinfo::apply_tempflags() {
  if (!tempflags) return;
  ttempflagrecords& r = tempflag_records(tempflags);
  if (r.applied) internalerror(2020040602);
  exchange_tempflags(r);
  // The parent addresses its temporaries from sp; here sp is this
  // routine's, x29 the parent's frame.
  const int64_t rebase = parent ? parent->frame_rebase_offset : 0;
  for (auto& t : r.temps) {
    t.saved_reference = t.info->location.reference;
    tlocation& loc = t.info->location;
    if ((loc.loc == LOC_REFERENCE || loc.loc == LOC_CREFERENCE) && loc.reference.base == NR_SP) {
      loc.reference.base = NR_FP;
      loc.reference.offset -= rebase;
    }
  }
}

void tcgprocinfo::reset_tempflags() {
  if (!tempflags) return;
  ttempflagrecords& r = tempflag_records(tempflags);
  if (!r.applied) internalerror(2020040603);
  exchange_tempflags(r);
  for (auto& t : r.temps) t.info->location.reference = t.saved_reference;
}

void tcgprocinfo::add_entry_exit_code() {
  const tfileposinfo saved = current_filepos;
  current_filepos = entry_position;
  auto entry = casmnode.create_get_position();
  auto loadpara = casmnode.create_get_position();
  auto stackcheck = casmnode.create_get_position();
  auto init = casmnode.create_get_position();
  entry_asmnode = entry.get();
  loadpara_asmnode = loadpara.get();
  stackcheck_asmnode = stackcheck.get();
  init_asmnode = init.get();
  current_filepos = exit_position;
  auto exitlabel = casmnode.create_get_position();
  exitlabel_asmnode = exitlabel.get();
  // The release of managed parameters, temporaries and locals, built
  // first: it tells whether the routine has managed data to release.
  tstatementnode* finlast = nullptr;
  auto finalization = internalstatements(finlast);
  if (procdef->routine_kind != potype_exception_filter) addstatement(finlast, cfinalizetempsnode.create());
  cnodeutils->procdef_block_add_implicit_finalize_nodes(procdef, finlast);
  note_managed_value_paras(*this);
  const bool implicitframe = wants_implicit_frame(*this);
  if (implicitframe && procdef->result_def && procdef->result_def->needs_inittable() &&
      !paramanager->ret_in_param(procdef->result_def, procdef) && !is_class(procdef->result_def))
    internalerror(2013121301);
  current_filepos = entry_position;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, std::move(loadpara));
  addstatement(last, std::move(stackcheck));
  addstatement(last, std::move(entry));
  cnodeutils->procdef_block_add_implicit_initialize_nodes(procdef, last);
  addstatement(last, std::move(init));
  add_body_entry(procdef, last);
  if (implicitframe) {
    // An exception passing through the body releases the managed data on
    // its way; Exit runs the same finally part and leaves at its end.
    tnodeptr wrapped = ctryfinallynode.create_implicit(std::move(code), std::move(finalization));
    maybe_add_constructor_wrapper(procdef, wrapped);
    addstatement(last, std::move(wrapped));
    current_filepos = exit_position;
    addstatement(last, std::move(exitlabel));
    add_body_exit(procdef, last);
    flags.include(pi_has_implicit_finally);
  } else {
    maybe_add_constructor_wrapper(procdef, code);
    addstatement(last, std::move(code));
    current_filepos = exit_position;
    // Managed data is released on every way out of the body (Exit jumps
    // to the exit label).
    addstatement(last, std::move(exitlabel));
    add_body_exit(procdef, last);
    addstatement(last, std::move(finalization));
  }
  final_asmnode_done = true;
  code = std::move(block);
  firstpass(code);
  current_filepos = saved;
}

void tcgprocinfo::generate_code() {
  if (!code || status.error_count != 0) return;
  if (procdef->defoptions.contains(df_generic)) internalerror(200511152);
  if (!node_arena) node_arena = TArena::create();
  TArena::tscope in_arena(*node_arena);
  tsavedparsercontext saved;
  const tfileposinfo savedpos = current_filepos;
  current_procinfo = this;
  current_filepos = entry_position;
  current_structdef = procdef->struct_;
  code->flags.include(nf_usercode_entry);
  code = cnodeutils->wrap_proc_body(procdef, std::move(code));
  maybe_autoinline();
  if (is_main_level(procdef->local_table) && current_module && !current_module->module_is_unit)
    flags.include(pi_do_call);
  // An exception that leaves a safecall routine's body becomes its result
  // in the implicit frame.
  if (procdef->generate_safecall_wrapper()) flags.include(pi_needs_implicit_finally);
  do_firstpass(code);
  if (paraprintnodetree) printproc("after the firstpass");
  optimizenodetree();
  add_entry_exit_code();
  run_treepasses(*this, ttreestage::after_entry_exit);
  if (status.error_count == 0 && do_generate_code) do_generate_code(*this);
  current_filepos = savedpos;
}

// The tree optimisations before the entry and exit code, in the order of
// the tree-pass table.
void tcgprocinfo::optimizenodetree() { run_treepasses(*this, ttreestage::body); }

void tcgprocinfo::resetprocdef() {
  dfabuilder.reset();
  code.reset();
  node_arena.reset();
}

void give_empty_body(tcgprocinfo* pi) {
  pi->code = cnothingnode.create();
  typecheckpass(pi->code);
  pi->entry_position = current_filepos;
  pi->exit_position = current_filepos;
}

void tcgprocinfo::generate_code_tree() {
  generate_code();
  for (auto& nested : nestedprocs) nested->generate_code_tree();
  resetprocdef();
}

namespace {

// Whether nothing reads the local variables of a top-level routine once
// its code and the code of its nested routines is made: the module's text
// is written routine by routine (no list keeps items that name them), no
// inline body or generic copies them, and neither debug information nor
// the browser reads them at the module's end.
bool locals_done_with(const tprocdef* pd) {
  if (status.error_count != 0 || !current_asmdata || !current_asmdata->stream_routines) return false;
  if (pd->gethasinlininginfo() || pd->routine_options.contains(po_inline) || pd->defoptions.contains(df_generic) ||
      pd->defoptions.contains(df_specialization))
    return false;
  const tmoduleswitches& switches = current_settings.module_switches;
  if (switches.contains(ms_debuginfo) || switches.contains(ms_browser) || switches.contains(ms_local_browser))
    return false;
  return pd->local_table && pd->local_table->kind == local_table && pd->local_table->ref_count == 1;
}

// The state of a routine that is not nested goes once its code and that of
// its nested routines is made; its parent (the main routine's state) only
// counts it.
void free_written_state(tcgprocinfo* parent, std::unique_ptr<tcgprocinfo>& owned, tcgprocinfo* pi) {
  if (!parent) {
    owned.reset();
    return;
  }
  auto& list = parent->nestedprocs;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->get() != pi) continue;
    list.erase(std::next(it).base());
    ++parent->released_nestedprocs;
    return;
  }
}

// Reads the body of a routine as a child of the parent state (none for a
// top-level routine); the state is owned by the parent, or freed here.
void read_body(tcgprocinfo* parent, tprocdef* pd, bool replayed) {
  // The routine's full name is made only for a message that is shown.
  if (!message_hidden(parser_d_procedurefunction)) message1(parser_d_procedurefunction, pd->fullprocname(false));
  std::unique_ptr<tcgprocinfo> owned(create_procinfo(parent, pd));
  tcgprocinfo* pi = owned.get();
  if (parent) parent->nestedprocs.push_back(std::move(owned));
  const bool nested = pd->parast_level() > 2;
  if (!pd->alias_names.find(pd->mangledname())) pd->alias_names.insert(pd->mangledname());
  insert_funcret_local(pd);
  // Short strings passed by value are copied by a helper call.
  for (tsym* s : items<tsym>(pd->param_table->symbols)) {
    auto* ps = dyn_cast<tparavarsym>(s);
    if (!ps) continue;
    if (ps->varspez == vs_value && ps->vardef && is_shortstring(ps->vardef)) pi->flags.include(pi_do_call);
  }
  pi->node_arena = TArena::create();
  {
    TArena::tscope in_arena(*pi->node_arena);
    pi->parse_body();
  }
  if (!nested && !pd->defoptions.contains(df_generic)) {
    generate_specialization_procs();
    pi->generate_code_tree();
    free_written_state(parent, owned, pi);
    if (locals_done_with(pd)) pd->release_local_variables();
  }
  // The recorded body of a generic ends before its `;`.
  if (!replayed) consume(tok_semicolon);
}

// A head that completes no earlier declaration: a method needs one in its
// structure, and outside the default modes a routine whose symbol has
// just its interface declaration must match it.  qualified: the head
// named its structure.
void report_unmatched_head(tprocdef* pd, bool qualified) {
  if (is_method_of_other_module(pd)) {
    messagepos1(pd->fileinfo, parser_e_implementingmethodtype, pd->struct_->Typename());
    return;
  }
  tprocsym* ps = pd->procsym;
  if (pd->struct_ && qualified) {
    messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt3, pd->fullprocname(false));
    if (ps) ps->write_parameter_lists(pd);
    return;
  }
  if (!ps) return;
  const bool zrk_modes = current_settings.modeswitches.contains(m_zrk) ||
                         current_settings.modeswitches.contains(m_objzrk);
  auto* first = ps->procdeflist.count() == 2 ? ps->procdeflist.at<tprocdef>(0) : nullptr;
  if (!pd->getforwarddef() && !pd->getinterfacedef() && first && first != pd && first->getforwarddef() &&
      first->getinterfacedef() && !zrk_modes &&
      !(first->routine_options.contains(po_overload) && pd->routine_options.contains(po_overload))) {
    messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt, pd->fullprocname(false));
    ps->write_parameter_lists(pd);
  } else if (pd->defoptions.contains(df_generic) && ps->owner) {
    ps->owner->options.include(opt_has_generics);
  }
}

}  // namespace

void read_proc(bool isclassmethod, tprocdef* usefwpd, bool isgeneric) {
  tsavedparsercontext saved;
  auto* parent = static_cast<tcgprocinfo*>(current_procinfo);
  current_procinfo = parent;
  current_structdef = nullptr;
  current_specializedef = nullptr;
  tprocdef* pd = usefwpd ? usefwpd : parse_proc_dec(isclassmethod, saved.structdef, isgeneric);
  if (!pd) return;
  tpdflags pdflags;
  if (parse_only) {
    pd->setinterfacedef(true);
    pd->setforwarddef(true);
    pd->routine_options.include(po_global);
    pdflags.include(pd_interface);
  } else {
    pdflags.include(pd_body);
    if (current_module && !current_module->parsing_interface) pdflags.include(pd_implementation);
    if (current_module && !current_module->module_is_unit) pd->routine_options.include(po_global);
    pd->setforwarddef(false);
  }
  if (!usefwpd) {
    parse_proc_directives(pd, pdflags);
    while (try_consume_hintdirective(pd->symoptions, pd->deprecated_msg)) consume(tok_semicolon);
    // The recorded head of a generic routine ends with its directives.
    if (pd->generic_decl_tokens && current_scanner->record_buffer == pd->generic_decl_tokens.get())
      current_scanner->stoprecordtokens();
    thccflags hcc{hcc_check, hcc_insert_hidden_paras};
    if (parse_only) hcc.include(hcc_declaration);
    handle_calling_convention(pd, hcc);
  }
  if (!proc_add_definition(pd)) report_unmatched_head(pd, saved.structdef == nullptr);
  proc_set_mangledname(pd);
  // Routines nested in a generic are generic; in a specialisation they
  // are specialisations.
  if (auto* ppd = parent ? parent->procdef : nullptr) {
    if (ppd->defoptions.contains(df_generic)) pd->defoptions.include(df_generic);
    if (ppd->defoptions.contains(df_specialization)) pd->defoptions.include(df_specialization);
  }
  if (pdflags.contains(pd_body)) {
    read_body(parent, pd, false);
  } else if (pd->routine_options.contains(po_external)) {
    // A run-time helper declared external is looked up by its compiler
    // routine name as one with a body is once its body is matched.
    if (pd->routine_options.contains(po_compilerproc)) pd->setcompilerprocname();
    import_external_proc(pd);
  }
  const bool generic_or_specialized =
      pd->defoptions.contains(df_generic) || pd->defoptions.contains(df_specialization);
  if (pd->routine_options.contains(po_global) && !pd->getinterfacedef() && !generic_or_specialized) {
    pd->register_def();
    pd->procsym->register_sym();
  }
}

void import_external_proc(tprocdef* pd) {
  if (!pd->routine_options.contains(po_external)) internalerror(2015121101);
  std::string importname = pd->import_name ? *pd->import_name : pd->procsym->getrealname();
  // A routine imported from a library by name or number is called by the
  // library-qualified name proc_set_mangledname gave it: the import goes
  // under that name, so that its thunk is the symbol the callers name.
  if (pd->import_dll && (pd->import_name || pd->import_nr != 0))
    importname =
        make_dllmangledname(*pd->import_dll, pd->import_name.value_or(""), pd->import_nr, pd->calling_convention);
  if (!pd->import_dll) {
    // The DLL scanner looks the name up in the libraries linked with the
    // module.
    // The library scanner resolves the import of a routine found in a library.
    if (target_info.flags.contains(tf_has_dllscanner) && current_module)
      current_module->dllscannerinputlist.push_back({pd->mangledname(), pd});
    return;
  }
  if (pd->import_name)
    current_module->addexternalimport(*pd->import_dll, *pd->import_name, importname, pd->import_nr, false, false);
  else
    current_module->addexternalimport(*pd->import_dll, importname, importname, pd->import_nr, false, true);
}

void read_proc_body(tprocdef* pd) {
  tsavedparsercontext saved;
  current_procinfo = nullptr;
  read_body(nullptr, pd, true);
}

namespace {

// The sections a declaration part may hold, by keyword.
enum class tdeclsection : uint8_t { none, label, constant, type, variable, threadvar, resourcestring, routine };

tdeclsection section_of_token() {
  switch (token) {
    case tok_kw_label: return tdeclsection::label;
    case tok_kw_const: return tdeclsection::constant;
    case tok_kw_type: return tdeclsection::type;
    case tok_kw_var: return tdeclsection::variable;
    case tok_kw_threadvar: return tdeclsection::threadvar;
    case tok_kw_resourcestring: return tdeclsection::resourcestring;
    case tok_kw_procedure:
    case tok_kw_function:
    case tok_kw_constructor:
    case tok_kw_destructor:
    case tok_kw_operator: return tdeclsection::routine;
    default: return tdeclsection::none;
  }
}

// A pending `generic` before a section that is no routine.
void check_pending_generic(bool& generic) {
  if (!generic) return;
  message(parser_e_procedurefunction);
  generic = false;
}

// One data section; had_generic comes back from the section readers.
void read_data_section(tdeclsection section, bool& generic) {
  check_pending_generic(generic);
  bool had_generic = false;
  switch (section) {
    case tdeclsection::label: label_dec(); break;
    case tdeclsection::constant: const_dec(had_generic); break;
    case tdeclsection::type: type_dec(had_generic); break;
    case tdeclsection::variable: var_dec(had_generic); break;
    case tdeclsection::threadvar: threadvar_dec(had_generic); break;
    case tdeclsection::resourcestring: resourcestring_dec(had_generic); break;
    default: break;
  }
  generic = had_generic;
}

void read_routine_declaration(bool& isclass, bool& generic) {
  if (generic && token != tok_kw_function && token != tok_kw_procedure) {
    message(parser_e_procedurefunction);
    generic = false;
  }
  read_proc(isclass, nullptr, generic);
  isclass = false;
  generic = false;
}

}  // namespace

namespace {

void exports_not_supported() {
  message(parser_w_useunsupportedfeature);
  consume(tok_kw_begin);
}

// An exports clause: only in the main block of a library, or of a program
// on a system whose programs export.
void read_exports_section(bool islibrary) {
  if (current_procinfo->procdef->parast_level() > 1) {
    message(parser_e_parsersyntaxerror);
    consume_all_until(tok_semicolon);
    consume(tok_semicolon);
  } else if (islibrary || system_in(target_info.system, program_exports_systems)) {
    do_read_exports();
  } else {
    exports_not_supported();
  }
}

}  // namespace

treadexportsproc do_read_exports = exports_not_supported;

namespace {

}  // namespace

void read_declarations(bool islibrary) {
  if (!current_procinfo) internalerror(200304251);
  bool isclass = false;
  bool generic = false;
  for (;;) {
    const tdeclsection section = section_of_token();
    if (section == tdeclsection::routine || (isclass && token == tok_id && idtoken == tok_kw_operator)) {
      read_routine_declaration(isclass, generic);
    } else if (section != tdeclsection::none) {
      read_data_section(section, generic);
    } else if (token == tok_kw_class) {
      // The body of a class method.
      consume(tok_kw_class);
      if (token != tok_kw_procedure && token != tok_kw_function && token != tok_kw_constructor &&
          token != tok_kw_destructor && token != tok_kw_operator && !(token == tok_id && idtoken == tok_kw_operator))
        message(parser_e_procedurefunction);
      isclass = true;
    } else if (idtoken == tok_kw_generic && token == tok_id && !mode(m_delphi)) {
      check_pending_generic(generic);
      consume(tok_id);
      generic = true;
    } else if (token == tok_kw_exports) {
      check_pending_generic(generic);
      read_exports_section(islibrary);
    } else if (token == tok_kw_property && mode(m_zrk)) {
      check_pending_generic(generic);
      property_dec();
    } else {
      break;
    }
  }
  if (symtablestack->top() && symtablestack->top()->kind == local_table)
    add_synthetic_method_implementations(symtablestack->top());
  // Forward classes left unresolved are reported with the type block (05009).
}

void read_interface_declarations() {
  bool generic = false;
  for (;;) {
    switch (token) {
      case tok_kw_const:
      case tok_kw_type:
      case tok_kw_var:
      case tok_kw_threadvar:
      case tok_kw_resourcestring: read_data_section(section_of_token(), generic); continue;
      case tok_kw_property:
        if (!mode(m_zrk)) break;
        check_pending_generic(generic);
        property_dec();
        continue;
      case tok_kw_function:
      case tok_kw_procedure:
      case tok_kw_operator: {
        bool isclass = false;
        read_routine_declaration(isclass, generic);
        continue;
      }
      default: break;
    }
    if (idtoken == tok_kw_generic && token == tok_id && !mode(m_delphi)) {
      check_pending_generic(generic);
      consume(tok_id);
      generic = true;
      continue;
    }
    check_pending_generic(generic);
    break;
  }
}

}  // namespace zrk
