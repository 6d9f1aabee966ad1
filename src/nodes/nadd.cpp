/*
 * Type-checks, folds and lowers the binary operators: arithmetic, logic, comparisons, and the set,
 * string, pointer and array operators. pass_typecheck checks both operands and hands the node to
 * tadd_checker, which inserts conversions until the operands agree, settles the result type and,
 * while no error has been counted, ends in simplify. simplify runs tadd_folder, which gives back a
 * replacement node, or null when the node stands. pass_1 then either rewrites the node into helper
 * calls, shifts or statement blocks, or sets expectloc for the code generator. Many rewrites move
 * left or right out of the node; from that point on they have to return a replacement, because the
 * old node is no longer whole.
 */
#include "nodes/nadd.h"

#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "codegen/procinfo.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nopt.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

// New nodes of this kind are created through this variable, so a code generator can bind a derived
// class to it. nadd_initialization puts the generic class in; that has to happen before the first
// caddnode.create, and a later binding replaces it.
taddnodeclass caddnode;

void nadd_initialization() { caddnode = taddnodeclass::class_of<taddnode>(); }

namespace {

// The result of an operand-kind rule of the type check: none goes on to the
// completion; a value (possibly none) ends the check with it.
using trule_result = std::optional<tnodeptr>;

// The optional is filled even when n is null. tadd_checker::run then returns that null, which
// keeps the node and skips completion(), so a rule ending this way must have set resultdef itself.
// Returning std::nullopt instead means "go on to completion".
trule_result rule_ends(tnodeptr n = nullptr) { return trule_result(std::move(n)); }

// Relies on the comparison kinds lying next to one another in tnodetype, from ltn to unequaln. A
// new kind placed between them would count as a comparison everywhere this is asked.
bool is_comparison(tnodetype t) { return t >= ltn && t <= unequaln; }

// Division is left out on purpose of the callers' order: first_pass_kinds gives slashn its
// location before anything asks this question.
bool is_arithmetic(tnodetype t) {
  return t == addn || t == muln || t == subn || t == orn || t == xorn || t == andn;
}

bool opt_on(toptimizerswitch s) { return current_settings.optimizerswitches.contains(s); }

bool is_undefined_or_constrained(const tdef* d) {
  return d->typ == undefineddef || d->defoptions.contains(df_genconstraint);
}

bool is_orddef(const tdef* d) { return d->typ == orddef; }

const torddef& as_ord(const tdef* d) { return *cast<torddef>(d); }

// Types that are not ordinal give uvoid, so the result can be compared with s64bit or u64bit
// without a test for an ordinal type first.
tordtype ordtype_of(const tdef* d) { return is_orddef(d) ? as_ord(d).ordtype : uvoid; }

// The value of an ordinal, pointer or nil constant as the folding reads it.
Tconstexprint const_value(const tnode* n, int64_t wrongkind) {
  // nil reads as 0, so comparing nil with a pointer constant folds like comparing two numbers.
  // wrongkind is the internal error raised for another node kind; the two callers pass different
  // numbers, which tells the left operand from the right.
  switch (n->nodetype) {
    case ordconstn: return cast<tordconstnode>(n)->value;
    case pointerconstn: return Tconstexprint(cast<tpointerconstnode>(n)->value);
    case niln: return Tconstexprint(int64_t{0});
    default: internalerror(wrongkind);
  }
}

tnodeptr boolconst(bool b) { return cordconstnode.create(Tconstexprint(uint64_t{b}), pasbool1type, true); }

bool compare_outcome(tnodetype t, const Tconstexprint& a, const Tconstexprint& b) {
  switch (t) {
    case ltn: return a < b;
    case lten: return a <= b;
    case gtn: return a > b;
    case gten: return a >= b;
    case equaln: return a == b;
    // unequaln lands here, and so would a kind that is no comparison. Callers therefore test
    // is_comparison first or arrive from the case labels of the comparison kinds.
    default: return !(a == b);
  }
}

// An operation on two vectors (-Sv) is done element by element: the
// arithmetic of numbers (division of floating-point ones only) and the
// logic of integers and booleans.
bool vector_operation_allowed(tnodetype t, const tdef* element) {
  switch (t) {
    case addn:
    case subn:
    case muln: return is_integer(element) || element->typ == floatdef;
    case slashn: return element->typ == floatdef;
    case orn:
    case xorn:
    case andn: return is_integer(element) || is_boolean(element);
    default: return false;
  }
}

void report_unsupported(const taddnode& n) {
  cgmessage3(type_e_operationnotsupported, node2opstr(n.nodetype), n.left->resultdef->Typename(),
             n.right->resultdef->Typename());
}

bool no_sideeffects(const tnode* n) { return !might_have_sideeffects(n); }

// -n of the type of the node it replaces (an integer node), or of n's own.
tnodeptr negated(tnodeptr n, tdef* nodedef) {
  // The type is chosen before n is moved into the unary minus, since n is empty afterwards and its
  // resultdef could no longer be read.
  tdef* def = is_integer(nodedef) ? nodedef : n->resultdef;
  return ctypeconvnode.create_internal(cunaryminusnode.create(std::move(n)), def);
}

// The bounds of the expression a comparison constant is compared with,
// past the conversions the type check put in.
bool compared_range(const tnode* x, Tconstexprint& lo, Tconstexprint& hi) {
  // Only a conversion that keeps every value of its operand is passed: one
  // that reinterprets (QWord to Int64) gives values of its own range.
  auto keeps_values = [](const tnode* conv) {
    const tnode* op = cast<ttypeconvnode>(conv)->left.get();
    return op->resultdef && conv->resultdef &&
           get_min_value(op->resultdef) >= get_min_value(conv->resultdef) &&
           get_max_value(op->resultdef) <= get_max_value(conv->resultdef);
  };
  // Walking past widening conversions gives the tighter range: a Byte variable widened to 32 bits
  // still yields 0..255, so a comparison with 300 can be decided. Explicit, internal and absolute
  // conversions end the walk, and then the range of the conversion's own type counts.
  while (isa<ttypeconvnode>(x) && !x->flags.contains(nf_explicit) && !x->flags.contains(nf_internal) &&
         !x->flags.contains(nf_absolute) && cast<ttypeconvnode>(x)->left && keeps_values(x))
    x = cast<ttypeconvnode>(x)->left.get();
  const tdef* d = x->resultdef;
  if (!d || (d->typ != orddef && d->typ != enumdef)) return false;
  lo = get_min_value(d);
  hi = get_max_value(d);
  return true;
}

// The decision table of a comparison of x with the constant c (constant on
// the right when cright).
bool decide_range(tnodetype t, bool cright, const Tconstexprint& c, const Tconstexprint& lo,
                  const Tconstexprint& hi, bool& res) {
  const bool outside = c < lo || c > hi;
  bool yes = false;
  bool no = false;
  // Worked with x in 0..255 and the constant on the right: x < 256 is true because hi < c, x < 0
  // is false because lo >= c, and x < 255 stays open. With the constant on the left the bounds
  // change roles: 256 < x is false because c >= hi.
  switch (t) {
    case ltn:
      yes = cright ? hi < c : c < lo;
      no = cright ? lo >= c : c >= hi;
      break;
    case lten:
      yes = cright ? hi <= c : c <= lo;
      no = cright ? lo > c : c > hi;
      break;
    case gtn:
      yes = cright ? lo > c : c > hi;
      no = cright ? hi <= c : c <= lo;
      break;
    case gten:
      yes = cright ? lo >= c : c >= hi;
      no = cright ? hi < c : c < lo;
      break;
    // Equality is settled just for a constant outside the range; for one inside it the answer is
    // left to the run time.
    case equaln: no = outside; break;
    case unequaln: yes = outside; break;
    default: return false;
  }
  // Neither answer is proven. res keeps its old value, so callers may read it only after a true
  // result.
  if (!yes && !no) return false;
  res = yes;
  return true;
}

}  // namespace

// Reads in the order qmuwrite writes: the base class part, then the reference to resultrealdef.
// Changing one side without the other would shift everything read after it. The type itself is
// filled in later by derefimpl.
taddnode::taddnode(tnodetype t, Tcompilerqmufile& f) : tbinopnode(t, f) {
  plainfree = true;
  f.getderef(resultrealdefderef);
}

void taddnode::qmuwrite(Tcompilerqmufile& f) {
  tbinopnode::qmuwrite(f);
  f.putderef(resultrealdefderef);
}

void taddnode::buildderefimpl() {
  tbinopnode::buildderefimpl();
  resultrealdefderef.build(resultrealdef);
}

void taddnode::derefimpl() {
  tbinopnode::derefimpl();
  resultrealdef = resultrealdefderef.resolve_def();
}

// Besides the operands, the type the computation is done in must agree: two additions with equal
// operands but different resultrealdef are different nodes, since they may round differently.
bool taddnode::docompare(const tnode* p) const {
  const auto* o = cast<taddnode>(p);
  if (!same_checking(this, o)) return false;
  // A missing computation type equals only a missing one.
  if (!resultrealdef || !o->resultrealdef)
    return tbinopnode::docompare(p) && resultrealdef == o->resultrealdef;
  // Asked both ways, so that a = b exactly when b = a.
  return tbinopnode::docompare(p) && equal_defs(o->resultrealdef, resultrealdef) &&
         equal_defs(resultrealdef, o->resultrealdef);
}

// resultrealdef has to be carried over by hand. Constant folding hands it to crealconstnode as the
// type of the result, so a copy without it would lose the type its real constants belong to.
tnodeptr taddnode::dogetcopy() const {
  tnodeptr p = tbinopnode::dogetcopy();
  node_as<taddnode>(p).resultrealdef = resultrealdef;
  return p;
}

// At least one side must be a floating-point type, and if just one is, that one is chosen. Of two,
// the higher rank wins: s32real has rank 2 and s64real rank 3, so a mix of them is computed in
// s64real. Equal ranks keep the left type.
tdef* taddnode::choose_resultrealdef(tdef* ld, tdef* rd) {
  if (ld->typ != floatdef) {
    if (rd->typ == floatdef) return rd;
    internalerror(200508061);
  }
  if (!isa<tfloatdef>(rd)) return ld;
  const tfloattype lt = cast<tfloatdef>(ld)->floattype;
  const tfloattype rt = cast<tfloatdef>(rd)->floattype;
  auto scaled = [](tfloattype t) { return t == s64comp || t == s64currency; };
  // The scaled integer formats have no sensible place in the ranking below, so a pair with one of
  // them is computed in the best real type. Under excess precision the same holds for two ordinary
  // real types.
  if (scaled(lt) || scaled(rt) || current_settings.localswitches.contains(ls_excess_precision))
    return *pbestrealtype;
  auto rank = [](tfloattype t) {
    switch (t) {
      case s32real: return 2;
      case s64real: return 3;
      case s80real: return 4;
      case sc80real: return 5;
      default: return 6;
    }
  };
  return rank(rt) > rank(lt) ? rd : ld;
}

// Needs an integer constant on one side and an ordinal expression on the other, with the
// constant's type accepted by is_subequal; a constant on the right is looked for first. On false,
// res is not set. The type check uses the answer to warn, the folder to replace the comparison by
// a constant.
bool taddnode::cmp_of_disjunct_ranges(bool& res) const {
  if (!left || !right || !left->resultdef || !right->resultdef) return false;
  const tnode* c;
  const tnode* x;
  bool cright;
  if (is_constintnode(right.get()) && is_orddef(left->resultdef) &&
      is_subequal(right->resultdef, left->resultdef)) {
    c = right.get();
    x = left.get();
    cright = true;
  } else if (is_constintnode(left.get()) && is_orddef(right->resultdef) &&
             is_subequal(left->resultdef, right->resultdef)) {
    c = left.get();
    x = right.get();
    cright = false;
  } else {
    return false;
  }
  Tconstexprint lo, hi;
  if (!compared_range(x, lo, hi)) return false;
  return decide_range(nodetype, cright, cast<tordconstnode>(c)->value, lo, hi, res);
}

// ---------------------------------------------------------------------------
// Folding

namespace {

// One attempt at folding one node. A fold returns the replacement, or null when it does not apply,
// and run() fixes the order, which later folds depend on. Some folds change the node in place or
// move its operands, so a fold has to finish its tests before it touches anything it cannot put
// back.
class tadd_folder {
 public:
  tadd_folder(taddnode& n, bool keep) : n_(n), keep_(keep) {}

  tnodeptr run();

 private:
  tnodeptr division_by_zero();
  bool ordconst_operands() const;
  tnodeptr ordconsts();
  tnodeptr ordconst_sum(const Tconstexprint& r, bool overflowed);
  bool folds_without_overflow(tnodetype t, const Tconstexprint& a, const Tconstexprint& b) const;
  // Sums and products are tested for leaving the type. The other operators that can be regrouped
  // are bitwise, and they are combined without a test.
  bool combines_constants(const Tconstexprint& a, const Tconstexprint& b) const {
    return (n_.nodetype != addn && n_.nodetype != muln) || folds_without_overflow(n_.nodetype, a, b);
  }
  bool overflows_widest(const Tconstexprint& r) const;
  tnodeptr disjunct_ranges(bool& stop);
  tnodeptr identities_right();
  tnodeptr identities_left();
  tnodeptr reassociate_right(const Tconstexprint& c);
  tnodeptr reassociate_left();
  tnodeptr retyped_copy();
  tnodeptr real_consts();
  tnodeptr float_identities();
  tnodeptr reciprocal();
  tnodeptr wide_string_consts();
  tnodeptr string_consts();
  tnodeptr set_consts();
  tnodeptr boolean_const();
  tnodeptr typeinfo_comparison();
  tnodeptr optimiser_rewrites();
  bool reassociable() const;
  tnodeptr run_time_zero() const;
  tnodeptr run_time_overflow();
  bool fails_on_found_value() const;

