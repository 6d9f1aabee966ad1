// Whole-program optimisation: the base of the components that hold one kind
// of information, the feedback file they are read from and written to (a
// text file of '%' sections; '#' lines are comments), and the base of the
// manager with its registry of components by section name.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/cclasses.h"
#include "core/settings.h"

namespace zrk {

class tdef;
class twpoinfomanagerbase;

// The kind of information a component provides.
enum twpotype : uint8_t { wpo_devirtualization_context_insensitive = 0, wpo_live_symbol };
constexpr int twpotype_count = 2;
// "devirtualization", "symbol liveness"
extern const std::array<std::string_view, twpotype_count> WPO2STR;

// Whether two switch sets have a switch in common.
bool wpo_switches_meet(twpoptimizerswitches a, twpoptimizerswitches b);

// The lines of the current section of the feedback file.
class twposectionreaderintf {
 public:
  virtual ~twposectionreaderintf() = default;
  // The next non-comment line of the section; false at its end.
  virtual bool sectiongetnextline(std::string& s) = 0;
};

class twposectionwriterintf {
 public:
  virtual ~twposectionwriterintf() = default;
  virtual void startsection(const std::string& name) = 0;
  virtual void sectionputline(const std::string& s) = 0;
};

// The base of every component: one kind of information, one section of the
// feedback file.
class twpocomponentbase : public TObject {
 public:
  virtual twpotype getwpotype() const = 0;
  virtual twpoptimizerswitches generatesinfoforwposwitches() const = 0;
  virtual twpoptimizerswitches performswpoforswitches() const = 0;
  virtual std::string sectionname() const = 0;
  // Checks the other options when the information is to be gathered.
  virtual void checkoptions() const {}
  virtual void loadfromwpofilesection(twposectionreaderintf& reader) = 0;
  virtual void storewpofilesection(twposectionwriterintf& writer) = 0;
  // Builds the information from the linked program.
  virtual void constructfromcompilerstate() = 0;
};

class twpodevirtualisationhandler : public twpocomponentbase {
 public:
  virtual bool staticnameforcallingvirtualmethod(tdef* objdef, tdef* procdef, std::string& name) = 0;
  virtual bool staticnameforvmtentry(tdef* objdef, tdef* procdef, std::string& name) = 0;
};

class twpodeadcodehandler : public twpocomponentbase {
 public:
  virtual bool symbolinfinalbinary(const std::string& name) = 0;
};

// Makes a component of a registered class.
using twpocomponentbaseclass = std::unique_ptr<twpocomponentbase> (*)();

// Reads the feedback file and hands each section to the component class
// registered for its name.
class twpofilereader : public TObject, public twposectionreaderintf {
 public:
  // Fatal 12000 when the file does not exist or is a directory.
  twpofilereader(const std::string& name, twpoinfomanagerbase& manager);
  void processfile();
  bool getnextnoncommentline(std::string& s);
  bool sectiongetnextline(std::string& s) override;

 private:
  // Skips the rest of the current section.
  void skipsection();

  std::string name_;
  std::ifstream file_;
  int32_t lineno_ = 0;
  bool kept_ = false;
  std::string keptline_;
  twpoinfomanagerbase& manager_;
};

// Writes the sections of the components built after linking.
class twpofilewriter : public TObject, public twposectionwriterintf {
 public:
  explicit twpofilewriter(const std::string& name) : name_(name) {}
  // The writer owns the component from then on.
  void registerwpocomponent(std::unique_ptr<twpocomponentbase> component);
  // Error 12019 when the file cannot be created.
  void writefile();
  void startsection(const std::string& name) override;
  void sectionputline(const std::string& s) override;

 private:
  std::vector<std::unique_ptr<twpocomponentbase>> components_;
  std::string name_;
  std::ofstream file_;
};

class twpoinfomanagerbase : public TObject {
 public:
  struct tregistered {
    std::string sectionname;
    twpocomponentbaseclass create;
    twpoptimizerswitches generates;
  };

  // Adds a class under its section name (the first registration of a
  // name stays, as a hash list keeps it).
  void registerwpocomponentclass(twpocomponentbaseclass cls);
  twpocomponentbaseclass gethandlerforsection(const std::string& secname) const;
  void setwpoinputfile(const std::string& name);
  void setwpooutputfile(const std::string& name);
  // Checks the option combinations (messages 12006 to 12010), reads the
  // input file and checks the information the performing set needs.
  void parseandcheckwpoinfo();
  // After linking: builds and writes the information asked for (nothing
  // without a feedback writer).
  void extractwpoinfofromprogram();

  // The components of the registry, in registration order.
  std::vector<tregistered> component_classes;
  std::unique_ptr<twpofilereader> reader;
  std::unique_ptr<twpofilewriter> writer;
  // The components read from the input file, by kind.
  std::array<std::unique_ptr<twpocomponentbase>, twpotype_count> wpoinfouse;
};

}  // namespace zrk
