// The entry of the peephole optimiser: cuts a routine's code list into
// blocks at the inline-assembler statements (left untouched), builds each
// block's table from label numbers to label items, tidies the register
// allocation markers and runs the optimiser's passes on the block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/aasmtai.h"
#include "codegen/cgbase.h"

namespace zrk {

// The label table of the block being optimised.
struct TLabelInfo {
  int32_t LowLabel = INT32_MAX;        // FirstLabelNr
  int32_t HighLabel = 0;               // LastLabelNr
  int32_t LabelDif = 0;                // LabelSpan
  std::vector<tai_label*> LabelTable;  // LabelSlots, by number - LowLabel
};

class TAsmOptimizer : public TObject {
 public:
  explicit TAsmOptimizer(TAsmList& list);

  // Runs the passes block by block.
  virtual void optimize();

  // --- the passes of the optimiser object; nothing in the driver itself
  virtual void prepeepholeopts() {}
  virtual void peepholeoptpass1() {}
  virtual void peepholeoptpass2() {}
  virtual void postpeepholeopts() {}
  // Whether instruction p reads register r; the driver moves a release
  // after the last reader.  The base knows no instruction.
  virtual bool instructionloadsfromreg(tai* /*p*/, TRegister /*r*/) const { return false; }

  // The label item of a number in the block, or none.
  tai_label* getlabelwithsym(int32_t labelnr) const;

  // Per block: the label bounds, then the label table and marker tidying.
  void findlohilabels();
  void buildlabeltableandfixregalloc();
  void pass_1();
  void clear();

  TAsmList& CodeList;
  TLabelInfo LabelInfo;
  tai* BlockHead = nullptr;
  tai* BlockStop = nullptr;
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

// Start-up row "peephole optimiser".
void aopt_initialization();
void aopt_finalization();

}  // namespace zrk
