/*
 * Turns a selector operand into a name, pools that name, and leaves the node's location as a
 * constant memory reference to the pooled symbol, emitting no instruction itself.
 */
#include "nodegen/ncgobjc.h"

#include "asmlist/aasmdata.h"
#include "codegen/cgbase.h"
#include "core/cclasses.h"
#include "core/verbose.h"
#include "metadata/objcgutl.h"
#include "nodes/ncon.h"
#include "nodes/nld.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "typerules/defutil.h"

namespace zrk {

void tcgobjcselectornode::pass_generate_code() {
  THashSet* pool = current_asmdata->getconstpools(sp_varnamerefs);
  std::string name;
  if (auto* ld = dyn_cast<tloadnode>(left.get())) {
    auto* ps = dyn_cast<tprocsym>(ld->symtableentry);
    if (!ps) internalerror(2009051602);
    // Entry 0 is read below, so a symbol with no definition or several overloads stops here rather
    // than yielding an arbitrary name.
    if (ps->procdeflist.count() != 1) internalerror(2009051701);
    // A definition without a message string gives an empty name, which is still pooled.
    name = ps->procdeflist.at<tprocdef>(0)->messageinf_str.value_or(std::string());
  } else if (auto* s = dyn_cast<tstringconstnode>(left.get())) {
    name.assign(s->strdata.data(), static_cast<size_t>(s->len));
  } else {
    internalerror(2009030701);
  }
  bool found = false;
  // Lookup is by bytes and length, so two uses of one selector name share an entry.
  THashSetItem* entry = pool->findoradd(name.data(), static_cast<int32_t>(name.size()), found);
  // Runs for new and existing entries alike, before entry->data is read as the symbol.
  objcfinishstringrefpoolentry(entry, sp_objcvarnames, sec_objc_message_refs, sec_objc_meth_var_names);
  location_reset_ref(location, LOC_CREFERENCE, def_cgsize(resultdef), 8, {});
  location.reference.symbol = static_cast<TAsmSymbol*>(entry->data);
}

void tcgobjcprotocolnode::pass_generate_code() { internalerror(2009072601); }

void ncgobjc_initialization() {
  cobjcselectornode = tobjcselectornodeclass::class_of<tcgobjcselectornode>();
  cobjcprotocolnode = tobjcprotocolnodeclass::class_of<tcgobjcprotocolnode>();
}

}  // namespace zrk
