#include "nodes/nflw.h"

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/psystem.h"

namespace zrk {

twhilerepeatnodeclass cwhilerepeatnode;
tifnodeclass cifnode;
tfornodeclass cfornode;
texitnodeclass cexitnode;
tbreaknodeclass cbreaknode;
tcontinuenodeclass ccontinuenode;
tgotonodeclass cgotonode;
tlabelnodeclass clabelnode;
traisenodeclass craisenode;
ttryexceptnodeclass ctryexceptnode;
ttryfinallynodeclass ctryfinallynode;
tonnodeclass connode;

void nflw_initialization() {
  cwhilerepeatnode = twhilerepeatnodeclass::class_of<twhilerepeatnode>();
  cifnode = tifnodeclass::class_of<tifnode>();
  cfornode = tfornodeclass::class_of<tfornode>();
  cexitnode = texitnodeclass::class_of<texitnode>();
  cbreaknode = tbreaknodeclass::class_of<tbreaknode>();
  ccontinuenode = tcontinuenodeclass::class_of<tcontinuenode>();
  cgotonode = tgotonodeclass::class_of<tgotonode>();
  clabelnode = tlabelnodeclass::class_of<tlabelnode>();
  craisenode = traisenodeclass::class_of<traisenode>();
  ctryexceptnode = ttryexceptnodeclass::class_of<ttryexceptnode>();
  ctryfinallynode = ttryfinallynodeclass::class_of<ttryfinallynode>();
  connode = tonnodeclass::class_of<tonnode>();
}

namespace {

void typecheck_if_present(tnodeptr& n) {
  if (n) typecheckpass(n);
}

void firstpass_if_present(tnodeptr& n) {
  if (n) firstpass(n);
}

void include_procinfo_flag(tprocinfoflag f) {
  if (current_procinfo) current_procinfo->flags.include(f);
}

}  // namespace

// ---------------------------------------------------------------------------
// tloopnode

tloopnode::tloopnode(tnodetype t, tnodeptr l, tnodeptr r, tnodeptr th, tnodeptr fo)
    : tbinarynode(t, std::move(l), std::move(r)) {
  inherit_generic_para(th.get());
  inherit_generic_para(fo.get());
  third = std::move(th);
  fourth = std::move(fo);
  if (left) fileinfo = left->fileinfo;
}

tloopnode::tloopnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {
  third = qmuloadnode(f);
  fourth = qmuloadnode(f);
  f.getsmallset(loopflags);
}

tloopnode::~tloopnode() {
  fourth.reset();
  third.reset();
}

void tloopnode::qmuwrite(Tcompilerqmufile& f) {
  tbinarynode::qmuwrite(f);
  qmuwritenode(f, third.get());
  qmuwritenode(f, fourth.get());
  f.putsmallset(loopflags);
}

void tloopnode::buildderefimpl() {
  tbinarynode::buildderefimpl();
  if (third) third->buildderefimpl();
  if (fourth) fourth->buildderefimpl();
}

void tloopnode::derefimpl() {
  tbinarynode::derefimpl();
  if (third) third->derefimpl();
  if (fourth) fourth->derefimpl();
}

bool tloopnode::docompare(const tnode* p) const {
  const auto* o = static_cast<const tloopnode*>(p);
  return tbinarynode::docompare(p) && loopflags.contains(lf_backward) == o->loopflags.contains(lf_backward) &&
         equal_nodes(third.get(), o->third.get()) && equal_nodes(fourth.get(), o->fourth.get());
}

tnodeptr tloopnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  auto& n = node_as<tloopnode>(p);
  n.third = copy_of_child(third.get());
  n.fourth = copy_of_child(fourth.get());
  n.loopflags = loopflags;
  return p;
}

void tloopnode::printnodetree(std::ostream& t) const {
  t << printnodeindention << '(';
  printnodeinfo(t);
  t << '\n';
  printnodeindent();
  printnode(t, left.get());
  printnode(t, right.get());
  printnode(t, third.get());
  printnode(t, fourth.get());
  printnodeunindent();
  t << printnodeindention << ")\n";
}

