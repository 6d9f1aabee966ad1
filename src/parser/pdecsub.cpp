#include "parser/pdecsub.h"

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "codegen/procinfo.h"
#include "core/cfileutl.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "parser/pbase.h"
#include "parser/pdecl.h"
#include "parser/pexpr.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// A function head written without its result type (allowed after an
// earlier declaration of the same function).
bool result_omitted = false;
// A head written without its parameter list.
bool paras_omitted = false;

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
  auto* found = static_cast<tsym*>(top->find(key));
  if (!found && !parse_only && current_module && top == current_module->implementation_table.get() &&
      current_module->interface_table)
    found = static_cast<tsym*>(current_module->interface_table->find(key));
  return found;
}

// Symbols a routine of the same name hides.
bool is_hidden_by_routine(const tsym* s) {
  const bool tp = current_settings.modeswitches.contains(m_tp);
  if (s->typ == unitsym) return !tp;
  if (s->typ == absolutevarsym && current_settings.modeswitches.contains(m_delphi)) {
    const auto* v = static_cast<const tabstractvarsym*>(s);
    return v->varoptions.contains(vo_is_funcret) && !v->varoptions.contains(vo_is_result);
  }
  return false;
}

// The routine symbol of the name: an earlier one, or a new one; a name
// taken by another kind is reported and made unique.
tprocsym* routine_symbol(std::string orgname, const tfileposinfo& pos) {
  const std::string key = upper(orgname);
  tsym* found = find_routine_name(key);
  while (found && is_hidden_by_routine(found)) {
    hidesym(found);
    found = find_routine_name(key);
  }
  if (found && found->typ == procsym) return static_cast<tprocsym*>(found);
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
// are formal.
tdef* read_parameter_type(tvarspez varspez) {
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
    if (token == tok_kw_array) {
      // completed with open-array work: open arrays and arrays of const
      // The element type is read so that the declaration parses on.
      message(parser_w_useunsupportedfeature);
      consume(tok_kw_array);
      consume(tok_kw_of);
      if (!try_to_consume(tok_kw_const)) single_type(def, {});
      return generrordef.get();
    }
    single_type(def, {});
  }
  if (is_shortstring(def)) {
    if (varspez == vs_value && is_open_string(def)) def = cshortstringtype;
    if ((varspez == vs_var || varspez == vs_out) && static_cast<tstringdef*>(def)->len == 255 &&
        current_settings.module_switches.contains(ms_openstrings))
      def = openshortstringtype;
  }
  return def;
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
    const tvarspez varspez = read_varspez();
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
    tdef* def = read_parameter_type(varspez);
    for (tparavarsym* ps : group) ps->vardef = def;
    if (def->typ == filedef && varspez != vs_var && varspez != vs_out) cgmessage(cg_e_filetypesmustvar);
    if (mode(m_defaultparameters)) read_default_para_value(group, pd, default_seen);
  } while (try_to_consume(tok_semicolon));
  consume(tok_rparen);
}

bool parse_proc_head(tabstractrecorddef* astruct, uint8_t potype, tprocdef*& pd) {
  const std::string orgname = orgpattern;
  const tfileposinfo pos = current_tokenpos;
  const bool ok = token == tok_id;
  if (!ok) {
    consume(tok_id);
  } else {
    consume(tok_id);
  }
  // completed with class and object work: Class.Method heads
  tprocsym* ps = routine_symbol(ok ? orgname : "$error", pos);
  const tfileposinfo saved = current_filepos;
  current_filepos = pos;
  pd = cprocdef.create(new_routine_level(), true);
  current_filepos = saved;
  pd->fileinfo = pos;
  pd->procsym = ps;
  pd->routine_kind = static_cast<tproctypeoption>(potype);
  pd->struct_ = astruct;
  ps->procdeflist.add(pd);
  paras_omitted = token != tok_lparen;
  if (!paras_omitted) parse_parameter_dec(pd);
  return ok;
}

