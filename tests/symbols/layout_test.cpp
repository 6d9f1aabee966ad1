// Record layout: field offsets, data size, record alignment and padding by
// packing mode (natural, packed, C, bit-packed, 68k Mac), field
// reordering, variant parts, single-field records and the lists of
// management operators.
#include <limits>
#include <string>
#include <vector>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// A type of a given size and alignment.
class sizeddef : public tstoreddef {
 public:
  // savesize takes the size directly, so tests can ask for sizes and alignments that no ordinary
  // type has, such as max - 4 with alignment 1, or 6 with alignment 6.
  sizeddef(int64_t sz, int32_t align) : tstoreddef(abstractdef, false), align_(align) { savesize = sz; }
  int32_t alignment() const override { return align_; }

 private:
  int32_t align_;
};

// The field types of the cases.
enum fieldtype {
  B,      // Byte
  W,      // Word
  L,      // LongInt
  Q,      // Int64
  SUB3,   // 0..7: 3 bits when bit-packed
  ARR1,   // array[0..0] of Byte: a byte-sized non-ordinal
  ARR3,   // array[0..2] of Byte
  REC5,   // a record packed to 1 of a LongInt and a Byte: size 5, alignment 4
  STATIC  // a static LongInt field (class variable)
};

class LayoutFixture : public RoundTripTest {
 public:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    // The layout depends on the C alignment limit and on the reorder switch. Both are pinned here,
    // so the expected numbers do not hang on the default settings; a test that needs another value
    // sets it itself, and TearDown restores the whole set.
    current_settings.alignment.c_record_max = 16;
    current_settings.optimizerswitches.exclude(cs_opt_reorder_fields);
    // The Byte type comes first, because array_of uses it as the index type.
    types_[B] = corddef.create(u8bit, 0, 255, true);
    types_[W] = corddef.create(u16bit, 0, 65535, true);
    types_[L] = corddef.create(s32bit, int64_t{-2147483647} - 1, 2147483647, true);
    types_[Q] = corddef.create(s64bit, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max(), true);
    // The range 0..7 needs 3 bits in a bit-packed record; in the other modes the same type takes a
    // whole byte.
    types_[SUB3] = corddef.create(u8bit, 0, 7, true);
    types_[ARR1] = array_of(types_[B], 0);
    types_[ARR3] = array_of(types_[B], 2);
    // Packing 1 puts the Byte straight after the LongInt: 4 + 1 = 5 bytes with no padding,
    // although the LongInt at offset 0 gives the record alignment 4. A size that is not a multiple
    // of the alignment is what leaves holes for the reordering cases to fill.
    auto* rec5 = new trecordsymtable("TRec5", 1, 0);
    types_[REC5] = crecorddef.create("TRec5", rec5);
    add(rec5, "A", types_[L]);
    add(rec5, "B", types_[B]);
    rec5->addalignmentpadding();
    types_[STATIC] = types_[L];
  }
  void TearDown() override {
    current_settings = saved_settings_;
    RoundTripTest::TearDown();
  }

  using RoundTripTest::captured;
  using RoundTripTest::table;

  tarraydef* array_of(tdef* element, int64_t high) {
    // high is the last index, not the count, so 0 gives one element and 2 gives three.
    tarraydef* a = carraydef.create(0, high, types_[B]);
    a->setelementdef(element);
    return a;
  }

  // A field of st, not laid out.
  static tfieldvarsym* field(tabstractrecordsymtable* st, const std::string& name, tdef* def) {
    tfieldvarsym* f = cfieldvarsym.create(name, vs_value, def, tvaroptions{});
    st->insert(f);
    return f;
  }
  // A field of st, laid out after the others.
  static tfieldvarsym* add(tabstractrecordsymtable* st, const std::string& name, tdef* def) {
    tfieldvarsym* f = field(st, name, def);
    st->addfield(f, vis_public);
    return f;
  }
  // A record of its own table in the unit's table.
  trecordsymtable* new_record(const std::string& name, int8_t mode, int8_t minalign = 0) {
    auto* st = new trecordsymtable(name, mode, minalign);
    crecorddef.create(name, st);
    return st;
  }
  tdef* type(fieldtype t) const { return types_[t]; }
  // An owned type of a given size and alignment.
  tdef* sized(int64_t size, int32_t align) {
    auto* d = new sizeddef(size, align);
    table().insertdef(d);
    return d;
  }

 private:
  tdef* types_[STATIC + 1] = {};
  tsettings saved_settings_;
};

