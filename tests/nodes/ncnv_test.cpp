// Type conversions: insertion, the kind chosen for pairs of core types,
// folding of constant operands with their range messages, explicit casts,
// the hints of creation, the first-pass table and its helper calls.
#include "opsfixture.h"

namespace zrk::nodetest {
namespace {

class Conversions : public OpsTest {};

TEST_F(Conversions, InsertionAddsANodeOnlyWhenTheTypesDiffer) {
  tnodeptr same = checked(var(s32inttype));
  // The raw pointer is taken first because inserttypeconv receives the owning pointer by reference
  // and may put another node into it. An unchanged address therefore proves that nothing was
  // wrapped around the operand.
  const tnode* before = same.get();
  inserttypeconv(same, s32inttype);
  EXPECT_EQ(same.get(), before);
  // A different integer type: one node at the operand's position.
  tnodeptr x = var(s32inttype);
  // The position is set on the operand alone, so reading 7 and 9 from the new node shows that the
  // conversion took them over from what it wraps.
  x->fileinfo = {7, 9, 0, 0};
  inserttypeconv(x, s64inttype);
  ASSERT_EQ(x->nodetype, typeconvn);
  EXPECT_EQ(convtype(x), tc_int_2_int);
  EXPECT_EQ(x->fileinfo.line, 7);
  EXPECT_EQ(x->fileinfo.column, 9);
  EXPECT_FALSE(x->flags.contains(nf_explicit));
  // The three ways of insertion differ in the flags they leave: the plain one does not set
  // nf_explicit, the explicit one sets it alone, and the internal one sets nf_explicit and
  // nf_internal together. Code that tests nf_explicit therefore sees internal conversions too.
  tnodeptr e = var(s32inttype);
  inserttypeconv_explicit(e, u8inttype);
  EXPECT_TRUE(e->flags.contains(nf_explicit));
  EXPECT_FALSE(e->flags.contains(nf_internal));
  tnodeptr i = var(s32inttype);
  inserttypeconv_internal(i, u8inttype);
  EXPECT_TRUE(i->flags.contains(nf_explicit));
  EXPECT_TRUE(i->flags.contains(nf_internal));
  EXPECT_TRUE(shown().empty());
}

TEST_F(Conversions, TheKindForPairsOfCoreTypes) {
  tenumdef* e = enumeration({"a", "b"});
  tpointerdef* pi = pointer_to(s32inttype);
  struct Kind {
    // The source is the address of a global type pointer, read when the row runs. The target is
    // the type itself, so that a type made inside the test, such as e, can stand in a row.
    tdef** from;
    tdef* to;
    bool isexplicit;
    tconverttype kind;
  };
  const Kind cases[] = {
      {&s32inttype, s64inttype, false, tc_int_2_int},
      {&u8inttype, s16inttype, false, tc_int_2_int},
      {&s64inttype, u8inttype, false, tc_int_2_int},
      {&pasbool1type, s32inttype, true, tc_bool_2_int},
      {&s32inttype, pasbool1type, true, tc_int_2_bool},
      {&pasbool1type, bool32type, false, tc_bool_2_bool},
      {&s32inttype, e, true, tc_int_2_int},
      {&cansichartype, u8inttype, true, tc_int_2_int},
      {&cansichartype, cshortstringtype, false, tc_char_2_string},
  };
  // The messages are not cleared between the rows, so the single check after the loop covers all
  // of them.
  for (const Kind& c : cases) {
    SCOPED_TRACE(std::string((*c.from)->Typename()) + " to " + c.to->Typename());
    tnodeptr n = var(*c.from);
    if (c.isexplicit)
      inserttypeconv_explicit(n, c.to);
    else
      inserttypeconv(n, c.to);
    ASSERT_EQ(n->nodetype, typeconvn);
    EXPECT_EQ(convtype(n), c.kind);
    EXPECT_EQ(n->resultdef, c.to);
  }
  EXPECT_TRUE(shown().empty());
  // A typed pointer cast to another typed pointer keeps the value.
  tnodeptr p = var(pi);
  inserttypeconv_explicit(p, pointer_to(u8inttype));
  // The node kind is asserted, not merely expected, because the static_cast below is valid for a
  // conversion node only.
  ASSERT_EQ(p->nodetype, typeconvn);
  EXPECT_EQ(convtype(p), tc_equal);
  EXPECT_TRUE(static_cast<ttypeconvnode&>(*p).retains_value_location());
}

TEST_F(Conversions, ConstantsFoldToTheTarget) {
  struct Fold {
    int64_t v;
    tdef** from;
    tdef** to;
    bool isexplicit;
    int64_t expected;
  };
  // A fold keeps the low bits and reads them again as the target type. 300 is 0x12C, its low byte
  // 0x2C is 44; -1 read as 32 unsigned bits is 4294967295; 4294967296 is 2 to the power 32, so its
  // low 32 bits are 0. Booleans are normalised instead: 5 becomes 1 in pasbool1type, and true
  // becomes -1, all bits set, in bool32type.
  const Fold cases[] = {
      {300, &s32inttype, &u8inttype, true, 44},         {-1, &s32inttype, &u8inttype, true, 255},
      {255, &u8inttype, &s8inttype, true, -1},          {65535, &u16inttype, &s16inttype, true, -1},
      {-1, &s64inttype, &u32inttype, true, 4294967295}, {4294967296, &s64inttype, &s32inttype, true, 0},
      {-128, &s8inttype, &s64inttype, false, -128},     {200, &u8inttype, &s32inttype, false, 200},
      {1, &pasbool1type, &s32inttype, true, 1},         {5, &bool8type, &pasbool1type, true, 1},
      {1, &pasbool1type, &bool32type, true, -1},        {0, &bool16type, &bool32type, true, 0},
      {65, &s32inttype, &cansichartype, true, 65},
  };
  for (const Fold& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " " + (*c.from)->Typename() + " to " + (*c.to)->Typename());
    // Messages of the row before are dropped, so that the comparison at the end of the loop sees
    // this row's alone.
    fresh();
    tnodeptr n = cnst(c.v, *c.from);
    if (c.isexplicit)
      inserttypeconv_explicit(n, *c.to);
    else
      inserttypeconv(n, *c.to);
    ASSERT_EQ(n->nodetype, ordconstn);
    EXPECT_EQ(value(n), Tconstexprint(c.expected));
    EXPECT_EQ(n->resultdef, *c.to);
    // A constant carries its type twice, in resultdef and in typedef_. Folding has to change both,
    // or later code would get a different answer depending on which one it reads.
    EXPECT_EQ(static_cast<tordconstnode&>(*n).typedef_, *c.to);
    // The conversion node is gone after folding, but whether it was a cast survives as nf_explicit
    // on the constant that replaced it.
    EXPECT_EQ(n->flags.contains(nf_explicit), c.isexplicit);
    // A cast reinterprets a value that fits the storage; one that does not
    // is fitted and reported leniently.
    const bool beyond = c.v == 300 || c.v == 4294967296;
    // -1 to u8inttype also lies outside 0 to 255, yet it gives no message, since it fits eight
    // bits as the byte 0xFF. 300 needs nine bits and 4294967296 needs thirty-three, so those two
    // lose bits and are reported.
    EXPECT_EQ(numbers(), beyond ? std::vector<int32_t>{4110} : std::vector<int32_t>{});
  }
}

TEST_F(Conversions, ConstantsOutsideTheTargetRange) {
  tnodeptr w = cnst(300, s32inttype);
  inserttypeconv(w, u8inttype);
  EXPECT_EQ(shown(),
            (std::vector<typerulestest::Shown>{
                {4110, "Range check error while evaluating constants (300 must be between 0 and 255)"}}));
  EXPECT_TRUE(is_const(w, 44));
  fresh();
  // The switch stays on for the rest of the test: fresh() does not reset it, as the 4109 for -129
  // shows. The internal conversion at the end is thus silent even while range checking is on.
  current_settings.localswitches.include(ls_check_range);
  tnodeptr e = cnst(300, s32inttype);
  inserttypeconv(e, u8inttype);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4109});
  fresh();
  // -129 is one below the lowest value of s8inttype, -128, so this tests the lower bound where 300
  // tested the upper one.
  tnodeptr s = cnst(-129, s32inttype);
  inserttypeconv(s, s8inttype);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4109});
  // An internal conversion fits the value silently.
  fresh();
  tnodeptr i = cnst(300, s32inttype);
  inserttypeconv_internal(i, u8inttype);
  EXPECT_TRUE(is_const(i, 44));
  EXPECT_TRUE(shown().empty());
}

