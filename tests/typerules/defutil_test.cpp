// The vocabulary of the type rules: every predicate against a set of
// sample types, the ranges and integer types with the range messages, and
// the operand sizes and run-time type kinds.
#include "typerules/defutil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "typerules/systemunit.h"

using namespace zrk;
using namespace zrk::typerulestest;

namespace {

// Fixture that builds one set of named sample types before each test, so that a table can refer to
// a type by a short word such as "negsub". The base fixture is set up first, because make_samples
// reads the built-in type variables and calls helpers inherited from it. The protected helpers
// build further types for a single test without entering them in the map.
class TypeVocabulary : public SystemUnitTest {
 protected:
  void SetUp() override {
    SystemUnitTest::SetUp();
    make_samples();
  }

  // Looks a sample up by name. An unknown name records a test failure and returns null instead of
  // dereferencing the end iterator, so the test runs on with a null type and may report further
  // failures that come from the misspelt name.
  tdef* sample(const std::string& name) const {
    auto it = samples_.find(name);
    EXPECT_NE(it, samples_.end()) << name;
    return it == samples_.end() ? nullptr : it->second;
  }
  const std::map<std::string, tdef*>& samples() const { return samples_; }

  // Builds an array with the empty range 0..-1 that differs from the others built here in its one
  // option and its element type. That lets the predicate table show that the option, not the
  // bounds, decides between a dynamic array, an array constructor and their like.
  tarraydef* special_array(tarraydefoption opt, tdef* element) {
    tarraydef* a = own(carraydef.create(0, -1, sizesinttype));
    a->array_options.include(opt);
    a->setelementdef(element);
    // completed with array definition work: a dynamic array is a pointer
    if (opt == arr_dynamic) a->savesize = 8;
    return a;
  }
  // Passing po_none leaves the option set as create made it, which gives the plain routine
  // variable. Any other value is included as a single option, so "methodptr", "block" and
  // "plainproc" differ in nothing but that.
  tprocvardef* procvar(tprocoption opt) {
    tprocvardef* p = own(cprocvardef.create(2));
    if (opt != po_none) p->routine_options.include(opt);
    return p;
  }

 private:
  // A name used twice replaces the earlier type without a message, and that type would then go
  // untested, so names must be unique within make_samples.
  void add(const std::string& name, tdef* def) { samples_[name] = def; }

  void make_samples() {
    add("void", voidtype);
    add("u8", u8inttype);
    add("s8", s8inttype);
    add("u16", u16inttype);
    add("s16", s16inttype);
    add("u32", u32inttype);
    add("s32", s32inttype);
    add("u64", u64inttype);
    add("s64", s64inttype);
    add("u128", u128inttype);
    add("s24", s24inttype);
    add("bool1", pasbool1type);
    add("bool8p", pasbool8type);
    add("bool16p", pasbool16type);
    add("bool32p", pasbool32type);
    add("bool64p", pasbool64type);
    add("bytebool", bool8type);
    add("wordbool", bool16type);
    add("longbool", bool32type);
    add("qwordbool", bool64type);
    add("char", cansichartype);
    add("widechar", cwidechartype);
    add("currency", s64currencytype);
    // A storage kind of s32bit with a low bound of 1. Compared with "negsub" below, it shows that
    // signedness follows the low bound: is_signed holds for -5..5 but not for 1..10, although both
    // are s32bit.
    add("subrange", ord(s32bit, 1, 10));
    add("negsub", ord(s32bit, -5, 5));
    tenumdef* e = enumeration({"A", "B", "C"});
    add("enum", e);
    tenumdef* ne = enumeration({"M", "Z", "P"});
    // The three elements are numbered from 0, so the range becomes -1..2. The negative minimum is
    // what puts "negenum" into the is_signed row while "enum" stays out; RangesMasksAndWholeRanges
    // reads the same bounds back.
    ne->setmin(-1);
    add("negenum", ne);
    add("single", s32floattype);
    add("double", s64floattype);
    add("extended", s80floattype);
    add("cextended", sc80floattype);
    add("comp", own(cfloatdef.create(s64comp, false)));
    add("floatcurrency", own(cfloatdef.create(s64currency, false)));
    add("short", cshortstringtype);
    add("openstr", openshortstringtype);
    add("long", clongstringtype);
    add("ansi", cansistringtype);
    // Counts as an ansistring just as "ansi" does, but of the two it alone is expected to be a raw
    // byte string. The value 65535 given here is what the sample brings to that distinction.
    add("raw", own(cstringdef.createansi(65535, false)));
    add("wide", own(cstringdef.createwide(false)));
    add("unicode", cunicodestringtype);
    add("pointer", voidpointertype);
    add("pchar", charpointertype);
    add("pwidechar", widecharpointertype);
    add("pint", pointer_to(s32inttype));
    // This pointer and the next one both point to ten chars and differ in the low bound of the
    // array, 0 against 1. The is_pchar row holds for the zero-based one and not for the other.
    add("p_arr0", pointer_to(array_of(0, 9, cansichartype, u8inttype)));
    add("p_arr1", pointer_to(array_of(1, 10, cansichartype, u8inttype)));
    add("arr0char", array_of(0, 9, cansichartype, u8inttype));
    add("arr1char", array_of(1, 10, cansichartype, u8inttype));
    add("arrwchar", array_of(0, 9, cwidechartype, u8inttype));
    // Indexed by a signed type from -1, so is_signed holds for the array itself. The samples
    // indexed by u8inttype are not signed, whatever their elements are: "arrsingle" is left out of
    // that row.
    add("arrsigned", array_of(-1, 1, s32inttype, s8inttype));
    add("openchar", openchararraytype);
    add("openwchar", open_array_of(cwidechartype));
    add("openint", open_array_of(s32inttype));
    add("dynarr", special_array(arr_dynamic, u8inttype));
    add("arrconst", special_array(arr_array_of_const, u8inttype));
    add("arrctor", special_array(arr_constructor, u8inttype));
    add("variantarr", special_array(arr_variant, cvarianttype));
    // The bit-packed option is added to an otherwise ordinary array, so this sample belongs to
    // is_packed_array and still to is_normal_array, is_zero_based_array and is_vector.
    tarraydef* packed = array_of(0, 7, pasbool1type, u8inttype);
    packed->array_options.include(arr_bitpacked);
    add("packedbool", packed);
    add("arrsingle", array_of(0, 3, s32floattype, u8inttype));
    add("arrrec", array_of(0, 1, record_of("TInner", {u8inttype}), u8inttype));
    // A set over the three enumeration values, to stand against the 0..255 set on the next line.
    // Both satisfy is_set, but the first alone is a small set, and OperandSizes gives it OS_32
    // where the large one gets OS_NO.
    add("set1", own(csetdef.create(e, 0, 2, false)));
    add("bigset", own(csetdef.create(u8inttype, 0, 255, false)));
    add("rec", record_of("TRec", {s32inttype, s32inttype}));
    auto* pst = new trecordsymtable("TPacked", -2, 1);
    add("packedrec", own(crecorddef.create("TPacked", pst)));
    add("variant", cvarianttype);
    add("methodptr", procvar(po_method_pointer));
    add("block", procvar(po_c_block));
    add("plainproc", procvar(po_none));
    add("text", own(cfiledef.createtext()));
    add("formal", cformaltype);
  }

