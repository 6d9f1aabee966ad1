#include "nodes/nld.h"

#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

tloadnodeclass cloadnode;
tassignmentnodeclass cassignmentnode;
tarrayconstructorrangenodeclass carrayconstructorrangenode;
tarrayconstructornodeclass carrayconstructornode;
ttypenodeclass ctypenode;
trttinodeclass crttinode;

void nld_initialization() {
  cloadnode = tloadnodeclass::class_of<tloadnode>();
  cassignmentnode = tassignmentnodeclass::class_of<tassignmentnode>();
  carrayconstructorrangenode = tarrayconstructorrangenodeclass::class_of<tarrayconstructorrangenode>();
  carrayconstructornode = tarrayconstructornodeclass::class_of<tarrayconstructornode>();
  ctypenode = ttypenodeclass::class_of<ttypenode>();
  crttinode = trttinodeclass::class_of<trttinode>();
}

namespace {

bool is_variable_sym(const tsym* s) {
  return s->typ == staticvarsym || s->typ == localvarsym || s->typ == paravarsym;
}

// Restores aktassignmentnode when the right side's pass ends, also by an
// exception.
class assignment_scope {
 public:
  explicit assignment_scope(tassignmentnode* n) : saved_(aktassignmentnode) { aktassignmentnode = n; }
  ~assignment_scope() { aktassignmentnode = saved_; }
  assignment_scope(const assignment_scope&) = delete;
  assignment_scope& operator=(const assignment_scope&) = delete;

 private:
  tassignmentnode* saved_;
};

}  // namespace

// ---------------------------------------------------------------------------
// tloadnode

tloadnode::tloadnode(tsym* v, TSymtable* st) : tunarynode(loadn, nullptr), symtableentry(v), symtable(st) {
  if (!v) internalerror(200108121);
}

tloadnode::tloadnode(procvar_t, tsym* v, tprocdef* d, TSymtable* st)
    : tunarynode(loadn, nullptr), procdef(d), symtableentry(v), symtable(st) {
  if (!v) internalerror(200108122);
}

tloadnode::tloadnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  f.getderef(symtableentryderef);
  f.getderef(procdefderef);
  f.getsmallset(loadflags);
}

void tloadnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putderef(symtableentryderef);
  f.putderef(procdefderef);
  f.putsmallset(loadflags);
}

void tloadnode::buildderefimpl() {
  tunarynode::buildderefimpl();
  symtableentryderef.build(symtableentry);
  procdefderef.build(procdef);
}

void tloadnode::derefimpl() {
  tunarynode::derefimpl();
  symtableentry = symtableentryderef.resolve_sym();
  symtable = symtableentry ? symtableentry->owner : nullptr;
  procdef = procdefderef.resolve_def<tprocdef>(zrk::procdef);
}

tnodeptr tloadnode::handle_threadvar_access() { return nullptr; }

void tloadnode::set_mp(tnodeptr p) {
  if (p && p->nodetype == typen) internalerror(200301042);
  left = std::move(p);
}

void tloadnode::setprocdef(tprocdef* pd) {
  procdef = pd;
  resultdef = pd;
  // filled in with expressions work: the frame operand of a nested routine
  // (NESTEDPROCVARS) and message 04076
}

bool tloadnode::is_addr_param_load() const {
  // filled in with calls work: the parameter manager's push_addr_param
  return false;
}

tnodeptr tloadnode::pass_typecheck() {
  // filled in with expressions work: frames of enclosing routines,
  // register suitability, thread variables and Objective-C self
  switch (symtableentry->typ) {
    case staticvarsym:
    case localvarsym:
    case paravarsym:
    case absolutevarsym: {
      auto* v = static_cast<tabstractvarsym*>(symtableentry);
      if (symtableentry->typ != absolutevarsym) v->increfcount();
      resultdef = v->vardef;
      break;
    }
    case procsym: {
      auto* ps = static_cast<tprocsym*>(symtableentry);
      if (!procdef && ps->procdeflist.count() > 0) procdef = ps->procdeflist.at<tprocdef>(0);
      resultdef = procdef;
      if (left) typecheckpass(left);
      break;
    }
    case constsym: {
      if (static_cast<tconstsym*>(symtableentry)->consttyp != constresourcestring) internalerror(22799);
      resultdef = cansistringtype;
      break;
    }
    case labelsym:
      static_cast<tlabelsym*>(symtableentry)->used = true;
      resultdef = voidtype;
      break;
    default: internalerror(200104141);
  }
  return nullptr;
}

