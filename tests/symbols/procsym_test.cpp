// Routine symbols: the name rewriting of LOWERCASEPROCSTART, unsolved
// forward declarations, the candidate list, the overload searches by kind,
// options, parameters and routine-variable type, the assignment and
// enumerator operator searches, and the compiled-unit entry.
#include <ostream>

#include "roundtrip.h"
#include "typerules/psystem.h"

namespace zrk {
// EXPECT_EQ prints both operands when it fails. The operator stands in the namespace of tequaltype
// so that argument-dependent lookup finds it, and the cast to int keeps the inner call from
// choosing this operator again.
inline std::ostream& operator<<(std::ostream& os, tequaltype e) { return os << static_cast<int>(e); }
}  // namespace zrk

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Fixture with signed integer types of one, two and four bytes and builders for routines, routine
// symbols and routine variables. Tests may change current_settings freely, because TearDown puts
// the saved copy back.
class ProcsymTest : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    voidtype = corddef.create(uvoid, 0, 0, true);
    i8 = corddef.create(s8bit, -128, 127, true);
    i16 = corddef.create(s16bit, -32768, 32767, true);
    i32 = corddef.create(s32bit, -2147483648LL, 2147483647, true);
  }
  void TearDown() override {
    // voidtype is a global that outlives the test, so it must not go on pointing to a definition
    // made in SetUp.
    voidtype = nullptr;
    current_settings = saved_settings_;
    RoundTripTest::TearDown();
  }

  // A routine of the open table with value parameters of those types.
  tprocdef* routine(std::vector<tdef*> types, tdef* result = nullptr, uint8_t level = 2) {
    // Passing true makes create enter the definition in the open table. The tests that pass false
    // insert the definition into a table of their own choice.
    auto* pd = cprocdef.create(level, true);
    // With a null result, result_def stays as create left it.
    if (result) pd->result_def = result;
    add_paras(pd, types);
    return pd;
  }
  // Adds value parameters named after their numbers, which run in steps of ten: two types give P10
  // and P20.
  static void add_paras(tabstractprocdef* pd, const std::vector<tdef*>& types) {
    uint16_t nr = 10;
    for (tdef* t : types) {
      pd->param_table->insert(cparavarsym.create("P" + std::to_string(nr), nr, vs_value, t, tvaroptions{}));
      nr += 10;
    }
    // This must follow the last insert, so that what is computed covers the whole parameter table.
    // The searches are handed params, not param_table.
    pd->calcparas();
  }
  // A routine symbol of the interface table with those definitions.
  tprocsym* procsym(const std::string& n, std::vector<tprocdef*> pds) {
    // Links both ways: the symbol lists the definitions, and each definition points back to the
    // symbol. A definition given to several symbols stays in all their lists, but its procsym
    // names the last one. Every symbol goes into the same table, so tests with several use
    // different names.
    auto* ps = cprocsym.create(n);
    for (tprocdef* pd : pds) {
      ps->procdeflist.add(pd);
      pd->procsym = ps;
    }
    table().insert(ps);
    return ps;
  }
  tprocvardef* procvar(std::vector<tdef*> types, uint8_t level = 2) {
    auto* pv = cprocvardef.create(level);
    add_paras(pv, types);
    return pv;
  }

  tdef* i8 = nullptr;
  tdef* i16 = nullptr;
  tdef* i32 = nullptr;

 private:
  tsettings saved_settings_;
};

}  // namespace

