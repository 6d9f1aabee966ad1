// Objective-C and C++ classes: selectors and their colon check, assembler
// names, class-helper routine symbols, the type check for the Objective-C
// run time, class-record symbol names by ABI, the run-time unit's base
// types, and the names and imports of external C++ methods.
#include <algorithm>
#include <iterator>

#include "core/systems.h"
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

class ObjcDefs : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    // The copies are taken before the system is changed below; in the other order TearDown would
    // put the Darwin setting back instead of the one found here.
    saved_target = target_info;
    saved_asm = target_asm;
    // The slots are pointers to members, so this loop and the one in TearDown cover whatever the
    // slots array lists. A test that binds a further slot needs it added there and nowhere else.
    for (size_t i = 0; i < std::size(slots); ++i) saved_slots[i] = symtablestate.*slots[i];
    target_info.system = system_aarch64_darwin;
  }
  // Undoes SetUp in reverse, with the base fixture last. GoogleTest runs it after a failed ASSERT
  // too, so a test that returns early does not leave its target or slots to the next one.
  void TearDown() override {
    target_info = saved_target;
    target_asm = saved_asm;
    for (size_t i = 0; i < std::size(slots); ++i) symtablestate.*slots[i] = saved_slots[i];
    RoundTripTest::TearDown();
  }

  // Creates a definition and files its type symbol in the current table under n. The names the
  // tests expect are built from ext, not n: ClassRecordNamesByAbi passes two different texts to
  // show it.
  tobjectdef* declare(tobjecttyp ot, const std::string& n, const std::string& ext) {
    auto* d = cobjectdef.create(ot, n, nullptr, true);
    d->external_name = ext;
    table().insert(ctypesym.create(n, d));
    return d;
  }

  // A method of def with an optional selector and value parameters of
  // the given types (after the hidden self parameter).
  tprocdef* method(tobjectdef* def, const std::string& n, const char* selector, std::vector<tdef*> paras = {}) {
    auto* pd = cprocdef.create(2, false);
    // The routine is created without being registered (the false above) and is put into the
    // class's own member table by hand.
    def->symtable->insertdef(pd);
    pd->routine_kind = potype_procedure;
    pd->struct_ = def;
    pd->fileinfo = {40, 3, 1, 0};
    // With a null selector neither the option nor the text is set, which is the state
    // MethodWithoutSelectorGetsAPlaceholder starts from.
    if (selector) {
      pd->routine_options.include(po_message_string);
      pd->messageinf_str = selector;
    }
    // The self parameter is marked hidden and must not count against the colons: "setX:y:" with
    // two byte parameters is a match although the table then holds three parameters.
    pd->param_table->insert(cparavarsym.create("self", 1, vs_value, def, tvaroptions{vo_is_hidden_para, vo_is_self}));
    // Value parameters are numbered in tens after self, which has number 1: two of them become p10
    // with number 10 and p20 with number 20.
    uint16_t nr = 10;
    for (tdef* t : paras) {
      pd->param_table->insert(cparavarsym.create("p" + std::to_string(nr), nr, vs_value, t, tvaroptions{}));
      nr += 10;
    }
    add_to_procsym(*def->symtable, n, pd);
    return pd;
  }

  // A loaded unit that the module uses: its interface table is open.
  tmodule* used_unit(const std::string& name) {
    // The push is what makes the unit a used one. A unit that comes from new_unit alone is loaded
    // but not searched, a difference the fast-enumeration test relies on.
    tmodule* m = new_unit(name);
    symtablestack->push(m->interface_table.get());
    return m;
  }

  int count(const std::string& text) const {
    // The result is kept in a local so that begin and end belong to the same container. Messages
    // are compared as whole texts, so a part of a message counts as no match.
    const auto t = texts();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
  }

  // The Objective-C type slots the tests bind.
  static constexpr tdef* tsymtablestate::*slots[] = {
      &tsymtablestate::objc_metaclasstype, &tsymtablestate::objc_superclasstype,
      &tsymtablestate::objc_idtype,        &tsymtablestate::objc_seltype,
      &tsymtablestate::objc_objecttype,    &tsymtablestate::objc_fastenumeration,
      &tsymtablestate::objc_fastenumerationstate};

  tsysteminfo saved_target;
  tasminfo saved_asm;
  // Sized from the slots array, so the saved copies grow along with it.
  tdef* saved_slots[std::size(slots)] = {};
};

