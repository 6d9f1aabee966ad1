#include "parser/ptype.h"

#include "parser/pdecobj.h"

#include <string>

#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/nset.h"
#include "nodes/pass_1.h"
#include "parser/pbase.h"
#include "parser/pdecobj.h"
#include "parser/pdecsub.h"
#include "parser/pparautl.h"
#include "parser/pdecvar.h"
#include "parser/pexpr.h"
#include "parser/pgenutil.h"
#include "scanner/scanner.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

namespace {

bool mode(tmodeswitch m) { return current_settings.modeswitches.contains(m); }

tdef* error_def() { return generrordef.get(); }

void read_file_type(tdef*& def, tsingletypeoptions options);

}  // namespace

namespace {

// The member type named after a dot (consumed) of the structure def.
bool read_nested_member_type(tdef*& def) {
  tsym* member = token == tok_id ? search_struct_member(cast<tabstractrecorddef>(def), pattern) : nullptr;
  auto* ts = dyn_cast_or_null<ttypesym>(member);
  if (!ts || !ts->typedef_) {
    messagepos(current_tokenpos, type_e_typeidentifierexpected);
    if (token == tok_id) consume(tok_id);
    def = error_def();
    return false;
  }
  consume(tok_id);
  def = ts->typedef_;
  return true;
}

}  // namespace

bool read_nested_type_names(tdef*& def) {
  while (token == tok_point && isa<tabstractrecorddef>(def)) {
    consume(tok_point);
    if (!read_nested_member_type(def)) return false;
  }
  return true;
}

namespace {

// The structure being declared, or one that encloses it, named by the
// current identifier: its name stands for it before its type symbol does
// (an Objective-C class's symbol is not linked to it while its members
// are read).  A name after a dot is first taken from the structures
// between the named one and the innermost, which are not complete yet.
bool read_current_struct_type(tdef*& def) {
  std::vector<tabstractrecorddef*> inner;
  for (tabstractrecorddef* st = current_structdef; st;) {
    if (st->upper_name == pattern) {
      consume(tok_id);
      def = st;
      while (token == tok_point && isa<tabstractrecorddef>(def)) {
        consume(tok_point);
        if (!inner.empty() && token == tok_id && pattern == inner.back()->upper_name) {
          // `Outer.Inner` while Inner is read: the structure itself.
          consume(tok_id);
          def = inner.back();
          inner.pop_back();
          continue;
        }
        inner.clear();
        if (!read_nested_member_type(def)) return true;
      }
      return true;
    }
    inner.push_back(st);
    const TSymtable* owner = st->owner;
    if (!is_struct_table(owner) || !owner->owner_def) break;
    st = dyn_cast<tabstractrecorddef>(owner_def_of(owner));
  }
  return false;
}

// A helper names no values; only another helper may descend from it.
void check_helper_as_type(tdef*& def, tsingletypeoptions options, const tfileposinfo& pos) {
  if (is_objectpascal_helper(def) && !options.contains(stoParseClassParent)) {
    messagepos(pos, parser_e_objectiveccategories);
    def = error_def();
  }
}

// A type name, unit-qualified names included; an unknown name is a
// forward type where forwards are allowed.
void read_type_identifier(tdef*& def, tsingletypeoptions options) {
  const std::string name = pattern;
  const std::string orgname = orgpattern;
  const tfileposinfo pos = current_tokenpos;
  if (token == tok_id && current_structdef && read_current_struct_type(def)) {
    check_helper_as_type(def, options, pos);
    return;
  }
  tsym* sym = nullptr;
  TSymtable* st = nullptr;
  searchsym_type(name, sym, st);
  // A unit name may qualify the type (searchsym_type skips unit symbols).
  if (!sym) {
    tsym* unitcand = nullptr;
    TSymtable* unitst = nullptr;
    if (searchsym(name, unitcand, unitst) && unitcand->typ == unitsym) sym = unitcand;
  }
  ttoken tokentoconsume = tok_id;
  tconsume_unitsym_flags flags;
  flags.include(cuf_consume_id);
  const bool qualified = try_consume_unitsym_no_specialize(sym, st, tokentoconsume, flags, name);
  if (!qualified) {
    consume(tok_id);
  } else if (sym) {
    consume(tokentoconsume);
  }
  const bool being_declared = isa_and_nonnull<ttypesym>(sym) && !cast<ttypesym>(sym)->typedef_;
  // Where forwards are allowed an unqualified name is looked up only when
  // the type section ends, found now or not: a type of that name declared
  // later in the section wins over one visible from outside it.  A name
  // followed by '.' names a type nested in a structure and is read now.
  const bool nested = token == tok_point && isa_and_nonnull<ttypesym>(sym) &&
                      isa_and_nonnull<tabstractrecorddef>(cast<ttypesym>(sym)->typedef_);
  if (options.contains(stoIsForwardDef) && !qualified && !nested) {
    def = cforwarddef.create(orgname, pos);
    return;
  }
  if (!sym || sym->typ != typesym || being_declared) {
    if (sym && sym->typ != errorsym)
      messagepos(pos, type_e_typeidentifierexpected);
    else if (!sym)
      identifier_not_found(orgname, pos);
    def = error_def();
    return;
  }
  check_hints(sym, sym->symoptions, sym->deprecatedmsg);
  def = cast<ttypesym>(sym)->typedef_;
  if (!def) def = error_def();
  if (!read_nested_type_names(def)) return;
  check_helper_as_type(def, options, pos);
}

// ---------------------------------------------------------------------------
// Enumerations

// Whether the innermost run of record, object and array tables on the
// stack belongs to a specialisation being built.
bool in_specialization_tables() {
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    const TSymtable* st = item->symtable;
    if (st->kind != object_table && st->kind != record_table && st->kind != array_table) return false;
    if (st->owner_def && cast<tdef>(st->owner_def)->defoptions.contains(df_specialization)) return true;
  }
  return false;
}

