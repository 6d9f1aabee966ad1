// Registry of the inline-assembler reading modes.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/globals.h"

namespace zrk {

class tasmreader;
// Creates the reader of an inline-assembler block.
using tasmreaderclass = std::unique_ptr<tasmreader> (*)();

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
