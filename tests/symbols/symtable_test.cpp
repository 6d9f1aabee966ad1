/*
 * Exercises the macro functions and the name searches, which work on global state: the initial
 * macro table, the two table stacks, the current module and the current scanner. A macro is
 * searched in the current module's local_macros first, and a new one goes there too, or into the
 * initial table when there is no module. The name searches hand back symbol and table through out
 * parameters, set both to null on a miss and normally count a use on a hit. Reports collect in
 * captured, so a test that wants just the later ones clears it first.
 */
#include "symbols/symtable.h"

#include "scanner/scanner.h"
#include "symfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using MacroTest = SymbolTest;
// Lookups count uses only while a scanner reads a source.
class LookupTest : public SymbolTest {
 protected:
  // The base class sets up first and tears down last. TearDown clears the global before it frees
  // the scanner, so current_scanner does not point at a dead object in between.
  void SetUp() override {
    SymbolTest::SetUp();
    scanner_ = std::make_unique<tscannerfile>("lookup", true);
    current_scanner = scanner_.get();
  }
  void TearDown() override {
    current_scanner = nullptr;
    scanner_.reset();
    SymbolTest::TearDown();
  }
  std::unique_ptr<tscannerfile> scanner_;
};

// Gives null for a null symbol and for one of another kind, so a test can go straight from a
// search to ASSERT_NE. The typ check has to come first because static_cast checks nothing at run
// time.
tmacro* as_macro(tsym* sym) {
  return sym && sym->typ == macrosym ? static_cast<tmacro*>(sym) : nullptr;
}

// Looks in this one table, past the search order, and does not mark the macro as used. The key has
// to be upper case.
tmacro* in_table(TSymtable* st, const std::string& key) { return as_macro(static_cast<tsym*>(st->find(key))); }

// A unit table that belongs to the module being compiled.
class currentunittable : public tstoredsymtable {
 public:
  using tstoredsymtable::tstoredsymtable;
  // The fixed answer lets UnitNamesAreReachedOnlyThroughTheCurrentUnit set this table against a
  // plain tstoredsymtable without a module.
  bool iscurrentunit() const override { return true; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Macros

TEST_F(MacroTest, InitialTableIsALocalMacroTableOnTheMacroStack) {
  ASSERT_NE(initialmacrosymtable, nullptr);
  EXPECT_EQ(initialmacrosymtable->kind, local_macro_table);
  EXPECT_EQ(initialmacrosymtable->level, 1);
  ASSERT_NE(macrosymtablestack, nullptr);
  EXPECT_EQ(macrosymtablestack->top(), initialmacrosymtable.get());
  EXPECT_EQ(tmacrosymtable(true).kind, exported_macro_table);
}

TEST_F(MacroTest, InitAndDoneAreIdempotent) {
  def_system_macro("KEEP");
  TSymtable* table = initialmacrosymtable.get();
  // A second call while the tables exist must keep both the table and its macros; after
  // donesymtable the same call starts with an empty table.
  initsymtable();
  EXPECT_EQ(initialmacrosymtable.get(), table);
  EXPECT_TRUE(defined_macro("KEEP"));
  donesymtable();
  donesymtable();
  EXPECT_EQ(initialmacrosymtable, nullptr);
  EXPECT_EQ(macrosymtablestack, nullptr);
  EXPECT_EQ(search_macro("KEEP"), nullptr);
  initsymtable();
  EXPECT_FALSE(defined_macro("KEEP"));
}

TEST_F(MacroTest, DefineWithoutModuleGoesToTheInitialTable) {
  def_system_macro("Cpu_Aarch64");
  tmacro* mac = in_table(initialmacrosymtable.get(), "CPU_AARCH64");
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(mac->defined);
  EXPECT_FALSE(mac->is_compiler_var);
  EXPECT_FALSE(mac->buftext.has_value());
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].text, "Macro defined: CPU_AARCH64");
  // The level is a bit mask that may carry further bits, so just the conditional bit is compared.
  EXPECT_EQ(captured[0].level & level_conditional, level_conditional);
  EXPECT_FALSE(mac->is_used);
  // Asking whether the macro is defined counts as a use, while defining it did not.
  EXPECT_TRUE(defined_macro("CPU_AARCH64"));
  EXPECT_TRUE(mac->is_used);
  EXPECT_EQ(search_macro("CPU_AARCH64"), mac);
}

