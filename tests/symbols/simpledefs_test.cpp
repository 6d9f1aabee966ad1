// The string, enumeration, ordinal, floating-point, file, variant, pointer,
// class-reference, set, formal and undefined definitions: each written as
// its compiled-unit entry and read back equal, and the rules whose results
// depend on the system unit, the target or the settings in force.
#include <array>

#include "core/systems.h"
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// A type symbol of that name for def in the writing unit's table.
template <class D>
D* named(tglobalsymtable& st, const std::string& n, D* def) {
  // The table keys a symbol by its upper-cased name, so a definition declared here as "TByte" is
  // asked for after loading as "TBYTE". def is handed back so that a test can keep the original to
  // compare with the loaded one.
  st.insert(ctypesym.create(n, def));
  return def;
}

// A record of the given size and alignment in a table (outside the table
// stack), under a type name.
trecorddef* sized_record(TSymtable& st, const std::string& n, int64_t size, int8_t align) {
  // The stack is set aside while the record and its table are created, so no table on it can
  // become the record's home. insertdef then gives the record its owner, st. The stack must be
  // back before any other definition is created.
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  auto* rec = crecorddef.create(n, new trecordsymtable(n, 0, 1));
  symtablestack = saved;
  st.insertdef(rec);
  // The record has no fields to compute a layout from, so its size and alignment are stated
  // outright. File and variant definitions read just these two values.
  rec->symtable->setdatasize(size);
  rec->symtable->record_alignment = align;
  st.insert(ctypesym.create(n, rec));
  return rec;
}

// Fixture whose tests may freely change the settings, the target and the system unit: all three
// are globals, saved before each test and put back after it.
class SimpleDefs : public RoundTripTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, so that the values saved next are the ones it leaves in force
    // and not those from before it.
    RoundTripTest::SetUp();
    saved_settings = current_settings;
    saved_target = target_info;
    saved_systemunit = systemunit;
  }
  void TearDown() override {
    current_settings = saved_settings;
    target_info = saved_target;
    // The global goes back before the table is freed, so that systemunit does not point to a freed
    // table at any moment. The base fixture is torn down last, the reverse of SetUp.
    systemunit = saved_systemunit;
    system_table.reset();
    RoundTripTest::TearDown();
  }

  // A system unit interface with the run-time records that file and variant
  // types take their layout from (outside the table stack).
  void make_system_unit() {
    // system_table owns the table and the records in it, while systemunit only points to it. A
    // test that needs the sizes of files or variants must call this first, since SetUp does not.
    system_table = std::make_unique<tglobalsymtable>("SYSTEM", 0);
    // The sizes are all different (720, 592 and 24), so a size taken from the wrong record shows
    // in the tests.
    sized_record(*system_table, "TextRec", 720, 8);
    sized_record(*system_table, "FileRec", 592, 8);
    vardata = sized_record(*system_table, "TVarData", 24, 8);
    systemunit = system_table.get();
  }

  tsettings saved_settings;
  tsysteminfo saved_target;
  TSymtable* saved_systemunit = nullptr;
  std::unique_ptr<tglobalsymtable> system_table;
  // Points into system_table and is null until make_system_unit has run. It is kept so that a test
  // can change the record after definitions that depend on it exist.
  trecorddef* vardata = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Round trips

