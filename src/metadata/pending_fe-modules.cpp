// Stand-ins for services of the module tables that the module road calls.
#include "metadata/ngenutil.h"
#include "symbols/symsym.h"

namespace zrk {

// completed with metadata work
tprocdef* tnodeutils::create_main_procdef(const std::string& name, tproctypeoption potype, tprocsym* ps) {
  tprocdef* pd = cprocdef.create(1, true);
  pd->procsym = ps;
  pd->routine_kind = potype;
  pd->setmangledname(name);
  pd->setforwarddef(false);
  ps->procdeflist.add(pd);
  return pd;
}

// completed with metadata work
bool tnodeutils::force_init() { return false; }

// completed with metadata work
bool tnodeutils::force_final() { return false; }

}  // namespace zrk
