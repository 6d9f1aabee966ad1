// Intrinsic nodes: folds of the built-in routines, their errors, the
// first pass of Inc and Dec, and Write and WriteLn as helper calls.
#include "callfixture.h"

namespace zrk::calltest {
namespace {

// Builds calls of built-in routines as inline nodes, runs the type check or first pass, and checks
// what replaces them: a constant, a conversion, an assignment, or a block of helper calls. Most
// tests are tables of rows whose functions build the operands on the running fixture, and the
// messages are cleared between rows. WriteLowering extends the fixture with the declared helper
// routines that reading and writing text files call.
class Intrinsics : public CallTest {
 protected:
  // The intrinsic checked; the node that stands for it afterwards.
  tnodeptr checked(tinlinenumber nr, tnodeptr operand, bool isconst = false) {
    // The type check may replace n, so callers look at the returned node. The pass result is not
    // looked at here; a caller that cares about errors compares shown() or the node.
    tnodeptr n = intrinsic(nr, std::move(operand), isconst);
    typecheckpass(n);
    return n;
  }
};

struct FoldRow {
  const char* what;
  tinlinenumber nr;
  // A function rather than a node, so the operand is built on the running fixture when its row is
  // reached, and the row itself owns no tree.
  std::function<tnodeptr(Intrinsics&)> operand;
  bool isconst;
  int64_t value;
  std::function<tdef*()> type;
};

// The result type is part of each check. Succ, Pred and the constant Abs and Sqr take a type
// chosen from the value: 256 is an s16inttype, -1 an s8inttype, 144 a u8inttype. The other Abs
// keeps the operand's type, and Lo and Hi give an unsigned type of half the size.
TEST_F(Intrinsics, ConstantOperandsFoldToConstantsOfTheRightType) {
  // The bounds 3 and 7 give Low 3, High 7 and Length 7 - 3 + 1 = 5. Low and High have the index
  // type, s32inttype.
  tarraydef* arr = array_of(3, 7, u8inttype, s32inttype);
  tstringdef* s20 = shortstr(20);
  tenumdef* e = enumeration({"RED", "GREEN", "BLUE"});
  // The rotate count is taken modulo the width: 9 on a byte is 1, so $81 becomes $02 with the top
  // bit coming back in as bit 0, $03. The shift follows the operand's sign: -4 gives -2, but 252
  // as an unsigned byte gives 126. Swap works on the bit pattern: -2 as a smallint is $FFFE,
  // swapped $FEFF, which is -257; for int64 the two 32-bit halves change places. A forward scan of
  // 0 finds no bit and gives 255.
  const FoldRow rows[] = {
      {"Length of a string constant", in_length_x, [](Intrinsics& t) { return t.strconst("abc"); }, false, 3,
       [] { return sinttype; }},
      {"Length of a static array", in_length_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(arr)); },
       false, 5, [] { return sinttype; }},
      {"Length of a char", in_length_x, [](Intrinsics& t) { return t.ord('x', cansichartype); }, false, 1,
       [] { return sinttype; }},
      {"Low of an array", in_low_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(arr)); }, false, 3,
       [] { return s32inttype; }},
      {"High of an array", in_high_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(arr)); }, false, 7,
       [] { return s32inttype; }},
      {"High of Byte", in_high_x, [](Intrinsics&) { return tnodeptr(ctypenode.create(u8inttype)); }, false,
       255, [] { return u8inttype; }},
      {"Low of ShortInt", in_low_x, [](Intrinsics&) { return tnodeptr(ctypenode.create(s8inttype)); }, false,
       -128, [] { return s8inttype; }},
      {"High of string[20]", in_high_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(s20)); }, false,
       20, [] { return u8inttype; }},
      {"Low of a short string", in_low_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(s20)); }, false,
       0, [] { return u8inttype; }},
      {"High of an enumeration", in_high_x, [&](Intrinsics&) { return tnodeptr(ctypenode.create(e)); }, false,
       2, [&] { return static_cast<tdef*>(e); }},
      {"Succ of an enumeration constant", in_succ_x, [&](Intrinsics& t) { return t.ord(0, e); }, false, 1,
       [&] { return static_cast<tdef*>(e); }},
      {"Succ of an integer takes the smallest type", in_succ_x,
       [](Intrinsics& t) { return t.ord(255, u8inttype); }, false, 256, [] { return s16inttype; }},
      {"Pred of an integer", in_pred_x, [](Intrinsics& t) { return t.ord(0, s32inttype); }, false, -1,
       [] { return s8inttype; }},
      {"Lo of a longint", in_lo_long, [](Intrinsics& t) { return t.ord(0x12345678, s32inttype); }, false,
       0x5678, [] { return u16inttype; }},
      {"Hi of a longint", in_hi_long, [](Intrinsics& t) { return t.ord(0x12345678, s32inttype); }, false,
       0x1234, [] { return u16inttype; }},
      {"Abs of a negative integer", in_abs_long, [](Intrinsics& t) { return t.ord(-5, s32inttype); }, false,
       5, [] { return s32inttype; }},
      {"constant Odd of 3", in_const_odd, [](Intrinsics& t) { return t.ord(3, s32inttype); }, true, 1,
       [] { return pasbool1type; }},
      {"constant Odd of 4", in_const_odd, [](Intrinsics& t) { return t.ord(4, s32inttype); }, true, 0,
       [] { return pasbool1type; }},
      {"constant Abs", in_const_abs, [](Intrinsics& t) { return t.ord(-7, s32inttype); }, true, 7,
       [] { return s8inttype; }},
      {"constant Sqr", in_const_sqr, [](Intrinsics& t) { return t.ord(-12, s32inttype); }, true, 144,
       [] { return u8inttype; }},
      {"rotate left of $81 by 9 rotates by 1", in_rol_x_y,
       [](Intrinsics& t) { return t.para(t.ord(9, s32inttype), t.para(t.ord(0x81, u8inttype))); }, false,
       0x03, [] { return u8inttype; }},
      {"rotate right by one", in_ror_x, [](Intrinsics& t) { return t.ord(1, u8inttype); }, false, 0x80,
       [] { return u8inttype; }},
      {"arithmetic shift of -4 by one", in_sar_x, [](Intrinsics& t) { return t.ord(-4, s8inttype); }, false,
       -2, [] { return s8inttype; }},
      {"arithmetic shift of the byte 252", in_sar_x, [](Intrinsics& t) { return t.ord(252, u8inttype); },
       false, 126, [] { return u8inttype; }},
      {"forward bit scan of 0", in_bsf_x, [](Intrinsics& t) { return t.ord(0, u8inttype); }, false, 255,
       [] { return u32inttype; }},
      {"reverse bit scan of 1", in_bsr_x, [](Intrinsics& t) { return t.ord(1, u8inttype); }, false, 0,
       [] { return u32inttype; }},
      {"reverse bit scan of $8000", in_bsr_x, [](Intrinsics& t) { return t.ord(0x8000, u16inttype); }, false,
       15, [] { return u32inttype; }},
      {"population count", in_popcnt_x, [](Intrinsics& t) { return t.ord(7, u8inttype); }, false, 3,
       [] { return u8inttype; }},
      {"constant Swap of a word", in_const_swap_word, [](Intrinsics& t) { return t.ord(0x1234, u16inttype); },
       true, 0x3412, [] { return u16inttype; }},
      // A negative value swaps its two's-complement bits, as the code does.
      {"constant Swap of a negative smallint", in_const_swap_word,
       [](Intrinsics& t) { return t.ord(-2, s16inttype); }, true, -257, [] { return s16inttype; }},
      {"constant Swap of a negative int64", in_const_swap_qword,
       [](Intrinsics& t) { return t.ord(-2, s64inttype); }, true, -4294967297, [] { return s64inttype; }},
      {"Hi of a negative smallint", in_hi_word, [](Intrinsics& t) { return t.ord(-2, s16inttype); }, false,
       0xFF, [] { return u8inttype; }},
  };
  for (const FoldRow& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr n = checked(r.nr, r.operand(*this), r.isconst);
    EXPECT_EQ(value_of(n.get()), r.value);
    EXPECT_EQ(n->resultdef, r.type());
    EXPECT_EQ(shown(), std::vector<Shown>{});
    numbered.clear();
  }
}

