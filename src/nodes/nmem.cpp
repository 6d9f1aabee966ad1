#include "nodes/nmem.h"

#include "codegen/procinfo.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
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

tloadvmtaddrnodeclass cloadvmtaddrnode;
tloadparentfpnodeclass cloadparentfpnode;
taddrnodeclass caddrnode;
tderefnodeclass cderefnode;
tsubscriptnodeclass csubscriptnode;
tvecnodeclass cvecnode;

void nmem_initialization() {
  cloadvmtaddrnode = tloadvmtaddrnodeclass::class_of<tloadvmtaddrnode>();
  cloadparentfpnode = tloadparentfpnodeclass::class_of<tloadparentfpnode>();
  caddrnode = taddrnodeclass::class_of<taddrnode>();
  cderefnode = tderefnodeclass::class_of<tderefnode>();
  csubscriptnode = tsubscriptnodeclass::class_of<tsubscriptnode>();
  cvecnode = tvecnodeclass::class_of<tvecnode>();
}

namespace {

constexpr std::array<const char*, taddrnodeflag_count> addrnodeflag2str = {"anf_ofs", "anf_typedaddr"};

// Variables of these types are references to their data, so a write
// through them does not write the variable itself.
bool is_reference_type(const tdef* d) { return d && is_implicit_pointer_object_type(d); }
bool is_array_reference_type(const tdef* d) { return d && is_implicit_array_pointer(d); }

bool classic_procvars() { return current_settings.modeswitches.contains(m_classicprocvars); }

// Where an absolute variable placed at an address lies, or a field of one
// (through any field accesses); misaligned when a bit-packed field on the
// way does not start on a byte.
struct tfixedaddress {
  bool fixed = false;
  bool misaligned = false;
  uint64_t address = 0;
};

// The byte offset of the field accesses from p down to the record they
// start from, which p is left at.
uint64_t field_offsets(const tnode*& p, tfixedaddress& r) {
  uint64_t offset = 0;
  while (const auto* s = dyn_cast_or_null<tsubscriptnode>(p)) {
    if (!s->left || !s->fieldsym) {
      p = nullptr;
      break;
    }
    int64_t field = s->fieldsym->fieldoffset;
    if (is_packed_record_or_object(s->left->resultdef)) {
      if (field % 8 != 0) r.misaligned = true;
      field /= 8;
    }
    offset += static_cast<uint64_t>(field);
    p = s->left.get();
  }
  return offset;
}

tfixedaddress fixed_address(const tnode* p) {
  tfixedaddress r;
  const uint64_t offset = field_offsets(p, r);
  const auto* load = dyn_cast_or_null<tloadnode>(p);
  if (!load) return r;
  const auto* a = dyn_cast_or_null<tabsolutevarsym>(load->symtableentry);
  if (!a || a->abstyp != toaddr) return r;
  r.fixed = true;
  r.address = a->addroffset + offset;
  return r;
}

// A field of a record reached through nil: nil^ of a record type, or nil^
// converted to a record type, at the bottom of the field accesses; its
// offset is the field's address.
tfixedaddress nil_record_field(const tnode* p) {
  tfixedaddress r;
  if (!isa_and_nonnull<tsubscriptnode>(p)) return r;
  const uint64_t offset = field_offsets(p, r);
  if (!p || !p->resultdef || p->resultdef->typ != recorddef) return r;
  if (const auto* conv = dyn_cast<ttypeconvnode>(p)) p = conv->left.get();
  const auto* deref = dyn_cast_or_null<tderefnode>(p);
  if (!deref || !isa_and_nonnull<tnilnode>(deref->left.get())) return r;
  r.fixed = true;
  r.address = offset;
  return r;
}

bool range_checking() { return current_settings.localswitches.contains(ls_check_range); }

// The location of a field of a record that lies in a register (or is a
// constant): a part of the register while the record fits one.
TCGLoc field_location(const tnode& record) {
  switch (record.expectloc) {
    case LOC_CONSTANT:
    case LOC_REGISTER:
    case LOC_FPUREGISTER:
    case LOC_CFPUREGISTER:
    case LOC_MMREGISTER:
    case LOC_CMMREGISTER:
    case LOC_SUBSETREG: return record.resultdef->size() > 8 ? LOC_REFERENCE : LOC_SUBSETREG;
    case LOC_CREGISTER:
    case LOC_CSUBSETREG: return LOC_CSUBSETREG;
    case LOC_CREFERENCE:
    case LOC_REFERENCE: return record.expectloc;
    default: internalerror(20060521);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// tloadvmtaddrnode

tloadvmtaddrnode::tloadvmtaddrnode(tnodeptr l) : tunarynode(loadvmtaddrn, std::move(l)) {}

tnodeptr tloadvmtaddrnode::pass_typecheck() {
  typecheckpass(left);
  if (codegenerror) return nullptr;
  tdef* d = left->resultdef;
  switch (d->typ) {
    case objectdef: {
      // The class reference of an object type, named as a type or through
      // an instance.  Inside the specialisation of a generic the generic
      // stands for that specialisation; another generic cannot be named.
      tdef* target = d;
      if (d->defoptions.contains(df_generic)) {
        tabstractrecorddef* cs = current_structdef;
        if (!cs)
          message(parser_e_typecannotgeneric);
        else if (cs->defoptions.contains(df_specialization) && cs->genericdef == d)
          target = cs;
        else if (cs->defoptions.contains(df_specialization))
          cgmessage(parser_e_typecannotgeneric);
      }
      resultdef = cclassrefdef.create(target);
      break;
    }
    case classrefdef: resultdef = d; break;
    default:
      cgmessage(parser_e_pointerobjectexpected);
      resultdef = voidpointertype;
      break;
  }
  return nullptr;
}

tnodeptr tloadvmtaddrnode::pass_1() {
  if (left->nodetype != typen &&
      (is_objcclass(left->resultdef) || is_objcprotocol(left->resultdef) || is_objcclassref(left->resultdef))) {
    // The class of an Objective-C object (the metaclass of a class value)
    // is the object's isa, which the run time gives out.
    tnodeptr result;
    if (is_darwin_family(target_info.system))
      result = ctypeconvnode.create_explicit(
          ccallnode.createinternfromunit("OBJC", "OBJECT_GETCLASS", ccallparanode.create(std::move(left), nullptr)),
          resultdef);
    else
      result = objcloadbasefield(std::move(left), "ISA");
    typecheckpass(result);
    return result;
  }
  if (left->nodetype == typen && is_objcclass(left->resultdef) && !objcrawclass) {
    // An Objective-C class as a value: the class asks the run time for
    // itself ("class"), which also readies it for use.  A class without
    // that method gives its record as the message sends read it.
    auto* od = cast<tobjectdef>(left->resultdef);
    tsym* sym = nullptr;
    TSymtable* st = nullptr;
    auto* ps = searchsym_in_class(od, od, "CLASSCLASS", sym, st, {}) ? dyn_cast<tprocsym>(sym) : nullptr;
    if (ps) {
      tnodeptr result = ctypeconvnode.create_internal(
          ccallnode.create(nullptr, ps, st, dogetcopy(), tcallnodeflags{}, nullptr), resultdef);
      typecheckpass(result);
      return result;
    }
    objcrawclass = true;
  }
  // Through an instance with checks on: the checked load (whose own load
  // of the record is marked internal).
  if (left->nodetype != typen && !flags.contains(nf_internal) &&
      (current_settings.localswitches.contains(ls_check_range) ||
       current_settings.localswitches.contains(ls_check_object)))
    return ctypeconvnode.create_internal(load_vmt_for_self_node(std::move(left)), resultdef);
  // A class reference is its own class record.
  if (left->nodetype != typen && left->resultdef->typ == classrefdef) {
    tnodeptr l = std::move(left);
    l->resultdef = resultdef;
    return l;
  }
  expectloc = LOC_REGISTER;
  if (left->nodetype != typen) {
    firstpass(left);
  } else if (!flags.contains(nf_ignore_for_wpo) && wpo_current_routine_live()) {
    // The class record as a value: objects of the class may be made from it.
    tdef* d = left->resultdef;
    if (auto* cr = dyn_cast_or_null<tclassrefdef>(d)) d = cr->pointeddef;
    if (auto* od = dyn_cast_or_null<tobjectdef>(d)) od->register_maybe_created_object_type();
  }
  return nullptr;
}

bool tloadvmtaddrnode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && objcrawclass == cast<tloadvmtaddrnode>(p)->objcrawclass;
}

tnodeptr tloadvmtaddrnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  node_as<tloadvmtaddrnode>(p).objcrawclass = objcrawclass;
  return p;
}

tnodeptr tloadvmtaddrnode::createforcopy() const { return tnodeptr(new tloadvmtaddrnode()); }

// ---------------------------------------------------------------------------
// tloadparentfpnode

tloadparentfpnode::tloadparentfpnode(tprocdef* pd, tloadparentfpkind fpkind)
    : tunarynode(loadparentfpn, nullptr), parentpd(pd), kind(fpkind) {
  if (!pd) internalerror(200309288);
  // The routine whose frame is wanted encloses the current one.
  if (current_procinfo && current_procinfo->procdef &&
      current_procinfo->procdef->parast_level() < pd->parast_level())
    internalerror(200309284);
}

tloadparentfpnode::tloadparentfpnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  f.getderef(parentpdderef);
  kind = static_cast<tloadparentfpkind>(f.getenumbyte(lpk_for_load + 1));
}

void tloadparentfpnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(parentpdderef);
  f.putbyte(kind);
}

void tloadparentfpnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  parentpdderef.build(parentpd);
}

void tloadparentfpnode::derefimpl() {
  tunarynode::derefimpl();
  parentpd = parentpdderef.resolve_def<tprocdef>(procdef);
}

tnodeptr tloadparentfpnode::pass_typecheck() {
  // filled in with expressions work: the frame record type of the parent
  resultdef = parentfpvoidpointertype;
  return nullptr;
}

tnodeptr tloadparentfpnode::pass_1() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

bool tloadparentfpnode::docompare(const tnode* p) const {
  const auto* o = cast<tloadparentfpnode>(p);
  return tunarynode::docompare(p) && parentpd == o->parentpd && kind == o->kind;
}

tnodeptr tloadparentfpnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tloadparentfpnode>(p);
  n.parentpd = parentpd;
  n.kind = kind;
  return p;
}

tnodeptr tloadparentfpnode::createforcopy() const { return tnodeptr(new tloadparentfpnode()); }

// ---------------------------------------------------------------------------
// taddrnode

taddrnode::taddrnode(tnodeptr l) : tunarynode(addrn, std::move(l)) { plainfree = true; }

taddrnode::taddrnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  plainfree = true;
  f.getderef(expectedprocvarderef);
  f.getsmallset(addrnodeflags);
}

void taddrnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(expectedprocvarderef);
  f.putsmallset(addrnodeflags);
}

void taddrnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  expectedprocvarderef.build(expectedprocvar);
}

void taddrnode::derefimpl() {
  tunarynode::derefimpl();
  expectedprocvar = expectedprocvarderef.resolve_def<tprocvardef>(procvardef);
}

// Marks the operand of an address read and written.
void taddrnode::mark_operand(tnode* operand) const {
  if (!markreadwritten) return;
  set_varstate(operand, vs_written, {});
  set_varstate(operand, vs_read, {vuf_needs_value});
}

// The address of a routine or of a routine variable.
tnodeptr taddrnode::typecheck_routine_address() {
  const auto& modes = current_settings.modeswitches;
  const bool classic = modes.contains(m_classicprocvars) || modes.contains(m_macprocvars);
  tnodeptr value;
  if (left->resultdef->typ == procdef) {
    auto conv = ctypeconvnode.create_proc_to_procvar(std::move(left));
    if (classic) conv->convnodeflags.include(tcnf_proc_2_procvar_2_voidpointer);
    if (addrnodeflags.contains(anf_ofs)) conv->convnodeflags.include(tcnf_proc_2_procvar_get_offset_only);
    conv->fileinfo = fileinfo;
    value = std::move(conv);
    typecheckpass(value);
  } else {
    value = std::move(left);
  }
  if (!classic) {
    // A typed routine-variable value.
    mark_operand(value.get());
    return value;
  }
  auto* routine = cast<tabstractprocdef>(value->resultdef);
  if (routine->is_addressonly()) {
    auto code = ctypeconvnode.create_internal(std::move(value), voidcodepointertype);
    code->flags.include(nf_load_procvar);
    return code;
  }
  // Of a nested routine or a method pointer only the code address.
  if (routine->typ == procdef && routine->parast_level() <= 2) {
    cgmessage(type_e_variableidentifier);
    return cerrornode.create();
  }
  tdef* pair = routine->is_methodpointer() ? methodpointertype : nestedprocpointertype;
  tnodeptr field = genloadfield(ctypeconvnode.create_internal(std::move(value), pair), "$proc");
  typecheckpass(field);
  return field;
}

