#include "scanner/switches.h"

#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

void recordpendingmessagestate(int32_t nr, tmsgstate state) {
  auto* rec = new tmessagestaterecord;
  rec->value = nr;
  rec->state = state;
  rec->next = pendingstate.nextmessagerecord;
  pendingstate.nextmessagerecord = rec;
}

}  // namespace zrk
