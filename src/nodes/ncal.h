// Calls: the call node of a routine or a routine variable with its chain of
// parameter nodes; also the way to call a run-time helper by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cclasses.h"
#include "nodes/node.h"

namespace zrk {

class tsym;
class tprocsym;
class tparavarsym;
class tlocalvarsym;
class tabstractprocdef;
class tobjectdef;
class TSymtable;
class tstatementnode;

// ---------------------------------------------------------------------------
// Parameter nodes

enum tcallparaflag : uint8_t {
  pf_formatted = 0,  // a width or fraction written after a colon (Write, Str)
  pf_varargs = 1     // passed as a variable argument
};
using tcallparaflags = tset<tcallparaflag, 1>;

// One actual parameter: left is the value (never none), right the next
// parameter node of the chain, which holds the parameters last first;
// third holds the high bound of an open-array out parameter of managed
// elements.
class tcallparanode : public ttertiarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == callparan; }
  // Internal error 200305091 for no value.
  tcallparanode(tnodeptr expr, tnodeptr next);
  tcallparanode(tnodetype t, Tcompilerqmufile& f);

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  // Parameters are checked and lowered by their call (internal errors
  // 200709252 and 200709251).
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  // The whole chain, one bracketed block per parameter.
  void printnodetree(std::ostream& t) const override;
  // On the head of a chain: converts every bound value to its formal; the
  // first pass of every parameter, the first source parameter first.
  void insert_typeconv();
  void firstcallparan();

  // --- virtual operations added, in slot order
  virtual void handlemanagedbyrefpara(tdef* orgparadef);
  // Generates the passing of the parameter; the code generator's class
  // provides it (internal error 2026122810 here).
  virtual void secondcallparan();

  tcallparanode* nextpara() const { return cast_or_null<tcallparanode>(right.get()); }
  // Whether the value lets the call be inlined: no conversion of a managed
  // value to an unmanaged type, no dereference of a constant pointer.
  bool can_be_inlined() const;
  // Types every parameter of the chain from this one on: the value is
  // type-checked and the parameter takes its type.
  void get_paratype();

  bool stacktaint_cached = false;
  bool taint_follows = false;  // a later parameter contains a stack-tainting call
  tnodeptr parainit;           // runs before the call
  tnodeptr fparacopyback;      // runs after the call
  tcallparaflags paraflags;
  tparavarsym* formalpara = nullptr;  // the bound formal parameter, not owned

 protected:
  tcallparanode() = default;
  tnodeptr createforcopy() const override;

 private:
  void insert_typeconv_one();
  void convert_to_formal(tparavarsym* f);
  void copy_shortstring_value(tparavarsym* f);
  void load_routine_value();
  void check_untyped(tparavarsym* f);
  void mark_varstate(tparavarsym* f);
  void firstcallparan_one();
};

// An object type of the abstract-method check of a call.
class tobjectinfoitem : public TLinkedListItem {
 public:
  explicit tobjectinfoitem(tobjectdef* def) : objinfo(def) {}
  tobjectdef* objinfo;
};

// ---------------------------------------------------------------------------
// Call nodes

enum tcallnodeflag : uint8_t {
  cf_restype_given = 0,
  cf_result_used,
  cf_inline,
  cf_inherited,
  cf_bare_inherited,
  cf_from_new,
  cf_from_dispose,
  cf_on_instance,
  cf_varargs,
  cf_ctor_failure,
  cf_objc_converted,
  cf_objc_id,
  cf_unit_qualified,
  cf_noreturn,
  cf_self_done,
  cf_ignore_visibility,
  cf_check_fpu_exceptions,
  // a statement call of an empty routine that is left out once the
  // data-flow analysis has read its arguments (drop_deferred_empty_calls)
  cf_empty_deferred
};
using tcallnodeflags = tset<tcallnodeflag, 4>;

// left: the parameter chain (last source parameter first) or none; right:
// the routine-variable expression of a call through a routine variable.
class tcallnode : public tbinarynode {
 public:
  static bool classof(const tnode* n) { return n->nodetype == calln; }
  tcallnode(tnodeptr params, tprocsym* v, TSymtable* st, tnodeptr mp, tcallnodeflags callflags_,
            std::unique_ptr<TObject> sc);
  tcallnode(tnodetype t, Tcompilerqmufile& f);
  ~tcallnode() override;

