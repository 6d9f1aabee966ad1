#include "typerules/defcmp.h"

#include <algorithm>

#include "core/globals.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// Whether one of the protocols that proto inherits (at any depth) is def2.
bool inherits_protocol(const tobjectdef* proto, const tdef* def2) {
  if (!proto->implemented_interfaces) return false;
  for (int32_t i = 0; i < proto->implemented_interfaces->count(); ++i) {
    const tobjectdef* inherited = proto->implemented_interfaces->at<TImplementedInterface>(i)->intf_def;
    if (inherited && (inherited == def2 || inherits_protocol(inherited, def2))) return true;
  }
  return false;
}

}  // namespace

bool def_is_related(const tdef* def1, const tdef* def2) {
  if (!def1) internalerror(2013102303);
  if (def1->typ != objectdef) return false;
  // filled in with the type rules work: formal external classes and the
  // Objective-C id type
  for (auto* d = static_cast<const tobjectdef*>(def1); d; d = d->parent)
    if (d == def2) return true;
  return is_objcprotocol(def1) && inherits_protocol(static_cast<const tobjectdef*>(def1), def2);
}

// ---------------------------------------------------------------------------
// The definition comparer

namespace {

// What an ordinal kind converts as.
enum class ordbase : uint8_t { none, character, integer, boolean };

ordbase base_of(tordtype t) {
  switch (t) {
    case uvoid:
      return ordbase::none;
    case uchar:
    case uwidechar:
      return ordbase::character;
    case pasbool1:
    case pasbool8:
    case pasbool16:
    case pasbool32:
    case pasbool64:
    case bool8bit:
    case bool16bit:
    case bool32bit:
    case bool64bit:
      return ordbase::boolean;
    default:
      return ordbase::integer;
  }
}

// The conversion between two base kinds, rows the source, columns the
// target (none, character, integer, boolean).
constexpr tconverttype implicit_ordconv[4][4] = {
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_char_2_char, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_not_possible, tc_int_2_int, tc_not_possible},
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_bool_2_bool}};
constexpr tconverttype explicit_ordconv[4][4] = {
    {tc_not_possible, tc_not_possible, tc_not_possible, tc_not_possible},
    {tc_not_possible, tc_char_2_char, tc_int_2_int, tc_int_2_bool},
    {tc_not_possible, tc_int_2_int, tc_int_2_int, tc_int_2_bool},
    {tc_not_possible, tc_bool_2_int, tc_bool_2_int, tc_bool_2_bool}};

// The source range lies within the target range.
bool is_in_limit(const torddef* from, const torddef* to) { return from->low >= to->low && from->high <= to->high; }

// Ordinal target, ordinal source.
tequaltype compare_ordinals(const torddef* from, const torddef* to, tconverttype& doconv,
                            tcompare_defs_options cdoptions) {
  if (from->ordtype == to->ordtype) {
    // Void, the Booleans and currency are equal whatever their ranges.
    if (from->ordtype == uvoid || from->ordtype == scurrency || base_of(from->ordtype) == ordbase::boolean)
      return te_equal;
    if (from->ordtype == u128bit || from->ordtype == s128bit || from->ordtype == customint) internalerror(200210061);
    if (is_in_limit(from, to)) return te_equal;
    doconv = tc_int_2_int;
    return te_convert_l1;
  }
  const bool isexplicit = cdoptions.contains(cdo_explicit);
  if (from->ordtype == scurrency && !isexplicit) return te_incompatible;
  const auto& table = isexplicit ? explicit_ordconv : implicit_ordconv;
  const tconverttype conv =
      table[static_cast<int>(base_of(from->ordtype))][static_cast<int>(base_of(to->ordtype))];
  if (conv == tc_not_possible) return te_incompatible;
  doconv = conv;
  return is_in_limit(from, to) ? te_convert_l1 : te_convert_l3;
}

