// Whole-program optimisation: the manager of the run with its registry of
// components, the checks of the -OW/-Ow/-FW/-Fw options, and the three
// queries the code generators ask.  Without information read from a
// feedback file every symbol counts as live and no call or class-record
// slot changes.
#pragma once

#include <memory>
#include <string>

#include "modules/fmodule.h"
#include "optimize/wpobase.h"

namespace zrk {

class twpoinfomanager : public twpoinfomanagerbase, public twpoqueries {
 public:
  bool can_be_devirtualized(tdef* objdef, tdef* procdef, std::string& name) override;
  bool optimized_name_for_vmt(tdef* objdef, tdef* procdef, std::string& name) override;
  bool symbol_live(const std::string& name) override;
};

extern std::unique_ptr<twpoinfomanager> wpoinfomanager;

// Creates and checks the manager; ends the compilation when a check
// reported an error.
void initwpo();
// Frees the manager and forgets the feedback-file names.
void donewpo();

}  // namespace zrk
