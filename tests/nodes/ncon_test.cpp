// Ordinal, real, pointer, nil and string constants: their types, the
// fitting of values to the type, the helpers that make and read constants,
// and the conversion of string constants between kinds.
#include "exprfixture.h"

namespace zrk::exprtest {
namespace {

using Constants = ExprTest;

TEST_F(Constants, IntegerConstantsTakeTheSmallestFittingType) {
  struct Row {
    int64_t value;
    tdef* expected;
  };
  // Several values sit right at a limit: -129 is one below the range of s8inttype and so needs 16
  // bits, and 65535 is the highest value of u16inttype. 70000 is past that and takes the signed
  // 32-bit type.
  const Row rows[] = {{200, u8inttype}, {-1, s8inttype}, {-129, s16inttype}, {65535, u16inttype},
                      {70000, s32inttype}, {int64_t{1} << 40, s64inttype}};
  for (const Row& r : rows) {
    tnodeptr n = genintconstnode(Tconstexprint(r.value));
    EXPECT_EQ(n->nodetype, ordconstn);
    EXPECT_EQ(node_as<tordconstnode>(n).typedef_, r.expected) << r.value;
    EXPECT_TRUE(node_as<tordconstnode>(n).rangecheck);
  }
}

TEST_F(Constants, AnOrdinalOutsideItsTypeIsReportedUnlessInternalAndTruncated) {
  struct Row {
    const char* what;
    bool rangecheck;
    bool internal;
    std::vector<int32_t> messages;
  };
  // nf_internal outweighs the range check: the first two rows both ask for it, yet the internal
  // one reports nothing. Without the check the message is the lenient 4110 instead of 4109.
  const Row rows[] = {{"range checked", true, false, {4109}},
                      {"internal", true, true, {}},
                      {"lenient", false, false, {4110}}};
  for (const Row& r : rows) {
    numbered.clear();
    tnodeptr n = cordconstnode.create(Tconstexprint(300), u8inttype, r.rangecheck);
    // The flag has to be set before check(), which both reports the value and fits it to the type.
    if (r.internal) n->flags.include(nf_internal);
    check(n);
    EXPECT_EQ(numbers(), r.messages) << r.what;
    // The value is cut to its low byte in every row, reported or not: 300 - 256 is 44.
    EXPECT_EQ(node_as<tordconstnode>(n).value, Tconstexprint(44)) << r.what;
    EXPECT_EQ(n->resultdef, u8inttype);
  }
}

TEST_F(Constants, ASignedTypeSignExtendsTheTruncatedValue) {
  // 200 is 0xC8, whose top bit is the sign in eight bits, so the stored value is 200 - 256 = -56.
  tnodeptr n = cordconstnode.create(Tconstexprint(200), s8inttype, false);
  n->flags.include(nf_internal);
  check(n);
  EXPECT_EQ(node_as<tordconstnode>(n).value, Tconstexprint(-56));
}

TEST_F(Constants, ACopyHasNoRangeCheckAndEqualTypesCompareEqual) {
  tnodeptr a = cordconstnode.create(Tconstexprint(7), s32inttype, true);
  tnodeptr c = a->getcopy();
  // A copy takes the value but not the request for a strict check, so checking the copy does not
  // repeat that error.
  EXPECT_FALSE(node_as<tordconstnode>(c).rangecheck);
  EXPECT_TRUE(a->isequal(c.get()));
  // The same value of another, equal ordinal type is equal too; of another
  // kind it is not.
  tnodeptr b = cordconstnode.create(Tconstexprint(7), ord(s32bit, -2147483648LL, 2147483647LL), false);
  // The type of b is a separate object with the same 32-bit range, so isequal compares types by
  // meaning and not by address.
  EXPECT_TRUE(a->isequal(b.get()));
  tnodeptr w = cordconstnode.create(Tconstexprint(7), u16inttype, false);
  EXPECT_FALSE(a->isequal(w.get()));
}

TEST_F(Constants, AnEnumerationValueIsAConstantOfItsType) {
  tenumdef* e = enumeration({"RED", "GREEN", "BLUE"});
  auto* green = static_cast<tenumsym*>(e->symtable->find("GREEN"));
  ASSERT_NE(green, nullptr);
  tnodeptr n = genenumnode(green);
  EXPECT_FALSE(check(n));
  EXPECT_EQ(n->resultdef, e);
  // Enumeration values count from 0 here, which makes GREEN, the second name, 1.
  EXPECT_EQ(node_as<tordconstnode>(n).value, Tconstexprint(1));
  EXPECT_TRUE(numbered.empty());
  EXPECT_TRUE(is_constenumnode(n.get()));
}

TEST_F(Constants, OrdinalValuesAreReadOnlyFromOrdinalConstants) {
  tnodeptr i = intconst(42);
  EXPECT_EQ(get_ordinal_value(i.get()), Tconstexprint(42));
  EXPECT_TRUE(numbered.empty());
  tnodeptr s = shortconst("x");
  // A node that is not an ordinal constant yields 0 together with a message, 4007 for the string
  // and 4052 for the variable. The 0 alone cannot be told from a real one, so the message is the
  // sign of failure.
  EXPECT_EQ(get_ordinal_value(s.get()), Tconstexprint(0));
  tnodeptr l = load(global("V", s32inttype));
  EXPECT_EQ(get_ordinal_value(l.get()), Tconstexprint(0));
  EXPECT_EQ(numbers(), (std::vector<int32_t>{4007, 4052}));
}

TEST_F(Constants, BooleanValuesNeedABooleanConstant) {
  tnodeptr t = cordconstnode.create(Tconstexprint(1), pasbool1type, false);
  check(t);
  EXPECT_TRUE(getbooleanvalue(t.get()));
  tnodeptr i = intconst(1);
  check(i);
  // Unlike get_ordinal_value, this reader treats a wrong node as an internal error, even the
  // integer 1. The caller must make sure of the Boolean type first.
  expect_internalerror(2013111601, [&] { getbooleanvalue(i.get()); });
}

TEST_F(Constants, ConstantSymbolsBecomeTheirNodes) {
  auto* c = own_sym(cconstsym.create_ord("C", constord, Tconstexprint(5), u8inttype));
  tnodeptr n = genconstsymtree(c);
  ASSERT_EQ(n->nodetype, ordconstn);
  EXPECT_EQ(node_as<tordconstnode>(n).value, Tconstexprint(5));
  EXPECT_EQ(node_as<tordconstnode>(n).typedef_, u8inttype);
  EXPECT_FALSE(n->flags.contains(nf_generic_para));
  // A generic parameter's pointer constant has the neutral value 0.
  auto* p = own_sym(cconstsym.create_ordptr("P", constpointer, 1234, voidpointertype));
  p->symoptions.include(sp_generic_para);
  tnodeptr pn = genconstsymtree(p);
  ASSERT_EQ(pn->nodetype, pointerconstn);
  // The symbol's own value, 1234, is not used. nf_generic_para on the node tells later code that
  // the 0 is a placeholder.
  EXPECT_EQ(node_as<tpointerconstnode>(pn).value, 0u);
  EXPECT_TRUE(pn->flags.contains(nf_generic_para));
  // A resource string has no constant node.
  auto* r = own_sym(cconstsym.create_string("R", constresourcestring, "abc", cansistringtype));
  expect_internalerror(200205103, [&] { genconstsymtree(r); });
}

TEST_F(Constants, ALiteralIsAnArrayOfCharactersMarkedAsAStringConstant) {
  struct Row {
    std::string text;
    int64_t high;
  };
  // The high bound is the length minus one, so "abc" gives 0 to 2. The empty literal is the
  // exception: it gets 0 and not -1, so its array still has one element.
  for (const Row& r : {Row{"abc", 2}, Row{"", 0}}) {
    tnodeptr n = cstringconstnode.createstr(r.text);
    check(n);
    ASSERT_EQ(n->resultdef->typ, arraydef) << r.text;
    const auto* a = static_cast<const tarraydef*>(n->resultdef);
    EXPECT_EQ(a->low_range, 0);
    EXPECT_EQ(a->high_range, r.high);
    EXPECT_EQ(a->elementdef(), cansichartype);
    EXPECT_TRUE(a->array_options.contains(arr_constant_string));
  }
}

TEST_F(Constants, StringConstantsOfTheOtherKindsTakeTheBuiltInTypes) {
  tnodeptr s = shortconst("ab");
  check(s);
  EXPECT_EQ(s->resultdef, cshortstringtype);
  EXPECT_EQ(node_as<tstringconstnode>(s).strkind, sck_short);
  tnodeptr u = cstringconstnode.createunistr(tcompilerwidestring());
  check(u);
  EXPECT_EQ(u->resultdef, cunicodestringtype);
  // A non-empty managed constant is made in a register, an empty one is nil.
  do_firstpass(u);
  EXPECT_EQ(u->expectloc, LOC_CONSTANT);
  do_firstpass(s);
  EXPECT_EQ(s->expectloc, LOC_CREFERENCE);
}

TEST_F(Constants, StringValuesComeFromCharacterAndStringConstants) {
  tnodeptr x = cordconstnode.create(Tconstexprint('x'), cansichartype, false);
  check(x);
  // The helper returns a new string node that the caller owns, already typed as the string type
  // asked for.
  auto u = get_string_value(x.get(), static_cast<tstringdef*>(cunicodestringtype));
  EXPECT_EQ(u->strkind, sck_unicode);
  EXPECT_EQ(u->len, 1);
  EXPECT_EQ(u->resultdef, cunicodestringtype);
  // Back to a short string: one character again.
  u->changestringtype(cshortstringtype);
  EXPECT_EQ(u->strkind, sck_short);
  EXPECT_EQ(u->strdata, "x");
  EXPECT_EQ(u->len, 1);
  tnodeptr i = intconst(1);
  auto e = get_string_value(i.get(), static_cast<tstringdef*>(cshortstringtype));
  EXPECT_EQ(numbers(), std::vector<int32_t>{4089});
  // On failure the result is an empty string constant and not null, so a caller can carry on after
  // the message 4089.
  EXPECT_EQ(e->len, 0);
}

TEST_F(Constants, ConvertingToANonStringTypeIsAnInternalError) {
  auto s = cstringconstnode.createstr("a");
  // The node was never type-checked, so the error comes from the target type alone.
  expect_internalerror(200510011, [&] { s->changestringtype(s32inttype); });
}

TEST_F(Constants, ALiteralOfAWindowsSourceBecomesUtf8Bytes) {
  current_settings.sourcecodepage = 1252;
  tstringdef* utf8 = own(cstringdef.createansi(cp_utf8, false));
  // In code page 1252 the byte E9 is the character U+00E9, which UTF-8 writes as the two bytes C3
  // A9. The length counts bytes and so grows from 1 to 2.
  auto s = cstringconstnode.createstr("\xe9");
  s->changestringtype(utf8);
  EXPECT_EQ(s->strkind, sck_ansi);
  EXPECT_EQ(s->len, 2);
  EXPECT_EQ(s->strdata, "\xc3\xa9");
  EXPECT_EQ(s->resultdef, utf8);
  EXPECT_TRUE(numbered.empty());
}

TEST_F(Constants, AUtf8AnsistringOfAnUnknownCodePageKeepsItsType) {
  tstringdef* cp = own(cstringdef.createansi(12345, false));
  tstringdef* utf8 = own(cstringdef.createansi(cp_utf8, false));
  auto s = cstringconstnode.createpchar("ab", cp);
  // The node moves into a general tnodeptr because check() takes that type by reference and may
  // replace the node.
  tnodeptr n(s.release());
  check(n);
  auto& sc = node_as<tstringconstnode>(n);
  // Without a known code page the bytes cannot be translated, so the conversion reports 11039 and
  // leaves both type and bytes as they were. A caller cannot assume the new type afterwards.
  sc.changestringtype(utf8);
  EXPECT_EQ(numbers(), std::vector<int32_t>{11039});
  EXPECT_EQ(sc.resultdef, cp);
  EXPECT_EQ(sc.strdata, "ab");
}

TEST_F(Constants, ARealConstantOutsideSinglePrecisionIsAnErrorWithIeeeChecks) {
  current_settings.localswitches.include(ls_ieee_errors);
  // The largest single precision value is about 3.4e38, so 1e39 does not fit, while double
  // precision reaches about 1.8e308.
  tnodeptr n = crealconstnode.create(1e39, s32floattype);
  check(n);
  EXPECT_EQ(numbers(), std::vector<int32_t>{3035});
  current_settings.localswitches = {};
  numbered.clear();
  tnodeptr d = crealconstnode.create(1e39, s64floattype);
  check(d);
  EXPECT_TRUE(numbered.empty());
}

}  // namespace
}  // namespace zrk::exprtest
