#include "parser/pdecobj.h"
#include "parser/pdecl.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "metadata/nobj.h"
#include "modules/fmodule.h"
#include "parser/pbase.h"
#include "parser/pdecsub.h"
#include "parser/pgenutil.h"
#include "parser/pdecvar.h"
#include "parser/pexpr.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/pass_1.h"
#include "parser/pparautl.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// The state of one member part while it is read.
struct tmemberstate {
  tabstractrecorddef* st;
  tobjectdef* od;  // none for a record
  tvisibility visibility = vis_public;
  bool fields_allowed = true;
  bool class_prefix = false;
  // `generic` came before the method that follows (outside Delphi mode).
  bool had_generic = false;
  // Custom attributes read in front of the next member.
  std::unique_ptr<trtti_attribute_list> attributes{};
  // The fields of a class, laid out at its `end` so that they may be
  // reordered (ORDERFIELDS); none when each is laid out as it is read.
  std::unique_ptr<TJXObjectList> reorder{};
  // A record declared in a routine or a parameter list, or without a
  // name: it may hold fields only.
  bool local_record = false;
};

// A member a local or anonymous record cannot have.
void check_local_record_member(const tmemberstate& ms, int32_t msg) {
  if (ms.local_record) message(msg);
}

void read_fields(tmemberstate& ms);

// The visibility of the symbols that the last member added.
void stamp_visibility(TSymtable* st, int32_t from, tvisibility vis) {
  for (int32_t i = from; i < st->symlist().count(); ++i) {
    auto* s = st->symlist().at<tsym>(i);
    if (s->visibility != vis_hidden) s->visibility = vis;
  }
}

// Interfaces and dispatch interfaces have methods and properties only.
bool is_interface_kind(const tobjectdef* od) { return is_interface(od) || is_dispinterface(od); }
// Kinds whose members are all public: interfaces, Objective-C protocols and
// categories.
bool has_no_sections(const tobjectdef* od) { return is_interface_kind(od) || is_objc_protocol_or_category(od); }

void set_visibility(tmemberstate& ms, tvisibility vis, tobjectoption opt) {
  if (vis == vis_published && is_objc_class_or_protocol(ms.od))
    message(parser_e_objectivecclassescannot);
  else if (has_no_sections(ms.od))
    message(parser_e_accessspecifierscannot);
  consume(tok_id);
  ms.visibility = vis;
  if (opt != oo_none) ms.st->object_options.include(opt);
  ms.fields_allowed = true;
  ms.class_prefix = false;
}

void read_strict(tmemberstate& ms) {
  if (has_no_sections(ms.od)) message(parser_e_accessspecifierscannot);
  consume(tok_id);
  if (idtoken == tok_kw_private) {
    set_visibility(ms, vis_strictprivate, oo_has_strictprivate_members);
  } else if (idtoken == tok_kw_protected) {
    set_visibility(ms, vis_strictprotected, oo_has_strictprotected_members);
  } else {
    message(parser_e_protectedprivateexpected);
    ms.fields_allowed = true;
  }
}

// A published section needs a class compiled with {$M+} (or descending
// from one).
void check_published_section(const tmemberstate& ms) {
  if (ms.visibility == vis_published && ms.od && !ms.od->object_options.contains(oo_can_have_published))
    message(parser_e_classcannotpublished);
}

// A type that a call through a dispatch interface cannot carry: 04078.
void check_automatable(const tdef* def, const tfileposinfo& pos) {
  if (def && def->typ != errordef && !is_void(def) && !is_automatable(def))
    messagepos1(pos, type_e_typenotautomatable, def->gettypename());
}

// The parameters and the result of a dispatch interface's method.
void check_automatable_routine(tprocdef* pd) {
  for (tsym* para : items<tsym>(pd->param_table->symbols)) {
    if (auto* pv = dyn_cast<tparavarsym>(para); pv && !pv->varoptions.contains(vo_is_hidden_para))
      check_automatable(pv->vardef, para->fileinfo);
  }
  check_automatable(pd->result_def, pd->fileinfo);
}

// The checks of a constructor or destructor head before it is read: where
// it may be declared, its visibility, and one destructor, class
// constructor and class destructor per structure.
void check_structor_head(tmemberstate& ms, ttoken kind, bool class_structor, const tfileposinfo& pos) {
  tabstractrecorddef* od = ms.st;
  if ((kind == tok_kw_constructor || kind == tok_kw_destructor) && is_interface_kind(ms.od))
    messagepos(pos, parser_e_condestructorsnotallowed);
  if ((kind == tok_kw_constructor || kind == tok_kw_destructor) && is_objc_class_or_protocol(ms.od))
    messagepos(pos, parser_e_objectivecdoesnotformal);
  if (kind == tok_kw_constructor && ms.visibility != vis_public && ms.visibility != vis_published)
    messagepos(pos, parser_w_constructorshouldpublic);
  if (kind == tok_kw_destructor && !ms.od && !ms.class_prefix) messagepos(pos, parser_e_destructorsnotallowed);
  if (kind == tok_kw_destructor) {
    if (ms.visibility != vis_public && !ms.class_prefix) messagepos(pos, parser_w_destructorshouldpublic);
    if (!ms.class_prefix) {
      if (od->object_options.contains(oo_declares_destructor)) messagepos(pos, parser_n_classshouldonedestructor);
      od->object_options.include(oo_declares_destructor);
    }
  }
  if (class_structor && kind == tok_kw_constructor) {
    if (is_objectpascal_helper(ms.od)) messagepos(pos, parser_e_classconstructorsnot);
    if (od->object_options.contains(oo_has_class_constructor))
      messagepos1(pos, parser_e_onlyoneclassconstructor, od->declared_name);
  } else if (class_structor && od->object_options.contains(oo_has_class_destructor)) {
    messagepos1(pos, parser_e_onlyoneclassdestructor, od->declared_name);
  }
}

// A class constructor or destructor runs once for the module, from its
// initialisation and finalisation: it takes no parameters.
void declare_class_structor(tabstractrecorddef* od, tprocdef* pd, ttoken kind) {
  pd->calcparas();
  const bool ctor = kind == tok_kw_constructor;
  if (pd->max_param_count > 0)
    messagepos(pd->fileinfo, ctor ? parser_e_classconstructorscannot : parser_e_classdestructorscannot);
  od->object_options.include(ctor ? oo_has_class_constructor : oo_has_class_destructor);
  if (current_module) current_module->module_flags |= 1U << modflag_class_inits;
}

// What a constructor or destructor says of its structure.
void declare_structor(tmemberstate& ms, tprocdef* pd) {
  tabstractrecorddef* od = ms.st;
  switch (pd->routine_kind) {
    case potype_constructor:
      if (!ms.od) {
        // A record is never made without arguments: that is its default value.
        pd->calcparas();
        if (pd->min_param_count == 0) messagepos(pd->procsym->fileinfo, parser_e_parameterless);
        break;
      }
      od->object_options.include(oo_has_constructor);
      if (current_settings.global_switches.contains(gs_constructor_name_init) && pd->procsym &&
          pd->procsym->getname() != "INIT")
        messagepos(pd->fileinfo, parser_e_constructornamemustinit);
      break;
    case potype_destructor:
      od->object_options.include(oo_has_destructor);
      if (current_settings.global_switches.contains(gs_constructor_name_init) && pd->procsym &&
          pd->procsym->getname() != "DONE")
        messagepos(pd->fileinfo, parser_e_destructornamemustdone);
      pd->calcparas();
      if (pd->max_param_count > 0 && (mode(m_zrk) || mode(m_objzrk)))
        messagepos(pd->fileinfo, parser_e_destructorscannot);
      break;
    default: break;
  }
}

// The directives after the head; a method of a dispatch interface
// without dispid takes the next one.
void read_method_directives(tmemberstate& ms, tprocdef* pd) {
  tpdflags pdflags{ms.od ? pd_object : pd_record};
  if (is_dispinterface(ms.od)) pdflags.include(pd_dispinterface);
  parse_proc_directives(pd, pdflags);
  if (is_dispinterface(ms.od) && !pd->routine_options.contains(po_dispid)) {
    pd->dispid = ms.od->get_next_dispid();
    pd->routine_options.include(po_dispid);
  }
  if (is_dispinterface(ms.od)) check_automatable_routine(pd);
  if (!ms.od && pd->routine_options.contains(po_class) && pd->routine_kind != potype_operator &&
      !pd->routine_options.contains(po_static))
    messagepos(pd->fileinfo, parser_e_classmethodsmuststatic);
  while (try_consume_hintdirective(pd->symoptions, pd->deprecated_msg)) consume(tok_semicolon);
  // The recorded head of a generic method ends with its directives.
  if (pd->generic_decl_tokens && current_scanner->record_buffer == pd->generic_decl_tokens.get())
    current_scanner->stoprecordtokens();
}

