// The end-of-scope check for unused and only written symbols: variables by
// the table they live in, the function result, the other symbol kinds with
// their exceptions, the private members of records and classes, nothing
// after an error; and the count of a routine's locals.
#include <memory>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// Symbols are built by hand with a chosen use count (refs) and usage state (varstate) and put in a
// table. The table's check is then run directly and the messages in captured are compared, so no
// source text is parsed.
class UnusedSymbols : public RoundTripTest {
 protected:
  void SetUp() override {
    RoundTripTest::SetUp();
    saved_settings_ = current_settings;
    byte = corddef.create(u8bit, 0, 255, true);
    // The check stays silent while this count is above zero, so a value left over from elsewhere
    // would fail the tests that expect messages.
    status.error_count = 0;
  }
  void TearDown() override {
    // The global is a plain pointer to what procinfo_ owns, so it is cleared before the object
    // goes.
    current_procinfo = nullptr;
    procinfo_.reset();
    current_settings = saved_settings_;
    RoundTripTest::TearDown();
  }

  // A routine of the interface table.
  tprocdef* routine(tproctypeoption kind = potype_procedure) {
    auto* pd = cprocdef.create(2, true);
    pd->routine_kind = kind;
    return pd;
  }
  // A variable of a table with a use count and a usage state.
  template <class V>
  static V* used(V* v, int32_t refs, tvarstate state = vs_declared) {
    v->refs = refs;
    v->varstate = state;
    return v;
  }
  tparavarsym* para(tprocdef* pd, const std::string& n, int32_t refs, tvarstate state = vs_declared,
                    tvarspez spez = vs_value, tvaroptions vo = {}) {
    nr_ += 10;
    auto* p = cparavarsym.create(n, nr_, spez, byte, vo);
    pd->param_table->insert(p);
    return used(p, refs, state);
  }
  tlocalvarsym* local(tprocdef* pd, const std::string& n, int32_t refs, tvarstate state = vs_declared,
                      tvaroptions vo = {}) {
    auto* v = clocalvarsym.create(n, vs_value, byte, vo);
    pd->local_table->insert(v);
    return used(v, refs, state);
  }
  // Both tables of a routine checked.
  static void check(tprocdef* pd) {
    // Parameters go first, so their messages come before those of the locals; the expected lists
    // rely on this order.
    pd->param_table->allsymbolsused();
    static_cast<tstoredsymtable*>(pd->local_table)->allsymbolsused();
  }
  // A class of the interface table.
  tobjectdef* make_class(const std::string& n) {
    auto* cls = cobjectdef.create(odt_class, n, nullptr, true);
    table().insert(ctypesym.create(n, cls));
    return cls;
  }
  template <class S>
  static S* member(tobjectdef* cls, S* sym, tvisibility vis, int32_t refs = 0) {
    sym->visibility = vis;
    sym->refs = refs;
    cls->symtable->insert(sym);
    return sym;
  }
  void enter_routine(tprocdef* pd) {
    procinfo_ = std::make_unique<tprocinfo>(pd);
    current_procinfo = procinfo_.get();
  }

  tdef* byte = nullptr;

 private:
  tsettings saved_settings_;
  uint16_t nr_ = 0;
  std::unique_ptr<tprocinfo> procinfo_;
};

}  // namespace