tprocdef* parse_proc_dec(bool isclassmethod, tabstractrecorddef* astruct, bool isgeneric) {
  (void)isclassmethod;
  (void)isgeneric;
  // completed with generics work: generic routines
  uint8_t potype = potype_procedure;
  switch (token) {
    case tok_kw_procedure: break;
    case tok_kw_function: potype = potype_function; break;
    default:
      // completed with class, object and operator work: constructors,
      // destructors and operators
      message(parser_w_useunsupportedfeature);
      consume(tok_kw_procedure);
      break;
  }
  consume(token);
  tprocdef* pd = nullptr;
  parse_proc_head(astruct, potype, pd);
  result_omitted = false;
  if (potype == potype_function) {
    if (try_to_consume(tok_colon)) {
      tdef* def = nullptr;
      single_type(def, {});
      pd->result_def = def;
    } else {
      result_omitted = true;
      if (!paras_omitted) consume(tok_colon);
    }
  }
  consume(tok_semicolon);
  return pd;
}

// ---------------------------------------------------------------------------
// Directives

namespace {

using tdirectivehandler = void (*)(tprocdef* pd, tpdflags& pdflags);

void read_forward(tprocdef* pd, tpdflags& pdflags) {
  consume(tok_id);
  pd->routine_options.include(po_forward);
  pd->setforwarddef(true);
  pdflags.exclude(pd_body);
}

template <tprocoption O>
void read_option(tprocdef* pd, tpdflags&) {
  consume(tok_id);
  pd->routine_options.include(O);
}

// `: number` after internconst and internproc: the intrinsic the routine
// stands for.
void read_intrinsic_number(tprocdef* pd) {
  consume(tok_colon);
  const Tconstexprint v = get_intconst();
  const bool fits = v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
  if (!fits) {
    message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "2147483647");
    return;
  }
  pd->extnumber = static_cast<uint16_t>(v.uvalue);
}

void read_internconst(tprocdef* pd, tpdflags&) {
  consume(tok_id);
  pd->routine_options.include(po_internconst);
  read_intrinsic_number(pd);
}

// A routine of the internal convention is always its intrinsic: no body.
void read_internproc(tprocdef* pd, tpdflags& pdflags) {
  consume(tok_id);
  pd->calling_convention = pocall_internproc;
  pd->routine_options.include(po_hascallingconvention);
  pd->setforwarddef(false);
  pdflags.exclude(pd_body);
  read_intrinsic_number(pd);
}

// The conventions of the processor; others are taken as StdCall.
constexpr tproccalloption supported_calling_conventions[] = {
    pocall_cdecl, pocall_cppdecl, pocall_internproc, pocall_safecall,
    pocall_stdcall, pocall_softfloat, pocall_mwpascal, pocall_interrupt};

bool is_supported_convention(tproccalloption c) {
  for (tproccalloption s : supported_calling_conventions)
    if (s == c) return true;
  return false;
}

