// Dereference, field access and indexing: result types, index conversions,
// messages and expected locations.
#include "exprfixture.h"

namespace zrk::exprtest {
namespace {

using MemTest = ExprTest;

TEST_F(MemTest, ADereferenceHasThePointedType) {
  tnodeptr n = cderefnode.create(load(global("P", pointer_to(s16inttype))));
  // A false result means the node went through without error; the next test shows the other
  // outcome, a true result together with nf_error on the node.
  EXPECT_FALSE(pass(n));
  EXPECT_EQ(n->resultdef, s16inttype);
  EXPECT_EQ(n->expectloc, LOC_REFERENCE);
}

TEST_F(MemTest, DereferencingAnIntegerIsAnIllegalQualifier) {
  tnodeptr n = cderefnode.create(load(global("I", s32inttype)));
  EXPECT_TRUE(check(n));
  EXPECT_EQ(numbers(), std::vector<int32_t>{3205});
  EXPECT_TRUE(n->flags.contains(nf_error));
}

// The field's location depends on both the record's size and where the record is. SMALL holds 4 +
// 2 bytes and can be addressed as part of a register, while the 16 bytes of BIG give a reference
// even when the record claims LOC_REGISTER.
TEST_F(MemTest, AFieldHasItsTypeAndItsLocationFollowsTheRecord) {
  trecorddef* small = record_of("SMALL", {s32inttype, s16inttype});
  trecorddef* big = record_of("BIG", {s64inttype, s64inttype});
  struct Row {
    const char* what;
    trecorddef* rec;
    TCGLoc recordloc;
    TCGLoc expected;
  };
  const Row rows[] = {{"small in a register", small, LOC_REGISTER, LOC_SUBSETREG},
                      {"big in a register", big, LOC_REGISTER, LOC_REFERENCE},
                      {"small in a constant register", small, LOC_CREGISTER, LOC_CSUBSETREG},
                      {"in constant memory", small, LOC_CREFERENCE, LOC_CREFERENCE},
                      {"in memory", big, LOC_REFERENCE, LOC_REFERENCE}};
  for (const Row& r : rows) {
    // Index 1 is the second field, the s16inttype one in SMALL and the second s64inttype in BIG,
    // so the field does not start the record.
    tsym* field = r.rec->symtable->symlist().at<tsym>(1);
    // The row's position in the table gives each record variable its own name, R0 to R4.
    tnodeptr rec = load(global(std::string("R") + std::to_string(&r - rows), r.rec));
    check(rec);
    do_firstpass(rec);
    // Set after the record has had its own check and first pass, so that the field's pass works
    // from this location and not from the one a global variable would get. Set any earlier,
    // do_firstpass could replace it.
    rec->expectloc = r.recordloc;
    tnodeptr n = csubscriptnode.create(field, std::move(rec));
    pass(n);
    EXPECT_EQ(n->resultdef, static_cast<tfieldvarsym*>(field)->vardef) << r.what;
    EXPECT_EQ(n->expectloc, r.expected) << r.what;
  }
}

TEST_F(MemTest, WritingAFieldWritesTheRecord) {
  trecorddef* rec = record_of("REC", {s32inttype});
  tnodeptr n = csubscriptnode.create(rec->symtable->symlist().at<tsym>(0), load(global("R", rec)));
  check(n);
  // The write mark is put on the field node but looked for on its operand: storing into R.field
  // changes R, so the mark has to travel down to the load.
  n->mark_write();
  EXPECT_TRUE(node_as<tsubscriptnode>(n).left->flags.contains(nf_write));
}

TEST_F(MemTest, AnArrayIndexTakesTheArraysOwnRange) {
  // array[1..10] of Byte indexed by a longint: the index becomes a
  // longint range 1..10, the array's bounds.
  tarraydef* a = array_of(1, 10, u8inttype, s64inttype);
  tnodeptr n = cvecnode.create(load(global("A", a)), load(global("I", s32inttype)));
  EXPECT_FALSE(check(n));
  EXPECT_EQ(n->resultdef, u8inttype);
  const tnode* idx = node_as<tvecnode>(n).right.get();
  // Without range checks the index is then widened internally.
  ASSERT_EQ(idx->nodetype, typeconvn);
  EXPECT_EQ(idx->resultdef, ptrsinttype);
  // The index is read from the outside in: a conversion to ptrsinttype, below it the conversion to
  // 1..10, and below that the load of I.
  const tnode* inner = static_cast<const tunarynode*>(idx)->left.get();
  ASSERT_EQ(inner->nodetype, typeconvn);
  ASSERT_EQ(inner->resultdef->typ, orddef);
  const auto* r = static_cast<const torddef*>(inner->resultdef);
  // The range keeps the 32-bit type of the index expression although the array was declared with
  // s64inttype as its index type; the array contributes just the bounds.
  EXPECT_EQ(r->ordtype, s32bit);
  EXPECT_EQ(r->low, Tconstexprint(1));
  EXPECT_EQ(r->high, Tconstexprint(10));
  do_firstpass(n);
  EXPECT_EQ(n->expectloc, LOC_REFERENCE);
}

TEST_F(MemTest, AMultiDimensionalArrayIsIndexedOneDimensionAtATime) {
  tarraydef* row = array_of(1, 3, u8inttype, s64inttype);
  tarraydef* grid = array_of(0, 4, row, s64inttype);
  // This is G[2][3]: the inner node picks row 2 out of 0..4 and has the type row, the outer one
  // picks element 3 out of 1..3 and has the type of a byte.
  tnodeptr n = cvecnode.create(cvecnode.create(load(global("G", grid)), intconst(2, s64inttype)),
                               intconst(3, s64inttype));
  EXPECT_FALSE(pass(n));
  EXPECT_EQ(n->resultdef, u8inttype);
  EXPECT_EQ(node_as<tvecnode>(n).left->resultdef, row);
}

TEST_F(MemTest, AnEnumerationIndexWithRangeChecksTakesASubrange) {
  tenumdef* e = enumeration({"A", "B", "C"});
  tarraydef* a = array_of(0, 2, s32inttype, e);
  // Switched on before the nodes are made, because a node takes over the switches in force at its
  // creation.
  current_settings.localswitches.include(ls_check_range);
  tnodeptr n = cvecnode.create(load(global("A", a)), load(global("E", e)));
  n->localswitches = current_settings.localswitches;
  check(n);
  const tnode* idx = node_as<tvecnode>(n).right.get();
  ASSERT_EQ(idx->resultdef->typ, enumdef);
  // The index gets a new enumeration type derived from e, not e itself, even though the bounds
  // 0..2 span as many values as e has names.
  EXPECT_NE(idx->resultdef, e);
  EXPECT_EQ(static_cast<const tenumdef*>(idx->resultdef)->basedef, e);
}

TEST_F(MemTest, AnIndexedLiteralIsAShortString) {
  tnodeptr n = cvecnode.create(cstringconstnode.createstr("abc"), load(global("I", s32inttype)));
  check(n);
  // The literal has no string type of its own choosing here: indexing turns the operand into the
  // default short string, and the element type follows from that.
  EXPECT_EQ(node_as<tvecnode>(n).left->resultdef, cshortstringtype);
  EXPECT_EQ(n->resultdef, cansichartype);
}

TEST_F(MemTest, ADereferenceInsideAGenericIsUndefined) {
  tnodeptr n = cderefnode.create(load(global("U", own(cundefineddef.create(false)))));
  // An operand of undefined type is no error: the check succeeds and hands the undefined type on
  // as the result.
  EXPECT_FALSE(check(n));
  EXPECT_EQ(n->resultdef->typ, undefineddef);
}

TEST_F(MemTest, AShortStringIndexIsAnOrdinalUpToTheMaximumLength) {
  tnodeptr n = cvecnode.create(load(global("S", shortstr(20))), load(global("I", s32inttype)));
  check(n);
  EXPECT_EQ(n->resultdef, cansichartype);
  const tnode* idx = node_as<tvecnode>(n).right.get();
  ASSERT_EQ(idx->resultdef->typ, orddef);
  const auto* r = static_cast<const torddef*>(idx->resultdef);
  // Unlike the array index above, which ends up as ptrsinttype, the 32-bit index is left as an
  // unsigned byte with the declared length 20 as its upper bound.
  EXPECT_EQ(r->ordtype, u8bit);
  EXPECT_EQ(r->high, Tconstexprint(20));
}

TEST_F(MemTest, ElementZeroOfAnAnsistringNeedsZeroBasedStrings) {
  tstaticvarsym* s = global("S", cansistringtype);
  tnodeptr n = cvecnode.create(load(s), intconst(0, uinttype));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{6035});
  // Emptied so that the 6035 from the first half does not count against the second, which repeats
  // the same index on the same variable with the switch on.
  numbered.clear();
  current_settings.localswitches.include(ls_zerobasedstrings);
  tnodeptr m = cvecnode.create(load(s), intconst(0, uinttype));
  m->localswitches = current_settings.localswitches;
  check(m);
  EXPECT_TRUE(numbered.empty());
}

TEST_F(MemTest, TypedPointersAreIndexableOnlyWithPointerArithmeticOrAsCharacterPointers) {
  struct Row {
    const char* what;
    tdef* pointer;
    bool pointermath;
    std::vector<int32_t> messages;
  };
  // POINTERMATH decides for a typed pointer alone: an untyped pointer is refused with the switch
  // on, and a PChar is accepted with it off.
  const Row rows[] = {{"typed", pointer_to(s32inttype), false, {4033}},
                      {"typed with POINTERMATH", pointer_to(s32inttype), true, {}},
                      {"untyped", voidpointertype, true, {4033}},
                      {"PChar", charpointertype, false, {}}};
  for (const Row& r : rows) {
    numbered.clear();
    // Rows two and three turn POINTERMATH on; without this reset it would still be on for the
    // PChar row, which has to succeed without it.
    current_settings.localswitches = {};
    if (r.pointermath) current_settings.localswitches.include(ls_pointermath);
    tnodeptr n = cvecnode.create(load(global(std::string("P") + std::to_string(&r - rows), r.pointer)),
                                 intconst(1));
    n->localswitches = current_settings.localswitches;
    check(n);
    EXPECT_EQ(numbers(), r.messages) << r.what;
  }
}

TEST_F(MemTest, WritingAnAnsistringCharacterMakesTheStringUnique) {
  tnodeptr n = cvecnode.create(load(global("S", cansistringtype)), intconst(1));
  check(n);
  // The request is set by hand here. The first pass answers it by putting a call of the helper,
  // wrapped in a conversion, in place of the string operand, and then takes the flag off.
  n->flags.include(nf_callunique);
  do_firstpass(n);
  const tnode* l = node_as<tvecnode>(n).left.get();
  ASSERT_EQ(l->nodetype, typeconvn);
  ASSERT_EQ(static_cast<const tunarynode*>(l)->left->nodetype, calln);
  EXPECT_EQ(static_cast<const tcallnode&>(*static_cast<const tunarynode*>(l)->left).callsym->getrealname(),
            "zrk_ansistr_unique");
  EXPECT_FALSE(n->flags.contains(nf_callunique));
}

TEST_F(MemTest, AnIndexByAConstantKeepsAWordSizedArrayInRegisters) {
  torddef* range = ord(s64bit, 0, 3);
  tarraydef* a = array_of(0, 3, s64inttype, range);
  tstaticvarsym* v = global("A", a);
  v->varregable = vr_intreg;
  // The constant index has to come first: both nodes load the same symbol, and the variable index
  // below takes its register eligibility away, changing vr_intreg to vr_none.
  tnodeptr n = cvecnode.create(load(v), intconst(1, range));
  check(n);
  EXPECT_EQ(v->varregable, vr_intreg);
  tnodeptr m = cvecnode.create(load(v), load(global("I", s64inttype)));
  check(m);
  EXPECT_EQ(v->varregable, vr_none);
}

TEST_F(MemTest, ARangeIndexReachingTheFirstPassIsAnError) {
  tarraydef* a = array_of(0, 9, s32inttype, s32inttype);
  tnodeptr n = cvecnode.create(load(global("A", a)), crangenode.create(intconst(1), intconst(2)));
  pass(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3203});
}

