// zrkres: the compiler's resource tool (see src/link/zrkres.h).
#include <iostream>
#include <string>
#include <vector>

#include "link/zrkres.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zrk::res::run(args, std::cout, std::cerr);
}
