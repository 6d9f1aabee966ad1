#include "asmout/assemble.h"

#include <cstdio>

namespace zrk {

std::array<TAssemblerClass, tasm_count> CAssembler{};

void registerassembler(const tasminfo& info, TAssemblerClass cls) {
  if (store_registered(asminfos, info.id, info, "Assembler"))
    std::fputs("Warning: Assembler is already registered!\n", stdout);
  CAssembler[info.id] = cls;
}

}  // namespace zrk
