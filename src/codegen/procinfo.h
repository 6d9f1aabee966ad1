// The state of the routine being compiled.  For now only what the symbol
// layer reads and sets; the routine driver completes it.
#pragma once

#include <cstdint>
#include <memory>

#include "asmlist/aasmdata.h"
#include "codegen/cgbase.h"
#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

class tai;
class tprocdef;
class tsym;

// Flags of the routine's compilation state.
enum tprocinfoflag : uint8_t {
  pi_has_assembler_block = 0,      // the routine contains an assembler block
  pi_uses_exceptions = 1,          // it contains exception handling
  pi_has_interproclabel = 2,       // it defines a label declared at another level
  pi_uses_static_symtable = 3,     // it uses symbols of its unit's implementation table
  // completed with register allocator work: the flags the low-level code
  // generator reads and sets.
  pi_needs_implicit_finally = 4,   // a managed parameter or temporary is finalised
  pi_has_implicit_finally = 5,     // the body is wrapped in a try-finally of the driver
  pi_has_saved_regs = 13,          // the saved-register area exists
  pi_has_unwind_info = 16          // the routine gets Windows unwind data
};
using tprocinfoflags = tset<tprocinfoflag, 4>;

class tprocinfo : public TObject {
 public:
  explicit tprocinfo(tprocdef* pd) : procdef(pd) {}

  // Record, without duplicates, a static variable or a routine that a
  // globally visible routine refers to.
  void add_local_ref_sym(tsym* sym);
  void add_local_ref_def(tprocdef* pd);

  tprocdef* procdef;
  tprocinfoflags flags;
  // completed with register allocator work: what the low-level code
  // generator reads and writes.
  TRegister frame_register = REG_NONE;  // addresses locals and temporaries
  treference register_save_ref;         // the generic saved-register area
  int32_t local_area_size = 0;          // allocated by the prologue, freed by the epilogue
  int64_t max_outgoing_args_size = 0;
  tai* prologue_end_item = nullptr;
  std::unique_ptr<TAsmList> code_list;
  bool fpu_check_pending = false;  // floating-point code since the last exception check
  std::unique_ptr<TLinkedList> nested_routines;
  bool has_nestedprocs() const { return nested_routines && nested_routines->count() > 0; }
  std::unique_ptr<TJXObjectList> local_ref_syms;  // created on first use, not owning
  std::unique_ptr<TJXObjectList> local_ref_defs;
};

// The routine being compiled, or none.
extern tprocinfo* current_procinfo;

}  // namespace zrk
