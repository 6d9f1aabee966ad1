// Memory access: class-record addresses, parent frames, address-of,
// dereference, field access and indexing.
#pragma once

#include "nodes/node.h"

namespace zrk {

class tprocdef;
class tprocvardef;
class tfieldvarsym;
class tarraydef;

// The class record of left (a type node or an expression).
class tloadvmtaddrnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == loadvmtaddrn; }
  explicit tloadvmtaddrnode(tnodeptr l);
  tloadvmtaddrnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) {}

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  bool objcrawclass = false;  // the Objective-C class itself, not its metaclass; not stored

 protected:
  tloadvmtaddrnode() = default;
  tnodeptr createforcopy() const override;
};

enum tloadparentfpkind : uint8_t {
  lpk_for_para = 0,  // passed as the hidden parent-frame parameter of a call
  lpk_for_load = 1   // reaches a variable of an enclosing routine
};

// The frame of an enclosing routine.
class tloadparentfpnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == loadparentfpn; }
  // Internal error 200309288 for no routine.
  tloadparentfpnode(tprocdef* pd, tloadparentfpkind fpkind);
  tloadparentfpnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  tprocdef* parentpd = nullptr;
  tderef parentpdderef;
  tloadparentfpkind kind = lpk_for_para;

 protected:
  tloadparentfpnode() = default;
  tnodeptr createforcopy() const override;
};

enum taddrnodeflag : uint8_t {
  anf_ofs = 0,       // only the offset part of a routine's address
  anf_typedaddr = 1  // the result is a typed pointer
};
constexpr int taddrnodeflag_count = anf_typedaddr + 1;
using taddrnodeflags = tset<taddrnodeflag, 1>;

class taddrnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == addrn; }
  explicit taddrnode(tnodeptr l);
  taddrnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  // The address of a field of a record reached through nil is the field's
  // offset, a pointer constant.
  tnodeptr simplify(bool forinline) override;
  void mark_write() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodeinfo(std::ostream& t) const override;

  tprocvardef* expectedprocvar = nullptr;  // set by the parser
  tderef expectedprocvarderef;
  taddrnodeflags addrnodeflags;
  bool markreadwritten = true;  // not stored

 protected:
  taddrnode() = default;
  tnodeptr createforcopy() const override;

 private:
  void mark_operand(tnode* operand) const;
  tnodeptr typecheck_routine_address();
};

// left^.
class tderefnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == derefn; }
  explicit tderefnode(tnodeptr l);
  tderefnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { plainfree = true; }

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  void mark_write() override { flags.include(nf_write); }

 protected:
  tderefnode() = default;
  tnodeptr createforcopy() const override;
};

// left.fieldsym.
class tsubscriptnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == subscriptn; }
  tsubscriptnode(tsym* varsym, tnodeptr l);
  tsubscriptnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  void mark_write() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  tfieldvarsym* fieldsym = nullptr;
  tderef fieldsymderef;

 protected:
  tsubscriptnode() = default;
  tnodeptr createforcopy() const override;
};

// left[right].
class tvecnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == vecn; }
  tvecnode(tnodeptr l, tnodeptr r);
  tvecnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) { plainfree = true; }

  tnodeptr pass_typecheck() override;
  tnodeptr pass_1() override;
  void mark_write() override;

  // --- virtual operations added, in slot order
  // The expected location of an array element.
  virtual tnodeptr first_arraydef();
  // The explicit range check of an open array index; a block that replaces
  // the node, or none.
  virtual tnodeptr gen_array_rangecheck();

  // A slice a[x..y]: the index is a range.
  bool is_slice() const { return right && right->nodetype == rangen; }
  // The high bound of a slice passed as an open array, y - x, as a new
  // tree of sizesinttype over copies of the bounds (not type-checked).
  tnodeptr slice_high() const;

 protected:
  tvecnode() = default;
  tnodeptr createforcopy() const override;

 private:
  void convert_index();
  tdef* normal_array_index_type(tarraydef* ad);
  void mark_array_not_regable();
  tnodeptr typecheck_array(bool isrange);
  void typecheck_pointer(bool isrange);
  void typecheck_string(bool isrange);
  void make_unique_string();
};

// ---------------------------------------------------------------------------
// Class variables

struct tloadvmtaddrnodeclass {
  std::unique_ptr<tloadvmtaddrnode> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tloadvmtaddrnodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<tloadvmtaddrnode> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};

struct tloadparentfpnodeclass {
  std::unique_ptr<tloadparentfpnode> (*create)(tprocdef* pd, tloadparentfpkind fpkind);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tloadparentfpnodeclass class_of() {
    return {[](tprocdef* pd, tloadparentfpkind k) -> std::unique_ptr<tloadparentfpnode> {
              return std::make_unique<D>(pd, k);
            },
            qmuload_of<D>};
  }
};

struct taddrnodeclass {
  std::unique_ptr<taddrnode> (*create)(tnodeptr l);
  // Made by the compiler (nf_internal).
  std::unique_ptr<taddrnode> (*create_internal)(tnodeptr l);
  // The same, without marking the operand read and written.
  std::unique_ptr<taddrnode> (*create_internal_nomark)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr taddrnodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<taddrnode> { return std::make_unique<D>(std::move(l)); },
            [](tnodeptr l) -> std::unique_ptr<taddrnode> {
              auto n = std::make_unique<D>(std::move(l));
              n->flags.include(nf_internal);
              return n;
            },
            [](tnodeptr l) -> std::unique_ptr<taddrnode> {
              auto n = std::make_unique<D>(std::move(l));
              n->flags.include(nf_internal);
              n->markreadwritten = false;
              return n;
            },
            qmuload_of<D>};
  }
};

struct tderefnodeclass {
  std::unique_ptr<tderefnode> (*create)(tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tderefnodeclass class_of() {
    return {[](tnodeptr l) -> std::unique_ptr<tderefnode> { return std::make_unique<D>(std::move(l)); },
            qmuload_of<D>};
  }
};

struct tsubscriptnodeclass {
  std::unique_ptr<tsubscriptnode> (*create)(tsym* varsym, tnodeptr l);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tsubscriptnodeclass class_of() {
    return {[](tsym* v, tnodeptr l) -> std::unique_ptr<tsubscriptnode> {
              return std::make_unique<D>(v, std::move(l));
            },
            qmuload_of<D>};
  }
};

struct tvecnodeclass {
  std::unique_ptr<tvecnode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tvecnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tvecnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

extern tloadvmtaddrnodeclass cloadvmtaddrnode;
extern tloadparentfpnodeclass cloadparentfpnode;
extern taddrnodeclass caddrnode;
extern tderefnodeclass cderefnode;
extern tsubscriptnodeclass csubscriptnode;
extern tvecnodeclass cvecnode;

// Binds the class variables of these nodes to their front-end classes.
void nmem_initialization();

// An untyped address (an address node of the untyped pointer type) of
// something larger than one byte.
bool is_big_untyped_addrnode(const tnode* p);
// The slice a[x..y] that p is, or none.
inline tvecnode* as_slice(tnode* p) {
  auto* v = dyn_cast_or_null<tvecnode>(p);
  return v && v->is_slice() ? v : nullptr;
}

}  // namespace zrk
