// Property symbols: the compiled-unit entry with its access lists (64-bit
// constants) and parameter table, overriding properties, the checks of
// accessors, and the parameters given to the accessors.
#include "roundtrip.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// A property that counts the accessors it accepted.
struct tcountingprop : tpropertysym {
  using tpropertysym::tpropertysym;
  // Replaces the base method without calling it, so a call leaves nothing but a record of its
  // kind. The tests use this to tell an accepted accessor from a refused one.
  void finalize_getter_or_setter_for_sym(tpropaccesslisttypes kind, tsym*, tdef*, tprocdef*) override {
    accepted.push_back(kind);
  }
  std::vector<tpropaccesslisttypes> accepted;
};

// Fixture for properties, with a 16-bit and a 64-bit type, classes, their methods and the
// signatures that accessors are compared with.
class PropsymTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    voidtype = corddef.create(uvoid, 0, 0, true);
    i16 = corddef.create(s16bit, -32768, 32767, true);
    // The type symbol gives the definition a name, by which the tests find it again after loading.
    table().insert(ctypesym.create("TSmall", i16));
    i64 = corddef.create(s64bit, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), true);
    table().insert(ctypesym.create("TBig", i64));
    // A global error flag; clearing it keeps an error raised in an earlier test from affecting
    // this one.
    codegenerror = false;
  }
  void TearDown() override {
    voidtype = nullptr;
    current_settings = saved_settings_;
    RoundTripTest::TearDown();
  }

  // A class of the interface table.
  tobjectdef* newclass(const std::string& n, tobjectdef* parent = nullptr) {
    auto* cls = cobjectdef.create(odt_class, n, parent, true);
    // Without a type symbol the class could not be looked up by name in the loaded unit.
    table().insert(ctypesym.create(n, cls));
    return cls;
  }
  // A routine of the class with parameters of those kinds and types.
  tprocdef* method(tobjectdef* cls, const std::string& n, tdef* result,
                   std::vector<std::pair<tvarspez, tdef*>> paras, bool isstatic = false) {
    auto* pd = cprocdef.create(2, false);
    cls->symtable->insertdef(pd);
    pd->result_def = result ? result : voidtype;
    // A null result makes the method a procedure returning voidtype; any other makes it a
    // function.
    pd->routine_kind = result ? potype_function : potype_procedure;
    // Both options together give a class method without Self.
    if (isstatic) pd->routine_options += {po_class, po_static};
    fill(pd, paras);
    // Attaches the definition to the routine symbol of that name in the class. Tests read procsym
    // from the returned definition, so this has to be done before returning.
    add_to_procsym(*cls->symtable, n, pd);
    return pd;
  }
  // The signature an accessor must have (made by the parser).
  tprocdef* signature(tdef* result, std::vector<std::pair<tvarspez, tdef*>> paras) {
    auto* pd = cprocdef.create(2, false);
    // Kept in a table apart from the classes, so that a signature cannot be found as an accessor
    // itself.
    signatures_.insertdef(pd);
    pd->result_def = result ? result : voidtype;
    fill(pd, paras);
    return pd;
  }
  static void fill(tabstractprocdef* pd, const std::vector<std::pair<tvarspez, tdef*>>& paras) {
    // Parameter numbers run 10, 20, 30, which is the numbering the index parameter has to
    // continue.
    uint16_t nr = 10;
    for (auto [vsp, t] : paras) {
      pd->param_table->insert(cparavarsym.create("P" + std::to_string(nr), nr, vsp, t, tvaroptions{}));
      nr += 10;
    }
    pd->calcparas();
  }
  // Gives real names and numbers in table order, so one comparison checks the names, the numbering
  // and the order.
  static std::vector<std::pair<std::string, uint16_t>> paras_of(const tprocdef* pd) {
    std::vector<std::pair<std::string, uint16_t>> r;
    for (int32_t i = 0; i < pd->param_table->symbols.count(); ++i) {
      auto* p = pd->param_table->symbols.at<tparavarsym>(i);
      r.emplace_back(p->getrealname(), p->paranr);
    }
    return r;
  }

  tdef* i16 = nullptr;
  tdef* i64 = nullptr;

 private:
  tsettings saved_settings_;
  tstaticsymtable signatures_{"SIGS", 0};
};

}  // namespace

