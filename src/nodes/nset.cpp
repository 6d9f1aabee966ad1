/*
 * Checks the types of set elements, the in operator, ranges and case statements, folds those whose
 * outcome is already known, and rewrites simple case statements as if statements. A case node
 * keeps its labels in a binary tree ordered by value, and each label names its branch by blockid,
 * an index into blocks. Labels are added first; pass_typecheck then drops the search index used
 * for adding and tries to fold a constant selector. After that pass_1 checks coverage and lowers
 * string, boolean and single-label statements, returning null when the case node stays as it is.
 * The label walks that may meet a long chain use an explicit stack or call check_stack.
 */
#include "nodes/nset.h"

#include <map>
#include <vector>

#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

tsetelementnodeclass csetelementnode;
tinnodeclass cinnode;
trangenodeclass crangenode;
tcasenodeclass ccasenode;

// Until this has run the four class variables hold only their default value, so it must come
// before any node is created through them.
void nset_initialization() {
  csetelementnode = tsetelementnodeclass::class_of<tsetelementnode>();
  cinnode = tinnodeclass::class_of<tinnode>();
  crangenode = trangenodeclass::class_of<trangenode>();
  ccasenode = tcasenodeclass::class_of<tcasenode>();
}

namespace {

// Flags of a stored label record: which subtrees follow.
constexpr uint8_t label_has_greater = 1;
// The two values are separate bits: 3 means that both subtrees follow, the greater one first.
constexpr uint8_t label_has_less = 2;

void typecheck_if_present(tnodeptr& n) {
  if (n) typecheckpass(n);
}

void firstpass_if_present(tnodeptr& n) {
  if (n) firstpass(n);
}

// The loader returns a general node pointer; release hands its ownership over to the typed pointer
// that a label keeps.
std::unique_ptr<tstringconstnode> load_string_label(Tcompilerqmufile& f) {
  tnodeptr n = cstringconstnode.qmuload(stringconstn, f);
  return std::unique_ptr<tstringconstnode>(cast<tstringconstnode>(n.release()));
}

// Null gives null, which is what copy_label passes on for the strings of an ordinal label.
std::unique_ptr<tstringconstnode> copy_string_label(const tstringconstnode* n) {
  if (!n) return nullptr;
  tnodeptr c = n->getcopy();
  return std::unique_ptr<tstringconstnode>(cast<tstringconstnode>(c.release()));
}

// The order of the fields is the stored format and must match load_label step by step: kind, two
// bounds, blockid, subtree flags, then the greater and the less subtree. The recursion goes as
// deep as the tree, hence check_stack.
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

// Reads at least one record, since an empty tree has no stored form. The kind byte comes first
// because it decides whether the bounds are read as string nodes or as numbers.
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

// The blockids are kept as they are, so the copy fits only a node whose branches stand at the same
// indexes.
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
  // Two absent subtrees are equal, an absent and a present one are not. The shape therefore
  // counts: the labels 1 and 5 with 1 as the root differ from the same labels with 5 as the root.
  if (!a || !b) return a == b;
  const bool bounds = a->labelkind == 1 ? a->lowstr == b->lowstr && a->highstr == b->highstr
                                        : a->low == b->low && a->high == b->high;
  return bounds && equal_labels(a->less.get(), b->less.get()) &&
         equal_labels(a->greater.get(), b->greater.get());
}

// A slot without a block and a block without a statement both give null, so callers need not tell
// them apart.
const tnode* block_statement(const std::unique_ptr<tcaseblock>& b) {
  return b ? b->statement.get() : nullptr;
}

// An element the Turbo Pascal in operator takes without hint.
bool is_byte_sized_element(const tdef* d) {
  // An enumeration is judged by its highest value: 255 passes, 256 does not.
  if (const auto* e = dyn_cast<tenumdef>(d)) return e->max() <= 255;
  const auto* od = dyn_cast<torddef>(d);
  if (!od) return false;
  switch (od->ordtype) {
    case u8bit:
    case s8bit:
    case pasbool1:
    case pasbool8:
    case bool8bit:
    case uchar: return true;
    default: return false;
  }
}

bool is_iso_mode() {
  const tmodeswitches& m = current_settings.modeswitches;
  return m.contains(m_iso) || m.contains(m_extendedpascal);
}

