#include "nodes/ncnv.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/blockutl.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

ttypeconvnodeclass ctypeconvnode;
tisnodeclass cisnode;
tasnodeclass casnode;

void ncnv_initialization() {
  ctypeconvnode = ttypeconvnodeclass::class_of<ttypeconvnode>();
  cisnode = tisnodeclass::class_of<tisnode>();
  casnode = tasnodeclass::class_of<tasnode>();
}

namespace {

constexpr std::array<const char*, ttypeconvnodeflag_count> typeconvnodeflag2str = {
    "tcnf_proc_2_procvar_2_voidpointer", "tcnf_proc_2_procvar_get_offset_only"};

bool is_void_or_formal(const tdef* d) {
  return d->typ == formaldef || (isa<torddef>(d) && cast<torddef>(d)->ordtype == uvoid);
}

}  // namespace

// ---------------------------------------------------------------------------
// Ordinal constants

namespace {

Tconstexprint size_mask(int64_t size) {
  switch (size) {
    case 1: return Tconstexprint(uint64_t{0xff});
    case 2: return Tconstexprint(uint64_t{0xffff});
    default: return Tconstexprint(uint64_t{0xffffffffu});
  }
}

// The properties of a conversion that folding an ordinal constant reads.
struct tordconstfold {
  bool absolute;
  bool isexplicit;
  bool internal;
  bool generic;         // a generic parameter: the range is not fitted
  bool keepresulttype;  // the first pass's fold: an explicit one is not range-checked
  bool rangecheck;
};

// The ordinal constant c takes the ordinal type def as a conversion with
// the properties how folds it: the value fitted to the range (with its
// messages) and cut to a smaller size, or a boolean truth value moved
// between the Pascal and the C booleans.
void fold_ordconst(tordconstnode& c, tdef* def, const tordconstfold& how) {
  c.flags.set(nf_explicit, how.absolute || how.isexplicit || how.internal);
  const tdef* from = c.resultdef;
  if (is_boolean(from) && is_boolean(def) && (is_cbool(from) || is_cbool(def))) {
    const bool truth = !(c.value == Tconstexprint(int64_t{0}));
    c.value = is_cbool(def) ? Tconstexprint(int64_t{truth ? -1 : 0}) : Tconstexprint(uint64_t{truth});
  } else {
    // All targets of this compiler are little-endian: absolute views need
    // no byte swap.
    if (!how.generic)
      adaptrange(def, c.value, how.absolute || how.internal || (how.keepresulttype && how.isexplicit),
                 how.isexplicit, how.rangecheck);
    const int64_t size = def->size();
    if (size < from->size() && (size == 1 || size == 2 || size == 4))
      c.value = is_signed(def) ? (c.value & Tconstexprint(int64_t{-1})) : (c.value & size_mask(size));
  }
  c.resultdef = def;
  c.typedef_ = def;
  c.value.is_signed = is_signed(def);
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversion insertion

namespace {

enum class tconvflavour { implicit, explicit_, internal };

std::unique_ptr<ttypeconvnode> create_conversion(tnodeptr node, tdef* def, tconvflavour flavour) {
  switch (flavour) {
    case tconvflavour::implicit: return ctypeconvnode.create(std::move(node), def);
    case tconvflavour::explicit_: return ctypeconvnode.create_explicit(std::move(node), def);
    case tconvflavour::internal: break;
  }
  return ctypeconvnode.create_internal(std::move(node), def);
}

bool integer_conversion_stays(const ttypeconvnode& c);

// A conversion between two plain ordinal types, decided by the comparison
// the conversion node's type check makes (without the operator search,
// which only incompatible types reach).  Equal types retype the node, an
// ordinal constant is folded as the node would fold it, any other node gets
// the node with its conversion kind chosen.  False when the general way
// must decide: incompatible types, a bit-packed access of an equal type.
bool insert_ordinal_conversion(tnodeptr& node, tdef* def, tconvflavour flavour) {
  const bool isexplicit = flavour != tconvflavour::implicit;
  const bool internal = flavour == tconvflavour::internal;
  tconverttype conv = tc_none;
  const tequaltype eq = compare_plain_orddefs(node->resultdef, def, isexplicit, conv);
  if (eq == te_incompatible) return false;
  if (eq >= te_equal) {
    // A bit-packed access of an equal type still gets its conversion node.
    if (is_bitpacked_access(node.get())) return false;
    node->resultdef = def;
    return true;
  }
  if (node->nodetype == ordconstn && !node->flags.contains(nf_error) && is_ordinal(def) &&
      conv != tc_char_2_char) {
    // The node's type check would see the constant at the constant's position.
    const tfileposinfo saved = current_filepos;
    current_filepos = node->fileinfo;
    fold_ordconst(node_as<tordconstnode>(node), def,
                  {false, isexplicit, internal, false, false, current_settings.localswitches.contains(ls_check_range)});
    current_filepos = saved;
    return true;
  }
  std::unique_ptr<ttypeconvnode> c = create_conversion(std::move(node), def, flavour);
  c->convtype = conv;
  // An integer conversion the type check would keep as it is takes its
  // type without the check.
  if (integer_conversion_stays(*c)) {
    c->resultdef = def;
    node = std::move(c);
    return true;
  }
  node = std::move(c);
  typecheckpass(node);
  return true;
}

void insert_conversion(tnodeptr& node, tdef* def, tconvflavour flavour) {
  if (!node->resultdef) {
    typecheckpass(node);
    if (codegenerror) return;
  }
  if (is_plain_orddef(node->resultdef) && is_plain_orddef(def) && insert_ordinal_conversion(node, def, flavour))
    return;
  // target_specific_need_equal_typeconv never asks for more here.
  const bool needed = !equal_defs(node->resultdef, def) || node->resultdef->typ != def->typ ||
                      is_bitpacked_access(node.get());
  if (needed) {
    node = create_conversion(std::move(node), def, flavour);
    typecheckpass(node);
    return;
  }
  if (is_rawbytestring(def) && node->nodetype == stringconstn) return;
  node->resultdef = def;
}

bool is_ptrlike(const tdef* d) {
  return d->typ == pointerdef || d->typ == procvardef || d->typ == classrefdef;
}

tdef* signed_int_of_size(int64_t size) {
  switch (size) {
    case 1: return s8inttype;
    case 2: return s16inttype;
    case 4: return s32inttype;
    case 8: return s64inttype;
    default: return nullptr;
  }
}

bool is_range_inside(const torddef& inner, const torddef& outer) {
  return inner.low >= outer.low && inner.high <= outer.high &&
         (inner.low > outer.low || inner.high < outer.high);
}

tnodeptr codepage_const(tdef* def) {
  return cordconstnode.create(Tconstexprint(uint64_t{getparaencoding(def)}), u16inttype, true);
}

bool is_widelike(const tdef* d) { return is_wide_or_unicode_string(d); }

const char* chararray_kind(const tdef* arr) {
  return is_widechar(cast<tarraydef>(arr)->elementdef()) ? "widechar" : "char";
}

Tconstexprint& ordvalue_of(tnodeptr& n) { return node_as<tordconstnode>(n).value; }

}  // namespace

bool maybe_global_proc_to_nested(tnodeptr& node, tdef* def) {
  const auto& modes = current_settings.modeswitches;
  if (!modes.contains(m_nestedprocvars) || modes.contains(m_classicprocvars)) return false;
  auto* target = dyn_cast_or_null<tprocvardef>(def);
  if (!target || target->parast_level() <= 2) return false;
  if (node->nodetype != typeconvn || node_as<ttypeconvnode>(node).convtype != tc_proc_2_procvar) return false;
  auto& conv = node_as<ttypeconvnode>(node);
  const auto* from = dyn_cast_or_null<tprocvardef>(conv.resultdef);
  if (!from || from->parast_level() > 2) return false;
  auto* routine = dyn_cast_or_null<tprocdef>(conv.left->resultdef);
  if (!routine || proc_to_procvar_equal(routine, target, false) < te_convert_l1) return false;
  tnodeptr fresh = ctypeconvnode.create_proc_to_procvar(std::move(conv.left));
  node_as<ttypeconvnode>(fresh).targetdef = def;
  typecheckpass(fresh);
  node = std::move(fresh);
  return true;
}

bool maybe_classmethod_to_methodpointer(tnodeptr& node, tdef* def) {
  if (current_settings.modeswitches.contains(m_classicprocvars)) return false;
  if (!def || !is_methodpointer(def)) return false;
  if (node->nodetype != typeconvn || node_as<ttypeconvnode>(node).convtype != tc_proc_2_procvar) return false;
  auto& conv = node_as<ttypeconvnode>(node);
  if (!conv.resultdef || !is_methodpointer(conv.resultdef)) return false;
  const auto* from = cast<tprocvardef>(conv.resultdef);
  if (!from->routine_options.contains(po_class) || from->routine_options.contains(po_static)) return false;
  auto* routine = dyn_cast_or_null<tprocdef>(conv.left->resultdef);
  if (!routine) return false;
  // def is a method pointer (above).
  if (proc_to_procvar_equal(routine, cast<tprocvardef>(def), false) < te_convert_l1) return false;
  tnodeptr operand = std::move(conv.left);
  // A class method named through its class: the class record is its self.
  if (operand->nodetype == loadn && !node_as<tloadnode>(operand).left) {
    auto& load = node_as<tloadnode>(operand);
    TDefEntry* owner = load.symtable ? load.symtable->owner_def : nullptr;
    tdef* cls = isa_and_nonnull<tobjectdef>(owner) ? cast<tdef>(owner) : routine->struct_;
    load.set_mp(cloadvmtaddrnode.create(ctypenode.create(cls)));
    load.resultdef = nullptr;
    typecheckpass(operand);
  }
  tnodeptr fresh = ctypeconvnode.create_proc_to_procvar(std::move(operand));
  node_as<ttypeconvnode>(fresh).targetdef = def;
  typecheckpass(fresh);
  node = std::move(fresh);
  return true;
}

void inserttypeconv(tnodeptr& node, tdef* def) { insert_conversion(node, def, tconvflavour::implicit); }

void inserttypeconv_explicit(tnodeptr& node, tdef* def) {
  insert_conversion(node, def, tconvflavour::explicit_);
}

void inserttypeconv_internal(tnodeptr& node, tdef* def) {
  insert_conversion(node, def, tconvflavour::internal);
}

namespace {

void promote(tnodeptr& node, tdef* def, bool internal = false) {
  node = internal ? ctypeconvnode.create_internal(std::move(node), def)
                  : ctypeconvnode.create(std::move(node), def);
}

void wrong_vararg(const tnodeptr& node) {
  messagepos1(node->fileinfo, type_e_wrongtypearray, node->resultdef->Typename());
}

void promote_ordinal(tnodeptr& node, bool cvarargs) {
  const tdef* d = node->resultdef;
  if (is_integer(d) && d->size() < 8) {
    promote(node, s32inttype, current_settings.modeswitches.contains(m_delphi));
  } else if (is_void(d)) {
    wrong_vararg(node);
  } else if (cvarargs && is_currency(d) && current_settings.fputype != fpu_none) {
    promote(node, s64floattype);
  }
}

void promote_float(tnodeptr& node, bool cvarargs) {
  const auto* d = cast<tfloatdef>(node->resultdef);
  const bool loose_const = node->nodetype == realconstn && !node->flags.contains(nf_explicit);
  if (cvarargs) {
    if (loose_const) messagepos(node->fileinfo, type_w_convertingconstantreal);
    if (d->floattype == s32real || d->floattype == s64currency || loose_const) promote(node, s64floattype);
  } else if (d->floattype != s64currency) {
    promote(node, *pbestrealtype);
  }
}

void promote_object(tnodeptr& node, bool cvarargs) {
  const tdef* d = node->resultdef;
  if (is_objc_class_or_protocol(d))
    promote(node, voidpointertype);
  else if (cvarargs || is_object(d))
    wrong_vararg(node);
}

void promote_by_kind(tnodeptr& node, bool cvarargs) {
  const tdef* d = node->resultdef;
  switch (d->typ) {
    case arraydef:
      if (is_chararray(d))
        promote(node, charpointertype, true);
      else if (is_widechararray(d))
        promote(node, widecharpointertype, true);
      else
        wrong_vararg(node);
      break;
    case recorddef:
      if (!cvarargs) wrong_vararg(node);
      break;
    case pointerdef: break;
    case orddef: promote_ordinal(node, cvarargs); break;
    case stringdef:
      if (cvarargs) promote(node, charpointertype);
      break;
    case enumdef: promote(node, s32inttype, true); break;
    case objectdef: promote_object(node, cvarargs); break;
    case procvardef: promote(node, voidpointertype); break;
    case floatdef: promote_float(node, cvarargs); break;
    case classrefdef:
      if (cvarargs) promote(node, voidpointertype);
      break;
    case variantdef:
      if (cvarargs) wrong_vararg(node);
      break;
    default: wrong_vararg(node);
  }
}

}  // namespace

void insert_varargstypeconv(tnodeptr& node, bool cvarargs) {
  if (!cvarargs && current_settings.modeswitches.contains(m_classicprocvars)) maybe_call_procvar(node, true);
  if (!node->resultdef) typecheckpass(node);
  const bool chars_const =
      node->nodetype == stringconstn && (node_as<tstringconstnode>(node).strkind == sck_chars ||
                                         node_as<tstringconstnode>(node).strkind == sck_short ||
                                         node_as<tstringconstnode>(node).strkind == sck_long);
  if (!cvarargs && chars_const)
    promote(node, getansistringdef(), true);
  else
    promote_by_kind(node, cvarargs);
  typecheckpass(node);
}

// ---------------------------------------------------------------------------
// ttypeconvnode

ttypeconvnode::ttypeconvnode(tnodeptr node, tdef* def)
    : tunarynode(typeconvn, std::move(node)), targetdef(def) {
  plainfree = true;
  if (!def) internalerror(200103281);
  if (!left) return;
  fileinfo = left->fileinfo;
  if (def->typ != orddef) return;
  if (left->nodetype == slashn) messagepos(fileinfo, type_h_usedivinsteadgetinteger);
  const tdef* from = left->resultdef;
  if (!from || !isa<torddef>(from) || !is_range_inside(*cast<torddef>(from), *cast<torddef>(def))) return;
  switch (left->nodetype) {
    case addn: messagepos1(fileinfo, type_h_convertingoperandsbefore, def->Typename()); break;
    case subn: messagepos1(fileinfo, type_h_convertingoperandsbefore2, def->Typename()); break;
    case muln: messagepos1(fileinfo, type_h_convertingoperandsbefore3, def->Typename()); break;
    default: break;
  }
}

ttypeconvnode::ttypeconvnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  plainfree = true;
  f.getderef(targetdefderef);
  convtype = static_cast<tconverttype>(f.getenumbyte(tconverttype_count));
  f.getsmallset(convnodeflags);
}

void ttypeconvnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(targetdefderef);
  f.putbyte(convtype);
  f.putsmallset(convnodeflags);
}

void ttypeconvnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  targetdefderef.build(targetdef);
}

void ttypeconvnode::derefimpl() {
  tunarynode::derefimpl();
  targetdef = targetdefderef.resolve_def();
}

// ---------------------------------------------------------------------------
// Type check

namespace {

// A value converted into or out of a variant (by an assignment operator or
// one of the variant conversions; not a cast that only retypes it): the
// module uses variants, and the unit variants is loaded for it when it is
// finished.  The system unit, which holds the conversions, does not count.
void note_variant_conversion(tequaltype eq, tconverttype conv, const tdef* from, const tdef* to) {
  if (from->typ != variantdef && to->typ != variantdef) return;
  const bool converts = eq == te_convert_operator || conv == tc_variant_2_dynarray || conv == tc_dynarray_2_variant ||
                        conv == tc_variant_2_enum || conv == tc_enum_2_variant || conv == tc_variant_2_interface ||
                        conv == tc_interface_2_variant;
  if (!converts || !current_module || current_settings.module_switches.contains(ms_compilesystem)) return;
  current_module->module_flags |= 1u << modflag_uses_variants;
}

}  // namespace

tnodeptr ttypeconvnode::pass_typecheck() {
  resultdef = targetdef;
  typecheckpass(left);
  if (codegenerror) return nullptr;
  if (flags.contains(nf_absolute)) {
    convtype = tc_equal;
    auto* from = cast<tstoreddef>(left->resultdef);
    auto* to = cast<tstoreddef>(resultdef);
    if ((from->is_intregable() || to->is_fpuregable()) &&
        (from->is_intregable() != to->is_intregable() || from->is_fpuregable() != to->is_fpuregable() ||
         from->size() != to->size()))
      make_not_regable(left.get(), {rgi_addr_regable});
    return nullptr;
  }
  if (!flags.contains(nf_load_procvar) && resultdef->typ != recorddef && resultdef->typ != setdef &&
      resultdef->typ != procvardef && current_settings.modeswitches.contains(m_classicprocvars))
    maybe_call_procvar(left, true);
  if (target_specific_general_typeconv()) return nullptr;
  if (convtype != tc_none) return common_tail();
  classic_procvar_elements();
  tcompare_defs_options options{cdo_allow_variant, cdo_warn_univ};
  if (block_type != bt_const && !flags.contains(nf_internal)) options.include(cdo_check_operator);
  if (flags.contains(nf_explicit)) options.include(cdo_explicit);
  if (flags.contains(nf_internal)) options.include(cdo_internal);
  tprocdef* operatorpd = nullptr;
  const tequaltype eq =
      compare_defs_ext(left->resultdef, resultdef, left->nodetype, convtype, operatorpd, options);
  note_variant_conversion(eq, convtype, left->resultdef, resultdef);
  switch (eq) {
    case te_exact:
    case te_equal: return typecheck_equal();
    case te_convert_operator: {
      // The user's assignment operator converts: its call with the operand.
      if (current_procinfo) current_procinfo->flags.include(pi_do_call);
      addsymref(operatorpd->procsym, operatorpd);
      std::unique_ptr<tcallnode> call = ccallnode.create(ccallparanode.create(std::move(left), nullptr),
                                                         operatorpd->procsym, nullptr, nullptr, {}, nullptr);
      call->calldef = operatorpd;
      call->fileinfo = fileinfo;
      return call;
    }
    case te_incompatible: return typecheck_incompatible();
    default: return common_tail();
  }
}

tnodeptr ttypeconvnode::typecheck_equal() {
  if (tnodeptr r = simplify(false)) return r;
  if (is_bitpacked_access(left.get())) convtype = tc_int_2_int;
  if (convtype != tc_equal && convtype != tc_not_possible) return common_tail();
  if (left->resultdef->needs_inittable() && left->resultdef != resultdef) return common_tail();
  left->resultdef = resultdef;
  if (flags.contains(nf_explicit) && left->nodetype == addrn)
    node_as<taddrnode>(left).addrnodeflags.include(anf_typedaddr);
  return std::move(left);
}

// In the classic modes the routines named in a constructor for an array
// of routine variables were read as calls: each element becomes the
// routine variable the array holds.
void ttypeconvnode::classic_procvar_elements() {
  const auto& modes = current_settings.modeswitches;
  if (!modes.contains(m_classicprocvars) && !modes.contains(m_macprocvars)) return;
  auto* ac = dyn_cast<tarrayconstructornode>(left.get());
  auto* target = dyn_cast<tarraydef>(resultdef);
  if (!ac || ac->isempty() || !target || is_variant_array(target) || is_array_of_const(target)) return;
  auto* element = dyn_cast_or_null<tprocvardef>(target->elementdef());
  if (!element || equal_defs(cast<tarraydef>(ac->resultdef)->elementdef(), element)) return;
  ac->force_type(element);
}

// In the classic modes a call without arguments where a routine variable
// is wanted stands for the routine itself.
bool ttypeconvnode::classic_call_to_procvar(tnodeptr& result) {
  if (left->nodetype != calln || resultdef->typ != procvardef) return false;
  const auto& modes = current_settings.modeswitches;
  if (!modes.contains(m_classicprocvars) && !modes.contains(m_macprocvars)) return false;
  auto& call = node_as<tcallnode>(left);
  if (call.required_para_count() != 0) return false;
  auto* target = cast<tprocvardef>(resultdef);
  tabstractprocdef* routine = nullptr;
  tnodeptr operand;
  if (call.right) {
    convtype = tc_equal;
    operand = call.right->getcopy();
    routine = cast<tabstractprocdef>(operand->resultdef);
  } else {
    convtype = tc_proc_2_procvar;
    tprocdef* pd = call.callsym ? call.callsym->find_procdef_byprocvardef(target) : nullptr;
    if (!pd) {
      // No overload fits: the first one is named in the message.
      pd = call.callsym && call.callsym->procdeflist.count() > 0 ? call.callsym->procdeflist.at<tprocdef>(0)
                                                                 : nullptr;
      if (!pd) return false;
    }
    routine = pd;
    auto load = cloadnode.create_procvar(call.callsym, pd, call.callsymtable);
    if (target->is_methodpointer() && call.methodpointer)
      load->copy_mp_of_call(call.methodpointer.get());
    operand = std::move(load);
    typecheckpass(operand);
  }
  left = std::move(operand);
  if (flags.contains(nf_explicit) || proc_to_procvar_equal(routine, target, false) > te_incompatible) {
    result = typecheck_call_helper(convtype);
    return true;
  }
  incompatibletypes(left->resultdef, resultdef);
  result = nullptr;
  return true;
}

tnodeptr ttypeconvnode::typecheck_incompatible() {
  // Brackets that are no array here are a set.
  if (resultdef->typ != arraydef && is_array_constructor(left->resultdef)) {
    arrayconstructor_to_set(left);
    typecheckpass(left);
  }
  tnodeptr result;
  if (classic_call_to_procvar(result)) return result;
  if (maybe_global_proc_to_nested(left, resultdef)) return std::move(left);
  if (maybe_classmethod_to_methodpointer(left, resultdef)) return std::move(left);
  if (!flags.contains(nf_explicit)) {
    incompatibletypes(left->resultdef, resultdef);
    return common_tail();
  }
  return typecheck_explicit_incompatible();
}

tnodeptr ttypeconvnode::typecheck_explicit_incompatible() {
  convtype = (left->resultdef->typ == procdef && resultdef->typ == procvardef) ? tc_proc_2_procvar : tc_equal;
  if (left->nodetype == ordconstn) {
    if (tdef* st = signed_int_of_size(resultdef->size()))
      inserttypeconv_internal(left, st);
    else
      cgmessage2(type_e_illegaltypeconversion, left->resultdef->Typename(), resultdef->Typename());
  }
  const tdef* from = left->resultdef;
  const tdef* to = resultdef;
  if (is_class_or_interface_or_objc(from) && is_class_or_interface_or_objc(to)) {
    const bool internal = flags.contains(nf_internal);
    auto* f = const_cast<tdef*>(from);
    auto* t = const_cast<tdef*>(to);
    if (!internal && !def_is_related(from, to) && !def_is_related(to, from)) {
      if (is_interface(to) && !is_interface(from))
        cgmessage2(type_e_classobjecttypesnot, fulltypename(f, t), fulltypename(t, f));
      else
        cgmessage2(type_w_classtypesnotrelated, fulltypename(f, t), fulltypename(t, f));
    }
    if (!internal && !is_objc_class_or_protocol(from) && !is_objc_class_or_protocol(to) &&
        current_settings.localswitches.contains(ls_check_object))
      return checked_class_cast();
    return common_tail();
  }
  const bool free = from->typ == formaldef || (is_void(from) && left->nodetype == derefn);
  if (!free) {
    const bool const_to_aggregate =
        is_constnode(left.get()) && !flags.contains(nf_internal) &&
        (to->typ == arraydef || to->typ == recorddef || to->typ == stringdef || to->typ == objectdef ||
         to->typ == filedef || to->typ == setdef || to->typ == variantdef);
    if (is_open_array(from) || is_array_constructor(from) || is_array_of_const(from) ||
        from->size() != to->size() || const_to_aggregate) {
      cgmessage2(type_e_illegaltypeconversion, from->Typename(), to->Typename());
      return common_tail();
    }
  }
  if (target_specific_explicit_typeconv()) return simplify(false);
  return common_tail();
}

// The operand is held in a temporary (its address when it is a variable,
// so that the cast stays one of the variable), tested with as against the
// target, and then converted as it is.
tnodeptr ttypeconvnode::checked_class_cast() {
  tdef* from = left->resultdef;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* tp = nullptr;
  if (valid_for_var(left.get(), false)) {
    auto temp = ctempcreatenode.create(voidpointertype, voidpointertype->size(), tt_persistent, true);
    tp = temp.get();
    addstatement(last, std::move(temp));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(tp), caddrnode.create_internal(std::move(left))));
    left = ctypeconvnode.create_internal(cderefnode.create(ctemprefnode.create(tp)), from);
  } else {
    auto temp = ctempcreatenode.create(from, from->size(), tt_persistent, true);
    tp = temp.get();
    addstatement(last, std::move(temp));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(tp), std::move(left)));
    left = ctemprefnode.create(tp);
  }
  // An interface is named by its type (the as test takes its GUID), a
  // class by its class record.
  tnodeptr target = ctypenode.create(resultdef);
  if (!is_interface(resultdef)) target = cloadvmtaddrnode.create(std::move(target));
  addstatement(last, casnode.create(left->getcopy(), std::move(target)));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctypeconvnode.create_internal(std::move(left), resultdef));
  return block;
}

tnodeptr ttypeconvnode::common_tail() {
  const tdef* from = left->resultdef;
  const tdef* to = resultdef;
  if (!flags.contains(nf_internal) && left->nodetype != ordconstn && !is_void(from) &&
      ((from->typ == orddef && is_ptrlike(to)) || (is_ptrlike(from) && to->typ == orddef))) {
    if (const auto* ord = dyn_cast<torddef>(to)) {
      const tordtype t = ord->ordtype;
      signedptrwarn = t == s8bit || t == s16bit || t == s32bit || t == s64bit;
    }
    cgmessage(from->size() == to->size() ? type_h_conversionbetween : type_w_conversionbetween);
  }
  if (convtype != tc_cord_2_pointer)
    if (tnodeptr r = simplify(false)) return r;
  return typecheck_call_helper(convtype);
}

tnodeptr ttypeconvnode::typecheck_call_helper(tconverttype c) {
  using check = tnodeptr (ttypeconvnode::*)();
  static const std::array<check, tconverttype_count> table = {
      nullptr,
      nullptr,
      nullptr,
      &ttypeconvnode::typecheck_string_to_string,
      &ttypeconvnode::typecheck_char_to_string,
      &ttypeconvnode::typecheck_char_to_chararray,
      &ttypeconvnode::typecheck_pchar_to_string,
      &ttypeconvnode::typecheck_cchar_to_pchar,
      &ttypeconvnode::typecheck_cstring_to_pchar,
      &ttypeconvnode::typecheck_cstring_to_int,
      nullptr,
      &ttypeconvnode::typecheck_string_to_chararray,
      &ttypeconvnode::typecheck_chararray_to_string,
      nullptr,
      nullptr,
      &ttypeconvnode::typecheck_int_to_int,
      nullptr,
      nullptr,
      nullptr,
      &ttypeconvnode::typecheck_real_to_real,
      &ttypeconvnode::typecheck_int_to_real,
      &ttypeconvnode::typecheck_real_to_currency,
      &ttypeconvnode::typecheck_proc_to_procvar,
      nullptr,
      &ttypeconvnode::typecheck_arrayconstructor_to_set,
      &ttypeconvnode::typecheck_set_to_set,
      &ttypeconvnode::typecheck_cord_to_pointer,
      &ttypeconvnode::typecheck_interface_to_string,
      &ttypeconvnode::typecheck_interface_to_guid,
      nullptr,
      &ttypeconvnode::typecheck_char_to_char,
      &ttypeconvnode::typecheck_dynarray_to_openarray,
      &ttypeconvnode::typecheck_pwchar_to_string,
      &ttypeconvnode::typecheck_variant_to_dynarray,
      &ttypeconvnode::typecheck_dynarray_to_variant,
      &ttypeconvnode::typecheck_variant_to_enum,
      &ttypeconvnode::typecheck_enum_to_variant,
      &ttypeconvnode::typecheck_interface_to_variant,
      &ttypeconvnode::typecheck_variant_to_interface,
      &ttypeconvnode::typecheck_array_2_dynarray,
      &ttypeconvnode::typecheck_elem_2_openarray,
      &ttypeconvnode::typecheck_arrayconstructor_to_dynarray,
      &ttypeconvnode::typecheck_arrayconstructor_to_array};
  const check f = table[c];
  return f ? (this->*f)() : nullptr;
}

