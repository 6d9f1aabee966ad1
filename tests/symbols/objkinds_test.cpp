// The object-kind predicates as a table over every kind of definition,
// and the forward, undefined and error definitions.
#include <map>
#include <set>

#include "core/systems.h"
#include "roundtrip.h"
#include "typerules/defutil.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using Pred = bool (*)(const tdef*);

struct PredRow {
  const char* name;
  Pred pred;
  std::set<std::string> true_for;
};

class ObjectKinds : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_target = target_info;
    target_info.system = system_aarch64_linux;
    auto obj = [](tobjecttyp ot) { return cobjectdef.create(ot, "T", nullptr, true); };
    samples = {{"none", nullptr},
               {"kind0", obj(odt_none)},
               {"class", obj(odt_class)},
               {"object", obj(odt_object)},
               {"com", obj(odt_interfacecom)},
               {"kind4", obj(odt_interfacekind4)},
               {"kind5", obj(odt_interfacekind5)},
               {"corba", obj(odt_interfacecorba)},
               {"cpp", obj(odt_cppclass)},
               {"disp", obj(odt_dispinterface)},
               {"objcclass", obj(odt_objcclass)},
               {"objcclass21", obj(odt_objcclass)},
               {"protocol", obj(odt_objcprotocol)},
               {"category", obj(odt_objccategory)},
               {"helper", obj(odt_helper)},
               {"javaclass", obj(odt_javaclass)},
               {"javaintf", obj(odt_interfacejava)},
               {"record", crecorddef.create("R", new trecordsymtable("R", 0, 1))},
               {"byte", corddef.create(u8bit, 0, 255, true)},
               {"ansistring", cstringdef.createansi(0, true)},
               {"unicodestring", cstringdef.createunicode(true)},
               {"shortstring", cstringdef.createshort(255, true)}};
    static_cast<tobjectdef*>(samples["objcclass21"])->object_options.include(oo_is_classhelper);
    samples["classref_objc"] = cclassrefdef.create(samples["objcclass"]);
    samples["classref_class"] = cclassrefdef.create(samples["class"]);
    auto* dyn = carraydef.create(0, -1, samples["byte"]);
    dyn->array_options.include(arr_dynamic);
    samples["dynarray"] = dyn;
    samples["array"] = carraydef.create(0, 3, samples["byte"]);
  }
  void TearDown() override {
    target_info = saved_target;
    RoundTripTest::TearDown();
  }

  tsysteminfo saved_target;
  std::map<std::string, tdef*> samples;
};

const PredRow pred_rows[] = {
    {"is_class", is_class, {"class"}},
    {"is_object", is_object, {"object"}},
    {"is_interfacecom", is_interfacecom, {"com"}},
    {"is_interfacecorba", is_interfacecorba, {"corba"}},
    {"is_interface", is_interface, {"com", "corba"}},
    {"is_dispinterface", is_dispinterface, {"disp"}},
    {"is_interfacecom_or_dispinterface", is_interfacecom_or_dispinterface, {"com", "disp"}},
    {"is_any_interface_kind",
     is_any_interface_kind,
     {"com", "corba", "disp", "protocol", "javaintf", "category", "objcclass21"}},
    {"is_cppclass", is_cppclass, {"cpp"}},
    {"is_objcclass", is_objcclass, {"objcclass", "objcclass21"}},
    {"is_objcprotocol", is_objcprotocol, {"protocol"}},
    {"is_objccategory", is_objccategory, {"category", "objcclass21"}},
    {"is_objc_class_or_protocol", is_objc_class_or_protocol, {"objcclass", "objcclass21", "protocol"}},
    {"is_objc_protocol_or_category", is_objc_protocol_or_category, {"protocol", "objcclass21"}},
    {"is_objcclassref", is_objcclassref, {"classref_objc"}},
    {"is_objectpascal_helper", is_objectpascal_helper, {"helper"}},
    {"is_classhelper", is_classhelper, {"helper", "category", "objcclass21"}},
    {"is_class_or_interface", is_class_or_interface, {"class", "com", "corba"}},
    {"is_class_or_interface_or_object", is_class_or_interface_or_object, {"class", "object", "com", "corba"}},
    {"is_class_or_interface_or_dispinterface",
     is_class_or_interface_or_dispinterface,
     {"class", "com", "corba", "disp"}},
    {"is_class_or_interface_or_objc",
     is_class_or_interface_or_objc,
     {"class", "com", "corba", "objcclass", "objcclass21", "protocol"}},
    {"is_class_or_interface_or_objc_or_java",
     is_class_or_interface_or_objc_or_java,
     {"class", "com", "corba", "objcclass", "objcclass21", "protocol", "javaclass", "javaintf"}},
    {"is_class_or_interface_or_dispinterface_or_objc_or_java",
     is_class_or_interface_or_dispinterface_or_objc_or_java,
     {"class", "com", "corba", "disp", "objcclass", "objcclass21", "protocol", "javaclass", "javaintf"}},
    {"is_class_or_object", is_class_or_object, {"class", "object"}},
    {"is_javaclass", is_javaclass, {"javaclass"}},
    {"is_javainterface", is_javainterface, {"javaintf"}},
    {"is_java_class_or_interface", is_java_class_or_interface, {"javaclass", "javaintf"}},
    {"is_record", is_record, {"record"}},
    {"is_implicit_pointer_object_type",
     is_implicit_pointer_object_type,
     {"class", "com", "corba", "disp", "objcclass", "objcclass21", "protocol", "helper", "javaclass", "javaintf"}},
    {"is_implicit_array_pointer", is_implicit_array_pointer, {"dynarray", "ansistring", "unicodestring"}},
};

}  // namespace

