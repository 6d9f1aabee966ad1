// The AArch64 register allocators: vector registers (trgcpu) and integer
// registers (trgintcpu).
//
// completed with register allocator work: for now only the classes the
// low-level code generator creates.
#pragma once

#include "codegen/rgobj.h"

namespace zrk {

class trgcpu : public trgobj {
 public:
  using trgobj::trgobj;
};

class trgintcpu : public trgcpu {
 public:
  using trgcpu::trgcpu;
};

}  // namespace zrk
