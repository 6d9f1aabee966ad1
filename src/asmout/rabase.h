// Registry of the inline-assembler reading modes.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/globals.h"

namespace zrk {

class TAsmList;

// The root of the inline-assembler readers: one reads one block.
class tbaseasmreader {
 public:
  tbaseasmreader() = default;
  virtual ~tbaseasmreader() = default;
  tbaseasmreader(const tbaseasmreader&) = delete;
  tbaseasmreader& operator=(const tbaseasmreader&) = delete;
  // Reads the whole block up to its END and hands its list over.
  virtual std::unique_ptr<TAsmList> assemble() = 0;
};

// Creates the reader of an inline-assembler block.
using tasmreaderclass = std::unique_ptr<tbaseasmreader> (*)();

struct tasmmodeinfo {
  tasmmode id = asmmode_none;
  std::string idtxt;  // upper case
  tasmreaderclass casmreader = nullptr;
};

// One slot per mode number.
extern std::array<std::unique_ptr<tasmmodeinfo>, tasmmode_count> asmmodeinfos;

// Stores a copy of the record in the slot of its mode; a taken slot prints
// a warning line on standard output and is overwritten.
void registerasmmode(const tasmmodeinfo& info);

// Looks the upper-cased name up among the registered modes (DEFAULT stands
// for STANDARD); on a match stores the mode and returns true.
bool setasmreadmode(const std::string& name, tasmmode& mode);

// Unit initialisation: the directives look the modes up here.
void rabase_initialization();
// Unit finalisation: frees the registered records.
void rabase_finalization();

}  // namespace zrk
