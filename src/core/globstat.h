// The global compilation state that is saved and restored around every
// nested compilation.
#pragma once

#include <string>

#include "core/globals.h"
#include "core/globtype.h"
#include "parser/pbase.h"
#include "scanner/scandir.h"
#include "scanner/scanner.h"

namespace zrk {

class tmodule;
class TSymtablestack;
class tscannerfile;
class TDebugInfo;
class TAsmData;

struct tglobalstate {
  ttokenstate token;
  tfileposinfo current_tokenpos;
  tblock_type block_type{};
  TSymtablestack* symtablestack = nullptr;
  TSymtablestack* macrosymtablestack = nullptr;
  tfileposinfo current_filepos;
  tmodule* module = nullptr;
  tsettings settings;
  tdirectivestate directives;
  int32_t verbosity = 0;
  // The parser's context flags (parse_only among them).
  tparserstate parser;
  // Only for a full save.
  TAsmData* asmdata = nullptr;
  TDebugInfo* debuginfo = nullptr;
  tscannerfile* scanner = nullptr;
  std::string parser_current_file;
};

void save_global_state(tglobalstate& state, bool full);
// Puts the current module back only for a full restore.
void restore_global_state(const tglobalstate& state, bool full);

}  // namespace zrk
