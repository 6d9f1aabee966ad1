// Loop, branch and jump nodes: the while form of for loops, constant
// conditions and bounds, break and continue outside loops, exit values.
#include "callfixture.h"

namespace zrk::calltest {
namespace {

// Builds loop, branch and jump nodes by hand, runs the type check or first pass on them, and
// compares the resulting tree and messages with what is expected. For loops mostly go through
// converted_for, and the rewritten tree is then read through first_loopvar_value or its text log.
// Messages gather in numbered and are read through shown(), so the list is cleared where a later
// check must not see earlier ones.
class Loops : public CallTest {
 protected:
  // A checked, first-passed for loop over v from start to end whose body
  // assigns v to sink, rewritten into its while form.
  tnodeptr converted_for(tlocalvarsym* v, tnodeptr start, tnodeptr end, bool backward, bool freeafter,
                         tlocalvarsym* sink) {
    tnodeptr body = cassignmentnode.create(load(sink), load(v));
    auto f = cfornode.create(load(v), std::move(start), std::move(end), std::move(body), backward);
    if (freeafter) f->loopflags.include(lf_loopvar_free_after);
    tnodeptr n = std::move(f);
    // do_firstpass returns true on an error. It takes n by reference because a pass may put
    // another node in its place, so the result is read from n.
    EXPECT_FALSE(do_firstpass(n));
    convertforloops(n);
    return n;
  }
  // The first assignment of the loop variable in the while form: the
  // start value the repeat loop begins from.
  static const tnode* first_loopvar_value(const tnode* n) {
    const tnode* found = nullptr;
    tnode* root = const_cast<tnode*>(n);
    struct Finder {
      static foreachnoderesult visit(tnodeptr& p, void* arg) {
        auto* out = static_cast<const tnode**>(arg);
        // The empty test keeps the first match even if the walk goes on to later assignments, such
        // as the step. With a variable end the first assignment fills the end temporary, so this
        // helper fits constant bounds.
        if (!*out && p->nodetype == assignn) {
          *out = static_cast<tassignmentnode&>(*p).right.get();
          return walk_true_skip_children;
        }
        return walk_continue;
      }
    };
    foreachnodestatic(pm_node_first, root, Finder::visit, &found);
    // Null when the tree holds no assignment; otherwise it points into the tree and is valid while
    // the tree lives.
    return found;
  }
};

// The start moves one step back and the loop steps ahead of the body: 1 becomes 0, the first step
// gives 1, the body runs with 1, and the loop ends once the variable is >= N. The variable need
// not pass N, which matters when N is 255.
TEST_F(Loops, AForLoopWithAVariableEndIsAGuardedRepeatLoopThatStepsBeforeTheBody) {
  tlocalvarsym* b = local("B", u8inttype);
  tlocalvarsym* n = local("N", u8inttype);
  tlocalvarsym* x = local("X", u8inttype);
  current_settings.localswitches.include(ls_check_range);
  // Each piece is looked for after the previous one in the log.
  auto expect_in_order = [](const std::string& log, const std::vector<std::string>& order) {
    // The search resumes at the start of the last match, not after it, so two equal pieces in a
    // row would match the same place. The lists here keep another piece between equal ones.
    size_t at = 0;
    for (const std::string& piece : order) {
      const size_t next = log.find(piece, at);
      ASSERT_NE(next, std::string::npos) << piece << " after offset " << at << " in\n" << log;
      at = next;
    }
    EXPECT_EQ(log.find("forn"), std::string::npos);
  };
  // guard 1 <= end, then the start one below 1, a repeat loop that steps
  // first, and the end temporary deleted after the loop
  tnodeptr guarded = converted_for(b, ord(1, u8inttype), load(n), false, true, x);
  EXPECT_EQ(shown(), std::vector<Shown>{});
  expect_in_order(log_of(guarded.get()), {"ifn", "lten", "assignn", "ordconstn", "value = 0", "whilerepeatn",
                                          "gten", "assignn", "in_succ_x", "assignn", "tempdeleten"});
  // From the type's low bound the guard 0 <= end holds for every Byte end:
  // the comparison folds to true and the if gives way to its then branch.
  // The start one below 0 wraps to 255 without a range error.
  tnodeptr fromlow = converted_for(b, ord(0, u8inttype), load(n), false, true, x);
  EXPECT_EQ(shown(), std::vector<Shown>{});
  const std::string log = log_of(fromlow.get());
  EXPECT_EQ(log.find("ifn"), std::string::npos) << log;
  expect_in_order(log, {"assignn", "ordconstn", "value = 255", "whilerepeatn", "gten", "assignn", "in_succ_x",
                        "assignn", "tempdeleten"});
}

struct ForRow {
  const char* what;
  int64_t start, end;
  bool backward, freeafter;
  int64_t firstvalue;  // the loop variable's first assignment
  // Node name of the exit test: gten or lten when the step comes before the body, gtn or ltn when
  // it comes after.
  const char* exittest;
};

// Stepping after the body needs room for one value past the end: 0 to 10 leaves at 11, 200 downto
// 3 leaves at 2. Past 255 or below 0 a Byte has no such value, so the step goes first and the
// start moves one step back, wrapping 0 to 255, or 255 to 0 for downto. A variable kept after the
// loop must end on 10 and not 11, so it takes this form too.
TEST_F(Loops, ConstantBoundsOverByteAndUnsignedTypesNeverGiveARangeError) {
  const ForRow rows[] = {
      {"to the type's high bound: step before the body", 0, 255, false, true, 255, "gten"},
      {"free variable below the high bound: step after the body", 0, 10, false, true, 0, "gtn"},
      {"variable kept after the loop: step before the body", 0, 10, false, false, 255, "gten"},
      {"downto the low bound", 255, 0, true, true, 0, "lten"},
      {"downto above the low bound", 200, 3, true, true, 200, "ltn"},
  };
  for (const ForRow& r : rows) {
    SCOPED_TRACE(r.what);
    tlocalvarsym* b = local(std::string("B") + r.what, u8inttype);
    tlocalvarsym* x = local(std::string("X") + r.what, u8inttype);
    current_settings.localswitches.include(ls_check_range);
    tnodeptr loop =
        converted_for(b, ord(r.start, u8inttype), ord(r.end, u8inttype), r.backward, r.freeafter, x);
    EXPECT_EQ(shown(), std::vector<Shown>{});
    EXPECT_EQ(value_of(first_loopvar_value(loop.get())), r.firstvalue);
    EXPECT_NE(log_of(loop.get()).find(std::string("(") + r.exittest), std::string::npos)
        << log_of(loop.get());
    numbered.clear();
  }
}

// One below 0 wraps to 2^16 - 1, 2^32 - 1 or 2^64 - 1, and the first step wraps back to 0. Neither
// range nor overflow checking may report it.
TEST_F(Loops, UnsignedLoopVariablesStartOneBelowZeroWrappedToTheirHighestValue) {
  struct Row {
    const char* what;
    tdef* type;
    uint64_t firstvalue;
  };
  const Row rows[] = {
      {"Word", u16inttype, 65535},
      {"Cardinal", u32inttype, 4294967295ULL},
      {"QWord", u64inttype, 18446744073709551615ULL},
  };
  current_settings.localswitches.include(ls_check_range);
  current_settings.localswitches.include(ls_check_overflow);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tlocalvarsym* v = local(std::string("V") + r.what, r.type);
    tlocalvarsym* n = local(std::string("N") + r.what, r.type);
    tlocalvarsym* x = local(std::string("X") + r.what, r.type);
    tnodeptr loop = converted_for(v, ord(0, r.type), load(n), false, true, x);
    EXPECT_EQ(shown(), std::vector<Shown>{});
    // The loop variable's first assignment, after that of the end temporary.
    const std::string log = log_of(loop.get());
    // Matches the first symbol whose name starts with V, which skips the assignment to the end
    // temporary.
    const size_t entry = log.find("symbol = V");
    ASSERT_NE(entry, std::string::npos) << log;
    const size_t value = log.find("value = ", entry);
    ASSERT_NE(value, std::string::npos) << log;
    EXPECT_EQ(log.substr(value + 8, log.find('\n', value) - value - 8), std::to_string(r.firstvalue));
  }
}

// The loop starts at 1 - 1 = 0, which is no member of the enumeration. Neither that start nor the
// step made by the rewrite may give a message, while a Succ written in source does.
TEST_F(Loops, AnEnumerationWithAssignedValuesSteppedByTheLoopGivesNoError04017) {
  tenumdef* e = enumeration_with({{"A", 1}, {"B", 5}, {"C", 10}});
  tlocalvarsym* v = local("V", e);
  tlocalvarsym* x = local("X", e);
  current_settings.localswitches.include(ls_check_range);
  tnodeptr loop = converted_for(v, ord(1, e), ord(10, e), false, false, x);
  EXPECT_EQ(shown(), std::vector<Shown>{});
  EXPECT_EQ(value_of(first_loopvar_value(loop.get())), 0);
  // The same step written by the user is the error.
  tnodeptr succ = intrinsic(in_succ_x, load(v));
  EXPECT_TRUE(do_typecheckpass(succ));
  EXPECT_EQ(shown(), (std::vector<Shown>{{4017, "Succ or Pred on enums with assignments not possible"}}));
}

// The type check alone decides this. 5 to 1 and 1 downto 5 are empty, so the loop becomes
// nothingn. 1 to 1 stays a for node, but its test before the first run is known to hold and is
// dropped.
TEST_F(Loops, ConstantBoundsThatNeverRunGiveNothingAndThoseThatRunDropTheFirstTest) {
  tlocalvarsym* i = local("I", s32inttype);
  tlocalvarsym* x = local("X", s32inttype);
  tnodeptr never = cfornode.create(load(i), ord(5, s32inttype), ord(1, s32inttype),
                                   cassignmentnode.create(load(x), load(i)), false);
  typecheckpass(never);
  EXPECT_EQ(never->nodetype, nothingn);
  tnodeptr once = cfornode.create(load(i), ord(1, s32inttype), ord(1, s32inttype),
                                  cassignmentnode.create(load(x), load(i)), false);
  typecheckpass(once);
  ASSERT_EQ(once->nodetype, forn);
  EXPECT_FALSE(node_as<tfornode>(once).loopflags.contains(lf_test_at_begin));
  tnodeptr down = cfornode.create(load(i), ord(1, s32inttype), ord(5, s32inttype), nullptr, true);
  typecheckpass(down);
  EXPECT_EQ(down->nodetype, nothingn);
}

// Without the continue, 0 to 10 with a free variable would start at 0 and step after the body. A
// continue would jump over a step placed there, so the step stays in front and the start is 0 - 1,
// wrapped to 255.
TEST_F(Loops, AContinueInTheBodyKeepsTheStepBeforeTheBody) {
  tlocalvarsym* b = local("B", u8inttype);
  tnodeptr body = ccontinuenode.create();
  auto f = cfornode.create(load(b), ord(0, u8inttype), ord(10, u8inttype), std::move(body), false);
  f->loopflags.include(lf_loopvar_free_after);
  tnodeptr n = std::move(f);
  EXPECT_FALSE(do_firstpass(n));
  convertforloops(n);
  EXPECT_EQ(value_of(first_loopvar_value(n.get())), 255);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

TEST_F(Loops, BreakAndContinueOutsideEveryLoopAreErrorsInsideALoopTheyAreNot) {
  struct Row {
    const char* what;
    // A function, because each check needs a fresh node: the loops take over the one they are
    // given.
    tnodeptr (*make)();
    std::vector<Shown> outside;
  };
  const Row rows[] = {
      {"break", [] { return tnodeptr(cbreaknode.create()); }, {{6044, "BREAK not allowed"}}},
      {"continue", [] { return tnodeptr(ccontinuenode.create()); }, {{6045, "CONTINUE not allowed"}}},
  };
  tlocalvarsym* c = local("C", pasbool1type);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr alone = r.make();
    EXPECT_TRUE(do_firstpass(alone));
    EXPECT_EQ(shown(), r.outside);
    numbered.clear();
    // The last two arguments choose the form: true, false is a while loop; false, true is a repeat
    // loop, which tests after the body with the condition negated.
    tnodeptr inside = cwhilerepeatnode.create(load(c), r.make(), true, false);
    EXPECT_FALSE(do_firstpass(inside));
    tnodeptr repeated = cwhilerepeatnode.create(load(c), r.make(), false, true);
    EXPECT_FALSE(do_firstpass(repeated));
    EXPECT_EQ(shown(), std::vector<Shown>{});
    // After the loop the nesting is back to none.
    tnodeptr after = r.make();
    EXPECT_TRUE(do_firstpass(after));
    numbered.clear();
  }
}

// The node turns into the chosen branch, or into nothingn if that branch is absent. The warning
// depends on code being dropped: true without else drops nothing and stays silent, false with only
// a then part warns.
TEST_F(Loops, ConstantIfConditionsKeepOneBranchAndWarnAboutTheOther) {
  tlocalvarsym* x = local("X", s32inttype);
  struct Row {
    const char* what;
    int64_t condition;
    bool withthen, withelse;
    tnodetype result;
    bool warns;
  };
  const Row rows[] = {
      {"true with both branches", 1, true, true, assignn, true},
      {"true without else", 1, true, false, assignn, false},
      {"false with only then", 0, true, false, nothingn, true},
      {"false with both", 0, true, true, assignn, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr thenpart = r.withthen ? tnodeptr(cassignmentnode.create(load(x), ord(1, s32inttype))) : nullptr;
    tnodeptr elsepart = r.withelse ? tnodeptr(cassignmentnode.create(load(x), ord(2, s32inttype))) : nullptr;
    tnodeptr n = cifnode.create(ord(r.condition, pasbool1type), std::move(thenpart), std::move(elsepart));
    typecheckpass(n);
    EXPECT_EQ(n->nodetype, r.result);
    EXPECT_EQ(shown().size(), r.warns ? 1u : 0u);
    if (r.warns) {
      EXPECT_EQ(shown()[0].nr, 6018);
    }
    numbered.clear();
  }
  // Compiler-made if nodes never warn.
  tnodeptr internal = cifnode.create_internal(ord(0, pasbool1type),
                                              cassignmentnode.create(load(x), ord(1, s32inttype)), nullptr);
  typecheckpass(internal);
  EXPECT_EQ(internal->nodetype, nothingn);
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

// A not at the top of the condition is removed and the negate flag flipped: from off to on for the
// while loop, from on to off for the repeat loop.
TEST_F(Loops, AWhileLoopOverANegatedConditionTestsThePlainOneTheOtherWayRound) {
  tlocalvarsym* c = local("C", pasbool1type);
  tnodeptr once = cwhilerepeatnode.create(cnotnode.create(load(c)), nullptr, true, false);
  typecheckpass(once);
  auto& w = node_as<twhilerepeatnode>(once);
  EXPECT_EQ(w.left->nodetype, loadn);
  EXPECT_TRUE(w.loopflags.contains(lf_negate_test));
  tnodeptr twice = cwhilerepeatnode.create(cnotnode.create(load(c)), nullptr, false, true);
  typecheckpass(twice);
  EXPECT_FALSE(node_as<twhilerepeatnode>(twice).loopflags.contains(lf_negate_test));
  // A while loop that never runs warns about its body; a repeat loop does not.
  tnodeptr never = cwhilerepeatnode.create(ord(0, pasbool1type), cnothingnode.create(), true, false);
  typecheckpass(never);
  // The list was not cleared before, so the two loops above gave no message either.
  EXPECT_EQ(shown(), (std::vector<Shown>{{6018, "Unreachable code"}}));
}

// Exit(7) becomes a block of two statements: the assignment to the result symbol, then an exit
// without operand. The routine's result symbol and type are set beforehand.
TEST_F(Loops, ExitWithAValueAssignsTheResultFirst) {
  tlocalvarsym* res = local("RESULT", s32inttype);
  routine->funcret_sym = res;
  routine->result_def = s32inttype;
  tnodeptr n = cexitnode.create(ord(7, s32inttype));
  typecheckpass(n);
  ASSERT_EQ(n->nodetype, blockn);
  const tstatementnode* first = node_as<tblocknode>(n).first();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->left->nodetype, assignn);
  ASSERT_NE(first->next(), nullptr);
  EXPECT_EQ(first->next()->left->nodetype, exitn);
  EXPECT_TRUE(first->next()->left->flags.contains(nf_internal));
  EXPECT_EQ(node_as<texitnode>(first->next()->left).left, nullptr);
  routine->funcret_sym = nullptr;
}

TEST_F(Loops, AGotoFindsItsLabelInTheSameRoutineAndNeverJumpsIntoATryBlock) {
  auto* known = own_sym(clabelsym.create("KNOWN"));
  routine->local_table->insert(clabelsym.create("HERE"));
  auto* here = static_cast<tlabelsym*>(routine->local_table->find("HERE"));
  tnodeptr label = clabelnode.create(cnothingnode.create(), here);
  tnodeptr jump = cgotonode.create(here);
  EXPECT_FALSE(do_firstpass(label));
  EXPECT_FALSE(do_firstpass(jump));
  // The goto points at the label node without owning it, so label has to stay alive.
  EXPECT_EQ(node_as<tgotonode>(jump).labelnode, label.get());
  // A label of no routine's table, never defined.
  tnodeptr lost = cgotonode.create(known);
  EXPECT_TRUE(do_firstpass(lost));
  EXPECT_EQ(shown(), (std::vector<Shown>{{6049, "Goto label \"KNOWN\" not defined or optimized away"}}));
  numbered.clear();
  // The goto made inside a try block, its label outside.
  current_exceptblock = 1;
  // The goto records the block number when it is created: the number is back to 0 before the first
  // pass, yet the jump is refused.
  tnodeptr inside = cgotonode.create(here);
  current_exceptblock = 0;
  EXPECT_TRUE(do_firstpass(inside));
  EXPECT_EQ(shown(), (std::vector<Shown>{{6039, "Jump in or outside of an exception block"}}));
}

}  // namespace
}  // namespace zrk::calltest