TEST_F(SimpleDefs, EveryClassComesBackEqual) {
  // Needed before the comparison below: the alignments of the file and variant definitions are
  // asked for there, and they come from the system records.
  make_system_unit();
  auto& st = table();
  auto* byte = named(st, "TByte", corddef.create(u8bit, 0, 255, true));
  auto* range = named(st, "TRange", corddef.create(customint, -5, 100000, true));
  auto* cur = named(st, "TCur", corddef.create(scurrency, int64_t{-922337203685477}, int64_t{922337203685477}, true));
  auto* single = named(st, "TSingle", cfloatdef.create(s32real, true));
  auto* f128 = named(st, "TF128", cfloatdef.create(s128real, true));
  auto* text = named(st, "TText", cfiledef.createtext());
  auto* untyped = named(st, "TUntyped", cfiledef.createuntyped());
  auto* typed = named(st, "TTyped", cfiledef.createtyped(byte));
  auto* variant = named(st, "TVar", cvariantdef.create(vt_normalvariant));
  auto* ole = named(st, "TOle", cvariantdef.create(vt_olevariant));
  // The switch is read when the pointer definition is created, so it is on for TPMath alone. TPtr,
  // created after it is off again, must come back without pointer arithmetic.
  current_settings.localswitches.include(ls_pointermath);
  auto* pmath = named(st, "TPMath", cpointerdef.create(byte));
  current_settings.localswitches.exclude(ls_pointermath);
  auto* untypedptr = named(st, "TPtr", cpointerdef.create(nullptr));
  auto* cls = named(st, "TCls", cobjectdef.create(odt_class, "TCls", nullptr, true));
  auto* clsref = named(st, "TClsRef", cclassrefdef.create(cls));
  // With setalloc 2 the set 20..40 gets the base 16 in place of 20. The range 16..40 then takes 25
  // bits, which need 4 bytes, already a multiple of 2. The setting is back at 0 before the unit is
  // written and loaded, so the loaded set shows the stored layout.
  current_settings.setalloc = 2;
  auto* set = named(st, "TSet", csetdef.create(byte, 20, 40, true));
  current_settings.setalloc = 0;
  // An empty set has no element type. The null reference must survive the round trip as null.
  auto* empty = named(st, "TEmpty", csetdef.create(nullptr, 0, 0, true));
  auto* formal = named(st, "TFormal", cformaldef.create(false));
  auto* tformal = named(st, "TTFormal", cformaldef.create(true));
  auto* undef = named(st, "TUndef", cundefineddef.create(true));
  auto* s_short = named(st, "TShort", cstringdef.createshort(17, true));
  // The length 2^40 does not fit in 32 bits, so a length cut to 32 bits on the way to the file or
  // back would return as 0.
  auto* s_long = named(st, "TLong", cstringdef.createlong(int64_t{1} << 40, true));
  auto* s_ansi = named(st, "TAnsi", cstringdef.createansi(65001, true));
  auto* s_wide = named(st, "TWide", cstringdef.createwide(true));
  auto* s_uni = named(st, "TUni", cstringdef.createunicode(true));
  roundtrip();

  // Original definitions by the upper-case key of their type symbol. TCLS is not among them: the
  // class is looked up only as the target of TCLSREF.
  const std::pair<const char*, tdef*> defs[] = {
      {"TBYTE", byte},     {"TRANGE", range},     {"TCUR", cur},       {"TSINGLE", single},    {"TF128", f128},
      {"TTEXT", text},     {"TUNTYPED", untyped}, {"TTYPED", typed},   {"TVAR", variant},      {"TOLE", ole},
      {"TPMATH", pmath},   {"TPTR", untypedptr},  {"TCLSREF", clsref}, {"TSET", set},         {"TEMPTY", empty},
      {"TFORMAL", formal}, {"TTFORMAL", tformal}, {"TUNDEF", undef},   {"TSHORT", s_short},    {"TLONG", s_long},
      {"TANSI", s_ansi},   {"TWIDE", s_wide},     {"TUNI", s_uni}};
  for (const auto& [key, def] : defs) {
    tdef* back = loaded_type(key);
    ASSERT_NE(back, nullptr) << key;
    SCOPED_TRACE(key);
    expect_same_def(*def, *back);
    EXPECT_EQ(back->alignment(), def->alignment());
    EXPECT_EQ(back->gettypename(), def->gettypename());
    // The owner tells the loaded definition from the original, which belongs to the table of the
    // writing unit.
    EXPECT_EQ(back->owner, loaded);
  }
  auto* lrange = loaded_type<torddef>("TRANGE");
  EXPECT_EQ(lrange->ordtype, customint);
  EXPECT_EQ(lrange->low, range->low);
  EXPECT_EQ(lrange->high, range->high);
  EXPECT_EQ(lrange->packedbitsize(), range->packedbitsize());
  EXPECT_EQ(loaded_type<torddef>("TCUR")->high, cur->high);
  EXPECT_EQ(loaded_type<tfloatdef>("TF128")->floattype, s128real);
  EXPECT_EQ(loaded_type<tfiledef>("TUNTYPED")->filetyp, ft_untyped);
  EXPECT_EQ(loaded_type<tfiledef>("TUNTYPED")->typedfiledef, nullptr);
  // References are compared with the loaded TBYTE and not with byte: a reference that still led to
  // the writing unit's definition would be wrong even though the two are equal.
  EXPECT_EQ(loaded_type<tfiledef>("TTYPED")->typedfiledef, loaded_type("TBYTE")) << "the element resolved";
  EXPECT_EQ(loaded_type<tvariantdef>("TVAR")->varianttype, vt_normalvariant);
  EXPECT_TRUE(loaded_type<tpointerdef>("TPMATH")->has_pointer_math);
  EXPECT_EQ(loaded_type<tpointerdef>("TPMATH")->pointeddef, loaded_type("TBYTE"));
  EXPECT_FALSE(loaded_type<tpointerdef>("TPTR")->has_pointer_math);
  EXPECT_EQ(loaded_type<tpointerdef>("TPTR")->pointeddef, nullptr);
  EXPECT_EQ(loaded_type<tclassrefdef>("TCLSREF")->pointeddef, loaded_type("TCLS"));
  auto* lset = loaded_type<tsetdef>("TSET");
  EXPECT_EQ(lset->elementdef, loaded_type("TBYTE"));
  EXPECT_EQ(lset->setbase, 16);
  EXPECT_EQ(lset->setmax, 40);
  EXPECT_EQ(lset->size(), 4);
  EXPECT_EQ(loaded_type<tsetdef>("TEMPTY")->elementdef, nullptr);
  EXPECT_FALSE(loaded_type<tformaldef>("TFORMAL")->typed);
  EXPECT_TRUE(loaded_type<tformaldef>("TTFORMAL")->typed);
  const std::pair<const char*, tstringdef*> strings[] = {
      {"TSHORT", s_short}, {"TLONG", s_long}, {"TANSI", s_ansi}, {"TWIDE", s_wide}, {"TUNI", s_uni}};
  // The strings are checked once more by field, since kind, length and code page together make the
  // type: TLong differs from the others by its length, TAnsi by the code page 65001 it was created
  // with.
  for (const auto& [key, def] : strings) {
    auto* back = loaded_type<tstringdef>(key);
    EXPECT_EQ(back->stringtype, def->stringtype) << key;
    EXPECT_EQ(back->len, def->len) << key;
    EXPECT_EQ(back->encoding, def->encoding) << key;
  }
}

