/*
 * Implements type checking, the first pass, copying, comparing and streaming for statement lists,
 * blocks, assembler blocks and temporaries. Nodes are made through the class variables, which are
 * usable only after nbas_initialization has bound them. The nodes of one temporary meet in a
 * shared ttempinfo record, owned by the create node until a delete node takes it over. Copying a
 * tree relies on order: the copied create node leaves a hook in the old record, later references
 * follow it to the new record, and the delete node takes the new record over and ends the
 * redirection. When a tree is loaded, references and delete nodes hold only a stream index until
 * resolveqmuidx turns it back into the record.
 */
#include "nodes/nbas.h"

#include "asmlist/aasmtai.h"
#include "codegen/procinfo.h"
#include "core/verbose.h"
#include "nodes/nld.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/psystem.h"

namespace zrk {

// These have static storage, so their create pointers are null until nbas_initialization runs;
// making a node before that calls through a null pointer.
tnothingnodeclass cnothingnode;
terrornodeclass cerrornode;
tspecializenodeclass cspecializenode;
tfinalizetempsnodeclass cfinalizetempsnode;
tasmnodeclass casmnode;
tstatementnodeclass cstatementnode;
tblocknodeclass cblocknode;
ttempinfoaccessorclass ctempinfoaccessor;
ttempcreatenodeclass ctempcreatenode;
ttemprefnodeclass ctemprefnode;
ttempdeletenodeclass ctempdeletenode;

// Indexed by the ordinal of ttempinfoflag, so the order must match the enumeration. A forgotten
// entry would still compile and leave a null pointer at the end.
const std::array<const char*, ttempinfoflag_count> tempinfoflag2str = {"ti_may_be_in_reg",
                                                                       "ti_valid",
                                                                       "ti_nextref_set_hookoncopy_nil",
                                                                       "ti_addr_taken",
                                                                       "ti_executeinitialisation",
                                                                       "ti_reference",
                                                                       "ti_readonly",
                                                                       "ti_nofini",
                                                                       "ti_const",
                                                                       "ti_no_final_regsync",
                                                                       "ti_cleanup_only"};

// Must run before the first node of these kinds is made. Binding a variable to a derived class
// afterwards changes what its create makes everywhere, including in internalstatements; running
// this again would undo such a binding.
void nbas_initialization() {
  cnothingnode = tnothingnodeclass::class_of<tnothingnode>();
  cerrornode = terrornodeclass::class_of<terrornode>();
  cspecializenode = tspecializenodeclass::class_of<tspecializenode>();
  cfinalizetempsnode = tfinalizetempsnodeclass::class_of<tfinalizetempsnode>();
  casmnode = tasmnodeclass::class_of<tasmnode>();
  cstatementnode = tstatementnodeclass::class_of<tstatementnode>();
  cblocknode = tblocknodeclass::class_of<tblocknode>();
  ctempinfoaccessor = ttempinfoaccessorclass::class_of<ttempinfoaccessor>();
  ctempcreatenode = ttempcreatenodeclass::class_of<ttempcreatenode>();
  ctemprefnode = ttemprefnodeclass::class_of<ttemprefnode>();
  ctempdeletenode = ttempdeletenodeclass::class_of<ttempdeletenode>();
}

namespace {

// Accepts null, so callers can pass an unset child without testing it first.
bool holds_kind(const tnode* n, tnodetype t) { return n && n->nodetype == t; }

// Walk callback: one exit node settles the question, so its children are not visited.
foreachnoderesult find_exit(tnodeptr& n, void* /*arg*/) {
  return n->nodetype == exitn ? walk_true_skip_children : walk_continue;
}

// A block of one statement that may be dissolved into the list around it.
bool single_statement_block_dissolves(tblocknode& b) {
  // An empty block has no first statement, so left must be tested before first() is followed.
  if (!b.left || b.first()->right) return false;
  // The flag sits on the block node and would be lost if only its statement survived.
  if (b.flags.contains(nf_usercode_entry)) return false;
  // The flag alone does not keep the block: it dissolves as well when the walk below finds no exit
  // node in it. Without the flag the walk is saved.
  if (!b.flags.contains(nf_block_with_exit)) return true;
  return !foreachnodestatic(pm_node_first, &b, find_exit, nullptr);
}

// Writes the names separated by commas, in enumeration order: a set of ti_const and
// ti_may_be_in_reg gives "ti_may_be_in_reg,ti_const".
void write_tempflags(std::ostream& t, const ttempinfoflags& flags) {
  bool first = true;
  for (int i = 0; i < ttempinfoflag_count; ++i) {
    if (!flags.contains(static_cast<ttempinfoflag>(i))) continue;
    if (!first) t << ',';
    t << tempinfoflag2str[static_cast<size_t>(i)];
    first = false;
  }
}

// Whether a temporary of the type and size can live in a register: it
// fits a floating-point register, or an integer register and 8 bytes; it
// has an operand size; it is not managed.
bool temp_fits_register(tdef* def, int64_t size) {
  const auto* d = cast<tstoreddef>(def);
  const bool fpu = d->is_fpuregable();
  // The limit of 8 bytes applies to integer registers only: a 16-byte temporary can still pass,
  // but just through is_fpuregable.
  const bool intreg = d->is_intregable() && size <= 8;
  const bool has_cgsize = def_cgsize(def) != OS_NO;
  return (fpu || intreg) && has_cgsize && !def->needs_inittable();
}

}  // namespace

// ---------------------------------------------------------------------------
// Simple nodes

tnothingnode::tnothingnode() : tnode(nothingn) { plainfree = true; }

tnodeptr tnothingnode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tnothingnode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

tnodeptr tnothingnode::createforcopy() const { return tnodeptr(new tnothingnode()); }

terrornode::terrornode() : tnode(errorn) {}

// Raises the error state without a message and still sets a type, so that a parent node finds a
// resultdef that is not null.
tnodeptr terrornode::pass_typecheck() {
  flags.include(nf_error);
  codegenerror = true;
  resultdef = generrordef.get();
  return nullptr;
}

tnodeptr terrornode::pass_1() {
  expectloc = LOC_VOID;
  // Raised again because tblocknode::pass_1 clears codegenerror before each statement, which wipes
  // out what the type check set.
  codegenerror = true;
  return nullptr;
}

tnodeptr terrornode::createforcopy() const { return tnodeptr(new terrornode()); }

tspecializenode::tspecializenode(tnodeptr l, bool flag, tsym* sym)
    : tunarynode(specializen, std::move(l)), specflag(flag), specsym(sym) {}

tspecializenode::tspecializenode(tnodeptr l, bool flag, tsym* sym, tdef* def)
    : tspecializenode(std::move(l), flag, sym) {
  specdef = def;
}

tnodeptr tspecializenode::pass_typecheck() {
  // The operand is left unchecked; the undefined type marks the placeholder as not yet resolved.
  resultdef = cundefinedtype;
  return nullptr;
}

tnodeptr tspecializenode::pass_1() { internalerror(2015071704); }

bool tspecializenode::docompare(const tnode* p) const {
  const auto* o = cast<tspecializenode>(p);
  return tunarynode::docompare(p) && specflag == o->specflag && specsym == o->specsym &&
         specdef == o->specdef;
}

tnodeptr tspecializenode::dogetcopy() const {
  // The base copy starts from createforcopy, which leaves this class's fields at their defaults. A
  // new field therefore needs a line here as well as in docompare.
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tspecializenode>(p);
  n.specflag = specflag;
  n.specsym = specsym;
  n.specdef = specdef;
  return p;
}

tnodeptr tspecializenode::createforcopy() const { return tnodeptr(new tspecializenode()); }

tfinalizetempsnode::tfinalizetempsnode() : tnode(finalizetempsn) {}

tnodeptr tfinalizetempsnode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tfinalizetempsnode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

// Not equal even to itself, so that no comparison of trees treats two finalisation points as
// interchangeable.
bool tfinalizetempsnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tfinalizetempsnode::createforcopy() const { return tnodeptr(new tfinalizetempsnode()); }

tasmnode::tasmnode(std::unique_ptr<TLinkedList> list) : tnode(asmn), asmcode(std::move(list)) {}

tasmnode::tasmnode(get_position_t) : tnode(asmn) { flags.include(nf_get_asm_position); }

tasmnode::tasmnode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  // A position node has no item list in the stream. This test must mirror the one in qmuwrite, or
  // reading gets out of step with the data.
  if (flags.contains(nf_get_asm_position)) return;
  asmcode = std::make_unique<TLinkedList>();
  qmuloadailist(f, *asmcode);
}

void tasmnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  if (flags.contains(nf_get_asm_position)) return;
  // The loader reads a list for every node that is not a position node, so a node without a list
  // still writes a null item for it to find.
  if (asmcode)
    qmuwriteailist(f, *asmcode);
  else
    qmuwriteai(f, nullptr);
}

void tasmnode::buildderefimpl() {
  tnode::buildderefimpl();
  if (asmcode)
    for (tai* item : items<tai>(*asmcode)) item->buildderefimpl();
}

void tasmnode::derefimpl() {
  tnode::derefimpl();
  if (asmcode)
    for (tai* item : items<tai>(*asmcode)) item->derefimpl();
}

tnodeptr tasmnode::pass_typecheck() {
  resultdef = voidtype;
  // A position node contains no code and must not mark the routine as holding assembler. There may
  // also be no current routine, hence the null test.
  if (!flags.contains(nf_get_asm_position) && current_procinfo)
    current_procinfo->flags.include(pi_has_assembler_block);
  return nullptr;
}

tnodeptr tasmnode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

bool tasmnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tasmnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tasmnode>(p);
  if (asmcode) {
    // The items are copied into a list of the copy's own, so either node can be changed or freed
    // without touching the other.
    n.asmcode = std::make_unique<TLinkedList>();
    n.asmcode->concatlistcopy(*asmcode);
  }
  // Copied as a plain pointer: both nodes then refer to the same recorded item.
  n.posmarker = posmarker;
  n.regsgiven = regsgiven;
  return p;
}

