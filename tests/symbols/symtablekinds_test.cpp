// Table kinds, the table stack, sharing, internal names and the
// duplicate-identifier rules by table kind and compile mode.
#include <functional>

#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using TableKinds = RoundTripTest;

// A definition that records whether it was freed.
class probedef : public tstoreddef {
 public:
  // The caller's flag has to outlive the definition, because the destructor writes to it.
  explicit probedef(bool* freed) : tstoreddef(abstractdef, false), freed_(freed) {}
  ~probedef() override { *freed_ = true; }

 private:
  bool* freed_;
};

// A definition made while no table is open: registered, but in no table.
template <class F>
auto unplaced(F make) {
  // Taking the global stack away during the creation keeps the definition out of the open table.
  // Otherwise it would already have an owner, and the tests could not see which table insertdef
  // picks.
  TSymtablestack* saved = symtablestack;
  symtablestack = nullptr;
  auto* d = make();
  symtablestack = saved;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Internal names, newest duplicates, sharing

TEST_F(TableKinds, DollarNamesAreUnreachableFromUserIdentifiers) {
  tstoredsymtable st("");
  // A leading $ is dropped and the rest is stored as written, so this symbol has the key result,
  // while Result is stored as RESULT.
  auto* internal = new tstoredsym(constsym, "$result");
  auto* user = new tstoredsym(constsym, "Result");
  st.insert(internal);
  st.insert(user);
  // User identifiers are looked up upper-cased; the internal one keeps its case.
  EXPECT_EQ(st.find("RESULT"), user);
  EXPECT_EQ(st.find("result"), internal);
  EXPECT_TRUE(captured.empty()) << "different keys are no duplicates";
  // Hiding renames the symbol with the prefix $hidden, and by the same rule the key becomes
  // hiddenResult. An upper-cased user identifier cannot match that.
  hidesym(user);
  EXPECT_EQ(st.find("RESULT"), nullptr);
  EXPECT_EQ(st.find("hiddenResult"), user);
  EXPECT_EQ(user->visibility, vis_hidden);
  EXPECT_EQ(st.symbols.count(), 2) << "a hidden symbol stays in its table";
}

TEST_F(TableKinds, TheNewestDuplicateIsFoundFirst) {
  tstoredsymtable st("");
  auto* first = new tstoredsym(constsym, "X");
  auto* second = new tstoredsym(constsym, "x");
  auto* third = new tstoredsym(constsym, "X");
  // With the check turned off, the three symbols share the key X without a report or a rename.
  // They behave like a stack: deleting the newest uncovers the one before it.
  st.insert(first, false);
  st.insert(second, false);
  st.insert(third, false);
  EXPECT_EQ(st.find("X"), third);
  st.Delete(third);
  EXPECT_EQ(st.find("X"), second);
  st.Delete(second);
  EXPECT_EQ(st.find("X"), first);
}

TEST_F(TableKinds, SharedTablesAreFreedOnce) {
  bool freed = false;
  auto* st = new tstoredsymtable("");
  st->insertdef(new probedef(&freed));
  // Despite its name getcopy returns the same table and raises ref_count from 1 to 2. A release
  // lowers the count by one, and the last one frees the table with its definitions, which the
  // probe records.
  TSymtable* copy = st->getcopy();
  EXPECT_EQ(copy, st);
  EXPECT_EQ(st->ref_count, 2);
  release_symtable(copy);
  EXPECT_FALSE(freed);
  EXPECT_EQ(st->ref_count, 1);
  release_symtable(st);
  EXPECT_TRUE(freed);
}

TEST_F(TableKinds, IncludeoptionMarksTheEnclosingTablesUpToOneThatHasIt) {
  auto* outer = cobjectdef.create(odt_class, "TOuter", nullptr, true);
  // While the table of TOuter is on top, a new record is owned by it. That gives the chain TInner,
  // TOuter, unit table that includeoption has to climb.
  symtablestack->push(outer->symtable.get());
  auto* inner = crecorddef.create("TInner", new trecordsymtable("TInner", 0, 1));
  symtablestack->pop(outer->symtable.get());
  ASSERT_EQ(inner->owner, outer->symtable.get());
  inner->symtable->includeoption(opt_has_operators);
  EXPECT_TRUE(inner->symtable->options.contains(opt_has_operators));
  EXPECT_TRUE(outer->symtable->options.contains(opt_has_operators));
  EXPECT_TRUE(table().options.contains(opt_has_operators));
  // A walk stops at the first table that has the option already.
  table().options.exclude(opt_has_generics);
  // Setting the option directly, past includeoption, leaves the unit table without it, and the
  // later walk from inner does not get that far.
  outer->symtable->options.include(opt_has_generics);
  inner->symtable->includeoption(opt_has_generics);
  EXPECT_FALSE(table().options.contains(opt_has_generics));
}

// ---------------------------------------------------------------------------
// The table stack

TEST_F(TableKinds, PushafterPlacesATableRightBelowAnother) {
  TSymtable a("A"), b("B"), c("C");
  TSymtablestack stack;
  // pushafter needs a table to go below. An empty stack gives one internal error and, at the end
  // of the test, a table that is not on the stack gives another.
  expect_internalerror(200601233, [&] { stack.pushafter(&a, &b); });
  stack.push(&a);
  stack.push(&b);
  stack.pushafter(&c, &b);
  // Top first: B, C, A.
  ASSERT_EQ(stack.top(), &b);
  EXPECT_EQ(stack.stack()->next->symtable, &c);
  EXPECT_EQ(stack.stack()->next->next->symtable, &a);
  TSymtable d("D");
  expect_internalerror(201309171, [&] { stack.pushafter(&a, &d); });
}

TEST_F(TableKinds, GetcopyuntilCopiesFromTheBottom) {
  TSymtable a("A"), b("B"), c("C"), z("Z");
  TSymtablestack stack;
  stack.push(&a);
  stack.push(&b);
  stack.push(&c);
  // The copy runs from the bottom up to and including the given table: with A, B, C pushed, asking
  // for B gives B on top of A.
  auto upto_b = stack.getcopyuntil(&b);
  EXPECT_EQ(upto_b->top(), &b);
  EXPECT_EQ(upto_b->stack()->next->symtable, &a);
  EXPECT_EQ(upto_b->stack()->next->next, nullptr);
  auto bottom = stack.getcopyuntil(&a);
  EXPECT_EQ(bottom->top(), &a);
  EXPECT_EQ(bottom->stack()->next, nullptr);
  // Z is not on the stack, so nothing ends the copy early and it holds all three tables; this is
  // not an error.
  auto whole = stack.getcopyuntil(&z);
  EXPECT_EQ(whole->top(), &c);
  EXPECT_EQ(whole->stack()->next->next->symtable, &a);
}

TEST_F(TableKinds, DefinitionAwareStackRegistersHelpersWhileTheTableIsOpen) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  auto* helper = cobjectdef.create(odt_helper, "TRecHelper", nullptr, true);
  helper->extended_def = rec;
  table().insert(ctypesym.create("TRecHelper", helper));
  table().options.include(opt_has_helpers);
  // The helper, its extended type and the table option are in place before the push, because the
  // push is what registers helpers, not the insert into the table.
  tdefawaresymtablestack stack;
  stack.push(&table());
  ASSERT_EQ(unit->helper_lists.count(), 1);
  auto* list = unit->helper_lists.at<TJXObjectList>(0);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->get(0), helper);
  EXPECT_EQ(unit->helper_lists.nameofindex(0), generate_objectpascal_helper_key(rec)) << "keyed by the extended type";
  // The key carries the unit's name next to the record's, so a TRec of another unit gets a
  // different key.
  EXPECT_NE(unit->helper_lists.nameofindex(0).find("RT$_$TREC_$_"), std::string::npos);
  stack.pop(&table());
  EXPECT_EQ(unit->helper_lists.count(), 0);
}