tnodeptr taddrnode::pass_typecheck() {
  typecheckpass(left);
  if (codegenerror) return nullptr;
  make_not_regable(left.get(), {rgi_addr_regable, rgi_addr_taken});
  const bool internal = flags.contains(nf_internal);
  if (is_constnode(left.get()) && !(internal && (left->nodetype == stringconstn || left->nodetype == setconstn))) {
    cgmessagepos(left->fileinfo, type_e_canttakeaddressconstant);
    return nullptr;
  }
  const auto& modes = current_settings.modeswitches;
  const bool classic = modes.contains(m_classicprocvars) || modes.contains(m_macprocvars);
  if (left->resultdef->typ == procdef || (!internal && classic && left->resultdef->typ == procvardef))
    return typecheck_routine_address();
  if (left->nodetype == loadn && node_as<tloadnode>(left).symtableentry->typ == labelsym) {
    resultdef = voidcodepointertype;
    return nullptr;
  }
  tdef* pointer = addrnodeflags.contains(anf_typedaddr) ? tpointerdef::getreusable(left->resultdef) : voidpointertype;
  // A variable at a fixed address: the address is a constant.
  if (const tfixedaddress fixed = fixed_address(left.get()); fixed.fixed) {
    if (fixed.misaligned) {
      cgmessagepos(left->fileinfo, parser_e_addresscannottakenbit);
      return nullptr;
    }
    tnodeptr c = cpointerconstnode.create(fixed.address, pointer);
    typecheckpass(c);
    return c;
  }
  if (!internal && !valid_for_addr(left.get(), true)) return nullptr;
  resultdef = pointer;
  mark_operand(left.get());
  return simplify(false);
}

tnodeptr taddrnode::simplify(bool /*forinline*/) {
  const tfixedaddress field = nil_record_field(left.get());
  if (!field.fixed || field.misaligned || !resultdef) return nullptr;
  return cpointerconstnode.create(field.address, resultdef);
}

tnodeptr taddrnode::pass_1() {
  // filled in with expressions work
  firstpass(left);
  expectloc = LOC_REGISTER;
  return nullptr;
}

void taddrnode::mark_write() {
  if (left) left->mark_write();
}

bool taddrnode::docompare(const tnode* p) const {
  const auto* o = cast<taddrnode>(p);
  return tunarynode::docompare(p) && expectedprocvar == o->expectedprocvar &&
         addrnodeflags == o->addrnodeflags;
}