// The method entered as a forward declaration of the structure, and what
// its options say of the structure.
void add_method_definition(tmemberstate& ms, tprocdef* pd) {
  tabstractrecorddef* od = ms.st;
  pd->setforwarddef(!pd->routine_options.contains(po_abstract) && !pd->routine_options.contains(po_external));
  pd->setinterfacedef(true);
  handle_calling_convention(pd, thccflags{hcc_declaration, hcc_check});
  proc_add_definition(pd);
  if (pd->routine_options.contains(po_virtual)) od->object_options.include(oo_has_virtual_methods);
  if (pd->routine_options.contains(po_message_int)) od->object_options.include(oo_has_msgint);
  if (pd->routine_options.contains(po_message_string)) od->object_options.include(oo_has_msgstr);
  if (pd->routine_options.contains(po_abstract) && ms.od) ++ms.od->abstract_count;
}

// The options, result and directives of a method header read inside the
// member part; the head is a declaration (no body follows).
void method_dec(tmemberstate& ms) {
  tabstractrecorddef* od = ms.st;
  const ttoken kind = token;
  tsaved<bool> saved_parse_only(parse_only, true);
  const bool class_structor = ms.class_prefix && (kind == tok_kw_constructor || kind == tok_kw_destructor);
  check_structor_head(ms, kind, class_structor, current_tokenpos);
  check_published_section(ms);
  const bool isgeneric = ms.had_generic;
  ms.had_generic = false;
  if (isgeneric && kind != tok_kw_procedure && kind != tok_kw_function) message(parser_e_procedurefunction);
  tprocdef* pd = parse_proc_dec(ms.class_prefix, od, isgeneric);
  if (!pd) return;
  if (class_structor) declare_class_structor(od, pd, kind);
  pd->visibility = ms.visibility;
  if (pd->procsym && pd->procsym->owner == od->symtable.get()) pd->procsym->visibility = ms.visibility;
  declare_structor(ms, pd);
  read_method_directives(ms, pd);
  add_method_definition(ms, pd);
  // Methods of Objective-C classes are sent as messages.
  if (is_objc_class_or_protocol(ms.od)) pd->routine_options.include(po_objc);
}

// `class var` and `class threadvar` sections: variables of the structure,
// one for all instances (one per thread for thread variables).
void read_class_fields(tmemberstate& ms, bool threadvars) {
  consume(token);
  const int32_t first = ms.st->symtable->symlist().count();
  bool had_generic = false;
  tvar_dec_options options{vdo_class};
  if (threadvars) options.include(vdo_threadvar);
  read_var_decls(options, had_generic);
  for (int32_t i = first; i < ms.st->symtable->symlist().count(); ++i) {
    auto* v = ms.st->symtable->symlist().at<tsym>(i);
    v->symoptions.include(sp_static);
    v->visibility = ms.visibility;
  }
  ms.fields_allowed = true;
}

// `class` in front of a method or of a var section.
void read_class_prefix(tmemberstate& ms) {
  consume(tok_kw_class);
  check_local_record_member(ms, parser_e_classmemberdeclarations);
  if (ms.local_record && (token == tok_kw_var || token == tok_kw_threadvar)) {
    // Read as the plain fields such a record may hold: a class variable
    // needs a global name, which a local type has not.
    consume(token);
    ms.fields_allowed = true;
    read_fields(ms);
    return;
  }
  if (is_interface_kind(ms.od)) {
    message(parser_e_classstaticmethodscannot);
    if (token == tok_kw_var) {
      consume(tok_kw_var);
      read_fields(ms);
    }
    return;
  }
  switch (token) {
    case tok_kw_function:
    case tok_kw_procedure:
    case tok_kw_constructor:
    case tok_kw_destructor:
    case tok_kw_operator: ms.class_prefix = true; break;
    default:
      // class properties, class operators and class fields
      if (token == tok_kw_property || idtoken == tok_kw_property || (token == tok_id && idtoken == tok_kw_operator)) {
        ms.class_prefix = true;
      } else if (token == tok_kw_var || token == tok_kw_threadvar) {
        read_class_fields(ms, token == tok_kw_threadvar);
      } else {
        message(parser_e_procedurefunction);
      }
      break;
  }
}

// `[i, j]` after a field of an accessor: constant indexes of the array
// reached so far.
bool read_property_indexes(tpropaccesslist& list, tdef*& reached) {
  do {
    auto* arr = dyn_cast_or_null<tarraydef>(reached);
    if (!arr) {
      message(parser_e_illegalqualifier);
      return false;
    }
    tnodeptr e = comp_expr(allow_equal);
    Tconstexprint value(int64_t{0});
    if (!codegenerror) {
      if (!isa<tordconstnode>(e)) {
        message(type_e_ordinalexpression);
      } else {
        inserttypeconv(e, arr->range_def);
        typecheckpass(e);
        if (auto* c = dyn_cast<tordconstnode>(e)) {
          const Tconstexprint v = c->value;
          if (v < Tconstexprint(int64_t{INT32_MIN}) || Tconstexprint(int64_t{INT32_MAX}) < v)
            message(parser_e_rangearraytoolarge);
          else
            value = v;
        }
      }
    }
    list.addconst(sl_vec, value, arr->range_def);
    reached = arr->elementdef();
  } while (try_to_consume(tok_comma));
  consume(tok_rbracket);
  return true;
}

// `.name` after a field of an accessor: a field of the record or object
// reached so far.
bool read_property_subfield(tpropaccesslist& list, tdef*& reached) {
  auto* st = dyn_cast_or_null<tabstractrecorddef>(reached);
  if (!isa_and_nonnull<trecorddef>(reached) && !(st && is_object(st))) message(sym_e_recordobjecttypeexpected);
  if (!st) {
    message(parser_e_illegalqualifier);
    return false;
  }
  tsym* member = token == tok_id ? search_struct_member(st, pattern) : nullptr;
  auto* fv = dyn_cast_or_null<tfieldvarsym>(member);
  if (!fv) {
    message1(sym_e_unknownrecordfield, orgpattern);
    if (token == tok_id) consume(tok_id);
    return false;
  }
  consume(tok_id);
  list.addsym(sl_subscript, member);
  reached = fv->vardef;
  return true;
}

// The accessor named after read, write or stored: a field (with
// constant indexes and record fields after it) or a method of the class.
bool parse_property_symlist(tpropaccesslist& list, tabstractrecorddef* od, tdef*& reached) {
  reached = nullptr;
  if (token != tok_id) {
    message(parser_e_illegalsymbolproperty);
    return false;
  }
  tsym* sym = nullptr;
  if (od) {
    sym = search_struct_member(od, pattern);
    if (sym && !is_visible_for_object(sym, od)) message(parser_e_cannotaccessprivatefield);
  } else {
    // A property outside structures is read and written by routines.
    TSymtable* st = nullptr;
    if (searchsym(pattern, sym, st) && sym->typ != procsym) sym = nullptr;
  }
  if (auto* fv = dyn_cast_or_null<tfieldvarsym>(sym)) {
    addsymref(sym);
    list.addsym(sl_load, sym);
    reached = fv->vardef;
  } else if (isa_and_nonnull<tstaticvarsym>(sym) && sym->symoptions.contains(sp_static)) {
    // A class field: the accessor of a class property.
    addsymref(sym);
    list.addsym(sl_load, sym);
    reached = cast<tstaticvarsym>(sym)->vardef;
  } else if (sym && sym->typ == procsym) {
    addsymref(sym);
    list.addsym(sl_call, sym);
  } else {
    message1(parser_e_unknownclassfieldmethod, orgpattern);
    consume(tok_id);
    reached = generrordef.get();
    return false;
  }
  consume(tok_id);
  for (;;) {
    if (try_to_consume(tok_lbracket)) {
      if (!read_property_indexes(list, reached)) return false;
    } else if (try_to_consume(tok_point)) {
      if (!read_property_subfield(list, reached)) return false;
    } else if (token == tok_semicolon || token == tok_id || token == tok_kw_default) {
      return true;
    } else {
      message(parser_e_illegalsymbolproperty);
      return false;
    }
  }
}

// Whether a class or one of its ancestors implements the interface.
bool class_implements(tobjectdef* cls, tobjectdef* intf) {
  for (tobjectdef* k = cls; k; k = k->parent)
    if (find_implemented_interface(k, intf)) return true;
  return false;
}