// ---------------------------------------------------------------------------
// Table kinds

TEST_F(TableKinds, EachKindSetsUpItsTable) {
  // The level 3 is passed on to both tables of the routine, as the cases below expect. Created
  // with false, the definition has no owning table, so the test deletes it, and does so after the
  // loop because the cases point into it.
  auto* pd = cprocdef.create(3, false);
  auto* e = cenumdef.create();
  auto* a = carraydef.create(0, 1, nullptr);
  struct Case {
    const char* what;
    TSymtable* st;
    tsymtablekind kind;
    uint8_t level;
    const TDefEntry* owner;
  };
  tglobalsymtable g("G", 7);
  tstaticsymtable s("S", 7);
  tmacrosymtable me(true), ml(false);
  // This table is built on the symbol list of the enumeration and names e as its owner, without a
  // list of its own.
  twithsymtable w(e, &e->symtable->symbols, nullptr);
  tstt_excepTSymtable x;
  const Case cases[] = {{"global", &g, global_table, 1, nullptr},
                        {"static", &s, static_table, 1, nullptr},
                        {"local", pd->local_table, local_table, 3, pd},
                        {"parameters", pd->param_table.get(), para_table, 3, pd},
                        {"enumeration", e->symtable.get(), enum_table, 0, e},
                        {"array", a->symtable.get(), array_table, 0, a},
                        {"exported macros", &me, exported_macro_table, 1, nullptr},
                        {"local macros", &ml, local_macro_table, 1, nullptr},
                        {"with", &w, with_table, 0, e},
                        {"exception", &x, except_table, 0, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.st->kind, c.kind) << c.what;
    EXPECT_EQ(c.st->level, c.level) << c.what;
    EXPECT_EQ(c.st->owner_def, c.owner) << c.what;
  }
  EXPECT_EQ(g.module_id, 7);
  EXPECT_EQ(s.default_visibility, vis_private);
  delete pd;
}

