#include "typerules/defcmp.h"

#include "core/verbose.h"
#include "symbols/symdef.h"

namespace zrk {

namespace {

// Whether one of the protocols that proto inherits (at any depth) is def2.
bool inherits_protocol(const tobjectdef* proto, const tdef* def2) {
  if (!proto->implemented_interfaces) return false;
  for (int32_t i = 0; i < proto->implemented_interfaces->count(); ++i) {
    const tobjectdef* inherited = proto->implemented_interfaces->at<TImplementedInterface>(i)->intf_def;
    if (inherited && (inherited == def2 || inherits_protocol(inherited, def2))) return true;
  }
  return false;
}

}  // namespace

bool def_is_related(const tdef* def1, const tdef* def2) {
  if (!def1) internalerror(2013102303);
  if (def1->typ != objectdef) return false;
  // filled in with the type rules work: formal external classes and the
  // Objective-C id type
  for (auto* d = static_cast<const tobjectdef*>(def1); d; d = d->parent)
    if (d == def2) return true;
  return is_objcprotocol(def1) && inherits_protocol(static_cast<const tobjectdef*>(def1), def2);
}

bool equal_defs(const tdef* def1, const tdef* def2) { return def1 == def2; }

tequaltype compare_defs(const tdef* fromdef, const tdef* todef) {
  return fromdef && fromdef == todef ? te_exact : te_incompatible;
}

}  // namespace zrk