tnodeptr tasmnode::createforcopy() const { return tnodeptr(new tasmnode()); }

// ---------------------------------------------------------------------------
// Statement lists and blocks

tstatementnode::tstatementnode(tnodeptr l, tnodeptr r)
    : tbinarynode(statementn, std::move(l), std::move(r)) {
  plainfree = true;
}

tstatementnode::~tstatementnode() {
  // Each statement loses its right before it is freed, so its own destructor finds nothing to
  // walk. For a list A, B, C, freeing A moves B into rest and C into after, then frees B alone,
  // and then C.
  tnodeptr rest = std::move(right);
  while (holds_kind(rest.get(), statementn)) {
    tnodeptr after = std::move(node_as<tstatementnode>(rest).right);
    rest = std::move(after);
  }
}

tnodeptr tstatementnode::pass_typecheck() {
  resultdef = voidtype;
  if (left) typecheckpass(left);
  // An error in the statement stops the check of the rest. A block behaves differently: it goes
  // through the statements itself and clears the error before each one.
  if (!codegenerror && right) typecheckpass(right);
  return nullptr;
}

tnodeptr tstatementnode::pass_1() {
  if (left) {
    firstpass(left);
    if (codegenerror) return nullptr;
    // A statement node reports the location of what it holds, not that of the rest of the list.
    expectloc = left->expectloc;
  }
  if (right) firstpass(right);
  return nullptr;
}

tnodeptr tstatementnode::simplify(bool /*forinline*/) {
  // Removes the run of nothing statements that follows: A, nothing, nothing, B becomes A, B. A
  // statement whose left is null is not a nothing statement and stays.
  while (right && holds_kind(next()->left.get(), nothingn)) {
    tnodeptr dropped = std::move(right);
    // The rest of the list is moved out before dropped goes out of scope; otherwise the dropped
    // statement would free it.
    right = std::move(node_as<tstatementnode>(dropped).right);
  }
  // A nothing statement is replaced by the rest of its list. With no rest, null is returned, which
  // means no replacement, so a lone nothing statement stays.
  if (holds_kind(left.get(), nothingn)) return right ? std::move(right) : nullptr;
  if (holds_kind(left.get(), blockn) && single_statement_block_dissolves(node_as<tblocknode>(left))) {
    tnodeptr single = std::move(node_as<tblocknode>(left).left);
    // The helper has made sure that the block's statement has no successor, so this overwrites
    // nothing: a block holding A, followed by B, becomes A, B.
    node_as<tstatementnode>(single).right = std::move(right);
    return single;
  }
  return nullptr;
}

void tstatementnode::printnodetree(std::ostream& t) const { printnodelist(t); }

tnodeptr tstatementnode::createforcopy() const { return tnodeptr(new tstatementnode()); }

tblocknode::tblocknode(tnodeptr l) : tunarynode(blockn, std::move(l)) { plainfree = true; }

