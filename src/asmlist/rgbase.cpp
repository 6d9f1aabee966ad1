#include "asmlist/rgbase.h"

#include <bit>

namespace zrk {

namespace {

// The first position of index whose entry does not sort before the key.
template <class Before>
size_t bisect(size_t count, Before before) {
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
  for (size_t step = std::bit_floor(index.size()); step >= 1; step /= 2)
    if (i + step < index.size() && names[index[i + step]] <= name) i += step;
  return names[index[i]] == name ? index[i] : 0;
}

}  // namespace zrk
