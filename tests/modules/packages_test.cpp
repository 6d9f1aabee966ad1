#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cstreams.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "link/link.h"
#include "modules/fmodule.h"
#include "modules/fpcp.h"
#include "modules/fpkg.h"
#include "modules/fqmu.h"
#include "support/startedrun.h"

namespace zrk {
namespace {

using Lines = std::vector<std::string>;

// A compiled unit as the unit road writes one: its name, objects and other
// shared libraries, the end of the interface and of the implementation.
struct QmuSpec {
  std::string name;
  uint32_t flags = uflag_static_object;
  int objects = 2;  // 0 no entry of objects, 1 an empty one, 2 the unit's object
  uint32_t checksum = 0x11111111;
};

class PackageTest : public testsupport::StartedRunTest {
 protected:
  void SetUp() override {
    StartedRunTest::SetUp();
    std::filesystem::create_directories(path("pkgs"));
    start("-Fp" + path("pkgs"));
  }
  void TearDown() override {
    // What was said, to see why a test failed.
    if (HasFailure())
      for (const std::string& t : captured.texts()) std::fprintf(stderr, "said: %s\n", t.c_str());
    set_current_module(nullptr);
    StartedRunTest::TearDown();
  }
  std::string write_qmu(const QmuSpec& q) {
    const std::string fn = path(lower(q.name) + ".qmu");
    tqmufile f(fn);
    EXPECT_TRUE(f.createfile());
    f.putstring(q.name);
    f.writeentry(ibmodulename);
    if (q.objects > 1) {
      f.putstring(lower(q.name) + ".o");
      f.putdword(lm_static);
    }
    if (q.objects > 0) f.writeentry(iblinkunitofiles);
    f.putstring("libm.so");
    f.putdword(lm_always);
    f.writeentry(iblinkothersharedlibs);
    f.writeentry(ibendinterface);
    f.putlongint(1234);
    f.writeentry(ibendimplementation);
    f.header.flags = q.flags;
    f.header.checksum = q.checksum;
    f.header.interface_checksum = 0x22222222;
    f.header.indirect_checksum = 0x33333333;
    f.header.target = target_info.system;
    f.header.cpu = target_info.cpu;
    f.writeheader();
    f.closefile();
    return fn;
  }
  // A unit of the run whose compiled unit is written.
  tmodule* unit(const QmuSpec& q) {
    auto* m = new tmodule(nullptr, q.name, path(lower(q.name) + ".pas"), true);
    m->setmodulename(q.name);
    addloadedunit(m);
    write_qmu(q);
    return m;
  }
  // The package being built, current as the package road leaves it.
  tmodule& package_module(const std::string& name) {
    auto* m = new tmodule(nullptr, name, path(lower(name) + ".pas"), false);
    m->setmodulename(name);
    addloadedunit(m);
    set_current_module(m);
    return *m;
  }
  // A package of two units, required OTHER, saved under pkgs/.
  std::unique_ptr<tpcppackage> saved_package(const std::string& name = "MyPkg", uint32_t checksum = 0x11111111) {
    tmodule& pm = package_module(name);
    auto p = std::make_unique<tpcppackage>(name);
    p->setfilename(path("pkgs/" + lower(name)), false);
    p->initmoduleinfo(pm);
    other_ = std::make_unique<tpackage>("Other");
    p->add_required_package(other_.get());
    p->addunit(unit({"UA", uflag_static_object, 2, checksum}));
    p->addunit(unit({"UB", uflag_no_code, 1, checksum}));
    p->savepcp();
    return p;
  }
  std::vector<uint8_t> bytes(const std::string& fn) {
    std::ifstream in(fn, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void put_bytes(const std::string& fn, const std::vector<uint8_t>& b) {
    std::ofstream(fn, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                               static_cast<std::streamsize>(b.size()));
  }
  static tpcpheader header_of(const std::vector<uint8_t>& b) {
    tpcpheader h;
    std::memcpy(&h, b.data(), sizeof(h));
    return h;
  }
  std::unique_ptr<tpackage> other_;
};

TEST_F(PackageTest, APackageFileIsWrittenAndReadBack) {
  auto saved = saved_package();
  const std::string fn = path("pkgs/mypkg.pcp");
  ASSERT_EQ(saved->packagefilename, fn);
  const std::vector<uint8_t> b = bytes(fn);
  const tpcpheader h = header_of(b);
  EXPECT_EQ(std::string(h.id, 3), "PCP");
  EXPECT_EQ(std::string(h.ver, 3), "003");
  EXPECT_EQ(h.compiler, QMUcompilerword);
  EXPECT_EQ(h.target, target_info.system);
  EXPECT_EQ(h.flags, pcpflag_little_endian);
  EXPECT_EQ(h.requiredpackages, 1u);
  EXPECT_EQ(h.units, 2u);
  // The copies at multiples of 16, each after at least one zero byte; the
  // file ends with an empty end entry.
  for (int32_t i = 0; i < 2; ++i) {
    const tcontainedunit* u = saved->containedunit(i);
    EXPECT_EQ(u->dataoffset % 16, 0);
    EXPECT_GT(u->datasize, 40);
    EXPECT_EQ(b[static_cast<size_t>(u->dataoffset) - 1], 0);
  }
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 6, b.end()), (std::vector<uint8_t>{0, 0, 0, 0, 1, 255}));
  // The six bytes after the table repeat its header; size reaches them.
  const size_t lookahead = 32 + h.size - 6;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + lookahead, b.begin() + lookahead + 6),
            (std::vector<uint8_t>{16, 0, 0, 0, 1, ibpputable}));

