// Compiled-unit files written by the unit road and read by the loader of a
// later run: every entry comes back as it was written, a unit is
// written byte for byte the same when compiled twice, and damaged files
// end in their message or in compiling the unit again, never in a crash or
// an internal error.  The runs are the roads without code generation (no
// assembler data): units are written without objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/crc.h"
#include "core/globals.h"
#include "core/parser.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "modules/fpcp.h"
#include "modules/fpkg.h"
#include "modules/fqmu.h"
#include "support/internalerrors.h"
#include "support/messagecapture.h"
#include "support/startedcompiler.h"
#include "support/testsupport.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

namespace zrk {
namespace {

using testsupport::capture_internalerror;
using testsupport::internal_errors;

// The data checksum of a file made right again after it was changed, so
// that only the loader's checks of the entries can see the change.
void reseal(std::vector<uint8_t>& b) {
  if (b.size() < sizeof(tqmuheader)) return;
  uint32_t sum = updatecrc32(0, b.data(), offsetof(tqmuheader, data_checksum));
  sum = updatecrc32(sum, b.data() + sizeof(tqmuheader), b.size() - sizeof(tqmuheader));
  std::memcpy(b.data() + offsetof(tqmuheader, data_checksum), &sum, 4);
}

using tnamedmask = std::pair<std::string, uint32_t>;

// What a unit's compiled-unit file carries, taken from its module.
struct tunitimage {
  std::string upper_name, written_name, namespace_name, deprecation_text, main_alias;
  uint8_t hints = 0;
  uint32_t module_flags = 0, full_checksum = 0, interface_checksum = 0, indirect_checksum = 0;
  std::vector<std::tuple<std::string, bool, uint32_t, uint32_t, uint32_t>> used_units;
  std::vector<std::vector<tnamedmask>> link_containers;
  std::vector<std::tuple<std::string, std::string, std::string, int32_t, bool, bool>> imports;
  std::vector<std::string> resources, ordered_symbols, interface_syms, implementation_syms, foreign_syms,
      macros;
  std::vector<std::tuple<std::string, int, int>> public_asmsyms, extern_asmsyms;

  bool operator==(const tunitimage&) const = default;
};

// The symbols of a table by name and kind (of an implementation table
// only those registered, which are the ones stored).
std::vector<std::string> symbol_names(const TSymtable* st, bool registered_only = false) {
  std::vector<std::string> names;
  if (!st) return names;
  for (int32_t i = 0; i < st->symbols.count(); ++i) {
    const auto* sym = st->symbols.at<tsym>(i);
    if (registered_only && !sym->registered()) continue;
    names.push_back(sym->getrealname() + ":" + std::to_string(static_cast<int>(sym->typ)));
  }
  return names;
}

// The file names of a container as the file stores them.
std::vector<tnamedmask> container(const tlinkcontainer& c, bool without_dir) {
  std::vector<tnamedmask> r;
  for (const tlinkcontaineritem* item : items<tlinkcontaineritem>(c))
    r.emplace_back(without_dir ? extractfilename(item->file_name) : item->file_name, item->use_mask);
  return r;
}

std::vector<std::tuple<std::string, int, int>> asmsyms(const TJXHashObjectList& list) {
  std::vector<std::tuple<std::string, int, int>> r;
  for (int32_t i = 0; i < list.count(); ++i) {
    const auto* s = list.at<TAsmSymbol>(i);
    r.emplace_back(std::string(s->getname()), s->binding, s->symtype);
  }
  return r;
}

tunitimage image_of(const tmodule& m) {
  tunitimage u;
  u.upper_name = m.upper_name;
  u.written_name = m.written_name;
  u.namespace_name = m.namespace_name;
  u.deprecation_text = m.deprecation_text;
  u.main_alias = m.main_alias;
  u.hints = m.hint_options.byte(0);
  u.module_flags = m.module_flags;
  u.full_checksum = m.full_checksum;
  u.interface_checksum = m.interface_checksum;
  u.indirect_checksum = m.indirect_checksum;
  for (const tused_unit* pu : items<tused_unit>(m.used_unit_list))
    u.used_units.emplace_back(pu->unit_module->upper_name, pu->in_interface_part, pu->checksum_seen,
                              pu->interface_checksum_seen, pu->indirect_checksum_seen);
  u.link_containers = {container(m.unit_objects, true),      container(m.unit_static_libs, true),
                       container(m.unit_shared_libs, true),  container(m.other_objects, false),
                       container(m.other_static_libs, true), container(m.other_shared_libs, true),
                       container(m.other_frameworks, true)};
  for (const timportlibrary& lib : m.import_libraries)
    for (const timportsymbol& s : lib.symbols)
      u.imports.emplace_back(lib.name, s.name, s.mangledname, s.ordnr, s.isvar, s.importbyordinal);
  for (const std::string& s : strings(m.resource_files)) u.resources.push_back(s);
  for (const std::string& s : strings(m.link_ordered_symbols)) u.ordered_symbols.push_back(s);
  u.interface_syms = symbol_names(m.interface_table.get());
  u.implementation_syms = symbol_names(m.implementation_table.get(), true);
  for (int32_t i = 0; i < m.foreign_symbol_refs.count(); ++i)
    u.foreign_syms.push_back(static_cast<tsym*>(m.foreign_symbol_refs.get(i))->getrealname());
  u.macros = symbol_names(m.exported_macros.get());
  u.public_asmsyms = asmsyms(m.public_asm_symbols);
  u.extern_asmsyms = asmsyms(m.extern_asm_symbols);
  return u;
}

class QmuFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::make_temp_dir("qmufile");
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    internal_errors.clear();
  }
  void TearDown() override {
    started_.reset();
    do_internalerror = def_internalerror;
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
  }