tnodeptr taddrnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<taddrnode>(p);
  n.expectedprocvar = expectedprocvar;
  n.addrnodeflags = addrnodeflags;
  return p;
}

void taddrnode::printnodeinfo(std::ostream& t) const {
  tunarynode::printnodeinfo(t);
  t << ", addrnodeflags = [";
  bool first = true;
  for (int i = 0; i < taddrnodeflag_count; ++i) {
    if (!addrnodeflags.contains(static_cast<taddrnodeflag>(i))) continue;
    if (!first) t << ',';
    t << addrnodeflag2str[static_cast<size_t>(i)];
    first = false;
  }
  t << ']';
}

tnodeptr taddrnode::createforcopy() const { return tnodeptr(new taddrnode()); }

// ---------------------------------------------------------------------------
// tderefnode

tderefnode::tderefnode(tnodeptr l) : tunarynode(derefn, std::move(l)) { plainfree = true; }

tnodeptr tderefnode::pass_typecheck() {
  typecheckpass(left);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  if (classic_procvars()) maybe_call_procvar(left, true);
  tdef* d = left->resultdef;
  if (auto* pd = dyn_cast<tpointerdef>(d))
    resultdef = pd->pointeddef;
  else if (d->typ == undefineddef)
    resultdef = cundefineddef.create(true);
  else
    cgmessage(parser_e_illegalqualifier);
  return nullptr;
}

tnodeptr tderefnode::pass_1() {
  firstpass(left);
  if (!codegenerror) expectloc = LOC_REFERENCE;
  return nullptr;
}

tnodeptr tderefnode::createforcopy() const { return tnodeptr(new tderefnode()); }

// ---------------------------------------------------------------------------
// tsubscriptnode

tsubscriptnode::tsubscriptnode(tsym* varsym, tnodeptr l)
    : tunarynode(subscriptn, std::move(l)), fieldsym(dyn_cast_or_null<tfieldvarsym>(varsym)) {
  plainfree = true;
  if (varsym && varsym->typ != fieldvarsym) internalerror(2026122807);
}

tsubscriptnode::tsubscriptnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  plainfree = true;
  f.getderef(fieldsymderef);
}

void tsubscriptnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(fieldsymderef);
}

void tsubscriptnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  fieldsymderef.build(fieldsym);
}

void tsubscriptnode::derefimpl() {
  tunarynode::derefimpl();
  fieldsym = fieldsymderef.resolve_sym<tfieldvarsym>(fieldvarsym);
}

tnodeptr tsubscriptnode::pass_typecheck() {
  typecheckpass(left);
  if (codegenerror) return nullptr;
  if (classic_procvars()) maybe_call_procvar(left, true);
  resultdef = fieldsym->vardef;
  // A floating-point field keeps the record out of the integer registers.
  if (is_fpu(resultdef) && left->resultdef->typ == recorddef) make_not_regable(left.get(), {rgi_addr_regable});
  return nullptr;
}

tnodeptr tsubscriptnode::pass_1() {
  firstpass(left);
  if (codegenerror) return nullptr;
  expectloc = is_reference_type(left->resultdef) ? LOC_REFERENCE : field_location(*left);
  return nullptr;
}

void tsubscriptnode::mark_write() {
  flags.include(nf_write);
  if (left && !is_reference_type(left->resultdef)) left->mark_write();
}

bool tsubscriptnode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && fieldsym == cast<tsubscriptnode>(p)->fieldsym;
}

tnodeptr tsubscriptnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  node_as<tsubscriptnode>(p).fieldsym = fieldsym;
  return p;
}

tnodeptr tsubscriptnode::createforcopy() const { return tnodeptr(new tsubscriptnode()); }

// ---------------------------------------------------------------------------
// tvecnode

tvecnode::tvecnode(tnodeptr l, tnodeptr r) : tbinarynode(vecn, std::move(l), std::move(r)) { plainfree = true; }

