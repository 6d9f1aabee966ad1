// The operations of the definition classes that are complete now: string
// kinds, enumeration sizes, variant codes, routine-variable sizes and
// names, reusable pointers, copies and implemented interfaces.
#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using DefClasses = RoundTripTest;

}  // namespace

TEST_F(DefClasses, StringKindNamesCodesAndCopies) {
  struct Case {
    tstringdef* d;
    const char* name;
    int32_t vardef;
    bool managed;
  };
  // The two kinds without an init table also have no variant code, so -1 and false stand together
  // in the first two rows. The other three are managed, and each has a code of its own.
  const Case cases[] = {{cstringdef.createshort(10, true), "shortstr", -1, false},
                        {cstringdef.createlong(1000, true), "longstr", -1, false},
                        {cstringdef.createansi(65001, true), "ansistr", 256, true},
                        {cstringdef.createwide(true), "widestr", 8, true},
                        {cstringdef.createunicode(true), "unicodestr", 258, true}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.d->stringtypname(), c.name);
    EXPECT_EQ(c.d->getvardef(), c.vardef) << c.name;
    EXPECT_EQ(c.d->needs_inittable(), c.managed) << c.name;
    EXPECT_TRUE(c.d->is_publishable());
    // All five kinds give the same parameter name, so the string kind cannot be told from this
    // part of a mangled name.
    EXPECT_EQ(c.d->getmangledparaname(), "STRING");
    // getcopy has to build a separate object that takes over kind, encoding and length. The copy
    // is registered in its own right and does not borrow the registration of its source.
    auto* copy = static_cast<tstringdef*>(c.d->getcopy());
    EXPECT_NE(copy, c.d);
    EXPECT_EQ(copy->stringtype, c.d->stringtype) << c.name;
    EXPECT_EQ(copy->encoding, c.d->encoding) << c.name;
    EXPECT_EQ(copy->len, c.d->len) << c.name;
    EXPECT_TRUE(copy->registered());
  }
}

TEST_F(DefClasses, EnumerationSizesByPackingAndRange) {
  struct Case {
    int64_t min, max;
    int8_t packenum;
    int64_t size;
  };
  // The packing is a lower limit and the range can only widen it: 0..255 takes 1 byte with packing
  // 1 but 4 with packing 4, and 0..3 takes 8 with packing 8. A negative minimum makes the range
  // signed, so -128..127 still fits 1 byte while -129..0 needs 2. Sizes go 1, 2, 4, 8, so 0..65536
  // takes 4 bytes, and 4294967296 is the first maximum here that needs 8. Packing 0 gives the same
  // size as 1 for 0..255.
  const Case cases[] = {{0, 255, 1, 1},  {0, 255, 0, 1},     {0, 255, 4, 4},         {0, 255, 2, 2},
                        {-129, 0, 1, 2}, {-128, 127, 1, 1},  {0, 65536, 1, 4},       {0, 4294967296, 1, 8},
                        {0, 3, 8, 8},    {-32769, 0, 1, 4},  {0, 4294967295, 1, 4}};
  for (const Case& c : cases) {
    auto* e = cenumdef.create();
    e->setmin(c.min);
    e->setmax(c.max);
    // Both bounds are set before this call because the size depends on them together with the
    // packing.
    e->calcsavesize(c.packenum);
    EXPECT_EQ(e->size(), c.size) << c.min << ".." << c.max << " packing " << int(c.packenum);
  }
}

