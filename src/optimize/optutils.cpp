#include "optimize/optutils.h"

#include <algorithm>

#include "codegen/cgobj.h"
#include "core/globtype.h"
#include "nodes/nflw.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"

namespace zrk {

void dfasetinclude(tdfaset& s, int32_t e) {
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
  if (d.size() < s.size()) d.resize(s.size(), 0);
  for (size_t i = 0; i < s.size(); ++i) d[i] &= static_cast<uint8_t>(~s[i]);
}

void dfasetdiff(tdfaset& d, const tdfaset& s1, const tdfaset& s2) {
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

foreachnoderesult weigh_node(tnodeptr& n, void* arg);

// Gives the node its weight; false when it has this weight already, which
// says that it was weighed with its tree.  The code generator gives a node
// that was not weighed the default weight, so such a node at that weight
// stays unweighed; one that was weighed gets the new weight.
inline bool weigh_one(tnode& n, int32_t w) {
  if (n.executionweight == w) return false;
  if (w != tcg::default_execution_weight || n.executionweight != 0) n.executionweight = w;
  return true;
}

// The walk's callback: the nodes that are no for loop, if, loop or case
// are weighed in the walker's loop.
inline foreachnoderesult weigh_in_walk(tnodeptr& n, void* arg) {
  switch (n->nodetype) {
    case forn:
    case ifn:
    case whilerepeatn:
    case casen: return weigh_node(n, arg);
    default: return weigh_one(*n, std::max(1, static_cast<tweighwalk*>(arg)->weight)) ? walk_continue
                                                                                      : walk_skip_children;
  }
}

bool weigh_place(tnodeptr& n, int32_t weight, bool convert) {
  tweighwalk walk{weight, convert};
  foreachnode_with(pm_node_first, n, [](tnodeptr& p, void* a) { return weigh_in_walk(p, a); }, &walk);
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

foreachnoderesult weigh_node(tnodeptr& n, void* arg) {
  auto& walk = *static_cast<tweighwalk*>(arg);
  if (walk.convert && n->nodetype == forn && convertforloop(n)) walk.found = true;
  const int32_t w = std::max(1, walk.weight);
  if (!weigh_one(*n, w)) return walk_skip_children;
  tweighchildren children(walk);
  switch (n->nodetype) {
    case ifn: weigh_if(static_cast<tifnode&>(*n), w, children); return walk_skip_children;
    case whilerepeatn: weigh_loop(static_cast<twhilerepeatnode&>(*n), w, children); return walk_skip_children;
    case casen: weigh_case(static_cast<tcasenode&>(*n), w, children); return walk_skip_children;
    default: return walk_continue;
  }
}

}  // namespace

void calcexecutionweights(tnode* n, int32_t weight) {
  check_stack();
  if (!n) return;
  tweighwalk walk{weight, false};
  foreachnode_with(pm_node_first, n, [](tnodeptr& p, void* a) { return weigh_in_walk(p, a); }, &walk);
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
