// The optimiser record a node may carry and the bit sets of variable numbers
// it holds.  The node owns the record; the tree optimisers fill it and work
// on the sets (optimize/optbase).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/carena.h"

namespace zrk {

// A set of variable numbers: element e is bit e mod 8 of byte e div 8.  A
// set grows on demand and never shrinks except when emptied as a whole; the
// empty set has no bytes.
using tdfaset = std::vector<uint8_t>;

// What the tree optimisers keep for one node; zero-filled when made.  The
// execution weight is kept on the node itself (tnode::executionweight), so
// that weighing a tree needs no record per node.
struct toptinfo {
  // From the current routine's arena (core/carena.h).
  static void* operator new(size_t n) { return TArena::allocate(n); }
  static void operator delete(void* p) noexcept { TArena::release(p); }

  // The node's number in the routine's TIndexedNodeSet (numbered nodes only).
  uint64_t index = 0;
  tdfaset defs;    // what the node writes
  tdfaset uses;    // what the node reads
  tdfaset life;    // what may be read, on some path from the node, before written
  tdfaset defsum;  // cache of calcdefsum: what the whole subtree writes
  tdfaset usesum;  // cache of calcusesum: what the whole subtree reads
};

}  // namespace zrk