TEST_F(SimpleDefs, WideStringCodePageIsNotStored) {
  auto* wide = named(table(), "TWide", cstringdef.createwide(true));
  auto* uni = named(table(), "TUni", cstringdef.createunicode(true));
  // Both strings get a code page that neither kind would have by itself, so the result shows
  // whether the value came from the file or was set anew on loading.
  wide->encoding = 437;
  uni->encoding = 437;
  roundtrip();
  EXPECT_EQ(loaded_type<tstringdef>("TWIDE")->encoding, CP_UTF16LE) << "set from the target's byte order";
  EXPECT_EQ(loaded_type<tstringdef>("TUNI")->encoding, 437) << "a unicode string stores its code page";
}

TEST_F(SimpleDefs, LoadedEnumerationKeepsItsStoredSizeAndBounds) {
  current_settings.packenum = 4;
  auto* e = named(table(), "TE", cenumdef.create());
  // Inserting the values 2, 3 and 9 moves the bounds and computes the size on the way. The highest
  // value, 9, would fit in one byte; the four bytes come from the packing. The gap between 3 and 9
  // sets has_jumps.
  for (int64_t v : {2, 3, 9}) e->symtable->insert(cenumsym.create("V" + std::to_string(v), e, v));
  EXPECT_EQ(e->size(), 4) << "packing 4 when the values were declared";
  EXPECT_TRUE(e->has_jumps);
  // The subrange has no symbols of its own here. It finds them through its base enumeration and
  // applies its own bounds, which is why 9 yields V9 below and 2 yields nothing.
  auto* sub = named(table(), "TSub", cenumdef.create_subrange(e, 3, 9));
  // Loaded under another packing: the stored sizes stand.
  current_settings.packenum = 1;
  roundtrip();
  auto* le = loaded_type<tenumdef>("TE");
  EXPECT_EQ(le->size(), 4);
  EXPECT_EQ(le->min(), 2);
  EXPECT_EQ(le->max(), 9);
  EXPECT_FALSE(le->has_jumps) << "the parser's flag is false after loading";
  auto* lsub = loaded_type<tenumdef>("TSUB");
  EXPECT_EQ(lsub->size(), sub->size());
  EXPECT_EQ(lsub->min(), 3);
  // The base must be the very object loaded for TE, not an equal second one.
  EXPECT_EQ(lsub->getbasedef(), le);
  EXPECT_EQ(lsub->int2enumsym(9)->getrealname(), "V9");
  EXPECT_EQ(lsub->int2enumsym(2), nullptr) << "below the subrange";
}