// Ord of a boolean gives u8inttype, of an enumeration s32inttype, and Chr gives cansichartype.
// Variables keep a typeconvn node with the internal flag; with a constant operand the conversion
// folds on to an ordconstn.
TEST_F(Intrinsics, OrdAndChrBecomeInternalConversions) {
  // Of variables: the conversions stay, internal, to the types of the kinds.
  tnodeptr o = checked(in_ord_x, load(local("F", pasbool1type)));
  ASSERT_EQ(o->nodetype, typeconvn);
  EXPECT_EQ(o->resultdef, u8inttype);
  EXPECT_TRUE(o->flags.contains(nf_internal));
  tenumdef* e = enumeration({"A", "B"});
  tnodeptr oe = checked(in_ord_x, load(local("E", e)));
  EXPECT_EQ(oe->nodetype, typeconvn);
  EXPECT_EQ(oe->resultdef, s32inttype);
  tnodeptr c = checked(in_chr_byte, load(local("B", u8inttype)));
  ASSERT_EQ(c->nodetype, typeconvn);
  EXPECT_EQ(c->resultdef, cansichartype);
  EXPECT_TRUE(c->flags.contains(nf_internal));
  // Of constants: the conversions fold to constants of the same types; an
  // integer is its own ordinal value.
  struct Row {
    tinlinenumber nr;
    int64_t value;
    tdef* from;
    tdef* to;
  };
  for (const Row& r : {Row{in_ord_x, 1, pasbool1type, u8inttype}, Row{in_ord_x, 7, s32inttype, s32inttype},
                       Row{in_ord_x, 1, e, s32inttype}, Row{in_chr_byte, 65, u8inttype, cansichartype}}) {
    tnodeptr k = checked(r.nr, ord(r.value, r.from));
    ASSERT_EQ(k->nodetype, ordconstn) << r.value;
    EXPECT_EQ(value_of(k.get()), r.value);
    EXPECT_EQ(k->resultdef, r.to) << r.value;
  }
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

// Unlike FoldRow, make builds the whole intrinsic node, so a row picks the routine together with
// its operands.
struct ErrorRow {
  const char* what;
  std::function<tnodeptr(Intrinsics&)> make;
  std::vector<Shown> expected;
};

TEST_F(Intrinsics, WrongOperandsAreErrorsWithTheirMessages) {
  trecorddef* rec = record_of("R", {s32inttype});
  tenumdef* jumps = enumeration_with({{"A", 1}, {"B", 5}});
  tlocalvarsym* r = local("RV", rec);
  tlocalvarsym* i = local("I", s32inttype);
  tlocalvarsym* j = local("J", jumps);
  const ErrorRow rows[] = {
      {"Ord of a record",
       [&](Intrinsics& t) { return t.intrinsic(in_ord_x, t.load(r)); },
       {{4007, "Ordinal expression expected"}}},
      {"Length of an integer",
       [&](Intrinsics& t) { return t.intrinsic(in_length_x, t.load(i)); },
       {{4000, "Type mismatch"}}},
      {"Succ of an enumeration with assigned values",
       [&](Intrinsics& t) { return t.intrinsic(in_succ_x, t.load(j)); },
       {{4017, "Succ or Pred on enums with assignments not possible"}}},
      {"Pred of a record",
       [&](Intrinsics& t) { return t.intrinsic(in_pred_x, t.load(r)); },
       {{4007, "Ordinal expression expected"}}},
      {"Inc without operand",
       [](Intrinsics& t) { return t.intrinsic(in_inc_x, nullptr); },
       {{4000, "Type mismatch"}}},
      {"Inc of a record",
       [&](Intrinsics& t) { return t.intrinsic(in_inc_x, t.para(t.load(r))); },
       {{4007, "Ordinal expression expected"}}},
      {"Inc by a char",
       [&](Intrinsics& t) {
         // The variable heads the chain and the step follows. An integer variable is a valid
         // operand, so the message concerns the char used as the step, which is refused although a
         // char is ordinal.
         return t.intrinsic(in_dec_x, t.para(t.load(i), t.para(t.ord('a', cansichartype))));
       },
       {{4007, "Ordinal expression expected"}}},
      {"Lo of a char",
       [](Intrinsics& t) { return t.intrinsic(in_lo_word, t.ord('a', cansichartype)); },
       {{4005, "Integer expression expected, but got \"Char\""}}},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.what);
    tnodeptr n = row.make(*this);
    // The pass is called directly instead of through checked, because its result is part of the
    // check.
    EXPECT_TRUE(do_typecheckpass(n));
    EXPECT_TRUE(n->flags.contains(nf_error));
    EXPECT_EQ(shown(), row.expected);
    numbered.clear();
  }
}

