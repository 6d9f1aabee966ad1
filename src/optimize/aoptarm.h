// The peephole helpers and patterns the ARM family shares: instruction and
// operand matching, the search for the next instruction that uses a
// register, the two rules that fold a register copy into its neighbours,
// and the patterns for byte and halfword extensions and for masks (and).
//
// Terms: p.dest and p.src are the registers of an instruction's first and
// second operands; the next user of r after p is the instruction
// getnextinstructionusingreg finds.  A pattern that removes p leaves p on
// the instruction after it.
#pragma once

#include <initializer_list>

#include "optimize/aopt.h"

namespace zrk {

// p is an instruction with one of the opcodes (any when empty), one of the
// conditions (any when empty) and one of the postfixes (any when empty).
bool matchinstruction(const tai* p, std::initializer_list<tasmop> ops, std::initializer_list<tasmcond> conds,
                      std::initializer_list<toppostfix> postfixes);
inline bool matchinstruction(const tai* p, tasmop op, std::initializer_list<toppostfix> postfixes) {
  return matchinstruction(p, {op}, {}, postfixes);
}
// Equal memory references without volatility (the temporary position and
// the alignment are not compared).
bool refsequal(const treference& r1, const treference& r2);
// Operands of the same kind and value (registers: size included).
bool matchoperand(const toper& o1, const toper& o2);
// Operand n of p is the register reg (size included).
bool isreg(const taicpu* p, int n, TRegister reg);
inline TRegister dest(const tai* p) { return as_instr(p)->oper[0]->reg; }
inline TRegister src(const tai* p) { return as_instr(p)->oper[1]->reg; }
inline bool opis(const tai* p, int n, toptype t) { return as_instr(p)->ops > n && as_instr(p)->oper[static_cast<size_t>(n)]->typ == t; }

class TARMAsmOptimizer : public TAsmOptimizer {
 public:
  using TAsmOptimizer::TAsmOptimizer;

  virtual bool optpass1and(tai*& p);

  // The next instruction after p that mentions reg: the one right after
  // p, or with LEVEL3 the first over instructions that do not, but never
  // past a label, branch, call or return.
  bool getnextinstructionusingreg(tai* p, tai*& next, TRegister reg) const;
  // p computes p.dest, hp1 only copies it on and is its last reader: p
  // computes into hp1's destination and hp1 goes.
  bool removesuperfluousmove(tai* p, tai* hp1, const char* name);
  // p is a register copy: it goes into the operation after it that
  // overwrites its destination, or its source takes the destination's
  // place in the loads, stores and copies that follow.
  bool redundantmovprocess(tai*& p, tai*& hp1);

  // Byte and halfword extensions: stored, extended again, masked or only
  // moved on.
  bool optpass1uxtb(tai*& p);
  bool optpass1sxtb(tai*& p);
  bool optpass1uxth(tai*& p);
  bool optpass1sxth(tai*& p);

 protected:
  // Extends reg's allocation from p1 through p2 in UsedRegs.
  void extendrange(TRegister reg, tai* p1, tai* p2) { allocregbetween(reg, p1, p2, UsedRegs); }
  // Sets an operand register without telling the register allocator.
  static void setreg(tai* p, int n, TRegister reg) { as_instr(p)->oper[static_cast<size_t>(n)]->reg = reg; }
  // Puts fresh in old's place (with old's position) and frees old.
  void replace(tai* old, taicpu* fresh);
  // The first instruction after p, or none.
  static tai* nextinstr(tai* p);
  // p computes into hp1's destination instead of p.dest, which release
  // (after hp1) ends; hp1 goes and the markers follow.
  void moveresult(tai* p, tai* hp1, tai_regalloc* release);

 private:
  bool extension_store(tai*& p, toppostfix pf, bool need_dealloc);
  bool extension_into_next(tai*& p, tasmop op);
  bool extension_reread(tai*& p, tasmop op);
  bool extension_mask(tai*& p, tasmop self, unsigned bits);
};

}  // namespace zrk
