// The linker driver of the run (`linker`), which collects the object files
// and libraries of all modules and makes the executable or library; the
// registry of driver classes; the object and library searches every driver
// uses; and the driver for targets that link with outside tools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

class tmodule;
class TExeOutput;
class TObjInput;
class tobjectreader;
class texemap;
class TScriptLexer;

// Linking is on unless -s, -Cn, -E and the like switched it off, or a tool
// that could not be found, started or that failed did.
bool linking_on();
// Switches linking off for the rest of the run: later commands go into the
// assemble-and-link script.
void switch_off_linking();
// The ld option that keeps the debug sections of the linked objects out of
// a program compiled without debug information (-g) and line information
// (-gl): "-S", or "" when it has either.  The run-time library's units are
// compiled with debug information, which such a program does not need.
std::string strip_debug_option();

class TLinker : public TObject {
 public:
  // The second step of construction, run by the driver classes after the
  // object exists, so that it can call the driver's own operations.
  virtual void create() {}
  // The base does nothing; the internal linker records the symbol.
  virtual void addimportsymbol(const std::string& libname, const std::string& symname,
                               const std::string& symmangledname, int32_t ordinal, bool isvar);
  // Target drivers choose the start-up object and unit here.
  virtual void initsysinitunitname() {}
  // The base reports that the output is not supported and answers false.
  virtual bool makeexecutable();
  virtual bool makesharedlibrary();
  virtual bool makestaticlibrary();
  // Target drivers add their default library order here.
  virtual void loadpredefinedlibraryorder() {}

  // Collects what one module contributes: its own objects and libraries in
  // the kinds of linking asked for (notes 9023 to 9025, errors 9026 and
  // 9027), then the files named by its directives, its imports and its
  // ordered symbols.
  void addmodulefiles(tmodule& hp);
  void addobject(const std::string& s, const std::string& unitpath, bool isunit);
  void addstaticlibrary(const std::string& s);
  void addstaticclibrary(const std::string& s);
  void addsharedlibrary(const std::string& s);
  void addsharedclibrary(const std::string& s);
  void addframework(const std::string& s);
  // Applies the library aliases (-XLA) and order (-XLO) to a list of
  // library names; without either the list stays as it is.
  void expandandapplyorder(TCmdStrList& list);
  bool reorderentries() const;
  // What the module links to: its executable, or its shared library for a
  // library.
  static const std::string& outputfile(const tmodule& hp);
  // False, with error 09044, when the output name is taken by anything but
  // a regular file (a device, a directory, a link): nothing is written over
  // it or deleted.
  static bool checkoutput(const tmodule& hp);
  // Deletes the output left by an earlier run, so that a run that could
  // not link leaves none standing as if it had made it; only a regular
  // file is ever deleted.
  static void discardoutputs(const tmodule& hp);

  bool exportsseen = false;
  std::string sysinitunitname;  // at most 20 characters
  TCmdStrList objectfilelist{false};
  TCmdStrList sharedliblist{false};
  TCmdStrList staticliblist{false};
  TCmdStrList frameworklist{false};
  TCmdStrList ordersymbollist{true};
};

// A driver class: makes the driver and runs its create.
using TLinkerClass = std::unique_ptr<TLinker> (*)();

template <class T>
std::unique_ptr<TLinker> linkerclass() {
  std::unique_ptr<TLinker> l = std::make_unique<T>();
  l->create();
  return l;
}

// Driver class per linker kind (kind 0 never has one).
extern std::array<TLinkerClass, tlink_count> linkerclasses;
// Stores the class in its kind's slot; a later registration replaces an
// earlier one without a message.
void registerlinker(tlink id, TLinkerClass cls);

extern std::unique_ptr<TLinker> linker;

// The names a library exports, for its version script: the export
// generator's list, installed by the module road (none by default).
using texportednamesproc = TCmdStrList* (*)();
extern texportednamesproc do_getexportednames;
// The assembler name of the library's own JNI_OnLoad routine (Android), or
// empty: installed by the module road as well.
using tjnionloadproc = std::string (*)();
extern tjnionloadproc do_getjnionload;

// Creates the linker object: the target's external driver when linking
// externally and one is registered, else its default driver, else the
// plain TLinker.
void initlinker();
void donelinker();
// Unit initialisation: lets the directives restart the linker object and
// loaded units add their exports to the module-definition file.
void link_initialization();

