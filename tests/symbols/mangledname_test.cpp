// Assembler names of symbols (scope chains, programs, nested routines and
// types, the CRC forms of long chains and long names, the Darwin prefix),
// names of routines imported from libraries, and the small helpers of the
// symbol layer.
#include <cstring>
#include <functional>

#include "core/cutils.h"
#include "core/systems.h"
#include "core/widestr.h"
#include "symbols/symutil.h"
#include "symfixture.h"
#include "typerules/psystem.h"

using namespace zrk;
using namespace zrk::symtest;

namespace {

// A unit U (interface and implementation tables) and, on demand, a program
// PROG; routines and records are placed in the table given.
class MangledName : public SymbolTest {
 protected:
  // The base set-up runs first because enter_module needs its state. Both tables take the unit's
  // load_index, and only the interface table is put on the stack, so a definition that registers
  // itself goes there unless a test opens another table.
  void SetUp() override {
    SymbolTest::SetUp();
    // Tests switch targets through set_target or write target_info.system directly, so the whole
    // structure is copied here and put back in TearDown.
    saved_target_ = target_info;
    unit = enter_module("U");
    unit->module_is_unit = true;
    unit->interface_table = std::make_unique<tglobalsymtable>("U", unit->load_index);
    unit->implementation_table = std::make_unique<tstaticsymtable>("U", unit->load_index);
    stack_.push(unit->interface_table.get());
    symtablestack = &stack_;
  }

  // main_module may point into program_, so it is cleared before program_ is released, and both
  // happen before the base class takes down the shared state.
  void TearDown() override {
    main_module = nullptr;
    target_info = saved_target_;
    program_.reset();
    SymbolTest::TearDown();
  }

  TSymtable* intf() const { return unit->interface_table.get(); }

  // A routine without parameters declared in `where`.
  tprocdef* routine(TSymtable* where, const std::string& name) {
    // The routine sits one level deeper than the table that declares it, so one placed in another
    // routine's local_table is nested below that routine.
    auto* pd = cprocdef.create(static_cast<uint8_t>(where->level + 1), false);
    where->insertdef(pd);
    // Symbol and definition are linked both ways: the symbol lists the definition, and the
    // definition points back to the symbol that gives it its name. The expected names show that
    // name in upper case, Foo as FOO.
    auto* ps = cprocsym.create(name);
    ps->procdeflist.add(pd);
    pd->procsym = ps;
    where->insert(ps);
    return pd;
  }

  // A record type declared in `where`.
  trecorddef* record(TSymtable* where, const std::string& name) {
    // A record definition registers itself in the open table. A temporary stack holding just
    // `where` makes that table its owner, and the scope chains in the expected names follow this
    // ownership outwards.
    TSymtablestack only;
    only.push(where);
    TSymtablestack* saved = symtablestack;
    symtablestack = &only;
    auto* rd = crecorddef.create(name, new trecordsymtable(name, 0, 1));
    // An empty name leaves the record without a type symbol. It still belongs to `where`, which is
    // how NestedNames gets an anonymous scope between two named ones.
    if (!name.empty()) where->insert(ctypesym.create(name, rd));
    // `only` is a local object, so the global pointer must be put back before the function
    // returns.
    symtablestack = saved;
    return rd;
  }

  // The main module: a program PROG with its implementation table.
  TSymtable* program_table() {
    // A second call replaces the program made by the first, and tables returned earlier die with
    // it. Callers therefore use the result at once or ask again.
    program_ = std::make_unique<tmodule>(nullptr, "PROG", "prog.pas", false);
    program_->implementation_table = std::make_unique<tstaticsymtable>("PROG", program_->load_index);
    main_module = program_.get();
    return program_->implementation_table.get();
  }

  tmodule* unit = nullptr;

