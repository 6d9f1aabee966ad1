// The hint warnings of used symbols, and the remaining symbol classes:
// type, enumeration value, unit, namespace, label, program parameter,
// intrinsic, macro and error symbols, each through its compiled-unit entry
// where it has one.
#include "asmlist/aasmdata.h"
#include "core/systems.h"
#include "roundtrip.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

class HintTest : public SymbolTest {
 protected:
  void SetUp() override {
    SymbolTest::SetUp();
    // show_numbers sits in the global status, so TearDown must clear it before the next test runs.
    status.show_numbers = true;
  }
  void TearDown() override {
    status.show_numbers = false;
    SymbolTest::TearDown();
  }
  testsupport::MessageCapture numbered{true};
};

}  // namespace

TEST_F(HintTest, WarningsByOptionInTheirOrder) {
  struct Msg {
    int32_t nr;
    std::string text;
  };
  struct Case {
    const char* what;
    tsymoptions opts;
    std::optional<std::string> msg;
    std::vector<Msg> want;
  };
  const std::string dep = "Symbol \"Foo\" is deprecated";
  // The options are a set, so their order in a row means nothing; the warnings come in a fixed
  // order: deprecated, experimental, platform, library, unimplemented. The row with all five lists
  // them backwards to show it. 5066 needs both the option and a message, and with either one
  // missing the plain 5043 is given. A message without a hint option yields nothing.
  const Case cases[] = {
      {"no hint", {}, "unused", {}},
      {"deprecated", {sp_hint_deprecated}, std::nullopt, {{5043, dep}}},
      {"deprecated with its message",
       {sp_hint_deprecated, sp_has_deprecated_msg},
       "use Bar",
       {{5066, "Symbol \"Foo\" is deprecated: \"use Bar\""}}},
      {"option 11 without a message", {sp_hint_deprecated, sp_has_deprecated_msg}, std::nullopt, {{5043, dep}}},
      {"a message without option 11", {sp_hint_deprecated}, "use Bar", {{5043, dep}}},
      {"experimental", {sp_hint_experimental}, std::nullopt, {{5063, "Symbol \"Foo\" is experimental"}}},
      {"platform", {sp_hint_platform}, std::nullopt, {{5044, "Symbol \"Foo\" is not portable"}}},
      {"library", {sp_hint_library}, std::nullopt, {{5065, "Symbol \"Foo\" is belongs to a library"}}},
      {"unimplemented", {sp_hint_unimplemented}, std::nullopt, {{5055, "Symbol \"Foo\" is not implemented"}}},
      {"deprecated and experimental",
       {sp_hint_experimental, sp_hint_deprecated, sp_has_deprecated_msg},
       "old",
       {{5066, "Symbol \"Foo\" is deprecated: \"old\""}, {5063, "Symbol \"Foo\" is experimental"}}},
      {"all five",
       {sp_hint_unimplemented, sp_hint_library, sp_hint_platform, sp_hint_experimental, sp_hint_deprecated},
       std::nullopt,
       {{5043, dep},
        {5063, "Symbol \"Foo\" is experimental"},
        {5044, "Symbol \"Foo\" is not portable"},
        {5065, "Symbol \"Foo\" is belongs to a library"},
        {5055, "Symbol \"Foo\" is not implemented"}}},
  };
  // The options and message passed in count, not the symbol's own.
  tmacro sym("Foo");
  // If these were read, the row without a hint would give two warnings instead of none.
  sym.symoptions = {sp_hint_platform, sp_hint_deprecated};
  sym.deprecatedmsg = "stored";
  const tfileposinfo pos{17, 4, 1, 0};
  for (const Case& c : cases) {
    numbered.clear();
    check_hints(&sym, c.opts, c.msg, pos);
    // A wrong count ends the test here, before the loop can index past the end of the shorter
    // list.
    ASSERT_EQ(numbered.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(numbered[i].nr, c.want[i].nr) << c.what;
      EXPECT_EQ(numbered[i].text, c.want[i].text) << c.what;
      // The level is a set of bits, so the warning bit is picked out and other bits do not matter.
      EXPECT_EQ(numbered[i].level & level_warning, level_warning) << c.what;
      EXPECT_EQ(numbered[i].pos.line, 17) << c.what;
      EXPECT_EQ(numbered[i].pos.column, 4) << c.what;
    }
  }
}