TEST_F(Conversions, ConstantsOfSubrangesEnumerationsAndCharacters) {
  tenumdef* e = enumeration({"a", "b", "c", "d"});
  // The subrange holds the ordinals 1 and 2, that is b and c. The constant 3 in the table is d,
  // one past its end.
  tenumdef* sub = enum_subrange(e, 1, 2);
  torddef* lower = ord(uchar, Tconstexprint(int64_t{'a'}), Tconstexprint(int64_t{'z'}));
  torddef* small = ord(s8bit, Tconstexprint(int64_t{1}), Tconstexprint(int64_t{10}));
  struct Range {
    // Each row makes its node through a function, since inserttypeconv replaces the node it is
    // given. The lambdas below capture nothing, which is what lets them convert to this plain
    // function pointer.
    tnodeptr (*make)(OpsTest&, tdef*);
    tdef* from;
    tdef* to;
    bool isexplicit;
    int64_t value;
    std::vector<int32_t> messages;
  };
  auto c3 = [](OpsTest&, tdef* d) { return cnst(3, d); };
  auto c2 = [](OpsTest&, tdef* d) { return cnst(2, d); };
  auto ca = [](OpsTest&, tdef* d) { return cnst('A', d); };
  auto c11 = [](OpsTest&, tdef* d) { return cnst(11, d); };
  auto c1 = [](OpsTest&, tdef* d) { return cnst(1, d); };
  auto c65 = [](OpsTest&, tdef* d) { return cnst(65, d); };
  // Outside an enumeration's subrange the message is 4109 even without range checking, while
  // characters and integers get the lenient 4110. The bounds are those of the type, not of its
  // storage: 11 fits a signed byte but exceeds 10, and 'A' is 65, below the 97 of 'a'.
  const Range cases[] = {
      {c3, e, sub, false, 3, {4109}},
      {c2, e, sub, false, 2, {}},
      {ca, cansichartype, lower, false, 'A', {4110}},
      {c11, s32inttype, small, false, 11, {4110}},
      {c1, e, s32inttype, true, 1, {}},
      {c1, s32inttype, e, true, 1, {}},
      // Not assignable without a cast: reported, the value still folded.
      {c65, s32inttype, cansichartype, false, 65, {4001}},
  };
  for (const Range& c : cases) {
    SCOPED_TRACE(c.from->Typename() + " to " + c.to->Typename());
    fresh();
    tnodeptr n = c.make(*this, c.from);
    if (c.isexplicit)
      inserttypeconv_explicit(n, c.to);
    else
      inserttypeconv(n, c.to);
    // The value stays as written even when it was reported: 3, 'A' and 11 all fit the storage of
    // their targets, so there are no bits to cut off.
    EXPECT_TRUE(is_const(n, c.value));
    EXPECT_EQ(numbers(), c.messages);
  }
  // Variables: an enumeration needs a cast to become an integer.
  fresh();
  tnodeptr v = var(e);
  inserttypeconv(v, s32inttype);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4001});
  fresh();
  tnodeptr w = var(e);
  inserttypeconv_explicit(w, s32inttype);
  EXPECT_EQ(convtype(w), tc_int_2_int);
  EXPECT_TRUE(shown().empty());
}