void read_enumeration(tdef*& def, bool anonymous) {
  consume(tok_lparen);
  if (anonymous && in_specialization_tables()) {
    // A specialisation uses the generic's enumeration again: the values
    // of an anonymous enumeration are known by their names already, in
    // the table around the generic.  (Those of an enumeration type
    // declared inside the specialisation are its own.)
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    searchsym(pattern, sym, st);
    auto* value = dyn_cast_or_null<tenumsym>(sym);
    if (!value) internalerror(201101021);
    for (int32_t depth = 0; token != tok_eof && (depth > 0 || token != tok_rparen);) {
      if (token == tok_lparen) ++depth;
      if (token == tok_rparen) --depth;
      consume(token);
    }
    consume(tok_rparen);
    def = value->definition;
    return;
  }
  tenumdef* e = cenumdef.create();
  int64_t next = 0;
  int64_t previous = 0;
  bool first = true;
  bool noted = false;
  do {
    const std::string name = orgpattern.substr(0, 127);
    const tfileposinfo pos = current_tokenpos;
    consume(tok_id);
    int64_t value = next;
    const bool assign_ok = token == tok_assign && (mode(m_zrk) || mode(m_objzrk));
    if (!mode(m_tp) && (assign_ok || token == tok_equal)) {
      consume(token);
      tsaved<tlocalswitches> saved(current_settings.localswitches);
      current_settings.localswitches.include(ls_allow_enum_calc);
      tnodeptr p = comp_expr(allow_equal);
      if (!isa<tordconstnode>(p)) {
        message(parser_e_illegalexpression);
      } else {
        value = cast<tordconstnode>(p)->value.svalue();
        if (!first && value <= previous && !noted) {
          message(parser_n_valuesenumerationtypes);
          noted = true;
        }
      }
    }
    if (value < INT32_MIN || value > INT32_MAX) {
      message(parser_e_enumerationsymbolsonly);
      value = 0;
    }
    if (first || value < e->min()) e->setmin(value);
    if (first || value > e->max()) e->setmax(value);
    if (!first && value != previous + 1) e->has_jumps = true;
    const tfileposinfo saved_pos = current_filepos;
    current_filepos = pos;
    e->symtable->insert(cenumsym.create(name, e, static_cast<int32_t>(value)));
    // The unscoped value of an anonymous enumeration (a field's type) goes to the table
    // that owns the enumeration, around the record or object, not to its member table;
    // a nested enumeration type keeps its values among the members.
    if (!current_settings.localswitches.contains(ls_scopedenums))
      (anonymous && e->owner ? e->owner : symtablestack->top())
          ->insert(cenumsym.create(name, e, static_cast<int32_t>(value)));
    current_filepos = saved_pos;
    previous = value;
    next = value + 1;
    first = false;
  } while (try_to_consume(tok_comma));
  consume(tok_rparen);
  e->calcsavesize(current_settings.packenum);
  def = e;
}

