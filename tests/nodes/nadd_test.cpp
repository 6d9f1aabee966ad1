// The binary operator node: folding of constants per operator and width,
// integer identities, result types and conversions of mixed operands, the
// boolean, character, enumeration, pointer and short-string rules, the
// first pass and the messages.
#include <cstring>

#include "nodes/nopt.h"
#include "opsfixture.h"

namespace zrk::nodetest {
namespace {

// Builds small operator trees, runs the type check or the first pass over them, and compares the
// kind, type, operands and messages of what comes back. A tree goes through checked where the type
// check decides, and through passed, firstpass, pass_1 or simplify(true) where a later step does.
// The compiler's global settings and the list of shown messages are state common to the steps of a
// test, so switches are set before the step they affect and messages are cleared between cases.
// Trees own their operands, so an operand used more than once is copied with getcopy. The later
// fixtures take on rewrites that depend on the optimiser level and the lowering of strings and
// arrays to helper calls.
class AddNode : public OpsTest {};

// Both operands constants: the type check folds them, the type of the
// result chosen from the value.
struct ConstFold {
  tnodetype op;
  int64_t l;
  // The address of the global type pointer is stored and dereferenced when the row runs, so a row
  // uses the definition the pointer holds at that moment.
  tdef** ltype;
  int64_t r;
  tdef** rtype;
  // The mathematical result, or 1 and 0 for a comparison. Being int64_t, it cannot hold results
  // above INT64_MAX, which have a test of their own.
  int64_t expected;
};

TEST_F(AddNode, ConstantsFoldPerOperatorAndWidth) {
  // The rows show that folding does not wrap at the operands' width: 0 - 1 on bytes is -1 and not
  // 255, -128 * 2 is -256, and 65536 * 65536 is 2^32. Comparisons go by value and not by bit
  // pattern, so -1 is below 4294967295, and 255 differs from the signed byte -1 although both have
  // the bits 0xff.
  const ConstFold cases[] = {
      {addn, 3, &s32inttype, 4, &s32inttype, 7},
      {subn, 0, &u8inttype, 1, &u8inttype, -1},
      {muln, -128, &s8inttype, 2, &s8inttype, -256},
      {muln, 65536, &s32inttype, 65536, &s32inttype, int64_t{1} << 32},
      {addn, INT64_MAX - 1, &s64inttype, 1, &s8inttype, INT64_MAX},
      {subn, INT64_MIN + 1, &s64inttype, 1, &s8inttype, INT64_MIN},
      {andn, -1, &s32inttype, 255, &u8inttype, 255},
      {orn, 0x0f, &u8inttype, 0xf0, &u8inttype, 0xff},
      {xorn, -1, &s16inttype, 1, &s16inttype, -2},
      {ltn, -1, &s32inttype, 4294967295, &u32inttype, 1},
      {gtn, 4294967295, &u32inttype, -1, &s32inttype, 1},
      {equaln, 255, &u8inttype, -1, &s8inttype, 0},
      {unequaln, 7, &s8inttype, 7, &u64inttype, 0},
      {lten, INT64_MIN, &s64inttype, INT64_MIN, &s64inttype, 1},
      {gten, 0, &u64inttype, 1, &u64inttype, 0},
  };
  for (const ConstFold& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + " " + std::to_string(c.l) + " " + std::to_string(c.r));
    fresh();
    tnodeptr n = checked(bin(c.op, cnst(c.l, *c.ltype), cnst(c.r, *c.rtype)));
    // An assertion, because the value read next has a meaning only for an ordinal constant.
    ASSERT_EQ(n->nodetype, ordconstn);
    EXPECT_EQ(value(n), Tconstexprint(c.expected));
    // Relies on the comparison kinds standing together in the node kind enumeration, from ltn to
    // unequaln. The type of an arithmetic result depends on its value, so it is not compared here.
    if (c.op >= ltn && c.op <= unequaln) {
      EXPECT_EQ(n->resultdef, pasbool1type);
    }
  }
}

TEST_F(AddNode, UnsignedEdgesFoldWithoutLosingTheHighBit) {
  tnodeptr n = checked(bin(addn, ucnst(UINT64_MAX - 1, u64inttype), ucnst(1, u64inttype)));
  ASSERT_EQ(n->nodetype, ordconstn);
  // The same 64 bits read as a signed number would be -1, so both the value and the unsigned
  // result type are compared.
  EXPECT_EQ(value(n), Tconstexprint(UINT64_MAX));
  EXPECT_EQ(n->resultdef, u64inttype);
}

TEST_F(AddNode, OverflowOfConstantsIsReportedAndGivesZero) {
  // Beyond -2^63 .. 2^64 - 1, the range of compile-time integers.
  struct Overflow {
    tnodetype op;
    // Each constant carries its own signedness, which later picks the type of its node.
    Tconstexprint l, r;
  };
  // Each row leaves the range in one step: 2^64 - 1 + 1 and 2^32 * 2^32 both give 2^64, -2^63 - 1
  // falls just below the bottom, and 0 - (2^64 - 1) falls far below it.
  const Overflow cases[] = {
      {addn, Tconstexprint(UINT64_MAX), Tconstexprint(uint64_t{1})},
      {subn, Tconstexprint(INT64_MIN), Tconstexprint(int64_t{1})},
      {subn, Tconstexprint(uint64_t{0}), Tconstexprint(UINT64_MAX)},
      {muln, Tconstexprint(uint64_t{1} << 32), Tconstexprint(uint64_t{1} << 32)},
  };
  for (const Overflow& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + " " + tostr(c.l) + " " + tostr(c.r));
    // The whole message list is compared for each case, so a message left from the case before
    // would make the comparison fail.
    fresh();
    // The type follows the signedness of the constant, so that UINT64_MAX gets a type that can
    // hold it and INT64_MIN does too.
    tdef* lt = c.l.is_signed ? s64inttype : u64inttype;
    tdef* rt = c.r.is_signed ? s64inttype : u64inttype;
    tnodeptr n =
        checked(bin(c.op, cordconstnode.create(c.l, lt, false), cordconstnode.create(c.r, rt, false)));
    // Even after an overflow the node is replaced by a constant, so what is built on it still
    // finds an ordinal operand.
    EXPECT_TRUE(is_const(n, 0));
    EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{3213, "Overflow in arithmetic operation"}}));
  }
  // High(Int64) + 1 and High(Int64) * 2 are 64-bit values that no Int64
  // holds; High(QWord) - 1 fits its QWord type.
  for (const tnodetype op : {addn, muln}) {
    fresh();
    // The results are 2^63 and 2^64 - 2. Both lie inside the compile-time range, so it is the
    // signed type of the operands that makes them overflow.
    tnodeptr big = checked(bin(op, cnst(INT64_MAX, s64inttype), cnst(op == addn ? 1 : 2, s64inttype)));
    EXPECT_TRUE(is_const(big, 0));
    EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{3213, "Overflow in arithmetic operation"}}));
  }
  fresh();
  tnodeptr fits = checked(
      bin(subn, cordconstnode.create(Tconstexprint(UINT64_MAX), u64inttype, false), cnst(1, u64inttype)));
  EXPECT_EQ(value(fits), Tconstexprint(UINT64_MAX - 1));
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{}));
}

