/*
 * Builds, checks and lowers the statement nodes for loops, conditionals, jumps, labels and
 * exceptions. A node goes through pass_typecheck and then pass_1; either may return a tree that
 * takes the node's place, while nullptr keeps the node. For-in loops are expanded by
 * create_for_in_loop into counting, while or repeat loops over temps, and convertforloops later
 * turns for nodes into repeat loops with explicit steps. The passes share two pieces of state:
 * flowstate, which tells a break or continue whether a loop surrounds it, and the flags of
 * current_procinfo, which record the use of exceptions. Gotos find their label node through the
 * label symbol's code pointer, which the label node sets when it is constructed.
 */
#include "nodes/nflw.h"

#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/nadd.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/ninl.h"
#include "nodes/nld.h"
#include "nodes/nmat.h"
#include "nodes/nmem.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "symbols/symutil.h"
#include "typerules/defcmp.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"
#include "typerules/psystem.h"

namespace zrk {

// Nodes are created through these class references, so the class stored here decides which
// concrete node a create call makes.
twhilerepeatnodeclass cwhilerepeatnode;
tifnodeclass cifnode;
tfornodeclass cfornode;
texitnodeclass cexitnode;
tbreaknodeclass cbreaknode;
tcontinuenodeclass ccontinuenode;
tgotonodeclass cgotonode;
tlabelnodeclass clabelnode;
traisenodeclass craisenode;
ttryexceptnodeclass ctryexceptnode;
ttryfinallynodeclass ctryfinallynode;
tonnodeclass connode;

// Has to run before the first create call through one of the references above, since it is what
// gives them their classes.
void nflw_initialization() {
  cwhilerepeatnode = twhilerepeatnodeclass::class_of<twhilerepeatnode>();
  cifnode = tifnodeclass::class_of<tifnode>();
  cfornode = tfornodeclass::class_of<tfornode>();
  cexitnode = texitnodeclass::class_of<texitnode>();
  cbreaknode = tbreaknodeclass::class_of<tbreaknode>();
  ccontinuenode = tcontinuenodeclass::class_of<tcontinuenode>();
  cgotonode = tgotonodeclass::class_of<tgotonode>();
  clabelnode = tlabelnodeclass::class_of<tlabelnode>();
  craisenode = traisenodeclass::class_of<traisenode>();
  ctryexceptnode = ttryexceptnodeclass::class_of<ttryexceptnode>();
  ctryfinallynode = ttryfinallynodeclass::class_of<ttryfinallynode>();
  connode = tonnodeclass::class_of<tonnode>();
}

namespace {

// n is the parent's own slot, passed by reference so that the pass can put a replacement tree into
// it. An absent body or else part is null and is skipped.
void typecheck_if_present(tnodeptr& n) {
  if (n) typecheckpass(n);
}

void firstpass_if_present(tnodeptr& n) {
  if (n) firstpass(n);
}

// Does nothing when no routine is being compiled.
void include_procinfo_flag(tprocinfoflag f) {
  if (current_procinfo) current_procinfo->flags.include(f);
}

// The loops around the node being first-passed, so that a break or
// continue outside every loop is reported where it stands.
struct tflowstate {
  // 0 means that no loop surrounds the node being first-passed. The count is changed through
  // loop_scope, so that it stays balanced.
  int32_t loopnesting = 0;
};
tflowstate flowstate;

// Counts one loop for as long as the object lives, so every way out of a pass_1 restores the
// nesting. It cannot be copied, because a copy would lower the count twice for one increment.
class loop_scope {
 public:
  loop_scope() { ++flowstate.loopnesting; }
  ~loop_scope() { --flowstate.loopnesting; }
  loop_scope(const loop_scope&) = delete;
  loop_scope& operator=(const loop_scope&) = delete;
};

// A type that stands for a generic parameter: no conversions are made to it.
bool is_generic_type(const tdef* d) {
  return d && (d->typ == undefineddef || d->defoptions.contains(df_genconstraint));
}

// The checks that while, repeat and if conditions share: a call of a
// routine variable in the classic modes, then (after the branches) marked
// read and made boolean; false when an error stops the check.
void check_condition(tnodeptr& cond) {
  typecheckpass(cond);
  maybe_call_procvar(cond, true);
}

// The second half of the check, run after the branches. False tells the caller to stop and leave
// the node as it is.
bool finish_condition(tnodeptr& cond) {
  set_varstate(cond.get(), vs_read, {vuf_needs_value});
  if (codegenerror) return false;
  if (!is_boolean(cond->resultdef) && !is_generic_type(cond->resultdef)) inserttypeconv(cond, pasbool1type);
  return !codegenerror;
}

// A constant flagged nf_internal does not count as false here, so no unreachable-code warning
// arises from it.
bool is_false_constant(const tnode* n) {
  return isa<tordconstnode>(n) && !n->flags.contains(nf_internal) &&
         cast<tordconstnode>(n)->value == Tconstexprint(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// tloopnode

tloopnode::tloopnode(tnodetype t, tnodeptr l, tnodeptr r, tnodeptr th, tnodeptr fo)
    : tbinarynode(t, std::move(l), std::move(r)) {
  // The base constructor is given l and r alone, so the other two children are handled here, while
  // th and fo still hold them; after the moves below both would be null.
  inherit_generic_para(th.get());
  inherit_generic_para(fo.get());
  third = std::move(th);
  fourth = std::move(fo);
  // Messages about the loop then point at its condition or loop variable.
  if (left) fileinfo = left->fileinfo;
}

// Reads in exactly the order in which qmuwrite writes: the base node, third, fourth, then the
// flags. A change to one of the two needs the same change in the other, or everything after it in
// the stream is misread.
tloopnode::tloopnode(tnodetype t, Tcompilerqmufile& f) : tbinarynode(t, f) {
  third = qmuloadnode(f);
  fourth = qmuloadnode(f);
  f.getsmallset(loopflags);
}

// This body runs before the base destructor, so the third and fourth children are gone before left
// and right.
tloopnode::~tloopnode() {
  fourth.reset();
  third.reset();
}

void tloopnode::qmuwrite(Tcompilerqmufile& f) {
  tbinarynode::qmuwrite(f);
  qmuwritenode(f, third.get());
  qmuwritenode(f, fourth.get());
  f.putsmallset(loopflags);
}

void tloopnode::buildderefimpl() {
  tbinarynode::buildderefimpl();
  if (third) third->buildderefimpl();
  if (fourth) fourth->buildderefimpl();
}

void tloopnode::derefimpl() {
  tbinarynode::derefimpl();
  if (third) third->derefimpl();
  if (fourth) fourth->derefimpl();
}

// The cast expects p to be a tloopnode, so the caller must have matched the node types already.
bool tloopnode::docompare(const tnode* p) const {
  const auto* o = cast<tloopnode>(p);
  return tbinarynode::docompare(p) && loopflags.contains(lf_backward) == o->loopflags.contains(lf_backward) &&
         equal_nodes(third.get(), o->third.get()) && equal_nodes(fourth.get(), o->fourth.get());
}

// The base copy obtains an empty node of the right class from createforcopy and this override adds
// the fields of tloopnode. A field added to a subclass needs an override of its own, as in
// ttryfinallynode, or copies lose its value.
tnodeptr tloopnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  auto& n = node_as<tloopnode>(p);
  n.third = copy_of_child(third.get());
  n.fourth = copy_of_child(fourth.get());
  n.loopflags = loopflags;
  return p;
}

void tloopnode::printnodetree(std::ostream& t) const {
  t << printnodeindention << '(';
  printnodeinfo(t);
  t << '\n';
  printnodeindent();
  printnode(t, left.get());
  printnode(t, right.get());
  printnode(t, third.get());
  printnode(t, fourth.get());
  printnodeunindent();
  t << printnodeindention << ")\n";
}

// ---------------------------------------------------------------------------
// twhilerepeatnode, tifnode, tfornode

twhilerepeatnode::twhilerepeatnode(tnodeptr condition, tnodeptr body, bool test_at_begin, bool negate)
    : tloopnode(whilerepeatn, std::move(condition), std::move(body), nullptr, nullptr) {
  // The two flags give both loop forms: test_at_begin without negate is "while c do", and negate
  // without test_at_begin is "repeat until c", which goes on for as long as c is false.
  loopflags.set(lf_test_at_begin, test_at_begin);
  loopflags.set(lf_negate_test, negate);
}

tnodeptr twhilerepeatnode::pass_typecheck() {
  resultdef = voidtype;
  check_condition(left);
  // A negated condition becomes the plain one with the test turned round.
  if (left->nodetype == notn) {
    // The operand is moved out first, because assigning to left destroys the "not" node that owned
    // it. For example "while not done" becomes a loop on done with lf_negate_test switched from
    // off to on.
    tnodeptr inner = std::move(node_as<tunarynode>(left).left);
    left = std::move(inner);
    loopflags.set(lf_negate_test, !loopflags.contains(lf_negate_test));
  }
  typecheck_if_present(right);
  if (!finish_condition(left)) return nullptr;
  // Only a loop that tests first can have a body that is not reached; a repeat body runs once
  // whatever its condition is.
  if (loopflags.contains(lf_test_at_begin) && right && is_false_constant(left.get()))
    messagepos(right->fileinfo, cg_w_unreachablecode);
  return nullptr;
}

tnodeptr twhilerepeatnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  if (codegenerror) return nullptr;
  // Opened after the condition has been passed, so just the body counts as being inside the loop.
  loop_scope inloop;
  firstpass_if_present(right);
  return nullptr;
}

tnodeptr twhilerepeatnode::createforcopy() const { return tnodeptr(new twhilerepeatnode()); }

tifnode::tifnode(tnodeptr condition, tnodeptr thenpart, tnodeptr elsepart)
    : tloopnode(ifn, std::move(condition), std::move(thenpart), std::move(elsepart), nullptr) {}

tnodeptr tifnode::pass_typecheck() {
  resultdef = voidtype;
  check_condition(left);
  typecheck_if_present(right);
  typecheck_if_present(third);
  if (!finish_condition(left)) return nullptr;
  // With a constant condition the whole statement is replaced by the branch that is taken. An if
  // flagged nf_internal loses its other branch without a warning.
  return internalsimplify(!flags.contains(nf_internal));
}

tnodeptr tifnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass_if_present(right);
  firstpass_if_present(third);
  return nullptr;
}

// No warning is given from here, so a condition that becomes constant after the type check drops
// its branch silently.
tnodeptr tifnode::simplify(bool /*forinline*/) { return internalsimplify(false); }

// Returns null, which keeps the node, unless the condition is an ordinal constant. Any value other
// than 0 counts as true: with 0 the else part is returned, and when there is none a nothing node
// takes the place of the statement.
tnodeptr tifnode::internalsimplify(bool warn) {
  const auto* cond = dyn_cast_or_null<tordconstnode>(left.get());
  if (!cond) return nullptr;
  const bool taken = !(cond->value == Tconstexprint(0));
  tnodeptr& kept = taken ? right : third;
  const tnodeptr& dropped = taken ? third : right;
  if (warn && dropped && !left->flags.contains(nf_internal))
    messagepos(dropped->fileinfo, cg_w_unreachablecode);
  // The branch is moved out of this node, so the caller has to use the result in place of the
  // node.
  if (kept) return std::move(kept);
  return cnothingnode.create();
}

tnodeptr tifnode::createforcopy() const { return tnodeptr(new tifnode()); }

// Hook for the loop unroller. It may be null, which tfornode::pass_typecheck tests for; it is
// given the loop and answers with a replacement tree, or with null to leave the loop alone.
tunrollloopproc unroll_loop_proc = nullptr;

// The children are, in order, the loop variable, the start value, the end value and the body,
// which may be null.
tfornode::tfornode(tnodeptr loopvar, tnodeptr start, tnodeptr end, tnodeptr body, bool backward)
    : tloopnode(forn, std::move(loopvar), std::move(start), std::move(end), std::move(body)) {
  loopflags.set(lf_backward, backward);
  // The test before the first pass is assumed to be needed until simplify finds constant bounds
  // that give at least one pass.
  loopflags.include(lf_test_at_begin);
}

namespace {

// The type the loop counts in: the variable's, or in ISO mode the base
// type of its subrange.
tdef* counting_type(const tnode& loopvar) {
  tdef* d = loopvar.resultdef;
  if (current_settings.modeswitches.contains(m_iso) && (is_ordinal(d) || is_enum(d)))
    d = get_iso_range_type(d);
  return d;
}

}  // namespace

// Only a pair of ordinal constants can be decided. For other bounds false means "not known", not
// "it runs". With 5 and 4 the upward loop never runs, as 5 > 4, while the downward one does, as 5
// < 4 is false.
bool for_never_runs(const tnode* start, const tnode* end, bool backward) {
  const auto* startc = dyn_cast_or_null<tordconstnode>(start);
  const auto* endc = dyn_cast_or_null<tordconstnode>(end);
  if (!startc || !endc) return false;
  return backward ? startc->value < endc->value : startc->value > endc->value;
}

// True for an empty constant loop in ISO or Extended Pascal mode, where pass_typecheck then checks
// the bounds for their type but not for their range.
bool for_bounds_unchecked(const tnode* start, const tnode* end, bool backward) {
  const tmodeswitches& m = current_settings.modeswitches;
  return (m.contains(m_iso) || m.contains(m_extendedpascal)) && for_never_runs(start, end, backward);
}

// Checks the variable and bounds, converts the bounds to the counting type, checks the body,
// offers the loop to the unroller and finally lets simplify drop a loop that has no pass.
tnodeptr tfornode::pass_typecheck() {
  resultdef = voidtype;
  typecheckpass(left);
  typecheckpass(right);
  typecheckpass(third);
  // The loop itself assigns the variable, so it is marked as written and not as read.
  set_varstate(left.get(), vs_written, {});
  if (for_bounds_unchecked(right.get(), third.get(), loopflags.contains(lf_backward))) {
    // A loop that never runs needs no bounds in the variable's range, but
    // of its type.
    tdef* counting = counting_type(*left);
    for (const tnodeptr* bound : {&right, &third})
      if (compare_defs((*bound)->resultdef, counting, (*bound)->nodetype) == te_incompatible) {
        // incompatibletypes takes no position, so the current one is moved to the offending bound
        // for the message and put back afterwards.
        const tfileposinfo saved = current_filepos;
        current_filepos = (*bound)->fileinfo;
        incompatibletypes((*bound)->resultdef, counting);
        current_filepos = saved;
      }
    // The body is dropped together with the loop, but it is still checked first so that errors in
    // it are reported.
    typecheck_if_present(fourth);
    if (codegenerror) return nullptr;
    return cnothingnode.create();
  }
  if (!codegenerror) {
    tdef* counting = counting_type(*left);
    // The range check looks at the bound as it was written, so it has to come before the
    // conversion to the counting type.
    check_ranges(right->fileinfo, right.get(), counting);
    inserttypeconv(right, counting);
    check_ranges(third->fileinfo, third.get(), counting);
    inserttypeconv(third, counting);
  }
  typecheck_if_present(fourth);
  if (unroll_loop_proc && current_settings.optimizerswitches.contains(cs_opt_loopunroll) && fourth &&
      !fourth->flags.contains(nf_error)) {
    typecheckpass(fourth);
    doinlinesimplify(fourth);
    // Null keeps the loop. An unrolled tree consists of new statements, which are type checked
    // before they take the place of this node.
    if (tnodeptr unrolled = unroll_loop_proc(this)) {
      typecheckpass(unrolled);
      return unrolled;
    }
  }
  return simplify(false);
}

tnodeptr tfornode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass(right);
  firstpass(third);
  // The bounds are passed before this scope opens, so only the body counts as inside the loop.
  loop_scope inloop;
  firstpass_if_present(fourth);
  return nullptr;
}

