// What every tree optimiser shares: the operations on the bit sets of
// variable numbers (the sets, and the optimiser record a node carries, are
// the node's: nodes/noptinfo.h).
#pragma once

#include <cstdint>

#include "nodes/noptinfo.h"

namespace zrk {

void dfasetinclude(tdfaset& s, int32_t e);
// Does nothing (the set does not grow) when e lies beyond the end.
void dfasetexclude(tdfaset& s, int32_t e);
bool dfasetin(const tdfaset& s, int32_t e);
// d grows to the length of s first.
void dfasetincludeset(tdfaset& d, const tdfaset& s);
void dfasetexcludeset(tdfaset& d, const tdfaset& s);
// d := s1 without the elements of s2, as long as s1.
void dfasetdiff(tdfaset& d, const tdfaset& s1, const tdfaset& s2);
// Sets of different lengths with equal members are equal.
bool dfasetnotequal(const tdfaset& s1, const tdfaset& s2);
// True when no element is in the set.
bool dfasetempty(const tdfaset& s);

}  // namespace zrk