tnodeptr tloadnode::pass_1() {
  expectloc = LOC_REFERENCE;
  if (is_variable_sym(symtableentry)) {
    if (left) firstpass(left);
    // filled in with expressions work: register variables and thread variables
    if (static_cast<tabstractvarsym*>(symtableentry)->varspez == vs_const) expectloc = LOC_CREFERENCE;
    return nullptr;
  }
  switch (symtableentry->typ) {
    case absolutevarsym: break;
    case procsym:
      if (left) {
        expectloc = LOC_CREGISTER;
        firstpass(left);
      }
      break;
    case constsym: expectloc = LOC_CREFERENCE; break;
    case labelsym: {
      auto* l = static_cast<tlabelsym*>(symtableentry);
      if (!l->code && !l->asmblocklabel) message(parser_e_takingaddresslabels);
      break;
    }
    default: internalerror(200104143);
  }
  return nullptr;
}

bool tloadnode::docompare(const tnode* p) const {
  const auto* o = static_cast<const tloadnode*>(p);
  return tunarynode::docompare(p) && symtableentry == o->symtableentry && procdef == o->procdef &&
         symtable == o->symtable;
}

tnodeptr tloadnode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tloadnode>(p);
  n.symtable = symtable;
  n.symtableentry = symtableentry;
  n.procdef = procdef;
  n.loadflags = loadflags;
  // filled in with statements work: a load of a label refers to the label
  // symbol of the copied label node
  return p;
}

void tloadnode::printnodedata(std::ostream& t) const {
  tunarynode::printnodedata(t);
  t << printnodeindention << "symbol = " << symtableentry->getrealname();
  if (symtableentry->typ == procsym && procdef)
    t << printnodeindention << "procdef = " << procdef->mangled_name.value_or(std::string());
  t << '\n';
}

tnodeptr tloadnode::createforcopy() const { return tnodeptr(new tloadnode()); }

// ---------------------------------------------------------------------------
// tassignmentnode

tassignmentnode::tassignmentnode(tnodeptr l, tnodeptr r) : tbinarynode(assignn, std::move(l), std::move(r)) {
  // filled in with conversions work: a conversion on the right forgets its
  // signed-pointer warning
}

tassignmentnode::tassignmentnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {
  assignkind = f.getbyte();
}

void tassignmentnode::qmuwrite(Tcompilerqmufile& f) {
  tbinarynode::qmuwrite(f);
  f.putbyte(assignkind);
}

tnodeptr tassignmentnode::pass_typecheck() {
  resultdef = voidtype;
  typecheckpass(left);
  left->mark_write();
  {
    assignment_scope scope(this);
    typecheckpass(right);
  }
  if (codegenerror) return nullptr;
  if (flags.contains(nf_assign_done_in_right)) return std::move(right);
  // filled in with expressions work: variable states, assignability, the
  // conversion of the value to the target's type and the helper cases
  return nullptr;
}

tnodeptr tassignmentnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  {
    assignment_scope scope(this);
    firstpass(right);
  }
  if (flags.contains(nf_assign_done_in_right)) return std::move(right);
  // filled in with expressions work: managed targets and the run-time
  // helpers of short strings, strings, variants, interfaces and arrays
  return nullptr;
}

tnodeptr tassignmentnode::simplify(bool /*forinline*/) {
  // filled in with expressions work
  return nullptr;
}

bool tassignmentnode::docompare(const tnode* p) const {
  return tbinarynode::docompare(p) && assignkind == static_cast<const tassignmentnode*>(p)->assignkind;
}

tnodeptr tassignmentnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  node_as<tassignmentnode>(p).assignkind = assignkind;
  return p;
}

tnodeptr tassignmentnode::createforcopy() const { return tnodeptr(new tassignmentnode()); }

// ---------------------------------------------------------------------------
// Array constructors

tarrayconstructorrangenode::tarrayconstructorrangenode(tnodeptr l, tnodeptr r)
    : tbinarynode(arrayconstructrangen, std::move(l), std::move(r)) {}

tnodeptr tarrayconstructorrangenode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  // filled in with expressions work: both bounds marked read
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr tarrayconstructorrangenode::pass_1() {
  // A range is valid only in a set constructor, which the array
  // constructor's type check has turned into a set.
  cgmessage(parser_e_illegalexpression);
  return nullptr;
}

tnodeptr tarrayconstructorrangenode::createforcopy() const {
  return tnodeptr(new tarrayconstructorrangenode());
}

tarrayconstructornode::tarrayconstructornode(tnodeptr l, tnodeptr r)
    : tbinarynode(arrayconstructn, std::move(l), std::move(r)) {}

bool tarrayconstructornode::has_range_node() const {
  for (const tnode* hp = this; hp; hp = static_cast<const tbinarynode*>(hp)->right.get()) {
    const tnode* e = static_cast<const tbinarynode*>(hp)->left.get();
    if (e && e->nodetype == arrayconstructrangen) return true;
  }
  return false;
}

