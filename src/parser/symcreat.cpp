/*
 * Gives bodies to routines the user never wrote, mostly by composing Pascal text and running it
 * through the ordinary parser. The text pass walks a symbol table, asks synthetic_body_text for
 * the body of each routine still flagged as forward, and parses it on a temporary scanner that a
 * stack object installs late and removes on return. Attribute constructors take another path:
 * their node tree is built and compiled directly. call_through_new_name only prepares definitions,
 * marking the old routine so that a later text pass writes its wrapper body.
 */
#include "parser/symcreat.h"

#include "codegen/parabase.h"
#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nld.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/psub.h"
#include "parser/ptconst.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symtype.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

// Closes the text just read and goes back to the scanner's base input.
void leave_text() {
  current_scanner->closeinputfile();
  current_scanner->nextfile();
  current_scanner->tempopeninputfile();
}

// Pushes text as the pseudo file macname at line and fileindex and reads
// its first token.
void enter_text(const std::string& macname, const std::string& text, int32_t line, uint16_t fileindex) {
  current_scanner->substitutemacro(macname, text.data(), static_cast<int32_t>(text.size()), line, fileindex);
  current_scanner->readtoken(false);
}

}  // namespace

// The record keeps only orgpattern of the current token's text, from which restore_scanner
// rebuilds pattern. A string or wide character constant could not be brought back that way, so
// replacing the scanner at such a token is an internal error. The old scanner is not freed: the
// record holds the pointer until restore_scanner puts it back.
void replace_scanner(const std::string& tempname, tscannerreplacestate& sstate) {
  if (token == tok_strconst || token == tok_wstrconst || token == tok_wcharconst) internalerror(2011032201);
  sstate.old_scanner = current_scanner;
  sstate.old_filepos = current_filepos;
  sstate.old_tokenpos = current_tokenpos;
  sstate.old_token = token;
  sstate.old_idtoken = idtoken;
  sstate.old_c = c;
  sstate.old_orgpattern = orgpattern;
  sstate.old_modeswitches = current_settings.modeswitches;
  sstate.valid = true;
  // A new scanner resets the block type.
  const tblock_type saved_block = block_type;
  current_scanner = new tscannerfile("_Macro_." + tempname, true);
  block_type = saved_block;
  // The texts are written in this dialect, whatever the module's mode.
  current_settings.modeswitches = objzrkmodeswitches;
}

// Does nothing unless a replacement is in force, so a destructor may call it without asking. The
// replacement scanner is deleted here, and clearing valid at the end lets the same record serve
// for another replacement.
void restore_scanner(tscannerreplacestate& sstate) {
  if (!sstate.valid) return;
  delete current_scanner;
  current_scanner = sstate.old_scanner;
  current_filepos = sstate.old_filepos;
  current_tokenpos = sstate.old_tokenpos;
  token = sstate.old_token;
  idtoken = sstate.old_idtoken;
  current_settings.modeswitches = sstate.old_modeswitches;
  c = sstate.old_c;
  orgpattern = sstate.old_orgpattern;
  // pattern is not saved but derived: the spelling MyName in orgpattern gives MYNAME.
  pattern = upper(sstate.old_orgpattern);
  sstate.valid = false;
}

bool parse_impl_text_at(const std::string& text, tprocdef* forwardpd, uint16_t fileindex, int32_t line,
                        bool is_classdef) {
  if (status.verbosity_mask & level_debug) {
    std::string shown = text;
    if (forwardpd)
      shown = forwardpd->customprocname(tprocnameoptions{name_kind_keyword, name_param_names, name_owner,
                                                         name_no_class_marker, name_no_leading_dollar}) +
              text;
    else if (is_classdef)
      shown = "class " + text;
    message1(parser_d_parsinginternally, shown);
  }
  // Forced off so that the body is compiled even when the caller was only reading declarations;
  // the caller's value comes back on return.
  tsaved<bool> saved_parse_only(parse_only, false);
  // The added "const;" follows the routine's last semicolon, so the token the parser reads ahead
  // comes from this text and not from beyond its end.
  enter_text("meth_impl_macro", text + "const;", line, fileindex);
  read_proc(is_classdef, forwardpd, false);
  leave_text();
  return true;
}

