#include "codegen/cgutils.h"

namespace zrk {

constinit const tlocation blank_location{};

void assign_cgpara(TCGPara& dst, const TCGPara& src) {
  std::unique_ptr<TCGPara> c = src.getcopy();
  dst.reset();
  dst.location = std::move(c->location);
  dst.def = c->def;
  dst.value_size = c->value_size;
  dst.alignment = c->alignment;
  dst.size = c->size;
  dst.temporary = c->temporary;
}

}  // namespace zrk