TEST_F(Conversions, ConstantsAndNilToPointers) {
  tpointerdef* pi = pointer_to(s32inttype);
  // Nil takes the pointer type directly: the node remains a niln with a new resultdef, and no
  // conversion node is put around it.
  tnodeptr n = cnilnode.create();
  inserttypeconv(n, pi);
  EXPECT_EQ(n->nodetype, niln);
  EXPECT_EQ(n->resultdef, pi);
  // An integer constant cast to a pointer changes its node class, from ordconstn to pointerconstn,
  // so code that looks for ordinal constants no longer finds it.
  tnodeptr p = cnst(4096, s64inttype);
  inserttypeconv_explicit(p, pi);
  ASSERT_EQ(p->nodetype, pointerconstn);
  EXPECT_EQ(static_cast<tpointerconstnode&>(*p).value, 4096u);
  EXPECT_TRUE(shown().empty());
  // Pointer constants to ordinals: the portability hint, then the value.
  tnodeptr z = cnilnode.create();
  inserttypeconv_explicit(z, s64inttype);
  EXPECT_TRUE(is_const(z, 0));
  tnodeptr back = cpointerconstnode.create(4096, pi);
  inserttypeconv_explicit(back, u64inttype);
  EXPECT_TRUE(is_const(back, 4096));
  // The messages of both casts are still collected here, one 4055 for nil and one for the constant
  // 4096, because nothing clears them in between.
  EXPECT_EQ(numbers(), (std::vector<int32_t>{4055, 4055}));
}

TEST_F(Conversions, OrdinalAndPointerCasts) {
  tpointerdef* pi = pointer_to(s32inttype);
  // A 32-bit integer is not of a pointer's size: a warning; a 64-bit one a hint.
  tnodeptr w = var(s32inttype);
  inserttypeconv_explicit(w, pi);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4056});
  fresh();
  tnodeptr h = var(s64inttype);
  inserttypeconv_explicit(h, pi);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4055});
  // A pointer to a signed integer is warned about in the first pass.
  fresh();
  tnodeptr s = var(pi);
  inserttypeconv_explicit(s, s64inttype);
  EXPECT_TRUE(static_cast<ttypeconvnode&>(*s).signedptrwarn);
  // The mark is not carried to a copy. It belongs to the node whose type check set it, so a tree
  // that is duplicated later does not bring the same warning along.
  EXPECT_FALSE(static_cast<ttypeconvnode&>(*s->getcopy()).signedptrwarn);
  // Whatever the cast itself reported is dropped here, so the 4082 that follows can come from the
  // first pass alone.
  fresh();
  firstpass(s);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4082});
  fresh();
  tnodeptr u = var(pi);
  inserttypeconv_explicit(u, u64inttype);
  EXPECT_FALSE(static_cast<ttypeconvnode&>(*u).signedptrwarn);
  // Constants and internal conversions are not reported.
  fresh();
  // The same pair of types, as a variable, gave 4056 at the top of this test. Being a constant is
  // what silences it here.
  tnodeptr c = cnst(0, s32inttype);
  inserttypeconv_explicit(c, pi);
  tnodeptr i = var(s32inttype);
  inserttypeconv_internal(i, pi);
  EXPECT_TRUE(shown().empty());
}

