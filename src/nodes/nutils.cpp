/*
 * Walks, measures, simplifies, builds and queries node trees on behalf of the compiler passes. The
 * walkers forward to foreachnode_with, and the exception, side effect and condition tests run on
 * them with a callback that stops at the first hit. The complexity measure has its own loop,
 * driven by a table of rules per node kind and cut off at a bound. The builders look up symbols
 * outward from current_procinfo and mostly return type-checked nodes, while the two access list
 * functions translate between a stored path and a node tree. nodes_initialization has to run
 * before registernodes, which copies the load procedures out of the class variables into
 * nodeclass.
 */
#include "nodes/nutils.h"
#include "nodes/nwalk.h"

#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nobjc.h"
#include "nodes/nset.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"

namespace zrk {

// ---------------------------------------------------------------------------
// The walker (nodes/nwalk.h)

bool foreachnode(tforeachprocmethod procmethod, tnodeptr& n, const foreachnodefunction& f, void* arg) {
  return foreachnode_with(procmethod, n, f, arg);
}

// The overloads without a method visit with pm_node_first.
bool foreachnode(tnodeptr& n, const foreachnodefunction& f, void* arg) {
  return foreachnode_with(pm_node_first, n, f, arg);
}

bool foreachnodestatic(tforeachprocmethod procmethod, tnodeptr& n, staticforeachnodefunction f, void* arg) {
  return foreachnode_with(procmethod, n, f, arg);
}

bool foreachnodestatic(tnodeptr& n, staticforeachnodefunction f, void* arg) {
  return foreachnode_with(pm_node_first, n, f, arg);
}

bool foreachnodestatic(tforeachprocmethod procmethod, tnode* root, staticforeachnodefunction f, void* arg) {
  return foreachnode_with(procmethod, root, f, arg);
}

bool checktreenodetypes(tnodeptr& n, const tnodetypeset& kinds) {
  return foreachnode(
      pm_node_first, n,
      [&kinds](tnodeptr& p, void*) {
        // A kind outside the set ends in an internal error, not in a false result, so this is a
        // consistency check and not a query.
        if (!kinds.test(p->nodetype)) internalerror(200610141);
        return walk_true;
      },
      nullptr);
}

// ---------------------------------------------------------------------------
// Measures

uint32_t node_count(tnodeptr& n) {
  uint32_t count = 0;
  foreachnode(
      n,
      [&count](tnodeptr&, void*) {
        ++count;
        return walk_continue;
      },
      nullptr);
  return count;
}

uint32_t node_count_weighted(tnodeptr& n) {
  uint32_t count = 0;
  foreachnode(
      n,
      [&count](tnodeptr& p, void*) {
        // Nodes that only hold a tree together weigh nothing. A block with one statement that
        // assigns a constant to a variable has five nodes (blockn, statementn, assignn, loadn,
        // ordconstn): node_count gives 5, this gives 3.
        switch (p->nodetype) {
          case callparan:
          case blockn:
          case statementn:
          case nothingn: break;
          default: ++count;
        }
        return walk_continue;
      },
      nullptr);
  return count;
}

namespace {

// These two need a non-null p of a class that has the operand; the operand they return may itself
// be null.
const tnode* left_of(const tnode* p) { return cast<tunarynode>(p)->left.get(); }
const tnode* right_of(const tnode* p) { return cast<tbinarynode>(p)->right.get(); }

// Variables of these types are references (class instances, interfaces,
// the Objective-C kinds).
bool implicit_pointer_object(const tdef* d) { return d && is_implicit_pointer_object_type(d); }

bool is_register_kind(tvarregable r) { return r == vr_intreg || r == vr_fpureg || r == vr_mmreg; }

// The costs of loads and conversions, and the step of the kinds with a rule
// of their own, are inline in the complexity walk, which asks them at
// nearly every node it passes.
[[gnu::always_inline]] inline uint32_t load_cost(const tloadnode& l) {
  const tsym* s = l.symtableentry;
  switch (s->typ) {
    case staticvarsym:
      // A thread variable has a fixed cost of 5, wherever it is kept; other static variables share
      // the rule of locals, parameters and fields below.
      if (cast<tstaticvarsym>(s)->varoptions.contains(vo_is_thread_var)) return 5;
      [[fallthrough]];
    case localvarsym:
    case paravarsym:
    case fieldvarsym: {
      const auto* v = cast<tabstractvarsym>(s);
      // A variable kept in a register costs 0 and one in memory 1. A parameter loaded through its
      // address costs one more, 2 in memory, unless its varregable is vr_addr, which leaves it at
      // 1.
      uint32_t cost = is_register_kind(v->varregable) ? 0 : 1;
      if (s->typ == paravarsym && v->varregable != vr_addr && l.is_addr_param_load()) ++cost;
      return cost;
    }
    default: return 1;
  }
}

uint32_t subscript_cost(const tsubscriptnode& s) {
  if (implicit_pointer_object(s.left ? s.left->resultdef : nullptr) || is_bitpacked_access(&s)) return 2;
  const tfieldvarsym* f = s.fieldsym;
  // Only a field whose type fits an integer register is charged for its position: offset 12 leaves
  // 12 % 8 = 4 and costs 1, offset 16 leaves 0 and costs nothing.
  if (f && f->vardef && cast<tstoreddef>(f->vardef)->is_intregable() && f->fieldoffset % 8 != 0) return 1;
  return 0;
}

[[gnu::always_inline]] inline bool conversion_is_free(const ttypeconvnode& c) {
  if (c.retains_value_location()) return true;
  // Turning a pointer into an array is free only while the pointer is already a constant or in a
  // register. The answer reads expectloc of the operand, so it depends on that field being filled
  // in when the walk runs.
  if (c.convtype != tc_pointer_2_array || !c.left) return false;
  const TCGLoc l = c.left->expectloc;
  return l == LOC_CONSTANT || l == LOC_REGISTER || l == LOC_CREGISTER;
}

// The value of the element-th parameter of an intrinsic's chain (0 the first).
const tnode* chain_value(const tnode* p, int element) {
  const tnode* para = left_of(p);
  // The parameters are linked through right. For element 1 the loop takes one step; a chain that
  // ends earlier gives null. An argument that is not wrapped in a callparan counts as element 0
  // only.
  for (int i = 0; para && para->nodetype == callparan && i < element; ++i) para = right_of(para);
  if (!para) return nullptr;
  return para->nodetype == callparan ? left_of(para) : (element == 0 ? para : nullptr);
}

// The step of the complexity walk for an intrinsic: the cost added and the
// node to go on with (none ends the walk); a cost of 255 means too complex.
struct tcomplexitystep {
  uint32_t cost;
  const tnode* next;
};

tcomplexitystep inline_step(const tnode* p) {
  const tnode* arg = left_of(p);
  switch (cast<tinlinenode>(p)->inlinenumber) {
    case in_lo_word:
    case in_hi_word:
    case in_lo_long:
    case in_hi_long:
    case in_lo_qword:
    case in_hi_qword:
    case in_length_x:
    case in_assigned_x:
    case in_pred_x:
    case in_succ_x:
    case in_unaligned_x:
    case in_aligned_x:
    case in_volatile_x:
    case in_prefetch_var:
    case in_trunc_real:
    case in_round_real:
    case in_frac_real:
    case in_int_real:
    case in_pi_real:
    case in_abs_real: return {1, arg};
    case in_cos_real:
    case in_sin_real:
    case in_sqr_real:
    case in_sqrt_real:
    case in_arctan_real:
    case in_ln_real: return {2, arg};
    case in_abs_long: return {3, arg};
    case in_sizeof_x:
    // The walk must stop at a type operand: typen has no entry in complexity_rules, so going on
    // with it would make the size of a type too complex instead of costing 1.
    case in_typeof_x: return {1, arg && arg->nodetype == typen ? nullptr : arg};
    case in_typeinfo_x:
    case in_get_frame:
    case in_get_caller_addr:
    case in_get_caller_frame: return {1, nullptr};
    case in_inc_x:
    case in_dec_x:
    case in_include_x_y:
    case in_exclude_x_y:
    case in_assert_x_y: {
      // The walk can go on with one node only, so the first parameter is measured by a call of its
      // own and the second becomes the next node. Incrementing a register variable by a constant
      // costs 1 + 0 here and nothing more for the constant; without a second parameter the walk
      // ends.
      const uint32_t first = node_complexity(chain_value(p, 0));
      return {first >= node_complexity_limit ? node_complexity_limit : 1 + first, chain_value(p, 1)};
    }
    // An intrinsic that is not listed is too complex, so a new one has to be added above before
    // its operands are looked at.
    default: return {node_complexity_limit, nullptr};
  }
}

}  // namespace

namespace {

// How node_complexity treats a kind: operators add their weight and the
// left operand's cost and go on with the right one; statements add their
// statement and go on with the next; one-operand nodes add their weight
// and go on with their operand; some kinds end the chain, some give a
// fixed result for it, a few have their own rule; every other kind is too
// complex.
enum tcomplexityrule : uint8_t {
  cr_too_complex = 0,
  cr_operator,
  cr_statement,
  cr_operand,
  cr_end,
  cr_result,
  cr_own
};

struct tcomplexityrow {
  tcomplexityrule rule = cr_too_complex;
  uint32_t amount = 0;
};

// The array starts out value-initialised, which makes each row cr_too_complex; a kind that is not
// named below therefore ends the walk at the limit. The amount of a cr_own row is not used, since
// own_complexity_step computes the cost.
constexpr std::array<tcomplexityrow, tnodetype_count> complexity_rules = [] {
  std::array<tcomplexityrow, tnodetype_count> t{};
  for (tnodetype k : {addn, subn, symdifn, assignn, ltn, lten, gtn, gten, equaln, unequaln, orn, xorn, shrn,
                      shln, andn, vecn})
    t[k] = {cr_operator, 1};
  t[muln] = {cr_operator, 5};
  for (tnodetype k : {divn, modn, slashn}) t[k] = {cr_operator, 11};
  t[statementn] = {cr_statement, 0};
  for (tnodetype k : {blockn, labeln}) t[k] = {cr_operand, 0};
  for (tnodetype k : {derefn, notn, addrn}) t[k] = {cr_operand, 1};
  t[exitn] = {cr_operand, 2};
  for (tnodetype k : {ordconstn, pointerconstn, niln, tempcreaten, tempdeleten, nothingn}) t[k] = {cr_end, 0};
  // A cr_result amount is not added but replaces the sum so far. An addition whose right operand
  // is a real constant measures 2 whatever its left operand costs, as long as the sum has not
  // reached the limit before the constant is met.
  t[realconstn] = {cr_result, 2};
  for (tnodetype k : {stringconstn, setconstn, temprefn, loadvmtaddrn, rttin, loadparentfpn})
    t[k] = {cr_result, 1};
  for (tnodetype k : {callparan, subscriptn, typeconvn, loadn, inlinen}) t[k] = {cr_own, 0};
  return t;
}();

// The kinds with a rule of their own.
[[gnu::always_inline]] inline tcomplexitystep own_complexity_step(const tnode* p) {
  switch (p->nodetype) {
    case callparan: {
      const auto* c = cast<tcallparanode>(p);
      const tdef* d = c->left ? c->left->resultdef : nullptr;
      // An out parameter of a type that needs initialisation is too complex, however simple the
      // value passed is.
      if (d && d->needs_inittable() && c->formalpara && c->formalpara->varspez == vs_out)
        return {node_complexity_limit, nullptr};
      // The walk follows the value only; the next parameter, in right, is not visited from here.
      return {1, c->left.get()};
    }
    case subscriptn: return {subscript_cost(*cast<tsubscriptnode>(p)), left_of(p)};
    case typeconvn: return {conversion_is_free(*cast<ttypeconvnode>(p)) ? 0u : 1u, left_of(p)};
    case loadn: {
      const tnode* frame_node = left_of(p);  // mostly none: a call spared
      // The frame node is measured separately and not handed on as the next node: a loadparentfpn
      // there is a fixed result and would wipe out the sum gathered before the load. With that
      // node (1) and a variable in memory (1) the load adds 2.
      const uint32_t frame = frame_node ? node_complexity(frame_node) : 0;
      if (frame >= node_complexity_limit) return {node_complexity_limit, nullptr};
      return {frame + load_cost(*cast<tloadnode>(p)), nullptr};
    }
    default: return inline_step(p);
  }
}

}  // namespace

namespace {

// Whether the walk from p, taken without adding costs, ends at a kind that
// gives a fixed result: that result replaces the sum gathered before it.
bool chain_ends_in_result(const tnode* p) {
  // This follows the same next nodes as complexity_below and has to stay in step with it. A chain
  // that simply runs out, for example at a load, keeps its sum and gives false.
  while (p) {
    switch (complexity_rules[p->nodetype].rule) {
      case cr_too_complex:
      case cr_end: return false;
      case cr_result: return true;
      case cr_operator:
      case cr_statement: p = right_of(p); break;
      case cr_operand: p = left_of(p); break;
      case cr_own: p = own_complexity_step(p).next; break;
    }
  }
  return false;
}

// node_complexity(p) when it is below bound (at most the limit), else a
// value from bound up to node_complexity(p): the walk stops once the sum
// reaches bound, unless a fixed result at the end of the chain may still
// replace the sum (then the whole walk is made).  With the limit as bound
// it is node_complexity itself.
uint32_t complexity_below(const tnode* start, uint32_t bound) {
  // Only left operands are entered by recursion; right operands and following statements are
  // handled by the loop, so a long statement list does not deepen the stack.
  check_stack();
  uint32_t result = 0;
  const tnode* p = start;
  while (p) {
    const tcomplexityrow row = complexity_rules[p->nodetype];
    tcomplexitystep step{0, nullptr};
    switch (row.rule) {
      case cr_too_complex: return node_complexity_limit;
      case cr_operator:
      case cr_statement: {
        // The left operand (the statement) is walked only as far as the
        // sum can still stay below bound.
        const uint32_t own = row.rule == cr_operator ? row.amount : 0;
        // The next node is set before the early exit below, because chain_ends_in_result needs it
        // once the bound is reached.
        step.next = right_of(p);
        // The weight alone reaches the bound, so the left operand need not be walked at all.
        if (result + own >= bound) {
          step.cost = own;
          break;
        }
        // The test above guarantees result + own < bound, so the unsigned difference is at least
        // 1. With bound 4, result 1 and an addition of weight 1, the left operand is walked up to
        // 2.
        const uint32_t l = complexity_below(left_of(p), bound - result - own);
        step.cost = l >= node_complexity_limit ? node_complexity_limit : own + l;
        break;
      }
      case cr_operand: step = {row.amount, left_of(p)}; break;
      case cr_end: break;
      // The sum in result is dropped on purpose; see chain_ends_in_result.
      case cr_result: return row.amount;
      case cr_own: step = own_complexity_step(p); break;
    }
    result += step.cost;
    if (result >= bound) {
      // A fixed result further on could bring the value back under the bound, so the walk is made
      // again with the full limit. That second walk has bound equal to the limit and cannot come
      // back to this restart.
      if (bound < node_complexity_limit && chain_ends_in_result(step.next))
        return complexity_below(start, node_complexity_limit);
      return bound;
    }
    p = step.next;
  }
  return result;
}

}  // namespace

// A null node costs 0, and values are capped at the limit. For a * b + c with three plain local
// variables in memory, the multiplication gives 5 + 1 + 1 = 7, the addition 1 + 7, and c another
// 1: 9 in all.
uint32_t node_complexity(const tnode* p) { return complexity_below(p, node_complexity_limit); }

bool node_more_complex(const tnode* a, const tnode* b) {
  // Both sides are walked to growing bounds, so a simple side ends the
  // comparison before the other is walked whole.
  for (uint32_t bound = 4;; bound *= 4) {
    // The bounds grow as 4, 16, 64 and then the limit itself, which ends the loop.
    const uint32_t limit = std::min(bound, node_complexity_limit);
    const uint32_t ca = complexity_below(a, limit), cb = complexity_below(b, limit);
    // A value below the bound is exact and one at or above it is a lower estimate, so one exact
    // side is enough to decide: 2 against "at least 4" cannot change with a longer walk. Two trees
    // that both reach the full limit compare as not more complex.
    if (ca < limit || cb < limit || limit == node_complexity_limit) return ca > cb;
  }
}

namespace {

bool in_fpu_register(const tnode* p) {
  return p && (p->expectloc == LOC_FPUREGISTER || p->expectloc == LOC_CFPUREGISTER);
}

}  // namespace

// Estimates the FPU registers needed from the expected locations of the nodes: the largest need
// among the children, raised by what the node itself holds. It reads expectloc, so the tree should
// have its locations assigned already.
uint32_t node_resources_fpu(const tnode* p) {
  check_stack();
  if (!p) return 0;
  uint32_t r = 0;
  // Missing children (most leaves have one) cost no call.
  const auto of = [](const tnodeptr& child) { return child ? node_resources_fpu(child.get()) : 0u; };
  if (const auto* u = dyn_cast<tunarynode>(p)) r = of(u->left);
  const auto* b = dyn_cast<tbinarynode>(p);
  if (b) r = std::max(r, of(b->right));
  if (const auto* t = dyn_cast<ttertiarynode>(p)) r = std::max(r, of(t->third));
  switch (p->nodetype) {
    case addn:
    case muln:
    case subn:
    case assignn:
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln:
    case slashn:
      // These kinds are binary nodes, which is why b is used without a test. Adding two variables
      // that sit in FPU registers gives max(1, 2) = 2, and a result in such a register makes it 3;
      // multiplying that by a third variable gives 4.
      if (in_fpu_register(b->left.get()) || in_fpu_register(b->right.get())) r = std::max(r, 2u);
      if (in_fpu_register(p)) ++r;
      break;
    case loadn:
    case typeconvn:
    case realconstn:
      if (in_fpu_register(p)) r = std::max(r, 1u);
      break;
    // A call has a fixed need of 32, whatever its arguments gave.
    case calln: return 32;
    default: break;
  }
  return r;
}

namespace {

bool is_float_operand(const tnode* p) {
  // Only the type of the left operand is looked at; a missing operand or one without a type counts
  // as not floating point.
  const tnode* l = left_of(p);
  return l && l->resultdef && is_real_or_cextended(l->resultdef);
}

// The switches are read from the node and not from the current settings, so the answer reflects
// the state recorded for that piece of source.
bool checked_arithmetic(const tnode* p) {
  return p->localswitches.contains(ls_check_overflow) || p->localswitches.contains(ls_check_range);
}

// A checked conversion of an ordinal to a type that does not hold every
// value of the operand's type: its range check may fail.
bool checked_narrowing(const tnode* p) {
  if (!checked_arithmetic(p) || cast<ttypeconvnode>(p)->convtype != tc_int_2_int) return false;
  const tnode* l = left_of(p);
  const tdef* from = l ? l->resultdef : nullptr;
  const tdef* to = p->resultdef;
  if (!from || !to || !is_ordinal(from) || !is_ordinal(to)) return false;
  Tconstexprint flo, fhi, tlo, thi;
  getrange(from, flo, fhi);
  getrange(to, tlo, thi);
  // Only a source range that sticks out of the target counts. A signed 32-bit value to a byte
  // does, as its low bound is under 0; a byte to a 16-bit word does not, since 0..255 lies within
  // 0..65535.
  return flo < tlo || fhi > thi;
}

bool may_raise(const tnode* p) {
  // Kinds that are not listed give false, so this alone does not prove that a node cannot raise;
  // cannot_raise_node combines it with a list of accepted kinds.
  switch (p->nodetype) {
    // A conversion under range checking tests its value; a remainder
    // divides; an as-cast tests the class.
    case typeconvn: return checked_narrowing(p);
    case modn:
    case asn:
    case divn:
    case slashn:
    case derefn:
    case vecn: return true;
    // Reaching a field of a class instance goes through a reference that may be nil; a field of a
    // plain record does not.
    case subscriptn: return implicit_pointer_object(left_of(p) ? left_of(p)->resultdef : nullptr);
    // The class record of an instance is read through the instance.
    case loadvmtaddrn: return left_of(p) && left_of(p)->nodetype != typen;
    case addn:
    case muln:
    case subn:
    // Integer arithmetic counts only under overflow or range checking, floating point arithmetic
    // counts regardless of the switches.
    case unaryminusn: return checked_arithmetic(p) || is_float_operand(p);
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln: return is_float_operand(p);
    default: return false;
  }
}

// A load whose every access must be kept.
bool is_volatile_load(const tloadnode& l) {
  const tsym* s = l.symtableentry;
  switch (s->typ) {
    // A variable placed at a fixed address is treated as volatile even without vo_volatile.
    case absolutevarsym: return cast<tabsolutevarsym>(s)->abstyp == toaddr;
    case staticvarsym:
    case localvarsym:
    case paravarsym: return cast<tabstractvarsym>(s)->varoptions.contains(vo_volatile);
    default: return false;
  }
}

// Judges the node alone; its children are visited by the walk in might_have_sideeffects.
bool has_sideeffect(const tnode* p, tmhs_flags flags) {
  switch (p->nodetype) {
    case assignn:
    case calln:
    case asmn:
    case finalizetempsn: return true;
    case inlinen:
      if (cast<tinlinenode>(p)->may_have_sideeffect_norecurse()) return true;
      break;
    case loadn:
      if (is_volatile_load(*cast<tloadnode>(p))) return true;
      break;
    case temprefn: {
      // A reference to a temp can run the temp's initialisation code. That code belongs to the
      // tempinfo, so it is searched by a nested call with the same flags.
      const ttempinfo* ti = cast<ttemprefnode>(p)->tempinfo;
      if (ti && ti->flags.contains(ti_executeinitialisation) && ti->tempinitcode &&
          might_have_sideeffects(ti->tempinitcode.get(), flags))
        return true;
      break;
    }
    default: break;
  }
  // A possible exception is a side effect only for callers that ask for it with mhs_may_raise.
  return flags.contains(mhs_may_raise) && may_raise(p);
}

// A scalar whose assignment is a plain store.
bool is_plain_scalar(const tdef* d) {
  // Types that need initialisation are ruled out first, since assigning them involves more than a
  // store. Of the object types only classes qualify, because a class variable is just a reference.
  if (!d || d->needs_inittable()) return false;
  switch (d->typ) {
    case orddef:
    case enumdef:
    case floatdef:
    case pointerdef:
    case classrefdef: return true;
    case objectdef: return is_class(d);
    default: return false;
  }
}

// inherited Create of the root class (its only constructor, with an
// empty body) on the instance being built.
bool is_root_create_inherited(const tcallnode& c) {
  // A call through a procedure variable (right) or with a vmtentry is not accepted, as its target
  // is not known to be this constructor. Until class_tobject is set the answer is false.
  const auto* pd = dyn_cast_or_null<tprocdef>(c.calldef);
  return pd && class_tobject && pd->struct_ == class_tobject && pd->routine_kind == potype_constructor &&
         c.callflags.contains(cf_inherited) && !c.right && !c.vmtentry;
}

// This is a list of what is known not to raise: a kind missing from it gives false and so counts
// as raising. Accepting a node says nothing about its children, which the walk visits on their
// own.
bool cannot_raise_node(const tnode* p, bool self_exists) {
  switch (p->nodetype) {
    case blockn:
    case statementn:
    case nothingn:
    case ordconstn:
    case realconstn:
    case niln:
    case pointerconstn:
    case ifn:
    case whilerepeatn:
    case exitn:
    case breakn:
    case continuen:
    case labeln:
    case andn:
    case orn:
    case xorn:
    case notn:
    case shln:
    case shrn:
    case callparan: return true;
    // A load with a frame node in left is not accepted.
    case loadn: return !cast<tloadnode>(p)->left;
    case typeconvn:
    case addn:
    case subn:
    case muln:
    case unaryminusn:
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln: return !may_raise(p);
    case subscriptn: {
      const tnode* base = left_of(p);
      // A field reached through self is accepted when the caller vouches with self_exists that the
      // instance is there, although may_raise objects to it in general.
      return !may_raise(p) || (self_exists && is_self_node(base));
    }
    case assignn: return is_plain_scalar(left_of(p) ? left_of(p)->resultdef : nullptr);
    case inlinen: {
      const int32_t nr = cast<tinlinenode>(p)->inlinenumber;
      if (nr != in_inc_x && nr != in_dec_x) return false;
      // The operand may be wrapped in a callparan or stand directly in left; both forms are
      // unwrapped before its type is tested.
      const tnode* what = left_of(p);
      if (const auto* para = dyn_cast_or_null<tcallparanode>(what)) what = para->left.get();
      return !checked_arithmetic(p) && what && what->resultdef &&
             (is_ordinal(what->resultdef) || what->resultdef->typ == pointerdef);
    }
    case calln: return is_root_create_inherited(*cast<tcallnode>(p));
    default: return false;
  }
}

}  // namespace

// Stops at the first node that is not known to be harmless and then gives true. The const_cast
// only meets the walker's signature; the callback does not change the tree.
bool may_raise_exception(const tnode* p, bool self_exists) {
  auto f = [self_exists](tnodeptr& n, void*) {
    return cannot_raise_node(n.get(), self_exists) ? walk_continue : walk_true_skip_children;
  };
  return foreachnode_with(pm_node_first, const_cast<tnode*>(p), f, nullptr);
}

bool might_have_sideeffects(const tnode* p, tmhs_flags flags) {
  auto f = [flags](tnodeptr& n, void*) {
    return has_sideeffect(n.get(), flags) ? walk_true_skip_children : walk_continue;
  };
  return foreachnode_with(pm_node_first, const_cast<tnode*>(p), f, nullptr);
}

bool has_conditional_nodes(const tnode* p) {
  auto f = [](tnodeptr& n, void*) {
    switch (n->nodetype) {
      case ifn:
      case whilerepeatn:
      case forn:
      case tryexceptn: return walk_true_skip_children;
      case orn:
      case andn:
        // On integers these operators are bitwise and evaluate both sides. Only a short-circuit
        // boolean one may skip its right operand, which makes that operand conditional.
        return n->resultdef && is_boolean(n->resultdef) && doshortbooleval(n.get()) ? walk_true_skip_children
                                                                                    : walk_continue;
      default: return walk_continue;
    }
  };
  return foreachnode_with(pm_node_first, const_cast<tnode*>(p), f, nullptr);
}

bool has_no_code(const tnode* p) {
  check_stack();
  // A missing tree counts as empty, so an absent branch and a block holding only nothingn
  // statements give the same answer.
  if (!p) return true;
  switch (p->nodetype) {
    case nothingn: return true;
    case blockn: return has_no_code(left_of(p));
    case statementn:
      // A long list is walked in a loop.
      for (const tnode* s = p; s; s = right_of(s))
        if (!has_no_code(left_of(s))) return false;
      return true;
    default: return false;
  }
}

namespace {

foreachnoderesult simplify_for_inline(tnodeptr& n, void* arg);

void simplify_loop_node(tnodeptr& n, void* arg) {
  auto& loop = node_as<tloopnode>(n);
  // The left operand is brought to a stable state first, so that the loop's own simplify sees it
  // fully folded. The flag set next keeps simplify_for_inline from coming back here for the same
  // node, which would recurse without end.
  doinlinesimplify(loop.left);
  loop.loopflags.include(lf_simplifying);
  simplify_for_inline(n, arg);
  // The call may have replaced n and destroyed the old loop, so the reference loop must not be
  // used any more; the flag is cleared on whatever loop stands there now, if there is one.
  if (auto* after = dyn_cast_or_null<tloopnode>(n.get())) after->loopflags.exclude(lf_simplifying);
}

foreachnoderesult simplify_for_inline(tnodeptr& n, void* arg) {
  auto* loop = dyn_cast<tloopnode>(n);
  if (loop && !loop->loopflags.contains(lf_simplifying)) {
    simplify_loop_node(n, arg);
    return walk_continue;
  }
  // This has to be read before n is overwritten below, since the assignment releases the old node.
  // The mark is then carried over, so that later folds still know that an operand came from
  // propagation.
  const bool propagated = has_propagated_operand(n.get());
  tnodeptr hp = n->simplify(true);
  if (hp) {
    // The flag behind arg tells doinlinesimplify to walk again; a change without a place to report
    // it would be lost.
    if (!arg) internalerror(201008181);
    *static_cast<bool*>(arg) = true;
    n = std::move(hp);
    if (propagated) mark_propagated(n.get());
    typecheckpass(n);
  }
  return walk_continue;
}

}  // namespace

// Repeats the walk until one pass changes nothing, because a folded operand can make another node
// foldable. It ends only if simplify returns null once there is nothing left to do; a node that
// keeps returning an equivalent replacement would loop forever.
void doinlinesimplify(tnodeptr& n) {
  bool changed;
  do {
    changed = false;
    foreachnodestatic(pm_node_twice, n, simplify_for_inline, &changed);
  } while (changed);
}

void node_reset_flags(tnodeptr& n, tnodeflags flags) {
  foreachnode(
      n,
      [flags](tnodeptr& p, void*) {
        p->flags -= flags;
        return walk_continue;
      },
      nullptr);
}

void node_change_local_switch(tnodeptr& n, tlocalswitch sw, bool on) {
  foreachnode(
      n,
      [sw, on](tnodeptr& p, void*) {
        p->localswitches.set(sw, on);
        return walk_true;
      },
      nullptr);
}

// ---------------------------------------------------------------------------
// Node builders

tprocdef* enclosing_routine(const tprocdef* pd) {
  // A nested routine is owned by the local or parameter table of the routine around it. A routine
  // owned by another kind of table, or by none, has no enclosing routine and gives null.
  const TSymtable* st = pd->owner;
  if (!st || (st->kind != local_table && st->kind != para_table)) return nullptr;
  return dyn_cast_or_null<tprocdef>(st->owner_def);
}

namespace {

// A type-checked load of the symbol in its own table, or an error node
// with error 03203.
tnodeptr checked_load(tsym* sym, bool selfflag) {
  tnodeptr n;
  // Without a symbol the caller still gets a valid, type-checked node, so callers need no null
  // test after a failed lookup.
  if (sym) {
    auto l = cloadnode.create(sym, sym->owner);
    if (selfflag) l->loadflags.include(loadnf_is_self);
    n = std::move(l);
  } else {
    cgmessage(parser_e_illegalexpression);
    n = cerrornode.create();
  }
  typecheckpass(n);
  return n;
}

}  // namespace

tsym* get_local_or_para_sym(const std::string& name) {
  if (!current_procinfo) return nullptr;
  // The search goes from the current routine outward and takes locals before parameters at each
  // level, so the nearest declaration wins and a nested routine finds the self of the method
  // around it. The name is looked up as given, without any change of case.
  for (tprocdef* pd = current_procinfo->procdef; pd; pd = enclosing_routine(pd)) {
    if (pd->local_table)
      if (auto* s = cast_or_null<tsym>(pd->local_table->find(name))) return s;
    if (pd->param_table)
      if (auto* s = cast_or_null<tsym>(pd->param_table->find(name))) return s;  // as above
  }
  return nullptr;
}

// The load of the temp has to be the last statement, since the last statement gives the block its
// value. For that reason the delete stands before it, in the create_normal_temp form and not as a
// plain delete.
tnodeptr value_in_temp(tdef* def, tnodeptr value) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  auto temp = ctempcreatenode.create(def, def->size(), tt_persistent, false);
  ttempcreatenode* t = temp.get();
  addstatement(last, std::move(temp));
  addstatement(last, cassignmentnode.create(ctemprefnode.create(t), std::move(value)));
  addstatement(last, ctempdeletenode.create_normal_temp(t));
  addstatement(last, ctemprefnode.create(t));
  return block;
}