TEST_F(AddNode, TheTypeCheckFoldsToAChosenTypeAndTheFirstPassKeepsTheNodesType) {
  tnodeptr n = checked(bin(addn, cnst(3, s32inttype), cnst(4, s32inttype)));
  EXPECT_TRUE(is_const(n, 7));
  EXPECT_TRUE(n->flags.contains(nf_internal));
  // Both operands are 32-bit, but the type is chosen from the value, and 7 fits a signed byte.
  EXPECT_EQ(n->resultdef, s8inttype);

  // A node typed by hand folds, in the first pass, to its own type.
  tnodeptr m = bin(addn, cnst(3, s32inttype), cnst(4, s32inttype));
  // The types are filled in by hand because the type check would already fold the node, leaving
  // nothing for simplify to do.
  operand(m)->resultdef = s32inttype;
  operand(m, true)->resultdef = s32inttype;
  m->resultdef = s32inttype;
  // simplify gives null when it has no replacement, hence the assertion before the result is used.
  tnodeptr f = m->simplify(true);
  ASSERT_TRUE(f);
  EXPECT_TRUE(is_const(f, 7));
  EXPECT_FALSE(f->flags.contains(nf_internal));
  // Compares the type the constant was made with, as no type check has run over the replacement.
  EXPECT_EQ(static_cast<tordconstnode&>(*f).typedef_, s32inttype);
}

TEST_F(AddNode, IntegerIdentitiesWithOneConstant) {
  struct Identity {
    tnodetype op;
    // The side matters for subtraction: x - 0 is x, while 0 - x is a negation.
    bool const_left;
    int64_t c;
    const char* shape;  // what stands: the variable, a constant or a negation
  };
  const Identity cases[] = {
      {addn, false, 0, "var"},  {subn, false, 0, "var"}, {orn, false, 0, "var"}, {xorn, false, 0, "var"},
      {muln, false, 1, "var"},  {addn, true, 0, "var"},  {orn, true, 0, "var"},  {muln, true, 1, "var"},
      {muln, false, 0, "0"},    {andn, false, 0, "0"},   {muln, true, 0, "0"},   {andn, true, 0, "0"},
      {muln, false, -1, "neg"}, {muln, true, -1, "neg"}, {subn, true, 0, "neg"},
  };
  for (const Identity& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + (c.const_left ? " const left " : " const right ") +
                 std::to_string(c.c));
    fresh();
    tnodeptr x = var(s64inttype);
    // Variable and constant have the same 64-bit type, so no conversion is put around the variable
    // and the result can be recognised as a bare load.
    tnodeptr k = cnst(c.c, s64inttype);
    tnodeptr n =
        checked(c.const_left ? bin(c.op, std::move(k), std::move(x)) : bin(c.op, std::move(x), std::move(k)));
    const std::string shape = c.shape;
    if (shape == "var") {
      EXPECT_EQ(n->nodetype, loadn);
    } else if (shape == "0") {
      // The constant of a run-time operand comes in the first pass, after
      // the type check of what is built on the node.
      EXPECT_EQ(n->nodetype, c.op);
      tnodeptr f = n->simplify(true);
      ASSERT_TRUE(f);
      EXPECT_TRUE(is_const(f, 0));
      EXPECT_EQ(static_cast<tordconstnode&>(*f).typedef_, s64inttype);
    } else {
      // The negation converted back to the operand's type, which it has.
      EXPECT_EQ(n->nodetype, unaryminusn);
      EXPECT_EQ(n->resultdef, s64inttype);
    }
  }
}

TEST_F(AddNode, AZeroProductKeepsAnOperandWithSideEffects) {
  for (bool level4 : {false, true}) {
    SCOPED_TRACE(level4);
    // The switch stays on once included, so the round without it has to come first.
    if (level4) current_settings.optimizerswitches.include(cs_opt_level4);
    for (tnodetype op : {muln, andn}) {
      // The product is known to be 0, but dropping the call would drop its effects. The operator
      // therefore stays, with the call on either side.
      tnodeptr n = checked(bin(op, call(s64inttype), cnst(0, s64inttype)));
      EXPECT_EQ(n->nodetype, op);
      tnodeptr m = checked(bin(op, cnst(0, s64inttype), call(s64inttype)));
      EXPECT_EQ(m->nodetype, op);
    }
  }
}

TEST_F(AddNode, ConstantsReassociateIntoOne) {
  // (a + 2) + 3 becomes a + 5, (2 + a) + 3 becomes 5 + a.
  for (bool inner_const_left : {false, true}) {
    SCOPED_TRACE(inner_const_left);
    tnodeptr a = var(s64inttype);
    tnodeptr inner = inner_const_left ? bin(addn, cnst(2, s64inttype), std::move(a))
                                      : bin(addn, std::move(a), cnst(2, s64inttype));
    tnodeptr n = checked(bin(addn, std::move(inner), cnst(3, s64inttype)));
    // Retyped to the former result type.
    ASSERT_EQ(n->nodetype, addn);
    EXPECT_EQ(n->resultdef, s64inttype);
    // The combined constant stays on the side where the inner one stood, so the two forms are
    // looked up in mirrored positions.
    const tnodeptr& c = inner_const_left ? operand(n) : operand(n, true);
    const tnodeptr& x = inner_const_left ? operand(n, true) : operand(n);
    ASSERT_TRUE(is_const(c, 5)) << nodetype2str[c->nodetype];
    EXPECT_EQ(x->nodetype, loadn);
  }
  // (a - 2) - 3 stays.
  tnodeptr s = checked(bin(subn, bin(subn, var(s64inttype), cnst(2, s64inttype)), cnst(3, s64inttype)));
  ASSERT_EQ(s->nodetype, subn);
  // The outer constant is still 3 and has not become 5: the constants of a chain of subtractions
  // are not combined.
  EXPECT_TRUE(is_const(operand(s, true), 3));
}

TEST_F(AddNode, ComparisonsOutsideTheRangeOfTheOtherSide) {
  struct Range {
    tnodetype op;
    bool const_left;
    int64_t c;
    // The warning goes with the answer: 4045 for a comparison that holds for every value, 4044 for
    // one that holds for none.
    int expected;  // 1 true, 0 false, -1 not decided
    int32_t warning;
  };
  // A byte holds 0 to 255. So b < 300 and b >= 0 are decided, while b < 200 is not. In the last
  // row 255 > b is false just for b = 255, which is enough to keep the comparison.
  const Range cases[] = {
      {ltn, false, 300, 1, 4045},     {gtn, false, 300, 0, 4044}, {equaln, true, 300, 0, 4044},
      {unequaln, false, -1, 1, 4045}, {gten, false, 0, 1, 4045},  {lten, false, 255, 1, 4045},
      {ltn, false, 0, 0, 4044},       {ltn, false, 200, -1, 0},   {gtn, true, 255, -1, 0},
  };
  for (const Range& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + " " + std::to_string(c.c));
    numbered.clear();
    tnodeptr b = var(u8inttype);
    // The constant has a 32-bit type because 300 and -1 are no byte values.
    tnodeptr k = cnst(c.c, s32inttype);
    tnodeptr n =
        checked(c.const_left ? bin(c.op, std::move(k), std::move(b)) : bin(c.op, std::move(b), std::move(k)));
    if (c.expected < 0) {
      EXPECT_EQ(n->nodetype, c.op);
      EXPECT_TRUE(shown().empty());
    } else {
      EXPECT_TRUE(is_const(n, c.expected));
      // Compares the full list, so a second warning for the same comparison would fail as well.
      EXPECT_EQ(numbers(), std::vector<int32_t>{c.warning});
    }
  }
}

