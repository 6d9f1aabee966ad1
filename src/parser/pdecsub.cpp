#include "parser/pdecsub.h"

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "parser/pbase.h"
#include "parser/pgenutil.h"
#include "parser/pdecl.h"
#include "nodes/ncon.h"
#include "parser/pexpr.h"
#include "parser/pparautl.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/objcdef.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// The nesting level of the parameter table of a new routine: 2 at the
// level of units and programs, one more inside each routine.
uint8_t new_routine_level() {
  if (current_procinfo && current_procinfo->procdef)
    return static_cast<uint8_t>(current_procinfo->procdef->parast_level() + 1);
  return 2;
}

// A symbol of the name in the innermost table, or, while an
// implementation is read, in the module's interface.
tsym* find_routine_name(const std::string& key) {
  TSymtable* top = symtablestack->top();
  tsym* found = find_sym(top, key);
  if (!found && !parse_only && current_module && top == current_module->implementation_table.get() &&
      current_module->interface_table)
    found = find_sym(current_module->interface_table.get(), key);
  return found;
}

// Symbols a routine of the same name hides.
bool is_hidden_by_routine(const tsym* s) {
  const bool tp = current_settings.modeswitches.contains(m_tp);
  if (s->typ == unitsym) return !tp;
  if (isa<tabsolutevarsym>(s) && current_settings.modeswitches.contains(m_delphi)) {
    const auto* v = cast<tabsolutevarsym>(s);
    return v->varoptions.contains(vo_is_funcret) && !v->varoptions.contains(vo_is_result);
  }
  // The bare name of generic routines gives way to a plain routine, which
  // stands for the generics from then on.
  if (const auto* ts = dyn_cast<ttypesym>(s))
    return ts->symoptions.contains(sp_generic_dummy) && isa_and_nonnull<tundefineddef>(ts->typedef_);
  return false;
}

// The routine symbol of the name: an earlier one, or a new one; a name
// taken by another kind is reported and made unique.
tprocsym* routine_symbol(std::string orgname, const tfileposinfo& pos) {
  const std::string key = upper(orgname);
  tsym* found = find_routine_name(key);
  bool dummy = false;
  while (found && is_hidden_by_routine(found)) {
    dummy = dummy || found->symoptions.contains(sp_generic_dummy);
    hidesym(found);
    found = find_routine_name(key);
  }
  if (auto* earlier = dyn_cast_or_null<tprocsym>(found)) return earlier;
  const tfileposinfo saved = current_filepos;
  current_filepos = pos;
  if (found) {
    const bool zrk_modes = current_settings.modeswitches.contains(m_zrk) ||
                           current_settings.modeswitches.contains(m_objzrk);
    message1(zrk_modes ? parser_e_overloadedidentifierisnt : sym_e_duplicateidentifier, found->getrealname());
    orgname += "$" + tostr(static_cast<int64_t>(pos.line));
  }
  tprocsym* ps = cprocsym.create(orgname);
  ps->fileinfo = pos;
  if (dummy) ps->symoptions.include(sp_generic_dummy);
  symtablestack->top()->insert(ps);
  current_filepos = saved;
  return ps;
}

tvarspez read_varspez() {
  if (try_to_consume(tok_kw_var)) return vs_var;
  if (try_to_consume(tok_kw_const)) return vs_const;
  // `out` and `constref` are never active keywords: the scanner gives them
  // as identifiers; `out` is a passing kind only with the OUT mode switch.
  if (idtoken == tok_kw_out && current_settings.modeswitches.contains(m_out)) {
    consume(tok_kw_out);
    return vs_out;
  }
  if (idtoken == tok_kw_constref) {
    consume(tok_kw_constref);
    return vs_constref;
  }
  return vs_value;
}

// The type of a parameter group; untyped var, const and out parameters
// are formal.  univ is set for a univ parameter of Mac Pascal.
tdef* read_parameter_type(tvarspez varspez, bool& univ) {
  univ = false;
  if (token != tok_colon) {
    if (varspez == vs_value) {
      consume(tok_colon);
      return generrordef.get();
    }
    return cformaltype;
  }
  tdef* def = nullptr;
  {
    // The scanner reads the token after ':' as part of a type.
    tsaved<tblock_type> typeblock(block_type, bt_var_type);
    consume(tok_colon);
    // A packed open array is an open array.
    const bool packed = token == tok_kw_packed && !current_settings.localswitches.contains(ls_bitpacking);
    if (packed) consume(tok_kw_packed);
    if (token == tok_kw_array || packed) {
      // array of T: an open array, its high bound a hidden parameter.
      const tfileposinfo pos = current_tokenpos;
      consume(tok_kw_array);
      // The conformant arrays of ISO Pascal, array[lo..hi: T] of E.
      if (token == tok_lbracket) {
        messagepos1(pos, parser_f_useunsupportedfeature, "conformant array parameters");
        return generrordef.get();
      }
      consume(tok_kw_of);
      tarraydef* ad = carraydef.create_openarray();
      if (token == tok_kw_const && current_settings.modeswitches.contains(m_objpas)) {
        // array of const: an open array of the system unit's TVarRec records.
        consume(tok_kw_const);
        ad->setelementdef(search_system_type("TVARREC")->typedef_);
        ad->array_options.include(arr_array_of_const);
        return ad;
      }
      tdef* el = nullptr;
      single_type(el, tsingletypeoptions{stoAllowSpecialization});
      ad->setelementdef(el);
      return ad;
    }
    if (mode(m_macpas) && try_to_consume(tok_kw_univ)) univ = true;
    // `x: type`: an untyped parameter that comes with the type
    // information of its value.
    if (try_to_consume(tok_kw_type)) return ctypedformaltype;
    single_type(def, tsingletypeoptions{stoAllowSpecialization});
  }
  if (is_shortstring(def)) {
    if (varspez == vs_value && is_open_string(def)) def = cshortstringtype;
    if ((varspez == vs_var || varspez == vs_out) && cast<tstringdef>(def)->len == 255 &&
        current_settings.module_switches.contains(ms_openstrings))
      def = openshortstringtype;
  }
  return def;
}

// The type of a routine-type parameter: a nested routine-variable type
// with its own parameter list and result.
tdef* read_routine_parameter_type(bool isfunction) {
  tprocvardef* pv = cprocvardef.create(3);
  if (token == tok_lparen) parse_parameter_dec(pv);
  if (isfunction) {
    tsaved<tblock_type> typeblock(block_type, bt_var_type);
    consume(tok_colon);
    tdef* result = nullptr;
    single_type(result, tsingletypeoptions{stoAllowSpecialization});
    pv->result_def = result;
  }
  if (check_proc_directive(true)) {
    std::unique_ptr<ttypesym> unnamed(ctypesym.create("unnamed", pv));
    parse_var_proc_directives(unnamed.get());
    pv->typesym = nullptr;
    unnamed->typedef_ = nullptr;
  }
  handle_calling_convention(pv, thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
  return pv;
}

// `= value` after the first parameter of a group.
void read_default_para_value(std::vector<tparavarsym*>& group, tabstractprocdef* pd, bool& default_seen) {
  if (token != tok_equal) {
    if (default_seen && !group.empty()) message1(parser_e_defaultparameterrequired, group.back()->getname());
    return;
  }
  consume(tok_equal);
  tparavarsym* para = group.front();
  tdef* def = para->vardef;
  if (def->typ == recorddef || def->typ == filedef || def->typ == formaldef || def->typ == variantdef ||
      def->typ == objectdef || (def->typ == arraydef && !is_dynamic_array(def)))
    message1(type_e_notpossibledefinedefault, def->gettypename());
  if (group.size() > 1) message(parser_e_defaultvalueonlyassigned);
  if (para->varspez != vs_value && para->varspez != vs_const && para->varspez != vs_constref)
    message(parser_e_defaultvaluesonly);
  tnodetype kind = emptynode;
  tconstsym* value = nullptr;
  {
    tsaved<tblock_type> constblock(block_type, bt_const);
    value = readconstant("$def" + para->getname(), para->fileinfo, kind);
  }
  if (value) {
    value->symoptions.include(sp_internal);
    pd->param_table->insert(value);
    para->defaultconstsym = value;
    if (compare_defs(value->constdef, def, kind) < te_convert_l6)
      messagepos2(value->fileinfo, type_e_incompatibletypesgot, value->constdef->gettypename(), def->gettypename());
  }
  default_seen = true;
}

}  // namespace

void parse_parameter_dec(tabstractprocdef* pd) {
  consume(tok_lparen);
  if (token == tok_rparen && !mode(m_tp)) {
    consume(tok_rparen);
    return;
  }
  tsaved<tblock_type> saved(block_type, bt_var);
  uint16_t nr = 0;
  bool default_seen = false;
  do {
    tvarspez varspez = read_varspez();
    // `...` of Mac Pascal: a C variable argument list ends the list.
    if (varspez == vs_value && mode(m_macpas) && token == tok_ellipsis) {
      consume(tok_ellipsis);
      pd->routine_options.include(po_variable_args);
      break;
    }
    // `procedure name(...)` and `function name(...): T` declare a
    // routine-type parameter where nested routine variables exist.
    const bool routine_para = varspez == vs_value && mode(m_nestedprocvars) &&
                              (token == tok_kw_procedure || token == tok_kw_function);
    const bool routine_function = token == tok_kw_function;
    if (routine_para) {
      consume(token);
      varspez = vs_const;
    }
    std::vector<tparavarsym*> group;
    do {
      nr = static_cast<uint16_t>(nr + 10);
      tparavarsym* ps = cparavarsym.create(orgpattern, nr, varspez, nullptr, tvaroptions{});
      ps->fileinfo = current_tokenpos;
      const tfileposinfo savedpos = current_filepos;
      current_filepos = current_tokenpos;
      pd->param_table->insert(ps);
      current_filepos = savedpos;
      group.push_back(ps);
      consume(tok_id);
    } while (try_to_consume(tok_comma));
    bool univ = false;
    tdef* def = routine_para ? read_routine_parameter_type(routine_function) : read_parameter_type(varspez, univ);
    // The register class is given only where register variables are on:
    // below that level parameters keep the evaluation order they always had.
    const bool regvars = current_settings.optimizerswitches.contains(cs_opt_regvar);
    for (tparavarsym* ps : group) {
      if (regvars)
        ps->setvardef_and_regable(def);
      else
        ps->setvardef(def);
      ps->univpara = univ;
    }
    if (def->typ == filedef && varspez != vs_var && varspez != vs_out) cgmessage(cg_e_filetypesmustvar);
    if (univ && !is_valid_univ_para_type(def)) message1(parser_e_typecannotuseduniv, def->gettypename());
    if (mode(m_defaultparameters)) read_default_para_value(group, pd, default_seen);
  } while (try_to_consume(tok_semicolon));
  consume(tok_rparen);
}

namespace {

// The class, object or record that a head `Name.Method` names, or none.
tabstractrecorddef* method_owner(const std::string& orgname) {
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (!searchsym_type(upper(orgname), sym, st)) return nullptr;
  auto* ts = dyn_cast<ttypesym>(sym);
  return ts ? dyn_cast_or_null<tabstractrecorddef>(ts->typedef_) : nullptr;
}

}  // namespace