  // Holds plain pointers and deletes nothing. Being a sorted map, it is walked in name order, so
  // failures come out in the same order on each run, whatever the order of the add calls.
  std::map<std::string, tdef*> samples_;
};

using tpredicate = bool (*)(const tdef*);

// One predicate with the complete list of samples it accepts. A sample missing from the list is
// asserted to be false, not skipped, so whoever adds a sample to the fixture must decide for each
// row whether its name belongs there.
struct PredicateRow {
  const char* name;
  tpredicate predicate;
  const char* trues;  // the samples it holds for, blank-separated
};

// Neighbouring rows are meant to be compared: is_32bit adds the 32-bit booleans to is_32bitint,
// is_real leaves out "cextended" which is_real_or_cextended takes in, and is_vector drops "arrrec"
// from the normal arrays. An empty list means that the predicate holds for no sample. The samples
// "u128", "rec", "plainproc", "text" and "formal" stand in no row, so each predicate must refuse
// them.
const PredicateRow predicate_rows[] = {
    {"is_ordinal", is_ordinal,
     "u8 s8 u16 s16 u32 s32 u64 s64 s24 bool1 bool8p bool16p bool32p bool64p bytebool wordbool longbool "
     "qwordbool "
     "char widechar subrange negsub enum negenum"},
    {"is_integer", is_integer, "u8 s8 u16 s16 u32 s32 u64 s64 s24 subrange negsub"},
    {"is_boolean", is_boolean, "bool1 bool8p bool16p bool32p bool64p bytebool wordbool longbool qwordbool"},
    {"is_pasbool", is_pasbool, "bool1 bool8p bool16p bool32p bool64p"},
    {"is_cbool", is_cbool, "bytebool wordbool longbool qwordbool"},
    {"is_void", is_void, "void"},
    {"is_char", is_char, "char"},
    {"is_widechar", is_widechar, "widechar"},
    {"is_anychar", is_anychar, "char widechar"},
    {"is_16bit", is_16bit, "u16 s16 bool16p wordbool widechar"},
    {"is_32bitint", is_32bitint, "u32 s32 subrange negsub"},
    {"is_32bit", is_32bit, "u32 s32 subrange negsub bool32p longbool"},
    {"is_64bitint", is_64bitint, "u64 s64"},
    {"is_64bit", is_64bit, "u64 s64 bool64p qwordbool currency"},
    {"is_nativeint", is_nativeint, "u64 s64"},
    {"is_nativeord", is_nativeord, "u64 s64 bool64p qwordbool currency"},
    {"is_nativeuint", is_nativeuint, "u64"},
    {"is_oversizedint", is_oversizedint, ""},
    {"is_oversizedord", is_oversizedord, ""},
    {"is_signed", is_signed,
     "s8 s16 s32 s64 s24 negsub negenum bytebool wordbool longbool qwordbool currency arrsigned openchar "
     "openwchar "
     "openint dynarr arrconst arrctor variantarr"},
    {"is_fpu", is_fpu, "single double extended cextended comp floatcurrency"},
    {"is_single", is_single, "single"},
    {"is_double", is_double, "double"},
    {"is_extended", is_extended, "extended cextended"},
    {"is_real", is_real, "single double extended"},
    {"is_real_or_cextended", is_real_or_cextended, "single double extended cextended"},
    {"is_currency", is_currency, "currency"},
    {"is_string", is_string, "short openstr long ansi raw wide unicode"},
    {"is_shortstring", is_shortstring, "short openstr"},
    {"is_open_string", is_open_string, "openstr"},
    {"is_longstring", is_longstring, "long"},
    {"is_ansistring", is_ansistring, "ansi raw"},
    {"is_rawbytestring", is_rawbytestring, "raw"},
    {"is_widestring", is_widestring, "wide"},
    {"is_unicodestring", is_unicodestring, "unicode"},
    {"is_wide_or_unicode_string", is_wide_or_unicode_string, "wide unicode"},
    {"is_dynamicstring", is_dynamicstring, "ansi raw wide unicode"},
    {"is_pointer", is_pointer, "pointer pchar pwidechar pint p_arr0 p_arr1"},
    {"is_voidpointer", is_voidpointer, "pointer"},
    {"is_pchar", is_pchar, "pchar p_arr0"},
    {"is_pwidechar", is_pwidechar, "pwidechar"},
    {"is_stringlike", is_stringlike,
     "short openstr long ansi raw wide unicode char widechar pchar p_arr0 pwidechar arr0char arr1char "
     "arrwchar "
     "openchar openwchar"},
    {"is_dynamic_array", is_dynamic_array, "dynarr"},
    {"is_open_array", is_open_array, "openchar openwchar openint"},
    {"is_array_constructor", is_array_constructor, "arrctor"},
    {"is_variant_array", is_variant_array, "variantarr"},
    {"is_array_of_const", is_array_of_const, "arrconst"},
    {"is_special_array", is_special_array, "openchar openwchar openint dynarr arrconst arrctor variantarr"},
    {"is_normal_array", is_normal_array, "arr0char arr1char arrwchar arrsigned packedbool arrsingle arrrec"},
    {"is_zero_based_array", is_zero_based_array, "arr0char arrwchar packedbool arrsingle arrrec"},
    {"is_packed_array", is_packed_array, "packedbool"},
    {"is_chararray", is_chararray, "arr0char arr1char"},
    {"is_widechararray", is_widechararray, "arrwchar"},
    {"is_open_chararray", is_open_chararray, "openchar"},
    {"is_open_widechararray", is_open_widechararray, "openwchar"},
    {"is_vector", is_vector, "arr0char arr1char arrwchar arrsigned packedbool arrsingle"},
    {"fits_in_mm_register", fits_in_mm_register, ""},
    {"is_mmx_able_array", is_mmx_able_array, ""},
    {"is_enum", is_enum, "enum negenum"},
    {"is_set", is_set, "set1 bigset"},
    {"is_smallset", is_smallset, "set1"},
    {"is_packed_record_or_object", is_packed_record_or_object, "packedrec"},
    {"is_automatable", is_automatable,
     "u8 s8 u16 s16 u32 s32 u64 s64 subrange negsub wordbool currency ansi raw wide unicode single double "
     "floatcurrency variant"},
    {"is_methodpointer", is_methodpointer, "methodptr"},
    {"is_block", is_block, "block"},
};

// Splits at any white space and gives an empty set for an empty string. Long lists in the table
// are written as adjacent literals that the language joins without a separator, so each piece but
// the last must end in a blank; otherwise "openchar" and "openwchar" would merge into one unknown
// word.
std::set<std::string> words(const char* s) {
  std::set<std::string> r;
  std::istringstream in(s);
  for (std::string w; in >> w;) r.insert(w);
  return r;
}

}  // namespace

