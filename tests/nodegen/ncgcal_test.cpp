// Direct calls, run under qemu: parameters evaluated in order and loaded
// into x0-x7 and the outgoing stack slots (sp 16-byte aligned at the
// call), results taken from x0, calls inside expressions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/paramgr.h"
#include "ngfixture.h"
#include "nodes/ncal.h"

namespace zrk::ngtest {
namespace {

class CallRun : public NodegenRunTest {
 protected:
  // A function of count Int64 parameters named name.
  tprocdef* callee(const std::string& name, int count) {
    tprocdef* pd = procedure(s64);
    for (int k = 0; k < count; ++k) para(pd, "a" + std::to_string(k), s64);
    pd->calcparas();
    pd->setmangledname(name);
    pd->init_paraloc_info(callerside);
    return pd;
  }
  tnodeptr call_of(tprocdef* pd, std::vector<tnodeptr> args) {
    tnodeptr params;
    for (int k = static_cast<int>(args.size()) - 1; k >= 0; --k) {
      auto p = ccallparanode.create(std::move(args[static_cast<size_t>(k)]), std::move(params));
      p->formalpara = pd->params->at<tparavarsym>(k);
      p->resultdef = p->left->resultdef;
      params = std::move(p);
    }
    auto c = ccallnode.create(std::move(params), nullptr, nullptr, nullptr, {}, nullptr);
    c->calldef = pd;
    c->resultdef = pd->result_def;
    c->expectloc = LOC_REGISTER;
    return c;
  }
};

// x0 + 2 x1 + ... + 8 x7 + 9 [sp] + 10 [sp + 8]; ends the program with
// status 98 unless sp is 16-byte aligned.
const char* const sum10 =
    "ng_sum10:\n\tmov x9, sp\n\ttst x9, #15\n\tb.eq 1f\n\tmov x0, #98\n\tmov x8, #93\n\tsvc #0\n"
    "1:\tmov x9, #0\n"
    "\tmov x10, #1\n\tmadd x9, x0, x10, x9\n\tmov x10, #2\n\tmadd x9, x1, x10, x9\n"
    "\tmov x10, #3\n\tmadd x9, x2, x10, x9\n\tmov x10, #4\n\tmadd x9, x3, x10, x9\n"
    "\tmov x10, #5\n\tmadd x9, x4, x10, x9\n\tmov x10, #6\n\tmadd x9, x5, x10, x9\n"
    "\tmov x10, #7\n\tmadd x9, x6, x10, x9\n\tmov x10, #8\n\tmadd x9, x7, x10, x9\n"
    "\tldr x11, [sp]\n\tmov x10, #9\n\tmadd x9, x11, x10, x9\n"
    "\tldr x11, [sp, #8]\n\tmov x10, #10\n\tmadd x9, x11, x10, x9\n\tmov x0, x9\n\tret\n";

TEST_F(CallRun, ParametersInRegistersAndOnTheStack) {
  add_text(sum10);
  tprocdef* pd = callee("ng_sum10", 10);
  std::vector<tnodeptr> args;
  // The arguments in the reverse order of the caller's own parameters,
  // constants and an expression among them.
  args.push_back(load(reg_param(1, s64)));
  args.push_back(load(reg_param(0, s64)));
  args.push_back(ordconst(3, s64));
  args.push_back(binop(addn, load(reg_param(0, s64)), load(reg_param(1, s64))));
  for (int64_t k = 5; k <= 10; ++k) args.push_back(ordconst(k * 100, s64));
  const std::string r = add_expression(call_of(pd, std::move(args)));
  // The caller's frame reserves the two stack slots.
  EXPECT_GE(procinfo->max_outgoing_args_size, 16);
  const auto expected = [](int64_t a, int64_t b) {
    const std::vector<int64_t> v = {b, a, 3, a + b, 500, 600, 700, 800, 900, 1000};
    int64_t s = 0;
    for (size_t k = 0; k < v.size(); ++k) s += static_cast<int64_t>(k + 1) * v[k];
    return s;
  };
  const size_t c0 = call(r, {1, 2}), c1 = call(r, {uint64_t(-7), 1000});
  run("call10");
  EXPECT_EQ(int64_t(result(c0)), expected(1, 2));
  EXPECT_EQ(int64_t(result(c1)), expected(-7, 1000));
}

// f(a, b) = 10 a + b; g computes f(f(p0, 1), p1) + f(2, 3): the result of
// the first call survives the second one.  (f keeps to x16, which the
// stand-in allocators never hand out: they know nothing of the registers
// reserved around calls.)
TEST_F(CallRun, CallsInsideExpressions) {
  add_text("ng_f:\n\tmov x16, #10\n\tmadd x0, x0, x16, x1\n\tret\n");
  tprocdef* pd = callee("ng_f", 2);
  // The caller's parameters are kept in stack slots, as the routine frame
  // keeps parameters that live across calls.
  tlocalvarsym* a = stack_local(32, s64);
  tlocalvarsym* b = stack_local(40, s64);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign(load(a), load(reg_param(0, s64))));
  stmts.push_back(assign(load(b), load(reg_param(1, s64))));
  std::vector<tnodeptr> inner;
  inner.push_back(load(a));
  inner.push_back(ordconst(1, s64));
  std::vector<tnodeptr> outer;
  outer.push_back(call_of(pd, std::move(inner)));
  outer.push_back(load(b));
  std::vector<tnodeptr> third;
  third.push_back(ordconst(2, s64));
  third.push_back(ordconst(3, s64));
  tnodeptr value = binop(addn, call_of(pd, std::move(outer)), call_of(pd, std::move(third)));
  const std::string g = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(g, {4, 5}), c1 = call(g, {uint64_t(-3), 9});
  run("callexpr");
  EXPECT_EQ(int64_t(result(c0)), (4 * 10 + 1) * 10 + 5 + 23);
  EXPECT_EQ(int64_t(result(c1)), (-3 * 10 + 1) * 10 + 9 + 23);
}

// A call of a routine that does input or output, under {$I+}, is followed
// by zrk_iocheck (a stand-in that ends the program with status 77); with
// {$I-} it is not.
TEST_F(CallRun, IoCheckAfterInputOutputRoutines) {
  add_exiting_system_routine("$zrk_iocheck", "ng_iocheck", 77);
  add_text("ng_io:\n\tmov x0, #5\n\tret\n");
  tprocdef* pd = callee("ng_io", 0);
  pd->routine_options.include(po_iocheck);
  const std::string unchecked = add_expression(call_of(pd, {}));
  tnodeptr c = call_of(pd, {});
  c->localswitches.include(ls_check_io);
  const std::string checked = add_expression(std::move(c));
  call(unchecked);
  call(checked);
  run("iocheck", 77);
  ASSERT_EQ(results_count(), 1u);
  EXPECT_EQ(result(0), 5u);
}

}  // namespace
}  // namespace zrk::ngtest