  void qmuwrite(Tcompilerqmufile& f) override;
  void buildderefimpl() override;
  void derefimpl() override;
  tnodeptr pass_1() override;
  tnodeptr pass_typecheck() override;
  bool docompare(const tnode* p) const override;
  tnodeptr dogetcopy() const override;
  void printnodedata(std::ostream& t) const override;

  // --- virtual operations added, in slot order
  virtual tnodeptr gen_vmt_entry_load();
  // Internal error 2014040101 here.
  virtual void gen_syscall_para(tcallparanode* para);
  virtual void objc_convert_to_message_send();
  // Whether an inlined call evaluates the parameter's value into a
  // temporary of the formal's type (constbyaddress: a const formal passed
  // by address; complexpara: the value is costly to evaluate twice).
  virtual bool paraneedsinlinetemp(tcallparanode* para, bool constbyaddress, bool complexpara) const;
  // Evaluates the address of a complex value once, into a pointer
  // temporary through which the inlined body reaches it.
  virtual void wrapcomplexinlinepara(tcallparanode* para);

  tcallparanode* parameters() const { return cast_or_null<tcallparanode>(left.get()); }
  // Statements run before and after the call (the blocks are made on demand).
  void add_init_statement(tnodeptr n);
  void add_done_statement(tnodeptr n);
  // The parameters that are neither hidden nor defaulted.
  int32_t required_para_count() const;
  // The high bound of the value in the place passed to an open formal of
  // type paradef, type-checked as sizesinttype.
  tnodeptr gen_high_tree(tnodeptr& p, tdef* paradef);
  // Evaluates the expression in the place once before the call (through a
  // pointer temporary for arrays, records, short strings and objects);
  // maybe_load_in_temp only when it contains a call or an as cast.
  void load_in_temp(tnodeptr& p);
  void maybe_load_in_temp(tnodeptr& p);
  // The same unless it is a plain load (which may be read twice).
  void load_in_temp_unless_simple(tnodeptr& p);

  int16_t actualcount = -1;
  // While the call is inlined: the node that stands for each local of the
  // callee (a temporary reference, for the result a copy of funcretnode),
  // and the tails of the set-up and clean-up statements and of the
  // finalisation of the managed locals (the callee's exit code).
  std::unordered_map<const tsym*, tnodeptr> inlinelocals;
  tstatementnode* inlineinitstat = nullptr;
  tstatementnode* inlinedonestat = nullptr;
  tstatementnode* inlinefinalstat = nullptr;
  int32_t paraareasize = 0;
  tabstractprocdef* forceddef = nullptr;
  tprocsym* callsym = nullptr;
  tderef callsymderef;
  TSymtable* callsymtable = nullptr;
  tabstractprocdef* calldef = nullptr;
  tderef calldefderef;
  tnodeptr methodpointer;
  tnodeptr vmtentry;
  // The type of the value a virtual call goes through (set with vmtentry),
  // for whole-program devirtualisation.
  tdef* vmtcall_def = nullptr;
  tnodeptr callselfnode;
  tnodeptr callvmtnode;
  tnodeptr callinitblock;
  tnodeptr callcleanupblock;
  tnodeptr funcretnode;
  std::unique_ptr<TJXObjectList> varargslist;  // owning: the parameter symbols of variable arguments
  tdef* restype = nullptr;                     // valid with cf_restype_given
  tcallnodeflags callflags;
  std::unique_ptr<TObject> speccontext;  // the explicit generic arguments of the call
  std::unique_ptr<TJXHashList> abstractlist;

 protected:
  tcallnode() = default;
  tnodeptr createforcopy() const override;