// `implements I1, I2` after a property: the class's interfaces that the
// value of the property (a field holding an interface or an instance)
// answers for.
void read_implements(tobjectdef* od, tpropertysym* ps) {
  consume(tok_id);
  do {
    tdef* def = nullptr;
    single_type(def, {});
    if (def->typ == errordef) continue;
    if (!is_interface(def)) {
      message(parser_e_typeusedimplementsmust);
      continue;
    }
    auto* intf = cast<tobjectdef>(def);
    tdef* pt = ps->propdef;
    if (is_interface(pt)) {
      if (!def_is_related(pt, intf)) {
        message2(parser_e_implementspropertymust2, pt->gettypename(), intf->gettypename());
        return;
      }
    } else if (is_class(pt)) {
      if (!class_implements(cast<tobjectdef>(pt), intf)) {
        message2(parser_e_classdoesnotimplement, pt->gettypename(), intf->gettypename());
        return;
      }
    } else {
      message(parser_e_implementspropertymust);
      return;
    }
    const tpropaccesslistitem* read = ps->propaccesslist[palt_read]->firstsym.get();
    if (!read) {
      message(parser_e_implementspropertymust3);
      return;
    }
    if (!ps->propaccesslist[palt_write]->empty()) {
      message(parser_e_implementspropertymust4);
      return;
    }
    if (!ps->propaccesslist[palt_stored]->empty()) {
      message(parser_e_implementspropertymust5);
      return;
    }
    TImplementedInterface* ii = find_implemented_interface(od, intf);
    if (!ii) {
      message1(parser_e_implementspropertyused, intf->gettypename());
      continue;
    }
    if (ii->implements_getter) {
      message1(parser_e_duplicateimplements, intf->gettypename());
      continue;
    }
    if (ii->name_mappings && ii->name_mappings->count() > 0) {
      message2(parser_e_interfacecannotdelegated, intf->gettypename(), od->declared_name);
      continue;
    }
    ii->implements_getter = ps;
    const bool cls = is_class(pt);
    if (isa<tfieldvarsym>(read->sym) && !read->next) {
      ii->implements_field = cast<tfieldvarsym>(read->sym);
      ii->entry_kind = cls ? et_fieldvalueclass : et_fieldvalue;
    } else if (read->sym->typ == procsym && ps->propaccesslist[palt_read]->procdef) {
      // A getter: through the class record when it is virtual.
      auto* getter = cast<tprocdef>(ps->propaccesslist[palt_read]->procdef);
      const bool virt = getter->routine_options.contains(po_virtual);
      if (cls)
        ii->entry_kind = virt ? et_virtualmethodclass : et_staticmethodclass;
      else
        ii->entry_kind = virt ? et_virtualmethodresult : et_staticmethodresult;
    } else if (read->sym->typ == procsym) {
      // A getter that does not match the property: reported already.
      ii->implements_getter = nullptr;
      return;
    } else {
      internalerror(200802161);
    }
  } while (try_to_consume(tok_comma));
}

// The structure's one default (array) property.
void mark_default_property(tabstractrecorddef* od, tpropertysym* ps) {
  if (od->object_options.contains(oo_has_default_property)) message(parser_e_onlyonedefaultproperty);
  od->object_options.include(oo_has_default_property);
  ps->propoptions.include(ppo_defaultproperty);
  if (!ps->propoptions.contains(ppo_hasparameters)) message(parser_e_defaultpropertymustarray);
}

// Types whose properties may name a default value.
bool allow_default_property(const tpropertysym* ps) {
  const tdef* t = ps->propdef;
  if (!t) return false;
  const bool kind = is_ordinal(t) || is_class(t) || is_single(t) || t->typ == pointerdef ||
                    t->typ == classrefdef || is_smallset(t);
  return kind && !(ps->propoptions.contains(ppo_indexed) && t->typ == arraydef) &&
         !ps->propoptions.contains(ppo_hasparameters);
}

// Strings, reals and pointers are stored unless they are empty, 0 or nil.
bool has_implicit_default(const tpropertysym* ps) {
  const tdef* t = ps->propdef;
  return t && (is_string(t) || t->typ == floatdef || t->typ == pointerdef) &&
         !ps->propoptions.contains(ppo_overrides);
}

// `stored` followed by a boolean constant, a boolean field or a boolean
// function of the class (with the index parameter of an indexed property).
void read_stored_clause(tabstractrecorddef* od, tpropertysym* ps) {
  ps->propoptions.include(ppo_stored);
  tpropaccesslist& list = *ps->propaccesslist[palt_stored];
  list.clear();
  if (token != tok_id || idtoken == tok_kw_default) return;
  if (!search_struct_member(od, pattern)) {
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    if (searchsym(pattern, sym, st) && isa<tconstsym>(sym)) {
      addsymref(sym);
      auto* cs = cast<tconstsym>(sym);
      if (!is_boolean(cs->constdef) || cs->consttyp != constord)
        message(parser_e_typestoragesymbolmust);
      else if (cs->value.valueord.svalue() == 0)
        ps->propoptions.exclude(ppo_stored);
      consume(tok_id);
      return;
    }
  }
  tdef* reached = nullptr;
  if (!parse_property_symlist(list, od, reached)) return;
  tsym* sym = list.firstsym->sym;
  if (sym->typ == fieldvarsym) {
    if (!reached) internalerror(200310073);
    if (!is_boolean(reached) || ps->propoptions.contains(ppo_hasparameters)) message(parser_e_typestoragesymbolmust);
  } else if (auto* procs = dyn_cast<tprocsym>(sym)) {
    // The routine a stored accessor must be: a boolean method, taking the
    // index of an indexed property.
    tprocvardef* expected = cprocvardef.create(2);
    expected->routine_options.include(po_method_pointer);
    expected->result_def = pasbool1type;
    if (ps->propoptions.contains(ppo_indexed))
      expected->param_table->insert(cparavarsym.create("$index", 10, vs_value, ps->indexdef, {}));
    handle_calling_convention(expected, thccflags{hcc_declaration, hcc_check});
    tprocdef* pd = procs->find_procdef_bypara(expected->params.get(), expected->result_def,
                                              {cpo_allowdefaults, cpo_ignorehidden});
    list.procdef = pd;
    if (expected->owner)
      expected->owner->deletedef(expected);
    else
      delete expected;
    if (!pd) message(parser_e_symbolisntallowedstorage);
  } else {
    message(parser_e_illegalsymbolproperty);
  }
}

// `default <constant>`: the value written into the type information (the
// bits of a single for a real, the first 32 bits of a set, 0 for nil).
void read_default_value(tpropertysym* ps) {
  if (!allow_default_property(ps)) {
    message(parser_e_propertycannotdefault);
    comp_expr(allow_equal);
    return;
  }
  tnodeptr e = comp_expr(allow_equal);
  if (is_set(ps->propdef) && e->nodetype == arrayconstructn) {
    arrayconstructor_to_set(e);
    typecheckpass(e);
  }
  inserttypeconv(e, ps->propdef);
  switch (e->nodetype) {
    case ordconstn: {
      const Tconstexprint v = node_as<tordconstnode>(e).value;
      if (v < Tconstexprint(int64_t{INT32_MIN}) || v > Tconstexprint(int64_t{0xFFFFFFFF}))
        message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "4294967295");
      else
        ps->default_value = static_cast<int32_t>(static_cast<uint32_t>(v.svalue() & 0xFFFFFFFF));
      break;
    }
    case realconstn: {
      const float f = static_cast<float>(node_as<trealconstnode>(e).value);
      uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      ps->default_value = static_cast<int32_t>(bits);
      break;
    }
    case niln: ps->default_value = 0; break;
    case setconstn: {
      const auto& sc = node_as<tsetconstnode>(e);
      uint32_t bits = 0;
      if (sc.setdata)
        for (int i = 3; i >= 0; --i) bits = (bits << 8) | (*sc.setdata)[static_cast<size_t>(i)];
      ps->default_value = static_cast<int32_t>(bits);
      break;
    }
    default:
      if (e->nodetype == errorn || e->resultdef == generrordef.get()) break;
      if (!is_constnode(e.get())) {
        message(parser_e_defaultvaluepropertymust);
        break;
      }
      internalerror(2019050525);
  }
}

// A getter or setter made for a property of a dispatch interface: a
// private method "get$name" or "put$name" called through the dispatcher.
void create_property_accessor_routine(tobjectdef* od, tpropertysym* ps, std::unique_ptr<tprocdef>& pd,
                                      const std::string& prefix, tpropaccesslisttypes kind) {
  tprocdef* def = pd.release();
  def->register_def();
  handle_calling_convention(def, thccflags{hcc_declaration, hcc_check});
  tprocsym* sym = cprocsym.create(prefix + lower(ps->getrealname()));
  sym->visibility = vis_private;
  od->symtable->insert(sym);
  def->procsym = sym;
  def->visibility = vis_private;
  def->routine_options.include(po_dispid);
  def->routine_options.include(po_global);
  def->setforwarddef(false);
  def->setinterfacedef(true);
  proc_add_definition(def);
  tpropaccesslist& list = *ps->propaccesslist[kind];
  list.clear();
  list.addsym(sl_call, sym);
  list.procdef = def;
}

