/*
 * Creates the assembler's symbols and labels and turns their names into text the assembler
 * accepts. A label's name is put together from a prefix, letters for its kind and a number, then
 * entered in the given dictionary or, for a detached label, kept in the label itself. Label memory
 * is recycled through a list in asmlabelstate, shared by the class's new and delete. On output, a
 * name passes through asmsymboltext, which hands back the name itself or a changed form stored in
 * the caller's spare string. Two function pointers, for global labels and for section flags, start
 * with plain defaults.
 */
#include "asmlist/aasmbase.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/carena.h"
#include "core/crc.h"
#include "core/systems.h"
#include "core/verbose.h"

namespace zrk {

// Indexed by tasmlabeltype, so the order must follow that enumeration.
const std::array<std::string_view, tasmlabeltype_count> ASMLABELTYPEPREFIX = {"j", "a", "d",  "l", "f",
                                                                              "t", "c", "eb", "ee"};

TAsmSymbol::TAsmSymbol(TJXHashObjectList* dict, std::string_view name, tasmsymbind abinding,
                       tasmsymtype asymtype)
    : TJXHashObject(dict, name), binding(abinding), symtype(asymtype) {}

void TAsmSymbol::decrefs() const {
  // Checked before the decrement, so the count cannot go below zero.
  if (refcount <= 0) internalerror(200211121);
  --refcount;
}

// The copy is entered under the old name plus a number, as in name_2, and keeps binding and type.
TAsmSymbol* TAsmSymbol::getaltcopy(TJXHashObjectList* dict, int32_t altnumber) {
  return new TAsmSymbol(dict, getname() + "_" + std::to_string(altnumber), binding, symtype);
}

// ---------------------------------------------------------------------------

namespace {

tasmsymtype label_symtype(tasmlabeltype ltyp) {
  switch (ltyp) {
    case alt_addr: return AT_ADDR;
    case alt_data: return AT_DATA;
    default: return AT_LABEL;
  }
}

// Copies the few characters of a label name part byte by byte, not by a
// call each.
char* copy_short(std::string_view s, char* p) {
  for (char c : s) *p++ = c;
  return p;
}

// A label's name built in place: the given parts, the kind's prefix and the
// number.  Only a name too long for the buffer is allocated.
class tlabelname {
 public:
  tlabelname(std::initializer_list<std::string_view> parts, tasmlabeltype ltyp, int32_t nr) {
    const std::string_view kind = ASMLABELTYPEPREFIX[ltyp];
    size_t len = kind.size() + 11;  // a 32-bit number takes at most 11 characters
    for (std::string_view part : parts) len += part.size();
    char* p = buf_;
    // len is an upper bound, so one choice of buffer covers the whole name and to_chars cannot run
    // out of room.
    if (len > sizeof buf_) {
      long_.resize(len);
      p = long_.data();
    }
    char* const start = p;
    for (std::string_view part : parts) p = copy_short(part, p);
    p = copy_short(kind, p);
    p = std::to_chars(p, start + len, nr).ptr;
    name_ = std::string_view(start, static_cast<size_t>(p - start));
  }
  // name_ may point into this object's own buffer, so a copy would refer to the wrong object.
  tlabelname(const tlabelname&) = delete;
  tlabelname& operator=(const tlabelname&) = delete;
  std::string_view view() const { return name_; }

