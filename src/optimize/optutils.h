// The tree optimisers' toolkit: the bit sets of variable numbers and the
// execution weights of a routine's nodes.
#pragma once

#include <cstdint>

#include "nodes/node.h"

namespace zrk {

// Element e is bit e mod 8 of byte e div 8; a set grows on demand and
// never shrinks.
void dfasetinclude(tdfaset& s, int32_t e);
void dfasetexclude(tdfaset& s, int32_t e);
bool dfasetin(const tdfaset& s, int32_t e);
void dfasetincludeset(tdfaset& d, const tdfaset& s);
void dfasetexcludeset(tdfaset& d, const tdfaset& s);
// d := s1 without the elements of s2, as long as s1.
void dfasetdiff(tdfaset& d, const tdfaset& s1, const tdfaset& s2);
// Sets of different lengths with equal members are equal.
bool dfasetnotequal(const tdfaset& s1, const tdfaset& s2);

// Estimates how often each node of the tree under n runs, starting from
// weight (the routine body gets 100): the branches of an if get half, the
// body and condition of a loop eight times, the blocks of a case the share
// of one label; never below 1.  Nothing for a nil tree.  The weight goes
// into the node (tnode::executionweight); a node left at the default
// weight stays unweighed unless it was weighed before.  A node that already
// has the weight it is reached with was weighed with its tree, which the
// walk does not enter again.
void calcexecutionweights(tnode* n, int32_t weight);
// A routine's tree optimisation in one walk: every for loop becomes its
// while form (convertforloops, in the same order) and every node gets the
// weight calcexecutionweights(code, weight) would give it after that; the
// root is always marked with its weight, so that weighing a tree that holds this one (the
// body with the entry and exit code around it) at the same weight later
// does not walk it again.  True when a for loop was replaced.
bool convertforloops_weighed(tnodeptr& code, int32_t weight);

}  // namespace zrk
