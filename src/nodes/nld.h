// Loads and assignments: the load of a symbol, the assignment, the array
// constructor with its range elements, the type node and the node of a
// type's run-time information.
#pragma once

#include "nodes/node.h"
#include "symbols/symtype.h"

namespace zrk {

class tsym;
class tprocdef;
class TSymtable;
class tstoreddef;

// ---------------------------------------------------------------------------
// Load node

enum tloadnodeflag : uint8_t {
  loadnf_is_self = 0,                 // a load of self
  loadnf_load_addr = 1,               // loads the variable's address as a typed pointer
  loadnf_inherited = 2,               // a method named through inherited: no virtual lookup
  loadnf_isinternal_ignoreconst = 3,  // a compiler-made load that may write to a constant
  loadnf_only_uninitialized_hint = 4  // an uninitialised read was reported as a hint
};
using tloadnodeflags = tset<tloadnodeflag, 1>;

// A symbol named in an expression: a variable, a routine, a resource
// string or a label.  left is an optional owner object of a method, or the
// load of an enclosing routine's frame.
class tloadnode : public tunarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == loadn; }
  // Internal error 200108121 for no symbol.
  tloadnode(tsym* v, TSymtable* st);
  struct procvar_t {};
  // With the chosen overload; internal error 200108122 for no symbol.
  tloadnode(procvar_t, tsym* v, tprocdef* d, TSymtable* st);
  tloadnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  void mark_write() override { flags.include(nf_write); }
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  // --- virtual operations added, in slot order
  // Replaces the load of a thread variable; none here.
  virtual tnodeptr handle_threadvar_access();

  // The owner object of a method (internal error 200301042 for a type node).
  void set_mp(tnodeptr p);
  // A copy of the instance a call was made on becomes the owner object; a
  // class named for a class method gives its class record, other type
  // nodes give none.
  void copy_mp_of_call(const tnode* owner);
  // procdef and resultdef := pd.
  void setprocdef(tprocdef* pd);
  // Whether the symbol is a parameter passed by reference.  Asked of most
  // loads: the symbol kind is tested inline, the parameter's passing out of
  // line (passed_by_address).
  bool is_addr_param_load() const {
    return symtableentry->typ == paravarsym && !loadflags.contains(loadnf_load_addr) && passed_by_address();
  }

  // is_addr_param_load of a parameter loaded by value.
  bool passed_by_address() const;

  tprocdef* procdef = nullptr;
  tderef procdefderef;
  tloadnodeflags loadflags;
  tsym* symtableentry = nullptr;
  tderef symtableentryderef;
  TSymtable* symtable = nullptr;

 protected:
  tloadnode() = default;
  tnodeptr createforcopy() const override;

 private:
  tsym* copied_label_sym() const;
  void typecheck_staticvar();
  void typecheck_localvar();
  void typecheck_procsym();
};

// ---------------------------------------------------------------------------
// Assignment node

class tassignmentnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == assignn; }
  tassignmentnode(tnodeptr l, tnodeptr r);
  tassignmentnode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  tnodeptr simplify(bool forinline) override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;

  // The value is an 8-bit character or a string: a short-string target
  // takes it without a conversion to its own type (a 16-bit character is
  // converted).
  bool direct_shortstring_assignment() const;

  uint8_t assignkind = 0;  // stored, copied and compared, not interpreted

 protected:
  tassignmentnode() = default;
  tnodeptr createforcopy() const override;

 private:
  bool convert_to_shortstring();
  tnodeptr managed_assignment_call();
};

// ---------------------------------------------------------------------------
// Array constructors, type and RTTI nodes

// A range element lo..hi of an array or set constructor.
class tarrayconstructorrangenode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == arrayconstructrangen; }
  tarrayconstructorrangenode(tnodeptr l, tnodeptr r);
  tarrayconstructorrangenode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;

 protected:
  tarrayconstructorrangenode() = default;
  tnodeptr createforcopy() const override;
};

// The kinds of the elements of an array of const, the system unit's vtXXX
// constants (the VType of its TVarRec records).
enum tvarrectype : uint8_t {
  vtype_integer = 0,
  vtype_boolean = 1,
  vtype_char = 2,
  vtype_extended = 3,
  vtype_string = 4,
  vtype_pointer = 5,
  vtype_pchar = 6,
  vtype_object = 7,
  vtype_class = 8,
  vtype_widechar = 9,
  vtype_pwidechar = 10,
  vtype_ansistring = 11,
  vtype_currency = 12,
  vtype_variant = 13,
  vtype_interface = 14,
  vtype_widestring = 15,
  vtype_int64 = 16,
  vtype_qword = 17,
  vtype_unicodestring = 18
};

