#include "nodes/nset.h"

#include "core/verbose.h"
#include "nodes/ncon.h"
#include "nodes/pass_1.h"
#include "typerules/psystem.h"

namespace zrk {

tsetelementnodeclass csetelementnode;
tinnodeclass cinnode;
trangenodeclass crangenode;
tcasenodeclass ccasenode;

void nset_initialization() {
  csetelementnode = tsetelementnodeclass::class_of<tsetelementnode>();
  cinnode = tinnodeclass::class_of<tinnode>();
  crangenode = trangenodeclass::class_of<trangenode>();
  ccasenode = tcasenodeclass::class_of<tcasenode>();
}

namespace {

// Flags of a stored label record: which subtrees follow.
constexpr uint8_t label_has_greater = 1;
constexpr uint8_t label_has_less = 2;

void typecheck_if_present(tnodeptr& n) {
  if (n) typecheckpass(n);
}

void firstpass_if_present(tnodeptr& n) {
  if (n) firstpass(n);
}

std::unique_ptr<tstringconstnode> load_string_label(Tcompilerqmufile& f) {
  tnodeptr n = cstringconstnode.qmuload(stringconstn, f);
  return std::unique_ptr<tstringconstnode>(static_cast<tstringconstnode*>(n.release()));
}

std::unique_ptr<tstringconstnode> copy_string_label(const tstringconstnode* n) {
  if (!n) return nullptr;
  tnodeptr c = n->getcopy();
  return std::unique_ptr<tstringconstnode>(static_cast<tstringconstnode*>(c.release()));
}

void write_label(Tcompilerqmufile& f, const tcaselabel& l) {
  check_stack();
  f.putbyte(l.labelkind);
  if (l.labelkind == 1) {
    l.lowstr->qmuwrite(f);
    l.highstr->qmuwrite(f);
  } else {
    f.putexprint(l.low);
    f.putexprint(l.high);
  }
  f.putlongint(l.blockid);
  f.putbyte((l.greater ? label_has_greater : 0) | (l.less ? label_has_less : 0));
  if (l.greater) write_label(f, *l.greater);
  if (l.less) write_label(f, *l.less);
}

std::unique_ptr<tcaselabel> load_label(Tcompilerqmufile& f) {
  check_stack();
  auto l = std::make_unique<tcaselabel>();
  l->labelkind = f.getbyte();
  if (l->labelkind == 1) {
    l->lowstr = load_string_label(f);
    l->highstr = load_string_label(f);
  } else {
    l->low = f.getexprint();
    l->high = f.getexprint();
  }
  l->blockid = f.getlongint();
  const uint8_t follows = f.getbyte();
  if (follows & label_has_greater) l->greater = load_label(f);
  if (follows & label_has_less) l->less = load_label(f);
  return l;
}

std::unique_ptr<tcaselabel> copy_label(const tcaselabel* l) {
  check_stack();
  if (!l) return nullptr;
  auto c = std::make_unique<tcaselabel>();
  c->blockid = l->blockid;
  c->jumplabel = l->jumplabel;
  c->labelkind = l->labelkind;
  c->low = l->low;
  c->high = l->high;
  c->lowstr = copy_string_label(l->lowstr.get());
  c->highstr = copy_string_label(l->highstr.get());
  c->greater = copy_label(l->greater.get());
  c->less = copy_label(l->less.get());
  return c;
}

// String labels compare by their nodes' identity, as the stored values do.
bool equal_labels(const tcaselabel* a, const tcaselabel* b) {
  check_stack();
  if (!a || !b) return a == b;
  const bool bounds = a->labelkind == 1 ? a->lowstr == b->lowstr && a->highstr == b->highstr
                                        : a->low == b->low && a->high == b->high;
  return bounds && equal_labels(a->less.get(), b->less.get()) &&
         equal_labels(a->greater.get(), b->greater.get());
}

const tnode* block_statement(const std::unique_ptr<tcaseblock>& b) {
  return b ? b->statement.get() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set element, in and range

tsetelementnode::tsetelementnode(tnodeptr l, tnodeptr r)
    : tbinarynode(setelementn, std::move(l), std::move(r)) {}

tnodeptr tsetelementnode::pass_typecheck() {
  // filled in with expressions work: element types and variable states
  typecheckpass(left);
  typecheck_if_present(right);
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr tsetelementnode::pass_1() {
  // filled in with expressions work
  firstpass(left);
  firstpass_if_present(right);
  expectloc = left->expectloc;
  return nullptr;
}

tnodeptr tsetelementnode::createforcopy() const { return tnodeptr(new tsetelementnode()); }

tinnode::tinnode(tnodeptr l, tnodeptr r) : tbinopnode(inn, std::move(l), std::move(r)) {}

tnodeptr tinnode::pass_typecheck() {
  // filled in with expressions work: the set operand, the element
  // conversion and the boolean result
  typecheckpass(left);
  typecheckpass(right);
  return nullptr;
}

tnodeptr tinnode::pass_1() {
  // filled in with expressions work
  expectloc = LOC_FLAGS;
  firstpass(left);
  firstpass(right);
  return nullptr;
}

tnodeptr tinnode::simplify(bool /*forinline*/) {
  // filled in with expressions work: constant elements of constant sets
  return nullptr;
}

tnodeptr tinnode::createforcopy() const { return tnodeptr(new tinnode()); }

trangenode::trangenode(tnodeptr l, tnodeptr r) : tbinarynode(rangen, std::move(l), std::move(r)) {}

tnodeptr trangenode::pass_typecheck() {
  // filled in with expressions work: bound types and range checks
  typecheckpass(left);
  typecheckpass(right);
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr trangenode::pass_1() {
  // filled in with expressions work
  firstpass(left);
  firstpass(right);
  expectloc = left->expectloc;
  return nullptr;
}

tnodeptr trangenode::createforcopy() const { return tnodeptr(new trangenode()); }

// ---------------------------------------------------------------------------
// tcasenode

tcasenode::tcasenode(tnodeptr selector) : tunarynode(casen, std::move(selector)) {}

tcasenode::tcasenode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  elseblock = qmuloadnode(f);
  const int32_t count = f.getcount32(2);
  for (int32_t i = 0; i < count; ++i) addblock(i, qmuloadnode(f));
  labels = load_label(f);
}

tcasenode::~tcasenode() = default;

void tcasenode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  qmuwritenode(f, elseblock.get());
  f.putlongint(static_cast<int32_t>(blocks.size()));
  for (auto& b : blocks) qmuwritenode(f, b ? b->statement.get() : nullptr);
  if (labels)
    write_label(f, *labels);
  else
    internalerror(2026122806);
}

void tcasenode::buildderefimpl() {
  tunarynode::buildderefimpl();
  if (elseblock) elseblock->buildderefimpl();
  for (auto& b : blocks)
    if (b && b->statement) b->statement->buildderefimpl();
}

void tcasenode::derefimpl() {
  tunarynode::derefimpl();
  if (elseblock) elseblock->derefimpl();
  for (auto& b : blocks)
    if (b && b->statement) b->statement->derefimpl();
}

void tcasenode::addblock(int32_t index, tnodeptr statement) {
  const auto i = static_cast<size_t>(index);
  if (i >= blocks.size()) blocks.resize(i + 1);
  blocks[i] = std::make_unique<tcaseblock>();
  blocks[i]->statement = std::move(statement);
}

void tcasenode::insertlabel(std::unique_ptr<tcaselabel> l) {
  std::unique_ptr<tcaselabel>* place = &labels;
  while (*place) place = (*place)->high < l->low ? &(*place)->greater : &(*place)->less;
  *place = std::move(l);
  ++labelcnt;
  coverage_valid = false;
}

void tcasenode::addlabel(int32_t blockid, const Tconstexprint& l, const Tconstexprint& h) {
  // filled in with statements work: merging with the neighbours of the
  // same branch, the duplicate and overlap errors, inverted ranges
  auto label = std::make_unique<tcaselabel>();
  label->blockid = blockid;
  label->low = l;
  label->high = h;
  insertlabel(std::move(label));
}

void tcasenode::addlabel(int32_t blockid, std::unique_ptr<tstringconstnode> l,
                         std::unique_ptr<tstringconstnode> h) {
  // filled in with statements work: the order of string labels and the
  // duplicate errors
  auto label = std::make_unique<tcaselabel>();
  label->blockid = blockid;
  label->labelkind = 1;
  label->lowstr = std::move(l);
  label->highstr = std::move(h);
  std::unique_ptr<tcaselabel>* place = &labels;
  while (*place)
    place = (*place)->highstr->fullcompare(*label->lowstr) < 0 ? &(*place)->greater : &(*place)->less;
  *place = std::move(label);
  ++labelcnt;
  coverage_valid = false;
}

tnodeptr tcasenode::pass_typecheck() {
  do_typecheckpass(left);
  for (auto& b : blocks)
    if (b && b->statement) typecheckpass(b->statement);
  typecheck_if_present(elseblock);
  resultdef = voidtype;
  return simplify(false);
}

tnodeptr tcasenode::simplify(bool /*forinline*/) {
  // filled in with statements work: a constant selector chooses its branch
  return nullptr;
}

tnodeptr tcasenode::pass_1() {
  // filled in with statements work: coverage, string labels, boolean
  // selectors and single labels become if statements
  expectloc = LOC_VOID;
  firstpass(left);
  if (codegenerror) return nullptr;
  for (auto& b : blocks)
    if (b && b->statement) firstpass(b->statement);
  firstpass_if_present(elseblock);
  return nullptr;
}

bool tcasenode::docompare(const tnode* p) const {
  const auto* o = static_cast<const tcasenode*>(p);
  if (!tunarynode::docompare(p) || !equal_labels(labels.get(), o->labels.get())) return false;
  if (blocks.size() != o->blocks.size()) return false;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (!equal_nodes(block_statement(blocks[i]), block_statement(o->blocks[i]))) return false;
  return equal_nodes(elseblock.get(), o->elseblock.get());
}

tnodeptr tcasenode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tcasenode>(p);
  n.elseblock = copy_of_child(elseblock.get());
  n.labels = copy_label(labels.get());
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i]) internalerror(200411302);
    n.addblock(static_cast<int32_t>(i), copy_of_child(blocks[i]->statement.get()));
  }
  n.coverage_valid = coverage_valid;
  n.labelcnt = labelcnt;
  n.labelcoverage = labelcoverage;
  return p;
}

void tcasenode::printnodetree(std::ostream& t) const {
  t << printnodeindention << '(';
  printnodeindent();
  printnodeinfo(t);
  t << '\n';
  printnode(t, left.get());
  for (size_t i = 0; i < blocks.size(); ++i) {
    t << printnodeindention << "(caseblock blockid: " << i << '\n';
    printnodeindent();
    printnode(t, block_statement(blocks[i]));
    printnodeunindent();
    t << printnodeindention << ")\n";
  }
  if (elseblock) {
    t << printnodeindention << "(else: " << (blocks.empty() ? 0 : blocks.size() - 1) << '\n';
    printnodeindent();
    printnode(t, elseblock.get());
    printnodeunindent();
    t << printnodeindention << ")\n";
  }
  printnodeunindent();
  t << printnodeindention << ")\n";
}

tnodeptr tcasenode::createforcopy() const { return tnodeptr(new tcasenode()); }

}  // namespace zrk