tnodeptr tarrayconstructornode::pass_typecheck() {
  // filled in with expressions work: set constructors, the array type and
  // its element type, arrays of const
  for (tnode* hp = this; hp; hp = static_cast<tbinarynode*>(hp)->right.get()) {
    auto& e = static_cast<tbinarynode*>(hp)->left;
    if (e) typecheckpass(e);
  }
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tarrayconstructornode::pass_1() {
  // filled in with expressions work
  for (tnode* hp = this; hp; hp = static_cast<tbinarynode*>(hp)->right.get()) {
    auto& e = static_cast<tbinarynode*>(hp)->left;
    if (e) firstpass(e);
  }
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

tnodeptr tarrayconstructornode::createforcopy() const { return tnodeptr(new tarrayconstructornode()); }

// ---------------------------------------------------------------------------
// ttypenode

ttypenode::ttypenode(tdef* def) : tnode(typen), typedef_(def), typesym(def ? def->typesym : nullptr) {}

ttypenode::ttypenode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  f.getderef(typedefderef);
  f.getderef(typesymderef);
  allowed = f.getboolean();
  helperallowed = f.getboolean();
}

void ttypenode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(typedefderef);
  f.putderef(typesymderef);
  f.putboolean(allowed);
  f.putboolean(helperallowed);
}

void ttypenode::buildderefimpl() {
  tnode::buildderefimpl();
  typedefderef.build(typedef_);
  typesymderef.build(typesym);
}

void ttypenode::derefimpl() {
  tnode::derefimpl();
  typedef_ = typedefderef.resolve_def();
  typesym = typesymderef.resolve_sym();
}

tnodeptr ttypenode::pass_typecheck() {
  resultdef = typedef_;
  if (typedef_ && typedef_->typ == errordef) cgmessage(parser_e_illegalexpression);
  return nullptr;
}

tnodeptr ttypenode::pass_1() {
  expectloc = LOC_VOID;
  if (!allowed) cgmessage(parser_e_typeidentifiernotallowed);
  if (!helperallowed && is_objectpascal_helper(typedef_)) cgmessage(parser_e_objectiveccategories);
  return nullptr;
}

bool ttypenode::docompare(const tnode* p) const {
  const auto* o = static_cast<const ttypenode*>(p);
  return tnode::docompare(p) && typedef_ == o->typedef_ && allowed == o->allowed &&
         helperallowed == o->helperallowed;
}

tnodeptr ttypenode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<ttypenode>(p);
  n.allowed = allowed;
  n.typedef_ = typedef_;
  n.helperallowed = helperallowed;
  return p;
}

void ttypenode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "typedef = \"" << (typedef_ ? typedef_->gettypename() : std::string("<nil>"))
    << "\"\n";
}

tnodeptr ttypenode::createforcopy() const { return tnodeptr(new ttypenode()); }

// ---------------------------------------------------------------------------
// trttinode

trttinode::trttinode(tstoreddef* def, trttitype rt, uint8_t datatype)
    : tnode(rttin), rttitype(rt), rttidef(def), rttidatatype(datatype) {}

trttinode::trttinode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  f.getderef(rttidefderef);
  rttitype = static_cast<trttitype>(f.getenumbyte(objcclassrortti + 1));
  rttidatatype = f.getbyte();
}

void trttinode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putderef(rttidefderef);
  f.putbyte(rttitype);
  f.putbyte(rttidatatype);
}

void trttinode::buildderefimpl() {
  tnode::buildderefimpl();
  rttidefderef.build(rttidef);
}

void trttinode::derefimpl() {
  tnode::derefimpl();
  rttidef = rttidefderef.resolve_def<tstoreddef>();
}

tnodeptr trttinode::pass_typecheck() {
  resultdef = voidpointertype;
  return nullptr;
}

tnodeptr trttinode::pass_1() {
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

bool trttinode::docompare(const tnode* p) const {
  const auto* o = static_cast<const trttinode*>(p);
  return tnode::docompare(p) && rttidef == o->rttidef && rttitype == o->rttitype &&
         rttidatatype == o->rttidatatype;
}

tnodeptr trttinode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<trttinode>(p);
  n.rttidef = rttidef;
  n.rttitype = rttitype;
  n.rttidatatype = rttidatatype;
  return p;
}

void trttinode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "rttidef = \"" << (rttidef ? rttidef->gettypename() : std::string("<nil>"))
    << "\", rttitype = " << static_cast<int>(rttitype)
    << ", rttidatatype = " << static_cast<int>(rttidatatype) << '\n';
}

tnodeptr trttinode::createforcopy() const { return tnodeptr(new trttinode()); }

}  // namespace zrk