 private:
  char buf_[64];
  std::string long_;
  std::string_view name_;
};

}  // namespace

TAsmLabel::TAsmLabel(TJXHashObjectList* dict, std::string_view name, int32_t nr, tasmlabeltype ltyp)
    : TAsmLabel(dict, name, nr, ltyp, AB_LOCAL, label_symtype(ltyp)) {}

TAsmLabel::TAsmLabel(TJXHashObjectList* dict, std::string_view name, int32_t nr, tasmlabeltype ltyp,
                     tasmsymbind abinding, tasmsymtype asymtype)
    : TAsmSymbol(dict, name, abinding, asymtype), number(nr), kind(ltyp) {}

TAsmLabel* TAsmLabel::create_non_global(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp,
                                        std::string_view prefix) {
  return new TAsmLabel(dict, tlabelname({prefix}, ltyp, nr).view(), nr, ltyp);
}

TAsmLabel* TAsmLabel::createlocal(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp) {
  return create_non_global(dict, nr, ltyp, target_asm.labelprefix);
}

// Used by createdetached: no dictionary is involved, and the name is filled in afterwards.
TAsmLabel::TAsmLabel(int32_t nr) : TAsmSymbol(AB_LOCAL, AT_LABEL), number(nr), kind(alt_jump) {}

TAsmLabel* TAsmLabel::createdetached(int32_t nr) {
  const tlabelname name({target_asm.labelprefix}, alt_jump, nr);
  const std::string_view text = name.view();
  // A name that does not fit in the label gives null and creates nothing, so callers need to check
  // the result.
  if (text.size() > ownname_max) return nullptr;
  auto* label = new TAsmLabel(nr);
  std::memcpy(label->ownname_, text.data(), text.size());
  label->ownlen_ = static_cast<uint8_t>(text.size());
  return label;
}

TAsmLabel* TAsmLabel::createstatic(TJXHashObjectList* dict, int32_t nr, tasmlabeltype ltyp) {
  return create_non_global(dict, nr, ltyp, "_$$zrklocal$_l");
}

// For module abc, kind letter d and number 12 the name is _$abc$_Ld12.
TAsmLabel* TAsmLabel::createglobal(TJXHashObjectList* dict, std::string_view modulename, int32_t nr,
                                   tasmlabeltype ltyp) {
  auto* label =
      new TAsmLabel(dict, tlabelname({"_$", modulename, "$_L"}, ltyp, nr).view(), nr, ltyp, AB_GLOBAL, AT_DATA);
  // A global label counts as used from the start, and the hook is told about it.
  label->increfs();
  global_used();
  return label;
}

// Takes number, kind, binding and symbol type from source but uses the given name. Labels visible
// outside are counted as used, as in createglobal.
TAsmLabel* TAsmLabel::createnamed(TJXHashObjectList* dict, std::string_view name, const TAsmLabel& source) {
  auto* label = new TAsmLabel(dict, name, source.number, source.kind, source.binding, source.symtype);
  if (label->binding == AB_GLOBAL || label->binding == AB_PRIVATE_EXTERN) {
    label->increfs();
    global_used();
  }
  return label;
}

tasmlabelstate asmlabelstate;

tasmlabelstate::~tasmlabelstate() {
  // Switched off first, so that a label deleted later goes back to the heap and not onto this
  // list.
  keeps_spares = false;
  while (spare) {
    // A spare block holds the link to the next one in its first bytes, so it is read before the
    // block is released.
    void* next = *static_cast<void**>(spare);
    ::operator delete(spare, sizeof(TAsmLabel));
    spare = next;
  }
  spares = 0;
}

void* TAsmLabel::operator new(size_t n) {
#ifndef ZRK_ARENA_ASAN
  tasmlabelstate& st = asmlabelstate;
  // Only blocks of exactly this size are reused; a larger derived class gets its memory from the
  // heap.
  if (n == sizeof(TAsmLabel) && st.spare) {
    void* p = st.spare;
    st.spare = *static_cast<void**>(p);
    --st.spares;
    return p;
  }
#endif
  return ::operator new(n);
}

void TAsmLabel::operator delete(void* p, size_t n) noexcept {
#ifndef ZRK_ARENA_ASAN
  tasmlabelstate& st = asmlabelstate;
  // The list is limited to max_spare blocks; beyond that they are really freed.
  if (p && n == sizeof(TAsmLabel) && st.keeps_spares && st.spares < tasmlabelstate::max_spare) {
    *static_cast<void**>(p) = st.spare;
    st.spare = p;
    ++st.spares;
    return;
  }
#endif
  ::operator delete(p, n);
}

std::string TAsmLabel::getname() const {
  // Asking for the name counts as using the label. Code that must not count a use reads plainname,
  // as gethash does.
  increfs();
  return std::string(plainname());
}

uint32_t TAsmLabel::gethash() const { return JXHash(plainname()); }

TAsmSymbol* TAsmLabel::getaltcopy(TJXHashObjectList* dict, int32_t altnumber) {
  auto* copy =
      new TAsmLabel(dict, getname() + "_" + std::to_string(altnumber), number, kind, binding, symtype);
  switch (binding) {
    case AB_GLOBAL:
    case AB_PRIVATE_EXTERN: copy->increfs(); break;
    case AB_LOCAL: break;
    default: internalerror(2006053101);
  }
  return copy;
}

// Does nothing, so global_used can be called without a null test.
void default_global_used() {}
tglobalusedproc global_used = default_global_used;

// ---------------------------------------------------------------------------

namespace {

// Cuts the middle of a name longer than maxlen and puts a CRC-32 of the
// whole name in front, so that the result is maxlen characters long.
std::string shorten_with_crc(std::string name, int32_t maxlen, char replacement) {
  // Taken from the whole name before the cut, so names that differ only in the middle still get
  // different text, barring a CRC collision.
  const uint32_t crc = updatecrc32(0, name);
  const auto len = static_cast<int64_t>(name.size());
  // 13 is the length of the text put in front: underscore, replacement, CRC and eight hex digits.
  // A name of 50 with a limit of 40 loses 23 characters from position 13, and the remaining 27
  // plus 13 make 40.
  const int64_t n = len - maxlen + 13;
  const int64_t pos = (len - n) / 2;  // 1-based
  // With a limit below 15 nothing is cut, and the length check below reports an internal error.
  if (pos >= 1) name.erase(static_cast<size_t>(pos - 1), static_cast<size_t>(n));
  char crctext[9];
  std::snprintf(crctext, sizeof crctext, "%08X", crc);
  name = std::string("_") + replacement + "CRC" + crctext + name;
  if (static_cast<int64_t>(name.size()) > maxlen) internalerror(2020042502);
  return name;
}

// The characters of a bare symbol, by byte.
constexpr std::array<bool, 256> bare_symbol_chars = [] {
  std::array<bool, 256> t{};
  for (int ch = 0; ch < 256; ++ch)
    t[ch] = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
            ch == '.' || ch == '$';
  return t;
}();

// Whether the assembler reads the name as one symbol without quotes.
bool is_bare_symbol(std::string_view name) {
  if (name.empty()) return true;
  // A leading digit would read as a number, so such a name needs quotes.
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (unsigned char ch : name)
    if (!bare_symbol_chars[ch]) return false;
  return true;
}

// Control characters become a dollar sign and two hex digits, a tab giving $09. Quotes and
// backslashes get a backslash in front.
std::string quoted_symbol(std::string_view name) {
  std::string q = "\"";
  for (unsigned char ch : name) {
    if (ch < 32 || ch == 127) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "$%02X", ch);
      q += hex;
      continue;
    }
    if (ch == '"' || ch == '\\') q += '\\';
    q += static_cast<char>(ch);
  }
  return q + '"';
}

}  // namespace