TEST_F(TableKinds, CurrentUnitOfEachKind) {
  auto* intf = &table();
  unit->implementation_table = std::make_unique<tstaticsymtable>("RT", unit->load_index);
  tglobalsymtable foreign("OTHER", 5);
  EXPECT_TRUE(intf->iscurrentunit());
  EXPECT_TRUE(unit->implementation_table->iscurrentunit());
  EXPECT_FALSE(foreign.iscurrentunit());
  // The id 5 is the one foreign has, so for this kind of table the answer does not come from the
  // module id.
  EXPECT_TRUE(tspecializesymtable("X", 5).iscurrentunit());
  auto* pd = cprocdef.create(2, true);
  EXPECT_TRUE(pd->local_table->iscurrentunit()) << "the routine's table decides";
  // Created with false, this routine lies in no table, so there is none above it to ask and the
  // answer is false. It also has to be deleted by hand.
  auto* loose = cprocdef.create(2, false);
  EXPECT_FALSE(loose->param_table->iscurrentunit());
  delete loose;
}

TEST_F(TableKinds, EnumerationTableKeepsTheRangeAndGaps) {
  auto* e = cenumdef.create();
  e->symtable->insert(cenumsym.create("A", e, 2));
  EXPECT_TRUE(e->has_jumps) << "a first value above 0";
  EXPECT_EQ(e->min(), 2);
  EXPECT_EQ(e->max(), 2);
  auto* f = cenumdef.create();
  f->symtable->insert(cenumsym.create("A", f, 0));
  f->symtable->insert(cenumsym.create("B", f, 1));
  // The value -3 lowers min from 0 but leaves has_jumps alone, although -2 and -1 are unused.
  // Above the range it is different: 3 after the maximum 1 skips 2 and sets the flag.
  f->symtable->insert(cenumsym.create("C", f, -3));
  EXPECT_FALSE(f->has_jumps);
  EXPECT_EQ(f->min(), -3);
  EXPECT_EQ(f->max(), 1);
  f->symtable->insert(cenumsym.create("D", f, 3));
  EXPECT_TRUE(f->has_jumps);
}

TEST_F(TableKinds, EnumerationsOfRecordAndArrayTablesGoToTheEnclosingTable) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  auto* e = unplaced([] { return cenumdef.create(); });
  // The record's table hands the enumeration on to the table that owns the record, here the unit
  // table. The pointer type below stays in the record, so the kind of definition decides.
  rec->symtable->insertdef(e);
  EXPECT_EQ(e->owner, &table());
  auto* other = unplaced([] { return cpointerdef.create(nullptr); });
  rec->symtable->insertdef(other);
  EXPECT_EQ(other->owner, rec->symtable.get());
  // The array is created while the unit table is open, so that is its enclosing table and should
  // receive e2.
  auto* arr = carraydef.create(0, 1, nullptr);
  auto* e2 = unplaced([] { return cenumdef.create(); });
  arr->symtable->insertdef(e2);
  EXPECT_EQ(e2->owner, &table());
}

TEST_F(TableKinds, ParameterTableHandsDefinitionsToTheRoutinesTable) {
  auto* pd = cprocdef.create(2, true);
  auto* p = unplaced([] { return cpointerdef.create(nullptr); });
  // With the flag set, a definition passes the parameter table by and goes to the table that owns
  // pd, which is the unit table because pd was created with true. The flag is consulted at the
  // insert, so it can be switched between two definitions.
  pd->param_table->defs_to_owner = true;
  pd->param_table->insertdef(p);
  EXPECT_EQ(p->owner, &table());
  auto* q = unplaced([] { return cpointerdef.create(nullptr); });
  pd->param_table->defs_to_owner = false;
  pd->param_table->insertdef(q);
  EXPECT_EQ(q->owner, pd->param_table.get());
}

TEST_F(TableKinds, WithTableSeesTheTypesMembersAndTakesNoDefinitions) {
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  rec->symtable->insert(cfieldvarsym.create("F", vs_value, nullptr, tvaroptions{}));
  {
    // The with table works on the record's own symbol list. The inner block destroys it before the
    // last check, which shows that the list survives.
    twithsymtable w(rec, &rec->symtable->symbols, nullptr);
    EXPECT_NE(w.find("F"), nullptr);
    // Lookup by a ready-made hash has to see the same members as lookup by name.
    EXPECT_NE(w.findwithhash(THashedIDString("F")), nullptr);
    auto* d = unplaced([] { return cpointerdef.create(nullptr); });
    expect_internalerror(200602046, [&] { w.insertdef(d); });
    // The refused definition has no owner, so the test has to free it.
    delete d;
  }
  EXPECT_NE(rec->symtable->find("F"), nullptr) << "the with table frees nothing of the record";
}

