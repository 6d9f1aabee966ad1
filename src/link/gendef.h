// Module-definition files (.def): the exported names of a library or
// program for tools such as dlltool.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"

namespace zrk {

class tdeffile : public TObject {
 public:
  explicit tdeffile(const std::string& filename) : defname(filename) {}
  // A written file is deleted when linking is on; with linking off (-s,
  // -Cn) it stays for the script.
  ~tdeffile() override;

  // Puts the line at the head of the export lines (an empty line is
  // ignored by the list).
  void addexport(const std::string& line);
  // False exactly when the file has something to write: an export, or a
  // description set by the DESCRIPTION directive.
  bool empty() const;
  // Writes the file once: the target's header, then the EXPORTS section,
  // newest export first.  A file that can't be created is skipped; a write
  // that fails is an input/output error.
  void writefile();

  std::string defname;
  bool noexports = true;
  bool written = false;
  TCmdStrList exportlines;
};

extern std::unique_ptr<tdeffile> deffile;

}  // namespace zrk