// Looks for a file in one directory (which may hold any character, ';' and
// ':' included); an absolute name is tried as it stands.  found is the
// name found, or the name.
bool findfileindir(const std::string& name, const std::string& dir, bool allowcache, std::string& found);
// The path of an object file (warning 9011 when it isn't found); empty
// for an empty name.  A unit's object (isunit) is looked for first in
// unitpath, the folder of its compiled unit; other objects in unitpath
// after the output folders.
std::string findobjectfile(const std::string& s, const std::string& unitpath, bool isunit);
// Finds a library with the prefix and extension put on its file part when
// missing; foundfile is the path found, or the name as searched.
bool findlibraryfile(const std::string& s, const std::string& prefix, const std::string& ext,
                     std::string& foundfile);
// Finds a dynamic library for the Windows import scanner (warning 9012
// when not found; the name is then returned unchanged).
bool finddll(const std::string& s, std::string& founddll);

// Deletes the file only when it is a regular one (never a device, a
// directory or what a link points to).
void remove_regular_file(const std::string& fn);

// The base followed by the compiler's process number ("link12345").
std::string uniquename(const std::string& base);

// One placeholder of a command template ("$EXE") and its value.
struct tplaceholder {
  std::string_view name;
  std::string value;
};
// The template with its placeholders replaced (letter case ignored) in one
// pass: a value is never searched again, so a file name that holds a
// placeholder's text stays as it is.  Where names overlap the longest
// wins ($DBGX before $DBG); other dollar signs stay.
std::string substitute(std::string_view templ, const std::vector<tplaceholder>& values);
// The text with ", \, $ and ` escaped, for inside double quotes of a Unix
// command line.
std::string doublequoted_inner(const std::string& s);

// The command templates of an outside-tool driver.
struct tlinktemplates {
  std::array<std::string, 3> exetemplates;
  std::array<std::string, 3> libtemplates;  // the second holds the strip command
  std::array<std::string, 3> debugtemplates;
  std::string responsefilename;  // at most 100 characters
  std::string scriptfilename;    // at most 100 characters
  std::string userlinkoptions;   // -k
  std::string dynlinkername;     // -FL, at most 100 characters
};

// Longest names the templates record; a longer one is error 09042.
constexpr size_t linkfilename_max = 100;

// An archive run's list of file names stays below this length.
constexpr size_t arfilelist_max = 2047;
// The record size of the wlib archivers for a count of files: 16 times the
// 16-blocks needed for the 128-blocks of the files (16 up to 2048 files).
int32_t arrecordsize(size_t files);
// The archiver kinds that take their files from a command script.
bool arscriptkind(tar id);

// Drives outside tools, or records their commands in the assemble-and-link
// script while linking is off.
class TExternalLinker : public TLinker {
 public:
  // The response and script file names, the target's templates
  // (setdefaultinfo), then -k and -FL.
  void create() override;
  virtual void setdefaultinfo() {}

  // Locates a tool: in -FD, then the compiler's directory, then PATH; when
  // not found while linking is on, error 9016 and linking off.  Linking on
  // the target: no search.  The result is the full path, or the name
  // searched when not found.
  std::string findutil(const std::string& s);
  // Text that makes a tool see the contents of a file as arguments.
  std::string catfilecontent(const std::string& filename);
  // The file's non-empty lines, each after a space, as one argument each
  // when quote (quoted where needed); note 9015 and empty text when the
  // file can't be read.
  static std::string filelines(const std::string& filename, bool quote);
  // The start of a link to out, the output of m: false (nothing is to be
  // linked) when out is taken by anything but a regular file or errors
  // were reported; otherwise the output of an earlier run is removed
  // first while linking is on, so that it never stands for this one.
  bool startoutput(const tmodule& m, const std::string& out);
  // Runs a tool with an argument vector (never through a shell, also when
  // useshell is asked for) while linking is on: error 9014 when it can't be
  // started, 9013 when it ends with another code than 0; either switches
  // linking off and answers false.  While linking is off (then or before)
  // the command goes into the assemble-and-link script.
  bool doexec(const std::string& command, const std::string& para, bool showinfo, bool useshell);
  // Packs the smart-link object files of the current module
  // (smartlinkofiles, in creation order) into its static library with the
  // target's archiver: through a command script, or in runs whose lists of
  // names stay below 2047 characters; then the finishing command.  The
  // object files, the script and the smart-link folder are deleted (or
  // their deletion goes into the script) unless -a.  The result is that of
  // the last command run.
  bool makestaticlibrary() override;
  // Writes "symbol_order.zrk" in the output directory, one symbol of
  // ordersymbollist per line (the list stays), on targets that take a
  // symbol order file; answers its name, or empty when none is written.
  std::string writesymbolorderfile();
  // Reports the section sizes of a linked ELF file (9130 to 9132) and puts
  // them into the status record; false for a file that isn't ELF.
  bool postprocesselfexecutable(const std::string& fn, bool isdll);

