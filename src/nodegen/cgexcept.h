// Exception frames of the set-jump scheme: each protected block pushes a
// frame holding a jump buffer (zrk_pushexceptaddr), saves the registers
// (zrk_setjmp) and branches to the frame's exception label when the jump
// comes back after an exception.  A reason value per frame tells the code
// after the frame why it runs: 0 normal completion, 1 an exception, 2 exit,
// 3 break, 4 continue.
//
// The exception-state handler holds the operations the try nodes call in a
// fixed order; the handler in use is bound at start-up (and may be replaced
// by another scheme):
//
//   tehframetemps t;
//   cexceptionstatehandler->get_exception_temps(list, t);
//   texceptionstate s;
//   cexceptionstatehandler->new_exception(list, t, tek_normalfinally, s);
#pragma once

#include "codegen/cgutils.h"
#include "nodegen/pass_2.h"

namespace zrk {

class TAsmList;
class TAsmLabel;
class tdef;

// The three stack temporaries of one frame.
struct tehframetemps {
  treference jmpbuf;     // the system unit's JMP_BUF
  treference envbuf;     // the system unit's TEXCEPTADDR
  treference reasonbuf;  // a signed word: why the code after the frame runs
};

enum texceptframekind : uint8_t { tek_except, tek_implicitfinally, tek_normalfinally };

// The frame type every frame passes to zrk_pushexceptaddr, whatever its
// kind (the library keeps it in TEXCEPTADDR.frametype).
constexpr int64_t except_frame_type = 1;

// The state of one frame while its code is generated.
struct texceptionstate {
  TAsmLabel* exceptionlabel = nullptr;
  tflowcontrol oldflowcontrol;
  tflowcontrol newflowcontrol;
  TAsmLabel* finallycodelabel = nullptr;
};

class tcgexceptionstatehandler {
 public:
  virtual ~tcgexceptionstatehandler() = default;

  // --- virtual operations, in slot order
  // The exception address record, then the jump buffer, then the reason.
  virtual void get_exception_temps(TAsmList& list, tehframetemps& t);
  virtual void unget_exception_temps(TAsmList& list, const tehframetemps& t);
  // Pushes a frame and sets its registers; a second return from the
  // set-jump routine branches to the state's exception label.
  virtual void new_exception(TAsmList& list, const tehframetemps& t, texceptframekind kind, texceptionstate& s);
  virtual void emit_except_label(TAsmList& list, texceptframekind kind, texceptionstate& s,
                                 const tehframetemps& t);
  virtual void end_try_block(TAsmList& list, texceptframekind kind, const tehframetemps& t, texceptionstate& s,
                             TAsmLabel* endlabel);
  // Pops the frame; unless onlyfree, branches to endlabel when the reason
  // is value.
  virtual void free_exception(TAsmList& list, const tehframetemps& t, const texceptionstate& s, int64_t value,
                              TAsmLabel* endlabel, bool onlyfree);
  // Closes the frame that protects a handler: an exception escaping from
  // the handler is raised on (zrk_raise_nested); otherwise the handled
  // exception object is destroyed.
  virtual void handle_nested_exception(TAsmList& list, const tehframetemps& t, texceptionstate& s);
  virtual void handle_reraise(TAsmList& list, const tehframetemps& t, const texceptionstate& s,
                              texceptframekind kind);
  // The exception object when the exception is of the class excepttype
  // (in a new address register), else a jump to nextonlabel.
  virtual TRegister begin_catch(TAsmList& list, tdef* excepttype, TAsmLabel* nextonlabel, tdef*& exceptlocdef);
  virtual void end_catch(TAsmList& /*list*/) {}
  virtual void catch_all_start(TAsmList& /*list*/) {}
  virtual void catch_all_add(TAsmList& /*list*/) {}
  virtual void catch_all_end(TAsmList& /*list*/) {}
  // Destroys the handled exception object.
  virtual void cleanupobjectstack(TAsmList& list);
  virtual void popaddrstack(TAsmList& list);
};

// The handler in use (owned), bound by the node code generator's start-up.
struct tcgexceptstate {
  std::unique_ptr<tcgexceptionstatehandler> handler;
  // The end of the innermost try..except, where its handlers continue.
  TAsmLabel* except_end_label = nullptr;
};
extern tcgexceptstate cgexceptstate;
inline std::unique_ptr<tcgexceptionstatehandler>& cexceptionstatehandler = cgexceptstate.handler;

void cgexcept_initialization();

}  // namespace zrk