// ---------------------------------------------------------------------------
// Subranges and aliases

bool ordinal_constant(const tnode* p, Tconstexprint& v) {
  const auto* c = dyn_cast_or_null<tordconstnode>(p);
  if (!c) return false;
  v = c->value;
  return true;
}

// The order of the values, whatever the signedness of their types (the
// upper bound of 0..High(QWord) is not -1).
bool less_than(const Tconstexprint& a, const Tconstexprint& b) { return a < b; }

// The ordinal type lo..hi of the kind of the lower bound's type.
tdef* make_subrange(tdef* lowdef, const Tconstexprint& lo, const Tconstexprint& hi) {
  if (auto* en = dyn_cast<tenumdef>(lowdef)) {
    auto* base = en->getbasedef();
    return cenumdef.create_subrange(base, lo.svalue(), hi.svalue());
  }
  tordtype kind = range_to_basetype(lo, hi);
  if (auto* od = dyn_cast<torddef>(lowdef)) {
    const tordtype lowkind = od->ordtype;
    if (is_char(lowdef) || is_widechar(lowdef) || is_boolean(lowdef)) kind = lowkind;
  }
  return corddef.create(kind, lo, hi, true);
}

void read_subrange(tdef*& def, tnodeptr p) {
  auto& r = node_as<trangenode>(p);
  Tconstexprint lo;
  Tconstexprint hi;
  if (!ordinal_constant(r.left.get(), lo) || !ordinal_constant(r.right.get(), hi)) {
    message(type_e_cantevaluateconstant);
    def = error_def();
    return;
  }
  if (!equal_defs(r.left->resultdef, r.right->resultdef) && !(is_integer(r.left->resultdef) && is_integer(r.right->resultdef)) &&
      r.left->resultdef->typ != r.right->resultdef->typ) {
    message(type_e_ordinalexpression);
    def = error_def();
    return;
  }
  if (less_than(hi, lo)) {
    // The range node reports it already, except for a non-negative low
    // bound with a negative high one, which it accepts.
    if (!lo.isnegative() && hi.isnegative()) message(parser_e_highrangelimitlowrange);
    hi = lo;
  }
  def = make_subrange(r.left->resultdef, lo, hi);
}

// A name that is a type is a type reference; anything else is read as an
// expression that must give a constant range.
void read_range_or_alias_type(tdef*& def) {
  if (token == tok_id && idtoken == tok_kw_specialize && !mode(m_delphi)) {
    single_type(def, tsingletypeoptions{stoAllowTypeDef});
    return;
  }
  if (token == tok_id) {
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    searchsym(pattern, sym, st);
    if (sym && (sym->typ == typesym || sym->typ == unitsym)) {
      single_type(def, tsingletypeoptions{stoAllowTypeDef});
      return;
    }
  }
  tsaved<tblock_type> saved(block_type);
  // Without the equality operator at the top: the '=' of a typed
  // constant's value follows the type.
  tnodeptr p = comp_expr(texprflags{});
  if (try_to_consume(tok_pointpoint)) {
    p = crangenode.create(std::move(p), comp_expr(texprflags{}));
    typecheckpass(p);
  }
  if (p->nodetype == rangen) {
    read_subrange(def, std::move(p));
  } else if (p->nodetype == typen) {
    def = p->resultdef;
  } else {
    if (p->nodetype != errorn) message(sym_e_errortypedefinition);
    def = error_def();
  }
}

// ---------------------------------------------------------------------------
// Arrays and sets

// The bounds and index type of one dimension; generic: the bounds depend
// on a generic's parameters.
struct tarraydim {
  int64_t low = 0;
  int64_t high = 0;
  tdef* indexdef = nullptr;
  bool generic = false;
};

// An ordinal kind that may index an array: not the 64-bit unsigned, the
// 128-bit, the currency, the void or a custom-width type.
bool is_index_ordinal(const torddef* od) {
  switch (od->ordtype) {
    case uvoid:
    case u64bit:
    case u128bit:
    case s128bit:
    case scurrency:
    case customint: return false;
    default: return true;
  }
}