TEST_F(TableKinds, InsertunitAddsNamespacesOnce) {
  // The parts before the last dot become namespaces: A.B gives A, and A.C.D gives A, which exists
  // already, and A.C. That makes the two counted below.
  table().insertunit(cunitsym.create("A.B", nullptr));
  table().insertunit(cunitsym.create("A.C.D", nullptr));
  EXPECT_NE(table().findnamespace("A"), nullptr);
  EXPECT_NE(table().findnamespace("A.C"), nullptr);
  EXPECT_EQ(table().findnamespace("A.B"), nullptr) << "a unit symbol is no namespace";
  int namespaces = 0;
  for (int32_t i = 0; i < table().symbols.count(); ++i)
    if (table().symbols.at<tsym>(i)->typ == namespacesym) ++namespaces;
  EXPECT_EQ(namespaces, 2);
  EXPECT_EQ(status.error_count, 0);
  // A later unit symbol named like the namespace is hidden and recorded.
  auto* a = cunitsym.create("A", nullptr);
  table().insertunit(a);
  // The name still leads to the namespace, and its unitsym leads on to the unit symbol, which can
  // no longer be found under its own name.
  EXPECT_EQ(table().findnamespace("A")->unitsym, a);
  EXPECT_EQ(a->getrealname(), "$hiddenA");
  EXPECT_EQ(status.error_count, 0);
}

TEST_F(TableKinds, InitAndDoneResetTheState) {
  class_tobject = cobjectdef.create(odt_class, "TObject", nullptr, false);
  symtablestate.dupnr = 9;
  // The class was created with false, so no table frees it, and initsymtable sets the global to
  // null. This second pointer is what the test can still delete at the end.
  tobjectdef* made = class_tobject;
  ASSERT_NE(generrorsym, nullptr);
  ASSERT_NE(generrordef, nullptr);
  EXPECT_EQ(generrordef->typ, errordef);
  EXPECT_EQ(generrordef->size(), 1);
  donesymtable();
  EXPECT_EQ(generrorsym, nullptr);
  EXPECT_EQ(macrosymtablestack, nullptr);
  initsymtable();
  EXPECT_EQ(class_tobject, nullptr);
  EXPECT_EQ(symtablestate.dupnr, 0);
  EXPECT_NE(generrorsym, nullptr);
  EXPECT_EQ(macrosymtablestack->top(), initialmacrosymtable.get());
  delete made;
}

// ---------------------------------------------------------------------------
// Duplicate identifiers by table kind and mode

namespace {

// What a duplicate case builds on: the writing unit with a class hierarchy
// and a method with its tables, plus a foreign unit.
class DupScene : public RoundTripTest {
 public:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_modes = current_settings.modeswitches;
    // TForeign is made while the other unit is entered, so its private field belongs to a foreign
    // unit. The rest is made back in the writing unit, which gives the chain TCls, TBase,
    // TForeign, with the old-style TOld outside it.
    other = new_unit("OTHER");
    enter(other);
    foreign_base = make_class("TForeign", nullptr, odt_class);
    add_field(foreign_base, "Secret", vis_private);
    enter(unit);
    base = make_class("TBase", foreign_base, odt_class);
    add_field(base, "Visible", vis_private);
    cls = make_class("TCls", base, odt_class);
    oldobj = make_class("TOld", nullptr, odt_object);
    add_field(oldobj, "Visible", vis_public);
    method = make_method(cls);
    objmethod = make_method(oldobj);
    // Clears what building the scene may have reported, so the counts compared at the end come
    // from the case alone.
    captured.clear();
    status.error_count = 0;
    status.warning_count = 0;
  }
  void TearDown() override {
    // The cases change the global mode switches, so the saved ones go back before the next test
    // runs.
    current_settings.modeswitches = saved_modes;
    RoundTripTest::TearDown();
  }
  // Gives the lambdas in dup_cases, which are not members of the fixture, access to the unit
  // table.
  tglobalsymtable& unit_table() { return table(); }

