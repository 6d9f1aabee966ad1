// The target triplet that external tools expect, and the system-call
// conventions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/systems.h"

namespace zrk {

// Triplet styles; the AArch64 targets use the same triplet in every style.
enum ttripletstyle : uint8_t { triplet_llvm = 0 };

// The processor part: "arm64" for Darwin and iOS, "aarch64" otherwise.
std::string tripletcpustr(ttripletstyle style);
// Processor-vendor-system, for Darwin and iOS with the minimum OS version.
std::string targettriplet(ttripletstyle style);

// One system-call convention.
struct tsyscallinfo {
  uint8_t nr;             // 1 to 10
  std::string keyword;    // upper-case keyword text; empty: not found by name
  uint8_t procoption;     // routine option, 28 to 33
  tsystemset validon;     // systems on which the convention is valid
};
extern const std::array<tsyscallinfo, 10> syscall_conventions;

// The default system-call convention (a routine option; 0 none).
extern uint8_t default_syscall_convention;

// The record whose keyword equals the name exactly, or nullptr.
const tsyscallinfo* get_syscall_by_name(const std::string& name);
// Sets the default convention; an option outside 28 to 33 is an internal error.
void set_default_syscall(uint8_t procoption);

}  // namespace zrk
