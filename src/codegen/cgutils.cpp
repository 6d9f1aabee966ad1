/*
 * Defines the shared blank location and forwards parameter copies to TCGPara::assign.
 */
#include "codegen/cgutils.h"

namespace zrk {

constinit const tlocation blank_location{};

void assign_cgpara(TCGPara& dst, const TCGPara& src) { dst.assign(src); }

}  // namespace zrk