  taddnode& n_;
  // The forinline argument of simplify. The type check passes false, and ordinal results folded
  // then are marked nf_internal; the wrapping fold in run_time_overflow works only when it is
  // true.
  bool keep_;
};

// The node kinds the folds below the optimiser's rewrites look for: each of
// them needs at least one operand of these kinds.
bool is_fold_operand(const tnode* p) {
  switch (p->nodetype) {
    case ordconstn:
    case realconstn:
    case pointerconstn:
    case stringconstn:
    case setconstn:
    case niln: return true;
    default: return false;
  }
}

tnodeptr tadd_folder::run() {
  // Without a constant on either side just the typeinfo comparison and the optimiser's rewrites
  // can apply, so the long list of folds below is skipped.
  if (!is_fold_operand(n_.left.get()) && !is_fold_operand(n_.right.get())) {
    if (tnodeptr r = typeinfo_comparison()) return r;
    return opt_on(cs_opt_level2) ? optimiser_rewrites() : nullptr;
  }
  if (has_propagated_operand(&n_) && fails_on_found_value()) return nullptr;
  // The order of these three matters. division_by_zero has to see the node before a constant fold
  // computes the quotient, and run_time_overflow has to come before ordconsts, which would report
  // the same overflow as an error instead of wrapping the value.
  if (tnodeptr r = division_by_zero()) return r;
  if (tnodeptr r = run_time_overflow()) return r;
  if (tnodeptr r = ordconsts()) return r;
  bool stop = false;
  // stop tells two null results apart: "not decided", where the other folds go on, and "decided,
  // but the operand has side effects", where the comparison must stay as it is and no later fold
  // may try it.
  if (tnodeptr r = disjunct_ranges(stop); r || stop) return r;
  if (tnodeptr r = identities_right()) return r;
  if (tnodeptr r = identities_left()) return r;
  // The folds of two constants of a kind and of real operands: an integer
  // constant with an operand of another kind meets none of them (each
  // tests its own kinds again).
  const tnode* l = n_.left.get();
  const tnode* rt = n_.right.get();
  // For i + 1 mixed is true and the folds inside the next test are skipped. For x / c with an
  // integer constant c they still run, because reciprocal() may turn the division into a product.
  const bool mixed = (l->nodetype == ordconstn && !is_fold_operand(rt)) ||
                     (rt->nodetype == ordconstn && !is_fold_operand(l));
  if (!mixed || n_.nodetype == slashn || is_real(n_.resultdef)) {
    if (tnodeptr r = real_consts()) return r;
    if (tnodeptr r = float_identities()) return r;
    if (tnodeptr r = reciprocal()) return r;
    if (tnodeptr r = wide_string_consts()) return r;
    if (tnodeptr r = string_consts()) return r;
    if (tnodeptr r = set_consts()) return r;
  }
  if (tnodeptr r = boolean_const()) return r;
  // (Two typeinfo results are no constants of these kinds: the first test
  // above compared them.)
  if (!opt_on(cs_opt_level2)) return nullptr;
  return optimiser_rewrites();
}

// Whether the operation, with a value the optimiser found as an operand,
// may fail at run time or compute another value than folding would: a
// division by zero, a power of a negative number, a sum, difference or
// product that leaves the type (without overflow checking the run time
// wraps the value into the type, as run_time_overflow folds it).  Under
// overflow checking a sum, difference or product is never folded: the
// conversion that narrows its result tests it too, and that conversion
// only tests an operation.  Such an operation is left to run time, with
// its checks.
bool tadd_folder::fails_on_found_value() const {
  const tnode* l = n_.left.get();
  const tnode* r = n_.right.get();
  const tnodetype t = n_.nodetype;
  if (t == slashn)
    return (isa<tordconstnode>(r) && cast<tordconstnode>(r)->value == Tconstexprint(0)) ||
           (isa<trealconstnode>(r) && cast<trealconstnode>(r)->value == 0.0);
  if (t == starstarn) return isa<trealconstnode>(l) && cast<trealconstnode>(l)->value < 0;
  if ((t != addn && t != subn && t != muln) || !is_integer(n_.resultdef)) return false;
  if (n_.localswitches.contains(ls_check_overflow) && !n_.flags.contains(nf_internal)) return true;
  if (!is_constintnode(l) || !is_constintnode(r)) return false;
  if (folds_without_overflow(t, cast<tordconstnode>(l)->value, cast<tordconstnode>(r)->value)) return false;
  // With keep_ set, a result outside the type is left for run_time_overflow, which folds it to the
  // wrapped value. Without keep_ that fold does nothing, so the operation has to stay in the tree.
  return !keep_;
}

tnodeptr tadd_folder::division_by_zero() {
  // Without ls_ieee_errors nothing is reported here, and two real constants go on to real_consts,
  // where the host division by 0.0 gives the IEEE infinity or NaN.
  if (n_.nodetype != slashn || !current_settings.localswitches.contains(ls_ieee_errors)) return nullptr;
  const tnode* r = n_.right.get();
  const bool zero = (isa<tordconstnode>(r) && cast<tordconstnode>(r)->value == Tconstexprint(0)) ||
                    (isa<trealconstnode>(r) && cast<trealconstnode>(r)->value == 0.0);
  if (!zero) return nullptr;
  message(parser_e_divisionzero);
  // After the report an ordinary real constant takes the place of the division, so that later
  // steps do not meet the zero divisor again.
  return crealconstnode.create(1.0, *pbestrealtype);
}

bool tadd_folder::ordconst_operands() const {
  const tnode* l = n_.left.get();
  const tnode* r = n_.right.get();
  const tnodetype t = n_.nodetype;
  if (is_constintnode(l) && is_constintnode(r)) return true;
  if (is_constboolnode(l) && is_constboolnode(r) &&
      (is_comparison(t) || t == orn || t == xorn || t == slashn || t == andn))
    return true;
  // nf_internal lets enumeration arithmetic that the compiler built itself through, even for
  // operators that allowenumop rejects in a program.
  if (is_constenumnode(l) && is_constenumnode(r) && (allowenumop(t) || n_.flags.contains(nf_internal)))
    return true;
  // An address constant may stand on the left of + and -, but on the right of + alone: a number
  // minus an address has no meaning.
  if (l->nodetype == pointerconstn && is_constintnode(r) && (t == addn || t == subn)) return true;
  if (r->nodetype == pointerconstn && is_constintnode(l) && t == addn) return true;
  if (is_constpointernode(l) && is_constpointernode(r) && (t == subn || is_comparison(t))) return true;
  return l->nodetype == ordconstn && r->nodetype == ordconstn && is_currency(l->resultdef) &&
         is_currency(r->resultdef);
}

// A sum, difference or product of integers of a 64-bit result type that
// leaves the range of that type: no integer can hold it.
bool tadd_folder::overflows_widest(const Tconstexprint& r) const {
  if (n_.left->nodetype == pointerconstn || n_.right->nodetype == pointerconstn) return false;
  if (!is_integer(n_.resultdef) || !is_64bitint(n_.resultdef)) return false;
  // Constants are held as 64 bits with a sign flag, so a result can be representable and still
  // miss the type. An unsigned 2^63 is beyond a signed 64-bit type, whose maximum is 2^63 - 1, and
  // a negative result is beyond an unsigned one.
  if (is_signed(n_.resultdef)) return !r.is_signed && r.uvalue > uint64_t{INT64_MAX};
  return r.isnegative();
}

// Whether a op b of two integer constants gives a value of the node's type.
bool tadd_folder::folds_without_overflow(tnodetype t, const Tconstexprint& a, const Tconstexprint& b) const {
  // A kind other than addn or subn is computed as a product, so callers must pass one of the
  // three. In a signed 32-bit type 2147483647 + 1 gives 2147483648, which is above the maximum, so
  // the answer is false. When the node is no integer, staying within 64 bits is enough.
  const Tconstexprint r = t == addn ? a + b : t == subn ? a - b : a * b;
  if (r.overflow || overflows_widest(r)) return false;
  if (!is_integer(n_.resultdef)) return true;
  return r >= get_min_value(n_.resultdef) && r <= get_max_value(n_.resultdef);
}

tnodeptr tadd_folder::ordconst_sum(const Tconstexprint& r, bool overflowed) {
  // The overflow is reported here and a constant 0 returned in place of the sum, so folding can go
  // on with a well-formed node.
  if (overflowed) {
    message(parser_e_overflowarithmetic);
    return genintconstnode(Tconstexprint(int64_t{0}));
  }
  const bool pointers = n_.left->nodetype == pointerconstn || n_.right->nodetype == pointerconstn;
  if (pointers) {
    // Two addresses subtract to a number of bytes. The flag marks the copy that pointer_pair()
    // places under the division by the element size; an unmarked node could deliver bytes where
    // elements are meant.
    if (n_.nodetype == subn && n_.right->nodetype == pointerconstn && !n_.flags.contains(nf_has_pointerdiv))
      internalerror(2008030101);
    if (n_.nodetype == addn || n_.left->nodetype == pointerconstn)
      return cpointerconstnode.create(r.uvalue, n_.resultdef);
  }
  if (is_integer(n_.left->resultdef))
    return create_simplified_ord_const(r, n_.resultdef, keep_, n_.localswitches.contains(ls_check_overflow));
  return cordconstnode.create(r, n_.resultdef, !is_enum(n_.left->resultdef));
}

tnodeptr tadd_folder::ordconsts() {
  if (!ordconst_operands()) return nullptr;
  const Tconstexprint lv = const_value(n_.left.get(), 2002080202);
  const Tconstexprint rv = const_value(n_.right.get(), 2002080203);
  tnodeptr res;
  switch (n_.nodetype) {
    case addn:
    case subn: {
      const Tconstexprint r = n_.nodetype == addn ? lv + rv : lv - rv;
      res = ordconst_sum(r, r.overflow || overflows_widest(r));
      break;
    }
    case muln: {
      const Tconstexprint r = lv * rv;
      // ordconst_sum is used here just for its overflow branch, which reports and returns 0; the
      // value of r plays no part in it.
      if (r.overflow || overflows_widest(r)) return ordconst_sum(r, true);
      res = create_simplified_ord_const(r, n_.resultdef, keep_, n_.localswitches.contains(ls_check_overflow));
      break;
    }
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln: res = boolconst(compare_outcome(n_.nodetype, lv, rv)); break;
    case orn:
    case xorn:
    case andn: {
      const Tconstexprint r = n_.nodetype == orn ? (lv | rv) : n_.nodetype == xorn ? (lv ^ rv) : (lv & rv);
      if (is_integer(n_.left->resultdef))
        res = create_simplified_ord_const(r, n_.resultdef, keep_, false);
      else
        res = cordconstnode.create(r, n_.resultdef, true);
      break;
    }
    // The / operator gives a real result for ordinals too: 7 / 2 folds to 3.5 in resultrealdef,
    // not to 3.
    case slashn: res = crealconstnode.create(realdivide(lv, rv), n_.resultrealdef); break;
    default: internalerror(2008022101);
  }
  // Results folded during the type check are marked internal, which lets them be fitted to their
  // type without a range message.
  if (!keep_) res->flags.include(nf_internal);
  return res;
}

// Two floating-point constants, folded in the host's IEEE double.
tnodeptr tadd_folder::real_consts() {
  if (n_.left->nodetype != realconstn || n_.right->nodetype != realconstn) return nullptr;
  const double a = node_as<trealconstnode>(n_.left).value;
  const double b = node_as<trealconstnode>(n_.right).value;
  tnodeptr res;
  switch (n_.nodetype) {
    case addn: res = crealconstnode.create(a + b, n_.resultrealdef); break;
    case subn: res = crealconstnode.create(a - b, n_.resultrealdef); break;
    case muln: res = crealconstnode.create(a * b, n_.resultrealdef); break;
    case slashn: res = crealconstnode.create(a / b, n_.resultrealdef); break;
    // Every comparison with a NaN is false but <>.
    case ltn: res = boolconst(a < b); break;
    case lten: res = boolconst(a <= b); break;
    case gtn: res = boolconst(a > b); break;
    case gten: res = boolconst(a >= b); break;
    case equaln: res = boolconst(a == b); break;
    case unequaln: res = boolconst(!(a == b)); break;
    case starstarn:
      // The power is computed as exp(log(a) * b), and a negative number has no real logarithm, so
      // a negative base is reported and 0.0 put in its place. For a positive base, 2 ** 3 is exp(3
      // * ln 2), which is 8 up to rounding.
      if (a < 0) {
        message(parser_e_invalidfloatingpoint);
        res = crealconstnode.create(0.0, n_.resultrealdef);
      } else {
        res = crealconstnode.create(a > 0 ? std::exp(std::log(a) * b) : 1.0, n_.resultrealdef);
      }
      break;
    default: internalerror(2008022102);
  }
  if (n_.flags.contains(nf_is_currency)) res->flags.include(nf_is_currency);
  return res;
}

bool is_realconst_value(const tnode* p, double v) {
  return isa<trealconstnode>(p) && cast<trealconstnode>(p)->value == v;
}

// x + 0.0, x * 1.0 and the like, only with fast math.
tnodeptr tadd_folder::float_identities() {
  // Strict IEEE arithmetic does not allow these rewrites: 0.0 * x is NaN when x is infinite or
  // NaN, x - x is NaN for the same values, and -0.0 + 0.0 is +0.0. That is why fast math is
  // required.
  if (!opt_on(cs_opt_fastmath) || !is_real(n_.resultdef)) return nullptr;
  const tnodetype t = n_.nodetype;
  tnode* l = n_.left.get();
  tnode* r = n_.right.get();
  if (l->nodetype == realconstn) {
    if (is_realconst_value(l, 0.0)) {
      if (t == addn) return n_.right->getcopy();
      if (t == subn) {
        tnodeptr neg = ctypeconvnode.create_internal(cunaryminusnode.create(n_.right->getcopy()), r->resultdef);
        return neg;
      }
      // x disappears from the result here, so it must be free of side effects. The sums with 0.0
      // and the product with 1.0 keep x and need no such test.
      if ((t == muln || t == slashn) && !might_have_sideeffects(r, {mhs_may_raise})) return n_.left->getcopy();
      return nullptr;
    }
    if (is_realconst_value(l, 1.0) && t == muln) return n_.right->getcopy();
    return nullptr;
  }
  if (r->nodetype == realconstn) {
    if (is_realconst_value(r, 0.0)) {
      if (t == addn || t == subn) return n_.left->getcopy();
      if (t == muln && !might_have_sideeffects(l, {mhs_may_raise})) return n_.right->getcopy();
      return nullptr;
    }
    if (is_realconst_value(r, 1.0) && (t == muln || t == slashn)) return n_.left->getcopy();
    return nullptr;
  }
  if (opt_on(cs_opt_level2) && (t == subn || t == slashn) && l->isequal(r) &&
      !might_have_sideeffects(l, {mhs_may_raise}))
    return crealconstnode.create(t == subn ? 0.0 : 1.0, l->resultdef);
  return nullptr;
}

// x / c becomes x * (1 / c) where that is exact, or with fast math.
tnodeptr tadd_folder::reciprocal() {
  if (n_.nodetype != slashn) return nullptr;
  tnode* r = n_.right.get();
  // Currency and comp hold scaled or whole numbers, in which a reciprocal such as 1 / 3 cannot be
  // expressed, so their divisions stay divisions.
  if (is_currency(r->resultdef) ||
      (isa<tfloatdef>(r->resultdef) && cast<tfloatdef>(r->resultdef)->floattype == s64comp))
    return nullptr;
  const bool fastmath = opt_on(cs_opt_fastmath);
  if (fastmath && r->nodetype == ordconstn) {
    const Tconstexprint& v = node_as<tordconstnode>(n_.right).value;
    if (v == Tconstexprint(0)) return nullptr;
    // The node becomes a multiplication in place and null is returned, because the same node lives
    // on and the remaining folds may still look at it.
    n_.nodetype = muln;
    n_.right = crealconstnode.create(1.0 / static_cast<double>(v), n_.resultdef);
    return nullptr;
  }
  if (r->nodetype != realconstn) return nullptr;
  auto& c = node_as<trealconstnode>(n_.right);
  if (std::fpclassify(c.value) != FP_NORMAL) return nullptr;
  // When the 52 fraction bits of an IEEE double are zero, the constant is a power of two (or its
  // negative) and its reciprocal is exact: x / 8.0 may become x * 0.125 with the same result. 1 /
  // 10 is inexact and needs fast math. Zero, infinity, NaN and subnormal constants were turned
  // away by the test before.
  const bool power_of_two = (std::bit_cast<uint64_t>(c.value) & 0xFFFFFFFFFFFFFull) == 0;
  if (!fastmath && !power_of_two) return nullptr;
  n_.nodetype = muln;
  c.value = 1.0 / c.value;
  return nullptr;
}

tnodeptr tadd_folder::disjunct_ranges(bool& stop) {
  bool res = false;
  if (!is_comparison(n_.nodetype) || !n_.cmp_of_disjunct_ranges(res)) return nullptr;
  const bool cleft = is_constintnode(n_.left.get()) && !is_constintnode(n_.right.get());
  const tnode* other = cleft ? n_.right.get() : n_.left.get();
  if (might_have_sideeffects(other)) {
    // The comparison stays; the operand is evaluated at run time.
    stop = true;
    return nullptr;
  }
  return boolconst(res);
}

bool tadd_folder::reassociable() const {
  // The operators listed are associative and commutative on integers, and the operand exchanges in
  // reassociate_right and reassociate_left depend on both properties. Subtraction has neither, so
  // a difference is not regrouped.
  switch (n_.nodetype) {
    case addn:
    case muln:
    case orn:
    case xorn:
    case andn: return true;
    default: return false;
  }
}

// A fold of a value the optimiser found is such a value too: folded
// again with another constant (after a reassociation), it is folded only
// where the run time would compute the same.
tnodeptr simplified(tnode& n, bool keep) {
  // Has to be read before simplify runs, because simplify may move the operands out of n.
  const bool propagated = has_propagated_operand(&n);
  tnodeptr f = n.simplify(keep);
  if (f && propagated) mark_propagated(f.get());
  return f;
}

// The regrouped node still carries the type it had with its old operands. Clearing resultdef in
// the copy makes typecheckpass work it out again, and the conversion around the copy brings the
// value back to the type the surrounding tree expects.
tnodeptr tadd_folder::retyped_copy() {
  tnodeptr copy = n_.getcopy();
  copy->resultdef = nullptr;
  tnodeptr res = ctypeconvnode.create_internal(std::move(copy), n_.resultdef);
  typecheckpass(res);
  return res;
}

tnodeptr tadd_folder::reassociate_right(const Tconstexprint& c) {
  // The inner operation must be of the same kind and of exactly the same type. An inner sum of a
  // narrower type wraps at another width, and pulling its constant out would change the result.
  if (!reassociable() || n_.left->nodetype != n_.nodetype ||
      compare_defs(n_.resultdef, n_.left->resultdef, nothingn) != te_exact)
    return nullptr;
  auto& inner = node_as<taddnode>(n_.left);
  // The constants are combined only when that gives a value of the type:
  // v + 1 + High(Int64) is a sum at run time.
  const tnode* c1 = is_constintnode(inner.left.get()) ? inner.left.get() : inner.right.get();
  if (is_constintnode(c1) && !combines_constants(cast<tordconstnode>(c1)->value, c)) return nullptr;
  tnodeptr* folded;
  if (is_constintnode(inner.left.get())) {
    // (c1 op a) op c becomes (c1 op c) op a.
    std::swap(n_.right, inner.right);
    if (tnodeptr f = simplified(inner, keep_)) n_.left = std::move(f);
    folded = &n_.left;
  } else if (is_constintnode(inner.right.get())) {
    // (a op c1) op c becomes a op (c op c1).
    tnodeptr a = std::move(inner.left);
    inner.left = std::move(n_.right);
    // The inner node now holds two constants instead of an expression and a constant, so its old
    // type is dropped and it is checked afresh. (a + 3) + 4 becomes a + (4 + 3) and then a + 7.
    inner.resultdef = nullptr;
    tnodeptr innerp = std::move(n_.left);
    typecheckpass(innerp);
    if (tnodeptr f = simplified(*innerp, keep_)) innerp = std::move(f);
    n_.right = std::move(innerp);
    n_.left = std::move(a);
    folded = &n_.right;
  } else {
    return nullptr;
  }
  // In a pointer node the combined constant is an offset and not an address, so it keeps its
  // integer type; converting it to the pointer type would make pointer plus pointer.
  if (n_.resultdef->typ != pointerdef) {
    *folded = ctypeconvnode.create_internal(std::move(*folded), n_.resultdef);
    typecheckpass(*folded);
  }
  return retyped_copy();
}

// Counterpart of reassociate_right for a constant on the left: 4 + (a + 3) becomes a + (4 + 3) and
// then a + 7. The caller, identities_left, has made sure that n_.left is an integer constant,
// which the cast of n_.left relies on.
tnodeptr tadd_folder::reassociate_left() {
  if (!reassociable() || n_.right->nodetype != n_.nodetype ||
      compare_defs(n_.resultdef, n_.right->resultdef, nothingn) != te_exact)
    return nullptr;
  auto& inner = node_as<taddnode>(n_.right);
  const tnode* c2 = is_constintnode(inner.left.get()) ? inner.left.get() : inner.right.get();
  if (is_constintnode(c2) &&
      !combines_constants(cast<tordconstnode>(c2)->value, node_as<tordconstnode>(n_.left).value))
    return nullptr;
  tnodeptr a;
  if (is_constintnode(inner.left.get())) {
    // c op (c2 op a) becomes a op (c2 op c).
    a = std::move(inner.right);
    inner.right = std::move(n_.left);
  } else if (is_constintnode(inner.right.get())) {
    // c op (a op c2) becomes a op (c op c2).
    a = std::move(inner.left);
    inner.left = std::move(n_.left);
  } else {
    return nullptr;
  }
  n_.left = std::move(a);
  if (tnodeptr f = simplified(inner, false)) n_.right = std::move(f);
  return retyped_copy();
}

// The constant 0 that a product or mask with 0 of a run-time operand
// becomes.
tnodeptr tadd_folder::run_time_zero() const {
  // A null result leaves the product or mask in place, although its value is known to be 0.
  if (!folds_run_time_value(&n_, keep_)) return nullptr;
  return cordconstnode.create(Tconstexprint(int64_t{0}), n_.resultdef, false);
}

// The first pass meets two integer constants only where folding made them
// of a run-time expression, or a rewrite of the compiler built them (the
// type check folded the ones written as constants): a sum, difference or
// product of them that leaves the type is no error of the program, and
// without overflow checking it is the value the run time computes, wrapped
// into the type. With overflow checking it is reported, as the program
// would fail there.
tnodeptr tadd_folder::run_time_overflow() {
  const tnodetype t = n_.nodetype;
  if (!keep_ || (t != addn && t != subn && t != muln) || n_.localswitches.contains(ls_check_overflow) ||
      !is_constintnode(n_.left.get()) || !is_constintnode(n_.right.get()) || !is_integer(n_.resultdef))
    return nullptr;
  const Tconstexprint a = node_as<tordconstnode>(n_.left).value;
  const Tconstexprint b = node_as<tordconstnode>(n_.right).value;
  if (folds_without_overflow(t, a, b)) return nullptr;
  // Unsigned 64-bit arithmetic wraps by definition, while overflow of a signed C++ integer would
  // be undefined. In a signed 32-bit type 2147483647 + 1 gives the bits 0x80000000, which fitted
  // to the type are -2147483648, the value the machine computes.
  const uint64_t bits = t == addn   ? a.uvalue + b.uvalue
                        : t == subn ? a.uvalue - b.uvalue
                                    : a.uvalue * b.uvalue;
  tnodeptr c = cordconstnode.create(Tconstexprint(bits, is_signed(n_.resultdef)), n_.resultdef, false);
  // Internal: fitted to the type without a range message.
  c->flags.include(nf_internal);
  return c;
}

tnodeptr tadd_folder::identities_right() {
  if (!is_constintnode(n_.right.get())) return nullptr;
  const tdef* ld = n_.left->resultdef;
  if (!is_integer(ld) && ld->typ != pointerdef) return nullptr;
  const Tconstexprint c = node_as<tordconstnode>(n_.right).value;
  const tnodetype t = n_.nodetype;
  if (c == Tconstexprint(0)) {
    // The operand goes through keep_node_type with the node's type because its own type may be a
    // different one, and the tree above was checked against the node's type.
    if (t == addn || t == subn || t == orn || t == xorn)
      return keep_node_type(std::move(n_.left), n_.resultdef);
    // A zero product keeps an operand that has side effects.
    if ((t == muln || t == andn) && no_sideeffects(n_.left.get())) return run_time_zero();
    return nullptr;
  }
  if (t == muln && c == Tconstexprint(1)) return keep_node_type(std::move(n_.left), n_.resultdef);
  if (t == muln && c == Tconstexprint(-1)) return negated(std::move(n_.left), n_.resultdef);
  // No identity applies, so the last chance is to merge c with a constant inside the left operand.
  return reassociate_right(c);
}

tnodeptr tadd_folder::identities_left() {
  if (!is_constintnode(n_.left.get())) return nullptr;
  const tdef* rd = n_.right->resultdef;
  if (!is_integer(rd) && rd->typ != pointerdef) return nullptr;
  const Tconstexprint c = node_as<tordconstnode>(n_.left).value;
  const tnodetype t = n_.nodetype;
  if (c == Tconstexprint(0)) {
    if (t == addn || t == orn || t == xorn) return keep_node_type(std::move(n_.right), n_.resultdef);
    // Subtraction is the one operator here that depends on the side the zero stands on: 0 - x is
    // -x, while x - 0 is x.
    if (t == subn) return negated(std::move(n_.right), n_.resultdef);
    if ((t == muln || t == andn) && no_sideeffects(n_.right.get())) return run_time_zero();
    return nullptr;
  }
  if (t == muln && c == Tconstexprint(1)) return keep_node_type(std::move(n_.right), n_.resultdef);
  if (t == muln && c == Tconstexprint(-1)) return negated(std::move(n_.right), n_.resultdef);
  return reassociate_left();
}

// The text of a wide string constant, or of a character constant (of 8 or
// 16 bits) beside one: the type check leaves a character as the right
// operand of a concatenation of wide strings.
bool wide_text(const tnode* p, tcompilerwidestring& ws) {
  if (const auto* sc = dyn_cast<tstringconstnode>(p)) {
    if (!sc->is_wide()) return false;
    // A wide constant without string data counts as empty text: ws stays as the caller made it and
    // the result is still true.
    if (sc->wstrdata) copywidestring(*sc->wstrdata, ws);
    return true;
  }
  if (is_constwidecharnode(p)) {
    ws.append(static_cast<tcompilerwidechar>(cast<tordconstnode>(p)->value.uvalue & 0xffff));
    return true;
  }
  if (is_constcharnode(p)) {
    ws.append(asciichar2unicode(static_cast<char>(cast<tordconstnode>(p)->value.uvalue & 0xff)));
    return true;
  }
  return false;
}

// Two wide string constants, or one and a character constant.
tnodeptr tadd_folder::wide_string_consts() {
  const auto wide = [](const tnode* p) {
    return isa<tstringconstnode>(p) && cast<tstringconstnode>(p)->is_wide();
  };
  // One side has to be a wide string constant. wide_text alone would not do as a test, since it
  // also accepts a character on both sides.
  if (!wide(n_.left.get()) && !wide(n_.right.get())) return nullptr;
  tcompilerwidestring a;
  tcompilerwidestring b;
  if (!wide_text(n_.left.get(), a) || !wide_text(n_.right.get(), b)) return nullptr;
  if (n_.nodetype == addn) {
    concatwidestrings(a, b);
    tnodeptr s = cstringconstnode.createunistr(a);
    typecheckpass(s);
    // The new constant takes over the node's string type when that is a wide one too. The type
    // check before it is needed because changing the type starts from a typed node.
    if (is_wide_or_unicode_string(n_.resultdef)) node_as<tstringconstnode>(s).changestringtype(n_.resultdef);
    return s;
  }
  if (!is_comparison(n_.nodetype)) internalerror(2008022103);
  const int c = comparewidestrings(a, b);
  // The helper's result is compared with 0 by the node's own operator, so one table serves the six
  // comparisons: a result of -1 makes <, <= and <> true.
  return boolconst(compare_outcome(n_.nodetype, Tconstexprint(c), Tconstexprint(0)));
}

// The text of a single-byte string constant or of a character constant.
bool byte_text(const tnode* p, std::string& s) {
  if (is_constcharnode(p)) {
    s.assign(1, static_cast<char>(cast<tordconstnode>(p)->value.uvalue & 0xff));
    return true;
  }
  const auto* sc = dyn_cast<tstringconstnode>(p);
  if (!sc) return false;
  if (sc->is_wide()) return false;
  // len decides how much text there is, not the size of the buffer behind it.
  s = sc->strdata.substr(0, static_cast<size_t>(sc->len));
  return true;
}

tnodeptr tadd_folder::string_consts() {
  const auto textlike = [](const tnode* p) { return p->nodetype == ordconstn || p->nodetype == stringconstn; };
  if (!textlike(n_.left.get()) || !textlike(n_.right.get())) return nullptr;
  std::string ls, rs;
  const bool lchar = is_constcharnode(n_.left.get());
  const bool rchar = is_constcharnode(n_.right.get());
  // Two characters, a string and a character, or two strings.
  if ((lchar && !rchar && n_.right->nodetype != stringconstn) ||
      (rchar && !lchar && n_.left->nodetype != stringconstn))
    return nullptr;
  if (!byte_text(n_.left.get(), ls) || !byte_text(n_.right.get(), rs)) return nullptr;
  if (n_.nodetype == addn) {
    tnodeptr s = cstringconstnode.createpchar(ls + rs, nullptr);
    typecheckpass(s);
    tdef* target = n_.resultdef;
    // RawByteString names no code page of its own, so the folded constant is given the ansi string
    // type from getansistringdef instead.
    if (is_rawbytestring(target)) target = getansistringdef();
    node_as<tstringconstnode>(s).changestringtype(target);
    return s;
  }
  if (!is_comparison(n_.nodetype)) internalerror(2008022104);
  const int c = compare_string_bytes(ls, rs);
  return boolconst(compare_outcome(n_.nodetype, Tconstexprint(c), Tconstexprint(0)));
}

tnodeptr tadd_folder::set_consts() {
  const tnode* l = n_.left.get();
  const tnode* r = n_.right.get();
  if (!isa<tsetconstnode>(l) || !isa<tsetconstnode>(r)) return nullptr;
  const auto& lc = cast<tsetconstnode>(*l);
  const auto& rc = cast<tsetconstnode>(*r);
  if (lc.left || rc.left) return nullptr;
  // A set constant without bit data stands for the empty set.
  const tconstset empty{};
  const tconstset& a = lc.setdata ? *lc.setdata : empty;
  const tconstset& b = rc.setdata ? *rc.setdata : empty;
  tconstset v{};
  bool subset_ab = true;
  bool subset_ba = true;
  // One walk over the bytes settles both subset questions: a bit that a has and b lacks clears
  // subset_ab, and the other way round. With a = [1, 2] and b = [1, 2, 5], a <= b folds to True
  // and a >= b to False.
  for (size_t i = 0; i < v.size(); ++i) {
    subset_ab = subset_ab && (a[i] & ~b[i]) == 0;
    subset_ba = subset_ba && (b[i] & ~a[i]) == 0;
  }
  const auto combine = [&](const auto& f) {
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(f(a[i], b[i]));
    return csetconstnode.create(&v, cast<tsetdef>(n_.resultdef));
  };
  switch (n_.nodetype) {
    case addn: return combine([](uint8_t x, uint8_t y) { return x | y; });
    case muln: return combine([](uint8_t x, uint8_t y) { return x & y; });
    case subn: return combine([](uint8_t x, uint8_t y) { return x & ~y; });
    case symdifn: return combine([](uint8_t x, uint8_t y) { return x ^ y; });
    case lten: return boolconst(subset_ab);
    case gten: return boolconst(subset_ba);
    case equaln: return boolconst(a == b);
    case unequaln: return boolconst(a != b);
    default: internalerror(2008022105);
  }
}

tnodeptr tadd_folder::boolean_const() {
  if (!is_boolean(n_.left->resultdef) || !is_boolean(n_.right->resultdef)) return nullptr;
  tnodeptr* k;
  tnodeptr* y;
  if (is_constboolnode(n_.left.get())) {
    k = &n_.left;
    y = &n_.right;
  } else if (is_constboolnode(n_.right.get())) {
    k = &n_.right;
    y = &n_.left;
  } else {
    return nullptr;
  }
  const bool truth = !(node_as<tordconstnode>(*k).value == Tconstexprint(0));
  const tnodetype t = n_.nodetype;
  // The constant is neutral: y and True, y or False and y xor False are y itself. y stays in the
  // tree, so its side effects do not matter here.
  if ((t == andn && truth) || ((t == orn || t == xorn) && !truth)) return std::move(*y);
  // y or True and y and False are settled by the constant alone. That drops y, which is allowed
  // just when evaluating it has no side effects; otherwise the operation stays.
  if (((t == orn && truth) || (t == andn && !truth)) && no_sideeffects(y->get())) return std::move(*k);
  if (t == xorn && truth) return cnotnode.create(std::move(*y));
  return nullptr;
}

// One comparison of a range pair: the compared expression and the bound
// it gives (upper or lower).
bool range_bound(const tnode* cmp, const tnode*& x, Tconstexprint& bound, bool& upper) {
  const tnodetype t = cmp->nodetype;
  if (t != ltn && t != lten && t != gtn && t != gten) return false;
  const auto* b = cast<tbinarynode>(cmp);
  bool cright;
  Tconstexprint c;
  if (const auto* rc = dyn_cast<tordconstnode>(b->right)) {
    c = rc->value;
    x = b->left.get();
    cright = true;
  } else if (const auto* lc = dyn_cast<tordconstnode>(b->left)) {
    c = lc->value;
    x = b->right.get();
    cright = false;
  } else {
    return false;
  }
  // x < c and c > x give the upper bound c - 1, and so on.
  const bool less = (t == ltn || t == lten) == cright;
  const bool strict = t == ltn || t == gtn;
  upper = less;
  // Strict bounds become inclusive ones, which works because the compared values are whole
  // numbers: x < 10 gives the upper bound 9. For 5 < x the kind is ltn and cright is false, so it
  // is a strict lower bound and becomes 5 + 1 = 6.
  bound = strict ? (less ? c - Tconstexprint(int64_t{1}) : c + Tconstexprint(int64_t{1})) : c;
  return true;
}

// The internal mark lets a value outside the range of def, such as a negative lower bound in an
// unsigned type, be fitted to it without a message.
tnodeptr unflagged_const(const Tconstexprint& v, tdef* def) {
  tnodeptr c = cordconstnode.create(v, def, false);
  c->flags.include(nf_internal);
  return c;
}

tnodeptr as_internal(tnodeptr n, tdef* def) { return ctypeconvnode.create_internal(std::move(n), def); }

// (x >= lo) and (x <= hi) becomes an unsigned comparison of x - lo with hi - lo.
tnodeptr range_pair(const taddnode& n) {
  if (n.nodetype != andn || might_have_sideeffects(n.left.get()) || might_have_sideeffects(n.right.get()))
    return nullptr;
  const tnode* x1 = nullptr;
  const tnode* x2 = nullptr;
  Tconstexprint b1, b2;
  bool up1 = false, up2 = false;
  if (!range_bound(n.left.get(), x1, b1, up1) || !range_bound(n.right.get(), x2, b2, up2)) return nullptr;
  // One comparison has to give the upper bound and the other the lower one, and both must test the
  // same expression: (x >= 1) and (x >= 5) is no range.
  if (up1 == up2 || !x1->isequal(x2) || !x1->resultdef) return nullptr;
  if (x1->resultdef->typ != orddef && x1->resultdef->typ != enumdef) return nullptr;
  const Tconstexprint lo = up1 ? b2 : b1;
  const Tconstexprint hi = up1 ? b1 : b2;
  // An empty range such as (x >= 20) and (x <= 10) is left alone. Here hi - lo would be -10, which
  // as an unsigned number is huge, and the single comparison would accept nearly every x.
  if (lo > hi) return nullptr;
  // (x >= 10) and (x <= 20) becomes x - 10 <= 10 in the unsigned type. x = 15 gives 5 and passes,
  // x = 21 gives 11 and fails, and x = 5 gives -5, which wraps to a very large unsigned number and
  // fails as well, so one comparison covers both ends.
  tdef* u = get_unsigned_inttype(x1->resultdef);
  tnodeptr diff = caddnode.create_internal(subn, as_internal(x1->getcopy(), u), unflagged_const(lo, u));
  // The difference is converted to u again, since the type check may have computed it in a wider
  // type. The wrap at the width of u is what makes a value below lo come out large.
  return caddnode.create_internal(lten, as_internal(std::move(diff), u), unflagged_const(hi - lo, u));
}

// (a = c1) and (b = c2) becomes ((a xor c1) or (b xor c2)) = 0.
tnodeptr equality_pair(const taddnode& n) {
  if (n.nodetype != andn || n.left->nodetype != equaln || n.right->nodetype != equaln) return nullptr;
  // After the rewrite b is evaluated even when a = c1 is false, where the short-circuit form would
  // have skipped it. The right comparison therefore has to pass the side-effect test with
  // mhs_may_raise as well.
  if (might_have_sideeffects(n.left.get()) || might_have_sideeffects(n.right.get(), {mhs_may_raise}))
    return nullptr;
  auto split = [](const tnode* eq, const tnode*& v, const tnode*& c) {
    const auto* b = cast<tbinarynode>(eq);
    const bool cleft = is_constnode(b->left.get());
    c = cleft ? b->left.get() : b->right.get();
    v = cleft ? b->right.get() : b->left.get();
    return is_constintnode(c) || is_constpointernode(c) || is_constcharnode(c);
  };
  const tnode *a, *c1, *b, *c2;
  if (!split(n.left.get(), a, c1) || !split(n.right.get(), b, c2)) return nullptr;
  // Both pairs are joined by one or, so they must have the same width; u is the unsigned type of
  // that width.
  if (a->resultdef->size() != b->resultdef->size()) return nullptr;
  tdef* u;
  switch (a->resultdef->size()) {
    case 1: u = u8inttype; break;
    case 2: u = u16inttype; break;
    case 4: u = u32inttype; break;
    case 8: u = u64inttype; break;
    default: internalerror(2020060101);
  }
  auto x = [u](const tnode* p, const tnode* q) {
    return caddnode.create_internal(xorn, as_internal(p->getcopy(), u), as_internal(q->getcopy(), u));
  };
  // An xor is 0 exactly when its two values are equal, and the or is 0 exactly when both xors are.
  // With a = 5 and b = 7 tested against 5 and 6, this gives 0 or 1 = 1, so the result is False.
  tnodeptr both = caddnode.create_internal(orn, x(a, c1), x(b, c2));
  return caddnode.create_internal(equaln, std::move(both), unflagged_const(Tconstexprint(int64_t{0}), u));
}

// A cheap right operand of a short-circuit or/and is evaluated fully.
tnodeptr full_evaluation(const taddnode& n) {
  if ((n.nodetype != orn && n.nodetype != andn) || !doshortbooleval(&n)) return nullptr;
  if (might_have_sideeffects(n.right.get(), {mhs_may_raise}) || node_complexity(n.right.get()) > 2)
    return nullptr;
  // expectloc is filled in by the first pass, so LOC_INVALID means that an operand has not been
  // there yet and its cost is not known. An operand that ends in jumps has no value ready to be
  // combined by a plain and/or.
  for (const tnode* p : {n.left.get(), n.right.get()})
    if (p->expectloc == LOC_INVALID || p->expectloc == LOC_JUMP) return nullptr;
  tnodeptr copy = n.getcopy();
  // Setting the switch and clearing the flag in the copy keep doshortbooleval from choosing the
  // short-circuit form again, so this rewrite does not fire on its own result.
  copy->localswitches.include(ls_full_boolean_eval);
  copy->flags.exclude(nf_short_bool);
  return copy;
}

tnodeptr boolean_rewrites(taddnode& n) {
  if (tnodeptr r = range_pair(n)) return r;
  // equality_pair works on copies, so building its result first leaves n whole for the fold of x
  // and x to x below, which has priority when both apply. The pair is kept as the last choice.
  tnodeptr pair = equality_pair(n);
  if (n.left->isequal(n.right.get()) && !might_have_sideeffects(n.left.get())) {
    if (n.nodetype == orn || n.nodetype == andn) return std::move(n.left);
    return pair;
  }
  if (tnodeptr r = full_evaluation(n)) return r;
  return pair;
}

// length(x) = 0 of a managed string or a dynamic array: a nil test, then
// the length (of a dynamic array the high bound) stored just before the
// data, read as a SizeInt.  The nil test comes first whatever the $B
// switch says.  An argument with side effects would be evaluated twice:
// it keeps the call.
tnodeptr length_zero_test(taddnode& n) {
  tnodeptr result;
  matchandtransformnodescommutative(
      n.left.get(), n.right.get(),
      [](const tnode* a, const tnode* b) {
        const auto* len = dyn_cast<tinlinenode>(a);
        if (!len || len->inlinenumber != in_length_x || !len->left || !is_constintvalue(b, Tconstexprint(0)))
          return false;
        const tdef* d = len->left->resultdef;
        if (!d || is_shortstring(d) || might_have_sideeffects(len->left.get())) return false;
        // The WideString of such targets is the system's own string type, whose memory layout is
        // not the one read below.
        if (is_widestring(d) && target_info.flags.contains(tf_winlikewidestring)) return false;
        return is_ansistring(d) || is_unicodestring(d) || is_widestring(d) || is_dynamic_array(d);
      },
      [](tnode* a, tnode*) -> tnodeptr {
        const tnode* x = cast<tinlinenode>(a)->left.get();
        const bool dynarray = is_dynamic_array(x->resultdef);
        auto isnil =
            caddnode.create_internal(equaln, ctypeconvnode.create_internal(x->getcopy(), voidpointertype),
                                     cpointerconstnode.create(0, voidpointertype));
        tnodeptr before = caddnode.create_internal(
            subn, ctypeconvnode.create_internal(x->getcopy(), voidpointertype),
            cordconstnode.create(Tconstexprint(static_cast<int64_t>(sizesinttype->size())), sizesinttype,
                                 false));
        // Read through a typed pointer: an untyped one is read byte by byte.
        tnodeptr stored = cderefnode.create(
            ctypeconvnode.create_internal(std::move(before), tpointerdef::getreusable(sizesinttype)));
        // A dynamic array stores its high bound, so an empty one holds -1 there, while an empty
        // string holds the length 0.
        auto empty = caddnode.create_internal(
            equaln, std::move(stored),
            cordconstnode.create(Tconstexprint(int64_t{dynarray ? -1 : 0}), sizesinttype, false));
        auto either = caddnode.create_internal(orn, std::move(isnil), std::move(empty));
        // Without the short-circuit flag the length would be read even when x is nil, from an
        // address just below zero.
        either->flags.include(nf_short_bool);
        return either;
      },
      result);
  return result;
}

// i - i, i < i and the like: the type check of what is built on the node
// sees the operation as written, as at the levels without this rewrite.
tnodeptr integer_rewrites(taddnode& n, bool keep) {
  const bool same =
      opt_on(cs_opt_level3) && n.left->isequal(n.right.get()) && !might_have_sideeffects(n.left.get());
  // The folds of two equal operands wait for optimisation level 3. Below that, or with different
  // operands, just the test of a length against 0 is tried.
  if (!same) return n.nodetype == equaln ? length_zero_test(n) : nullptr;
  if (!folds_run_time_value(&n, keep)) return nullptr;
  switch (n.nodetype) {
    case subn:
    case ltn:
    case gtn:
    case unequaln:
    // The same constants serve numbers and truth values, because n.resultdef gives them their
    // type: i - i becomes the number 0 and i < i the value False, and further down i = i becomes
    // True.
    case xorn: return cordconstnode.create(Tconstexprint(int64_t{0}), n.resultdef, true);
    case lten:
    case gten:
    case equaln: return cordconstnode.create(Tconstexprint(int64_t{1}), n.resultdef, true);
    case orn:
    case andn: return keep_node_type(std::move(n.left), n.resultdef);
    default: return nullptr;
  }
}

// (x shr c1) or (x shl c2) with c1 + c2 the width of x is a rotation.
tnodeptr rotation(taddnode& n) {
  if (n.nodetype != orn) return nullptr;
  const tnodetype lt = n.left->nodetype;
  const tnodetype rt = n.right->nodetype;
  if (!((lt == shrn && rt == shln) || (lt == shln && rt == shrn))) return nullptr;
  auto& l = node_as<tbinarynode>(n.left);
  auto& r = node_as<tbinarynode>(n.right);
  if (!is_constintnode(l.right.get()) || !is_constintnode(r.right.get())) return nullptr;
  const Tconstexprint c1 = node_as<tordconstnode>(l.right).value;
  const Tconstexprint c2 = node_as<tordconstnode>(r.right).value;
  const Tconstexprint zero(int64_t{0});
  if (c1 <= zero || c2 <= zero || !l.left->isequal(r.left.get()) || might_have_sideeffects(l.left.get()))
    return nullptr;
  // The two counts must add up to the width of x. For a 32-bit x, (x shr 8) or (x shl 24) has 8 +
  // 24 = 32 and becomes a rotation to the right by 8. With the shl written first it becomes a
  // rotation to the left, again by the count of the left operand.
  if (!(c1 + c2 == Tconstexprint(l.left->resultdef->size() * 8))) return nullptr;
  tnodeptr params =
      ccallparanode.create(std::move(l.right), ccallparanode.create(std::move(l.left), nullptr));
  return cinlinenode.create(lt == shrn ? in_ror_x_y : in_rol_x_y, false, std::move(params));
}

// TypeInfo(A) = TypeInfo(B) (or <>) of two types: the same definition or
// not, a constant.
tnodeptr tadd_folder::typeinfo_comparison() {
  if (n_.nodetype != equaln && n_.nodetype != unequaln) return nullptr;
  const tdef* defs[2] = {nullptr, nullptr};
  tnodeptr* sides[2] = {&n_.left, &n_.right};
  for (int i = 0; i < 2; ++i) {
    const auto* ti = dyn_cast<tinlinenode>(actualtargetnode(*sides[i]).get());
    // Both sides have to name a type. TypeInfo of something other than a type node is left for the
    // run time.
    if (!ti || ti->inlinenumber != in_typeinfo_x || !ti->left || ti->left->nodetype != typen) return nullptr;
    defs[i] = ti->left->resultdef;
  }
  // The value is 1 when the operator agrees with the finding: = with the same definition, or <>
  // with different ones. For <> with the same definition the test compares false with true and
  // gives 0.
  const bool same = defs[0] == defs[1];
  return cordconstnode.create(Tconstexprint(int64_t{(n_.nodetype == equaln) == same ? 1 : 0}), bool8type,
                              false);
}

tnodeptr tadd_folder::optimiser_rewrites() {
  const bool bools = is_boolean(n_.left->resultdef) && is_boolean(n_.right->resultdef);
  if (bools)
    if (tnodeptr r = boolean_rewrites(n_)) return r;
  if (is_integer(n_.left->resultdef) && is_integer(n_.right->resultdef))
    if (tnodeptr r = integer_rewrites(n_, keep_)) return r;
  // x * x of a real becomes sqr(x), so that x is evaluated once. try_fma looks for this form later
  // and treats it as a product again.
  if (n_.nodetype == muln && n_.left->resultdef->typ == floatdef && n_.right->resultdef->typ == floatdef &&
      n_.left->isequal(n_.right.get()) && !might_have_sideeffects(n_.left.get()))
    return cinlinenode.create(in_sqr_real, false, std::move(n_.left));
  return rotation(n_);
}

}  // namespace