// `readonly`, `writeonly` and `dispid n` of a dispatch interface's
// property: its generated getter and setter carry the dispatch id.
void read_dispinterface_property_accessors(tobjectdef* od, tpropertysym* ps, std::unique_ptr<tprocdef>& getter,
                                           std::unique_ptr<tprocdef>& setter, int32_t& paranr) {
  bool readable = true;
  bool writable = true;
  if (idtoken == tok_kw_readonly && token == tok_id) {
    consume(tok_id);
    writable = false;
  } else if (idtoken == tok_kw_writeonly && token == tok_id) {
    consume(tok_id);
    readable = false;
  }
  int32_t id = 0;
  bool have_id = false;
  if (idtoken == tok_kw_dispid && token == tok_id) {
    consume(tok_id);
    tnodeptr e = comp_expr(allow_equal);
    if (!is_constintnode(e.get())) {
      message(parser_e_dispatchidsmustordinal);
    } else {
      const Tconstexprint v = node_as<tordconstnode>(e).value;
      const bool fits = v.is_signed ? v.svalue() >= INT32_MIN && v.svalue() <= INT32_MAX : v.uvalue <= INT32_MAX;
      if (fits) {
        id = static_cast<int32_t>(v.svalue());
        have_id = true;
      } else {
        message3(type_e_rangecheckerrorwhile, tostr(v), "-2147483648", "2147483647");
      }
    }
  }
  if (!have_id) id = od->get_next_dispid();
  if (readable) {
    getter->result_def = ps->propdef;
    getter->dispid = id;
    getter->routine_kind = potype_property_getter;
    create_property_accessor_routine(od, ps, getter, "get$", palt_read);
  }
  if (writable) {
    setter->result_def = voidtype;
    ++paranr;
    setter->param_table->insert(
        cparavarsym.create("$value", static_cast<uint16_t>(paranr * 10), vs_value, ps->propdef, {}));
    setter->dispid = id;
    setter->routine_kind = potype_property_setter;
    create_property_accessor_routine(od, ps, setter, "put$", palt_write);
  }
}

// The expected getter and setter of a property while its declaration is
// read, and the number of the parameters they have so far.
struct tpropertyaccessors {
  std::unique_ptr<tprocdef> getter;
  std::unique_ptr<tprocdef> setter;
  int32_t paranr = 0;
};

// A property that cannot be published is public.
void make_unpublishable_public(tpropertysym* ps) {
  message(parser_e_kindpropertycannot);
  ps->visibility = vis_public;
}

// The accessors of a class property are static class methods.
tpropertyaccessors create_property_accessors(tabstractrecorddef* od, bool classprop) {
  tpropertyaccessors acc{std::unique_ptr<tprocdef>(cprocdef.create(2, false)),
                         std::unique_ptr<tprocdef>(cprocdef.create(2, false))};
  for (tprocdef* d : {acc.getter.get(), acc.setter.get()}) {
    d->struct_ = od;
    if (classprop) d->routine_options += tprocoptions{po_class, po_static};
  }
  return acc;
}

// The property symbol, named by the identifier that follows, entered into
// the innermost table.
tpropertysym* create_property_symbol(const tmemberstate& ms, bool classprop) {
  const std::string name = orgpattern;
  const tfileposinfo pos = current_tokenpos;
  consume(tok_id);
  tpropertysym* ps = cpropertysym.create(name);
  ps->fileinfo = pos;
  ps->visibility = ms.visibility;
  ps->default_value = static_cast<int32_t>(0x80000000u);
  if (classprop) ps->symoptions.include(sp_static);
  symtablestack->top()->insert(ps);
  return ps;
}

// `[a, b: T; var c: U]`: the index parameters of an array property,
// numbered 10, 20, ... and copied into the accessors.
void read_property_parameters(tpropertysym* ps, tpropertyaccessors& acc) {
  if (token == tok_lbracket && ps->visibility == vis_published && !mode(m_delphi))
    make_unpublishable_public(ps);
  if (!try_to_consume(tok_lbracket)) return;
  ps->parast.reset(new tparasymtable(nullptr, 2));
  symtablestack->push(ps->parast.get());
  do {
    tvarspez spez = vs_value;
    if (try_to_consume(tok_kw_var))
      spez = vs_var;
    else if (try_to_consume(tok_kw_const))
      spez = vs_const;
    std::vector<tparavarsym*> group;
    do {
      ++acc.paranr;
      tparavarsym* p =
          cparavarsym.create(orgpattern, static_cast<uint16_t>(acc.paranr * 10), spez, nullptr, {});
      p->fileinfo = current_tokenpos;
      consume(tok_id);
      ps->parast->insert(p);
      group.push_back(p);
    } while (try_to_consume(tok_comma));
    consume(tok_colon);
    tdef* def = nullptr;
    single_type(def, {});
    for (tparavarsym* p : group) p->vardef = def;
  } while (try_to_consume(tok_semicolon));
  symtablestack->pop(ps->parast.get());
  consume(tok_rbracket);
  if (acc.paranr > 0) {
    ps->add_accessor_parameters(acc.getter.get(), acc.setter.get());
    ps->propoptions.include(ppo_hasparameters);
  }
}

// `: Type` and an optional `index n`.
void read_property_type_and_index(tpropertysym* ps, tpropertyaccessors& acc) {
  consume(tok_colon);
  single_type(ps->propdef, tsingletypeoptions{stoAllowSpecialization});
  if (!(idtoken == tok_kw_index && token == tok_id)) return;
  consume(tok_id);
  tnodeptr e = comp_expr(allow_equal);
  if (e->nodetype == ordconstn && is_ordinal(e->resultdef) && !is_64bitint(e->resultdef)) {
    ps->index = static_cast<int32_t>(node_as<tordconstnode>(e).value.svalue());
    if (is_integer(e->resultdef)) e->resultdef = s32inttype;
  } else {
    message(parser_e_valuepropertyindexmust);
  }
  ps->indexdef = e->resultdef;
  ps->propoptions.include(ppo_indexed);
  ps->add_index_parameter(acc.paranr, acc.getter.get(), acc.setter.get());
}

// Without a type: the ancestor's property, its accessors answered by it
// until new ones are given.
void read_redeclared_property(const tmemberstate& ms, tpropertysym* ps, const std::string& upname,
                              bool classprop, tpropertyaccessors& acc) {
  tsym* found = ms.od && ms.od->parent && !is_dispinterface(ms.od)
                    ? search_struct_member(ms.od->parent, upname)
                    : nullptr;
  if (auto* parentprop = dyn_cast_or_null<tpropertysym>(found)) {
    parentprop->makeduplicate(ps, acc.getter.get(), acc.setter.get(), acc.paranr);
    ps->register_override(parentprop);
    if (classprop != parentprop->symoptions.contains(sp_static)) message(parser_e_nopropertyfoundoverride);
  } else {
    message(parser_e_nopropertyfoundoverride);
    ps->propdef = generrordef.get();
  }
}

// The expected accessors of a structure's property get their hidden
// parameters with the structure; those of a global property at once.
thccflags accessor_actions(const tabstractrecorddef* od) {
  return od ? thccflags{hcc_declaration, hcc_check} : thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras};
}

// `read r`: the field or method that reads the property.
bool read_property_getter(tabstractrecorddef* od, tpropertysym* ps, tpropertyaccessors& acc) {
  if (!(idtoken == tok_kw_read && token == tok_id)) return false;
  consume(tok_id);
  tpropaccesslist& list = *ps->propaccesslist[palt_read];
  list.clear();
  tdef* reached = nullptr;
  if (parse_property_symlist(list, od, reached)) {
    acc.getter->result_def = ps->propdef;
    handle_calling_convention(acc.getter.get(), accessor_actions(od));
    ps->add_getter_or_setter_for_sym(palt_read, list.firstsym->sym, reached, acc.getter.get());
  }
  return true;
}

// `write w`: the field or method that writes the property; a method takes
// the value as its last parameter.
bool read_property_setter(tabstractrecorddef* od, tpropertysym* ps, tpropertyaccessors& acc) {
  if (!(idtoken == tok_kw_write && token == tok_id)) return false;
  consume(tok_id);
  tpropaccesslist& list = *ps->propaccesslist[palt_write];
  list.clear();
  tdef* reached = nullptr;
  if (parse_property_symlist(list, od, reached)) {
    acc.setter->result_def = voidtype;
    ++acc.paranr;
    acc.setter->param_table->insert(
        cparavarsym.create("$value", static_cast<uint16_t>(acc.paranr * 10), vs_value, ps->propdef, {}));
    handle_calling_convention(acc.setter.get(), accessor_actions(od));
    ps->add_getter_or_setter_for_sym(palt_write, list.firstsym->sym, reached, acc.setter.get());
  }
  return true;
}

// The accessors: generated ones in a dispatch interface, then `read` and
// `write`.  A new property needs one of them (outside interfaces).
void read_property_access(const tmemberstate& ms, tpropertysym* ps, bool redeclared,
                          tpropertyaccessors& acc) {
  tabstractrecorddef* od = ms.st;
  bool accessed = false;
  if (is_dispinterface(ms.od)) {
    check_automatable(ps->propdef, ps->fileinfo);
    read_dispinterface_property_accessors(ms.od, ps, acc.getter, acc.setter, acc.paranr);
    accessed = true;
  }
  if (read_property_getter(od, ps, acc)) accessed = true;
  if (read_property_setter(od, ps, acc)) accessed = true;
  if (!accessed && !redeclared && !is_interface(od)) consume(tok_kw_read);
}