TEST_F(DefClasses, EnumerationPackedBitsAndValueLookup) {
  struct Case {
    int64_t min, max, bits;
  };
  // A negative minimum costs a sign bit: -1..0 fits one signed bit and -128..127 fits eight.
  // Unsigned ranges need just the bits of the maximum, so 255 takes 8 and 256 takes 9. Unlike the
  // saved size, the result is not rounded up to whole bytes.
  const Case cases[] = {{-1, 0, 1}, {0, 2, 2}, {0, 1, 1}, {0, 255, 8}, {-128, 127, 8}, {0, 256, 9}};
  for (const Case& c : cases) {
    auto* e = cenumdef.create();
    e->setmin(c.min);
    e->setmax(c.max);
    EXPECT_EQ(e->packedbitsize(), c.bits) << c.min << ".." << c.max;
  }
  auto* e = cenumdef.create();
  auto* red = cenumsym.create("Red", e, 0);
  auto* green = cenumsym.create("Green", e, 1);
  auto* blue = cenumsym.create("Blue", e, 2);
  for (tenumsym* s : {red, green, blue}) e->symtable->insert(s);
  EXPECT_EQ(e->getfirstsym(), red);
  // The subrange has no symbols of its own, so a lookup goes to those of the base enumeration but
  // is first limited to 1..2. Value 0 belongs to Red in the base and still gives null here, and
  // the first symbol is Green.
  auto* sub = cenumdef.create_subrange(e, 1, 2);
  EXPECT_EQ(sub->int2enumsym(2), blue) << "the base enumeration's symbol";
  EXPECT_EQ(sub->int2enumsym(0), nullptr) << "outside the subrange";
  EXPECT_EQ(sub->getfirstsym(), green);
  auto* copy = static_cast<tenumdef*>(e->getcopy());
  EXPECT_EQ(copy->basedef, e);
  EXPECT_EQ(copy->symtable.get(), e->symtable.get());
  EXPECT_TRUE(copy->defoptions.contains(df_copied_def));
  // The enumeration, its subrange and its copy each hold one reference to the same table.
  EXPECT_EQ(e->symtable->ref_count, 3);
}

TEST_F(DefClasses, OrdinalAndFloatVariantCodes) {
  struct Case {
    tordtype t;
    int64_t low, high;
    int32_t code;
  };
  // For customint the code follows the range: -5..5 fits a signed byte and gives 16, while 0..1000
  // does not and gives 2. For s32bit the kind decides, so the narrow range 0..1 still gives 3.
  // Kinds without a code give -1.
  const Case cases[] = {{u8bit, 0, 255, 17},   {s32bit, 0, 1, 3},      {pasbool1, 0, 1, 11}, {bool32bit, 0, 1, -1},
                        {scurrency, 0, 1, 6},   {customint, 0, 1000, 2}, {customint, -5, 5, 16}, {uvoid, 0, 0, -1}};
  for (const Case& c : cases) {
    // With false as the last argument the definition enters no table, which is why it can live on
    // the stack.
    torddef d(c.t, c.low, c.high, false);
    EXPECT_EQ(d.getvardef(), c.code) << int(c.t) << " " << c.low << ".." << c.high;
  }
  EXPECT_FALSE(torddef(uvoid, 0, 0, false).is_publishable());
  EXPECT_EQ(tfloatdef(s64real, false).getvardef(), 5);
  EXPECT_EQ(tfloatdef(s80real, false).getvardef(), -1);
  // TDateTime of the system unit is a date.
  tglobalsymtable system("System", 0);
  // The definition is made unregistered and then put into the System table by hand, because
  // registering it would file it in the table on top of the stack. The table owns it from then on.
  // The same s64real gave 5 above, so the 7 comes from the type symbol's name together with the
  // owning table.
  auto* dt = new tfloatdef(s64real, false);
  system.insertdef(dt);
  system.insert(ctypesym.create("TDateTime", dt));
  EXPECT_EQ(dt->getvardef(), 7);
}

