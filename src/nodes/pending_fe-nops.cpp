// Stand-ins for constant and call services of the node tree until their own
// bodies land.
#include "nodes/ncal.h"
#include "nodes/ncon.h"
#include "nodes/nmem.h"
#include "nodes/nutils.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

// completed with node utilities work
tnodeptr create_simplified_ord_const(const Tconstexprint& value, tdef* def, bool keepresulttype,
                                     bool rangecheck) {
  if (keepresulttype) return cordconstnode.create(value, def, rangecheck);
  return genintconstnode(value);
}

// completed with expressions work
bool is_big_untyped_addrnode(const tnode* p) {
  if (p->nodetype != addrn || !p->resultdef || !is_voidpointer(p->resultdef)) return false;
  const tnode* l = static_cast<const tunarynode*>(p)->left.get();
  return l && l->resultdef && l->resultdef->size() > 1;
}

// completed with calls work: the call through the routine variable
bool maybe_call_procvar(tnodeptr& /*node*/, bool /*classiconly*/) { return false; }

}  // namespace zrk