  // A fresh run: everything started again, the library's sources on the
  // unit path, no code generation.
  void start_run() {
    started_.reset();
    started_ = std::make_unique<testsupport::StartedCompiler>("export");
    casmdata = nullptr;
    do_internalerror = capture_internalerror;
    unitsearchpath->addpath(std::string(ZRK_TEST_SOURCE_DIR) + "/../rtl/inc", false);
  }

  // One run compiling prog.pas: whether it ended without errors, and what
  // it said.  The compiler stays started until the next run, so that its
  // modules can be looked at.
  struct trun {
    bool ok = false;
    bool fatal = false;  // a fatal message was shown
    std::vector<std::string> said;
    bool shown(const std::string& text) const { return std::find(said.begin(), said.end(), text) != said.end(); }
    std::string last() const { return said.empty() ? std::string() : said.back(); }
  };
  trun compile(uint32_t verbosity = level_all & ~level_debug & ~level_conditional) {
    start_run();
    if (before_compile) before_compile();
    status.verbosity_mask = static_cast<int32_t>(verbosity);
    testsupport::MessageCapture lines;
    trun r;
    try {
      parser::compile((dir_ / "prog.pas").string());
      r.ok = status.error_count == 0;
    } catch (const ECompilerAbort&) {
    }
    r.said = lines.texts();
    r.fatal = !lines.texts_at(level_fatal).empty();
    return r;
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void put_bytes(const std::string& name, const std::vector<uint8_t>& b) const {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                        static_cast<std::streamsize>(b.size()));
  }

  static tmodule* loaded(const std::string& name) {
    for (tmodule* m : items<tmodule>(*loaded_units))
      if (m->upper_name == name) return m;
    return nullptr;
  }

  std::unique_ptr<testsupport::StartedCompiler> started_;
  std::filesystem::path dir_, cwd_;
  // Run after the compiler is started, before the program is compiled.
  std::function<void()> before_compile;
};

// ---------------------------------------------------------------------------
// Every entry kind