TEST_F(HintTest, CurrentPositionAndNoSymbol) {
  tmacro sym("Old");
  current_filepos = {99, 2, 1, 0};
  check_hints(&sym, {sp_hint_deprecated}, std::nullopt);
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(numbered[0].nr, 5043);
  EXPECT_EQ(numbered[0].pos.line, 99);
  // A null symbol is refused even when there is no option to report.
  expect_internalerror(200602051, [] { check_hints(nullptr, {}, std::nullopt); });
}

namespace {

using RemainingSyms = RoundTripTest;

}  // namespace

TEST_F(RemainingSyms, TypeSymbolsNameTheirDefinitionOnce) {
  auto* d = corddef.create(u8bit, 0, 255, true);
  // The first type symbol made for a definition becomes its typesym; TSecond, made later for the
  // same one, is an alias and does not replace it.
  auto* first = ctypesym.create("TFirst", d);
  table().insert(first);
  table().insert(ctypesym.create("TSecond", d));
  EXPECT_EQ(d->typesym, first);
  std::unique_ptr<ttypesym> none(ctypesym.create("TNone", nullptr));
  EXPECT_EQ(none->typedef_, nullptr);
  auto* err = cerrordef.create();
  std::unique_ptr<ttypesym> errname(ctypesym.create("TErr", err));
  EXPECT_EQ(err->typesym, nullptr) << "the error definition is named by nothing";
  // The symbol goes before the definition it points to. Both must be gone before roundtrip, which
  // writes what the table holds.
  errname.reset();
  table().deletedef(err);  // never written
  EXPECT_EQ(first->prettyname(), "TFirst");
  // Once fprettyname is set it takes the place of the name. TSecond has none set and still gives
  // its own name after loading.
  first->fprettyname = "TFirst<T>";
  EXPECT_EQ(first->prettyname(), "TFirst<T>");
  roundtrip();
  auto* lfirst = loaded_sym<ttypesym>("TFIRST");
  auto* lsecond = loaded_sym<ttypesym>("TSECOND");
  expect_same_sym(*first, *lfirst);
  EXPECT_EQ(lfirst->fprettyname, "TFirst<T>");
  EXPECT_EQ(lsecond->prettyname(), "TSecond");
  EXPECT_EQ(lsecond->typedef_, lfirst->typedef_);
  EXPECT_EQ(lfirst->typedef_->typesym, lfirst);
}

TEST_F(RemainingSyms, EnumerationValuesUnitsAndNamespaces) {
  auto* e = cenumdef.create();
  table().insert(ctypesym.create("TE", e));
  // Enumeration values live in the definition's own table. -5 checks the sign, and 70000 is a
  // value that does not fit in 16 bits.
  e->symtable->insert(cenumsym.create("Low", e, -5));
  e->symtable->insert(cenumsym.create("High", e, 70000));
  tmodule* other = new_unit("Outer.Inner");
  auto* us = cunitsym.create("Outer.Inner", other);
  // Inserting a unit with a dotted name also makes a namespace symbol for the part before the dot,
  // which is what find returns below.
  table().insertunit(us);
  auto* ns = static_cast<tnamespacesym*>(table().find("OUTER"));
  ASSERT_NE(ns, nullptr);
  // The link is set by hand so that loading has a reference to resolve; Lonely has none and must
  // come back null.
  ns->unitsym = us;
  auto* lonely = cnamespacesym.create("Lonely");
  table().insert(lonely);
  roundtrip();
  auto* le = loaded_type<tenumdef>("TE");
  auto* low = static_cast<tenumsym*>(le->symtable->find("LOW"));
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->value, -5);
  EXPECT_EQ(low->definition, le);
  EXPECT_EQ(static_cast<tenumsym*>(le->symtable->find("HIGH"))->value, 70000);
  auto* lus = loaded_sym<tunitsym>("OUTER.INNER");
  expect_same_sym(*us, *lus);
  EXPECT_EQ(lus->module, nullptr);
  EXPECT_EQ(loaded_sym<tnamespacesym>("OUTER")->unitsym, lus);
  EXPECT_EQ(loaded_sym<tnamespacesym>("LONELY")->unitsym, nullptr);
}