// The index type of a dimension: its bounds are the type's.
void take_array_index_type(tdef* idef, tarraydim& d) {
  Tconstexprint lo;
  Tconstexprint hi;
  if (auto* e = dyn_cast_or_null<tenumdef>(idef)) {
    if ((mode(m_zrk) || mode(m_objzrk)) && e->has_jumps) message(type_e_enumsassignmentscannot);
  } else if (auto* od = dyn_cast_or_null<torddef>(idef)) {
    if (!is_index_ordinal(od)) {
      message1(parser_e_typecannotusedarrayindex, idef->typesymbolprettyname());
      return;
    }
  } else if (isa_and_nonnull<tundefineddef>(idef)) {
    // A type parameter: the bounds come with the specialisation.
    d.low = 0;
    d.high = 1;
    d.indexdef = idef;
    d.generic = true;
    return;
  } else {
    if (!idef || idef->typ != errordef) message(sym_e_errortypedefinition);
    return;
  }
  getrange(idef, lo, hi);
  d.low = lo.svalue();
  d.high = hi.svalue();
  d.indexdef = idef;
}

// `lo..hi` of a dimension: two ordinal constants.
void take_array_range(trangenode& r, tarraydim& d) {
  if (!is_integer(r.left->resultdef) || !is_integer(r.right->resultdef)) {
    inserttypeconv(r.left, r.right->resultdef);
    typecheckpass(r.left);
  }
  Tconstexprint lo;
  Tconstexprint hi;
  if (!ordinal_constant(r.left.get(), lo) || !ordinal_constant(r.right.get(), hi)) {
    message(type_e_cantevaluateconstant);
    return;
  }
  if (less_than(hi, lo)) {
    // Bounds of a generic's parameters are known with its specialisation.
    if (!r.flags.contains(nf_generic_para)) message(parser_e_upperboundrangelesslower);
    hi = lo;
  } else if ((!lo.is_signed && lo.uvalue > static_cast<uint64_t>(INT64_MAX)) ||
             (!hi.is_signed && hi.uvalue > static_cast<uint64_t>(INT64_MAX))) {
    message(parser_e_rangearraytoolarge);
    lo = Tconstexprint(int64_t{0});
    hi = lo;
  }
  d.low = lo.svalue();
  d.high = hi.svalue();
  d.indexdef = is_integer(r.left->resultdef) ? range_to_type(lo, hi) : r.left->resultdef;
}

// One dimension of `array[...]`: an index type, an inline enumeration or
// a range.  A dimension that sets nothing keeps the previous one's values.
tarraydim read_array_dimension(tarraydim previous) {
  tarraydim d = previous;
  d.generic = false;
  if (token == tok_lparen) {
    tdef* e = nullptr;
    read_anon_type(e, false);
    take_array_index_type(e, d);
    return d;
  }
  tnodeptr p = expr(true);
  if (p->nodetype == typen) {
    take_array_index_type(p->resultdef, d);
  } else if (auto* r = dyn_cast<trangenode>(p)) {
    if (isa<tordconstnode>(r->left) && isa<tordconstnode>(r->right)) {
      take_array_range(*r, d);
    } else if (parse_generic) {
      // A bound that only the specialisation knows (SizeOf(T) - 1).
      d.indexdef = range_to_type(Tconstexprint(d.low), Tconstexprint(d.high));
    } else {
      message(type_e_cantevaluateconstant);
    }
    if (r->flags.contains(nf_generic_para)) d.generic = true;
  } else if (p->nodetype != errorn) {
    message(sym_e_errortypedefinition);
  }
  return d;
}

void read_array_type(tdef*& def, bool packed, tstoreddef* genericdef, TJXHashObjectList* genericlist) {
  consume(tok_kw_array);
  tgenericdefscope gscope;
  if (!try_to_consume(tok_lbracket)) {
    if (packed) message(parser_e_dynamicarrayscannot);
    tarraydef* a = carraydef.create(0, -1, s32inttype);
    a->array_options.include(arr_dynamic);
    // The parameters of a generic array are seen while its element type
    // is read.
    gscope.enter(a, genericdef, genericlist, false);
    if (genericlist) symtablestack->push(a->symtable.get());
    consume(tok_kw_of);
    tdef* element = nullptr;
    read_anon_type(element, true);
    if (genericlist) symtablestack->pop(a->symtable.get());
    a->setelementdef(element);
    def = a;
    return;
  }

  tarraydim dim;
  dim.indexdef = error_def();
  tarraydef* outer = nullptr;
  tarraydef* current = nullptr;
  do {
    dim = read_array_dimension(dim);
    tarraydef* a = carraydef.create(dim.low, dim.high, dim.indexdef ? dim.indexdef : error_def());
    if (packed) a->array_options.include(arr_bitpacked);
    if (dim.generic) a->defoptions.include(df_generic);
    if (!outer)
      outer = a;
    else
      current->setelementdef(a);
    current = a;
  } while (try_to_consume(tok_comma));
  consume(tok_rbracket);
  // The parameters of a generic array are seen while its element type is
  // read.
  gscope.enter(outer, genericdef, genericlist, false);
  if (genericlist) symtablestack->push(outer->symtable.get());
  consume(tok_kw_of);
  tdef* element = nullptr;
  read_anon_type(element, true);
  if (genericlist) symtablestack->pop(outer->symtable.get());
  current->setelementdef(element);
  if (packed && element->needs_inittable()) message(type_e_elementspackedarrays);
  if (outer != current) {
    // The outer dimensions are sized after their elements: each outer
    // element is set again, innermost first.
    std::vector<tarraydef*> chain;
    for (tdef* a = outer; isa_and_nonnull<tarraydef>(a) && a != element; a = cast<tarraydef>(a)->elementdef())
      chain.push_back(cast<tarraydef>(a));
    for (size_t i = chain.size() - 1; i-- > 0;) chain[i]->setelementdef(chain[i + 1]);
  }
  def = outer;
}

