#include "typerules/blockutl.h"

#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"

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

}  // namespace zrk