// Gives null until both operands have a type. A null result otherwise means that this node stays
// in the tree, though not that it is unchanged: reciprocal() may have turned a division into a
// multiplication in place.
tnodeptr taddnode::simplify(bool forinline) {
  if (!left || !right || !left->resultdef || !right->resultdef) return nullptr;
  return tadd_folder(*this, forinline).run();
}

// ---------------------------------------------------------------------------
// Type check

namespace {

// One type check of one node: preparation() handles undefined types, routine calls and overloaded
// operators, operand_rules() picks a rule by the operand types, and completion() settles the
// result type. ld() and rd() read the operand types afresh, so after an inserted conversion they
// give the new type, while local copies such as l and r in integers() keep the old one.
class tadd_checker {
 public:
  explicit tadd_checker(taddnode& n) : n_(n) {}

  tnodeptr run();

 private:
  tdef* ld() const { return n_.left->resultdef; }
  tdef* rd() const { return n_.right->resultdef; }
  tnodetype kind() const { return n_.nodetype; }

  tnodeptr preparation(bool& done);
  bool array_concatenation() const;
  void delphi_enum_operands();
  void four_character_codes();
  void real_type();
  trule_result operand_rules();
  trule_result real_division();
  trule_result ordinals();
  trule_result booleans();
  trule_result c_booleans();
  void boolean_sizes();
  trule_result chars();
  trule_result integers();
  trule_result pointer_pair();
  void untyped_pointer_adjustment(bool warn);
  trule_result strings();
  trule_result sets();
  tdef* covering_set(const tsetdef* ls);
  trule_result other_kinds();
  trule_result pointer_arithmetic(bool& applied);
  trule_result procvar_with_nil(bool& applied);
  trule_result dynamic_arrays(bool& applied);
  trule_result two_procvars(bool& applied);
  void scale_offset(tnodeptr& offset, const tdef* pointer);
  tnodeptr completion();
  tnodeptr currency_product();

