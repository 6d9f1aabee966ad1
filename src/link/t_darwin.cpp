#include "link/t_darwin.h"

#include "core/i_darwin.h"

namespace zrk {

void t_darwin_initialization() {
  registertarget(system_aarch64_ios_info);
  registertarget(system_aarch64_darwin_info);
  registerres(res_macho_info, nullptr);
  registerres(res_ext_info, nullptr);
}

}  // namespace zrk