// ---------------------------------------------------------------------------
// twhilerepeatnode, tifnode, tfornode

twhilerepeatnode::twhilerepeatnode(tnodeptr condition, tnodeptr body, bool test_at_begin, bool negate)
    : tloopnode(whilerepeatn, std::move(condition), std::move(body), nullptr, nullptr) {
  loopflags.set(lf_test_at_begin, test_at_begin);
  loopflags.set(lf_negate_test, negate);
}

tnodeptr twhilerepeatnode::pass_typecheck() {
  // filled in with statements work: the condition's boolean check and its
  // variable state, warnings on constant conditions
  resultdef = voidtype;
  typecheckpass(left);
  typecheck_if_present(right);
  return nullptr;
}

tnodeptr twhilerepeatnode::pass_1() {
  // filled in with statements work
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass_if_present(right);
  return nullptr;
}

tnodeptr twhilerepeatnode::createforcopy() const { return tnodeptr(new twhilerepeatnode()); }

tifnode::tifnode(tnodeptr condition, tnodeptr thenpart, tnodeptr elsepart)
    : tloopnode(ifn, std::move(condition), std::move(thenpart), std::move(elsepart), nullptr) {}

tnodeptr tifnode::pass_typecheck() {
  // filled in with statements work: the condition's boolean check
  resultdef = voidtype;
  typecheckpass(left);
  typecheck_if_present(right);
  typecheck_if_present(third);
  return nullptr;
}

tnodeptr tifnode::pass_1() {
  // filled in with statements work
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass_if_present(right);
  firstpass_if_present(third);
  return nullptr;
}

tnodeptr tifnode::simplify(bool /*forinline*/) {
  // filled in with statements work: constant conditions
  return nullptr;
}

tnodeptr tifnode::createforcopy() const { return tnodeptr(new tifnode()); }

tfornode::tfornode(tnodeptr loopvar, tnodeptr start, tnodeptr end, tnodeptr body, bool backward)
    : tloopnode(forn, std::move(loopvar), std::move(start), std::move(end), std::move(body)) {
  loopflags.set(lf_backward, backward);
  loopflags.include(lf_test_at_begin);
}

tnodeptr tfornode::pass_typecheck() {
  // filled in with statements work: the loop variable's checks and the
  // conversions of the bounds
  resultdef = voidtype;
  typecheckpass(left);
  typecheckpass(right);
  typecheckpass(third);
  typecheck_if_present(fourth);
  return nullptr;
}

tnodeptr tfornode::pass_1() {
  // filled in with statements work: every for loop goes through makewhileloop
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass(right);
  firstpass(third);
  firstpass_if_present(fourth);
  return nullptr;
}

tnodeptr tfornode::simplify(bool /*forinline*/) {
  // filled in with statements work: loops that never run
  return nullptr;
}

tnodeptr tfornode::makewhileloop() {
  // filled in with statements work
  internalerror(2026122805);
}

tnodeptr tfornode::createforcopy() const { return tnodeptr(new tfornode()); }

bool convertforloops(tnodeptr& /*n*/) {
  // filled in with statements work
  return false;
}

// ---------------------------------------------------------------------------
// Jumps

texitnode::texitnode(tnodeptr value) : tunarynode(exitn, std::move(value)) {
  // filled in with statements work: the value converted to the routine's
  // result type and assigned to its result variable
}

tnodeptr texitnode::pass_typecheck() {
  resultdef = voidtype;
  if (!left) return nullptr;
  // The assignment of the result comes first, then the bare exit.
  tnodeptr assignment = std::move(left);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  last->left = std::move(assignment);
  tnodeptr bare = getcopy();
  bare->flags.include(nf_internal);
  addstatement(last, std::move(bare));
  return block;
}

