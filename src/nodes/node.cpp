/*
 * Implements the base classes of the syntax tree: creating, copying, comparing, printing, freeing
 * and storing nodes with up to three children. Each class level handles its own fields and calls
 * the level below first, so a stored node is read back in the order it was written. The global
 * nodesstate links steps that lie apart: the count of copied labels steers getcopy, and the index
 * table numbers nodes while one tree is written or read. References to types pass through deref
 * records, built before writing and resolved after loading. Freeing uses explicit lists, since
 * trees can be too deep for plain recursion.
 */
#include "nodes/node.h"

#include <cinttypes>
#include <cstdio>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/comphook.h"
#include "core/verbose.h"
#include "nodes/nflw.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

// Indexed by the node type in printnodeinfo, so the order has to follow tnodetype exactly. A name
// left out shifts all later ones and leaves a null pointer in the last slot, because the array
// size is fixed.
const std::array<const char*, tnodetype_count> nodetype2str = {"<emptynode>",
                                                               "addn",
                                                               "muln",
                                                               "subn",
                                                               "divn",
                                                               "symdifn",
                                                               "modn",
                                                               "assignn",
                                                               "loadn",
                                                               "rangen",
                                                               "ltn",
                                                               "lten",
                                                               "gtn",
                                                               "gten",
                                                               "equaln",
                                                               "unequaln",
                                                               "inn",
                                                               "orn",
                                                               "xorn",
                                                               "shrn",
                                                               "shln",
                                                               "slashn",
                                                               "andn",
                                                               "subscriptn",
                                                               "derefn",
                                                               "addrn",
                                                               "ordconstn",
                                                               "typeconvn",
                                                               "calln",
                                                               "callparan",
                                                               "realconstn",
                                                               "unaryminusn",
                                                               "unaryplusn",
                                                               "asmn",
                                                               "vecn",
                                                               "pointerconstn",
                                                               "stringconstn",
                                                               "notn",
                                                               "inlinen",
                                                               "niln",
                                                               "errorn",
                                                               "typen",
                                                               "setelementn",
                                                               "setconstn",
                                                               "blockn",
                                                               "statementn",
                                                               "ifn",
                                                               "breakn",
                                                               "continuen",
                                                               "whilerepeatn",
                                                               "forn",
                                                               "exitn",
                                                               "casen",
                                                               "labeln",
                                                               "goton",
                                                               "tryexceptn",
                                                               "raisen",
                                                               "tryfinallyn",
                                                               "onn",
                                                               "isn",
                                                               "asn",
                                                               "starstarn",
                                                               "arrayconstructn",
                                                               "arrayconstructrangen",
                                                               "tempcreaten",
                                                               "temprefn",
                                                               "tempdeleten",
                                                               "addoptn",
                                                               "nothingn",
                                                               "loadvmtaddrn",
                                                               "guidconstn",
                                                               "rttin",
                                                               "loadparentfpn",
                                                               "objcselectorn",
                                                               "objcprotocoln",
                                                               "specializen",
                                                               "finalizetempsn"};

// Indexed by the flag's number in write_flags, so the order has to follow tnodeflag, in the same
// way as the names above.
const std::array<const char*, tnodeflag_count> nodeflag2str = {"nf_swapable",
                                                               "nf_swapped",
                                                               "nf_error",
                                                               "nf_pass1_done",
                                                               "nf_write",
                                                               "nf_modify",
                                                               "nf_address_taken",
                                                               "nf_is_funcret",
                                                               "nf_isproperty",
                                                               "nf_processing",
                                                               "nf_no_lvalue",
                                                               "nf_usercode_entry",
                                                               "nf_no_checkpointer",
                                                               "nf_memindex",
                                                               "nf_memseg",
                                                               "nf_callunique",
                                                               "nf_absolute",
                                                               "nf_is_currency",
                                                               "nf_has_pointerdiv",
                                                               "nf_short_bool",
                                                               "nf_isomod",
                                                               "nf_assign_done_in_right",
                                                               "nf_forcevaria",
                                                               "nf_novariaallowed",
                                                               "nf_explicit",
                                                               "nf_internal",
                                                               "nf_load_procvar",
                                                               "nf_inlineconst",
                                                               "nf_get_asm_position",
                                                               "nf_block_with_exit",
                                                               "nf_ignore_for_wpo",
                                                               "nf_generic_para",
                                                               "nf_propagated"};

