#include "typerules/defcmp.h"

#include "core/verbose.h"
#include "symbols/symdef.h"

namespace zrk {

bool def_is_related(const tdef* def1, const tdef* def2) {
  if (!def1) internalerror(2013102303);
  if (def1->typ != objectdef) return false;
  // filled in with the type rules work: formal external classes, protocols
  // and the Objective-C id type
  for (auto* d = static_cast<const tobjectdef*>(def1); d; d = d->parent)
    if (d == def2) return true;
  return false;
}

}  // namespace zrk
