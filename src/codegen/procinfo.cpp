#include "codegen/procinfo.h"

#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {

tprocinfo* current_procinfo = nullptr;

namespace {

void add_once(std::unique_ptr<TJXObjectList>& list, TObject* o) {
  if (!list) list = std::make_unique<TJXObjectList>(false);
  if (list->indexof(o) < 0) list->add(o);
}

}  // namespace

void tprocinfo::add_local_ref_sym(tsym* sym) { add_once(local_ref_syms, sym); }

void tprocinfo::add_local_ref_def(tprocdef* pd) { add_once(local_ref_defs, pd); }

}  // namespace zrk