  tobjectdef* make_class(const std::string& n, tobjectdef* parent, tobjecttyp ot) {
    auto* d = cobjectdef.create(ot, n, parent, true);
    // The type goes into whichever table is on top, so the unit entered last decides where the
    // class belongs.
    symtablestack->top()->insert(ctypesym.create(n, d));
    return d;
  }
  static tfieldvarsym* add_field(tobjectdef* d, const std::string& n, tvisibility vis) {
    auto* f = cfieldvarsym.create(n, vs_value, nullptr, tvaroptions{});
    f->visibility = vis;
    // The check is off because the scene itself must not raise duplicates; the visibility is set
    // first, so the field is complete when it enters the table.
    d->symtable->insert(f, false);
    return f;
  }
  static tprocdef* make_method(tobjectdef* d) {
    auto* pd = cprocdef.create(2, false);
    // Placing the routine in the class's table makes it a method of that class. Its locals and
    // parameters can then clash with the fields of the class and its ancestors.
    d->symtable->insertdef(pd);
    return pd;
  }

  tmodule* other = nullptr;
  tobjectdef* foreign_base = nullptr;
  tobjectdef* base = nullptr;
  tobjectdef* cls = nullptr;
  tobjectdef* oldobj = nullptr;
  tprocdef* method = nullptr;
  tprocdef* objmethod = nullptr;
  tmodeswitches saved_modes;
};

// The lambdas capture nothing, so a plain function pointer can hold them and the cases can stand
// in one constant array.
struct DupCase {
  const char* what;
  tmodeswitches modes;
  // Inserts the symbols of the case; may check more itself.
  void (*run)(DupScene& s);
  int errors;
  int warnings;
};

// The type is null here and in para, because the cases turn on names, symbol kinds and options.
tlocalvarsym* local(const std::string& n, tvaroptions vo = {}) { return clocalvarsym.create(n, vs_value, nullptr, vo); }
tparavarsym* para(const std::string& n, tvaroptions vo = {}) { return cparavarsym.create(n, 10, vs_value, nullptr, vo); }

TSymtable& locals_of(DupScene& s) { return *s.method->local_table; }
TSymtable& paras_of(DupScene& s) { return *s.method->param_table; }