TEST_F(ProcsymTest, LowercaseProcStartRewritesTheName) {
  struct Case {
    const char* name;
    const char* stored;
  };
  // The first letter is lowered. A later capital of the opening run is lowered too, unless a
  // lowercase letter follows it, since it then starts the next word. In HTMLParser the letters H,
  // T, M and L change, but P is followed by a and stays. Nothing follows B in aB, so it is
  // lowered, while in aBc it stays.
  const Case cases[] = {{"HTMLParser", "htmlParser"}, {"Foo", "foo"}, {"ABC", "abc"}, {"X", "x"},
                        {"URLEncode", "urlEncode"},   {"aB", "ab"},   {"aBc", "aBc"}, {"Ab1", "ab1"}};
  current_settings.targetswitches.include(ts_lowercase_proc_start);
  for (const Case& c : cases) {
    // These symbols are never inserted into a table, so the test has to free them itself.
    std::unique_ptr<tprocsym> ps(cprocsym.create(c.name));
    EXPECT_EQ(ps->getrealname(), c.stored) << c.name;
    EXPECT_EQ(ps->typ, tsymtyp::procsym);
    EXPECT_EQ(ps->visibility, vis_public);
    EXPECT_EQ(ps->procdefderefs, nullptr);
  }
  // The switch must be off before the next symbol is created, which then keeps its name unchanged.
  current_settings.targetswitches.exclude(ts_lowercase_proc_start);
  std::unique_ptr<tprocsym> plain(cprocsym.create("HTMLParser"));
  EXPECT_EQ(plain->getrealname(), "HTMLParser");
}

TEST_F(ProcsymTest, UnsolvedForwardsAreReportedOnce) {
  tprocdef* open = routine({i16});
  open->fileinfo = {12, 3, 1, 0};
  tprocdef* solved = routine({i32});
  // A new definition counts as an unsolved forward until this flag is cleared.
  solved->setforwarddef(false);
  // A definition of another table (inherited into this scope) is not ours.
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  auto* foreign = cprocdef.create(2, false);
  rec->symtable->insertdef(foreign);
  tprocsym* ps = procsym("Run", {open, solved, foreign});
  ps->check_forward();
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "Forward declaration not solved \"" + open->gettypename() + "\"");
  // The level is tested as a bit mask, so other bits in it do not matter.
  EXPECT_EQ(captured[0].level & level_error, level_error);
  EXPECT_EQ(captured[0].pos.line, 12);
  EXPECT_EQ(captured[0].pos.column, 3);
  // Reporting also clears the flag. That is what keeps the second check_forward below silent.
  EXPECT_FALSE(open->getforwarddef());
  // The skipped definition keeps its flag, so the check of its own table can still deal with it.
  EXPECT_TRUE(foreign->getforwarddef());
  captured.clear();
  ps->check_forward();
  EXPECT_TRUE(captured.empty());
}

TEST_F(ProcsymTest, MacintoshInterfaceRoutinesAreAssumedExternal) {
  current_settings.modeswitches.include(m_macpas);
  // The assumed external name is this prefix followed by the symbol's name, here _DoIt.
  target_info.c_symbol_prefix = "_";
  tprocdef* intf = routine({});
  // Being declared in the interface is what separates the two routines: intf gets a warning and an
  // external name, impl gets the ordinary error.
  intf->setinterfacedef(true);
  tprocdef* impl = routine({i16});
  procsym("DoIt", {intf, impl})->check_forward();
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].text, "Forward declaration \"" + intf->gettypename() + "\" not resolved, assumed external");
  EXPECT_EQ(captured[0].level & level_warning, level_warning);
  EXPECT_EQ(intf->mangledname(), "_DoIt");
  // The option records that the name was set explicitly.
  EXPECT_TRUE(intf->routine_options.contains(po_has_mangledname));
  EXPECT_EQ(captured[1].text, "Forward declaration not solved \"" + impl->gettypename() + "\"")
      << "a routine of the implementation is an error";
  // A unit without an implementation part: no message at all.
  captured.clear();
  unit->interface_only = true;
  tprocdef* only = routine({});
  only->setinterfacedef(true);
  procsym("Other", {only})->check_forward();
  EXPECT_TRUE(captured.empty());
  // Though no message appears, the forward is still settled and the external name still given.
  EXPECT_FALSE(only->getforwarddef());
  EXPECT_EQ(only->mangledname(), "_Other");
  // The TearDown of this fixture does not restore target_info, so the prefix is removed here.
  target_info.c_symbol_prefix.clear();
}

TEST_F(ProcsymTest, CandidateListSkipsOneDefinition) {
  tprocdef* a = routine({i16});
  a->fileinfo = {1, 1, 1, 0};
  tprocdef* b = routine({i32});
  tprocdef* c = routine({i8});
  c->fileinfo = {3, 5, 1, 0};
  // The argument is the definition to leave out. The other two are listed in the order of the
  // symbol's list, each at its own position.
  procsym("Run", {a, b, c})->write_parameter_lists(b);
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[0].text, "Found declaration: " + a->gettypename());
  EXPECT_EQ(captured[0].pos.line, 1);
  EXPECT_EQ(captured[1].pos.line, 3);
  EXPECT_EQ(captured[1].pos.column, 5);
}

