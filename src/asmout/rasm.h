// The reader base of one inline assembler block: its output list, the
// opcode table and the local labels (.L names) of the block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "asmlist/aasmdata.h"
#include "asmlist/cpubase.h"
#include "asmout/rabase.h"

namespace zrk {

class TAsmLabel;
class tabstractnormalvarsym;

class tasmreader : public tbaseasmreader {
 public:
  tasmreader() = default;

  // Finds or makes the local label name; with emit it is placed here
  // (07060 and false when it was placed before).
  bool createlocallabel(const std::string& name, TAsmLabel*& lab, bool emit);
  // 07062 for every label used but never placed; then forgets them all.
  void checklocallabels();
  // 07081 unless a field of the local variable or parameter can be
  // addressed directly.
  virtual void checklocalsubscript(tabstractnormalvarsym* sym);

 protected:
  struct tlocallabel {
    std::string name;
    bool defined = false;
    TAsmLabel* lab = nullptr;
  };
  TAsmLabel* gettasmlabel(tlocallabel& l);

  bool starttoken = true;  // the next token is the first of a statement
  bool tables_ready = false;
  std::unique_ptr<TAsmList> curlist;
  char ch = 0;
  std::string actasmpattern;
  tasmop actopcode = A_NONE;
  TRegister actasmregister = REG_NONE;
  tasmcond actcondition = C_None;
  std::unordered_map<std::string, tasmop> opcodes;
  std::vector<tlocallabel> locallabels;
};

}  // namespace zrk