// Builds an expression for the class record of self, which must be type checked already as its
// resultdef is read at once. Without checking it is a plain load. With checking it becomes a block
// that stores the instance, tests it for nil, loads the record into a second temp, calls the check
// routine and yields the record.
tnodeptr load_vmt_for_self_node(tnodeptr self) {
  tdef* d = self->resultdef;
  const auto* ref = dyn_cast<tclassrefdef>(d);
  tdef* cls = ref ? ref->pointeddef : d;
  if (!isa_and_nonnull<tobjectdef>(cls)) internalerror(2015052701);
  // A helper is replaced by the type it extends, so the tests and the check below work on that
  // type.
  if (is_objectpascal_helper(cls)) cls = cast<tobjectdef>(cls)->extended_def;
  // An instance that is a class reference cast to the class.
  bool castref = false;
  if (isa<ttypeconvnode>(self.get())) {
    const tnode* n = self.get();
    // Only explicit conversions are looked through. If the value beneath them is a class
    // reference, it already is the class record, and loading a record through it would go one step
    // too far.
    while (const auto* c = dyn_cast<ttypeconvnode>(n)) {
      if (!c->flags.contains(nf_explicit)) break;
      n = c->left.get();
    }
    castref = n->resultdef && n->resultdef->typ == classrefdef;
  }
  const tlocalswitches& ls = current_settings.localswitches;
  const bool objectchecks = ls.contains(ls_check_object);
  const bool checking = !is_interface(cls) && !is_cppclass(cls) && !is_objc_class_or_protocol(cls) &&
                        (objectchecks || ls.contains(ls_check_range));
  const bool object = is_object(cls) && !ref;
  // The record itself: a class reference is its own class record.
  auto class_record = [&](tnodeptr instance) -> tnodeptr {
    if (ref || castref) return instance;
    auto load = cloadvmtaddrnode.create(std::move(instance));
    load->flags.include(nf_internal);
    return load;
  };
  if (!checking) return class_record(std::move(self));
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // An object variable has an address and cannot be nil, but an object reached through a pointer
  // can, so only the latter gets the nil test. This must be worked out before self is moved into
  // the temp.
  const bool viaderef = object && actualtargetnode(self)->nodetype == derefn;
  // An object is not copied: its temp holds a pointer to it, and the instance is reached again
  // through a dereference.
  tdef* tempdef = object ? tpointerdef::getreusable(d) : d;
  auto temp = ctempcreatenode.create(tempdef, tempdef->size(), tt_persistent, true);
  ttempcreatenode* instancetemp = temp.get();
  addstatement(last, std::move(temp));
  // Storing self in a temp makes sure it is evaluated once, although the nil test and the record
  // load both use it.
  addstatement(
      last, cassignmentnode.create(ctemprefnode.create(instancetemp),
                                   object ? tnodeptr(caddrnode.create(std::move(self))) : std::move(self)));
  if (!object || viaderef) {
    tnodeptr isnil = caddnode.create_internal(
        equaln, ctypeconvnode.create_internal(ctemprefnode.create(instancetemp), voidpointertype),
        cnilnode.create());
    addstatement(last, cifnode.create_internal(std::move(isnil),
                                               ccallnode.createintern("zrk_objecterror", nullptr), nullptr));
  }
  tnodeptr instance = ctemprefnode.create(instancetemp);
  if (object) instance = cderefnode.create(std::move(instance));
  tnodeptr record = class_record(std::move(instance));
  // The type check is needed at this point because the second temp takes its type and size from
  // the record's resultdef.
  typecheckpass(record);
  tdef* recorddef = record->resultdef;
  auto vmttemp = ctempcreatenode.create(recorddef, recorddef->size(), tt_persistent, true);
  ttempcreatenode* recordtemp = vmttemp.get();
  addstatement(last, std::move(vmttemp));
  addstatement(last, cassignmentnode.create(ctemprefnode.create(recordtemp), std::move(record)));
  // The parameter chain holds the last parameter first.
  tnodeptr params = ccallparanode.create(
      ctypeconvnode.create_internal(ctemprefnode.create(recordtemp), voidpointertype), nullptr);
  // The extended check also receives the record of the declared class. It is put at the head of
  // the chain, which makes it the last parameter, after the record that was found.
  if (objectchecks)
    params = ccallparanode.create(
        ctypeconvnode.create_internal(cloadvmtaddrnode.create(ctypenode.create(cls)), voidpointertype),
        std::move(params));
  addstatement(last, ccallnode.createintern(objectchecks ? "zrk_check_object_ext" : "zrk_check_object",
                                            std::move(params)));
  addstatement(last, ctempdeletenode.create_normal_temp(recordtemp));
  addstatement(last, ctempdeletenode.create(instancetemp));
  // The record is the value of the block and so comes last; both temps are dealt with before it.
  addstatement(last, ctemprefnode.create(recordtemp));
  return block;
}

