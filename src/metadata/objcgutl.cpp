#include "metadata/objcgutl.h"

#include "core/settings.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symtable.h"

namespace zrk {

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