TEST_F(ObjectKinds, EveryPredicateOverEveryKind) {
  for (const PredRow& row : pred_rows)
    for (const auto& [name, def] : samples)
      EXPECT_EQ(row.pred(def), row.true_for.count(name) == 1) << row.name << " of " << name;
}

TEST_F(ObjectKinds, RecordsAreImplicitPointersOnlyOnTheTargetsThatPassThemSo) {
  for (tsystem s : {system_aarch64_darwin, system_aarch64_ios, system_aarch64_linux, system_aarch64_android,
                    system_aarch64_win64}) {
    target_info.system = s;
    EXPECT_FALSE(is_implicit_pointer_object_type(samples["record"])) << int(s);
  }
  target_info.system = static_cast<tsystem>(75);
  EXPECT_TRUE(is_implicit_pointer_object_type(samples["record"]));
  EXPECT_FALSE(is_implicit_pointer_object_type(samples["object"]));
}

TEST_F(ObjectKinds, FloatingPointIsAlwaysInTheVectorUnit) {
  for (const auto& [name, def] : samples) EXPECT_TRUE(use_vectorfpu(def)) << name;
  std::unique_ptr<tfloatdef> single(cfloatdef.create(s32real, false));
  EXPECT_TRUE(use_vectorfpu(single.get()));
}

// ---------------------------------------------------------------------------
// Forward, undefined and error definitions

TEST_F(ObjectKinds, StandInDefinitions) {
  const tfileposinfo pos{7, 12, 3, 0};
  std::unique_ptr<tforwarddef> fwd(cforwarddef.create("TLater", pos));
  EXPECT_EQ(fwd->typ, forwarddef);
  EXPECT_EQ(fwd->Typename(), "unresolved forward to TLater");
  std::unique_ptr<tforwarddef> fcopy(static_cast<tforwarddef*>(fwd->getcopy()));
  EXPECT_EQ(fcopy->target_name, "TLater");
  EXPECT_EQ(fcopy->forward_pos.line, 7);
  EXPECT_EQ(fcopy->forward_pos.column, 12);
  EXPECT_EQ(fcopy->owner, nullptr) << "copies are not placed either";
  EXPECT_EQ(fcopy->defid, id_new);

  auto* err = cerrordef.create();
  EXPECT_EQ(err->typ, errordef);
  EXPECT_EQ(err->size(), 1) << "no division by zero on erroneous types";
  EXPECT_EQ(err->Typename(), "<erroneous type>");
  EXPECT_EQ(err->getmangledparaname(), "error");
  EXPECT_EQ(err->owner, &table()) << "registered as any definition";

  auto* undef = cundefineddef.create(true);
  EXPECT_EQ(undef->Typename(), "<undefined type>");
  std::unique_ptr<tundefineddef> loose(cundefineddef.create(false));
  EXPECT_EQ(loose->owner, nullptr);
  EXPECT_EQ(loose->defid, id_new);
}

TEST_F(ObjectKinds, UndefinedDefinitionEntryIsTheHeaderAlone) {
  // Two units that differ only in the kind of one definition.
  auto unit_with = [this](const std::string& name, bool undefined) {
    unit = new_unit(name);
    unit->setmodulename("RT");
    unit->interface_table = std::make_unique<tglobalsymtable>("RT", unit->load_index);
    enter(unit);
    tdef* d = undefined ? static_cast<tdef*>(cundefineddef.create(true)) : corddef.create(uvoid, 0, 0, true);
    table().insert(ctypesym.create("T", d));
    return write_unit();
  };
  const WrittenUnit with = unit_with("RT2", true);
  const WrittenUnit other = unit_with("RT3", false);
  // An ordinal entry adds a kind byte and two compile-time integers (9
  // bytes each) to the common header.
  EXPECT_EQ(other.bytes.size(), with.bytes.size() + 19);
  load_unit(with.bytes);
  EXPECT_EQ(loaded_type("T")->typ, undefineddef);
}

TEST_F(ObjectKinds, ReferencesAndSmallSetsFitAnIntegerRegister) {
  struct Case {
    const char* name;
    bool regable;
  };
  const Case cases[] = {{"class", true},      {"corba", true},    {"protocol", true}, {"helper", true},
                        {"object", false},    {"cpp", false},     {"com", false},     {"disp", false},
                        {"classref_class", true}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<tstoreddef*>(samples[c.name])->is_intregable(), c.regable) << c.name;
  for (auto [high, regable] : {std::pair{7, true}, {15, true}, {31, true}, {63, false}}) {
    current_settings.setalloc = 1;
    auto* set = csetdef.create(samples["byte"], 0, high, true);
    current_settings.setalloc = 0;
    EXPECT_EQ(set->is_intregable(), regable) << "0.." << high << ": " << set->size() << " bytes";
  }
}