tnodeptr tblocknode::pass_typecheck() {
  resultdef = voidtype;
  // Walks the list in a loop and checks the contents of the statement nodes directly, so the depth
  // of the calls does not grow with the length of the list.
  for (tstatementnode* hp = first(); hp; hp = hp->next()) {
    if (!hp->left) continue;
    // Cleared so that a failure in one statement does not keep the following ones from being
    // checked.
    codegenerror = false;
    typecheckpass(hp->left);
    // The last statement that holds something decides. Empty statements are skipped, and a block
    // with none that hold anything stays void.
    resultdef = hp->left->resultdef;
  }
  return nullptr;
}

tnodeptr tblocknode::pass_1() {
  expectloc = LOC_VOID;
  for (tstatementnode* hp = first(); hp; hp = hp->next()) {
    if (hp->left) {
      codegenerror = false;
      firstpass(hp->left);
      // The first pass is not run on the statement node itself, so its location has to be set
      // here.
      hp->expectloc = hp->left->expectloc;
    }
    // Unlike the type in pass_typecheck, this is also taken from an empty statement, with whatever
    // location that statement node already has.
    expectloc = hp->expectloc;
  }
  return nullptr;
}

tnodeptr tblocknode::simplify(bool /*forinline*/) {
  if (!left || first()->right) return nullptr;
  tnodeptr& content = first()->left;
  if (holds_kind(content.get(), blockn)) {
    tnodeptr inner = std::move(content);
    // The outer block disappears, so its marks must move to the inner one;
    // single_statement_block_dissolves relies on both.
    if (flags.contains(nf_usercode_entry)) inner->flags.include(nf_usercode_entry);
    if (flags.contains(nf_block_with_exit)) inner->flags.include(nf_block_with_exit);
    return inner;
  }
  // The block node itself stays and becomes an empty block.
  if (holds_kind(content.get(), nothingn)) left.reset();
  return nullptr;
}

tnodeptr tblocknode::createforcopy() const { return tnodeptr(new tblocknode()); }

std::unique_ptr<tblocknode> internalstatements(tstatementnode*& last) {
  // The nothing statement gives last a node to point at from the start, so addstatement needs no
  // case for an empty list. The block owns that node; last is valid only while the node stays in
  // the list.
  auto block = cblocknode.create(cstatementnode.create(cnothingnode.create(), nullptr));
  last = block->first();
  return block;
}

void addstatement(tstatementnode*& last, tnodeptr n) {
  // Appending in the middle would overwrite right and free the statements behind it.
  if (last->right) internalerror(200204201);
  last->right = cstatementnode.create(std::move(n), nullptr);
  last = last->next();
}

tstatementnode* laststatement(const tblocknode* block) {
  tstatementnode* hp = block->first();
  while (hp && hp->right) hp = hp->next();
  return hp;
}

// ---------------------------------------------------------------------------
// Temporaries

void ttempbasenode::includetempflag(ttempinfoflag flag) {
  // The accessor replaces the whole set, so the current flags are read first. The change is seen
  // by all nodes that share the record.
  ttempinfoflags f = gettempinfoflags();
  f.include(flag);
  ctempinfoaccessor.settempinfoflags(*tempinfo, f);
}

void ttempbasenode::excludetempflag(ttempinfoflag flag) {
  ttempinfoflags f = gettempinfoflags();
  f.exclude(flag);
  ctempinfoaccessor.settempinfoflags(*tempinfo, f);
}

std::string ttempbasenode::temptypetext() const {
  const tdef* d = tempinfo ? tempinfo->typedef_ : nullptr;
  if (!d) return "<nil>";
  return d->typesymbolprettyname() + " = \"" + d->gettypename() + '"';
}

// The create node must already have its record, because the new reference takes the pointer from
// it. The assignment is checked later, by the create node's own passes.
tnodeptr make_tempinitcode(ttempcreatenode* createnode, tnodeptr value) {
  return cassignmentnode.create(ctemprefnode.create(createnode), std::move(value));
}

ttempcreatenode::ttempcreatenode(tdef* def, int64_t asize, ttemptype atemptype, bool allowreg)
    : ttempbasenode(tempcreaten, nullptr), size(asize), ownedinfo(std::make_unique<ttempinfo>()) {
  tempinfo = ownedinfo.get();
  tempinfo->typedef_ = def;
  tempinfo->temptype = atemptype;
  tempinfo->owner = this;
  // The type may be null and must be tested before temp_fits_register uses it. The size checked is
  // the one requested by the caller.
  if (allowreg && def && temp_fits_register(def, size)) includetempflag(ti_may_be_in_reg);
}

