// Constant symbols: every value kind through a compiled-unit entry, the
// exact form of an empty string, the equality of values, and the kinds
// that cannot be written or read.
#include <algorithm>
#include <cstring>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// memcpy takes the eight bytes of the double as the host stores them, with no conversion.
// EveryKindRoundTrips copies them back the same way, so the comparison with -2.5 holds for either
// byte order.
std::vector<uint8_t> bytes_of(double d) {
  std::vector<uint8_t> v(8);
  std::memcpy(v.data(), &d, 8);
  return v;
}

// The sum is cut to 8 bits, so pattern(32, 1) starts 1, 38, 75. Because 37 is odd, the first 256
// bytes all differ, and a shifted or swapped byte shows. Two neighbouring seeds differ at each
// index, as the different sets of SameValue need.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 37 * i);
  return v;
}

// initwidestring sets up ws before the first append dereferences it. A 0 in the list is appended
// like the other units and counts in the length; no terminator is added here.
pcompilerwidestring wide(std::initializer_list<tcompilerwidechar> units) {
  pcompilerwidestring ws;
  initwidestring(ws);
  for (tcompilerwidechar u : units) concatwidestringchar(*ws, u);
  return ws;
}

class ConstsymTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    i64 = corddef.create(s64bit, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), true);
    table().insert(ctypesym.create("TI", i64));
    str = cstringdef.createshort(255, true);
    table().insert(ctypesym.create("TS", str));
  }

  // The bytes of one symbol's entry (its size, the entry number and the
  // data), written on its own.
  static std::vector<uint8_t> entry_of(tstoredsym& s, bool header_only) {
    testsupport::MemoryStream m;
    {
      Tcompilerqmufile f("c.qmu");
      f.createstream(&m);
      // The qualified call runs the base class part alone, and the entry number is then written by
      // hand. The difference between the two forms is therefore just what the constant adds to its
      // symbol.
      if (header_only) {
        s.tstoredsym::qmuwrite(f);
        f.writeentry(ibconstsym);
      } else {
        s.qmuwrite(f);
      }
      f.writeheader();
    }
    // Without the end entry that closes the file.
    const std::vector<uint8_t> end = {0, 0, 0, 0, 1, ibend};
    // The size test comes first, so the end iterator is not moved back past the start of a short
    // buffer.
    EXPECT_TRUE(m.data.size() >= sizeof(tqmuheader) + end.size() &&
                std::equal(end.begin(), end.end(), m.data.end() - static_cast<long>(end.size())));
    return {m.data.begin() + sizeof(tqmuheader), m.data.end() - static_cast<long>(end.size())};
  }


  tdef* i64 = nullptr;
  tdef* str = nullptr;
};

}  // namespace