// An entry ends with the errors and the warnings it expects. Visible is private in TBase but still
// clashes, because TBase is in the unit being compiled, while Secret is private in TForeign of the
// other unit and may be reused. The cases on TOld show where the freedom given to classes stops
// short of old-style objects.
const DupCase dup_cases[] = {
    // Unit tables
    {"a second variable of a unit", {},
     [](DupScene& s) {
       s.unit_table().insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
       s.unit_table().insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
     },
     1, 0},
    {"a variable named like a used unit", {},
     [](DupScene& s) {
       s.unit_table().insert(cunitsym.create("Used", nullptr));
       s.unit_table().insert(cstaticvarsym.create("Used", vs_value, nullptr, {}));
     },
     1, 0},
    {"Delphi: a variable hides a used unit", {m_delphi},
     [](DupScene& s) {
       auto* u = cunitsym.create("Used", nullptr);
       s.unit_table().insert(u);
       s.unit_table().insert(cstaticvarsym.create("Used", vs_value, nullptr, {}));
       // Hiding the unit symbol frees its key, so a lookup of USED gives the variable.
       EXPECT_EQ(u->visibility, vis_hidden);
       EXPECT_EQ(static_cast<tsym*>(s.unit_table().find("USED"))->typ, staticvarsym);
     },
     0, 0},
    {"ISO: a variable hides a used unit", {m_iso},
     [](DupScene& s) {
       auto* u = cunitsym.create("Used", nullptr);
       s.unit_table().insert(u);
       s.unit_table().insert(cstaticvarsym.create("Used", vs_value, nullptr, {}));
       EXPECT_EQ(u->visibility, vis_hidden);
     },
     0, 0},
    {"a namespace meets a new namespace", {},
     [](DupScene& s) {
       s.unit_table().insert(cnamespacesym.create("N"));
       s.unit_table().insert(cnamespacesym.create("N"));
     },
     0, 0},
    {"a variable hides a namespace", {},
     [](DupScene& s) {
       auto* ns = cnamespacesym.create("N");
       s.unit_table().insert(ns);
       // No mode switch is needed here, while the same clash with a unit symbol is an error by
       // default.
       s.unit_table().insert(cstaticvarsym.create("N", vs_value, nullptr, {}));
       EXPECT_EQ(ns->visibility, vis_hidden);
     },
     0, 0},
    {"a namespace hides a unit and records it", {},
     [](DupScene& s) {
       auto* u = cunitsym.create("N", nullptr);
       s.unit_table().insert(u);
       auto* ns = cnamespacesym.create("N");
       s.unit_table().insert(ns);
       // Once hidden, the unit cannot be found by its name, so the namespace keeps the way to it
       // in unitsym.
       EXPECT_EQ(ns->unitsym, u);
       EXPECT_EQ(u->visibility, vis_hidden);
     },
     0, 0},
    {"ISO program parameters: a variable takes the parameter's place", {m_isoprogramparas},
     [](DupScene& s) {
       auto* p = cprogramparasym.create("Input", 3);
       s.unit_table().insert(p);
       auto* v = cstaticvarsym.create("Input", vs_value, nullptr, {});
       s.unit_table().insert(v);
       EXPECT_EQ(p->visibility, vis_hidden);
       // The index 3 passes from the hidden parameter to the variable that replaces it.
       EXPECT_EQ(v->isoindex, 3);
     },
     0, 0},
    {"Delphi: a generic dummy gives way", {m_delphi},
     [](DupScene& s) {
       auto* dummy = ctypesym.create("TList", cundefineddef.create(true));
       dummy->symoptions.include(sp_generic_dummy);
       s.unit_table().insert(dummy);
       auto* real = ctypesym.create("TList", nullptr);
       s.unit_table().insert(real);
       // The real type takes over the key TLIST and the dummy mark as well. The dummy is renamed
       // with a numbered prefix, so the two no longer share a key.
       EXPECT_TRUE(real->symoptions.contains(sp_generic_dummy));
       EXPECT_TRUE(dummy->symoptions.contains(sp_implicitrename));
       EXPECT_EQ(dummy->getname(), "dup_1TList");
       EXPECT_EQ(s.unit_table().find("TLIST"), real);
     },
     0, 0},
    {"the implementation part asks the interface part", {},
     [](DupScene& s) {
       tmodule* m = current_module;
       // The two symbols V lie in different tables, so the expected error shows that an insert
       // into the implementation table also looks at the interface table of its module.
       m->implementation_table = std::make_unique<tstaticsymtable>("RT", m->load_index);
       s.unit_table().insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
       m->implementation_table->insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
     },
     1, 0},
    // Local tables
    {"two locals", {},
     [](DupScene& s) {
       locals_of(s).insert(local("L"));
       locals_of(s).insert(local("L"));
     },
     1, 0},
    {"DUPLICATELOCALS: a local hides the function result", {m_duplicatelocals},
     [](DupScene& s) {
       // The option marks this symbol as the function result. It is the older of the two that gets
       // hidden, and the new local keeps the name.
       auto* result = local("F", {vo_is_funcret});
       locals_of(s).insert(result);
       locals_of(s).insert(local("F"));
       EXPECT_EQ(result->visibility, vis_hidden);
     },
     0, 0},
    {"a local named like a parameter", {},
     [](DupScene& s) {
       paras_of(s).insert(para("P"));
       locals_of(s).insert(local("P"));
     },
     1, 0},
    {"DUPLICATELOCALS: a function result named like a parameter is hidden", {m_duplicatelocals},
     [](DupScene& s) {
       paras_of(s).insert(para("P"));
       // Here the symbol being inserted is the one that is hidden, not the parameter that was
       // there first.
       auto* result = local("P", {vo_is_funcret});
       locals_of(s).insert(result);
       EXPECT_EQ(result->visibility, vis_hidden);
     },
     0, 0},
    {"a method's local named like a visible field", {},
     [](DupScene& s) { locals_of(s).insert(local("Visible")); }, 1, 0},
    {"DUPLICATELOCALS: a class method's local may reuse a field name", {m_duplicatelocals},
     [](DupScene& s) { locals_of(s).insert(local("Visible")); }, 0, 0},
    {"DUPLICATELOCALS: an old-style object's field name is kept", {m_duplicatelocals},
     [](DupScene& s) { s.objmethod->local_table->insert(local("Visible")); }, 1, 0},
    // Parameter tables
    {"two parameters", {},
     [](DupScene& s) {
       paras_of(s).insert(para("P"));
       paras_of(s).insert(para("P"));
     },
     1, 0},
    {"a method's parameter named like a visible field", {},
     [](DupScene& s) { paras_of(s).insert(para("Visible")); }, 1, 0},
    {"Delphi: a class method's parameter may reuse a field name", {m_delphi},
     [](DupScene& s) { paras_of(s).insert(para("Visible")); }, 0, 0},
    {"Delphi: an old-style object's parameter may not", {m_delphi},
     [](DupScene& s) { s.objmethod->param_table->insert(para("Visible")); }, 1, 0},
    // Member tables
    {"a field named like an ancestor's private field of another unit", {},
     [](DupScene& s) { s.cls->symtable->insert(cfieldvarsym.create("Secret", vs_value, nullptr, {})); },
     0, 0},
    {"a field named like an ancestor's field of this unit", {},
     [](DupScene& s) { s.cls->symtable->insert(cfieldvarsym.create("Visible", vs_value, nullptr, {})); },
     1, 0},
    {"Delphi: a class may reuse an inherited name", {m_delphi},
     [](DupScene& s) { s.cls->symtable->insert(cfieldvarsym.create("Visible", vs_value, nullptr, {})); },
     0, 0},
    {"Delphi: an old-style object's own member", {m_delphi},
     [](DupScene& s) { s.oldobj->symtable->insert(cfieldvarsym.create("Visible", vs_value, nullptr, {})); },
     1, 0},
    {"a routine meets only its own table", {},
     [](DupScene& s) { s.cls->symtable->insert(cprocsym.create("Visible")); }, 0, 0},
    {"a field of a class helper named like the class's field warns", {},
     [](DupScene& s) {
       auto* helper = cobjectdef.create(odt_helper, "THelper", nullptr, true);
       auto* hf = cfieldvarsym.create("HField", vs_value, nullptr, {});
       helper->symtable->insert(hf);
       // With the helper as parent, the walk up from the class meets its field. A clash found in a
       // helper is a warning, not an error.
       s.cls->parent = helper;
       s.cls->symtable->insert(cfieldvarsym.create("HField", vs_value, nullptr, {}));
     },
     0, 1},
};