 private:
  tsysteminfo saved_target_;
  TSymtablestack stack_;
  // Owns the module that main_module points to once program_table has run.
  std::unique_ptr<tmodule> program_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Golden names

TEST_F(MangledName, UnitProgramAndPrefix) {
  struct Case {
    const char* what;
    // A function and not a table pointer, so that a program is built only when its case is
    // reached. The unit cases before it run while main_module is still unset.
    std::function<TSymtable*()> table;
    const char* prefix;
    const char* suffix;
    const char* expected;
  };
  // With a prefix, "RTTI" + "_$" + "U" + "_$$_" + "TFOO" gives RTTI_$U_$$_TFOO. An empty prefix
  // drops its "_$", and an empty suffix drops the "_$$_" separator too, which leaves the bare
  // module name U.
  const Case cases[] = {
      {"interface", [&] { return intf(); }, "", "X", "U_$$_X"},
      {"implementation", [&] { return unit->implementation_table.get(); }, "", "X", "U_$$_X"},
      {"type prefix", [&] { return intf(); }, "RTTI", "TFOO", "RTTI_$U_$$_TFOO"},
      {"no suffix", [&] { return intf(); }, "", "", "U"},
      {"program", [&] { return program_table(); }, "", "X", "P$PROG_$$_X"},
      {"program with prefix", [&] { return program_table(); }, "INIT", "def00000003", "INIT_$P$PROG_$$_def00000003"},
  };
  for (const Case& c : cases) EXPECT_EQ(make_mangledname(c.prefix, c.table(), c.suffix), c.expected) << c.what;
}

// The program comes last because program_table changes main_module, and the two unit names are to
// be made without a main module.
TEST_F(MangledName, TheSameRoutineInAUnitAndInAProgram) {
  EXPECT_EQ(routine(intf(), "Foo")->mangledname(), "U_$$_FOO");
  EXPECT_EQ(routine(unit->implementation_table.get(), "Bar")->mangledname(), "U_$$_BAR");
  EXPECT_EQ(routine(program_table(), "Foo")->mangledname(), "P$PROG_$$_FOO");
}

// Being the main module is not enough for the P$ mark: a unit in that role keeps its plain name.
TEST_F(MangledName, AUnitThatIsTheMainModuleHasNoProgramMark) {
  main_module = unit;
  EXPECT_EQ(make_mangledname("", unit->implementation_table.get(), "X"), "U_$$_X");
}

// A nested scope replaces the plain module part U by U$_$ and the chain, outermost first. A
// routine adds its name, joined to the next by "_", while a record adds its name and "_$_". The
// record table of TOuter thus gives U$_$ + TOUTER_$_ + _$$_ + X, where the two underscores meet.
TEST_F(MangledName, NestedRoutinesAndTypes) {
  tprocdef* foo = routine(intf(), "Foo");
  tprocdef* bar = routine(foo->local_table, "Bar");
  trecorddef* outer = record(intf(), "TOuter");
  trecorddef* inner = record(outer->symtable.get(), "TInner");
  tprocdef* method = routine(outer->symtable.get(), "Run");
  EXPECT_EQ(make_mangledname("", bar->local_table, "X"), "U$_$FOO_BAR_$$_X");
  EXPECT_EQ(make_mangledname("", bar->param_table.get(), "X"), "U$_$FOO_BAR_$$_X") << "parameter table";
  EXPECT_EQ(make_mangledname("", foo->local_table, ""), "U$_$FOO");
  EXPECT_EQ(make_mangledname("", outer->symtable.get(), "X"), "U$_$TOUTER_$__$$_X");
  EXPECT_EQ(make_mangledname("", inner->symtable.get(), "X"), "U$_$TOUTER_$_TINNER_$__$$_X");
  EXPECT_EQ(make_mangledname("", method->local_table, "X"), "U$_$TOUTER_$_RUN_$$_X") << "routine in a method";
  // A routine's own name is the suffix, and its scope is the table that declares it. RUN therefore
  // follows "_$$_" here, but is part of the chain when a table inside the routine is named.
  EXPECT_EQ(method->mangledname(), "U$_$TOUTER_$__$$_RUN");
  EXPECT_EQ(foo->mangledname(), "U_$$_FOO");
  EXPECT_EQ(bar->mangledname(), "U$_$FOO_$$_BAR");
}

TEST_F(MangledName, LongRoutineChainsBecomeTheirCrcAtEachLevel) {
  // AAA..._BBB... is 111 characters: shortened; the outer routine's part
  // then goes in front of the shortened chain.
  tprocdef* c = routine(intf(), std::string(30, 'C'));
  tprocdef* a = routine(c->local_table, std::string(60, 'A'));
  tprocdef* b = routine(a->local_table, std::string(50, 'B'));
  // 30 + 1 + 60 makes 91 characters, which is within the limit of 100, so this chain stays
  // readable.
  EXPECT_EQ(make_mangledname("", a->local_table, "X"), "U$_$" + std::string(30, 'C') + "_" + std::string(60, 'A') + "_$$_X");
  // The chain is built from the inside out. A and B give 60 + 1 + 50 = 111 characters and become
  // "$CRC" with eight digits, 12 characters; adding C makes 30 + 1 + 12 = 43, which needs no
  // further shortening.
  EXPECT_EQ(make_mangledname("", b->local_table, "X"), "U$_$" + std::string(30, 'C') + "_$CRC93C0EC70_$$_X");
  // With a longer outer part (95 + 1 + 12 = 108 characters) the check
  // shortens the chain again.
  tprocdef* c2 = routine(intf(), std::string(95, 'C'));
  tprocdef* a2 = routine(c2->local_table, std::string(60, 'A'));
  tprocdef* b2 = routine(a2->local_table, std::string(50, 'B'));
  // The second CRC is taken over a chain that already holds the first one, so checking just once
  // at the end would give a different name.
  EXPECT_EQ(make_mangledname("", b2->local_table, "X"), "U$_$$CRCEAF1E828_$$_X");
  // A chain of exactly 100 characters is kept.
  tprocdef* e = routine(intf(), std::string(49, 'E'));
  tprocdef* f = routine(e->local_table, std::string(50, 'F'));
  // 49 + 1 + 50 is exactly 100, so the limit itself is still allowed.
  EXPECT_EQ(make_mangledname("", f->local_table, ""), "U$_$" + std::string(49, 'E') + "_" + std::string(50, 'F'));
}

TEST_F(MangledName, LongNamesEndInTheCrcOfTheWholeName) {
  trecorddef* outer = record(intf(), std::string(120, 'O'));
  trecorddef* inner = record(outer->symtable.get(), std::string(120, 'I'));
  // A shortened name keeps its first 243 characters and ends in the 12 characters of the CRC, 255
  // in all. The front is 4 + 120 + 3 + 116 = 243 characters, so the cut falls inside the inner
  // record's name and the suffix is lost from the readable part.
  const std::string front = "U$_$" + std::string(120, 'O') + "_$_" + std::string(116, 'I');
  const std::string a = make_mangledname("", inner->symtable.get(), std::string(99, 'M') + "A");
  const std::string b = make_mangledname("", inner->symtable.get(), std::string(99, 'M') + "B");
  EXPECT_EQ(a, front + "$CRC787F29C3");
  EXPECT_EQ(b, front + "$CRCE1767879");
  EXPECT_EQ(a.size(), 255u);
  EXPECT_NE(a, b) << "names that differ only past the limit stay apart";
  // Routine names keep to the limit after their parameter names too.
  tprocdef* ma = routine(inner->symtable.get(), std::string(99, 'M') + "A");
  tprocdef* mb = routine(inner->symtable.get(), std::string(99, 'M') + "B");
  // These routines have no parameters, so their names must equal the ones made directly from the
  // same table and suffix.
  EXPECT_EQ(ma->mangledname(), a);
  EXPECT_EQ(mb->mangledname(), b);
  EXPECT_EQ(limit_mangledname(std::string(255, 'x')), std::string(255, 'x')) << "255 characters fit";
  EXPECT_EQ(limit_mangledname(std::string(256, 'x')).size(), 255u);
}

TEST_F(MangledName, DarwinAndIosPutAnUnderscoreInFront) {
  // The definitions are made once, before any switch of target, and the same tables are then named
  // under each target, so the prefix has to come from the target in force at the call.
  tprocdef* foo = routine(intf(), "Foo");
  tprocdef* bar = routine(foo->local_table, "Bar");
  trecorddef* outer = record(intf(), std::string(120, 'O'));
  trecorddef* inner = record(outer->symtable.get(), std::string(120, 'I'));
  for (tsystem t : {system_aarch64_darwin, system_aarch64_ios}) {
    ASSERT_TRUE(set_target(t));
    EXPECT_EQ(make_mangledname("", bar->local_table, "X"), "_U$_$FOO_BAR_$$_X");
    EXPECT_EQ(make_mangledname("RTTI", intf(), "TFOO"), "_RTTI_$U_$$_TFOO");
    EXPECT_EQ(make_mangledname("", program_table(), "X"), "_P$PROG_$$_X");
    // The underscore is added before the limit is applied. It takes one of the 243 kept
    // characters, leaving 115 of the inner name instead of 116, and it changes the CRC as well.
    EXPECT_EQ(make_mangledname("", inner->symtable.get(), std::string(99, 'M') + "A"),
              "_U$_$" + std::string(120, 'O') + "_$_" + std::string(115, 'I') + "$CRC4B2179B8");
  }
  // Switching on to these targets also shows that nothing of the Darwin prefix stays behind in the
  // tables or the routines.
  for (tsystem t : {system_aarch64_linux, system_aarch64_android, system_aarch64_win64}) {
    ASSERT_TRUE(set_target(t));
    EXPECT_EQ(make_mangledname("", bar->local_table, "X"), "U$_$FOO_BAR_$$_X");
  }
}

TEST_F(MangledName, ScopeErrors) {
  // Each scope here breaks the walk outwards in its own way: no table at all, a local table
  // without a routine, a table that is neither a module's nor a nested scope, and a record table
  // without a definition. Each has its own error number, so a change in the order of the checks
  // can show up here.
  expect_internalerror(200204212, [] { make_mangledname("", nullptr, "X"); });
  tlocalsymtable orphan(nullptr, 2);
  expect_internalerror(200204173, [&] { make_mangledname("", &orphan, "X"); });
  tstoredsymtable plain("T");
  expect_internalerror(200204175, [&] { make_mangledname("", &plain, "X"); });
  trecordsymtable loose("TLoose", 0, 1);
  expect_internalerror(200204174, [&] { make_mangledname("", &loose, "X"); });
}

TEST_F(MangledName, HelperKeys) {
  trecorddef* rec = record(intf(), "TRec");
  // With true as its last argument the definition registers itself in the open interface table, so
  // no insertdef follows. Elsewhere false is passed and the table is chosen by hand.
  auto* ord = corddef.create(u8bit, 0, 255, true);
  intf()->insert(ctypesym.create("TByte", ord));
  // A record is keyed by its own scope, ending in "_$_", whereas a type without a table is keyed
  // by its name within the unit that declares it.
  EXPECT_EQ(generate_objectpascal_helper_key(rec), "U$_$TREC_$_");
  EXPECT_EQ(generate_objectpascal_helper_key(ord), "U_$$_TBYTE");
  expect_internalerror(2013020501, [] { generate_objectpascal_helper_key(nullptr); });
}

// ---------------------------------------------------------------------------
// Routines imported from dynamic libraries

TEST_F(MangledName, DllImportNames) {
  struct Case {
    tsystem target;
    const char* dll;
    const char* import;
    // Stands in for an empty import name: 12 becomes _index_12.
    int32_t nr;
    // Decides the underscore on Darwin: cdecl and cppdecl imports get one, a register import does
    // not. An import by index gets no second underscore, as _index_7 shows.
    tproccalloption cc;
    const char* expected;
  };
  // For Windows the library name loses its directory and extension and is put in lower case, so
  // /sys/User32.Dll becomes user32; My-Lib.DLL, with its hyphen, appears as a CRC. A leading "?"
  // in the import becomes "__q$$". Without a library, or on the other targets, the library part is
  // absent, and on Linux even "?keep" stays as it is.
  const Case cases[] = {
      {system_aarch64_win64, "kernel32.dll", "Sleep", 0, pocall_stdcall, "_$dll$kernel32$Sleep"},
      {system_aarch64_win64, "My-Lib.DLL", "Run", 0, pocall_none, "_$dll$crc$F57CAAA4$Run"},
      {system_aarch64_win64, "/sys/User32.Dll", "", 12, pocall_none, "_$dll$user32$_index_12"},
      {system_aarch64_win64, "msvcrt.dll", "?Get@@YAHXZ", 0, pocall_cdecl, "_$dll$msvcrt$__q$$Get@@YAHXZ"},
      {system_aarch64_win64, "", "printf", 0, pocall_cdecl, "printf"},
      {system_aarch64_win64, "", "", 3, pocall_cdecl, "_index_3"},
      {system_aarch64_linux, "libc.so.6", "printf", 0, pocall_cdecl, "printf"},
      {system_aarch64_linux, "libc.so.6", "?keep", 0, pocall_none, "?keep"},
      {system_aarch64_darwin, "libSystem.dylib", "printf", 0, pocall_cdecl, "_printf"},
      {system_aarch64_darwin, "libSystem.dylib", "objc_msgSend", 0, pocall_cppdecl, "_objc_msgSend"},
      {system_aarch64_darwin, "libSystem.dylib", "Pascalish", 0, pocall_register, "Pascalish"},
      {system_aarch64_ios, "", "", 7, pocall_cdecl, "_index_7"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_target(c.target));
    EXPECT_EQ(make_dllmangledname(c.dll, c.import, c.nr, c.cc), c.expected) << c.dll << " " << c.import;
  }
}

// ---------------------------------------------------------------------------
// Names of nested types and type names in messages

TEST_F(MangledName, NestedNames) {
  trecorddef* outer = record(intf(), "TOuter");
  trecorddef* inner = record(outer->symtable.get(), "TInner");
  trecorddef* innermost = record(inner->symtable.get(), "TDeep");
  // The walk starts at the innermost table and puts each outer name in front, stopping at the unit
  // table.
  EXPECT_EQ(generate_nested_name(innermost->symtable.get(), "."), "TOUTER.TINNER.TDEEP");
  EXPECT_EQ(generate_nested_name(inner->symtable.get(), "__"), "TOUTER__TINNER");
  EXPECT_EQ(generate_nested_name(outer->symtable.get(), "."), "TOUTER");
  EXPECT_EQ(generate_nested_name(intf(), "."), "") << "a unit table is no type scope";
  // A record without a table name adds only the delimiter.
  trecorddef* anonymous = record(outer->symtable.get(), "");
  // The empty name in the middle keeps both its delimiters: TOUTER + "." + nothing + "." + TNAMED.
  trecorddef* named = record(anonymous->symtable.get(), "TNamed");
  EXPECT_EQ(generate_nested_name(named->symtable.get(), "."), "TOUTER..TNAMED");
}

namespace {

class TypeNames : public MangledName {
 protected:
  // A type named name in a new unit of that name.
  tdef* unit_type(const std::string& unitname, const std::string& name, bool asrecord) {
    // The reference is good only until the next emplace_back moves the vector's elements, so
    // callers get the definition, which stays where it is because the vector holds pointers.
    auto& m = units_.emplace_back(std::make_unique<tmodule>(nullptr, unitname, unitname + ".pas", true));
    m->interface_table = std::make_unique<tglobalsymtable>(unitname, m->load_index);
    TSymtable* st = m->interface_table.get();
    if (asrecord) return record(st, name);
    // Not self-registering, as the open table is the fixture's unit U and the definition has to
    // belong to the new unit.
    auto* d = corddef.create(u8bit, 0, 255, false);
    st->insertdef(d);
    st->insert(ctypesym.create(name, d));
    return d;
  }

