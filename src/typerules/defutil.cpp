#include "typerules/defutil.h"

#include <initializer_list>
#include <limits>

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

namespace {

bool ord_kind_in(const tdef* def, std::initializer_list<tordtype> kinds) {
  if (def->typ != orddef) return false;
  const tordtype t = static_cast<const torddef*>(def)->ordtype;
  for (tordtype k : kinds)
    if (k == t) return true;
  return false;
}

bool string_kind_in(const tdef* def, std::initializer_list<tstringtype> kinds) {
  if (def->typ != stringdef) return false;
  const tstringtype t = static_cast<const tstringdef*>(def)->stringtype;
  for (tstringtype k : kinds)
    if (k == t) return true;
  return false;
}

bool array_element_is(const tdef* def, tordtype element) {
  if (def->typ != arraydef || is_special_array(def)) return false;
  const tdef* e = static_cast<const tarraydef*>(def)->elementdef();
  return e && ord_kind_in(e, {element});
}

}  // namespace

bool is_integer(const tdef* def) {
  return ord_kind_in(def, {u8bit, u16bit, u32bit, u64bit, s8bit, s16bit, s32bit, s64bit, customint});
}

bool is_boolean(const tdef* def) {
  return ord_kind_in(
      def, {pasbool1, pasbool8, pasbool16, pasbool32, pasbool64, bool8bit, bool16bit, bool32bit, bool64bit});
}

bool is_char(const tdef* def) { return ord_kind_in(def, {uchar}); }

bool is_widechar(const tdef* def) { return ord_kind_in(def, {uwidechar}); }

bool is_real_or_cextended(const tdef* def) {
  if (def->typ != floatdef) return false;
  const tfloattype t = static_cast<const tfloatdef*>(def)->floattype;
  return t == s32real || t == s64real || t == s80real || t == sc80real;
}

bool is_shortstring(const tdef* def) { return string_kind_in(def, {st_shortstring}); }

bool is_ansistring(const tdef* def) { return string_kind_in(def, {st_ansistring}); }

bool is_wide_or_unicode_string(const tdef* def) {
  return string_kind_in(def, {st_widestring, st_unicodestring});
}

bool is_open_array(const tdef* def) {
  if (def->typ != arraydef) return false;
  const auto* a = static_cast<const tarraydef*>(def);
  return a->range_def && a->range_def == sizesint_def() && a->low_range == 0 && a->high_range == -1 &&
         !a->array_options.contains(arr_dynamic) && !a->array_options.contains(arr_variant) &&
         !a->array_options.contains(arr_constructor) && !a->array_options.contains(arr_array_of_const);
}

bool is_special_array(const tdef* def) {
  if (def->typ != arraydef) return false;
  const auto& o = static_cast<const tarraydef*>(def)->array_options;
  return o.contains(arr_dynamic) || o.contains(arr_variant) || o.contains(arr_constructor) ||
         o.contains(arr_array_of_const) || is_open_array(def);
}

bool is_chararray(const tdef* def) { return array_element_is(def, uchar); }

bool is_widechararray(const tdef* def) { return array_element_is(def, uwidechar); }

}  // namespace zrk
