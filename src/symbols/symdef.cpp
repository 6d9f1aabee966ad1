#include "symbols/symdef.h"

#include <algorithm>
#include <bit>

#include "core/cutils.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "modules/fmodule.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// Pointers of every target are 8 bytes (AArch64).
constexpr int64_t pointer_size = 8;

}  // namespace

// ---------------------------------------------------------------------------
// tstoreddef

tstoreddef::tstoreddef(tdeftyp atyp, bool doregister) : tdef(atyp) {
  if (!doregister || atyp == forwarddef) return;
  if (current_module && current_module->parsing_interface)
    register_def();
  else
    maybe_put_in_symtable_stack();
}

int32_t tstoreddef::alignment() const { return size_2_align(savesize); }

void tstoreddef::register_def() {
  if (registered()) return;
  if (!current_module) {
    defid = id_no_module;
    return;
  }
  defoptions.exclude(df_not_registered_no_free);
  // Members of a record, object or routine are registered with it.
  for (int32_t selector = 0; selector <= 3; ++selector)
    if (TSymtable* st = getsymtable(selector)) static_cast<tstoredsymtable*>(st)->register_children();
  if (defid < id_new)
    defid = deflist_index();
  else
    defid = current_module->registered_defs.add(this);
  maybe_put_in_symtable_stack();
}

void tstoreddef::maybe_put_in_symtable_stack() {
  if (!symtablestack || owner) return;
  psymtablestackitem item = symtablestack->stack();
  while (item && (item->symtable->kind == with_table || item->symtable->kind == except_table))
    item = item->next.get();
  if (!item) internalerror(200602044);
  TSymtable* st = item->symtable;
  // The interface table takes no definitions once the implementation began.
  if (current_module && st == current_module->interface_table.get() && !current_module->parsing_interface)
    internalerror(2015022301);
  st->insertdef(this);
}

// ---------------------------------------------------------------------------
// torddef

namespace {

struct tordinfo {
  const char* name;
  int64_t size;
};
// The type name and size of each ordinal kind; customint takes its size
// from the range.
constexpr tordinfo ordinfo[tordtype_count] = {
    {"untyped", 0},    {"Byte", 1},       {"Word", 2},      {"DWord", 4},      {"QWord", 8},
    {"UInt128", 16},   {"ShortInt", 1},   {"SmallInt", 2},  {"LongInt", 4},    {"Int64", 8},
    {"Int128", 16},    {"Boolean", 1},    {"Boolean8", 1},  {"Boolean16", 2},  {"Boolean32", 4},
    {"Boolean64", 8},  {"ByteBool", 1},   {"WordBool", 2},  {"LongBool", 4},   {"QWordBool", 8},
    {"Char", 1},       {"WideChar", 2},   {"Currency", 8},  {"CustomRange", -1}};

}  // namespace

torddef::torddef(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister)
    : tstoreddef(orddef, doregister), low(alow), high(ahigh), ordtype(t) {
  setsize();
}

torddef* torddef::create(tordtype t, const Tconstexprint& alow, const Tconstexprint& ahigh, bool doregister) {
  return new torddef(t, alow, ahigh, doregister);
}

std::string torddef::gettypename() const { return ordinfo[ordtype].name; }

void torddef::setsize() {
  savesize = ordtype == customint ? packedbitsize() / 8 : ordinfo[ordtype].size;
}

int64_t torddef::packedbitsize() const {
  if (ordtype == uvoid) return 0;
  const Tconstexprint limit_low(int64_t{-(int64_t{1} << 62)});
  const Tconstexprint limit_high(int64_t{(int64_t{1} << 62) - 1});
  if (ordtype == u64bit || (ordtype == s64bit && (low <= limit_low || high > limit_high))) return 64;
  if ((low >= Tconstexprint(0) && high <= Tconstexprint(1)) || (ordtype >= pasbool1 && ordtype <= bool64bit))
    return 1;
  // The exponent of the smallest power of two at least high + 1 (low >= 0),
  // or at least twice the larger of -low and high + 1 (low < 0).
  if (!low.isnegative()) return std::bit_width(high.uvalue);
  uint64_t neg = ~low.uvalue;  // -low - 1
  uint64_t pos = high.isnegative() ? 0 : high.uvalue;
  return 1 + std::bit_width(std::max(neg, pos));
}

