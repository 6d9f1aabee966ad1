#include "parser/pparautl.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "codegen/paramgr.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/blockutl.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Numbers of the hidden parameters around the visible ones (10, 20, ...).
constexpr uint16_t paranr_blockself = 1;
constexpr uint16_t paranr_result = 1;
constexpr uint16_t paranr_parentfp = 2;
constexpr uint16_t paranr_self = 3;
constexpr uint16_t paranr_vmt = 4;
// An Objective-C method receives the instance, then the selector.
constexpr uint16_t paranr_objc_self = 5;
constexpr uint16_t paranr_objc_cmd = 6;
constexpr uint16_t paranr_parentfp_delphi_cc = 65534;
// The result of a safecall routine comes after every other parameter on the
// targets that turn its exceptions into a safecall result.
constexpr uint16_t paranr_result_safecall = 65533;

bool is_function(const tabstractprocdef* pd) { return pd->result_def && !is_void(pd->result_def); }

void insert_at_routine(TSymtable* st, tsym* sym, const tabstractprocdef* pd) {
  const tfileposinfo saved = current_filepos;
  // The symbol stands at the routine's position, where its messages go.
  if (auto* p = dyn_cast<tprocdef>(pd)) {
    current_filepos = p->fileinfo;
    sym->fileinfo = current_filepos;
  }
  st->insert(sym);
  current_filepos = saved;
}

// An absolute variable aliasing the result symbol.
tabsolutevarsym* result_alias(const std::string& name, tsym* resultsym, tdef* def, bool is_result_alias) {
  auto ref = std::make_unique<tpropaccesslist>();
  ref->addsym(sl_load, resultsym);
  tabsolutevarsym* alias = cabsolutevarsym.create_ref(name, def, std::move(ref));
  alias->varoptions.include(vo_is_funcret);
  if (is_result_alias) alias->varoptions.include(vo_is_result);
  return alias;
}

// Routines that take part in C conventions without a body of their own:
// imported routines, routine variables and Objective-C methods.
bool is_c_import(const tabstractprocdef* pd) {
  return pd->typ == procvardef || pd->routine_options.contains(po_external) || pd->routine_options.contains(po_objc);
}

// A variable argument list needs a C-like convention (or StdCall), and a
// routine that takes one is imported: its body could not read them.
void check_varargs(const tabstractprocdef* pd, bool declaration) {
  if (!pd->routine_options.contains(po_variable_args)) return;
  const bool allowed = cdecl_pocalls.contains(pd->calling_convention) || pd->calling_convention == pocall_stdcall;
  const bool ok = declaration ? allowed || is_c_import(pd) : allowed && is_c_import(pd);
  if (!ok) message(parser_e_varargsdirectivemacpas);
}

}  // namespace

void check_c_para(tabstractprocdef* pd) {
  // The parameters in their order; the sorted list may not be built yet.
  std::vector<const tparavarsym*> paras;
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (const auto* para = dyn_cast<tparavarsym>(s)) paras.push_back(para);
  std::stable_sort(paras.begin(), paras.end(),
                   [](const tparavarsym* a, const tparavarsym* b) { return a->paranr < b->paranr; });
  for (size_t i = 0; i < paras.size(); ++i) {
    const tparavarsym* p = paras[i];
    if (p->vardef->typ != arraydef || is_variant_array(p->vardef) || p->varspez == vs_var) continue;
    if (!is_array_of_const(p->vardef)) {
      messagepos(p->fileinfo, parser_h_carrayspassedreference);
      continue;
    }
    // Nothing may follow the C array of const but a high bound.
    if (i + 1 < paras.size() && !paras[i + 1]->varoptions.contains(vo_is_high_para))
      messagepos(p->fileinfo, parser_e_carrayconstmustlast);
  }
}

