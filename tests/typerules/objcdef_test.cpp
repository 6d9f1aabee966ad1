// Objective-C type encodings: a table of types and the strings the run
// time expects for them, the types that cannot be encoded with the part
// given back, method signatures and the selector-name rule.
#include "typerules/objcdef.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codegen/cpupara.h"
#include "codegen/paramgr.h"
#include "typerules/systemunit.h"

using namespace zrk;
using namespace zrk::typerulestest;

namespace {

// Each test runs with its own parameter manager and its own id, SEL and Class types. All four are
// process-wide globals, so SetUp saves the previous values and TearDown puts them back before the
// base class tears down. The helpers build definitions directly, without parsing any source.
class ObjcEncoding : public SystemUnitTest {
 protected:
  void SetUp() override {
    SystemUnitTest::SetUp();
    // Saved before cpupara_initialization and restored after cpupara_finalization, so the global
    // ends as it was whatever that pair does to it.
    saved_paramanager_ = paramanager;
    cpupara_initialization();
    saved_id_ = objc_idtype;
    saved_sel_ = objc_seltype;
    saved_class_ = objc_metaclasstype;
    // The OBJC unit's id, SEL and Class: pointers of their own.
    objc_idtype = pointer_to(voidtype);
    // All three are plain pointers to void, just like voidpointertype, yet the table below expects
    // "@", ":" and "#" for them and "^v" for Pointer. The encoder can only tell them apart by
    // identity, so each needs a separate definition.
    objc_seltype = pointer_to(voidtype);
    objc_metaclasstype = pointer_to(voidtype);
  }
  void TearDown() override {
    objc_idtype = saved_id_;
    objc_seltype = saved_sel_;
    objc_metaclasstype = saved_class_;
    cpupara_finalization();
    paramanager = saved_paramanager_;
    SystemUnitTest::TearDown();
  }

  // A record named name whose fields are (type, offset, opens a variant).
  struct Field {
    tdef* def;
    int64_t offset;
    bool first_of_variant = false;
  };
  // Builds a record from explicit offsets, which lets variant alternatives overlap: two fields may
  // both sit at offset 0. Fields are named F0, F1 and so on, and those names do not appear in the
  // expected encodings.
  trecorddef* record_at(const std::string& name, std::initializer_list<Field> fields, int8_t align = 0) {
    auto* st = new trecordsymtable(name, align, 1);
    trecorddef* r = own(crecorddef.create(name, st));
    int i = 0;
    int64_t end = 0;
    for (const Field& f : fields) {
      tvaroptions opts{};
      if (f.first_of_variant) opts.include(vo_is_first_field);
      tfieldvarsym* fs = cfieldvarsym.create("F" + std::to_string(i++), vs_value, f.def, opts);
      st->insert(fs);
      fs->fieldoffset = f.offset;
      // The furthest end wins, not the last field's: for a LongInt at 0, a ShortInt at 4 and a
      // Double at 0 the ends are 4, 5 and 8, giving a size of 8. No trailing padding is added.
      end = std::max(end, f.offset + f.def->size());
    }
    st->setdatasize(end);
    name_type(name, r);
    return r;
  }
  tobjectdef* object_of(tobjecttyp kind, const std::string& name) {
    tobjectdef* od = own(cobjectdef.create(kind, name, nullptr, false));
    name_type(name, od);
    return od;
  }

  static std::string encode(tdef* def) {
    std::string s;
    tdef* failed = nullptr;
    // A failed encoding is reported here but does not stop the test, so the caller still compares
    // whatever string was produced.
    EXPECT_TRUE(objctryencodetype(def, s, failed)) << s;
    return s;
  }

