#include "nodegen/ncgcon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "core/cclasses.h"
#include "core/settings.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "core/widestr.h"
#include "symbols/symdef.h"
#include "typerules/defutil.h"

namespace zrk {

namespace {

// A new global data label opening a read-only section of the typed
// constants; returns the list the data goes to.
TAsmList& start_readonly_data(TAsmLabel*& lab) {
  current_asmdata->getglobaldatalabel(lab);
  TAsmList& list = current_asmdata->list(al_typedconsts);
  maybe_new_object_file(list);
  new_section(list, sec_rodata_norel, lab->getname(), static_cast<uint8_t>(const_align(8)));
  list.concat(new tai_label(lab));
  return list;
}

}  // namespace

void tcgordconstnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, def_cgsize(resultdef ? resultdef : typedef_));
  location.value = value.svalue();
}

void tcgpointerconstnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, OS_64);
  location.value = static_cast<int64_t>(value);
}

void tcgnilnode::pass_generate_code() {
  location_reset(location, LOC_CONSTANT, OS_64);
  location.value = 0;
}

namespace {

// The datum of a floating-point constant by its kind; false for a comp or
// currency value outside the 64-bit range (no item then).
tai* real_datum(const tdef* def, double value, bool& outofrange) {
  outofrange = false;
  switch (cast<tfloatdef>(def)->floattype) {
    case s32real: return tai_realconst::create_s32real(static_cast<float>(value));
    case s64real: return tai_realconst::create_s64real(value);
    case s80real:
    case sc80real: return tai_realconst::create_s80real(value, static_cast<uint8_t>(def->size()));
    case s64comp:
    case s64currency: {
      constexpr double two63 = 9223372036854775808.0;
      if (value > two63 || value < -two63) {
        outofrange = true;
        return nullptr;
      }
      const double r = std::nearbyint(value);
      return tai_realconst::create_s64compreal(r >= two63 ? INT64_MAX : static_cast<int64_t>(r));
    }
    default: internalerror(10120);
  }
}

// The label of a read-only constant kept once per module in `pool` under the 16-byte `key`; the
// first use writes its data, given by `emit` after the label.
template <typename Emit>
TAsmSymbol* pooled_constant(tconstpooltype pool_kind, const uint8_t (&key)[16], uint8_t align, Emit emit) {
  THashSet* pool = current_asmdata->getconstpools(pool_kind);
  bool found = false;
  THashSetItem* entry = pool->findoradd(key, sizeof key, found);
  if (!found || !entry->data) {
    TAsmLabel* lab = nullptr;
    current_asmdata->getglobaldatalabel(lab);
    TAsmList& list = current_asmdata->list(al_typedconsts);
    maybe_new_object_file(list);
    new_section(list, sec_rodata_norel, lab->getname(), align);
    list.concat(new tai_label(lab));
    emit(list);
    entry->data = lab;
  }
  return static_cast<TAsmSymbol*>(entry->data);
}

}  // namespace

void tcgrealconstnode::pass_generate_code() {
  const auto align = static_cast<uint8_t>(const_align(resultdef->alignment()));
  location_reset_ref(location, LOC_CREFERENCE, def_cgsize(resultdef), align, {});
  if (!datalabel) {
    // The key: the double, the float kind and seven zero bytes.
    uint8_t key[16] = {};
    std::memcpy(key, &value, sizeof value);
    key[8] = static_cast<uint8_t>(cast<tfloatdef>(resultdef)->floattype);
    datalabel = pooled_constant(sp_floats, key, align, [&](TAsmList& list) {
      bool outofrange = false;
      if (tai* item = real_datum(resultdef, value, outofrange)) list.concat(item);
      if (outofrange) message(parser_e_rangecheckerrorwhile);
    });
  }
  location.reference.symbol = datalabel;
}

