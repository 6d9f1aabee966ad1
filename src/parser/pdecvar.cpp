#include "parser/pdecvar.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asmlist/aasmdata.h"
#include "core/cclasses.h"
#include "core/cfileutl.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/ngenutil.h"
#include "modules/fmodule.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/nmem.h"
#include "nodes/nshortlist.h"
#include "nodes/ncnv.h"
#include "parser/pbase.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/ptconst.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "parser/pexpr.h"
#include "core/cutils.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

struct tdeclaredname {
  std::string name;
  tfileposinfo pos;
};

// The names of one declaration: most declarations have a few, kept in place.
using tdeclarednames = tshortlist<tdeclaredname, 4>;

// `a, b, c` up to the ':'.
tdeclarednames read_name_list() {
  tdeclarednames names;
  do {
    names.push_back({orgpattern, current_tokenpos});
    consume(tok_id);
  } while (try_to_consume(tok_comma));
  return names;
}

// `generic procedure ...` ends a section so that a generic routine follows.
bool ends_at_generic(tvar_dec_options options, bool first) {
  if (!options.contains(vdo_genericcheck) || first || idtoken != tok_kw_generic ||
      current_settings.modeswitches.contains(m_delphi))
    return false;
  consume(tok_id);
  return true;
}

// The variable symbol of the table on top of the stack: a static variable
// in a unit or program table, a local variable in a routine.
tabstractvarsym* make_variable(const std::string& name, tdef* def, tvar_dec_options options) {
  const TSymtable* st = symtablestack->top();
  tvaroptions vopts;
  if (options.contains(vdo_threadvar)) vopts.include(vo_is_thread_var);
  if (st->kind == local_table) return clocalvarsym.create(name, vs_value, def, vopts);
  return cstaticvarsym.create(name, vs_value, def, vopts);
}

// Whether the walk from an absolute target to its variable stops at p: the
// storage behind p is not the variable's own.
bool absolute_walk_stops(const tnode* p) {
  const tnode* operand = cast<tunarynode>(p)->left.get();
  const tdef* od = operand->resultdef;
  if (!isa<ttypeconvnode>(p)) {
    if (od->typ == pointerdef || od->typ == classrefdef) return true;
  } else {
    switch (cast<ttypeconvnode>(p)->convtype) {
      case tc_pchar_2_string:
      case tc_pointer_2_array:
      case tc_intf_2_string:
      case tc_intf_2_guid:
      case tc_dynarray_2_variant:
      case tc_interface_2_variant:
      case tc_array_2_dynarray: return true;
      default: break;
    }
  }
  return is_ansistring(od) || is_widestring(od) || is_unicodestring(od) || is_implicit_pointer_object_type(od) ||
         is_dynamic_array(od);
}

// absolute: the first variable of the declaration lies at an assembler
// name, an address or over another variable.
void read_absolute(std::span<tabstractvarsym*> syms) {
  consume(token);
  if (syms.size() > 1) message1(parser_e_associatedonlyone, "ABSOLUTE");
  tabstractvarsym* vs = syms.front();
  if (vs->varoptions.contains(vo_is_typed_const)) message(parser_e_cannotinitialize2);
  tnodeptr p = expr(true);
  tabsolutevarsym* abs = nullptr;
  if (p->nodetype == stringconstn || is_constcharnode(p.get())) {
    abs = cabsolutevarsym.create(vs->getrealname(), vs->vardef);
    abs->abstyp = toasm;
    if (const auto* sc = dyn_cast<tstringconstnode>(p)) {
      abs->asmname = sc->strdata.substr(0, static_cast<size_t>(sc->len));
    } else {
      abs->asmname.assign(1, static_cast<char>(cast<tordconstnode>(p)->value.uvalue));
    }
  } else if (isa<tordconstnode>(p) && is_integer(p->resultdef)) {
    abs = cabsolutevarsym.create(vs->getrealname(), vs->vardef);
    abs->abstyp = toaddr;
    abs->addroffset = cast<tordconstnode>(p)->value.uvalue;
  } else if (valid_for_addr(p.get(), true)) {
    const tnode* hp = p.get();
    while ((hp->nodetype == subscriptn || hp->nodetype == typeconvn || hp->nodetype == vecn) &&
           !absolute_walk_stops(hp))
      hp = cast<tunarynode>(hp)->left.get();
    // Over a variable of any kind only (a resource string is loaded as
    // well): the declaration keeps its plain variable otherwise, so that the
    // access path of every absolute starts at a variable.
    const auto* ld = dyn_cast<tloadnode>(hp);
    if (ld && isa<tabstractvarsym>(ld->symtableentry)) {
      abs = cabsolutevarsym.create_ref(vs->getrealname(), vs->vardef, node_to_propaccesslist(p.get()));
      abs->abstyp = tovar;
      if (is_open_array(p->resultdef) || p->resultdef->size() != vs->vardef->size())
        make_not_regable(p.get(), {rgi_addr_regable});
    } else {
      message(parser_e_absoluteonlyassociated);
    }
  }
  if (!abs) return;
  abs->fileinfo = vs->fileinfo;
  TSymtable* st = vs->owner;
  st->Delete(vs);
  const tfileposinfo saved = current_filepos;
  current_filepos = abs->fileinfo;
  st->insert(abs);
  current_filepos = saved;
  syms.front() = abs;
}