tnodeptr load_self_node() { return checked_load(get_local_or_para_sym("self"), true); }

tnodeptr load_self_pointer_node() {
  tsym* sym = get_local_or_para_sym("self");
  // Without a self, checked_load reports the error and supplies the error node.
  if (!sym) return checked_load(nullptr, false);
  auto l = cloadnode.create(sym, sym->owner);
  const tdef* d = cast<tabstractvarsym>(sym)->vardef;
  // For objects and records the load is asked for the address and not for the value.
  if (d && (d->typ == objectdef || d->typ == recorddef)) l->loadflags.include(loadnf_load_addr);
  tnodeptr n = std::move(l);
  typecheckpass(n);
  return n;
}

tnodeptr load_vmt_pointer_node() { return checked_load(get_local_or_para_sym("vmt"), false); }

tnodeptr load_result_node() {
  tsym* sym = get_local_or_para_sym("result");
  // If there is no symbol called result, the routine's own result symbol is tried under its
  // declared name, converted to the form used as a table key. If that fails as well, checked_load
  // gives the error node.
  if (!sym && current_procinfo && current_procinfo->procdef && current_procinfo->procdef->funcret_sym)
    sym = get_local_or_para_sym(symbol_key(current_procinfo->procdef->funcret_sym->getrealname()));
  return checked_load(sym, false);
}

