// The state of the routine being compiled.  For now only what the symbol
// layer reads and sets; the routine driver completes it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/cclasses.h"
#include "core/globtype.h"

namespace zrk {

class tprocdef;
class tsym;

// Flags of the routine's compilation state.
enum tprocinfoflag : uint8_t {
  pi_has_assembler_block = 0,     // the routine contains an assembler block
  pi_do_call = 1,                 // it makes calls
  pi_uses_exceptions = 2,         // it contains exception handling
  pi_has_interproclabel = 3,      // it defines a label declared at another level
  pi_needs_implicit_finally = 4,  // it needs implicit finalisation code
  pi_uses_static_symtable = 5     // it uses symbols of its unit's implementation table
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
  std::unique_ptr<TJXObjectList> local_ref_syms;  // created on first use, not owning
  std::unique_ptr<TJXObjectList> local_ref_defs;
};

// The routine being compiled, or none.
extern tprocinfo* current_procinfo;

}  // namespace zrk