TEST_F(ProcsymTest, SearchesByKindAndOptions) {
  tprocdef* proc = routine({});
  proc->routine_kind = potype_procedure;
  tprocdef* func = routine({}, i16);
  func->routine_kind = potype_function;
  func->routine_options = {po_overload, po_inline};
  tprocdef* func2 = routine({}, i32);
  func2->routine_kind = potype_function;
  func2->routine_options = {po_overload};
  tprocsym* ps = procsym("F", {proc, func, func2});
  // Both func and func2 are functions, and the earlier one in the list is returned.
  EXPECT_EQ(ps->find_procdef_bytype(potype_function), func);
  EXPECT_EQ(ps->find_procdef_bytype(potype_constructor), nullptr);
  // The argument is a raw bit mask, and a definition fits if it has at least those options. So
  // func is found by po_overload alone, although it has po_inline as well.
  EXPECT_EQ(ps->find_procdef_byoptions(tprocoptions{po_overload}.bits()), func);
  EXPECT_EQ(ps->find_procdef_byoptions(tprocoptions{po_overload, po_inline}.bits()), func);
  // One shared option is not enough: func has po_inline but lacks po_static.
  EXPECT_EQ(ps->find_procdef_byoptions(tprocoptions{po_inline, po_static}.bits()), nullptr);
  EXPECT_EQ(ps->find_procdef_byoptions(0), proc) << "no options: the first";
}

TEST_F(ProcsymTest, SearchByParameters) {
  tprocdef* on16 = routine({i16}, i16);
  on16->routine_kind = potype_function;
  tprocdef* on32 = routine({i32}, i32);
  on32->routine_kind = potype_function;
  tprocdef* two = routine({i16, i16});
  two->routine_kind = potype_procedure;
  tprocsym* ps = procsym("Run", {on16, on32, two});
  // The probes merely supply parameter lists to search with. They are not among the definitions of
  // ps.
  tprocdef* probe8 = routine({i8});
  tprocdef* probe32 = routine({i32});
  tprocdef* probe16x2 = routine({i16, i16});
  struct Case {
    const char* what;
    tprocdef* paras;
    tdef* result;
    tcompare_paras_options opts;
    tprocdef* want;
  };
  // A null result type leaves the result unchecked. An i8 argument converts to i16 and to i32, so
  // with cpo_allowconvert the list order decides for on16. In the fourth case on32 has the right
  // parameter, but it returns i32, not the i16 asked for.
  const Case cases[] = {
      {"exact parameters", probe32, nullptr, {}, on32},
      {"a conversion is not accepted", probe8, nullptr, {}, nullptr},
      {"with cpo_allowconvert the first that converts", probe8, nullptr, {cpo_allowconvert}, on16},
      {"the result type must fit as well", probe32, i16, {}, nullptr},
      {"result and parameters fit", probe32, i32, {}, on32},
      {"two parameters", probe16x2, nullptr, {}, two},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ps->find_procdef_bypara(c.paras->params.get(), c.result, c.opts), c.want) << c.what;
  // The kind is an extra condition: on16 would accept the parameter but is a function, and the one
  // procedure takes two parameters.
  EXPECT_EQ(ps->find_procdef_bytype_and_para(potype_procedure, probe8->params.get(), nullptr, {cpo_allowconvert}),
            nullptr);
  EXPECT_EQ(ps->find_procdef_bytype_and_para(potype_function, probe8->params.get(), nullptr, {cpo_allowconvert}),
            on16);
  EXPECT_EQ(ps->find_procdef_bytype_and_para(potype_procedure, probe16x2->params.get(), nullptr, {}), two);
}

