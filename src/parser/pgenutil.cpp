#include "parser/pgenutil.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nmem.h"
#include "parser/pbase.h"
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

// The name of a definition made for a constraint: "$gendef" and the number
// of definitions of the current module so far.
std::string constraint_def_name() {
  return "$gendef" + tostr(static_cast<int64_t>(current_module ? current_module->registered_defs.count() : 0));
}

// The constant kind of a constant parameter of the type, or constnone when
// no constant parameter may have it.
tconsttyp const_kind_of(const tdef* def) {
  if (!def) return constnone;
  switch (def->typ) {
    case pointerdef: return constnil;
    case orddef:
    case enumdef: return constord;
    case stringdef: return conststring;
    case setdef: return constset;
    case floatdef: return constreal;
    default: return constnone;
  }
}

// Gives every type parameter of list from first on a fresh undefined type
// that it names.
void give_undefined_types(TJXHashObjectList& list, int32_t first) {
  for (int32_t i = first; i < list.count(); ++i) {
    auto* ts = dyn_cast<ttypesym>(list.at<tsym>(i));
    if (!ts || ts->typedef_) continue;
    tundefineddef* u = cundefineddef.create(false);
    u->typesym = ts;
    ts->typedef_ = u;
  }
}

// An object kind that names a class (the base of a constraint).
bool is_constraint_class(const tobjectdef* od) {
  return od->objecttype == odt_class || od->objecttype == odt_javaclass;
}

bool is_constraint_interface(const tobjectdef* od) {
  return od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
         od->objecttype == odt_interfacejava;
}

// The constraint list after `:` of a group of type parameters; the
// definition that stands for the group, or none after errors.
tdef* read_constraint_list(const tfileposinfo& pos) {
  auto data = std::make_unique<tgenericconstraintdata>();
  data->fileinfo = pos;
  tobjectdef* base = nullptr;
  trecorddef* record = nullptr;
  TJXObjectList interfaces{false};
  do {
    if (token == tok_kw_class) {
      consume(tok_kw_class);
      if (data->flags.contains(gcf_class) || base) message(parser_e_illegalexpression);
      data->flags.include(gcf_class);
    } else if (token == tok_kw_record) {
      consume(tok_kw_record);
      if (data->flags.contains(gcf_class) || data->flags.contains(gcf_constructor) || interfaces.count() > 0 ||
          base || record) {
        message(parser_e_illegalexpression);
      } else {
        const std::string name = constraint_def_name();
        auto* st = new trecordsymtable(name, current_settings.packrecords,
                                       static_cast<int8_t>(current_settings.alignment.record_min));
        record = crecorddef.create(name, st);
        data->flags.include(gcf_record);
      }
    } else if (token == tok_kw_constructor) {
      consume(tok_kw_constructor);
      if (!mode(m_delphi) || data->flags.contains(gcf_constructor) || data->flags.contains(gcf_record))
        message(parser_e_illegalexpression);
      else
        data->flags.include(gcf_constructor);
    } else {
      if (data->flags.contains(gcf_record)) message(parser_e_illegalexpression);
      tdef* def = nullptr;
      single_type(def, tsingletypeoptions{stoAllowSpecialization});
      auto* od = dyn_cast<tobjectdef>(def);
      if (od && is_constraint_class(od)) {
        if (!base && !data->flags.contains(gcf_class))
          base = od;
        else
          message(parser_e_illegalexpression);
      } else if (od && is_constraint_interface(od)) {
        interfaces.add(od);
      } else if (def->typ != errordef) {
        message1(type_e_classinterfacetype, def->Typename());
      }
    }
  } while (try_to_consume(tok_comma));
  tstoreddef* result = nullptr;
  if (!data->flags.contains(gcf_class) && !data->flags.contains(gcf_constructor) && interfaces.count() <= 1 &&
      !base) {
    if (interfaces.count() == 1) {
      auto* intf = interfaces.at<tobjectdef>(0);
      interfaces.Delete(0);
      result = cobjectdef.create(intf->objecttype, constraint_def_name(), intf, true);
    } else {
      result = record;
    }
  } else {
    if (!base) base = class_tobject;
    if (!base || !is_constraint_class(base)) internalerror(2012101101);
    auto* od = cobjectdef.create(base->objecttype, constraint_def_name(), base, true);
    for (int32_t i = 0; i < interfaces.count(); ++i) {
      if (!od->implemented_interfaces) od->implemented_interfaces = std::make_unique<TJXObjectList>(true);
      od->implemented_interfaces->add(cimplementedinterface.create(interfaces.at<tobjectdef>(i)));
    }
    result = od;
  }
  if (!result) return nullptr;
  for (int32_t i = 0; i < interfaces.count(); ++i) data->constraint_defs.add(interfaces.get(i));
  result->genconstraintdata = std::move(data);
  result->defoptions.include(df_genconstraint);
  return result;
}

}  // namespace

