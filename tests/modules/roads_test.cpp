#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/comphook.h"
#include "core/globals.h"
#include "core/parser.h"
#include "core/verbose.h"
#include "link/gendef.h"
#include "modules/cresstr.h"
#include "modules/export.h"
#include "modules/fmodule.h"
#include "modules/qmuload.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {
namespace {

// A run started up to the export generator, with the run-time library of
// the source tree on the unit path and every message shown.
class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The roads alone: no assembler data, so nothing is written or linked.
    casmdata = nullptr;
    status.verbosity_mask = static_cast<int32_t>(level_all & ~level_debug & ~level_conditional);
    dir_ = testsupport::make_temp_dir("roads");
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    unitsearchpath->addpath(std::string(ZRK_TEST_SOURCE_DIR) + "/../rtl/inc", false);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
  static std::vector<std::string> names(const TLinkedList& list) {
    std::vector<std::string> r;
    for (const tmodule* m : items<tmodule>(list)) r.push_back(m->upper_name);
    return r;
  }
  static std::vector<std::string> used_names(const TLinkedList& list) {
    std::vector<std::string> r;
    for (const tused_unit* u : items<tused_unit>(list)) r.push_back(u->unit_module->upper_name);
    return r;
  }
  static tmodule* loaded(const std::string& name) {
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->upper_name == name) return m;
    return nullptr;
  }
  bool said(const std::string& text) const { return lines.shown(text); }

  testsupport::StartedCompiler started_{"export"};
  testsupport::MessageCapture lines;
  std::filesystem::path dir_, cwd_;
};

// ---------------------------------------------------------------------------
// Compiling units of the program's own

TEST_F(RoadTest, AUnitUsedFromAnImplementationIsCompiledInsideItsUser) {
  write("ua.pas", "unit ua; interface implementation uses ub; end.");
  write("ub.pas", "unit ub; interface implementation end.");
  parser::compile(write("prog.pas", "program prog; uses ua, ub; begin end."));
  EXPECT_EQ(status.error_count, 0);
  // Registered in the order named; the resource unit, not needed, is gone.
  EXPECT_EQ(names(*loaded_units), (std::vector<std::string>{"PROG", "SYSTEM", "UA", "UB"}));
  EXPECT_EQ(names(*unloaded_units), (std::vector<std::string>{"JXINTRES"}));
  // Finished in the order compiled: UB inside UA.
  EXPECT_EQ(used_names(*usedunits), (std::vector<std::string>{"SYSTEM", "UB", "UA"}));
  for (const char* u : {"SYSTEM", "UA", "UB"}) {
    ASSERT_NE(loaded(u), nullptr) << u;
    EXPECT_EQ(loaded(u)->load_state, TModuleLoadState::Compiled) << u;
    EXPECT_NE(loaded(u)->interface_table, nullptr) << u;
  }
  // The program's entries: the implicit units, then the two named ones.
  std::vector<bool> named;
  for (const tused_unit* u : items<tused_unit>(main_module->used_unit_list))
    named.push_back(u->named_in_uses);
  EXPECT_EQ(used_names(main_module->used_unit_list),
            (std::vector<std::string>{"SYSTEM", "JXINTRES", "UA", "UB"}));
  EXPECT_EQ(named, (std::vector<bool>{false, false, true, true}));
  // UA uses UB from its implementation; programs are no dependents.
  tmodule* ub = loaded("UB");
  std::vector<std::string> dependents;
  for (const tdependent_unit* d : items<tdependent_unit>(ub->dependent_unit_list))
    dependents.push_back(d->dependent->upper_name);
  EXPECT_EQ(dependents, (std::vector<std::string>{"UA"}));
  bool ua_uses_ub_in_interface = true;
  for (const tused_unit* u : items<tused_unit>(loaded("UA")->used_unit_list))
    if (u->unit_module == ub) ua_uses_ub_in_interface = u->in_interface_part;
  EXPECT_FALSE(ua_uses_ub_in_interface);
}

