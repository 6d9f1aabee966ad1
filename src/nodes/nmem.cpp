#include "nodes/nmem.h"

#include "core/verbose.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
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
// filled in with type rules work: is_implicit_pointer_object_type and
// is_implicit_array_pointer
bool is_reference_type(const tdef* d) { return d && (is_class_or_interface(d) || is_objcclass(d)); }

bool is_array_reference_type(const tdef* d) {
  if (!d) return false;
  if (d->typ == arraydef) return static_cast<const tarraydef*>(d)->array_options.contains(arr_dynamic);
  if (d->typ != stringdef) return false;
  const tstringtype st = static_cast<const tstringdef*>(d)->stringtype;
  return st == st_ansistring || st == st_widestring || st == st_unicodestring;
}

}  // namespace

// ---------------------------------------------------------------------------
// tloadvmtaddrnode

tloadvmtaddrnode::tloadvmtaddrnode(tnodeptr l) : tunarynode(loadvmtaddrn, std::move(l)) {}

tnodeptr tloadvmtaddrnode::pass_typecheck() {
  // filled in with expressions work: the class reference type of the operand
  typecheckpass(left);
  resultdef = voidpointertype;
  return nullptr;
}

tnodeptr tloadvmtaddrnode::pass_1() {
  // filled in with expressions work
  expectloc = LOC_REGISTER;
  if (left->nodetype != typen) firstpass(left);
  return nullptr;
}

bool tloadvmtaddrnode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && objcrawclass == static_cast<const tloadvmtaddrnode*>(p)->objcrawclass;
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
  // filled in with expressions work: internal error 200309284 when the
  // routine does not enclose the current one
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
  const auto* o = static_cast<const tloadparentfpnode*>(p);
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

taddrnode::taddrnode(tnodeptr l) : tunarynode(addrn, std::move(l)) {}

taddrnode::taddrnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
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

tnodeptr taddrnode::pass_typecheck() {
  // filled in with expressions work: routine addresses, typed addresses,
  // variable states and address checks
  typecheckpass(left);
  if (!codegenerror) resultdef = voidpointertype;
  return nullptr;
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
  const auto* o = static_cast<const taddrnode*>(p);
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

tderefnode::tderefnode(tnodeptr l) : tunarynode(derefn, std::move(l)) {}

tnodeptr tderefnode::pass_typecheck() {
  // filled in with expressions work: error 03151 for a non-pointer,
  // variable states
  typecheckpass(left);
  if (!codegenerror && left->resultdef && left->resultdef->typ == pointerdef)
    resultdef = static_cast<tpointerdef*>(left->resultdef)->pointeddef;
  return nullptr;
}

tnodeptr tderefnode::pass_1() {
  firstpass(left);
  expectloc = LOC_REFERENCE;
  return nullptr;
}

tnodeptr tderefnode::createforcopy() const { return tnodeptr(new tderefnode()); }

// ---------------------------------------------------------------------------
// tsubscriptnode

tsubscriptnode::tsubscriptnode(tsym* varsym, tnodeptr l)
    : tunarynode(subscriptn, std::move(l)), fieldsym(static_cast<tfieldvarsym*>(varsym)) {
  if (varsym && varsym->typ != fieldvarsym) internalerror(2026122807);
}

tsubscriptnode::tsubscriptnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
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
  // filled in with expressions work
  typecheckpass(left);
  if (!codegenerror) resultdef = fieldsym->vardef;
  return nullptr;
}

tnodeptr tsubscriptnode::pass_1() {
  // filled in with expressions work: the location of class fields and
  // bit-packed fields
  firstpass(left);
  expectloc = LOC_REFERENCE;
  return nullptr;
}

void tsubscriptnode::mark_write() {
  flags.include(nf_write);
  if (left && !is_reference_type(left->resultdef)) left->mark_write();
}

bool tsubscriptnode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && fieldsym == static_cast<const tsubscriptnode*>(p)->fieldsym;
}

tnodeptr tsubscriptnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  node_as<tsubscriptnode>(p).fieldsym = fieldsym;
  return p;
}

tnodeptr tsubscriptnode::createforcopy() const { return tnodeptr(new tsubscriptnode()); }

// ---------------------------------------------------------------------------
// tvecnode

tvecnode::tvecnode(tnodeptr l, tnodeptr r) : tbinarynode(vecn, std::move(l), std::move(r)) {}

tnodeptr tvecnode::pass_typecheck() {
  // filled in with expressions work: index conversion, range checks,
  // strings, pointers and open arrays
  typecheckpass(left);
  typecheckpass(right);
  if (!codegenerror && left->resultdef && left->resultdef->typ == arraydef)
    resultdef = static_cast<tarraydef*>(left->resultdef)->elementdef();
  return nullptr;
}

tnodeptr tvecnode::pass_1() {
  // filled in with expressions work
  firstpass(left);
  firstpass(right);
  expectloc = LOC_REFERENCE;
  return nullptr;
}

void tvecnode::mark_write() {
  flags.include(nf_write);
  if (left && !is_array_reference_type(left->resultdef)) left->mark_write();
}

tnodeptr tvecnode::createforcopy() const { return tnodeptr(new tvecnode()); }

}  // namespace zrk
