// The back end's part of a routine's compile: from the tree the parser has
// first-passed and wrapped in its entry and exit markers to the finished
// code in the module's code list.  Installed at start-up as the parser's
// do_generate_code hook, so the parser drives it without including it.
//
// Order: code generators and temporaries made, register allocators,
// parameter locations, places of the parameters and locals, second pass,
// entry/exit code at the markers the tree recorded, routine symbol,
// register allocation, saved registers, prologue and epilogue, marker
// removal, peephole, symbol end, hand-over to the module's lists, and the
// generators freed again.
#pragma once

#include "codegen/procinfo.h"
#include "nodes/nbas.h"

namespace zrk {

class taicpu;

// The code generator's class of assembler nodes: a position node records
// the place in the code list where the routine driver inserts code later
// (a position marker item); an assembler block puts its instructions in.
class tcgasmnode : public tasmnode {
 public:
  using tasmnode::tasmnode;
  void pass_generate_code() override;
  // Rewrites a local-variable operand by the variable's current location.
  virtual void resolveref(const tfileposinfo& pos, taicpu& instr, int opidx);

 protected:
  tcgasmnode() = default;
  tnodeptr createforcopy() const override { return tnodeptr(new tcgasmnode()); }
};

// The code generator's class of the place where the pending temporaries
// and locals are finalised.
class tcgfinalizetempsnode : public tfinalizetempsnode {
 public:
  using tfinalizetempsnode::tfinalizetempsnode;
  void pass_generate_code() override;

 protected:
  tnodeptr createforcopy() const override { return std::make_unique<tcgfinalizetempsnode>(); }
};

// The optimiser's services the pipeline calls, installed at start-up with
// the pipeline itself (nodegen does not include the optimiser); none:
// the step is left out.
struct tcodegenpipelinehooks {
  // The execution weights of a tree's nodes (the register allocator's
  // spill costs).
  void (*calcexecutionweights)(tnode* n, int32_t weight) = nullptr;
  // The peephole optimiser over a routine's finished code list.
  void (*optimize)(TAsmList& list) = nullptr;
  // The loop-invariant instructions moved out of loops, before register
  // allocation.
  void (*hoist_loop_invariants)(TAsmList& list, bool calls_itself) = nullptr;
  // Equal integer values of a straight run of code made once, before
  // register allocation.
  void (*share_block_values)(TAsmList& list) = nullptr;
  // Copies made by the instruction that computed their value, before
  // register allocation.
  void (*forward_copies)(TAsmList& list) = nullptr;
};
extern tcodegenpipelinehooks codegenpipelinehooks;

// The register and temporary markers serve the register allocator and the
// optimiser; past them only the assembler listing reads them, and only when
// it was asked to show one kind (the other kind then still separates runs
// of markers that the listing joins into one line).  Dropped from a
// finished routine's list, they neither stay in memory for the rest of the
// module nor cost a walk and a free at its end.  The same walk sums
// code_item_bytes (asmlist/aasmcpu.h) of the items kept, which the
// branch-range fix would otherwise sum in a walk of its own: the sum, or
// -1 when the markers stay (and nothing was walked).
int64_t drop_listing_markers(TAsmList& list);

// Generates the code of pi's tree into the module's code list.
void generate_routine_code(tcgprocinfo& pi);

// Binds casmnode and cfinalizetempsnode to the classes above (a
// registration row).
void ncgproc_initialization();

}  // namespace zrk