TEST_F(QmuFileTest, EveryEntryOfAUnitReadsBackAsWritten) {
  write("prog.pas", "program prog; uses u, m; begin end.");
  write("u.pas",
        "{$NAMESPACE Org.Test}\n"
        "unit u platform deprecated 'use v';\n"
        "{$L extra.o}\n"
        "{$LINKLIB m}\n"
        "{$LINKLIB libz.a}\n"
        "{$R u.res}\n"
        "{$R more.res}\n"
        "{$PASCALMAINNAME my_main}\n"
        "interface\n"
        "uses v;\n"
        "const c = 5;\n"
        "type t = record a, b: LongInt; end;\n"
        "var g: t;\n"
        "implementation\n"
        "uses w;\n"
        "var hidden: LongInt;\n"
        "procedure local;\n"
        "begin\n"
        "  g.a := vval + wval + hidden;\n"
        "end;\n"
        "end.\n");
  write("v.pas", "unit v; interface function vval: LongInt; implementation function vval: LongInt; "
                 "begin vval := 1; end; end.");
  write("w.pas", "unit w; interface function wval: LongInt; implementation function wval: LongInt; "
                 "begin wval := 2; end; end.");
  write("m.pas",
        "{$MODE MACPAS}\n"
        "unit m;\n"
        "interface\n"
        "{$SETC MFLAG := 1}\n"
        "implementation\n"
        "end.\n");
  tunitimage written, written_m;
  {
    const trun first = compile();
    ASSERT_TRUE(first.ok) << first.last();
    tqmumodule* u = static_cast<tqmumodule*>(loaded("U"));
    ASSERT_NE(u, nullptr);
    // What only code generation records, added by hand, and the unit
    // written again with it.
    u->unit_objects.add(u->object_file, lm_static);
    u->unit_static_libs.add("/some/where/libu.a", lm_static | lm_smart);
    u->link_ordered_symbols.concat("ORDER_ONE");
    u->link_ordered_symbols.concat("ORDER_TWO");
    u->add_public_asmsym("U_PUBLIC", AB_GLOBAL, AT_DATA);
    u->add_public_asmsym("U_PUBLIC$indirect", AB_INDIRECT, AT_DATA);
    u->add_extern_asmsym("ELSEWHERE", AB_EXTERNAL, AT_FUNCTION);
    u->import_libraries.push_back({"libfoo", {{"bar", "bar", 0, false, false}, {"baz", "baz_v", 7, true, true}}});
    tmodule* caller = current_module;
    set_current_module(u);
    ASSERT_TRUE(u->writeqmu(u->unit_file));
    set_current_module(caller);
    written = image_of(*u);
    written_m = image_of(*loaded("M"));
  }
  const trun second = compile();
  ASSERT_TRUE(second.ok) << second.last();
  EXPECT_TRUE(second.shown("Finished loading unit U"));
  EXPECT_FALSE(second.shown("Finished compiling unit U"));
  tmodule* u = loaded("U");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->load_state, TModuleLoadState::Compiled);
  tunitimage back = image_of(*u);
  // Resource files are put at the head of the list as they are read.
  std::reverse(back.resources.begin(), back.resources.end());
  EXPECT_EQ(back.upper_name, written.upper_name);
  EXPECT_EQ(back.written_name, written.written_name);
  EXPECT_EQ(back.namespace_name, "Org.Test");
  EXPECT_EQ(back.deprecation_text, "use v");
  EXPECT_EQ(back.main_alias, "my_main");
  EXPECT_EQ(back.hints, written.hints);
  EXPECT_EQ(back.module_flags, written.module_flags);
  EXPECT_EQ(back.full_checksum, written.full_checksum);
  EXPECT_EQ(back.interface_checksum, written.interface_checksum);
  EXPECT_EQ(back.indirect_checksum, written.indirect_checksum);
  EXPECT_EQ(back.used_units, written.used_units);
  EXPECT_EQ(back.link_containers, written.link_containers);
  EXPECT_EQ(back.imports, written.imports);
  EXPECT_EQ(back.resources, written.resources);
  EXPECT_EQ(back.ordered_symbols, written.ordered_symbols);
  EXPECT_EQ(back.interface_syms, written.interface_syms);
  EXPECT_EQ(back.implementation_syms, written.implementation_syms);
  EXPECT_EQ(back.foreign_syms, written.foreign_syms);
  EXPECT_EQ(back.public_asmsyms, written.public_asmsyms);
  EXPECT_EQ(back.extern_asmsyms, written.extern_asmsyms);
  EXPECT_TRUE(back == written);
  // The values are what the source said.
  EXPECT_NE(written.hints, 0);
  EXPECT_EQ(written.imports.size(), 2u);
  EXPECT_EQ(written.resources.size(), 2u);
  EXPECT_EQ(written.link_containers[3], (std::vector<tnamedmask>{{"extra.o", lm_always}}));
  EXPECT_FALSE(written.foreign_syms.empty());
  EXPECT_TRUE(image_of(*loaded("M")) == written_m);
  EXPECT_EQ(image_of(*loaded("M")).macros, written_m.macros);
  EXPECT_FALSE(written_m.macros.empty());
  EXPECT_TRUE(internal_errors.empty());
}

