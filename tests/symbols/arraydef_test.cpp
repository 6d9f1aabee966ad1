// Array definitions: element counts and sizes with their limits for every
// kind (static, bit-packed, empty, open, dynamic, over a pointer),
// alignment, type names, mangled parameter names, copies, the reusable
// arrays of a module and the compiled-unit entry with the element table.
#include <limits>
#include <string>
#include <vector>

#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();

// A type of a given size.
class sizeddef : public tstoreddef {
 public:
  // Writes the size straight into savesize, so a test can have an element of 0 bytes or a
  // pointer-sized type without building a real definition of that kind.
  explicit sizeddef(int64_t sz) : tstoreddef(abstractdef, false) { savesize = sz; }
};

// Gives each test a few element types and puts its own definitions into three global system types.
// The globals are saved in SetUp and restored in TearDown, so that a later test does not see
// definitions belonging to this one.
class ArrayTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    byte_ = named("TByte", corddef.create(u8bit, 0, 255, true));
    int_ = named("TInt", corddef.create(s32bit, int64_t{-2147483647} - 1, 2147483647, true));
    // The ranges decide the packed width: 0..7 takes 3 bits and 0..1 takes 1 bit, although both
    // are stored as u8bit when not packed.
    bits3_ = named("TBits3", corddef.create(u8bit, 0, 7, true));
    bit1_ = named("TBit", corddef.create(u8bit, 0, 1, true));
    empty_ = new sizeddef(0);
    unstored_.insertdef(empty_);
    // The index type of the arrays built here. It spans all of int64, so the extreme bounds of the
    // size cases lie inside it.
    sint_ = corddef.create(s64bit, int64_min, int64_max, true);
    // The three saves must come before the assignments below, or TearDown would put back the
    // test's own types.
    saved_sizesint_ = sizesinttype;
    saved_u16_ = u16inttype;
    saved_voidpointer_ = voidpointertype;
    sizesinttype = sint_;
    u16inttype = corddef.create(u16bit, 0, 65535, true);
    // An untyped pointer (a pointer definition asks voidpointertype itself).
    voidpointertype = new sizeddef(8);
    unstored_.insertdef(voidpointertype);
  }
  void TearDown() override {
    sizesinttype = saved_sizesint_;
    u16inttype = saved_u16_;
    voidpointertype = saved_voidpointer_;
    RoundTripTest::TearDown();
  }

  // A type symbol of that name for def in the unit's table.
  template <class D>
  D* named(const std::string& n, D* def) {
    // Returns def with its own static type, so a definition can be created, named and kept in one
    // expression. The name is what gettypename shows; lookups after a round trip use it in upper
    // case.
    table().insert(ctypesym.create(n, def));
    return def;
  }

  // The options must be set before the element type, because setelementdef checks the size and
  // reports: a constructor or generic index is exempt only if it is already marked as such.
  tarraydef* array(int64_t lo, int64_t hi, tdef* element, tarraydefoptions options = {}) {
    tarraydef* a = carraydef.create(lo, hi, sint_);
    a->array_options = options;
    a->setelementdef(element);
    return a;
  }

  tdef* byte_ = nullptr;
  tdef* int_ = nullptr;
  tdef* bits3_ = nullptr;
  tdef* bit1_ = nullptr;
  tdef* empty_ = nullptr;
  tdef* sint_ = nullptr;

 private:
  // The test's own types, which have no compiled-unit entry.
  TSymtable unstored_{""};
  tdef* saved_sizesint_ = nullptr;
  tdef* saved_u16_ = nullptr;
  tdef* saved_voidpointer_ = nullptr;
};

// ---------------------------------------------------------------------------
// Counts and sizes

enum elementkind { BYTE, INT, BITS3, BIT1, EMPTY };

// One array and what it must answer. A size of -1 does not imply a message, since some kinds are
// exempt from the check, so the two are given separately.
struct SizeCase {
  const char* name;
  int64_t lo, hi;
  // Used as an index into the elements array of the test body, which must list the types in the
  // order of the enumeration.
  elementkind element;
  tarraydefoptions options;
  // 0 for an empty range, and also when the range holds too many elements: -1..int64_max has 2^63
  // + 1 and gives 0, while 0..int64_max has exactly 2^63 and is still counted.
  uint64_t count;
  int64_t size;   // -1: too large
  bool reported;  // setelementdef gives 05040
};