// ---------------------------------------------------------------------------
// The table of layouts

struct LayoutCase {
  // Becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // 0 is natural alignment, a positive value is the packing, -1 is C, -2 bit-packed and -3 68k
  // Mac.
  int8_t mode;
  std::vector<fieldtype> fields;
  // A static field keeps -1, as it takes no room in the record. In bits, three SUB3 and a Word
  // stand at 0, 3, 6 and 9.
  std::vector<int64_t> offsets;  // in declaration order; bits when bit-packed
  // Bytes in every mode, padding included: the 9 + 16 = 25 bits of three SUB3 and a Word round up
  // to 4.
  int64_t size;
  // For packed records this follows from the offsets: with packing 1, a LongInt at 0 gives 4,
  // while a LongInt at 1 and a Word at 5 give 1.
  int32_t alignment;
  // Bytes added at the end: Byte, Int64, Byte ends at 17, so 7 more reach 24, the next multiple of
  // 8.
  uint16_t padding;
  // Reordered, the list REC5, L, B puts the Byte at 5, in the hole between the 5-byte record and
  // the LongInt at 8, and ends at 12. In declaration order the Byte lands at 12, and 13 bytes are
  // padded to 16. With ARR3 in the list as well, the array wins the hole because it fills all 3
  // bytes of it.
  bool reorder = false;  // ORDERFIELDS on and the list may be reordered
  // The least alignment of a field: with 4, the second of two Bytes goes to offset 4 even under
  // packing 1, while the record alignment stays 1.
  int8_t minalign = 0;
  // With 4, an Int64 after a Byte goes to offset 4 and the record is 12 bytes; with 16 it goes to
  // 8 and the record is 16.
  int32_t climit = 16;  // the C record alignment limit
};

class Layout : public LayoutFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, OffsetsSizeAndAlignment) {
  const LayoutCase& c = GetParam();
  current_settings.alignment.c_record_max = c.climit;
  if (c.reorder) current_settings.optimizerswitches.include(cs_opt_reorder_fields);
  trecordsymtable* st = new_record("TCase", c.mode, c.minalign);
  TJXObjectList list(false);
  // addfieldlist may change the order of list, so the declaration order is kept apart for the
  // comparison.
  std::vector<tfieldvarsym*> declared;
  for (size_t i = 0; i < c.fields.size(); ++i) {
    tfieldvarsym* f = field(st, "F" + std::to_string(i), type(c.fields[i]));
    // This must be set before addfieldlist, which gives static fields no offset.
    if (c.fields[i] == STATIC) f->symoptions.include(sp_static);
    declared.push_back(f);
    list.add(f);
  }
  st->addfieldlist(list, c.reorder);
  st->addalignmentpadding();
  std::vector<int64_t> offsets;
  for (tfieldvarsym* f : declared) offsets.push_back(f->fieldoffset);
  EXPECT_EQ(offsets, c.offsets);
  EXPECT_EQ(st->data_size, c.size);
  EXPECT_EQ(st->record_alignment, c.alignment);
  EXPECT_EQ(st->padding_size, c.padding);
  // front() is evaluated only when the check fails, that is, when a message exists.
  EXPECT_TRUE(captured.empty()) << captured.front();
}