  tpcppackage loaded("mypkg");
  loaded.loadpcp();
  EXPECT_EQ(status.error_count, 0);
  EXPECT_TRUE(said("PCP file for package mypkg found"));
  EXPECT_FALSE(said("Package was renamed: mypkg"));
  EXPECT_EQ(loaded.libraryfilename, "libmypkg.so");
  ASSERT_EQ(loaded.requiredlist.count(), 1);
  EXPECT_EQ(loaded.requiredlist.nameofindex(0), "OTHER");
  ASSERT_EQ(loaded.containedunits.count(), 2);
  EXPECT_EQ(loaded.containedunits.nameofindex(1), "UB");
  EXPECT_EQ(loaded.containedunit(0)->unitfilename, "ua.qmu");
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded.containedunit(i)->dataoffset, saved->containedunit(i)->dataoffset);
    EXPECT_EQ(loaded.containedunit(i)->datasize, saved->containedunit(i)->datasize);
  }
}

// The copy keeps the unit's checksums, is marked as in the package, and
// links with the package's library instead of the unit's object, which
// the package itself links.
TEST_F(PackageTest, TheCopyOfAUnitLinksWithThePackageLibrary) {
  auto saved = saved_package();
  tmodule* ua = saved->containedunit(0)->unitmodule;
  tpcppackage loaded("MyPkg");
  loaded.loadpcp();
  EXPECT_EQ(loaded.getmodulestream(ua), nullptr);  // not bound yet
  loaded.containedunit(0)->unitmodule = ua;
  std::unique_ptr<TCRangeStream> copy = loaded.getmodulestream(ua);
  ASSERT_NE(copy, nullptr);
  tqmufile q("");
  ASSERT_TRUE(q.openstream(copy.get()));
  EXPECT_EQ(q.header.flags & (uflag_in_package | uflag_shared_form | uflag_static_object),
            uflag_in_package | uflag_shared_form | uflag_static_object);
  EXPECT_EQ(q.header.checksum, 0x11111111u);
  EXPECT_EQ(q.header.interface_checksum, 0x22222222u);
  EXPECT_EQ(q.header.indirect_checksum, 0x33333333u);
  Lines entries;
  for (uint8_t nr = q.readentry(); nr != ibend && nr != 0; nr = q.readentry()) {
    std::string e = std::to_string(nr);
    if (nr == ibmodulename || nr == iblinkunitofiles || nr == iblinkunitsharedlibs || nr == iblinkothersharedlibs)
      e += ":" + q.getstring();
    if (nr == iblinkunitsharedlibs) e += ":" + std::to_string(q.getdword());
    entries.push_back(e);
  }
  EXPECT_FALSE(q.error);
  EXPECT_EQ(entries, (Lines{"1:UA", "5:ua.o", "7:impMyPkg:8", "10:libm.so", "252", "253"}));
  const tmodule* pm = current_module;
  EXPECT_TRUE(pm->other_objects.find("ua.o"));
  EXPECT_TRUE(pm->other_shared_libs.find("m"));
}