tnodeptr tvecnode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  if (const auto* s = dyn_cast<tstringconstnode>(left); s && s->strkind == sck_chars)
    inserttypeconv(left, s->len < 256 ? cshortstringtype : getansistringdef());
  const tdef* ld = left->resultdef;
  if (is_dynamic_array(ld) || is_ansistring(ld) || is_wide_or_unicode_string(ld) || ld->typ == pointerdef)
    set_varstate(left.get(), vs_read, {vuf_needs_value});
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  const bool isrange = right->nodetype == rangen;
  if (!isrange) convert_index();
  mark_array_not_regable();
  switch (left->resultdef->typ) {
    case arraydef: return typecheck_array(isrange);
    case pointerdef: typecheck_pointer(isrange); break;
    case stringdef: typecheck_string(isrange); break;
    case variantdef: resultdef = cvarianttype; break;
    default: cgmessage(type_e_arraytyperequired); break;
  }
  return nullptr;
}

// The index type of a normal array: the array's own range over the kind
// of the index when they differ, so that a range check tests the array's
// bounds.
tdef* tvecnode::normal_array_index_type(tarraydef* ad) {
  tdef* rd = ad->range_def;
  tdef* id = right->resultdef;
  if (isa<tenumdef>(rd) && isa<tenumdef>(id) &&
      cast<tenumdef>(rd)->getbasedef() == cast<tenumdef>(id)->getbasedef()) {
    auto* re = cast<tenumdef>(rd);
    if (ad->low_range != re->min() || ad->high_range != re->max() || range_checking())
      return cenumdef.create_subrange(cast<tenumdef>(id)->getbasedef(), ad->low_range, ad->high_range);
    return rd;
  }
  if (isa<torddef>(rd) && isa<torddef>(id) && !is_boolean(id)) {
    const auto* ro = cast<torddef>(rd);
    const auto* io = cast<torddef>(id);
    if (io->ordtype != ro->ordtype || ro->low != Tconstexprint(ad->low_range) ||
        ro->high != Tconstexprint(ad->high_range))
      return corddef.create(io->ordtype, Tconstexprint(ad->low_range), Tconstexprint(ad->high_range), true);
  }
  return rd;
}

void tvecnode::convert_index() {
  tdef* ld = left->resultdef;
  switch (ld->typ) {
    case arraydef: {
      auto* ad = cast<tarraydef>(ld);
      if (is_variant_array(ad)) internalerror(200707031);
      if (is_open_array(ad) || is_array_constructor(ad)) {
        inserttypeconv(right, is_signed(right->resultdef) && right->nodetype != ordconstn ? sizesinttype
                                                                                         : sizeuinttype);
      } else if (is_dynamic_array(ad) || is_array_of_const(ad)) {
        inserttypeconv(right, uinttype);
      } else {
        tdef* it = normal_array_index_type(ad);
        inserttypeconv(right, it);
        if (is_integer(it) && it->size() < ptrsinttype->size() && !range_checking())
          inserttypeconv_internal(right, ptrsinttype);
      }
      break;
    }
    case pointerdef: inserttypeconv(right, cast<tpointerdef>(ld)->pointer_arithmetic_int_type()); break;
    case stringdef:
      if (is_open_string(ld))
        inserttypeconv(right, u8inttype);
      else if (is_shortstring(ld))
        inserttypeconv(
            right, corddef.create(u8bit, Tconstexprint(0), Tconstexprint(cast<tstringdef>(ld)->len), true));
      else
        inserttypeconv(right, uinttype);
      break;
    default: inserttypeconv(right, sinttype); break;
  }
}

void tvecnode::mark_array_not_regable() {
  const tdef* ld = left->resultdef;
  bool notregable = false;
  if (is_normal_array(ld))
    notregable =
        right->nodetype != ordconstn || cast<tarraydef>(ld)->elementdef()->size() != alusinttype->size();
  else
    notregable = is_shortstring(ld) || is_longstring(ld);
  if (notregable) make_not_regable(left.get(), {rgi_addr_regable});
}