tnodesstate nodesstate;
// The loader of each node type, looked up by the type byte in the stream. A null slot means that
// the type cannot be loaded, and qmuloadnode then reports a damaged file.
std::array<tnodeloadproc, tnodetype_count> nodeclass{};

namespace {

// A fresh state that still counts the labels holding a copy.
void reset_nodesstate() {
  // The count describes label nodes, which a reset does not touch. Were it set to 0 while labels
  // still hold copies, getcopy would skip its walks, and clearing those labels later would take
  // the count below zero.
  const int64_t labelcopies = nodesstate.labelcopies;
  nodesstate = tnodesstate{};
  nodesstate.labelcopies = labelcopies;
}

}  // namespace

void initnodes() { reset_nodesstate(); }

void donenodes() { reset_nodesstate(); }

// An id of 0 means that no number was given yet. The first print takes the next counter value and
// stores it through the reference, so later prints show the same text: the first id after a reset
// gives $0000000000000001. That is 17 characters and the terminator, within the 24 of the buffer.
std::string printid(uint64_t& id) {
  if (id == 0) id = ++nodesstate.printidcounter;
  char buf[24];
  std::snprintf(buf, sizeof buf, "$%016" PRIX64, id);
  return buf;
}

namespace {

// The copy made by dogetcopy, which must be of the source's own class: a
// class that forgets its createforcopy would silently lose its fields.
tnodeptr checked_copy(const tnode& n) {
  tnodeptr p = n.dogetcopy();
  if (typeid(*p) != typeid(n)) internalerror(2026122962);
  return p;
}

// getcopy, second step: a goto in the copy whose label was copied with it
// jumps to the copied label.
foreachnoderesult redirect_goto(tnodeptr& n, void* /*arg*/) {
  if (n->nodetype == goton) {
    auto& g = node_as<tgotonode>(n);
    // A label outside the copied tree has no copy, so a goto to it keeps its target.
    if (g.labelnode && g.labelnode->copiedto) g.labelnode = g.labelnode->copiedto;
  }
  return walk_continue;
}

// getcopy, third step: the source's labels forget their copies.
foreachnoderesult clear_label_copy(tnodeptr& n, void* /*arg*/) {
  if (n->nodetype == labeln) {
    auto& l = node_as<tlabelnode>(n);
    if (l.copiedto) {
      l.copiedto = nullptr;
      // Keeps the count equal to the number of labels with copiedto set, which getcopy relies on
      // to leave out both walks.
      --nodesstate.labelcopies;
    }
  }
  return walk_continue;
}

// Writes the names of the set flags in enum order, separated by commas without blanks, such as
// nf_error,nf_write. An empty set writes nothing.
void write_flags(std::ostream& t, const tnodeflags& flags) {
  bool first = true;
  for (int i = 0; i < tnodeflag_count; ++i) {
    if (!flags.contains(static_cast<tnodeflag>(i))) continue;
    if (!first) t << ',';
    t << nodeflag2str[static_cast<size_t>(i)];
    first = false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// tnode

tnode::tnode(tnodetype t)
    : nodetype(t),
      blocktype(block_type),
      fileinfo(current_filepos),
      localswitches(current_settings.localswitches),
      verbosity(status.verbosity_mask) {}

// The type comes in as a parameter because qmuloadnode has already read its byte. The reads have
// to mirror qmuwrite field by field, since nothing in the stream marks where one field ends. The
// result type is only a reference until derefimpl resolves it.
tnode::tnode(tnodetype t, Tcompilerqmufile& f) : nodetype(t) {
  blocktype = static_cast<tblock_type>(f.getenumbyte(bt_body + 1));
  f.getposinfo(fileinfo);
  f.getsmallset(localswitches);
  verbosity = f.getlongint();
  f.getderef(resultdefderef);
  f.getsmallset(flags);
}

// Writes resultdefderef and not resultdef, so buildderefimpl has to run on the tree first. The
// expected and actual locations are not stored.
void tnode::qmuwrite(Tcompilerqmufile& f) {
  f.putbyte(blocktype);
  f.putposinfo(fileinfo);
  f.putsmallset(localswitches);
  f.putlongint(verbosity);
  f.putderef(resultdefderef);
  f.putsmallset(flags);
}

void tnode::buildderefimpl() { resultdefderef.build(resultdef); }

void tnode::derefimpl() { resultdef = resultdefderef.resolve_def(); }

// Null means that there is nothing to replace the node with, so it stays.
tnodeptr tnode::simplify(bool /*forinline*/) { return nullptr; }

// Reached only for a class that does not override it.
void tnode::pass_generate_code() { internalerror(2026122955); }

// The base has nothing to add: isequal has already compared the class, the node type and the
// relevant flags.
bool tnode::docompare(const tnode* /*p*/) const { return true; }

// createforcopy supplies an empty object of the node's own class, and each class level then fills
// in its fields on the way back up. optinfo and qmuidx are not carried over: they belong to the
// one node, and a copy that shared the index would clash with its source in the node stream.
tnodeptr tnode::dogetcopy() const {
  tnodeptr p = createforcopy();
  p->nodetype = nodetype;
  p->expectloc = expectloc;
  p->location = location;
  p->flags = flags;
  p->resultdef = resultdef;
  p->fileinfo = fileinfo;
  p->localswitches = localswitches;
  p->verbosity = verbosity;
  p->blocktype = blocktype;
  p->plainfree = plainfree;
  return p;
}

void tnode::printnodeinfo(std::ostream& t) const {
  t << nodetype2str[nodetype];
  if (resultdef)
    t << ", resultdef = " << resultdef->typesymbolprettyname() << " = \"" << resultdef->gettypename() << '"';
  else
    t << ", resultdef = <nil>";
  t << ", pos = (" << fileinfo.line << ',' << fileinfo.column << ')';
  t << ", loc = " << tcgloc2str[location.loc] << ", expectloc = " << tcgloc2str[expectloc];
  t << ", flags = [";
  write_flags(t, flags);
  t << "], cmplx = " << node_complexity(this);
}

void tnode::printnodedata(std::ostream& /*t*/) const {}

void tnode::printnodetree(std::ostream& t) const {
  t << printnodeindention << '(';
  printnodeinfo(t);
  t << '\n';
  printnodeindent();
  printnodedata(t);
  printnodeunindent();
  t << printnodeindention << ")\n";
}

bool tnode::ischild(const tnode* /*p*/) const { return false; }

// The order of the tests matters: docompare overrides cast p to their own class without a check,
// which is valid only after the typeid test. The node type is compared as well, since one class
// can serve several types. Flags outside flagsequal may differ between equal nodes.
bool tnode::isequal(const tnode* p) const {
  return p && typeid(*this) == typeid(*p) && nodetype == p->nodetype &&
         (flags * flagsequal) == (p->flags * flagsequal) && docompare(p);
}

tnodeptr tnode::getcopy() const {
  tnodeptr p = copy_of_child(this);
  // Without a label holding a copy (mostly none was copied) both walks
  // would change nothing.
  if (nodesstate.labelcopies == 0) return p;
  // The gotos are redirected before the source's labels are cleared, because the redirection reads
  // copiedto from those labels. If label L was copied to M, a goto L in the copy becomes goto M. L
  // then forgets M, so that the next copy of the tree cannot jump into this one.
  foreachnodestatic(pm_node_first, p, redirect_goto, nullptr);
  foreachnodestatic(pm_node_first, const_cast<tnode*>(this), clear_label_copy, nullptr);
  return p;
}

// Created on first use. A node that has it is no longer freed plainly, because the record needs
// the node's destructor to release it.
toptinfo* tnode::allocoptinfo() {
  if (!optinfo) optinfo = std::make_unique<toptinfo>();
  return optinfo.get();
}

// Numbers are given on first request, not on writing. If another node asks for this one's number
// early, the node is later written under that same number. 0 stands for no number, so the counter
// is raised before use and the first node gets 1. It works only while an index table exists.
int32_t tnode::getqmuidx() {
  if (qmuidx == 0) {
    if (!nodesstate.nodeindex) internalerror(2026122958);
    qmuidx = ++nodesstate.nodeindex->counter;
  }
  return qmuidx;
}

// Called by the constructors for each child they take, so the flag climbs from an operand to the
// top as a tree is built from the bottom up. A child assigned later does not pass it on.
void tnode::inherit_generic_para(const tnode* child) {
  if (child && child->flags.contains(nf_generic_para)) flags.include(nf_generic_para);
}

tnodeptr copy_of_child(const tnode* n) {
  check_stack();
  // A missing child stays missing in the copy.
  return n ? checked_copy(*n) : nullptr;
}

bool equal_nodes(const tnode* a, const tnode* b) {
  check_stack();
  // Two missing children are equal; a missing one never equals a present one.
  if (!a || !b) return a == b;
  return a->isequal(b);
}

// Tells whether two nodes agree on the explicit and internal flags and on range and overflow
// checking. It looks at the two nodes alone, not at their children.
bool same_checking(const tnode* a, const tnode* b) {
  for (tnodeflag f : {nf_explicit, nf_internal})
    if (a->flags.contains(f) != b->flags.contains(f)) return false;
  for (auto s : {ls_check_range, ls_check_overflow})
    if (a->localswitches.contains(s) != b->localswitches.contains(s)) return false;
  return true;
}

// A missing child is printed as nil, so the position of the remaining children stays readable.
void printnode(std::ostream& t, const tnode* n) {
  check_stack();
  if (n)
    n->printnodetree(t);
  else
    t << printnodeindention << "nil\n";
}

// ---------------------------------------------------------------------------
// tunarynode

namespace {

// The children waiting to be freed by the outermost freeing at the depth
// limit, and how deep the node destructors running now nest.
std::vector<tnodeptr>* freeing_children = nullptr;
int32_t freeing_depth = 0;
// The number of nested calls that free_child_node allows before it collects children in a list
// instead.
constexpr int32_t freeing_depth_limit = 48;

// The fields of tnode that a plain node leaves without their destructors.
static_assert(std::is_trivially_destructible_v<tlocation> && std::is_trivially_destructible_v<tderef> &&
              std::is_trivially_destructible_v<tfileposinfo> && std::is_trivially_destructible_v<tlocalswitches> &&
              std::is_trivially_destructible_v<tnodeflags>);

// A plain node's memory is returned without running any destructor. A class may therefore set
// plainfree only if it owns nothing besides its child nodes, and a node with optinfo is excluded
// because that record would leak.
bool frees_plainly(const tnode* n) { return n->plainfree && !n->optinfo; }

// The nodes that free_node has still to free, each call above the part of
// the calls it runs inside (a destructor it calls frees through it again).
// Never destroyed, so that nodes can be freed at any time of the run.
std::vector<tnode*>& freeing_pending = *new std::vector<tnode*>();

// Frees a tree: a node that is not plain goes through its destructors; a
// plain one gives its block back and its children are freed in the same
// loop, so that neither a long list nor a deep expression recurses.
void free_node(tnode* n) {
  std::vector<tnode*>& pending = freeing_pending;
  // The list is shared by nested calls, and each call works only on what lies above its own base.
  // If an outer call has 2 nodes waiting when a destructor leads back here, the inner base is 2,
  // and the inner call returns as soon as the size is 2 again.
  const size_t base = pending.size();
  for (;;) {
    if (!frees_plainly(n)) {
      delete n;
      n = nullptr;
    } else {
      // The node is dead: its child fields are read, not cleared.
      tnode* next = nullptr;
      if (n->shape >= 1) {
        // The third child is pushed before the right one and the left one is followed directly, so
        // the children are freed in the order left, right, third. For a list linked through right,
        // the next element simply waits in pending while the left part is freed, which keeps the
        // recursion flat.
        if (n->shape >= 3)
          if (tnode* t = cast<ttertiarynode>(n)->third.get()) pending.push_back(t);
        if (n->shape >= 2)
          if (tnode* r = cast<tbinarynode>(n)->right.get()) pending.push_back(r);
        next = cast<tunarynode>(n)->left.get();
      }
      // Called directly so that no destructor runs. The children were read just before, as the
      // block must not be touched afterwards.
      tnode::operator delete(n);
      n = next;
    }
    if (n) continue;
    if (pending.size() == base) return;
    n = pending.back();
    pending.pop_back();
  }
}

}  // namespace

// Directly while the destructors nest less deep than the limit, else
// through the list of the outermost freeing at the limit, so that a long
// chain of nodes (a long expression or statement list) is freed in a loop,
// each node's children joining that list.
void free_child_node(tnodeptr& child) {
  // With the limit at 48, the first 48 nested calls free directly. The next one finds no list,
  // creates one and empties it in the loop below. Calls that reach the limit inside that loop only
  // append their child and return, so the depth of the stack stays bounded however long the chain
  // is.
  if (!child) return;
  if (freeing_depth < freeing_depth_limit) {
    ++freeing_depth;
    free_node(child.release());
    --freeing_depth;
    return;
  }
  if (freeing_children) {
    freeing_children->push_back(std::move(child));
    return;
  }
  std::vector<tnodeptr> pending;
  freeing_children = &pending;
  const int32_t saved = freeing_depth;
  pending.push_back(std::move(child));
  while (!pending.empty()) {
    // The node is taken off the list before it is freed, because freeing it can append children to
    // the same list and move its storage.
    tnodeptr n = std::move(pending.back());
    pending.pop_back();
    // Each node from the list starts again at depth 0, so its subtree can use direct freeing up to
    // the limit before anything is added to the list.
    freeing_depth = 0;
    free_node(n.release());
  }
  // The callers further up still have to lower the depth they raised, so the old value has to come
  // back.
  freeing_depth = saved;
  freeing_children = nullptr;
}

tunarynode::tunarynode(tnodetype t, tnodeptr l) : tnode(t) {
  // shape is the number of child fields, and free_node and has_propagated_operand cast by it. Each
  // constructor runs after its base and raises the value, so a tertiary node passes through 1 and
  // 2 and ends at 3.
  shape = 1;
  // The child is read here before the move below empties l.
  inherit_generic_para(l.get());
  left = std::move(l);
}

tunarynode::tunarynode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  shape = 1;
  // Reads the whole left subtree, so the fields of a derived class follow its children in the
  // stream, just as qmuwrite puts them there.
  left = qmuloadnode(f);
}

void tunarynode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  qmuwritenode(f, left.get());
}

// The stack check is here because these calls recurse once per tree level. The classes with more
// children reach it through this method.
void tunarynode::buildderefimpl() {
  check_stack();
  tnode::buildderefimpl();
  if (left) left->buildderefimpl();
}

void tunarynode::derefimpl() {
  check_stack();
  tnode::derefimpl();
  if (left) left->derefimpl();
}

bool tunarynode::docompare(const tnode* p) const {
  return tnode::docompare(p) && equal_nodes(left.get(), cast<tunarynode>(p)->left.get());
}

tnodeptr tunarynode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  // The base copy leaves the child empty; each level adds a deep copy of its own child, so the two
  // trees share no nodes.
  node_as<tunarynode>(p).left = copy_of_child(left.get());
  return p;
}