// ---------------------------------------------------------------------------
// Enumerations

TEST_F(SimpleDefs, SettingABoundRecomputesTheSizeWithThePackingInForce) {
  struct Case {
    int8_t packenum;
    int64_t min, max, size;
  };
  // The packing is a minimum size, and the bounds can only raise it. Under packing 1, 0..255 fits
  // one byte, -129 is below the signed byte's -128 and takes two, and 70000 is above 65535 and
  // takes four. Under packing 8 even 0..1 takes eight. Packing 0 gives the same as 1 for 0..255.
  const Case cases[] = {{1, 0, 255, 1}, {0, 0, 255, 1}, {4, 0, 255, 4}, {2, 0, 255, 2},
                        {1, -129, 0, 2}, {1, 0, 70000, 4}, {8, 0, 1, 8}};
  for (const Case& c : cases) {
    current_settings.packenum = c.packenum;
    auto* e = cenumdef.create();
    // Each of the two calls recomputes the size, so the one checked is that after setmin, when
    // both bounds are in place.
    e->setmax(c.max);
    e->setmin(c.min);
    EXPECT_EQ(e->size(), c.size) << int(c.packenum) << ": " << c.min << ".." << c.max;
  }
}

// ---------------------------------------------------------------------------
// Sizes from the system unit

TEST_F(SimpleDefs, FileSizesComeFromTheSystemRecords) {
  make_system_unit();
  auto* rec100 = crecorddef.create("TR", new trecordsymtable("TR", 0, 1));
  // An element size of 100 makes the buffered element visible in the sum below: 592 for the file
  // record plus 100 gives 692.
  rec100->symtable->setdatasize(100);
  tfiledef* text = cfiledef.createtext();
  tfiledef* untyped = cfiledef.createuntyped();
  tfiledef* typed = cfiledef.createtyped(rec100);
  EXPECT_EQ(text->size(), 720);
  EXPECT_EQ(untyped->size(), 592);
  EXPECT_EQ(typed->size(), 592);
  for (tfiledef* f : {text, untyped, typed}) EXPECT_EQ(f->alignment(), 8);
  current_settings.modeswitches.include(m_isoio);
  tfiledef* isotyped = cfiledef.createtyped(rec100);
  EXPECT_EQ(isotyped->size(), 692) << "ISOIO keeps the buffered element in the file record";
  EXPECT_EQ(cfiledef.createuntyped()->size(), 592);
  // The mode is switched off after isotyped has been asked for its size once. The kept result must
  // not follow the mode, while the copy, which has not been asked yet, computes 592 under the mode
  // now in force.
  current_settings.modeswitches.exclude(m_isoio);
  EXPECT_EQ(isotyped->size(), 692) << "fixed at the first request";
  EXPECT_EQ(static_cast<tfiledef*>(isotyped->getcopy())->size(), 592) << "a copy asks again";
  tvariantdef* v = cvariantdef.create(vt_normalvariant);
  EXPECT_EQ(v->size(), 24);
  // The record changes after the variant was created and its size asked for. The variant still
  // reports 16, so it reads the alignment from the record on request and does not hold the 8 it
  // would have found at creation.
  vardata->symtable->record_alignment = 16;
  EXPECT_EQ(v->alignment(), 16) << "the alignment of TVarData";
}

TEST_F(SimpleDefs, MissingSystemRecordIsFatal) {
  // systemunit is set but its table is empty, so it is the search for the record that fails, not
  // the lack of a system unit.
  system_table = std::make_unique<tglobalsymtable>("SYSTEM", 0);
  systemunit = system_table.get();
  tfiledef* text = cfiledef.createtext();
  // Creating the text file type succeeds; the record is first looked for when the size is
  // requested. The failure is reported as a fatal message to the user and must not count as an
  // internal error.
  EXPECT_THROW(text->size(), ECompilerAbort);
  EXPECT_EQ(texts().back(), "Cannot find system type \"TEXTREC\". Check if you use the correct run time library.");
  EXPECT_TRUE(internal_errors.empty());
}