// In the 68k Mac case two Bytes fill 0 and 1, the LongInt goes to the even offset 2, and the last
// Byte ends at 7, padded to 8. In BitpackedSubrangeThenArray the 3 bits are followed by a jump to
// bit 8, since an array must start on a byte, and the record takes 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        // Natural alignment: each field at its own alignment, padded to the record's.
        LayoutCase{"NaturalByteInt64Byte", 0, {B, Q, B}, {0, 8, 16}, 24, 8, 7},
        LayoutCase{"NaturalByteWordLongint", 0, {B, W, L}, {0, 2, 4}, 8, 4, 0},
        LayoutCase{"NaturalEmpty", 0, {}, {}, 0, 1, 0},
        LayoutCase{"NaturalStaticFieldIsNotLaidOut", 0, {B, STATIC, L}, {0, -1, 4}, 8, 4, 0},
        // Packed records: no field aligned beyond the packing value; the
        // record alignment follows where the fields really are.
        LayoutCase{"Packed2ByteInt64", 2, {B, Q}, {0, 2}, 10, 2, 0},
        LayoutCase{"Packed4ByteInt64Byte", 4, {B, Q, B}, {0, 4, 12}, 16, 4, 3},
        LayoutCase{"Packed1LongintByte", 1, {L, B}, {0, 4}, 5, 4, 0},
        LayoutCase{"Packed1ByteLongintWord", 1, {B, L, W}, {0, 1, 5}, 7, 1, 0},
        LayoutCase{"Packed1MinimumAlignment4", 1, {B, B}, {0, 4}, 5, 1, 0, false, 4},
        // 68k Mac: fields of more than a byte at even offsets, alignment 2.
        LayoutCase{"Mac68kByteByteLongintByte", -3, {B, B, L, B}, {0, 1, 2, 6}, 8, 2, 1},
        // C layout: the field alignment grows with the fields up to the C limit.
        LayoutCase{"CByteInt64", -1, {B, Q}, {0, 8}, 16, 8, 0},
        LayoutCase{"CByteWordByte", -1, {B, W, B}, {0, 2, 4}, 6, 2, 1},
        LayoutCase{"CLimit4ByteInt64", -1, {B, Q}, {0, 4}, 12, 4, 0, false, 0, 4},
        // Bit-packed: ordinals take their bits, anything else starts at the next byte.
        LayoutCase{"BitpackedSubrangeThenArray", -2, {SUB3, ARR1}, {0, 8}, 2, 1, 0},
        LayoutCase{"BitpackedSubrangesAndWord", -2, {SUB3, SUB3, SUB3, W}, {0, 3, 6, 9}, 4, 1, 0},
        LayoutCase{"BitpackedWordFirst", -2, {W, SUB3}, {0, 16}, 3, 2, 0},
        // Reordering: largest alignment first, holes filled with later fields.
        LayoutCase{"ReorderedByteInt64Byte", 0, {B, Q, B}, {8, 0, 9}, 16, 8, 6, true},
        LayoutCase{"ReorderedFillsAHole", 0, {REC5, L, B}, {0, 8, 5}, 12, 4, 0, true},
        LayoutCase{"ReorderedRepeatsPasses", 0, {REC5, L, B, W}, {0, 8, 5, 6}, 12, 4, 0, true},
        LayoutCase{"ReorderedSmallestGapWins", 0, {REC5, L, B, ARR3}, {0, 8, 12, 5}, 16, 4, 3, true},
        LayoutCase{"ReorderedStaticFieldStays", 0, {B, STATIC, Q}, {8, -1, 0}, 16, 8, 7, true},
        LayoutCase{"NotReorderedHasAHole", 0, {REC5, L, B}, {0, 8, 12}, 16, 4, 3}),
    [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Reordering needs both the caller's consent and the switch

TEST_F(LayoutFixture, ReorderingNeedsTheSwitchAndTheCaller) {
  // int64_offset tells the outcome: 8 when Byte, Int64, Byte stay in order, 0 when the Int64 is
  // moved to the front.
  struct Step {
    bool maybereorder, switched;
    int64_t int64_offset;
  };
  for (const Step& s : {Step{true, false, 8}, Step{false, true, 8}, Step{true, true, 0}}) {
    current_settings.optimizerswitches.set(cs_opt_reorder_fields, s.switched);
    trecordsymtable* st = new_record("T", 0);
    TJXObjectList list(false);
    for (fieldtype t : {B, Q, B}) list.add(field(st, "F" + std::to_string(list.count()), type(t)));
    st->addfieldlist(list, s.maybereorder);
    // A reorder changes the caller's list too, so the Int64 is then its first entry.
    EXPECT_EQ(list.at<tfieldvarsym>(s.int64_offset == 0 ? 0 : 1)->vardef, type(Q));
    EXPECT_EQ(static_cast<tfieldvarsym*>(st->find("F1"))->fieldoffset, s.int64_offset);
  }
}

TEST_F(LayoutFixture, ReorderedListKeepsEachFieldsVisibility) {
  current_settings.optimizerswitches.include(cs_opt_reorder_fields);
  trecordsymtable* st = new_record("T", 0);
  tfieldvarsym* b = field(st, "B", type(B));
  tfieldvarsym* q = field(st, "Q", type(Q));
  // addfieldlist takes no visibility, unlike addfield, so the one set on the field beforehand must
  // survive the move.
  b->visibility = vis_private;
  q->visibility = vis_protected;
  TJXObjectList list(false);
  list.add(b);
  list.add(q);
  st->addfieldlist(list, true);
  EXPECT_EQ(list.get(0), q);
  EXPECT_EQ(b->visibility, vis_private);
  EXPECT_EQ(q->visibility, vis_protected);
  EXPECT_EQ(b->varregable, vr_none);
}

// ---------------------------------------------------------------------------
// Single fields, errors and limits

TEST_F(LayoutFixture, AFieldTooLargeIsAnErrorAndPinsTheSize) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  trecordsymtable* st = new_record("T", 0);
  add(st, "A", type(B));
  // The field starts at 1 and ends at 1 + max - 4 = max - 3, so it still fits.
  tfieldvarsym* big = add(st, "Big", sized(max - 4, 1));
  EXPECT_EQ(big->fieldoffset, 1);
  EXPECT_EQ(st->data_size, max - 3);
  EXPECT_TRUE(captured.empty());
  // max - 3 is 2^63 - 4 and already a multiple of 4, so the LongInt would end at 2^63, one beyond
  // the largest int64_t.
  add(st, "C", type(L));
  EXPECT_EQ(texts(), std::vector<std::string>{"Data element too large"});
  EXPECT_EQ(st->data_size, max);
  add(st, "D", type(B));
  EXPECT_EQ(captured.size(), 2u) << "each field beyond the limit is reported";
  // Rounding max up to the record alignment would overflow, so the size stays and no padding is
  // counted.
  st->addalignmentpadding();
  EXPECT_EQ(st->data_size, max) << "padding never passes the limit";
  EXPECT_EQ(st->padding_size, 0);
}