TEST_F(AddNode, ARangeDecidedComparisonWithSideEffectsStays) {
  tnodeptr n = checked(bin(ltn, call(u8inttype), cnst(300, s32inttype)));
  // The answer is known and the warning is given, yet the call still has to run, so the comparison
  // is not replaced by a constant.
  EXPECT_EQ(n->nodetype, ltn);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4045});
}

TEST_F(AddNode, ResultTypesAndConversionsOfMixedIntegers) {
  struct Mixed {
    tnodetype op;
    tdef** l;
    tdef** r;
    tdef** lconv;  // the type each operand ends as
    tdef** rconv;
    tdef** result;
  };
  // Arithmetic on narrow types is done in the native integer types. An unsigned difference goes to
  // the signed one, since 1 - 2 is negative, while an unsigned sum stays unsigned. Bitwise
  // operators take a type just wide enough where they can: a signed and an unsigned byte meet in
  // 16 bits, and a byte and a word in 16 bits. Comparisons convert their operands in a similar way
  // but give a boolean.
  const Mixed cases[] = {
      {addn, &s32inttype, &u32inttype, &sinttype, &sinttype, &sinttype},
      {addn, &u32inttype, &u32inttype, &uinttype, &uinttype, &uinttype},
      {subn, &u32inttype, &u32inttype, &sinttype, &sinttype, &sinttype},
      {addn, &u64inttype, &s32inttype, &u64inttype, &u64inttype, &u64inttype},
      {muln, &s64inttype, &u64inttype, &s64inttype, &s64inttype, &s64inttype},
      {addn, &u8inttype, &s8inttype, &sinttype, &sinttype, &sinttype},
      {andn, &s32inttype, &u32inttype, &u32inttype, &u32inttype, &u32inttype},
      {andn, &u32inttype, &s16inttype, &u32inttype, &u32inttype, &u32inttype},
      {andn, &s8inttype, &u8inttype, &s16inttype, &s16inttype, &s16inttype},
      {orn, &u8inttype, &u16inttype, &u16inttype, &u16inttype, &u16inttype},
      {xorn, &s8inttype, &s32inttype, &s32inttype, &s32inttype, &s32inttype},
      {ltn, &s32inttype, &u32inttype, &sinttype, &sinttype, &pasbool1type},
      {equaln, &u8inttype, &u8inttype, &u8inttype, &u8inttype, &pasbool1type},
      {ltn, &s64inttype, &u64inttype, &s64inttype, &s64inttype, &pasbool1type},
  };
  for (const Mixed& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op]) + " " + (*c.l)->Typename() + " " + (*c.r)->Typename());
    // Variables on both sides, so nothing can fold and the conversions stay visible.
    tnodeptr n = checked(bin(c.op, var(*c.l), var(*c.r)));
    ASSERT_EQ(n->nodetype, c.op);
    EXPECT_EQ(operand(n)->resultdef, *c.lconv);
    EXPECT_EQ(operand(n, true)->resultdef, *c.rconv);
    EXPECT_EQ(n->resultdef, *c.result);
  }
  // Looked at once after the loop: none of the mixtures, including signed with unsigned 64-bit,
  // gives a message.
  EXPECT_TRUE(shown().empty());
}

TEST_F(AddNode, AConstantFittingTheOtherSideIsConvertedAlone) {
  tnodeptr n = checked(bin(ltn, var(s32inttype), cnst(5, u32inttype)));
  // The variable stays a bare load. Had the constant 5 been treated like a u32 variable, both
  // sides would have been widened, as in the s32 and u32 row of the mixed table.
  EXPECT_EQ(operand(n)->nodetype, loadn);
  EXPECT_EQ(operand(n, true)->resultdef, s32inttype);
}

TEST_F(AddNode, BooleanOperands) {
  // b = False is not b, b <> False is b, False = b is not b, True <> b is not b.
  const std::tuple<tnodetype, bool, int64_t, tnodetype> cases[] = {
      {equaln, false, 0, notn},  {unequaln, false, 0, loadn}, {equaln, true, 0, notn},
      {unequaln, true, 1, notn}, {equaln, false, 1, loadn},
  };
  // Comparing with the constant that changes nothing leaves the variable, and comparing with the
  // other one gives its negation, whichever side the constant is on.
  for (auto [op, const_left, k, shape] : cases) {
    SCOPED_TRACE(std::string(nodetype2str[op]) + " " + std::to_string(k));
    tnodeptr b = var(pasbool1type);
    tnodeptr c = cnst(k, pasbool1type);
    tnodeptr n =
        checked(const_left ? bin(op, std::move(c), std::move(b)) : bin(op, std::move(b), std::move(c)));
    EXPECT_EQ(n->nodetype, shape);
  }
  // and, or, xor with a constant.
  EXPECT_EQ(checked(bin(andn, cnst(1, pasbool1type), var(pasbool1type)))->nodetype, loadn);
  // A variable may be dropped when the other side is False. The call in the next check may not, so
  // there the operator stays.
  EXPECT_TRUE(is_const(checked(bin(andn, var(pasbool1type), cnst(0, pasbool1type))), 0));
  EXPECT_EQ(checked(bin(andn, call(pasbool1type), cnst(0, pasbool1type)))->nodetype, andn);
  // Exclusive or with True flips the value, so it becomes a not.
  EXPECT_EQ(checked(bin(xorn, var(pasbool1type), cnst(1, pasbool1type)))->nodetype, notn);
  EXPECT_TRUE(is_const(checked(bin(orn, cnst(1, pasbool1type), cnst(0, pasbool1type))), 1));
  EXPECT_TRUE(shown().empty());
}

// Boolean + Boolean has no built-in meaning, so it is left to operator
// overloads; with none declared the overload check reports it.
TEST_F(AddNode, ArithmeticOnBooleansIsNotSupported) {
  tnodeptr n = checked(bin(addn, var(pasbool1type), var(pasbool1type)));
  // A nothing node takes the place of the rejected operator.
  EXPECT_EQ(n->nodetype, nothingn);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{3082, "Operator is not overloaded"}}));
}

TEST_F(AddNode, BooleansOfDifferentSizesMeet) {
  tnodeptr n = checked(bin(orn, var(pasbool1type), var(bool32type)));
  ASSERT_EQ(n->nodetype, orn);
  // The smaller boolean is converted to the larger type, and the result has that type too.
  EXPECT_EQ(operand(n)->resultdef, bool32type);
  EXPECT_EQ(convtype(operand(n)), tc_bool_2_bool);
  EXPECT_EQ(n->resultdef, bool32type);
  // and with a C-style boolean goes through Pascal booleans.
  tnodeptr a = checked(bin(andn, var(bool16type), var(bool32type)));
  // C-style booleans count any nonzero value as true. 1 and 2 are both true, but their bits
  // combine to 0, so the operands are normalised before the and, and the result is converted back
  // at the root.
  ASSERT_EQ(a->nodetype, typeconvn);
  EXPECT_EQ(a->resultdef, bool32type);
  EXPECT_EQ(operand(a)->nodetype, andn);
}

