/*
 * Turns generic declarations and uses into definitions by recording tokens once and replaying them
 * for each new instance. On the declaring side, a parameter list is parsed into ownerless symbols
 * that are then entered into the table of the new definition. On the using side, phase 1 reads the
 * arguments and finds the generic by name and argument count, and phase 2 checks constraints,
 * looks for an equal instance and otherwise replays the declaration under the symbol tables of the
 * generic's own module. Bodies come later: new instances wait in the current module's pending list
 * until a generation round replays them. The parser globals (symbol table stack, current generic,
 * specialisation and structure, file positions, block type) are shared by these steps, so whatever
 * a step switches must be put back, in reverse order.
 */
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
#include "codegen/procinfo.h"
#include "parser/pbase.h"
#include "parser/pdecsub.h"
#include "parser/pexpr.h"
#include "parser/pparautl.h"
#include "parser/psub.h"
#include "parser/ptype.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

// The name of a definition made for a constraint: "$gendef" and the number
// of such definitions of the current module so far.
std::string constraint_def_name() { return "$gendef" + tostr(static_cast<int64_t>(parserstate.constraint_defs++)); }

// The constant kind of a constant parameter of the type, or constnone when
// no constant parameter may have it.
tconsttyp const_kind_of(const tdef* def) {
  // A missing type gives constnone, the same answer as for a type that cannot carry a constant.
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
  // Entries before first belong to groups that are finished already, so a caller passes the index
  // where its own group starts.
  for (int32_t i = first; i < list.count(); ++i) {
    auto* ts = dyn_cast<ttypesym>(list.at<tsym>(i));
    // Constant parameters have no type symbol, and a parameter with a constraint already names the
    // definition of its group; both stay as they are.
    if (!ts || ts->typedef_) continue;
    // The new type has no owner yet. It gets one when insert_generic_parameter_types takes the
    // parameter; until then free_generic_parameters is what deletes it.
    tundefineddef* u = cundefineddef.create(false);
    u->typesym = ts;
    ts->typedef_ = u;
  }
}

// An object kind that names a class (the base of a constraint).
bool is_constraint_class(const tobjectdef* od) {
  // Java classes count as classes here, so both kinds can become the parent of the constraint
  // definition.
  return od->objecttype == odt_class || od->objecttype == odt_javaclass;
}

bool is_constraint_interface(const tobjectdef* od) {
  return od->objecttype == odt_interfacecom || od->objecttype == odt_interfacecorba ||
         od->objecttype == odt_interfacejava;
}