// The range of an integer type is all the values of its storage: a whole
// power-of-two count of bytes, signed or unsigned.
bool has_full_natural_range(const tdef* d) {
  if (!is_integer(d)) return false;
  const int64_t bits = cast<tstoreddef>(d)->packedbitsize();
  if (bits <= 0 || bits > 64 || bits % 8 != 0) return false;
  const int64_t bytes = bits / 8;
  // A power of two has no bit in common with the number below it: 4 and 3 give 0 and pass, 3 and 2
  // give 2 and are refused.
  if ((bytes & (bytes - 1)) != 0) return false;
  const auto* od = cast<torddef>(d);
  // 64 bits are handled apart because the count of values, 2^64, does not fit the shift used for
  // the smaller sizes.
  if (bits == 64) {
    return od->low.is_signed && od->low.isnegative()
               ? od->low == Tconstexprint(INT64_MIN) && od->high == Tconstexprint(INT64_MAX)
               : od->low == Tconstexprint(0) && od->high == Tconstexprint(UINT64_MAX);
  }
  // For 8 bits this is 256, so the type must run from -128 to 127 or from 0 to 255; a type of that
  // size running from 0 to 200 is not full.
  const int64_t all = int64_t{1} << bits;
  if (od->low.isnegative()) return od->low == Tconstexprint(-all / 2) && od->high == Tconstexprint(all / 2 - 1);
  return od->low == Tconstexprint(0) && od->high == Tconstexprint(all - 1);
}

// Pre-order walk of the label tree, without recursion: labels given in
// order make the tree a long chain.
template <class F>
void each_label(tcaselabel* l, const F& f) {
  std::vector<tcaselabel*> todo;
  if (l) todo.push_back(l);
  while (!todo.empty()) {
    tcaselabel* p = todo.back();
    todo.pop_back();
    f(*p);
    // The greater child is pushed first so that the less child is popped first: a node is followed
    // by its less subtree, then by its greater one. The order of the tests in lower_strings
    // follows from this.
    if (p->greater) todo.push_back(p->greater.get());
    if (p->less) todo.push_back(p->less.get());
  }
}

tnodeptr ordinal_bound(const Tconstexprint& v, tdef* def) { return cordconstnode.create(v, def, false); }

// The string constant stored as a string label: a copy of the caller's node.
std::unique_ptr<tstringconstnode> own_string_label(const tstringconstnode* n) { return copy_string_label(n); }

}  // namespace

// ---------------------------------------------------------------------------
// Set element, in and range

tsetelementnode::tsetelementnode(tnodeptr l, tnodeptr r)
    : tbinarynode(setelementn, std::move(l), std::move(r)) {}

// right is present only for a range element, and the node takes its type from left alone. After an
// error resultdef is not assigned.
tnodeptr tsetelementnode::pass_typecheck() {
  typecheckpass(left);
  typecheck_if_present(right);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (!codegenerror) resultdef = left->resultdef;
  return nullptr;
}

tnodeptr tsetelementnode::pass_1() {
  firstpass(left);
  firstpass_if_present(right);
  if (!codegenerror) expectloc = left->expectloc;
  return nullptr;
}

tnodeptr tsetelementnode::createforcopy() const { return tnodeptr(new tsetelementnode()); }

tinnode::tinnode(tnodeptr l, tnodeptr r) : tbinopnode(inn, std::move(l), std::move(r)) {}

tnodeptr tinnode::pass_typecheck() {
  // Set before anything can fail, so that the early returns below leave a typed node behind.
  resultdef = pasbool1type;
  typecheckpass(right);
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  // An array constructor has to become a set before the operator search and convert_element look
  // at the type of right.
  if (is_array_constructor(right->resultdef)) {
    arrayconstructor_to_set(right);
    if (codegenerror) return nullptr;
  }
  typecheckpass(left);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  if (!left->resultdef) internalerror(20021126);
  tnodeptr repl;
  // Comes before the demand for a set, because an overloaded operator may take a right operand of
  // another type.
  if (isbinaryoverloaded(this, {}, repl)) return repl;
  if (!is_set(right->resultdef)) {
    cgmessage(sym_e_settypeexpected);
    return nullptr;
  }
  convert_element();
  const auto* sd = cast<tsetdef>(right->resultdef);
  // Nothing is a member of an empty set, so the answer is a constant false. A set without an
  // element type also ends here, which is why convert_element has to cope with a null elementdef.
  if (!sd->elementdef || is_emptyset(right.get())) {
    tnodeptr r = cordconstnode.create(Tconstexprint(0), pasbool1type, false);
    typecheckpass(r);
    return r;
  }
  return simplify(false);
}