// ---------------------------------------------------------------------------
// Alignments by target

TEST_F(SimpleDefs, ScalarAlignmentsOfTheOddTargets) {
  // One target and the alignments expected on it. dbl is the alignment of a double by itself,
  // dbl_field that of a double as a field of a record; the last row, with 8 and 4, is where the
  // two differ.
  struct Case {
    tsystem system;
    int32_t qword, int64, extended, cextended, dbl, dbl_field, comp, currency, single;
  };
  const Case cases[] = {
      {system_aarch64_linux, 8, 8, 16, 16, 8, 8, 8, 8, 4},
      {system_aarch64_darwin, 8, 8, 16, 16, 8, 8, 8, 8, 4},
      {static_cast<tsystem>(44), 4, 4, 16, 16, 4, 4, 4, 4, 4},
      {static_cast<tsystem>(69), 4, 4, 16, 16, 4, 4, 4, 4, 4},
      {static_cast<tsystem>(73), 8, 8, 16, 16, 8, 4, 8, 8, 4},
  };
  // The same objects are asked under every target, so the alignments must be worked out from
  // target_info on each call. A value fixed at creation or at the first request would fail from
  // the first row that differs.
  std::unique_ptr<torddef> qword(corddef.create(u64bit, uint64_t{0}, uint64_t{1}, false));
  std::unique_ptr<torddef> int64(corddef.create(s64bit, 0, 1, false));
  std::unique_ptr<torddef> longint(corddef.create(s32bit, 0, 1, false));
  std::array<std::unique_ptr<tfloatdef>, tfloattype_count> floats;
  // Indexed by the float type itself, so that floats[s80real] below is the definition of that
  // type.
  for (int t = 0; t < tfloattype_count; ++t) floats[t].reset(cfloatdef.create(static_cast<tfloattype>(t), false));
  for (const Case& c : cases) {
    target_info.system = c.system;
    SCOPED_TRACE(int(c.system));
    EXPECT_EQ(qword->alignment(), c.qword);
    EXPECT_EQ(int64->alignment(), c.int64);
    EXPECT_EQ(longint->alignment(), 4);
    EXPECT_EQ(floats[s80real]->alignment(), c.extended);
    EXPECT_EQ(floats[sc80real]->alignment(), c.cextended);
    EXPECT_EQ(floats[s64real]->alignment(), c.dbl);
    EXPECT_EQ(floats[s64real]->structalignment(), c.dbl_field);
    EXPECT_EQ(floats[s64comp]->alignment(), c.comp);
    EXPECT_EQ(floats[s64currency]->alignment(), c.currency);
    EXPECT_EQ(floats[s32real]->alignment(), c.single);
    EXPECT_EQ(floats[s32real]->structalignment(), c.single);
  }
}

// ---------------------------------------------------------------------------
// Pointers and class references

TEST_F(SimpleDefs, PointerToASpecializationPointsToTheGenericToo) {
  // The generic and its specialization are linked by hand. The options and genericdef must be set
  // before the pointer is created, because its constructor reads them.
  auto* gen = crecorddef.create("TGen$1", new trecordsymtable("TGen$1", 0, 1));
  gen->defoptions.include(df_generic);
  auto* spec = crecorddef.create("TGen$1$crc", new trecordsymtable("TGen$1$crc", 0, 1));
  spec->defoptions.include(df_specialization);
  spec->genericdef = gen;
  auto* p = cpointerdef.create(spec);
  EXPECT_TRUE(p->defoptions.contains(df_specialization)) << "taken from the pointed-to definition";
  ASSERT_NE(p->genericdef, nullptr);
  EXPECT_EQ(p->genericdef->typ, pointerdef);
  // The generic of the pointer is a second pointer definition, to gen, made along with p. So the
  // pair of pointers mirrors the pair of records.
  EXPECT_EQ(static_cast<tpointerdef*>(p->genericdef)->pointeddef, gen);
  EXPECT_TRUE(p->genericdef->defoptions.contains(df_generic));
  EXPECT_EQ(cpointerdef.create(gen)->genericdef, nullptr) << "a pointer to the generic itself";
}