  taddnode& n_;
};

tnodeptr tadd_checker::run() {
  bool done = false;
  tnodeptr r = preparation(done);
  if (done) return r;
  trule_result rr = operand_rules();
  if (rr) return std::move(*rr);
  return completion();
}

tnodeptr tadd_checker::preparation(bool& done) {
  // Set at the start so that the returns below end the check. Just the path that falls through to
  // the last lines clears it and lets the operand rules run.
  done = true;
  if (is_undefined_or_constrained(ld()) || is_undefined_or_constrained(rd())) {
    n_.resultdef = cundefinedtype;
    return nullptr;
  }
  set_varstate(n_.left.get(), vs_read, {vuf_needs_value});
  set_varstate(n_.right.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return nullptr;
  // Normally a routine variable used as an operand stands for its result, so it is called here.
  // With nf_load_procvar the variable's own value is meant, and that can be compared for equality
  // but not calculated with.
  if (!n_.flags.contains(nf_load_procvar)) {
    maybe_call_procvar(n_.left, true);
    maybe_call_procvar(n_.right, true);
  } else if (kind() != equaln && kind() != unequaln) {
    internalerror(2013091601);
  }
  // Array constructors as sets, unless they are a dynamic-array
  // concatenation or an operator takes them as they are.
  if ((is_array_constructor(ld()) || is_array_constructor(rd())) && !array_concatenation()) {
    tnodeptr none;
    if (!isbinaryoverloaded(&n_, {ovc_check_only}, none)) {
      for (tnodeptr* side : {&n_.left, &n_.right}) {
        if (!is_array_constructor((*side)->resultdef)) continue;
        arrayconstructor_to_set(*side);
        typecheckpass(*side);
      }
    }
  }
  tnodeptr repl;
  // Overloaded operators are looked for before the built-in rules insert conversions, because the
  // search has to see the operand types close to how they were written. Once one is found, its
  // call replaces the node.
  if (isbinaryoverloaded(&n_, {}, repl)) return repl;
  if (codegenerror) return cerrornode.create();
  delphi_enum_operands();
  // resultrealdef has to be settled before operand_rules() runs, since real_division() converts
  // both sides to it.
  real_type();
  four_character_codes();
  done = false;
  return nullptr;
}

// Mac Pascal compares a four-character string constant with an ordinal
// as the 32-bit number of its characters.
void tadd_checker::four_character_codes() {
  if (!current_settings.modeswitches.contains(m_macpas)) return;
  switch (kind()) {
    case ltn:
    case lten:
    case gtn:
    case gten:
    case equaln:
    case unequaln: break;
    default: return;
  }
  const auto is_code = [](tnodeptr& n) {
    return n->nodetype == stringconstn && node_as<tstringconstnode>(n).len == 4;
  };
  tnodeptr* code = nullptr;
  if (is_code(n_.right) && n_.left->resultdef->typ == orddef)
    code = &n_.right;
  else if (is_code(n_.left) && n_.right->resultdef->typ == orddef)
    code = &n_.left;
  if (code) inserttypeconv(*code, u32inttype);
}

// The built-in concatenation of dynamic arrays keeps its constructors.
bool tadd_checker::array_concatenation() const {
  if (kind() != addn || !current_settings.modeswitches.contains(m_arrayoperators)) return false;
  const bool lc = is_array_constructor(ld());
  const bool rc = is_array_constructor(rd());
  // An array constructor on one side needs a dynamic array on the other, which gives it its type
  // later in dynamic_arrays(). If this fails, the caller turns the constructors into sets.
  if (lc && !is_dynamic_array(rd())) return false;
  if (!is_dynamic_array(ld()) && rc) return false;
  return true;
}

void tadd_checker::delphi_enum_operands() {
  if (!current_settings.modeswitches.contains(m_delphi)) return;
  // Inside declarations Delphi mode lets an enumeration value be combined with an integer, as in a
  // bound written as enumeration value plus 1. Turning the enumeration side into a plain integer
  // sends the pair to the rule for ordinals.
  if (n_.blocktype != bt_type && n_.blocktype != bt_const_type && n_.blocktype != bt_var_type) return;
  tnodeptr* side = nullptr;
  if (ld()->typ == enumdef && rd()->typ == orddef)
    side = &n_.left;
  else if (ld()->typ == orddef && rd()->typ == enumdef)
    side = &n_.right;
  if (!side) return;
  *side = ctypeconvnode.create_internal(std::move(*side), sinttype);
  typecheckpass(*side);
}

void tadd_checker::real_type() {
  n_.resultrealdef = *pbestrealtype;
  if (ld()->typ != floatdef && rd()->typ != floatdef) return;
  if (ld()->typ == floatdef && rd()->typ == floatdef) {
    const tfloattype lt = cast<tfloatdef>(ld())->floattype;
    // Operands of one ordinary real type need no conversion. The computation then narrows from the
    // best real type to that type, unless excess precision asks for the wide one.
    if (lt == cast<tfloatdef>(rd())->floattype && lt != s64comp && lt != s64currency) {
      if (!current_settings.localswitches.contains(ls_excess_precision)) n_.resultrealdef = ld();
      return;
    }
  }
  // A pair with a currency operand is computed in the currency type, so sums and products keep
  // their decimal places exact. Division is the exception: its result is a real number.
  if ((!is_currency(ld()) && !is_currency(rd())) || kind() == slashn)
    n_.resultrealdef = taddnode::choose_resultrealdef(ld(), rd());
  else
    n_.resultrealdef = s64currencytype;
  inserttypeconv(n_.right, n_.resultrealdef);
  inserttypeconv(n_.left, n_.resultrealdef);
}

bool is_charkind(const tdef* d) {
  return is_pchar(d) || is_chararray(d) || is_char(d) || is_open_chararray(d) || is_pwidechar(d) ||
         is_widechararray(d) || is_widechar(d) || is_open_widechararray(d);
}

trule_result tadd_checker::operand_rules() {
  const tnode* l = n_.left.get();
  const tnode* r = n_.right.get();
  // The first rule that matches wins, so the order is part of the language's meaning. / comes
  // first, because two integers would otherwise be taken by ordinals(). Pairs of pointers come
  // before strings(), because two PChar values also match its test for character kinds and would
  // be compared as text instead of as addresses.
  if (kind() == slashn && !is_vector(ld()) && !is_vector(rd())) return real_division();
  if (is_orddef(ld()) && is_orddef(rd())) return ordinals();
  // real_type() has already brought both sides to one real type whenever either was real, so
  // looking at the left one is enough.
  if (ld()->typ == floatdef) {
    const tnodetype t = kind();
    if (t != addn && t != muln && t != subn && t != slashn && !is_comparison(t)) report_unsupported(n_);
    return std::nullopt;
  }
  if (ld()->typ == setdef) return sets();
  // A PChar or nil beside a character array is treated as two addresses, with the array standing
  // for its start. String constants are left out so that they reach strings() and are treated as
  // text.
  const bool charptr_pair =
      (kind() == addn || kind() == subn || kind() == equaln || kind() == unequaln) &&
      (((is_pchar(ld()) || l->nodetype == niln) && is_chararray(rd()) && r->nodetype != stringconstn) ||
       ((is_pchar(rd()) || r->nodetype == niln) && is_chararray(ld()) && l->nodetype != stringconstn));
  if ((ld()->typ == pointerdef && rd()->typ == pointerdef) || charptr_pair) return pointer_pair();
  if (ld()->typ == stringdef || rd()->typ == stringdef || l->nodetype == stringconstn ||
      r->nodetype == stringconstn || (is_charkind(ld()) && is_charkind(rd())))
    return strings();
  const auto classlike = [](const tnode* n) {
    return is_implicit_pointer_object_type(n->resultdef) || n->resultdef->typ == classrefdef || n->nodetype == niln;
  };
  const bool has_class = is_implicit_pointer_object_type(ld()) || is_implicit_pointer_object_type(rd()) ||
                         ld()->typ == classrefdef || rd()->typ == classrefdef;
  if (!has_class) return other_kinds();
  // An interface and another class-like type: one side is converted to
  // the other's type first (an instance to the interface it implements),
  // the right to the left's when it is related to it.
  const bool eq = kind() == equaln || kind() == unequaln;
  if (eq && (is_interface(ld()) || is_interface(rd())) && is_implicit_pointer_object_type(ld()) &&
      is_implicit_pointer_object_type(rd()) && !equal_defs(ld(), rd())) {
    if (def_is_related(rd(), ld()))
      inserttypeconv(n_.right, ld());
    else
      inserttypeconv(n_.left, rd());
  }
  // Instances and class references are compared as addresses.
  if (eq && classlike(n_.left.get()) && classlike(n_.right.get())) {
    // Both sides become untyped pointers first; otherwise the type test in pointer_pair() would
    // see two different class types and report them.
    inserttypeconv_internal(n_.left, voidpointertype);
    inserttypeconv_internal(n_.right, voidpointertype);
    return pointer_pair();
  }
  report_unsupported(n_);
  return std::nullopt;
}

trule_result tadd_checker::real_division() {
  // Both values carry the same scale factor, and it cancels in a quotient: 3.0000 / 2.0000 is
  // stored as 30000 / 20000, which is 1.5 either way. The type is overwritten rather than
  // converted, since a conversion would change the stored numbers.
  if (is_currency(ld()) && is_currency(rd())) {
    n_.left->resultdef = s64inttype;
    n_.right->resultdef = s64inttype;
  }
  if (current_settings.fputype == fpu_none) {
    message(parser_e_floatingpointnot);
    return rule_ends(cerrornode.create());
  }
  inserttypeconv(n_.right, n_.resultrealdef);
  inserttypeconv(n_.left, n_.resultrealdef);
  return std::nullopt;
}

trule_result tadd_checker::ordinals() {
  if (n_.flags.contains(nf_short_bool)) {
    if (!is_boolean(ld())) inserttypeconv(n_.left, pasbool1type);
    if (!is_boolean(rd())) inserttypeconv(n_.right, pasbool1type);
  }
  if (is_boolean(ld()) && is_boolean(rd())) return booleans();
  if (is_char(ld()) && is_char(rd())) return chars();
  if (is_widechar(ld()) || is_widechar(rd())) {
    if (kind() == addn) {
      // A sum of characters is a concatenation. The left side becomes a string while the right
      // stays a character, the form wide_text() is prepared to fold.
      inserttypeconv(n_.left, cunicodestringtype);
      if (!is_widechar(rd())) inserttypeconv(n_.right, cwidechartype);
      n_.resultdef = cunicodestringtype;
      return std::nullopt;
    }
    if (!is_widechar(ld())) inserttypeconv(n_.left, cwidechartype);
    if (!is_widechar(rd())) inserttypeconv(n_.right, cwidechartype);
    return std::nullopt;
  }
  if (is_currency(ld()) || is_currency(rd())) {
    if (!is_currency(ld())) inserttypeconv(n_.left, s64currencytype);
    if (!is_currency(rd())) inserttypeconv(n_.right, s64currencytype);
    return std::nullopt;
  }
  return integers();
}

trule_result tadd_checker::booleans() {
  const tnodetype t = kind();
  // Kinds placed before ltn in tnodetype are refused for booleans. The replacement by an empty
  // node, given back through rule_ends, keeps completion() from assigning a type to a meaningless
  // operation.
  if (t < ltn) {
    report_unsupported(n_);
    return rule_ends(cnothingnode.create());
  }
  if (t == ltn || t == lten || t == gtn || t == gten) {
    inserttypeconv(n_.left, pasbool1type);
    inserttypeconv(n_.right, pasbool1type);
    return std::nullopt;
  }
  if (t == equaln || t == unequaln) {
    // b = False is not b, b <> False is b.
    tnodeptr* c = n_.left->nodetype == ordconstn    ? &n_.left
                  : n_.right->nodetype == ordconstn ? &n_.right
                                                    : nullptr;
    if (c) {
      const bool zero = node_as<tordconstnode>(*c).value == Tconstexprint(0);
      tnodeptr other = std::move(c == &n_.left ? n_.right : n_.left);
      // b <> True is also not b, and b = True is also b: the operand is negated exactly when "the
      // constant is False" and "the operator is =" are both true or both untrue.
      if (zero == (t == equaln)) return rule_ends(cnotnode.create(std::move(other)));
      return rule_ends(std::move(other));
    }
    inserttypeconv(n_.left, pasbool1type);
    inserttypeconv(n_.right, pasbool1type);
    return std::nullopt;
  }
  // A C boolean may hold any non-zero value for True. An or does no harm, since a set bit stays
  // set, but xor and and can give a wrong zero, so these two go to c_booleans() and or continues
  // with boolean_sizes().
  if ((t == xorn || t == andn) && (is_cbool(ld()) || is_cbool(rd()))) return c_booleans();
  if (t == orn || t == xorn || t == andn) {
    boolean_sizes();
    return std::nullopt;
  }
  report_unsupported(n_);
  return rule_ends(cnothingnode.create());
}

trule_result tadd_checker::c_booleans() {
  n_.resultdef = nullptr;
  tdef* res = nullptr;
  // Brings a C boolean to a Pascal one before the operation. With True stored as 1 in one operand
  // and 2 in the other, a bitwise and would give 0, that is False; after this step both are 1.
  auto to_pascal = [](tnodeptr& side) {
    tnodeptr c = ctypeconvnode.create(std::move(side), pasbool8type);
    node_as<ttypeconvnode>(c).convtype = tc_bool_2_bool;
    side = std::move(c);
    firstpass(side);
  };
  tdef* l0 = ld();
  tdef* r0 = rd();
  if (is_cbool(l0)) {
    to_pascal(n_.left);
    // A null result here means that the right C boolean is wider; the next block then takes its
    // type. At equal size the left type is kept.
    res = (is_cbool(r0) && r0->size() > l0->size()) ? nullptr : l0;
  }
  if (is_cbool(r0)) {
    to_pascal(n_.right);
    if (!res) res = r0;
  }
  if (!res) res = l0;
  // The new node is checked again, but its operands are Pascal booleans now, so it ends in
  // boolean_sizes() and does not come back here. The explicit conversion afterwards restores the C
  // boolean type the program expects.
  tnodeptr inner = caddnode.create(kind(), std::move(n_.left), std::move(n_.right));
  tnodeptr conv = ctypeconvnode.create_explicit(std::move(inner), res);
  node_as<ttypeconvnode>(conv).convtype = tc_bool_2_bool;
  return rule_ends(std::move(conv));
}

void tadd_checker::boolean_sizes() {
  auto convert = [](tnodeptr& side, tdef* to) {
    tnodeptr c = ctypeconvnode.create_internal(std::move(side), to);
    node_as<ttypeconvnode>(c).convtype = tc_bool_2_bool;
    side = std::move(c);
    typecheckpass(side);
  };
  // The smaller operand takes the type of the larger one. At equal size a Pascal boolean gives way
  // to a C boolean, and operands alike in both respects are left as they are.
  if (ld()->size() > rd()->size() || (is_cbool(ld()) && !is_cbool(rd())))
    convert(n_.right, ld());
  else if (ld()->size() < rd()->size() || (is_cbool(rd()) && !is_cbool(ld())))
    convert(n_.left, rd());
}

trule_result tadd_checker::chars() {
  if (kind() == addn) {
    n_.resultdef = cshortstringtype;
    // Two character constants stay characters, because string_consts() folds them as they are.
    // Otherwise the left side becomes a short string and the right remains a character, which
    // first_pass_kinds converts after folding has had its chance.
    if (!is_constcharnode(n_.left.get()) || !is_constcharnode(n_.right.get()))
      inserttypeconv(n_.left, cshortstringtype);
    return std::nullopt;
  }
  if (is_comparison(kind())) return std::nullopt;
  report_unsupported(n_);
  return rule_ends(cnothingnode.create());
}

bool const_within(const tnode* n, const tdef* d) {
  const auto* c = dyn_cast<tordconstnode>(n);
  if (!c) return false;
  const Tconstexprint& v = c->value;
  return v >= as_ord(d).low && v <= as_ord(d).high;
}

trule_result tadd_checker::integers() {
  const tnodetype t = kind();
  tdef* l = ld();
  tdef* r = rd();
  // Two constants are compared by value when they are folded, so they need no common type, and
  // converting one could only change it.
  if (is_constintnode(n_.left.get()) && is_constintnode(n_.right.get()) && is_comparison(t))
    return std::nullopt;
  const bool ints = is_integer(l) && is_integer(r);
  // These operations can be done in a type narrower than the native integer: and in general, and
  // below 64 bits also the comparisons, or and xor of operands with the same signedness.
  // Everything else goes through the conversions to 64-bit or native integers further down.
  const bool common = ints && (t == andn || ((is_comparison(t) || t == orn || t == xorn) && !is_64bitint(l) &&
                                             !is_64bitint(r) && is_signed(l) == is_signed(r)));
  if (common) {
    // Operands of different signedness get this far with and alone. A signed one beside an
    // unsigned type of at least 32 bits and no smaller size takes that unsigned type, so signed 32
    // bits and unsigned 32 bits are masked as unsigned 32 bits. In other cases get_common_intdef
    // finds a type for both.
    const bool r_wide = is_32bitint(r) || is_64bitint(r);
    const bool l_wide = is_32bitint(l) || is_64bitint(l);
    if (r_wide && l->size() <= r->size() && !is_signed(r) && is_signed(l))
      inserttypeconv_internal(n_.left, r);
    else if (l_wide && r->size() <= l->size() && !is_signed(l) && is_signed(r))
      inserttypeconv_internal(n_.right, l);
    else {
      tdef* c = get_common_intdef(&as_ord(l), &as_ord(r), true);
      inserttypeconv(n_.left, c);
      inserttypeconv(n_.right, c);
    }
    return std::nullopt;
  }
  // In a comparison of mixed signedness a constant that fits the other operand's type takes that
  // type. An unsigned byte compared with a signed constant 10 stays a byte comparison; with -1,
  // which lies outside 0..255, it goes on to the wider signed types below.
  if (ints && is_comparison(t) && is_signed(l) != is_signed(r)) {
    if (const_within(n_.left.get(), r)) {
      inserttypeconv(n_.left, r);
      return std::nullopt;
    }
    if (const_within(n_.right.get(), l)) {
      inserttypeconv(n_.right, l);
      return std::nullopt;
    }
  }
  // Signed 64 bits win when either side has them, even beside an unsigned 64-bit operand; after
  // that unsigned 64 bits win.
  if (ordtype_of(l) == s64bit || ordtype_of(r) == s64bit) {
    if (ordtype_of(l) != s64bit) inserttypeconv(n_.left, s64inttype);
    if (ordtype_of(rd()) != s64bit) inserttypeconv(n_.right, s64inttype);
  } else if (ordtype_of(l) == u64bit || ordtype_of(r) == u64bit) {
    if (ordtype_of(l) != u64bit) inserttypeconv(n_.left, u64inttype);
    if (ordtype_of(rd()) != u64bit) inserttypeconv(n_.right, u64inttype);
  } else if (!is_signed(l) && !is_signed(r) && t != subn) {
    // Two unsigned operands are computed unsigned, except in a difference: with two bytes 3 - 5
    // has to give -2, so subtraction takes the signed branch.
    inserttypeconv(n_.right, uinttype);
    inserttypeconv(n_.left, uinttype);
  } else {
    inserttypeconv(n_.right, sinttype);
    inserttypeconv(n_.left, sinttype);
  }
  return std::nullopt;
}

bool extended_syntax() { return current_settings.module_switches.contains(ms_extended_syntax); }

trule_result tadd_checker::pointer_pair() {
  if (is_chararray(rd()))
    inserttypeconv(n_.right, charpointertype);
  else if (is_chararray(ld()))
    inserttypeconv(n_.left, charpointertype);
  const bool allowed = extended_syntax() || n_.flags.contains(nf_internal);
  switch (kind()) {
    case subn: {
      if (!allowed)
        report_unsupported(n_);
      else
        untyped_pointer_adjustment(true);
      auto* pd = cast<tpointerdef>(rd());
      tdef* restype = pd->pointer_subtraction_result_type();
      tnodeptr repl;
      // The difference of two pointers counts elements. The node is copied, marked as a plain
      // difference of bytes and divided by the element size: addresses 1016 and 1000 with elements
      // of 4 bytes give 16 div 4 = 4. The mark keeps the copy from being wrapped in a second
      // division, and a size of 1 or less needs none.
      if (!n_.flags.contains(nf_has_pointerdiv) && pd->pointeddef && pd->pointeddef->size() > 1) {
        tnodeptr copy = n_.getcopy();
        copy->flags.include(nf_has_pointerdiv);
        copy->resultdef = restype;
        repl =
            cmoddivnode.create(divn, std::move(copy),
                               cordconstnode.create(Tconstexprint(pd->pointeddef->size()), restype, false));
      }
      n_.resultdef = restype;
      return rule_ends(std::move(repl));
    }
    case ltn:
    case lten:
    case gtn:
    case gten:
      if (!allowed)
        report_unsupported(n_);
      else
        untyped_pointer_adjustment(false);
      break;
    case equaln:
    case unequaln:
      untyped_pointer_adjustment(false);
      // The line before has dealt with incompatible pointer types. From here on just the addresses
      // count, so both sides are given one common pointer type.
      inserttypeconv_internal(n_.right, charpointertype);
      inserttypeconv_internal(n_.left, charpointertype);
      break;
    default: report_unsupported(n_);
  }
  return std::nullopt;
}

void tadd_checker::untyped_pointer_adjustment(bool warn) {
  // An untyped pointer takes the type of the other side, so that element sizes come from the typed
  // one. With two untyped pointers this branch converts the right one to the type it has. Two
  // typed pointers must have equal types, or an error is reported.
  if (is_voidpointer(rd())) {
    if (warn && is_big_untyped_addrnode(n_.right.get()))
      cgmessage1(type_w_arithmeticuntypedpointer, node2opstr(kind()));
    inserttypeconv(n_.right, ld());
  } else if (is_voidpointer(ld())) {
    inserttypeconv(n_.left, rd());
  } else if (!equal_defs(ld(), rd())) {
    incompatibletypes(ld(), rd());
  }
}

enum class tstringkind { unicode, wide, ansi, longstr, shortstr };

bool declared_codepage(const tdef* d) {
  if (!is_ansistring(d)) return false;
  const uint16_t cp = cast<tstringdef>(d)->encoding;
  // These two encodings do not count as declared: in strings() such an operand gives way to a side
  // that names its own code page.
  return cp != CP_ACP && cp != CP_NONE;
}

tstringkind string_kind_of(const tnode* l, const tnode* r) {
  // The kinds are tried from the widest to the narrowest, and one operand is enough to decide, so
  // that no character is lost in a conversion: an ansi string plus a unicode string is done in
  // unicode, and short strings remain for what nothing else claimed.
  const tdef* ld = l->resultdef;
  const tdef* rd = r->resultdef;
  const bool longstrings = current_settings.localswitches.contains(ls_refcounted_strings);
  auto either = [&](bool (*pred)(const tdef*)) { return pred(ld) || pred(rd); };
  auto widechars = [](const tnode* p) {
    const tdef* d = p->resultdef;
    return is_pwidechar(d) || is_widechararray(d) || is_open_widechararray(d) || p->nodetype == stringconstn;
  };
  if (either(is_unicodestring) || (current_settings.modeswitches.contains(m_unicodestrings) && longstrings &&
                                   (widechars(l) || widechars(r))))
    return tstringkind::unicode;
  if (either(is_widestring) || either(is_pwidechar) || either(is_widechararray) || either(is_widechar) ||
      either(is_open_widechararray))
    return tstringkind::wide;
  auto longlike = [](const tnode* p) {
    const tdef* d = p->resultdef;
    return is_pchar(d) || p->nodetype == stringconstn;
  };
  // A character array that may hold more than a short string takes the
  // long form whatever the string switches say, so that no character of
  // it is lost.
  auto longarray = [](const tdef* d) {
    return (is_chararray(d) && d->size() >= 256) || is_open_chararray(d);
  };
  if (either(is_ansistring) || either(longarray) || (longstrings && (longlike(l) || longlike(r))))
    return tstringkind::ansi;
  if (either(is_longstring)) return tstringkind::longstr;
  return tstringkind::shortstr;
}

trule_result tadd_checker::strings() {
  if (kind() != addn && !is_comparison(kind())) {
    report_unsupported(n_);
    return std::nullopt;
  }
  auto unless = [](tnodeptr& side, bool (*pred)(const tdef*), tdef* to) {
    if (!pred(side->resultdef)) inserttypeconv(side, to);
  };
  switch (string_kind_of(n_.left.get(), n_.right.get())) {
    case tstringkind::shortstr:
      unless(n_.left, is_shortstring, cshortstringtype);
      // A character on the right is left alone here. The folder can join it to a string constant
      // as it is, and first_pass_kinds converts it if it is still there later.
      if (!is_shortstring(rd()) && !is_char(rd())) inserttypeconv(n_.right, cshortstringtype);
      break;
    case tstringkind::longstr:
      unless(n_.right, is_longstring, clongstringtype);
      unless(n_.left, is_longstring, clongstringtype);
      break;
    case tstringkind::ansi:
      // If just one side declares a code page, the other is converted to that side's type. If both
      // or neither do, a side that is already an ansi string keeps its type, and the rest take the
      // default one.
      if (declared_codepage(ld()) && !declared_codepage(rd())) {
        inserttypeconv(n_.right, ld());
      } else if (declared_codepage(rd()) && !declared_codepage(ld())) {
        inserttypeconv(n_.left, rd());
      } else {
        unless(n_.left, is_ansistring, getansistringdef());
        unless(n_.right, is_ansistring, getansistringdef());
      }
      break;
    case tstringkind::wide:
      unless(n_.right, is_widestring, cwidestringtype);
      unless(n_.left, is_widestring, cwidestringtype);
      break;
    case tstringkind::unicode:
      unless(n_.right, is_unicodestring, cunicodestringtype);
      unless(n_.left, is_unicodestring, cunicodestringtype);
      break;
  }
  return std::nullopt;
}

bool pointer_math_allowed(const tdef* d) {
  if (is_pchar(d) || is_chararray(d) || is_open_chararray(d) || is_widechararray(d) ||
      is_open_widechararray(d))
    return true;
  // Character pointers and arrays were accepted above whatever the switches say. Another pointer
  // needs the switch in force at the operation or the mark on its own type.
  if (current_settings.localswitches.contains(ls_pointermath)) return true;
  return isa<tpointerdef>(d) && cast<tpointerdef>(d)->has_pointer_math;
}

void tadd_checker::scale_offset(tnodeptr& offset, const tdef* pointer) {
  int64_t size = 1;
  if (const auto* ptr = dyn_cast<tpointerdef>(pointer)) {
    const tdef* pd = ptr->pointeddef;
    size = pd ? pd->size() : 1;
  }
  if (size <= 1) return;
  // p + 3 with elements of 4 bytes has to move by 3 * 4 = 12, so the offset is multiplied here. A
  // pointer without a known element type counts as size 1 and returns before this. The offset's
  // type is read first, because the next line moves the offset away.
  tdef* inttype = offset->resultdef;
  offset = caddnode.create(muln, std::move(offset), cordconstnode.create(Tconstexprint(size), inttype, true));
  typecheckpass(offset);
}

trule_result tadd_checker::pointer_arithmetic(bool& applied) {
  applied = true;
  const bool allowed_syntax = extended_syntax() || n_.flags.contains(nf_internal);
  auto zero_based = [](const tdef* d, const tnode* other) {
    return is_zero_based_array(d) && other->nodetype != stringconstn;
  };
  if (rd()->typ == pointerdef || zero_based(rd(), n_.left.get())) {
    if (rd()->typ != pointerdef) {
      n_.resultdef = tpointerdef::getreusable(cast<tarraydef>(rd())->elementdef());
      inserttypeconv(n_.right, n_.resultdef);
    } else {
      n_.resultdef = rd();
    }
    // rd() is read after the conversion above, so an array operand has become a pointer by now and
    // the cast to a pointer type holds.
    inserttypeconv(n_.left, cast<tpointerdef>(rd())->pointer_arithmetic_int_type());
    // With the pointer on the right just a sum makes sense. With the pointer on the left, in the
    // next block, a difference is allowed too.
    if (kind() != addn) {
      report_unsupported(n_);
      return std::nullopt;
    }
    if (n_.right->nodetype == niln)
      cgmessage3(type_e_operationnotsupported, node2opstr(kind()), ld()->Typename(), "NIL");
    if (!allowed_syntax || !pointer_math_allowed(rd())) report_unsupported(n_);
    scale_offset(n_.left, rd());
    return std::nullopt;
  }
  if (ld()->typ == pointerdef || zero_based(ld(), n_.right.get())) {
    if (ld()->typ != pointerdef) {
      n_.resultdef = tpointerdef::getreusable(cast<tarraydef>(ld())->elementdef());
      inserttypeconv(n_.left, n_.resultdef);
    } else {
      n_.resultdef = ld();
    }
    inserttypeconv(n_.right, cast<tpointerdef>(ld())->pointer_arithmetic_int_type());
    if (kind() != addn && kind() != subn) {
      report_unsupported(n_);
      return std::nullopt;
    }
    if (n_.left->nodetype == niln)
      cgmessage3(type_e_operationnotsupported, node2opstr(kind()), "NIL", rd()->Typename());
    if (!allowed_syntax || !pointer_math_allowed(ld())) report_unsupported(n_);
    if (is_big_untyped_addrnode(n_.left.get()))
      cgmessage1(type_w_arithmeticuntypedpointer, node2opstr(kind()));
    scale_offset(n_.right, ld());
    return std::nullopt;
  }
  applied = false;
  return std::nullopt;
}

namespace {

// The code address of a routine-variable value that also holds a frame
// (or object) pointer.
void code_address_of(tnodeptr& side) {
  side = genloadfield(ctypeconvnode.create_internal(std::move(side), methodpointertype), "$proc");
  typecheckpass(side);
}

bool is_procvar(const tdef* d) { return d && d->typ == procvardef; }

bool addressonly(const tdef* d) { return cast<tabstractprocdef>(d)->is_addressonly(); }

}  // namespace

// Concatenation of dynamic arrays (the other operand becomes the dynamic
// array's type), their comparisons with each other and with nil.
trule_result tadd_checker::dynamic_arrays(bool& applied) {
  const bool ldyn = is_dynamic_array(ld()), rdyn = is_dynamic_array(rd());
  applied = true;
  // The operand that is no dynamic array, such as an array constructor, takes the type of the one
  // that is. ld() and rd() are read again at each step, so the second test sees the result of the
  // first.
  if (kind() == addn && (ldyn || rdyn)) {
    if (!ldyn) inserttypeconv(n_.left, rd());
    if (!rdyn) inserttypeconv(n_.right, ld());
    return std::nullopt;
  }
  if ((ldyn && (rdyn || n_.right->nodetype == niln)) || (rdyn && n_.left->nodetype == niln)) {
    if (kind() != equaln && kind() != unequaln) report_unsupported(n_);
    if (n_.left->nodetype == niln)
      inserttypeconv_explicit(n_.left, rd());
    else
      inserttypeconv_explicit(n_.right, ld());
    return std::nullopt;
  }
  applied = false;
  return std::nullopt;
}

trule_result tadd_checker::procvar_with_nil(bool& applied) {
  applied = (is_procvar(ld()) && n_.right->nodetype == niln) || (is_procvar(rd()) && n_.left->nodetype == niln);
  if (!applied) return std::nullopt;
  if (kind() != equaln && kind() != unequaln) report_unsupported(n_);
  // Against nil the code address alone decides; the object or frame half of the value plays no
  // part, so it is cut off here. A plain routine variable is just an address and needs no such
  // step.
  if (is_procvar(rd()) && !addressonly(rd())) code_address_of(n_.right);
  if (is_procvar(ld()) && !addressonly(ld())) code_address_of(n_.left);
  if (n_.left->nodetype == niln)
    inserttypeconv_explicit(n_.left, rd());
  else
    inserttypeconv_explicit(n_.right, ld());
  return std::nullopt;
}

trule_result tadd_checker::two_procvars(bool& applied) {
  applied = is_procvar(ld()) && is_procvar(rd()) && equal_defs(ld(), rd());
  if (!applied) return std::nullopt;
  if (kind() != equaln && kind() != unequaln) {
    report_unsupported(n_);
    return std::nullopt;
  }
  // Two method pointers are the same when both the code and the object are:
  // the values are read once into temporaries, then compared half by half.
  if (is_methodpointer(rd())) {
    tstatementnode* last = nullptr;
    auto block = internalstatements(last);
    auto keep = [&](tnodeptr& side) {
      auto temp = ctempcreatenode.create(methodpointertype, methodpointertype->size(), tt_persistent, false);
      ttempcreatenode* t = temp.get();
      addstatement(last, std::move(temp));
      addstatement(last, cassignmentnode.create(ctemprefnode.create(t),
                                                ctypeconvnode.create_internal(std::move(side), methodpointertype)));
      return t;
    };
    ttempcreatenode* tl = keep(n_.left);
    ttempcreatenode* tr = keep(n_.right);
    auto half = [](ttempcreatenode* t, const char* name) { return genloadfield(ctemprefnode.create(t), name); };
    // The code address alone would not do: the same method of two objects of one class has one
    // code address and two different $self values.
    tnodeptr same = caddnode.create(andn, caddnode.create(equaln, half(tl, "$proc"), half(tr, "$proc")),
                                    caddnode.create(equaln, half(tl, "$self"), half(tr, "$self")));
    if (kind() == unequaln) same = cnotnode.create(std::move(same));
    auto answer = ctempcreatenode.create(pasbool1type, pasbool1type->size(), tt_persistent, false);
    ttempcreatenode* ta = answer.get();
    addstatement(last, std::move(answer));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(ta), std::move(same)));
    addstatement(last, ctempdeletenode.create(tl));
    addstatement(last, ctempdeletenode.create(tr));
    // The answer is still read by the last statement of the block, so its temporary is not deleted
    // outright like the other two but turned into a normal one. The final reference makes it the
    // value of the block.
    addstatement(last, ctempdeletenode.create_normal_temp(ta));
    addstatement(last, ctemprefnode.create(ta));
    return rule_ends(std::move(block));
  }
  // A nested routine variable: the code addresses are compared.
  if (!addressonly(rd())) {
    code_address_of(n_.right);
    code_address_of(n_.left);
  } else {
    inserttypeconv_internal(n_.right, voidcodepointertype);
    inserttypeconv_internal(n_.left, voidcodepointertype);
  }
  return std::nullopt;
}

