// The type-check and first-pass drivers.  Each takes the place of a node
// and lets the node replace itself: the old node is freed and the
// replacement takes its place, until a node stands that keeps itself.
// While a node's pass runs, current_filepos, the local switches and the
// verbosity are the node's own; codegenerror tells whether an error was
// reported for it, and a node whose check failed carries nf_error (and the
// error definition when it has no type).
#pragma once

#include "core/globals.h"
#include "nodes/node.h"

namespace zrk {

// The type check of a node that has no type yet (typecheckpass's work).
void typecheckpass_untyped(tnodeptr& p);
// Type-checks the node in place.  A node that has a type is not checked
// again (one with nf_error sets codegenerror).  An error pending before the
// call is never cleared.  Inline: parents ask it for every operand, which
// mostly has its type already.
inline void typecheckpass(tnodeptr& p) {
  if (p->resultdef) {
    if (p->flags.contains(nf_error)) codegenerror = true;
    return;
  }
  typecheckpass_untyped(p);
}
// The same from a cleared error flag: sets changed when the node was
// replaced at least once, and returns whether an error occurred.
bool do_typecheckpass_changed(tnodeptr& p, bool& changed);
bool do_typecheckpass(tnodeptr& p);
// Runs the first pass in place (type-checking first when the node has no
// type yet); the node that stands gets nf_pass1_done.
void firstpass(tnodeptr& p);
// The same from a cleared error flag; returns whether an error occurred.
bool do_firstpass(tnodeptr& p);

// While it lives, the position, local switches and verbosity are those of
// the node, as inside its pass, so that nodes made to replace it (by the
// tree optimisers) get its switches; then the previous ones come back.
class tnodescope {
 public:
  explicit tnodescope(const tnode& n);
  ~tnodescope();
  tnodescope(const tnodescope&) = delete;
  tnodescope& operator=(const tnodescope&) = delete;

 private:
  tfileposinfo filepos;
  tlocalswitches localswitches;
  int32_t verbosity;
};

}  // namespace zrk