// = value: a static variable is initialised in place; a local one gets a
// hidden typed constant "$default" and its name, copied in when the
// routine starts.
void read_default_value(std::span<tabstractvarsym* const> syms) {
  if (syms.size() > 1) message(parser_e_onlyonevariable);
  tabstractvarsym* v = syms.front();
  if (v->varoptions.contains(vo_is_thread_var)) message(parser_e_cannotinitialize);
  consume(tok_equal);
  TAsmList scratch;
  TAsmList& list = current_asmdata ? current_asmdata->list(al_typedconsts) : scratch;
  if (auto* sv = dyn_cast<tstaticvarsym>(v)) {
    read_typed_const(list, sv, false);
  } else if (auto* lv = dyn_cast<tlocalvarsym>(v)) {
    tstaticvarsym* c = cstaticvarsym.create("$default" + v->getrealname(), vs_const, v->vardef, tvaroptions{});
    c->symoptions.include(sp_internal);
    c->fileinfo = v->fileinfo;
    symtablestack->top()->insert(c);
    TAsmList fresh;
    read_typed_const(fresh, c, false);
    if (!parse_generic) lv->defaultconstsym = c;
    list.concatlist(fresh);
  } else {
    internalerror(200611051);
  }
  v->varstate = vs_initialised;
}

// One of the words that start the external and public directives of a
// variable.
bool public_or_external_word() {
  if (token != tok_id) return false;
  switch (idtoken) {
    case tok_kw_export:
    case tok_kw_external:
    case tok_kw_public:
    case tok_kw_cvar:
    case tok_kw_weakexternal: return true;
    default: return false;
  }
}

// The Macintosh dialect's switches that make every variable of a
// declaration external or visible outside.
bool mac_variable_switches() {
  return current_settings.modeswitches.contains(m_macpas) &&
         (current_settings.localswitches.contains(ls_mac_external_cvar) ||
          current_settings.localswitches.contains(ls_mac_public));
}

