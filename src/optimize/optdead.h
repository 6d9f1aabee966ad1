// Symbol liveness information: the code symbols of the linked program,
// listed with nm (or objdump on Linux), stored as the feedback-file section
// "live_symbols"; in the using run a routine missing from it counts as
// dropped by the linker.
#pragma once

#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "optimize/wpobase.h"

namespace zrk {

class twpodeadcodeinfo : public twpodeadcodehandler {
 public:
  twpotype getwpotype() const override { return wpo_live_symbol; }
  twpoptimizerswitches generatesinfoforwposwitches() const override;
  twpoptimizerswitches performswpoforswitches() const override { return generatesinfoforwposwitches(); }
  std::string sectionname() const override { return "live_symbols"; }
  // Errors 12014 and 12018 for options that make the listing useless.
  void checkoptions() const override;
  void loadfromwpofilesection(twposectionreaderintf& reader) override;
  void storewpofilesection(twposectionwriterintf& writer) override;
  bool symbolinfinalbinary(const std::string& name) override { return live.count(name) != 0; }
  // Nothing to build without a linked program.
  void constructfromcompilerstate() override {}

  void addsymbol(const std::string& name);

  // In insertion order, and as a set for the queries.
  std::vector<std::string> names;
  std::unordered_set<std::string> live;
};

class twpodeadcodeinfofromexternallinker : public twpodeadcodeinfo {
 public:
  // Adds error 12013 when symbols are stripped.
  void checkoptions() const override;
  void constructfromcompilerstate() override;
  // One listing line each; false stops the reading.
  bool parselinenm(const std::string& line);
  bool parselineobjdump(const std::string& line);

  // 1-based columns of the symbol type and the name in a listing line.
  int32_t typecolumn = 0;
  int32_t namecolumn = 0;

 private:
  // Reads the listing (the file is closed and deleted on every way out).
  void readlisting(bool nmform, const std::string& prefixtext);
  void closelisting();
  std::ifstream listing_;
  std::string listingname_;
};

}  // namespace zrk
