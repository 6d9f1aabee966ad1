#include "parser/pdecl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "asmlist/aasmdata.h"
#include "metadata/ngenutil.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pdecobj.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/pdecvar.h"
#include "parser/pexpr.h"
#include "parser/pgenutil.h"
#include "parser/ptconst.h"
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

// `generic` followed by a routine ends a section.
bool section_ends_at_generic() {
  if (idtoken != tok_kw_generic || current_settings.modeswitches.contains(m_delphi)) return false;
  consume(tok_id);
  return true;
}

void insert_at(tsym* sym, const tfileposinfo& pos) {
  sym->fileinfo = pos;
  const tfileposinfo saved = current_filepos;
  current_filepos = pos;
  symtablestack->top()->insert(sym);
  current_filepos = saved;
}

}  // namespace

tconstsym* readconstant(const std::string& orgname, const tfileposinfo& filepos, tnodetype& nodetype) {
  if (orgname.empty()) internalerror(9584582);
  tnodeptr p = comp_expr(allow_equal);
  nodetype = p->nodetype;
  tconstsym* sym = nullptr;
  const tfileposinfo saved = current_filepos;
  current_filepos = filepos;
  switch (p->nodetype) {
    case ordconstn: {
      auto& oc = node_as<tordconstnode>(p);
      if (oc.resultdef && oc.resultdef->typ == pointerdef)
        sym = cconstsym.create_ordptr(orgname, constpointer, oc.value.uvalue, oc.resultdef);
      else
        sym = cconstsym.create_ord(orgname, constord, oc.value, oc.resultdef);
      break;
    }
    case stringconstn: {
      auto& s = node_as<tstringconstnode>(p);
      if (s.is_wide()) {
        // A copy of the wide text.
        pcompilerwidestring ws;
        initwidestring(ws);
        if (s.wstrdata) copywidestring(*s.wstrdata, *ws);
        sym = cconstsym.create_wstring(orgname, constwstring, std::move(ws));
        break;
      }
      sym = cconstsym.create_string(orgname, conststring, s.strdata, cshortstringtype);
      break;
    }
    case realconstn: {
      const double value = node_as<trealconstnode>(p).value;
      std::vector<uint8_t> bytes(sizeof value);
      std::memcpy(bytes.data(), &value, sizeof value);
      sym = cconstsym.create_ptr(orgname, constreal, std::move(bytes), p->resultdef);
      break;
    }
    case niln: sym = cconstsym.create_ordptr(orgname, constnil, 0, voidpointertype); break;
    case pointerconstn: {
      auto& pc = node_as<tpointerconstnode>(p);
      sym = cconstsym.create_ordptr(orgname, constpointer, pc.value, pc.resultdef);
      break;
    }
    case setconstn: {
      auto& sc = node_as<tsetconstnode>(p);
      std::vector<uint8_t> bits(32, 0);
      if (sc.setdata) std::copy(sc.setdata->begin(), sc.setdata->end(), bits.begin());
      sym = cconstsym.create_ptr(orgname, constset, std::move(bits), sc.resultdef);
      break;
    }
    case typen: {
      // An interface named as a value is its identification (a GUID).
      auto* od = dyn_cast_or_null<tobjectdef>(p->resultdef);
      if (od && is_interface(od) && od->object_options.contains(oo_has_valid_guid) && od->iid_guid) {
        std::vector<uint8_t> bytes(sizeof(tguid));
        std::memcpy(bytes.data(), od->iid_guid.get(), sizeof(tguid));
        sym = cconstsym.create_ptr(orgname, constguid, std::move(bytes), rec_tguid);
      } else if (od && is_interface(od)) {
        message1(parser_e_interfacenointerface, od->declared_name);
      } else {
        message(parser_e_illegalexpression);
      }
      break;
    }
    case inlinen: {
      // The size of a type parameter, a placeholder until the
      // specialisation.
      const int32_t number = node_as<tinlinenode>(p).inlinenumber;
      if (parse_generic && (number == in_sizeof_x || number == in_bitsizeof_x))
        sym = cconstsym.create_ord(orgname, constord, Tconstexprint(int64_t{number == in_sizeof_x ? 1 : 8}),
                                   p->resultdef);
      else
        message(parser_e_illegalexpression);
      break;
    }
    default:
      if (p->flags.contains(nf_generic_para))
        // An untyped constant of a generic's constant parameter.
        sym = cconstsym.create_ordptr(orgname, constnil, 0, p->resultdef);
      else if (p->nodetype != errorn)
        message(parser_e_illegalexpression);
      break;
  }
  if (sym && p->flags.contains(nf_generic_para)) {
    sym->symoptions.include(sp_generic_const);
    sym->symoptions.include(sp_generic_para);
  }
  current_filepos = saved;
  return sym;
}