TEST_F(MemTest, TheClassRecordOfAnObjectTypeIsAClassReference) {
  for (tobjecttyp kind : {odt_class, odt_object, odt_interfacecom}) {
    tobjectdef* od = own(cobjectdef.create(kind, "TK", nullptr, true));
    tnodeptr n = cloadvmtaddrnode.create(ctypenode.create(od));
    EXPECT_FALSE(check(n)) << kind;
    auto* ref = dyn_cast<tclassrefdef>(n->resultdef);
    ASSERT_NE(ref, nullptr) << kind;
    EXPECT_EQ(ref->pointeddef, od) << kind;
  }
  EXPECT_TRUE(numbers().empty());
}

TEST_F(MemTest, AClassReferenceKeepsItsTypeAndOtherOperandsAreRefused) {
  tobjectdef* od = own(cobjectdef.create(odt_class, "TC", nullptr, true));
  tclassrefdef* ref = own(cclassrefdef.create(od));
  tnodeptr r = cloadvmtaddrnode.create(load(global("CR", ref)));
  EXPECT_FALSE(check(r));
  // The result is the very definition the operand had; no second class reference to TC is made.
  EXPECT_EQ(r->resultdef, ref);
  tnodeptr i = cloadvmtaddrnode.create(load(global("I", s32inttype)));
  EXPECT_TRUE(check(i));
  tnodeptr rec = cloadvmtaddrnode.create(load(global("R", record_of("REC", {s32inttype}))));
  EXPECT_TRUE(check(rec));
  // One 3075 for the integer and one for the record; the class reference before them added
  // nothing.
  EXPECT_EQ(numbers(), (std::vector<int32_t>{3075, 3075}));
}