// ---------------------------------------------------------------------------
// Reproducible files

TEST_F(QmuFileTest, AUnitCompiledTwiceIsWrittenByteForByteTheSame) {
  write("prog.pas", "program prog; uses d; begin end.");
  write("d.pas",
        "unit d;\ninterface\ntype r = record a: Byte; b: Int64; end;\nconst k = 'text';\n"
        "var v: r;\nfunction f(x: LongInt): LongInt;\n"
        "implementation\nfunction f(x: LongInt): LongInt;\nbegin\n  f := x * 2 + v.a;\nend;\nend.\n");
  ASSERT_TRUE(compile().ok);
  const std::vector<uint8_t> first = bytes("d.qmu");
  ASSERT_FALSE(first.empty());
  std::filesystem::remove(dir_ / "d.qmu");
  ASSERT_TRUE(compile().ok);
  EXPECT_EQ(bytes("d.qmu"), first);
}

// ---------------------------------------------------------------------------
// Units taken from a package

// A package holding the copy of unit pu, written next to the program from
// the unit as the last run compiled it; where the copy lies.
tcontainedunit save_package_of(tmodule* unit, const std::filesystem::path& dir) {
  auto* pm = new tmodule(nullptr, "MyPkg", (dir / "mypkg.pas").string(), false);
  pm->setmodulename("MyPkg");
  pm->shared_library_file = (dir / "libmypkg.so").string();
  addloadedunit(pm);
  set_current_module(pm);
  tpcppackage p("MyPkg");
  p.setfilename((dir / "mypkg").string(), false);
  p.initmoduleinfo(*pm);
  p.addunit(unit);
  p.savepcp();
  set_current_module(nullptr);
  return *p.containedunit(0);
}

TEST_F(QmuFileTest, AProgramUsesTheUnitsOfAPackage) {
  write("prog.pas", "program prog; uses pu, other; begin WriteLn(pval(1) + oval); end.");
  write("pu.pas",
        "unit pu;\ninterface\nconst pc = 7;\nfunction pval(x: LongInt): LongInt;\n"
        "implementation\nfunction pval(x: LongInt): LongInt;\nbegin\n  pval := x + pc;\nend;\nend.\n");
  write("other.pas", "unit other; interface uses pu; const oval = pc * 2; implementation end.");
  ASSERT_TRUE(compile().ok);
  ASSERT_NE(loaded("PU"), nullptr);
  save_package_of(loaded("PU"), dir_);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "mypkg.pcp"));
  // Only the package has the unit now.
  std::filesystem::remove(dir_ / "pu.pas");
  std::filesystem::remove(dir_ / "pu.qmu");
  before_compile = [this] {
    target_info.flags.include(tf_supports_packages);
    packagesearchpath->addpath(dir_.string(), false);
    packagestate.option_packages = {"mypkg"};
    initpackages();
  };
  const trun r = compile();
  target_info.flags.exclude(tf_supports_packages);
  const tmodule* pu = loaded("PU");
  EXPECT_TRUE(r.ok) << r.last();
  EXPECT_TRUE(r.shown("Loading unit PU from package mypkg"));
  EXPECT_FALSE(r.shown("Writing pu"));
  // The unit that uses it was compiled against the same checksums: loaded
  // from its own file.
  EXPECT_FALSE(r.shown("Writing other"));
  ASSERT_NE(pu, nullptr);
  EXPECT_NE(pu->owner_package, nullptr);
  EXPECT_NE(pu->unit_file_flags & uflag_in_package, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pu.qmu"));
  EXPECT_TRUE(internal_errors.empty());
  donepackages();
}