namespace {

// name : type = value;
void read_typed_constant(const std::string& name, const tfileposinfo& pos, bool in_structure) {
  tdef* def = nullptr;
  {
    tsaved<tblock_type> saved(block_type, bt_const_type);
    consume(tok_colon);
    read_anon_type(def, false);
  }
  const bool writable = current_settings.localswitches.contains(ls_typed_const_writable);
  const TSymtable* top = symtablestack->top();
  tstaticvarsym* sym = cstaticvarsym.create(name, writable ? vs_value : vs_const, def, tvaroptions{});
  // Inside a record or class: one value for the type, like a class field.
  if (top->kind == record_table || top->kind == object_table) sym->symoptions.include(sp_static);
  insert_at(sym, pos);
  consume(tok_equal);
  TAsmList scratch;
  TAsmList& list = current_asmdata ? current_asmdata->list(writable ? al_typedconsts : al_rotypedconsts) : scratch;
  read_typed_const(list, sym, in_structure);
}

}  // namespace

namespace {

// Inside a class or record a section ends at the next member part.
bool ends_member_section(bool in_structure) {
  if (!in_structure) return false;
  switch (idtoken) {
    case tok_kw_private:
    case tok_kw_protected:
    case tok_kw_public:
    case tok_kw_published:
    case tok_kw_strict:
    case tok_kw_property:
    case tok_kw_operator: return true;
    default: return false;
  }
}

}  // namespace

void consts_dec(bool in_structure, bool allow_typed_const, bool& had_generic) {
  had_generic = false;
  tsaved<tblock_type> saved(block_type, bt_const);
  bool first = true;
  while (token == tok_id && !ends_member_section(in_structure)) {
    if (!first && section_ends_at_generic()) {
      had_generic = true;
      return;
    }
    const std::string name = orgpattern;
    const tfileposinfo pos = current_tokenpos;
    consume(tok_id);
    if (token == tok_colon) {
      if (!allow_typed_const) {
        message(parser_e_typedconstantsnotallowed);
        consume_all_until(tok_semicolon);
      } else {
        read_typed_constant(name, pos, in_structure);
        first = false;
        continue;
      }
    }
    consume(tok_equal);
    tnodetype kind = emptynode;
    tconstsym* sym = readconstant(name, pos, kind);
    if (sym) {
      try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg);
      insert_at(sym, pos);
    }
    consume(tok_semicolon);
    first = false;
  }
}

// resourcestring: name = string expression; constants whose values the
// run-time library may replace.
void resourcestring_dec(bool& had_generic) {
  had_generic = false;
  consume(tok_kw_resourcestring);
  if (!is_unit_table(symtablestack->top())) message(parser_e_resourcestringsonly);
  tsaved<tblock_type> saved(block_type, bt_const);
  bool first = true;
  while (token == tok_id) {
    if (!first && section_ends_at_generic()) {
      had_generic = true;
      return;
    }
    const std::string name = orgpattern;
    const tfileposinfo pos = current_tokenpos;
    consume(tok_id);
    consume(tok_equal);
    tnodeptr p = comp_expr(allow_equal);
    std::string text;
    bool ok = true;
    if (is_constcharnode(p.get())) {
      text.assign(1, static_cast<char>(get_ordinal_value(p.get()).svalue() & 0xff));
    } else if (p->nodetype == stringconstn) {
      if (is_wide_or_unicode_string(p->resultdef)) inserttypeconv(p, cansistringtype);
      if (const auto* sc = dyn_cast<tstringconstnode>(p)) {
        text = sc->strdata.substr(0, static_cast<size_t>(sc->len));
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      if (p->nodetype != errorn) message(parser_e_illegalexpression);
    } else {
      const tfileposinfo saved_pos = current_filepos;
      current_filepos = pos;
      tconstsym* sym = cconstsym.create_string(name, constresourcestring, text, nullptr);
      current_filepos = saved_pos;
      try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg);
      insert_at(sym, pos);
    }
    consume(tok_semicolon);
    first = false;
  }
}

