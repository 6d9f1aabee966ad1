// Node utilities: the one walker over node trees with its three orders and
// four answers, the measures built on it (node counts, complexity,
// floating-point register demand, side effects), tree-wide rewrites, the
// builders of the implicit loads of a routine (self, result, class record,
// high bounds), small node queries, and the node class table.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/constexp.h"
#include "core/settings.h"
#include "nodes/node.h"

namespace zrk {

class tsym;
class tparavarsym;
class tpropaccesslist;
class TSymtable;
class tprocdef;

// ---------------------------------------------------------------------------
// The walker

enum tforeachprocmethod : uint8_t {
  pm_children_first = 0,  // the children, then the node
  pm_node_first = 1,      // the node, then the children
  pm_node_twice = 2       // the node, the children, the node again
};

enum foreachnoderesult : uint8_t {
  walk_continue = 0,           // nothing found; walk the children
  walk_skip_children = 1,      // nothing found; not the children (nor the second call)
  walk_true = 2,               // found; walk the children
  walk_true_skip_children = 3  // found; not the children
};

// A callback gets the place of the node (it may put another node there)
// and the walk's user argument.
using foreachnodefunction = std::function<foreachnoderesult(tnodeptr& n, void* arg)>;
using staticforeachnodefunction = foreachnoderesult (*)(tnodeptr& n, void* arg);

// Walks the tree in the place; true when any callback reported a find.
// Beyond the children of the shapes, a walk reaches the set-up and
// clean-up trees of calls and parameters, the third and fourth children
// of loops, the branches of case statements, the third child of raise and
// try-finally nodes, the helper call of a lowered as node and the initial
// assignment of a temporary.
bool foreachnode(tforeachprocmethod procmethod, tnodeptr& n, const foreachnodefunction& f, void* arg);
bool foreachnode(tnodeptr& n, const foreachnodefunction& f, void* arg);
bool foreachnodestatic(tforeachprocmethod procmethod, tnodeptr& n, staticforeachnodefunction f, void* arg);
bool foreachnodestatic(tnodeptr& n, staticforeachnodefunction f, void* arg);
// The same over a root that has no place of its own (none allowed); the
// callback must not replace the root (internal error 2026122813).
bool foreachnodestatic(tforeachprocmethod procmethod, tnode* root, staticforeachnodefunction f, void* arg);

using tnodetypeset = std::bitset<tnodetype_count>;
// Internal error 200610141 for a node whose kind is not in the set.
bool checktreenodetypes(tnodeptr& n, const tnodetypeset& kinds);

// ---------------------------------------------------------------------------
// Measures

// Every node the walk reaches.
uint32_t node_count(tnodeptr& n);
// Without parameter, block, statement and nothing nodes.
uint32_t node_count_weighted(tnodeptr& n);

// The cost of evaluating an expression in registers, 0 to 255; 255 means
// too complex (never duplicate it, use a temporary).
constexpr uint32_t node_complexity_limit = 255;
uint32_t node_complexity(const tnode* p);
// node_complexity(a) > node_complexity(b); each side is walked only as far
// as the comparison needs.
bool node_more_complex(const tnode* a, const tnode* b);
// The floating-point registers an expression needs.
uint32_t node_resources_fpu(const tnode* p);

enum tmhs_flag : uint8_t {
  mhs_may_raise = 0  // operations that can raise a run-time error count too
};
using tmhs_flags = tset<tmhs_flag, 1>;
// Whether the tree holds a call, an assignment, an assembler block, an
// intrinsic with side effects, a volatile access or a temporary whose
// initialisation has side effects (with mhs_may_raise also divisions,
// dereferences, indexing, class field accesses and checked or
// floating-point arithmetic).
bool might_have_sideeffects(const tnode* p, tmhs_flags flags = {});

// Whether running the tree can raise an exception (or a run-time error):
// anything but control flow, loads, constants, assignments and Inc/Dec of
// unmanaged scalars and the operations that might_have_sideeffects with
// mhs_may_raise lets pass, or a call of the root class's constructor as
// inherited (its body is empty).  With self_exists a field of self is
// reached safely (inside a constructor after its nil test).
bool may_raise_exception(const tnode* p, bool self_exists);

// If, loop and try-except nodes, and short-circuit boolean operators.
bool has_conditional_nodes(const tnode* p);
// None, nothing nodes, and blocks and statement lists of such.
bool has_no_code(const tnode* p);

// Simplifies the tree in place until it no longer changes.
void doinlinesimplify(tnodeptr& n);
void node_reset_flags(tnodeptr& n, tnodeflags flags);
void node_change_local_switch(tnodeptr& n, tlocalswitch sw, bool on);

// ---------------------------------------------------------------------------
// Node builders

// A local or parameter of the current routine or of a routine around it.
tsym* get_local_or_para_sym(const std::string& name);
// The access of the named field of a record or object expression (which
// it takes); internal error 2010061902 when there is no such field.
tnodeptr genloadfield(tnodeptr n, const std::string& fieldname);
// The expression of a property or absolute access path, built into the
// place (which may hold the instance); st is the table the path's first
// symbol was found in (none: its owner).
void propaccesslist_to_node(tnodeptr& p, TSymtable* st, const tpropaccesslist& list);
// The access path of an expression of loads, fields, constant indexes and
// conversions.
std::unique_ptr<tpropaccesslist> node_to_propaccesslist(const tnode* p);
// Type-checked loads of self, of the function result and of the hidden
// class-record parameter; error 03203 and an error node when the routine
// has none.
// A block that stores `value` into a persistent temporary of type `def`, frees the
// temporary's slot for reuse and yields the temporary; not yet type-checked.
tnodeptr value_in_temp(tdef* def, tnodeptr value);
tnodeptr load_self_node();
// The routine that owns the table of a routine definition, when that owner
// is itself a routine (nested routines see their parents' symbols).
tprocdef* enclosing_routine(const tprocdef* pd);
tnodeptr load_self_pointer_node();
tnodeptr load_result_node();
tnodeptr load_vmt_pointer_node();
// The class record of the instance or class reference `self` denotes.
// With range checks or object checks on (and a class of Object Pascal),
// a nil instance is run-time error 210 (zrk_objecterror) and the class
// record is checked (zrk_check_object, or zrk_check_object_ext against the
// static class with object checks); not yet type-checked.
tnodeptr load_vmt_for_self_node(tnodeptr self);
// The type-checked load of a parameter's hidden high bound; error 03203
// and none when it has none.
tnodeptr load_high_value_node(const tparavarsym* parasym);
// The parameter that a load names, or none (another node or symbol).
const tparavarsym* loaded_paravarsym(const tnode* n);
// The load of the current routine's parent-frame parameter (none outside
// a nested routine).
tnodeptr load_parentfp_node();

// With keepresulttype an ordinal constant of the value and type def (range
// checked per rangecheck), otherwise genintconstnode of the value.
tnodeptr create_simplified_ord_const(const Tconstexprint& value, tdef* def, bool keepresulttype,
                                     bool rangecheck);

// Whether folding n to the value v of type def may go on: always, unless an
// operand of n is a value the optimiser found (nf_propagated) and v is no
// value of def (an overflow, a value outside its range): the run time then
// stops there or computes what the type holds, and the operation is left to
// it.
bool may_fold_to(const tnode* n, const Tconstexprint& v, const tdef* def);

// An operand that replaces an integer node by an identity of the folding
// (x + 0, x * 1, x div 1) keeps the node's type def: an internal conversion
// when its own type differs, so that what is built on the node is typed as
// without the folding.
tnodeptr keep_node_type(tnodeptr op, tdef* def);

// Whether folding may turn a run-time operation of n into a constant (x * 0,
// x mod 1, i - i): only in the first pass (keepresulttype), after the type
// check of what is built on n, so that the constant changes neither how
// that is typed nor whether a set constructor or a constant expression
// accepts it; and not under range or overflow checking, where a constant
// made of it could fail a check at compile time that the run time passes.
bool folds_run_time_value(const tnode* n, bool keepresulttype);

// ---------------------------------------------------------------------------
// Node queries

bool is_self_node(const tnode* p);
// A constant, a reference to a constant temporary, or a const parameter.
bool is_const(const tnode* p);
bool is_constintvalue(const tnode* p, const Tconstexprint& v);
bool is_inlinefunction(const tnode* p, int32_t number);
// An access to a bit-packed field or element that does not fill whole
// bytes of 8, 16, 32 or 64 bits.  Only fields and elements can be one:
// that kind test is inline, the rest (bitpacked_element) out of line.
bool bitpacked_element(const tnode* p);
inline bool is_bitpacked_access(const tnode* p) {
  return (p->nodetype == subscriptn || p->nodetype == vecn) && bitpacked_element(p);
}
// Down through conversions that keep the value's location.
tnodeptr& actualtargetnode(tnodeptr& p);
// Frees the node in dest and moves the one of src there.
void replacenode(tnodeptr& dest, tnodeptr& src);
// The open array constant behind dereferences of address nodes.
const tnode* get_open_const_array(const tnode* p);
// An or/and evaluated with short-circuit evaluation.
bool doshortbooleval(const tnode* p);

// A test of two nodes in either order and the rewrite of the matching
// order; true with the rewrite in result when one order matched.
using tmatchproc2 = std::function<bool(const tnode* a, const tnode* b)>;
using ttransformproc2 = std::function<tnodeptr(tnode* a, tnode* b)>;
bool matchandtransformnodescommutative(tnode* a, tnode* b, const tmatchproc2& matchproc,
                                       const ttransformproc2& transformproc, tnodeptr& result);

// ---------------------------------------------------------------------------
// The node class table

// Fills nodeclass from the class variables as they are bound now (the
// code generator's classes); a row of the start-up table.
void registernodes();
// Binds every node class variable to its front-end class.
void nodes_initialization();

// Whether what the current routine does counts for whole-program
// information: no current routine, an inline routine (it lives on in its
// callers), or a routine whose symbol is live in the linked program.
bool wpo_current_routine_live();

}  // namespace zrk