ttempcreatenode::ttempcreatenode(tnodetype t, Tcompilerqmufile& f)
    : ttempbasenode(t, f), ownedinfo(std::make_unique<ttempinfo>()) {
  tempinfo = ownedinfo.get();
  tempinfo->owner = this;
  // From here on the reads follow the order of the writes in qmuwrite: size, flags, type, kind,
  // withnode, initial value. Change both together.
  size = f.getlongint();
  ttempinfoflags fl;
  f.getsmallset(fl);
  ctempinfoaccessor.settempinfoflags(*tempinfo, fl);
  f.getderef(tempinfo->typedefderef);
  tempinfo->temptype = static_cast<ttemptype>(f.getenumbyte(ttemptype_count));
  tempinfo->withnode = qmuloadnode(f);
  loadedinitvalue = qmuloadnode(f);
}

ttempcreatenode::~ttempcreatenode() = default;

void ttempcreatenode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putlongint(static_cast<int32_t>(size));
  f.putsmallset(gettempinfoflags());
  f.putderef(tempinfo->typedefderef);
  f.putbyte(tempinfo->temptype);
  qmuwritenode(f, tempinfo->withnode.get());
  // Only the value is stored, not the assignment around it, since derefimpl can make the
  // assignment anew.
  qmuwritenode(f, initvalue);
}

void ttempcreatenode::buildderefimpl() {
  tnode::buildderefimpl();
  tempinfo->typedefderef.build(tempinfo->typedef_);
  if (tempinfo->withnode) tempinfo->withnode->buildderefimpl();
  if (initvalue) initvalue->buildderefimpl();
}

void ttempcreatenode::derefimpl() {
  tnode::derefimpl();
  tempinfo->typedef_ = tempinfo->typedefderef.resolve_def();
  if (tempinfo->withnode) tempinfo->withnode->derefimpl();
  if (loadedinitvalue) {
    loadedinitvalue->derefimpl();
    // Taken before the move below, which leaves loadedinitvalue null and makes the assignment the
    // owner of the value.
    initvalue = loadedinitvalue.get();
    tempinfo->tempinitcode = make_tempinitcode(this, std::move(loadedinitvalue));
  }
}

tnodeptr ttempcreatenode::pass_typecheck() {
  resultdef = voidtype;
  // Both trees hang from the shared record instead of being children of a node, so the create node
  // has to run the passes on them.
  if (tempinfo->withnode) typecheckpass(tempinfo->withnode);
  if (tempinfo->tempinitcode) typecheckpass(tempinfo->tempinitcode);
  return nullptr;
}

tnodeptr ttempcreatenode::pass_1() {
  expectloc = LOC_VOID;
  tdef* def = tempinfo->typedef_;
  // A managed temporary must be finalised however the routine is left, which takes an implicit
  // finally. One flagged ti_const needs no finalisation.
  if (current_procinfo && def && def->needs_inittable() && !gettempinfoflags().contains(ti_const))
    current_procinfo->flags.include(pi_needs_implicit_finally);
  if (tempinfo->withnode) firstpass(tempinfo->withnode);
  if (tempinfo->tempinitcode) firstpass(tempinfo->tempinitcode);
  // not built: the routine's running total of temporary sizes (nothing reads it)
  if (def) {
    const auto* d = cast<tstoreddef>(def);
    // Only ever withdraws the permission; a temporary that was denied a register when it was made
    // does not gain one here.
    if (!d->is_fpuregable() && !d->is_intregable()) excludetempflag(ti_may_be_in_reg);
  }
  return nullptr;
}

bool ttempcreatenode::docompare(const tnode* p) const {
  const auto* o = cast<ttempcreatenode>(p);
  // Compares contents rather than record identity, unlike the reference nodes. Flags outside
  // tempinfostoreflags are masked out, so a record with ti_valid can equal one without it.
  return tnode::docompare(p) && size == o->size &&
         (gettempinfoflags() * tempinfostoreflags) == (o->gettempinfoflags() * tempinfostoreflags) &&
         equal_defs(tempinfo->typedef_, o->tempinfo->typedef_) &&
         equal_nodes(tempinfo->withnode.get(), o->tempinfo->withnode.get()) &&
         equal_nodes(tempinfo->tempinitcode.get(), o->tempinfo->tempinitcode.get());
}

