#include "asmout/agcpugas.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "asmlist/itcpugas.h"
#include "asmout/assemble.h"
#include "asmout/sehunwind.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"

namespace zrk {

const tasminfo as_aarch64_gas_info = {.id = as_gas,
                                      .idtxt = "AS",
                                      .asmbin = "as",
                                      .asmcmd = "-o $OBJ $EXTRAOPT $ASM",
                                      .supported_targets = {system_aarch64_linux, system_aarch64_android},
                                      .flags = {af_needar, af_smartlink_sections},
                                      .labelprefix = ".L",
                                      .labelmaxlen = -1,
                                      .comment = "// ",
                                      .dollarsign = '$'};

const tasminfo as_aarch64_clang_darwin_info = {
    .id = as_darwin,
    .idtxt = "CLANG",
    .asmbin = "clang",
    .asmcmd = "-x assembler -c -target $TRIPLET -o $OBJ $EXTRAOPT -x assembler $ASM",
    .supported_targets = {system_aarch64_ios, system_aarch64_darwin},
    .flags = {af_needar, af_smartlink_sections, af_no_stabs, af_llvm},
    .labelprefix = "L",
    .labelmaxlen = -1,
    .comment = "# ",
    .dollarsign = '$'};

const tasminfo as_aarch64_clang_gas_info = {
    .id = as_clang_gas,
    .idtxt = "CLANG",
    .asmbin = "clang",
    .asmcmd = "-x assembler -c -target $TRIPLET -o $OBJ $EXTRAOPT -x assembler $ASM",
    .supported_targets = {system_aarch64_win64},
    .flags = {af_needar, af_smartlink_sections, af_no_stabs, af_llvm},
    .labelprefix = ".L",
    .labelmaxlen = -1,
    .comment = "// ",
    .dollarsign = '$'};

namespace {

// The reference operand of a branch is its target.
bool is_branch_opcode(tasmop op) { return is_branch_op(op); }

struct trelocation {
  std::string_view darwin_suffix;
  std::string_view elf_prefix;
};

// By address kind, for the page forms 4 to 7.
constexpr trelocation relocations[] = {
    {"@PAGE", ""}, {"@PAGEOFF", ":lo12:"}, {"@GOTPAGE", ":got:"}, {"@GOTPAGEOFF", ":got_lo12:"}};

bool is_page_form(trefaddr kind) { return kind >= addr_page && kind <= addr_gotpageoffset; }

// A name with a copy in a block of 16 bytes (the rest zero), for
// putpadded.
struct tpaddedname {
  char text[16];
  std::string_view name;
};

template <size_t N>
std::array<tpaddedname, N> padded_names(const std::array<std::string_view, N>& names) {
  std::array<tpaddedname, N> r{};
  for (size_t i = 0; i < N; ++i) {
    r[i].name = names[i];
    std::memcpy(r[i].text, names[i].data(), std::min<size_t>(names[i].size(), sizeof r[i].text));
  }
  return r;
}

// The name tables the printer uses for every line (their sources are
// constant-initialised, so they can be read while these are made).
const std::array<tpaddedname, tasmop_count> padded_opcodes = padded_names(GAS_OP2STR);
const std::array<tpaddedname, regnumber_count> padded_registers = padded_names(gas_regname_table);
const std::array<tpaddedname, tasmcond_count> padded_conditions = padded_names(COND2STR);

// A line built in a string, for an instruction that needs ".set" lines
// before its own: the same operations as the output file's.
struct tstringtext {
  std::string& s;
  void put(std::string_view t) { s += t; }
  void put(char c) { s += c; }
  void putpadded(const char*, std::string_view name) { s += name; }
  template <class T>
  void putint(T v) {
    s += tostr(v);
  }
};

// A line written in place in the output file's buffer (see
// TExternalAssemblerOutputFile::place): the place is a local pointer, so
// that each piece is one bounded copy and the buffer's fill moves once.
struct tplacetext {
  TExternalAssemblerOutputFile& file;
  char* at;
  const char* limit;

