#include "typerules/defutil.h"

#include <limits>

#include "typerules/psystem.h"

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

bool is_shortstring(const tdef* def) {
  return def && def->typ == stringdef && static_cast<const tstringdef*>(def)->stringtype == st_shortstring;
}

bool is_void(const tdef* def) {
  return def && def->typ == orddef && static_cast<const torddef*>(def)->ordtype == uvoid;
}

bool is_boolean(const tdef* def) {
  if (!def || def->typ != orddef) return false;
  const tordtype t = static_cast<const torddef*>(def)->ordtype;
  return t >= pasbool1 && t <= bool64bit;
}

bool is_open_array(const tdef* def) {
  if (!def || def->typ != arraydef) return false;
  auto* a = static_cast<const tarraydef*>(def);
  for (tarraydefoption o : {arr_dynamic, arr_variant, arr_constructor, arr_array_of_const})
    if (a->array_options.contains(o)) return false;
  return a->range_def == sizesinttype && a->low_range == 0 && a->high_range == -1;
}

bool is_array_of_const(const tdef* def) {
  return def && def->typ == arraydef &&
         static_cast<const tarraydef*>(def)->array_options.contains(arr_array_of_const);
}

bool is_dynamic_array(const tdef* def) {
  return def && def->typ == arraydef && static_cast<const tarraydef*>(def)->array_options.contains(arr_dynamic);
}

bool is_dynamicstring(const tdef* def) {
  if (!def || def->typ != stringdef) return false;
  const tstringtype st = static_cast<const tstringdef*>(def)->stringtype;
  return st == st_ansistring || st == st_widestring || st == st_unicodestring;
}

bool is_longstring(const tdef* def) {
  return def && def->typ == stringdef && static_cast<const tstringdef*>(def)->stringtype == st_longstring;
}

bool is_open_string(const tdef* def) {
  // The open kind of short string has no declared length.
  return is_shortstring(def) && static_cast<const tstringdef*>(def)->len == 0;
}

bool is_array_constructor(const tdef* def) {
  return def && def->typ == arraydef &&
         static_cast<const tarraydef*>(def)->array_options.contains(arr_constructor);
}

bool is_special_array(const tdef* def) {
  return is_open_array(def) || is_dynamic_array(def) || is_array_of_const(def) || is_array_constructor(def);
}

bool is_smallset(const tdef* def) {
  if (!def || def->typ != setdef) return false;
  const int64_t size = def->size();
  return size == 1 || size == 2 || size == 4;
}

bool is_signed(const tdef* def) {
  if (!def) return false;
  switch (def->typ) {
    case orddef: return static_cast<const torddef*>(def)->low < Tconstexprint(0);
    case enumdef: return static_cast<const tenumdef*>(def)->min() < 0;
    default: return false;
  }
}

TCgSize def_cgsize(const tdef* def) {
  if (!def) return OS_NO;
  switch (def->typ) {
    case orddef:
    case enumdef:
    case setdef: {
      const TCgSize size = int_cgsize(def->size());
      return is_signed(def) ? tcgsize2signed[size] : size;
    }
    case pointerdef:
    case classrefdef:
    case formaldef: return OS_64;
    case floatdef: return tfloat2tcgsize[static_cast<const tfloatdef*>(def)->floattype];
    case arraydef:
      if (is_dynamic_array(def)) return OS_64;
      return is_special_array(def) ? OS_NO : int_cgsize(def->size());
    case procvardef:
    case stringdef:
    case objectdef:
    case recorddef: return int_cgsize(def->size());
    default: return OS_NO;
  }
}

tdef* cgsize_orddef(TCgSize size) {
  switch (tcgsize2unsigned[size]) {
    case OS_8: return u8inttype;
    case OS_16: return u16inttype;
    case OS_32: return u32inttype;
    case OS_64: return u64inttype;
    default: return nullptr;
  }
}

}  // namespace zrk