TEST_F(Intrinsics, TheEnumerationStepIsAcceptedInDelphiModeAndWhenTheCompilerMadeIt) {
  tenumdef* jumps = enumeration_with({{"A", 1}, {"B", 5}});
  tlocalvarsym* j = local("J", jumps);
  // Checked before Delphi mode is switched on, so the node is accepted because it is compiler-made
  // and not because of the mode.
  tnodeptr internal = cinlinenode.createintern(in_succ_x, false, load(j));
  EXPECT_FALSE(do_typecheckpass(internal));
  current_settings.modeswitches.include(m_delphi);
  tnodeptr delphi = intrinsic(in_pred_x, load(j));
  EXPECT_FALSE(do_typecheckpass(delphi));
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

// A refused operand gives a message, and the node still yields a value: 0 when the first operand
// is unusable. In the last row the first operand, 3, is a good constant, so Odd still gives 1
// although the second operand is reported.
TEST_F(Intrinsics, ConstantOnlyIntrinsicsCheckTheKindOfEveryOperandBeforeReadingIt) {
  struct Row {
    const char* what;
    std::function<tnodeptr(Intrinsics&)> operand;
    std::vector<Shown> expected;
    int64_t value;
  };
  tlocalvarsym* i = local("I", s32inttype);
  current_settings.fputype = fpu_vfp;
  const Row rows[] = {
      {"a string constant",
       [](Intrinsics& t) { return t.strconst("ab"); },
       {{3203, "Illegal expression"}},
       0},
      {"a real constant",
       [](Intrinsics&) { return tnodeptr(crealconstnode.create(1.5, s64floattype)); },
       {{4005, "Integer expression expected, but got \"Double\""}},
       0},
      {"a variable", [&](Intrinsics& t) { return t.load(i); }, {{3203, "Illegal expression"}}, 0},
      {"a second operand that is not constant",
       [&](Intrinsics& t) { return t.para(t.ord(3, s32inttype), t.para(t.load(i))); },
       {{3203, "Illegal expression"}},
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    tnodeptr n = checked(in_const_odd, r.operand(*this), true);
    EXPECT_EQ(value_of(n.get()), r.value);
    EXPECT_EQ(shown(), r.expected);
    numbered.clear();
  }
}

// Without range checking Inc stays an inline node that yields no value. With it, Dec(B, 2) becomes
// a block holding the assignment of B - 2 to B, so the assignment can check the result against the
// Byte range.
TEST_F(Intrinsics, IncAndDecBecomeACheckedAssignmentOnlyWithRangeChecking) {
  tlocalvarsym* b = local("B", u8inttype);
  tnodeptr plain = intrinsic(in_inc_x, para(load(b)));
  EXPECT_FALSE(do_firstpass(plain));
  EXPECT_EQ(plain->nodetype, inlinen);
  EXPECT_EQ(plain->expectloc, LOC_VOID);
  current_settings.localswitches.include(ls_check_range);
  tnodeptr checkedinc = intrinsic(in_dec_x, para(load(b), para(ord(2, s32inttype))));
  EXPECT_FALSE(do_firstpass(checkedinc));
  ASSERT_EQ(checkedinc->nodetype, blockn);
  const std::string log = log_of(checkedinc.get());
  const size_t assign = log.find("(assignn");
  ASSERT_NE(assign, std::string::npos) << log;
  // Searching from the assignment on shows that the subtraction comes after its start in the tree
  // log.
  EXPECT_NE(log.find("(subn", assign), std::string::npos) << log;
  EXPECT_EQ(shown(), std::vector<Shown>{});
  // A pointer keeps the intrinsic even with checking.
  tlocalvarsym* p = local("P", pointer_to(s32inttype));
  tnodeptr ptr = intrinsic(in_inc_x, para(load(p)));
  EXPECT_FALSE(do_firstpass(ptr));
  EXPECT_EQ(ptr->nodetype, inlinen);
}

// A user's Succ(B) becomes B + 1 inside a conversion, which gives range checking a place to act.
// The compiler-made one stays an inline node with its result in a register; a checked step would
// break a loop that starts at a wrapped value, such as 255 stepping to 0.
TEST_F(Intrinsics, SuccWithRangeCheckingIsACheckedAdditionUnlessTheCompilerMadeIt) {
  tlocalvarsym* b = local("B", u8inttype);
  current_settings.localswitches.include(ls_check_range);
  tnodeptr user = intrinsic(in_succ_x, load(b));
  EXPECT_FALSE(do_firstpass(user));
  EXPECT_EQ(user->nodetype, typeconvn);
  EXPECT_NE(log_of(user.get()).find("(addn"), std::string::npos);
  tnodeptr internal = cinlinenode.createintern(in_succ_x, false, load(b));
  EXPECT_FALSE(do_firstpass(internal));
  EXPECT_EQ(internal->nodetype, inlinen);
  EXPECT_EQ(internal->expectloc, LOC_REGISTER);
}

// With assertions off the statement vanishes into nothingn. With them on it becomes an if over the
// negated condition, so the helper is called when the condition is false. The helper has to be
// declared beforehand, with the message, file name, line and address as parameters.
TEST_F(Intrinsics, AssertIsAConditionalHelperCallOnlyWithAssertionsOn) {
  declare("$zrk_assert", {{"MSG", cshortstringtype, vs_const},
                          {"FNAME", cshortstringtype, vs_const},
                          {"LINENO", s32inttype},
                          {"ERRORADDR", voidpointertype}});
  tlocalvarsym* b = local("B", pasbool1type);
  tnodeptr off = intrinsic(in_assert_x_y, para(load(b), para(strconst("msg"))));
  EXPECT_FALSE(do_firstpass(off));
  EXPECT_EQ(off->nodetype, nothingn);
  current_settings.localswitches.include(ls_do_assertion);
  tnodeptr on = intrinsic(in_assert_x_y, para(load(b), para(strconst("msg"))));
  EXPECT_FALSE(do_firstpass(on));
  ASSERT_EQ(on->nodetype, ifn);
  EXPECT_EQ(node_as<tifnode>(on).left->nodetype, notn);
  EXPECT_EQ(called(on.get()), std::vector<std::string>{"zrk_assert"});
  EXPECT_EQ(shown(), std::vector<Shown>{});
  tnodeptr notboolean = intrinsic(in_assert_x_y, para(ord(1, s32inttype), para(strconst("msg"))));
  EXPECT_TRUE(do_typecheckpass(notboolean));
  EXPECT_EQ(shown(), (std::vector<Shown>{{4006, "Boolean expression expected, but got \"LongInt\""}}));
}

// Assigned(P) is rewritten as P <> nil, with nil on the right.
TEST_F(Intrinsics, AssignedComparesWithNil) {
  tlocalvarsym* p = local("P", pointer_to(s32inttype));
  tnodeptr n = intrinsic(in_assigned_x, para(load(p)));
  EXPECT_FALSE(do_firstpass(n));
  EXPECT_EQ(n->nodetype, unequaln);
  EXPECT_EQ(node_as<tbinarynode>(n).right->nodetype, niln);
}

class WriteLowering : public Intrinsics {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the declarations below add to what it sets up.
    Intrinsics::SetUp();
    // The size of a text file comes from the system unit's record.
    name_type("TEXTREC", record_of("TEXTREC", {s64inttype, s64inttype}));
    tdef* text = search_system_type("TEXT")->typedef_;
    declare("$zrk_get_output", {}, voidpointertype);
    declare("$zrk_get_input", {}, voidpointertype);
    // One write helper for each kind of value used here: strings, signed integers, unsigned
    // integers and booleans. Each also takes the width first and the file by reference.
    const std::pair<const char*, tdef*> writes[] = {{"$zrk_write_text_shortstr", cshortstringtype},
                                                    {"$zrk_write_text_sint", sinttype},
                                                    {"$zrk_write_text_uint", uinttype},
                                                    {"$zrk_write_text_boolean", pasbool1type}};
    for (const auto& [name, def] : writes)
      declare(name, {{"LEN", s32inttype}, {"T", text, vs_var}, {"V", def, vs_const}});
    // The value is an out parameter of the full native type, so a smaller variable such as a Byte
    // can't be passed directly.
    declare("$zrk_read_text_uint", {{"T", text, vs_var}, {"V", uinttype, vs_out}});
    declare("$zrk_read_text_sint", {{"T", text, vs_var}, {"V", sinttype, vs_out}});
    for (const char* name : {"$zrk_write_end", "$zrk_writeln_end", "$zrk_read_end", "$zrk_readln_end"})
      declare(name, {{"T", text, vs_var}});
  }

 public:
  // A parameter written after a colon.
  tnodeptr formatted(tnodeptr v, tnodeptr next) {
    tnodeptr p = para(std::move(v), std::move(next));
    // The flag is the only thing that tells a width or fraction from an ordinary value in the
    // chain. The method is public because the row functions call it through a WriteLowering
    // reference, where a test class derived from it has no protected access.
    node_as<tcallparanode>(p).paraflags.include(pf_formatted);
    return p;
  }
};

TEST_F(WriteLowering, WriteLnOfAStringAFormattedIntegerAndABooleanIsOneHelperCallEach) {
  tlocalvarsym* i = local("I", s32inttype);
  tlocalvarsym* b = local("B", pasbool1type);
  // The parser's chain: last parameter first.
  tnodeptr chain = para(load(b), formatted(ord(5, s32inttype), para(load(i), para(strconst("x")))));
  // The chain stands for WriteLn('x', I:5, B). The calls must come out in source order, so the
  // lowering has to turn the chain round, and the output file is fetched once for the whole
  // statement.
  tnodeptr n = checked(in_writeln_x, std::move(chain));
  ASSERT_EQ(n->nodetype, blockn);
  EXPECT_EQ(called(n.get()),
            (std::vector<std::string>{"zrk_get_output", "zrk_write_text_shortstr", "zrk_write_text_sint",
                                      "zrk_write_text_boolean", "zrk_writeln_end"}));
  EXPECT_EQ(shown(), std::vector<Shown>{});
  // The width of the integer is 5; the others have the width 0.
  const std::string log = log_of(n.get());
  const size_t sint = log.find("zrk_write_text_sint");
  const size_t boolean = log.find("zrk_write_text_boolean");
  // The text between the two helper names belongs to the integer's call, so a 5 found there is its
  // width and not an argument of another call.
  EXPECT_NE(log.substr(sint, boolean - sint).find("value = 5"), std::string::npos) << log;
}

// A null operand is valid here and means an empty parameter list, so the file is fetched and the
// line ended with no write between.
TEST_F(WriteLowering, WriteLnWithoutParametersOnlyEndsTheLine) {
  tnodeptr n = checked(in_writeln_x, nullptr);
  EXPECT_EQ(called(n.get()), (std::vector<std::string>{"zrk_get_output", "zrk_writeln_end"}));
  EXPECT_EQ(shown(), std::vector<Shown>{});
}

// The helper fills a temporary of uinttype, and an assignment after the call moves the value into
// B. The log is therefore searched for an assignment from the call onwards.
TEST_F(WriteLowering, ReadingAByteGoesThroughATemporaryOfTheNativeUnsignedType) {
  tlocalvarsym* b = local("B", u8inttype);
  tnodeptr n = checked(in_readln_x, para(load(b)));
  EXPECT_EQ(called(n.get()),
            (std::vector<std::string>{"zrk_get_input", "zrk_read_text_uint", "zrk_readln_end"}));
  EXPECT_EQ(shown(), std::vector<Shown>{});
  const std::string log = log_of(n.get());
  const size_t call = log.find("zrk_read_text_uint");
  EXPECT_NE(log.find("(assignn", call), std::string::npos) << log;
}

// A bad parameter does not stop the check of the others: the record and the boolean each give a
// 4018. One bad parameter is enough to turn the whole statement into an errorn node, so no helper
// call remains.
TEST_F(WriteLowering, WrongParametersMakeTheWholeStatementAnErrorAfterEachIsReported) {
  trecorddef* rec = record_of("R", {s32inttype});
  tlocalvarsym* r = local("RV", rec);
  tlocalvarsym* b = local("B", pasbool1type);
  tlocalvarsym* i = local("I", s32inttype);
  struct Row {
    const char* what;
    tinlinenumber nr;
    std::function<tnodeptr(WriteLowering&)> chain;
    std::vector<Shown> expected;
  };
  const Row rows[] = {
      {"a record and a boolean read",
       in_readln_x,
       [&](WriteLowering& t) { return t.para(t.load(b), t.para(t.load(r))); },
       {{4018, "Can't read or write variables of this type"},
        {4018, "Can't read or write variables of this type"}}},
      {"a width on a read",
       in_read_x,
       [&](WriteLowering& t) { return t.formatted(t.ord(3, s32inttype), t.para(t.load(i))); },
       {{3073, "Illegal use of ':'"}}},
      {"a fraction on an integer",
       in_write_x,
       [&](WriteLowering& t) {
         // Read from the end, the chain is I:8:2. A width on an integer is accepted, as the
         // WriteLn test shows, so the single message comes from the second colon, the fraction.
         return t.formatted(t.ord(2, s32inttype), t.formatted(t.ord(8, s32inttype), t.para(t.load(i))));
       },
       {{3073, "Illegal use of ':'"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tnodeptr n = checked(row.nr, row.chain(*this));
    EXPECT_EQ(n->nodetype, errorn);
    EXPECT_EQ(shown(), row.expected);
    numbered.clear();
  }
}

}  // namespace
}  // namespace zrk::calltest