TEST_F(QmuFileTest, ADamagedCopyInAPackageIsCompiledFromSource) {
  write("prog.pas", "program prog; uses pu; begin WriteLn(pval(1)); end.");
  write("pu.pas",
        "unit pu; interface function pval(x: LongInt): LongInt; implementation "
        "function pval(x: LongInt): LongInt; begin pval := x; end; end.");
  ASSERT_TRUE(compile().ok);
  const tcontainedunit copy = save_package_of(loaded("PU"), dir_);
  std::filesystem::remove(dir_ / "pu.qmu");
  // The copy's header and extra header are good, its entries after them
  // damaged.
  std::vector<uint8_t> pcp = bytes("mypkg.pcp");
  ASSERT_GT(copy.datasize, 80);
  ASSERT_LE(static_cast<size_t>(copy.dataoffset + copy.datasize), pcp.size());
  std::fill(pcp.begin() + copy.dataoffset + 60, pcp.begin() + copy.dataoffset + copy.datasize, 0xFF);
  // Its data checksum made right again, so that the entries show it.
  std::vector<uint8_t> unit(pcp.begin() + copy.dataoffset, pcp.begin() + copy.dataoffset + copy.datasize);
  reseal(unit);
  std::copy(unit.begin(), unit.end(), pcp.begin() + copy.dataoffset);
  put_bytes("mypkg.pcp", pcp);
  before_compile = [this] {
    target_info.flags.include(tf_supports_packages);
    packagesearchpath->addpath(dir_.string(), false);
    packagestate.option_packages = {"mypkg"};
    initpackages();
  };
  const trun r = compile(level_all);
  target_info.flags.exclude(tf_supports_packages);
  const tmodule* pu = loaded("PU");
  EXPECT_TRUE(r.ok) << r.last();
  EXPECT_TRUE(r.shown("Loading unit PU from package mypkg"));
  EXPECT_TRUE(r.shown("Writing pu"));
  ASSERT_NE(pu, nullptr);
  EXPECT_EQ(pu->owner_package, nullptr);
  EXPECT_TRUE(internal_errors.empty());
  donepackages();
}

// ---------------------------------------------------------------------------
// Damaged files

class DamagedQmuFileTest : public QmuFileTest {
 protected:
  void SetUp() override {
    QmuFileTest::SetUp();
    write("prog.pas", "program prog; uses d; begin WriteLn(f(2)); end.");
    write("d.pas",
          "unit d;\ninterface\nuses e;\nconst k = 3;\nfunction f(x: LongInt): LongInt;\n"
          "implementation\nfunction f(x: LongInt): LongInt;\nbegin\n  f := x + k + e1;\nend;\nend.\n");
    write("e.pas", "unit e; interface const e1 = 1; implementation end.");
    ASSERT_TRUE(compile().ok);
    good_ = bytes("d.qmu");
    ASSERT_GT(good_.size(), sizeof(tqmuheader));
  }

  // The offsets of the entry headers of the good file.
  std::vector<size_t> entry_headers() const {
    std::vector<size_t> r;
    for (size_t pos = sizeof(tqmuheader); pos + entryheadersize <= good_.size();) {
      r.push_back(pos);
      int32_t size = 0;
      std::memcpy(&size, good_.data() + pos, 4);
      pos += entryheadersize + static_cast<size_t>(size);
    }
    return r;
  }

