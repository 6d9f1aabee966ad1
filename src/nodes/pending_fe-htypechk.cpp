// Bodies of node services the type rules call before their owners'
// bodies land; each goes when the owner's real body does.
#include "nodes/ncal.h"
#include "nodes/ncnv.h"
#include "nodes/pass_1.h"
#include "typerules/defutil.h"
#include "typerules/htypechk.h"

namespace zrk {

// completed with calls work
void tcallparanode::get_paratype() {
  for (tcallparanode* p = this; p; p = p->nextpara()) {
    if (p->left && !p->left->resultdef) typecheckpass(p->left);
    if (p->left) p->resultdef = p->left->resultdef;
  }
}


}  // namespace zrk