// Checks each row in both directions: the predicate must hold for the listed samples and fail for
// all the others. With is_open_array, "openint" has to give true and "dynarr" false.
TEST_F(TypeVocabulary, EveryPredicateAgainstEverySample) {
  for (const PredicateRow& row : predicate_rows) {
    const std::set<std::string> trues = words(row.trues);
    // The loop that follows walks the samples and not the words, so a word that names no sample
    // would never be looked at there. This check reports it.
    for (const std::string& t : trues) EXPECT_TRUE(samples().count(t)) << row.name << ": no sample " << t;
    for (const auto& [name, def] : samples())
      EXPECT_EQ(row.predicate(def), trues.count(name) == 1) << row.name << "(" << name << ")";
    // A null type has to be answered with false, which means a predicate must test its argument
    // before reading a field of it.
    EXPECT_FALSE(row.predicate(nullptr)) << row.name << "(nil)";
  }
}

TEST_F(TypeVocabulary, UnivParametersRoutinesAndEqualIntegers) {
  // Lists the exceptions, the opposite of the predicate table: a sample that is not named here
  // must be valid. Open arrays are refused whatever their element type, while the dynamic array
  // and the array of const are accepted.
  const std::set<std::string> invalid = {"openchar", "openwchar", "openint", "void", "formal"};
  for (const auto& [name, def] : samples())
    EXPECT_EQ(is_valid_univ_para_type(def), invalid.count(name) == 0) << name;

  // One routine is changed step by step, so each expectation rests on all the assignments before
  // it and the order matters. When the kind becomes constructor, the result type is still
  // s32inttype, which shows that a constructor passes in spite of its result. The last step then
  // adds a parameter to that same constructor and makes it fail.
  tprocdef* bare = own(cprocdef.create(2, false));
  bare->result_def = voidtype;
  EXPECT_TRUE(is_bareprocdef(bare));
  bare->result_def = s32inttype;
  EXPECT_FALSE(is_bareprocdef(bare)) << "a function";
  bare->routine_kind = potype_constructor;
  EXPECT_TRUE(is_bareprocdef(bare)) << "a constructor";
  bare->max_param_count = 1;
  EXPECT_FALSE(is_bareprocdef(bare)) << "a parameter";

  // For the ordinary kinds the storage kind decides and the bounds do not, so 1..10 stored as
  // s32bit equals the full 32-bit type. Custom widths share one kind, so there the bounds must
  // match: -8388608..8388607 equals s24inttype, but not u24inttype.
  EXPECT_TRUE(are_equal_ints(s32inttype, sample("subrange")));
  EXPECT_FALSE(are_equal_ints(s32inttype, u32inttype));
  EXPECT_FALSE(are_equal_ints(pasbool1type, pasbool1type)) << "not an integer";
  EXPECT_TRUE(are_equal_ints(s24inttype, ord(customint, -8388608, 8388607)));
  EXPECT_FALSE(are_equal_ints(s24inttype, u24inttype)) << "custom widths of other ranges";
}

