// The processor-independent questions of the peephole optimiser: how its
// walks step from instruction to instruction over the items that do not
// count, and whether an instruction mentions, reads or changes a register.
//
// The walks sort items into classes:
//   skippable  section, comment, symbol, symbol end, directive, stab,
//              forced line, function name, register and temporary
//              allocation, variable location and SEH directive items
//   quiet      the skippable items without the register-allocation items
//   live label a label item of a used jump label; every other label is dead
// Markers are never skippable: a stretch between the markers NoPropInfoStart
// and NoPropInfoEnd is stepped over whole, an inline-assembler block
// (AsmBlockStart ... AsmBlockEnd) ends a walk.
#pragma once

#include "asmlist/aasmcpu.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgbase.h"
#include "core/cclasses.h"

namespace zrk {

inline bool is_instruction(const tai* p) { return p && p->kind == ait_instruction; }
inline taicpu* as_instr(tai* p) { return cast<taicpu>(p); }
inline const taicpu* as_instr(const tai* p) { return cast<taicpu>(p); }
inline bool is_marker(const tai* p, tasmmarker kind) {
  return p && p->kind == ait_marker && cast<tai_marker>(p)->markertype == kind;
}
inline bool is_regalloc_item(const tai* p) { return p && p->kind == ait_regalloc; }

constexpr uint32_t quiet_kinds = (1u << ait_section) | (1u << ait_comment) | (1u << ait_symbol) |
                                 (1u << ait_symbol_end) | (1u << ait_directive) | (1u << ait_stab) |
                                 (1u << ait_force_line) | (1u << ait_function_name) | (1u << ait_tempalloc) |
                                 (1u << ait_varloc) | (1u << ait_seh_directive);
inline bool is_quiet(const tai* p) { return ((quiet_kinds >> p->kind) & 1u) != 0; }
inline bool is_skippable(const tai* p) { return (((quiet_kinds | (1u << ait_regalloc)) >> p->kind) & 1u) != 0; }
// A label item whose label is a used jump label.
bool is_live_label(const tai* p);
inline bool is_dead_label(const tai* p) { return p->kind == ait_label && !is_live_label(p); }

class TAoptBase : public TObject {
 public:
  TAoptBase() = default;
  TAoptBase(const TAoptBase&) = delete;
  TAoptBase& operator=(const TAoptBase&) = delete;

  // p is an instruction one of whose operands holds reg or a reference
  // with reg as base or index (any size of reg).
  virtual bool regininstruction(TRegister reg, const tai* p) const;
  // Whether p may change reg; the base knows no instruction: always.
  virtual bool regmodifiedbyinstruction(TRegister reg, const tai* p) const;
  virtual TRegister regmaxsize(TRegister reg) const { return reg; }
  virtual bool regssamesize(TRegister /*reg1*/, TRegister /*reg2*/) const { return true; }
  // Whether p gives reg a new value without reading the old one; only the
  // processor knows (internal error 2016012401 here).
  virtual bool regloadedwithnewvalue(TRegister reg, const tai* p) const;
  // Whether p reads reg; the base answers yes.
  virtual bool instructionloadsfromreg(TRegister reg, const tai* p) const;

  // The next item after current that is no skippable item and no dead
  // label, over NoPropInfo stretches; false and none at the end.
  static bool getnextinstruction(tai* current, tai*& next);
  // The same backwards, passing markers other than AsmBlockEnd; false and
  // none at the start or at an AsmBlockEnd.
  static bool getlastinstruction(tai* current, tai*& last);
  // hp itself when it is no marker, else the first item after the run of
  // BlockStart and Position markers that starts there.
  static bool skipentryexitmarker(tai* hp, tai*& next);

  // Same type and number, whatever the sizes.
  static bool registersinterfere(TRegister reg1, TRegister reg2) {
    return ((static_cast<uint32_t>(reg1) ^ static_cast<uint32_t>(reg2)) & regkeymask) == 0;
  }
  // The bits of a register code that hold its type and number.
  static constexpr uint32_t regkeymask = 0xFF00FFFFu;
  static bool reginref(TRegister reg, const treference& ref) {
    return registersinterfere(reg, ref.base) || registersinterfere(reg, ref.index);
  }
  static bool reginop(TRegister reg, const toper& op);

  // Whether an instruction strictly between p1 and p2 mentions (changes)
  // reg; false when p1 or p2 is none.
  bool regusedbetween(TRegister reg, tai* p1, tai* p2) const;
  bool regmodifiedbetween(TRegister reg, tai* p1, tai* p2) const;
};

}  // namespace zrk
