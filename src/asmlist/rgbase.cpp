/*
 * Turns size classes and register codes into sizes, counterparts and names through constant
 * tables, and finds registers in tables that the caller passes in. The three searches return a
 * table index through a sorted index span, and 0 stands both for a miss and for the entry of no
 * register, so callers must tell these apart themselves. No function here changes shared state.
 */
#include "asmlist/rgbase.h"

#include <array>
#include <bit>

#include "core/verbose.h"

namespace zrk {

// Indexed by the enum value, like the next two tables and the name table: a new size class needs
// its entry at the same position in all four, since missing trailing entries would silently become
// zero or empty.
const std::array<int32_t, tcgsize_count> tcgsize2size = {0, 1,  2, 4,  8, 16, 1, 2, 4,  8,  16, 4,
                                                         8, 10, 8, 16, 1, 2,  4, 8, 16, 32, 64};

const std::array<TCgSize, tcgsize_count> tcgsize2unsigned = {
    OS_NO,  OS_8,   OS_16,  OS_32,   OS_64, OS_128, OS_8,   OS_16,  OS_32,   OS_64,   OS_128, OS_F32,
    OS_F64, OS_F80, OS_C64, OS_F128, OS_M8, OS_M16, OS_M32, OS_M64, OS_M128, OS_M256, OS_M512};

const std::array<TCgSize, tcgsize_count> tcgsize2signed = {
    OS_NO,  OS_S8,  OS_S16, OS_S32,  OS_S64, OS_S128, OS_S8,  OS_S16, OS_S32,  OS_S64,  OS_S128, OS_F32,
    OS_F64, OS_F80, OS_C64, OS_F128, OS_M8,  OS_M16,  OS_M32, OS_M64, OS_M128, OS_M256, OS_M512};

const std::array<TCgSize, 7> tfloat2tcgsize = {OS_F32, OS_F64, OS_F80, OS_F80, OS_C64, OS_C64, OS_F128};

namespace {

constexpr std::array<std::string_view, tcgsize_count> tcgsize_names = {
    "OS_NO",  "OS_8",   "OS_16",   "OS_32",  "OS_64",   "OS_128",  "OS_S8",  "OS_S16",
    "OS_S32", "OS_S64", "OS_S128", "OS_F32", "OS_F64",  "OS_F80",  "OS_C64", "OS_F128",
    "OS_M8",  "OS_M16", "OS_M32",  "OS_M64", "OS_M128", "OS_M256", "OS_M512"};

// Prefixes of generic register names by register type.
constexpr std::array<std::string_view, 7> regtype_prefix = {"",     "ireg",       "freg", "xreg",
                                                            "mreg", "subset_reg", "areg"};

// Suffixes of generic register names by subregister; null where a
// subregister has none.
constexpr std::array<const char*, 36> subreg_suffix = {
    "",    "l",    "h",   "w",     "d",     "q",     "fs",    "fd",    nullptr, "ms",    "md",    "ma",
    "mx",  "my",   "mz",  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "m8b", "m16b", "m4h", "m8h",   "m2s",   "m4s",   nullptr, "m2d",   "mb1",   "mh1",   "ms1",   "md1"};

// The first position of index whose entry does not sort before the key.
template <class Before>
size_t bisect(size_t count, Before before) {
  // The count must be at least 1. When every entry sorts before the key, the result is the last
  // position, so callers still compare the entry found. With four entries and the key at position
  // 2, lo and hi go 0,3 then 2,3 then 2,2.
  size_t lo = 0, hi = count - 1;
  while (lo != hi) {
    const size_t mid = (lo + hi) / 2;
    if (before(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

tregisterindex findreg_by_number_table(TRegister reg, std::span<const TRegister> numbers,
                                       std::span<const tregisterindex> index) {
  // The signed comparison must match the order of the index: codes from 0x80000000 up count as
  // negative and sort first.
  const auto key = static_cast<int32_t>(reg);
  const size_t i =
      bisect(index.size(), [&](size_t mid) { return static_cast<int32_t>(numbers[index[mid]]) < key; });
  return numbers[index[i]] == reg ? index[i] : 0;
}

tregisterindex findreg_by_name_table(std::string_view name, std::span<const std::string_view> names,
                                     std::span<const tregisterindex> index) {
  const size_t i = bisect(index.size(), [&](size_t mid) { return names[index[mid]] < name; });
  return names[index[i]] == name ? index[i] : 0;
}

tregisterindex findreg_by_name_stepping(std::string_view name, std::span<const std::string_view> names,
                                        std::span<const tregisterindex> index) {
  size_t i = 0;
  // Ten entries give steps 8, 4, 2, 1; the bound check skips those that would pass the end. Among
  // equal names this stops at the last, the bisection at the first.
  for (size_t step = std::bit_floor(index.size()); step >= 1; step /= 2)
    if (i + step < index.size() && names[index[i + step]] <= name) i += step;
  return names[index[i]] == name ? index[i] : 0;
}

std::string generic_regname(TRegister reg) {
  const tregistertype rt = getregtype(reg);
  // Tested before the subregister, so an unknown type never reaches the internal error.
  if (rt == RT_INVALID || rt >= regtype_prefix.size()) return "INVALID";
  const tsubregister sub = getsubreg(reg);
  if (sub >= subreg_suffix.size() || !subreg_suffix[sub]) internalerror(200308252);
  // Code 0x01040005 has type 1, subregister 4 and number 5, giving "ireg5d".
  return std::string(regtype_prefix[rt]) + std::to_string(getsupreg(reg)) + subreg_suffix[sub];
}

// Eight bytes always give OS_F64, never OS_C64, which has the same size.
TCgSize int_float_cgsize(int64_t bytes) {
  switch (bytes) {
    case 4: return OS_F32;
    case 8: return OS_F64;
    case 10: return OS_F80;
    case 16: return OS_F128;
    default: internalerror(200603211);
  }
}

std::string_view tcgsize2str(TCgSize size) { return tcgsize_names[size]; }

}  // namespace zrk