namespace {

// The operator a head names, from the token that spelled it (and the
// keyword of an identifier); tok_none after an error.
ttoken operator_of_name(ttoken tok, ttoken idtok, const tfileposinfo& pos) {
  if (tok >= tok_plus && tok <= tok_op_dec) return tok;
  if (tok == tok_caret) {
    messagepos1(pos, parser_e_notpossibleoverload, "**");
    return tok_none;
  }
  if (tok == tok_id) {
    switch (idtok) {
      case tok_kw_inc: return tok_op_inc;
      case tok_kw_dec: return tok_op_dec;
      case tok_kw_copy: return tok_op_copy;
      case tok_kw_addref: return tok_op_addref;
      case tok_kw_explicit: return tok_op_explicit;
      case tok_kw_finalize: return tok_op_finalize;
      case tok_kw_enumerator: return tok_op_enumerator;
      case tok_kw_initialize: return tok_op_initialize;
      default: break;
    }
    if (mode(m_delphi)) {
      // The names of the Delphi modes' class operators.
      struct tnamedop {
        ttoken word;
        ttoken op;
      };
      static constexpr tnamedop named[] = {
          {tok_kw_add, tok_plus},           {tok_kw_positive, tok_plus},
          {tok_kw_subtract, tok_minus},     {tok_kw_negative, tok_minus},
          {tok_kw_multiply, tok_star},      {tok_kw_divide, tok_slash},
          {tok_kw_equal, tok_equal},        {tok_kw_notequal, tok_unequal},
          {tok_kw_lessthan, tok_lt},        {tok_kw_greaterthan, tok_gt},
          {tok_kw_lessthanorequal, tok_lte}, {tok_kw_greaterthanorequal, tok_gte},
          {tok_kw_in, tok_op_in},           {tok_kw_modulus, tok_op_mod},
          {tok_kw_intdivide, tok_op_div},   {tok_kw_implicit, tok_assign},
          {tok_kw_bitwiseor, tok_op_or},    {tok_kw_logicalor, tok_op_or},
          {tok_kw_bitwiseand, tok_op_and},  {tok_kw_logicaland, tok_op_and},
          {tok_kw_bitwisexor, tok_op_xor},  {tok_kw_logicalxor, tok_op_xor},
          {tok_kw_logicalnot, tok_op_not},  {tok_kw_leftshift, tok_op_shl},
          {tok_kw_rightshift, tok_op_shr}};
      for (const tnamedop& n : named)
        if (n.word == idtok) return n.op;
    }
  }
  messagepos1(pos, parser_e_notpossibleoverload, "");
  return tok_none;
}

// Reads the name of an operator head and sets optoken.
void read_operator_name() {
  const ttoken tok = token;
  const ttoken idtok = idtoken;
  const tfileposinfo pos = current_tokenpos;
  consume(token);
  optoken = operator_of_name(tok, idtok, pos);
}

// The routine symbol of an operator: an earlier one of the innermost
// table (or of the interface), or a new one named "$" and the operator's
// name, found by that name.
tprocsym* operator_symbol(ttoken op, const tfileposinfo& pos) {
  const std::string key(overloaded_names[op]);
  tsym* found = find_routine_name(key);
  if (auto* earlier = dyn_cast_or_null<tprocsym>(found)) return earlier;
  const tfileposinfo saved = current_filepos;
  current_filepos = pos;
  tprocsym* ps = cprocsym.create("$" + key + (found ? "$" + tostr(static_cast<int64_t>(pos.line)) : ""));
  ps->fileinfo = pos;
  symtablestack->top()->insert(ps);
  current_filepos = saved;
  return ps;
}

// `procedure IFoo.Name = Other;` in a class: the interface's method Name
// is implemented by the class's method Other.
// The specialisation `IFoo<A, B>` named before a method-resolution clause
// (the arguments were read as the names of generic parameters), or none
// after an error.
tsym* search_specialized_interface(const std::string& genericname, const std::string& barename,
                                   const TJXHashObjectList& args, const tfileposinfo& pos) {
  std::string key = "$";
  std::string display;
  for (int32_t i = 0; i < args.count(); ++i) {
    const auto* arg = args.at<tsym>(i);
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    if (!searchsym(upper(arg->getrealname()), sym, st)) {
      identifier_not_found(arg->getrealname(), arg->fileinfo);
      return nullptr;
    }
    auto* ts = dyn_cast<ttypesym>(sym);
    std::string piece;
    if (!ts || !ts->typedef_ || !specialization_key_piece(ts->typedef_, piece)) {
      messagepos(arg->fileinfo, type_e_typeidentifierexpected);
      return nullptr;
    }
    key += piece;
    if (!display.empty()) display += ",";
    display += ts->getrealname();
  }
  tsym* found = nullptr;
  TSymtable* st = nullptr;
  if (!searchsym(upper(generate_generic_name(genericname, key, "")), found, st)) {
    messagepos1(pos, type_e_genericdeclaration, barename + "<" + display + ">");
    return nullptr;
  }
  return found;
}

void read_method_resolution(tabstractrecorddef* astruct, const std::string& intfname, const tfileposinfo& pos,
                            const TJXHashObjectList* genericargs = nullptr, const std::string& barename = "") {
  consume(tok_point);
  const std::string method = pattern;
  consume(tok_id);
  consume(tok_equal);
  const std::string impl = pattern;
  consume(tok_id);
  consume(tok_semicolon);
  TImplementedInterface* ii = nullptr;
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  if (genericargs && genericargs->count() > 0) sym = search_specialized_interface(intfname, barename, *genericargs, pos);
  if (is_class(astruct) && (sym || (!genericargs && searchsym_type(upper(intfname), sym, st))) &&
      isa<ttypesym>(sym)) {
    tdef* d = cast<ttypesym>(sym)->typedef_;
    if (d && is_interface(d)) ii = find_implemented_interface(cast<tobjectdef>(astruct), cast<tobjectdef>(d));
  }
  if (!ii) {
    messagepos(pos, parser_e_interfaceidentifier);
    return;
  }
  ii->addmapping(ii->intf_def->symtable->name + "." + method, impl);
}

}  // namespace

namespace {

// The generic parameters after a routine's name, `<T, U>`, or none; the
// name gets "$" and their count.
std::unique_ptr<TJXHashObjectList> read_routine_generic_parameters(bool isgeneric, std::string& orgname) {
  if (!(isgeneric || mode(m_delphi)) || !generic_open_follows()) return nullptr;
  consume_generic_open();
  if (generic_close_follows()) {
    message(type_e_typeidentifierexpected);
    consume_generic_close();
    return nullptr;
  }
  std::unique_ptr<TJXHashObjectList> list = parse_generic_parameters(true);
  if (!list) internalerror(2015061201);
  if (list->count() == 0) internalerror(2015061202);
  orgname += "$" + tostr(static_cast<int64_t>(list->count()));
  consume_generic_close();
  return list;
}

// The parameters of a method of a generic structure implemented outside
// the structure's body against those of its declaration.
void check_method_generic_params(const tstoreddef* gen, const TJXHashObjectList& list) {
  if (gen->generic_param_count() == 0) internalerror(2018090102);
  if (list.count() == 0) internalerror(2018090103);
  if (gen->generic_param_count() != list.count()) internalerror(2018090104);
  for (int32_t i = 0; i < list.count(); ++i) {
    auto* mine = list.at<tsym>(i);
    auto* declared = gen->genericparas->at<tsym>(i);
    if (upper(mine->getrealname()) != upper(declared->getrealname())) {
      messagepos1(mine->fileinfo, sym_e_generictypeparameterdoes, mine->getrealname());
      messagepos1(declared->fileinfo, sym_e_generictypeparameter, declared->getrealname());
    }
    const auto* ts = dyn_cast<ttypesym>(mine);
    const bool constrained = !ts || (ts->typedef_ && ts->typedef_->defoptions.contains(df_genconstraint));
    if (constrained) messagepos(mine->fileinfo, parser_e_genericconstraintnot);
  }
}

// The dummy type symbol under the bare name of a generic routine, made
// when the name is free.
void declare_routine_generic_dummy(tabstractrecorddef* astruct, const std::string& orgname) {
  const std::string key = upper(orgname);
  TSymtable* st = astruct ? astruct->symtable.get() : symtablestack->top();
  tsym* found = astruct ? find_sym(st, key) : find_routine_name(key);
  if (!found) {
    tundefineddef* u = cundefineddef.create(false);
    auto* dummy = ctypesym.create(orgname, u);
    u->typesym = dummy;
    dummy->symoptions.include(sp_generic_dummy);
    const tfileposinfo saved = current_filepos;
    current_filepos = current_tokenpos;
    st->insert(dummy);
    st->insertdef(u);
    current_filepos = saved;
    return;
  }
  found->symoptions.include(sp_generic_dummy);
}

// A method of a generic structure is generic; one of a specialisation
// being generated is the specialisation of the generic's method at the
// same place.
void mark_method_of_generic(tprocdef* pd) {
  tabstractrecorddef* st = pd->struct_;
  if (!st || pd->parast_level() != 2) return;
  if (st->defoptions.contains(df_generic)) {
    pd->defoptions.include(df_generic);
    parse_generic = true;
    return;
  }
  if (!st->defoptions.contains(df_specialization)) return;
  if (!current_specializedef) {
    messagepos(pd->fileinfo, parser_e_explicitimplementation);
    return;
  }
  auto* gen = dyn_cast_or_null<tabstractrecorddef>(st->genericdef);
  if (!gen) internalerror(200512113);
  if (!gen->symtable) internalerror(200512114);
  int32_t index = -1;
  int32_t count = 0;
  for (tdef* d : items<tdef>(st->symtable->defs)) {
    if (d == pd) {
      index = count;
      break;
    }
    if (isa<tprocdef>(d)) ++count;
  }
  if (index < 0) internalerror(2014052301);
  tprocdef* genpd = nullptr;
  count = 0;
  for (tdef* d : items<tdef>(gen->symtable->defs)) {
    if (!isa<tprocdef>(d)) continue;
    if (count++ == index) {
      genpd = cast<tprocdef>(d);
      break;
    }
  }
  if (!genpd) internalerror(200512115);
  pd->defoptions.include(df_specialization);
  pd->genericdef = genpd;
}

}  // namespace

std::vector<TSymtable*> nested_hierarchy_tables(tabstractrecorddef* st) {
  std::vector<TSymtable*> tables;
  const TSymtable* owner = st->owner;
  if (is_struct_table(owner) && owner->owner_def)
    if (auto* outer = dyn_cast<tabstractrecorddef>(owner_def_of(owner))) tables = nested_hierarchy_tables(outer);
  if (isa<trecorddef>(st)) {
    tables.push_back(st->symtable.get());
  } else if (isa<tobjectdef>(st)) {
    std::vector<TSymtable*> own;
    for (auto* od = cast<tobjectdef>(st); od; od = od->parent) own.push_back(od->symtable.get());
    tables.insert(tables.end(), own.rbegin(), own.rend());
  }
  return tables;
}

