// The value model of the code generator tests: what a value of a size
// class is, and how the low-level generator keeps it in a register.  A
// register holds values narrower than 32 bits zero- or sign-extended to
// 32 bits by their size's signedness; a 32-bit write clears the upper
// half, so x0 after a routine of a size below 64 bits holds the 32-bit
// form zero-extended.
#pragma once

#include <cstdint>

#include "asmlist/cpubase.h"
#include "codegen/cgbase.h"
#include "codegen/cgutils.h"
#include "codegen/parabase.h"

namespace zrk::cgtest {

inline int size_bits(TCgSize s) { return 8 * tcgsize2size[s]; }

// v read as a value of size s (sign- or zero-extended to 64 bits).
inline int64_t value_of(TCgSize s, uint64_t v) {
  const int n = size_bits(s);
  if (n >= 64) return static_cast<int64_t>(v);
  const uint64_t mask = (uint64_t{1} << n) - 1;
  v &= mask;
  if (is_signed_size(s) && (v >> (n - 1)) != 0) v |= ~mask;
  return static_cast<int64_t>(v);
}

// The contents of x0 for a value of size s.
inline uint64_t in_register(TCgSize s, uint64_t v) {
  const int64_t x = value_of(s, v);
  if (size_bits(s) >= 64) return static_cast<uint64_t>(x);
  return static_cast<uint32_t>(x);
}

// Integer register n in the view of size s.
inline TRegister intreg(TSuperRegister n, TCgSize s) { return newreg(RT_INT, n, cgsize2subreg(RT_INT, s)); }

// A parameter held in one register piece.
struct tregpara {
  TCgSize size = OS_NO;
  int64_t value_size = 0;
  int8_t alignment = 8;
  TCgSize piece_size = OS_64;
  TRegister reg = NR_X0;
  // Negative: the value sits shifted left by that many bits.
  int8_t shiftval = 0;
};

// Makes p the description d (any earlier chain is dropped).
inline void set_register_para(TCGPara& p, const tregpara& d) {
  p.reset();
  p.size = d.size;
  p.value_size = d.value_size;
  p.alignment = d.alignment;
  TCGParaLocation* l = p.add_location();
  l->loc = LOC_REGISTER;
  l->size = d.piece_size;
  l->reg = d.reg;
  l->shiftval = d.shiftval;
}

}  // namespace zrk::cgtest
