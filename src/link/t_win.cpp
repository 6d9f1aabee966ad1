#include "link/t_win.h"

#include "core/i_win.h"
#include "link/comprsrc.h"

namespace zrk {

void t_win_initialization() {
  registerres(res_win64_coff_info, create_winlike_resourcefile);
  registertarget(system_aarch64_win64_info);
}

}  // namespace zrk