TEST_F(Conversions, IncompatibleImplicitConversionsAreReported) {
  tnodeptr n = var(shortstr(3));
  inserttypeconv(n, s32inttype);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{
                         {4001, "Incompatible types: got \"ShortString[3]\" expected \"LongInt\""}}));
  fresh();
  tnodeptr b = var(s32inttype);
  // Without a cast an integer does not become a Boolean. The same pair made explicit is accepted
  // in the table of kinds, as tc_int_2_bool.
  inserttypeconv(b, pasbool1type);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4001});
}

TEST_F(Conversions, ExplicitCastsBetweenIncompatibleTypes) {
  // One LongInt field makes the record four bytes long, the size of the LongInt variable cast to
  // it below and half the size of the Int64 at the end.
  trecorddef* r4 = record_of("TR4", {s32inttype});
  // A variable of the record's size may be cast, a constant may not.
  tnodeptr v = var(s32inttype);
  inserttypeconv_explicit(v, r4);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(v->resultdef, r4);
  tnodeptr c = cnst(5, s32inttype);
  inserttypeconv_explicit(c, r4);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{
                         {4054, "Illegal type conversion: \"LongInt\" to \"<record type>\""}}));
  // Made internally, the constant cast is allowed.
  fresh();
  tnodeptr ci = cnst(5, s32inttype);
  inserttypeconv_internal(ci, r4);
  EXPECT_TRUE(shown().empty());
  // Different sizes.
  tnodeptr s = var(s64inttype);
  inserttypeconv_explicit(s, r4);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4054});
}

TEST_F(Conversions, HintsGivenAtCreation) {
  // The created node is thrown away at once, because the hint comes from creating the conversion.
  // No type check of the result is needed to get it.
  ctypeconvnode.create(bin(slashn, var(s64inttype), var(s64inttype)), s64inttype);
  EXPECT_EQ(shown(), (std::vector<typerulestest::Shown>{{4015, "Use DIV instead to get an integer result"}}));
  struct Widening {
    tnodetype op;
    int32_t hint;
  };
  for (Widening w : {Widening{addn, 4079}, Widening{subn, 4080}, Widening{muln, 4081}}) {
    SCOPED_TRACE(nodetype2str[w.op]);
    fresh();
    tnodeptr n = bin(w.op, var(s16inttype), var(s16inttype));
    // bin() leaves the operation unchecked, so its type is set by hand. The hint depends on it:
    // the operation must already have a type, and one that differs from the target.
    n->resultdef = s16inttype;
    ctypeconvnode.create(std::move(n), s32inttype);
    EXPECT_EQ(numbers(), std::vector<int32_t>{w.hint});
    // Calling front() on an empty vector is undefined, so a missing hint has to end the test here
    // instead of reaching the next line.
    ASSERT_FALSE(shown().empty());
    EXPECT_NE(shown().front().text.find("\"LongInt\""), std::string::npos);
    // To its own type, or before its type check, nothing.
    fresh();
    tnodeptr own_type = bin(w.op, var(s16inttype), var(s16inttype));
    own_type->resultdef = s16inttype;
    ctypeconvnode.create(std::move(own_type), s16inttype);
    // This operation has no resultdef yet, so creation cannot tell that the target is wider than
    // the operation and gives no hint, although the types are those of the reported case.
    ctypeconvnode.create(bin(w.op, var(s16inttype), var(s16inttype)), s32inttype);
    EXPECT_TRUE(shown().empty());
  }
}

TEST_F(Conversions, CharacterToShortString) {
  // A constant becomes a string constant.
  tnodeptr c = cnst('x', cansichartype);
  inserttypeconv(c, cshortstringtype);
  ASSERT_EQ(c->nodetype, stringconstn);
  EXPECT_EQ(static_cast<tstringconstnode&>(*c).strdata, "x");
  EXPECT_EQ(c->resultdef, cshortstringtype);
  // A variable becomes the length byte 1 and the character as one 16-bit value.
  tnodeptr v = var(cansichartype);
  inserttypeconv(v, cshortstringtype);
  ASSERT_EQ(v->nodetype, typeconvn);
  EXPECT_EQ(convtype(v), tc_char_2_string);
  // From the outside in, the tree is the string conversion, a conversion to 16 bits, then an or of
  // the shifted character and 1. For 'x', which is 0x78, this gives 0x7800 or 1, that is 0x7801.
  // Stored low byte first it is 01 78: the length, then the character.
  const tnodeptr& packed = operand(v);
  EXPECT_EQ(packed->resultdef, u16inttype);
  ASSERT_EQ(packed->nodetype, typeconvn);
  const tnodeptr& ored = operand(packed);
  ASSERT_EQ(ored->nodetype, orn);
  EXPECT_EQ(operand(ored)->nodetype, shln);
  EXPECT_TRUE(is_const(operand(operand(ored), true), 8));
  EXPECT_TRUE(is_const(operand(ored, true), 1));
  // This has to come last: packed and ored are references into the tree that v owns, and moving v
  // into the pass gives that tree away.
  EXPECT_EQ(passed(std::move(v))->expectloc, LOC_REFERENCE);
}