// A type of that name in a loaded unit's interface (owned by the table).
tdef* add_type(tmodule* m, const char* name) {
  // The last argument is false and the definition is inserted explicitly, so that it lands in the
  // table of m and not in that of the unit being written. Callers compare the returned pointer by
  // identity with what the lookup binds.
  tdef* d = corddef.create(u8bit, 0, 1, false);
  m->interface_table->insertdef(d);
  m->interface_table->insert(ctypesym.create(name, d));
  return d;
}

// These texts must equal the compiler's messages exactly. Some tests expect a count of zero, which
// an outdated text would also give, so keep the tests that expect a count of one or two as the
// proof that the wording still matches.
const char* const colons_text = "Mismatch between number of declared parameters and number of colons in message string.";
const char* const selector_text =
    "Objective-C messages require their Objective-C selector name to be specified using the \"message\" directive.";
const char* const varargs_text =
    "VarArgs directive (or '...' in MacPas) without CDecl/CPPDecl/MWPascal/StdCall and External";

}  // namespace

// ---------------------------------------------------------------------------
// Finishing an Objective-C class

TEST_F(ObjcDefs, SelectorColonsMustMatchTheParameters) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  // Two colons and two value parameters agree here. The next method has two colons for one
  // parameter, and the last has no colon and no parameter, so one mismatch is expected.
  tprocdef* ok = method(cls, "SetXY", "setX:y:", {byte, byte});
  tprocdef* bad = method(cls, "SetX", "setX:y:", {byte});
  tprocdef* plain = method(cls, "Run", "run");
  cls->finish_objc_data();
  EXPECT_EQ(count(colons_text), 1) << "only the method with one parameter";
  // The assembler name includes the double quotes. Inside them stand a minus sign for an instance
  // method, the class's external name and the selector.
  EXPECT_EQ(ok->mangledname(), "\"-[NSFoo setX:y:]\"");
  EXPECT_TRUE(ok->routine_options.contains(po_has_mangledname));
  EXPECT_EQ(bad->mangledname(), "\"-[NSFoo setX:y:]\"") << "named all the same";
  EXPECT_EQ(plain->mangledname(), "\"-[NSFoo run]\"");
  // Rules out any further error beside the colon message, whatever its text.
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(ObjcDefs, MethodWithoutSelectorGetsAPlaceholder) {
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  tprocdef* pd = method(cls, "Run", nullptr);
  // A class method gets a plus sign in its assembler name where an instance method has a minus
  // sign.
  pd->routine_options.include(po_class);
  cls->finish_objc_data();
  EXPECT_EQ(count(selector_text), 1);
  // The placeholder is stored as if it had been declared, so the naming step finds a selector text
  // and the method still gets a complete name.
  EXPECT_TRUE(pd->routine_options.contains(po_message_string));
  EXPECT_EQ(pd->messageinf_str, std::optional<std::string>("MissingDeclaration"));
  EXPECT_EQ(pd->mangledname(), "\"+[NSFoo MissingDeclaration]\"");
}

TEST_F(ObjcDefs, NamedMethodsAreLeftAsTheyAre) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  // Two colons for one parameter, and below varargs in a class that is not external: each would be
  // reported for an unnamed method. No message at all therefore shows that a method with a name
  // skips both checks.
  tprocdef* pd = method(cls, "SetX", "setX:y:", {byte});
  pd->setmangledname("copied_name");
  pd->routine_options.include(po_variable_args);
  cls->finish_objc_data();
  EXPECT_TRUE(captured.empty()) << "the checks were made for the definition it was copied from";
  EXPECT_EQ(pd->mangledname(), "copied_name");
  // The key is "CH$" followed by the method name in upper case. Filing does not depend on the
  // naming step, so it happens for this method as well.
  EXPECT_NE(table().find("CH$SETX"), nullptr) << "still filed under the class helper";
}

