/*
 * Answers the code generators' questions from the loaded feedback data and controls the lifetime
 * of the manager. initwpo creates the manager, registers the components, sets the files and runs
 * the checks; the queries then pick a component by kind and pass the question on. donewpo undoes
 * this.
 */
#include "optimize/wpo.h"

#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"
#include "optimize/optdead.h"
#include "optimize/optvirt.h"

namespace zrk {

std::unique_ptr<twpoinfomanager> wpoinfomanager;

bool twpoinfomanager::can_be_devirtualized(tdef* objdef, tdef* procdef, std::string& name) {
  auto* h =
      static_cast<twpodevirtualisationhandler*>(wpoinfouse[wpo_devirtualization_context_insensitive].get());
  // Either devirtualisation switch gets the data loaded, so its presence alone does not permit
  // this change; the query's own switch must be on too.
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_devirtualize_calls)) return false;
  return h->staticnameforcallingvirtualmethod(objdef, procdef, name);
}

bool twpoinfomanager::optimized_name_for_vmt(tdef* objdef, tdef* procdef, std::string& name) {
  auto* h =
      static_cast<twpodevirtualisationhandler*>(wpoinfouse[wpo_devirtualization_context_insensitive].get());
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_optimize_vmts)) return false;
  return h->staticnameforvmtentry(objdef, procdef, name);
}

bool twpoinfomanager::symbol_live(const std::string& name) {
  auto* h = static_cast<twpodeadcodehandler*>(wpoinfouse[wpo_live_symbol].get());
  // Without data a symbol has to count as live, or code that is needed could be dropped.
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_symbol_liveness)) return true;
  return h->symbolinfinalbinary(name);
}

void initwpo() {
  wpoinfomanager = std::make_unique<twpoinfomanager>();
  wpoqueries = wpoinfomanager.get();
  // Sections are written in registration order.
  wpoinfomanager->registerwpocomponentclass(
      []() -> std::unique_ptr<twpocomponentbase> { return std::make_unique<tprogdevirtinfo>(); });
  wpoinfomanager->registerwpocomponentclass(
      []() -> std::unique_ptr<twpocomponentbase> { return std::make_unique<twpodeadcodeinfofromexternallinker>(); });
  try {
    if (!wpofeedbackinput.empty()) wpoinfomanager->setwpoinputfile(wpofeedbackinput);
    if (!wpofeedbackoutput.empty()) wpoinfomanager->setwpooutputfile(wpofeedbackoutput);
    wpoinfomanager->parseandcheckwpoinfo();
  } catch (...) {
    donewpo();  // a fatal message ends the run here
    throw;
  }
  if (codegenerror) {
    // The run ends here; nothing else would free the manager.
    donewpo();
    throw ECompilerAbort();
  }
}

void donewpo() {
  // The plain query pointer is cleared first, so it does not outlast the manager it points to.
  wpoqueries = nullptr;
  wpoinfomanager.reset();
  wpofeedbackinput.clear();
  wpofeedbackoutput.clear();
}

}  // namespace zrk
