// Base types of code generation: operand size classes, location kinds and
// the location record of a computed value.  The location record holds only
// its kind and size for now; the code generator completes it.
#pragma once

#include <array>
#include <cstdint>

namespace zrk {

enum TCgSize : uint8_t {
  OS_NO = 0,
  OS_8,
  OS_16,
  OS_32,
  OS_64,
  OS_128,
  OS_S8,
  OS_S16,
  OS_S32,
  OS_S64,
  OS_S128,
  OS_F32,
  OS_F64,
  OS_F80,
  OS_C64,
  OS_F128,
  OS_M8,
  OS_M16,
  OS_M32,
  OS_M64,
  OS_M128,
  OS_M256,
  OS_M512
};
constexpr int tcgsize_count = OS_M512 + 1;

enum TCGLoc : uint8_t {
  LOC_INVALID = 0,
  LOC_VOID,
  LOC_CONSTANT,
  LOC_JUMP,
  LOC_FLAGS,
  LOC_REGISTER,
  LOC_CREGISTER,
  LOC_FPUREGISTER,
  LOC_CFPUREGISTER,
  LOC_MMXREGISTER,
  LOC_CMMXREGISTER,
  LOC_MMREGISTER,
  LOC_CMMREGISTER,
  LOC_SUBSETREG,
  LOC_CSUBSETREG,
  LOC_SUBSETREF,
  LOC_CSUBSETREF,
  LOC_CREFERENCE,
  LOC_REFERENCE
};
constexpr int tcgloc_count = LOC_REFERENCE + 1;

// Names of the location kinds, as the node-tree log prints them.
inline constexpr std::array<const char*, tcgloc_count> tcgloc2str = {
    "LOC_INVALID",  "LOC_VOID",    "LOC_CONST",    "LOC_JUMP",    "LOC_FLAGS", "LOC_REG",    "LOC_CREG",
    "LOC_FPUREG",   "LOC_CFPUREG", "LOC_MMXREG",   "LOC_CMMXREG", "LOC_MMREG", "LOC_CMMREG", "LOC_SSETREG",
    "LOC_CSSETREG", "LOC_SSETREF", "LOC_CSSETREF", "LOC_CREF",    "LOC_REF"};

// Kinds of stack temporaries.
enum ttemptype : uint8_t {
  tt_none = 0,
  tt_free,
  tt_normal,
  tt_persistent,
  tt_noreuse,
  tt_freenoreuse,
  tt_regallocator,
  tt_freeregallocator
};
constexpr int ttemptype_count = tt_freeregallocator + 1;

inline constexpr std::array<const char*, ttemptype_count> temptype2str = {
    "tt_none",    "tt_free",        "tt_normal",       "tt_persistent",
    "tt_noreuse", "tt_freenoreuse", "tt_regallocator", "tt_freeregallocator"};

// A register code: register type, subregister, register number.
using TRegister = uint32_t;

// Where a computed value lives.
struct tlocation {
  TCGLoc loc = LOC_INVALID;
  TCgSize size = OS_NO;
};

}  // namespace zrk
