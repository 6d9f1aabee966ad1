// Object, class and interface definitions: the parent's layout and
// pointer field, the hidden virtual-table pointer field, slot offsets,
// initialisation rules, copies, whole-program registrations, the
// compiled-unit entry with parents, slots and implemented interfaces, the
// well-known classes of the system unit, and damaged entries.
#include <algorithm>
#include <functional>

#include "core/systems.h"
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Fixture that gives each test a fixed layout environment: 64-bit Linux, a target that requires
// alignment, default packing and fresh untyped pointer types. The settings, the target and the
// globals for well-known classes are saved before and restored after, so tests may change them
// freely.
class ObjectDefs : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings = current_settings;
    saved_target = target_info;
    // This object merely holds saved values: five of its members are filled here and read back in
    // TearDown. A test that fills another well-known slot needs a pair of lines for it in both
    // methods.
    saved_state.class_tobject = class_tobject;
    saved_state.interface_iunknown = interface_iunknown;
    saved_state.interface_idispatch = interface_idispatch;
    saved_state.objc_protocoltype = symtablestate.objc_protocoltype;
    saved_state.java_jlobject = symtablestate.java_jlobject;
    saved_voidpointer = voidpointertype;
    saved_voidcodepointer = voidcodepointertype;
    target_info.system = system_aarch64_linux;
    target_info.flags.include(tf_requires_proper_alignment);
    // Packing 0 and no minimum record alignment are the base for the sizes and offsets the tests
    // expect. Tests about packing change the value themselves.
    current_settings.packrecords = 0;
    current_settings.alignment.record_min = 0;
    // Comes after the old pointers were saved, since it overwrites both of them.
    use_pointer_types();
  }
  // Puts the globals back before the base fixture's own clean-up runs, so they no longer point at
  // definitions made by the test when that starts.
  void TearDown() override {
    current_settings = saved_settings;
    target_info = saved_target;
    class_tobject = saved_state.class_tobject;
    interface_iunknown = saved_state.interface_iunknown;
    interface_idispatch = saved_state.interface_idispatch;
    symtablestate.objc_protocoltype = saved_state.objc_protocoltype;
    symtablestate.java_jlobject = saved_state.java_jlobject;
    voidpointertype = saved_voidpointer;
    voidcodepointertype = saved_voidcodepointer;
    RoundTripTest::TearDown();
  }

  // The untyped pointer types of the writing unit (as the system unit
  // provides them).
  void use_pointer_types() {
    // Two separate definitions, each without a target type. Tests that enter another unit call
    // this again, so that the pointer types are made for the unit they go on to write.
    voidpointertype = cpointerdef.create(nullptr);
    voidcodepointertype = cpointerdef.create(nullptr);
  }

  // A type symbol of that name for a new object definition.
  tobjectdef* declare(tobjecttyp ot, const std::string& n, tobjectdef* parent = nullptr) {
    // The parent is handed to create, and the child takes over its options, size and pointer field
    // at that moment. A parent must therefore be complete before its child is declared; later
    // changes to it do not reach the child.
    auto* d = cobjectdef.create(ot, n, parent, true);
    table().insert(ctypesym.create(n, d));
    return d;
  }

  // A routine of the given kind as a member of def.
  tprocdef* method(tobjectdef* def, const std::string& n, tproctypeoption kind = potype_procedure) {
    // The routine is created unregistered and then inserted in the member table of def. It gets no
    // parameters, which is enough for tests about slots, searches and ownership.
    auto* pd = cprocdef.create(2, false);
    def->symtable->insertdef(pd);
    pd->routine_kind = kind;
    pd->struct_ = def;
    add_to_procsym(*def->symtable, n, pd);
    return pd;
  }

  tfieldvarsym* field(tobjectdef* def, const std::string& n, tdef* type, int64_t offset) {
    auto* f = cfieldvarsym.create(n, vs_value, type, tvaroptions{});
    // Stores the offset as given and leaves the table's data size alone. A test that depends on
    // the size calls setdatasize itself, as with three byte fields at 0, 1 and 2 and a size of 3.
    f->fieldoffset = offset;
    def->symtable->insert(f);
    return f;
  }

  tsettings saved_settings;
  tsysteminfo saved_target;
  tsymtablestate saved_state;
  tdef* saved_voidpointer = nullptr;
  tdef* saved_voidcodepointer = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation and the parent

TEST_F(ObjectDefs, KindsGetTheirGuidAndInterfaceList) {
  struct Case {
    tobjecttyp ot;
    bool guid, list;
  };
  // The GUID and the interface list do not occur together in any row: interface kinds have the
  // first, classes that can implement interfaces have the second, and objects, C++ classes,
  // categories and helpers have neither.
  const Case cases[] = {{odt_class, false, true},          {odt_object, false, false},
                        {odt_interfacecom, true, false},   {odt_interfacecorba, true, false},
                        {odt_dispinterface, true, false},  {odt_cppclass, false, false},
                        {odt_objcclass, false, true},      {odt_objcprotocol, false, true},
                        {odt_objccategory, false, false},  {odt_helper, false, false},
                        {odt_javaclass, false, true},      {odt_interfacejava, false, true}};
  for (const Case& c : cases) {
    auto* d = cobjectdef.create(c.ot, "T", nullptr, true);
    SCOPED_TRACE(int(c.ot));
    EXPECT_EQ(d->iid_guid != nullptr, c.guid);
    if (c.guid) {
      // A new interface starts with an all-zero GUID and an identity text that is present but
      // empty, which is different from the absent text of other kinds.
      EXPECT_EQ(*d->iid_guid, tguid{});
      EXPECT_EQ(d->iid_str, std::optional<std::string>(""));
    }
    EXPECT_EQ(d->implemented_interfaces != nullptr, c.list);
    EXPECT_EQ(d->symtable->kind, object_table);
    EXPECT_EQ(d->symtable->owner_def, d);
    EXPECT_EQ(d->current_dispid, 0);
  }
  auto* disp = cobjectdef.create(odt_dispinterface, "IDisp", nullptr, true);
  // The counter starts at 0 and is raised before it is returned, so the first number handed out is
  // 1.
  EXPECT_EQ(disp->get_next_dispid(), 1);
  EXPECT_EQ(disp->get_next_dispid(), 2);
  EXPECT_EQ(disp->get_next_dispid(), 3);
  // The changed value makes a second preparation visible: had prepareguid made a new GUID, it
  // would be 0 again.
  disp->iid_guid->D1 = 7;
  disp->prepareguid();
  EXPECT_EQ(disp->iid_guid->D1, 7u) << "an existing GUID is kept";
}