void read_set_type(tdef*& def) {
  consume(tok_kw_set);
  consume(tok_kw_of);
  tdef* element = nullptr;
  read_anon_type(element, true);
  Tconstexprint lo;
  Tconstexprint hi;
  const bool ordinal = element && is_ordinal(element) && !is_void(element) && !is_widechar(element);
  if (ordinal) getrange(element, lo, hi);
  if (ordinal && lo.svalue() >= 0 && hi.svalue() <= 255) {
    def = csetdef.create(element, lo.svalue(), hi.svalue(), true);
    return;
  }
  message(sym_e_illegaltypedeclaration);
  def = error_def();
}

// ---------------------------------------------------------------------------
// Pointers and records

// `^T`, and in the ISO and Extended Pascal modes also `@T` (the
// alternative pointer symbol, which names no specialisation).
void read_pointer_type(tdef*& def) {
  const bool caret = token == tok_caret;
  consume(token);
  tsingletypeoptions opts;
  if (block_type == bt_type) opts.include(stoIsForwardDef);
  if (caret) opts.include(stoAllowSpecialization);
  tdef* to = nullptr;
  single_type(to, opts);
  tpointerdef* p = cpointerdef.create(to);
  if (to->typ == forwarddef) parserstate.forward_pointers.push_back(p);
  def = p;
}

// The packing is that of the settings, which read_packed_type sets for
// packed and bit-packed records.
tdef* read_record_type(const std::string& name, ttypesym* newsym, tstoreddef* genericdef,
                       TJXHashObjectList* genericlist) {
  consume(tok_kw_record);
  if (current_settings.modeswitches.contains(m_advancedrecords) && idtoken == tok_kw_helper && token == tok_id) {
    consume(tok_id);
    return helper_dec(helper_kind_record, name, newsym);
  }
  auto* st = new trecordsymtable(name, current_settings.packrecords,
                                 static_cast<int8_t>(current_settings.alignment.record_min));
  trecorddef* rd = crecorddef.create(name, st);
  symtablestack->push(st);
  {
    tsaved<tabstractrecorddef*> savedstruct(current_structdef, rd);
    tgenericdefscope gscope;
    gscope.enter(rd, genericdef, genericlist, true);
    maybe_insert_generic_rename_symbol(name, genericlist);
    // Advanced records: methods, properties, visibility sections.
    if (current_settings.modeswitches.contains(m_advancedrecords)) {
      // Methods may name their own record while its members are read.
      const bool link = newsym && !newsym->typedef_;
      if (link) newsym->typedef_ = rd;
      read_record_members(rd);
      if (link) newsym->typedef_ = nullptr;
    } else {
      bool had_generic = false;
      read_record_fields(tvar_dec_options{vdo_record}, nullptr, nullptr, had_generic);
      consume(tok_kw_end);
    }
  }
  st->addalignmentpadding();
  symtablestack->pop(st);
  if (st->is_packed() && rd->needs_inittable()) message(type_e_elementspackedarrays);
  return rd;
}

void read_class_type(tdef*& def, ttypesym* newsym, const std::string& name, tstoreddef* genericdef,
                     TJXHashObjectList* genericlist);