TEST_F(TypeVocabulary, CurrencyIsTheKindOfTheBuiltinCurrencyType) {
  EXPECT_FALSE(is_currency(sample("floatcurrency")));
  tdef* saved = s64currencytype;
  // Points the global at a floating point type to show that is_currency then raises an internal
  // error, rather than answering false. The sample still refers to the original ordinal type,
  // since the map was filled in SetUp before this change. The global is put back at the end,
  // because later uses of the currency type read the same variable.
  s64currencytype = s64floattype;
  expect_internalerror(200304222, [&] { is_currency(sample("currency")); });
  s64currencytype = saved;
}

// ---------------------------------------------------------------------------
// Ranges and integer types

TEST_F(TypeVocabulary, SmallestIntegerTypeOfARange) {
  struct Row {
    Tconstexprint low, high;
    // The address of the type variable; the loop dereferences it to get the type itself.
    tdef* const* expected;
  };
  // Where a signed and an unsigned type of the same width both hold the range, the signed one is
  // expected: 0..127 gives s8inttype, and 0..128 is the first range from zero to need u8inttype. A
  // negative low bound with a high bound of 255 moves up to s16inttype. No 64-bit type holds
  // -1..2^63, and the expected answer for it is u64inttype.
  const Row rows[] = {
      {0, 255, &u8inttype},
      {0, 127, &s8inttype},
      {-128, 127, &s8inttype},
      {-1, 255, &s16inttype},
      {0, 65535, &u16inttype},
      {-32769, 0, &s32inttype},
      {0, uint64_t{4294967295}, &u32inttype},
      {-1, uint64_t{4294967295}, &s64inttype},
      {INT64_MIN, 0, &s64inttype},
      {0, ~uint64_t{0}, &u64inttype},
      {-1, uint64_t{1} << 63, &u64inttype},
      // Non-negative ranges at the rows' upper bounds.
      {0, 128, &u8inttype},
      {0, 2147483647, &s32inttype},
      {0, INT64_MAX, &s64inttype},
      {0, uint64_t{1} << 63, &u64inttype},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(range_to_type(r.low, r.high), *r.expected) << tostr(r.low) << ".." << tostr(r.high);
    // Both functions must agree on each range. The cast to torddef holds because all the expected
    // types in the rows are integer types, so a new row must name one as well.
    EXPECT_EQ(range_to_basetype(r.low, r.high), static_cast<torddef*>(*r.expected)->ordtype);
  }
  // A single value is treated like a narrow range: 300 is too large for a byte and goes to the
  // signed 16-bit type, ahead of the unsigned one that would hold it too.
  EXPECT_EQ(int_to_type(300), s16inttype);
  EXPECT_EQ(int_to_type(-1), s8inttype);
}

TEST_F(TypeVocabulary, FittingConstantsWithTheRangeMessages) {
  tdef* subrange = ord(s32bit, 1, 10);
  tdef* abc = enumeration({"A", "B", "C"});
  struct Row {
    const char* what;
    tdef* todef;
    Tconstexprint value;
    tperformrangecheck check;
    Tconstexprint expected;
    // Checked apart from the value, because a value can stay the same and still change its
    // signedness: 200 goes in unsigned and comes out signed for a smallint.
    bool expected_signed;
    std::vector<Shown> messages;
  };
  // Builds the expected message from its number and the three values as text. The wording is the
  // same for 4109 and 4110, so the number is what tells the two apart in a row.
  auto msg = [](int32_t nr, const char* v, const char* l, const char* h) {
    return Shown{nr, std::string("Range check error while evaluating constants (") + v + " must be between " +
                         l + " and " + h + ")"};
  };
  // A value that is too large is cut to the storage size of the target, not to its bounds: 300
  // becomes 300 - 256 = 44 in a byte, while 20 stays 20 in the subrange 1..10, since it fits the
  // storage. The check mode changes the message and not the result, as the four rows for 300 show.
  // An explicit conversion stays silent when the bits fit the target size, so 255 to a shortint
  // gives -1 and -1 to a word gives 65535 without a message.
  const Row rows[] = {
      {"300 to a byte", u8inttype, 300, rc_default, 44, false, {msg(4110, "300", "0", "255")}},
      {"300 to a byte, checked", u8inttype, 300, rc_yes, 44, false, {msg(4109, "300", "0", "255")}},
      {"300 to a byte, internal", u8inttype, 300, rc_no, 44, false, {}},
      {"300 to a byte, explicit", u8inttype, 300, rc_explicit, 44, false, {msg(4110, "300", "0", "255")}},
      {"255 to a shortint, explicit", s8inttype, 255, rc_explicit, -1, true, {}},
      {"2 to a boolean, explicit", pasbool1type, 2, rc_explicit, 2, false, {}},
      {"5 to an enumeration", abc, 5, rc_default, 5, false, {msg(4109, "5", "0", "2")}},
      {"-1 to a shortint", s8inttype, -1, rc_default, -1, true, {}},
      {"-1 to a word, explicit", u16inttype, -1, rc_explicit, 65535, false, {}},
      {"-1 to a qword, explicit", u64inttype, -1, rc_explicit, ~uint64_t{0}, false, {}},
      {"the smallest int64", s64inttype, INT64_MIN, rc_yes, INT64_MIN, true, {}},
      {"20 to a subrange", subrange, 20, rc_default, 20, false, {msg(4110, "20", "1", "10")}},
      // Inside the range the value stays and takes the type's signedness.
      {"7 to a subrange", subrange, 7, rc_yes, 7, false, {}},
      {"a signed 5 to a byte", u8inttype, 5, rc_yes, 5, false, {}},
      {"an unsigned 200 to a smallint", s16inttype, uint64_t{200}, rc_yes, 200, true, {}},
      {"-128 to a shortint", s8inttype, -128, rc_yes, -128, true, {}},
      {"the largest cardinal", u32inttype, uint64_t{4294967295u}, rc_yes, uint64_t{4294967295u}, false, {}},
      {"the smallest longint", s32inttype, int64_t{-2147483647 - 1}, rc_yes, int64_t{-2147483647 - 1}, true, {}},
      {"the largest qword", u64inttype, ~uint64_t{0}, rc_yes, ~uint64_t{0}, false, {}},
      {"the largest int64, unsigned", s64inttype, uint64_t{INT64_MAX}, rc_yes, INT64_MAX, true, {}},
      {"the largest qword to an int64", s64inttype, ~uint64_t{0}, rc_default, -1, true,
       {msg(4110, "18446744073709551615", "-9223372036854775808", "9223372036854775807")}},
  };
  for (const Row& r : rows) {
    // Messages pile up over calls, and each row compares the whole list, so a row would otherwise
    // also see the messages of the rows before it.
    numbered.clear();
    // adaptrange changes its argument in place, so it works on a copy and the row stays constant.
    Tconstexprint v = r.value;
    adaptrange(r.todef, v, r.check);
    EXPECT_TRUE(v == r.expected) << r.what << ": " << tostr(v);
    EXPECT_EQ(v.is_signed, r.expected_signed) << r.what;
    EXPECT_EQ(shown(), r.messages) << r.what;
  }
  // The three flags: internal, explicit, range checking.
  struct FlagRow {
    // The rows show which flag wins. Internal silences the message even with both other flags set;
    // explicit comes before range checking and gives 4110; range checking alone gives 4109; no
    // flag at all gives 4110 again. The value is cut to 44 in all four cases.
    bool internal, isexplicit, rangecheck;
    int32_t nr;
  };
  for (const FlagRow& f : {FlagRow{true, true, true, 0}, FlagRow{false, true, true, 4110},
                           FlagRow{false, false, true, 4109}, FlagRow{false, false, false, 4110}}) {
    numbered.clear();
    Tconstexprint v = 300;
    adaptrange(u8inttype, v, f.internal, f.isexplicit, f.rangecheck);
    // Zero stands for no message. The list is tested for being empty first, because its first
    // element is read only when there is one.
    EXPECT_EQ(shown().empty() ? 0 : shown()[0].nr, f.nr);
    EXPECT_TRUE(v == Tconstexprint(44));
  }
}

