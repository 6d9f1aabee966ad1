// The entry of the peephole optimiser: cuts a routine's code list into
// blocks at the inline-assembler statements (left untouched), builds each
// block's table from label numbers to label items, tidies the register
// allocation markers and runs the optimiser's passes on the block.
#pragma once

#include <memory>

#include "asmlist/aasmdata.h"
#include "optimize/aoptobj.h"

namespace zrk {

class TAsmOptimizer : public TAOptObj {
 public:
  explicit TAsmOptimizer(TAsmList& list);

  // Runs the passes block by block.
  virtual void optimize();

  // Per block: the label bounds, then the label table and marker tidying.
  void findlohilabels();
  void buildlabeltableandfixregalloc();
  void pass_1();
  void clear();

  // A second set of allocated registers, for the patterns' look-ahead.
  TAllUsedRegs LookaheadRegs;

 private:
  TLabelInfo labels_;
};

using TAsmOptimizerClass = std::unique_ptr<TAsmOptimizer> (*)(TAsmList& list);

template <class O>
constexpr TAsmOptimizerClass asmoptimizerclass() {
  return [](TAsmList& l) -> std::unique_ptr<TAsmOptimizer> { return std::make_unique<O>(l); };
}

struct taoptclasses {
  TAsmOptimizerClass casmoptimizer = nullptr;
  // No scheduler exists in this compiler; it stays unset.
  TAsmOptimizerClass cpreregallocscheduler = nullptr;
};
extern taoptclasses aoptclasses;
inline TAsmOptimizerClass& CASMOPTIMIZER = aoptclasses.casmoptimizer;
inline TAsmOptimizerClass& CPREREGALLOCSCHEDULER = aoptclasses.cpreregallocscheduler;

// Optimises one routine's code list through CASMOPTIMIZER.
void optimize(TAsmList& list);
// Schedules before register allocation; nothing when no scheduler class is
// bound.
void preregallocschedule(TAsmList& list);

// Forgets the bound optimiser classes (the start-up row of the AArch64
// optimiser binds them).
void aopt_finalization();

}  // namespace zrk