TEST_F(ObjectDefs, HelperMarksItsTableAsHavingHelpers) {
  // The option belongs to the table that holds the type. The plain class in between shows that
  // declaring a helper sets it, not declaring just any object type.
  EXPECT_FALSE(table().options.contains(opt_has_helpers));
  declare(odt_class, "TPlain");
  EXPECT_FALSE(table().options.contains(opt_has_helpers));
  declare(odt_helper, "THelper");
  EXPECT_TRUE(table().options.contains(opt_has_helpers));
}

TEST_F(ObjectDefs, ParentGivesItsOptionsLayoutAndPointerField) {
  auto* base = declare(odt_class, "TBase");
  // Turning on every other option shows exactly which ones pass to a child. oo_has_vmt is left out
  // because insertvmt below has to add it.
  base->object_options = tobjectoptions::from_bits(0xFFFFFFFF) - tobjectoptions{oo_has_vmt};
  base->abstract_count = 3;
  // Size 20 is not a multiple of 8, so the pointer field goes to offset 24 and the size becomes
  // 32. The child is expected to start from that size and not from 20.
  base->symtable->setdatasize(20);
  base->symtable->record_alignment = 4;
  base->insertvmt();
  ASSERT_NE(base->vmt_field, nullptr);
  const int64_t base_size = base->symtable->data_size;
  auto* child = declare(odt_class, "TChild", base);
  EXPECT_EQ(child->parent, base);
  // The inherited options are the parent's, masked with inherited_objectoptions. oo_has_vmt is
  // added separately because a class that gets a parent has it in any case.
  EXPECT_EQ(child->object_options, (base->object_options * inherited_objectoptions) + tobjectoptions{oo_has_vmt});
  EXPECT_FALSE(child->object_options.contains(oo_is_forward));
  EXPECT_FALSE(child->object_options.contains(oo_is_external));
  EXPECT_EQ(child->abstract_count, 3);
  EXPECT_EQ(child->symtable->data_size, base_size) << "the ancestor's fields come first";
  EXPECT_EQ(child->symtable->record_alignment, base->symtable->record_alignment);
  EXPECT_EQ(child->vmt_field, base->vmt_field) << "no second pointer field";
  // The child already shares its parent's pointer field, so a request for a second one is an
  // internal error.
  expect_internalerror(2020100816, [&] { child->insertvmt(); });
  // A parent is set once.
  auto* other = declare(odt_class, "TOther");
  // The call leaves the existing parent in place and raises no error.
  child->set_parent(other);
  EXPECT_EQ(child->parent, base);
}

TEST_F(ObjectDefs, PointerFieldIsInheritedOnlyWhereItExists) {
  // A class always has the option; an object only with a parent that has one.
  auto* plainbase = declare(odt_class, "TPlainBase");
  // The option and the field are separate facts: a class with a parent has the option even when no
  // ancestor has laid out a pointer field yet.
  auto* cls = declare(odt_class, "TCls", plainbase);
  EXPECT_TRUE(cls->object_options.contains(oo_has_vmt));
  EXPECT_EQ(cls->vmt_field, nullptr);
  auto* obj = declare(odt_object, "TObj");
  // Declared before obj gets its pointer field and therefore without the option. objchild2,
  // declared after insertvmt, has both the option and the field.
  auto* objchild = declare(odt_object, "TObjChild", obj);
  EXPECT_FALSE(objchild->object_options.contains(oo_has_vmt));
  obj->insertvmt();
  auto* objchild2 = declare(odt_object, "TObjChild2", obj);
  EXPECT_TRUE(objchild2->object_options.contains(oo_has_vmt));
  EXPECT_EQ(objchild2->vmt_field, obj->vmt_field);
  // A definition that laid out its own field before the parent was known
  // drops it from the size again.
  auto* late = declare(odt_object, "TLate");
  // The size goes from 0 to 8 with its own pointer. set_parent removes these 8 bytes and adds the
  // parent's 8, so it ends at 8 again; without the removal it would be 16.
  late->insertvmt();
  EXPECT_EQ(late->symtable->data_size, 8);
  late->set_parent(obj);
  EXPECT_EQ(late->symtable->data_size, 8 + obj->symtable->data_size - 8);
  // Interfaces hold no fields of their parent.
  auto* intf = declare(odt_interfacecom, "IBase");
  // The size of 16 is there to be ignored: a child that copied it like a class does would not stay
  // at 0.
  intf->symtable->setdatasize(16);
  auto* intfchild = declare(odt_interfacecom, "IChild", intf);
  EXPECT_EQ(intfchild->symtable->data_size, 0);
  EXPECT_FALSE(intfchild->object_options.contains(oo_has_vmt));
}

TEST_F(ObjectDefs, CLayoutAndObjectiveCPaddingFollowTheParent) {
  // The packing is set before both definitions are created, so both tables use C layout and the
  // child takes the parent's field alignment of 4.
  current_settings.packrecords = -1;
  auto* base = declare(odt_object, "TBase");
  base->symtable->current_field_alignment = 4;
  auto* child = declare(odt_object, "TChild", base);
  EXPECT_EQ(child->symtable->current_field_alignment, 4) << "both C layout";
  current_settings.packrecords = 0;
  auto* objcbase = declare(odt_objcclass, "NSBase");
  // Of the 12 bytes 4 are padding at the end, so the child's fields start after the 8 bytes in
  // real use.
  objcbase->symtable->setdatasize(12);
  objcbase->symtable->padding_size = 4;
  auto* objcchild = declare(odt_objcclass, "NSChild", objcbase);
  EXPECT_EQ(objcchild->symtable->data_size, 8) << "the parent's padding is not inherited";
}

// ---------------------------------------------------------------------------
// The hidden pointer field

