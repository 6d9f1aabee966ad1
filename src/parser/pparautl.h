// Hidden parameters and the calling convention of routine heads, and the
// result variables of functions.
#pragma once

#include <cstdint>

#include "core/globtype.h"

namespace zrk {

class tabstractprocdef;
class tprocdef;
class tparavarsym;

enum thccflag : uint8_t {
  hcc_declaration = 0,        // a declaration (interface, class or record body)
  hcc_check = 1,              // set the calling convention and run its checks
  hcc_insert_hidden_paras = 2
};
using thccflags = tset<thccflag, 1>;

// Fixes the calling convention, inserts the hidden parameters and
// rebuilds the sorted parameter list.
void handle_calling_convention(tabstractprocdef* pd, thccflags flags);
// The C convention's rules for array parameters: hint 03187 for arrays
// (passed by reference), error 03188 for an array of const that is not last.
void check_c_para(tabstractprocdef* pd);
// The hidden parameters that a visible one needs.
void insert_hidden_para(tparavarsym* sym, tabstractprocdef* pd);
void insert_self_and_vmt_para(tabstractprocdef* pd);
void insert_funcret_para(tabstractprocdef* pd);
// "$parentfp" of a nested routine.
void insert_parentfp_para(tabstractprocdef* pd);
// The local result variable "$result" with the routine's name and RESULT
// as its aliases, before the body of a function is read.
void insert_funcret_local(tprocdef* pd);

}  // namespace zrk
