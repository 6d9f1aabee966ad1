// The node tree of routine bodies.  For now only what the symbol layer
// needs: the node kinds, the base class that attributes and inline bodies
// hold, and the storing of node trees in compiled-unit files; the node
// classes come with the node-tree work.
#pragma once

#include <cstdint>
#include <memory>

#include "core/cclasses.h"

namespace zrk {

class Tcompilerqmufile;

// The kinds of nodes; 0 is the empty kind, which labels no real node and
// stands for a missing node in a stored tree.
enum tnodetype : uint8_t {
  emptynode = 0,
  addn, muln, subn, divn, symdifn, modn, assignn, loadn, rangen, ltn, lten, gtn, gten, equaln,
  unequaln, inn, orn, xorn, shrn, shln, slashn, andn, subscriptn, derefn, addrn, ordconstn,
  typeconvn, calln, callparan, realconstn, unaryminusn, unaryplusn, asmn, vecn, pointerconstn,
  stringconstn, notn, inlinen, niln, errorn, typen, setelementn, setconstn, blockn, statementn,
  ifn, breakn, continuen, whilerepeatn, forn, exitn, casen, labeln, goton, tryexceptn, raisen,
  tryfinallyn, onn, isn, asn, starstarn, arrayconstructn, arrayconstructrangen, tempcreaten,
  temprefn, tempdeleten, addoptn, nothingn, loadvmtaddrn, guidconstn, rttin, loadparentfpn,
  objcselectorn, objcprotocoln, specializen, finalizetempsn
};
constexpr int tnodetype_count = finalizetempsn + 1;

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
