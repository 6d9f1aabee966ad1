#include "asmout/agcpugas.h"

#include <cinttypes>
#include <cstdio>

#include "asmlist/itcpugas.h"
#include "asmout/assemble.h"
#include "core/cutils.h"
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

// The opcodes whose reference operand is a branch target: b, cbz, cbnz,
// tbz, tbnz, bl, blr and ret.
bool is_branch_opcode(tasmop op) { return (op >= A_B && op <= A_BLR) || op == A_RET; }

struct trelocation {
  std::string_view darwin_suffix;
  std::string_view elf_prefix;
};

// By address kind, for the page forms 4 to 7.
constexpr trelocation relocations[] = {
    {"@PAGE", ""}, {"@PAGEOFF", ":lo12:"}, {"@GOTPAGE", ":got:"}, {"@GOTPAGEOFF", ":got_lo12:"}};

const trelocation& relocation_of(trefaddr kind) { return relocations[kind - addr_page]; }

bool is_page_form(trefaddr kind) { return kind >= addr_page && kind <= addr_gotpageoffset; }

void append_addend(std::string& out, int64_t v) {
  if (v == 0) return;
  if (v > 0) out += '+';
  out += tostr(v);
}

// A symbol with its relocation operator, the Darwin or the ELF way.
void append_relocated(std::string& out, trefaddr kind, const std::string& name, int64_t addend) {
  const trelocation& r = relocation_of(kind);
  if (is_darwin_family(target_info.system)) {
    out += name;
    out += r.darwin_suffix;
  } else {
    out += r.elf_prefix;
    out += name;
  }
  append_addend(out, addend);
}

void append_constant(std::string& out, int64_t v) {
  if (v >= 0) {
    out += '#';
    out += tostr(v);
    return;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "#0x%016" PRIX64, static_cast<uint64_t>(v));
  out += buf;
}

void append_real(std::string& out, double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "#%.16E", v);
  out += buf;
}

void append_regset(std::string& out, const tregsetoperand& rs) {
  out += '{';
  out += gas_regname(rs.firstreg);
  TSuperRegister n = getsupreg(rs.firstreg);
  for (int i = 1; i < rs.count; ++i) {
    n = (n + 1) % 32;
    out += ", ";
    out += gas_regname(setsupreg(rs.firstreg, n));
  }
  out += '}';
}

// A shift or extension always names its amount: "lsl" alone is no form.
void append_shifterop(std::string& out, const tshifterop& so) {
  if (so.shiftmode == SM_None || so.shiftmode >= tshiftmode_count) internalerror(2014121507);
  out += GAS_SHIFTMODE2STR[so.shiftmode];
  out += " #";
  out += tostr(static_cast<unsigned>(so.shiftimm));
}

// The index register of a reference with its shift or extension.
void append_index(std::string& out, const treference& ref) {
  if (ref.offset != 0 || ref.symbol) internalerror(2014121504);
  out += ", ";
  out += gas_regname(ref.index);
  switch (ref.shift_kind) {
    case SM_None: return;
    case SM_LSL:
    case SM_UXTW:
    case SM_UXTX:
    case SM_SXTW:
    case SM_SXTX: break;
    default: internalerror(2014121505);
  }
  out += ", ";
  out += GAS_SHIFTMODE2STR[ref.shift_kind];
  if (ref.shift_kind == SM_LSL || ref.shift_amount != 0) {
    out += " #";
    out += tostr(static_cast<unsigned>(ref.shift_amount));
  }
}

// A branch target: the symbol alone.
void append_branch_target(std::string& out, const treference& ref) {
  if (ref.address_kind != addr_full) internalerror(2014122220);
  if (!ref.symbol || ref.relative_symbol || ref.base != REG_NONE || ref.index != REG_NONE || ref.offset != 0)
    internalerror(2014122221);
  out += TGNUAssembler::symbolname(*ref.symbol);
}

}  // namespace

