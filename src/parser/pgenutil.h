// Generics support of the parser.  For now only what the symbol layer
// calls: the generic-dummy registry of the current module and the split
// of generic names; the rest comes with the parser work.
#pragma once

#include <cstdint>
#include <string>

#include "core/cclasses.h"

namespace zrk {

class tsym;

// An entry of a generic-dummy list: the dummy symbol and the symbol it
// resolves to.
class tgenericdummyentry : public TObject {
 public:
  tsym* dummysym = nullptr;
  tsym* resolvedsym = nullptr;
};

// Registers a symbol marked as generic dummy in the current module's
// generic-dummy lists.  filled in with the parser work
void add_generic_dummysym(tsym* sym);

// Splits at the last '$': the base name and the decimal count after it;
// the whole name and 0 when there is none or it is not a number.
void split_generic_name(const std::string& name, std::string& nongeneric, int32_t& count);

}  // namespace zrk
