#include "nodes/node.h"

#include "core/verbose.h"
#include "symbols/symtype.h"

namespace zrk {

namespace {

// The first byte of a stored tree: no node.
constexpr uint8_t stored_no_node = 0;

}  // namespace

void qmuwritenodetree(Tcompilerqmufile& f, const tnode* n) {
  if (n) internalerror(2026122701);
  f.putbyte(stored_no_node);
  f.writeentry(ibnodetree);
}

std::unique_ptr<tnode> qmuloadnodetree(Tcompilerqmufile& f) {
  if (f.readentry() != ibnodetree) qmu_damaged();
  if (f.getbyte() != stored_no_node || f.error) qmu_damaged();
  return nullptr;
}

}  // namespace zrk
