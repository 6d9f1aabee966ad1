// Assignability and variable usage: what may be assigned, passed by
// reference or have its address taken, the usage state that loads and
// stores leave in variable symbols, and the marks that keep variables out
// of registers.
#pragma once

#include <cstdint>

#include "core/globtype.h"
#include "symbols/symsym.h"

namespace zrk {

class tnode;

// How a use of a variable is recorded.
enum tvarstateflag : uint8_t {
  vuf_needs_value = 0,    // the use needs the value
  vuf_as_hint,            // an uninitialised read is a hint, not a warning
  vuf_string_result_hint  // keep the hint for a function result of a string type
};
using tvarstateflags = tset<tvarstateflag, 1>;

// Why a variable must leave the registers.
enum tregableinfoflag : uint8_t {
  rgi_addr_regable = 0,  // a parameter may still live in an address register
  rgi_addr_taken,
  rgi_different_scope  // used from a nested routine
};
using tregableinfoflags = tset<tregableinfoflag, 1>;

// Records the use of the variables the node denotes.
void set_varstate(tnode* p, tvarstate newstate, tvarstateflags varstateflags);
// Keeps the variables the node denotes out of registers.
void make_not_regable(tnode* p, tregableinfoflags how);
// Asks for a unique copy of a string written through an index.
void set_unique(tnode* p);
// Whether the node may be assigned to, passed as a var parameter or have
// its address taken; with report the reason is reported.
bool valid_for_assignment(tnode* p, bool report);
bool valid_for_var(tnode* p, bool report);
bool valid_for_addr(tnode* p, bool report);
// With the possible-overflow check on: the size-mismatch warning (hint
// without range checks) at the position when the node's ordinal or
// floating-point value may not fit todef.
void check_ranges(const tfileposinfo& location, tnode* source, tdef* todef);

}  // namespace zrk