// external ['library'] [name 'n'], weakexternal, cvar, public/export
// [name 'n'] for one variable, up to and with the ';'.  Only a static
// variable takes them; on another the directives are read and dropped.
void read_directives_of(tabstractvarsym* v, bool value_laid_out) {
  tstaticvarsym* vs = dyn_cast<tstaticvarsym>(v);
  const tfileposinfo pos = current_tokenpos;
  if (!vs) message(parser_e_cannotdeclarelocal2);
  std::string c_name = v->getrealname();
  bool is_c = false, is_external = false, is_weak = false, is_public = false;
  std::string dll_name;
  if (current_settings.modeswitches.contains(m_macpas)) {
    if (current_settings.localswitches.contains(ls_mac_external_cvar)) is_c = is_external = true;
    if (current_settings.localswitches.contains(ls_mac_public)) is_c = is_public = true;
  }
  if (token_is(tok_kw_cvar)) {
    consume(tok_id);
    consume(tok_semicolon);
    is_c = true;
  }
  if (token_is(tok_kw_external) || token_is(tok_kw_weakexternal)) {
    is_weak = idtoken == tok_kw_weakexternal;
    consume(tok_id);
    is_external = true;
    if (token != tok_semicolon && !token_is(tok_kw_name)) {
      dll_name = get_stringconst();
      if (!dll_name.empty() && extractfileext(dll_name).empty()) dll_name += target_info.ext_sharedlib;
    }
    if (!is_c && token_is(tok_kw_name)) {
      consume(tok_id);
      c_name = get_stringconst();
    }
    consume(tok_semicolon);
  }
  if (token_is(tok_kw_export) || token_is(tok_kw_public)) {
    consume(tok_id);
    if (is_external)
      message(parser_e_cannotusebothexport);
    else
      is_public = true;
    if (token_is(tok_kw_name)) {
      consume(tok_id);
      c_name = get_stringconst();
    }
    consume(tok_semicolon);
  }
  if (!vs) return;
  const bool darwin = target_info.system == system_aarch64_darwin || target_info.system == system_aarch64_ios;
  if (target_info.system == system_aarch64_win64 && !dll_name.empty()) vs->varoptions.include(vo_is_dll_var);
  if (is_c || (darwin && !dll_name.empty())) c_name = target_info.c_symbol_prefix + c_name;
  if (is_public) {
    vs->varoptions.include(vo_is_public);
    vs->varregable = vr_none;
    vs->increfcount();
  }
  std::string asm_name = c_name;
  const bool initialised = vs->varstate == vs_initialised || vs->varoptions.contains(vo_is_typed_const);
  if (is_external) {
    if (initialised) messagepos(pos, parser_e_cannotinitialize2);
    vs->varoptions.include(vo_is_external);
    if (is_weak) {
      if (target_info.system == system_aarch64_win64) message(parser_e_weakexternalsymbolsnot);
      vs->varoptions.include(vo_is_weak_external);
    }
    vs->varregable = vr_none;
    if (!dll_name.empty()) {
      // The library is linked with the module, as for a routine imported
      // from it.
      if (target_info.system == system_aarch64_win64)
        asm_name = make_dllmangledname(dll_name, c_name, 0, pocall_none);
      current_module->addexternalimport(dll_name, c_name, asm_name, 0, true, false);
    }
  }
  // An initial value laid out already has its data under the old name.
  if (!is_external && value_laid_out && initialised && asm_name != vs->mangledname()) {
    messagepos1(pos, parser_f_useunsupportedfeature, "a variable's name given after its initial value");
    return;
  }
  vs->set_mangledbasename(asm_name);
  vs->set_mangledname(asm_name);
}

// The directives name one variable: the first of the declaration.
void read_public_and_external_list(std::span<tabstractvarsym* const> syms) {
  if (syms.size() > 1) message1(parser_e_associatedonlyone, pattern);
  read_directives_of(syms.front(), true);
}

// Directives and initial values; true when the ';' that ends the
// declaration was read (with an initial value or the directives).
bool read_variable_extras(std::span<tabstractvarsym*> syms) {
  if (token_is(tok_kw_absolute)) {
    read_absolute(syms);
    return false;
  }
  // In a class, public after a class field starts a visibility section.
  if (public_or_external_word() && symtablestack->top()->kind != object_table) {
    read_public_and_external_list(syms);
    return true;
  }
  for (tabstractvarsym* v : syms) {
    if (try_consume_hintdirective(v->symoptions, v->deprecatedmsg)) {
      // One directive list holds for every name of the declaration.
      for (tabstractvarsym* o : syms) {
        o->symoptions = v->symoptions;
        o->deprecatedmsg = v->deprecatedmsg;
      }
      break;
    }
  }
  if (token == tok_equal && !current_settings.modeswitches.contains(m_tp) &&
      symtablestack->top()->kind != para_table) {
    read_default_value(syms);
    return true;
  }
  return false;
}

