#include "codegen/hlcgcpu.h"

#include "codegen/cgcpu.h"
#include "core/verbose.h"

namespace zrk {

void thlcgaarch64::g_intf_wrapper(TAsmList& /*list*/, tprocdef* /*procdef*/, const std::string& /*labelname*/,
                                  int32_t /*ioffset*/) {
  // completed with class-record work
  internalerror(200006137);
}

void create_hlcodegen_aarch64() {
  hlcg = chlcgobj.create();
  create_codegen();
}

void hlcgcpu_initialization() {
  chlcgobj = thlcgobjclass::class_of<thlcgaarch64>();
  create_hlcodegen = create_hlcodegen_aarch64;
}

}  // namespace zrk
