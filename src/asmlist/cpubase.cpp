/*
 * Builds the AArch64 register table at compile time and answers questions about registers,
 * conditions, operand sizes and immediates from it and from small fixed tables. One private table
 * supplies the parallel number, name and DWARF arrays, so one index describes the same register in
 * all three. Two sorted permutations of that index, plus a direct lookup array, turn a register
 * code or a name back into an index. Index 0 is the REG_NONE entry, and the lookups also treat it
 * as the sign of no match. The remaining functions are pure table reads or bit tests and depend on
 * the order of the enumerations.
 */
#include "asmlist/cpubase.h"

#include <algorithm>
#include <bit>

#include "core/verbose.h"

namespace zrk {

namespace {

// ---------------------------------------------------------------------------
// The register table, built at compile time from the naming rule.

struct tregname {
  char text[20] = {};
  uint8_t len = 0;
  constexpr void add(std::string_view s) {
    for (char ch : s) text[len++] = ch;
  }
  constexpr void addnumber(unsigned n) {
    // Recursion writes the leading digits first, so 12 appends "1" and then "2".
    if (n >= 10) addnumber(n / 10);
    text[len++] = static_cast<char>('0' + n % 10);
  }
  constexpr std::string_view view() const { return {text, len}; }
};

// Parallel arrays filled in step by add; count is both the next free slot and the final size.
struct tregistertable {
  std::array<TRegister, regnumber_count> numbers{};
  std::array<tregname, regnumber_count> names{};
  std::array<int8_t, regnumber_count> dwarf{};
  int count = 0;