// Acts when both bounds are ordinal constants. "3 to 1" becomes a nothing node; "1 to 10" is
// certain to run once, so it stays and loses the test at its beginning.
tnodeptr tfornode::simplify(bool /*forinline*/) {
  if (!isa_and_nonnull<tordconstnode>(right.get()) || !isa_and_nonnull<tordconstnode>(third.get()))
    return nullptr;
  if (for_never_runs(right.get(), third.get(), loopflags.contains(lf_backward))) return cnothingnode.create();
  loopflags.exclude(lf_test_at_begin);
  return nullptr;
}

namespace {

// Looks at the node type alone, so a continue that belongs to a nested loop is found as well. This
// errs towards the form that steps before the body.
foreachnoderesult find_continue(tnodeptr& n, void* /*arg*/) {
  return n->nodetype == continuen ? walk_true_skip_children : walk_continue;
}

}  // namespace

// Decides whether the converted loop may step after its body, leaving the variable one past the
// end value, instead of before it. That requires that nobody reads the variable afterwards, that
// both bounds are constants and that the body has no continue: in a repeat loop a continue goes
// straight to the test and would miss a step placed at the end of the body.
bool tfornode::steps_past_end() const {
  if (!loopflags.contains(lf_loopvar_free_after) || !is_constnode(right.get()) || !is_constnode(third.get()))
    return false;
  if (foreachnodestatic(pm_node_first, fourth.get(), find_continue, nullptr) || entrylabel) return false;
  const auto* end = dyn_cast<tordconstnode>(third.get());
  // is_constnode also accepts constants that are not ordinals; these skip the bound check below.
  if (!end) return true;
  // The step past an end value at the bound of the type would leave it.
  Tconstexprint low, high;
  tdef* d = left->resultdef;
  if (const auto* ord = dyn_cast<torddef>(d)) {
    low = ord->low;
    high = ord->high;
  } else if (const auto* en = dyn_cast<tenumdef>(d)) {
    low = Tconstexprint(en->min());
    high = Tconstexprint(en->max());
  } else {
    internalerror(2020012601);
  }
  // For a variable of range 0..255, "0 to 255" gives false because the step after 255 would leave
  // the range, while "0 to 254" gives true. A downward loop is held against the low bound in the
  // same way.
  return loopflags.contains(lf_backward) ? !(end->value == low) : !(end->value == high);
}