// The cases take a DupScene, so a test object of this class can pass itself to run and adds
// nothing but the parameter.
class DuplicateRules : public DupScene, public ::testing::WithParamInterface<DupCase> {};

}  // namespace

TEST_P(DuplicateRules, ByKindAndMode) {
  const DupCase& c = GetParam();
  // The modes change after SetUp, so the scene is built under the saved modes and just the inserts
  // of the case see the new ones.
  current_settings.modeswitches = c.modes;
  c.run(*this);
  EXPECT_EQ(status.error_count, c.errors) << c.what;
  EXPECT_EQ(status.warning_count, c.warnings) << c.what;
  if (c.errors + c.warnings > 0) {
    ASSERT_FALSE(captured.empty()) << c.what;
    // Searching backwards from position 0 can match at the very start and nowhere else, so a
    // result of 0 means that the text begins with these words.
    EXPECT_EQ(captured.front().text.rfind("Duplicate identifier", 0), 0u) << c.what;
  }
}

// The index makes the test name because the case texts contain blanks and colons, which GoogleTest
// does not allow in names. Adding a case in the middle therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, DuplicateRules, ::testing::ValuesIn(dup_cases),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(TableKinds, DuplicateInTheCurrentUnitNamesItsFileAndLine) {
  current_tokenpos = {12, 3, 0, 0};
  table().insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
  table().insert(cstaticvarsym.create("V", vs_value, nullptr, {}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Duplicate identifier \"V\"", "Identifier already defined in  at line 12"}));
}

// ---------------------------------------------------------------------------
// Initialisation and finalisation, end-of-scope checks

namespace {

// A type whose values need initialisation and finalisation (managed).
class manageddef : public tstoreddef {
 public:
  manageddef() : tstoreddef(abstractdef, false) {}
  // True without any fields, so one variable of this type is enough to make its table need
  // initialisation.
  bool needs_inittable() const override { return true; }
};

}  // namespace

TEST_F(TableKinds, InitFinalFollowsTheVariablesAndIsRecomputedAfterAnInsert) {
  manageddef managed;
  torddef plain(u8bit, 0, 1, false);
  tstoredsymtable st("");
  st.insert(cstaticvarsym.create("Plain", vs_value, &plain, {}));
  EXPECT_FALSE(st.needs_init_final());
  // The answer is kept together with this flag. An insert clears the flag, so a variable added
  // later is taken into account at the next call.
  EXPECT_TRUE(st.init_final_checked);
  // A static class member does not count.
  auto* member = cstaticvarsym.create("Member", vs_value, &managed, {});
  member->symoptions.include(sp_static);
  st.insert(member);
  EXPECT_FALSE(st.init_final_checked);
  EXPECT_FALSE(st.needs_init_final());
  st.insert(clocalvarsym.create("Managed", vs_value, &managed, {}));
  EXPECT_TRUE(st.needs_init_final());
  // A managed variable needs initialisation, but that alone does not make it non-trivial; the next
  // test gets there with an initialize operator.
  EXPECT_FALSE(st.has_non_trivial_init());
  st.symbols.clear();  // the variables refer to a definition of the stack
}

TEST_F(TableKinds, RecordWithAnInitializeOperatorIsANonTrivialInit) {
  auto* rt = new trecordsymtable("TRec", 0, 1);
  // The operator is recorded in the record's table, so the answer for the unit table has to be
  // reached through the type of the variable R.
  rt->includemanagementoperator(mop_initialize);
  auto* rec = crecorddef.create("TRec", rt);
  table().insert(cstaticvarsym.create("R", vs_value, rec, {}));
  EXPECT_TRUE(table().has_non_trivial_init());
}