// Whether the property's value is saved: by default yes; `stored` names a
// constant, a field or a function that says it.
void read_property_stored(tabstractrecorddef* od, tpropertysym* ps, bool classprop, bool redeclared) {
  if (!od || od->typ == recorddef || is_dispinterface(od) || classprop) return;
  if (!redeclared) ps->propoptions.include(ppo_stored);
  if (idtoken == tok_kw_stored && token == tok_id) {
    consume(tok_id);
    read_stored_clause(od, ps);
  }
}

bool is_default_token() { return token == tok_kw_default || (idtoken == tok_kw_default && token == tok_id); }

// `default d` or `nodefault`; `default;` right after the accessors makes
// the default array property.
void read_property_default(tabstractrecorddef* od, tpropertysym* ps) {
  const bool is_record = od && od->typ == recorddef;
  if (has_implicit_default(ps)) ps->default_value = 0;
  if (!is_record && is_default_token()) {
    consume(token);
    if (token == tok_semicolon && od) {
      mark_default_property(od, ps);
    } else {
      read_default_value(ps);
    }
  } else if (!is_record && idtoken == tok_kw_nodefault && token == tok_id) {
    consume(tok_id);
    ps->default_value = static_cast<int32_t>(0x80000000u);
  }
}

// `enumerator Current;`: the element a for-in loop reads, in place of a
// property named Current.
void read_enumerator_current(tabstractrecorddef* od, tpropertysym* ps) {
  consume(token);
  if (token != tok_id) {
    message(parser_e_enumeratoridentifier);
  } else {
    if (upper(pattern) != "CURRENT") {
      message1(parser_e_invalidenumerator, orgpattern);
    } else if (od->object_options.contains(oo_has_enumerator_current)) {
      message(parser_e_onlyoneenumeratorcurrent);
    } else if (ps->propaccesslist[palt_read]->empty()) {
      message(parser_e_enumeratorcurrentpattern);
    } else {
      od->object_options.include(oo_has_enumerator_current);
      ps->propoptions.include(ppo_enumerator_current);
    }
    consume(tok_id);
  }
  consume(tok_semicolon);
}

// `Name[params]: Type index n read r write w stored s default d` after
// `property`, or, in a class, `Name ...` without a type: the ancestor's
// property redeclared (to raise its visibility or change its clauses).
// Without a structure (ms.st none) a global property, which has a type.
tpropertysym* read_property_dec(tmemberstate& ms) {
  tabstractrecorddef* od = ms.st;
  const bool classprop = ms.class_prefix;
  tpropertyaccessors acc = create_property_accessors(od, classprop);
  const std::string upname = pattern;
  tpropertysym* ps = create_property_symbol(ms, classprop);
  read_property_parameters(ps, acc);
  const bool redeclared = od && token != tok_colon && !ps->propoptions.contains(ppo_hasparameters);
  if (!redeclared)
    read_property_type_and_index(ps, acc);
  else
    read_redeclared_property(ms, ps, upname, classprop, acc);
  if (ps->visibility == vis_published && ps->propdef && ps->propdef->typ != errordef &&
      ((!ps->propdef->is_publishable() && !is_interface(od)) || classprop))
    make_unpublishable_public(ps);
  read_property_access(ms, ps, redeclared, acc);
  read_property_stored(od, ps, classprop, redeclared);
  read_property_default(od, ps);
  if (idtoken == tok_kw_implements && token == tok_id && ms.od) read_implements(ms.od, ps);
  return ps;
}

// A property of a structure with its trailing `default;` and
// `enumerator Current;`.
void struct_property_dec(tmemberstate& ms) {
  tabstractrecorddef* od = ms.st;
  // The keyword, or the identifier that spells it in modes without it.
  consume(token);
  tpropertysym* ps = read_property_dec(ms);
  consume(tok_semicolon);
  // `default;` after the declaration: the default array property.
  if (is_default_token()) {
    consume(token);
    mark_default_property(od, ps);
    consume(tok_semicolon);
  }
  if (token == tok_kw_enumerator || (idtoken == tok_kw_enumerator && token == tok_id))
    read_enumerator_current(od, ps);
}

void read_fields(tmemberstate& ms) {
  if (has_no_sections(ms.od)) message(parser_e_interfacehelperobjective);
  check_published_section(ms);
  if (!ms.fields_allowed) message(parser_e_fieldscannotappearafter);
  bool had_generic = false;
  tvar_dec_options options{vdo_object};
  if (!ms.od) options.include(vdo_record);
  TSymtable* st = ms.st->symtable.get();
  const int32_t first = st->symlist().count();
  if (ms.reorder) options.include(vdo_reorder);
  read_record_fields(options, ms.reorder.get(), nullptr, had_generic);
  // Published fields hold instances of classes that have type information;
  // a declaration is reported once, at its first name.
  if (ms.visibility != vis_published || !ms.od) return;
  tdef* previous = nullptr;
  for (int32_t i = first; i < st->symlist().count(); ++i) {
    auto* f = st->symlist().at<tsym>(i);
    auto* fv = dyn_cast<tfieldvarsym>(f);
    if (!fv) continue;
    tdef* t = fv->vardef;
    if (t == previous) continue;
    previous = t;
    if (!t || t->typ == errordef) continue;
    if (!is_class(t))
      messagepos(f->fileinfo, parser_e_symbolcannotpublished);
    else if (!cast<tobjectdef>(t)->object_options.contains(oo_can_have_published) && !mode(m_delphi))
      messagepos(f->fileinfo, parser_e_onlyclassescompiledmmode);
  }
}

// The member part up to `end` of a class, object or (with advanced
// records) record.  Fields are laid out as they are read.
// Binds the attributes in front of a property to the property just read.
void bind_property_attributes(tmemberstate& ms, int32_t first) {
  if (!ms.attributes) return;
  TSymtable* st = ms.st->symtable.get();
  for (int32_t i = st->symlist().count() - 1; i >= first; --i) {
    auto* s = st->symlist().at<tsym>(i);
    auto* prop = dyn_cast<tpropertysym>(s);
    if (!prop) continue;
    trtti_attribute_list::bind(ms.attributes, prop->rtti_attribute_list);
    return;
  }
  check_unbound_attributes(ms.attributes);
}

bool is_property_start() { return token == tok_kw_property || (token == tok_id && idtoken == tok_kw_property); }

// What the member loop does after a member: stamp the visibility on the
// symbols it added, go on to the next one as it is, or end.
enum class tmemberstep { stamp, next, end };

tmemberstep read_method_member(tmemberstate& ms) {
  if (token != tok_kw_operator && !(token == tok_id && idtoken == tok_kw_operator))
    check_local_record_member(ms, parser_e_methoddeclarationsnot);
  method_dec(ms);
  ms.fields_allowed = false;
  ms.class_prefix = false;
  return tmemberstep::stamp;
}

// A property keeps the visibility its declaration gave it.
tmemberstep read_property_member(tmemberstate& ms, int32_t first) {
  check_local_record_member(ms, parser_e_propertydeclarationsnot);
  struct_property_dec(ms);
  bind_property_attributes(ms, first);
  ms.fields_allowed = false;
  ms.class_prefix = false;
  return tmemberstep::next;
}

// Thread variables of a structure are always class variables.
tmemberstep read_threadvar_member(tmemberstate& ms) {
  message(parser_e_threadvariablesinside);
  if (is_interface(ms.od)) {
    consume(token);
    return tmemberstep::end;
  }
  if (ms.local_record) {
    // Plain fields, as after `class threadvar` there.
    consume(token);
    ms.fields_allowed = true;
    read_fields(ms);
    return tmemberstep::stamp;
  }
  read_class_fields(ms, true);
  ms.class_prefix = false;
  return tmemberstep::stamp;
}

// Nested types and constants: members of the structure's table.
tmemberstep read_nested_declarations(tmemberstate& ms) {
  const bool types = token == tok_kw_type;
  consume(token);
  check_local_record_member(ms, types ? parser_e_typedeclarationsnot : parser_e_constantsdeclarationsnot);
  bool had_generic = false;
  if (types)
    types_dec(true, had_generic);
  else
    consts_dec(true, true, had_generic);
  ms.fields_allowed = true;
  ms.class_prefix = false;
  return tmemberstep::stamp;
}