TEST_F(AddNode, CharacterOperands) {
  // Plus on two characters joins them: the result is a string of two characters and not the sum of
  // their ordinal values.
  tnodeptr two = checked(bin(addn, cnst('a', cansichartype), cnst('b', cansichartype)));
  // Folded to the string 'ab'.
  ASSERT_EQ(two->nodetype, stringconstn);
  EXPECT_EQ(static_cast<tstringconstnode&>(*two).strdata, "ab");
  tnodeptr sum = checked(bin(addn, var(cansichartype), cnst('b', cansichartype)));
  ASSERT_EQ(sum->nodetype, addn);
  EXPECT_EQ(sum->resultdef, cshortstringtype);
  // Only the left side is turned into a string. The character on the right stays a character and
  // is appended.
  EXPECT_EQ(operand(sum)->resultdef, cshortstringtype);
  EXPECT_EQ(operand(sum, true)->resultdef, cansichartype);
  EXPECT_TRUE(is_const(checked(bin(ltn, cnst('a', cansichartype), cnst('b', cansichartype))), 1));
  tnodeptr cmp = checked(bin(ltn, var(cansichartype), var(cansichartype)));
  // A comparison works on the characters themselves, so no string conversion is put in.
  EXPECT_EQ(operand(cmp)->nodetype, loadn);
  EXPECT_EQ(cmp->resultdef, pasbool1type);
  // Cleared so that the list compared below holds nothing but the message of the product.
  numbered.clear();
  EXPECT_EQ(checked(bin(muln, var(cansichartype), var(cansichartype)))->nodetype, nothingn);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3082}) << "left to overloads, none declared";
}

TEST_F(AddNode, EnumerationOperands) {
  tenumdef* e = enumeration({"red", "green", "blue"});
  tnodeptr n = checked(bin(ltn, var(e), var(e)));
  ASSERT_EQ(n->nodetype, ltn);
  EXPECT_EQ(n->resultdef, pasbool1type);
  // Elements compare by their ordinal values, here 0 against 2.
  EXPECT_TRUE(is_const(checked(bin(ltn, cnst(0, e), cnst(2, e))), 1));
  EXPECT_TRUE(shown().empty());
  // The returned tree is not needed, only the message. Unlike booleans, enumerations are reported
  // with their types by 4053 and not as a missing overload.
  checked(bin(addn, var(e), var(e)));
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{
                         {4053,
                          "Operation \"+\" not supported for types \"<enumeration type>\" and "
                          "\"<enumeration type>\""}}));
}

TEST_F(AddNode, PointerOperands) {
  tpointerdef* pi = pointer_to(s32inttype);
  tnodeptr eq = checked(bin(equaln, var(pi), cnilnode.create()));
  ASSERT_EQ(eq->nodetype, equaln);
  EXPECT_EQ(eq->resultdef, pasbool1type);
  // The typed pointer is converted for the comparison with nil, so both sides meet in one pointer
  // type.
  EXPECT_EQ(operand(eq)->resultdef, charpointertype);
  // A difference needs the extended syntax, and is divided by the size.
  checked(bin(subn, var(pi), var(pi)));
  EXPECT_EQ(numbers(), std::vector<int32_t>{4053});
  fresh();
  current_settings.module_switches.include(ms_extended_syntax);
  tnodeptr d = checked(bin(subn, var(pi), var(pi)));
  // The byte difference is divided by the size of the 4-byte element: pointers 12 bytes apart are
  // 3 elements apart.
  ASSERT_EQ(d->nodetype, divn);
  EXPECT_TRUE(is_const(operand(d, true), 4));
  // The flag sits on the subtraction below the division, not on the division itself.
  EXPECT_TRUE(operand(d)->flags.contains(nf_has_pointerdiv));
  // Offsets are scaled by the size of the pointed type.
  current_settings.localswitches.include(ls_pointermath);
  tnodeptr p = checked(bin(addn, var(pi), cnst(3, s32inttype)));
  ASSERT_EQ(p->nodetype, addn);
  EXPECT_EQ(p->resultdef, pi);
  // An offset of 3 elements of 4 bytes each is folded to 12 bytes at compile time.
  EXPECT_TRUE(is_const(operand(p, true), 12));
  tnodeptr q = checked(bin(addn, cnst(3, s32inttype), var(pi)));
  EXPECT_EQ(q->resultdef, pi);
  // The constant is scaled on the left as well and keeps its place there, and the result is still
  // the pointer type.
  EXPECT_TRUE(is_const(operand(q), 12));
  EXPECT_TRUE(shown().empty());
  // Two typed pointers of different types.
  checked(bin(ltn, var(pi), var(pointer_to(u8inttype))));
  // The list was empty just before, so this one message comes from comparing an integer pointer
  // with a byte pointer.
  EXPECT_EQ(numbers(), std::vector<int32_t>{4001});
}

TEST_F(AddNode, ShortStringOperands) {
  // A short string stays as it is; the character is added by the first pass.
  tstringdef* s10 = shortstr(10);
  tnodeptr n = checked(bin(addn, var(s10), var(cansichartype)));
  ASSERT_EQ(n->nodetype, addn);
  // The result has the general short-string type and not that of the operand: ten characters and
  // one more do not fit a string of length 10.
  EXPECT_EQ(n->resultdef, cshortstringtype);
  EXPECT_EQ(operand(n)->resultdef, s10);
  EXPECT_EQ(operand(n, true)->resultdef, cansichartype);
  tnodeptr c = checked(bin(ltn, var(cansichartype), var(shortstr(5))));
  EXPECT_EQ(c->resultdef, pasbool1type);
  // In a comparison the character does become a string, in contrast to the concatenation above.
  EXPECT_EQ(operand(c)->resultdef, cshortstringtype);
  numbered.clear();
  checked(bin(muln, var(shortstr(5)), var(shortstr(5))));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3082}) << "left to overloads, none declared";
}

