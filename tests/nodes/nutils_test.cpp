// The walker, the node measures, the side-effect test, the implicit loads
// and the node queries.
#include "codegen/procinfo.h"
#include "nodefixture.h"

namespace zrk::nodetest {
namespace {

// The leaves of small_tree() hold distinct values and its two inner nodes are of different kinds,
// so a list of names tells exactly which node was visited and in what order: a leaf appears as
// "1", "2" or "3", an inner node as "muln" or "addn".
class Walker : public NodeTest {
 protected:
  // (1 + 2) * 3 as ordinal constants whose values name the visit.
  tnodeptr small_tree() { return caddnode.create(muln, add(ord(1), ord(2)), ord(3)); }

  // The visits of a walk, a node named by its constant value or its kind.
  static std::string name(const tnode* n) {
    // The kind is tested before the cast, because only an ordconstn may be read as a
    // tordconstnode.
    if (n->nodetype == ordconstn) return tostr(static_cast<const tordconstnode*>(n)->value);
    return nodetype2str[n->nodetype];
  }
};

TEST_F(Walker, TheThreeOrders) {
  struct Row {
    // pm_node_twice calls back before and after the children, and a leaf gets both calls in a row.
    // The five nodes therefore give ten visits, with "1", "1" side by side but the two "addn"
    // apart.
    tforeachprocmethod pm;
    std::vector<std::string> visits;
  };
  const Row rows[] = {
      {pm_node_first, {"muln", "addn", "1", "2", "3"}},
      {pm_children_first, {"1", "2", "addn", "3", "muln"}},
      {pm_node_twice, {"muln", "addn", "1", "1", "2", "2", "addn", "3", "3", "muln"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pm);
    tnodeptr t = small_tree();
    std::vector<std::string> seen;
    // The walk's result says whether a callback answered walk_true. This one answers walk_continue
    // for each visit, so the result is false although the whole tree was seen.
    EXPECT_FALSE(foreachnode(
        r.pm, t,
        [&](tnodeptr& n, void*) {
          seen.push_back(name(n.get()));
          return walk_continue;
        },
        nullptr));
    EXPECT_EQ(seen, r.visits);
  }
}

TEST_F(Walker, AnswersSkipChildrenAndReportFinds) {
  tnodeptr t = small_tree();
  std::vector<std::string> seen;
  // Skipping at the first visit of addn drops its leaves 1 and 2 as well as its own second visit.
  // The skip stays local to that node: its sibling 3 and the parent muln still get both their
  // calls.
  auto skip_add = [&](tnodeptr& n, void*) {
    seen.push_back(name(n.get()));
    return n->nodetype == addn ? walk_skip_children : walk_continue;
  };
  EXPECT_FALSE(foreachnode(pm_node_twice, t, skip_add, nullptr));
  // A skipped node gets no second call either.
  EXPECT_EQ(seen, (std::vector<std::string>{"muln", "addn", "3", "3", "muln"}));
  seen.clear();
  // The find is reported at "2", yet the walk goes on to 3. A callback that must act on the first
  // match alone has to remember for itself that it has already found one.
  auto find_two = [&](tnodeptr& n, void*) {
    seen.push_back(name(n.get()));
    return name(n.get()) == "2" ? walk_true : walk_continue;
  };
  EXPECT_TRUE(foreachnode(pm_node_first, t, find_two, nullptr));
  // A find does not cut the walk short.
  EXPECT_EQ(seen.back(), "3");
  // Children walked first keep their result when the node skips.
  auto skip_all = [](tnodeptr& n, void*) {
    // The leaf 2 answers walk_true first; then addn and muln, visited after their children, answer
    // walk_skip_children. The final result is still true, so a later skip higher up must not
    // overwrite a find from below.
    return n->nodetype == ordconstn && name(n.get()) == "2" ? walk_true : walk_skip_children;
  };
  EXPECT_TRUE(foreachnode(pm_children_first, t, skip_all, nullptr));
  // The callback would answer walk_true at once, so a false result shows that an empty tree leads
  // to no call at all.
  EXPECT_FALSE(foreachnodestatic(
      pm_node_first, static_cast<tnode*>(nullptr), [](tnodeptr&, void*) { return walk_true; }, nullptr));
}

TEST_F(Walker, ACallbackMayReplaceTheNodeAndTheWalkGoesOnWithTheReplacement) {
  tnodeptr t = small_tree();
  std::vector<std::string> seen;
  foreachnode(
      pm_node_first, t,
      [&](tnodeptr& n, void*) {
        seen.push_back(name(n.get()));
        // The callback gets a reference to the pointer that holds the node, so the assignment
        // changes the tree itself. The name is recorded before that, while the addn is still
        // there. The new derefn is not visited, but its child 7 is, which gives muln, addn, 7, 3.
        if (n->nodetype == addn) n = cderefnode.create(ord(7));
        return walk_continue;
      },
      nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"muln", "addn", "7", "3"}));
  EXPECT_EQ(node_as<taddnode>(t).left->nodetype, derefn);
}

TEST_F(Walker, TheWalkReachesTheExtraSubtreesOfTheirClasses) {
  // Each subtree below is a single constant, so the count equals the number of subtrees reached,
  // and one that the walker forgets shows up as a count that is too low.
  auto count_consts = [](tnodeptr& n) {
    uint32_t c = 0;
    foreachnode(
        n,
        [&c](tnodeptr& p, void*) {
          if (p->nodetype == ordconstn) ++c;
          return walk_continue;
        },
        nullptr);
    return c;
  };
  // A call: set-up, method pointer, result and clean-up trees, then the
  // parameters.
  auto call = ccallnode.create(ccallparanode.create(ord(1), nullptr), nullptr, nullptr, ord(2), {}, nullptr);
  call->callinitblock = ord(3);
  call->funcretnode = ord(4);
  call->callcleanupblock = ord(5);
  // The typed pointer is emptied by the move into c, so the call's fields are filled in before it.
  // The extra trees of a parameter hang on the parameter node, not on the call.
  auto& para = *call->parameters();
  para.parainit = ord(6);
  para.fparacopyback = ord(7);
  tnodeptr c = std::move(call);
  // One parameter value, the method pointer, three trees on the call and two on the parameter: 1 +
  // 1 + 3 + 2 = 7.
  EXPECT_EQ(count_consts(c), 7u);
  // A case: the selector, every branch and the else branch.
  auto cs = ccasenode.create(ord(1));
  cs->addblock(0, ord(2));
  cs->addblock(2, ord(3));
  cs->addelseblock(ord(4));
  tnodeptr k = std::move(cs);
  EXPECT_EQ(count_consts(k), 4u);
  // Loops: third and fourth children.
  tnodeptr f = cfornode.create(ord(1), ord(2), ord(3), ord(4), false);
  EXPECT_EQ(count_consts(f), 4u);
  // A temporary's initial assignment.
  tnodeptr tc = ctempcreatenode.create_value(s32, 4, tt_normal, false, ord(1));
  EXPECT_EQ(count_consts(tc), 1u);
  // A lowered as node: only its helper call, whose result replaces an
  // answer given on the node itself.
  auto as = casnode.create(ord(1), ord(2));
  as->helpercall = ord(3);
  tnodeptr a = std::move(as);
  // The operands 1 and 2 are still attached, but once helpercall is set they are not walked, so
  // the count is 1 and not 3.
  EXPECT_EQ(count_consts(a), 1u);
  // The callback finds the asn node itself, but the helper call's walk yields no find, and that
  // result is the one that counts.
  EXPECT_FALSE(foreachnode(
      a, [](tnodeptr& n, void*) { return n->nodetype == asn ? walk_true : walk_continue; }, nullptr));
}

TEST_F(Walker, ConsistencyCheckOfNodeKinds) {
  tnodeptr t = small_tree();
  tnodetypeset kinds;
  kinds.set(muln);
  kinds.set(addn);
  kinds.set(ordconstn);
  EXPECT_TRUE(checktreenodetypes(t, kinds));
  kinds.reset(addn);
  // With addn taken out of the allowed set, the same tree that passed above must raise the
  // internal error. A disallowed kind is not reported through the return value.
  expect_internalerror(200610141, [&] { checktreenodetypes(t, kinds); });
}

// ---------------------------------------------------------------------------
// Measures

using Measures = NodeTest;

TEST_F(Measures, NodeCounts) {
  tnodeptr none;
  EXPECT_EQ(node_count(none), 0u);
  auto call = ccallnode.create(
      ccallparanode.create(ord(1), ccallparanode.create(ord(2), ccallparanode.create(ord(3), nullptr))),
      nullptr, nullptr, nullptr, {}, nullptr);
  tnodeptr c = std::move(call);
  // The call, three parameter nodes and three constants make 7. The weighted count below drops the
  // three parameter nodes and gives 4.
  EXPECT_EQ(node_count(c), 7u);
  // The weighted count leaves out the parameter nodes.
  EXPECT_EQ(node_count_weighted(c), 4u);
}

TEST_F(Measures, ComplexityOfExpressions) {
  tabstractvarsym* a = local("A", s32);
  tabstractvarsym* b = local("B", s32);
  // Variables in memory: a load of each costs 1 (one in a register costs 0).
  a->varregable = vr_none;
  b->varregable = vr_none;
  current_settings.fputype = fpu_vfp;
  auto mul = [&] { return caddnode.create(muln, load(a), load(b)); };
  // The rows name the cost of the operation apart from that of its operands. The check that the
  // operands cost 2 fixes the totals: a*b+1 comes to 6 + 2 = 8 and a div b to 11 + 2 = 13.
  const uint32_t operands = node_complexity(load(a).get()) + node_complexity(load(b).get());
  EXPECT_EQ(operands, 2u);
  struct Row {
    const char* what;
    tnodeptr n;
    uint32_t cost;
  };
  Row rows[] = {
      {"none", nullptr, 0},
      {"a*b+1.5: the real constant at the end of the chain", add(mul(), crealconstnode.create(1.5, real)), 2},
      {"a*b+1", add(mul(), ord(1)), 6 + operands},
      {"a div b", cmoddivnode.create(divn, load(a), load(b)), 11 + operands},
      {"a call on the chain", add(ord(1), ccallnode.create(nullptr, nullptr, nullptr, nullptr, {}, nullptr)),
       255},
      {"not a", cnotnode.create(load(a)), 1 + 1},
      {"Length(a)", cinlinenode.create(in_length_x, false, load(a)), 1 + 1},
      {"an unknown intrinsic", cinlinenode.create(in_write_x, false, nullptr), 255},
      {"a string constant", cstringconstnode.createstr("x"), 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(node_complexity(r.n.get()), r.cost);
  }
}

TEST_F(Measures, ATooComplexTreeStaysAt255) {
  tnodeptr e = ord(0);
  // Each step makes the old tree the left operand of a new division. At the 11 per division seen
  // in the table above, thirty would come to 330, so the measure has to stop at its upper limit
  // and not wrap round. No folding is run, so the zero divisor of the first step is never
  // evaluated.
  for (int i = 0; i < 30; ++i) e = cmoddivnode.create(divn, std::move(e), ord(i));
  EXPECT_EQ(node_complexity(e.get()), 255u);
}

// The comparison walks each side only to growing bounds; it must agree with
// the whole measures, also where a fixed result at the end of a chain (a
// real constant) replaces a sum that already passed a bound.
TEST_F(Measures, ComparingComplexityAgreesWithTheMeasures) {
  tabstractvarsym* a = local("A", s32);
  a->varregable = vr_none;
  current_settings.fputype = fpu_vfp;
  // Builds a left-leaning chain of n divisions on top of one load of a. With n = 3 it is ((a div
  // 2) div 3) div 4.
  auto divs = [&](int n) {
    tnodeptr e = load(a);
    for (int i = 0; i < n; ++i) e = cmoddivnode.create(divn, std::move(e), ord(i + 2));
    return e;
  };
  std::vector<std::pair<const char*, tnodeptr>> trees;
  trees.emplace_back("none", nullptr);
  trees.emplace_back("a", load(a));
  trees.emplace_back("a+1", add(load(a), ord(1)));
  trees.emplace_back("a div 2", divs(1));
  trees.emplace_back("three divisions", divs(3));
  trees.emplace_back("thirty divisions", divs(30));
  trees.emplace_back("three divisions + 1.5", add(divs(3), crealconstnode.create(1.5, real)));
  trees.emplace_back("thirty divisions + 1.5", add(divs(30), crealconstnode.create(1.5, real)));
  trees.emplace_back("1 + (three divisions + 1.5)",
                     add(ord(1), add(divs(3), crealconstnode.create(1.5, real))));
  trees.emplace_back("a string constant", cstringconstnode.createstr("x"));
  trees.emplace_back("a call", add(ord(1), ccallnode.create(nullptr, nullptr, nullptr, nullptr, {}, nullptr)));
  // Both loops run over the full list of 11 trees, giving 121 ordered pairs. Each pair is thus
  // tried both ways round, and each tree also against itself, where a strict "more complex" must
  // be false. The null tree takes part on either side.
  for (const auto& [na, ta] : trees)
    for (const auto& [nb, tb] : trees) {
      SCOPED_TRACE(std::string(na) + " against " + nb);
      EXPECT_EQ(node_more_complex(ta.get(), tb.get()), node_complexity(ta.get()) > node_complexity(tb.get()));
    }
}

TEST_F(Measures, SideEffects) {
  tabstractvarsym* a = local("A", s32);
  tabstractvarsym* v = local("V", s32, {vo_volatile});
  auto checked = [&] {
    tnodeptr n = add(load(a), ord(1));
    // Switches belong to the single node, so the overflow check is set on the addition itself
    // after it is built.
    n->localswitches = {ls_check_overflow};
    return n;
  };
  struct Row {
    const char* what;
    tnodeptr n;
    // The two answers expected for one tree: without options, and with mhs_may_raise. A division,
    // a dereference and a checked addition differ between them, since they change nothing but can
    // stop with a run-time error. Code that merely drops a value and code that moves it across
    // other effects may need different answers.
    bool plain, may_raise;
  };
  Row rows[] = {
      {"arithmetic", add(load(a), ord(1)), false, false},
      {"a call", add(ord(1), ccallnode.create(nullptr, nullptr, nullptr, nullptr, {}, nullptr)), true, true},
      {"an assignment", cassignmentnode.create(load(a), ord(1)), true, true},
      {"Write", cinlinenode.create(in_writeln_x, false, nullptr), true, true},
      {"Length", cinlinenode.create(in_length_x, false, load(a)), false, false},
      {"a volatile variable", add(load(v), ord(1)), true, true},
      {"a division", cmoddivnode.create(divn, load(a), ord(3)), false, true},
      {"a dereference", cderefnode.create(load(a)), false, true},
      {"checked addition", checked(), false, true},
      {"an assembler block", casmnode.create(std::make_unique<TLinkedList>()), true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(might_have_sideeffects(r.n.get()), r.plain);
    EXPECT_EQ(might_have_sideeffects(r.n.get(), {mhs_may_raise}), r.may_raise);
  }
  EXPECT_FALSE(might_have_sideeffects(nullptr));
}

TEST_F(Measures, ATemporaryInitialisedAtItsFirstReferenceCarriesItsSideEffects) {
  auto c = ctempcreatenode.create_value(s32, 4, tt_normal, false,
                                        ccallnode.create(nullptr, nullptr, nullptr, nullptr, {}, nullptr));
  tnodeptr r = ctemprefnode.create(c.get());
  // The initial assignment runs at the create node.
  EXPECT_FALSE(might_have_sideeffects(r.get()));
  // The same reference node now gives the other answer without being rebuilt: it consults the
  // create node when asked. The create node must therefore stay alive as long as its references
  // are used.
  c->includetempflag(ti_executeinitialisation);
  EXPECT_TRUE(might_have_sideeffects(r.get()));
}

TEST_F(Measures, ConditionalNodesAndCodeFreeStatements) {
  EXPECT_TRUE(has_conditional_nodes(cfornode.create(ord(1), ord(2), ord(3), nullptr, false).get()));
  // The if node sits below an addition, so the search has to go through the whole tree and not
  // just look at the root.
  EXPECT_TRUE(has_conditional_nodes(add(ord(1), cifnode.create(ord(1), nullptr, nullptr)).get()));
  auto cs = ccasenode.create(ord(1));
  cs->addblock(0, ord(2));
  EXPECT_FALSE(has_conditional_nodes(cs.get()));
  tnodeptr orn_node = caddnode.create(orn, ord(1), ord(0));
  // No type check has run here, so the result type is set by hand. A boolean "or" counts as
  // conditional because its right operand may be skipped; with full evaluation switched on, both
  // operands run and the answer turns to false.
  orn_node->resultdef = boolean;
  EXPECT_TRUE(has_conditional_nodes(orn_node.get()));
  orn_node->localswitches = {ls_full_boolean_eval};
  EXPECT_FALSE(has_conditional_nodes(orn_node.get()));

  EXPECT_TRUE(has_no_code(nullptr));
  // internalstatements sets this to the end of the new statement list, and each addstatement
  // appends there, so the same block can be tested, extended and tested again.
  tstatementnode* last = nullptr;
  auto block = internalstatements(last);
  addstatement(last, cblocknode.create(nullptr));
  EXPECT_TRUE(has_no_code(block.get()));
  // Even a bare constant counts as code, whereas the empty nested block before it did not.
  addstatement(last, ord(1));
  EXPECT_FALSE(has_no_code(block.get()));
}

TEST_F(Measures, FlagAndSwitchRewritesReachEveryNode) {
  tnodeptr t = add(ord(1), cnotnode.create(ord(2)));
  foreachnode(
      t,
      [](tnodeptr& n, void*) {
        n->flags.include(nf_write);
        n->flags.include(nf_modify);
        return walk_continue;
      },
      nullptr);
  // Both flags were set on each node, so finding nf_modify still present shows that the reset
  // clears just the flags it is given.
  node_reset_flags(t, {nf_write});
  node_change_local_switch(t, ls_check_range, true);
  uint32_t nodes = 0;
  foreachnode(
      t,
      [&nodes](tnodeptr& n, void*) {
        ++nodes;
        EXPECT_FALSE(n->flags.contains(nf_write));
        EXPECT_TRUE(n->flags.contains(nf_modify));
        EXPECT_TRUE(n->localswitches.contains(ls_check_range));
        return walk_continue;
      },
      nullptr);
  // The addition, the constant 1, the "not" and the constant 2. Without this count the checks
  // inside the callback would also pass if the walk had reached no node.
  EXPECT_EQ(nodes, 4u);
}

TEST_F(Measures, InlineSimplificationRepeatsUntilNothingChanges) {
  // Nested single-statement blocks collapse one level per simplification.
  tnodeptr t = cnothingnode.create();
  // Three rounds wrap the empty statement in three blocks, each holding one statement. A single
  // simplification would leave inner blocks behind; repeated ones end with one block whose left is
  // null.
  for (int i = 0; i < 3; ++i) t = cblocknode.create(cstatementnode.create(std::move(t), nullptr));
  doinlinesimplify(t);
  EXPECT_EQ(t->nodetype, blockn);
  EXPECT_EQ(node_as<tblocknode>(t).left, nullptr);
}

// ---------------------------------------------------------------------------
// The implicit loads

class ImplicitLoads : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    pd.reset(cprocdef.create(2, false));
    pi = std::make_unique<tprocinfo>(pd.get());
    current_procinfo = pi.get();
  }
  void TearDown() override {
    // The global is cleared before the base class tears down and before pi is destroyed, so
    // nothing can reach the procinfo through it afterwards.
    current_procinfo = nullptr;
    NodeTest::TearDown();
  }
  tsym* para(tprocdef& d, const std::string& n, tvaroptions opts) {
    auto* s = cparavarsym.create(n, 10, vs_value, s32, opts);
    d.param_table->insert(s);
    return s;
  }

  // The procinfo keeps working on this definition, so pd is declared first: members are destroyed
  // in reverse order, and pi goes before the definition it was built on.
  std::unique_ptr<tprocdef> pd;
  std::unique_ptr<tprocinfo> pi;
};

TEST_F(ImplicitLoads, MissingSymbolsGiveAnErrorNodeAndIllegalExpression) {
  const int32_t errors = status.error_count;
  for (auto* f : {load_self_node, load_result_node, load_vmt_pointer_node, load_self_pointer_node}) {
    // Cleared for each loader so that the error of the one before does not carry over. Each of the
    // four must count one error of its own, hence errors + 4 below.
    codegenerror = false;
    tnodeptr n = f();
    EXPECT_EQ(n->nodetype, errorn);
    EXPECT_TRUE(n->flags.contains(nf_error));
  }
  EXPECT_EQ(status.error_count, errors + 4);
  // Here a missing symbol gives null and not an error node, so a caller has to test the result
  // before using it.
  EXPECT_EQ(load_parentfp_node(), nullptr);
}

TEST_F(ImplicitLoads, SelfIsFoundThroughTheEnclosingRoutine) {
  tsym* self = para(*pd, "$self", {vo_is_self, vo_is_hidden_para});
  // A nested routine declared in the method's locals.
  auto* nested = cprocdef.create(3, false);
  // Entering the routine in pd's local table is what ties it to the enclosing method. Its own
  // parameters hold no self, so the search has to move outwards to find the one in pd.
  pd->local_table->insertdef(nested);
  para(*nested, "$parentfp", {vo_is_parentfp, vo_is_hidden_para});
  auto npi = std::make_unique<tprocinfo>(nested);
  current_procinfo = npi.get();
  tnodeptr n = load_self_node();
  ASSERT_EQ(n->nodetype, loadn);
  EXPECT_EQ(node_as<tloadnode>(n).symtableentry, self);
  EXPECT_TRUE(node_as<tloadnode>(n).loadflags.contains(loadnf_is_self));
  // The test runs no type check itself, so the loader must hand back a node that already has its
  // type.
  EXPECT_EQ(n->resultdef, s32);
  EXPECT_TRUE(is_self_node(n.get()));
  // npi ends with this function while TearDown runs later, so the global is pointed back at the
  // fixture's own procinfo.
  current_procinfo = pi.get();
}

TEST_F(ImplicitLoads, TheResultIsFoundUnderItsOwnName) {
  auto* res = clocalvarsym.create("F", vs_value, s32, {vo_is_funcret});
  pd->local_table->insert(res);
  pd->funcret_sym = res;
  tnodeptr n = load_result_node();
  ASSERT_EQ(n->nodetype, loadn);
  EXPECT_EQ(node_as<tloadnode>(n).symtableentry, res);
  // With a RESULT alias that one is taken.
  auto* alias = clocalvarsym.create("$result", vs_value, s32, {vo_is_result});
  pd->local_table->insert(alias);
  // funcret_sym still points to res, so the alias wins over it as soon as it is in the local
  // table.
  tnodeptr m = load_result_node();
  EXPECT_EQ(node_as<tloadnode>(m).symtableentry, alias);
}

TEST_F(ImplicitLoads, HighBoundAndParentFrameParameters) {
  auto* arr = para(*pd, "A", {});
  auto* high = para(*pd, "$highA", {vo_is_high_para, vo_is_hidden_para});
  tnodeptr n = load_high_value_node(static_cast<tparavarsym*>(arr));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(node_as<tloadnode>(n).symtableentry, high);
  auto* noarr = para(*pd, "B", {});
  codegenerror = false;
  // A's bound is still in the table but must not be taken for B. A parameter without its own bound
  // gives null.
  EXPECT_EQ(load_high_value_node(static_cast<tparavarsym*>(noarr)), nullptr);
  auto* fp = para(*pd, "$parentfp", {vo_is_parentfp, vo_is_hidden_para});
  // para() only enters the symbol in the parameter table, so the field that names the parent frame
  // parameter is set by hand.
  pd->parentfp_sym = static_cast<tparavarsym*>(fp);
  tnodeptr f = load_parentfp_node();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(node_as<tloadnode>(f).symtableentry, fp);
}

// ---------------------------------------------------------------------------
// Node queries

using Queries = NodeTest;

TEST_F(Queries, ConstantsAndConstParameters) {
  tabstractvarsym* a = local("A", s32);
  auto* cpara = static_cast<tsym*>(keep(cparavarsym.create("C", 10, vs_const, s32, {})));
  EXPECT_TRUE(is_const(ord(1).get()));
  EXPECT_FALSE(is_const(load(a).get()));
  // The value is unknown at compile time; what counts is that a const parameter cannot change
  // within the routine.
  EXPECT_TRUE(is_const(load(cpara).get()));
  auto c = ctempcreatenode.create(s32, 4, tt_normal, false);
  tnodeptr r = ctemprefnode.create(c.get());
  EXPECT_FALSE(is_const(r.get()));
  // Set on the create node after the reference was made, and the reference still sees it.
  c->includetempflag(ti_const);
  EXPECT_TRUE(is_const(r.get()));

  tnodeptr one = ord(1);
  one->resultdef = s32;
  EXPECT_TRUE(is_constintvalue(one.get(), Tconstexprint(1)));
  EXPECT_FALSE(is_constintvalue(one.get(), Tconstexprint(2)));
  EXPECT_TRUE(is_inlinefunction(cinlinenode.create(in_ord_x, false, ord(1)).get(), in_ord_x));
  EXPECT_FALSE(is_inlinefunction(ord(1).get(), in_ord_x));
}

TEST_F(Queries, ActualTargetLooksThroughConversionsThatKeepTheLocation) {
  tabstractvarsym* a = local("A", s32);
  auto u32 = make_ord(u32bit, 0, 4294967295LL);
  auto inner = ctypeconvnode.create_internal(load(a), u32.get());
  // The conversion kinds and types are filled in by hand because no type check runs on this tree.
  // The result is a load of s32, converted to the equally wide u32 and then narrowed to u8.
  inner->convtype = tc_int_2_int;
  inner->left->resultdef = s32;
  inner->resultdef = u32.get();
  auto outer = ctypeconvnode.create_internal(std::move(inner), u8);
  outer->convtype = tc_int_2_int;
  outer->left->resultdef = u32.get();
  outer->resultdef = u8;
  tnodeptr t = std::move(outer);
  // The narrowing keeps no location: the place is the outer conversion's.
  EXPECT_EQ(&actualtargetnode(t), &t);
  // A same-size conversion keeps the location of its operand.
  tnodeptr& inner_place = node_as<ttypeconvnode>(t).left;
  EXPECT_EQ(actualtargetnode(inner_place)->nodetype, loadn);
  current_settings.modeswitches = {m_tp};
  // In this mode the narrowing is looked through as well, so the search passes both conversions
  // and ends at the load.
  EXPECT_EQ(actualtargetnode(t)->nodetype, loadn);
  current_settings.modeswitches = {};
}

TEST_F(Queries, ShortCircuitEvaluationAndCommutativeMatches) {
  tnodeptr o = caddnode.create(andn, ord(1), ord(0));
  EXPECT_TRUE(doshortbooleval(o.get()));
  o->localswitches = {ls_full_boolean_eval};
  EXPECT_FALSE(doshortbooleval(o.get()));
  // The flag on the node outweighs the switch for full evaluation, which is still set at this
  // point.
  o->flags.include(nf_short_bool);
  EXPECT_TRUE(doshortbooleval(o.get()));
  EXPECT_FALSE(doshortbooleval(add(ord(1), ord(2)).get()));

  tnodeptr a = ord(1), b = cnilnode.create();
  auto is_nil_first = [](const tnode* x, const tnode*) { return x->nodetype == niln; };
  // a and b keep their nodes, so the new tree is built from copies.
  auto kinds = [](tnode* x, tnode* y) { return caddnode.create(equaln, x->getcopy(), y->getcopy()); };
  tnodeptr result;
  // The test fails for (1, nil) and holds for (nil, 1). The transformation gets the operands in
  // the order that matched, which puts nil on the left.
  ASSERT_TRUE(matchandtransformnodescommutative(a.get(), b.get(), is_nil_first, kinds, result));
  EXPECT_EQ(node_as<taddnode>(result).left->nodetype, niln);
  auto never = [](const tnode*, const tnode*) { return false; };
  // result still holds the tree of the match above; a failed match must clear it and not leave the
  // old tree in place.
  EXPECT_FALSE(matchandtransformnodescommutative(a.get(), b.get(), never, kinds, result));
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace zrk::nodetest
