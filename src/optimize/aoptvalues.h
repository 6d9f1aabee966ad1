// Equal integer values of a straight run of code made once, before
// register allocation.
#pragma once

#include "asmlist/aasmdata.h"

namespace zrk {

// In the code of one routine, still in virtual registers: within a run of
// code entered only at its top, an integer instruction that computes a value
// already held by a register defined once in that run (the same operation
// on the same values: `i * 56` of each field access of a record element) is
// dropped, its register's uses read the earlier one, and the copies and
// extensions that only fed it go as well.  Only instructions that can
// neither fault nor touch flags or memory, on virtual registers and
// constants, take part.  Likewise a load of a place whose value a register
// of the run holds (loaded from there, or stored there whole) goes, when no
// store between may change the place and no call or label comes between.
void share_block_values(TAsmList& list);

}  // namespace zrk