TEST_F(ObjectDefs, PointerFieldPlacementByPackingAndTarget) {
  // One row gives the packing, the alignment flag and the size before the pointer is added, then
  // the expected offset, size and record alignment. The size afterwards is the offset plus 8, the
  // size of a pointer.
  struct Case {
    int8_t packing;
    bool aligned_target;
    int64_t size_before;
    int64_t offset, size_after;
    int8_t record_alignment;
  };
  // With packing 2 a size of 5 rounds up to 6, and with packing 1 it stays 5, but a target that
  // requires alignment gives 8 in spite of packing 2. The negative row rounds away from zero, from
  // -5 to -8, and the 8-byte pointer then brings the size to 0.
  const Case cases[] = {
      {0, true, 5, 8, 16, 8},    {0, false, 5, 8, 16, 8},  {2, false, 5, 6, 14, 2},  {2, true, 5, 8, 16, 8},
      {1, false, 5, 5, 13, 1},   {-3, false, 5, 6, 14, 2}, {-1, false, 5, 8, 16, 8}, {4, false, -5, -8, 0, 8},
      {8, true, 0, 0, 8, 8},
  };
  // Fixes the largest alignment for C layout, on which the row with packing -1 depends: 5 then
  // rounds up to 8.
  current_settings.alignment.c_record_max = 8;
  for (const Case& c : cases) {
    current_settings.packrecords = c.packing;
    // The flag is set or cleared in every pass, so one row does not inherit it from the row
    // before.
    target_info.flags.set(tf_requires_proper_alignment, c.aligned_target);
    auto* obj = cobjectdef.create(odt_object, "TObj", nullptr, true);
    obj->symtable->setdatasize(c.size_before);
    SCOPED_TRACE(testing::Message() << int(c.packing) << " " << c.aligned_target << " " << c.size_before);
    obj->insertvmt();
    // ASSERT, because the next line reads through the pointer.
    ASSERT_NE(obj->vmt_field, nullptr);
    EXPECT_EQ(obj->vmt_field->fieldoffset, c.offset);
    EXPECT_EQ(obj->vmt_offset(), c.offset);
    EXPECT_EQ(obj->symtable->data_size, c.size_after);
    EXPECT_EQ(obj->symtable->record_alignment, c.record_alignment);
  }
}

TEST_F(ObjectDefs, BitPackedObjectPlacesThePointerAtTheNextByte) {
  // The packing has to be in place before the object and its table are created.
  current_settings.packrecords = -2;
  auto* obj = cobjectdef.create(odt_object, "TBits", nullptr, true);
  obj->symtable->setdatasize(5);
  target_info.flags.exclude(tf_requires_proper_alignment);
  obj->insertvmt();
  // In a bit-packed table field offsets count bits while the data size counts bytes: 5 bytes give
  // 40. vmt_offset() converts back to 5, and 5 plus 8 gives the size of 13.
  EXPECT_EQ(obj->vmt_field->fieldoffset, 40) << "bits";
  EXPECT_EQ(obj->vmt_offset(), 5) << "bytes";
  EXPECT_EQ(obj->symtable->data_size, 13);
}

TEST_F(ObjectDefs, PointerFieldIsAHiddenFieldAfterTheOthers) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  auto* obj = declare(odt_object, "TObj");
  // Three one-byte fields end at 3, so the pointer field is aligned up to 8 and the object takes
  // 16 bytes.
  field(obj, "A", byte, 0);
  field(obj, "B", byte, 1);
  field(obj, "C", byte, 2);
  obj->symtable->setdatasize(3);
  obj->insertvmt();
  tfieldvarsym* vs = obj->vmt_field;
  ASSERT_NE(vs, nullptr);
  // The object's upper-case name is part of the field name, after a prefix beginning with "$".
  EXPECT_EQ(vs->getrealname(), "$hidden_vptr$TOBJ");
  EXPECT_EQ(vs->visibility, vis_hidden);
  EXPECT_EQ(vs->vardef, voidpointertype);
  EXPECT_EQ(vs->owner, obj->symtable.get());
  // Index 3 shows that the field was appended to the member list behind A, B and C and not put in
  // front of them.
  EXPECT_EQ(obj->symtable->symbols.at<tsym>(3), vs) << "after the three fields";
  EXPECT_EQ(vs->fieldoffset, 8);
  EXPECT_TRUE(obj->object_options.contains(oo_has_vmt));
  EXPECT_EQ(obj->size(), 16);
  // Kinds without the field are left alone.
  for (tobjecttyp ot : {odt_interfacecom, odt_interfacecorba, odt_dispinterface, odt_objcclass, odt_objcprotocol,
                        odt_javaclass, odt_interfacejava}) {
    auto* d = cobjectdef.create(ot, "I", nullptr, true);
    // For these kinds the call returns without an error and changes nothing, so a caller need not
    // test the kind first.
    d->insertvmt();
    EXPECT_EQ(d->vmt_field, nullptr) << int(ot);
    EXPECT_FALSE(d->object_options.contains(oo_has_vmt)) << int(ot);
    EXPECT_EQ(d->vmt_offset(), 0) << int(ot);
  }
}

TEST_F(ObjectDefs, VirtualMethodSlotOffsets) {
  struct Case {
    tobjecttyp ot;
    int64_t slot0, slot1;
  };
  // Consecutive slots are 8 bytes apart. The first is at 96 for a class, at 24 for objects and C++
  // classes, and at 0 for interfaces. Objective-C kinds and helpers give 0 for both slots, and
  // Java kinds give -1, so these results are not slot positions.
  const Case cases[] = {{odt_class, 96, 104},         {odt_object, 24, 32},        {odt_cppclass, 24, 32},
                        {odt_objccategory, 24, 32},   {odt_none, 24, 32},          {odt_interfacecom, 0, 8},
                        {odt_interfacecorba, 0, 8},   {odt_dispinterface, 0, 8},   {odt_objcclass, 0, 0},
                        {odt_objcprotocol, 0, 0},     {odt_helper, 0, 0},          {odt_javaclass, -1, -1},
                        {odt_interfacejava, -1, -1}};
  for (const Case& c : cases) {
    auto* d = cobjectdef.create(c.ot, "T", nullptr, true);
    EXPECT_EQ(d->vmtmethodoffset(0), c.slot0) << int(c.ot);
    EXPECT_EQ(d->vmtmethodoffset(1), c.slot1) << int(c.ot);
  }
}

// ---------------------------------------------------------------------------
// Initialisation, names and searches

