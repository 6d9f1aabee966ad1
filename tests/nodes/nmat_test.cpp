// Div and mod, the shifts, unary minus, unary plus and not: the operand
// types, the folding of constants and identities, the power-of-two
// rewrites and the messages.
#include "opsfixture.h"

namespace zrk::nodetest {
namespace {

class MathNodes : public OpsTest {};

TEST_F(MathNodes, DivAndModOfConstants) {
  struct Fold {
    tnodetype op;
    int64_t a, b, expected;
  };
  const Fold cases[] = {
      {divn, 7, 2, 3},
      {divn, -7, 2, -3},
      {modn, -7, 2, -1},
      {modn, 7, -2, 1},
      {divn, 7, -7, -1},
      {modn, -8, 3, -2},
      {divn, INT64_MIN, 2, INT64_MIN / 2},
      {modn, INT64_MAX, 10, 7},
  };
  for (const Fold& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    fresh();
    tnodeptr n = checked(bin(c.op, cnst(c.a, s64inttype), cnst(c.b, s64inttype)));
    EXPECT_TRUE(is_const(n, c.expected));
    EXPECT_TRUE(shown().empty());
  }
  // Unsigned 64-bit operands keep their high bit.
  fresh();
  tnodeptr q = checked(bin(divn, ucnst(UINT64_MAX, u64inttype), ucnst(2, u64inttype)));
  EXPECT_EQ(value(q), Tconstexprint(UINT64_MAX / 2));
}

TEST_F(MathNodes, TheIsoRemainderIsNeverNegative) {
  auto isomod = [&](int64_t a, int64_t b) {
    tnodeptr n = bin(modn, cnst(a, s64inttype), cnst(b, s64inttype));
    n->flags.include(nf_isomod);
    return checked(std::move(n));
  };
  EXPECT_TRUE(is_const(isomod(-7, 2), 1));
  EXPECT_TRUE(is_const(isomod(-6, 3), 0));
  EXPECT_TRUE(shown().empty());
  isomod(7, -2);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{
                         {6054, "In ISO mode, the mod operator is defined only for positive quotient"}}));
}

TEST_F(MathNodes, TheIsoRemainderOfVariablesIsABlock) {
  add_routine("zrk_divbyzero");
  tnodeptr n = bin(modn, var(s64inttype), var(s64inttype));
  n->flags.include(nf_isomod);
  tnodeptr block = n->pass_typecheck();
  ASSERT_TRUE(block);
  ASSERT_EQ(block->nodetype, blockn);
  std::vector<tnodetype> kinds;
  for (const tstatementnode* st = static_cast<tblocknode&>(*block).first(); st; st = st->next())
    kinds.push_back(st->left->nodetype);
  // The divisor test, the temporary, the two computations, its release, its value.
  EXPECT_EQ(kinds, (std::vector<tnodetype>{nothingn, ifn, tempcreaten, ifn, tempdeleten, temprefn}));
  // The operands are copied into the block; the node keeps its own.
  EXPECT_TRUE(static_cast<tbinarynode&>(*n).left);
}

TEST_F(MathNodes, DivAndModIdentities) {
  EXPECT_EQ(checked(bin(divn, var(s64inttype), cnst(1, s64inttype)))->nodetype, loadn);
  // The remainder 0 of a run-time dividend comes in the first pass, of the
  // node's type.
  for (int64_t c : {1, -1}) {
    SCOPED_TRACE(c);
    tnodeptr m = checked(bin(modn, var(s64inttype), cnst(c, s64inttype)));
    ASSERT_EQ(m->nodetype, modn);
    tnodeptr f = m->simplify(true);
    ASSERT_TRUE(f);
    EXPECT_TRUE(is_const(f, 0));
    EXPECT_EQ(static_cast<tordconstnode&>(*f).typedef_, s64inttype);
  }
  tnodeptr d = checked(bin(divn, var(s64inttype), cnst(-1, s64inttype)));
  ASSERT_EQ(d->nodetype, unaryminusn);
  EXPECT_EQ(operand(d)->nodetype, loadn);
  // A quotient by 1 of a narrower dividend keeps the quotient's type.
  tnodeptr w = checked(bin(divn, var(u16inttype), cnst(1, s64inttype)));
  EXPECT_EQ(w->resultdef, sinttype);
  EXPECT_TRUE(shown().empty());
}

TEST_F(MathNodes, ARemainderKeepsADividendWithSideEffects) {
  for (int64_t c : {1, -1}) {
    SCOPED_TRACE(c);
    tnodeptr n = checked(bin(modn, call(s64inttype), cnst(c, s64inttype)));
    EXPECT_EQ(n->nodetype, modn);
    EXPECT_EQ(operand(n)->nodetype, calln);
  }
  // The quotient keeps its operand anyway.
  tnodeptr d = checked(bin(divn, call(s64inttype), cnst(1, s64inttype)));
  EXPECT_EQ(d->nodetype, calln);
}