trule_result tadd_checker::sets() {
  switch (kind()) {
    case addn:
    case muln:
    case subn:
    case symdifn:
    case lten:
    case gten:
    case equaln:
    case unequaln: break;
    default: cgmessage(type_e_operationnotimplemented);
  }
  const bool relement = n_.right->nodetype == setelementn;
  if ((rd()->typ == setdef || relement) && !equal_defs(ld(), rd())) {
    auto* ls = cast<tsetdef>(ld());
    const auto* rs = dyn_cast<tsetdef>(rd());
    // A set without an element type, such as an empty constant, takes the other side's type.
    // Otherwise the side whose range fits in the other's is converted to it, and the left is tried
    // first.
    if (rs && rs->elementdef && (!ls->elementdef || is_in_limit(ld(), rd()))) {
      inserttypeconv(n_.left, rd());
    } else if ((rs && (!rs->elementdef || is_in_limit(rd(), ld()))) ||
               (!rs && ls->elementdef && is_in_limit(rd(), ls->elementdef))) {
      inserttypeconv(n_.right, relement ? ls->elementdef : ld());
    } else {
      // Neither range contains the other, so a new set type wide enough for both is made and both
      // sides are converted to it. A single element takes its element type instead of the set
      // type.
      tdef* cover = covering_set(ls);
      inserttypeconv(n_.left, cover);
      inserttypeconv(n_.right, relement ? cast<tsetdef>(cover)->elementdef : cover);
    }
  }
  if (rd()->typ != setdef && n_.right->nodetype != setelementn) cgmessage(type_e_typemismatch);
  return std::nullopt;
}

