#include "asmlist/aasmcpu.h"

namespace zrk {

void initasm() {}
void doneasm() {}

}  // namespace zrk