  void put(std::string_view t) {
    if (t.size() <= TExternalAssemblerOutputFile::line_slack && at < limit) {
      std::memcpy(at, t.data(), t.size());
      at += t.size();
    } else {
      at = file.putat(at, t);
    }
  }
  void put(char c) {
    if (at < limit)
      *at++ = c;
    else
      at = file.putat(at, std::string_view(&c, 1));
  }
  void putpadded(const char* text16, std::string_view name) {
    if (name.size() <= 16 && at < limit) {
      std::memcpy(at, text16, 16);
      at += name.size();
    } else {
      at = file.putat(at, name);
    }
  }
  template <class T>
  void putint(T v) {
    static_assert(TExternalAssemblerOutputFile::line_slack >= 21);  // a 64-bit number with its sign
    if (at < limit) {
      at = decimal_text(at, v);
    } else {
      char buf[21];
      at = file.putat(at, std::string_view(buf, static_cast<size_t>(decimal_text(buf, v) - buf)));
    }
  }
};

// ---------------------------------------------------------------------------
// The direct path: the lines of the common shapes (registers, immediates,
// shifts, conditions, references without a symbol inside brackets, and a
// symbol as the last operand), written straight into the output buffer by
// functions that take the place and give back the new one, so that it
// stays in a register.  Any other shape, and any shape whose checks fail,
// gives nullptr before anything is counted, and the line is then written
// by tlineprinter, which also raises the internal errors.

// The longest plain symbol name the direct path writes: quoted with every
// character escaped it takes 3 * 64 + 2 bytes.
constexpr size_t direct_symbol_max = 64;

// The room the direct path needs: the mnemonic with postfix and condition
// (at most 41 bytes), five operands of the bounded kinds (a separator and
// at most 52 bytes each: an indexed reference with two register names, a
// shift and its amount) and the last with a symbol (a separator, a
// relocation prefix and suffix of at most 11 bytes, the quoted name and an
// addend of at most 20).
constexpr size_t direct_line_room = 1024;
static_assert(41 + 5 * 53 + 1 + 11 + 3 * direct_symbol_max + 2 + 11 + 20 < direct_line_room);

[[gnu::always_inline]] inline char* direct_text(char* at, std::string_view t) {
  std::memcpy(at, t.data(), t.size());
  return at + t.size();
}

// A name of a padded table (nullptr for one longer than its block).
[[gnu::always_inline]] inline char* direct_name(char* at, const tpaddedname& n) {
  if (n.name.size() > sizeof n.text) return nullptr;
  std::memcpy(at, n.text, sizeof n.text);
  return at + n.name.size();
}

// A register with a name in the table; a generic name goes the long way.
[[gnu::always_inline]] inline char* direct_reg(char* at, TRegister r) {
  const tregisterindex i = findreg_by_number(r);
  if (i == 0 && r != REG_NONE) return nullptr;
  return direct_name(at, padded_registers[i]);
}

// "#" and the value: decimal from 0 up, else 16 upper-case hexadecimal
// digits after "0x" (the text of "0x%016" PRIX64).
[[gnu::always_inline]] inline char* direct_constant(char* at, int64_t v) {
  *at++ = '#';
  if (v >= 0) return decimal_text(at, v);
  static constexpr char hex[] = "0123456789ABCDEF";
  *at++ = '0';
  *at++ = 'x';
  const auto u = static_cast<uint64_t>(v);
  for (int shift = 60; shift >= 0; shift -= 4) *at++ = hex[(u >> shift) & 15];
  return at;
}

[[gnu::always_inline]] inline char* direct_shifterop(char* at, const tshifterop& so) {
  if (so.shiftmode == SM_None || so.shiftmode >= tshiftmode_count) return nullptr;
  at = direct_text(at, GAS_SHIFTMODE2STR[so.shiftmode]);
  *at++ = ' ';
  *at++ = '#';
  return decimal_text(at, static_cast<unsigned>(so.shiftimm));
}

// A reference with a base register and no symbol; reg names a register
// as direct_reg does.
template <class Reg>
[[gnu::always_inline]] inline char* direct_bracketed(char* at, const treference& ref, Reg&& reg) {
  *at++ = '[';
  at = reg(at, ref.base);
  if (!at) return nullptr;
  if (ref.index_mode == AM_POSTINDEXED) *at++ = ']';
  if (ref.index != REG_NONE) {
    if (ref.offset != 0 || ref.symbol) return nullptr;
    *at++ = ',';
    *at++ = ' ';
    at = reg(at, ref.index);
    if (!at) return nullptr;
    switch (ref.shift_kind) {
      case SM_None: break;
      case SM_LSL:
      case SM_UXTW:
      case SM_UXTX:
      case SM_SXTW:
      case SM_SXTX:
        *at++ = ',';
        *at++ = ' ';
        at = direct_text(at, GAS_SHIFTMODE2STR[ref.shift_kind]);
        if (ref.shift_kind == SM_LSL || ref.shift_amount != 0) {
          *at++ = ' ';
          *at++ = '#';
          at = decimal_text(at, static_cast<unsigned>(ref.shift_amount));
        }
        break;
      default: return nullptr;
    }
  } else {
    if (ref.symbol || ref.address_kind != addr_no) return nullptr;
    if (ref.offset != 0 || ref.index_mode == AM_PREINDEXED) {
      *at++ = ',';
      *at++ = ' ';
      *at++ = '#';
      at = decimal_text(at, ref.offset);
    }
  }
  if (ref.index_mode == AM_OFFSET) *at++ = ']';
  if (ref.index_mode == AM_PREINDEXED) {
    *at++ = ']';
    *at++ = '!';
  }
  return at;
}

// Whether a reference without a base is one the direct path names: a
// branch target, the target of an address or literal load, or a page
// form, each with its checks, and a plain name of at most
// direct_symbol_max bytes.
[[gnu::always_inline]] inline bool direct_symbol_ref(const treference& ref, bool branch) {
  if (!ref.symbol || ref.relative_symbol || ref.base != REG_NONE || ref.index != REG_NONE) return false;
  if (ref.symbol->plainname().size() > direct_symbol_max) return false;
  if (branch) return ref.address_kind == addr_full && ref.offset == 0;
  switch (ref.address_kind) {
    case addr_no:
    case addr_full:
    case addr_pic: return true;
    default: return is_page_form(ref.address_kind) && ref.shift_kind == SM_None && ref.offset == 0;
  }
}

// Whether a reference names its symbol inside brackets.
bool symbol_in_brackets(const treference& ref) {
  return ref.base != REG_NONE && ref.index == REG_NONE && ref.symbol;
}

// Prints the operands of one instruction into out (the output file, or a
// string while ".set" lines are collected in equates).
template <class Out>
class tlineprinter {
 public:
  // spare: the writer's string for names that are no view of a table.
  tlineprinter(Out& out, TGNUAssembler& owner, std::vector<std::string>* equates, std::string& spare)
      : out_(out), owner_(owner), equates_(equates), spare_(spare) {}

