// The nodes that give a routine body its shape: blocks of statement lists,
// and the simple nodes without a value (nothing, error, specialisation
// placeholder, finalisation of temporaries, inline assembler), with the
// helpers that build statement lists; and the temporaries: a create node
// that declares one, reference nodes that use it and the delete node that
// ends it, sharing one information record.
#pragma once

#include <memory>

#include "codegen/cgbase.h"
#include "core/cclasses.h"
#include "nodes/node.h"

namespace zrk {

class tsym;
class tstatementnode;
class tblocknode;

// ---------------------------------------------------------------------------
// Simple nodes

class tnothingnode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == nothingn; }
  tnothingnode();
  tnothingnode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) { plainfree = true; }

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;

 protected:
  tnodeptr createforcopy() const override;
};

// Stands for an expression whose check failed; the message was given where
// the node was made.
class terrornode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == errorn; }
  terrornode();
  terrornode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  void mark_write() override {}

 protected:
  tnodeptr createforcopy() const override;
};

// A generic specialisation the parser has not resolved yet; it must be
// replaced before the first pass.  Never stored.
class tspecializenode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == specializen; }
  tspecializenode(tnodeptr l, bool flag, tsym* sym);
  tspecializenode(tnodeptr l, bool flag, tsym* sym, tdef* def);

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  bool specflag = false;
  tsym* specsym = nullptr;
  tdef* specdef = nullptr;  // the inherited form's definition

 protected:
  tspecializenode() = default;
  tnodeptr createforcopy() const override;
};

// Where the pending temporaries are finalised.  Never stored.
class tfinalizetempsnode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == finalizetempsn; }
  tfinalizetempsnode();

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;

 protected:
  tnodeptr createforcopy() const override;
};

// An inline assembler block, or a position node (nf_get_asm_position, no
// code) whose place code generation records.  The block's items are
// assembler-list items (tai) in a plain linked list.
class tasmnode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == asmn; }
  explicit tasmnode(std::unique_ptr<TLinkedList> list);
  struct get_position_t {};
  explicit tasmnode(get_position_t);
  tasmnode(tnodetype t, Tcompilerqmufile& f);

  // The block's items are stored after the node's record (asmlist/aasmtai.h).
  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  std::unique_ptr<TLinkedList> asmcode;  // none for a position node
  TLinkedListItem* posmarker = nullptr;  // recorded by code generation
  bool regsgiven = false;                // the block names the registers it uses

 protected:
  tasmnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Statement lists and blocks

// One statement of a list: left holds the statement, right the next
// statement of the list (a tstatementnode) or none.
class tstatementnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == statementn; }
  tstatementnode(tnodeptr l, tnodeptr r);
  tstatementnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) { plainfree = true; }
  // Frees the rest of the list one statement after the other, so that a
  // long list does not recurse.
  ~tstatementnode() override;

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  // Drops nothing statements and flattens a nested single-statement block.
  tnodeptr simplify(bool forinline) override;
  // Prints the list as a flat run of statements.
  void printnodetree(std::ostream& t) const override;

  tstatementnode* next() const { return cast_or_null<tstatementnode>(right.get()); }

 protected:
  tstatementnode() = default;
  tnodeptr createforcopy() const override;
};

// A block: left is the first statement or none.  Its type and expected
// location are those of its last statement.
class tblocknode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == blockn; }
  explicit tblocknode(tnodeptr l);
  tblocknode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { plainfree = true; }

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  tnodeptr simplify(bool forinline) override;

  tstatementnode* first() const { return cast_or_null<tstatementnode>(left.get()); }

 protected:
  tblocknode() = default;
  tnodeptr createforcopy() const override;
};

// A new block whose single statement holds a nothing node; last is that
// statement.
std::unique_ptr<tblocknode> internalstatements(tstatementnode*& last);
// Appends a statement holding n after last (which must end its list, else
// internal error 200204201) and moves last to it.
void addstatement(tstatementnode*& last, tnodeptr n);
// The last statement of the block, none for an empty block.
tstatementnode* laststatement(const tblocknode* block);

// ---------------------------------------------------------------------------
// Temporaries

enum ttempinfoflag : uint8_t {
  ti_may_be_in_reg = 0,  // may live in a register
  ti_valid,
  ti_nextref_set_hookoncopy_nil,
  ti_addr_taken,
  ti_executeinitialisation,
  ti_reference,
  ti_readonly,
  ti_nofini,
  ti_const,  // holds a constant: no finalisation, references count as constants
  ti_no_final_regsync,
  ti_cleanup_only
};
constexpr int ttempinfoflag_count = ti_cleanup_only + 1;
using ttempinfoflags = tset<ttempinfoflag, 2>;

extern const std::array<const char*, ttempinfoflag_count> tempinfoflag2str;

// The flags a copied temporary inherits, and that comparisons look at.
inline constexpr ttempinfoflags tempinfostoreflags{
    ti_may_be_in_reg, ti_addr_taken, ti_reference, ti_readonly, ti_nofini, ti_const, ti_no_final_regsync};

