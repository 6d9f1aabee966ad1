/*
 * Turns the address of a routine into a C-style block literal. A conversion first narrows the
 * symbol table stack to unit level and swaps in a scanner state for generated text, then finds or
 * makes the invoke routine, its descriptor and the literal. Invoke routines and descriptors are
 * looked up by a name built from a unique id, so converting the same routine again reuses them.
 * Invoke routines are only declared at that point; a later pass over the module gives them bodies.
 * The forward flag and the synthetic kind set on each one are what lead that pass to it.
 */
#include "parser/pblocks.h"

#include <memory>
#include <string>
#include <vector>

#include "codegen/paramgr.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nbas.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "parser/pparautl.h"
#include "parser/symcreat.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/blockutl.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Flags of a literal, as the blocks run time reads them.
constexpr int64_t block_has_signature = 0x40000000;
// Set when the invoke routine hands its result back through a parameter rather than as a plain
// return value.
constexpr int64_t block_has_struct_result = 0x20000000;
// Goes with the constant literal, never the stack one. A global routine with an ordinary result
// gets 0x40000000 | 0x10000000 = 0x50000000.
constexpr int64_t block_is_global = 0x10000000;

// The prefix takes 19 characters and the routine name at most 60, which leaves 48 of the 127 for
// the module id, the unique id and their separators.
constexpr size_t invoke_name_routine_part = 60;
constexpr size_t max_identifier_length = 127;

TSymtable* module_table() { return current_module->implementation_table.get(); }

// Searches through the current symbol table stack, so the answer depends on the narrowed stack
// that generate_block_for_procaddr sets up. Null means that the name is not found.
tsym* visible_symbol(const std::string& name) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  return searchsym(name, sym, st) ? sym : nullptr;
}

std::string invoke_name(tprocdef* pd) {
  std::string name = "__ZRK_BLOCK_INVOKE_" + upper(pd->procsym->getrealname().substr(0, invoke_name_routine_part)) +
                     "_" + std::to_string(pd->owner ? pd->owner->module_id : 0) + "_" + pd->unique_id_str();
  if (name.size() > max_identifier_length) name.resize(max_identifier_length);
  return name;
}

// The routine the block's run time calls with the literal first: a C
// routine that calls pd (global routines) or the method pointer kept in
// the literal.
tprocdef* get_invoke_routine(tprocdef* pd, tprocvardef* blocktype) {
  const std::string name = invoke_name(pd);
  if (tsym* found = visible_symbol(name)) {
    auto* ps = dyn_cast<tprocsym>(found);
    // The name carries pd's unique id, so a symbol found under it must be an invoke routine with
    // exactly one overload; anything else is an internal error.
    if (!ps || ps->procdeflist.count() != 1) internalerror(2014071503);
    return ps->procdeflist.at<tprocdef>(0);
  }
  // The copy leaves out pd's hidden parameters, because they are inserted anew below once the C
  // convention and the block option are set on the copy.
  auto* invoke = cast<tprocdef>(pd->getcopyas(procdef, copy_no_hidden, ""));
  invoke->calling_convention = pocall_cdecl;
  invoke->routine_options.include(po_hascallingconvention);
  invoke->routine_options.include(po_c_block);
  insert_self_and_vmt_para(invoke);
  insert_funcret_para(invoke);
  finish_copied_procdef(invoke, name, module_table(), nullptr);
  if (pd->is_addressonly()) {
    invoke->synthetic_kind = tsk_callthrough;
    invoke->setskpara(pd);
  } else {
    // The type name is fixed, but it goes into the local table of this one routine, so every
    // invoke routine can bind it to its own procedural type.
    invoke->local_table->insert(ctypesym.create("__ZRK_BLOCK_INVOKE_PV_TYPE", blocktype));
    invoke->synthetic_kind = tsk_block_invoke_procvar;
  }
  // add_block_invoke_implementations picks up only routines that still have this mark; without it
  // the invoke routine would get no body from there.
  invoke->setforwarddef(true);
  return invoke;
}

// A compiler-made constant of the module whose data are parsed from text.
tstaticvarsym* new_internal_const(const std::string& name, tdef* def) {
  tstaticvarsym* sym = cstaticvarsym.create(name, vs_value, def, tvaroptions{});
  sym->symoptions.include(sp_internal);
  symtablestack->top()->insert(sym);
  return sym;
}