TEST_F(LayoutFixture, AFieldOfATooLargeTypeIsTooLarge) {
  // An array that is itself too large reports its size as -1.
  tarraydef* huge =
      carraydef.create(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), type(Q));
  huge->setelementdef(type(B));
  ASSERT_EQ(huge->size(), -1);
  captured.clear();
  trecordsymtable* st = new_record("T", 0);
  add(st, "A", type(B));
  // Added as it stands, the size -1 would give an end of 1 - 1 = 0 and hide the error.
  add(st, "Huge", huge);
  EXPECT_EQ(texts(), std::vector<std::string>{"Data element too large"});
  EXPECT_EQ(st->data_size, std::numeric_limits<int64_t>::max()) << "not a negative size";
}

TEST_F(LayoutFixture, BitpackedFieldBeyondTheBitLimit) {
  trecordsymtable* st = new_record("T", -2);
  add(st, "A", type(SUB3));
  // 2^60 bytes fit in an int64_t, but their 2^63 bits do not, so the limit of a bit-packed record
  // is reached much earlier.
  add(st, "Big", sized(int64_t{1} << 60, 1));
  EXPECT_EQ(texts(), std::vector<std::string>{"Data element too large"});
  EXPECT_EQ(st->data_size, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(st->data_bit_size, std::numeric_limits<int64_t>::max());
}

TEST_F(LayoutFixture, SetDataSizeCountsBitsOfBitpackedRecords) {
  trecordsymtable* packed = new_record("P", -2);
  // The argument is in bytes; a bit-packed record keeps 3 * 8 = 24 bits as well. Multiplying the
  // largest size by 8 would overflow, so the bit count stops at the maximum.
  packed->setdatasize(3);
  EXPECT_EQ(packed->data_bit_size, 24);
  // A size from a damaged unit stays in range.
  packed->setdatasize(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(packed->data_bit_size, std::numeric_limits<int64_t>::max());
  trecordsymtable* plain = new_record("N", 0);
  plain->setdatasize(3);
  EXPECT_EQ(plain->data_size, 3);
  EXPECT_EQ(plain->data_bit_size, 0);
}

TEST_F(LayoutFixture, MisalignedArrayInACRecordIsAWarning) {
  trecordsymtable* st = new_record("T", -1);
  // An alignment of 6 is not a multiple of 4, which is what triggers the warning for an array in C
  // layout.
  tarraydef* odd = array_of(sized(6, 6), 0);
  tfieldvarsym* f = add(st, "Odd", odd);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured.front().text,
            "Type \"" + odd->Typename() + "\" is not aligned correctly in current record for C");
  EXPECT_EQ(f->fieldoffset, 0);
  EXPECT_EQ(st->current_field_alignment, 8);
  captured.clear();
  add(st, "Fine", array_of(sized(8, 8), 0));
  EXPECT_TRUE(captured.empty()) << "an alignment that is a multiple of 4 is not reported";
  // Trial placements while reordering report nothing: one warning per field.
  current_settings.optimizerswitches.include(cs_opt_reorder_fields);
  trecordsymtable* reordered = new_record("R", -1);
  TJXObjectList list(false);
  // Only the middle field is misaligned; a placement tried twice must not double its warning.
  for (int i = 0; i < 3; ++i) list.add(field(reordered, "F" + std::to_string(i), i == 1 ? odd : type(B)));
  reordered->addfieldlist(list, true);
  EXPECT_EQ(captured.size(), 1u);
}

TEST_F(LayoutFixture, AddfieldRejectsForeignAndPlacedFields) {
  trecordsymtable* st = new_record("T", 0);
  trecordsymtable* other = new_record("U", 0);
  tfieldvarsym* foreign = field(other, "X", type(B));
  expect_internalerror(200602031, [&] { st->addfield(foreign, vis_public); });
  tfieldvarsym* placed = add(st, "Y", type(B));
  // A field that already has an offset cannot be placed again; that would count its size twice.
  expect_internalerror(200602032, [&] { st->addfield(placed, vis_public); });
  trecordsymtable* packed = new_record("P", -2);
  tfieldvarsym* p = field(packed, "Z", type(B));
  int8_t align = 1;
  expect_internalerror(2012071301, [&] { packed->getfieldoffset(p, 0, align); });
}

TEST_F(LayoutFixture, BitpackedRecordsAreNeverReordered) {
  current_settings.optimizerswitches.include(cs_opt_reorder_fields);
  trecordsymtable* st = new_record("T", -2);
  TJXObjectList list(false);
  for (fieldtype t : {SUB3, Q, SUB3}) list.add(field(st, "F" + std::to_string(list.count()), type(t)));
  st->addfieldlist(list, true);
  EXPECT_TRUE(internal_errors.empty());
  // This check tells the orders apart: with the Int64 first, F2 could also stand at 64 + 3 = 67.
  EXPECT_EQ(list.at<tfieldvarsym>(0)->vardef, type(SUB3));
  EXPECT_EQ(static_cast<tfieldvarsym*>(st->find("F2"))->fieldoffset, 67);
}

TEST_F(LayoutFixture, FindFieldByOffset) {
  trecordsymtable* st = new_record("T", 0);
  tfieldvarsym* a = add(st, "A", type(B));
  tfieldvarsym* s = field(st, "S", type(L));
  s->symoptions.include(sp_static);
  // S gets the same offset as C and comes before it in the table, so a search that did not skip
  // static fields would return S for 1.
  s->fieldoffset = 4;
  tfieldvarsym* c = add(st, "C", type(L));
  // The fields stand at 0, 4 and 8. The search gives the first field at or after the offset, so 5
  // gives D and 9, past the start of D, gives none.
  tfieldvarsym* d = add(st, "D", type(Q));
  EXPECT_EQ(st->findfieldbyoffset(0), a);
  EXPECT_EQ(st->findfieldbyoffset(1), c) << "the static field is passed over";
  EXPECT_EQ(st->findfieldbyoffset(5), d);
  EXPECT_EQ(st->findfieldbyoffset(9), nullptr);
  // Variant fields may share offsets, so the search refuses such a record.
  static_cast<trecorddef*>(st->owner_def)->is_union = true;
  expect_internalerror(2014090403, [&] { st->findfieldbyoffset(0); });
}

struct SingleFieldCase {
  const char* name;
  // Fills the record to ask; gives the expected type, or none for false.
  tdef* (*build)(LayoutFixture& fx, trecordsymtable* st);
};

class SingleField : public LayoutFixture, public ::testing::WithParamInterface<SingleFieldCase> {};

TEST_P(SingleField, Answer) {
  trecordsymtable* st = new_record("TAsk", 0);
  tdef* expected = GetParam().build(*this, st);
  tdef* def = nullptr;
  EXPECT_EQ(st->has_single_field(def), expected != nullptr);
  if (expected) {
    EXPECT_EQ(def, expected);
  }
}

tdef* record_def(trecordsymtable* st) { return static_cast<tdef*>(st->owner_def); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SingleField,
    ::testing::Values(SingleFieldCase{"OneInteger",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        fx.add(st, "A", fx.type(L));
                                        return fx.type(L);
                                      }},
                      SingleFieldCase{"RecordOfOneInteger",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        trecordsymtable* inner = fx.new_record("TInner", 0);
                                        fx.add(inner, "I", fx.type(L));
                                        // The search goes down into a field that is itself a
                                        // record, so the answer is the LongInt and not TInner.
                                        fx.add(st, "R", record_def(inner));
                                        return fx.type(L);
                                      }},
                      SingleFieldCase{"RecordOfArrayOfRecord",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        trecordsymtable* inner = fx.new_record("TInner", 0);
                                        fx.add(inner, "I", fx.type(W));
                                        fx.add(st, "A", fx.array_of(record_def(inner), 0));
                                        return fx.type(W);
                                      }},
                      SingleFieldCase{"EmptyNestedRecord",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        // There is one field, but the record in it is empty, so
                                        // the search ends without a type.
                                        fx.add(st, "R", record_def(fx.new_record("TInner", 0)));
                                        return nullptr;
                                      }},
                      SingleFieldCase{"ArrayOfOneElement",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        fx.add(st, "A", fx.array_of(fx.type(L), 0));
                                        return fx.type(L);
                                      }},
                      SingleFieldCase{"ArrayOfTwoElements",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        fx.add(st, "A", fx.array_of(fx.type(L), 1));
                                        return nullptr;
                                      }},
                      SingleFieldCase{"DynamicArrayIsTheField",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        tarraydef* dyn = carraydef.create_openarray();
                                        // A dynamic array is not looked into, since its number of
                                        // elements is not part of the type: the answer is the
                                        // array.
                                        dyn->array_options.include(arr_dynamic);
                                        dyn->setelementdef(fx.type(L));
                                        fx.add(st, "A", dyn);
                                        return dyn;
                                      }},
                      SingleFieldCase{"TwoFields",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        fx.add(st, "A", fx.type(B));
                                        fx.add(st, "B", fx.type(B));
                                        return nullptr;
                                      }},
                      SingleFieldCase{"StaticFieldsDoNotCount",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        // The static field is inserted but not laid out, so A is
                                        // the first field to take room.
                                        tfieldvarsym* c = fx.field(st, "C", fx.type(Q));
                                        c->symoptions.include(sp_static);
                                        fx.add(st, "A", fx.type(W));
                                        return fx.type(W);
                                      }},
                      SingleFieldCase{"NoFields",
                                      [](LayoutFixture&, trecordsymtable*) -> tdef* { return nullptr; }},
                      SingleFieldCase{"RecordWithVariantParts",
                                      [](LayoutFixture& fx, trecordsymtable* st) -> tdef* {
                                        fx.add(st, "A", fx.type(L));
                                        static_cast<trecorddef*>(st->owner_def)->is_union = true;
                                        return nullptr;
                                      }}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// ---------------------------------------------------------------------------
