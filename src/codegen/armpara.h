// The parameter manager part shared by the Arm calling conventions: the
// test for homogeneous floating-point aggregates, which are passed in
// consecutive vector registers.
#pragma once

#include <cstdint>

#include "codegen/paramgr.h"

namespace zrk {

class tarmgenparamanager : public tparamanager {
 public:
  // A floating-point type, or an array or record made only of one and
  // the same floating-point type, with 1 to 4 members in all whose sizes
  // add up to the size of def; basedef is that member type (nil when the
  // answer is false).
  bool is_hfa(tdef* def, tdef*& basedef);
  // Counts the members of def into count; the first floating-point type
  // met becomes basedef, and every later member must be that very type.
  bool is_hfa_internal(tdef* def, tdef*& basedef, int32_t& count);
};

}  // namespace zrk