TEST_F(AddNode, StringConstantsFoldToTheStringKindOfTheSwitches) {
  // Long strings off: a short string; on: an ansistring.
  const std::pair<bool, tdef**> cases[] = {{false, &cshortstringtype}, {true, &cansistringtype}};
  for (auto [longstrings, kind] : cases) {
    SCOPED_TRACE(longstrings);
    // Set in each round and not just included, so a round does not depend on the one before.
    current_settings.localswitches.set(ls_refcounted_strings, longstrings);
    tnodeptr a = cstringconstnode.createstr("abc");
    // The constant is typed by hand as an array of characters, 0..2 for three of them. No string
    // kind is fixed yet, which leaves the choice to the switch.
    a->resultdef = array_of(0, 2, cansichartype);
    tnodeptr b = cstringconstnode.createstr("de");
    b->resultdef = array_of(0, 1, cansichartype);
    tnodeptr n = checked(bin(addn, std::move(a), std::move(b)));
    ASSERT_EQ(n->nodetype, stringconstn);
    EXPECT_EQ(static_cast<tstringconstnode&>(*n).strdata, "abcde");
    // The kind of definition is checked first, because the next check casts it to a string
    // definition.
    EXPECT_EQ(n->resultdef->typ, stringdef);
    EXPECT_EQ(static_cast<tstringdef*>(n->resultdef)->stringtype,
              static_cast<tstringdef*>(*kind)->stringtype);
  }
  // Comparisons of constants: byte by byte, a prefix being the smaller.
  auto text = [&](const char* t) {
    tnodeptr c = cstringconstnode.createstr(t);
    // The upper bound is the length minus one, as the array starts at 0.
    c->resultdef = array_of(0, static_cast<int64_t>(std::strlen(t)) - 1, cansichartype);
    return c;
  };
  // The loop above leaves long strings switched on, so the switches are reset before the
  // comparisons.
  current_settings.localswitches = {};
  EXPECT_TRUE(is_const(checked(bin(ltn, text("abc"), text("abd"))), 1));
  EXPECT_TRUE(is_const(checked(bin(ltn, text("ab"), text("abc"))), 1));
  // Bytes compare as unsigned: 0xff is 255 and above 'a', which is 97. As a signed character it
  // would be -1 and the answer would turn round.
  EXPECT_TRUE(is_const(checked(bin(gtn, text("\xff"), text("a"))), 1));
  EXPECT_TRUE(shown().empty());
}

TEST_F(AddNode, CurrencyProductsAreScaledBackOnce) {
  tnodeptr p = checked(bin(muln, var(s64currencytype), var(s64currencytype)));
  // Currency is an integer scaled by 10000, so 2.0 is held as 20000. Multiplying two such values
  // applies the scale twice, and one division by 10000 takes the extra factor out.
  ASSERT_EQ(p->nodetype, divn);
  EXPECT_TRUE(p->flags.contains(nf_is_currency));
  EXPECT_EQ(operand(p)->nodetype, muln);
  EXPECT_TRUE(is_const(operand(p, true), 10000));
  // A scaled constant loses the factor instead.
  tnodeptr c = checked(bin(muln, var(s64currencytype), cnst(20000, s64currencytype)));
  ASSERT_EQ(c->nodetype, muln);
  // 20000 stands for 2.0, so the constant is divided at compile time to 2 and no division is left
  // for run time.
  EXPECT_TRUE(is_const(operand(c, true), 2));
  // An integer operand becomes currency.
  tnodeptr i = checked(bin(addn, var(s64currencytype), var(s32inttype)));
  // The integer has to be converted before the addition, or it would be added without the scale.
  EXPECT_EQ(operand(i, true)->resultdef, s64currencytype);
  EXPECT_EQ(i->resultdef, s64currencytype);
}

// Records have no built-in operators: without a declared overload the
// overload check reports the operator before any fallback conversion.
TEST_F(AddNode, RecordOperandsNeedAnOverload) {
  trecorddef* r = record_of("TR", {s32inttype});
  checked(bin(addn, var(r), var(r)));
  // Guards front(), which must not be called on an empty list. Only the first message is fixed by
  // the test; further ones may follow.
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown().front().nr, 3082);
}

TEST_F(AddNode, AnUndefinedOperandGivesTheUndefinedType) {
  tnodeptr n = checked(bin(addn, var(cundefinedtype), var(s32inttype)));
  EXPECT_EQ(n->resultdef, cundefinedtype);
  // An operand of undefined type passes its type on without a message.
  EXPECT_TRUE(shown().empty());
}

TEST_F(AddNode, FirstPassLocations) {
  struct Loc {
    tnodetype op;
    tdef** l;
    tdef** r;
    TCGLoc loc;
  };
  // Arithmetic leaves its value in a register and comparisons leave it in the flags. A
  // short-circuit or of booleans is expected as jumps, since its right side may be skipped.
  const Loc cases[] = {
      {addn, &s64inttype, &s64inttype, LOC_REGISTER},      {ltn, &s64inttype, &s64inttype, LOC_FLAGS},
      {equaln, &cansichartype, &cansichartype, LOC_FLAGS}, {orn, &pasbool8type, &pasbool8type, LOC_JUMP},
      {equaln, &pasbool1type, &pasbool1type, LOC_FLAGS},
  };
  for (const Loc& c : cases) {
    SCOPED_TRACE(nodetype2str[c.op]);
    tnodeptr n = passed(bin(c.op, var(*c.l), var(*c.r)));
    ASSERT_EQ(n->nodetype, c.op);
    EXPECT_EQ(n->expectloc, c.loc);
  }
  current_settings.localswitches.include(ls_full_boolean_eval);
  // With full evaluation both sides are computed, so the or needs no jumps and its result goes to
  // a register.
  EXPECT_EQ(passed(bin(orn, var(pasbool8type), var(pasbool8type)))->expectloc, LOC_REGISTER);
}

TEST_F(AddNode, AProductByAPowerOfTwoBecomesAShift) {
  for (bool const_left : {false, true}) {
    SCOPED_TRACE(const_left);
    tnodeptr x = var(s64inttype);
    tnodeptr n = passed(const_left ? bin(muln, cnst(8, s64inttype), std::move(x))
                                   : bin(muln, std::move(x), cnst(8, s64inttype)));
    ASSERT_EQ(n->nodetype, shln);
    EXPECT_EQ(n->resultdef, s64inttype);
    // With the constant on the left the operands change places, since the shift needs the variable
    // on the left. 8 is 2^3, so the count is 3.
    EXPECT_EQ(operand(n)->nodetype, loadn);
    EXPECT_TRUE(is_const(operand(n, true), 3));
  }
}

TEST_F(AddNode, A64BitProductUnderOverflowCheckingCallsTheHelper) {
  // The helper has to be in the system unit, with its 64-bit result, before the first pass lowers
  // the product to a call of it.
  add_routine("zrk_mul_int64_checkoverflow")->result_def = s64inttype;
  current_settings.localswitches.include(ls_check_overflow);
  tnodeptr n = passed(bin(muln, var(s64inttype), var(s64inttype)));
  ASSERT_EQ(n->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*n).callsym->getrealname(), "zrk_mul_int64_checkoverflow");
}

TEST_F(AddNode, A64BitProductOfNarrowValuesIsNarrowed) {
  tnodeptr n = checked(bin(muln, var(s32inttype), var(s32inttype)));
  auto& add = static_cast<taddnode&>(*n);
  // The type check has widened both operands to 64 bits. The method takes the widening off again
  // in place and returns whether it could; the product keeps its 64-bit type.
  ASSERT_TRUE(add.try_make_mul32to64());
  EXPECT_EQ(add.left->resultdef, s32inttype);
  EXPECT_EQ(add.right->resultdef, s32inttype);
  EXPECT_EQ(add.resultdef, sinttype);
  // A constant beyond the signed 32-bit range keeps a signed product wide.
  tnodeptr w = checked(bin(muln, var(s32inttype), cnst(3000000000, s64inttype)));
  // 3000000000 is above 2147483647, the largest signed 32-bit value, so the product stays wide. It
  // is below 4294967295, so the unsigned product that follows can be narrowed.
  EXPECT_FALSE(static_cast<taddnode&>(*w).try_make_mul32to64());
  tnodeptr u = checked(bin(muln, var(u32inttype), ucnst(3000000000, u64inttype)));
  EXPECT_TRUE(static_cast<taddnode&>(*u).try_make_mul32to64());
}