TEST_F(PackageTest, TheChecksumCoversTheNamesNotTheCopies) {
  const uint32_t first = header_of(bytes(saved_package("P1", 0x11111111)->packagefilename)).checksum;
  std::filesystem::rename(path("pkgs/p1.pcp"), path("first.pcp"));
  const uint32_t second = header_of(bytes(saved_package("P1", 0x44444444)->packagefilename)).checksum;
  EXPECT_EQ(first, second);
  EXPECT_NE(bytes(path("first.pcp")), bytes(path("pkgs/p1.pcp")));
}

TEST_F(PackageTest, APackageWithoutRequiredPackagesOrUnits) {
  package_module("Lone");
  tpcppackage p("Lone");
  p.setfilename(path("pkgs/lone"), false);
  p.savepcp();
  tpcppackage loaded("Lone");
  loaded.loadpcp();
  EXPECT_EQ(loaded.requiredlist.count(), 0);
  EXPECT_EQ(loaded.containedunits.count(), 0);
  EXPECT_EQ(status.error_count, 0);
}

// A long name is found under its first eight characters too.
TEST_F(PackageTest, ALongNameIsFoundShortened) {
  saved_package("LongPackage1");
  std::filesystem::rename(path("pkgs/longpackage1.pcp"), path("pkgs/LONGPACK.pcp"));
  tpcppackage loaded("LongPackage1");
  loaded.loadpcp();
  EXPECT_EQ(loaded.containedunits.count(), 2);
  EXPECT_TRUE(said("Packagesearch: ./pkgs/LONGPACK.pcp"));
}

TEST_F(PackageTest, AMissingPackageIsFatal) {
  tpcppackage p("nosuch");
  EXPECT_THROW(p.loadpcp(), ECompilerAbort);
  EXPECT_TRUE(said("Can't find package nosuch"));
}

// Damaged package files: each ends in its message, never a crash or a
// window outside the file.
struct Damage {
  const char* name;
  size_t offset;  // byte changed (or the length cut to)
  int value;      // the new byte; -1 cuts the file at offset
  const char* said;
};

