/*
 * Checks and lowers the two Objective-C expression nodes. The type check of either one first
 * demands the Objective-C mode switch, then checks its operand and sets the result type. In the
 * first pass a selector stays in the tree and only sets its expected location, while a protocol
 * node is replaced by an internal call converted to the type that the check stored, so the check
 * has to run first.
 */
#include "nodes/nobjc.h"

#include <algorithm>

#include "core/settings.h"
#include "core/verbose.h"
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "nodes/pass_1.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"
#include "typerules/objcdef.h"

namespace zrk {

tobjcselectornodeclass cobjcselectornode;
tobjcprotocolnodeclass cobjcprotocolnode;

void nobjc_initialization() {
  cobjcselectornode = tobjcselectornodeclass::class_of<tobjcselectornode>();
  cobjcprotocolnode = tobjcprotocolnodeclass::class_of<tobjcprotocolnode>();
}

namespace {

// Both expressions exist only with Objective-C on (fatal 03292).
void require_objectivec() {
  if (!current_settings.modeswitches.contains(m_objectivec1)) message(parser_f_constructrequires);
}

}  // namespace

// ---------------------------------------------------------------------------
// tobjcselectornode

tnodeptr tobjcselectornode::pass_typecheck() {
  require_objectivec();
  typecheckpass(left);
  if (isa<tloadnode>(left.get())) {
    auto* pd = dyn_cast_or_null<tprocdef>(left->resultdef);
    if (!pd || !pd->routine_options.contains(po_objc))
      cgmessage1(type_e_expectedobjectivecmethod, left->resultdef ? left->resultdef->Typename() : "");
  } else if (auto* s = dyn_cast<tstringconstnode>(left.get())) {
    if (!objcvalidselectorname(s->strdata.data(), static_cast<size_t>(s->len))) {
      // The message quotes at most 255 characters: a name of 300 is cut to its first 255. This
      // path leaves before resultdef is set below.
      cgmessage1(type_e_invalidselectorname, s->strdata.substr(0, 255));
      return nullptr;
    }
  } else {
    cgmessage(type_e_expectedobjectivecmethod2);
  }
  resultdef = objc_seltype;
  return nullptr;
}

tnodeptr tobjcselectornode::pass_1() {
  expectloc = LOC_CREFERENCE;
  return nullptr;
}

// ---------------------------------------------------------------------------
// tobjcprotocolnode

tnodeptr tobjcprotocolnode::pass_typecheck() {
  require_objectivec();
  typecheckpass(left);
  if (!isa<ttypenode>(left.get()))
    cgmessagepos(left->fileinfo, type_e_typeidentifierexpected);
  else if (!is_objcprotocol(left->resultdef))
    cgmessagepos2(left->fileinfo, type_e_incompatibletypesgot, left->resultdef->Typename(), "ObjCProtocol");
  resultdef = symtablestate.objc_protocoltype;
  return nullptr;
}

tnodeptr tobjcprotocolnode::pass_1() {
  // The run time finds the protocol object by the protocol's name.
  const auto* od = cast<tobjectdef>(left->resultdef);
  // The external name wins if there is one; the declared name is used only without it.
  const std::string name = od->external_name.value_or(od->declared_name);
  tnodeptr para = ccallparanode.create(cstringconstnode.createstr(name), nullptr);
  tnodeptr call = ccallnode.createinternfromunit("OBJC", "OBJC_GETPROTOCOL", std::move(para));
  tnodeptr result = ctypeconvnode.create_internal(std::move(call), resultdef);
  // The call and the conversion are new nodes, so they are type-checked here before they take this
  // node's place.
  typecheckpass(result);
  return result;
}

}  // namespace zrk
