// Loops, conditions and jumps: programs with while and repeat loops,
// break and continue, if with and without else, run under qemu; the shape
// of a while loop, break outside a loop, and the flow-control state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/msgnames.h"
#include "ngfixture.h"
#include "support/messagecapture.h"

namespace zrk::ngtest {
namespace {

class FlowTest : public NodegenTest {
 protected:
  tnodeptr assign_to(tlocalvarsym* v, tnodeptr value) { return assign(load(v), std::move(value)); }
  tnodeptr plus(tlocalvarsym* v, int64_t k) { return binop(addn, load(v), ordconst(k, s64)); }
};

class FlowRun : public FlowTest {
 protected:
  void SetUp() override {
    if (!cgtest::can_run_programs()) GTEST_SKIP() << "the AArch64 cross assembler, linker or qemu is missing";
    FlowTest::SetUp();
  }
};

// s := 0; i := 0;
// while i < n do begin
//   i := i + 1;
//   if i = skip then continue;
//   if i > stop then break;
//   s := s + i
// end;
// result s * 1000 + i
TEST_F(FlowRun, WhileLoopWithBreakAndContinue) {
  tlocalvarsym* s = stack_local(0, s64);
  tlocalvarsym* i = stack_local(8, s64);
  std::vector<tnodeptr> body;
  body.push_back(assign_to(i, plus(i, 1)));
  body.push_back(if_node(binop(equaln, load(i), load(reg_param(1, s64))), continue_node()));
  body.push_back(if_node(binop(gtn, load(i), load(reg_param(2, s64))), break_node()));
  body.push_back(assign_to(s, binop(addn, load(s), load(i))));
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign_to(s, ordconst(0, s64)));
  stmts.push_back(assign_to(i, ordconst(0, s64)));
  stmts.push_back(while_loop(binop(ltn, load(i), load(reg_param(0, s64))), block(std::move(body))));
  tnodeptr value = binop(addn, binop(muln, load(s), ordconst(1000, s64)), load(i));
  const std::string r = routine(std::move(stmts), std::move(value));
  const auto expected = [](int64_t n, int64_t skip, int64_t stop) {
    int64_t sum = 0, k = 0;
    while (k < n) {
      k = k + 1;
      if (k == skip) continue;
      if (k > stop) break;
      sum = sum + k;
    }
    return sum * 1000 + k;
  };
  const std::vector<std::array<int64_t, 3>> args = {{10, 0, 100}, {10, 3, 100}, {10, 3, 5},
                                                    {0, 0, 0},    {-4, 1, 1},   {5, 5, 4}};
  std::vector<size_t> calls;
  for (const auto& a : args) calls.push_back(call(r, {uint64_t(a[0]), uint64_t(a[1]), uint64_t(a[2])}));
  run("while");
  for (size_t k = 0; k < args.size(); ++k)
    EXPECT_EQ(int64_t(result(calls[k])), expected(args[k][0], args[k][1], args[k][2])) << "case " << k;
}

// repeat s := s + 1 until s >= n runs the body before the first test.
TEST_F(FlowRun, RepeatRunsTheBodyFirst) {
  tlocalvarsym* s = stack_local(0, s64);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign_to(s, ordconst(0, s64)));
  stmts.push_back(
      while_loop(binop(gten, load(s), load(reg_param(0, s64))), assign_to(s, plus(s, 1)), false, true));
  tnodeptr value = load(s);
  const std::string r = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(r, {0}), c1 = call(r, {uint64_t(-3)}), c2 = call(r, {7});
  run("repeat");
  EXPECT_EQ(result(c0), 1u);
  EXPECT_EQ(result(c1), 1u);
  EXPECT_EQ(result(c2), 7u);
}

// if with both parts, with only a then part and with only an else part.
TEST_F(FlowRun, IfWithAndWithoutElse) {
  const auto if_routine = [&](bool with_then, bool with_else) {
    tlocalvarsym* r = stack_local(0, s64);
    std::vector<tnodeptr> stmts;
    stmts.push_back(assign_to(r, ordconst(5, s64)));
    stmts.push_back(if_node(binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64))),
                            with_then ? assign_to(r, ordconst(1, s64)) : nullptr,
                            with_else ? assign_to(r, ordconst(2, s64)) : nullptr));
    tnodeptr value = load(r);
    return routine(std::move(stmts), std::move(value));
  };
  const std::string both = if_routine(true, true), then_only = if_routine(true, false),
                    else_only = if_routine(false, true);
  std::vector<std::pair<size_t, uint64_t>> expect;
  expect.push_back({call(both, {1, 2}), 1});
  expect.push_back({call(both, {2, 1}), 2});
  expect.push_back({call(then_only, {1, 2}), 1});
  expect.push_back({call(then_only, {2, 1}), 5});
  expect.push_back({call(else_only, {1, 2}), 5});
  expect.push_back({call(else_only, {2, 1}), 2});
  run("if");
  for (size_t k = 0; k < expect.size(); ++k)
    EXPECT_EQ(result(expect[k].first), expect[k].second) << "case " << k;
}

// r := 0; while true do begin r := r + 1; if r = p0 then exit end:
// exit leaves the loop and the routine.
TEST_F(FlowRun, ExitLeavesTheLoop) {
  tlocalvarsym* r = stack_local(0, s64);
  std::vector<tnodeptr> body;
  body.push_back(assign_to(r, plus(r, 1)));
  auto e = cexitnode.create(nullptr);
  e->resultdef = void_def;
  body.push_back(if_node(binop(equaln, load(r), load(reg_param(0, s64))), std::move(e)));
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign_to(r, ordconst(0, s64)));
  stmts.push_back(while_loop(ordconst(1, bool_def), block(std::move(body))));
  tnodeptr value = load(r);
  const std::string name = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(name, {1}), c1 = call(name, {17});
  run("exit");
  EXPECT_EQ(result(c0), 1u);
  EXPECT_EQ(result(c1), 17u);
}

