#include "optimize/aoptutils.h"

#include "codegen/cgobj.h"
#include "codegen/rgobj.h"
#include "optimize/aoptbase.h"

namespace zrk {

bool skiplabels(tai* hp, tai*& next) {
  next = hp;
  for (tai* p = hp->next_tai(); p; p = p->next_tai()) {
    if (!(is_skippable(p) || p->kind == ait_align || p->kind == ait_label)) {
      next = p;
      return true;
    }
    next = p;
  }
  return false;
}

trgobj* allocator_of(tregistertype t) {
  if (!cg || static_cast<size_t>(t) >= cg->allocators.size()) return nullptr;
  return cg->allocators[static_cast<size_t>(t)].get();
}

}  // namespace zrk