TEST_F(ObjectDefs, InitialisationTablesByKind) {
  auto* ansi = cstringdef.createansi(0, true);
  auto* managed = declare(odt_object, "TManaged");
  // One ansistring field is what makes this object need initialisation; its sibling without fields
  // does not.
  field(managed, "S", ansi, 0);
  auto* plain = declare(odt_object, "TPlain");
  auto* heir = declare(odt_object, "THeir", managed);
  auto* iunknown = declare(odt_interfacecom, "IUnknown");
  // The global must be set before the table below is checked: a CORBA interface needs
  // initialisation only if IUnknown is among its ancestors. ICorbaDeep reaches it over two steps,
  // so looking at the direct parent would not be enough.
  interface_iunknown = iunknown;
  auto* corba_root = declare(odt_interfacecorba, "ICorba");
  auto* corba_com = declare(odt_interfacecorba, "ICorbaCom", iunknown);
  auto* corba_deep = declare(odt_interfacecorba, "ICorbaDeep", corba_com);
  struct Case {
    tobjectdef* d;
    bool needs;
  };
  const Case cases[] = {{managed, true},
                        {plain, false},
                        {heir, true},
                        {iunknown, true},
                        {cobjectdef.create(odt_dispinterface, "D", nullptr, true), true},
                        {corba_root, false},
                        {corba_com, true},
                        {corba_deep, true},
                        {cobjectdef.create(odt_class, "C", nullptr, true), false},
                        {cobjectdef.create(odt_cppclass, "C", nullptr, true), false},
                        {cobjectdef.create(odt_objcclass, "C", nullptr, true), false},
                        {cobjectdef.create(odt_objcprotocol, "C", nullptr, true), false},
                        {cobjectdef.create(odt_helper, "C", nullptr, true), false},
                        {cobjectdef.create(odt_javaclass, "C", nullptr, true), false},
                        {cobjectdef.create(odt_interfacejava, "C", nullptr, true), false}};
  for (const Case& c : cases) EXPECT_EQ(c.d->needs_inittable(), c.needs) << c.d->declared_name;
  // These kinds have no defined answer, and the function stops with an internal error instead of
  // returning false.
  for (tobjecttyp ot : {odt_none, odt_interfacekind4, odt_interfacekind5, odt_objccategory}) {
    auto* d = cobjectdef.create(ot, "X", nullptr, true);
    expect_internalerror(200108267, [&] { d->needs_inittable(); });
  }
  EXPECT_TRUE(managed->members_need_inittable());
  // The heir has no managed field of its own. It needs a table through its parent, as the row
  // above expects, but this function looks at its own members only.
  EXPECT_FALSE(heir->members_need_inittable());
  // Needing initialisation and needing a separate table for it are different questions: an
  // interface answers yes to the first and no to the second.
  EXPECT_FALSE(iunknown->needs_separate_initrtti());
  EXPECT_TRUE(managed->needs_separate_initrtti());
}

TEST_F(ObjectDefs, ClassRecordNamesAndTheNoteWithoutPointerField) {
  auto* obj = declare(odt_object, "TObj");
  // The name is returned even without a pointer field; the missing field causes a message and not
  // a failure.
  EXPECT_EQ(obj->vmt_mangledname(), "VMT_$RT_$$_TOBJ");
  EXPECT_EQ(texts().back(), "The object \"TObj\" has no VMT");
  obj->insertvmt();
  captured.clear();
  EXPECT_EQ(obj->vmt_mangledname(), "VMT_$RT_$$_TOBJ");
  EXPECT_TRUE(captured.empty());
  auto* cls = declare(odt_class, "TCls");
  cls->insertvmt();
  auto* copy = static_cast<tobjectdef*>(cls->getcopy());
  table().insert(ctypesym.create("TCopy", copy));
  // A distinct copy is marked with df_unique and has its source as parent. Both are set here by
  // hand, and with them the name comes from TCls although the copy's own symbol is TCopy.
  copy->defoptions.include(df_unique);
  copy->parent = cls;
  EXPECT_EQ(copy->vmt_mangledname(), "VMT_$RT_$$_TCLS") << "a distinct copy uses its source's class record";
  target_info.system = system_aarch64_darwin;
  // Changing the system alone adds the leading underscore, so the name is worked out for the
  // current target at the time of the call.
  EXPECT_EQ(cls->vmt_mangledname(), "_VMT_$RT_$$_TCLS");
}

TEST_F(ObjectDefs, ClassRecordTypeIsLookedUpByItsInternalName) {
  auto* cls = declare(odt_class, "TCls");
  // The lookup does not create the record. Before a type of the internal name exists, asking for
  // it is an internal error.
  expect_internalerror(2015052501, [&] { cls->vmt_def(); });
  // Named as the slot builder names it: "$vmtdef$" and the mangled name.
  const std::string name = "$vmtdef$" + cls->mangledparaname();
  auto* rec = crecorddef.create(name, new trecordsymtable(name, 0, 1));
  table().insert(ctypesym.create(name, rec));
  EXPECT_EQ(cls->vmt_def(), rec);
  auto* copy = static_cast<tobjectdef*>(cls->getcopy());
  copy->defoptions.include(df_unique);
  copy->parent = cls;
  // The copy finds the record through its source; no second record under a name of its own is
  // needed.
  EXPECT_EQ(copy->vmt_def(), rec);
}

TEST_F(ObjectDefs, SlotsAreCopiedOnlyIntoAnEmptyList) {
  auto* cls = declare(odt_class, "TCls");
  tprocdef* a = method(cls, "A");
  tprocdef* b = method(cls, "B");
  // Different visibilities let the checks below show that whole entries are copied, not just the
  // routines.
  cls->vmt_entries = {{a, {}, vis_public}, {b, {}, vis_protected}};
  auto* other = declare(odt_class, "TOther");
  other->copyvmtentries(cls);
  ASSERT_EQ(other->vmt_entries.size(), 2u);
  EXPECT_EQ(other->vmt_entries[1].procdef, b);
  EXPECT_EQ(other->vmt_entries[1].visibility, vis_protected);
  // The list now has two entries. A second copy is refused, so slots can be neither doubled nor
  // overwritten.
  expect_internalerror(2019081401, [&] { other->copyvmtentries(cls); });
}