TEST_F(DefClasses, RoutineVariableSizesAndNames) {
  // The argument is the nesting level: 1 is an ordinary routine, and 3 below gives a nested one.
  auto* plain = cprocvardef.create(1);
  EXPECT_TRUE(plain->is_addressonly());
  EXPECT_EQ(plain->size(), 8);
  EXPECT_EQ(plain->getmangledparaname(), "procvar");
  EXPECT_EQ(plain->gettypename(), "<procedure variable type of procedure;>");
  plain->calling_convention = pocall_cdecl;
  EXPECT_EQ(plain->gettypename(), "<procedure variable type of procedure;CDecl>");
  auto* method = cprocvardef.create(1);
  // A method pointer carries a second pointer besides the code address, which doubles the size
  // from 8 to 16.
  method->routine_options.include(po_method_pointer);
  EXPECT_FALSE(method->is_addressonly());
  EXPECT_EQ(method->size(), 16);
  EXPECT_EQ(method->getmangledparaname(), "procvarofobj");
  EXPECT_NE(method->gettypename().find(" of object;"), std::string::npos);
  // po_method_pointer stays set, so the predicate has to let po_static win over it.
  method->routine_options.include(po_static);
  EXPECT_TRUE(method->is_addressonly()) << "a static class method pointer";
  auto* nested = cprocvardef.create(3);
  EXPECT_EQ(nested->size(), 16);
  EXPECT_NE(nested->gettypename().find(" is nested"), std::string::npos);
  auto* block = cprocvardef.create(1);
  // A block is held through one pointer, so it stays at 8 bytes although it is no plain code
  // address in its type name.
  block->routine_options.include(po_c_block);
  EXPECT_EQ(block->size(), 8);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(block->gettypename().rfind("<reference to procedure", 0), 0u);
}

TEST_F(DefClasses, ReusablePointersAreSharedPerModule) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* word = corddef.create(u16bit, 0, 1, true);
  // Both pointees are made before the stack is taken away, since a definition created without a
  // stack lands in no table. With the stack empty, the owner checked below can only come from
  // getreusable setting up a table for itself.
  symtablestack = nullptr;
  tpointerdef* p = tpointerdef::getreusable(byte);
  EXPECT_EQ(tpointerdef::getreusable(byte), p);
  EXPECT_EQ(p->pointeddef, byte);
  EXPECT_EQ(p->owner, &table()) << "filed where compiler-made definitions belong";
  EXPECT_EQ(symtablestack, nullptr) << "the stack is restored";
  EXPECT_NE(tpointerdef::getreusable(word), p);
  // The shared pointers are kept per module, so without a current module there is nowhere to look
  // one up or to store it.
  set_current_module(nullptr);
  expect_internalerror(2011071101, [&] { tpointerdef::getreusable(byte); });
}

TEST_F(DefClasses, CopiesOfSimpleDefinitions) {
  current_settings.localswitches.include(ls_pointermath);
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* p = cpointerdef.create(byte);
  // The switch is turned off between creation and copying, so a true flag in the copy can only
  // have come from the original.
  current_settings.localswitches.exclude(ls_pointermath);
  auto* pc = static_cast<tpointerdef*>(p->getcopy());
  EXPECT_EQ(pc->pointeddef, byte);
  EXPECT_TRUE(pc->has_pointer_math) << "the flag of the original, not of the switch now";
  // An ordinary pointee is shared by the copy, as with byte above. A forward definition is
  // duplicated instead, so that the two pointers can be resolved independently.
  auto* fwd = cforwarddef.create("TLater", {});
  auto* pf = cpointerdef.create(fwd);
  auto* pfc = static_cast<tpointerdef*>(pf->getcopy());
  EXPECT_NE(pfc->pointeddef, fwd) << "a forward definition is copied too";
  EXPECT_EQ(pfc->pointeddef->gettypename(), "unresolved forward to TLater");
  // The original and the copied forward definition are separate objects, and the test deletes
  // both. pf and pfc must not be followed after this.
  delete fwd;
  delete pfc->pointeddef;
  auto* set = csetdef.create(byte, 0, 7, true);
  EXPECT_TRUE(set->is_publishable());
  auto* sc = static_cast<tsetdef*>(set->getcopy());
  EXPECT_EQ(sc->size(), set->size());
  table().insert(ctypesym.create("Byte", byte));
  auto* typed = cfiledef.createtyped(byte);
  EXPECT_EQ(typed->gettypename(), "File Of Byte");
  EXPECT_EQ(typed->getmangledparaname(), "FILE$OF$BYTE");
  EXPECT_EQ(static_cast<tfiledef*>(typed->getcopy())->typedfiledef, byte);
  EXPECT_EQ(cvariantdef.create(vt_normalvariant)->gettypename(), "Variant");
  EXPECT_EQ(cformaldef.create(false)->gettypename(), "<Formal type>");
  // The qualified call skips virtual dispatch and reaches the base version, which cannot copy a
  // kind it does not know. It reports a message and returns an error definition, not null.
  auto* err = cformaldef.create(true)->tstoreddef::getcopy();
  EXPECT_EQ(err->typ, errordef);
  EXPECT_EQ(texts().back(), "Can't create unique type from this type");
}