void tunarynode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  printnode(t, left.get());
}

bool tunarynode::ischild(const tnode* p) const { return p == left.get(); }

// ---------------------------------------------------------------------------
// tbinarynode

tbinarynode::tbinarynode(tnodetype t, tnodeptr l, tnodeptr r) : tunarynode(t, std::move(l)) {
  shape = 2;
  inherit_generic_para(r.get());
  right = std::move(r);
}

tbinarynode::tbinarynode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  shape = 2;
  right = qmuloadnode(f);
}

void tbinarynode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  qmuwritenode(f, right.get());
}

void tbinarynode::buildderefimpl() {
  tunarynode::buildderefimpl();
  if (right) right->buildderefimpl();
}

void tbinarynode::derefimpl() {
  tunarynode::derefimpl();
  if (right) right->derefimpl();
}

bool tbinarynode::docompare(const tnode* p) const {
  return tunarynode::docompare(p) && equal_nodes(right.get(), cast<tbinarynode>(p)->right.get());
}

tnodeptr tbinarynode::dogetcopy() const {
  tnodeptr p = tunarynode::dogetcopy();
  node_as<tbinarynode>(p).right = copy_of_child(right.get());
  return p;
}

void tbinarynode::printnodedata(std::ostream& t) const {
  tunarynode::printnodedata(t);
  printnode(t, right.get());
}

