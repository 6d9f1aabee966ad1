#include "parser/pbase.h"

#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

void printnode_reset() {
  if (printnodefile.is_open()) printnodefile.close();
  printnodefile.open("tree.log", std::ios::out | std::ios::trunc);
  if (!printnodefile.is_open()) comment(level_error, "Error creating tree.log");
}

}  // namespace zrk