  [[gnu::always_inline]] void line(const taicpu& p) {
    out_.put('\t');
    name(padded_opcodes[p.opcode]);
    if (p.oppostfix != PF_None) out_.put(OPPOSTFIX2STR[p.oppostfix]);
    if (p.condition != C_None) {
      out_.put('.');
      name(padded_conditions[p.condition]);
    }
    for (int i = 0; i < p.ops; ++i) {
      out_.put(i == 0 ? '\t' : ',');
      operand(p, *p.oper[i]);
    }
  }

 private:
  [[gnu::always_inline]] void name(const tpaddedname& n) { out_.putpadded(n.text, n.name); }
  [[gnu::always_inline]] void reg(TRegister r) {
    const tregisterindex i = findreg_by_number(r);
    if (i != 0 || r == REG_NONE)
      name(padded_registers[i]);
    else
      out_.put(gas_regname(r, spare_));  // a generic name
  }
  [[gnu::always_inline]] void symbol(const TAsmSymbol& sym) { out_.put(TGNUAssembler::symbolname(sym, spare_)); }

  [[gnu::always_inline]] void addend(int64_t v) {
    if (v == 0) return;
    if (v > 0) out_.put('+');
    out_.putint(v);
  }

  // A symbol with its relocation operator, the Darwin or the ELF way; name
  // is the symbol's text.
  void relocated(trefaddr kind, std::string_view name, int64_t offset) {
    const trelocation& r = relocations[kind - addr_page];
    if (is_darwin_family(target_info.system)) {
      out_.put(name);
      out_.put(r.darwin_suffix);
    } else {
      out_.put(r.elf_prefix);
      out_.put(name);
    }
    addend(offset);
  }

  [[gnu::always_inline]] void constant(int64_t v) {
    out_.put('#');
    if (v >= 0) {
      out_.putint(v);
      return;
    }
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64, static_cast<uint64_t>(v));
    out_.put(std::string_view(buf));
  }

