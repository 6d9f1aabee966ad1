// The tree optimisations of one routine as data: every pass in the order it
// runs, with the optimiser switch that enables it, the routine's own
// condition and the function that runs it.  The per-routine code generation
// walks the table twice: once on the body after the first pass, once after
// the entry and exit code are added.
#pragma once

#include <array>
#include <string_view>

#include "core/settings.h"

namespace zrk {

class tcgprocinfo;

// Where in the routine's road a pass runs.
enum class ttreestage : uint8_t {
  body,            // on the checked body, before the entry and exit code
  after_entry_exit  // on the whole tree, right before code generation
};

struct ttreepass {
  std::string_view name;
  ttreestage stage;
  // The switch that enables the pass; cs_opt_none for a step that runs at
  // every level.
  toptimizerswitch enabledby;
  // Runs only where the data-flow analysis has run on the routine.
  bool needsdfa;
  // The routine's own condition, nullptr for none.
  bool (*applies)(const tcgprocinfo& pi);
  void (*run)(tcgprocinfo& pi);
};

constexpr int treepass_count = 11;
extern const std::array<ttreepass, treepass_count> treepasses;

// Whether the switches turn the pass on (the routine's conditions aside):
// its own switch, and DFA for a pass that needs the analysis.
bool treepass_switched_on(const ttreepass& p, const toptimizerswitches& switches);

// Runs the passes of the stage on pi's tree, in table order, under the
// current settings.
void run_treepasses(tcgprocinfo& pi, ttreestage stage);

}  // namespace zrk
