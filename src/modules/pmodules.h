// The roads of a module: unit, program or library, and package; and the
// helpers that set up a module's table environment (system unit, implicit
// units, uses clauses, compiler-made main routines).
#pragma once

#include <memory>
#include <string>

#include "modules/fmodule.h"
#include "symbols/symdef.h"

namespace zrk {

class TSymtable;
class tmodule;
class tcgprocinfo;
struct tglobalstate;

// Compiles the current module as a unit; false when it waits for units that
// are still being compiled.
bool proc_unit();
void proc_package();
void proc_program(bool islibrary);

// The system unit: made in the module's table when the system unit itself
// is compiled, else loaded; then the built-in type globals are bound.
void setup_system_unit();
// Loads a unit the module uses without naming it; addasused records it in
// the module's used units.
tmodule* load_implicit_unit_ex(const std::string& s, bool addasused);
tmodule* load_implicit_unit(const std::string& s);
// The units the switches and modes imply.
void load_default_units();
// A uses clause: the units' tables are pushed right after addsymtable, or
// on top without one.
void read_uses_clause(TSymtable* addsymtable);
// Hint directives of a module header; true when one was read.
bool read_hint_directives(thintoptions& moduleopt, std::string& deprecationmsg);
// ZRK_PIC and PIC with position-independent code.
void define_pic_macros();
// ZRK_HAS_FEATURE_ and the name of each feature switched on.
void define_feature_macros();
// Frees the routine state of a main routine (free_main_routine_state): the
// routine's link to the module's table is cleared first, so that the table
// stays with the module.
struct tmainroutinefree {
  void operator()(tcgprocinfo* pi) const;
};
using tmainroutine = std::unique_ptr<tcgprocinfo, tmainroutinefree>;

// A compiler-made main routine of the kind in st, and its routine state:
// its assembler name is name, its symbol "$" and symname (name when empty).
tmainroutine create_main_routine(const std::string& name, tproctypeoption potype, TSymtable* st,
                                 const std::string& symname = {});
// An empty initialisation (0) or finalisation (1) routine.
tmainroutine create_init_final_routine(int32_t kind, TSymtable* st);
inline void free_main_routine_state(tmainroutine pi) { pi.reset(); }
// What a parsed unit keeps until it is finished (tmodule::finish_record):
// the states of its initialisation and finalisation routines (either may
// be none) and, while it waits for units whose generics it specialised,
// the complete global state of its compilation.
class tunitfinishrecord : public TObject {
 public:
  tunitfinishrecord();
  ~tunitfinishrecord() override;
  tunitfinishrecord(const tunitfinishrecord&) = delete;
  tunitfinishrecord& operator=(const tunitfinishrecord&) = delete;

  tmainroutine init_procinfo;
  tmainroutine finalize_procinfo;
  std::unique_ptr<tglobalstate> saved_state;
};

// The products of a parsed unit, from its finish record; direct for the
// unit just parsed, else a waiting unit finished with its own saved state
// made current for the time.  Then the units that waited for this one and
// wait for no other are finished.
void finish_unit(tmodule* module, bool direct);

}  // namespace zrk