bool tbinarynode::ischild(const tnode* p) const { return p == right.get(); }

// Toggles the flag instead of setting it, so that it tells whether the operands now stand in
// reverse of their original order. Swapping a - b gives b, a with nf_swapped set, and a second
// swap restores both the order and the flag.
void tbinarynode::swapleftright() {
  std::swap(left, right);
  flags.set(nf_swapped, !flags.contains(nf_swapped));
}

// Follows the right links in a loop and prints only the left child of each element, so a long list
// does not indent further with each one. Every node along the right links has to be a tbinarynode,
// as the cast assumes.
void tbinarynode::printnodelist(std::ostream& t) const {
  for (const tnode* hp = this; hp; hp = cast<tbinarynode>(hp)->right.get()) {
    t << printnodeindention << '(';
    printnodeindent();
    hp->printnodeinfo(t);
    t << '\n';
    printnode(t, cast<tbinarynode>(hp)->left.get());
    t << '\n';
    printnodeunindent();
    t << printnodeindention << ")\n";
  }
}

// ---------------------------------------------------------------------------
// ttertiarynode

ttertiarynode::ttertiarynode(tnodetype t, tnodeptr l, tnodeptr r, tnodeptr th)
    : tbinarynode(t, std::move(l), std::move(r)) {
  shape = 3;
  inherit_generic_para(th.get());
  third = std::move(th);
}