 private:
  tparamanager* saved_paramanager_ = nullptr;
  tdef* saved_id_ = nullptr;
  tdef* saved_sel_ = nullptr;
  tdef* saved_class_ = nullptr;
};

TEST_F(ObjcEncoding, TypesEncodeAsCCompilersWriteThem) {
  trecorddef* point = record_at("TPoint", {{s32inttype, 0}, {s8inttype, 4}});
  struct Row {
    const char* what;
    tdef* def;
    const char* encoding;
  };
  // Lengths are element counts, not bounds: array[1..2] gives 2. Short strings count their length
  // byte, so String[10] gives 11 and ShortString 256. The record keeps its fields directly and
  // behind one pointer, but behind two pointers only its name remains.
  const std::vector<Row> rows = {
      {"ShortInt", s8inttype, "c"},
      {"Byte", u8inttype, "C"},
      {"SmallInt", s16inttype, "s"},
      {"Word", u16inttype, "S"},
      {"LongInt", s32inttype, "i"},
      {"DWord", u32inttype, "I"},
      {"Int64", s64inttype, "q"},
      {"QWord", u64inttype, "Q"},
      {"Boolean", pasbool1type, "B"},
      {"LongBool", bool32type, "i"},
      {"Char", cansichartype, "C"},
      {"void", voidtype, "v"},
      {"Single", s32floattype, "f"},
      {"Double", s64floattype, "d"},
      {"ShortString", cshortstringtype, "[256C]"},
      {"String[10]", shortstr(10), "[11C]"},
      {"PChar", charpointertype, "*"},
      {"Pointer", voidpointertype, "^v"},
      {"id", objc_idtype, "@"},
      {"SEL", objc_seltype, ":"},
      {"Class", objc_metaclasstype, "#"},
      {"array[0..3] of LongInt", array_of(0, 3, s32inttype), "[4i]"},
      {"array[1..2] of array[0..2] of Byte", array_of(1, 2, array_of(0, 2, u8inttype)), "[2[3C]]"},
      {"record", point, "{TPoint=ic}"},
      {"^record", pointer_to(point), "^{TPoint=ic}"},
      {"^^record", pointer_to(pointer_to(point)), "^^{TPoint}"},
      {"untyped", cformaltype, "^v"},
      {"procedure variable", own(cprocvardef.create(1)), "^?"},
      {"Objective-C class", object_of(odt_objcclass, "NSFoo"), "@"},
      {"Objective-C protocol", object_of(odt_objcprotocol, "NSFooProto"), "@"},
      {"CORBA interface", object_of(odt_interfacecorba, "ICorba"), "^{ICorba=}"},
      {"class", object_of(odt_class, "TKlass"), "^"},
  };
  for (const Row& r : rows) EXPECT_EQ(encode(r.def), r.encoding) << r.what;
}

TEST_F(ObjcEncoding, RecordsInsideRecordsKeepTheirFieldsOnePointerDeep) {
  trecorddef* inner = record_at("TInner", {{s16inttype, 0}});
  // The inner record is expanded only where it is embedded by value. As a field type, even a
  // single pointer to it yields the bare name, unlike the top-level ^record row above, which still
  // lists the fields.
  trecorddef* outer = record_at("TOuter", {{inner, 0}, {pointer_to(inner), 8}, {pointer_to(pointer_to(inner)), 16}});
  EXPECT_EQ(encode(outer), "{TOuter={TInner=s}^{TInner}^^{TInner}}");
}

TEST_F(ObjcEncoding, VariantPartsAreUnionsOfAnonymousStructures) {
  // Both alternatives start with the record's first field.
  trecorddef* u = record_at("TU", {{s32inttype, 0, true}, {s8inttype, 4}, {s64floattype, 0, true}});
  // The marked fields F0 and F2 share offset 0, so each starts an alternative: F0 takes the
  // unmarked F1 with it as "ic", and F2 stands alone as "d".
  EXPECT_EQ(encode(u), "{TU=(?={?=ic}{?=d})}");
  // A fixed part, then the variant part.
  trecorddef* v = record_at("TV", {{u8inttype, 0}, {s32inttype, 4, true}, {s16inttype, 4, true}});
  EXPECT_EQ(encode(v), "{TV=C(?={?=i}{?=s})}");
  // A first field marked alone does not open a union.
  trecorddef* lone = record_at("TLone", {{s32inttype, 0, true}, {s8inttype, 4}});
  EXPECT_EQ(encode(lone), "{TLone=ic}");
  // A union nested in the second alternative, closed with it.
  trecorddef* nested = record_at("TN", {{s32inttype, 0, true},
                                        {s16inttype, 0, true},
                                        {u8inttype, 2, true},
                                        {s8inttype, 2, true}});
  // The second marked field returns to offset 0 and so is a sibling of the first. The third is
  // marked at offset 2, behind the SmallInt, and so opens a union inside that second alternative;
  // the fourth, again at 2, is its sibling.
  EXPECT_EQ(encode(nested), "{TN=(?={?=i}{?=s(?={?=C}{?=c})})}");
}

TEST_F(ObjcEncoding, BitPackedDataGivesBitFieldsAndByteArrays) {
  tdef* three_bits = ord(u8bit, 0, 7);
  trecorddef* packed = record_at("TBits", {{three_bits, 0}, {pasbool1type, 3}}, -2);
  // The range 0..7 needs three bits and a Boolean one, hence b3 and b1. The offsets 0 and 3 given
  // above are therefore bit positions here.
  EXPECT_EQ(encode(packed), "{TBits=b3b1}");
  tarraydef* bits = array_of(0, 9, pasbool1type);
  bits->array_options.include(arr_bitpacked);
  // Ten one-bit elements take 10 bits, rounded up to 2 bytes, so the element type is lost and a
  // byte array is written.
  EXPECT_EQ(encode(bits), "[2C]");
}

TEST_F(ObjcEncoding, FailuresNameTheInnermostPart) {
  tdef* com = object_of(odt_interfacecom, "IUnknownish");
  trecorddef* holder = record_at("THolder", {{s32inttype, 0}, {cansistringtype, 8}});
  struct Row {
    const char* what;
    tdef* def;
    tdef* failing;
  };
  // A null in the last column means that the type itself is the one reported, which spares naming
  // a definition created inside the row.
  const std::vector<Row> rows = {
      {"AnsiString", cansistringtype, cansistringtype},
      {"open array", open_array_of(s32inttype), nullptr},
      {"file", cfiletype, cfiletype},
      {"COM interface", com, com},
      {"record with a string", holder, cansistringtype},
      {"pointer to it", pointer_to(holder), cansistringtype},
      {"array of Extended", array_of(0, 1, s80floattype), s80floattype},
  };
  for (const Row& r : rows) {
    std::string s;
    tdef* failed = nullptr;
    EXPECT_FALSE(objctryencodetype(r.def, s, failed)) << r.what << " gave " << s;
    EXPECT_EQ(failed, r.failing ? r.failing : r.def) << r.what;
    // The check must agree with the encoder on both the refusal and the reported part, so each row
    // goes through both.
    tdef* checked = nullptr;
    EXPECT_FALSE(objcchecktype(r.def, checked)) << r.what;
    EXPECT_EQ(checked, r.failing ? r.failing : r.def) << r.what;
  }
  std::string s;
  tdef* failed = nullptr;
  EXPECT_FALSE(objctryencodetype(s80floattype, s, failed));
  EXPECT_EQ(s, "!");
}

TEST_F(ObjcEncoding, CheckPassesWhatEncodes) {
  trecorddef* point = record_at("TPt", {{s32inttype, 0}, {s32inttype, 4}});
  for (tdef* d : std::vector<tdef*>{s32inttype, point, pointer_to(point), cshortstringtype, objc_idtype,
                                    object_of(odt_objcclass, "NSBar"), own(cprocvardef.create(1)),
                                    array_of(0, 1, point)}) {
    tdef* failed = nullptr;
    EXPECT_TRUE(objcchecktype(d, failed)) << d->Typename();
    // On success the output argument is left null, so callers can rely on it only after a refusal.
    EXPECT_EQ(failed, nullptr);
  }
}

TEST_F(ObjcEncoding, MethodSignaturesListResultSizeAndEachParameterOffset) {
  // function m(a: LongInt; b: Double; var c: SmallInt): LongInt of an
  // Objective-C class: receiver and selector first, a variable parameter as
  // a pointer; small ordinals take 4 bytes.
  tprocdef* pd = add_routine("m");
  pd->result_def = s32inttype;
  pd->calling_convention = pocall_cdecl;
  // The numbers passed as nr rise in the order the signature must list the parameters, with the
  // hidden receiver and selector lowest.
  auto para = [&](const char* n, uint16_t nr, tdef* def, tvarspez vsp, tvaroptions vo) {
    pd->param_table->insert(cparavarsym.create(n, nr, vsp, def, vo));
  };
  para("$self", 5, objc_idtype, vs_value, tvaroptions{vo_is_hidden_para, vo_is_self});
  para("$_cmd", 6, objc_seltype, vs_value, tvaroptions{vo_is_hidden_para, vo_is_msgsel});
  para("A", 10, s32inttype, vs_value, {});
  para("B", 20, s64floattype, vs_value, {});
  para("C", 30, s16inttype, vs_var, {});
  para("D", 40, u8inttype, vs_value, {});
  pd->calcparas();
  // Offsets are running sums without alignment gaps: receiver 0, selector 8, A 16, B 20, C 28, D
  // 36. D is a Byte but still takes 4 bytes, which makes the total of 40 after the result type.
  EXPECT_EQ(objcencodemethod(pd), "i40@0:8i16d20^s28C36");
}

TEST(ObjcSelectorNames, ColonsLettersDigitsAndUnderscores) {
  struct Row {
    const char* name;
    bool valid;
  };
  // A name with a colon must also end in one, so "set:x" fails while "init", with none, passes.
  // Nothing but colons may follow a leading colon: "::" passes and ":a:" does not.
  const std::vector<Row> rows = {
      {"setObject:forKey:", true}, {":", true},        {"::", true},   {"init", true},
      {"do_it2:", true},           {"set:x", false},   {"", false},    {":a:", false},
      {"with space:", false},      {"a-b", false},     {"x::", true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(objcvalidselectorname(r.name, std::string(r.name).size()), r.valid) << '"' << r.name << '"';
}

}  // namespace