  // Keeps the modules, and with them the tables that own the returned types, until the fixture
  // itself is destroyed.
  std::vector<std::unique_ptr<tmodule>> units_;
};

}  // namespace

TEST_F(TypeNames, EquallyNamedTypesOfTwoUnitsGetTheUnitName) {
  tdef* a = unit_type("A", "TFoo", false);
  tdef* b = unit_type("B", "TFoo", false);
  tdef* other = unit_type("C", "TBar", false);
  tdef* ra = unit_type("RA", "TRec", true);
  tdef* rb = unit_type("RB", "TREC", true);
  // The second type serves just for comparison: the unit is added to the first when both names are
  // equal, and left out when they differ or there is no second type.
  EXPECT_EQ(fulltypename(a, b), "A.TFoo");
  EXPECT_EQ(fulltypename(b, a), "B.TFoo");
  EXPECT_EQ(fulltypename(a, other), "TFoo");
  EXPECT_EQ(fulltypename(a, nullptr), "TFoo");
  EXPECT_EQ(fulltypename(ra, rb), "RA.TRec") << "records by their type-information name, compared without case";
  EXPECT_EQ(fulltypename(rb, ra), "RB.TREC");
  // No table owns these two, so the test does. Both are called Byte, yet without an owning unit
  // there is nothing to put in front.
  std::unique_ptr<torddef> loose(corddef.create(u8bit, 0, 255, false));
  std::unique_ptr<torddef> loose2(corddef.create(u8bit, 0, 255, false));
  EXPECT_EQ(fulltypename(loose.get(), loose2.get()), "Byte") << "not declared in a unit";

  incompatibletypes(a, b);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_NE(texts()[0].find("Incompatible types: got \"A.TFoo\" expected \"B.TFoo\""), std::string::npos)
      << texts()[0];
  // Drops the message just checked, so that the next check sees only what the error definitions
  // cause.
  captured.clear();
  incompatibletypes(generrordef.get(), a);
  incompatibletypes(a, generrordef.get());
  EXPECT_TRUE(captured.empty()) << "an error definition was reported before";
}

// ---------------------------------------------------------------------------
// The ansistring type of the current code page

TEST_F(MangledName, AnsistringTypeOfTheCodePage) {
  // Unregistered and owned by the test. It acts as the default ansistring type, so the default
  // pointer must be restored before this object goes out of scope.
  std::unique_ptr<tstringdef> def_ansi(cstringdef.createansi(0, false));
  tdef* saved_default = cansistringtype;
  cansistringtype = def_ansi.get();
  const tsettings saved = current_settings;
  // Setting the code page has no effect by itself: the result stays 0 until one of the two code
  // page switches is on.
  current_settings.sourcecodepage = 1252;

  EXPECT_EQ(getansistringcodepage(), 0);
  EXPECT_EQ(getansistringdef(), def_ansi.get()) << "no code page in force";

  current_settings.module_switches.include(ms_explicit_codepage);
  EXPECT_EQ(getansistringcodepage(), 1252);
  TSymtablestack* before = symtablestack;
  tstringdef* cp = getansistringdef();
  EXPECT_EQ(symtablestack, before) << "the table stack is restored";
  ASSERT_NE(cp, def_ansi.get());
  EXPECT_EQ(cp->stringtype, st_ansistring);
  EXPECT_EQ(cp->encoding, 1252);
  EXPECT_EQ(cp->owner, intf()) << "made while the interface is compiled";
  EXPECT_TRUE(cp->registered());
  EXPECT_EQ(getansistringdef(), cp) << "one per module";

  current_settings.module_switches.exclude(ms_explicit_codepage);
  current_settings.module_switches.include(ms_system_codepage);
  // The module keeps the definition it made first. Without clearing it, the call below would
  // return the one owned by the interface table.
  unit->cached_ansistring_def = nullptr;
  // stack_ still holds just the interface table, so finding the new definition in the
  // implementation table shows that its place does not come from the table the test has open.
  unit->parsing_interface = false;
  tstringdef* impl = getansistringdef();
  EXPECT_EQ(impl->owner, unit->implementation_table.get()) << "made in the implementation";

  set_current_module(nullptr);
  expect_internalerror(2011101301, [] { getansistringdef(); });
  // The unit is made current again so that the rest of the test and the tear-down find the usual
  // state.
  set_current_module(unit);

  std::unique_ptr<tstringdef> none(cstringdef.createansi(65535, false));
  // Encoding 65535 is reported as 0, a real code page such as 1252 is passed through, and a
  // unicode string gives CP_UTF16LE whatever the current code page.
  EXPECT_EQ(getparaencoding(none.get()), 0);
  EXPECT_EQ(getparaencoding(impl), 1252);
  std::unique_ptr<tstringdef> wide(cstringdef.createunicode(false));
  EXPECT_EQ(getparaencoding(wide.get()), CP_UTF16LE);

  current_settings = saved;
  cansistringtype = saved_default;
}

// ---------------------------------------------------------------------------
// Small helpers

TEST_F(MangledName, FunctionResultSymbols) {
  auto* byte = corddef.create(u8bit, 0, 255, false);
  intf()->insertdef(byte);
  tvaroptions result;
  result.include(vo_is_funcret);
  std::unique_ptr<tsym> local(clocalvarsym.create("Result", vs_value, byte, result));
  std::unique_ptr<tsym> para(cparavarsym.create("Result", 1, vs_var, byte, result));
  std::unique_ptr<tabsolutevarsym> absolute(cabsolutevarsym.create("R", byte));
  // The create call for absolute variables takes no options, so the flag is set afterwards.
  absolute->varoptions.include(vo_is_funcret);
  // Carries the same flag as the symbols above but is of another kind, while the plain local below
  // has the right kind without the flag. Both conditions are needed for a result symbol.
  std::unique_ptr<tsym> global(cstaticvarsym.create("G", vs_value, byte, result));
  std::unique_ptr<tsym> plain(clocalvarsym.create("L", vs_value, byte, tvaroptions{}));
  EXPECT_TRUE(is_funcret_sym(local.get()));
  EXPECT_TRUE(is_funcret_sym(para.get()));
  EXPECT_TRUE(is_funcret_sym(absolute.get()));
  EXPECT_FALSE(is_funcret_sym(global.get())) << "a unit variable is no result";
  EXPECT_FALSE(is_funcret_sym(plain.get()));
}

TEST_F(MangledName, EqualConstants) {
  auto real = [](double d) {
    std::vector<uint8_t> b(8);
    // Copies the bit pattern, so the sign of -0.0 survives and the bitwise comparison has
    // something to find.
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  auto set32 = [](uint8_t first) {
    std::vector<uint8_t> b(32);
    b[0] = first;
    return b;
  };
  auto wide = [](const std::string& s) {
    auto w = std::make_unique<tcompilerwidestring>();
    for (char c : s) w->append(static_cast<tcompilerwidechar>(c));
    return w;
  };
  using make = std::function<tconstsym*()>;
  struct Case {
    const char* what;
    // Makers rather than symbols, so each run of the loop gets a fresh pair that it owns and
    // frees.
    make a, b;
    // Differs from `equal` in one case: 0.0 and -0.0 are equal as numbers, but not in their bits.
    bool equal, bitwise_equal;
  };
  // The paired symbols are named A and B throughout, so the names play no part in the result. The
  // kind does: an ordinal 0 and a pointer 0 are different, and two constants without a kind are
  // never equal.
  const Case cases[] = {
      {"ordinals", [] { return cconstsym.create_ord("A", constord, 5, nullptr); },
       [] { return cconstsym.create_ord("B", constord, 5, nullptr); }, true, true},
      {"different ordinals", [] { return cconstsym.create_ord("A", constord, 5, nullptr); },
       [] { return cconstsym.create_ord("B", constord, -5, nullptr); }, false, false},
      {"strings", [] { return cconstsym.create_string("A", conststring, "abc", nullptr); },
       [] { return cconstsym.create_string("B", conststring, "abc", nullptr); }, true, true},
      {"a shorter string", [] { return cconstsym.create_string("A", conststring, "abc", nullptr); },
       [] { return cconstsym.create_string("B", conststring, "ab", nullptr); }, false, false},
      {"resource strings", [] { return cconstsym.create_string("A", constresourcestring, "x", nullptr); },
       [] { return cconstsym.create_string("B", constresourcestring, "y", nullptr); }, false, false},
      {"reals", [&] { return cconstsym.create_ptr("A", constreal, real(1.5), nullptr); },
       [&] { return cconstsym.create_ptr("B", constreal, real(1.5), nullptr); }, true, true},
      {"zero and minus zero", [&] { return cconstsym.create_ptr("A", constreal, real(0.0), nullptr); },
       [&] { return cconstsym.create_ptr("B", constreal, real(-0.0), nullptr); }, true, false},
      {"sets", [&] { return cconstsym.create_ptr("A", constset, set32(3), nullptr); },
       [&] { return cconstsym.create_ptr("B", constset, set32(3), nullptr); }, true, true},
      {"different sets", [&] { return cconstsym.create_ptr("A", constset, set32(3), nullptr); },
       [&] { return cconstsym.create_ptr("B", constset, set32(1), nullptr); }, false, false},
      {"pointers", [] { return cconstsym.create_ordptr("A", constpointer, 16, nullptr); },
       [] { return cconstsym.create_ordptr("B", constpointer, 32, nullptr); }, false, false},
      {"nil", [] { return cconstsym.create_ordptr("A", constnil, 0, nullptr); },
       [] { return cconstsym.create_ordptr("B", constnil, 0, nullptr); }, true, true},
      {"wide strings", [&] { return cconstsym.create_wstring("A", constwstring, wide("hey")); },
       [&] { return cconstsym.create_wstring("B", constwstring, wide("hey")); }, true, true},
      {"different wide strings", [&] { return cconstsym.create_wstring("A", constwstring, wide("ab")); },
       [&] { return cconstsym.create_wstring("B", constwstring, wide("ac")); }, false, false},
      {"GUIDs are never equal", [] { return cconstsym.create_ptr("A", constguid, std::vector<uint8_t>(16), nullptr); },
       [] { return cconstsym.create_ptr("B", constguid, std::vector<uint8_t>(16), nullptr); }, false, false},
      {"kinds differ", [] { return cconstsym.create_ord("A", constord, 0, nullptr); },
       [] { return cconstsym.create_ordptr("B", constpointer, 0, nullptr); }, false, false},
      {"no kind", [] { return cconstsym.create_undefined("A", nullptr); },
       [] { return cconstsym.create_undefined("B", nullptr); }, false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<tconstsym> a(c.a()), b(c.b());
    EXPECT_EQ(equal_constsym(a.get(), b.get(), false), c.equal) << c.what;
    EXPECT_EQ(equal_constsym(a.get(), b.get(), true), c.bitwise_equal) << c.what << " (bitwise)";
  }
}

TEST_F(MangledName, JavaRecordsGetATypeSymbol) {
  TSymtablestack only;
  only.push(intf());
  symtablestack = &only;
  tdef* rec = crecorddef.create("TAnon", new trecordsymtable("TAnon", 0, 1));
  maybe_guarantee_record_typesym(rec, intf());
  EXPECT_EQ(rec->typesym, nullptr) << "only on the Java targets";
  for (uint8_t javatarget : jvm_systems) {
    // Written directly instead of through set_target, so just the system changes and the other
    // target data stay as they were.
    target_info.system = static_cast<tsystem>(javatarget);
    // The target number makes the name unique, since the type symbols of earlier rounds are still
    // in the same interface table.
    tdef* r = crecorddef.create("TAnon" + tostr(javatarget), new trecordsymtable("TAnon" + tostr(javatarget), 0, 1));
    maybe_guarantee_record_typesym(r, intf());
    ASSERT_NE(r->typesym, nullptr);
    EXPECT_EQ(r->typesym->getrealname(), "TAnon" + tostr(javatarget));
    EXPECT_EQ(r->typesym->owner, intf());
    EXPECT_EQ(r->typesym->visibility, vis_strictprivate);
    EXPECT_TRUE(r->typesym->symoptions.contains(sp_internal));
    // Remembered to show that a second call neither replaces the symbol nor inserts another under
    // the same name.
    tsym* first = r->typesym;
    maybe_guarantee_record_typesym(r, intf());
    EXPECT_EQ(r->typesym, first) << "a record with a type symbol keeps it";
  }
}

TEST_F(MangledName, InternalTypePrefixes) {
  ASSERT_EQ(internaltypeprefixname.size(), 59u);
  // For an empty entry substr gives an empty string and the check fails, so a gap in the table is
  // noticed.
  for (std::string_view n : internaltypeprefixname) EXPECT_EQ(n.substr(0, 1), "$") << n;
  // The names are looked up by enumeration value, so entries from different places are checked to
  // reveal a shift between the two lists. The spelling is compared exactly, including the triple s
  // and the one name here without a closing "$".
  EXPECT_EQ(internaltypeprefixname[itp_1byte], "$1byte$");
  EXPECT_EQ(internaltypeprefixname[itp_vmt_tstringmesssagetable], "$vmt_TStringMesssageTable$");
  EXPECT_EQ(internaltypeprefixname[itp_vmt_afterconstruction_local], "$vmt_afterconstruction_local");
  EXPECT_EQ(internaltypeprefixname[itp_threadvar_record], "$threadvar_record$");
  // Ties the enumeration value to its number as well, which the symbolic check above cannot do.
  EXPECT_EQ(internaltypeprefixname[44], "$threadvar_record$");
  EXPECT_EQ(internaltypeprefixname[itp_vardisp_calldesc], "$itp_vardisp_calldesc$");
}

// Generic names carry their parameter count after the last '$'; anything
// else after it leaves the name whole.
TEST_F(MangledName, SplitGenericName) {
  struct tcase {
    const char* name;
    const char* base;
    int32_t count;
  };
  // TList$1$3 splits at the last "$", so the earlier "$1" stays in the base. A missing number, a
  // letter after the digits, or a value too large for 32 bits gives the whole name and 0, while
  // $10 has a valid count and an empty base.
  const tcase cases[] = {
      {"TPair$2", "TPair", 2}, {"TList$1$3", "TList$1", 3}, {"TPlain", "TPlain", 0},
      {"TTail$", "TTail$", 0}, {"TMix$1a", "TMix$1a", 0},   {"TBig$99999999999", "TBig$99999999999", 0},
      {"$10", "", 10},
  };
  for (const tcase& c : cases) {
    // Both outputs start with wrong values, so a path that leaves one unwritten fails, above all
    // for names without a count.
    std::string base = "stale";
    int32_t count = -1;
    split_generic_name(c.name, base, count);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
}