template <tproccalloption C>
void read_calling_convention(tprocdef* pd, tpdflags&) {
  consume(tok_id);
  tproccalloption c = C;
  if (pd->routine_options.contains(po_hascallingconvention))
    message2(parser_w_overridingcalling, std::string(proccalloptionstr[pd->calling_convention]),
             std::string(proccalloptionstr[c]));
  if (!is_supported_convention(c)) {
    message1(parser_w_callingconvention, std::string(proccalloptionstr[c]));
    c = pocall_stdcall;
  }
  pd->calling_convention = c;
  pd->routine_options.include(po_hascallingconvention);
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

// The file of a library named by external: with the target's extension
// when it has none, with the target's prefix in front when it lacks it.
std::string shared_library_name(std::string s) {
  if (extractfileext(s).empty()) s = changefileext(s, target_info.ext_sharedlib);
  const std::string file = extractfilename(s);
  if (!file.starts_with(target_info.prefix_sharedlib))
    s = extractfilepath(s) + target_info.prefix_sharedlib + file;
  return s;
}

// external ['library'] [name 'name'] [index n]
void read_external(tprocdef* pd, tpdflags& pdflags) {
  consume(tok_id);
  // An external routine is complete: no body follows it anywhere.
  pd->setforwarddef(false);
  if (pd->parast_level() > 2) message(parser_e_cannotdeclarelocal);
  pd->routine_options.include(po_external);
  pdflags.exclude(pd_body);
  const bool library = token != tok_semicolon && !token_is(tok_kw_name) && !token_is(tok_kw_index);
  if (library) {
    pd->import_dll = shared_library_name(get_stringconst());
    pd->routine_options.include(po_has_importdll);
  }
  if (token_is(tok_kw_name)) {
    consume(tok_id);
    pd->import_name = get_symbol_name_const();
    pd->routine_options.include(po_has_importname);
  } else if (token_is(tok_kw_index)) {
    consume(tok_id);
    pd->import_nr = static_cast<uint16_t>(get_intconst().uvalue);
  }
  // A routine of a library imported by neither name nor number is
  // imported by its own name.
  if (library && !pd->import_name && pd->import_nr == 0) {
    pd->import_name = pd->procsym->getrealname();
    pd->routine_options.include(po_has_importname);
  }
}

// public [name 'name']
void read_public(tprocdef* pd, tpdflags&) {
  consume(tok_id);
  pd->routine_options.include(po_public);
  pd->routine_options.include(po_global);
  if (token_is(tok_kw_name)) {
    consume(tok_id);
    // A public name is one more global name of the routine; calls keep
    // using its mangled name, which an earlier forward or interface
    // declaration may have given out already.
    const std::string name = get_symbol_name_const();
    if (!name.empty()) pd->alias_names.insert(name);
    pd->routine_options.include(po_has_public_name);
  }
}

struct tdirectiverow {
  ttoken keyword;
  tdirectivehandler read;
  bool not_in_interface;  // error 03117 in a unit's interface
};

constexpr tdirectiverow directive_rows[] = {
    {tok_kw_forward, read_forward, true},
    {tok_kw_overload, read_option<po_overload>, false},
    {tok_kw_inline, read_option<po_inline>, false},
    {tok_kw_noinline, read_option<po_noinline>, false},
    {tok_kw_noreturn, read_option<po_noreturn>, false},
    {tok_kw_assembler, read_option<po_assembler>, false},
    {tok_kw_iocheck, read_option<po_iocheck>, false},
    {tok_kw_compilerproc, read_option<po_compilerproc>, false},
    {tok_kw_internconst, read_internconst, false},
    {tok_kw_internproc, read_internproc, false},
    {tok_kw_rtlproc, read_option<po_rtl_procedure>, false},
    {tok_kw_nostackframe, read_option<po_nostackframe>, false},
    {tok_kw_export, read_option<po_export>, false},
    {tok_kw_external, read_external, false},
    {tok_kw_public, read_public, false},
    {tok_kw_cdecl, read_calling_convention<pocall_cdecl>, false},
    {tok_kw_cppdecl, read_calling_convention<pocall_cppdecl>, false},
    {tok_kw_stdcall, read_calling_convention<pocall_stdcall>, false},
    {tok_kw_register, read_calling_convention<pocall_register>, false},
    {tok_kw_pascal, read_calling_convention<pocall_pascal>, false},
    {tok_kw_safecall, read_calling_convention<pocall_safecall>, false},
    {tok_kw_mwpascal, read_calling_convention<pocall_mwpascal>, false},
    {tok_kw_softfloat, read_calling_convention<pocall_softfloat>, false},
    {tok_kw_hardfloat, read_calling_convention<pocall_hardfloat>, false},
    {tok_kw_vectorcall, read_calling_convention<pocall_vectorcall>, false},
    {tok_kw_oldzrkcall, read_calling_convention<pocall_oldzrkcall>, false},
    // completed with class, object, message, interrupt, syscall and
    // Objective-C work: the directives of methods and of other targets
};

const tdirectiverow* find_directive() {
  for (const tdirectiverow& r : directive_rows)
    if (idtoken == r.keyword || token == r.keyword) return &r;
  return nullptr;
}

}  // namespace

void parse_proc_directives(tprocdef* pd, tpdflags& pdflags) {
  while (token == tok_id) {
    const tdirectiverow* row = find_directive();
    if (!row) {
      // Hint directives are read by the caller; generic and property start
      // other declarations.
      const bool hint = idtoken == tok_kw_deprecated || idtoken == tok_kw_experimental ||
                        idtoken == tok_kw_library || idtoken == tok_kw_platform || idtoken == tok_kw_unimplemented;
      const bool in_structure_or_type =
          !(pdflags * tpdflags{pd_object, pd_record, pd_procvar, pd_objcclass, pd_objcprot}).empty();
      if (!hint && !in_structure_or_type && idtoken != tok_kw_generic && idtoken != tok_kw_property)
        message1(parser_w_unknownprocedure, pattern);
      break;
    }
    if (row->not_in_interface && pdflags.contains(pd_interface)) {
      const std::string text(ARRAYTOKENINFO[row->keyword].str);
      consume(tok_id);
      message1(parser_e_proceduredirectivenot, text);
    } else {
      row->read(pd, pdflags);
    }
    // The ';' after a directive; the next directive may follow it.
    if (!try_to_consume(tok_semicolon)) break;
  }
}