TEST_F(SimpleDefs, ClassReferenceSkipsDistinctCopiesAndFollowsSpecializations) {
  // The copies form a chain by parent, copy2 to copy to base, and both carry df_unique. The class
  // reference must follow the whole chain: stopping after one step would give copy, not base.
  auto* base = cobjectdef.create(odt_class, "TBase", nullptr, true);
  auto* copy = static_cast<tobjectdef*>(base->getcopy());
  copy->defoptions.include(df_unique);
  copy->parent = base;  // as the parser declares a distinct type
  auto* copy2 = static_cast<tobjectdef*>(copy->getcopy());
  copy2->defoptions.include(df_unique);
  copy2->parent = copy;
  EXPECT_EQ(cclassrefdef.create(copy2)->pointeddef, base);
  // The same construction with an odt_object: here the unique copy is not skipped, and the
  // reference points to objcopy itself.
  auto* obj = cobjectdef.create(odt_object, "TObj", nullptr, true);
  auto* objcopy = static_cast<tobjectdef*>(obj->getcopy());
  objcopy->defoptions.include(df_unique);
  objcopy->parent = obj;
  EXPECT_EQ(cclassrefdef.create(objcopy)->pointeddef, objcopy) << "only classes and interfaces are unique copies";

  auto* gen = cobjectdef.create(odt_class, "TG$1", nullptr, true);
  gen->defoptions.include(df_generic);
  auto* spec = cobjectdef.create(odt_class, "TG$1$crc", nullptr, true);
  spec->defoptions.include(df_specialization);
  spec->genericdef = gen;
  // As with pointers, a reference to a specialization gets a generic counterpart, a class
  // reference to gen. No type symbol was made for spec, so the type name below shows a placeholder
  // where the class name would stand.
  auto* ref = cclassrefdef.create(spec);
  ASSERT_NE(ref->genericdef, nullptr);
  EXPECT_EQ(ref->genericdef->typ, classrefdef);
  EXPECT_EQ(static_cast<tclassrefdef*>(ref->genericdef)->pointeddef, gen);
  EXPECT_EQ(ref->gettypename(), "Class Of <Currently Parsed Class>");
}

TEST_F(SimpleDefs, ClassReferenceOfAnObjectiveCClassNamesItsMetaClass) {
  target_info.system = system_aarch64_darwin;
  auto* ns = cobjectdef.create(odt_objcclass, "NSFoo", nullptr, true);
  // The name expected below is a fixed prefix followed by the class's name. The external name is
  // set by hand here, as the class is created directly and not from a declaration.
  ns->external_name = "NSFoo";
  auto* ref = cclassrefdef.create(ns);
  EXPECT_EQ(ref->rtti_mangledname(fullrtti), "_OBJC_METACLASS_$_NSFoo");
  EXPECT_TRUE(is_objcclassref(ref));
  EXPECT_FALSE(is_objcclassref(cclassrefdef.create(cobjectdef.create(odt_class, "T", nullptr, true))));
}

TEST_F(SimpleDefs, ClassReferenceRegistersItsClassOnceAsCreatedThroughAReference) {
  auto* cls = cobjectdef.create(odt_class, "TCls", nullptr, true);
  auto* ref = cclassrefdef.create(cls);
  // The second call must change nothing: the list still holds the class once. The class goes to
  // the list of those created through a reference and not to the list of those created directly,
  // which stays empty.
  ref->register_created_object_type();
  ref->register_created_object_type();
  const tunitwpoinfobase& wpo = *unit->wpoinfo;
  ASSERT_EQ(wpo.created_classref_object_types.count(), 1);
  EXPECT_EQ(wpo.created_classref_object_types.get(0), cls);
  EXPECT_EQ(wpo.created_object_types.count(), 0);
  EXPECT_TRUE(cls->classref_created_here);
}

// ---------------------------------------------------------------------------
// Attribute lists