void const_dec(bool& had_generic) {
  consume(tok_kw_const);
  consts_dec(false, true, had_generic);
}

void add_jump_buffer(tlabelsym* label, TSymtable* st) {
  if (!rec_jmp_buf) return;
  const std::string name = "LABEL$_" + label->getname();
  tabstractvarsym* buf = nullptr;
  if (st->kind == local_table)
    buf = clocalvarsym.create(name, vs_value, rec_jmp_buf, tvaroptions{});
  else
    buf = cstaticvarsym.create(name, vs_value, rec_jmp_buf, tvaroptions{});
  buf->symoptions.include(sp_internal);
  buf->varstate = vs_written;
  buf->fileinfo = current_tokenpos;
  const tfileposinfo saved = current_filepos;
  current_filepos = current_tokenpos;
  st->insert(buf);
  current_filepos = saved;
  if (auto* sv = dyn_cast<tstaticvarsym>(buf); sv && current_asmdata) cnodeutils->insertbssdata(sv);
  label->jumpbuf = buf;
}

void label_dec() {
  consume(tok_kw_label);
  if (!current_settings.module_switches.contains(ms_support_goto)) message(sym_e_gotolabelnotsupporteduse);
  do {
    if (token != tok_id && token != tok_ordconst) {
      consume(tok_id);
      continue;
    }
    std::string name = token == tok_ordconst ? pattern : orgpattern;
    if (token == tok_ordconst && (current_settings.modeswitches.contains(m_iso) ||
                                  current_settings.modeswitches.contains(m_extendedpascal))) {
      const size_t nz = name.find_first_not_of('0');
      name = nz == std::string::npos ? "0" : name.substr(nz);
    }
    tlabelsym* label = clabelsym.create(name);
    insert_at(label, current_tokenpos);
    if (current_settings.modeswitches.contains(m_nonlocalgoto)) add_jump_buffer(label, symtablestack->top());
    consume(token);
  } while (try_to_consume(tok_comma));
  consume(tok_semicolon);
}

