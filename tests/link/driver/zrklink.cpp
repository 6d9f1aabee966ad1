// zrk-link: runs the end of the compiler's road (assembling each module and
// handing every module to the linker) for a plan of modules, so that the
// command-line tests can drive the assembler call and the linker of zrk
// with real options and real tools before the compiler generates code.
//
//   zrk-link [zrk options] PLAN
//
// PLAN names the modules in load order, the main module first:
//
//   program NAME [from FILE]    the main module; FILE holds its assembler text
//   unit NAME [from FILE]       a unit of the run
//   nolink                      the last module is assembled, not linked
//   static | smart | shared | nocode   how the last unit can be linked
//   smartlib                    the last unit is assembled in parts (a line
//                               "#cut" in its text starts the next part)
//                               and packed into its static library
//   object FILE | staticlib FILE | sharedlib NAME | framework NAME
//                               files the last module names by directive
//   exports                     the last module has an exports section
//   ordersym NAME               a symbol whose order the linker keeps
//
// Lines starting with '#' are comments.  Module file names follow the
// options (-FE, -FU); the assembler text is copied through the assembler
// output file unchanged.  The exit status is 1 when an error was counted.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asmout/assemble.h"
#include "core/cfileutl.h"
#include "core/comphook.h"
#include "core/compiler.h"
#include "core/cutils.h"
#include "core/globals.h"
#include "core/startup.h"
#include "core/verbose.h"
#include "core/zrk.h"
#include "link/comprsrc.h"
#include "link/cscript.h"
#include "link/link.h"
#include "modules/fmodule.h"
#include "modules/fqmu.h"

using namespace zrk;

namespace {

struct tplannedmodule {
  tmodule* module = nullptr;
  std::string asmtext;  // file with the assembler text, "" for none
  bool linked = true;
  bool smartlib = false;
};

// The text file the writer copies for the module being written.
std::string current_asmtext;

// A writer that prints a file of assembler text line by line.
class tcopywriter : public TExternalAssembler {
 public:
  using TExternalAssembler::TExternalAssembler;
  void writeasmlist() override {
    std::ifstream in(current_asmtext, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (smartlink && line == "#cut") {
        writer->asmclose();
        doassemble();
        writer->asmcreate(cut_normal);
        continue;
      }
      writer->asmwriteln(line);
    }
  }
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The plan's file names are relative to the plan.
std::string plan_relative(const std::string& name) {
  return path_absolute(name) ? name : inputfilepath + name;
}

void add_module(std::vector<tplannedmodule>& plan, const std::vector<std::string>& w) {
  const bool unit = w[0] == "unit";
  auto* m = new tmodule(nullptr, w[1], inputfilepath + lower(w[1]) + ".pas", unit);
  m->setmodulename(w[1]);
  m->output_stem = lower(w[1]);
  addloadedunit(m);
  if (!unit) main_module = m;
  tplannedmodule p;
  p.module = m;
  if (w.size() >= 4 && w[2] == "from") p.asmtext = plan_relative(w[3]);
  plan.push_back(p);
}

void read_plan(const std::string& planfile, std::vector<tplannedmodule>& plan) {
  std::ifstream in(planfile);
  if (!in) message1(scan_f_cannotopenfile, planfile);
  static const std::map<std::string, uint32_t> linkforms = {{"static", uflag_static_object},
                                                            {"smart", uflag_smart_library},
                                                            {"shared", uflag_shared_form},
                                                            {"nocode", uflag_no_code}};
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "program" || w[0] == "unit") {
      if (w.size() >= 2) add_module(plan, w);
      continue;
    }
    if (plan.empty()) continue;
    tmodule& m = *plan.back().module;
    const std::string arg = w.size() > 1 ? w[1] : "";
    if (w[0] == "nolink")
      plan.back().linked = false;
    else if (w[0] == "smartlib")
      plan.back().smartlib = true;
    else if (linkforms.count(w[0]))
      m.unit_file_flags |= linkforms.at(w[0]);
    else if (w[0] == "object")
      m.other_objects.add(plan_relative(arg), lm_always);
    else if (w[0] == "staticlib")
      m.other_static_libs.add(arg, lm_always);
    else if (w[0] == "sharedlib")
      m.other_shared_libs.add(arg, lm_always);
    else if (w[0] == "framework")
      m.other_frameworks.add(arg, lm_always);
    else if (w[0] == "exports")
      m.module_flags |= uint32_t{1} << modflag_exports;
    else if (w[0] == "ordersym")
      m.link_ordered_symbols.concat(arg);
  }
}

// What the unit road does after a module's code is generated: assemble it
// and register its object file.
void assemble(tplannedmodule& p) {
  if (p.asmtext.empty()) return;
  set_current_module(p.module);
  current_asmtext = p.asmtext;
  generateasm(p.smartlib);
  if (p.smartlib && errorcount() == 0) linker->makestaticlibrary();
  compileresourcefiles();
  if (p.smartlib) {
    p.module->unit_static_libs.add(p.module->static_library_file, lm_smart);
    p.module->unit_file_flags |= uflag_smart_library;
  } else {
    p.module->unit_objects.add(p.module->object_file, lm_static);
    p.module->unit_file_flags |= uflag_static_object;
  }
}

// What the program road does at its end: every module to the linker, then
// the executable; nothing is linked after an error.
void link(std::vector<tplannedmodule>& plan) {
  if (main_module == nullptr) return;
  set_current_module(main_module);
  linker->initsysinitunitname();
  collectresourcefiles();
  for (tplannedmodule& p : plan)
    if (p.linked) linker->addmodulefiles(*p.module);
  if (errorcount() == 0)
    linker->makeexecutable();
  else
    TLinker::discardoutputs(*main_module);
}

void run() {
  std::vector<tplannedmodule> plan;
  read_plan(inputfilepath + inputfilename, plan);
  CAssembler[target_asm.id] = assemblerclass<tcopywriter>;
  for (tplannedmodule& p : plan) {
    assemble(p);
    if (errorcount() != 0) break;
  }
  // After an error nothing is linked, and no program of an earlier run
  // stays as if this run had made it.
  if (errorcount() == 0)
    link(plan);
  else if (main_module != nullptr)
    TLinker::discardoutputs(*main_module);
  if (errorcount() == 0 && ASMRES && !ASMRES->empty()) {
    message1(exec_i_closingscript, ASMRES->scriptname);
    ASMRES->writetodisk();
  }
  set_current_module(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  set_program_arguments(argc, argv);
  init_all_units();
  int result = 1;
  try {
    try {
      initcompiler("");
      run();
    } catch (const ECompilerAbort&) {
      // The fatal message raises the abort again.
      message(general_f_compilationaborted);
    }
  } catch (const ECompilerAbort&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrk-link: %s\n", e.what());
    status.error_count = std::max(status.error_count, 1);
  }
  result = status.error_count != 0 ? 1 : 0;
  donecompiler();
  done_all_units();
  return result;
}