tnodeptr texitnode::pass_1() {
  expectloc = LOC_VOID;
  if (left) internalerror(2011052801);
  return nullptr;
}

tnodeptr texitnode::createforcopy() const { return tnodeptr(new texitnode()); }

tbreaknode::tbreaknode() : tnode(breakn) {}

tnodeptr tbreaknode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tbreaknode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

tnodeptr tbreaknode::createforcopy() const { return tnodeptr(new tbreaknode()); }

tcontinuenode::tcontinuenode() : tnode(continuen) {}

tnodeptr tcontinuenode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tcontinuenode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

tnodeptr tcontinuenode::createforcopy() const { return tnodeptr(new tcontinuenode()); }

tgotonode::tgotonode(tlabelsym* p) : tnode(goton), labelsym(p), exceptionblock(current_exceptblock) {}

tgotonode::tgotonode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  labelnodeidx = f.getlongint();
  exceptionblock = f.getbyte();
}

void tgotonode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putlongint(labelnode ? labelnode->getqmuidx() : 0);
  f.putbyte(static_cast<uint8_t>(exceptionblock));
}

void tgotonode::resolveqmuidx() {
  if (labelnodeidx == 0) return;
  tnode* n = nodeqmuidxget(labelnodeidx);
  if (!n || n->nodetype != labeln) internalerror(200809021);
  labelnode = static_cast<tlabelnode*>(n);
}

tnodeptr tgotonode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tgotonode::pass_1() {
  expectloc = LOC_VOID;
  // filled in with statements work: non-local gotos, exception blocks
  if (!labelnode && labelsym && labelsym->code) labelnode = static_cast<tlabelnode*>(labelsym->code);
  return nullptr;
}

bool tgotonode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tgotonode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tgotonode>(p);
  n.exceptionblock = exceptionblock;
  n.labelsym = labelsym;
  n.labelnode = labelnode;
  if (!n.labelnode && labelsym && labelsym->code) n.labelnode = static_cast<tlabelnode*>(labelsym->code);
  // filled in with statements work: internal error 200610291 for a local
  // goto without label node when no error was reported
  return p;
}

tnodeptr tgotonode::createforcopy() const { return tnodeptr(new tgotonode()); }

tlabelnode::tlabelnode(tnodeptr l, tlabelsym* alabsym)
    : tunarynode(labeln, std::move(l)), exceptionblock(current_exceptblock), labsym(alabsym) {
  if (labsym) labsym->code = this;
}

tlabelnode::tlabelnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { exceptionblock = f.getbyte(); }

tlabelnode::~tlabelnode() {
  if (!labsym) return;
  if (!labsym->owner)
    delete labsym;
  else if (labsym->code == this)
    labsym->code = nullptr;
}

void tlabelnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putbyte(static_cast<uint8_t>(exceptionblock));
}

tnodeptr tlabelnode::pass_typecheck() {
  resultdef = voidtype;
  typecheck_if_present(left);
  return nullptr;
}

tnodeptr tlabelnode::pass_1() {
  expectloc = LOC_VOID;
  // filled in with statements work: the routine's labels flag, labels
  // outside their scope
  firstpass_if_present(left);
  return nullptr;
}

bool tlabelnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tlabelnode::dogetcopy() const {
  if (copiedto) return tnodeptr(copiedto);
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tlabelnode>(p);
  n.exceptionblock = exceptionblock;
  copiedto = &n;
  return p;
}

tnodeptr tlabelnode::createforcopy() const { return tnodeptr(new tlabelnode()); }

// ---------------------------------------------------------------------------
// Exceptions

traisenode::traisenode(tnodeptr l, tnodeptr r, tnodeptr th)
    : ttertiarynode(raisen, std::move(l), std::move(r), std::move(th)) {}

tnodeptr traisenode::pass_typecheck() {
  // filled in with statements work: class type of the object, conversions
  // of the address and the frame
  resultdef = voidtype;
  typecheck_if_present(left);
  typecheck_if_present(right);
  typecheck_if_present(third);
  return nullptr;
}