TEST_F(MacroTest, AbsentMacrosAreNotDefined) {
  EXPECT_EQ(search_macro("NOPE"), nullptr);
  EXPECT_FALSE(defined_macro("NOPE"));
  undef_system_macro("NOPE");  // ignored
  EXPECT_TRUE(captured.empty());
  EXPECT_EQ(initialmacrosymtable->symbols.count(), 0);
}

TEST_F(MacroTest, ModuleTableHidesTheInitialTable) {
  def_system_macro("DEBUG");
  tmacro* cmdline = in_table(initialmacrosymtable.get(), "DEBUG");
  tmodule* m = enter_module();
  // The module undefines it the way the directive does: an undefined macro
  // of the name in its own table.
  auto* hiding = new tmacro("DEBUG");
  m->local_macros->insert(hiding);
  // The search stops at the first symbol of that name, defined or not. So the undefined one in the
  // module wins, and the macro in the initial table is neither reported nor marked as used.
  EXPECT_EQ(search_macro("DEBUG"), hiding);
  EXPECT_FALSE(defined_macro("DEBUG"));
  EXPECT_TRUE(hiding->is_used);
  EXPECT_TRUE(cmdline->defined);
  EXPECT_FALSE(cmdline->is_used);
}

TEST_F(MacroTest, NewMacrosOfAModuleGoToItsTableOnly) {
  tmodule* m = enter_module();
  def_system_macro("INMODULE");
  EXPECT_NE(in_table(m->local_macros.get(), "INMODULE"), nullptr);
  EXPECT_EQ(in_table(initialmacrosymtable.get(), "INMODULE"), nullptr);
  // An existing macro of another table is changed where it is.
  set_current_module(nullptr);
  def_system_macro("GLOBAL");
  set_current_module(m);
  // The setter searches before it creates: GLOBAL is found in the initial table, so its value
  // changes there and the module gets no symbol of its own.
  set_system_macro("GLOBAL", "1");
  EXPECT_EQ(in_table(m->local_macros.get(), "GLOBAL"), nullptr);
  ASSERT_NE(in_table(initialmacrosymtable.get(), "GLOBAL"), nullptr);
  EXPECT_EQ(in_table(initialmacrosymtable.get(), "GLOBAL")->buftext, "1");
}

TEST_F(MacroTest, UndefiningInAModuleHidesTheMacroForThatModuleOnly) {
  def_system_macro("ZRK_TP");
  tmacro* cmdline = in_table(initialmacrosymtable.get(), "ZRK_TP");
  tmodule* m = enter_module();
  // Undefining works differently from setting. The macro found is not the module's own, so an
  // undefined symbol is added to local_macros and the one in the initial table stays defined for
  // other modules. The name is given in lower case and still matches.
  undef_system_macro("zrk_tp");
  tmacro* hiding = in_table(m->local_macros.get(), "ZRK_TP");
  ASSERT_NE(hiding, nullptr);
  EXPECT_FALSE(hiding->defined);
  EXPECT_FALSE(defined_macro("ZRK_TP"));
  EXPECT_TRUE(cmdline->defined);
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[1].text, "Macro undefined: ZRK_TP");
  // Undefining it again changes the module's own macro; no second copy.
  undef_system_macro("ZRK_TP");
  EXPECT_EQ(m->local_macros->symbols.count(), 1);
  EXPECT_TRUE(cmdline->defined);
}

TEST_F(MacroTest, LocalTableIsSearchedFirstEvenWhenNotOnTheStack) {
  def_system_macro("X");
  // The module is built by hand and its table is not pushed on macrosymtablestack, so the search
  // can reach local just through current_module. Without a current module the same name leads back
  // to the initial table.
  module = std::make_unique<tmodule>(nullptr, "u", "u.pas", true);
  set_current_module(module.get());
  module->local_macros = std::make_unique<tmacrosymtable>(false);
  auto* local = new tmacro("X");
  module->local_macros->insert(local);
  EXPECT_EQ(search_macro("X"), local);
  set_current_module(nullptr);
  EXPECT_NE(search_macro("X"), local);
}