std::unique_ptr<TJXHashObjectList> parse_generic_parameters(bool allowconstraints) {
  auto list = std::make_unique<TJXHashObjectList>(false);
  tsaved<tblock_type> saved(block_type, bt_type);
  int32_t firstidx = 0;
  bool allowconst = true;
  bool isconst = false;
  int32_t constfirst = 0;
  for (;;) {
    if (allowconst && try_to_consume(tok_kw_const)) {
      isconst = true;
      constfirst = list->count();
      allowconst = false;
    }
    if (token == tok_id) {
      tsym* s = nullptr;
      if (isconst)
        s = cconstsym.create_undefined(orgpattern, cundefinedtype);
      else
        s = ctypesym.create(orgpattern, nullptr);
      s->fileinfo = current_tokenpos;
      s->visibility = vis_strictprivate;
      s->symoptions.include(sp_generic_para);
      list->add(orgpattern, s);
    }
    consume(tok_id);
    const tfileposinfo constraintpos = current_tokenpos;
    if (isconst) {
      if (try_to_consume(tok_colon)) {
        tdef* def = nullptr;
        single_type(def, {});
        const tconsttyp kind = const_kind_of(def);
        if (kind == constnone) {
          if (def->typ != errordef) message1(type_e_typenotallowedgeneric, def->fulltypename());
        }
        for (int32_t i = constfirst; i < list->count(); ++i) {
          auto* cs = cast<tconstsym>(list->at<tsym>(i));
          cs->constdef = def;
          cs->consttyp = kind;
        }
        isconst = false;
        firstidx = list->count();
      }
    } else if (try_to_consume(tok_colon)) {
      if (!allowconstraints) messagepos(constraintpos, parser_e_genericconstraintnot);
      tdef* def = read_constraint_list(constraintpos);
      if (def) {
        for (int32_t i = firstidx; i < list->count(); ++i)
          if (auto* ts = dyn_cast<ttypesym>(list->at<tsym>(i))) ts->typedef_ = def;
        if (!def->typesym && firstidx < list->count()) def->typesym = list->at<tsym>(firstidx);
      }
      give_undefined_types(*list, firstidx);
      firstidx = list->count();
    } else if (token == tok_semicolon) {
      give_undefined_types(*list, firstidx);
      firstidx = list->count();
    }
    if (try_to_consume(tok_semicolon)) {
      allowconst = true;
      continue;
    }
    if (try_to_consume(tok_comma)) continue;
    if (isconst && constfirst < list->count()) {
      consume(tok_colon);
      for (int32_t i = constfirst; i < list->count(); ++i) cast<tconstsym>(list->at<tsym>(i))->constdef = generrordef.get();
    }
    give_undefined_types(*list, firstidx);
    break;
  }
  return list;
}

void free_generic_parameters(std::unique_ptr<TJXHashObjectList>& list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i) {
    auto* s = list->at<tsym>(i);
    if (!s || s->owner) continue;
    if (auto* ts = dyn_cast<ttypesym>(s)) {
      auto* u = dyn_cast_or_null<tundefineddef>(ts->typedef_);
      if (u && !u->owner && u != cundefinedtype) delete u;
    }
    delete s;
  }
  list.reset();
}