TEST_F(ObjcDefs, VariadicMethodsOfDeclaredClassesAreErrors) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* aoc = carraydef.create(0, -1, byte);
  // The option, not the empty range 0..-1, is what makes this parameter an array of const for the
  // check.
  aoc->array_options.include(arr_array_of_const);
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  tprocdef* varargs = method(cls, "Log", "log:", {byte});
  varargs->routine_options.include(po_variable_args);
  // There are two value parameters but one colon. The array of const is left out of the count, so
  // one colon meets one counted parameter and only the varargs message is due.
  method(cls, "Format", "format:", {byte, aoc});
  cls->finish_objc_data();
  EXPECT_EQ(count(varargs_text), 2) << "the varargs method and the array-of-const one";
  EXPECT_EQ(count(colons_text), 0) << "an array of const takes no colon";

  // The messages of the first class are dropped; otherwise its two varargs errors would still be
  // counted for the external class below.
  captured.clear();
  auto* ext = declare(odt_objcclass, "NSExt", "NSExt");
  ext->object_options.include(oo_is_external);
  tprocdef* extlog = method(ext, "Log", "log:", {byte});
  extlog->routine_options.include(po_variable_args);
  method(ext, "Format", "format:", {byte, aoc});
  ext->finish_objc_data();
  EXPECT_EQ(count(varargs_text), 0) << "a foreign class may declare them";
}

TEST_F(ObjcDefs, ExternalClassMarksItsPrivateFieldsUsed) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* cls = declare(odt_objcclass, "NSExt", "NSExt");
  cls->object_options.include(oo_is_external);
  struct Case {
    const char* name;
    tvisibility vis;
    int32_t refs;
  };
  // The last column is the reference count expected after finishing: strict private and private
  // fields are counted as used once, protected and public ones stay at 0.
  const Case cases[] = {{"A", vis_strictprivate, 1}, {"B", vis_private, 1}, {"C", vis_protected, 0}, {"D", vis_public, 0}};
  for (const Case& c : cases) {
    auto* f = cfieldvarsym.create(c.name, vs_value, byte, tvaroptions{});
    f->visibility = c.vis;
    cls->symtable->insert(f);
  }
  cls->finish_objc_data();
  for (const Case& c : cases) EXPECT_EQ(static_cast<tsym*>(cls->symtable->find(c.name))->refs, c.refs) << c.name;
  // The counterpart: in a class that is not external a private field keeps the count 0, so the
  // mark depends on oo_is_external and not on visibility alone.
  auto* own = declare(odt_objcclass, "NSOwn", "NSOwn");
  auto* f = cfieldvarsym.create("P", vs_value, byte, tvaroptions{});
  f->visibility = vis_private;
  own->symtable->insert(f);
  own->finish_objc_data();
  EXPECT_EQ(f->refs, 0);
}

TEST_F(ObjcDefs, MethodsOfEveryClassShareOneHelperSymbolPerName) {
  auto* a = declare(odt_objcclass, "NSA", "NSA");
  auto* b = declare(odt_objcclass, "NSB", "NSB");
  tprocdef* fa = method(a, "Foo", "foo");
  tprocdef* fb = method(b, "Foo", "foo");
  a->finish_objc_data();
  b->finish_objc_data();
  auto* ch = static_cast<tsym*>(table().find("CH$FOO"));
  ASSERT_NE(ch, nullptr);
  ASSERT_EQ(ch->typ, procsym);
  // Both methods are listed under one symbol, in the order in which their classes were finished: a
  // first, then b.
  auto& list = static_cast<tprocsym*>(ch)->procdeflist;
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.get(0), fa);
  EXPECT_EQ(list.get(1), fb);
  EXPECT_EQ(ch->refs, 1) << "made used, so that it gives no hint";
  // A type symbol now occupies the key that the method Bar needs. Filing the method must stop with
  // an internal error instead of treating that symbol as a routine symbol.
  table().insert(ctypesym.create("CH$BAR", corddef.create(u8bit, 0, 1, true)));
  tprocdef* bar = method(a, "Bar", "bar");
  expect_internalerror(2009111501, [&] { add_to_class_helper_procsym(bar); });
  // There is no expectation here: the step passes by returning without an internal error.
  add_to_class_helper_procsym(corddef.create(u8bit, 0, 1, true));  // not a routine: nothing
}