class ArraySizes : public ArrayTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ArraySizes, CountAndSize) {
  const SizeCase& c = GetParam();
  tdef* const elements[] = {byte_, int_, bits3_, bit1_, empty_};
  tarraydef* a = array(c.lo, c.hi, elements[c.element], c.options);
  EXPECT_EQ(a->elecount(), c.count);
  EXPECT_EQ(a->size(), c.size);
  // Looked at after both queries, so a reported array must have given its message exactly once,
  // and asking for the count or size must add none.
  EXPECT_EQ(texts(),
            c.reported ? std::vector<std::string>{"Data element too large"} : std::vector<std::string>{});
}

// The limits sit one step either side of int64_max. With 4-byte elements, 0..int64_max / 4 has
// 2^61 elements and so 2^63 bytes, one more than fits. With bytes, -1..int64_max - 2 has exactly
// int64_max elements and still fits. Bit-packed, ten elements of 3 bits are 30 bits, rounded up to
// 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArraySizes,
    ::testing::Values(
        SizeCase{"Static", -5, 5, INT, {}, 11, 44, false},
        SizeCase{"OneElement", 7, 7, BYTE, {}, 1, 1, false},
        // The decision for array[0..-1]: an empty static array, size 0, no error.
        SizeCase{"EmptyStatic", 0, -1, INT, {}, 0, 0, false},
        SizeCase{"EmptyStaticElsewhere", 10, 9, INT, {}, 0, 0, false},
        SizeCase{"ElementOfSizeZero", 0, 1000, EMPTY, {}, 1001, 0, false},
        SizeCase{"WholeInt64Range", int64_min, int64_max, BYTE, {}, 0, -1, true},
        SizeCase{"CountJustOverflows", -1, int64_max, BYTE, {}, 0, -1, true},
        SizeCase{"CountOfTheLargestSize", -1, int64_max - 2, BYTE, {}, uint64_t{int64_max}, int64_max, false},
        SizeCase{"CountPastTheSignedLimit", 0, int64_max, BYTE, {}, uint64_t{1} << 63, -1, true},
        SizeCase{"BytesPastTheLimit", 0, int64_max / 4, INT, {}, (uint64_t{1} << 61), -1, true},
        // The count decides, not where the range lies (array[MaxInt..MaxInt]).
        SizeCase{"LowBoundFarFromZero", -(int64_t{1} << 62), -(int64_t{1} << 62), INT, {}, 1, 4, false},
        SizeCase{"OneElementAtTheHighestIndex", int64_max, int64_max, INT, {}, 1, 4, false},
        SizeCase{"TwoElementsAtTheLowestIndexes", int64_min, int64_min + 1, INT, {}, 2, 8, false},
        // Bit-packed: bits rounded up to bytes.
        SizeCase{"BitpackedTenOfThreeBits", 0, 9, BITS3, {arr_bitpacked}, 10, 4, false},
        SizeCase{"BitpackedEightBits", 1, 8, BIT1, {arr_bitpacked}, 8, 1, false},
        SizeCase{"BitpackedNineBits", 1, 9, BIT1, {arr_bitpacked}, 9, 2, false},
        // Arrays whose range is no real bound are not checked.
        SizeCase{"ConstructorNotChecked", int64_min, int64_max, BYTE, {arr_constructor}, 0, -1, false},
        SizeCase{"GenericIndexNotChecked", int64_min, int64_max, BYTE, {arr_generic_index}, 0, -1, false},
        SizeCase{"Dynamic", 0, -1, INT, {arr_dynamic}, 0, 8, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ArrayTest, OpenArrayHasNoSize) {
  tarraydef* open = carraydef.create_openarray();
  open->setelementdef(int_);
  EXPECT_TRUE(open->is_open());
  EXPECT_EQ(open->low_range, 0);
  EXPECT_EQ(open->high_range, -1);
  // SetUp made sint_ the global sizesinttype.
  EXPECT_EQ(open->range_def, sint_);
  EXPECT_EQ(open->elecount(), 0u);
  EXPECT_TRUE(captured.empty());
  // The size of an open array is not known at compile time, so asking for it is an internal error
  // and not a size of 0.
  expect_internalerror(99080501, [&] { open->size(); });
  // An empty static array has the same range but a size.
  tarraydef* empty = array(0, -1, int_);
  EXPECT_FALSE(empty->is_open());
  EXPECT_EQ(empty->size(), 0);
}

TEST_F(ArrayTest, ArrayOverATypedPointer) {
  tpointerdef* p = cpointerdef.create(int_);
  tarraydef* a = carraydef.create_from_pointer(p);
  EXPECT_EQ(a->array_options, tarraydefoptions{arr_converted_pointer});
  EXPECT_EQ(a->elementdef(), int_);
  EXPECT_EQ(a->low_range, 0);
  // int64_max / 4 is 2^61 - 1 elements, so the last index is 2^61 - 2 and the whole array takes
  // 2^63 - 4 bytes.
  EXPECT_EQ(a->high_range, int64_max / 4 - 1);
  EXPECT_EQ(a->range_def, p->converted_pointer_to_array_range_type());
  EXPECT_EQ(a->size(), int64_max / 4 * 4) << "the largest multiple of the element size";
  // A pointed-to type of size 0 counts as 1.
  tarraydef* e = carraydef.create_from_pointer(cpointerdef.create(empty_));
  // Dividing by the real size would divide by zero. Counted as 1, the array gets int64_max
  // elements, the last at int64_max - 1.
  EXPECT_EQ(e->high_range, int64_max - 1);
  EXPECT_TRUE(captured.empty());
}

TEST_F(ArrayTest, ElementSizesOfTheRightKindOnly) {
  tarraydef* plain = array(0, 3, int_);
  tarraydef* packed = array(0, 3, bits3_, {arr_bitpacked});
  EXPECT_EQ(plain->elesize(), 4);
  EXPECT_EQ(packed->elepackedbitsize(), 3);
  // Each query accepts one kind of array only: bytes per element for plain arrays, bits per
  // element for bit-packed ones. The wrong one raises its own internal error.
  expect_internalerror(2006080101, [&] { packed->elesize(); });
  expect_internalerror(2006080102, [&] { plain->elepackedbitsize(); });
  tarraydef* noelement = carraydef.create(0, 3, sint_);
  EXPECT_EQ(noelement->elesize(), 0);
  EXPECT_EQ(noelement->size(), 0) << "before the element type is set";
}

TEST_F(ArrayTest, Alignment) {
  EXPECT_EQ(array(0, 3, int_)->alignment(), 4);
  EXPECT_EQ(array(0, 3, byte_)->alignment(), 1);
  EXPECT_EQ(array(0, -1, byte_, {arr_dynamic})->alignment(), 8) << "a pointer";
  // Bit-packed ordinals: the alignment of the integer that loads one element.
  EXPECT_EQ(array(0, 3, bits3_, {arr_bitpacked})->alignment(), 2);
  // A one-bit element never crosses a byte boundary. Of the three-bit elements above, the third
  // takes bits 6 to 8, so loading it needs two bytes.
  EXPECT_EQ(array(0, 7, bit1_, {arr_bitpacked})->alignment(), 1);
  EXPECT_EQ(array(0, 3, int_, {arr_vector})->alignment(), 16) << "a vector is aligned to its size";
}

TEST_F(ArrayTest, InitialisationAndPublishing) {
  tdef* ansi = named("TAnsi", cstringdef.createansi(0, true));
  // A dynamic array needs initialisation whatever its element is; a static one, as the cases below
  // show, needs it when its element does.
  EXPECT_TRUE(array(0, -1, int_, {arr_dynamic})->needs_inittable());
  EXPECT_TRUE(array(0, -1, int_, {arr_dynamic})->is_publishable());
  EXPECT_FALSE(array(0, 3, int_)->needs_inittable());
  EXPECT_FALSE(array(0, 3, int_)->is_publishable());
  EXPECT_TRUE(array(0, 3, ansi)->needs_inittable());
  trecorddef* rec = named("TRec", crecorddef.create("TRec", new trecordsymtable("TRec", 0, 0)));
  EXPECT_TRUE(array(0, 3, rec)->needs_separate_initrtti()) << "the element's answer";
  // Same element as the line above: the bit-packed option alone turns the answer to no.
  EXPECT_FALSE(array(0, 3, rec, {arr_bitpacked})->needs_separate_initrtti());
  EXPECT_FALSE(array(0, 3, int_)->needs_separate_initrtti());
}

TEST_F(ArrayTest, IntegerRegisterSuitability) {
  // The accepted arrays take 4 and 8 bytes. The refusals below differ in one respect each: a size
  // no integer register has, no elements, a dynamic or open kind, or an unsuitable element.
  EXPECT_TRUE(array(0, 3, byte_)->is_intregable());
  EXPECT_TRUE(array(0, 1, int_)->is_intregable());
  EXPECT_FALSE(array(0, 2, byte_)->is_intregable()) << "3 bytes";
  EXPECT_FALSE(array(0, 3, int_)->is_intregable()) << "16 bytes";
  EXPECT_FALSE(array(0, -1, byte_)->is_intregable()) << "empty";
  EXPECT_FALSE(array(0, -1, int_, {arr_dynamic})->is_intregable());
  tarraydef* open = carraydef.create_openarray();
  open->setelementdef(byte_);
  // The answer must come without asking for the size, which raises an internal error for an open
  // array.
  EXPECT_FALSE(open->is_intregable());
  // One single takes 4 bytes, a size that passes for bytes, so only the element type can be the
  // cause of the refusal.
  tdef* single = named("TSingle", cfloatdef.create(s32real, true));
  EXPECT_FALSE(array(0, 0, single)->is_intregable()) << "an element that does not fit an integer register";
  EXPECT_TRUE(internal_errors.empty());
}

// ---------------------------------------------------------------------------
// Names

struct NameCase {
  const char* name;
  int64_t lo, hi;
  // arr_open_array also selects how the array is created; lo and hi are then not used.
  tarraydefoptions options;
  // Indexes the array by a named enumeration, whose name is expected in place of the two bounds.
  bool enumindex;
  const char* expected;
};

class ArrayNames : public ArrayTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ArrayNames, TypeName) {
  const NameCase& c = GetParam();
  tarraydef* a;
  if (c.options.contains(arr_open_array)) {
    a = carraydef.create_openarray();
    // Added to what create_openarray has set, where the other branches replace the whole set.
    a->array_options += c.options;
  } else if (c.enumindex) {
    tenumdef* e = named("TColor", cenumdef.create());
    a = carraydef.create(c.lo, c.hi, e);
    a->array_options = c.options;
  } else {
    a = carraydef.create(c.lo, c.hi, sint_);
    a->array_options = c.options;
  }
  a->setelementdef(int_);
  EXPECT_EQ(a->gettypename(), c.expected);
}