// The type after the ':' of a declaration, read in the given block type
// (the scanner reads the token after ':' already as part of a type).
tdef* read_declaration_type(tblock_type typeblock) {
  tsaved<tblock_type> saved(block_type, typeblock);
  consume(tok_colon);
  tdef* def = nullptr;
  read_anon_type(def, false);
  return def;
}

// Every static variable of the declaration gets its storage in the
// module's data (typed constants and external variables have none); a
// public one is a global data symbol of the module.
void reserve_static_storage(std::span<tabstractvarsym* const> syms) {
  if (!current_asmdata) return;
  for (tabstractvarsym* v : syms) {
    auto* vs = dyn_cast<tstaticvarsym>(v);
    if (!vs) continue;
    // A typed constant is laid out, and recorded as public, with its value.
    if (vs->varoptions.contains(vo_is_typed_const)) continue;
    if (!vs->varoptions.contains(vo_is_external)) cnodeutils->insertbssdata(vs);
    if (vs->varoptions.contains(vo_is_public) && current_module)
      current_module->add_public_asmsym(vs->mangledname(), AB_GLOBAL, AT_DATA);
  }
}

}  // namespace

bool public_or_external_directive_follows() {
  return (public_or_external_word() && current_settings.modeswitches.contains(m_cvar)) || mac_variable_switches();
}

void read_public_and_external(tabstractvarsym* v, bool value_laid_out) { read_directives_of(v, value_laid_out); }

bool parse_anonymous_procvar_directives(tdef* def) {
  if (!def || def->typ != procvardef || def->typesym || !check_proc_directive(true)) return false;
  // The directive reader works on a symbol: a temporary one names the type.
  std::unique_ptr<ttypesym> unnamed(ctypesym.create("unnamed", def));
  def->typesym = unnamed.get();
  parse_var_proc_directives(unnamed.get());
  def->typesym = nullptr;
  unnamed->typedef_ = nullptr;
  return true;
}