void insert_generic_parameter_types(tstoreddef* def, tstoreddef* genericdef, TJXHashObjectList* list) {
  def->genericdef = genericdef;
  if (!list) return;
  if (genericdef)
    def->defoptions.include(df_specialization);
  else if (list->count() > 0)
    def->defoptions.include(df_generic);
  TSymtable* target = nullptr;
  switch (def->typ) {
    case arraydef: target = cast<tarraydef>(def)->symtable.get(); break;
    case recorddef:
    case objectdef: target = cast<tabstractrecorddef>(def)->symtable.get(); break;
    case procdef:
    case procvardef: target = cast<tabstractprocdef>(def)->param_table.get(); break;
    default: internalerror(201101020);
  }
  if (!target) internalerror(201101020);
  if (list->count() > 0) def->genericparas = std::make_unique<TJXHashList>();
  for (int32_t i = 0; i < list->count(); ++i) {
    auto* item = list->at<tsym>(i);
    tsym* inserted = nullptr;
    if (!item->owner) {
      if (auto* ts = dyn_cast<ttypesym>(item)) {
        auto* u = dyn_cast_or_null<tundefineddef>(ts->typedef_);
        if (u && u != cundefinedtype && !u->owner) target->insertdef(u);
      }
      target->insert(item);
      item->symoptions.include(sp_generic_para);
      inserted = item;
    } else if (auto* ts = dyn_cast<ttypesym>(item)) {
      const std::string paraname = genericdef && i < genericdef->generic_param_count()
                                       ? genericdef->genericparas->at<tsym>(i)->getrealname()
                                       : list->nameofindex(i);
      auto* s = ctypesym.create(paraname, ts->typedef_);
      s->fileinfo = item->fileinfo;
      target->insert(s);
      inserted = s;
    } else if (auto* cs = dyn_cast<tconstsym>(item)) {
      const std::string paraname = genericdef && i < genericdef->generic_param_count()
                                       ? genericdef->genericparas->at<tsym>(i)->getrealname()
                                       : list->nameofindex(i);
      // A constant made for this argument changes its name to the
      // parameter's and lives in the instance's table.
      if (cs->owner) cs->owner->symbols.list().extract(cs);
      cs->owner = nullptr;
      cs->setrealname(paraname);
      cs->symoptions.include(sp_generic_const);
      target->insert(cs);
      inserted = cs;
    } else {
      internalerror(2019021602);
    }
    inserted->visibility = vis_strictprivate;
    inserted->symoptions.include(sp_generic_para);
    def->genericparas->add(list->nameofindex(i), inserted);
  }
}

void maybe_insert_generic_rename_symbol(const std::string& name, TJXHashObjectList* list) {
  if (mode(m_delphi) || !current_structdef) return;
  bool wanted = parse_generic && list && list->count() > 0;
  if (!wanted && current_specializedef && name.find('$') != std::string::npos) {
    auto* generic = dyn_cast_or_null<tabstractrecorddef>(current_structdef->genericdef);
    wanted = generic != nullptr;
  }
  if (!wanted) return;
  const std::string bare = name.substr(0, name.find('$'));
  auto* ts = ctypesym.create(bare, current_structdef);
  ts->symoptions.include(sp_generic_rename);
  ts->visibility = vis_strictprivate;
  symtablestack->top()->insert(ts);
}

// ---------------------------------------------------------------------------
// Names

std::string generate_generic_name(const std::string& name, const std::string& key, const std::string& owner_hierarchy) {
  std::string result = name + "$crc" + hexstr(updatecrc32(0, key), 8);
  if (!owner_hierarchy.empty()) result += "$crc" + hexstr(updatecrc32(0, owner_hierarchy), 8);
  if (result.size() > 127) result.resize(127);
  return result;
}

bool specialization_key_piece(tdef* def, std::string& piece) {
  tmodule* m = def && def->owner ? find_module_from_symtable(def->owner) : nullptr;
  if (!m) return false;
  piece = "_$" + hexstr(m->creation_number, 8) + "$$" + def->unique_id_str();
  return true;
}

std::string generic_argument_display_name(tdef* def) {
  std::string name = def->typesym ? def->typesym->prettyname() : def->Typename();
  // A routine's own generic parameter: the routine stands before it.
  if (def->owner && def->owner->kind == para_table && def->owner->owner_def && def->typesym &&
      def->typesym->symoptions.contains(sp_generic_para)) {
    auto* pd = dyn_cast<tprocdef>(cast<tdef>(def->owner->owner_def));
    if (pd && pd->procsym) return pd->fullownerhierarchyname(true) + pd->procsym->prettyname() + "." + name;
  }
  return cast<tstoreddef>(def)->fullownerhierarchyname(true) + name;
}

namespace {

// The text of a real argument as the run-time library writes a double.
std::string real_text(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "% .16E", d);
  // Three exponent digits, as Str of a double gives them.
  std::string s(buf);
  const size_t e = s.find('E');
  if (e != std::string::npos && e + 2 < s.size()) {
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, "0");
    s = s.substr(0, e + 2) + digits;
  }
  return s;
}