tnodeptr load_high_value_node(const tparavarsym* parasym) {
  tparavarsym* high = get_high_value_sym(parasym);
  // Unlike the loads above, this returns null after reporting the error, so callers have to test
  // the result.
  if (!high) {
    cgmessage(parser_e_illegalexpression);
    return nullptr;
  }
  tnodeptr n = cloadnode.create(high, parasym->owner);
  typecheckpass(n);
  return n;
}

const tparavarsym* loaded_paravarsym(const tnode* n) {
  // Conversions are not looked through: a parameter inside a typecast gives null.
  const auto* load = dyn_cast<tloadnode>(n);
  return load ? dyn_cast_or_null<tparavarsym>(load->symtableentry) : nullptr;
}

tnodeptr load_parentfp_node() {
  // A routine without a parent frame pointer is a normal case here, so null is returned with no
  // message.
  if (!current_procinfo || !current_procinfo->procdef || !current_procinfo->procdef->parentfp_sym)
    return nullptr;
  return checked_load(current_procinfo->procdef->parentfp_sym, false);
}

tnodeptr create_simplified_ord_const(const Tconstexprint& value, tdef* def, bool keepresulttype,
                                     bool rangecheck) {
  // When the type need not be kept, genintconstnode works from the value alone, and def and
  // rangecheck have no effect.
  if (keepresulttype) return cordconstnode.create(value, def, rangecheck);
  return genintconstnode(value);
}