// Eighteen symbols carry different mixes of count, state, mode and options. Eight give a message
// and ten must stay silent; the list is compared whole, so a message for one of the ten fails the
// test too.
TEST_F(UnusedSymbols, VariablesOfARoutine) {
  tprocdef* pd = routine(potype_function);
  para(pd, "P", 0);
  para(pd, "V", 1, vs_written);
  para(pd, "Init", 1, vs_initialised);
  // R, O and CR have the count and state of V and differ only in how they are passed, which is
  // enough to silence the message: a write to a var or out parameter reaches the caller.
  para(pd, "R", 1, vs_written, vs_var);
  para(pd, "O", 1, vs_written, vs_out);
  para(pd, "CR", 1, vs_written, vs_constref);
  para(pd, "$high", 0, vs_declared, vs_value, {vo_is_hidden_para, vo_is_high_para});
  para(pd, "Read", 1, vs_read);
  local(pd, "L", 0);
  local(pd, "result", 0, vs_declared, {vo_is_funcret})->fileinfo = {40, 3, 1, 0};
  local(pd, "W", 1, vs_written);
  // Written only, like W, but an external or public variable can be read outside this routine, so
  // neither Ext nor Pub is reported.
  local(pd, "Ext", 1, vs_written, {vo_is_external});
  local(pd, "Pub", 1, vs_written, {vo_is_public});
  local(pd, "Sel", 0, vs_declared, {vo_is_msgsel});
  local(pd, "Unset", 1, vs_read_not_warned);
  local(pd, "ExtUnset", 1, vs_read_not_warned, {vo_is_external});
  local(pd, "Fine", 2, vs_readwritten);
  // An unused symbol marked internal gives no message, where L with the same count does.
  local(pd, "Made", 0)->symoptions.include(sp_internal);
  check(pd);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Parameter \"P\" not used",
                         "Value parameter \"V\" is assigned but never used",
                         "Value parameter \"Init\" is assigned but never used",
                         "Local variable \"L\" not used",
                         "Function result does not seem to be set",
                         "Local variable \"W\" is assigned but never used",
                         "Local variable \"Sel\" not used",
                         "Variable \"Unset\" read but nowhere assigned",
                     }));
  ASSERT_EQ(captured.size(), 8u);
  EXPECT_EQ(captured[4].pos.line, 40) << "at the declaration";
  EXPECT_EQ(status.warning_count, 2);
  EXPECT_EQ(status.error_count, 0) << "the check only informs";
}

TEST_F(UnusedSymbols, AnUnsetResultIsAllowedWhereItNeedNotBeSet) {
  struct Case {
    const char* what;
    tproctypeoption kind;
    tprocoptions options;
    bool dfa;
    bool in_params;
    bool warned;
  };
  // The result is unused in each row; what varies is the routine kind, its options, the analysis
  // switch and the table. The two constructor rows differ only in the table: a result in the local
  // table is silent, while a result parameter is reported even though it is hidden, unlike $high
  // above.
  const Case cases[] = {
      {"a function", potype_function, {}, false, false, true},
      {"a constructor's result", potype_constructor, {}, false, false, false},
      {"a constructor's result parameter", potype_constructor, {}, false, true, true},
      {"a routine that does not return", potype_function, {po_noreturn}, false, false, false},
      {"with the data-flow analysis", potype_function, {}, true, false, false},
  };
  for (const Case& c : cases) {
    captured.clear();
    current_settings.optimizerswitches.set(cs_opt_nodedfa, c.dfa);
    tprocdef* pd = routine(c.kind);
    pd->routine_options = c.options;
    if (c.in_params)
      para(pd, "result", 0, vs_declared, vs_value, {vo_is_hidden_para, vo_is_funcret});
    else
      local(pd, "result", 0, vs_declared, {vo_is_funcret});
    check(pd);
    EXPECT_EQ(!captured.empty(), c.warned) << c.what;
  }
}

TEST_F(UnusedSymbols, NothingOfAnAbstractRoutineOrAfterAnError) {
  tprocdef* abstract = routine(potype_function);
  // P is unused and the result unset, which would give two messages in an ordinary function;
  // po_abstract silences both, as there is no body that could use them.
  abstract->routine_options.include(po_abstract);
  para(abstract, "P", 0);
  local(abstract, "result", 0, vs_declared, {vo_is_funcret});
  check(abstract);
  EXPECT_TRUE(captured.empty());
  tprocdef* pd = routine();
  local(pd, "L", 0);
  status.error_count = 1;
  check(pd);
  EXPECT_TRUE(captured.empty()) << "an unused local after an error gives no note";
  status.error_count = 0;
  // The same routine is checked again: the silent pass has not marked L as done, so the message
  // comes once the count is back at 0.
  check(pd);
  EXPECT_EQ(texts(), std::vector<std::string>{"Local variable \"L\" not used"});
}