TEST_F(SimpleDefs, BindingAnAttributeListMovesItToItsOwner) {
  auto* attrclass = cobjectdef.create(odt_class, "TAttr", nullptr, true);
  table().insert(ctypesym.create("TAttr", attrclass));
  auto* attrsym = static_cast<tsym*>(table().find("TATTR"));
  auto dangling = std::make_unique<trtti_attribute_list>();
  trtti_attribute* a = dangling->addattribute(attrsym, nullptr, nullptr, {});
  std::unique_ptr<trtti_attribute_list> owned;
  // The address is noted before bind, which empties dangling. Comparing it afterwards shows that
  // the list itself was moved and not copied.
  trtti_attribute_list* list = dangling.get();
  trtti_attribute_list::bind(dangling, owned);
  EXPECT_EQ(owned.get(), list);
  EXPECT_EQ(dangling, nullptr);
  EXPECT_TRUE(owned->is_bound);
  ASSERT_EQ(unit->bound_attributes.count(), 1);
  EXPECT_EQ(unit->bound_attributes.get(0), a) << "the module records the attributes, not the list";
  // Nothing to bind.
  std::unique_ptr<trtti_attribute_list> none, other;
  trtti_attribute_list::bind(none, other);
  EXPECT_EQ(other, nullptr);
  // The owner has a list already.
  auto second = std::make_unique<trtti_attribute_list>();
  // This list is unbound, so the error can only come from the target, which already holds one.
  expect_internalerror(2019071001, [&] { trtti_attribute_list::bind(second, owned); });
  // The list was bound before.
  std::unique_ptr<trtti_attribute_list> again(owned.release());
  std::unique_ptr<trtti_attribute_list> target;
  expect_internalerror(2019071002, [&] { trtti_attribute_list::bind(again, target); });
}

TEST_F(SimpleDefs, AttributeParametersAreSubEntriesAndAnEmptyListIsNone) {
  auto* attrclass = cobjectdef.create(odt_class, "TAttr", nullptr, true);
  table().insert(ctypesym.create("TAttr", attrclass));
  auto* attrsym = static_cast<tsym*>(table().find("TATTR"));
  auto* constr = cprocdef.create(2, true);
  auto* tagged = named(table(), "TTagged", corddef.create(u8bit, 0, 1, true));
  tagged->rtti_attribute_list = std::make_unique<trtti_attribute_list>();
  // Three null nodes are enough, as the test looks only at the number of parameters that comes
  // back, not at their contents.
  std::vector<std::unique_ptr<tnode>> paras(3);
  tagged->rtti_attribute_list->addattribute(attrsym, constr, nullptr, std::move(paras));
  tagged->rtti_attribute_list->addattribute(attrsym, nullptr, nullptr, {});
  auto* bare = named(table(), "TBare", corddef.create(u8bit, 0, 1, true));
  // A list that exists but has no attributes is written like no list at all, so the loaded
  // definition has a null pointer and not an empty list.
  bare->rtti_attribute_list = std::make_unique<trtti_attribute_list>();
  EXPECT_EQ(bare->rtti_attribute_list->get_attribute_count(), 0);
  roundtrip();
  auto* ltagged = loaded_type<torddef>("TTAGGED");
  ASSERT_NE(ltagged->rtti_attribute_list, nullptr);
  ASSERT_EQ(ltagged->rtti_attribute_list->get_attribute_count(), 2);
  trtti_attribute* first = ltagged->rtti_attribute_list->attribute(0);
  EXPECT_EQ(first->typesym, loaded_sym("TATTR"));
  ASSERT_NE(first->constructordef, nullptr);
  EXPECT_EQ(first->constructordef->typ, procdef);
  EXPECT_EQ(first->paras.size(), 3u) << "one slot per stored parameter";
  EXPECT_EQ(first->constructorcall, nullptr) << "the call node is never stored";
  trtti_attribute* second = ltagged->rtti_attribute_list->attribute(1);
  EXPECT_EQ(second->constructordef, nullptr);
  EXPECT_TRUE(second->paras.empty());
  EXPECT_EQ(loaded_type<torddef>("TBARE")->rtti_attribute_list, nullptr);
  // The type after the attributed ones still loads in place.
  EXPECT_EQ(loaded_type("TBARE")->typ, orddef);
}

TEST_F(SimpleDefs, SubEntriesOfAListWithoutAttributesAreADefect) {
  // Nothing is written to the stream. Both calls must be decided by the list argument alone,
  // before an entry is read.
  testsupport::MemoryStream s;
  Tcompilerqmufile f("x.qmu");
  f.createstream(&s);
  trtti_attribute_list empty;
  expect_internalerror(2019071101, [&] { trtti_attribute_list::qmuload_subentries(&empty, f); });
  trtti_attribute_list::qmuload_subentries(nullptr, f);  // no list: nothing to read
}