TEST_F(Conversions, ShortStringsOfDifferentKindsCallTheHelpers) {
  // The conversions find their run-time helpers by name, so these must be declared before the
  // first conversion that needs one.
  add_routine("zrk_chararray_to_shortstr");
  add_routine("zrk_shortstr_to_chararray");
  // This helper gets a result type because its call takes the place of the converted value. The
  // character array helper instead fills a temporary that its block then reads.
  add_routine("zrk_uchar_to_char")->result_def = cansichartype;
  tarraydef* arr = array_of(1, 10, cansichartype);
  tnodeptr a = var(arr);
  inserttypeconv(a, cshortstringtype);
  // A block: the temporary, the call into it, the release, the value.
  ASSERT_EQ(a->nodetype, blockn);
  std::vector<tnodetype> kinds;
  const tnode* callnode = nullptr;
  // The statements form a chain followed through next() until it is null. callnode merely points
  // into it; the block in a remains the owner, so a must outlive the checks on callnode.
  for (const tstatementnode* st = static_cast<tblocknode&>(*a).first(); st; st = st->next()) {
    kinds.push_back(st->left->nodetype);
    if (st->left->nodetype == calln) callnode = st->left.get();
  }
  // The chain starts with an empty statement, and its last one is the block's value. The reference
  // to the temporary therefore has to stay at the end, even though it follows the release.
  EXPECT_EQ(kinds, (std::vector<tnodetype>{nothingn, tempcreaten, calln, tempdeleten, temprefn}));
  ASSERT_TRUE(callnode);
  EXPECT_EQ(static_cast<const tcallnode*>(callnode)->callsym->getrealname(), "zrk_chararray_to_shortstr");
  tnodeptr s = var(shortstr(20));
  inserttypeconv(s, array_of(0, 4, cansichartype));
  ASSERT_EQ(s->nodetype, blockn);
  // A 16-bit character to an 8-bit one.
  tnodeptr w = var(cwidechartype);
  inserttypeconv_explicit(w, cansichartype);
  ASSERT_EQ(w->nodetype, typeconvn);
  EXPECT_EQ(convtype(w), tc_char_2_char);
  // The character conversion is lowered later than the string ones above. Type checking leaves an
  // ordinary conversion node, and the helper call appears only when the first pass replaces it;
  // the strings became blocks on insertion.
  tnodeptr lowered = passed(std::move(w));
  ASSERT_EQ(lowered->nodetype, calln);
  EXPECT_EQ(static_cast<tcallnode&>(*lowered).callsym->getrealname(), "zrk_uchar_to_char");
}

TEST_F(Conversions, FirstPassLocations) {
  struct Loc {
    tdef** from;
    tdef** to;
    bool isexplicit;
    TCGLoc loc;
  };
  // Same-size and narrowing casts can read the operand where it lies, so they keep its
  // LOC_REFERENCE, while widening needs a new value in a register. The last two rows differ in the
  // cast alone: explicit, pasbool1type to bool8type reuses the byte; implicit, it makes a new
  // value.
  const Loc cases[] = {
      {&u8inttype, &s64inttype, false, LOC_REGISTER},   {&s32inttype, &u32inttype, true, LOC_REFERENCE},
      {&s64inttype, &u8inttype, true, LOC_REFERENCE},   {&pasbool8type, &u8inttype, true, LOC_REFERENCE},
      {&pasbool1type, &s64inttype, true, LOC_REGISTER}, {&pasbool1type, &bool8type, true, LOC_REFERENCE},
      {&pasbool1type, &bool8type, false, LOC_REGISTER},
  };
  for (const Loc& c : cases) {
    SCOPED_TRACE(std::string((*c.from)->Typename()) + " to " + (*c.to)->Typename());
    tnodeptr v = var(*c.from);
    // The variable is kept out of registers, so its own location is a memory reference. Otherwise
    // a result in a register would not tell a reused operand from a newly made value.
    static_cast<tabstractvarsym*>(static_cast<tloadnode&>(*v).symtableentry)->varregable = vr_none;
    if (c.isexplicit)
      inserttypeconv_explicit(v, *c.to);
    else
      inserttypeconv(v, *c.to);
    ASSERT_EQ(v->nodetype, typeconvn);
    firstpass(v);
    EXPECT_EQ(v->expectloc, c.loc);
  }
}