  tlinktemplates templates;
};

// Links without outside tools: the target writes a link script, which the
// driver runs over the image builder in a load, an order, a memory-position
// and a file-position pass.
class TInternalLinker : public TLinker {
 public:
  using TExeOutputClass = std::unique_ptr<TExeOutput> (*)();
  using TObjInputClassRef = std::unique_ptr<TObjInput> (*)();
  // Opens a file as an archive; allowfail keeps a non-archive quiet.
  using TArReaderClass = std::unique_ptr<tobjectreader> (*)(const std::string& fn, bool allowfail);

  TInternalLinker();
  ~TInternalLinker() override;
  TInternalLinker(const TInternalLinker&) = delete;
  TInternalLinker& operator=(const TInternalLinker&) = delete;

  void create() override;
  // Records the symbol under its library once.
  void addimportsymbol(const std::string& libname, const std::string& symname,
                       const std::string& symmangledname, int32_t ordinal, bool isvar) override;
  bool makeexecutable() override;
  bool makesharedlibrary() override;

  virtual void defaultlinkscript() = 0;
  virtual void scriptaddsourcestatements(bool addsharedasstatic);
  virtual uint64_t getcodesize(TExeOutput& exe);
  virtual uint64_t getdatasize(TExeOutput& exe);
  virtual uint64_t getbsssize(TExeOutput& exe);
  virtual std::string executablefilename();
  virtual std::string sharedlibfilename();

  // Three lines per name of the comma-separated list: the output section
  // and the input sections that begin with its name.
  void scriptaddgenericsections(const std::string& names);
  // The whole link; errors are counted through the message system.
  bool runlinkscript(const std::string& outputname);

  TExeOutputClass exeoutputclass = nullptr;
  TObjInputClassRef objinputclass = nullptr;
  TArReaderClass archivereaderclass = nullptr;
  TJXObjectList libloadlist{true};
  TJXHashObjectList importlibs{true};
  std::vector<TJXObjectList*> libloadstack;
  TCmdStrList scriptlines;
  int32_t scriptlinecount = 0;
  std::vector<uint8_t> linehandled;
  bool makingsharedlib = false;
  // The image and the map of the running link; set only inside runlinkscript.
  std::unique_ptr<TExeOutput> exeoutput;
  std::unique_ptr<texemap> exemap;

 private:
  enum class tpass { load, order, mempos, datapos };
  void runpass(tpass pass);
  void load_readobject(const std::string& name);
  void load_readstaticlibrary(const std::string& name, bool asneeded);
  // Reads a GNU ld script met in place of a library: the libraries of its
  // GROUP lists go into the current list like READSTATICLIBRARY's.  A
  // damaged script is an error naming the position; the libraries read
  // before it stay.
  void parseldscript(const std::string& name, tobjectreader& reader);
  // One parenthesised list of a GROUP or AS_NEEDED; false after an error.
  bool parseldgroup(TScriptLexer& lex, const std::string& name, bool asneeded, int32_t depth);
  // The ld scripts being read, outermost first: a script that reads one of
  // them again is an error, not an endless loop.
  std::vector<std::string> ldscriptstack_;
};

// The CRC-32 of a file's contents, read in blocks of 64 KiB; 0 with the
// error "Can't open file: " when it can't be read.
uint32_t filecrc32(const std::string& fn);

// Splits a link-script line into its upper-case keyword and parameter;
// rest is the text left after the parameter.  False for an empty or a
// comment line.
bool splitscriptline(const std::string& line, std::string& keyword, std::string& para, std::string& rest);

}  // namespace zrk
