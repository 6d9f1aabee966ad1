// The node tree of routine bodies.  For now only what the symbol layer
// needs: the base class that attributes and inline bodies hold, and the
// storing of node trees in compiled-unit files; the node kinds come with
// the node-tree work.
#pragma once

#include <memory>

#include "core/cclasses.h"

namespace zrk {

class Tcompilerqmufile;

class tnode : public TObject {
 public:
  // A deep copy of the tree.
  virtual tnode* getcopy() const { return new tnode(*this); }
  // Build and resolve the references inside the tree.
  virtual void buildderefimpl() {}
  virtual void derefimpl() {}

 protected:
  tnode(const tnode&) = default;

 public:
  tnode() = default;
};

// Writes one node tree as an entry of its own (number 80).  Only the empty
// tree can be stored yet; any other is internal error 2026122701.
void qmuwritenodetree(Tcompilerqmufile& f, const tnode* n);
// Reads the next entry, which must be number 80 (else fatal 10014), and
// returns the tree it holds.
std::unique_ptr<tnode> qmuloadnodetree(Tcompilerqmufile& f);

}  // namespace zrk