void tcgguidconstnode::pass_generate_code() {
  location_reset_ref(location, LOC_CREFERENCE, OS_NO, 4, {});
  if (!datalabel) {
    uint8_t key[16] = {};
    std::memcpy(key, &value.D1, 4);
    std::memcpy(key + 4, &value.D2, 2);
    std::memcpy(key + 6, &value.D3, 2);
    std::memcpy(key + 8, value.D4.data(), 8);
    datalabel = pooled_constant(sp_guids, key, 4, [&](TAsmList& list) {
      list.concat(tai_const::create_32bit(static_cast<int32_t>(value.D1)));
      list.concat(tai_const::create_16bit(value.D2));
      list.concat(tai_const::create_16bit(value.D3));
      for (uint8_t b : value.D4) list.concat(tai_const::create_8bit(b));
    });
  }
  location.reference.symbol = datalabel;
}

TAsmSymbol* tcgstringconstnode::pooled_label() {
  if (datalabel) return datalabel;
  const auto kind = static_cast<tconstpooltype>(strkind + 1);
  THashSet* pool = current_asmdata->getconstpools(kind);
  bool found = false;
  THashSetItem* entry = pool->findoradd(strdata.data(), static_cast<int32_t>(strdata.size()), found);
  if (found && entry->data) {
    datalabel = static_cast<TAsmSymbol*>(entry->data);
    return datalabel;
  }
  // Characters and a terminating 0; a short string starts with its length.
  std::string bytes;
  if (strkind == sck_short) {
    const size_t l = std::min<size_t>(strdata.size(), 255);
    bytes.push_back(static_cast<char>(l));
    bytes.append(strdata, 0, l);
  } else {
    bytes = strdata;
  }
  bytes.push_back('\0');
  TAsmLabel* lab = nullptr;
  TAsmList& list = start_readonly_data(lab);
  list.concat(tai_string::create_pchar(std::move(bytes)));
  entry->data = lab;
  datalabel = lab;
  return datalabel;
}

void tcgstringconstnode::pass_generate_code() {
  switch (strkind) {
    case sck_chars:
    case sck_short:
      location_reset_ref(location, LOC_CREFERENCE, def_cgsize(resultdef), const_align(8), {});
      location.reference.symbol = pooled_label();
      break;
    case sck_ansi:
    case sck_wide:
    case sck_unicode:
      if (len == 0 && emptydynstrnil()) {
        location_reset(location, LOC_CONSTANT, OS_64);
        location.value = 0;
        break;
      }
      location_reset_ref(location, LOC_CREFERENCE, OS_64, 8, {});
      location.reference.symbol = pooled_dynstring_cell();
      break;
    default: internalerror(2014032803);
  }
}

namespace {

uint16_t dynstring_codepage(const tstringconstnode& n, bool wide) {
  if (const auto* sd = dyn_cast_or_null<tstringdef>(n.resultdef); sd && !wide) return sd->encoding;
  return CP_UTF16LE;
}

// The UTF-16 units of a wide constant: its wide data, or its 8-bit
// characters one unit each.
tcompilerwidestring wide_units(const tstringconstnode& n) {
  if (n.wstrdata) return *n.wstrdata;
  tcompilerwidestring ws;
  for (char c : n.strdata) ws.append(static_cast<tcompilerwidechar>(static_cast<uint8_t>(c)));
  return ws;
}

}  // namespace

tstringtype dynstring_type(const tstringconstnode& n) {
  switch (n.strkind) {
    case sck_ansi: return st_ansistring;
    case sck_wide: return st_widestring;
    case sck_unicode: return st_unicodestring;
    default: internalerror(2013120103);
  }
}

bool winlike_widestrings() { return target_info.flags.contains(tf_winlikewidestring); }

tasmlabofs emit_dynstring_const(ttai_typedconstbuilder& tcb, TAsmList* list, const tstringconstnode& n) {
  const tstringtype st = dynstring_type(n);
  if (st == st_ansistring) {
    if (n.len == 0) internalerror(2008032301);
    return tcb.emit_ansistring_const(list, n.strdata.data(), n.len, dynstring_codepage(n, false));
  }
  if (n.len == 0) internalerror(2008032302);
  const bool winlike = st == st_widestring && winlike_widestrings();
  return tcb.emit_unicodestring_const(list, wide_units(n), dynstring_codepage(n, true), winlike);
}