TEST_F(Conversions, RetainedLocationsAndAssignability) {
  auto conv = [&](tdef* from, tdef* to) {
    tnodeptr v = var(from);
    inserttypeconv_explicit(v, to);
    return v;
  };
  tnodeptr same_size = conv(s32inttype, u32inttype);
  EXPECT_TRUE(static_cast<ttypeconvnode&>(*same_size).retains_value_location());
  EXPECT_TRUE(static_cast<ttypeconvnode&>(*same_size).assign_allowed());
  tnodeptr narrower = conv(s32inttype, u8inttype);
  EXPECT_FALSE(static_cast<ttypeconvnode&>(*narrower).retains_value_location());
  EXPECT_FALSE(static_cast<ttypeconvnode&>(*narrower).assign_allowed());
  // The same node answers differently once the mode changes, so the answer is worked out on each
  // call from the current settings and is not stored at type check.
  current_settings.modeswitches.include(m_tp);
  EXPECT_TRUE(static_cast<ttypeconvnode&>(*narrower).retains_value_location());
}

TEST_F(Conversions, CopiesCompareEqualAndTheLogNamesTheKind) {
  tnodeptr v = var(s32inttype);
  inserttypeconv(v, s64inttype);
  tnodeptr c = v->getcopy();
  EXPECT_TRUE(v->isequal(c.get()));
  EXPECT_TRUE(c->isequal(v.get()));
  // Only the kind is changed, with operand and type left alone, so the inequality that follows
  // shows that isequal compares the kind as well.
  static_cast<ttypeconvnode&>(*c).convtype = tc_equal;
  EXPECT_FALSE(v->isequal(c.get()));
  std::ostringstream t;
  v->printnodeinfo(t);
  EXPECT_NE(t.str().find(", convtype = tc_int_2_int, convnodeflags = []"), std::string::npos);
}

TEST_F(Conversions, WideArithmeticConvertedToANarrowTypeIsComputedIn32Bits) {
  // a + b of two LongInts is computed in Int64; converted back to LongInt
  // it becomes a 32-bit addition and the conversion disappears.
  tnodeptr sum = checked(bin(addn, var(s32inttype), var(s32inttype)));
  ASSERT_EQ(sum->resultdef, s64inttype);
  // Narrowing is right for addition because the low 32 bits of a sum depend only on the low 32
  // bits of the operands. 2147483647 + 1 is 2147483648 in 64 bits, which cut to 32 bits is
  // -2147483648, the same as a 32-bit addition gives.
  inserttypeconv(sum, s32inttype);
  ASSERT_EQ(sum->nodetype, addn);
  EXPECT_EQ(sum->resultdef, s32inttype);
  // The operands are plain loads again: the widenings to Int64 that the type check had put around
  // them are gone as well.
  EXPECT_EQ(operand(sum)->nodetype, loadn);
  EXPECT_EQ(operand(sum, true)->nodetype, loadn);
  // A signed and an unsigned operand under + narrow to the signed type.
  tnodeptr mixed = checked(bin(addn, var(s32inttype), var(u32inttype)));
  inserttypeconv(mixed, s32inttype);
  ASSERT_EQ(mixed->nodetype, addn);
  EXPECT_EQ(mixed->resultdef, s32inttype);
  // Under a division they stay wide.
  tnodeptr div = checked(bin(divn, var(s32inttype), var(u32inttype)));
  // A quotient depends on the high bits too. 10 div 4294967295 is 0 in 64 bits, but with the
  // divisor read as a signed 32-bit -1 it would be -10.
  inserttypeconv(div, s32inttype);
  ASSERT_EQ(div->nodetype, typeconvn);
  EXPECT_EQ(operand(div)->resultdef, s64inttype);
  // With range checking the conversion and the 64-bit sum stay.
  current_settings.localswitches.include(ls_check_range);
  // The check needs the full sum: that 2147483647 + 1 leaves the LongInt range can be seen only
  // before the value is cut to 32 bits.
  tnodeptr checked_sum = checked(bin(addn, var(s32inttype), var(s32inttype)));
  inserttypeconv(checked_sum, s32inttype);
  ASSERT_EQ(checked_sum->nodetype, typeconvn);
  EXPECT_EQ(operand(checked_sum)->resultdef, s64inttype);
}

TEST_F(Conversions, ANarrowedSignedDivisionGuardsTheDivisorMinusOne) {
  tnodeptr div = checked(bin(divn, var(s32inttype), var(s32inttype)));
  inserttypeconv(div, s32inttype);
  ASSERT_EQ(div->nodetype, blockn);
  std::vector<tnodetype> kinds;
  for (const tstatementnode* st = static_cast<tblocknode&>(*div).first(); st; st = st->next())
    kinds.push_back(st->left->nodetype);
  // The extra ifn is there for one quotient: -2147483648 div -1 is 2147483648, which 32 bits
  // cannot hold, and a 32-bit divide instruction may trap on it, as on x86. The wide division had
  // no such case, so narrowing has to add the test.
  EXPECT_EQ(kinds, (std::vector<tnodetype>{nothingn, tempcreaten, ifn, tempdeleten, temprefn}));
  EXPECT_EQ(div->resultdef, s32inttype);
}

