// Android target unit for AArch64: the target, its resource tool and the
// linker driver that links executables and libraries with GNU ld through a
// generated linker script, with the Android start and end objects.
#pragma once

#include <string>

#include "link/cscript.h"
#include "link/link.h"

namespace zrk {

class tlinkerandroid : public TExternalLinker {
 public:
  void setdefaultinfo() override;
  // The start-up object (dllprt0 for a library, else prt0); no start-up
  // unit.  Decides whether the shared libraries are reordered.
  void initsysinitunitname() override;
  void loadpredefinedlibraryorder() override;
  bool makeexecutable() override { return dolink(false); }
  bool makesharedlibrary() override { return dolink(true); }

  // The linker script `templates.responsefilename` in the executable
  // output directory.  False when a name can't be written into it or it
  // can't be written.
  bool writeresponsefile(bool isdll);
  // Writes the script, runs ld on it and, with -Xg, the separate debug
  // file steps.
  bool dolink(bool isdll);

  std::string prtobj;  // at most 80 characters
  bool reorder = false;
  // The assembler name of the library's own JNI_OnLoad routine, or empty.
  std::string jniname;

 private:
  bool write_objects(TLinkRes& linkres, bool isdll);
  bool write_shared_libraries(TLinkRes& linkres);
};

// Unit initialisation: registers the Android linker, the Android target and
// the ELF resource tool.
void t_android_initialization();

}  // namespace zrk