// Several cases set two options to fix which one names the type: dynamic wins over open, array of
// const over open, and constant string over constructor. A constructor shows its element type only
// when it has elements and is not a variant one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrayNames,
    ::testing::Values(
        NameCase{"Static", 1, 10, {}, false, "Array[1..10] Of TInt"},
        NameCase{"Negative", -3, -1, {}, false, "Array[-3..-1] Of TInt"},
        NameCase{"EmptyStatic", 0, -1, {}, false, "Array[0..-1] Of TInt"},
        NameCase{"Bitpacked", 0, 9, {arr_bitpacked}, false, "BitPacked Array[0..9] Of TInt"},
        NameCase{"EnumerationIndex", 0, 2, {}, true, "Array[TColor] Of TInt"},
        NameCase{"Open", 0, -1, {arr_open_array}, false, "{Open} Array Of TInt"},
        NameCase{"Dynamic", 0, -1, {arr_open_array, arr_dynamic}, false, "{Dynamic} Array Of TInt"},
        NameCase{"ArrayOfConst", 0, -1, {arr_open_array, arr_array_of_const}, false, "Array Of Const"},
        NameCase{"EmptyConstructor", 0, -1, {arr_constructor}, false, "Array Of Const"},
        NameCase{
            "Constructor", 0, 2, {arr_constructor}, false, "{Array Of Const/Constant Open} Array of TInt"},
        NameCase{"VariantConstructor", 0, 2, {arr_constructor, arr_variant}, false, "Array Of Const"},
        NameCase{"ConstantString", 0, 4, {arr_constant_string, arr_constructor}, false, "Constant String"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ArrayTest, MangledParameterNames) {
  tarraydef* open = carraydef.create_openarray();
  open->setelementdef(int_);
  EXPECT_EQ(open->getmangledparaname(), "array_of_TINT");
  tarraydef* ofconst = carraydef.create_openarray();
  ofconst->array_options.include(arr_array_of_const);
  // No element type was set here, so the name must be found without asking for one.
  EXPECT_EQ(ofconst->getmangledparaname(), "array_of_const");
  tarraydef* nested = carraydef.create_openarray();
  nested->setelementdef(open);
  // The name is built from the element's own mangled name, so nesting repeats the prefix.
  EXPECT_EQ(nested->getmangledparaname(), "array_of_array_of_TINT");
  expect_internalerror(200204176, [&] { array(1, 10, int_)->getmangledparaname(); });
  // The range 0..-1 is also that of an open array, so the range alone must not let this one
  // through.
  expect_internalerror(200204176, [&] { array(0, -1, int_)->getmangledparaname(); });
}

// ---------------------------------------------------------------------------
// Copies and reusable arrays

TEST_F(ArrayTest, CopyTakesRangeOptionsAndElement) {
  // The whole int64 range is used because setting its element type gives a message. That message
  // is cleared next, so a second check made by the copy would show up in captured.
  tarraydef* a = array(int64_min, int64_max, byte_);
  captured.clear();
  auto* c = static_cast<tarraydef*>(a->getcopy());
  EXPECT_NE(c, a);
  EXPECT_EQ(c->low_range, a->low_range);
  EXPECT_EQ(c->high_range, a->high_range);
  EXPECT_EQ(c->range_def, a->range_def);
  EXPECT_EQ(c->elementdef(), byte_);
  EXPECT_TRUE(captured.empty()) << "the copy is not checked again";
  // This one has no element type, so copying must also work before one is set.
  tarraydef* open = carraydef.create_openarray();
  open->array_options.include(arr_bitpacked);
  auto* oc = static_cast<tarraydef*>(open->getcopy());
  EXPECT_EQ(oc->array_options, open->array_options);
  EXPECT_TRUE(oc->is_open()) << "a copy of an open array is open";
  EXPECT_NE(oc->symtable.get(), open->symtable.get()) << "each has its own element table";
}

TEST_F(ArrayTest, ReusableArraysAreSharedPerModule) {
  // Kept to compare with, as the first request has to create the array and must leave the stack as
  // it found it.
  TSymtablestack* stack = symtablestack;
  tarraydef* four = tarraydef::getreusable(int_, 4);
  EXPECT_EQ(symtablestack, stack) << "the table stack is given back";
  // The same element, count and options give the same definition. The next lines change one part
  // of that key at a time and must get another one.
  EXPECT_EQ(tarraydef::getreusable(int_, 4), four);
  EXPECT_NE(tarraydef::getreusable(int_, 5), four);
  EXPECT_NE(tarraydef::getreusable(byte_, 4), four);
  tarraydef* packed = tarraydef::getreusable_intern(int_, 4, {arr_bitpacked});
  EXPECT_NE(packed, four) << "the options belong to the key";
  EXPECT_EQ(packed->array_options, tarraydefoptions{arr_bitpacked});
  EXPECT_EQ(four->low_range, 0);
  EXPECT_EQ(four->high_range, 3);
  EXPECT_EQ(four->range_def, sizesinttype);
  EXPECT_EQ(four->elementdef(), int_);
  EXPECT_EQ(four->size(), 16);
  EXPECT_EQ(four->owner, int_->getreusablesymtab());
  // No elements: an empty static array, never an internal error.
  tarraydef* none = tarraydef::getreusable(int_, 0);
  EXPECT_FALSE(none->is_open());
  EXPECT_EQ(none->size(), 0);
  EXPECT_TRUE(internal_errors.empty());
}

TEST_F(ArrayTest, ReusableArrayNotFreedWhileUnregistered) {
  // Outside the interface part a new definition stays unregistered, which the assertion below
  // makes sure of; the no-free mark concerns that state only.
  unit->parsing_interface = false;
  tarraydef* a = tarraydef::getreusable_no_free(byte_, 2);
  ASSERT_FALSE(a->registered());
  EXPECT_TRUE(a->defoptions.contains(df_not_registered_no_free));
  tarraydef* b = tarraydef::getreusable(byte_, 3);
  b->register_def();
  // Both functions find the same array for the same key, so the no-free request meets an array
  // that is already registered and must leave its options alone.
  EXPECT_EQ(tarraydef::getreusable_no_free(byte_, 3), b);
  EXPECT_FALSE(b->defoptions.contains(df_not_registered_no_free))
      << "a registered array is freed with its table";
}

TEST_F(ArrayTest, ReusableArrayNeedsAModule) {
  // Reusable arrays are kept per module, so with no current module there is nowhere to look one up
  // or store it.
  set_current_module(nullptr);
  expect_internalerror(2011081301, [&] { tarraydef::getreusable(int_, 2); });
  // Put back before the test ends, so that TearDown runs with the module that SetUp left.
  set_current_module(unit);
}

// ---------------------------------------------------------------------------
// Compiled-unit entries

TEST_F(ArrayTest, EveryKindRoundTripsWithItsElementTable) {
  tenumdef* color = named("TColor", cenumdef.create());
  tarraydef* byenum = named("TByEnum", carraydef.create(0, 2, color));
  byenum->setelementdef(int_);
  // A definition local to the array type lives in its element table.
  tdef* local = corddef.create(u8bit, 0, 9, false);
  // Must be in the element table before roundtrip, which writes what the tables hold at that
  // moment.
  byenum->symtable->insertdef(local);
  tarraydef* packed = named("TPacked", array(-4, 5, bits3_, {arr_bitpacked}));
  tarraydef* empty = named("TEmpty", array(0, -1, int_));
  tarraydef* open = named("TOpen", carraydef.create_openarray());
  open->setelementdef(byte_);
  tarraydef* dyn = named("TDyn", carraydef.create_openarray());
  // A dynamic array starts as an open array and gets its option before the element type is set.
  dyn->array_options.include(arr_dynamic);
  dyn->setelementdef(int_);
  tarraydef* conv = named("TConv", carraydef.create_from_pointer(cpointerdef.create(int_)));
  roundtrip();

  struct Expect {
    const char* key;
    // The definition from before the round trip, used as the expected value for the loaded one.
    tarraydef* written;
  };
  for (const Expect& e : {Expect{"TBYENUM", byenum}, Expect{"TPACKED", packed}, Expect{"TEMPTY", empty},
                          Expect{"TOPEN", open}, Expect{"TDYN", dyn}, Expect{"TCONV", conv}}) {
    SCOPED_TRACE(e.key);
    auto* l = loaded_type<tarraydef>(e.key);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->low_range, e.written->low_range);
    EXPECT_EQ(l->high_range, e.written->high_range);
    EXPECT_EQ(l->array_options, e.written->array_options);
    EXPECT_EQ(l->elecount(), e.written->elecount());
    EXPECT_EQ(l->gettypename(), e.written->gettypename());
    // size() ends in an internal error for an open array, so it is compared for the other kinds
    // only.
    if (!e.written->is_open()) {
      EXPECT_EQ(l->size(), e.written->size());
    }
    ASSERT_NE(l->symtable, nullptr);
    EXPECT_EQ(l->symtable->kind, array_table);
    // The table must point back to the loaded array, not to the one that was written.
    EXPECT_EQ(l->symtable->owner_def, l);
  }
  auto* lenum = loaded_type<tarraydef>("TBYENUM");
  // References must lead to the definitions of the loaded unit. Comparing pointers shows this,
  // where comparing names would also accept the written ones.
  EXPECT_EQ(lenum->range_def, loaded_type("TCOLOR"));
  EXPECT_EQ(lenum->elementdef(), loaded_type("TINT"));
  ASSERT_EQ(lenum->symtable->defs.count(), 1);
  auto* llocal = lenum->symtable->defs.at<torddef>(0);
  // The upper bound 9 belongs to no other type of the test, so it identifies the local definition.
  EXPECT_EQ(llocal->high, Tconstexprint(int64_t{9}));
  EXPECT_EQ(llocal->owner, lenum->symtable.get());
  EXPECT_EQ(loaded_type<tarraydef>("TPACKED")->elementdef(), loaded_type("TBITS3"));
  // The empty static array and the open array stay apart after loading.
  EXPECT_FALSE(loaded_type<tarraydef>("TEMPTY")->is_open());
  EXPECT_EQ(loaded_type<tarraydef>("TEMPTY")->size(), 0);
  EXPECT_TRUE(loaded_type<tarraydef>("TOPEN")->is_open());
  // One pointer: the dynamic option was kept, so asking for the size raises no internal error.
  EXPECT_EQ(loaded_type<tarraydef>("TDYN")->size(), 8);
}

}  // namespace