bool may_fold_to(const tnode* n, const Tconstexprint& v, const tdef* def) {
  // The limits below concern only nodes with an operand that came from propagation. For such a
  // node of a byte type, 200 + 100 = 300 lies above 255, so it is not folded; a result of 250 is.
  if (!has_propagated_operand(n)) return true;
  if (v.overflow) return false;
  if (!def || !is_ordinal(def)) return true;
  Tconstexprint lo, hi;
  getrange(def, lo, hi);
  return !(v < lo) && !(v > hi);
}

tnodeptr keep_node_type(tnodeptr op, tdef* def) {
  if (!op->resultdef) typecheckpass(op);
  // Only a difference between two integer types is bridged by a conversion. With other types,
  // equal types or no def, the operand is returned as it is.
  if (!def || !op->resultdef || !is_integer(def) || !is_integer(op->resultdef) ||
      equal_defs(op->resultdef, def))
    return op;
  return ctypeconvnode.create_internal(std::move(op), def);
}

bool folds_run_time_value(const tnode* n, bool keepresulttype) {
  // Either check on the node makes the answer false, so an operation whose run-time check might
  // fail is not folded away.
  return keepresulttype && !n->localswitches.contains(ls_check_range) &&
         !n->localswitches.contains(ls_check_overflow);
}