TEST_F(MacroTest, SetGivesAnExactValueAndEndsACompileTimeVariable) {
  set_system_compvar("level", "3");
  tmacro* mac = as_macro(search_macro("LEVEL"));
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(mac->is_compiler_var);
  EXPECT_TRUE(mac->defined);
  EXPECT_EQ(mac->buftext, "3");
  // The existing symbol is changed in place, so mac stays valid; it loses its mark as a
  // compile-time variable.
  set_system_macro("Level", std::string("a\0b", 3));
  EXPECT_FALSE(mac->is_compiler_var);
  EXPECT_EQ(mac->buflen(), 3u);
  EXPECT_EQ(*mac->buftext, std::string("a\0b", 3));
  // The length 22 is 19 characters up to and including the blank after "to", plus the 3 bytes of
  // the value with its zero byte.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Macro LEVEL set to 3", std::string("Macro LEVEL set to a\0b", 22)}));
}

TEST_F(MacroTest, NewCompileTimeVariableIsMarkedAsOne) {
  set_system_compvar("V", "x");
  tmacro* mac = as_macro(search_macro("V"));
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(mac->is_compiler_var);
  // The second call updates the symbol that the first one made, so mac can be checked again
  // without a new search.
  set_system_compvar("V", "y");
  EXPECT_TRUE(mac->is_compiler_var);
  EXPECT_EQ(mac->buftext, "y");
}

TEST_F(MacroTest, EmptyValueGivesADefinedMacroWithZeroLengthValue) {
  set_system_macro("EMPTY", "");
  tmacro* mac = as_macro(search_macro("EMPTY"));
  ASSERT_NE(mac, nullptr);
  EXPECT_TRUE(mac->defined);
  // A value of length zero is not the same as no value: buflen() is 0 for both, so code that needs
  // the difference has to ask has_value().
  ASSERT_TRUE(mac->buftext.has_value());
  EXPECT_EQ(mac->buflen(), 0u);
  EXPECT_EQ(texts(), std::vector<std::string>{"Macro EMPTY set to "});
}

TEST_F(MacroTest, UndefClearsDefinitionVariableAndValue) {
  set_system_compvar("GONE", "7");
  captured.clear();
  undef_system_macro("gone");
  tmacro* mac = as_macro(search_macro("GONE"));
  ASSERT_NE(mac, nullptr);  // the symbol stays
  EXPECT_FALSE(mac->defined);
  EXPECT_FALSE(mac->is_compiler_var);
  EXPECT_FALSE(mac->buftext.has_value());
  EXPECT_EQ(texts(), std::vector<std::string>{"Macro undefined: GONE"});
  EXPECT_FALSE(defined_macro("GONE"));
  def_system_macro("GONE");
  EXPECT_TRUE(defined_macro("GONE"));
  // Defining the name again revives the symbol that undefining left behind, so the table still
  // holds one.
  EXPECT_EQ(initialmacrosymtable->symbols.count(), 1);
}

TEST_F(MacroTest, EmptyNamesAreInternalErrors) {
  // The four functions have different error numbers, so a report tells which one got the empty
  // name. The check comes before the insert, as the count at the end shows.
  expect_internalerror(2004121202, [] { def_system_macro(""); });
  expect_internalerror(2004121203, [] { set_system_macro("", "v"); });
  expect_internalerror(2004121204, [] { set_system_compvar("", "v"); });
  expect_internalerror(2004121205, [] { undef_system_macro(""); });
  EXPECT_EQ(initialmacrosymtable->symbols.count(), 0);
}

TEST_F(MacroTest, DefiningBeforeTheSymbolLayerExistsIsAnInternalError) {
  // Without the initial table and without a module there is no table that could take the macro.
  donesymtable();
  expect_internalerror(2026122104, [] { def_system_macro("EARLY"); });
}

TEST_F(MacroTest, MessagesFollowTheVerbosity) {
  // The mask lets fatal and error messages through; it must silence the report and not the
  // definition.
  status.verbosity_mask = level_fatal | level_error;
  def_system_macro("QUIET");
  EXPECT_TRUE(captured.empty());
  EXPECT_TRUE(defined_macro("QUIET"));
}

// ---------------------------------------------------------------------------
// Name lookup

TEST_F(LookupTest, EmptyStackFindsNothing) {
  tstoredsym dummy(constsym, "D");
  TSymtable dummytable("");
  // Both out parameters start as valid pointers, so the null checks prove that a miss resets them,
  // first with no stack at all and then with an empty one.
  tsym* sym = &dummy;
  TSymtable* st = &dummytable;
  EXPECT_FALSE(searchsym("X", sym, st));
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(st, nullptr);
  TSymtablestack stack;
  symtablestack = &stack;
  sym = &dummy;
  st = &dummytable;
  EXPECT_FALSE(searchsym("X", sym, st));
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(st, nullptr);
}