// r := 1; <inlined block: r := r + 1; exit; r := 100>; r := r + 10: the
// exit of a block with its own exit label lands at the block's end.
TEST_F(FlowRun, ExitOfABlockWithItsOwnExitLabel) {
  tlocalvarsym* r = stack_local(0, s64);
  std::vector<tnodeptr> inner;
  inner.push_back(assign_to(r, plus(r, 1)));
  auto e = cexitnode.create(nullptr);
  e->resultdef = void_def;
  inner.push_back(std::move(e));
  inner.push_back(assign_to(r, ordconst(100, s64)));
  tnodeptr b = block(std::move(inner));
  b->flags.include(nf_block_with_exit);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign_to(r, ordconst(1, s64)));
  stmts.push_back(std::move(b));
  stmts.push_back(assign_to(r, plus(r, 10)));
  tnodeptr value = load(r);
  tnode* v = value.get();
  trees_.push_back(std::move(value));
  TAsmLabel* routine_exit = nullptr;
  const std::string name = add_code([&] {
    routine_exit = procinfo->exit_label;
    trees_.push_back(block(std::move(stmts)));
    generate(trees_.back().get(), v);
  });
  EXPECT_EQ(procinfo->exit_label, routine_exit);
  EXPECT_FALSE(flowcontrol.contains(flow_exit));
  EXPECT_TRUE(flowcontrol.contains(flow_goto_label));
  const size_t c0 = call(name);
  run("blockexit");
  EXPECT_EQ(result(c0), 12u);
}

// r := 1; goto L; r := 2; L: r := r + 10 -- the jump skips the middle.
TEST_F(FlowRun, GotoAndLabel) {
  tlocalvarsym* r = stack_local(0, s64);
  // Without an owner table the label symbol dies with its node.
  auto* ls = clabelsym.create("L");
  auto lab = clabelnode.create(assign_to(r, plus(r, 10)), ls);
  lab->resultdef = void_def;
  auto g = cgotonode.create(ls);
  g->labelnode = lab.get();
  g->resultdef = void_def;
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign_to(r, ordconst(1, s64)));
  stmts.push_back(std::move(g));
  stmts.push_back(assign_to(r, ordconst(2, s64)));
  stmts.push_back(std::move(lab));
  tnodeptr value = load(r);
  const std::string name = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(name);
  run("goto");
  EXPECT_EQ(result(c0), 11u);
  EXPECT_TRUE(flowcontrol.contains(flow_goto_label));
}

// while c do ; is b L2; L1: L2: test, b.cond L1, b L3; L3:.
TEST_F(FlowTest, WhileLoopShape) {
  tnodeptr loop = while_loop(binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64))), nullptr);
  current_settings.optimizerswitches.include(cs_opt_size);
  generate(loop.get(), nullptr);
  const std::vector<std::string> t = take();
  // The routine's exit label follows.
  ASSERT_EQ(t.size(), 8u) << ::testing::PrintToString(t);
  const std::string l2 = t[0].substr(2);
  EXPECT_EQ(t[0].substr(0, 2), "b ");
  EXPECT_EQ(t[2], l2 + ":");
  const std::string l1 = t[1].substr(0, t[1].size() - 1);
  EXPECT_EQ(t[3], "cmp x0,x1");
  EXPECT_EQ(t[4], "b.lt " + l1);
  EXPECT_EQ(t[6], t[5].substr(2) + ":");
}

TEST_F(FlowTest, BreakAndContinueOutsideALoopAreErrors) {
  testsupport::MessageCapture captured(true);
  for (bool brk : {true, false}) {
    std::vector<tnodeptr> stmts;
    stmts.push_back(brk ? break_node() : continue_node());
    tnodeptr b = block(std::move(stmts));
    current_asmdata->currasmlist->clear();
    EXPECT_TRUE(do_secondpass(b.get()));
    EXPECT_TRUE(b->flags.contains(nf_error));
    EXPECT_FALSE(current_asmdata->currasmlist->first());
  }
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].text, "BREAK not allowed");
  EXPECT_EQ(captured[1].text, "CONTINUE not allowed");
}

// A break inside a loop does not leak out of it; exit stays set; a body
// whose root already failed generates nothing.
TEST_F(FlowTest, FlowControlState) {
  tnodeptr loop = while_loop(binop(ltn, load(reg_param(0, s64)), load(reg_param(1, s64))), break_node());
  generate(loop.get(), nullptr);
  EXPECT_FALSE(flowcontrol.contains(flow_break));
  EXPECT_FALSE(flowcontrol.contains(flow_conditional));
  EXPECT_EQ(procinfo->break_label, nullptr);
  auto e = cexitnode.create(nullptr);
  e->resultdef = void_def;
  current_asmdata->currasmlist->clear();
  secondpass(e.get());
  EXPECT_TRUE(flowcontrol.contains(flow_exit));
  tnodeptr failed = block({});
  failed->flags.include(nf_error);
  current_asmdata->currasmlist->clear();
  EXPECT_FALSE(do_secondpass(failed.get()));
  EXPECT_FALSE(current_asmdata->currasmlist->first());
}

}  // namespace
}  // namespace zrk::ngtest