// A set type holding both operands' ranges.
tdef* tadd_checker::covering_set(const tsetdef* ls) {
  const auto* rs = dyn_cast<tsetdef>(rd());
  int64_t rlo = 0;
  int64_t rhi = 0;
  if (!rs) {
    Tconstexprint lo, hi;
    getrange(rd(), lo, hi);
    rlo = lo.svalue();
    rhi = hi.svalue();
  } else if (rs->elementdef) {
    rlo = rs->setbase;
    rhi = rs->setmax;
  } else {
    rlo = ls->setbase;
    rhi = ls->setmax;
  }
  // A set without an element type takes the other side's range, so it cannot widen the result.
  // Otherwise the lower low bound and the higher high bound are used: 0..10 and 5..20 give 0..20.
  int64_t llo = ls->elementdef ? ls->setbase : rlo;
  int64_t lhi = ls->elementdef ? ls->setmax : rhi;
  return csetdef.create(ls->elementdef, std::min(llo, rlo), std::max(lhi, rhi), true);
}

trule_result tadd_checker::other_kinds() {
  // Each rule reports through applied whether it took the node. Its result cannot say so, because
  // std::nullopt also stands for "handled, go on to completion".
  bool applied = false;
  trule_result r = procvar_with_nil(applied);
  if (applied) return r;
  r = dynamic_arrays(applied);
  if (applied) return r;
  // Vectors are tried before pointer_arithmetic(), which would take a zero-based array for the
  // address of its first element.
  if (current_settings.global_switches.contains(gs_support_vectors) && is_vector(ld()) && is_vector(rd()) &&
      equal_defs(ld(), rd())) {
    if (!vector_operation_allowed(kind(), cast<tarraydef>(ld())->elementdef())) report_unsupported(n_);
    n_.resultdef = ld();
    return std::nullopt;
  }
  r = pointer_arithmetic(applied);
  if (applied) return r;
  r = two_procvars(applied);
  if (applied) return r;
  if (ld()->typ == enumdef && rd()->typ == enumdef) {
    if (allowenumop(kind()) || n_.flags.contains(nf_internal))
      inserttypeconv(n_.right, ld());
    else
      report_unsupported(n_);
    return std::nullopt;
  }
  // What no rule claimed is tried as native integers, and an operand that cannot be converted to
  // one fails in the conversion.
  inserttypeconv(n_.left, sinttype);
  inserttypeconv(n_.right, sinttype);
  return std::nullopt;
}