  void real(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "#%.16E", v);
    out_.put(std::string_view(buf));
  }

  void regset(const tregsetoperand& rs) {
    out_.put('{');
    reg(rs.firstreg);
    TSuperRegister n = getsupreg(rs.firstreg);
    for (int i = 1; i < rs.count; ++i) {
      n = (n + 1) % 32;
      out_.put(", ");
      reg(setsupreg(rs.firstreg, n));
    }
    out_.put('}');
    if (rs.elementsize != 0) {
      out_.put('[');
      out_.putint(static_cast<unsigned>(rs.elementsize - 1));
      out_.put(']');
    }
  }

  // A shift or extension always names its amount: "lsl" alone is no form.
  [[gnu::always_inline]] void shifterop(const tshifterop& so) {
    if (so.shiftmode == SM_None || so.shiftmode >= tshiftmode_count) internalerror(2026122936);
    out_.put(GAS_SHIFTMODE2STR[so.shiftmode]);
    out_.put(" #");
    out_.putint(static_cast<unsigned>(so.shiftimm));
  }

  // The index register of a reference with its shift or extension.
  [[gnu::always_inline]] void index(const treference& ref) {
    if (ref.offset != 0 || ref.symbol) internalerror(2014121504);
    out_.put(", ");
    reg(ref.index);
    switch (ref.shift_kind) {
      case SM_None: return;
      case SM_LSL:
      case SM_UXTW:
      case SM_UXTX:
      case SM_SXTW:
      case SM_SXTX: break;
      default: internalerror(2014121505);
    }
    out_.put(", ");
    out_.put(GAS_SHIFTMODE2STR[ref.shift_kind]);
    if (ref.shift_kind == SM_LSL || ref.shift_amount != 0) {
      out_.put(" #");
      out_.putint(static_cast<unsigned>(ref.shift_amount));
    }
  }

  // A branch target: the symbol alone.
  [[gnu::always_inline]] void branch_target(const treference& ref) {
    if (ref.address_kind != addr_full) internalerror(2014122220);
    if (!ref.symbol || ref.relative_symbol || ref.base != REG_NONE || ref.index != REG_NONE || ref.offset != 0)
      internalerror(2014122221);
    symbol(*ref.symbol);
  }

  // The symbol of a reference inside brackets: a name whose quoted form
  // holds escapes is named through a local label set to it on the line
  // before (only while equates are collected).
  void bracketed(const treference& ref) {
    std::string_view name = TGNUAssembler::symbolname(*ref.symbol, spare_);
    std::string label;
    if (equates_ && name.find('\\') != std::string_view::npos) {
      label = owner_.nextsetlabel();
      equates_->push_back("\t.set\t" + label + ", " + std::string(name));
      name = label;
    }
    relocated(ref.address_kind, name, ref.offset);
  }

  [[gnu::always_inline]] void reference(const treference& ref) {
    if (ref.base == REG_NONE) {
      switch (ref.address_kind) {
        case addr_no:
        case addr_full:
        case addr_pic:
          // The target of an address or a literal load.
          if (!ref.symbol || ref.index != REG_NONE) internalerror(2026122937);
          symbol(*ref.symbol);
          addend(ref.offset);
          return;
        default:
          if (!is_page_form(ref.address_kind)) internalerror(2015022302);
          if (!ref.symbol || ref.index != REG_NONE || ref.shift_kind != SM_None) internalerror(2014121501);
          // An offset comes from inline assembler (adrp x0, g+8): the page
          // of that address, g@PAGE+8 or g+8.
          relocated(ref.address_kind, TGNUAssembler::symbolname(*ref.symbol, spare_), ref.offset);
          return;
      }
    }
    out_.put('[');
    reg(ref.base);
    if (ref.index_mode == AM_POSTINDEXED) out_.put(']');
    if (ref.index != REG_NONE) {
      index(ref);
    } else if (ref.symbol) {
      if (ref.address_kind != addr_pageoffset && ref.address_kind != addr_gotpageoffset)
        internalerror(2014121506);
      out_.put(", ");
      bracketed(ref);
    } else {
      if (ref.address_kind != addr_no) internalerror(2014121502);
      // A pre-indexed reference always names its offset ("[x1]!" is no
      // form); after a post-indexed one it is the increment.
      if (ref.offset != 0 || ref.index_mode == AM_PREINDEXED) {
        out_.put(", #");
        out_.putint(ref.offset);
      }
    }
    if (ref.index_mode == AM_OFFSET) out_.put(']');
    if (ref.index_mode == AM_PREINDEXED) out_.put("]!");
  }