bool str_parse_method_impl(const std::string& text, tprocdef* forwardpd, bool is_classdef) {
  return parse_impl_text_at(text, forwardpd, current_scanner->cur_file->ref_index, current_scanner->line_number,
                            is_classdef);
}

void str_parse_typedconst(TAsmList& list, const std::string& text, tstaticvarsym* sym) {
  message1(parser_d_parsinginternally, text);
  // Unlike for routine bodies, parse_only is on here, and the block type is that of a const
  // section because the text is the tail of a constant declaration.
  tsaved<bool> saved_parse_only(parse_only, true);
  tsaved<tblock_type> saved_block(block_type, bt_const);
  enter_text("typed_const_macro", text + "type ", current_scanner->line_number, current_scanner->cur_file->ref_index);
  // A constant that is a member of an object or a record is read differently from a free one; a
  // symbol without an owner counts as free.
  const bool in_structure = sym->owner && (sym->owner->kind == object_table || sym->owner->kind == record_table);
  read_typed_const(list, sym, in_structure);
  leave_text();
}

namespace {

bool is_void_result(const tprocdef* pd) { return pd->result_def == voidtype; }

// The class-method flag of kinds 7 and 25.
bool class_rule(const tprocdef* pd) {
  return pd->routine_options.contains(po_class) && pd->routine_kind != potype_constructor &&
         pd->routine_kind != potype_destructor;
}

// The declared parameters, each behind "&" so that a name that is a
// keyword stays an identifier.
std::string parameter_list(const tprocdef* pd) {
  std::string result;
  if (!pd->params) return result;
  for (tparavarsym* p : items<tparavarsym>(static_cast<TJXObjectList&>(*pd->params))) {
    // Hidden parameters are left out because they do not appear in a call as written in source. A
    // method with self and the declared parameters a and begin gives "&a,&begin".
    if (p->varoptions.contains(vo_is_hidden_para)) continue;
    if (!result.empty()) result += ',';
    result += '&' + p->getrealname();
  }
  return result;
}

// "Unit." in front of a top-level routine of a unit.
std::string unit_prefix(const tprocdef* callee) {
  // Routines with an owning definition, such as methods, and those outside a unit's global or
  // static table get an empty prefix. For a top-level Foo of Unit1 the result is "Unit1.", so that
  // a nearer symbol of the same name is not picked instead.
  const TSymtable* st = callee->owner;
  if (st && !st->owner_def && !st->realname.empty() && st->module_id != 0 &&
      (st->kind == global_table || st->kind == static_table))
    return st->realname + ".";
  return {};
}

tprocdef* body_callee(tprocdef* pd) {
  // A wrapper without its target cannot get a body, so a missing callee stops the compiler here.
  auto* callee = static_cast<tprocdef*>(pd->getskpara());
  if (!callee) internalerror(2026122957);
  return callee;
}

}  // namespace

// The result is the body alone, as the header is already known from pd. A call-through function
// with parameters a and b whose callee is Foo of Unit1 gives "begin result:=Unit1.Foo(&a,&b)
// end;"; for a procedure "result:=" is dropped.
std::string synthetic_body_text(tprocdef* pd, bool& is_classdef) {
  is_classdef = false;
  switch (pd->synthetic_kind) {
    case tsk_callthrough: {
      tprocdef* callee = body_callee(pd);
      is_classdef = class_rule(pd);
      std::string text = "begin ";
      if (!is_void_result(pd)) text += "result:=";
      return text + unit_prefix(callee) + callee->procsym->getrealname() + "(" + parameter_list(pd) + ") end;";
    }
    // The callee gets no arguments and its result is not assigned, whatever pd itself declares.
    case tsk_call_no_parameters: {
      tprocdef* callee = body_callee(pd);
      is_classdef = class_rule(pd);
      return "begin " + unit_prefix(callee) + callee->procsym->getrealname() + "; end;";
    }
    case tsk_block_invoke_procvar: {
      // The method pointer kept in the block literal, called with the
      // invoke routine's parameters.
      std::string text = "begin ";
      if (!is_void_result(pd)) text += "result:=";
      return text + "__ZRK_BLOCK_INVOKE_PV_TYPE(PZRK_Block_literal_complex_procvar(ZRK_Block_Self)^.pv)(" +
             parameter_list(pd) + ") end;";
    }
    default:
      // The other kinds are made by no part of this compiler.
      return {};
  }
}

