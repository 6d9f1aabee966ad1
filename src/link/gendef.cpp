#include "link/gendef.h"

namespace zrk {

std::unique_ptr<tdeffile> deffile;

}  // namespace zrk