ttertiarynode::ttertiarynode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {
  shape = 3;
  third = qmuloadnode(f);
}

void ttertiarynode::qmuwrite(Tcompilerqmufile& f) {
  tbinarynode::qmuwrite(f);
  qmuwritenode(f, third.get());
}

void ttertiarynode::buildderefimpl() {
  tbinarynode::buildderefimpl();
  if (third) third->buildderefimpl();
}

void ttertiarynode::derefimpl() {
  tbinarynode::derefimpl();
  if (third) third->derefimpl();
}

bool ttertiarynode::docompare(const tnode* p) const {
  return tbinarynode::docompare(p) && equal_nodes(third.get(), cast<ttertiarynode>(p)->third.get());
}

tnodeptr ttertiarynode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  node_as<ttertiarynode>(p).third = copy_of_child(third.get());
  return p;
}

void ttertiarynode::printnodedata(std::ostream& t) const {
  tbinarynode::printnodedata(t);
  printnode(t, third.get());
}

bool ttertiarynode::ischild(const tnode* p) const { return p == third.get(); }

// ---------------------------------------------------------------------------
// tbinopnode

bool tbinopnode::docompare(const tnode* p) const {
  // The operands are first compared in order. Only if that fails, and the operation is marked
  // swapable, are they compared crosswise: a + b then equals b + a, while a - b without the flag
  // does not equal b - a.
  if (tbinarynode::docompare(p)) return true;
  const auto* o = cast<tbinopnode>(p);
  return flags.contains(nf_swapable) && equal_nodes(left.get(), o->right.get()) &&
         equal_nodes(right.get(), o->left.get());
}

