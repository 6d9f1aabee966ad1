// Virtual-method slots of object types, and the class records written
// for them.
#pragma once

namespace zrk {

class tobjectdef;
class TSymtable;

// Gives every virtual method of the type its slot: inherited slots are
// copied from the parent, overriding methods take them over, new virtual
// methods get new ones; reports hiding, missing ancestors and mismatched
// overrides.
void build_vmt(tobjectdef* od);

// Writes the class record of every class and object type declared in the
// table (and in the record and object types nested in it).
void write_vmts(TSymtable* st);

// The run-time routine that abstract slots name.
inline constexpr const char* abstract_error_name = "ZRK_ABSTRACTERROR";

}  // namespace zrk