// The rules of the target kinds.
tequaltype compare_by_target(tdef* def_from, tdef* def_to, tconverttype& doconv, tcompare_defs_options cdoptions) {
  if (def_to->typ == orddef && def_from->typ == orddef)
    return compare_ordinals(static_cast<torddef*>(def_from), static_cast<torddef*>(def_to), doconv, cdoptions);
  // filled in with the type rules work: the other source kinds of ordinal
  // targets and the rules of every other target kind
  return te_incompatible;
}

bool is_constant_node(tnodetype nt) {
  switch (nt) {
    case ordconstn:
    case realconstn:
    case pointerconstn:
    case stringconstn:
    case niln:
    case setconstn:
    case guidconstn:
      return true;
    default:
      return false;
  }
}

bool has_constraints(const tdef* def) { return static_cast<const tstoreddef*>(def)->genconstraintdata != nullptr; }

bool is_unspecialized_generic(const tdef* def) {
  return def->defoptions.contains(df_generic) && !def->defoptions.contains(df_specialization);
}

// Undefined and constrained generic-parameter types; true when that
// decides the level.
bool compare_undefined(tdef* def_from, tdef* def_to, tnodetype fromtreetype, tcompare_defs_options cdoptions,
                       tequaltype& eq, tconverttype& doconv) {
  const bool undefined = def_from->typ == undefineddef || def_to->typ == undefineddef;
  const bool constrained = has_constraints(def_from) || has_constraints(def_to);
  if (cdoptions.contains(cdo_strict_undefined)) {
    if (!undefined && !constrained) return false;
    eq = te_incompatible;
    return true;
  }
  if (undefined) {
    eq = te_exact;
    doconv = tc_equal;
    return true;
  }
  if (!constrained) return false;
  if (def_from->typ != def_to->typ && def_from->typ != formaldef && def_to->typ != formaldef &&
      !is_constant_node(fromtreetype)) {
    eq = te_incompatible;
    return true;
  }
  const bool exception = (def_from->defoptions.contains(df_genconstraint) && is_unspecialized_generic(def_to)) ||
                         (def_to->defoptions.contains(df_genconstraint) && is_unspecialized_generic(def_from));
  if (exception) return false;
  eq = te_exact;
  doconv = tc_equal;
  return true;
}

}  // namespace

tequaltype compare_defs_ext(tdef* def_from, tdef* def_to, tnodetype fromtreetype, tconverttype& doconv,
                            tprocdef*& /*operatorpd*/, tcompare_defs_options cdoptions) {
  doconv = tc_not_possible;
  if (!def_from || !def_to) return te_incompatible;
  // filled in with the type rules work: object types compared through
  // their real class definitions
  if (def_from == def_to) {
    doconv = tc_equal;
    return te_exact;
  }
  tequaltype eq = te_incompatible;
  if (compare_undefined(def_from, def_to, fromtreetype, cdoptions, eq, doconv)) return eq;
  // filled in with the type rules work: specializations of one generic,
  // and a generic against its own specialization
  eq = compare_by_target(def_from, def_to, doconv, cdoptions);
  // filled in with the type rules work: the search of a user assignment
  // operator when no rule applies (the level te_convert_operator)
  if (eq == te_equal && doconv == tc_not_possible) doconv = tc_equal;
  return eq;
}

tequaltype compare_defs(tdef* def_from, tdef* def_to, tnodetype fromtreetype) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(def_from, def_to, fromtreetype, doconv, pd, {cdo_check_operator, cdo_allow_variant});
}

bool equal_defs(tdef* def_from, tdef* def_to) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(def_from, def_to, nothingn, doconv, pd, {cdo_no_related}) >= te_equal;
}

// ---------------------------------------------------------------------------
// Parameter lists

namespace {

bool is_hidden(const tparavarsym* p) { return p->varoptions.contains(vo_is_hidden_para); }

class paracursor {
 public:
  paracursor(const tparalist* l, tcompare_paras_options opts) : list_(l), opts_(opts) { skip(); }

  bool done() const { return !list_ || i_ >= list_->count(); }
  tparavarsym* current() const { return list_->at<tparavarsym>(i_); }
  void next() {
    ++i_;
    skip();
  }