tstaticvarsym* get_descriptor(tprocdef* invoke, int64_t literal_size) {
  const std::string name = "__ZRK_BLOCK_DESCRIPTOR_SIMPLE_" + invoke->unique_id_str();
  if (tsym* found = visible_symbol(name)) {
    auto* vs = dyn_cast<tstaticvarsym>(found);
    if (!vs) internalerror(2014071402);
    return vs;
  }
  ttypesym* ts = search_named_unit_globaltype("BLOCKRTL", "ZRK_BLOCK_DESCRIPTOR_SIMPLE", true);
  tstaticvarsym* sym = new_internal_const(name, ts->typedef_);
  // The initial value is written as source text and parsed against the record type. For a 48-byte
  // literal it starts "(reserved: 0; Block_size: 48; signature: '", followed by the encoded
  // signature of the invoke routine, not of the original one.
  str_parse_typedconst(current_asmdata->list(al_const),
                       "(reserved: 0; Block_size: " + std::to_string(literal_size) + "; signature: '" +
                           objcencodemethod(invoke) + "');",
                       sym);
  return sym;
}

tstaticvarsym* get_isa_symbol(bool global) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (!searchsym_in_named_module("BLOCKRTL", global ? "_NSCONCRETEGLOBALBLOCK" : "_NSCONCRETESTACKBLOCK", sym, st) ||
      !isa<tstaticvarsym>(sym))
    internalerror(2014071501);
  return cast<tstaticvarsym>(sym);
}

tstaticvarsym* get_static_literal(tprocdef* invoke, tdef* literaltype, tstaticvarsym* isa_sym,
                                  tstaticvarsym* descriptor, int64_t flags) {
  const std::string name = "block_literal_for_" + invoke->procsym->getrealname();
  if (tsym* found = visible_symbol(name)) {
    auto* vs = dyn_cast<tstaticvarsym>(found);
    if (!vs) internalerror(2014071506);
    return vs;
  }
  tstaticvarsym* sym = new_internal_const("$" + name, literaltype);
  // The text names the invoke routine and the descriptor after "@", so both must exist before this
  // is parsed. The flags are written in decimal: 0x50000000 becomes 1342177280.
  str_parse_typedconst(current_asmdata->list(al_const),
                       "(base: (isa        : @" + isa_sym->getrealname() + "; flags     : " + std::to_string(flags) +
                           "; reserved  : 0" + "; invoke    : @" + invoke->procsym->getrealname() +
                           "; descriptor: @" + descriptor->getrealname() + "));",
                       sym);
  return sym;
}

