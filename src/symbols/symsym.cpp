#include "symbols/symsym.h"

#include "modules/fmodule.h"

namespace zrk {

void tstoredsym::register_sym() {
  if (registered()) return;
  if (current_module)
    symid = current_module->registered_syms.add(this);
  else
    symid = id_no_module;
}

std::unique_ptr<tmacro> tmacro::getcopy() const {
  auto p = std::make_unique<tmacro>(getrealname());
  p->defined = defined;
  p->is_compiler_var = is_compiler_var;
  p->is_used = is_used;
  p->buftext = buftext;
  return p;
}

}  // namespace zrk