  // Returns the empty name of the new entry so that the caller can append its text in pieces.
  constexpr tregname& add(TRegister code, int8_t dwarfnr) {
    numbers[count] = code;
    dwarf[count] = dwarfnr;
    return names[count++];
  }
};

// Integer register n in its two views: w then x.
constexpr void add_integer_pair(tregistertable& t, unsigned n) {
  constexpr std::string_view special[2][2] = {{"wzr", "xzr"}, {"wsp", "sp"}};
  // The zero register (n = 31) and the stack pointer (n = 32) share DWARF number 31, although they
  // are separate table entries.
  const auto dwarfnr = static_cast<int8_t>(n <= 30 ? n : 31);
  for (int view = 0; view < 2; ++view) {
    tregname& name =
        t.add(newreg(RT_INT, static_cast<TSuperRegister>(n), view == 0 ? R_SUBD : R_SUBQ), dwarfnr);
    if (n <= 30) {
      name.add(view == 0 ? "w" : "x");
      name.addnumber(n);
    } else {
      name.add(special[n - 31][view]);
    }
  }
}

struct tvectorview {
  std::string_view prefix;  // before the number
  std::string_view suffix;  // after it
  tsubregister sub;
};

// The 18 views of a vector register, in table order.
constexpr tvectorview vector_views[] = {
    {"b", "", R_SUBL},       {"h", "", R_SUBW},       {"s", "", R_SUBMMS},     {"d", "", R_SUBMMD},
    {"q", "", R_SUBMMWHOLE}, {"v", "", R_SUBNONE},    {"v", ".b", R_SUBMMB1},  {"v", ".h", R_SUBMMH1},
    {"v", ".s", R_SUBMMS1},  {"v", ".d", R_SUBMMD1},  {"v", ".8b", R_SUBMM8B}, {"v", ".16b", R_SUBMM16B},
    {"v", ".4h", R_SUBMM4H}, {"v", ".8h", R_SUBMM8H}, {"v", ".2s", R_SUBMM2S}, {"v", ".4s", R_SUBMM4S},
    {"v", ".1d", R_SUBMM1D}, {"v", ".2d", R_SUBMM2D}};

// The order of the add calls fixes every register index, and REG_NONE must come first because
// index 0 means "not found". DWARF number -1 occurs in that entry alone.
constexpr tregistertable build_register_table() {
  tregistertable t;
  t.add(REG_NONE, -1).add("INVALID");
  for (unsigned n = 0; n <= 32; ++n) add_integer_pair(t, n);
  constexpr std::string_view specials[] = {"nzcv", "fpcr", "fpsr", "tpidr_el0"};
  for (unsigned n = 0; n < 4; ++n)
    t.add(newreg(RT_SPECIAL, static_cast<TSuperRegister>(n), R_SUBNONE), 0).add(specials[n]);
  for (unsigned n = 0; n < 32; ++n)
    for (const tvectorview& v : vector_views) {
      // Vector views of one register share a DWARF number: all 18 views of register 3 get 67. The
      // largest, 64 + 31 = 95, still fits int8_t.
      tregname& name =
          t.add(newreg(RT_MM, static_cast<TSuperRegister>(n), v.sub), static_cast<int8_t>(64 + n));
      name.add(v.prefix);
      name.addnumber(n);
      name.add(v.suffix);
    }
  return t;
}

constexpr tregistertable register_table = build_register_table();
// 1 + 33 * 2 + 4 + 32 * 18 = 647 entries. A smaller count would leave zeroed slots at the end of
// the arrays.
static_assert(register_table.count == regnumber_count);

// Sorts indexes instead of entries, so the parallel arrays keep their order and one table can have
// several sort orders.
template <class Less>
constexpr std::array<tregisterindex, regnumber_count> sorted_index(Less less) {
  std::array<tregisterindex, regnumber_count> index{};
  for (int i = 0; i < regnumber_count; ++i) index[i] = static_cast<tregisterindex>(i);
  std::sort(index.begin(), index.end(), less);
  return index;
}

// The views point into register_table, which must therefore have static storage.
constexpr std::array<std::string_view, regnumber_count> register_names() {
  std::array<std::string_view, regnumber_count> names{};
  for (int i = 0; i < regnumber_count; ++i) names[i] = register_table.names[i].view();
  return names;
}

// ---------------------------------------------------------------------------

constexpr std::array<tasmcond, tasmcond_count> inverse_conditions = {C_None, C_NE, C_EQ, C_LO,   C_HS,  C_PL,
                                                                     C_MI,   C_VC, C_VS, C_LS,   C_HI,  C_LT,
                                                                     C_GE,   C_LE, C_GT, C_None, C_None};

// Whether the set bits of x form one contiguous run (x not zero).
constexpr bool is_contiguous_run(uint64_t x) { return x != 0 && (((x | (x - 1)) + 1) & x) == 0; }

}  // namespace

constinit const std::array<TRegister, regnumber_count> REGNUMBER_TABLE = register_table.numbers;
constinit const std::array<std::string_view, regnumber_count> std_regname_table = register_names();
constinit const std::array<int8_t, regnumber_count> REGDWARF_TABLE = register_table.dwarf;

// The comparison is signed, so a code with its top bit set sorts before the others. A search
// through this index has to compare the same way.
constinit const std::array<tregisterindex, regnumber_count> regnumber_index =
    sorted_index([](tregisterindex a, tregisterindex b) {
      return static_cast<int32_t>(register_table.numbers[a]) <
             static_cast<int32_t>(register_table.numbers[b]);
    });
// Plain character order, not numeric: "x10" sorts before "x2".
constinit const std::array<tregisterindex, regnumber_count> std_regname_index =
    sorted_index([](tregisterindex a, tregisterindex b) {
      return register_table.names[a].view() < register_table.names[b].view();
    });

namespace {

// Zero marks an empty slot, which is why the loop skips entry 0. If two codes share a key, the
// lower index keeps the slot.
constexpr std::array<tregisterindex, detail::direct_keys> build_direct_index() {
  std::array<tregisterindex, detail::direct_keys> index{};
  for (int i = 1; i < regnumber_count; ++i) {
    const auto code = static_cast<uint32_t>(register_table.numbers[i]);
    if (detail::has_direct_key(code) && index[detail::direct_key(code)] == 0)
      index[detail::direct_key(code)] = static_cast<tregisterindex>(i);
  }
  return index;
}

}  // namespace

constinit const std::array<tregisterindex, detail::direct_keys> detail::direct_index = build_direct_index();

tregisterindex detail::findreg_by_number_searched(TRegister reg) {
  return findreg_by_number_table(reg, REGNUMBER_TABLE, regnumber_index);
}

TRegister std_regnum_search(std::string_view name) {
  return REGNUMBER_TABLE[findreg_by_name_table(name, std_regname_table, std_regname_index)];
}

std::string std_regname(TRegister reg) {
  const tregisterindex i = findreg_by_number(reg);
  // Index 0 is ambiguous: it is right for REG_NONE, which prints as "INVALID", while any other
  // code that lands there is unknown to the table and gets a generic name.
  if (i == 0 && reg != REG_NONE) return generic_regname(reg);
  return std::string(std_regname_table[i]);
}

int8_t dwarf_reg_no_error(TRegister reg) { return REGDWARF_TABLE[findreg_by_number(reg)]; }

// Strict form of dwarf_reg_no_error: a register without a DWARF number raises an internal error
// instead of returning -1.
int8_t dwarf_reg(TRegister reg) {
  const int8_t nr = dwarf_reg_no_error(reg);
  if (nr == -1) internalerror(200603251);
  return nr;
}

int32_t eh_return_data_regno(int32_t n) { return n == 0 || n == 1 ? n : -1; }

tsubregister cgsize2subreg_other(tregistertype regtype, TCgSize size) {
  switch (regtype) {
    case RT_INT: return cgsize2subreg(regtype, size);
    case RT_MM:
      if (size == OS_32 || size == OS_F32) return R_SUBMMS;
      if (size == OS_64 || size == OS_F64) return R_SUBMMD;
      internalerror(2009112701);
    default: return R_SUBQ;
  }
}

TCgSize reg_cgsize(TRegister reg) {
  const tsubregister sub = getsubreg(reg);
  switch (getregtype(reg)) {
    case RT_INT: return sub == R_SUBD ? OS_32 : OS_64;
    case RT_MM:
      if (sub == R_SUBMMS) return OS_F32;
      if (sub == R_SUBMMD) return OS_F64;
      // The range test relies on the arranged views, from R_SUBMM8B to R_SUBMM2D, being contiguous
      // in the enumeration. Byte, halfword and single-element views end in the internal error.
      if (sub == R_SUBMMWHOLE || (sub >= R_SUBMM8B && sub <= R_SUBMM2D)) return OS_M128;
      internalerror(2009112903);
    default: internalerror(200303181);
  }
}

// ---------------------------------------------------------------------------

const std::array<std::string_view, tasmcond_count> COND2STR = {
    "", "eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al", "nv"};
const std::array<std::string_view, tasmcond_count> UPPERCOND2STR = {
    "", "EQ", "NE", "HS", "LO", "MI", "PL", "VS", "VC", "HI", "LS", "GE", "LT", "GT", "LE", "AL", "NV"};

tasmcond inverse_cond(tasmcond c) { return inverse_conditions[c]; }

// True when sub holding guarantees that cond holds: equal implies both C_GE and C_LE. Unlisted
// pairs give false, which does not prove that the conditions exclude each other.
bool condition_in(tasmcond sub, tasmcond cond) {
  if (cond == C_None || cond == sub) return true;
  switch (sub) {
    case C_EQ: return cond == C_GE || cond == C_LE;
    case C_LT: return cond == C_LE;
    case C_GT: return cond == C_GE;
    default: return false;
  }
}

// Flags run in the same order as conditions but lack the leading C_None, hence the offset of one.
// The check stops values past F_LE from becoming the always-true conditions.
tasmcond flags_to_cond(tresflags f) {
  if (f > F_LE) internalerror(200112301);
  return tasmcond(f + 1);
}

// Opposite flags are neighbours starting at an even value, so flipping bit 0 swaps them: 0 (equal)
// becomes 1 (not equal). Conditions are shifted by one and need inverse_conditions instead.
void inverse_flags(tresflags& f) { f = tresflags(f ^ 1); }

const std::array<std::string_view, toppostfix_count> OPPOSTFIX2STR = {"",  "s",  "b", "sb",
                                                                      "h", "sh", "w", "sw"};

// Indexed by TCgSize and holding powers of two, so 3 stands for 8 bytes. Sizes after OS_F128 have
// no entry.
const std::array<uint8_t, OS_F128 + 1> TCGSIZEP2SIZE = {0, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 2, 3, 0, 3, 4};

// Rounds down to a power of two: 16 bytes give 4, and sizes of 0 or 1 give 0.
uint8_t cgsize_p2size_vector(TCgSize size) {
  uint8_t p = 0;
  while ((int32_t{1} << (p + 1)) <= tcgsize2size[size]) ++p;
  return p;
}

// Tests whether value fits the bitmask immediate of the logical instructions. For 32-bit
// 0x00FF00FF, the doubled pattern shrinks to a 16-bit element 0x00FF, whose ones form a single
// run, so the result is true. The 64-bit value 5 does not shrink and has two separate runs, so it
// fails.
bool is_shifter_const(int64_t value, TCgSize size) {
  uint64_t v = static_cast<uint64_t>(value);
  // A 32-bit pattern is the 64-bit one of its low half repeated.
  if (size != OS_64 && size != OS_S64) v = (v & 0xFFFFFFFFu) * 0x100000001u;
  // All zeros and all ones have no such encoding. Rejecting them here also ensures that the
  // element found below contains both kinds of bit.
  if (v == 0 || v == ~uint64_t{0}) return false;
  // The smallest element (a power of two from 2 bits) that v repeats.
  unsigned e = 64;
  while (e > 2) {
    const unsigned half = e / 2;
    const uint64_t hmask = (uint64_t{1} << half) - 1;
    if ((v & hmask) != ((v >> half) & hmask)) break;
    e = half;
  }
  // Shifting a 64-bit value by 64 is undefined, so the full-width element gets its mask
  // separately.
  const uint64_t emask = e == 64 ? ~uint64_t{0} : (uint64_t{1} << e) - 1;
  const uint64_t x = v & emask;
  // One run of ones in the element, possibly wrapping around from its top
  // bit to bit 0: then the zeros form one run instead.
  return is_contiguous_run(x) || is_contiguous_run(~x & emask);
}

// Tests whether value fits the 8-bit immediate of fmov: either sign, magnitude from 0.125 to 31,
// with four fraction bits. Zero fails the exponent test.
bool isfloatimmediate(tfloattype floattype, double value) {
  if (floattype == s64real) {
    const uint64_t b = std::bit_cast<uint64_t>(value);
    if ((b & 0xFFFFFFFFFFFFull) != 0) return false;
    // The upper exponent bits must be a one followed by zeros, or a zero followed by ones. For
    // 1.0, 0x3FF0000000000000, mid is 3 and high is 0x3F; for 2.0 they are 0 and 0x40.
    const uint64_t mid = (b >> 54) & 3;
    const uint64_t high = (b >> 56) & 0x7F;
    return (mid == 0 && high == 0x40) || (mid == 3 && high == 0x3F);
  }
  if (floattype == s32real) {
    // Narrowing comes first, so the test judges the rounded single. The mask 0x7E drops the sign
    // and a free exponent bit: 1.0 gives 0x3E and 31.0 gives 0x40.
    const uint32_t b = std::bit_cast<uint32_t>(static_cast<float>(value));
    if ((b & 0x7FFFF) != 0) return false;
    const uint32_t e = (b >> 24) & 0x7E;
    return e == 0x40 || e == 0x3E;
  }
  return false;
}

}  // namespace zrk