void read_packed_type(tdef*& def, const std::string& name, ttypesym* newsym, tstoreddef* genericdef,
                      TJXHashObjectList* genericlist) {
  const bool bitpacked = token_is(tok_kw_bitpacked) || current_settings.localswitches.contains(ls_bitpacking);
  consume(token);
  switch (token) {
    case tok_kw_array: read_array_type(def, bitpacked, genericdef, genericlist); return;
    case tok_kw_set: read_set_type(def); return;
    case tok_kw_file: read_file_type(def, tsingletypeoptions{stoAllowTypeDef}); return;
    case tok_kw_class:
    case tok_kw_object: {
      // Objects and classes pack their fields to bytes (never to bits).
      tsaved<int8_t> packing(current_settings.packrecords, int8_t{1});
      if (token == tok_kw_class) {
        read_class_type(def, newsym, name, genericdef, genericlist);
      } else {
        consume(tok_kw_object);
        def = object_dec(odt_object, name, newsym, forward_object_of(newsym), genericdef, genericlist);
      }
      return;
    }
    default: break;
  }
  // A packed record packs its fields to bytes (1), a bit-packed one to bits
  // (-2, kept in the packing byte as 254).
  tsaved<int8_t> packing(current_settings.packrecords, bitpacked ? int8_t{-2} : int8_t{1});
  def = read_record_type(name, newsym, genericdef, genericlist);
}

// `class of T`, or a class declaration.
void read_class_type(tdef*& def, ttypesym* newsym, const std::string& name, tstoreddef* genericdef,
                     TJXHashObjectList* genericlist) {
  consume(tok_kw_class);
  if (try_to_consume(tok_kw_of)) {
    tdef* cls = nullptr;
    single_type(cls, {});
    if (is_class(cls) || is_objcclass(cls)) {
      def = cclassrefdef.create(cls);
    } else {
      if (cls->typ != errordef) message1(type_e_classtypeexpectedgot, cls->gettypename());
      def = error_def();
    }
    return;
  }
  if (idtoken == tok_kw_helper && token == tok_id) {
    consume(tok_id);
    def = helper_dec(helper_kind_class, name, newsym);
    return;
  }
  def = object_dec(odt_class, name, newsym, forward_object_of(newsym), genericdef, genericlist);
}

// `interface`: a COM or CORBA interface by the interface style in force.
void read_interface_type(tdef*& def, ttypesym* newsym, const std::string& name, tstoreddef* genericdef,
                         TJXHashObjectList* genericlist) {
  // `interface` is a keyword in modes without classes too.
  if (!mode(m_class)) message(parser_f_youneedobjzrks2delphisd);
  consume(tok_kw_interface);
  const tobjecttyp kind =
      current_settings.interface_style == it_interfacecorba ? odt_interfacecorba : odt_interfacecom;
  tobjectdef* fd = forward_object_of(newsym);
  def = object_dec(kind, name, newsym, fd, genericdef, genericlist);
  // A forward COM interface completed as CORBA (or the other way round).
  if (fd && def == fd && fd->objecttype != kind) message1(type_e_interfacetypeforward, fd->gettypename());
}

// `procedure (...)` or `function (...): T`, then `of object` or `is
// nested`, then (when allowed here) the directives of the type.
void read_procvar_type(tdef*& def, bool parseprocvardir, tstoreddef* genericdef = nullptr,
                       TJXHashObjectList* genericlist = nullptr) {
  const bool isfunction = token == tok_kw_function;
  consume(token);
  tprocvardef* pd = cprocvardef.create(2);
  tgenericdefscope gscope;
  gscope.enter(pd, genericdef, genericlist, false);
  // The parameters of a generic routine type name its parameter types.
  const bool own_paras = genericlist && genericlist->count() > 0;
  if (own_paras) symtablestack->push(pd->param_table.get());
  if (token == tok_lparen) parse_parameter_dec(pd);
  if (isfunction) {
    consume(tok_colon);
    tdef* result = nullptr;
    single_type(result, {});
    pd->result_def = result;
  }
  if (own_paras) symtablestack->pop(pd->param_table.get());
  if (token_is(tok_kw_of)) {
    consume(token);
    consume(tok_kw_object);
    pd->routine_options.include(po_method_pointer);
  } else if (mode(m_nestedprocvars) && token_is(tok_kw_is)) {
    consume(token);
    consume(tok_kw_nested);
    pd->param_table->level = 3;
    pd->check_mark_as_nested();
  }
  if (parseprocvardir) {
    parse_anonymous_procvar_directives(pd);
    handle_calling_convention(pd, thccflags{hcc_declaration, hcc_check, hcc_insert_hidden_paras});
  }
  def = pd;
}

