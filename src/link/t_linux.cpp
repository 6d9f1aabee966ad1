#include "link/t_linux.h"

#include "core/i_linux.h"

namespace zrk {

const tarinfo ar_gnu_ar_info = {
    .id = ar_gnu_ar, .addfilecmd = "", .arfirstcmd = "", .arcmd = "ar qS $LIB $FILES", .arfinishcmd = "ar s $LIB"};

void t_linux_initialization() {
  // Every target names this archiver; it is registered once, by the first
  // target unit.
  registerar(ar_gnu_ar_info);
  registertarget(system_aarch64_linux_info);
  registerres(res_elf_info, nullptr);
}

}  // namespace zrk