void tgenericheadscope::push(tprocdef* pd) {
  const bool generic_struct =
      pd->struct_ && (pd->struct_->defoptions.contains(df_generic) || pd->struct_->defoptions.contains(df_specialization));
  if (generic_struct || pd->generic_param_count() > 0) {
    // The generic (or specialisation) the head belongs to is the current
    // one while its types are read.
    generic_set_ = true;
    saved_genericdef_ = current_genericdef;
    saved_specializedef_ = current_specializedef;
    saved_parse_generic_ = parse_generic;
    if (pd->struct_ && pd->struct_->defoptions.contains(df_generic)) {
      current_genericdef = pd->struct_;
      parse_generic = true;
    }
    if (pd->struct_ && pd->struct_->defoptions.contains(df_specialization)) current_specializedef = pd->struct_;
    if (pd->is_generic()) {
      current_genericdef = pd;
      parse_generic = true;
    }
  }
  // A method implemented outside its structure's body sees the types
  // declared in the structure, its owners and its ancestors.
  const bool outside_body = pd->struct_ && pd->parast_level() == 2 && !is_struct_table(symtablestack->top());
  if (outside_body) {
    tables_ = nested_hierarchy_tables(pd->struct_);
    for (TSymtable* st : tables_) symtablestack->push(st);
  }
  // Its members (the type parameters among them) are seen as from inside
  // the structure: the method's own head, and in a generic the head of a
  // routine nested in it, whose structure's tables the method's body has
  // pushed.
  if (outside_body || (generic_struct && pd->parast_level() > 2)) {
    struct_set_ = true;
    saved_struct_ = current_structdef;
    current_structdef = pd->struct_;
  }
  if (pd->generic_param_count() > 0) {
    symtablestack->push(pd->param_table.get());
    tables_.push_back(pd->param_table.get());
  }
}

tgenericheadscope::~tgenericheadscope() {
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) symtablestack->pop(*it);
  if (struct_set_) current_structdef = saved_struct_;
  if (generic_set_) {
    current_genericdef = saved_genericdef_;
    current_specializedef = saved_specializedef_;
    parse_generic = saved_parse_generic_;
  }
}

namespace {

// A qualified head names a structure only at the level of units and
// programs (inside a routine the name is a plain one).
bool at_main_level() { return symtablestack->top()->level <= 1; }

// The name part of a routine head as it is read: the name as written and
// its position, the structure the routine belongs to and its routine
// symbol once known.
struct tprocheadname {
  std::string orgname;
  tfileposinfo pos;
  tabstractrecorddef* astruct;
  tprocsym* ps = nullptr;
  bool ok = true;
  bool qualified = false;
  // `generic` came first; the routine's own generic parameters (its name
  // then has their count after "$"), and its name without them.
  bool isgeneric = false;
  std::unique_ptr<TJXHashObjectList> genericparas{};
  std::string dummyname{};
  // Parameters no routine took (after a method-resolution clause) go.
  ~tprocheadname() { free_generic_parameters(genericparas); }
};

// The generic parameters after a name part of the head (a routine's own,
// or those of a generic structure named before a method).
void read_head_generic_parameters(tprocheadname& h) {
  h.dummyname = h.orgname;
  free_generic_parameters(h.genericparas);
  h.genericparas = read_routine_generic_parameters(h.isgeneric, h.orgname);
}

// The parameters of a generic structure named again before its method:
// they must be those of its declaration.
void check_struct_generic_parameters(tprocheadname& h, const tabstractrecorddef* od) {
  if (h.genericparas && od->generic_param_count() > 0) check_method_generic_params(od, *h.genericparas);
  free_generic_parameters(h.genericparas);
}

// The parameters of a head, with the tables of its generic (or
// specialised) structure and its own type parameters seen.
void read_head_parameters(tprocdef* pd) {
  if (token != tok_lparen) return;
  tgenericheadscope scope;
  scope.push(pd);
  parse_parameter_dec(pd);
}

// The routine of the head, its parameters read when they follow.  A
// routine with type parameters of its own is generic: its head is
// recorded for its specialisations from here on.
tprocdef* create_head_routine(tprocheadname& h, uint8_t potype) {
  if (h.genericparas && current_genericdef) messagepos(h.pos, parser_f_declarationgenericinside);
  const tfileposinfo saved = current_filepos;
  current_filepos = h.pos;
  tprocdef* pd = cprocdef.create(new_routine_level(), true);
  current_filepos = saved;
  pd->fileinfo = h.pos;
  pd->procsym = h.ps;
  pd->routine_kind = static_cast<tproctypeoption>(potype);
  pd->struct_ = h.astruct;
  // Declared in the optional part of an Objective-C protocol.
  if (symtablestack->top()->currently_optional) pd->routine_options.include(po_optional);
  if (h.genericparas) {
    insert_generic_parameter_types(pd, nullptr, h.genericparas.get());
    h.genericparas.reset();
    parse_generic = true;
    if (h.ok) declare_routine_generic_dummy(h.astruct, h.dummyname);
    pd->init_genericdecl();
    if (!current_scanner->is_recording_tokens()) current_scanner->startrecordtokens(pd->generic_decl_tokens.get());
  }
  mark_method_of_generic(pd);
  read_head_parameters(pd);
  return pd;
}

// `operator TRec.+(...)`: the body of an operator declared in a record;
// true when the record declares it (pd is then the head).
bool read_record_operator(tprocheadname& h, tabstractrecorddef* od, tprocdef*& pd) {
  consume(tok_point);
  h.pos = current_tokenpos;
  read_operator_name();
  const std::string key(overloaded_names[optoken]);
  auto* member =
      optoken != tok_none ? dyn_cast_or_null<tprocsym>(find_sym(od->symtable.get(), key)) : nullptr;
  if (member) {
    h.astruct = od;
    pd = cprocdef.create(new_routine_level(), true);
    pd->fileinfo = h.pos;
    pd->procsym = member;
    pd->routine_kind = potype_operator;
    pd->struct_ = h.astruct;
    mark_method_of_generic(pd);
    read_head_parameters(pd);
    return true;
  }
  if (optoken != tok_none) messagepos(h.pos, parser_e_methodidentifierexpected);
  h.ok = false;
  h.qualified = true;
  return false;
}

// The operator of an operator head: a token, or an identifier that names
// it or the record of `TRec.Add`.  True when the head is complete.
bool read_operator_head(tprocheadname& h, tprocdef*& pd) {
  optoken = tok_none;
  if (token != tok_id) {
    read_operator_name();
    return false;
  }
  const ttoken idtok = idtoken;
  consume(tok_id);
  // `TVec<T>.Add`: an operator of a generic record.
  if (!h.astruct && mode(m_delphi) && generic_open_follows()) {
    read_head_generic_parameters(h);
    if (tabstractrecorddef* od = method_owner(h.orgname)) check_struct_generic_parameters(h, od);
    free_generic_parameters(h.genericparas);
  }
  if (!h.astruct && token == tok_point && at_main_level() && method_owner(h.orgname))
    return read_record_operator(h, method_owner(h.orgname), pd);
  optoken = operator_of_name(tok_id, idtok, h.pos);
  return false;
}

// The next name of a qualified head, looked up in the structure od.
tsym* read_qualified_name(tprocheadname& h, tabstractrecorddef* od) {
  consume(tok_point);
  h.orgname = orgpattern;
  h.pos = current_tokenpos;
  h.ok = token == tok_id;
  consume(tok_id);
  read_head_generic_parameters(h);
  return h.ok ? find_sym(od->symtable.get(), upper(h.orgname)) : nullptr;
}

// `TClass.Method` (or `TOuter.TInner.Method`: a method of a type declared
// in the class): the body of a method declared in its class.
void read_method_body_name(tprocheadname& h) {
  tabstractrecorddef* od = method_owner(h.orgname);
  if (!od) return;
  // `TList<T>.Add`: the generic's parameters named again.
  check_struct_generic_parameters(h, od);
  tsym* member = read_qualified_name(h, od);
  while (isa_and_nonnull<ttypesym>(member) && token == tok_point) {
    auto* inner = dyn_cast_or_null<tabstractrecorddef>(cast<ttypesym>(member)->typedef_);
    if (!inner || inner->typesym != member) break;
    od = inner;
    check_struct_generic_parameters(h, od);
    member = read_qualified_name(h, od);
  }
  if (auto* method = dyn_cast_or_null<tprocsym>(member)) {
    h.ps = method;
    h.astruct = od;
  } else {
    messagepos1(h.pos, parser_e_unknownclassfieldmethod, h.orgname);
    h.ok = false;
  }
}

}  // namespace

bool parse_proc_head(tabstractrecorddef* astruct, uint8_t potype, tprocdef*& pd, bool isgeneric, tprocdef* genericdef,
                     TJXHashObjectList* generictypelist) {
  tsaved<bool> saved_generic(parse_generic);
  if (genericdef) {
    // A specialisation of a generic routine: its head is replayed and the
    // arguments stand for the type parameters.
    pd = cprocdef.create(new_routine_level(), false);
    // Not registered, but held by the table the instance is built in.
    pd->maybe_put_in_symtable_stack();
    pd->fileinfo = current_tokenpos;
    pd->routine_kind = static_cast<tproctypeoption>(potype);
    pd->struct_ = astruct;
    insert_generic_parameter_types(pd, genericdef, generictypelist);
    if (token == tok_lparen) {
      tgenericheadscope scope;
      scope.push(pd);
      parse_parameter_dec(pd);
    }
    return true;
  }
  const bool isoperator = potype == potype_operator;
  tprocheadname h{orgpattern, current_tokenpos, astruct};
  h.isgeneric = isgeneric;
  if (isoperator) {
    if (read_operator_head(h, pd)) return true;
  } else {
    h.ok = token == tok_id;
    consume(tok_id);
    read_head_generic_parameters(h);
  }
  if (h.ok && !isoperator && token == tok_point) {
    if (h.astruct) {
      read_method_resolution(h.astruct, h.orgname, h.pos, h.genericparas.get(), h.dummyname);
      pd = nullptr;
      return false;
    }
    // Methods are implemented at the level of units and programs only.
    if (at_main_level()) read_method_body_name(h);
  }
  if (!h.ps && isoperator) {
    if (!h.astruct && !h.qualified && !parse_only && mode(m_delphi))
      messagepos(h.pos, parser_e_constructorsdestructors);
    h.ps = operator_symbol(h.ok ? optoken : tok_none, h.pos);
  }
  if (!h.ps) h.ps = routine_symbol(h.ok ? h.orgname : "$error", h.pos);
  pd = create_head_routine(h, potype);
  return h.ok;
}