namespace {

// The parts of the while form of one for loop.
class twhileloopbuilder {
 public:
  // The builder refers to the for node and later takes the body out of it, so one builder serves
  // for one call of build.
  explicit twhileloopbuilder(tfornode& f) : for_(f), backward_(f.loopflags.contains(lf_backward)) {}

  // With variable bounds, "for i := a to b" becomes: e := b; if a <= e then begin i := pred(a);
  // repeat i := succ(i); body until i >= e end. With constant bounds and a step allowed past the
  // end, "for i := 1 to 10" becomes: i := 1; repeat body; i := succ(i) until i > 10.
  tnodeptr build() {
    choose_form();
    tstatementnode* resultlast = nullptr;
    auto result = internalstatements(resultlast);
    tstatementnode* entrylast = nullptr;
    auto entry = internalstatements(entrylast);
    // The temps go into the outer block and not into the entry block, because the guard reads them
    // before the entry block is reached.
    if (guard_) make_temps(resultlast);
    set_start(entrylast);
    // The jump into the loop comes after the start value has been set, so the code at the label
    // finds the variable assigned.
    if (for_.entrylabel) {
      auto* label = cast<tlabelnode>(for_.entrylabel);
      addstatement(entrylast, cgotonode.create(label->labsym));
    }
    addstatement(entrylast, make_repeat());
    if (guard_) {
      addstatement(resultlast, cifnode.create_internal(make_guard(), std::move(entry), nullptr));
      if (endtemp_) addstatement(resultlast, ctempdeletenode.create(endtemp_));
      if (starttemp_) addstatement(resultlast, ctempdeletenode.create(starttemp_));
    } else {
      addstatement(resultlast, std::move(entry));
    }
    return result;
  }

 private:
  void choose_form() {
    // Two constant bounds need no guard because simplify has replaced a loop whose constant
    // ordinal bounds give no pass. choose_form has to run first, as the other steps read both
    // flags.
    guard_ = !is_constnode(for_.right.get()) || !is_constnode(for_.third.get());
    poststep_ = for_.steps_past_end();
  }

  void make_temps(tstatementnode*& last) {
    tnode* start = for_.right.get();
    tnode* end = for_.third.get();
    // The start value is read twice, by the guard and by set_start, so a complex one is evaluated
    // once into a temp. A simple one needs a temp too when evaluating the end value could change
    // it, as in "for i := x to f" where f assigns x.
    const bool startneeds = (might_have_sideeffects(end) && !is_const(start)) || node_complexity(start) > 1;
    if (startneeds) {
      auto t = ctempcreatenode.create(start->resultdef, start->resultdef->size(), tt_persistent, true);
      t->includetempflag(ti_no_final_regsync);
      starttemp_ = t.get();
      addstatement(last, std::move(t));
      addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(starttemp_), start->getcopy()));
    }
    // The exit test reads the end value on each pass, so anything but a constant is frozen here.
    // Changes that the body makes to the variables in the expression then do not alter the number
    // of passes.
    if (!is_const(end)) {
      auto t = ctempcreatenode.create(end->resultdef, end->resultdef->size(), tt_persistent, true);
      endtemp_ = t.get();
      addstatement(last, std::move(t));
      addstatement(last, cassignmentnode.create_internal(ctemprefnode.create(endtemp_), end->getcopy()));
    }
  }

  // Each call gives a fresh node, as a node can hang in only one place of the tree.
  tnodeptr start_value() const {
    return starttemp_ ? tnodeptr(ctemprefnode.create(starttemp_)) : for_.right->getcopy();
  }
  tnodeptr end_value() const {
    return endtemp_ ? tnodeptr(ctemprefnode.create(endtemp_)) : for_.third->getcopy();
  }
  // A read of the loop variable: the copy loses the write flags of the
  // for node's variable, which the data-flow analysis reads.
  tnodeptr loopvar() const {
    tnodeptr v = for_.left->getcopy();
    v->flags.exclude(nf_write);
    v->flags.exclude(nf_modify);
    return v;
  }

  // The compiler's own step: never a range error, never error 04017.
  static tnodeptr step(tinlinenumber nr, tnodeptr of) {
    return cinlinenode.createintern(nr, false, std::move(of));
  }
  // Forward and backward follow the direction of the loop: for downto, the forward step is pred
  // and the backward step is succ.
  tnodeptr forward_step(tnodeptr of) const { return step(backward_ ? in_pred_x : in_succ_x, std::move(of)); }
  tnodeptr backward_step(tnodeptr of) const { return step(backward_ ? in_succ_x : in_pred_x, std::move(of)); }
  tnodeptr assign_loopvar(tnodeptr value) const {
    return cassignmentnode.create_internal(for_.left->getcopy(), std::move(value));
  }

  // Without a post-step the variable is set one step before the start, and the first step of the
  // repeat body brings it onto the start value. The start temp and the post-step form do not meet:
  // a temp is made only for a guarded loop, and the post-step needs two constant bounds, which
  // need no guard.
  void set_start(tstatementnode*& last) const {
    if (starttemp_) {
      addstatement(last, assign_loopvar(ctemprefnode.create(starttemp_)));
      addstatement(last, assign_loopvar(backward_step(loopvar())));
    } else if (poststep_) {
      addstatement(last, assign_loopvar(for_.right->getcopy()));
    } else {
      addstatement(last, assign_loopvar(backward_step(for_.right->getcopy())));
    }
  }

  tnodeptr make_exit_test() const {
    // A constant downward loop whose variable is just a counter ends on equality with the value
    // below the end: "10 downto 1" stops when i = 0. The subtraction stays within the type, since
    // steps_past_end refuses an end value at the low bound.
    if (!guard_ && poststep_ && backward_ && for_.loopflags.contains(lf_counter_only)) {
      tnodeptr end = end_value();
      tdef* d = end->resultdef;
      tnodeptr one = cordconstnode.create(Tconstexprint(1), d, false);
      return caddnode.create_internal(equaln, loopvar(),
                                      caddnode.create_internal(subn, std::move(end), std::move(one)));
    }
    tnodetype t;
    // After a post-step the variable has left the range when the loop is done, hence > or <. With
    // the step before the body it still holds the value just used, hence >= or <=, and it does not
    // move beyond the end value.
    if (poststep_)
      t = backward_ ? ltn : gtn;
    else
      t = backward_ ? lten : gten;
    return caddnode.create_internal(t, loopvar(), end_value());
  }

  tnodeptr make_repeat() const {
    tstatementnode* last = nullptr;
    auto body = internalstatements(last);
    // Stepping at the top keeps continue correct: it leads to the exit test, and the next pass
    // begins with the step.
    if (!poststep_) addstatement(last, assign_loopvar(forward_step(loopvar())));
    // The body is moved and not copied, so the for node is incomplete from here on and must be
    // replaced by the built tree.
    if (for_.fourth) addstatement(last, std::move(for_.fourth));
    if (poststep_) addstatement(last, assign_loopvar(forward_step(loopvar())));
    // Tested at the end and negated, that is, "repeat until" the exit test holds.
    return cwhilerepeatnode.create(make_exit_test(), std::move(body), false, true);
  }

  tnodeptr make_guard() const {
    return caddnode.create_internal(backward_ ? gten : lten, start_value(), end_value());
  }

  tfornode& for_;
  bool backward_;
  // Set when at least one bound is not a constant, so that the loop might have no pass at all.
  bool guard_ = true;
  // Set when the step follows the body, and clear when it comes first in the body.
  bool poststep_ = false;
  // Both temps are owned by the statement block that creates them. A null pointer means that the
  // bound has no temp and is copied from the for node wherever it is needed.
  ttempcreatenode* starttemp_ = nullptr;
  ttempcreatenode* endtemp_ = nullptr;
};