// Variant parts

TEST_F(LayoutFixture, VariantPartMergedAtItsOffset) {
  trecordsymtable* st = new_record("T", 0);
  add(st, "Q", type(Q));
  // The variant as the record reader lays it out: a table of its own.
  auto* variant = new trecordsymtable("", 0, 0);
  // In the variant's own table L stands at 0 and B at 4; the merge at offset 8 moves them to 8 and
  // 12.
  tfieldvarsym* l = add(variant, "L", type(L));
  tfieldvarsym* b = add(variant, "B", type(B));
  tdef* inner = corddef.create(u8bit, 0, 3, false);
  variant->insertdef(inner);
  st->insertunionst(variant, 8);
  delete variant;  // the fields and definitions now belong to the record
  EXPECT_EQ(st->find("L"), l);
  EXPECT_EQ(st->find("B"), b);
  EXPECT_EQ(l->owner, st);
  EXPECT_EQ(l->fieldoffset, 8);
  EXPECT_EQ(b->fieldoffset, 12);
  // L starts the variant part and gets the flag; B follows it and does not.
  EXPECT_TRUE(l->varoptions.contains(vo_is_first_field));
  EXPECT_FALSE(b->varoptions.contains(vo_is_first_field));
  EXPECT_EQ(inner->owner, st);
  EXPECT_EQ(st->defs.indexof(inner), 0);
  EXPECT_EQ(st->data_size, 8) << "the caller sets the size of the variant part";
  EXPECT_EQ(st->record_alignment, 8);
  EXPECT_TRUE(static_cast<trecorddef*>(st->owner_def)->is_union);
  EXPECT_TRUE(captured.empty());
}