TEST_F(PropsymTest, CreationGivesEmptyListsAndNoTypes) {
  std::unique_ptr<tpropertysym> p(cpropertysym.create("P"));
  EXPECT_EQ(p->typ, propertysym);
  EXPECT_TRUE(p->propoptions.empty());
  EXPECT_EQ(p->index, 0);
  EXPECT_EQ(p->default_value, 0);
  EXPECT_EQ(p->propdef, nullptr);
  EXPECT_EQ(p->indexdef, nullptr);
  EXPECT_EQ(p->parast, nullptr);
  // Every access kind has a list from the start, though an empty one, so callers add to a list
  // without testing for null. The parameter table, by contrast, is null until someone sets it.
  for (const auto& l : p->propaccesslist) {
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->empty());
  }
}

TEST_F(PropsymTest, EntryWithAccessListsAndParameters) {
  tobjectdef* cls = newclass("TList");
  auto* field = cfieldvarsym.create("FItems", vs_value, i16, tvaroptions{});
  cls->symtable->insert(field);
  tprocdef* getter = method(cls, "GetItem", i16, {{vs_const, i64}});
  auto* prop = cpropertysym.create("Items");
  prop->propoptions = {ppo_indexed, ppo_defaultproperty, ppo_hasparameters, ppo_enumerator_current};
  prop->propdef = i16;
  prop->indexdef = i64;
  // A negative index checks that the sign survives the entry.
  prop->index = -7;
  prop->default_value = 0x7FFFFFFF;
  prop->visibility = vis_published;
  // Constants beyond 32 bits, both signs.
  const Tconstexprint big = Tconstexprint((uint64_t{1} << 40) + 5, false);
  const Tconstexprint negative = Tconstexprint(-(int64_t{1} << 40) - 3);
  prop->propaccesslist[palt_read]->addsym(sl_call, getter->procsym);
  // The list item names the routine symbol, which may have several definitions; procdef records
  // which of them was chosen.
  prop->propaccesslist[palt_read]->procdef = getter;
  prop->propaccesslist[palt_write]->addsym(sl_load, field);
  // Together with the field before it, this makes a path of three items, so the order of the items
  // is tested too.
  prop->propaccesslist[palt_write]->addconst(sl_vec, big, i64);
  prop->propaccesslist[palt_write]->addconst(sl_vec, negative, i64);
  prop->propaccesslist[palt_stored]->addsym(sl_load, field);
  prop->propaccesslist[palt_stored]->addtype(sl_absolutetype, i64);
  // The table belongs to the property and not to a routine, hence the null owner.
  prop->parast.reset(new tparasymtable(nullptr, 0));
  prop->parast->insert(cparavarsym.create("Index", 10, vs_const, i64, tvaroptions{}));
  prop->parast->insert(cparavarsym.create("Sub", 20, vs_var, i16, tvaroptions{}));
  cls->symtable->insert(prop);
  roundtrip();

  auto* lcls = loaded_type<tobjectdef>("TLIST");
  auto* lp = static_cast<tpropertysym*>(lcls->symtable->find("ITEMS"));
  ASSERT_NE(lp, nullptr);
  expect_same_sym(*prop, *lp);
  EXPECT_EQ(lp->propoptions, prop->propoptions);
  // References must lead to the definitions of the loaded unit, not to those created above.
  EXPECT_EQ(lp->propdef, loaded_type("TSMALL"));
  EXPECT_EQ(lp->indexdef, loaded_type("TBIG"));
  EXPECT_EQ(lp->index, -7);
  EXPECT_EQ(lp->default_value, 0x7FFFFFFF);
  EXPECT_EQ(lp->overriddenpropsym, nullptr);
  // Read: the routine and its chosen definition.
  const tpropaccesslist& rd = *lp->propaccesslist[palt_read];
  ASSERT_NE(rd.firstsym, nullptr);
  EXPECT_EQ(rd.firstsym->sltype, sl_call);
  EXPECT_EQ(rd.firstsym->sym, lcls->symtable->find("GETITEM"));
  ASSERT_NE(rd.procdef, nullptr);
  // GetItem has a single definition, so the chosen one must be entry 0 of the loaded symbol.
  EXPECT_EQ(rd.procdef, static_cast<tprocsym*>(rd.firstsym->sym)->procdeflist.get(0));
  // Write: the field and two constants with all their 64 bits.
  const tpropaccesslist& wr = *lp->propaccesslist[palt_write];
  ASSERT_NE(wr.firstsym, nullptr);
  EXPECT_EQ(wr.firstsym->sym, lcls->symtable->find("FITEMS"));
  const tpropaccesslistitem* c1 = wr.firstsym->next.get();
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->sltype, sl_vec);
  EXPECT_EQ(c1->value, big);
  EXPECT_EQ(c1->value.uvalue, (uint64_t{1} << 40) + 5);
  EXPECT_EQ(c1->valuedef, loaded_type("TBIG"));
  ASSERT_NE(c1->next, nullptr);
  EXPECT_EQ(c1->next->value, negative);
  EXPECT_TRUE(c1->next->value.isnegative());
  // The write path starts at a field, so no routine was ever chosen for it.
  EXPECT_EQ(wr.procdef, nullptr);
  // Stored: a path ending in an internal conversion.
  const tpropaccesslist& st = *lp->propaccesslist[palt_stored];
  ASSERT_NE(st.firstsym, nullptr);
  ASSERT_NE(st.firstsym->next, nullptr);
  EXPECT_EQ(st.firstsym->next->sltype, sl_absolutetype);
  EXPECT_EQ(st.firstsym->next->def, loaded_type("TBIG"));
  // Nothing was added under this kind, and loading must not fill it.
  EXPECT_TRUE(lp->propaccesslist[palt_none]->empty());
  // The parameter table came after the entry.
  ASSERT_NE(lp->parast, nullptr);
  EXPECT_EQ(lp->parast->kind, para_table);
  auto* lindex = static_cast<tparavarsym*>(lp->parast->find("INDEX"));
  ASSERT_NE(lindex, nullptr);
  EXPECT_EQ(lindex->paranr, 10);
  EXPECT_EQ(lindex->varspez, vs_const);
  EXPECT_EQ(lindex->vardef, loaded_type("TBIG"));
  auto* lsub = static_cast<tparavarsym*>(lp->parast->find("SUB"));
  ASSERT_NE(lsub, nullptr);
  EXPECT_EQ(lsub->varspez, vs_var);
}

