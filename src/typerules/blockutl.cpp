/*
 * Picks the BLOCKRTL record type that lays out a code block's literal and finds the first type in
 * a block's signature that cannot be described. The hook starts null and has to be set before it
 * is called.
 */
#include "typerules/blockutl.h"

#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/objcdef.h"

namespace zrk {

tgenerateblockproc generate_block_for_procaddr_proc = nullptr;

tdef* get_block_literal_type_for_proc(tabstractprocdef* pd) {
  const char* name = nullptr;
  if (pd->typ == procvardef) {
    name = "ZRK_BLOCK_LITERAL_BASE";
  } else if (pd->is_addressonly()) {
    name = "ZRK_BLOCK_LITERAL_STATIC";
  } else {
    auto* p = cast<tprocdef>(pd);
    if (p->parast_level() > 2 || (p->struct_ && is_objc_class_or_protocol(p->struct_))) internalerror(2014071304);
    name = "ZRK_BLOCK_LITERAL_COMPLEX_PROCVAR";
  }
  ttypesym* ts = search_named_unit_globaltype("BLOCKRTL", name, true);
  return ts ? ts->typedef_ : nullptr;
}

tdef* block_unsupported_type(tabstractprocdef* pd) {
  tdef* offending = nullptr;
  if (!pd->params) pd->calcparas();
  for (int32_t i = 0; i < pd->params->count(); ++i) {
    auto* p = pd->params->at<tparavarsym>(i);
    if (p->varoptions.contains(vo_is_hidden_para)) continue;
    // objcchecktype may reject a type without filling offending; the parameter's own type then
    // stands in, so a rejection does not come back as nullptr, which means supported.
    if (!objcchecktype(p->vardef, offending)) return offending ? offending : p->vardef;
  }
  if (pd->result_def && !objcchecktype(pd->result_def, offending)) return offending ? offending : pd->result_def;
  return nullptr;
}

}  // namespace zrk
