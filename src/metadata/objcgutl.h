// The Objective-C run-time data of a module: pooled name strings, the
// selector reference slots, and the classes, categories and protocols it
// implements.
#pragma once

#include <cstdint>
#include <string>

#include "asmlist/aasmbase.h"
#include "asmlist/aasmdata.h"

namespace zrk {

class TSymtable;
class TAsmLabel;
struct THashSetItem;
class tdef;
class tobjectdef;

// The label of the module's one copy of a zero-terminated name string in
// the pool of that kind, written into a section of that kind on first use;
// def gets the string's type (length + 1 characters).
TAsmLabel* objcpoolstring(const char* name, int32_t len, tconstpooltype pool, tasmsectiontype section,
                          tdef*& def);
TAsmLabel* objcpoolstring(const std::string& name, tconstpooltype pool, tasmsectiontype section, tdef*& def);

// Completes an entry of a reference pool keyed by a name: the pooled name
// string and, once, a pointer slot to it whose label becomes the entry's
// data.
void objcfinishstringrefpoolentry(THashSetItem* entry, tconstpooltype stringpool, tasmsectiontype refsection,
                                  tasmsectiontype stringsection);

// Completes an entry of the class-reference pool: once, a pointer slot
// holding the address of the class's record, whose label becomes the
// entry's data.
void objcfinishclassrefnfpoolentry(THashSetItem* entry, tobjectdef* def);
// The label of the module's class reference slot of an Objective-C class.
TAsmLabel* objcclassrefslot(tobjectdef* def);

// Called once per module after its routines are generated (a program
// passes no global table): checks the Objective-C types the tables
// declare and writes the metadata of the classes they implement.
void maybegenerateobjectivecimageinfo(TSymtable* globalst, TSymtable* localst);

}  // namespace zrk
