/*
 * Reads GAS-style AArch64 statements of an inline-assembler block and appends the resulting
 * instructions and Windows unwind directives to the current list. is_asmopcode splits a mnemonic
 * into members that buildopcode copies into the instruction; buildoperand then reads the operands
 * and passes memory forms to buildreference. The parser sees one token at a time, so text or a
 * register needed later must be saved before consume moves on. Reading goes on after a message,
 * and handleopcode drops the statement if the error count has risen.
 */
#include "asmout/racpugas.h"

#include <array>
#include <memory>

#include "asmlist/aasmcpu.h"
#include "asmout/rabase.h"
#include "codegen/procinfo.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "symbols/symdef.h"
#include "symbols/symsym.h"

namespace zrk {

namespace {

struct tregalias {
  std::string_view name;
  TRegister reg;
};
constexpr std::array<tregalias, 5> register_aliases = {
    {{"FP", NR_X29}, {"LR", NR_X30}, {"XR", NR_X8}, {"IP0", NR_X16}, {"IP1", NR_X17}}};

// A name's position is its tshiftmode value, since shiftmode_of casts the index; a new name must
// go in at the same place as in the enumeration. The search starts at 1, past the slot for no
// shift.
constexpr std::array<std::string_view, 13> shiftmode_names = {
    "", "LSL", "LSR", "ASR", "ROR", "UXTB", "UXTH", "UXTW", "UXTX", "SXTB", "SXTH", "SXTW", "SXTX"};

struct tpostfixname {
  std::string_view name;
  toppostfix postfix;
};
// Order matters, because is_asmopcode takes the first entry the remaining text starts with: S must
// stay behind SB, SH and SW, or the SB of a mnemonic would match S and leave a B that makes the
// name unknown.
constexpr std::array<tpostfixname, 7> postfix_names = {
    {{"SB", PF_SB}, {"SH", PF_SH}, {"SW", PF_SW}, {"B", PF_B}, {"H", PF_H}, {"W", PF_W}, {"S", PF_S}}};

// A label or routine operand is the target of the branch.
bool takes_branch_target(tasmop op) { return insinfo_of(op).target >= 0; }

tshiftmode shiftmode_of(const std::string& s) {
  for (size_t i = 1; i < shiftmode_names.size(); ++i)
    if (shiftmode_names[i] == s) return tshiftmode(i);
  return SM_None;
}

// Immediates the instruction cannot encode (07034), so that they are
// reported at their statement instead of by the external assembler.
bool immediates_fit(const TAArch64Instruction& instr) {
  for (int i = 0; i < instr.ops; ++i) {
    const toprrec& o = instr.operands[i]->opr;
    if (o.typ != opk_constant) continue;
    const int64_t v = o.const_value;
    switch (instr.opcode) {
      // An unsigned 12-bit value, optionally shifted left by 12: 4095 and 4096 (1 * 4096) pass,
      // 4097 fails, and 16773120 (4095 * 4096) is the largest accepted.
      case A_ADD:
      case A_SUB:
      case A_CMP:
      case A_CMN: {
        // The writer prints no negative immediate the assembler turns round.
        if (v < 0 || (v > 4095 && !(v % 4096 == 0 && v / 4096 <= 4095))) return false;
        break;
      }
      case A_MOVZ:
      case A_MOVK:
      case A_MOVN:
        if (v < 0 || v > 65535) return false;
        break;
      case A_TBZ:
      case A_TBNZ:
        if (v < 0 || v > 63) return false;
        break;
      case A_LSL:
      case A_LSR:
      case A_ASR:
      case A_ROR:
        if (i == 2 && (v < 0 || v > 63)) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Operand kinds the instruction cannot take (07021): a branch to a label
// needs the label or routine as its last operand, a branch through a
// register registers only, a memory access the memory operand its form
// allows last.
bool operands_fit(const TAArch64Instruction& instr) {
  // A statement without operands is accepted as it is, which also keeps the index ops - 1 below
  // from going negative.
  if (instr.ops == 0) return true;
  // An operand left empty (a label where none may be, two commas).
  for (int i = 0; i < instr.ops; ++i)
    if (instr.operands[i]->opr.typ == opk_none) return false;
  const toprrec& lastop = instr.operands[instr.ops - 1]->opr;
  const toprtype last = lastop.typ;
  const tinsinfo& info = insinfo_of(instr.opcode);
  // target is a zero-based operand index, so the count must be exactly target + 1: with a target
  // of 1 the instruction has two operands and the second is an opk_symbol.
  if (info.target >= 0) return instr.ops == info.target + 1 && last == opk_symbol;
  if (info.branch != bk_none) {
    for (int i = 0; i < instr.ops; ++i)
      if (instr.operands[i]->opr.typ != opk_register) return false;
    return true;
  }
  switch (info.memory) {
    case mf_based:
    case mf_base_only: return last == opk_local || (last == opk_reference && lastop.ref.base != REG_NONE);
    // Only ldr reads a symbol's address without a base register.
    case mf_based_or_literal: return last == opk_reference || last == opk_local || last == opk_symbol;
    case mf_structure:
    case mf_none: return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Windows on Arm unwind directives.

// The directives a pure assembler routine may give, in kind order.
constexpr std::array<tasmsehdirective, 17> inline_seh_directives = {
    ash_endprologue, ash_handler,     ash_handlerdata, ash_stackalloc,  ash_savereg,   ash_savereg_x,
    ash_saveregp,    ash_saveregp_x,  ash_savefreg,    ash_savefreg_x,  ash_savefregp, ash_savefregp_x,
    ash_setfp,       ash_addfp,       ash_savefplr,    ash_savefplr_x,  ash_nop};

bool is_seh_integer_form(tasmsehdirective d) {
  return d == ash_savereg || d == ash_savereg_x || d == ash_saveregp || d == ash_saveregp_x;
}

bool is_seh_pair_form(tasmsehdirective d) {
  return d == ash_saveregp || d == ash_saveregp_x || d == ash_savefregp || d == ash_savefregp_x;
}

// The pre-indexed forms: their offsets are written negative and stored
// negated.
bool is_seh_prefixed_form(tasmsehdirective d) {
  return d == ash_savereg_x || d == ash_saveregp_x || d == ash_savefreg_x || d == ash_savefregp_x ||
         d == ash_savefplr_x;
}

// Whether a register-saving directive may name r: a 64-bit integer
// register x19-x30 or a 64-bit floating-point register d8-d15, the
// registers its unwind code can name (the zero register, sp and d16-d31
// cannot be encoded).
bool seh_register_fits(tasmsehdirective d, TRegister r) {
  if (is_seh_integer_form(d))
    return getregtype(r) == RT_INT && getsubreg(r) == R_SUBQ && getsupreg(r) >= 19 && getsupreg(r) <= 30;
  return getregtype(r) == RT_MM && getsubreg(r) == R_SUBMMD && getsupreg(r) >= 8 && getsupreg(r) <= 15;
}

// Both ends are inclusive and in bytes as written in the source, before buildsehoffset drops the
// sign of the pre-indexed forms.
struct tsehoffsetrange {
  int64_t low;
  int64_t high;
};

// The offsets a directive accepts, all multiples of 8.  A pre-indexed
// save moves sp by at least 8 bytes: its unwind code cannot express 0.
tsehoffsetrange seh_offset_range(tasmsehdirective d) {
  switch (d) {
    case ash_savereg:
    case ash_saveregp:
    case ash_savefreg:
    case ash_savefregp:
    case ash_savefplr: return {0, 504};
    case ash_addfp: return {0, 2040};
    case ash_savereg_x:
    case ash_savefreg_x: return {-256, -8};
    case ash_saveregp_x:
    case ash_savefregp_x:
    case ash_savefplr_x: return {-512, -8};
    default: internalerror(2020041204);
  }
}

std::unique_ptr<tbaseasmreader> new_reader() { return std::make_unique<taarch64attreader>(); }

}  // namespace

// Tries the inherited names first, then the aliases by exact match. A hit has to set both
// actasmregister and actasmtoken, because the operand code reads the register from there: LR
// arrives as AS_REGISTER with NR_X30.
bool taarch64attreader::is_register(const std::string& s) {
  if (tattreader::is_register(s)) return true;
  for (const tregalias& a : register_aliases)
    if (a.name == s) {
      actasmregister = a.reg;
      actasmtoken = AS_REGISTER;
      return true;
    }
  return false;
}

// Condition names may also be identifiers of the program, so they count only where a condition can
// stand: after the dot of b.cond (operand false), or as an operand of an instruction whose facts
// allow one. Elsewhere C_None lets buildoperand go on and look EQ up as a label or variable.
tasmcond taarch64attreader::toconditioncode(const std::string& s, bool operand) const {
  const bool accepted =
      (actopcode == A_B && !operand) || (operand && has_insfact(actopcode, if_condition_operand));
  if (!accepted || s.size() < 2) return C_None;
  for (int i = 1; i < tasmcond_count; ++i)
    if (UPPERCOND2STR[i] == s) return tasmcond(i);
  return C_None;
}

// Turns an upper-case suffix with its dot into a vector view, or 0 when unknown. The first eight
// entries are whole-register arrangements, the last four single-element views, and the text length
// picks the part to search: .4S looks in entries 0 to 7, .S in 8 to 11. A new entry must keep that
// split and adjust its bounds.
tsubregister taarch64attreader::parsearrangementspecifier(const std::string& s) {
  static constexpr std::array<std::pair<std::string_view, tsubregister>, 12> table = {{{".8B", R_SUBMM8B},
                                                                                        {".16B", R_SUBMM16B},
                                                                                        {".4H", R_SUBMM4H},
                                                                                        {".8H", R_SUBMM8H},
                                                                                        {".2S", R_SUBMM2S},
                                                                                        {".4S", R_SUBMM4S},
                                                                                        {".1D", R_SUBMM1D},
                                                                                        {".2D", R_SUBMM2D},
                                                                                        {".B", R_SUBMMB1},
                                                                                        {".H", R_SUBMMH1},
                                                                                        {".S", R_SUBMMS1},
                                                                                        {".D", R_SUBMMD1}}};
  for (size_t i = s.size() <= 2 ? 8 : 0; i < (s.size() <= 2 ? table.size() : 8); ++i)
    if (table[i].first == s) return table[i].second;
  return 0;
}

// Reads an element index of plain decimal digits. Callers pass an empty text when the token is no
// number, which ends in the syntax message. Both failures return 0, and the reported error keeps
// the statement from being emitted.
uint8_t taarch64attreader::parseregindex(const std::string& s) {
  bool number = !s.empty();
  uint64_t v = 0;
  for (char d : s) {
    if (d < '0' || d > '9') {
      number = false;
      break;
    }
    // Stops growing once v reaches 1000, so a long digit string cannot overflow: 100000 stays at
    // 1000 and still fails the limit of 32. The remaining characters are still checked to be
    // digits.
    if (v < 1000) v = v * 10 + static_cast<uint64_t>(d - '0');
  }
  if (!number) {
    message(asmr_e_assemblersyntaxerror3);
    return 0;
  }
  if (v >= 32) {
    message(asmr_e_constantvalueoutbounds);
    return 0;
  }
  return static_cast<uint8_t>(v);
}

// Recognises a mnemonic and leaves its parts in actopcode, actcondition, actoppostfix and
// actarrangement. Three shapes are tried in turn: B. with a two-letter condition, a structure load
// or store with an arrangement such as LD1.16B, and an entry of the opcode table with an optional
// postfix.
bool taarch64attreader::is_asmopcode(const std::string& s) {
  // These members outlive a statement, so they are cleared before matching; the condition of a
  // b.eq would otherwise end up on the next instruction.
  actopcode = A_NONE;
  actcondition = C_None;
  actoppostfix = PF_None;
  if (s.size() == 4 && s[0] == 'B' && s[1] == '.') {
    actopcode = A_B;
    actasmtoken = AS_OPCODE;
    actcondition = toconditioncode(s.substr(2, 2), false);
    return actcondition != C_None;
  }
  actarrangement = 0;
  if (s.size() >= 5 && (s.starts_with("LD") || s.starts_with("ST")) && s[2] >= '1' && s[2] <= '4' &&
      (s[3] == '.' || (s[3] == 'R' && s[4] == '.'))) {
    const size_t dot = s[3] == '.' ? 3 : 4;
    const tsubregister arr = parsearrangementspecifier(s.substr(dot));
    if (arr != 0) {
      actarrangement = arr;
      // Relies on LD1, LD1R, LD2, LD2R and so on being consecutive in tasmop, and ST1 to ST4
      // likewise. LD3R.4S has n = 2 and its dot at 4, giving A_LD1 + 5; a store with R, such as
      // ST2R.4S, gets no opcode and is refused.
      const int n = s[2] - '1';
      if (s[0] == 'L')
        actopcode = tasmop(A_LD1 + 2 * n + (dot == 4 ? 1 : 0));
      else if (dot == 3)
        actopcode = tasmop(A_ST1 + n);
      if (actopcode != A_NONE) actasmtoken = AS_OPCODE;
      return actopcode != A_NONE;
    }
  }
  // The longest table entry wins, so a mnemonic with an entry of its own is not cut into a shorter
  // one plus postfix. If LDR is the longest entry LDRSB starts with, the rest SB becomes PF_SB.
  // That entry decides: text left after the postfix makes the name unknown, and no shorter prefix
  // is tried.
  for (size_t len = s.size(); len >= 1; --len) {
    auto it = opcodes.find(s.substr(0, len));
    if (it == opcodes.end()) continue;
    actopcode = it->second;
    actasmtoken = AS_OPCODE;
    std::string rest = s.substr(len);
    if (!rest.empty())
      for (const tpostfixname& p : postfix_names)
        if (rest.starts_with(p.name)) {
          actoppostfix = p.postfix;
          rest = rest.substr(p.name.size());
          break;
        }
    return rest.empty();
  }
  return false;
}

// Takes the current register token and returns the register with its vector view set. For a later
// element of a list, listarrangement is the view of the first register, or 0 if that is no vector
// register.
TRegister taarch64attreader::readregister(bool inlist, tsubregister listarrangement) {
  TRegister r = actasmregister;
  consume(AS_REGISTER);
  if (actasmtoken == AS_ID && !actasmpattern.empty() && actasmpattern[0] == '.') {
    const tsubregister arr = parsearrangementspecifier(upper(actasmpattern));
    // Operands of widening and narrowing instructions have arrangements of
    // their own; the registers of one list share theirs.
    if (arr == 0 || getregtype(r) != RT_MM || (inlist && listarrangement != 0 && listarrangement != arr)) {
      message1(asmr_e_invalidarrangement, actasmpattern);
    } else {
      r = setsubreg(r, arr);
      // The first arrangement written becomes the statement's default: after v0.16b a bare v1 is
      // read as v1.16b too. One taken from the mnemonic is already there and stays.
      if (actarrangement == 0) actarrangement = arr;
    }
    consume(AS_ID);
    return r;
  }
  if (getregtype(r) == RT_MM) {
    // No suffix was written. Inside a list the first register's view has priority, elsewhere the
    // statement's. A bare v register needs one of them; a register with its own size, such as d0,
    // keeps it outside a list, and inside one it must equal the list's view.
    const tsubregister sub = getsubreg(r);
    const tsubregister arr = inlist && listarrangement != 0 ? listarrangement : actarrangement;
    if (arr != 0 && (sub == R_SUBNONE || sub == arr))
      r = setsubreg(r, arr);
    else if (arr == 0 && sub == R_SUBNONE)
      message1(asmr_e_invalidarrangement, "");
    else if (arr != 0 && inlist)
      message1(asmr_e_invalidarrangement, actasmpattern);
  }
  return r;
}

// Expects oper to hold a reference already, since it writes just address_kind. For g@GOTPAGE the
// word after @ selects addr_gotpage; without @ the instruction decides.
void taarch64attreader::readrelocspecifier(TOperand& oper) {
  if (actasmtoken != AS_AT) {
    // adrp takes the page of what it names (sym@PAGE in Apple's syntax).
    oper.opr.ref.address_kind = actopcode == A_ADRP ? addr_page : addr_full;
    return;
  }
  consume(AS_AT);
  const std::string kind = actasmpattern;
  if (kind == "GOTPAGE")
    oper.opr.ref.address_kind = addr_gotpage;
  else if (kind == "GOTPAGEOFF")
    oper.opr.ref.address_kind = addr_gotpageoffset;
  else if (kind == "PAGE")
    oper.opr.ref.address_kind = addr_page;
  else if (kind == "PAGEOFF")
    oper.opr.ref.address_kind = addr_pageoffset;
  else
    message(asmr_e_illegalexpression);
  consume(actasmtoken);
}

// Reads the ELF form :kind:symbol, with an optional offset, into a reference. The name is tried as
// a local label, then a label, then through setupvar; an opk_local result is refused because the
// relocation needs a symbol.
void taarch64attreader::buildelfreloc(TOperand& oper, bool betweenbracket) {
  consume(AS_COLON);
  const std::string kind = actasmpattern;
  trefaddr addr = addr_no;
  if (kind == "LO12")
    addr = addr_pageoffset;
  else if (kind == "GOT")
    addr = addr_gotpage;
  else if (kind == "GOT_LO12")
    addr = addr_gotpageoffset;
  else
    message(asmr_e_illegalexpression);
  consume(AS_ID);
  consume(AS_COLON);
  if (actasmtoken != AS_ID) {
    message(asmr_e_assemblersyntaxerror2);
    recoverconsume(true);
    return;
  }
  const std::string name = actasmpattern;
  TAsmLabel* lab = nullptr;
  if (is_locallabel(name)) {
    createlocallabel(name, lab, false);
    oper.initref();
    oper.opr.ref.symbol = lab;
  } else if (searchlabel(name, lab, false)) {
    oper.initref();
    oper.opr.ref.symbol = lab;
  } else if (oper.setupvar(name, false) && oper.opr.typ != opk_local) {
    oper.initref();
  } else {
    // setupvar may have succeeded here: the type opk_local tells a local that was found from an
    // unknown name, so the two get different messages.
    if (oper.opr.typ == opk_local) {
      message(asmr_e_invalidreferencesyntax);
    } else {
      message1(sym_e_unknownidentifier, name);
    }
    oper.opr = toprrec{};
    consume(AS_ID);
    return;
  }
  consume(AS_ID);
  if (!oper.opr.ref.symbol) {
    // A field or constant is no relocatable symbol.
    message(asmr_e_invalidsymbolreference);
    return;
  }
  oper.opr.ref.address_kind = addr == addr_no ? addr_full : addr;
  // An address past the symbol: :lo12:g+8.
  if (actasmtoken == AS_PLUS || actasmtoken == AS_MINUS)
    oper.opr.ref.offset += buildconstexpression(true, betweenbracket);
}

// Stores a label in the shape its instruction needs: a symbol for a branch, a reference for adr,
// adrp and ldr. For other instructions the operand stays opk_none, which operands_fit then
// reports.
void taarch64attreader::labeloperand(TOperand& oper, TAsmLabel* lab) {
  if (actasmtoken != AS_LPAREN && actasmtoken != AS_PLUS && actasmtoken != AS_MINUS &&
      takes_branch_target(actopcode)) {
    oper.opr = toprrec{};
    oper.opr.typ = opk_symbol;
    oper.opr.symbol = lab;
    return;
  }
  if (actopcode == A_ADR || actopcode == A_ADRP || actopcode == A_LDR) {
    oper.initref();
    readrelocspecifier(oper);
    oper.opr.ref.symbol = lab;
    if (actasmtoken == AS_PLUS || actasmtoken == AS_MINUS) oper.opr.ref.offset = buildconstexpression(true, false);
  }
}

// Reads one operand into oper and stops at the token behind it, which buildopcode requires to be a
// comma or the end of the statement. A name is tried as condition, label, integer constant, type
// cast, variable and reserved name in that order, so an earlier kind hides a later one of the same
// spelling. The inner part of a cast such as tfoo(x) is read by a recursive call.
void taarch64attreader::buildoperand(TOperand& oper, bool is64bit) {
  switch (actasmtoken) {
    case AS_COMMA:
    case AS_SEPARATOR:
    case AS_END: return;
    case AS_COLON: buildelfreloc(oper); break;
    case AS_ID: {
      const tasmcond cond = toconditioncode(actasmpattern, true);
      if (cond != C_None) {
        oper.opr = toprrec{};
        oper.opr.typ = opk_condition;
        oper.opr.cond = cond;
        consume(AS_ID);
        break;
      }
      TAsmLabel* lab = nullptr;
      if (is_locallabel(actasmpattern)) {
        createlocallabel(actasmpattern, lab, false);
        consume(AS_ID);
        labeloperand(oper, lab);
        break;
      }
      if (searchlabel(actasmpattern, lab, false)) {
        consume(AS_ID);
        labeloperand(oper, lab);
        break;
      }
      int64_t cval = 0;
      std::string name;
      bool constant = false;
      // buildconstantoperand starts from the current token, so unlike in the other branches the
      // name is not consumed first; constant then skips the field and offset steps below.
      if (searchiconstant(actasmpattern, cval)) {
        if (oper.opr.typ != opk_none && oper.opr.typ != opk_constant) message(asmr_e_invalidoperandtype);
        buildconstantoperand(oper);
        constant = true;
      } else {
        name = actasmpattern;
        consume(AS_ID);
        int64_t typesize = 0;
        if (actasmtoken == AS_LPAREN && searchtype(name, typesize)) {
          oper.hastype = true;
          consume(AS_LPAREN);
          buildoperand(oper, is64bit);
          consume(AS_RPAREN);
          if (oper.opr.typ == opk_local || oper.opr.typ == opk_reference) oper.setsize(typesize, true);
        } else if (oper.setupvar(name, false)) {
          // Whatever is neither a local nor a constant is made a reference, even a routine that a
          // branch names; convertcalljmp turns that one into a symbol afterwards.
          if (oper.opr.typ != opk_local && oper.opr.typ != opk_constant) {
            oper.initref();
            readrelocspecifier(oper);
            // Mach-O has no relocation for the address of a symbol of the
            // program in adr or in a literal ldr (only adrp with @PAGE and
            // @PAGEOFF, or the GOT forms, reach one).
            if ((actopcode == A_ADR || actopcode == A_LDR) && oper.opr.ref.address_kind == addr_full &&
                is_darwin_family(target_info.system))
              message1(parser_f_useunsupportedfeature, "adr or a literal ldr of a symbol on Darwin and iOS");
          }
        } else if (name == "__RESULT") {
          oper.setupresult();
        } else if (name == "__SELF") {
          oper.setupself();
        } else if (name == "__OLDEBP") {
          oper.setupoldebp();
        } else if (name == "__HIGH") {
          consume(AS_LPAREN);
          const std::string hname = "HIGH" + actasmpattern;
          if (!oper.setupvar(hname, false)) message1(sym_e_unknownidentifier, hname);
          consume(AS_ID);
          consume(AS_RPAREN);
        } else {
          message1(sym_e_unknownidentifier, name);
        }
      }
      if (!constant && actasmtoken == AS_DOT) {
        int64_t ofs = 0;
        int64_t sz = 0;
        std::string mangled;
        buildrecordoffsetsize(name, ofs, sz, mangled, false);
        if (oper.opr.typ != opk_constant && !mangled.empty()) message(asmr_e_wrongsymboltype);
        if (sz != 0) oper.setsize(sz, true);
        // The field offset and a following constant are summed first: rec.f+4 with f at 8 adds 12
        // to whichever operand kind holds the variable.
        if (actasmtoken == AS_PLUS || actasmtoken == AS_MINUS) ofs += buildconstexpression(true, false);
        switch (oper.opr.typ) {
          case opk_constant: oper.opr.const_value += ofs; break;
          case opk_symbol: message(asmr_e_invalidsymbolreference); break;
          case opk_local:
            if (!oper.hastype) checklocalsubscript(oper.opr.local_sym);
            oper.opr.local_offset += ofs;
            break;
          case opk_reference:
            if (mangled.empty()) {
              oper.opr.ref.offset += ofs;
            } else {
              if (oper.opr.var_size != 0) message(asmr_e_wrongsymboltype);
              oper.opr = toprrec{};
              oper.opr.typ = opk_symbol;
              oper.opr.symbol = current_asmdata->refasmsymbol(mangled, AT_FUNCTION, false);
            }
            break;
          case opk_none: break;
          default: internalerror(200309221);
        }
      } else if (!constant && actasmtoken == AS_PLUS) {
        const int64_t ofs = buildconstexpression(true, false);
        switch (oper.opr.typ) {
          case opk_constant: oper.opr.const_value += ofs; break;
          case opk_local: oper.opr.local_offset += ofs; break;
          case opk_reference: oper.opr.ref.offset += ofs; break;
          case opk_none: break;
          default: message(asmr_e_invalidoperandtype); break;
        }
      }
      if (actasmtoken == AS_LPAREN) buildreference(oper, is64bit);
      break;
    }
    case AS_REGISTER: {
      TRegister r = readregister(false, 0);
      bool indexed = false;
      uint8_t index = 0;
      if (getregtype(r) == RT_MM && actasmtoken == AS_LBRACKET) {
        consume(AS_LBRACKET);
        index = parseregindex(actasmtoken == AS_INTNUM ? actasmpattern : std::string());
        consume(AS_INTNUM);
        consume(AS_RBRACKET);
        indexed = true;
      }
      if (actasmtoken != AS_COMMA && actasmtoken != AS_SEPARATOR && actasmtoken != AS_END)
        message(asmr_e_assemblersyntaxerror2);
      if (oper.opr.typ != opk_none) message(asmr_e_invalidoperandtype);
      oper.opr = toprrec{};
      oper.opr.typ = indexed ? opk_indexedreg : opk_register;
      oper.opr.reg = r;
      oper.opr.reg_index = index;
      break;
    }
    case AS_HASH:
      consume(AS_HASH);
      buildconstantoperand(oper);
      break;
    case AS_LSBRACKET: {
      consume(AS_LSBRACKET);
      if (actasmtoken != AS_REGISTER) {
        message(asmr_e_assemblersyntaxerror2);
        recoverconsume(false);
        return;
      }
      const TRegister first = readregister(false, 0);
      const tsubregister listarr = getregtype(first) == RT_MM ? getsubreg(first) : 0;
      oper.opr = toprrec{};
      oper.opr.typ = opk_regset;
      oper.opr.regset_first = first;
      oper.opr.regset_count = 1;
      while (oper.opr.regset_count < 4 && actasmtoken == AS_COMMA) {
        consume(AS_COMMA);
        if (actasmtoken != AS_REGISTER) {
          message(asmr_e_assemblersyntaxerror2);
          break;
        }
        const TRegister r = readregister(true, listarr);
        // Registers must be consecutive, and the numbering wraps after 31: with v31 first, the
        // second must be (31 + 1) % 32 = 0, so v31 followed by v0 is accepted.
        if (getsupreg(r) != (getsupreg(first) + oper.opr.regset_count) % 32)
          message(asmr_e_registersregistersetmust);
        ++oper.opr.regset_count;
      }
      consume(AS_RSBRACKET);
      if (actasmtoken == AS_LBRACKET) {
        consume(AS_LBRACKET);
        oper.opr.regset_index = parseregindex(actasmtoken == AS_INTNUM ? actasmpattern : std::string());
        consume(AS_INTNUM);
        consume(AS_RBRACKET);
      }
      if (actasmtoken != AS_COMMA && actasmtoken != AS_SEPARATOR && actasmtoken != AS_END)
        message(asmr_e_assemblersyntaxerror2);
      break;
    }
    case AS_LBRACKET:
      // initref has to come first, since buildreference fills oper.opr.ref in place and does not
      // set the operand's kind.
      oper.initref();
      buildreference(oper, is64bit);
      break;
    default:
      message(asmr_e_assemblersyntaxerror2);
      consume(actasmtoken);
      break;
  }
}

// Reads the bracketed address into oper.opr.ref: a base, then optionally an offset, symbol or
// index register. inside tells whether the closing bracket is still to come: it stays true for
// [x0, #16], while in [x0], #16 the bracket has passed and the access is post-indexed. A ! behind
// the bracket makes it pre-indexed.
void taarch64attreader::buildreference(TOperand& oper, bool is64bit) {
  auto fail = [this]() {
    message(asmr_e_invalidreferencesyntax);
    recoverconsume(false);
  };
  consume(AS_LBRACKET);
  // ref stays bound to this operand's reference throughout, so oper.opr must not be rebuilt
  // further down; symbols are therefore read into a separate TOperand and their parts copied over.
  treference& ref = oper.opr.ref;
  ref.index_mode = AM_OFFSET;
  if (actasmtoken != AS_REGISTER) {
    fail();
    return;
  }
  // As a base, register number 31 is encoded as sp, so the zero register cannot be one.
  if (getsupreg(actasmregister) == RS_XZR && getregtype(actasmregister) == RT_INT)
    message1(asmr_e_invalidregisterused, lower(actasmpattern));
  ref.base = actasmregister;
  consume(AS_REGISTER);
  bool inside = true;
  if (actasmtoken == AS_COMMA) {
    consume(AS_COMMA);
  } else if (actasmtoken == AS_RBRACKET) {
    consume(AS_RBRACKET);
    inside = false;
    if (actasmtoken == AS_COMMA) {
      consume(AS_COMMA);
      ref.index_mode = AM_POSTINDEXED;
    } else {
      if (actasmtoken == AS_NOT) {
        consume(AS_NOT);
        ref.index_mode = AM_PREINDEXED;
      }
      if (actasmtoken != AS_SEPARATOR && actasmtoken != AS_END) fail();
      return;
    }
  } else {
    fail();
    return;
  }
  // The end check: the bracket (inside), then the end of the statement.
  auto endcheck = [&]() {
    if (inside) {
      if (actasmtoken != AS_RBRACKET) {
        fail();
        return;
      }
      consume(AS_RBRACKET);
      if (actasmtoken == AS_NOT) {
        consume(AS_NOT);
        ref.index_mode = AM_PREINDEXED;
      }
    }
    if (actasmtoken != AS_SEPARATOR && actasmtoken != AS_END) fail();
  };
  switch (actasmtoken) {
    case AS_ID: {
      const std::string name = actasmpattern;
      consume(AS_ID);
      if (actasmtoken == AS_AT) {
        TOperand tmp;
        if (!tmp.setupvar(name, false) || tmp.opr.typ != opk_reference || !tmp.opr.ref.symbol) {
          fail();
          return;
        }
        consume(AS_AT);
        // Only page-offset kinds fit an address inside brackets; the page itself comes from an
        // earlier adrp.
        if (actasmpattern == "GOTPAGEOFF")
          ref.address_kind = addr_gotpageoffset;
        else if (actasmpattern == "PAGEOFF")
          ref.address_kind = addr_pageoffset;
        else {
          fail();
          return;
        }
        ref.symbol = tmp.opr.ref.symbol;
        consume(actasmtoken);
        if (actasmtoken == AS_PLUS || actasmtoken == AS_MINUS) ref.offset += buildconstexpression(true, inside);
      } else {
        int64_t ofs = 0;
        int64_t sz = 0;
        std::string mangled;
        buildrecordoffsetsize(name, ofs, sz, mangled, false);
        ref.offset += ofs;
      }
      endcheck();
      return;
    }
    case AS_COLON: {
      TOperand tmp;
      buildelfreloc(tmp, inside);
      if (tmp.opr.typ != opk_reference || !tmp.opr.ref.symbol ||
          (tmp.opr.ref.address_kind != addr_pageoffset && tmp.opr.ref.address_kind != addr_gotpageoffset)) {
        fail();
        return;
      }
      ref.symbol = tmp.opr.ref.symbol;
      ref.address_kind = tmp.opr.ref.address_kind;
      ref.offset += tmp.opr.ref.offset;
      endcheck();
      return;
    }
    case AS_REGISTER: {
      if (getsupreg(actasmregister) == RS_XZR && getregtype(actasmregister) == RT_INT)
        message1(asmr_e_invalidregisterused, lower(actasmpattern));
      ref.index = actasmregister;
      consume(AS_REGISTER);
      switch (actasmtoken) {
        case AS_COMMA: {
          consume(AS_COMMA);
          const tshiftmode sm = actasmtoken == AS_ID ? shiftmode_of(actasmpattern) : SM_None;
          if (sm != SM_LSL && sm != SM_UXTW && sm != SM_SXTW && sm != SM_SXTX) {
            fail();
            return;
          }
          consume(AS_ID);
          ref.shift_kind = sm;
          if (actasmtoken != AS_HASH) {
            if (inside && actasmtoken == AS_RBRACKET) endcheck();
            return;
          }
          consume(AS_HASH);
          const int64_t amount = buildconstexpression(false, true);
          // is64bit comes from operand 1, so ldr x0, [x1, x2, lsl #3] passes, whereas the same
          // address with w0 needs lsl #2; a shift of 0 is accepted for both.
          if (amount != 0 && amount != (is64bit ? 3 : 2)) {
            fail();
            return;
          }
          ref.shift_amount = static_cast<uint8_t>(amount);
          endcheck();
          return;
        }
        case AS_RBRACKET:
          if (inside)
            endcheck();
          else
            fail();
          return;
        // Behind the bracket the register is the post-index step, as in [x0], x2, and may end the
        // statement.
        case AS_SEPARATOR:
        case AS_END:
          if (inside) fail();
          return;
        default: fail(); return;
      }
    }
    case AS_HASH:
      consume(AS_HASH);
      ref.offset += buildconstexpression(false, true);
      endcheck();
      return;
    case AS_RBRACKET:
      if (inside)
        endcheck();
      else
        fail();
      return;
    case AS_SEPARATOR:
    case AS_END:
      if (inside) fail();
      return;
    default: fail(); return;
  }
}

// Reads a shift or extension as operand n, counted from 1, and checks it against the operands
// before it. The slot is written before the checks and ops grows only on success; after a false
// return buildopcode reports an error, so a rejected shift is not emitted.
bool taarch64attreader::trybuildshifterop(TAArch64Instruction& instr, int n) {
  if (actasmtoken != AS_ID) return false;
  const tshiftmode sm = shiftmode_of(actasmpattern);
  if (sm == SM_None) return false;
  consume(AS_ID);
  TOperand& oper = *instr.operands[n - 1];
  oper.opr = toprrec{};
  oper.opr.typ = opk_shifter;
  oper.opr.shift_mode = sm;
  int64_t amount = 0;
  // LSL has to give an amount; with another mode a missing # means 0.
  if (sm == SM_LSL || actasmtoken == AS_HASH) {
    consume(AS_HASH);
    amount = buildconstexpression(false, false);
  }
  if (amount < 0 || amount > 63) return false;
  oper.opr.shift_amount = static_cast<uint8_t>(amount);
  if (instr.operands[0]->opr.typ != opk_register) return false;
  bool useszr = false;
  bool usessp = false;
  // The stack pointer and the zero register share encoding number 31, and the instruction form
  // decides which one is meant, so the validity check has to know which of them the earlier
  // operands name.
  for (int i = 0; i < n - 1; ++i) {
    const toprrec& o = instr.operands[i]->opr;
    if (o.typ != opk_register || getregtype(o.reg) != RT_INT) continue;
    if (getsupreg(o.reg) == RS_XZR) useszr = true;
    if (getsupreg(o.reg) == RS_SP) usessp = true;
  }
  if (!valid_shifter_operand(instr.opcode, useszr, usessp, instr.is64bit(), sm, static_cast<uint32_t>(amount)))
    return false;
  instr.ops = static_cast<uint8_t>(n);
  return true;
}

// Copies the mnemonic's parts into instr, then reads operands up to the end of the statement. opnr
// counts from 1 and moves on at a comma; instr.ops follows once an operand has been read, so add
// x0, x1, x2 takes it through 1, 2 and 3.
void taarch64attreader::buildopcode(TAArch64Instruction& instr) {
  if (actasmtoken != AS_OPCODE) {
    message(asmr_e_invalidmissingopcode);
    recoverconsume(true);
    return;
  }
  instr.opcode = actopcode;
  instr.condition = actcondition;
  instr.oppostfix = actoppostfix;
  consume(AS_OPCODE);
  if (actasmtoken == AS_SEPARATOR || actasmtoken == AS_END) {
    instr.ops = 0;
    return;
  }
  int opnr = 1;
  bool toomany = false;
  for (;;) {
    switch (actasmtoken) {
      case AS_COMMA:
        if (can_be_shifter_operand(instr.opcode, opnr)) {
          consume(AS_COMMA);
          // The bound is tested first, since trybuildshifterop writes operand opnr + 1, which
          // after the last operand would lie past the array.
          if (opnr >= TInstruction::max_operands || !trybuildshifterop(instr, opnr + 1)) {
            message(asmr_e_syntaxerrorwhiletrying);
            recoverconsume(false);
            return;
          }
          ++opnr;
        } else {
          if (opnr < TInstruction::max_operands) {
            ++opnr;
          } else if (!toomany) {
            message(asmr_e_toomanyoperandsline);
            toomany = true;
          }
          consume(AS_COMMA);
          if (toomany) {
            // The text beyond the sixth operand is skipped.
            recoverconsume(false);
            return;
          }
        }
        break;
      case AS_SEPARATOR:
      case AS_END: return;
      default: {
        TOperand& oper = *instr.operands[opnr - 1];
        // Operand 1 is still empty while it is being read, so is64bit is false there and has a
        // meaning from operand 2 on.
        buildoperand(oper, instr.is64bit());
        instr.ops = static_cast<uint8_t>(opnr);
        if (oper.opr.typ == opk_reference) {
          // cgsize raises an internal error unless the first operand is a register, a register
          // list or a lone reference, so the address check is limited to these. References without
          // a base, such as a symbol in adr, are left to operands_fit.
          const toprtype first = instr.operands[0]->opr.typ;
          const bool sized = instr.ops == 1 || first == opk_register || first == opk_indexedreg ||
                             first == opk_regset;
          if (sized && oper.opr.ref.base != REG_NONE &&
              simple_ref_type(instr.opcode, instr.cgsize(), instr.oppostfix, oper.opr.ref) != sr_simple)
            message(asmr_e_invalidreferencesyntax);
        }
        if (actasmtoken != AS_COMMA && actasmtoken != AS_SEPARATOR && actasmtoken != AS_END) {
          message(asmr_e_assemblersyntaxerror2);
          recoverconsume(false);
          return;
        }
        break;
      }
    }
  }
}

// A routine named as branch target arrives as a reference, but the instruction needs an
// opk_symbol. Only a bare symbol can be converted: a base, an index or an address kind other than
// addr_full is an error. For bl name+8 the 8 moves to symbol_offset.
void taarch64attreader::convertcalljmp(TAArch64Instruction& instr) {
  TOperand& o = *instr.operands[0];
  if (instr.ops == 0 || o.opr.typ != opk_reference) return;
  const treference ref = o.opr.ref;
  if (ref.base != REG_NONE || ref.index != REG_NONE || ref.address_kind != addr_full || !ref.symbol) {
    message(asmr_e_assemblersyntaxerror2);
    o.opr = toprrec{};
    o.opr.typ = opk_constant;
    return;
  }
  o.opr = toprrec{};
  o.opr.typ = opk_symbol;
  o.opr.symbol = ref.symbol;
  o.opr.symbol_offset = ref.offset;
}

// Parses one statement and appends it to curlist if no new error was counted. convertcalljmp must
// precede operands_fit, which accepts nothing but a symbol as a branch target. Each check runs
// only while the count is unchanged, so a faulty statement is not reported again.
void taarch64attreader::handleopcode() {
  auto instr = std::make_unique<TAArch64Instruction>();
  // curinstr borrows the instruction while it is read; it is cleared at the end because the record
  // is freed when instr goes out of scope.
  curinstr = instr.get();
  const int32_t errors = errorcount();
  buildopcode(*instr);
  if (takes_branch_target(instr->opcode)) convertcalljmp(*instr);
  if (errorcount() == errors && !operands_fit(*instr)) messagepos(instr->filepos, asmr_e_invalidoperandtype);
  if (errorcount() == errors && !immediates_fit(*instr)) messagepos(instr->filepos, asmr_e_constantvalueoutbounds);
  // A statement with an error is left out: its operands may be incomplete.
  if (instr->opcode != A_NONE && errorcount() == errors) instr->concatinstruction(*curlist);
  curinstr = nullptr;
  actoppostfix = PF_None;
}

// Matches s against the unwind directives and keeps the kind in actsehdirective, where
// handletargetdirective picks it up, so this lookup has to come first. Outside a pure assembler
// routine a known name is reported and refused; on systems other than 64-bit Windows none is
// recognised.
bool taarch64attreader::is_targetdirective(const std::string& s) {
  if (target_info.system != system_aarch64_win64) return false;
  for (tasmsehdirective d : inline_seh_directives) {
    if (SEHDIRECTIVESTR[d] != s) continue;
    actsehdirective = d;
    // The prologue of other routines is the compiler's, and so are their
    // unwind directives.
    const tprocdef* pd = current_procinfo ? current_procinfo->procdef : nullptr;
    if (!pd || !pd->routine_options.contains(po_assembler)) {
      message(asmr_e_sehdirectivesallowedonly);
      return false;
    }
    return true;
  }
  return false;
}

// Reads and checks the offset, then appends the directive, with reg unless that is REG_NONE. For
// ash_savefplr_x an offset of -16 is in range, a multiple of 8 and stored as 16; -12 fails because
// -12 % 8 is -4. After an error nothing is appended.
void taarch64attreader::buildsehoffset(TRegister reg) {
  const std::string dirname(SEHDIRECTIVESTR[actsehdirective]);
  const int64_t value = buildconstexpression(false, false);
  const tsehoffsetrange range = seh_offset_range(actsehdirective);
  if (value < range.low || value > range.high || value % 8 != 0) {
    message1(asmr_e_invalidoffsetvalue, dirname);
    return;
  }
  const auto offset = static_cast<uint32_t>(is_seh_prefixed_form(actsehdirective) ? -value : value);
  if (reg == REG_NONE)
    curlist->concat(cai_seh_directive->create_offset(actsehdirective, offset));
  else
    curlist->concat(cai_seh_directive->create_reg_offset(actsehdirective, reg, offset));
}

void taarch64attreader::handletargetdirective() {
  if (actasmtoken != AS_TARGET_DIRECTIVE) internalerror(2020033102);
  consume(AS_TARGET_DIRECTIVE);
  // The entry and exit code leave the routine's unwind directives to it.
  if (current_procinfo) current_procinfo->flags.include(pi_has_unwind_info);
  const tasmsehdirective d = actsehdirective;
  const std::string dirname(SEHDIRECTIVESTR[d]);
  switch (d) {
    case ash_endprologue:
    case ash_handlerdata:
    case ash_setfp:
    case ash_nop: curlist->concat(cai_seh_directive->create(d)); break;
    case ash_handler: {
      // A name, then the events it handles: @except, @unwind.
      const std::string name = actasmpattern;
      consume(AS_ID);
      // One bit per event: @except sets 1 and @unwind 2, so both in either order give 3, and a
      // repeated event changes nothing.
      uint8_t flags = 0;
      while (actasmtoken == AS_COMMA) {
        consume(AS_COMMA);
        std::string event;
        if (actasmtoken == AS_AT) {
          consume(AS_AT);
          if (actasmtoken == AS_ID) {
            event = upper(actasmpattern);
            consume(AS_ID);
          }
        }
        if (event == "EXCEPT") {
          flags |= 1;
        } else if (event == "UNWIND") {
          flags |= 2;
        } else {
          message(asmr_e_assemblersyntaxerror);
          recoverconsume(false);
          return;
        }
      }
      tai_seh_directive* item = cai_seh_directive->create_name(d, name);
      item->flags = flags;
      curlist->concat(item);
      break;
    }
    case ash_stackalloc: {
      // The unwind codes count the allocation in 16-byte units.
      const int64_t size = buildconstexpression(false, false);
      // 4096 passes and 24 fails; the largest accepted size is 16777200 (0xFFFFF0), the last
      // multiple of 16 within 24 bits.
      if (size < 0 || size > 0xFFFFFF || size % 16 != 0)
        message1(asmr_e_invalidoffsetvalue, dirname);
      else
        curlist->concat(cai_seh_directive->create_offset(d, static_cast<uint32_t>(size)));
      break;
    }
    case ash_savereg:
    case ash_savereg_x:
    case ash_saveregp:
    case ash_saveregp_x:
    case ash_savefreg:
    case ash_savefreg_x:
    case ash_savefregp:
    case ash_savefregp_x: {
      // A bad register is reported at its place and the directive read on.
      const TRegister first = actasmregister;
      const tfileposinfo firstpos = current_filepos;
      consume(AS_REGISTER);
      if (!seh_register_fits(d, first)) messagepos1(firstpos, asmr_e_invalidregister, dirname);
      if (is_seh_pair_form(d)) {
        consume(AS_COMMA);
        const TRegister second = actasmregister;
        const tfileposinfo secondpos = current_filepos;
        consume(AS_REGISTER);
        // A pair must be two neighbours of the same kind, the lower first: x19, x20 passes, while
        // x20, x19 and x19, x21 fail. x30 cannot come first, as number 31 is outside the range
        // seh_register_fits allows.
        if (!seh_register_fits(d, second) || getregtype(second) != getregtype(first) ||
            getsupreg(second) != getsupreg(first) + 1)
          messagepos1(secondpos, asmr_e_invalidregister, dirname);
      }
      consume(AS_COMMA);
      buildsehoffset(first);
      break;
    }
    case ash_savefplr:
    case ash_savefplr_x:
    case ash_addfp: buildsehoffset(REG_NONE); break;
    // Not reached as long as each entry of inline_seh_directives has a case above.
    default: internalerror(2020033103);
  }
  endofstatement();
}

void racpugas_initialization() {
  // Both modes create the same reader, so here they differ in number and name only.
  registerasmmode({.id = asmmode_standard, .idtxt = "STANDARD", .casmreader = new_reader});
  registerasmmode({.id = asmmode_gas, .idtxt = "GAS", .casmreader = new_reader});
}

}  // namespace zrk