void handle_calling_convention(tabstractprocdef* pd, thccflags flags) {
  if (flags.contains(hcc_check)) {
    // Objective-C methods follow the C convention of the run time.
    auto* owner = pd->typ == procdef ? cast<tprocdef>(pd)->struct_ : nullptr;
    if (is_objc_class_or_protocol(owner)) {
      if (pd->routine_options.contains(po_hascallingconvention)) internalerror(2009032501);
      pd->calling_convention = pocall_cdecl;
    } else if (!pd->routine_options.contains(po_hascallingconvention))
      pd->calling_convention = current_settings.default_proccall;
    else if (pd->calling_convention == pocall_none)
      internalerror(200309081);
    if (pd->calling_convention == pocall_far16) message1(parser_w_proceduretypeignored, "FAR16");
    if (pd->routine_options.contains(po_inline) && !current_settings.localswitches.contains(ls_do_inline)) {
      if (current_settings.modeswitches.contains(m_allowinline))
        message(parser_h_inliningdisabled);
      else
        message(parser_e_proceduretypeinlinenot);
      pd->routine_options.exclude(po_inline);
    }
    switch (pd->calling_convention) {
      case pocall_cdecl:
      case pocall_cppdecl:
      case pocall_sysv_abi_cdecl:
      case pocall_ms_abi_cdecl: check_c_para(pd); break;
      default: break;
    }
    check_varargs(pd, flags.contains(hcc_declaration));
  }
  if (flags.contains(hcc_insert_hidden_paras)) {
    if (pd->paraloc_sides != callnoside) internalerror(2019031610);
    // The hidden parameters join the table: the written ones are taken first.
    std::vector<tparavarsym*> written;
    for (tsym* s : items<tsym>(pd->param_table->symbols))
      if (auto* para = dyn_cast<tparavarsym>(s)) written.push_back(para);
    for (tparavarsym* p : written) insert_hidden_para(p, pd);
    insert_self_and_vmt_para(pd);
    insert_funcret_para(pd);
    // A parameter passed by address may keep its address in a register
    // unless it must be finalised.
    if (paramanager)
      for (tsym* s : items<tsym>(pd->param_table->symbols))
        if (auto* para = dyn_cast<tparavarsym>(s);
            para && para->vardef && !para->vardef->needs_inittable() &&
            paramanager->push_addr_param(para->varspez, para->vardef, pd->calling_convention))
          para->varregable = vr_addr;
    insert_parentfp_para(pd);
  }
  pd->calcparas();
}

namespace {

// On these targets the caller copies a value parameter it passes by
// address, so the callee works on it in place.
bool caller_copies_value_paras() {
  const tsystem s = target_info.system;
  return s == system_aarch64_linux || s == system_aarch64_darwin || s == system_aarch64_ios;
}

bool is_typed_formal(const tdef* def) {
  const auto* f = dyn_cast_or_null<tformaldef>(def);
  return f && f->typed;
}

}  // namespace