// `file` and `file of T`.
void read_file_type(tdef*& def, tsingletypeoptions options) {
  consume(tok_kw_file);
  if (!try_to_consume(tok_kw_of)) {
    def = cfiletype;
    return;
  }
  tdef* element = nullptr;
  // Where types may be declared the component may be any type: an
  // enumeration, a record, a subrange.
  if (options.contains(stoAllowTypeDef)) {
    read_anon_type(element, true);
  } else {
    message(parser_e_parametersresulttypes);
    single_type(element, tsingletypeoptions{stoAllowTypeDef});
  }
  if (element->needs_inittable()) message(parser_e_typedfilescannotcontain);
  def = cfiledef.createtyped(element);
}

}  // namespace

namespace {

// The type a generic names where no arguments follow: inside a
// specialisation its generic stands for the specialisation, inside the
// generic itself the generic; elsewhere a generic without arguments is
// error 03236.
tdef* resolve_unspecialized(tdef* def, const tfileposinfo& pos) {
  auto* sdef = dyn_cast_or_null<tstoreddef>(def);
  if (!sdef) return def;
  tsym* ts = def->typesym;
  if (current_specializedef && current_specializedef->genericdef == def) return current_specializedef;
  if (current_genericdef && current_genericdef == def) return def;
  if (auto* rd = dyn_cast_or_null<tabstractrecorddef>(current_specializedef)) {
    tdef* found = nullptr;
    if (sdef->is_generic() && return_specialization_of_generic(rd, def, found)) return found;
  }
  if (sdef->is_generic()) {
    const bool own = (ts && ts->symoptions.contains(sp_generic_para)) ||
                     (parse_generic && current_genericdef && defs_belong_to_same_generic(def, current_genericdef));
    if (own) return def;
    messagepos(pos, parser_e_genericswithout);
    return generrordef.get();
  }
  if (def->typ == undefineddef && ts && ts->symoptions.contains(sp_generic_dummy)) {
    // Inside a generic structure its bare name is the generic.
    if (parse_generic && isa_and_nonnull<tabstractrecorddef>(current_genericdef)) {
      const std::string& name = cast<tabstractrecorddef>(current_genericdef)->upper_name;
      const std::string bare = upper(ts->getrealname());
      if (name.compare(0, bare.size(), bare) == 0 && (name.size() == bare.size() || name[bare.size()] == '$'))
        return current_genericdef;
    }
    messagepos(pos, parser_e_genericswithout);
    return generrordef.get();
  }
  return def;
}

// `specialize` (outside Delphi mode) or `<` after the name (in Delphi
// mode): the type arguments of a generic and its specialisation.
void read_specialization(tdef*& def, tsingletypeoptions options) {
  if (def->typ == errordef) {
    // The arguments of an unknown generic are passed over.
    while (token != tok_semicolon && token != tok_rparen && token != tok_eof) consume(token);
    return;
  }
  std::unique_ptr<tspecializationcontext> context;
  tdef* gen = generate_specialization_phase1(context, def);
  if (gen->typ == errordef || !context) {
    def = generrordef.get();
    return;
  }
  def = generate_specialization_phase2(context.get(), cast<tstoreddef>(gen), options.contains(stoParseClassParent), "");
}

}  // namespace

void single_type(tdef*& def, tsingletypeoptions options) {
  check_stack();
  def = nullptr;
  switch (token) {
    case tok_kw_string: string_dec(def, options.contains(stoAllowTypeDef)); break;
    case tok_id: {
      const tfileposinfo pos = current_tokenpos;
      const bool delphi = mode(m_delphi);
      bool specialize = false;
      if (!delphi && idtoken == tok_kw_specialize) {
        if (!options.contains(stoAllowTypeDef) && !options.contains(stoAllowSpecialization)) {
          message(parser_e_parametersresulttypes);
          consume_all_until(tok_semicolon);
          def = error_def();
          break;
        }
        consume(tok_id);
        specialize = true;
      }
      read_type_identifier(def, options);
      if (delphi && !specialize && generic_open_follows() &&
          (options.contains(stoAllowTypeDef) || options.contains(stoAllowSpecialization) ||
           (def && def->typ == undefineddef)))
        specialize = true;
      if (specialize) {
        read_specialization(def, options);
      } else if (def) {
        def = resolve_unspecialized(def, pos);
      }
      break;
    }
    case tok_kw_file: read_file_type(def, options); break;
    default:
      message(type_e_typeidentifierexpected);
      if (token != tok_eof) consume(token);
      def = error_def();
      break;
  }
  if (!def) def = error_def();
}