 private:
  // The trees a stored call puts before its common record.
  struct tstoredtrees {
    tnodeptr callinitblock, methodpointer, callselfnode, callvmtnode, callcleanupblock, funcretnode;
  };
  static tstoredtrees load_stored_trees(Tcompilerqmufile& f);
  void rebind_formals();
  // The steps of the type check and the first pass.
  bool check_procvar_paras();
  // An instance method needs an instance: error 03054 when the method
  // pointer is a class value.
  void check_instance_of_method_pointer() const;
  // A type node as method pointer must be a class: error 04009 for an
  // interface, an Objective-C protocol or category.
  void check_class_of_method_pointer() const;
  void check_object_structor_call() const;
  void verifyabstractcalls() const;
  tnodeptr translate_dispinterface_call();
  bool choose_routine(tnodeptr& r);
  tnodeptr no_candidate();
  void add_default_parameters();
  tnodeptr hand_to_intrinsic();
  void set_result_type();
  void convert_carg_array_of_const();
  void create_varargs_list(const std::vector<tcallparanode*>& varargs);
  void bind_parasym();
  tnodeptr hidden_para_value(tparavarsym* f, tnodeptr& next, tparavarsym* previous);
  tnodeptr parent_frame_value();
  void maybe_gen_call_self_node();
  // Whether the call passes the caller's own self.
  bool use_caller_self(bool check) const;
  bool calldef_has_self() const;
  // callselfnode, or an error node with error 03203.
  tnodeptr safe_call_self_node();
  // The values of the hidden self and class-record parameters.
  tnodeptr gen_self_tree();
  void mark_receiver_used();
  tnodeptr gen_procvar_context_tree_self();
  tnodeptr gen_vmt_tree();
  // A message to the superclass: the method pointer becomes the address of
  // a record of the receiver and its class.
  void objc_build_super_record();
  tnodeptr remove_empty_call();
  void note_not_inlined() const;
  void register_created_object_types();
  // Inlining: the decision (cf_inline), and the block that replaces the call.
  void check_inlining();
  tnodeptr pass1_inline();
  void createinlineparas();
  bool maybecreateinlineparatemp(tcallparanode* para, bool& complexpara);
  void createlocaltemps(tsym* sym);
  void createmanagedlocaltemp(tlocalvarsym* local);
  tnodeptr optimize_funcret_assignment(tnodeptr& block);
  void maybe_create_funcret_node();
  bool funcret_can_be_reused();
  bool result_in_param() const;
  void gen_hidden_parameters();
  void pass1_normal();
  TCGLoc result_location() const;
  TCGLoc get_expect_loc() const;
  tcallnode(tnodetype t, Tcompilerqmufile& f, tstoredtrees trees);
};

// ---------------------------------------------------------------------------
// Class variables

struct tcallparanodeclass {
  std::unique_ptr<tcallparanode> (*create)(tnodeptr expr, tnodeptr next);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tcallparanodeclass class_of() {
    return {[](tnodeptr e, tnodeptr n) -> std::unique_ptr<tcallparanode> {
              return std::make_unique<D>(std::move(e), std::move(n));
            },
            qmuload_of<D>};
  }
};

// The routine symbol of a run-time helper in the system unit, or of a
// routine of a named unit, with its table; fatal 06046 when there is none.
struct tcompilerproc {
  tprocsym* sym;
  TSymtable* st;
};
tcompilerproc find_compilerproc(const std::string& name);
tcompilerproc find_unit_compilerproc(const std::string& unitname, const std::string& name);

// Replaces the call in the place by the routine-variable value it calls.
void load_procvar_from_calln(tnodeptr& p);

struct tcallnodeclass {
  std::unique_ptr<tcallnode> (*create)(tnodeptr params, tprocsym* v, TSymtable* st, tnodeptr mp,
                                       tcallnodeflags callflags, std::unique_ptr<TObject> sc);
  // A call through the routine variable expr.
  std::unique_ptr<tcallnode> (*create_procvar)(tnodeptr params, tnodeptr expr);
  // A call of the run-time helper of that name in the system unit, with the
  // parameter chain built last parameter first; made by the compiler
  // (nf_internal), so it reports no hints and counts no use.
  std::unique_ptr<tcallnode> (*createintern)(const std::string& name, tnodeptr params);
  // The same with the call's result type fixed.
  std::unique_ptr<tcallnode> (*createinternres)(const std::string& name, tnodeptr params, tdef* res);
  // A call of a routine of a named unit.
  std::unique_ptr<tcallnode> (*createinternfromunit)(const std::string& unitname, const std::string& name,
                                                     tnodeptr params);
  tnodeloadproc qmuload;
  template <class D>
  static constexpr tcallnodeclass class_of();
};