TEST_F(TypeVocabulary, RangesMasksAndWholeRanges) {
  Tconstexprint l, h;
  // For an array the range is that of its index, here 1..10, and not that of its u8 elements. An
  // undefined type gets the whole int64 range, so that it does not fail as the floating point type
  // below does.
  getrange(array_of(1, 10, u8inttype, u8inttype), l, h);
  EXPECT_TRUE(l == Tconstexprint(1) && h == Tconstexprint(10));
  getrange(own(cundefineddef.create(false)), l, h);
  EXPECT_TRUE(l == Tconstexprint(INT64_MIN) && h == Tconstexprint(INT64_MAX));
  getrange(sample("negenum"), l, h);
  EXPECT_TRUE(l == Tconstexprint(-1) && h == Tconstexprint(2));
  expect_internalerror(200611054, [&] { getrange(s64floattype, l, h); });
  // Unlike getrange, which raises an internal error for the same type, get_min_value answers 0 for
  // a type without a range.
  EXPECT_TRUE(get_min_value(s64floattype) == Tconstexprint(0));

  struct MaskRow {
    tdef* def;
    tdef* rangedef;
    Tconstexprint mask;
    int32_t size;
  };
  tdef* undefined = own(cundefineddef.create(false));
  // The mask has all bits set over the size of the range type: 255 for one byte, 65535 for two, -1
  // for eight. The array row yields its index type u16inttype with size 2, although its elements
  // are single bytes. An undefined type falls back to sizesinttype.
  for (const MaskRow& m :
       {MaskRow{u8inttype, u8inttype, 255, 1}, MaskRow{s64inttype, s64inttype, -1, 8},
        MaskRow{array_of(0, 3, u8inttype, u16inttype), u16inttype, 65535, 2},
        MaskRow{sample("enum"), sample("enum"), 255, 1}, MaskRow{undefined, sizesinttype, -1, 8}}) {
    // Starts at null and size 0, which no row expects, so a call that left these outputs unwritten
    // would be noticed.
    const tdef* rangedef = nullptr;
    Tconstexprint mask;
    int32_t size = 0;
    getrangedefmasksize(m.def, rangedef, mask, size);
    EXPECT_EQ(rangedef, m.rangedef);
    EXPECT_TRUE(mask == m.mask) << tostr(mask);
    EXPECT_EQ(size, m.size);
  }
  const tdef* rd;
  Tconstexprint mask;
  int32_t size;
  // The two codes separate the two reasons for failing: an ordinal type whose width has no mask,
  // and a type that has no range at all.
  expect_internalerror(2019062305, [&] { getrangedefmasksize(s24inttype, rd, mask, size); });
  expect_internalerror(2019062306, [&] { getrangedefmasksize(cshortstringtype, rd, mask, size); });

  for (tdef* d : {u8inttype, s8inttype, u16inttype, s32inttype, u64inttype, s64inttype})
    EXPECT_TRUE(spans_entire_range(d)) << d->Typename();
  // Narrowed integers fail because of their bounds. The booleans and the enumeration are the full
  // types and are still expected to give false, so the answer is true for plain integer types and
  // not for every complete ordinal type.
  for (tdef* d : std::initializer_list<tdef*>{sample("subrange"), ord(u8bit, 0, 100), pasbool1type, bool8type,
                                              sample("enum")})
    EXPECT_FALSE(spans_entire_range(d)) << d->Typename();
  expect_internalerror(2019062203, [&] { spans_entire_range(s64floattype); });
  expect_internalerror(2019062204, [&] { spans_entire_range(s24inttype); });
}