// Sets the compiler's current position for one scope and restores the former one on leaving it.
class filepos_scope {
 public:
  explicit filepos_scope(const tfileposinfo& p) : saved_(current_filepos) { current_filepos = p; }
  ~filepos_scope() { current_filepos = saved_; }
  filepos_scope(const filepos_scope&) = delete;
  filepos_scope& operator=(const filepos_scope&) = delete;

 private:
  tfileposinfo saved_;
};

// walk_true reports a change without asking to skip the children, so the walk goes on into the new
// tree and reaches for loops nested in the body.
foreachnoderesult convert_one(tnodeptr& n, void* /*arg*/) {
  return convertforloop(n) ? walk_true : walk_continue;
}

}  // namespace

// Takes the body out of this node, so the caller has to discard the node in favour of the result,
// as convertforloop does.
tnodeptr tfornode::makewhileloop() {
  filepos_scope pos(fileinfo);
  return twhileloopbuilder(*this).build();
}

tnodeptr tfornode::createforcopy() const { return tnodeptr(new tfornode()); }

bool convertforloop(tnodeptr& n) {
  if (n->nodetype != forn) return false;
  // The new tree is completed before n is overwritten, because that assignment destroys the for
  // node the builder reads from.
  tnodeptr loop = node_as<tfornode>(n).makewhileloop();
  n = std::move(loop);
  // The nodes just built have not been through the passes yet.
  do_firstpass(n);
  return true;
}

bool convertforloops(tnodeptr& n) {
  return foreachnode_with(pm_node_first, n, [](tnodeptr& p, void* arg) { return convert_one(p, arg); }, nullptr);
}

// ---------------------------------------------------------------------------
// For-in loops

namespace {

// The block owns the temp's node and the returned pointer merely refers to it, for later
// references and for the matching ctempdeletenode. Pass allowreg as false for a temp whose address
// is taken.
ttempcreatenode* add_temp(tstatementnode*& last, tdef* def, bool allowreg = true) {
  auto t = ctempcreatenode.create(def, def->size(), tt_persistent, allowreg);
  ttempcreatenode* p = t.get();
  addstatement(last, std::move(t));
  return p;
}

tnodeptr temp_ref(ttempcreatenode* t) { return ctemprefnode.create(t); }

tnodeptr body_or_nothing(tnodeptr body) { return body ? std::move(body) : cnothingnode.create(); }

// loopvar := value, then the body, as one block.
tnodeptr assign_then_body(tnodeptr loopvar, tnodeptr value, tnodeptr body) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, cassignmentnode.create(std::move(loopvar), std::move(value)));
  addstatement(last, body_or_nothing(std::move(body)));
  return block;
}

// Becomes a plain loop from low(T) to high(T); for boolean that is false to true.
tnodeptr create_type_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* typenode) {
  tnodeptr high = cinlinenode.create(in_high_x, false, typenode->getcopy());
  tnodeptr low = cinlinenode.create(in_low_x, false, typenode->getcopy());
  return cfornode.create(std::move(loopvar), std::move(low), std::move(high), body_or_nothing(std::move(body)),
                         false);
}

// The string is evaluated once into a temp and walked there, so assignments to the source inside
// the body do not disturb the loop. 'abc' gives the indexes 1 to 3; an empty string gives "1 to 0"
// and thus no pass.
tnodeptr create_string_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* str = add_temp(last, collection->resultdef);
  addstatement(last, cassignmentnode.create(temp_ref(str), collection->getcopy()));
  ttempcreatenode* index = add_temp(last, sinttype);
  tnodeptr inner = assign_then_body(std::move(loopvar), cvecnode.create(temp_ref(str), temp_ref(index)),
                                    std::move(body));
  addstatement(last, cfornode.create(temp_ref(index), cordconstnode.create(Tconstexprint(int64_t{1}), sinttype, false),
                                     cinlinenode.create(in_length_x, false, temp_ref(str)), std::move(inner), false));
  addstatement(last, ctempdeletenode.create(index));
  addstatement(last, ctempdeletenode.create(str));
  return block;
}

// An array with any option set, whichever it is, does not count as plain.
bool is_plain_static_array(const tdef* d) {
  return d && isa<tarraydef>(d) && cast<tarraydef>(d)->array_options.empty();
}

// A nested static array whose elements do not fit the loop variable is
// walked as one array of its innermost fitting elements, in storage order.
tnodeptr flattened_collection(const tnode* collection, tdef* vardef) {
  tdef* d = collection->resultdef;
  uint64_t count = 1;
  // Goes down one level at a time until the elements fit, multiplying the counts. For array[1..2,
  // 1..3] of integer and an integer variable, the outer level gives 2, the inner array's elements
  // fit, and the result is one array of 2 * 3 = 6 integers.
  while (is_plain_static_array(d) &&
         compare_defs(cast<tarraydef>(d)->elementdef(), vardef, nothingn) == te_incompatible) {
    count *= cast<tarraydef>(d)->elecount();
    d = cast<tarraydef>(d)->elementdef();
  }
  // When the descent ends at something other than a plain static array, or no level was left, the
  // collection stays as it is and the later assignment to the loop variable shows whether the
  // types agree.
  if (!is_plain_static_array(d) || d == collection->resultdef) return collection->getcopy();
  auto* inner = cast<tarraydef>(d);
  count *= inner->elecount();
  if (count == 0) return collection->getcopy();
  // The conversion changes only the view of the storage: same elements, same order, one index.
  tnodeptr n = ctypeconvnode.create_internal(collection->getcopy(),
                                             tarraydef::getreusable(inner->elementdef(), static_cast<int64_t>(count)));
  typecheckpass(n);
  return n;
}

// Becomes a counting loop over an index temp whose body first assigns the indexed element to the
// loop variable.
tnodeptr create_array_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  tnodeptr coll;
  auto* ad = cast<tarraydef>(collection->resultdef);
  if (collection->nodetype == arrayconstructn) {
    // The elements in brackets become a static array of their own.  Text
    // walked by a string variable is kept as the variable's type: the first
    // element's own type (a character, or a constant of its length) would
    // cut the longer elements after it.
    tdef* elem = ad->elementdef();
    if (is_string(loopvar->resultdef) && (is_anychar(elem) || is_chararray(elem) || is_widechararray(elem)))
      elem = loopvar->resultdef;
    coll = ctypeconvnode.create_internal(collection->getcopy(),
                                         tarraydef::getreusable(elem, static_cast<int64_t>(ad->elecount())));
    typecheckpass(coll);
  } else if (loopvar->resultdef &&
             compare_defs(ad->elementdef(), loopvar->resultdef, nothingn) == te_incompatible) {
    coll = flattened_collection(collection, loopvar->resultdef);
  } else {
    coll = collection->getcopy();
  }
  ad = cast<tarraydef>(coll->resultdef);
  ttempcreatenode* arr = nullptr;
  // The collection is used for the bounds and for the element, so one that is costly to evaluate
  // is stored once. Open arrays and arrays of const have no size known at compile time to make a
  // temp of, so they are used directly.
  if (node_complexity(coll.get()) >= 2 && !is_open_array(ad) && !is_array_of_const(ad)) {
    arr = add_temp(last, ad);
    addstatement(last, cassignmentnode.create(temp_ref(arr), std::move(coll)));
  }
  // Once the collection has been moved into the temp, coll is null, so arr has to be asked first.
  // Each call gives a separate node.
  auto ref = [&]() -> tnodeptr { return arr ? temp_ref(arr) : coll->getcopy(); };
  tnodeptr low;
  tnodeptr high;
  tdef* indexdef = ad->range_def ? ad->range_def : sinttype;
  // Constant strings are walked by character position: 'abc' runs from 1 to 3, whatever the bounds
  // of its array type are.
  if (ad->array_options.contains(arr_constant_string)) {
    high = cinlinenode.create(in_length_x, false, ref());
    low = cordconstnode.create(Tconstexprint(int64_t{1}), indexdef, false);
  } else {
    high = cinlinenode.create(in_high_x, false, ref());
    low = cinlinenode.create(in_low_x, false, ref());
  }
  ttempcreatenode* index = add_temp(last, indexdef);
  tnodeptr inner = assign_then_body(std::move(loopvar), cvecnode.create(ref(), temp_ref(index)), std::move(body));
  addstatement(last, cfornode.create(temp_ref(index), std::move(low), std::move(high), std::move(inner), false));
  addstatement(last, ctempdeletenode.create(index));
  if (arr) addstatement(last, ctempdeletenode.create(arr));
  return block;
}