namespace {

// The scanner for the texts, made when the first text is parsed (most
// tables have no compiler-made routine) and put back on every way out.
class tsyntheticscanner {
 public:
  // restore_scanner ignores an unused record, so this is right even when ensure was never called.
  ~tsyntheticscanner() { restore_scanner(state_); }
  void ensure() {
    if (!state_.valid) replace_scanner("synthetic_impl", state_);
  }

 private:
  tscannerreplacestate state_;
};

// Works in two rounds: first the routines of st itself, then a descent into the tables of
// routines, objects and records. One scanner is shared by the whole walk, made at the first text
// and kept until the outermost caller returns.
void add_synthetic_bodies(TSymtable* st, tsyntheticscanner& scanner) {
  for (tdef* d : items<tdef>(st->defs)) {
    auto* pd = dyn_cast<tprocdef>(d);
    // A body made already (the Darwin start-up stubs get theirs early).
    if (!pd || d->owner != st || !pd->getforwarddef()) continue;
    bool is_classdef = false;
    const std::string text = synthetic_body_text(pd, is_classdef);
    if (text.empty()) continue;
    scanner.ensure();
    // The stubs are no code of the user's: no warnings about them.
    const bool quiet = pd->synthetic_kind == tsk_call_no_parameters;
    // Remembered because "W+" may only follow when warnings were on before; otherwise the stub
    // would switch them on for the user.
    const bool warnings = (status.verbosity_mask & level_warning) != 0;
    if (quiet) setverbosity("W-");
    str_parse_method_impl(text, pd, is_classdef);
    if (quiet && warnings) setverbosity("W+");
  }
  for (tdef* d : items<tdef>(st->defs)) {
    if (auto* pd = dyn_cast<tprocdef>(d)) {
      if (pd->local_table && pd->local_table->kind == local_table) add_synthetic_bodies(pd->local_table, scanner);
    } else if (auto* od = dyn_cast<tobjectdef>(d)) {
      // External objects are implemented elsewhere, so no bodies are made for their methods.
      if (!od->object_options.contains(oo_is_external)) add_synthetic_bodies(od->symtable.get(), scanner);
    } else if (auto* rd = dyn_cast<trecorddef>(d)) {
      add_synthetic_bodies(rd->symtable.get(), scanner);
    }
  }
}

}  // namespace

// A cleared forward flag means that the body exists, so calling this again for the same routine
// changes nothing. The scanner is replaced only once there is text to parse.
void add_synthetic_implementation(tprocdef* pd) {
  if (!pd || errorcount() != 0 || !pd->getforwarddef()) return;
  bool is_classdef = false;
  const std::string text = synthetic_body_text(pd, is_classdef);
  if (text.empty()) return;
  tsyntheticscanner scanner;
  scanner.ensure();
  str_parse_method_impl(text, pd, is_classdef);
}

void add_synthetic_method_implementations(TSymtable* st) {
  if (!st || errorcount() != 0) return;
  tsyntheticscanner scanner;
  add_synthetic_bodies(st, scanner);
}

void generate_attr_constrs(const TJXObjectList& attrs) {
  if (attrs.count() == 0) return;
  // The class found in the system unit replaces the remembered one. When the lookup fails, an
  // earlier value still serves; with neither, no function could be given a result type.
  if (ttypesym* ts = try_search_system_type("TCUSTOMATTRIBUTE"))
    if (ts->typedef_ && is_class(ts->typedef_)) class_tcustomattribute = cast<tobjectdef>(ts->typedef_);
  if (!class_tcustomattribute) internalerror(2019071003);
  TSymtable* st = current_module->implementation_table.get();
  for (int32_t i = 0; i < attrs.count(); ++i) {
    auto* attr = attrs.at<trtti_attribute>(i);
    // The index restarts at 0 with each call, so the names $rttiattrconstr$0, $rttiattrconstr$1
    // and so on are distinct within one list only.
    tprocsym* ps = cprocsym.create("$rttiattrconstr$" + std::to_string(i));
    ps->register_sym();
    ps->increfcountby(1);
    st->insert(ps);
    tprocdef* pd = cprocdef.create(2, true);
    pd->register_def();
    pd->procsym = ps;
    ps->procdeflist.add(pd);
    pd->routine_kind = potype_function;
    pd->calling_convention = current_settings.default_proccall;
    pd->routine_options.include(po_hascallingconvention);
    pd->result_def = class_tcustomattribute;
    insert_funcret_para(pd);
    pd->calcparas();
    pd->setforwarddef(false);
    pd->alias_names.insert(pd->mangledname());
    handle_calling_convention(pd, thccflags{hcc_check, hcc_insert_hidden_paras});
    std::unique_ptr<tcgprocinfo> pi(create_procinfo(nullptr, pd));
    pi->flags.include(pi_do_call);
    insert_funcret_local(pd);
    // A copy is compiled, so the attribute keeps its own constructor call tree. The body amounts
    // to "result := call".
    tnodeptr call = attr->constructorcall->getcopy();
    pi->code = cassignmentnode.create(cloadnode.create(pd->funcret_sym, pd->funcret_sym->owner), std::move(call));
    typecheckpass(pi->code);
    pi->entry_position = current_filepos;
    pi->exit_position = current_filepos;
    pi->generate_code();
    pi->resetprocdef();
    attr->constructorpd = pd;
  }
}

