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

// completed with conversions work
bool ttypeconvnode::assign_allowed() {
  if (!retains_value_location()) return false;
  const tdef* from = left->resultdef;
  const tdef* to = resultdef ? resultdef : targetdef;
  const bool keeps_register =
      !is_open_array(to) &&
      (to->size() > from->size() ||
       (to->size() == from->size() && (to->size() >= 8 || is_signed(to) == is_signed(from))));
  if (!keeps_register) make_not_regable(left.get(), {rgi_addr_regable});
  return true;
}

}  // namespace zrk
