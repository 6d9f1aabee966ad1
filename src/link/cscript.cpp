#include "link/cscript.h"

#include <cstdio>

namespace zrk {

std::unique_ptr<TAsmScript> ASMRES;

bool TScript::writetodisk() {
  FILE* f = std::fopen(fn.c_str(), "w");
  if (f == nullptr) return false;
  bool ok = true;
  while (!lines.empty()) {
    std::string line = lines.getfirst();
    line += '\n';
    ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
  }
  return std::fclose(f) == 0 && ok;
}

void generateasmres(const std::string& name) { ASMRES = std::make_unique<TAsmScript>(name); }

}  // namespace zrk
