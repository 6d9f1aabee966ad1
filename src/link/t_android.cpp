#include "link/t_android.h"

#include "core/i_android.h"
#include "core/i_linux.h"

namespace zrk {

void t_android_initialization() {
  registertarget(system_aarch64_android_info);
  registerres(res_elf_info, nullptr);
}

}  // namespace zrk