TEST_F(ProcsymTest, RoutineForARoutineVariable) {
  // Global routines fit a nested routine variable one level below equal; a
  // nested routine of the Delphi-nested kind fits it equally.
  current_settings.modeswitches.include(m_nestedprocvars);
  // Level 3 makes this a nested routine type, while routine() creates at level 2 unless told
  // otherwise.
  tprocvardef* nestedtype = procvar({i16}, 3);
  tprocdef* global1 = routine({i16});
  tprocdef* global2 = routine({i16});
  tprocdef* nested = routine({i16}, nullptr, 3);
  tprocdef* wrong = routine({i32});
  // These two ratings are what the expectations below rest on, so they are asserted first.
  ASSERT_EQ(proc_to_procvar_equal(global1, nestedtype, false), te_convert_l1);
  ASSERT_EQ(proc_to_procvar_equal(nested, nestedtype, false), te_equal);
  EXPECT_EQ(procsym("A", {wrong, global1})->find_procdef_byprocvardef(nestedtype), global1);
  // The better rating wins over list order: nested is te_equal, while global1, listed before it,
  // is te_convert_l1.
  EXPECT_EQ(procsym("B", {global1, nested})->find_procdef_byprocvardef(nestedtype), nested);
  EXPECT_EQ(procsym("C", {global1, global2, nested})->find_procdef_byprocvardef(nestedtype), nullptr)
      << "two at the same level are ambiguous, whatever follows";
  EXPECT_EQ(procsym("D", {wrong})->find_procdef_byprocvardef(nestedtype), nullptr);
}

TEST_F(ProcsymTest, RoutineVariableSearchGoesOnInTheParentClass) {
  auto* parent = cobjectdef.create(odt_class, "TParent", nullptr, true);
  auto* child = cobjectdef.create(odt_class, "TChild", parent, true);
  auto method = [&](tobjectdef* cls, tdef* para, bool overload) {
    auto* pd = cprocdef.create(2, false);
    // The method must belong to the symbol table of its class, not to the open table.
    cls->symtable->insertdef(pd);
    add_paras(pd, {para});
    if (overload) pd->routine_options.include(po_overload);
    return pd;
  };
  // Both classes get a symbol with the same name, Run, which lets the search continue from the
  // child to the parent. Unlike the fixture's procsym, this does not set the procsym of the
  // definitions.
  auto procsym_of = [](tobjectdef* cls, std::vector<tprocdef*> pds) {
    auto* ps = cprocsym.create("Run");
    for (tprocdef* pd : pds) ps->procdeflist.add(pd);
    cls->symtable->insert(ps);
    return ps;
  };
  tprocdef* inparent = method(parent, i16, false);
  procsym_of(parent, {inparent});
  tprocvardef* methodtype = procvar({i16});
  // Makes the variable a method pointer; the assertion below confirms that a method with the same
  // parameter is then equal to it.
  methodtype->routine_options.include(po_method_pointer);
  ASSERT_EQ(proc_to_procvar_equal(inparent, methodtype, false), te_equal);
  // Nothing fits in the child: the parent's routine is found.
  tprocsym* childsym = procsym_of(child, {method(child, i8, true)});
  EXPECT_EQ(childsym->find_procdef_byprocvardef(methodtype), inparent);
  // Without a parent class there is nothing more.
  auto* lone = cobjectdef.create(odt_class, "TLone", nullptr, true);
  EXPECT_EQ(procsym_of(lone, {method(lone, i8, false)})->find_procdef_byprocvardef(methodtype), nullptr);
}