tnodeptr genloadfield(tnodeptr n, const std::string& fieldname) {
  if (!n->resultdef) typecheckpass(n);
  TSymtable* st = n->resultdef ? n->resultdef->getsymtable(gst_record) : nullptr;
  // A hidden name (with a leading '$') is entered as the rest is written.
  const std::string key = !fieldname.empty() && fieldname[0] == '$' ? fieldname.substr(1) : upper(fieldname);
  auto* sym = st ? cast_or_null<tsym>(st->find(key)) : nullptr;
  // A missing field is an internal error and not a message to the user, so this is for fields the
  // compiler itself knows to exist.
  if (!sym || sym->typ != fieldvarsym) internalerror(2010061902);
  return csubscriptnode.create(sym, std::move(n));
}

namespace {

// The start of a path: the instance the member belongs to when the place
// holds none, then the load or the field access.
void path_load(tnodeptr& p, TSymtable* st, tsym* sym) {
  addsymref(sym);
  if (!st) st = sym->owner;
  // A static variable belongs to no instance, so an instance already in p is dropped and the
  // variable is loaded directly.
  if (sym->typ == staticvarsym) {
    p.reset();
  } else if (!p && st) {
    // A member of an object type is reached through self, one of a with statement through the with
    // reference. The latter is copied because the symbol table keeps its own node for further
    // uses.
    if (st->kind == object_table)
      p = load_self_node();
    else if (st->kind == with_table && cast<twithsymtable>(st)->withrefnode)
      p = cast<twithsymtable>(st)->withrefnode->getcopy();
  }
  if (p)
    p = csubscriptnode.create(sym, std::move(p));
  else
    p = cloadnode.create(sym, st);
}

}  // namespace