namespace {

// The type of the first parameter of a routine, or none.
tdef* first_para_type(const tprocdef* pd) {
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (auto* p = dyn_cast<tparavarsym>(s)) return p->vardef;
  return nullptr;
}

bool has_para_of_type(const tprocdef* pd, tdef* def) {
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (auto* p = dyn_cast<tparavarsym>(s); p && equal_defs(p->vardef, def)) return true;
  return false;
}

// Initialize, Finalize and AddRef take their record as a var parameter,
// Copy a constref source and a var destination; they give nothing back
// and mark the record as one the run-time library calls them for.
void finish_management_operator(tprocdef* pd) {
  pd->result_def = voidtype;
  tabstractrecorddef* owner = pd->struct_;
  std::vector<tparavarsym*> paras;
  for (tsym* s : items<tsym>(pd->param_table->symbols))
    if (auto* p = dyn_cast<tparavarsym>(s)) paras.push_back(p);
  auto is_own = [&](const tparavarsym* p, tvarspez spez) {
    return owner && p->varspez == spez && equal_defs(p->vardef, owner);
  };
  const bool ok = optoken == tok_op_copy
                      ? paras.size() == 2 && is_own(paras[0], vs_constref) && is_own(paras[1], vs_var)
                      : paras.size() == 1 && is_own(paras[0], vs_var);
  if (!ok || !owner || owner->typ != recorddef) {
    messagepos(pd->fileinfo, parser_e_impossibleoperator);
    return;
  }
  cast<trecordsymtable>(owner->symtable.get())->includemanagementoperator(
      token2managementoperator(optoken));
}

// The rules that only operator heads have: the result name, the result
// type and which operators may be declared for the operand types.
void finish_operator_head(tprocdef* pd, bool isclassmethod, tabstractrecorddef* astruct) {
  pd->routine_options.include(po_overload);
  if (pd->procsym && pd->procsym->owner) pd->procsym->owner->options.include(opt_has_operators);
  if (pd->parast_level() > 2) messagepos(pd->fileinfo, parser_e_localoperatorsnot);
  if (isclassmethod) {
    pd->routine_options.include(po_class);
    pd->routine_options.include(po_static);
  }
  if (token == tok_id) {
    pd->setresultname(orgpattern);
    consume(tok_id);
  } else if (!mode(m_result)) {
    consume(tok_id);
  }
  if (optoken >= tok_op_initialize && optoken <= tok_op_copy) {
    finish_management_operator(pd);
    return;
  }
  if (token != tok_colon) {
    consume(tok_colon);
    pd->result_def = generrordef.get();
    consume_all_until(tok_semicolon);
    return;
  }
  consume(tok_colon);
  tdef* def = nullptr;
  single_type(def, tsingletypeoptions{stoAllowSpecialization});
  pd->result_def = def;
  // A name that is no operator was reported already.
  if (optoken == tok_none) return;
  tabstractrecorddef* owner = pd->struct_;
  if (isclassmethod && !(owner && (equal_defs(def, owner) || has_para_of_type(pd, owner)))) {
    if (owner)
      messagepos1(pd->fileinfo, parser_e_eitherresultleastone, owner->rttiname());
    else
      messagepos(pd->fileinfo, type_e_typeidentifierexpected);
  } else if (!owner || astruct) {
    tdef* first = first_para_type(pd);
    if ((optoken == tok_assign || optoken == tok_op_explicit) && first && equal_defs(def, first) &&
        def->typ != undefineddef && first->typ != undefineddef)
      messagepos(pd->fileinfo, parser_e_impossibleoverload);
    else if (optoken != tok_none && !isoperatoracceptable(pd, optoken))
      messagepos(pd->fileinfo, parser_e_impossibleoperator);
  }
}

}  // namespace

// The result type after the parameter list, per routine kind.
void parse_proc_dec_finish(tprocdef* pd, bool isclassmethod, tabstractrecorddef* astruct) {
  tgenericheadscope scope;
  scope.push(pd);
  if (pd->routine_kind == potype_operator) {
    finish_operator_head(pd, isclassmethod, astruct);
  } else if (pd->routine_kind == potype_function) {
    if (try_to_consume(tok_colon)) {
      tdef* def = nullptr;
      single_type(def, tsingletypeoptions{stoAllowSpecialization});
      pd->result_def = def;
    } else if (parse_only || mode(m_repeatforward)) {
      // Only an implementation after an earlier declaration may leave
      // the result out.
      consume(tok_colon);
      consume_all_until(tok_semicolon);
    }
  }
  if (pd->result_def && pd->result_def->typ == filedef) messagepos(pd->fileinfo, parser_e_illegalfunctionresult);
  if (!check_proc_directive(false)) {
    if (token == tok_colon && !is_void(pd->result_def)) {
      message(parser_e_fieldscannotappearafter);
      consume_all_until(tok_semicolon);
    }
    consume(tok_semicolon);
  }
}

tprocdef* parse_proc_dec(bool isclassmethod, tabstractrecorddef* astruct, bool isgeneric) {
  uint8_t potype = potype_procedure;
  switch (token) {
    case tok_kw_procedure: break;
    case tok_kw_function: potype = potype_function; break;
    case tok_kw_constructor: potype = isclassmethod ? potype_class_constructor : potype_constructor; break;
    case tok_kw_destructor: potype = isclassmethod ? potype_class_destructor : potype_destructor; break;
    default: potype = potype_operator; break;
  }
  tprocdef* pd = nullptr;
  if (potype == potype_operator) {
    // The operator's name is read as in a routine body (in a type block
    // `<=` would be two tokens and `^` a pointer type).
    tsaved<tblock_type> body(block_type, bt_body);
    consume(token);
    parse_proc_head(astruct, potype, pd);
  } else {
    consume(token);
    parse_proc_head(astruct, potype, pd, isgeneric && (potype == potype_procedure || potype == potype_function));
  }
  // A method resolution clause declares no routine.
  if (!pd) return nullptr;
  if (isclassmethod && potype != potype_operator) pd->routine_options.include(po_class);
  if (potype == potype_class_constructor || potype == potype_class_destructor) {
    pd->result_def = voidtype;
  } else if (pd->struct_ && pd->struct_->typ == objectdef) {
    // A constructor gives back its instance (an object's tells whether
    // it was made), a destructor nothing.
    if (potype == potype_constructor && is_objectpascal_helper(pd->struct_))
      // A helper's constructor makes an instance of the type it extends.
      pd->result_def = cast<tobjectdef>(pd->struct_)->extended_def;
    else if (potype == potype_constructor)
      // An upcast: the two arms of the choice have one type.
      pd->result_def = is_object(pd->struct_) ? static_cast<tdef*>(pasbool8type) : pd->struct_;
    else if (potype == potype_destructor)
      pd->result_def = voidtype;
  } else if (potype == potype_constructor && pd->struct_) {
    // A record's constructor gives back the record it fills.
    pd->result_def = pd->struct_;
  } else if (potype == potype_destructor && pd->struct_) {
    pd->result_def = voidtype;
  } else if (potype == potype_constructor || potype == potype_destructor) {
    messagepos(pd->fileinfo, parser_e_constructorsdestructors);
  }
  parse_proc_dec_finish(pd, isclassmethod, astruct);
  return pd;
}

// ---------------------------------------------------------------------------
// Directives

namespace {

using tdirectivehandler = void (*)(tabstractprocdef* pd);
using tproctypeoptions = tset<tproctypeoption, 4>;

// The routine definition a handler of routines only works on; a routine
// type there is internal error err.
tprocdef* routine_only(tabstractprocdef* pd, int64_t err) {
  if (pd->typ != procdef) internalerror(err);
  return cast<tprocdef>(pd);
}

bool is_nested_head(const tabstractprocdef* pd) { return pd->parast_level() > 2; }

// A string or character constant after a directive word.
std::string read_name_constant() { return get_stringconst(); }

// `: number` of compilerproc, internconst and internproc: the number of
// the intrinsic the routine stands for (32-bit signed, kept in 16 bits).
bool read_intrinsic_number(tprocdef* pd) {
  const Tconstexprint v = get_intconst();
  const bool fits = v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
  if (!fits) {
    message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "2147483647");
    return false;
  }
  pd->extnumber = static_cast<uint16_t>(v.uvalue);
  return true;
}

// A name given in the source for an assembler symbol: written as it stands,
// so a character that would end or quote the symbol is refused.
std::string get_symbol_name_const() {
  const tfileposinfo pos = current_filepos;
  std::string name = get_stringconst();
  const auto fits = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '$' || c == '@';
  };
  if (name.empty() || !std::all_of(name.begin(), name.end(), fits)) {
    // Control characters are shown as #n, so the message stays one line.
    std::string shown;
    for (unsigned char c : name)
      shown += c < 0x20 || c >= 0x7f ? "#" + std::to_string(c) : std::string(1, static_cast<char>(c));
    messagepos1(pos, parser_e_illegalsymbolname, shown);
    name = "$illegal";
  }
  return name;
}

void add_alias(tprocdef* pd, const std::string& name) {
  if (!name.empty()) pd->alias_names.insert(name);
}

// The object type a method belongs to, or none (records, plain routines).
tobjectdef* owning_object(const tprocdef* pd) { return dyn_cast_or_null<tobjectdef>(pd->struct_); }

bool owned_by_helper(const tprocdef* pd) {
  const tobjectdef* owner = owning_object(pd);
  return owner && owner->objecttype == odt_helper;
}

// Helpers have no class record of their own: the directives of slots are
// refused in them outside the Delphi dialect.
bool refused_in_helper(const tprocdef* pd, const char* directive) {
  if (!owned_by_helper(pd)) return false;
  if (current_settings.modeswitches.contains(m_objzrk)) message1(parser_e_notallowedhelpertypes, directive);
  return true;
}

void handle_abstract(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200304269);
  const tobjectdef* owner = owning_object(pd);
  if (owned_by_helper(pd)) {
    message1(parser_e_notallowedhelpertypes, "ABSTRACT");
  } else if (owner && owner->object_options.contains(oo_is_sealed)) {
    message(parser_e_sealedclasscannot);
  } else if (pd->routine_options.contains(po_virtual)) {
    // (The class counts its abstract methods when the method is added.)
    pd->routine_options.include(po_abstract);
  } else {
    message(parser_e_onlyvirtualmethods);
  }
  pd->setforwarddef(false);
}

void handle_alias(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200304266);
  consume(tok_colon);
  add_alias(pd, get_symbol_name_const());
  pd->routine_options.include(po_has_public_name);
}

void handle_asmname(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200304267);
  add_alias(pd, target_info.c_symbol_prefix + read_name_constant());
  pd->setforwarddef(false);
}

void handle_compilerproc(tabstractprocdef* d) {
  auto* pd = dyn_cast<tprocdef>(d);
  if (!pd || !try_to_consume(tok_colon)) return;
  read_intrinsic_number(pd);
}

void handle_dispid(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200604301);
  tnodeptr e = comp_expr({});
  if (!is_constintnode(e.get())) {
    message(parser_e_dispatchidsmustordinal);
    return;
  }
  const Tconstexprint v = node_as<tordconstnode>(e).value;
  const bool fits = v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
  if (!fits) {
    message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "2147483647");
    return;
  }
  pd->dispid = static_cast<int32_t>(v.svalue());
}

void handle_export(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200304264);
  if (pd->struct_)
    message(parser_e_methodscannotexported);
  else if (is_nested_head(pd))
    message(parser_e_exportdeclaredfunctions);
}