// Brings left to a type the membership test can work with. In Turbo Pascal mode it is converted to
// the set's element type whenever there is one, and the hint is given only when its own type is
// not byte-sized.
void tinnode::convert_element() {
  const tdef* ld = left->resultdef;
  tdef* elementdef = cast<tsetdef>(right->resultdef)->elementdef;
  if (current_settings.modeswitches.contains(m_tp)) {
    if (!is_byte_sized_element(ld)) cgmessage(type_h_leftoperandoperator);
    if (elementdef) inserttypeconv(left, elementdef);
    return;
  }
  // An integer tested against a set of integers keeps its own type; when either side is something
  // else, such as a character or an enumeration, left is converted to the element type.
  if (is_ordinal(ld) && ld->size() <= 4) {
    if (elementdef && (!is_integer(elementdef) || !is_integer(ld))) inserttypeconv(left, elementdef);
    return;
  }
  // Reached by ordinals of more than four bytes and by operands that are no ordinals: they get the
  // hint and a 32-bit type of the same signedness.
  cgmessage(type_h_leftoperandoperator);
  inserttypeconv(left, is_signed(ld) ? s32inttype : u32inttype);
}

tnodeptr tinnode::pass_1() {
  expectloc = LOC_REGISTER;
  firstpass(right);
  firstpass(left);
  return nullptr;
}

// Returns a boolean constant when the outcome is known, or null to keep the node.
tnodeptr tinnode::simplify(bool /*forinline*/) {
  if (const auto* elem = dyn_cast<tordconstnode>(left)) {
    const Tconstexprint v = elem->value;
    bool found = false;
    if (const auto* sc = dyn_cast<tsetconstnode>(right)) {
      // Element e is bit e mod 8 of byte e div 8, so 10 is bit 2 of byte 1. A small negative
      // element becomes a large unsigned number (-1 gives 4294967295) and fails the test against
      // 256 before the set data is read.
      const uint32_t e = static_cast<uint32_t>(v.uvalue);
      found = e < 256 && sc->setdata && ((*sc->setdata)[e / 8] >> (e % 8) & 1) != 0;
    } else {
      const auto* sd = cast<tsetdef>(right->resultdef);
      // The set is not a constant here, but its bounds are known. With bounds 0 and 31 the element
      // 7 is left to run time, while 40 goes on with found still false and folds to false.
      if (v.svalue() >= sd->setbase && v.svalue() <= sd->setmax) return nullptr;
    }
    tnodeptr r = cordconstnode.create(Tconstexprint(found ? 1 : 0), pasbool1type, true);
    typecheckpass(r);
    return r;
  }
  if (is_single_element_set_of_left()) {
    tnodeptr r = cordconstnode.create(Tconstexprint(1), pasbool1type, true);
    typecheckpass(r);
    return r;
  }
  return nullptr;
}

// right is [] + [left] with an element that cannot change between the two
// evaluations.
bool tinnode::is_single_element_set_of_left() const {
  if (right->nodetype != addn) return false;
  const auto& a = cast<tbinarynode>(*right);
  if (!a.left || !isa<tsetconstnode>(a.left) || cast<tsetconstnode>(*a.left).elements() != 0) return false;
  if (!a.right || !isa<tsetelementnode>(a.right)) return false;
  const auto& e = cast<tsetelementnode>(*a.right);
  // A range element such as [a..b] has a right side and is not recognised here.
  if (e.right) return false;
  const tnode* el = e.left.get();
  // The element may have been wrapped in a conversion to the set's element type, so the comparison
  // is also made beneath one conversion.
  const bool same = el->isequal(left.get()) ||
                    (isa<ttypeconvnode>(el) && cast<ttypeconvnode>(el)->left->isequal(left.get()));
  // Folding to true drops both evaluations of left, which is allowed only when they have no effect
  // of their own.
  return same && !might_have_sideeffects(left.get(), {mhs_may_raise});
}

tnodeptr tinnode::createforcopy() const { return tnodeptr(new tinnode()); }

trangenode::trangenode(tnodeptr l, tnodeptr r) : tbinarynode(rangen, std::move(l), std::move(r)) {
  // 'abc'..'x': the high bound becomes the string of 'x' and the character 0.
  if (left && right && is_conststringnode(left.get()) && is_constcharnode(right.get())) {
    // For 'x' the value is 120, which gives a string of two characters, 120 and 0. Only the low
    // byte of the character's value is used.
    std::string hi(1, static_cast<char>(cast<tordconstnode>(*right).value.uvalue & 0xff));
    hi.push_back('\0');
    right = cstringconstnode.createstr(hi);
    do_typecheckpass(right);
  }
}

