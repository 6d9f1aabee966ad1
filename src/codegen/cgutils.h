// Small helpers of the code generator over locations, size classes and
// parameter descriptions.
#pragma once

#include <cstdint>

#include "codegen/cgbase.h"
#include "codegen/parabase.h"

namespace zrk {

// Location kinds by what holds the value.
constexpr bool is_intregloc(TCGLoc l) { return l == LOC_REGISTER || l == LOC_CREGISTER; }
constexpr bool is_fpuregloc(TCGLoc l) { return l == LOC_FPUREGISTER || l == LOC_CFPUREGISTER; }
constexpr bool is_mmregloc(TCGLoc l) { return l == LOC_MMREGISTER || l == LOC_CMMREGISTER; }
constexpr bool is_memloc(TCGLoc l) { return is_refloc(l); }
constexpr bool is_subsetregloc(TCGLoc l) { return l == LOC_SUBSETREG || l == LOC_CSUBSETREG; }
constexpr bool is_subsetrefloc(TCGLoc l) { return l == LOC_SUBSETREF || l == LOC_CSUBSETREF; }
constexpr bool is_subsetloc(TCGLoc l) { return is_subsetregloc(l) || is_subsetrefloc(l); }

// Size classes.
constexpr bool is_64bit_size(TCgSize s) { return s == OS_64 || s == OS_S64; }
constexpr bool is_signed_size(TCgSize s) {
  return s == OS_S8 || s == OS_S16 || s == OS_S32 || s == OS_S64 || s == OS_S128;
}
// The integer size classes OS_8 to OS_S128.
constexpr bool is_int_size(TCgSize s) { return s >= OS_8 && s <= OS_S128; }
constexpr bool is_float_size(TCgSize s) { return s >= OS_F32 && s <= OS_F128; }
constexpr bool is_mm_size(TCgSize s) { return s >= OS_M8 && s <= OS_M512; }
constexpr int32_t cgsize_bytes(TCgSize s) { return tcgsize2size[s]; }

// x rounded away from zero to a multiple of a (a > 0).
constexpr int64_t align_away(int64_t x, int64_t a) {
  return x >= 0 ? (x + a - 1) / a * a : -((-x + a - 1) / a * a);
}

// Makes dst a copy of src (pieces, sizes, alignment, type and the
// temporary mark; not the stored reference record).
void assign_cgpara(TCGPara& dst, const TCGPara& src);

}  // namespace zrk