TEST_F(ObjcDefs, LoadedClassesFileTheirMethodsAgain) {
  // None of these classes is finished in this test, so the CH$ symbols looked up in the loaded
  // table are expected to come from loading. The four classes cover an Objective-C class, a
  // protocol, a class helper and a plain class.
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  method(cls, "Foo", "foo");
  auto* proto = declare(odt_objcprotocol, "NSProto", "NSProto");
  method(proto, "Bar", "bar");
  auto* helper = declare(odt_class, "TCatLike", "TCatLike");
  helper->object_options.include(oo_is_classhelper);
  method(helper, "Baz", nullptr);
  auto* plain = declare(odt_class, "TPlain", "TPlain");
  method(plain, "Qux", nullptr);
  roundtrip();
  auto* lcls = loaded_type<tobjectdef>("NSFOO");
  // The implementation references are resolved before the helper symbols are looked up.
  loaded->derefimpl(false);
  auto* ch = static_cast<tprocsym*>(loaded->find("CH$FOO"));
  ASSERT_NE(ch, nullptr);
  ASSERT_EQ(ch->procdeflist.count(), 1);
  // Comparing with the symbol in the loaded class shows that the list holds the loaded method and
  // not the one from the writing side.
  EXPECT_EQ(ch->procdeflist.at<tprocdef>(0)->procsym, lcls->symtable->find("FOO"));
  EXPECT_NE(loaded->find("CH$BAR"), nullptr);
  EXPECT_NE(loaded->find("CH$BAZ"), nullptr) << "a class helper";
  EXPECT_EQ(loaded->find("CH$QUX"), nullptr) << "a plain class";
}

// ---------------------------------------------------------------------------
// Types for the Objective-C run time

TEST_F(ObjcDefs, TypesTheRunTimeCannotTakeAreReported) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* ansi = cstringdef.createansi(0, true);
  // The type needs a symbol because the message quotes its name.
  table().insert(ctypesym.create("TAnsi", ansi));
  auto* txt = cfiledef.createtext();
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  auto* good = cfieldvarsym.create("Good", vs_value, byte, tvaroptions{});
  cls->symtable->insert(good);
  auto* bad = cfieldvarsym.create("Bad", vs_value, ansi, tvaroptions{});
  bad->fileinfo = {12, 5, 1, 0};
  cls->symtable->insert(bad);
  // One unsupported field is enough for a false result, although the byte field before it is
  // acceptable.
  EXPECT_FALSE(cls->check_objc_types());
  EXPECT_EQ(count("The type \"TAnsi\" is not supported for interaction with the Objective-C and the blocks runtime."),
            1);
  captured.clear();
  auto* other = declare(odt_objcclass, "NSBar", "NSBar");
  tprocdef* pd = method(other, "Get", "get:", {txt});
  // The same unsupported type is used for the parameter and the result, so a count of 2 shows that
  // the check does not stop at the first one.
  pd->result_def = txt;
  auto* res = clocalvarsym.create("result", vs_value, txt, tvaroptions{vo_is_funcret});
  res->fileinfo = {50, 9, 1, 0};
  pd->funcret_sym = res;
  EXPECT_FALSE(other->check_objc_types());
  EXPECT_EQ(count("The type \"Text\" is not supported for interaction with the Objective-C and the blocks runtime."), 2)
      << "the parameter and the result, and checking went on";
  delete res;
  captured.clear();
  auto* fine = declare(odt_objcclass, "NSFine", "NSFine");
  fine->symtable->insert(cfieldvarsym.create("B", vs_value, byte, tvaroptions{}));
  // A parameter that is itself an Objective-C class is accepted, as is the hidden self parameter
  // of every method made here.
  method(fine, "Set", "set:", {byte, cls});
  EXPECT_TRUE(fine->check_objc_types());
  EXPECT_TRUE(captured.empty());
}

// ---------------------------------------------------------------------------
// Class-record symbol names