tnodeptr trangenode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  set_varstate(right.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  if (compare_defs(left->resultdef, right->resultdef, left->nodetype) == te_incompatible)
    incompatibletypes(left->resultdef, right->resultdef);
  // Only two constant bounds can be compared now, and those of a generic parameter are not. 5..3
  // and -1..-5 are reported, 5..-1 is not. The pass goes on after the message, so the node still
  // gets its type.
  if (!flags.contains(nf_generic_para) && isa<tordconstnode>(left) && isa<tordconstnode>(right)) {
    const Tconstexprint lo = cast<tordconstnode>(left.get())->value;
    const Tconstexprint hi = cast<tordconstnode>(right.get())->value;
    // A non-negative low bound with a negative high bound reads as an
    // unsigned range and is accepted here.
    if (lo > hi && (lo.isnegative() || !hi.isnegative())) cgmessage(parser_e_highrangelimitlowrange);
  }
  resultdef = left->resultdef;
  return nullptr;
}

tnodeptr trangenode::pass_1() {
  firstpass(left);
  firstpass(right);
  if (!codegenerror) expectloc = left->expectloc;
  return nullptr;
}

tnodeptr trangenode::createforcopy() const { return tnodeptr(new trangenode()); }

// ---------------------------------------------------------------------------
// tcasenode

tcasenode::tcasenode(tnodeptr selector) : tunarynode(casen, std::move(selector)) {}

// Reads in the order qmuwrite writes: selector, else branch, count, branches, labels. Each branch
// goes back to its old index, because the blockids in the labels refer to it.
tcasenode::tcasenode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {
  elseblock = qmuloadnode(f);
  const int32_t count = f.getcount32(2);
  for (int32_t i = 0; i < count; ++i) addblock(i, qmuloadnode(f));
  labels = load_label(f);
}

tcasenode::~tcasenode() {
  // One by one: labels given in order make the tree a long chain.
  std::vector<tcaselabel*> todo;
  if (labels) todo.push_back(labels.release());
  while (!todo.empty()) {
    tcaselabel* p = todo.back();
    todo.pop_back();
    // Both children are released before the delete, so that it frees this one label and does not
    // run down the subtrees through their owning pointers.
    if (p->less) todo.push_back(p->less.release());
    if (p->greater) todo.push_back(p->greater.release());
    delete p;
  }
}

void tcasenode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  qmuwritenode(f, elseblock.get());
  f.putlongint(static_cast<int32_t>(blocks.size()));
  for (auto& b : blocks) qmuwritenode(f, b ? b->statement.get() : nullptr);
  // load_label expects at least one label, so a node without labels cannot be stored.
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

// The index must not be negative, as it is converted to an unsigned size. Skipped indexes leave
// null slots: adding block 2 to an empty list makes three slots with 0 and 1 null. A block already
// at the index is replaced together with its statement.
void tcasenode::addblock(int32_t index, tnodeptr statement) {
  const auto i = static_cast<size_t>(index);
  if (i >= blocks.size()) blocks.resize(i + 1);
  blocks[i] = std::make_unique<tcaseblock>();
  blocks[i]->statement = std::move(statement);
}

// The ordinal labels of the tree sorted by low bound, each with its depth below the root. The
// pointers do not own: the labels belong to the tree, and the index must be dropped or rebuilt
// when another tree takes its place.
struct tcasenode::tlabelindex {
  struct tentry {
    tcaselabel* label;
    int32_t depth;
  };
  const tcaselabel* root = nullptr;
  std::map<Tconstexprint, tentry> bylow;
};

// The struct is complete only from its definition above, so the deleter the header needs is
// defined after it.
void tcasenode::tlabelindexfree::operator()(tlabelindex* p) const { delete p; }

tcasenode::tlabelindex& tcasenode::label_index() {
  // The index is still good when it was built for the tree now in place. With no tree the roots
  // are both null and prove nothing, so the index must then be empty as well.
  if (labelindex_ && labelindex_->root == labels.get() && (labels || labelindex_->bylow.empty()))
    return *labelindex_;
  labelindex_.reset(new tlabelindex());
  labelindex_->root = labels.get();
  // Without recursion: a tree of labels given in order is a long chain.
  std::vector<tlabelindex::tentry> todo;
  if (labels) todo.push_back({labels.get(), 0});
  while (!todo.empty()) {
    const tlabelindex::tentry e = todo.back();
    todo.pop_back();
    // The ranges in the tree do not overlap, so the low bounds are distinct and no entry is lost.
    labelindex_->bylow.emplace(e.label->low, e);
    if (e.label->less) todo.push_back({e.label->less.get(), e.depth + 1});
    if (e.label->greater) todo.push_back({e.label->greater.get(), e.depth + 1});
  }
  return *labelindex_;
}