TEST_F(ObjectDefs, DestructorAndInterfacesAreFoundInAncestors) {
  auto* base = declare(odt_class, "TBase");
  method(base, "Create", potype_constructor);
  tprocdef* destroy = method(base, "Destroy", potype_destructor);
  auto* child = declare(odt_class, "TChild", base);
  // The child has a member of its own that is not a destructor, so the search has to pass over it
  // and go on in the parent.
  method(child, "Run");
  EXPECT_EQ(child->find_destructor(), destroy);
  EXPECT_EQ(declare(odt_class, "TRoot")->find_destructor(), nullptr);
  // Checked before anything is added, so the true result below is due to the entry in the parent's
  // list.
  EXPECT_FALSE(child->implements_any_interfaces());
  auto* intf = declare(odt_interfacecom, "IFoo");
  base->implemented_interfaces->add(cimplementedinterface.create(intf));
  EXPECT_TRUE(child->implements_any_interfaces());
  EXPECT_TRUE(base->implements_any_interfaces());
}

TEST_F(ObjectDefs, OwnDestructorComesBeforeTheAncestors) {
  auto* base = declare(odt_class, "TBase");
  method(base, "Destroy", potype_destructor);
  auto* child = declare(odt_class, "TChild", base);
  method(child, "Run");
  // The name differs from the parent's Destroy on purpose: the routine kind decides what counts as
  // a destructor, not the name.
  tprocdef* own = method(child, "Done", potype_destructor);
  auto* grandchild = declare(odt_class, "TGrandChild", child);
  EXPECT_EQ(child->find_destructor(), own);
  EXPECT_EQ(grandchild->find_destructor(), own) << "the nearest ancestor's";
}

TEST_F(ObjectDefs, EnumeratorSearchesGoOnInTheParent) {
  auto* boolean = corddef.create(pasbool1, 0, 1, true);
  auto* enumerator = declare(odt_class, "TEnumerator");
  auto* base = declare(odt_class, "TBase");
  auto* child = declare(odt_class, "TChild", base);
  auto* grandchild = declare(odt_class, "TGrandChild", child);
  // Gives a method the properties the searches need: it is a function, it is public, and it has
  // the result type of its role, an object with MoveNext and Current or a boolean.
  auto function = [&](tobjectdef* cls, const std::string& n, tdef* result) {
    tprocdef* pd = method(cls, n, potype_function);
    pd->result_def = result;
    pd->visibility = vis_public;
    return pd;
  };
  // Without any candidate in the whole chain the searches end with null and no message.
  EXPECT_EQ(grandchild->search_enumerator_get(), nullptr);
  EXPECT_EQ(grandchild->search_enumerator_move(), nullptr);
  EXPECT_EQ(grandchild->search_enumerator_current(), nullptr);
  tprocdef* get = function(base, "GetEnumerator", enumerator);
  tprocdef* move = function(base, "MoveNext", boolean);
  auto* current = cpropertysym.create("Current");
  current->visibility = vis_public;
  // The property needs a read access to be usable as the current element, so its read list is
  // given a load of a field.
  current->propaccesslist[palt_read]->addsym(sl_load, field(base, "FCurrent", boolean, 8));
  base->symtable->insert(current);
  EXPECT_EQ(grandchild->search_enumerator_get(), get);
  EXPECT_EQ(grandchild->search_enumerator_move(), move);
  EXPECT_EQ(grandchild->search_enumerator_current(), current);
  // A class's own answer comes first.
  tprocdef* own = function(child, "GetEnumerator", enumerator);
  tprocdef* marked = function(child, "Advance", boolean);
  // The option marks Advance as the step routine under a name other than MoveNext, and it is found
  // before the parent's MoveNext because the child is searched first.
  marked->routine_options.include(po_enumerator_movenext);
  EXPECT_EQ(grandchild->search_enumerator_get(), own);
  EXPECT_EQ(grandchild->search_enumerator_move(), marked);
  EXPECT_EQ(base->search_enumerator_get(), get) << "not the descendant's";
}

TEST_F(ObjectDefs, WholeProgramRegistrationsHappenOnce) {
  auto* cls = declare(odt_class, "TCls");
  auto* other = declare(odt_class, "TOther");
  auto* intf = declare(odt_interfacecom, "IFoo");
  const tunitwpoinfobase& wpo = *unit->wpoinfo;
  // Each registration is made twice, and the counts below stay at one: marks on the definition
  // keep a type from being entered in the same list again.
  other->register_maybe_created_object_type();
  other->register_maybe_created_object_type();
  cls->register_created_object_type();
  cls->register_created_object_type();
  // The order matters: cls is already registered as created, so this call adds nothing and the
  // list of possible creations holds TOther alone.
  cls->register_maybe_created_object_type();  // known to be created already
  cls->register_created_classref_type();
  cls->register_created_classref_type();
  EXPECT_EQ(wpo.created_object_types.count(), 1);
  EXPECT_EQ(wpo.created_classref_object_types.count(), 1);
  ASSERT_EQ(wpo.maybe_created_by_classref.count(), 1);
  EXPECT_EQ(wpo.maybe_created_by_classref.get(0), other);
  cls->register_vmt_call(3);
  // An interface is ignored without an error, so the record count stays at one.
  intf->register_vmt_call(1);  // objects and classes only
  ASSERT_EQ(wpo.called_vmt_entries.size(), 1u);
  EXPECT_EQ(wpo.called_vmt_entries[0]->objdef, cls);
  EXPECT_TRUE(wpo.called_vmt_entries[0]->bits.isset(3));
  EXPECT_FALSE(wpo.called_vmt_entries[0]->bits.isset(2));
  // Slot 9 lies beyond the slots noted so far. The bit set is extended in the existing record, and
  // no second record is made for the class.
  cls->register_vmt_call(9);  // the same record, grown
  ASSERT_EQ(wpo.called_vmt_entries.size(), 1u);
  EXPECT_TRUE(wpo.called_vmt_entries[0]->bits.isset(9));
  // Records are found by the name of the class record, so that name must be the same when the call
  // is registered and when it is looked up.
  EXPECT_EQ(wpo.findcalledvmtentries(cls->vmt_mangledname()), wpo.called_vmt_entries[0].get());
  // The end of the module clears the marks, so the next module records the
  // classes in its own record.
  unit->wpoinfo->resetdefs();
  // These marks live on the definitions and not in the unit's record. Left set, they would make
  // the next module skip the classes as already registered.
  EXPECT_FALSE(cls->created_here);
  EXPECT_FALSE(cls->classref_created_here);
  EXPECT_FALSE(other->maybe_created_here);
}

