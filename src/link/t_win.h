// Windows target unit for AArch64: registers the target, its resource tool
// and its internal PE linker.
#pragma once

#include <string>

#include "link/link.h"
#include "modules/import.h"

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

// ---------------------------------------------------------------------------
// Import libraries and the outside-tool linker.

// The PE import tables of a module's DLL imports: an archive of head,
// symbol and tail objects for outside linkers (libimp<module>.a), or with
// -WI the same tables in the module's own import list.
class TImportLibWin : public timportlib {
 public:
  void generatelib() override;
  void generateimportlib();
  void generateidatasection();
};

// Finds the routines declared external without a library among the
// exports of a DLL named for linking, and makes them imports by name.
class TDLLScannerWin : public TDLLScanner {
 public:
  // True when the library supplied an import; a static C library of that
  // name or a DLL not found is not scanned.
  bool scan(const std::string& binname) override;
  void checkdllfunc(const std::string& dllname, const std::string& funcname);

 private:
  bool importfound = false;
};

// Links with GNU ld and dlltool (-Xe): an ld script as the response file,
// one command, or three (ld, dlltool, ld) when base relocations or a
// module-definition file are asked for; then the PE header is patched.
class TExternalLinkerWin : public TExternalLinker {
 public:
  void create() override;
  void initsysinitunitname() override;
  bool makeexecutable() override;
  bool makesharedlibrary() override;
  void setdefaultinfo() override;

  // The ld script; isdll makes no difference.  Always true.
  bool writeresponsefile(bool isdll);
  // Reports the image sizes, sets the stack, version, subsystem and image
  // base fields, clears the time stamp and zeroes the slack after each
  // section's contents.  Nothing is done while linking is off.
  bool postprocessexecutable(const std::string& fn, bool isdll);

 private:
  bool make(bool isdll);
};

// Unit initialisation: registers the COFF resource tool, the internal and
// the outside-tool linker, the import-library class and the Win64 target.
void t_win_initialization();

}  // namespace zrk