  [[gnu::always_inline]] void operand(const taicpu& p, const toper& o) {
    switch (o.typ) {
      case top_reg: reg(o.reg); break;
      case top_ref:
        if (is_branch_opcode(p.opcode))
          branch_target(*o.ref);
        else
          reference(*o.ref);
        break;
      case top_const: constant(o.val); break;
      case top_regset: regset(o.regset); break;
      case top_conditioncode: name(padded_conditions[o.cc]); break;
      case top_shifterop: shifterop(*o.shifterop); break;
      case top_realconst: real(o.val_real); break;
      case top_indexedreg:
        reg(o.indexedreg.reg);
        out_.put('[');
        out_.putint(static_cast<unsigned>(o.indexedreg.index));
        out_.put(']');
        break;
      default: internalerror(2014121507);
    }
  }

  Out& out_;
  TGNUAssembler& owner_;
  std::vector<std::string>* equates_;
  std::string& spare_;  // a name that is no view of a table
};

}  // namespace

TAArch64InstrWriter::TAArch64InstrWriter(TGNUAssembler* aowner) : TCPUInstrWriter(aowner) {
  static_assert(register_texts == 1024, "register_slot gives 10 bits");
  for (tregistertext& t : registertexts_) t = tregistertext{REG_NONE, 0, {}};
  // Only REG_NONE's own slot can match it: that slot gets the name
  // direct_reg gives REG_NONE, or, when that does not fit, a code of
  // another slot (which matches no register there).
  tregistertext& none = registertexts_[register_slot(REG_NONE)];
  const tpaddedname& name = padded_registers[findreg_by_number(REG_NONE)];
  if (name.name.size() <= sizeof name.text) {
    none.len = static_cast<uint8_t>(name.name.size());
    std::memcpy(none.text, name.text, sizeof none.text);
  } else {
    none.code = TRegister(1);
    static_assert(register_slot(TRegister(1)) != register_slot(REG_NONE));
  }
}

[[gnu::always_inline]] inline char* TAArch64InstrWriter::direct_register(char* at, TRegister r) {
  tregistertext& t = registertexts_[register_slot(r)];
  if (t.code != r) [[unlikely]] {
    char* end = direct_reg(at, r);
    if (!end) return nullptr;
    t.code = r;
    t.len = static_cast<uint8_t>(end - at);
    std::memcpy(t.text, at, sizeof t.text);
    return end;
  }
  std::memcpy(at, t.text, sizeof t.text);
  return at + t.len;
}

bool TAArch64InstrWriter::needs_equates(const taicpu& p) {
  for (int i = 0; i < p.ops; ++i) {
    const toper& o = *p.oper[i];
    if (o.typ != top_ref || !symbol_in_brackets(*o.ref) || is_branch_opcode(p.opcode)) continue;
    // The plain name: asking a label for it here would count a reference.
    if (asmsymboltext(o.ref->symbol->plainname(), spare_).find('\\') != std::string_view::npos) return true;
  }
  return false;
}