TEST_F(ConstsymTest, EveryKindRoundTrips) {
  struct Kind {
    const char* name;
    tconsttyp typ;
    bool typed;  // stored with a type reference
  };
  // The rows go with the inserts below by name, and a new kind needs both. Wide is the one row
  // without a type, as create_wstring takes none.
  const Kind kinds[] = {{"Ord", constord, true},          {"Big", constord, true},
                        {"Str", conststring, true},       {"Res", constresourcestring, true},
                        {"Empty", conststring, true},     {"Real", constreal, true},
                        {"Set", constset, true},          {"Ptr", constpointer, true},
                        {"Nil", constnil, true},          {"Wide", constwstring, false},
                        {"Guid", constguid, true}};
  // -(2^62) needs a signed value of more than 32 bits, and the next one, 2^64 - 1 with the signed
  // flag off, is beyond the largest int64_t. Together they show whether the sign flag survives.
  table().insert(cconstsym.create_ord("Ord", constord, Tconstexprint(-(int64_t{1} << 62)), i64));
  table().insert(cconstsym.create_ord("Big", constord, Tconstexprint(~uint64_t{0}, false), i64));
  // The length is given because a plain literal would end at the embedded 0 and leave just "a".
  table().insert(cconstsym.create_string("Str", conststring, std::string("a\0b", 3), str));
  table().insert(cconstsym.create_string("Res", constresourcestring, "resource text", str));
  table().insert(cconstsym.create_string("Empty", conststring, "", str));
  table().insert(cconstsym.create_ptr("Real", constreal, bytes_of(-2.5), i64));
  table().insert(cconstsym.create_ptr("Set", constset, pattern(32, 1), i64));
  table().insert(cconstsym.create_ordptr("Ptr", constpointer, 0xDEADBEEFCAFEF00DULL, i64));
  table().insert(cconstsym.create_ordptr("Nil", constnil, 0, i64));
  table().insert(cconstsym.create_wstring("Wide", constwstring, wide({0x41, 0x263A, 0xFFFF, 0})));
  table().insert(cconstsym.create_ptr("Guid", constguid, pattern(16, 9), i64));
  roundtrip();
  for (const Kind& k : kinds) {
    auto* orig = static_cast<tconstsym*>(table().find(upper(k.name)));
    auto* back = loaded_sym<tconstsym>(upper(k.name));
    ASSERT_NE(back, nullptr) << k.name;
    expect_same_sym(*orig, *back);
    EXPECT_EQ(back->consttyp, k.typ) << k.name;
    EXPECT_TRUE(tconstsym::same_constvalue(k.typ, orig->value, back->value)) << k.name;
    EXPECT_EQ(back->value.len, orig->value.len) << k.name;
    // The definitions are compared by kind and owner, not by pointer, since loading makes a new
    // definition owned by the loaded table.
    if (k.typed) {
      ASSERT_NE(back->constdef, nullptr) << k.name;
      EXPECT_EQ(back->constdef->typ, orig->constdef->typ) << k.name;
      EXPECT_EQ(back->constdef->owner, loaded) << k.name;
    } else {
      EXPECT_EQ(back->constdefderef.dataidx, -1) << "no type reference is stored";
    }
  }
  // Details that equality alone does not show.
  auto* big = loaded_sym<tconstsym>("BIG");
  EXPECT_FALSE(big->value.valueord.is_signed);
  EXPECT_EQ(big->value.valueord.uvalue, ~uint64_t{0});
  EXPECT_TRUE(loaded_sym<tconstsym>("ORD")->value.valueord.isnegative());
  auto* s = loaded_sym<tconstsym>("STR");
  ASSERT_EQ(s->value.valueptr.size(), 4u);
  EXPECT_EQ(s->value.valueptr[1], 0) << "an embedded 0 is kept";
  EXPECT_EQ(s->value.valueptr[3], 0) << "the terminating 0";
  auto* e = loaded_sym<tconstsym>("EMPTY");
  EXPECT_EQ(e->value.len, 0);
  ASSERT_EQ(e->value.valueptr.size(), 1u);
  EXPECT_EQ(e->value.valueptr[0], 0);
  double d;
  std::memcpy(&d, loaded_sym<tconstsym>("REAL")->value.valueptr.data(), 8);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(loaded_sym<tconstsym>("PTR")->value.valueordptr, 0xDEADBEEFCAFEF00DULL);
  auto* w = loaded_sym<tconstsym>("WIDE");
  ASSERT_NE(w->value.valuews, nullptr);
  EXPECT_EQ(w->value.len, 4);
  EXPECT_EQ(getcharwidestring(*w->value.valuews, 1), 0x263A);
  EXPECT_EQ(getcharwidestring(*w->value.valuews, 2), 0xFFFF);
}

TEST_F(ConstsymTest, EmptyStringIsKindTypeAndZeroLength) {
  auto* c = cconstsym.create_string("E", conststring, "", str);
  table().insert(c);
  // Registration and buildderef come before writing, because the entry stores the index of the
  // type reference that buildderef fills in.
  c->register_sym();
  c->buildderef();
  const std::vector<uint8_t> full = entry_of(*c, false);
  const std::vector<uint8_t> header = entry_of(*c, true);
  // Nine bytes are left after the common part: one for the kind, four for the type index and four
  // for the length. Neither characters nor the terminating 0 are stored.
  ASSERT_EQ(full.size(), header.size() + 9);
  const auto d = static_cast<uint32_t>(c->constdefderef.dataidx);
  const std::vector<uint8_t> tail(full.end() - 9, full.end());
  // The index is stored low byte first, so 0x0102 would appear as 02 01 00 00. The last four zeros
  // are the length.
  const std::vector<uint8_t> want = {conststring,
                                     static_cast<uint8_t>(d),
                                     static_cast<uint8_t>(d >> 8),
                                     static_cast<uint8_t>(d >> 16),
                                     static_cast<uint8_t>(d >> 24),
                                     0,
                                     0,
                                     0,
                                     0};
  EXPECT_EQ(tail, want);
}