void propaccesslist_to_node(tnodeptr& p, TSymtable* st, const tpropaccesslist& list) {
  // Each item wraps the tree built so far, so the list runs from the root of the path outward.
  // With an object table and an empty p, the list load F, index 2, subscript X becomes a subscript
  // of X over an index of 2 over field F of self.
  for (const tpropaccesslistitem* e = list.firstsym.get(); e; e = e->next.get()) {
    switch (e->sltype) {
      case sl_load: path_load(p, st, e->sym); break;
      case sl_subscript:
        addsymref(e->sym);
        p = csubscriptnode.create(e->sym, std::move(p));
        break;
      case sl_vec:
        p = cvecnode.create(std::move(p), cordconstnode.create(e->value, e->valuedef, true));
        break;
      case sl_typeconv: p = ctypeconvnode.create_explicit(std::move(p), e->def); break;
      case sl_absolutetype: {
        auto c = ctypeconvnode.create(std::move(p), e->def);
        // The flag tells this conversion from an ordinary typecast, and add_path uses it to write
        // the same kind of item back.
        c->flags.include(nf_absolute);
        p = std::move(c);
        break;
      }
      default: internalerror(200110205);
    }
  }
}

namespace {

void add_path(tpropaccesslist& list, const tnode* p) {
  check_stack();
  switch (p->nodetype) {
    case loadn: list.addsym(sl_load, cast<tloadnode>(p)->symtableentry); break;
    case subscriptn: {
      const auto* s = cast<tsubscriptnode>(p);
      // Recursing before adding the item puts the root of the path first, the order
      // propaccesslist_to_node expects. A load ends the recursion.
      add_path(list, s->left.get());
      list.addsym(sl_subscript, s->fieldsym);
      break;
    }
    case typeconvn: {
      const auto* c = cast<ttypeconvnode>(p);
      add_path(list, c->left.get());
      list.addtype(c->flags.contains(nf_absolute) ? sl_absolutetype : sl_typeconv, c->resultdef);
      break;
    }
    case vecn: {
      const auto* v = cast<tvecnode>(p);
      add_path(list, v->left.get());
      const tnode* index = v->right.get();
      if (const auto* c = dyn_cast<tordconstnode>(index)) {
        list.addconst(sl_vec, c->value, index->resultdef);
      } else {
        // Only a constant index can be stored. After the error an index of 0 is entered, so that
        // the list keeps its shape and work can go on.
        message(parser_e_illegalexpression);
        list.addconst(sl_vec, Tconstexprint(int64_t{0}), index->resultdef);
      }
      break;
    }
    default: internalerror(200310282);
  }
}

}  // namespace

std::unique_ptr<tpropaccesslist> node_to_propaccesslist(const tnode* p) {
  auto list = std::make_unique<tpropaccesslist>();
  add_path(*list, p);
  return list;
}

// ---------------------------------------------------------------------------
// Node queries

bool is_self_node(const tnode* p) {
  const tparavarsym* para = loaded_paravarsym(p);
  return para && para->varoptions.contains(vo_is_self);
}

bool is_const(const tnode* p) {
  if (is_constnode(p)) return true;
  if (const auto* ref = dyn_cast<ttemprefnode>(p)) {
    // A reference to a temp marked ti_const counts as constant, as do loads of const and constref
    // parameters further down.
    const ttempinfo* ti = ref->tempinfo;
    return ti && ti->flags.contains(ti_const);
  }
  const tparavarsym* para = loaded_paravarsym(p);
  if (!para) return false;
  const tvarspez v = para->varspez;
  return v == vs_const || v == vs_constref;
}

bool is_constintvalue(const tnode* p, const Tconstexprint& v) {
  return is_constintnode(p) && cast<tordconstnode>(p)->value == v;
}

bool is_inlinefunction(const tnode* p, int32_t number) {
  return isa<tinlinenode>(p) && cast<tinlinenode>(p)->inlinenumber == number;
}

namespace {

bool is_ordinal_or_enum(const tdef* d) { return d && (d->typ == orddef || d->typ == enumdef); }

// A size of 24 bits is a multiple of 8 but still gives false; only the four sizes listed pass.
bool is_whole_bytes(int64_t bits) { return bits == 8 || bits == 16 || bits == 32 || bits == 64; }

}  // namespace

