#include "codegen/paramgr.h"

namespace zrk {

tparamanager* paramanager = nullptr;

}  // namespace zrk