// external ['library' [name 'n' | index n]] | external name 'n'
void handle_external(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2003042615);
  pd->setforwarddef(false);
  if (is_nested_head(pd)) message(parser_e_cannotdeclarelocal);
  const auto read_import_name = [pd] {
    consume(tok_id);
    const tfileposinfo pos = current_filepos;
    std::string name = get_symbol_name_const();
    if (name == "$illegal") return;
    if (name.empty()) {
      messagepos(pos, parser_e_importnamerequired);
      return;
    }
    pd->import_name = name;
    pd->routine_options.include(po_has_importname);
  };
  if (token != tok_semicolon && !token_is(tok_kw_name)) {
    std::string lib = read_name_constant();
    if (extractfileext(lib).empty()) lib += target_info.ext_sharedlib;
    if (lib.compare(0, target_info.prefix_sharedlib.size(), target_info.prefix_sharedlib) != 0)
      lib = target_info.prefix_sharedlib + lib;
    pd->import_dll = lib;
    pd->routine_options.include(po_has_importdll);
    bool numbered = false;
    if (token_is(tok_kw_name)) {
      read_import_name();
    } else if (token_is(tok_kw_index)) {
      consume(tok_id);
      const Tconstexprint v = get_intconst();
      if (v.is_signed && v.svalue() < 0) {
        message(parser_e_rangecheckerrorwhile);
      } else if (v.uvalue > 65535) {
        message(parser_e_rangecheckerrorwhile);
      } else {
        pd->import_nr = static_cast<uint16_t>(v.uvalue);
        numbered = true;
      }
    }
    if (!numbered && !pd->import_name) {
      pd->import_name = pd->procsym->getrealname();
      pd->routine_options.include(po_has_importname);
    }
  } else if (token_is(tok_kw_name)) {
    read_import_name();
  }
}

void handle_far(tabstractprocdef* d) { d->declared_far(); }
void handle_near(tabstractprocdef* d) { d->declared_near(); }

void handle_final(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200910170);
  if (owned_by_helper(pd) && current_settings.modeswitches.contains(m_objzrk)) {
    message1(parser_e_notallowedhelpertypes, "FINAL");
  } else if (pd->routine_options.contains(po_virtual))
    pd->routine_options.include(po_final);
  else
    message(parser_e_onlyvirtualmethodsfinal);
}

void handle_forward(tabstractprocdef* d) { routine_only(d, 200304265)->setforwarddef(true); }

void handle_hardfloat(tabstractprocdef*) {
  if (current_settings.module_switches.contains(ms_fpu_emulation)) message(parser_e_hardfloatdirectivecannot);
}

void handle_internconst(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200304268);
  consume(tok_colon);
  read_intrinsic_number(pd);
}

// A routine of the internal convention is always its intrinsic: no body.
void handle_internproc(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2003042602);
  consume(tok_colon);
  read_intrinsic_number(pd);
  pd->setforwarddef(false);
}

void handle_interrupt(tabstractprocdef* d) {
  if (is_nested_head(d)) message(parser_e_interruptprocedurecannot);
}

// An Object Pascal message handler: not external, and exactly one
// parameter, passed by reference.
void check_message_handler(tprocdef* pd) {
  if (pd->routine_options.contains(po_external)) message2(parser_e_proceduredirectivecannot, "MESSAGE", "\"EXTERNAL\"");
  int count = 0;
  if (pd->param_table) {
    for (tsym* s : items<tsym>(pd->param_table->symbols)) {
      auto* p = dyn_cast<tparavarsym>(s);
      if (!p || p->paranr <= 9) continue;
      ++count;
      if (p->paranr == 10 && p->varspez != vs_var) messagepos(p->fileinfo, parser_e_messagehandlerstakeonly);
    }
  }
  if (count != 1) message(parser_e_messagehandlerstakeonly);
}

// The message string or number of the expression after MESSAGE.
void read_message_value(tprocdef* pd, const tobjectdef* owner, bool helper, tnodeptr& e) {
  if (is_constcharnode(e.get())) {
    pd->routine_options.include(po_message_string);
    pd->messageinf_str = std::string(1, static_cast<char>(node_as<tordconstnode>(e).value.uvalue));
  } else if (is_conststringnode(e.get())) {
    const auto& sc = node_as<tstringconstnode>(e);
    pd->routine_options.include(po_message_string);
    if (sc.len >= 256) message(parser_e_messagenametoolongmax255);
    pd->messageinf_str = sc.strdata.substr(0, 255);
  } else if (is_constintnode(e.get()) && owner && (owner->objecttype == odt_class || helper)) {
    pd->routine_options.include(po_message_int);
    const Tconstexprint v = node_as<tordconstnode>(e).value;
    const bool fits = v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
    if (!fits)
      message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "2147483647");
    else
      pd->messageinf_i = static_cast<int32_t>(v.svalue());
  } else {
    message(parser_e_illegalexpressionafter);
  }
}

void handle_message(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2003042613);
  const tobjectdef* owner = owning_object(pd);
  const bool helper = owner && owner->objecttype == odt_helper;
  const bool objc = is_objc_class_or_protocol(owner);
  if (helper) {
    if (current_settings.modeswitches.contains(m_objzrk)) message1(parser_e_notallowedhelpertypes, "MESSAGE");
  } else if (!owner || (owner->objecttype != odt_class && !objc)) {
    message(parser_e_messagedirectiveonly);
  }
  if (pd->routine_options.contains(po_message_int) || pd->routine_options.contains(po_message_string))
    message(parser_e_onlyonemessageusedper);
  if (!objc) check_message_handler(pd);
  tnodeptr e = comp_expr({});
  read_message_value(pd, owner, helper, e);
  // An Objective-C message string is the method's selector.
  if (objc && pd->routine_options.contains(po_message_string) &&
      !objcvalidselectorname(pd->messageinf_str->data(), pd->messageinf_str->size()))
    message1(type_e_invalidselectorname, *pd->messageinf_str);
}

void handle_overload(tabstractprocdef* d) { routine_only(d, 2003042612); }

void handle_override(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2003042611);
  if (refused_in_helper(pd, "OVERRIDE")) return;
  const tobjectdef* owner = owning_object(pd);
  const tobjecttyp kind = owner ? owner->objecttype : odt_none;
  // A category is an Objective-C class flagged as one once its head is read.
  if (is_objccategory(owner))
    message(parser_e_categoriesdonotoverride);
  else if (!owner || !(is_class(owner) || is_interface(owner) || kind == odt_objcclass || kind == odt_objcprotocol ||
                       kind == odt_javaclass))
    message(parser_e_overridecannotused);
  else if (pd->routine_options.contains(po_external) && kind != odt_objcclass && kind != odt_objcprotocol &&
           kind != odt_cppclass && kind != odt_javaclass && kind != odt_interfacejava)
    message2(parser_e_proceduredirectivecannot, "OVERRIDE", "\"EXTERNAL\"");
}

void handle_public(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2003042601);
  if (!token_is(tok_kw_name)) return;
  consume(tok_id);
  // A public name is one more global name of the routine (code the
  // compiler makes calls some run-time helpers by it); calls keep using
  // its mangled name, which an earlier forward or interface declaration
  // may have given out already.
  add_alias(pd, get_symbol_name_const());
  pd->routine_options.include(po_has_public_name);
}

void handle_reintroduce(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200401211);
  if (refused_in_helper(pd, "REINTRODUCE")) return;
  const tobjectdef* owner = owning_object(pd);
  const tobjecttyp kind = owner ? owner->objecttype : odt_none;
  if (!owner || !(is_class(owner) || is_interface(owner) || kind == odt_object || is_objccategory(owner) ||
                  kind == odt_javaclass))
    message(parser_e_reintroducecannotused);
}

void handle_static(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 2013032001);
  if (!pd->struct_) internalerror(2013032002);
  if (pd->routine_kind == potype_operator || !pd->routine_options.contains(po_class))
    message1(parser_e_directivenotallowedhere, "STATIC");
  pd->routine_options.include(po_static);
}

void handle_syscall(tabstractprocdef* d) {
  // No target here calls through a library base: on a routine type the
  // directive is refused as the place checks refuse others.
  auto* pd = dyn_cast<tprocdef>(d);
  if (!pd) {
    message1(parser_e_proceduredirectivenot3, "SYSCALL");
    return;
  }
  pd->setforwarddef(false);
}

void handle_virtual(tabstractprocdef* d) {
  if (d->routine_options.contains(po_external)) {
    message2(parser_e_proceduredirectivecannot, "EXTERNAL", "\"VIRTUAL\"");
    return;
  }
  tprocdef* pd = routine_only(d, 2003042610);
  const tobjectdef* owner = owning_object(pd);
  if (pd->routine_kind == potype_constructor && owner && owner->objecttype == odt_object)
    message(parser_e_virtualconstructorsonly);
  // A method with type parameters of its own (not one of a generic class).
  if (pd->is_generic()) message(parser_e_genericmethodsnotvirtual);
  if (owned_by_helper(pd) && current_settings.modeswitches.contains(m_objzrk))
    message1(parser_e_notallowedhelpertypes, "VIRTUAL");
}

void handle_weakexternal(tabstractprocdef* d) {
  if (target_info.system == system_aarch64_win64) {
    message(parser_e_weakexternalsymbolsnot);
    return;
  }
  handle_external(d);
}

void handle_winapi(tabstractprocdef* d) {
  d->calling_convention = target_info.system == system_aarch64_win64 ? pocall_stdcall : pocall_cdecl;
  d->routine_options.include(po_hascallingconvention);
}

// `enumerator MoveNext`: the method a for-in loop calls to advance, in
// place of one named MoveNext.
void handle_enumerator(tabstractprocdef* d) {
  tprocdef* pd = routine_only(d, 200910250);
  if (token != tok_id) {
    message(parser_e_enumeratoridentifier);
    return;
  }
  if (upper(pattern) == "MOVENEXT") {
    tabstractrecorddef* st = pd->struct_;
    if (st && st->object_options.contains(oo_has_enumerator_movenext)) {
      message(parser_e_onlyoneenumerator);
    } else {
      pd->calcparas();
      if (st && pd->routine_kind == potype_function && is_boolean(pd->result_def) && pd->min_param_count == 0) {
        st->object_options.include(oo_has_enumerator_movenext);
        pd->routine_options.include(po_enumerator_movenext);
      } else {
        message(parser_e_enumeratormovenext);
      }
    }
  } else {
    message1(parser_e_invalidenumerator, orgpattern);
  }
  consume(tok_id);
}

// One row of the directive table.
struct tproc_direc {
  ttoken idtok;
  tpdflags pd_flags;             // where the directive is allowed
  tdirectivehandler handler;     // reads the arguments, or none
  tproccalloption pocall;        // the convention set, or none
  tprocoptions pooption;         // the options added
  tproccalloptions mutexclpocall;  // conventions it cannot be used with
  tproctypeoptions mutexclpotype;  // routine kinds it cannot be used with
  tprocoptions mutexclpo;          // options it cannot be used with
};

constexpr tpdflags body_impl_intf = {pd_body, pd_implementation, pd_interface};
constexpr tpdflags convention_places = {pd_body, pd_implementation, pd_interface, pd_procvar};
constexpr tproctypeoptions all_structors = {potype_constructor, potype_destructor, potype_class_constructor,
                                            potype_class_destructor};
constexpr tproctypeoptions class_structors = {potype_class_constructor, potype_class_destructor};

// A calling-convention directive: only the convention.
constexpr tproc_direc convention_row(ttoken t, tproccalloption c, tproctypeoptions kinds, tprocoptions opts) {
  return {t, convention_places, nullptr, c, {}, {}, kinds, opts};
}

