#include "core/globtype.h"

#include <sys/resource.h>

#include <vector>

namespace zrk {

namespace {
std::vector<std::string> g_args;
uintptr_t g_stack_base = 0;
uintptr_t g_stack_limit = 0;  // usable bytes below the base
}  // namespace

void set_program_arguments(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
}

int paramcount() { return g_args.empty() ? 0 : static_cast<int>(g_args.size()) - 1; }

std::string paramstr(int index) {
  if (index < 0 || index >= static_cast<int>(g_args.size())) return {};
  return g_args[index];
}

__attribute__((noinline)) void init_stack_guard() {
  volatile char marker = 0;
  g_stack_base = reinterpret_cast<uintptr_t>(&marker);
  rlimit rl{};
  uintptr_t size = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) size = rl.rlim_cur;
  // Keep a reserve for the frames that report the overflow.
  const uintptr_t reserve = 512u << 10;
  g_stack_limit = size > 2 * reserve ? size - reserve : size / 2;
}

__attribute__((noinline)) void check_stack() {
  if (g_stack_base == 0) return;
  volatile char marker = 0;
  uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
  if (here < g_stack_base && g_stack_base - here > g_stack_limit) throw EStackOverflow();
}

}  // namespace zrk