class ttempcreatenode;

// The record a temporary's nodes share; its delete node owns it.
struct ttempinfo {
  ttempinfoflags flags;             // changed only through ctempinfoaccessor
  ttempinfo* hookoncopy = nullptr;  // while a tree is copied: the copy's record
  tdef* typedef_ = nullptr;
  tderef typedefderef;
  ttemptype temptype = tt_none;
  ttempcreatenode* owner = nullptr;  // the create node that made the record
  tnodeptr withnode;                 // a copy of the expression the temporary was made from
  tlocation location;                // set by code generation
  tnodeptr tempinitcode;             // the assignment of the initial value
  uint64_t printid = 0;              // the id the node-tree log gives the record
};

// Every change of a record's flags goes through the accessor class.
class ttempinfoaccessor {
 public:
  static void settempinfoflags(ttempinfo& info, ttempinfoflags flags) { info.flags = flags; }
  static ttempinfoflags gettempinfoflags(const ttempinfo& info) { return info.flags; }
};

struct ttempinfoaccessorclass {
  void (*settempinfoflags)(ttempinfo& info, ttempinfoflags flags);
  template <class D>
  static constexpr ttempinfoaccessorclass class_of() {
    return {[](ttempinfo& i, ttempinfoflags f) { D::settempinfoflags(i, f); }};
  }
};
extern ttempinfoaccessorclass ctempinfoaccessor;

class ttempbasenode : public tnode {
 public:
  static bool classof(const tnode* n) { return nodetype_in<tempcreaten, temprefn, tempdeleten>(n->nodetype); }
  ttempbasenode(tnodetype t, ttempinfo* info) : tnode(t), tempinfo(info) {}
  ttempbasenode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {}

  ttempinfoflags gettempinfoflags() const { return ttempinfoaccessor::gettempinfoflags(*tempinfo); }
  void includetempflag(ttempinfoflag flag);
  void excludetempflag(ttempinfoflag flag);

  ttempinfo* tempinfo = nullptr;  // not owned (the delete node owns it)

 protected:
  ttempbasenode() = default;
  // The log's text of the record's type: pretty name = "type name".
  std::string temptypetext() const;
};

class ttempcreatenode : public ttempbasenode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == tempcreaten; }
  // A temporary of the type; it may live in a register when allowed and
  // the type fits one.
  ttempcreatenode(tdef* def, int64_t asize, ttemptype atemptype, bool allowreg);
  ttempcreatenode(tnodetype t, Tcompilerqmufile& f);
  // The record of a create node whose delete node was never made dies with it.
  ~ttempcreatenode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  int64_t size = 0;
  tnode* initvalue = nullptr;  // right side of tempinitcode, not owned separately

 protected:
  ttempcreatenode() = default;
  tnodeptr createforcopy() const override;

 private:
  friend class ttempdeletenode;
  // The record until a delete node takes it over.
  std::unique_ptr<ttempinfo> ownedinfo;
  // A loaded initial value until derefimpl rebuilds tempinitcode from it.
  tnodeptr loadedinitvalue;
};

class ttemprefnode : public ttempbasenode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == temprefn; }
  explicit ttemprefnode(ttempcreatenode* createnode);
  ttemprefnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void resolveqmuidx() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  void mark_write() override { flags.include(nf_write); }
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  int32_t tempidx = 0;  // stream index of the create node while loading

 protected:
  ttemprefnode() = default;
  tnodeptr createforcopy() const override;
};

class ttempdeletenode : public ttempbasenode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == tempdeleten; }
  // The temporary is released here.
  explicit ttempdeletenode(ttempcreatenode* createnode);
  // A persistent temporary becomes a normal one (internal error 200204211
  // for another kind).
  struct normal_temp_t {};
  ttempdeletenode(normal_temp_t, ttempcreatenode* createnode);
  ttempdeletenode(tnodetype t, Tcompilerqmufile& f);
  ~ttempdeletenode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  void resolveqmuidx() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  bool release_to_normal = false;
  int32_t tempidx = 0;

 protected:
  ttempdeletenode() = default;
  tnodeptr createforcopy() const override;

 private:
  void takeover(ttempcreatenode* createnode);
  std::unique_ptr<ttempinfo> ownedinfo;
};

// ---------------------------------------------------------------------------
// Class variables

struct tnothingnodeclass {
  std::unique_ptr<tnothingnode> (*create)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tnothingnodeclass class_of() {
    return {[]() -> std::unique_ptr<tnothingnode> { return std::make_unique<D>(); }, qmuload_of<D>};
  }
};

struct terrornodeclass {
  std::unique_ptr<terrornode> (*create)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr terrornodeclass class_of() {
    return {[]() -> std::unique_ptr<terrornode> { return std::make_unique<D>(); }, qmuload_of<D>};
  }
};

