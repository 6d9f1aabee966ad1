#include "typerules/defutil.h"

#include <initializer_list>
#include <limits>

#include "typerules/psystem.h"
#include "symbols/symdef.h"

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

bool is_void(const tdef* def) {
  return def && def->typ == orddef && static_cast<const torddef*>(def)->ordtype == uvoid;
}

bool is_boolean(const tdef* def) {
  if (!def || def->typ != orddef) return false;
  const tordtype t = static_cast<const torddef*>(def)->ordtype;
  return t >= pasbool1 && t <= bool64bit;
}

bool is_dynamic_array(const tdef* def) {
  return def && def->typ == arraydef && static_cast<const tarraydef*>(def)->array_options.contains(arr_dynamic);
}

bool is_dynamicstring(const tdef* def) {
  if (!def || def->typ != stringdef) return false;
  const tstringtype st = static_cast<const tstringdef*>(def)->stringtype;
  return st == st_ansistring || st == st_widestring || st == st_unicodestring;
}

bool is_ordinal(const tdef* def) {
  if (!def) return false;
  if (def->typ == enumdef) return true;
  if (def->typ != orddef) return false;
  switch (static_cast<const torddef*>(def)->ordtype) {
    case uvoid:
    case u128bit:
    case s128bit:
    case scurrency:
      return false;
    default:
      return true;
  }
}

bool is_integer(const tdef* def) {
  if (!def || def->typ != orddef) return false;
  switch (static_cast<const torddef*>(def)->ordtype) {
    case u8bit:
    case u16bit:
    case u32bit:
    case u64bit:
    case s8bit:
    case s16bit:
    case s32bit:
    case s64bit:
    case customint:
      return true;
    default:
      return false;
  }
}

namespace {

bool is_stringtype(const tdef* def, tstringtype st) {
  return def && def->typ == stringdef && static_cast<const tstringdef*>(def)->stringtype == st;
}

}  // namespace

bool is_shortstring(const tdef* def) { return is_stringtype(def, st_shortstring); }

bool is_ansistring(const tdef* def) { return is_stringtype(def, st_ansistring); }

bool is_open_array(const tdef* def) {
  if (!def || def->typ != arraydef) return false;
  const tarraydefoptions o = static_cast<const tarraydef*>(def)->array_options;
  return o.contains(arr_open_array) && !o.contains(arr_dynamic) && !o.contains(arr_variant) &&
         !o.contains(arr_constructor) && !o.contains(arr_array_of_const);
}

bool is_special_array(const tdef* def) {
  if (!def || def->typ != arraydef) return false;
  constexpr tarraydefoptions special = {arr_open_array, arr_dynamic, arr_variant, arr_constructor,
                                        arr_array_of_const};
  return !(static_cast<const tarraydef*>(def)->array_options * special).empty();
}

bool is_array_of_const(const tdef* def) {
  return def && def->typ == arraydef && static_cast<const tarraydef*>(def)->array_options.contains(arr_array_of_const);
}

bool is_block(const tdef* def) {
  return def && def->typ == procvardef && static_cast<const tprocvardef*>(def)->routine_options.contains(po_c_block);
}

bool is_char(const tdef* def) { return def && def->typ == orddef && static_cast<const torddef*>(def)->ordtype == uchar; }

bool is_widechar(const tdef* def) {
  return def && def->typ == orddef && static_cast<const torddef*>(def)->ordtype == uwidechar;
}

bool is_real_or_cextended(const tdef* def) {
  if (!def || def->typ != floatdef) return false;
  const tfloattype t = static_cast<const tfloatdef*>(def)->floattype;
  return t == s32real || t == s64real || t == s80real || t == sc80real;
}

bool is_wide_or_unicode_string(const tdef* def) {
  if (!def || def->typ != stringdef) return false;
  const tstringtype st = static_cast<const tstringdef*>(def)->stringtype;
  return st == st_widestring || st == st_unicodestring;
}

namespace {

// A plain array (not special) of elements of the ordinal kind.
bool array_element_is(const tdef* def, tordtype element) {
  if (!def || def->typ != arraydef || is_special_array(def)) return false;
  const tdef* e = static_cast<const tarraydef*>(def)->elementdef();
  return e && e->typ == orddef && static_cast<const torddef*>(e)->ordtype == element;
}

}  // namespace

bool is_chararray(const tdef* def) { return array_element_is(def, uchar); }

bool is_widechararray(const tdef* def) { return array_element_is(def, uwidechar); }

}  // namespace zrk
