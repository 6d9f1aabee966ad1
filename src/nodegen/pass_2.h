// The second pass: the drivers that turn a routine's checked node tree
// into instructions, one node at a time through its pass_generate_code,
// and the flow-control state the code-generating nodes keep.
#pragma once

#include <cstdint>

#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

// What the code generated so far has done (bits 0 to 9 of a 16-bit set).
enum tflowflag : uint8_t {
  flow_exit = 0,       // an exit was generated
  flow_break,          // a break was generated
  flow_continue,       // a continue was generated
  flow_conditional,    // inside a conditionally executed region
  flow_goto_label,     // a goto, label, case branch or block exit was generated
  flow_catching,       // inside an exception-catching region
  flow_unwind_exit,    // exit leaves through local unwinding
  flow_unwind_loop,    // break and continue leave through local unwinding
  flow_assign_source,  // the source of an assignment whose target is done
  flow_exit_block      // inside a block with its own exit label
};
using tflowcontrol = tset<tflowflag, 2>;

// The flow-control set as its 16 bits (for the code generators that read
// it without this unit's types).
inline uint32_t flowcontrol_bits();

// The state of node code generation: one record, reset by assignment.
struct tnodegenstate {
  tflowcontrol flowcontrol;
};
extern tnodegenstate nodegenstate;
inline tflowcontrol& flowcontrol = nodegenstate.flowcontrol;
inline uint32_t flowcontrol_bits() { return static_cast<uint32_t>(flowcontrol.bits()); }

// Generates the code of one node and its subtree (internal error 200208221
// for none).  A node with nf_error only sets codegenerror.
void secondpass(tnode* p);
inline void secondpass(tnodeptr& p) { secondpass(p.get()); }

// Runs the pass over a routine body; true when code generation failed.
// Internal error 200405201 when the code list already holds an item.
bool do_secondpass(tnode* p);

// Row of the start-up table: a fresh state.
void initnodegen();
void donenodegen();

// Binds the code generator's node classes to the node class variables:
// the generic classes first, then the AArch64 ones.
void nodegen_initialization();

}  // namespace zrk
