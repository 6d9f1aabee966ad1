// Package records: a package is a set of units compiled into one shared
// library, described by its package file (.pcp).  The run keeps the
// packages it uses in the package list, keyed by upper-case name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"

namespace zrk {

class tmodule;
class TLinker;

// A unit the package contains, with where its copy of the compiled-unit
// file lies in the package file.
struct tcontainedunit {
  tmodule* unitmodule = nullptr;  // none until the unit is loaded or added
  std::string unitfilename;       // compiled-unit file name without folder
  int32_t dataoffset = 0;
  int32_t datasize = 0;
};

class tpackage : public TObject {
 public:
  explicit tpackage(const std::string& name);
  ~tpackage() override;
  tpackage(const tpackage&) = delete;
  tpackage& operator=(const tpackage&) = delete;

  // Adds a contained unit under its upper-case name (the package owns it).
  tcontainedunit* addcontainedunit(const std::string& uppername, const tcontainedunit& unit);
  tcontainedunit* containedunit(int32_t index) const { return containedunits.at<tcontainedunit>(index); }

  std::string writtenname;
  std::string uppername;
  // Upper-case unit name -> tcontainedunit (owned).
  TJXHashList containedunits;
  // Upper-case package name -> tpackage once known, nil before (not owned).
  TJXHashList requiredlist;
  std::string packagefilename;
  std::string libraryfilename;  // without folder
};

// An entry of the package list.
struct tpackageentry {
  tpackage* entrypackage = nullptr;  // owned; none until loaded
  std::string entryname;
  int32_t unitsused = 0;  // units of the current module taken from it
  bool isdirect = false;  // named on the command line or in a requires clause
};

struct tpackagestate {
  // Upper-case package name -> tpackageentry (owned with its package).
  std::unique_ptr<TJXHashList> packagelist;
  // The packages named with -FP, read before the list is made.
  std::vector<std::string> option_packages;
};
extern tpackagestate packagestate;
inline std::unique_ptr<TJXHashList>& packagelist = packagestate.packagelist;

// The package list of the run, made and freed with the run.
void initpackages();
void donepackages();
// A package to use: error 13003 for one listed already, unless duplicates
// are ignored.
void add_package(const std::string& name, bool ignoreduplicate, bool direct);
// Empties the package list (a package names its own in its requires
// clause).
void clear_packages();
// Reads the package file of every listed package and of every package
// they require (listed as not direct), then binds each package's required
// packages; nothing on a target without packages.
void load_packages();
// One more unit of the current module taken from the package (internal
// error 2015100302 when it is not listed).
void add_package_unit_ref(const tpackage& package);
// The libraries of the packages the current module takes units from go to
// the linker's shared libraries, without prefix and extension.
void add_package_libs(TLinker& l);

}  // namespace zrk