TEST_F(PropsymTest, OverridingPropertySharesTheParametersAndInheritsAccessors) {
  tobjectdef* base = newclass("TBase");
  tprocdef* getter = method(base, "Get", i16, {{vs_value, i64}});
  tprocdef* setter = method(base, "Put", nullptr, {{vs_value, i64}, {vs_value, i16}});
  auto* bprop = cpropertysym.create("Items");
  bprop->propoptions = {ppo_hasparameters};
  bprop->propdef = i16;
  bprop->parast.reset(new tparasymtable(nullptr, 0));
  bprop->parast->insert(cparavarsym.create("I", 10, vs_value, i64, tvaroptions{}));
  bprop->propaccesslist[palt_read]->addsym(sl_call, getter->procsym);
  bprop->propaccesslist[palt_read]->procdef = getter;
  bprop->propaccesslist[palt_write]->addsym(sl_call, setter->procsym);
  bprop->propaccesslist[palt_write]->procdef = setter;
  base->symtable->insert(bprop);
  tobjectdef* child = newclass("TChild", base);
  tprocdef* getter2 = method(child, "Get2", i16, {{vs_value, i64}});
  auto* cprop = cpropertysym.create("Items");
  // The child states that it has parameters but creates no table for them; they come from the
  // overridden property.
  cprop->propoptions = {ppo_hasparameters};
  cprop->propdef = i16;
  // This sets both the link to the overridden property and ppo_overrides, as the next two checks
  // show.
  cprop->register_override(bprop);
  EXPECT_TRUE(cprop->propoptions.contains(ppo_overrides));
  EXPECT_EQ(cprop->overriddenpropsym, bprop);
  // Only the read list is filled. The empty write list is what sends a search on to the base
  // property.
  cprop->propaccesslist[palt_read]->addsym(sl_call, getter2->procsym);
  child->symtable->insert(cprop);
  roundtrip();

  auto* lbase = static_cast<tpropertysym*>(loaded_type<tobjectdef>("TBASE")->symtable->find("ITEMS"));
  auto* lchild = static_cast<tpropertysym*>(loaded_type<tobjectdef>("TCHILD")->symtable->find("ITEMS"));
  ASSERT_NE(lbase, nullptr);
  ASSERT_NE(lchild, nullptr);
  EXPECT_EQ(lchild->overriddenpropsym, lbase);
  ASSERT_NE(lbase->parast, nullptr);
  EXPECT_EQ(lchild->parast.get(), lbase->parast.get()) << "the overridden property's table, shared";
  // One reference is held by the base property and one by the child.
  EXPECT_EQ(lbase->parast->ref_count, 2);
  tpropaccesslist* list = nullptr;
  // The search takes the first non-empty list, beginning with the property itself and moving on to
  // the overridden one. Read stops at the child, and write goes on to the base.
  ASSERT_TRUE(lchild->getpropaccesslist(palt_read, list));
  EXPECT_EQ(list, lchild->propaccesslist[palt_read].get()) << "its own getter";
  ASSERT_TRUE(lchild->getpropaccesslist(palt_write, list));
  EXPECT_EQ(list, lbase->propaccesslist[palt_write].get()) << "the inherited setter";
  // Both stored lists are empty, so the result is false. The out parameter is set all the same, so
  // callers must go by the result and not by the pointer.
  EXPECT_FALSE(lchild->getpropaccesslist(palt_stored, list));
  EXPECT_EQ(list, lbase->propaccesslist[palt_stored].get()) << "the last list examined";
}