TEST_F(DefClasses, RecordCopySharesItsTable) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  // Size and alignment are stored in the table, so the copy reports 12 and 4 through the shared
  // table. is_union belongs to the definition itself and has to be copied.
  rec->symtable->setdatasize(12);
  rec->symtable->record_alignment = 4;
  rec->is_union = true;
  auto* copy = static_cast<trecorddef*>(rec->getcopy());
  EXPECT_EQ(copy->symtable.get(), rec->symtable.get());
  EXPECT_EQ(copy->size(), 12);
  EXPECT_EQ(copy->alignment(), 4);
  EXPECT_TRUE(copy->is_union);
  EXPECT_TRUE(copy->is_copy());
  EXPECT_EQ(rec->symtable->owner_def, rec) << "the copy does not take the table over";
}

TEST_F(DefClasses, ImplementedInterfaceMergesAndMappings) {
  // never is given no routine at all, so its list does not exist. This differs from the list of
  // empty further down, which exists but holds nothing.
  TImplementedInterface a(nullptr), b(nullptr), never(nullptr);
  auto* p1 = cprocdef.create(2, true);
  auto* p2 = cprocdef.create(2, true);
  int32_t weight = -1;
  EXPECT_FALSE(never.isimplmergepossible(&b, weight)) << "no routine list";
  a.addimplproc(p1);
  b.addimplproc(p1);
  b.addimplproc(p2);
  // Merging needs every routine of a at the same place in b: a has p1 and b has p1, p2, so one
  // match gives weight 1. The other way round fails, because a has nothing to match p2.
  EXPECT_TRUE(a.isimplmergepossible(&b, weight));
  EXPECT_EQ(weight, 1);
  EXPECT_FALSE(b.isimplmergepossible(&a, weight));
  TImplementedInterface empty(nullptr);
  empty.addimplproc(p1);
  // Adding and then clearing leaves a list without items, which merges with anything comparable at
  // weight 0.
  empty.impl_procs->clear();
  EXPECT_TRUE(empty.isimplmergepossible(&b, weight));
  EXPECT_EQ(weight, 0);
  // The routine lists still match as before, so the refusal comes from the entry kind alone.
  b.entry_kind = 3;
  EXPECT_FALSE(a.isimplmergepossible(&b, weight)) << "a delegating interface";
  a.addmapping("Foo", "Bar");
  EXPECT_EQ(a.getmapping("Foo"), "Bar");
  EXPECT_EQ(a.getmapping("Other"), "");
  EXPECT_EQ(a.getioffset(), -1);
}