void insert_hidden_para(tparavarsym* sym, tabstractprocdef* pd) {
  if (sym->varoptions.contains(vo_is_hidden_para) || !sym->vardef) return;
  tdef* def = sym->vardef;
  const tproccalloption cc = pd->calling_convention;
  const bool openish = is_open_array(def) || is_array_of_const(def);
  // A value parameter passed by address is copied by the callee, unless
  // the caller makes the copy; C routines copy their array parameters.
  if (paramanager && sym->varspez == vs_value && !openish && paramanager->push_addr_param(vs_value, def, cc) &&
      (!caller_copies_value_paras() || (def->typ == arraydef && cdecl_pocalls.contains(cc))))
    sym->varoptions.include(vo_has_local_copy);
  // An open string or open array is followed by its high bound, "$high"
  // and the parameter's name, numbered right after it.
  const bool needs_high = is_open_string(def) || openish;
  if (needs_high && (!paramanager || paramanager->push_high_param(sym->varspez, def, cc))) {
    tvaroptions vopts;
    vopts.include(vo_is_high_para);
    vopts.include(vo_is_hidden_para);
    tparavarsym* high =
        cparavarsym.create("$high" + sym->getname(), static_cast<uint16_t>(sym->paranr + 1), vs_const, sizesinttype, vopts);
    // The high bound of a copied open array of managed elements is read
    // again when the copy is finalised.
    if (sym->varspez == vs_value && is_open_array(def) && cast<tarraydef>(def)->elementdef()->needs_inittable())
      high->varregable = vr_none;
    insert_at_routine(pd->param_table.get(), high, pd);
  } else if (needs_high && cdecl_pocalls.contains(cc)) {
    // C passes no high bound.
    if (is_open_string(def))
      messagepos(sym->fileinfo, parser_w_cdeclaredfunctionsdonot);
    else if (!is_c_import(pd))
      messagepos(sym->fileinfo,
                 is_array_of_const(def) ? parser_e_varargsdirectivemacpas : parser_w_cdeclaredfunctionsnohigh);
  }
  if (is_typed_formal(def)) {
    // An untyped parameter of the typed kind comes with the type
    // information of the value passed.
    tvaroptions vopts;
    vopts.include(vo_is_typinfo_para);
    vopts.include(vo_is_hidden_para);
    insert_at_routine(pd->param_table.get(),
                      cparavarsym.create("$typinfo" + sym->getname(), static_cast<uint16_t>(sym->paranr + 1), vs_const,
                                         voidpointertype, vopts),
                      pd);
  }
}

namespace {

// The class-record parameter of a constructor or destructor: what the
// call asks of it (make an instance, release it).
void insert_vmt_para(tprocdef* p) {
  tvaroptions vmtopts;
  vmtopts.include(vo_is_vmt);
  vmtopts.include(vo_is_hidden_para);
  insert_at_routine(p->param_table.get(), cparavarsym.create("$vmt", paranr_vmt, vs_value, voidpointertype, vmtopts), p);
}

// A code block is called with its literal first; a block's invoke routine
// reads it as ZRK_BLOCK_SELF.
void insert_block_literal_para(tabstractprocdef* pd) {
  if (pd->param_table->find("_block_literal")) return;
  tdef* literal = get_block_literal_type_for_proc(pd);
  if (!literal) return;
  tvaroptions vopts;
  vopts.include(vo_is_parentfp);
  vopts.include(vo_is_hidden_para);
  tparavarsym* para = cparavarsym.create("$_block_literal", paranr_blockself, vs_value,
                                         tpointerdef::getreusable(literal), vopts);
  insert_at_routine(pd->param_table.get(), para, pd);
  auto* p = dyn_cast<tprocdef>(pd);
  if (!p || !p->local_table || p->local_table->find("ZRK_BLOCK_SELF")) return;
  auto ref = std::make_unique<tpropaccesslist>();
  ref->addsym(sl_load, para);
  tabsolutevarsym* alias = cabsolutevarsym.create_ref("ZRK_BLOCK_SELF", para->vardef, std::move(ref));
  alias->varoptions.include(vo_is_parentfp);
  insert_at_routine(p->local_table, alias, p);
}

}  // namespace

