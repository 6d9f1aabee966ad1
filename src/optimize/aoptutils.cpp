#include "optimize/aoptutils.h"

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

}  // namespace zrk