// The tree is the one that inserting each label from the root would make:
// its neighbours below and above (found in the index) are the nodes that
// walk would end at, the deeper one being the new label's parent, and a
// neighbour of the same branch that touches the new range takes it in
// (the one nearer the root when both do).  A range that overlaps any label
// of the tree is a duplicate, also when it touches a neighbour of its
// branch.
void tcasenode::addlabel(int32_t blockid, const Tconstexprint& l, const Tconstexprint& h) {
  // An inverted range would wrap the coverage count: it is refused (the
  // parser reports it, error 03038).
  if (l > h) return;
  // Cleared even if the label is then refused as a duplicate; that costs only a new count.
  coverage_valid = false;
  tlabelindex& index = label_index();
  // above is the first label starting after h, and below the last one starting at or before h. As
  // stored ranges are disjoint, below alone decides on overlap. With 1..3 and 10..12 stored, 5..9
  // finds 1..3 below and is free, 2..6 finds 1..3 and is a duplicate, and 0..20 finds 10..12 and
  // is a duplicate too.
  auto above = index.bylow.upper_bound(h);
  auto below = above == index.bylow.begin() ? index.bylow.end() : std::prev(above);
  const bool has_below = below != index.bylow.end();
  const bool has_above = above != index.bylow.end();
  if (has_below && below->second.label->high >= l) {
    message(parser_e_duplicatecaselabel);
    return;
  }
  // The duplicate test has shown that the high bound is less than l, so adding 1 cannot run past
  // the largest value.
  const bool join_below =
      has_below && below->second.label->blockid == blockid && below->second.label->high + Tconstexprint(1) == l;
  // h + 1 is formed only when a label lies above h, so h is not the largest value there.
  const bool join_above =
      has_above && above->second.label->blockid == blockid && above->second.label->low == h + Tconstexprint(1);
  // When both neighbours touch, only one grows: 4..6 between 1..3 and 7..9 at a greater depth
  // gives 1..6, and 7..9 remains a label of its own.
  if (join_below && (!join_above || below->second.depth < above->second.depth)) {
    below->second.label->high = h;
    return;
  }
  if (join_above) {
    // The map is keyed by low bound, so a label whose low bound moves has to be taken out and put
    // back under the new key. Its place in the order stays the same, since l is still above the
    // neighbour below.
    auto node = index.bylow.extract(above);
    node.mapped().label->low = l;
    node.key() = l;
    index.bylow.insert(std::move(node));
    return;
  }
  auto label = std::make_unique<tcaselabel>();
  label->blockid = blockid;
  label->low = l;
  label->high = h;
  tcaselabel* made = label.get();
  int32_t depth = 0;
  if (!labels) {
    labels = std::move(label);
    // Keeps the index tied to the new root; otherwise the next call would take it for the index of
    // another tree and rebuild it.
    index.root = made;
  } else if (has_below && (!has_above || below->second.depth > above->second.depth)) {
    // Of two neighbours in value order one is an ancestor of the other, and the deeper one has no
    // child on the side of the gap. With 10 as the root and 5 as its less child, 7 lies between
    // them: 5 is deeper, so 7 becomes its greater child at depth 2. An occupied place means that
    // tree and index disagree.
    if (below->second.label->greater) internalerror(2026122874);
    below->second.label->greater = std::move(label);
    depth = below->second.depth + 1;
  } else {
    if (!has_above || above->second.label->less) internalerror(2026122875);
    above->second.label->less = std::move(label);
    depth = above->second.depth + 1;
  }
  index.bylow.emplace(l, tlabelindex::tentry{made, depth});
}

// String labels have no index and are placed by walking down from the root; the tree must hold
// string labels only. Ranges that touch are not joined.
void tcasenode::addlabel(int32_t blockid, const tstringconstnode* l, const tstringconstnode* h) {
  std::unique_ptr<tcaselabel>* place = &labels;
  while (*place) {
    tcaselabel& p = **place;
    // Two ranges overlap when each starts no later than the other ends. With 'b'..'d' stored,
    // 'c'..'f' is a duplicate, while 'e'..'f' passes the first test only and goes to the greater
    // side.
    if (p.lowstr->fullcompare(*h) <= 0) {
      if (p.highstr->fullcompare(*l) >= 0) {
        message(parser_e_duplicatecaselabel);
        return;
      }
      place = &p.greater;
    } else {
      place = &p.less;
    }
  }
  auto label = std::make_unique<tcaselabel>();
  label->blockid = blockid;
  label->labelkind = 1;
  label->lowstr = own_string_label(l);
  label->highstr = own_string_label(h);
  *place = std::move(label);
  coverage_valid = false;
}

