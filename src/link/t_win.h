// Windows target unit for AArch64: registers the target, its resource tool
// and its internal PE linker.
#pragma once

#include "link/link.h"

namespace zrk {

// The internal linker of Windows on Arm: PE classes and the default link
// script of a PE image.
class TInternalLinkerWin : public TInternalLinker {
 public:
  void create() override;
  void initsysinitunitname() override;
  void defaultlinkscript() override;
  // The entry lines of a program or a library.
  virtual void concatentryname();
};

// Unit initialisation: registers the COFF resource tool, the internal
// linker and the Win64 target.
void t_win_initialization();

}  // namespace zrk
