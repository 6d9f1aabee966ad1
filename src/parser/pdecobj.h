// Object and class declarations: the header (kind, parent), the member
// sections (fields, methods, visibility) and the completion of the
// definition (virtual-table field, slots, hidden parameters).
#pragma once

#include <string>

#include "symbols/symdef.h"

namespace zrk {

class ttypesym;

// Reads an object-like type after its keyword (`class`, `object`); fd is
// a forward declaration of the same name read earlier in the type block,
// or none.  `class;` alone is a forward declaration.
tobjectdef* object_dec(tobjecttyp kind, const std::string& name, ttypesym* sym, tobjectdef* fd);
// The kinds of helpers.
constexpr uint8_t helper_kind_class = 1;
constexpr uint8_t helper_kind_record = 2;
constexpr uint8_t helper_kind_type = 3;
// A class, record or type helper after `class helper`, `record helper` or
// `type helper`: its parent helper, `for` and the extended type, members.
tobjectdef* helper_dec(uint8_t helperkind, const std::string& name, ttypesym* sym);

// The members of an advanced record up to and with `end`: fields (with a
// variant part), methods, visibility sections and properties.
void read_record_members(trecorddef* rd);

// `property` and the global properties after it (error 03335 anywhere
// but in a unit's or program's own tables); their accessors are routines.
void property_dec();

// The forward-declared object type that the type symbol names, when the
// declaration now being read completes it; none otherwise.
tobjectdef* forward_object_of(const ttypesym* sym);

// Error 05022 for the forward-declared classes of the type block that were
// never completed.
void check_forward_objects();

}  // namespace zrk
