// The operand size classes and the register codes, which the assembler
// lists and the code generator share, and searches in register tables:
// a table gives every
// named register an index with its code and name, and index tables sorted
// by code or by name lead from a code or a name to the index.  The AArch64 tables are in
// asmlist/cpubase.h (standard names) and asmlist/itcpugas.h (assembler
// names).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace zrk {

// ---------------------------------------------------------------------------
// Size classes of operands.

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
  OS_F32,  // floating point
  OS_F64,
  OS_F80,
  OS_C64,  // the 64-bit fixed-point comp and currency kinds
  OS_F128,
  OS_M8,  // vector (multimedia) values
  OS_M16,
  OS_M32,
  OS_M64,
  OS_M128,
  OS_M256,
  OS_M512
};
constexpr int tcgsize_count = OS_M512 + 1;

// Bytes of each size class, and its unsigned and signed counterparts (a
// class without one maps to itself).
extern const std::array<int32_t, tcgsize_count> tcgsize2size;
extern const std::array<TCgSize, tcgsize_count> tcgsize2unsigned;
extern const std::array<TCgSize, tcgsize_count> tcgsize2signed;
// Size class of each floating-point kind, indexed by tfloattype.
extern const std::array<TCgSize, 7> tfloat2tcgsize;

// The integer size class of a byte count: OS_NO for counts without one.
// Inline: the type rules ask it for nearly every value they size.
inline TCgSize int_cgsize(int64_t bytes) {
  constexpr TCgSize by_bytes[9] = {OS_NO, OS_8, OS_16, OS_NO, OS_32, OS_NO, OS_NO, OS_NO, OS_64};
  if (bytes == 16) return OS_128;
  if (static_cast<uint64_t>(bytes) > 8) return OS_NO;
  return by_bytes[bytes];
}
// The floating-point size class of 4, 8, 10 or 16 bytes; internal error
// 200603211 for any other count.
TCgSize int_float_cgsize(int64_t bytes);
// The member name ("OS_S32").
std::string_view tcgsize2str(TCgSize size);

// ---------------------------------------------------------------------------
// Register codes: bits 24-31 the register type, 16-23 the subregister (the
// size or view), 0-15 the superregister number.  Physical registers have
// small superregister numbers; the register allocator hands out virtual
// numbers above them.

enum TRegister : uint32_t { REG_NONE = 0 };

enum tregistertype : uint8_t {
  RT_INVALID = 0,
  RT_INT,
  RT_FPU,
  RT_MMX,
  RT_MM,  // vector registers; on AArch64 they also hold floating-point values
  RT_SPECIAL,
  RT_ADDRESS
};

using tsubregister = uint8_t;
using TSuperRegister = uint16_t;

// Subregister codes, numbered generically; the comments give the AArch64
// views that use them.
constexpr tsubregister R_SUBNONE = 0;  // whole register: v of a vector register
constexpr tsubregister R_SUBL = 1;     // b
constexpr tsubregister R_SUBH = 2;
constexpr tsubregister R_SUBW = 3;  // h
constexpr tsubregister R_SUBD = 4;  // w: 32-bit integer view
constexpr tsubregister R_SUBQ = 5;  // x: 64-bit integer view
constexpr tsubregister R_SUBFS = 6;
constexpr tsubregister R_SUBFD = 7;
constexpr tsubregister R_SUBMMS = 9;       // s
constexpr tsubregister R_SUBMMD = 10;      // d
constexpr tsubregister R_SUBMMWHOLE = 11;  // q
constexpr tsubregister R_SUBMMX = 12;
constexpr tsubregister R_SUBMMY = 13;
constexpr tsubregister R_SUBMMZ = 14;
constexpr tsubregister R_SUBMM8B = 24;  // arrangements .8b .16b .4h .8h .2s .4s .1d .2d
constexpr tsubregister R_SUBMM16B = 25;
constexpr tsubregister R_SUBMM4H = 26;
constexpr tsubregister R_SUBMM8H = 27;
constexpr tsubregister R_SUBMM2S = 28;
constexpr tsubregister R_SUBMM4S = 29;
constexpr tsubregister R_SUBMM1D = 30;
constexpr tsubregister R_SUBMM2D = 31;
constexpr tsubregister R_SUBMMB1 = 32;  // one element: .b .h .s .d
constexpr tsubregister R_SUBMMH1 = 33;
constexpr tsubregister R_SUBMMS1 = 34;
constexpr tsubregister R_SUBMMD1 = 35;

