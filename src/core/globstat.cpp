#include "core/globstat.h"

#include "core/comphook.h"
#include "asmlist/aasmdata.h"
#include "debuginfo/dbgbase.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "symbols/symtable.h"

namespace zrk {

void save_global_state(tglobalstate& state, bool full) {
  state.token = scannerstate.current;
  state.current_tokenpos = current_tokenpos;
  state.block_type = block_type;
  state.symtablestack = symtablestack;
  state.macrosymtablestack = macrosymtablestack;
  state.current_filepos = current_filepos;
  state.module = current_module;
  state.settings = current_settings;
  state.directives = directivestate;
  state.verbosity = status.verbosity_mask;
  state.parser = parserstate;
  if (full) {
    state.asmdata = current_asmdata;
    state.debuginfo = current_debuginfo;
    state.scanner = current_scanner;
    state.parser_current_file = parser_current_file;
  }
}

void restore_global_state(const tglobalstate& state, bool full) {
  scannerstate.current = state.token;
  current_tokenpos = state.current_tokenpos;
  block_type = state.block_type;
  symtablestack = state.symtablestack;
  macrosymtablestack = state.macrosymtablestack;
  current_filepos = state.current_filepos;
  current_settings = state.settings;
  directivestate = state.directives;
  status.verbosity_mask = state.verbosity;
  parserstate = state.parser;
  if (full) {
    current_module = state.module;
    current_asmdata = state.asmdata;
    current_debuginfo = state.debuginfo;
    current_scanner = state.scanner;
    parser_current_file = state.parser_current_file;
  }
}

}  // namespace zrk
