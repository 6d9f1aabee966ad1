// The node tree of routine bodies: the node kinds and flags, the base
// classes with one, two and three owned children, the constant predicates,
// the node-tree log and the node stream of compiled-unit files.
//
// Nodes own their children through tnodeptr.  A pass that replaces a node
// returns the replacement; the driver frees the old node with every child
// it still owns, so a routine that moves a child into the replacement takes
// it out of the field first (std::move), and one that needs the child twice
// copies it (getcopy).  Nodes are made only through the class variables of
// their classes (cloadnode, caddnode, ...), so that the code generator's
// subclasses are made everywhere.
//
// A node class, and every subclass a back end binds, provides:
// - its constructors, and a load constructor (kind, file) that reads the
//   parent's record first (the parent's load constructor) and then its own
//   fields, mirrored by qmuwrite;
// - createforcopy (an empty instance of its own class; a class without it
//   would be copied as its parent, which getcopy refuses), and dogetcopy,
//   docompare, buildderefimpl and derefimpl extending the parent's for its
//   own fields and subtrees;
// - pass_typecheck and pass_1, and the log lines of its own fields;
// - a class-variable struct with class_of<D>() (create..., qmuload),
//   bound in its file's initialisation; registernodes enters the qmuload
//   of each kind's variable in the node class table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codegen/cgbase.h"
#include "core/carena.h"
#include "core/casts.h"
#include "core/globals.h"
#include "core/globtype.h"
#include "core/settings.h"
#include "nodes/noptinfo.h"
#include "symbols/symtype.h"

namespace zrk {

class tdef;
class tnode;
class tassignmentnode;
class tcallnode;

using tnodeptr = std::unique_ptr<tnode>;

// ---------------------------------------------------------------------------
// Node kinds

enum tnodetype : uint8_t {
  emptynode = 0,  // never a real node: a missing node in the node stream
  addn,
  muln,
  subn,
  divn,
  symdifn,
  modn,
  assignn,
  loadn,
  rangen,
  ltn,
  lten,
  gtn,
  gten,
  equaln,
  unequaln,
  inn,
  orn,
  xorn,
  shrn,
  shln,
  slashn,
  andn,
  subscriptn,
  derefn,
  addrn,
  ordconstn,
  typeconvn,
  calln,
  callparan,
  realconstn,
  unaryminusn,
  unaryplusn,
  asmn,
  vecn,
  pointerconstn,
  stringconstn,
  notn,
  inlinen,
  niln,
  errorn,
  typen,
  setelementn,
  setconstn,
  blockn,
  statementn,
  ifn,
  breakn,
  continuen,
  whilerepeatn,
  forn,
  exitn,
  casen,
  labeln,
  goton,
  tryexceptn,
  raisen,
  tryfinallyn,
  onn,
  isn,
  asn,
  starstarn,
  arrayconstructn,
  arrayconstructrangen,
  tempcreaten,
  temprefn,
  tempdeleten,
  addoptn,
  nothingn,
  loadvmtaddrn,
  guidconstn,
  rttin,
  loadparentfpn,
  objcselectorn,
  objcprotocoln,
  specializen,
  finalizetempsn
};
constexpr int tnodetype_count = finalizetempsn + 1;

// Whether t is one of the kinds ks (the kind test of a class of several kinds).
template <tnodetype... ks>
constexpr bool nodetype_in(tnodetype t) {
  return ((t == ks) || ...);
}

// The printable name of each kind ("<emptynode>" for kind 0).
extern const std::array<const char*, tnodetype_count> nodetype2str;

// ---------------------------------------------------------------------------
// Node flags

enum tnodeflag : uint8_t {
  nf_swapable = 0,  // binary operator whose operands may be exchanged
  nf_swapped,       // toggled at every exchange of the children
  nf_error,         // an error was reported for the node
  nf_pass1_done,
  nf_write,
  nf_modify,
  nf_address_taken,
  nf_is_funcret,
  nf_isproperty,
  nf_processing,
  nf_no_lvalue,
  nf_usercode_entry,
  nf_no_checkpointer,
  nf_memindex,
  nf_memseg,
  nf_callunique,
  nf_absolute,
  nf_is_currency,
  nf_has_pointerdiv,
  nf_short_bool,
  nf_isomod,
  nf_assign_done_in_right,
  nf_forcevaria,
  nf_novariaallowed,
  nf_explicit,
  nf_internal,
  nf_load_procvar,
  nf_inlineconst,
  nf_get_asm_position,
  nf_block_with_exit,
  nf_ignore_for_wpo,
  nf_generic_para,  // depends on a generic parameter; spreads to parents and replacements
  // A value the optimiser found (constant propagation, loop unrolling) and
  // put in place of a variable, or a constant folded from one: folding
  // never reports an error for it, and a run-time check of it goes only
  // when the value passes it.
  nf_propagated
};
constexpr int tnodeflag_count = nf_propagated + 1;
using tnodeflags = tset<tnodeflag, 5>;

extern const std::array<const char*, tnodeflag_count> nodeflag2str;

// The flags that must agree for two nodes to be equal.
inline constexpr tnodeflags flagsequal{nf_error};

// ---------------------------------------------------------------------------
// Node base classes


class tnode : public TObject {
 public:
  // From the arena of the routine being read or compiled (core/carena.h),
  // else from the heap.
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }

  // A node of the kind; block type, position, local switches and verbosity
  // come from the current compiler state.
  explicit tnode(tnodetype t);
  // Reads the common record of a stored node (the framing is read).
  tnode(tnodetype t, Tcompilerqmufile& f);
  ~tnode() override = default;
  tnode(const tnode&) = delete;
  tnode& operator=(const tnode&) = delete;

  // --- virtual operations, in slot order
  // Writes the common record; the classes append theirs.
  virtual void qmuwrite(Tcompilerqmufile& f);
  // Build (before writing) and resolve (after loading) the references of
  // the node, then of its children.
  virtual void buildderefimpl();
  virtual void derefimpl();
  // Resolves references to other nodes by stream index after loading.
  virtual void resolveqmuidx() {}
  // The first pass: sets expectloc, or returns a replacement.
  virtual tnodeptr pass_1() = 0;
  // The type check: sets resultdef, or returns a replacement.
  virtual tnodeptr pass_typecheck() = 0;
  // Constant folding and local rewriting; forinline is true when the
  // first-pass driver or the inliner asks.  A new node or none.
  virtual tnodeptr simplify(bool forinline);
  // Notes that the node is written to.
  virtual void mark_write() {}
  // The second pass, provided by the code generator's classes (internal
  // error 2026122955 here).
  virtual void pass_generate_code();
  // The class's own equality test, asked only after the common test of
  // isequal.  A missing child equals only a missing child.
  virtual bool docompare(const tnode* p) const;
  // A copy of the node and its children.
  virtual tnodeptr dogetcopy() const;
  // The node-tree log: the one-line header, the class's own lines and the
  // whole bracketed tree.
  virtual void printnodeinfo(std::ostream& t) const;
  virtual void printnodedata(std::ostream& t) const;
  virtual void printnodetree(std::ostream& t) const;
  // Whether p is a direct child (each class tests its own child).
  virtual bool ischild(const tnode* p) const;

  // Structural equality: same class, kind and flagsequal flags, and docompare.
  bool isequal(const tnode* p) const;
  // A deep copy in which gotos jump to the copies of the labels copied with
  // them; the source is left as it was.
  tnodeptr getcopy() const;
  // The optimiser record, made (zero-filled) on first use.
  toptinfo* allocoptinfo();
  // The node's index in the node stream, numbered on first use.
  int32_t getqmuidx();

  int32_t qmuidx = 0;
  tnodetype nodetype = emptynode;
  tblock_type blocktype = bt_none;
  TCGLoc expectloc = LOC_INVALID;
  tlocation location;
  tnode* successor = nullptr;  // set by the tree optimisers; not copied or stored
  tnodeflags flags;
  tdef* resultdef = nullptr;
  tderef resultdefderef;
  tfileposinfo fileinfo;
  tlocalswitches localswitches;
  int32_t verbosity = 0;
  // How often the tree optimisers reckon the node runs (at least 1); 0 when
  // it was not weighed, and the code generator takes its default.  Not
  // copied or stored.
  int32_t executionweight = 0;
  std::unique_ptr<toptinfo> optinfo;
  // The children of the node's shape class: 0 none, 1 left (a unary node),
  // 2 left and right (a binary node or more), 3 left, right and third (a
  // tertiary node), set by the shape classes' constructors so that tree
  // walks need no run-time type test.
  uint8_t shape = 0;
  // Set by the constructors of the classes whose own fields own nothing
  // (no heap memory, no nodes beyond the children of their shape): such a
  // node without an optimiser record is freed without its destructors
  // (free_child_node).  A subclass that adds a field owning memory clears
  // it in its constructors.  Copied by dogetcopy.
  bool plainfree = false;