void tcasenode::updatecoverage() {
  labelcnt = 0;
  labelcoverage = 0;
  const bool ordinal = left && is_ordinal(left->resultdef);
  each_label(labels.get(), [&](tcaselabel& l) {
    if (ordinal) {
      // Wraps in 64 bits: a tree covering all 2^64 values counts 2^64 - 1.
      labelcoverage += l.high.uvalue - l.low.uvalue;
      // The coverage is the number of values less one, so that it can be compared with high minus
      // low of the selector type. The first label adds its high minus its low, each later one adds
      // one more: 1..3 and 7 give 2 + 0 + 1 = 3 for four values.
      if (labelcnt > 0) ++labelcoverage;
    }
    ++labelcnt;
  });
  coverage_valid = true;
}

// The count and the coverage share one validity flag and are computed together, on the first
// request after a label was added.
uint32_t tcasenode::getlabelcnt() {
  if (!coverage_valid) updatecoverage();
  return labelcnt;
}

uint64_t tcasenode::getlabelcoverage() {
  if (!coverage_valid) updatecoverage();
  return labelcoverage;
}

void tcasenode::checkordinalcoverage() {
  tdef* sel = left->resultdef;
  Tconstexprint lo, hi;
  getrange(sel, lo, hi);
  // One less than the number of values, as in getlabelcoverage: a range of 0..255 gives 255. The
  // full 64-bit range fits this way too.
  const uint64_t span = (hi - lo).uvalue;
  if (elseblock) {
    if (getlabelcoverage() == span) cgmessagepos(elseblock->fileinfo, cg_w_unreachablecode);
    return;
  }
  // An integer type using its whole storage is not checked unless the switch asks for it;
  // enumerations, booleans and subranges are.
  if (!current_settings.localswitches.contains(ls_check_case_coverage) && !is_enum(sel) && !is_boolean(sel) &&
      has_full_natural_range(sel))
    return;
  if (getlabelcoverage() >= span) return;
  cgmessage(cg_w_casestatementdoesnot);
  if (is_iso_mode()) {
    // In the ISO modes an unmatched value must stop the program, so an else branch with the
    // run-time call is added. pass_typecheck has already been over the branches, so this one is
    // checked here; pass_1 takes it through firstpass with the rest.
    elseblock = ccallnode.createintern("zrk_rangeerror", nullptr);
    typecheckpass(elseblock);
  }
}

// The lowest value is at the end of the less links. root must not be null, and the tree must hold
// ordinal labels.
Tconstexprint case_get_min(const tcaselabel* root) {
  while (root->less) root = root->less.get();
  return root->low;
}

// The counterpart along the greater links, with the same conditions on root.
Tconstexprint case_get_max(const tcaselabel* root) {
  while (root->greater) root = root->greater.get();
  return root->high;
}

tnodeptr tcasenode::pass_typecheck() {
  // The labels are complete.
  labelindex_.reset();
  do_typecheckpass(left);
  for (auto& b : blocks)
    if (b && b->statement) typecheckpass(b->statement);
  typecheck_if_present(elseblock);
  resultdef = voidtype;
  return simplify(false);
}

// Picks the branch of a constant selector by searching the label tree. Null keeps the statement.
tnodeptr tcasenode::simplify(bool /*forinline*/) {
  const auto* selector = dyn_cast_or_null<tordconstnode>(left.get());
  if (!selector || selector->flags.contains(nf_error)) return nullptr;
  const Tconstexprint v = selector->value;
  for (const tcaselabel* l = labels.get(); l;) {
    if (l->labelkind == 0 && l->low <= v && v <= l->high) {
      if (l->blockid < 0 || static_cast<size_t>(l->blockid) >= blocks.size()) internalerror(2014022101);
      const auto& b = blocks[static_cast<size_t>(l->blockid)];
      if (!b || !b->statement) internalerror(2014022102);
      // A copy, because the block still owns its statement.
      return b->statement->getcopy();
    }
    // With v = 5 and a label 7..9 the high bound is not less than 5, so the search goes to the
    // less side; with 1..3 it goes to the greater side.
    l = l->high < v ? l->greater.get() : l->less.get();
  }
  if (elseblock) return elseblock->getcopy();
  // A value the optimiser found that no label takes is left to the
  // statement at run time (which stops with the run-time error of ISO
  // Pascal, or does nothing).
  if (is_propagated(selector)) return nullptr;
  if (is_iso_mode())
    cgmessage1(cg_e_casestatementdoesnot, tostr(v));
  else
    cgmessage(cg_w_casestatementdoesnot);
  return cnothingnode.create();
}

