#include "typerules/objcdef.h"

#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

bool record_fields_encodable(tabstractrecorddef* rec, tdef*& founderror) {
  for (int32_t i = 0; i < rec->symtable->symbols.count(); ++i) {
    auto* f = dyn_cast<tfieldvarsym>(rec->symtable->symbols.at<tsym>(i));
    if (f && !objcchecktype(f->vardef, founderror)) return false;
  }
  return true;
}

}  // namespace

bool objcchecktype(tdef* def, tdef*& founderror) {
  founderror = nullptr;
  if (!def) return true;
  bool ok;
  switch (def->typ) {
    case filedef:
    case variantdef:
      ok = false;
      break;
    case stringdef: ok = cast<tstringdef>(def)->stringtype == st_shortstring; break;
    case arraydef: {
      auto* a = cast<tarraydef>(def);
      if (is_dynamic_array(a) || is_array_of_const(a)) {
        ok = false;
        break;
      }
      return objcchecktype(a->elementdef(), founderror);
    }
    case recorddef: return record_fields_encodable(cast<trecorddef>(def), founderror);
    case objectdef:
      ok = is_objc_class_or_protocol(def) || is_objccategory(def);
      break;
    case procvardef: ok = !cast<tprocvardef>(def)->is_methodpointer(); break;
    default:
      ok = true;
      break;
  }
  if (!ok) founderror = def;
  return ok;
}

}  // namespace zrk