tnodeptr ttempcreatenode::dogetcopy() const {
  // A hook still set means an earlier copy has not been closed by its delete node; replacing it
  // would send the remaining references of that copy to the wrong record.
  if (tempinfo->hookoncopy) internalerror(200211262);
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<ttempcreatenode>(p);
  n.ownedinfo = std::make_unique<ttempinfo>();
  n.tempinfo = n.ownedinfo.get();
  // The owner must be the copy: the delete node's copy finds the new create node through it, and
  // qmuwrite of the references takes the stream index from it.
  n.tempinfo->owner = &n;
  n.tempinfo->typedef_ = tempinfo->typedef_;
  n.tempinfo->temptype = tempinfo->temptype;
  // Flags that describe the current state, such as ti_valid, are not inherited.
  ctempinfoaccessor.settempinfoflags(*n.tempinfo, gettempinfoflags() * tempinfostoreflags);
  n.size = size;
  // Hooked first, so that the references inside the copied initial
  // assignment already find the copy's record.
  tempinfo->hookoncopy = n.tempinfo;
  ttempinfoflags srcflags = gettempinfoflags();
  // An earlier copy may have left this flag in the source record. If it stayed, the first
  // reference copied now would clear the hook and later ones would point at the old temporary.
  srcflags.exclude(ti_nextref_set_hookoncopy_nil);
  ctempinfoaccessor.settempinfoflags(*tempinfo, srcflags);
  n.tempinfo->withnode = copy_of_child(tempinfo->withnode.get());
  n.tempinfo->tempinitcode = copy_of_child(tempinfo->tempinitcode.get());
  return p;
}

void ttempcreatenode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "size = " << size << ", temptypedef = " << temptypetext()
    << ", tempinfo = " << printid(tempinfo->printid) << '\n';
  t << printnodeindention << '[';
  write_tempflags(t, gettempinfoflags());
  t << "]\n";
  t << printnodeindention << "tempinit =\n";
  printnode(t, tempinfo->tempinitcode.get());
}

// Made without a record: tempinfo is null until dogetcopy attaches one.
tnodeptr ttempcreatenode::createforcopy() const { return tnodeptr(new ttempcreatenode()); }

ttemprefnode::ttemprefnode(ttempcreatenode* createnode) : ttempbasenode(temprefn, createnode->tempinfo) {
  plainfree = true;
}

ttemprefnode::ttemprefnode(tnodetype t, Tcompilerqmufile& f) : ttempbasenode(t, f) {
  plainfree = true;
  // Until resolveqmuidx has run, tempinfo is null, so the flags must not be asked for.
  tempidx = f.getlongint();
}

void ttemprefnode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putlongint(tempinfo->owner->getqmuidx());
}

void ttemprefnode::resolveqmuidx() {
  tnode* n = nodeqmuidxget(tempidx);
  // Covers both a null result and a node of another kind, before the cast below depends on it.
  if (!holds_kind(n, tempcreaten)) internalerror(200311075);
  tempinfo = cast<ttempcreatenode>(n)->tempinfo;
}

tnodeptr ttemprefnode::pass_typecheck() {
  if (!tempinfo->typedef_) internalerror(200108233);
  resultdef = tempinfo->typedef_;
  return nullptr;
}

tnodeptr ttemprefnode::pass_1() {
  expectloc = LOC_REFERENCE;
  tdef* def = tempinfo->typedef_;
  // Managed temporaries stay in memory even if the flag would allow a register.
  if (def->needs_inittable() || !gettempinfoflags().contains(ti_may_be_in_reg)) return nullptr;
  // Persistent temporaries get the C variant of the register location: a persistent integer gives
  // LOC_CREGISTER, a floating-point one that is not persistent gives LOC_MMREGISTER.
  const bool persistent = tempinfo->temptype == tt_persistent;
  if (def->typ == floatdef)
    // The vector unit computes floating point on this target.
    expectloc = persistent ? LOC_CMMREGISTER : LOC_MMREGISTER;
  else
    expectloc = persistent ? LOC_CREGISTER : LOC_REGISTER;
  return nullptr;
}

bool ttemprefnode::docompare(const tnode* p) const {
  // Two references are equal only if they share the record; equal types are not enough.
  return tnode::docompare(p) && tempinfo == cast<ttemprefnode>(p)->tempinfo;
}

