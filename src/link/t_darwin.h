// Darwin target unit for AArch64: registers the iOS and Darwin targets, their
// resource tools and the linker driver
// that links executables, dynamic libraries and bundles with the Mach-O
// linker (ld64.lld standing for the system's ld).
#pragma once

#include <string>

#include "link/link.h"

namespace zrk {

class tlinkerdarwin : public TExternalLinker {
 public:
  // The outside-tool driver, then "=/usr/lib" on the library path unless
  // -Xd.
  void create() override;
  // The start-up unit is sysinit.
  void initsysinitunitname() override;
  bool makeexecutable() override { return dolink(false); }
  bool makesharedlibrary() override { return dolink(true); }
  void loadpredefinedlibraryorder() override;
  // The executable, library (or bundle, -Wb) and strip templates.
  void setdefaultinfo() override;

  // The response file (options, search directories, static and shared
  // libraries, frameworks) and the object file list, both in the output
  // directory; false when one can't be written.
  bool writeresponsefile(bool isdll);
  // The start-up object of the kind of output, or empty.
  std::string getdarwincrt1objname(bool isdll) const;
  // The $PRTOBJ text: that object found on the library path, else under
  // /usr/lib, quoted when needed.
  std::string getdarwinprtobjname(bool isdll) const;

  std::string linkfilesname;     // the object file list (-filelist)
  std::string linksymsname;      // the exported-symbols list, or empty

 private:
  bool dolink(bool isdll);
  bool bundle = false;
};

// Unit initialisation: registers the linker, iOS and Darwin, and the Mach-O
// and external resource tools.
void t_darwin_initialization();

}  // namespace zrk