 private:
  bool skipped(const tparavarsym* p) const {
    return (opts_.contains(cpo_ignorehidden) && is_hidden(p)) ||
           (opts_.contains(cpo_ignoreframepointer) && p->varoptions.contains(vo_is_parentfp));
  }
  void skip() {
    while (!done() && skipped(current())) ++i_;
  }

  const tparalist* list_;
  tcompare_paras_options opts_;
  int32_t i_ = 0;
};

tequaltype compare_paratypes(tdef* d1, tdef* d2) {
  tconverttype doconv;
  tprocdef* pd = nullptr;
  return compare_defs_ext(d1, d2, nothingn, doconv, pd,
                          {cdo_check_operator, cdo_allow_variant, cdo_parameter, cdo_strict_undefined});
}

bool is_unique(const tdef* d) { return d && d->defoptions.contains(df_unique); }

bool same_kind_of_passing(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_options opts) {
  return opts.contains(cpo_ignorevarspez) || p1->varspez == p2->varspez;
}

// Two hidden parameters: Self and class-record parameters only match their
// own kind.
tequaltype compare_hidden(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_options opts, bool& stop) {
  auto special = [](const tparavarsym* p) {
    return p->varoptions.contains(vo_is_self) || p->varoptions.contains(vo_is_vmt);
  };
  if (special(p1) || special(p2)) {
    const bool same = (p1->varoptions.contains(vo_is_self) && p2->varoptions.contains(vo_is_self)) ||
                      (p1->varoptions.contains(vo_is_vmt) && p2->varoptions.contains(vo_is_vmt));
    return same ? te_exact : te_incompatible;
  }
  if (!same_kind_of_passing(p1, p2, opts)) {
    stop = true;
    return te_incompatible;
  }
  return compare_paratypes(p1->vardef, p2->vardef);
}

// Two visible parameters by the comparison kind.
tequaltype compare_visible(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_type acp,
                           tcompare_paras_options opts, bool& stop) {
  switch (acp) {
    case cp_value_equal_const: {
      auto by_value = [](const tparavarsym* p) { return p->varspez == vs_value || p->varspez == vs_const; };
      if (!same_kind_of_passing(p1, p2, opts) && !(by_value(p1) && by_value(p2))) stop = true;
      break;
    }
    case cp_all:
      if (!same_kind_of_passing(p1, p2, opts) || p1->univpara != p2->univpara) stop = true;
      break;
    case cp_procvar: {
      if (!same_kind_of_passing(p1, p2, opts)) {
        stop = true;
        return te_incompatible;
      }
      const tequaltype eq = compare_paratypes(p1->vardef, p2->vardef);
      return eq < te_equal ? te_incompatible : eq;
    }
    case cp_none:
      break;
  }
  if (stop) return te_incompatible;
  return compare_paratypes(p1->vardef, p2->vardef);
}

// Ansistrings of different code pages where one is raw bytes.
bool rawbytestring_pair(const tdef* d1, const tdef* d2) {
  if (!is_ansistring(d1) || !is_ansistring(d2)) return false;
  const uint16_t cp1 = static_cast<const tstringdef*>(d1)->encoding;
  const uint16_t cp2 = static_cast<const tstringdef*>(d2)->encoding;
  return cp1 != cp2 && (cp1 == 65535 || cp2 == 65535);
}

// The level of one pair of parameters; stop ends the comparison as
// incompatible.
tequaltype compare_one_para(const tparavarsym* p1, const tparavarsym* p2, tcompare_paras_type acp,
                            tcompare_paras_options opts, bool& stop) {
  tdef* d1 = p1->vardef;
  tdef* d2 = p2->vardef;
  if ((is_unique(d1) || is_unique(d2)) && d1 != d2) {
    stop = true;
    return te_incompatible;
  }
  if (is_hidden(p1) != is_hidden(p2)) {
    stop = true;
    return te_incompatible;
  }
  tequaltype eq = is_hidden(p1) ? compare_hidden(p1, p2, opts, stop) : compare_visible(p1, p2, acp, opts, stop);
  if (stop) return te_incompatible;
  if (eq == te_incompatible) {
    // filled in with the type rules work: the size match of univ
    // parameters (with warning 04095) and generic parameter types
    // (cpo_generic)
    stop = true;
    return te_incompatible;
  }
  // filled in with the type rules work: cpo_generic and
  // cpo_openequalisexact raising te_equal to te_exact, and the comparison
  // of default values (cpo_comparedefaultvalue)
  if (!opts.contains(cpo_keepcodepage) && !opts.contains(cpo_keepcodepage2) && rawbytestring_pair(d1, d2))
    eq = te_convert_l1;
  return eq;
}

}  // namespace