TEST_F(MemTest, AGenericObjectTypeOutsideAStructureCannotBeNamed) {
  tobjectdef* od = own(cobjectdef.create(odt_class, "TG$1", nullptr, true));
  od->defoptions.include(df_generic);
  current_structdef = nullptr;
  tnodeptr n = cloadvmtaddrnode.create(ctypenode.create(od));
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3225});
  // The message does not stop the typing: the node still gets a class reference to the generic
  // itself.
  ASSERT_TRUE(isa<tclassrefdef>(n->resultdef));
  EXPECT_EQ(cast<tclassrefdef>(n->resultdef)->pointeddef, od);
}

TEST_F(MemTest, InsideItsSpecialisationAGenericStandsForTheSpecialisation) {
  tobjectdef* gen = own(cobjectdef.create(odt_class, "TG$1", nullptr, true));
  gen->defoptions.include(df_generic);
  tobjectdef* other = own(cobjectdef.create(odt_class, "TH$1", nullptr, true));
  other->defoptions.include(df_generic);
  tobjectdef* spec = own(cobjectdef.create(odt_class, "TG$1$crc1", nullptr, true));
  spec->defoptions.include(df_specialization);
  spec->genericdef = gen;
  // With spec as the current structure, naming gen yields spec, because spec->genericdef is gen.
  // TH$1 is no origin of spec, so it is refused just as outside a structure.
  current_structdef = spec;
  tnodeptr n = cloadvmtaddrnode.create(ctypenode.create(gen));
  EXPECT_FALSE(check(n));
  EXPECT_EQ(cast<tclassrefdef>(n->resultdef)->pointeddef, spec);
  tnodeptr m = cloadvmtaddrnode.create(ctypenode.create(other));
  check(m);
  current_structdef = nullptr;
  // The single 3225 belongs to TH$1, as the check of gen returned without error.
  EXPECT_EQ(numbers(), std::vector<int32_t>{3225});
}

}  // namespace
}  // namespace zrk::exprtest