  // A damaged d.qmu, its data checksum made right again (sealed) unless
  // asked otherwise: with d.pas there the unit is compiled again and the
  // program compiles; without (when asked), the run ends in a fatal
  // message.  Never an internal error, never a crash.
  void expect_recovers(std::vector<uint8_t> bad, const std::string& what, bool without_source = true,
                       bool sealed = true) {
    if (sealed) reseal(bad);
    put_bytes("d.qmu", bad);
    internal_errors.clear();
    const trun with_source = compile(level_fatal | level_error);
    EXPECT_TRUE(with_source.ok) << what << ": " << with_source.last();
    EXPECT_TRUE(internal_errors.empty()) << what << ": internal error "
                                         << (internal_errors.empty() ? 0 : internal_errors[0]);
    if (!without_source) return;
    put_bytes("d.qmu", bad);
    std::filesystem::rename(dir_ / "d.pas", dir_ / "d.away");
    internal_errors.clear();
    const trun without = compile(level_fatal | level_error);
    if (!without.ok) {
      EXPECT_TRUE(without.fatal) << what << ": " << without.last();
    }
    EXPECT_TRUE(internal_errors.empty()) << what;
    without_source_run_ = without;
    std::filesystem::rename(dir_ / "d.away", dir_ / "d.pas");
  }

  trun without_source_run_;

  std::vector<uint8_t> good_;
};

TEST_F(DamagedQmuFileTest, TheGoodFileLoads) {
  const trun r = compile();
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.shown("Finished loading unit D"));
}

