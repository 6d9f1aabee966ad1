// The tree optimisers' toolkit: the numbering of a routine's variable
// accesses, the successor links, the def and use sums and the execution
// weights of a routine's nodes.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cclasses.h"
#include "nodes/node.h"
#include "optimize/optbase.h"

namespace zrk {

// Gives every class of equal variable accesses of a routine (loads,
// temporary references, temporary creations) a number: its position in the
// list.  Equal means isequal, which ignores the read and write flags, so a
// read and a write of one variable share their number.
class TIndexedNodeSet : public TJXList {
 public:
  // The first item equal to n, or none.
  tnode* includes(tnode* n) const;
  // Gives n its optimiser record and its number; true when n was
  // appended, false when an equal item had the number already.
  bool add(tnode* n);

 private:
  // The items by what their equality needs to agree on (kind and the
  // symbol or temporary), so that a search compares only the few items
  // that can be equal, in list order.
  static std::pair<int, const void*> key_of(const tnode* n);
  struct tkeyhash {
    size_t operator()(const std::pair<int, const void*>& k) const noexcept {
      return std::hash<const void*>()(k.second) ^ static_cast<size_t>(k.first);
    }
  };
  std::unordered_map<std::pair<int, const void*>, std::vector<tnode*>, tkeyhash> buckets_;
};

// Links every statement-level node of the tree under root to the node that
// runs after it (tnode::successor); the last statement runs before last.
// Each for loop gets a new iteration node (tfornode::loopiteration) that
// stands for the step to the next iteration and is the body's successor.
// Internal error 2007050501 for exception blocks, 2007050701 for a goto
// without its label node.
void setnodesucessors(tnode* root, tnode* last);
// What the whole subtree of n writes (defs, and the variables of for
// loops) or reads (uses), cached in n's defsum or usesum; an empty sum is
// computed again.
void calcdefsum(tnode* n);
void calcusesum(tnode* n);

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