tnodeptr create_set_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  auto* sd = cast<tsetdef>(collection->resultdef);
  // A set without an element type has nothing to visit, so the loop vanishes.
  if (!sd->elementdef) return cnothingnode.create();
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* set = add_temp(last, sd);
  addstatement(last, cassignmentnode.create(temp_ref(set), collection->getcopy()));
  // A counter of its own keeps the values that are not members out of the loop variable.
  ttempcreatenode* elem = add_temp(last, sd->elementdef);
  tnodeptr high = cinlinenode.create(in_high_x, false, temp_ref(set));
  tnodeptr low = cinlinenode.create(in_low_x, false, temp_ref(set));
  tnodeptr member = cifnode.create_internal(cinnode.create(temp_ref(elem), temp_ref(set)),
                                            assign_then_body(std::move(loopvar), temp_ref(elem), std::move(body)),
                                            nullptr);
  addstatement(last, cfornode.create(temp_ref(elem), std::move(low), std::move(high), std::move(member), false));
  addstatement(last, ctempdeletenode.create(elem));
  addstatement(last, ctempdeletenode.create(set));
  return block;
}

tnodeptr method_call_on(tprocdef* pd, tnodeptr instance) {
  auto call = ccallnode.create(nullptr, pd->procsym, pd->procsym->owner, std::move(instance), {}, nullptr);
  // Fixes the routine to the definition that was found, and not just to its symbol, which may
  // stand for several overloads.
  call->calldef = pd;
  return call;
}

// The read of the enumerator's Current: its field path or its getter, on
// the enumerator; none after an error.
tnodeptr read_current(tpropertysym* current, ttempcreatenode* enumerator) {
  tpropaccesslist* list = nullptr;
  if (!current->getpropaccesslist(palt_read, list) || !list->firstsym) return nullptr;
  tsym* first = list->firstsym->sym;
  tnodeptr p;
  if (first->typ == fieldvarsym) {
    p = temp_ref(enumerator);
    propaccesslist_to_node(p, nullptr, *list);
  } else if (auto* ps = dyn_cast<tprocsym>(first)) {
    addsymref(first);
    p = ccallnode.create(nullptr, ps, first->owner, temp_ref(enumerator), {}, nullptr);
  } else {
    message(type_e_typemismatch);
    return nullptr;
  }
  p->flags.include(nf_isproperty);
  return p;
}

// For a class the result is: e := getter; if e <> nil then try while e.MoveNext do begin v :=
// e.Current; body end finally destructor end. The try is left out when the class has no
// destructor. An object type gets its destructor call after the loop, and for other enumerators
// none is made.
tnodeptr create_enumerator_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection, tprocdef* getter,
                                       tprocdef* movenext, tpropertysym* current) {
  tdef* enumdef = getter->result_def;
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  ttempcreatenode* enumerator = add_temp(last, enumdef);
  tnodeptr getcall;
  // An operator receives the collection as its argument, whereas a GetEnumerator method is called
  // on the collection.
  if (getter->routine_kind == potype_operator) {
    addsymref(getter->procsym, getter);
    auto call = ccallnode.create(ccallparanode.create(collection->getcopy(), nullptr), getter->procsym,
                                 getter->procsym->owner, nullptr, {}, nullptr);
    call->calldef = getter;
    getcall = std::move(call);
  } else {
    getcall = method_call_on(getter, collection->getcopy());
  }
  addstatement(last, cassignmentnode.create(temp_ref(enumerator), std::move(getcall)));
  tnodeptr value = read_current(current, enumerator);
  // read_current gives null when Current cannot be read; the half-built block is then thrown away
  // for an error node.
  if (!value) return cerrornode.create();
  tnodeptr inner = assign_then_body(std::move(loopvar), std::move(value), std::move(body));
  tnodeptr loop = cwhilerepeatnode.create(method_call_on(movenext, temp_ref(enumerator)), std::move(inner), true, false);
  auto* od = dyn_cast<tobjectdef>(enumdef);
  tprocdef* destructor = od && (is_class(od) || is_object(od)) ? od->find_destructor() : nullptr;
  if (is_class(enumdef)) {
    // The enumerator is freed however the loop ends; a getter that gives
    // nil runs no pass and frees nothing.
    if (destructor)
      loop = ctryfinallynode.create(std::move(loop), method_call_on(destructor, temp_ref(enumerator)));
    loop = cifnode.create_internal(caddnode.create_internal(unequaln, temp_ref(enumerator), cnilnode.create()),
                                   std::move(loop), nullptr);
  }
  addstatement(last, std::move(loop));
  if (is_object(enumdef) && destructor) addstatement(last, method_call_on(destructor, temp_ref(enumerator)));
  addstatement(last, ctempdeletenode.create(enumerator));
  return block;
}

// A for..in over an Objective-C collection uses its fast enumeration: the
// collection fills a batch of items at a time (in the given buffer or in
// storage of its own) until it answers 0; a change of the mutation word
// during a batch is reported to the run time.
tnodeptr create_objc_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  if (!current_settings.modeswitches.contains(m_objectivec2)) {
    messagepos(collection->fileinfo, parser_e_objectivepascalloops);
    return cerrornode.create();
  }
  maybeloadcocoatypes();
  auto* protocol = dyn_cast_or_null<tobjectdef>(symtablestate.objc_fastenumeration);
  tdef* statedef = symtablestate.objc_fastenumerationstate;
  if (!protocol || !statedef) {
    messagepos(collection->fileinfo, parser_e_compilercannotfind);
    return cerrornode.create();
  }
  auto* count =
      dyn_cast_or_null<tprocsym>(search_struct_member(protocol, "COUNTBYENUMERATINGWITHSTATE_OBJECTS_COUNT"));
  if (!count) internalerror(2010061901);
  // Room for 16 items, elements 1 to 16. The same array type supplies the count that is passed
  // with the buffer below.
  tarraydef* bufferdef = carraydef.create(1, 16, u32inttype);
  bufferdef->setelementdef(objc_idtype);
  // The loop variable is nil after the last batch.
  tnodeptr loopvar_at_end = loopvar->getcopy();
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  // The state and the buffer are passed by address.
  ttempcreatenode* state = add_temp(last, statedef, false);
  ttempcreatenode* buffer = add_temp(last, bufferdef, false);
  ttempcreatenode* coll = add_temp(last, protocol);
  ttempcreatenode* batch = add_temp(last, ptruinttype);
  ttempcreatenode* mutation = add_temp(last, ptruinttype);
  ttempcreatenode* index = add_temp(last, ptruinttype);
  // Argument chains are built from the last source argument to the first, so this is
  // FillChar(state, size, 0). The enumeration state has to be zero before the first request for a
  // batch.
  auto fill_params = ccallparanode.create(
      cordconstnode.create(Tconstexprint(int64_t{0}), u8inttype, false),
      ccallparanode.create(cordconstnode.create(Tconstexprint(statedef->size()), sizesinttype, false),
                           ccallparanode.create(temp_ref(state), nullptr)));
  addstatement(last, ccallnode.createinternfromunit("SYSTEM", "FILLCHAR", std::move(fill_params)));
  addstatement(last, cassignmentnode.create(temp_ref(coll), collection->getcopy()));
  // Follows the pointer in the state anew at each use. It may be read only after a batch has been
  // asked for, since the state is zero until then.
  auto mutations_word = [&]() -> tnodeptr {
    return cderefnode.create(genloadfield(temp_ref(state), "MUTATIONSPTR"));
  };

  // The inner loop: the items of one batch.
  tstatementnode* ilast = nullptr;
  auto inner = internalstatements(ilast);
  auto inc = cinlinenode.createintern(in_inc_x, false, ccallparanode.create(temp_ref(index), nullptr));
  // The index starts at the highest unsigned value, and the first increment is meant to wrap to 0,
  // so neither check may fire on it.
  inc->localswitches.exclude(ls_check_overflow);
  inc->localswitches.exclude(ls_check_range);
  addstatement(ilast, std::move(inc));
  // The test follows the increment, so a batch of 3 visits the indexes 0, 1 and 2 and leaves when
  // the index is 3. With the increment at the top, a continue in the body still moves on to the
  // next item.
  addstatement(ilast, cifnode.create_internal(caddnode.create_internal(equaln, temp_ref(index), temp_ref(batch)),
                                              cbreaknode.create(), nullptr));
  addstatement(ilast, cifnode.create_internal(
                          caddnode.create_internal(unequaln, temp_ref(mutation), mutations_word()),
                          ccallnode.createinternfromunit("OBJCBASE", "OBJC_ENUMERATIONMUTATION",
                                                         ccallparanode.create(temp_ref(coll), nullptr)),
                          nullptr));
  tnodeptr items = genloadfield(temp_ref(state), "ITEMSPTR");
  // The type of the field is needed right away to view the pointer as an array that can be
  // indexed.
  typecheckpass(items);
  auto* itemsdef = dyn_cast_or_null<tpointerdef>(items->resultdef);
  if (!itemsdef) internalerror(2010061904);
  tnodeptr itemsarray = ctypeconvnode.create_internal(std::move(items), carraydef.create_from_pointer(itemsdef));
  addstatement(ilast,
               cassignmentnode.create(std::move(loopvar), cvecnode.create(std::move(itemsarray), temp_ref(index))));
  addstatement(ilast, body_or_nothing(std::move(body)));

  // The outer loop: one batch per pass.
  tstatementnode* olast = nullptr;
  auto outer = internalstatements(olast);
  // Again last argument first: the call passes the state's address, the buffer's address and the
  // buffer's length, 16.
  auto count_params = ccallparanode.create(
      cinlinenode.create(in_length_x, false, ctypenode.create(bufferdef)),
      ccallparanode.create(caddrnode.create_internal(temp_ref(buffer)),
                           ccallparanode.create(caddrnode.create_internal(temp_ref(state)), nullptr)));
  tnodeptr askbatch = ccallnode.create(std::move(count_params), count, count->owner, temp_ref(coll), {}, nullptr);
  addstatement(olast, cassignmentnode.create(temp_ref(batch), std::move(askbatch)));
  tstatementnode* elast = nullptr;
  auto atend = internalstatements(elast);
  // This copy of the loop variable was taken before the original was moved into the inner loop.
  addstatement(elast, cassignmentnode.create(std::move(loopvar_at_end), cnilnode.create()));
  addstatement(elast, cbreaknode.create());
  addstatement(olast, cifnode.create_internal(
                          caddnode.create_internal(equaln, temp_ref(batch),
                                                   cordconstnode.create(Tconstexprint(int64_t{0}), ptruinttype, false)),
                          std::move(atend), nullptr));
  // Remembered at the start of the batch and compared before each item is read.
  addstatement(olast, cassignmentnode.create(temp_ref(mutation), mutations_word()));
  // -1 stored in an unsigned temp; the first increment of the inner loop makes it 0.
  addstatement(olast, cassignmentnode.create(temp_ref(index),
                                             cordconstnode.create(Tconstexprint(int64_t{-1}), ptruinttype, false)));
  // "repeat until false": this loop is left through the break at the end of the batch, or by a
  // jump in the body.
  addstatement(olast, cwhilerepeatnode.create(cordconstnode.create(Tconstexprint(int64_t{0}), pasbool1type, false),
                                              std::move(inner), false, true));
  // Tells a finished batch from a break in the body. After a full batch of 16 the index is 16, 16
  // < 16 is false and the next batch is fetched. After a break at index 3, 3 < 16 is true and the
  // outer loop ends as well.
  addstatement(last, cwhilerepeatnode.create(caddnode.create_internal(ltn, temp_ref(index), temp_ref(batch)),
                                             std::move(outer), false, true));
  addstatement(last, ctempdeletenode.create(state));
  addstatement(last, ctempdeletenode.create(mutation));
  addstatement(last, ctempdeletenode.create(batch));
  addstatement(last, ctempdeletenode.create(index));
  addstatement(last, ctempdeletenode.create(buffer));
  addstatement(last, ctempdeletenode.create(coll));
  return block;
}