tnodeptr ttemprefnode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<ttemprefnode>(p);
  // A hook means that the create node was copied too, so the reference moves to the new temporary.
  // Without one, only a part of the tree is being copied and the original temporary is still
  // meant.
  if (tempinfo->hookoncopy) {
    n.tempinfo = tempinfo->hookoncopy;
    // Set by the copy of a delete node that releases to normal: this reference is the last to be
    // redirected. In create, delete to normal, reference, the final reference ends the
    // redirection.
    if (gettempinfoflags().contains(ti_nextref_set_hookoncopy_nil)) tempinfo->hookoncopy = nullptr;
  } else {
    n.tempinfo = tempinfo;
  }
  if (!n.tempinfo) internalerror(2005071901);
  return p;
}

void ttemprefnode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "temptypedef = " << temptypetext()
    << ", (tempinfo = " << printid(tempinfo->printid) << " flags = [";
  write_tempflags(t, gettempinfoflags());
  t << "])\n";
}

tnodeptr ttemprefnode::createforcopy() const { return tnodeptr(new ttemprefnode()); }

ttempdeletenode::ttempdeletenode(ttempcreatenode* createnode) : ttempbasenode(tempdeleten, nullptr) {
  takeover(createnode);
}

ttempdeletenode::ttempdeletenode(normal_temp_t, ttempcreatenode* createnode)
    : ttempbasenode(tempdeleten, nullptr), release_to_normal(true) {
  takeover(createnode);
  // The kind can be read only after takeover has set tempinfo.
  if (tempinfo->temptype != tt_persistent) internalerror(200204211);
}

ttempdeletenode::ttempdeletenode(tnodetype t, Tcompilerqmufile& f) : ttempbasenode(t, f) {
  tempidx = f.getlongint();
  release_to_normal = f.getbyte() != 0;
}

ttempdeletenode::~ttempdeletenode() = default;

void ttempdeletenode::takeover(ttempcreatenode* createnode) {
  tempinfo = createnode->tempinfo;
  // Ownership moves only if the create node still has it; a further delete node for the same
  // temporary gets the bare pointer. The create node keeps its own pointer, which is valid as long
  // as the new owner lives.
  if (createnode->ownedinfo.get() == tempinfo) ownedinfo = std::move(createnode->ownedinfo);
}

void ttempdeletenode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putlongint(tempinfo->owner->getqmuidx());
  f.putbyte(release_to_normal ? 1 : 0);
}

void ttempdeletenode::resolveqmuidx() {
  tnode* n = nodeqmuidxget(tempidx);
  if (!holds_kind(n, tempcreaten)) internalerror(2003110701);
  // A loaded delete node becomes the owner just like a freshly made one.
  takeover(cast<ttempcreatenode>(n));
}

tnodeptr ttempdeletenode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr ttempdeletenode::pass_1() {
  expectloc = LOC_VOID;
  return nullptr;
}

bool ttempdeletenode::docompare(const tnode* p) const {
  return tnode::docompare(p) && tempinfo == cast<ttempdeletenode>(p)->tempinfo;
}

tnodeptr ttempdeletenode::dogetcopy() const {
  // A delete node can be copied only after its create node; otherwise the copy would release the
  // original temporary.
  if (!tempinfo->hookoncopy) internalerror(200108234);
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<ttempdeletenode>(p);
  // Reaches the copied create node through the hooked record, so that the copied delete node owns
  // the copied record.
  n.takeover(tempinfo->hookoncopy->owner);
  n.release_to_normal = release_to_normal;
  if (release_to_normal) {
    ttempinfoflags f = gettempinfoflags();
    // A reference may still follow a release to normal, so the hook is kept for it and the flag
    // tells its copy to clear the hook. A full release ends the redirection at once.
    f.include(ti_nextref_set_hookoncopy_nil);
    ctempinfoaccessor.settempinfoflags(*tempinfo, f);
  } else {
    tempinfo->hookoncopy = nullptr;
  }
  return p;
}

void ttempdeletenode::printnodedata(std::ostream& t) const {
  tnode::printnodedata(t);
  t << printnodeindention << "release_to_normal: " << (release_to_normal ? "TRUE" : "FALSE")
    << ", temptypedef = " << temptypetext() << ", temptype = " << temptype2str[tempinfo->temptype]
    << ", tempinfo = " << printid(tempinfo->printid) << '\n';
}

tnodeptr ttempdeletenode::createforcopy() const { return tnodeptr(new ttempdeletenode()); }

}  // namespace zrk