bool bitpacked_element(const tnode* p) {
  switch (p->nodetype) {
    case subscriptn: {
      const auto* s = cast<tsubscriptnode>(p);
      const auto* rec = s->left ? dyn_cast_or_null<tabstractrecorddef>(s->left->resultdef) : nullptr;
      const tfieldvarsym* f = s->fieldsym;
      if (!rec || !f || !rec->is_packed() || !is_ordinal_or_enum(f->vardef)) return false;
      // A field needs both a whole size and a byte boundary to escape bit access: 8 bits at offset
      // 16 do, 8 bits at offset 3 do not, and neither do 3 bits at any offset.
      return !is_whole_bytes(f->vardef->packedbitsize()) || f->fieldoffset % 8 != 0;
    }
    case vecn: {
      const auto* v = cast<tvecnode>(p);
      const auto* a = v->left ? dyn_cast_or_null<tarraydef>(v->left->resultdef) : nullptr;
      if (!a) return false;
      if (!a->array_options.contains(arr_bitpacked) || !is_ordinal_or_enum(a->elementdef())) return false;
      // The size alone decides for arrays, because elements of a whole size follow one another on
      // byte boundaries.
      return !is_whole_bytes(a->elepackedbitsize());
    }
    default: return false;
  }
}

// Returns the slot that holds the node and not the node itself, so a caller can replace the target
// in place under its conversions. It stops at the first conversion that changes the location of
// the value.
tnodeptr& actualtargetnode(tnodeptr& p) {
  tnodeptr* hp = &p;
  while (*hp && (*hp)->nodetype == typeconvn && node_as<ttypeconvnode>(*hp).retains_value_location())
    hp = &node_as<ttypeconvnode>(*hp).left;
  return *hp;
}

// The old tree in dest is released and src is left empty.
void replacenode(tnodeptr& dest, tnodeptr& src) { dest = std::move(src); }

// Strips pairs that cancel out, so the dereference of the address of an array gives the array. A
// dereference of anything else is left alone.
const tnode* get_open_const_array(const tnode* p) {
  while (p && p->nodetype == derefn && left_of(p) && left_of(p)->nodetype == addrn) p = left_of(left_of(p));
  return p;
}

bool doshortbooleval(const tnode* p) {
  // nf_short_bool on the node wins over the switch for full evaluation.
  return (p->nodetype == orn || p->nodetype == andn) &&
         (p->flags.contains(nf_short_bool) || !p->localswitches.contains(ls_full_boolean_eval));
}

// The swapped order is tried only if the given one does not match. The return value says that a
// pattern matched; result is whatever transformproc made of it.
bool matchandtransformnodescommutative(tnode* a, tnode* b, const tmatchproc2& matchproc,
                                       const ttransformproc2& transformproc, tnodeptr& result) {
  result = nullptr;
  if (matchproc(a, b)) {
    result = transformproc(a, b);
    return true;
  }
  if (matchproc(b, a)) {
    result = transformproc(b, a);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The node class table

void nodes_initialization() {
  nbas_initialization();
  nld_initialization();
  ncon_initialization();
  nset_initialization();
  nmem_initialization();
  nmat_initialization();
  nadd_initialization();
  ncnv_initialization();
  ncal_initialization();
  ninl_initialization();
  nflw_initialization();
  nobjc_initialization();
}

namespace {

struct tnodeclassrow {
  tnodetype kind;
  tnodeloadproc load;
};

}  // namespace

void registernodes() {
  // Clearing the table first leaves null for kinds that have no loader. A new node kind needs an
  // entry below before it can be loaded from a stored tree.
  nodeclass.fill(nullptr);
  for (tnodetype k : {addn, muln, subn, symdifn, ltn, lten, gtn, gten, equaln, unequaln, orn, xorn, slashn,
                      andn, starstarn, addoptn})
    nodeclass[k] = caddnode.qmuload;
  nodeclass[divn] = nodeclass[modn] = cmoddivnode.qmuload;
  nodeclass[shrn] = nodeclass[shln] = cshlshrnode.qmuload;
  const tnodeclassrow rows[] = {
      {assignn, cassignmentnode.qmuload},
      {loadn, cloadnode.qmuload},
      {rangen, crangenode.qmuload},
      {inn, cinnode.qmuload},
      {subscriptn, csubscriptnode.qmuload},
      {derefn, cderefnode.qmuload},
      {addrn, caddrnode.qmuload},
      {ordconstn, cordconstnode.qmuload},
      {typeconvn, ctypeconvnode.qmuload},
      {calln, ccallnode.qmuload},
      {callparan, ccallparanode.qmuload},
      {realconstn, crealconstnode.qmuload},
      {unaryminusn, cunaryminusnode.qmuload},
      {unaryplusn, cunaryplusnode.qmuload},
      {asmn, casmnode.qmuload},
      {vecn, cvecnode.qmuload},
      {pointerconstn, cpointerconstnode.qmuload},
      {stringconstn, cstringconstnode.qmuload},
      {notn, cnotnode.qmuload},
      {inlinen, cinlinenode.qmuload},
      {niln, cnilnode.qmuload},
      {errorn, cerrornode.qmuload},
      {typen, ctypenode.qmuload},
      {setelementn, csetelementnode.qmuload},
      {setconstn, csetconstnode.qmuload},
      {blockn, cblocknode.qmuload},
      {statementn, cstatementnode.qmuload},
      {ifn, cifnode.qmuload},
      {breakn, cbreaknode.qmuload},
      {continuen, ccontinuenode.qmuload},
      {whilerepeatn, cwhilerepeatnode.qmuload},
      {forn, cfornode.qmuload},
      {exitn, cexitnode.qmuload},
      {casen, ccasenode.qmuload},
      {labeln, clabelnode.qmuload},
      {goton, cgotonode.qmuload},
      {tryexceptn, ctryexceptnode.qmuload},
      {raisen, craisenode.qmuload},
      {tryfinallyn, ctryfinallynode.qmuload},
      {onn, connode.qmuload},
      {isn, cisnode.qmuload},
      {asn, casnode.qmuload},
      {arrayconstructn, carrayconstructornode.qmuload},
      {arrayconstructrangen, carrayconstructorrangenode.qmuload},
      {tempcreaten, ctempcreatenode.qmuload},
      {temprefn, ctemprefnode.qmuload},
      {tempdeleten, ctempdeletenode.qmuload},
      {nothingn, cnothingnode.qmuload},
      {loadvmtaddrn, cloadvmtaddrnode.qmuload},
      {guidconstn, cguidconstnode.qmuload},
      {rttin, crttinode.qmuload},
      {loadparentfpn, cloadparentfpnode.qmuload},
      {objcselectorn, cobjcselectornode.qmuload},
      {objcprotocoln, cobjcprotocolnode.qmuload},
  };
  // The load procedures are copied as they are now, so rebinding a class variable afterwards has
  // no effect on nodeclass until this routine runs again.
  for (const tnodeclassrow& r : rows) nodeclass[r.kind] = r.load;
}

bool wpo_current_routine_live() {
  // Outside a routine nothing can be ruled out, so the answer is live.
  if (!current_procinfo || !current_procinfo->procdef) return true;
  tprocdef* pd = current_procinfo->procdef;
  // An inline routine counts as live even if its own symbol is not, because its body can be
  // expanded into its callers.
  return pd->routine_options.contains(po_inline) || wpo_symbol_live(pd->mangledname());
}

}  // namespace zrk