TEST_F(AddNode, ShortStringConcatenationAndComparisonCallTheHelpers) {
  add_routine("zrk_shortstr_concat");
  // The comparison helpers get an integer result type, because their call becomes an operand that
  // is compared with 0.
  add_routine("zrk_shortstr_compare")->result_def = s32inttype;
  add_routine("zrk_shortstr_compare_equal")->result_def = s32inttype;
  tnodeptr cat = passed(bin(addn, var(shortstr(10)), var(shortstr(10))));
  // A temporary receives the result.
  ASSERT_EQ(cat->nodetype, blockn);
  const std::string log = [&] {
    std::ostringstream t;
    printnode(t, cat.get());
    return t.str();
  }();
  // Searched in the printed tree, so the temporary is found at whatever depth it stands.
  EXPECT_NE(log.find("tempcreaten"), std::string::npos);
  tnodeptr lt = passed(bin(ltn, var(shortstr(10)), var(shortstr(10))));
  // The operator survives but works on other operands: a < b becomes compare(a, b) < 0. Equality
  // uses a helper of its own.
  ASSERT_EQ(lt->nodetype, ltn);
  EXPECT_EQ(operand(lt)->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*operand(lt)).callsym->getrealname(), "zrk_shortstr_compare");
  EXPECT_TRUE(is_const(operand(lt, true), 0));
  tnodeptr eq = passed(bin(equaln, var(shortstr(10)), var(shortstr(10))));
  EXPECT_EQ(static_cast<tcallnode&>(*operand(eq)).callsym->getrealname(), "zrk_shortstr_compare_equal");
}

TEST_F(AddNode, CopiesAndComparisonsOfCheckedNodes) {
  tnodeptr x = var(s64inttype);
  tnodeptr a = checked(bin(addn, x->getcopy(), cnst(1, s64inttype)));
  tnodeptr b = a->getcopy();
  // A copy has to take over the computation type found by the type check, or it would no longer
  // equal its source.
  EXPECT_EQ(static_cast<taddnode&>(*b).resultrealdef, static_cast<taddnode&>(*a).resultrealdef);
  EXPECT_TRUE(a->isequal(b.get()));
  // A checked and an unchecked node differ, whichever is asked.
  tnodeptr u = bin(addn, x->getcopy(), cnst(1, s64inttype));
  // The fields are set by hand so that one node has its types and the other has null in the same
  // places. Asking both ways round covers a null on either side.
  static_cast<taddnode&>(*u).resultrealdef = nullptr;
  static_cast<taddnode&>(*a).resultrealdef = s64floattype;
  static_cast<taddnode&>(*u).left->resultdef = nullptr;
  EXPECT_FALSE(a->isequal(u.get()));
  EXPECT_FALSE(u->isequal(a.get()));
  // Null operands do here, since only the flag set on creation is looked at.
  EXPECT_TRUE(caddnode.create_internal(addn, nullptr, nullptr)->flags.contains(nf_internal));
  EXPECT_FALSE(caddnode.create(addn, nullptr, nullptr)->flags.contains(nf_internal));
}

TEST_F(AddNode, TheComputationTypeOfFloatingPointOperands) {
  // The wider floating-point type wins from either side, and an integer operand has no say in the
  // choice.
  EXPECT_EQ(taddnode::choose_resultrealdef(s32floattype, s64floattype), s64floattype);
  EXPECT_EQ(taddnode::choose_resultrealdef(s64floattype, s32floattype), s64floattype);
  EXPECT_EQ(taddnode::choose_resultrealdef(s32inttype, s32floattype), s32floattype);
  EXPECT_EQ(taddnode::choose_resultrealdef(s64floattype, s32inttype), s64floattype);
  tdef* comp = own(cfloatdef.create(s64comp, false));
  // A comp operand and a single do not meet in either of their own types but in the best real type
  // of the target.
  EXPECT_EQ(taddnode::choose_resultrealdef(s32floattype, comp), *pbestrealtype);
  current_settings.localswitches.include(ls_excess_precision);
  // With excess precision even two singles are computed in the best real type. The switch is
  // included after the plain cases so that it does not change them.
  EXPECT_EQ(taddnode::choose_resultrealdef(s32floattype, s32floattype), *pbestrealtype);
  // With no floating-point operand there is no computation type to choose, which counts as an
  // internal error.
  expect_internalerror(200508061, [&] { taddnode::choose_resultrealdef(s32inttype, s32inttype); });
}

}  // namespace
}  // namespace zrk::nodetest