TEST_F(ConstsymTest, ConstructionOfStringKinds) {
  std::unique_ptr<tconstsym> s(cconstsym.create_string("S", conststring, "abc", str));
  EXPECT_EQ(s->constdef, str);
  EXPECT_EQ(s->value.len, 3);
  EXPECT_EQ(s->value.valueptr, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  std::unique_ptr<tconstsym> w(cconstsym.create_wstring("W", constwstring, wide({1, 2})));
  EXPECT_EQ(w->value.len, 2);
  EXPECT_EQ(w->consttyp, constwstring);
  std::unique_ptr<tconstsym> u(cconstsym.create_undefined("U", i64));
  EXPECT_EQ(u->consttyp, constnone);
  EXPECT_EQ(u->constdef, i64);
}

TEST_F(ConstsymTest, SameValue) {
  auto val_real = [](double x) {
    tconstvalue v;
    v.valueptr = bytes_of(x);
    return v;
  };
  // len is passed apart from the text so that a case can give a length that does not match the
  // bytes.
  auto val_str = [](const std::string& t, int32_t len) {
    tconstvalue v;
    v.valueptr.assign(t.begin(), t.end());
    v.valueptr.push_back(0);
    v.len = len;
    return v;
  };
  auto val_ord = [](const Tconstexprint& x) {
    tconstvalue v;
    v.valueord = x;
    return v;
  };
  auto val_ptr = [](uint64_t x) {
    tconstvalue v;
    v.valueordptr = x;
    return v;
  };
  auto val_bytes = [](std::vector<uint8_t> b) {
    tconstvalue v;
    v.valueptr = std::move(b);
    return v;
  };
  auto val_wide = [](std::initializer_list<tcompilerwidechar> units) {
    tconstvalue v;
    v.valuews = wide(units);
    v.len = static_cast<int32_t>(units.size());
    return v;
  };
  struct Case {
    const char* what;
    tconsttyp t;
    tconstvalue a, b;
    bool same;
  };
  // For constnone and constnil the payload is ignored, so 1 and 2 compare equal. Ordinals compare
  // by value: 5 signed equals 5 unsigned. Strings of length 0 are equal whatever their buffers
  // hold. 1.0 and 2.0 differ in their top two bytes alone, 3F F0 against 40 00, so a comparison
  // that stopped at a 0 byte on a little-endian host would miss it.
  Case cases[] = {
      {"undefined", constnone, val_ord(1), val_ord(2), true},
      {"nil", constnil, val_ptr(1), val_ptr(2), true},
      {"equal ordinals", constord, val_ord(5), val_ord(Tconstexprint(uint64_t{5}, false)), true},
      {"different ordinals", constord, val_ord(5), val_ord(6), false},
      {"pointers", constpointer, val_ptr(8), val_ptr(9), false},
      {"equal strings", conststring, val_str("abc", 3), val_str("abc", 3), true},
      {"different strings", constresourcestring, val_str("abc", 3), val_str("abd", 3), false},
      {"strings of other lengths", conststring, val_str("abc", 3), val_str("ab", 2), false},
      {"empty strings", conststring, val_str("x", 0), val_str("y", 0), true},
      {"1.0 and 2.0", constreal, val_real(1.0), val_real(2.0), false},
      {"equal reals", constreal, val_real(1.0), val_real(1.0), true},
      {"sets with the same elements", constset, val_bytes(pattern(32, 3)), val_bytes(pattern(32, 3)), true},
      {"different sets", constset, val_bytes(pattern(32, 3)), val_bytes(pattern(32, 4)), false},
      {"GUIDs", constguid, val_bytes(pattern(16, 3)), val_bytes(pattern(16, 3)), true},
      {"equal wide strings", constwstring, val_wide({1, 0x263A}), val_wide({1, 0x263A}), true},
      {"different wide strings", constwstring, val_wide({1, 0x263A}), val_wide({1, 0x263B}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(tconstsym::same_constvalue(c.t, c.a, c.b), c.same) << c.what;
}

TEST_F(ConstsymTest, UndefinedConstantsAreNeverStored) {
  std::unique_ptr<tconstsym> u(cconstsym.create_undefined("U", i64));
  // Registration is allowed; the refusal comes from the three later steps, each with its own
  // number.
  u->register_sym();
  testsupport::MemoryStream m;
  Tcompilerqmufile f("u.qmu");
  f.createstream(&m);
  expect_internalerror(2015120802, [&] { u->buildderef(); });
  expect_internalerror(13, [&] { u->qmuwrite(f); });
  expect_internalerror(2015120801, [&] { u->deref(); });
}

TEST_F(ConstsymTest, UnknownKindInAFileIsFatal) {
  auto* c = cconstsym.create_ord("C", constord, 1, nullptr);
  table().insert(c);
  for (uint8_t kind : {uint8_t{0}, uint8_t{10}, uint8_t{200}}) {
    // The children are registered anew in each pass, since every pass writes a whole unit and its
    // symlistsize comes from the registered symbols.
    table().register_children();
    testsupport::MemoryStream s;
    {
      Tcompilerqmufile f("x.qmu");
      f.createstream(&s);
      write_symbols_head(f, 1);
      // The entry is put together by hand: the common symbol part is valid, the kind byte is not,
      // and nothing follows it, so the kind is what stops the reader.
      c->tstoredsym::qmuwrite(f);
      f.putbyte(kind);
      f.writeentry(ibconstsym);
      f.writeentry(ibendsyms);
      f.header.symlistsize = static_cast<uint32_t>(unit->registered_syms.count());
      f.writeheader();
    }
    EXPECT_FALSE(loads(s.data)) << int(kind);
    // back() on an empty list is undefined, so the test must stop here when no message came.
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.back().text, "Invalid QMU-File entry: " + std::to_string(kind));
  }
}