void read_named_type(tdef*& def, ttypesym* newsym, tstoreddef* genericdef, TJXHashObjectList* genericlist) {
  check_stack();
  def = nullptr;
  const std::string name = newsym ? newsym->getrealname().substr(0, 127) : std::string();
  switch (token) {
    case tok_caret: read_pointer_type(def); break;
    case tok_at:
      if (mode(m_iso) || mode(m_extendedpascal))
        read_pointer_type(def);
      else
        read_range_or_alias_type(def);
      break;
    case tok_lparen: read_enumeration(def, newsym == nullptr); break;
    case tok_kw_set: read_set_type(def); break;
    case tok_kw_string: single_type(def, tsingletypeoptions{stoAllowTypeDef}); break;
    case tok_kw_array: read_array_type(def, false, genericdef, genericlist); break;
    case tok_kw_record: def = read_record_type(name, newsym, genericdef, genericlist); break;
    case tok_kw_packed:
    case tok_kw_bitpacked: read_packed_type(def, name, newsym, genericdef, genericlist); break;
    case tok_kw_procedure:
    case tok_kw_function: read_procvar_type(def, false, genericdef, genericlist); break;
    case tok_kw_file: read_file_type(def, tsingletypeoptions{stoAllowTypeDef}); break;
    case tok_kw_class: read_class_type(def, newsym, name, genericdef, genericlist); break;
    case tok_kw_object:
      consume(tok_kw_object);
      def = object_dec(odt_object, name, newsym, forward_object_of(newsym), genericdef, genericlist);
      break;
    case tok_kw_interface: read_interface_type(def, newsym, name, genericdef, genericlist); break;
    case tok_kw_objcclass:
    case tok_kw_objcprotocol:
    case tok_kw_objccategory: {
      const tobjecttyp kind = token == tok_kw_objcclass      ? odt_objcclass
                              : token == tok_kw_objcprotocol ? odt_objcprotocol
                                                             : odt_objccategory;
      // Replayed tokens of a generic reach here in any mode.
      if (!mode(m_objectivec1)) message(parser_f_modulerequiresobjectivec);
      consume(token);
      def = object_dec(kind, name, newsym, forward_object_of(newsym), genericdef, genericlist);
      break;
    }
    case tok_kw_dispinterface:
      consume(tok_kw_dispinterface);
      def = object_dec(odt_dispinterface, name, newsym, forward_object_of(newsym), genericdef, genericlist);
      break;
    default: read_range_or_alias_type(def); break;
  }
  if (!def) def = error_def();
}

void read_anon_type(tdef*& def, bool parseprocvardir) {
  if (token == tok_kw_procedure || token == tok_kw_function) {
    read_procvar_type(def, parseprocvardir);
    return;
  }
  read_named_type(def, nullptr, nullptr, nullptr);
}

void resolve_forward_types(size_t first) {
  auto& pointers = parserstate.forward_pointers;
  for (size_t i = first; i < pointers.size(); ++i) {
    tpointerdef* p = pointers[i];
    auto* fwd = dyn_cast_or_null<tforwarddef>(p->pointeddef);
    if (!fwd) continue;
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    tdef* target = nullptr;
    if (searchsym_type(upper(fwd->target_name), sym, st))
      if (auto* ts = dyn_cast<ttypesym>(sym)) target = ts->typedef_;
    if (target && target->typ != forwarddef) {
      p->pointeddef = target;
    } else {
      messagepos1(fwd->forward_pos, sym_e_forwardtypenotresolved, fwd->target_name);
      p->pointeddef = error_def();
    }
    // Forward definitions belong to no table.
    delete fwd;
  }
  pointers.resize(first);
}

bool is_local_or_anonymous_record(const trecorddef* rd) {
  if (rd->symtable->realname.empty()) return true;
  // The table the record's own table was pushed on.
  for (psymtablestackitem item = symtablestack->stack(); item; item = item->next.get()) {
    if (item->symtable != rd->symtable.get()) continue;
    const TSymtable* below = item->next ? item->next->symtable : nullptr;
    return !below || (below->kind != global_table && below->kind != static_table && below->kind != object_table &&
                      below->kind != record_table);
  }
  return false;
}

}  // namespace zrk