std::string set_text(const tsetdef* sd, const tconstset& data) {
  std::string s = "[";
  bool first = true;
  for (int v = 0; v < 256; ++v) {
    if (!(data[static_cast<size_t>(v / 8)] & (1u << (v % 8)))) continue;
    if (!first) s += ",";
    first = false;
    tdef* el = sd ? sd->elementdef : nullptr;
    if (auto* en = dyn_cast_or_null<tenumdef>(el)) {
      tenumsym* es = en->int2enumsym(v);
      s += es ? es->getrealname() : tostr(static_cast<int64_t>(v));
    } else if (el && is_char(el)) {
      s += static_cast<char>(v);
    } else {
      s += tostr(static_cast<int64_t>(v));
    }
  }
  return s + "]";
}

}  // namespace

tconstsym* make_generic_const_argument(tdef* def, tnode* node, std::string& text) {
  if (!node) internalerror(2020011401);
  tconstsym* cs = nullptr;
  switch (node->nodetype) {
    case ordconstn: {
      const Tconstexprint& v = cast<tordconstnode>(node)->value;
      cs = cconstsym.create_ord("undefined", constord, v, def);
      text = tostr(v);
      break;
    }
    case realconstn: {
      const double d = cast<trealconstnode>(node)->value;
      std::vector<uint8_t> bytes(8);
      std::memcpy(bytes.data(), &d, 8);
      cs = cconstsym.create_ptr("undefined", constreal, std::move(bytes), def);
      text = real_text(d);
      break;
    }
    case stringconstn: {
      auto* sc = cast<tstringconstnode>(node);
      cs = cconstsym.create_string("undefined", conststring, sc->strdata, def);
      text = "'" + sc->strdata + "'";
      break;
    }
    case niln:
      cs = cconstsym.create_ordptr("undefined", constnil, 0, def);
      text = "nil";
      break;
    case setconstn: {
      auto* sc = cast<tsetconstnode>(node);
      tconstset data{};
      if (sc->setdata) data = *sc->setdata;
      cs = cconstsym.create_ptr("undefined", constset, std::vector<uint8_t>(data.begin(), data.end()), def);
      text = set_text(dyn_cast_or_null<tsetdef>(def), data);
      break;
    }
    default: internalerror(2019021601);
  }
  cs->symoptions.include(sp_generic_const);
  return cs;
}

// ---------------------------------------------------------------------------
// Constraints

namespace {

bool value_in_range(tdef* def, const Tconstexprint& v) {
  Tconstexprint lo;
  Tconstexprint hi;
  getrange(def, lo, hi);
  return !(v < lo) && !(hi < v);
}

// The type of an argument symbol.
tdef* constraint_argument_type(tsym* s) {
  if (auto* ts = dyn_cast<ttypesym>(s)) return ts->typedef_;
  if (auto* cs = dyn_cast<tconstsym>(s)) return cs->constdef;
  return generrordef.get();
}

bool implements_interface(tobjectdef* cls, tobjectdef* intf) {
  for (tobjectdef* c = cls; c; c = c->parent)
    if (find_implemented_interface(c, intf)) return true;
  return false;
}

// The checks of a type argument against a constraint definition of the
// same definition kind (both object definitions).
bool check_object_constraint(tobjectdef* formal, tdef* argtype, const tfileposinfo& pos) {
  switch (formal->objecttype) {
    case odt_class:
    case odt_interfacecom:
    case odt_interfacecorba:
    case odt_dispinterface:
    case odt_javaclass:
    case odt_interfacejava: break;
    default: internalerror(2012101102);
  }
  auto* arg = cast<tobjectdef>(argtype);
  const bool arg_is_class = arg->objecttype == odt_class || arg->objecttype == odt_javaclass;
  if (formal->objecttype != odt_class && formal->objecttype != odt_javaclass) {
    // An interface constraint: its parent is the interface.
    tobjectdef* intf = formal->parent;
    if (arg_is_class) {
      if (intf && !implements_interface(arg, intf)) {
        messagepos2(pos, parser_e_classdoesnotimplement, arg->Typename(), intf->Typename());
        return false;
      }
      return true;
    }
    if (is_any_interface_kind(arg)) {
      if (arg->object_options.contains(oo_is_forward) && arg->objecttype == formal->objecttype &&
          formal->objecttype == odt_interfacecom && intf == interface_iunknown)
        return true;
      if (formal->objecttype == odt_interfacecorba && !intf) return true;
      if (intf && def_is_related(arg, intf)) return true;
      messagepos2(pos, type_e_incompatibletypesgot, arg->Typename(),
                  intf ? intf->Typename() : formal->Typename());
      return false;
    }
    messagepos1(pos, type_e_classinterfacetype, arg->Typename());
    return false;
  }
  // A class constraint.
  if (!arg_is_class) {
    messagepos1(pos, type_e_classtypeexpectedgot, arg->Typename());
    return false;
  }
  const tgenericconstraintdata* data = formal->genconstraintdata.get();
  const bool no_interfaces = !data || data->constraint_defs.count() == 0;
  if (arg->object_options.contains(oo_is_forward) && formal->defoptions.contains(df_genconstraint) &&
      formal->parent == class_tobject && no_interfaces)
    return true;
  if (formal->parent && !def_is_related(arg, formal->parent)) {
    messagepos2(pos, type_e_incompatibletypesgot, arg->Typename(), formal->parent->Typename());
    return false;
  }
  bool ok = true;
  if (formal->implemented_interfaces)
    for (int32_t i = 0; i < formal->implemented_interfaces->count(); ++i) {
      tobjectdef* intf = formal->implemented_interfaces->at<TImplementedInterface>(i)->intf_def;
      if (!implements_interface(arg, intf)) {
        messagepos2(pos, parser_e_classdoesnotimplement, arg->Typename(), intf->Typename());
        ok = false;
      }
    }
  return ok;
}

}  // namespace