// One element of a bracketed list: left is the element, right the rest of
// the chain; an empty list is one node with both children none.
class tarrayconstructornode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == arrayconstructn; }
  tarrayconstructornode(tnodeptr l, tnodeptr r);
  tarrayconstructornode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {}

  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;

  // Some element of the chain is a range.
  bool has_range_node() const;
  bool isempty() const { return !left && !right; }
  // Every element converted to def, and the array type of elements of def.
  void force_type(tdef* def);
  // Every element checked again (and made an array-of-const element).
  void insert_typeconvs();
  // The type is an array of const (mixed elements).
  bool is_array_of_const_constructor() const;
  // The records of an array of const: a block whose value is a temporary
  // array of TVarRec filled in element order.  Values held in temporaries
  // of their own are released by the statements added to done.
  tnodeptr make_varrec_array(std::vector<tnodeptr>& done);

  bool arrayallowed = false;  // set by the parser where the brackets may be an array

 protected:
  tarrayconstructornode() = default;
  tnodeptr createforcopy() const override;
};

// A type standing in an expression.
class ttypenode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == typen; }
  explicit ttypenode(tdef* def);
  ttypenode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  bool allowed = false;        // a type may stand here
  bool helperallowed = false;  // a helper type may stand here
  tdef* typedef_ = nullptr;
  tderef typedefderef;
  tsym* typesym = nullptr;  // the type's symbol at creation; not copied
  tderef typesymderef;

 protected:
  ttypenode() = default;
  tnodeptr createforcopy() const override;
};

// The address of a type's run-time information.
class trttinode : public tnode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == rttin; }
  // datatype: 0 the record itself, 1 the value-to-name table of an
  // enumeration, 2 the name-to-value table.
  trttinode(tstoreddef* def, trttitype rt, uint8_t datatype);
  trttinode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  trttitype rttitype = fullrtti;
  tstoreddef* rttidef = nullptr;
  tderef rttidefderef;
  uint8_t rttidatatype = 0;

 protected:
  trttinode() = default;
  tnodeptr createforcopy() const override;
};

// ---------------------------------------------------------------------------
// Class variables

struct tloadnodeclass {
  std::unique_ptr<tloadnode> (*create)(tsym* v, TSymtable* st);
  std::unique_ptr<tloadnode> (*create_procvar)(tsym* v, tprocdef* d, TSymtable* st);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tloadnodeclass class_of() {
    return {[](tsym* v, TSymtable* st) -> std::unique_ptr<tloadnode> { return std::make_unique<D>(v, st); },
            [](tsym* v, tprocdef* d, TSymtable* st) -> std::unique_ptr<tloadnode> {
              return std::make_unique<D>(tloadnode::procvar_t{}, v, d, st);
            },
            qmuload_of<D>};
  }
};

struct tassignmentnodeclass {
  std::unique_ptr<tassignmentnode> (*create)(tnodeptr l, tnodeptr r);
  // Made by the compiler: no assignability or range checks.
  std::unique_ptr<tassignmentnode> (*create_internal)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tassignmentnodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tassignmentnode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            [](tnodeptr l, tnodeptr r) -> std::unique_ptr<tassignmentnode> {
              auto n = std::make_unique<D>(std::move(l), std::move(r));
              n->flags.include(nf_internal);
              return n;
            },
            qmuload_of<D>};
  }
};

struct tarrayconstructorrangenodeclass {
  std::unique_ptr<tarrayconstructorrangenode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tarrayconstructorrangenodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tarrayconstructorrangenode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct tarrayconstructornodeclass {
  std::unique_ptr<tarrayconstructornode> (*create)(tnodeptr l, tnodeptr r);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tarrayconstructornodeclass class_of() {
    return {[](tnodeptr l, tnodeptr r) -> std::unique_ptr<tarrayconstructornode> {
              return std::make_unique<D>(std::move(l), std::move(r));
            },
            qmuload_of<D>};
  }
};

struct ttypenodeclass {
  std::unique_ptr<ttypenode> (*create)(tdef* def);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr ttypenodeclass class_of() {
    return {[](tdef* d) -> std::unique_ptr<ttypenode> { return std::make_unique<D>(d); }, qmuload_of<D>};
  }
};

struct trttinodeclass {
  std::unique_ptr<trttinode> (*create)(tstoreddef* def, trttitype rt, uint8_t datatype);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr trttinodeclass class_of() {
    return {[](tstoreddef* d, trttitype rt, uint8_t dt) -> std::unique_ptr<trttinode> {
              return std::make_unique<D>(d, rt, dt);
            },
            qmuload_of<D>};
  }
};

extern tloadnodeclass cloadnode;
extern tassignmentnodeclass cassignmentnode;
extern tarrayconstructorrangenodeclass carrayconstructorrangenode;
extern tarrayconstructornodeclass carrayconstructornode;
extern ttypenodeclass ctypenode;
extern trttinodeclass crttinode;

// target op= value.  When evaluating the target has side effects (a call
// or a volatile load in an index, say), its address is computed once into a
// temporary and the operation goes through it; otherwise the assignment
// of target op value reads a copy of the target.
tnodeptr create_operator_assignment(tnodetype op, tnodeptr target, tnodeptr value);

// Binds the class variables of these nodes to their front-end classes.
void nld_initialization();

}  // namespace zrk
