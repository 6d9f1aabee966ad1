// One-letter switches and the switch changes that wait for the next token.
#pragma once

#include <cstdint>

#include "core/cmsgs.h"

namespace zrk {

// Queues a message-state change (newest first) for the next token.
void recordpendingmessagestate(int32_t nr, tmsgstate state);

}  // namespace zrk