TEST_F(MathNodes, DivisionByAZeroConstantIsReportedOnce) {
  tnodeptr n = checked(bin(divn, var(s64inttype), cnst(0, s64inttype)));
  // Then taken as a division by 1.
  EXPECT_EQ(n->nodetype, loadn);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{3138, "Division by zero"}}));
  fresh();
  tnodeptr g = bin(divn, var(s64inttype), cnst(0, s64inttype));
  g->flags.include(nf_generic_para);
  checked(std::move(g));
  EXPECT_TRUE(shown().empty());
  add_routine("zrk_divbyzero");
  tnodeptr iso = bin(modn, var(s64inttype), cnst(0, s64inttype));
  iso->flags.include(nf_isomod);
  checked(std::move(iso));
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3138, 6054}));
}

TEST_F(MathNodes, OperandTypesOfDivAndMod) {
  struct Balance {
    tdef** l;
    tdef** r;
    tdef** lconv;
    tdef** rconv;
    tdef** result;
  };
  const Balance cases[] = {
      {&u8inttype, &u16inttype, &sinttype, &sinttype, &sinttype},
      {&s32inttype, &u32inttype, &sinttype, &sinttype, &sinttype},
      {&u32inttype, &u32inttype, &sinttype, &sinttype, &sinttype},
      {&s64inttype, &u64inttype, &s64inttype, &s64inttype, &s64inttype},
      {&u64inttype, &u8inttype, &u64inttype, &u64inttype, &u64inttype},
      {&u64inttype, &s64inttype, &s64inttype, &s64inttype, &s64inttype},
  };
  for (const Balance& c : cases) {
    SCOPED_TRACE(std::string((*c.l)->Typename()) + " div " + (*c.r)->Typename());
    tnodeptr n = checked(bin(divn, var(*c.l), var(*c.r)));
    ASSERT_EQ(n->nodetype, divn);
    EXPECT_EQ(operand(n)->resultdef, *c.lconv);
    EXPECT_EQ(operand(n, true)->resultdef, *c.rconv);
    EXPECT_EQ(n->resultdef, *c.result);
  }
  // A fitting constant takes the unsigned type of the other side.
  tnodeptr k = checked(bin(divn, var(u64inttype), cnst(3, s8inttype)));
  EXPECT_EQ(operand(k, true)->resultdef, u64inttype);
  EXPECT_EQ(k->resultdef, u64inttype);
  // An operand that is no ordinal reports the conversion.
  // A string operand has no built-in div: left to overloads, none declared.
  checked(bin(divn, var(shortstr(3)), var(s32inttype)));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3082});
}

TEST_F(MathNodes, UnsignedDivisionByAPowerOfTwoBecomesAShiftOrAMask) {
  tnodeptr d = passed(bin(divn, var(u64inttype), cnst(8, s64inttype)));
  ASSERT_EQ(d->nodetype, shrn);
  EXPECT_TRUE(is_const(operand(d, true), 3));
  tnodeptr m = passed(bin(modn, var(u64inttype), cnst(8, s64inttype)));
  ASSERT_EQ(m->nodetype, andn);
  EXPECT_TRUE(is_const(operand(m, true), 7));
  // A signed result stays a division.
  tnodeptr s = passed(bin(divn, var(u32inttype), cnst(8, s64inttype)));
  EXPECT_EQ(s->nodetype, divn);
  EXPECT_EQ(s->expectloc, LOC_REGISTER);
}

TEST_F(MathNodes, ShiftsOfConstants) {
  fresh();
  EXPECT_TRUE(is_const(checked(bin(shln, cnst(1, s32inttype), cnst(3, s32inttype))), 8));
  // The type check does not mask the count, the first pass does.
  EXPECT_TRUE(is_const(checked(bin(shln, cnst(1, s32inttype), cnst(33, s32inttype))), int64_t{1} << 33));
  tnodeptr n = bin(shln, cnst(1, s32inttype), cnst(33, s32inttype));
  for (tnodeptr* p : {&static_cast<tbinarynode&>(*n).left, &static_cast<tbinarynode&>(*n).right})
    (*p)->resultdef = s32inttype;
  n->resultdef = s32inttype;
  tnodeptr f = n->simplify(true);
  EXPECT_TRUE(is_const(f, 2));
  // A logical shift right of a negative 32-bit value masked to its width.
  tnodeptr r = bin(shrn, cnst(-1, s32inttype), cnst(28, s32inttype));
  for (tnodeptr* p : {&static_cast<tbinarynode&>(*r).left, &static_cast<tbinarynode&>(*r).right})
    (*p)->resultdef = s32inttype;
  r->resultdef = u32inttype;
  EXPECT_TRUE(is_const(r->simplify(true), 15));
}