TEST_F(RemainingSyms, LabelsAreStoredOutsideAnInterface) {
  auto* intf = clabelsym.create("L1");
  EXPECT_FALSE(intf->used);
  EXPECT_FALSE(intf->defined);
  EXPECT_FALSE(intf->nonlocal);
  EXPECT_EQ(intf->code, nullptr);
  table().insert(intf);
  // A label of another table (here a record's) is written.
  auto* rec = crecorddef.create("TRec", new trecordsymtable("TRec", 0, 1));
  table().insert(ctypesym.create("TRec", rec));
  auto* inner = clabelsym.create("L2");
  // Both flags are set so that their loss in the loaded label can be seen.
  inner->used = true;
  inner->nonlocal = true;
  rec->symtable->insert(inner);
  roundtrip();
  EXPECT_EQ(loaded->find("L1"), nullptr);
  EXPECT_EQ(texts(), std::vector<std::string>{"Illegal label declaration"});
  auto* l2 = static_cast<tlabelsym*>(loaded_type<trecorddef>("TREC")->symtable->find("L2"));
  ASSERT_NE(l2, nullptr);
  expect_same_sym(*inner, *l2);
  // A loaded label counts as defined, although this flag was not set on inner.
  EXPECT_TRUE(l2->defined);
  EXPECT_FALSE(l2->used);
  EXPECT_FALSE(l2->nonlocal);
  EXPECT_EQ(l2->code, nullptr);
}

TEST_F(RemainingSyms, LabelsAreNamedByTheirAssemblerLabel) {
  tlabelsym local("Again");
  tlabelsym nonlocal("Out");
  nonlocal.nonlocal = true;
  // The assembler data and the label prefix are global. They are saved and put back at the end,
  // since data is a local object and the pointer must not outlast it.
  TAsmData* saved = current_asmdata;
  current_asmdata = nullptr;
  // The assembler label is made by the first mangledname call from current_asmdata, so without it
  // there is nothing to make it from.
  expect_internalerror(200204171, [&] { local.mangledname(); });
  EXPECT_EQ(local.asmblocklabel, nullptr) << "no assembler data, no label";
  const std::string modulename = "PROG";
  TAsmData data(&modulename);
  current_asmdata = &data;
  const std::string saved_prefix = target_asm.labelprefix;
  target_asm.labelprefix = ".L";
  // A local label is the target's prefix, j and the label number, for example .Lj1 for number 1.
  const std::string name = local.mangledname();
  ASSERT_NE(local.asmblocklabel, nullptr);
  EXPECT_EQ(name, ".Lj" + tostr(local.asmblocklabel->number));
  EXPECT_EQ(local.asmblocklabel->binding, AB_LOCAL);
  EXPECT_EQ(local.mangledname(), name) << "made once";
  EXPECT_EQ(data.getasmsymbol(name), local.asmblocklabel);
  // A nonlocal label has global binding, and its name holds the module name, so equal numbers in
  // two modules do not clash. The target's prefix is left out.
  const std::string global = nonlocal.mangledname();
  EXPECT_EQ(global, "_$PROG$_Lj" + tostr(nonlocal.asmblocklabel->number));
  EXPECT_EQ(nonlocal.asmblocklabel->binding, AB_GLOBAL);
  EXPECT_NE(nonlocal.asmblocklabel->number, local.asmblocklabel->number) << "one counter for both";
  target_asm.labelprefix = saved_prefix;
  current_asmdata = saved;
}