tnodeptr traisenode::pass_1() {
  // filled in with statements work: the block with the helper calls
  expectloc = LOC_VOID;
  firstpass_if_present(left);
  firstpass_if_present(right);
  firstpass_if_present(third);
  return nullptr;
}

tnodeptr traisenode::createforcopy() const { return tnodeptr(new traisenode()); }

ttryexceptnode::ttryexceptnode(tnodeptr l, tnodeptr r, tnodeptr th)
    : tloopnode(tryexceptn, std::move(l), std::move(r), std::move(th), nullptr) {}

tnodeptr ttryexceptnode::pass_typecheck() {
  resultdef = voidtype;
  typecheckpass(left);
  typecheck_if_present(right);
  typecheck_if_present(third);
  return nullptr;
}

tnodeptr ttryexceptnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass_if_present(right);
  firstpass_if_present(third);
  include_procinfo_flag(pi_uses_exceptions);
  // filled in with statements work: the explicit-exception-frames flag
  adjust_estimated_stack_size();
  return nullptr;
}

tnodeptr ttryexceptnode::simplify(bool /*forinline*/) {
  if (has_no_code(left.get())) return cnothingnode.create();
  return nullptr;
}

void ttryexceptnode::adjust_estimated_stack_size() {
  // filled in with routine state work: twice the jump buffer
}

tnodeptr ttryexceptnode::createforcopy() const { return tnodeptr(new ttryexceptnode()); }

ttryfinallynode::ttryfinallynode(tnodeptr l, tnodeptr r, bool implicit)
    : ttertiarynode(tryfinallyn, std::move(l), std::move(r), nullptr), implicitframe(implicit) {}

tnodeptr ttryfinallynode::pass_typecheck() {
  // filled in with statements work: variable states
  resultdef = voidtype;
  typecheckpass(left);
  typecheckpass(right);
  typecheck_if_present(third);
  return nullptr;
}

tnodeptr ttryfinallynode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass(right);
  firstpass_if_present(third);
  include_procinfo_flag(pi_uses_exceptions);
  // filled in with statements work: the explicit-exception-frames flag
  adjust_estimated_stack_size();
  return nullptr;
}

tnodeptr ttryfinallynode::simplify(bool /*forinline*/) {
  if (has_no_code(left.get())) return std::move(right);
  return nullptr;
}

tnodeptr ttryfinallynode::dogetcopy() const {
  tnodeptr p = ttertiarynode::dogetcopy();
  node_as<ttryfinallynode>(p).implicitframe = implicitframe;
  return p;
}

void ttryfinallynode::adjust_estimated_stack_size() {
  // filled in with routine state work: the jump buffer
}

tnodeptr ttryfinallynode::createforcopy() const { return tnodeptr(new ttryfinallynode()); }

tonnode::tonnode(tnodeptr l, tnodeptr r) : tbinarynode(onn, std::move(l), std::move(r)) {}

tonnode::~tonnode() {
  if (excepTSymtable) release_symtable(excepTSymtable);
}

tnodeptr tonnode::pass_typecheck() {
  // filled in with statements work: error 04009 for a type that is not a class
  resultdef = voidtype;
  typecheck_if_present(left);
  typecheck_if_present(right);
  return nullptr;
}

tnodeptr tonnode::pass_1() {
  include_procinfo_flag(pi_uses_exceptions);
  expectloc = LOC_VOID;
  firstpass_if_present(left);
  firstpass_if_present(right);
  return nullptr;
}

bool tonnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tonnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  auto& n = node_as<tonnode>(p);
  n.excepTSymtable = excepTSymtable ? excepTSymtable->getcopy() : nullptr;
  n.excepttype = excepttype;
  return p;
}

tnodeptr tonnode::createforcopy() const { return tnodeptr(new tonnode()); }

}  // namespace zrk
