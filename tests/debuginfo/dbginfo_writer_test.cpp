// The writer base: the format NONE selected by default writes nothing, the
// module owns its writer, a definition and a symbol are each written once,
// generic definitions never, and the drain of pending definitions.
#include <gtest/gtest.h>

#include <tuple>

#include "asmlist/aasmdata.h"
#include "core/comphook.h"
#include "core/settings.h"
#include "core/systems.h"
#include "debuginfo/dbgbase.h"
#include "debuginfo/dbgdwarf.h"
#include "modules/fmodule.h"
#include "support/internalerrors.h"
#include "support/startedrun.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/psystem.h"

using namespace zrk;

namespace {

// Counts the per-kind calls of the base's dispatch.
class countingwriter : public TDebugInfo {
 public:
  void appenddef_ord(TAsmList&, tdef*) override { ++ords; }
  // Pointers are kept by address instead of being counted, so a test can tell which definition
  // reached the dispatch.
  void appenddef_pointer(TAsmList&, tdef* def) override { pointers.push_back(def); }
  void appendsym_const(TAsmList&, tsym*) override { ++consts; }
  int ords = 0;
  int consts = 0;
  std::vector<tdef*> pointers;
};

using testsupport::capture_internalerror;
using testsupport::expect_internalerror;

class DebugWriterTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    write("prog.pas", "begin end.\n");
  }
  void TearDown() override {
    // A test may leave a writer current or the capturing handler installed. Both are globals, so
    // they are put back before the base class tears the run down.
    current_debuginfo = nullptr;
    do_internalerror = def_internalerror;
    StartedRunTest::TearDown();
  }
  // A byte type of the test's own (no system unit is compiled here).
  tdef* byte_type() {
    // The fixture owns the definition, so the raw pointer handed out stays valid until the fixture
    // is destroyed, even when owned_ grows.
    owned_.emplace_back(corddef.create(u8bit, Tconstexprint(0), Tconstexprint(255), false));
    return owned_.back().get();
  }
  std::vector<std::unique_ptr<tdef>> owned_;
  // Each call makes a new module, so two calls in one test give two distinct modules with the same
  // name and source path.
  tmodule* module() {
    auto* m = new tmodule(nullptr, "Prog", path("prog.pas"), false);
    addloadedunit(m);
    return m;
  }
};

TEST_F(DebugWriterTest, NoneIsSelectedByDefaultAndWritesNothing) {
  start();
  current_settings = init_settings;
  tmodule* m = module();
  // With true the new writer also becomes current_debuginfo; with false it is only stored in the
  // module.
  initdebuginfo(m, true);
  ASSERT_NE(m->debuginfo, nullptr);
  EXPECT_EQ(current_debuginfo, m->debuginfo.get());
  TAsmList list;
  current_debuginfo->inserttypeinfo();
  current_debuginfo->insertmoduleinfo();
  current_debuginfo->insertlineinfo(list);
  current_debuginfo->referencesections(list);
  current_debuginfo->appenddef(list, byte_type());
  EXPECT_TRUE(list.empty());

  // Starts as false so that the true below can only come from donedebuginfo.
  bool wascurrent = false;
  donedebuginfo(m, wascurrent);
  EXPECT_TRUE(wascurrent);
  EXPECT_EQ(current_debuginfo, nullptr);
  EXPECT_EQ(m->debuginfo, nullptr);
  donedebuginfo(m, wascurrent);  // nothing left to free
  // The variable still held true from the first call, so donedebuginfo writes its result even when
  // the module has no writer.
  EXPECT_FALSE(wascurrent);
}

TEST_F(DebugWriterTest, ASecondCurrentWriterIsAnInternalError) {
  start();
  current_settings = init_settings;
  initdebuginfo(module(), true);
  tmodule* other = module();
  // A writer may be made while another is current; only asking for it to become current as well is
  // an error.
  initdebuginfo(other, false);
  EXPECT_NE(other->debuginfo, nullptr);
  // Installed after the setup calls, so that an internal error raised by one of them is not
  // captured as the expected one.
  do_internalerror = capture_internalerror;
  expect_internalerror(2012032101, [&] { initdebuginfo(other, true); });
}