TEST_F(ObjcDefs, ClassRecordNamesByAbi) {
  // A known label prefix makes the Linux names predictable: "L" followed by "_OBJC_CLASS_" and
  // "NSFooExt". The Darwin names begin with "_" or a lower-case "l_" and do not use it.
  target_asm.labelprefix = "L";
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFooExt");
  auto* cat = declare(odt_objcclass, "NSCat", "NSCatExt");
  cat->object_options.include(oo_is_classhelper);
  auto* proto = declare(odt_objcprotocol, "NSProto", "NSProtoExt");
  struct Case {
    tsystem system;
    tobjectdef* d;
    trttitype rt;
    const char* name;
  };
  // Darwin and iOS share one naming scheme, with a "$" in the names, and Linux has the other. A
  // category is a class with oo_is_classhelper, and a protocol has a separate label name under
  // objcmetartti on Darwin.
  const Case cases[] = {
      {system_aarch64_darwin, cls, objcmetartti, "_OBJC_METACLASS_$_NSFooExt"},
      {system_aarch64_darwin, cls, objcmetarortti, "l_OBJC_METACLASS_RO_$_NSFooExt"},
      {system_aarch64_darwin, cls, objcclassrtti, "_OBJC_CLASS_$_NSFooExt"},
      {system_aarch64_darwin, cls, objcclassrortti, "l_OBJC_CLASS_RO_$_NSFooExt"},
      {system_aarch64_ios, cat, objcclassrtti, "_OBJC_$_CATEGORY_NSCatExt"},
      {system_aarch64_darwin, proto, objcclassrtti, "l_OBJC_PROTOCOL_$_NSProtoExt"},
      {system_aarch64_darwin, proto, objcmetartti, "l_OBJC_LABEL_PROTOCOL_$_NSProtoExt"},
      {system_aarch64_linux, cls, objcmetartti, "L_OBJC_METACLASS_NSFooExt"},
      {system_aarch64_linux, cls, objcclassrtti, "L_OBJC_CLASS_NSFooExt"},
      {system_aarch64_linux, cat, objcclassrtti, "L_OBJC_CATEGORY_NSCatExt"},
      {system_aarch64_linux, proto, objcmetarortti, "L_OBJC_PROTOCOL_NSProtoExt"},
  };
  for (const Case& c : cases) {
    target_info.system = c.system;
    EXPECT_EQ(c.d->rtti_mangledname(c.rt), c.name);
  }
  struct Bad {
    tsystem system;
    tobjectdef* d;
    trttitype rt;
    int64_t nr;
  };
  // Combinations without a record of their own, such as the metaclass of a category or a read-only
  // class part on Linux. Every row has a different error number, so the test also tells which
  // branch refused it.
  const Bad bad[] = {{system_aarch64_darwin, cat, objcmetartti, 2009111512},
                     {system_aarch64_darwin, cls, initrtti, 2009092303},
                     {system_aarch64_darwin, proto, objcclassrortti, 2009092501},
                     {system_aarch64_linux, cat, objcmetartti, 2009111511},
                     {system_aarch64_linux, cls, objcmetarortti, 2009092302}};
  for (const Bad& b : bad) {
    target_info.system = b.system;
    expect_internalerror(b.nr, [&] { b.d->rtti_mangledname(b.rt); });
  }
}

TEST_F(ObjcDefs, FullInformationOfAnInstanceIsThePointersOne) {
  // The fixture does not save this pointer, so the test does. Keep the checks below as EXPECT: a
  // failed ASSERT would return before the last line restores it.
  auto* saved = voidpointertype;
  voidpointertype = cpointerdef.create(nullptr);
  table().insert(ctypesym.create("Pointer", voidpointertype));
  auto* cls = declare(odt_objcclass, "NSFoo", "NSFoo");
  EXPECT_EQ(cls->rtti_mangledname(fullrtti), voidpointertype->rtti_mangledname(fullrtti));
  // The literal is needed beside the comparison above, which would still hold if both names
  // changed together. It is built from the symbol "Pointer" and the unit name, and NSFoo does not
  // appear in it.
  EXPECT_EQ(cls->rtti_mangledname(fullrtti), "_RTTI_$RT_$$_POINTER");
  voidpointertype = saved;
}

// ---------------------------------------------------------------------------
// The run-time units' types