// A dynamic-string constant: its datum (header, characters, 0), once per
// module, then a cell with the characters' address, which is the string's
// value.
TAsmSymbol* tcgstringconstnode::pooled_dynstring_cell() {
  if (datalabel) return datalabel;
  const bool wide = strkind != sck_ansi;
  const uint16_t cp = dynstring_codepage(*this, wide);
  std::string key(reinterpret_cast<const char*>(&cp), 2);
  if (wide) {
    const tcompilerwidestring ws = wide_units(*this);
    key.append(reinterpret_cast<const char*>(ws.data()), static_cast<size_t>(ws.length()) * sizeof(tcompilerwidechar));
  } else {
    key.append(strdata, 0, static_cast<size_t>(len));
  }
  const auto kind = static_cast<tconstpooltype>(strkind + 1);
  THashSet* pool = current_asmdata->getconstpools(kind);
  bool found = false;
  THashSetItem* entry = pool->findoradd(key.data(), static_cast<int32_t>(key.size()), found);
  if (found && entry->data) {
    datalabel = static_cast<TAsmSymbol*>(entry->data);
    return datalabel;
  }
  TAsmList& list = current_asmdata->list(al_typedconsts);
  const tasmlabofs chars = emit_dynstring_const(*CTAI_TYPEDCONSTBUILDER({}), &list, *this);
  const tstringtype st = dynstring_type(*this);
  const bool winlike = st == st_widestring && winlike_widestrings();
  if (chars.ofs != ttai_typedconstbuilder::get_string_symofs(st, winlike))
    internalerror(st == st_ansistring ? 2012051703 : 2012051702);
  TAsmLabel* cell = nullptr;
  current_asmdata->getglobaldatalabel(cell);
  new_section(list, sec_rodata, cell->getname(), 8);
  list.concat(new tai_label(cell));
  list.concat(tai_const::create_sym_offset(chars.lab, chars.ofs));
  entry->data = cell;
  datalabel = cell;
  return datalabel;
}

void tcgsetconstnode::pass_generate_code() {
  adjustforsetbase();
  if (is_smallset(resultdef)) {
    const int64_t size = resultdef->size();
    location_reset(location, LOC_CONSTANT, size == 16 ? OS_128 : int_cgsize(size));
    uint32_t v = 0;
    if (setdata)
      for (int k = 3; k >= 0; --k) v = (v << 8) | (*setdata)[static_cast<size_t>(k)];
    location.value = v;
    return;
  }
  handlevarsetconst();
}

void tcgsetconstnode::handlevarsetconst() {
  location_reset_ref(location, LOC_CREFERENCE, OS_NO, const_align(8), {});
  if (!datalabel) {
    THashSet* pool = current_asmdata->getconstpools(sp_varsets);
    const auto size = static_cast<int32_t>(resultdef->size());
    static const tconstset empty{};
    const uint8_t* bytes = setdata ? setdata->data() : empty.data();
    bool found = false;
    THashSetItem* entry = pool->findoradd(bytes, size, found);
    if (!found || !entry->data) entry->data = emitvarsetconst();
    datalabel = static_cast<TAsmSymbol*>(entry->data);
  }
  location.reference.symbol = datalabel;
}

TAsmSymbol* tcgsetconstnode::emitvarsetconst() {
  TAsmLabel* lab = nullptr;
  TAsmList& list = start_readonly_data(lab);
  for (int64_t k = 0; k < resultdef->size(); ++k)
    list.concat(tai_const::create_8bit(setdata ? (*setdata)[static_cast<size_t>(k)] : 0));
  return lab;
}

void ncgcon_initialization() {
  csetconstnode = tsetconstnodeclass::class_of<tcgsetconstnode>();
  cstringconstnode = tstringconstnodeclass::class_of<tcgstringconstnode>();
  crealconstnode = trealconstnodeclass::class_of<tcgrealconstnode>();
  cordconstnode = tordconstnodeclass::class_of<tcgordconstnode>();
  cpointerconstnode = tpointerconstnodeclass::class_of<tcgpointerconstnode>();
  cnilnode = tnilnodeclass::class_of<tcgnilnode>();
  cguidconstnode = tguidconstnodeclass::class_of<tcgguidconstnode>();
}

}  // namespace zrk