TEST_F(DebugWriterTest, EachDwarfOptionMakesTheWriterOfItsVersion) {
  for (const auto& [opt, id, version] :
       {std::tuple{"-gw2", dbg_dwarf2, 2}, std::tuple{"-gw3", dbg_dwarf3, 3}, std::tuple{"-gw4", dbg_dwarf4, 4}}) {
    start(opt);
    current_settings = init_settings;
    current_settings.module_switches.include(ms_debuginfo);
    ASSERT_EQ(target_dbg.id, id) << opt;
    tmodule* m = module();
    initdebuginfo(m, false);
    auto* w = dynamic_cast<TDebugInfoDwarf*>(m->debuginfo.get());
    ASSERT_NE(w, nullptr) << opt;
    EXPECT_EQ(w->dwarf_version(), version) << opt;
    EXPECT_EQ(dwarf_version_of_module(), version) << opt;
    // Starts as true: the writer was made with false above, and donedebuginfo has to overwrite the
    // value to report that.
    bool wascurrent = true;
    donedebuginfo(m, wascurrent);
    EXPECT_FALSE(wascurrent);
  }
}

TEST_F(DebugWriterTest, AFormatWithoutWriterEndsTheCompilation) {
  start("-gw3");
  current_settings = init_settings;
  ASSERT_EQ(target_dbg.id, dbg_dwarf3);
  const TDebugInfoClass saved = CDebugInfo[dbg_dwarf3];
  CDebugInfo[dbg_dwarf3] = nullptr;
  EXPECT_THROW(initdebuginfo(module(), false), ECompilerAbort);
  // The class table is global; without this, later tests that select dbg_dwarf3 would find no
  // writer. EXPECT_THROW does not leave the test on failure, so the line is reached either way.
  CDebugInfo[dbg_dwarf3] = saved;
}

TEST_F(DebugWriterTest, DefinitionsAndSymbolsAreWrittenOnceGenericsNever) {
  start();
  countingwriter w;
  TAsmList list;
  tdef* byte = byte_type();
  w.appenddef(list, byte);
  w.appenddef(list, byte);
  EXPECT_EQ(w.ords, 1);
  EXPECT_EQ(w.debugstate(byte), dbg_state_written);

  auto* generic = cpointerdef.create(byte);
  generic->defoptions.include(df_generic);
  w.appenddef(list, generic);
  EXPECT_TRUE(w.pointers.empty());
  // The generic counts as written although it never reached appenddef_pointer, so its state alone
  // does not prove any output.
  EXPECT_EQ(w.debugstate(generic), dbg_state_written);

  // A class reference is described as the pointer-to-VMT type.
  tdef* saved_pvmt = pvmttype;
  auto* vmtptr = cpointerdef.create(byte);
  // pvmttype is a global, so it borrows the local definition only for this call and is restored
  // before vmtptr is deleted.
  pvmttype = vmtptr;
  auto* ref = cclassrefdef.create(byte);
  w.appenddef(list, ref);
  EXPECT_EQ(w.pointers, std::vector<tdef*>{vmtptr});
  pvmttype = saved_pvmt;

  auto* c = cconstsym.create_ord("C", constord, Tconstexprint(1), byte);
  w.appendsym(list, c);
  w.appendsym(list, c);
  EXPECT_EQ(w.consts, 1);
  EXPECT_TRUE(w.debugwritten(c));
  // Freed in reverse order of creation, so a definition goes after those built on it. The byte
  // type belongs to the fixture and outlives them all.
  delete c;
  delete ref;
  delete vmtptr;
  delete generic;
}

TEST_F(DebugWriterTest, PendingDefinitionsAreDrainedUntilNoneAreLeft) {
  start();
  // Writing the first pointer references a second one, found in the next
  // pass.
  class chainwriter : public TDebugInfo {
   public:
    void appenddef_pointer(TAsmList&, tdef* def) override {
      written.push_back(def);
      // Marks a definition while the drain is already running, which is the case that a single
      // pass over the pending list would miss.
      if (def == first) markused(second);
    }
    tdef* first = nullptr;
    tdef* second = nullptr;
    std::vector<tdef*> written;
  } w;
  auto* a = cpointerdef.create(byte_type());
  auto* b = cpointerdef.create(byte_type());
  w.first = a;
  w.second = b;
  TAsmList list;
  // Only a is marked here; b becomes pending when a is written. The expected order is therefore a,
  // then b.
  w.markused(a);
  w.write_remaining_defs_to_write(list);
  EXPECT_EQ(w.written, (std::vector<tdef*>{a, b}));
  EXPECT_TRUE(w.defs_to_write.empty());
  // Draining empties defs_to_write but not labelled_defs, which still names both definitions in
  // the order they were marked.
  EXPECT_EQ(w.labelled_defs, (std::vector<tdef*>{a, b}));
  delete a;
  delete b;
}

}  // namespace