// `final var`, `final class var` and `final const` (FINALFIELDS): fields
// that only the structure's constructors write, constants that stay
// constant.  Only external classes have them.
tmemberstep read_final_member(tmemberstate& ms, int32_t first) {
  if (!ms.od || !ms.od->object_options.contains(oo_is_external)) message(parser_e_finalfieldscurrentlyonly);
  consume(tok_id);
  bool classfields = false;
  if (token == tok_kw_class) {
    consume(tok_kw_class);
    classfields = true;
  }
  TSymtable* st = ms.st->symtable.get();
  if (token == tok_kw_var) {
    consume(tok_kw_var);
    ms.fields_allowed = true;
    if (classfields) {
      // read_class_fields consumes the section's word itself.
      read_var_decls(tvar_dec_options{vdo_class, vdo_final}, ms.had_generic);
      for (int32_t i = first; i < st->symlist().count(); ++i) {
        auto* v = st->symlist().at<tsym>(i);
        v->symoptions.include(sp_static);
        v->visibility = ms.visibility;
      }
    } else {
      read_fields(ms);
    }
    for (int32_t i = first; i < st->symlist().count(); ++i)
      if (auto* v = dyn_cast<tabstractvarsym>(st->symlist().at<tsym>(i))) v->varspez = vs_final;
  } else if (token == tok_kw_const && !classfields) {
    consume(tok_kw_const);
    tsaved<tlocalswitches> saved(current_settings.localswitches);
    current_settings.localswitches.exclude(ls_typed_const_writable);
    bool had_generic = false;
    consts_dec(true, true, had_generic);
    ms.fields_allowed = true;
  } else {
    message(parser_e_onlyfieldsvarsections);
  }
  ms.class_prefix = false;
  return tmemberstep::stamp;
}

// `private`, `protected`, `public`, `published` or `strict ...`; false
// for any other identifier.
bool read_visibility_section(tmemberstate& ms) {
  switch (idtoken) {
    case tok_kw_private: set_visibility(ms, vis_private, oo_has_private_members); return true;
    case tok_kw_protected: set_visibility(ms, vis_protected, oo_has_protected_members); return true;
    case tok_kw_public: set_visibility(ms, vis_public, oo_none); return true;
    case tok_kw_published:
      if (!ms.od) message(parser_e_recordtypescannot);
      set_visibility(ms, vis_published, oo_none);
      return true;
    case tok_kw_strict: read_strict(ms); return true;
    default: return false;
  }
}

// A member that starts with an identifier: a record's class operator, a
// property or a visibility section in modes where they are no keywords,
// else fields.
tmemberstep read_identifier_member(tmemberstate& ms, int32_t first) {
  if (idtoken == tok_kw_operator && ms.class_prefix && !ms.od) return read_method_member(ms);
  if (idtoken == tok_kw_generic && !mode(m_delphi)) {
    // A method with type parameters of its own.
    consume(tok_id);
    ms.had_generic = true;
    if (token == tok_kw_class) read_class_prefix(ms);
    if (token != tok_kw_procedure && token != tok_kw_function) {
      message(parser_e_procedurefunction);
      ms.had_generic = false;
    }
    return tmemberstep::next;
  }
  if (idtoken == tok_kw_property) return read_property_member(ms, first);
  if (is_objcprotocol(ms.od) && (idtoken == tok_kw_optional || idtoken == tok_kw_required)) {
    // The methods that follow need not (or must) be implemented.
    ms.st->symtable->currently_optional = idtoken == tok_kw_optional;
    consume(tok_id);
    return tmemberstep::next;
  }
  if (read_visibility_section(ms)) return tmemberstep::next;
  if (idtoken == tok_kw_final && mode(m_finalfields)) return read_final_member(ms, first);
  read_fields(ms);
  return tmemberstep::stamp;
}

// One member, or the `end` of the member part.
tmemberstep read_member(tmemberstate& ms, int32_t first) {
  switch (token) {
    case tok_kw_end: consume(tok_kw_end); return tmemberstep::end;
    case tok_kw_class: read_class_prefix(ms); return tmemberstep::next;
    case tok_kw_procedure:
    case tok_kw_function:
    case tok_kw_constructor:
    case tok_kw_destructor: return read_method_member(ms);
    case tok_kw_var:
      consume(tok_kw_var);
      ms.fields_allowed = true;
      read_fields(ms);
      return tmemberstep::stamp;
    case tok_kw_threadvar: return read_threadvar_member(ms);
    case tok_kw_property: return read_property_member(ms, first);
    case tok_lbracket:
      if (!mode(m_prefixedattributes)) {
        consume(tok_id);
        return tmemberstep::end;
      }
      parse_rttiattributes(ms.attributes);
      return tmemberstep::next;
    case tok_kw_type:
    case tok_kw_const: return read_nested_declarations(ms);
    case tok_kw_operator:
      // Operators of records are class operators.
      if (ms.class_prefix && !ms.od) return read_method_member(ms);
      consume(tok_id);
      return tmemberstep::end;
    case tok_id: return read_identifier_member(ms, first);
    case tok_kw_case:
      // A record's variant part (the last of its fields).
      if (ms.od) {
        consume(tok_id);
        return tmemberstep::end;
      }
      read_fields(ms);
      return tmemberstep::stamp;
    default: consume(tok_id); return tmemberstep::end;
  }
}

void read_members(tmemberstate& ms) {
  TSymtable* st = ms.st->symtable.get();
  // Only classes have their fields reordered; below ORDERFIELDS a field
  // is placed as soon as it is read.
  if (ms.od && ms.od->objecttype == odt_class &&
      current_settings.optimizerswitches.contains(cs_opt_reorder_fields))
    ms.reorder = std::make_unique<TJXObjectList>(false);
  for (;;) {
    const int32_t first = st->symlist().count();
    // Attributes belong to the member that follows them: a property (of
    // a class only in a published section); any other is an error.
    if (token != tok_lbracket && !(is_property_start() && (ms.visibility == vis_published || !ms.od)))
      check_unbound_attributes(ms.attributes);
    const tmemberstep step = read_member(ms, first);
    if (step == tmemberstep::end) {
      if (ms.reorder) ms.st->symtable.get()->addfieldlist(*ms.reorder, true);
      return;
    }
    if (step == tmemberstep::stamp) stamp_visibility(st, first, ms.visibility);
  }
}

void append_implemented(tobjectdef* od, tobjectdef* intf);

// An interface that a class names after its parent.
void add_implemented_interface(tobjectdef* od, tdef* def) {
  if (def->typ == errordef) return;
  if (!is_interface(def)) {
    message1(type_e_interfacetypeexpectedgot, def->gettypename());
    return;
  }
  append_implemented(od, cast<tobjectdef>(def));
}

// A protocol that an Objective-C class or protocol conforms to.
void add_implemented_protocol(tobjectdef* od, tdef* def) {
  if (def->typ == errordef) return;
  if (!is_objcprotocol(def)) {
    message1(type_e_objectivecprotocoltype, def->gettypename());
    return;
  }
  append_implemented(od, cast<tobjectdef>(def));
}

// `(Parent, Protocol, ...)` of an Objective-C class, protocol or category:
// a category names the class it extends; a class without a parent class
// is a new root class.
void read_objc_parent_classes(tobjectdef* od) {
  tobjectdef* parent = nullptr;
  tobjectdef* first_protocol = nullptr;
  const bool category = is_objccategory(od);
  const bool read_list = category ? (consume(tok_lparen), true) : try_to_consume(tok_lparen);
  if (read_list) {
    tdef* def = nullptr;
    single_type(def, tsingletypeoptions{stoAllowSpecialization, stoParseClassParent});
    if (auto* p = dyn_cast<tobjectdef>(def)) {
      if (is_objcclass(od)) {
        if (is_objcclass(p)) {
          parent = p;
        } else if (is_objcprotocol(p) && !category) {
          first_protocol = p;
          message(parser_h_definingnewobjectivec);
        } else if (is_objcprotocol(p)) {
          message(type_e_objcclasstypeexpected);
        } else {
          message(parser_e_mixdifferentkindobjects);
        }
      } else if (!is_objcprotocol(p)) {
        message(parser_e_mixdifferentkindobjects);
      } else {
        first_protocol = p;
      }
    } else if (def->typ != errordef) {
      message1(type_e_classtypeexpectedgot, def->gettypename());
    }
  } else if (is_objcclass(od)) {
    message(parser_h_definingnewobjectivec);
  }
  if (parent && parent->object_options.contains(oo_is_forward)) {
    message1(parser_e_forwarddeclarationclass, parent->declared_name);
    parent = nullptr;
  } else if (parent && parent->object_options.contains(oo_is_formal)) {
    message1(sym_e_nofulldefinitionformally, parent->declared_name);
    parent = nullptr;
  }
  if (parent) od->set_parent(parent);
  if (read_list) {
    if (first_protocol) add_implemented_protocol(od, first_protocol);
    while (try_to_consume(tok_comma)) {
      tdef* def = nullptr;
      single_type(def, tsingletypeoptions{stoAllowSpecialization, stoParseClassParent});
      if (def->typ != objectdef && def->typ != errordef)
        message1(type_e_objectivecprotocoltype, def->gettypename());
      else
        add_implemented_protocol(od, def);
    }
    consume(tok_rparen);
  }
  od->object_options.exclude(oo_is_forward);
}