TEST_F(DefClasses, ObjectKindsAndPredicates) {
  struct Case {
    tobjecttyp ot;
    int64_t size;
    bool publishable;
  };
  // The kinds of size 8 are held through a pointer. odt_object and odt_cppclass count their
  // instance data, which is 0 without fields. The helper row shows that a pointer-sized kind need
  // not be publishable.
  const Case cases[] = {{odt_class, 8, true},  {odt_interfacecom, 8, true}, {odt_dispinterface, 8, true},
                        {odt_object, 0, false}, {odt_helper, 8, false},     {odt_cppclass, 0, false}};
  for (const Case& c : cases) {
    auto* d = cobjectdef.create(c.ot, "T", nullptr, true);
    EXPECT_EQ(d->size(), c.size) << int(c.ot);
    EXPECT_EQ(d->is_publishable(), c.publishable) << int(c.ot);
  }
  auto* cat = cobjectdef.create(odt_objcclass, "NSCat", nullptr, true);
  // A category comes in two forms, an Objective-C class carrying this option or the separate kind
  // odt_objccategory, and is_objccategory has to accept both.
  cat->object_options.include(oo_is_classhelper);
  EXPECT_TRUE(is_objcclass(cat));
  EXPECT_TRUE(is_objccategory(cat));
  EXPECT_TRUE(is_objccategory(cobjectdef.create(odt_objccategory, "C", nullptr, true)));
  EXPECT_FALSE(is_class(nullptr));
  EXPECT_FALSE(is_record(nullptr));
  EXPECT_TRUE(is_classhelper(cobjectdef.create(odt_helper, "H", nullptr, true)));
  auto* fwd = cobjectdef.create(odt_class, "TFwd", nullptr, true);
  fwd->object_options.include(oo_is_forward);
  // An unresolved forward class is reported once here and loses its forward flag along with the
  // message.
  fwd->check_forwards();
  EXPECT_EQ(texts().back(), "Forward class definition not resolved \"TFwd\"");
  EXPECT_FALSE(fwd->object_options.contains(oo_is_forward));
}

TEST_F(DefClasses, LowercaseProcStartRewritesRoutineNames) {
  // The leading run of capitals is lowered, but its last letter is kept when a small letter
  // follows, since it begins the next word. In HTMLParser the run is HTMLP, so P stays and the
  // name becomes htmlParser. A run of one letter, as in Foo, is lowered even so.
  const std::pair<const char*, const char*> cases[] = {
      {"HTMLParser", "htmlParser"}, {"Foo", "foo"}, {"ABC", "abc"}, {"X", "x"}, {"URLEncode", "urlEncode"}};
  current_settings.targetswitches.include(ts_lowercase_proc_start);
  for (const auto& [in, out] : cases) {
    // The symbols are inserted in no table, so the test has to own them.
    std::unique_ptr<tprocsym> ps(cprocsym.create(in));
    EXPECT_EQ(ps->getrealname(), out) << in;
  }
  current_settings.targetswitches.exclude(ts_lowercase_proc_start);
  std::unique_ptr<tprocsym> kept(cprocsym.create("HTMLParser"));
  EXPECT_EQ(kept->getrealname(), "HTMLParser");
}

TEST_F(DefClasses, SameConstantValues) {
  tconstvalue a, b;
  a.valueptr = {1, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0
  b.valueptr = {0, 0, 0, 0, 0, 0, 0x00, 0x40};  // 2.0
  EXPECT_FALSE(tconstsym::same_constvalue(constreal, a, b));
  b.valueptr = a.valueptr;
  EXPECT_TRUE(tconstsym::same_constvalue(constreal, a, b));
  tconstvalue s1, s2;
  s1.valueptr = {'a', 'b', 0};
  s1.len = 2;
  s2.valueptr = {'a', 'c', 0};
  s2.len = 2;
  EXPECT_FALSE(tconstsym::same_constvalue(conststring, s1, s2));
  // The buffers still hold ab and ac, so the two are equal only because the comparison goes by
  // len.
  s2.len = 0;
  s1.len = 0;
  EXPECT_TRUE(tconstsym::same_constvalue(conststring, s1, s2)) << "empty strings are equal";
  tconstvalue o1, o2;
  // Both values have the same 64 bits, all ones. Only the sign flag tells -1 from
  // 18446744073709551615, so comparing raw bits would not be enough. For constnil the values are
  // not looked at.
  o1.valueord = Tconstexprint(int64_t{-1});
  o2.valueord = Tconstexprint(uint64_t{0xFFFFFFFFFFFFFFFF});
  EXPECT_FALSE(tconstsym::same_constvalue(constord, o1, o2)) << "the mathematical values differ";
  EXPECT_TRUE(tconstsym::same_constvalue(constnil, o1, o2));
}