namespace zrk::nodetest {
namespace {

// Rewrites that depend on the optimiser level. Each test includes the level it needs, and some
// also show that the tree stays as written without it.
class AddRewrites : public OpsTest {
 protected:
  // x op c, or c op x, over copies of one variable.
  tnodeptr cmp(tnodetype op, const tnodeptr& x, int64_t c, bool const_left = false) {
    // Takes a copy of x each time, so the caller keeps its tree and both halves of a pair test
    // equal operands.
    return const_left ? bin(op, cnst(c, s32inttype), x->getcopy())
                      : bin(op, x->getcopy(), cnst(c, s32inttype));
  }
};

TEST_F(AddRewrites, ARangePairBecomesOneUnsignedComparison) {
  current_settings.optimizerswitches.include(cs_opt_level2);
  struct Pair {
    tnodetype op1;
    int64_t c1;
    bool left1;
    tnodetype op2;
    int64_t c2;
    bool left2;
    // The pair stands for x - lo <= span, compared unsigned, with span being the highest accepted
    // value minus lo.
    int64_t lo, span;  // -1: not rewritten
  };
  // x >= 1 and x <= 5 gives lo 1 and span 4. The strict x > 1 and x < 5 accepts 2 to 4, so lo is 2
  // and span 2. Left alone are pairs with an empty range, such as x >= 5 and x <= 1, and pairs
  // bounded on the same side.
  const Pair cases[] = {
      {gten, 1, false, lten, 5, false, 1, 4}, {gtn, 1, false, ltn, 5, false, 2, 2},
      {gten, 5, true, gten, 1, false, 1, 4},  {gten, 1, false, gten, 5, true, 1, 4},
      {ltn, 3, false, ltn, 10, true, -1, -1}, {gten, 5, false, lten, 1, false, -1, -1},
      {gtn, 1, false, gtn, 5, false, -1, -1},
  };
  tnodeptr x = var(s64inttype);
  for (const Pair& c : cases) {
    SCOPED_TRACE(std::string(nodetype2str[c.op1]) + std::to_string(c.c1) + " " + nodetype2str[c.op2] +
                 std::to_string(c.c2));
    tnodeptr n = checked(bin(andn, cmp(c.op1, x, c.c1, c.left1), cmp(c.op2, x, c.c2, c.left2)));
    if (c.lo < 0) {
      EXPECT_EQ(n->nodetype, andn);
      continue;
    }
    ASSERT_EQ(n->nodetype, lten);
    EXPECT_TRUE(is_const(operand(n, true), c.span));
    // The comparison has to be unsigned: for x = 0 and lo = 1 the difference wraps to 2^64 - 1,
    // which is above any span, so one test rejects values on both sides.
    EXPECT_EQ(operand(n, true)->resultdef, u64inttype);
    // The difference may stand below a conversion to the unsigned type, which is looked through.
    const tnodeptr& diff = operand(n)->nodetype == typeconvn ? operand(operand(n)) : operand(n);
    ASSERT_EQ(diff->nodetype, subn);
    EXPECT_TRUE(is_const(operand(diff, true), c.lo));
  }
  // Without the optimiser level it stays as written.
  current_settings.optimizerswitches = {};
  EXPECT_EQ(checked(bin(andn, cmp(gten, x, 1), cmp(lten, x, 5)))->nodetype, andn);
}

TEST_F(AddRewrites, AnEqualityPairBecomesOneTestOfCombinedDifferences) {
  current_settings.optimizerswitches.include(cs_opt_level2);
  tnodeptr a = var(u8inttype);
  tnodeptr b = var(u8inttype);
  tnodeptr n = checked(bin(andn, bin(equaln, a->getcopy(), cnst(1, u8inttype)),
                           bin(equaln, b->getcopy(), cnst(2, u8inttype))));
  ASSERT_EQ(n->nodetype, equaln);
  // The or of the two differences is 0 only if both are 0. For a = 1 and b = 3 the second one is
  // not, so the test fails as the original pair would.
  EXPECT_EQ(operand(n)->nodetype, orn);
  EXPECT_TRUE(is_const(operand(n, true), 0));
  EXPECT_EQ(operand(n, true)->resultdef, u8inttype);
  // A word and a byte are not combined.
  tnodeptr w = checked(bin(andn, bin(equaln, var(u16inttype), cnst(1, u16inttype)),
                           bin(equaln, var(u8inttype), cnst(2, u8inttype))));
  // The operands differ in size, so their differences have no common width to be joined in.
  EXPECT_EQ(w->nodetype, andn);
}

TEST_F(AddRewrites, EqualOperandsAreDecidedAtLevel3) {
  tnodeptr i = var(s64inttype);
  current_settings.optimizerswitches.include(cs_opt_level2);
  EXPECT_EQ(checked(bin(subn, i->getcopy(), i->getcopy()))->nodetype, subn);
  current_settings.optimizerswitches.include(cs_opt_level3);
  // Decided in the first pass: the type check of what is built on the node
  // sees the operation, as at level 2.
  auto decided = [](tnodeptr n) {
    // Falls back to the node itself when there is no replacement, so the same helper serves the
    // cases that must stay unchanged.
    tnodeptr f = n->simplify(true);
    return f ? std::move(f) : std::move(n);
  };
  tnodeptr sub = checked(bin(subn, i->getcopy(), i->getcopy()));
  EXPECT_EQ(sub->nodetype, subn);
  EXPECT_TRUE(is_const(decided(std::move(sub)), 0));
  // For equal operands i <= i holds and i < i does not, whatever the value, and i or i is just i.
  EXPECT_TRUE(is_const(decided(checked(bin(lten, i->getcopy(), i->getcopy()))), 1));
  EXPECT_TRUE(is_const(decided(checked(bin(ltn, i->getcopy(), i->getcopy()))), 0));
  EXPECT_EQ(decided(checked(bin(orn, i->getcopy(), i->getcopy())))->nodetype, loadn);
  // Calls are never merged.
  EXPECT_EQ(decided(checked(bin(subn, call(s64inttype), call(s64inttype))))->nodetype, subn);
}

TEST_F(AddRewrites, ShiftPairsBecomeRotations) {
  tnodeptr x = var(u32inttype);
  // The pair checked first; the rewrite asked for at the optimiser level
  // (the intrinsic is checked by its own node).
  auto rewrite = [&](tnodetype first, int64_t c1, tnodetype second, int64_t c2) {
    // The call before leaves level 2 switched on. Without the reset, the type check could already
    // make the rewrite, and the pair would no longer be an or.
    current_settings.optimizerswitches = {};
    tnodeptr n = checked(bin(orn, bin(first, x->getcopy(), cnst(c1, s32inttype)),
                             bin(second, x->getcopy(), cnst(c2, s32inttype))));
    EXPECT_EQ(n->nodetype, orn);
    current_settings.optimizerswitches.include(cs_opt_level2);
    return n->simplify(false);
  };
  // The counts 3 and 29 add up to 32, the width of x, so the bits pushed out on one side come back
  // on the other. With the right shift by 3 first this is a rotation right by 3.
  tnodeptr ror = rewrite(shrn, 3, shln, 29);
  ASSERT_TRUE(ror);
  ASSERT_EQ(ror->nodetype, inlinen);
  EXPECT_EQ(static_cast<tinlinenode&>(*ror).inlinenumber, in_ror_x_y);
  // The count is the last argument, so the head of the list.
  const auto& args = static_cast<tcallparanode&>(*operand(ror));
  EXPECT_TRUE(is_const(args.left, 3));
  // The same widths with the directions exchanged give a rotation left by 3.
  tnodeptr rol = rewrite(shln, 3, shrn, 29);
  ASSERT_TRUE(rol);
  EXPECT_EQ(static_cast<tinlinenode&>(*rol).inlinenumber, in_rol_x_y);
  // 3 + 28 is 31 and not 32, so the parts do not make up a rotation and simplify returns null.
  EXPECT_FALSE(rewrite(shrn, 3, shln, 28));
}

TEST_F(AddRewrites, ACheapRightOperandIsEvaluatedFullyAfterTheFirstPass) {
  current_settings.optimizerswitches.include(cs_opt_level2);
  tnodeptr n = checked(bin(andn, bin(gtn, var(s64inttype), cnst(0, s64inttype)), var(pasbool1type)));
  ASSERT_EQ(n->nodetype, andn);
  // The type check leaves the switch off on the node; the first pass sets it further down. It is
  // the node's own copy of the switches that changes.
  EXPECT_FALSE(n->localswitches.contains(ls_full_boolean_eval));
  firstpass(n);
  ASSERT_EQ(n->nodetype, andn);
  EXPECT_TRUE(n->localswitches.contains(ls_full_boolean_eval));
  // A plain boolean variable costs less to evaluate than a jump around it, so the result is
  // expected in a register and not as jumps.
  EXPECT_EQ(n->expectloc, LOC_REGISTER);
}

}  // namespace
}  // namespace zrk::nodetest

