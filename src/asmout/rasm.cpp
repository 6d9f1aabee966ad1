/*
 * Keeps the named labels of one assembler block and decides whether fields of a local variable or
 * parameter can be addressed directly. A name gets its entry on first mention, be it a use or a
 * placement, so forward and backward jumps share one label. checklocallabels must wait until the
 * block has been read, because it reports each entry not yet placed and then empties the list.
 */
#include "asmout/rasm.h"

#include "codegen/paramgr.h"
#include "codegen/procinfo.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {

TAsmLabel* tasmreader::gettasmlabel(tlocallabel& l) {
  if (!l.lab) {
    current_asmdata->getjumplabel(l.lab);
    l.lab->increfs();
  }
  return l.lab;
}

bool tasmreader::createlocallabel(const std::string& name, TAsmLabel*& lab, bool emit) {
  tlocallabel* found = nullptr;
  for (tlocallabel& l : locallabels)
    if (l.name == name) {
      found = &l;
      break;
    }
  if (!found) {
    locallabels.push_back({name, false, nullptr});
    // This pointer stays valid because nothing more is added to the vector during the call.
    found = &locallabels.back();
  }
  bool ok = true;
  if (emit) {
    if (found->defined) {
      message1(asmr_e_duplicatelocalsymbol, name);
      ok = false;
    }
    found->defined = true;
  }
  lab = gettasmlabel(*found);
  return ok;
}

void tasmreader::checklocallabels() {
  for (const tlocallabel& l : locallabels)
    if (!l.defined) message1(asmr_e_unknownlabelidentifier, l.name);
  locallabels.clear();
}

void tasmreader::checklocalsubscript(tabstractnormalvarsym* sym) {
  tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
  const bool pure = pd && pd->routine_options.contains(po_assembler);
  auto* para = dyn_cast<tparavarsym>(sym);
  const bool implicitptr = is_implicit_pointer_object_type(sym->vardef);
  bool byaddr = false;
  if (para && pd)
    byaddr = implicitptr || paramanager->push_addr_param(para->varspez, para->vardef, pd->calling_convention);
  if (para && pd) {
    tlocation loc;
    const TCGPara& paraloc = para->paraloc[paraloc_side_index(calleeside)];
    if (paraloc.location_count() > 0) paraloc.get_location(loc);
    // A parameter spread over several locations has no single place to address, so it is marked
    // invalid and neither exemption for pure routines applies to it.
    if (paraloc.location_count() > 1) loc.loc = LOC_INVALID;
    if (pure && byaddr && loc.loc == LOC_REGISTER) return;
    if (pure && !byaddr && (loc.loc == LOC_CREFERENCE || loc.loc == LOC_REFERENCE)) return;
    if (!pure && !byaddr) return;
  }
  if (!implicitptr && (sym->typ == localvarsym || (para && para->varspez == vs_value && !pure))) return;
  message(asmr_e_cannotdirectlyaccess);
}

}  // namespace zrk
