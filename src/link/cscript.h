// Text files that other tools read: the assemble-and-link script with its
// four dialects (ASMRES is the run's script, written at the end when
// assembling or linking is deferred), linker response files with sections
// that appear only when they receive a file, and the file-name form of the
// system that reads them.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"
#include "core/systems.h"

namespace zrk {

// The system that reads the scripts: the target when linking on the target
// (-sT, -st), the host otherwise.
const tsysteminfo& scriptsystem();

// The name in the file-name form of the script system.
std::string scriptfixfilename(const std::string& name);

// An argument of a Unix shell command line, always in single quotes ('
// written as '\'').
std::string shellquoted(const std::string& s);

class TScript : public TObject {
 public:
  explicit TScript(const std::string& name);
  // As the constructor, then the name gets the script system's script
  // extension and the file is made executable when written.
  static std::unique_ptr<TScript> createexec(const std::string& name);

  // Append / put in front a line; an empty line is ignored.
  void add(const std::string& line) { lines.concat(line); }
  void addstart(const std::string& line) { lines.insert(line); }
  bool empty() const { return lines.empty(); }
  // Writes the lines, each with the script system's line end, and empties
  // the list; a runnable script gets the permission bits 755.  A file that
  // can't be created or written completely is error 09041 and false.
  virtual bool writetodisk();

  std::string scriptname;
  TCmdStrList lines;
  bool runnable = false;

 protected:
  // The script extension and the runnable flag of createexec.
  void makeexec();
};

// The assemble-and-link script.  Each dialect writes the lines that
// announce and run a command and stop the script when it fails.
class TAsmScript : public TScript {
 public:
  // The name gets the script extension (as createexec).
  explicit TAsmScript(const std::string& name);
  virtual void addasmcommand(const std::string& command, const std::string& options,
                             const std::string& filename) = 0;
  virtual void addlinkcommand(const std::string& command, const std::string& options,
                              const std::string& filename) = 0;
  virtual void adddeletecommand(const std::string& filename) = 0;
  virtual void adddeletedircommand(const std::string& dirname) = 0;
};

// /bin/sh.  Every word of a command line is quoted in single quotes: the
// program and each argument as the launcher would pass it, so the script
// runs exactly what the compiler would have run, whatever the file names
// hold.
class TAsmScriptUnix : public TAsmScript {
 public:
  using TAsmScript::TAsmScript;
  void addasmcommand(const std::string& command, const std::string& options,
                     const std::string& filename) override;
  void addlinkcommand(const std::string& command, const std::string& options,
                      const std::string& filename) override;
  void adddeletecommand(const std::string& filename) override;
  void adddeletedircommand(const std::string& dirname) override;
  bool writetodisk() override;
};

class TAsmScriptDos : public TAsmScript {
 public:
  using TAsmScript::TAsmScript;
  void addasmcommand(const std::string& command, const std::string& options,
                     const std::string& filename) override;
  void addlinkcommand(const std::string& command, const std::string& options,
                      const std::string& filename) override;
  void adddeletecommand(const std::string& filename) override;
  void adddeletedircommand(const std::string& dirname) override;
  bool writetodisk() override;
};

class TAsmScriptAmiga : public TAsmScript {
 public:
  using TAsmScript::TAsmScript;
  void addasmcommand(const std::string& command, const std::string& options,
                     const std::string& filename) override;
  void addlinkcommand(const std::string& command, const std::string& options,
                      const std::string& filename) override;
  void adddeletecommand(const std::string& filename) override;
  void adddeletedircommand(const std::string& dirname) override;
  bool writetodisk() override;
};

class TAsmScriptMPW : public TAsmScript {
 public:
  using TAsmScript::TAsmScript;
  void addasmcommand(const std::string& command, const std::string& options,
                     const std::string& filename) override;
  void addlinkcommand(const std::string& command, const std::string& options,
                      const std::string& filename) override;
  void adddeletecommand(const std::string& filename) override;
  void adddeletedircommand(const std::string& dirname) override;
  bool writetodisk() override;
};

// The dialect of the script system's kind (internal error 2013112805 for
// an unknown kind).
std::unique_ptr<TAsmScript> generatescript(const std::string& name);

extern std::unique_ptr<TAsmScript> ASMRES;

// ASMRES := generatescript(name).
void generateasmres(const std::string& name);

// A linker response file or linker script.  A section's opening text is
// written only with the first file name it receives, its closing text only
// after that.
class TLinkRes : public TScript {
 public:
  TLinkRes(const std::string& name, bool isresponse) : TScript(name), isresponsefile(isresponse) {}

  void startsection(const std::string& text) { pendingsection = text; }
  // Writes a pending opening text, then the name: requoted with double
  // quotes for a Unix response file when it is single-quoted, as it stands
  // when it begins with a double quote, a full stop, a slash, a backslash
  // or a letter, else behind "./" so that it can't be taken for a number
  // or an option.  A name that the file can't hold (a control character;
  // in a requoted name a double quote or backslash) is error 09043 and
  // left out; false then.
  bool addfilename(const std::string& name);
  void endsection(const std::string& text);

  std::string pendingsection;
  bool isresponsefile;
};

}  // namespace zrk
