/*
 * Reads and writes the feedback file and keeps the registry that links section names to component
 * factories. On input, parseandcheckwpoinfo checks the options, lets the reader create a component
 * for a wanted section and feed it the lines, then checks that the needed kinds arrived in
 * wpoinfouse. On output, extractwpoinfofromprogram builds fresh components, hands them to the
 * writer and has them written in registration order. Reader and writer are released after their
 * one pass.
 */
#include "optimize/wpobase.h"

#include <filesystem>

#include "core/comphook.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/verbose.h"

namespace zrk {

const std::array<std::string_view, twpotype_count> WPO2STR = {"devirtualization", "symbol liveness"};

bool wpo_switches_meet(twpoptimizerswitches a, twpoptimizerswitches b) {
  for (int i = 0; i < twpoptimizerswitch_count; ++i) {
    const auto s = static_cast<twpoptimizerswitch>(i);
    if (a.contains(s) && b.contains(s)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Reader

twpofilereader::twpofilereader(const std::string& name, twpoinfomanagerbase& manager)
    : name_(name), manager_(manager) {
  // With an error code these checks do not throw. The file itself is opened later, in processfile.
  std::error_code ec;
  if (!std::filesystem::exists(name, ec) || std::filesystem::is_directory(name, ec))
    cgmessage1(wpo_f_cannotopenwholeprogram, name);
}

bool twpofilereader::getnextnoncommentline(std::string& s) {
  // A header that ended the previous section comes back first. It was counted when it was read, so
  // lineno_ stays.
  if (kept_) {
    s = keptline_;
    kept_ = false;
    return true;
  }
  do {
    if (!std::getline(file_, s)) {
      if (file_.bad()) throw EInOutError("Error while reading file", 100);
      return false;
    }
    // The file is opened in binary mode, so the carriage return of a CR LF line end is still
    // there.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    // An empty last line ends the input.
    if (s.empty() && file_.peek() == std::char_traits<char>::eof()) return false;
    // Lines are short strings.
    if (s.size() > 255) s.resize(255);
    // Comment lines count too, so the numbers in messages match the lines of the file. Empty lines
    // before the end are returned, since they close the class records of the devirtualisation
    // section.
    ++lineno_;
  } while (!s.empty() && s[0] == '#');
  return true;
}

bool twpofilereader::sectiongetnextline(std::string& s) {
  const bool got = getnextnoncommentline(s);
  if (got && !s.empty() && s[0] == '%') {
    // The header is kept for processfile. A further call in the same section takes it, keeps it
    // again and returns false again, so a component may read past the end repeatedly.
    kept_ = true;
    keptline_ = s;
    return false;
  }
  return got;
}

void twpofilereader::skipsection() {
  std::string s;
  while (sectiongetnextline(s)) {
  }
}

void twpofilereader::processfile() {
  cgmessage1(wpo_d_processingwholeprogram, name_);
  file_.open(name_, std::ios::in | std::ios::binary);
  if (!file_) throw EInOutError("Error while reading file", 2);
  lineno_ = 0;
  std::string s;
  while (getnextnoncommentline(s)) {
    if (s.empty()) continue;
    if (s[0] != '%') {
      cgmessage2(wpo_e_expectedsectionheadergot, tostr(static_cast<int64_t>(lineno_)), s);
      break;
    }
    // The name follows the blanks after the '%'; a blank that is the last
    // character belongs to the name.
    size_t i = 1;
    while (i + 1 < s.size() && s[i] == ' ') ++i;
    // "% abc" gives "abc", a lone "%" gives an empty name, and "% " gives a single blank.
    const std::string section = i < s.size() ? s.substr(i) : std::string();
    twpocomponentbaseclass cls = manager_.gethandlerforsection(section);
    if (!cls) {
      cgmessage2(wpo_w_nohandlerregisteredwhole, tostr(static_cast<int64_t>(lineno_)), section);
      skipsection();
      continue;
    }
    // The kind and the switches come from virtual methods, so an instance is needed before it is
    // known whether the section is wanted.
    std::unique_ptr<twpocomponentbase> component = cls();
    const twpotype kind = component->getwpotype();
    cgmessage2(wpo_d_foundwholeprogram, section, std::string(WPO2STR[kind]));
    if (!wpo_switches_meet(component->performswpoforswitches(), init_settings.wpo_perform_switches)) {
      cgmessage1(wpo_d_skippingwholeprogram, section);
      skipsection();
      continue;
    }
    if (manager_.wpoinfouse[kind]) {
      cgmessage2(wpo_w_overridingpreviouslyread, std::string(WPO2STR[kind]), section);
      manager_.wpoinfouse[kind].reset();
    }
    manager_.wpoinfouse[kind] = std::move(component);
    // The component has to read its section to the end: a non-empty line left over would be taken
    // for a header, reported and end the processing.
    manager_.wpoinfouse[kind]->loadfromwpofilesection(*this);
  }
  file_.close();
  cgmessage1(wpo_d_finishedprocessingwhole, name_);
}

// ---------------------------------------------------------------------------
// Writer

void twpofilewriter::registerwpocomponent(std::unique_ptr<twpocomponentbase> component) {
  components_.push_back(std::move(component));
}

void twpofilewriter::writefile() {
  file_.open(name_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_) {
    cgmessage1(wpo_e_cannotcreatespecified, name_);
    return;
  }
  for (const std::unique_ptr<twpocomponentbase>& c : components_) c->storewpofilesection(*this);
  file_.close();
  // The failure state of a stream persists, so this one test also catches errors from the earlier
  // writes.
  if (file_.fail()) throw EInOutError("Error while writing file", 101);
}

// The blank after the '%' is skipped again by processfile.
void twpofilewriter::startsection(const std::string& name) { sectionputline("% " + name); }

void twpofilewriter::sectionputline(const std::string& s) { file_ << s << '\n'; }

// ---------------------------------------------------------------------------
// Manager

void twpoinfomanagerbase::registerwpocomponentclass(twpocomponentbaseclass cls) {
  // A short-lived instance supplies the section name and the switches, which are stored so that
  // later checks need no instance.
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

void twpoinfomanagerbase::setwpoinputfile(const std::string& name) {
  reader = std::make_unique<twpofilereader>(name, *this);
}

void twpoinfomanagerbase::setwpooutputfile(const std::string& name) {
  // Just the name is stored; the file is created in writefile, so earlier contents last until
  // then.
  writer = std::make_unique<twpofilewriter>(name);
}

namespace {

bool empty(twpoptimizerswitches s) { return s == twpoptimizerswitches{}; }

// The option combinations, first failing check only.
bool options_consistent() {
  // With perform switches but no input name the second check fails; with neither, the input side
  // passes and the output side is tested the same way.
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

void twpoinfomanagerbase::parseandcheckwpoinfo() {
  if (!options_consistent()) return;
  if (reader) {
    reader->processfile();
    reader.reset();
  }
  const twpoptimizerswitches perform = init_settings.wpo_perform_switches;
  // A file can be read without errors and still lack the section a switch depends on, so this is
  // checked after reading.
  if ((perform.contains(cs_wpo_devirtualize_calls) || perform.contains(cs_wpo_optimize_vmts)) &&
      !wpoinfouse[wpo_devirtualization_context_insensitive]) {
    cgmessage1(wpo_e_nocollectedinformation, std::string(WPO2STR[wpo_devirtualization_context_insensitive]));
    return;
  }
  if (perform.contains(cs_wpo_symbol_liveness) && !wpoinfouse[wpo_live_symbol]) {
    cgmessage1(wpo_e_nocollectedinformation, std::string(WPO2STR[wpo_live_symbol]));
    return;
  }
  // The instance exists for this check alone; the one that gathers data is made in
  // extractwpoinfofromprogram.
  for (const tregistered& r : component_classes)
    if (wpo_switches_meet(r.generates, init_settings.wpo_generate_switches)) r.create()->checkoptions();
}

void twpoinfomanagerbase::extractwpoinfofromprogram() {
  if (!writer) return;
  for (const tregistered& r : component_classes) {
    if (!wpo_switches_meet(r.generates, current_settings.wpo_generate_switches)) continue;
    std::unique_ptr<twpocomponentbase> c = r.create();
    c->constructfromcompilerstate();
    writer->registerwpocomponent(std::move(c));
  }
  // Comes after the loop, so the output file is not touched until the components are built.
  // Dropping the writer makes a second call do nothing.
  writer->writefile();
  writer.reset();
}

}  // namespace zrk