// The enumerator-getting routine of a collection: an operator for the
// collection and the loop variable, else a GetEnumerator of the helpers in
// scope, else of the collection's own record or class type.
tprocdef* find_enumerator_getter(tdef* coldef, tdef* vardef) {
  if (tprocdef* pd = search_enumerator_operator(coldef, vardef)) return pd;
  // Types that are neither records nor classes can get an enumerator through an operator alone.
  auto* rec = dyn_cast<tabstractrecorddef>(coldef);
  if (!rec) return nullptr;
  tobjectdef* helper = nullptr;
  if (search_last_objectpascal_helper(coldef, current_structdef, helper)) {
    // The nearest helper wins over its parents. The qualified call uses the base class's search
    // even if tobjectdef has one of its own, as this loop climbs the parents itself.
    for (tobjectdef* h = helper; h; h = h->parent)
      if (tprocdef* pd = h->tabstractrecorddef::search_enumerator_get()) return pd;
  }
  return rec->search_enumerator_get();
}

tnodeptr for_in_error(const tnode* collection, int32_t msg, const std::string& name) {
  messagepos1(collection->fileinfo, msg, name);
  return cerrornode.create();
}

// The order of the cases matters. A type name is tried first, then Objective-C collections and the
// empty []. Enumerators come before the built-in walks, so an enumerator operator for an array,
// string or set type takes precedence over them.
tnodeptr expand_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  tdef* coldef = collection->resultdef;
  if (collection->nodetype == typen) {
    // Counting from low to high would pass through values without a name: an enumeration with the
    // values 1 and 5 would also give 2, 3 and 4.
    if (isa<tenumdef>(coldef) && cast<tenumdef>(coldef)->has_jumps)
      return for_in_error(collection, parser_e_loopcannotusedtype, coldef->Typename());
    return create_type_for_in_loop(std::move(loopvar), std::move(body), collection);
  }
  if (is_objc_class_or_protocol(coldef) || is_objc_class_or_protocol(loopvar->resultdef))
    return create_objc_for_in_loop(std::move(loopvar), std::move(body), collection);
  // An element type of void marks the empty constructor [], which has nothing to visit.
  if (collection->nodetype == arrayconstructn && isa<tarraydef>(coldef) &&
      cast<tarraydef>(coldef)->elementdef() == voidtype) {
    if (body) messagepos(body->fileinfo, cg_w_unreachablecode);
    return cnothingnode.create();
  }
  if (tprocdef* getter = find_enumerator_getter(coldef, loopvar->resultdef)) {
    auto* enumdef = cast<tabstractrecorddef>(getter->result_def);
    tprocdef* movenext = enumdef->search_enumerator_move();
    if (!movenext) return for_in_error(collection, sym_e_cannotfindmovenextmethod, enumdef->Typename());
    tpropertysym* current = enumdef->search_enumerator_current();
    if (!current) return for_in_error(collection, sym_e_cannotfindcurrent, enumdef->Typename());
    return create_enumerator_for_in_loop(std::move(loopvar), std::move(body), collection, getter, movenext,
                                         current);
  }
  // Owns the set that collection points to from then on, so it has to live until the set loop has
  // copied it.
  tnodeptr asset;
  if (collection->nodetype == arrayconstructn && loopvar->resultdef &&
      (is_ordinal(loopvar->resultdef) || is_enum(loopvar->resultdef)) && arrayconstructor_can_be_set(collection)) {
    // With an ordinal or enumeration variable, a bracketed list that can be a set is walked as
    // one. The values then come in ascending order and once each: [3, 1, 3] gives 1 and 3.
    asset = arrayconstructor_to_set(collection->getcopy(), true);
    typecheckpass(asset);
    collection = asset.get();
    coldef = collection->resultdef;
  }
  if (coldef->typ == arraydef) return create_array_for_in_loop(std::move(loopvar), std::move(body), collection);
  if (is_string(coldef)) return create_string_for_in_loop(std::move(loopvar), std::move(body), collection);
  if (coldef->typ == setdef) return create_set_for_in_loop(std::move(loopvar), std::move(body), collection);
  // The type behind a generic parameter is not known yet, so there is no way of walking to choose.
  if (coldef->typ == undefineddef) return cnothingnode.create();
  return for_in_error(collection, sym_e_cannotfindenumeratortype, coldef->Typename());
}

}  // namespace

// Takes over loopvar and body, but only reads collection, which stays with the caller; the
// expansion works on copies of it.
tnodeptr create_for_in_loop(tnodeptr loopvar, tnodeptr body, const tnode* collection) {
  const tfileposinfo savedpos = current_filepos;
  // Read before loopvar is moved away. Messages without a position of their own then point at the
  // loop variable.
  current_filepos = loopvar->fileinfo;
  tnodeptr r = expand_for_in_loop(std::move(loopvar), std::move(body), collection);
  current_filepos = savedpos;
  return r;
}

// ---------------------------------------------------------------------------
// Jumps

texitnode::texitnode(tnodeptr value) : tunarynode(exitn, nullptr) {
  // In a routine with a result variable, exit(v) is stored as the assignment result := v,
  // converted to the result type. Elsewhere the value is kept as it came.
  if (!value) return;
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  tsym* result = pd ? pd->funcret_sym : nullptr;
  if (!result) {
    left = std::move(value);
    return;
  }
  tnodeptr converted = ctypeconvnode.create(std::move(value), pd->result_def);
  left = cassignmentnode.create(cloadnode.create(result, result->owner), std::move(converted));
}