class DamagedPackage : public PackageTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedPackage, EndsInItsMessage) {
  auto saved = saved_package();
  std::vector<uint8_t> b = bytes(saved->packagefilename);
  const Damage& d = GetParam();
  size_t offset = d.offset;
  // Offsets past the header count from the table's look-ahead bytes.
  if (offset >= 1000) offset = 32 + header_of(b).size - 6 - 16 + (offset - 1000);
  if (d.value < 0)
    b.resize(offset);
  else
    b[offset] = static_cast<uint8_t>(d.value);
  put_bytes(saved->packagefilename, b);
  tpcppackage loaded("MyPkg");
  EXPECT_THROW(loaded.loadpcp(), ECompilerAbort);
  EXPECT_TRUE(said(d.said)) << d.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPackage,
    ::testing::Values(Damage{"TooShort", 20, -1, "PCP File too short"},
                      Damage{"NoMagic", 0, 'X', "PCP Invalid Header (no PCP at the begin)"},
                      Damage{"OtherVersion", 5, '4', "PCP Invalid Version 4"},
                      Damage{"OtherProcessor", 8, 99, "PCP is compiled for another processor"},
                      Damage{"OtherTarget", 10, 99, "PCP is compiled for another target"},
                      Damage{"FirstEntryNotTheName", 37, 92, "Failed to read PCP file for package MyPkg"},
                      Damage{"CutInTheName", 40, -1, "Failed to read PCP file for package MyPkg"},
                      Damage{"CutInTheTable", 1004, -1, "Error reading PCP-File"},
                      // The first copy's offset (the table's first byte) far
                      // past the end.
                      Damage{"OffsetPastTheEnd", 1003, 0x7f, "Error reading PCP-File"}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// What cannot go into a package is refused with its reason.
struct Refusal {
  const char* name;
  QmuSpec unit;
  int corrupt;  // 0 none, 1 no magic, 2 version 207
  const char* said;
};

class RefusedUnit : public PackageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedUnit, IsNotCopied) {
  package_module("P");
  const std::string fn = write_qmu(GetParam().unit);
  if (GetParam().corrupt) {
    std::vector<uint8_t> b = bytes(fn);
    if (GetParam().corrupt == 1) b[0] = 'X';
    if (GetParam().corrupt == 2) b[5] = '7';
    put_bytes(fn, b);
  }
  std::ofstream(path("out.bin")).close();
  auto out = CFileStreamClass(path("out.bin"), fmCreate);
  EXPECT_FALSE(rewriteqmu(fn, *out));
  EXPECT_TRUE(said(std::string(GetParam().said) + fn)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Units, RefusedUnit,
    ::testing::Values(Refusal{"NotAUnit", {"UA"}, 1, "Not a QMU File : "},
                      Refusal{"OtherVersion", {"UA"}, 2, "Wrong QMU Version 207 in "},
                      Refusal{"InAPackage", {"UA", uflag_static_object | uflag_in_package}, 0,
                              "QMU is already in a library : "},
                      Refusal{"NotStatic", {"UA", uflag_smart_library}, 0, "QMU is not static linked : "},
                      Refusal{"NoObjects", {"UA", uflag_static_object, 0}, 0, "No files to be linked found : "}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// On a target with packages, a listed package brings the packages it
// requires, listed as not direct, and each gets bound to them.
TEST_F(PackageTest, PackagesAreLoadedWithThoseTheyRequire) {
  package_module("Base");
  tpcppackage base("Base");
  base.setfilename(path("pkgs/base"), false);
  base.savepcp();
  package_module("Top");
  tpcppackage top("Top");
  top.setfilename(path("pkgs/top"), false);
  top.add_required_package(&base);
  top.savepcp();
  add_package("Top", false, true);
  load_packages();
  EXPECT_EQ(packagelist->count(), 1);  // no packages on this target
  target_info.flags.include(tf_supports_packages);
  load_packages();
  target_info.flags.exclude(tf_supports_packages);
  ASSERT_EQ(packagelist->count(), 2);
  auto* t = static_cast<tpackageentry*>(packagelist->find("TOP"));
  auto* b = static_cast<tpackageentry*>(packagelist->find("BASE"));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(t->isdirect);
  EXPECT_FALSE(b->isdirect);
  ASSERT_NE(b->entrypackage, nullptr);
  EXPECT_EQ(t->entrypackage->requiredlist.get(0), b->entrypackage);
  EXPECT_TRUE(said("Loading package: Top"));
}

TEST_F(PackageTest, ThePackagesOfTheOptionsEnterTheListOnce) {
  packagestate.option_packages = {"MyPkg", "mypkg", "Other"};
  initpackages();
  ASSERT_EQ(packagelist->count(), 2);
  auto* e = static_cast<tpackageentry*>(packagelist->find("MYPKG"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->entryname, "MyPkg");
  EXPECT_TRUE(e->isdirect);
  EXPECT_EQ(status.error_count, 0);
  donepackages();
  EXPECT_TRUE(packagestate.option_packages.empty());
  initpackages();
}

TEST_F(PackageTest, ADuplicatePackageIsReportedUnlessIgnored) {
  add_package("Foo", false, true);
  add_package("FOO", true, true);
  EXPECT_EQ(status.error_count, 0);
  add_package("foo", false, true);
  EXPECT_TRUE(said("Duplicate package foo"));
  EXPECT_EQ(packagelist->count(), 1);
}

// Only the libraries of packages whose units the module takes are linked,
// without their prefix and extension.
TEST_F(PackageTest, TheLibrariesOfUsedPackagesAreLinked) {
  add_package("Used", false, true);
  add_package("Unused", false, true);
  for (const char* n : {"USED", "UNUSED"}) {
    auto* e = static_cast<tpackageentry*>(packagelist->find(n));
    e->entrypackage = new tpackage(e->entryname);
    e->entrypackage->libraryfilename = "lib" + lower(e->entryname) + ".so";
  }
  add_package_unit_ref(*static_cast<tpackageentry*>(packagelist->find("USED"))->entrypackage);
  add_package_libs(*linker);
  Lines libs;
  for (const std::string& s : strings(linker->sharedliblist)) libs.push_back(s);
  EXPECT_EQ(libs, Lines{"used"});
}

}  // namespace
}  // namespace zrk