// Walks a dotted path from the temporary inwards, wrapping one field load around the last.
// "BASE.ISA" loads BASE first, then ISA from it, and the assignment goes to that innermost field.
void assign_field(tstatementnode*& last, ttempcreatenode* temp, const std::string& path, tnodeptr value) {
  tnodeptr target = ctemprefnode.create(temp);
  size_t start = 0;
  while (start <= path.size()) {
    const size_t dot = path.find('.', start);
    const std::string field = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    target = genloadfield(std::move(target), field);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  addstatement(last, cassignmentnode.create(std::move(target), std::move(value)));
}

// The literal of a method, in a temporary of the caller's frame: the head
// and a copy of the method pointer; the block is the temporary's address.
tnodeptr stack_literal(tdef* literaltype, tstaticvarsym* isa_sym, int64_t flags, tprocdef* invoke,
                       tstaticvarsym* descriptor, tprocvardef* blocktype, const tnode* procvar) {
  tstatementnode* last = nullptr;
  std::unique_ptr<tblocknode> block = internalstatements(last);
  auto temp = ctempcreatenode.create(literaltype, literaltype->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  assign_field(last, t, "BASE.ISA", caddrnode.create_internal(cloadnode.create(isa_sym, isa_sym->owner)));
  assign_field(last, t, "BASE.FLAGS", genintconstnode(Tconstexprint(flags)));
  assign_field(last, t, "BASE.RESERVED", genintconstnode(Tconstexprint(int64_t{0})));
  assign_field(last, t, "BASE.INVOKE",
               ctypeconvnode.create_proc_to_procvar(cloadnode.create_procvar(invoke->procsym, invoke, invoke->owner)));
  assign_field(last, t, "BASE.DESCRIPTOR",
               caddrnode.create_internal(cloadnode.create(descriptor, descriptor->owner)));
  // The field is viewed as the block's own procedural type, so the whole method pointer can be
  // assigned. The value is a copy of the tree, since the caller still owns procvar.
  addstatement(last, cassignmentnode.create(
                         ctypeconvnode.create_explicit(genloadfield(ctemprefnode.create(t), "PV"), blocktype),
                         procvar->getcopy()));
  // The address must be the last statement, as it gives the whole block its value.
  addstatement(last, caddrnode.create_internal(ctemprefnode.create(t)));
  tnodeptr result = std::move(block);
  typecheckpass(result);
  return result;
}

}  // namespace

tnodeptr generate_block_for_procaddr(tloadnode* load) {
  auto* pd = dyn_cast_or_null<tprocdef>(load->procdef);
  if (!pd || pd->parast_level() > 2 || (pd->struct_ && is_objc_class_or_protocol(pd->struct_)))
    internalerror(2014071401);
  // The generated texts see the scope of the unit level only.
  TSymtablestack* saved_stack = symtablestack;
  std::unique_ptr<TSymtablestack> unit_stack = symtablestack->getcopyuntil(module_table());
  // Constants are inserted into the top table of this stack, so the swap must come before any of
  // the helpers run. Every return below has to restore both the scanner and the stack.
  symtablestack = unit_stack.get();
  tscannerreplacestate sstate;
  replace_scanner("block literal creation", sstate);

  tnodeptr procvar = ctypeconvnode.create_proc_to_procvar(load->getcopy());
  typecheckpass(procvar);
  auto* blocktype = cast<tprocvardef>(procvar->resultdef);
  // No block of a routine whose signature the run time cannot take.
  if (tdef* offending = block_unsupported_type(pd)) {
    // This is tested before anything is created, so a rejected routine leaves no invoke routine or
    // descriptor behind.
    cgmessage1(type_e_typenotsupported, offending->Typename());
    procvar.reset();
    restore_scanner(sstate);
    symtablestack = saved_stack;
    return cerrornode.create();
  }

  tdef* literaltype = get_block_literal_type_for_proc(pd);
  tprocdef* invoke = get_invoke_routine(pd, blocktype);
  tstaticvarsym* descriptor = get_descriptor(invoke, literaltype->size());
  const bool global = pd->is_addressonly();
  tstaticvarsym* isa_sym = get_isa_symbol(global);
  int64_t flags = block_has_signature;
  // Asked of the invoke routine, whose C convention decides how the result is returned. A routine
  // without a result skips the question.
  if (invoke->result_def && paramanager->ret_in_param(invoke->result_def, invoke)) flags |= block_has_struct_result;
  if (global) flags |= block_is_global;

  tnodeptr result;
  if (global) {
    tstaticvarsym* literal = get_static_literal(invoke, literaltype, isa_sym, descriptor, flags);
    result = caddrnode.create_internal(cloadnode.create(literal, literal->owner));
    typecheckpass(result);
  } else {
    result = stack_literal(literaltype, isa_sym, flags, invoke, descriptor, blocktype, procvar.get());
  }

  procvar.reset();
  restore_scanner(sstate);
  symtablestack = saved_stack;
  return result;
}

void add_block_invoke_implementations(tmodule* module) {
  TSymtable* st = module->implementation_table.get();
  if (!st) return;
  // Gathered first and implemented afterwards, so the definition list is not being walked while
  // bodies are added.
  std::vector<tprocdef*> invokes;
  for (tdef* d : items<tdef>(st->defs))
    if (auto* pd = dyn_cast<tprocdef>(d); pd && pd->owner == st && pd->routine_options.contains(po_c_block) &&
                                          pd->synthetic_kind != tsk_none && pd->getforwarddef())
      invokes.push_back(pd);
  if (invokes.empty()) return;
  std::vector<TSymtable*> pushed;
  // The implementation table is pushed last and so is searched first; the tables are popped in
  // reverse order.
  for (TSymtable* t : {module->interface_table.get(), st}) {
    if (!t) continue;
    symtablestack->push(t);
    pushed.push_back(t);
  }
  for (tprocdef* pd : invokes) add_synthetic_implementation(pd);
  for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) symtablestack->pop(*it);
}

void install_block_hooks() { generate_block_for_procaddr_proc = generate_block_for_procaddr; }

}  // namespace zrk