// A finished unit keeps of its implementation what its compiled unit
// names: the definitions and symbols nothing written refers to are gone,
// and its routines have neither local tables (an inline routine's stays,
// for the callers it is copied into) nor implementation data.  The program
// compiles on with the unit.
TEST_F(RoadTest, AFinishedUnitDropsWhatItsCompiledUnitDoesNotName) {
  write("fu.pas",
        "unit fu;\ninterface\nfunction pub(n: LongInt): LongInt;\nfunction twice(n: LongInt): LongInt; inline;\n"
        "implementation\ntype\n  THid = record a: LongInt; end;\n  PHid = ^THid;\n"
        "function hid(p: PHid): LongInt;\nbegin\n  hid := p^.a;\nend;\n"
        "function twice(n: LongInt): LongInt;\nvar t: LongInt;\nbegin\n  t := n;\n  twice := t + t;\nend;\n"
        "function pub(n: LongInt): LongInt;\ntype TLoc = record q: LongInt; end;\nvar r: TLoc; h: THid;\n"
        "  function inner: LongInt;\n  begin\n    inner := r.q;\n  end;\n"
        "begin\n  r.q := n;\n  h.a := n;\n  pub := inner + hid(@h);\nend;\nend.\n");
  parser::compile(write("prog.pas", "program prog; uses fu; begin writeln(pub(1), twice(2)); end."));
  EXPECT_EQ(status.error_count, 0);
  tmodule* fu = loaded("FU");
  ASSERT_NE(fu, nullptr);
  TSymtable* impl = fu->implementation_table.get();
  ASSERT_NE(impl, nullptr);
  for (const tdef* d : items<tdef>(impl->defs))
    EXPECT_TRUE(d->registered() || d->defoptions.contains(df_not_registered_no_free)) << d->typ;
  for (const tsym* sym : items<tsym>(impl->symbols)) EXPECT_TRUE(sym->registered()) << sym->getrealname();
  int routines = 0;
  for (TSymtable* st : {fu->interface_table.get(), impl})
    for (tdef* d : items<tdef>(st->defs)) {
      auto* pd = dyn_cast<tprocdef>(d);
      if (!pd) continue;
      ++routines;
      EXPECT_EQ(pd->implementation_info, nullptr) << pd->mangledname();
      if (pd->routine_options.contains(po_inline)) {
        EXPECT_NE(pd->local_table, nullptr) << pd->mangledname();
      } else if (pd->local_table) {
        EXPECT_EQ(pd->local_table->kind, static_table) << pd->mangledname();
      }
    }
  EXPECT_GE(routines, 2);
}

// A unit that waits for another to be finished (as one that specialised
// the other's generics while the other was still being compiled): WB is
// made to wait for WC when its implementation starts.  WB keeps its whole
// compilation state; WC, finished, finishes WB inside that state.
tcommentproc hook_before_wait = nullptr;
bool make_wb_wait_for_wc(uint32_t level, const std::string& text) {
  if (text.find("Parsing implementation of WB") != std::string::npos) {
    tmodule* wc = nullptr;
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->upper_name == "WC") wc = m;
    if (wc && current_module && current_module->upper_name == "WB") {
      current_module->awaited_units.add(wc);
      wc->awaiting_units.add(current_module);
    }
  }
  return hook_before_wait(level, text);
}

TEST_F(RoadTest, AWaitingUnitIsFinishedByTheUnitItWaitedFor) {
  write("wc.pas",
        "unit wc;\ninterface\nconst cbase = 2;\nfunction cval: LongInt;\nimplementation\nuses wb;\n"
        "function cval: LongInt;\nbegin\n  cval := bval + cbase;\nend;\nend.\n");
  write("wb.pas",
        "unit wb;\ninterface\nuses wc;\nfunction bval: LongInt;\nimplementation\nvar hidden: LongInt;\n"
        "function bval: LongInt;\nbegin\n  bval := cbase * 10 + hidden;\nend;\n"
        "initialization\n  hidden := 1;\nend.\n");
  hook_before_wait = do_comment;
  do_comment = make_wb_wait_for_wc;
  parser::compile(write("prog.pas", "program prog; uses wc, wb; begin WriteLn(cval, bval); end."));
  do_comment = hook_before_wait;
  EXPECT_EQ(status.error_count, 0);
  // WB's parse ended before WC was finished; WB was finished after WC.
  const std::vector<std::string> texts = lines.texts();
  auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  EXPECT_LT(at("Parsing implementation of WB"), at("Finished compiling unit WC"));
  EXPECT_LT(at("Finished compiling unit WC"), at("Finished compiling unit WB"));
  EXPECT_LT(at("Finished compiling unit WB"), static_cast<std::ptrdiff_t>(texts.size()));
  for (const char* u : {"WB", "WC"}) {
    tmodule* m = loaded(u);
    ASSERT_NE(m, nullptr) << u;
    EXPECT_EQ(m->load_state, TModuleLoadState::Compiled) << u;
    EXPECT_EQ(m->finish_record, nullptr) << u;
    EXPECT_EQ(m->awaited_units.count(), 0) << u;
  }
  // Finished: the program found both units' symbols.
  EXPECT_EQ(used_names(*usedunits), (std::vector<std::string>{"SYSTEM", "WB", "WC"}));
}

