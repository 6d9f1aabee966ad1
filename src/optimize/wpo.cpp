#include "optimize/wpo.h"

#include "core/comphook.h"
#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

const std::array<std::string_view, twpotype_count> WPO2STR = {"devirtualization", "symbol liveness"};

std::unique_ptr<twpoinfomanager> wpoinfomanager;

namespace {

bool meets(twpoptimizerswitches a, twpoptimizerswitches b) {
  for (int i = 0; i < twpoptimizerswitch_count; ++i) {
    const auto s = static_cast<twpoptimizerswitch>(i);
    if (a.contains(s) && b.contains(s)) return true;
  }
  return false;
}

bool empty(twpoptimizerswitches s) { return s == twpoptimizerswitches{}; }

// The option combinations, first failing check only.
bool options_consistent() {
  const twpoptimizerswitches perform = init_settings.wpo_perform_switches;
  const twpoptimizerswitches generate = init_settings.wpo_generate_switches;
  if (empty(perform) && !wpofeedbackinput.empty()) {
    cgmessage(wpo_e_notperformingwhole);
    return false;
  }
  if (!empty(perform) && wpofeedbackinput.empty()) {
    cgmessage(wpo_f_selectedwholeprogram);
    return false;
  }
  if (!empty(generate) && wpofeedbackoutput.empty()) {
    cgmessage(wpo_f_specifywholeprogram);
    return false;
  }
  if (empty(generate) && !wpofeedbackoutput.empty()) {
    cgmessage(wpo_e_notgeneratingwhole);
    return false;
  }
  return true;
}

}  // namespace

void twpoinfomanagerbase::registerwpocomponentclass(twpocomponentbaseclass cls) {
  std::unique_ptr<twpocomponentbase> probe = cls();
  const std::string name = probe->sectionname();
  if (gethandlerforsection(name)) return;
  component_classes.push_back({name, cls, probe->generatesinfoforwposwitches()});
}

twpocomponentbaseclass twpoinfomanagerbase::gethandlerforsection(const std::string& secname) const {
  for (const tregistered& r : component_classes)
    if (r.sectionname == secname) return r.create;
  return nullptr;
}

void twpoinfomanagerbase::parseandcheckwpoinfo() {
  if (!options_consistent()) return;
  // Reading the input file comes with the feedback reader.
  const twpoptimizerswitches perform = init_settings.wpo_perform_switches;
  if ((perform.contains(cs_wpo_devirtualize_calls) || perform.contains(cs_wpo_optimize_vmts)) &&
      !wpoinfouse[wpo_devirtualization_context_insensitive]) {
    cgmessage1(wpo_e_nocollectedinformation, std::string(WPO2STR[wpo_devirtualization_context_insensitive]));
    return;
  }
  if (perform.contains(cs_wpo_symbol_liveness) && !wpoinfouse[wpo_live_symbol]) {
    cgmessage1(wpo_e_nocollectedinformation, std::string(WPO2STR[wpo_live_symbol]));
    return;
  }
  for (const tregistered& r : component_classes)
    if (meets(r.generates, init_settings.wpo_generate_switches)) r.create()->checkoptions();
}

void twpoinfomanagerbase::extractwpoinfofromprogram() {
  if (!has_writer) return;
  // Building the components and writing the file come with the feedback
  // writer.
}

bool twpoinfomanager::can_be_devirtualized(tobjectdef* objdef, tprocdef* procdef, std::string& name) {
  auto* h =
      static_cast<twpodevirtualisationhandler*>(wpoinfouse[wpo_devirtualization_context_insensitive].get());
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_devirtualize_calls)) return false;
  return h->staticnameforcallingvirtualmethod(objdef, procdef, name);
}

bool twpoinfomanager::optimized_name_for_vmt(tobjectdef* objdef, tprocdef* procdef, std::string& name) {
  auto* h =
      static_cast<twpodevirtualisationhandler*>(wpoinfouse[wpo_devirtualization_context_insensitive].get());
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_optimize_vmts)) return false;
  return h->staticnameforvmtentry(objdef, procdef, name);
}

bool twpoinfomanager::symbol_live(const std::string& name) {
  auto* h = static_cast<twpodeadcodehandler*>(wpoinfouse[wpo_live_symbol].get());
  if (!h || !current_settings.wpo_perform_switches.contains(cs_wpo_symbol_liveness)) return true;
  return h->symbolinfinalbinary(name);
}

void initwpo() {
  wpoinfomanager = std::make_unique<twpoinfomanager>();
  // The devirtualisation and live-symbol components register here when
  // they come; the feedback reader and writer with them.
  wpoinfomanager->has_writer = !wpofeedbackoutput.empty();
  try {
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
  wpoinfomanager.reset();
  wpofeedbackinput.clear();
  wpofeedbackoutput.clear();
}

}  // namespace zrk
