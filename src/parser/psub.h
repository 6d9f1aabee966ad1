// The road of a routine through the parser: its declaration, its body
// (declaration part and statement part), the checks at its end, and the
// compilation of its tree up to the hand-over to the code generator.  The
// module road calls read_interface_declarations, read_declarations and,
// for the main program and unit sections, tcgprocinfo::parse_body and
// generate_code_tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codegen/procinfo.h"
#include "core/globtype.h"
#include "nodes/node.h"

namespace zrk {

class tprocdef;
class tasmnode;

// A routine state for pd, made through the class reference cprocinfo
// (the back end's state class), with parent (or none) as its enclosing
// routine; it does not join the parent's nested_routines: the caller owns it.
tcgprocinfo* create_procinfo(tcgprocinfo* parent, tprocdef* pd);

// The code generator's part of generate_code (none: the tree is checked
// and first-passed only).
using tgeneratecodeproc = void (*)(tcgprocinfo& pi);
extern tgeneratecodeproc do_generate_code;

// One routine declaration with its body, external import or forward
// declaration.
void read_proc(bool isclassmethod, tprocdef* usefwpd, bool isgeneric);
// Registers an external routine: an import of its library when it names one.
void import_external_proc(tprocdef* pd);
// The body of a routine whose head exists, as a top-level routine.
void read_proc_body(tprocdef* pd);
// Reads an exports clause (the current token is EXPORTS); the module road
// installs its reader at start-up.  The default gives the
// unsupported-feature warning and stops at the clause.
using treadexportsproc = void (*)();
extern treadexportsproc do_read_exports;

// The declaration part of a routine, program or unit implementation.
void read_declarations(bool islibrary);
// The interface part of a unit.
void read_interface_declarations();

// An empty statement as the body of a compiler-made routine, at the
// current position.
void give_empty_body(tcgprocinfo* pi);

}  // namespace zrk
