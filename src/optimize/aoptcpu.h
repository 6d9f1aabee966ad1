// The AArch64 peephole optimiser: the register questions only the
// processor can answer, and the patterns of pass 1 (post-indexed loads and
// stores, call-only frames, results only moved on, shifts folded into the
// operation after them, register copies, floating-point copies, a
// zero-extended word read again as a word, a sign-extended word added or
// subtracted as an extended register), pass 2
// (pairs of loads or stores) and the post pass (compare with zero and
// branch).  Its start-up row binds it as the optimiser class.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "optimize/aoptarm.h"

namespace zrk {

class TCpuAsmOptimizer : public TARMAsmOptimizer {
 public:
  using TARMAsmOptimizer::TARMAsmOptimizer;

  // p writes its first operand (exactly reg) without reading it, or
  // writes back reg as the base of a pre- or post-indexed reference.
  bool regloadedwithnewvalue(TRegister reg, const tai* p) const override;
  // p reads reg (any size of it) as a register or in a reference.
  bool instructionloadsfromreg(TRegister reg, const tai* p) const override;
  // AArch64 has no pattern for the pre pass: it is not walked.
  void prepeepholeopts() override {}
  bool peepholeoptpass1cpu(tai*& p) override;
  bool peepholeoptpass2cpu(tai*& p) override;
  bool postpeepholeoptscpu(tai*& p) override;

  bool lookforpostindexedpattern(tai*& p);
  bool removesuperfluousfmov(tai* p, tai* hp1, const char* name);
  bool optpass1shift(tai*& p);
  bool optpass1data(tai*& p);
  bool optpass1fdata(tai*& p);
  bool optpass1stp(tai*& p);
  bool optpass1mov(tai*& p);
  bool optpass1ubfiz(tai*& p);
  bool reads_only_word_of(const tai* hp1, TRegister reg) const;
  bool optpass1sxtw(tai*& p);
  bool optpass1fmov(tai*& p);
  bool optpass2ldrstr(tai*& p);
  bool pairlater(tai*& p, bool load);
  bool optpostcmp(tai*& p);
  // Values a register already holds (aoptcpureuse.cpp), from -O2: a
  // repeated definition dropped, a load of what was just stored or
  // loaded taken from the register.
  bool reusevalues(tai*& p);
  bool removerepeateddefinition(tai*& p);
  bool reuseloadedvalue(tai*& p);
  bool renameothervalues(tai* p, tai* other, tai* last);
  bool sinkjumpedlabel(tai* p, tai* jump);
  bool maywritememory(const tai* hp, const treference& ref, int64_t bytes) const;
  bool mayaccessmemory(const tai* hp, const treference& ref, int64_t bytes) const;

 private:
  // The registers the routine's code names (renameothervalues takes one
  // named nowhere), found at the first rename.
  uint64_t namedint = 0;
  bool namedintknown = false;

 public:
  // Whether the flags may be read on some way from p on before they are
  // set again (over at most budget items; an unknown way reads them).
  bool flagsreadfrom(tai* p, int& budget) const;
};

// Start-up row "peephole optimiser": binds TCpuAsmOptimizer.
void aoptcpu_initialization();

}  // namespace zrk
