/*
 * Checks the assembler data object: its symbol dictionary, numbered labels, alternative symbols,
 * constant pools and owned item lists. A symbol enters by a reference or a definition and later
 * calls with the same name return the same object, so many tests compare pointers first and then
 * look at how binding and type changed. Labels are looked up by name in the same way, though some
 * of them have no dictionary entry. Lists keep a section count beside their items, and each splice
 * has to move both. The hooks for public symbols, list sinks and call-frame writers are swapped in
 * some tests and put back before those tests end.
 */
#include "asmlist/aasmdata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "asmlist/asmfixture.h"
#include "debuginfo/cfidwarf.h"

namespace zrk {
namespace {

using AsmDataTest = asmtest::AsmListTest;

// Shared by the whole process and only ever appended to by record_public, so a test clears it
// before it installs that hook.
std::vector<std::tuple<std::string, tasmsymbind, tasmsymtype>> publics;
// The name arrives as a view, so it is copied into a string that can outlive the call.
void record_public(std::string_view name, tasmsymbind binding, tasmsymtype symtype) {
  publics.emplace_back(std::string(name), binding, symtype);
}

TEST_F(AsmDataTest, TheModuleCodeMakesTheDataClassOfThisCompiler) {
  // The cast would also accept a class derived from TAsmDataDef, while the typeid comparison below
  // demands exactly the one call-frame writer class.
  EXPECT_NE(dynamic_cast<TAsmDataDef*>(asmdata.get()), nullptr);
  EXPECT_EQ(asmdata->name(), "UNIT1");
  // The call-frame writer of the debug information is bound at start-up.
  EXPECT_EQ(typeid(*asmdata->asmcfi), typeid(TDwarfAsmCFIHighLevel));
  for (int t = 0; t < tasmlisttype_count; ++t) EXPECT_TRUE(asmdata->list(tasmlisttype(t)).empty());
  // Spot checks of the name table by enum value: a name missing before either entry would shift
  // what is found there.
  EXPECT_EQ(ASMLISTTYPESTR[al_indirectglobals], "al_indirectglobals");
  EXPECT_EQ(ASMLISTTYPESTR[al_end], "al_end");
}

// The binding is cleared first, then mycfi is bound, and only then does initialisation run.
// Initialisation has to leave a hook that is already set alone.
TEST_F(AsmDataTest, AClassBoundBeforeTheRowIsKept) {
  struct mycfi : TAsmCFI {};
  aasmdata_finalization();
  casmcfi = [] { return std::unique_ptr<TAsmCFI>(new mycfi); };
  aasmdata_initialization();
  // The data object takes its call-frame writer from the hook, so it is made after the hook is in
  // place. A null module name gives an empty name.
  TAsmData data(nullptr);
  EXPECT_NE(dynamic_cast<mycfi*>(data.asmcfi.get()), nullptr);
  EXPECT_EQ(data.name(), "");
  // Drops mycfi and lets initialisation bind the default again, because the hook outlives this
  // test.
  aasmdata_finalization();
  aasmdata_initialization();
}

// The reference enters "foo" as external. The definition finds that entry and changes it in place,
// so items that already point at the symbol see the new binding.
TEST_F(AsmDataTest, ADefinitionTurnsAReferenceIntoTheSameSymbol) {
  TAsmSymbol* ref = asmdata->refasmsymbol("foo", AT_FUNCTION, false);
  EXPECT_EQ(ref->binding, AB_EXTERNAL);
  TAsmSymbol* def = asmdata->defineasmsymbol("foo", AB_GLOBAL, AT_FUNCTION, nullptr);
  EXPECT_EQ(def, ref);
  EXPECT_EQ(def->binding, AB_GLOBAL);
  EXPECT_EQ(asmdata->getasmsymbol("foo"), def);
  // An unknown name gives null; a lookup does not create a symbol.
  EXPECT_EQ(asmdata->getasmsymbol("bar"), nullptr);
  EXPECT_EQ(asmdata->refasmsymbol("foo", AT_FUNCTION, false), def);
  EXPECT_EQ(def->binding, AB_GLOBAL);  // a reference leaves a definition alone
}

// One symbol goes from global function to local function (binding only), then to local data (type
// only). Each step changes a single property and returns the same object.
TEST_F(AsmDataTest, ARedefinitionMayChangeTheBindingOrTheTypeButNotBoth) {
  TAsmSymbol* s = asmdata->defineasmsymbol("foo", AB_GLOBAL, AT_FUNCTION, nullptr);
  EXPECT_EQ(asmdata->defineasmsymbol("foo", AB_LOCAL, AT_FUNCTION, nullptr), s);
  EXPECT_EQ(s->binding, AB_LOCAL);
  EXPECT_EQ(asmdata->defineasmsymbol("foo", AB_LOCAL, AT_DATA, nullptr), s);
  EXPECT_EQ(s->symtype, AT_DATA);
  // The symbol is local data by now, so a global function differs in both binding and type and
  // ends in the internal error.
  expect_internalerror(200603261, [&] { asmdata->defineasmsymbol("foo", AB_GLOBAL, AT_FUNCTION, nullptr); });
  // An external symbol counts as not defined.
  TAsmSymbol* e = asmdata->refasmsymbol("ext", AT_DATA, false);
  EXPECT_EQ(asmdata->defineasmsymbol("ext", AB_GLOBAL, AT_FUNCTION, nullptr), e);
}

TEST_F(AsmDataTest, IndirectAndWeakReferences) {
  // The last argument asks for the indirect form, which is entered under the suffixed name only.
  // The plain name "bar" therefore stays unknown.
  TAsmSymbol* ind = asmdata->refasmsymbol("bar", AT_DATA, true);
  EXPECT_EQ(ind->getname(), "bar$indirect");
  EXPECT_EQ(ind->binding, AB_EXTERNAL_INDIRECT);
  EXPECT_EQ(asmdata->getasmsymbol("bar"), nullptr);

  TAsmSymbol* weak = asmdata->weakrefasmsymbol("w", AT_FUNCTION);
  EXPECT_EQ(weak->binding, AB_WEAK_EXTERNAL);
  // A second weak reference returns the first symbol and ignores the new type, so it remains
  // AT_FUNCTION.
  EXPECT_EQ(asmdata->weakrefasmsymbol("w", AT_DATA), weak);
  EXPECT_EQ(weak->symtype, AT_FUNCTION);
  // An ordinary reference strengthens a weak symbol to AB_EXTERNAL. The next case shows that the
  // opposite does not happen: a weak reference does not weaken a definition.
  EXPECT_EQ(asmdata->refasmsymbol("w", AT_FUNCTION, false), weak);
  EXPECT_EQ(weak->binding, AB_EXTERNAL);
  // A weak reference of a known symbol leaves it as it is.
  TAsmSymbol* g = asmdata->defineasmsymbol("g", AB_GLOBAL, AT_DATA, nullptr);
  EXPECT_EQ(asmdata->weakrefasmsymbol("g", AT_DATA), g);
  EXPECT_EQ(g->binding, AB_GLOBAL);
  // Defining with the indirect binding adds the suffix.
  EXPECT_EQ(asmdata->defineasmsymbol("h", AB_INDIRECT, AT_DATA, nullptr)->getname(), "h$indirect");
}

// The binding follows from the global argument and two settings. A global routine gets AB_GLOBAL;
// any other gets AB_LOCAL, or AB_PRIVATE_EXTERN when the target supports hidden symbols.
TEST_F(AsmDataTest, RoutineSymbols) {
  target_info.flags.exclude(tf_supports_hidden_symbols);
  EXPECT_EQ(asmdata->defineprocasmsymbol(nullptr, "p1", true)->binding, AB_GLOBAL);
  EXPECT_EQ(asmdata->defineprocasmsymbol(nullptr, "p2", false)->binding, AB_LOCAL);
  EXPECT_EQ(asmdata->getasmsymbol("p2")->symtype, AT_FUNCTION);
  target_info.flags.include(tf_supports_hidden_symbols);
  EXPECT_EQ(asmdata->defineprocasmsymbol(nullptr, "p3", false)->binding, AB_PRIVATE_EXTERN);
  // Hidden symbols are still enabled here, so "p4" shows that ms_profile takes precedence and
  // makes even a routine not asked to be global AB_GLOBAL.
  current_settings.module_switches.include(ms_profile);
  EXPECT_EQ(asmdata->defineprocasmsymbol(nullptr, "p4", false)->binding, AB_GLOBAL);
}

TEST_F(AsmDataTest, DataThatAlwaysGetsAnIndirectCompanion) {
  publics.clear();
  do_add_public_asmsym = record_public;
  TAsmSymbol* s = asmdata->defineasmsymbol("foo", AB_GLOBAL, AT_DATA_FORCEINDIRECT, nullptr);
  // Put back straight after the one call, so the recorded list covers this definition alone and
  // not the repeated one further down.
  do_add_public_asmsym = def_add_public_asmsym;
  // AT_DATA_FORCEINDIRECT is only a request to the definition; the symbol itself is stored as
  // plain AT_DATA.
  EXPECT_EQ(s->symtype, AT_DATA);
  TAsmSymbol* companion = asmdata->getasmsymbol("foo$indirect");
  ASSERT_NE(companion, nullptr);
  EXPECT_EQ(companion->symtype, AT_DATA);
  // The companion is the public symbol registered, under its own name.
  EXPECT_EQ(publics, (std::vector<std::tuple<std::string, tasmsymbind, tasmsymtype>>{
                         {"foo$indirect", AB_INDIRECT, AT_DATA}}));

  // Section and alignment, the companion's definition, the address of the
  // symbol, the end.
  std::vector<tai*> items_seen;
  for (tai* p : items<tai>(asmdata->list(al_indirectglobals))) items_seen.push_back(p);
  // Stops the test on a wrong count, since the checks below index up to element 4.
  ASSERT_EQ(items_seen.size(), 5u);
  auto* sec = static_cast<tai_section*>(items_seen[0]);
  // static_cast does not check the class, so the kind is asserted before any field of the derived
  // item is read. The same holds for the items that follow.
  ASSERT_EQ(sec->kind, ait_section);
  EXPECT_EQ(sec->sectype, sec_rodata);
  EXPECT_EQ(sec->name, "foo$indirect");
  EXPECT_EQ(sec->secorder, secorder_default);
  ASSERT_EQ(items_seen[1]->kind, ait_align);
  EXPECT_EQ(static_cast<tai_align_abstract*>(items_seen[1])->aligntype, 8);
  ASSERT_EQ(items_seen[2]->kind, ait_symbol);
  EXPECT_EQ(static_cast<tai_symbol*>(items_seen[2])->sym, companion);
  EXPECT_TRUE(static_cast<tai_symbol*>(items_seen[2])->is_global);
  ASSERT_EQ(items_seen[3]->kind, ait_const);
  EXPECT_EQ(static_cast<tai_const*>(items_seen[3])->sym, s);
  // The constant holds the address of "foo" in 8 bytes, which matches the alignment of 8 checked
  // above.
  EXPECT_EQ(static_cast<tai_const*>(items_seen[3])->size(), 8);
  ASSERT_EQ(items_seen[4]->kind, ait_symbol_end);
  EXPECT_EQ(static_cast<tai_symbol_end*>(items_seen[4])->sym, companion);
  EXPECT_EQ(asmdata->list(al_indirectglobals).section_count, 1);

  // Defined again: no second companion.
  asmdata->defineasmsymbol("foo", AB_GLOBAL, AT_DATA_FORCEINDIRECT, nullptr);
  EXPECT_EQ(asmdata->list(al_indirectglobals).count(), 5);
}

// Three definitions each miss one condition: "never" has the type that forbids a companion,
// "local" is not global, and "plain" does not ask for one. The list stays empty after all three.
TEST_F(AsmDataTest, OnlyNewGlobalDataOfTheForcingTypeGetsACompanion) {
  asmdata->defineasmsymbol("never", AB_GLOBAL, AT_DATA_NOINDIRECT, nullptr);
  EXPECT_EQ(asmdata->getasmsymbol("never")->symtype, AT_DATA);
  asmdata->defineasmsymbol("local", AB_LOCAL, AT_DATA_FORCEINDIRECT, nullptr);
  asmdata->defineasmsymbol("plain", AB_GLOBAL, AT_DATA, nullptr);
  EXPECT_TRUE(asmdata->list(al_indirectglobals).empty());
  EXPECT_EQ(asmdata->getasmsymbol("never$indirect"), nullptr);
  // AB_PRIVATE_EXTERN counts as global for this purpose, so a hidden symbol of the forcing type
  // does get its companion.
  asmdata->defineasmsymbol("hidden", AB_PRIVATE_EXTERN, AT_DATA_FORCEINDIRECT, nullptr);
  EXPECT_NE(asmdata->getasmsymbol("hidden$indirect"), nullptr);
}

// Jump labels take 1, 2 and 3 although the third has the global form. Data labels start again at 1
// and run through the local, static and global forms, and address labels have yet another counter.
// Only the global forms carry the module name.
TEST_F(AsmDataTest, LabelKindsCountIndependentlyAndFormsShareACounter) {
  TAsmLabel *a, *b, *c, *d1, *d2, *d3, *addr;
  asmdata->getjumplabel(a);
  asmdata->getjumplabel(b);
  asmdata->getglobaljumplabel(c);
  EXPECT_EQ(a->number, 1);
  EXPECT_EQ(b->number, 2);
  EXPECT_EQ(c->number, 3);
  EXPECT_EQ(a->getname(), ".Lj1");
  EXPECT_EQ(c->getname(), "_$UNIT1$_Lj3");
  EXPECT_EQ(c->binding, AB_GLOBAL);

  asmdata->getlocaldatalabel(d1);
  asmdata->getstaticdatalabel(d2);
  asmdata->getglobaldatalabel(d3);
  EXPECT_EQ(d1->getname(), ".Ld1");
  EXPECT_EQ(d2->getname(), "_$$zrklocal$_ld2");
  EXPECT_EQ(d3->getname(), "_$UNIT1$_Ld3");
  asmdata->getaddrlabel(addr);
  EXPECT_EQ(addr->getname(), ".La1");
  EXPECT_EQ(addr->symtype, AT_ADDR);
}

// A detached label has no dictionary entry, so lookups must recognise its name exactly. Of the
// names refused below, .Lj01 has a leading zero, .Lj3 has not been handed out yet, and
// .Lj4294967297 is 2^32 + 1, which would wrap round to label 1 in 32 bits.
TEST_F(AsmDataTest, JumpLabelsOutOfTheDictionaryAreFoundByTheirNameOnly) {
  TAsmLabel *a, *b;
  asmdata->getjumplabel(a);
  asmdata->getjumplabel(b);
  ASSERT_TRUE(a->detached());
  // The dictionary itself does not know the name, although getasmsymbol finds the label further
  // down.
  EXPECT_EQ(asmdata->asmsymboldict->find(".Lj1"), nullptr);
  // The name as the dictionary would keep it; only naming counts a use.
  EXPECT_EQ(a->plainname(), ".Lj1");
  EXPECT_EQ(a->getrefs(), 0);
  EXPECT_EQ(a->getnameview(), ".Lj1");
  EXPECT_EQ(a->getname(), ".Lj1");
  // getnameview and getname have each counted one use, while plainname left the count at 0.
  EXPECT_EQ(a->getrefs(), 2);
  EXPECT_EQ(a->gethash(), JXHash(".Lj1"));
  EXPECT_EQ(a->binding, AB_LOCAL);
  EXPECT_EQ(a->symtype, AT_LABEL);
  // Every lookup by name gives the label itself.
  EXPECT_EQ(asmdata->getasmsymbol(".Lj1"), a);
  EXPECT_EQ(asmdata->getasmsymbol(".Lj2"), b);
  // Neither this reference nor the weak one below may turn a label into an external symbol,
  // whatever type they pass; the binding checks after them confirm it.
  EXPECT_EQ(asmdata->refasmsymbol(".Lj1", AT_FUNCTION, false), a);
  EXPECT_EQ(asmdata->weakrefasmsymbol(".Lj2", AT_FUNCTION), b);
  EXPECT_EQ(asmdata->defineasmsymbol(".Lj2", AB_LOCAL, AT_LABEL, nullptr), b);
  EXPECT_EQ(a->binding, AB_LOCAL);
  EXPECT_EQ(b->binding, AB_LOCAL);
  // Names that only look alike name no label.
  for (const char* name : {".Lj", ".Lj0", ".Lj01", ".Lj1x", ".Lj3", ".Lj4294967297", ".Lj99999999999", ".La1",
                           "Lj1", ".Lj-1", ".Lj1$indirect"})
    EXPECT_EQ(asmdata->getasmsymbol(name), nullptr) << name;
  // The indirect form has a name of its own, so this call enters a new symbol instead of returning
  // the label.
  TAsmSymbol* other = asmdata->refasmsymbol(".Lj1", AT_FUNCTION, true);
  EXPECT_NE(other, a);
  EXPECT_EQ(other->plainname(), ".Lj1$indirect");
  // A prefix too long for the label's own room gives a label in the
  // dictionary, found the same way.
  target_asm.labelprefix = std::string(30, 'P');
  TAsmLabel* c;
  asmdata->getjumplabel(c);
  EXPECT_FALSE(c->detached());
  EXPECT_EQ(asmdata->asmsymboldict->find(c->plainname()), c);
  EXPECT_EQ(asmdata->getasmsymbol(c->plainname()), c);
  // The counter runs on from the two detached labels, so where a label is kept has no effect on
  // its number.
  EXPECT_EQ(c->number, 3);
}

namespace {

// Takes a routine's items as a writer would: the labels of its label items
// are recorded, the items freed.
class tlabelsink : public TAsmListSink {
 public:
  // The label pointers are copied out before the list is cleared, because clearing frees the items
  // that hold them. The labels are not freed with the items, so the caller can still decide their
  // fate.
  void take_procedures(TAsmData& data, std::vector<TAsmLabel*>& labels) override {
    for (tai* p : items<tai>(data.list(al_procedures)))
      if (p->kind == ait_label) labels.push_back(static_cast<tai_label*>(p)->labsym);
    data.list(al_procedures).clear();
  }
  void finish(TAsmData&) override {}
};

}  // namespace

// Four labels cover the cases. "plain" is written and may go; "named" is written but marked as
// used by data; "global" is written but has the global form; "unplaced" has no item in the list,
// so the sink never reports it. Only the first disappears, and only at the second routine_done.
TEST_F(AsmDataTest, AWrittenJumpLabelGoesOneRoutineLaterUnlessDataNamesIt) {
  // The hook is global, so the old value is kept here and restored by the last statement.
  const TAsmListSinkClass saved = casmlistsink;
  casmlistsink = [](TAsmData&) -> std::unique_ptr<TAsmListSink> { return std::make_unique<tlabelsink>(); };
  asmdata->stream_routines = true;
  TAsmLabel *plain, *named, *global, *unplaced;
  asmdata->getjumplabel(plain);
  asmdata->getjumplabel(named);
  asmdata->getglobaljumplabel(global);
  asmdata->getjumplabel(unplaced);
  named->in_data = true;
  for (TAsmLabel* l : {plain, named, global}) asmdata->list(al_procedures).concat(new tai_label(l));
  asmdata->routine_done();
  // The item held back may still name them.
  EXPECT_EQ(asmdata->getasmsymbol(".Lj1"), plain);
  EXPECT_EQ(asmdata->getasmsymbol(".Lj2"), named);
  // No items were added since the first call; this one only moves the hold-back on by one routine.
  asmdata->routine_done();
  // plain is freed now (the sanitizer build sees a use of it).
  EXPECT_EQ(asmdata->getasmsymbol(".Lj1"), nullptr);
  EXPECT_EQ(asmdata->getasmsymbol(".Lj2"), named);
  EXPECT_EQ(asmdata->getasmsymbol("_$UNIT1$_Lj3"), global);
  EXPECT_EQ(asmdata->getasmsymbol(".Lj4"), unplaced);
  // A new label takes a new number, not the freed one's.
  TAsmLabel* next;
  asmdata->getjumplabel(next);
  // Numbers 1 to 4 are taken. Using 1 again would give two different labels the same name.
  EXPECT_EQ(next->number, 5);
  EXPECT_EQ(asmdata->getasmsymbol(".Lj5"), next);
  asmdata->discard_stream();
  casmlistsink = saved;
}

TEST_F(AsmDataTest, LineLabelsAreGlobalOnlyUnderSmartLinkingIntoSeparateObjects) {
  TAsmLabel* l;
  asmdata->getlabel(l, alt_dbgline);
  EXPECT_EQ(l->getname(), ".Ll1");  // off by default

  // These three settings together select separate objects: smart creation is on, the target
  // supports it through libraries, and sections are not available for it.
  current_settings.module_switches.include(ms_create_smart);
  target_info.flags.include(tf_smartlink_library);
  target_info.flags.exclude(tf_smartlink_sections);
  EXPECT_TRUE(smartlink_into_separate_objects());
  asmdata->getlabel(l, alt_dbgline);
  // The count is read before the name, because getname adds a use itself. A line label in the
  // global form starts with 1 use and a local one with 0, which the checks below rely on.
  EXPECT_EQ(l->getrefs(), 1);
  EXPECT_EQ(l->getname(), "_$UNIT1$_Ll2");
  // The settings are unchanged, yet a file label stays at 0: the rule covers line labels only.
  asmdata->getlabel(l, alt_dbgfile);
  EXPECT_EQ(l->getrefs(), 0);

  // Both the assembler and the target put symbols in sections of their own.
  target_info.flags.include(tf_smartlink_sections);
  ASSERT_TRUE(target_asm.flags.contains(af_smartlink_sections));
  EXPECT_FALSE(smartlink_into_separate_objects());
  asmdata->getlabel(l, alt_dbgline);
  EXPECT_EQ(l->getrefs(), 0);

  target_info.flags.exclude(tf_smartlink_sections);
  // The settings call for separate objects again, but this system keeps line labels local. The
  // Android case below returns to 1 and shows that the system decides, not the processor.
  target_info.system = system_aarch64_darwin;
  asmdata->getlabel(l, alt_dbgline);
  EXPECT_EQ(l->getrefs(), 0);
  target_info.system = system_aarch64_android;
  asmdata->getlabel(l, alt_dbgline);
  EXPECT_EQ(l->getrefs(), 1);
}

// All symbols share one counter. "a" takes 1 and "b" takes 2, and the repeated call for "a" takes
// none, which is why the number after the reset is 3.
TEST_F(AsmDataTest, AlternativeSymbolsAreNumberedUntilReset) {
  TAsmSymbol* a = asmdata->defineasmsymbol("a", AB_LOCAL, AT_FUNCTION, nullptr);
  TAsmSymbol* b = asmdata->defineasmsymbol("b", AB_LOCAL, AT_FUNCTION, nullptr);
  asmdata->generatealtsymbol(a);
  asmdata->generatealtsymbol(b);
  asmdata->generatealtsymbol(a);  // keeps its copy
  EXPECT_EQ(a->alternative->getname(), "a_1");
  EXPECT_EQ(b->alternative->getname(), "b_2");
  // Clears the links to the copies but not the counter. As "a_1" is still in the dictionary,
  // starting again at 1 would meet that name.
  asmdata->resetaltsymbols();
  EXPECT_EQ(a->alternative, nullptr);
  EXPECT_NE(asmdata->getasmsymbol("a_1"), nullptr);  // the copy stays
  asmdata->generatealtsymbol(a);
  EXPECT_EQ(a->alternative->getname(), "a_3");
}

TEST_F(AsmDataTest, ConstantPoolsAreMadeOnFirstRequest) {
  THashSet* floats = asmdata->getconstpools(sp_floats);
  EXPECT_EQ(asmdata->getconstpools(sp_floats), floats);
  EXPECT_NE(asmdata->getconstpools(sp_shortstr), floats);
  EXPECT_EQ(floats->bucketcount(), 64u);
  EXPECT_NE(dynamic_cast<TTagHashSet*>(asmdata->getconstpools(sp_ansistr)), nullptr);
  EXPECT_EQ(dynamic_cast<TTagHashSet*>(floats), nullptr);
  // Keys are copied.
  std::string key = "1.5";
  floats->findoradd(key.data(), static_cast<int32_t>(key.size()));
  // The new text has the same length and overwrites the same buffer, so a pool that had kept the
  // pointer would no longer find "1.5".
  key = "xxx";
  EXPECT_NE(floats->find("1.5", 3), nullptr);
}

// Each new_section adds two items but one section, so the source starts with 4 items and 2
// sections. The copy call leaves the source as it was, while the moving splices empty it and set
// its section count to 0.
TEST_F(AsmDataTest, SplicingMovesTheSectionCountWithTheItems) {
  TAsmList source, target;
  new_section(source, sec_code, "", 4);
  new_section(source, sec_data, "", 8);
  ASSERT_EQ(source.section_count, 2);
  target.concatlistcopy(source);
  EXPECT_EQ(target.section_count, 2);
  EXPECT_EQ(source.section_count, 2);
  EXPECT_EQ(target.count(), 4);
  TAsmList other;
  other.concatlist(source);
  EXPECT_EQ(other.section_count, 2);
  EXPECT_EQ(source.section_count, 0);
  EXPECT_TRUE(source.empty());
  target.insertlist(other);
  EXPECT_EQ(target.section_count, 4);
  EXPECT_EQ(other.section_count, 0);
  new_section(other, sec_bss, "", 1);
  target.insertlistafter(target.first(), other);
  EXPECT_EQ(target.section_count, 5);
  // The splice above emptied "other", so it holds one section again. The target reaches 4 + 4 + 2
  // + 2 = 12 items and 2 + 2 + 1 + 1 = 6 sections.
  new_section(other, sec_bss, "", 1);
  target.insertlistbefore(target.last(), other);
  EXPECT_EQ(target.section_count, 6);
  EXPECT_EQ(target.count(), 12);
  target.insertlistcopy(target);  // copies of itself, at the head
  EXPECT_EQ(target.section_count, 12);
  EXPECT_EQ(target.count(), 24);
  TLinkedListItem* forgotten = target.first();
  // Unlike clear, removeall frees nothing, so the first item is remembered beforehand as the only
  // way to reach the chain.
  target.removeall();
  EXPECT_EQ(target.section_count, 0);
  EXPECT_TRUE(target.empty());
  while (forgotten) {  // the items are the caller's now
    // The link is read before the item that holds it is deleted.
    TLinkedListItem* next = forgotten->next;
    delete forgotten;
    forgotten = next;
  }
}

int freed_markers = 0;
// Counts its own destruction, which makes it visible when a list frees an item.
struct counted_marker : tai_marker {
  counted_marker() : tai_marker(mark_Position) {}
  ~counted_marker() override { ++freed_markers; }
};

TEST_F(AsmDataTest, ListsOwnTheirItemsAndSplicesHandThemOver) {
  freed_markers = 0;
  {
    TAsmList outer;
    {
      // This list dies at the end of the block, after its items were handed to "outer". It must
      // not free them.
      TAsmList inner;
      for (int i = 0; i < 3; ++i) inner.concat(new counted_marker());
      outer.concatlist(inner);
    }
    EXPECT_EQ(freed_markers, 0);  // the emptied list freed nothing
    EXPECT_EQ(outer.count(), 3);
    auto* first = static_cast<tai*>(outer.first());
    outer.remove(first);  // a removed item belongs to the caller again
    delete first;
    EXPECT_EQ(freed_markers, 1);
  }
  // One marker was deleted by hand and the other two went with "outer", giving 3.
  EXPECT_EQ(freed_markers, 3);

  // The data object frees its lists with their items, and the symbols the
  // items point at once, with the dictionary.
  freed_markers = 0;
  {
    // A data object apart from the fixture's, so that its destruction falls inside the test. One
    // label is named by items in two lists, and the two markers sit in different lists.
    TAsmData data(&modulename);
    TAsmLabel* l;
    data.getjumplabel(l);
    data.list(al_procedures).concat(new tai_label(l));
    data.list(al_procedures).concat(new counted_marker());
    data.currasmlist->concat(new counted_marker());
    data.list(al_globals).concat(tai_const::create_sym(l));
  }
  EXPECT_EQ(freed_markers, 2);
}

TEST_F(AsmDataTest, TheLastSourcePositionSkipsItemsWithoutOne) {
  // An empty list gives null, and so does one that holds only a label.
  TAsmList list;
  EXPECT_EQ(list.getlasttaifilepos(), nullptr);
  TAsmLabel* l;
  asmdata->getjumplabel(l);
  list.concat(new tai_label(l));
  EXPECT_EQ(list.getlasttaifilepos(), nullptr);

  current_filepos = tfileposinfo{7, 3, 1, 0};
  list.concat(taicpu::op_none(A_NOP));
  current_filepos = tfileposinfo{9, 1, 1, 0};
  list.concat(new tai_directive(asd_cpu, "armv8"));  // carries one but does not count
  list.concat(new tai_label(l));
  list.concat(cai_align->create(4));
  const tfileposinfo* pos = list.getlasttaifilepos();
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(pos->line, 7);
  list.concat(new tai_force_line());
  EXPECT_EQ(list.getlasttaifilepos()->line, 9);
  current_filepos = {};
}

TEST_F(AsmDataTest, InitialisationRecordsCopyTheirFields) {
  TAsmSymbol* s = asmdata->defineasmsymbol("d", AB_LOCAL, AT_DATA, nullptr);
  asmdata->wideinits->concat(new TTCInitItem(nullptr, 16, s, nullptr));
  // The records are cloned: the copy has the same offset and points at the same symbol, but it is
  // an object of its own, and the source list keeps its record.
  asmdata->resstrinits->concatlistcopy(*asmdata->wideinits);
  auto* copy = static_cast<TTCInitItem*>(asmdata->resstrinits->first());
  EXPECT_EQ(copy->offset, 16);
  EXPECT_EQ(copy->datasym, s);
  EXPECT_NE(static_cast<TLinkedListItem*>(copy), asmdata->wideinits->first());
}

}  // namespace
}  // namespace zrk