TEST_F(ObjectDefs, CopyTakesOverTheClassAndSharesItsMembers) {
  auto* base = declare(odt_class, "TBase");
  // The base needs its pointer field before cls is declared, otherwise the comparison of vmt_field
  // below would compare two null pointers.
  base->insertvmt();
  auto* cls = declare(odt_class, "TCls", base);
  cls->external_name = "ExtCls";
  cls->import_library = "libfoo";
  cls->object_options.include(oo_is_external);
  cls->abstract_count = 2;
  tprocdef* run = method(cls, "Run");
  cls->vmt_entries = {{run, {}, vis_public}};
  auto* intf = declare(odt_interfacecom, "IFoo");
  intf->iid_guid->D1 = 0x12345678;
  intf->iid_str = "{12345678-0000-0000-0000-000000000000}";
  auto* ii = cimplementedinterface.create(intf);
  ii->ioffset = 24;
  ii->addmapping("FOO", "Bar");
  // The implementing routine is what isimplmergepossible compares further down; without one the
  // weight could not show that the list was copied.
  ii->addimplproc(run);
  cls->implemented_interfaces->add(ii);
  auto* copy = static_cast<tobjectdef*>(cls->getcopy());
  EXPECT_TRUE(copy->is_copy());
  EXPECT_EQ(copy->symtable.get(), cls->symtable.get());
  // Class and copy share one member table with a count of two owners, so neither may release it
  // while the other still uses it.
  EXPECT_EQ(cls->symtable->ref_count, 2);
  EXPECT_EQ(copy->source_def, cls);
  EXPECT_EQ(copy->parent, base);
  EXPECT_EQ(copy->external_name, cls->external_name);
  EXPECT_EQ(copy->import_library, cls->import_library);
  EXPECT_EQ(copy->object_options, cls->object_options);
  EXPECT_EQ(copy->vmt_field, cls->vmt_field);
  EXPECT_EQ(copy->abstract_count, 2);
  ASSERT_EQ(copy->vmt_entries.size(), 1u);
  EXPECT_EQ(copy->vmt_entries[0].procdef, run);
  ASSERT_EQ(copy->implemented_interfaces->count(), 1);
  auto* cii = copy->implemented_interfaces->at<TImplementedInterface>(0);
  // The entries are separate objects with equal contents, so changing the offset or a mapping for
  // the copy leaves the source class as it was.
  EXPECT_NE(cii, ii) << "an entry of the copy's own";
  EXPECT_EQ(cii->intf_def, intf);
  EXPECT_EQ(cii->getioffset(), 24);
  EXPECT_EQ(cii->getmapping("FOO"), "Bar");
  // Starts at a value the call is not expected to return, so that 1, for the one routine both
  // entries have in common, must have been written by the call.
  int32_t weight = -1;
  EXPECT_TRUE(cii->isimplmergepossible(ii, weight));
  EXPECT_EQ(weight, 1);
  auto* icopy = static_cast<tobjectdef*>(intf->getcopy());
  ASSERT_NE(icopy->iid_guid, nullptr);
  // The GUID is duplicated, not shared: the addresses differ while the values are equal.
  EXPECT_NE(icopy->iid_guid.get(), intf->iid_guid.get());
  EXPECT_EQ(*icopy->iid_guid, *intf->iid_guid);
  EXPECT_EQ(icopy->iid_str, intf->iid_str);
}

TEST_F(ObjectDefs, FieldDelegatedInterfaceTakesTheFieldOffset) {
  auto* intf = declare(odt_interfacecom, "IFoo");
  auto* cls = declare(odt_class, "TCls");
  tfieldvarsym* f = field(cls, "FImpl", intf, 40);
  // Both kinds delegate to a field. As long as no offset has been set the field's 40 is used; a
  // stored offset of 16 then takes precedence.
  for (uint8_t kind : {3, 6}) {
    TImplementedInterface ii(intf);
    ii.entry_kind = kind;
    ii.implements_field = f;
    EXPECT_EQ(ii.getioffset(), 40) << int(kind);
    ii.ioffset = 16;
    EXPECT_EQ(ii.getioffset(), 16) << "once set, the builder's offset";
  }
  TImplementedInterface getter(intf);
  getter.entry_kind = 1;
  // The field is set here too, but this entry kind does not use it, so the offset stays at -1,
  // meaning not yet set.
  getter.implements_field = f;
  EXPECT_EQ(getter.getioffset(), -1);
}

// ---------------------------------------------------------------------------
// Compiled-unit entries