// ---------------------------------------------------------------------------
// Merging with earlier declarations

namespace {

bool same_parameters(tprocdef* a, tprocdef* b) {
  if (!a->params) a->calcparas();
  if (!b->params) b->calcparas();
  return compare_paras(a->params.get(), b->params.get(), cp_all, tcompare_paras_options{cpo_ignorehidden}) >=
         te_equal;
}

void header_mismatch(tprocdef* fwpd, tprocdef* pd) {
  messagepos1(pd->fileinfo, parser_e_functionheaderdoesnt, pd->fullprocname(false));
  fwpd->procsym->write_parameter_lists(nullptr);
}

// The new definition is dropped in favour of the earlier one.
// The alias names of a public routine are public assembler symbols of the
// module.
void register_public_names(tprocdef* pd) {
  if (!pd->routine_options.contains(po_public)) return;
  for (const std::string& name : strings(pd->alias_names)) do_add_public_asmsym(name, AB_GLOBAL, AT_FUNCTION);
}

// The body's public names and the options they come with go to the
// earlier declaration, its alias names in front.
void take_public_names(tprocdef* fwpd, tprocdef* pd) {
  fwpd->routine_options += pd->routine_options * tprocoptions{po_public, po_has_public_name, po_global};
  while (!pd->alias_names.empty()) {
    const std::string name = pd->alias_names.getfirst();
    if (!fwpd->alias_names.find(name)) fwpd->alias_names.insert(name);
  }
  register_public_names(fwpd);
}

void drop_definition(tprocdef* pd) {
  pd->procsym->procdeflist.remove(pd);
  if (pd->owner)
    pd->owner->deletedef(pd);
  else
    delete pd;
}

}  // namespace

bool proc_add_definition(tprocdef*& pd) {
  tprocsym* ps = pd->procsym;
  for (tprocdef* fwpd : items<tprocdef>(ps->procdeflist)) {
    if (fwpd == pd) continue;
    const bool short_form = paras_omitted && fwpd->getforwarddef();
    if (!short_form && !same_parameters(fwpd, pd)) continue;
    if (!fwpd->getforwarddef() || pd->getforwarddef()) {
      // Two bodies, or two declarations, of one parameter list.
      if (fwpd->getinterfacedef() && pd->getinterfacedef()) continue;
      messagepos(pd->fileinfo, parser_e_overloadedfunctionssame);
      return false;
    }
    const bool result_matches = result_omitted || equal_defs(fwpd->result_def, pd->result_def);
    if (!result_matches || fwpd->routine_kind != pd->routine_kind) header_mismatch(fwpd, pd);
    // The implementation takes the earlier definition over.
    fwpd->routine_options += pd->routine_options * tprocoptions{po_inline, po_noreturn, po_assembler};
    take_public_names(fwpd, pd);
    fwpd->sethasforward(true);
    // A run-time helper is looked up by its compiler routine name once its
    // body is known.
    if (fwpd->routine_options.contains(po_compilerproc)) fwpd->setcompilerprocname();
    drop_definition(pd);
    pd = fwpd;
    return true;
  }
  return false;
}

void proc_set_mangledname(tprocdef* pd) {
  // completed with external-name work: C prefixes and import names of
  // external routines
  // A routine imported by name or number is called by its import name.
  if (pd->routine_options.contains(po_external) && !pd->routine_options.contains(po_has_mangledname) &&
      (pd->import_name || pd->import_nr != 0))
    pd->setmangledname(make_dllmangledname(pd->import_dll.value_or(""), pd->import_name.value_or(""),
                                           pd->import_nr, pd->calling_convention));
  // A public or exported C routine without a name of its own is public
  // under its C name; with other conventions the mangled name is public.
  const tprocoptions& o = pd->routine_options;
  if ((!o.contains(po_public) && !o.contains(po_export)) || o.contains(po_has_public_name)) return;
  switch (pd->calling_convention) {
    case pocall_cdecl:
    case pocall_sysv_abi_cdecl:
    case pocall_ms_abi_cdecl:
      pd->alias_names.insert(target_info.c_symbol_prefix + pd->procsym->getrealname());
      break;
    case pocall_cppdecl:
      pd->alias_names.insert(target_info.c_symbol_prefix + pd->cplusplusmangledname());
      break;
    default: break;
  }
  pd->routine_options.include(po_has_public_name);
}

}  // namespace zrk