// The selector is copied into each test of a lowering: one that cannot be
// named again (a string without address), or whose evaluation has side
// effects, is evaluated once into a temporary first.
bool tcasenode::selector_needs_temp(bool stringlabels) const {
  if (might_have_sideeffects(left.get())) return true;
  // Ordinal tests compare values and need no address, so this condition applies to string labels
  // only.
  return stringlabels && !valid_for_addr(left.get(), false);
}

// Starts a block holding a temporary that takes the selector's value;
// left becomes a reference to it, and deletenode is the delete node that
// must end the lowered statement.
tnodeptr tcasenode::selector_to_temp(tstatementnode*& last, tnodeptr& deletenode) {
  auto block = internalstatements(last);
  tdef* def = left->resultdef;
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, true);
  ttempcreatenode* tempnode = temp.get();
  // The node is put into the block directly and not through addstatement, so it is type-checked by
  // hand.
  tnodeptr create(std::move(temp));
  typecheckpass(create);
  last->left = std::move(create);  // in the place of the block's nothing node
  // left is moved away here and stays null until it becomes the reference to the temporary below.
  addstatement(last, cassignmentnode.create(ctemprefnode.create(tempnode), std::move(left)));
  deletenode = ctempdeletenode.create(tempnode);
  left = ctemprefnode.create(tempnode);
  typecheckpass(left);
  return block;
}

// Turns a case over a boolean into an if on the selector itself. Statements are moved out of the
// blocks, so once an if has been built the case node is no longer whole.
tnodeptr tcasenode::lower_boolean() {
  const tcaselabel& root = *labels;
  tnodeptr thenpart, elsepart;
  auto statement_of = [&](int32_t id) { return std::move(blocks[static_cast<size_t>(id)]->statement); };
  if (blocks.size() == 1) {
    // addlabel joins false and true of one branch into 0..1, so differing bounds mean that both
    // values run this statement and no test is needed.
    if (root.low != root.high) return statement_of(root.blockid);
    // With only false labelled, the branch belongs to the else side of the if, and the case's own
    // else, possibly null, to the then side.
    if (root.low == Tconstexprint(0)) {
      thenpart = std::move(elseblock);
      elsepart = statement_of(root.blockid);
    } else {
      thenpart = statement_of(root.blockid);
      elsepart = std::move(elseblock);
    }
  } else if (blocks.size() == 2) {
    // Both values labelled in two branches: one label each side of the root.
    if (!(root.low == Tconstexprint(0) ? root.greater : root.less)) return nullptr;
    // The return above comes before anything is moved, so the case node is still intact when
    // pass_1 gets null.
    if (root.low == Tconstexprint(0)) {
      thenpart = statement_of(root.greater->blockid);
      elsepart = statement_of(root.blockid);
    } else {
      thenpart = statement_of(root.blockid);
      elsepart = statement_of(root.less->blockid);
    }
  } else {
    // pass_1 returns earlier when there are no blocks, and a boolean has no values for a third.
    internalerror(200805031);
  }
  return cifnode.create(std::move(left), std::move(thenpart), std::move(elsepart));
}

// A single value gives one equality test. A range such as 3..7 gives selector >= 3 and selector <=
// 7, which names the selector twice; this is why pass_1 considers a temporary for ranges only.
tnodeptr tcasenode::lower_single_label() {
  const tcaselabel& l = *labels;
  tdef* def = left->resultdef;
  tnodeptr condition;
  if (l.low == l.high) {
    condition = caddnode.create_internal(equaln, left->getcopy(), ordinal_bound(l.low, def));
  } else {
    condition = caddnode.create_internal(andn,
                                         caddnode.create_internal(gten, left->getcopy(), ordinal_bound(l.low, def)),
                                         caddnode.create_internal(lten, left->getcopy(), ordinal_bound(l.high, def)));
  }
  return cifnode.create_internal(std::move(condition), std::move(blocks[static_cast<size_t>(l.blockid)]->statement),
                                 std::move(elseblock));
}

