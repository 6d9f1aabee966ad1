#include "core/globstat.h"

#include "core/comphook.h"
#include "debuginfo/dbgbase.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "symbols/symtable.h"

namespace zrk {

void save_global_state(tglobalstate& state, bool full) {
  state.idtoken = idtoken;
  state.token = token;
  state.current_tokenpos = current_tokenpos;
  state.c = c;
  state.pattern = pattern;
  state.orgpattern = orgpattern;
  state.block_type = block_type;
  state.symtablestack = symtablestack;
  state.macrosymtablestack = macrosymtablestack;
  state.current_filepos = current_filepos;
  state.module = current_module;
  state.settings = current_settings;
  state.switchesstatestack = switchesstatestack;
  state.switchesstatestackpos = switchesstatestackpos;
  state.verbosity = status.verbosity_mask;
  if (full) {
    state.debuginfo = current_debuginfo;
    state.scanner = current_scanner;
    state.parser_current_file = parser_current_file;
  }
}

void restore_global_state(const tglobalstate& state, bool full) {
  idtoken = state.idtoken;
  token = state.token;
  current_tokenpos = state.current_tokenpos;
  c = state.c;
  pattern = state.pattern;
  orgpattern = state.orgpattern;
  block_type = state.block_type;
  symtablestack = state.symtablestack;
  macrosymtablestack = state.macrosymtablestack;
  current_filepos = state.current_filepos;
  current_settings = state.settings;
  switchesstatestack = state.switchesstatestack;
  switchesstatestackpos = state.switchesstatestackpos;
  status.verbosity_mask = state.verbosity;
  if (full) {
    current_module = state.module;
    current_debuginfo = state.debuginfo;
    current_scanner = state.scanner;
    parser_current_file = state.parser_current_file;
  }
}

}  // namespace zrk