TEST_F(ObjcDefs, BaseTypesComeFromTheObjcUnit) {
  tmodule* objc = used_unit("OBJC");
  for (const char* ty : {"POBJC_CLASS", "POBJC_SUPER", "ID", "SEL", "OBJC_OBJECT"}) add_type(objc, ty);
  loadobjctypes();
  // Reads the definitions back from the unit's table, so the checks compare identity and not just
  // the kind of type.
  auto type_of = [&](const char* key) { return static_cast<ttypesym*>(objc->interface_table->find(key))->typedef_; };
  EXPECT_EQ(symtablestate.objc_metaclasstype, type_of("POBJC_CLASS"));
  EXPECT_EQ(symtablestate.objc_superclasstype, type_of("POBJC_SUPER"));
  EXPECT_EQ(symtablestate.objc_idtype, type_of("ID"));
  EXPECT_EQ(symtablestate.objc_seltype, type_of("SEL"));
  EXPECT_EQ(symtablestate.objc_objecttype, type_of("OBJC_OBJECT"));
}

TEST_F(ObjcDefs, MissingBaseTypeIsFatal) {
  tmodule* objc = used_unit("OBJC");
  // ID, SEL and OBJC_OBJECT are all absent, yet the message names ID: the lookup stops at the
  // first missing type, after the two that are present have been bound.
  for (const char* ty : {"POBJC_CLASS", "POBJC_SUPER"}) add_type(objc, ty);
  EXPECT_THROW(loadobjctypes(), ECompilerAbort);
  EXPECT_EQ(texts().back(), "Cannot find type \"ID\" in unit \"OBJC\". Check if you use the correct run time library.");
  EXPECT_NE(symtablestate.objc_superclasstype, nullptr) << "bound in order up to the missing one";
}

TEST_F(ObjcDefs, FastEnumerationTypesComeFromTheFrameworkUnitOfTheTarget) {
  // The slots start at null because a slot that is already filled is not looked up again, as the
  // end of this test shows.
  symtablestate.objc_fastenumeration = nullptr;
  symtablestate.objc_fastenumerationstate = nullptr;
  target_info.system = system_aarch64_linux;
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, nullptr);
  EXPECT_EQ(symtablestate.objc_fastenumerationstate, nullptr);
  EXPECT_TRUE(captured.empty()) << "no message when the unit is not loaded";
  // A loaded unit that the module does not use is not looked at.
  tmodule* cocoa = new_unit("COCOAALL");
  tdef* protocol = add_type(cocoa, "NSFastEnumerationProtocol");
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, nullptr);
  // This unit is in use and has a type of the same name, but on the Linux target the type must
  // come from COCOAALL; IPHONEALL is the choice for iOS.
  tmodule* iphone = used_unit("IPHONEALL");
  add_type(iphone, "NSFastEnumerationProtocol");
  symtablestack->push(cocoa->interface_table.get());
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, protocol);
  EXPECT_EQ(symtablestate.objc_fastenumerationstate, nullptr) << "a missing type is none";
  // Bound once.
  symtablestate.objc_fastenumeration = nullptr;
  target_info.system = system_aarch64_ios;
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration,
            static_cast<ttypesym*>(iphone->interface_table->find("NSFASTENUMERATIONPROTOCOL"))->typedef_);
  auto* bound = symtablestate.objc_fastenumeration;
  // With the target back on Linux a fresh lookup would give the type from COCOAALL. The slot is
  // not null, so it keeps the one from IPHONEALL.
  target_info.system = system_aarch64_linux;
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, bound);
}