// ---------------------------------------------------------------------------
// Constant predicates

namespace {

// A constant without a result type matches none of the typed predicates below, so they answer
// false until the type is known. The null test also protects the predicate, which reads the type.
bool typed_as(const tnode* p, tnodetype t, bool (*pred)(const tdef*)) {
  return p->nodetype == t && p->resultdef && pred(p->resultdef);
}

bool is_enum_def(const tdef* def) { return def->typ == enumdef; }

bool is_char_string_def(const tdef* def) {
  return is_chararray(def) || is_shortstring(def) || is_ansistring(def);
}

bool is_wide_string_def(const tdef* def) { return is_widechararray(def) || is_wide_or_unicode_string(def); }

}  // namespace

// Goes by the node type alone, so it also holds for a constant that has no result type yet.
bool is_constnode(const tnode* p) {
  switch (p->nodetype) {
    case ordconstn:
    case realconstn:
    case pointerconstn:
    case stringconstn:
    case niln:
    case setconstn:
    case guidconstn: return true;
    default: return false;
  }
}

// Looks at direct operands only, not deeper into the tree. If left is a chain of call parameters,
// each parameter's value counts as an operand, so a call whose second argument is a propagated
// constant gives true.
bool has_propagated_operand(const tnode* p) {
  if (p->shape < 1) return false;
  const auto& u = *cast<tunarynode>(p);
  for (const tnode* c = u.left.get(); c;) {
    // The chain is followed through right. The first node that is not a parameter, such as a plain
    // left operand, is tested once and ends the loop.
    if (c->nodetype != callparan) {
      if (is_propagated(c)) return true;
      break;
    }
    const auto& para = *cast<tbinarynode>(c);
    if (is_propagated(para.left.get())) return true;
    c = para.right.get();
  }
  if (p->shape < 2) return false;
  const auto& b = *cast<tbinarynode>(p);
  if (is_propagated(b.right.get())) return true;
  return p->shape == 3 && is_propagated(cast<ttertiarynode>(p)->third.get());
}