void TAArch64InstrWriter::writeinstruction(const tai_cpu_abstract_sym& hp) {
  const auto& p = static_cast<const taicpu&>(hp);
  line_.clear();
  equates_.clear();
  line_ += '\t';
  line_ += GAS_OP2STR[p.opcode];
  line_ += OPPOSTFIX2STR[p.oppostfix];
  if (p.condition != C_None) {
    line_ += '.';
    line_ += COND2STR[p.condition];
  }
  for (int i = 0; i < p.ops; ++i) {
    line_ += i == 0 ? '\t' : ',';
    operand_text(p, i, line_);
  }
  for (const std::string& e : equates_) owner->writer->asmwriteln(e);
  owner->writer->asmwriteln(line_);
}

void TAArch64InstrWriter::operand_text(const taicpu& p, int index, std::string& out) {
  const toper& o = *p.oper[index];
  switch (o.typ) {
    case top_reg: out += gas_regname(o.reg); break;
    case top_ref:
      if (is_branch_opcode(p.opcode))
        append_branch_target(out, *o.ref);
      else
        reference_text(*o.ref, out);
      break;
    case top_const: append_constant(out, o.val); break;
    case top_regset: append_regset(out, o.regset); break;
    case top_conditioncode: out += COND2STR[o.cc]; break;
    case top_shifterop: append_shifterop(out, *o.shifterop); break;
    case top_realconst: append_real(out, o.val_real); break;
    case top_indexedreg:
      out += gas_regname(o.indexedreg.reg);
      out += '[' + tostr(static_cast<unsigned>(o.indexedreg.index)) + ']';
      break;
    default: internalerror(2014121507);
  }
}

std::string TAArch64InstrWriter::bracketed_symbol(const TAsmSymbol& sym) {
  std::string name = TGNUAssembler::symbolname(sym);
  if (name.find('\\') == std::string::npos) return name;
  std::string label = owner->nextsetlabel();
  equates_.push_back("\t.set\t" + label + ", " + name);
  return label;
}

void TAArch64InstrWriter::reference_text(const treference& ref, std::string& out) {
  if (ref.base == REG_NONE) {
    switch (ref.address_kind) {
      case addr_no:
      case addr_full:
      case addr_pic:
        // The target of an address or a literal load.
        if (!ref.symbol || ref.index != REG_NONE) internalerror(2015022302);
        out += TGNUAssembler::symbolname(*ref.symbol);
        append_addend(out, ref.offset);
        return;
      default:
        if (!is_page_form(ref.address_kind)) internalerror(2015022302);
        if (!ref.symbol || ref.index != REG_NONE || ref.shift_kind != SM_None || ref.offset != 0)
          internalerror(2014121501);
        append_relocated(out, ref.address_kind, TGNUAssembler::symbolname(*ref.symbol), 0);
        return;
    }
  }
  out += '[';
  out += gas_regname(ref.base);
  if (ref.index_mode == AM_POSTINDEXED) out += ']';
  if (ref.index != REG_NONE) {
    append_index(out, ref);
  } else if (ref.symbol) {
    if (ref.address_kind != addr_pageoffset && ref.address_kind != addr_gotpageoffset)
      internalerror(2014121506);
    out += ", ";
    append_relocated(out, ref.address_kind, bracketed_symbol(*ref.symbol), ref.offset);
  } else {
    if (ref.address_kind != addr_no) internalerror(2014121502);
    // A pre-indexed reference always names its offset ("[x1]!" is no
    // form); after a post-indexed one it is the increment.
    if (ref.offset != 0 || ref.index_mode == AM_PREINDEXED) out += ", #" + tostr(ref.offset);
  }
  if (ref.index_mode == AM_OFFSET) out += ']';
  if (ref.index_mode == AM_PREINDEXED) out += "]!";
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

void agcpugas_initialization() {
  gaswriterstate = tgaswriterstate{};
  registerassembler(as_aarch64_gas_info, assemblerclass<TAArch64Assembler>);
  registerassembler(as_aarch64_clang_darwin_info, assemblerclass<TAArch64AppleAssembler>);
  registerassembler(as_aarch64_clang_gas_info, assemblerclass<TAArch64ClangGASAssembler>);
}

}  // namespace zrk