TEST_F(MathNodes, ShiftIdentities) {
  EXPECT_EQ(checked(bin(shln, var(s64inttype), cnst(0, s32inttype)))->nodetype, loadn);
  EXPECT_TRUE(is_const(checked(bin(shrn, cnst(0, s64inttype), var(s32inttype))), 0));
  // A zero keeps a count with side effects, at every level.
  current_settings.optimizerswitches.include(cs_opt_level4);
  EXPECT_EQ(checked(bin(shln, cnst(0, s64inttype), call(s64inttype)))->nodetype, shln);
  // x shl 32 for a 32-bit x: the first pass masks the count to 0.
  tnodeptr n = checked(bin(shln, var(s32inttype), cnst(32, s32inttype)));
  EXPECT_EQ(n->nodetype, shln);
  EXPECT_EQ(n->simplify(true)->nodetype, loadn);
}

TEST_F(MathNodes, OperandTypesOfShifts) {
  const std::pair<tdef**, tdef**> cases[] = {{&u8inttype, &u32inttype},  {&s8inttype, &s32inttype},
                                             {&u16inttype, &u32inttype}, {&u32inttype, &u32inttype},
                                             {&s64inttype, &s64inttype}, {&u64inttype, &u64inttype}};
  for (auto [from, to] : cases) {
    SCOPED_TRACE((*from)->Typename());
    tnodeptr n = checked(bin(shln, var(*from), var(u8inttype)));
    EXPECT_EQ(operand(n)->resultdef, *to);
    EXPECT_EQ(operand(n, true)->resultdef, sinttype);
    EXPECT_EQ(n->resultdef, *to);
  }
  EXPECT_EQ(passed(bin(shln, var(s64inttype), var(s64inttype)))->expectloc, LOC_REGISTER);
}

TEST_F(MathNodes, UnaryMinus) {
  fresh();
  tnodeptr c = checked(cunaryminusnode.create(cnst(5, s32inttype)));
  EXPECT_TRUE(is_const(c, -5));
  tnodeptr b = checked(cunaryminusnode.create(var(u8inttype)));
  ASSERT_EQ(b->nodetype, unaryminusn);
  EXPECT_EQ(b->resultdef, sinttype);
  EXPECT_EQ(operand(b)->resultdef, sinttype);
  EXPECT_EQ(passed(std::move(b))->expectloc, LOC_REGISTER);
  tnodeptr d = checked(cunaryminusnode.create(var(s64floattype)));
  EXPECT_EQ(d->resultdef, s64floattype);
  EXPECT_EQ(operand(d)->nodetype, loadn);
  // The smallest 64-bit value negates to 2^63, an unsigned value.
  tnodeptr m = checked(cunaryminusnode.create(cnst(INT64_MIN, s64inttype)));
  EXPECT_EQ(value(m), Tconstexprint(uint64_t{1} << 63));
  EXPECT_TRUE(shown().empty());
  // A string operand has no built-in minus: left to overloads, none declared.
  checked(cunaryminusnode.create(var(shortstr(3))));
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{3283, "Operator is not overloaded: - \"ShortString[3]\""}}));
}

TEST_F(MathNodes, UnaryPlusDisappears) {
  tnodeptr c = checked(cunaryplusnode.create(cnst(5, s32inttype)));
  EXPECT_TRUE(is_const(c, 5));
  tnodeptr b = checked(cunaryplusnode.create(var(u8inttype)));
  ASSERT_EQ(b->nodetype, typeconvn);
  EXPECT_EQ(b->resultdef, sinttype);
  EXPECT_TRUE(shown().empty());
  checked(cunaryplusnode.create(var(shortstr(3))));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3283});
  expect_internalerror(201012250, [] { tunaryplusnode(nullptr).pass_1(); });
}

TEST_F(MathNodes, NotFoldsAndInverts) {
  EXPECT_EQ(checked(cnotnode.create(cnotnode.create(var(pasbool1type))))->nodetype, loadn);
  const std::pair<tnodetype, tnodetype> inverted[] = {{ltn, gten}, {lten, gtn},        {gtn, lten},
                                                      {gten, ltn}, {equaln, unequaln}, {unequaln, equaln}};
  for (auto [from, to] : inverted) {
    SCOPED_TRACE(nodetype2str[from]);
    EXPECT_EQ(checked(cnotnode.create(bin(from, var(s64inttype), var(s64inttype))))->nodetype, to);
  }
  EXPECT_TRUE(is_const(checked(cnotnode.create(cnst(1, pasbool1type))), 0));
  // not 0 of a byte: -1 of the common integer type of Byte and the native integer.
  tnodeptr z = checked(cnotnode.create(cnst(0, u8inttype)));
  EXPECT_TRUE(is_const(z, -1));
  tnodeptr b = passed(cnotnode.create(var(pasbool1type)));
  EXPECT_EQ(b->expectloc, LOC_FLAGS);
  tnodeptr i = passed(cnotnode.create(var(s64inttype)));
  EXPECT_EQ(i->expectloc, LOC_REGISTER);
  EXPECT_TRUE(shown().empty());
  checked(cnotnode.create(var(shortstr(3))));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3283});
}

}  // namespace
}  // namespace zrk::nodetest