// The constraint list after `:` of a group of type parameters; the
// definition that stands for the group, or none after errors.
tdef* read_constraint_list(const tfileposinfo& pos) {
  // The data is filled while the list is read and attached to the result at the end. When no
  // definition comes out, it is freed with this function.
  auto data = std::make_unique<tgenericconstraintdata>();
  data->fileinfo = pos;
  tobjectdef* base = nullptr;
  trecorddef* record = nullptr;
  // The list does not own its entries: the interface types belong to their own symbol tables and
  // must outlive this function.
  TJXObjectList interfaces{false};
  do {
    if (token == tok_kw_class) {
      consume(tok_kw_class);
      // `record` made the group a record already.
      if (data->flags.contains(gcf_class) || base || record) message(parser_e_illegalexpression);
      // The flag is set even after the message, so a class type named later in the same list is
      // refused as well.
      data->flags.include(gcf_class);
    } else if (token == tok_kw_record) {
      consume(tok_kw_record);
      // `record` has to stand alone. This test looks back at what was read before it, and the
      // other branches test for the record when something follows, so `T: class, record` and `T:
      // record, class` are both refused.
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
      // `constructor` is taken in Delphi mode alone, once per list, and not together with
      // `record`.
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
        // There can be one base class, and it excludes the keyword `class`. In `T: TFoo, TBar` the
        // second class is refused and TFoo stays the base.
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
  // The shape of the result follows from what was read. `T: IFoo` gives an interface definition
  // with IFoo as parent, `T: record` gives the new record, and `T: IFoo, IBar` gives a class
  // definition that implements both, since one interface definition cannot have two parents.
  if (!data->flags.contains(gcf_class) && !data->flags.contains(gcf_constructor) && interfaces.count() <= 1 &&
      !base) {
    if (interfaces.count() == 1) {
      auto* intf = interfaces.at<tobjectdef>(0);
      // The single interface is expressed by the parent, so it is taken out and does not appear
      // again in constraint_defs below.
      interfaces.Delete(0);
      result = cobjectdef.create(intf->objecttype, constraint_def_name(), intf, true);
    } else {
      // This is null when the list held nothing usable. The caller then treats the parameters as
      // unconstrained.
      result = record;
    }
  } else {
    // With `class`, `constructor` or several interfaces but no named class, the parent is the root
    // class. check_object_constraint recognises the plain constraint by exactly this parent.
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
  // Interfaces are left in the list at this point when a class definition was built. An empty
  // constraint_defs tells check_object_constraint that a forward class may pass.
  for (int32_t i = 0; i < interfaces.count(); ++i) data->constraint_defs.add(interfaces.get(i));
  result->genconstraintdata = std::move(data);
  // check_generic_constraints demands both this flag and the data on a constrained parameter and
  // stops with an internal error otherwise.
  result->defoptions.include(df_genconstraint);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Brackets

bool generic_open_follows() { return token == tok_lt || token == tok_lsharp; }

// When neither token is present, the call asks for tok_lsharp, so reporting the mismatch is left
// to consume.
void consume_generic_open() { consume(token == tok_lt ? tok_lt : tok_lsharp); }

// Leaves the current token alone when it returns false, so a caller can try something else.
bool try_consume_generic_open() {
  if (!generic_open_follows()) return false;
  consume(token);
  return true;
}

bool generic_close_follows() { return token == tok_gt || token == tok_rsharp; }

// Works like consume_generic_open: without a closing token it asks for tok_rsharp and leaves the
// report to consume.
void consume_generic_close() { consume(token == tok_gt ? tok_gt : tok_rsharp); }

// ---------------------------------------------------------------------------
// The generic state of a definition being declared

tgenericdefscope::tgenericdefscope()
    : saved_genericdef_(current_genericdef),
      saved_specializedef_(current_specializedef),
      saved_parse_generic_(parse_generic) {}

// The three globals go back to their values from construction, whatever enter did and however the
// declaration was left. Scopes of nested declarations therefore have to end in reverse order of
// their start.
tgenericdefscope::~tgenericdefscope() {
  current_genericdef = saved_genericdef_;
  current_specializedef = saved_specializedef_;
  parse_generic = saved_parse_generic_;
}

// Called once the definition exists and before its members are read. An instance comes with
// genericdef set, a new generic with a list alone, and an ordinary definition with neither; the
// instance case is tested first because it brings a list too.
void tgenericdefscope::enter(tstoreddef* def, tstoreddef* genericdef, TJXHashObjectList* list, bool is_struct) {
  // A structure starts from a clean state, while a routine or another non-structure keeps the
  // generic or specialisation around it as current.
  if (is_struct) {
    current_genericdef = nullptr;
    current_specializedef = nullptr;
  }
  if (genericdef)
    current_specializedef = def;
  else if (list)
    current_genericdef = def;
  // A forward declaration of the generic gave it its parameters; those of
  // its completion stand for the same and are not entered again.
  if (!(list && !genericdef && def->generic_param_count() > 0)) insert_generic_parameter_types(def, genericdef, list);
  // A structure declared inside a specialisation is one itself (its
  // generic is the one of that name inside the generic).
  if (is_struct && genericdef && !list && saved_specializedef_) def->defoptions.include(df_specialization);
  // A type declared inside a generic is generic itself.
  if (saved_parse_generic_) def->defoptions.include(df_generic);
  // Read from the flag on the definition, so this has to come after insert_generic_parameter_types
  // and the line above, which are the places that set it here.
  parse_generic = def->defoptions.contains(df_generic);
  // A structure without parameters of its own inside a generic becomes the current generic itself,
  // so that parse_generic does not stay set with no definition to go with it.
  if (parse_generic && !current_genericdef) current_genericdef = is_struct ? def : saved_genericdef_;
}

// Reads up to the closing bracket, which stays for the caller. In `T, U: class; const N: Integer`
// the entries T and U form the group from index 0 and share one constraint definition; then
// firstidx moves to 2, `const` starts a group at index 2, and N gets Integer with the kind
// constord. The list does not own its symbols: they pass to a table through
// insert_generic_parameter_types or are deleted by free_generic_parameters.
std::unique_ptr<TJXHashObjectList> parse_generic_parameters(bool allowconstraints) {
  auto list = std::make_unique<TJXHashObjectList>(false);
  tsaved<tblock_type> saved(block_type, bt_type);
  int32_t firstidx = 0;
  bool allowconst = true;
  bool isconst = false;
  int32_t constfirst = 0;
  for (;;) {
    // `const` can open a group at the start of the list or after a `;`. After a comma it is not
    // accepted, because allowconst is cleared here and set again at the semicolon.
    if (allowconst && try_to_consume(tok_kw_const)) {
      isconst = true;
      constfirst = list->count();
      allowconst = false;
    }
    // Without an identifier no symbol is made, and the consume below deals with the wrong token. A
    // group can therefore be empty, which is why later code compares indexes with the count.
    if (token == tok_id) {
      tsym* s = nullptr;
      if (isconst)
        s = cconstsym.create_undefined(orgpattern, cundefinedtype);
      else
        s = ctypesym.create(orgpattern, nullptr);
      s->fileinfo = current_tokenpos;
      // Strictly private, so a parameter name is not visible as a member from outside the
      // definition.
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
        // One type serves the whole group: in `const A, B: Integer` both constants get the same
        // definition and kind.
        for (int32_t i = constfirst; i < list->count(); ++i) {
          auto* cs = cast<tconstsym>(list->at<tsym>(i));
          cs->constdef = def;
          cs->consttyp = kind;
        }
        isconst = false;
        firstidx = list->count();
      }
    } else if (try_to_consume(tok_colon)) {
      // The constraint is read even when it is not allowed here, so its tokens are gone and
      // parsing goes on behind it.
      if (!allowconstraints) messagepos(constraintpos, parser_e_genericconstraintnot);
      tdef* def = read_constraint_list(constraintpos);
      if (def) {
        for (int32_t i = firstidx; i < list->count(); ++i)
          if (auto* ts = dyn_cast<ttypesym>(list->at<tsym>(i))) ts->typedef_ = def;
        // The shared definition takes the first parameter of the group as its type symbol, which
        // gives it a name for messages. One that has a symbol already keeps it.
        if (!def->typesym && firstidx < list->count()) def->typesym = list->at<tsym>(firstidx);
      }
      // Matters when read_constraint_list returned nothing: the parameters of the group then
      // become unconstrained instead of staying without a type.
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
    // The list ended while a constant group still had no type. The consume asks for the missing
    // colon, and the constants get the error type so that later code finds a definition there.
    if (isconst && constfirst < list->count()) {
      consume(tok_colon);
      for (int32_t i = constfirst; i < list->count(); ++i) cast<tconstsym>(list->at<tsym>(i))->constdef = generrordef.get();
    }
    // Covers the last group when it has no constraint, as in `<T>`, where neither a colon nor a
    // semicolon was met.
    give_undefined_types(*list, firstidx);
    break;
  }
  return list;
}

// For a declaration that was given up, or the remains of one that was not. Symbols with an owner
// are in a table by now, or are arguments of a context, and stay untouched.
void free_generic_parameters(std::unique_ptr<TJXHashObjectList>& list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count(); ++i) {
    auto* s = list->at<tsym>(i);
    if (!s || s->owner) continue;
    if (auto* ts = dyn_cast<ttypesym>(s)) {
      auto* u = dyn_cast_or_null<tundefineddef>(ts->typedef_);
      // Only undefined types made for this list are deleted. cundefinedtype is shared by the whole
      // compiler, and a constraint definition is of another kind and not deleted here.
      if (u && !u->owner && u != cundefinedtype) delete u;
    }
    delete s;
  }
  list.reset();
}

namespace {

// A copy of a constant made for a constant argument.
tconstsym* copy_generic_const_argument(const tconstsym* cs) {
  // The name "undefined" is a placeholder. The caller sets the parameter's name before it inserts
  // the copy into a table.
  tconstsym* copy = nullptr;
  switch (cs->consttyp) {
    case constord: copy = cconstsym.create_ord("undefined", constord, cs->value.valueord, cs->constdef); break;
    case constnil: copy = cconstsym.create_ordptr("undefined", constnil, 0, cs->constdef); break;
    case constreal:
    case constset: copy = cconstsym.create_ptr("undefined", cs->consttyp, cs->value.valueptr, cs->constdef); break;
    case conststring: {
      // The stored length is capped by the number of bytes there are: a length of 5 with 3 bytes
      // copies 3.
      const std::string chars(cs->value.valueptr.begin(),
                              cs->value.valueptr.begin() + std::min<size_t>(static_cast<size_t>(cs->value.len),
                                                                            cs->value.valueptr.size()));
      copy = cconstsym.create_string("undefined", conststring, chars, cs->constdef);
      break;
    }
    default: internalerror(2019021603);
  }
  copy->symoptions.include(sp_generic_const);
  return copy;
}

}  // namespace

// Serves two cases. For a new generic, the items are fresh ownerless symbols that move into the
// table themselves. For an instance, the items are arguments owned elsewhere, so new symbols with
// the parameter names are made for them in the table of the instance.
void insert_generic_parameter_types(tstoreddef* def, tstoreddef* genericdef, TJXHashObjectList* list) {
  // Set before the early return, so a definition without a parameter list still knows its generic.
  def->genericdef = genericdef;
  if (!list) return;
  // An empty list without a generic marks nothing: the definition stays an ordinary one.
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
  if (!target) internalerror(2011010201);
  // genericparas stays null for an empty list. The loop below then has no rounds, so it is not
  // used unallocated.
  if (list->count() > 0) def->genericparas = std::make_unique<TJXHashList>();
  for (int32_t i = 0; i < list->count(); ++i) {
    auto* item = list->at<tsym>(i);
    tsym* inserted = nullptr;
    if (!item->owner) {
      if (auto* ts = dyn_cast<ttypesym>(item)) {
        auto* u = dyn_cast_or_null<tundefineddef>(ts->typedef_);
        // The undefined type goes into the same table as its parameter. From then on it has an
        // owner, and free_generic_parameters leaves it alone.
        if (u && u != cundefinedtype && !u->owner) target->insertdef(u);
      }
      target->insert(item);
      item->symoptions.include(sp_generic_para);
      inserted = item;
    } else if (auto* ts = dyn_cast<ttypesym>(item)) {
      // The spelling comes from the generic's own parameter, with the key of the list as fallback.
      // For a TList<T> used with Integer, the instance gets a type symbol T that names Integer, so
      // the replayed tokens find T by the ordinary lookup.
      const std::string paraname = genericdef && i < genericdef->generic_param_count()
                                       ? genericdef->genericparas->at<tsym>(i)->getrealname()
                                       : list->nameofindex(i);
      auto* s = ctypesym.create(paraname, ts->typedef_);
      s->fileinfo = item->fileinfo;
      target->insert(s);
      inserted = s;
    } else if (auto* argcs = dyn_cast<tconstsym>(item)) {
      const std::string paraname = genericdef && i < genericdef->generic_param_count()
                                       ? genericdef->genericparas->at<tsym>(i)->getrealname()
                                       : list->nameofindex(i);
      // The instance gets its own copy of the constant made for the
      // argument, under the parameter's name (the argument belongs to the
      // specialisation context, which may make several instances).
      tconstsym* cs = copy_generic_const_argument(argcs);
      cs->setrealname(paraname);
      cs->symoptions.include(sp_generic_const);
      target->insert(cs);
      inserted = cs;
    } else {
      internalerror(2019021602);
    }
    // Done for fresh parameters and for the symbols made for arguments alike, so both are equally
    // hidden from outside.
    inserted->visibility = vis_strictprivate;
    inserted->symoptions.include(sp_generic_para);
    // A type argument stands for itself; a constant by the instance's copy.
    def->genericparas->add(list->nameofindex(i), isa<tconstsym>(item) && item->owner ? inserted : item);
  }
}

// Lets the bare name stand for the structure inside its own declaration, so that TList within
// TList<T> means that TList<T>. In Delphi mode no such symbol is made.
void maybe_insert_generic_rename_symbol(const std::string& name, TJXHashObjectList* list) {
  if (mode(m_delphi) || !current_structdef) return;
  bool wanted = parse_generic && list && list->count() > 0;
  // While an instance is replayed there may be no list to look at. It is recognised by the "$" in
  // its name and by a structure that has a generic.
  if (!wanted && current_specializedef && name.find('$') != std::string::npos) {
    auto* generic = dyn_cast_or_null<tabstractrecorddef>(current_structdef->genericdef);
    wanted = generic != nullptr;
  }
  if (!wanted) return;
  // Cut at the first "$", so both "TList$1" and an instance name with a checksum behind it give
  // "TList".
  const std::string bare = name.substr(0, name.find('$'));
  auto* ts = ctypesym.create(bare, current_structdef);
  ts->symoptions.include(sp_generic_rename);
  ts->visibility = vis_strictprivate;
  // The symbol goes into whichever table is on top at the time of the call, so the call has to
  // come while the structure's table is there.
  symtablestack->top()->insert(ts);
}

// ---------------------------------------------------------------------------
// Names

std::string generate_generic_name(const std::string& name, const std::string& key, const std::string& owner_hierarchy) {
  // The key is turned into a fixed 12 characters, however many arguments there are. "TList$1" has
  // 7 characters and becomes 19 long, or 31 when the owner hierarchy adds its own checksum. Equal
  // inputs give equal names, and phase 2 relies on this to find an existing instance.
  std::string result = name + "$crc" + hexstr(updatecrc32(0, key), 8);
  if (!owner_hierarchy.empty()) result += "$crc" + hexstr(updatecrc32(0, owner_hierarchy), 8);
  if (result.size() > 127) result.resize(127);
  return result;
}

// A type of the module with number 1 gives "_$00000001$$" followed by its id. False means that the
// type has no owner or no module; both callers in this unit treat that as an internal error.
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
    // The owning table is a parameter table, so its owner is some kind of routine. Only a tprocdef
    // with a symbol has a name to put before the parameter; others take the general path below.
    // For T of a routine Foo the text ends in "Foo.T".
    auto* pd = dyn_cast<tprocdef>(cast<tdef>(def->owner->owner_def));
    if (pd && pd->procsym) return pd->fullownerhierarchyname(true) + pd->procsym->prettyname() + "." + name;
  }
  return cast<tstoreddef>(def)->fullownerhierarchyname(true) + name;
}

namespace {

// The text of a real argument as the run-time library writes a double.
std::string real_text(double d) {
  char buf[64];
  // Seventeen significant digits are enough to tell any two different doubles apart. The text
  // becomes part of the key, so distinct values lead to distinct keys. The blank in the format
  // leaves a space where a negative number has its sign.
  std::snprintf(buf, sizeof buf, "% .16E", d);
  // Three exponent digits, as Str of a double gives them.
  std::string s(buf);
  // C writes at least two exponent digits, so 1.5 ends in "E+00". Two places past the E the digits
  // begin; one zero goes in there and gives "E+000". An exponent of three digits is left as it is.
  const size_t e = s.find('E');
  if (e != std::string::npos && e + 2 < s.size()) {
    const size_t ndigits = s.size() - (e + 2);
    if (ndigits < 3) s.insert(e + 2, 3 - ndigits, '0');
  }
  return s;
}

std::string set_text(const tsetdef* sd, const tconstset& data) {
  std::string s = "[";
  bool first = true;
  for (int v = 0; v < 256; ++v) {
    // Element v is bit v mod 8 of byte v div 8, so 10 is bit 2 of byte 1. The walk goes upwards,
    // and equal sets therefore give the same text, which the key depends on.
    if (!(data[static_cast<size_t>(v / 8)] & (1u << (v % 8)))) continue;
    if (!first) s += ",";
    first = false;
    tdef* el = sd ? sd->elementdef : nullptr;
    if (auto* en = dyn_cast_or_null<tenumdef>(el)) {
      tenumsym* es = en->int2enumsym(v);
      // An ordinal value that no enumeration symbol has is written as its number.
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

// Turns a constant node into a symbol that can stand in an argument list, and sets text to the
// form used both in the display name and in the key. The caller takes the symbol over; in this
// unit the specialisation context keeps and deletes it.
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
      // The double is kept as its eight raw bytes, so the value is carried without rounding.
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
      // A node without set data means the empty set, whose text is "[]".
      if (sc->setdata) data = *sc->setdata;
      cs = cconstsym.create_ptr("undefined", constset, std::vector<uint8_t>(data.begin(), data.end()), def);
      text = set_text(dyn_cast_or_null<tsetdef>(def), data);
      break;
    }
    default: internalerror(2019021601);
  }
  cs->symoptions.include(sp_generic_const);
  // Owned by no table yet, but known as an argument (not a parameter of
  // its own) by having an owner.
  cs->owner = def->owner;
  return cs;
}

// ---------------------------------------------------------------------------
// Constraints

namespace {

// Both bounds are included. For a range of 0 to 255 the values 0 and 255 pass and 256 does not.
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
  // Any other kind of symbol counts as the error type.
  return generrordef.get();
}

bool implements_interface(tobjectdef* cls, tobjectdef* intf) {
  // An interface implemented by an ancestor counts too, so the walk goes up through the parents
  // until one has it.
  for (tobjectdef* c = cls; c; c = c->parent)
    if (find_implemented_interface(c, intf)) return true;
  return false;
}

// The checks of a type argument against a constraint definition of the
// same definition kind (both object definitions).
bool check_object_constraint(tobjectdef* formal, tdef* argtype, const tfileposinfo& pos) {
  // Kinds outside this list are not produced by read_constraint_list, so meeting one means that
  // the compiler's own data is broken.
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
      // A constraint definition without a parent interface asks nothing of a class, and the class
      // passes.
      if (intf && !implements_interface(arg, intf)) {
        messagepos2(pos, parser_e_classdoesnotimplement, arg->Typename(), intf->Typename());
        return false;
      }
      return true;
    }
    if (is_any_interface_kind(arg)) {
      // The ancestors of a forward interface are not known yet. It is accepted for a constraint on
      // the root COM interface, where it needs no proof by its parents.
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
  // The second condition for a forward class below: its list of interfaces is still unknown, so
  // the constraint must not ask for any.
  const tgenericconstraintdata* data = formal->genconstraintdata.get();
  const bool no_interfaces = !data || data->constraint_defs.count() == 0;
  // This is the plain `class` constraint: the root class as parent and no interfaces. Being a
  // class is enough for it, so a class that is merely declared forward can already be used as an
  // argument.
  if (arg->object_options.contains(oo_is_forward) && formal->defoptions.contains(df_genconstraint) &&
      formal->parent == class_tobject && no_interfaces)
    return true;
  if (formal->parent && !def_is_related(arg, formal->parent)) {
    messagepos2(pos, type_e_incompatibletypesgot, arg->Typename(), formal->parent->Typename());
    return false;
  }
  // The loop goes through to the end, so each missing interface gets its message in one go.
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
    // Booleans and characters accept only their own kind. Other ordinal parameters are decided by
    // the value: for a Byte parameter 5 fits and 300 does not, whatever integer type the constant
    // itself has.
    if (is_boolean(paratype)) return is_boolean(argtype);
    if (is_anychar(paratype)) return is_anychar(argtype);
    auto* cs = dyn_cast<tconstsym>(argument);
    return cs && value_in_range(paratype, cs->value.valueord);
  }
  // A string constant can have the type of a character array, so that is accepted for a string
  // parameter.
  if (argtype->typ == arraydef && paratype->typ == stringdef) return true;
  if (is_integer(argtype) && paratype->typ == floatdef) return true;
  // The parameter's type is itself still undefined, as happens within a generic, so there is
  // nothing to compare with yet.
  if (paratype->typ == undefineddef) return true;
  if (paratype->typ == setdef) return equal_defs(argtype, paratype);
  // For the remaining kinds it is enough that both definitions are of the same sort.
  return argtype->typ == paratype->typ;
}

// Checks each argument against the parameter at its index. The counts have to agree beforehand,
// since a difference is an internal error here and not a message to the user. Unmet type
// constraints are collected so that later arguments are still checked, while a mismatch between
// constant and type or an unsuitable constant ends the check at once.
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
    // Catches both directions: a constant where a type is expected and a type where a constant is
    // expected.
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
    // An unconstrained parameter carries an undefined type and takes any type argument.
    if (!formal || formal->typ == undefineddef) continue;
    if (!formal->defoptions.contains(df_genconstraint) || !cast<tstoreddef>(formal)->genconstraintdata)
      internalerror(2013021602);
    // No message for an argument that is already the error type, but the specialisation still
    // fails.
    if (argtype->typ == errordef) {
      result = false;
      continue;
    }
    if (formal->typ != argtype->typ) {
      switch (formal->typ) {
        case recorddef: {
          // Delphi mode lets ordinal, enumeration, float and old-style object types satisfy
          // `record`. In the other modes only a record definition does.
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
    // Definitions of the same kind: for a record that is all the constraint asks, while object
    // definitions still need their class or interface compared.
    if (formal->typ == objectdef && !check_object_constraint(cast<tobjectdef>(formal), argtype, pos)) result = false;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Specialisation

namespace {

// The module that declares the definition (through the tables it is
// nested in).
tmodule* module_of_def(const tdef* def) {
  if (!def || !def->owner) return nullptr;
  return find_module_from_symtable(def->owner);
}

// The name of the generic as written: its type symbol's, or its routine
// symbol's.
std::string generic_symbol_name(tdef* genericdef) {
  // Empty when there is no symbol. Phase 1 takes that as an internal error unless the caller
  // supplied a name.
  if (auto* pd = dyn_cast<tprocdef>(genericdef)) return pd->procsym ? pd->procsym->getrealname() : std::string();
  return genericdef->typesym ? genericdef->typesym->getrealname() : std::string();
}

// The generic's name as the user wrote it: without the count of its
// parameters that its symbol's name carries (TList, not TList$1).
std::string generic_pretty_name(tdef* genericdef) {
  std::string name;
  if (auto* pd = dyn_cast<tprocdef>(genericdef))
    name = pd->procsym ? pd->procsym->prettyname() : std::string();
  else
    name = genericdef->typesym ? genericdef->typesym->prettyname() : std::string();
  std::string base;
  int32_t count = 0;
  split_generic_name(name, base, count);
  return base;
}

// The text of a name from its last "$" on removed.
std::string strip_last_suffix(const std::string& s) {
  const size_t p = s.rfind('$');
  return p == std::string::npos ? s : s.substr(0, p);
}

// The argument list up to (not including) the closing bracket.
bool read_specialization_arguments(tspecializationcontext& context, tdef* parsedtype, const tfileposinfo& parsedpos) {
  // Fills arguments, positions, key and display_name in step, so that index i means the same
  // argument in each list. A bad argument makes the result false but does not stop the loop; the
  // ones after it are still read and reported.
  bool ok = true;
  context.key.assign(1, '$');
  bool first = true;
  if (parsedtype) {
    std::string piece;
    if (!specialization_key_piece(parsedtype, piece)) internalerror(2016112801);
    // The first argument was read by the caller before it was clear that a `<` opened a
    // specialisation. It is entered like the others, and clearing first makes the loop expect a
    // comma before the next one.
    context.arguments.add(parsedtype->typesym);
    context.positions.push_back(parsedpos);
    context.key += piece;
    context.display_name = generic_argument_display_name(parsedtype);
    first = false;
  }
  tsaved<tblock_type> saved(block_type);
  while (!generic_close_follows()) {
    if (!first) consume(tok_comma);
    block_type = bt_type;
    const tfileposinfo pos = current_tokenpos;
    // A single operand is read and not a whole expression, because an expression would take the
    // closing `>` for a comparison.
    tnodeptr node = factor(false, texprflags{exf_allow_equal});
    // A class named in an expression is read as its class reference.
    if (auto* lv = dyn_cast<tloadvmtaddrnode>(node.get()); lv && lv->left && lv->left->nodetype == typen)
      node = std::move(lv->left);
    tdef* def = node->resultdef;
    const tnodetype nt = node->nodetype;
    const bool constant =
        nt == ordconstn || nt == realconstn || nt == stringconstn || nt == setconstn || nt == niln;
    // Only a type or a folded constant can be an argument. An error node was already reported and
    // gets no further message.
    if (!constant && nt != typen) {
      if (nt != errorn) messagepos(pos, type_e_typeidentifierexpected);
      ok = false;
    } else if (def && def->typ == errordef) {
      ok = false;
    } else if (def && isa<tstoreddef>(def) && cast<tstoreddef>(def)->is_generic() &&
               !(parse_generic && defs_belong_to_same_generic(def, current_genericdef))) {
      messagepos(pos, parser_e_genericscannotused);
      ok = false;
    } else if (nt == typen && !def->typesym) {
      messagepos(pos, type_e_typeparameters);
      ok = false;
    } else {
      tsym* argsym = nullptr;
      std::string text;
      if (nt == typen) {
        argsym = def->typesym;
        text = generic_argument_display_name(def);
      } else {
        auto* cs = make_generic_const_argument(def, node.get(), text);
        // From here the context owns the symbol and deletes it in its destructor.
        context.constants.push_back(cs);
        argsym = cs;
      }
      std::string piece;
      if (!specialization_key_piece(def, piece)) internalerror(2016112802);
      // The first part identifies just the constant's type. The added text separates the values:
      // for one integer type, 3 and 4 give pieces ending in "$$3" and "$$4" and so two different
      // instances.
      if (nt != typen) piece += "$$" + text;
      context.arguments.add(argsym);
      context.positions.push_back(pos);
      context.key += piece;
      if (!context.display_name.empty()) context.display_name += ",";
      context.display_name += text;
    }
    first = false;
    // At the end of the source the closing bracket cannot come any more, and without this the loop
    // would not end.
    if (token == tok_eof) break;
  }
  return ok;
}

}  // namespace

tspecializationcontext::~tspecializationcontext() {
  // Instances keep copies of these constants under their parameter names, so they stay valid after
  // the context is gone.
  for (tconstsym* cs : constants) delete cs;
}

// For the usual case where nothing of the argument list has been read yet.
tdef* generate_specialization_phase1(std::unique_ptr<tspecializationcontext>& context, tdef* genericdef) {
  return generate_specialization_phase1(context, genericdef, nullptr, std::string(), tfileposinfo{});
}

// Reads the argument list and finds the generic it belongs to; the result is that generic, not an
// instance. After a failure found here the context is null and the result is the error type, so a
// caller must not go on to phase 2 with it.
tdef* generate_specialization_phase1(std::unique_ptr<tspecializationcontext>& context, tdef* genericdef,
                                     tdef* parsedtype, const std::string& symname, const tfileposinfo& parsedpos) {
  context.reset();
  // With parsedtype given, the opening bracket and the first argument are behind the current token
  // already.
  if (!parsedtype) {
    if (!try_consume_generic_open()) consume(tok_lsharp);
    if (generic_close_follows()) {
      message(type_e_typeidentifierexpected);
      consume_generic_close();
      return generrordef.get();
    }
  }
  context = std::make_unique<tspecializationcontext>();
  if (!read_specialization_arguments(*context, parsedtype, parsedpos)) {
    // Skips the closing bracket where it is the current token, so that parsing can resume after
    // the faulty specialisation.
    if (generic_close_follows()) consume_generic_close();
    context.reset();
    return generrordef.get();
  }
  if (symname.empty() && genericdef && generic_symbol_name(genericdef).empty()) internalerror(2019112401);
  std::string base = !symname.empty() ? symname : generic_symbol_name(genericdef);
  auto* sgen = dyn_cast_or_null<tstoreddef>(genericdef);
  if (sgen && (sgen->is_generic() || sgen->is_specialization())) {
    base = strip_last_suffix(base);
    if (sgen->is_specialization()) base = strip_last_suffix(base);
  } else {
    int32_t count = 0;
    split_generic_name(base, base, count);
  }
  // The name is rebuilt with the count actually written. From the symbol "TList$1" used with two
  // arguments comes "TList" and then "TList$2", which is how generics that differ only in their
  // number of parameters are told apart.
  context->generic_name = base + "$" + tostr(static_cast<int64_t>(context->arguments.count()));
  const std::string upname = upper(context->generic_name);
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  bool found = false;
  // A generic declared inside a class or record is looked up there first. The general search is
  // the fallback.
  if (genericdef && genericdef->owner && is_struct_table(genericdef->owner)) {
    auto* owner = cast<tabstractrecorddef>(owner_def_of(genericdef->owner));
    if (auto* od = dyn_cast<tobjectdef>(owner))
      found = searchsym_in_class(od, od, upname, sym, st, {});
    else
      found = searchsym_in_record(owner, upname, sym, st);
  }
  if (!found) found = searchsym(upname, sym, st);
  if (!found || (sym->typ != typesym && sym->typ != procsym)) {
    identifier_not_found(context->generic_name);
    if (generic_close_follows()) consume_generic_close();
    context.reset();
    return generrordef.get();
  }
  context->found_sym = sym;
  context->found_table = st;
  tdef* result = nullptr;
  if (auto* ts = dyn_cast<ttypesym>(sym)) {
    result = ts->typedef_;
  } else {
    // Here the first overload merely represents the symbol. The candidates of a call are handled
    // one by one through specialize_candidate.
    auto* ps = cast<tprocsym>(sym);
    if (ps->procdeflist.count() == 0) internalerror(2015061203);
    result = ps->procdeflist.at<tprocdef>(0);
  }
  consume_generic_close();
  if (!result) result = generrordef.get();
  return result;
}

namespace {

// Whether the specialisation cand of the generic has the arguments of
// the map.
bool has_same_arguments(const tstoreddef* cand, const tstoreddef* genericdef, const TJXHashObjectList& map) {
  // The same generic and count are required first, which also makes the indexing of genericparas
  // below valid.
  if (cand->genericdef != genericdef || cand->generic_param_count() != map.count()) return false;
  for (int32_t i = 0; i < map.count(); ++i) {
    auto* arg = map.at<tsym>(i);
    auto* mine = cand->genericparas->at<tsym>(i);
    if (!arg || !mine || arg->typ != mine->typ) return false;
    if (auto* ts = dyn_cast<ttypesym>(arg)) {
      // Types are compared by equal_defs and not by identity, so two definitions that count as
      // equal give the same instance. Constants must agree in kind and in value.
      if (!equal_defs(ts->typedef_, cast<ttypesym>(mine)->typedef_)) return false;
    } else if (auto* cs = dyn_cast<tconstsym>(arg)) {
      auto* mcs = cast<tconstsym>(mine);
      if (cs->consttyp != mcs->consttyp || !tconstsym::same_constvalue(cs->consttyp, cs->value, mcs->value)) return false;
    }
  }
  return true;
}

// A definition being declared that is this specialisation already.
tdef* instance_being_declared(const std::string& ufinalname, tstoreddef* genericdef, const TJXHashObjectList& map) {
  // While an instance is being read, its own declaration may mention it again. Finding it here
  // ends what would otherwise be an endless chain of specialisations.
  if (current_structdef && current_structdef->upper_name == ufinalname) return current_structdef;
  // Goes outwards from the current specialisation through its owners and stops at the first one
  // that is not a record or object.
  for (tdef* d = current_specializedef; d; d = d->owner ? owner_def_of(d->owner) : nullptr) {
    auto* rd = dyn_cast<tabstractrecorddef>(d);
    if (!rd) break;
    if (rd->upper_name == ufinalname) return rd;
  }
  for (tdef* d = current_genericdef; d; d = d->owner ? owner_def_of(d->owner) : nullptr) {
    auto* rd = dyn_cast<tabstractrecorddef>(d);
    if (!rd) break;
    // Within a generic, a mention of that generic yields the definition under construction,
    // whatever the arguments are.
    if (rd == genericdef) return rd;
    if (has_same_arguments(rd, genericdef, map)) return rd;
  }
  return nullptr;
}

// The table that takes the instance.
TSymtable* specialization_target_table(bool found) {
  // Outside a generic, instances go to a module table: the interface table while a unit's
  // interface is parsed and the implementation table otherwise. Inside a generic, an instance may
  // name the generic's parameters, so it has to live in the generic or in the routine being
  // parsed.
  if (!parse_generic || found)
    return current_module->parsing_interface && current_module->module_is_unit ? current_module->interface_table.get()
                                                                               : current_module->implementation_table.get();
  TSymtable* top = symtablestack->top();
  // The parameter or local table of a specialised routine on top of the stack takes precedence
  // over the tables tried below.
  if ((top->kind == local_table || top->kind == para_table) && top->owner_def &&
      cast<tdef>(top->owner_def)->defoptions.contains(df_specialization))
    return top;
  if (current_procinfo && current_procinfo->procdef && current_procinfo->procdef->local_table)
    return current_procinfo->procdef->local_table;
  if (!current_genericdef) internalerror(2014050901);
  switch (current_genericdef->typ) {
    case arraydef: return cast<tarraydef>(current_genericdef)->symtable.get();
    case recorddef:
    case objectdef: return cast<tabstractrecorddef>(current_genericdef)->symtable.get();
    case procdef: return cast<tprocdef>(current_genericdef)->local_table;
    case procvardef: return cast<tprocvardef>(current_genericdef)->param_table.get();
    default: internalerror(2014050902);
  }
}

tdef* retrieve_existing_specialization(tsym* sym, tstoreddef* genericdef) {
  if (auto* ts = dyn_cast<ttypesym>(sym)) return ts->typedef_;
  if (auto* ps = dyn_cast<tprocsym>(sym)) {
    // Overloads share a symbol, so the one made from this generic is picked out. A null result
    // makes phase 2 create it.
    for (tprocdef* pd : items<tprocdef>(ps->procdeflist))
      if (pd->genericdef == genericdef) return pd;
    return nullptr;
  }
  internalerror(200710171);
}

// The routine definitions of a record or object no longer forward.
void unmark_forward_routines(tdef* def) {
  // Clears the mark on a routine, or on the routines of a record and of the records nested in it.
  // Phase 2 uses it inside generics, where maybe_add_pending_specialization queues nothing and no
  // body will follow.
  if (auto* pd = dyn_cast<tprocdef>(def)) {
    pd->setforwarddef(false);
    return;
  }
  if (auto* rd = dyn_cast<tabstractrecorddef>(def))
    for (tdef* d : items<tdef>(rd->symtable->defs)) unmark_forward_routines(d);
}

}  // namespace

// Returns the instance for the arguments in context: one being declared, one found by name, or a
// new one made by replaying the recorded declaration. The context is only read, so it can serve
// for several candidates of a call. The error type is returned when a constraint is not met or the
// replay gives nothing.
tdef* generate_specialization_phase2(tspecializationcontext* context, tstoreddef* genericdef, bool parse_class_parent,
                                     const std::string& symname) {
  if (!context) internalerror(2015052203);
  if (!check_generic_constraints(genericdef, context->arguments, context->positions)) return generrordef.get();
  // The name depends on the generic, the argument key and the owners of the generic. The same
  // specialisation written elsewhere therefore arrives at the same name and is found by the
  // lookups below.
  const std::string finalname =
      generate_generic_name(context->generic_name, context->key, genericdef->ownerhierarchyname());
  const std::string ufinalname = upper(finalname);
  const std::string prettyname = generic_pretty_name(genericdef) + "<" + context->display_name + ">";
  // The arguments by the names of the generic's parameters.
  TJXHashObjectList map(false);
  if (genericdef->generic_param_count() != context->arguments.count()) internalerror(2013092601);
  for (int32_t i = 0; i < context->arguments.count(); ++i) {
    auto* para = genericdef->genericparas->at<tsym>(i);
    if (!para) internalerror(2013092603);
    if (!para->symoptions.contains(sp_generic_para)) internalerror(2013092602);
    // Keyed by the generic's parameter names, in parameter order. insert_generic_parameter_types
    // and has_same_arguments rely on that order.
    map.add(genericdef->genericparas->nameofindex(i), context->arguments.get(i));
  }
  tdef* result = instance_being_declared(ufinalname, genericdef, map);
  TSymtable* target = specialization_target_table(result != nullptr);
  if (!target) internalerror(2014050910);
  if (!result) {
    tsym* found = nullptr;
    // In a class the search goes through the class and not just its table, so it needs the object
    // definition that is being declared.
    if (target->kind == object_table) {
      auto* od = dyn_cast_or_null<tobjectdef>(current_genericdef);
      if (!od) internalerror(2016112901);
      TSymtable* fst = nullptr;
      searchsym_in_class(od, od, ufinalname, found, fst, {});
    } else {
      found = find_sym(target, ufinalname);
    }
    TSymtable* global = current_module->interface_table.get();
    // An instance created while the interface was parsed is reused in the implementation and not
    // made a second time.
    if (!found && global && target != global) found = find_sym(global, ufinalname);
    if (found) result = retrieve_existing_specialization(found, genericdef);
  }
  // Inside a generic, a generic class declared forward and not completed
  // yet stands for its own specialisations (the generic being declared is
  // specialised again once it is specialised itself).
  auto* fwdobj = dyn_cast<tobjectdef>(genericdef);
  if (!result && parse_generic && fwdobj && fwdobj->object_options.contains(oo_is_forward) &&
      !genericdef->generictokenbuf)
    result = genericdef;
  if (!result) {
    tmodule* genmodule = module_of_def(genericdef);
    tspecializationstate state;
    // Names in the recorded tokens have to mean what they meant where the generic was written, so
    // the stack is replaced by that module's view until specialization_done.
    specialization_init(genericdef, state);
    // A temporary table on top collects what the replay creates. Its contents move to the target
    // table afterwards.
    auto spectable = std::make_unique<tspecializesymtable>(current_module->upper_name, current_module->load_index);
    symtablestack->push(spectable.get());
    // The declaration being replayed is not part of the routine in which the specialisation was
    // written.
    tsaved<tprocinfo*> saved_procinfo(current_procinfo, nullptr);
    tabstractrecorddef* saved_struct = current_structdef;
    tstoreddef* saved_generic = current_genericdef;
    tstoreddef* saved_special = current_specializedef;
    // The specialisation is written as the parent of a class whose declaration has just begun.
    // That unfinished class must not be current during the replay, so the generic's own
    // surroundings take its place.
    if (parse_class_parent) {
      current_structdef = genericdef->owner && is_struct_table(genericdef->owner)
                              ? cast<tabstractrecorddef>(owner_def_of(genericdef->owner))
                              : nullptr;
      current_genericdef = nullptr;
      current_specializedef = nullptr;
    }
    add_generic_module_dependency(genericdef);
    auto* genpd = dyn_cast<tprocdef>(genericdef);
    tsym* sym = nullptr;
    if (genpd) {
      // A routine symbol of that name may be there already from another overload; the new
      // definition then joins it.
      sym = find_sym(target, ufinalname);
      if (!isa_and_nonnull<tprocsym>(sym)) {
        sym = cprocsym.create(finalname);
        target->insert(sym);
      }
    } else {
      // The symbol is in the target before the declaration is read and holds the error type until
      // read_named_type delivers the definition.
      sym = ctypesym.create(finalname, generrordef.get());
      target->insert(sym);
    }
    tsaved<tblock_type> saved_block(block_type, bt_type);
    // A routine keeps its heading and its body in separate token buffers. Here the heading is
    // replayed; the body follows in replay_specialized_routine_body.
    tdynamicarray* tokens = genpd ? genpd->generic_decl_tokens.get() : genericdef->generictokenbuf.get();
    if (!tokens) internalerror(200511171);
    if (!genmodule) internalerror(2012051202);
    const tfileposinfo saved_filepos = current_filepos;
    const tfileposinfo saved_tokenpos = current_tokenpos;
    // During the replay, positions refer to the source of the generic's module, so its index is
    // set first. The position of the use is restored further down.
    current_filepos.moduleindex = static_cast<uint16_t>(genmodule->creation_number);
    current_tokenpos = current_filepos;
    tdynamicarray* recording = nullptr;
    // A generic around this use is having its tokens recorded. The replayed tokens are not part of
    // its text, so recording is suspended until the replay is over.
    if (parse_generic && current_scanner->is_recording_tokens()) {
      recording = current_scanner->record_buffer;
      current_scanner->record_buffer = nullptr;
    }
    // Remembered before the replay starts. When the depth is back at this value, the recorded
    // declaration has been used up.
    const int32_t depth = current_scanner->replay_stack_depth();
    if (genpd) {
      current_scanner->startreplaytokens(tokens, genmodule->other_byte_order);
      tprocdef* pd = nullptr;
      parse_proc_head(genpd->struct_, genpd->routine_kind, pd, false, genpd, &map);
      if (pd) {
        pd->procsym = cast<tprocsym>(sym);
        const bool isclassmethod = genpd->routine_options.contains(po_class);
        if (isclassmethod) pd->routine_options.include(po_class);
        parse_proc_dec_finish(pd, isclassmethod, genpd->struct_);
        current_filepos = saved_filepos;
        tpdflags pdflags;
        // Which directives are accepted depends on whether the routine belongs to an object, a
        // record or neither.
        if (genpd->struct_) pdflags.include(isa<tobjectdef>(genpd->struct_) ? pd_object : pd_record);
        parse_proc_directives(pd, pdflags);
        while (try_consume_hintdirective(pd->symoptions, pd->deprecated_msg)) consume(tok_semicolon);
        thccflags hcc{hcc_check, hcc_insert_hidden_paras};
        if (parse_generic) hcc.include(hcc_declaration);
        // The hidden parameters are inserted here, before the definition is added to its symbol
        // and the mangled name is set.
        handle_calling_convention(pd, hcc);
        proc_add_definition(pd);
        proc_set_mangledname(pd);
        if (parse_generic) unmark_forward_routines(pd);
        result = pd;
      }
    } else {
      current_scanner->startreplaytokens(tokens, genmodule->other_byte_order);
      tdef* def = nullptr;
      auto* ts = cast<ttypesym>(sym);
      read_named_type(def, ts, genericdef, &map);
      ts->typedef_ = def;
      // The instance is named by its own symbol (not by the bare name that
      // stands for it inside its declaration).
      if (def->typ != errordef) def->typesym = ts;
      // Messages show this form, such as a name followed by its arguments in brackets, instead of
      // the symbol name with its checksum.
      ts->fprettyname = symname.empty() ? prettyname : symname;
      current_filepos = saved_filepos;
      if (auto* pv = dyn_cast<tprocvardef>(def))
        handle_calling_convention(pv, thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
      result = def;
    }
    current_filepos = saved_filepos;
    // The rest of the recorded declaration: its hint directives and `;`.
    while (current_scanner->replay_stack_depth() > depth && token != tok_eof) consume(token);
    // Back at the current token: its position again.
    current_filepos = saved_filepos;
    current_tokenpos = saved_tokenpos;
    if (recording) {
      // Nothing may have started recording during the replay, or the outer buffer would replace it
      // and those tokens would be lost.
      if (current_scanner->record_buffer) internalerror(2014050909);
      current_scanner->record_buffer = recording;
    }
    if (parse_class_parent) {
      // The unfinished class becomes current again, so that the rest of its declaration is read in
      // its own context.
      current_structdef = saved_struct;
      current_genericdef = saved_generic;
      current_specializedef = saved_special;
    }
    // What the instance made moves into the target table.
    for (int32_t i = spectable->symbols.count() - 1; i >= 0; --i) {
      auto* s = spectable->symbols.at<tsym>(i);
      if (s) s->changeowner(target);
    }
    // From the end, because each round takes an entry out and the lower indexes stay valid that
    // way. Extracting keeps the definition from being deleted with the temporary table.
    for (int32_t i = spectable->defs.count() - 1; i >= 0; --i) {
      auto* d = spectable->defs.at<tdef>(i);
      spectable->defs.extract(d);
      d->changeowner(target);
      if (parse_generic) unmark_forward_routines(d);
    }
    if (spectable->options.contains(opt_has_generics)) target->options.include(opt_has_generics);
    // The table must come off the stack before it is destroyed, and before specialization_done,
    // which pops whatever is left on the stack.
    symtablestack->pop(spectable.get());
    spectable.reset();
    specialization_done(state);
    // A routine is queued once a call chooses it (a candidate that no call
    // takes is dropped again).
    if (!parse_generic && result && result->typ != errordef && result->typ != procdef)
      maybe_add_pending_specialization(result);
  }
  // Hint directives such as deprecated belong to the generic and are reported for each use, also
  // when an existing instance was returned.
  if (genericdef->typ == procdef) {
    if (auto* pd = cast<tprocdef>(genericdef); pd->procsym) check_hints(pd->procsym, pd->procsym->symoptions, pd->procsym->deprecatedmsg);
  } else if (genericdef->typesym) {
    check_hints(genericdef->typesym, genericdef->typesym->symoptions, genericdef->typesym->deprecatedmsg);
  }
  return result ? result : generrordef.get();
}

// Notes that the current module needs a generic whose module is not compiled yet. The two lists
// hold the two directions of the same link, and the index tests keep repeated specialisations from
// entering it twice.
void add_generic_module_dependency(tdef* def) {
  auto* sdef = dyn_cast_or_null<tstoreddef>(def);
  if (!sdef || !sdef->defoptions.contains(df_generic)) return;
  tmodule* m = module_of_def(def);
  if (!m) internalerror(2012092401);
  // No link is needed to the module itself or to one that is finished, where the bodies are known.
  if (m == current_module || m->load_state == TModuleLoadState::Compiled) return;
  if (current_module->awaited_units.indexof(m) < 0) current_module->awaited_units.add(m);
  if (m->awaiting_units.indexof(current_module) < 0) m->awaiting_units.add(current_module);
}

namespace {

// Moves every entry of from to the end of to (to takes over what from
// owned).
void move_registry(TJXHashObjectList& from, TJXHashObjectList& to) {
  for (int32_t i = 0; i < from.count(); ++i)
    if (TObject* obj = from.get(i)) to.add(from.nameofindex(i), obj);
  const bool owns = from.ownsobjects();
  // Both lists hold the same objects for a moment. With ownership switched off, clearing the
  // source does not delete what the target has just received; the old setting is put back
  // afterwards.
  from.setownsobjects(false);
  from.clear();
  from.setownsobjects(owns);
}

}  // namespace

// Installs a fresh symbol table stack that shows what the generic's module sees. The previous
// stack and the current module's two registries are kept in state, so state has to live until
// specialization_done or its own destructor has run.
void specialization_init(tstoreddef* genericdef, tspecializationstate& state) {
  if (!genericdef) internalerror(200705151);
  state.saved_symtablestack = symtablestack;
  state.saved_helpers = std::make_unique<TJXHashObjectList>(true);
  state.saved_dummies = std::make_unique<TJXHashObjectList>(true);
  // The registries are emptied before any table is pushed, so entries from the place of use do not
  // mix with those for the generic's module.
  move_registry(current_module->helper_lists, *state.saved_helpers);
  move_registry(current_module->generic_dummy_syms, *state.saved_dummies);
  state.own_stack = std::make_unique<tdefawaresymtablestack>();
  symtablestack = state.own_stack.get();
  tmodule* m = module_of_def(genericdef);
  if (!m) internalerror(200705152);
  // The used units are pushed first and the module's own tables after them, so the module's own
  // names lie on top and hide equal names from the units.
  for (tused_unit* pu : items<tused_unit>(m->used_unit_list)) {
    tmodule* u = pu->unit_module;
    if (!u) continue;
    if (u->interface_table)
      symtablestack->push(u->interface_table.get());
    else if (u->implementation_table && u->parsing_interface)
      symtablestack->push(u->implementation_table.get());
    else
      internalerror(200705153);
  }
  if (m->interface_table) symtablestack->push(m->interface_table.get());
  // While the current unit is still in its interface part, its implementation table is not yet
  // visible to the code there.
  if (m->implementation_table && !(m == current_module && m->parsing_interface && m->module_is_unit))
    symtablestack->push(m->implementation_table.get());
}

tspecializationstate::~tspecializationstate() {
  // specialization_done resets own_stack, so after a normal end there is nothing left to do here.
  if (!own_stack) return;
  // Left by an error: the tables on the stack may be gone already, so the
  // stack is dropped without taking them off one by one.
  own_stack->clear();
  specialization_done(*this);
}

void specialization_done(tspecializationstate& state) {
  // The tables pushed by specialization_init come off in turn, so that
  // the registries of the stack are taken down with them.
  while (symtablestack->stack()) symtablestack->pop(symtablestack->top());
  // Also marks the state as finished for its destructor.
  state.own_stack.reset();
  symtablestack = state.saved_symtablestack;
  // Entries that came in since specialization_init belong to the temporary view and are removed
  // before the saved ones return.
  current_module->helper_lists.clear();
  current_module->generic_dummy_syms.clear();
  move_registry(*state.saved_helpers, current_module->helper_lists);
  move_registry(*state.saved_dummies, current_module->generic_dummy_syms);
  state.saved_helpers.reset();
  state.saved_dummies.reset();
}

// Queues an instance for the generation of its bodies. Definitions that are not specialisations
// are ignored, and inside a generic nothing is queued because no code is generated there.
void maybe_add_pending_specialization(tdef* def) {
  if (parse_generic) return;
  auto* sdef = dyn_cast_or_null<tstoreddef>(def);
  if (!sdef || !sdef->defoptions.contains(df_specialization)) return;
  TSymtable* st = def->owner;
  while (st && st->kind == local_table && st->owner_def) st = cast<tdef>(st->owner_def)->owner;
  // Local tables were climbed to the table around the routine, so an instance local to a routine
  // is judged by where that routine lives. Instances of other units are not queued here.
  if (!st || !st->iscurrentunit()) return;
  current_module->pending_specializations.push_back(sdef);
}

namespace {

// Replays the recorded body of the generic of a specialised routine.
void replay_specialized_routine_body(tprocdef* pd, tmodule* genmodule) {
  // Reads the body for pd from the tokens of its generic. The caller must have switched the symbol
  // tables with specialization_init.
  auto* genpd = dyn_cast_or_null<tprocdef>(pd->genericdef);
  if (genpd && genpd->generictokenbuf) {
    const tfileposinfo saved = current_filepos;
    const tfileposinfo saved_tokenpos = current_tokenpos;
    // Messages from the body point at the source of the generic. The saved positions come back
    // afterwards, so the parser continues at the point of use.
    current_filepos = genpd->fileinfo;
    current_filepos.moduleindex = static_cast<uint16_t>(genmodule->creation_number);
    current_tokenpos = current_filepos;
    current_scanner->startreplaytokens(genpd->generictokenbuf.get(), genmodule->other_byte_order);
    read_proc_body(pd);
    current_filepos = saved;
    current_tokenpos = saved_tokenpos;
    return;
  }
  // Without recorded tokens there is no body to read. That is reported unless the compiler
  // supplies the routine itself, and the forward mark is cleared so that the routine does not keep
  // waiting.
  if (pd->synthetic_kind == tsk_none) messagepos1(pd->fileinfo, sym_e_forwarddeclarationnot, pd->fullprocname(false));
  pd->setforwarddef(false);
}

// Whether the body of the generic routine is known yet (its module is
// done with it, or its body was read).
bool generic_body_known(const tprocdef* genpd, const tmodule* genmodule) {
  if (genmodule != current_module && genmodule->load_state != TModuleLoadState::Compile) return true;
  // The forward mark of a generic routine in a module still being compiled goes away when its body
  // is read.
  return !genpd->getforwarddef();
}

// The bodies of the methods of a specialised record or object; false when
// some had to wait for their generic's body.
bool replay_specialized_record_bodies(tabstractrecorddef* def) {
  // Takes the methods and, by recursion, the nested records and objects that have a generic. It
  // can be called again for the same definition: methods that got their body are no longer forward
  // and are passed over.
  tmodule* genmodule = module_of_def(def->genericdef);
  if (!genmodule) internalerror(201202041);
  bool done = true;
  for (tdef* d : items<tdef>(def->symtable->defs)) {
    if (auto* pd = dyn_cast<tprocdef>(d)) {
      if (!pd->getforwarddef() || pd->routine_options.contains(po_abstract) ||
          pd->routine_options.contains(po_external))
        continue;
      auto* genpd = dyn_cast_or_null<tprocdef>(pd->genericdef);
      if (genpd && !generic_body_known(genpd, genmodule)) {
        // Only this method waits. The others are still handled in this round.
        done = false;
        continue;
      }
      replay_specialized_routine_body(pd, genmodule);
    } else if (auto* rd = dyn_cast<tabstractrecorddef>(d)) {
      // A nested structure that has to wait makes the outer one wait too, so the outer definition
      // is queued again.
      if (rd->genericdef && !replay_specialized_record_bodies(rd)) done = false;
    }
  }
  return done;
}

}  // namespace

namespace {

// Whether every pending specialisation waits for a generic body that is
// not known yet.
bool all_pending_wait() {
  // Applies the same conditions as the generation round, without reading anything, and answers
  // false at the first entry that could still make progress.
  for (tstoreddef* def : current_module->pending_specializations) {
    tmodule* genmodule = module_of_def(def->genericdef);
    if (!genmodule) return false;
    if (auto* pd = dyn_cast<tprocdef>(def)) {
      auto* genpd = dyn_cast_or_null<tprocdef>(pd->genericdef);
      if (!genpd || generic_body_known(genpd, genmodule)) return false;
    } else if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
      for (tdef* d : items<tdef>(rd->symtable->defs)) {
        auto* mpd = dyn_cast<tprocdef>(d);
        // A method that already has its body says nothing about waiting.
        if (!mpd || !mpd->getforwarddef()) continue;
        auto* genpd = dyn_cast_or_null<tprocdef>(mpd->genericdef);
        if (!genpd || generic_body_known(genpd, genmodule)) return false;
      }
    }
  }
  return true;
}

}  // namespace

// One round over the pending list. Entries whose generic body is not known yet go back into the
// list for a later round.
void generate_specialization_procs() {
  if (!current_module) return;
  std::vector<tstoreddef*> list;
  // Reading a body can queue further instances. Working on a swapped-out list keeps this loop
  // valid, and the new entries wait for the next round.
  list.swap(current_module->pending_specializations);
  std::vector<tstoreddef*> again;
  for (tstoreddef* def : list) {
    if (!def->defoptions.contains(df_specialization) || !def->genericdef) continue;
    if (auto* rd = dyn_cast<tabstractrecorddef>(def)) {
      tspecializationstate state;
      // Each definition gets its own view, since its generic may come from a different module than
      // the one before.
      specialization_init(def->genericdef, state);
      if (!replay_specialized_record_bodies(rd)) again.push_back(def);
      specialization_done(state);
    } else if (auto* pd = dyn_cast<tprocdef>(def)) {
      // chosen_routine may queue a routine more than once. When it is no longer forward, its body
      // has been dealt with and the entry is dropped.
      if (!pd->getforwarddef()) continue;
      auto* genpd = dyn_cast<tprocdef>(pd->genericdef);
      if (!genpd) internalerror(2015061903);
      tmodule* genmodule = module_of_def(genpd);
      if (!genmodule) internalerror(2015061904);
      if (generic_body_known(genpd, genmodule)) {
        tspecializationstate state;
        specialization_init(genpd, state);
        replay_specialized_routine_body(pd, genmodule);
        specialization_done(state);
      } else {
        again.push_back(def);
      }
    }
  }
  for (tstoreddef* def : again) current_module->pending_specializations.push_back(def);
}

void generate_all_specialization_procs() {
  // A body may specialise more generics; what waits for a generic body
  // that never comes is left to the forward check at the module's end.
  size_t before = 0;
  // Repeats rounds until nothing is pending, a round reports an error, or no entry can advance. If
  // one entry is handled and its body queues another, the size goes from 1 to 1; all_pending_wait
  // then sees that the new one can be handled, and the loop goes on.
  while (current_module && !current_module->pending_specializations.empty()) {
    before = current_module->pending_specializations.size();
    const int32_t errors = errorcount();
    generate_specialization_procs();
    if (errorcount() != errors) break;
    if (current_module->pending_specializations.size() >= before && all_pending_wait()) break;
  }
}

// ---------------------------------------------------------------------------
// The type rules' hooks

namespace {

// A generic routine of a call, specialised for the call's explicit type
// arguments; none when the arguments are for a generic of another count.
tdef* specialize_candidate(tprocdef* genericpd, TObject* context) {
  // The type rules pass the context as a plain TObject, so the cast relies on their handing over a
  // tspecializationcontext.
  auto* ctx = static_cast<tspecializationcontext*>(context);
  // Tested first because phase 2 treats a wrong count as an internal error, while for overloads it
  // just means that this candidate does not apply.
  if (genericpd->generic_param_count() != ctx->arguments.count()) return nullptr;
  return generate_specialization_phase2(ctx, genericpd, false, "");
}

// The routine's body is queued only now that a call has settled on it.
void chosen_routine(tprocdef* pd) { maybe_add_pending_specialization(pd); }

}  // namespace

// The type rules reach the two functions above through these pointers, so this has to run before a
// call of a generic routine is checked.
void install_generic_hooks() {
  specialize_call_candidate = specialize_candidate;
  chosen_specialization = chosen_routine;
}

}  // namespace zrk