namespace zrk::nodetest {
namespace {

// Tests how string and dynamic array operators become calls of run-time helpers. The helpers a
// test expects are declared at its start.
class StringLowering : public OpsTest {
 protected:
  tnodeptr empty() {
    tnodeptr c = cstringconstnode.createstr("");
    // Typed by hand, so the operand is a short string from the outset.
    c->resultdef = cshortstringtype;
    return c;
  }
};

TEST_F(StringLowering, ConcatenationIntoTheAssignmentTargetNeedsNoTemporary) {
  add_routine("zrk_shortstr_concat");
  tnodeptr s = var(cshortstringtype);
  tnodeptr sum = checked(bin(addn, s->getcopy(), var(cshortstringtype)));
  auto asn = cassignmentnode.create(checked(s->getcopy()), std::move(sum));
  // The first pass of the sum finds its target through this global. It is run on the right side
  // alone, so the test sets the global itself, and clears it again before the assignment node goes
  // away.
  aktassignmentnode = asn.get();
  firstpass(asn->right);
  aktassignmentnode = nullptr;
  ASSERT_EQ(asn->right->nodetype, calln);
  // The flag records that the call on the right already stores into the target, so no further
  // store is needed.
  EXPECT_TRUE(asn->flags.contains(nf_assign_done_in_right));
  // The destination is the first parameter, the last one in the list.
  const tnode* p = static_cast<tcallnode&>(*asn->right).left.get();
  int count = 0;
  const tnode* first = nullptr;
  // Each list node holds its argument in left and the next node in right. The last argument
  // visited is therefore the first parameter. The count of 3 is the destination and the two
  // operands.
  for (; p; p = static_cast<const tbinarynode*>(p)->right.get(), ++count)
    first = static_cast<const tunarynode*>(p)->left.get();
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isequal(s.get()));
}

// How often a node of the kind occurs in the tree.
int count_of(tnode* n, tnodetype k) {
  // The callback captures nothing, so the kind to look for and the counter reach it through this
  // struct.
  struct arg_t {
    tnodetype k;
    int count = 0;
  } a{k};
  foreachnodestatic(pm_node_first, n,
                    [](tnodeptr& p, void* arg) {
                      auto* x = static_cast<arg_t*>(arg);  // the walk's untyped argument
                      if (p->nodetype == x->k) ++x->count;
                      // Goes on after a match too, so nested nodes of the same kind are counted.
                      return walk_continue;
                    },
                    &a);
  return a.count;
}

// The name of a call node's routine; "" for another node.
std::string called(const tnode* n) {
  const auto* c = dyn_cast_or_null<tcallnode>(n);
  // A null node, a node of another kind and a call without a symbol all give the empty name, so a
  // failed lowering shows up as a plain mismatch.
  return c && c->callsym ? c->callsym->getrealname() : "";
}

TEST_F(StringLowering, ChainsOfThreeOperandsAreOneCallOverAnArrayOfThem) {
  for (const char* h : {"zrk_shortstr_concat", "zrk_shortstr_concat_multi"}) add_routine(h);
  tdef* ss = cshortstringtype;
  // Two operands keep the pair.
  tnodeptr two = checked(bin(addn, var(ss), var(ss)));
  // A pair does not qualify for the array form, which starts at three operands.
  EXPECT_FALSE(canbemultistringadd(two.get()));
  // Three, the whole right side of an assignment to a variable of the
  // chain's type: one call into it, with the destination and the array.
  tnodeptr s = var(ss);
  // The target is itself an operand, first and last, and the chain is still written straight into
  // it.
  tnodeptr chain = checked(bin(addn, bin(addn, s->getcopy(), var(ss)), s->getcopy()));
  EXPECT_TRUE(canbemultistringadd(chain.get()));
  auto asn = cassignmentnode.create(checked(s->getcopy()), std::move(chain));
  aktassignmentnode = asn.get();
  firstpass(asn->right);
  aktassignmentnode = nullptr;
  ASSERT_EQ(called(asn->right.get()), "zrk_shortstr_concat_multi");
  EXPECT_TRUE(asn->flags.contains(nf_assign_done_in_right));
  const auto* array = static_cast<tcallnode&>(*asn->right).left.get();
  ASSERT_TRUE(array);
  const tnode* first = static_cast<const tunarynode*>(array)->left.get();
  ASSERT_TRUE(first);
  // One constructor node and one address per operand. The const_cast is needed for the signature
  // of the walk; the callback changes no node.
  EXPECT_EQ(count_of(const_cast<tnode*>(first), arrayconstructn), 3);
  EXPECT_EQ(count_of(const_cast<tnode*>(first), addrn), 3);
  // The destination, the first parameter, is the last one in the list.
  const tnode* dest = static_cast<const tbinarynode*>(array)->right.get();
  ASSERT_TRUE(dest);
  EXPECT_TRUE(static_cast<const tunarynode*>(dest)->left->isequal(s.get()));
  // Not an assignment's whole right side: through a temporary.
  tnodeptr para = passed(checked(bin(addn, bin(addn, var(ss), var(ss)), var(ss))));
  ASSERT_EQ(para->nodetype, blockn);
  // With no target known, one temporary takes the result of the one call.
  EXPECT_EQ(count_of(para.get(), tempcreaten), 1);
  EXPECT_EQ(count_of(para.get(), calln), 1);
}

TEST_F(StringLowering, DynamicArrayChainsAreOneCallOnlyWithTheArrayOperatorsSwitch) {
  for (const char* h : {"zrk_dynarray_concat", "zrk_dynarray_concat_multi"}) add_routine(h);
  // The bounds 0 and -1 describe no elements; the option added below makes the array dynamic.
  tarraydef* dyn = carraydef.create(0, -1, sizesinttype);
  dyn->setelementdef(s32inttype);
  dyn->array_options.include(arr_dynamic);
  for (const bool on : {true, false}) {
    // Included in both rounds, because the type check of the chain runs with the switch on. For
    // the second round it is taken out only before the lowering.
    current_settings.modeswitches.include(m_arrayoperators);
    tnodeptr chain = checked(bin(addn, bin(addn, var(dyn), var(dyn)), var(dyn)));
    ASSERT_EQ(chain->resultdef, dyn);
    EXPECT_TRUE(canbemultidynarrayadd(chain.get()));
    EXPECT_FALSE(canbemultistringadd(chain.get()));
    if (!on) current_settings.modeswitches.exclude(m_arrayoperators);
    codegenerror = false;
    // Calls the node's own first pass directly, so the tree looked at is the replacement just as
    // it was made.
    tnodeptr r = chain->pass_1();
    ASSERT_TRUE(r);
    // Three operands take one call in array form, or two calls when they are joined pair by pair.
    EXPECT_EQ(count_of(r.get(), calln), on ? 1 : 2) << on;
    if (on) {
      // Variables go to the helper as they are: no temporary of their own.
      EXPECT_EQ(count_of(r.get(), tempcreaten), 1);
    }
  }
}

TEST_F(StringLowering, EmptyStringOperandsNeedNoHelper) {
  // s + '' is s.
  tnodeptr cat = checked(bin(addn, var(cshortstringtype), empty()));
  // The empty operand is dropped and the variable itself comes back, with no call around it.
  tnodeptr r = cat->pass_1();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nodetype, loadn);
  // '' < s becomes length(s) > 0.
  tnodeptr cmp = checked(bin(ltn, empty(), var(cshortstringtype)));
  tnodeptr c = cmp->pass_1();
  ASSERT_TRUE(c);
  // The operator turns round because the string moves to the left side: '' < s becomes length(s) >
  // 0.
  EXPECT_EQ(c->nodetype, gtn);
  EXPECT_EQ(operand(c)->nodetype, inlinen);
  EXPECT_EQ(static_cast<tinlinenode&>(*operand(c)).inlinenumber, in_length_x);
  EXPECT_TRUE(is_const(operand(c, true), 0));
}

}  // namespace
}  // namespace zrk::nodetest
