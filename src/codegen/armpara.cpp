#include "codegen/armpara.h"

#include "symbols/symdef.h"
#include "symbols/symsym.h"
#include "symbols/symtable.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

constexpr int32_t max_hfa_members = 4;

bool is_hfa_record(tarmgenparamanager& pm, tabstractrecorddef* rec, tdef*& basedef, int32_t& count) {
  if (!rec->symtable) return false;
  for (int32_t i = 0; i < rec->symtable->symbols.count(); ++i) {
    auto* field = dyn_cast<tfieldvarsym>(rec->symtable->symbols.at<tsym>(i));
    if (!field || field->symoptions.contains(sp_static)) continue;
    if (!pm.is_hfa_internal(field->vardef, basedef, count)) return false;
  }
  return true;
}

bool is_hfa_array(tarmgenparamanager& pm, tarraydef* arr, tdef*& basedef, int32_t& count) {
  // Bit-packed elements are ordinals, never floating-point members.
  if (is_special_array(arr) || is_packed_array(arr)) return false;
  if (arr->elesize() == 0) return true;
  int32_t members = 0;
  if (!pm.is_hfa_internal(arr->elementdef(), basedef, members)) return false;
  const int64_t elements = arr->high_range - arr->low_range + 1;
  const int64_t total = int64_t{count} + elements * members;
  if (total > max_hfa_members) return false;
  count = static_cast<int32_t>(total);
  return true;
}

}  // namespace

bool tarmgenparamanager::is_hfa(tdef* def, tdef*& basedef) {
  basedef = nullptr;
  int32_t count = 0;
  const bool hfa = is_hfa_internal(def, basedef, count) && count >= 1 && count <= max_hfa_members &&
                   basedef && def->size() == count * basedef->size();
  if (!hfa) basedef = nullptr;
  return hfa;
}

bool tarmgenparamanager::is_hfa_internal(tdef* def, tdef*& basedef, int32_t& count) {
  switch (def->typ) {
    case floatdef:
      if (!basedef)
        basedef = def;
      else if (basedef != def)
        return false;
      ++count;
      return true;
    case arraydef: return is_hfa_array(*this, cast<tarraydef>(def), basedef, count);
    case recorddef: return is_hfa_record(*this, cast<tabstractrecorddef>(def), basedef, count);
    default: return false;
  }
}

}  // namespace zrk