bool const_argument_fits(tdef* argtype, tdef* paratype, tsym* argument) {
  if (is_ordinal(argtype) && is_ordinal(paratype)) {
    if (is_boolean(paratype)) return is_boolean(argtype);
    if (is_anychar(paratype)) return is_anychar(argtype);
    auto* cs = dyn_cast<tconstsym>(argument);
    return cs && value_in_range(paratype, cs->value.valueord);
  }
  if (argtype->typ == arraydef && paratype->typ == stringdef) return true;
  if (is_integer(argtype) && paratype->typ == floatdef) return true;
  if (paratype->typ == undefineddef) return true;
  if (paratype->typ == setdef) return equal_defs(argtype, paratype);
  return argtype->typ == paratype->typ;
}

bool check_generic_constraints(tstoreddef* genericdef, const TJXObjectList& arguments,
                               const std::vector<tfileposinfo>& positions) {
  const int32_t count = genericdef->generic_param_count();
  if (count == 0) internalerror(2012101001);
  if (count != arguments.count()) internalerror(2012101002);
  if (static_cast<size_t>(count) != positions.size()) internalerror(2012120801);
  bool result = true;
  for (int32_t i = 0; i < count; ++i) {
    auto* argsym = arguments.at<tsym>(i);
    tdef* argtype = constraint_argument_type(argsym);
    const bool isconst = argsym->typ == constsym;
    const bool paraconst = genericdef->is_generic_param_const(i);
    tdef* formal = genericdef->get_generic_param_def(i);
    const tfileposinfo& pos = positions[static_cast<size_t>(i)];
    if (isconst != paraconst) {
      messagepos(pos, type_e_typemismatch);
      return false;
    }
    if (paraconst) {
      if (!const_argument_fits(argtype, formal, argsym)) {
        messagepos2(pos, type_e_incompatibletypesgot, fulltypename(argtype, formal), fulltypename(formal, argtype));
        return false;
      }
      continue;
    }
    if (!formal || formal->typ == undefineddef) continue;
    if (!formal->defoptions.contains(df_genconstraint) || !cast<tstoreddef>(formal)->genconstraintdata)
      internalerror(2013021602);
    if (argtype->typ == errordef) {
      result = false;
      continue;
    }
    if (formal->typ != argtype->typ) {
      switch (formal->typ) {
        case recorddef: {
          const bool accepted =
              mode(m_delphi) && (argtype->typ == orddef || argtype->typ == enumdef || argtype->typ == floatdef ||
                                 is_object(argtype));
          if (accepted) continue;
          messagepos(pos, type_e_recordtypeexpected);
          break;
        }
        case objectdef: {
          auto* od = cast<tobjectdef>(formal);
          if (od->objecttype == odt_class || od->objecttype == odt_javaclass)
            messagepos1(pos, type_e_classtypeexpectedgot, argtype->Typename());
          else if (od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
                   od->objecttype == odt_dispinterface || od->objecttype == odt_interfacejava)
            messagepos1(pos, type_e_interfacetypeexpectedgot, argtype->Typename());
          else
            internalerror(2012101003);
          break;
        }
        default: internalerror(2012101004);
      }
      result = false;
      continue;
    }
    if (formal->typ == objectdef && !check_object_constraint(cast<tobjectdef>(formal), argtype, pos)) result = false;
  }
  return result;
}

}  // namespace zrk