// --- integers, pointers and currency

tnodeptr ttypeconvnode::typecheck_int_to_int() {
  const bool internal = flags.contains(nf_internal);
  const tdef* from = left->resultdef;
  if (left->nodetype == ordconstn) {
    Tconstexprint v = ordvalue_of(left);
    if (is_currency(resultdef) && !internal) v = v * Tconstexprint(int64_t{10000});
    if (resultdef->typ == pointerdef) return cpointerconstnode.create(v.uvalue, resultdef);
    if (!is_currency(from) && (resultdef->typ == orddef || resultdef->typ == enumdef)) {
      tperformrangecheck check = rc_default;
      if (internal || flags.contains(nf_absolute))
        check = rc_no;
      else if (flags.contains(nf_explicit))
        check = rc_explicit;
      else if (localswitches.contains(ls_check_range))
        check = rc_yes;
      adaptrange(resultdef, v, check);
    }
    if (is_currency(from) && !internal) v = v / Tconstexprint(int64_t{10000});
    return cordconstnode.create(v, resultdef, false);
  }
  if (left->nodetype == pointerconstn) {
    Tconstexprint v(node_as<tpointerconstnode>(left).value);
    if (resultdef->typ == pointerdef) return cpointerconstnode.create(v.uvalue, resultdef);
    if (is_currency(resultdef) && !internal) v = v * Tconstexprint(int64_t{10000});
    return cordconstnode.create(v, resultdef, false);
  }
  if (!is_currency(from) && !is_currency(resultdef)) return nullptr;
  if (internal) {
    flags.include(nf_is_currency);
    return nullptr;
  }
  tnodeptr copy = getcopy();
  copy->flags.include(nf_internal);
  copy->resultdef = nullptr;
  tnodeptr scale = cordconstnode.create(Tconstexprint(int64_t{10000}), resultdef, false);
  tnodeptr r = is_currency(from) ? tnodeptr(cmoddivnode.create(divn, std::move(copy), std::move(scale)))
                                 : tnodeptr(caddnode.create(muln, std::move(copy), std::move(scale)));
  r->flags.include(nf_is_currency);
  return r;
}

tnodeptr ttypeconvnode::typecheck_cord_to_pointer() {
  if (left->nodetype != ordconstn) internalerror(200104023);
  const Tconstexprint v = ordvalue_of(left);
  if (!flags.contains(nf_explicit)) {
    if (v == Tconstexprint(int64_t{0}))
      cgmessage(type_w_converting0nil);
    else
      incompatibletypes(left->resultdef, resultdef);
  }
  return cpointerconstnode.create(v.uvalue, resultdef);
}

tnodeptr ttypeconvnode::typecheck_cstring_to_int() {
  if (left->nodetype != stringconstn) internalerror(200510012);
  // A four-character code of Mac Pascal: the characters as a 32-bit
  // number, the first in the most significant byte.
  const auto& sc = node_as<tstringconstnode>(left);
  if (current_settings.modeswitches.contains(m_macpas) && is_integer(resultdef) && sc.strkind == sck_chars &&
      sc.len == 4) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(sc.strdata[static_cast<size_t>(i)]);
    return cordconstnode.create(Tconstexprint(static_cast<uint64_t>(code)), u32inttype, false);
  }
  cgmessage2(type_e_illegaltypeconversion, left->resultdef->Typename(), resultdef->Typename());
  return nullptr;
}

// --- characters and strings

tnodeptr ttypeconvnode::shortstring_result_block(const std::string& name,
                                                 const std::function<tnodeptr(tnodeptr)>& params) {
  return call_into_temp(resultdef, name, params, false);
}

tnodeptr ttypeconvnode::typecheck_string_to_string() {
  const tdef* from = left->resultdef;
  const bool isconst = left->nodetype == stringconstn;
  if (isconst && is_ansistring(resultdef) && !is_rawbytestring(resultdef) && is_widelike(from)) {
    node_as<tstringconstnode>(left).changestringtype(resultdef);
    return std::move(left);
  }
  if (is_ansistring(from) && is_ansistring(resultdef) &&
      cast<tstringdef>(from)->encoding != cast<tstringdef>(resultdef)->encoding) {
    tnodeptr params =
        ccallparanode.create(codepage_const(resultdef), ccallparanode.create(std::move(left), nullptr));
    return ccallnode.createinternres("zrk_ansistr_to_ansistr", std::move(params), resultdef);
  }
  if (isconst && is_widelike(from) && is_shortstring(resultdef)) {
    auto& sc = node_as<tstringconstnode>(left);
    if (!sc.wstrdata || hasnonasciichars(*sc.wstrdata)) return nullptr;
    sc.changestringtype(resultdef);
    return std::move(left);
  }
  if (is_widelike(from) && !is_widelike(resultdef))
    cgmessage2(flags.contains(nf_explicit) ? type_w_explicitstringtypecast2 : type_w_implicitstringtype2,
               from->Typename(), resultdef->Typename());
  else if (!is_widelike(from) && is_widelike(resultdef))
    cgmessage2(flags.contains(nf_explicit) ? type_w_explicitstringtypecast : type_w_implicitstringtype,
               from->Typename(), resultdef->Typename());
  return nullptr;
}

tnodeptr ttypeconvnode::typecheck_char_to_string() {
  const tdef* from = left->resultdef;
  const bool widetarget = is_widelike(resultdef);
  if (left->nodetype == ordconstn && (is_anychar(from) || is_ansistring(resultdef) || widetarget)) {
    const uint64_t code = ordvalue_of(left).uvalue;
    const bool widechar = is_widechar(from);
    if (widetarget) {
      // A Unicode string constant of the one character.
      tcompilerwidestring ws;
      concatwidestringchar(ws, widechar ? static_cast<tcompilerwidechar>(code & 0xffff)
                                        : asciichar2unicode(static_cast<char>(code & 0xff)));
      tnodeptr c = cstringconstnode.createunistr(ws);
      typecheckpass(c);
      if (c->resultdef != resultdef) node_as<tstringconstnode>(c).changestringtype(resultdef);
      return c;
    }
    std::string bytes;
    if (!widechar) {
      bytes.assign(1, static_cast<char>(code & 0xff));
    } else if (current_settings.sourcecodepage == cp_utf8) {
      tcompilerwidestring ws;
      concatwidestringchar(ws, static_cast<tcompilerwidechar>(code & 0xffff));
      utf16toutf8(ws, bytes);
    } else if ((code & 0xffff) > 127) {
      // No byte of the source code page may stand for it: the conversion
      // is left to the run-time library.
      cgmessage(type_w_unicodeconstantcast);
      return char_to_string_call(true);
    } else {
      bytes.assign(1, unicode2asciichar(static_cast<tcompilerwidechar>(code & 0xffff)));
    }
    tnodeptr c = cstringconstnode.createstr(bytes);
    typecheckpass(c);
    tdef* target = resultdef;
    if (is_ansistring(target) &&
        (cast<tstringdef>(target)->encoding == CP_ACP || cast<tstringdef>(target)->encoding == CP_NONE))
      target = getansistringdef();
    node_as<tstringconstnode>(c).changestringtype(target);
    return c;
  }
  if (is_shortstring(resultdef) && !is_widechar(from)) {
    // The length byte 1 followed by the character, as one 16-bit value.
    inserttypeconv_internal(left, uinttype);
    tnodeptr shifted = cshlshrnode.create(shln, std::move(left),
                                          cordconstnode.create(Tconstexprint(int64_t{8}), uinttype, false));
    left = caddnode.create_internal(orn, std::move(shifted),
                                    cordconstnode.create(Tconstexprint(int64_t{1}), uinttype, false));
    inserttypeconv_internal(left, u16inttype);
    typecheckpass(left);
    return nullptr;
  }
  const bool wide = is_widechar(from);
  if (wide && !widetarget)
    cgmessage2(flags.contains(nf_explicit) ? type_w_explicitstringtypecast2 : type_w_implicitstringtype2,
               from->Typename(), resultdef->Typename());
  else if (!wide && widetarget)
    cgmessage2(flags.contains(nf_explicit) ? type_w_explicitstringtypecast : type_w_implicitstringtype,
               from->Typename(), resultdef->Typename());
  return char_to_string_call(wide);
}

// The run-time helper that makes the target string of the character.
tnodeptr ttypeconvnode::char_to_string_call(bool wide) {
  const std::string name =
      std::string(wide ? "zrk_uchar_to_" : "zrk_char_to_") + cast<tstringdef>(resultdef)->stringtypname();
  tnodeptr operand = std::move(left);
  if (is_shortstring(resultdef))
    return shortstring_result_block(name, [&](tnodeptr dest) {
      return ccallparanode.create(std::move(operand), ccallparanode.create(std::move(dest), nullptr));
    });
  tnodeptr params = ccallparanode.create(std::move(operand), nullptr);
  if (is_ansistring(resultdef)) params = ccallparanode.create(codepage_const(resultdef), std::move(params));
  return ccallnode.createinternres(name, std::move(params), resultdef);
}

tnodeptr ttypeconvnode::typecheck_char_to_chararray() { return nullptr; }

tnodeptr ttypeconvnode::typecheck_chararray_to_string() {
  const auto* arr = cast<tarraydef>(left->resultdef);
  const bool zerobased = arr->low_range == 0;
  const auto* to = cast<tstringdef>(resultdef);
  const std::string name = std::string("zrk_") + chararray_kind(arr) + "array_to_" + to->stringtypname();
  auto flag = [zerobased] {
    return cordconstnode.create(Tconstexprint(uint64_t{zerobased}), pasbool1type, false);
  };
  tnodeptr array = std::move(left);
  if (is_shortstring(resultdef))
    return shortstring_result_block(name, [&](tnodeptr dest) {
      return ccallparanode.create(
          flag(), ccallparanode.create(std::move(array), ccallparanode.create(std::move(dest), nullptr)));
    });
  // (array, [code page,] flag), the last parameter at the head.
  tnodeptr params = ccallparanode.create(std::move(array), nullptr);
  if (is_ansistring(resultdef)) params = ccallparanode.create(codepage_const(resultdef), std::move(params));
  params = ccallparanode.create(flag(), std::move(params));
  return ccallnode.createinternres(name, std::move(params), resultdef);
}

tnodeptr ttypeconvnode::typecheck_string_to_chararray() {
  const auto* arr = cast<tarraydef>(resultdef);
  if (arr->high_range < arr->low_range) internalerror(2005010502);
  const int64_t n = arr->high_range - arr->low_range + 1;
  if (left->nodetype == stringconstn && node_as<tstringconstnode>(left).strkind == sck_chars) {
    auto& sc = node_as<tstringconstnode>(left);
    if (sc.len <= n && is_char(arr->elementdef())) {
      if (sc.len < n) {
        std::string text = sc.strdata.substr(0, static_cast<size_t>(sc.len));
        text.append(static_cast<size_t>(n - sc.len), '\0');
        left = cstringconstnode.createpchar(std::move(text), nullptr);
        typecheckpass(left);
      }
      return nullptr;
    }
    // An upcast: the ternary needs one type.
    tdef* to = is_widechar(arr->elementdef()) ? cunicodestringtype
               : sc.len < 256                 ? cshortstringtype
                                              : static_cast<tdef*>(getansistringdef());
    inserttypeconv(left, to);
  }
  const auto* from = dyn_cast<tstringdef>(left->resultdef);
  if (!from) return nullptr;
  const std::string name =
      std::string("zrk_") + from->stringtypname() + "_to_" + chararray_kind(arr) + "array";
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(resultdef, resultdef->size(), tt_persistent, false);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  tnodeptr params =
      ccallparanode.create(std::move(left), ccallparanode.create(ctemprefnode.create(tp), nullptr));
  addstatement(last, ccallnode.createintern(name, std::move(params)));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  return block;
}

// The kinds outside the language core of the first programs.

tnodeptr ttypeconvnode::typecheck_int_to_real() {
  const bool internal = flags.contains(nf_internal);
  const tdef* from = left->resultdef;
  if (left->nodetype == ordconstn) {
    double v = static_cast<double>(ordvalue_of(left));
    if (is_currency(resultdef) && !internal)
      v *= 10000.0;
    else if (is_currency(from) && !internal)
      v /= 10000.0;
    return crealconstnode.create(v, resultdef);
  }
  if (!is_currency(from) && !is_currency(resultdef)) return nullptr;
  if (internal) {
    flags.include(nf_is_currency);
    return nullptr;
  }
  // The copy converts the raw scaled value; the new node scales it.
  tnodeptr copy = getcopy();
  copy->flags.include(nf_internal);
  copy->resultdef = nullptr;
  tnodeptr scale = crealconstnode.create(10000.0, resultdef);
  tnodeptr r = caddnode.create(is_currency(from) ? slashn : muln, std::move(copy), std::move(scale));
  r->flags.include(nf_is_currency);
  return r;
}

tnodeptr ttypeconvnode::typecheck_real_to_real() {
  if (flags.contains(nf_internal)) {
    flags.include(nf_is_currency);
    return nullptr;
  }
  const bool from_currency = is_currency(left->resultdef);
  const bool to_currency = is_currency(resultdef);
  if (from_currency == to_currency) return nullptr;
  tdef* opdef = left->resultdef;
  tnodeptr scale = crealconstnode.create(10000.0, opdef);
  left = caddnode.create(from_currency ? slashn : muln, std::move(left), std::move(scale));
  left->flags.include(nf_is_currency);
  if (to_currency) flags.include(nf_is_currency);
  typecheckpass(left);
  return nullptr;
}

