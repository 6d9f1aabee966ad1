// Routine heads: the name, the parameter list, the result type, the
// directives, and the merge with an earlier (forward or interface)
// declaration of the same routine.
#pragma once

#include <cstdint>
#include <string>

#include "core/globtype.h"

namespace zrk {

class tabstractrecorddef;
class tabstractprocdef;
class tprocdef;
class tprocsym;

// Where a directive may stand.
enum tpdflag : uint8_t {
  pd_body = 0,            // a routine with a body follows
  pd_interface = 1,       // in the interface part of a unit
  pd_object = 2,          // in an object or class declaration
  pd_record = 3,          // in a record declaration
  pd_procvar = 4,         // in a routine-variable type
  pd_notobject = 5,
  pd_notobjintf = 6,
  pd_notprocvar = 7,
  pd_implementation = 8,  // in the implementation part of a unit
  pd_javaclass = 9,
  pd_intfjava = 10,
  pd_objcclass = 11,
  pd_objcprot = 12,
  pd_nothelper = 13,
  pd_notrecord = 14
};
using tpdflags = tset<tpdflag, 2>;

// Reads the routine keyword and the head up to and including its ';'.
tprocdef* parse_proc_dec(bool isclassmethod, tabstractrecorddef* astruct, bool isgeneric);
// The name and the parameters after the routine keyword; false after an
// error in the name (a definition is made in any case).
bool parse_proc_head(tabstractrecorddef* astruct, uint8_t potype, tprocdef*& pd);
// `( ... )` of a routine head or routine type.
void parse_parameter_dec(tabstractprocdef* pd);
// The directives after a head (forward, overload, external, calling
// conventions, ...).
void parse_proc_directives(tprocdef* pd, tpdflags& pdflags);
// Merges the definition with an earlier declaration of the same routine;
// true when one was found (pd then is the earlier definition).
bool proc_add_definition(tprocdef*& pd);
// The assembler name of the routine.
void proc_set_mangledname(tprocdef* pd);

}  // namespace zrk