void finish_anonymous_procvar(tdef* def) {
  auto* pv = dyn_cast_or_null<tprocvardef>(def);
  if (!pv || pv->typesym) return;
  handle_calling_convention(pv, thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
}

void read_var_decls(tvar_dec_options options, bool& had_generic) {
  had_generic = false;
  tsaved<tblock_type> saved(block_type, bt_var);
  bool first = true;
  while (token == tok_id) {
    // Class fields end at a visibility word or a property.
    if (options.contains(vdo_class) &&
        (idtoken == tok_kw_private || idtoken == tok_kw_protected || idtoken == tok_kw_public ||
         idtoken == tok_kw_published || idtoken == tok_kw_strict || idtoken == tok_kw_property ||
         (idtoken == tok_kw_final && current_settings.modeswitches.contains(m_finalfields))))
      break;
    if (ends_at_generic(options, first)) {
      had_generic = true;
      return;
    }
    const tdeclarednames names = read_name_list();
    tdef* def = read_declaration_type(bt_var_type);
    // The symbols of a few names stay in place too.
    std::array<tabstractvarsym*, 8> few;
    std::vector<tabstractvarsym*> many;
    if (names.size() > few.size()) many.resize(names.size());
    const std::span<tabstractvarsym*> syms =
        many.empty() ? std::span<tabstractvarsym*>(few.data(), names.size()) : std::span<tabstractvarsym*>(many);
    const tfileposinfo saved_pos = current_filepos;
    size_t i = 0;
    for (const tdeclaredname& n : names) {
      current_filepos = n.pos;
      tabstractvarsym* v = make_variable(n.name, def, options);
      v->fileinfo = n.pos;
      symtablestack->top()->insert(v);
      syms[i++] = v;
    }
    current_filepos = saved_pos;
    bool semicolon_read = parse_anonymous_procvar_directives(def);
    // An initial value ends with its own ';'.
    if (read_variable_extras(syms)) semicolon_read = true;
    if (!semicolon_read) consume(tok_semicolon);
    // Directives written after the ';'.
    parse_anonymous_procvar_directives(def);
    finish_anonymous_procvar(def);
    if (public_or_external_directive_follows() && symtablestack->top()->kind != object_table)
      read_public_and_external_list(syms);
    reserve_static_storage(syms);
    first = false;
  }
}

namespace {

void read_variant_part(tabstractrecordsymtable* st, std::unique_ptr<tvariantrecdesc>* variantdesc);

}  // namespace

void read_record_fields(tvar_dec_options options, TJXObjectList* reorderlist,
                        std::unique_ptr<tvariantrecdesc>* variantdesc, bool& had_generic) {
  had_generic = false;
  auto* st = cast<tabstractrecordsymtable>(symtablestack->top());
  bool first = true;
  while (token == tok_id) {
    // In a class or object a visibility word or a property ends the fields.
    if (options.contains(vdo_object) &&
        (idtoken == tok_kw_private || idtoken == tok_kw_protected || idtoken == tok_kw_public ||
         idtoken == tok_kw_published || idtoken == tok_kw_strict || idtoken == tok_kw_property ||
         token == tok_kw_property ||
         (idtoken == tok_kw_final && current_settings.modeswitches.contains(m_finalfields))))
      break;
    if (ends_at_generic(options, first)) {
      had_generic = true;
      return;
    }
    const tdeclarednames names = read_name_list();
    // In a type section, pointers in a field's type may name types
    // declared later.
    tdef* def = read_declaration_type(block_type == bt_type ? bt_type : bt_var_type);
    if (parserstate.variant_level > 0) {
      if (def->needs_inittable())
        message(parser_e_datatypesrequire);
      else if (def->typ == undefineddef)
        message(parser_e_typeparametersmayrequire);
    }
    tshortlist<tfieldvarsym*, 8> fields;
    for (const tdeclaredname& n : names) {
      tfieldvarsym* f = cfieldvarsym.create(n.name, vs_value, def, tvaroptions{});
      f->fileinfo = n.pos;
      st->insert(f);
      fields.push_back(f);
    }
    for (tfieldvarsym* f : fields) {
      if (reorderlist)
        reorderlist->add(f);
      else
        st->addfield(f, vis_public);
    }
    first = false;
    const bool semicolon_read = parse_anonymous_procvar_directives(def);
    // The last field may go without ';' before `end` or `)`.
    if (!semicolon_read && !try_to_consume(tok_semicolon)) {
      finish_anonymous_procvar(def);
      break;
    }
    parse_anonymous_procvar_directives(def);
    finish_anonymous_procvar(def);
  }
  if (token == tok_kw_case && options.contains(vdo_record)) read_variant_part(st, variantdesc);
}

namespace {

// One branch: labels, ':' and the parenthesised fields.
void read_variant_branch(tvariantrecbranch& branch) {
  for (;;) {
    tnodeptr p = comp_expr(allow_equal);
    if (!isa<tordconstnode>(p)) {
      message(parser_e_illegalexpression);
    } else if (!current_settings.modeswitches.contains(m_iso) &&
               !current_settings.modeswitches.contains(m_extendedpascal) && token == tok_pointpoint) {
      // A range label is accepted and not recorded.
      consume(tok_pointpoint);
      comp_expr(allow_equal);
    } else {
      branch.values.push_back(cast<tordconstnode>(p)->value);
    }
    if (!try_to_consume(tok_comma)) break;
  }
  consume(tok_colon);
  consume(tok_lparen);
  ++parserstate.variant_level;
  if (token != tok_rparen) {
    bool had_generic = false;
    read_record_fields(tvar_dec_options{vdo_record}, nullptr, &branch.nested_desc, had_generic);
  }
  --parserstate.variant_level;
  consume(tok_rparen);
}

// case [tag:] type of branches: each branch is laid out from offset 0 of a
// table of its own; the union of the branches goes after the fields.
void read_variant_part(tabstractrecordsymtable* st, std::unique_ptr<tvariantrecdesc>* variantdesc) {
  consume(tok_kw_case);
  if (!variantdesc) {
    auto* rd = cast<trecorddef>(owner_def_of(st));
    variantdesc = &rd->variant_desc;
  }
  *variantdesc = std::make_unique<tvariantrecdesc>();
  tvariantrecdesc& desc = **variantdesc;
  tsym* found = nullptr;
  TSymtable* foundst = nullptr;
  searchsym(pattern, found, foundst);
  tfieldvarsym* tag = nullptr;
  tdef* tagdef = nullptr;
  // An identifier followed by ':' is the tag's name, even the name of a
  // type (`case which: Boolean of`); a type name alone is the tag type,
  // Outer.Inner for one nested in a structure.  A unit name starts a
  // qualified type name.
  if (token == tok_id && !(found && found->typ == unitsym)) {
    const std::string name = orgpattern;
    const tfileposinfo pos = current_tokenpos;
    consume(tok_id);
    auto* ts = dyn_cast_or_null<ttypesym>(found);
    if (token == tok_colon || !ts) {
      tag = cfieldvarsym.create(name, vs_value, generrordef.get(), tvaroptions{});
      tag->fileinfo = pos;
      consume(tok_colon);
      desc.variantselector = tag;
    } else {
      check_hints(ts, ts->symoptions, ts->deprecatedmsg);
      tagdef = ts->typedef_ ? ts->typedef_ : generrordef.get();
      read_nested_type_names(tagdef);
    }
  }
  if (!tagdef) {
    tsaved<tblock_type> saved(block_type, block_type == bt_type ? bt_type : bt_var_type);
    read_anon_type(tagdef, true);
  }
  desc.variantselectordef = tagdef;
  // The tag's name is known after its type: `case color: color of` names
  // the type color.
  if (tag) {
    symtablestack->top()->insert(tag);
    tag->setvardef_and_regable(tagdef);
    st->addfield(tag, vis_public);
  }
  if (!is_ordinal(tagdef) && tagdef->typ != errordef) message(type_e_ordinalexpression);
  consume(tok_kw_of);
  auto unionst = std::make_unique<trecordsymtable>("", current_settings.packrecords,
                                                   static_cast<int8_t>(current_settings.alignment.record_min));
  // The branches' fields belong to the record: a table walk from one of
  // them (the unit of an earlier duplicate, say) goes on through it.
  unionst->owner_def = st->owner_def;
  const int64_t startsize = unionst->data_size;
  const int8_t startfieldalign = unionst->record_alignment;
  const int8_t startpadalign = unionst->pad_alignment;
  int64_t maxsize = 0;
  int8_t maxfieldalign = 0;
  symtablestack->push(unionst.get());
  for (;;) {
    desc.branches.emplace_back();
    read_variant_branch(desc.branches.back());
    maxsize = std::max(maxsize, unionst->data_size);
    maxfieldalign = std::max(maxfieldalign, unionst->record_alignment);
    unionst->setdatasize(startsize);
    unionst->record_alignment = startfieldalign;
    unionst->pad_alignment = startpadalign;
    if (token == tok_kw_end || token == tok_rparen) break;
    consume(tok_semicolon);
    if (token == tok_kw_end || token == tok_rparen) break;
  }
  symtablestack->pop(unionst.get());
  unionst->setdatasize(maxsize);
  unionst->record_alignment = std::max<int8_t>(maxfieldalign, 1);
  unionst->addalignmentpadding();
  const talignmentinfo& ai = current_settings.alignment;
  int32_t varalign;
  switch (st->field_alignment_mode) {
    case -3: varalign = 2; break;
    case -2: varalign = 1; break;
    case 0:
    case -1: varalign = used_align(unionst->record_alignment, ai.record_min, ai.c_record_max); break;
    default: varalign = used_align(st->current_field_alignment, ai.record_min, ai.record_max); break;
  }
  int64_t offset = st->data_size;
  if (varalign >= 2) offset = (offset + varalign - 1) / varalign * varalign;
  st->setdatasize(offset + unionst->data_size);
  st->record_alignment = std::max(st->record_alignment, unionst->record_alignment);
  cast<trecordsymtable>(st)->insertunionst(unionst.get(), offset);
}

}  // namespace

}  // namespace zrk