tnodeptr ttypeconvnode::typecheck_real_to_currency() {
  if (!is_currency(resultdef)) internalerror(200304221);
  if (flags.contains(nf_internal)) {
    left->flags.include(nf_is_currency);
    return std::move(left);
  }
  tdef* opdef = left->resultdef;
  tnodeptr scaled = caddnode.create(muln, std::move(left), crealconstnode.create(10000.0, opdef));
  scaled->flags.include(nf_is_currency);
  return ctypeconvnode.create_internal(cinlinenode.create(in_round_real, false, std::move(scaled)),
                                       s64currencytype);
}

tnodeptr ttypeconvnode::typecheck_cchar_to_pchar() {
  // The character constant becomes a string constant, which the type check
  // then converts as any string constant.
  inserttypeconv(left, cunicodestringtype);
  convtype = tc_none;
  return pass_typecheck();
}

tnodeptr ttypeconvnode::typecheck_cstring_to_pchar() {
  if (is_pwidechar(resultdef)) {
    inserttypeconv(left, cunicodestringtype);
    return nullptr;
  }
  if (is_pchar(resultdef) && is_widelike(left->resultdef)) {
    inserttypeconv(left, getansistringdef());
    if (left->nodetype != stringconstn) return std::move(left);
  }
  return nullptr;
}

tnodeptr ttypeconvnode::typecheck_char_to_char() {
  if (left->nodetype != ordconstn) return nullptr;
  const uint64_t code = ordvalue_of(left).uvalue;
  if (is_char(resultdef) && is_widechar(left->resultdef)) {
    // In a UTF-8 source no byte stands for a character above 127: the
    // run-time conversion decides.
    if (current_settings.sourcecodepage == cp_utf8) return nullptr;
    if (code > 127) cgmessage(type_w_unicodeconstantcast);
    const auto ch =
        static_cast<unsigned char>(unicode2asciichar(static_cast<tcompilerwidechar>(code & 0xffff)));
    return cordconstnode.create(Tconstexprint(uint64_t{ch}), cansichartype, true);
  }
  if (is_widechar(resultdef) && is_char(left->resultdef)) {
    const tcompilerwidechar w = asciichar2unicode(static_cast<char>(code & 0xff));
    return cordconstnode.create(Tconstexprint(uint64_t{w}), cwidechartype, true);
  }
  internalerror(200105131);
}

tnodeptr ttypeconvnode::typecheck_arrayconstructor_to_set() {
  if (!left || left->nodetype != arrayconstructn) internalerror(5546);
  tnodeptr set = arrayconstructor_to_set(std::move(left), true);
  if (is_emptyset(set.get())) {
    auto& c = node_as<tsetconstnode>(set);
    c.typedef_ = cast<tsetdef>(resultdef);
    c.resultdef = resultdef;
    return set;
  }
  if (set->resultdef == resultdef) return set;
  if (flags.contains(nf_internal)) return ctypeconvnode.create_internal(std::move(set), targetdef);
  if (flags.contains(nf_explicit)) return ctypeconvnode.create_explicit(std::move(set), targetdef);
  return ctypeconvnode.create(std::move(set), targetdef);
}

tnodeptr ttypeconvnode::typecheck_set_to_set() {
  if (left->nodetype != setconstn) return nullptr;
  auto& c = node_as<tsetconstnode>(left);
  c.typedef_ = cast<tsetdef>(resultdef);
  c.resultdef = resultdef;
  return std::move(left);
}

namespace {

const char* const pchar_prefix = "zrk_pchar_to_";
const char* const pwidechar_prefix = "zrk_pwidechar_to_";

}  // namespace

tnodeptr ttypeconvnode::pointer_to_string(const char* prefix) {
  const std::string name = std::string(prefix) + cast<tstringdef>(resultdef)->stringtypname();
  tnodeptr pointer = std::move(left);
  if (is_shortstring(resultdef))
    return shortstring_result_block(name, [&](tnodeptr dest) {
      return ccallparanode.create(std::move(pointer), ccallparanode.create(std::move(dest), nullptr));
    });
  tnodeptr params = ccallparanode.create(std::move(pointer), nullptr);
  if (is_ansistring(resultdef)) params = ccallparanode.create(codepage_const(resultdef), std::move(params));
  return ccallnode.createinternres(name, std::move(params), resultdef);
}

tnodeptr ttypeconvnode::typecheck_pchar_to_string() { return pointer_to_string(pchar_prefix); }

// A CORBA interface named where a string is wanted: its identifier text.
tnodeptr ttypeconvnode::typecheck_interface_to_string() {
  auto* intf = cast<tobjectdef>(left->resultdef);
  if (!intf->iid_str) internalerror(2013112913);
  if (!intf->object_options.contains(oo_has_valid_guid))
    cgmessage1(type_e_interfacetypenovalidguid, intf->gettypename());
  auto str = cstringconstnode.createstr(*intf->iid_str);
  str->changestringtype(cshortstringtype);
  return str;
}

// A COM interface named where a GUID is wanted: its identifier.
tnodeptr ttypeconvnode::typecheck_interface_to_guid() {
  auto* intf = cast<tobjectdef>(left->resultdef);
  if (!intf->iid_guid) internalerror(2013112914);
  if (!intf->object_options.contains(oo_has_valid_guid))
    cgmessage1(type_e_interfacetypenovalidguid, intf->gettypename());
  return cguidconstnode.create(*intf->iid_guid);
}

// The open array is the dynamic array's data, which a constant has none of
// (the code generator passes the data and the high value).
tnodeptr ttypeconvnode::typecheck_dynarray_to_openarray() {
  const tnodetype k = actualtargetnode(left)->nodetype;
  if (k == pointerconstn || k == niln) cgmessage(type_e_canttakeaddressconstant);
  return nullptr;
}

tnodeptr ttypeconvnode::typecheck_pwchar_to_string() { return pointer_to_string(pwidechar_prefix); }

namespace {

// The address of a type's initialisation information.
tnodeptr init_rtti_address(tdef* def) {
  return caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0));
}

// An interface related to the system unit's IDispatch (dispatch
// interfaces are).
bool related_to_idispatch(tdef* def) {
  if (is_dispinterface(def)) return true;
  ttypesym* sym = try_search_system_type("IDISPATCH");
  return sym && def_is_related(def, sym->typedef_);
}

}  // namespace

// A variant holding an array of one dimension into a dynamic array.
tnodeptr ttypeconvnode::typecheck_variant_to_dynarray() {
  tnodeptr params = ccallparanode.create(init_rtti_address(resultdef), ccallparanode.create(std::move(left), nullptr));
  tnodeptr result = ccallnode.createinternres("zrk_variant_to_dynarray", std::move(params), resultdef);
  typecheckpass(result);
  return result;
}

tnodeptr ttypeconvnode::typecheck_dynarray_to_variant() {
  tdef* from = left->resultdef;
  tnodeptr params = ccallparanode.create(
      init_rtti_address(from), ccallparanode.create(ctypeconvnode.create_explicit(std::move(left), voidpointertype), nullptr));
  tnodeptr result = ccallnode.createinternres("zrk_dynarray_to_variant", std::move(params), resultdef);
  typecheckpass(result);
  return result;
}

// Enumerations go to and from variants as their ordinal numbers.
tnodeptr ttypeconvnode::typecheck_variant_to_enum() {
  tnodeptr result = ctypeconvnode.create_internal(ctypeconvnode.create_internal(std::move(left), sinttype), resultdef);
  typecheckpass(result);
  return result;
}

tnodeptr ttypeconvnode::typecheck_enum_to_variant() {
  tnodeptr result =
      ctypeconvnode.create_internal(ctypeconvnode.create_internal(std::move(left), sinttype), cvarianttype);
  typecheckpass(result);
  return result;
}

tnodeptr ttypeconvnode::typecheck_proc_to_procvar() {
  auto* pd = dyn_cast<tprocdef>(left->resultdef);
  if (!pd && !(targetdef && is_block(targetdef))) return nullptr;
  if (targetdef->typ == procvardef) {
    if (is_block(targetdef)) {
      // The routine's load, behind any earlier address-taking conversions.
      tnodeptr* n = &actualtargetnode(left);
      while ((*n)->nodetype == typeconvn && node_as<ttypeconvnode>(*n).convtype == tc_proc_2_procvar &&
             (is_void((*n)->resultdef) || (*n)->resultdef->typ == procvardef))
        n = &actualtargetnode(node_as<ttypeconvnode>(*n).left);
      auto* load = dyn_cast<tloadnode>(n->get());
      auto* routine = load ? dyn_cast_or_null<tprocdef>(load->procdef) : nullptr;
      if (routine && routine->parast_level() <= 2 &&
          !(routine->struct_ && is_objc_class_or_protocol(routine->struct_)) && generate_block_for_procaddr_proc)
        return generate_block_for_procaddr_proc(load);
      cgmessage2(type_e_illegaltypeconversion, left->resultdef->Typename(), targetdef->Typename());
    }
    resultdef = targetdef;
    return nullptr;
  }
  const bool plain_load = left->nodetype == loadn && !node_as<tloadnode>(left).left;
  const bool address_only =
      plain_load && (!current_settings.modeswitches.contains(m_nestedprocvars) || pd->parast_level() <= 2);
  resultdef = tprocvardef::getreusableprocaddr(
      pd, address_only ? tcacheableproccopytyp::address_only : tcacheableproccopytyp::normal);
  return nullptr;
}

// A variant holding an interface: IUnknown or IDispatch out of the
// variant, then asked for the target interface by its GUID unless it is
// one of these two (a reinterpreted pointer would reach the wrong method
// table).
tnodeptr ttypeconvnode::typecheck_variant_to_interface() {
  const bool dispatch = related_to_idispatch(resultdef);
  ttypesym* basesym = try_search_system_type(dispatch ? "IDISPATCH" : "IUNKNOWN");
  tdef* base = basesym ? basesym->typedef_ : resultdef;
  tnodeptr result = ccallnode.createinternres(dispatch ? "zrk_variant_to_idispatch" : "zrk_variant_to_interface",
                                              ccallparanode.create(std::move(left), nullptr), base);
  if (base != resultdef && !is_dispinterface(resultdef))
    result = casnode.create(std::move(result), ctypenode.create(resultdef));
  else if (base != resultdef)
    result = ctypeconvnode.create_internal(std::move(result), resultdef);
  typecheckpass(result);
  return result;
}

tnodeptr ttypeconvnode::typecheck_interface_to_variant() {
  const bool dispatch = related_to_idispatch(left->resultdef);
  tnodeptr result = ccallnode.createinternres(dispatch ? "zrk_idispatch_to_variant" : "zrk_interface_to_variant",
                                              ccallparanode.create(std::move(left), nullptr), resultdef);
  typecheckpass(result);
  return result;
}

namespace {

// A new dynamic array of count elements in the temporary t.
void add_dynarray_setlength(tstatementnode*& last, ttempcreatenode* t, tdef* def, int64_t count) {
  auto len = ctempcreatenode.create_value(sinttype, sinttype->size(), tt_persistent, false,
                                          cordconstnode.create(Tconstexprint(count), s32inttype, true));
  ttempcreatenode* lt = len.get();
  addstatement(last, std::move(len));
  std::vector<tnodeptr> args;
  args.push_back(ctypeconvnode.create_internal(ctemprefnode.create(t), voidpointertype));
  args.push_back(caddrnode.create_internal(crttinode.create(cast<tstoreddef>(def), initrtti, 0)));
  args.push_back(cordconstnode.create(Tconstexprint(int64_t{1}), s32inttype, true));
  args.push_back(ctypeconvnode.create_internal(caddrnode.create_internal(ctemprefnode.create(lt)), voidpointertype));
  addstatement(last, ccallnode.createintern("zrk_dynarray_setlength", paras_in_order(std::move(args))));
  addstatement(last, ctempdeletenode.create(lt));
}

}  // namespace

tnodeptr ttypeconvnode::typecheck_array_2_dynarray() {
  // The static array's elements copied into a new dynamic array.
  auto* from = cast<tarraydef>(left->resultdef);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(resultdef, resultdef->size(), tt_persistent, true);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  add_dynarray_setlength(last, tp, resultdef, from->elecount());
  tnodeptr data = ctypeconvnode.create_internal(
      cderefnode.create(ctypeconvnode.create_internal(ctemprefnode.create(tp), voidpointertype)), from);
  addstatement(last, cassignmentnode.create(std::move(data), std::move(left)));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  return block;
}

tnodeptr ttypeconvnode::typecheck_elem_2_openarray() {
  // The element is passed as it is, as the one element of the open array.
  return nullptr;
}

namespace {

// The internal errors of a malformed array constructor, per conversion.
struct tconstructorerrors {
  int not_element_node, no_element, range;
};

// A block that assigns the elements of the array constructor in `left`, in
// order, to the elements of a temporary of type `def` from index `low` on, and
// ends with the temporary's value; `prepare` adds what comes before the
// assignments once their number is known.
template <class Prepare>
tnodeptr constructor_into_temp(tnodeptr& left, tdef* def, tarraydef* arr, int64_t low,
                               const tconstructorerrors& errors, Prepare prepare) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, true);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  tstatementnode* innerlast = nullptr;
  auto inner = internalstatements(innerlast);
  int64_t i = 0;
  for (tnodeptr* n = &left; *n; n = &node_as<tarrayconstructornode>(*n).right, ++i) {
    if ((*n)->nodetype != arrayconstructn) internalerror(errors.not_element_node);
    tnodeptr& element = node_as<tarrayconstructornode>(*n).left;
    // The empty constructor `[]`: no elements.
    if (!element && i == 0 && !node_as<tarrayconstructornode>(*n).right) break;
    if (!element) internalerror(errors.no_element);
    if (element->nodetype == arrayconstructrangen) internalerror(errors.range);
    tnodeptr index = cordconstnode.create(Tconstexprint(i + low), arr->range_def, false);
    addstatement(innerlast,
                 cassignmentnode.create(cvecnode.create(ctemprefnode.create(tp), std::move(index)), std::move(element)));
  }
  prepare(last, tp, i);
  addstatement(last, std::move(inner));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  return block;
}

}  // namespace

