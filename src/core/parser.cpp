#include "core/parser.h"

#include <memory>

#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/globals.h"
#include "core/globstat.h"
#include "core/startup.h"
#include "core/systems.h"
#include "core/verbose.h"
#include "link/cscript.h"
#include "link/gendef.h"
#include "metadata/ncgrtti.h"
#include "modules/fmodule.h"
#include "modules/pmodules.h"
#include "parser/pbase.h"
#include "scanner/scanner.h"
#include "scanner/switches.h"
#include "symbols/symtable.h"

namespace zrk {

void initparser() {
  set_current_module(nullptr);
  current_module = nullptr;
  loaded_units = std::make_unique<TLinkedList>();
  usedunits = std::make_unique<TLinkedList>();
  unloaded_units = std::make_unique<TLinkedList>();
  // The options may have changed both.
  current_settings.global_switches = init_settings.global_switches;
  current_settings.sourcecodepage = init_settings.sourcecodepage;
  if (stacksize == 0) stacksize = static_cast<int32_t>(target_info.stacksize);
  rttiwriter = std::make_unique<TRTTIWriter>();
  if (init_settings.global_switches.contains(gs_link_on_target))
    generateasmres(outputexedir + changefileext(inputfilename, "_qmas"));
  else
    generateasmres(outputexedir + "qmas");
  deffile = std::make_unique<tdeffile>(outputexedir + changefileext(inputfilename, target_info.ext_def));
  smartlinkofiles = std::make_unique<TCmdStrList>();
  initparserstate();
  install_parser_hooks();
  if (paraprintnodetree) printnode_reset();
}

void doneparser() {
  uninstall_parser_hooks();
  set_current_module(nullptr);
  current_module = nullptr;
  // The modules own their scanners; a scanner left current belongs to one.
  current_scanner = nullptr;
  // The modules own most of what the run made; freeing them costs the
  // exiting process tens of milliseconds that the operating system does
  // at once.
  if (run_end_leaves_memory_to_exit()) keep_until_exit(loaded_units);
  loaded_units.reset();
  usedunits.reset();
  unloaded_units.reset();
  rttiwriter.reset();
  ASMRES.reset();
  deffile.reset();
  smartlinkofiles.reset();
}

namespace {

// The clean-up of a module compilation, on the normal path and when an
// exception leaves it.
void finish_compile(std::unique_ptr<tglobalstate>& olddata, bool finished) {
  if (current_module != nullptr) {
    if (finished) {
      current_module->end_of_parsing();
    } else {
      // The suspended unit keeps its stacks and scanner.
      macrosymtablestack = nullptr;
      symtablestack = nullptr;
      if (current_scanner == current_module->module_scanner.get()) current_scanner = nullptr;
    }
  }
  if (compile_level == 1 && status.error_count == 0) do_extractsymbolinfo();
  // The message states of this module; the restore brings back the outer ones.
  pmessagestaterecord inner = current_settings.pmessage;
  restore_global_state(*olddata, false);
  restorelocalverbosity(current_settings.pmessage);
  current_exceptblock = 0;
  exceptblockcounter = 0;
  if (compile_level == 1 && status.error_count == 0) {
    parser_current_file.clear();
    if (ASMRES && !ASMRES->empty()) {
      message1(exec_i_closingscript, ASMRES->scriptname);
      ASMRES->writetodisk();
    }
  }
  if (compile_level == 1 && needsymbolinfo && loaded_units) {
    for (tmodule* m : removable_items<tmodule>(*loaded_units)) {
      if (m != current_module) {
        loaded_units->remove(m);
        delete m;
      }
    }
    if (unloaded_units) unloaded_units->clear();
  }
  --compile_level;
  if (olddata->module != current_module) set_current_module(olddata->module);
  if (inner != current_settings.pmessage) freelocalverbosity(inner);
  olddata.reset();
}

}  // namespace

namespace parser {

void compile(const std::string& filename) {
  check_stack();
  ++compile_level;
  parser_current_file = filename;
  auto olddata = std::make_unique<tglobalstate>();
  flushpendingswitchesstate();
  save_global_state(*olddata, false);
  message1(parser_i_compiling, filename);

  // The stacks belong to the module being compiled: end_of_parsing frees
  // them, a suspended unit keeps them.
  symtablestack = new tdefawaresymtablestack;
  macrosymtablestack = new TSymtablestack;
  systemunit = nullptr;

  // A module's expressions start outside every context.
  afterassignment = false;
  in_args = false;
  named_args_allowed = false;
  got_addrn = false;
  getprocvardef = nullptr;
  current_settings.default_proccall = init_settings.default_proccall;
  current_exceptblock = 0;
  exceptblockcounter = 0;
  current_settings.maxfpuregisters = -1;
  current_settings.pmessage = nullptr;

  bool finished = true;
  try {
    if (compile_level == 1) {
      if (current_module != nullptr) internalerror(200501158);
      auto* module = new tqmumodule(nullptr, "", filename, false);
      addloadedunit(module);
      set_current_module(module);
      main_module = module;
      module->load_state = TModuleLoadState::Compile;
    }
    if (current_module == nullptr || (current_module->load_state != TModuleLoadState::Compile &&
                                      current_module->load_state != TModuleLoadState::Second_Compile))
      internalerror(200212281);

    current_settings = init_settings;
    current_settings.pmessage = nullptr;

    // The module owns its scanner from the start, also when the file can't
    // be opened.
    current_module->module_scanner = std::make_unique<tscannerfile>(filename);
    current_scanner = current_module->module_scanner.get();
    // Making the new module current cleared the file name; the exit report
    // of a run-time error names the file being compiled.
    parser_current_file = filename;
    current_scanner->firstfile();

    current_module->local_macros = std::make_unique<tmacrosymtable>(false);
    macrosymtablestack->push(initialmacrosymtable.get());
    macrosymtablestack->push(current_module->local_macros.get());

    current_scanner->readtoken(false);

    if (token == tok_kw_unit || compile_level > 1) {
      current_module->module_is_unit = true;
      finished = proc_unit();
    } else if (token == tok_id && idtoken == tok_kw_package) {
      current_module->builds_package = true;
      proc_package();
    } else {
      proc_program(token == tok_kw_library);
    }
    if (compile_level == 1 && !finished) internalerror(2012091901);
  } catch (...) {
    // Clean-up as below, then the exception goes on; the exit report of a
    // run-time error names the file and line it happened at.
    const tfileposinfo failpos = current_filepos;
    const std::string failfile = parser_current_file;
    bool runtime_failure = false;
    try {
      throw;
    } catch (const ECompilerAbort&) {
    } catch (const ECompilerAbortSilent&) {
    } catch (const EControlCAbort&) {
    } catch (...) {
      runtime_failure = true;
      if (!exception_raised) {
        exception_raised = true;
        try {
          message(general_e_compilationraised);
        } catch (const ECompilerAbort&) {
        }
      }
    }
    finish_compile(olddata, finished);
    if (runtime_failure) {
      current_filepos = failpos;
      parser_current_file = failfile;
    }
    throw;
  }
  finish_compile(olddata, finished);
}

}  // namespace parser

}  // namespace zrk
