// Import-library generator of the selected target, and the registry from
// which the target units bind theirs.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

// The base generates nothing: generatelib reports 09019, once per run.
class timportlib : public TObject {
 public:
  virtual void generatelib();
  void notsupported();

  bool unsupported_reported = false;
};

// Linux, Android, Darwin and iOS: the module's imported libraries are
// shared libraries to link (-l<name>); the linker binds the names.
class timportliblinux : public timportlib {
 public:
  void generatelib() override;
};

// Tells whether a dynamic library resolves the names imported from it.
class TDLLScanner : public TObject {
 public:
  virtual bool scan(const std::string& binname) = 0;
};

using timportlibclass = std::unique_ptr<timportlib> (*)();
using tdllscannerclass = std::unique_ptr<TDLLScanner> (*)();

void registerimport(tsystem t, timportlibclass c);
void registerdllscanner(tsystem t, tdllscannerclass c);
// The scanner class of a target, none when it has none.
tdllscannerclass dllscanner_class(tsystem t);

extern std::unique_ptr<timportlib> importlib;

void initimport();
void doneimport();

// Start-up: the import classes of the targets.
void import_initialization();

}  // namespace zrk
