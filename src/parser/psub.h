// The road of a routine through the parser, and the declaration parts that
// the module road reads.
#pragma once

namespace zrk {

// The interface part of a unit.
void read_interface_declarations();

}  // namespace zrk