tnodeptr ttypeconvnode::typecheck_arrayconstructor_to_dynarray() {
  if (is_emptyset(left.get()) || (left->nodetype == arrayconstructn && !node_as<tarrayconstructornode>(left).left))
    return cnilnode.create();
  if (resultdef->typ != arraydef) internalerror(2017050102);
  auto* arr = cast<tarraydef>(resultdef);
  node_as<tarrayconstructornode>(left).force_type(arr->elementdef());
  tdef* def = resultdef;
  return constructor_into_temp(left, def, arr, 0, {2016021903, 2017050103, 2016021902},
                               [def](tstatementnode*& last, ttempcreatenode* tp, int64_t count) {
                                 add_dynarray_setlength(last, tp, def, count);
                               });
}

tnodeptr ttypeconvnode::typecheck_arrayconstructor_to_array() {
  auto* arr = cast<tarraydef>(resultdef);
  if (is_open_array(arr)) {
    // For an open array: a static array of the elements given, of the
    // open array's element type.
    int64_t n = 0;
    for (tnode* e = left.get(); e && cast<tarrayconstructornode>(e)->left;
         e = cast<tarrayconstructornode>(e)->right.get())
      ++n;
    tarraydef* fixed = carraydef.create(0, n - 1, s32inttype);
    fixed->setelementdef(arr->elementdef());
    resultdef = arr = fixed;
  }
  node_as<tarrayconstructornode>(left).force_type(arr->elementdef());
  // A temporary of the array type, each element assigned in order.
  return constructor_into_temp(left, resultdef, arr, arr->low_range, {2020041404, 2020041403, 2020041402},
                               [](tstatementnode*&, ttempcreatenode*, int64_t) {});
}

// ---------------------------------------------------------------------------
// Folding

namespace {

// The folded node is explicit when the conversion is explicit or internal.
void mark_explicit(const ttypeconvnode& c, tnode& n) {
  if (c.flags.contains(nf_explicit) || c.flags.contains(nf_internal)) n.flags.include(nf_explicit);
}

}  // namespace

tnodeptr ttypeconvnode::simplify(bool forinline) {
  if (!left || !resultdef || !left->resultdef) return nullptr;
  tnodeptr r;
  switch (left->nodetype) {
    case ordconstn: r = simplify_ordconst(forinline); break;
    case realconstn: r = simplify_realconst(); break;
    case pointerconstn: r = simplify_pointerconst(); break;
    case stringconstn: r = simplify_stringconst(); break;
    case niln: r = simplify_nil(); break;
    default: break;
  }
  if (r) return r;
  return simplify_integer();
}

namespace {

// A value the optimiser found that the target does not hold is converted
// at run time (with the check of {$R+}), unless the conversion fits it
// silently (an internal or absolute one, an explicit one in the first
// pass) or moves a truth value between the Pascal and the C booleans.
bool folds_found_ordconst(const ttypeconvnode& conv, const tordconstnode& c, bool keepresulttype) {
  const tnodeflags& f = conv.flags;
  if (!is_propagated(&c) || f.contains(nf_generic_para) || f.contains(nf_absolute) ||
      f.contains(nf_internal) || (keepresulttype && f.contains(nf_explicit)))
    return true;
  const tdef* to = conv.resultdef;
  if (is_boolean(c.resultdef) && is_boolean(to) && (is_cbool(c.resultdef) || is_cbool(to))) return true;
  Tconstexprint lo, hi;
  getrange(to, lo, hi);
  return !(c.value < lo) && !(c.value > hi);
}

}  // namespace

tnodeptr ttypeconvnode::simplify_ordconst(bool keepresulttype) {
  auto& c = node_as<tordconstnode>(left);
  if (resultdef->typ == pointerdef && convtype != tc_cchar_2_pchar) {
    tnodeptr p = cpointerconstnode.create(c.value.uvalue, resultdef);
    mark_explicit(*this, *p);
    return p;
  }
  if (is_ordinal(resultdef) && convtype != tc_char_2_char) {
    if (!folds_found_ordconst(*this, c, keepresulttype)) return nullptr;
    fold_ordconst(c, resultdef,
                  {flags.contains(nf_absolute), flags.contains(nf_explicit), flags.contains(nf_internal),
                   flags.contains(nf_generic_para), keepresulttype, localswitches.contains(ls_check_range)});
    return std::move(left);
  }
  if (convtype == tc_int_2_int && is_currency(resultdef)) {
    Tconstexprint v = c.value;
    if (!flags.contains(nf_internal) && !is_currency(c.resultdef)) v = v * Tconstexprint(int64_t{10000});
    if (v.overflow && is_propagated(&c)) return nullptr;
    return cordconstnode.create(v, resultdef, false);
  }
  return nullptr;
}

tnodeptr ttypeconvnode::simplify_realconst() {
  tnodeptr r;
  // A constant keeps its exact currency value (a literal's, from its text).
  if (convtype == tc_real_2_currency && !flags.contains(nf_internal) && is_currency(resultdef))
    return cordconstnode.create(Tconstexprint(node_as<trealconstnode>(left).value_currency), resultdef, false);
  if (convtype == tc_real_2_currency)
    r = typecheck_real_to_currency();
  else if (convtype == tc_real_2_real)
    r = typecheck_real_to_real();
  else
    return nullptr;
  if (!r) r = std::move(left);
  if (r->nodetype != realconstn) return r;
  const auto& old = node_as<trealconstnode>(r);
  tnodeptr c = crealconstnode.create(old.value, resultdef);
  if (old.flags.contains(nf_is_currency)) c->flags.include(nf_is_currency);
  if (flags.contains(nf_explicit) || flags.contains(nf_internal)) c->flags.include(nf_explicit);
  return c;
}

tnodeptr ttypeconvnode::simplify_pointerconst() {
  auto& p = node_as<tpointerconstnode>(left);
  if (resultdef->typ == pointerdef) {
    p.resultdef = resultdef;
    p.typedef_ = resultdef;
    p.flags.set(nf_explicit, flags.contains(nf_explicit) || flags.contains(nf_internal));
    return std::move(left);
  }
  if (is_ordinal(resultdef)) {
    tnodeptr c = cordconstnode.create(Tconstexprint(p.value), resultdef, !flags.contains(nf_explicit));
    mark_explicit(*this, *c);
    return c;
  }
  return nullptr;
}

tnodeptr ttypeconvnode::simplify_stringconst() {
  auto& sc = node_as<tstringconstnode>(left);
  if (resultdef->typ != stringdef) {
    return nullptr;
  }
  const tdef* from = sc.resultdef;
  const bool keeps = convtype == tc_equal ||
                     (convtype == tc_string_2_string && (!(is_widechararray(from) || is_widelike(from)) ||
                                                         is_ansistring(resultdef) || is_widelike(resultdef)));
  if (!keeps) return nullptr;
  tdef* target = resultdef;
  if (is_ansistring(target) && !flags.contains(nf_internal)) {
    const uint16_t cp = cast<tstringdef>(target)->encoding;
    if (cp == CP_ACP || cp == CP_NONE) target = getansistringdef();
  }
  sc.changestringtype(target);
  return std::move(left);
}

tnodeptr ttypeconvnode::simplify_nil() {
  if (is_ordinal(resultdef)) {
    tnodeptr c = cordconstnode.create(Tconstexprint(int64_t{0}), resultdef, true);
    mark_explicit(*this, *c);
    return c;
  }
  if (resultdef->typ == pointerdef) {
    tnodeptr c = cnilnode.create();
    c->resultdef = resultdef;
    mark_explicit(*this, *c);
    return c;
  }
  if (is_open_array(resultdef)) return nullptr;
  if (isa<tprocvardef>(resultdef) && !cast<tprocvardef>(resultdef)->is_addressonly()) return nullptr;
  left->resultdef = resultdef;
  if (flags.contains(nf_explicit) || flags.contains(nf_internal)) left->flags.include(nf_explicit);
  return std::move(left);
}

namespace {

bool is_narrowable_op(tnodetype t) {
  switch (t) {
    case addn:
    case muln:
    case subn:
    case divn:
    case modn:
    case orn:
    case xorn:
    case andn:
    case unaryminusn:
    case notn: return true;
    default: return false;
  }
}

tordtype ordkind(const tdef* d) { return cast<torddef>(d)->ordtype; }

bool is_narrow_kind(tordtype t) {
  return t == u8bit || t == u16bit || t == u32bit || t == s8bit || t == s16bit || t == s32bit;
}

// A division or remainder by a constant of a wide signed type and a value
// of no sign never narrows (tfits_in_32bits): the walk fails there or at
// the constant, which counts for both signs (its type signed, its value
// not), and nothing above the root can make up for that.
bool divides_by_both_signs(const tnode* root) {
  if (root->nodetype != divn && root->nodetype != modn) return false;
  const auto* r = dyn_cast<tordconstnode>(cast<tbinarynode>(root)->right.get());
  if (!r) return false;
  const auto* d = dyn_cast_or_null<torddef>(r->resultdef);
  return d && d->low.isnegative() && !is_narrow_kind(d->ordtype) && !r->value.isnegative();
}

// Whether a 64-bit integer expression gives the same result computed in
// 32 bits, and whether that computation must be signed.
class tfits_in_32bits {
 public:
  bool run(const tnode* root) {
    if (divides_by_both_signs(root)) return false;
    const bool ok = walk(root);
    return ok && !(hasdivmod_ && signedseen_ == unsignedseen_);
  }
  bool needsigned = false;