TEST_F(ObjcDefs, FastEnumerationTypesFallBackToObjcbase) {
  symtablestate.objc_fastenumeration = nullptr;
  symtablestate.objc_fastenumerationstate = nullptr;
  target_info.system = system_aarch64_darwin;
  // No framework unit is in use at this point, so both types are expected from OBJCBASE.
  tmodule* base = used_unit("OBJCBASE");
  tdef* protocol = add_type(base, "NSFastEnumerationProtocol");
  tdef* state = add_type(base, "NSFastEnumerationState");
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, protocol);
  EXPECT_EQ(symtablestate.objc_fastenumerationstate, state);
  // A framework unit in use wins, with both types from it.
  symtablestate.objc_fastenumeration = nullptr;
  // Only the protocol slot was cleared; the state slot still holds the type from OBJCBASE.
  // COCOAALL has no state type, so the null expected below shows that the call sets both slots
  // from one unit.
  tmodule* cocoa = used_unit("COCOAALL");
  tdef* cprotocol = add_type(cocoa, "NSFastEnumerationProtocol");
  maybeloadcocoatypes();
  EXPECT_EQ(symtablestate.objc_fastenumeration, cprotocol);
  EXPECT_EQ(symtablestate.objc_fastenumerationstate, nullptr) << "the state is not mixed in from objcbase";
  EXPECT_TRUE(captured.empty());
}

// ---------------------------------------------------------------------------
// External C++ classes

TEST_F(ObjcDefs, CppMethodsGetTheirNamesAndImports) {
  target_info.system = system_aarch64_darwin;
  // The prefix goes in front of the C++ name: "_" and "_ZN5MyCpp3RunEv" give two leading
  // underscores. In that name 5 and 3 are the lengths of MyCpp and Run, and the final v stands for
  // no parameters, so the hidden self is not encoded.
  target_info.c_symbol_prefix = "_";
  target_info.flags.exclude(tf_has_dllscanner);
  auto* lib = declare(odt_cppclass, "TLibCpp", "MyCpp");
  lib->object_options.include(oo_is_external);
  lib->import_library = "libmycpp";
  tprocdef* ctor = method(lib, "Create", nullptr);
  // The kind is set after method(), which makes a plain procedure, and before finish_cpp_data(),
  // which picks C1 for a constructor and D1 for a destructor in place of the method name.
  ctor->routine_kind = potype_constructor;
  tprocdef* dtor = method(lib, "Destroy", nullptr);
  dtor->routine_kind = potype_destructor;
  tprocdef* run = method(lib, "Run", nullptr);
  lib->finish_cpp_data();
  EXPECT_EQ(ctor->mangledname(), "__ZN5MyCppC1Ev");
  EXPECT_EQ(dtor->mangledname(), "__ZN5MyCppD1Ev");
  EXPECT_EQ(run->mangledname(), "__ZN5MyCpp3RunEv");
  ASSERT_EQ(unit->import_libraries.size(), 1u);
  EXPECT_EQ(unit->import_libraries[0].name, "libmycpp");
  ASSERT_EQ(unit->import_libraries[0].symbols.size(), 3u);
  // The imports follow the order of declaration, so Run is at index 2 after the constructor and
  // the destructor.
  const timportsymbol& s = unit->import_libraries[0].symbols[2];
  EXPECT_EQ(s.name, "__ZN5MyCpp3RunEv");
  EXPECT_EQ(s.mangledname, "__ZN5MyCpp3RunEv");
  EXPECT_EQ(s.ordnr, 0);
  EXPECT_FALSE(s.isvar);
  EXPECT_FALSE(s.importbyordinal);
  EXPECT_TRUE(unit->dllscannerinputlist.empty());

  // Without an import library the scanner resolves the names where the
  // target has one; a class that is not external imports nothing.
  target_info.c_symbol_prefix = "";
  target_info.flags.include(tf_has_dllscanner);
  auto* scanned = declare(odt_cppclass, "TScanned", "Scanned");
  scanned->object_options.include(oo_is_external);
  // An absent library, not an empty name, is what sends the method to the scanner list.
  scanned->import_library.reset();
  tprocdef* go = method(scanned, "Go", nullptr);
  auto* own = declare(odt_cppclass, "TOwn", "Own");
  // This class names a library but is not external. The unchanged count of one import library at
  // the end shows that the name alone imports nothing.
  own->import_library = "libown";
  method(own, "Go", nullptr);
  scanned->finish_cpp_data();
  own->finish_cpp_data();
  ASSERT_EQ(unit->dllscannerinputlist.size(), 1u);
  EXPECT_EQ(unit->dllscannerinputlist[0].name, "_ZN7Scanned2GoEv");
  EXPECT_EQ(unit->dllscannerinputlist[0].procdef, go);
  EXPECT_EQ(unit->import_libraries.size(), 1u);
}
