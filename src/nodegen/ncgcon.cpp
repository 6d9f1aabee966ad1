#include "nodegen/ncgcon.h"

#include "typerules/defutil.h"

namespace zrk {

void tcgordconstnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, def_cgsize(resultdef ? resultdef : typedef_));
  location.value = value.svalue();
}

void tcgpointerconstnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, OS_64);
  location.value = static_cast<int64_t>(value);
}

void tcgnilnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, OS_64);
  location.value = 0;
}

void ncgcon_initialization() {
  cordconstnode = tordconstnodeclass::class_of<tcgordconstnode>();
  cpointerconstnode = tpointerconstnodeclass::class_of<tcgpointerconstnode>();
  cnilnode = tnilnodeclass::class_of<tcgnilnode>();
}

}  // namespace zrk
