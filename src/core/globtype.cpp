/*
 * Keeps the process arguments in one vector and computes the lowest stack address that
 * check_stack() accepts for a frame.
 */
#include "core/globtype.h"

#include <sys/resource.h>

#include <vector>

namespace zrk {

namespace {
std::vector<std::string> g_args;
}  // namespace

uintptr_t stack_guard_floor = 0;

void set_program_arguments(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
}

int paramcount() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string paramstr(int index) {
  if (index < 0 || index >= static_cast<int>(g_args.size())) return {};
  return g_args[index];
}

__attribute__((noinline)) void init_stack_guard() {
  const auto base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  rlimit rl{};
  uintptr_t size = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = rl.rlim_cur;
  // Keep a reserve for the frames that unwind and report the overflow.
  const uintptr_t reserve = 512u << 10;
  // With a limit of 8 MiB, 7.5 MiB are usable. From 1 MiB downwards half the limit is taken, so 1
  // MiB leaves 512 KiB.
  const uintptr_t usable = size > 2 * reserve ? size - reserve : size / 2;
  // The fallback of 1 keeps the subtraction from wrapping below zero.
  stack_guard_floor = base > usable ? base - usable : 1;
}

void raise_stack_overflow() { throw EStackOverflow(); }

}  // namespace zrk
