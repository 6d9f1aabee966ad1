// Text scripts written at the end of a run; ASMRES is the script that
// assembles and links later when those steps are deferred.
#pragma once

#include <memory>
#include <string>

#include "core/cclasses.h"

namespace zrk {

class TScript : public TObject {
 public:
  explicit TScript(const std::string& name) : fn(name) {}
  bool empty() const { return lines.empty(); }
  void add(const std::string& line) { lines.concat(line); }
  // Writes the lines to the file and empties the script; false when the
  // file could not be written completely.
  virtual bool writetodisk();

  std::string fn;
  TCmdStrList lines;
};

class TAsmScript : public TScript {
 public:
  using TScript::TScript;
};

extern std::unique_ptr<TAsmScript> ASMRES;

// Creates the run's assemble-and-link script under that name.
void generateasmres(const std::string& name);

}  // namespace zrk