TEST_F(TableKinds, UnitWithAClassConstructorNeedsInitFinal) {
  auto* cls = cobjectdef.create(odt_class, "TC", nullptr, true);
  table().insert(ctypesym.create("TC", cls));
  EXPECT_FALSE(tglobalsymtable("X", 0).needs_init_final());
  cls->object_options.include(oo_has_class_constructor);
  // The option was set on the class itself, after its insert into the table, so the flag is
  // cleared by hand to force a new computation.
  table().init_final_checked = false;
  EXPECT_TRUE(table().needs_init_final());
  // A nested type counts as well.
  tglobalsymtable nested("N", 0);
  auto* outer = cobjectdef.create(odt_class, "TOuter", nullptr, false);
  nested.insert(ctypesym.create("TOuter", outer));
  // Both classes are created with false and placed by hand. The check has to go from nested to
  // TOuter and on into its table before it meets the destructor of TInner.
  auto* inner = cobjectdef.create(odt_class, "TInner", nullptr, false);
  outer->symtable->insert(ctypesym.create("TInner", inner));
  outer->symtable->insertdef(inner);
  nested.insertdef(outer);
  inner->object_options.include(oo_has_class_destructor);
  EXPECT_TRUE(nested.needs_init_final());
}

TEST_F(TableKinds, WrittenOptionsAreBroughtUpToDate) {
  manageddef managed;
  tstaticsymtable st("RT", unit->load_index);
  st.insert(cstaticvarsym.create("M", vs_value, &managed, {}));
  testsupport::MemoryStream s;
  Tcompilerqmufile f("t.qmu");
  f.createstream(&s);
  // Nothing has called needs_init_final on this table yet, so the write itself has to work the
  // option out.
  st.qmuwrite(f);
  f.writeheader();
  f.closefile();
  // The first entry is the table options: 1 byte.
  ASSERT_GT(s.data.size(), sizeof(tqmuheader) + 7);
  // Counted from the end of the file header, offset 5 holds the number of the entry and offset 6
  // its one data byte, in which the bit for opt_needs_init_final is tested.
  EXPECT_EQ(s.data[sizeof(tqmuheader) + 5], ibsymtableoptions);
  EXPECT_EQ(s.data[sizeof(tqmuheader) + 6] & (1u << opt_needs_init_final), 1u << opt_needs_init_final);
  st.symbols.clear();
}

TEST_F(TableKinds, UndefinedLabels) {
  tstoredsymtable st("");
  auto* used = clabelsym.create("Jumped");
  used->used = true;
  st.insert(used);
  st.insert(clabelsym.create("Declared"));
  auto* ok = clabelsym.create("Fine");
  ok->defined = true;
  st.insert(ok);
  // A label that is used but not defined is an error, one that is just declared is a warning, and
  // a defined one passes in silence even if nothing jumps to it.
  st.checklabels();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Label used but not defined \"Jumped\"", "Label not defined \"Declared\""}));
  EXPECT_EQ(status.error_count, 1);
  EXPECT_EQ(status.warning_count, 1);
}

TEST_F(TableKinds, HintWarningsInOrder) {
  tstoredsym sym(constsym, "Old");
  // A symbol can carry several hints and gets a message for each; the deprecation message quotes
  // the text when there is one.
  check_hints(&sym, {sp_hint_deprecated, sp_has_deprecated_msg, sp_hint_experimental}, std::string("use New"));
  // The flag promises a text, but none is passed, so the plain wording is used and not an empty
  // quotation.
  check_hints(&sym, {sp_hint_deprecated, sp_has_deprecated_msg}, std::nullopt);
  check_hints(&sym, {sp_hint_platform, sp_hint_library, sp_hint_unimplemented}, std::nullopt);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Symbol \"Old\" is deprecated: \"use New\"", "Symbol \"Old\" is experimental",
                                               "Symbol \"Old\" is deprecated", "Symbol \"Old\" is not portable",
                                               "Symbol \"Old\" is belongs to a library",
                                               "Symbol \"Old\" is not implemented"}));
  expect_internalerror(200602051, [] { check_hints(nullptr, {}, std::nullopt); });
}

TEST_F(TableKinds, IntrinsicsAreFoundByNumberAndRegisteredOnce) {
  auto* w = csyssym.create("Write", 7);
  table().insert(w);
  EXPECT_EQ(tsyssym::find_by_number(7), w);
  EXPECT_EQ(tsyssym::find_by_number(8), nullptr);
  // The number is checked on creation, before any insert, so create raises the error. The delete
  // is there so that a symbol made after all would not leak.
  expect_internalerror(2016060303, [] { delete csyssym.create("Again", 7); });
  // Removing the symbol from the table also gives its number back, so the lookup finds nothing; w
  // must not be used from here on.
  table().Delete(w);
  EXPECT_EQ(tsyssym::find_by_number(7), nullptr);
}