TEST_F(LookupTest, NothingIsCountedInACompileTimeExpression) {
  tstoredsymtable table("T");
  auto* x = new tstoredsym(constsym, "X");
  table.insert(x);
  TSymtablestack stack;
  stack.push(&table);
  symtablestack = &stack;
  tsym* sym;
  TSymtable* st;
  current_scanner->in_compile_time_expr = true;
  ASSERT_TRUE(searchsym("X", sym, st));
  EXPECT_EQ(x->refs, 0);
  current_scanner->in_compile_time_expr = false;
  ASSERT_TRUE(searchsym("X", sym, st));
  EXPECT_EQ(x->refs, 1);
  // Whether a hit is counted depends on the scanner's state, so a hit without a scanner is an
  // internal error and not a silent miss.
  current_scanner = nullptr;
  expect_internalerror(2017050601, [&] { searchsym("X", sym, st); });
}

TEST_F(LookupTest, TopTableWinsAndHitsAreCounted) {
  tstoredsymtable outer("OUTER"), inner("INNER");
  auto* outer_x = new tstoredsym(constsym, "X");
  auto* inner_x = new tstoredsym(constsym, "x");
  auto* outer_y = new tstoredsym(constsym, "Y");
  outer.insert(outer_x);
  outer.insert(outer_y);
  inner.insert(inner_x);
  TSymtablestack stack;
  stack.push(&outer);
  stack.push(&inner);
  symtablestack = &stack;

  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(searchsym("X", sym, st));
  EXPECT_EQ(sym, inner_x);
  EXPECT_EQ(st, &inner);
  EXPECT_EQ(inner_x->refs, 1);
  ASSERT_TRUE(searchsym("Y", sym, st));
  EXPECT_EQ(sym, outer_y);
  EXPECT_EQ(st, &outer);
  // The count stays at the 1 from the search before, because sf_no_use_count finds the symbol
  // without counting it.
  ASSERT_TRUE(searchsym_with_flags("Y", sym, st, {sf_no_use_count}));
  EXPECT_EQ(outer_y->refs, 1);
  EXPECT_FALSE(searchsym("x", sym, st));  // keys are upper case
}

TEST_F(LookupTest, UnitNamesAreReachedOnlyThroughTheCurrentUnit) {
  tstoredsymtable other("OTHER");
  currentunittable own("OWN");
  other.insert(new tstoredsym(unitsym, "Sysutils"));
  other.insert(new tstoredsym(namespacesym, "System"));
  auto* ownunit = new tstoredsym(unitsym, "Classes");
  own.insert(ownunit);
  TSymtablestack stack;
  // other is pushed last, so the search meets it first and passes over its unit and namespace
  // symbols. CLASSES is accepted from own because its iscurrentunit is true.
  stack.push(&own);
  stack.push(&other);
  symtablestack = &stack;
  tsym* sym;
  TSymtable* st;
  EXPECT_FALSE(searchsym("SYSUTILS", sym, st));
  EXPECT_FALSE(searchsym("SYSTEM", sym, st));
  ASSERT_TRUE(searchsym("CLASSES", sym, st));
  EXPECT_EQ(sym, ownunit);
}

TEST_F(LookupTest, SymoptionSearchSkipsSymbolsWithoutTheOption) {
  tstoredsymtable outer("OUTER"), inner("INNER");
  auto* plain = new tstoredsym(typesym, "T");
  auto* marked = new tstoredsym(typesym, "T");
  marked->symoptions.include(sp_generic_dummy);
  inner.insert(plain);
  outer.insert(marked);
  TSymtablestack stack;
  stack.push(&outer);
  stack.push(&inner);
  symtablestack = &stack;
  tsym* sym;
  TSymtable* st;
  // An ordinary search would stop at plain in the top table; this one goes on to outer for the
  // marked symbol. With an option that neither T has, the result is a miss although the name
  // exists.
  ASSERT_TRUE(searchsym_with_symoption("T", sym, st, sp_generic_dummy));
  EXPECT_EQ(sym, marked);
  EXPECT_EQ(st, &outer);
  EXPECT_FALSE(searchsym_with_symoption("T", sym, st, sp_hint_platform));
}