namespace {

// `type X = type Y`: a distinct copy of Y; an ansistring copy may name its
// code page, `type AnsiString(1252)`.
tdef* unique_type_copy(tdef* def, const std::string& name) {
  if (is_objc_class_or_protocol(def) || is_java_class_or_interface(def)) {
    message(parser_e_notyetpossiblemakeunique);
    return def;
  }
  tstoreddef* copy = cast<tstoreddef>(def)->getcopy();
  if (auto* source = dyn_cast<tobjectdef>(def)) {
    // A distinct object or class type: the same member table (and so the
    // same layout), descending from the source type, whose class record
    // it uses.
    auto* od = cast<tobjectdef>(copy);
    od->parent = source;
    // Under its own name (an object's class record is its own).
    od->declared_name = name;
    od->upper_name = upper(name);
  }
  if (is_ansistring(copy) && token == tok_lparen) {
    consume(tok_lparen);
    tnodeptr cp = comp_expr(allow_equal);
    if (auto* oc = dyn_cast<tordconstnode>(cp)) {
      const Tconstexprint v = oc->value;
      uint16_t page = 0;
      if (v.isnegative() || v.uvalue > 65535)
        message(parser_e_invalidcodepage);
      else
        page = static_cast<uint16_t>(v.uvalue);
      cast<tstringdef>(copy)->encoding = page;
    } else if (cp->nodetype != errorn) {
      message(parser_e_illegalexpression);
    }
    consume(tok_rparen);
  }
  copy->defoptions.include(df_unique);
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Custom attributes

namespace {

// Whether def is TCustomAttribute of the system unit or descends from it.
bool is_custom_attribute_type(tdef* def) {
  if (ttypesym* ts = try_search_system_type("TCUSTOMATTRIBUTE"))
    if (ts->typedef_ && is_class(ts->typedef_)) class_tcustomattribute = cast<tobjectdef>(ts->typedef_);
  return class_tcustomattribute && is_class(def) && def_is_related(def, class_tcustomattribute);
}

// The constructor Create of the attribute class or its nearest ancestor.
tprocsym* find_attribute_constructor(tobjectdef* od) {
  for (tobjectdef* p = od; p; p = p->parent) {
    tsym* s = find_sym(p->symtable.get(), "CREATE");
    if (!s) continue;
    if (s->typ != procsym) internalerror(2018102301);
    return cast<tprocsym>(s);
  }
  internalerror(2012111101);
}

// The argument list in parentheses, or none.
tnodeptr parse_attribute_arguments() {
  if (token != tok_lparen) return nullptr;
  consume(tok_lparen);
  tnodeptr paras;
  {
    tsaved<tblock_type> saved(block_type, bt_const);
    paras = parse_paras(false, false, tok_rparen);
  }
  consume(tok_rparen);
  return paras;
}

// The attribute's constructor call, made and checked as written; false
// when it is no call of a chosen constructor.
void add_attribute(std::unique_ptr<trtti_attribute_list>& list, tdef* def, tnodeptr typenode) {
  auto* od = cast<tobjectdef>(def);
  const tfileposinfo pos = typenode->fileinfo;
  tnodeptr paras = parse_attribute_arguments();
  tprocsym* ps = find_attribute_constructor(od);
  tnodeptr call = ccallnode.create(std::move(paras), ps, od->symtable.get(), cloadvmtaddrnode.create(std::move(typenode)),
                                   tcallnodeflags{}, nullptr);
  const int32_t errors = errorcount();
  typecheckpass(call);
  if (call->nodetype != calln || codegenerror) {
    // No call at all (modes with classic routine variables read a bare
    // name that fits no overload as the routine itself): the attribute
    // would be lost without a word.
    if (errorcount() == errors) messagepos1(pos, parser_e_wrongnumberparameters, ps->getrealname());
    return;
  }
  auto& c = node_as<tcallnode>(call);
  if (!c.calldef) return;
  // The chain holds the last parameter first.
  std::vector<std::unique_ptr<tnode>> args;
  bool all_constant = true;
  for (auto* p = cast_or_null<tcallparanode>(c.left.get()); p; p = p->nextpara()) {
    if (p->formalpara && p->formalpara->varoptions.contains(vo_is_hidden_para)) continue;
    if (!is_constnode(p->left.get())) {
      messagepos(p->left->fileinfo, type_e_constantexpression);
      all_constant = false;
    }
    args.insert(args.begin(), p->left->getcopy());
  }
  if (!all_constant) return;
  if (!list) list = std::make_unique<trtti_attribute_list>();
  list->addattribute(def->typesym, c.calldef, std::move(call), std::move(args));
}

}  // namespace

void parse_rttiattributes(std::unique_ptr<trtti_attribute_list>& list) {
  consume(tok_lbracket);
  do {
    tnodeptr t = factor(false, texprflags{exf_types_only, exf_attribute_name});
    if (t->nodetype != typen) {
      if (t->nodetype != errorn) messagepos(t->fileinfo, type_e_typeidentifierexpected);
      parse_attribute_arguments();
      continue;
    }
    tdef* def = t->resultdef;
    if (!is_custom_attribute_type(def)) {
      if (class_tcustomattribute)
        incompatibletypes(def, class_tcustomattribute);
      else
        messagepos(t->fileinfo, type_e_typeidentifierexpected);
      parse_attribute_arguments();
      continue;
    }
    add_attribute(list, def, std::move(t));
  } while (try_to_consume(tok_comma));
  consume(tok_rbracket);
}

void check_unbound_attributes(std::unique_ptr<trtti_attribute_list>& list) {
  check_unbound_attributes(list, current_filepos);
}

void check_unbound_attributes(std::unique_ptr<trtti_attribute_list>& list, const tfileposinfo& pos) {
  if (!list || list->get_attribute_count() == 0) return;
  const trtti_attribute* first = list->attribute(0);
  messagepos1(pos, parser_e_unboundcustomattribute, first->typesym ? first->typesym->getrealname() : std::string());
  list.reset();
}

namespace {

// The type symbol that stands for the bare name of a generic declared in
// the innermost table: made when the name is free; outside Delphi mode a
// name in use is a duplicate; in Delphi mode the symbol there becomes the
// dummy (TList<T> may follow a plain TList).
ttypesym* declare_generic_dummy(const std::string& name, const std::string& orgname, const std::string& decl_orgname,
                                const tfileposinfo& pos) {
  TSymtable* st = symtablestack->top();
  tsym* found = find_sym(st, name);
  if (!found) {
    tundefineddef* u = cundefineddef.create(true);
    auto* dummy = ctypesym.create(orgname, u);
    dummy->symoptions.include(sp_generic_dummy);
    u->typesym = dummy;
    insert_at(dummy, pos);
    return dummy;
  }
  if (!current_settings.modeswitches.contains(m_delphi)) {
    messagepos1(pos, sym_e_duplicateidentifier, decl_orgname);
    return nullptr;
  }
  found->symoptions.include(sp_generic_dummy);
  add_generic_dummysym(found);
  return nullptr;
}

// For a type declared inside a specialised record or class: the type of
// that name in the generic it is specialised from (a method's local type
// in the generic method's local table).
tstoreddef* lookup_nested_generic_def(const std::string& name) {
  if (!current_structdef || !current_structdef->defoptions.contains(df_specialization)) return nullptr;
  auto* gen = dyn_cast_or_null<tabstractrecorddef>(current_structdef->genericdef);
  if (!gen) internalerror(2011052301);
  TSymtable* top = symtablestack->top();
  if (top->kind == local_table) {
    auto* pd = dyn_cast_or_null<tprocdef>(owner_def_of(top));
    if (!pd) internalerror(2011120701);
    auto* genpd = dyn_cast_or_null<tprocdef>(pd->genericdef);
    if (!genpd) internalerror(2011120702);
    if (genpd->local_table)
      if (auto* ts = dyn_cast_or_null<ttypesym>(find_sym(genpd->local_table, name)))
        return dyn_cast_or_null<tstoreddef>(ts->typedef_);
  }
  tsym* s = find_sym(gen->symtable.get(), name);
  if (!s) return nullptr;
  auto* ts = dyn_cast<ttypesym>(s);
  if (!ts) internalerror(2011052302);
  return dyn_cast_or_null<tstoreddef>(ts->typedef_);
}

// A class declared forward earlier in the block whose declaration this
// is: completed under its first symbol.
ttypesym* forward_type_symbol(const std::string& name) {
  ttypesym* sym = dyn_cast_or_null<ttypesym>(find_sym(symtablestack->top(), upper(name)));
  return sym && forward_object_of(sym) ? sym : nullptr;
}

// The symbol of a declared type exists while its type is read, without a
// type yet, so that a pointer inside the type may name it as a forward
// type.
ttypesym* new_type_symbol(const std::string& name, const tfileposinfo& pos) {
  ttypesym* sym = ctypesym.create(name, nullptr);
  insert_at(sym, pos);
  return sym;
}

// The type after `=`: `type helper for T`, or a type (after `type`, a
// distinct copy of it); genericdef and genericparas as for read_named_type.
tdef* read_declared_type(ttypesym* sym, const std::string& name, bool hadtypetoken, tstoreddef* genericdef,
                         TJXHashObjectList* genericparas) {
  tdef* def = nullptr;
  if (hadtypetoken && idtoken == tok_kw_helper && token == tok_id &&
      current_settings.modeswitches.contains(m_typehelpers)) {
    consume(tok_id);
    return helper_dec(helper_kind_type, name, sym);
  }
  read_named_type(def, sym, genericdef, genericparas);
  if (hadtypetoken && def->typ != errordef) def = unique_type_copy(def, name);
  return def;
}

// The hint directives and `;` after the type; the directives of a routine
// type follow its `;`.
// A complete Objective-C class or protocol: an external one declared
// without members is formal; the others get their selectors and assembler
// names.
void complete_objc_type(tobjectdef* od, bool renaming) {
  if (od->object_options.contains(oo_is_external) && od->object_options.contains(oo_is_forward)) {
    od->object_options.exclude(oo_is_forward);
    od->object_options.include(oo_is_formal);
  }
  if (renaming || od->object_options.contains(oo_is_forward) || od->object_options.contains(oo_is_formal)) return;
  if (is_objccategory(od) && !od->parent) return;
  od->finish_objc_data();
}

void read_type_directives(ttypesym* sym, tdef* def, bool renaming) {
  if (!isa<tprocvardef>(def) || renaming) {
    try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg);
    consume(tok_semicolon);
    if (isa<tpointerdef>(def) && token == tok_id && idtoken == tok_kw_far) {
      // Pointers have one size here.
      message1(parser_w_pointertypeignored, "FAR");
      consume(tok_id);
      consume(tok_semicolon);
    }
    if (is_objc_class_or_protocol(def)) complete_objc_type(cast<tobjectdef>(def), renaming);
    return;
  }
  if (!check_proc_directive(true)) {
    try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg);
    consume(tok_semicolon);
  }
  parse_var_proc_directives(sym);
  handle_calling_convention(cast<tprocvardef>(def),
                            thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
  if (try_consume_hintdirective(sym->symoptions, sym->deprecatedmsg)) consume(tok_semicolon);
}

// The attributes in front of the declaration belong to its type; a
// renaming declaration (no `type`) names a type that has its own.
void bind_type_attributes(std::unique_ptr<trtti_attribute_list>& pending, tdef* def, bool renaming,
                          bool hadtypetoken) {
  if (!pending || (renaming && !hadtypetoken) || def->typ == errordef) return;
  auto& owned = cast<tstoreddef>(def)->rtti_attribute_list;
  // A forward class completed here keeps the attributes of both.
  if (owned) {
    std::unique_ptr<trtti_attribute_list> more;
    trtti_attribute_list::bind(pending, more);
    for (int32_t i = 0; i < more->get_attribute_count(); ++i) owned->addattribute(more->attribute(i));
    more->rtti_attributes->setownsobjects(false);
  } else {
    trtti_attribute_list::bind(pending, owned);
  }
}

// `Name = Type;` with its directives; isgeneric: `generic` came first.  A
// generic (`Name<T> = ...`) is entered as Name$1 with the tokens of its
// declaration, from the type to the `;` after it, to be read again for
// each specialisation; its bare name is a dummy symbol.
void type_declaration(std::unique_ptr<trtti_attribute_list>& pending, bool isgeneric) {
  const bool delphi = current_settings.modeswitches.contains(m_delphi);
  const std::string name = orgpattern;
  const std::string upname = pattern;
  const tfileposinfo pos = current_tokenpos;
  consume(tok_id);
  if (delphi) isgeneric = token == tok_lsharp || token == tok_lt;
  std::unique_ptr<TJXHashObjectList> genericparas;
  std::string decl_orgname = name;
  if (isgeneric) {
    if (current_genericdef) messagepos(current_tokenpos, parser_f_declarationgenericinside);
    consume_generic_open();
    genericparas = parse_generic_parameters(true);
    consume_generic_close();
    decl_orgname = name + "$" + tostr(static_cast<int64_t>(genericparas->count()));
  }
  consume(tok_equal);
  ttypesym* sym = forward_type_symbol(decl_orgname);
  if (!sym) {
    // A second type of the name in this table (the insertion reports it).
    auto* earlier = dyn_cast_or_null<ttypesym>(find_sym(symtablestack->top(), upper(decl_orgname)));
    if (earlier && !(earlier->symoptions.contains(sp_generic_dummy) && isa_and_nonnull<tundefineddef>(earlier->typedef_)))
      messagepos1(pos, parser_h_typeredefinition, decl_orgname);
  }
  const bool hadtypetoken = try_to_consume(tok_kw_type);
  std::unique_ptr<tdynamicarray> recorded;
  ttypesym* dummy = nullptr;
  if (isgeneric) {
    recorded = std::make_unique<tdynamicarray>(256);
    current_scanner->startrecordtokens(recorded.get());
    // The completion of a forward generic has its dummy already.
    if (!sym) dummy = declare_generic_dummy(upname, name, decl_orgname, pos);
  }
  if (!sym) sym = new_type_symbol(decl_orgname, pos);
  tstoreddef* nested_generic = isgeneric ? nullptr : lookup_nested_generic_def(upper(decl_orgname));
  tdef* def = read_declared_type(sym, name, hadtypetoken, nested_generic, genericparas.get());
  auto* sdef = dyn_cast<tstoreddef>(def);
  if (sdef && sdef->defoptions.contains(df_generic)) symtablestack->top()->options.include(opt_has_generics);
  sym->typedef_ = def;
  // Outside Delphi mode the bare name names the generic.
  if (dummy && !delphi && sdef && isa<tundefineddef>(dummy->typedef_) && sdef->defoptions.contains(df_generic))
    dummy->typedef_ = def;
  const bool renaming = def->typesym && def->typesym != sym;
  if (!def->typesym) def->typesym = sym;
  if (isa<trecorddef>(def) && !renaming && current_settings.module_switches.contains(ms_compilesystem))
    fill_wellknown_record(cast<trecorddef>(def));
  read_type_directives(sym, def, renaming);
  bind_type_attributes(pending, def, renaming, hadtypetoken);
  if (isgeneric) {
    current_scanner->stoprecordtokens();
    const bool can_be_generic = (def->typ == arraydef || def->typ == recorddef || def->typ == objectdef ||
                                 def->typ == procvardef) &&
                                !is_objectpascal_helper(def);
    if (!can_be_generic) {
      if (def->typ != errordef) messagepos(pos, parser_e_typecannotgeneric);
    } else if (sdef && sdef->defoptions.contains(df_generic) &&
               !(isa<tobjectdef>(sdef) && cast<tobjectdef>(sdef)->object_options.contains(oo_is_forward))) {
      // A forward declaration keeps no tokens: its completion does.
      sdef->generictokenbuf = std::move(recorded);
      sdef->typesym = sym;
    }
    free_generic_parameters(genericparas);
  }
  check_unbound_attributes(pending, pos);
}

}  // namespace

void types_dec(bool in_structure, bool& had_generic) {
  had_generic = false;
  tsaved<tblock_type> saved(block_type, bt_type);
  const size_t first_forward = parserstate.forward_pointers.size();
  const bool attributes = current_settings.modeswitches.contains(m_prefixedattributes);
  const bool delphi = current_settings.modeswitches.contains(m_delphi);
  std::unique_ptr<trtti_attribute_list> pending;
  while ((token == tok_id && !ends_member_section(in_structure)) || (token == tok_lbracket && attributes)) {
    while (attributes && token == tok_lbracket) parse_rttiattributes(pending);
    if (token != tok_id) break;
    bool isgeneric = false;
    if (!delphi && idtoken == tok_kw_generic) {
      // `generic` before a routine ends the section; before a type it
      // makes the type generic.
      consume(tok_id);
      if (token == tok_kw_procedure || token == tok_kw_function || token == tok_kw_class) {
        had_generic = true;
        break;
      }
      isgeneric = true;
    }
    type_declaration(pending, isgeneric);
  }
  check_unbound_attributes(pending);
  resolve_forward_types(first_forward);
  check_forward_objects();
}

void type_dec(bool& had_generic) {
  consume(tok_kw_type);
  types_dec(false, had_generic);
}

void var_dec(bool& had_generic) {
  consume(tok_kw_var);
  read_var_decls(tvar_dec_options{vdo_genericcheck}, had_generic);
}

void threadvar_dec(bool& had_generic) {
  if (!is_unit_table(symtablestack->top())) message(parser_e_threadvarsonlystatic);
  consume(tok_kw_threadvar);
  read_var_decls(tvar_dec_options{vdo_threadvar, vdo_genericcheck}, had_generic);
}

}  // namespace zrk