tnodeptr tvecnode::typecheck_array(bool isrange) {
  auto* ad = cast<tarraydef>(left->resultdef);
  if (!isrange && compare_defs(right->resultdef, ad->range_def, right->nodetype) == te_incompatible)
    incompatibletypes(right->resultdef, ad->range_def);
  resultdef = isrange ? ad : ad->elementdef();
  if (tnodeptr checked = gen_array_rangecheck()) return checked;
  // An enumeration element of a bit-packed array is read in the bytes it
  // is packed into: a copy of the enumeration sized for them.
  if (!isrange && ad->array_options.contains(arr_bitpacked) && isa<tenumdef>(resultdef) &&
      ad->elepackedbitsize() % 8 == 0 && ad->elepackedbitsize() / 8 != resultdef->size()) {
    auto* e = cast<tenumdef>(resultdef);
    tenumdef* copy = cenumdef.create_subrange(e->getbasedef(), e->min(), e->max());
    copy->calcsavesize(static_cast<int8_t>(ad->elepackedbitsize() / 8));
    resultdef = copy;
  }
  return nullptr;
}

void tvecnode::typecheck_pointer(bool isrange) {
  auto* pd = cast<tpointerdef>(left->resultdef);
  const bool indexable = current_settings.localswitches.contains(ls_pointermath) || pd->has_pointer_math ||
                         is_pchar(pd) || is_pwidechar(pd);
  if (is_voidpointer(pd) || !indexable) {
    cgmessage(type_e_arraytyperequired);
    return;
  }
  auto* ad = carraydef.create_from_pointer(pd);
  inserttypeconv(left, ad);
  // An upcast: the ternary needs one type.
  resultdef = isrange ? static_cast<tdef*>(ad) : ad->elementdef();
}

void tvecnode::typecheck_string(bool isrange) {
  const tdef* ld = left->resultdef;
  const bool wide = is_wide_or_unicode_string(ld);
  if (isrange) {
    resultdef =
        carraydef.create_from_pointer(cast<tpointerdef>(wide ? widecharpointertype : charpointertype));
    return;
  }
  resultdef = wide ? cwidechartype : cansichartype;
  if (!is_shortstring(ld) && isa<tordconstnode>(right) &&
      cast<tordconstnode>(*right).value == Tconstexprint(0) &&
      !current_settings.localswitches.contains(ls_zerobasedstrings))
    cgmessage(cg_e_elementzeroansiwide);
}

// {$R+} on an open array or array of const: the index is compared, as an
// unsigned number, with the hidden high value + 1, so a negative index
// fails too.  C-style routines pass no high value: nothing is checked.
tnodeptr tvecnode::gen_array_rangecheck() {
  if (!localswitches.contains(ls_check_range) || right->nodetype == rangen) return nullptr;
  const tdef* ld = left->resultdef;
  if (!is_open_array(ld) && !is_array_of_const(ld)) return nullptr;
  const auto* para = loaded_paravarsym(get_open_const_array(left.get()));
  if (!para) internalerror(2014040601);
  const auto* pd = para->owner ? dyn_cast_or_null<tabstractprocdef>(para->owner->owner_def) : nullptr;
  if (pd && cdecl_pocalls.contains(pd->calling_convention)) return nullptr;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* indextemp = nullptr;
  tdef* id = right->resultdef;
  if (!is_constnode(right.get())) {
    auto temp = ctempcreatenode.create(id, id->size(), tt_persistent, true);
    indextemp = temp.get();
    addstatement(last, std::move(temp));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(indextemp), std::move(right)));
    right = ctemprefnode.create(indextemp);
  }
  localswitches.exclude(ls_check_range);
  tdef* unsigneddef = get_unsigned_inttype(id);
  tnodeptr high = load_high_value_node(para);
  if (!high) return nullptr;
  auto length = caddnode.create(addn, ctypeconvnode.create_explicit(std::move(high), unsigneddef),
                                cordconstnode.create(Tconstexprint(int64_t{1}), unsigneddef, false));
  length->localswitches.exclude(ls_check_overflow);
  length->localswitches.exclude(ls_check_range);
  tnodeptr outside =
      caddnode.create_internal(gten, ctypeconvnode.create_explicit(right->getcopy(), unsigneddef), std::move(length));
  addstatement(last, cifnode.create_internal(std::move(outside), ccallnode.createintern("zrk_rangeerror", nullptr),
                                             nullptr));
  // Released once the indexing below has read it.
  if (indextemp) addstatement(last, ctempdeletenode.create_normal_temp(indextemp));
  addstatement(last, getcopy());
  return block;
}

