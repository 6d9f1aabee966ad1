#include "optimize/wpo.h"

namespace zrk {

std::unique_ptr<twpomanager> wpoinfomanager;

void initwpo() { wpoinfomanager = std::make_unique<twpomanager>(); }

void donewpo() { wpoinfomanager.reset(); }

}  // namespace zrk
