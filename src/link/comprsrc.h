// The resource compiler: the names of the resource tools that the options
// choose, the resource-file classes that run them, and the resource steps
// of the module road.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"

namespace zrk {

class TScript;

// Resource linker (-FR) and resource-script compiler (-FC); empty means the
// target's own tools.
extern std::string rescompiler;
extern std::string rccompiler;
// Use the compiler's own resource tool also for resource scripts (-FF).
extern bool rcforcezrkres;

// Clears the three options above (each run starts without them).
void comprsrc_initialization();

// Res output: a resource script (.rc) into a compiled resource file (.res)
// with the script compiler.  Object output: compiled resource files into a
// resource object with the resource tool.
enum class TResOutput { res, object };

// The root of the resource-file classes that the targets register with
// their resource descriptions.
class TAbstractResourceFile : public TObject {};

class tresourcefile : public TAbstractResourceFile {
 public:
  explicit tresourcefile(const std::string& filename) : fname(filename) {}

  // The arguments of the tool for the output, with the include directory
  // (the tool's own); objused tells whether the output is an object to
  // link.
  virtual std::string setupcompilerarguments(TResOutput kind, const std::string& outname,
                                             const std::string& incdir, bool& objused);
  // Finds and runs the tool (errors 9021, 9029 and 9030 switch linking
  // off; the command then goes into the assemble-and-link script).  A
  // linkable object output goes to the current module's other objects.
  virtual bool compile(TResOutput kind, const std::string& outname);
  virtual void postprocessresourcefile(const std::string& /*name*/) {}
  // A compiled resource file: by its extension, or by the empty entry that
  // starts every 32-bit Windows .res file.
  virtual bool iscompiled(const std::string& filename);
  virtual void collect(const std::string& /*filename*/) {}
  virtual void endcollect() {}

  std::string fname;

 protected:
  // The input of an object compile: the resource file itself.
  virtual std::string objectinput() const;
};

// Compiled resource files collected into a list file (the resource file
// name with ".reslst") that the resource tool reads through an at sign.
class TWinLikeResourceFile : public tresourcefile {
 public:
  explicit TWinLikeResourceFile(const std::string& filename);
  ~TWinLikeResourceFile() override;

  // As the base; a successful object compile deletes the list file.
  bool compile(TResOutput kind, const std::string& outname) override;
  bool iscompiled(const std::string& filename) override;
  void collect(const std::string& filename) override;
  // Writes the list and compiles it into the resource file name with ".or".
  void endcollect() override;

  std::unique_ptr<TScript> collectlist;
  std::string listfilename;
  uint32_t collectcount = 0;

 protected:
  // An at sign and the list file once names were collected.
  std::string objectinput() const override;
};

// The registered class of the ELF, COFF and Mach-O descriptions.
std::unique_ptr<TAbstractResourceFile> create_winlike_resourcefile(const std::string& filename);

// After a module's assembler output: its resource files.  Compiled ones
// are copied to the output directory when that differs from the source
// directory, scripts are compiled into it.  A named file that doesn't
// exist is error 9031 and switches linking off.  A target without a
// resource-file class gives the unsupported-feature message.
void compileresourcefiles();
// Once for the main program or library, before its files go to the linker:
// the resource files of every used unit and of the main module into one
// resource object.  Nothing to do when no module names resources.
void collectresourcefiles();

}  // namespace zrk
