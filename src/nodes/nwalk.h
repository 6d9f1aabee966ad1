// The walker over node trees (see foreachnode in nodes/nutils.h) as a
// template, for the walks over every node of a routine whose callback is
// known where they are written: the compiler then calls the callback
// directly, in the walker's own loop.  foreachnode and foreachnodestatic
// are this walker with their callback types.
#pragma once

#include "core/globtype.h"
#include "core/verbose.h"
#include "nodes/nbas.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/nflw.h"
#include "nodes/node.h"
#include "nodes/nset.h"
#include "nodes/nutils.h"

namespace zrk {

namespace nodewalk {

template <tforeachprocmethod PM, class F>
bool walk(tnodeptr& n, const F& f, void* arg);
template <class F>
bool walk_node_first(tnodeptr& first, const F& f, void* arg);

// The places of a node's children in the walker's order: the extra subtrees
// of its class, then its shape's children; visit(place, node_first) is
// called for each place that holds a node, node_first when the subtree is
// always walked node first.  True when the child visited stands for the
// node's whole result (a lowered as node: only its helper call is visited).
template <class V>
inline bool visit_walk_children(tnode& n, V&& visit) {
  switch (n.nodetype) {
    case calln: {
      auto& c = cast<tcallnode>(n);
      if (c.callinitblock) visit(c.callinitblock, false);
      if (c.methodpointer) visit(c.methodpointer, false);
      if (c.funcretnode) visit(c.funcretnode, false);
      if (c.callcleanupblock) visit(c.callcleanupblock, false);
      break;
    }
    case callparan: {
      auto& c = cast<tcallparanode>(n);
      if (c.parainit) visit(c.parainit, false);
      if (c.fparacopyback) visit(c.fparacopyback, false);
      break;
    }
    case ifn:
    case whilerepeatn:
    case forn:
    case tryexceptn: {
      auto& l = cast<tloopnode>(n);
      if (l.third) visit(l.third, false);
      if (l.fourth) visit(l.fourth, false);
      break;
    }
    case casen: {
      auto& c = cast<tcasenode>(n);
      for (auto& b : c.blocks)
        if (b && b->statement) visit(b->statement, false);
      if (c.elseblock) visit(c.elseblock, false);
      break;
    }
    case raisen:
    case tryfinallyn:
      if (cast<ttertiarynode>(n).third) visit(cast<ttertiarynode>(n).third, true);
      break;
    case asn: {
      auto& a = cast<tasnode>(n);
      if (a.helpercall) {
        visit(a.helpercall, false);
        return true;
      }
      break;
    }
    case tempcreaten: {
      auto& t = cast<ttempcreatenode>(n);
      if (t.tempinfo && t.tempinfo->tempinitcode) visit(t.tempinfo->tempinitcode, true);
      break;
    }
    default: break;
  }
  if (auto* u = dyn_cast<tunarynode>(&n); u && u->left) visit(u->left, false);
  if (auto* b = dyn_cast<tbinarynode>(&n); b && b->right) visit(b->right, false);
  return false;
}

// The walk of a node's children.  Sets replaces when the result stands for
// the node's whole result (a lowered as node: only its helper call is
// walked).
template <tforeachprocmethod PM, class F>
inline bool walk_children(tnode& n, const F& f, void* arg, bool& replaces) {
  bool r = false;
  replaces = visit_walk_children(n, [&](tnodeptr& child, bool node_first) {
    r |= node_first ? walk<pm_node_first>(child, f, arg) : walk<PM>(child, f, arg);
  });
  return r;
}

// Node-first walk of a node and, when it is a statement list, of the rest
// of the list in a loop: a list of many statements does not recurse once
// per statement.  Results as the recursive walk gives them.
template <class F>
bool walk_node_first(tnodeptr& first, const F& f, void* arg) {
  check_stack();
  tnodeptr* place = &first;
  bool acc = false;
  while (*place) {
    tnodeptr& n = *place;
    bool local = false;
    switch (f(n, arg)) {
      case walk_skip_children: return acc;
      case walk_true_skip_children: return true;
      case walk_true: local = true; break;
      case walk_continue: break;
    }
    if (!n) return acc || local;
    if (n->nodetype != statementn || n->shape < 2) {
      bool replaces = false;
      const bool c = walk_children<pm_node_first>(*n, f, arg, replaces);
      return acc || (replaces ? c : local || c);
    }
    tnodeptr& stmt = cast<tunarynode>(*n).left;
    const bool l = stmt && walk_node_first(stmt, f, arg);
    acc = acc || local || l;
    place = &cast<tbinarynode>(*n).right;
  }
  return acc;
}

template <tforeachprocmethod PM, class F>
bool walk(tnodeptr& n, const F& f, void* arg) {
  if (!n) return false;
  if constexpr (PM == pm_node_first) {
    return walk_node_first(n, f, arg);
  } else {
    check_stack();
    bool result = false;
    bool replaces = false;
    if (PM == pm_children_first) result = walk_children<PM>(*n, f, arg, replaces);
    switch (f(n, arg)) {
      case walk_skip_children: return result;
      case walk_true_skip_children: return true;
      case walk_true: result = true; break;
      case walk_continue: break;
    }
    if (PM == pm_children_first || !n) return result;
    const bool children = walk_children<PM>(*n, f, arg, replaces);
    result = replaces ? children : result || children;
    if (PM == pm_node_twice) {
      const foreachnoderesult again = f(n, arg);
      if (again == walk_true || again == walk_true_skip_children) result = true;
    }
    return result;
  }
}

// The walk in the order asked for.
template <class F>
bool walk_in(tforeachprocmethod pm, tnodeptr& n, const F& f, void* arg) {
  switch (pm) {
    case pm_node_first: return walk<pm_node_first>(n, f, arg);
    case pm_children_first: return walk<pm_children_first>(n, f, arg);
    default: return walk<pm_node_twice>(n, f, arg);
  }
}

// A root without a place of its own, lent to the walk.
class borrowed_place {
 public:
  explicit borrowed_place(tnode* n) : place(n), root_(n) {}
  ~borrowed_place() { (void)place.release(); }
  borrowed_place(const borrowed_place&) = delete;
  borrowed_place& operator=(const borrowed_place&) = delete;
  bool replaced() const { return place.get() != root_; }

  tnodeptr place;

 private:
  tnode* root_;
};

}  // namespace nodewalk

// foreachnodestatic with a callback of any type f(n, arg) that gives a
// foreachnoderesult; the same order, places and answers.
template <class F>
bool foreachnode_with(tforeachprocmethod procmethod, tnodeptr& n, const F& f, void* arg) {
  return nodewalk::walk_in(procmethod, n, f, arg);
}

// The same over a root without a place of its own; the callback must not
// replace the root (internal error 2026122813).
template <class F>
bool foreachnode_with(tforeachprocmethod procmethod, tnode* root, const F& f, void* arg) {
  nodewalk::borrowed_place b(root);
  const bool r = nodewalk::walk_in(procmethod, b.place, f, arg);
  if (b.replaced()) internalerror(2026122813);
  return r;
}

}  // namespace zrk
