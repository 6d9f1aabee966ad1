#include "metadata/objcgutl.h"

#include <memory>

#include "asmlist/aasmcnst.h"
#include "asmlist/aasmtai.h"
#include "core/cclasses.h"
#include "core/settings.h"
#include "typerules/psystem.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"

namespace zrk {

TAsmLabel* objcpoolstring(const char* name, int32_t len, tconstpooltype pool, tasmsectiontype section,
                          tdef*& def) {
  THashSet* set = current_asmdata->getconstpools(pool);
  bool found = false;
  THashSetItem* entry = set->findoradd(name, len, found);
  def = tarraydef::getreusable(cansichartype, len + 1);
  if (entry->data) return static_cast<TAsmLabel*>(entry->data);
  TAsmLabel* lab = nullptr;
  current_asmdata->getglobaldatalabel(lab);
  entry->data = lab;
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  def = tcb->emit_pchar_const(name, len, false);
  current_asmdata->list(al_objc_pools).concatlist(tcb->get_final_asmlist(lab, def, section, lab->getname(), 1));
  return lab;
}

TAsmLabel* objcpoolstring(const std::string& name, tconstpooltype pool, tasmsectiontype section, tdef*& def) {
  return objcpoolstring(name.data(), static_cast<int32_t>(name.size()), pool, section, def);
}

void objcfinishstringrefpoolentry(THashSetItem* entry, tconstpooltype stringpool, tasmsectiontype refsection,
                                  tasmsectiontype stringsection) {
  if (entry->data) return;
  tdef* strdef = nullptr;
  TAsmLabel* str = objcpoolstring(static_cast<const char*>(entry->key), entry->keylength, stringpool,
                                  stringsection, strdef);
  TAsmLabel* slot = nullptr;
  current_asmdata->getglobaldatalabel(slot);
  entry->data = slot;
  std::unique_ptr<ttai_typedconstbuilder> tcb =
      CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section, tco_no_dead_strip});
  // The slot is a pointer to the string.
  tcb->emit_tai(tai_const::create_sym(str), voidpointertype);
  current_asmdata->list(al_objc_pools)
      .concatlist(tcb->get_final_asmlist(slot, voidpointertype, refsection, slot->getname(), 8));
}

void objcfinishclassrefnfpoolentry(THashSetItem* entry, tobjectdef* def) {
  if (entry->data) return;
  TAsmLabel* slot = nullptr;
  current_asmdata->getglobaldatalabel(slot);
  entry->data = slot;
  TAsmSymbol* cls = current_asmdata->refasmsymbol(def->rtti_mangledname(objcclassrtti), AT_DATA, false);
  std::unique_ptr<ttai_typedconstbuilder> tcb = CTAI_TYPEDCONSTBUILDER({tco_start_label, tco_new_section});
  tcb->emit_tai(tai_const::create_sym(cls), voidpointertype);
  current_asmdata->list(al_objc_pools)
      .concatlist(tcb->get_final_asmlist(slot, voidpointertype, sec_objc_cls_refs, slot->getname(), 8));
}

TAsmLabel* objcclassrefslot(tobjectdef* def) {
  const std::string name = def->external_name.value_or(def->declared_name);
  bool found = false;
  THashSetItem* entry = current_asmdata->getconstpools(sp_objcclassnamerefs)
                            ->findoradd(name.data(), static_cast<int32_t>(name.size()), found);
  objcfinishclassrefnfpoolentry(entry, def);
  return static_cast<TAsmLabel*>(entry->data);
}

namespace {

void gen_objc_rtti_sections(TSymtable* st) {
  if (!st) return;
  for (int32_t i = 0; i < st->defs.count(); ++i) {
    auto* od = dyn_cast<tobjectdef>(st->defs.at<tdef>(i));
    if (!od || !is_objc_class_or_protocol(od)) continue;
    // Every field and method type needs an encoding (04092 for each that
    // has none).
    if (!od->check_objc_types()) continue;
    if (!is_objcclass(od) || od->object_options.contains(oo_is_external)) continue;
    // The class and category records of the run time are not written: a
    // class implemented here would not exist when the program runs.
    messagepos1(od->typesym ? od->typesym->fileinfo : current_filepos, parser_f_useunsupportedfeature,
                is_objccategory(od) ? "Objective-C categories implemented in Pascal"
                                    : "Objective-C classes implemented in Pascal");
  }
}

}  // namespace

void maybegenerateobjectivecimageinfo(TSymtable* globalst, TSymtable* localst) {
  if (!current_settings.modeswitches.contains(m_objectivec1)) return;
  gen_objc_rtti_sections(globalst);
  gen_objc_rtti_sections(localst);
}

}  // namespace zrk