TEST_F(UnusedSymbols, OtherSymbolsOfAnImplementation) {
  tstaticsymtable st("RT", unit->load_index);
  st.insert(cstaticvarsym.create("G", vs_value, byte, {}));
  st.insert(ctypesym.create("T", byte));
  // Same type as T; only the name differs, and this one with a $ inside gives no message.
  st.insert(ctypesym.create("TList$1", byte));
  st.insert(cconstsym.create_ord("C", constord, 1, byte));
  st.insert(cenumsym.create("Red", nullptr, 0));
  st.insert(cunitsym.create("Other", nullptr));
  st.insert(cnamespacesym.create("Outer"));
  auto* lab = clabelsym.create("Done");
  st.insert(lab);
  auto* usedconst = cconstsym.create_ord("Used", constord, 1, byte);
  usedconst->refs = 1;
  st.insert(usedconst);
  st.insert(cprocsym.create("Helper"));
  ASSERT_TRUE(current_module->module_is_unit);
  st.allsymbolsused();
  const std::vector<std::string> in_unit = {"Local variable \"G\" not used", "Local type \"T\" is not used",
                                            "Local const \"C\" is not used", "Local label \"Done\" is not used"};
  EXPECT_EQ(texts(), in_unit) << "a unit's routines are not reported";
  captured.clear();
  current_module->module_is_unit = false;
  // The table is checked a second time unchanged. The four earlier messages come again, and
  // Helper, inserted last, adds the fifth at the end.
  st.allsymbolsused();
  std::vector<std::string> in_program = in_unit;
  in_program.push_back("Local proc \"Helper\" is not used");
  EXPECT_EQ(texts(), in_program);
  current_module->module_is_unit = true;
  // A unit's interface is not checked.
  captured.clear();
  table().insert(ctypesym.create("TPublic", byte));
  table().allsymbolsused();
  EXPECT_TRUE(captured.empty());
}

TEST_F(UnusedSymbols, PrivateMembersOfAClass) {
  tobjectdef* cls = make_class("TC");
  member(cls, cprocsym.create("Run"), vis_private);
  member(cls, cprocsym.create("Called"), vis_private, 1);
  member(cls, cfieldvarsym.create("F", vs_value, byte, {}), vis_strictprivate);
  used(member(cls, cfieldvarsym.create("W", vs_value, byte, {}), vis_private, 1), 1, vs_written);
  member(cls, ctypesym.create("TInner", byte), vis_private);
  member(cls, cconstsym.create_ord("K", constord, 1, byte), vis_private);
  auto* prop = cpropertysym.create("Size");
  member(cls, prop, vis_private);
  member(cls, cfieldvarsym.create("Open", vs_value, byte, {}), vis_public);
  member(cls, cfieldvarsym.create("Kin", vs_value, byte, {}), vis_protected);
  // A copy shares the members: they are checked once.
  table().insert(ctypesym.create("TCopy", cls->getcopy()));
  // TC and TCopy lead to the same member table; checking it for each would give twelve messages in
  // place of six. Called has a use, and Open and Kin are not private, so these three are missing.
  table().allprivatesused();
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Private method \"TC.Run\" never used",
                         "Private field \"TC.F\" is never used",
                         "Private field \"TC.W\" is assigned but never used",
                         "Private type \"TC.TInner\" never used",
                         "Private const \"TC.K\" never used",
                         "Private property \"TC.Size\" never used",
                     }));
  // The whole member table goes through the check of its own.
  captured.clear();
  // Eight is the six private members from before plus Open and Kin; Called, with its one use,
  // stays out.
  cls->symtable->allsymbolsused();
  EXPECT_EQ(texts().size(), 8u) << "every unused member, whatever its visibility";
}

TEST_F(UnusedSymbols, LocalsCountWithoutTheResultAndAnUnusedFrameParameter) {
  tprocdef* pd = routine(potype_function);
  auto* lst = static_cast<tabstractlocalsymtable*>(pd->local_table);
  local(pd, "A", 1);
  local(pd, "B", 0);
  tlocalvarsym* result = local(pd, "result", 1, vs_written, {vo_is_funcret});
  pd->funcret_sym = result;
  tlocalvarsym* frame = local(pd, "parentfp", 0, vs_declared, {vo_is_parentfp});
  lst->insert(ctypesym.create("T", byte));
  // Of the five symbols A, B and result count: T is no variable and the frame parameter has no
  // uses. B counts although it is unused, so a use count of 0 excludes the frame parameter but not
  // an ordinary local.
  EXPECT_EQ(lst->count_locals(), 3) << "without a current routine the result counts";
  enter_routine(pd);
  EXPECT_EQ(lst->count_locals(), 2) << "the current routine's result does not count";
  // Two changes before the next count: the frame parameter now has a use and C is added, so 2
  // becomes 4.
  frame->refs = 1;
  lst->insert(clocalvarsym.create("C", vs_value, byte, {}));
  EXPECT_EQ(lst->count_locals(), 4) << "a used frame parameter counts";
  auto* plst = static_cast<tabstractlocalsymtable*>(pd->param_table.get());
  para(pd, "P", 0);
  EXPECT_EQ(plst->count_locals(), 1);
}