void insert_self_and_vmt_para(tabstractprocdef* pd) {
  if (pd->typ == procvardef && pd->is_methodpointer()) {
    // A method pointer's call hands the instance (or class) as an untyped self.
    if (pd->param_table->find("self")) return;
    tvaroptions vopts;
    vopts.include(vo_is_self);
    vopts.include(vo_is_hidden_para);
    insert_at_routine(pd->param_table.get(), cparavarsym.create("$self", paranr_self, vs_value, voidpointertype, vopts),
                      pd);
    return;
  }
  if (pd->routine_options.contains(po_c_block)) {
    insert_block_literal_para(pd);
    return;
  }
  if (pd->typ == procvardef) return;
  auto* p = dyn_cast<tprocdef>(pd);
  if (!p) return;
  if (!p->struct_ || p->parast_level() != 2) return;
  if (p->param_table->find("self")) return;
  if (is_objc_class_or_protocol(p->struct_)) {
    // The selector, then the receiver: the instance, or for a class
    // method the class as an id.
    tvaroptions cmdopts;
    cmdopts.include(vo_is_msgsel);
    cmdopts.include(vo_is_hidden_para);
    insert_at_routine(p->param_table.get(), cparavarsym.create("$_cmd", paranr_objc_cmd, vs_value, objc_seltype, cmdopts),
                      p);
    tvaroptions vopts;
    vopts.include(vo_is_self);
    vopts.include(vo_is_hidden_para);
    // A category's methods work on instances of the class it extends.
    auto* od = cast<tobjectdef>(p->struct_);
    tdef* cls = is_objccategory(od) && od->parent ? od->parent : od;
    tdef* selfdef = p->routine_options.contains(po_class) ? objc_idtype : cls;
    insert_at_routine(p->param_table.get(), cparavarsym.create("$self", paranr_objc_self, vs_value, selfdef, vopts),
                      p);
    return;
  }
  const bool classmethod = p->routine_options.contains(po_class);
  if (classmethod && p->routine_options.contains(po_static)) return;
  if (p->struct_->typ == recorddef) {
    // A record's method works on the record by reference.
    // A class method of a record is static: it has no self.
    if (classmethod) return;
    tvaroptions vopts;
    vopts.include(vo_is_self);
    vopts.include(vo_is_hidden_para);
    insert_at_routine(p->param_table.get(), cparavarsym.create("$self", paranr_self, vs_var, p->struct_, vopts), p);
    return;
  }
  auto* od = dyn_cast<tobjectdef>(p->struct_);
  if (!od) return;
  if (is_objectpascal_helper(od)) {
    // A helper's method works on a value of the extended type: a class by
    // value (its class for class methods), anything else by reference.
    tdef* ext = od->extended_def;
    if (!ext || ext->typ == errordef) return;
    const bool byref = !is_implicit_pointer_object_type(ext);
    if (classmethod && byref) return;
    // An upcast: the two arms of the choice have one type.
    tdef* selfdef = classmethod ? static_cast<tdef*>(cclassrefdef.create(ext)) : ext;
    tvaroptions vopts;
    vopts.include(vo_is_self);
    vopts.include(vo_is_hidden_para);
    insert_at_routine(p->param_table.get(),
                      cparavarsym.create("$self", paranr_self, byref ? vs_var : vs_value, selfdef, vopts), p);
    // A helper's constructor makes an instance of the class it extends.
    if (is_class(ext) && p->routine_kind == potype_constructor) insert_vmt_para(p);
    return;
  }
  // A class method gets the class (its class reference) as self; a method
  // of an object gets the instance by reference.
  // An upcast: the two arms of the choice have one type.
  tdef* selfdef = classmethod ? static_cast<tdef*>(cclassrefdef.create(od)) : od;
  const tvarspez spez = !classmethod && is_object(od) ? vs_var : vs_value;
  tvaroptions vopts;
  vopts.include(vo_is_self);
  vopts.include(vo_is_hidden_para);
  insert_at_routine(p->param_table.get(), cparavarsym.create("$self", paranr_self, spez, selfdef, vopts), p);
  if (p->routine_kind == potype_constructor || p->routine_kind == potype_destructor) insert_vmt_para(p);
}

// "$result" as a var parameter when the result is returned through memory
// (a short string, a large record): the caller hands its address.
void insert_funcret_para(tabstractprocdef* pd) {
  if (!is_function(pd) || pd->routine_kind == potype_constructor || pd->routine_kind == potype_destructor) return;
  if (!paramanager || !paramanager->ret_in_param(pd->result_def, pd)) return;
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (isa<tparavarsym>(s) && cast<tparavarsym>(s)->varoptions.contains(vo_is_funcret)) return;
  tvaroptions vopts;
  vopts.include(vo_is_funcret);
  vopts.include(vo_is_hidden_para);
  const uint16_t nr = pd->generate_safecall_wrapper() ? paranr_result_safecall : paranr_result;
  tparavarsym* res = cparavarsym.create("$result", nr, vs_var, pd->result_def, vopts);
  insert_at_routine(pd->param_table.get(), res, pd);
  if (auto* p = dyn_cast<tprocdef>(pd)) p->funcret_sym = res;
}