 protected:
  // An empty node (every field zero), for createforcopy.
  tnode() = default;
  // An empty node of the receiver's own class, which dogetcopy fills.  Every
  // concrete class, the code generator's among them, gives its own.
  virtual tnodeptr createforcopy() const = 0;
  // The node gets nf_generic_para when the new child has it.
  void inherit_generic_para(const tnode* child);
};

// A copy of a child made by dogetcopy, or none.
tnodeptr copy_of_child(const tnode* n);
// isequal that accepts none: two missing nodes are equal, a missing and a
// present one are not.
bool equal_nodes(const tnode* a, const tnode* b);
// Whether the code of two nodes checks alike: the same range and overflow
// switches, and both written in the program or both made by the compiler
// (an explicit or internal conversion or operation is never checked).
bool same_checking(const tnode* a, const tnode* b);
// The node in the place cast to its class (the place must hold one; checked
// as cast<T> is).
template <class T>
T& node_as(tnodeptr& p) {
  return *cast<T>(p.get());
}

// Frees a child node of a node being freed (nil does nothing), so that a
// long chain of nodes is freed in a loop, not by destructors nested once per
// node.  Plain nodes (plainfree) give their block back without their
// destructors.
void free_child_node(tnodeptr& child);

// The destructors of the shape classes are inline, so that each node class's
// destructor frees the children in its own frame.
class tunarynode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->shape >= 1; }
  tunarynode(tnodetype t, tnodeptr l);
  tunarynode(tnodetype t, Tcompilerqmufile& f);
  ~tunarynode() override {
    if (left) free_child_node(left);
  }

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;
  bool ischild(const tnode* p) const override;

  tnodeptr left;

 protected:
  tunarynode() { shape = 1; }
};

class tbinarynode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->shape >= 2; }
  tbinarynode(tnodetype t, tnodeptr l, tnodeptr r);
  tbinarynode(tnodetype t, Tcompilerqmufile& f);
  ~tbinarynode() override {
    if (right) free_child_node(right);
  }

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;
  bool ischild(const tnode* p) const override;

  // Exchanges left and right and toggles nf_swapped.
  void swapleftright();
  // The statement-list form of the log: the receiver and each node reached
  // through right as a flat run of bracketed entries.
  void printnodelist(std::ostream& t) const;

  tnodeptr right;

 protected:
  tbinarynode() { shape = 2; }
};

class ttertiarynode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->shape == 3; }
  ttertiarynode(tnodetype t, tnodeptr l, tnodeptr r, tnodeptr th);
  ttertiarynode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;
  bool ischild(const tnode* p) const override;

  tnodeptr third;

 protected:
  ttertiarynode() { shape = 3; }
};

// A binary operator whose operands may be exchanged when nf_swapable is set.
class tbinopnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) {
    return nodetype_in<addn, muln, subn, symdifn, ltn, lten, gtn, gten, equaln, unequaln, orn, xorn, slashn,
                       andn, starstarn, addoptn, divn, modn, shln, shrn, inn>(n->nodetype);
  }
  tbinopnode(tnodetype t, tnodeptr l, tnodeptr r) : tbinarynode(t, std::move(l), std::move(r)) {}
  tbinopnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}

  // Equal also in swapped order with nf_swapable.
  bool docompare(const tnode* p) const override;

 protected:
  tbinopnode() = default;
};

// The log of a node, or a line "nil" for none.
void printnode(std::ostream& t, const tnode* n);

// ---------------------------------------------------------------------------
// Constant predicates (none takes nil)