// Every cut of the file, in four slices (one test each, so that they run
// side by side).  The header's size is made to fit the cut, so that the
// entries themselves must show it; without the source every 16th cut.
class TruncatedQmuFileTest : public DamagedQmuFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(TruncatedQmuFileTest, EveryCut) {
  const size_t slice = (good_.size() + 3) / 4;
  const size_t from = slice * static_cast<size_t>(GetParam());
  const size_t to = std::min(good_.size(), from + slice);
  for (size_t len = from; len < to; ++len) {
    std::vector<uint8_t> cut(good_.begin(), good_.begin() + static_cast<long>(len));
    if (len >= sizeof(tqmuheader)) {
      const auto size = static_cast<uint32_t>(len - sizeof(tqmuheader));
      std::memcpy(cut.data() + offsetof(tqmuheader, size), &size, 4);
    }
    expect_recovers(cut, "cut at " + std::to_string(len), len % 16 == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, TruncatedQmuFileTest, ::testing::Range(0, 4));

// Every single byte of the file flipped, as it would be by damage on disk
// (the data checksum not made right again), in four slices: the file is
// refused when it is opened, for its data checksum or a field of the
// header, and the unit compiled again; without the source (every 8th
// byte) the run ends in a fatal message at the unit's name.
class FlippedQmuFileTest : public DamagedQmuFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(FlippedQmuFileTest, EveryByte) {
  const size_t slice = (good_.size() + 3) / 4;
  const size_t from = slice * static_cast<size_t>(GetParam());
  const size_t to = std::min(good_.size(), from + slice);
  for (size_t at = from; at < to; ++at) {
    std::vector<uint8_t> bad = good_;
    bad[at] ^= 0x10;
    const bool without_source = at % 8 == 0;
    expect_recovers(bad, "byte " + std::to_string(at), without_source, false);
    if (!without_source) continue;
    // The magic, the version and the low bytes of the processor and the
    // target are refused as a file of another kind; any other byte is
    // damage.
    const bool other_kind = at < offsetof(tqmuheader, compiler) || at == offsetof(tqmuheader, cpu) ||
                            at == offsetof(tqmuheader, target);
    if (!other_kind) {
      EXPECT_TRUE(without_source_run_.shown("Error reading QMU-File"))
          << at << ": " << without_source_run_.last();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Slices, FlippedQmuFileTest, ::testing::Range(0, 4));

TEST_F(DamagedQmuFileTest, AFlippedByteIsRefusedForItsDataChecksum) {
  std::vector<uint8_t> bad = good_;
  bad[good_.size() / 2] ^= 0x01;
  put_bytes("d.qmu", bad);
  const trun r = compile(level_all);
  ASSERT_TRUE(r.ok) << r.last();
  EXPECT_TRUE(r.shown("QMU File damaged: its data checksum differs"));
  EXPECT_TRUE(r.shown("Finished compiling unit D"));
}

// A record whose data size, changed in its compiled unit, leaves a field
// outside it is damage, found when the unit is loaded (without the source
// the run ends in the fatal message; before, the unit was used with the
// smaller record).
TEST_F(DamagedQmuFileTest, AFieldOutsideItsRecord) {
  write("d.pas",
        "unit d;\ninterface\nuses e;\ntype TRec = record a, b, c: Int64; end;\nconst k = 3;\n"
        "var r: TRec;\nfunction f(x: LongInt): LongInt;\n"
        "implementation\nfunction f(x: LongInt): LongInt;\nbegin\n  f := x + k + e1 + r.c;\nend;\nend.\n");
  std::filesystem::remove(dir_ / "d.qmu");
  ASSERT_TRUE(compile().ok);
  good_ = bytes("d.qmu");
  std::vector<uint8_t> bad = good_;
  const uint8_t size24[8] = {24, 0, 0, 0, 0, 0, 0, 0};
  const std::string recname = "TRec";
  size_t changed = 0;
  for (size_t at : entry_headers()) {
    if (good_[at + 5] != ibrecorddef) continue;
    int32_t len = 0;
    std::memcpy(&len, good_.data() + at, 4);
    const auto body = good_.begin() + static_cast<long>(at + entryheadersize);
    const auto name = std::search(body, body + len, recname.begin(), recname.end());
    if (name == body + len) continue;
    const auto size = std::search(name, body + len, std::begin(size24), std::end(size24));
    ASSERT_NE(size, body + len);
    bad[static_cast<size_t>(size - good_.begin())] = 16;
    ++changed;
  }
  ASSERT_EQ(changed, 1u);
  expect_recovers(bad, "record size");
  EXPECT_FALSE(without_source_run_.ok);
  EXPECT_TRUE(without_source_run_.shown("Error reading QMU-File")) << without_source_run_.last();
}

TEST_F(DamagedQmuFileTest, ACutWithTheHeaderSizeUnchangedIsNoCompiledUnit) {
  std::vector<uint8_t> cut(good_.begin(), good_.end() - 7);
  put_bytes("d.qmu", cut);
  const trun r = compile(level_all);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.shown("QMU Invalid Header (no QMU at the begin)"));
  EXPECT_TRUE(r.shown("Finished compiling unit D"));
}

TEST_F(DamagedQmuFileTest, AFlippedByteInEveryEntryHeader) {
  for (size_t at : entry_headers())
    for (size_t i = 0; i < static_cast<size_t>(entryheadersize); ++i)
    {
      std::vector<uint8_t> bad = good_;
      bad[at + i] ^= 0xFF;
      expect_recovers(bad, "header at " + std::to_string(at) + " byte " + std::to_string(i));
    }
}

TEST_F(DamagedQmuFileTest, AnOverLongCountOrSize) {
  // The largest 32-bit value as the size of every entry, and as the count
  // or length at the start of every entry's body (and one byte in, after
  // a kind byte): a reader that trusted it would allocate gigabytes or
  // read far past the entry.
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  for (size_t at : entry_headers())
    for (size_t offset : {size_t{0}, size_t{entryheadersize}, size_t{entryheadersize + 1}}) {
      if (at + offset + 4 > good_.size()) continue;
      std::vector<uint8_t> bad = good_;
      std::copy(huge, huge + 4, bad.begin() + static_cast<long>(at + offset));
      expect_recovers(bad, "count at " + std::to_string(at + offset));
    }
}

TEST_F(DamagedQmuFileTest, AHeaderOfAnotherTargetOrVersionIsCompiledAgain) {
  struct trow {
    size_t offset;
    uint8_t value;
    const char* said;
  };
  const trow rows[] = {{0, 'X', "QMU Invalid Header (no QMU at the begin)"},
                       {5, '8', "QMU Invalid Version 208"},
                       {8, 0x7F, "QMU is compiled for another processor"},
                       {10, 100, "QMU is compiled for another target"}};
  for (const trow& r : rows) {
    std::vector<uint8_t> bad = good_;
    bad[r.offset] = r.value;
    put_bytes("d.qmu", bad);
    const trun run = compile(level_all);
    ASSERT_TRUE(run.ok) << r.said;
    EXPECT_TRUE(run.shown(r.said)) << r.said;
    EXPECT_TRUE(run.shown("Finished compiling unit D")) << r.said;
  }
}

}  // namespace
}  // namespace zrk
