/*
 * Exercises symbols, definitions and symbol tables built by hand: registration ids, reference
 * counting, type names, slot numbers and the climb from a nested table to its unit. The cases set
 * globals such as current_tokenpos and current_settings before the call that reads them, so the
 * order of these lines matters. Lookups that must not succeed are matched by the number of their
 * internal error.
 */
#include "symbols/symtype.h"

#include "symbols/symdef.h"
#include "symfixture.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

using SymtypeTest = SymbolTest;

}  // namespace

TEST_F(SymtypeTest, NewSymbolTakesTheTokenPositionAndIsUnregistered) {
  current_tokenpos = {12, 3, 1, 0};
  tstoredsym sym(constsym, "Answer");
  EXPECT_EQ(sym.typ, constsym);
  EXPECT_EQ(sym.fileinfo, (tfileposinfo{12, 3, 1, 0}));
  // -2 is the id before registration; -1, which a symbol registered outside a module gets, already
  // counts as registered.
  EXPECT_EQ(sym.symid, -2);
  EXPECT_FALSE(sym.registered());
  EXPECT_EQ(sym.visibility, vis_public);
  EXPECT_TRUE(sym.symoptions.empty());
  EXPECT_EQ(sym.owner, nullptr);
}

TEST_F(SymtypeTest, ReferencePositionsAreRecordedOnlyWithTheBrowserSwitch) {
  tstoredsym sym(constsym, "A");
  sym.increfcount();
  EXPECT_EQ(sym.refs, 1);
  EXPECT_EQ(sym.reflist, nullptr);
  current_settings.module_switches.include(ms_browser);
  current_tokenpos = {7, 2, 1, 0};
  sym.increfcount();
  sym.increfcountby(5);
  // 1 + 1 + 5 = 7 references but one recorded position, so the count and the list's length may
  // differ.
  EXPECT_EQ(sym.refs, 7);
  ASSERT_NE(sym.reflist, nullptr);
  ASSERT_EQ(sym.reflist->count(), 1);
  EXPECT_EQ(static_cast<TrefItem*>(sym.reflist->first())->refinfo.line, 7);
}

TEST_F(SymtypeTest, SymbolRegistrationGivesTheModuleListIndex) {
  tstoredsym loose(constsym, "L");
  loose.register_sym();
  EXPECT_EQ(loose.symid, -1);
  EXPECT_TRUE(loose.registered());
  tmodule* m = enter_module();
  tstoredsym a(constsym, "A"), b(constsym, "B");
  a.register_sym();
  b.register_sym();
  // Registering twice takes no second slot: a keeps 0 and the list stays at 2.
  a.register_sym();
  EXPECT_EQ(a.symid, 0);
  EXPECT_EQ(b.symid, 1);
  EXPECT_EQ(m->registered_syms.count(), 2);
  loose.register_sym();  // already registered
  EXPECT_EQ(loose.symid, -1);
}

TEST_F(SymtypeTest, TypenameUsesTheTypeSymbolUnlessCompilerMadeOrARoutine) {
  std::unique_ptr<torddef> def(corddef.create(s32bit, -1, 1, false));
  EXPECT_EQ(def->Typename(), "LongInt");
  tstoredsym named(typesym, "TMyInt");
  def->typesym = &named;
  EXPECT_EQ(def->Typename(), "TMyInt");
  tstoredsym internal(typesym, "$hidden");
  def->typesym = &internal;
  EXPECT_EQ(def->Typename(), "LongInt");
  tstoreddef routine(procdef, false);
  routine.typesym = &named;
  EXPECT_EQ(routine.Typename(), "<unknown type>");
}

TEST_F(SymtypeTest, DeflistIndexOfRegisteredAndReservedDefinitions) {
  tstoreddef def(abstractdef, false);
  expect_internalerror(2015102502, [&] { def.deflist_index(); });
  def.defid = -1;
  expect_internalerror(2015102502, [&] { def.deflist_index(); });
  def.defid = 4;
  EXPECT_EQ(def.deflist_index(), 4);
  // A negative defid can still carry a slot, so defid >= 0 does not tell whether deflist_index may
  // be called.
  def.defid = -7;  // slot 4 reserved
  EXPECT_EQ(def.deflist_index(), 4);
}

TEST_F(SymtypeTest, FindunitsymtableClimbsThroughOwningDefinitions) {
  tstoredsymtable unit("U");
  unit.kind = static_table;
  auto* rec = new tstoreddef(recorddef, false);
  unit.insertdef(rec);
  TSymtable members("");
  members.kind = record_table;
  members.owner_def = rec;
  TSymtable locals("");
  locals.kind = local_table;
  locals.owner_def = rec;
  EXPECT_EQ(findunitsymtable(&members), &unit);
  EXPECT_EQ(findunitsymtable(&locals), &unit);
  tmacrosymtable macros(false);
  EXPECT_EQ(findunitsymtable(&macros), &macros);

  TSymtable with("");
  with.kind = with_table;
  expect_internalerror(200602035, [&] { findunitsymtable(&with); });
  // Its kind would allow a climb, but without an owner_def there is nowhere to go, which has its
  // own error number.
  TSymtable orphan("");
  orphan.kind = object_table;
  expect_internalerror(200602034, [&] { findunitsymtable(&orphan); });
}