tnodeptr tadd_checker::completion() {
  bool res = false;
  // res tells which of the two warnings fits: the comparison comes out True or False for the whole
  // range of the operand. Comparisons the compiler built itself give no warning.
  if (is_comparison(kind()) && n_.cmp_of_disjunct_ranges(res) && !n_.flags.contains(nf_internal))
    cgmessage(res ? type_w_comparisonmightalways2 : type_w_comparisonmightalways);
  // A type set by one of the rules is kept. An ansi string sum that is the whole right side of an
  // assignment takes the type of the target, which later lets direct_assignment_of() find equal
  // types and the concatenation write straight into the target.
  if (!n_.resultdef) {
    if (kind() == addn && is_shortstring(ld()))
      n_.resultdef = cshortstringtype;
    else if (is_comparison(kind()))
      n_.resultdef = pasbool1type;
    else if (kind() == slashn)
      n_.resultdef = n_.resultrealdef;
    else if (kind() == addn && is_ansistring(ld()) && aktassignmentnode &&
             aktassignmentnode->right.get() == &n_ && is_ansistring(aktassignmentnode->left->resultdef))
      n_.resultdef = aktassignmentnode->left->resultdef;
    else
      n_.resultdef = ld();
  }
  if (tnodeptr r = currency_product()) return r;
  if (errorcount() == 0) return n_.simplify(false);
  return nullptr;
}

// A product of two scaled currency values is scaled back once.
tnodeptr tadd_checker::currency_product() {
  // A currency value is stored times 10000, so a product carries the factor twice: 2.5 * 4 is
  // 25000 * 40000 = 1000000000, and dividing by 10000 once gives 100000, which stands for 10.0000.
  // A node marked nf_is_currency has been through this and is left alone.
  if (n_.flags.contains(nf_is_currency) || kind() != muln || !is_currency(n_.resultdef)) return nullptr;
  const Tconstexprint scale(int64_t{10000});
  auto scaled_const = [&](tnodeptr& side) {
    if (side->nodetype != ordconstn || !is_currency(side->resultdef)) return false;
    Tconstexprint& v = node_as<tordconstnode>(side).value;
    // A constant without decimal places can lose the factor itself, which saves the division:
    // 40000, which stands for 4, becomes 4, and 25000 * 4 = 100000 is already right. The change is
    // made in the constant node.
    if (!(v % scale == Tconstexprint(int64_t{0}))) return false;
    v = v / scale;
    return true;
  };
  // The || stops at the first constant that could be reduced. Taking the factor out of both sides
  // would scale the product down twice.
  if (scaled_const(n_.left) || scaled_const(n_.right)) return nullptr;
  // An operand that is itself a conversion times 10000 loses the factor.
  auto unscaled = [&](tnodeptr& side) {
    if (side->nodetype != muln || !is_currency(side->resultdef)) return false;
    auto& m = node_as<tbinarynode>(side);
    if (m.right->nodetype != ordconstn || !is_currency(m.right->resultdef) ||
        !(node_as<tordconstnode>(m.right).value == scale) || m.left->nodetype != typeconvn ||
        !is_currency(m.left->resultdef))
      return false;
    tnodeptr conv = m.left->getcopy();
    conv->flags.include(nf_is_currency);
    side = std::move(conv);
    return true;
  };
  if (unscaled(n_.right) || unscaled(n_.left)) return nullptr;
  tnodeptr copy = n_.getcopy();
  tnodeptr r = cmoddivnode.create(divn, std::move(copy), cordconstnode.create(scale, s64currencytype, false));
  r->flags.include(nf_is_currency);
  return r;
}

}  // namespace

// Split in two so that the second half can also be run on its own when the operands have already
// been checked.
tnodeptr taddnode::pass_typecheck() {
  typecheckpass(left);
  typecheckpass(right);
  return pass_typecheck_internal();
}

tnodeptr taddnode::pass_typecheck_internal() { return tadd_checker(*this).run(); }

// ---------------------------------------------------------------------------
// First pass

namespace {

// The location of a comparison by the operand's size.
TCGLoc size_rule(const tdef* ld) { return ld->size() <= 8 ? LOC_FLAGS : LOC_JUMP; }

bool fits_32bits(const Tconstexprint& v, bool issigned) {
  if (issigned)
    return v >= Tconstexprint(int64_t{-2147483647 - 1}) && v <= Tconstexprint(int64_t{2147483647});
  return v >= Tconstexprint(int64_t{0}) && v <= Tconstexprint(uint64_t{4294967295u});
}

// Looks under a conversion for an integer narrower than 64 bits. Null means that there is no such
// conversion, so the operand may need its full width in a product.
const tnode* narrow_operand(const tnode* n) {
  const auto* conv = dyn_cast<ttypeconvnode>(n);
  if (!conv) return nullptr;
  const tnode* inner = conv->left.get();
  if (!inner || !inner->resultdef || !is_integer(inner->resultdef) || is_64bit(inner->resultdef))
    return nullptr;
  return inner;
}

// The 2^k of a muln by a power of two becomes a shift by k.
tnodeptr mul_to_shift(taddnode& n) {
  auto power = [](const tnode* p, int32_t& k) {
    const auto* c = dyn_cast<tordconstnode>(p);
    if (!c) return false;
    const Tconstexprint& v = c->value;
    // A power of two has a single bit set, so clearing the lowest bit leaves nothing: 8 and 7 is
    // 0, whereas 6 and 5 is 4. Zero would pass this test as well and is excluded separately.
    if (v.overflow || v.isnegative() || v.uvalue == 0 || (v.uvalue & (v.uvalue - 1)) != 0) return false;
    k = 0;
    // Counts how often the value can be halved before it reaches 1: 8, 4, 2, 1 takes three steps,
    // so multiplying by 8 becomes a shift by 3.
    for (uint64_t x = v.uvalue; x > 1; x >>= 1) ++k;
    return true;
  };
  int32_t k = 0;
  const bool lpow = power(n.left.get(), k);
  if (!lpow && !power(n.right.get(), k)) return nullptr;
  inserttypeconv_internal(n.left, n.resultdef);
  inserttypeconv_internal(n.right, n.resultdef);
  tnodeptr& c = lpow ? n.left : n.right;
  // The conversion inserted above may have wrapped the constant in another node. Then its value
  // cannot be replaced by the shift count, and the multiplication stays.
  if (c->nodetype != ordconstn) return nullptr;
  node_as<tordconstnode>(c).value = Tconstexprint(int64_t{k});
  tnodeptr shift = lpow ? cshlshrnode.create(shln, std::move(n.right), std::move(n.left))
                        : cshlshrnode.create(shln, std::move(n.left), std::move(n.right));
  shift->resultdef = n.resultdef;
  return shift;
}

tnodeptr ordinal_pass(taddnode& n) {
  const tdef* ld = n.left->resultdef;
  const tnodetype t = n.nodetype;
  const bool overflowcheck = n.localswitches.contains(ls_check_overflow);
  // A shift cannot report that bits were lost, so with overflow checking the multiplication has to
  // remain one.
  if (!overflowcheck && t == muln)
    if (tnodeptr s = mul_to_shift(n)) return s;
  if (is_boolean(ld) && is_boolean(n.right->resultdef)) {
    // Short-circuit evaluation ends in jumps and leaves no value. Evaluated fully, a comparison
    // ends in the processor flags and a logical operation in a register.
    if (doshortbooleval(&n))
      n.expectloc = LOC_JUMP;
    else
      n.expectloc = is_comparison(t) ? LOC_FLAGS : LOC_REGISTER;
    return nullptr;
  }
  if (is_char(ld)) {
    // By now a sum of characters has become a string operation or a constant, so meeting one here
    // means that the type check was bypassed.
    if (t == addn) internalerror(200103291);
    n.expectloc = LOC_FLAGS;
    return nullptr;
  }
  // try_make_mul32to64 rewrites the operands when it succeeds, so it must stay the last part of
  // this test and run just when its result is wanted.
  if (t == muln && is_64bitint(n.resultdef) && !n.use_generic_mul32to64() && n.try_make_mul32to64()) {
    n.expectloc = LOC_REGISTER;
    return nullptr;
  }
  const tordtype ot = ordtype_of(ld);
  // With overflow checking a 64-bit product is handed to a helper. For sums and differences
  // first_add64bitint returns null, and they are computed in a register like other integers.
  if ((ot == u64bit || ot == s64bit || ot == scurrency) && overflowcheck &&
      (t == addn || t == muln || t == subn)) {
    if (tnodeptr r = n.first_add64bitint()) return r;
    n.expectloc = LOC_REGISTER;
    return nullptr;
  }
  n.expectloc = is_arithmetic(t) ? LOC_REGISTER : size_rule(ld);
  return nullptr;
}

tnodeptr pointer_pass(taddnode& n) {
  return is_arithmetic(n.nodetype) ? n.first_addpointer() : n.first_cmppointer();
}

// a op b of two vectors (-Sv), which no instruction here computes whole:
// a temporary of the vector type filled element by element (in a loop
// beyond a few elements).  An operand that is no plain variable is first
// evaluated once into a temporary of its own.
tnodeptr vector_operation(taddnode& n) {
  auto* ad = cast<tarraydef>(n.resultdef);
  tdef* element = ad->elementdef();
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  std::vector<ttempcreatenode*> temps;
  auto operand = [&](tnodeptr& side) -> tnodeptr {
    if (side->nodetype == loadn && !might_have_sideeffects(side.get())) return std::move(side);
    auto t = ctempcreatenode.create(side->resultdef, side->resultdef->size(), tt_persistent, false);
    ttempcreatenode* temp = t.get();
    addstatement(last, std::move(t));
    addstatement(last, cassignmentnode.create(ctemprefnode.create(temp), std::move(side)));
    temps.push_back(temp);
    return ctemprefnode.create(temp);
  };
  tnodeptr l = operand(n.left);
  tnodeptr r = operand(n.right);
  auto res = ctempcreatenode.create(ad, ad->size(), tt_persistent, false);
  ttempcreatenode* result = res.get();
  addstatement(last, std::move(res));
  // res[i] := a[i] op b[i], wrapped into the element type as the vector
  // instructions of other targets do.
  auto element_op = [&](const std::function<tnodeptr()>& index) -> tnodeptr {
    // Copies are used because this is built anew for each element, or once for the loop body,
    // while l and r serve as patterns.
    tnodeptr op = caddnode.create(n.nodetype, cvecnode.create(l->getcopy(), index()),
                                  cvecnode.create(r->getcopy(), index()));
    op->localswitches.exclude(ls_check_overflow);
    return cassignmentnode.create(cvecnode.create(ctemprefnode.create(result), index()),
                                  ctypeconvnode.create_internal(std::move(op), element));
  };
  const int64_t count = ad->high_range - ad->low_range + 1;
  if (count <= 16) {
    for (int64_t i = ad->low_range; i <= ad->high_range; ++i)
      addstatement(last,
                   element_op([&] { return cordconstnode.create(Tconstexprint(i), ad->range_def, false); }));
  } else {
    // The loop variable has the index type of the array and is released after the loop. The body
    // is the same assignment as in the unrolled form, with the variable in place of the constant
    // index.
    auto lv = ctempcreatenode.create(ad->range_def, ad->range_def->size(), tt_persistent, true);
    ttempcreatenode* loopvar = lv.get();
    addstatement(last, std::move(lv));
    tnodeptr body = element_op([&] { return ctemprefnode.create(loopvar); });
    addstatement(last,
                 cfornode.create(ctemprefnode.create(loopvar),
                                 cordconstnode.create(Tconstexprint(ad->low_range), ad->range_def, false),
                                 cordconstnode.create(Tconstexprint(ad->high_range), ad->range_def, false),
                                 std::move(body), false));
    addstatement(last, ctempdeletenode.create(loopvar));
  }
  for (ttempcreatenode* t : temps) addstatement(last, ctempdeletenode.create(t));
  // The result is read once more by the statement after this one, so it becomes a normal temporary
  // instead of being deleted like the operand copies before it.
  addstatement(last, ctempdeletenode.create_normal_temp(result));
  addstatement(last, ctemprefnode.create(result));
  return block;
}

tnodeptr first_pass_kinds(taddnode& n) {
  const tdef* ld = n.left->resultdef;
  const tdef* rd = n.right->resultdef;
  const tnodetype t = n.nodetype;
  // The test of the result type keeps this to operations that give a vector; a comparison has
  // another result type and goes on below.
  if (current_settings.global_switches.contains(gs_support_vectors) && is_vector(ld) && is_vector(rd) &&
      n.resultdef == ld)
    return vector_operation(n);
  if (t == slashn) {
    n.expectloc = LOC_FPUREGISTER;
    return nullptr;
  }
  if (is_orddef(ld) && is_orddef(rd)) return ordinal_pass(n);
  if (ld->typ == setdef) {
    const bool elementrange = isa<tsetelementnode>(n.right) && cast<tsetelementnode>(*n.right).right;
    // Small sets are handled in registers. A larger set, or the insertion of a whole range such as
    // i..j, goes to a run-time helper, for which first_addset builds the call.
    if (!is_smallset(ld) || elementrange) {
      if (tnodeptr r = n.first_addset()) return r;
      n.expectloc = LOC_CREFERENCE;
    } else {
      n.expectloc = is_comparison(t) ? LOC_FLAGS : LOC_REGISTER;
    }
    return nullptr;
  }
  if (is_pchar(ld)) return pointer_pass(n);
  if (ld->typ == stringdef) {
    // Converts the character that strings() left on the right side. It needs its own first pass,
    // because the one pass_1 ran on this operand came before the conversion.
    if (is_shortstring(ld) && is_char(rd)) {
      inserttypeconv(n.right, cshortstringtype);
      firstpass(n.right);
    }
    n.expectloc = is_longstring(ld) ? LOC_REFERENCE : LOC_REGISTER;
    return n.first_addstring();
  }
  if (ld->typ == floatdef || rd->typ == floatdef) {
    n.expectloc = is_arithmetic(t) ? LOC_FPUREGISTER : LOC_FLAGS;
    return n.try_fma(ld, rd);
  }
  if (ld->typ == pointerdef) return pointer_pass(n);
  if (is_implicit_pointer_object_type(ld)) {
    n.expectloc = size_rule(ld);
    return nullptr;
  }
  // Class references and enumerations compare in registers.
  if (ld->typ == classrefdef || ld->typ == enumdef) {
    n.expectloc = size_rule(ld);
    return nullptr;
  }
  if (rd->typ == pointerdef) return n.first_addpointer();
  if (is_dynamic_array(ld) || is_dynamic_array(rd)) return n.first_adddynarray();
  n.expectloc = LOC_REGISTER;
  return nullptr;
}

}  // namespace

namespace {

bool is_small_setconst(const tnode* p) {
  return isa<tsetconstnode>(p) && cast<tsetconstnode>(p)->elements() <= 4;
}

// (s * c) = [] or (s * c) <> [] with a constant c of few elements becomes a
// chain of in tests of the elements of c.
tnodeptr set_comparison_rewrite(taddnode& n) {
  // With c = [1, 5], (s * c) <> [] becomes (1 in s) or (5 in s), and with = the whole chain is
  // negated. Small sets are left out here; first_pass_kinds compares them in flags.
  if (!opt_on(cs_opt_level1) || (n.nodetype != equaln && n.nodetype != unequaln) ||
      n.left->resultdef->typ != setdef || is_smallset(n.left->resultdef))
    return nullptr;
  const auto is_product = [](const tnode* p) {
    if (p->nodetype != muln) return false;
    const auto& m = cast<tbinarynode>(*p);
    return is_small_setconst(m.right.get()) || is_small_setconst(m.left.get());
  };
  tnode* product = nullptr;
  if (is_emptyset(n.right.get()) && is_product(n.left.get()))
    product = n.left.get();
  else if (is_emptyset(n.left.get()) && is_product(n.right.get()))
    product = n.right.get();
  if (!product) return nullptr;
  auto& m = cast<tbinarynode>(*product);
  const bool constright = is_small_setconst(m.right.get());
  const auto& c = cast<tsetconstnode>(constright ? *m.right : *m.left);
  const tnode* tested = constright ? m.left.get() : m.right.get();
  // The tested set is copied into each of the in tests, so it may be evaluated up to four times.
  if (might_have_sideeffects(tested)) return nullptr;
  tdef* elemdef = c.typedef_->elementdef;
  tnodeptr chain;
  for (int v = 0; v < 256; ++v) {
    // Element v is bit v mod 8 of byte v div 8: element 10 is bit 2 of byte 1.
    if (!c.setdata || !(((*c.setdata)[v / 8] >> (v % 8)) & 1)) continue;
    tnodeptr test = cinnode.create(cordconstnode.create(Tconstexprint(int64_t{v}), elemdef, false),
                                   tested->getcopy());
    chain = chain ? caddnode.create_internal(orn, std::move(chain), std::move(test)) : std::move(test);
  }
  // A constant without elements produces no tests. Its product with another set is empty, so "not
  // empty" is False.
  if (!chain) chain = cordconstnode.create(Tconstexprint(int64_t{0}), pasbool1type, false);
  return n.nodetype == unequaln ? std::move(chain) : tnodeptr(cnotnode.create(std::move(chain)));
}

}  // namespace