bool is_constnode(const tnode* p);
// A value the optimiser found (nf_propagated).
inline bool is_propagated(const tnode* p) { return p && p->flags.contains(nf_propagated); }
// Whether an operand of p is such a value: a child of p, or an argument of
// the parameter chain that is its child.  Folding p then leaves to run time
// what it cannot prove: an error it would report, a check that would fail.
bool has_propagated_operand(const tnode* p);
// A replacement made by folding a node with such an operand: its constants
// are values the optimiser found too.
void mark_propagated(tnode* p);
// The ordinal constants of a type kind: the node kind is tested inline
// (most nodes asked are no constant), the type out of line.
bool is_integer_ordconst(const tnode* p);
bool is_boolean_ordconst(const tnode* p);
bool is_enum_ordconst(const tnode* p);
inline bool is_constintnode(const tnode* p) { return p->nodetype == ordconstn && is_integer_ordconst(p); }
bool is_constcharnode(const tnode* p);
bool is_constwidecharnode(const tnode* p);
bool is_constrealnode(const tnode* p);
inline bool is_constboolnode(const tnode* p) { return p->nodetype == ordconstn && is_boolean_ordconst(p); }
inline bool is_constenumnode(const tnode* p) { return p->nodetype == ordconstn && is_enum_ordconst(p); }
bool is_constpointernode(const tnode* p);
bool is_conststringnode(const tnode* p);
bool is_constwidestringnode(const tnode* p);
bool is_conststring_or_constcharnode(const tnode* p);

// ---------------------------------------------------------------------------
// The node stream of compiled-unit files

// The byte in front of every stored node.
constexpr uint8_t nodestream_marker = 255;

// The load constructor of a node class as the node class table holds it.
using tnodeloadproc = tnodeptr (*)(tnodetype t, Tcompilerqmufile& f);
template <class D>
tnodeptr qmuload_of(tnodetype t, Tcompilerqmufile& f) {
  return std::make_unique<D>(t, f);
}

// The class read for each kind; none for the kinds that are never stored.
// Filled by registernodes at the start of a run, from the class variables.
extern std::array<tnodeloadproc, tnodetype_count> nodeclass;

// Writes one tree (none allowed) as an entry of its own (ibnodetree).
void qmuwritenodetree(Tcompilerqmufile& f, tnode* n);
// Reads the next entry, which must be number 80 (else fatal 10014), and
// returns the tree it holds with its node references resolved.
tnodeptr qmuloadnodetree(Tcompilerqmufile& f);
// One node and its children inside the entry; none is the bytes 255, 0.
void qmuwritenode(Tcompilerqmufile& f, tnode* n);
tnodeptr qmuloadnode(Tcompilerqmufile& f);
// The node entered under a stream index while a tree is read (none for a
// slot never filled); an index of 0 or below is internal error 200311073.
tnode* nodeqmuidxget(int32_t index);

// ---------------------------------------------------------------------------
// The state of the node subsystem: one record, reset by assignment.

// The stream index table of the tree being written or read: nodes by
// index, not owned, and the count of numbers handed out.
struct tnodeindextable {
  TJXList nodes;
  int32_t counter = 0;
};

struct tnodesstate {
  std::unique_ptr<tnodeindextable> nodeindex;  // only while a tree is written or read
  // The assignment whose right side is being checked or first-passed.
  tassignmentnode* aktassignmentnode = nullptr;
  // The call being checked or first-passed.
  tcallnode* aktcallnode = nullptr;
  // Depth of inlined bodies being lowered.
  int32_t inlinelevel = 0;
  // Stable ids of the records the node-tree log names (temporaries), handed
  // out in the order the log first names them.
  uint64_t printidcounter = 0;
  // How many label nodes hold a copy (tlabelnode::copiedto) now, counted
  // up when one is set and down when getcopy clears it; a label freed with
  // its copy set stays counted.  While none does, getcopy has no goto to
  // redirect and no label to clear.  Kept across resets of the state.
  int64_t labelcopies = 0;
};

extern tnodesstate nodesstate;

inline tassignmentnode*& aktassignmentnode = nodesstate.aktassignmentnode;
inline tcallnode*& aktcallnode = nodesstate.aktcallnode;
inline int32_t& inlinelevel = nodesstate.inlinelevel;

// Row of the start-up table: a fresh state.
void initnodes();
void donenodes();

// The id of a record in the node-tree log: "$" and 16 hexadecimal digits,
// numbered on first use (id 0 means "not numbered yet").
std::string printid(uint64_t& id);

}  // namespace zrk
