// Typed constants and initialised variables: the value after `=` is read
// by the typed-constant parser (parser/ngtcon.h) and laid out as data.
#pragma once

namespace zrk {

class TAsmList;
class tstaticvarsym;

// Reads the value of sym (a typed constant or an initialised static
// variable), its hint directives and the ';', and appends its data to list
// and the data it points to to the module's constants.
void read_typed_const(TAsmList& list, tstaticvarsym* sym, bool in_structure);

}  // namespace zrk