// The checks of a newly named interface or protocol, and its entry.
void append_implemented(tobjectdef* od, tobjectdef* intf) {
  if (intf->object_options.contains(oo_is_forward) || intf->object_options.contains(oo_is_formal)) {
    message1(parser_e_forwarddeclarationmust, intf->declared_name);
    return;
  }
  if (find_implemented_interface(od, intf)) {
    message1(sym_e_duplicateidentifier, intf->upper_name);
    return;
  }
  if (!od->implemented_interfaces) od->implemented_interfaces = std::make_unique<TJXObjectList>(true);
  od->implemented_interfaces->add(cimplementedinterface.create(intf));
}

// `(Parent, Interface, ...)`, or the default parent of the kind.
void read_parent_classes(tobjectdef* od) {
  if (is_objc_class_or_protocol(od)) {
    read_objc_parent_classes(od);
    return;
  }
  tobjectdef* parent = nullptr;
  tobjectdef* first_intf = nullptr;
  const bool read_list = try_to_consume(tok_lparen);
  if (read_list && is_dispinterface(od)) {
    // A dispatch interface always descends from IDispatch.
    message(parser_e_dispinterfacecannot);
    tdef* def = nullptr;
    single_type(def, {});
    while (try_to_consume(tok_comma)) single_type(def, {});
    consume(tok_rparen);
    od->object_options.exclude(oo_is_forward);
    if (interface_idispatch) od->set_parent(interface_idispatch);
    return;
  }
  if (!read_list && is_dispinterface(od)) {
    od->object_options.exclude(oo_is_forward);
    if (interface_idispatch) od->set_parent(interface_idispatch);
    return;
  }
  if (read_list) {
    tdef* def = nullptr;
    single_type(def, tsingletypeoptions{stoAllowSpecialization, stoParseClassParent});
    if (auto* p = dyn_cast<tobjectdef>(def)) {
      if (od->objecttype == odt_class && is_interface(p)) {
        // An interface alone: the class descends from TObject.
        first_intf = p;
        parent = class_tobject;
      } else if (is_interface(od)) {
        if (!is_interface(p))
          message(parser_e_mixdifferentkindobjects);
        else
          parent = p;
      } else if (p->objecttype != od->objecttype) {
        message(parser_e_mixdifferentkindobjects);
      } else if (p->object_options.contains(oo_is_sealed)) {
        message1(parser_e_cannotcreatedescendant, p->declared_name);
      } else {
        parent = p;
      }
    } else if (def->typ != errordef) {
      message1(type_e_classtypeexpectedgot, def->gettypename());
    }
  }
  if (!parent && od->objecttype == odt_class && od != class_tobject) parent = class_tobject;
  if (!parent && od->objecttype == odt_interfacecom && od != interface_iunknown && !read_list)
    parent = interface_iunknown;
  if (parent && parent->object_options.contains(oo_is_forward)) {
    message1(parser_e_forwarddeclarationclass, parent->declared_name);
    parent = nullptr;
  }
  od->object_options.exclude(oo_is_forward);
  if (parent) {
    od->set_parent(parent);
    // An interface derived from a CORBA interface is one.
    if (is_interface(od)) od->objecttype = parent->objecttype;
  }
  if (read_list) {
    if (od->objecttype == odt_class) {
      if (first_intf) add_implemented_interface(od, first_intf);
      while (try_to_consume(tok_comma)) {
        tdef* def = nullptr;
        single_type(def, tsingletypeoptions{stoAllowSpecialization, stoParseClassParent});
        add_implemented_interface(od, def);
      }
    }
    consume(tok_rparen);
  }
}

// `['{GUID}']` after the parent of an interface; a dispatch interface
// needs one.
void parse_guid_clause(tobjectdef* od) {
  if (is_dispinterface(od) && token != tok_lbracket) message(parser_e_dispinterfaceneedsguid);
  if (!is_interface_kind(od) || !try_to_consume(tok_lbracket)) return;
  tnodeptr e = comp_expr(allow_equal);
  if (e->nodetype == stringconstn) {
    const auto& sc = node_as<tstringconstnode>(e);
    od->iid_str = sc.strdata;
    if (!string2guid(*od->iid_str, *od->iid_guid) &&
        (od->objecttype == odt_interfacecom || od->objecttype == odt_dispinterface))
      message(parser_e_improperguidsyntax);
    od->object_options.include(oo_has_valid_guid);
  } else {
    message(parser_e_illegalexpression);
  }
  consume(tok_rbracket);
}

// Every method of an interface fills a slot of its table.
void mark_interface_methods_virtual(tobjectdef* od) {
  od->object_options.include(oo_has_virtual_methods);
  for (tdef* d : items<tdef>(od->symtable->defs)) {
    auto* pd = dyn_cast<tprocdef>(d);
    if (!pd) continue;
    pd->routine_options.include(po_virtual);
    pd->setforwarddef(false);
  }
}

// `external` with an optional `name 'text'`: a class that the Objective-C
// run time has under that name (else the name as written).
void read_objc_external_name(tobjectdef* od) {
  od->external_name = od->declared_name;
  if (!(token == tok_id && idtoken == tok_kw_external)) return;
  consume(tok_id);
  if (token == tok_id && idtoken == tok_kw_name) {
    consume(tok_id);
    od->external_name = get_stringconst();
  }
  od->object_options.include(oo_is_external);
}

bool is_objc_kind(const tobjectdef* od) {
  return od->objecttype == odt_objcclass || od->objecttype == odt_objcprotocol ||
         od->objecttype == odt_objccategory;
}

void read_object_options(tobjectdef* od) {
  if (is_objc_kind(od)) {
    read_objc_external_name(od);
    return;
  }
  for (;;) {
    if (idtoken == tok_kw_abstract && token == tok_id) {
      consume(tok_id);
      od->object_options.include(oo_is_abstract);
    } else if (idtoken == tok_kw_sealed && token == tok_id) {
      consume(tok_id);
      od->object_options.include(oo_is_sealed);
    } else {
      break;
    }
  }
  if (od->object_options.contains(oo_is_abstract) && od->object_options.contains(oo_is_sealed))
    message(parser_e_abstractsealedconflict);
}

// The hidden parameters of the methods, once the structure is complete.
void insert_member_hidden_paras(tabstractrecorddef* st) {
  for (tdef* d : items<tdef>(st->symtable->defs))
    if (auto* pd = dyn_cast<tprocdef>(d)) handle_calling_convention(pd, thccflags{hcc_insert_hidden_paras});
}

}  // namespace

void property_dec() {
  if (!is_unit_table(symtablestack->top())) message(parser_e_propertiesonlystatic);
  consume(tok_kw_property);
  tsaved<tblock_type> saved(block_type, bt_const);
  do {
    tmemberstate ms{nullptr, nullptr};
    read_property_dec(ms);
    consume(tok_semicolon);
  } while (token == tok_id);
}

void read_record_members(trecorddef* rd) {
  tmemberstate ms{rd, nullptr};
  ms.local_record = is_local_or_anonymous_record(rd);
  read_members(ms);
  insert_member_hidden_paras(rd);
}

tobjectdef* forward_object_of(const ttypesym* sym) {
  auto* od = sym ? dyn_cast_or_null<tobjectdef>(sym->typedef_) : nullptr;
  return od && od->object_options.contains(oo_is_forward) ? od : nullptr;
}

namespace {

// Classes, objects, interfaces and helpers are declared at unit level or
// inside other structures only, and have a name.
void check_struct_declaration_place(const std::string& name, bool generic = false) {
  const TSymtable* top = symtablestack->top();
  if (!generic && top->kind != global_table && top->kind != static_table && top->kind != object_table &&
      top->kind != record_table)
    message(parser_e_localclassdefinitionsnot);
  if (name.empty()) message(parser_f_anonymousclass);
}

}  // namespace

