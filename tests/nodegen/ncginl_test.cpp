// Intrinsics run under qemu: Inc and Dec of integers and typed pointers by
// constants and variables, Pred and Succ, Abs at both widths, the
// in-place operator forms.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ngfixture.h"
#include "nodes/ncal.h"
#include "nodes/ninl.h"

namespace zrk::ngtest {
namespace {

// Builds inline nodes by hand, wraps them in routines and compares the results of one program run
// per test. Statement intrinsics such as Inc change a stack local, and the routine then returns a
// value computed from it; Pred, Succ and Abs are expressions and go straight to add_expression.
// The calls are queued before run, and results are read after it through the indexes call
// returned.
class InlineRun : public NodegenRunTest {
 protected:
  tnodeptr intrinsic(tinlinenumber nr, std::vector<tnodeptr> args, tdef* def) {
    tnodeptr l;
    // A lone argument is passed bare, except for the four in-place intrinsics named here, which
    // get a parameter node even for one argument.
    if (args.size() == 1 && nr != in_inc_x && nr != in_dec_x && nr != in_neg_assign_x &&
        nr != in_not_assign_x) {
      l = std::move(args[0]);
    } else {
      // Walking backwards makes each new node the head of the chain, so args[0] ends up first and
      // the remaining arguments follow in source order.
      for (auto it = args.rbegin(); it != args.rend(); ++it) {
        auto p = ccallparanode.create(std::move(*it), std::move(l));
        p->resultdef = p->left->resultdef;
        l = std::move(p);
      }
    }
    auto n = cinlinenode.create(nr, false, std::move(l));
    n->resultdef = def;
    n->expectloc = def == void_def ? LOC_VOID : LOC_REGISTER;
    return n;
  }
};

// v := p0; inc(v); inc(v, 10); dec(v, p1); w := p0; inc(w, p1) for a
// 32-bit w; result v * 1000000 + w.
TEST_F(InlineRun, IncAndDec) {
  tlocalvarsym* v = stack_local(0, s64);
  tlocalvarsym* w = stack_local(8, s32);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign(load(v), load(reg_param(0, s64))));
  stmts.push_back(intrinsic(in_inc_x, nodes(load(v)), void_def));
  stmts.push_back(intrinsic(in_inc_x, nodes(load(v), ordconst(10, s64)), void_def));
  stmts.push_back(intrinsic(in_dec_x, nodes(load(v), load(reg_param(1, s64))), void_def));
  stmts.push_back(assign(load(w), load(reg_param(2, s32))));
  stmts.push_back(intrinsic(in_inc_x, nodes(load(w), load(reg_param(3, s32))), void_def));
  // Both variables come back in one number. For the first call v is 5 + 1 + 10 - 3 = 13 and w is
  // 100 + 7, giving 13000107.
  tnodeptr value =
      binop(addn, binop(muln, load(v), ordconst(1000000, s64)), conv(load(w), s64, tc_int_2_int));
  const std::string r = routine(std::move(stmts), std::move(value));
  const size_t c0 = call(r, {5, 3, 100, 7});
  // w starts at the highest 32-bit value, so adding 1 wraps to INT32_MIN, and the widening to s64
  // must keep that sign. The negative p1 makes Dec add 4, which leaves v at -5.
  const size_t c1 = call(r, {uint64_t(-20), uint64_t(-4), uint64_t(int64_t(INT32_MAX)), 1});
  run("incdec");
  EXPECT_EQ(int64_t(result(c0)), (5 + 1 + 10 - 3) * 1000000 + 107);
  EXPECT_EQ(int64_t(result(c1)), (-20 + 1 + 10 + 4) * 1000000 + int64_t(INT32_MIN));
}

// p := @a[0]; inc(p); inc(p, 2); result p^ with a the source bytes of the
// program as Int32 elements (four consecutive bytes each).
TEST_F(InlineRun, IncOfATypedPointerStepsByTheElementSize) {
  tpointerdef* ps32 = cpointerdef.create(s32);
  tlocalvarsym* p = stack_local(0, ps32);
  tlocalvarsym* a = stack_local(16, array(s32, 0, 3));
  std::vector<tnodeptr> stmts;
  // The elements hold 100 to 103, so the value read through the pointer tells which element it
  // reached.
  for (int64_t k = 0; k < 4; ++k) {
    auto idx = cvecnode.create(load(a), ordconst(k, s64));
    idx->resultdef = s32;
    stmts.push_back(assign(std::move(idx), ordconst(100 + k, s32)));
  }
  auto first = cvecnode.create(load(a), ordconst(0, s64));
  first->resultdef = s32;
  auto addr = caddrnode.create(std::move(first));
  addr->resultdef = ps32;
  stmts.push_back(assign(load(p), std::move(addr)));
  stmts.push_back(intrinsic(in_inc_x, nodes(load(p)), void_def));
  // Together the two calls advance p by three elements, or 12 bytes, to a[3] and the value 103.
  // Steps counted in bytes would leave p inside the first element.
  stmts.push_back(intrinsic(in_inc_x, nodes(load(p), ordconst(2, s64)), void_def));
  auto d = cderefnode.create(load(p));
  d->resultdef = s32;
  const std::string r = routine(std::move(stmts), std::move(d));
  const size_t c0 = call(r);
  run("incptr");
  EXPECT_EQ(result(c0), 103u);
}

TEST_F(InlineRun, PredSuccAbsAndInPlaceOperators) {
  std::vector<std::pair<size_t, int64_t>> expect;
  const auto one = [&](tinlinenumber nr, tdef* t) {
    return add_expression(intrinsic(nr, nodes(load(reg_param(0, t))), t));
  };
  const std::string pred8 = one(in_pred_x, u8), succ64 = one(in_succ_x, s64), abs32 = one(in_abs_long, s32),
                    abs64 = one(in_abs_long, s64);
  // The predecessor of 0 wraps within the byte to 255, with no bits set above it.
  expect.push_back({call(pred8, {0}), 255});
  expect.push_back({call(pred8, {7}), 6});
  expect.push_back({call(succ64, {uint64_t(-1)}), 0});
  expect.push_back({call(abs32, {uint64_t(-5)}), 5});
  expect.push_back({call(abs32, {5}), 5});
  // The lowest value has no positive counterpart in 32 bits, so Abs returns it unchanged.
  expect.push_back({call(abs32, {uint64_t(int64_t(INT32_MIN))}), int64_t(INT32_MIN)});
  expect.push_back({call(abs64, {uint64_t(INT64_MIN + 1)}), INT64_MAX});
  expect.push_back({call(abs64, {0}), 0});
  // v := p0; v := v and p1 (in place); v := v shl 3; not in place; result v
  tlocalvarsym* v = stack_local(0, s64);
  std::vector<tnodeptr> stmts;
  stmts.push_back(assign(load(v), load(reg_param(0, s64))));
  // The operand comes first and the variable to change second, the reverse of Inc and Dec.
  stmts.push_back(intrinsic(in_and_assign_x_y, nodes(load(reg_param(1, s64)), load(v)), void_def));
  // The count 67 is taken modulo 64 and shifts by 3. With 0xFF and 0x0F the steps give 0x0F, then
  // 0x78, then ~0x78, which is -121.
  stmts.push_back(intrinsic(in_shl_assign_x_y, nodes(ordconst(67, s64), load(v)), void_def));
  stmts.push_back(intrinsic(in_not_assign_x, nodes(load(v)), void_def));
  tnodeptr value = load(v);
  const std::string inplace = routine(std::move(stmts), std::move(value));
  expect.push_back({call(inplace, {0xFF, 0x0F}), ~int64_t{0x0F << 3}});
  run("predsucc");
  for (size_t k = 0; k < expect.size(); ++k)
    EXPECT_EQ(int64_t(result(expect[k].first)), expect[k].second) << k;
}

}  // namespace
}  // namespace zrk::ngtest
