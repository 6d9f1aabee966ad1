// Writing compiled units (the operations writeqmu and getqmucrc of
// tqmumodule are declared with the module records), and the form of the
// module flag set that both the writer and the loader use.
#pragma once

#include <cstdint>
#include <functional>

#include "modules/entfile.h"

namespace zrk {

class tqmumodule;

// Writes a compiled unit's object file (emit_object assembles the module
// into its object_file) and its compiled-unit file together: each is
// written under a temporary name in its own folder and both are renamed
// into place once both are complete, the object first.  When the assembler
// reports errors nothing is renamed and false is returned; an object that
// can't be put in place is error 09003 (false, neither file changed); a
// compiled unit that can't be written or put in place is fatal 10013, and
// no compiled unit stays beside a new object.  No temporary file is left.
bool write_unit_files(tqmumodule& m, bool has_object, const std::function<void()>& emit_object);

// The module flags as the 4-byte set of the extra header entry.
void put_module_flags(tentryfile& f, uint32_t flags);
uint32_t get_module_flags(tentryfile& f);

}  // namespace zrk
