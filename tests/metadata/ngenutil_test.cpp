// The module start-up tables (INITFINAL with units that have and lack
// initialisation and finalisation, the tables that exist even when empty,
// thread-variable lists), the main routine and its stubs, and the storage
// of global variables; checked as text and as the bytes, symbol sizes and
// relocations GNU as makes of them.
#include "metadata/ngenutil.h"

#include "asmlist/cnstfixture.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/version.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

using namespace zrk;
using namespace zrk::gastest;

namespace {

// The fixture builds a program module with fake used units, lets cnodeutils write its tables into
// the shared al_globals list, and then checks that list. A test calls start_builder_module first,
// then used_unit for each unit, in the order in which the table should name them. Checks on the
// text run on any machine; those on bytes, symbols and relocations follow a have_cross_tools
// guard.
class StartupTablesTest : public cnsttest::TypedConstTest {
 protected:
  // Clearing the vector drops plain pointers and deletes no unit.
  void TearDown() override {
    usedunits_.clear();
    cnsttest::TypedConstTest::TearDown();
  }

  // A used unit with its two tables and, for each flag, the routine its
  // INITFINAL entry names.
  tmodule* used_unit(const std::string& name, bool init, bool final) {
    // The unit is described twice over: its module flags say that it has a routine, and a routine
    // definition in its implementation table carries the matching name. The two are set separately
    // from the same arguments, so a test can break the pairing by passing false and setting a flag
    // by hand. The names are mangled from the interface table although the routines are stored in
    // the implementation table.
    auto* m = new tmodule(nullptr, name, path(lower(name) + ".pas"), true);
    m->setmodulename(name);
    addloadedunit(m);
    m->interface_table = std::make_unique<tglobalsymtable>(name, m->load_index);
    m->implementation_table = std::make_unique<tstaticsymtable>(name, m->load_index);
    if (init) add_routine(m, make_mangledname("INIT$", m->interface_table.get(), ""), "INIT");
    if (final) add_routine(m, make_mangledname("FINALIZE$", m->interface_table.get(), ""), "FINALIZE");
    // module_flags is a bit set and the modflag_ values are bit positions, hence the shift.
    if (init) m->module_flags |= 1U << modflag_init;
    if (final) m->module_flags |= 1U << modflag_final;
    usedunits->concat(new tused_unit(m, false, true, nullptr));
    usedunits_.push_back(m);
    return m;
  }
  // Links symbol and definition both ways, through procsym and procdeflist, and sets the mangled
  // name outright so that it is exactly the name the INITFINAL entry refers to.
  static tprocdef* add_routine(tmodule* m, const std::string& mangled, const std::string& symname) {
    auto* ps = cprocsym.create(symname);
    m->implementation_table->insert(ps);
    tprocdef* pd = cprocdef.create(1, false);
    m->implementation_table->insertdef(pd);
    pd->procsym = ps;
    ps->procdeflist.add(pd);
    pd->setmangledname(mangled);
    return pd;
  }

  TAsmList& globals() { return current_asmdata->list(al_globals); }
  // The symbol table of the assembled global data: name -> size.
  std::string symbol_sizes() { return readelf({"-s"}); }