void insert_parentfp_para(tabstractprocdef* pd) {
  if (pd->parast_level() <= 2) return;
  if (pd->param_table->find("parentfp")) return;
  const uint16_t nr = current_settings.modeswitches.contains(m_nestedprocvars) ? paranr_parentfp_delphi_cc
                                                                               : paranr_parentfp;
  tvaroptions vopts;
  vopts.include(vo_is_parentfp);
  vopts.include(vo_is_hidden_para);
  tparavarsym* fp = cparavarsym.create("$parentfp", nr, vs_value, parentfpvoidpointertype, vopts);
  insert_at_routine(pd->param_table.get(), fp, pd);
}

namespace {

// "$safecallresult", the local a safecall routine returns.
void insert_safecall_result(tprocdef* pd) {
  if (!pd->generate_safecall_wrapper() || !pd->local_table || pd->local_table->find("safecallresult")) return;
  // It holds 0, or what the safecall handler made of the exception that
  // left the body.
  tvaroptions vopts;
  vopts.include(vo_is_funcret);
  // HRESULT is a 32-bit signed integer.
  ttypesym* hresult = try_search_system_type("HRESULT");
  tlocalvarsym* res =
      clocalvarsym.create("$safecallresult", vs_value, hresult ? hresult->typedef_ : s32inttype, vopts);
  res->varregable = vr_none;
  insert_at_routine(pd->local_table, res, pd);
}

}  // namespace

namespace {

// The name the source gives a routine: a generic routine's symbol carries
// the count of its type parameters (Quote$1), and a specialisation's the
// key of its arguments as well; the body names its result by the bare
// name.
std::string routine_name_as_written(const tprocdef* pd) {
  const tprocdef* named = pd;
  if (pd->is_specialization())
    if (const auto* gen = dyn_cast_or_null<tprocdef>(pd->genericdef); gen && gen->procsym) named = gen;
  const std::string& name = named->procsym->getrealname();
  if (!named->is_generic()) return name;
  std::string base;
  int32_t count = 0;
  split_generic_name(name, base, count);
  return base;
}

}  // namespace

void insert_funcret_local(tprocdef* pd) {
  insert_safecall_result(pd);
  // Constructors and destructors have no result variable, nor has an
  // assembler routine whose result stays in its register.
  if (!is_function(pd) || pd->routine_kind == potype_constructor || pd->routine_kind == potype_destructor) return;
  if (pd->routine_options.contains(po_assembler) && paramanager && !paramanager->asm_result_var(pd->result_def, pd))
    return;
  TSymtable* st = pd->local_table;
  // A result returned through memory is the hidden parameter; the names
  // below stand for it.
  tsym* res = pd->funcret_sym && pd->funcret_sym->owner == pd->param_table.get() ? pd->funcret_sym : nullptr;
  if (!res) {
    tvaroptions vopts;
    vopts.include(vo_is_funcret);
    res = clocalvarsym.create("$result", vs_value, pd->result_def, vopts);
    insert_at_routine(st, res, pd);
    pd->funcret_sym = res;
  }
  // An operator's result goes by the name its head gives; a routine's by
  // the routine's name.
  bool named_result = false;
  if (pd->routine_kind == potype_operator) {
    if (const std::optional<std::string> name = pd->getresultname()) {
      named_result = upper(*name) == "RESULT";
      insert_at_routine(st, result_alias(*name, res, pd->result_def, named_result), pd);
    }
  } else if (pd->procsym) {
    insert_at_routine(st, result_alias(routine_name_as_written(pd), res, pd->result_def, false), pd);
  }
  if (current_settings.modeswitches.contains(m_result) && !named_result)
    insert_at_routine(st, result_alias("RESULT", res, pd->result_def, true), pd);
}

}  // namespace zrk
