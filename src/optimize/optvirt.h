// Devirtualisation information: from the whole program's records of
// instantiated classes and called virtual-method slots, per class and slot
// whether only one routine can be reached through the slot (then a virtual
// call through a value of the class may call it directly) or whether the
// slot is never called.  Stored as the feedback-file section
// "contextinsensitive_devirtualization".
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "optimize/wpobase.h"

namespace zrk {

class tobjectdef;

// The static routine names of one class, by slot.
class tclassdevirtinfo : public TObject {
 public:
  tclassdevirtinfo(const std::string& n, bool inst) : name(n), instantiated(inst) {}
  void addstaticmethod(int32_t slot, const std::string& routine);
  bool isstaticvmtentry(int32_t slot, std::string& routine) const;

  std::string name;
  bool instantiated;
  // Grown to slot + 10 when a slot beyond it is stored.
  std::vector<std::optional<std::string>> static_names;
};

class tunitdevirtinfo : public TObject {
 public:
  explicit tunitdevirtinfo(const std::string& n) : name(n) {}
  // Internal error 2008100501 for a second class of the name.
  tclassdevirtinfo& addclass(const std::string& classname, bool instantiated);
  tclassdevirtinfo* findclass(const std::string& classname);

  std::string name;
  std::vector<std::unique_ptr<tclassdevirtinfo>> classes;
  std::unordered_map<std::string, tclassdevirtinfo*> by_name;
};

class tprogdevirtinfo : public twpodevirtualisationhandler {
 public:
  twpotype getwpotype() const override { return wpo_devirtualization_context_insensitive; }
  twpoptimizerswitches generatesinfoforwposwitches() const override;
  twpoptimizerswitches performswpoforswitches() const override;
  std::string sectionname() const override { return "contextinsensitive_devirtualization"; }
  void loadfromwpofilesection(twposectionreaderintf& reader) override;
  void storewpofilesection(twposectionwriterintf& writer) override;
  void constructfromcompilerstate() override;
  bool staticnameforcallingvirtualmethod(tdef* objdef, tdef* procdef, std::string& name) override;
  bool staticnameforvmtentry(tdef* objdef, tdef* procdef, std::string& name) override;

  tunitdevirtinfo& addunitifnew(const std::string& name);
  tunitdevirtinfo* findunit(const std::string& name);

  std::vector<std::unique_ptr<tunitdevirtinfo>> units;
  std::unordered_map<std::string, tunitdevirtinfo*> by_name;

 private:
  bool getstaticname(bool forvmtentry, tdef* objdef, tdef* procdef, std::string& name);
};

// The names a class is known by in the information: the unit (the symbol
// table holding it, "P$" for the main program's own table) and the class
// with the names of its enclosing types ("OUTER.INNER").  Internal error
// 200204177 for a class not declared at the level of a unit or program.
void devirt_class_names(tobjectdef* od, std::string& unitname, std::string& classname);

}  // namespace zrk