tnodeptr texitnode::pass_typecheck() {
  resultdef = voidtype;
  if (!left) return nullptr;
  // The assignment of the result comes first, then the bare exit.
  tnodeptr assignment = std::move(left);
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  last->left = std::move(assignment);
  tnodeptr bare = getcopy();
  bare->flags.include(nf_internal);
  addstatement(last, std::move(bare));
  return block;
}

tnodeptr texitnode::pass_1() {
  expectloc = LOC_VOID;
  // pass_typecheck has moved a value out into its own statement, so one that is still here means
  // that the pass was skipped.
  if (left) internalerror(2011052801);
  return nullptr;
}

tnodeptr texitnode::createforcopy() const { return tnodeptr(new texitnode()); }

tbreaknode::tbreaknode() : tnode(breakn) {}

tnodeptr tbreaknode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

// The nesting is known only while the surrounding loop's pass_1 is running. A body that is
// first-passed apart from its loop would have its breaks reported as misplaced.
tnodeptr tbreaknode::pass_1() {
  expectloc = LOC_VOID;
  if (flowstate.loopnesting == 0) cgmessage(cg_e_breaknotallowed);
  return nullptr;
}

tnodeptr tbreaknode::createforcopy() const { return tnodeptr(new tbreaknode()); }

tcontinuenode::tcontinuenode() : tnode(continuen) {}

tnodeptr tcontinuenode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

tnodeptr tcontinuenode::pass_1() {
  expectloc = LOC_VOID;
  if (flowstate.loopnesting == 0) cgmessage(cg_e_continuenotallowed);
  return nullptr;
}

tnodeptr tcontinuenode::createforcopy() const { return tnodeptr(new tcontinuenode()); }

// Remembers the exception block in which the goto was created. The label node is looked up later,
// in pass_1, because the label may follow the goto.
tgotonode::tgotonode(tlabelsym* p) : tnode(goton), labelsym(p), exceptionblock(current_exceptblock) {}

tgotonode::tgotonode(tnodetype t, Tcompilerqmufile& f) : tnode(t, f) {
  // The label is read as an index, as its node may come later in the stream; resolveqmuidx turns
  // it into a pointer once the nodes are there.
  labelnodeidx = f.getlongint();
  exceptionblock = f.getbyte();
}

// An index of 0 stands for a goto that has no label node yet.
void tgotonode::qmuwrite(Tcompilerqmufile& f) {
  tnode::qmuwrite(f);
  f.putlongint(labelnode ? labelnode->getqmuidx() : 0);
  f.putbyte(static_cast<uint8_t>(exceptionblock));
}

// Has to run after the nodes are loaded. An index that does not lead to a label node is an
// internal error.
void tgotonode::resolveqmuidx() {
  if (labelnodeidx == 0) return;
  tnode* n = nodeqmuidxget(labelnodeidx);
  if (!n || n->nodetype != labeln) internalerror(200809021);
  labelnode = cast<tlabelnode>(n);
}

tnodeptr tgotonode::pass_typecheck() {
  resultdef = voidtype;
  return nullptr;
}

// Connects the goto to its label node. The label is taken directly when its symbol has no owner or
// belongs to a routine at the same level; other labels need a non-local jump or are reported as
// undefined.
tnodeptr tgotonode::pass_1() {
  expectloc = LOC_VOID;
  if (!labelnode && labelsym) {
    const uint8_t level =
        current_procinfo && current_procinfo->procdef ? current_procinfo->procdef->parast_level() : 0;
    if (labelsym->code && (!labelsym->owner || labelsym->owner->level == level)) {
      labelnode = cast<tlabelnode>(labelsym->code);
    } else if ((current_settings.modeswitches.contains(m_nonlocalgoto) && labelsym->owner) ||
               labelsym->getrealname() == "$nestedexit") {
      return nonlocal_goto(level);
    } else {
      cgmessage1(cg_e_gotolabelnotdefined, labelsym->getrealname());
    }
  }
  // A jump into an exception block is refused just as a jump out of one, since any difference
  // between the two numbers counts.
  if (labelnode && labelnode->exceptionblock != exceptionblock) cgmessage(cg_e_jumpoutsideexception);
  return nullptr;
}

// A goto to a label of an enclosing routine: back through the label's
// jump buffer to the set-jump test at the start of that routine.
tnodeptr tgotonode::nonlocal_goto(uint8_t level) {
  // A jump can only lead outwards: a label that lies deeper than the current routine has no frame
  // to return to.
  if (level < labelsym->owner->level) {
    cgmessagepos(fileinfo, cg_e_interproceduralgotos);
    return nullptr;
  }
  if (exceptionblock > 0) cgmessage(cg_e_jumpoutsideexception);
  // The jump back would skip the frames of the routines it leaves, which
  // then stay on the chain of frames.
  const bool implicitframes = current_settings.module_switches.contains(ms_implicit_exceptions);
  // Climbs from the current routine to the one that owns the label. The flags are tested before
  // the break, so the owning routine is checked too.
  for (tprocinfo* pi = current_procinfo; pi; pi = pi->parent) {
    if (pi->flags.contains(pi_uses_explicit_exceptions) ||
        (implicitframes &&
         (pi->flags.contains(pi_needs_implicit_finally) || pi->flags.contains(pi_has_implicit_finally))))
      cgmessage(cg_e_leavingprocedures);
    if (pi->procdef && pi->procdef->local_table == labelsym->owner) break;
  }
  if (!labelsym->jumpbuf) {
    cgmessage1(cg_e_gotolabelnotdefined, labelsym->getrealname());
    return nullptr;
  }
  // Last argument first, so the call is zrk_longjmp(jumpbuf, 1). The nonzero value lets the
  // set-jump test tell this arrival from the first, direct one.
  tnodeptr paras = ccallparanode.create(
      cordconstnode.create(Tconstexprint(1), sinttype, true),
      ccallparanode.create(cloadnode.create(labelsym->jumpbuf, labelsym->jumpbuf->owner), nullptr));
  tnodeptr call = ccallnode.createintern("zrk_longjmp", std::move(paras));
  // The replacement is made during the first pass, so it is brought through both passes here.
  typecheckpass(call);
  firstpass(call);
  return call;
}

// Gotos do not compare as equal, so two trees that contain one are not taken to be
// interchangeable. Labels and on nodes do the same.
bool tgotonode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tgotonode::dogetcopy() const {
  tnodeptr p = tnode::dogetcopy();
  auto& n = node_as<tgotonode>(p);
  n.exceptionblock = exceptionblock;
  n.labelsym = labelsym;
  n.labelnode = labelnode;
  // A goto that has not been first-passed may lack its node although the label already exists, so
  // the symbol is asked once more.
  if (!n.labelnode && labelsym && labelsym->code) n.labelnode = cast<tlabelnode>(labelsym->code);
  // not built: internal error 200610291 for a copied local goto left without its label node
  return p;
}

tnodeptr tgotonode::createforcopy() const { return tnodeptr(new tgotonode()); }

tlabelnode::tlabelnode(tnodeptr l, tlabelsym* alabsym)
    : tunarynode(labeln, std::move(l)), exceptionblock(current_exceptblock), labsym(alabsym) {
  // The symbol leads back to this node, and this is how gotos find it. A later label node for the
  // same symbol takes the link over.
  if (labsym) labsym->code = this;
}

tlabelnode::tlabelnode(tnodetype t, Tcompilerqmufile& f) : tunarynode(t, f) { exceptionblock = f.getbyte(); }

// A symbol without an owning symbol table belongs to the label node and is deleted with it.
// Otherwise only the back link is cleared, and only while it still points here, as another label
// node may have replaced it.
tlabelnode::~tlabelnode() {
  if (!labsym) return;
  if (!labsym->owner)
    delete labsym;
  else if (labsym->code == this)
    labsym->code = nullptr;
}

void tlabelnode::qmuwrite(Tcompilerqmufile& f) {
  tunarynode::qmuwrite(f);
  f.putbyte(static_cast<uint8_t>(exceptionblock));
}

tnodeptr tlabelnode::pass_typecheck() {
  resultdef = voidtype;
  typecheck_if_present(left);
  return nullptr;
}

tnodeptr tlabelnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass_if_present(left);
  // With non-local gotos a label is visible in nested routines, but it has to be placed in the
  // routine that declares it.
  if (current_settings.modeswitches.contains(m_nonlocalgoto) && labsym && labsym->owner && current_procinfo &&
      current_procinfo->procdef && labsym->owner->level != current_procinfo->procdef->parast_level())
    cgmessage(cg_e_labelmustdefinedsame);
  return nullptr;
}