TEST_F(PropsymTest, FieldAccessors) {
  tobjectdef* cls = newclass("TC");
  auto* field = cfieldvarsym.create("FValue", vs_value, i16, tvaroptions{});
  cls->symtable->insert(field);
  auto* wide = cfieldvarsym.create("FWide", vs_value, i64, tvaroptions{});
  cls->symtable->insert(wide);
  auto* classfield = cfieldvarsym.create("FShared", vs_value, i16, tvaroptions{});
  // Turns the field into a class field, while the property below is an instance one.
  classfield->symoptions.include(sp_static);
  cls->symtable->insert(classfield);

  tcountingprop prop("Value");
  prop.propdef = i16;
  // For a field the type is passed and the signature is null; for routines it is the other way
  // round.
  prop.add_getter_or_setter_for_sym(palt_read, field, i16, nullptr);
  EXPECT_EQ(prop.accepted, std::vector<tpropaccesslisttypes>{palt_read});
  EXPECT_TRUE(captured.empty());

  prop.add_getter_or_setter_for_sym(palt_write, wide, i64, nullptr);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "Incompatible types: got \"" + i64->Typename() + "\" expected \"" + i16->Typename() + "\"");
  // The count is still one from the read accessor: the refused field never reached the finalizing
  // method.
  EXPECT_EQ(prop.accepted.size(), 1u);

  captured.clear();
  prop.add_getter_or_setter_for_sym(palt_write, classfield, i16, nullptr);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"}) << "static against non-static";
  captured.clear();
  // A property with parameters cannot read or write a plain field, even the one accepted above.
  prop.propoptions.include(ppo_hasparameters);
  prop.add_getter_or_setter_for_sym(palt_write, field, i16, nullptr);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"}) << "an array property";
  // A field without its type is a mistake of the caller and not of the compiled program, so it
  // ends in an internal error instead of a message.
  expect_internalerror(200310071, [&] { prop.add_getter_or_setter_for_sym(palt_read, field, nullptr, nullptr); });

  // A constant is no accessor.
  captured.clear();
  std::unique_ptr<tconstsym> c(cconstsym.create_ord("C", constord, 1, i16));
  prop.add_getter_or_setter_for_sym(palt_read, c.get(), i16, nullptr);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"});
}

