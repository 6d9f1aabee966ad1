// Type conversions: the conversion node, and the is and as operators.
#pragma once

#include <functional>
#include <string>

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
  static bool classof(const tnode* n) { return n->nodetype == typeconvn; }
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
  virtual bool target_specific_general_typeconv() { return false; }
  virtual bool target_specific_explicit_typeconv() { return false; }
  virtual bool target_specific_need_equal_typeconv(tdef* /*fromdef*/, tdef* /*todef*/) const { return false; }
  // The type checks of the conversion kinds: a replacement or none.
  virtual tnodeptr typecheck_int_to_int();
  virtual tnodeptr typecheck_cord_to_pointer();
  virtual tnodeptr typecheck_chararray_to_string();
  virtual tnodeptr typecheck_string_to_chararray();
  virtual tnodeptr typecheck_string_to_string();
  virtual tnodeptr typecheck_char_to_string();
  virtual tnodeptr typecheck_char_to_chararray();
  virtual tnodeptr typecheck_int_to_real();
  virtual tnodeptr typecheck_real_to_real();
  virtual tnodeptr typecheck_real_to_currency();
  virtual tnodeptr typecheck_cchar_to_pchar();
  virtual tnodeptr typecheck_cstring_to_pchar();
  virtual tnodeptr typecheck_cstring_to_int();
  virtual tnodeptr typecheck_char_to_char();
  virtual tnodeptr typecheck_arrayconstructor_to_set();
  virtual tnodeptr typecheck_set_to_set();
  virtual tnodeptr typecheck_pchar_to_string();
  virtual tnodeptr typecheck_interface_to_string();
  virtual tnodeptr typecheck_interface_to_guid();
  virtual tnodeptr typecheck_dynarray_to_openarray();
  virtual tnodeptr typecheck_pwchar_to_string();
  virtual tnodeptr typecheck_variant_to_dynarray();
  virtual tnodeptr typecheck_dynarray_to_variant();
  virtual tnodeptr typecheck_variant_to_enum();
  virtual tnodeptr typecheck_enum_to_variant();
  virtual tnodeptr typecheck_proc_to_procvar();
  virtual tnodeptr typecheck_variant_to_interface();
  virtual tnodeptr typecheck_interface_to_variant();
  virtual tnodeptr typecheck_array_2_dynarray();
  virtual tnodeptr typecheck_elem_2_openarray();
  virtual tnodeptr typecheck_arrayconstructor_to_dynarray();
  virtual tnodeptr typecheck_arrayconstructor_to_array();
  // The first-pass operations of the conversion kinds: a replacement, or
  // none with expectloc set.
  virtual tnodeptr first_int_to_int();
  virtual tnodeptr first_cstring_to_pchar();
  virtual tnodeptr first_cstring_to_int();
  virtual tnodeptr first_string_to_chararray();
  virtual tnodeptr first_char_to_string();
  virtual tnodeptr first_char_to_chararray();
  virtual tnodeptr first_nothing();
  virtual tnodeptr first_array_to_pointer();
  virtual tnodeptr first_int_to_real();
  virtual tnodeptr first_real_to_real();
  virtual tnodeptr first_pointer_to_array();
  virtual tnodeptr first_cchar_to_pchar();
  virtual tnodeptr first_bool_to_int();
  virtual tnodeptr first_int_to_bool();
  virtual tnodeptr first_bool_to_bool();
  virtual tnodeptr first_proc_to_procvar();
  virtual tnodeptr first_nil_to_methodprocvar();
  virtual tnodeptr first_set_to_set();
  virtual tnodeptr first_cord_to_pointer();
  virtual tnodeptr first_ansistring_to_pchar();
  virtual tnodeptr first_arrayconstructor_to_set();
  virtual tnodeptr first_class_to_intf();
  virtual tnodeptr first_char_to_char();
  virtual tnodeptr first_string_to_string();
  // The code-generation operations of the kinds are the code generator's (nodegen/ncgcnv).

  // The entries of the type-check and first-pass tables for a kind (an
  // empty type-check entry gives none, an empty first-pass entry is
  // internal error 200312081).
  tnodeptr typecheck_call_helper(tconverttype c);
  tnodeptr first_call_helper(tconverttype c);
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

 private:
  // The steps of the type check.
  tnodeptr typecheck_equal();
  tnodeptr typecheck_incompatible();
  void classic_procvar_elements();
  bool classic_call_to_procvar(tnodeptr& result);
  tnodeptr typecheck_explicit_incompatible();
  // {$OBJECTCHECKS ON}: a class cast tested with as first.
  tnodeptr checked_class_cast();
  tnodeptr common_tail();
  // The folding steps of the constant operand kinds.
  tnodeptr simplify_ordconst(bool keepresulttype);
  tnodeptr simplify_realconst();
  tnodeptr simplify_pointerconst();
  tnodeptr simplify_stringconst();
  tnodeptr simplify_nil();
  tnodeptr simplify_integer();
  // The helper call of a character pointer converted to a string.
  tnodeptr pointer_to_string(const char* prefix);
  // A block that calls a helper with a short-string result temporary first.
  tnodeptr shortstring_result_block(const std::string& name, const std::function<tnodeptr(tnodeptr)>& params);
  // The helper call that converts the operand, an 8-bit or (wide) a 16-bit
  // character, to the target string.
  tnodeptr char_to_string_call(bool wide);
};

// The common base of is and as: left the instance, right the class.
class tasisnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return nodetype_in<isn, asn>(n->nodetype); }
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
  static bool classof(const tnode* n) { return n->nodetype == isn; }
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
  static bool classof(const tnode* n) { return n->nodetype == asn; }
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

// Makes the node of type def: a conversion node above it when one is
// needed (implicit, explicit or internal), else the node takes the type.
void inserttypeconv(tnodeptr& node, tdef* def);
// A global routine's address converted for a nested routine variable:
// the conversion in the place is made again for def; true when it was.
bool maybe_global_proc_to_nested(tnodeptr& node, tdef* def);
// A class method's address converted for a method pointer: a load without
// instance gets the class record of its class; true when it was made again.
bool maybe_classmethod_to_methodpointer(tnodeptr& node, tdef* def);
void inserttypeconv_explicit(tnodeptr& node, tdef* def);
void inserttypeconv_internal(tnodeptr& node, tdef* def);
// Promotes an element of a C variable argument list (cvarargs) or of an
// array of const to the type in which it is passed.
void insert_varargstypeconv(tnodeptr& node, bool cvarargs);

// The set expression of a bracketed list: a set constant of the constant
// elements joined by unions with a set element node per element or range
// that is not constant.  With freelist the list nodes are freed as they are
// consumed; otherwise they are left to the caller.  Internal error 200205105
// for a node that is no array constructor.
tnodeptr arrayconstructor_to_set(tnodeptr node, bool freelist);
// node := arrayconstructor_to_set(node, true).
void arrayconstructor_to_set(tnodeptr& node);
// Whether every element of the array constructor can be a set element.
bool arrayconstructor_can_be_set(const tnode* node);

// Binds the class variables of these nodes to their front-end classes.
void ncnv_initialization();

}  // namespace zrk