TEST_F(Conversions, ADivisionByAConstantNarrowsOnlyWithOperandsOfOneSign) {
  // A non-negative Int64 divisor counts for both signs and keeps the
  // division wide whatever the dividend; a negative one is signed, so it
  // narrows with a signed dividend only.  A LongInt divisor is widened to
  // Int64 first and counts as one.
  struct tcase {
    tnodetype op;
    tdef* dividend;
    int64_t divisor;
    tdef* divisortype;
    // The expected outcome: true if the Int64 division must stay under a conversion, false if it
    // must be narrowed.
    bool wide;
  };
  const tcase cases[] = {
      {divn, s32inttype, 7, s64inttype, true},          {modn, s32inttype, 1000003, s64inttype, true},
      {modn, u32inttype, 7, s64inttype, true},          {divn, s32inttype, int64_t{1} << 40, s64inttype, true},
      {divn, s32inttype, -7, s64inttype, false},        {modn, s32inttype, -7, s64inttype, false},
      {modn, u32inttype, -7, s64inttype, true},         {divn, s32inttype, 7, s32inttype, true},
      {modn, s32inttype, -7, s32inttype, false},        {modn, u32inttype, -7, s32inttype, true},
  };
  for (const tcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " by " + std::to_string(c.divisor) + " of size " +
                 std::to_string(c.divisortype->size()) + (is_signed(c.dividend) ? ", signed" : ", unsigned"));
    tnodeptr div = checked(bin(c.op, var(c.dividend), cnst(c.divisor, c.divisortype)));
    // The division must be wide to begin with. If it were already 32 bits, the rows expecting a
    // narrowed one would pass without testing anything.
    ASSERT_EQ(div->resultdef, s64inttype);
    inserttypeconv(div, s32inttype);
    // Wide means a conversion node whose operand still has type Int64. For the other outcome no
    // node kind is laid down, only that the result is a LongInt.
    const bool wide = div->nodetype == typeconvn && operand(div)->resultdef == s64inttype;
    EXPECT_EQ(wide, c.wide);
    EXPECT_EQ(div->resultdef, s32inttype);
    if (wide) {
      EXPECT_EQ(convtype(div), tc_int_2_int);
    }
  }
}

TEST_F(Conversions, AnExplicitWideOperandStopsTheNarrowing) {
  tnodeptr a = var(s32inttype);
  // The type check inserts the same widening by itself for a plain sum, and there it is removed.
  // The difference is that this one was asked for, so the 64-bit computation has to be kept.
  inserttypeconv_explicit(a, s64inttype);
  tnodeptr sum = checked(bin(addn, std::move(a), var(s32inttype)));
  inserttypeconv(sum, s32inttype);
  ASSERT_EQ(sum->nodetype, typeconvn);
  EXPECT_EQ(operand(sum)->resultdef, s64inttype);
}

TEST_F(Conversions, IntegerConversionsTheCheckStillChanges) {
  // A widening over a Boolean-to-integer conversion merges into it.
  tnodeptr b = var(pasbool1type);
  inserttypeconv_explicit(b, s32inttype);
  ASSERT_EQ(convtype(b), tc_bool_2_int);
  inserttypeconv(b, s64inttype);
  ASSERT_EQ(b->nodetype, typeconvn);
  EXPECT_EQ(convtype(b), tc_bool_2_int);
  EXPECT_EQ(b->resultdef, s64inttype);
  // The operand is the variable itself, so one conversion does the whole step from Boolean to
  // Int64 and no second one is nested inside it.
  EXPECT_EQ(operand(b)->nodetype, loadn);
  // An integer becoming currency is scaled.
  tnodeptr c = var(s32inttype);
  inserttypeconv(c, s64currencytype);
  EXPECT_EQ(c->nodetype, muln);
  EXPECT_EQ(c->resultdef, s64currencytype);
  // An operand that failed its check marks the conversion.
  tnodeptr e = checked(var(s32inttype));
  e->flags.include(nf_error);
  // The global is cleared right before the insertion, so finding it true afterwards shows that the
  // conversion set it because of the operand's nf_error. It is cleared again below so that the
  // next case starts without an error.
  codegenerror = false;
  inserttypeconv(e, s64inttype);
  ASSERT_EQ(e->nodetype, typeconvn);
  EXPECT_TRUE(e->flags.contains(nf_error));
  EXPECT_TRUE(codegenerror);
  codegenerror = false;
  // A widening of a plain operand keeps its node with the target type.
  tnodeptr w = var(u16inttype);
  inserttypeconv(w, s64inttype);
  ASSERT_EQ(w->nodetype, typeconvn);
  EXPECT_EQ(convtype(w), tc_int_2_int);
  EXPECT_EQ(w->resultdef, s64inttype);
  EXPECT_FALSE(w->flags.contains(nf_error));
  // This covers the failed operand too: its error is passed on through the flag and the global,
  // without a message of its own.
  EXPECT_TRUE(shown().empty());
}