TEST_F(PropsymTest, MismatchOfEquallyNamedTypesNamesTheirUnits) {
  // Two types TColor, one in this unit and one in another.
  auto* mine = cenumdef.create();
  table().insert(ctypesym.create("TColor", mine));
  tmodule* other = new_unit("OTHER");
  // The enumeration has to be created while the other unit's table is on top of the stack, so that
  // it belongs to that unit. The table is popped at once, so that later definitions go to this
  // unit again.
  symtablestack->push(other->interface_table.get());
  auto* theirs = cenumdef.create();
  symtablestack->pop(other->interface_table.get());
  other->interface_table->insert(ctypesym.create("TColor", theirs));
  tobjectdef* cls = newclass("TC");
  auto* field = cfieldvarsym.create("FColor", vs_value, theirs, tvaroptions{});
  cls->symtable->insert(field);
  tcountingprop prop("Color");
  prop.propdef = mine;
  prop.add_getter_or_setter_for_sym(palt_read, field, theirs, nullptr);
  // Without the unit names the message would give TColor for both types and explain nothing.
  EXPECT_EQ(texts(), std::vector<std::string>{"Incompatible types: got \"OTHER.TColor\" expected \"RT.TColor\""});
  EXPECT_TRUE(prop.accepted.empty());
}

TEST_F(PropsymTest, RoutineAccessors) {
  tobjectdef* cls = newclass("TC");
  tprocdef* getter = method(cls, "GetValue", i16, {});
  method(cls, "SetValue", nullptr, {{vs_var, i16}});
  tprocdef* classgetter = method(cls, "GetShared", i16, {}, true);
  auto* getsym = getter->procsym;
  // The return value of method was not kept, so the symbol is looked up, under its uppercase name.
  auto* setsym = static_cast<tprocsym*>(cls->symtable->find("SETVALUE"));
  tprocdef* wantget = signature(i16, {});
  // The signature wants the value by value, whereas SetValue takes it by reference. This is the
  // single difference between them.
  tprocdef* wantset = signature(nullptr, {{vs_value, i16}});

  tcountingprop prop("Value");
  prop.propdef = i16;
  prop.add_getter_or_setter_for_sym(palt_read, getsym, nullptr, wantget);
  EXPECT_EQ(prop.propaccesslist[palt_read]->procdef, getter);
  EXPECT_EQ(prop.accepted, std::vector<tpropaccesslisttypes>{palt_read});
  EXPECT_TRUE(captured.empty());

  // The setter takes its value by reference: only with $VARPROPSETTER.
  prop.add_getter_or_setter_for_sym(palt_write, setsym, nullptr, wantset);
  // A setter that fails the signature leaves no definition in the list.
  EXPECT_EQ(prop.propaccesslist[palt_write]->procdef, nullptr);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"});
  captured.clear();
  // The same call now succeeds. TearDown restores the settings, so the switch does not reach other
  // tests.
  current_settings.localswitches.include(ls_varpropsetter);
  prop.add_getter_or_setter_for_sym(palt_write, setsym, nullptr, wantset);
  EXPECT_NE(prop.propaccesslist[palt_write]->procdef, nullptr);
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(prop.accepted.size(), 2u);

  // A class property needs a routine without Self.
  tcountingprop shared("Shared");
  shared.symoptions.include(sp_static);
  shared.propdef = i16;
  shared.add_getter_or_setter_for_sym(palt_read, getsym, nullptr, wantget);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"});
  // The signature matched, so the definition was stored before the check for Self refused it. A
  // filled procdef therefore does not prove that the accessor was accepted.
  EXPECT_EQ(shared.propaccesslist[palt_read]->procdef, getter) << "the definition found is kept";
  EXPECT_TRUE(shared.accepted.empty());
  captured.clear();
  shared.add_getter_or_setter_for_sym(palt_read, classgetter->procsym, nullptr, wantget);
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(shared.accepted, std::vector<tpropaccesslisttypes>{palt_read});
  // An instance property does not take the static one.
  prop.add_getter_or_setter_for_sym(palt_read, classgetter->procsym, nullptr, wantget);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal symbol for property access"});
}

