// Type conversions: the conversion node, and the is and as operators.
#pragma once

#include "nodes/node.h"
#include "typerules/defcmp.h"
#include "typerules/psystem.h"

namespace zrk {

enum ttypeconvnodeflag : uint8_t {
  tcnf_proc_2_procvar_2_voidpointer = 0,
  tcnf_proc_2_procvar_get_offset_only = 1
};
constexpr int ttypeconvnodeflag_count = tcnf_proc_2_procvar_get_offset_only + 1;
using ttypeconvnodeflags = tset<ttypeconvnodeflag, 1>;

// left converted to targetdef.  The conversion kind is chosen by the type
// check; the first pass and code generation dispatch on it.
class ttypeconvnode : public tunarynode {
 public:
  // Internal error 200103281 for no type; the node takes the operand's
  // position.
  ttypeconvnode(tnodeptr node, tdef* def);
  ttypeconvnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;
  void mark_write() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodeinfo(std::ostream& t) const override;

  // --- virtual operations added, in slot order
  // filled in with conversions work: the type-check, first-pass and
  // code-generation operations of every conversion kind, with their tables
  virtual bool target_specific_general_typeconv() { return false; }
  virtual bool target_specific_explicit_typeconv() { return false; }
  virtual bool target_specific_need_equal_typeconv(tdef* /*fromdef*/, tdef* /*todef*/) const { return false; }

  // Whether the converted value lies where the operand's value lies.
  bool retains_value_location() const;
  // Whether the conversion may be the target of an assignment; the operand
  // may lose its register.
  bool assign_allowed();

  tdef* targetdef = nullptr;
  tderef targetdefderef;
  tconverttype convtype = tc_none;
  ttypeconvnodeflags convnodeflags;
  bool signedptrwarn = false;  // neither stored nor copied

 protected:
  ttypeconvnode() = default;
  tnodeptr createforcopy() const override;
};

// The common base of is and as: left the instance, right the class.
class tasisnode : public tbinarynode {
 public:
  using tbinarynode::tbinarynode;

  tnodeptr pass_typecheck() override;

  // --- virtual operations added, in slot order
  // True when a target handled the whole type check.
  virtual bool target_specific_typecheck() { return false; }

 protected:
  tasisnode() = default;
};

class tisnode : public tasisnode {
 public:
  tisnode(tnodeptr l, tnodeptr r) : tasisnode(isn, std::move(l), std::move(r)) {}
  tisnode(tnodetype t, Tcompilerqmufile& f) : tasisnode(t, f) {}

  tnodeptr pass_1() override;
  // An is node never reaches code generation.
  void pass_generate_code() override {}

 protected:
  tisnode() = default;
  tnodeptr createforcopy() const override;
};

class tasnode : public tasisnode {
 public:
  tasnode(tnodeptr l, tnodeptr r) : tasisnode(asn, std::move(l), std::move(r)) {}
  tasnode(tnodetype t, Tcompilerqmufile& f) : tasisnode(t, f) {}

  tnodeptr pass_1() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  tnodeptr helpercall;  // the lowered conversion, made by the first pass

 protected:
  tasnode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Class variables

struct ttypeconvnodeclass {
  // Implicit (with the checks), explicit (a type cast) and internal (made
  // by the compiler: no operator search, range or portability messages).
  std::unique_ptr<ttypeconvnode> (*create)(tnodeptr node, tdef* def);
  std::unique_ptr<ttypeconvnode> (*create_explicit)(tnodeptr node, tdef* def);
  std::unique_ptr<ttypeconvnode> (*create_internal)(tnodeptr node, tdef* def);
  // A routine to a routine variable; the type follows from the routine.
  std::unique_ptr<ttypeconvnode> (*create_proc_to_procvar)(tnodeptr node);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttypeconvnodeclass class_of();
};

template <class N>
struct tasisnodeclass {
  std::unique_ptr<N> (*create)(tnodeptr l, tnodeptr r);
  std::unique_ptr<N> (*create_internal)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tasisnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<N> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            [](tnodeptr l, tnodeptr r) -> std::unique_ptr<N> {
              auto n = std::make_unique<D>(std::move(l), std::move(r));
              n->flags.include(nf_internal);
              return n;
            },
            qmuload_of<D>};
  }
};
using tisnodeclass = tasisnodeclass<tisnode>;
using tasnodeclass = tasisnodeclass<tasnode>;

extern ttypeconvnodeclass ctypeconvnode;
extern tisnodeclass cisnode;
extern tasnodeclass casnode;

template <class D>
constexpr ttypeconvnodeclass ttypeconvnodeclass::class_of() {
  return {[](tnodeptr n, tdef* d) -> std::unique_ptr<ttypeconvnode> {
            return std::make_unique<D>(std::move(n), d);
          },
          [](tnodeptr n, tdef* d) -> std::unique_ptr<ttypeconvnode> {
            auto c = std::make_unique<D>(std::move(n), d);
            c->flags.include(nf_explicit);
            return c;
          },
          [](tnodeptr n, tdef* d) -> std::unique_ptr<ttypeconvnode> {
            auto c = std::make_unique<D>(std::move(n), d);
            c->flags.include(nf_explicit);
            c->flags.include(nf_internal);
            return c;
          },
          [](tnodeptr n) -> std::unique_ptr<ttypeconvnode> {
            auto c = std::make_unique<D>(std::move(n), voidtype);
            c->convtype = tc_proc_2_procvar;
            return c;
          },
          qmuload_of<D>};
}

// Makes the node of type def, with a conversion of the flavour only when
// one is needed (implicit, explicit, internal).
void inserttypeconv(tnodeptr& p, tdef* def);
void inserttypeconv_explicit(tnodeptr& p, tdef* def);
void inserttypeconv_internal(tnodeptr& p, tdef* def);

// Binds the class variables of these nodes to their front-end classes.
void ncnv_initialization();

}  // namespace zrk
