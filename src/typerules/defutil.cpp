#include "typerules/defutil.h"

#include <limits>

namespace zrk {

tordtype range_to_basetype(const Tconstexprint& l, const Tconstexprint& h) {
  struct Range {
    int64_t low;
    uint64_t high;
    tordtype t;
  };
  static constexpr Range ranges[] = {{-128, 127, s8bit},
                                     {0, 255, u8bit},
                                     {-32768, 32767, s16bit},
                                     {0, 65535, u16bit},
                                     {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), s32bit},
                                     {0, std::numeric_limits<uint32_t>::max(), u32bit},
                                     {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), s64bit}};
  for (const Range& r : ranges)
    if (l >= Tconstexprint(r.low) && h <= Tconstexprint(r.high)) return r.t;
  return u64bit;
}

namespace {

const tarraydef* as_array(const tdef* def) {
  return def && def->typ == arraydef ? static_cast<const tarraydef*>(def) : nullptr;
}

bool has_array_option(const tdef* def, tarraydefoption opt) {
  const tarraydef* a = as_array(def);
  return a && a->array_options.contains(opt);
}

}  // namespace

bool is_ordinal(const tdef* def) {
  if (!def) return false;
  if (def->typ == enumdef) return true;
  if (def->typ != orddef) return false;
  switch (static_cast<const torddef*>(def)->ordtype) {
    case uvoid:
    case u128bit:
    case s128bit:
    case scurrency: return false;
    default: return true;
  }
}

bool is_boolean(const tdef* def) {
  if (!def || def->typ != orddef) return false;
  const tordtype t = static_cast<const torddef*>(def)->ordtype;
  return t >= pasbool1 && t <= bool64bit;
}

bool is_open_array(const tdef* def) {
  const tarraydef* a = as_array(def);
  return a && a->array_options.contains(arr_open_array) && !a->array_options.contains(arr_dynamic) &&
         !a->array_options.contains(arr_variant) && !a->array_options.contains(arr_constructor) &&
         !a->array_options.contains(arr_array_of_const);
}

bool is_array_of_const(const tdef* def) { return has_array_option(def, arr_array_of_const); }

bool is_dynamic_array(const tdef* def) { return has_array_option(def, arr_dynamic); }

bool is_special_array(const tdef* def) {
  const tarraydef* a = as_array(def);
  if (!a) return false;
  constexpr tarraydefoptions special = {arr_open_array, arr_dynamic, arr_variant, arr_constructor,
                                        arr_array_of_const};
  return !(a->array_options * special).empty();
}

}  // namespace zrk