tnodeptr taddnode::pass_1() {
  // A chain of three or more operands is concatenated by one helper call.
  if (canbemultistringadd(this)) return genmultistringadd(this);
  if (current_settings.modeswitches.contains(m_arrayoperators) && canbemultidynarrayadd(this))
    return genmultidynarrayadd(this);
  // The rewrites up to this point go by the shape of the operand trees, so they run before
  // firstpass, which may replace an operand with something they would not recognise.
  if (tnodeptr r = set_comparison_rewrite(*this)) return r;
  firstpass(left);
  firstpass(right);
  if (codegenerror) return nullptr;
  return first_pass_kinds(*this);
}

tnodeptr taddnode::try_fma(const tdef* ld, const tdef* rd) {
  const tnodetype t = nodetype;
  // A fused multiply-add rounds once, where a product followed by a sum rounds twice, so results
  // can differ in the last place. That is why it depends on fast math.
  if (!current_settings.optimizerswitches.contains(cs_opt_fastmath) || !use_fma() || (t != addn && t != subn) ||
      ld->typ != floatdef || rd->typ != floatdef || !(is_single(rd) || is_double(rd)) ||
      !equal_defs(const_cast<tdef*>(ld), const_cast<tdef*>(rd)))
    return nullptr;
  auto is_square = [](const tnode* p) {
    return isa<tinlinenode>(p) && cast<tinlinenode>(p)->inlinenumber == in_sqr_real;
  };
  auto square_arg = [](tnode* p) -> tnode* {
    auto* in = cast<tinlinenode>(p);
    auto* paras = dyn_cast<tcallparanode>(in->left);
    // The argument may hang below a parameter node or directly below the inline node, so both
    // forms are accepted.
    return paras ? paras->left.get() : in->left.get();
  };
  auto negate = [](tnodeptr p) -> tnodeptr { return cunaryminusnode.create(std::move(p)); };
  tnodeptr a, b, c;
  // The result has the form a * b + c, so a minus sign must move onto an operand: x * y - z
  // negates z and gives c = -z, while z - x * y negates one factor and gives b = -y. The operand
  // outside the product must be simple, with a complexity of at most 2.
  if (left->nodetype == muln && node_complexity(right.get()) <= 2) {
    auto& m = node_as<taddnode>(left);
    a = std::move(m.left);
    b = std::move(m.right);
    c = t == addn ? std::move(right) : negate(std::move(right));
  } else if (right->nodetype == muln && node_complexity(left.get()) <= 2) {
    auto& m = node_as<taddnode>(right);
    a = std::move(m.left);
    b = t == addn ? std::move(m.right) : negate(std::move(m.right));
    c = std::move(left);
  } else if (is_square(left.get()) && node_complexity(right.get()) <= 2) {
    tnode* x = square_arg(left.get());
    a = x->getcopy();
    b = x->getcopy();
    c = t == addn ? std::move(right) : negate(std::move(right));
  } else if (is_square(right.get()) && node_complexity(left.get()) <= 2) {
    tnode* x = square_arg(right.get());
    a = x->getcopy();
    b = t == addn ? x->getcopy() : negate(x->getcopy());
    c = std::move(left);
  } else {
    return nullptr;
  }
  tinlinenumber nr;
  switch (cast<tfloatdef>(ld)->floattype) {
    case s32real: nr = in_fma_single; break;
    case s64real: nr = in_fma_double; break;
    case s80real: nr = in_fma_extended; break;
    case s128real: nr = in_fma_float128; break;
    default: internalerror(2014042601);
  }
  // The chain holds the last argument first.
  tnodeptr params = ccallparanode.create(std::move(a), nullptr);
  params = ccallparanode.create(std::move(b), std::move(params));
  params = ccallparanode.create(std::move(c), std::move(params));
  return cinlinenode.create(nr, false, std::move(params));
}

bool taddnode::try_make_mul32to64() {
  bool swapped = false;
  // Bringing a constant to the right leaves one arrangement to test. If the attempt fails the
  // exchange is undone below, so the caller finds its operands where they were.
  if (left->nodetype == ordconstn) {
    swapleftright();
    swapped = true;
  }
  const tnode* l = narrow_operand(left.get());
  bool ok = false;
  bool s = false;
  if (l) {
    s = is_signed(l->resultdef);
    if (right->nodetype == ordconstn) {
      const Tconstexprint& v = node_as<tordconstnode>(right).value;
      ok = fits_32bits(v, s);
    } else if (const tnode* r = narrow_operand(right.get())) {
      const tordtype rt = ordtype_of(r->resultdef);
      // Both factors must have the same signedness, or the left be signed and the right unsigned
      // with 8 or 16 bits. Such a value fits a signed 32-bit integer; an unsigned 32-bit one such
      // as 3000000000 would not.
      ok = is_signed(r->resultdef) == s || (s && (rt == u8bit || rt == u16bit));
    }
  }
  if (!ok) {
    if (swapped) swapleftright();
    return false;
  }
  left = std::move(node_as<tunarynode>(left).left);
  if (right->nodetype == typeconvn) right = std::move(node_as<tunarynode>(right).left);
  // The widening conversions are gone by now, so the left operand shows its original narrow type.
  // Its signedness decides how both 32-bit factors are read in the 64-bit product.
  tdef* to = is_signed(left->resultdef) ? s32inttype : u32inttype;
  inserttypeconv_internal(left, to);
  inserttypeconv_internal(right, to);
  firstpass(left);
  firstpass(right);
  return true;
}

tnodeptr taddnode::first_add64bitint() {
  if (nodetype == addn || nodetype == subn) return nullptr;
  if (left->nodetype == ordconstn) swapleftright();
  std::string name;
  if (try_make_mul32to64()) {
    const bool bothsigned = is_signed(left->resultdef) && is_signed(right->resultdef);
    name = bothsigned ? "zrk_mul_longint_to_int64" : "zrk_mul_dword_to_qword";
  } else {
    if (is_currency(resultdef)) {
      // The helper multiplies the stored scaled numbers as they are. The type is overwritten in
      // place because a conversion from currency to an integer would divide by the scale; the
      // scaling is done by the division currency_product() put around the product.
      left->resultdef = s64inttype;
      right->resultdef = s64inttype;
    }
    name = is_signed(resultdef) ? "zrk_mul_int64" : "zrk_mul_qword";
    // The 32-bit helpers need no checking variant: even 4294967295 times itself is below 2^64, so
    // the 64-bit product cannot overflow.
    if (localswitches.contains(ls_check_overflow)) name += "_checkoverflow";
  }
  tnodeptr params = ccallparanode.create(std::move(right), ccallparanode.create(std::move(left), nullptr));
  return ccallnode.createintern(name, std::move(params));
}

tassignmentnode* direct_assignment_of(const tnode& n) {
  tassignmentnode* asn = aktassignmentnode;
  // Compared by address, so n must be the whole right side and not a part of it. A part written
  // early into the target could destroy a value that the rest of the expression still has to read.
  // The types must be identical, and the target must be something that can be written to.
  if (asn && asn->right.get() == &n && asn->left->resultdef == n.resultdef && valid_for_var(asn->left.get(), false))
    return asn;
  return nullptr;
}

// Lets the helper write straight into the target of the assignment when n is its whole right side,
// and marks the assignment as done so that it does not store again. Otherwise the result goes
// through a temporary. The params callbacks move the operands they captured, so they are good for
// a single call.
tnodeptr deliver_into_target(tnode& n, const std::string& name,
                             const std::function<tnodeptr(tnodeptr dest)>& params) {
  if (tassignmentnode* asn = direct_assignment_of(n)) {
    tnodeptr call = ccallnode.createintern(name, params(asn->left->getcopy()));
    asn->flags.include(nf_assign_done_in_right);
    firstpass(call);
    return call;
  }
  return call_into_temp(n.resultdef, name, params, true);
}

namespace {

bool is_empty_stringconst(const tnode* p) {
  return isa<tstringconstnode>(p) && cast<tstringconstnode>(p)->len == 0;
}

// Gives the operator that keeps the meaning when the operands change places: 3 < x is the same as
// x > 3. Equality and inequality stay as they are.
tnodetype mirrored(tnodetype t) {
  switch (t) {
    case ltn: return gtn;
    case gtn: return ltn;
    case lten: return gten;
    case gten: return lten;
    default: return t;
  }
}

}  // namespace

tnodeptr taddnode::first_addstring() {
  if (nodetype == addn) {
    // Joining with an empty constant gives back the other operand itself, without a call or a new
    // string.
    if (is_empty_stringconst(left.get())) return std::move(right);
    if (is_empty_stringconst(right.get())) return std::move(left);
    const std::string name = std::string("zrk_") + cast<tstringdef>(resultdef)->stringtypname() + "_concat";
    tnodeptr l = std::move(left);
    tnodeptr r = std::move(right);
    tnodeptr codepage;
    if (is_ansistring(resultdef))
      codepage = cordconstnode.create(Tconstexprint(uint64_t{cast<tstringdef>(resultdef)->encoding}),
                                      u16inttype, true);
    return deliver_into_target(*this, name, [&](tnodeptr dest) {
      tnodeptr params = ccallparanode.create(
          std::move(r), ccallparanode.create(std::move(l), ccallparanode.create(std::move(dest), nullptr)));
      // The outermost parameter node is the last argument, so the code page wrapped around the
      // chain comes after the destination and the two strings.
      if (codepage) params = ccallparanode.create(std::move(codepage), std::move(params));
      return params;
    });
  }
  if (!is_comparison(nodetype)) internalerror(2019050520);
  // On Windows a WideString is a system string, for which being empty and being nil are not the
  // same thing, so the shortcuts below are not used.
  const bool windows_wide = is_widestring(left->resultdef) && system_in(target_info.system, windows_systems);
  if ((is_empty_stringconst(left.get()) || is_empty_stringconst(right.get())) && !windows_wide) {
    tnodetype t = nodetype;
    if (is_empty_stringconst(left.get())) {
      swapleftright();
      t = mirrored(t);
    }
    // A dynamic string is empty exactly when it is nil.
    if (!is_shortstring(left->resultdef) && (t == equaln || t == unequaln)) {
      tnodeptr p = ctypeconvnode.create_internal(std::move(left), voidpointertype);
      return caddnode.create(t, std::move(p), cpointerconstnode.create(0, voidpointertype));
    }
    // The remaining comparisons with an empty text go by the length, because no text sorts before
    // it: s > empty is length(s) > 0.
    tnodeptr len = cinlinenode.create(in_length_x, false, std::move(left));
    return caddnode.create(t, std::move(len),
                           cordconstnode.create(Tconstexprint(int64_t{0}), s8inttype, false));
  }
  std::string name = std::string("zrk_") + cast<tstringdef>(left->resultdef)->stringtypname() + "_compare";
  // The node's operator is applied to the helper's result and 0, so an ordering helper has to tell
  // less from greater by sign. For = and <> a separate helper is enough that just tells equal from
  // different.
  if (nodetype == equaln || nodetype == unequaln) name += "_equal";
  tnodeptr params = ccallparanode.create(std::move(right), ccallparanode.create(std::move(left), nullptr));
  tnodeptr call = ccallnode.createintern(name, std::move(params));
  return caddnode.create(nodetype, std::move(call),
                         cordconstnode.create(Tconstexprint(int64_t{0}), s8inttype, false));
}

namespace {

tnodeptr sint_const(int64_t v) { return cordconstnode.create(Tconstexprint(v), sinttype, false); }

// An element relative to the base of the set type.
tnodeptr relative_element(tnodeptr e, const tsetdef* sd) {
  // Bits are counted from the base of the set type: with a base of 16, element 20 has index 4.
  return caddnode.create(subn, ctypeconvnode.create_internal(std::move(e), sinttype), sint_const(sd->setbase));
}

// Takes the arguments in their written order. Each new parameter node wraps the ones before it, so
// the last argument ends up outermost, which is the form ccallnode expects. The nodes are moved
// out of the caller's variables.
tnodeptr paras(std::initializer_list<tnodeptr*> inorder) {
  tnodeptr chain;
  for (tnodeptr* p : inorder) chain = ccallparanode.create(std::move(*p), std::move(chain));
  return chain;
}

}  // namespace

tnodeptr taddnode::first_addset() {
  // A comparison has a boolean result, so the set type is then taken from the left operand.
  auto* sd = cast<tsetdef>(resultdef->typ == setdef ? resultdef : left->resultdef);
  if (nodetype == addn && right->nodetype == setelementn) {
    auto& e = node_as<tsetelementnode>(right);
    tnodeptr elem = relative_element(std::move(e.left), sd);
    tnodeptr size = sint_const(sd->size());
    // A single element added to an empty set needs no source set: the helper builds the result
    // from the element alone.
    if (!e.right && is_emptyset(left.get()))
      return call_into_temp(
          resultdef, "zrk_varset_create_element", [&](tnodeptr dest) { return paras({&elem, &size, &dest}); }, true);
    tnodeptr l = std::move(left);
    if (!e.right) {
      tnodeptr el = ctypeconvnode.create_internal(std::move(elem), sinttype);
      return call_into_temp(
          resultdef, "zrk_varset_set", [&](tnodeptr dest) { return paras({&l, &dest, &el, &size}); }, true);
    }
    tnodeptr hi = relative_element(std::move(e.right), sd);
    // The set built so far is passed by reference: a small set computed in
    // a register ([k, i..j]) is stored first.
    if (!valid_for_formal_const(l.get(), false)) {
      tdef* ldef = l->resultdef;
      l = value_in_temp(ldef, std::move(l));
    }
    return call_into_temp(
        resultdef, "zrk_varset_set_range", [&](tnodeptr dest) { return paras({&l, &dest, &elem, &hi, &size}); },
        true);
  }
  const char* helper = nullptr;
  switch (nodetype) {
    case addn: helper = "zrk_varset_add_sets"; break;
    case muln: helper = "zrk_varset_mul_sets"; break;
    case subn: helper = "zrk_varset_sub_sets"; break;
    case symdifn: helper = "zrk_varset_symdif_sets"; break;
    case lten:
    case gten:
    case equaln:
    case unequaln: {
      // a >= b is the same question as b <= a, so the operands change places. nodetype stays gten,
      // which is why the choice of the helper below tests for both kinds.
      if (nodetype == gten) swapleftright();
      tnodeptr size = sint_const(left->resultdef->size());
      tnodeptr l = std::move(left);
      tnodeptr r = std::move(right);
      const bool contains = nodetype == lten || nodetype == gten;
      tnodeptr call = ccallnode.createinternres(contains ? "zrk_varset_contains_sets" : "zrk_varset_comp_sets",
                                                paras({&l, &r, &size}), resultdef);
      // The helper answers whether the sets are equal, so <> negates its result.
      return nodetype == unequaln ? tnodeptr(cnotnode.create(std::move(call))) : std::move(call);
    }
    default: internalerror(200609241);
  }
  tnodeptr l = std::move(left);
  tnodeptr r = std::move(right);
  tnodeptr size = sint_const(resultdef->size());
  return deliver_into_target(*this, helper, [&](tnodeptr dest) { return paras({&l, &r, &dest, &size}); });
}

tnodeptr taddnode::first_adddynarray() {
  if (nodetype == equaln || nodetype == unequaln) {
    // Compared as references.
    expectloc = LOC_FLAGS;
    return nullptr;
  }
  if (nodetype != addn) internalerror(2018030301);
  // nil is the empty dynamic array, so the other operand is already the result.
  if (left->nodetype == niln) return std::move(right);
  if (right->nodetype == niln) return std::move(left);
  tnodeptr l = ctypeconvnode.create_internal(std::move(left), voidpointertype);
  tnodeptr r = ctypeconvnode.create_internal(std::move(right), voidpointertype);
  // The helper receives the arrays as untyped pointers, so it needs the type information of the
  // result type to know what the elements are.
  tnodeptr ti = caddrnode.create_internal(crttinode.create(cast<tstoreddef>(resultdef), initrtti, 0));
  return deliver_into_target(*this, "zrk_dynarray_concat", [&](tnodeptr dest) {
    tnodeptr d = ctypeconvnode.create_internal(std::move(dest), voidpointertype);
    return paras({&d, &ti, &l, &r});
  });
}

tnodeptr taddnode::first_addpointer() {
  expectloc = LOC_REGISTER;
  return nullptr;
}

tnodeptr taddnode::first_cmppointer() {
  expectloc = LOC_FLAGS;
  return nullptr;
}

tnodeptr taddnode::first_addfloat() {
  // not called in this compiler
  return nullptr;
}

tnodeptr taddnode::first_addfloat_soft() {
  // not called in this compiler
  return nullptr;
}

tnodeptr taddnode::createforcopy() const { return tnodeptr(new taddnode()); }

}  // namespace zrk