 private:
  bool leaf(const tnode* n) {
    const auto* d = dyn_cast_or_null<torddef>(n->resultdef);
    if (!d) return false;
    // is_signed of an orddef.
    const bool signedtype = d->low.isnegative();
    if (signedtype)
      signedseen_ = true;
    else
      unsignedseen_ = true;
    const auto* constnode = dyn_cast<tordconstnode>(n);
    const bool isconst = constnode != nullptr;
    const Tconstexprint v = isconst ? constnode->value : Tconstexprint();
    if (isconst && v == Tconstexprint(int64_t{-1})) minusoneseen_ = true;
    if (is_narrow_kind(d->ordtype)) {
      if (signedtype) needsigned = true;
      return true;
    }
    if ((d->ordtype != u64bit && d->ordtype != s64bit) || n->flags.contains(nf_explicit) ||
        n->flags.contains(nf_internal))
      return false;
    if (const auto* conv = dyn_cast<ttypeconvnode>(n)) {
      const tnode* op = conv->left.get();
      if (!op || !op->resultdef || !isa<torddef>(op->resultdef) || !is_narrow_kind(ordkind(op->resultdef)))
        return false;
      return note_sign(is_signed(op->resultdef));
    }
    if (isconst && v >= Tconstexprint(int64_t{-2147483647 - 1}) && v <= Tconstexprint(uint64_t{4294967295u}))
      return note_sign(v.isnegative());
    return false;
  }
  bool note_sign(bool negative) {
    if (negative) {
      needsigned = true;
      signedseen_ = true;
    } else {
      unsignedseen_ = true;
    }
    return true;
  }
  bool walk(const tnode* n) {
    check_stack();
    // A division with operands of both signs never narrows (run): the
    // rest of the tree decides nothing.
    if (hasdivmod_ && signedseen_ && unsignedseen_) return false;
    if (leaf(n)) return true;
    // Each kind is read through its own class: only the kinds below have
    // children, and only the binary ones a right child.
    auto left = [n] { return cast<tunarynode>(n)->left.get(); };
    auto right = [n] { return cast<tbinarynode>(n)->right.get(); };
    switch (n->nodetype) {
      case addn:
      case muln:
      case divn:
      case modn:
      case andn: {
        const bool divmod = n->nodetype == divn || n->nodetype == modn;
        if (divmod) hasdivmod_ = true;
        if (walk(left()) && walk(right()) && !(divmod && minusoneseen_)) return true;
        return n->nodetype == andn && (leaf(left()) || leaf(right()));
      }
      case subn: needsigned = true; return walk(left()) && walk(right());
      case orn:
      case xorn: return walk(left()) && walk(right());
      case unaryminusn: needsigned = true; return walk(left());
      case notn: return walk(left());
      default: return false;
    }
  }
  bool hasdivmod_ = false;
  bool signedseen_ = false;
  bool unsignedseen_ = false;
  bool minusoneseen_ = false;
};

// The values a 64-bit integer expression can take, as exact numbers, wide
// enough that no sum or product of two bounds wraps.
struct tvalrange {
  __int128 lo;
  __int128 hi;
};

__int128 wide_value(const Tconstexprint& v) {
  return v.isnegative() ? static_cast<__int128>(v.svalue()) : static_cast<__int128>(v.uvalue);
}

__int128 magnitude(const tvalrange& r) { return std::max(r.lo < 0 ? -r.lo : r.lo, r.hi < 0 ? -r.hi : r.hi); }

// The bounds -2^k .. 2^k - 1 (or 0 .. 2^k - 1 for no negative value) of
// the smallest k that holds both ranges: those of a bitwise operation.
tvalrange bitwise_range(const tvalrange& a, const tvalrange& b) {
  const __int128 m = std::max(magnitude(a), magnitude(b));
  __int128 p = 1;
  while (p <= m) p <<= 1;
  if (a.lo >= 0 && b.lo >= 0) return {0, p - 1};
  return {-p, p - 1};
}

// The values a node of an integer type can have, from its operands'; the
// whole range of its type where a computation might wrap; nothing for a
// node of another type.
std::optional<tvalrange> value_range(const tnode* n) {
  check_stack();
  const auto* od = dyn_cast_or_null<torddef>(n->resultdef);
  if (!od) return std::nullopt;
  const tvalrange whole{wide_value(od->low), wide_value(od->high)};
  const auto within = [&whole](const tvalrange& r) {
    return r.lo >= whole.lo && r.hi <= whole.hi ? r : whole;
  };
  if (const auto* c = dyn_cast<tordconstnode>(n))
    return tvalrange{wide_value(c->value), wide_value(c->value)};
  if (const auto* conv = dyn_cast<ttypeconvnode>(n)) {
    if (!conv->left || (conv->convtype != tc_int_2_int && conv->convtype != tc_equal)) return whole;
    const std::optional<tvalrange> r = value_range(conv->left.get());
    return r ? within(*r) : whole;
  }
  if (!is_narrowable_op(n->nodetype)) return whole;
  const std::optional<tvalrange> l = value_range(cast<tunarynode>(n)->left.get());
  if (!l) return whole;
  if (n->nodetype == unaryminusn) return within({-l->hi, -l->lo});
  if (n->nodetype == notn) {
    if (od->low.isnegative()) return within({-l->hi - 1, -l->lo - 1});
    const __int128 ones = (static_cast<__int128>(1) << (8 * std::min<int64_t>(od->size(), 8))) - 1;
    return within({ones - l->hi, ones - l->lo});
  }
  const std::optional<tvalrange> r = value_range(cast<tbinarynode>(n)->right.get());
  if (!r) return whole;
  switch (n->nodetype) {
    case addn: return within({l->lo + r->lo, l->hi + r->hi});
    case subn: return within({l->lo - r->hi, l->hi - r->lo});
    case muln: {
      const __int128 limit = static_cast<__int128>(1) << 63;
      if (magnitude(*l) > limit || magnitude(*r) > limit) return whole;
      const __int128 p[4] = {l->lo * r->lo, l->lo * r->hi, l->hi * r->lo, l->hi * r->hi};
      return within({*std::min_element(p, p + 4), *std::max_element(p, p + 4)});
    }
    case andn:
      // A value of no sign bounds the result by itself.
      if (l->lo >= 0 && r->lo >= 0) return tvalrange{0, std::min(l->hi, r->hi)};
      if (l->lo >= 0) return tvalrange{0, l->hi};
      if (r->lo >= 0) return tvalrange{0, r->hi};
      return within(bitwise_range(*l, *r));
    case orn:
    case xorn: return within(bitwise_range(*l, *r));
    case divn: {
      // A quotient is no larger than its dividend; the lowest value divided
      // by -1 leaves the range and wraps.
      if (l->lo >= 0 && r->lo >= 0) return tvalrange{0, l->hi};
      const __int128 m = magnitude(*l);
      return within({-m, m});
    }
    case modn: {
      // A remainder is smaller than the divisor, no larger than the
      // dividend, and of the dividend's sign.
      const __int128 m = std::min(magnitude(*l), std::max<__int128>(magnitude(*r) - 1, 0));
      return within({l->lo >= 0 ? 0 : -m, l->hi <= 0 ? 0 : m});
    }
    default: return whole;
  }
}

// Whether the value of a node certainly lies in the range of the 32-bit
// type it is narrowed to, so that the narrowed computation gives the very
// value, not only its low 32 bits.
bool value_fits_32bits(const tnode* n, bool unsignedtype) {
  const std::optional<tvalrange> r = value_range(n);
  if (!r) return false;
  if (unsignedtype) return r->lo >= 0 && r->hi <= 0xFFFFFFFF;
  return r->lo >= INT32_MIN && r->hi <= INT32_MAX;
}

// A quotient or remainder depends on every bit of its operands: it is
// computed in 32 bits only when both operands' values fit the 32-bit type
// it is computed in; otherwise it keeps its full width and only its
// result narrows. A signed one is guarded against a divisor of -1, which
// reads the divisor twice: a divisor with side effects keeps it wide too.
bool divmod_narrows(const tnode* n, bool forceunsigned) {
  const bool unsignedtype = forceunsigned || !is_signed(n->resultdef);
  const auto* b = cast<tbinarynode>(n);
  if (!unsignedtype && might_have_sideeffects(b->right.get())) return false;
  return value_fits_32bits(b->left.get(), unsignedtype) && value_fits_32bits(b->right.get(), unsignedtype);
}

struct tretype32 {
  bool forceunsigned;
  tdef* signedtype;
  tdef* unsignedtype;
};

void retype_to_32bits(tnodeptr& n, tdef* todef, const tretype32& how);

// A signed 32-bit division by -1 overflows where the 64-bit one did not:
// that divisor takes the 64-bit computation at run time.
tnodeptr divisor_guard(tnodeptr narrowed, tnodeptr wide) {
  auto& w = node_as<tbinarynode>(wide);
  auto& nb = node_as<tbinarynode>(narrowed);
  tdef* t = narrowed->resultdef;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(t, t->size(), tt_persistent, true);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  tnodeptr cond = caddnode.create_internal(equaln, nb.right->getcopy(),
                                           cordconstnode.create(Tconstexprint(int64_t{-1}), t, false));
  tdef* widedivisor = w.right->resultdef;
  tnodeptr widediv = cmoddivnode.create(narrowed->nodetype, std::move(w.left),
                                        cordconstnode.create(Tconstexprint(int64_t{-1}), widedivisor, false));
  tnodeptr thenpart = cassignmentnode.create_internal(ctemprefnode.create(tp), std::move(widediv));
  tnodeptr elsepart = cassignmentnode.create_internal(ctemprefnode.create(tp), std::move(narrowed));
  addstatement(last, cifnode.create_internal(std::move(cond), std::move(thenpart), std::move(elsepart)));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  tnodeptr r = std::move(block);
  do_typecheckpass(r);
  return r;
}

void retype_binary(tnodeptr& n, const tretype32& how) {
  n->flags.exclude(nf_internal);
  auto& b = node_as<tbinarynode>(n);
  if (how.forceunsigned || !is_signed(n->resultdef)) {
    retype_to_32bits(b.left, how.unsignedtype, how);
    retype_to_32bits(b.right, how.unsignedtype, how);
    n->resultdef = how.unsignedtype;
    return;
  }
  const bool divmod = n->nodetype == divn || n->nodetype == modn;
  tnodeptr wide = divmod ? n->getcopy() : nullptr;
  const tretype32 sig{false, how.signedtype, how.unsignedtype};
  retype_to_32bits(b.left, how.signedtype, sig);
  retype_to_32bits(b.right, how.signedtype, sig);
  n->resultdef = how.signedtype;
  if (divmod) n = divisor_guard(std::move(n), std::move(wide));
}

void retype_to_32bits(tnodeptr& n, tdef* todef, const tretype32& how) {
  check_stack();
  switch (n->nodetype) {
    case divn:
    case modn: {
      // A mask lets the narrowing pass operations whose operands do not
      // fit 32 bits: such a quotient or remainder stays 64-bit.
      tfits_in_32bits fits;
      if (!fits.run(n.get()) || !divmod_narrows(n.get(), how.forceunsigned)) {
        inserttypeconv_internal(n, todef);
        break;
      }
      retype_binary(n, how);
      break;
    }
    case addn:
    case muln:
    case subn:
    case orn:
    case xorn:
    case andn: retype_binary(n, how); break;
    case typeconvn: {
      auto& c = node_as<ttypeconvnode>(n);
      c.targetdef = todef;
      c.resultdef = nullptr;
      c.convtype = tc_none;
      typecheckpass(n);
      break;
    }
    case unaryminusn:
    case notn: {
      n->flags.exclude(nf_internal);
      auto& u = node_as<tunarynode>(n);
      if (!how.forceunsigned && is_signed(n->resultdef)) {
        retype_to_32bits(u.left, how.signedtype, tretype32{false, how.signedtype, how.unsignedtype});
        n->resultdef = how.signedtype;
      } else {
        retype_to_32bits(u.left, how.unsignedtype, how);
        n->resultdef = how.unsignedtype;
      }
      break;
    }
    default: inserttypeconv_internal(n, todef);
  }
}

// Whether the type check of a new integer conversion with its kind preset
// (tc_int_2_int) keeps the node as it is, with its target type: the
// operand is checked without error and no constant; neither type is
// currency (scaled) and their kinds differ (no equal types); the 32-bit
// narrowing does not apply or cannot succeed; the operand is no
// Boolean-to-integer conversion (merged into this one).
bool integer_conversion_stays(const ttypeconvnode& c) {
  const tnode* op = c.left.get();
  const tdef* from = op->resultdef;
  const tdef* to = c.targetdef;
  if (c.convtype != tc_int_2_int || c.flags.contains(nf_absolute) || op->flags.contains(nf_error)) return false;
  if (!is_integer(from) || !is_integer(to) || is_currency(from) || is_currency(to)) return false;
  const tordtype fk = ordkind(from);
  const tordtype tk = ordkind(to);
  if (fk == tk || fk == customint || tk == customint) return false;
  switch (op->nodetype) {
    case ordconstn:
    case realconstn:
    case pointerconstn:
    case stringconstn:
    case niln: return false;
    case typeconvn: return false;
    default: break;
  }
  return !(to->size() <= 4 && is_64bitint(from) && is_narrowable_op(op->nodetype)) || divides_by_both_signs(op);
}

}  // namespace