// Marks the constants at every level of the tree, p itself included, whereas
// has_propagated_operand later looks for the flag just one level down.
void mark_propagated(tnode* p) {
  if (!p) return;
  foreachnode_with(
      pm_node_first, p,
      [](tnodeptr& n, void*) {
        if (is_constnode(n.get())) n->flags.include(nf_propagated);
        return walk_continue;
      },
      nullptr);
}

bool is_integer_ordconst(const tnode* p) { return typed_as(p, ordconstn, is_integer); }

bool is_constcharnode(const tnode* p) { return typed_as(p, ordconstn, is_char); }

bool is_constwidecharnode(const tnode* p) { return typed_as(p, ordconstn, is_widechar); }

bool is_constrealnode(const tnode* p) { return p->nodetype == realconstn; }

bool is_boolean_ordconst(const tnode* p) { return typed_as(p, ordconstn, is_boolean); }

bool is_enum_ordconst(const tnode* p) { return typed_as(p, ordconstn, is_enum_def); }

// nil has a node type of its own but counts as a constant pointer too.
bool is_constpointernode(const tnode* p) { return p->nodetype == pointerconstn || p->nodetype == niln; }

bool is_conststringnode(const tnode* p) { return typed_as(p, stringconstn, is_char_string_def); }

bool is_constwidestringnode(const tnode* p) { return typed_as(p, stringconstn, is_wide_string_def); }

bool is_conststring_or_constcharnode(const tnode* p) {
  return is_conststringnode(p) || is_constcharnode(p) || is_constwidestringnode(p) || is_constwidecharnode(p);
}

// ---------------------------------------------------------------------------
// The node stream