TEST_F(TypeVocabulary, RangesWithinRanges) {
  tenumdef* e = static_cast<tenumdef*>(sample("enum"));
  // The first argument is the range that must lie inside the second: 0..255 fits in -32768..32767,
  // but not the other way round.
  EXPECT_TRUE(is_in_limit(u8inttype, s16inttype));
  EXPECT_FALSE(is_in_limit(s16inttype, u8inttype));
  EXPECT_FALSE(is_in_limit(u8inttype, e)) << "kinds differ";
  EXPECT_TRUE(is_in_limit(enum_subrange(e, 1, 2), e));
  EXPECT_FALSE(is_in_limit(e, enum_subrange(e, 1, 2)));
  // Sets are compared by the range of their elements, so 0..10 lies within 0..255 although both
  // have the same element type.
  auto* small = own(csetdef.create(u8inttype, 0, 10, false));
  auto* large = own(csetdef.create(u8inttype, 0, 255, false));
  EXPECT_TRUE(is_in_limit(small, large));
  EXPECT_FALSE(is_in_limit(large, small));
  // A type without bounds gives false even against itself, so the function cannot be used as a
  // test for equal types.
  EXPECT_FALSE(is_in_limit(cshortstringtype, cshortstringtype));
}

TEST_F(TypeVocabulary, IsoRangeTypes) {
  tenumdef* e = static_cast<tenumdef*>(sample("enum"));
  // Integer types widen to the default integer as long as it can hold them, which u32inttype still
  // satisfies and u64inttype does not. Subranges of chars, booleans and enumerations go back to
  // their full type instead: the chars 65..90 give cansichartype.
  EXPECT_EQ(get_iso_range_type(sample("subrange")), sinttype);
  EXPECT_EQ(get_iso_range_type(u32inttype), sinttype);
  EXPECT_EQ(get_iso_range_type(u64inttype), u64inttype) << "beyond the default integer";
  EXPECT_EQ(get_iso_range_type(cansichartype), cansichartype);
  EXPECT_EQ(get_iso_range_type(ord(uchar, 65, 90)), cansichartype);
  EXPECT_EQ(get_iso_range_type(ord(pasbool8, 0, 1)), pasbool8type);
  EXPECT_EQ(get_iso_range_type(ord(bool32bit, 0, 1)), bool32type);
  EXPECT_EQ(get_iso_range_type(enum_subrange(e, 1, 2)), e);
  // Ordinal types with no such range type raise one code, here void and the 128-bit integer, while
  // a type that is not ordinal raises another.
  expect_internalerror(2018010901, [&] { get_iso_range_type(voidtype); });
  expect_internalerror(2018010901, [&] { get_iso_range_type(s128inttype); });
  expect_internalerror(2018010701, [&] { get_iso_range_type(s64floattype); });
}

TEST_F(TypeVocabulary, CommonAndUnsignedIntegerTypes) {
  // A plain downcast without a check, so it may be given ordinal types only.
  auto o = [](tdef* d) { return static_cast<torddef*>(d); };
  struct Row {
    const char* what;
    torddef* a;
    torddef* b;
    bool keep;
    tdef* const* expected;
  };
  // The result has to hold both ranges together: -128..127 with 0..255 gives s16inttype. The keep
  // flag matters when that range starts at zero. For 0..10 and 0..20 it gives u8inttype with the
  // flag and s8inttype without, since 20 fits a signed byte. It also applies to signed storage
  // whose bounds are not negative, so 0..5 and 0..200 in s32bit give u8inttype.
  const Row rows[] = {
      {"two bytes, kept", ord(u8bit, 0, 10), ord(u8bit, 0, 20), true, &u8inttype},
      {"two bytes", ord(u8bit, 0, 10), ord(u8bit, 0, 20), false, &s8inttype},
      {"shortint and byte", o(s8inttype), o(u8inttype), true, &s16inttype},
      {"two longwords, kept", o(u32inttype), o(u32inttype), true, &u32inttype},
      {"byte and word, kept", ord(u16bit, 0, 100), ord(u8bit, 0, 50), true, &u8inttype},
      {"byte and a signed subrange, kept", ord(u8bit, 200, 255), ord(s16bit, 0, 10), true, &u8inttype},
      {"two signed subranges above zero, kept", ord(s32bit, 0, 5), ord(s32bit, 0, 200), true, &u8inttype},
      {"signed subranges above zero, kept, into a word", ord(s32bit, 0, 5), ord(s32bit, 0, 40000), true,
       &u16inttype},
      {"two words into a smallint, kept", ord(u16bit, 0, 1000), ord(u16bit, 0, 2000), true, &u16inttype},
      {"two words into a smallint", ord(u16bit, 0, 1000), ord(u16bit, 0, 2000), false, &s16inttype},
      {"two longwords into a longint, kept", ord(u32bit, 0, 100000), ord(u32bit, 0, 1), true, &u32inttype},
      {"int64 and qword", o(s64inttype), o(u64inttype), true, &u64inttype},
      {"byte and the default integer", o(u8inttype), o(sinttype), false, &s64inttype},
  };
  for (const Row& r : rows) EXPECT_EQ(get_common_intdef(r.a, r.b, r.keep), *r.expected) << r.what;

  // The storage width is kept and the bounds are ignored: "negsub" covers -5..5 but is stored in
  // 32 bits, so it gives u32inttype and not a byte type. An enumeration gives the unsigned type of
  // its size.
  EXPECT_EQ(get_unsigned_inttype(s32inttype), u32inttype);
  EXPECT_EQ(get_unsigned_inttype(sample("negsub")), u32inttype);
  EXPECT_EQ(get_unsigned_inttype(sample("enum")), u8inttype);
  EXPECT_EQ(get_unsigned_inttype(s64inttype), u64inttype);
  expect_internalerror(2016062001, [&] { get_unsigned_inttype(cshortstringtype); });
}

