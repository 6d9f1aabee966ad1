#include "optimize/optutils.h"

#include <algorithm>

#include "codegen/cgobj.h"
#include "core/globtype.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncon.h"
#include "nodes/nflw.h"
#include "nodes/nld.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"
#include "nodes/nwalk.h"
#include "symbols/symdef.h"

namespace zrk {

// ---------------------------------------------------------------------------
// Numbering

std::pair<int, const void*> TIndexedNodeSet::key_of(const tnode* n) {
  if (const auto* ld = dyn_cast<tloadnode>(n)) return {n->nodetype, ld->symtableentry};
  if (const auto* r = dyn_cast<ttemprefnode>(n)) return {n->nodetype, r->tempinfo};
  if (const auto* c = dyn_cast<ttempcreatenode>(n)) return {n->nodetype, c->tempinfo ? c->tempinfo->typedef_ : nullptr};
  return {n->nodetype, n->resultdef};
}

tnode* TIndexedNodeSet::includes(tnode* n) const {
  const auto it = buckets_.find(key_of(n));
  if (it == buckets_.end()) return nullptr;
  for (tnode* item : it->second)
    if (item->isequal(n)) return item;
  return nullptr;
}

bool TIndexedNodeSet::add(tnode* n) {
  toptinfo* info = n->allocoptinfo();
  if (tnode* found = includes(n)) {
    info->index = found->optinfo->index;
    return false;
  }
  info->index = static_cast<uint64_t>(TJXList::add(n));
  buckets_[key_of(n)].push_back(n);
  return true;
}

// ---------------------------------------------------------------------------
// Successor links

namespace {

class tsuccessorlinker {
 public:
  tnode* link(tnode* p, tnode* succ);

 private:
  tnode* link_statements(tstatementnode* s, tnode* succ);
  std::vector<tnode*> breakstack_;
  std::vector<tnode*> continuestack_;
};

// A call that never comes back: to a routine declared not to return.
bool call_never_returns(const tcallnode& c) {
  return c.callflags.contains(cf_noreturn) ||
         (c.calldef && c.calldef->routine_options.contains(po_noreturn));
}

tnode* tsuccessorlinker::link_statements(tstatementnode* s, tnode* succ) {
  // A loop, not a recursion: statement lists are long.
  for (tstatementnode* st = s; st; st = cast_or_null<tstatementnode>(st->right.get())) {
    tnode* next = st->right.get();
    tnode* after = next ? next : succ;
    tnode* inner = link(st->left.get(), after);
    st->successor = inner ? inner : after;
  }
  return s;
}

tnode* tsuccessorlinker::link(tnode* p, tnode* succ) {
  check_stack();
  if (!p) return nullptr;
  switch (p->nodetype) {
    case assignn:
    case loadn:
    case inlinen:
    case tempcreaten:
    case tempdeleten:
    case nothingn:
      p->successor = succ;
      return p;
    case calln:
      p->successor = call_never_returns(*cast<tcallnode>(p)) ? nullptr : succ;
      return p;
    case blockn: {
      auto* b = cast<tblocknode>(p);
      tnode* first = link(b->left.get(), succ);
      p->successor = first ? first : succ;
      return p;
    }
    case statementn:
      return link_statements(cast<tstatementnode>(p), succ);
    case ifn: {
      auto* i = cast<tifnode>(p);
      link(i->right.get(), succ);
      link(i->third.get(), succ);
      p->successor = succ;
      return p;
    }
    case breakn:
      p->successor = breakstack_.empty() ? nullptr : breakstack_.back();
      return p;
    case continuen:
      p->successor = continuestack_.empty() ? nullptr : continuestack_.back();
      return p;
    case whilerepeatn: {
      auto* w = cast<twhilerepeatnode>(p);
      breakstack_.push_back(succ);
      continuestack_.push_back(p);
      link(w->right.get(), p);
      // A loop whose condition never ends it has no way out but break: it
      // runs on while the value differs from the negation flag.
      const bool endless = w->left && is_constboolnode(w->left.get()) &&
                           getbooleanvalue(w->left.get()) != w->loopflags.contains(lf_negate_test);
      p->successor = endless ? nullptr : succ;
      breakstack_.pop_back();
      continuestack_.pop_back();
      return p;
    }
    case forn: {
      auto* f = cast<tfornode>(p);
      breakstack_.push_back(succ);
      continuestack_.push_back(p);
      f->loopiteration = cnothingnode.create();
      link(f->fourth.get(), f->loopiteration.get());
      p->successor = succ;
      breakstack_.pop_back();
      continuestack_.pop_back();
      return p;
    }
    case exitn:
    case raisen:
      p->successor = nullptr;
      return p;
    case casen: {
      auto* c = cast<tcasenode>(p);
      link(c->elseblock.get(), succ);
      for (auto& b : c->blocks)
        if (b) link(b->statement.get(), succ);
      p->successor = succ;
      return p;
    }
    case labeln: {
      auto* l = cast<tlabelnode>(p);
      if (l->left) {
        tnode* first = link(l->left.get(), succ);
        p->successor = first ? first : succ;
      } else {
        p->successor = succ;
      }
      return p;
    }
    case goton: {
      auto* g = cast<tgotonode>(p);
      if (!g->labelnode) internalerror(2007050701);
      p->successor = g->labelnode;
      return p;
    }
    case tryexceptn:
    case tryfinallyn:
    case onn:
      internalerror(2007050501);
    default:
      return nullptr;
  }
}

}  // namespace

void setnodesucessors(tnode* root, tnode* last) {
  tsuccessorlinker linker;
  linker.link(root, last);
}

// ---------------------------------------------------------------------------
// Sums

namespace {

foreachnoderesult add_defs(tnodeptr& n, void* arg) {
  auto& acc = *static_cast<tdfaset*>(arg);
  if (n->optinfo) dfasetincludeset(acc, n->optinfo->defs);
  if (const auto* f = dyn_cast<tfornode>(n.get()); f && f->left && f->left->optinfo)
    dfasetinclude(acc, static_cast<int32_t>(f->left->optinfo->index));
  return walk_continue;
}

foreachnoderesult add_uses(tnodeptr& n, void* arg) {
  if (n->optinfo) dfasetincludeset(*static_cast<tdfaset*>(arg), n->optinfo->uses);
  return walk_continue;
}

}  // namespace

void calcdefsum(tnode* n) {
  toptinfo* info = n->allocoptinfo();
  if (!dfasetempty(info->defsum)) return;
  tdfaset acc;
  foreachnodestatic(pm_node_first, n, add_defs, &acc);
  n->optinfo->defsum = std::move(acc);
}

void calcusesum(tnode* n) {
  toptinfo* info = n->allocoptinfo();
  if (!dfasetempty(info->usesum)) return;
  tdfaset acc;
  foreachnodestatic(pm_node_first, n, add_uses, &acc);
  n->optinfo->usesum = std::move(acc);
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