[[gnu::flatten]] char* TAArch64InstrWriter::direct_line(char* at, const taicpu& p) {
  const int n = p.ops;
  if (n > max_operands || (n > 0 && !p.oper[n - 1])) return nullptr;
  const toper* const ops = n > 0 ? p.oper[0].get() : nullptr;
  const tasmop opcode = p.opcode;
  const toppostfix postfix = p.oppostfix;
  const tasmcond condition = p.condition;
  *at++ = '\t';
  at = direct_name(at, padded_opcodes[opcode]);
  if (!at) return nullptr;
  if (postfix != PF_None) at = direct_text(at, OPPOSTFIX2STR[postfix]);
  if (condition != C_None) {
    *at++ = '.';
    at = direct_name(at, padded_conditions[condition]);
    if (!at) return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    *at++ = i == 0 ? '\t' : ',';
    const toper& o = ops[i];
    switch (o.typ) {
      case top_reg: at = direct_register(at, o.reg); break;
      case top_const: at = direct_constant(at, o.val); break;
      case top_shifterop: at = direct_shifterop(at, *o.shifterop); break;
      case top_conditioncode: at = direct_name(at, padded_conditions[o.cc]); break;
      case top_ref: {
        const treference& ref = *o.ref;
        const bool branch = is_branch_opcode(opcode);
        if (!branch && ref.base != REG_NONE && !ref.relative_symbol) {
          at = direct_bracketed(at, ref, [this](char* a, TRegister r) { return direct_register(a, r); });
          break;
        }
        // A symbol only as the last operand: asking a label for its name
        // counts a reference, so nothing after it may send the line the
        // long way.
        if (i != n - 1 || !direct_symbol_ref(ref, branch)) return nullptr;
        const std::string_view name = TGNUAssembler::symbolname(*ref.symbol, spare_);
        if (branch || !is_page_form(ref.address_kind)) {
          at = direct_text(at, name);
          if (ref.offset > 0) *at++ = '+';
          if (ref.offset != 0) at = decimal_text(at, ref.offset);
          break;
        }
        const trelocation& r = relocations[ref.address_kind - addr_page];
        if (is_darwin_family(target_info.system)) {
          at = direct_text(at, name);
          at = direct_text(at, r.darwin_suffix);
        } else {
          at = direct_text(at, r.elf_prefix);
          at = direct_text(at, name);
        }
        break;
      }
      default: return nullptr;
    }
    if (!at) return nullptr;
  }
  return at;
}

void TAArch64InstrWriter::writeinstruction(const tai_cpu_abstract_sym& hp) {
  const auto& p = cast<taicpu>(hp);
  TExternalAssemblerOutputFile& w = *owner->writer;
  if (w.hasroom(direct_line_room)) {
    if (char* end = direct_line(w.place(), p)) {
      w.endline(end);
      return;
    }
  }
  writeline(p);
}

// Flattened: the register lookups, numbers and pieces of every operand are
// inlined into the two line writers.
[[gnu::flatten]] void TAArch64InstrWriter::writeline(const taicpu& p) {
  TExternalAssemblerOutputFile& w = *owner->writer;
  if (p.ops > max_operands || !needs_equates(p)) {
    // Straight into the output buffer.
    tplacetext text{w, w.place(), w.placelimit()};
    tlineprinter<tplacetext>(text, *owner, nullptr, spare_).line(p);
    w.endline(text.at);
    return;
  }
  line_.clear();
  equates_.clear();
  tstringtext text{line_};
  tlineprinter<tstringtext>(text, *owner, &equates_, spare_).line(p);
  for (const std::string& e : equates_) w.asmwriteln(e);
  w.asmwriteln(line_);
}

// ---------------------------------------------------------------------------

TAArch64Assembler::TAArch64Assembler(const tasminfo& info, bool smart) : TGNUAssembler(info, smart) {
  instrwriter = std::make_unique<TAArch64InstrWriter>(this);
}

TAArch64AppleAssembler::TAArch64AppleAssembler(const tasminfo& info, bool smart)
    : TAppleGNUAssembler(info, smart) {
  instrwriter = std::make_unique<TAArch64InstrWriter>(this);
}

std::string TAArch64ClangGASAssembler::sectionflags(TSectionFlags flags) {
  std::string s = TAArch64Assembler::sectionflags(flags);
  if (target_info.system == system_aarch64_win64 && !flags.contains(SF_W)) s += 'r';
  return s;
}

bool TAArch64ClangGASAssembler::canstream() {
  return target_info.system != system_aarch64_win64 && TAArch64Assembler::canstream();
}

void TAArch64ClangGASAssembler::writeasmlist() {
  if (target_info.system == system_aarch64_win64 && current_asmdata) {
    transformsehdirectives(&current_asmdata->list(al_pure_assembler));
    transformsehdirectives(&current_asmdata->list(al_procedures));
  }
  TAArch64Assembler::writeasmlist();
}

void agcpugas_initialization() {
  gaswriterstate = tgaswriterstate{};
  registerassembler(as_aarch64_gas_info, assemblerclass<TAArch64Assembler>);
  registerassembler(as_aarch64_clang_darwin_info, assemblerclass<TAArch64AppleAssembler>);
  registerassembler(as_aarch64_clang_gas_info, assemblerclass<TAArch64ClangGASAssembler>);
}

}  // namespace zrk