TEST_F(LookupTest, ModuleSearchTriesTheImplementationOnlyOfTheCurrentModule) {
  tmodule* m = enter_module();
  current_scanner = scanner_.get();  // as if the module's scanner were reading
  m->interface_table = std::make_unique<tstoredsymtable>("UNIT1");
  m->implementation_table = std::make_unique<tstoredsymtable>("UNIT1");
  auto* pub = new tstoredsym(constsym, "Pub");
  auto* priv = new tstoredsym(constsym, "Priv");
  m->interface_table->insert(pub);
  m->implementation_table->insert(priv);
  tsym* sym;
  TSymtable* st;
  ASSERT_TRUE(searchsym_in_module(m, "PUB", sym, st));
  EXPECT_EQ(sym, pub);
  EXPECT_EQ(st, m->interface_table.get());
  EXPECT_EQ(pub->refs, 1);
  ASSERT_TRUE(searchsym_in_module(m, "PRIV", sym, st));
  EXPECT_EQ(st, m->implementation_table.get());
  set_current_module(nullptr);
  // The scanner is set again after the module switch, since a hit needs one. PRIV was found a
  // moment ago and is now a miss because m is no longer the current module; PUB is still found.
  current_scanner = scanner_.get();
  EXPECT_FALSE(searchsym_in_module(m, "PRIV", sym, st));
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(st, nullptr);
  EXPECT_TRUE(searchsym_in_module(m, "PUB", sym, st));
}

// ---------------------------------------------------------------------------
// Duplicates in stored tables

TEST_F(LookupTest, StoredTableReportsADuplicateAndStillInsertsIt) {
  tmacrosymtable st(false);
  auto* first = new tmacro("A");
  auto* second = new tmacro("A");
  st.insert(first);
  st.insert(second);
  EXPECT_EQ(texts(), std::vector<std::string>{"Duplicate identifier \"A\""});
  EXPECT_EQ(status.error_count, 1);
  EXPECT_TRUE(second->symoptions.contains(sp_implicitrename));
  EXPECT_FALSE(first->symoptions.contains(sp_implicitrename));
  EXPECT_EQ(st.find("A"), second);
  EXPECT_EQ(st.symbols.count(), 2);
  // The false turns the duplicate check off, so two symbols B go in and the error count stays at
  // 1.
  st.insert(new tmacro("B"), false);
  st.insert(new tmacro("B"), false);
  EXPECT_EQ(status.error_count, 1);
}

TEST_F(LookupTest, DuplicateNamesTheUnitOfTheEarlierDeclaration) {
  tstoredsymtable unit("Unit7");
  unit.kind = static_table;
  current_tokenpos = {42, 1, 0, 0};
  auto* earlier = new tstoredsym(constsym, "Dup");
  unit.insert(earlier);
  auto* later = new tstoredsym(constsym, "DUP");
  unit.insert(later);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Duplicate identifier \"Dup\"",
                                               "Identifier already defined in unit UNIT7 at line 42"}));
}

TEST_F(LookupTest, DuplicateIdentifiersAreMadeUnique) {
  tstoredsymtable unit("");
  unit.kind = static_table;
  auto* earlier = new tstoredsym(constsym, "N");
  unit.insert(earlier);
  THashedIDString id("N");
  // The running number goes in front of the current name, so a second call stacks the prefixes: N,
  // dup1N, dup2dup1N. The last argument true gives warnings here instead of errors, and the
  // message still quotes the symbol's own name N.
  duplicatesym(id, nullptr, earlier, true);
  EXPECT_EQ(id.id(), "dup1N");
  duplicatesym(id, nullptr, earlier, true);
  EXPECT_EQ(id.id(), "dup2dup1N");
  EXPECT_EQ(status.warning_count, 2);
  EXPECT_EQ(captured.back().text, "Duplicate identifier \"N\"");
}

TEST_F(LookupTest, StoredTableCarriesTheModuleId) {
  status.verbosity_mask = static_cast<int32_t>(level_all);
  tstoredsymtable orphan("");
  EXPECT_EQ(orphan.module_id, 0);
  EXPECT_EQ(texts(), std::vector<std::string>{"Current module not available for module id"});
  tmodule* m = enter_module();
  // A table takes its id when it is constructed, so load_index has to be set before owned is made.
  // The orphan above was made without a module and got 0 and a message.
  m->load_index = 3;
  captured.clear();
  tstoredsymtable owned("");
  EXPECT_EQ(owned.module_id, 3);
  EXPECT_TRUE(captured.empty());
}