TEST_F(RoadTest, CircularInterfaceUsesAreFatal) {
  write("ca.pas", "unit ca; interface uses cb; implementation end.");
  write("cb.pas", "unit cb; interface uses ca; implementation end.");
  EXPECT_THROW(parser::compile(write("prog.pas", "program prog; uses ca; begin end.")), ECompilerAbort);
  EXPECT_TRUE(said("Circular unit reference between cb and ca"));
  EXPECT_EQ(compile_level, 0);
}

TEST_F(RoadTest, AMissingUnitShowsWhereItWasLookedForWhenTriedFilesAreShown) {
  status.verbosity_mask |= static_cast<int32_t>(level_tried);
  EXPECT_THROW(parser::compile(write("prog.pas", "program prog; uses nosuch; begin end.")), ECompilerAbort);
  EXPECT_TRUE(said("Can't find unit nosuch used by prog"));
  // The search lines of that unit, in the order of the search, before the
  // fatal message.
  std::vector<std::string> tried;
  size_t last_tried = 0, fatal = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i].text;
    if (t.rfind("Unitsearch: ", 0) == 0 && t.find("nosuch") != std::string::npos) {
      tried.push_back(t);
      last_tried = i;
    }
    if (t.find("Can't find unit") != std::string::npos) fatal = i;
  }
  // A compiled unit first, then the sources, in the current directory.
  ASSERT_GE(tried.size(), 3u);
  EXPECT_EQ(tried[0], "Unitsearch: nosuch.qmu");
  const auto qm = std::find(tried.begin(), tried.end(), "Unitsearch: nosuch.qm");
  ASSERT_NE(qm, tried.end());
  ASSERT_NE(qm + 1, tried.end());
  EXPECT_EQ(qm[1], "Unitsearch: nosuch.pas");
  EXPECT_LT(last_tried, fatal);
}

TEST_F(RoadTest, AMissingUnitHoldsBackOnlyWhyItsFilesWereRefused) {
  // Tried files are not shown: the search lines are not made at all, but
  // why a compiled unit that was found could not be used is printed just
  // before the fatal message.
  status.verbosity_mask &= ~static_cast<int32_t>(level_tried);
  write("nosuch.qmu", "this is no compiled unit, only text long enough for a header");
  EXPECT_THROW(parser::compile(write("prog.pas", "program prog; uses nosuch; begin end.")), ECompilerAbort);
  size_t refused = 0, fatal = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i].text;
    EXPECT_EQ(t.rfind("Unitsearch: ", 0), std::string::npos) << t;
    if (t.find("QMU Invalid Header") != std::string::npos) refused = i;
    if (t.find("Can't find unit nosuch used by prog") != std::string::npos) fatal = i;
  }
  ASSERT_NE(fatal, 0u);
  EXPECT_EQ(refused + 1, fatal);
}

TEST_F(RoadTest, TheSystemUnitMakesTheBuiltInTypes) {
  parser::compile(write("prog.pas", "begin end."));
  ASSERT_NE(systemunit, nullptr);
  // The built-in names and the declared ones are in its interface.
  for (const char* name : {"LONGINT", "BYTE", "HRESULT", "TTYPEKIND", "INTEGER"})
    EXPECT_NE(loaded("SYSTEM")->interface_table->find(name), nullptr) << name;
}