tobjectdef* object_dec(tobjecttyp kind, const std::string& name, ttypesym* sym, tobjectdef* fd,
                       tstoreddef* genericdef, TJXHashObjectList* genericlist) {
  tsaved<tabstractrecorddef*> saved_struct(current_structdef, nullptr);
  tgenericdefscope gscope;
  check_struct_declaration_place(name, genericlist != nullptr);
  tobjectdef* od = nullptr;
  if (fd && fd->objecttype == kind) {
    od = fd;
  } else {
    if (fd) message(parser_e_forwardtypedefinition);
    od = cobjectdef.create(kind, name, nullptr, true);
    od->object_options.include(oo_is_forward);
    if (current_settings.module_switches.contains(ms_compilesystem) && kind == odt_class &&
        od->upper_name == "TOBJECT")
      class_tobject = od;
    if (current_settings.module_switches.contains(ms_compilesystem) && kind == odt_interfacecom &&
        od->upper_name == "IUNKNOWN")
      interface_iunknown = od;
    if (current_settings.module_switches.contains(ms_compilesystem) && kind == odt_interfacecom &&
        od->upper_name == "IDISPATCH")
      interface_idispatch = od;
    if (kind == odt_objcclass && od->upper_name == "PROTOCOL" && current_module &&
        current_module->upper_name == "OBJCBASE")
      symtablestate.objc_protocoltype = od;
  }
  // The external clause of an Objective-C type belongs to its forward
  // declaration too.
  if (is_objc_kind(od)) read_object_options(od);
  if (!fd && token == tok_semicolon) {
    // A forward declaration: completed later in the same type block.  A
    // generic one has its parameters already.
    if (genericlist) gscope.enter(od, genericdef, genericlist, true);
    parserstate.forward_objects.push_back(od);
    return od;
  }
  // Classes and COM interfaces compiled with {$M+} carry published members.
  if ((od->objecttype == odt_class || od->objecttype == odt_interfacecom) &&
      current_settings.localswitches.contains(ls_generate_rtti))
    od->object_options.include(oo_can_have_published);
  if (od->objecttype == odt_objccategory) {
    // A category is a class that adds methods to the class it names.
    od->objecttype = odt_objcclass;
    od->object_options.include(oo_is_classhelper);
  }
  if (!is_objc_class_or_protocol(od)) read_object_options(od);
  symtablestack->push(od->symtable.get());
  current_structdef = od;
  // The parameters of a generic (the arguments of a specialisation) are
  // seen from the parents on.
  gscope.enter(od, genericdef, genericlist, true);
  maybe_insert_generic_rename_symbol(name, genericlist);
  read_parent_classes(od);
  parse_guid_clause(od);
  // Methods may name their own class while its members are read.
  const bool link_sym = sym && !is_objc_class_or_protocol(od);
  tdef* previous = link_sym ? sym->typedef_ : nullptr;
  if (link_sym) {
    sym->typedef_ = od;
    od->typesym = sym;
  }
  if ((od->objecttype == odt_class || (is_objcclass(od) && !is_objccategory(od))) && token == tok_semicolon) {
    // `class(TParent);` has no member part.
  } else {
    tmemberstate ms{od, od};
    if (od->object_options.contains(oo_can_have_published)) ms.visibility = vis_published;
    read_members(ms);
  }
  if (link_sym && previous && previous != od) sym->typedef_ = previous;
  symtablestack->pop(od->symtable.get());
  const bool needs_vmt = od->object_options.contains(oo_has_virtual_methods) ||
                         od->object_options.contains(oo_has_constructor) ||
                         od->object_options.contains(oo_has_destructor) || od->objecttype == odt_class;
  if (!od->object_options.contains(oo_has_vmt) && needs_vmt) od->insertvmt();
  if (od->object_options.contains(oo_has_vmt) && !od->object_options.contains(oo_has_constructor) &&
      od->objecttype == odt_object)
    message1(parser_w_virtualmethodsused, od->declared_name);
  if (is_interface(od) || is_objcprotocol(od)) mark_interface_methods_virtual(od);
  // Every Objective-C method is found at run time by its selector.
  if (is_objcclass(od))
    for (tdef* d : items<tdef>(od->symtable->defs))
      if (auto* pd = dyn_cast<tprocdef>(d)) pd->routine_options.include(po_virtual);
  build_vmt(od);
  insert_member_hidden_paras(od);
  od->symtable->addalignmentpadding();
  return od;
}

namespace {

// A helper's parent: another helper, whose target the new one must agree with.
tobjectdef* read_helper_parent() {
  if (!try_to_consume(tok_lparen)) return nullptr;
  tdef* def = nullptr;
  single_type(def, tsingletypeoptions{stoParseClassParent});
  consume(tok_rparen);
  if (is_objectpascal_helper(def)) return cast<tobjectdef>(def);
  if (def->typ == objectdef)
    message(type_e_helpertypeexpected);
  else if (def->typ != errordef)
    message1(type_e_classtypeexpectedgot, def->gettypename());
  return nullptr;
}

// Types a type helper cannot extend.
tdef* check_type_helper_target(tdef* def) {
  bool bad = false;
  switch (def->typ) {
    case procdef:
    case filedef:
    case formaldef:
    case procvardef:
    case classrefdef:
    case forwarddef:
    case undefineddef: bad = true; break;
    case objectdef: bad = !is_class(def) && !is_interface(def); break;
    default: break;
  }
  if (!bad) return def;
  message1(type_e_typecannotextendedtype, def->gettypename());
  return generrordef.get();
}

// A parent helper whose own target was wrong: that was reported, and the
// new helper's target is taken as it is.
bool parent_target_failed(const tobjectdef* od) {
  return !od->parent->extended_def || od->parent->extended_def->typ == errordef;
}

tdef* check_helper_class_inheritance(tobjectdef* od, tdef* def) {
  if (!od->parent || parent_target_failed(od)) return def;
  tdef* ext = od->parent->extended_def;
  if (!is_class(ext) && !is_interface(ext)) internalerror(2011021101);
  if (def_is_related(def, ext)) return def;
  message1(type_e_derivedclasshelpermust, ext->gettypename());
  return generrordef.get();
}

tdef* check_helper_record_inheritance(tobjectdef* od, tdef* def) {
  if (!od->parent || od->parent->extended_def == def || parent_target_failed(od)) return def;
  message1(type_e_derivedrecordtypehelper, od->parent->extended_def->gettypename());
  return generrordef.get();
}

// `for T`: the extended type, checked for the helper's kind.
void read_helper_target(tobjectdef* od) {
  consume(tok_kw_for);
  tdef* def = nullptr;
  single_type(def, {});
  if (def->typ == errordef) {
    if (od->helper_kind == helper_kind_class)
      message1(type_e_classtypeexpectedgot, def->gettypename());
    else if (od->helper_kind == helper_kind_record)
      message(type_e_recordtypeexpected);
    else
      message(type_e_typeidentifierexpected);
  } else if (od->helper_kind == helper_kind_class) {
    if (is_class(def)) {
      def = check_helper_class_inheritance(od, def);
    } else {
      message1(type_e_classtypeexpectedgot, def->gettypename());
      def = generrordef.get();
    }
  } else if (od->helper_kind == helper_kind_record) {
    if (def->typ != objectdef && (def->typ == recorddef || mode(m_delphi))) {
      if (def->typ != recorddef) def = check_type_helper_target(def);
      def = check_helper_record_inheritance(od, def);
    } else {
      message(type_e_recordtypeexpected);
      def = generrordef.get();
    }
  } else {
    def = check_type_helper_target(def);
    if (is_class(def) || is_interface(def))
      def = check_helper_class_inheritance(od, def);
    else
      def = check_helper_record_inheritance(od, def);
  }
  od->extended_def = def;
}

// The helper joins the module's registry under the key of its target,
// unless it is declared inside a routine.
void register_helper(tobjectdef* od) {
  if (od->extended_def->typ == errordef || !current_module) return;
  const TSymtable* st = od->owner;
  while (st && (st->kind == object_table || st->kind == record_table))
    st = st->owner_def ? st->owner_def->owner : nullptr;
  if (!st || (st->kind != global_table && st->kind != static_table)) return;
  const std::string key = generate_objectpascal_helper_key(od->extended_def);
  message1(sym_d_addinghelper, key);
  auto* list = static_cast<TJXObjectList*>(current_module->helper_lists.find(key));
  if (!list) {
    list = new TJXObjectList(false);
    current_module->helper_lists.add(key, list);
  }
  list->add(od);
}

}  // namespace

tobjectdef* helper_dec(uint8_t helperkind, const std::string& name, ttypesym* sym) {
  tsaved<tabstractrecorddef*> saved_struct(current_structdef, nullptr);
  check_struct_declaration_place(name);
  tobjectdef* od = cobjectdef.create(odt_helper, name, nullptr, true);
  od->helper_kind = helperkind;
  od->object_options.include(oo_is_classhelper);
  if (current_settings.localswitches.contains(ls_generate_rtti)) od->object_options.include(oo_can_have_published);
  symtablestack->push(od->symtable.get());
  current_structdef = od;
  if (!(helperkind == helper_kind_record && mode(m_delphi))) {
    if (tobjectdef* parent = read_helper_parent()) od->set_parent(parent);
  }
  read_helper_target(od);
  tdef* previous = sym ? sym->typedef_ : nullptr;
  if (sym) {
    sym->typedef_ = od;
    od->typesym = sym;
  }
  tmemberstate ms{od, od};
  read_members(ms);
  if (sym && previous && previous != od) sym->typedef_ = previous;
  symtablestack->pop(od->symtable.get());
  insert_member_hidden_paras(od);
  register_helper(od);
  od->symtable->addalignmentpadding();
  return od;
}

void check_forward_objects() {
  for (tobjectdef* od : parserstate.forward_objects)
    if (od->object_options.contains(oo_is_forward)) {
      message1(sym_e_forwardclassdefinition, od->declared_name);
      od->object_options.exclude(oo_is_forward);
    }
  parserstate.forward_objects.clear();
}

}  // namespace zrk
