#include "core/globstat.h"

#include "core/comphook.h"
#include "debuginfo/dbgbase.h"
#include "modules/fmodule.h"
#include "scanner/scanner.h"
#include "symbols/symtable.h"

namespace zrk {

namespace {

// Calls f(saved, global) for each field of the state but the module with
// the global it holds; the fields of a full save only with full.
template <class State, class F>
void each_saved_global(State& state, bool full, F f) {
  f(state.token, scannerstate.current);
  f(state.current_tokenpos, current_tokenpos);
  f(state.block_type, block_type);
  f(state.symtablestack, symtablestack);
  f(state.macrosymtablestack, macrosymtablestack);
  f(state.current_filepos, current_filepos);
  f(state.settings, current_settings);
  f(state.directives, directivestate);
  f(state.verbosity, status.verbosity_mask);
  f(state.parser, parserstate);
  if (full) {
    f(state.debuginfo, current_debuginfo);
    f(state.scanner, current_scanner);
    f(state.parser_current_file, parser_current_file);
  }
}

}  // namespace

void save_global_state(tglobalstate& state, bool full) {
  each_saved_global(state, full, [](auto& saved, const auto& global) { saved = global; });
  state.module = current_module;
}

void restore_global_state(const tglobalstate& state, bool full) {
  each_saved_global(state, full, [](const auto& saved, auto& global) { global = saved; });
  if (full) current_module = state.module;
}

}  // namespace zrk