// ---------------------------------------------------------------------------
// Module records

TEST_F(RoadTest, UsedUnitEntriesTakeTheChecksumsOfCompiledUnits) {
  tqmumodule done(nullptr, "done", "", true);
  done.full_checksum = 1;
  done.interface_checksum = 2;
  done.indirect_checksum = 3;
  done.load_state = TModuleLoadState::Compiled;
  tused_unit seen(&done, true, true, nullptr);
  EXPECT_EQ(seen.checksum_seen, 1u);
  EXPECT_EQ(seen.interface_checksum_seen, 2u);
  EXPECT_EQ(seen.indirect_checksum_seen, 3u);
  done.load_state = TModuleLoadState::Compile;
  tused_unit compiling(&done, true, true, nullptr);
  EXPECT_EQ(compiling.checksum_seen, 0u);
  EXPECT_EQ(compiling.interface_checksum_seen, 0u);
  EXPECT_EQ(compiling.indirect_checksum_seen, 0u);
}

TEST_F(RoadTest, FlagDependentSkipsTheCallerAndSecondCompiles) {
  tqmumodule used(nullptr, "used", "", true);
  tqmumodule caller(nullptr, "caller", "", true);
  tqmumodule compiled(nullptr, "compiled", "", true);
  tqmumodule second(nullptr, "second", "", true);
  caller.load_state = TModuleLoadState::Compile;
  compiled.load_state = TModuleLoadState::Compiled;
  second.load_state = TModuleLoadState::Second_Compile;
  for (tmodule* m : {&caller, &compiled, &second}) used.adddependency(m);
  tmodule* saved = current_module;
  current_module = &used;
  used.flagdependent(&caller);
  current_module = saved;
  EXPECT_FALSE(caller.reload_pending);
  EXPECT_TRUE(compiled.reload_pending);
  EXPECT_FALSE(second.reload_pending);
  EXPECT_TRUE(said("No reload, is caller: CALLER"));
  EXPECT_TRUE(said("No reload, already in second compile: SECOND"));
  EXPECT_TRUE(said("Flag for reload: COMPILED"));
}

TEST_F(RoadTest, ResetKeepsTheIdentityAndTheLoadState) {
  tqmumodule m(nullptr, "keep", "keep.pas", true);
  m.load_state = TModuleLoadState::Compile;
  m.compile_needed = true;
  m.interface_done = true;
  m.parsing_interface = false;
  m.module_flags = 1u << modflag_init;
  m.hint_options.include(hint_platform);
  m.addusedunit(&m, true, nullptr);
  const int32_t generation = generation_counter;
  m.reset();
  EXPECT_EQ(m.upper_name, "KEEP");
  EXPECT_EQ(m.main_source_file, "keep.pas");
  EXPECT_EQ(m.load_state, TModuleLoadState::Compile);
  EXPECT_FALSE(m.compile_needed);
  EXPECT_FALSE(m.interface_done);
  EXPECT_TRUE(m.parsing_interface);
  EXPECT_EQ(m.module_flags, 0u);
  EXPECT_TRUE(m.hint_options.empty());
  EXPECT_TRUE(m.used_unit_list.empty());
  EXPECT_EQ(generation_counter, generation + 1);
}

// ---------------------------------------------------------------------------
// Exports

TEST_F(RoadTest, TheBaseExportGeneratorReportsOnce) {
  texportlib base;
  base.preparelib("lib");
  base.generatelib();
  base.exportprocedure(std::make_unique<texported_item>());
  EXPECT_EQ(status.error_count, 1);
  EXPECT_TRUE(said("Creation of Dynamic/Shared Libraries not supported"));
  // The names given to the base are only kept.
  base.setinitname(nullptr, "INIT");
  base.setfininame(nullptr, "FINI");
  EXPECT_EQ(base.init_name, "INIT");
  EXPECT_EQ(base.fini_name, "FINI");
  EXPECT_EQ(status.error_count, 1);
}