extern tcallparanodeclass ccallparanode;
extern tcallnodeclass ccallnode;

// The node count below which a stored body is inlined at the inlining
// depth: 10000 at depth 0, 1000 at 1, 251 at 2, 100 at 3, ...
int64_t inline_node_budget(int32_t level);

// Reverses a parameter chain in place.
void reverseparameters(tnodeptr& p);
// Whether the expression (through tc_equal conversions) is a load, address,
// type, array constructor, temporary or class-record load; without
// mayberegister only one that cannot live in a register.
bool is_simple_para_load(const tnode* p, bool mayberegister);
// Replaces an expression of a routine-variable type (with classiconly:
// only in the classic-procvar modes) by a type-checked call through it;
// true when it did.  Asked for nearly every operand: the type test is
// inline, the rest (call_procvar_of) out of line.
bool call_procvar_of(tnodeptr& node, bool classiconly);
inline bool maybe_call_procvar(tnodeptr& node, bool classiconly) {
  const tdef* d = node->resultdef;
  return d && d->typ == procvardef && call_procvar_of(node, classiconly);
}

template <class D>
constexpr tcallnodeclass tcallnodeclass::class_of() {
  return {[](tnodeptr p, tprocsym* v, TSymtable* st, tnodeptr mp, tcallnodeflags cf,
             std::unique_ptr<TObject> sc) -> std::unique_ptr<tcallnode> {
            return std::make_unique<D>(std::move(p), v, st, std::move(mp), cf, std::move(sc));
          },
          [](tnodeptr p, tnodeptr e) -> std::unique_ptr<tcallnode> {
            auto n = std::make_unique<D>(std::move(p), nullptr, nullptr, nullptr, tcallnodeflags{}, nullptr);
            n->right = std::move(e);
            return n;
          },
          [](const std::string& name, tnodeptr p) -> std::unique_ptr<tcallnode> {
            const tcompilerproc cp = find_compilerproc(name);
            auto n = std::make_unique<D>(std::move(p), cp.sym, cp.st, nullptr, tcallnodeflags{}, nullptr);
            n->flags.include(nf_internal);
            return n;
          },
          [](const std::string& name, tnodeptr p, tdef* res) -> std::unique_ptr<tcallnode> {
            const tcompilerproc cp = find_compilerproc(name);
            auto n = std::make_unique<D>(std::move(p), cp.sym, cp.st, nullptr, tcallnodeflags{}, nullptr);
            n->flags.include(nf_internal);
            // not built: the check that res is returned like the helper's result (2001082911; AArch64 returns both alike)
            n->restype = res;
            n->callflags.include(cf_restype_given);
            return n;
          },
          [](const std::string& unitname, const std::string& name, tnodeptr p) -> std::unique_ptr<tcallnode> {
            const tcompilerproc cp = find_unit_compilerproc(unitname, name);
            auto n = std::make_unique<D>(std::move(p), cp.sym, cp.st, nullptr, tcallnodeflags{}, nullptr);
            n->flags.include(nf_internal);
            return n;
          },
          qmuload_of<D>};
}


// A block that calls the run-time helper name with a persistent temporary
// of def as its destination (params makes the parameter chain from the
// reference to it) and has the temporary's value as its own.
// A parameter chain of the arguments given first first (the chain holds
// the last one first).
tnodeptr paras_in_order(std::vector<tnodeptr> args);
tnodeptr call_into_temp(tdef* def, const std::string& name, const std::function<tnodeptr(tnodeptr dest)>& params,
                        bool allowreg);

// The calls of empty routines that were kept for the data-flow analysis
// (their arguments' reads are its uninitialised-use warnings) become
// nothing nodes; run by the routine state after the tree optimisers.
void drop_deferred_empty_calls(tnodeptr& root);

// Binds the class variables of these nodes to their front-end classes.
void ncal_initialization();

}  // namespace zrk