  std::vector<tmodule*> usedunits_;
};

TEST_F(StartupTablesTest, InitFinalListsTheUnitsWithInitialisationOrFinalisationInOrder) {
  start_builder_module();
  tmodule* a = used_unit("UA", true, true);
  // UB has neither flag and must leave no gap: UC follows UA directly, at index 1.
  used_unit("UB", false, false);
  tmodule* c = used_unit("UC", false, true);
  std::unique_ptr<tinitfinallist> list = cnodeutils->get_init_final_list();
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ((*list)[0].module, a);
  EXPECT_EQ((*list)[0].initfunc, "INIT$_$UA");
  EXPECT_EQ((*list)[0].finifunc, "FINALIZE$_$UA");
  EXPECT_EQ((*list)[1].module, c);
  // A unit with only one of the two routines still gets an entry, with an empty name for the
  // other; the table turns that into a nil pointer.
  EXPECT_EQ((*list)[1].initfunc, "");
  EXPECT_EQ((*list)[1].finifunc, "FINALIZE$_$UC");
  // The list is handed back by move, so it can't be used after this call.
  cnodeutils->release_init_final_list(std::move(list));
  expect_internalerror(2017051901, [&] { cnodeutils->release_init_final_list(nullptr); });
}

TEST_F(StartupTablesTest, InitFinalTableOfAProgramWithTwoUnits) {
  start_builder_module();
  used_unit("UA", true, true);
  used_unit("UB", false, false);
  used_unit("UC", false, true);
  cnodeutils->insertinitfinaltable();
  const std::string text = tree_text(globals());
  const Lines lines = split_lines(text);
  const auto from = std::find(lines.begin(), lines.end(), "INITFINAL:");
  ASSERT_NE(from, lines.end()) << text;
  // The header is two quads, the entry count 2 and a 0. Then come two pointers per unit,
  // initialisation before finalisation. The fourth line compared is UC's missing initialisation,
  // written as a plain 0.
  EXPECT_EQ(Lines(from + 1, from + 5),
            (Lines{"\t.quad\t2,0", "\t.quad\tINIT$_$UA", "\t.quad\tFINALIZE$_$UA", "\t.quad\t0"}));
  // The routines of the other units are recorded as imported: the two
  // routine symbols of UA and the one of UC.
  EXPECT_EQ(module_->foreign_symbol_refs.count(), 3);
  // The skip leaves the test at this point, so the text checks above have already run on a machine
  // without the tools.
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // 48 bytes in all: 16 of header and 16 for each of the two units. Only the little-endian count 2
  // shows. The pointers read as zero because AArch64 ELF relocations keep their addend in the
  // relocation entry, not in the data, so the targets have to be checked through the relocations
  // below.
  EXPECT_EQ(data_bytes(text, "INITFINAL"),
            "0200000000000000000000000000000000000000000000000000000000000000"
            "00000000000000000000000000000000");
  // objdump has to come after data_bytes, the only call here that is given the text to work on.
  const std::string relocs = objdump({"-r", "-j", ".data.n_INITFINAL"});
  // Entry i starts at 16 + 16 * i: UA has its pointers at 0x10 and 0x18, UC at 0x20 and 0x28.
  // Offset 0x20 must have no relocation, since a nil pointer needs none.
  EXPECT_NE(relocs.find("0000000000000010 R_AARCH64_ABS64   INIT$_$UA"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find("0000000000000018 R_AARCH64_ABS64   FINALIZE$_$UA"), std::string::npos) << relocs;
  EXPECT_NE(relocs.find("0000000000000028 R_AARCH64_ABS64   FINALIZE$_$UC"), std::string::npos) << relocs;
  EXPECT_EQ(relocs.find("0000000000000020"), std::string::npos) << "UC has no initialisation";
}

TEST_F(StartupTablesTest, ProgramsOwnInitialisationComesLastUnderItsLocalName) {
  start_builder_module();
  used_unit("UA", false, true);
  // The flag is set on the program module itself, without adding a routine, which is enough for an
  // entry in the list.
  module_->module_flags |= 1U << modflag_init;
  std::unique_ptr<tinitfinallist> list = cnodeutils->get_init_final_list();
  ASSERT_EQ(list->size(), 2U);
  EXPECT_EQ(list->back().module, module_);
  EXPECT_EQ(list->back().initfunc, make_mangledname("INIT$", module_->implementation_table.get(), ""));
  EXPECT_EQ(list->back().finifunc, "");
  cnodeutils->insert_init_final_table(*list);
  // The program's own routine is not searched among imported ones.
  EXPECT_EQ(module_->foreign_symbol_refs.count(), 1);
}

TEST_F(StartupTablesTest, NamedRoutineMissingInItsUnitIsAnInternalError) {
  start_builder_module();
  tmodule* m = used_unit("UA", false, false);
  // With the flag set, the table needs a routine that the unit's implementation table does not
  // hold.
  m->module_flags |= 1U << modflag_init;  // but no routine of that name
  expect_internalerror(2016041401, [&] { cnodeutils->insertinitfinaltable(); });
}

TEST_F(StartupTablesTest, TablesOfAProgramWithoutUnitsExistAndAreEmpty) {
  start_builder_module();
  cnodeutils->insertthreadvars();
  cnodeutils->insertinitfinaltable();
  cnodeutils->insertthreadvartablestable();
  cnodeutils->insertresourcetablestable();
  cnodeutils->insertwideinitstablestable();
  cnodeutils->insertresstrtablestable();
  cnodeutils->insertmemorysizes();
  cnodeutils->insertresourceinfo(false);
  // With no thread variable, insertthreadvars must leave its flag unset, and none of the other
  // calls may set one either.
  EXPECT_EQ(module_->module_flags, 0U);
  const std::string text = tree_text(globals());
  EXPECT_EQ(text.find("THREADVARLIST"), std::string::npos);
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  // The assembler must have nothing to report, and it has to run before symbol_sizes, which reads
  // the assembled object.
  ASSERT_EQ(assemble(text), "");
  const std::string syms = symbol_sizes();
  // Size is in bytes. INITFINAL has 16 because its header is two quads; the other tables have 8, a
  // count and its padding.
  struct Case {
    const char* symbol;
    int size;
    const char* section;
  };
  const Case cases[] = {
      {"INITFINAL", 16, ".data.n_INITFINAL"},
      {"ZRK_THREADVARTABLES", 8, ".data.n_ZRK_THREADVARTABLES"},
      {"ZRK_RESOURCESTRINGTABLES", 8, ".data.n_ZRK_RESOURCESTRINGTABLES"},
      {"ZRK_WIDEINITTABLES", 8, ".data.n_ZRK_WIDEINITTABLES"},
      {"ZRK_RESSTRINITTABLES", 8, ".data.n_ZRK_RESSTRINITTABLES"},
      {"__stklen", 8, ".data.n___stklen"},
      {"__heapsize", 8, ".data.n___heapsize"},
      {"__zrk_valgrind", 1, ".data.n___zrk_valgrind"},
      {"ZRK_RESLOCATION", 8, ".data.n_ZRK_RESLOCATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // Without this flag a symbol missing from the output would pass, as the size check in the loop
    // would never run.
    bool found = false;
    for (const std::string& l : split_lines(syms)) {
      // The leading space makes the match cover the whole last column, so a longer name that
      // merely ends in the symbol is not taken for it. The space before the size does the same
      // there: 8 does not match 48.
      const std::string tail = std::string(" ") + c.symbol;
      if (l.size() < tail.size() || l.substr(l.size() - tail.size()) != tail) continue;
      found = true;
      EXPECT_NE(l.find(" " + std::to_string(c.size) + " OBJECT  GLOBAL"), std::string::npos) << l;
    }
    EXPECT_TRUE(found) << syms;
    // Every count is 0, every pointer nil; the sizes are settings.
    if (std::string(c.symbol).rfind("__", 0) != 0) {
      // Two hex digits stand for a byte, so a table of 8 bytes is 16 zeros.
      EXPECT_EQ(data_bytes(text, c.symbol, c.section), std::string(2 * c.size, '0'));
    }
  }
}

TEST_F(StartupTablesTest, IdentificationTextHasNoTerminatingZero) {
  start_builder_module();
  cnodeutils->insertmemorysizes();
  const std::string text = tree_text(globals());
  const std::string ident = "ZRK " + full_version_string() + " [" + date_str + "] for aarch64 - Linux";
  EXPECT_NE(text.find("\t.ascii\t\"" + ident + "\""), std::string::npos) << text;
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  ASSERT_EQ(assemble(text), "");
  const std::string syms = symbol_sizes();
  // The symbol size equals the length of the text; a terminating zero would make it one larger.
  EXPECT_NE(syms.find(" " + std::to_string(ident.size()) + " OBJECT  LOCAL  DEFAULT"), std::string::npos)
      << syms;
  EXPECT_NE(readelf({"-S"}).find(".zrk"), std::string::npos);
}

TEST_F(StartupTablesTest, ThreadVariablesGetAListAndTheProgramTableCountsIt) {
  start_builder_module();
  tstaticvarsym* tv = cstaticvarsym.create("TV", vs_value, s32inttype, tvaroptions{vo_is_thread_var});
  module_->implementation_table->insert(tv);
  // This must run before insertthreadvartablestable, which refers to the list written here.
  cnodeutils->insertthreadvars();
  EXPECT_TRUE(module_->module_flags & (1U << modflag_threadvars));
  cnodeutils->insertthreadvartablestable();
  const std::string list = make_mangledname("THREADVARLIST", module_->implementation_table.get(), "");
  const Lines lines = tree_lines(globals());
  const auto at = std::find(lines.begin(), lines.end(), list + ":");
  ASSERT_NE(at, lines.end());
  // One entry: the variable's address, its size of 4 for a 32-bit integer, and 4 bytes of padding
  // to reach the next multiple of 8. A zero quad follows the entry.
  EXPECT_EQ(Lines(at + 1, at + 5),
            (Lines{"\t.quad\t" + tv->mangledname(), "\t.long\t4", "\t.byte\t0,0,0,0", "\t.quad\t0"}));
  const auto table = std::find(lines.begin(), lines.end(), "ZRK_THREADVARTABLES:");
  ASSERT_NE(table, lines.end());
  // The count is a 32-bit 1 padded to 8 bytes, and the list is reached through its $indirect
  // symbol rather than directly.
  EXPECT_EQ(Lines(table + 1, table + 4),
            (Lines{"\t.long\t1", "\t.byte\t0,0,0,0", "\t.quad\t" + list + "$indirect"}));
}

// ---------------------------------------------------------------------------
// Global variables

TEST_F(StartupTablesTest, GlobalVariablesGetUninitialisedStorage) {
  start_builder_module();
  tstaticvarsym* v = cstaticvarsym.create("V", vs_value, s64inttype, tvaroptions{vo_is_public});
  module_->implementation_table->insert(v);
  tstaticvarsym* tv = cstaticvarsym.create("TV", vs_value, s32inttype, tvaroptions{vo_is_thread_var});
  module_->implementation_table->insert(tv);
  cnodeutils->insertbssdata(v);
  cnodeutils->insertbssdata(tv);
  const std::string text = tree_text(globals());
  if (!have_cross_tools()) GTEST_SKIP() << "no aarch64 GNU tools";
  ASSERT_EQ(assemble(text), "") << text;
  const std::string syms = symbol_sizes();
  for (const std::string& l : split_lines(syms)) {
    if (l.find(v->mangledname()) != std::string::npos) {
      EXPECT_NE(l.find(" 8 OBJECT  GLOBAL"), std::string::npos) << l;
    }
    // A thread variable keeps a slot of 8 bytes before its value and is
    // aligned to 8; a variable of a program is private to its module.
    if (l.find(tv->mangledname()) != std::string::npos) {
      // V fills bytes 0 to 7, so TV starts at 8 with no gap. Its size is 12: the 8-byte slot plus
      // the 4 bytes of the value.
      EXPECT_NE(l.find("0000000000000008    12 OBJECT  GLOBAL HIDDEN"), std::string::npos) << l;
    }
  }
  const std::string sections = readelf({"-S"});
  // NOBITS means that the section takes no room in the object file. Its size, 0x14, is 20 bytes: 8
  // for V and 12 for TV. The last 8 is the alignment.
  EXPECT_NE(sections.find("NOBITS          0000000000000000 000040 000014 00  WA  0   0  8"),
            std::string::npos)
      << sections;
}

// ---------------------------------------------------------------------------
// The main routine

TEST_F(StartupTablesTest, MainRoutineAndItsStubs) {
  start_builder_module();
  // Level and alias are expected results, not inputs; only potype is passed to
  // create_main_procdef.
  struct Case {
    tproctypeoption potype;
    uint8_t level;
    bool alias;
  };
  const Case cases[] = {
      {potype_program_init, 1, true}, {potype_main_stub, 2, false}, {potype_library_main_stub, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.potype));
    // Each pass makes a new symbol, so a procdeflist count of 1 shows that create_main_procdef
    // added its definition exactly once. With a shared symbol the count would grow from pass to
    // pass.
    auto* ps = cprocsym.create("main");
    module_->implementation_table->insert(ps, false);
    tprocdef* pd = cnodeutils->create_main_procdef("PASCALMAIN", c.potype, ps);
    EXPECT_EQ(pd->parast_level(), c.level);
    EXPECT_EQ(pd->procsym, ps);
    EXPECT_EQ(ps->procdeflist.count(), 1);
    EXPECT_TRUE(pd->routine_options.contains(po_global));
    EXPECT_TRUE(pd->routine_options.contains(po_hascallingconvention));
    EXPECT_EQ(pd->calling_convention, pocall_stdcall);
    EXPECT_EQ(pd->routine_kind, c.potype);
    EXPECT_FALSE(pd->getforwarddef());
    EXPECT_EQ(pd->mangledname(), "PASCALMAIN");
    // The mangled name is PASCALMAIN in all three cases, but only the program's main routine also
    // records it among its alias names.
    EXPECT_EQ(pd->alias_names.find("PASCALMAIN") != nullptr, c.alias);
  }
  EXPECT_FALSE(cnodeutils->force_init());
  EXPECT_FALSE(cnodeutils->force_final());
}

}  // namespace
