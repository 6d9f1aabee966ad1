/*
 * Builds the target triplet from target_info and the minimum OS version settings, and keeps the
 * system-call conventions with the current default. The triplet is made afresh on each call, so it
 * follows a change of target.
 */
#include "core/triplet.h"

#include "core/globals.h"

namespace zrk {

namespace {

[[noreturn]] void internalerror(int64_t nr) { throw ERunError(255, "Internal error " + std::to_string(nr)); }

}  // namespace

std::string tripletcpustr(ttripletstyle) { return is_darwin_family(target_info.system) ? "arm64" : "aarch64"; }

std::string targettriplet(ttripletstyle style) {
  std::string result = tripletcpustr(style);
  switch (target_info.system) {
    case system_aarch64_darwin:
      // The version joins without a separator: "11.0" gives "arm64-apple-macosx11.0".
      result += "-apple-macosx" + macosxversionmin;
      break;
    case system_aarch64_ios:
      result += "-apple-ios" + iphoneosversionmin;
      break;
    case system_aarch64_linux:
      result += "-unknown-linux-gnu";
      break;
    case system_aarch64_android:
      result += "-unknown-linux-android";
      break;
    case system_aarch64_win64:
      result += "-pc-windows-msvc19";
      break;
    // Any other system yields the processor part alone.
    default:
      break;
  }
  return result;
}

// None of the systems on which these conventions are valid is registered in
// this compiler, so the validity sets are empty.
const std::array<tsyscallinfo, 10> syscall_conventions = {{
    {1, "", 28, {}},
    {2, "LEGACY", 29, {}},
    {3, "SYSV", 30, {}},
    {4, "SYSVBASE", 32, {}},
    {5, "BASESYSV", 31, {}},
    {6, "R12BASE", 33, {}},
    {7, "BASENONE", 30, {}},
    {8, "BASEFIRST", 31, {}},
    {9, "BASELAST", 32, {}},
    {10, "BASEREG", 33, {}},
}};

uint8_t default_syscall_convention = 0;

// The result points into the constant table, so the caller must not free it.
const tsyscallinfo* get_syscall_by_name(const std::string& name) {
  for (const auto& info : syscall_conventions)
    if (!info.keyword.empty() && info.keyword == name) return &info;
  return nullptr;
}

void set_default_syscall(uint8_t procoption) {
  // The check throws before the assignment, so a bad option leaves the old default. An option does
  // not identify one record: 30 belongs to both SYSV and BASENONE.
  if (procoption < 28 || procoption > 33) internalerror(2016090301);
  default_syscall_convention = procoption;
}

}  // namespace zrk
