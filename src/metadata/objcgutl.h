// The Objective-C run-time data of a module: the classes, categories and
// protocols it implements.
#pragma once

namespace zrk {

class TSymtable;

// Called once per module after its routines are generated (a program
// passes no global table): checks the Objective-C types the tables
// declare and writes the metadata of the classes they implement.
void maybegenerateobjectivecimageinfo(TSymtable* globalst, TSymtable* localst);

}  // namespace zrk