struct tspecializenodeclass {
  std::unique_ptr<tspecializenode> (*create)(tnodeptr l, bool flag, tsym* sym);
  std::unique_ptr<tspecializenode> (*create_inherited)(tnodeptr l, bool flag, tsym* sym, tdef* def);
  template <class D>
  static constexpr tspecializenodeclass class_of() {
    return {[](tnodeptr l, bool f, tsym* s) -> std::unique_ptr<tspecializenode> {
              return std::make_unique<D>(std::move(l), f, s);
            },
            [](tnodeptr l, bool f, tsym* s, tdef* d) -> std::unique_ptr<tspecializenode> {
              return std::make_unique<D>(std::move(l), f, s, d);
            }};
  }
};

struct tfinalizetempsnodeclass {
  std::unique_ptr<tfinalizetempsnode> (*create)();
  template <class D>
  static constexpr tfinalizetempsnodeclass class_of() {
    return {[]() -> std::unique_ptr<tfinalizetempsnode> { return std::make_unique<D>(); }};
  }
};

struct tasmnodeclass {
  std::unique_ptr<tasmnode> (*create)(std::unique_ptr<TLinkedList> list);
  std::unique_ptr<tasmnode> (*create_get_position)();
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tasmnodeclass class_of() {
    return {[](std::unique_ptr<TLinkedList> l) -> std::unique_ptr<tasmnode> {
              return std::make_unique<D>(std::move(l));
            },
            []() -> std::unique_ptr<tasmnode> { return std::make_unique<D>(tasmnode::get_position_t{}); },
            qmuload_of<D>};
  }
};

struct tstatementnodeclass {
  std::unique_ptr<tstatementnode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tstatementnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tstatementnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct tblocknodeclass {
  std::unique_ptr<tblocknode> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tblocknodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<tblocknode> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};

struct ttempcreatenodeclass {
  std::unique_ptr<ttempcreatenode> (*create)(tdef* def, int64_t size, ttemptype temptype, bool allowreg);
  // With a copy of the expression the temporary is made from.
  std::unique_ptr<ttempcreatenode> (*create_withnode)(tdef* def, int64_t size, ttemptype temptype,
                                                      bool allowreg, const tnode* withnode);
  // With an initial value, assigned to the temporary by tempinitcode.
  std::unique_ptr<ttempcreatenode> (*create_value)(tdef* def, int64_t size, ttemptype temptype, bool allowreg,
                                                   tnodeptr value);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttempcreatenodeclass class_of();
};

struct ttemprefnodeclass {
  std::unique_ptr<ttemprefnode> (*create)(ttempcreatenode* createnode);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttemprefnodeclass class_of() {
    return {[](ttempcreatenode* c) -> std::unique_ptr<ttemprefnode> { return std::make_unique<D>(c); },
            qmuload_of<D>};
  }
};

struct ttempdeletenodeclass {
  std::unique_ptr<ttempdeletenode> (*create)(ttempcreatenode* createnode);
  std::unique_ptr<ttempdeletenode> (*create_normal_temp)(ttempcreatenode* createnode);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttempdeletenodeclass class_of() {
    return {[](ttempcreatenode* c) -> std::unique_ptr<ttempdeletenode> { return std::make_unique<D>(c); },
            [](ttempcreatenode* c) -> std::unique_ptr<ttempdeletenode> {
              return std::make_unique<D>(ttempdeletenode::normal_temp_t{}, c);
            },
            qmuload_of<D>};
  }
};

extern tnothingnodeclass cnothingnode;
extern terrornodeclass cerrornode;
extern tspecializenodeclass cspecializenode;
extern tfinalizetempsnodeclass cfinalizetempsnode;
extern tasmnodeclass casmnode;
extern tstatementnodeclass cstatementnode;
extern tblocknodeclass cblocknode;
extern ttempcreatenodeclass ctempcreatenode;
extern ttemprefnodeclass ctemprefnode;
extern ttempdeletenodeclass ctempdeletenode;

// The initial value's assignment of a create node (made through
// cassignmentnode, which lives with the loads).
tnodeptr make_tempinitcode(ttempcreatenode* createnode, tnodeptr value);

template <class D>
constexpr ttempcreatenodeclass ttempcreatenodeclass::class_of() {
  return {[](tdef* d, int64_t s, ttemptype tt, bool r) -> std::unique_ptr<ttempcreatenode> {
            return std::make_unique<D>(d, s, tt, r);
          },
          [](tdef* d, int64_t s, ttemptype tt, bool r, const tnode* w) -> std::unique_ptr<ttempcreatenode> {
            auto n = std::make_unique<D>(d, s, tt, r);
            n->tempinfo->withnode = w ? w->getcopy() : nullptr;
            return n;
          },
          [](tdef* d, int64_t s, ttemptype tt, bool r, tnodeptr v) -> std::unique_ptr<ttempcreatenode> {
            auto n = std::make_unique<D>(d, s, tt, r);
            n->initvalue = v.get();
            n->tempinfo->tempinitcode = make_tempinitcode(n.get(), std::move(v));
            return n;
          },
          qmuload_of<D>};
}

// Binds the class variables of these nodes to their front-end classes.
void nbas_initialization();

}  // namespace zrk