// The Linux generator keeps the exports sorted by name (letter case
// counts), each name once; the linker gets them newest first.
TEST_F(RoadTest, LinuxExportsAreSortedAndNamedOnce) {
  ASSERT_EQ(target_info.system, system_aarch64_linux);
  auto* unix_lib = dynamic_cast<texportlibunix*>(exportlib.get());
  ASSERT_NE(unix_lib, nullptr);
  unix_lib->preparelib("Program");
  for (const char* name : {"b", "a", "B", "c", "a", "c", "b"}) exportname(name, texportoptions{});
  // The duplicates of the first, the last and a middle name in order.
  std::vector<std::string> duplicates;
  for (const std::string& t : lines.texts())
    if (t.find("Duplicate exported function name") != std::string::npos) duplicates.push_back(t);
  EXPECT_EQ(duplicates, (std::vector<std::string>{"Duplicate exported function name \"a\"",
                                                  "Duplicate exported function name \"c\"",
                                                  "Duplicate exported function name \"b\""}));
  std::vector<std::string> items;
  for (const texported_item* hp : zrk::items<texported_item>(unix_lib->exported_items)) {
    items.push_back(hp->export_name);
    EXPECT_TRUE(hp->export_options.contains(export_by_name));
    EXPECT_TRUE(hp->export_is_var);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"B", "a", "b", "c"}));
  unix_lib->generatelib();
  std::vector<std::string> exported;
  for (const std::string& n : strings(unix_lib->exportednames)) exported.push_back(n);
  EXPECT_EQ(exported, (std::vector<std::string>{"c", "b", "a", "B"}));
}

TEST_F(RoadTest, LinuxExportsHaveNoIndex) {
  exportprocsym(nullptr, "Foo", 3, texportoptions{export_by_index});
  EXPECT_TRUE(said("Cannot export with index under Linux"));
  EXPECT_EQ(static_cast<texportlibunix*>(exportlib.get())->exported_items.count(), 0);
}

// Windows numbers its exports: an index given is kept (1 to 65535), the
// exports without one take the lowest free indexes, the one added last
// first; afterwards the list is in index order.  An index given twice
// leaves no exports at all.
constexpr int32_t noindex = INT32_MIN;

struct WinExportsCase {
  const char* name;
  std::vector<std::pair<std::string, int32_t>> exports;  // noindex: none given
  std::vector<std::pair<std::string, int32_t>> numbered;
  std::vector<std::string> messages;
};

class WindowsExports : public RoadTest, public ::testing::WithParamInterface<WinExportsCase> {};