tnodeptr ttypeconvnode::simplify_integer() {
  if (convtype != tc_int_2_int && convtype != tc_int_2_bool && convtype != tc_bool_2_int) return nullptr;
  if (localswitches.contains(ls_check_overflow) || localswitches.contains(ls_check_range)) return nullptr;
  if (resultdef->typ != pointerdef && resultdef->typ != orddef && resultdef->typ != enumdef) return nullptr;
  if (resultdef->size() <= 4 && is_64bitint(left->resultdef) && is_narrowable_op(left->nodetype)) {
    tfits_in_32bits fits;
    const bool divmod = left->nodetype == divn || left->nodetype == modn;
    if (fits.run(left.get()) && (!divmod || divmod_narrows(left.get(), !fits.needsigned)))
      retype_to_32bits(left, generrordef.get(), tretype32{!fits.needsigned, s32inttype, u32inttype});
  }
  if (equal_defs(left->resultdef, resultdef)) return std::move(left);
  if (convtype == tc_int_2_int && left->nodetype == typeconvn &&
      node_as<ttypeconvnode>(left).convtype == tc_bool_2_int) {
    auto& inner = node_as<ttypeconvnode>(left);
    inner.targetdef = resultdef;
    inner.resultdef = resultdef;
    return std::move(left);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// First pass

tnodeptr ttypeconvnode::pass_1() {
  if (signedptrwarn) cgmessage(type_w_convertingpointerssigned);
  firstpass(left);
  if (codegenerror) return nullptr;
  expectloc = left->expectloc;
  if (flags.contains(nf_explicit)) {
    auto* to = cast<tstoreddef>(resultdef);
    if ((!to->is_intregable() && !to->is_const_intregable() && !to->is_fpuregable()) ||
        (left->resultdef->typ == floatdef && resultdef->typ != floatdef))
      make_not_regable(left.get(), {rgi_addr_regable});
  }
  return first_call_helper(convtype);
}

tnodeptr ttypeconvnode::first_call_helper(tconverttype c) {
  using first = tnodeptr (ttypeconvnode::*)();
  static const std::array<first, tconverttype_count> table = {nullptr,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_string_to_string,
                                                              &ttypeconvnode::first_char_to_string,
                                                              &ttypeconvnode::first_char_to_chararray,
                                                              nullptr,
                                                              &ttypeconvnode::first_cchar_to_pchar,
                                                              &ttypeconvnode::first_cstring_to_pchar,
                                                              &ttypeconvnode::first_cstring_to_int,
                                                              &ttypeconvnode::first_ansistring_to_pchar,
                                                              &ttypeconvnode::first_string_to_chararray,
                                                              nullptr,
                                                              &ttypeconvnode::first_array_to_pointer,
                                                              &ttypeconvnode::first_pointer_to_array,
                                                              &ttypeconvnode::first_int_to_int,
                                                              &ttypeconvnode::first_int_to_bool,
                                                              &ttypeconvnode::first_bool_to_bool,
                                                              &ttypeconvnode::first_bool_to_int,
                                                              &ttypeconvnode::first_real_to_real,
                                                              &ttypeconvnode::first_int_to_real,
                                                              nullptr,
                                                              &ttypeconvnode::first_proc_to_procvar,
                                                              &ttypeconvnode::first_nil_to_methodprocvar,
                                                              &ttypeconvnode::first_arrayconstructor_to_set,
                                                              &ttypeconvnode::first_set_to_set,
                                                              &ttypeconvnode::first_cord_to_pointer,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_class_to_intf,
                                                              &ttypeconvnode::first_char_to_char,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_nothing,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              nullptr,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_nothing,
                                                              &ttypeconvnode::first_nothing};
  const first f = table[c];
  if (!f) internalerror(200312081);
  return (this->*f)();
}

tnodeptr ttypeconvnode::first_nothing() { return nullptr; }

tnodeptr ttypeconvnode::first_int_to_int() {
  expectloc = left->expectloc;
  if (is_void(left->resultdef)) return nullptr;
  const TCGLoc l = left->expectloc;
  const bool bitfield = l >= LOC_SUBSETREG && l <= LOC_CSUBSETREF;
  if (l != LOC_REGISTER && (resultdef->size() > left->resultdef->size() || bitfield))
    expectloc = LOC_REGISTER;
  else if (l == LOC_CREGISTER && resultdef->size() < left->resultdef->size())
    expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_cstring_to_pchar() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_cstring_to_int() { internalerror(200510014); }

tnodeptr ttypeconvnode::first_string_to_chararray() {
  expectloc = left->expectloc;
  return nullptr;
}

tnodeptr ttypeconvnode::first_char_to_string() {
  // not built: the 256 bytes of a short-string result added to the routine's stack estimate (nothing reads it)
  expectloc = LOC_REFERENCE;
  return nullptr;
}

tnodeptr ttypeconvnode::first_char_to_chararray() {
  if (resultdef->size() == 1) return nullptr;
  tnodeptr n = std::move(left);
  inserttypeconv(n, cshortstringtype);
  inserttypeconv(n, resultdef);
  return n;
}

tnodeptr ttypeconvnode::first_array_to_pointer() {
  make_not_regable(left.get(), {rgi_addr_regable});
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_int_to_real() {
  // Without a conversion instruction: the software floating-point helper.
  std::string name;
  if (is_currency(left->resultdef)) {
    left->resultdef = s64inttype;
    name = "int64_to_";
  } else if (is_64bitint(left->resultdef)) {
    name = is_signed(left->resultdef) ? "int64_to_" : "qword_to_";
  } else {
    if (is_signed(left->resultdef)) {
      name = "int32_to_";
    } else {
      inserttypeconv_internal(left, s64inttype);
      firstpass(left);
      name = "int64_to_";
    }
  }
  name += is_double(resultdef) ? "float64" : "float32";
  tnodeptr call = ccallnode.createintern(name, ccallparanode.create(std::move(left), nullptr));
  tnodeptr r = ctypeconvnode.create_internal(std::move(call), resultdef);
  firstpass(r);
  return r;
}

tnodeptr ttypeconvnode::first_real_to_real() {
  expectloc = LOC_MMREGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_pointer_to_array() {
  expectloc = LOC_REFERENCE;
  return nullptr;
}

tnodeptr ttypeconvnode::first_cchar_to_pchar() { internalerror(200104021); }

namespace {

bool keeps_operand_place(const ttypeconvnode& n) {
  const TCGLoc l = n.left->expectloc;
  return n.flags.contains(nf_explicit) && n.resultdef->size() == n.left->resultdef->size() &&
         (l == LOC_CREGISTER || l == LOC_CREFERENCE || l == LOC_REFERENCE);
}

}  // namespace

tnodeptr ttypeconvnode::first_bool_to_int() {
  expectloc = keeps_operand_place(*this) ? left->expectloc : LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_int_to_bool() {
  if (keeps_operand_place(*this)) {
    expectloc = left->expectloc;
    return nullptr;
  }
  const tdef* from = left->resultdef;
  if (!is_boolean(from) && from->size() > 8 && from->size() != resultdef->size() && is_cbool(resultdef)) {
    left = ctypeconvnode.create_internal(std::move(left), s32inttype);
    firstpass(left);
    return nullptr;
  }
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_bool_to_bool() {
  const TCGLoc l = left->expectloc;
  if ((l == LOC_JUMP || l == LOC_FLAGS) && !is_cbool(resultdef)) {
    expectloc = l;
    return nullptr;
  }
  if (resultdef->size() == left->resultdef->size() && is_cbool(resultdef) == is_cbool(left->resultdef))
    return first_bool_to_int();
  return first_int_to_bool();
}

tnodeptr ttypeconvnode::first_proc_to_procvar() {
  const auto* target = cast<tabstractprocdef>(resultdef);
  expectloc = target->is_addressonly() ? LOC_REGISTER : left->expectloc;
  return nullptr;
}

tnodeptr ttypeconvnode::first_nil_to_methodprocvar() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_set_to_set() {
  if (left->nodetype == setconstn) {
    auto& c = node_as<tsetconstnode>(left);
    c.typedef_ = cast<tsetdef>(resultdef);
    c.resultdef = resultdef;
    return std::move(left);
  }
  const auto* from = cast<tsetdef>(left->resultdef);
  const auto* to = cast<tsetdef>(resultdef);
  if (from->size() == to->size() && from->setbase == to->setbase) return std::move(left);
  // The helper reads the operand from memory.
  if (left->expectloc != LOC_REFERENCE && left->expectloc != LOC_CREFERENCE) {
    tdef* def = left->resultdef;
    left = value_in_temp(def, std::move(left));
    firstpass(left);
  }
  const auto sint = [](int64_t v) { return cordconstnode.create(Tconstexprint(v), sinttype, false); };
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(resultdef, resultdef->size(), tt_persistent, true);
  ttempcreatenode* tp = temp.get();
  addstatement(last, std::move(temp));
  const int64_t fromsize = left->resultdef->size();
  tnodeptr params = ccallparanode.create(
      sint(from->setbase / 8 - to->setbase / 8),
      ccallparanode.create(
          sint(to->size()),
          ccallparanode.create(ctemprefnode.create(tp),
                               ccallparanode.create(sint(fromsize),
                                                    ccallparanode.create(std::move(left), nullptr)))));
  addstatement(last, ccallnode.createintern("zrk_varset_load", std::move(params)));
  addstatement(last, ctempdeletenode.create_normal_temp(tp));
  addstatement(last, ctemprefnode.create(tp));
  return block;
}

tnodeptr ttypeconvnode::first_cord_to_pointer() { internalerror(200104043); }

tnodeptr ttypeconvnode::first_ansistring_to_pchar() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_arrayconstructor_to_set() { internalerror(200104022); }

// An interface the class delegates to a property is the value of its
// field or getter (an interface, or an instance converted in turn).
tnodeptr ttypeconvnode::first_class_to_intf() {
  for (auto* k = cast<tobjectdef>(left->resultdef); k; k = k->parent) {
    TImplementedInterface* ii = find_implemented_interface(k, cast<tobjectdef>(resultdef));
    if (!ii) continue;
    if (ii->entry_kind == et_standard) break;
    tnodeptr value;
    if (ii->entry_kind == et_fieldvalue || ii->entry_kind == et_fieldvalueclass) {
      value = csubscriptnode.create(ii->implements_field, std::move(left));
    } else {
      // The getter of the property, called on the instance.
      auto* ps = cast<tpropertysym>(ii->implements_getter);
      tsym* getter = ps->propaccesslist[palt_read]->firstsym->sym;
      value = ccallnode.create(nullptr, cast<tprocsym>(getter), getter->owner, std::move(left), {}, nullptr);
    }
    tnodeptr n = ctypeconvnode.create_internal(std::move(value), resultdef);
    typecheckpass(n);
    firstpass(n);
    return n;
  }
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr ttypeconvnode::first_char_to_char() {
  std::string name;
  if (is_char(resultdef) && is_widechar(left->resultdef))
    name = "zrk_uchar_to_char";
  else if (is_widechar(resultdef) && is_char(left->resultdef))
    name = "zrk_char_to_uchar";
  else
    internalerror(2007081201);
  tnodeptr call = ccallnode.createintern(name, ccallparanode.create(std::move(left), nullptr));
  firstpass(call);
  return call;
}

tnodeptr ttypeconvnode::first_string_to_string() {
  const auto* from = cast<tstringdef>(left->resultdef);
  const auto* to = cast<tstringdef>(resultdef);
  const std::string name = std::string("zrk_") + from->stringtypname() + "_to_" + to->stringtypname();
  tnodeptr operand = std::move(left);
  if (to->stringtype == st_shortstring)
    return shortstring_result_block(name, [&](tnodeptr dest) {
      return ccallparanode.create(std::move(operand), ccallparanode.create(std::move(dest), nullptr));
    });
  tnodeptr params = ccallparanode.create(std::move(operand), nullptr);
  if (to->stringtype == st_ansistring)
    params = ccallparanode.create(codepage_const(resultdef), std::move(params));
  return ccallnode.createinternres(name, std::move(params), resultdef);
}

// ---------------------------------------------------------------------------
// Queries, copy and log

void ttypeconvnode::mark_write() {
  if (left) left->mark_write();
}

bool ttypeconvnode::docompare(const tnode* p) const {
  const auto* o = cast<ttypeconvnode>(p);
  // The types asked both ways, so that a = b exactly when b = a.
  return tunarynode::docompare(p) && convtype == o->convtype && convnodeflags == o->convnodeflags &&
         same_checking(this, o) && equal_defs(targetdef, o->targetdef) && equal_defs(o->targetdef, targetdef);
}

tnodeptr ttypeconvnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<ttypeconvnode>(p);
  n.convtype = convtype;
  n.convnodeflags = convnodeflags;
  n.targetdef = targetdef;
  return p;
}

void ttypeconvnode::printnodeinfo(std::ostream& t) const {
  tunarynode::printnodeinfo(t);
  t << ", convtype = " << converttype2str[convtype] << ", convnodeflags = [";
  bool first = true;
  for (int i = 0; i < ttypeconvnodeflag_count; ++i) {
    if (!convnodeflags.contains(static_cast<ttypeconvnodeflag>(i))) continue;
    if (!first) t << ',';
    t << typeconvnodeflag2str[static_cast<size_t>(i)];
    first = false;
  }
  t << ']';
}

bool ttypeconvnode::retains_value_location() const {
  const tdef* from = left ? left->resultdef : nullptr;
  if (!from) return false;
  if (convtype == tc_equal || is_void_or_formal(from)) return true;
  const tdef* to = resultdef ? resultdef : targetdef;
  switch (convtype) {
    case tc_int_2_int:
      if (to->size() == from->size() && !is_bitpacked_access(left.get())) return true;
      return current_settings.modeswitches.contains(m_tp) && to->size() < from->size();
    case tc_int_2_bool:
    case tc_bool_2_bool:
    case tc_bool_2_int: return flags.contains(nf_explicit) && to->size() == from->size();
    case tc_elem_2_openarray: return true;
    default: return false;
  }
}

bool ttypeconvnode::assign_allowed() {
  // The elements of a dynamic array passed as an open array are its own.
  if (convtype == tc_dynarray_2_openarray) return true;
  if (!retains_value_location()) return false;
  const tdef* from = left->resultdef;
  const tdef* to = resultdef;
  const bool keeps_register =
      !is_open_array(to) &&
      (to->size() > from->size() ||
       (to->size() == from->size() && (to->size() >= 8 || is_signed(to) == is_signed(from))));
  if (!keeps_register) make_not_regable(left.get(), {rgi_addr_regable});
  return true;
}

tnodeptr ttypeconvnode::createforcopy() const { return tnodeptr(new ttypeconvnode()); }

// ---------------------------------------------------------------------------
// is and as

namespace {

// The class that the right side of is and as names: a class type or a
// class-reference value; none otherwise.
tdef* asis_class(const tnode* right) {
  tdef* d = right->resultdef;
  if (right->nodetype == typen && is_class(d)) return d;
  if (auto* ref = dyn_cast<tclassrefdef>(d); ref && is_class(ref->pointeddef)) return ref->pointeddef;
  return nullptr;
}

// The class record the right side names: a class type becomes the load of
// its record, a class-reference value stays.
tnodeptr class_record_of(tnodeptr right) {
  return right->nodetype == typen ? tnodeptr(cloadvmtaddrnode.create(std::move(right))) : std::move(right);
}

// zrk_do_is or zrk_do_as with (head first) the instance and the class
// record of the right side.
tnodeptr asis_helper_call(const char* name, tnodeptr& left, tnodeptr& right, tdef* resultdef) {
  tnodeptr vmt = class_record_of(std::move(right));
  return ccallnode.createinternres(
      name, ccallparanode.create(std::move(left), ccallparanode.create(std::move(vmt), nullptr)), resultdef);
}

// The sealed class that the right side names by its type, or none.
tobjectdef* sealed_class_of(const tnode* right) {
  const tnode* t = right;
  if (t->nodetype == loadvmtaddrn) t = cast<tunarynode>(t)->left.get();
  if (!t || t->nodetype != typen || !is_class(t->resultdef)) return nullptr;
  auto* od = cast<tobjectdef>(t->resultdef);
  return od->object_options.contains(oo_is_sealed) ? od : nullptr;
}

}  // namespace

tnodeptr tasisnode::pass_typecheck() {
  typecheckpass(right);
  typecheckpass(left);
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (codegenerror || target_specific_typecheck()) return nullptr;
  tdef* ld = left->resultdef;
  if (tdef* cls = asis_class(right.get())) {
    if (!is_interfacecom(ld)) {
      if (!is_class(ld) && left->nodetype != niln)
        cgmessage1(type_e_classcominterfacetype, ld->gettypename());
      else if (left->nodetype != niln && !def_is_related(ld, cls) && !def_is_related(cls, ld))
        cgmessage2(type_e_classobjecttypesnot, fulltypename(ld, cls), fulltypename(cls, ld));
    }
    resultdef = nodetype == isn ? pasbool1type : cls;
    return nullptr;
  }
  tdef* rd = right->resultdef;
  if (!is_interface(rd) && !is_dispinterface(rd)) {
    cgmessage1(type_e_classinterfacetype, rd->gettypename());
    return cerrornode.create();
  }
  resultdef = nodetype == isn ? pasbool1type : rd;
  if (!is_class(ld) && !is_interfacecom(ld)) {
    cgmessage1(type_e_classcominterfacetype, ld->gettypename());
    return nullptr;
  }
  if (right->nodetype == typen) {
    // The interface is known by its identifier: the text of a CORBA one,
    // the GUID of any other.
    auto* intf = cast<tobjectdef>(rd);
    if (is_interfacecorba(intf)) {
      if (!intf->iid_str) internalerror(201006131);
      auto str = cstringconstnode.createstr(*intf->iid_str);
      str->changestringtype(cshortstringtype);
      right = std::move(str);
    } else {
      if (!intf->iid_guid) internalerror(201006132);
      if (!intf->object_options.contains(oo_has_valid_guid))
        cgmessage1(type_e_interfacetypenovalidguid, intf->gettypename());
      right = cguidconstnode.create(*intf->iid_guid);
    }
    typecheckpass(right);
  }
  return nullptr;
}

namespace {

// The helper of is and as when an interface takes part.
const char* intf_asis_helper(bool is, const tnode* left, const tnode* right) {
  const bool class_left = is_class(left->resultdef);
  if (class_left && is_shortstring(right->resultdef)) return is ? "zrk_class_is_corbaintf" : "zrk_class_as_corbaintf";
  if (class_left) return is ? "zrk_class_is_intf" : "zrk_class_as_intf";
  if (right->resultdef->typ == classrefdef) return is ? "zrk_intf_is_class" : "zrk_intf_as_class";
  return is ? "zrk_intf_is" : "zrk_intf_as";
}

bool class_asis(const tnode* left, const tnode* right) {
  return (is_class(left->resultdef) || left->nodetype == niln) && asis_class(right) != nullptr;
}

// The helper call with the instance (or interface) first, then the class
// record, the GUID or the identifier text.
tnodeptr intf_asis_call(const char* name, tnodeptr& left, tnodeptr& right) {
  tnodeptr r = right->nodetype == typen ? tnodeptr(cloadvmtaddrnode.create(std::move(right))) : std::move(right);
  tnodeptr l = ctypeconvnode.create_internal(std::move(left), voidpointertype);
  return ccallnode.createintern(name, ccallparanode.create(std::move(r), ccallparanode.create(std::move(l), nullptr)));
}

}  // namespace

tnodeptr tisnode::pass_1() {
  right->flags.include(nf_ignore_for_wpo);
  if (class_asis(left.get(), right.get())) {
    // A sealed class has no descendants: an instance of its type is one
    // of it when it is not nil and has its class record.
    if (tobjectdef* sealed = sealed_class_of(right.get()); sealed && equal_defs(left->resultdef, sealed)) {
      const auto test = [&](tnodeptr a, tnodeptr b) {
        tnodeptr notnil = caddnode.create_internal(unequaln, std::move(a), cnilnode.create());
        tnodeptr same = caddnode.create_internal(equaln, cloadvmtaddrnode.create(std::move(b)),
                                                 class_record_of(std::move(right)));
        return tnodeptr(caddnode.create_internal(andn, std::move(notnil), std::move(same)));
      };
      if (!might_have_sideeffects(left.get()) && node_complexity(left.get()) < 3) {
        tnodeptr copy = left->getcopy();
        return test(std::move(copy), std::move(left));
      }
      tstatementnode* last = nullptr;
      auto block = internalstatements(last);
      tdef* ld = left->resultdef;
      auto temp = ctempcreatenode.create(ld, ld->size(), tt_persistent, true);
      ttempcreatenode* tp = temp.get();
      addstatement(last, std::move(temp));
      addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(tp), std::move(left)));
      addstatement(last, test(ctemprefnode.create(tp), ctemprefnode.create(tp)));
      return block;
    }
    return asis_helper_call("zrk_do_is", left, right, resultdef);
  }
  tdef* target = resultdef;
  const char* name = intf_asis_helper(true, left.get(), right.get());
  return ctypeconvnode.create_internal(intf_asis_call(name, left, right), target);
}

tnodeptr tisnode::createforcopy() const { return tnodeptr(new tisnode()); }

// The conversion is kept in helpercall, which the code generator generates
// in place of the node.
tnodeptr tasnode::pass_1() {
  if (right) right->flags.include(nf_ignore_for_wpo);
  if (helpercall) return nullptr;
  if (class_asis(left.get(), right.get())) {
    helpercall = asis_helper_call("zrk_do_as", left, right, resultdef);
  } else {
    const char* name = intf_asis_helper(false, left.get(), right.get());
    helpercall = ctypeconvnode.create_internal(intf_asis_call(name, left, right), resultdef);
  }
  left = nullptr;
  right = nullptr;
  firstpass(helpercall);
  if (!codegenerror) expectloc = helpercall->expectloc;
  return nullptr;
}

bool tasnode::docompare(const tnode* p) const {
  return tasisnode::docompare(p) && equal_nodes(helpercall.get(), cast<tasnode>(p)->helpercall.get());
}

tnodeptr tasnode::dogetcopy() const {
  tnodeptr p = tasisnode::dogetcopy();
  node_as<tasnode>(p).helpercall = helpercall ? helpercall->getcopy() : nullptr;
  return p;
}

tnodeptr tasnode::createforcopy() const { return tnodeptr(new tasnode()); }

// ---------------------------------------------------------------------------
// Array constructor to set

namespace {

// The state of one constructor being turned into a set.
class tsetbuilder {
 public:
  explicit tsetbuilder(bool hasitems) : lowest_(hasitems ? INT64_MAX : 0) {}

  tnodeptr run(tnodeptr node, bool freelist);

 private:
  void add_set_value(int32_t value);
  void widen_set_range(tdef* def, bool clamp);
  void element(tnodeptr start, tnodeptr end);
  void range(tnodeptr start, tnodeptr end);
  void single(tnodeptr start);
  void string_element(tnodeptr start);
  bool widechar_to_char(tnodeptr& n);
  tdef* target() const { return elemdef_ ? elemdef_ : u8inttype; }
  void join(tnodeptr e) { setexpr_ = caddnode.create(addn, std::move(setexpr_), std::move(e)); }

  tconstset setbits_{};
  int64_t lowest_;
  int64_t highest_ = 0;
  tdef* elemdef_ = nullptr;
  tnodeptr setexpr_;
  tsetconstnode* constant_ = nullptr;
};

// ISO and Extended Pascal allow an element more than once and
// overlapping ranges.
bool duplicate_elements_allowed() {
  const tmodeswitches& m = current_settings.modeswitches;
  return m.contains(m_iso) || m.contains(m_extendedpascal);
}

void tsetbuilder::add_set_value(int32_t value) {
  if (value < 0 || value > 255) message(parser_e_rangecheckerrorset);
  if (value > highest_) highest_ = value;
  if (value < lowest_) lowest_ = value;
  const auto u = static_cast<uint32_t>(value);
  uint8_t& byte = setbits_[(u >> 3) & 31];
  const auto bit = static_cast<uint8_t>(1u << (u & 7));
  if (value >= 0 && value <= 255 && (byte & bit) && !duplicate_elements_allowed())
    message(parser_e_rangecheckerrorset);
  byte |= bit;
}

void tsetbuilder::widen_set_range(tdef* def, bool clamp) {
  if (const auto* od = dyn_cast<torddef>(def)) {
    const int64_t lo = od->low.svalue();
    // QWord's high bound read as signed would be -1: it saturates instead.
    const int64_t hi = od->high.isnegative() || od->high.uvalue <= static_cast<uint64_t>(INT64_MAX)
                           ? od->high.svalue()
                           : INT64_MAX;
    if (hi < highest_ && lo > lowest_) return;
    if (is_widechar(def)) {
      highest_ = 255;
      lowest_ = 0;
      if (!elemdef_) elemdef_ = def;
      return;
    }
    if (hi >= highest_) highest_ = hi;
    if (lo <= lowest_) lowest_ = lo;
    if (!elemdef_) elemdef_ = highest_ > 255 || lo < 0 ? u8inttype : def;
    highest_ = std::min<int64_t>(highest_, 255);
    lowest_ = std::max<int64_t>(lowest_, 0);
  } else if (auto* ed = dyn_cast<tenumdef>(def)) {
    const int64_t lo = ed->min();
    const int64_t hi = ed->max();
    if (hi < highest_ && lo > lowest_) return;
    // The whole enumeration, so that constants outside a subrange of the
    // first element come after it ([e, red]).
    if (!elemdef_) elemdef_ = ed->getbasedef();
    if (hi >= highest_) highest_ = hi;
    if (lo <= lowest_) lowest_ = lo;
    if (clamp) {
      highest_ = std::min<int64_t>(highest_, 255);
      lowest_ = std::max<int64_t>(lowest_, 0);
    }
  }
}

// A 16-bit character becomes an 8-bit one; only a constant may.
bool tsetbuilder::widechar_to_char(tnodeptr& n) {
  if (!is_widechar(n->resultdef)) return true;
  const tfileposinfo saved = current_filepos;
  current_filepos = n->fileinfo;
  inserttypeconv(n, cansichartype);
  const bool ok = n->nodetype == ordconstn;
  if (!ok) incompatibletypes(cwidechartype, cansichartype);
  current_filepos = saved;
  return ok;
}

void tsetbuilder::single(tnodeptr start) {
  if (start->nodetype == ordconstn) {
    if (!is_integer(start->resultdef)) widen_set_range(start->resultdef, true);
    inserttypeconv(start, target());
    if (start->nodetype == ordconstn)
      add_set_value(static_cast<int32_t>(node_as<tordconstnode>(start).value.svalue()));
    return;
  }
  widen_set_range(start->resultdef, false);
  inserttypeconv(start, target());
  join(csetelementnode.create(std::move(start), nullptr));
}

// Elements and ranges of compatible ordinal types come in any order: a
// range after an element of another integer type ([i, 1..3]), or of a
// subrange of the same enumeration, is no conflict.
bool compatible_element_type(tdef* elemdef, tdef* d) {
  if (equal_defs(elemdef, d) || (is_integer(elemdef) && is_integer(d))) return true;
  return compare_defs(d, elemdef, nothingn) >= te_convert_l6;
}

void tsetbuilder::range(tnodeptr start, tnodeptr end) {
  if (!widechar_to_char(end)) return;
  if (elemdef_ && !compatible_element_type(elemdef_, end->resultdef)) {
    messagepos(end->fileinfo, type_e_typeconflictbetweenset);
    return;
  }
  if (start->nodetype == ordconstn && end->nodetype == ordconstn) {
    if (!is_integer(end->resultdef)) {
      if (!elemdef_)
        elemdef_ = is_enum(end->resultdef) ? cast<tenumdef>(end->resultdef)->getbasedef() : end->resultdef;
    } else {
      inserttypeconv(start, u8inttype);
      inserttypeconv(end, u8inttype);
      if (start->nodetype != ordconstn || end->nodetype != ordconstn) return;
    }
    const int64_t lo = node_as<tordconstnode>(start).value.svalue();
    const int64_t hi = node_as<tordconstnode>(end).value.svalue();
    if (hi < lo) messagepos(start->fileinfo, type_w_firstvaluesetconstructur);
    // The values are within a byte or reported, so the loop stays short.
    for (int64_t v = std::max<int64_t>(lo, -1); v <= std::min<int64_t>(hi, 256); ++v)
      add_set_value(static_cast<int32_t>(v));
    return;
  }
  widen_set_range(start->resultdef, false);
  inserttypeconv(start, target());
  widen_set_range(end->resultdef, false);
  inserttypeconv(end, target());
  join(csetelementnode.create(std::move(start), std::move(end)));
}

void tsetbuilder::string_element(tnodeptr start) {
  if (start->nodetype != stringconstn) {
    message(parser_e_illegalexpression);
  } else if (!elemdef_ || !is_char(elemdef_)) {
    message(type_e_typeconflictbetweenset);
  } else {
    const auto& sc = node_as<tstringconstnode>(start);
    for (int64_t i = 0; i < sc.len; ++i) add_set_value(static_cast<uint8_t>(sc.strdata[static_cast<size_t>(i)]));
  }
  if (!elemdef_) elemdef_ = cansichartype;
}

void tsetbuilder::element(tnodeptr start, tnodeptr end) {
  // A literal of characters is typed as a character array.
  if (start->nodetype == stringconstn) {
    string_element(std::move(start));
    return;
  }
  switch (start->resultdef->typ) {
    case orddef:
    case enumdef:
      if (!widechar_to_char(start)) return;
      if (end)
        range(std::move(start), std::move(end));
      else
        single(std::move(start));
      return;
    case stringdef: string_element(std::move(start)); return;
    default: message(type_e_ordinalexpression); return;
  }
}

tnodeptr tsetbuilder::run(tnodeptr node, bool freelist) {
  auto c = csetconstnode.create(&setbits_, nullptr);
  constant_ = c.get();
  setexpr_ = std::move(c);
  const bool hasitems = cast<tbinarynode>(*node).left != nullptr;
  if (hasitems) {
    tnodeptr list = std::move(node);
    while (list) {
      auto& item = cast<tbinarynode>(*list);
      tnodeptr start;
      tnodeptr end;
      if (auto* r = dyn_cast<tarrayconstructorrangenode>(item.left)) {
        start = std::move(r->left);
        end = std::move(r->right);
      } else {
        start = std::move(item.left);
      }
      typecheckpass(start);
      set_varstate(start.get(), vs_read, {vuf_needs_value});
      if (end) {
        typecheckpass(end);
        set_varstate(end.get(), vs_read, {vuf_needs_value});
      }
      if (codegenerror) break;
      const tfileposinfo saved = current_filepos;
      current_filepos = start->fileinfo;
      element(std::move(start), std::move(end));
      current_filepos = saved;
      tnodeptr next = std::move(item.right);
      if (!freelist) list.release();
      list = std::move(next);
    }
    if (!freelist) list.release();
  } else if (!freelist) {
    node.release();
  }
  // The accumulated bits are the constant's value.
  *constant_->setdata = setbits_;
  if (hasitems)
    constant_->typedef_ = csetdef.create(elemdef_ ? elemdef_ : u8inttype, lowest_, highest_, true);
  else
    constant_->typedef_ = csetdef.create(nullptr, 0, 0, true);
  typecheckpass(setexpr_);
  return std::move(setexpr_);
}

bool can_be_set_element(const tnode* e, bool isend) {
  const tdef* d = e->resultdef;
  if (!d) return false;
  if (d->typ == stringdef || e->nodetype == stringconstn) return !isend && e->nodetype == stringconstn;
  if (d->typ != orddef && d->typ != enumdef) return false;
  if (is_widechar(d)) return isa<tordconstnode>(e) && cast<tordconstnode>(e)->value.uvalue <= 255;
  return true;
}

}  // namespace

tnodeptr arrayconstructor_to_set(tnodeptr node, bool freelist) {
  if (!node || node->nodetype != arrayconstructn) internalerror(200205105);
  const bool hasitems = cast<tbinarynode>(*node).left != nullptr;
  return tsetbuilder(hasitems).run(std::move(node), freelist);
}

void arrayconstructor_to_set(tnodeptr& node) { node = arrayconstructor_to_set(std::move(node), true); }

bool arrayconstructor_can_be_set(const tnode* node) {
  if (!node) internalerror(2015050401);
  const auto* head = cast<tbinarynode>(node);
  if (!head->left) {
    if (head->right) internalerror(2015050103);
    return true;
  }
  for (const tnode* hp = node; hp; hp = cast<tbinarynode>(hp)->right.get()) {
    const tnode* e = cast<tbinarynode>(hp)->left.get();
    if (const auto* r = dyn_cast<tarrayconstructorrangenode>(e)) {
      if (!can_be_set_element(r->left.get(), false)) return false;
      const bool stringstart = r->left->resultdef->typ == stringdef || r->left->nodetype == stringconstn;
      if (!stringstart && !can_be_set_element(r->right.get(), true)) return false;
    } else if (!can_be_set_element(e, false)) {
      return false;
    }
  }
  return true;
}

}  // namespace zrk