// The directives, searched by keyword in this order.
constexpr tproc_direc proc_direcdata[] = {
    {tok_kw_abstract, {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_javaclass}, handle_abstract,
     pocall_none, {po_abstract}, {pocall_internproc}, {}, {po_interrupt, po_export, po_inline}},
    {tok_kw_alias, {pd_body, pd_implementation, pd_notobjintf}, handle_alias, pocall_none, {}, {}, {},
     {po_external, po_inline}},
    {tok_kw_asmname, {pd_implementation, pd_interface, pd_notobjintf}, handle_asmname, pocall_cdecl,
     {po_external}, {pocall_internproc}, {}, {po_external, po_inline}},
    {tok_kw_assembler, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, nullptr, pocall_none,
     {po_assembler}, {}, {}, {po_external}},
    convention_row(tok_kw_c, pocall_cdecl, all_structors, {po_assembler, po_external}),
    {tok_kw_cblock, {pd_procvar}, nullptr, pocall_none, {po_c_block}, {}, all_structors,
     {po_assembler, po_external}},
    convention_row(tok_kw_cdecl, pocall_cdecl, all_structors, {po_assembler, po_external}),
    {tok_kw_dispid, {pd_dispinterface}, handle_dispid, pocall_none, {po_dispid}, {pocall_internproc},
     all_structors + tproctypeoptions{potype_operator}, {po_interrupt, po_external, po_inline}},
    {tok_kw_dynamic, {pd_interface, pd_object, pd_notrecord, pd_notobjintf}, handle_virtual, pocall_none,
     {po_virtual}, {pocall_internproc}, class_structors,
     {po_override, po_interrupt, po_export, po_external, po_inline}},
    {tok_kw_export, {pd_body, pd_implementation, pd_interface, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_export, pocall_none, {po_export, po_global}, {pocall_internproc}, all_structors,
     {po_interrupt, po_external, po_inline}},
    {tok_kw_external,
     {pd_implementation, pd_interface, pd_notobject, pd_notrecord, pd_notobjintf, pd_cppclass, pd_nothelper,
      pd_javaclass, pd_javainterface},
     handle_external, pocall_none, {po_external}, {pocall_syscall}, class_structors,
     {po_interrupt, po_assembler, po_export, po_public, po_inline}},
    {tok_kw_far,
     {pd_body, pd_implementation, pd_interface, pd_procvar, pd_notobject, pd_notrecord, pd_notobjintf,
      pd_nothelper},
     handle_far, pocall_none, {}, {pocall_internproc}, {}, {po_inline}},
    {tok_kw_far16,
     {pd_body, pd_implementation, pd_interface, pd_procvar, pd_notobject, pd_notrecord, pd_nothelper}, nullptr,
     pocall_far16, {}, {}, {}, {po_external}},
    {tok_kw_final, {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_javaclass}, handle_final,
     pocall_none, {po_final}, {pocall_internproc}, {}, {po_interrupt, po_export, po_inline}},
    {tok_kw_forward, {pd_implementation, pd_notobject, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_forward, pocall_none, {}, {pocall_internproc}, {}, {po_external, po_inline}},
    convention_row(tok_kw_oldzrkcall, pocall_oldzrkcall, {}, {}),
    {tok_kw_inline, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, nullptr, pocall_none,
     {po_inline}, {pocall_safecall}, all_structors,
     {po_virtual, po_interrupt, po_iocheck, po_export, po_external, po_noinline}},
    {tok_kw_noinline, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, nullptr, pocall_none,
     {po_noinline}, {}, {}, {po_external, po_inline}},
    {tok_kw_internconst, {pd_body, pd_interface, pd_notobject, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_internconst, pocall_none, {po_internconst}, {}, {potype_operator}, {}},
    {tok_kw_internproc,
     {pd_implementation, pd_interface, pd_notobject, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_internproc, pocall_internproc, {}, {}, all_structors + tproctypeoptions{potype_operator},
     {po_virtual, po_interrupt, po_iocheck, po_assembler, po_export, po_external}},
    {tok_kw_interrupt, {pd_body, pd_implementation, pd_notobject, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_interrupt, pocall_stdcall, {po_interrupt},
     {pocall_cdecl, pocall_cppdecl, pocall_far16, pocall_oldzrkcall, pocall_internproc, pocall_pascal,
      pocall_stdcall, pocall_mwpascal, pocall_sysv_abi_cdecl, pocall_ms_abi_cdecl},
     all_structors + tproctypeoptions{potype_operator}, {po_export, po_external, po_inline}},
    {tok_kw_iocheck, {pd_body, pd_implementation, pd_notobjintf}, nullptr, pocall_none, {po_iocheck},
     {pocall_internproc}, {}, {po_external}},
    {tok_kw_local, {pd_body, pd_implementation}, nullptr, pocall_none, {po_kylixlocal},
     {pocall_far16, pocall_internproc}, {}, {po_export, po_external}},
    {tok_kw_message, {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_objcclass, pd_objcprotocol},
     handle_message, pocall_none, {}, {pocall_internproc}, all_structors + tproctypeoptions{potype_operator},
     {po_interrupt, po_inline}},
    convention_row(tok_kw_mwpascal, pocall_mwpascal, {}, {}),
    {tok_kw_near, {pd_body, pd_implementation, pd_procvar, pd_notrecord, pd_notobjintf, pd_nothelper},
     handle_near, pocall_none, {}, {pocall_internproc}, {}, {}},
    {tok_kw_noreturn, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, nullptr, pocall_none,
     {po_noreturn}, {}, all_structors + tproctypeoptions{potype_operator}, {po_virtual, po_interrupt, po_iocheck}},
    {tok_kw_nostackframe, {pd_body, pd_implementation, pd_procvar, pd_notobjintf}, nullptr, pocall_none,
     {po_nostackframe}, {pocall_internproc}, {}, {}},
    {tok_kw_overload,
     {pd_body, pd_implementation, pd_interface, pd_objcclass, pd_objcprotocol, pd_javaclass, pd_javainterface},
     handle_overload, pocall_none, {po_overload}, {pocall_internproc}, {}, {}},
    {tok_kw_override,
     {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_objcclass, pd_javaclass, pd_javainterface},
     handle_override, pocall_none, {po_virtual, po_override}, {pocall_internproc}, {},
     {po_virtual, po_interrupt, po_export, po_inline}},
    convention_row(tok_kw_pascal, pocall_pascal, all_structors, {po_external}),
    {tok_kw_public, {pd_body, pd_implementation, pd_interface, pd_notobject, pd_notrecord, pd_notobjintf,
                     pd_nothelper},
     handle_public, pocall_none, {po_public, po_global}, {pocall_internproc}, {}, {po_external, po_inline}},
    convention_row(tok_kw_register, pocall_register, all_structors, {po_external}),
    {tok_kw_reintroduce, {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_objcclass, pd_javaclass},
     handle_reintroduce, pocall_none, {po_reintroduce}, {pocall_internproc}, {},
     {po_override, po_interrupt, po_export, po_external, po_inline}},
    convention_row(tok_kw_safecall, pocall_safecall, all_structors, {po_external}),
    convention_row(tok_kw_softfloat, pocall_softfloat, all_structors, {}),
    {tok_kw_static,
     {pd_body, pd_implementation, pd_interface, pd_object, pd_record, pd_notobjintf, pd_javaclass},
     handle_static, pocall_none, {po_static}, {pocall_internproc}, all_structors,
     {po_virtual, po_interrupt, po_export}},
    convention_row(tok_kw_stdcall, pocall_stdcall, all_structors, {po_external}),
    {tok_kw_syscall, {pd_implementation, pd_interface, pd_procvar}, handle_syscall, pocall_syscall, {}, {},
     all_structors, {po_interrupt, po_assembler, po_export, po_external}},
    {tok_kw_virtual, {pd_interface, pd_object, pd_notrecord, pd_notobjintf, pd_javaclass}, handle_virtual,
     pocall_none, {po_virtual}, {pocall_internproc}, class_structors,
     {po_static, po_override, po_interrupt, po_export, po_inline}},
    convention_row(tok_kw_cppdecl, pocall_cppdecl, all_structors, {po_virtual, po_assembler, po_external}),
    {tok_kw_varargs, {pd_implementation, pd_interface, pd_procvar, pd_objcclass, pd_objcprotocol}, nullptr,
     pocall_none, {po_variable_args},
     {pocall_far16, pocall_oldzrkcall, pocall_internproc, pocall_register, pocall_mwpascal}, {},
     {po_interrupt, po_assembler, po_inline}},
    {tok_kw_compilerproc, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, handle_compilerproc,
     pocall_none, {po_compilerproc}, {}, all_structors, {po_interrupt}},
    {tok_kw_weakexternal,
     {pd_implementation, pd_interface, pd_notobject, pd_notrecord, pd_notobjintf, pd_cppclass, pd_nothelper},
     handle_weakexternal, pocall_none, {po_external, po_weakexternal}, {pocall_internproc, pocall_syscall},
     class_structors, {po_interrupt, po_assembler, po_export, po_public, po_inline}},
    {tok_kw_winapi, convention_places, handle_winapi, pocall_none, {},
     {pocall_cdecl, pocall_stdcall, pocall_mwpascal, pocall_sysv_abi_cdecl, pocall_ms_abi_cdecl}, all_structors,
     {po_external}},
    {tok_kw_enumerator, {pd_interface, pd_object, pd_record}, handle_enumerator, pocall_none, {},
     {pocall_internproc}, {}, {po_interrupt, po_export, po_external, po_inline}},
    {tok_kw_rtlproc, {pd_body, pd_implementation, pd_interface, pd_notobjintf}, nullptr, pocall_none,
     {po_rtl_procedure}, {}, all_structors, {po_interrupt}},
    {tok_kw_hardfloat, convention_places, handle_hardfloat, pocall_hardfloat, {}, {}, all_structors, {}},
    convention_row(tok_kw_sysv_abi_default, pocall_sysv_abi_default, all_structors, {po_interrupt}),
    convention_row(tok_kw_sysv_abi_cdecl, pocall_sysv_abi_cdecl, all_structors, {po_interrupt}),
    convention_row(tok_kw_ms_abi_default, pocall_ms_abi_default, all_structors, {po_interrupt}),
    convention_row(tok_kw_ms_abi_cdecl, pocall_ms_abi_cdecl, all_structors, {po_interrupt}),
    convention_row(tok_kw_vectorcall, pocall_vectorcall, all_structors, {po_interrupt}),
};
static_assert(std::size(proc_direcdata) == 53);

// The conventions of this processor; a directive naming another sets
// StdCall.
constexpr tproccalloptions supported_calling_conventions = {
    pocall_cdecl, pocall_cppdecl, pocall_internproc, pocall_safecall,
    pocall_stdcall, pocall_softfloat, pocall_mwpascal, pocall_interrupt};

const tproc_direc* find_proc_directive_index(ttoken tok) {
  for (const tproc_direc& r : proc_direcdata)
    if (r.idtok == tok) return &r;
  return nullptr;
}

// The row of the current word: its keyword, or the token of a keyword.
const tproc_direc* current_directive() {
  if (token != tok_id) return nullptr;
  return find_proc_directive_index(idtoken);
}

std::string directive_text(const tproc_direc& r) { return std::string(ARRAYTOKENINFO[r.idtok].str); }

bool top_table_is(tsymtablekind k) { return symtablestack->top() && symtablestack->top()->kind == k; }

bool is_hint_word() {
  return idtoken == tok_kw_deprecated || idtoken == tok_kw_experimental || idtoken == tok_kw_library ||
         idtoken == tok_kw_platform || idtoken == tok_kw_unimplemented;
}

// The conflicts of the row with what the definition already has: error
// 03128 at the directive.
bool conflicts(const tproc_direc& r, const tabstractprocdef* pd, const tfileposinfo& pos) {
  const std::string text = directive_text(r);
  if (r.mutexclpotype.contains(pd->routine_kind)) {
    messagepos2(pos, parser_e_proceduredirectivecannot, text,
                std::string(proctypeoptionkeywords[pd->routine_kind]));
    return true;
  }
  if (r.mutexclpocall.contains(pd->calling_convention)) {
    messagepos2(pos, parser_e_proceduredirectivecannot, text,
                "\"" + upper(std::string(proccalloptionstr[pd->calling_convention])) + "\"");
    return true;
  }
  const tprocoptions common = r.mutexclpo * pd->routine_options;
  if (!common.empty()) {
    messagepos2(pos, parser_e_proceduredirectivecannot, text, get_first_proc_str(common));
    return true;
  }
  return false;
}

void set_convention(const tproc_direc& r, tabstractprocdef* pd, const tfileposinfo& pos) {
  tproccalloption c = r.pocall;
  if (parserrunstate.replaced_conventions.contains(c)) c = pocall_stdcall;
  if (pd->routine_options.contains(po_hascallingconvention))
    messagepos2(pos, parser_w_overridingcalling, std::string(proccalloptionstr[pd->calling_convention]),
                std::string(proccalloptionstr[c]));
  if (!supported_calling_conventions.contains(c)) {
    // Said once: later uses of the directive in the run set StdCall.
    messagepos1(pos, parser_w_callingconvention, std::string(proccalloptionstr[c]));
    parserrunstate.replaced_conventions.include(c);
    c = pocall_stdcall;
  }
  pd->calling_convention = c;
  pd->routine_options.include(po_hascallingconvention);
}

// Whether the directive has no effect on this routine (a method directive
// on a plain routine).
bool ignored_here(const tproc_direc& r, const tabstractprocdef* d) {
  const auto* pd = dyn_cast<tprocdef>(d);
  if (!pd) return false;
  if ((r.pd_flags.contains(pd_object) || r.pd_flags.contains(pd_record)) && !pd->struct_) return true;
  // Rows without effect on the methods of some kinds of structure.
  const tdef* owner = pd->struct_;
  if (!owner) return false;
  const tpdflags& f = r.pd_flags;
  return (f.contains(pd_notobjintf) && is_interface(owner)) ||
         (is_dispinterface(owner) && !f.contains(pd_dispinterface)) ||
         (is_objcclass(owner) && !f.contains(pd_objcclass)) ||
         (is_objcprotocol(owner) && !f.contains(pd_objcprotocol)) ||
         (is_objectpascal_helper(owner) && f.contains(pd_nothelper));
}

bool misplaced(const tproc_direc& r, const tpdflags& pdflags, const tfileposinfo& pos) {
  const std::string text = directive_text(r);
  if (pdflags.contains(pd_interface) && !r.pd_flags.contains(pd_interface)) {
    messagepos1(pos, parser_e_proceduredirectivenot, text);
    return true;
  }
  if (pdflags.contains(pd_implementation) && !r.pd_flags.contains(pd_implementation)) {
    messagepos1(pos, parser_e_proceduredirectivenot2, text);
    return true;
  }
  if (pdflags.contains(pd_procvar) && !r.pd_flags.contains(pd_procvar)) {
    messagepos1(pos, parser_e_proceduredirectivenot3, text);
    return true;
  }
  return false;
}

// Reads the directive that the current identifier names; false when it
// names none here (nothing is consumed then).
bool parse_one_directive(tabstractprocdef* pd, tpdflags& pdflags) {
  if (mode(m_hintdirective) && is_hint_word()) {
    // Hints are read by the caller, except on a routine in the Delphi modes.
    auto* rd = dyn_cast<tprocdef>(pd);
    if (!mode(m_delphi) || !rd) return false;
    while (try_consume_hintdirective(rd->symoptions, rd->deprecated_msg))
      if (token != tok_id) break;
    return true;
  }
  if (idtoken == tok_kw_c && !mode(m_macpas)) return false;
  const tproc_direc* r = current_directive();
  if (!r) {
    const bool quiet = !(pdflags * tpdflags{pd_object, pd_record, pd_procvar, pd_objcclass, pd_objcprotocol}).empty();
    if (!quiet && idtoken != tok_kw_generic && idtoken != tok_kw_property)
      message1(parser_w_unknownprocedure, pattern);
    return false;
  }
  if (r->pd_flags.contains(pd_notobject) && top_table_is(object_table)) return false;
  if (r->pd_flags.contains(pd_notrecord) && top_table_is(record_table)) return false;
  const tfileposinfo pos = current_tokenpos;
  consume(tok_id);
  if (conflicts(*r, pd, pos)) return true;
  if (r->pocall != pocall_none) set_convention(*r, pd, pos);
  if (ignored_here(*r, pd)) return true;
  if (misplaced(*r, pdflags, pos)) return true;
  if (!r->pd_flags.contains(pd_body)) pdflags.exclude(pd_body);
  pd->routine_options += r->pooption;
  if (r->handler) r->handler(pd);
  return true;
}

}  // namespace

bool check_proc_directive(bool isprocvar) {
  const tproc_direc* r = current_directive();
  if (!r) return false;
  if (r->idtok == tok_kw_c && !mode(m_macpas)) return false;
  if (isprocvar && !r->pd_flags.contains(pd_procvar)) return false;
  // Inside an object or class body, public starts a visibility section.
  if (r->idtok == tok_kw_public && top_table_is(object_table)) return false;
  return true;
}

void parse_proc_directives(tabstractprocdef* pd, tpdflags& pdflags) {
  const bool isprocvar = pd->typ == procvardef;
  // Mac Pascal's {$Z+}: the routine is public under its C name.
  if (auto* mpd = dyn_cast<tprocdef>(pd);
      mpd && mode(m_macpas) && current_settings.localswitches.contains(ls_mac_public) && mpd->procsym) {
    mpd->alias_names.insert(target_info.c_symbol_prefix + mpd->procsym->getrealname());
    mpd->routine_options += tprocoptions{po_public, po_has_public_name, po_global};
  }
  // A method of an imported (external) C++ or Objective-C class has its body elsewhere.
  if (auto* mpd = dyn_cast<tprocdef>(pd)) {
    if (auto* od = dyn_cast_or_null<tobjectdef>(mpd->struct_); od && od->object_options.contains(oo_is_external))
      mpd->make_external();
  }
  if (pd->routine_kind == potype_class_constructor || pd->routine_kind == potype_class_destructor)
    pd->routine_options += tprocoptions{po_class, po_static};
  while (token == tok_id || (!mode(m_prefixedattributes) && token == tok_lbracket)) {
    bool res;
    if (!mode(m_prefixedattributes) && try_to_consume(tok_lbracket)) {
      do {
        parse_one_directive(pd, pdflags);
      } while (try_to_consume(tok_comma));
      consume(tok_rbracket);
      res = true;
    } else {
      res = parse_one_directive(pd, pdflags);
    }
    if (!res || (block_type == bt_const_type && token == tok_equal)) break;
    if (check_proc_directive(isprocvar)) continue;
    if (pdflags.contains(pd_procvar)) {
      if (token == tok_equal || token == tok_rparen || token == tok_kw_end) break;
      consume(tok_semicolon);
      // A further directive, or the end of the type's declaration.
      if (!check_proc_directive(true)) break;
      continue;
    }
    consume(tok_semicolon);
  }
  const bool forward = isa<tprocdef>(pd) && cast<tprocdef>(pd)->getforwarddef() && !pdflags.contains(pd_body);
  if (pd->routine_options.contains(po_nostackframe) && !pd->routine_options.contains(po_assembler) && !forward)
    message(parser_e_procedurefunction2);
}

void parse_var_proc_directives(tsym* sym) {
  tdef* def = nullptr;
  switch (sym->typ) {
    case fieldvarsym:
    case staticvarsym:
    case localvarsym:
    case paravarsym: def = cast<tabstractvarsym>(sym)->vardef; break;
    case typesym: def = cast<ttypesym>(sym)->typedef_; break;
    default: internalerror(2003042617);
  }
  if (!def || def->typ != procvardef) internalerror(2003042618);
  tpdflags pdflags{pd_procvar};
  parse_proc_directives(cast<tprocvardef>(def), pdflags);
}

// ---------------------------------------------------------------------------
// Merging with earlier declarations

namespace {

void ensure_paras(tprocdef* pd) {
  if (!pd->params) pd->calcparas();
}

// The parameter lists of the two compare exact (kind and options as the
// match asks) and so do their results.
bool heads_equal(tprocdef* a, tprocdef* b, tcompare_paras_type kind, tcompare_paras_options opts,
                 bool& paras_equal) {
  ensure_paras(a);
  ensure_paras(b);
  paras_equal = compare_paras(a->params.get(), b->params.get(), kind, opts) == te_exact;
  if (!paras_equal) return false;
  // The type parameters of two heads of one generic routine stand for
  // each other.
  if (opts.contains(cpo_generic) &&
      equal_genfunc_paradefs(a->result_def, b->result_def, a->param_table.get(), b->param_table.get()))
    return true;
  return compare_defs(a->result_def, b->result_def, nothingn) == te_exact;
}

bool zrk_modes() { return mode(m_zrk) || mode(m_objzrk); }

// The conventions of a forward declaration and its completion.
void match_conventions(tprocdef* fwpd, tprocdef* currpd) {
  if (fwpd->calling_convention == currpd->calling_convention) return;
  const bool fw_explicit = fwpd->routine_options.contains(po_hascallingconvention);
  const bool curr_explicit = currpd->routine_options.contains(po_hascallingconvention);
  if (mode(m_delphi) && !(fw_explicit && curr_explicit)) {
    if (!curr_explicit) {
      currpd->calling_convention = fwpd->calling_convention;
    } else {
      fwpd->calling_convention = currpd->calling_convention;
    }
    return;
  }
  messagepos(currpd->fileinfo, parser_e_callingconventiondoesnt);
  currpd->procsym->write_parameter_lists(currpd);
  currpd->calling_convention = fwpd->calling_convention;
}

// Upper-case parameter names of the two heads must agree.
void check_parameter_names(tprocdef* fwpd, tprocdef* currpd) {
  std::vector<tparavarsym*> a, b;
  for (tsym* s : items<tsym>(fwpd->param_table->symbols))
    if (auto* p = dyn_cast<tparavarsym>(s)) a.push_back(p);
  for (tsym* s : items<tsym>(currpd->param_table->symbols))
    if (auto* p = dyn_cast<tparavarsym>(s)) b.push_back(p);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i]->symoptions.contains(sp_implicitrename) || b[i]->symoptions.contains(sp_implicitrename)) continue;
    if (a[i]->getname() != b[i]->getname()) {
      messagepos3(currpd->fileinfo, parser_e_functionheaderdoesnt2, currpd->procsym->getrealname(),
                  a[i]->getrealname(), b[i]->getrealname());
      return;
    }
  }
}

// The checks of a completion whose head matches its forward declaration;
// false after an error (nothing is merged then).
bool completion_fits(tprocdef* fwpd, tprocdef* currpd) {
  bool ok = true;
  if (fwpd->getforwarddef() && currpd->getforwarddef()) {
    messagepos1(currpd->fileinfo, parser_e_functionalreadydeclared, currpd->fullprocname(false));
    ok = false;
  }
  if (fwpd->calling_convention == pocall_internproc) currpd->calling_convention = pocall_internproc;
  if (currpd->calling_convention == pocall_internproc) fwpd->calling_convention = pocall_internproc;
  tprocoptions compared = {po_class, po_method_pointer};
  if (zrk_modes()) compared += tprocoptions{po_interrupt, po_variable_args};
  const bool options_differ = (fwpd->routine_options * compared) != (currpd->routine_options * compared);
  const bool overload_added =
      currpd->routine_options.contains(po_overload) && !fwpd->routine_options.contains(po_overload);
  const bool noreturn_added =
      currpd->routine_options.contains(po_noreturn) && !fwpd->routine_options.contains(po_noreturn);
  if (options_differ || fwpd->routine_kind != currpd->routine_kind || overload_added || noreturn_added) {
    messagepos1(currpd->fileinfo, parser_e_functionheaderdoesnt, fwpd->fullprocname(false));
    currpd->procsym->write_parameter_lists(currpd);
    ok = false;
  }
  if (fwpd->routine_options.contains(po_external)) {
    messagepos(currpd->fileinfo, parser_e_procedurealreadydeclared);
    ok = false;
  }
  if (fwpd->routine_options.contains(po_virtual)) {
    const tprocoptions bad =
        currpd->routine_options * tprocoptions{po_static, po_override, po_interrupt, po_export, po_inline};
    if (!bad.empty()) {
      messagepos2(currpd->fileinfo, parser_e_proceduredirectivecannot, "VIRTUAL", get_first_proc_str(bad));
      ok = false;
    }
  }
  if (mode(m_repeatforward) || currpd->min_param_count > 0) check_parameter_names(fwpd, currpd);
  return ok;
}

// The completion takes the earlier definition over.
void merge_into_forward(tprocdef* fwpd, tprocdef*& currpd) {
  fwpd->setforwarddef(currpd->getforwarddef());
  fwpd->sethasforward(true);
  fwpd->routine_options += currpd->routine_options;
  if (fwpd->routine_options.contains(po_kylixlocal) && fwpd->owner &&
      fwpd->owner->kind == global_table)
    messagepos(fwpd->fileinfo, type_e_cantexportsubroutine);
  if (fwpd->extnumber == 65535) fwpd->extnumber = currpd->extnumber;
  // The alias names move to the front of the earlier list, in order.
  std::vector<std::string> aliases;
  for (const std::string& s : strings(currpd->alias_names)) aliases.push_back(s);
  for (auto it = aliases.rbegin(); it != aliases.rend(); ++it) fwpd->alias_names.insert(*it);
  fwpd->fileinfo = currpd->fileinfo;
  if (fwpd->funcret_sym) fwpd->funcret_sym->fileinfo = currpd->fileinfo;
  if (const std::optional<std::string> name = currpd->getresultname()) fwpd->setresultname(*name);
  if (currpd->import_dll) fwpd->import_dll = currpd->import_dll;
  if (currpd->import_name) fwpd->import_name = currpd->import_name;
  fwpd->import_nr = currpd->import_nr;
  // A run-time helper is looked up by its compiler routine name once its
  // body is known.
  if (fwpd->routine_options.contains(po_compilerproc)) fwpd->setcompilerprocname();
  if (currpd->owner)
    currpd->owner->deletedef(currpd);
  else
    delete currpd;
  currpd = fwpd;
}

// Overloads need the directive outside the default modes.
bool overload_refused(tprocdef* fwpd, tprocdef* currpd) {
  if (zrk_modes()) return false;
  const bool fw_over = fwpd->routine_options.contains(po_overload);
  const bool curr_over = currpd->routine_options.contains(po_overload);
  if (fw_over || curr_over) {
    if (!fwpd->gethasforward() && !currpd->struct_ && fwpd->getforwarddef() == currpd->getforwarddef() &&
        !(fw_over && curr_over)) {
      messagepos1(currpd->fileinfo, parser_e_notalldeclarations, currpd->procsym->getrealname());
      return true;
    }
    return false;
  }
  if (!fwpd->getforwarddef()) {
    if (mode(m_tp))
      messagepos(currpd->fileinfo, parser_e_procedureoverloading);
    else
      messagepos1(currpd->fileinfo, parser_e_notalldeclarations, currpd->procsym->getrealname());
    return true;
  }
  return false;
}

}  // namespace

bool is_method_of_other_module(const tprocdef* pd) {
  const tabstractrecorddef* st = pd->struct_;
  return st && !pd->defoptions.contains(df_specialization) && !st->defoptions.contains(df_specialization) &&
         st->owner && !st->owner->iscurrentunit();
}

bool proc_add_definition(tprocdef*& currpd) {
  tprocsym* ps = currpd->procsym;
  // A method of a structure of another module is never completed here
  // (the routine reader reports it).
  if (is_method_of_other_module(currpd)) return false;
  bool result_only_difference = false;
  for (tprocdef* fwpd : items<tprocdef>(ps->procdeflist)) {
    if (fwpd == currpd) return true;
    if (fwpd->procsym != ps) continue;
    tcompare_paras_options match_opts = {cpo_ignorehidden, cpo_openequalisexact, cpo_ignoreuniv};
    const bool generic = fwpd->is_generic() && currpd->is_generic();
    if (generic) match_opts.include(cpo_generic);
    ensure_paras(currpd);
    const bool bare = !mode(m_repeatforward) && !currpd->getforwarddef() && is_bareprocdef(currpd);
    bool paras_equal = false;
    const bool matched = (bare && !fwpd->routine_options.contains(po_overload)) ||
                         heads_equal(fwpd, currpd, cp_none, match_opts, paras_equal);
    if (matched) {
      if (!fwpd->getforwarddef()) {
        if (fwpd->routine_options.contains(po_abstract)) {
          messagepos(currpd->fileinfo, parser_e_abstractmethodsshouldnt);
        } else {
          messagepos(currpd->fileinfo, parser_e_overloadedfunctionssame);
          ps->write_parameter_lists(currpd);
        }
        break;
      }
      const bool conventions_differed = fwpd->calling_convention != currpd->calling_convention;
      match_conventions(fwpd, currpd);
      if (fwpd->routine_options.contains(po_static) && !currpd->routine_options.contains(po_static)) {
        // A static class method has no self: the one its body's head got goes.
        currpd->routine_options.include(po_static);
        if (currpd->routine_options.contains(po_class))
          if (auto* self = static_cast<TSymEntry*>(currpd->param_table->find("self"))) {
            currpd->param_table->Delete(self);
            currpd->calcparas();
          }
      }
      tcompare_paras_options header_opts = {cpo_comparedefaultvalue, cpo_openequalisexact, cpo_ignoreuniv};
      if (generic) header_opts.include(cpo_generic);
      if (!mode(m_repeatforward) && conventions_differed) header_opts.include(cpo_ignorehidden);
      bool dummy = false;
      if (!bare && !heads_equal(fwpd, currpd, cp_all, header_opts, dummy)) {
        messagepos1(currpd->fileinfo, parser_e_functionheaderdoesnt, fwpd->fullprocname(false));
        ps->write_parameter_lists(currpd);
        return true;
      }
      if (!completion_fits(fwpd, currpd)) return true;
      merge_into_forward(fwpd, currpd);
      return true;
    }
    if (overload_refused(fwpd, currpd)) break;
    bool all_equal = false;
    if (paras_equal && heads_equal(fwpd, currpd, cp_all, match_opts, all_equal) == false && all_equal)
      result_only_difference = true;
  }
  if (result_only_difference && currpd->routine_kind != potype_operator) {
    messagepos(currpd->fileinfo, parser_e_overloadedfunctionssame);
    ps->write_parameter_lists(currpd);
  }
  if (currpd->routine_kind == potype_function && is_void(currpd->result_def))
    messagepos1(currpd->fileinfo, parser_e_nofunctionresulttype, currpd->procsym->getrealname());
  ps->procdeflist.add(currpd);
  return false;
}

std::string proc_get_importname(tprocdef* pd) {
  if (!pd->routine_options.contains(po_external)) internalerror(200412151);
  if (pd->import_name || pd->import_nr != 0)
    return make_dllmangledname(pd->import_dll.value_or(""), pd->import_name.value_or(""), pd->import_nr,
                               pd->calling_convention);
  // Without a name of its own a C routine is the C symbol of its name (a
  // method's of its structure's and its own name), as a C compiler calls it.
  if (!pd->procsym) return {};
  const std::string& prefix = target_info.c_symbol_prefix;
  const std::string name = pd->procsym->getrealname();
  switch (pd->calling_convention) {
    case pocall_cdecl:
    case pocall_sysv_abi_cdecl:
    case pocall_ms_abi_cdecl:
      if (pd->struct_) return prefix + pd->struct_->declared_name + "_" + name;
      return prefix + name;
    case pocall_cppdecl: return prefix + pd->cplusplusmangledname();
    default: return mode(m_macpas) ? prefix + name : name;
  }
}

void proc_set_mangledname(tprocdef* pd) {
  const tprocoptions& o = pd->routine_options;
  if (!o.contains(po_has_mangledname)) {
    if (o.contains(po_external)) {
      if (pd->getforwarddef() || !pd->gethasforward()) {
        const std::string name = proc_get_importname(pd);
        if (!name.empty()) {
          pd->setmangledname(name);
          if (o.contains(po_compilerproc)) pd->setcompilerprocname();
        }
      }
    } else if (o.contains(po_compilerproc) && pd->procsym) {
      // A run-time helper is known by its name in lower case, whichever
      // name its symbol has by now (the compiler routine name starts with
      // "$"); so a unit that loads it from a compiled unit calls the same
      // symbol.
      std::string name = lower(pd->procsym->getrealname());
      if (name.starts_with("$")) name.erase(0, 1);
      pd->setmangledname(name);
    }
  }
  // A public or exported C routine without a name of its own is public
  // under its C name; with other conventions the mangled name is public.
  if ((!o.contains(po_public) && !o.contains(po_export)) || o.contains(po_has_public_name)) return;
  switch (pd->calling_convention) {
    case pocall_cdecl:
    case pocall_sysv_abi_cdecl:
    case pocall_ms_abi_cdecl: add_alias(pd, target_info.c_symbol_prefix + pd->procsym->getrealname()); break;
    case pocall_cppdecl: add_alias(pd, target_info.c_symbol_prefix + pd->cplusplusmangledname()); break;
    default: break;
  }
  pd->routine_options.include(po_has_public_name);
}

}  // namespace zrk
