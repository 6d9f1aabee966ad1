// Assembler text of instruction items for the tests, printed from the GNU
// name tables the way the GNU writer prints them for ELF targets, and a
// run of aarch64-linux-gnu-as over a file of such lines that tells which
// lines it refused.  Three rules differ from a literal reading of the
// writer's description, because the assembler refuses the other forms: a
// shift (lsl, lsr, asr, ror) always names its amount, a pre-indexed
// reference always names its offset, and a post-indexed reference prints
// its offset, the increment, after the bracket.
#pragma once

#include <cctype>
#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asmlist/aasmcpu.h"
#include "asmlist/itcpugas.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

namespace zrk::asmtest {

inline std::string symbol_text(const TAsmSymbol* sym) { return applyasmsymbolrestrictions(sym->getname()); }

inline std::string relocation_prefix(trefaddr kind) {
  switch (kind) {
    case addr_pageoffset: return ":lo12:";
    case addr_gotpage: return ":got:";
    case addr_gotpageoffset: return ":got_lo12:";
    default: return "";
  }
}

inline std::string reference_text(const treference& ref) {
  if (ref.base == REG_NONE) return relocation_prefix(ref.address_kind) + symbol_text(ref.symbol);
  std::string s = "[" + gas_regname(ref.base);
  if (ref.index_mode == AM_POSTINDEXED) s += "]";
  if (ref.index != REG_NONE) {
    s += ", " + gas_regname(ref.index);
    if (ref.shift_kind != SM_None) {
      s += ", " + std::string(GAS_SHIFTMODE2STR[ref.shift_kind]);
      if (ref.shift_kind == SM_LSL || ref.shift_amount != 0) s += " #" + std::to_string(ref.shift_amount);
    }
  } else if (ref.symbol) {
    s += ", " + relocation_prefix(ref.address_kind) + symbol_text(ref.symbol);
  } else if ((ref.offset != 0 && ref.index_mode == AM_OFFSET) || ref.index_mode == AM_PREINDEXED) {
    // A pre-indexed access always names its offset: "[x1]!" is no form.
    s += ", #" + std::to_string(ref.offset);
  }
  switch (ref.index_mode) {
    case AM_OFFSET: s += "]"; break;
    case AM_PREINDEXED: s += "]!"; break;
    // The increment of a post-indexed access is the reference's offset.
    case AM_POSTINDEXED: s += ", #" + std::to_string(ref.offset); break;
  }
  return s;
}

inline bool is_branch(tasmop op) { return (op >= A_B && op <= A_BLR) || op == A_RET; }

inline std::string constant_text(int64_t v) {
  if (v >= 0) return "#" + std::to_string(v);
  char buf[24];
  std::snprintf(buf, sizeof buf, "#0x%016" PRIX64, static_cast<uint64_t>(v));
  return buf;
}

inline std::string operand_text(const taicpu& p, const toper& o) {
  switch (o.typ) {
    case top_reg: return gas_regname(o.reg);
    case top_ref: return is_branch(p.opcode) ? symbol_text(o.ref->symbol) : reference_text(*o.ref);
    case top_const: return constant_text(o.val);
    case top_regset: {
      std::string s = "{" + gas_regname(o.regset.firstreg);
      for (int i = 1; i < o.regset.count; ++i)
        s += ", " + gas_regname(setsupreg(o.regset.firstreg, (getsupreg(o.regset.firstreg) + i) % 32));
      return s + "}";
    }
    case top_conditioncode: return std::string(COND2STR[o.cc]);
    case top_shifterop: {
      // A shift always names its amount ("lsl" alone is no form); an
      // extension only when it is not 0.
      const tshiftmode sm = o.shifterop->shiftmode;
      std::string s(GAS_SHIFTMODE2STR[sm]);
      if (!is_extend_mode(sm) || o.shifterop->shiftimm != 0)
        s += " #" + std::to_string(o.shifterop->shiftimm);
      return s;
    }
    case top_realconst: {
      // As the writer prints it: every digit the double has.
      char buf[48];
      std::snprintf(buf, sizeof buf, "#%.16E", o.val_real);
      return buf;
    }
    case top_indexedreg:
      return gas_regname(o.indexedreg.reg) + "[" + std::to_string(o.indexedreg.index) + "]";
    default: return "?";
  }
}

inline std::string instruction_text(const taicpu& p) {
  std::string s = "\t" + std::string(GAS_OP2STR[p.opcode]) + std::string(OPPOSTFIX2STR[p.oppostfix]);
  if (p.condition != C_None) s += "." + std::string(COND2STR[p.condition]);
  for (int i = 0; i < p.ops; ++i) s += (i == 0 ? "\t" : ",") + operand_text(p, *p.oper[i]);
  return s;
}

// Assembles the lines (one instruction or directive each) and returns the
// 1-based numbers of the lines the assembler reported an error or a
// warning for.  Line 0 stands for a failure to run it.
inline std::set<int> refused_lines(const std::vector<std::string>& lines, const std::string& tag) {
  const std::filesystem::path dir = testsupport::make_temp_dir("gas-" + tag);
  const std::filesystem::path src = dir / "t.s", obj = dir / "t.o";
  {
    std::ofstream f(src);
    for (const std::string& l : lines) f << l << "\n";
  }
  const testsupport::toolrun as = testsupport::run_tool(
      {"aarch64-linux-gnu-as", "-o", obj.string(), src.string()}, testsupport::toolerrors::apart);
  std::set<int> refused;
  std::istringstream e(as.errors);
  std::string line;
  const std::string prefix = src.string() + ":";
  while (std::getline(e, line))
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() && std::isdigit(line[prefix.size()]))
      refused.insert(std::stoi(line.substr(prefix.size())));
  if (as.status != 0 && refused.empty()) refused.insert(0);
  std::filesystem::remove_all(dir);
  return refused;
}

}  // namespace zrk::asmtest
