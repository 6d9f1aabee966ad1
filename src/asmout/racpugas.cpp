#include "asmout/racpugas.h"

#include "asmout/rabase.h"

namespace zrk {

void racpugas_initialization() {
  registerasmmode({.id = asmmode_standard, .idtxt = "STANDARD", .casmreader = nullptr});
  registerasmmode({.id = asmmode_gas, .idtxt = "GAS", .casmreader = nullptr});
}

}  // namespace zrk