TEST_F(ProcsymTest, AssignmentOperatorSearch) {
  // Starts at te_exact so that the first check proves the search writes its rating here.
  tequaltype eq = te_exact;
  tprocdef* from16 = routine({i16}, i32);
  tprocdef* from32 = routine({i32}, i32);
  tprocdef* from8 = routine({i8}, i32);
  EXPECT_EQ(procsym("a", {from16, from32})->find_procdef_assignment_operator(i8, i32, eq, false), from16)
      << "the first of equal levels";
  EXPECT_EQ(eq, te_convert_l1);
  // from8 comes second but takes i8 exactly, so it beats the conversion to i16.
  EXPECT_EQ(procsym("b", {from16, from8})->find_procdef_assignment_operator(i8, i32, eq, false), from8);
  EXPECT_EQ(eq, te_exact);
  EXPECT_EQ(procsym("c", {from32})->find_procdef_assignment_operator(i8, i16, eq, false), nullptr)
      << "the result must be the target type";
  // A failed search also resets the rating; no earlier value is left in it.
  EXPECT_EQ(eq, te_incompatible);
  // Not exactly one visible parameter.
  tprocdef* twoparas = routine({i8, i8}, i32);
  tprocdef* hiddenfirst = routine({i16, i8}, i32);
  // Hidden parameters are not counted. hiddenfirst therefore has one visible parameter, the i8,
  // and matches exactly, while twoparas has two and is passed over.
  hiddenfirst->params->at<tparavarsym>(0)->varoptions.include(vo_is_hidden_para);
  EXPECT_EQ(procsym("d", {twoparas, hiddenfirst})->find_procdef_assignment_operator(i8, i32, eq, false),
            hiddenfirst);
  EXPECT_EQ(eq, te_exact);
  // A result that is a distinct copy of the target type does not count.
  auto* myint = corddef.create(s32bit, -2147483648LL, 2147483647, true);
  // Kind and range are those of i32; this option alone makes it a distinct type.
  myint->defoptions.include(df_unique);
  EXPECT_EQ(procsym("e", {routine({i8}, myint)})->find_procdef_assignment_operator(i8, i32, eq, false), nullptr);
}

TEST_F(ProcsymTest, AssignmentOperatorsOfAnotherUnitsImplementation) {
  // The second argument differs from the load index of the current unit, so this table belongs to
  // another one.
  tstaticsymtable foreign("OTHER", 99);
  auto* hidden = cprocdef.create(2, false);
  foreign.insertdef(hidden);
  hidden->result_def = i32;
  add_paras(hidden, {i8});
  tequaltype eq;
  EXPECT_EQ(procsym("op", {hidden})->find_procdef_assignment_operator(i8, i32, eq, false), nullptr);
  // The current unit's implementation is visible.
  unit->implementation_table = std::make_unique<tstaticsymtable>("RT", unit->load_index);
  auto* own = cprocdef.create(2, false);
  unit->implementation_table->insertdef(own);
  own->result_def = i32;
  add_paras(own, {i8});
  EXPECT_EQ(procsym("op2", {own})->find_procdef_assignment_operator(i8, i32, eq, false), own);
}

TEST_F(ProcsymTest, AssignmentToAShortStringOfFixedLength) {
  auto* s10 = cstringdef.createshort(10, true);
  auto* s20 = cstringdef.createshort(20, true);
  auto* s30 = cstringdef.createshort(30, true);
  auto* s255 = cstringdef.createshort(255, true);
  tequaltype eq;
  tprocdef* to20 = routine({i8}, s20);
  tprocdef* to30 = routine({i8}, s30);
  tprocdef* to255 = routine({i8}, s255);
  // Neither routine returns string[10]. The one returning string[255] is preferred to string[20],
  // although it is listed later.
  EXPECT_EQ(procsym("a", {to20, to255})->find_procdef_assignment_operator(i8, s10, eq, false), to255)
      << "an exact match returning string[255] wins";
  EXPECT_EQ(eq, te_exact);
  // A single operator returning some other length is accepted in an implicit conversion.
  EXPECT_EQ(procsym("b", {to20})->find_procdef_assignment_operator(i8, s10, eq, false), to20);
  EXPECT_EQ(eq, te_exact);
  EXPECT_EQ(procsym("c", {to20, to30})->find_procdef_assignment_operator(i8, s10, eq, false), nullptr)
      << "two of other lengths are ambiguous";
  EXPECT_EQ(eq, te_incompatible);
  // An explicit conversion wants the very type.
  EXPECT_EQ(procsym("d", {to20})->find_procdef_assignment_operator(i8, s10, eq, true), nullptr);
  // With the explicit flag, to30 causes no ambiguity, since its result is not string[20].
  EXPECT_EQ(procsym("e", {to20, to30})->find_procdef_assignment_operator(i8, s20, eq, true), to20);
}