TEST_F(LayoutFixture, VariantFieldsRaiseTheRecordAlignmentByMode) {
  struct Step {
    int8_t mode;
    int32_t alignment;  // after merging an Int64 variant at offset 8 into a Byte record
  };
  // Packing 4 still gives 8, because the Int64 really stands at 8, a multiple of its own
  // alignment. Mac mode stays at 2.
  for (const Step& s : {Step{0, 8}, Step{4, 8}, Step{-1, 8}, Step{-3, 2}}) {
    trecordsymtable* st = new_record("T", s.mode);
    add(st, "A", type(B));
    auto* variant = new trecordsymtable("", s.mode, 0);
    add(variant, "Q", type(Q));
    st->insertunionst(variant, 8);
    delete variant;
    EXPECT_EQ(st->record_alignment, s.alignment) << "mode " << int{s.mode};
  }
  // C layout takes the variant's own record alignment, not where its fields are.
  trecordsymtable* c = new_record("C", -1);
  add(c, "A", type(B));
  auto* variant = new trecordsymtable("", -1, 0);
  add(variant, "A2", type(B));
  // The Byte at offset 1 would justify alignment 1, so the 4 set by hand can come only from the
  // variant's record alignment.
  variant->record_alignment = 4;
  c->insertunionst(variant, 1);
  delete variant;
  EXPECT_EQ(c->record_alignment, 4);
}