TEST_F(PropsymTest, AccessorsGetTheParametersAndTheIndex) {
  tobjectdef* cls = newclass("TC");
  // Both accessors start without parameters; makeduplicate has to add them.
  tprocdef* readpd = method(cls, "Get", i16, {});
  tprocdef* writepd = method(cls, "Put", nullptr, {});
  auto* prop = cpropertysym.create("Items");
  prop->propoptions = {ppo_hasparameters, ppo_indexed};
  prop->propdef = i16;
  prop->indexdef = i64;
  prop->index = 4;
  prop->default_value = 9;
  prop->parast.reset(new tparasymtable(nullptr, 0));
  // The hidden option is there to show that it is not carried over to the accessors, checked below
  // for Row.
  prop->parast->insert(cparavarsym.create("Row", 10, vs_const, i64, tvaroptions{vo_is_hidden_para}));
  prop->parast->insert(cparavarsym.create("Col", 20, vs_var, i16, tvaroptions{}));
  cls->symtable->insert(prop);
  auto* dup = cpropertysym.create("Items");
  // Starts at -1 so that the result proves the method sets the count itself. It counts Row, Col
  // and the index, giving 3, and the number of the last parameter is ten times that, 30.
  int32_t paranr = -1;
  prop->makeduplicate(dup, readpd, writepd, paranr);
  EXPECT_EQ(paranr, 3);
  EXPECT_EQ(dup->propdef, i16);
  EXPECT_EQ(dup->indexdef, i64);
  EXPECT_EQ(dup->index, 4);
  EXPECT_EQ(dup->default_value, 9);
  EXPECT_EQ(dup->propoptions, prop->propoptions);
  // The duplicate shares the parameter table and does not copy it.
  EXPECT_EQ(dup->parast.get(), prop->parast.get());
  const std::vector<std::pair<std::string, uint16_t>> want = {{"Row", 10}, {"Col", 20}, {"$index", 30}};
  EXPECT_EQ(paras_of(readpd), want);
  EXPECT_EQ(paras_of(writepd), want);
  // Kind and type of a parameter are copied, unlike its options: Col stays a var parameter.
  auto* col = static_cast<tparavarsym*>(writepd->param_table->find("COL"));
  EXPECT_EQ(col->varspez, vs_var);
  EXPECT_EQ(col->vardef, i16);
  EXPECT_TRUE(static_cast<tparavarsym*>(readpd->param_table->find("ROW"))->varoptions.empty()) << "no options";
  // The real name is $index, but the table finds it as index, without the dollar sign and in lower
  // case, unlike the uppercase names of the other parameters.
  auto* index = static_cast<tparavarsym*>(readpd->param_table->find("index"));
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->vardef, i64);
  EXPECT_EQ(index->varspez, vs_value);
  // The class already holds a property called Items, and this is the one insert that passes false.
  cls->symtable->insert(dup, false);
  // An indexed property without parameters: the index is parameter 10,
  // given to the one accessor there is.
  tprocdef* only = method(cls, "GetOnly", i16, {});
  // The count of parameters so far. It is raised first and then multiplied by ten, so 0 becomes 1
  // and the index gets number 10.
  int32_t nr = 0;
  // A null accessor is skipped, as for a property that can only be read.
  prop->add_index_parameter(nr, only, nullptr);
  EXPECT_EQ(nr, 1);
  EXPECT_EQ(paras_of(only), (std::vector<std::pair<std::string, uint16_t>>{{"$index", 10}}));
}