TEST_F(Conversions, EqualityOfConversionsIsSymmetric) {
  // This type has the storage of u8inttype but the range 0 to 10, so the pair is closely related
  // without being identical. A comparison that accepted it in one direction only would show up
  // here.
  torddef* sub = ord(u8bit, Tconstexprint(int64_t{0}), Tconstexprint(int64_t{10}));
  tnodeptr x = var(s32inttype);
  for (tdef* a : {static_cast<tdef*>(sub), u8inttype, s64inttype})
    for (tdef* b : {static_cast<tdef*>(sub), u8inttype, s64inttype}) {
      SCOPED_TRACE(a->Typename() + " " + b->Typename());
      // Each conversion takes ownership of its operand, so both get their own copy of x.
      tnodeptr ca = ctypeconvnode.create_internal(x->getcopy(), a);
      tnodeptr cb = ctypeconvnode.create_internal(x->getcopy(), b);
      // Only the symmetry is required for two different types, not which answer is given. With a
      // type against itself the answer must be true.
      EXPECT_EQ(ca->isequal(cb.get()), cb->isequal(ca.get()));
      if (a == b) {
        EXPECT_TRUE(ca->isequal(cb.get()));
      }
    }
}

TEST_F(Conversions, AnEmptyFirstPassEntryIsAnInternalError) {
  tnodeptr v = var(s32inttype);
  inserttypeconv(v, s64inttype);
  auto& c = static_cast<ttypeconvnode&>(*v);
  // For tc_equal the type check helper returns nullptr and raises nothing. The first-pass helper
  // is stricter: asking it for a kind without an entry is an internal error.
  EXPECT_EQ(c.typecheck_call_helper(tc_equal), nullptr);
  expect_internalerror(200312081, [&] { c.first_call_helper(tc_pchar_2_string); });
  expect_internalerror(200103281, [] { ctypeconvnode.create(nullptr, nullptr); });
}

}  // namespace
}  // namespace zrk::nodetest

namespace zrk::nodetest {
namespace {

class VarArgs : public OpsTest {};

TEST_F(VarArgs, ElementsArePromotedToTheirPassingTypes) {
  tenumdef* e = enumeration({"a", "b"});
  struct Promotion {
    tdef* type;
    // True for the variable arguments of a C routine, false for the elements of an array of const.
    bool cvarargs;
    tdef** passed;  // none: passed unchanged
  };
  // Small integers and enumerations are widened to LongInt in both modes. An enumeration does so
  // without a message, although an ordinary implicit conversion to LongInt reports 4001 for it.
  const Promotion cases[] = {
      {u8inttype, true, &s32inttype},  {u16inttype, true, &s32inttype},
      {e, true, &s32inttype},          {s64inttype, true, nullptr},
      {u8inttype, false, &s32inttype}, {e, false, &s32inttype},
      {pasbool1type, true, nullptr},   {cansichartype, false, nullptr},
      {shortstr(5), false, nullptr},   {pointer_to(s32inttype), true, nullptr},
  };
  for (const Promotion& c : cases) {
    SCOPED_TRACE(c.type->Typename() + (c.cvarargs ? " C" : " const"));
    tnodeptr v = var(c.type);
    insert_varargstypeconv(v, c.cvarargs);
    if (c.passed) {
      EXPECT_EQ(v->nodetype, typeconvn);
      EXPECT_EQ(v->resultdef, *c.passed);
    } else {
      EXPECT_EQ(v->nodetype, loadn);
    }
  }
  EXPECT_TRUE(shown().empty());
}

TEST_F(VarArgs, WrongElementTypesAreReported) {
  trecorddef* r = record_of("TR", {s32inttype});
  tnodeptr rec = var(r);
  insert_varargstypeconv(rec, true);
  EXPECT_TRUE(shown().empty());
  // The same node can be passed again because the C mode accepted it unchanged. The array
  // constructor rejects the record, so the mode alone decides.
  insert_varargstypeconv(rec, false);
  EXPECT_EQ(shown(),
            (std::vector<typerulestest::Shown>{{4024, "Wrong type \"<record type>\" in array constructor"}}));
  fresh();
  tnodeptr v = var(voidtype);
  // The C mode lets a record through but not a value of voidtype, so it still checks its elements.
  insert_varargstypeconv(v, true);
  EXPECT_EQ(numbers(), std::vector<int32_t>{4024});
}

}  // namespace
}  // namespace zrk::nodetest