tnodeptr tvecnode::slice_high() const {
  const auto& r = cast<trangenode>(*right);
  tnodeptr upper = cinlinenode.create(in_ord_x, false, r.right->getcopy());
  tnodeptr lower = cinlinenode.create(in_ord_x, false, r.left->getcopy());
  inserttypeconv_internal(upper, sizesinttype);
  inserttypeconv_internal(lower, sizesinttype);
  return caddnode.create(subn, std::move(upper), std::move(lower));
}

tnodeptr tvecnode::first_arraydef() {
  const auto* ad = cast<tarraydef>(left->resultdef);
  const bool subset = ad->array_options.contains(arr_bitpacked) && ad->elepackedbitsize() % 8 != 0;
  const bool constant = left->expectloc == LOC_CREFERENCE;
  if (subset)
    expectloc = constant ? LOC_CSUBSETREF : LOC_SUBSETREF;
  else
    expectloc = constant ? LOC_CREFERENCE : LOC_REFERENCE;
  return nullptr;
}

tnodeptr tvecnode::pass_1() {
  firstpass(left);
  firstpass(right);
  if (codegenerror) return nullptr;
  if (flags.contains(nf_callunique)) make_unique_string();
  if (right->nodetype == rangen) {
    cgmessagepos(right->fileinfo, parser_e_illegalexpression);
    return nullptr;
  }
  if (left->resultdef->typ == arraydef) return first_arraydef();
  expectloc = left->expectloc == LOC_CREFERENCE ? LOC_CREFERENCE : LOC_REFERENCE;
  return nullptr;
}

// A dynamic string written through an index is made unique first: a
// shared reference-counted one, and a Windows wide string that is still
// the compiler's constant data (a typed constant or an initial value).
void tvecnode::make_unique_string() {
  tdef* ld = left->resultdef;
  if (is_ansistring(ld) || is_unicodestring(ld) || is_widestring(ld)) {
    const std::string name = std::string("zrk_") + cast<tstringdef>(ld)->stringtypname() + "_unique";
    tnodeptr arg = ctypeconvnode.create_internal(std::move(left), voidpointertype);
    left = ctypeconvnode.create_internal(ccallnode.createintern(name, ccallparanode.create(std::move(arg), nullptr)),
                                         ld);
    firstpass(left);
  }
  flags.exclude(nf_callunique);
}

void tvecnode::mark_write() {
  flags.include(nf_write);
  if (left && !is_array_reference_type(left->resultdef)) left->mark_write();
}

tnodeptr tvecnode::createforcopy() const { return tnodeptr(new tvecnode()); }

// An untyped address (a plain Pointer) of something bigger than a byte:
// pointer arithmetic on it would step by bytes, not by the thing.
bool is_big_untyped_addrnode(const tnode* p) {
  if (p->nodetype != addrn || !p->resultdef || !is_voidpointer(p->resultdef)) return false;
  const tnode* l = cast<tunarynode>(p)->left.get();
  return l && l->resultdef && l->resultdef->size() > 1;
}

}  // namespace zrk