std::string applyasmsymbolrestrictions(std::string_view name) {
  std::string spare;
  return std::string(asmsymboltext(name, spare));
}

namespace {

// The changed name of symbol_text, kept in spare.
[[gnu::noinline]] std::string_view changed_symbol_text(std::string_view name, char checkchar, bool replaces,
                                                       bool shortens, std::string& spare) {
  // The order matters: the CRC covers the name after replacement, and quoting comes last because
  // it has to see the final text. Quotes and escapes are therefore not counted against
  // labelmaxlen.
  std::string result(name);
  if (replaces)
    for (char& ch : result)
      if (ch == checkchar) ch = target_asm.dollarsign;
  if (shortens) result = shorten_with_crc(std::move(result), target_asm.labelmaxlen, target_asm.dollarsign);
  if (!is_bare_symbol(result)) result = quoted_symbol(result);
  // The returned view points into spare and holds until the caller changes or destroys that
  // string.
  spare = std::move(result);
  return spare;
}

// asmsymboltext with bare telling whether name is a bare symbol: the name
// itself for the most, without the string of a changed one.
inline std::string_view symbol_text(std::string_view name, bool bare, std::string& spare) {
  const char checkchar = target_asm.id == 11 ? '.' : '$';
  // Nothing is replaced when the target's dollarsign is already the character looked for.
  const bool replaces = target_asm.dollarsign != checkchar && name.find(checkchar) != std::string_view::npos;
  // A labelmaxlen of -1 means no limit.
  const bool shortens =
      target_asm.labelmaxlen != -1 && static_cast<int64_t>(name.size()) > target_asm.labelmaxlen;
  // The view is then the caller's own name and spare is left untouched, so the name must outlive
  // the result.
  if (!replaces && !shortens && bare) return name;
  return changed_symbol_text(name, checkchar, replaces, shortens, spare);
}

}  // namespace

std::string_view asmsymboltext(std::string_view name, std::string& spare) {
  return symbol_text(name, is_bare_symbol(name), spare);
}

std::string_view asmsymboltext(const TAsmSymbol& sym, std::string& spare) {
  const std::string_view name = sym.getnameview();
  // A negative barename means not yet known. The answer is stored in the symbol, so its characters
  // are scanned once.
  if (sym.barename < 0) sym.barename = is_bare_symbol(name) ? 1 : 0;
  return symbol_text(name, sym.barename == 1, spare);
}

// ---------------------------------------------------------------------------

void def_sectiontype2progbitsandflags(tasmsectiontype, TSectionProgbits& progbits, TSectionFlags& flags) {
  progbits = SPB_NONE;
  flags = {};
}

tsectiontype2progbitsandflagsproc do_sectiontype2progbitsandflags = def_sectiontype2progbitsandflags;

}  // namespace zrk