TEST_F(ObjectDefs, ClassWithParentSlotsAndInterfacesComesBackEqual) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  // The type symbols give the checks a name under which to find the loaded definitions.
  table().insert(ctypesym.create("TByte", byte));
  auto* base = declare(odt_class, "TBase");
  base->insertvmt();
  auto* intf = declare(odt_interfacecom, "IFoo");
  intf->iid_guid->D1 = 0xCAFEBABE;
  intf->iid_guid->D4[7] = 9;
  intf->iid_str = "{CAFEBABE-0000-0000-0000-000000000009}";
  auto* intf2 = declare(odt_interfacecorba, "IBar");
  auto* cls = declare(odt_class, "TCls", base);
  cls->helper_kind = 0;
  cls->external_name = "TClsExt";
  cls->abstract_count = 4;
  cls->object_options.include(oo_is_external);
  // The field takes 8 bytes at 16 and so ends at 24, the size set on the next line.
  tfieldvarsym* fimpl = field(cls, "FImpl", intf2, 16);
  cls->symtable->setdatasize(24);
  cls->symtable->padding_size = 3;
  cls->symtable->record_alignment = 8;
  tprocdef* run = method(cls, "Run");
  tprocdef* stop = method(cls, "Stop");
  run->visibility = vis_public;
  // The same routine fills two slots with different visibilities, and neither is taken from the
  // routine. The visibility therefore has to be stored with the slot and survive loading there.
  cls->vmt_entries = {{run, {}, vis_protected}, {stop, {}, vis_published}, {run, {}, vis_public}};
  auto* prop = cpropertysym.create("Impl");
  cls->symtable->insert(prop);
  auto* viaclass = cimplementedinterface.create(intf);
  viaclass->ioffset = 32;
  auto* viafield = cimplementedinterface.create(intf2);
  // No offset is set for this entry, unlike the first, so writing has to take it from the field.
  viafield->entry_kind = 3;
  viafield->implements_field = fimpl;
  viafield->implements_getter = prop;
  cls->implemented_interfaces->add(viaclass);
  cls->implemented_interfaces->add(viafield);
  // From here on the l-prefixed variables are loaded definitions. They are compared with other
  // loaded ones, because a reference to the writing side would mean that it had not been resolved.
  roundtrip();

  auto* lbase = loaded_type<tobjectdef>("TBASE");
  auto* lcls = loaded_type<tobjectdef>("TCLS");
  auto* lintf = loaded_type<tobjectdef>("IFOO");
  ASSERT_NE(lcls, nullptr);
  expect_same_def(*cls, *lcls);
  EXPECT_EQ(lcls->objecttype, odt_class);
  EXPECT_EQ(lcls->parent, lbase);
  EXPECT_EQ(lcls->getparentdef(), lbase);
  // The pointer field belongs to the parent's table, so the child stores a reference to it and
  // must not get a field of its own.
  EXPECT_EQ(lcls->vmt_field, lbase->vmt_field) << "the inherited field resolved to the loaded parent's";
  ASSERT_NE(lbase->vmt_field, nullptr);
  EXPECT_EQ(lbase->vmt_field->owner, lbase->symtable.get());
  EXPECT_EQ(lcls->external_name, std::optional<std::string>("TClsExt"));
  EXPECT_EQ(lcls->abstract_count, 4);
  EXPECT_EQ(lcls->object_options, cls->object_options);
  EXPECT_EQ(lcls->symtable->data_size, 24);
  EXPECT_EQ(lcls->symtable->padding_size, 3);
  EXPECT_EQ(lcls->symtable->record_alignment, 8);
  EXPECT_EQ(lcls->symtable->owner_def, lcls);
  ASSERT_EQ(lcls->vmt_entries.size(), 3u);
  // The routines are fetched through their symbols in the loaded class, so the slot checks compare
  // identity: slots 0 and 2 must lead to one and the same definition.
  auto* lrun = static_cast<tprocsym*>(lcls->symtable->find("RUN"))->procdeflist.at<tprocdef>(0);
  auto* lstop = static_cast<tprocsym*>(lcls->symtable->find("STOP"))->procdeflist.at<tprocdef>(0);
  EXPECT_EQ(lcls->vmt_entries[0].procdef, lrun);
  EXPECT_EQ(lcls->vmt_entries[0].visibility, vis_protected);
  EXPECT_EQ(lcls->vmt_entries[1].procdef, lstop);
  EXPECT_EQ(lcls->vmt_entries[1].visibility, vis_published);
  EXPECT_EQ(lcls->vmt_entries[2].procdef, lrun);
  ASSERT_EQ(lcls->implemented_interfaces->count(), 2);
  auto* lvc = lcls->implemented_interfaces->at<TImplementedInterface>(0);
  auto* lvf = lcls->implemented_interfaces->at<TImplementedInterface>(1);
  EXPECT_EQ(lvc->intf_def, lintf);
  EXPECT_EQ(lvc->ioffset, 32);
  EXPECT_EQ(lvc->entry_kind, 0);
  // The entry without a getter must come back with null and not with the property of its
  // neighbour.
  EXPECT_EQ(lvc->implements_getter, nullptr);
  EXPECT_EQ(lvf->intf_def, loaded_type("IBAR"));
  EXPECT_EQ(lvf->ioffset, 16) << "the field's offset, stored as the table offset";
  EXPECT_EQ(lvf->entry_kind, 3);
  EXPECT_EQ(lvf->implements_getter, lcls->symtable->find("IMPL"));
  ASSERT_NE(lintf->iid_guid, nullptr);
  EXPECT_EQ(*lintf->iid_guid, *intf->iid_guid);
  EXPECT_EQ(lintf->iid_str, intf->iid_str);
  EXPECT_EQ(*loaded_type<tobjectdef>("IBAR")->iid_str, "") << "an interface always has its identity text";
  // An absent text stays absent. Reading it back as an empty one would change the meaning, since
  // an empty identity text marks an interface.
  EXPECT_EQ(lbase->external_name, std::nullopt);
  EXPECT_EQ(lbase->iid_str, std::nullopt);
}

TEST_F(ObjectDefs, HelperAndCopyComeBackWithTheirReferences) {
  auto* byte = corddef.create(u8bit, 0, 255, true);
  table().insert(ctypesym.create("TByte", byte));
  auto* helper = declare(odt_helper, "TByteHelper");
  helper->helper_kind = 3;
  // The helper refers to a type that is not an object type, so the reference must be stored for a
  // general definition.
  helper->extended_def = byte;
  auto* cls = declare(odt_class, "TCls");
  field(cls, "F", byte, 8);
  cls->symtable->setdatasize(16);
  auto* copy = static_cast<tobjectdef*>(cls->getcopy());
  copy->defoptions.include(df_unique);
  copy->parent = cls;
  // The copy needs a symbol of its own to be found after loading, as it shares the members but not
  // the name of TCls.
  table().insert(ctypesym.create("TCopy", copy));
  roundtrip();
  auto* lhelper = loaded_type<tobjectdef>("TBYTEHELPER");
  EXPECT_EQ(lhelper->helper_kind, 3);
  EXPECT_EQ(lhelper->extended_def, loaded_type("TBYTE"));
  auto* lcls = loaded_type<tobjectdef>("TCLS");
  auto* lcopy = loaded_type<tobjectdef>("TCOPY");
  ASSERT_NE(lcopy, nullptr);
  EXPECT_TRUE(lcopy->is_copy());
  EXPECT_EQ(lcopy->source_def, lcls);
  EXPECT_EQ(lcopy->parent, lcls);
  EXPECT_EQ(lcopy->symtable.get(), lcls->symtable.get()) << "the copy shares the loaded source's members";
  // Loading has to build the sharing again: one table with two owners, instead of a second table
  // for the copy.
  EXPECT_EQ(lcls->symtable->ref_count, 2);
  EXPECT_NE(lcopy->symtable->find("F"), nullptr);
  // The size is that of a pointer, not the 16 bytes of instance data set above.
  EXPECT_EQ(lcopy->size(), 8) << "a class is a reference";
}