void finish_copied_procdef(tprocdef*& pd, const std::string& realname, TSymtable* newowner,
                           tabstractrecorddef* newstruct) {
  if (newstruct && newstruct->defoptions.contains(df_generic)) pd->defoptions.include(df_generic);
  // Class constructors and destructors are looked up under a lower-case key, other routines under
  // an upper-case one: Create becomes "create" for the former and "CREATE" for the latter.
  const bool lower_key = pd->routine_kind == potype_class_constructor || pd->routine_kind == potype_class_destructor;
  const std::string key = lower_key ? lower(realname) : upper(realname);
  tprocsym* ps = nullptr;
  // A routine symbol already under this key is shared, which makes the copy another overload of
  // it. A symbol of another kind under the same name is an internal error.
  if (auto* found = cast_or_null<tsym>(newowner->find(key))) {
    ps = dyn_cast<tprocsym>(found);
    if (!ps) internalerror(2011040601);
  } else {
    ps = cprocsym.create(realname);
    newowner->insert(ps);
  }
  pd->procsym = ps;
  pd->struct_ = newstruct;
  if (newstruct) {
    symtablestack->push(pd->param_table.get());
    for (tsym* s : items<tsym>(pd->param_table->symbols)) {
      auto* p = dyn_cast<tparavarsym>(s);
      // The copied self still has the type of the old structure. A class-reference self gets a new
      // reference to newstruct, any other self newstruct itself.
      if (!p || !p->varoptions.contains(vo_is_self)) continue;
      if (p->vardef && p->vardef->typ == classrefdef)
        p->vardef = cclassrefdef.create(newstruct);
      else
        p->vardef = newstruct;
    }
    if (pd->routine_kind == potype_constructor) pd->result_def = newstruct;
    symtablestack->pop(pd->param_table.get());
  }
  // Comes after the self types are replaced, since the parameter data must be computed from the
  // new ones.
  pd->calcparas();
  proc_add_definition(pd);
}

void call_through_new_name(tprocdef* orgpd, const std::string& newname) {
  auto* newpd = cast<tprocdef>(orgpd->getcopyas(procdef, copy_no_hidden, ""));
  insert_funcret_para(newpd);
  for (tprocoption o : {po_external, po_has_importdll, po_has_importname})
    if (orgpd->routine_options.contains(o)) newpd->routine_options.include(o);
  orgpd->import_name.reset();
  orgpd->import_dll.reset();
  orgpd->import_nr = 0;
  newpd->setmangledname(newname);
  finish_copied_procdef(newpd, "__ZRK_IMPL_EXTERNAL_REDIRECT_" + newname, current_module->implementation_table.get(), nullptr);
  // The copy is the imported routine itself, so no body is expected for it.
  newpd->setforwarddef(false);
  orgpd->synthetic_kind = tsk_callthrough;
  orgpd->setskpara(newpd);
  // Must follow the loop that copies these options to newpd. Without them and with the forward
  // flag set again, orgpd counts as a routine waiting for its synthetic call-through body.
  for (tprocoption o : {po_external, po_has_importdll, po_has_importname}) orgpd->routine_options.exclude(o);
  orgpd->setforwarddef(true);
}

}  // namespace zrk
