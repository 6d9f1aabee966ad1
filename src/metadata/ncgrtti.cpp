#include "metadata/ncgrtti.h"

namespace zrk {

std::unique_ptr<TRTTIWriter> rttiwriter;

}  // namespace zrk