tequaltype compare_paras(const tparalist* para1, const tparalist* para2, tcompare_paras_type acp,
                         tcompare_paras_options cpoptions) {
  tequaltype lowesteq = te_exact;
  paracursor c1(para1, cpoptions), c2(para2, cpoptions);
  while (!c1.done() && !c2.done()) {
    bool stop = false;
    const tequaltype eq = compare_one_para(c1.current(), c2.current(), acp, cpoptions, stop);
    if (stop) return te_incompatible;
    lowesteq = std::min(lowesteq, eq);
    c1.next();
    c2.next();
  }
  if (c1.done() && c2.done()) return lowesteq;
  // One list is longer: its next parameter must have a default value.
  const tparavarsym* rest = c1.done() ? c2.current() : c1.current();
  if (cpoptions.contains(cpo_allowdefaults) && rest->defaultconstsym) return lowesteq;
  return te_incompatible;
}

// ---------------------------------------------------------------------------
// Routines and routine-variable types

namespace {

bool is_nested(const tabstractprocdef* pd) { return pd->parast_level() > 2; }

// The nature of the two routines: method pointer, address-only, nested.
bool natures_fit(tabstractprocdef* def1, tprocvardef* def2) {
  const bool method1 = def1->is_methodpointer() && !def1->routine_options.contains(po_static);
  if (method1 != def2->is_methodpointer()) return false;
  if (def1->is_addressonly() != def2->is_addressonly() && !(!is_nested(def1) && is_nested(def2))) return false;
  if (def1->typ == procdef && is_nested(def1) &&
      !(def1->routine_options.contains(po_delphi_nested_cc) && is_nested(def2)))
    return false;
  if (def1->typ == procvardef && is_nested(def1) != is_nested(def2)) return false;
  return true;
}

// The routine options both sides must agree about, the calling convention
// and the result type.
bool headers_fit(tabstractprocdef* def1, tprocvardef* def2) {
  tprocoptions compared = {po_interrupt, po_iocheck, po_variable_args, po_far};
  if (def1->is_methodpointer() && def2->is_methodpointer()) compared.include(po_static);
  if (current_settings.modeswitches.contains(m_delphi)) compared.exclude(po_variable_args);
  if (!def2->routine_options.contains(po_c_block) && def1->calling_convention != def2->calling_convention)
    return false;
  if ((def1->routine_options * compared) != (def2->routine_options * compared)) return false;
  return equal_defs(def1->result_def, def2->result_def);
}

}  // namespace

tequaltype proc_to_procvar_equal(tabstractprocdef* def1, tprocvardef* def2, bool checkincompatibleuniv) {
  if (!def1 || !def2) return te_incompatible;
  const bool block = is_block(def2);
  if (!block && !natures_fit(def1, def2)) return te_incompatible;
  if (!headers_fit(def1, def2)) return te_incompatible;
  tcompare_paras_options opts = {cpo_ignoreframepointer};
  if (block) opts.include(cpo_ignorehidden);
  if (checkincompatibleuniv) opts.include(cpo_warn_incompatible_univ);
  tequaltype eq = compare_paras(def1->params.get(), def2->params.get(), cp_procvar, opts);
  if (eq == te_exact) eq = te_equal;
  if (eq == te_equal && (is_nested(def1) != is_nested(def2) || is_block(def1) != block)) eq = te_convert_l1;
  return eq;
}

}  // namespace zrk