TEST_F(TypeVocabulary, NotOfOrdinalConstants) {
  struct Row {
    const char* what;
    tdef* def;
    Tconstexprint value;
    // When this is false, the call must leave both the value and the type as they were, which is
    // why those rows repeat the input as the expected value.
    bool folds;
    Tconstexprint expected;
    bool expected_signed;
    tdef* const* resultdef;  // none: the type is kept
  };
  // Pascal booleans turn False into 1, while C booleans turn it into -1, with all bits set.
  // Integers and chars are inverted as signed 64-bit numbers and take that type: 5 becomes -6, and
  // 65 becomes -66. A qword keeps its own type and stays unsigned, so 0 becomes the largest 64-bit
  // value instead of -1.
  const Row rows[] = {
      {"not True", pasbool1type, 1, true, 0, false, nullptr},
      {"not False", pasbool1type, 0, true, 1, false, nullptr},
      {"not of a boolean 2", pasbool8type, 2, true, 0, false, nullptr},
      {"not of a boolean 256", pasbool16type, 256, true, 1, false, nullptr},
      {"not of a C boolean 0", bool8type, 0, true, -1, true, nullptr},
      {"not of a C boolean 5", bool32type, 5, true, 0, true, nullptr},
      {"not of a byte 0", u8inttype, 0, true, -1, true, &s64inttype},
      {"not of a longint 5", s32inttype, 5, true, -6, true, &s64inttype},
      {"not of a char", cansichartype, 65, true, -66, true, &s64inttype},
      {"not of a qword 0", u64inttype, 0, true, ~uint64_t{0}, false, nullptr},
      {"currency", s64currencytype, 1, false, 1, true, nullptr},
      {"custom width", s24inttype, 1, false, 1, true, nullptr},
      {"int128", s128inttype, 1, false, 1, true, nullptr},
      {"void", voidtype, 1, false, 1, true, nullptr},
      {"an enumeration", sample("enum"), 1, false, 1, true, nullptr},
      {"a float", s64floattype, 1, false, 1, true, nullptr},
  };
  for (const Row& r : rows) {
    Tconstexprint v = r.value;
    // The type is passed by reference as well as the value and may be replaced by the call, so a
    // local copy is used and compared at the end with the row's result type, or with the original
    // type if none is given.
    tdef* def = r.def;
    EXPECT_EQ(calc_not_ordvalue(v, def), r.folds) << r.what;
    EXPECT_TRUE(v == r.expected) << r.what << ": " << tostr(v);
    EXPECT_EQ(v.is_signed, r.expected_signed) << r.what;
    EXPECT_EQ(def, r.resultdef ? *r.resultdef : r.def) << r.what;
  }
}

// ---------------------------------------------------------------------------
// Operand sizes and run-time type kinds

TEST_F(TypeVocabulary, OperandSizes) {
  struct Row {
    const char* what;
    tdef* def;
    TCgSize size;
  };
  auto* class_def = own(cobjectdef.create(odt_class, "TC", nullptr, false));
  // The width comes from the storage and the sign from the low bound, so 0..255 in a longint is
  // OS_32 and -5..5 is OS_S32. Records and arrays get an integer size when their bytes match one:
  // 8 bytes give OS_64, 3 bytes give OS_NO. string[7] is 8 bytes with its length byte, hence
  // OS_64. Among arrays of singles, one element gives OS_M32 and four give OS_M128, but two are
  // handled as the 8-byte integer size.
  const Row rows[] = {
      {"byte", u8inttype, OS_8},
      {"shortint", s8inttype, OS_S8},
      {"signed subrange", sample("negsub"), OS_S32},
      {"subrange 0..255 of a longint", ord(s32bit, 0, 255), OS_32},
      {"bytebool", bool8type, OS_S8},
      {"boolean", pasbool1type, OS_8},
      {"char", cansichartype, OS_8},
      {"widechar", cwidechartype, OS_16},
      {"currency", s64currencytype, OS_S64},
      {"void", voidtype, OS_NO},
      {"enumeration", sample("enum"), OS_8},
      {"small set", sample("set1"), OS_32},
      {"set of byte", sample("bigset"), OS_NO},
      {"single", s32floattype, OS_F32},
      {"double", s64floattype, OS_F64},
      {"extended", s80floattype, OS_F80},
      {"comp", sample("comp"), OS_C64},
      {"pointer", voidpointertype, OS_64},
      {"short string", cshortstringtype, OS_NO},
      {"string[7]", shortstr(7), OS_64},
      {"ansistring", cansistringtype, OS_64},
      {"3-byte record", record_of("T3", {u8inttype, u16inttype}), OS_NO},
      {"8-byte record", sample("rec"), OS_64},
      {"16-byte record", record_of("T16", {s64inttype, s64inttype}), OS_128},
      {"class", class_def, OS_64},
      {"open array", sample("openint"), OS_NO},
      {"array of const", sample("arrconst"), OS_NO},
      {"dynamic array", sample("dynarr"), OS_64},
      {"array of 8 bytes", array_of(0, 7, u8inttype), OS_64},
      {"array of 4 singles", sample("arrsingle"), OS_M128},
      {"array of 1 single", array_of(0, 0, s32floattype), OS_M32},
      {"array of 3 singles", array_of(0, 2, s32floattype), OS_NO},
      {"array of 1 double", array_of(0, 0, s64floattype), OS_M64},
      {"array of 2 doubles", array_of(0, 1, s64floattype), OS_M128},
      {"array of 2 singles", array_of(0, 1, s32floattype), OS_64},
      {"formal", cformaltype, OS_64},
      {"routine variable", sample("plainproc"), OS_64},
      {"method pointer", sample("methodptr"), OS_128},
      {"text file", sample("text"), OS_NO},
      {"variant", cvarianttype, OS_NO},
  };
  for (const Row& r : rows) EXPECT_EQ(def_cgsize(r.def), r.size) << r.what;
  // Floating point emulated: the integer size of the bytes.
  current_settings.module_switches.include(ms_fpu_emulation);
  // The switch is set after the rows have run, because it changes answers they rely on: a double
  // moves from OS_F64 to OS_64, and four singles from OS_M128 to OS_128. An extended has no
  // integer size to move to and gives OS_NO.
  EXPECT_EQ(def_cgsize(s64floattype), OS_64);
  EXPECT_EQ(def_cgsize(s80floattype), OS_NO);
  EXPECT_EQ(def_cgsize(sample("arrsingle")), OS_128);
}