tnodeptr tcasenode::lower_strings() {
  std::vector<std::vector<const tcaselabel*>> perblock(blocks.size());
  each_label(labels.get(), [&](tcaselabel& l) {
    if (l.blockid >= 0 && static_cast<size_t>(l.blockid) < perblock.size())
      perblock[static_cast<size_t>(l.blockid)].push_back(&l);
  });
  tnodeptr chain = std::move(elseblock);
  // Built from the last branch backwards: each new if takes the chain so far as its else part, so
  // the first branch is tested first and the else block comes last.
  for (size_t i = blocks.size(); i-- > 0;) {
    if (!blocks[i]) continue;
    tnodeptr condition;
    for (const tcaselabel* l : perblock[i]) {
      tnodeptr test = caddnode.create(equaln, left->getcopy(), l->lowstr->getcopy());
      // Bounds that differ turn the equality into left >= low and add left <= high, so 'a'..'c'
      // becomes two tests joined by and.
      if (l->lowstr->fullcompare(*l->highstr) != 0) {
        test->nodetype = gten;
        test = caddnode.create(andn, std::move(test), caddnode.create(lten, left->getcopy(), l->highstr->getcopy()));
      }
      condition = condition ? caddnode.create(orn, std::move(condition), std::move(test)) : std::move(test);
    }
    // A branch whose labels were all refused as duplicates never runs.
    if (!condition) condition = cordconstnode.create(Tconstexprint(0), pasbool1type, false);
    chain = cifnode.create(std::move(condition), std::move(blocks[i]->statement), std::move(chain));
  }
  typecheckpass(chain);
  return chain;
}

tnodeptr tcasenode::pass_1() {
  expectloc = LOC_VOID;
  // A selector that stands in for an erroneous one has no coverage to check.
  if (is_ordinal(left->resultdef) && !left->flags.contains(nf_error)) checkordinalcoverage();
  // Dropped only after the coverage check, where an else branch without code still counts as one.
  if (elseblock && has_no_code(elseblock.get())) elseblock.reset();
  firstpass(left);
  set_varstate(left.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  const bool stringlabels = labels && labels->labelkind == 1;
  const bool boolean = labels && is_boolean(left->resultdef);
  // A lone boolean label is excluded, because lower_boolean also has to place the else branch for
  // it.
  const bool singlelabel = labels && !labels->less && !labels->greater && labels->labelkind == 0 && !boolean;
  // True for the lowerings that may name the selector more than once; a single-value label and a
  // boolean use it once and need no temporary.
  const bool lowered = !blocks.empty() && (stringlabels || (singlelabel && labels->low != labels->high));
  tstatementnode* last = nullptr;
  tnodeptr tempblock, deletenode;
  // Has to come before the lowering, so that the copies of left made there refer to the temporary.
  if (lowered && selector_needs_temp(stringlabels)) tempblock = selector_to_temp(last, deletenode);
  for (auto& b : blocks)
    if (b && b->statement) firstpass(b->statement);
  if (elseblock) {
    firstpass(elseblock);
    // Without branches nothing is left to choose, and the else block takes the place of the
    // statement.
    if (blocks.empty()) return std::move(elseblock);
  } else if (blocks.empty()) {
    return cnothingnode.create();
  }
  tnodeptr lowering;
  if (stringlabels)
    lowering = lower_strings();
  else if (boolean)
    lowering = lower_boolean();
  else if (singlelabel)
    lowering = lower_single_label();
  // Several ordinal labels have no lowering here, so the case node itself is kept.
  if (!lowering) return nullptr;
  if (!tempblock) return lowering;
  // The delete node goes last, since the temporary must live until the lowered statement is done.
  addstatement(last, std::move(lowering));
  addstatement(last, std::move(deletenode));
  return tempblock;
}

bool tcasenode::docompare(const tnode* p) const {
  const auto* o = cast<tcasenode>(p);
  if (!tunarynode::docompare(p) || !equal_labels(labels.get(), o->labels.get())) return false;
  if (blocks.size() != o->blocks.size()) return false;
  // Branches are compared by position, as the labels refer to them by index; an empty slot
  // compares like a block without a statement.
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
    // Every slot must be filled in a node that is copied, so gaps left by addblock are not
    // accepted.
    if (!blocks[i]) internalerror(200411302);
    n.addblock(static_cast<int32_t>(i), copy_of_child(blocks[i]->statement.get()));
  }
  // The cached counts hold for the copy too, as its label tree is the same. The search index is
  // not carried over, because its entries point into this node's labels; the copy builds its own
  // when it needs one.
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
    // The number printed is the index of the last branch, or 0 without branches: three branches
    // give 2.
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