TEST_F(ObjectDefs, EntryOfAClassEntersTheIndirectChecksum) {
  struct Change {
    const char* what;
    std::function<void(tobjectdef*)> change;
  };
  // Each entry changes one property of an otherwise equal class, so a checksum that stays the same
  // names the property that was left out of it.
  const Change changes[] = {
      {"abstract count", [](tobjectdef* d) { d->abstract_count = 1; }},
      {"slot visibility", [](tobjectdef* d) { d->vmt_entries[0].visibility = vis_private; }},
      {"external name", [](tobjectdef* d) { d->external_name = "X"; }},
      {"data size", [](tobjectdef* d) { d->symtable->setdatasize(40); }},
  };
  // Builds and writes a whole unit from nothing for each variant. A null change gives the
  // reference unit.
  auto build = [this](const std::string& unitname, const Change* change) {
    unit = new_unit(unitname);
    // The module name is set to "RT" in every build, although the units are created as A0, A1 and
    // so on. Without this the names alone would make the checksums differ and the test would prove
    // nothing.
    unit->setmodulename("RT");
    unit->interface_table = std::make_unique<tglobalsymtable>("RT", unit->load_index);
    enter(unit);
    // Called after the new unit has been entered, so that the pointer types are not left over from
    // the previous build.
    use_pointer_types();
    auto* cls = declare(odt_class, "TCls");
    // At least one slot is needed, because the slot visibility change writes to entry 0 without
    // testing for it.
    cls->vmt_entries = {{method(cls, "Run"), {}, vis_public}};
    if (change) change->change(cls);
    return write_unit();
  };
  const WrittenUnit before = build("A0", nullptr);
  int n = 0;
  for (const Change& c : changes) {
    const WrittenUnit after = build("A" + std::to_string(++n), &c);
    // Both checksums must change. The indirect one is checked first and reported with the name of
    // the change.
    EXPECT_NE(before.indirect_crc, after.indirect_crc) << c.what;
    EXPECT_NE(before.crc, after.crc) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Well-known classes

TEST_F(ObjectDefs, OnlyTheSystemUnitFillsTheWellKnownClasses) {
  // A user unit declaring classes of these names does not replace them.
  class_tobject = nullptr;
  // Cleared first, so that a null afterwards shows that loading a user unit did not fill them.
  interface_iunknown = nullptr;
  declare(odt_class, "TObject");
  declare(odt_interfacecom, "IUnknown");
  roundtrip();
  EXPECT_NE(loaded_type("TOBJECT"), nullptr);
  EXPECT_EQ(class_tobject, nullptr);
  EXPECT_EQ(interface_iunknown, nullptr);

  // The same class names now come from a unit called System, which is the difference that makes
  // them well-known.
  unit = new_unit("System");
  enter(unit);
  use_pointer_types();
  auto* tobject = declare(odt_class, "TObject");
  // A class with an ancestor and, below, a CORBA interface with a similar name are added as
  // neighbours that must not end up in the slots for TObject and IUnknown.
  declare(odt_class, "TDerived", tobject);
  declare(odt_interfacecom, "IUnknown");
  declare(odt_interfacecom, "IDispatch");
  declare(odt_interfacecorba, "IUnknownCorba");
  declare(odt_objcclass, "Protocol");
  auto* formal = declare(odt_javaclass, "JLObject");
  // The option marks a class that is declared but not completed, and such a class must not fill
  // the slot.
  formal->object_options.include(oo_is_formal);
  roundtrip();
  EXPECT_EQ(loaded->name, "SYSTEM");
  EXPECT_EQ(class_tobject, loaded_type("TOBJECT"));
  EXPECT_EQ(interface_iunknown, loaded_type("IUNKNOWN"));
  EXPECT_EQ(interface_idispatch, loaded_type("IDISPATCH"));
  EXPECT_EQ(symtablestate.objc_protocoltype, loaded_type("PROTOCOL"));
  EXPECT_EQ(symtablestate.java_jlobject, nullptr) << "a formal Java class is not the complete one";
}

TEST_F(ObjectDefs, ObjectiveCRunTimeUnitFillsOnlyItsOwnSlot) {
  // The name of the unit decides which slots may be filled. TObject is declared as well and must
  // have no effect here, though it would in the system unit.
  unit = new_unit("ObjC");
  enter(unit);
  use_pointer_types();
  class_tobject = nullptr;
  // Both globals start at null, so the one that is filled and the one that is not can be told
  // apart.
  symtablestate.objc_protocoltype = nullptr;
  declare(odt_objcclass, "Protocol");
  declare(odt_class, "TObject");
  roundtrip();
  EXPECT_EQ(symtablestate.objc_protocoltype, loaded_type("PROTOCOL"));
  EXPECT_EQ(class_tobject, nullptr);
}

// ---------------------------------------------------------------------------
// Damaged entries

namespace {

// Builds on ObjectDefs for its set-up and its declaring helpers, and adds one unit that the tests
// below write and then damage.
class DamagedObjects : public ObjectDefs {
 protected:
  // Puts the varied parts of an object entry into one unit: a parent with a pointer field, two
  // slots, an implemented interface, a helper with its extended type and a copy. Damage then
  // reaches the reading of each of them. Add new entry parts here to have them covered.
  WrittenUnit sample() {
    auto* base = declare(odt_class, "TBase");
    base->insertvmt();
    auto* intf = declare(odt_interfacecom, "IFoo");
    auto* cls = declare(odt_class, "TCls", base);
    tprocdef* run = method(cls, "Run");
    cls->vmt_entries = {{run, {}, vis_public}, {run, {}, vis_private}};
    cls->implemented_interfaces->add(cimplementedinterface.create(intf));
    auto* helper = declare(odt_helper, "THelper");
    helper->extended_def = cls;
    auto* copy = static_cast<tobjectdef*>(cls->getcopy());
    table().insert(ctypesym.create("TCopy", copy));
    return write_unit();
  }

};

}  // namespace

// The control for the two tests below: if the undamaged unit did not load, every damaged one would
// fail as expected and they would prove nothing.
TEST_F(DamagedObjects, TheSampleLoads) { EXPECT_TRUE(loads(sample().bytes)); }

TEST_F(DamagedObjects, EveryTruncationIsAFatalMessage) {
  const WrittenUnit w = sample();
  // Cutting the unit short must lead to a fatal message wherever the cut falls, so a reader may
  // not take missing data as zeros or an empty list.
  expect_every_truncation_fatal(w);
}

TEST_F(DamagedObjects, EveryChangedByteLoadsOrIsAFatalMessage) {
  const WrittenUnit w = sample();
  // A changed byte may still give a valid unit, so loading is allowed here as well as a fatal
  // message; what is ruled out is any other outcome. The list holds the replacement values to try.
  expect_changed_bytes_load_or_fail(w, {0x00, 0xFF, 0x7F, 0x0C});
}