TEST_F(TypeVocabulary, VectorRegisterSizes) {
  // The size follows from the total number of bytes, whatever the element type: four singles and
  // sixteen bytes are both 128 bits, and eight doubles are 512. A type that is not a vector, such
  // as a longint or an array of records, gets the same answer as from def_cgsize.
  EXPECT_EQ(def_cgmmsize(sample("arrsingle")), OS_M128);
  EXPECT_EQ(def_cgmmsize(array_of(0, 15, u8inttype)), OS_M128);
  EXPECT_EQ(def_cgmmsize(array_of(0, 0, u8inttype)), OS_M8);
  EXPECT_EQ(def_cgmmsize(array_of(0, 0, s64floattype)), OS_M64);
  EXPECT_EQ(def_cgmmsize(array_of(0, 7, s64floattype)), OS_M512);
  EXPECT_EQ(def_cgmmsize(s32inttype), OS_S32);
  EXPECT_EQ(def_cgmmsize(sample("arrrec")), def_cgsize(sample("arrrec")));
  // A vector whose total size matches no register raises an internal error, where def_cgsize would
  // answer OS_NO. The code differs by element type: three bytes, three singles and three doubles
  // each raise their own, and an array of extended raises a fourth.
  expect_internalerror(2013060103, [&] { def_cgmmsize(array_of(0, 2, u8inttype)); });
  expect_internalerror(2017121400, [&] { def_cgmmsize(array_of(0, 2, s32floattype)); });
  expect_internalerror(2017121401, [&] { def_cgmmsize(array_of(0, 2, s64floattype)); });
  expect_internalerror(2017121402, [&] { def_cgmmsize(array_of(0, 1, s80floattype)); });

  // The way back from an operand size to an integer type, with the sign preserved. Sizes that are
  // not integers are refused, and so is OS_128.
  EXPECT_EQ(cgsize_orddef(OS_8), u8inttype);
  EXPECT_EQ(cgsize_orddef(OS_S16), s16inttype);
  EXPECT_EQ(cgsize_orddef(OS_64), u64inttype);
  EXPECT_EQ(cgsize_orddef(OS_S64), s64inttype);
  expect_internalerror(2012050401, [&] { cgsize_orddef(OS_F32); });
  expect_internalerror(2012050401, [&] { cgsize_orddef(OS_128); });
}

TEST_F(TypeVocabulary, RunTimeTypeKinds) {
  struct Row {
    const char* what;
    tdef* def;
    uint8_t kind;
  };
  // Each call makes a new object type that differs in its kind alone, so the rows for classes,
  // interfaces and helpers test nothing but that kind.
  auto obj = [&](tobjecttyp t) { return own(cobjectdef.create(t, "TO", nullptr, false)); };
  // Integers up to 32 bits share kind 1, while int64 and qword have 19 and 20. Currency is an
  // ordinal type here but has the same kind as a double, 4. Kind 0 is the answer for types without
  // a kind of their own, among them void, the 128-bit and custom widths, the file and the
  // Objective-C class, so 0 does not identify a type.
  const Row rows[] = {
      {"dynamic array", sample("dynarr"), 21},
      {"static array", sample("arr0char"), 12},
      {"record", sample("rec"), 13},
      {"pointer", voidpointertype, 29},
      {"byte", u8inttype, 1},
      {"longint", s32inttype, 1},
      {"qword", u64inttype, 20},
      {"int64", s64inttype, 19},
      {"boolean", pasbool1type, 18},
      {"bytebool", bool8type, 18},
      {"char", cansichartype, 2},
      {"widechar", cwidechartype, 17},
      {"currency", s64currencytype, 4},
      {"void", voidtype, 0},
      {"int128", s128inttype, 0},
      {"custom width", s24inttype, 0},
      {"short string", cshortstringtype, 7},
      {"long string", clongstringtype, 8},
      {"ansistring", cansistringtype, 9},
      {"wide string", sample("wide"), 10},
      {"unicode string", cunicodestringtype, 24},
      {"enumeration", sample("enum"), 3},
      {"class", obj(odt_class), 15},
      {"object", obj(odt_object), 16},
      {"COM interface", obj(odt_interfacecom), 14},
      {"dispatch interface", obj(odt_dispinterface), 14},
      {"CORBA interface", obj(odt_interfacecorba), 22},
      {"helper", obj(odt_helper), 26},
      {"Objective-C class", obj(odt_objcclass), 0},
      {"set", sample("set1"), 5},
      {"method pointer", sample("methodptr"), 6},
      {"routine variable", sample("plainproc"), 23},
      {"double", s64floattype, 4},
      {"class reference", own(cclassrefdef.create(obj(odt_class))), 28},
      {"variant", cvarianttype, 11},
      {"file", sample("text"), 0},
      {"formal", cformaltype, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(get_typekind(r.def), r.kind) << r.what;
}