namespace {

// A record whose enumerator yields the property the test sets.
struct tenumrecord : trecorddef {
  using trecorddef::trecorddef;
  tpropertysym* search_enumerator_current() override { return current; }
  // Null, the default, stands for a record without a current property.
  tpropertysym* current = nullptr;
};

}  // namespace

TEST_F(ProcsymTest, EnumeratorOperatorSearch) {
  auto* yields16 = new tenumrecord("TEnum16", new trecordsymtable("TEnum16", 0, 1));
  auto* current = cpropertysym.create("Current");
  // The type of this property is the element type that the search compares with the wanted one.
  current->propdef = i16;
  yields16->symtable->insert(current);
  yields16->current = current;
  auto* nocurrent = new tenumrecord("TNone", new trecordsymtable("TNone", 0, 1));
  tequaltype eq;
  tprocdef* plain = routine({i8}, i16);  // not a record or class result
  tprocdef* without = routine({i8}, nocurrent);
  tprocdef* viaconv = routine({i16}, yields16);
  tprocdef* exact = routine({i8}, yields16);
  // The best candidate is last, so taking the first fit would fail. plain and without can never
  // qualify: one returns an ordinal, the other a record without a current property.
  tprocsym* ps = procsym("op", {plain, without, viaconv, exact});
  EXPECT_EQ(ps->find_procdef_enumerator_operator(i8, i16, eq), exact);
  EXPECT_EQ(eq, te_exact);
  EXPECT_EQ(procsym("op2", {plain, without, viaconv})->find_procdef_enumerator_operator(i8, i16, eq), viaconv);
  EXPECT_EQ(eq, te_convert_l1);
  // Even exact is refused here, because its property yields i16 and not i32.
  EXPECT_EQ(ps->find_procdef_enumerator_operator(i8, i32, eq), nullptr) << "the element type must fit";
  EXPECT_EQ(eq, te_incompatible);
}

TEST_F(ProcsymTest, EntryStoresTheDefinitionsOfItsOwnTable) {
  tprocdef* a = routine({i16});
  tprocdef* b = routine({i32});
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  auto* inherited = cprocdef.create(2, false);
  rec->symtable->insertdef(inherited);
  // The inherited definition stands in the middle, so the loaded list has to close the gap: a and
  // b become entries 0 and 1.
  procsym("Run", {a, inherited, b});
  procsym("OnlyInherited", {inherited});
  roundtrip();
  auto* lps = loaded_sym<tprocsym>("RUN");
  ASSERT_EQ(lps->procdeflist.count(), 2);
  // Loaded definitions are new objects, so they are recognised by the size of their parameter: 2
  // bytes for i16, 4 for i32.
  EXPECT_EQ(lps->procdeflist.at<tprocdef>(0)->params->at<tparavarsym>(0)->vardef->size(), 2);
  EXPECT_EQ(lps->procdeflist.at<tprocdef>(1)->params->at<tparavarsym>(0)->vardef->size(), 4);
  ASSERT_NE(lps->procdefderefs, nullptr);
  EXPECT_EQ(lps->procdefderefs->size(), 2u);
  auto* lonly = loaded_sym<tprocsym>("ONLYINHERITED");
  EXPECT_EQ(lonly->procdeflist.count(), 0) << "a count of 0";
  // An entry without definitions still gets a reference list, an empty one. Null is what a symbol
  // has that was created and not loaded.
  ASSERT_NE(lonly->procdefderefs, nullptr);
  EXPECT_TRUE(lonly->procdefderefs->empty());
  expect_same_sym(*static_cast<tsym*>(table().find("RUN")), *lps);
}

TEST_F(ProcsymTest, ReferencesMustBeBuiltBeforeWritingAndLoadedBeforeResolving) {
  // Declared before the file that writes to it, so it is destroyed after it.
  testsupport::MemoryStream s;
  Tcompilerqmufile f("x.qmu");
  f.createstream(&s);
  tprocsym* ps = procsym("Run", {routine({})});
  ps->register_sym();
  // The symbol is registered, but its references were never built, so writing has to stop with an
  // internal error.
  expect_internalerror(2013121801, [&] { ps->qmuwrite(f); });
  // ps was created here and not read from a unit, so it has no loaded references to resolve.
  expect_internalerror(200611031, [&] { ps->deref(); });
}