TEST_F(LayoutFixture, BitpackedVariantFieldsKeepTheirBitOffsets) {
  trecordsymtable* st = new_record("T", -2);
  add(st, "A", type(SUB3));
  auto* variant = new trecordsymtable("", -2, 0);
  tfieldvarsym* x = add(variant, "X", type(SUB3));
  tfieldvarsym* y = add(variant, "Y", type(SUB3));
  // The offset is in bytes here too: 1 becomes bit 8, and the fields at bits 0 and 3 move to 8 and
  // 11.
  st->insertunionst(variant, 1);
  delete variant;
  EXPECT_EQ(x->fieldoffset, 8);
  EXPECT_EQ(y->fieldoffset, 11);
  EXPECT_TRUE(x->varoptions.contains(vo_is_first_field));
  EXPECT_EQ(st->data_size, 1);
}

TEST_F(LayoutFixture, VariantFieldThatDuplicatesAFieldIsReported) {
  trecordsymtable* st = new_record("T", 0);
  add(st, "X", type(B));
  auto* variant = new trecordsymtable("", 0, 0);
  // Both tables accept an X of their own, so the clash shows when the merge puts them together.
  add(variant, "X", type(B));
  st->insertunionst(variant, 1);
  delete variant;
  ASSERT_FALSE(captured.empty());
  EXPECT_EQ(captured.front().text, "Duplicate identifier \"X\"");
}

