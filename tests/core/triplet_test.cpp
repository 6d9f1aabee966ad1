/*
 * Checks the triplet text built for each target and the lookup of system call conventions. A
 * triplet depends on the current target and, for Darwin and iOS, on two global version strings,
 * which the fixture sets before each test and clears afterwards. The system call tests use a
 * constant table and one global default, so they run without start-up.
 */
#include "core/triplet.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "support/startedcompiler.h"

using namespace zrk;

namespace {

class Triplet : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults that the option reader sets for Darwin and iOS.
    macosxversionmin = "11.0.0";
    iphoneosversionmin = "9.0.0";
  }
  // These globals outlive the fixture, so values left in them would reach later tests in the same
  // process.
  void TearDown() override {
    macosxversionmin.clear();
    iphoneosversionmin.clear();
    default_syscall_convention = 0;
  }
  testsupport::StartedCompiler started_{"registrations"};
};

}  // namespace

TEST_F(Triplet, EveryTarget) {
  // Darwin and iOS spell the processor arm64 and end in their version string; the other three use
  // aarch64.
  const std::pair<const char*, const char*> table[] = {
      {"darwin", "arm64-apple-macosx11.0.0"},
      {"ios", "arm64-apple-ios9.0.0"},
      {"linux", "aarch64-unknown-linux-gnu"},
      {"android", "aarch64-unknown-linux-android"},
      {"win64", "aarch64-pc-windows-msvc19"},
  };
  for (auto [target, triplet] : table) {
    ASSERT_TRUE(set_target(find_system_by_string(target))) << target;
    EXPECT_EQ(targettriplet(triplet_llvm), triplet) << target;
  }
}

TEST_F(Triplet, ProcessorPart) {
  ASSERT_TRUE(set_target(system_aarch64_ios));
  EXPECT_EQ(tripletcpustr(triplet_llvm), "arm64");
  ASSERT_TRUE(set_target(system_aarch64_android));
  EXPECT_EQ(tripletcpustr(triplet_llvm), "aarch64");
}

TEST_F(Triplet, MinimumVersionsOfDarwinAndIos) {
  // -WM10.9 and -WP12.1 give these version texts.
  macosxversionmin = "10.9.0";
  ASSERT_TRUE(set_target(system_aarch64_darwin));
  EXPECT_EQ(targettriplet(triplet_llvm), "arm64-apple-macosx10.9.0");
  iphoneosversionmin = "12.1.0";
  ASSERT_TRUE(set_target(system_aarch64_ios));
  EXPECT_EQ(targettriplet(triplet_llvm), "arm64-apple-ios12.1.0");
}

TEST(SysCall, LookupIsExactAndSkipsTheNamelessRecord) {
  EXPECT_EQ(get_syscall_by_name("legacy"), nullptr);
  const tsyscallinfo* legacy = get_syscall_by_name("LEGACY");
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->nr, 2);
  EXPECT_EQ(legacy->procoption, 29);
  const tsyscallinfo* basereg = get_syscall_by_name("BASEREG");
  ASSERT_NE(basereg, nullptr);
  EXPECT_EQ(basereg->nr, 10);
  EXPECT_EQ(basereg->procoption, 33);
  // One record in the table has no name, and an empty search text must not match it.
  EXPECT_EQ(get_syscall_by_name(""), nullptr);
  // No convention is valid on a target of this compiler.
  for (const auto& info : syscall_conventions) {
    EXPECT_FALSE(info.validon.contains(system_aarch64_linux));
    EXPECT_FALSE(info.validon.contains(system_aarch64_darwin));
  }
}

TEST(SysCall, DefaultConventionMustBeASysCallOption) {
  set_default_syscall(28);
  EXPECT_EQ(default_syscall_convention, 28);
  set_default_syscall(33);
  EXPECT_EQ(default_syscall_convention, 33);
  // The neighbours 27 and 34 lie just outside the accepted 28 and 33. A refused value must leave
  // the earlier 33 in place, so that is checked after the exception has been caught.
  for (uint8_t bad : {0, 27, 34}) {
    try {
      set_default_syscall(bad);
      ADD_FAILURE() << "accepted " << int(bad);
    } catch (const ERunError& e) {
      EXPECT_EQ(e.errorcode, 255);
      EXPECT_STREQ(e.what(), "Internal error 2016090301");
    }
    EXPECT_EQ(default_syscall_convention, 33);
  }
  default_syscall_convention = 0;
}
