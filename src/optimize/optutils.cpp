#include "optimize/optutils.h"

#include <algorithm>

#include "codegen/cgobj.h"
#include "core/globtype.h"
#include "nodes/nflw.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"

namespace zrk {

namespace {

// Weights multiply with wrap-around, as 32-bit integers do.
int32_t times8(int32_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w) * 8U); }

// One walk at one weight: the weight of the nodes it reaches, and whether
// it also puts the while form of each for loop in its place (and found
// one).
struct tweighwalk {
  int32_t weight;
  bool convert;
  bool found = false;
};

foreachnoderesult weigh_node(tnodeptr& n, tweighwalk& walk);

// Gives the node its weight; false when it has this weight already, which
// says that it was weighed with its tree.  The code generator gives a node
// that was not weighed the default weight, so such a node at that weight
// stays unweighed; one that was weighed gets the new weight.
inline bool weigh_one(tnode& n, int32_t w) {
  if (n.executionweight == w) return false;
  if (w != tcg::default_execution_weight || n.executionweight != 0) n.executionweight = w;
  return true;
}

// The walk at one weight from a place that holds a node: the nodes that
// are no for loop, if, loop or case get the weight, and the walk goes on
// into their children in the order of the node-first walker (nodes/nwalk.h),
// a statement list in a loop; those four weigh their own children.  The
// last child of a node is walked in the same loop, not by a call.
void weigh_from(tnodeptr* place, tweighwalk& walk) {
  check_stack();
  const int32_t w = std::max(1, walk.weight);
  for (;;) {
    tnodeptr& n = *place;
    switch (n->nodetype) {
      case forn:
      case ifn:
      case whilerepeatn:
      case casen:
        if (weigh_node(n, walk) == walk_skip_children) return;
        break;
      default:
        if (!weigh_one(*n, w)) return;
        break;
    }
    tnode& node = *n;
    if (node.nodetype == statementn && isa<tbinarynode>(node)) {
      auto& s = cast<tbinarynode>(node);
      tnodeptr& stmt = s.left;
      if (stmt) weigh_from(&stmt, walk);
      place = &s.right;
    } else {
      tnodeptr* last = nullptr;
      nodewalk::visit_walk_children(node, [&](tnodeptr& child, bool /*node_first*/) {
        if (last) weigh_from(last, walk);
        last = &child;
      });
      place = last;
    }
    if (!place || !*place) return;
  }
}

bool weigh_place(tnodeptr& n, int32_t weight, bool convert) {
  tweighwalk walk{weight, convert};
  weigh_from(&n, walk);
  return walk.found;
}

// The children of an if, a loop and a case, in the order of the walker
// (nodes/nwalk.h), so that for loops are converted in the same order with
// and without the weights.  weigh: a child with its weight; keep: a child
// that is not weighed (only converted).
class tweighchildren {
 public:
  explicit tweighchildren(tweighwalk& walk) : walk_(walk) {}
  void weigh(tnodeptr& n, int32_t weight) {
    if (n && weigh_place(n, weight, walk_.convert)) walk_.found = true;
  }
  void keep(tnodeptr& n) {
    if (n && walk_.convert && convertforloops(n)) walk_.found = true;
  }

 private:
  tweighwalk& walk_;
};

void weigh_if(tifnode& n, int32_t w, tweighchildren& c) {
  c.weigh(n.third, w / 2);
  c.keep(n.fourth);
  c.weigh(n.left, w);
  c.weigh(n.right, w / 2);
}

void weigh_loop(twhilerepeatnode& n, int32_t w, tweighchildren& c) {
  c.keep(n.third);
  c.keep(n.fourth);
  c.weigh(n.left, times8(w));
  c.weigh(n.right, times8(w));
}

void weigh_case(tcasenode& n, int32_t w, tweighchildren& c) {
  // A case without labels gives its blocks the whole weight.
  const int32_t share = std::max<int32_t>(1, w / static_cast<int32_t>(std::max<uint32_t>(1, n.labelcnt)));
  for (auto& b : n.blocks)
    if (b) c.weigh(b->statement, share);
  c.weigh(n.elseblock, share);
  c.weigh(n.left, w);
}

foreachnoderesult weigh_node(tnodeptr& n, tweighwalk& walk) {
  if (walk.convert && n->nodetype == forn && convertforloop(n)) walk.found = true;
  const int32_t w = std::max(1, walk.weight);
  if (!weigh_one(*n, w)) return walk_skip_children;
  tweighchildren children(walk);
  switch (n->nodetype) {
    case ifn: weigh_if(node_as<tifnode>(n), w, children); return walk_skip_children;
    case whilerepeatn: weigh_loop(node_as<twhilerepeatnode>(n), w, children); return walk_skip_children;
    case casen: weigh_case(node_as<tcasenode>(n), w, children); return walk_skip_children;
    default: return walk_continue;
  }
}

}  // namespace

void calcexecutionweights(tnode* n, int32_t weight) {
  check_stack();
  if (!n) return;
  tweighwalk walk{weight, false};
  nodewalk::borrowed_place root(n);
  weigh_from(&root.place, walk);
  if (root.replaced()) internalerror(2026122965);
}

bool convertforloops_weighed(tnodeptr& code, int32_t weight) {
  check_stack();
  if (!code) return false;
  const bool found = weigh_place(code, weight, true);
  // The mark that tells a later walk over a tree that holds this one that
  // it is weighed already.
  code->executionweight = std::max(1, weight);
  return found;
}

}  // namespace zrk
