/*
 * Keeps a set of non-negative numbers as a growable byte vector, e at bit e % 8 of byte e / 8;
 * bytes past the end count as zero.
 */
#include "optimize/optbase.h"

#include <algorithm>
#include <utility>

namespace zrk {

void dfasetinclude(tdfaset& s, int32_t e) {
  // A negative e would become a huge index in this cast. For e = 10, byte is 1 and the mask 4.
  const size_t byte = static_cast<size_t>(e) / 8;
  if (s.size() < byte + 1) s.resize(byte + 1, 0);
  s[byte] |= static_cast<uint8_t>(1U << (e % 8));
}

void dfasetexclude(tdfaset& s, int32_t e) {
  const size_t byte = static_cast<size_t>(e) / 8;
  if (byte < s.size()) s[byte] &= static_cast<uint8_t>(~(1U << (e % 8)));
}

bool dfasetin(const tdfaset& s, int32_t e) {
  const size_t byte = static_cast<size_t>(e) / 8;
  return byte < s.size() && (s[byte] >> (e % 8)) & 1U;
}

void dfasetincludeset(tdfaset& d, const tdfaset& s) {
  if (d.size() < s.size()) d.resize(s.size(), 0);
  for (size_t i = 0; i < s.size(); ++i) d[i] |= s[i];
}

void dfasetexcludeset(tdfaset& d, const tdfaset& s) {
  // Adds only zero bytes, which keeps d[i] in bounds below.
  if (d.size() < s.size()) d.resize(s.size(), 0);
  for (size_t i = 0; i < s.size(); ++i) d[i] &= static_cast<uint8_t>(~s[i]);
}

void dfasetdiff(tdfaset& d, const tdfaset& s1, const tdfaset& s2) {
  // Working on a copy lets d be the same set as s1 or s2.
  tdfaset r(s1);
  for (size_t i = 0; i < r.size() && i < s2.size(); ++i) r[i] &= static_cast<uint8_t>(~s2[i]);
  d = std::move(r);
}

bool dfasetnotequal(const tdfaset& s1, const tdfaset& s2) {
  const size_t n = std::max(s1.size(), s2.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = i < s1.size() ? s1[i] : 0;
    const uint8_t b = i < s2.size() ? s2[i] : 0;
    if (a != b) return true;
  }
  return false;
}

bool dfasetempty(const tdfaset& s) {
  // Also true for a vector without bytes.
  return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace zrk