namespace {

// The index table lives while one tree is written or read, also when an
// error leaves the writer or the reader.
class index_table_scope {
 public:
  // Entering replaces a table that already exists and leaving drops the table, so writing or
  // reading one tree must not start inside that of another.
  index_table_scope() { nodesstate.nodeindex = std::make_unique<tnodeindextable>(); }
  ~index_table_scope() { nodesstate.nodeindex.reset(); }
  index_table_scope(const index_table_scope&) = delete;
  index_table_scope& operator=(const index_table_scope&) = delete;
};

// Needing the table outside the writing or reading of a tree is an internal error, not a reason to
// create one.
tnodeindextable& index_table() {
  if (!nodesstate.nodeindex) internalerror(2026122959);
  return *nodesstate.nodeindex;
}

// Children are entered before their parent, because a node's constructor reads them before
// qmuloadnode gets the node back. Numbers thus do not arrive in rising order, and the list only
// ever grows. Slot 0 stays unused.
void enter_loaded_node(tnode* n) {
  const int32_t idx = n->qmuidx;
  if (idx <= 0) internalerror(200311072);
  TJXList& l = index_table().nodes;
  // Rounds up to the next block of 1024 above idx: 5 gives a capacity of 1024, and both 1024 and
  // 1030 give 2048. The result always exceeds idx, so the slot fits.
  if (idx >= l.capacity()) l.setcapacity(idx / 1024 * 1024 + 1024);
  if (idx >= l.count()) l.setcount(idx + 1);
  l.put(idx, n);
}

}  // namespace

// A node is stored as marker, type, number and then its fields with the children among them. A
// missing child takes just the marker and emptynode, which keeps the positions of the children
// fixed for the reader.
void qmuwritenode(Tcompilerqmufile& f, tnode* n) {
  check_stack();
  f.putbyte(nodestream_marker);
  if (!n) {
    f.putbyte(emptynode);
    return;
  }
  f.putbyte(n->nodetype);
  f.putlongint(n->getqmuidx());
  n->qmuwrite(f);
}

// The whole tree, however many nodes it has, becomes a single entry of the file, closed after the
// last node is written.
void qmuwritenodetree(Tcompilerqmufile& f, tnode* n) {
  index_table_scope scope;
  qmuwritenode(f, n);
  f.writeentry(ibnodetree);
}

tnodeptr qmuloadnode(Tcompilerqmufile& f) {
  check_stack();
  // Bytes of a damaged file are a fatal message, never an internal error.
  if (f.getbyte() != nodestream_marker) qmu_damaged();
  const uint8_t kind = f.getbyte();
  // Tested before the byte is used as an index into nodeclass, which has just tnodetype_count
  // slots.
  if (kind >= tnodetype_count) qmu_damaged();
  if (kind == emptynode) return nullptr;
  const tnodeloadproc load = nodeclass[kind];
  if (!load) qmu_damaged();
  // Node numbers run from 1 up by one per node written and every node takes
  // several bytes, so a number far beyond what the entry still holds is
  // damage, caught before the index table grows to it.
  constexpr int64_t index_slack = 65536;
  const int32_t idx = f.getlongint();
  // With 500 bytes left and a table count of 10, numbers up to 66046 pass. The sum is formed in 64
  // bits so that it cannot overflow. The slack is needed because the nodes whose children are
  // still being read are not in the table yet.
  if (idx <= 0 || idx > int64_t{f.entryleft()} + index_table().nodes.count() + index_slack) qmu_damaged();
  tnodeptr n = load(static_cast<tnodetype>(kind), f);
  n->qmuidx = idx;
  enter_loaded_node(n.get());
  return n;
}

tnodeptr qmuloadnodetree(Tcompilerqmufile& f) {
  if (f.readentry() != ibnodetree) qmu_damaged();
  index_table_scope scope;
  tnodeptr root = qmuloadnode(f);
  TJXList& l = index_table().nodes;
  // References between nodes are stored as numbers and may point to a node that comes later in the
  // stream, so they are resolved only when all nodes are entered. Types are not resolved here;
  // that takes derefimpl on the returned tree.
  for (int32_t i = 1; i < l.count(); ++i)
    if (auto* n = static_cast<tnode*>(l.get(i))) n->resolveqmuidx();  // the index list holds only nodes
  return root;
}

// Turns a stored number back into its node. It works only while the table exists, which for
// loading means up to the return of qmuloadnodetree.
tnode* nodeqmuidxget(int32_t index) {
  if (index <= 0) internalerror(200311073);
  return static_cast<tnode*>(index_table().nodes.get(index));  // the index list holds only nodes
}

}  // namespace zrk
