// The data-flow analysis of a routine's node tree: what each statement-level
// node writes (defs), reads (uses) and which variables are live at it
// (life), and the warnings about variables read before they are set.
#pragma once

#include <memory>
#include <vector>

#include "core/cclasses.h"
#include "nodes/node.h"
#include "optimize/optutils.h"

namespace zrk {

class tcgprocinfo;

class TDFABuilder : public TObject {
 public:
  TDFABuilder() = default;
  ~TDFABuilder() override;
  TDFABuilder(const TDFABuilder&) = delete;
  TDFABuilder& operator=(const TDFABuilder&) = delete;

  // Computes the sets for the tree under root (the routine body), with the
  // routine's end as the last statement's successor.
  void createdfainfo(tnode* root);
  // Forgets the numbering and the exit point and empties the life, defs,
  // uses and defsum of every node under root.
  void resetdfainfo(tnode* root);
  // Recomputes the life sets until they no longer change.
  void createlifeinfo(tnode* root, TIndexedNodeSet& nodeset);

  // The node that stands for the routine's end: a load of the result (of
  // self for a constructor), or a nothing node for a procedure.
  tnodeptr exitpoint;
  std::unique_ptr<TIndexedNodeSet> numbering;

 private:
  void computeinfo(tnode* n);
  void computeaction(tnode* n);
  void computeloop(tnode* n);
  void computefor(tnode* n);
  void computeexit(tnode* n);
  void computecase(tnode* n);
  void fillsets(tnode* n, tnode* subtree);
  void plainlife(tnode* n);
  void updatelife(tnode* n, tdfaset& l);

  TIndexedNodeSet* nodeset_ = nullptr;
  bool changed_ = false;
  // The nodes marked nf_processing in this iteration.
  std::vector<tnode*> marked_;
};

// Reports the reads of target's variable, under code, that may come before
// any write to it; the data-flow sets must be current.
void checkandwarn(tnode* code, tnode* target);

// The steps of the routine's data-flow analysis, run by the tree-pass table
// (optimize/optpipeline.h) when DFA is on.  The analysis needs a body free
// of assembler and exception blocks, of statement kinds it handles.
bool dataflow_analysable(const tcgprocinfo& pi);
// Computes the sets of the body, keeps the builder in pi and marks the
// information available.
void build_dataflow(tcgprocinfo& pi);
// The for-loop optimiser and the while form of for loops, with the sets
// made again when either changed the tree.
void optimize_dataflow_loops(tcgprocinfo& pi);
// Reports the variables the body may read before it sets them.
void report_uninitialised(tcgprocinfo& pi);

}  // namespace zrk