// ---------------------------------------------------------------------------
// tfloatdef

namespace {

constexpr tordinfo floatinfo[] = {{"Single", 4}, {"Double", 8},   {"Extended", 10}, {"CExtended", 12},
                                  {"Comp", 8},   {"Currency", 8}, {"Float128", 0}};

}  // namespace

tfloatdef::tfloatdef(tfloattype t, bool doregister) : tstoreddef(floatdef, doregister), floattype(t) {
  setsize();
}

tfloatdef* tfloatdef::create(tfloattype t, bool doregister) { return new tfloatdef(t, doregister); }

std::string tfloatdef::gettypename() const { return floatinfo[floattype].name; }

void tfloatdef::setsize() { savesize = floatinfo[floattype].size; }

// ---------------------------------------------------------------------------
// tstringdef

tstringdef::tstringdef(tstringtype st, int64_t l, uint16_t codepage, bool doregister)
    : tstoreddef(stringdef, doregister), encoding(codepage), stringtype(st), len(l) {
  savesize = st == st_shortstring ? len + 1 : pointer_size;
}

tstringdef* tstringdef::createshort(uint8_t l, bool doregister) {
  return new tstringdef(st_shortstring, l, 0, doregister);
}

tstringdef* tstringdef::createlong(int64_t l, bool doregister) {
  return new tstringdef(st_longstring, l, 0, doregister);
}

tstringdef* tstringdef::createansi(uint16_t codepage, bool doregister) {
  return new tstringdef(st_ansistring, -1, codepage, doregister);
}

tstringdef* tstringdef::createwide(bool doregister) {
  return new tstringdef(st_widestring, -1, CP_UTF16LE, doregister);
}

tstringdef* tstringdef::createunicode(bool doregister) {
  return new tstringdef(st_unicodestring, -1, CP_UTF16LE, doregister);
}

std::string tstringdef::gettypename() const {
  switch (stringtype) {
    case st_shortstring:
      return "ShortString[" + tostr(len) + "]";
    case st_longstring:
      return "LongString";
    case st_ansistring:
      return "AnsiString(" + tostr(encoding) + ")";
    case st_widestring:
      return "WideString";
    case st_unicodestring:
      return "UnicodeString(" + tostr(encoding) + ")";
  }
  return tdef::gettypename();
}

int32_t tstringdef::alignment() const {
  if (stringtype == st_shortstring || stringtype == st_longstring) {
    if (target_info.flags.contains(tf_requires_proper_alignment) ||
        current_settings.modeswitches.contains(m_macpas))
      return size_2_align(2);
    return 1;
  }
  return size_2_align(pointer_size);
}

// ---------------------------------------------------------------------------
// tsetdef

tsetdef::tsetdef(tdef* def, int64_t low, int64_t high, bool doregister)
    : tstoreddef(setdef, doregister), elementdef(def), setmax(high) {
  const int64_t a = current_settings.setalloc;
  if (a == 0) {
    setbase = 0;
    savesize = high < 32 ? 4 : high < 256 ? 32 : (high + 7) / 8;
  } else {
    const int64_t bits = 8 * a;
    setbase = low & ~(bits - 1);
    savesize = a * ((high + bits - setbase) / bits);
    if (savesize == 3) savesize = 4;
  }
}

tsetdef* tsetdef::create(tdef* def, int64_t low, int64_t high, bool doregister) {
  return new tsetdef(def, low, high, doregister);
}

std::string tsetdef::gettypename() const {
  return elementdef ? "Set Of " + elementdef->Typename() : "Empty Set";
}

int32_t tsetdef::alignment() const { return std::min(tstoreddef::alignment(), int32_t{8}); }

// ---------------------------------------------------------------------------

torddefclass corddef{&torddef::create};
tfloatdefclass cfloatdef{&tfloatdef::create};
tstringdefclass cstringdef{&tstringdef::createshort, &tstringdef::createlong, &tstringdef::createansi,
                           &tstringdef::createwide, &tstringdef::createunicode};
tsetdefclass csetdef{&tsetdef::create};

}  // namespace zrk