TEST_F(LayoutFixture, VariantWithoutFieldsOnlyIsAnInternalError) {
  trecordsymtable* st = new_record("T", 0);
  // The merge fails, so the table stays with the test, unlike the variants above that are deleted
  // after their fields have moved.
  auto variant = std::make_unique<trecordsymtable>("", 0, 0);
  variant->insert(ctypesym.create("TNested", type(B)));
  expect_internalerror(200601272, [&] { st->insertunionst(variant.get(), 0); });
  // TNested was not handed over, so the variant must own its symbols for its destructor to free
  // it.
  variant->symbols.setownsobjects(true);
}

// ---------------------------------------------------------------------------
// Management operators

namespace {

// A record declaring the operator op through a routine.
struct managedrecord {
  trecorddef* def;
  tprocdef* routine;
};

managedrecord make_managed(LayoutFixture& fx, const std::string& name, tmanagementoperator op,
                           const char* opname) {
  trecordsymtable* st = fx.new_record(name, 0);
  fx.add(st, "Payload", fx.type(L));
  tprocdef* pd = cprocdef.create(2, true);
  pd->routine_kind = potype_operator;
  tprocsym* ps = cprocsym.create(opname);
  ps->procdeflist.add(pd);
  pd->procsym = ps;
  st->insert(ps);
  // This marks the operator as declared; the routine is found through the symbol inserted above.
  // DeclaredOperatorWithoutItsRoutine does just this step and gets an internal error.
  st->includemanagementoperator(op);
  return {static_cast<trecorddef*>(st->owner_def), pd};
}

}  // namespace

TEST_F(LayoutFixture, ManagementOperatorsOfFieldsAtAnyDepth) {
  managedrecord m = make_managed(*this, "TManaged", mop_initialize, "$initialize");
  trecordsymtable* middle = new_record("TMiddle", 0);
  add(middle, "A", type(B));
  add(middle, "M", m.def);   // at 4
  add(middle, "M2", m.def);  // at 8
  EXPECT_TRUE(middle->managed_field_operators.contains(mop_initialize))
      << "the record's declared operator counts";
  trecordsymtable* outer = new_record("TOuter", 0);
  add(outer, "Q", type(Q));
  // Mid starts at 8 and its managed fields at 4 and 8 within it, which gives 12 and 16; Own
  // follows at 8 + 12 = 20.
  add(outer, "Mid", static_cast<tdef*>(middle->owner_def));  // at 8
  add(outer, "Own", m.def);                                  // at 20
  EXPECT_TRUE(outer->managed_field_operators.contains(mop_initialize)) << "a nested field's set counts";
  tmanagementoperatoroffsetlist list;
  outer->get_managementoperator_offset_list(mop_initialize, &list);
  EXPECT_EQ(list, (tmanagementoperatoroffsetlist{{m.routine, 12}, {m.routine, 16}, {m.routine, 20}}));
  // The cached list is copied again.
  outer->get_managementoperator_offset_list(mop_initialize, &list);
  // The result is appended to the caller's list, not put in its place: 3 + 3 = 6 entries.
  EXPECT_EQ(list.size(), 6u);
  tmanagementoperatoroffsetlist none;
  outer->get_managementoperator_offset_list(mop_finalize, &none);
  outer->get_managementoperator_offset_list(mop_none, &none);
  EXPECT_TRUE(none.empty());
  expect_internalerror(2018082301,
                       [&] { outer->get_managementoperator_offset_list(mop_initialize, nullptr); });
}

TEST_F(LayoutFixture, DeclaredOperatorWithoutItsRoutine) {
  trecordsymtable* managed = new_record("TManaged", 0);
  managed->includemanagementoperator(mop_copy);
  trecordsymtable* st = new_record("T", 0);
  // Adding the field raises no error; the absent routine is noticed when the offsets are asked
  // for.
  add(st, "M", static_cast<tdef*>(managed->owner_def));
  tmanagementoperatoroffsetlist list;
  expect_internalerror(2018082302, [&] { st->get_managementoperator_offset_list(mop_copy, &list); });
}