constexpr TRegister newreg(tregistertype rt, TSuperRegister sr, tsubregister sb) {
  return TRegister((uint32_t{rt} << 24) | (uint32_t{sb} << 16) | sr);
}
constexpr tregistertype getregtype(TRegister r) { return tregistertype(r >> 24); }
constexpr tsubregister getsubreg(TRegister r) { return tsubregister(r >> 16); }
constexpr TSuperRegister getsupreg(TRegister r) { return TSuperRegister(r); }
constexpr TRegister setsubreg(TRegister r, tsubregister sb) {
  return TRegister((r & 0xFF00FFFFu) | (uint32_t{sb} << 16));
}
constexpr TRegister setsupreg(TRegister r, TSuperRegister sr) { return TRegister((r & 0xFFFF0000u) | sr); }

// A set of physical superregisters (0 to 63; AArch64 uses 0 to 32): the
// registers a call destroys, a routine uses or the allocator preserves.
class tcpuregisterset {
 public:
  constexpr tcpuregisterset() = default;
  constexpr tcpuregisterset(std::initializer_list<TSuperRegister> regs) {
    for (TSuperRegister r : regs) include(r);
  }
  // The registers first to last.
  static constexpr tcpuregisterset range(TSuperRegister first, TSuperRegister last) {
    tcpuregisterset s;
    for (uint32_t r = first; r <= last; ++r) s.include(static_cast<TSuperRegister>(r));
    return s;
  }
  constexpr bool contains(TSuperRegister r) const { return r < 64 && ((bits_ >> r) & 1u); }
  constexpr void include(TSuperRegister r) {
    if (r < 64) bits_ |= uint64_t{1} << r;
  }
  constexpr void exclude(TSuperRegister r) {
    if (r < 64) bits_ &= ~(uint64_t{1} << r);
  }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint64_t bits() const { return bits_; }
  constexpr tcpuregisterset operator+(tcpuregisterset o) const { return from_bits(bits_ | o.bits_); }
  constexpr tcpuregisterset& operator+=(tcpuregisterset o) {
    bits_ |= o.bits_;
    return *this;
  }
  constexpr bool operator==(const tcpuregisterset&) const = default;
  // The set of the register numbers b (bit r for register r).
  static constexpr tcpuregisterset from_bits(uint64_t b) {
    tcpuregisterset s;
    s.bits_ = b;
    return s;
  }

 private:
  uint64_t bits_ = 0;
};

// A 128-bit value in a pair of registers.
struct tregister128 {
  TRegister reglo = REG_NONE;
  TRegister reghi = REG_NONE;
  bool operator==(const tregister128&) const = default;
};

// "ireg5d", "mreg17md": the type's prefix, the superregister number and the
// subregister's suffix; "INVALID" for an unknown type.  Internal error
// 200308252 for a subregister without a suffix.
std::string generic_regname(TRegister reg);

// An index into a register table; 0 is the entry of no register.
using tregisterindex = uint16_t;

// Bisection for reg over index (sorted by code, compared as signed 32-bit
// numbers); 0 when the code is not in the table.
tregisterindex findreg_by_number_table(TRegister reg, std::span<const TRegister> numbers,
                                       std::span<const tregisterindex> index);
// The same bisection for a name over index (sorted by name, byte-wise).
tregisterindex findreg_by_name_table(std::string_view name, std::span<const std::string_view> names,
                                     std::span<const tregisterindex> index);
// The stepping search for a name: steps of the largest power of two below
// the table size, then half of it, ... 1 move forward over entries whose
// name is not greater than the name; 0 when it is not found.
tregisterindex findreg_by_name_stepping(std::string_view name, std::span<const std::string_view> names,
                                        std::span<const tregisterindex> index);

}  // namespace zrk
