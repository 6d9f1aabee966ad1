#include "core/zrk.h"

#include <cstdio>

#include "core/globtype.h"

namespace zrk {

void init_all_units() {}
void done_all_units() {}

int zrk_main(int argc, char** argv) {
  set_program_arguments(argc, argv);
  init_stack_guard();
  init_all_units();
  int result = 0;
  done_all_units();
  return result;
}

}  // namespace zrk
