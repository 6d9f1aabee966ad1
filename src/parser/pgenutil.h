// Generics support of the parser: what the symbol layer calls, the
// registration of generic dummies and the split of generic names.
// Generics are not compiled.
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

// Registers a symbol marked as generic dummy; as generics are not
// compiled, no list keeps it.
void add_generic_dummysym(tsym* sym);

// Splits at the last '$': the base name and the decimal count after it;
// the whole name and 0 when there is none or it is not a number.
void split_generic_name(const std::string& name, std::string& nongeneric, int32_t& count);

}  // namespace zrk