TEST_F(RemainingSyms, IntrinsicsAreRegisteredByNumber) {
  auto* wr = csyssym.create("Write", 7);
  table().insert(wr);
  EXPECT_EQ(tsyssym::find_by_number(7), wr);
  EXPECT_EQ(tsyssym::find_by_number(8), nullptr);
  expect_internalerror(2016060303, [] { csyssym.create("Again", 7); });
  const WrittenUnit w = write_unit();
  // The unit is written first and the symbol then deleted, which frees its number; loading would
  // otherwise hit the registered 7, as the next test shows.
  table().Delete(wr);
  EXPECT_EQ(tsyssym::find_by_number(7), nullptr) << "a freed intrinsic is no longer registered";
  load_unit(w.bytes);
  auto* lwr = loaded_sym<tsyssym>("WRITE");
  EXPECT_EQ(lwr->number, 7);
  EXPECT_EQ(tsyssym::find_by_number(7), lwr);
}

TEST_F(RemainingSyms, LoadingAnIntrinsicOfATakenNumberIsAnInternalError) {
  auto* wr = csyssym.create("Write", 7);
  table().insert(wr);
  const WrittenUnit w = write_unit();
  // The writer's intrinsic is still registered when the unit comes back.
  expect_internalerror(2016060304, [&] { load_unit(w.bytes); });
  EXPECT_EQ(tsyssym::find_by_number(7), wr);
}

TEST_F(RemainingSyms, MacrosKeepValueAndFlags) {
  // Macros have tables of their own, so they go through roundtrip_macros and not through the
  // unit's table.
  tmacrosymtable macros(true);
  auto* m = new tmacro("Ver");
  m->defined = true;
  m->is_compiler_var = true;
  m->is_used = true;
  // Four bytes with a 0 inside: the dot ends the octal escape, and the explicit length keeps what
  // follows the 0.
  m->buftext = std::string("3\0.1", 4);
  macros.insert(m);
  auto* e = new tmacro("Empty");
  e->buftext = "";
  macros.insert(e);
  tmacrosymtable back(true);
  roundtrip_macros(macros, back);
  auto* lm = static_cast<tmacro*>(back.find("VER"));
  ASSERT_NE(lm, nullptr);
  expect_same_sym(*m, *lm);
  EXPECT_TRUE(lm->defined);
  EXPECT_TRUE(lm->is_compiler_var);
  EXPECT_FALSE(lm->is_used) << "not stored";
  EXPECT_EQ(lm->buftext, m->buftext);
  auto* le = static_cast<tmacro*>(back.find("EMPTY"));
  ASSERT_NE(le, nullptr);
  EXPECT_FALSE(le->buftext.has_value()) << "an empty value comes back as no value";
}

TEST_F(RemainingSyms, SymbolsThatAreNeverStored) {
  std::unique_ptr<tprogramparasym> para(cprogramparasym.create("Output", 2));
  EXPECT_EQ(para->isoindex, 2);
  EXPECT_EQ(para->typ, programparasym);
  testsupport::MemoryStream s;
  Tcompilerqmufile f("x.qmu");
  f.createstream(&s);
  expect_internalerror(2015050101, [&] { para->qmuwrite(f); });
  ASSERT_NE(generrorsym, nullptr);
  EXPECT_EQ(generrorsym->typ, errorsym);
  // The shared error symbol has an empty name and is refused already at registration, the step
  // before any writing.
  EXPECT_EQ(generrorsym->getrealname(), "");
  expect_internalerror(2015101801, [] { generrorsym->register_sym(); });
}