TEST_P(WindowsExports, AreNumbered) {
  TExportLibWin lib;
  lib.preparelib("mylib");
  testsupport::MessageCapture numbered{true};
  status.show_numbers = true;
  for (const auto& [name, index] : GetParam().exports) {
    auto hp = std::make_unique<texported_item>();
    hp->export_name = name;
    hp->export_options.include(export_by_name);
    if (index != noindex) hp->export_options.include(export_by_index);
    hp->export_index = index == noindex ? 0 : index;
    lib.exportprocedure(std::move(hp));
  }
  lib.generatelib();
  status.show_numbers = false;
  std::vector<std::string> messages;
  for (const testsupport::CapturedMessage& m : numbered.lines())
    if (m.level & level_error) messages.push_back(tostr(m.nr) + " " + m.text);
  EXPECT_EQ(messages, GetParam().messages);
  std::vector<std::pair<std::string, int32_t>> got;
  for (const texported_item* hp : zrk::items<texported_item>(lib.exported_items))
    got.emplace_back(hp->export_name, hp->export_index);
  EXPECT_EQ(got, GetParam().numbered);
  EXPECT_TRUE(lib.indexedlist.empty());
  EXPECT_TRUE(lib.nonindexedlist.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsExports,
    ::testing::Values(
        WinExportsCase{
            "GivenAndFree", {{"A", 3}, {"B", noindex}, {"C", noindex}}, {{"C", 1}, {"B", 2}, {"A", 3}}, {}},
        WinExportsCase{"FreeIndexesBetweenGivenOnes",
                       {{"X", noindex}, {"G2", 2}, {"Y", noindex}, {"G5", 5}, {"G3", 3}, {"Z", noindex}},
                       {{"Z", 1}, {"G2", 2}, {"G3", 3}, {"Y", 4}, {"G5", 5}, {"X", 6}},
                       {}},
        WinExportsCase{"AGap", {{"four", 4}, {"one", 1}}, {{"one", 1}, {"four", 4}}, {}},
        WinExportsCase{
            "IndexRange",
            {{"above", 0x10000}, {"zero", 0}, {"max", 0xFFFF}, {"neg", -1}, {"free", noindex}},
            {{"free", 1}, {"max", 0xFFFF}},
            {"3010 Invalid index for exported function", "3010 Invalid index for exported function",
             "3010 Invalid index for exported function"}},
        WinExportsCase{"AnIndexTwice",
                       {{"a", 2}, {"b", 2}, {"c", noindex}, {"d", 7}, {"e", 7}},
                       {},
                       {"3009 Duplicate exported function index 7"}},
        // Names are compared as bytes: "a" and "A" are two exports.
        WinExportsCase{"ANameTwice",
                       {{"a", noindex}, {"A", noindex}, {"a", 5}},
                       {{"A", 1}, {"a", 2}},
                       {"3008 Duplicate exported function name \"a\""}}),
    [](const ::testing::TestParamInfo<WinExportsCase>& i) { return std::string(i.param.name); });

// With exports going to the module-definition file (-WD), each entry adds
// its line, the export name (or the name as written) and the internal name
// without a leading underscore; the file is written at the clause's end.
TEST_F(RoadTest, ExportsGoToTheModuleDefinitionFile) {
  ASSERT_NE(deffile, nullptr);
  usedeffileforexports = true;
  parser::compile(write("lib.pas",
                        "library lib;\nprocedure p; begin end;\nprocedure q; begin end;\n"
                        "exports p, q name 'other';\nbegin\nend.\n"));
  usedeffileforexports = false;
  std::ifstream in(deffile->defname);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"", "EXPORTS", "\tother=P$LIB_$$_Q", "\tp=P$LIB_$$_P"}));
}

// What an exports clause names: routines (under their name, a name given,
// or with an index), variables and errors for what cannot be exported.
struct ExportsCase {
  const char* name;
  const char* clause;
  std::vector<std::string> exported;  // the export names, sorted
  std::vector<int32_t> messages;      // the numbers of the messages shown
};

class ExportsClause : public RoadTest, public ::testing::WithParamInterface<ExportsCase> {};