bool tlabelnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tlabelnode::dogetcopy() const {
  // A label is copied once: copiedto remembers the copy and later requests get that same node.
  if (copiedto) return tnodeptr(copiedto);
  tnodeptr p = tunarynode::dogetcopy();
  auto& n = node_as<tlabelnode>(p);
  n.exceptionblock = exceptionblock;
  copiedto = &n;
  // Counts the labels whose copiedto has been set.
  ++nodesstate.labelcopies;
  return p;
}

tnodeptr tlabelnode::createforcopy() const { return tnodeptr(new tlabelnode()); }

// ---------------------------------------------------------------------------
// Exceptions

traisenode::traisenode(tnodeptr l, tnodeptr r, tnodeptr th)
    : ttertiarynode(raisen, std::move(l), std::move(r), std::move(th)) {}

// left is the object, right the address and third the frame. The frame is looked at only when an
// address is given, and all three are absent in a bare re-raise.
tnodeptr traisenode::pass_typecheck() {
  resultdef = voidtype;
  if (left) {
    typecheckpass(left);
    set_varstate(left.get(), vs_read, {vuf_needs_value});
  }
  if (codegenerror) return nullptr;
  // An expression that already has an error type gets no second message.
  if (left && left->resultdef->typ != errordef && !is_class(left->resultdef))
    cgmessage1(type_e_classtypeexpectedgot, left->resultdef->Typename());
  if (right) {
    typecheckpass(right);
    set_varstate(right.get(), vs_read, {vuf_needs_value});
    inserttypeconv(right, voidcodepointertype);
    if (third) {
      typecheckpass(third);
      set_varstate(third.get(), vs_read, {vuf_needs_value});
      inserttypeconv(third, voidpointertype);
    }
  }
  return nullptr;
}

// A raise becomes calls of the run-time library: zrk_raiseexception with
// the object, where it was raised and the frame; a re-raise pops the
// handler's frame and raises the handled exception again.
tnodeptr traisenode::pass_1() {
  tstatementnode* last = nullptr;
  tnodeptr block = internalstatements(last);
  tnodeptr call;
  if (left) {
    firstpass(left);
    if (right) {
      firstpass(right);
      if (third)
        firstpass(third);
      else
        third = cnilnode.create();
    } else {
      third = geninlinenode(in_get_frame, false, nullptr);
      // Without a given address, a label placed just before the call marks where the exception was
      // raised. The symbol has no symbol table, so the label node deletes it.
      auto* lab = clabelsym.create("$raiseaddr");
      addstatement(last, clabelnode.create(cnothingnode.create(), lab));
      right = caddrnode.create(cloadnode.create(lab, nullptr));
    }
    // Last argument first: the call is zrk_raiseexception(object, address, frame).
    tnodeptr paras = ccallparanode.create(
        std::move(third), ccallparanode.create(std::move(right), ccallparanode.create(std::move(left), nullptr)));
    call = ccallnode.createintern("zrk_raiseexception", std::move(paras));
  } else {
    addstatement(last, ccallnode.createintern("zrk_popaddrstack", nullptr));
    call = ccallnode.createintern("zrk_reraise", nullptr);
  }
  // Neither library routine comes back, so what follows the call can be treated as unreachable.
  cast<tcallnode>(*call).callflags.include(cf_noreturn);
  addstatement(last, std::move(call));
  return block;
}

tnodeptr traisenode::createforcopy() const { return tnodeptr(new traisenode()); }

ttryexceptnode::ttryexceptnode(tnodeptr l, tnodeptr r, tnodeptr th)
    : tloopnode(tryexceptn, std::move(l), std::move(r), std::move(th), nullptr) {}

tnodeptr ttryexceptnode::pass_typecheck() {
  resultdef = voidtype;
  typecheckpass(left);
  typecheck_if_present(right);
  typecheck_if_present(third);
  return nullptr;
}

tnodeptr ttryexceptnode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass_if_present(right);
  firstpass_if_present(third);
  include_procinfo_flag(pi_uses_exceptions);
  // nonlocal_goto reads this flag to refuse jumps out of routines that have such frames.
  include_procinfo_flag(pi_uses_explicit_exceptions);
  adjust_estimated_stack_size();
  return nullptr;
}

// A try part without code cannot raise anything, so the handlers go with it.
tnodeptr ttryexceptnode::simplify(bool /*forinline*/) {
  if (has_no_code(left.get())) return cnothingnode.create();
  return nullptr;
}

// Adds room for two jump buffers per statement, where try..finally needs one. Nothing is added
// while the buffer's type is not known.
void ttryexceptnode::adjust_estimated_stack_size() {
  if (current_procinfo && rec_jmp_buf) current_procinfo->estimated_temp_size += 2 * rec_jmp_buf->size();
}

tnodeptr ttryexceptnode::createforcopy() const { return tnodeptr(new ttryexceptnode()); }

// implicit marks a frame that does not come from a try statement in the source; pass_1 then leaves
// pi_uses_explicit_exceptions unset.
ttryfinallynode::ttryfinallynode(tnodeptr l, tnodeptr r, bool implicit)
    : ttertiarynode(tryfinallyn, std::move(l), std::move(r), nullptr), implicitframe(implicit) {}

tnodeptr ttryfinallynode::pass_typecheck() {
  resultdef = voidtype;
  typecheckpass(left);
  set_varstate(left.get(), vs_readwritten, {vuf_needs_value});
  typecheckpass(right);
  set_varstate(right.get(), vs_readwritten, {vuf_needs_value});
  if (third) {
    typecheckpass(third);
    set_varstate(third.get(), vs_readwritten, {vuf_needs_value});
  }
  return nullptr;
}

tnodeptr ttryfinallynode::pass_1() {
  expectloc = LOC_VOID;
  firstpass(left);
  firstpass(right);
  firstpass_if_present(third);
  include_procinfo_flag(pi_uses_exceptions);
  if (!implicitframe) include_procinfo_flag(pi_uses_explicit_exceptions);
  adjust_estimated_stack_size();
  return nullptr;
}

tnodeptr ttryfinallynode::simplify(bool /*forinline*/) {
  // Unlike handlers, a finally part runs whether or not something was raised, so it takes the
  // place of the whole statement.
  if (has_no_code(left.get())) return std::move(right);
  return nullptr;
}

tnodeptr ttryfinallynode::dogetcopy() const {
  tnodeptr p = ttertiarynode::dogetcopy();
  // Without this the copy of an implicit frame could count as an explicit one in pass_1.
  node_as<ttryfinallynode>(p).implicitframe = implicitframe;
  return p;
}

void ttryfinallynode::adjust_estimated_stack_size() {
  if (current_procinfo && rec_jmp_buf) current_procinfo->estimated_temp_size += rec_jmp_buf->size();
}

tnodeptr ttryfinallynode::createforcopy() const { return tnodeptr(new ttryfinallynode()); }

// The module switch and the exceptions feature are not enough: the library's types for the jump
// buffer and the exception address have to be known as well, or no frame could be built.
bool implicit_exception_frames() {
  return current_settings.module_switches.contains(ms_implicit_exceptions) && features.contains(f_exceptions) &&
         rec_jmp_buf && rec_exceptaddr;
}

tonnode::tonnode(tnodeptr l, tnodeptr r) : tbinarynode(onn, std::move(l), std::move(r)) {}

// The node holds its exception symbol table and releases it here.
tonnode::~tonnode() {
  if (excepTSymtable) release_symtable(excepTSymtable);
}

tnodeptr tonnode::pass_typecheck() {
  resultdef = voidtype;
  // A type that is already in error is not reported again.
  if (excepttype && excepttype->typ != errordef && !is_class(excepttype) && !is_javaclass(excepttype))
    cgmessage1(type_e_classtypeexpectedgot, excepttype->Typename());
  typecheck_if_present(left);
  typecheck_if_present(right);
  return nullptr;
}

tnodeptr tonnode::pass_1() {
  include_procinfo_flag(pi_uses_exceptions);
  expectloc = LOC_VOID;
  firstpass_if_present(left);
  firstpass_if_present(right);
  return nullptr;
}

bool tonnode::docompare(const tnode* /*p*/) const { return false; }

tnodeptr tonnode::dogetcopy() const {
  tnodeptr p = tbinarynode::dogetcopy();
  auto& n = node_as<tonnode>(p);
  // The copy gets a table of its own, since each node releases its table when it is destroyed.
  n.excepTSymtable = excepTSymtable ? excepTSymtable->getcopy() : nullptr;
  n.excepttype = excepttype;
  return p;
}

tnodeptr tonnode::createforcopy() const { return tnodeptr(new tonnode()); }

}  // namespace zrk