TEST_P(ExportsClause, ExportsWhatItNames) {
  const std::string source =
      std::string(
          "library lib;\n"
          "var v: longint;\n"
          "procedure p; begin end;\n"
          "function q(a: longint): longint; cdecl; begin q := a; end;\n"
          "procedure o(a: longint); overload; begin end;\n"
          "procedure o(a: char); overload; begin end;\n"
          "procedure r; public name 'r_pub'; begin end;\n"
          "procedure nested;\n"
          "  procedure inner; begin end;\n") +
      (std::string(GetParam().name) == "InsideARoutine" ? GetParam().clause : "") + "begin end;\n" +
      (std::string(GetParam().name) == "InsideARoutine" ? "" : GetParam().clause) + "\nbegin\nend.\n";
  const std::string file = write("lib.pas", source);
  testsupport::MessageCapture numbered{true};
  status.show_numbers = true;
  if (GetParam().messages.empty())
    parser::compile(file);
  else
    EXPECT_THROW(parser::compile(file), ECompilerAbort);
  status.show_numbers = false;
  std::vector<int32_t> numbers;
  for (const testsupport::CapturedMessage& m : numbered.lines())
    if ((m.level & (level_fatal | level_error)) && m.nr != 10026) numbers.push_back(m.nr);
  EXPECT_EQ(numbers, GetParam().messages);
  std::vector<std::string> exported;
  for (const texported_item* hp :
       zrk::items<texported_item>(static_cast<texportlibunix*>(exportlib.get())->exported_items))
    exported.push_back(hp->export_name);
  EXPECT_EQ(exported, GetParam().exported);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ExportsClause,
    ::testing::Values(ExportsCase{"RoutinesUnderTheirNames", "exports p, q;", {"p", "q"}, {}},
                      ExportsCase{"AGivenName", "exports p name 'other', p;", {"other", "p"}, {}},
                      // A routine with a public name goes out under every name it has.
                      ExportsCase{"AllNamesOfAPublicRoutine", "exports r;", {"P$LIB_$$_R", "r_pub"}, {}},
                      ExportsCase{"AVariableUnderItsName", "exports v;", {"v"}, {}},
                      ExportsCase{"TwiceTheSameName", "exports p, q name 'p';", {"p"}, {3008}},
                      ExportsCase{"AnIndexIsRefused", "exports p index 3;", {}, {3163}},
                      ExportsCase{"AnIndexOutOfRange", "exports p index 2147483648;", {}, {4109, 3163}},
                      ExportsCase{"AnOverloadedRoutine", "exports o;", {}, {3056}},
                      ExportsCase{"AConstant", "const k = 1; exports k;", {}, {3056}},
                      ExportsCase{"AnUnknownName", "exports nosuch, p;", {"p"}, {5000}},
                      ExportsCase{"InsideARoutine", "exports p;", {}, {3000}}),
    [](const ::testing::TestParamInfo<ExportsCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Resource strings

TEST(ResourceStringHash, ElfStyleOverTheValueBytes) {
  struct trow {
    std::vector<uint8_t> value;
    uint32_t hash;
  };
  const std::string text = "resource strings are hashed";
  const trow rows[] = {
      {{'a', 'b', 'c'}, 26499},
      {{}, 0xFFFFFFFFu},
      {std::vector<uint8_t>(text.begin(), text.end()), 91842868},
      {std::vector<uint8_t>(9, 0xFF), 69615},
  };
  for (const trow& r : rows) EXPECT_EQ(TResourceStringItem::calchash(r.value), r.hash);
}

TEST_F(RoadTest, ResourceStringsAreCollectedInterfaceFirst) {
  tqmumodule m(nullptr, "MyUnit", "", true);
  addloadedunit(&m);
  m.interface_table = std::make_unique<tglobalsymtable>("MYUNIT", m.load_index);
  m.implementation_table = std::make_unique<tstaticsymtable>("MYUNIT", m.load_index);
  tdef* def = generrordef.get();
  m.implementation_table->insert(cconstsym.create_string("Later", constresourcestring, "b", def));
  m.interface_table->insert(cconstsym.create_string("Hello", constresourcestring, "abc", def));
  m.interface_table->insert(cconstsym.create_string("Plain", conststring, "x", def));
  tmodule* saved = current_module;
  current_module = &m;
  TSymtablestack stack;
  TSymtablestack* savedstack = symtablestack;
  symtablestack = &stack;
  // (The table and the file, which need the system unit, are checked by
  // compiled programs: tests/modules/cli/resourcestrings.test.)
  Tresourcestrings rs;
  rs.registerresourcestrings();
  symtablestack = savedstack;
  current_module = saved;
  loaded_units->remove(&m);
  std::vector<std::string> names;
  for (const TResourceStringItem* i : items<TResourceStringItem>(rs.rs_list)) names.push_back(i->rs_name);
  EXPECT_EQ(names, (std::vector<std::string>{"myunit.hello", "myunit.later"}));
  auto* hello = static_cast<TResourceStringItem*>(rs.rs_list.first());
  EXPECT_EQ(hello->rs_length, 3);
  EXPECT_EQ(hello->rs_hash, 26499u);
}

TEST_F(RoadTest, AModuleWithoutResourceStringsIsNotFlagged) {
  tqmumodule m(nullptr, "None", "", true);
  m.implementation_table = std::make_unique<tstaticsymtable>("NONE", 0);
  tmodule* saved = current_module;
  current_module = &m;
  TSymtablestack stack;
  TSymtablestack* savedstack = symtablestack;
  symtablestack = &stack;
  generateresourcestrings();
  symtablestack = savedstack;
  current_module = saved;
  EXPECT_EQ(m.module_flags & (1u << modflag_resourcestrings), 0u);
}

}  // namespace
}  // namespace zrk
